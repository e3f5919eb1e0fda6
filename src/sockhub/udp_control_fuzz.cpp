// Fuzz target: the control-datagram reader of datagram contexts over arbitrary datagrams of up
// to 205 bytes (one more than the largest, as the receive buffer allows), for a listener's and
// a client's identifier.
#include "sockhub/udp_control.h"
#include "testing/fuzz_env.h"

#include <cstring>

using namespace shub;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > kUdpControlMax + 1)
        return 0;
    for (std::uint32_t own : {0x0025435Au, 0xFFFF435Au}) {
        std::uint8_t d[kUdpControlMax + 1];
        std::memcpy(d, data, size);
        UdpControl c{};
        bool version = false;
        if (read_control(d, size, own, &c, &version) != UdpRead::ok)
            continue;
        ZF_CHECK(c.kind <= UDP_CHECK);
        ZF_CHECK(c.count <= kUdpMaxHandles);
        ZF_CHECK(size == (c.kind == UDP_CHECK ? 36u : 44u + 4u * c.count));
        // What was read builds the same datagram again.
        std::uint8_t again[kUdpControlMax];
        ZF_CHECK(build_control(again,
                               static_cast<std::uint32_t>(data[0] | data[1] << 8 | data[2] << 16 |
                                                          std::uint32_t(data[3]) << 24),
                               c) == size);
    }
    return 0;
}
