// The zip reader.  The central directory is read one header at a time, as the walk reaches
// it; an entry's data is read in blocks of 16384 bytes and inflated with zlib's raw inflate.
// Every sum of values taken from the archive is checked, so a hostile archive gives an error
// instead of a wrapped position.
#include "archkit/zip_reader.h"

#include "archkit/zip_crypt.h"
#include "archkit/zip_format.h"
#include "basekit/chartab.h"

#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <new>

using namespace archkit;

namespace {

constexpr uint32_t kReadBufferSize = 16384;
constexpr uint32_t kMaxWantedName = 256;
constexpr uint32_t kMethodStored = 0;
constexpr uint32_t kMethodDeflated = 8;
constexpr uint32_t kMethodBzip2 = 12;
constexpr uint32_t kFlagDataDescriptor = 8;

// The data of the open entry.
struct OpenEntry {
    uint8_t buffer[kReadBufferSize];
    z_stream stream{};
    bool inflating = false;
    uint32_t crc = 0;
    uint32_t crc_expected = 0;
    uint64_t compressed_left = 0;
    uint64_t uncompressed_left = 0;
    uint64_t position = 0; // archive position of the next compressed byte (without prefix)
    uint32_t method = 0;
    bool raw = false;
    bool encrypted = false;
    PkwareKeys keys{""};

    ~OpenEntry() {
        if (inflating)
            inflateEnd(&stream);
    }
};

// Grows on demand; holds the variable part of one central header.
struct Scratch {
    uint8_t* data = nullptr;
    std::size_t size = 0;
    ~Scratch() { std::free(data); }
    bool reserve(std::size_t n) {
        if (n <= size)
            return true;
        void* p = std::realloc(data, n);
        if (!p)
            return false;
        data = static_cast<uint8_t*>(p);
        size = n;
        return true;
    }
};

} // namespace

struct ZipReadState {
    ArchiveFile file;
    EndRecords end;
    uint32_t comment_length = 0;

    uint64_t index = 0;       // of the current entry
    uint64_t cd_position = 0; // of its header, without prefix
    EntryInfo64 info{};
    uint64_t local_offset = 0; // of its local header, without prefix
    bool current_ok = false;

    OpenEntry* entry = nullptr;
    Scratch scratch;
};

