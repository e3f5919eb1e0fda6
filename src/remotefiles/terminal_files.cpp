// The local terminal file calls over the slot table.
#include "remotefiles/terminal_files.h"

#include "basekit/exmaz_winapi.h"
#include "filecore/line_io.h"
#include "filecore/serial_dev.h"
#include "remotefiles/slot_table_internal.h"
#include "schemakit/path_check.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace remotefiles;

namespace {

constexpr int kCopyBuffer = 65536;
constexpr int kCopyBufferSmall = 8192;

int fail(char* err, int errsize, int value) {
    put_error(err, errsize, value);
    errno = value;
    return -1;
}

// The errno of the call that just failed, as the caller's error text.
int fail_errno(char* err, int errsize) { return fail(err, errsize, errno); }

// Claims a local slot and opens it: the slot index, or -1 with errno.  `devinfo` receives a
// device's information text.
int open_local(TerminalFileSlot* table, const char* path, const char* mode, char* devinfo,
               int devinfo_size) {
    if (!path || !mode) {
        errno = EINVAL;
        return -1;
    }
    OpenMode m;
    // An unknown mode has no open flags: nothing is opened with flags nobody chose.
    if (!parse_open_mode(mode, m)) {
        errno = EINVAL;
        return -1;
    }
    char expanded[PATHCHECK_BUF_SIZE];
    if (!expand_terminal_path(path, expanded)) {
        errno = ENAMETOOLONG;
        return -1;
    }
    const int index = claim_slot(table, expanded, TF_LOCAL | TF_BINARY);
    if (index < 0)
        return -1;
    TerminalFileSlot& slot = table[index];
    if (m.device) {
        slot.flags |= TF_DEVICE;
        const char* info = nullptr;
        // A refused parameter fails without a call that sets errno.
        errno = 0;
        slot.fd = lDevFopen(expanded, mode, &info);
        const int e = slot.fd < 0 && errno == 0 ? EINVAL : errno;
        if (devinfo && devinfo_size > 0) {
            const char* text = info ? info : "";
            std::size_t n = strnlen(text, static_cast<std::size_t>(devinfo_size - 1));
            memcpy(devinfo, text, n);
            devinfo[n] = '\0';
        }
        errno = e;
    } else {
        slot.fd = open_file(expanded, m, -1);
    }
    if (slot.fd < 0) {
        release_slot(slot);
        return -1;
    }
    return index;
}

// The slot of a handle that names a file (no device), else NULL with errno EBADF.
TerminalFileSlot* file_slot(int handle, TerminalFileSlot* table) {
    TerminalFileSlot* s = slot_of_handle(handle, table);
    if (!s || (s->flags & TF_DEVICE)) {
        errno = EBADF;
        return nullptr;
    }
    return s;
}

bool read_position(int fd, int8& out) {
    out = 0;
    if (_LSeek8(fd, &out, 1) != 0) {
        out = -1;
        return false;
    }
    return true;
}

// Writes all of `n` bytes; false with errno (ENOSPC for a short write).
bool write_all(int fd, const char* data, int n) {
    const int w = _Write(fd, data, n);
    if (w < 0)
        return false;
    if (w != n) {
        errno = ENOSPC;
        return false;
    }
    return true;
}

void put_utc(int32_t* out, const struct statx_timestamp& t) {
    const time_t sec = static_cast<time_t>(t.tv_sec);
    struct tm tm {};
    gmtime_r(&sec, &tm);
    out[0] = tm.tm_year + 1900;
    out[1] = tm.tm_mon + 1;
    out[2] = tm.tm_mday;
    out[3] = tm.tm_hour;
    out[4] = tm.tm_min;
    out[5] = tm.tm_sec;
}

} // namespace

int TerminalFopen(const char* path, const char* mode, TerminalFileSlot* table, char* err,
                  int errsize, char* devinfo, int devinfo_size) noexcept {
    const int index = open_local(table_or_own(table), path, mode, devinfo, devinfo_size);
    if (index < 0)
        return fail_errno(err, errsize);
    return index + 1;
}

