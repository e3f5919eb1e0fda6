// Bitwise CRC-16: short messages only in the suite (device and record check words), so the
// loop stays without a table.
#include "basekit/crc16.h"

namespace {
constexpr uint16_t reflected_poly = 0xA001; // x^16 + x^15 + x^2 + 1, bit-reversed
} // namespace

void TableCrc16(const void* data, int length, uint16_t* state) noexcept {
    const auto* p = static_cast<const uint8_t*>(data);
    uint16_t crc = *state;
    for (int i = 0; i < length; ++i) {
        crc ^= p[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ reflected_poly)
                            : static_cast<uint16_t>(crc >> 1);
    }
    *state = crc;
}