namespace {

ArchiveTime decode_dos_time(uint32_t dos) {
    ArchiveTime t;
    t.mday = (dos >> 16) & 0x1f;
    t.mon = ((dos >> 21) & 0x0f) - 1;
    t.year = ((dos >> 25) & 0x7f) + 1980;
    t.hour = (dos >> 11) & 0x1f;
    t.min = (dos >> 5) & 0x3f;
    t.sec = (dos & 0x1f) * 2;
    return t;
}

// The zip64 values of an extra field, each only where its 32-bit field said 0xFFFFFFFF.
// A block that runs past the field, or a value that runs past its block, ends the parsing:
// nothing is taken from bytes outside the block.
void apply_zip64_extra(const uint8_t* extra, uint32_t length, EntryInfo64& info,
                       uint64_t& local_offset) {
    uint32_t at = 0;
    while (at + 4 <= length) {
        uint32_t id = get16(extra + at);
        uint32_t size = get16(extra + at + 2);
        at += 4;
        if (size > length - at)
            return;
        if (id == kZip64ExtraId) {
            const uint8_t* p = extra + at;
            uint32_t left = size;
            auto take = [&](uint64_t& v) {
                if (left < 8)
                    return false;
                v = get64(p);
                p += 8;
                left -= 8;
                return true;
            };
            if (info.uncompressed_size == kMax32 && !take(info.uncompressed_size))
                return;
            if (info.compressed_size == kMax32 && !take(info.compressed_size))
                return;
            if (local_offset == kMax32 && !take(local_offset))
                return;
        }
        at += size;
    }
}

// Copies a text field to a caller's buffer: terminated when it is shorter than the buffer,
// cut without a terminator otherwise.
void copy_text(char* out, uint32_t out_size, const uint8_t* src, uint32_t length) {
    if (!out || out_size == 0)
        return;
    if (length < out_size) {
        std::memcpy(out, src, length);
        out[length] = '\0';
    } else {
        std::memcpy(out, src, out_size);
    }
}

// Reads the central header at the state's position.  Information goes out only on success.
int read_central_header(ZipReadState* s, EntryInfo64* info_out, uint64_t* local_out, char* name,
                        uint32_t name_size, void* extra, uint32_t extra_size, char* comment,
                        uint32_t comment_size) {
    ArchiveFile& f = s->file;
    auto pos = checked_add(s->cd_position, s->end.bytes_before);
    if (!pos)
        return UNZ_BADZIPFILE;
    if (f.seek(*pos, ARCHIVE_SEEK_SET) != 0)
        return UNZ_ERRNO;
    uint8_t h[kCentralHeaderSize];
    if (f.read_fields(h, {4, 2, 2, 2, 2, 4, 4, 4, 4, 2, 2, 2, 2, 2, 4, 4}) != kOk)
        return UNZ_ERRNO;
    if (get32(h) != kCentralHeaderSig)
        return UNZ_BADZIPFILE;
    EntryInfo64 info{};
    info.version_made_by = get16(h + 4);
    info.version_needed = get16(h + 6);
    info.flags = get16(h + 8);
    info.compression_method = get16(h + 10);
    info.dos_date = get32(h + 12);
    info.crc = get32(h + 16);
    info.compressed_size = get32(h + 20);
    info.uncompressed_size = get32(h + 24);
    info.name_length = get16(h + 28);
    info.extra_length = get16(h + 30);
    info.comment_length = get16(h + 32);
    info.disk_number_start = get16(h + 34);
    info.internal_attributes = get16(h + 36);
    info.external_attributes = get32(h + 38);
    uint64_t local_offset = get32(h + 42);
    info.time = decode_dos_time(info.dos_date);

    // The variable part is read up to the last piece that is needed: the extra field always
    // (for its zip64 values), the name and comment when asked for.
    uint32_t n = info.name_length, e = info.extra_length, c = info.comment_length;
    uint32_t need = 0;
    if (name && name_size > 0 && n > 0)
        need = n;
    if (e > 0)
        need = n + e;
    if (comment && comment_size > 0 && c > 0)
        need = n + e + c;
    if (need > 0) {
        if (!s->scratch.reserve(need))
            return UNZ_INTERNALERROR;
        if (f.read(s->scratch.data, need) != need)
            return UNZ_ERRNO;
        const uint8_t* v = s->scratch.data;
        if (need >= n)
            copy_text(name, name_size, v, n);
        if (need >= n + e) {
            if (extra && extra_size > 0)
                std::memcpy(extra, v + n, e < extra_size ? e : extra_size);
            apply_zip64_extra(v + n, e, info, local_offset);
        }
        if (need == n + e + c && c > 0)
            copy_text(comment, comment_size, v + n + e, c);
    }
    if (name && name_size > 0 && n == 0)
        name[0] = '\0';
    if (comment && comment_size > 0 && c == 0)
        comment[0] = '\0';
    if (info_out)
        *info_out = info;
    if (local_out)
        *local_out = local_offset;
    return UNZ_OK;
}

int read_current(ZipReadState* s, char* name = nullptr, uint32_t name_size = 0) {
    int err =
        read_central_header(s, &s->info, &s->local_offset, name, name_size, nullptr, 0, nullptr, 0);
    s->current_ok = err == UNZ_OK;
    return err;
}

void close_entry_quietly(ZipReadState* s) {
    if (s->entry) {
        delete s->entry;
        s->entry = nullptr;
    }
}

// Checks the local header against the central one; gives the offset of the data.
int check_local_header(ZipReadState* s, uint64_t& data_offset) {
    ArchiveFile& f = s->file;
    auto pos = checked_add(s->local_offset, s->end.bytes_before);
    if (!pos)
        return UNZ_BADZIPFILE;
    if (f.seek(*pos, ARCHIVE_SEEK_SET) != 0)
        return UNZ_ERRNO;
    uint8_t h[kLocalHeaderSize];
    if (f.read_fields(h, {4, 2, 2, 2, 4, 4, 4, 4, 2, 2}) != kOk)
        return UNZ_ERRNO;
    const EntryInfo64& ci = s->info;
    uint32_t flags = get16(h + 6);
    uint32_t method = get16(h + 8);
    uint32_t crc = get32(h + 14);
    uint32_t csize = get32(h + 18);
    uint32_t usize = get32(h + 22);
    bool descriptor = flags & kFlagDataDescriptor;
    if (get32(h) != kLocalHeaderSig || method != ci.compression_method ||
        (method != kMethodStored && method != kMethodDeflated && method != kMethodBzip2))
        return UNZ_BADZIPFILE;
    if (!descriptor && (crc != ci.crc || (csize != kMax32 && csize != ci.compressed_size) ||
                        (usize != kMax32 && usize != ci.uncompressed_size)))
        return UNZ_BADZIPFILE;
    if (get16(h + 26) != ci.name_length)
        return UNZ_BADZIPFILE;
    auto off = checked_add(s->local_offset, kLocalHeaderSize + get16(h + 26) + get16(h + 28));
    if (!off)
        return UNZ_BADZIPFILE;
    data_offset = *off;
    return UNZ_OK;
}

int open_current(ZipReadState* s, const char* password) {
    if (!s || !s->current_ok)
        return UNZ_PARAMERROR;
    close_entry_quietly(s);
    uint64_t data_offset = 0;
    int err = check_local_header(s, data_offset);
    if (err != UNZ_OK)
        return err;
    auto* e = new (std::nothrow) OpenEntry;
    if (!e)
        return UNZ_INTERNALERROR;
    e->method = s->info.compression_method;
    e->raw = e->method == kMethodBzip2; // delivered as stored in the archive
    e->crc_expected = s->info.crc;
    e->compressed_left = s->info.compressed_size;
    e->uncompressed_left = s->info.uncompressed_size;
    e->position = data_offset;
    if (e->method == kMethodDeflated) {
        int zr = inflateInit2(&e->stream, -MAX_WBITS);
        if (zr != Z_OK) {
            delete e;
            return zr;
        }
        e->inflating = true;
    }
    if (password) {
        e->keys = PkwareKeys(password);
        uint8_t head[kEncryptionHeaderSize];
        auto pos = checked_add(e->position, s->end.bytes_before);
        // Without its header the entry cannot be decrypted: it is not left open, so a read
        // cannot hand out cipher text as data.
        if (!pos || s->file.seek(*pos, ARCHIVE_SEEK_SET) != 0 ||
            s->file.read(head, sizeof head) != sizeof head) {
            delete e;
            return UNZ_INTERNALERROR;
        }
        e->keys.decrypt(head, sizeof head);
        e->position += kEncryptionHeaderSize;
        e->compressed_left = e->compressed_left > kEncryptionHeaderSize
                                 ? e->compressed_left - kEncryptionHeaderSize
                                 : 0;
        e->encrypted = true;
    }
    s->entry = e;
    return UNZ_OK;
}

int go_first(ZipReadState* s, char* name = nullptr, uint32_t name_size = 0) {
    s->index = 0;
    s->cd_position = s->end.cd_offset;
    return read_current(s, name, name_size);
}

int go_next(ZipReadState* s, char* name = nullptr, uint32_t name_size = 0) {
    if (!s->current_ok)
        return UNZ_END_OF_LIST_OF_FILE;
    // A count of exactly 65535 may stand for more entries than the end record can say.
    if (s->end.entries != 0xffff && s->index + 1 == s->end.entries)
        return UNZ_END_OF_LIST_OF_FILE;
    const EntryInfo64& i = s->info;
    auto next = checked_add(s->cd_position, uint64_t{kCentralHeaderSize} + i.name_length +
                                                i.extra_length + i.comment_length);
    s->index++;
    if (!next) {
        s->current_ok = false;
        return UNZ_BADZIPFILE;
    }
    s->cd_position = *next;
    return read_current(s, name, name_size);
}

} // namespace