int TerminalFopenEx(const char* path, const char* mode, int8* position, TerminalFileSlot* table,
                    char* err, int errsize) noexcept {
    if (mode && mode[0] == 'd')
        return fail(err, errsize, EINVAL);
    TerminalFileSlot* t = table_or_own(table);
    const int index = open_local(t, path, mode, nullptr, 0);
    if (index < 0)
        return fail_errno(err, errsize);
    // The mark goes on the library's slot of that number, whatever table was given.
    own_table()[index].flags |= TF_RAW;
    if (position)
        read_position(t[index].fd, *position);
    return index + 1;
}

int TerminalFclose(int handle) noexcept {
    if (TerminalFileSlot* s = slot_of_handle(handle, nullptr))
        release_slot(*s);
    return 0;
}

int TerminalFwrite(int handle, const void* data, int length, TerminalFileSlot* table, char* err,
                   int errsize) noexcept {
    TerminalFileSlot* s = slot_of_handle(handle, table);
    if (!s)
        return fail(err, errsize, EBADF);
    int n;
    if (s->flags & TF_DEVICE) {
        n = lDevFwrite(s->fd, static_cast<const unsigned char*>(data), length);
    } else {
        n = _Write(s->fd, data, length);
        if (n >= 0 && !(s->flags & (TF_BINARY | TF_RAW)) && _Write(s->fd, "\r\n", 2) < 0)
            n = -1;
    }
    return n < 0 ? fail_errno(err, errsize) : n;
}

int TerminalFread(int handle, void* buffer, int length, int raw, TerminalFileSlot* table,
                  char* err, int errsize) noexcept {
    TerminalFileSlot* s = slot_of_handle(handle, table);
    if (!s)
        return fail(err, errsize, EBADF);
    int n;
    if (s->flags & TF_DEVICE) {
        n = lDevFread(s->fd, static_cast<unsigned char*>(buffer), length);
    } else if ((s->flags & (TF_RAW | TF_BINARY)) || raw) {
        n = _Read(s->fd, buffer, length);
    } else {
        errno = 0;
        n = GetLineEx(s->fd, static_cast<char*>(buffer), length, 1);
        if (n == 0 && errno != 0)
            n = -1;
    }
    return n < 0 ? fail_errno(err, errsize) : n;
}

int TerminalFGetLineEx(int handle, char* buffer, int size, int, TerminalFileSlot* table,
                       char* err, int errsize) noexcept {
    TerminalFileSlot* s = slot_of_handle(handle, table);
    if (!s)
        return fail(err, errsize, EBADF);
    // GetLineEx answers 0 both at the end and on failure: errno tells them apart.
    errno = 0;
    const int n = GetLineEx(s->fd, buffer, size, 1);
    if (n == 0 && errno != 0)
        return fail_errno(err, errsize);
    return n;
}

int TerminalFPutLine(int handle, const char* text, TerminalFileSlot* table, char* err,
                     int errsize) noexcept {
    TerminalFileSlot* s = slot_of_handle(handle, table);
    if (!s || !text)
        return fail(err, errsize, EBADF);
    if (s->flags & TF_DEVICE) {
        errno = EINVAL;
        return -1;
    }
    const std::size_t len = strlen(text);
    if (len > 0x7FFFFFFD)
        return fail(err, errsize, EBADF);
    const int n = static_cast<int>(len);
    if (!write_all(s->fd, text, n) || !write_all(s->fd, "\r\n", 2))
        return fail(err, errsize, EBADF);
    return n;
}

int TerminalFseek(int handle, int8* position, int origin, TerminalFileSlot* table, char* err,
                  int errsize) noexcept {
    TerminalFileSlot* s = file_slot(handle, table);
    if (!s || !position || _LSeek8(s->fd, position, origin) != 0)
        return fail(err, errsize, EBADF);
    return 0;
}

