// The tick count: milliseconds of the monotonic clock as an unsigned 32-bit value.  It wraps
// after about 49.7 days, so intervals are computed by unsigned subtraction (now - then), which
// stays right across one wrap.
#pragma once

#include <cstdint>
#include <ctime>

namespace zplat {

inline std::uint32_t tick_count() noexcept {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    auto ms = static_cast<std::uint64_t>(now.tv_sec) * 1000u +
              static_cast<std::uint64_t>(now.tv_nsec) / 1000000u;
    return static_cast<std::uint32_t>(ms);
}

} // namespace zplat
