// The SSE2 implementations of the vector primitives: 16-byte vectors, no instruction beyond
// SSE2 (64-bit lane equality is built from two 32-bit lane comparisons).
#include "basekit/zlibsse_internal.h"

#include <emmintrin.h>

namespace basekit::zlibsse {
namespace sse2 {
namespace {

// Functions start on a cache line, so that their loops sit the same way in every link.
#define ZS_FN __attribute__((target("sse2"), aligned(64)))
#define ZS_INLINE __attribute__((target("sse2"), always_inline)) inline
#define ZS_OVERREAD __attribute__((target("sse2"), aligned(64), no_sanitize_address))

struct Ops {
    using Vec = __m128i;
    static constexpr uintptr_t kBytes = 16;
    static constexpr uint32_t kFull = 0xFFFF;

    ZS_INLINE static Vec load(const void *p) { return _mm_load_si128(static_cast<const Vec *>(p)); }
    ZS_INLINE static void store(void *p, Vec v) { _mm_store_si128(static_cast<Vec *>(p), v); }
    ZS_INLINE static Vec zero() { return _mm_setzero_si128(); }
    ZS_INLINE static Vec ones() { return _mm_set1_epi32(-1); }
    ZS_INLINE static Vec and_(Vec a, Vec b) { return _mm_and_si128(a, b); }
    ZS_INLINE static Vec or_(Vec a, Vec b) { return _mm_or_si128(a, b); }
    ZS_INLINE static Vec xor_(Vec a, Vec b) { return _mm_xor_si128(a, b); }
    ZS_INLINE static Vec sub8(Vec a, Vec b) { return _mm_sub_epi8(a, b); }
    ZS_INLINE static uint32_t movemask(Vec v) {
        return static_cast<uint32_t>(_mm_movemask_epi8(v));
    }
    // Sums of the bytes of each 64-bit half.
    ZS_INLINE static Vec sad(Vec v) { return _mm_sad_epu8(v, _mm_setzero_si128()); }
    ZS_INLINE static Vec add64(Vec a, Vec b) { return _mm_add_epi64(a, b); }
    ZS_INLINE static uint64_t hsum64(Vec v) {
        return static_cast<uint64_t>(_mm_cvtsi128_si64(v)) +
               static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(v, v)));
    }
    template <class E> ZS_INLINE static Vec set1(E x) {
        if constexpr (sizeof(E) == 1)
            return _mm_set1_epi8(static_cast<char>(x));
        else if constexpr (sizeof(E) == 4)
            return _mm_set1_epi32(static_cast<int>(x));
        else
            return _mm_set1_epi64x(static_cast<long long>(x));
    }
    template <class E> ZS_INLINE static Vec cmpeq(Vec a, Vec b) {
        if constexpr (sizeof(E) == 1) {
            return _mm_cmpeq_epi8(a, b);
        } else if constexpr (sizeof(E) == 4) {
            return _mm_cmpeq_epi32(a, b);
        } else {
            // A 64-bit lane is equal only when both of its halves are.
            const Vec e = _mm_cmpeq_epi32(a, b);
            return _mm_and_si128(e, _mm_shuffle_epi32(e, _MM_SHUFFLE(2, 3, 0, 1)));
        }
    }
};

#include "basekit/zlibsse_vector.h"

ZS_FN void copy_unit(void *d, const void *s) {
    Ops::store(d, Ops::load(s));
}

Table make_table() {
    Table t;
    fill_common(t);
    t.MemCpy1A16 = copy_unit;
    t.DiffMask16 = diff_mask<16>;
    t.Diff2Mask16 = diff2_mask<16>;
    t.DiffOffset1A16 = diff_offset_fixed<16>;
    // 32 bytes at 16-byte alignment: the same two 16-byte comparisons as one 32-byte unit.
    t.DiffOffset2A16 = diff_offset_fixed<32>;
    t.DiffOffsetA16 = diff_offset;
    return t;
}

#undef ZS_FN
#undef ZS_INLINE
#undef ZS_OVERREAD

} // namespace
} // namespace sse2

const Table &sse2_table() {
    static const Table t = sse2::make_table();
    return t;
}

} // namespace basekit::zlibsse
