#include "basekit/index_pool.h"

#include "basekit/diag_log_testing.h"
#include "basekit/index_pool_internal.h"
#include "platform/last_error.h"
#include "platform/vmem.h"
#include "testing/child.h"
#include "testing/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace {

using basekit::index_pool::SystemServices;
constexpr uint64_t kMiB = uint64_t{1} << 20;
constexpr uint64_t kGiB = kMiB << 10;

// What the fake system reports; each test sets what it needs.
struct FakeSystem {
    uint64_t total = 16 * kGiB;
    uint64_t available = 8 * kGiB;
    std::size_t large_page = 0;
    zplat::WinError large_page_error = zplat::kErrorNotSupported;
    bool large_allowed = false;
    zplat::WinError allowed_error = zplat::kErrorNotAllAssigned;
    bool large_commit_works = true; // a large commit "succeeds" as a normal one
    int large_commits = 0;
};
FakeSystem g_fake;

const SystemServices kFake = {
    [] { return g_fake.total; },
    [] { return g_fake.available; },
    []() -> std::size_t {
        if (!g_fake.large_page)
            zplat::set_last_error(g_fake.large_page_error);
        return g_fake.large_page;
    },
    [] {
        if (!g_fake.large_allowed)
            zplat::set_last_error(g_fake.allowed_error);
        return g_fake.large_allowed;
    },
    [](void* addr, std::size_t size) {
        ++g_fake.large_commits;
        if (!g_fake.large_commit_works) {
            zplat::set_last_error(zplat::kErrorNotEnoughMemory);
            return false;
        }
        return zplat::vm_commit(addr, size);
    },
};

std::vector<char*> g_entries;

void record_entry(NdxMemClient*, void* entry) {
    auto* e = static_cast<char*>(entry);
    std::memset(e, 0x5A, 32); // the entry is committed memory
    g_entries.push_back(e);
}

bool is_mapped(const void* p) {
    std::size_t page = zplat::page_size();
    unsigned char v;
    return mincore(reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(p) & ~(page - 1)), page,
                   &v) == 0;
}

class IndexPool : public zt::TempDirTest {
  protected:
    void SetUp() override {
        g_fake = FakeSystem{};
        g_entries.clear();
        basekit::index_pool::set_services(&kFake);
    }
    void TearDown() override {
        OpNdxMemEnd();
        basekit::index_pool::set_services(nullptr);
    }
    NdxMemInfo info() const {
        NdxMemInfo i;
        std::memset(&i, 0x77, sizeof i);
        InfoNdxMem(&i);
        return i;
    }
    NdxMemClient client(uint8_t unit) const { return NdxMemClient{record_entry, unit}; }
    // The pool's log records since the test began, each "t/opndxmem(<place>) <text>".
    std::vector<std::string> log_bodies() const {
        std::vector<std::string> out;
        for (const auto& r : log.records())
            out.push_back(logtest::body(r));
        return out;
    }

    logtest::LogCapture log{tmp};
};

TEST_F(IndexPool, PagesAreCommittedInOrderAndEachNewEntryIsHandedToTheClient) {
    NdxMemClient c = client(12); // 4 KiB blocks, 512 KiB pages of 128 entries
    EXPECT_EQ(OpNdxMemBegin(1, 0, &c), 128u);
    ASSERT_EQ(g_entries.size(), 127u);
    char* region = g_entries[0] - 32;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(region) % (512 * 1024), 0u);
    for (std::size_t j = 0; j < g_entries.size(); ++j)
        EXPECT_EQ(g_entries[j], region + 32 * (j + 1));
    auto* header = reinterpret_cast<NdxMemRegion*>(region);
    EXPECT_EQ(header->next, nullptr);
    EXPECT_EQ(header->pages_reserved, 2);
    EXPECT_EQ(header->pages_committed, 1);

    NdxMemInfo i = info();
    EXPECT_EQ(i.reserved_mib, 1);
    EXPECT_EQ(i.committed_mib, 0);
    EXPECT_EQ(i.committed_entries, 127u);
    EXPECT_EQ(i.reserved_entries, 254u);
    EXPECT_EQ(i.large_mib, 0);
    EXPECT_EQ(i.page_mode, 1u);
    EXPECT_EQ(i.zero, 0);

    g_entries.clear();
    EXPECT_EQ(OpNdxMemExtend(0, &c), 128u);
    ASSERT_EQ(g_entries.size(), 127u);
    EXPECT_EQ(g_entries[0], region + 512 * 1024 + 32);
    EXPECT_EQ(header->pages_committed, 2);
    EXPECT_EQ(OpNdxMemExtend(1, &c), 0u); // full
    EXPECT_EQ(info().committed_mib, 1);

    // A second start needs an end first: the sizes belong to the regions built with them.
    NdxMemClient other = client(10);
    EXPECT_EQ(OpNdxMemBegin(1, 0, &other), 0u);

    OpNdxMemEnd();
    EXPECT_FALSE(is_mapped(region));
    EXPECT_EQ(info().reserved_mib, 0);
    OpNdxMemEnd();
    EXPECT_EQ(OpNdxMemExtend(1, &c), 0u);
    EXPECT_TRUE(log_bodies().empty());
}

