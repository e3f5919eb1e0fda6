#include "basekit/heap_check.h"

#include "basekit/heap.h"
#include "basekit/heap_debug.h"
#include "basekit/heap_impl.h"
#include "testing/child.h"
#include "testing/temp_dir.h"
#include "testing/end_check.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <unwind.h>
#include <vector>

using namespace basekit;

// Allocation sites with frames of their own (the result passes through an empty asm, so the
// call into the heap cannot become a jump).
extern "C" [[gnu::noinline]] void* heapdbg_site_a(uint64_t n) {
    void* p = Amalloc(n);
    asm volatile("" : "+r"(p));
    return p;
}
extern "C" [[gnu::noinline]] void* heapdbg_site_b(uint64_t n) {
    void* p = Amalloc(n);
    asm volatile("" : "+r"(p));
    return p;
}

namespace {

BlockHeader* header_of(void* p) {
    return reinterpret_cast<BlockHeader*>(static_cast<char*>(p) - kHeaderSize);
}
unsigned char* bytes_of(void* p) { return static_cast<unsigned char*>(p); }

// Whether a return address lies in `function`, by the unwind tables.
bool lies_in(uint64_t address, void* function) {
    return _Unwind_FindEnclosingFunction(reinterpret_cast<void*>(address - 1)) == function;
}

std::size_t count_of(const std::string& text, const std::string& piece) {
    std::size_t n = 0;
    for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1))
        ++n;
    return n;
}

std::string hex16(uint64_t v) {
    char s[17];
    std::snprintf(s, sizeof s, "%016llX", static_cast<unsigned long long>(v));
    return s;
}

std::string read_or_empty(const std::string& path) {
    return std::filesystem::exists(path) ? zt::TempDir::read(path) : std::string();
}

std::string child_temp_dir() {
    const char* t = std::getenv("TMPDIR");
    return t ? t : "";
}

std::string damage_line(const void* header, uint64_t size, int code, uint64_t extra) {
    char line[256];
    std::snprintf(line, sizeof line,
                  "Heap is destroyed at alloc address %s, size %llu, allockb(%d), extra is %llu, "
                  "GetCurrentProcessId is %d.\r\n",
                  hex16(reinterpret_cast<uint64_t>(header)).c_str(),
                  static_cast<unsigned long long>(size), code,
                  static_cast<unsigned long long>(extra), static_cast<int>(getpid()));
    return line;
}

// ---- the settings ----

TEST(HeapSettings, MemCfgTextDecidesEachSettingByItsFirstLine) {
    std::string pad120(120, '\n');
    struct Case {
        std::string text;
        int check, save, offset;
    } cases[] = {
        {"checklevel=1", 1, 0, 1},
        {"CHECKLEVEL=2\r\n", 2, 0, 1},
        {"ChEcKlEvEl=2", 2, 0, 1},
        {"checklevel=300", 0, 0, 1},
        {"checklevel=255\nsavestack=256", 255, 0, 1},
        {"rem checklevel=2", 0, 0, 1},
        {"rem\tchecklevel=2\nsavestack=1", 0, 1, 1},
        {"remark\nchecklevel=2", 2, 0, 1},
        {" \t checklevel \t=\t 3 \r\n", 3, 0, 1},
        {"checklevel 2", 0, 0, 1},
        {"checklevelx=2", 0, 0, 1},
        {"checklevel=2x", 0, 0, 1},
        {"checklevel=2 and more", 2, 0, 1},
        {"stackoffset=", 0, 0, 0},
        {"checklevel=1\nchecklevel=3", 1, 0, 1},
        {"checklevel=300\nchecklevel=3", 0, 0, 1},
        {"check\rlevel=2", 2, 0, 1},
        {"savestack=1\nstackoffset=4\ncheckLevel=2\n", 2, 1, 4},
        {std::string(130, ' ') + "checklevel=2", 0, 0, 1},
        {pad120 + "checklevel=2", 0, 0, 1}, // cut after "checklev"
        {std::string(116, ' ') + "checklevel=2", 2, 0, 1},
    };
    for (const auto& c : cases) {
        HeapDebugState state;
        heap_debug::apply_settings_text(state, c.text.data(), c.text.size());
        EXPECT_EQ(state.check_level, c.check) << '"' << c.text << '"';
        EXPECT_EQ(state.save_stack, c.save) << '"' << c.text << '"';
        EXPECT_EQ(state.stack_offset, c.offset) << '"' << c.text << '"';
    }
}

