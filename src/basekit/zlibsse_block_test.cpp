// The block primitives: every implementation set against byte loops, with margins that must
// stay untouched, at every difference position that matters, and on random data.
#include "basekit/zlibsse.h"
#include "basekit/zlibsse_internal.h"
#include "basekit/zlibsse_test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace basekit::zlibsse;
using zlibsse_test::Buffer;
using zlibsse_test::GuardedPage;
using zlibsse_test::isa_name;
using zlibsse_test::runnable_isas;

// The sets that provide a primitive: `impls` as in the primitive list (3 all, 2 no AVX2).
std::vector<Isa> sets_with(int impls) {
    std::vector<Isa> v;
    for (Isa isa : runnable_isas())
        if (impls == 3 || isa != Isa::avx2)
            v.push_back(isa);
    return v;
}

uint32_t ref_diff_mask(const uint8_t *a, const uint8_t *b, int n) {
    uint32_t m = 0;
    for (int i = 0; i < n; ++i)
        if (a[i] != b[i])
            m |= uint32_t{1} << i;
    return m;
}

int ref_diff_count(const uint8_t *a, const uint8_t *b) {
    int c = 0;
    for (int i = 0; i < 4096; ++i)
        c += a[i] != b[i];
    return c;
}

constexpr size_t kMargin = 64;

TEST(ZlibsseBlock, CopiesAndClearTouchExactlyTheirBytes) {
    struct Copy {
        const char *name;
        void (*Table::*member)(void *, const void *);
        int impls, bytes;
    } copies[] = {
        {"MemCpy1A16", &Table::MemCpy1A16, 2, 16},
        {"MemCpy1A32", &Table::MemCpy1A32, 3, 32},
        {"MemCpy2A32", &Table::MemCpy2A32, 3, 64},
        {"MemCpy128A32", &Table::MemCpy128A32, 3, 4096},
    };
    std::mt19937 rng(1);
    Buffer src(4096), dst(4096 + 2 * kMargin);
    for (const auto &c : copies)
        for (Isa isa : sets_with(c.impls)) {
            for (size_t i = 0; i < 4096; ++i)
                src.data()[i] = static_cast<uint8_t>(rng());
            std::memset(dst.data(), 0xEE, dst.size());
            (isa_table(isa).*c.member)(dst.data() + kMargin, src.data());
            EXPECT_EQ(std::memcmp(dst.data() + kMargin, src.data(), c.bytes), 0)
                << c.name << " " << isa_name(isa);
            for (size_t i = 0; i < dst.size(); ++i) {
                if (i < kMargin || i >= kMargin + c.bytes) {
                    ASSERT_EQ(dst.data()[i], 0xEE)
                        << c.name << " " << isa_name(isa) << " wrote byte " << i;
                }
            }
        }
    for (Isa isa : sets_with(3)) {
        std::memset(dst.data(), 0xEE, dst.size());
        isa_table(isa).ZeroInit128A32(dst.data() + kMargin);
        for (size_t i = 0; i < dst.size(); ++i)
            ASSERT_EQ(dst.data()[i], i < kMargin || i >= kMargin + 4096 ? 0xEE : 0)
                << "ZeroInit128A32 " << isa_name(isa) << " byte " << i;
    }
}

TEST(ZlibsseBlock, MemCpyCopiesItsLengthAndReturnsTheDestination) {
    uint8_t src[100], dst[120];
    for (int i = 0; i < 100; ++i)
        src[i] = static_cast<uint8_t>(i + 1);
    for (int n : {0, 1, 7, 33, 99}) {
        std::memset(dst, 0xEE, sizeof dst);
        EXPECT_EQ(ZlibsseMemCpy(dst + 3, src + 1, n), dst + 3);
        EXPECT_EQ(std::memcmp(dst + 3, src + 1, n), 0);
        for (size_t i = 0; i < sizeof dst; ++i) {
            if (i < 3 || i >= 3 + static_cast<size_t>(n)) {
                ASSERT_EQ(dst[i], 0xEE) << n << " " << i;
            }
        }
    }
    // A negative length copies nothing rather than running off through memory.
    std::memset(dst, 0xEE, sizeof dst);
    EXPECT_EQ(ZlibsseMemCpy(dst, src, -1), dst);
    EXPECT_EQ(dst[0], 0xEE);
    EXPECT_EQ(ZlibsseMemCpy(dst, nullptr, 0), dst);
}

