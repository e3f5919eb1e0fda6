// Fuzz target of the sim's frame, batch and administrator-message readers: whatever
// arrives, they read nothing beyond the bytes they are given.
#include "testing/simserver/frame.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace simserver;
    Bytes in(data, data + size);
    Frame f = parse_frame(in);
    Split s = split_batch(f.batch);
    for (const Bytes& m : s.messages) {
        parse_adm(m);
        MsgView(m).text(12, kAdmFixed);
    }
    split_batch(in);
    return 0;
}
