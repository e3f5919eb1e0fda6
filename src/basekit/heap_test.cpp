#include "basekit/heap.h"

#include "basekit/heap_impl.h"
#include "platform/vmem.h"
#include "testing/child.h"
#include "testing/temp_dir.h"
#include "testing/end_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <iterator>
#include <malloc.h>
#include <mutex>
#include <random>
#include <sys/mman.h>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace basekit;

BlockHeader* header_of(void* p) {
    return reinterpret_cast<BlockHeader*>(static_cast<char*>(p) - kHeaderSize);
}
char* at(void* p, std::ptrdiff_t offset) { return static_cast<char*>(p) + offset; }

// Whether the page holding p is mapped at all (mincore fails with ENOMEM when it is not).
bool is_mapped(const void* p) {
    std::size_t page = zplat::page_size();
    auto* base = reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(p) & ~(page - 1));
    unsigned char v;
    return mincore(base, page, &v) == 0;
}

// Layout tests run on a heap of their own, so that nothing else has carved from it.  The
// heap's first operation finds the temporary directory of the test, where its damage reports
// go and are removed with it.
class HeapTest : public ::testing::Test {
  protected:
    void TearDown() override { heap.destroy(); }
    uint64_t damage_count() const { return heap.debug().damage_count; }
    int last_damage() const { return heap.debug().last_damage; }

    zt::TempDir tmp;
    Heap heap;
};

TEST(HeapClasses, EveryRequestGetsTheSmallestClassThatHoldsIt) {
    int wrong = 0;
    for (uint64_t n = 1; n <= kLargestClassSize; ++n) {
        auto lower_bound = std::lower_bound(std::begin(kClassUsable), std::end(kClassUsable), n);
        wrong += size_class_of(n) != lower_bound - std::begin(kClassUsable);
    }
    EXPECT_EQ(wrong, 0);
}

TEST_F(HeapTest, BlocksArePackedWithTheirHeadersSixteenBytesBeforeTheData) {
    struct Case {
        uint64_t size, usable;
        int cls;
    } cases[] = {{1, 16, 0},   {16, 16, 0},     {17, 48, 1},     {48, 48, 1},
                 {49, 112, 2}, {4080, 4080, 7}, {4081, 8176, 8}, {65520, 65520, 11}};
    std::vector<void*> blocks;
    char* expected = nullptr;
    for (const auto& c : cases) {
        void* p = heap.allocate(c.size);
        ASSERT_NE(p, nullptr) << c.size;
        blocks.push_back(p);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u) << c.size;
        BlockHeader* h = header_of(p);
        EXPECT_EQ(h->state, kBlockAllocated | c.size) << c.size;
        EXPECT_EQ(h->link, 0u) << c.size;
        HeapRegion* region = heap.first_region();
        if (!expected)
            expected = reinterpret_cast<char*>(first_block(region));
        EXPECT_EQ(reinterpret_cast<char*>(h), expected) << c.size;
        expected += kHeaderSize + c.usable;
        // The end marker follows the used part and names its region.
        EXPECT_EQ(reinterpret_cast<char*>(end_marker(region)), expected) << c.size;
        EXPECT_EQ(end_marker(region)->state, kEndMarkerState);
        EXPECT_EQ(end_marker(region)->link, reinterpret_cast<uint64_t>(region));
    }
    HeapRegion* region = heap.first_region();
    EXPECT_EQ(region, heap.last_region());
    EXPECT_EQ(region->next, nullptr);
    EXPECT_EQ(region->prev, nullptr);
    EXPECT_EQ(region->capacity, zplat::vm_committed_size(region, kClassRegionRequest) - 48);

    // Freed, each becomes free with its class's usable size and links to the one freed
    // before it in the same class.
    BlockHeader* previous_of[kClassCount] = {};
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        heap.release(blocks[i]);
        BlockHeader* h = header_of(blocks[i]);
        EXPECT_EQ(h->state, kBlockFree | cases[i].usable) << cases[i].size;
        EXPECT_EQ(h->link, reinterpret_cast<uint64_t>(previous_of[cases[i].cls]));
        EXPECT_EQ(heap.free_list(cases[i].cls).first, h);
        previous_of[cases[i].cls] = h;
    }
    EXPECT_EQ(heap.free_list(0).count, 2u);
    EXPECT_EQ(heap.free_list(11).count, 1u);
    EXPECT_EQ(damage_count(), 0u);
}

