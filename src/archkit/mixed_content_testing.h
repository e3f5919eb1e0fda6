// Test and benchmark support: contents of mixed text lines and bytes that do not compress,
// made the same way for a given seed, for archives whose data must both shrink and not.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace archtest {

inline std::string mixed(std::size_t n, uint32_t seed) {
    std::string s;
    s.reserve(n);
    uint32_t x = seed;
    while (s.size() < n) {
        x = x * 1103515245u + 12345u;
        if ((x >> 16) % 2) {
            s += "a line of ordinary text, number " + std::to_string(s.size()) + "\n";
        } else {
            for (int i = 0; i < 64; ++i) {
                x = x * 1103515245u + 12345u;
                s += static_cast<char>(x >> 24);
            }
        }
    }
    s.resize(n);
    return s;
}

} // namespace archtest
