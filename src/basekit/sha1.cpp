// SHA-1 (FIPS 180-1).  The message path keeps the reference form's state and its error
// rules; the block function is either portable C++ or the processor's SHA extensions,
// chosen once at run time.  Whole blocks are taken straight from the caller's buffer.
#include "basekit/sha1.h"
#include "basekit/sha1_internal.h"

#include <algorithm>
#include <cstring>

#if defined(__x86_64__)
#include <cpuid.h>
#include <immintrin.h>
#endif

namespace basekit::sha1_detail {
namespace {

constexpr uint32_t initial_hash[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};

inline uint32_t rol(uint32_t v, int n) { return (v << n) | (v >> (32 - n)); }

inline uint32_t load_be32(const uint8_t* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

// Fully unrolled: the five working variables rotate through the macro arguments instead of
// being moved, and the schedule lives in a 16-word ring (word t overwrites word t - 16).
#define SHA1_WORD(t)                                                                               \
    ((t) < 16 ? w[(t)&15]                                                                          \
              : (w[(t)&15] = rol(                                                                  \
                     w[((t) + 13) & 15] ^ w[((t) + 8) & 15] ^ w[((t) + 2) & 15] ^ w[(t)&15], 1)))
#define SHA1_CH(b, c, d) ((((c) ^ (d)) & (b)) ^ (d))
#define SHA1_PARITY(b, c, d) ((b) ^ (c) ^ (d))
#define SHA1_MAJ(b, c, d) (((b) & (c)) | ((d) & ((b) | (c))))
#define SHA1_STEP(f, k, a, b, c, d, e, t)                                                          \
    e += rol(a, 5) + f(b, c, d) + (k) + SHA1_WORD(t);                                              \
    b = rol(b, 30);
#define SHA1_FIVE(f, k, t)                                                                         \
    SHA1_STEP(f, k, a, b, c, d, e, t)                                                              \
    SHA1_STEP(f, k, e, a, b, c, d, (t) + 1)                                                        \
    SHA1_STEP(f, k, d, e, a, b, c, (t) + 2)                                                        \
    SHA1_STEP(f, k, c, d, e, a, b, (t) + 3)                                                        \
    SHA1_STEP(f, k, b, c, d, e, a, (t) + 4)
#define SHA1_TWENTY(f, k, t)                                                                       \
    SHA1_FIVE(f, k, t) SHA1_FIVE(f, k, (t) + 5) SHA1_FIVE(f, k, (t) + 10) SHA1_FIVE(f, k, (t) + 15)

void compress_portable(uint32_t hash[5], const uint8_t* data, size_t blocks) {
    for (; blocks; --blocks, data += 64) {
        uint32_t w[16];
        for (int i = 0; i < 16; ++i)
            w[i] = load_be32(data + 4 * i);
        uint32_t a = hash[0], b = hash[1], c = hash[2], d = hash[3], e = hash[4];
        SHA1_TWENTY(SHA1_CH, 0x5A827999u, 0)
        SHA1_TWENTY(SHA1_PARITY, 0x6ED9EBA1u, 20)
        SHA1_TWENTY(SHA1_MAJ, 0x8F1BBCDCu, 40)
        SHA1_TWENTY(SHA1_PARITY, 0xCA62C1D6u, 60)
        hash[0] += a;
        hash[1] += b;
        hash[2] += c;
        hash[3] += d;
        hash[4] += e;
    }
}

#undef SHA1_TWENTY
#undef SHA1_FIVE
#undef SHA1_STEP
#undef SHA1_MAJ
#undef SHA1_PARITY
#undef SHA1_CH
#undef SHA1_WORD

#if defined(__x86_64__)

#define SHA_TARGET __attribute__((target("sha,ssse3,sse4.1")))

// Four rounds per instruction.  E for a group of four rounds comes from A of the state
// before the previous group (sha1nexte), added into the top lane of that group's message
// words.  The message words of group i are derived from groups i-4 .. i-1.
SHA_TARGET void compress_shani(uint32_t hash[5], const uint8_t* data, size_t blocks) {
    const __m128i byte_swap = _mm_set_epi64x(0x0001020304050607LL, 0x08090A0B0C0D0E0FLL);
    __m128i abcd = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(hash)), 0x1B);
    __m128i e0 = _mm_set_epi32(static_cast<int>(hash[4]), 0, 0, 0);

