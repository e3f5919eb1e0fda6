// The file side of 7z unpacking: the slots of do_extract_7z's table over the suite's file
// layer, every name placed under the destination and checked there.
#include "services/un7z.h"

#include "archkit/member_name.h"
#include "basekit/diag_log.h"
#include "basekit/file_layer.h"
#include "basekit/heap.h"
#include "basekit/paths.h"
#include "basekit/unicode.h"
#include "platform/file_ops.h"
#include "platform/file_share.h"
#include "platform/path_map.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>

namespace {

constexpr int kCreateFile = 0x8301; // binary, write only, create, truncate
constexpr unsigned kFileMode = 0x180;
// Windows file times count 100 ns from 1601-01-01; Unix seconds from 1970.
constexpr std::uint64_t kTicksPerSecond = 10000000;
constexpr std::uint64_t kEpochDifference = 11644473600ull;

Un7zTable* state_of(void* context) { return static_cast<Un7zTable*>(context); }

bool is_separator(char c) { return c == '/' || c == '\\'; }

bool utf8_to_maz(const char* utf8, std::string& out) {
    std::int32_t n = static_cast<std::int32_t>(std::strlen(utf8));
    out.assign(static_cast<std::size_t>(n) * 3 + 1, '\0');
    std::int32_t consumed = 0;
    std::int32_t w = AD_UTF8_To_EX_MAZOVIA(out.data(), static_cast<std::int32_t>(out.size()) - 1,
                                           utf8, n, &consumed);
    if (w < 0 || consumed != n)
        return false;
    out.resize(static_cast<std::size_t>(w));
    return true;
}

bool maz_to_utf8(const char* maz, std::string& out) {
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

// The output path of a converted name: destination, a "\" unless it ends in a separator, the
// name.
std::string output_path(const char* destination, const std::string& name) {
    std::string out(destination ? destination : "");
    if (!out.empty() && !is_separator(out.back()) && !name.empty())
        out += '\\';
    return out + name;
}

bool is_link_slow(const std::string& maz) {
    std::string utf8;
    if (!maz_to_utf8(maz.c_str(), utf8))
        return true; // not a name we can check: refuse it
    zplat::FileInfo info;
    return zplat::path_info(utf8, info, false) && (info.attributes & zplat::kAttrReparsePoint);
}

std::string ascii_lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return s;
}

} // namespace