TEST(ZlibsseBlock, MasksOfDifferingBytes) {
    struct Mask {
        const char *name;
        int (*Table::*two)(const void *, const void *);
        int (*Table::*one)(uint32_t, const void *);
        int impls, bytes;
    } masks[] = {
        {"16", &Table::DiffMask16, &Table::Diff2Mask16, 2, 16},
        {"1A32", &Table::DiffMask1A32, &Table::Diff2Mask1A32, 3, 32},
    };
    std::mt19937 rng(2);
    alignas(32) uint8_t a[32], b[32], v[32];
    for (const auto &m : masks)
        for (Isa isa : sets_with(m.impls)) {
            SCOPED_TRACE(std::string(m.name) + " " + isa_name(isa));
            const Table &t = isa_table(isa);
            std::memset(a, 7, sizeof a);
            std::memcpy(b, a, sizeof b);
            EXPECT_EQ((t.*m.two)(a, b), 0);
            EXPECT_EQ((t.*m.one)(0x307, a), 0); // only the low 8 bits of v count
            b[0] = 1;
            b[m.bytes - 1] = 1;
            const int ends = static_cast<int>(1u | (1u << (m.bytes - 1)));
            EXPECT_EQ((t.*m.two)(a, b), ends);
            EXPECT_EQ((t.*m.one)(7, b), ends);
            for (int iter = 0; iter < 200; ++iter) {
                const unsigned density = rng() % 4;
                for (int i = 0; i < 32; ++i) {
                    a[i] = static_cast<uint8_t>(rng());
                    b[i] = rng() % 4 < density ? static_cast<uint8_t>(rng()) : a[i];
                    v[i] = 0x5C;
                }
                const uint8_t key = rng() % 2 ? 0x5C : a[rng() % 32];
                for (int i = 0; i < 32; ++i)
                    v[i] = key;
                ASSERT_EQ(static_cast<uint32_t>((t.*m.two)(a, b)), ref_diff_mask(a, b, m.bytes));
                ASSERT_EQ(static_cast<uint32_t>((t.*m.one)(key, a)), ref_diff_mask(a, v, m.bytes));
            }
        }
}

TEST(ZlibsseBlock, OffsetOfTheFirstDifferenceInFixedBlocks) {
    struct Fixed {
        const char *name;
        int (*Table::*member)(const void *, const void *);
        int impls, bytes;
    } blocks[] = {
        {"DiffOffset1A16", &Table::DiffOffset1A16, 2, 16},
        {"DiffOffset2A16", &Table::DiffOffset2A16, 2, 32},
        {"DiffOffset1A32", &Table::DiffOffset1A32, 3, 32},
        {"DiffOffset2A32", &Table::DiffOffset2A32, 3, 64},
    };
    alignas(32) uint8_t a[64], b[64];
    for (const auto &f : blocks)
        for (Isa isa : sets_with(f.impls)) {
            SCOPED_TRACE(std::string(f.name) + " " + isa_name(isa));
            const Table &t = isa_table(isa);
            for (int i = 0; i < 64; ++i)
                a[i] = b[i] = static_cast<uint8_t>(i * 37);
            EXPECT_EQ((t.*f.member)(a, b), f.bytes);
            // The bytes after the block differ: they must not count.
            if (f.bytes < 64) {
                b[f.bytes] ^= 1;
                EXPECT_EQ((t.*f.member)(a, b), f.bytes);
            }
            for (int first = 0; first < f.bytes; ++first) {
                std::memcpy(b, a, sizeof b);
                b[first] ^= 0x80;
                if (first + 3 < f.bytes)
                    b[first + 3] ^= 1; // a later difference changes nothing
                ASSERT_EQ((t.*f.member)(a, b), first) << "difference at " << first;
            }
        }
}

