// Fuzz target: the packet check over arbitrary bytes, as received from a peer.
#include "sockhub/packet.h"

#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::uint8_t> p(data, data + size);
    shub::PacketHeader h;
    if (shub::check_packet(p.data(), p.size(), 0x0025435A, &h) == shub::PacketCheck::ok) {
        long after = shub::bytes_after_header(h);
        // A packet found good never claims more bytes than it has.
        if (after < 0 || static_cast<size_t>(after) + shub::kHeaderSize > size)
            __builtin_trap();
        shub::piece_body_length(h.total, h.piece);
    }
    return 0;
}
