// The packet cipher of enciphered socket sessions: RC4 restarted on every call, its keystream
// applied from the buffer's last byte to its first.  The application server deciphers the
// same way, so neither the direction nor the restart may change.  The state lives on the
// stack and nothing is allocated: this runs once per packet on the socket thread.
//
// The state is kept in 32-bit words and the keystream is XORed eight bytes at a time, which
// keeps byte-sized partial loads and stores out of the loop; the build compiles this file
// with loop unrolling (CMakeLists.txt).
#include "certkit/certkit_internal.h"
#include "certkit/session_key.h"

#include <bit>

namespace {

// The word-wise XOR below places keystream bytes by their order in a little-endian word.
static_assert(std::endian::native == std::endian::little);

// The identity permutation, copied in to start each key schedule.
struct Identity {
    uint32_t s[256];
    constexpr Identity() : s() {
        for (uint32_t i = 0; i < 256; ++i)
            s[i] = i;
    }
};
constexpr Identity kIdentity;

} // namespace

extern "C" int CLRC4Crypt(const CLBlob* keys, void* buffer, int count) ZORVA_NOEXCEPT {
    if (!keys || !buffer || count <= 0)
        return 0;
    const auto* blob = reinterpret_cast<const uint8_t*>(keys);
    const uint32_t key_len = certkit::get_u32(blob + 8);
    // An empty key has no schedule; the buffer is left as it is rather than divide by zero.
    if (key_len == 0)
        return 0;
    const uint8_t* key = blob + 12;

    uint32_t s[256];
    std::memcpy(s, kIdentity.s, sizeof s);
    uint32_t j = 0;
    for (uint32_t i = 0, k = 0; i < 256; ++i) {
        uint32_t si = s[i];
        j = (j + si + key[k]) & 0xFF;
        s[i] = s[j];
        s[j] = si;
        if (++k == key_len)
            k = 0;
    }

    uint32_t i = 0;
    j = 0;
    auto next = [&]() -> uint64_t {
        i = (i + 1) & 0xFF;
        uint32_t si = s[i];
        j = (j + si) & 0xFF;
        uint32_t sj = s[j];
        s[i] = sj;
        s[j] = si;
        return s[(si + sj) & 0xFF];
    };
    auto* const begin = static_cast<uint8_t*>(buffer);
    uint8_t* p = begin + count;
    // Eight bytes at a time: the first keystream byte of each word goes to its last byte.
    while (p - begin >= 8) {
        uint64_t stream = 0;
        for (int b = 7; b >= 0; --b)
            stream |= next() << (8 * b);
        uint64_t word;
        std::memcpy(&word, p - 8, 8);
        word ^= stream;
        std::memcpy(p - 8, &word, 8);
        p -= 8;
    }
    while (p != begin)
        *--p ^= uint8_t(next());
    return 0;
}