extern "C" {

ZipReadState* unzOpen2_64(const void* path, const ArchiveFileOps* ops) noexcept {
    ArchiveFile f;
    f.ops = ops ? *ops : default_file_ops();
    f.handle = f.ops.open(f.ops.opaque, path, ARCHIVE_MODE_READ | ARCHIVE_MODE_EXISTING);
    if (!f.handle)
        return nullptr;
    EndRecords end;
    if (read_end_records(f, end) != EndSearch::found) {
        f.close();
        return nullptr;
    }
    auto* s = new (std::nothrow) ZipReadState;
    if (!s) {
        f.close();
        return nullptr;
    }
    s->file = f;
    s->end = end;
    s->comment_length = end.comment_length;
    unzGoToFirstFile(s);
    return s;
}

ZipReadState* unzOpen64(const void* path) noexcept { return unzOpen2_64(path, nullptr); }

int unzClose(ZipReadState* s) noexcept {
    if (!s)
        return UNZ_PARAMERROR;
    close_entry_quietly(s);
    s->file.close();
    delete s;
    return UNZ_OK;
}

int unzGetGlobalInfo(ZipReadState* s, ArchiveSummary* out) noexcept {
    if (!s || !out)
        return UNZ_PARAMERROR;
    out->entry_count = static_cast<uint32_t>(s->end.entries);
    out->comment_length = s->comment_length;
    return UNZ_OK;
}

int unzGoToFirstFile(ZipReadState* s) noexcept {
    if (!s)
        return UNZ_PARAMERROR;
    return go_first(s);
}

int unzGoToNextFile(ZipReadState* s) noexcept {
    if (!s)
        return UNZ_PARAMERROR;
    return go_next(s);
}

int unzLocateFile(ZipReadState* s, const char* name, int case_mode) noexcept {
    if (!s || !name)
        return UNZ_PARAMERROR;
    if (std::strlen(name) >= kMaxWantedName)
        return UNZ_PARAMERROR;
    if (!s->current_ok)
        return UNZ_END_OF_LIST_OF_FILE;
    uint64_t saved_index = s->index, saved_pos = s->cd_position, saved_local = s->local_offset;
    EntryInfo64 saved_info = s->info;
    char current[kMaxWantedName + 1];
    int err = go_first(s, current, kMaxWantedName);
    while (err == UNZ_OK) {
        if (s->info.name_length < kMaxWantedName) {
            bool same = case_mode == UNZ_CASE_EXACT ? std::strcmp(current, name) == 0
                                                    : AsciiStrICmp(current, name) == 0;
            if (same)
                return UNZ_OK;
        }
        err = go_next(s, current, kMaxWantedName);
    }
    s->index = saved_index;
    s->cd_position = saved_pos;
    s->local_offset = saved_local;
    s->info = saved_info;
    s->current_ok = true;
    return err;
}

int unzGetCurrentFileInfo64(ZipReadState* s, EntryInfo64* info, char* name, uint32_t name_size,
                            void* extra, uint32_t extra_size, char* comment,
                            uint32_t comment_size) noexcept {
    if (!s)
        return UNZ_PARAMERROR;
    return read_central_header(s, info, nullptr, name, name_size, extra, extra_size, comment,
                               comment_size);
}

int unzGetCurrentFileInfo(ZipReadState* s, EntryInfo32* info, char* name, uint32_t name_size,
                          void* extra, uint32_t extra_size, char* comment,
                          uint32_t comment_size) noexcept {
    if (!s)
        return UNZ_PARAMERROR;
    EntryInfo64 wide;
    int err = read_central_header(s, &wide, nullptr, name, name_size, extra, extra_size, comment,
                                  comment_size);
    if (err == UNZ_OK && info) {
        info->version_made_by = wide.version_made_by;
        info->version_needed = wide.version_needed;
        info->flags = wide.flags;
        info->compression_method = wide.compression_method;
        info->dos_date = wide.dos_date;
        info->crc = wide.crc;
        info->compressed_size = static_cast<uint32_t>(wide.compressed_size);
        info->uncompressed_size = static_cast<uint32_t>(wide.uncompressed_size);
        info->name_length = wide.name_length;
        info->extra_length = wide.extra_length;
        info->comment_length = wide.comment_length;
        info->disk_number_start = wide.disk_number_start;
        info->internal_attributes = wide.internal_attributes;
        info->external_attributes = wide.external_attributes;
        info->time = wide.time;
    }
    return err;
}

int unzOpenCurrentFile(ZipReadState* s) noexcept { return open_current(s, nullptr); }

int unzOpenCurrentFilePassword(ZipReadState* s, const char* password) noexcept {
    return open_current(s, password);
}

int unzReadCurrentFile(ZipReadState* s, void* buffer, uint32_t length) noexcept {
    if (!s || !s->entry)
        return UNZ_PARAMERROR;
    OpenEntry& e = *s->entry;
    if (length == 0)
        return 0;
    if (!buffer)
        return UNZ_PARAMERROR;
    // The result is an int: never deliver more than it can count.
    uint64_t room = length > 0x7fffffffu ? 0x7fffffffu : length;
    if (e.raw) {
        uint64_t left = e.compressed_left + e.stream.avail_in;
        if (room > left)
            room = left;
    } else if (room > e.uncompressed_left) {
        room = e.uncompressed_left;
    }
    auto* out = static_cast<uint8_t*>(buffer);
    uint32_t delivered = 0;
    int err = Z_OK;
    while (delivered < room) {
        if (e.stream.avail_in == 0 && e.compressed_left > 0) {
            uint32_t n = e.compressed_left < kReadBufferSize
                             ? static_cast<uint32_t>(e.compressed_left)
                             : kReadBufferSize;
            auto pos = checked_add(e.position, s->end.bytes_before);
            if (!pos || s->file.seek(*pos, ARCHIVE_SEEK_SET) != 0)
                return UNZ_ERRNO;
            if (s->file.read(e.buffer, n) != n)
                return UNZ_ERRNO;
            if (e.encrypted)
                e.keys.decrypt(e.buffer, n);
            e.position += n;
            e.compressed_left -= n;
            e.stream.next_in = e.buffer;
            e.stream.avail_in = n;
        }
        if (e.method == kMethodStored || e.raw) {
            if (e.stream.avail_in == 0 && e.compressed_left == 0)
                return static_cast<int>(delivered);
            uint32_t want = static_cast<uint32_t>(room - delivered);
            uint32_t n = want < e.stream.avail_in ? want : e.stream.avail_in;
            std::memcpy(out + delivered, e.stream.next_in, n);
            e.crc = static_cast<uint32_t>(crc32(e.crc, out + delivered, n));
            e.uncompressed_left -= n <= e.uncompressed_left ? n : e.uncompressed_left;
            e.stream.next_in += n;
            e.stream.avail_in -= n;
            delivered += n;
        } else {
            e.stream.next_out = out + delivered;
            e.stream.avail_out = static_cast<uInt>(room - delivered);
            err = inflate(&e.stream, Z_SYNC_FLUSH);
            if (err >= 0 && e.stream.msg)
                err = Z_DATA_ERROR;
            uint32_t produced = static_cast<uint32_t>(e.stream.next_out - (out + delivered));
            e.crc = static_cast<uint32_t>(crc32(e.crc, out + delivered, produced));
            e.uncompressed_left -= produced;
            delivered += produced;
            if (err == Z_STREAM_END)
                return static_cast<int>(delivered);
            if (err != Z_OK)
                break;
        }
    }
    return err == Z_OK ? static_cast<int>(delivered) : err;
}

int unzCloseCurrentFile(ZipReadState* s) noexcept {
    if (!s || !s->entry)
        return UNZ_PARAMERROR;
    OpenEntry& e = *s->entry;
    int err = UNZ_OK;
    if (e.uncompressed_left == 0 && !e.raw && e.crc != e.crc_expected)
        err = UNZ_CRCERROR;
    close_entry_quietly(s);
    return err;
}

} // extern "C"
