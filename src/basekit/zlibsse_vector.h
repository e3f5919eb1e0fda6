// The vector implementations of the primitives, written once for any vector width.
//
// No include guard: zlibsse_sse2.cpp and zlibsse_avx2.cpp each include this file inside their
// own namespace, after defining
//   Ops          the vector type and its operations, for one instruction set
//   ZS_FN        the attributes of a function that uses that instruction set (and is
//                aligned to a cache line)
//   ZS_INLINE    the same, forced inline
//   ZS_OVERREAD  ZS_FN for the functions that load whole aligned vectors reaching beyond the
//                caller's data (never onto another page); AddressSanitizer is told to let
//                those loads be, and only those.
// A function that uses vector registers must carry the instruction set's target attribute
// itself, which is why the kernels are stamped out per set rather than taking Ops as a
// template parameter alone.

using Vec = typename Ops::Vec;
constexpr uintptr_t kV = Ops::kBytes;
constexpr uint32_t kFull = Ops::kFull;

using U64Alias = uint64_t __attribute__((may_alias, aligned(8)));

ZS_INLINE Vec load_at(uintptr_t addr) {
    return Ops::load(reinterpret_cast<const void *>(addr));
}

// --- Searches

// One bit per byte of a vector, set for the bytes of the elements that match.  Every predicate
// is an equality of lanes (after the AND with the mask), inverted for Diff, And and AndDiff.
template <class E, Pred P> struct Matcher {
    Vec key, mask;
    static constexpr bool kInvert = P == Pred::Diff || P == Pred::And || P == Pred::AndDiff;

    ZS_INLINE Vec equal_lanes(Vec v) const {
        if constexpr (takes_mask(P))
            v = Ops::and_(v, mask);
        return Ops::template cmpeq<E>(v, key);
    }
    ZS_INLINE uint32_t bits(uintptr_t addr) const {
        return Ops::movemask(equal_lanes(load_at(addr))) ^ (kInvert ? kFull : 0u);
    }
    // Whether any of the G vectors from addr on has a match.  The lanes are combined as a tree
    // of plain values (no array), so the group costs one test.
    template <int G> ZS_INLINE Vec combined(uintptr_t addr) const {
        if constexpr (G == 1) {
            return equal_lanes(load_at(addr));
        } else {
            const Vec lo = combined<G / 2>(addr), hi = combined<G / 2>(addr + G / 2 * kV);
            return kInvert ? Ops::and_(lo, hi) : Ops::or_(lo, hi);
        }
    }
    template <int G> ZS_INLINE bool any(uintptr_t addr) const {
        const uint32_t m = Ops::movemask(combined<G>(addr));
        return kInvert ? m != kFull : m != 0;
    }
};

// The bit of each element's first byte.
template <class E> constexpr uint32_t first_byte_bits() {
    if constexpr (sizeof(E) == 1)
        return kFull;
    else if constexpr (sizeof(E) == 4)
        return 0x11111111u & kFull;
    else
        return 0x01010101u & kFull;
}

// The index of the element whose byte the lowest set bit marks; n for a lane past the end.
template <class E> ZS_INLINE int found_index(uintptr_t start, int n, uintptr_t at, uint32_t bits) {
    const uintptr_t i = (at + __builtin_ctz(bits) - start) / sizeof(E);
    return i < static_cast<uintptr_t>(n) ? static_cast<int>(i) : n;
}

// Steps over groups of G vectors without a match while a whole group fits up to the last
// vector; returns where the next group would start, or the group that has a match.  The bound
// is computed once, so that the loop keeps one address.
template <int G, class M> ZS_INLINE uintptr_t skip_groups(const M &m, uintptr_t p, uintptr_t last) {
    if (p + (G - 1) * kV > last)
        return p;
    const uintptr_t stop = last - (G - 1) * kV;
    do {
        if (m.template any<G>(p))
            break;
        p += G * kV;
    } while (p <= stop);
    return p;
}

