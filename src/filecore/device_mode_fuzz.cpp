// The mode strings of lDevFopen, read without opening a device: any text after the "d" gives
// settings within their ranges or names a refused part that lies inside the text.
#include "filecore/device_mode.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // "d", the input, the NUL, in a block of exactly that size.
    std::unique_ptr<char[]> mode(new char[size + 2]);
    mode[0] = 'd';
    std::memcpy(mode.get() + 1, data, size);
    mode[size + 1] = '\0';
    const char* end = mode.get() + 1 + std::strlen(mode.get() + 1);

    filecore::DeviceSettings s;
    filecore::RefusedPart refused;
    if (filecore::parse_device_mode(mode.get(), s, refused)) {
        if (s.data < 5 || s.data > 8 || (s.stop != 1 && s.stop != 2) || s.speed <= 0 ||
            s.in_timeout < filecore::kLeastTimeout || s.out_timeout < filecore::kLeastTimeout ||
            s.in_eol < -1 || s.in_eol > 0xFF || s.out_eol < -1 || s.out_eol > 0xFF ||
            !std::strchr("emnos", s.parity))
            std::abort();
    } else if (refused.text < mode.get() || refused.text + refused.length > end ||
               refused.length == 0) {
        std::abort();
    }
    return 0;
}