TEST_F(HeapTest, FreedBlocksOfAClassAreReusedLastInFirstOut) {
    void* a = heap.allocate(100);
    void* b = heap.allocate(112);
    void* other = heap.allocate(113); // next class up
    heap.release(a);
    heap.release(b);
    heap.release(other);
    EXPECT_EQ(heap.free_list(2).count, 2u);
    EXPECT_EQ(heap.allocate(1 + 48), b);
    EXPECT_EQ(heap.allocate(100), a);
    EXPECT_EQ(heap.free_list(2).count, 0u);
    EXPECT_EQ(heap.free_list(3).count, 1u);
}

TEST_F(HeapTest, LeftoverOfTheCarvingRegionGoesToTheLargestClassesThatFit) {
    ASSERT_NE(heap.allocate(65520), nullptr);
    HeapRegion* region = heap.first_region();
    if (region->capacity != 0x7FFD0)
        GTEST_SKIP() << "the expected cut assumes 4 KiB pages";
    // Seven blocks of 65536 bytes take 458752 of the 524240; the 65488 left are too few for
    // an eighth.
    for (int i = 1; i < 7; ++i)
        ASSERT_NE(heap.allocate(65520), nullptr);
    ASSERT_EQ(heap.first_region(), region);
    void* eighth = heap.allocate(65520);
    ASSERT_NE(eighth, nullptr);
    HeapRegion* fresh = heap.first_region();
    EXPECT_NE(fresh, region);
    EXPECT_EQ(fresh->next, region);
    EXPECT_EQ(region->prev, fresh);
    EXPECT_EQ(header_of(eighth), first_block(fresh));

    // Cut front to back, largest first: classes 10 down to 1, and 16 bytes stay idle.
    char* leftover = reinterpret_cast<char*>(first_block(region)) + 7 * 65536;
    char* expected = leftover;
    for (int cls = 10; cls >= 1; --cls) {
        const ClassFreeList& list = heap.free_list(cls);
        EXPECT_EQ(list.count, 1u) << cls;
        EXPECT_EQ(reinterpret_cast<char*>(list.first), expected) << cls;
        EXPECT_EQ(list.first->state, kBlockFree | kClassUsable[cls]) << cls;
        expected += kClassUsable[cls] + kHeaderSize;
    }
    EXPECT_EQ(heap.free_list(0).count, 0u);
    EXPECT_EQ(heap.free_list(11).count, 0u);
    EXPECT_EQ(reinterpret_cast<char*>(end_marker(region)), expected);
    EXPECT_EQ(end_marker(region)->state, kEndMarkerState);
    EXPECT_EQ(region->capacity - region->used, 16u);

    // Requests of those classes take the cut blocks before carving anew.
    EXPECT_EQ(heap.allocate(20000), leftover + kHeaderSize);
    EXPECT_EQ(heap.allocate(20), expected - 64 + kHeaderSize);
    EXPECT_EQ(heap.first_region(), fresh);
    EXPECT_EQ(fresh->used, 65536u);
}