// Everything a search calls is forced inline (see ZS_OVERREAD).
struct Search {
    template <class T, Pred P, Kind K, class... A>
    ZS_OVERREAD static int run(const typename T::Elem *a, int n, A... args) {
        using E = typename T::Elem;
        const auto mask = mask_arg<T, P>(args...);
        const auto key = key_arg<T, P>(args...);
        const auto out = out_arg<T, P, K>(args...);
        if (n <= 0)
            return K == Kind::FindFirst ? n : 0;
        const Matcher<E, P> m{Ops::template set1<E>(static_cast<E>(key)),
                              Ops::template set1<E>(static_cast<E>(mask))};
        const uintptr_t start = reinterpret_cast<uintptr_t>(a);
        const uintptr_t end = start + static_cast<uintptr_t>(n) * sizeof(E); // one past
        const uintptr_t last = (end - 1) & ~(kV - 1); // the vector holding the last element
        uintptr_t p = start & ~(kV - 1);
        const uint32_t lead = (kFull << (start - p)) & kFull; // bytes before the first element

        if constexpr (K == Kind::FindFirst) {
            if (const uint32_t bits = m.bits(p) & lead)
                return found_index<E>(start, n, p, bits);
            p += kV;
            // Groups of eight, then of four vectors while they fit before the last one; the
            // group that has a match is then read again vector by vector.
            p = skip_groups<8>(m, p, last);
            p = skip_groups<4>(m, p, last);
            for (; p <= last; p += kV)
                if (const uint32_t bits = m.bits(p))
                    return found_index<E>(start, n, p, bits);
            return n;
        } else {
            const uintptr_t tail_bytes = end - last; // 1 to kV
            const uint32_t tail = static_cast<uint32_t>((uint64_t{1} << tail_bytes) - 1) & kFull;
            constexpr uint32_t firsts = first_byte_bits<E>();
            int found = 0;
            uint32_t bits = m.bits(p) & lead & firsts;
            for (;;) {
                if (p == last)
                    bits &= tail;
                // Lowest set bit first; the walk ends as soon as no higher bit is left.
                while (bits) {
                    const unsigned b = __builtin_ctz(bits);
                    bits &= bits - 1;
                    // Keeps the compiler from folding the walk into a population count, an
                    // instruction that neither SSE2 nor AVX2 includes.
                    asm("" : "+r"(bits));
                    if constexpr (K == Kind::Offs)
                        out[found] = static_cast<int32_t>((p + b - start) / sizeof(E));
                    if constexpr (K == Kind::Vals)
                        out[found] = *reinterpret_cast<const E *>(p + b);
                    ++found;
                }
                if (p == last)
                    return found;
                p += kV;
                bits = m.bits(p) & firsts;
            }
        }
    }
};

// --- Copies and clear: a group of up to four vectors is loaded before it is stored.

template <int N> ZS_FN void copy_block(void *d, const void *s) {
    constexpr int kGroup = N >= 4 * int{kV} ? 4 : N / int{kV};
    auto *dst = static_cast<uint8_t *>(d);
    const auto *src = static_cast<const uint8_t *>(s);
    for (int i = 0; i < N; i += kGroup * int{kV}) {
        Vec v[kGroup];
        for (int j = 0; j < kGroup; ++j)
            v[j] = Ops::load(src + i + j * kV);
        for (int j = 0; j < kGroup; ++j)
            Ops::store(dst + i + j * kV, v[j]);
    }
}

ZS_FN void zero_page(void *d) {
    auto *dst = static_cast<uint8_t *>(d);
    const Vec z = Ops::zero();
    for (int i = 0; i < 4096; i += 4 * kV)
        for (uintptr_t j = 0; j < 4; ++j)
            Ops::store(dst + i + j * kV, z);
}

// --- Comparisons

// Bit i set when byte i of the N-byte blocks is equal (N at most 64).
template <int N> ZS_INLINE uint64_t equal_bits(const uint8_t *a, const uint8_t *b) {
    uint64_t m = 0;
    for (int j = 0; j < N / int{kV}; ++j)
        m |= uint64_t{Ops::movemask(
                 Ops::template cmpeq<uint8_t>(Ops::load(a + j * kV), Ops::load(b + j * kV)))}
             << (j * kV);
    return m;
}

template <int N> ZS_INLINE uint64_t equal_bits(Vec v, const uint8_t *a) {
    uint64_t m = 0;
    for (int j = 0; j < N / int{kV}; ++j)
        m |= uint64_t{Ops::movemask(Ops::template cmpeq<uint8_t>(Ops::load(a + j * kV), v))}
             << (j * kV);
    return m;
}

template <int N> constexpr uint64_t all_bits() {
    return N == 64 ? ~uint64_t{0} : (uint64_t{1} << N) - 1;
}

template <int N> ZS_FN int diff_mask(const void *a, const void *b) {
    const uint64_t eq =
        equal_bits<N>(static_cast<const uint8_t *>(a), static_cast<const uint8_t *>(b));
    return static_cast<int>(~eq & all_bits<N>());
}