TEST(ZlibsseBlock, OffsetOfTheFirstDifferenceOverALength) {
    struct Run {
        const char *name;
        int (*Table::*member)(const void *, const void *, int);
        int impls, unit;
    } runs[] = {
        {"DiffOffsetA16", &Table::DiffOffsetA16, 2, 16},
        {"DiffOffsetA32", &Table::DiffOffsetA32, 3, 32},
    };
    std::mt19937 rng(4);
    Buffer a(8192 + 64), b(8192 + 64);
    for (const auto &r : runs)
        for (Isa isa : sets_with(r.impls)) {
            SCOPED_TRACE(std::string(r.name) + " " + isa_name(isa));
            const Table &t = isa_table(isa);
            for (size_t i = 0; i < a.size(); ++i)
                a.data()[i] = b.data()[i] = static_cast<uint8_t>(rng());
            b.data()[8192] ^= 1; // just past the longest length
            for (int n : {0, -16, -32, -2147483647 - 1})
                EXPECT_EQ((t.*r.member)(a.data(), b.data(), n), 0) << n;
            EXPECT_EQ((t.*r.member)(nullptr, nullptr, 0), 0);
            for (int n = r.unit; n <= 512; n += r.unit) {
                ASSERT_EQ((t.*r.member)(a.data(), b.data(), n), n) << "equal, length " << n;
                for (int first = 0; first < n; first += (first < 140 ? 1 : 13)) {
                    b.data()[first] ^= 0x10;
                    b.data()[n - 1] ^= first == n - 1 ? 0 : 0x20;
                    ASSERT_EQ((t.*r.member)(a.data(), b.data(), n), first) << "length " << n;
                    b.data()[first] ^= 0x10;
                    b.data()[n - 1] ^= first == n - 1 ? 0 : 0x20;
                }
            }
            for (int n : {4096, 8192}) {
                EXPECT_EQ((t.*r.member)(a.data(), b.data(), n), n);
                for (int first : {n - 1, n - 64, n / 2 + 5, 129}) {
                    b.data()[first] ^= 4;
                    EXPECT_EQ((t.*r.member)(a.data(), b.data(), n), first) << n;
                    b.data()[first] ^= 4;
                }
            }
        }
}

TEST(ZlibsseBlock, CountsOfDifferingBytes) {
    std::mt19937 rng(5);
    Buffer a(4096), b(4096), v(4096);
    for (Isa isa : sets_with(3)) {
        SCOPED_TRACE(isa_name(isa));
        const Table &t = isa_table(isa);
        std::memset(a.data(), 0, 4096);
        std::memset(b.data(), 0, 4096);
        EXPECT_EQ(t.DiffCnt128A32(a.data(), b.data()), 0);
        EXPECT_EQ(t.Diff2Cnt128A32(0x100, a.data()), 0); // only the low 8 bits of v count
        EXPECT_EQ(t.Diff2Cnt128A32(1, a.data()), 4096);
        std::memset(b.data(), 0xFF, 4096);
        EXPECT_EQ(t.DiffCnt128A32(a.data(), b.data()), 4096); // no lane counter overflows
        EXPECT_EQ(t.Diff2Cnt128A32(0x1FF, b.data()), 0);
        for (int iter = 0; iter < 30; ++iter) {
            const unsigned density = rng() % 9; // in eighths
            const uint8_t key = static_cast<uint8_t>(rng());
            for (int i = 0; i < 4096; ++i) {
                a.data()[i] = rng() % 2 ? key : static_cast<uint8_t>(rng());
                b.data()[i] =
                    rng() % 8 < density ? static_cast<uint8_t>(a.data()[i] + 1) : a.data()[i];
                v.data()[i] = key;
            }
            ASSERT_EQ(t.DiffCnt128A32(a.data(), b.data()), ref_diff_count(a.data(), b.data()));
            ASSERT_EQ(t.Diff2Cnt128A32(key, a.data()), ref_diff_count(a.data(), v.data()));
        }
    }
}

