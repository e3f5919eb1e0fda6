// The handle table, the open list and the structures of the non-blocking workers, shared by
// filecore's modules.
//
// The file lock guards the open count, the open list and everything of the workers; it is
// never held across a file call.  The rest of an entry and the free list are used by one
// caller at a time; a worker touches an entry only while the entry's request is queued or
// being served, and plain calls first wait for that to end.
#pragma once

#include "filecore/filecore.h"

#include "platform/event.h"
#include "taskgate/taskgate.h"

#include <atomic>
#include <cstdint>
#include <mutex>

namespace filecore {

inline constexpr int kPageSlots = 4096;
inline constexpr int kSlotBits = 12;
inline constexpr int kReservedHandles = 8;
inline constexpr std::uint32_t kDefaultOpenLimit = 8;

// FileEntry::fd besides an open descriptor.
inline constexpr int kFreeEntry = -2;
inline constexpr int kClosedFile = -1;

// FileEntry::state bits.
inline constexpr std::uint8_t kEraseOnClose = 0x01;
inline constexpr std::uint8_t kOpenedBefore = 0x08;
inline constexpr std::uint8_t kRestorePosition = 0x10;

// The permission of a file that BOpen and BsOpen create: what _Open itself gives, writable.
inline constexpr std::uint32_t kDefaultPermission = _S_IREAD | _S_IWRITE;
// Read and write, created when missing.
inline constexpr std::uint32_t kReadWriteCreate = _O_RDWR | _O_CREAT;

struct Request;

struct FileEntry {
    std::uint32_t handle;
    int8 saved_position;
    std::int32_t fd;
    char* name;
    std::uint32_t flags;
    std::uint32_t permission;
    std::uint8_t state;
    std::uint8_t locked;
    std::uint8_t use_count;
    FileEntry* next; // toward the back of the open list
    FileEntry* prev; // toward the front; while the entry is free, the next free entry
    Request* request;
};

// Non-blocking work.
enum OperationKind : std::int32_t { kRead = 0, kWrite = 1, kSizeChange = 2 };
enum RequestState : std::uint32_t { kIdle = 1, kQueued = 2, kServed = 3 };

struct Piece {
    Piece* next;
    void* buffer;
    int8 position; // for a size change, the new size
    std::uint32_t length;
};

struct Operation {
    Operation* next;
    int* result;
    std::uint32_t total;
    std::int32_t kind;
    Piece* pieces;
};

struct Request {
    Request* next; // toward the newer end of the queue
    Request* prev;
    Operation* operations;
    FileEntry* entry;
    zplat::Event* waiter; // the completion event while a plain call waits for this entry
    std::uint32_t state;
};

struct Waiter {
    Waiter* next;
    Waiter* prev;
    int* awaited;
    int result;
    zplat::Event* event;
};

struct WorkerRecord {
    WorkerRecord* next;
    TaskgateId id;
};

// Lives on an idle worker's own stack.
struct IdleWorker {
    IdleWorker* next;
    zplat::Event* wake;
};

enum WorkerState : std::uint8_t { kNoWorkers = 0, kWorkersStarted = 1, kFinishing = 2 };

struct FileCore {
    std::recursive_mutex lock; // the file lock

    FileEntry** pages = nullptr;
    int page_count = 0;
    FileEntry* free_head = nullptr;
    FileEntry* front = nullptr;
    FileEntry* back = nullptr;
    std::int32_t open_count = 0;
    std::uint32_t open_limit = kDefaultOpenLimit;
    char full_name[32] = {};

    std::atomic<std::uint8_t> worker_state{kNoWorkers};
    std::uint8_t hook_busy = 0;
    std::int32_t worker_count = 0;    // worker loops running
    std::int32_t workers_arrived = 0; // workers that got as far as their loop
    std::int32_t serving = 0;         // workers between taking a request and its end
    std::atomic<WorkerRecord*> workers{nullptr};
    IdleWorker* idle = nullptr;
    Request* oldest = nullptr; // the request queue, taken from this end
    Request* newest = nullptr;
    zplat::Event* completion = nullptr;
    zplat::Event* drained = nullptr; // set when no worker is busy any more
    Waiter* waiters = nullptr;
    Waiter* spare_waiters = nullptr;
    BHook hooks[4] = {};
};

FileCore& core();

// Events in suite-heap blocks; NULL when there is no memory.
zplat::Event* make_event(bool manual_reset);
void destroy_event(zplat::Event* event);

// The table.
bool ensure_table();
// A fresh entry holding a copy of `name`, its descriptor still kFreeEntry; NULL with errno.
FileEntry* take_entry(const char* name);
// The in-use entry of a handle of 8 or more; with `settle`, its non-blocking work finished
// first.  NULL with EBADF.
FileEntry* find_entry(BHandle handle, bool settle);
// Closes the system file if open and gives the entry back to the free list.  -1 when the
// system close fails (the entry then stays as it was).
int release_entry(FileEntry* e);
void free_tables();

// The open list; the file lock held.
bool in_open_list(const FileEntry* e);
void link_front(FileEntry* e);
void unlink_entry(FileEntry* e);
void move_to_back(FileEntry* e);
void move_back_one(FileEntry* e);

// Counts a new system file, closing others first while the open limit is reached; `except`
// is never closed.  Without `count`, only makes the room.
void make_room(FileEntry* except, bool count);
// Uncounts a system file, keeping errno.
void uncount();
// Closes the system file of an open entry, keeping its position for the reopening.  0 or -1.
int close_system_file(FileEntry* e);
// The same for the first entry from the front that may be closed; false when none.
bool close_first_closable(FileEntry* except);
// Opens the entry's system file, first time or again (no room made, no retry); the new
// descriptor or -1 with errno.
int system_open(FileEntry* e);
// Opens the system file of an entry whose file is closed, making room first; puts it at the
// front of the open list.  The descriptor or -1.
int open_system_file(FileEntry* e);

// Stops the workers once their work in hand is done.
void stop_workers();

} // namespace filecore
