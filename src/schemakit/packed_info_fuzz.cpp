// Packed field and table descriptions from a peer: the decoders on a NUL-terminated copy of the
// input (with room for the count bytes a table description may still ask for).  Each decoded
// field is packed again and must decode to the same description.
#include "schemakit/packed_info.h"

#include "testing/fuzz_env.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

uint8_t flag_of(const AccFieldInfo& f) {
    switch (f.subtype) {
    case 37:
        return '%';
    case 33:
        return '!';
    case 36:
        return '$';
    default:
        return f.subtype;
    }
}

void round_trip(const AccFieldInfo& f, bool with_reference) {
    char acr[9] = {}, ref[9] = {};
    std::memcpy(acr, f.acronym.b, 8);
    std::memcpy(ref, f.reference, 8);
    uint8_t out[32];
    const int32_t len = f.type == 27 ? static_cast<int32_t>((f.size - 1) / 3) : 0;
    // The two length bytes can hold one more than the encoder packs; code 30 is read but
    // written as 255.
    if (len > 16382 || f.type == 30)
        return;
    const int32_t n = AccEncodeFieldInfo(out, sizeof out, f.type, flag_of(f),
                                         with_reference ? ref : nullptr, acr, len);
    ZF_CHECK(n > 0 && n <= static_cast<int32_t>(sizeof out));
    AccFieldInfo g;
    ZF_CHECK(AccDecodeFieldInfo(out, &g) == n);
    ZF_CHECK(g.type == f.type && g.subtype == f.subtype && g.size == f.size);
    ZF_CHECK(std::memcmp(g.reference, f.reference, 8) == 0);
    ZF_CHECK(std::memcmp(g.acronym.b, f.acronym.b, 8) == 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096)
        return 0;
    std::vector<uint8_t> copy(data, data + size);
    copy.resize(size + 4, 0);

    uint16_t count = 0;
    int32_t acr = -1, mask = -1;
    uint8_t flag = 0;
    const int32_t t = AccDecodeTableInfo(copy.data(), &acr, &mask, &count, &flag);
    ZF_CHECK(t >= 3 && static_cast<size_t>(t) <= size + 4 && acr == 0 && mask > 0 && mask < t);

    // The input as a run of field descriptions.
    size_t at = 0;
    while (at < size) {
        AccFieldInfo f;
        const int32_t n = AccDecodeFieldInfo(copy.data() + at, &f);
        if (n == 0)
            break;
        ZF_CHECK(at + static_cast<size_t>(n) <= size + 4);
        const uint8_t code = copy[at];
        round_trip(f, code >= 251 && code <= 254);
        at += static_cast<size_t>(n);
    }
    return 0;
}
