// The handle registry.  One lock guards the table, the free list, every slot field and the
// pool of waiters; it is held for bookkeeping only, never while a thread waits.  A thread that
// finds a handle held by another queues a waiter with an auto-reset event of its own at the
// tail of the slot's queue; the holder's last unlock wakes the oldest waiter, a release wakes
// them all with their freed flag set.
#include "sqlgate/handle_registry.h"

#include "basekit/diag_log.h"
#include "platform/event.h"
#include "platform/thread.h"
#include "sqlgate/driver_frame.h"
#include "sqlgate/handle_registry_internal.h"
#include "sqlgate/odbc_version.h"
#include "sqlgate/records.h"

#include <pthread.h>
#include <string.h>

#include <new>

struct HandleWaiter {
    HandleWaiter* next;
    zplat::Event* event; // auto-reset, unsignalled when idle
    uint8_t freed;       // set by the release of the handle while the waiter sleeps
};

namespace {

constexpr const char* kSource = "sqlgate/handle_registry";
constexpr uint32_t kGrowth = 1000;

// Plain data: nothing of the registry needs a destructor at unload.
pthread_mutex_t g_lock = PTHREAD_MUTEX_INITIALIZER;
bool g_live = false;
HandleSlot* g_slots = nullptr;
uint32_t g_capacity = 0;
int32_t g_free_head = -1;
HandleWaiter* g_waiter_pool = nullptr;

// The calling thread's kernel id, kept per thread (a plain word: no destructor at thread end;
// initial-exec, so reading it costs no call).
__attribute__((tls_model("initial-exec"))) thread_local uint32_t t_thread_id = 0;

inline uint32_t my_thread_id() {
    if (t_thread_id == 0) [[unlikely]]
        t_thread_id = zplat::current_thread_id();
    return t_thread_id;
}

struct Locked {
    Locked() { pthread_mutex_lock(&g_lock); }
    ~Locked() { pthread_mutex_unlock(&g_lock); }
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;
};

// Grows the table by kGrowth free slots; false (the table unchanged) when memory runs out.
bool grow() {
    const uint64_t capacity = static_cast<uint64_t>(g_capacity) + kGrowth;
    if (capacity > 0xFFFFF + 1ull)
        return false; // a slot index has 20 bits
    auto* slots = static_cast<HandleSlot*>(OdbcHeapAlloc(capacity * sizeof(HandleSlot)));
    if (!slots)
        return false;
    if (g_capacity)
        memcpy(slots, g_slots, g_capacity * sizeof(HandleSlot));
    for (uint32_t i = g_capacity; i < capacity; ++i) {
        HandleSlot& s = slots[i];
        s.next_free = i + 1 < capacity ? static_cast<int32_t>(i + 1) : -1;
        s.waiters = nullptr;
        s.owner = 0;
        s.use_count = 0;
        s.generation = 0; // a never-used slot starts at generation 0
        s.live = 0;
        s.type = 0;
    }
    OdbcHeapFree(g_slots);
    g_free_head = static_cast<int32_t>(g_capacity);
    g_slots = slots;
    g_capacity = static_cast<uint32_t>(capacity);
    return true;
}

HandleWaiter* take_waiter() {
    if (HandleWaiter* w = g_waiter_pool) {
        g_waiter_pool = w->next;
        return w;
    }
    auto* w = static_cast<HandleWaiter*>(OdbcHeapAlloc(sizeof(HandleWaiter)));
    void* room = OdbcHeapAlloc(sizeof(zplat::Event));
    if (!w || !room) {
        OdbcHeapFree(w);
        OdbcHeapFree(room);
        return nullptr;
    }
    try {
        w->event = new (room) zplat::Event(false, false);
    } catch (...) {
        OdbcHeapFree(w);
        OdbcHeapFree(room);
        return nullptr;
    }
    w->next = nullptr;
    w->freed = 0;
    return w;
}

void give_back(HandleWaiter* w) {
    w->next = g_waiter_pool;
    g_waiter_pool = w;
}

void wake(HandleWaiter* w) {
    if (!w->event->set())
        SaveToLogFFrm(1, kSource, __LINE__, "waiter event not signalled");
}

void fill_header(HandleHeader* h, int32_t slot_number) {
    h->diags = nullptr;
    h->diag_flags = 0;
    h->slot_number = slot_number;
}

// The record for a value of the given type field in a live slot.
void* record_for(HandleSlot& s, int type) {
    return type >= HANDLE_TYPE_DESC ? DescriptorOf(s.record, type) : s.record;
}

} // namespace

