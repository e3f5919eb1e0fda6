// The suite heap: size classes with last-in first-out free lists, carved from regions of the
// platform's virtual memory, and large blocks in regions of their own.  See heap_impl.h for
// the layout.  The heap never allocates with malloc and never logs: it may be called from
// inside any other lock, the log's included.
#include "basekit/heap.h"

#include "basekit/heap_impl.h"
#include "platform/vmem.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <linux/futex.h>
#include <malloc.h>
#include <sys/single_threaded.h>
#include <sys/syscall.h>
#include <type_traits>
#include <unistd.h>

namespace basekit {

namespace {

constexpr uint64_t kLargeRegionExtra = 64; // region words, block header and end marker

inline char* bytes(void* p) { return static_cast<char*>(p); }

inline void write_end_marker(HeapRegion* region) {
    BlockHeader* marker = end_marker(region);
    marker->state = kEndMarkerState;
    marker->link = reinterpret_cast<uint64_t>(region);
}

inline uint64_t region_size(const HeapRegion* region) { return region->capacity + kRegionOverhead; }

} // namespace

// ---- the lock ----

void HeapLock::lock_contended() {
    for (int spin = 0; spin < 200; ++spin) {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
        uint32_t expected = 0;
        if (state_.load(std::memory_order_relaxed) == 0 &&
            state_.compare_exchange_strong(expected, 1, std::memory_order_acquire))
            return;
    }
    // Mark the lock as waited for, and sleep until the holder's unlock wakes us.
    while (state_.exchange(2, std::memory_order_acquire) != 0)
        syscall(SYS_futex, &state_, FUTEX_WAIT_PRIVATE, 2, nullptr, nullptr, 0);
}

void HeapLock::wake_one() {
    syscall(SYS_futex, &state_, FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

// ---- the region set ----

std::size_t RegionSet::home(uintptr_t key) const {
    // Regions are page aligned, so the low bits carry nothing.
    return static_cast<std::size_t>(((key >> 12) * 0x9E3779B97F4A7C15ull) >> shift_);
}

RegionSet::Kind RegionSet::find(const HeapRegion* region) const {
    if (count_ == 0)
        return kNone;
    auto addr = reinterpret_cast<uintptr_t>(region);
    std::size_t mask = capacity_ - 1;
    for (std::size_t i = home(addr);; i = (i + 1) & mask) {
        uintptr_t slot = slots_[i];
        if (slot == 0)
            return kNone;
        if ((slot & ~uintptr_t{1}) == addr)
            return (slot & 1) ? kLargeRegion : kClassRegion;
    }
}

bool RegionSet::grow() {
    std::size_t new_capacity = capacity_ ? capacity_ * 2 : zplat::page_size() / sizeof(uintptr_t);
    auto* fresh = static_cast<uintptr_t*>(zplat::vm_alloc(new_capacity * sizeof(uintptr_t)));
    if (!fresh)
        return false;
    uintptr_t* old = slots_;
    std::size_t old_capacity = capacity_;
    slots_ = fresh;
    capacity_ = new_capacity;
    shift_ = 64 - std::countr_zero(new_capacity);
    std::size_t mask = capacity_ - 1;
    for (std::size_t j = 0; j < old_capacity; ++j) {
        if (old[j] == 0)
            continue;
        std::size_t i = home(old[j] & ~uintptr_t{1});
        while (slots_[i] != 0)
            i = (i + 1) & mask;
        slots_[i] = old[j];
    }
    if (old)
        zplat::vm_release(old, old_capacity * sizeof(uintptr_t));
    return true;
}

bool RegionSet::sane() const {
    if (capacity_ == 0)
        return count_ == 0 && !slots_;
    if ((capacity_ & (capacity_ - 1)) != 0 || count_ * 2 > capacity_)
        return false;
    const std::size_t mask = capacity_ - 1;
    std::size_t filled = 0;
    for (std::size_t j = 0; j < capacity_; ++j) {
        if (slots_[j] == 0)
            continue;
        ++filled;
        for (std::size_t i = home(slots_[j] & ~uintptr_t{1}); i != j; i = (i + 1) & mask)
            if (slots_[i] == 0)
                return false;
    }
    return filled == count_;
}

bool RegionSet::insert(const HeapRegion* region, Kind kind) {
    // At most half full, so that probes stay short.
    if ((count_ + 1) * 2 > capacity_ && !grow())
        return false;
    auto key = reinterpret_cast<uintptr_t>(region) | (kind == kLargeRegion ? 1 : 0);
    std::size_t mask = capacity_ - 1;
    std::size_t i = home(key & ~uintptr_t{1});
    while (slots_[i] != 0)
        i = (i + 1) & mask;
    slots_[i] = key;
    ++count_;
    assert(sane());
    return true;
}

void RegionSet::erase(const HeapRegion* region) {
    if (count_ == 0)
        return;
    auto addr = reinterpret_cast<uintptr_t>(region);
    std::size_t mask = capacity_ - 1;
    std::size_t i = home(addr);
    while ((slots_[i] & ~uintptr_t{1}) != addr) {
        if (slots_[i] == 0)
            return;
        i = (i + 1) & mask;
    }
    // Backward-shift deletion: move up every later entry of the run whose home does not lie
    // cyclically in (i, j], so that no lookup stops early at the hole.
    slots_[i] = 0;
    for (std::size_t j = (i + 1) & mask; slots_[j] != 0; j = (j + 1) & mask) {
        std::size_t k = home(slots_[j] & ~uintptr_t{1});
        bool stays = i <= j ? (i < k && k <= j) : (i < k || k <= j);
        if (stays)
            continue;
        slots_[i] = slots_[j];
        slots_[j] = 0;
        i = j;
    }
    --count_;
    assert(sane());
}

void RegionSet::clear() {
    if (slots_)
        zplat::vm_release(slots_, capacity_ * sizeof(uintptr_t));
    slots_ = nullptr;
    capacity_ = 0;
    count_ = 0;
    shift_ = 64;
}

// ---- the heap ----

// Holds the heap lock for one operation, and lets the first operation read the settings.
// While the process has a single thread nothing can contend for the lock, and no thread can
// start while that one is inside the heap, so the lock's two atomic operations are left out;
// the C library clears its flag before a second thread runs.
class Heap::Locked {
  public:
    explicit Locked(Heap& heap) : heap_(heap), locked_(!__libc_single_threaded) {
        if (locked_)
            heap_.lock_.lock();
        if (!heap_.debug_.settings_read) [[unlikely]]
            heap_debug::on_first_operation(heap_);
    }
    ~Locked() {
        if (locked_)
            heap_.lock_.unlock();
    }
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;

  private:
    Heap& heap_;
    bool locked_;
};

void Heap::append_region(HeapRegion* region) {
    region->next = nullptr;
    region->prev = last_;
    if (last_)
        last_->next = region;
    else
        first_ = region;
    last_ = region;
}

void Heap::unlink_region(HeapRegion* region) {
    if (region->prev)
        region->prev->next = region->next;
    else
        first_ = region->next;
    if (region->next)
        region->next->prev = region->prev;
    else
        last_ = region->prev;
    if (carving_ == region)
        carving_ = nullptr;
}

HeapRegion* Heap::new_class_region() {
    void* mem = zplat::vm_alloc_aligned(kClassRegionRequest, kClassRegionAlignment);
    if (!mem)
        return nullptr;
    auto* region = static_cast<HeapRegion*>(mem);
    std::size_t committed = zplat::vm_committed_size(mem, kClassRegionRequest);
    region->capacity =
        committed > kRegionOverhead ? committed - kRegionOverhead : kClassRegionFallbackCapacity;
    if (!regions_.insert(region, RegionSet::kClassRegion)) {
        zplat::vm_release(mem, kClassRegionRequest);
        return nullptr;
    }
    region->used = 0;
    region->prev = nullptr;
    region->next = first_;
    if (first_)
        first_->prev = region;
    else
        last_ = region;
    first_ = region;
    carving_ = region;
    if (debug_.check_level)
        heap_debug::fill_new_region(*this, region);
    write_end_marker(region);
    return region;
}

// Cuts what is left of a region into free blocks of the largest classes that fit, so that the
// memory serves smaller requests; fewer than 32 bytes stay idle behind the end marker.
void Heap::cut_leftover(HeapRegion* region) {
    uint64_t room = region->capacity - region->used;
    while (room >= kClassUsable[0] + kHeaderSize) {
        int cls = static_cast<int>(std::upper_bound(std::begin(kClassUsable),
                                                    std::end(kClassUsable), room - kHeaderSize) -
                                   std::begin(kClassUsable)) -
                  1;
        auto* block = end_marker(region);
        ClassFreeList& list = lists_[cls];
        block->state = kBlockFree | kClassUsable[cls];
        block->link = reinterpret_cast<uint64_t>(list.first);
        list.first = block;
        ++list.count;
        if (debug_.check_level)
            heap_debug::fill_free(*this, block, kClassUsable[cls]);
        region->used += kClassUsable[cls] + kHeaderSize;
        room -= kClassUsable[cls] + kHeaderSize;
    }
    write_end_marker(region);
}

BlockHeader* Heap::carve(int cls) {
    uint64_t size = kClassUsable[cls] + kHeaderSize;
    HeapRegion* region = carving_;
    if (!region && !(region = new_class_region()))
        return nullptr;
    if (debug_.check_level >= 2)
        heap_debug::check_untouched_area(*this, region);
    if (region->capacity - region->used <= size) {
        cut_leftover(region);
        if (!(region = new_class_region()))
            return nullptr;
    }
    BlockHeader* block = end_marker(region);
    region->used += size;
    write_end_marker(region);
    return block;
}

BlockHeader* Heap::allocate_large(uint64_t size) {
    uint64_t request = (size + kLargeRegionExtra + 15) & ~uint64_t{15};
    void* mem = zplat::vm_alloc(request);
    if (!mem)
        return nullptr;
    auto* region = static_cast<HeapRegion*>(mem);
    if (!regions_.insert(region, RegionSet::kLargeRegion)) {
        zplat::vm_release(mem, request);
        return nullptr;
    }
    region->capacity = zplat::vm_committed_size(mem, request) - kRegionOverhead;
    region->used = region->capacity;
    append_region(region);
    write_end_marker(region);
    BlockHeader* block = first_block(region);
    block->state = kBlockAllocated | size;
    block->link = 0;
    return block;
}

// Steps common to every allocation; the lock is held.
[[gnu::always_inline]] inline BlockHeader* Heap::allocate_block(uint64_t size) {
    BlockHeader* block;
    uint64_t capacity;
    if (size > kLargestClassSize) {
        block = allocate_large(size);
        if (!block)
            return nullptr;
        capacity = reinterpret_cast<HeapRegion*>(bytes(block) - sizeof(HeapRegion))->capacity -
                   kHeaderSize;
    } else {
        int cls = size_class_of(size);
        ClassFreeList& list = lists_[cls];
        block = list.first;
        if (block) {
            list.first = reinterpret_cast<BlockHeader*>(block->link);
            --list.count;
        } else if (!(block = carve(cls))) {
            return nullptr;
        }
        block->link = 0;
        block->state = kBlockAllocated | size;
        capacity = kClassUsable[cls];
    }
    if (debug_.check_level)
        heap_debug::fill_allocated(*this, block, capacity);
    if (debug_.save_stack)
        heap_debug::capture_stack(*this, block);
    return block;
}

// Decides whether `ptr` is an allocated block of this heap.  The header is read only once the
// address is known to lie in one of the heap's own regions, so a foreign or wild pointer is
// reported without touching what it points at.
[[gnu::always_inline]] inline bool Heap::own(void* ptr, int misplaced_code, int not_allocated_code,
                                             Owned* out) {
    auto addr = reinterpret_cast<uintptr_t>(ptr) - kHeaderSize;
    if (addr & 15) [[unlikely]] {
        heap_debug::report_damage(*this, misplaced_code, reinterpret_cast<void*>(addr), 0);
        return false;
    }
    auto* block = reinterpret_cast<BlockHeader*>(addr);
    // Allocated (bit 63 set, bit 62 clear) with a length of 1 to `limit`, pattern bit aside.
    auto allocated_up_to = [block](uint64_t limit) {
        return (block->state & ~kBlockPatterned) - (kBlockAllocated + 1) < limit;
    };
    auto* region = reinterpret_cast<HeapRegion*>(addr & ~(kClassRegionAlignment - 1));
    // Most blocks handed back come from the region being carved; others are looked up.
    if ((region == carving_ ? region != nullptr
                            : regions_.find(region) == RegionSet::kClassRegion) &&
        block >= first_block(region) && block < end_marker(region)) [[likely]] {
        // A class block's length never exceeds its class.
        if (!allocated_up_to(kLargestClassSize)) [[unlikely]] {
            heap_debug::report_damage(*this, not_allocated_code, block, 0);
            return false;
        }
        int cls = size_class_of(block->state & kBlockLengthMask);
        *out = Owned{block, region, false, cls, kClassUsable[cls]};
        return true;
    }
    region = reinterpret_cast<HeapRegion*>(addr - sizeof(HeapRegion));
    // A large block's length never falls to a class.
    if (regions_.find(region) != RegionSet::kLargeRegion || !allocated_up_to(kBlockLengthMask) ||
        (block->state & kBlockLengthMask) <= kLargestClassSize) {
        heap_debug::report_damage(*this, not_allocated_code, block, 0);
        return false;
    }
    *out = Owned{block, region, true, -1, region->capacity - kHeaderSize};
    return true;
}

[[gnu::always_inline]] inline void Heap::release_block(const Owned& owned) {
    BlockHeader* block = owned.block;
    if (debug_.check_level)
        heap_debug::check_at_free(*this, block, owned.region);
    if (block->link)
        heap_debug::release_record(*this, block->link);
    if (owned.large) {
        unlink_region(owned.region);
        regions_.erase(owned.region);
        zplat::vm_release(owned.region, region_size(owned.region));
        return;
    }
    ClassFreeList& list = lists_[owned.cls];
    block->state = kBlockFree | owned.capacity;
    block->link = reinterpret_cast<uint64_t>(list.first);
    list.first = block;
    ++list.count;
    if (debug_.check_level)
        heap_debug::fill_free(*this, block, owned.capacity);
}

// The allocating operations are built into the exported entries and into the heap's public
// functions, so that every allocation has one frame in the heap: an allocation-stack record
// starts with a return address into that entry, and the entries cost no call of their own.
[[gnu::always_inline]] inline void* Heap::allocate_here(uint64_t size) {
    if (size == 0)
        return nullptr;
    if (size >= kRequestLimit) {
        errno = ENOMEM;
        return nullptr;
    }
    BlockHeader* block;
    {
        Locked hold(*this);
        block = allocate_block(size);
    }
    if (!block) {
        errno = ENOMEM;
        return nullptr;
    }
    return block + 1;
}

[[gnu::always_inline]] inline void* Heap::allocate_zeroed_here(uint64_t count, uint64_t size) {
    uint64_t total;
    if (__builtin_mul_overflow(count, size, &total)) {
        errno = ENOMEM;
        return nullptr;
    }
    if (total == 0)
        return nullptr;
    if (total >= kRequestLimit) {
        errno = ENOMEM;
        return nullptr;
    }
    BlockHeader* block;
    bool fresh_zero;
    {
        Locked hold(*this);
        block = allocate_block(total);
        // A large block always sits in a new mapping, zero unless the fill pattern went in.
        fresh_zero = total > kLargestClassSize && debug_.check_level == 0;
    }
    if (!block) {
        errno = ENOMEM;
        return nullptr;
    }
    if (!fresh_zero)
        std::memset(block + 1, 0, total);
    return block + 1;
}

void Heap::release(void* ptr) {
    if (!ptr)
        return;
    Locked hold(*this);
    Owned owned;
    if (!own(ptr, kDamageFreeMisplaced, kDamageFreeNotAllocated, &owned))
        return;
    uint64_t link = owned.block->link;
    if (link != 0 && !heap_debug::is_record_slot(*this, link)) {
        heap_debug::report_damage(*this, kDamageBadLinkWord, owned.block, 0);
        return;
    }
    release_block(owned);
}

[[gnu::always_inline]] inline void* Heap::reallocate_here(void* ptr, uint64_t size) {
    if (size == 0)
        return nullptr;
    if (size >= kRequestLimit) {
        errno = ENOMEM;
        return nullptr;
    }
    if (!ptr)
        return allocate_here(size);
    Locked hold(*this);
    Owned owned;
    if (!own(ptr, kDamageReallocMisplaced, kDamageReallocNotAllocated, &owned))
        return nullptr;
    BlockHeader* block = owned.block;
    uint64_t old_length = block->state & kBlockLengthMask;
    if (size == old_length)
        return ptr;
    if (size > old_length && size <= owned.capacity) {
        block->state = kBlockAllocated | size;
        if (debug_.check_level)
            heap_debug::fill_allocated(*this, block, owned.capacity);
        return ptr;
    }
    BlockHeader* moved = allocate_block(size);
    if (!moved) {
        errno = ENOMEM;
        return nullptr;
    }
    std::memcpy(moved + 1, ptr, std::min(old_length, size));
    // The old block goes as Afree would take it: not at all when its link word is damaged.
    uint64_t link = block->link;
    if (link != 0 && !heap_debug::is_record_slot(*this, link))
        heap_debug::report_damage(*this, kDamageBadLinkWord, block, 0);
    else
        release_block(owned);
    return moved + 1;
}

void* Heap::allocate(uint64_t size) { return allocate_here(size); }

void* Heap::allocate_zeroed(uint64_t count, uint64_t size) {
    return allocate_zeroed_here(count, size);
}

void* Heap::reallocate(void* ptr, uint64_t size) { return reallocate_here(ptr, size); }

void Heap::run_locked(void (*fn)(Heap&, void*), void* arg) {
    Locked hold(*this);
    fn(*this, arg);
}

void Heap::destroy() {
    Locked hold(*this);
    for (HeapRegion* region = first_; region;) {
        HeapRegion* next = region->next;
        zplat::vm_release(region, region_size(region));
        region = next;
    }
    regions_.clear();
    heap_debug::on_destroy(*this);
    first_ = last_ = carving_ = nullptr;
    for (auto& list : lists_)
        list = ClassFreeList{};
}

// ---- the process's heap ----

namespace {
// Constant-initialised, so it is ready before any constructor of any library runs, and
// trivially destructible, so no exit handler tears it down under a late Afree.
constinit Heap g_default_heap;
static_assert(std::is_trivially_destructible_v<Heap>);
} // namespace

Heap& default_heap() { return g_default_heap; }

void destroy_default_heap() { g_default_heap.destroy(); }

} // namespace basekit

#ifndef ZORVA_FUZZ_BUILD
void* Amalloc(uint64_t size) noexcept { return basekit::g_default_heap.allocate_here(size); }

void* Acalloc(uint64_t count, uint64_t size) noexcept {
    return basekit::g_default_heap.allocate_zeroed_here(count, size);
}

void Afree(void* ptr) noexcept { basekit::g_default_heap.release(ptr); }

void* Arealloc(void* ptr, uint64_t size) noexcept {
    return basekit::g_default_heap.reallocate_here(ptr, size);
}
#else
// The fuzz build: every block from malloc, exactly as long as asked, so that AddressSanitizer
// sees a byte read or written past its end and a block never freed.  The results for 0 and for
// too large sizes stay those of the suite heap.
void* Amalloc(uint64_t size) noexcept {
    if (size == 0)
        return nullptr;
    void* p = nullptr;
    if (size >= basekit::kRequestLimit || posix_memalign(&p, 16, size) != 0) {
        errno = ENOMEM;
        return nullptr;
    }
    return p;
}

void* Acalloc(uint64_t count, uint64_t size) noexcept {
    uint64_t total;
    if (__builtin_mul_overflow(count, size, &total)) {
        errno = ENOMEM;
        return nullptr;
    }
    void* p = Amalloc(total);
    if (p)
        std::memset(p, 0, total);
    return p;
}

void Afree(void* ptr) noexcept { std::free(ptr); }

void* Arealloc(void* ptr, uint64_t size) noexcept {
    if (size == 0)
        return nullptr;
    if (size >= basekit::kRequestLimit) {
        errno = ENOMEM;
        return nullptr;
    }
    void* p = Amalloc(size);
    if (p && ptr) {
        std::memcpy(p, ptr, std::min<uint64_t>(malloc_usable_size(ptr), size));
        std::free(ptr);
    }
    return p;
}
#endif
