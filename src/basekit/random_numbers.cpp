// Random numbers.  Random keeps to 15-bit draws whatever the C library's range, so that
// callers see the same spread of values everywhere; the high bits of glibc's 31-bit result
// are the better ones.
#include "basekit/random_numbers.h"

#include <cstdlib>

namespace {

constexpr int draw_range = 32768;

int draw() { return (std::rand() >> 16) & (draw_range - 1); }

} // namespace

int Random(int n) noexcept {
    // A bound below 1 would divide by zero.
    if (n < 1)
        return 0;
    long long sum = draw();
    if (n >= draw_range) {
        const int extra = (n - draw_range) / (draw_range - 1) + 1;
        for (int i = 0; i < extra; ++i)
            sum += draw();
    }
    return static_cast<int>(sum % n);
}

uint32_t MtRandom(uint32_t* seed, uint32_t n) noexcept {
    *seed = *seed * 1103515245u + 12345u;
    return n ? (*seed >> 16) % n : 0;
}
