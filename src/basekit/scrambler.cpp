// The block scrambler.  All additions are modulo 256.  The forward chain carries each byte
// into all later ones; the backward chain, keyed with the key bytes in reverse order, carries
// the result back to the front.
#include "basekit/scrambler.h"

namespace {

inline uint8_t add(uint8_t a, uint8_t b) { return static_cast<uint8_t>(a + b); }

} // namespace

void ZorvaBlockXOREncode128(uint8_t block[16], const uint8_t key[16]) noexcept {
    uint8_t f[16];
    f[0] = block[0] ^ key[0];
    for (int j = 1; j < 16; ++j)
        f[j] = add(f[j - 1], key[j]) ^ block[j];
    f[15] ^= key[0];

    uint8_t b[16];
    b[15] = f[15];
    for (int j = 14; j >= 1; --j)
        b[j] = add(b[j + 1], key[15 - j]) ^ f[j];
    b[0] = f[0] ^ add(b[1], key[15]);
    for (int j = 0; j < 16; ++j)
        block[j] = b[j];
}

void ZorvaBlockXORDecode128(uint8_t block[16], const uint8_t key[16]) noexcept {
    const uint8_t* c = block;
    uint8_t f[16];
    f[0] = c[0] ^ add(c[1], key[15]);
    for (int j = 1; j <= 14; ++j)
        f[j] = c[j] ^ add(c[j + 1], key[15 - j]);
    f[15] = c[15] ^ key[0];

    block[0] = f[0] ^ key[0];
    for (int j = 1; j < 16; ++j)
        block[j] = f[j] ^ add(f[j - 1], key[j]);
}
