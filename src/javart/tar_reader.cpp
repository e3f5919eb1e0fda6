// The tar reader of the runtime unpacking.  Headers are read one 512-byte block at a time;
// a file's data is read in large pieces and written as it comes.  Every name from the archive
// is checked before it becomes a path, and nothing but regular files and directories is made.
#include "javart/tar_reader.h"

#include "archkit/member_name.h"
#include "basekit/diag_log.h"
#include "basekit/dir_search.h"
#include "basekit/file_layer.h"
#include "basekit/heap.h"
#include "basekit/paths.h"
#include "basekit/unicode.h"
#include "javart/native_name.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

using javart::name_from_utf8;
using javart::native_of;
using javart::set_owner_execute;

namespace {

constexpr char kSource[] = "zupdate/mjreupd";
constexpr int kBlock = 512;
constexpr int kDataPiece = 128 * kBlock; // 64 KiB of data per read
constexpr int kGzBuffer = 128 * 1024;

// Header fields.
constexpr int kNameAt = 0, kNameWidth = 100;
constexpr int kModeAt = 100, kModeWidth = 8;
constexpr int kSizeAt = 124, kSizeWidth = 12;
constexpr int kTimeAt = 136, kTimeWidth = 12;
constexpr int kTypeAt = 156;
// The POSIX form's magic, and its prefix field: the part of a long name before its last "/"
// that the name field does not hold.  (The GNU form's "ustar  " keeps other data there.)
constexpr int kMagicAt = 257;
constexpr char kUstarMagic[] = "ustar"; // with its NUL: six bytes
constexpr int kPrefixAt = 345, kPrefixWidth = 155;
// A long name is checked against this much of the header's own field.
constexpr std::size_t kLongNameCheck = 99;
constexpr std::int64_t kMaxLongName = 511;
// A pax member header ("x") is read whole; a longer one is taken for a broken archive.
constexpr std::int64_t kMaxExtendedHeader = 1 << 20;

bool is_separator(char c) { return c == '/' || c == '\\'; }

// Whether the last component of a name, trailing separators aside, is a name and not "."
// or nothing.
bool names_a_file(std::string_view name) {
    while (!name.empty() && is_separator(name.back()))
        name.remove_suffix(1);
    std::size_t start = name.size();
    while (start > 0 && !is_separator(name[start - 1]))
        --start;
    const std::string_view last = name.substr(start);
    return !last.empty() && last != ".";
}

// Reads `size` bytes unless the stream ends or fails first; the count, or -1.
int read_stream(gzFile stream, char* buffer, int size) {
    int got = 0;
    while (got < size) {
        const int n = gzread(stream, buffer + got, static_cast<unsigned>(size - got));
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        got += n;
    }
    return got;
}

void log_stream_error(gzFile stream, int line) {
    int code = 0;
    const char* text = gzerror(stream, &code);
    SaveToLogFFrm(0, kSource, line, "gzread %d %s", code, text ? text : "");
}

struct Reader {
    gzFile stream;
    const char* prefix;      // NULL or empty: every name
    const char* destination; // NULL: names are the paths
    TarPendingList pending{nullptr};
    char* data = nullptr;
    int result = 0;
    bool broken = false;
    std::string long_name;
    bool have_long_name = false;
    bool have_long_link = false;
    // From a pax member header: its "path", and whether one came before the next member.
    std::string pax_path;
    bool have_pax_path = false;
    bool have_extended = false;

    Reader(gzFile s, const char* p, const char* d) : stream(s), prefix(p), destination(d) {}
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;
    ~Reader() {
        while (TarPendingEntry* entry = pending.head) {
            pending.head = entry->next;
            Afree(entry);
        }
    }

    // Reads and drops `size` bytes of member data (rounded up to whole blocks).
    bool skip(std::int64_t size) { return copy_data(-1, size, nullptr, 0, 0); }