template <int N> ZS_FN int diff2_mask(uint32_t v, const void *a) {
    const Vec bv = Ops::template set1<uint8_t>(static_cast<uint8_t>(v));
    return static_cast<int>(~equal_bits<N>(bv, static_cast<const uint8_t *>(a)) & all_bits<N>());
}

template <int N> ZS_FN int diff_offset_fixed(const void *a, const void *b) {
    const uint64_t eq =
        equal_bits<N>(static_cast<const uint8_t *>(a), static_cast<const uint8_t *>(b));
    return eq == all_bits<N>() ? N : __builtin_ctzll(~eq);
}

ZS_FN int diff_offset(const void *a, const void *b, int n) {
    if (n <= 0)
        return 0;
    const auto *x = static_cast<const uint8_t *>(a);
    const auto *y = static_cast<const uint8_t *>(b);
    int i = 0;
    for (; i + 4 * int{kV} <= n; i += 4 * kV) {
        Vec eq = Ops::template cmpeq<uint8_t>(Ops::load(x + i), Ops::load(y + i));
        for (uintptr_t j = 1; j < 4; ++j)
            eq = Ops::and_(eq, Ops::template cmpeq<uint8_t>(Ops::load(x + i + j * kV),
                                                            Ops::load(y + i + j * kV)));
        if (Ops::movemask(eq) != kFull)
            break;
    }
    for (; i < n; i += kV) {
        const uint32_t eq =
            Ops::movemask(Ops::template cmpeq<uint8_t>(Ops::load(x + i), Ops::load(y + i)));
        if (eq != kFull)
            return i + __builtin_ctz(~eq);
    }
    return n;
}

// Counts unequal bytes in 8-bit lane counters, folded into the total at the end of every batch,
// before a lane could pass 255.  With one block, every byte of a is compared with v instead.
template <bool kTwoBlocks>
ZS_INLINE int count_differences(const uint8_t *a, const uint8_t *b, Vec v) {
    constexpr int kVecsPerStep = 32 / int{kV};          // a step covers 32 bytes
    constexpr int kStepsPerBatch = kV == 16 ? 63 : 254; // at most 126 or 254 per lane
    const Vec ones = Ops::ones();
    Vec total = Ops::zero();
    for (int i = 0; i < 4096;) {
        const int batch_end = i + kStepsPerBatch * 32 < 4096 ? i + kStepsPerBatch * 32 : 4096;
        Vec lanes = Ops::zero();
        for (; i < batch_end; i += 32)
            for (int j = 0; j < kVecsPerStep; ++j) {
                const Vec y = kTwoBlocks ? Ops::load(b + i + j * kV) : v;
                const Vec equal = Ops::template cmpeq<uint8_t>(Ops::load(a + i + j * kV), y);
                lanes = Ops::sub8(lanes, Ops::xor_(equal, ones)); // an unequal byte adds 1
            }
        total = Ops::add64(total, Ops::sad(lanes));
    }
    return static_cast<int>(Ops::hsum64(total));
}

ZS_FN int diff_cnt_page(const void *a, const void *b) {
    return count_differences<true>(static_cast<const uint8_t *>(a), static_cast<const uint8_t *>(b),
                                   Ops::zero());
}

ZS_FN int diff2_cnt_page(uint32_t v, const void *a) {
    return count_differences<false>(static_cast<const uint8_t *>(a), nullptr,
                                    Ops::template set1<uint8_t>(static_cast<uint8_t>(v)));
}

ZS_INLINE bool all_zero(Vec v) {
    return Ops::movemask(Ops::template cmpeq<uint8_t>(v, Ops::zero())) == kFull;
}

// The OR of the four vectors from p on, as a tree.
ZS_INLINE Vec or4(const uint8_t *p) {
    return Ops::or_(Ops::or_(Ops::load(p), Ops::load(p + kV)),
                    Ops::or_(Ops::load(p + 2 * kV), Ops::load(p + 3 * kV)));
}

// Whether the page is zero from `from` (a multiple of four vectors) to its end.
ZS_INLINE bool page_zero_from(const uint8_t *p, int from) {
    Vec acc = Ops::zero();
    for (int i = from; i < 4096; i += 4 * kV)
        acc = Ops::or_(acc, or4(p + i));
    return all_zero(acc);
}

