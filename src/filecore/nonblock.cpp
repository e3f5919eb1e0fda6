// Non-blocking reads, writes and size changes, served by 2 to 4 worker threads.
//
// A handle's queued operations hang on its request record; the request is in the queue, or
// being served by one worker, or idle.  While it is not idle its entry is out of the open
// list, so nobody closes the system file under the worker, and plain calls on the handle wait
// for it first.  Operations of one handle are therefore served in queuing order, by one
// worker at a time; different handles are served in parallel.
//
// The workers are threads of taskgate but leave the AccessLock at once and take only the file
// lock, never across a file call.
#include "filecore/filecore_internal.h"

#include "basekit/diag_log.h"
#include "basekit/heap.h"
#include "platform/last_error.h"
#include "platform/thread.h"

#include <cerrno>

namespace filecore {

namespace {

using Hold = std::unique_lock<std::recursive_mutex>;

constexpr int kMinWorkers = 2;
constexpr int kMaxWorkers = 4;
// How long the starter lets only the new workers take the AccessLock at a time.
constexpr int kWorkerSwitchMs = 10;
// FinishFileIo's grace for idle workers to leave their loops.
constexpr int kFinishRounds = 2;
constexpr std::uint32_t kFinishPauseMs = 50;

void call_hook(int i) {
    if (BHook h = core().hooks[i])
        h();
}
enum Hook { kEnterHook = 0, kLeaveHook = 1, kThirdHook = 2 };

const char* name_of(const FileEntry* e) { return e->name ? e->name : ""; }

// -errno of a failed file call; an errno that is no error is logged and taken as EINVAL.
int failure_of(int err) {
    if (err <= 0) {
        SaveToLog(0, "fileio(%d) %d", 201, err);
        return -EINVAL;
    }
    return -err;
}

// Wakes every idle worker; the file lock held.
void wake_idle(FileCore& g) {
    while (IdleWorker* w = g.idle) {
        g.idle = w->next;
        if (!w->wake->set())
            SaveToLog(0, "fileio(%d) %d", 202, zplat::last_error());
    }
}

// The result of each operation goes to its caller's word and to every waiter for that word.
void complete(FileCore& g, Operation* op, int result) {
    Hold hold(g.lock);
    *op->result = result;
    for (Waiter* w = g.waiters; w; w = w->next) {
        if (w->awaited == op->result) {
            w->result = result;
            if (!w->event->set())
                SaveToLog(0, "fileio(%d) %d", 203, zplat::last_error());
        }
    }
}

// Serves a list of operations of one entry.
void serve(FileCore& g, FileEntry* e, Operation* ops) {
    int open_error = 0;
    if (e->fd == kFreeEntry) {
        SaveToLog(0, "fileio(%d)", 204);
        open_error = -EINVAL;
    } else if (e->fd == kClosedFile) {
        // Room was made when the handle was prepared.
        {
            Hold hold(g.lock);
            ++g.open_count;
        }
        const int fd = system_open(e);
        if (fd < 0) {
            open_error = failure_of(errno);
            uncount();
        } else {
            e->fd = fd;
        }
    }
    while (Operation* op = ops) {
        ops = op->next;
        int error = open_error;
        std::uint32_t shortfall = 0;
        while (Piece* p = op->pieces) {
            op->pieces = p->next;
            if (error == 0) {
                int8 at = p->position;
                int n = 0;
                if (_LSeek8(e->fd, &at, 0) < 0)
                    n = -1;
                else if (op->kind == kRead)
                    n = _Read(e->fd, p->buffer, static_cast<int>(p->length));
                else if (op->kind == kWrite)
                    n = _Write(e->fd, p->buffer, static_cast<int>(p->length));
                else
                    n = _ChSize8(e->fd, p->position);
                if (n < 0) {
                    error = failure_of(errno);
                } else if (op->kind != kSizeChange && static_cast<std::uint32_t>(n) < p->length) {
                    if (p->next) {
                        SaveToLog(0, "fileio(%d) %d %d", 205, n, static_cast<int>(p->length));
                        error = -EINVAL;
                    } else {
                        shortfall = p->length - static_cast<std::uint32_t>(n);
                    }
                }
            }
            Afree(p);
        }
        complete(g, op, error ? error : static_cast<int>(op->total - shortfall));
        Afree(op);
    }
}

// Serves one request to its end: the operations it has, and those queued meanwhile.  True
// when this worker is to run the hook sequence.
bool serve_request(FileCore& g, Request* r, Hold& hold) {
    Operation* ops = r->operations;
    r->operations = nullptr;
    if (r->state != kQueued)
        SaveToLog(0, "fileio(%d) %d %s", 206, static_cast<int>(r->state), name_of(r->entry));
    r->state = kServed;
    FileEntry* e = r->entry;
    if (e->fd == kFreeEntry)
        SaveToLog(0, "fileio(%d) %s", 207, name_of(e));
    ++g.serving;
    for (;;) {
        hold.unlock();
        serve(g, e, ops);
        hold.lock();
        if (r->state != kServed)
            SaveToLog(0, "fileio(%d) %d %s", 208, static_cast<int>(r->state), name_of(e));
        if (!r->operations)
            break;
        ops = r->operations;
        r->operations = nullptr;
    }
    if (e->fd >= 0)
        link_front(e);
    r->state = kIdle;
    if (r->waiter) {
        if (!r->waiter->set())
            SaveToLog(0, "fileio(%d) %d", 209, zplat::last_error());
        r->waiter = nullptr;
    }
    if (--g.serving == 0 && !g.oldest)
        g.drained->set();
    if (g.hook_busy)
        return false;
    g.hook_busy = 1;
    return true;
}

void worker_loop() {
    FileCore& g = core();
    zplat::Event* wake = make_event(false);
    {
        Hold hold(g.lock);
        ++g.workers_arrived;
        if (!wake) {
            SaveToLog(0, "fileio(%d) %d", 210, zplat::last_error());
            return;
        }
        ++g.worker_count;
    }
    IdleWorker me{nullptr, wake};
    Hold hold(g.lock);
    for (;;) {
        Request* r = g.oldest;
        if (!r) {
            if (g.worker_state == kFinishing)
                break;
            me.next = g.idle;
            g.idle = &me;
            hold.unlock();
            wake->wait(zplat::kInfinite);
            hold.lock();
            continue;
        }
        g.oldest = r->next;
        if (g.oldest)
            g.oldest->prev = nullptr;
        else
            g.newest = nullptr;
        r->next = r->prev = nullptr;
        if (!serve_request(g, r, hold))
            continue;
        // The hook sequence, one worker at a time.
        hold.unlock();
        call_hook(kEnterHook);
        if (g.worker_state == kFinishing) {
            call_hook(kLeaveHook);
            hold.lock();
            break;
        }
        call_hook(kThirdHook);
        hold.lock();
        g.hook_busy = 0;
        hold.unlock();
        call_hook(kLeaveHook);
        hold.lock();
    }
    --g.worker_count;
    hold.unlock();
    destroy_event(wake);
}

std::uint32_t worker_entry(std::uint64_t) {
    ImpSignalAccess();
    worker_loop();
    ImpWaitForAccess();
    return 0;
}

// Starts the workers; 0, or -1 with errno.  With nothing started the state goes back to "no
// workers", so that a later call may try again; workers that did start stay.
int start_workers(FileCore& g) {
    std::int64_t n = static_cast<std::int64_t>(g.open_limit) / 4;
    n = n < kMinWorkers ? kMinWorkers : n > kMaxWorkers ? kMaxWorkers : n;

    // Each new worker takes the AccessLock once before it leaves it.  A caller that holds the
    // lock once hands it over with switches; one that does not hold it need not; one that
    // holds it more than once cannot, and its workers could never start.
    bool switching = TaskgateSwitchToThreads(BFileThreadFilter, 0) != 0;
    if (!switching && errno != EPERM) {
        const int err = errno;
        SaveToLog(0, "fileio(%d) %d", 211, err);
        g.worker_state = kNoWorkers;
        errno = err;
        return -1;
    }
    int started = 0;
    bool failed = false;
    for (int i = 0; i < n; ++i) {
        auto* w = static_cast<WorkerRecord*>(Amalloc(sizeof(WorkerRecord)));
        if (!w) {
            SaveToLog(0, "fileio(%d)", 212);
            failed = true;
            break;
        }
        w->id = nullptr;
        if (MStartThread(worker_entry, 0, 0, &w->id) != 0) {
            SaveToLog(0, "fileio(%d)", 213);
            Afree(w);
            failed = true;
            break;
        }
        w->next = g.workers.load();
        g.workers.store(w);
        ++started;
    }
    if (started == 0) {
        g.worker_state = kNoWorkers;
        errno = ENOMEM;
        return -1;
    }
    for (;;) {
        {
            Hold hold(g.lock);
            if (g.workers_arrived >= started)
                break;
        }
        if (switching)
            switching = TaskgateSwitchToThreads(BFileThreadFilter, kWorkerSwitchMs) != 0;
        else
            zplat::sleep_ms(kWorkerSwitchMs);
    }
    if (failed) {
        errno = ENOMEM;
        return -1;
    }
    return 0;
}

// Makes a handle ready for non-blocking work; its entry, or NULL with errno.
FileEntry* prepare(BHandle handle) {
    FileCore& g = core();
    FileEntry* e = find_entry(handle, false);
    if (!e)
        return nullptr;
    std::uint8_t state = kNoWorkers;
    if (g.worker_state.compare_exchange_strong(state, kWorkersStarted)) {
        if (!g.completion) {
            g.completion = make_event(false);
            g.drained = make_event(false);
            if (!g.completion || !g.drained) {
                SaveToLog(0, "fileio(%d) %d %s", 214, zplat::last_error(), e->name);
                destroy_event(g.completion);
                destroy_event(g.drained);
                g.completion = g.drained = nullptr;
                g.worker_state = kNoWorkers;
                errno = ENOMEM;
                return nullptr;
            }
        }
        if (start_workers(g) < 0)
            return nullptr;
    } else if (state == kFinishing) {
        // The workers are gone for good: nothing would ever serve the work.
        errno = ECANCELED;
        return nullptr;
    }
    if (!e->request) {
        auto* r = static_cast<Request*>(Acalloc(1, sizeof(Request)));
        if (!r) {
            errno = ENOMEM;
            return nullptr;
        }
        r->entry = e;
        r->state = kIdle;
        e->request = r;
        // The last to be closed while it stays open between its operations.
        Hold hold(g.lock);
        move_to_back(e);
    }
    // Room for the worker's open, not yet counted.
    make_room(e, false);
    return e;
}

int queue(FileEntry* e, std::int32_t kind, void* buffer, std::uint32_t size, int8 position,
          int* result) {
    FileCore& g = core();
    auto* op = static_cast<Operation*>(Amalloc(sizeof(Operation)));
    auto* piece = static_cast<Piece*>(Amalloc(sizeof(Piece)));
    if (!op || !piece) {
        Afree(op);
        Afree(piece);
        if (kind == kRead)
            *result = -ENOMEM;
        errno = ENOMEM;
        return -1;
    }
    if (kind == kRead) {
        e->saved_position = position + size;
    }
    *piece = Piece{nullptr, buffer, position, kind == kSizeChange ? 0 : size};
    *op = Operation{nullptr, result, kind == kSizeChange ? 0 : size, kind, piece};
    *result = BRESULT_PENDING;

    Hold hold(g.lock);
    Request* r = e->request;
    Operation** tail = &r->operations;
    while (*tail)
        tail = &(*tail)->next;
    *tail = op;
    if (r->state == kIdle) {
        unlink_entry(e); // out of the list while queued, still counted
        r->next = nullptr;
        r->prev = g.newest;
        if (g.newest)
            g.newest->next = r;
        else
            g.oldest = r;
        g.newest = r;
        r->state = kQueued;
        if (IdleWorker* w = g.idle) {
            g.idle = w->next;
            if (!w->wake->set())
                SaveToLog(0, "fileio(%d) %d", 215, zplat::last_error());
        }
    } else if (r->state != kQueued && r->state != kServed) {
        SaveToLog(0, "fileio(%d) %d %s", 216, static_cast<int>(r->state), name_of(e));
    }
    return 0;
}

bool bad_size(unsigned size) { return size == 0 || size >= BRESULT_PENDING; }

// Queues one operation and waits for it with the hooks; the yielding calls' result.
int queue_and_wait(BHandle handle, std::int32_t kind, void* buffer, unsigned size, int8 position) {
    FileEntry* e = prepare(handle);
    int result;
    if (!e || queue(e, kind, buffer, size, position, &result) < 0)
        return -1;
    const int r = BWaitNonBlock(&result, 1);
    if (r < 0) {
        errno = -r;
        return -1;
    }
    return r;
}

} // namespace

void stop_workers() {
    FileCore& g = core();
    g.worker_state = kFinishing;
    Hold hold(g.lock);
    // Work in hand is finished first: the table it uses is about to go.
    while (g.drained && (g.oldest || g.serving > 0)) {
        wake_idle(g);
        hold.unlock();
        g.drained->wait(zplat::kInfinite);
        hold.lock();
    }
    for (int i = 0; i < kFinishRounds && g.worker_count > 0; ++i) {
        wake_idle(g);
        hold.unlock();
        zplat::sleep_ms(kFinishPauseMs);
        hold.lock();
    }
}

} // namespace filecore

