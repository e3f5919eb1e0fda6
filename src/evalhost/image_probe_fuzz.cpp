// Fuzz target of the image probes: arbitrary bytes as the start of an image, probed whole.
#include "evalhost/image_probe.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    int w = 0, h = 0, pages = 0;
    ProbeImage(data, int64_t(size), &w, &h, &pages);
    return 0;
}
