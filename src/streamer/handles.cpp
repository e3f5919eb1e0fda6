// The handle table of buffered files: entries in blocks of 32 that only grow, the busy mark
// that lets calls on different handles run in parallel, opening with its mode string,
// closing, positioning, size, status, locks, copying, the remote link and the shutdown.
#include "streamer/streamer_internal.h"

#include "basekit/diag_log.h"
#include "basekit/file_layer.h"
#include "basekit/heap.h"
#include "filecore/filecore.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <new>

namespace streamer {
namespace {

constexpr std::size_t kMaxBlocks = 8192;

struct Block {
    Entry entries[kBlockEntries];
};

struct State {
    std::recursive_mutex lock;
    std::condition_variable_any cleared;
    // The chain of blocks: slots filled in order and never emptied, so that a handle is looked
    // up without the lock.
    std::atomic<Block*> blocks[kMaxBlocks] = {};
    std::atomic<std::size_t> block_count{0};
    bool running = true;
    std::atomic<int> waiters{0}; // shutdowns waiting for a busy mark to clear
    char name_buffer[16] = {};
};

// Made at load and never destroyed: other libraries may still close files at exit.
State& g_state = *new State;

inline State& state() { return g_state; }

constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";
constexpr int kNotRemote = ENOSYS; // the link's answer for a name it does not serve

int no_remote_open(const char*, const char*, int8*, char*) {
    errno = kNotRemote;
    return -1;
}

Link g_link = {no_remote_open, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
               nullptr,        nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
bool g_link_installed = false;

void release_impl(Entry* e) {
    State& s = state();
    e->busy.store(0, std::memory_order_release);
    // A shutdown that starts waiting just after this check wakes by itself a moment later.
    if (s.waiters.load(std::memory_order_relaxed) > 0) {
        std::lock_guard<std::recursive_mutex> hold(s.lock);
        s.cleared.notify_all();
    }
}

Entry* entry_at(const State& s, nHandle h) {
    if (h < 1)
        return nullptr;
    const std::size_t index = static_cast<std::size_t>(h) - 1;
    if (index / kBlockEntries >= s.block_count.load())
        return nullptr;
    return &s.blocks[index / kBlockEntries].load()->entries[index % kBlockEntries];
}

// Takes a handle's busy mark; nullptr (logged, EINVAL) when the handle cannot be used.
Entry* acquire_impl(nHandle h, int line, bool when_done) {
    State& s = state();
    Entry* e = entry_at(s, h);
    int32_t idle = 0;
    if (e && e->busy.compare_exchange_strong(idle, 1, std::memory_order_acquire)) {
        // The kind and number change only under the busy mark, so they hold now.
        if (e->kind != kFree && e->handle == h)
            return e;
        release_impl(e);
    }
    std::lock_guard<std::recursive_mutex> hold(s.lock);
    if (!e) {
        SaveToLog(1, "b_io(%d) handle=%d", 2189, h);
    } else if (e->handle != h && e->kind != kFree) {
        SaveToLog(1, "b_io(%d) handle=%d", 2210, h);
    } else if (const int32_t busy = e->busy.load()) {
        if (!when_done)
            SaveToLog(1, "b_io(%d) handle=%d lock=%d", 2215, h, busy);
        else if (e->dirtyPage)
            SaveToLog(1,
                      "b_io(%d) Awaryjne zamkniecie programu w trakcie operacji plikowej, "
                      "plik moze byc nie wpelni odpisany na dysk.",
                      2218);
    } else if (e->kind == kFree) {
        SaveToLog(1, "b_io(%d) handle=%d enFileNotOpened", 2227, h);
    } else {
        idle = 0;
        if (e->busy.compare_exchange_strong(idle, 1))
            return e; // it was busy a moment ago
        SaveToLog(1, "b_io(%d) handle=%d lock=%d", 2215, h, idle);
    }
    SaveToLog(1, "b_io(%d)", line);
    errno = EINVAL;
    return nullptr;
}

void reset_entry(Entry& e, int32_t number, uint32_t kind) {
    e.kind = kind;
    e.handle = number;
    e.file = static_cast<uint32_t>(-1);
    e.position = 0;
    e.pages = nullptr;
    e.dirtyPage = nullptr;
    e.logName = nullptr;
    e.badUtf8Lines = 0;
    e.pageCount = 0;
    e.flags = 0;
}

// A free entry, marked busy with the kind; nullptr with ENOMEM.
Entry* allocate_entry(uint32_t kind) {
    State& s = state();
    std::lock_guard<std::recursive_mutex> hold(s.lock);
    const std::size_t count = s.block_count.load();
    for (std::size_t b = 0; b < count; ++b) {
        for (int i = 0; i < kBlockEntries; ++i) {
            Entry& e = s.blocks[b].load()->entries[i];
            int32_t idle = 0;
            if (e.kind == kFree && e.busy.compare_exchange_strong(idle, 1)) {
                reset_entry(e, static_cast<int32_t>(b * kBlockEntries + i + 1), kind);
                return &e;
            }
        }
    }
    Block* block = count < kMaxBlocks ? new (std::nothrow) Block : nullptr;
    if (!block) {
        SaveToLog(1, "b_io(%d)", 2139);
        errno = ENOMEM;
        return nullptr;
    }
    Entry& e = block->entries[0];
    e.busy.store(1);
    reset_entry(e, static_cast<int32_t>(count * kBlockEntries + 1), kind);
    s.blocks[count].store(block);
    s.block_count.store(count + 1);
    return &e;
}

// Clears the entry; its busy mark stays with the caller.
void free_entry(Entry& e) {
    drop_pages(e);
    Afree(e.logName);
    State& s = state();
    {
        std::lock_guard<std::recursive_mutex> hold(s.lock);
        e.logName = nullptr;
        e.kind = kFree;
        e.handle = -1;
        e.file = static_cast<uint32_t>(-1);
        e.position = 0;
        e.flags &= ~(kFlagSeekFirst | kFlagLfOnly | kFlagAppend);
    }
}

int close_file(Entry& e) {
    if (e.kind == kLocal) {
        std::lock_guard<std::recursive_mutex> hold(library_lock());
        return BClose(e.fd());
    }
    if (!link().close) {
        errno = ENOSYS;
        return -1;
    }
    return link().close(e.fd()) == 0 ? 0 : -1;
}

// Flushes, closes and frees; the flush's error is the one reported.
int close_entry(Entry& e, int kind_line) {
    if (e.kind != kLocal && e.kind != kRemote) {
        refuse(kind_line);
        free_entry(e);
        return -1;
    }
    int result = 0, err = 0;
    if (flush_dirty(e, false) < 0) {
        result = -1;
        err = errno;
    }
    if (close_file(e) < 0 && result == 0) {
        result = -1;
        err = errno;
    }
    free_entry(e);
    if (result < 0)
        errno = err;
    return result;
}

struct Mode {
    int flags = 0;
    bool append = false;
    bool writes = false;
    bool bom_letter = false; // w, bw: the mark always; a, ba: on an empty file
    bool at_end = false;
};

// The open flags of a mode letter; -1 (logged) for a refused one.
int parse_mode(const char* letters, Mode& m) {
    if (!std::strcmp(letters, "r") || !std::strcmp(letters, "br")) {
        m.flags = _O_RDONLY;
    } else if (!std::strcmp(letters, "w") || !std::strcmp(letters, "bw")) {
        m.flags = _O_RDWR | _O_TRUNC;
        m.bom_letter = true;
    } else if (!std::strcmp(letters, "a") || !std::strcmp(letters, "ba")) {
        m.flags = _O_RDWR | _O_APPEND;
        m.bom_letter = m.at_end = true;
    } else if (!std::strcmp(letters, "b")) {
        m.flags = _O_RDWR;
    } else if (!std::strcmp(letters, "l")) {
        m.flags = _O_RDWR;
        m.append = true;
    } else if (letters[0] == 'd') {
        SaveToLog(1, "b_io(%d) %s", 335, letters);
        errno = EINVAL;
        return -1;
    } else if (letters[0] == 'b') {
        SaveToLog(1, "b_io(%d) %s", 362, letters);
        errno = EINVAL;
        return -1;
    } else {
        return refuse(393);
    }
    m.writes = m.flags != _O_RDONLY;
    m.flags |= OPEN_DENY_NONE;
    return 0;
}

// Writes the byte-order mark through the cache and, when asked, out to the file.
int write_mark(Entry& e, bool flush) {
    if (write_bytes(e, kByteOrderMark, 3) != 3)
        return -1;
    return flush ? flush_dirty(e, false) : 0;
}

// Whether a file of `size` bytes begins with the byte-order mark; leaves its position at 0.
bool starts_with_mark(Entry& e, int8 size) {
    if (size < 3)
        return false;
    unsigned char head[3] = {};
    std::lock_guard<std::recursive_mutex> hold(library_lock());
    int8 begin = 0;
    const bool read = BRead(e.fd(), head, 3) == 3;
    BLseek8(e.fd(), &begin, 0);
    return read && std::memcmp(head, kByteOrderMark, 3) == 0;
}

int open_local(Entry& e, const char* name, const Mode& m, bool& fresh_or_empty) {
    const bool mark_appends = !(e.flags & kFlagNoBom);
    int h;
    {
        std::lock_guard<std::recursive_mutex> hold(library_lock());
        h = BOpen(name, m.flags);
        e.kind = kLocal;
    }
    if (h >= 0) {
        e.file = static_cast<uint32_t>(h);
        FileStat st;
        if (_Stat(name, &st) == 0 && (st.mode & FILESTAT_DIRECTORY)) {
            close_file(e);
            e.file = static_cast<uint32_t>(-1);
            errno = EACCES;
            return -1;
        }
        if (m.append || (m.at_end && (e.flags & kFlagUtf8))) {
            int8 end = 0;
            if (file_seek(e, &end, 2) < 0)
                return -1;
            int8 begin = 0;
            if (file_seek(e, &begin, 0) < 0)
                return -1;
            fresh_or_empty = end == 0;
            if (m.append && end == 0 && mark_appends && write_mark(e, true) < 0) {
                SaveToLog(1, "b_io(%d)", 442);
                return -1;
            }
            // A file that starts with the UTF-8 byte-order mark takes its appends in UTF-8,
            // never as raw Mazovia bytes: the mark just written or one already there.
            if (m.append && mark_appends && (end == 0 || starts_with_mark(e, end)))
                e.flags |= kFlagUtf8;
        }
        e.position = 0;
        return 0;
    }
    if (errno != ENOENT || !m.writes)
        return -1;
    {
        std::lock_guard<std::recursive_mutex> hold(library_lock());
        h = BOpen3(name, (m.flags & ~_O_TRUNC) | _O_CREAT, 0600);
    }
    if (h < 0)
        return -1;
    e.file = static_cast<uint32_t>(h);
    e.position = 0;
    fresh_or_empty = true;
    if (m.append && mark_appends) {
        if (write_mark(e, true) < 0) {
            SaveToLog(1, "b_io(%d)", 478);
            return -1;
        }
        e.flags |= kFlagUtf8;
    }
    return 0;
}

} // namespace

std::recursive_mutex& library_lock() { return state().lock; }
Link& link() { return g_link; }

Entry* acquire(nHandle h, int line, bool when_done) { return acquire_impl(h, line, when_done); }
void release_entry(Entry* e) { release_impl(e); }

int refuse(int line, int err) {
    SaveToLog(1, "b_io(%d)", line);
    errno = err;
    return -1;
}

} // namespace streamer

using namespace streamer;

nHandle nFopen(const char* name, const char* mode, int kind, int) noexcept {
    if ((kind != 1 && kind != 2) || !name || !mode)
        return refuse(293);
    Entry* e = allocate_entry(static_cast<uint32_t>(kind));
    if (!e) {
        SaveToLog(1, "b_io(%d)", 299);
        errno = ENOMEM;
        return -1;
    }
    const char* letters = mode;
    if (*letters == 'u') {
        e->flags |= kFlagUtf8;
        ++letters;
    } else if (*letters == 'U') {
        e->flags |= kFlagUtf8 | kFlagNoBom;
        ++letters;
    }
    auto fail = [&](bool opened) {
        int err = errno;
        if (opened)
            close_file(*e);
        free_entry(*e);
        release_entry(e);
        errno = err;
        return -1;
    };
    Mode m;
    if (parse_mode(letters, m) < 0)
        return fail(false);
    if (m.append) {
        if (kind == 2) {
            refuse(371);
            return fail(false);
        }
        e->flags |= kFlagAppend;
        const std::size_t n = std::strlen(name) + 1;
        e->logName = static_cast<char*>(Amalloc(n));
        if (!e->logName) {
            refuse(382, ENOMEM);
            return fail(false);
        }
        std::memcpy(e->logName, name, n);
    }
    bool fresh_or_empty = false;
    bool opened = false;
    if (kind == 2) {
        char lf_only = 0;
        int8 position = 0;
        int r = link().open(name, letters, &position, &lf_only);
        if (r >= 0) {
            e->file = static_cast<uint32_t>(r);
            e->position = position;
            if (lf_only & 1)
                e->flags |= kFlagLfOnly;
            fresh_or_empty = position == 0;
            opened = true;
        } else if (r != -1 || errno != kNotRemote) {
            if (r != -1 && errno == 0)
                errno = EIO;
            return fail(false);
        }
        // When the open was not remote, the name below is a local file.
    }
    if (!opened) {
        if (open_local(*e, name, m, fresh_or_empty) < 0)
            return fail(e->file != static_cast<uint32_t>(-1) && e->kind == kLocal);
        opened = true;
    }
    const bool mark = (e->flags & kFlagUtf8) && !(e->flags & kFlagNoBom) && !m.append &&
                      m.bom_letter && (!m.at_end || fresh_or_empty);
    if (mark) {
        e->position = 0;
        if (write_mark(*e, false) < 0)
            return fail(true);
    }
    nHandle h = e->handle;
    release_entry(e);
    return h;
}

int nClose(nHandle handle) noexcept {
    Use e(handle, 690);
    return e ? close_entry(*e, 695) : -1;
}

int nCloseWhenDone(nHandle handle) noexcept {
    Use e(handle, 732, true);
    return e ? close_entry(*e, 737) : -1;
}

int nFlushEx(nHandle handle, int commit) noexcept {
    Use e(handle, 505);
    if (!e)
        return -1;
    if (flush_dirty(*e, commit != 0) < 0) {
        e->position = -1;
        return -1;
    }
    return 0;
}

int nGetClientDirectAccess(nHandle handle) noexcept {
    Use e(handle, 3280);
    if (!e)
        return -1;
    if (e->kind != kRemote)
        return refuse(3284);
    if (flush_dirty(*e, true) < 0) {
        e->position = -1;
        return -1;
    }
    drop_pages(*e);
    return e->fd();
}

static int seek_entry(Entry& e, int8* offset, int whence) {
    if (e.flags & kFlagAppend) {
        *offset = -1;
        return refuse(542);
    }
    const int8 pos = e.position;
    if (whence == 0 || (whence == 1 && pos >= 0 && pos + *offset >= 0)) {
        e.position = whence == 0 ? *offset : pos + *offset;
        e.flags |= kFlagSeekFirst;
        if (e.position < 0) {
            e.position = -1;
            *offset = -1;
            errno = EINVAL;
            return -1;
        }
        *offset = e.position;
        return 0;
    }
    int8 moved = *offset;
    if (flush_dirty(e, false) < 0 || file_seek(e, &moved, whence) < 0) {
        e.position = -1;
        *offset = -1;
        return -1;
    }
    e.position = moved;
    *offset = moved;
    return 0;
}

int nLSeek8(nHandle handle, int8* offset, int whence) noexcept {
    Use e(handle, 560);
    if (!e) {
        if (offset)
            *offset = -1;
        return -1;
    }
    if (!offset)
        return refuse(565);
    return seek_entry(*e, offset, whence);
}

int nLSeek(nHandle handle, int offset, int whence) noexcept {
    int8 pos = offset;
    if (nLSeek8(handle, &pos, whence) < 0)
        return -1;
    if (static_cast<uint64_t>(pos) >> 32)
        return refuse(627);
    if (pos & 0x80000000)
        return refuse(633);
    return static_cast<int>(pos);
}

int nLSeekToBegin(nHandle handle) noexcept {
    int8 pos = 0;
    return nLSeek8(handle, &pos, 0) < 0 ? -1 : 0;
}

int nChSize(nHandle handle, int8 size) noexcept {
    Use e(handle, 1768);
    if (!e)
        return -1;
    if (e->flags & kFlagAppend)
        return refuse(1774);
    if (e->kind != kLocal && e->kind != kRemote)
        return refuse(1816);
    if (size < 0)
        return refuse(1780);
    if (flush_dirty(*e, false) < 0) {
        e->position = -1;
        return -1;
    }
    invalidate_pages_from(*e, size - size % kPageSize);
    int r;
    if (e->kind == kLocal) {
        std::lock_guard<std::recursive_mutex> hold(library_lock());
        r = BChSize8(e->fd(), size);
    } else {
        r = link().changeSize ? link().changeSize(e->fd(), size) : (errno = ENOSYS, -1);
    }
    if (r != 0) {
        e->position = -1;
        return -1;
    }
    e->position = size;
    e->flags |= kFlagSeekFirst;
    return 0;
}

int nFstat(nHandle handle, nStatRecord* record) noexcept {
    Use e(handle, 1692);
    if (!e)
        return -1;
    if (e->flags & kFlagAppend)
        return refuse(1698);
    if (!record)
        return refuse(1704);
    if (e->kind == kLocal) {
        StatInfo info;
        int r;
        {
            std::lock_guard<std::recursive_mutex> hold(library_lock());
            r = BMFstat(e->fd(), &info);
        }
        if (r < 0)
            return -1;
        record->size = info.size;
        record->creation_time = info.creation_time;
        record->access_time = info.access_time;
        record->write_time = info.write_time;
        return 0;
    }
    if (e->kind == kRemote) {
        if (!link().status)
            return refuse(1736, ENOSYS);
        return link().status(e->fd(), record) == 0 ? 0 : -1;
    }
    return refuse(1742);
}

static int lock_entry(nHandle handle, bool lock, int line, int append_line) {
    Use e(handle, line);
    if (!e)
        return -1;
    if (e->flags & kFlagAppend)
        return refuse(append_line);
    if (e->kind == kLocal) {
        std::lock_guard<std::recursive_mutex> hold(library_lock());
        return (lock ? BLockfF(e->fd()) : BUnlockfF(e->fd())) < 0 ? -1 : 0;
    }
    WirelinkLockFunc f = lock ? link().lock : link().unlock;
    if (!f)
        return refuse(line, ENOSYS);
    return f(e->fd()) == 0 ? 0 : -1;
}

int nLockfF(nHandle handle) noexcept { return lock_entry(handle, true, 1977, 1983); }
int nUnlockfF(nHandle handle) noexcept { return lock_entry(handle, false, 2037, 2043); }

int nCopy(nHandle source, nHandle target) noexcept {
    Use s(source, 1845);
    if (!s)
        return -1;
    if (s->flags & kFlagAppend)
        return refuse(1851);
    Use t(target, 1857);
    if (!t)
        return -1;
    if (t->flags & kFlagAppend)
        return refuse(1863);
    if (s->kind != t->kind) {
        SaveToLog(1, "b_io(%d) %d %d", 1870, s->kind, t->kind);
        errno = EINVAL;
        return -1;
    }
    if (s->position < 0 || t->position < 0)
        return refuse(1900);
    for (Entry* x : {&*s, &*t}) {
        if (x->dirtyPage && x->dirtyPage->start != x->position - x->position % kPageSize &&
            flush_dirty(*x, false) < 0) {
            x->position = -1;
            return -1;
        }
    }
    if (s->kind == kLocal) {
        unsigned char* chunk = static_cast<unsigned char*>(Amalloc(kPageSize));
        if (!chunk)
            return refuse(1912, ENOMEM);
        int result = 0;
        for (;;) {
            int n = read_bytes(*s, chunk, kPageSize);
            if (n < 0 || (n > 0 && write_bytes(*t, reinterpret_cast<char*>(chunk), n) != n)) {
                result = -1;
                break;
            }
            if (n == 0)
                break;
        }
        int err = errno;
        Afree(chunk);
        errno = err;
        return result;
    }
    if (s->kind != kRemote)
        return refuse(1946);
    if (flush_dirty(*s, false) < 0 || flush_dirty(*t, false) < 0)
        return -1;
    invalidate_pages_from(*t, 0);
    if (!link().copy)
        return refuse(1930, ENOSYS);
    int8 sp = s->position, tp = t->position;
    const int r = link().copy(s->fd(), t->fd(), &sp, &tp);
    const int err = errno;
    s->position = sp < 0 ? -1 : sp;
    t->position = tp < 0 ? -1 : tp;
    s->flags &= ~kFlagSeekFirst;
    t->flags &= ~kFlagSeekFirst;
    errno = err;
    return r == 0 ? 0 : -1;
}

const char* nFullName(nHandle handle) noexcept {
    Use e(handle, 3263);
    if (!e)
        return "NULL";
    if (e->kind == kLocal) {
        std::lock_guard<std::recursive_mutex> hold(library_lock());
        return BFullName(e->fd());
    }
    std::lock_guard<std::recursive_mutex> hold(library_lock());
    std::snprintf(state().name_buffer, sizeof state().name_buffer, "%d", handle);
    return state().name_buffer;
}

const char* nDirSeparator(int kind, int a, int b, int c) noexcept {
    if (kind == 2 && g_link_installed && g_link.dirSeparator)
        return g_link.dirSeparator(kind, a, b, c);
    return "\\";
}

void LinkWirelinkFuncsBufferFileIo(WirelinkOpenFunc open, WirelinkCloseFunc close,
                                   WirelinkReadFunc read, WirelinkWriteAtFunc writeAt,
                                   WirelinkUnusedFunc unused5, WirelinkSeekFunc seek,
                                   WirelinkUnusedFunc unused7, WirelinkUnusedFunc unused8,
                                   WirelinkUnusedFunc unused9, WirelinkStatusFunc status,
                                   WirelinkChangeSizeFunc changeSize, WirelinkCopyFunc copy,
                                   WirelinkLockFunc lock, WirelinkLockFunc unlock,
                                   WirelinkDirSeparatorFunc dirSeparator,
                                   WirelinkCommitFunc commit) noexcept {
    std::lock_guard<std::recursive_mutex> hold(library_lock());
    g_link = Link{open ? open : no_remote_open,
                  close,
                  read,
                  writeAt,
                  unused5,
                  seek,
                  unused7,
                  unused8,
                  unused9,
                  status,
                  changeSize,
                  copy,
                  lock,
                  unlock,
                  dirSeparator,
                  commit};
    g_link_installed = true;
}

void FinishBufferedFileIo(void) noexcept {
    State& s = state();
    std::unique_lock<std::recursive_mutex> hold(s.lock);
    if (!s.running)
        return;
    // Every open file is flushed, append-mode ones and those in use included: their staged
    // bytes would be lost otherwise.  A call still running on one is waited for.
    const std::size_t count = s.block_count.load();
    for (std::size_t b = 0; b < count; ++b) {
        for (Entry& e : s.blocks[b].load()->entries) {
            if (e.kind == kFree)
                continue;
            int32_t idle = 0;
            ++s.waiters;
            for (;;) {
                idle = 0;
                if (e.busy.compare_exchange_strong(idle, 1))
                    break;
                s.cleared.wait_for(hold, std::chrono::milliseconds(10));
            }
            --s.waiters;
            if (e.kind == kFree) {
                release_impl(&e);
                continue;
            }
            hold.unlock();
            flush_dirty(e, false);
            close_file(e);
            free_entry(e);
            release_impl(&e);
            hold.lock();
        }
    }
    s.running = false;
}
