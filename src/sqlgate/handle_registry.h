// The handle registry: every ODBC handle the driver gives out is a HandleValue naming a slot
// of this process-wide table, the kind of record behind it and the slot's generation, so a
// freed or mistyped handle is recognised instead of followed.  The registry also serialises
// the work on each handle: the first thread that locks a handle owns it and may lock it again;
// every other thread waits its turn, first come first served, on an event of its own.
#pragma once

#include <stdint.h>

// Bits 0-19 slot index, 20-23 type, 24-31 generation (0 to 15 in a handle made here).
typedef uint64_t HandleValue;

constexpr int HANDLE_TYPE_ENV = 1;
constexpr int HANDLE_TYPE_DBC = 2;
constexpr int HANDLE_TYPE_STMT = 3;
constexpr int HANDLE_TYPE_DESC = 4;
// The four implicit descriptors of a statement: its value with the type field replaced.
constexpr int HANDLE_TYPE_ARD = 5;
constexpr int HANDLE_TYPE_APD = 6;
constexpr int HANDLE_TYPE_IRD = 7;
constexpr int HANDLE_TYPE_IPD = 8;

inline uint32_t HandleSlotIndex(HandleValue v) { return static_cast<uint32_t>(v & 0xFFFFF); }
inline int HandleTypeOf(HandleValue v) { return static_cast<int>((v >> 20) & 0xF); }
inline HandleValue HandleWithType(HandleValue v, int type) {
    return (v & ~static_cast<HandleValue>(0xF00000)) | static_cast<HandleValue>(type) << 20;
}

constexpr HandleValue kHandleAllocFailed = static_cast<HandleValue>(-1);

struct HandleWaiter;

// One slot of the table.
struct HandleSlot {
    union {
        void* record;      // live: the record of the handle
        int32_t next_free; // free: the next free slot, -1 ends the list
    };
    HandleWaiter* waiters; // queue of threads waiting for the slot, oldest first
    uint32_t owner;        // kernel thread id of the holder
    uint16_t use_count;    // unreleased locks of the holder; 0: not held
    uint8_t generation;    // +1 at every release; low 4 bits when given out again
    uint8_t live;          // 1 while the slot holds a record
    uint8_t type;          // the type of the record (1 to 4)
};

// A new handle of type 1 to 4 with a cleared record of that type, or kHandleAllocFailed when
// the table cannot grow, the record cannot be had or the type is not 1 to 4.
HandleValue HandleAlloc(int type) noexcept;

// The record of the handle, locked by the calling thread, or null for a stale, free or
// mistyped value.  Wanted type 0 accepts any type; 1 to 3 that type; 4 the types 4 to 8 (for
// 5 to 8 the implicit descriptor inside the statement).  With no_wait a handle held by another
// thread gives null at once; otherwise the call waits its turn, and gives null when the
// handle is freed meanwhile.
void* HandleLock(HandleValue value, int wanted_type, int no_wait) noexcept;

// 1 when HandleLock would take the value (a live slot of the wanted type, 0 to 4 as there),
// whoever holds it; 0, logged as HandleLock logs it, otherwise.  Neither locks nor waits.
int HandleIsLive(HandleValue value, int wanted_type) noexcept;

// One more nested lock by the thread that holds the slot (slot number = index + 1).
void HandleRelock(int32_t slot_number) noexcept;

// Ends one lock; the last hands the slot to the oldest waiter.
void HandleUnlock(int32_t slot_number) noexcept;

// Takes the record out of the slot and frees the slot (every waiter returns null); the caller
// keeps or frees the record.  Null when the value is not live.
void* HandleRelease(HandleValue value) noexcept;

// HandleRelease and frees the record to the private heap.
void HandleFree(HandleValue value) noexcept;

void HandleRegistryInit() noexcept;
void HandleRegistryDone() noexcept;

// The registry's size, for the tests and the log: slots in the table.
uint32_t HandleRegistryCapacity() noexcept;
