// The packet cipher of enciphered socket sessions: RC4 restarted on every call, its keystream
// applied from the buffer's last byte to its first.  The application server deciphers the
// same way, so neither the direction nor the restart may change.  The state lives on the
// stack and nothing is allocated: this runs once per packet on the socket thread.
#include "certkit/certkit_internal.h"
#include "certkit/session_key.h"

namespace {

// The identity permutation, copied in to start each key schedule.
struct Identity {
    uint8_t s[256];
    constexpr Identity() : s() {
        for (int i = 0; i < 256; ++i)
            s[i] = uint8_t(i);
    }
};
constexpr Identity kIdentity;

} // namespace

extern "C" int CLRC4Crypt(const CLBlob* keys, void* buffer, int count) {
    if (!keys || !buffer || count <= 0)
        return 0;
    const auto* blob = reinterpret_cast<const uint8_t*>(keys);
    const uint32_t key_len = certkit::get_u32(blob + 8);
    // An empty key has no schedule; the buffer is left as it is rather than divide by zero.
    if (key_len == 0)
        return 0;
    const uint8_t* key = blob + 12;

    uint8_t s[256];
    std::memcpy(s, kIdentity.s, sizeof s);
    uint8_t j = 0;
    for (unsigned i = 0, k = 0; i < 256; ++i) {
        uint8_t si = s[i];
        j = uint8_t(j + si + key[k]);
        s[i] = s[j];
        s[j] = si;
        if (++k == key_len)
            k = 0;
    }

    uint8_t* p = static_cast<uint8_t*>(buffer) + count;
    uint8_t* const begin = static_cast<uint8_t*>(buffer);
    uint8_t i = 0;
    j = 0;
    while (p != begin) {
        i = uint8_t(i + 1);
        uint8_t si = s[i];
        j = uint8_t(j + si);
        uint8_t sj = s[j];
        s[i] = sj;
        s[j] = si;
        *--p ^= s[uint8_t(si + sj)];
    }
    return 0;
}