// The first operation of a process reads "mem.cfg" from the temporary directory: only a
// regular file of this user's.
TEST(HeapSettings, TheFirstOperationReadsOnlyTheUsersOwnFile) {
    enum Kind { kPlain, kOtherOwner, kSymlink, kMissing };
    if (zt::in_child()) {
        bool applied = std::atoi(zt::child_tag().c_str()) == kPlain;
        const HeapDebugState& state = default_heap().debug();
        EXPECT_TRUE(state.settings_read);
        EXPECT_EQ(state.settings_file_read, applied);
        EXPECT_EQ(state.check_level, applied ? 2 : 0);
        EXPECT_EQ(state.save_stack, applied ? 1 : 0);
        EXPECT_EQ(state.stack_offset, applied ? 3 : 1);
        return;
    }
    const std::string content = "CheckLevel = 2\r\nsavestack=1\r\nstackoffset=3\r\n";
    for (Kind kind : {kPlain, kOtherOwner, kSymlink, kMissing}) {
        zt::TempDir tmp;
        if (kind == kSymlink) {
            std::string target = tmp.write("elsewhere.cfg", content);
            ASSERT_EQ(symlink(target.c_str(), tmp.file("mem.cfg").c_str()), 0);
        } else if (kind != kMissing) {
            tmp.write("mem.cfg", content);
        }
        if (kind == kOtherOwner) {
            if (geteuid() != 0) {
                std::printf("not root: the file of another user is not tried\n");
                continue;
            }
            ASSERT_EQ(chown(tmp.file("mem.cfg").c_str(), 12345, 12345), 0);
        }
        auto r = zt::rerun_in_child({}, std::to_string(kind));
        EXPECT_TRUE(r.passed) << "case " << kind << "\n" << r.output;
    }
}

// ---- fill pattern and checks, on heaps of their own ----

class HeapChecks : public ::testing::Test {
  protected:
    void TearDown() override { heap.destroy(); }
    void set_level(uint8_t level) {
        heap.release(heap.allocate(1)); // the first operation reads the settings
        heap.debug().check_level = level;
    }
    int last_damage() const { return heap.debug().last_damage; }
    uint64_t damage_count() const { return heap.debug().damage_count; }

    zt::TempDir tmp;
    Heap heap;
};

TEST_F(HeapChecks, SpareAndFreeBytesHoldThePatternOnlyWhileTheLevelIsOn) {
    // Set before the first operation (no settings file here), so the first region is filled.
    heap.debug().check_level = 1;
    void* p = heap.allocate(10);
    HeapRegion* first = heap.first_region();
    auto* untouched = reinterpret_cast<unsigned char*>(end_marker(first) + 1);
    uint64_t untouched_length = first->capacity - first->used;
    EXPECT_EQ(static_cast<uint64_t>(std::count(untouched, untouched + untouched_length, 0xAA)),
              untouched_length);

    EXPECT_EQ(header_of(p)->state, kBlockAllocated | kBlockPatterned | 10);
    EXPECT_EQ(std::count(bytes_of(p) + 10, bytes_of(p) + 16, 0xAA), 6);

    auto* grown = heap.reallocate(p, 14); // in place
    ASSERT_EQ(grown, p);
    EXPECT_EQ(header_of(p)->state, kBlockAllocated | kBlockPatterned | 14);
    EXPECT_EQ(std::count(bytes_of(p) + 14, bytes_of(p) + 16, 0xAA), 2);

    heap.release(p);
    EXPECT_EQ(header_of(p)->state, kBlockFree | kBlockPatterned | 16);
    EXPECT_EQ(std::count(bytes_of(p), bytes_of(p) + 16, 0xAA), 16);

    auto* zeroed = bytes_of(heap.allocate_zeroed(2, 5));
    ASSERT_EQ(zeroed, p);
    EXPECT_EQ(std::count(zeroed, zeroed + 10, 0), 10);
    EXPECT_EQ(std::count(zeroed + 10, zeroed + 16, 0xAA), 6);

    auto* large = bytes_of(heap.allocate(70000));
    auto* region = reinterpret_cast<HeapRegion*>(large - 48);
    uint64_t capacity = region->capacity - kHeaderSize;
    EXPECT_EQ(header_of(large)->state, kBlockAllocated | kBlockPatterned | 70000);
    EXPECT_EQ(static_cast<uint64_t>(std::count(large + 70000, large + capacity, 0xAA)),
              capacity - 70000);

    heap.debug().check_level = 0;
    void* off = heap.allocate(10);
    EXPECT_EQ(header_of(off)->state, kBlockAllocated | 10);
    heap.release(off);
    EXPECT_EQ(header_of(off)->state, kBlockFree | 16);
    EXPECT_EQ(damage_count(), 0u);
}

