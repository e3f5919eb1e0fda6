// Inside the suite heap: the block and region layouts, the size classes and the heap object.
//
// A heap serves requests of up to 65520 bytes from twelve size classes whose blocks are carved,
// packed without gaps, from regions of about half a megabyte; a larger request gets a region of
// its own.  Freed class blocks go to their class's free list and are reused last-in first-out;
// they are never merged, split or returned to the system.  Only large-block regions go back,
// each when its block is freed.  Every block carries a 16-byte header in front of its data.
//
// The process's suite heap (Amalloc and friends) is one such object, constant-initialised and
// never destroyed.  A copy of basekit compiled into another deliverable has its own, and that
// deliverable may tear it down when it is unloaded.
#pragma once

#include "basekit/heap.h"
#include "basekit/heap_debug.h"

#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>

namespace basekit {

// State word bits.  Bits 0-60 hold a length: the requested length of an allocated block, the
// class's usable size of a free one, 0 in a region's end marker.
inline constexpr uint64_t kBlockAllocated = uint64_t{1} << 63;
inline constexpr uint64_t kBlockFree = uint64_t{1} << 62;
inline constexpr uint64_t kBlockPatterned = uint64_t{1} << 61; // spare bytes hold 0xAA
inline constexpr uint64_t kBlockLengthMask = kBlockPatterned - 1;
inline constexpr uint64_t kEndMarkerState = kBlockFree;
// Requests of this size and more are refused.
inline constexpr uint64_t kRequestLimit = uint64_t{1} << 61;

// 16 bytes in front of every block's data, so that data starts at a multiple of 16.
struct BlockHeader {
    uint64_t state;
    // Allocated: its stack record or 0.  Free: the next free block of its class (0 at the end).
    // End marker: the region it closes.
    uint64_t link;
};

// The four words that open every region; its blocks follow immediately.
struct HeapRegion {
    uint64_t capacity; // the region's size less these words and one end marker
    uint64_t used;     // bytes carved into blocks, counted from the end of these words
    HeapRegion* next;
    HeapRegion* prev;
};

static_assert(sizeof(BlockHeader) == 16);
static_assert(sizeof(HeapRegion) == 32);

inline constexpr uint64_t kHeaderSize = sizeof(BlockHeader);
inline constexpr uint64_t kRegionOverhead = sizeof(HeapRegion) + sizeof(BlockHeader);

// Usable bytes of each size class; with the header each block is a power of two.
inline constexpr int kClassCount = 12;
inline constexpr uint64_t kClassUsable[kClassCount] = {
    16,    // class 0: 32 with header
    48,    // class 1: 64
    112,   // class 2: 128
    240,   // class 3: 256
    496,   // class 4: 512
    1008,  // class 5: 1024
    2032,  // class 6: 2048
    4080,  // class 7: 4096
    8176,  // class 8: 8192
    16368, // class 9: 16384
    32752, // class 10: 32768
    65520, // class 11: 65536
};
inline constexpr uint64_t kLargestClassSize = kClassUsable[kClassCount - 1];

// The requested size of a region for class blocks, and its capacity when the system cannot
// say how much it committed.
inline constexpr uint64_t kClassRegionRequest = 0x7FFE0;
inline constexpr uint64_t kClassRegionFallbackCapacity = 0x7FFB0;
// Class regions start at a multiple of this, so that a class block's region is found from the
// block's address alone.
inline constexpr uint64_t kClassRegionAlignment = std::bit_ceil(kClassRegionRequest);

// The smallest class whose usable size is at least n (1 <= n <= kLargestClassSize): since
// each class's block is a power of two, class c holds n exactly when n + 15 < 2^(c + 5).
inline int size_class_of(uint64_t n) { return std::bit_width(n + 15) - 5; }

inline BlockHeader* first_block(HeapRegion* region) {
    return reinterpret_cast<BlockHeader*>(region + 1);
}
inline BlockHeader* end_marker(HeapRegion* region) {
    return reinterpret_cast<BlockHeader*>(reinterpret_cast<char*>(first_block(region)) +
                                          region->used);
}

// The heap lock: a leaf lock that is never entered again by its holder, so a plain mutex over
// a futex word, constant-initialised: 0 free, 1 held, 2 held with waiters.  Short waits spin
// first, since every hold is a few list operations.
class HeapLock {
  public:
    constexpr HeapLock() = default;
    void lock() {
        uint32_t expected = 0;
        if (!state_.compare_exchange_strong(expected, 1, std::memory_order_acquire)) [[unlikely]]
            lock_contended();
    }
    void unlock() {
        if (state_.exchange(0, std::memory_order_release) == 2) [[unlikely]]
            wake_one();
    }

