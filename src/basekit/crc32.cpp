// CRC-32 (reflected, polynomial 0x04C11DB7).  Two implementations of one update step:
// slicing by 16 for any processor, and carry-less multiply folding where the processor has
// PCLMULQDQ, chosen once at run time.  Both start from the standard 256-entry table, which
// is table 0 of the slicing tables.
#include "basekit/crc32.h"
#include "basekit/crc32_internal.h"

#include <array>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace basekit::crc32_detail {
namespace {

constexpr uint32_t reflected_poly = 0xEDB88320;

using Tables = std::array<std::array<uint32_t, 256>, 16>;

// tables[0] is the classic byte table; tables[k][b] is the CRC of byte b followed by k zero
// bytes, which lets one step consume 16 bytes with 16 independent lookups.
constexpr Tables make_tables() {
    Tables t{};
    for (uint32_t b = 0; b < 256; ++b) {
        uint32_t c = b;
        for (int i = 0; i < 8; ++i)
            c = (c & 1) ? (c >> 1) ^ reflected_poly : c >> 1;
        t[0][b] = c;
    }
    for (size_t k = 1; k < t.size(); ++k)
        for (uint32_t b = 0; b < 256; ++b)
            t[k][b] = (t[k - 1][b] >> 8) ^ t[0][t[k - 1][b] & 0xFF];
    return t;
}

constexpr Tables tables = make_tables();
static_assert(tables[0][1] == 0x77073096 && tables[0][255] == 0x2D02EF8D);

inline uint32_t load_le32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, sizeof v);
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    v = __builtin_bswap32(v);
#endif
    return v;
}

inline uint32_t byte_steps(uint32_t crc, const uint8_t* p, size_t n) {
    for (size_t i = 0; i < n; ++i)
        crc = (crc >> 8) ^ tables[0][(crc ^ p[i]) & 0xFF];
    return crc;
}

uint32_t update_portable(uint32_t crc, const uint8_t* p, size_t n) {
    const auto& t = tables;
    while (n >= 16) {
        const uint32_t w0 = load_le32(p) ^ crc;
        const uint32_t w1 = load_le32(p + 4);
        const uint32_t w2 = load_le32(p + 8);
        const uint32_t w3 = load_le32(p + 12);
        crc = t[15][w0 & 0xFF] ^ t[14][(w0 >> 8) & 0xFF] ^ t[13][(w0 >> 16) & 0xFF] ^
              t[12][w0 >> 24] ^ t[11][w1 & 0xFF] ^ t[10][(w1 >> 8) & 0xFF] ^
              t[9][(w1 >> 16) & 0xFF] ^ t[8][w1 >> 24] ^ t[7][w2 & 0xFF] ^ t[6][(w2 >> 8) & 0xFF] ^
              t[5][(w2 >> 16) & 0xFF] ^ t[4][w2 >> 24] ^ t[3][w3 & 0xFF] ^ t[2][(w3 >> 8) & 0xFF] ^
              t[1][(w3 >> 16) & 0xFF] ^ t[0][w3 >> 24];
        p += 16;
        n -= 16;
    }
    return byte_steps(crc, p, n);
}

#if defined(__x86_64__)

// Folding constants.  A 16-byte chunk loaded little-endian holds the message bits reflected:
// the low quadword H carries the higher-degree half, the high quadword L the lower one, so
// the chunk is H*x^64 + L.  Moving it D bits further along the message means multiplying by
// x^D, and modulo P that is H*(x^(64+D) mod P) + L*(x^D mod P), a product of at most 96 bits
// that is added into the chunk D bits later.  The carry-less product of two reflected 64-bit
// values comes out one bit short of the reflected 128-bit product, which is absorbed by
// using x^(n-1) in place of x^n.
constexpr uint64_t xpow_mod(unsigned n) {
    uint64_t r = 1;
    for (unsigned i = 0; i < n; ++i) {
        r <<= 1;
        if (r & (uint64_t{1} << 32))
            r ^= 0x104C11DB7;
    }
    return r;
}

