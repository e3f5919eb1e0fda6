// Fuzz target of the peer's packet and body decoders: whatever arrives, they read nothing
// beyond the bytes they are given.
#include "testing/netpeer/packet.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace netpeer;
    static const SessionKey key = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    Bytes in(data, data + size);
    if (size >= kHeaderSize) {
        PacketHeader h = parse_header(data);
        std::optional<size_t> rest = bytes_after_header(h);
        if (rest && size >= kHeaderSize + *rest) {
            Bytes wire(data, data + kHeaderSize + *rest);
            decode_packet(wire, nullptr);
            decode_packet(wire, &key);
        }
    }
    decode_setup(in);
    split_src4key(in);
    decode_attach(in);
    decode_ft_request(in);
    decode_ft_reply(in);
    return 0;
}
