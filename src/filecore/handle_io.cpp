// The calls on virtual file handles: opening and closing them, and the I/O that opens a
// handle's system file on demand.
#include "filecore/filecore_internal.h"

#include "basekit/diag_log.h"
#include "basekit/heap.h"
#include "basekit/str_alloc.h"

#include <cerrno>
#include <cstdio>

using namespace filecore;

namespace {

// The result of BFlush when the data could not be written through.
constexpr int kFlushFailed = 301;

// The load of the library makes the table; without it, opens try again and fail while memory
// is short.
__attribute__((constructor)) void filecore_load() {
    if (InitFileIo() < 0)
        SaveToLog(1, "fileio(%d) %d", 110, errno);
}

// The descriptor of an entry, its system file opened when closed.  A use of a file that is
// open already moves it one place toward the back of the open list, when `use` says so.
int ready(FileEntry* e, bool use) {
    if (e->fd == kClosedFile)
        return open_system_file(e);
    if (use) {
        std::lock_guard<std::recursive_mutex> hold(core().lock);
        move_back_one(e);
    }
    return e->fd;
}

BHandle open_handle(const char* name, std::uint32_t flags, std::uint32_t permission, bool erase,
                    bool open_now) {
    FileEntry* e = take_entry(name);
    if (!e)
        return -1;
    e->fd = kClosedFile;
    e->flags = flags;
    e->permission = permission;
    if (open_now && open_system_file(e) < 0) {
        const int err = errno;
        release_entry(e);
        errno = err;
        return -1;
    }
    // Marked only once opened: a failed open must not erase a file it never had.
    if (erase)
        e->state |= kEraseOnClose;
    return static_cast<BHandle>(e->handle);
}

int bad_handle() {
    errno = EBADF;
    return -1;
}

} // namespace

int InitFileIo(void) noexcept {
    if (!ensure_table()) {
        errno = ENOMEM;
        return -1;
    }
    return 0;
}

int ReInitFileIo(int limit) noexcept {
    core().open_limit = static_cast<std::uint32_t>(limit);
    return 0;
}

void FinishFileIo(void) noexcept {
    FileCore& g = core();
    stop_workers();
    for (FileEntry* e = g.back; e; e = e->prev) {
        if (e->fd >= 0) {
            _Close(e->fd);
            if (e->state & kEraseOnClose)
                _EraseF(e->name);
        }
    }
    {
        std::lock_guard<std::recursive_mutex> hold(g.lock);
        g.open_count = 0;
        free_tables();
    }
}

BHandle BOpen(const char* name, int flags) noexcept {
    return open_handle(name, static_cast<std::uint32_t>(flags), kDefaultPermission, false, true);
}

BHandle BOpen3(const char* name, int flags, int permission) noexcept {
    return open_handle(name, static_cast<std::uint32_t>(flags),
                       static_cast<std::uint32_t>(permission), false, true);
}

BHandle BsOpen(const char* name, int flags, int erase) noexcept {
    return open_handle(name, static_cast<std::uint32_t>(flags), kDefaultPermission, erase < 0,
                       true);
}

BHandle BOpenT(const char* name, int permission) noexcept {
    return open_handle(name, kReadWriteCreate, static_cast<std::uint32_t>(permission), false, true);
}

BHandle BOpenTNonBlock(const char* name, int permission) noexcept {
    return open_handle(name, kReadWriteCreate, static_cast<std::uint32_t>(permission), false,
                       false);
}

BHandle BOpen3NonBlock(const char* name, int flags, int permission) noexcept {
    return open_handle(name, static_cast<std::uint32_t>(flags),
                       static_cast<std::uint32_t>(permission), false, false);
}

BHandle BCreat(const char* name, unsigned permission) noexcept {
    // The entry first: without one, the file is left untouched.
    FileEntry* e = take_entry(name);
    if (!e)
        return -1;
    make_room(nullptr, true);
    int fd;
    for (;;) {
        fd = _Creat(name, permission);
        if (fd >= 0)
            break;
        if (errno == EMFILE && close_first_closable(nullptr))
            continue;
        const int err = errno;
        uncount();
        release_entry(e);
        errno = err;
        return -1;
    }
    e->flags = _O_WRONLY;
    e->permission = permission;
    e->state = kOpenedBefore;
    e->fd = fd;
    std::lock_guard<std::recursive_mutex> hold(core().lock);
    link_front(e);
    return static_cast<BHandle>(e->handle);
}

int BClose(BHandle handle) noexcept {
    if (handle < kReservedHandles)
        return _Close(handle);
    FileEntry* e = find_entry(handle, true);
    return e ? release_entry(e) : -1;
}

int BFreeHandle(void) noexcept {
    if (!close_first_closable(nullptr))
        return bad_handle();
    return 0;
}

int BErase(BHandle handle) noexcept {
    if (handle < kReservedHandles)
        return bad_handle();
    FileEntry* e = find_entry(handle, true);
    if (!e)
        return -1;
    if (e->fd >= 0)
        close_system_file(e);
    const int result = _EraseF(e->name);
    const int err = errno;
    e->state &= static_cast<std::uint8_t>(~kEraseOnClose);
    release_entry(e);
    errno = err;
    return result;
}

int BEraseName(const char* name) noexcept { return _EraseF(name); }

int BRename(BHandle handle, const char* new_name) noexcept {
    if (handle < kReservedHandles)
        return bad_handle();
    FileEntry* e = find_entry(handle, true);
    if (!e)
        return -1;
    // The copy first, so that a renamed file is never left under a name the entry lacks.
    char* copy = StrAlloc(new_name);
    if (!copy) {
        errno = new_name ? ENOMEM : EINVAL;
        return -1;
    }
    if (e->fd >= 0)
        close_system_file(e);
    const int result = _Rename(e->name, new_name);
    if (result == 0) {
        Afree(e->name);
        e->name = copy;
    } else {
        const int err = errno;
        Afree(copy);
        errno = err;
    }
    return result;
}

