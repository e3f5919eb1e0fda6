// The mode string of lDevFopen: "d", "db", "dp" or "dpm", then options such as "speed=9600"
// or "intmo=2.5" separated by commas.  Reading it opens nothing, so it can be checked alone.
#pragma once

#include "filecore/serial_dev_internal.h"

#include <cstddef>
#include <cstdint>

namespace filecore {

constexpr int kDefaultTimeout = 5000;
constexpr int kLeastTimeout = 20;
constexpr int kDefaultSpeed = 9600;

struct DeviceSettings {
    DeviceMode mode = kModeD;
    std::uint8_t flags = 0;
    std::int16_t in_eol = -1;
    std::int16_t out_eol = -1;
    std::int32_t in_timeout = kDefaultTimeout;
    std::int32_t out_timeout = kDefaultTimeout;
    std::uint8_t send_eol = 0;
    long speed = kDefaultSpeed;
    char parity = 'n';
    int data = 8;
    int stop = 1;
    bool ixon = false;
    bool ixoff = false;
    bool rtscts = false;
    int xon = 0x11;
    int xoff = 0x13;
};

// The part of a mode string that was refused: `length` bytes from `text`.
struct RefusedPart {
    const char* text = nullptr;
    std::size_t length = 0;
};

// The mode letters after the leading 'd' of `mode` and its options into `s`; false with the refused
// part named.
bool parse_device_mode(const char* mode, DeviceSettings& s, RefusedPart& refused);

// The length of the first field of a mode string.
std::size_t up_to_comma(const char* s);

} // namespace filecore
