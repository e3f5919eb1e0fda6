// Unpacking the runtime archive under the status file's lock, and finding the launcher.
//
// The status file is read once without the lock, so that the common case (the runtime is
// there) costs one small read; only a missing or different record takes the lock, and the
// record is read again under it because another program may have finished meanwhile.
#include "javart/java_runtime.h"

#include "basekit/diag_log.h"
#include "basekit/dir_search.h"
#include "basekit/exe_path.h"
#include "basekit/file_layer.h"
#include "basekit/heap.h"
#include "basekit/paths.h"
#include "basekit/sha1.h"
#include "javart/java_runtime_internal.h"
#include "javart/native_name.h"
#include "javart/tar_reader.h"
#include "services/suite_files.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <ftw.h>
#include <mutex>
#include <string>
#include <sys/stat.h>

namespace javart {
std::atomic<unsigned> extractions{0};
} // namespace javart

namespace {

constexpr char kSource[] = "zupdate/mjreupd";
constexpr char kFindSource[] = "t/m_java";
constexpr int kRecordSize = 24;
constexpr int kDigestPiece = 65536;
constexpr long kLockStepNs = 100L * 1000 * 1000;
static_assert(sizeof(RuntimeStatusRecord) == kRecordSize);

bool is_separator(char c) { return c == '/' || c == '\\'; }

void pause_lock_step() {
    struct timespec pause {
        0, kLockStepNs
    };
    while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
    }
}

// A descriptor of the file layer, closed on every way out (which releases its lock).
class StatusFile {
  public:
    StatusFile() = default;
    StatusFile(const StatusFile&) = delete;
    StatusFile& operator=(const StatusFile&) = delete;
    ~StatusFile() { close(); }
    void reset(int fd) {
        close();
        fd_ = fd;
    }
    void close() {
        if (fd_ >= 0)
            _Close(fd_);
        fd_ = -1;
    }
    int get() const { return fd_; }

  private:
    int fd_ = -1;
};

void make_record(std::uint8_t* out, std::uint8_t state, const std::uint8_t* digest) {
    out[0] = RUNTIME_STATUS_MAGIC;
    out[1] = state;
    out[2] = 0;
    out[3] = RUNTIME_FORMAT_VERSION;
    std::memcpy(out + 4, digest, RUNTIME_DIGEST_SIZE);
}

bool write_record(int fd, std::uint8_t state, const std::uint8_t* digest) {
    std::uint8_t record[kRecordSize];
    make_record(record, state, digest);
    return _PWrite(fd, record, kRecordSize, 0) == kRecordSize;
}

// The outcome of one pass of the unpacking under the lock.
enum class Pass { done, failed, again };

// Ends a pass that failed with `err` as the caller's errno (logging leaves errno alone).
Pass failed_with(int err) {
    errno = err;
    return Pass::failed;
}

// Refusals of the folder itself (permissions, a read-only file system) come to one errno, the
// one the header promises for "the program's folder cannot be written".
int folder_error(int err) { return err == EPERM || err == EROFS ? EACCES : err; }

// The runtime beside the programs serves everyone who may run them: its files and the status
// record get the read and search rights that the client folder gives its group and others, so
// an install its owner prepared (as root in a system folder) starts for every user, while a
// private folder keeps them private.
mode_t g_share_bits = 0; // set only while share_runtime walks, under the status file's lock

int share_entry(const char* path, const struct stat* st, int kind, struct FTW*) {
    if (kind != FTW_F && kind != FTW_D)
        return 0; // links stay as they are
    mode_t add = g_share_bits & (S_IRGRP | S_IROTH);
    if (kind == FTW_D || (st->st_mode & S_IXUSR))
        add |= g_share_bits & (S_IXGRP | S_IXOTH);
    const mode_t mode = st->st_mode & 07777;
    if ((mode | add) == mode)
        return 0;
    return ::chmod(path, mode | add) == 0 ? 0 : -1;
}