constexpr uint64_t reverse64(uint64_t v) {
    uint64_t r = 0;
    for (int i = 0; i < 64; ++i)
        r |= ((v >> i) & 1) << (63 - i);
    return r;
}

constexpr uint64_t fold_hi(unsigned distance) { return reverse64(xpow_mod(63 + distance)); }
constexpr uint64_t fold_lo(unsigned distance) { return reverse64(xpow_mod(distance - 1)); }

constexpr size_t clmul_min = 64;

__attribute__((target("pclmul,sse4.1"))) inline __m128i fold(__m128i x, __m128i k, __m128i y) {
    const __m128i a = _mm_clmulepi64_si128(x, k, 0x00);
    const __m128i b = _mm_clmulepi64_si128(x, k, 0x11);
    return _mm_xor_si128(_mm_xor_si128(a, b), y);
}

__attribute__((target("pclmul,sse4.1"))) uint32_t update_clmul(uint32_t crc, const uint8_t* p,
                                                               size_t n) {
    if (n < clmul_min)
        return update_portable(crc, p, n);
    auto load = [](const uint8_t* q) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
    };
    const __m128i k512 =
        _mm_set_epi64x(static_cast<long long>(fold_lo(512)), static_cast<long long>(fold_hi(512)));
    const __m128i k128 =
        _mm_set_epi64x(static_cast<long long>(fold_lo(128)), static_cast<long long>(fold_hi(128)));

    // The running state enters as an XOR over the first four message bytes; the remaining
    // folded chunk then goes through the byte table from a zero state.
    __m128i x0 = _mm_xor_si128(load(p), _mm_cvtsi32_si128(static_cast<int>(crc)));
    __m128i x1 = load(p + 16);
    __m128i x2 = load(p + 32);
    __m128i x3 = load(p + 48);
    p += 64;
    n -= 64;
    while (n >= 64) {
        x0 = fold(x0, k512, load(p));
        x1 = fold(x1, k512, load(p + 16));
        x2 = fold(x2, k512, load(p + 32));
        x3 = fold(x3, k512, load(p + 48));
        p += 64;
        n -= 64;
    }
    __m128i x = fold(x0, k128, x1);
    x = fold(x, k128, x2);
    x = fold(x, k128, x3);
    while (n >= 16) {
        x = fold(x, k128, load(p));
        p += 16;
        n -= 16;
    }
    alignas(16) uint8_t rest[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(rest), x);
    return update_portable(update_portable(0, rest, sizeof rest), p, n);
}

bool cpu_has_clmul() {
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
    }();
    return has;
}

#endif

} // namespace

bool available(Impl impl) {
    switch (impl) {
    case Impl::portable:
        return true;
    case Impl::clmul:
#if defined(__x86_64__)
        return cpu_has_clmul();
#else
        return false;
#endif
    }
    return false;
}

Impl selected() {
    static const Impl impl = available(Impl::clmul) ? Impl::clmul : Impl::portable;
    return impl;
}

uint32_t update(uint32_t state, const uint8_t* data, size_t n, Impl impl) {
#if defined(__x86_64__)
    // Short pieces are not worth the folding set-up.
    if (impl == Impl::clmul && n >= clmul_min)
        return update_clmul(state, data, n);
#else
    (void)impl;
#endif
    return update_portable(state, data, n);
}

} // namespace basekit::crc32_detail

namespace cd = basekit::crc32_detail;

void TableCrc32Con(const void* data, int length, uint32_t* state) noexcept {
    if (length <= 0)
        return;
    *state = cd::update(*state, static_cast<const uint8_t*>(data), static_cast<size_t>(length),
                        cd::selected());
}

uint32_t TableCrc32End(uint32_t* state) noexcept {
    *state = ~*state;
    return *state;
}

uint32_t TableCrc32(const void* data, int length, uint32_t* state) noexcept {
    TableCrc32Con(data, length, state);
    return TableCrc32End(state);
}