    // Reads the data blocks of a member of `size` bytes, writing the first `size` bytes to
    // `fd` when it is not -1, which it closes; the file then waits for its time and mode.  A
    // failed write deletes the file and sets the result; the data is read to its end all the
    // same.  False when the archive is broken.
    bool copy_data(int fd, std::int64_t size, const char* path, std::uint32_t mode,
                   std::int64_t mtime) {
        std::int64_t left = size;
        std::int64_t padded = (size + kBlock - 1) / kBlock * kBlock;
        while (padded > 0) {
            const int want = padded > kDataPiece ? kDataPiece : static_cast<int>(padded);
            const int n = read_stream(stream, data, want);
            if (n < 0) {
                log_stream_error(stream, __LINE__);
                broken = true;
            } else if (n < want) {
                broken = true;
            }
            if (broken) {
                if (fd != -1) {
                    _Close(fd);
                    _EraseF(path);
                }
                return false;
            }
            padded -= n;
            const int useful = left > n ? n : static_cast<int>(left);
            left -= useful;
            if (fd != -1 && useful > 0 && _Write(fd, data, useful) != useful) {
                SaveToLogFFrm(0, kSource, __LINE__, "failed fwrite %d %s", errno, path);
                _Close(fd);
                _EraseF(path);
                fd = -1;
                result = -1;
            }
        }
        if (fd != -1 && _Close(fd) != 0) {
            SaveToLogFFrm(0, kSource, __LINE__, "failed fclose %d %s", errno, path);
            _EraseF(path);
            result = -1;
        } else if (fd != -1 && TarPendingPush(&pending, path, mode, mtime) != 0) {
            result = -1;
        }
        return true;
    }

    // The output path of a member, or false when the member is not to be written.  A file
    // needs a last component of its own: one that comes to nothing (the prefix alone, ".",
    // "a/.") names the directory above it, and the file would take the destination's place.
    bool output_path(const std::string& name, std::string& path, bool file) {
        if (!archkit::member_name_is_safe(name)) {
            SaveToLogFFrm(0, kSource, __LINE__, "unsafe name %s", name.c_str());
            return false;
        }
        std::string converted;
        if (!name_from_utf8(name, converted)) {
            SaveToLogFFrm(0, kSource, __LINE__, "bad name %s", name.c_str());
            return false;
        }
        std::string_view rest(converted);
        const std::size_t prefix_length = prefix ? std::strlen(prefix) : 0;
        if (prefix_length > 0) {
            // The prefix is a whole first component: "miscwx/a" is not under "miscw".
            if (rest.compare(0, prefix_length, prefix) != 0 ||
                (rest.size() > prefix_length && !is_separator(rest[prefix_length])))
                return false;
            if (destination)
                rest.remove_prefix(prefix_length);
        }
        if (file && !names_a_file(rest)) {
            SaveToLogFFrm(0, kSource, __LINE__, "bad name %s", name.c_str());
            return false;
        }
        path.assign(destination ? destination : "");
        if (!path.empty() && !rest.empty() && !is_separator(path.back()) &&
            !is_separator(rest.front()))
            path += '/';
        path.append(rest);
        while (path.size() > 1 && is_separator(path.back()))
            path.pop_back();
        if (path.empty() || path.size() >= TAR_MAX_PATH)
            return false;
        return true;
    }

    void extract_file(const std::string& name, std::int64_t size, std::uint32_t mode,
                      std::int64_t mtime) {
        std::string path;
        if (!output_path(name, path, true)) {
            skip(size);
            return;
        }
        constexpr int kFlags = _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY;
        int fd = _Open3(path.c_str(), kFlags, _S_IREAD | _S_IWRITE);
        if (fd < 0) {
            const std::size_t cut = path.find_last_of("/\\");
            if (cut != std::string::npos && cut > 0) {
                std::string parent = path.substr(0, cut);
                MakeDirsUnder(parent.c_str(), prefix, destination);
                fd = _Open3(path.c_str(), kFlags, _S_IREAD | _S_IWRITE);
            }
        }
        if (fd < 0) {
            SaveToLogFFrm(0, kSource, __LINE__, "failed fopen %d %s", errno, path.c_str());
            result = -1;
            skip(size);
            return;
        }
        copy_data(fd, size, path.c_str(), mode, mtime);
    }

