// Status records, file times, and the calls that work on names: access, attributes, times,
// deletion and renaming.
#include "basekit/file_common.h"
#include "basekit/file_diag.h"
#include "basekit/file_layer.h"
#include "basekit/file_table.h"
#include "basekit/win_errno.h"
#include "platform/entry_guard.h"
#include "platform/file_ops.h"
#include "platform/last_error.h"

#include <cerrno>
#include <cstring>
#include <memory>

namespace basekit {

namespace {

// 100-nanosecond units from 1601-01-01 to 1970-01-01.
constexpr std::int64_t kFileTimeEpoch = 116444736000000000;
constexpr std::int64_t kUnitsPerSecond = 10'000'000;
constexpr std::int64_t kDaysFrom1601To1970 = 134774;

// Days before each month in a year that is not a leap year.
constexpr int kDaysBefore[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};

// Seconds since 1970 from a UTC calendar date, counting every fourth year from 1972 as a
// leap year; -1 outside 1970 to 2038 and for a result of 0 or less.
std::int64_t seconds_from_calendar(int year, int month, int day, int hour, int minute, int second) {
    if (year < 1970 || year > 2038)
        return -1;
    int leap_days = year >= 1972 ? (year - 1972) / 4 + 1 : 0;
    if (year % 4 == 0 && month <= 2)
        --leap_days;
    const std::int64_t days = 365LL * (year - 1970) + leap_days + kDaysBefore[month - 1] + day - 1;
    const std::int64_t s = days * 86400 + hour * 3600 + minute * 60 + second;
    return s > 0 ? s : -1;
}

// The Gregorian date of a day counted from 1970-01-01.
void civil_from_days(std::int64_t z, int& year, int& month, int& day) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t doe = z - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    year = static_cast<int>(yoe + era * 400 + (month <= 2));
}

// Seconds since 1970 of a file time, through its UTC calendar date; false (the last error
// and errno set) when the value is no time.
bool seconds_from_file_time(std::uint64_t units, std::int64_t& out) {
    if (units >= 0x8000000000000000ULL) {
        zplat::set_error(zplat::kErrorInvalidParameter, EINVAL);
        return false;
    }
    const std::int64_t total = static_cast<std::int64_t>(units / kUnitsPerSecond);
    const std::int64_t days = total / 86400, rest = total % 86400;
    int year, month, day;
    civil_from_days(days - kDaysFrom1601To1970, year, month, day);
    out = seconds_from_calendar(year, month, day, static_cast<int>(rest / 3600),
                                static_cast<int>(rest / 60 % 60), static_cast<int>(rest % 60));
    return true;
}

// A time of the platform in the status records' form: 0, with errno set from the error,
// when it cannot be converted.
std::int64_t record_time(const struct timespec& t) {
    const __int128 units =
        static_cast<__int128>(t.tv_sec) * kUnitsPerSecond + kFileTimeEpoch + t.tv_nsec / 100;
    std::int64_t s = 0;
    const std::uint64_t u = units < 0 || units > static_cast<__int128>(UINT64_MAX)
                                ? UINT64_MAX
                                : static_cast<std::uint64_t>(units);
    if (!seconds_from_file_time(u, s)) {
        mapped_failure();
        return 0;
    }
    return s;
}

void fill_file_stat(const zplat::FileInfo& info, FileStat& rec) {
    std::memset(&rec, 0, sizeof rec);
    std::uint16_t mode = FILESTAT_READABLE;
    if (info.attributes & zplat::kAttrDirectory)
        mode |= FILESTAT_DIRECTORY;
    if (!(info.attributes & zplat::kAttrReadOnly))
        mode |= FILESTAT_WRITABLE;
    rec.mode = mode;
    rec.size = static_cast<std::int32_t>(static_cast<std::uint32_t>(info.size));
    rec.access_time = record_time(info.access_time);
    rec.write_time = record_time(info.write_time);
    rec.creation_time = record_time(info.creation_time);
}

// The text-mode status, as the C run time gives it: a regular file, readable, writable unless
// read-only, the owner's bits copied to group and others; times as they are.
void fill_text_stat(const zplat::FileInfo& info, FileStat& rec) {
    std::memset(&rec, 0, sizeof rec);
    unsigned mode = 0x8000 | FILESTAT_READABLE;
    if (!(info.attributes & zplat::kAttrReadOnly))
        mode |= FILESTAT_WRITABLE;
    mode |= (mode & 0x1C0) >> 3;
    mode |= (mode & 0x1C0) >> 6;
    rec.mode = static_cast<std::uint16_t>(mode);
    rec.links = static_cast<std::int16_t>(info.links);
    rec.size = static_cast<std::int32_t>(static_cast<std::uint32_t>(info.size));
    rec.access_time = info.access_time.tv_sec;
    rec.write_time = info.write_time.tv_sec;
    rec.creation_time = info.creation_time.tv_sec;
}

std::uint32_t volume_serial(std::uint64_t volume) {
    const std::uint64_t major = volume >> 32, minor = volume & 0xFFFFFFFF;
    return static_cast<std::uint32_t>((minor & 0xFF) | (major << 8) | ((minor & ~0xFFULL) << 12));
}

void fill_stat_info(const zplat::FileInfo& info, StatInfo& rec) {
    rec.volume_serial = volume_serial(info.volume);
    rec.index_high = static_cast<std::uint32_t>(info.index >> 32);
    rec.index_low = static_cast<std::uint32_t>(info.index);
    rec.reserved = 0;
    rec.size = static_cast<int8>(info.size);
    rec.access_time = record_time(info.access_time);
    rec.write_time = record_time(info.write_time);
    rec.creation_time = record_time(info.creation_time);
    struct Bit {
        std::uint32_t platform, record;
    };
    constexpr Bit kBits[] = {
        {zplat::kAttrDirectory, STATINFO_DIRECTORY},
        {zplat::kAttrReadOnly, STATINFO_READ_ONLY},
        {zplat::kAttrReparsePoint, STATINFO_REPARSE_POINT},
        {zplat::kAttrHidden, STATINFO_HIDDEN},
        {zplat::kAttrArchive, STATINFO_ARCHIVE},
        {zplat::kAttrSystem, STATINFO_SYSTEM},
    };
    std::uint32_t a = rec.attributes & ~static_cast<std::uint32_t>(STATINFO_ATTRIBUTE_MASK);
    for (const Bit& b : kBits)
        if (info.attributes & b.platform)
            a |= b.record;
    rec.attributes = a;
}

} // namespace

} // namespace basekit