TEST_F(HeapTest, ALargeBlockHasARegionOfItsOwnThatFreeGivesBack) {
    void* p = heap.allocate(65521);
    ASSERT_NE(p, nullptr);
    BlockHeader* h = header_of(p);
    auto* region = reinterpret_cast<HeapRegion*>(at(h, -32));
    EXPECT_EQ(heap.first_region(), region);
    EXPECT_EQ(h->state, kBlockAllocated | 65521);
    EXPECT_EQ(h->link, 0u);
    // Asked for 65521 + 64 rounded up to 16; the capacity is what the system committed less 48.
    EXPECT_EQ(region->capacity, zplat::vm_committed_size(region, 65600) - 48);
    BlockHeader* marker = reinterpret_cast<BlockHeader*>(at(first_block(region), region->capacity));
    EXPECT_EQ(marker->state, kEndMarkerState);
    EXPECT_EQ(marker->link, reinterpret_cast<uint64_t>(region));
    std::memset(p, 0x11, region->capacity - kHeaderSize);

    // Class blocks come from a region of their own, put in front of the large one; 65520 bytes
    // is still a class block.
    void* small = heap.allocate(65520);
    ASSERT_NE(small, nullptr);
    EXPECT_EQ(header_of(small), first_block(heap.first_region()));
    EXPECT_EQ(heap.first_region()->next, region);
    EXPECT_EQ(heap.last_region(), region);

    ASSERT_TRUE(is_mapped(region));
    heap.release(p);
    EXPECT_FALSE(is_mapped(region));
    EXPECT_EQ(heap.last_region(), heap.first_region());
    EXPECT_EQ(heap.first_region()->next, nullptr);
    EXPECT_EQ(damage_count(), 0u);
    // Freed again, it is known to be gone without its unmapped header being read.
    heap.release(p);
    EXPECT_EQ(last_damage(), kDamageFreeNotAllocated);
    EXPECT_EQ(heap.reallocate(p, 10), nullptr);
    EXPECT_EQ(last_damage(), kDamageReallocNotAllocated);
}

TEST_F(HeapTest, ReallocStaysInPlaceOnlyBetweenOldLengthAndCapacity) {
    constexpr uint64_t kCap = ~uint64_t{0}; // the block's capacity, known once allocated
    struct Case {
        uint64_t from, to;
        int64_t over_cap; // added to `to` when it is kCap
        bool in_place;
    } cases[] = {
        {10, 12, 0, true},        {10, 10, 0, true},      {10, 16, 0, true},
        {10, 17, 0, false},       {10, 8, 0, false},      {100, 65521, 0, false},
        {65521, 65522, 0, true},  {65521, kCap, 0, true}, {65521, kCap, 1, false},
        {65521, 65520, 0, false}, {65521, 100, 0, false},
    };
    for (const auto& c : cases) {
        auto* p = static_cast<unsigned char*>(heap.allocate(c.from));
        ASSERT_NE(p, nullptr);
        for (uint64_t i = 0; i < c.from; ++i)
            p[i] = static_cast<unsigned char>(i * 7 + 1);
        uint64_t capacity = c.from > kLargestClassSize
                                ? reinterpret_cast<HeapRegion*>(at(p, -48))->capacity - 16
                                : kClassUsable[size_class_of(c.from)];
        uint64_t to = c.to == kCap ? capacity + c.over_cap : c.to;
        SCOPED_TRACE(testing::Message() << c.from << " -> " << to);

        auto* q = static_cast<unsigned char*>(heap.reallocate(p, to));
        ASSERT_NE(q, nullptr);
        EXPECT_EQ(q == p, c.in_place);
        EXPECT_EQ(header_of(q)->state, kBlockAllocated | to);
        bool same = true;
        for (uint64_t i = 0; i < std::min(c.from, to); ++i)
            same = same && q[i] == static_cast<unsigned char>(i * 7 + 1);
        EXPECT_TRUE(same);
        if (!c.in_place) {
            if (c.from > kLargestClassSize)
                EXPECT_FALSE(is_mapped(at(p, -48)));
            else
                EXPECT_EQ(header_of(p)->state, kBlockFree | capacity);
        }
        heap.release(q);
    }
    EXPECT_EQ(damage_count(), 0u);
}

TEST_F(HeapTest, ReallocRefusesSizeZeroTooLargeSizesAndBadBlocks) {
    void* p = heap.allocate(10);
    EXPECT_EQ(heap.reallocate(p, 0), nullptr);
    EXPECT_EQ(heap.reallocate(p, kRequestLimit), nullptr);
    EXPECT_EQ(header_of(p)->state, kBlockAllocated | 10); // neither freed nor changed

    void* q = heap.reallocate(nullptr, 200);
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(header_of(q)->state, kBlockAllocated | 200);
    EXPECT_EQ(damage_count(), 0u);

    heap.release(p);
    EXPECT_EQ(heap.reallocate(p, 20), nullptr);
    EXPECT_EQ(last_damage(), kDamageReallocNotAllocated);
    EXPECT_EQ(header_of(p)->state, kBlockFree | 16);
    EXPECT_EQ(heap.reallocate(at(q, 8), 20), nullptr);
    EXPECT_EQ(last_damage(), kDamageReallocMisplaced);
    EXPECT_EQ(damage_count(), 2u);
    EXPECT_EQ(header_of(q)->state, kBlockAllocated | 200);
}

