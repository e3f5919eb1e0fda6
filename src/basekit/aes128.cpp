// AES-128 (FIPS-197).  The S-boxes and round tables are computed at compile time from the
// field arithmetic, so they cannot drift from the algorithm.  The portable path combines
// SubBytes, ShiftRows and MixColumns into four table lookups per column; decryption uses the
// equivalent inverse cipher, whose round keys (InvMixColumns of the standard ones) are
// derived per call because the caller's schedule is the standard one.  Where the processor
// has AES instructions they are used instead, chosen once at run time.
#include "basekit/aes128.h"
#include "basekit/aes128_internal.h"

#include <array>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace basekit::aes128_detail {
namespace {

constexpr uint8_t xtime(uint8_t a) {
    return static_cast<uint8_t>((a << 1) ^ ((a & 0x80) ? 0x1B : 0));
}

constexpr uint8_t gf_mul(uint8_t a, uint8_t b) {
    uint8_t r = 0;
    for (; b; b >>= 1, a = xtime(a))
        if (b & 1)
            r ^= a;
    return r;
}

constexpr uint8_t rotl8(uint8_t v, int n) {
    return static_cast<uint8_t>((v << n) | (v >> (8 - n)));
}

struct Boxes {
    std::array<uint8_t, 256> s{};
    std::array<uint8_t, 256> inv{};
};

constexpr Boxes make_boxes() {
    Boxes b{};
    for (int x = 0; x < 256; ++x) {
        // Multiplicative inverse as x^254 (0 maps to 0), then the affine map.
        uint8_t inv = 1;
        for (int i = 0; i < 254; ++i)
            inv = gf_mul(inv, static_cast<uint8_t>(x));
        if (x == 0)
            inv = 0;
        const uint8_t s = static_cast<uint8_t>(inv ^ rotl8(inv, 1) ^ rotl8(inv, 2) ^ rotl8(inv, 3) ^
                                               rotl8(inv, 4) ^ 0x63);
        b.s[static_cast<size_t>(x)] = s;
        b.inv[s] = static_cast<uint8_t>(x);
    }
    return b;
}

constexpr Boxes boxes = make_boxes();
constexpr const std::array<uint8_t, 256>& sbox = boxes.s;
constexpr const std::array<uint8_t, 256>& inv_sbox = boxes.inv;
static_assert(sbox[0x00] == 0x63 && sbox[0x53] == 0xED && inv_sbox[0x63] == 0x00);

constexpr uint32_t rotl32(uint32_t v, int n) { return (v << n) | (v >> (32 - n)); }

constexpr uint32_t word(uint8_t r0, uint8_t r1, uint8_t r2, uint8_t r3) {
    return uint32_t{r0} | (uint32_t{r1} << 8) | (uint32_t{r2} << 16) | (uint32_t{r3} << 24);
}

// Column words hold row 0 in their low byte.  table[k] is table[0] rotated by k bytes, the
// contribution of the byte that ShiftRows brings into row k.
using RoundTables = std::array<std::array<uint32_t, 256>, 4>;

constexpr RoundTables make_enc_tables() {
    RoundTables t{};
    for (size_t x = 0; x < 256; ++x) {
        const uint8_t s = sbox[x];
        t[0][x] = word(gf_mul(s, 2), s, s, gf_mul(s, 3));
        for (int k = 1; k < 4; ++k)
            t[static_cast<size_t>(k)][x] = rotl32(t[0][x], 8 * k);
    }
    return t;
}

constexpr RoundTables make_dec_tables() {
    RoundTables t{};
    for (size_t x = 0; x < 256; ++x) {
        const uint8_t s = inv_sbox[x];
        t[0][x] = word(gf_mul(s, 14), gf_mul(s, 9), gf_mul(s, 13), gf_mul(s, 11));
        for (int k = 1; k < 4; ++k)
            t[static_cast<size_t>(k)][x] = rotl32(t[0][x], 8 * k);
    }
    return t;
}

constexpr RoundTables te = make_enc_tables();
constexpr RoundTables td = make_dec_tables();

inline uint32_t load_le32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, sizeof v);
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    v = __builtin_bswap32(v);
#endif
    return v;
}

inline void store_le32(uint8_t* p, uint32_t v) {
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    v = __builtin_bswap32(v);
#endif
    std::memcpy(p, &v, sizeof v);
}

// Round-key words read straight from the caller's schedule.
struct RoundKeys {
    const uint8_t* p;
    uint32_t operator[](int i) const { return load_le32(p + 4 * i); }
};

inline uint32_t b0(uint32_t v) { return v & 0xFF; }
inline uint32_t b1(uint32_t v) { return (v >> 8) & 0xFF; }
inline uint32_t b2(uint32_t v) { return (v >> 16) & 0xFF; }
inline uint32_t b3(uint32_t v) { return v >> 24; }

