// Pieces of the zip format shared by the reader and the writer: little-endian fields read
// through the file table, the search for the end records, and sums of archive values that
// must not wrap.
#pragma once

#include "archkit/zip_file_ops.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>

namespace archkit {

// The default table over the run-time library's files.  Its handle (ArchiveFileHandle) is a
// block of the suite heap holding the descriptor and the last errno value.
ArchiveFileOps default_file_ops();

inline constexpr uint32_t kLocalHeaderSig = 0x04034b50;
inline constexpr uint32_t kCentralHeaderSig = 0x02014b50;
inline constexpr uint32_t kEndRecordSig = 0x06054b50;
inline constexpr uint32_t kZip64EndRecordSig = 0x06064b50;
inline constexpr uint32_t kZip64LocatorSig = 0x07064b50;
inline constexpr uint16_t kZip64ExtraId = 1;
inline constexpr uint32_t kLocalHeaderSize = 30;
inline constexpr uint32_t kCentralHeaderSize = 46;
inline constexpr uint32_t kMax32 = 0xffffffffu;

// Result codes shared by both halves (the same numbers in both).
inline constexpr int kOk = 0;
inline constexpr int kErrno = -1;

// a + b, or nothing when the sum does not fit in 64 bits.
inline std::optional<uint64_t> checked_add(uint64_t a, uint64_t b) {
    uint64_t r;
    if (__builtin_add_overflow(a, b, &r))
        return std::nullopt;
    return r;
}

inline uint16_t get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t get32(const uint8_t* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
inline uint64_t get64(const uint8_t* p) {
    return get32(p) | (static_cast<uint64_t>(get32(p + 4)) << 32);
}
inline uint8_t* put16(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    return p + 2;
}
inline uint8_t* put32(uint8_t* p, uint32_t v) {
    put16(p, v);
    put16(p + 2, v >> 16);
    return p + 4;
}
inline uint8_t* put64(uint8_t* p, uint64_t v) {
    put32(p, static_cast<uint32_t>(v));
    put32(p + 4, static_cast<uint32_t>(v >> 32));
    return p + 8;
}

// A file handle of an open archive with its (copied) table.
struct ArchiveFile {
    ArchiveFileOps ops{};
    void* handle = nullptr;

    uint32_t read(void* buf, uint32_t n) { return ops.read(ops.opaque, handle, buf, n); }
    uint32_t write(const void* buf, uint32_t n) { return ops.write(ops.opaque, handle, buf, n); }
    uint64_t tell() { return ops.tell(ops.opaque, handle); }
    int seek(uint64_t off, int origin) { return ops.seek(ops.opaque, handle, off, origin); }
    int error() { return ops.error(ops.opaque, handle); }
    int close() { return ops.close(ops.opaque, handle); }

    // Reads a record of fixed fields (widths in bytes, in order) into `buf`.  The archive's
    // numbers are read as if byte by byte: when bytes are missing, the file table's error
    // decides; no error is the end of the file, and each missing byte keeps the value of the
    // byte before it in the same field (0 for a field's first byte), so the format checks
    // catch a cut archive.  Returns kOk or kErrno.
    int read_fields(uint8_t* buf, std::initializer_list<uint8_t> widths);
};

// Where the end records of an archive lie.
struct EndRecords {
    uint64_t end_pos = 0; // position of the end record used (zip64 or classic)
    bool zip64 = false;
    uint64_t entries = 0;
    uint64_t cd_size = 0;
    uint64_t cd_offset = 0;
    uint32_t comment_length = 0; // classic end record only; 0 with zip64 records
    // The archive comment of the classic end record, also behind zip64 records.
    uint64_t comment_pos = 0;
    uint32_t archive_comment_length = 0;
    uint64_t bytes_before = 0;
};

// The position of the last `sig` within the last 65535 bytes of the file, searched backwards
// in windows of 1028 bytes; nothing when there is none or the file cannot be read.
std::optional<uint64_t> find_signature_backwards(ArchiveFile& f, uint32_t sig);

enum class EndSearch { found, missing, malformed };
// Reads the zip64 end record (through a valid locator) or else the classic end record, and
// checks them: equal entry counts, disk numbers 0, the directory before the end record.
EndSearch read_end_records(ArchiveFile& f, EndRecords& out);

} // namespace archkit