int TerminalFgetsize(int handle, TerminalFileSlot* table, char* err, int errsize,
                     int8* size) noexcept {
    int8 ignored;
    int8& out = size ? *size : ignored;
    out = -1;
    TerminalFileSlot* s = file_slot(handle, table);
    if (!s || !(s->flags & TF_BINARY))
        return fail(err, errsize, EBADF);
    int8 here = 0, end = 0;
    if (_LSeek8(s->fd, &here, 1) != 0 || _LSeek8(s->fd, &end, 2) != 0)
        return fail_errno(err, errsize);
    if (_LSeek8(s->fd, &here, 0) != 0)
        return fail_errno(err, errsize);
    out = end;
    return 0;
}

int TerminalFinfo(int handle, StatInfo* status, int32_t* times, TerminalFileSlot* table,
                  char* err, int errsize) noexcept {
    TerminalFileSlot* s = file_slot(handle, table);
    if (!s || !status)
        return fail(err, errsize, EBADF);
    if (_MFstat(s->fd, status) != 0)
        return fail_errno(err, errsize);
    const TerminalFileSlot& own = own_table()[handle - 1];
    if (!own.name)
        return fail(err, errsize, EBADF);
    HANDLE h = CreateFileExMaz(own.name, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return fail(err, errsize, EBADF);
    const int fd = static_cast<int>(reinterpret_cast<intptr_t>(h));
    struct statx sx {};
    const bool got = statx(fd, "", AT_EMPTY_PATH, STATX_BTIME | STATX_MTIME, &sx) == 0 &&
                     (sx.stx_mask & STATX_MTIME);
    close(fd);
    if (!got || !times) {
        errno = EBADF;
        return 0;
    }
    // A file system without birth times gives the last write as the creation, as the
    // platform's own file times do.
    put_utc(times, (sx.stx_mask & STATX_BTIME) ? sx.stx_btime : sx.stx_mtime);
    put_utc(times + 6, sx.stx_mtime);
    return 0;
}

int TerminalFchsize(int handle, const int8* size, char* err, int errsize) noexcept {
    TerminalFileSlot* s = file_slot(handle, nullptr);
    if (!s || !size)
        return fail(err, errsize, EBADF);
    if (_ChSize8(s->fd, *size) != 0)
        return fail_errno(err, errsize);
    return 0;
}

int TerminalFcopy(int source, int dest, int8* source_pos, int8* dest_pos, char* err,
                  int errsize) noexcept {
    TerminalFileSlot* from = file_slot(source, nullptr);
    TerminalFileSlot* to = file_slot(dest, nullptr);
    if (!from || !to)
        return fail(err, errsize, EBADF);
    int capacity = kCopyBuffer;
    char* buffer = static_cast<char*>(malloc(capacity));
    if (!buffer) {
        capacity = kCopyBufferSmall;
        buffer = static_cast<char*>(malloc(capacity));
    }
    if (!buffer)
        return fail(err, errsize, ENOMEM);
    int failure = 0;
    int8 at = source_pos ? *source_pos : 0;
    int8 dat = dest_pos ? *dest_pos : 0;
    if (_LSeek8(from->fd, &at, 0) != 0 || _LSeek8(to->fd, &dat, 0) != 0)
        failure = errno;
    while (!failure) {
        const int n = _Read(from->fd, buffer, capacity);
        if (n < 0) {
            failure = errno;
            break;
        }
        if (n > 0 && !write_all(to->fd, buffer, n)) {
            failure = errno;
            break;
        }
        if (n < capacity)
            break;
    }
    free(buffer);
    if (source_pos)
        read_position(from->fd, *source_pos);
    if (dest_pos)
        read_position(to->fd, *dest_pos);
    if (failure)
        return fail(err, errsize, failure);
    return 0;
}

int TerminalFlockfF(int handle, char* err, int errsize, int) noexcept {
    TerminalFileSlot* s = slot_of_handle(handle, nullptr);
    if (!s)
        return fail(err, errsize, EBADF);
    return _LockfF(s->fd) == 0 ? 0 : fail_errno(err, errsize);
}

int TerminalFunlockfF(int handle, char* err, int errsize, int) noexcept {
    TerminalFileSlot* s = slot_of_handle(handle, nullptr);
    if (!s)
        return fail(err, errsize, EBADF);
    return _UnlockfF(s->fd) == 0 ? 0 : fail_errno(err, errsize);
}