using namespace filecore;

int BPReadNonBlock(BHandle handle, void* buffer, unsigned size, int8 position,
                   int* result) noexcept {
    if (bad_size(size) || handle < kReservedHandles) {
        errno = EINVAL;
        return -1;
    }
    FileEntry* e = prepare(handle);
    if (!e)
        return -1;
    return queue(e, kRead, buffer, size, position, result);
}

int BPWriteYield(BHandle handle, const void* data, unsigned size, int8 position) noexcept {
    if (bad_size(size) || handle < kReservedHandles) {
        errno = EINVAL;
        return -1;
    }
    return queue_and_wait(handle, kWrite, const_cast<void*>(data), size, position);
}

int BChSize8Yield(BHandle handle, int8 size) noexcept {
    if (handle < kReservedHandles) {
        errno = EINVAL;
        return -1;
    }
    return queue_and_wait(handle, kSizeChange, nullptr, 0, size);
}

int BWaitNonBlock(int* result, uint8_t yield) noexcept {
    FileCore& g = core();
    Hold hold(g.lock);
    if (*result != BRESULT_PENDING)
        return *result;
    if (g.worker_state != kWorkersStarted && !g.oldest && g.serving == 0)
        return -ECANCELED; // no worker will ever store it
    Waiter* w = g.spare_waiters;
    if (w) {
        g.spare_waiters = w->next;
    } else {
        w = static_cast<Waiter*>(Amalloc(sizeof(Waiter)));
        if (!w) {
            SaveToLog(0, "fileio(%d)", 217);
            return -ENOMEM;
        }
        w->event = make_event(false);
        if (!w->event) {
            SaveToLog(0, "fileio(%d) %d", 218, zplat::last_error());
            Afree(w);
            return -ENOMEM;
        }
    }
    w->awaited = result;
    w->result = BRESULT_PENDING;
    w->prev = nullptr;
    w->next = g.waiters;
    if (g.waiters)
        g.waiters->prev = w;
    g.waiters = w;
    if (yield)
        call_hook(kLeaveHook);
    hold.unlock();
    w->event->wait(zplat::kInfinite);
    if (yield)
        call_hook(kEnterHook);
    hold.lock();
    const int r = w->result;
    if (w->prev)
        w->prev->next = w->next;
    else
        g.waiters = w->next;
    if (w->next)
        w->next->prev = w->prev;
    w->next = g.spare_waiters;
    g.spare_waiters = w;
    return r;
}

int BFileThreadFilter(uint32_t native_id) noexcept {
    for (WorkerRecord* w = core().workers.load(); w; w = w->next)
        if (TaskgateIsEqualToNativeId(w->id, native_id))
            return 1;
    return 0;
}

void BSetCriticalSection(BHook enter, BHook leave, BHook third, BHook fourth) noexcept {
    FileCore& g = core();
    Hold hold(g.lock);
    g.hooks[0] = enter;
    g.hooks[1] = leave;
    g.hooks[2] = third;
    g.hooks[3] = fourth;
}