TEST_F(HeapChecks, BelowLevelThreeOnlyTheFirstEightSpareBytesAreCompared) {
    // A 1-byte block has 15 spare bytes, offsets 1 to 15.
    struct Case {
        uint8_t level;
        int offset;
        bool found;
    } cases[] = {{1, 1, true}, {1, 8, true},  {1, 9, false}, {2, 15, false},
                 {3, 9, true}, {3, 15, true}, {7, 15, true}};
    for (const auto& c : cases) {
        Heap own;
        own.allocate(1);
        own.debug().check_level = c.level;
        auto* p = bytes_of(own.allocate(1));
        p[c.offset] = 0;
        own.release(p);
        EXPECT_EQ(own.debug().damage_count, c.found ? 1u : 0u) << int(c.level) << " " << c.offset;
        if (c.found) {
            EXPECT_EQ(own.debug().last_damage, kDamageAllocatedPattern);
        }
        // Freed all the same.
        EXPECT_EQ(header_of(p)->state & ~kBlockPatterned, kBlockFree | 16);
        own.destroy();
    }
}

TEST_F(HeapChecks, BlocksAndRegionsMadeBeforeTheLevelWentUpAreNotHeldToAPattern) {
    std::vector<void*> early;
    for (uint64_t n : {10, 100, 1000, 5000})
        early.push_back(heap.allocate(n));
    heap.debug().check_level = 3;
    // Carving goes on in the region made at level 0, whose untouched area holds zeros.
    for (uint64_t n : {20, 200, 2000, 20000})
        heap.release(heap.allocate(n));
    for (void* p : early)
        heap.release(p);
    EXPECT_EQ(damage_count(), 0u);
    EXPECT_EQ(heap_debug::check_heap(heap), 0);
}

TEST_F(HeapChecks, CheckHeapWalksEveryRegionAndIntactOnesPass) {
    set_level(2);
    std::vector<void*> blocks;
    for (int i = 0; i < 40; ++i)
        blocks.push_back(heap.allocate(1 + i * 997 % 40000));
    blocks.push_back(heap.allocate(100000));
    for (std::size_t i = 0; i < blocks.size(); i += 3)
        heap.release(blocks[i]);
    EXPECT_NE(heap.first_region()->next, nullptr);
    EXPECT_EQ(heap_debug::check_heap(heap), 0);
    EXPECT_EQ(damage_count(), 0u);

    // Damage in the last region is found after the others were walked.
    void* last_large = blocks.back();
    bytes_of(last_large)[100000] = 0x11; // its spare bytes
    EXPECT_EQ(heap_debug::check_heap(heap), kDamageAllocatedPattern);
    EXPECT_EQ(damage_count(), 1u);
}

// ---- damage found in the process's heap, one child process per fault ----

struct Expected {
    const void* header;
    uint64_t size;
    uint64_t extra;
};
constexpr uint64_t kNoHeader = ~uint64_t{0};

HeapRegion* first_region() { return default_heap().first_region(); }

struct DamageCase {
    const char* name;
    int level;
    int code;
    std::function<Expected()> act;
};

