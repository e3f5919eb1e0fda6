// The terminal file table, its hooks and the open modes.
//
// The table is process-wide.  Claiming and releasing a slot take one small mutex, since a
// serving context's thread and a local caller may share the table; the I/O on a slot is the
// business of whoever holds its handle.
#include "remotefiles/slot_table_internal.h"

#include "basekit/errno_names.h"
#include "filecore/serial_dev.h"
#include "schemakit/path_check.h"
#include "sockhub/sockhub.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <pthread.h>

namespace remotefiles {
namespace {

TerminalFileSlot g_table[TERMINAL_FILE_SLOTS] = {};
pthread_mutex_t g_table_lock = PTHREAD_MUTEX_INITIALIZER;

std::atomic<TerminalPathFunc> g_temp_path{nullptr};
std::atomic<TerminalPathFunc> g_cache_path{nullptr};
std::atomic<TerminalCopyProgressFunc> g_copy_progress{nullptr};

struct TableLock {
    TableLock() { pthread_mutex_lock(&g_table_lock); }
    ~TableLock() { pthread_mutex_unlock(&g_table_lock); }
    TableLock(const TableLock&) = delete;
    TableLock& operator=(const TableLock&) = delete;
};

// A free slot keeps fd and remote handle at -1, as released slots do.
struct TableInit {
    TableInit() {
        for (auto& s : g_table) {
            s.fd = -1;
            s.remote = -1;
        }
    }
} g_table_init;

constexpr std::size_t kPathCut = PATHCHECK_BUF_SIZE;

} // namespace

TerminalFileSlot* own_table() { return g_table; }

TerminalFileSlot* slot_of_handle(int handle, TerminalFileSlot* table) {
    if (handle < 1 || handle > TERMINAL_FILE_SLOTS)
        return nullptr;
    return &table_or_own(table)[handle - 1];
}

int claim_slot(TerminalFileSlot* table, const char* name, uint32_t flags) {
    TableLock lock;
    for (int i = 0; i < TERMINAL_FILE_SLOTS; ++i) {
        TerminalFileSlot& s = table[i];
        if (s.name)
            continue;
        char* copy = strdup(name);
        if (!copy) {
            errno = ENOMEM;
            return -1;
        }
        s.name = copy;
        s.fd = -1;
        s.remote = -1;
        s.context = 0;
        s.flags = flags;
        return i;
    }
    errno = EMFILE;
    return -1;
}

void release_slot(TerminalFileSlot& slot) {
    {
        TableLock lock;
        if (slot.flags & TF_CLOSING)
            return;
        slot.flags |= TF_CLOSING;
    }
    const int saved = errno;
    if (!(slot.flags & (TF_LOCAL | TF_SHARED_CNTX)) && slot.context &&
        IsValidSockCntx(slot.context))
        CloseSockCntx(slot.context);
    if (slot.fd >= 0) {
        if (slot.flags & TF_DEVICE)
            lDevFclose(slot.fd);
        else
            _Close(slot.fd);
    }
    TableLock lock;
    free(slot.name);
    slot.name = nullptr;
    slot.fd = -1;
    slot.remote = -1;
    slot.context = 0;
    slot.flags = 0;
    // A release follows a failure as often as not: the caller's error stays the one it saw.
    errno = saved;
}

TerminalPathFunc temp_path_hook() { return g_temp_path.load(); }
TerminalCopyProgressFunc copy_progress_hook() { return g_copy_progress.load(); }

bool expand_terminal_path(const char* path, char* out) {
    char cut[kPathCut + 1];
    std::size_t n = strnlen(path, kPathCut);
    memcpy(cut, path, n);
    cut[n] = '\0';
    if (!TerminalPathExpand(out, PATHCHECK_BUF_SIZE, cut, g_temp_path.load(), 0, nullptr))
        return false;
    for (char* p = out; *p; ++p)
        if (*p == '/')
            *p = '\\';
    return true;
}

bool parse_open_mode(const char* mode, OpenMode& out) {
    out = OpenMode{};
    if (!mode)
        return false;
    constexpr int rd = _O_RDONLY, rw = _O_RDWR, app = _O_RDWR | _O_APPEND,
                  trunc = _O_RDWR | _O_TRUNC;
    switch (mode[0]) {
    case 'a':
        out.flags = app, out.creates = true, out.to_end = true;
        return true;
    case 'w':
        out.flags = trunc, out.creates = true;
        return true;
    case 'r':
        out.flags = rd;
        return true;
    case 'd':
        out.device = true;
        return true;
    case 'b':
        out.binary = true;
        switch (mode[1]) {
        case '\0':
            out.flags = rw, out.creates = true;
            return true;
        case 'a':
            out.flags = app, out.creates = true;
            return true;
        case 'r':
            out.flags = rd;
            return true;
        case 'w':
            out.flags = trunc, out.creates = true;
            return true;
        default:
            return false;
        }
    default:
        return false;
    }
}

int open_file(const char* path, const OpenMode& mode, int explicit_flags) {
    if (explicit_flags != -1)
        return _Open(path, explicit_flags);
    int fd = _Open(path, mode.flags | kOpenShare);
    if (fd < 0 && errno == ENOENT && mode.creates)
        fd = _Open3(path, mode.flags | kOpenCreate, kCreatePermission);
    if (fd >= 0 && mode.to_end) {
        int8 end = 0;
        if (_LSeek8(fd, &end, 2) != 0) {
            const int e = errno;
            _Close(fd);
            errno = e;
            return -1;
        }
    }
    return fd;
}

void put_error(char* err, int errsize, int value) {
    if (err && errsize > 0)
        SystemErrnoToName(value, err, errsize);
}

} // namespace remotefiles

using namespace remotefiles;

void MDSetTempPathFunc(TerminalPathFunc func) noexcept { g_temp_path.store(func); }
void MDSetCachePathFunc(TerminalPathFunc func) noexcept { g_cache_path.store(func); }
void MDSetCopyProgressFunc(TerminalCopyProgressFunc func) noexcept {
    g_copy_progress.store(func);
}