void encode_portable(const uint8_t* ks, uint8_t* block) {
    const RoundKeys rk{ks};
    uint32_t s0 = load_le32(block) ^ rk[0];
    uint32_t s1 = load_le32(block + 4) ^ rk[1];
    uint32_t s2 = load_le32(block + 8) ^ rk[2];
    uint32_t s3 = load_le32(block + 12) ^ rk[3];
    for (int r = 1; r < 10; ++r) {
        const RoundKeys k{ks + 16 * r};
        const uint32_t t0 = te[0][b0(s0)] ^ te[1][b1(s1)] ^ te[2][b2(s2)] ^ te[3][b3(s3)] ^ k[0];
        const uint32_t t1 = te[0][b0(s1)] ^ te[1][b1(s2)] ^ te[2][b2(s3)] ^ te[3][b3(s0)] ^ k[1];
        const uint32_t t2 = te[0][b0(s2)] ^ te[1][b1(s3)] ^ te[2][b2(s0)] ^ te[3][b3(s1)] ^ k[2];
        const uint32_t t3 = te[0][b0(s3)] ^ te[1][b1(s0)] ^ te[2][b2(s1)] ^ te[3][b3(s2)] ^ k[3];
        s0 = t0;
        s1 = t1;
        s2 = t2;
        s3 = t3;
    }
    auto last = [](uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t k) {
        return word(sbox[b0(a)], sbox[b1(b)], sbox[b2(c)], sbox[b3(d)]) ^ k;
    };
    store_le32(block, last(s0, s1, s2, s3, rk[40]));
    store_le32(block + 4, last(s1, s2, s3, s0, rk[41]));
    store_le32(block + 8, last(s2, s3, s0, s1, rk[42]));
    store_le32(block + 12, last(s3, s0, s1, s2, rk[43]));
}

// InvMixColumns of one key word: the decryption tables hold InvMixColumns after the inverse
// S-box, so the S-box in front cancels it.
inline uint32_t inv_mix(uint32_t w) {
    return td[0][sbox[b0(w)]] ^ td[1][sbox[b1(w)]] ^ td[2][sbox[b2(w)]] ^ td[3][sbox[b3(w)]];
}

void decode_portable(const uint8_t* ks, uint8_t* block) {
    const RoundKeys rk{ks};
    uint32_t s0 = load_le32(block) ^ rk[40];
    uint32_t s1 = load_le32(block + 4) ^ rk[41];
    uint32_t s2 = load_le32(block + 8) ^ rk[42];
    uint32_t s3 = load_le32(block + 12) ^ rk[43];
    for (int r = 9; r >= 1; --r) {
        const RoundKeys k{ks + 16 * r};
        const uint32_t t0 =
            td[0][b0(s0)] ^ td[1][b1(s3)] ^ td[2][b2(s2)] ^ td[3][b3(s1)] ^ inv_mix(k[0]);
        const uint32_t t1 =
            td[0][b0(s1)] ^ td[1][b1(s0)] ^ td[2][b2(s3)] ^ td[3][b3(s2)] ^ inv_mix(k[1]);
        const uint32_t t2 =
            td[0][b0(s2)] ^ td[1][b1(s1)] ^ td[2][b2(s0)] ^ td[3][b3(s3)] ^ inv_mix(k[2]);
        const uint32_t t3 =
            td[0][b0(s3)] ^ td[1][b1(s2)] ^ td[2][b2(s1)] ^ td[3][b3(s0)] ^ inv_mix(k[3]);
        s0 = t0;
        s1 = t1;
        s2 = t2;
        s3 = t3;
    }
    auto last = [](uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t k) {
        return word(inv_sbox[b0(a)], inv_sbox[b1(b)], inv_sbox[b2(c)], inv_sbox[b3(d)]) ^ k;
    };
    store_le32(block, last(s0, s3, s2, s1, rk[0]));
    store_le32(block + 4, last(s1, s0, s3, s2, rk[1]));
    store_le32(block + 8, last(s2, s1, s0, s3, rk[2]));
    store_le32(block + 12, last(s3, s2, s1, s0, rk[3]));
}

#if defined(__x86_64__)

#define AES_TARGET __attribute__((target("aes,sse2")))
#define AES_INLINE __attribute__((target("aes,sse2"), always_inline)) inline

AES_INLINE __m128i round_key(const uint8_t* ks, int r) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(ks + 16 * r));
}

AES_INLINE void encode_aesni_inline(const uint8_t* ks, uint8_t* block) {
    __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block));
    b = _mm_xor_si128(b, round_key(ks, 0));
    b = _mm_aesenc_si128(b, round_key(ks, 1));
    b = _mm_aesenc_si128(b, round_key(ks, 2));
    b = _mm_aesenc_si128(b, round_key(ks, 3));
    b = _mm_aesenc_si128(b, round_key(ks, 4));
    b = _mm_aesenc_si128(b, round_key(ks, 5));
    b = _mm_aesenc_si128(b, round_key(ks, 6));
    b = _mm_aesenc_si128(b, round_key(ks, 7));
    b = _mm_aesenc_si128(b, round_key(ks, 8));
    b = _mm_aesenc_si128(b, round_key(ks, 9));
    b = _mm_aesenclast_si128(b, round_key(ks, 10));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(block), b);
}

