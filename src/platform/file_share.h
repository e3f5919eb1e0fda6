// Files opened the way the system expects of its file service: an access (read, write), a
// share mode saying what other opens may do at the same time, a creation disposition, the
// delete-on-close option, byte-range locks that fail at once, and a read-only attribute that
// holds even for root.
//
// Share modes and locks hold between processes and between two opens in one process: they are
// kept with open-file-description locks on the file itself.  Bytes at the very top of the
// offset range carry the share modes, so callers lock byte ranges below kLockLimit only.  A
// conflicting open fails with kErrorSharingViolation (errno EBUSY), a conflicting lock with
// kErrorLockViolation (errno EAGAIN).  Share modes apply to regular files; a device or a pipe
// is opened without them.
//
// The read-only attribute is the owner's write permission bit: a file without it refuses
// opens for writing, truncation and deletion, and renames onto it, with kErrorAccessDenied.
//
// Every failure records the thread's last error (last_error.h) and sets errno.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace zplat {

// Access of an open.
inline constexpr unsigned kAccessRead = 0x1;
inline constexpr unsigned kAccessWrite = 0x2;

// Share mode: what other opens may do while this one is open.  Deny none is
// kShareRead | kShareWrite, deny write kShareRead, deny read kShareWrite, deny both 0.
// kShareDelete lets them also delete or rename the file (and open it delete-on-close).
inline constexpr unsigned kShareRead = 0x1;
inline constexpr unsigned kShareWrite = 0x2;
inline constexpr unsigned kShareDelete = 0x4;

enum class Disposition {
    create_new,       // create; kErrorFileExists when the name exists
    create_always,    // create, or truncate an existing file
    open_existing,    // open; kErrorFileNotFound when missing
    open_always,      // open, or create when missing
    truncate_existing // open and truncate; kErrorFileNotFound when missing
};

struct OpenRequest {
    unsigned access = kAccessRead;
    unsigned share = kShareRead | kShareWrite;
    Disposition disposition = Disposition::open_existing;
    // The file is deleted when this open is closed.  Counts as delete access against other
    // opens' share modes.
    bool delete_on_close = false;
    // A file this open creates gets the read-only attribute (the open itself may still write).
    bool read_only = false;
    // Permission bits of a file this open creates (the umask applies); 0600 keeps it private.
    unsigned mode = 0600;
    // False: a symbolic link as the last name is refused (kErrorAccessDenied, errno ELOOP),
    // however the name is spelled, instead of leading the open where it points.
    bool follow_links = true;
};

// Windows file attributes.
inline constexpr std::uint32_t kAttrReadOnly = 0x01;
inline constexpr std::uint32_t kAttrHidden = 0x02; // the name starts with a dot
inline constexpr std::uint32_t kAttrSystem = 0x04;
inline constexpr std::uint32_t kAttrDirectory = 0x10;
inline constexpr std::uint32_t kAttrArchive = 0x20;
inline constexpr std::uint32_t kAttrNormal = 0x80;        // none of the others
inline constexpr std::uint32_t kAttrReparsePoint = 0x400; // a symbolic link
inline constexpr std::uint32_t kInvalidAttributes = 0xFFFFFFFF;

struct FileInfo {
    std::uint32_t attributes = 0;
    std::uint64_t size = 0;
    std::uint64_t volume = 0; // device number
    std::uint64_t index = 0;  // inode number: volume and index name the file
    std::uint32_t links = 0;
    struct timespec access_time {};
    struct timespec write_time {};
    struct timespec creation_time {}; // birth time where the file system keeps one, else write
};

// Callers' byte-range locks lie below this offset; a range that reaches beyond it is cut here.
inline constexpr std::uint64_t kLockLimit = 0x7FFF'FFFF'FFFF'0000;

enum class Whence { begin = 0, current = 1, end = 2 };

class File {
  public:
    // Opens `path` (any form path_map accepts, resolved without regard to case).  NULL on
    // failure.  The last error is kErrorAlreadyExists after create_always or open_always
    // found the file, else 0.
    [[nodiscard]] static std::unique_ptr<File> open(std::string_view path, const OpenRequest& request);

    ~File();
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    // Closes the file: its locks go, a delete-on-close file is deleted.  Safe to call twice;
    // the destructor closes a file not yet closed.
    bool close();

    // The descriptor (O_CLOEXEC), for calls this class does not wrap: opened for the access
    // asked for, except that a write-only open of a regular file may also read through it
    // (so that it carries its own locks).
    // Locks must go through lock() and unlock().
    int fd() const { return fd_; }
    // A new descriptor (O_CLOEXEC) the caller owns, with exactly the access asked for: a
    // duplicate of fd() (the same position and locks), or for a wider fd() a new open of the
    // same file at the same position.  -1 with the last error on failure.
    [[nodiscard]] int dup_exact() const;
    unsigned access() const { return access_; }

