// Fuzz target of the sim's frame, batch, administrator-message and terminal-reply readers:
// whatever arrives, they read nothing beyond the bytes they are given.
#include "testing/simserver/frame.h"
#include "testing/simserver/jterm.h"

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
        describe_terminal_message(m);
    }
    split_batch(in);
    return 0;
}