const std::vector<DamageCase>& damage_cases() {
    static const std::vector<DamageCase> cases = {
        {"byte past the length", 1, kDamageAllocatedPattern,
         [] {
             auto* p = bytes_of(Amalloc(10));
             p[10] = 'x';
             Afree(p);
             EXPECT_EQ(header_of(p)->state & ~kBlockPatterned, kBlockFree | 16); // freed anyway
             return Expected{header_of(p), 10, 10};
         }},
        {"next header overwritten", 1, kDamageNextHeader,
         [] {
             auto* p = bytes_of(Amalloc(16));
             auto* q = bytes_of(Amalloc(16));
             EXPECT_EQ(q, p + 32);
             std::memset(p, 0, 32); // the data and the whole next header
             Afree(p);
             return Expected{header_of(p), 16, 0};
         }},
        {"write after free", 2, kDamageFreePattern,
         [] {
             auto* a = bytes_of(Amalloc(40));
             void* b = Amalloc(40);
             Afree(a);
             a[5] = 0;
             Afree(b); // walks the region, a included
             return Expected{header_of(a), 48, 5};
         }},
        {"untouched area", 2, kDamageUntouchedArea,
         [] {
             HeapRegion* region = first_region();
             auto* untouched = reinterpret_cast<unsigned char*>(end_marker(region) + 1);
             untouched[3] = 0;
             Amalloc(1000); // a class with no free block: carved
             return Expected{first_block(region), first_block(region)->state & kBlockLengthMask, 3};
         }},
        {"state word", 0, kDamageBadState,
         [] {
             BlockHeader* h = first_block(first_region());
             h->state |= kBlockAllocated | kBlockFree;
             EXPECT_EQ(_CheckHeap(), kDamageBadState);
             return Expected{h, h->state & kBlockLengthMask, 0};
         }},
        {"zero length", 0, kDamageZeroLength,
         [] {
             BlockHeader* h = first_block(first_region());
             h->state = kBlockAllocated;
             EXPECT_EQ(_CheckHeap(), kDamageZeroLength);
             return Expected{h, 0, 0};
         }},
        {"end marker of another region", 0, kDamageMarkerRegion,
         [] {
             BlockHeader* marker = end_marker(first_region());
             marker->link = 0;
             EXPECT_EQ(_CheckHeap(), kDamageMarkerRegion);
             return Expected{marker, 0, 0};
         }},
        {"next region is not ours", 0, kDamageNextRegion,
         [] {
             HeapRegion* region = first_region();
             region->next = reinterpret_cast<HeapRegion*>(0x1000); // never read
             EXPECT_EQ(_CheckHeap(), kDamageNextRegion);
             return Expected{end_marker(region), 0, 0};
         }},
        {"previous region does not point forward", 0, kDamagePrevRegion,
         [] {
             HeapRegion* region = first_region();
             Amalloc(100000); // a second region, after the first
             region->prev = region->next;
             EXPECT_EQ(_CheckHeap(), kDamagePrevRegion);
             return Expected{end_marker(region), 0, 0};
         }},
        {"used over capacity", 0, kDamageUsedOverCapacity,
         [] {
             HeapRegion* region = first_region();
             BlockHeader* marker = end_marker(region);
             region->used = region->capacity + 16;
             EXPECT_EQ(_CheckHeap(), kDamageUsedOverCapacity);
             return Expected{marker, 0, 0};
         }},
        {"block beyond the used part", 0, kDamageBeyondUsed,
         [] {
             HeapRegion* region = first_region();
             void* p = Amalloc(40); // the last block carved
             region->used -= 64;
             EXPECT_EQ(_CheckHeap(), kDamageBeyondUsed);
             return Expected{header_of(p), 40, 0};
         }},
        {"walk ends before the used end", 0, kDamageWalkEnd,
         [] {
             HeapRegion* region = first_region();
             BlockHeader* marker = end_marker(region);
             region->used += 64;
             EXPECT_EQ(_CheckHeap(), kDamageWalkEnd);
             return Expected{marker, 0, 0};
         }},
        {"second free", 0, kDamageFreeNotAllocated,
         [] {
             void* p = Amalloc(40);
             Afree(p);
             Afree(p);
             Afree(p); // no second report
             EXPECT_EQ(default_heap().debug().damage_count, 2u);
             return Expected{header_of(p), 48, 0};
         }},
        {"foreign pointer", 0, kDamageFreeNotAllocated,
         [] {
             alignas(16) static uint64_t forged[4] = {kBlockAllocated | 16, 0, 7, 7};
             Afree(&forged[2]);
             EXPECT_EQ(forged[0], kBlockAllocated | 16);
             return Expected{forged, kNoHeader, 0};
         }},
        {"misplaced pointer", 0, kDamageFreeMisplaced,
         [] {
             auto* p = bytes_of(Amalloc(40));
             Afree(p + 8);
             EXPECT_EQ(header_of(p)->state, kBlockAllocated | 40);
             return Expected{p + 8 - 16, kNoHeader, 0};
         }},
        {"resize of a freed block", 0, kDamageReallocNotAllocated,
         [] {
             void* p = Amalloc(40);
             Afree(p);
             EXPECT_EQ(Arealloc(p, 20), nullptr);
             return Expected{header_of(p), 48, 0};
         }},
        {"resize of a misplaced pointer", 0, kDamageReallocMisplaced,
         [] {
             auto* p = bytes_of(Amalloc(40));
             EXPECT_EQ(Arealloc(p + 24, 20), nullptr);
             return Expected{p + 8, kNoHeader, 0};
         }},
        {"link word", 0, kDamageBadLinkWord,
         [] {
             void* p = Amalloc(40);
             header_of(p)->link = 0x12345670;
             Afree(p);
             EXPECT_EQ(header_of(p)->state, kBlockAllocated | 40); // left alone
             return Expected{header_of(p), 40, 0};
         }},
    };
    return cases;
}