    void extract_directory(const std::string& name, std::uint32_t mode, std::int64_t mtime) {
        std::string path;
        if (!output_path(name, path, false))
            return;
        if (!MakeDirsUnder(path.c_str(), prefix, destination)) {
            SaveToLogFFrm(0, kSource, __LINE__, "failed mkdir %d %s", errno, path.c_str());
            result = -1;
            return;
        }
        if (TarPendingPush(&pending, path.c_str(), mode | TAR_PENDING_DIRECTORY, mtime) != 0)
            result = -1;
    }

    // A "K" or "L" member: its one data block holds the name of the next member (or, for
    // "K", the target of the next link).
    void read_long_name(char type, std::int64_t size) {
        char block[kBlock];
        if (size < 0 || size > kMaxLongName || read_stream(stream, block, kBlock) != kBlock) {
            broken = true;
            return;
        }
        const std::size_t length = strnlen(block, kBlock);
        if (length == kBlock || static_cast<std::int64_t>(length) > size) {
            broken = true;
            return;
        }
        // A long link target is of no use: links are not made.
        if (type == 'L') {
            long_name.assign(block, length);
            have_long_name = true;
        } else {
            have_long_link = true;
        }
    }

    // One record of a pax header at `text`: "<length> <key>=<value>\n", the length counting
    // the whole record.  The record's length, or 0 when it is malformed.
    static std::size_t pax_record(std::string_view text, std::string_view& key,
                                  std::string_view& value) {
        std::size_t length = 0, at = 0;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9' && at < 8)
            length = length * 10 + static_cast<std::size_t>(text[at++] - '0');
        if (at == 0 || at >= text.size() || text[at] != ' ' || length <= at + 1 ||
            length > text.size() || text[length - 1] != '\n')
            return 0;
        const std::string_view body = text.substr(at + 1, length - at - 2);
        const std::size_t equals = body.find('=');
        if (equals == std::string_view::npos || equals == 0)
            return 0;
        key = body.substr(0, equals);
        value = body.substr(equals + 1);
        return length;
    }

    // An "x" member: its records apply to the next member.  Its "path" replaces the header's
    // name; "linkpath" is the target of a link, and links are not made.  A malformed or
    // over-long header breaks the archive.
    void read_extended(std::int64_t size) {
        if (size < 0 || size > kMaxExtendedHeader) {
            broken = true;
            return;
        }
        std::string text;
        text.reserve(static_cast<std::size_t>(size));
        for (std::int64_t padded = (size + kBlock - 1) / kBlock * kBlock; padded > 0;) {
            const int want = padded > kDataPiece ? kDataPiece : static_cast<int>(padded);
            const int n = read_stream(stream, data, want);
            if (n < 0)
                log_stream_error(stream, __LINE__);
            if (n != want) {
                broken = true;
                return;
            }
            const std::int64_t keep = size - static_cast<std::int64_t>(text.size());
            text.append(data, static_cast<std::size_t>(keep < n ? keep : n));
            padded -= n;
        }
        have_extended = true;
        for (std::string_view rest(text); !rest.empty();) {
            std::string_view key, value;
            const std::size_t length = pax_record(rest, key, value);
            if (length == 0) {
                SaveToLogFFrm(0, kSource, __LINE__, "bad extended header");
                broken = true;
                return;
            }
            if (key == "path") {
                pax_path.assign(value);
                have_pax_path = true;
            } else if (key == "linkpath") {
                have_long_link = true;
            }
            rest.remove_prefix(length);
        }
    }

