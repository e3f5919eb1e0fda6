// The zip writer.  Entry data goes out through a 65536-byte buffer; central headers gather in
// a chain of 4080-byte blocks and are written once, by zipClose.  Local headers are written
// with zero CRC and sizes and completed when the entry is closed.  Every block comes from
// the suite heap.
#include "archkit/zip_writer.h"

#include "archkit/zip_crypt.h"
#include "archkit/zip_format.h"
#include "basekit/heap.h"

#include <zlib.h>

#include <cstring>
#include <new>
#include <sys/random.h>

using namespace archkit;

namespace {

constexpr uint32_t kBlockSize = 4080;
constexpr uint32_t kOutBufferSize = 65536;
constexpr uint32_t kCentralSpare = 32;
constexpr uint32_t kZip64LocalBlock = 20; // id, length, two sizes
constexpr uint32_t kVersionNeeded = 20;
constexpr uint32_t kVersionZip64 = 45;
constexpr uint64_t kFirst33Bit = uint64_t{1} << 32;

struct CentralBlock {
    CentralBlock* next;
    uint32_t filled;
    uint8_t data[kBlockSize];
};

// The central directory built so far.
struct Chain {
    CentralBlock* first = nullptr;
    CentralBlock* last = nullptr;

    bool append(const uint8_t* p, uint32_t n) {
        while (n > 0) {
            if (!last || last->filled == kBlockSize) {
                auto* b = static_cast<CentralBlock*>(Amalloc(sizeof(CentralBlock)));
                if (!b)
                    return false;
                b->next = nullptr;
                b->filled = 0;
                (last ? last->next : first) = b;
                last = b;
            }
            uint32_t k = kBlockSize - last->filled < n ? kBlockSize - last->filled : n;
            std::memcpy(last->data + last->filled, p, k);
            last->filled += k;
            p += k;
            n -= k;
        }
        return true;
    }
    uint64_t size() const {
        uint64_t t = 0;
        for (CentralBlock* b = first; b; b = b->next)
            t += b->filled;
        return t;
    }
    // Copies `n` bytes from logical offset `at`; false when the chain ends first.
    bool read(uint64_t at, uint8_t* out, uint32_t n) const {
        for (CentralBlock* b = first; b && n > 0; b = b->next) {
            if (at >= b->filled) {
                at -= b->filled;
                continue;
            }
            uint32_t k = static_cast<uint32_t>(b->filled - at < n ? b->filled - at : n);
            std::memcpy(out, b->data + at, k);
            out += k;
            n -= k;
            at = 0;
        }
        return n == 0;
    }
    // Drops everything from logical offset `at` on.
    void cut(uint64_t at) {
        CentralBlock* keep = nullptr;
        CentralBlock* b = first;
        while (b && at > 0) {
            if (at <= b->filled) {
                b->filled = static_cast<uint32_t>(at);
                at = 0;
            } else {
                at -= b->filled;
            }
            keep = b;
            b = b->next;
        }
        free_from(b);
        if (keep)
            keep->next = nullptr;
        else
            first = nullptr;
        last = keep;
    }
    void clear() {
        free_from(first);
        first = last = nullptr;
    }
    static void free_from(CentralBlock* b) {
        while (b) {
            CentralBlock* n = b->next;
            Afree(b);
            b = n;
        }
    }
};

struct Entry {
    z_stream stream{};
    bool deflating = false;
    uint32_t out_filled = 0;
    uint64_t local_pos = 0;
    uint8_t* central = nullptr; // header under construction, with kCentralSpare bytes free
    uint32_t central_len = 0;
    uint32_t flags = 0;
    uint32_t method = 0;
    int mode = 0;
    uint32_t crc = 0;
    bool zip64 = false;
    uint64_t local_zip64_pos = 0; // 0: none
    uint64_t compressed_written = 0;
    uint64_t uncompressed_taken = 0;
    uint64_t stated_compressed = 0;
    uint64_t stated_uncompressed = 0;
    bool encrypted = false;
    PkwareKeys keys{""};
    uint32_t crypt_header = 0;
};

uint32_t dos_date_of(const ArchiveTime& t) {
    uint32_t year = t.year;
    if (year >= 1980)
        year -= 1980;
    else if (year >= 80)
        year -= 80;
    return ((t.mday + 32 * (t.mon + 1) + 512 * year) << 16) |
           (t.sec / 2 + 32 * t.min + 2048 * t.hour);
}

} // namespace

