// The blob cache's store.  The cache directory names the server, the group and the
// application, so each of those must be one plain folder name: the open refuses anything that
// would leave the cache root.  The head of the index is the only state shared between hosts
// besides the entries; the mutex covers it, the pass and every copy.
#include "evalhost/blob_cache.h"

#include "basekit/diag_log.h"
#include "basekit/dir_search.h"
#include "basekit/file_layer.h"
#include "basekit/paths.h"
#include "evalhost/host_helpers.h"
#include "platform/named_mutex.h"
#include "schemakit/path_check.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>

namespace {

constexpr const char* kSource = "ck/winterm/blobbuff";
constexpr const char* kDefaultName = "default";

struct CacheState {
    std::string dir;
    std::unique_ptr<zplat::NamedMutex> mutex;
    int index_fd = -1;
    std::string index_path;
    int32_t own_counter = 0;
    uint32_t next_hour = 0;
    int lock_depth = 0;
};
CacheState& state() {
    static CacheState* s = new CacheState(); // process-wide, never destroyed
    return *s;
}

// The index descriptor lives as long as the process; its end closes it.
void close_index_at_exit() {
    CacheState& s = state();
    if (s.index_fd >= 0)
        _Close(s.index_fd);
    s.index_fd = -1;
}

void put32(unsigned char* p, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}
uint32_t get32(const unsigned char* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

bool ends_in_separator(const std::string& s) {
    return !s.empty() && (s.back() == '\\' || s.back() == '/');
}

// A folder name taken from the session: one plain name, never a way out of the cache root.
bool plain_name(const std::string& s) {
    return s != "." && s != ".." && s.find_first_of("\\/:") == std::string::npos;
}

void copy_out(char* path_out, const std::string& text) {
    if (!path_out)
        return;
    std::strncpy(path_out, text.c_str(), BLOB_CACHE_PATH_SIZE - 1);
    path_out[BLOB_CACHE_PATH_SIZE - 1] = 0;
}

uint32_t current_hour() { return uint32_t(std::time(nullptr) / 3600); }

int open_cache(const char* root, const char* address, const char* group, const char* application,
               char* path_out) {
    CacheState& s = state();
    if (!s.dir.empty())
        return 1;
    std::string text;
    char buf[BLOB_CACHE_PATH_SIZE];
    char cache_root[HOST_CACHE_ROOT_SIZE];
    const char* given = root && *root ? root : nullptr;
    if (!given && GetCacheRoot(cache_root) > 0 && cache_root[0])
        given = cache_root;
    if (given) {
        int n = PathCheckEx(buf, BLOB_CACHE_PATH_SIZE, given, nullptr, 0);
        if (n < 0) {
            SaveToLogFFrm(0, kSource, __LINE__, "%s %d", given, n);
            copy_out(path_out, given);
            return 0;
        }
        text = buf;
    } else {
        char home[BLOB_CACHE_PATH_SIZE];
        if (!FillHomeDir(home)) {
            SaveToLogFFrm(0, kSource, __LINE__, "FillHomeDir");
            copy_out(path_out, "");
            return 0;
        }
        text = home;
    }
    copy_out(path_out, text);
    if (text.size() > BLOB_CACHE_SHORT_PATH) {
        SaveToLogFFrm(0, kSource, __LINE__, "%d %d", int(text.size()), BLOB_CACHE_SHORT_PATH);
        return 0;
    }
    const std::string parts[] = {"ZorvaBASE", address && *address ? address : kDefaultName,
                                 group && *group ? group : kDefaultName,
                                 application && *application ? application : kDefaultName, "blobs"};
    for (const std::string& part : parts) {
        if (!plain_name(part)) {
            SaveToLogFFrm(0, kSource, __LINE__, "%s", part.c_str());
            return 0;
        }
        size_t before = text.size();
        if (!ends_in_separator(text))
            text += '\\';
        text += part;
        copy_out(path_out, text);
        if (text.size() > BLOB_CACHE_SHORT_PATH) {
            SaveToLogFFrm(0, kSource, __LINE__, "%d %d", int(before), int(text.size()));
            return 0;
        }
        if (_Mkdir(text.c_str()) != 0 && errno != EEXIST) {
            SaveToLogFFrm(0, kSource, __LINE__, "%s %d", text.c_str(), errno);
            return 0;
        }
    }
    bool created = false;
    s.mutex = zplat::NamedMutex::create_or_open(BLOB_CACHE_MUTEX, created);
    if (!s.mutex) {
        SaveToLogFFrm(0, kSource, __LINE__, "%s %d", BLOB_CACHE_MUTEX, errno);
        return 0;
    }
    std::string index = text + "\\" + BLOB_CACHE_INDEX;
    if (s.index_fd >= 0 && s.index_path != index) {
        _Close(s.index_fd);
        s.index_fd = -1;
    }
    if (s.index_fd < 0) {
        s.index_fd = _Open3(index.c_str(), _O_RDWR | _O_CREAT | _O_BINARY | OPEN_DENY_NONE,
                            _S_IREAD | _S_IWRITE);
        if (s.index_fd < 0) {
            SaveToLogFFrm(0, kSource, __LINE__, "%s %d", index.c_str(), errno);
            s.mutex.reset();
            return 0;
        }
        s.index_path = index;
        static const bool registered = std::atexit(close_index_at_exit) == 0;
        (void)registered;
    }
    s.dir = text;
    s.next_hour = 0;
    if (!BlobCacheLock()) {
        s.dir.clear();
        s.mutex.reset();
        return 0;
    }
    if (!BlobCacheReadHead())
        BlobCacheWriteHead(0);
    BlobCacheUnlock();
    return 1;
}

// Whether the entry `folder`\`file` is that of the key in use.
bool is_key(const char* key, const char* folder, const char* file) {
    return key && std::strlen(key) > 2 && std::strncmp(key, folder, 2) == 0 &&
           std::strcmp(key + 2, file) == 0;
}

} // namespace

extern "C" {

int BlobCacheOpen(const char* root, const char* address, const char* group, const char* application,
                  char* path_out) noexcept {
    try {
        int r = open_cache(root, address, group, application, path_out);
        if (!r)
            state().dir.clear();
        return r;
    } catch (...) {
        state().dir.clear();
        return 0;
    }
}

void BlobCacheClose(void) noexcept {
    CacheState& s = state();
    s.dir.clear();
    s.mutex.reset();
    s.lock_depth = 0;
}

int BlobCacheIsOpen(void) noexcept { return !state().dir.empty(); }

const char* BlobCacheDirectory(void) noexcept { return state().dir.c_str(); }

int BlobCacheLock(void) noexcept {
    CacheState& s = state();
    if (!s.mutex)
        return 0;
    if (s.lock_depth > 0)
        SaveToLogFFrm(0, kSource, __LINE__, "lock taken again (%d)", s.lock_depth);
    zplat::WaitResult r = s.mutex->wait(zplat::kInfinite);
    if (r != zplat::WaitResult::signaled && r != zplat::WaitResult::abandoned) {
        SaveToLogFFrm(0, kSource, __LINE__, "lock %u", unsigned(r));
        return 0;
    }
    ++s.lock_depth;
    return 1;
}

void BlobCacheUnlock(void) noexcept {
    CacheState& s = state();
    if (s.lock_depth <= 0) {
        SaveToLogFFrm(0, kSource, __LINE__, "lock released while not held");
        return;
    }
    --s.lock_depth;
    if (s.mutex)
        s.mutex->release();
}

int BlobCacheInLock(void) noexcept { return state().lock_depth > 0; }

int BlobCacheReadHead(void) noexcept {
    CacheState& s = state();
    if (s.index_fd < 0)
        return 0;
    if (_LSeek(s.index_fd, 0, 0) != 0) {
        SaveToLogFFrm(0, kSource, __LINE__, "lseek %d", errno);
        return 0;
    }
    unsigned char head[BLOB_CACHE_HEAD_SIZE];
    int n = _Read(s.index_fd, head, BLOB_CACHE_HEAD_SIZE);
    if (n < 0) {
        SaveToLogFFrm(0, kSource, __LINE__, "read %d", errno);
        return 0;
    }
    if (n != BLOB_CACHE_HEAD_SIZE ||
        std::memcmp(head, BLOB_CACHE_HEAD_TEXT, sizeof BLOB_CACHE_HEAD_TEXT) != 0)
        return 0;
    int32_t counter = int32_t(get32(head + 44));
    if (counter == 0)
        return 0;
    if (counter != s.own_counter)
        s.next_hour = get32(head + 48);
    return 1;
}

int BlobCacheWriteHead(uint32_t next_hour) noexcept {
    CacheState& s = state();
    if (s.index_fd < 0)
        return 0;
    if (_ChSize(s.index_fd, 0) != 0 || _LSeek(s.index_fd, 0, 0) != 0) {
        SaveToLogFFrm(0, kSource, __LINE__, "truncate %d", errno);
        return 0;
    }
    s.own_counter = int32_t(uint32_t(s.own_counter) + 1);
    if (s.own_counter == 0)
        s.own_counter = 1;
    unsigned char head[BLOB_CACHE_HEAD_SIZE] = {};
    std::memcpy(head, BLOB_CACHE_HEAD_TEXT, sizeof BLOB_CACHE_HEAD_TEXT);
    put32(head + 44, uint32_t(s.own_counter));
    put32(head + 48, next_hour);
    if (_Write(s.index_fd, head, BLOB_CACHE_HEAD_SIZE) != BLOB_CACHE_HEAD_SIZE) {
        SaveToLogFFrm(0, kSource, __LINE__, "write %d", errno);
        return 0;
    }
    return 1;
}

uint32_t BlobCacheNextEvictionHour(void) noexcept { return state().next_hour; }
int32_t BlobCacheOwnCounter(void) noexcept { return state().own_counter; }
void BlobCacheSetOwnCounter(int32_t counter) noexcept { state().own_counter = counter; }

int BlobCacheRunSchedule(const char* key_in_use) noexcept {
    CacheState& s = state();
    uint32_t h = current_hour();
    if (!(s.next_hour < h))
        return 0;
    if (!BlobCacheReadHead() || !(s.next_hour < h))
        return 0;
    uint32_t next = BlobCacheEvict(h, key_in_use);
    BlobCacheWriteHead(next);
    s.next_hour = next;
    return 1;
}

uint32_t BlobCacheEvict(uint32_t hour, const char* key_in_use) noexcept {
    try {
        const std::string& dir = state().dir;
        std::string base = dir + (ends_in_separator(dir) ? "" : "\\");
        if (base.size() + 2 >= BLOB_CACHE_PATH_SIZE) {
            SaveToLogFFrm(0, kSource, __LINE__, "%s", base.c_str());
            return hour + 1;
        }
        uint64_t oldest = hour;
        FindRecord folders{};
        for (int r = FindFirst((base + "??").c_str(), &folders, FIND_ATTR_DIRECTORY); r == 0;
             r = FindNext(&folders)) {
            if (!(folders.attributes & FIND_ATTR_DIRECTORY) || std::strlen(folders.name) != 2 ||
                std::strcmp(folders.name, "..") == 0)
                continue;
            std::string folder = base + folders.name;
            if (folder.size() + 2 >= BLOB_CACHE_PATH_SIZE) {
                SaveToLogFFrm(0, kSource, __LINE__, "%s", folder.c_str());
                continue;
            }
            bool removable = true;
            FindRecord files{};
            for (int f = FindFirst((folder + "\\*").c_str(), &files, 0); f == 0;
                 f = FindNext(&files)) {
                if (files.attributes & FIND_ATTR_DIRECTORY)
                    continue;
                if (is_key(key_in_use, folders.name, files.name)) {
                    removable = false;
                    continue;
                }
                std::string path = folder + "\\" + files.name;
                if (path.size() >= BLOB_CACHE_PATH_SIZE) {
                    SaveToLogFFrm(0, kSource, __LINE__, "%s", path.c_str());
                    removable = false;
                    continue;
                }
                FileStat st{};
                if (_Stat(path.c_str(), &st) != 0) {
                    SaveToLogFFrm(0, kSource, __LINE__, "stat %s %d", path.c_str(), errno);
                    continue;
                }
                uint64_t file_hour = uint64_t(st.write_time < 0 ? 0 : st.write_time) / 3600;
                if (file_hour + BLOB_CACHE_KEEP_HOURS >= hour) {
                    if (file_hour < oldest)
                        oldest = file_hour;
                    continue;
                }
                if (_EraseF(path.c_str()) != 0 && errno != ENOENT) {
                    SaveToLogFFrm(0, kSource, __LINE__, "erase %s %d", path.c_str(), errno);
                    removable = false;
                }
            }
            ZorvaFindClose(&files);
            if (removable)
                _Rmdir(folder.c_str()); // fails harmlessly where files were kept
        }
        ZorvaFindClose(&folders);
        uint64_t next = oldest + BLOB_CACHE_KEEP_HOURS;
        return next > hour ? uint32_t(next) : hour + 1;
    } catch (...) {
        return hour + 1;
    }
}

} // extern "C"
