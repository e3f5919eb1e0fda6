// The search family: every implementation set against a plain loop, at every start offset
// within a vector, with matching values planted just outside the array, with guard pages at
// both ends, and on random data; then the exports themselves.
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

template <class T> using E = typename T::Elem;
template <class T> using W = typename T::Word;
template <class T, Kind K>
using Out = std::remove_pointer_t<typename SearchSig<T, Pred::Equal, K>::O>;

template <class F> void for_each_search(F &&f) {
#define ZT_VISIT(K, T, P) f.template operator()<T, Pred::P, Kind::K>(#K #T #P);
    ZLIBSSE_FOR_EACH_SEARCH(ZT_VISIT)
#undef ZT_VISIT
}

// The reference: one element at a time, straight from the definitions.
template <class T, Pred P> bool ref_match(E<T> e, W<T> mask, W<T> key) {
    const E<T> m = static_cast<E<T>>(mask), k = static_cast<E<T>>(key);
    switch (P) {
    case Pred::Equal:
        return e == k;
    case Pred::Diff:
        return e != k;
    case Pred::And:
        return (e & m) != 0;
    case Pred::AndEqual:
        return (e & m) == k;
    case Pred::AndDiff:
        return (e & m) != k;
    }
    return false;
}

template <class T, Pred P, Kind K>
int ref_search(const E<T> *a, int n, W<T> mask, W<T> key, std::vector<Out<T, K>> &out) {
    out.clear();
    int found = 0;
    for (int i = 0; i < n; ++i) {
        if (!ref_match<T, P>(a[i], mask, key))
            continue;
        if (K == Kind::FindFirst)
            return i;
        if constexpr (K == Kind::Offs)
            out.push_back(i);
        if constexpr (K == Kind::Vals)
            out.push_back(a[i]);
        ++found;
    }
    return K == Kind::FindFirst ? n : found;
}

template <class T, Pred P, Kind K, class Fn>
int call(Fn fn, const E<T> *a, int n, W<T> mask, W<T> key, Out<T, K> *out) {
    constexpr bool two = takes_mask(P) && takes_key(P);
    const W<T> word = takes_mask(P) ? mask : key;
    if constexpr (two && writes_output(K))
        return fn(a, n, mask, key, out);
    else if constexpr (two)
        return fn(a, n, mask, key);
    else if constexpr (writes_output(K))
        return fn(a, n, word, out);
    else
        return fn(a, n, word);
}

// Runs one search of one set and compares result and output with the reference; the output
// array has `n` entries followed by sentinels that must survive.
template <class T, Pred P, Kind K>
void check(const Table &t, const E<T> *a, int n, W<T> mask, W<T> key, const std::string &what) {
    std::vector<Out<T, K>> expect;
    const int want = ref_search<T, P, K>(a, n, mask, key, expect);
    const int cap = n > 0 ? n : 0;
    std::vector<Out<T, K>> out(static_cast<size_t>(cap) + 4,
                               static_cast<Out<T, K>>(0x5A5A5A5A5A5A5A5AULL));
    const std::vector<Out<T, K>> before = out;
    const int got = call<T, P, K>(t.*SearchField<T, P, K>::member, a, n, mask, key, out.data());
    ASSERT_EQ(got, want) << what;
    if constexpr (writes_output(K)) {
        for (int i = 0; i < got; ++i)
            ASSERT_EQ(out[i], expect[i]) << what << " entry " << i;
        for (size_t i = static_cast<size_t>(got); i < out.size(); ++i)
            ASSERT_EQ(out[i], before[i]) << what << " wrote beyond its result at " << i;
    }
}

// Values that sit on the edges of each predicate: the key, the key changed in its lowest or
// highest mask bit (for 64-bit values one of them lies in each 32-bit half), the key with every
// bit outside the mask set, and their opposites.
template <class T> std::vector<E<T>> candidates(W<T> mask, W<T> key) {
    using El = E<T>;
    const El m = static_cast<El>(mask), k = static_cast<El>(key);
    const El low = m & static_cast<El>(~m + 1);
    El high = 0;
    for (El bit = 1; bit; bit = static_cast<El>(bit << 1))
        if (m & bit)
            high = bit;
    return {k,
            static_cast<El>(k ^ low),
            static_cast<El>(k ^ high),
            static_cast<El>(k | ~m),
            static_cast<El>(~k),
            0,
            static_cast<El>(~El{0}),
            m,
            static_cast<El>(~m)};
}

template <class T> struct Keys { W<T> mask, key; };
// Masks and keys of each width, the Byte ones with bits above the low 8 that must be ignored.
template <class T> Keys<T> default_keys() {
    if constexpr (sizeof(E<T>) == 1)
        return {0x35A, 0x742};
    else if constexpr (sizeof(E<T>) == 4)
        return {0xFF00FFF0u, 0x12003450u};
    else
        return {0xFF000000FFFF00F0ULL, 0x1200000034560030ULL};
}