TEST_F(HeapTest, BadPointersHandedToFreeAreReportedAndLeftAlone) {
    // Before the heap has any region, and with a header address of 0.
    heap.release(reinterpret_cast<void*>(16));
    EXPECT_EQ(last_damage(), kDamageFreeNotAllocated);
    EXPECT_EQ(damage_count(), 1u);

    void* a = heap.allocate(40);
    void* b = heap.allocate(40);
    heap.release(a);
    heap.release(b);

    // A second free leaves the block and its free list as they were.
    heap.release(b);
    EXPECT_EQ(last_damage(), kDamageFreeNotAllocated);
    EXPECT_EQ(damage_count(), 2u);
    EXPECT_EQ(heap.free_list(1).count, 2u);
    EXPECT_EQ(heap.free_list(1).first, header_of(b));
    EXPECT_EQ(header_of(b)->link, reinterpret_cast<uint64_t>(header_of(a)));
    EXPECT_EQ(heap.allocate(40), b);
    EXPECT_EQ(heap.allocate(40), a);
    EXPECT_EQ(heap.free_list(1).count, 0u);

    // A pointer that is not 16 bytes past a header.
    heap.release(at(a, 8));
    EXPECT_EQ(last_damage(), kDamageFreeMisplaced);
    EXPECT_EQ(header_of(a)->state, kBlockAllocated | 40);

    // A foreign block, even one whose header looks allocated, is not taken in.
    alignas(16) uint64_t forged[6] = {kBlockAllocated | 16, 0, 1, 2, 3, 4};
    heap.release(&forged[2]);
    EXPECT_EQ(last_damage(), kDamageFreeNotAllocated);
    EXPECT_EQ(forged[0], kBlockAllocated | 16);
    EXPECT_EQ(forged[1], 0u);
    EXPECT_EQ(heap.free_list(0).count, 0u);

    // A damaged link word.
    header_of(a)->link = 0x12345670;
    heap.release(a);
    EXPECT_EQ(last_damage(), kDamageBadLinkWord);
    EXPECT_EQ(header_of(a)->state, kBlockAllocated | 40);
    header_of(a)->link = 0;
    heap.release(a);
    EXPECT_EQ(damage_count(), 5u);
    EXPECT_EQ(header_of(a)->state, kBlockFree | 48);

    // Moved by a resize, a block with a damaged link word is left where it was.
    header_of(b)->link = 0x12345670;
    void* moved = heap.reallocate(b, 1000);
    ASSERT_NE(moved, nullptr);
    EXPECT_EQ(last_damage(), kDamageBadLinkWord);
    EXPECT_EQ(header_of(b)->state, kBlockAllocated | 40);
    EXPECT_EQ(heap.free_list(1).first, header_of(a));
}

// Many blocks of mixed sizes, hundreds of large ones alive at once, freed in random order:
// no two blocks overlap, every large region goes back, nothing is reported.
TEST_F(HeapTest, MixedBlocksKeepTheirContentsAndLargeRegionsAllGoBack) {
    std::mt19937_64 rng(12345);
    struct Live {
        unsigned char* p;
        uint64_t n;
        unsigned char tag;
    };
    std::vector<Live> live;
    std::vector<void*> large_regions;
    for (int i = 0; i < 3000; ++i) {
        uint64_t n = i % 5 == 0 ? 65521 + rng() % 20000 : 1 + rng() % 9000;
        auto* p = static_cast<unsigned char*>(heap.allocate(n));
        ASSERT_NE(p, nullptr);
        auto tag = static_cast<unsigned char>(i);
        std::memset(p, tag, n);
        live.push_back({p, n, tag});
        if (n > kLargestClassSize)
            large_regions.push_back(at(p, -48));
    }
    std::shuffle(live.begin(), live.end(), rng);
    std::size_t damaged = 0;
    for (const auto& b : live) {
        damaged += std::count_if(b.p, b.p + b.n, [&](unsigned char c) { return c != b.tag; });
        heap.release(b.p);
    }
    EXPECT_EQ(damaged, 0u);
    EXPECT_EQ(damage_count(), 0u);
    std::size_t still_mapped = std::count_if(large_regions.begin(), large_regions.end(), is_mapped);
    EXPECT_EQ(still_mapped, 0u);
    for (HeapRegion* r = heap.first_region(); r; r = r->next)
        EXPECT_EQ(r->capacity, heap.first_region()->capacity);
}