// The instruction's round is the equivalent inverse cipher's, so it wants InvMixColumns of
// the standard round keys; those do not depend on the block and overlap with the rounds.
AES_INLINE void decode_aesni_inline(const uint8_t* ks, uint8_t* block) {
    __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block));
    b = _mm_xor_si128(b, round_key(ks, 10));
    b = _mm_aesdec_si128(b, _mm_aesimc_si128(round_key(ks, 9)));
    b = _mm_aesdec_si128(b, _mm_aesimc_si128(round_key(ks, 8)));
    b = _mm_aesdec_si128(b, _mm_aesimc_si128(round_key(ks, 7)));
    b = _mm_aesdec_si128(b, _mm_aesimc_si128(round_key(ks, 6)));
    b = _mm_aesdec_si128(b, _mm_aesimc_si128(round_key(ks, 5)));
    b = _mm_aesdec_si128(b, _mm_aesimc_si128(round_key(ks, 4)));
    b = _mm_aesdec_si128(b, _mm_aesimc_si128(round_key(ks, 3)));
    b = _mm_aesdec_si128(b, _mm_aesimc_si128(round_key(ks, 2)));
    b = _mm_aesdec_si128(b, _mm_aesimc_si128(round_key(ks, 1)));
    b = _mm_aesdeclast_si128(b, round_key(ks, 0));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(block), b);
}

AES_TARGET void encode_aesni(const uint8_t* ks, uint8_t* block) { encode_aesni_inline(ks, block); }
AES_TARGET void decode_aesni(const uint8_t* ks, uint8_t* block) { decode_aesni_inline(ks, block); }

bool detect_aesni() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("aes") != 0;
}

// Set while the library loads.  A call that comes earlier (a constructor of a program that
// compiles the library in) sees false and takes the portable path, which gives the same
// result.
bool have_aesni = detect_aesni();

#endif

} // namespace

bool available(Impl impl) {
    switch (impl) {
    case Impl::portable:
        return true;
    case Impl::aesni:
#if defined(__x86_64__)
        return detect_aesni();
#else
        return false;
#endif
    }
    return false;
}

Impl selected() {
#if defined(__x86_64__)
    if (have_aesni)
        return Impl::aesni;
#endif
    return Impl::portable;
}

void encode(const uint8_t schedule[176], uint8_t block[16], Impl impl) {
#if defined(__x86_64__)
    if (impl == Impl::aesni)
        return encode_aesni(schedule, block);
#else
    (void)impl;
#endif
    encode_portable(schedule, block);
}

void decode(const uint8_t schedule[176], uint8_t block[16], Impl impl) {
#if defined(__x86_64__)
    if (impl == Impl::aesni)
        return decode_aesni(schedule, block);
#else
    (void)impl;
#endif
    decode_portable(schedule, block);
}

static void key_expand(const uint8_t key[16], uint8_t schedule[176]) {
    std::memcpy(schedule, key, 16);
    uint8_t rcon = 1;
    for (int i = 4; i < 44; ++i) {
        uint8_t t[4];
        std::memcpy(t, schedule + 4 * (i - 1), 4);
        if (i % 4 == 0) {
            // RotWord, SubWord, then the round constant into the first byte.
            const uint8_t first = t[0];
            t[0] = static_cast<uint8_t>(sbox[t[1]] ^ rcon);
            t[1] = sbox[t[2]];
            t[2] = sbox[t[3]];
            t[3] = sbox[first];
            rcon = xtime(rcon);
        }
        for (int j = 0; j < 4; ++j)
            schedule[4 * i + j] = static_cast<uint8_t>(schedule[4 * (i - 4) + j] ^ t[j]);
    }
}

} // namespace basekit::aes128_detail

namespace ad = basekit::aes128_detail;

#undef AES_INLINE

void AESKeyExpand(const uint8_t key[16], uint8_t schedule[176]) noexcept {
    ad::key_expand(key, schedule);
}

// Callers go block by block, so the instruction path is inlined here behind one flag test
// rather than reached through a further call; the target attribute only permits the AES
// instructions, which run only when the flag says the processor has them.
#if defined(__x86_64__)
AES_TARGET
#endif
void AESEncode128(const uint8_t schedule[176], uint8_t block[16]) noexcept {
#if defined(__x86_64__)
    if (__builtin_expect(ad::have_aesni, 1))
        return ad::encode_aesni_inline(schedule, block);
#endif
    ad::encode(schedule, block, ad::Impl::portable);
}

#if defined(__x86_64__)
AES_TARGET
#endif
void AESDecode128(const uint8_t schedule[176], uint8_t block[16]) noexcept {
#if defined(__x86_64__)
    if (__builtin_expect(ad::have_aesni, 1))
        return ad::decode_aesni_inline(schedule, block);
#endif
    ad::decode(schedule, block, ad::Impl::portable);
}

#if defined(__x86_64__)
#undef AES_TARGET
#endif