    // The header's own name: the name field, after the prefix field in the POSIX form.
    static std::string header_name(const char* header) {
        std::string name(header + kNameAt, strnlen(header + kNameAt, kNameWidth));
        if (std::memcmp(header + kMagicAt, kUstarMagic, sizeof kUstarMagic) == 0) {
            const std::size_t prefix_length = strnlen(header + kPrefixAt, kPrefixWidth);
            if (prefix_length > 0)
                name = std::string(header + kPrefixAt, prefix_length) + "/" + name;
        }
        return name;
    }

    // A long name must begin as the field it stands for does.
    bool long_name_matches(const std::string& long_text, const char* field) {
        const std::size_t field_length = strnlen(field, kNameWidth);
        const std::size_t check = field_length < kLongNameCheck ? field_length : kLongNameCheck;
        if (long_text.size() < check || long_text.compare(0, check, field, check) != 0 ||
            (field_length < kLongNameCheck && long_text.size() != field_length))
            return false;
        return true;
    }

    // One header block; false at the end of the archive.
    bool member(const char* header) {
        const std::int64_t mode = TarOctal(header + kModeAt, kModeWidth);
        const std::int64_t mtime = TarOctal(header + kTimeAt, kTimeWidth);
        if (mode < 0 || mtime < 0) {
            broken = true;
            return false;
        }
        const std::int64_t size = TarOctal(header + kSizeAt, kSizeWidth);
        const char type = header[kTypeAt];
        if (type == 'L' || type == 'K') {
            read_long_name(type, size);
            return !broken;
        }
        if (type == 'x') {
            read_extended(size);
            return !broken;
        }
        std::string name;
        bool bad_name = false;
        if (have_pax_path) {
            // The header's own name may be cut, or have "?" for each letter beyond ASCII, so
            // the two are not compared; the pax name is held to a long name's limits.
            if (pax_path.size() <= static_cast<std::size_t>(kMaxLongName) &&
                pax_path.find('\0') == std::string::npos) {
                name = pax_path;
            } else {
                SaveToLogFFrm(0, kSource, __LINE__, "bad long name");
                result = -1;
                bad_name = true;
            }
        } else if (have_long_name) {
            if (long_name_matches(long_name, header + kNameAt)) {
                name = long_name;
            } else {
                SaveToLogFFrm(0, kSource, __LINE__, "bad long name");
                result = -1;
                bad_name = true;
            }
        } else {
            name = header_name(header);
        }
        have_long_name = have_long_link = have_pax_path = have_extended = false;
        long_name.clear();
        pax_path.clear();
        if (size < 0) {
            SaveToLogFFrm(0, kSource, __LINE__, "broken archive");
            broken = true;
            return false;
        }
        if (bad_name) {
            if (type != '5')
                skip(size);
            return !broken;
        }
        switch (type) {
        case '0':
        case '\0':
            extract_file(name, size, static_cast<std::uint32_t>(mode), mtime);
            break;
        case '5':
            extract_directory(name, static_cast<std::uint32_t>(mode), mtime);
            break;
        default:
            // Links are not made; global pax headers ("g") and anything else carry data that
            // must not be taken for headers.
            skip(size);
            break;
        }
        return !broken;
    }

    int run() {
        char header[kBlock];
        for (;;) {
            const int n = read_stream(stream, header, kBlock);
            if (n == 0)
                break;
            if (n < 0) {
                log_stream_error(stream, __LINE__);
                broken = true;
            } else if (n < kBlock) {
                broken = true;
            } else if (header[0] == '\0') {
                break;
            } else if (member(header)) {
                continue;
            }
            if (broken) {
                SaveToLogFFrm(0, kSource, __LINE__, "broken archive");
                result = -1;
            }
            break;
        }
        if (have_long_name || have_long_link || have_extended) {
            // A long name or a pax header with no member after it.
            SaveToLogFFrm(0, kSource, __LINE__, "broken archive");
            result = -1;
        }
        if (TarPendingApply(&pending) != 0)
            result = -1;
        return result;
    }
};

} // namespace