TEST(ZlibsseBlock, ExtendedCompareClassifiesTwoPages) {
    struct Byte {
        int at;
        uint8_t value;
    };
    struct Case {
        const char *name;
        std::vector<Byte> a, b;
        int result;
    } cases[] = {
        {"two zero pages", {}, {}, 7},
        {"equal, not zero", {{100, 3}, {4095, 9}}, {{100, 3}, {4095, 9}}, 1},
        {"a zero, b one byte at the start", {}, {{0, 1}}, 2},
        {"a zero, b one byte in the middle", {}, {{2049, 0x80}}, 2},
        {"a zero, b one byte at the end", {}, {{4095, 1}}, 2},
        {"b zero, a one byte", {{777, 1}}, {}, 4},
        {"different, neither zero", {{5, 1}}, {{6, 1}}, 0},
        {"difference in the last 8 bytes", {{0, 1}, {4090, 2}}, {{0, 1}, {4090, 3}}, 0},
        {"a zero up to the difference, not after", {{3000, 1}}, {{50, 1}}, 0},
        {"b zero up to the difference, not after", {{50, 1}}, {{3000, 1}}, 0},
        {"a zero up to the difference, b zero after it", {{3000, 1}, {4095, 2}}, {{50, 1}}, 0},
    };
    std::vector<Case> all(std::begin(cases), std::end(cases));
    // A page that is zero up to the first difference but not after it, whichever way the
    // implementation steps through the pages.
    for (int after : {51, 57, 63, 64, 65, 127, 128, 129, 255, 256, 4095}) {
        all.push_back({"a not zero just after the difference", {{after, 1}}, {{50, 1}}, 0});
        all.push_back({"b not zero just after the difference", {{50, 1}}, {{after, 1}}, 0});
    }
    Buffer a(4096), b(4096);
    for (Isa isa : sets_with(3))
        for (const auto &c : all) {
            std::memset(a.data(), 0, 4096);
            std::memset(b.data(), 0, 4096);
            for (auto x : c.a)
                a.data()[x.at] = x.value;
            for (auto x : c.b)
                b.data()[x.at] = x.value;
            EXPECT_EQ(isa_table(isa).ExtendedCmp128A32(a.data(), b.data()), c.result)
                << c.name << " " << isa_name(isa);
        }
}

int ref_zero_bit(const uint8_t *p, int n) {
    for (int i = 0; i < 8 * n; ++i)
        if (!((p[i / 8] >> (i % 8)) & 1))
            return i;
    return n > 0 ? 8 * n : 0;
}

TEST(ZlibsseBitmap, FirstZeroBitAtEveryOffsetAndLength) {
    std::mt19937 rng(6);
    Buffer buf(64 + 300 + 64);
    for (Isa isa : sets_with(3)) {
        SCOPED_TRACE(isa_name(isa));
        const Table &t = isa_table(isa);
        EXPECT_EQ(t.FindFirstZeroBit(nullptr, 0), 0);
        EXPECT_EQ(t.FindFirstZeroBit(nullptr, -8), 0);
        const uint8_t two[2] = {0xFF, 0xFB};
        EXPECT_EQ(t.FindFirstZeroBit(two, 2), 10);
        const uint8_t zero = 0;
        EXPECT_EQ(t.FindFirstZeroBit(&zero, 1), 0);
        for (size_t off = 0; off < 32; ++off) {
            for (int n : {1, 2, 7, 8, 9, 16, 31, 33, 64, 99, 100, 101, 102, 128, 200, 300}) {
                uint8_t *p = buf.data() + 64 + off;
                // Zero bits just outside must never be reported (0x7F: not even as bit 8n).
                buf.unpoison();
                std::memset(buf.data(), 0x7F, buf.size());
                std::memset(p, 0xFF, n);
                buf.poison_outside(64 + off, n);
                ASSERT_EQ(t.FindFirstZeroBit(p, n), 8 * n)
                    << "all ones, offset " << off << " length " << n;
                for (int k = 0; k < 3; ++k) {
                    const int bit = k == 0   ? 0
                                    : k == 1 ? 8 * n - 1
                                             : static_cast<int>(rng() % (8 * n));
                    p[bit / 8] &= static_cast<uint8_t>(~(1u << (bit % 8)));
                    if (k == 2 && bit / 8 + 1 < n)
                        p[bit / 8 + 1] = static_cast<uint8_t>(rng()); // later bits don't matter
                    ASSERT_EQ(t.FindFirstZeroBit(p, n), ref_zero_bit(p, n))
                        << "offset " << off << " length " << n << " bit " << bit;
                    std::memset(p, 0xFF, n);
                }
            }
        }
    }
}