TEST_F(IndexPool, RegionsHoldAtMost32768PagesAndFillOneAfterAnother) {
    // 128-byte pages of two entries: regions of at most 4 MiB.
    NdxMemClient c = client(6);
    EXPECT_EQ(OpNdxMemBegin(5, 0, &c), 4u);
    ASSERT_EQ(g_entries.size(), 2u);
    auto* first = reinterpret_cast<NdxMemRegion*>(g_entries[0] - 32);
    auto* second = reinterpret_cast<NdxMemRegion*>(g_entries[1] - 32);
    EXPECT_EQ(first->pages_reserved, 32768);
    EXPECT_EQ(second->pages_reserved, 8192);
    EXPECT_EQ(first->next, second);

    g_entries.clear();
    uint64_t extends = 0, entries = 0;
    for (uint32_t n; (n = OpNdxMemExtend(0, &c)) != 0; ++extends)
        entries += n;
    EXPECT_EQ(extends, 32767u + 8191u);
    EXPECT_EQ(entries, 2 * extends);
    EXPECT_EQ(first->pages_committed, 32768);
    EXPECT_EQ(second->pages_committed, 8192);
    // Page after page of the first region, then of the second; entry 1 of each is handed out.
    ASSERT_EQ(g_entries.size(), extends);
    std::size_t out_of_place = 0;
    for (std::size_t k = 0; k < g_entries.size(); ++k) {
        char* base = reinterpret_cast<char*>(k < 32767 ? first : second);
        std::size_t page = k < 32767 ? k + 1 : k - 32767 + 1;
        out_of_place += g_entries[k] != base + 128 * page + 32;
    }
    EXPECT_EQ(out_of_place, 0u);
    NdxMemInfo i = info();
    EXPECT_EQ(i.reserved_mib, 5);
    EXPECT_EQ(i.committed_mib, 5);
    EXPECT_EQ(i.committed_entries, 40960u);
    EXPECT_EQ(i.reserved_entries, 40960u);
    EXPECT_EQ(OpNdxMemExtend(1, &c), 0u);
}

TEST_F(IndexPool, AFifthOfThePhysicalMemoryByDefault) {
    NdxMemClient c = client(12);
    EXPECT_EQ(OpNdxMemBegin(0xFFFFFFFF, 0, &c), 128u); // one region
    EXPECT_EQ(info().reserved_mib, 3276);
}

TEST_F(IndexPool, GrowthLeavesTheLast256MiBToTheSystemUnlessForced) {
    struct Case {
        uint8_t unit;
        std::size_t large_page;
        uint64_t available_mib;
        int force;
        bool grows;
    } cases[] = {
        {12, 0, 256, 0, true},         {12, 0, 255, 0, false},       {12, 0, 255, 1, true},
        {12, 0, 0, 0x100, false},      {13, 0, 258, 0, true},        {13, 0, 257, 0, false},
        {12, 2 * kMiB, 257, 0, false}, {12, 2 * kMiB, 258, 0, true},
    };
    for (const auto& k : cases) {
        g_fake.large_page = k.large_page;
        g_fake.large_allowed = k.large_page != 0;
        g_fake.large_commit_works = false; // normal pages, whatever the mode
        g_fake.available = k.available_mib * kMiB;
        NdxMemClient c = client(k.unit);
        ASSERT_NE(OpNdxMemBegin(64, k.large_page ? 100 : 0, &c), 0u);
        uint32_t n = OpNdxMemExtend(k.force, &c);
        EXPECT_EQ(n != 0, k.grows)
            << int(k.unit) << " " << k.large_page << " " << k.available_mib << " " << k.force;
        OpNdxMemEnd();
    }
}

TEST_F(IndexPool, LargePagesAreTakenUpToTheBudgetThenNormalOnes) {
    g_fake.large_page = 2 * kMiB;
    g_fake.large_allowed = true;
    g_fake.total = kGiB; // 512 large pages; 1 % of them is 5
    NdxMemClient c = client(12);
    // A large page covers four 512 KiB pages.
    EXPECT_EQ(OpNdxMemBegin(64, 1, &c), 512u);
    auto* region = reinterpret_cast<NdxMemRegion*>(g_entries[0] - 32);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(region) % (2 * kMiB), 0u);
    EXPECT_EQ(region->large_committed, 1);
    EXPECT_EQ(region->large_quota, 5);
    NdxMemInfo i = info();
    EXPECT_EQ(i.page_mode, 2u);
    EXPECT_EQ(i.large_mib, 2);
    EXPECT_EQ(i.committed_mib, 2);

    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(OpNdxMemExtend(0, &c), 512u) << k;
    EXPECT_EQ(OpNdxMemExtend(0, &c), 128u); // the quota is spent
    EXPECT_EQ(g_fake.large_commits, 5);
    EXPECT_EQ(region->pages_committed, 21);
    EXPECT_EQ(info().large_mib, 10);
    EXPECT_TRUE(log_bodies().empty());
    OpNdxMemEnd();

    // A large page that cannot be had is logged and a normal page committed instead.
    g_fake.large_commit_works = false;
    g_entries.clear();
    EXPECT_EQ(OpNdxMemBegin(64, 100, &c), 128u);
    EXPECT_EQ(OpNdxMemExtend(0, &c), 128u);
    EXPECT_EQ(info().large_mib, 0);
    EXPECT_EQ(info().page_mode, 2u);
    std::string error = std::to_string(zplat::kErrorNotEnoughMemory);
    EXPECT_EQ(log_bodies(),
              (std::vector<std::string>{"opndxmem(150) " + error, "opndxmem(170) " + error}));
}

