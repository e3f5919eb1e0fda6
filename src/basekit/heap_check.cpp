// The fill pattern and the checks of the heap's blocks and regions.
//
// Spare bytes of allocated blocks and all bytes of free ones hold 0xAA while the check level
// is non-zero, with bit 61 of the state word telling that they do.  A check reads only memory
// of the heap's own regions: every step of a walk stays inside the region's block area, and a
// neighbour region is looked up in the heap's region set before its words are read.
#include "basekit/heap_check.h"

#include "basekit/file_names.h"
#include "basekit/heap_debug.h"
#include "basekit/heap_impl.h"
#include "platform/path_map.h"
#include "platform/vmem.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace basekit::heap_debug {

namespace {

inline unsigned char* data_of(const BlockHeader* block) {
    return reinterpret_cast<unsigned char*>(const_cast<BlockHeader*>(block) + 1);
}

inline unsigned char* area_of(const HeapRegion* region) {
    return reinterpret_cast<unsigned char*>(const_cast<HeapRegion*>(region) + 1);
}

// Bits 63 and 62 of a state word: 2 allocated, 1 free (the end marker included).
inline unsigned state_kind(uint64_t state) { return static_cast<unsigned>(state >> 62); }
constexpr unsigned kKindAllocated = 2;
constexpr unsigned kKindFree = 1;

struct Fault {
    int code = 0;
    const BlockHeader* at = nullptr;
    uint64_t extra = 0;
    bool readable = true;
};

// The offset of the first byte in [from, from + n) of the block's data that is not the
// pattern, or -1.
int64_t first_wrong_byte(const BlockHeader* block, uint64_t from, uint64_t n) {
    const unsigned char* data = data_of(block);
    for (uint64_t i = from; i < from + n; ++i)
        if (data[i] != kFillPattern)
            return static_cast<int64_t>(i);
    return -1;
}

struct Walker {
    const Heap& heap;
    uint8_t level;
    const HeapRegion* region;
    bool large; // a large-block region
    unsigned char* area;
    unsigned char* limit; // the last place an end marker can take

    Walker(const Heap& h, const HeapRegion* r)
        : heap(h), level(h.debug().check_level), region(r),
          large(h.region_kind(r) == RegionSet::kLargeRegion), area(area_of(r)),
          limit(area_of(r) + r->capacity) {
        // A class region's size is known, whatever its capacity word says.
        uint64_t class_capacity =
            zplat::vm_committed_size(r, kClassRegionRequest) - kRegionOverhead;
        if (!large && r->capacity > class_capacity)
            limit = area + class_capacity;
    }

    // The usable bytes of a block whose state word is valid, or 0 when its length does not fit
    // a block of this region.
    uint64_t capacity_of(uint64_t state) const {
        uint64_t length = state & kBlockLengthMask;
        if (large)
            return state_kind(state) == kKindAllocated && length > kLargestClassSize
                       ? region->capacity - kHeaderSize
                       : 0;
        if (length > kLargestClassSize)
            return 0;
        uint64_t usable = kClassUsable[size_class_of(length)];
        // A free block holds its class's usable size exactly.
        return state_kind(state) == kKindFree && usable != length ? 0 : usable;
    }

    static bool is_end_marker(const BlockHeader* b) { return b->state == kEndMarkerState; }

    // The block check: header, pattern, the header that follows.  `*next` receives the
    // following header.
    Fault check_block(const BlockHeader* b, const BlockHeader** next) const {
        if (!b)
            return {kDamageNullHeader, b, 0, false};
        uint64_t state = b->state;
        unsigned kind = state_kind(state);
        if (kind != kKindAllocated && kind != kKindFree)
            return {kDamageBadState, b};
        uint64_t length = state & kBlockLengthMask;
        if (length == 0)
            return {kDamageZeroLength, b};
        uint64_t capacity = capacity_of(state);
        auto* after = reinterpret_cast<const unsigned char*>(b) + kHeaderSize + capacity;
        if (capacity == 0 || after > limit)
            return {kDamageBadState, b};
        if (state & kBlockPatterned) {
            bool allocated = kind == kKindAllocated;
            uint64_t from = allocated ? length : 0;
            uint64_t n = from < capacity ? capacity - from : 0;
            if (level < 3 && n > 8)
                n = 8;
            int64_t wrong = first_wrong_byte(b, from, n);
            if (wrong >= 0)
                return {allocated ? kDamageAllocatedPattern : kDamageFreePattern, b,
                        static_cast<uint64_t>(wrong)};
        }
        auto* following = reinterpret_cast<const BlockHeader*>(after);
        unsigned next_kind = state_kind(following->state);
        if (next_kind != kKindAllocated && next_kind != kKindFree)
            return {kDamageNextHeader, b};
        *next = following;
        return {};
    }