const char* BFullName(BHandle handle) noexcept {
    FileCore& g = core();
    const int err = errno;
    if (handle >= kReservedHandles) {
        const std::uint32_t page = static_cast<std::uint32_t>(handle) >> kSlotBits;
        if (page < static_cast<std::uint32_t>(g.page_count)) {
            const FileEntry& e = g.pages[page][handle & (kPageSlots - 1)];
            if (e.fd != kFreeEntry && e.name)
                return e.name;
        }
    }
    std::snprintf(g.full_name, sizeof g.full_name, "%d", handle);
    errno = err;
    return g.full_name;
}

int BFstat(BHandle handle, FileStat* record) noexcept {
    if (handle < kReservedHandles)
        return _Fstat(handle, record);
    FileEntry* e = find_entry(handle, true);
    int fd = e ? ready(e, false) : -1;
    return fd < 0 ? -1 : _Fstat(fd, record);
}

int BMFstat(BHandle handle, StatInfo* record) noexcept {
    if (handle < kReservedHandles)
        return _MFstat(handle, record);
    FileEntry* e = find_entry(handle, true);
    int fd = e ? ready(e, false) : -1;
    return fd < 0 ? -1 : _MFstat(fd, record);
}

int BLseek8(BHandle handle, int8* position, int whence) noexcept {
    if (handle < kReservedHandles)
        return _LSeek8(handle, position, whence);
    FileEntry* e = find_entry(handle, true);
    int fd = e ? ready(e, true) : -1;
    if (fd < 0 || _LSeek8(fd, position, whence) < 0)
        return -1;
    e->saved_position = *position;
    e->state |= kRestorePosition;
    return 0;
}

int BLseek(BHandle handle, int offset, int whence) noexcept {
    int8 position = offset;
    if (BLseek8(handle, &position, whence) < 0)
        return -1;
    return static_cast<int>(static_cast<std::uint32_t>(position));
}

int BLseekToBegin(BHandle handle) noexcept {
    int8 position = 0;
    return BLseek8(handle, &position, 0) < 0 ? -1 : 0;
}

namespace {

// The descriptor for a transfer at `position`: the file positioned there, and the position
// kept as the saved one.  -1 when either fails.
int positioned(BHandle handle, int8 position) {
    if (handle < kReservedHandles)
        return _LSeek8(handle, &position, 0) < 0 ? -1 : handle;
    FileEntry* e = find_entry(handle, true);
    int fd = e ? ready(e, true) : -1;
    if (fd < 0 || _LSeek8(fd, &position, 0) < 0)
        return -1;
    e->saved_position = position;
    return fd;
}

// The descriptor of a handle of 8 or more for a use that moves it toward the back.
int in_use(BHandle handle) {
    FileEntry* e = find_entry(handle, true);
    return e ? ready(e, true) : -1;
}

} // namespace

int BRead(BHandle handle, void* buffer, unsigned size) noexcept {
    if (handle < kReservedHandles)
        return _Read(handle, buffer, static_cast<int>(size));
    int fd = in_use(handle);
    return fd < 0 ? -1 : _Read(fd, buffer, static_cast<int>(size));
}

int BPRead(BHandle handle, void* buffer, unsigned size, int8 position) noexcept {
    int fd = positioned(handle, position);
    return fd < 0 ? -1 : _Read(fd, buffer, static_cast<int>(size));
}

int BWrite(BHandle handle, const void* data, unsigned size) noexcept {
    if (handle < kReservedHandles)
        return _Write(handle, data, static_cast<int>(size));
    int fd = in_use(handle);
    return fd < 0 ? -1 : _Write(fd, data, static_cast<int>(size));
}

int BPWrite(BHandle handle, const void* data, unsigned size, int8 position) noexcept {
    int fd = positioned(handle, position);
    return fd < 0 ? -1 : _Write(fd, data, static_cast<int>(size));
}

int BChSize8(BHandle handle, int8 size) noexcept {
    if (handle < kReservedHandles)
        return _ChSize8(handle, size);
    int fd = in_use(handle);
    return fd < 0 ? -1 : _ChSize8(fd, size);
}

int BChSize(BHandle handle, int size) noexcept { return BChSize8(handle, size); }

int BLockfF(BHandle handle) noexcept {
    if (handle < kReservedHandles)
        return bad_handle();
    FileEntry* e = find_entry(handle, true);
    int fd = e ? ready(e, true) : -1;
    if (fd < 0 || _LockfF(fd) < 0)
        return -1;
    e->locked = 1;
    return 0;
}

int BUnlockfF(BHandle handle) noexcept {
    if (handle < kReservedHandles)
        return bad_handle();
    FileEntry* e = find_entry(handle, true);
    if (!e)
        return -1;
    if (!e->locked)
        return 0;
    e->locked = 0;
    // A closed system file holds no lock any more.
    if (e->fd < 0)
        return 0;
    {
        std::lock_guard<std::recursive_mutex> hold(core().lock);
        move_back_one(e);
    }
    return _UnlockfF(e->fd) < 0 ? -1 : 0;
}

int BFlush(BHandle handle) noexcept {
    if (handle < kReservedHandles)
        return 0;
    FileEntry* e = find_entry(handle, true);
    if (!e)
        return -1;
    if (e->fd == kClosedFile)
        return 0;
    return _Flush(e->fd) < 0 ? kFlushFailed : 0;
}