TEST(HeapDamage, EachFaultIsReportedWithItsCodeAndExtraValue) {
    const auto& cases = damage_cases();
    if (zt::in_child()) {
        const DamageCase& c = cases[std::atoi(zt::child_tag().c_str())];
        zt::heap_damaged_on_purpose();
        ASSERT_EQ(default_heap().debug().check_level, c.level);
        Expected e = c.act();
        std::string path = child_temp_dir() + "/memb0000.txt";
        std::string text = read_or_empty(path);
        EXPECT_NE(text.find("\r\n\r\n--------------------------------------------\r\n" +
                            damage_line(e.header, e.size, c.code, e.extra) +
                            "No information about last allocated block.\r\n"),
                  std::string::npos)
            << text;
        EXPECT_EQ(count_of(text, "Heap is destroyed"), 1u);
        // The module list opens the file: this program among the modules.
        EXPECT_EQ(text[0], ' ');
        EXPECT_NE(text.find("/basekit_tests\r\n"), std::string::npos);
        struct stat st;
        ASSERT_EQ(stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        return;
    }
    for (std::size_t i = 0; i < cases.size(); ++i) {
        zt::TempDir tmp;
        tmp.write("mem.cfg", "checklevel=" + std::to_string(cases[i].level) + "\n");
        auto r = zt::rerun_in_child({}, std::to_string(i));
        EXPECT_TRUE(r.passed) << cases[i].name << "\n" << r.output;
        EXPECT_TRUE(std::filesystem::exists(tmp.file("memb0000.txt"))) << cases[i].name;
    }
}

// A block with a stack record gets one report of its own; the report names the newest records
// with their addresses, placed in their modules in the report that created the file.
TEST(HeapDamage, ABlockWithAStackRecordIsReportedOnceAndNamesTheAllocations) {
    if (!zt::in_child()) {
        zt::TempDir tmp;
        tmp.write("mem.cfg", "savestack=1\ncheckLevel=1\n");
        auto r = zt::rerun_in_child();
        EXPECT_TRUE(r.passed) << r.output;
        return;
    }
    std::string path = child_temp_dir() + "/memb0000.txt";
    auto* a = bytes_of(heapdbg_site_a(10));
    auto* rec_a = reinterpret_cast<StackRecord*>(header_of(a)->link);
    ASSERT_TRUE(heap_debug::is_record_slot(default_heap(), header_of(a)->link));
    a[12] = 0;
    EXPECT_EQ(_CheckHeap(), kDamageAllocatedPattern);
    EXPECT_EQ(_CheckHeap(), kDamageAllocatedPattern);
    std::string text = read_or_empty(path);
    EXPECT_EQ(count_of(text, "Heap is destroyed"), 1u);
    EXPECT_NE(text.find(damage_line(header_of(a), 10, kDamageAllocatedPattern, 12) +
                        "Last blocks allocated in context:\r\n\tstack offset 1, stack flags "
                        "alloc, block hdr addr " +
                        hex16(reinterpret_cast<uint64_t>(header_of(a))) + ":\r\n"),
              std::string::npos)
        << text;
    // Its addresses lie in this program, named with their offsets from the module's start.
    std::size_t list_line = text.find("/basekit_tests\r\n");
    ASSERT_NE(list_line, std::string::npos);
    std::size_t line_start = text.rfind("\r\n", list_line);
    line_start = line_start == std::string::npos ? 0 : line_start + 2;
    uint64_t module_start = std::strtoull(text.c_str() + line_start + 1, nullptr, 16);
    for (int i = 0; i < 2; ++i) {
        uint64_t address = rec_a->addresses[i];
        char expected[128];
        std::snprintf(expected, sizeof expected, "\t%s  basekit_tests+0x%llX\r\n",
                      hex16(address).c_str(),
                      static_cast<unsigned long long>(address - module_start));
        EXPECT_NE(text.find(expected), std::string::npos) << expected << text;
    }

    // A fault without a record is reported once for the process.
    alignas(16) static uint64_t forged[4] = {kBlockAllocated | 16, 0, 0, 0};
    Afree(&forged[2]);
    Afree(&forged[2]);
    // Freeing a finds its damage again, already reported.
    Afree(a);
    text = read_or_empty(path);
    EXPECT_EQ(count_of(text, "Heap is destroyed"), 2u);

    // Another block's record still gets its report; a's record is free now, and later reports
    // give bare addresses.
    auto* b = bytes_of(heapdbg_site_b(10));
    b[11] = 0;
    Afree(b);
    text = read_or_empty(path);
    EXPECT_EQ(count_of(text, "Heap is destroyed"), 3u);
    std::size_t third = text.rfind("Heap is destroyed");
    std::string tail = text.substr(third);
    std::string b_entry = "\tstack offset 1, stack flags alloc, block hdr addr " +
                          hex16(reinterpret_cast<uint64_t>(header_of(b))) + ":\r\n";
    std::string a_entry = "\tstack offset 1, stack flags free, block hdr addr " +
                          hex16(reinterpret_cast<uint64_t>(header_of(a))) + ":\r\n";
    EXPECT_NE(tail.find(b_entry), std::string::npos) << tail;
    EXPECT_LT(tail.find(b_entry), tail.find(a_entry)) << tail; // newest first
    EXPECT_NE(tail.find("\t" + hex16(rec_a->addresses[0]) + "\r\n"), std::string::npos) << tail;
    EXPECT_EQ(tail.find("basekit_tests+0x"), std::string::npos);
}

TEST(HeapDamage, TheReportTakesTheFirstFreeNameAndNeedsAShortDirectoryName) {
    if (zt::in_child()) {
        void* p = Amalloc(40);
        Afree(p);
        Afree(p);
        EXPECT_EQ(default_heap().debug().last_damage, kDamageFreeNotAllocated);
        return;
    }
    {
        zt::TempDir tmp;
        tmp.write("memb0000.txt", "older");
        ASSERT_EQ(symlink("/nonexistent", tmp.file("memb0001.txt").c_str()), 0);
        auto r = zt::rerun_in_child();
        EXPECT_TRUE(r.passed) << r.output;
        EXPECT_EQ(zt::TempDir::read(tmp.file("memb0000.txt")), "older");
        EXPECT_NE(read_or_empty(tmp.file("memb0002.txt")).find("allockb(1641)"), std::string::npos);
    }
    {
        zt::TempDir tmp;
        // A name of 243 characters with the final "/" is allowed, one of 244 is not.
        for (std::size_t length : {243u, 244u}) {
            std::string dir = tmp.path() + "/";
            dir += std::string(length - dir.size() - 1, 'd');
            std::filesystem::create_directories(dir);
            setenv("TMPDIR", dir.c_str(), 1); // the child's, restored with tmp
            auto r = zt::rerun_in_child();
            EXPECT_TRUE(r.passed) << r.output;
            EXPECT_EQ(std::filesystem::exists(dir + "/memb0000.txt"), length == 243) << length;
        }
    }
}

// ---- stack records ----

// Switches capture on for the process's heap with the given offset, and off again at the end.
class CaptureOn {
  public:
    explicit CaptureOn(uint8_t offset) {
        int32_t capture = 1;
        IsKBAlloc(&capture, nullptr, nullptr, &offset);
    }
    ~CaptureOn() {
        int32_t capture = 2;
        IsKBAlloc(&capture, nullptr, nullptr, nullptr);
    }
};

StackRecord* record_of(void* p) { return heap_debug::record_of(default_heap(), header_of(p)); }

TEST(HeapStacks, TheStackOffsetCountsFromTheHeapsOwnFrame) {
    void* blocks[3];
    StackRecord* records[3];
    for (int offset = 0; offset < 3; ++offset) {
        CaptureOn on(static_cast<uint8_t>(offset));
        blocks[offset] = heapdbg_site_a(24);
        records[offset] = record_of(blocks[offset]);
        ASSERT_NE(records[offset], nullptr) << offset;
        EXPECT_EQ(records[offset]->skip, offset);
        EXPECT_EQ(records[offset]->flags, kRecordCaptured | kRecordInUse);
        EXPECT_EQ(records[offset]->block, header_of(blocks[offset]));
    }
    // One call site: each offset shifts the same addresses by one.
    for (int offset = 1; offset < 3; ++offset)
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(records[offset]->addresses[i], records[offset - 1]->addresses[i + 1])
                << offset << " " << i;
    // With offset 1 the first address lies in the entry, the second in its caller.
    EXPECT_TRUE(lies_in(records[1]->addresses[0], reinterpret_cast<void*>(&Amalloc)));
    EXPECT_TRUE(lies_in(records[1]->addresses[1], reinterpret_cast<void*>(&heapdbg_site_a)));
    for (void* p : blocks)
        Afree(p);

    CaptureOn on(1);
    void* zeroed = Acalloc(3, 8);
    void* fresh = Arealloc(nullptr, 24);
    void* moved = Arealloc(heapdbg_site_b(10), 500);
    for (void* p : {zeroed, fresh, moved})
        ASSERT_NE(record_of(p), nullptr);
    EXPECT_TRUE(lies_in(record_of(zeroed)->addresses[0], reinterpret_cast<void*>(&Acalloc)));
    EXPECT_TRUE(lies_in(record_of(fresh)->addresses[0], reinterpret_cast<void*>(&Arealloc)));
    EXPECT_TRUE(lies_in(record_of(moved)->addresses[0], reinterpret_cast<void*>(&Arealloc)));
    // Grown in place, a block keeps its record.
    StackRecord* kept = record_of(moved);
    EXPECT_EQ(Arealloc(moved, 504), moved);
    EXPECT_EQ(record_of(moved), kept);

    // A freed block's record goes to the back of the free queue with its flags cleared.
    Afree(moved);
    EXPECT_EQ(kept->flags, 0);
    EXPECT_EQ(default_heap().debug().queue_last, kept);
    Afree(zeroed);
    Afree(fresh);
}

TEST(HeapStacks, RecordPagesAreAddedWhenTheFreeQueueRunsLow) {
    zt::TempDir tmp;
    Heap heap;
    heap.allocate(1);
    HeapDebugState& state = heap.debug();
    state.save_stack = 1;
    std::vector<void*> blocks;
    blocks.push_back(heap.allocate(8));
    RecordPage* page = state.pages;
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->next, nullptr);
    EXPECT_EQ(state.queue_count, kRecordsPerPage - 1);
    EXPECT_EQ(header_of(blocks[0])->link, reinterpret_cast<uint64_t>(&page->records[0]));

    // Records come from the queue while more than 5957 are free.
    for (int i = 0; i < 5957; ++i)
        blocks.push_back(heap.allocate(8));
    EXPECT_EQ(state.pages, page);
    EXPECT_EQ(state.queue_count, 5957u);
    EXPECT_EQ(state.history->block, header_of(blocks.back())); // newest first
    EXPECT_EQ(state.history->history->block, header_of(blocks[blocks.size() - 2]));
    blocks.push_back(heap.allocate(8));
    ASSERT_NE(state.pages, page);
    EXPECT_EQ(state.pages->next, page);
    EXPECT_EQ(state.queue_count, 5957u + kRecordsPerPage - 1);

    auto slot = reinterpret_cast<uint64_t>(&page->records[17]);
    auto last = reinterpret_cast<uint64_t>(&page->records[kRecordsPerPage - 1]);
    EXPECT_TRUE(heap_debug::is_record_slot(heap, slot));
    EXPECT_TRUE(heap_debug::is_record_slot(heap, last));
    EXPECT_FALSE(heap_debug::is_record_slot(heap, slot + 8));
    EXPECT_FALSE(heap_debug::is_record_slot(heap, last + sizeof(StackRecord)));
    EXPECT_FALSE(heap_debug::is_record_slot(heap, reinterpret_cast<uint64_t>(page)));
    EXPECT_FALSE(heap_debug::is_record_slot(heap, 0));

    // A block whose link word names a record slot other than its own is damage.
    header_of(blocks[1])->link = slot + 8;
    heap.release(blocks[1]);
    EXPECT_EQ(state.last_damage, kDamageBadLinkWord);
    heap.destroy();
}

