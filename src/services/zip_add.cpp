// Zip packing: what goes into the archive, under which names and dates, how a packing is
// cancelled and how failures are reported and cleaned up.  The format is the zip writer's.
#include "services/zip_add.h"

#include "basekit/diag_log.h"
#include "basekit/dir_search.h"
#include "basekit/file_layer.h"
#include "basekit/heap.h"
#include "basekit/paths.h"
#include "basekit/unicode.h"
#include "platform/file_ops.h"
#include "platform/file_share.h"

#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <string>

namespace {

// Entry settings, the same for every entry.
constexpr int kMethodDeflate = 8;
constexpr int kLevelDefault = -1;
constexpr int kRawWindowBits = -15;
constexpr int kMemLevel = 8;
constexpr int kStrategyDefault = 0;
constexpr uint32_t kFlagUtf8Name = 0x800;
// Made on Unix (upper byte 3), format version 2.0: the names are then taken as the UTF-8
// text the name flag says they are, not as an MS-DOS code page, and the upper half of the
// external attributes holds the file's mode.
constexpr uint32_t kVersionMadeBy = (3u << 8) | 20u;
constexpr uint32_t kModeRegularWritable = 0100644;
constexpr uint32_t kModeRegularReadOnly = 0100444;
constexpr uint32_t kDosReadOnly = 0x01;
constexpr uint32_t kDosArchive = 0x20;
constexpr int kZip64Allowed = 1;
constexpr int kFindMask = 0x37;

// How a failure is told without a callback.
enum class LogText { open, read, save, close, no_file };

void log_text(LogText t, int line) {
    switch (t) {
    case LogText::open:
        SaveToLog(0, "archkit32(%d) - Open file error\n", line);
        break;
    case LogText::read:
        SaveToLog(0, "archkit32(%d) - Read file error\n", line);
        break;
    case LogText::save:
        SaveToLog(0, "archkit32(%d) - Save file error\n", line);
        break;
    case LogText::close:
        SaveToLog(0, "archkit32(%d) - Close file error\n", line);
        break;
    case LogText::no_file:
        SaveToLog(0, "archkit32(%d) - NoFile file error\n", line);
        break;
    }
}

void no_memory(int line) { SaveToLog(0, "archkit32(%d) - NoMemory\n", line); }

struct Reporter {
    ZipErrorFn error;
    const char* archive;
    void* data;
    void operator()(int32_t code, const char* path, LogText text, int line) const {
        if (error)
            error(code, 0, path, archive, data);
        else
            log_text(text, line);
    }
};

// The UTF-8 form of an EX_MAZOVIA text.
bool to_utf8(const char* maz, std::string& out) {
    std::int32_t n = static_cast<std::int32_t>(std::strlen(maz));
    out.assign(static_cast<std::size_t>(n) * 3 + 1, '\0');
    std::int32_t consumed = 0;
    std::int32_t w = AD_EX_MAZOVIA_To_UTF8(out.data(), static_cast<std::int32_t>(out.size()) - 1,
                                           maz, n, &consumed);
    if (w < 0 || consumed != n)
        return false;
    out.resize(static_cast<std::size_t>(w));
    return true;
}

bool is_separator(char c) { return c == '/' || c == '\\'; }

// Whether an EX_MAZOVIA path names a symbolic link (not followed).
bool is_link(const char* maz) {
    std::string utf8;
    if (!to_utf8(maz, utf8))
        return false;
    zplat::FileInfo info;
    return zplat::path_info(utf8, info, false) && (info.attributes & zplat::kAttrReparsePoint);
}

ArchiveTime local_time_of(std::int64_t seconds) {
    std::time_t t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    if (!localtime_r(&t, &tm))
        return ArchiveTime{0, 0, 0, 1, 0, 1970};
    return ArchiveTime{static_cast<uint32_t>(tm.tm_sec),  static_cast<uint32_t>(tm.tm_min),
                       static_cast<uint32_t>(tm.tm_hour), static_cast<uint32_t>(tm.tm_mday),
                       static_cast<uint32_t>(tm.tm_mon),  static_cast<uint32_t>(tm.tm_year + 1900)};
}

// The entry date of a file: its whole path, one trailing "/" removed.
bool file_time(const char* file, ArchiveTime& out) {
    std::string path(file);
    if (!path.empty() && path.back() == '/')
        path.pop_back();
    FileStat st{};
    if (_Stat(path.c_str(), &st) != 0 || st.write_time < 0) {
        out = ArchiveTime{0, 0, 0, 1, 0, 1970};
        return false;
    }
    out = local_time_of(st.write_time);
    return true;
}

// The external attributes of a file's entry: its Unix mode (a regular file, read-only or
// not) above the matching MS-DOS attributes.
uint32_t external_attributes(const char* file) {
    FileStat st{};
    const bool read_only = _Stat(file, &st) == 0 && !(st.mode & FILESTAT_WRITABLE);
    return ((read_only ? kModeRegularReadOnly : kModeRegularWritable) << 16) | kDosArchive |
           (read_only ? kDosReadOnly : 0u);
}

struct Buffer {
    std::uint8_t* p = nullptr;
    ~Buffer() { Afree(p); }
};

struct OpenFile {
    int fd = -1;
    ~OpenFile() {
        if (fd >= 0)
            _Close(fd);
    }
};

int32_t crc_of(const char* file, std::uint8_t* buffer, int32_t size, uint32_t* crc,
               const Reporter& report) {
    OpenFile f;
    f.fd = _Open(file, _O_RDONLY | _O_BINARY);
    if (f.fd < 0) {
        report(ZIP_ADD_ERR_SOURCE, file, LogText::open, __LINE__);
        return -1;
    }
    uLong value = crc32(0L, Z_NULL, 0);
    for (;;) {
        int n = _Read(f.fd, buffer, size);
        if (n < 0) {
            report(ZIP_ADD_ERR_READ, file, LogText::open, __LINE__);
            return -1;
        }
        if (n == 0)
            break;
        value = crc32(value, buffer, static_cast<uInt>(n));
    }
    *crc = static_cast<uint32_t>(value);
    return 0;
}

int32_t add_file(ZipWriteState* zip, const char* password, const char* file, const char* entry_name,
                 ZipCancelFn cancel, void* cancel_context, const Reporter& report) {
    Buffer buffer;
    buffer.p = static_cast<std::uint8_t*>(Amalloc(ZIP_ADD_PIECE));
    if (!buffer.p) {
        no_memory(__LINE__);
        return -1;
    }
    NewEntryInfo info{};
    file_time(file, info.time);
    info.external_attributes = external_attributes(file);
    uint32_t crc = 0;
    if (password && crc_of(file, buffer.p, ZIP_ADD_PIECE, &crc, report) != 0)
        return -1;
    while (is_separator(*entry_name))
        ++entry_name;
    std::string name;
    if (!to_utf8(entry_name, name)) {
        no_memory(__LINE__);
        return -1;
    }
    if (zipOpenNewFileInZip4_64(zip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                                kMethodDeflate, kLevelDefault, 0, kRawWindowBits, kMemLevel,
                                kStrategyDefault, password, crc, kVersionMadeBy, kFlagUtf8Name,
                                kZip64Allowed) != ZIP_OK) {
        report(ZIP_ADD_ERR_ENTRY, file, LogText::open, __LINE__);
        return -1;
    }
    // From here a failure leaves the entry to be closed with the archive.
    OpenFile f;
    f.fd = _Open(file, _O_RDONLY | _O_BINARY);
    if (f.fd < 0) {
        report(ZIP_ADD_ERR_SOURCE, file, LogText::open, __LINE__);
        return -1;
    }
    int8 size = 0, start = 0;
    if (_LSeek8(f.fd, &size, 2) != 0 || _LSeek8(f.fd, &start, 0) != 0) {
        report(ZIP_ADD_ERR_READ, file, LogText::read, __LINE__);
        return -1;
    }
    std::int64_t remaining = size;
    for (;;) {
        int n = _Read(f.fd, buffer.p, ZIP_ADD_PIECE);
        if (n < 0) {
            report(ZIP_ADD_ERR_READ, file, LogText::read, __LINE__);
            return -1;
        }
        if (n == 0)
            break;
        if (zipWriteInFileInZip(zip, buffer.p, static_cast<uint32_t>(n)) != ZIP_OK) {
            report(ZIP_ADD_ERR_ENTRY, file, LogText::save, __LINE__);
            return -1;
        }
        if (cancel && cancel(cancel_context))
            return -1;
        remaining -= n;
        if (remaining < 0)
            break;
    }
    _Close(f.fd);
    f.fd = -1;
    int r = zipCloseFileInZip(zip);
    if (r < 0) {
        report(ZIP_ADD_ERR_ENTRY, file, LogText::close, __LINE__);
        return r;
    }
    return 0;
}

int32_t add_tree(ZipWriteState* zip, const char* password, const char* directory,
                 const char* prefix, ZipCancelFn cancel, void* cancel_context,
                 const Reporter& report, int32_t* added) {
    std::string dir(directory);
    bool ends_in_separator = !dir.empty() && is_separator(dir.back());
    std::string pattern = dir + (ends_in_separator ? "*" : "/*");
    FindRecord record{};
    if (FindFirst2(pattern.c_str(), &record, kFindMask, 0) != 0)
        return 0;
    int32_t result = 0;
    do {
        if (std::strcmp(record.name, ".") == 0 || std::strcmp(record.name, "..") == 0)
            continue;
        std::string child = dir + (ends_in_separator ? "" : "/") + record.name;
        std::string child_name =
            *prefix ? std::string(prefix) + "/" + record.name : std::string(record.name);
        if (record.attributes & FIND_ATTR_DIRECTORY) {
            if (is_link(child.c_str()))
                continue; // a link to a directory (perhaps to a parent) is not followed
            result = add_tree(zip, password, child.c_str(), child_name.c_str(), cancel,
                              cancel_context, report, added);
        } else {
            if (added)
                *added = 1;
            result = add_file(zip, password, child.c_str(), child_name.c_str(), cancel,
                              cancel_context, report);
        }
    } while (result == 0 && FindNext2(&record, 0) == 0);
    ZorvaFindClose(&record);
    return result;
}

int32_t add_path(const char* archive, const char* source, const char* password, ZipCancelFn cancel,
                 void* cancel_context, const Reporter& report) {
    std::string utf8_password;
    if (password && *password && !to_utf8(password, utf8_password)) {
        no_memory(__LINE__);
        return -1;
    }
    const char* pw = utf8_password.empty() ? nullptr : utf8_password.c_str();

    FileStat st{};
    bool archive_is_new = _Stat(archive, &st) != 0 && errno == ENOENT;
    if (_Stat(source, &st) != 0) {
        report(ZIP_ADD_ERR_SOURCE, source, LogText::open, __LINE__);
        return 1;
    }
    bool is_directory = (st.mode & FILESTAT_DIRECTORY) != 0;

    int mode = APPEND_STATUS_CREATE;
    int probe = _Open(archive, _O_RDONLY | _O_BINARY);
    if (probe >= 0) {
        _Close(probe);
        mode = APPEND_STATUS_ADDINZIP;
    }
    ZipWriteState* zip = zipOpen64(archive, mode);
    if (!zip) {
        report(ZIP_ADD_ERR_ARCHIVE, nullptr, LogText::open, __LINE__);
        return 1;
    }
    int32_t result;
    if (!is_directory) {
        const char* name = source;
        for (const char* p = source; *p; ++p)
            if (is_separator(*p))
                name = p + 1;
        result = add_file(zip, pw, source, name, cancel, cancel_context, report);
    } else {
        int32_t added = 0;
        result = add_tree(zip, pw, source, "", cancel, cancel_context, report, &added);
        if (result == 0 && !added) {
            report(ZIP_ADD_ERR_NO_FILE, source, LogText::no_file, __LINE__);
            result = -1;
        }
    }
    zipClose(zip, nullptr);
    if (result != 0 && archive_is_new)
        _EraseF(archive);
    return result;
}

} // namespace

