// The portable implementations of the vector primitives: plain loops with ordinary integer
// instructions, for processors without SSE2 and for masks that switch the vector code off.
// They never read outside the caller's data.
#include "basekit/zlibsse_internal.h"

#include <cstring>

namespace basekit::zlibsse {
namespace {

uint64_t load64(const void *p) {
    uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

template <Pred P, class E> bool matches(E e, E mask, E key) {
    switch (P) {
    case Pred::Equal:
        return e == key;
    case Pred::Diff:
        return e != key;
    case Pred::And:
        return (e & mask) != 0;
    case Pred::AndEqual:
        return (e & mask) == key;
    case Pred::AndDiff:
        return (e & mask) != key;
    }
    return false;
}

struct Search {
    template <class T, Pred P, Kind K, class... A>
    static int run(const typename T::Elem *a, int n, A... args) {
        using E = typename T::Elem;
        const auto mask = mask_arg<T, P>(args...);
        const auto key = key_arg<T, P>(args...);
        const auto out = out_arg<T, P, K>(args...);
        int found = 0;
        for (int i = 0; i < n; ++i) {
            if (!matches<P>(a[i], static_cast<E>(mask), static_cast<E>(key)))
                continue;
            if constexpr (K == Kind::FindFirst)
                return i;
            if constexpr (K == Kind::Offs)
                out[found] = i;
            if constexpr (K == Kind::Vals)
                out[found] = a[i];
            ++found;
        }
        return K == Kind::FindFirst ? n : found;
    }
};

template <int N> void copy_words(void *d, const void *s) {
    auto *dst = static_cast<uint8_t *>(d);
    const auto *src = static_cast<const uint8_t *>(s);
    for (int i = 0; i < N; i += 8) {
        const uint64_t w = load64(src + i);
        std::memcpy(dst + i, &w, 8);
    }
}

void *mem_cpy(void *d, const void *s, int n) {
    // A negative length would become a copy of nearly 2^64 bytes.
    if (n > 0)
        std::memcpy(d, s, static_cast<size_t>(n));
    return d;
}

void copy_page(void *d, const void *s) {
    std::memcpy(d, s, 4096);
}

void zero_page(void *d) {
    uint64_t count = 512;
    asm volatile("rep stosq" : "+D"(d), "+c"(count) : "a"(uint64_t{0}) : "memory");
}

template <int N> int diff_mask(const void *a, const void *b) {
    const auto *x = static_cast<const uint8_t *>(a);
    const auto *y = static_cast<const uint8_t *>(b);
    uint32_t m = 0;
    for (int i = 0; i < N; ++i)
        m |= uint32_t{x[i] != y[i]} << i;
    return static_cast<int>(m);
}

template <int N> int diff2_mask(uint32_t v, const void *a) {
    const auto *x = static_cast<const uint8_t *>(a);
    uint32_t m = 0;
    for (int i = 0; i < N; ++i)
        m |= uint32_t{x[i] != static_cast<uint8_t>(v)} << i;
    return static_cast<int>(m);
}

// Eight bytes at a time; the first unequal group gives its first unequal byte.
int diff_offset(const void *a, const void *b, int n) {
    const auto *x = static_cast<const uint8_t *>(a);
    const auto *y = static_cast<const uint8_t *>(b);
    for (int i = 0; i < n; i += 8) {
        const uint64_t d = load64(x + i) ^ load64(y + i);
        if (d != 0)
            return i + __builtin_ctzll(d) / 8;
    }
    return n > 0 ? n : 0;
}

template <int N> int diff_offset_fixed(const void *a, const void *b) {
    return diff_offset(a, b, N);
}

int diff_cnt_page(const void *a, const void *b) {
    const auto *x = static_cast<const uint8_t *>(a);
    const auto *y = static_cast<const uint8_t *>(b);
    int n = 0;
    for (int i = 0; i < 4096; ++i)
        n += x[i] != y[i];
    return n;
}

int diff2_cnt_page(uint32_t v, const void *a) {
    const auto *x = static_cast<const uint8_t *>(a);
    int n = 0;
    for (int i = 0; i < 4096; ++i)
        n += x[i] != static_cast<uint8_t>(v);
    return n;
}

bool zero_from(const uint8_t *p, int from) {
    uint64_t acc = 0;
    for (int i = from; i < 4096; i += 8)
        acc |= load64(p + i);
    return acc == 0;
}

int extended_cmp_page(const void *a, const void *b) {
    const auto *x = static_cast<const uint8_t *>(a);
    const auto *y = static_cast<const uint8_t *>(b);
    uint64_t or_a = 0, or_b = 0;
    for (int i = 0; i < 4096; i += 8) {
        const uint64_t u = load64(x + i), v = load64(y + i);
        or_a |= u;
        or_b |= v;
        if (u != v) {
            int r = 0;
            if (or_a == 0 && zero_from(x, i + 8))
                r |= 2;
            if (or_b == 0 && zero_from(y, i + 8))
                r |= 4;
            return r;
        }
    }
    return or_a ? 1 : 7;
}

int find_first_zero_bit(const void *bitmap, int n) {
    const auto *p = static_cast<const uint8_t *>(bitmap);
    for (int i = 0; i < n; ++i)
        if (p[i] != 0xFF)
            return 8 * i + __builtin_ctz(~uint32_t{p[i]});
    return n > 0 ? 8 * n : 0;
}

Table make_table() {
    Table t;
    fill_searches<Search>(t);
    t.MemCpy = mem_cpy;
    t.MemCpy1A16 = copy_words<16>;
    t.MemCpy1A32 = copy_words<32>;
    t.MemCpy2A32 = copy_words<64>;
    t.MemCpy128A32 = copy_page;
    t.ZeroInit128A32 = zero_page;
    t.DiffMask16 = diff_mask<16>;
    t.Diff2Mask16 = diff2_mask<16>;
    t.DiffMask1A32 = diff_mask<32>;
    t.Diff2Mask1A32 = diff2_mask<32>;
    t.DiffOffset1A16 = diff_offset_fixed<16>;
    t.DiffOffset2A16 = diff_offset_fixed<32>;
    t.DiffOffset1A32 = diff_offset_fixed<32>;
    t.DiffOffset2A32 = diff_offset_fixed<64>;
    t.DiffOffsetA16 = diff_offset;
    t.DiffOffsetA32 = diff_offset;
    t.DiffCnt128A32 = diff_cnt_page;
    t.Diff2Cnt128A32 = diff2_cnt_page;
    t.ExtendedCmp128A32 = extended_cmp_page;
    t.FindFirstZeroBit = find_first_zero_bit;
    return t;
}

} // namespace

const Table &portable_table() {
    static const Table t = make_table();
    return t;
}

} // namespace basekit::zlibsse