// The links of each folder an extraction writes to, read once per folder: a name that does not
// exist as spelled is a link when the folder holds a link of that name in another letter case
// (the file layer matches names without regard to ASCII case).  Without it each new name
// would cost a scan of its folder here, besides the file layer's own.
struct Un7zLinkCache {
    std::map<std::string, std::set<std::string>> links;
    // Folders below the destination (output paths) found to be directories, not links: each
    // is looked at once per extraction, not again for every name under it.
    std::set<std::string> folders;
    bool readable(const std::string& dir) {
        if (links.count(dir))
            return true;
        DIR* d = ::opendir(dir.c_str());
        if (!d)
            return false;
        std::set<std::string>& found = links[dir];
        while (dirent* e = ::readdir(d)) {
            bool link = e->d_type == DT_LNK;
            if (e->d_type == DT_UNKNOWN) {
                struct stat st {};
                link = ::fstatat(dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                       S_ISLNK(st.st_mode);
            }
            if (link)
                found.insert(ascii_lower(e->d_name));
        }
        ::closedir(d);
        return true;
    }
};

namespace {

// `folder` is set when the name is a directory as spelled (and so no link).
bool is_link(Un7zLinkCache* cache, const std::string& maz, bool* folder = nullptr) {
    if (!cache)
        return is_link_slow(maz);
    std::string utf8, native;
    if (!maz_to_utf8(maz.c_str(), utf8))
        return true; // not a name we can check: refuse it
    if (!zplat::native_path(utf8, native))
        return false; // no such place (an unmapped drive): the operation fails on its own
    while (native.size() > 1 && native.back() == '/')
        native.pop_back();
    struct stat st {};
    if (::lstat(native.c_str(), &st) == 0) {
        if (folder)
            *folder = S_ISDIR(st.st_mode);
        return S_ISLNK(st.st_mode);
    }
    if (errno != ENOENT)
        return false; // the open fails on its own
    std::size_t slash = native.rfind('/');
    std::string dir = slash == 0 ? "/" : native.substr(0, slash);
    if (!cache->readable(dir))
        return is_link_slow(maz); // a folder spelled in another case: the careful way
    return cache->links[dir].count(ascii_lower(native.substr(slash + 1))) != 0;
}

// The first component below the destination (of the output path `path`, whose name part is
// `name`) that is a symbolic link, or "" when none is.  `last` includes the name's last part.
std::string linked_component(Un7zLinkCache* cache, const char* destination, const std::string& name,
                             bool last) {
    for (std::size_t i = 0; i <= name.size(); ++i) {
        bool at_end = i == name.size();
        if (!at_end && !is_separator(name[i]))
            continue;
        if (at_end && !last)
            break;
        if (i == 0)
            continue;
        std::string prefix = output_path(destination, name.substr(0, i));
        if (!at_end && cache && cache->folders.count(prefix))
            continue;
        bool folder = false;
        if (is_link(cache, prefix, &folder))
            return prefix;
        if (folder && !at_end && cache)
            cache->folders.insert(std::move(prefix));
    }
    return {};
}

void report(const Un7zTable* t, int32_t code, const std::string& path, const char* log_text,
            int line) {
    if (t && t->error)
        t->error(code, 0, nullptr, path.c_str(), t->errorData);
    else
        SaveToLog(0, log_text, line);
}

// What a name from the archive becomes: its EX_MAZOVIA form, checked; false when refused.
bool checked_name(const char* utf8, std::string& maz) {
    return utf8 && archkit::member_name_is_safe(utf8) && utf8_to_maz(utf8, maz) &&
           archkit::member_name_is_safe(maz);
}

int32_t make_dirs(const char* path, Un7zErrorFn error, void* data) {
    if (!path || !*path)
        return 0;
    std::size_t n = std::strlen(path);
    char* copy = static_cast<char*>(Amalloc(n + 1));
    if (!copy) {
        SaveToLog(0, "zun7z(%d) - NoMemory\n", __LINE__);
        return -1;
    }
    std::memcpy(copy, path, n + 1);
    if (n > 0 && copy[n - 1] == '/')
        copy[--n] = '\0';
    int32_t result = 1;
    if (_Mkdir(copy) != 0) {
        for (std::size_t i = 1; i <= n; ++i) {
            if (i < n && !is_separator(copy[i]))
                continue;
            char saved = copy[i];
            copy[i] = '\0';
            if (_Mkdir(copy) != 0 && errno == ENOENT) {
                if (error)
                    error(UN7Z_ERR_DIRECTORY, 0, nullptr, copy, data);
                else
                    SaveToLog(0, "zun7z(%d) - Create directory error\n", __LINE__);
                result = 2;
                copy[i] = saved;
                break;
            }
            copy[i] = saved;
        }
    }
    Afree(copy);
    return result;
}

// do_extract_7z's own reports name the archive in UTF-8; the caller sees EX_MAZOVIA.
void forward_error(int code, int sub_code, const char* first, const char* second, void* data) {
    auto* t = static_cast<Un7zTable*>(data);
    if (!t->error)
        return;
    const char* path = second ? second : first;
    std::string maz;
    if (path && !utf8_to_maz(path, maz))
        maz = path;
    t->error(code, sub_code, nullptr, path ? maz.c_str() : nullptr, t->errorData);
}

void log_extract_error(int code, int, const char*, const char*, void*) {
    SaveToLog(0, "zun7z(%d) - Unpack error %d\n", __LINE__, code);
}

} // namespace

extern "C" void* Un7zContext(Extract7zCallbacks* table) noexcept { return table; }

extern "C" int32_t Un7zOpen(void* context, const char* name, int forWriting,
                            int32_t percent) noexcept {
    try {
        Un7zTable* t = state_of(context);
        std::string maz, path;
        if (!forWriting) {
            if (!name || !utf8_to_maz(name, maz)) {
                report(t, UN7Z_ERR_FILE, name ? name : "", "zun7z(%d) - Open file error\n",
                       __LINE__);
                return -1;
            }
            int fd = _Open(maz.c_str(), _O_RDONLY);
            if (fd < 0)
                report(t, UN7Z_ERR_FILE, maz, "zun7z(%d) - Open file error\n", __LINE__);
            return fd;
        }
        bool safe = checked_name(name, maz);
        path = output_path(t->table.destination, safe ? maz : std::string(name ? name : ""));
        if (!safe || !linked_component(static_cast<Un7zLinkCache*>(t->linkCache),
                                       t->table.destination, maz, true)
                          .empty()) {
            report(t, UN7Z_ERR_FILE, path, "zun7z(%d) - Open file error\n", __LINE__);
            return -1;
        }
        if (t->progress && percent >= 1 && percent <= 100 &&
            t->progress(percent, t->progressData, path.c_str()) == 0)
            return -1;
        int fd = _Open3(path.c_str(), kCreateFile, kFileMode);
        if (fd < 0)
            report(t, UN7Z_ERR_FILE, path, "zun7z(%d) - Open file error\n", __LINE__);
        return fd;
    } catch (...) {
        SaveToLog(0, "zun7z(%d) - NoMemory\n", __LINE__);
        return -1;
    }
}

extern "C" int Un7zClose(void*, int32_t handle) noexcept { return _Close(handle); }

extern "C" int Un7zRead(void*, int32_t handle, void* buffer, uint64_t* count) noexcept {
    std::uint64_t want = *count & 0xFFFFFFFFu;
    int n = _Read(handle, buffer, want > INT_MAX ? INT_MAX : static_cast<int>(want));
    *count = n < 0 ? static_cast<uint64_t>(-1) : static_cast<uint64_t>(n);
    return n < 0 ? -1 : 0;
}

extern "C" int Un7zWrite(void*, int32_t handle, const void* buffer, uint64_t* count) noexcept {
    std::uint64_t want = *count & 0xFFFFFFFFu;
    int n = _Write(handle, buffer, want > INT_MAX ? INT_MAX : static_cast<int>(want));
    *count = n < 0 ? static_cast<uint64_t>(-1) : static_cast<uint64_t>(n);
    return n < 0 ? -1 : 0;
}

extern "C" int Un7zSeek(void*, int32_t handle, int64_t* position, int origin) noexcept {
    return _LSeek8(handle, position, origin);
}

extern "C" int Un7zSize(void*, int32_t handle, uint64_t* size) noexcept {
    int8 here = 0, end = 0;
    if (_LSeek8(handle, &here, 1) != 0 || _LSeek8(handle, &end, 2) != 0 ||
        _LSeek8(handle, &here, 0) != 0)
        return -1;
    *size = static_cast<uint64_t>(end);
    return 0;
}

extern "C" int32_t Un7zMakeDirs(const char* path, Un7zErrorFn error, void* errorData) noexcept {
    return make_dirs(path, error, errorData);
}

extern "C" int Un7zMakeDir(Extract7zCallbacks* table, const char* name) noexcept {
    try {
        Un7zTable* t = state_of(table);
        std::string maz;
        if (name && !*name) // the destination itself
            return make_dirs(t->table.destination, t->error, t->errorData) == 2 ? 2 : 0;
        if (!checked_name(name, maz)) {
            report(t, UN7Z_ERR_DIRECTORY, output_path(t->table.destination, name ? name : ""),
                   "zun7z(%d) - Create directory error\n", __LINE__);
            return 2;
        }
        std::string linked = linked_component(static_cast<Un7zLinkCache*>(t->linkCache),
                                              t->table.destination, maz, true);
        if (!linked.empty()) {
            report(t, UN7Z_ERR_DIRECTORY, linked, "zun7z(%d) - Create directory error\n", __LINE__);
            return 2;
        }
        std::string path = output_path(t->table.destination, maz);
        int32_t r = make_dirs(path.c_str(), t->error, t->errorData);
        return r == 1 ? 0 : r == 2 ? 2 : 1;
    } catch (...) {
        SaveToLog(0, "zun7z(%d) - NoMemory\n", __LINE__);
        return 1;
    }
}

extern "C" void Un7zSetTimes(void* context, const char* name, int hasWriteTime, int,
                             uint32_t writeLow, uint32_t writeHigh, uint32_t, uint32_t) noexcept {
    try {
        Un7zTable* t = state_of(context);
        std::string maz;
        // The folders on the way are checked here, the name itself by the open, which takes
        // no link.
        if (!hasWriteTime || !checked_name(name, maz) ||
            !linked_component(static_cast<Un7zLinkCache*>(t->linkCache), t->table.destination, maz,
                              false)
                 .empty())
            return; // only the last-write time can be kept on Linux
        std::uint64_t ticks = std::uint64_t(writeHigh) << 32 | writeLow;
        std::uint64_t seconds = ticks / kTicksPerSecond;
        if (seconds < kEpochDifference)
            return;
        std::string path = output_path(t->table.destination, maz), utf8;
        if (!maz_to_utf8(path.c_str(), utf8))
            return;
        // Opened for reading and writing without sharing, as the system sets a file's times
        // (a file another open holds keeps its times); the times go through that one open,
        // the access time as it is.
        zplat::OpenRequest rq;
        rq.access = zplat::kAccessRead | zplat::kAccessWrite;
        rq.share = 0;
        rq.disposition = zplat::Disposition::open_existing;
        rq.follow_links = false;
        std::unique_ptr<zplat::File> f = zplat::File::open(utf8, rq);
        if (!f)
            return;
        struct timespec access {};
        access.tv_nsec = UTIME_OMIT;
        struct timespec write {};
        write.tv_sec = static_cast<time_t>(seconds - kEpochDifference);
        write.tv_nsec = static_cast<long>((ticks % kTicksPerSecond) * 100);
        (void)!f->set_times(access, write); // failures are ignored
        (void)f->close();
    } catch (...) {
    }
}

extern "C" void Un7zInit(Un7zTable* t, const char* destination, Un7zProgressFn progress,
                         void* progressData, Un7zErrorFn error, void* errorData) noexcept {
    std::memset(t, 0, sizeof *t);
    t->table.get_context = Un7zContext;
    t->table.open = Un7zOpen;
    t->table.close = Un7zClose;
    t->table.read = Un7zRead;
    t->table.write = Un7zWrite;
    t->table.seek = Un7zSeek;
    t->table.size = Un7zSize;
    t->table.make_dir = Un7zMakeDir;
    t->table.set_times = Un7zSetTimes;
    t->table.error = error ? forward_error : log_extract_error;
    t->table.error_data = t;
    t->table.destination = destination;
    t->progress = progress;
    t->progressData = progressData;
    t->error = error;
    t->errorData = errorData;
}

extern "C" int32_t Un7zExtract(const char* archive, const char* destination, const char*,
                               Un7zProgressFn progress, void* progressData, Un7zErrorFn error,
                               void* errorData) noexcept {
    try {
        Un7zTable t;
        Un7zInit(&t, destination, progress, progressData, error, errorData);
        Un7zLinkCache cache;
        t.linkCache = &cache;
        // The archive's name goes through Un7zOpen as UTF-8, like every other name.
        std::string utf8;
        if (!archive || !maz_to_utf8(archive, utf8)) {
            report(&t, UN7Z_ERR_FILE, archive ? archive : "", "zun7z(%d) - Open file error\n",
                   __LINE__);
            return 1;
        }
        return do_extract_7z(utf8.c_str(), nullptr, nullptr, &t.table) == 0 ? 0 : 1;
    } catch (...) {
        SaveToLog(0, "zun7z(%d) - NoMemory\n", __LINE__);
        return 1;
    }
}
