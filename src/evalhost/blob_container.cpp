// The blob container's reader, writer and forwarding reader, and the key texts.  One buffer of
// N + compressBound(N) + 4 bytes serves a whole read or write: the block as read, then its
// inflated form (or, when writing, the piece and its compressed form).
#include "evalhost/blob_container.h"

#include "basekit/diag_log.h"
#include "basekit/heap.h"
#include "certkit/digest.h"

#include <zlib.h>

#include <cstring>

namespace {

constexpr const char* kSource = "d/blobcomm";
constexpr unsigned char kMagic[4] = {'Z', 'C', 'B', 'L'};

uint32_t get32(const unsigned char* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
void put32(unsigned char* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

// A suite-heap buffer freed on every path.
struct Buffer {
    unsigned char* p = nullptr;
    explicit Buffer(uint64_t n) : p(static_cast<unsigned char*>(Amalloc(n))) {}
    ~Buffer() { Afree(p); }
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;
};

// Reads exactly `count` bytes unless the stream ends: the count read, or -1 / -2.
int64_t read_exact(BlobReadFn read, void* ctx, unsigned char* buf, uint64_t count) {
    uint64_t got = 0;
    while (got < count) {
        uint64_t want = count - got;
        int n = read(ctx, buf + got, int(want < BLOB_READ_PIECE ? want : BLOB_READ_PIECE));
        if (n == -1 || n == -2)
            return n;
        if (n <= 0)
            break;
        got += uint64_t(n);
    }
    return int64_t(got);
}

int inflate_result(int z) {
    switch (z) {
    case Z_BUF_ERROR:
        return BLOB_INFLATE_BUFFER;
    case Z_DATA_ERROR:
        return BLOB_INFLATE_DATA;
    case Z_MEM_ERROR:
        return BLOB_INFLATE_MEMORY;
    default:
        return BLOB_INFLATE_OTHER;
    }
}

// The head: 2 for any shortfall, 3 for a wrong magic, else -1 with N set.
int read_head(BlobReadFn read, void* ctx, unsigned char head[8], uint32_t* n) {
    if (read_exact(read, ctx, head, 8) != 8)
        return BLOB_TRUNCATED;
    if (std::memcmp(head, kMagic, 4) != 0) {
        SaveToLogFFrm(0, kSource, __LINE__, "bad magic %02x%02x%02x%02x", head[0], head[1], head[2],
                      head[3]);
        return BLOB_BAD_MAGIC;
    }
    *n = get32(head + 4);
    return -1;
}

// The buffer of a compressed container; NULL (logged) when it cannot be had.
unsigned char* block_buffer(uint32_t n, Buffer& b) {
    if (n > BLOB_SIZE_BOUND) {
        SaveToLogFFrm(0, kSource, __LINE__, "block size %u above the bound", n);
        return nullptr;
    }
    b.p = static_cast<unsigned char*>(Amalloc(uint64_t(n) + compressBound(n) + 4));
    if (!b.p)
        SaveToLogFFrm(0, kSource, __LINE__, "no memory for blocks of %u", n);
    return b.p;
}

// One block: its length word and bytes into buf.  -1 with *length set; else the result code
// (1 clean end or the reader gave up on the length, 2, 5, 14).
int read_block(BlobReadFn read, void* ctx, uint32_t n, unsigned char* buf, uint32_t* length) {
    unsigned char word[4];
    int64_t got = read_exact(read, ctx, word, 4);
    if (got == -1)
        return BLOB_READER_FAILED;
    if (got == -2 || got == 0)
        return BLOB_PACKED_DONE;
    if (got < 4)
        return BLOB_TRUNCATED;
    uint32_t l = get32(word);
    if (l > compressBound(n)) {
        SaveToLogFFrm(0, kSource, __LINE__, "block length %u above %lu", l,
                      (unsigned long)compressBound(n));
        return BLOB_BAD_BLOCK_LENGTH;
    }
    got = read_exact(read, ctx, buf, l);
    if (got < 0)
        return BLOB_READER_FAILED;
    if (uint64_t(got) < l)
        return BLOB_TRUNCATED;
    *length = l;
    return -1;
}

struct Delivery {
    BlobWriteFn write;
    void* ctx;
    int64_t start;
    int64_t* limit; // null: none
    int64_t delivered = 0;
};

// Delivers the part of a decoded piece at position P with `count` bytes that lies at or after
// the start, within the limit.  -1 to go on, 0 when the limit is reached, else the result code.
int deliver(Delivery& d, int64_t position, const unsigned char* bytes, int64_t count) {
    int64_t from = position < d.start ? d.start - position : 0;
    int64_t n = count - from;
    if (n < 0)
        return BLOB_TRUNCATED;
    if (d.limit && d.delivered + n > *d.limit)
        n = *d.limit - d.delivered;
    if (n > 0 && !d.write(d.ctx, bytes + from, int(n)))
        return BLOB_WRITER_REFUSED;
    d.delivered += n;
    if (d.limit && d.delivered == *d.limit)
        return 0;
    return -1;
}

int read_packed(BlobReadFn read, void* rctx, uint32_t n, Delivery& d) {
    Buffer b(0);
    unsigned char* buf = block_buffer(n, b);
    if (!buf)
        return BLOB_NO_MEMORY;
    unsigned char* out = buf + compressBound(n) + 4;
    int64_t position = 0;
    for (;;) {
        uint32_t l = 0;
        int r = read_block(read, rctx, n, buf, &l);
        if (r != -1)
            return r;
        if (position + int64_t(n) <= d.start) {
            position += n; // wholly before the start: not inflated
            continue;
        }
        if (l == 0) {
            SaveToLogFFrm(0, kSource, __LINE__, "block length 0");
            return BLOB_BAD_BLOCK_LENGTH;
        }
        uLongf c = n;
        int z = uncompress(out, &c, buf, l);
        if (z != Z_OK) {
            SaveToLogFFrm(0, kSource, __LINE__, "uncompress %d", z);
            return inflate_result(z);
        }
        r = deliver(d, position, out, int64_t(c));
        if (r == 0)
            return BLOB_PACKED_DONE;
        if (r != -1)
            return r;
        position += int64_t(c);
    }
}

int read_raw(BlobReadFn read, void* rctx, Delivery& d) {
    Buffer b(BLOB_BLOCK_SIZE);
    if (!b.p) {
        SaveToLogFFrm(0, kSource, __LINE__, "no memory for the raw buffer");
        return BLOB_NO_MEMORY;
    }
    int64_t position = 0;
    for (;;) {
        int64_t got = read_exact(read, rctx, b.p, BLOB_BLOCK_SIZE);
        if (got < 0)
            return BLOB_READER_FAILED;
        if (got == 0)
            return BLOB_RAW_DONE;
        int r = deliver(d, position, b.p, got);
        if (r == 0)
            return BLOB_RAW_DONE;
        if (r != -1)
            return r;
        position += got;
    }
}

int container_read(BlobReadFn read, void* rctx, BlobWriteFn write, void* wctx, int64_t start,
                   int64_t* length) {
    if (length && *length == 0)
        return BLOB_RAW_DONE;
    Delivery d{write, wctx, start, length};
    unsigned char head[8];
    uint32_t n = 0;
    int r = read_head(read, rctx, head, &n);
    if (r == -1)
        r = n > 0 ? read_packed(read, rctx, n, d) : read_raw(read, rctx, d);
    if (length)
        *length = d.delivered;
    return r;
}

// ---- the writer ----

class Probe {
  public:
    Probe(int* width, int* height, int* pages) : w_(width), h_(height), p_(pages) {}
    ~Probe() { Afree(copy_); }
    bool open() const { return open_; }
    bool recognised() const { return recognised_; }
    bool answered_zero() const { return zero_; }

    // Probes the piece (the first by itself, later ones on the growing copy); -1 to go on,
    // else a result code for the writer (4).
    int feed(const unsigned char* piece, uint64_t count, bool first) {
        if (!open_)
            return -1;
        const unsigned char* data = piece;
        uint64_t size = count;
        if (!first) {
            if (copy_size_ + count > BLOB_SIZE_BOUND) {
                // Too much for a probe: the data counts as not recognised.
                close_unrecognised();
                return -1;
            }
            if (!append(piece, count))
                return BLOB_NO_MEMORY;
            data = copy_;
            size = copy_size_;
        }
        int width = 0, height = 0, pages = 0;
        int a = ProbeImage(data, int64_t(size), &width, &height, &pages);
        last_[0] = width;
        last_[1] = height;
        last_[2] = pages;
        if (a == 1) {
            recognised_ = true;
            open_ = false;
        } else if (a == 0) {
            recognised_ = false;
            zero_ = true;
            open_ = false;
        } else if (a == 2 || a == -1) {
            if (a == 2)
                recognised_ = true;
            if (first && !append(piece, count))
                return BLOB_NO_MEMORY;
        } else {
            return BLOB_NO_MEMORY;
        }
        return -1;
    }
    void stop() { open_ = false; } // a raw container probes its first piece only
    void report() const {
        bool found = recognised_;
        if (w_)
            *w_ = found ? last_[0] : -1;
        if (h_)
            *h_ = found ? last_[1] : -1;
        if (p_)
            *p_ = found ? last_[2] : 0;
    }

  private:
    bool append(const unsigned char* piece, uint64_t count) {
        if (copy_size_ + count > copy_cap_) {
            uint64_t cap = copy_cap_ ? copy_cap_ * 2 : count;
            if (cap < copy_size_ + count)
                cap = copy_size_ + count;
            auto* p = static_cast<unsigned char*>(Arealloc(copy_, cap));
            if (!p)
                return false;
            copy_ = p;
            copy_cap_ = cap;
        }
        std::memcpy(copy_ + copy_size_, piece, count);
        copy_size_ += count;
        return true;
    }
    void close_unrecognised() {
        recognised_ = false;
        zero_ = true;
        open_ = false;
    }

    int *w_, *h_, *p_;
    bool open_ = true, recognised_ = false, zero_ = false;
    int last_[3] = {-1, -1, 0};
    unsigned char* copy_ = nullptr;
    uint64_t copy_size_ = 0, copy_cap_ = 0;
};

// The digest of the data, when one is wanted.
class Digest {
  public:
    ~Digest() {
        CLHashFree(ctx_, hash_);
        CLFreeCntx(ctx_);
    }
    bool start() {
        if (CLAllocCntx(nullptr, nullptr, &ctx_) != 0 || CLHashInit(ctx_, "SHA1", &hash_) != 0) {
            SaveToLogFFrm(0, kSource, __LINE__, "digest not started");
            return false;
        }
        return true;
    }
    bool feed(const unsigned char* data, uint64_t count) {
        if (!hash_ || CLHashUpdate(ctx_, hash_, data, unsigned(count)) != 0) {
            SaveToLogFFrm(0, kSource, __LINE__, "digest not fed");
            return false;
        }
        return true;
    }
    // The block {length, digest}; 0, or the result code.
    int finish(void** out) {
        char* digest = nullptr;
        int len = 0;
        if (CLHashGet(ctx_, hash_, &digest, &len) != 0 || !digest) {
            SaveToLogFFrm(0, kSource, __LINE__, "digest not finished");
            return BLOB_DIGEST_FAILED;
        }
        auto* block = static_cast<unsigned char*>(Amalloc(4 + uint64_t(len)));
        if (!block) {
            Afree(digest);
            SaveToLogFFrm(0, kSource, __LINE__, "no memory for the digest");
            return BLOB_NO_MEMORY;
        }
        put32(block, uint32_t(len));
        std::memcpy(block + 4, digest, size_t(len));
        Afree(digest);
        *out = block;
        return 0;
    }

  private:
    CLCntx* ctx_ = nullptr;
    CLHashCntx* hash_ = nullptr;
};

int container_write(void** digest_out, BlobReadFn read, void* rctx, BlobWriteFn write, void* wctx,
                    int image_required, int* width_out, int* height_out, int* pages_out) {
    if (digest_out)
        *digest_out = nullptr;
    Probe probe(width_out, height_out, pages_out);
    probe.report();
    unsigned char head[8];
    std::memcpy(head, kMagic, 4);
    put32(head + 4, BLOB_BLOCK_SIZE);
    const uLong bound = compressBound(BLOB_BLOCK_SIZE);
    Buffer b(BLOB_BLOCK_SIZE + bound + 4);
    if (!b.p) {
        SaveToLogFFrm(0, kSource, __LINE__, "no memory for the writer");
        return BLOB_NO_MEMORY;
    }
    unsigned char* piece = b.p;
    unsigned char* packed = b.p + BLOB_BLOCK_SIZE; // {length, compressed bytes}
    Digest digest;
    if (digest_out && !digest.start())
        return BLOB_DIGEST_FAILED;
    bool raw = false;
    bool any = false;
    int result = -1;
    for (;;) {
        int64_t got = read_exact(read, rctx, piece, BLOB_BLOCK_SIZE);
        if (got == -1) {
            result = BLOB_WRITE_READER_FAILED;
            break;
        }
        if (got == -2) {
            result = BLOB_WRITE_READER_GAVE_UP;
            break;
        }
        if (got == 0)
            break;
        if (digest_out && !digest.feed(piece, uint64_t(got)))
            return BLOB_DIGEST_FAILED;
        uLongf clen = bound;
        if (!raw) {
            int z = compress(packed + 4, &clen, piece, uLong(got));
            if (z != Z_OK) {
                SaveToLogFFrm(0, kSource, __LINE__, "compress %d", z);
                return BLOB_NO_MEMORY;
            }
        }
        int p = probe.feed(piece, uint64_t(got), !any);
        if (p != -1)
            return p;
        if (image_required && probe.answered_zero()) {
            probe.report();
            return BLOB_NOT_AN_IMAGE;
        }
        if (!any) {
            any = true;
            if (clen >= uLongf(got)) {
                raw = true;
                put32(head + 4, 0);
                probe.stop();
            }
            if (!write(wctx, head, 8))
                return BLOB_WRITE_WRITER_REFUSED;
        }
        bool ok;
        if (raw) {
            ok = write(wctx, piece, int(got));
        } else {
            put32(packed, uint32_t(clen));
            ok = write(wctx, packed, int(clen + 4));
        }
        if (!ok)
            return BLOB_WRITE_WRITER_REFUSED;
    }
    probe.report();
    if (!any) {
        put32(head + 4, 0);
        raw = true;
        if (!write(wctx, head, 8))
            return BLOB_WRITE_WRITER_REFUSED;
    }
    if (result != -1)
        return result;
    if (image_required && !probe.recognised())
        return BLOB_NOT_AN_IMAGE;
    if (digest_out) {
        int r = digest.finish(digest_out);
        if (r != 0)
            return r;
    }
    return raw ? BLOB_RAW_DONE : BLOB_PACKED_DONE;
}

int container_forward(BlobHeaderFn on_header, BlobBlockFn on_block, BlobRawFn on_raw, void* ctx,
                      BlobReadFn read, void* rctx, BlobStatusFn on_status) {
    unsigned char head[8];
    uint32_t n = 0;
    int r = read_head(read, rctx, head, &n);
    if (r != -1)
        return r;
    if (on_header)
        on_header(ctx, head, n);
    if (n == 0) {
        Buffer b(BLOB_BLOCK_SIZE);
        if (!b.p)
            return BLOB_NO_MEMORY;
        for (;;) {
            int64_t got = read_exact(read, rctx, b.p, BLOB_BLOCK_SIZE);
            if (got < 0)
                return BLOB_READER_FAILED;
            if (got == 0)
                return BLOB_RAW_DONE;
            if (on_raw)
                on_raw(ctx, int(got), b.p);
        }
    }
    if (n > BLOB_SIZE_BOUND) {
        SaveToLogFFrm(0, kSource, __LINE__, "block size %u above the bound", n);
        return BLOB_NO_MEMORY;
    }
    Buffer b(uint64_t(compressBound(n)) + 4);
    if (!b.p)
        return BLOB_NO_MEMORY;
    for (;;) {
        uint32_t l = 0;
        r = read_block(read, rctx, n, b.p, &l);
        if (r != -1)
            return r;
        if (on_block)
            on_block(ctx, l, b.p);
        if (on_status && on_status(ctx) == BLOB_FORWARD_STOPPED)
            return BLOB_FORWARD_STOPPED;
    }
}

// ---- key texts ----

constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuv";

int digit_value(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'v')
        return c - 'a' + 10;
    return -1;
}

} // namespace

extern "C" {

int ContainerRead(BlobReadFn read, void* read_context, BlobWriteFn write, void* write_context,
                  int64_t start, int64_t* length) noexcept {
    try {
        return container_read(read, read_context, write, write_context, start, length);
    } catch (...) {
        return BLOB_NO_MEMORY;
    }
}

int ContainerWrite(void** digest_out, BlobReadFn read, void* read_context, BlobWriteFn write,
                   void* write_context, int image_required, int* width_out, int* height_out,
                   int* pages_out) noexcept {
    try {
        return container_write(digest_out, read, read_context, write, write_context, image_required,
                               width_out, height_out, pages_out);
    } catch (...) {
        return BLOB_NO_MEMORY;
    }
}

int ContainerForward(BlobHeaderFn on_header, BlobBlockFn on_block, BlobRawFn on_raw, void* context,
                     BlobReadFn read, void* read_context, BlobStatusFn on_status) noexcept {
    try {
        return container_forward(on_header, on_block, on_raw, context, read, read_context,
                                 on_status);
    } catch (...) {
        return BLOB_NO_MEMORY;
    }
}

int ReadFull(BlobReadFn read, void* context, void* buffer, int count) noexcept {
    if (count <= 0)
        return 0;
    return int(read_exact(read, context, static_cast<unsigned char*>(buffer), uint64_t(count)));
}

int BlobKeyEncode(const void* bits, char* text) noexcept {
    const auto* block = static_cast<const unsigned char*>(bits);
    int32_t count = int32_t(get32(block));
    const unsigned char* bytes = block + 4;
    uint64_t total = count > 0 ? uint64_t(count) * 8 : 0;
    int digits = 0;
    for (uint64_t bit = 0; bit < total; bit += 5) {
        unsigned v = 0;
        for (unsigned k = 0; k < 5 && bit + k < total; ++k) {
            uint64_t i = bit + k;
            v |= unsigned((bytes[i / 8] >> (i % 8)) & 1u) << k;
        }
        text[digits++] = kDigits[v];
    }
    text[digits] = 0;
    if (digits > 32)
        SaveToLogFFrm(0, kSource, __LINE__, "key of %d digits", digits);
    return digits;
}

void* BlobKeyDecode(const char* text) noexcept {
    if (!text)
        return nullptr;
    size_t len = std::strlen(text);
    if (len % 8 != 0) {
        SaveToLogFFrm(0, kSource, __LINE__, "key text of %d characters", int(len));
        return nullptr;
    }
    uint64_t nbytes = uint64_t(len) * 5 / 8;
    auto* block = static_cast<unsigned char*>(Acalloc(1, 4 + nbytes));
    if (!block)
        return nullptr;
    put32(block, uint32_t(nbytes));
    for (size_t d = 0; d < len; ++d) {
        int v = digit_value(text[d]);
        if (v < 0) {
            SaveToLogFFrm(0, kSource, __LINE__, "key character %d", int((unsigned char)text[d]));
            Afree(block);
            return nullptr;
        }
        for (unsigned k = 0; k < 5; ++k) {
            uint64_t i = uint64_t(d) * 5 + k;
            if (v & (1 << k))
                block[4 + i / 8] |= uint8_t(1u << (i % 8));
        }
    }
    return block;
}

int BlobKeyTextLength(const char* text) noexcept {
    int n = 0;
    while (text && n < 32 && digit_value(text[n]) >= 0)
        ++n;
    return n;
}

} // extern "C"
