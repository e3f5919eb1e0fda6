#include "evalhost/blob_container.h"

#include "basekit/heap.h"
#include "testing/heap_seam.h"
#include "testing/shell.h"
#include "testing/temp_dir.h"

#include <algorithm>
#include <gtest/gtest.h>

#include <zlib.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

using Bytes = std::vector<unsigned char>;

// Counts zlib's uncompress calls of the code under test, then goes on to zlib's own.
namespace {
std::atomic<int> g_uncompress_calls{0};
}
extern "C" int uncompress(Bytef* dest, uLongf* dest_len, const Bytef* source, uLong source_len) {
    using Fn = int (*)(Bytef*, uLongf*, const Bytef*, uLong);
    static Fn next = heap_seam::real<Fn>("uncompress");
    ++g_uncompress_calls;
    return next(dest, dest_len, source, source_len);
}

namespace {

// A reader over memory: pieces of at most `piece` bytes; at byte `fail_at` it answers
// `fail_code` instead of data.
struct Source {
    Bytes data;
    size_t pos = 0;
    size_t piece = 4096;
    size_t fail_at = SIZE_MAX;
    int fail_code = -1;
    int largest_request = 0;
    static int read(void* ctx, void* buf, int count) {
        auto* s = static_cast<Source*>(ctx);
        s->largest_request = std::max(s->largest_request, count);
        if (s->pos >= s->fail_at)
            return s->fail_code;
        size_t n = std::min({size_t(count), s->data.size() - s->pos, s->piece});
        if (s->fail_at != SIZE_MAX)
            n = std::min(n, s->fail_at - s->pos);
        if (n)
            std::memcpy(buf, s->data.data() + s->pos, n);
        s->pos += n;
        return int(n);
    }
};

struct Sink {
    Bytes data;
    size_t refuse_after = SIZE_MAX; // bytes accepted before it refuses
    static int write(void* ctx, const void* p, int count) {
        auto* s = static_cast<Sink*>(ctx);
        if (s->data.size() + size_t(count) > s->refuse_after)
            return 0;
        const auto* b = static_cast<const unsigned char*>(p);
        s->data.insert(s->data.end(), b, b + count);
        return 1;
    }
};

Bytes head(uint32_t n) {
    Bytes b = {'Z', 'C', 'B', 'L'};
    for (int i = 0; i < 4; ++i)
        b.push_back(uint8_t(n >> (8 * i)));
    return b;
}
void add32(Bytes& b, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b.push_back(uint8_t(v >> (8 * i)));
}
Bytes zip(const Bytes& in) {
    uLongf n = compressBound(uLong(in.size()));
    Bytes out(n);
    compress(out.data(), &n, in.data(), uLong(in.size()));
    out.resize(n);
    return out;
}
Bytes block(const Bytes& in) {
    Bytes z = zip(in), b;
    add32(b, uint32_t(z.size()));
    b.insert(b.end(), z.begin(), z.end());
    return b;
}
Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}
Bytes text_bytes(size_t n, unsigned seed = 1) {
    // Compressible: words from a small vocabulary.
    static const char* words[] = {"blob ", "cache ", "evaluation ", "host ", "server "};
    std::mt19937 rng(seed);
    Bytes b;
    while (b.size() < n) {
        const char* w = words[rng() % 5];
        b.insert(b.end(), w, w + std::strlen(w));
    }
    b.resize(n);
    return b;
}
Bytes random_bytes(size_t n, unsigned seed = 2) {
    std::mt19937 rng(seed);
    Bytes b(n);
    for (auto& x : b)
        x = uint8_t(rng());
    return b;
}

struct ReadResult {
    int code;
    Bytes out;
    int64_t delivered;
};
ReadResult read_all(const Bytes& container, int64_t start = 0, int64_t limit = -1,
                    Source* src_out = nullptr) {
    Source src;
    src.data = container;
    Sink sink;
    int64_t len = limit;
    int r =
        ContainerRead(Source::read, &src, Sink::write, &sink, start, limit < 0 ? nullptr : &len);
    if (src_out)
        *src_out = src;
    return {r, sink.data, limit < 0 ? int64_t(sink.data.size()) : len};
}

