// The end-record search and the field reader shared by the zip reader and writer.
#include "archkit/zip_format.h"

#include <cstring>

namespace archkit {

int ArchiveFile::read_fields(uint8_t* buf, std::initializer_list<uint8_t> widths) {
    uint32_t total = 0;
    for (uint8_t w : widths)
        total += w;
    uint32_t got = read(buf, total);
    if (got >= total)
        return kOk;
    if (error() != 0)
        return kErrno;
    uint32_t at = 0;
    for (uint8_t w : widths) {
        for (uint32_t j = 0; j < w; ++j)
            if (at + j >= got)
                buf[at + j] = j == 0 ? 0 : buf[at + j - 1];
        at += w;
    }
    return kOk;
}

std::optional<uint64_t> find_signature_backwards(ArchiveFile& f, uint32_t sig) {
    constexpr uint64_t kMaxBack = 0xffff;
    constexpr uint32_t kWindow = 1024 + 4;
    if (f.seek(0, ARCHIVE_SEEK_END) != 0)
        return std::nullopt;
    uint64_t size = f.tell();
    if (size == UINT64_MAX)
        return std::nullopt;
    uint64_t max_back = size < kMaxBack ? size : kMaxBack;
    uint8_t buf[kWindow];
    uint8_t want[4];
    put32(want, sig);
    uint64_t back = 4;
    while (back < max_back) {
        back = back + 1024 > max_back ? max_back : back + 1024;
        uint64_t pos = size - back;
        uint32_t n = static_cast<uint32_t>(size - pos < kWindow ? size - pos : kWindow);
        if (f.seek(pos, ARCHIVE_SEEK_SET) != 0 || f.read(buf, n) != n)
            return std::nullopt;
        for (uint32_t i = n - 3; i-- > 0;)
            if (std::memcmp(buf + i, want, 4) == 0)
                return pos + i;
    }
    return std::nullopt;
}

namespace {

// The zip64 end record through its locator, when the locator is there and valid.
std::optional<uint64_t> find_zip64_record(ArchiveFile& f) {
    auto loc = find_signature_backwards(f, kZip64LocatorSig);
    if (!loc)
        return std::nullopt;
    uint8_t b[20];
    if (f.seek(*loc, ARCHIVE_SEEK_SET) != 0 || f.read_fields(b, {4, 4, 8, 4}) != kOk)
        return std::nullopt;
    if (get32(b) != kZip64LocatorSig || get32(b + 4) != 0 || get32(b + 16) != 1)
        return std::nullopt;
    uint64_t rec = get64(b + 8);
    if (f.seek(rec, ARCHIVE_SEEK_SET) != 0 || f.read_fields(b, {4}) != kOk ||
        get32(b) != kZip64EndRecordSig)
        return std::nullopt;
    return rec;
}

} // namespace

EndSearch read_end_records(ArchiveFile& f, EndRecords& out) {
    out = EndRecords{};
    uint64_t entries_here, entries_total;
    uint32_t disk, cd_disk;
    if (auto rec = find_zip64_record(f)) {
        // signature, record size, made by, needed, disk, directory disk, entries on this
        // disk, entries, directory size, directory offset
        uint8_t b[56];
        if (f.seek(*rec, ARCHIVE_SEEK_SET) != 0 ||
            f.read_fields(b, {4, 8, 2, 2, 4, 4, 8, 8, 8, 8}) != kOk)
            return EndSearch::malformed;
        out.end_pos = *rec;
        out.zip64 = true;
        disk = get32(b + 16);
        cd_disk = get32(b + 20);
        entries_here = get64(b + 24);
        entries_total = get64(b + 32);
        out.cd_size = get64(b + 40);
        out.cd_offset = get64(b + 48);
        out.comment_length = 0;
    } else {
        auto end = find_signature_backwards(f, kEndRecordSig);
        if (!end)
            return EndSearch::missing;
        // signature, disk, directory disk, entries on this disk, entries, directory size,
        // directory offset, comment length
        uint8_t b[22];
        if (f.seek(*end, ARCHIVE_SEEK_SET) != 0 ||
            f.read_fields(b, {4, 2, 2, 2, 2, 4, 4, 2}) != kOk)
            return EndSearch::malformed;
        out.end_pos = *end;
        disk = get16(b + 4);
        cd_disk = get16(b + 6);
        entries_here = get16(b + 8);
        entries_total = get16(b + 10);
        out.cd_size = get32(b + 12);
        out.cd_offset = get32(b + 16);
        out.comment_length = get16(b + 20);
    }
    if (auto end = find_signature_backwards(f, kEndRecordSig)) {
        uint8_t b[22];
        if (f.seek(*end, ARCHIVE_SEEK_SET) == 0 &&
            f.read_fields(b, {4, 2, 2, 2, 2, 4, 4, 2}) == kOk) {
            out.comment_pos = *end + 22;
            out.archive_comment_length = get16(b + 20);
        }
    }
    if (entries_here != entries_total || disk != 0 || cd_disk != 0)
        return EndSearch::malformed;
    auto cd_end = checked_add(out.cd_offset, out.cd_size);
    if (!cd_end || out.end_pos < *cd_end)
        return EndSearch::malformed;
    out.entries = entries_total;
    out.bytes_before = out.end_pos - *cd_end;
    return EndSearch::found;
}

} // namespace archkit