uint64_t RecordSize(int type) noexcept {
    switch (type) {
    case HANDLE_TYPE_ENV:
        return sizeof(EnvRecord);
    case HANDLE_TYPE_DBC:
        return sizeof(DbcRecord);
    case HANDLE_TYPE_STMT:
        return sizeof(StmtRecord);
    case HANDLE_TYPE_DESC:
        return sizeof(DescRecord);
    default:
        return 0;
    }
}

void* DescriptorOf(void* slot_record, int type) noexcept {
    auto* stmt = static_cast<StmtRecord*>(slot_record);
    switch (type) {
    case HANDLE_TYPE_DESC:
        return &static_cast<DescRecord*>(slot_record)->desc;
    case HANDLE_TYPE_ARD:
        return &stmt->ard;
    case HANDLE_TYPE_APD:
        return &stmt->apd;
    case HANDLE_TYPE_IRD:
        return &stmt->ird;
    case HANDLE_TYPE_IPD:
        return &stmt->ipd;
    default:
        return nullptr;
    }
}

void HandleRegistryInit() noexcept {
    if (g_live)
        return;
    pthread_mutex_init(&g_lock, nullptr);
    g_slots = nullptr;
    g_capacity = 0;
    g_free_head = -1;
    g_waiter_pool = nullptr;
    g_live = true;
}

void HandleRegistryDone() noexcept {
    if (!g_live)
        return;
    // Records of handles the application never freed go with the heap.
    while (HandleWaiter* w = g_waiter_pool) {
        g_waiter_pool = w->next;
        w->event->~Event();
        OdbcHeapFree(w->event);
        OdbcHeapFree(w);
    }
    OdbcHeapFree(g_slots);
    g_slots = nullptr;
    g_capacity = 0;
    g_free_head = -1;
    pthread_mutex_destroy(&g_lock);
    g_live = false;
}

uint32_t HandleRegistryCapacity() noexcept {
    Locked lock;
    return g_capacity;
}

HandleValue HandleAlloc(int type) noexcept {
    Locked lock;
    if (g_free_head < 0 && !grow())
        return kHandleAllocFailed;
    const uint64_t size = RecordSize(type);
    if (size == 0) {
        SaveToLogFFrm(1, kSource, __LINE__, "handle type %d", type);
        return kHandleAllocFailed;
    }
    void* record = OdbcHeapCalloc(1, size);
    if (!record)
        return kHandleAllocFailed;
    const int32_t index = g_free_head;
    HandleSlot& s = g_slots[index];
    g_free_head = s.next_free;
    s.generation &= 0xF;
    s.record = record;
    s.live = 1;
    s.type = static_cast<uint8_t>(type);
    s.waiters = nullptr;
    s.use_count = 0;
    s.owner = 0;
    fill_header(static_cast<HandleHeader*>(record), index + 1);
    if (type == HANDLE_TYPE_STMT) {
        // The implicit descriptors share the statement's slot.
        auto* stmt = static_cast<StmtRecord*>(record);
        fill_header(&stmt->ird.header, index + 1);
        fill_header(&stmt->ipd.header, index + 1);
        fill_header(&stmt->ard.header, index + 1);
        fill_header(&stmt->apd.header, index + 1);
    }
    return static_cast<HandleValue>(index) | static_cast<HandleValue>(type) << 20 |
           static_cast<HandleValue>(s.generation) << 24;
}

