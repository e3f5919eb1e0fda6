#include "certkit/sha0.h"

#include <cstring>

namespace certkit {
namespace {

inline uint32_t rol(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

void compress(uint32_t h[5], const uint8_t* p) {
    uint32_t w[80];
    for (int t = 0; t < 16; ++t)
        w[t] = uint32_t(p[4 * t]) << 24 | uint32_t(p[4 * t + 1]) << 16 |
               uint32_t(p[4 * t + 2]) << 8 | uint32_t(p[4 * t + 3]);
    // SHA-1 rotates this by one bit; SHA-0 does not.
    for (int t = 16; t < 80; ++t)
        w[t] = w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16];
    uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
    for (int t = 0; t < 80; ++t) {
        uint32_t f, k;
        if (t < 20) {
            f = (b & c) | (~b & d);
            k = 0x5A827999;
        } else if (t < 40) {
            f = b ^ c ^ d;
            k = 0x6ED9EBA1;
        } else if (t < 60) {
            f = (b & c) | (b & d) | (c & d);
            k = 0x8F1BBCDC;
        } else {
            f = b ^ c ^ d;
            k = 0xCA62C1D6;
        }
        uint32_t temp = rol(a, 5) + f + e + k + w[t];
        e = d;
        d = c;
        c = rol(b, 30);
        b = a;
        a = temp;
    }
    h[0] += a;
    h[1] += b;
    h[2] += c;
    h[3] += d;
    h[4] += e;
}

} // namespace

void Sha0::init() {
    h[0] = 0x67452301;
    h[1] = 0xEFCDAB89;
    h[2] = 0x98BADCFE;
    h[3] = 0x10325476;
    h[4] = 0xC3D2E1F0;
    length = 0;
    used = 0;
}

void Sha0::update(const void* data, std::size_t n) {
    const auto* p = static_cast<const uint8_t*>(data);
    length += n;
    if (used) {
        std::size_t take = 64 - used < n ? 64 - used : n;
        std::memcpy(block + used, p, take);
        used += uint32_t(take);
        p += take;
        n -= take;
        if (used < 64)
            return;
        compress(h, block);
        used = 0;
    }
    for (; n >= 64; p += 64, n -= 64)
        compress(h, p);
    std::memcpy(block, p, n);
    used = uint32_t(n);
}

void Sha0::final(uint8_t digest[20]) {
    uint64_t bits = length * 8;
    static const uint8_t pad[64] = {0x80};
    update(pad, used < 56 ? 56 - used : 120 - used);
    uint8_t len_be[8];
    for (int i = 0; i < 8; ++i)
        len_be[i] = uint8_t(bits >> (56 - 8 * i));
    update(len_be, 8);
    for (int i = 0; i < 5; ++i)
        for (int k = 0; k < 4; ++k)
            digest[4 * i + k] = uint8_t(h[i] >> (24 - 8 * k));
}

} // namespace certkit