// ---- the process's heap ----

void* g_early_block = nullptr;

// Runs before the constructors of this program's globals; the heap must already work.
__attribute__((constructor(101))) void allocate_before_any_constructor() {
    g_early_block = Amalloc(24);
}

TEST(DefaultHeap, WorksBeforeAnyConstructorRuns) {
    ASSERT_NE(g_early_block, nullptr);
    EXPECT_EQ(header_of(g_early_block)->state, kBlockAllocated | 24);
    uint64_t before = default_heap().debug().damage_count;
    Afree(g_early_block);
    EXPECT_EQ(default_heap().debug().damage_count, before);
    EXPECT_EQ(header_of(g_early_block)->state, kBlockFree | 48);
}

TEST(DefaultHeap, SizesAtTheLimits) {
    EXPECT_EQ(Amalloc(0), nullptr);
    errno = 0;
    EXPECT_EQ(Amalloc(kRequestLimit), nullptr);
    EXPECT_EQ(errno, ENOMEM);
    errno = 0;
    EXPECT_EQ(Amalloc(kRequestLimit - 1), nullptr); // cannot be had
    EXPECT_EQ(errno, ENOMEM);

    struct Case {
        uint64_t count, size;
    } refused[] = {{0, 5},
                   {5, 0},
                   {uint64_t{1} << 32, uint64_t{1} << 32}, // overflows 64 bits
                   {uint64_t{1} << 30, uint64_t{1} << 31}, // exactly 2^61
                   {3, ~uint64_t{0} / 2}};
    for (const auto& c : refused)
        EXPECT_EQ(Acalloc(c.count, c.size), nullptr) << c.count << " x " << c.size;

    void* one = Amalloc(1);
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(one) % 16, 0u);
    EXPECT_EQ(header_of(one)->state, kBlockAllocated | 1);
    Afree(one);
}

TEST(DefaultHeap, AcallocZeroesAReusedBlock) {
    void* dirty = Amalloc(40);
    ASSERT_NE(dirty, nullptr);
    std::memset(dirty, 0xFF, 48);
    Afree(dirty);
    auto* zeroed = static_cast<unsigned char*>(Acalloc(5, 8));
    ASSERT_EQ(zeroed, dirty);
    EXPECT_EQ(header_of(zeroed)->state, kBlockAllocated | 40);
    EXPECT_EQ(std::count(zeroed, zeroed + 40, 0), 40);
    Afree(zeroed);

    auto* large = static_cast<unsigned char*>(Acalloc(1000, 100));
    ASSERT_NE(large, nullptr);
    EXPECT_EQ(std::count(large, large + 100000, 0), 100000);
    Afree(large);
}

TEST(DefaultHeap, NeverAllocatesWithMalloc) {
#ifdef ZORVA_SANITIZED
    GTEST_SKIP() << "AddressSanitizer replaces malloc's statistics";
#endif
    std::vector<void*> blocks;
    blocks.reserve(400);
    struct mallinfo2 before = mallinfo2();
    for (uint64_t n = 1; n < 400000; n = n * 3 / 2 + 1)
        blocks.push_back(Amalloc(n));
    for (std::size_t i = 0; i < blocks.size(); i += 2)
        blocks[i] = Arealloc(blocks[i], 5000);
    blocks.push_back(Acalloc(300, 300));
    for (void* p : blocks)
        Afree(p);
    struct mallinfo2 after = mallinfo2();
    EXPECT_EQ(after.uordblks, before.uordblks);
    EXPECT_EQ(after.hblks, before.hblks);
}

