// SHA-0, the 1993 form of SHA, which OpenSSL no longer has: SHA-1's compression without the
// one-bit rotation in the message expansion.  Portable C++, state copied by assignment.
#pragma once

#include <cstddef>
#include <cstdint>

namespace certkit {

struct Sha0 {
    uint32_t h[5];
    uint64_t length; // bytes fed
    uint8_t block[64];
    uint32_t used; // bytes waiting in `block`

    void init();
    void update(const void* data, std::size_t n);
    void final(uint8_t digest[20]);
};

} // namespace certkit
