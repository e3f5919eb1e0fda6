// The selection step: parsing of ZORVA_ZLIBSSE_DISABLE, feature detection from injected
// processor values, the choice per primitive, what start-up installs, and the small exports
// around it.
#include "basekit/zlibsse.h"
#include "basekit/zlibsse_internal.h"
#include "basekit/zlibsse_test_support.h"
#include "testing/child.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace basekit::zlibsse;
using zlibsse_test::isa_name;

TEST(ZlibsseDisableMask, ParsesDecimalAndHexadecimal) {
    struct Case {
        const char *value;
        uint32_t mask;
    } cases[] = {
        {nullptr, 0},
        {"", 0},
        {"0x21", 0x21},
        {"0X21", 0x21},
        {"33", 33},
        {"32", 32},
        {"0x20", 0x20},
        {"0x", 0},
        {"x1", 0},
        {"12abc", 12},
        {"-1", 0},
        {"+5", 0},
        {"0x1fz", 31},
        {"0xAbC", 0xABC},
        {"007", 7},
        {"0", 0},
        {" 5", 0},
        {"4294967297", 1},
        {"0x1234567890", 0x34567890},
        // Only the first 31 characters are read.
        {"0000000000000000000000000000007", 7},
        {"00000000000000000000000000000007", 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(parse_disable_mask(c.value), c.mask) << (c.value ? c.value : "(absent)");
}

// A processor described by a test: CPUID answers and extended control register 0.
struct FakeCpu final : CpuProbe {
    std::string vendor = "GenuineIntel";
    uint32_t max_leaf = 7;
    uint32_t ecx1 = 0, edx1 = 0, ebx7 = 0;
    uint64_t xcr0 = 7;
    int xgetbv_calls = 0;
    std::vector<uint32_t> leaves;

    CpuidRegs cpuid(uint32_t leaf, uint32_t subleaf) override {
        leaves.push_back(leaf);
        CpuidRegs r;
        if (leaf == 0) {
            r.eax = max_leaf;
            std::memcpy(&r.ebx, vendor.data(), 4);
            std::memcpy(&r.edx, vendor.data() + 4, 4);
            std::memcpy(&r.ecx, vendor.data() + 8, 4);
        } else if (leaf == 1) {
            r.ecx = ecx1;
            r.edx = edx1;
        } else if (leaf == 7 && subleaf == 0) {
            r.ebx = ebx7;
        }
        return r;
    }
    uint64_t xgetbv0() override {
        ++xgetbv_calls;
        return xcr0;
    }
    bool asked(uint32_t leaf) const {
        for (auto l : leaves)
            if (l == leaf)
                return true;
        return false;
    }
};

constexpr uint32_t b(int n) {
    return uint32_t{1} << n;
}
// Leaf 1 of a current processor: SSE3, SSSE3, SSE4.1, SSE4.2, OSXSAVE, AVX; SSE2 in EDX.
constexpr uint32_t kAllEcx = b(0) | b(9) | b(19) | b(20) | b(27) | b(28);
constexpr uint32_t kSse2Edx = b(26);
constexpr uint32_t kAvx2Erms = b(5) | b(9);

FakeCpu full_cpu(const char *vendor) {
    FakeCpu c;
    c.vendor = vendor;
    c.ecx1 = kAllEcx;
    c.edx1 = kSse2Edx;
    c.ebx7 = kAvx2Erms;
    return c;
}

TEST(ZlibsseDetect, FeatureBitsFromInjectedProcessors) {
    struct Case {
        const char *name;
        const char *vendor;
        uint32_t max_leaf, ecx1, edx1, ebx7;
        uint64_t xcr0;
        uint32_t flags;
        bool xgetbv; // whether XGETBV may be executed
        bool leaf7;  // whether leaf 7 may be asked
    } cases[] = {
        {"intel, everything", "GenuineIntel", 7, kAllEcx, kSse2Edx, kAvx2Erms, 7, 0x7F, true, true},
        {"amd: no string-move bit", "AuthenticAMD", 7, kAllEcx, kSse2Edx, kAvx2Erms, 7, 0x3F, true,
         true},
        {"avx state off in xcr0", "GenuineIntel", 7, kAllEcx, kSse2Edx, kAvx2Erms, 3, 0x4F, true,
         true},
        {"sse state off in xcr0", "AuthenticAMD", 7, kAllEcx, kSse2Edx, kAvx2Erms, 5, 0x0F, true,
         false},
        {"no osxsave: xgetbv never run", "GenuineIntel", 7, kAllEcx & ~b(27), kSse2Edx, kAvx2Erms,
         7, 0x4F, false, true},
        {"osxsave without avx", "AuthenticAMD", 7, kAllEcx & ~b(28), kSse2Edx, kAvx2Erms, 7, 0x0F,
         false, false},
        {"highest leaf 6", "GenuineIntel", 6, kAllEcx, kSse2Edx, kAvx2Erms, 7, 0x1F, true, false},
        {"sse4.1 without ssse3", "GenuineIntel", 1, b(0) | b(19) | b(20), kSse2Edx, 0, 7, 0x03,
         false, false},
        {"sse4.2 without sse4.1", "GenuineIntel", 1, b(0) | b(9) | b(20), kSse2Edx, 0, 7, 0x03,
         false, false},
        {"sse4.1 complete", "GenuineIntel", 1, b(0) | b(9) | b(19), kSse2Edx, 0, 7, 0x07, false,
         false},
        {"no sse2", "AuthenticAMD", 1, 0, 0, 0, 7, 0x00, false, false},
        {"unknown vendor", "SomeCpuMaker", 7, kAllEcx, kSse2Edx, kAvx2Erms, 7, 0x00, false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        FakeCpu cpu;
        cpu.vendor = c.vendor;
        cpu.max_leaf = c.max_leaf;
        cpu.ecx1 = c.ecx1;
        cpu.edx1 = c.edx1;
        cpu.ebx7 = c.ebx7;
        cpu.xcr0 = c.xcr0;
        char vendor[13];
        std::memset(vendor, 'z', sizeof vendor);
        EXPECT_EQ(detect_features(cpu, vendor), c.flags);
        EXPECT_STREQ(vendor, c.vendor);
        if (!c.xgetbv) {
            EXPECT_EQ(cpu.xgetbv_calls, 0);
        }
        if (!c.leaf7) {
            EXPECT_FALSE(cpu.asked(7));
        }
    }
}

TEST(ZlibsseDetect, UnknownVendorIsAskedNothingBeyondLeafZero) {
    FakeCpu cpu = full_cpu("SomeCpuMaker");
    char vendor[13];
    EXPECT_EQ(detect_features(cpu, vendor), 0u);
    EXPECT_EQ(cpu.leaves, std::vector<uint32_t>{0});
    EXPECT_EQ(cpu.xgetbv_calls, 0);
}

// Checks every entry of `t` against the set that should provide it.
void expect_choice(const Table &t, Isa three, Isa two) {
#define CHECK_SEARCH(K, T, P)                                                                      \
    EXPECT_EQ(t.K##T##P, isa_table(three).K##T##P) << #K #T #P " should be " << isa_name(three);
    ZLIBSSE_FOR_EACH_SEARCH(CHECK_SEARCH)
#undef CHECK_SEARCH
#define CHECK_BLOCK(name, impls, ret, params, args)                                                \
    EXPECT_EQ(t.name, impls == 3   ? isa_table(three).name                                         \
                      : impls == 2 ? isa_table(two).name                                           \
                                   : portable_table().name)                                        \
        << #name " should be "                                                                     \
        << isa_name(impls == 3   ? three                                                           \
                    : impls == 2 ? two                                                             \
                                 : Isa::portable);
    ZLIBSSE_FOR_EACH_BLOCK(CHECK_BLOCK)
#undef CHECK_BLOCK
}

TEST(ZlibsseSelect, EverySetProvidesItsOwnImplementations) {
    const Table &p = portable_table();
    const Table &s = sse2_table();
    const Table &a = avx2_table();
#define CHECK_SEARCH(K, T, P)                                                                      \
    EXPECT_TRUE(p.K##T##P &&s.K##T##P &&a.K##T##P) << #K #T #P;                                    \
    EXPECT_TRUE(p.K##T##P != s.K##T##P && s.K##T##P != a.K##T##P) << #K #T #P;
    ZLIBSSE_FOR_EACH_SEARCH(CHECK_SEARCH)
#undef CHECK_SEARCH
#define CHECK_BLOCK(name, impls, ret, params, args)                                                \
    EXPECT_NE(p.name, nullptr) << #name;                                                           \
    EXPECT_EQ(s.name == nullptr, impls < 2) << #name;                                              \
    EXPECT_EQ(a.name == nullptr, impls < 3) << #name;                                              \
    if (impls >= 2) {                                                                              \
        EXPECT_NE(p.name, s.name) << #name;                                                        \
    }                                                                                              \
    if (impls == 3) {                                                                              \
        EXPECT_NE(s.name, a.name) << #name;                                                        \
    }
    ZLIBSSE_FOR_EACH_BLOCK(CHECK_BLOCK)
#undef CHECK_BLOCK
}

TEST(ZlibsseSelect, ChoiceFollowsBitsZeroAndFive) {
    SCOPED_TRACE("AVX2 and SSE2");
    expect_choice(table_for_flags(0x21), Isa::avx2, Isa::sse2);
    SCOPED_TRACE("AVX2 without SSE2: the 16-byte primitives fall back to portable code");
    expect_choice(table_for_flags(0x20), Isa::avx2, Isa::portable);
    SCOPED_TRACE("SSE2 alone");
    expect_choice(table_for_flags(0x1F), Isa::sse2, Isa::sse2);
    SCOPED_TRACE("nothing");
    expect_choice(table_for_flags(0x5E), Isa::portable, Isa::portable);
}

TEST(ZlibsseSelect, DisableMaskShapesTheChoice) {
    struct Case {
        const char *value;
        uint32_t flags;
        Isa three, two;
    } cases[] = {
        {nullptr, 0x7F, Isa::avx2, Isa::sse2},        {"0x21", 0x5E, Isa::portable, Isa::portable},
        {"0X21", 0x5E, Isa::portable, Isa::portable}, {"33", 0x5E, Isa::portable, Isa::portable},
        {"32", 0x5F, Isa::sse2, Isa::sse2},           {"0x20", 0x5F, Isa::sse2, Isa::sse2},
        {"1", 0x7E, Isa::avx2, Isa::portable},        {"0x10", 0x6F, Isa::avx2, Isa::sse2},
        {"0x", 0x7F, Isa::avx2, Isa::sse2},           {"12abc", 0x73, Isa::avx2, Isa::sse2},
        {"0xffffff00", 0x7F, Isa::avx2, Isa::sse2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(absent)");
        FakeCpu cpu = full_cpu("GenuineIntel");
        const Selection s = select(cpu, c.value);
        EXPECT_EQ(s.flags, c.flags);
        EXPECT_EQ(s.disable_mask, parse_disable_mask(c.value));
        EXPECT_STREQ(s.vendor, "GenuineIntel");
        expect_choice(s.table, c.three, c.two);
    }
}

TEST(ZlibsseSelect, UnknownVendorGetsPortableCodeEverywhere) {
    FakeCpu cpu = full_cpu("SomeCpuMaker");
    const Selection s = select(cpu, nullptr);
    EXPECT_EQ(s.flags, 0u);
    EXPECT_STREQ(s.vendor, "SomeCpuMaker");
    expect_choice(s.table, Isa::portable, Isa::portable);
}

// What start-up installed in this process, judged against an independent detection.
void expect_installed(uint32_t mask) {
    char vendor[13];
    const uint32_t detected = detect_features(machine_probe(), vendor);
    const char *info_vendor = nullptr;
    int info_mask = -1;
    const int flags = ZlibsseInfo(&info_vendor, &info_mask);
    EXPECT_EQ(static_cast<uint32_t>(flags), detected & ~mask);
    EXPECT_EQ(static_cast<uint32_t>(info_mask), mask);
    ASSERT_NE(info_vendor, nullptr);
    EXPECT_STREQ(info_vendor, vendor);
    EXPECT_EQ(ZlibsseInfo(nullptr, nullptr), flags);
    const Table expected = table_for_flags(detected & ~mask);
    const Table &active = active_table();
#define CHECK_SEARCH(K, T, P) EXPECT_EQ(active.K##T##P, expected.K##T##P) << #K #T #P;
    ZLIBSSE_FOR_EACH_SEARCH(CHECK_SEARCH)
#undef CHECK_SEARCH
#define CHECK_BLOCK(name, impls, ret, params, args) EXPECT_EQ(active.name, expected.name) << #name;
    ZLIBSSE_FOR_EACH_BLOCK(CHECK_BLOCK)
#undef CHECK_BLOCK
}

TEST(ZlibsseStartup, InstallsTheMaskedChoiceOfThisProcessor) {
    if (zt::in_child()) {
        expect_installed(static_cast<uint32_t>(std::stoul(zt::child_tag())));
        return;
    }
    expect_installed(parse_disable_mask(std::getenv("ZORVA_ZLIBSSE_DISABLE")));
    struct Case {
        const char *value;
        uint32_t mask;
    } cases[] = {{"0x21", 0x21}, {"33", 33}, {"0x", 0}, {"12abc", 12}, {"0x20", 0x20}};
    for (const auto &c : cases) {
        auto r = zt::rerun_in_child({std::string("ZORVA_ZLIBSSE_DISABLE=") + c.value},
                                    std::to_string(c.mask));
        EXPECT_TRUE(r.passed) << c.value << "\n" << r.output;
    }
}

TEST(ZlibsseStartup, PortableProcessStillGivesCorrectResults) {
    // With every vector set masked, the exports must run the portable code and agree with it.
    if (!zt::in_child()) {
        auto r = zt::rerun_in_child({"ZORVA_ZLIBSSE_DISABLE=0x21"});
        EXPECT_TRUE(r.passed) << r.output;
        return;
    }
    EXPECT_EQ(ZlibsseInfo(nullptr, nullptr) & 0x21, 0);
    const uint8_t bytes[40] = {1, 2, 3, 0x41, 5, 0x41};
    EXPECT_EQ(ZlibsseFindFirstByteEqual(bytes, 40, 0x141), 3);
    EXPECT_EQ(ZlibsseCountByteEqual(bytes, 40, 0x41), 2);
    alignas(32) uint8_t a[32] = {}, c[32] = {};
    c[20] = 1;
    EXPECT_EQ(ZlibsseDiffOffset1A32(a, c), 20);
    EXPECT_EQ(ZlibsseDiffOffset1A16(a, c), 16);
}

TEST(ZlibsseArgError, TextOfTheReport) {
    struct Case {
        int arg_no;
        uint64_t value;
        const char *text;
    } cases[] = {
        {2, 0x1234, "argNo 2, val 000001234"},
        {1, 0, "argNo 1, val 000000000"},
        {7, 0x1234567890abcdefULL, "argNo 7, val 1234567890abcdef"},
        {0, 0x100000000ULL, "argNo 0, val 100000000"},
        {-1, ~0ULL, "argNo -1, val ffffffffffffffff"},
    };
    for (const auto &c : cases) {
        char buf[64];
        EXPECT_EQ(format_arg_error(buf, sizeof buf, c.arg_no, c.value),
                  static_cast<int>(std::strlen(c.text)));
        EXPECT_STREQ(buf, c.text);
    }
}

TEST(ZlibsseCasts, ReturnTheirArgumentUnchanged) {
    alignas(32) static uint8_t block[64];
    for (uint8_t *p : {static_cast<uint8_t *>(nullptr), block, block + 1, block + 16, block + 33}) {
        EXPECT_EQ(_CastConstPtrAl16(p), p);
        EXPECT_EQ(_CastConstPtrAl32(p), p);
        EXPECT_EQ(_CastPtrAl16(p), p);
        EXPECT_EQ(_CastPtrAl32(p), p);
    }
}

} // namespace
