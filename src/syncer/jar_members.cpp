// The members of a downloaded jar that are unpacked beside it: the member table, the zip
// reader's file callbacks over the jar's descriptor, and the member files.
#include "syncer/syncer.h"

#include "archkit/member_name.h"
#include "archkit/zip_reader.h"
#include "basekit/diag_log.h"
#include "basekit/file_layer.h"
#include "basekit/heap.h"
#include "basekit/paths.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace syncer {

namespace {

#define LOGF(...) SaveToLogFFrm(0, kLogSource, __LINE__, __VA_ARGS__)

// The jars whose members under a prefix are unpacked beside them.
struct JarMemberRow {
    const char* jar;
    const char* prefix;
};
constexpr JarMemberRow kJarMemberTable[] = {
    {"controls/htmlrichedit/htmlrichedit.jar", "tinymce"},
};

constexpr std::uint32_t kChunk = 65536;
constexpr std::uint32_t kNameSize = 388;

bool same_path(const char* a, const char* b) {
    for (; *a && *b; ++a, ++b) {
        const bool sa = *a == '/' || *a == '\\', sb = *b == '/' || *b == '\\';
        if (sa != sb || (!sa && *a != *b))
            return false;
    }
    return *a == *b;
}

// The reader record: the jar's descriptor and what the member callbacks keep.
struct JarReader {
    int fd = -1;
    bool fd_open = false;
    int error = 0;
    ZipReadState* zip = nullptr;
    bool member_open = false;
    std::uint8_t* buffer = nullptr;
    // Member callbacks.
    StagedList* list = nullptr;
    const char* jar_path = nullptr; // the jar entry's path
    bool noted_error = false;
    bool first_member = true;
    std::string staged_root;
    int member_fd = -1;
};

void* jar_open(void* opaque, const void*, int mode) {
    if ((mode & 3) != 1) {
        LOGF("open mode %d", mode);
        return nullptr;
    }
    return opaque;
}
std::uint32_t jar_read(void* opaque, void*, void* buffer, std::uint32_t size) {
    auto* r = static_cast<JarReader*>(opaque);
    const int n = _Read(r->fd, buffer, static_cast<int>(size));
    if (n < 0) {
        r->error = errno ? errno : EIO;
        return 0;
    }
    return static_cast<std::uint32_t>(n);
}
std::uint32_t jar_write(void* opaque, void*, const void*, std::uint32_t) {
    static_cast<JarReader*>(opaque)->error = EINVAL;
    return 0;
}
std::uint64_t jar_tell(void* opaque, void*) {
    int8 at = 0;
    if (_LSeek8(static_cast<JarReader*>(opaque)->fd, &at, 1) != 0)
        return ~std::uint64_t{0};
    return static_cast<std::uint64_t>(at);
}
int jar_seek(void* opaque, void*, std::uint64_t offset, int origin) {
    auto* r = static_cast<JarReader*>(opaque);
    if (origin < 0 || origin > 2) {
        r->error = EINVAL;
        errno = EINVAL;
        return -1;
    }
    int8 at = static_cast<int8>(offset);
    return _LSeek8(r->fd, &at, origin) == 0 ? 0 : -1;
}
int jar_close(void* opaque, void*) {
    static_cast<JarReader*>(opaque)->fd_open = false; // the descriptor is closed by its owner
    return 0;
}
int jar_error(void* opaque, void*) { return static_cast<JarReader*>(opaque)->error; }

void close_member(JarReader& r) {
    if (r.member_fd >= 0)
        _Close(r.member_fd);
    r.member_fd = -1;
}

// Creates every directory along `rest` below the staged root (the last part excluded unless
// `all`).  False (logged, noted) on a failure other than an existing directory.
bool make_directories(JarReader& r, const std::string& rest, bool all) {
    for (std::size_t i = 0; i < rest.size(); ++i) {
        if (rest[i] != '/' && rest[i] != '\\' && !(all && i + 1 == rest.size()))
            continue;
        const std::size_t end = (rest[i] == '/' || rest[i] == '\\') ? i : i + 1;
        std::string dir = r.staged_root + rest.substr(0, end);
        for (char& c : dir)
            if (c == '/')
                c = '\\';
        if (_Mkdir(dir.c_str()) != 0 && errno != EEXIST) {
            LOGF("mkdir %d %s", errno, dir.c_str());
            r.noted_error = true;
            return false;
        }
    }
    return true;
}

// A member under the prefix: 0 when its data is to be written, -1 otherwise.
int CreateMemberFile(JarReader& r, const char* name) {
    close_member(r);
    if (r.noted_error)
        return -1;
    const char* slash = std::strchr(name, '/');
    const std::string first = slash ? std::string(name, slash) : std::string(name);
    const std::string rest = slash ? std::string(slash + 1) : std::string();
    const bool is_dir = slash != nullptr && (rest.empty() || rest.back() == '/');
    if (r.first_member) {
        r.first_member = false;
        const char* cut = std::strrchr(r.jar_path, '\\');
        if (cut == nullptr) {
            LOGF("no separator %s", r.jar_path);
            r.noted_error = true;
            return -1;
        }
        const std::size_t dir_len = static_cast<std::size_t>(cut - r.jar_path) + 1;
        StagedEntry* root = AddStagedEntry(*r.list, r.jar_path, dir_len, first.c_str(), -1,
                                           kMemberRootFlags);
        if (root == nullptr) {
            r.noted_error = true;
            return -1;
        }
        root->member_root = true;
        // A name with a "/" after the prefix stands below a directory root.
        root->member_root_is_directory = slash != nullptr;
        r.staged_root = StagedPath(root->path);
        FileStat st{};
        if (_Stat(r.staged_root.c_str(), &st) == 0) {
            if ((st.mode & FILESTAT_DIRECTORY) != 0 && _RmdirAll(r.staged_root.c_str()) != 0) {
                LOGF("rmdir all %d %s", errno, r.staged_root.c_str());
                r.noted_error = true;
                return -1;
            }
        } else if (errno != ENOENT) {
            LOGF("stat %d %s", errno, r.staged_root.c_str());
            r.noted_error = true;
            return -1;
        }
        if (root->member_root_is_directory) {
            if (_Mkdir(r.staged_root.c_str()) != 0) {
                LOGF("mkdir %d %s", errno, r.staged_root.c_str());
                r.noted_error = true;
                return -1;
            }
            r.staged_root += '\\';
        }
    }
    if (is_dir) {
        make_directories(r, rest, true);
        return -1;
    }
    std::string path = r.staged_root + rest;
    for (char& c : path)
        if (c == '/')
            c = '\\';
    constexpr int kCreate = _O_RDWR | _O_CREAT | _O_TRUNC | OPEN_DENY_WRITE;
    r.member_fd = _Open3(path.c_str(), kCreate, _S_IREAD | _S_IWRITE);
    if (r.member_fd < 0 && errno == ENOENT && make_directories(r, rest, false))
        r.member_fd = _Open3(path.c_str(), kCreate, _S_IREAD | _S_IWRITE);
    if (r.member_fd < 0) {
        LOGF("create %d %s", errno, path.c_str());
        r.noted_error = true;
        return -1;
    }
    return 0;
}

// False when the chunk was not written whole (logged, noted).
bool WriteMemberData(JarReader& r, const std::uint8_t* chunk, int length) {
    if (r.noted_error)
        return false;
    errno = 0;
    const int n = _Write(r.member_fd, chunk, length);
    if (n != length) {
        LOGF("write %d", errno ? errno : ENOSPC);
        r.noted_error = true;
        return false;
    }
    return true;
}

// A member that would land outside the staged root, or a symbolic link.
bool unsafe_member(const char* name, const EntryInfo64& info) {
    const bool unix_made = (info.version_made_by >> 8) == 3;
    const bool link = unix_made && ((info.external_attributes >> 16) & S_IFMT) == S_IFLNK;
    return link || !archkit::member_name_is_safe(name);
}

int walk_members(JarReader& r, const std::string& jar, const char* prefix) {
    int rc = unzGoToFirstFile(r.zip);
    if (rc != 0) {
        LOGF("first %d %s", rc, jar.c_str());
        return -1;
    }
    const std::size_t prefix_len = std::strlen(prefix);
    for (;;) {
        if ((rc = unzOpenCurrentFile(r.zip)) != 0) {
            LOGF("open member %d %s", rc, jar.c_str());
            return -1;
        }
        r.member_open = true;
        char name[kNameSize] = {};
        EntryInfo64 info{};
        if ((rc = unzGetCurrentFileInfo64(r.zip, &info, name, kNameSize - 1, nullptr, 0, nullptr,
                                          0)) != 0) {
            LOGF("member info %d %s", rc, jar.c_str());
            return -1;
        }
        if (std::strncmp(name, prefix, prefix_len) == 0 &&
            (name[prefix_len] == 0 || name[prefix_len] == '/')) {
            if (unsafe_member(name, info)) {
                LOGF("unsafe member %s in %s", name, jar.c_str());
                return -1;
            }
            if (CreateMemberFile(r, name) == 0) {
                for (;;) {
                    const int n = unzReadCurrentFile(r.zip, r.buffer, kChunk);
                    if (n < 0) {
                        LOGF("read member %d %s", n, jar.c_str());
                        return -1;
                    }
                    if (n == 0 || !WriteMemberData(r, r.buffer, n))
                        break;
                }
            }
            if (r.noted_error)
                return -1;
        }
        r.member_open = false;
        if ((rc = unzCloseCurrentFile(r.zip)) != 0) {
            LOGF("close member %d %s", rc, jar.c_str());
            return -1;
        }
        rc = unzGoToNextFile(r.zip);
        if (rc == UNZ_END_OF_LIST_OF_FILE)
            return 0;
        if (rc != 0) {
            LOGF("next %d %s", rc, jar.c_str());
            return -1;
        }
    }
}

// The members under `prefix` of the staged jar; 0 also when there is no staged jar.
int ExtractJarMembers(JarReader& r, const std::string& staged_jar, const char* prefix) {
    r.fd = _Open(staged_jar.c_str(), _O_RDONLY);
    if (r.fd < 0) {
        if (errno == ENOENT)
            return 0;
        LOGF("open %d %s", errno, staged_jar.c_str());
        return -1;
    }
    r.fd_open = true;
    r.buffer = static_cast<std::uint8_t*>(Amalloc(kChunk));
    int result = -1;
    if (r.buffer == nullptr) {
        LOGF("no memory %u", kChunk);
    } else {
        ArchiveFileOps ops{jar_open, jar_read,  jar_write, jar_tell,
                           jar_seek, jar_close, jar_error, &r};
        r.zip = unzOpen2_64(staged_jar.c_str(), &ops);
        if (r.zip == nullptr)
            LOGF("not a zip %d %s", r.error, staged_jar.c_str());
        else
            result = walk_members(r, staged_jar, prefix);
    }
    close_member(r);
    if (r.zip != nullptr) {
        if (r.member_open)
            unzCloseCurrentFile(r.zip);
        unzClose(r.zip);
    }
    Afree(r.buffer);
    _Close(r.fd);
    return result;
}

} // namespace

int UnpackJarMembers(StagedList& list, std::size_t directory_length) {
    // Entries added while unpacking go to the head: the walk sees only those listed before.
    for (StagedEntry* e = list.head; e != nullptr; e = e->next) {
        const std::size_t n = std::strlen(e->path);
        if (n < directory_length) {
            LOGF("short path %s", e->path);
            return -1;
        }
        if (n <= 4 || !(std::strcmp(e->path + n - 4, ".jar") == 0 ||
                        std::strcmp(e->path + n - 4, ".zip") == 0))
            continue;
        for (const JarMemberRow& row : kJarMemberTable) {
            if (!same_path(e->path + directory_length, row.jar))
                continue;
            JarReader r;
            r.list = &list;
            r.jar_path = e->path;
            if (ExtractJarMembers(r, StagedPath(e->path), row.prefix) != 0 || r.noted_error)
                return -1;
            break;
        }
    }
    return 0;
}

} // namespace syncer