// Gives the unpacked runtime and the status record the sharing of their folder.  False with
// errno when a mode cannot be set.
bool share_runtime(const std::string& directory, const std::string& runtime,
                   const std::string& status_path) {
    std::string folder, tree, status;
    if (!javart::native_of(directory.c_str(), folder) ||
        !javart::native_of(runtime.c_str(), tree) ||
        !javart::native_of(status_path.c_str(), status))
        return false;
    struct stat st;
    if (::stat(folder.c_str(), &st) != 0)
        return false;
    const mode_t bits = st.st_mode & (S_IRGRP | S_IXGRP | S_IROTH | S_IXOTH);
    if (bits == 0)
        return true;
    g_share_bits = bits;
    const int walked = ::nftw(tree.c_str(), share_entry, 16, FTW_PHYS);
    g_share_bits = 0;
    if (walked != 0)
        return false;
    return ::chmod(status.c_str(), S_IRUSR | S_IWUSR | (bits & (S_IRGRP | S_IROTH))) == 0;
}

Pass unpack_locked(const std::string& archive, const std::string& directory,
                   const std::string& status_path, const std::string& runtime,
                   const std::string& backup, const std::uint8_t* digest,
                   RuntimeRetryContext* retry) {
    StatusFile status;
    for (;;) {
        const int fd = _Open3(status_path.c_str(), _O_RDWR | _O_CREAT | _O_BINARY | OPEN_DENY_NONE,
                              _S_IREAD | _S_IWRITE);
        if (fd < 0) {
            const int err = folder_error(errno);
            SaveToLogFFrm(0, kSource, __LINE__, "open %d %s", errno, status_path.c_str());
            return failed_with(err);
        }
        status.reset(fd);
        if (_LockfF(fd) == 0)
            break;
        if (errno != EAGAIN) {
            SaveToLogFFrm(0, kSource, __LINE__, "lock %d %s", errno, status_path.c_str());
            return Pass::failed;
        }
        // Another program is unpacking: wait for it, however long it takes.
        status.close();
        pause_lock_step();
    }
    std::uint8_t record[kRecordSize];
    const int n = _PRead(status.get(), record, kRecordSize, 0);
    if (n < 0) {
        SaveToLogFFrm(0, kSource, __LINE__, "read %d %s", errno, status_path.c_str());
        return Pass::failed;
    }
    if (RuntimeStatusComplete(record, n, digest))
        return Pass::done;
    if (!write_record(status.get(), RUNTIME_STATE_UNPACKING, digest)) {
        const int err = folder_error(errno);
        SaveToLogFFrm(0, kSource, __LINE__, "write %d %s", errno, status_path.c_str());
        return failed_with(err);
    }
    if (RemoveTree(backup.c_str()) != 0) {
        if (!retry || !retry->callback)
            return Pass::failed;
        status.close();
        return retry->callback(retry, backup.c_str(), nullptr) ? Pass::again
                                                               : failed_with(ECANCELED);
    }
    bool moved = false;
    if (_Rename(runtime.c_str(), backup.c_str()) == 0) {
        moved = true;
    } else if (errno == ENOENT) {
        // No runtime yet.
    } else if ((errno == EACCES || errno == EBUSY) && retry && retry->callback) {
        status.close();
        if (retry->callback(retry, runtime.c_str(), backup.c_str()))
            return Pass::again;
        // Unpacking over a runtime in use, without the lock, could only fail: the record
        // cannot be marked complete any more.
        SaveToLogFFrm(0, kSource, __LINE__, "runtime in use %s", runtime.c_str());
        return failed_with(ECANCELED);
    } else {
        SaveToLogFFrm(0, kSource, __LINE__, "rename %d %s", errno, runtime.c_str());
        return Pass::failed;
    }
    ++javart::extractions;
    const int extracted = TarGzExtract(archive.c_str(), SUITE_RUNTIME_DIR, runtime.c_str());
    if (extracted != 0) {
        SaveToLogFFrm(0, kSource, __LINE__, "extract %d %s", extracted, archive.c_str());
        return Pass::failed;
    }
    // An archive with no member under the runtime's folder unpacks to nothing: it is no
    // runtime, and the one it was to replace comes back.
    FileStat st;
    if (_Stat(runtime.c_str(), &st) != 0 || !(st.mode & FILESTAT_DIRECTORY)) {
        SaveToLogFFrm(0, kSource, __LINE__, "no runtime in %s", archive.c_str());
        if (moved && _Rename(backup.c_str(), runtime.c_str()) != 0)
            SaveToLogFFrm(0, kSource, __LINE__, "rename %d %s", errno, backup.c_str());
        return failed_with(ENODATA);
    }
    if (moved)
        RemoveTree(backup.c_str());
    if (!share_runtime(directory, runtime, status_path)) {
        SaveToLogFFrm(0, kSource, __LINE__, "share %d %s", errno, runtime.c_str());
        return Pass::failed;
    }
    if (!write_record(status.get(), RUNTIME_STATE_COMPLETE, digest)) {
        SaveToLogFFrm(0, kSource, __LINE__, "write %d %s", errno, status_path.c_str());
        return Pass::failed;
    }
    return Pass::done;
}