ZS_FN int extended_cmp_page(const void *a, const void *b) {
    constexpr int kStep = 4 * kV;
    const auto *x = static_cast<const uint8_t *>(a);
    const auto *y = static_cast<const uint8_t *>(b);
    // While the pages are equal the OR of a is the OR of b, so one running OR serves both.
    Vec seen = Ops::zero();
    int i = 0;
    for (; i < 4096; i += kStep) {
        const Vec eq = Ops::and_(
            Ops::and_(Ops::template cmpeq<uint8_t>(Ops::load(x + i), Ops::load(y + i)),
                      Ops::template cmpeq<uint8_t>(Ops::load(x + i + kV), Ops::load(y + i + kV))),
            Ops::and_(
                Ops::template cmpeq<uint8_t>(Ops::load(x + i + 2 * kV), Ops::load(y + i + 2 * kV)),
                Ops::template cmpeq<uint8_t>(Ops::load(x + i + 3 * kV),
                                             Ops::load(y + i + 3 * kV))));
        if (Ops::movemask(eq) != kFull)
            break;
        // Opaque to the compiler, so that it does not fold the running OR into the tree: the
        // loop then carries a chain of one OR per step instead of three.
        Vec step = or4(x + i);
        asm("" : "+x"(step));
        seen = Ops::or_(seen, step);
    }
    if (i == 4096)
        return all_zero(seen) ? 7 : 1;
    // The pages differ in this step: only a page whose bytes so far, this step's included,
    // were all zero can still be all zero.
    int r = 0;
    if (all_zero(Ops::or_(seen, or4(x + i))) && page_zero_from(x, i + kStep))
        r |= 2;
    if (all_zero(Ops::or_(seen, or4(y + i))) && page_zero_from(y, i + kStep))
        r |= 4;
    return r;
}

// --- Bitmap search: aligned words for short bitmaps, aligned vectors for long ones; the bytes
// before the bitmap count as all ones, a zero bit after its end is never reported.
ZS_OVERREAD int find_first_zero_bit(const void *bitmap, int n) {
    if (n <= 0)
        return 0;
    const int nbits = 8 * n;
    const uintptr_t start = reinterpret_cast<uintptr_t>(bitmap);
    const uintptr_t last_byte = start + static_cast<uintptr_t>(n) - 1;
    if (n <= 100) {
        for (uintptr_t w = start & ~uintptr_t{7}; w <= last_byte; w += 8) {
            uint64_t x = *reinterpret_cast<const U64Alias *>(w);
            if (w < start)
                x |= (uint64_t{1} << (8 * (start - w))) - 1;
            if (x != ~uint64_t{0}) {
                const intptr_t bit = 8 * static_cast<intptr_t>(w - start) + __builtin_ctzll(~x);
                return bit < nbits ? static_cast<int>(bit) : nbits;
            }
        }
        return nbits;
    }
    const Vec ones = Ops::ones();
    uintptr_t p = start & ~(kV - 1);
    uint32_t other = ~Ops::movemask(Ops::template cmpeq<uint8_t>(load_at(p), ones)) & kFull &
                     (kFull << (start - p));
    while (other == 0) {
        p += kV;
        if (p > last_byte)
            return nbits;
        other = ~Ops::movemask(Ops::template cmpeq<uint8_t>(load_at(p), ones)) & kFull;
    }
    const uintptr_t at = p + __builtin_ctz(other);
    if (at > last_byte)
        return nbits;
    const uint8_t byte = *reinterpret_cast<const uint8_t *>(at);
    return 8 * static_cast<int>(at - start) + __builtin_ctz(~uint32_t{byte});
}

// The entries this width provides; the 16-byte primitives are added by the SSE2 set itself.
inline void fill_common(Table &t) {
    fill_searches<Search>(t);
    t.MemCpy1A32 = copy_block<32>;
    t.MemCpy2A32 = copy_block<64>;
    t.MemCpy128A32 = copy_block<4096>;
    t.ZeroInit128A32 = zero_page;
    t.DiffMask1A32 = diff_mask<32>;
    t.Diff2Mask1A32 = diff2_mask<32>;
    t.DiffOffset1A32 = diff_offset_fixed<32>;
    t.DiffOffset2A32 = diff_offset_fixed<64>;
    t.DiffOffsetA32 = diff_offset;
    t.DiffCnt128A32 = diff_cnt_page;
    t.Diff2Cnt128A32 = diff2_cnt_page;
    t.ExtendedCmp128A32 = extended_cmp_page;
    t.FindFirstZeroBit = find_first_zero_bit;
}