  private:
    void lock_contended();
    void wake_one();
    std::atomic<uint32_t> state_{0};
};

struct ClassFreeList {
    uint64_t count;
    BlockHeader* first;
};

// The set of a heap's regions, to tell its own blocks from foreign pointers without reading
// memory that may not be there.  Open addressing over memory taken from the system.
class RegionSet {
  public:
    enum Kind { kNone, kClassRegion, kLargeRegion };

    constexpr RegionSet() = default;
    Kind find(const HeapRegion* region) const;
    bool insert(const HeapRegion* region, Kind kind); // false when the table cannot grow
    void erase(const HeapRegion* region);
    void clear(); // gives the table back to the system
    // The table's invariants, for assertions in debug builds: the count matches the filled
    // slots, the table is at most half full, and every entry is reached from its home slot
    // without passing an empty one (else a lookup would stop short of it).
    bool sane() const;

  private:
    std::size_t home(uintptr_t key) const;
    bool grow();

    uintptr_t* slots_ = nullptr; // region address | 1 for a large-block region; 0 is empty
    std::size_t capacity_ = 0;   // a power of two
    std::size_t count_ = 0;
    int shift_ = 64;
};

class Heap {
  public:
    constexpr Heap() = default;
    Heap(const Heap&) = delete;
    Heap& operator=(const Heap&) = delete;

    // Amalloc, Acalloc, Afree and Arealloc of this heap.
    void* allocate(uint64_t size);
    void* allocate_zeroed(uint64_t count, uint64_t size);
    void release(void* ptr);
    void* reallocate(void* ptr, uint64_t size);

    // Gives every region back to the system and leaves the heap empty (it may be used again).
    // Only for a heap that no one else holds blocks of.
    void destroy();

    // Looks for tests and the debugging aids; the caller keeps the heap still meanwhile.
    const ClassFreeList& free_list(int cls) const { return lists_[cls]; }
    HeapRegion* first_region() const { return first_; }
    HeapRegion* last_region() const { return last_; }
    HeapDebugState& debug() { return debug_; }
    const HeapDebugState& debug() const { return debug_; }
    // Which of the heap's regions starts at `region`; reads no memory.
    RegionSet::Kind region_kind(const HeapRegion* region) const { return regions_.find(region); }
    // Runs fn(heap, arg) under the heap lock, after the settings read of a first operation:
    // for the checks, statistics and dumps that look at the whole heap.
    void run_locked(void (*fn)(Heap&, void*), void* arg);

  private:
    class Locked;
    // Where a pointer handed back to the heap lies, once it is known to be one of its blocks.
    struct Owned {
        BlockHeader* block;
        HeapRegion* region;
        bool large;
        int cls;           // size class, -1 for a large block
        uint64_t capacity; // usable bytes of the block
    };

    // The operations themselves, built into the public ones above and into the exported
    // entries of the process's heap.
    friend void* ::Amalloc(uint64_t) noexcept;
    friend void* ::Acalloc(uint64_t, uint64_t) noexcept;
    friend void* ::Arealloc(void*, uint64_t) noexcept;
    void* allocate_here(uint64_t size);
    void* allocate_zeroed_here(uint64_t count, uint64_t size);
    void* reallocate_here(void* ptr, uint64_t size);
    BlockHeader* allocate_block(uint64_t size);
    BlockHeader* carve(int cls);
    void cut_leftover(HeapRegion* region);
    HeapRegion* new_class_region();
    BlockHeader* allocate_large(uint64_t size);
    bool own(void* ptr, int misplaced_code, int not_allocated_code, Owned* out);
    void release_block(const Owned& owned);
    void append_region(HeapRegion* region);
    void unlink_region(HeapRegion* region);

    HeapLock lock_;
    HeapRegion* first_ = nullptr;
    HeapRegion* last_ = nullptr;
    HeapRegion* carving_ = nullptr; // the first region when it holds class blocks, else null
    ClassFreeList lists_[kClassCount] = {};
    RegionSet regions_;
    HeapDebugState debug_;
};

// The process's suite heap, behind Amalloc and friends.  It is constant-initialised, so it
// works before any constructor runs, and it is never destroyed.
Heap& default_heap();

// For a deliverable that compiles basekit in, from its unload step: gives its private heap
// back to the system.  Never called in libbasekit.so, whose heap lives until the process ends.
void destroy_default_heap();

} // namespace basekit