    bool in_region_set(const HeapRegion* r) const {
        return heap.region_kind(r) != RegionSet::kNone;
    }

    // The region walk from `from` (a block of this region).
    Fault walk(const BlockHeader* from) const {
        const BlockHeader* b = from;
        while (!is_end_marker(b)) {
            const BlockHeader* next = nullptr;
            Fault f = check_block(b, &next);
            if (f.code)
                return f;
            b = next;
        }
        if (b->link != reinterpret_cast<uint64_t>(region))
            return {kDamageMarkerRegion, b};
        if (region->next && (!in_region_set(region->next) || region->next->prev != region))
            return {kDamageNextRegion, b};
        if (region->prev && (!in_region_set(region->prev) || region->prev->next != region))
            return {kDamagePrevRegion, b};
        if (region->used > region->capacity)
            return {kDamageUsedOverCapacity, b};

        // Once more from the region's first block: every block lies in the used part and the
        // walk ends on the end marker at its end.  Blocks from `from` on were checked above.
        auto* used_end = reinterpret_cast<const BlockHeader*>(area + region->used);
        bool checked = false;
        for (b = reinterpret_cast<const BlockHeader*>(area); !is_end_marker(b);) {
            if (b >= used_end)
                return {kDamageBeyondUsed, b};
            checked = checked || b == from;
            if (checked) {
                b = reinterpret_cast<const BlockHeader*>(reinterpret_cast<const unsigned char*>(b) +
                                                         kHeaderSize + capacity_of(b->state));
                continue;
            }
            const BlockHeader* next = nullptr;
            Fault f = check_block(b, &next);
            if (f.code)
                return f;
            b = next;
        }
        if (b != used_end)
            return {kDamageWalkEnd, b};
        return {};
    }
};

void report(Heap& heap, const Fault& f) { report_fault(heap, f.code, f.at, f.extra, f.readable); }

} // namespace

void fill_allocated(Heap&, BlockHeader* block, uint64_t capacity) {
    uint64_t length = block->state & kBlockLengthMask;
    if (capacity > length)
        std::memset(data_of(block) + length, kFillPattern, capacity - length);
    block->state |= kBlockPatterned;
}

void fill_free(Heap&, BlockHeader* block, uint64_t capacity) {
    std::memset(data_of(block), kFillPattern, capacity);
    block->state |= kBlockPatterned;
}

void fill_new_region(Heap& heap, HeapRegion* region) {
    std::memset(area_of(region), kFillPattern, region->capacity + kHeaderSize);
    heap.debug().patterned_region = region;
}

void check_untouched_area(Heap& heap, HeapRegion* region) {
    HeapDebugState& state = heap.debug();
    // A region made while the level was 0 never held the pattern.
    if (state.damage_reported || region != state.patterned_region ||
        region->used > region->capacity)
        return;
    unsigned char* start = area_of(region) + region->used + kHeaderSize;
    uint64_t n = region->capacity - region->used;
    if (state.check_level < 3 && n > 8)
        n = 8;
    for (uint64_t i = 0; i < n; ++i) {
        if (start[i] != kFillPattern) {
            report_fault(heap, kDamageUntouchedArea, first_block(region), i, true);
            return;
        }
    }
}

void check_at_free(Heap& heap, BlockHeader* block, HeapRegion* region) {
    Walker walker(heap, region);
    Fault f;
    if (heap.debug().check_level >= 2) {
        f = walker.walk(block);
    } else {
        const BlockHeader* next = nullptr;
        f = walker.check_block(block, &next);
    }
    if (f.code)
        report(heap, f);
}

int check_heap(Heap& heap) {
    for (HeapRegion* region = heap.first_region(); region; region = region->next) {
        Fault f = Walker(heap, region).walk(first_block(region));
        if (f.code) {
            report(heap, f);
            return f.code;
        }
        // A region whose next link left the heap was reported above as 1541.
    }
    return 0;
}

