// The device table of serial_dev, for its tests.
#pragma once

#include "filecore/serial_dev.h"

#include <cstdint>
#include <string>
#include <termios.h>

namespace filecore {

inline constexpr int kDeviceSlots = 20;

enum DeviceMode : std::uint8_t { kModeD, kModeDB, kModeDP, kModeDPM };

// Device mode flags.
inline constexpr std::uint8_t kByteMode = 0x01;
inline constexpr std::uint8_t kFlushOut = 0x02;

struct DeviceSlot {
    int fd = -1;
    std::int16_t in_eol = -1;
    std::int16_t out_eol = -1;
    std::int32_t in_timeout = 0;  // ms
    std::int32_t out_timeout = 0; // ms
    std::uint8_t send_eol = 0;
    std::uint8_t flags = 0;
    DeviceMode mode = kModeD;
    termios* saved = nullptr; // the line before the open, restored at close (suite heap)
    bool exclusive = false;   // TIOCEXCL taken
};

DeviceSlot& device_slot(int device);
// The Linux device of "COM1" to "COM255" (/dev/ttyS0 ...) and "LPT1" to "LPT255" (/dev/lp0
// ...), also written with "\\.\" before and ":" after; "" for any other name.
std::string device_path(const char* name);
// The line that the text and byte modes make of `from` for the mode string; false when the
// string is refused.
bool line_for_mode(const char* mode, const termios& from, termios& out);

} // namespace filecore
