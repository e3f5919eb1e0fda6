// The AVX2 implementations of the vector primitives: 32-byte vectors, nothing beyond AVX2.
// Only these functions carry the AVX2 target; the library as a whole is built for the base
// instruction set, and this code runs only where the selection step found AVX2 usable.
#include "basekit/zlibsse_internal.h"

#include <immintrin.h>

namespace basekit::zlibsse {
namespace avx2 {
namespace {

// Functions start on a cache line, so that their loops sit the same way in every link.
#define ZS_FN __attribute__((target("avx2"), aligned(64)))
#define ZS_INLINE __attribute__((target("avx2"), always_inline)) inline
#define ZS_OVERREAD __attribute__((target("avx2"), aligned(64), no_sanitize_address))

struct Ops {
    using Vec = __m256i;
    static constexpr uintptr_t kBytes = 32;
    static constexpr uint32_t kFull = 0xFFFFFFFF;

    ZS_INLINE static Vec load(const void *p) {
        return _mm256_load_si256(static_cast<const Vec *>(p));
    }
    ZS_INLINE static void store(void *p, Vec v) { _mm256_store_si256(static_cast<Vec *>(p), v); }
    ZS_INLINE static Vec zero() { return _mm256_setzero_si256(); }
    ZS_INLINE static Vec ones() { return _mm256_set1_epi32(-1); }
    ZS_INLINE static Vec and_(Vec a, Vec b) { return _mm256_and_si256(a, b); }
    ZS_INLINE static Vec or_(Vec a, Vec b) { return _mm256_or_si256(a, b); }
    ZS_INLINE static Vec xor_(Vec a, Vec b) { return _mm256_xor_si256(a, b); }
    ZS_INLINE static Vec sub8(Vec a, Vec b) { return _mm256_sub_epi8(a, b); }
    ZS_INLINE static uint32_t movemask(Vec v) {
        return static_cast<uint32_t>(_mm256_movemask_epi8(v));
    }
    // Sums of the bytes of each 64-bit quarter.
    ZS_INLINE static Vec sad(Vec v) { return _mm256_sad_epu8(v, _mm256_setzero_si256()); }
    ZS_INLINE static Vec add64(Vec a, Vec b) { return _mm256_add_epi64(a, b); }
    ZS_INLINE static uint64_t hsum64(Vec v) {
        const __m128i s = _mm_add_epi64(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
        return static_cast<uint64_t>(_mm_cvtsi128_si64(s)) +
               static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(s, s)));
    }
    template <class E> ZS_INLINE static Vec set1(E x) {
        if constexpr (sizeof(E) == 1)
            return _mm256_set1_epi8(static_cast<char>(x));
        else if constexpr (sizeof(E) == 4)
            return _mm256_set1_epi32(static_cast<int>(x));
        else
            return _mm256_set1_epi64x(static_cast<long long>(x));
    }
    template <class E> ZS_INLINE static Vec cmpeq(Vec a, Vec b) {
        if constexpr (sizeof(E) == 1)
            return _mm256_cmpeq_epi8(a, b);
        else if constexpr (sizeof(E) == 4)
            return _mm256_cmpeq_epi32(a, b);
        else
            return _mm256_cmpeq_epi64(a, b);
    }
};

#include "basekit/zlibsse_vector.h"

Table make_table() {
    Table t;
    fill_common(t);
    return t;
}

#undef ZS_FN
#undef ZS_INLINE
#undef ZS_OVERREAD

} // namespace
} // namespace avx2

const Table &avx2_table() {
    static const Table t = avx2::make_table();
    return t;
}

} // namespace basekit::zlibsse