extern "C" int32_t ZipAddPath(const char* archive, const char* source, const char* password,
                              ZipCancelFn cancel, void* cancelContext, ZipErrorFn error,
                              void* errorData) noexcept {
    if (!archive || !source)
        return 1;
    try {
        return add_path(archive, source, password, cancel, cancelContext,
                        Reporter{error, archive, errorData});
    } catch (...) {
        no_memory(__LINE__);
        return -1;
    }
}

extern "C" int32_t ZipAddFile(ZipWriteState* zip, const char* utf8Password, const char* file,
                              const char* entryName, ZipCancelFn cancel, void* cancelContext,
                              ZipErrorFn error, const char* archive, void* errorData) noexcept {
    try {
        return add_file(zip, utf8Password, file, entryName, cancel, cancelContext,
                        Reporter{error, archive, errorData});
    } catch (...) {
        no_memory(__LINE__);
        return -1;
    }
}

extern "C" int32_t ZipAddTree(ZipWriteState* zip, const char* utf8Password, const char* directory,
                              const char* prefix, ZipCancelFn cancel, void* cancelContext,
                              ZipErrorFn error, const char* archive, void* errorData,
                              int32_t* added) noexcept {
    try {
        return add_tree(zip, utf8Password, directory, prefix ? prefix : "", cancel, cancelContext,
                        Reporter{error, archive, errorData}, added);
    } catch (...) {
        no_memory(__LINE__);
        return -1;
    }
}

extern "C" int32_t ZipFileCrc(const char* file, uint8_t* buffer, int32_t size, uint32_t* crc,
                              ZipErrorFn error, const char* archive, void* errorData) noexcept {
    return crc_of(file, buffer, size, crc, Reporter{error, archive, errorData});
}

extern "C" int32_t ZipFileTime(const char* file, ArchiveTime* date) noexcept {
    try {
        ArchiveTime t{};
        bool ok = file_time(file, t);
        if (date)
            *date = t;
        return ok ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

extern "C" int32_t ZipFileCanOpen(const char* file) noexcept {
    int fd = _Open(file, _O_RDONLY | _O_BINARY);
    if (fd < 0)
        return 0;
    _Close(fd);
    return 1;
}

extern "C" int32_t ZipMkdir(const char* path, int32_t) noexcept { return _Mkdir(path); }