void write_file(const std::string& path, const Bytes& b) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}
Bytes read_file(const std::string& path) {
    std::string s = zt::read_whole(path);
    return Bytes(s.begin(), s.end());
}

const std::string kPeer =
    std::string("python3 '") + EVALHOST_SOURCE_DIR + "/blob_container_peer.py' ";

} // namespace

TEST(BlobContainerRead, ContainersOfTheIndependentWriter) {
    zt::TempDir dir;
    Bytes data = text_bytes(25000);
    write_file(dir.file("in"), data);
    // Blocks of 10000 with a last short block, and the raw form.
    ASSERT_EQ(zt::shell(dir.path(), kPeer + "packed 10000 in packed"), 0);
    ASSERT_EQ(zt::shell(dir.path(), kPeer + "raw in raw"), 0);
    Source src;
    ReadResult p = read_all(read_file(dir.file("packed")), 0, -1, &src);
    EXPECT_EQ(p.code, BLOB_PACKED_DONE);
    EXPECT_EQ(p.out, data);
    EXPECT_LE(src.largest_request, BLOB_READ_PIECE);
    ReadResult r = read_all(read_file(dir.file("raw")));
    EXPECT_EQ(r.code, BLOB_RAW_DONE);
    EXPECT_EQ(r.out, data);
}

TEST(BlobContainerWrite, DecodedByTheIndependentReader) {
    zt::TempDir dir;
    struct Case {
        const char* what;
        Bytes data;
        int code;
        const char* form;
    };
    Bytes mixed = cat({random_bytes(BLOB_BLOCK_SIZE), text_bytes(BLOB_BLOCK_SIZE)});
    for (const Case& c :
         {Case{"compressible, a last short block", text_bytes(1500000), 1, "packed 600000"},
          Case{"first piece does not shrink", mixed, 0, "raw"}, Case{"empty", Bytes{}, 0, "raw"}}) {
        SCOPED_TRACE(c.what);
        Source src;
        src.data = c.data;
        Sink sink;
        void* digest = nullptr;
        int w = 7, h = 7, pages = 7;
        EXPECT_EQ(
            ContainerWrite(&digest, Source::read, &src, Sink::write, &sink, 0, &w, &h, &pages),
            c.code);
        EXPECT_EQ(w, -1);
        EXPECT_EQ(h, -1);
        EXPECT_EQ(pages, 0);
        if (c.data.empty()) {
            EXPECT_EQ(sink.data, head(0));
        }
        write_file(dir.file("out"), sink.data);
        std::string said;
        ASSERT_EQ(zt::shell(dir.path(), kPeer + "decode out decoded", &said), 0);
        EXPECT_EQ(read_file(dir.file("decoded")), c.data);
        ASSERT_NE(digest, nullptr);
        int32_t len = 0;
        std::memcpy(&len, digest, 4);
        ASSERT_EQ(len, 20);
        std::string hex;
        for (int i = 0; i < 20; ++i) {
            char x[3];
            std::snprintf(x, sizeof x, "%02x", static_cast<unsigned char*>(digest)[4 + i]);
            hex += x;
        }
        Afree(digest);
        EXPECT_EQ(said, std::string(c.form) + " " + hex + "\n");
        // And read back by the reader.
        ReadResult back = read_all(sink.data);
        EXPECT_EQ(back.code, c.code);
        EXPECT_EQ(back.out, c.data);
    }
}