    // True when `other` is an open of the same file (the same volume and index).
    bool same_file(const File& other) const;
    // Hands this open's delete-on-close duty on to `heir`, another open of the same file, so
    // that the file goes when the heir is closed instead: for a layer above that deletes such a
    // file only at the last of its opens.  False, and nothing changes, when this open has no
    // such duty or `heir` is another file.
    bool pass_delete_on_close(File& heir);
    // True while closing this open would delete the file.
    bool deletes_on_close() const;

    // Transfers; -1 on failure.  Without read (write) access they fail with
    // kErrorAccessDenied.  The positional forms leave the file position alone.
    [[nodiscard]] std::int64_t read(void* buffer, std::size_t size);
    [[nodiscard]] std::int64_t write(const void* data, std::size_t size);
    [[nodiscard]] std::int64_t read_at(void* buffer, std::size_t size, std::uint64_t offset);
    [[nodiscard]] std::int64_t write_at(const void* data, std::size_t size, std::uint64_t offset);
    // The new position, or -1 (kErrorNegativeSeek before the start).
    [[nodiscard]] std::int64_t seek(std::int64_t offset, Whence whence);
    // Sets the end of the file (write access); the position is unchanged.
    [[nodiscard]] bool set_size(std::uint64_t size);
    // Writes the file's data through to the disk.
    [[nodiscard]] bool flush();
    [[nodiscard]] bool info(FileInfo& out) const;
    // Sets the last access and last write times (write access); the creation time stays.
    [[nodiscard]] bool set_times(const struct timespec& access, const struct timespec& write);
    // The same, only while no other open holds the file: what an open for reading and writing
    // that shares nothing would need, so that a file another open holds keeps its times
    // (kErrorSharingViolation), without a second open of the file.
    [[nodiscard]] bool set_times_unshared(const struct timespec& access,
                                          const struct timespec& write);

    // Locks `length` bytes from `offset` without waiting: exclusive keeps every other open
    // from locking them, shared keeps others from locking them exclusively.  As on the
    // system: an exclusive lock may not overlap any lock, even of this open; a shared lock may
    // overlap this open's own locks; each lock is released by an unlock of exactly its range
    // (an exclusive one before a shared one of the same range), else kErrorNotLocked.
    // kErrorInvalidParameter when offset is not below kLockLimit.
    [[nodiscard]] bool lock(std::uint64_t offset, std::uint64_t length, bool exclusive);
    bool unlock(std::uint64_t offset, std::uint64_t length);

  private:
    File() = default;
    bool take_lock_twin();
    bool apply_held(std::uint64_t start, std::uint64_t end);
    // The held ranges' invariants, for assertions in debug builds (mutex_ held): each lies
    // below kLockLimit, and none overlaps an earlier one exclusively (an exclusive lock is
    // only taken where no lock of this open lies).
    bool held_sane() const;

    struct Held {
        std::uint64_t start, end; // [start, end)
        bool exclusive;
    };

    int fd_ = -1;
    int lock_fd_ = -1; // carries every lock of this open: fd_ itself, or a read-write twin
    unsigned access_ = 0;
    bool lock_read_ = false;                // lock_fd_ can take shared locks
    bool lock_write_ = false;               // lock_fd_ can take exclusive locks
    bool wide_ = false;                     // fd_ has read access that was not asked for
    unsigned marks_ = 0;                    // share bytes this open holds
    std::vector<std::string> delete_names_; // names to delete at close (the file's own identity)
    // The file's identity; for a file the open made, looked up when first needed (mutex_ held).
    void know_identity() const;
    mutable dev_t dev_ = 0;
    mutable ino_t ino_ = 0;
    mutable bool identity_known_ = true;
    std::string native_;
    mutable std::mutex mutex_;
    std::vector<Held> held_;
};

// A share-mode open for callers that may not allocate, the diagnostic log above all: `native`
// is a Linux path as native_path or resolve_path made it, and the open is for reading and
// writing, neither truncating nor deleting at close.  The share mode, the dispositions that
// keep a file's content, the read-only attribute and the errors are those of File::open.
// The descriptor, or -1 with the last error.
[[nodiscard]] int open_native_shared(const char* native, const OpenRequest& request);
// Closes a descriptor from open_native_shared; its share modes go with it.
void close_native_shared(int fd);

} // namespace zplat