    for (; blocks; --blocks, data += 64) {
        const __m128i abcd_save = abcd;
        const __m128i e_save = e0;
        __m128i m[4];
        for (int i = 0; i < 4; ++i)
            m[i] = _mm_shuffle_epi8(
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16 * i)), byte_swap);

        __m128i prev = abcd;
        abcd = _mm_sha1rnds4_epu32(abcd, _mm_add_epi32(e0, m[0]), 0);

#define SHA1_SCHEDULE(i)                                                                           \
    m[(i)&3] = _mm_sha1msg2_epu32(                                                                 \
        _mm_xor_si128(_mm_sha1msg1_epu32(m[(i)&3], m[((i) + 1) & 3]), m[((i) + 2) & 3]),           \
        m[((i) + 3) & 3])
#define SHA1_GROUP(i)                                                                              \
    do {                                                                                           \
        if ((i) >= 4)                                                                              \
            SHA1_SCHEDULE(i);                                                                      \
        const __m128i e = _mm_sha1nexte_epu32(prev, m[(i)&3]);                                     \
        prev = abcd;                                                                               \
        abcd = _mm_sha1rnds4_epu32(abcd, e, (i) / 5);                                              \
    } while (0)

        SHA1_GROUP(1);
        SHA1_GROUP(2);
        SHA1_GROUP(3);
        SHA1_GROUP(4);
        SHA1_GROUP(5);
        SHA1_GROUP(6);
        SHA1_GROUP(7);
        SHA1_GROUP(8);
        SHA1_GROUP(9);
        SHA1_GROUP(10);
        SHA1_GROUP(11);
        SHA1_GROUP(12);
        SHA1_GROUP(13);
        SHA1_GROUP(14);
        SHA1_GROUP(15);
        SHA1_GROUP(16);
        SHA1_GROUP(17);
        SHA1_GROUP(18);
        SHA1_GROUP(19);
#undef SHA1_GROUP
#undef SHA1_SCHEDULE

        e0 = _mm_sha1nexte_epu32(prev, e_save);
        abcd = _mm_add_epi32(abcd, abcd_save);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(hash), _mm_shuffle_epi32(abcd, 0x1B));
    hash[4] = static_cast<uint32_t>(_mm_extract_epi32(e0, 3));
}

#undef SHA_TARGET

bool cpu_has_shani() {
    static const bool has = [] {
        __builtin_cpu_init();
        // The SHA extensions are CPUID leaf 7, EBX bit 29 (clang's __builtin_cpu_supports has
        // no name for them).
        unsigned a, b, c, d;
        const bool sha = __get_cpuid_count(7, 0, &a, &b, &c, &d) && (b & (1u << 29)) != 0;
        return sha && __builtin_cpu_supports("sse4.1") && __builtin_cpu_supports("ssse3");
    }();
    return has;
}

#endif

} // namespace

bool available(Impl impl) {
    switch (impl) {
    case Impl::portable:
        return true;
    case Impl::shani:
#if defined(__x86_64__)
        return cpu_has_shani();
#else
        return false;
#endif
    }
    return false;
}

Impl selected() {
    static const Impl impl = available(Impl::shani) ? Impl::shani : Impl::portable;
    return impl;
}

void compress(uint32_t hash[5], const uint8_t* data, size_t blocks, Impl impl) {
#if defined(__x86_64__)
    if (impl == Impl::shani)
        return compress_shani(hash, data, blocks);
#else
    (void)impl;
#endif
    compress_portable(hash, data, blocks);
}