int unpack(const char* archive, const std::uint8_t* digest, RuntimeRetryContext* retry) {
    if (!archive || !digest) {
        errno = EINVAL;
        return -1;
    }
    const std::size_t length = std::strlen(archive);
    std::size_t name_at = length;
    while (name_at > 0 && !is_separator(archive[name_at - 1]))
        --name_at;
    if (length >= TAR_MAX_PATH || std::strcmp(archive + name_at, SUITE_RUNTIME_ARCHIVE) != 0) {
        SaveToLogFFrm(0, kSource, __LINE__, "bad archive name %s", archive);
        errno = EINVAL;
        return -1;
    }
    const std::string directory(archive, name_at);
    const std::string status_path = directory + SUITE_RUNTIME_STATUS;
    const std::string runtime = directory + SUITE_RUNTIME_DIR;
    const std::string backup = directory + SUITE_RUNTIME_BACKUP;

    // The quick look, without the lock.
    const int fd = _Open(status_path.c_str(), _O_RDONLY | _O_BINARY);
    if (fd >= 0) {
        std::uint8_t record[kRecordSize];
        const int n = _Read(fd, record, kRecordSize);
        _Close(fd);
        if (RuntimeStatusComplete(record, n, digest))
            return 0;
    } else if (errno != ENOENT) {
        SaveToLogFFrm(0, kSource, __LINE__, "open %d %s", errno, status_path.c_str());
    }
    // Without an archive there is nothing to unpack, and no record is made for it.
    if (char* found = FindArchiveVariant(archive)) {
        Afree(found);
    } else {
        const int err = errno == ENOMEM ? ENOMEM : ENOENT;
        SaveToLogFFrm(0, kSource, __LINE__, "no archive %d %s", err, archive);
        errno = err;
        return -1;
    }

    for (;;) {
        switch (unpack_locked(archive, directory, status_path, runtime, backup, digest, retry)) {
        case Pass::done:
            return 0;
        case Pass::failed:
            return -1;
        case Pass::again:
            break;
        }
    }
}

int remove_tree(const std::string& path) {
    FindRecord record{};
    const std::string pattern = path + "\\*";
    constexpr int kEverything = FIND_ATTR_DIRECTORY | FIND_ATTR_HIDDEN | FIND_ATTR_SYSTEM;
    if (FindFirst2(pattern.c_str(), &record, kEverything, 0) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) {
            FileStat st;
            if (_Stat(path.c_str(), &st) != 0 && errno == ENOENT)
                return 0; // nothing to remove
        }
        SaveToLogFFrm(0, kSource, __LINE__, "list %d %s", errno, path.c_str());
        return -1;
    }
    constexpr std::uint32_t kLink = 0x400; // a symbolic link: removed itself, never followed
    int result = 0;
    do {
        if (std::strcmp(record.name, ".") == 0 || std::strcmp(record.name, "..") == 0)
            continue;
        const std::string entry = path + "\\" + record.name;
        const bool directory = (record.attributes & FIND_ATTR_DIRECTORY) != 0;
        if (directory && !(record.attributes & kLink)) {
            if (remove_tree(entry) != 0) {
                result = -1;
                break;
            }
            continue;
        }
        if (directory) {
            if (_Rmdir(entry.c_str()) != 0) {
                SaveToLogFFrm(0, kSource, __LINE__, "rmdir %d %s", errno, entry.c_str());
                result = -1;
                break;
            }
            continue;
        }
        if (record.attributes & FIND_ATTR_READ_ONLY)
            _Chmod(entry.c_str(), _S_IREAD | _S_IWRITE);
        if (_EraseF(entry.c_str()) != 0) {
            SaveToLogFFrm(0, kSource, __LINE__, "erase %d %s", errno, entry.c_str());
            result = -1;
            break;
        }
    } while (FindNext2(&record, 0) == 0);
    ZorvaFindClose(&record);
    if (result != 0)
        return result;
    if (_Rmdir(path.c_str()) != 0) {
        SaveToLogFFrm(0, kSource, __LINE__, "rmdir %d %s", errno, path.c_str());
        return -1;
    }
    return 0;
}