TEST(DefaultHeap, ThreadsShareItUnderItsLock) {
    uint64_t damage_before = default_heap().debug().damage_count;
    constexpr int kThreads = 8;
    constexpr int kRounds = 20000;
    struct Live {
        unsigned char* p;
        uint64_t n;
        unsigned char tag;
    };
    std::mutex handoff_lock;
    std::vector<Live> handoff; // blocks that one thread allocated and another frees
    std::atomic<uint64_t> damaged{0}, failed{0};

    auto check_and_free = [&](const Live& b) {
        if (std::count(b.p, b.p + b.n, b.tag) != static_cast<std::ptrdiff_t>(b.n))
            ++damaged;
        Afree(b.p);
    };
    auto worker = [&](int t) {
        std::mt19937 rng(t);
        std::vector<Live> live;
        for (int i = 0; i < kRounds; ++i) {
            auto tag = static_cast<unsigned char>(t * 32 + i % 32);
            unsigned op = rng() % 8;
            if (live.size() < 64 && op < 4) {
                uint64_t n = rng() % 64 == 0 ? 65521 + rng() % 50000 : 1 + rng() % 3000;
                auto* p = static_cast<unsigned char*>(Amalloc(n));
                if (!p) {
                    ++failed;
                    continue;
                }
                std::memset(p, tag, n);
                live.push_back({p, n, tag});
            } else if (!live.empty() && op == 4) {
                Live& b = live[rng() % live.size()];
                uint64_t n = 1 + rng() % 6000;
                auto* q = static_cast<unsigned char*>(Arealloc(b.p, n));
                if (!q) {
                    ++failed;
                    continue;
                }
                if (std::count(q, q + std::min(n, b.n), b.tag) !=
                    static_cast<std::ptrdiff_t>(std::min(n, b.n)))
                    ++damaged;
                std::memset(q, tag, n);
                b = {q, n, tag};
            } else if (!live.empty()) {
                std::size_t k = rng() % live.size();
                Live b = live[k];
                live[k] = live.back();
                live.pop_back();
                if (op == 5) {
                    std::lock_guard<std::mutex> hold(handoff_lock);
                    handoff.push_back(b);
                } else {
                    check_and_free(b);
                }
            }
            if (op == 6) {
                Live b{};
                {
                    std::lock_guard<std::mutex> hold(handoff_lock);
                    if (!handoff.empty()) {
                        b = handoff.back();
                        handoff.pop_back();
                    }
                }
                if (b.p)
                    check_and_free(b);
            }
        }
        for (const auto& b : live)
            check_and_free(b);
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back(worker, t);
    for (auto& th : threads)
        th.join();
    for (const auto& b : handoff)
        check_and_free(b);
    EXPECT_EQ(damaged.load(), 0u);
    EXPECT_EQ(failed.load(), 0u);
    EXPECT_EQ(default_heap().debug().damage_count, damage_before);
}

// The size of this process's address space, read without allocating.
uint64_t address_space_size() {
    char buf[128] = {};
    int fd = open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    ssize_t n = read(fd, buf, sizeof buf - 1);
    close(fd);
    return n > 0 ? std::strtoull(buf, nullptr, 10) * zplat::page_size() : 0;
}

TEST(DefaultHeap, OutOfMemoryGivesNullAndKeepsWhatWasAllocated) {
#ifdef ZORVA_SANITIZED
    GTEST_SKIP() << "AddressSanitizer's shadow memory does not fit under RLIMIT_AS";
#endif
    if (!zt::in_child()) {
        auto r = zt::rerun_in_child();
        EXPECT_TRUE(r.passed) << r.output;
        return;
    }
    constexpr uint64_t kMiB = uint64_t{1} << 20;
    auto* keep = static_cast<unsigned char*>(Amalloc(100));
    ASSERT_NE(keep, nullptr);
    std::memset(keep, 0x3C, 100);
    uint64_t space = address_space_size();
    ASSERT_GT(space, 0u);

    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_AS, &old), 0);
    rlimit tight = old;
    tight.rlim_cur = space + 16 * kMiB;
    ASSERT_EQ(setrlimit(RLIMIT_AS, &tight), 0);
    // Nothing below may allocate outside the suite heap until the limit is lifted.
    errno = 0;
    void* huge = Amalloc(64 * kMiB);
    int huge_errno = errno;
    void* grown = Arealloc(keep, 64 * kMiB);
    void* zeroed = Acalloc(64, kMiB);
    static void* blocks[4096];
    std::size_t count = 0;
    while (count < 4096 && (blocks[count] = Amalloc(65520)) != nullptr)
        ++count;
    for (std::size_t i = 0; i < count; ++i)
        Afree(blocks[i]);
    void* again = Amalloc(65520); // from a free list: needs no new memory
    ASSERT_EQ(setrlimit(RLIMIT_AS, &old), 0);

    EXPECT_EQ(huge, nullptr);
    EXPECT_EQ(huge_errno, ENOMEM);
    EXPECT_EQ(grown, nullptr);
    EXPECT_EQ(header_of(keep)->state, kBlockAllocated | 100);
    EXPECT_EQ(std::count(keep, keep + 100, 0x3C), 100);
    EXPECT_EQ(zeroed, nullptr);
    EXPECT_GT(count, 0u);
    EXPECT_LT(count, 4096u);
    EXPECT_NE(again, nullptr);
    EXPECT_EQ(default_heap().debug().damage_count, 0u);
    Afree(again);
    Afree(keep);
}

