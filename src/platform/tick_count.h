// The tick count: milliseconds of the monotonic clock as an unsigned 32-bit value.  It wraps
// after about 49.7 days, so intervals are computed by unsigned subtraction (now - then), which
// stays right across one wrap.
#pragma once

#include <cstdint>

namespace zplat {

std::uint32_t tick_count() noexcept;

} // namespace zplat
