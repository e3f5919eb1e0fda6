// The logic's print messages as outside input: descriptions, extra-data pieces of any offsets
// and lengths, initialisations and print calls (whose checks with the logic come back empty
// here, so no export runs), then the driver file written from what they left.
#include "evalhost/printing.h"

#include "basekit/file_layer.h"
#include "termproto/msg_header.h"
#include "testing/fuzz_env.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const uint16_t kNumbers[] = {1602, 1603, 1604, 1611};
    std::vector<uint8_t> m(MSG_BUFFER_SIZE, 0);
    while (size >= sizeof(MsgHeader)) {
        MsgHeader h;
        std::memcpy(&h, data, sizeof h);
        std::size_t n = h.size < sizeof h ? sizeof h : h.size;
        if (n > size)
            n = size;
        std::fill(m.begin(), m.end(), 0);
        std::memcpy(m.data(), data, n < m.size() ? n : m.size());
        h.number = kNumbers[h.number % 4];
        std::memcpy(m.data(), &h, sizeof h);
        DispatchPrintMessage(m.data());
        data += n;
        size -= n;
    }
    const std::string path = zf::scratch_dir() + "/out.drv";
    const int fd = WriteDriverFile(path.c_str());
    if (fd >= 0)
        _Close(fd);
    return 0;
}
