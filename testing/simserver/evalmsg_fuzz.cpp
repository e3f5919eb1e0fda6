// Fuzz target of the readers of the evaluation host's messages: whatever the host sends, they
// read nothing beyond the bytes they are given, and describing a message for the record is safe.
#include "testing/simserver/evalmsg.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace simserver;
    Bytes m(data, data + size);
    parse_init_evalhost_ret(m);
    parse_evaluate(m);
    parse_evaluate_ret(m);
    parse_mask(m);
    parse_mask_ret(m);
    parse_logic_failed(m);
    parse_exit_program(m);
    parse_systemerror2(m);
    parse_packed_text(std::string(m.begin(), m.end()));
    describe_message(m);
    return 0;
}