namespace {

// Why a value was refused.  The record is written once the registry lock is left: the log
// opens its file for every record, and every other thread's handle waits while the lock is
// held.
struct Refusal {
    enum Kind : uint8_t { kNone, kBeyond, kBadType, kOtherSlotType, kStale, kNoWaiter };
    Kind kind = kNone;
    int line = 0;
    HandleValue value = 0;
    uint32_t number = 0; // the capacity, the wanted type, the slot's type or generation
    uint32_t index = 0;
};

// A refusal's record: the call stack without a register record, whose memory dumps would
// make a few tens of kilobytes of every refusal and could carry the application's data.
constexpr uint32_t kLogStack = 1 | 0x10;

void log_refusal(const Refusal& r) {
    const auto v = static_cast<unsigned long long>(r.value);
    switch (r.kind) {
    case Refusal::kNone:
        return;
    case Refusal::kBeyond:
        SaveToLogFFrm(kLogStack, kSource, r.line, "handle slot %u of %u (0x%llx)", r.index,
                      r.number, v);
        return;
    case Refusal::kBadType:
        SaveToLogFFrm(kLogStack, kSource, r.line, "handle type %d wanted, 0x%llx given",
                      static_cast<int>(r.number), v);
        return;
    case Refusal::kOtherSlotType:
        SaveToLogFFrm(kLogStack, kSource, r.line, "handle 0x%llx names a slot of type %u", v,
                      r.number);
        return;
    case Refusal::kStale:
        // A stale statement handle is an ordinary mistake of an application: no stack.
        SaveToLogFFrm(HandleTypeOf(r.value) == HANDLE_TYPE_STMT ? 0 : kLogStack, kSource, r.line,
                      "handle 0x%llx, slot generation %u", v, r.number);
        return;
    case Refusal::kNoWaiter:
        SaveToLogFFrm(kLogStack, kSource, r.line, "no waiter for handle 0x%llx", v);
        return;
    }
}

// Under the registry lock: whether the value's index is inside the table and its type field
// fits the wanted type; else the reason.
bool value_fits(HandleValue value, int wanted_type, Refusal& why) {
    const uint32_t index = HandleSlotIndex(value);
    const int type = HandleTypeOf(value);
    why.value = value;
    if (index >= g_capacity) {
        why.kind = Refusal::kBeyond;
        why.line = __LINE__;
        why.index = index;
        why.number = g_capacity;
        return false;
    }
    bool type_ok;
    if (type >= HANDLE_TYPE_ENV && type <= HANDLE_TYPE_STMT)
        type_ok = wanted_type == 0 || wanted_type == type;
    else if (type >= HANDLE_TYPE_DESC && type <= HANDLE_TYPE_IPD)
        type_ok = wanted_type == 0 || wanted_type == HANDLE_TYPE_DESC;
    else
        type_ok = false;
    if (!type_ok) {
        why.kind = Refusal::kBadType;
        why.line = __LINE__;
        why.number = static_cast<uint32_t>(wanted_type);
        return false;
    }
    return true;
}

// Under the registry lock, for a value that fits: whether its slot is live with the value's
// generation and holds the kind of record the value names; else the reason.
bool slot_matches(const HandleSlot& s, HandleValue value, Refusal& why) {
    const int type = HandleTypeOf(value);
    const uint32_t generation = static_cast<uint32_t>(value >> 24) & 0xFF;
    // The slot knows its record's type: a value whose type field names another kind of
    // record (a connection's slot with a statement's type) would hand out the wrong record.
    // The implicit descriptors live in a statement's slot.
    const int slot_type = type > HANDLE_TYPE_DESC ? HANDLE_TYPE_STMT : type;
    if (s.live && s.generation == generation && s.type != slot_type) {
        why.kind = Refusal::kOtherSlotType;
        why.line = __LINE__;
        why.number = s.type;
        return false;
    }
    if (!s.live || s.generation != generation) {
        why.kind = Refusal::kStale;
        why.line = __LINE__;
        why.number = s.generation;
        return false;
    }
    return true;
}

void* lock_record(HandleValue value, int wanted_type, int no_wait, Refusal& why) {
    const uint32_t index = HandleSlotIndex(value);
    const int type = HandleTypeOf(value);
    const uint32_t me = my_thread_id();
    Locked lock;
    if (!value_fits(value, wanted_type, why))
        return nullptr;
    HandleWaiter* waiter = nullptr;
    for (;;) {
        HandleSlot& s = g_slots[index]; // the table may have moved while this thread waited
        if (!slot_matches(s, value, why))
            return nullptr;
        if (s.use_count == 0) {
            s.use_count = 1;
            s.owner = me;
            return record_for(s, type);
        }
        if (s.owner == me) {
            ++s.use_count;
            return record_for(s, type);
        }
        if (no_wait)
            return nullptr;
        waiter = take_waiter();
        if (!waiter) {
            why.kind = Refusal::kNoWaiter;
            why.line = __LINE__;
            return nullptr;
        }
        waiter->freed = 0;
        waiter->next = nullptr;
        HandleWaiter** tail = &s.waiters;
        while (*tail)
            tail = &(*tail)->next;
        *tail = waiter;
        pthread_mutex_unlock(&g_lock);
        waiter->event->wait(zplat::kInfinite);
        pthread_mutex_lock(&g_lock);
        const bool freed = waiter->freed != 0;
        give_back(waiter);
        if (freed)
            return nullptr;
    }
}

} // namespace