extern "C" {

int TarPendingPush(TarPendingList* list, const char* path, uint32_t mode, int64_t mtime) noexcept {
    if (!list || !path) {
        errno = EINVAL;
        return -1;
    }
    const std::size_t length = std::strlen(path);
    auto* entry = static_cast<TarPendingEntry*>(Amalloc(sizeof(TarPendingEntry) + length));
    if (!entry) {
        SaveToLogFFrm(0, kSource, __LINE__, "no memory %s", path);
        errno = ENOMEM;
        return -1;
    }
    entry->next = list->head;
    entry->mode = mode;
    entry->mtime = mtime;
    std::memcpy(entry->path, path, length + 1);
    list->head = entry;
    return 0;
}

int TarPendingApply(TarPendingList* list) noexcept {
    if (!list)
        return 0;
    int result = 0;
    while (TarPendingEntry* entry = list->head) {
        list->head = entry->next;
        if (SetFileModTime(entry->path, entry->mtime) != 0) {
            SaveToLogFFrm(0, kSource, __LINE__, "failed utime %d %s", errno, entry->path);
            result = -1;
        }
        const bool directory = (entry->mode & TAR_PENDING_DIRECTORY) != 0;
        if (!directory && (entry->mode & S_IXUSR) && set_owner_execute(entry->path) != 0) {
            SaveToLogFFrm(0, kSource, __LINE__, "failed chmod %d %s", errno, entry->path);
            result = -1;
        }
        // Files are made writable and directories keep no read-only attribute, so only a
        // file the archive makes read-only needs the call.
        if (!directory && !(entry->mode & S_IWUSR) &&
            _Chmod(entry->path, static_cast<int>(entry->mode & 07777)) != 0) {
            SaveToLogFFrm(0, kSource, __LINE__, "failed chmod %d %s", errno, entry->path);
            result = -1;
        }
        Afree(entry);
    }
    return result;
}

int64_t TarOctal(const char* field, int width) noexcept {
    if (!field || width <= 0)
        return -1;
    std::int64_t value = 0;
    for (int i = 0; i < width; ++i) {
        const char c = field[i];
        if (c == '\0')
            break;
        if (c == ' ')
            continue;
        if (c < '0' || c > '7')
            return -1;
        if (value > (INT64_MAX >> 3))
            return -1;
        value = value * 8 + (c - '0');
    }
    return value;
}

int SetFileModTime(const char* path, int64_t seconds) noexcept {
    std::string native;
    if (!native_of(path, native))
        return -1;
    const struct timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(seconds), 0}};
    if (utimensat(AT_FDCWD, native.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0)
        return -1;
    return 0;
}

int MakeDirsUnder(const char* path, const char* prefix, const char* destination) noexcept {
    if (!path || !*path) {
        errno = EINVAL;
        return 0;
    }
    const std::size_t length = std::strlen(path);
    if (length >= TAR_MAX_PATH) {
        errno = ENAMETOOLONG;
        return 0;
    }
    // Where making begins: the destination itself, or the component after the prefix.
    std::size_t start = 0;
    const std::size_t dest_length = destination ? std::strlen(destination) : 0;
    const std::size_t prefix_length = prefix ? std::strlen(prefix) : 0;
    if (dest_length > 0 && std::strncmp(path, destination, dest_length) == 0 &&
        (path[dest_length] == '\0' || is_separator(path[dest_length]))) {
        start = dest_length;
    } else if (prefix_length > 0 && std::strncmp(path, prefix, prefix_length) == 0 &&
               (path[prefix_length] == '\0' || is_separator(path[prefix_length]))) {
        start = prefix_length;
    }
    char buffer[TAR_MAX_PATH];
    std::memcpy(buffer, path, length + 1);
    for (std::size_t i = start > 0 ? start : 1; i <= length; ++i) {
        if (i < length && !is_separator(buffer[i]))
            continue;
        if (i > 0 && is_separator(buffer[i - 1]))
            continue; // a doubled separator or the root
        const char saved = buffer[i];
        buffer[i] = '\0';
        if (i >= start)
            _Mkdir(buffer); // an existing one is fine; the check below decides
        buffer[i] = saved;
    }
    FileStat st;
    if (_Stat(path, &st) != 0)
        return 0;
    if (!(st.mode & FILESTAT_DIRECTORY)) {
        errno = ENOTDIR;
        return 0;
    }
    return 1;
}