int unpack_from_dir(const char* directory) {
    if (!directory) {
        errno = EINVAL;
        return -1;
    }
    const std::string archive = std::string(directory) + SUITE_RUNTIME_ARCHIVE;
    const int fd = _Open(archive.c_str(), _O_RDONLY | _O_BINARY);
    if (fd < 0) {
        SaveToLogFFrm(0, kFindSource, __LINE__, "m_java(%d) %d", __LINE__, errno);
        return -1;
    }
    auto* buffer = static_cast<std::uint8_t*>(Amalloc(kDigestPiece));
    if (!buffer) {
        SaveToLogFFrm(0, kFindSource, __LINE__, "m_java(%d) no memory", __LINE__);
        _Close(fd);
        return -1;
    }
    SHA1State sha;
    SHA1Reset(&sha);
    int n;
    while ((n = _Read(fd, buffer, kDigestPiece)) > 0)
        SHA1Input(&sha, buffer, n);
    const int read_errno = errno;
    Afree(buffer);
    _Close(fd);
    if (n < 0) {
        SaveToLogFFrm(0, kFindSource, __LINE__, "m_java(%d) %d %d", __LINE__, n, read_errno);
        return -1;
    }
    std::uint8_t digest[RUNTIME_DIGEST_SIZE];
    SHA1Result(&sha, digest);
    return UnpackJavaRuntime(archive.c_str(), digest, nullptr);
}

std::mutex g_java_lock;
char g_java_path[TAR_MAX_PATH + 3]; // the path in double quotes
bool g_java_found = false;

const char* find_java() {
    std::lock_guard guard(g_java_lock);
    if (g_java_found)
        return g_java_path;
    char directory[200];
    const std::int32_t got = GetExePath(directory);
    if (got != 0) {
        SaveToLogFFrm(0, kFindSource, __LINE__, "m_java(%d) %d", __LINE__, got);
        return nullptr;
    }
    FileStat st;
    const std::string runtime = std::string(directory) + SUITE_RUNTIME_JRE_DIR;
    if (_Stat(runtime.c_str(), &st) != 0 || !(st.mode & FILESTAT_DIRECTORY))
        UnpackJavaRuntimeFromDir(directory);
    const std::string java = std::string(directory) + SUITE_RUNTIME_LAUNCHER;
    if (java.size() >= TAR_MAX_PATH || _Stat(java.c_str(), &st) != 0 ||
        (st.mode & FILESTAT_DIRECTORY))
        return nullptr;
    g_java_path[0] = '"';
    std::memcpy(g_java_path + 1, java.c_str(), java.size());
    g_java_path[java.size() + 1] = '"';
    g_java_path[java.size() + 2] = '\0';
    g_java_found = true;
    return g_java_path;
}

} // namespace

extern "C" {

int RuntimeStatusComplete(const void* data, int length, const uint8_t* digest) noexcept {
    if (!data || !digest || length != kRecordSize)
        return 0;
    const auto* record = static_cast<const std::uint8_t*>(data);
    return record[0] == RUNTIME_STATUS_MAGIC && record[1] == RUNTIME_STATE_COMPLETE &&
           std::memcmp(record + 4, digest, RUNTIME_DIGEST_SIZE) == 0;
}

const char* FindJavaExe(void) noexcept try { return find_java(); } catch (...) {
    errno = ENOMEM;
    return nullptr;
}

int UnpackJavaRuntimeFromDir(const char* directory) noexcept try {
    return unpack_from_dir(directory);
} catch (...) {
    SaveToLogFFrm(0, kFindSource, __LINE__, "m_java(%d) no memory", __LINE__);
    errno = ENOMEM;
    return -1;
}

int UnpackJavaRuntime(const char* archive, const uint8_t* digest,
                      RuntimeRetryContext* retry) noexcept try {
    return unpack(archive, digest, retry);
} catch (...) {
    SaveToLogFFrm(0, kSource, __LINE__, "no memory");
    errno = ENOMEM;
    return -1;
}

int RemoveTree(const char* path) noexcept try {
    if (!path || !*path) {
        errno = EINVAL;
        return -1;
    }
    std::string p(path);
    while (p.size() > 1 && is_separator(p.back()))
        p.pop_back();
    return remove_tree(p);
} catch (...) {
    SaveToLogFFrm(0, kSource, __LINE__, "no memory");
    errno = ENOMEM;
    return -1;
}

} // extern "C"