struct ZipWriteState {
    ArchiveFile file;
    Chain chain;
    bool entry_open = false;
    uint64_t begin_pos = 0;
    uint64_t bytes_before = 0;
    uint64_t entries = 0;
    char* loaded_comment = nullptr;
    Entry e;
    uint8_t out[kOutBufferSize];
};

namespace {

void release_state(ZipWriteState* s) {
    s->chain.clear();
    Afree(s->loaded_comment);
    if (s->e.deflating)
        deflateEnd(&s->e.stream);
    Afree(s->e.central);
    s->~ZipWriteState();
    Afree(s);
}

// Writes the filled part of the output buffer, encrypting it first.
int flush_out(ZipWriteState* s) {
    Entry& e = s->e;
    if (e.out_filled == 0)
        return ZIP_OK;
    if (e.encrypted)
        e.keys.encrypt(s->out, e.out_filled);
    uint32_t n = e.out_filled;
    e.out_filled = 0;
    if (s->file.write(s->out, n) != n)
        return ZIP_ERRNO;
    e.compressed_written += n;
    return ZIP_OK;
}

// Loads the central directory of an archive to add to; positions the file over it.
bool load_archive(ZipWriteState* s) {
    ArchiveFile& f = s->file;
    EndRecords end;
    switch (read_end_records(f, end)) {
    case EndSearch::found:
        break;
    case EndSearch::missing:
        // Only an empty file is an empty archive: anything else would be overwritten.
        if (f.seek(0, ARCHIVE_SEEK_END) != 0 || f.tell() != 0)
            return false;
        return true;
    case EndSearch::malformed:
        return false;
    }
    if (end.archive_comment_length > 0) {
        s->loaded_comment = static_cast<char*>(Amalloc(end.archive_comment_length + 1));
        if (!s->loaded_comment || f.seek(end.comment_pos, ARCHIVE_SEEK_SET) != 0 ||
            f.read(s->loaded_comment, end.archive_comment_length) != end.archive_comment_length)
            return false;
        s->loaded_comment[end.archive_comment_length] = '\0';
    }
    s->bytes_before = end.bytes_before;
    // The directory lies before the end record, so inside the file: it is read in pieces
    // and a short read fails the open.
    uint64_t cd = end.cd_offset + end.bytes_before;
    if (f.seek(cd, ARCHIVE_SEEK_SET) != 0)
        return false;
    uint8_t piece[kBlockSize];
    for (uint64_t left = end.cd_size; left > 0;) {
        uint32_t n = left < kBlockSize ? static_cast<uint32_t>(left) : kBlockSize;
        if (f.read(piece, n) != n || !s->chain.append(piece, n))
            return false;
        left -= n;
    }
    s->entries = end.entries;
    return f.seek(cd, ARCHIVE_SEEK_SET) == 0;
}

bool fits16(uint64_t n) { return n <= 0xffff; }

int close_entry(ZipWriteState* s, uint64_t* usize_in, uint32_t* crc_io) {
    if (!s || !s->entry_open)
        return ZIP_PARAMERROR;
    Entry& e = s->e;
    ArchiveFile& f = s->file;
    int err = ZIP_OK;
    if (e.deflating) {
        e.stream.next_in = nullptr;
        e.stream.avail_in = 0;
        for (;;) {
            if (e.out_filled == kOutBufferSize && (err = flush_out(s)) != ZIP_OK)
                break;
            e.stream.next_out = s->out + e.out_filled;
            e.stream.avail_out = kOutBufferSize - e.out_filled;
            int zr = deflate(&e.stream, Z_FINISH);
            e.out_filled = kOutBufferSize - e.stream.avail_out;
            if (zr == Z_STREAM_END)
                break;
            if (zr != Z_OK) {
                err = zr;
                break;
            }
        }
    }
    if (err == ZIP_OK)
        err = flush_out(s);
    bool text = false;
    if (e.deflating) {
        text = e.stream.data_type == Z_TEXT;
        deflateEnd(&e.stream);
        e.deflating = false;
    }

    uint32_t crc;
    uint64_t usize;
    if (e.mode == ZIP_ENTRY_NORMAL) {
        crc = e.crc;
        usize = e.uncompressed_taken;
    } else if (e.mode == ZIP_ENTRY_RAW) {
        crc = crc_io ? *crc_io : 0;
        usize = usize_in ? *usize_in : 0;
    } else {
        crc = e.crc;
        usize = e.stated_uncompressed;
        if (e.compressed_written != e.stated_compressed && err == ZIP_OK)
            err = ZIP_INTERNALERROR;
    }
    if (crc_io)
        *crc_io = crc;
    uint64_t csize = e.compressed_written + e.crypt_header;
    uint64_t offset = e.local_pos - s->bytes_before;

    uint8_t* h = e.central;
    uint8_t block[4 + 24];
    uint8_t* p = block + 4;
    if (usize >= kFirst33Bit)
        p = put64(p, usize);
    if (csize >= kFirst33Bit)
        p = put64(p, csize);
    if (offset >= kFirst33Bit)
        p = put64(p, offset);
    uint32_t block_len = static_cast<uint32_t>(p - block);
    if (block_len > 4) {
        put16(block, kZip64ExtraId);
        put16(block + 2, block_len - 4);
        // The host system in the upper byte of "version made by" stays: it says how the
        // names and the external attributes are to be read.
        uint32_t made_by = get16(h + 4);
        if ((made_by & 0xff) < kVersionZip64)
            made_by = (made_by & 0xff00) | kVersionZip64;
        put16(h + 4, made_by);
        put16(h + 6, kVersionZip64);
        // The block goes at the end of the central extra field, before the comment.
        uint32_t name_len = get16(h + 28), extra_len = get16(h + 30), comment_len = get16(h + 32);
        uint8_t* at = h + kCentralHeaderSize + name_len + extra_len;
        std::memmove(at + block_len, at, comment_len);
        std::memcpy(at, block, block_len);
        put16(h + 30, extra_len + block_len);
        e.central_len += block_len;
    }
    put32(h + 16, crc);
    put32(h + 20, csize >= kFirst33Bit ? kMax32 : static_cast<uint32_t>(csize));
    put32(h + 24, usize >= kFirst33Bit ? kMax32 : static_cast<uint32_t>(usize));
    if (text)
        put16(h + 36, 1);
    if (err == ZIP_OK && !s->chain.append(h, e.central_len))
        err = ZIP_ALLOCERROR;
    bool recorded = err == ZIP_OK;
    Afree(e.central);
    e.central = nullptr;

    if (err == ZIP_OK && e.mode != ZIP_ENTRY_STATED) {
        uint64_t end = f.tell();
        uint8_t v[16];
        if (end == UINT64_MAX || f.seek(e.local_pos + 14, ARCHIVE_SEEK_SET) != 0) {
            err = ZIP_ERRNO;
        } else {
            put32(v, crc);
            if (f.write(v, 4) != 4)
                err = ZIP_ERRNO;
            if (err == ZIP_OK && usize < kFirst33Bit && csize < kFirst33Bit) {
                put32(v, static_cast<uint32_t>(csize));
                put32(v + 4, static_cast<uint32_t>(usize));
                if (f.write(v, 8) != 8)
                    err = ZIP_ERRNO;
            } else if (err == ZIP_OK && e.local_zip64_pos != 0) {
                put64(v, usize);
                put64(v + 8, csize);
                if (f.seek(e.local_zip64_pos + 4, ARCHIVE_SEEK_SET) != 0 || f.write(v, 16) != 16)
                    err = ZIP_ERRNO;
            }
            // Without the zip64 flag there is no room for such sizes: the local header keeps
            // zeros and the central directory holds the sizes.
            if (f.seek(end, ARCHIVE_SEEK_SET) != 0 && err == ZIP_OK)
                err = ZIP_ERRNO;
        }
    }
    // An entry whose central header was not recorded is not counted, so the end record
    // counts exactly the headers written; its bytes stay as unused space.
    if (recorded)
        s->entries++;
    s->entry_open = false;
    return err;
}

int begin_entry(ZipWriteState* s, const char* name, const NewEntryInfo* info,
                const void* local_extra, uint32_t local_extra_size, const void* central_extra,
                uint32_t central_extra_size, const char* comment, int method, int level, int mode,
                int window_bits, int mem_level, int strategy, const char* password,
                uint32_t crc_for_crypting, uint32_t version_made_by, uint32_t flag_base, int zip64,
                uint32_t* crc, uint64_t* usize, uint64_t* csize) {
    if (!s)
        return ZIP_PARAMERROR;
    bool none = !crc && !usize && !csize, all = crc && usize && csize;
    if (!((mode == ZIP_ENTRY_NORMAL || mode == ZIP_ENTRY_RAW) ? none
                                                              : mode == ZIP_ENTRY_STATED && all))
        return ZIP_PARAMERROR;
    if (method != 0 && method != Z_DEFLATED)
        return ZIP_PARAMERROR;
    if (!name)
        name = "-";
    uint64_t name_len = std::strlen(name), comment_len = comment ? std::strlen(comment) : 0;
    if (!local_extra)
        local_extra_size = 0;
    if (!central_extra)
        central_extra_size = 0;
    // 16-bit fields; the central field also takes the zip64 block added at the close.
    if (!fits16(name_len) || !fits16(comment_len) ||
        !fits16(local_extra_size + (zip64 ? kZip64LocalBlock : 0)) ||
        !fits16(uint64_t{central_extra_size} + 28))
        return ZIP_PARAMERROR;
    if (s->entry_open) {
        int err = close_entry(s, nullptr, nullptr);
        if (err != ZIP_OK)
            return err;
    }

    Entry& e = s->e;
    e = Entry{};
    e.mode = mode;
    e.method = static_cast<uint32_t>(method);
    e.flags = flag_base;
    if (level == 8 || level == 9)
        e.flags |= 2;
    if (level == 2)
        e.flags |= 4;
    if (level == 1)
        e.flags |= 6;
    if (password)
        e.flags |= 1;
    e.zip64 = zip64 != 0;
    uint32_t dos = 0, internal = 0, external = 0;
    if (info) {
        dos = info->dos_date ? info->dos_date : dos_date_of(info->time);
        internal = info->internal_attributes;
        external = info->external_attributes;
    }
    e.crypt_header = password ? kEncryptionHeaderSize : 0;
    if (mode == ZIP_ENTRY_STATED) {
        e.crc = *crc;
        e.stated_uncompressed = *usize;
        e.stated_compressed = *csize;
    }
    uint64_t pos = s->file.tell();
    if (pos == UINT64_MAX)
        return ZIP_ERRNO;
    e.local_pos = pos;
    uint64_t rel = pos - s->bytes_before;

    e.central_len =
        static_cast<uint32_t>(kCentralHeaderSize + name_len + central_extra_size + comment_len);
    e.central = static_cast<uint8_t*>(Amalloc(e.central_len + kCentralSpare));
    if (!e.central)
        return ZIP_ALLOCERROR;
    uint8_t* h = e.central;
    put32(h, kCentralHeaderSig);
    put16(h + 4, version_made_by);
    put16(h + 6, kVersionNeeded);
    put16(h + 8, e.flags);
    put16(h + 10, e.method);
    put32(h + 12, dos);
    put32(h + 16, 0);
    put32(h + 20, 0);
    put32(h + 24, 0);
    put16(h + 28, static_cast<uint32_t>(name_len));
    put16(h + 30, central_extra_size);
    put16(h + 32, static_cast<uint32_t>(comment_len));
    put16(h + 34, 0);
    put16(h + 36, internal);
    put32(h + 38, external);
    put32(h + 42, rel >= kFirst33Bit ? kMax32 : static_cast<uint32_t>(rel));
    std::memcpy(h + kCentralHeaderSize, name, name_len);
    if (central_extra_size)
        std::memcpy(h + kCentralHeaderSize + name_len, central_extra, central_extra_size);
    if (comment_len)
        std::memcpy(h + kCentralHeaderSize + name_len + central_extra_size, comment, comment_len);

    // The local header, with the sizes a mode 2 entry states (its encryption header
    // included, as in the central directory).
    uint64_t local_c = e.stated_compressed + (mode == ZIP_ENTRY_STATED ? e.crypt_header : 0);
    uint64_t local_u = e.stated_uncompressed;
    uint8_t l[kLocalHeaderSize + kZip64LocalBlock];
    put32(l, kLocalHeaderSig);
    put16(l + 4, e.zip64 ? kVersionZip64 : kVersionNeeded);
    put16(l + 6, e.flags);
    put16(l + 8, e.method);
    put32(l + 10, dos);
    put32(l + 14, e.crc);
    put32(l + 18, e.zip64 ? kMax32 : static_cast<uint32_t>(local_c));
    put32(l + 22, e.zip64 ? kMax32 : static_cast<uint32_t>(local_u));
    put16(l + 26, static_cast<uint32_t>(name_len));
    put16(l + 28, local_extra_size + (e.zip64 ? kZip64LocalBlock : 0));
    int err = ZIP_OK;
    ArchiveFile& f = s->file;
    if (f.write(l, kLocalHeaderSize) != kLocalHeaderSize ||
        f.write(name, static_cast<uint32_t>(name_len)) != name_len ||
        (local_extra_size && f.write(local_extra, local_extra_size) != local_extra_size))
        err = ZIP_ERRNO;
    if (err == ZIP_OK && e.zip64) {
        e.local_zip64_pos = pos + kLocalHeaderSize + name_len + local_extra_size;
        uint8_t* b = l;
        b = put16(b, kZip64ExtraId);
        b = put16(b, 16);
        b = put64(b, local_u);
        put64(b, mode == ZIP_ENTRY_STATED ? local_c : 0);
        if (f.write(l, kZip64LocalBlock) != kZip64LocalBlock)
            err = ZIP_ERRNO;
    }
    if (err == ZIP_OK && mode == ZIP_ENTRY_NORMAL && method == Z_DEFLATED) {
        int zr = deflateInit2(&e.stream, level, Z_DEFLATED,
                              window_bits > 0 ? -window_bits : window_bits, mem_level, strategy);
        if (zr != Z_OK)
            err = zr;
        else
            e.deflating = true;
    }
    if (err == ZIP_OK && password) {
        // The header's ten random bytes must be unknown to an attacker: they come from the
        // kernel, and the host's own rand() is left alone.
        uint8_t head[kEncryptionHeaderSize];
        if (getrandom(head, 10, 0) != 10) {
            err = ZIP_INTERNALERROR;
        } else {
            head[10] = static_cast<uint8_t>(crc_for_crypting >> 16);
            head[11] = static_cast<uint8_t>(crc_for_crypting >> 24);
            e.keys = PkwareKeys(password);
            e.keys.encrypt(head, sizeof head);
            e.encrypted = true;
            if (f.write(head, sizeof head) != sizeof head)
                err = ZIP_ERRNO;
        }
    }
    if (err != ZIP_OK) {
        if (e.deflating)
            deflateEnd(&e.stream);
        e.deflating = false;
        Afree(e.central);
        e.central = nullptr;
        return err;
    }
    s->entry_open = true;
    return ZIP_OK;
}

// Writes the central directory and the end records at the current position.
int write_directory(ZipWriteState* s, const char* comment) {
    ArchiveFile& f = s->file;
    uint64_t cd_pos = f.tell();
    if (cd_pos == UINT64_MAX)
        return ZIP_ERRNO;
    uint64_t cd_size = 0;
    for (CentralBlock* b = s->chain.first; b; b = b->next) {
        if (f.write(b->data, b->filled) != b->filled)
            return ZIP_ERRNO;
        cd_size += b->filled;
    }
    uint64_t cd_offset = cd_pos - s->bytes_before;
    uint8_t r[56 + 20];
    if (cd_offset >= kFirst33Bit || s->entries >= 0xffff || cd_size >= kFirst33Bit) {
        uint64_t rec = f.tell();
        if (rec == UINT64_MAX)
            return ZIP_ERRNO;
        uint8_t* p = r;
        p = put32(p, kZip64EndRecordSig);
        p = put64(p, 44);
        p = put16(p, kVersionZip64);
        p = put16(p, kVersionZip64);
        p = put32(p, 0);
        p = put32(p, 0);
        p = put64(p, s->entries);
        p = put64(p, s->entries);
        p = put64(p, cd_size);
        p = put64(p, cd_offset);
        p = put32(p, kZip64LocatorSig);
        p = put32(p, 0);
        p = put64(p, rec - s->bytes_before);
        put32(p, 1);
        if (f.write(r, sizeof r) != sizeof r)
            return ZIP_ERRNO;
    }
    if (!comment)
        comment = s->loaded_comment;
    std::size_t clen = comment ? std::strlen(comment) : 0;
    if (clen > 0xffff)
        clen = 0xffff;
    uint32_t count16 = s->entries >= 0xffff ? 0xffff : static_cast<uint32_t>(s->entries);
    uint8_t* p = r;
    p = put32(p, kEndRecordSig);
    p = put16(p, 0);
    p = put16(p, 0);
    p = put16(p, count16);
    p = put16(p, count16);
    p = put32(p, cd_size >= kFirst33Bit ? kMax32 : static_cast<uint32_t>(cd_size));
    p = put32(p, cd_offset >= kFirst33Bit ? kMax32 : static_cast<uint32_t>(cd_offset));
    put16(p, static_cast<uint32_t>(clen));
    if (f.write(r, 22) != 22 || (clen && f.write(comment, static_cast<uint32_t>(clen)) != clen))
        return ZIP_ERRNO;
    return ZIP_OK;
}

// An archive added to and cut back may end before the old end of the file, and the table
// cannot shorten a file: the old directory and end record would still be found there by
// every reader.  The stale bytes are overwritten with zeros, so the new end record is the
// last one in the file.
int clear_stale_tail(ArchiveFile& f) {
    uint64_t end = f.tell();
    if (end == UINT64_MAX || f.seek(0, ARCHIVE_SEEK_END) != 0)
        return ZIP_ERRNO;
    uint64_t size = f.tell();
    if (size == UINT64_MAX || f.seek(end, ARCHIVE_SEEK_SET) != 0)
        return ZIP_ERRNO;
    static const uint8_t zeros[4096] = {};
    for (uint64_t left = size > end ? size - end : 0; left > 0;) {
        uint32_t n = left < sizeof zeros ? static_cast<uint32_t>(left) : sizeof zeros;
        if (f.write(zeros, n) != n)
            return ZIP_ERRNO;
        left -= n;
    }
    return ZIP_OK;
}

} // namespace