char* FindArchiveVariant(const char* name) noexcept {
    if (!name) {
        errno = EINVAL;
        return nullptr;
    }
    static constexpr const char* kEndings[] = {"", ".tar", ".tar.gz", ".taz", ".tgz"};
    const std::size_t length = std::strlen(name);
    for (const char* ending : kEndings) {
        const std::size_t total = length + std::strlen(ending);
        auto* candidate = static_cast<char*>(Amalloc(total + 1));
        if (!candidate) {
            errno = ENOMEM;
            return nullptr;
        }
        std::memcpy(candidate, name, length);
        std::memcpy(candidate + length, ending, std::strlen(ending) + 1);
        // Looked up in its directory, as a listing sees it: a file held open elsewhere is
        // there all the same, and a directory is passed over.
        FindRecord record{};
        const bool found = FindFirst2(candidate, &record, 0, 0) == 0;
        ZorvaFindClose(&record);
        if (found)
            return candidate;
        Afree(candidate);
    }
    errno = ENOENT;
    return nullptr;
}

int TarGzExtract(const char* archive, const char* prefix, const char* destination) noexcept {
    char* found = FindArchiveVariant(archive);
    if (!found) {
        SaveToLogFFrm(0, kSource, __LINE__, "no archive %d %s", errno, archive ? archive : "");
        return -1;
    }
    const int fd = _Open(found, _O_RDONLY | _O_BINARY);
    HANDLE handle = INVALID_HANDLE_VALUE;
    if (fd < 0 || _FileDupWinHandle(fd, ZORVA_CURRENT_PROCESS, &handle) != 0) {
        SaveToLogFFrm(0, kSource, __LINE__, "failed gzopen %d %s", errno, found);
        if (fd >= 0)
            _Close(fd);
        Afree(found);
        return 1;
    }
    const int native_fd = static_cast<int>(reinterpret_cast<std::intptr_t>(handle));
    gzFile stream = gzdopen(native_fd, "rb");
    if (!stream) {
        SaveToLogFFrm(0, kSource, __LINE__, "failed gzopen %d %s", errno, found);
        ::close(native_fd);
        _Close(fd);
        Afree(found);
        return 1;
    }
    gzbuffer(stream, kGzBuffer);
    const int result = TarExtract(stream, 0, prefix, destination);
    _Close(fd);
    Afree(found);
    return result;
}

int TarExtract(gzFile stream, int reserved, const char* prefix, const char* destination) noexcept {
    (void)reserved;
    if (!stream) {
        errno = EINVAL;
        return -1;
    }
    int result = -1;
    char* data = static_cast<char*>(Amalloc(kDataPiece));
    if (!data) {
        SaveToLogFFrm(0, kSource, __LINE__, "no memory");
    } else {
        try {
            Reader reader(stream, prefix, destination);
            reader.data = data;
            result = reader.run();
        } catch (...) {
            // Only memory can run out here; what was pending is lost with the reader.
            SaveToLogFFrm(0, kSource, __LINE__, "no memory");
            result = -1;
        }
        Afree(data);
    }
    if (gzclose(stream) != Z_OK) {
        SaveToLogFFrm(0, kSource, __LINE__, "failed gzclose");
        result = -1;
    }
    return result;
}

} // extern "C"