TEST(ZlibsseBlock, ReadsStayOnTheirPage) {
    GuardedPage page;
    for (Isa isa : sets_with(3)) {
        SCOPED_TRACE(isa_name(isa));
        const Table &t = isa_table(isa);
        std::memset(page.begin(), 0xFF, page.size());
        for (int n : {1, 7, 8, 9, 100, 101, 200}) {
            EXPECT_EQ(t.FindFirstZeroBit(page.begin(), n), 8 * n);
            EXPECT_EQ(t.FindFirstZeroBit(page.end() - n, n), 8 * n);
        }
        // A page-sized block at the start of its page, followed by nothing readable.
        uint8_t *p = page.begin();
        if (page.size() == 4096) {
            EXPECT_EQ(t.Diff2Cnt128A32(0xFF, p), 0);
            EXPECT_EQ(t.ExtendedCmp128A32(p, p), 1);
            EXPECT_EQ(t.DiffOffsetA32(p, p, 4096), 4096);
        }
    }
}

// The exports reach their own primitive: each gives a result only it would give here.
TEST(ZlibsseBlock, ExportsReachTheirOwnPrimitive) {
    alignas(32) uint8_t a[4096] = {}, b[4096] = {}, d[4096];
    b[20] = 1;
    b[40] = 2;
    EXPECT_EQ(ZlibsseDiffMask16(a, b), 0);
    EXPECT_EQ(ZlibsseDiff2Mask16(0, b + 16), 0x10);
    EXPECT_EQ(ZlibsseDiffMask1A32(a, b), 1 << 20);
    EXPECT_EQ(ZlibsseDiff2Mask1A32(1, b), ~(1 << 20));
    EXPECT_EQ(ZlibsseDiffOffset1A16(a, b), 16);
    EXPECT_EQ(ZlibsseDiffOffset2A16(a, b), 20);
    EXPECT_EQ(ZlibsseDiffOffset1A32(a, b + 32), 8);
    EXPECT_EQ(ZlibsseDiffOffset2A32(a, b), 20);
    EXPECT_EQ(ZlibsseDiffOffsetA16(a, b, 16), 16);
    EXPECT_EQ(ZlibsseDiffOffsetA16(a, b, 48), 20);
    EXPECT_EQ(ZlibsseDiffOffsetA32(a + 32, b + 32, 64), 8);
    EXPECT_EQ(ZlibsseDiffCnt128A32(a, b), 2);
    EXPECT_EQ(ZlibsseDiff2Cnt128A32(2, b), 4095);
    EXPECT_EQ(ZlibsseExtendedCmp128A32(a, b), 2);
    EXPECT_EQ(ZlibsseExtendedCmp128A32(b, a), 4);
    const uint8_t bits[3] = {0xFF, 0xFF, 0x7F};
    EXPECT_EQ(ZlibsseFindFirstZeroBit(bits, 3), 23);
    std::memset(d, 0xEE, sizeof d);
    ZlibsseMemCpy1A16(d, b + 16);
    EXPECT_EQ(d[4], 1);
    EXPECT_EQ(d[16], 0xEE);
    ZlibsseMemCpy1A32(d, b + 32);
    EXPECT_EQ(d[8], 2);
    EXPECT_EQ(d[32], 0xEE);
    ZlibsseMemCpy2A32(d, b);
    EXPECT_EQ(std::memcmp(d, b, 64), 0);
    EXPECT_EQ(d[64], 0xEE);
    ZlibsseMemCpy128A32(d, b);
    EXPECT_EQ(std::memcmp(d, b, 4096), 0);
    ZlibsseZeroInit128A32(b);
    EXPECT_EQ(std::memcmp(a, b, 4096), 0);
}

} // namespace