// ---- switches, statistics and the dump ----

TEST(HeapSwitches, IsKBAllocReadsAndSetsTheAids) {
    struct Case {
        int32_t capture, check, level;
        bool level_given;
        uint8_t offset;
        bool offset_given;
        // expected state afterwards
        uint8_t save, check_level, stack_offset;
    } cases[] = {
        {1, 0, 0, false, 4, true, 1, 0, 4},    // capture on with an offset
        {0, 1, 0x302, true, 9, true, 1, 2, 4}, // level from the low byte; offset kept
        {1, 1, 0, false, 0, false, 1, 0, 4},   // level 0 without a pointer; offset kept
        {7, 1, 3, true, 0, false, 1, 3, 4},    // other capture command: no change
        {2, 5, 1, true, 0, false, 0, 3, 4},    // capture off; other check command
        {2, 2, 9, true, 6, true, 0, 0, 4},     // check off; offset only taken with capture on
    };
    for (const auto& c : cases) {
        int32_t capture = c.capture, check = c.check, level = c.level;
        uint8_t offset = c.offset;
        EXPECT_EQ(IsKBAlloc(&capture, &check, c.level_given ? &level : nullptr,
                            c.offset_given ? &offset : nullptr),
                  0);
        const HeapDebugState& state = default_heap().debug();
        SCOPED_TRACE(testing::Message() << c.capture << " " << c.check << " " << c.level);
        EXPECT_EQ(state.save_stack, c.save);
        EXPECT_EQ(state.check_level, c.check_level);
        EXPECT_EQ(state.stack_offset, c.stack_offset);
        EXPECT_EQ(capture, c.save ? 1 : 2);
        EXPECT_EQ(check, c.check_level ? 1 : 2);
        if (c.level_given) {
            EXPECT_EQ(level, c.check_level);
        }
        if (c.offset_given) {
            EXPECT_EQ(offset, c.stack_offset);
        }
    }
    EXPECT_EQ(IsKBAlloc(nullptr, nullptr, nullptr, nullptr), 0);
    uint8_t one = 1;
    int32_t on = 1;
    IsKBAlloc(&on, nullptr, nullptr, &one);
    on = 2;
    IsKBAlloc(&on, nullptr, nullptr, nullptr);
}