using namespace basekit;

int64_t FileTimeToSecTime(const FILETIME* time) noexcept {
    if (!time) {
        invalid_argument_failure();
        return 0;
    }
    const std::uint64_t units =
        (static_cast<std::uint64_t>(time->dwHighDateTime) << 32) | time->dwLowDateTime;
    std::int64_t s = 0;
    if (!seconds_from_file_time(units, s)) {
        mapped_failure();
        return 0;
    }
    return s;
}

int _Fstat(int fd, FileStat* record) noexcept try {
    Descriptor d;
    if (!find_descriptor(fd, d))
        return -1;
    if (!record)
        return invalid_argument_failure();
    zplat::FileInfo info;
    if (d.text) {
        if (!d.text->info(info))
            return -1;
        fill_text_stat(info, *record);
        return 0;
    }
    if (!d.handle->info(info))
        return mapped_failure();
    fill_file_stat(info, *record);
    return 0;
} catch (...) {
    zplat::set_error_from_exception();
    return -1;
}

int _MFstat(int fd, StatInfo* record) noexcept try {
    Descriptor d;
    if (!find_descriptor(fd, d))
        return -1;
    if (d.text)
        return bad_descriptor_failure();
    if (!record)
        return invalid_argument_failure();
    zplat::FileInfo info;
    if (!d.handle->info(info))
        return mapped_failure();
    fill_stat_info(info, *record);
    return 0;
} catch (...) {
    zplat::set_error_from_exception();
    return -1;
}

int _Stat(const char* path, FileStat* record) noexcept try {
    std::string native;
    if (!path_argument(path, native, __LINE__))
        return -1;
    if (!record)
        return invalid_argument_failure();
    zplat::FileInfo info;
    if (!zplat::open_info(native, info))
        return mapped_failure();
    fill_file_stat(info, *record);
    return 0;
} catch (...) {
    zplat::set_error_from_exception();
    return -1;
}