TEST_F(IndexPool, WithoutUsableLargePagesThePoolRunsOnNormalPages) {
    struct Case {
        std::size_t large_page;
        bool allowed;
        zplat::WinError allowed_error;
        uint8_t unit;
        std::vector<std::string> logged;
    } cases[] = {
        {0, true, 0, 12, {"opndxmem(100) " + std::to_string(zplat::kErrorNotSupported)}},
        {3 * kMiB, true, 0, 12, {"opndxmem(100) 3145728"}},
        {2 * kMiB, true, 0, 5, {"opndxmem(110) 21 5"}}, // a large page of 65536 pages
        {2 * kMiB, false, zplat::kErrorNotAllAssigned, 12, {}},
        {2 * kMiB,
         false,
         zplat::kErrorAccessDenied,
         12,
         {"opndxmem(120) " + std::to_string(zplat::kErrorAccessDenied)}},
    };
    for (const auto& k : cases) {
        logtest::LogCapture fresh(tmp, "case" + std::to_string(&k - cases) + ".log");
        g_fake.large_page = k.large_page;
        g_fake.large_allowed = k.allowed;
        g_fake.allowed_error = k.allowed_error;
        g_fake.large_commits = 0;
        NdxMemClient c = client(k.unit);
        EXPECT_NE(OpNdxMemBegin(8, 50, &c), 0u);
        EXPECT_EQ(info().page_mode, 1u);
        EXPECT_EQ(g_fake.large_commits, 0);
        std::vector<std::string> logged;
        for (const auto& r : fresh.records())
            logged.push_back(logtest::body(r));
        EXPECT_EQ(logged, k.logged) << k.large_page << " " << int(k.unit);
        OpNdxMemEnd();
    }
    // The system's own services: this machine's answer, whichever it is, still gives a pool.
    basekit::index_pool::set_services(nullptr);
    NdxMemClient c = client(12);
    EXPECT_EQ(OpNdxMemBegin(4, 100, &c) % 128, 0u);
    EXPECT_GT(info().reserved_mib, 0);
}

TEST_F(IndexPool, AUnitThatGivesNoWholeEntryOrTooLargeAPageIsRefused) {
    for (uint8_t unit : {0, 4, 26, 255}) {
        NdxMemClient c = client(unit);
        EXPECT_EQ(OpNdxMemBegin(1, 0, &c), 0u) << int(unit);
        EXPECT_EQ(info().reserved_mib, 0) << int(unit);
    }
    NdxMemClient c = client(5); // 32-byte pages: one entry, the header
    EXPECT_EQ(OpNdxMemBegin(1, 0, &c), 1u);
    EXPECT_TRUE(g_entries.empty());
    EXPECT_EQ(OpNdxMemExtend(0, &c), 1u);
    EXPECT_EQ(OpNdxMemBegin(1, 0, nullptr), 0u);
    NdxMemClient no_callback{nullptr, 12};
    EXPECT_EQ(OpNdxMemExtend(0, &no_callback), 0u);
    EXPECT_EQ(log_bodies(), (std::vector<std::string>{"opndxmem(60) 0", "opndxmem(60) 4",
                                                      "opndxmem(60) 26", "opndxmem(60) 255"}));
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

TEST_F(IndexPool, AddressSpaceThatRunsOutHalvesTheRegionsThenStops) {
#ifdef ZORVA_SANITIZED
    GTEST_SKIP() << "AddressSanitizer's shadow memory does not fit under RLIMIT_AS";
#endif
    if (!zt::in_child()) {
        auto r = zt::rerun_in_child();
        EXPECT_TRUE(r.passed) << r.output;
        return;
    }
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_AS, &old), 0);
    rlimit tight = old;
    tight.rlim_cur = address_space_size() + 1000 * kMiB;
    ASSERT_EQ(setrlimit(RLIMIT_AS, &tight), 0);
    NdxMemClient c = client(12);
    uint32_t entries = OpNdxMemBegin(4096, 0, &c);
    NdxMemInfo i = info();
    ASSERT_EQ(setrlimit(RLIMIT_AS, &old), 0);
    // 4096 MiB did not fit: smaller regions, down to 1 MiB, took what there was.
    EXPECT_GT(entries, 128u);
    EXPECT_GT(i.reserved_mib, 900);
    EXPECT_LT(i.reserved_mib, 1000);
    std::vector<std::string> logged = log_bodies();
    ASSERT_FALSE(logged.empty());
    EXPECT_EQ(logged.back(), "opndxmem(130) 1 0");
}

} // namespace