TEST(HeapSwitches, CFSetOnOffStoresATruthValue) {
    EXPECT_EQ(CFGetOnOff(), 0);
    EXPECT_EQ(CFSetOnOff(5), 0);
    EXPECT_EQ(CFGetOnOff(), 1);
    EXPECT_EQ(CFSetOnOff(9), 1);
    EXPECT_EQ(CFSetOnOff(0), 1);
    EXPECT_EQ(CFGetOnOff(), 0);
}

TEST(HeapInfoTest, InfoMemFuncCountsRegionsAndFreeBlocks) {
    void* small = Amalloc(2000); // class 6
    HeapInfo before{}, after{};
    EXPECT_EQ(InfoMemFunc(&before, nullptr), 1);
    EXPECT_EQ(before.heap_intact, 1);
    EXPECT_EQ(before.always_one[0] + before.always_one[1] + before.always_one[2], 3);
    EXPECT_EQ(before.reserved[0] | before.reserved[1], 0u);
    EXPECT_LE(before.used_bytes, before.total_bytes);

    void* large = Amalloc(100000);
    auto* region = reinterpret_cast<HeapRegion*>(static_cast<char*>(large) - 48);
    Afree(small);
    InfoMemFunc(&after, nullptr);
    uint64_t large_region = region->capacity + 48;
    EXPECT_EQ(after.total_bytes - before.total_bytes, large_region);
    // The large block's region counts in full, the freed class block's usable bytes as free.
    EXPECT_EQ(after.used_bytes, before.used_bytes + large_region - 2032);
    Afree(large);
    EXPECT_EQ(_CheckHeap(), 0);
    EXPECT_EQ(InfoMemFunc(nullptr, nullptr), 1);
}

