// A sequence of long-data blocks from the input, each loaded into a buffer of the first block's
// total; blocks whose total differs, or whose data the input does not hold, end the sequence.
#include "schemakit/long_data.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto le = [](const uint8_t* p) {
        return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
               static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
    };
    if (size < STRACCLONGDATA_HEAD)
        return 0;
    const uint32_t total = le(data) % (1u << 20);
    std::vector<uint8_t> buffer(total);
    size_t at = 0;
    while (size - at >= STRACCLONGDATA_HEAD) {
        const uint8_t* b = data + at;
        const uint32_t count = le(b + 8);
        if (le(b) != total || count > size - at - STRACCLONGDATA_HEAD)
            break;
        strAccLongData r{};
        strAccLongData_From_Stream(reinterpret_cast<const strAccLongDataStream*>(b), &r);
        strAccLongData_Load(&r, buffer.data());
        at += STRACCLONGDATA_HEAD + count;
    }
    return 0;
}