extern "C" {

ZipWriteState* zipOpen2_64(const void* path, int append_mode, const char** comment,
                           const ArchiveFileOps* ops) noexcept {
    if (comment)
        *comment = nullptr;
    if (append_mode < APPEND_STATUS_CREATE || append_mode > APPEND_STATUS_ADDINZIP)
        return nullptr;
    ArchiveFile f;
    f.ops = ops ? *ops : default_file_ops();
    int open_mode = append_mode == APPEND_STATUS_CREATE
                        ? ARCHIVE_MODE_READ | ARCHIVE_MODE_WRITE | ARCHIVE_MODE_CREATE
                        : ARCHIVE_MODE_READ | ARCHIVE_MODE_WRITE | ARCHIVE_MODE_EXISTING;
    f.handle = f.ops.open(f.ops.opaque, path, open_mode);
    if (!f.handle)
        return nullptr;
    if (append_mode == APPEND_STATUS_CREATEAFTER && f.seek(0, ARCHIVE_SEEK_END) != 0) {
        f.close();
        return nullptr;
    }
    void* mem = Amalloc(sizeof(ZipWriteState));
    if (!mem) {
        f.close();
        return nullptr;
    }
    auto* s = new (mem) ZipWriteState;
    s->file = f;
    s->begin_pos = f.tell();
    if (append_mode == APPEND_STATUS_ADDINZIP && !load_archive(s)) {
        s->file.close();
        release_state(s);
        return nullptr;
    }
    if (comment)
        *comment = s->loaded_comment;
    return s;
}

ZipWriteState* zipOpen64(const void* path, int append_mode) noexcept {
    return zipOpen2_64(path, append_mode, nullptr, nullptr);
}

int zipOpenNewFileInZip5_64(ZipWriteState* s, const char* name, const NewEntryInfo* info,
                            const void* local_extra, uint32_t local_extra_size,
                            const void* central_extra, uint32_t central_extra_size,
                            const char* comment, int method, int level, int mode, int window_bits,
                            int mem_level, int strategy, const char* password,
                            uint32_t crc_for_crypting, uint32_t version_made_by, uint32_t flag_base,
                            int zip64, uint32_t* crc, uint64_t* uncompressed_size,
                            uint64_t* compressed_size) noexcept {
    return begin_entry(s, name, info, local_extra, local_extra_size, central_extra,
                       central_extra_size, comment, method, level, mode, window_bits, mem_level,
                       strategy, password, crc_for_crypting, version_made_by, flag_base, zip64, crc,
                       uncompressed_size, compressed_size);
}

int zipOpenNewFileInZip4_64(ZipWriteState* s, const char* name, const NewEntryInfo* info,
                            const void* local_extra, uint32_t local_extra_size,
                            const void* central_extra, uint32_t central_extra_size,
                            const char* comment, int method, int level, int raw, int window_bits,
                            int mem_level, int strategy, const char* password,
                            uint32_t crc_for_crypting, uint32_t version_made_by, uint32_t flag_base,
                            int zip64) noexcept {
    return begin_entry(
        s, name, info, local_extra, local_extra_size, central_extra, central_extra_size, comment,
        method, level, raw ? ZIP_ENTRY_RAW : ZIP_ENTRY_NORMAL, window_bits, mem_level, strategy,
        password, crc_for_crypting, version_made_by, flag_base, zip64, nullptr, nullptr, nullptr);
}

int zipOpenNewFileInZip3_64(ZipWriteState* s, const char* name, const NewEntryInfo* info,
                            const void* local_extra, uint32_t local_extra_size,
                            const void* central_extra, uint32_t central_extra_size,
                            const char* comment, int method, int level, int raw, int window_bits,
                            int mem_level, int strategy, const char* password,
                            uint32_t crc_for_crypting, int zip64) noexcept {
    return zipOpenNewFileInZip4_64(s, name, info, local_extra, local_extra_size, central_extra,
                                   central_extra_size, comment, method, level, raw, window_bits,
                                   mem_level, strategy, password, crc_for_crypting, 0, 0, zip64);
}

int zipOpenNewFileInZip64(ZipWriteState* s, const char* name, const NewEntryInfo* info,
                          const void* local_extra, uint32_t local_extra_size,
                          const void* central_extra, uint32_t central_extra_size,
                          const char* comment, int method, int level, int zip64) noexcept {
    return zipOpenNewFileInZip4_64(s, name, info, local_extra, local_extra_size, central_extra,
                                   central_extra_size, comment, method, level, 0, -MAX_WBITS, 8,
                                   Z_DEFAULT_STRATEGY, nullptr, 0, 0, 0, zip64);
}

int zipOpenNewFileInZip(ZipWriteState* s, const char* name, const NewEntryInfo* info,
                        const void* local_extra, uint32_t local_extra_size,
                        const void* central_extra, uint32_t central_extra_size, const char* comment,
                        int method, int level) noexcept {
    return zipOpenNewFileInZip64(s, name, info, local_extra, local_extra_size, central_extra,
                                 central_extra_size, comment, method, level, 0);
}

int zipWriteInFileInZip(ZipWriteState* s, const void* buffer, uint32_t length) noexcept {
    if (!s || !s->entry_open)
        return ZIP_PARAMERROR;
    if (length == 0)
        return ZIP_OK;
    if (!buffer)
        return ZIP_PARAMERROR;
    Entry& e = s->e;
    auto* in = static_cast<const uint8_t*>(buffer);
    if (e.mode == ZIP_ENTRY_NORMAL) {
        e.crc = static_cast<uint32_t>(crc32(e.crc, in, length));
        e.uncompressed_taken += length;
    } else if (e.mode == ZIP_ENTRY_RAW) {
        e.uncompressed_taken += length;
    }
    if (e.deflating) {
        e.stream.next_in = const_cast<Bytef*>(in);
        e.stream.avail_in = length;
        while (e.stream.avail_in > 0) {
            if (e.out_filled == kOutBufferSize) {
                int err = flush_out(s);
                if (err != ZIP_OK)
                    return err;
            }
            e.stream.next_out = s->out + e.out_filled;
            e.stream.avail_out = kOutBufferSize - e.out_filled;
            int zr = deflate(&e.stream, Z_NO_FLUSH);
            e.out_filled = kOutBufferSize - e.stream.avail_out;
            if (zr != Z_OK)
                return zr;
        }
        return ZIP_OK;
    }
    while (length > 0) {
        if (e.out_filled == kOutBufferSize) {
            int err = flush_out(s);
            if (err != ZIP_OK)
                return err;
        }
        uint32_t k =
            kOutBufferSize - e.out_filled < length ? kOutBufferSize - e.out_filled : length;
        std::memcpy(s->out + e.out_filled, in, k);
        e.out_filled += k;
        in += k;
        length -= k;
    }
    return ZIP_OK;
}

int zipCloseFileInZipRaw2_64(ZipWriteState* s, uint64_t* uncompressed_size,
                             uint32_t* crc) noexcept {
    return close_entry(s, uncompressed_size, crc);
}

int zipCloseFileInZipRaw64(ZipWriteState* s, uint64_t uncompressed_size, uint32_t crc) noexcept {
    return close_entry(s, &uncompressed_size, &crc);
}

int zipCloseFileInZip(ZipWriteState* s) noexcept {
    uint64_t size = 0;
    uint32_t crc = 0;
    return close_entry(s, &size, &crc);
}

int zipClose(ZipWriteState* s, const char* comment) noexcept {
    if (!s)
        return ZIP_PARAMERROR;
    int err = ZIP_OK;
    if (s->entry_open)
        err = close_entry(s, nullptr, nullptr);
    // Even after a failed entry the directory of the entries recorded is written: in an
    // archive added to, the first new entry has overwritten the old directory already.
    int werr = write_directory(s, comment);
    if (werr == ZIP_OK)
        werr = clear_stale_tail(s->file);
    if (err == ZIP_OK)
        err = werr;
    if (s->file.close() != 0 && err == ZIP_OK)
        err = ZIP_ERRNO;
    release_state(s);
    return err;
}

int zipTrunc64(ZipWriteState* s, int64_t count) noexcept {
    if (!s || count < 0)
        return ZIP_PARAMERROR;
    if (s->bytes_before != 0)
        return ZIP_INTERNALERROR;
    if (s->entry_open) {
        int err = close_entry(s, nullptr, nullptr);
        if (err != ZIP_OK)
            return err;
    }
    uint64_t keep = static_cast<uint64_t>(count) < s->entries ? count : s->entries;
    uint64_t at = 0;
    for (uint64_t i = 0; i < keep; ++i) {
        uint8_t h[kCentralHeaderSize];
        if (!s->chain.read(at, h, sizeof h) || get32(h) != kCentralHeaderSig || get16(h + 34) != 0)
            return ZIP_BADZIPFILE;
        at += kCentralHeaderSize + get16(h + 28) + get16(h + 30) + get16(h + 32);
    }
    uint64_t total = s->chain.size();
    if (at > total)
        return ZIP_BADZIPFILE;
    if (keep == s->entries) {
        if (at == total)
            return ZIP_OK;
        return ZIP_INTERNALERROR; // more headers than counted
    }
    s->chain.cut(at);
    s->entries = keep;
    return ZIP_OK;
}

int zipTrunc(ZipWriteState* s, int32_t count) noexcept { return zipTrunc64(s, count); }

} // extern "C"