void* HandleLock(HandleValue value, int wanted_type, int no_wait) noexcept {
    Refusal why;
    void* record = lock_record(value, wanted_type, no_wait, why);
    log_refusal(why);
    return record;
}

int HandleIsLive(HandleValue value, int wanted_type) noexcept {
    Refusal why;
    bool live;
    {
        Locked lock;
        live = value_fits(value, wanted_type, why) &&
               slot_matches(g_slots[HandleSlotIndex(value)], value, why);
    }
    log_refusal(why);
    return live ? 1 : 0;
}

void HandleRelock(int32_t slot_number) noexcept {
    Locked lock;
    if (slot_number < 1 || static_cast<uint32_t>(slot_number) > g_capacity) {
        SaveToLogFFrm(1, kSource, __LINE__, "relock of slot %d of %u", slot_number, g_capacity);
        return;
    }
    HandleSlot& s = g_slots[slot_number - 1];
    if (s.use_count == 0 || s.owner != my_thread_id()) {
        SaveToLogFFrm(1, kSource, __LINE__, "relock of slot %d: count %u, owner %u", slot_number,
                      s.use_count, s.owner);
        return;
    }
    ++s.use_count;
}

void HandleUnlock(int32_t slot_number) noexcept {
    Locked lock;
    if (slot_number < 1 || static_cast<uint32_t>(slot_number) > g_capacity) {
        SaveToLogFFrm(1, kSource, __LINE__, "unlock of slot %d of %u", slot_number, g_capacity);
        return;
    }
    HandleSlot& s = g_slots[slot_number - 1];
    if (s.use_count == 0) {
        SaveToLogFFrm(1, kSource, __LINE__, "unlock of slot %d, not held", slot_number);
        return;
    }
    if (--s.use_count == 0 && s.waiters) {
        HandleWaiter* first = s.waiters;
        s.waiters = first->next;
        wake(first);
    }
}

void* HandleRelease(HandleValue value) noexcept {
    const uint32_t index = HandleSlotIndex(value);
    const uint32_t generation = static_cast<uint32_t>(value >> 24) & 0xFF;
    Locked lock;
    if (index >= g_capacity || !g_slots[index].live || g_slots[index].generation != generation) {
        SaveToLogFFrm(1, kSource, __LINE__, "release of handle 0x%llx",
                      static_cast<unsigned long long>(value));
        return nullptr;
    }
    HandleSlot& s = g_slots[index];
    const uint32_t me = my_thread_id();
    if (s.use_count != 1 || s.owner != me)
        SaveToLogFFrm(1, kSource, __LINE__, "release of handle 0x%llx: count %u, owner %u",
                      static_cast<unsigned long long>(value), s.use_count, s.owner);
    s.use_count = 0;
    ++s.generation;
    while (HandleWaiter* w = s.waiters) {
        s.waiters = w->next;
        w->freed = 1;
        wake(w);
    }
    void* record = s.record;
    s.live = 0;
    s.next_free = g_free_head;
    g_free_head = static_cast<int32_t>(index);
    return record;
}

void HandleFree(HandleValue value) noexcept { OdbcHeapFree(HandleRelease(value)); }

uint16_t* OdbcFileVersion(uint16_t* buffer) noexcept {
    if (buffer) {
        static constexpr uint16_t kVersion[6] = {120, 37, 20, 32, 1, 0};
        memcpy(buffer, kVersion, sizeof kVersion);
    }
    return buffer;
}

uint32_t HandleQueuedWaiters(HandleValue value) noexcept {
    Locked lock;
    const uint32_t index = HandleSlotIndex(value);
    if (index >= g_capacity)
        return 0;
    uint32_t n = 0;
    for (HandleWaiter* w = g_slots[index].waiters; w; w = w->next)
        ++n;
    return n;
}
