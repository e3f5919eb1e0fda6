#include "basekit/field_align.h"

namespace {

// Field type codes whose offsets are rounded up to a multiple of 4.
constexpr uint8_t aligned_types[] = {0, 20, 21, 22, 23, 26, 29, 30, 32, 33, 36, 38, 39, 40};

bool needs_alignment(uint32_t type) {
    const auto code = static_cast<uint8_t>(type);
    for (uint8_t t : aligned_types)
        if (t == code)
            return true;
    return false;
}

} // namespace

uint32_t AO(uint32_t offset, uint32_t type) noexcept {
    return needs_alignment(type) ? (offset + 3) & ~uint32_t{3} : offset;
}

uintptr_t AOPtr(uintptr_t offset, uint32_t type) noexcept {
    return needs_alignment(type) ? (offset + 3) & ~uintptr_t{3} : offset;
}
