// The handle table and the open list: which entries exist, which of them hold a system file,
// and which system file is closed when room is wanted.
//
// The open list is not ordered by recency: new files enter at the front and a use moves a
// file one place toward the back, so files used often drift to the back and the front holds
// the newest and least used, at a constant cost per call.
#include "filecore/filecore_internal.h"

#include "basekit/diag_log.h"
#include "basekit/heap.h"
#include "basekit/str_alloc.h"
#include "platform/last_error.h"

#include <cerrno>
#include <new>

namespace filecore {

FileCore& core() {
    // Never destroyed: workers may still run while the process exits.
    static FileCore* g = new FileCore;
    return *g;
}

zplat::Event* make_event(bool manual_reset) {
    void* block = Amalloc(sizeof(zplat::Event));
    if (!block) {
        zplat::set_error(zplat::kErrorNotEnoughMemory, ENOMEM);
        return nullptr;
    }
    return new (block) zplat::Event(manual_reset, false);
}

void destroy_event(zplat::Event* event) {
    if (event) {
        event->~Event();
        Afree(event);
    }
}

namespace {

// Appends page `p` to the table, its entries to the free list in ascending order.  Slots 0 to
// 7 of page 0 stand for the file layer's own descriptors and are never handed out.
bool add_page(FileCore& g, int p, FileEntry**& free_tail) {
    auto* page = static_cast<FileEntry*>(Acalloc(kPageSlots, sizeof(FileEntry)));
    if (!page)
        return false;
    for (int slot = 0; slot < kPageSlots; ++slot) {
        FileEntry& e = page[slot];
        e.handle = (static_cast<std::uint32_t>(p) << kSlotBits) | static_cast<std::uint32_t>(slot);
        e.fd = kFreeEntry;
        if (p == 0 && slot < kReservedHandles)
            continue;
        *free_tail = &e;
        free_tail = &e.prev;
    }
    g.pages[p] = page;
    g.page_count = p + 1;
    return true;
}

// Doubles the page count (or makes page 0); called when the free list is empty.
void grow(FileCore& g) {
    const int old = g.page_count;
    const int target = old == 0 ? 1 : old * 2;
    auto* pages = static_cast<FileEntry**>(
        Arealloc(g.pages, static_cast<std::uint64_t>(target) * sizeof(FileEntry*)));
    if (!pages)
        return;
    g.pages = pages;
    FileEntry** free_tail = &g.free_head;
    for (int p = old; p < target; ++p)
        if (!add_page(g, p, free_tail))
            break;
}

bool closable(const FileEntry* e, const FileEntry* except) {
    // A file opened delete-on-close would be deleted by closing it.
    return e != except && !e->locked && !(e->flags & OPEN_DELETE_ON_CLOSE);
}

// Takes the first closable entry from the front out of the list and the count; the file lock
// held.  Its idle request record goes with it.
FileEntry* detach_first_closable(FileCore& g, FileEntry* except) {
    FileEntry* e = g.front;
    while (e && !closable(e, except))
        e = e->next;
    if (!e)
        return nullptr;
    unlink_entry(e);
    --g.open_count;
    if (e->request) {
        if (e->request->state != kIdle) {
            SaveToLog(1, "fileio(%d) %s", 101, e->name);
        } else {
            Afree(e->request);
            e->request = nullptr;
        }
    }
    return e;
}

// Closes the system file of an entry already out of the list and the count.
int close_detached(FileEntry* e) {
    int8 position = 0;
    if (_LSeek8(e->fd, &position, 1) < 0)
        SaveToLog(1, "fileio(%d) %d", 102, errno);
    else
        e->saved_position = position;
    e->state |= kRestorePosition;
    if (_Close(e->fd) < 0) {
        SaveToLog(0, "fileio(%d) %d", 103, errno);
        return -1;
    }
    e->fd = kClosedFile;
    return 0;
}

// The record of a reopening that finds the file gone: "Plik "<name>",\n usunięty lub brak
// dostępu", the Polish letters in EX_MAZOVIA.
constexpr char kFileGoneFormat[] = "Plik \"%s\",\n usuni\x91ty lub brak dost\x91pu";

} // namespace

bool ensure_table() {
    FileCore& g = core();
    if (g.page_count == 0)
        grow(g);
    return g.page_count > 0;
}

FileEntry* take_entry(const char* name) {
    FileCore& g = core();
    if (!name) {
        errno = EINVAL;
        return nullptr;
    }
    if (!g.free_head)
        grow(g);
    if (!g.free_head) {
        errno = ENOMEM;
        return nullptr;
    }
    char* copy = StrAlloc(name);
    if (!copy) {
        errno = ENOMEM;
        return nullptr;
    }
    FileEntry* e = g.free_head;
    g.free_head = e->prev;
    ++e->use_count;
    e->locked = 0;
    e->request = nullptr;
    e->saved_position = 0;
    e->flags = 0;
    e->permission = 0;
    e->state = 0;
    e->name = copy;
    e->next = e->prev = nullptr;
    return e;
}

namespace {

// Waits until the workers are done with the entry's request, then drops it.
void settle_request(FileCore& g, FileEntry* e) {
    Request* r = e->request;
    {
        std::unique_lock<std::recursive_mutex> hold(g.lock);
        while (r->state == kQueued || r->state == kServed) {
            r->waiter = g.completion;
            hold.unlock();
            g.completion->wait(zplat::kInfinite);
            hold.lock();
        }
    }
    Afree(r);
    e->request = nullptr;
}

} // namespace

FileEntry* find_entry(BHandle handle, bool settle) {
    FileCore& g = core();
    const std::uint32_t page = static_cast<std::uint32_t>(handle) >> kSlotBits;
    if (page >= static_cast<std::uint32_t>(g.page_count)) {
        errno = EBADF;
        return nullptr;
    }
    FileEntry* e = &g.pages[page][handle & (kPageSlots - 1)];
    if (settle && e->request)
        settle_request(g, e);
    if (e->fd == kFreeEntry) {
        errno = EBADF;
        return nullptr;
    }
    return e;
}

int release_entry(FileEntry* e) {
    FileCore& g = core();
    if (e->fd >= 0) {
        if (_Close(e->fd) < 0)
            return -1;
        e->fd = kClosedFile;
        std::lock_guard<std::recursive_mutex> hold(g.lock);
        // An entry whose close to make room failed is out of the list and counted no more.
        if (in_open_list(e)) {
            unlink_entry(e);
            uncount();
        }
    }
    e->fd = kFreeEntry;
    e->locked = 0;
    if (e->state & kEraseOnClose)
        _EraseF(e->name);
    Afree(e->name);
    e->name = nullptr;
    Afree(e->request);
    e->request = nullptr;
    e->next = nullptr;
    e->prev = g.free_head;
    g.free_head = e;
    return 0;
}

void free_tables() {
    FileCore& g = core();
    for (int p = 0; p < g.page_count; ++p) {
        for (int slot = 0; slot < kPageSlots; ++slot) {
            Afree(g.pages[p][slot].name);
            Afree(g.pages[p][slot].request);
        }
        Afree(g.pages[p]);
    }
    Afree(g.pages);
    g.pages = nullptr;
    g.page_count = 0;
    g.free_head = nullptr;
    g.front = g.back = nullptr;
}

bool in_open_list(const FileEntry* e) { return e->prev || core().front == e; }

void link_front(FileEntry* e) {
    FileCore& g = core();
    e->prev = nullptr;
    e->next = g.front;
    if (g.front)
        g.front->prev = e;
    else
        g.back = e;
    g.front = e;
}

void unlink_entry(FileEntry* e) {
    FileCore& g = core();
    if (!in_open_list(e))
        return;
    if (e->prev)
        e->prev->next = e->next;
    else
        g.front = e->next;
    if (e->next)
        e->next->prev = e->prev;
    else
        g.back = e->prev;
    e->next = e->prev = nullptr;
}

void move_to_back(FileEntry* e) {
    FileCore& g = core();
    if (!in_open_list(e) || g.back == e)
        return;
    unlink_entry(e);
    e->prev = g.back;
    g.back->next = e;
    g.back = e;
}

// One place toward the back: swapped with its successor.
void move_back_one(FileEntry* e) {
    FileCore& g = core();
    FileEntry* succ = e->next;
    if (!succ || !in_open_list(e))
        return;
    FileEntry* before = e->prev;
    FileEntry* after = succ->next;
    if (before)
        before->next = succ;
    else
        g.front = succ;
    succ->prev = before;
    succ->next = e;
    e->prev = succ;
    e->next = after;
    if (after)
        after->prev = e;
    else
        g.back = e;
}

void make_room(FileEntry* except, bool count) {
    FileCore& g = core();
    for (;;) {
        FileEntry* victim;
        {
            std::lock_guard<std::recursive_mutex> hold(g.lock);
            if (static_cast<std::int64_t>(g.open_count) < static_cast<std::int64_t>(g.open_limit) ||
                !(victim = detach_first_closable(g, except))) {
                // Below the limit, or every open file is locked: the limit is exceeded.
                if (count)
                    ++g.open_count;
                return;
            }
        }
        close_detached(victim);
    }
}

void uncount() {
    FileCore& g = core();
    const int err = errno;
    {
        std::lock_guard<std::recursive_mutex> hold(g.lock);
        if (--g.open_count < 0) {
            g.open_count = 0;
            SaveToLog(1, "fileio(%d)", 104);
        }
    }
    errno = err;
}

int close_system_file(FileEntry* e) {
    FileCore& g = core();
    {
        std::lock_guard<std::recursive_mutex> hold(g.lock);
        if (in_open_list(e)) {
            unlink_entry(e);
            --g.open_count;
        }
    }
    return close_detached(e);
}

bool close_first_closable(FileEntry* except) {
    FileCore& g = core();
    FileEntry* victim;
    {
        std::lock_guard<std::recursive_mutex> hold(g.lock);
        victim = detach_first_closable(g, except);
    }
    if (!victim)
        return false;
    close_detached(victim);
    return true;
}

int system_open(FileEntry* e) {
    if (!(e->state & kOpenedBefore)) {
        const int flags = static_cast<int>(e->flags);
        const int fd =
            (flags & _O_CREAT) ? _Open3(e->name, flags, e->permission) : _Open(e->name, flags);
        if (fd >= 0)
            e->state |= kOpenedBefore;
        return fd;
    }
    // A reopening never creates or truncates what the first open made.
    const int fd = _Open(e->name, static_cast<int>(e->flags & ~(_O_CREAT | _O_TRUNC)));
    if (fd < 0) {
        if (errno == ENOENT) {
            SaveToLog(0, kFileGoneFormat, e->name);
            errno = ENOENT;
        }
        return -1;
    }
    if (e->locked && _LockfF(fd) < 0) {
        // Without its lock the handle must not go on as if it held it.
        const int err = errno;
        SaveToLog(0, "fileio(%d) %d %s", 105, err, e->name);
        _Close(fd);
        errno = err;
        return -1;
    }
    return fd;
}

int open_system_file(FileEntry* e) {
    FileCore& g = core();
    make_room(e, true);
    int fd;
    for (;;) {
        fd = system_open(e);
        if (fd >= 0)
            break;
        if (errno == EMFILE && close_first_closable(e))
            continue;
        uncount();
        return -1;
    }
    e->fd = fd;
    if (e->state & kRestorePosition) {
        int8 position = e->saved_position;
        if (_LSeek8(fd, &position, 0) < 0)
            SaveToLog(1, "fileio(%d) %d", 106, errno);
        e->state &= static_cast<std::uint8_t>(~kRestorePosition);
    }
    std::lock_guard<std::recursive_mutex> hold(g.lock);
    link_front(e);
    return fd;
}

} // namespace filecore