// A copy of basekit compiled into another library keeps a heap of its own: a block of one
// heap is a foreign pointer to the other, and unloading the copy gives its heap back.  It runs
// in a child whose heaps write their damage reports into a directory of the test's.
TEST(HeapCopy, ACompiledInCopyKeepsAHeapOfItsOwn) {
    if (!zt::in_child()) {
        zt::TempDir tmp;
        auto r = zt::rerun_in_child();
        EXPECT_TRUE(r.passed) << r.output;
        return;
    }
    void* so = dlopen(ZORVA_BASEKIT_LIB, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(so, nullptr) << dlerror();
    void* copy = dlopen(ZORVA_HEAPCOPY_LIB, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(copy, nullptr) << dlerror();
    auto so_alloc = reinterpret_cast<void* (*)(uint64_t)>(dlsym(so, "Amalloc"));
    auto so_free = reinterpret_cast<void (*)(void*)>(dlsym(so, "Afree"));
    auto copy_alloc = reinterpret_cast<void* (*)(uint64_t)>(dlsym(copy, "heapcopy_alloc"));
    auto copy_free = reinterpret_cast<void (*)(void*)>(dlsym(copy, "heapcopy_free"));
    auto copy_damage_count = reinterpret_cast<uint64_t (*)()>(dlsym(copy, "heapcopy_damage_count"));
    auto copy_last_damage = reinterpret_cast<int (*)()>(dlsym(copy, "heapcopy_last_damage"));
    ASSERT_TRUE(so_alloc && so_free && copy_alloc && copy_free && copy_damage_count &&
                copy_last_damage);
    EXPECT_EQ(dlsym(copy, "Amalloc"), nullptr); // the copy's heap functions stay hidden

    void* shared = so_alloc(100);
    void* own = copy_alloc(100);
    ASSERT_TRUE(shared && own);

    copy_free(shared);
    EXPECT_EQ(copy_damage_count(), 1u);
    EXPECT_EQ(copy_last_damage(), kDamageFreeNotAllocated);
    EXPECT_EQ(header_of(shared)->state, kBlockAllocated | 100);
    so_free(shared);
    EXPECT_EQ(header_of(shared)->state, kBlockFree | 112);

    // This program links basekit's objects itself: a third heap, which refuses the copy's block.
    uint64_t before = default_heap().debug().damage_count;
    Afree(own);
    EXPECT_EQ(default_heap().debug().damage_count, before + 1);
    EXPECT_EQ(default_heap().debug().last_damage, kDamageFreeNotAllocated);
    EXPECT_EQ(header_of(own)->state, kBlockAllocated | 100);
    copy_free(own);
    EXPECT_EQ(copy_damage_count(), 1u);
    EXPECT_EQ(header_of(own)->state, kBlockFree | 112);

    ASSERT_TRUE(is_mapped(own));
    ASSERT_EQ(dlclose(copy), 0);
    EXPECT_FALSE(is_mapped(own));
    dlclose(so);
}

} // namespace