int _Mstat(const char* path, StatInfo* record) noexcept try {
    std::string native;
    if (!path_argument(path, native, __LINE__))
        return -1;
    if (!record)
        return invalid_argument_failure();
    zplat::FileInfo info;
    if (!zplat::open_info(native, info)) {
        // Looked at again as a link itself: a link whose target is missing or held.  A file
        // that is no link and held against reading stays refused.
        const zplat::WinError code = zplat::last_error();
        const int err = errno;
        const std::uint32_t attributes = zplat::get_attributes(native);
        const bool link =
            attributes != zplat::kInvalidAttributes && (attributes & zplat::kAttrReparsePoint);
        if (code == zplat::kErrorSharingViolation && !link) {
            zplat::set_error(code, err);
            return mapped_failure();
        }
        if (!zplat::path_info(native, info, false))
            return mapped_failure();
    }
    fill_stat_info(info, *record);
    return 0;
} catch (...) {
    zplat::set_error_from_exception();
    return -1;
}

int _Access(const char* path, int mode) noexcept try {
    std::string native;
    if (!path_argument(path, native, __LINE__, false))
        return -1;
    const std::uint32_t attributes = zplat::get_attributes(native);
    if (attributes == zplat::kInvalidAttributes)
        return mapped_failure();
    if ((mode & 0x2) && (attributes & zplat::kAttrReadOnly)) {
        zplat::set_error(zplat::kErrorAccessDenied, EACCES);
        return -1;
    }
    return 0;
} catch (...) {
    zplat::set_error_from_exception();
    return -1;
}

int _Chmod(const char* path, int mode) noexcept try {
    std::string native;
    if (!path_argument(path, native, __LINE__, false))
        return -1;
    std::uint32_t attributes = zplat::get_attributes(native);
    if (attributes == zplat::kInvalidAttributes)
        return mapped_failure();
    if (mode & _S_IWRITE)
        attributes &= ~zplat::kAttrReadOnly;
    else
        attributes |= zplat::kAttrReadOnly;
    return zplat::set_attributes(native, attributes) ? 0 : mapped_failure();
} catch (...) {
    zplat::set_error_from_exception();
    return -1;
}

int _Utime(const char* path, const int64_t times[2]) noexcept try {
    std::string native;
    if (!path_argument(path, native, __LINE__))
        return -1;
    if (!times)
        return invalid_argument_failure();
    const struct timespec access { static_cast<time_t>(times[0]), 0 };
    const struct timespec write { static_cast<time_t>(times[1]), 0 };
    zplat::OpenRequest rq;
    rq.access = zplat::kAccessWrite;
    rq.share = zplat::kShareRead | zplat::kShareWrite;
    std::unique_ptr<zplat::File> f = zplat::File::open(native, rq);
    if (!f) {
        // A directory is not opened for writing; its times are set by its name.
        if (errno == EISDIR)
            return zplat::set_file_times(native, access, write) ? 0 : mapped_failure();
        return mapped_failure();
    }
    int rc = 0;
    if (!f->set_times(access, write))
        rc = mapped_failure();
    const int err = errno;
    const zplat::WinError code = zplat::last_error();
    if (!f->close())
        file_diag(0, kFileLayerSource, __LINE__, "%p %u", static_cast<void*>(f.get()),
                  static_cast<unsigned>(zplat::last_error()));
    zplat::set_error(code, err);
    return rc;
} catch (...) {
    zplat::set_error_from_exception();
    return -1;
}

int _EraseF(const char* path) noexcept try {
    std::string native;
    if (!path_argument(path, native, __LINE__))
        return -1;
    if (zplat::delete_file(native))
        return 0;
    const zplat::WinError code = zplat::last_error();
    const std::uint32_t attributes = zplat::get_attributes(native);
    zplat::set_last_error(code);
    if (attributes != zplat::kInvalidAttributes && (attributes & zplat::kAttrDirectory)) {
        errno = EISDIR;
        return -1;
    }
    return mapped_failure();
} catch (...) {
    zplat::set_error_from_exception();
    return -1;
}

int _Rename(const char* old_path, const char* new_path) noexcept try {
    std::string from, to;
    if (!path_argument(old_path, from, __LINE__) || !path_argument(new_path, to, __LINE__))
        return -1;
    return zplat::move_file(from, to, false) ? 0 : mapped_failure();
} catch (...) {
    zplat::set_error_from_exception();
    return -1;
}