int input(SHA1State* s, const void* data, int length, Impl impl) {
    if (length == 0)
        return SHA1_OK;
    // A negative length would read far beyond the caller's buffer: refuse it and leave the
    // state as it was.
    if (!s || !data || length < 0)
        return SHA1_BAD_ARGUMENT;
    if (s->finished) {
        s->status = SHA1_INPUT_AFTER_RESULT;
        return SHA1_INPUT_AFTER_RESULT;
    }
    if (s->status)
        return s->status;

    const auto* p = static_cast<const uint8_t*>(data);
    size_t n = static_cast<size_t>(length);
    const uint64_t bits = (uint64_t{s->bits_high} << 32) | s->bits_low;
    // The byte that carries the length past 2^64 - 1 bits is still taken, then the state
    // fails; later calls report it.
    bool overflow = false;
    if (bits != 0) {
        const uint64_t room_bits = 0 - bits;
        const uint64_t room = room_bits / 8 + (room_bits % 8 != 0);
        if (n >= room) {
            n = static_cast<size_t>(room);
            overflow = true;
        }
    }
    const uint64_t new_bits = bits + 8 * static_cast<uint64_t>(n);
    s->bits_low = static_cast<uint32_t>(new_bits);
    s->bits_high = static_cast<uint32_t>(new_bits >> 32);

    if (s->fill > 0) {
        const size_t take = std::min(n, size_t{64} - static_cast<size_t>(s->fill));
        std::memcpy(s->block + s->fill, p, take);
        s->fill += static_cast<int32_t>(take);
        p += take;
        n -= take;
        if (s->fill == 64) {
            compress(s->hash, s->block, 1, impl);
            s->fill = 0;
        }
    }
    if (n >= 64) {
        compress(s->hash, p, n / 64, impl);
        p += n & ~size_t{63};
        n &= 63;
    }
    if (n) {
        std::memcpy(s->block, p, n);
        s->fill = static_cast<int32_t>(n);
    }
    if (overflow)
        s->status = SHA1_BAD_ARGUMENT;
    return SHA1_OK;
}

int result(SHA1State* s, uint8_t digest[20], Impl impl) {
    if (!s || !digest)
        return SHA1_BAD_ARGUMENT;
    if (s->status)
        return s->status;
    if (!s->finished) {
        const size_t fill = static_cast<size_t>(s->fill);
        s->block[fill] = 0x80;
        if (fill + 1 > 56) {
            std::memset(s->block + fill + 1, 0, 64 - fill - 1);
            compress(s->hash, s->block, 1, impl);
            std::memset(s->block, 0, 56);
        } else {
            std::memset(s->block + fill + 1, 0, 56 - fill - 1);
        }
        const uint32_t len_words[2] = {s->bits_high, s->bits_low};
        for (int w = 0; w < 2; ++w)
            for (int i = 0; i < 4; ++i)
                s->block[56 + 4 * w + i] = static_cast<uint8_t>(len_words[w] >> (24 - 8 * i));
        compress(s->hash, s->block, 1, impl);
        std::memset(s->block, 0, sizeof s->block);
        s->bits_low = 0;
        s->bits_high = 0;
        s->fill = 0;
        s->finished = 1;
    }
    for (int w = 0; w < 5; ++w)
        for (int i = 0; i < 4; ++i)
            digest[4 * w + i] = static_cast<uint8_t>(s->hash[w] >> (24 - 8 * i));
    return SHA1_OK;
}

} // namespace basekit::sha1_detail

namespace sd = basekit::sha1_detail;

int SHA1Reset(SHA1State* state) noexcept {
    if (!state)
        return SHA1_BAD_ARGUMENT;
    std::memcpy(state->hash, sd::initial_hash, sizeof state->hash);
    state->bits_low = 0;
    state->bits_high = 0;
    state->fill = 0;
    state->finished = 0;
    state->status = 0;
    return SHA1_OK;
}

int SHA1Input(SHA1State* state, const void* data, int length) noexcept {
    return sd::input(state, data, length, sd::selected());
}

int SHA1Result(SHA1State* state, uint8_t digest[20]) noexcept {
    return sd::result(state, digest, sd::selected());
}