template <class T, Pred P> E<T> matching_value(const std::vector<E<T>> &cands, Keys<T> k) {
    for (auto v : cands)
        if (ref_match<T, P>(v, k.mask, k.key))
            return v;
    return cands[0];
}

template <class T, Pred P> E<T> missing_value(const std::vector<E<T>> &cands, Keys<T> k) {
    for (auto v : cands)
        if (!ref_match<T, P>(v, k.mask, k.key))
            return v;
    return cands[0];
}

const int kLengths[] = {-5, -1, 0,  1,  2,  3,  4,  7,  8,   9,  15,
                        16, 17, 31, 32, 33, 63, 64, 65, 100, 129};

TEST(ZlibsseSearch, EveryOffsetAndLengthWithMatchesJustOutside) {
    for (Isa isa : runnable_isas()) {
        const Table &t = isa_table(isa);
        for_each_search([&]<class T, Pred P, Kind K>(const char *name) {
            using El = E<T>;
            const Keys<T> keys = default_keys<T>();
            const auto cands = candidates<T>(keys.mask, keys.key);
            const El bait = matching_value<T, P>(cands, keys);
            const El miss = missing_value<T, P>(cands, keys);
            std::mt19937 rng(7);
            Buffer buf(64 + 129 * sizeof(El) + 64);
            for (size_t off = 0; off < 32; off += sizeof(El)) {
                for (int n : kLengths) {
                    const int len = n > 0 ? n : 0;
                    auto *a = reinterpret_cast<El *>(buf.data() + 64 + off);
                    // Four layouts: none inside, only the first, only the last, random.
                    for (int layout = 0; layout < 4; ++layout) {
                        buf.unpoison();
                        for (size_t i = 0; i < buf.size() / sizeof(El); ++i)
                            reinterpret_cast<El *>(buf.data())[i] = bait;
                        for (int i = 0; i < len; ++i)
                            a[i] = layout == 3 ? cands[rng() % cands.size()] : miss;
                        if (len && layout == 1)
                            a[0] = bait;
                        if (len && layout == 2)
                            a[len - 1] = bait;
                        buf.poison_outside(64 + off, len * sizeof(El));
                        check<T, P, K>(t, a, n, keys.mask, keys.key,
                                       std::string(isa_name(isa)) + " " + name + " offset " +
                                           std::to_string(off) + " count " + std::to_string(n) +
                                           " layout " + std::to_string(layout));
                        if (testing::Test::HasFatalFailure())
                            return;
                    }
                }
            }
        });
    }
}

TEST(ZlibsseSearch, NonPositiveCountsReadNothing) {
    for (Isa isa : runnable_isas()) {
        const Table &t = isa_table(isa);
        for_each_search([&]<class T, Pred P, Kind K>(const char *name) {
            for (int n : {0, -5, -2147483647 - 1}) {
                Out<T, K> out[1] = {static_cast<Out<T, K>>(0x77)};
                const int got =
                    call<T, P, K>(t.*SearchField<T, P, K>::member, nullptr, n, 1, 1, out);
                EXPECT_EQ(got, K == Kind::FindFirst ? n : 0)
                    << isa_name(isa) << " " << name << " " << n;
                EXPECT_EQ(out[0], (static_cast<Out<T, K>>(0x77))) << isa_name(isa) << " " << name;
            }
        });
    }
}

TEST(ZlibsseSearch, ReadsStayOnTheArraysPage) {
    GuardedPage page;
    for (Isa isa : runnable_isas()) {
        const Table &t = isa_table(isa);
        for_each_search([&]<class T, Pred P, Kind K>(const char *name) {
            using El = E<T>;
            const Keys<T> keys = default_keys<T>();
            const auto cands = candidates<T>(keys.mask, keys.key);
            const El miss = missing_value<T, P>(cands, keys);
            std::mt19937 rng(11);
            for (int n : {1, 2, 5, 31, 33, 100, 300}) {
                const size_t bytes = n * sizeof(El);
                for (uint8_t *at :
                     {page.begin(), page.end() - bytes, page.end() - bytes - sizeof(El)}) {
                    auto *a = reinterpret_cast<El *>(at);
                    // Random values, then none matching, so that every vector is read.
                    for (bool random : {true, false}) {
                        for (int i = 0; i < n; ++i)
                            a[i] = random ? cands[rng() % cands.size()] : miss;
                        check<T, P, K>(t, a, n, keys.mask, keys.key,
                                       std::string(isa_name(isa)) + " " + name +
                                           " at page offset " + std::to_string(at - page.begin()) +
                                           " count " + std::to_string(n));
                    }
                }
            }
        });
    }
}