TEST(BlobContainerRead, EveryResultCode) {
    const uint32_t n = 1000;
    Bytes full = text_bytes(n, 3), half = text_bytes(n / 2, 4);
    Bytes two = cat({head(n), block(full), block(half)});
    Bytes zero_len = head(n);
    add32(zero_len, 0);
    Bytes too_long = head(n);
    add32(too_long, uint32_t(compressBound(n) + 1));
    Bytes corrupt = cat({head(n), block(full)});
    corrupt[8 + 4 + 1] ^= 0x01; // the zlib header's check fails
    Bytes beyond = cat({head(n), block(text_bytes(n + 10, 5))});
    Bytes cut_block = Bytes(two.begin(), two.end() - 3);
    Bytes cut_length = cat({head(n), block(full), Bytes{1, 0}});
    struct Case {
        const char* what;
        Bytes stream;
        int code;
        size_t delivered;
        int64_t start = 0;
    };
    std::vector<Case> cases = {
        {"head of 7 bytes", Bytes(two.begin(), two.begin() + 7), BLOB_TRUNCATED, 0},
        {"wrong magic", cat({Bytes{'Z', 'C', 'B', 'X', 0, 0, 0, 0}, full}), BLOB_BAD_MAGIC, 0},
        {"N above the bound", head(BLOB_SIZE_BOUND + 1), BLOB_NO_MEMORY, 0},
        {"L of 0", zero_len, BLOB_BAD_BLOCK_LENGTH, 0},
        {"L above compressBound(N)", too_long, BLOB_BAD_BLOCK_LENGTH, 0},
        {"a block cut short", cut_block, BLOB_TRUNCATED, n},
        {"a length cut short", cut_length, BLOB_TRUNCATED, n},
        {"corrupt zlib data", corrupt, BLOB_INFLATE_DATA, 0},
        {"a block inflating beyond N", beyond, BLOB_INFLATE_BUFFER, 0},
        {"clean end after a block", two, BLOB_PACKED_DONE, n + n / 2},
        {"a block shorter than the start needs", two, BLOB_TRUNCATED, 0, n + n / 2 + 10},
        {"the raw form", cat({head(0), full}), BLOB_RAW_DONE, n},
        {"the raw form from an offset", cat({head(0), full}), BLOB_RAW_DONE, n - 10, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ReadResult r = read_all(c.stream, c.start, 1 << 30);
        EXPECT_EQ(r.code, c.code);
        EXPECT_EQ(size_t(r.delivered), c.delivered);
        EXPECT_EQ(r.out.size(), c.delivered);
    }
    // The reader failing (-1) or giving up (-2) at each place.
    struct Fail {
        const char* what;
        Bytes stream;
        size_t at;
        int code_minus1, code_minus2;
    };
    Bytes raw = cat({head(0), full});
    for (const Fail& f :
         {Fail{"in the head", two, 3, BLOB_TRUNCATED, BLOB_TRUNCATED},
          Fail{"where a length is due", two, 8, BLOB_READER_FAILED, BLOB_PACKED_DONE},
          Fail{"inside a block", two, 14, BLOB_READER_FAILED, BLOB_READER_FAILED},
          Fail{"in a raw container", raw, 20, BLOB_READER_FAILED, BLOB_READER_FAILED}}) {
        for (int code : {-1, -2}) {
            SCOPED_TRACE(std::string(f.what) + " " + std::to_string(code));
            Source src;
            src.data = f.stream;
            src.fail_at = f.at;
            src.fail_code = code;
            Sink sink;
            int64_t len = 1 << 30;
            EXPECT_EQ(ContainerRead(Source::read, &src, Sink::write, &sink, 0, &len),
                      code == -1 ? f.code_minus1 : f.code_minus2);
        }
    }
    // A writer that refuses; what was delivered before stays counted.
    Source src;
    src.data = two;
    Sink sink;
    sink.refuse_after = n;
    int64_t len = 1 << 30;
    EXPECT_EQ(ContainerRead(Source::read, &src, Sink::write, &sink, 0, &len), BLOB_WRITER_REFUSED);
    EXPECT_EQ(len, int64_t(n));
    // A limit of 0 answers 0 without reading.
    Source none;
    int64_t zero = 0;
    EXPECT_EQ(ContainerRead(Source::read, &none, Sink::write, &sink, 0, &zero), BLOB_RAW_DONE);
    EXPECT_EQ(none.largest_request, 0);
}

TEST(BlobContainerRead, StartInTheSecondBlockAndLimits) {
    Bytes data = text_bytes(1500000, 9);
    Source wsrc;
    wsrc.data = data;
    Sink container;
    ASSERT_EQ(ContainerWrite(nullptr, Source::read, &wsrc, Sink::write, &container, 0, nullptr,
                             nullptr, nullptr),
              BLOB_PACKED_DONE);
    // From inside the second block: the first is skipped without inflating.
    g_uncompress_calls = 0;
    ReadResult r = read_all(container.data, 700001);
    EXPECT_EQ(r.code, BLOB_PACKED_DONE);
    EXPECT_EQ(g_uncompress_calls.load(), 2);
    EXPECT_EQ(r.out, Bytes(data.begin() + 700001, data.end()));
    // A limit inside a compressed block, and inside a raw container.
    ReadResult l = read_all(container.data, 10, 650000);
    EXPECT_EQ(l.code, BLOB_PACKED_DONE);
    EXPECT_EQ(l.delivered, 650000);
    EXPECT_EQ(l.out, Bytes(data.begin() + 10, data.begin() + 650010));
    Bytes raw = cat({head(0), data});
    ReadResult lr = read_all(raw, 5, 700000);
    EXPECT_EQ(lr.code, BLOB_RAW_DONE);
    EXPECT_EQ(lr.delivered, 700000);
    EXPECT_EQ(lr.out, Bytes(data.begin() + 5, data.begin() + 700005));
}

TEST(BlobContainerWrite, ResultCodes) {
    Bytes data = text_bytes(700000, 6);
    struct Case {
        const char* what;
        size_t fail_at;
        int fail_code;
        size_t refuse_after;
        int code;
    };
    for (const Case& c :
         {Case{"the reader fails", 650000, -1, SIZE_MAX, BLOB_WRITE_READER_FAILED},
          Case{"the reader gives up", 650000, -2, SIZE_MAX, BLOB_WRITE_READER_GAVE_UP},
          Case{"the writer refuses the head", SIZE_MAX, 0, 4, BLOB_WRITE_WRITER_REFUSED},
          Case{"the writer refuses a block", SIZE_MAX, 0, 100, BLOB_WRITE_WRITER_REFUSED}}) {
        SCOPED_TRACE(c.what);
        Source src;
        src.data = data;
        src.fail_at = c.fail_at;
        src.fail_code = c.fail_code;
        Sink sink;
        sink.refuse_after = c.refuse_after;
        EXPECT_EQ(ContainerWrite(nullptr, Source::read, &src, Sink::write, &sink, 0, nullptr,
                                 nullptr, nullptr),
                  c.code);
    }
    // Data that is no image where one is required.
    Source src;
    src.data = data;
    Sink sink;
    int w = 0, h = 0, p = 9;
    EXPECT_EQ(ContainerWrite(nullptr, Source::read, &src, Sink::write, &sink, 1, &w, &h, &p),
              BLOB_NOT_AN_IMAGE);
    EXPECT_EQ(w, -1);
    EXPECT_EQ(p, 0);
    // No memory for the buffer; no memory for the digest's context.
    for (auto hook : {+[](uint64_t size) { return size > 1000000; },
                      +[](uint64_t size) { return size < 1000000; }}) {
        heap_seam::fail = hook;
        Source s2;
        s2.data = data;
        Sink k2;
        void* digest = nullptr;
        int r = ContainerWrite(&digest, Source::read, &s2, Sink::write, &k2, 0, nullptr, nullptr,
                               nullptr);
        heap_seam::fail = nullptr;
        EXPECT_EQ(r, hook(2000000) ? BLOB_NO_MEMORY : BLOB_DIGEST_FAILED);
        EXPECT_EQ(digest, nullptr);
    }
}

TEST(BlobContainerForward, PiecesWithoutInflating) {
    struct Seen {
        uint32_t n = 99;
        std::vector<uint32_t> blocks;
        size_t raw = 0;
        int statuses = 0, stop_at = 0;
    };
    auto on_header = [](void* c, const unsigned char*, uint32_t n) {
        static_cast<Seen*>(c)->n = n;
    };
    auto on_block = [](void* c, uint32_t l, const unsigned char*) {
        static_cast<Seen*>(c)->blocks.push_back(l);
    };
    auto on_raw = [](void* c, int count, const unsigned char*) {
        static_cast<Seen*>(c)->raw += size_t(count);
    };
    auto on_status = [](void* c) {
        auto* s = static_cast<Seen*>(c);
        return ++s->statuses == s->stop_at ? BLOB_FORWARD_STOPPED : 0;
    };
    Bytes a = text_bytes(500), b = text_bytes(300, 8);
    Bytes two = cat({head(500), block(a), block(b)});
    g_uncompress_calls = 0;
    Seen s;
    Source src;
    src.data = two;
    EXPECT_EQ(ContainerForward(on_header, on_block, on_raw, &s, Source::read, &src, on_status),
              BLOB_PACKED_DONE);
    EXPECT_EQ(s.n, 500u);
    EXPECT_EQ(s.blocks, (std::vector<uint32_t>{uint32_t(zip(a).size()), uint32_t(zip(b).size())}));
    EXPECT_EQ(s.statuses, 2);
    EXPECT_EQ(g_uncompress_calls.load(), 0);
    Seen stop;
    stop.stop_at = 1;
    Source src2;
    src2.data = two;
    EXPECT_EQ(ContainerForward(on_header, on_block, on_raw, &stop, Source::read, &src2, on_status),
              BLOB_FORWARD_STOPPED);
    EXPECT_EQ(stop.blocks.size(), 1u);
    Seen raw;
    Source src3;
    src3.data = cat({head(0), text_bytes(700000)});
    EXPECT_EQ(ContainerForward(on_header, on_block, on_raw, &raw, Source::read, &src3, on_status),
              BLOB_RAW_DONE);
    EXPECT_EQ(raw.raw, 700000u);
    Source bad;
    bad.data = Bytes(two.begin(), two.end() - 1);
    Seen cut;
    EXPECT_EQ(ContainerForward(on_header, on_block, on_raw, &cut, Source::read, &bad, on_status),
              BLOB_TRUNCATED);
    bad.data = two;
    bad.pos = 0;
    bad.fail_at = 12;
    EXPECT_EQ(ContainerForward(on_header, on_block, on_raw, &cut, Source::read, &bad, on_status),
              BLOB_READER_FAILED);
    // ReadFull: pieces of at most 4096, the reader's failure as it came.
    Source rf;
    rf.data = text_bytes(10000);
    rf.piece = 1000;
    Bytes buf(10000);
    EXPECT_EQ(ReadFull(Source::read, &rf, buf.data(), 9000), 9000);
    EXPECT_EQ(ReadFull(Source::read, &rf, buf.data(), 9000), 1000);
    rf.fail_at = 0;
    EXPECT_EQ(ReadFull(Source::read, &rf, buf.data(), 10), -1);
}

TEST(BlobKey, TextsAgainstTheIndependentEncoder) {
    zt::TempDir dir;
    Bytes bits = {20, 0, 0, 0};
    Bytes bytes = random_bytes(20, 11);
    bits.insert(bits.end(), bytes.begin(), bytes.end());
    char text[64];
    ASSERT_EQ(BlobKeyEncode(bits.data(), text), 32);
    std::string hex;
    for (unsigned char c : bytes) {
        char x[3];
        std::snprintf(x, sizeof x, "%02x", c);
        hex += x;
    }
    std::string expected;
    ASSERT_EQ(zt::shell(dir.path(), kPeer + "key " + hex, &expected), 0);
    EXPECT_EQ(std::string(text) + "\n", expected);
    EXPECT_EQ(BlobKeyTextLength(text), 32);
    EXPECT_EQ(BlobKeyTextLength("ab-c"), 2);
    std::string longer = std::string(text) + "0123";
    EXPECT_EQ(BlobKeyTextLength(longer.c_str()), 32);
    // Decoding gives the 20 bytes back; "w" and a length of 7 are refused.
    auto* back = static_cast<unsigned char*>(BlobKeyDecode(text));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(Bytes(back, back + 24), bits);
    Afree(back);
    EXPECT_EQ(BlobKeyDecode("0000000w"), nullptr);
    EXPECT_EQ(BlobKeyDecode("0000000"), nullptr);
    auto* eight = static_cast<unsigned char*>(BlobKeyDecode("v0000001"));
    ASSERT_NE(eight, nullptr);
    EXPECT_EQ(Bytes(eight, eight + 9), (Bytes{5, 0, 0, 0, 0x1f, 0, 0, 0, 0x08}));
    Afree(eight);
}