TEST(HeapDump, LiveBlocksAreGroupedByAllocationStack) {
    if (zt::in_child()) {
        std::string dir = child_temp_dir();
        if (zt::child_tag() == "switched") {
            // Capture switched on at run time: no dump at exit without a settings file.
            int32_t on = 1;
            IsKBAlloc(&on, nullptr, nullptr, nullptr);
            heapdbg_site_a(10);
            zt::keep_blocks(1); // live at exit, where no dump may name it
            return;
        }
        zt::keep_blocks(3); // live at exit, for the dump written then
        void* a[3];
        volatile int count = 3; // one call site, not three unrolled ones
        for (int i = 0; i < count; ++i)
            a[i] = heapdbg_site_a(10 * (i + 1));
        void* b = heapdbg_site_b(5);
        Afree(a[1]);
        HeapInfo info{};
        std::string path = dir + "/dump.txt";
        std::FILE* old = std::fopen(path.c_str(), "w");
        std::fputs("old contents", old);
        std::fclose(old);
        EXPECT_EQ(InfoMemFunc(&info, path.c_str()), 1);
        EXPECT_EQ(info.stack_capture, 1);
        EXPECT_EQ(info.checking, 0);
        EXPECT_EQ(info.heap_intact, 1);
        std::string text = zt::TempDir::read(path);
        EXPECT_EQ(text.find("old contents"), std::string::npos);
        EXPECT_EQ(text[0], ' ');
        std::string group_a = "Save stack 2, stack offset 1, mem size 40 :\r\n\t" +
                              hex16(record_of(a[0])->addresses[0]) + "  basekit_tests+0x";
        std::string group_b = "\r\nSave stack 1, stack offset 1, mem size 5 :\r\n\t" +
                              hex16(record_of(b)->addresses[0]) + "  basekit_tests+0x";
        EXPECT_NE(text.find(group_a), std::string::npos) << text;
        EXPECT_NE(text.find(group_b), std::string::npos) << text;
        EXPECT_EQ(count_of(text, "Save stack "), 3u) << text; // and the first block, early on
        // Every group ends with an empty line.
        EXPECT_EQ(text.substr(text.size() - 4), "\r\n\r\n");
        return;
    }
    {
        zt::TempDir tmp;
        tmp.write("mem.cfg", "savestack=1");
        auto r = zt::rerun_in_child();
        EXPECT_TRUE(r.passed) << r.output;
        // At exit the blocks still allocated were dumped.
        std::string text = read_or_empty(tmp.file("mem00000.txt"));
        EXPECT_NE(text.find("Save stack 2, stack offset 1, mem size 40 :\r\n"), std::string::npos)
            << text;
        struct stat st;
        ASSERT_EQ(stat(tmp.file("mem00000.txt").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
    }
    {
        zt::TempDir tmp;
        auto r = zt::rerun_in_child({}, "switched");
        EXPECT_TRUE(r.passed) << r.output;
        EXPECT_FALSE(std::filesystem::exists(tmp.file("mem00000.txt")));
    }
}

} // namespace