TEST(ZlibsseSearch, RandomDifferential) {
    for (Isa isa : runnable_isas()) {
        const Table &t = isa_table(isa);
        for_each_search([&]<class T, Pred P, Kind K>(const char *name) {
            using El = E<T>;
            std::mt19937_64 rng(0x5eed);
            Buffer buf(64 + 3000 * sizeof(El) + 64);
            for (int iter = 0; iter < 40; ++iter) {
                Keys<T> keys{static_cast<W<T>>(rng()), static_cast<W<T>>(rng())};
                if (iter % 4 == 0) // keys inside the mask, so that AndEqual can match
                    keys.key &= keys.mask;
                if (iter % 10 == 1)
                    keys.mask = 0;
                const auto cands = candidates<T>(keys.mask, keys.key);
                const int n = static_cast<int>(rng() % 3000);
                const size_t off = (rng() % 64) / sizeof(El) * sizeof(El);
                auto *a = reinterpret_cast<El *>(buf.data() + off);
                const int sparse = static_cast<int>(rng() % 3); // how often a value is random
                for (int i = 0; i < n; ++i)
                    a[i] = (rng() % 4) < static_cast<unsigned>(sparse)
                               ? static_cast<El>(rng())
                               : cands[rng() % cands.size()];
                check<T, P, K>(t, a, n, keys.mask, keys.key,
                               std::string(isa_name(isa)) + " " + name + " iteration " +
                                   std::to_string(iter));
                if (testing::Test::HasFatalFailure())
                    return;
            }
        });
    }
}

TEST(ZlibsseSearch, NamedCasesInEverySet) {
    for (Isa isa : runnable_isas()) {
        SCOPED_TRACE(isa_name(isa));
        const Table &t = isa_table(isa);
        alignas(32) uint8_t bytes[64] = {};
        bytes[5] = 0x41;
        bytes[9] = 0x41;
        EXPECT_EQ(t.FindFirstByteEqual(bytes + 1, 40, 0x141), 4);
        alignas(32) uint32_t ints[8] = {5, 6, 7, 7, 1};
        EXPECT_EQ(t.FindFirstInt4Equal(ints, 8, 7), 2);
        EXPECT_EQ(t.FindFirstInt4Equal(ints, 8, 8), 8);

        // A key with a bit outside the mask: AndEqual never matches, AndDiff always does.
        EXPECT_EQ(t.CountInt4AndEqual(ints, 8, 0xF0, 0x101), 0);
        EXPECT_EQ(t.CountInt4AndDiff(ints, 8, 0xF0, 0x101), 8);
        EXPECT_EQ(t.FindFirstPtrAnd(reinterpret_cast<const uint64_t *>(ints), 4, 0), 4);

        uint8_t forty[40];
        std::memset(forty, 9, sizeof forty);
        forty[3] = 1;
        forty[37] = 2;
        int32_t offs[40];
        uint8_t vals[40];
        EXPECT_EQ(t.OffsByteDiff(forty, 40, 9, offs), 2);
        EXPECT_EQ(offs[0], 3);
        EXPECT_EQ(offs[1], 37);
        EXPECT_EQ(t.ValsByteDiff(forty, 40, 9, vals), 2);
        EXPECT_EQ(vals[0], 1);
        EXPECT_EQ(vals[1], 2);

        // 33 elements whose only match is the last.
        alignas(32) uint64_t ptrs[33] = {};
        ptrs[32] = 0x8000000000000001ULL;
        EXPECT_EQ(t.FindFirstPtrEqual(ptrs, 33, 0x8000000000000001ULL), 32);
        EXPECT_EQ(t.CountPtrEqual(ptrs, 33, 0x8000000000000001ULL), 1);
        EXPECT_EQ(t.CountPtrEqual(ptrs, 33, 0x0000000000000001ULL), 0);
        EXPECT_EQ(t.CountPtrEqual(ptrs, 33, 0x8000000000000000ULL), 0);
        EXPECT_EQ(t.CountPtrAnd(ptrs, 33, 0x8000000000000000ULL), 1);
    }
}

// The exports pass their arguments to the installed set: each of the sixty against the
// reference on one array with matches of every kind.
TEST(ZlibsseSearch, ExportsReachTheirOwnPrimitive) {
    auto run = [&]<class T, Pred P, Kind K>(auto fn, const char *name) {
        const Keys<T> k = default_keys<T>();
        const auto cands = candidates<T>(k.mask, k.key);
        std::mt19937 rng(3);
        std::vector<E<T>> a(300);
        for (auto &e : a)
            e = cands[rng() % cands.size()];
        const int n = static_cast<int>(a.size());
        std::vector<Out<T, K>> expect;
        std::vector<Out<T, K>> out(a.size());
        const int want = ref_search<T, P, K>(a.data(), n, k.mask, k.key, expect);
        EXPECT_EQ((call<T, P, K>(fn, a.data(), n, k.mask, k.key, out.data())), want) << name;
        if constexpr (writes_output(K)) {
            out.resize(static_cast<size_t>(want));
            EXPECT_EQ(out, expect) << name;
        }
    };
#define ZT_EXPORT(K, T, P) run.template operator()<T, Pred::P, Kind::K>(Zlibsse##K##T##P, #K #T #P);
    ZLIBSSE_FOR_EACH_SEARCH(ZT_EXPORT)
#undef ZT_EXPORT
}

} // namespace