void each_in_use(const Heap& heap, void (*fn)(void* data, uint64_t length, void* user),
                 void* user) {
    for (HeapRegion* region = heap.first_region();
         region && heap.region_kind(region) != RegionSet::kNone; region = region->next) {
        Walker walker(heap, region);
        if (walker.walk(first_block(region)).code)
            continue;
        for (auto* b = reinterpret_cast<const BlockHeader*>(walker.area);
             !Walker::is_end_marker(b);
             b = reinterpret_cast<const BlockHeader*>(reinterpret_cast<const unsigned char*>(b) +
                                                      kHeaderSize + walker.capacity_of(b->state)))
            if (state_kind(b->state) == kKindAllocated)
                fn(data_of(b), b->state & kBlockLengthMask, user);
    }
}

void count_in_use(const Heap& heap, uint64_t& blocks, uint64_t& bytes) {
    struct Sum {
        uint64_t blocks = 0, bytes = 0;
    } sum;
    each_in_use(
        heap,
        [](void*, uint64_t length, void* user) {
            auto* s = static_cast<Sum*>(user);
            ++s->blocks;
            s->bytes += length;
        },
        &sum);
    blocks = sum.blocks;
    bytes = sum.bytes;
}

} // namespace basekit::heap_debug

// ---- exports ----

namespace {

void check_locked(basekit::Heap& heap, void* arg) {
    *static_cast<int*>(arg) = basekit::heap_debug::check_heap(heap);
}

struct CensusArgs {
    int code;
    void** data;
    uint64_t* lengths;
    uint64_t capacity;
    uint64_t count;
};

void census_locked(basekit::Heap& heap, void* arg) {
    auto* a = static_cast<CensusArgs*>(arg);
    a->code = basekit::heap_debug::check_heap(heap);
    basekit::heap_debug::each_in_use(
        heap,
        [](void* data, uint64_t length, void* user) {
            auto* c = static_cast<CensusArgs*>(user);
            if (c->count < c->capacity) {
                if (c->data)
                    c->data[c->count] = data;
                if (c->lengths)
                    c->lengths[c->count] = length;
            }
            ++c->count;
        },
        a);
}

struct InfoArgs {
    HeapInfo* info;
    int fd;
};

void info_locked(basekit::Heap& heap, void* arg) {
    using namespace basekit;
    auto* a = static_cast<InfoArgs*>(arg);
    if (a->info) {
        HeapInfo& info = *a->info;
        info = HeapInfo{};
        // The list is followed only as far as it leads through the heap's own regions.
        for (HeapRegion* r = heap.first_region(); r && heap.region_kind(r) != RegionSet::kNone;
             r = r->next)
            info.total_bytes += r->capacity + kRegionOverhead;
        uint64_t free_bytes = 0;
        for (int c = 0; c < kClassCount; ++c)
            free_bytes += heap.free_list(c).count * kClassUsable[c];
        info.used_bytes = info.total_bytes - free_bytes;
        const HeapDebugState& state = heap.debug();
        info.checking = state.check_level ? 1 : 0;
        info.check_level = state.check_level;
        info.stack_capture = state.save_stack ? 1 : 0;
        info.always_one[0] = info.always_one[1] = info.always_one[2] = 1;
        info.heap_intact = heap_debug::check_heap(heap) == 0 ? 1 : 0;
    }
    if (a->fd >= 0)
        heap_debug::write_stack_dump(heap, a->fd);
}

} // namespace

int32_t _CheckHeap(void) noexcept {
    int code = 0;
    basekit::default_heap().run_locked(check_locked, &code);
    return code;
}

int32_t HeapBlocksInUse(void** data, uint64_t* lengths, uint64_t capacity,
                        uint64_t* count) noexcept {
    CensusArgs args{0, data, lengths, capacity, 0};
    const int saved = errno;
    basekit::default_heap().run_locked(census_locked, &args);
    errno = saved;
    if (count)
        *count = args.count;
    return args.code;
}

int32_t InfoMemFunc(HeapInfo* info, const char* dump_path) noexcept {
    InfoArgs args{info, -1};
    if (dump_path) {
        // The caller's name is mapped and the file opened before the heap lock is taken.
        std::string name, native;
        if (basekit::name_to_native(dump_path, name) == basekit::NameResult::ok &&
            zplat::native_path(name, native))
            args.fd =
                open(native.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    }
    int saved = errno;
    basekit::default_heap().run_locked(info_locked, &args);
    errno = saved;
    return 1;
}
