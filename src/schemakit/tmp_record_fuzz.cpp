// A temporary-table string from a peer: the field and value counts from the input's first two
// bytes, the rest walked, each entry packed again into a state with room for all of it.
#include "schemakit/tmp_record.h"

#include "testing/fuzz_env.h"

#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096)
        return 0;
    zf::Input in(data, size);
    const int32_t fields = in.byte(), values = in.byte();
    const std::string rest = in.rest();
    std::vector<uint8_t> copy(rest.begin(), rest.end()); // exact size: reads past it are caught
    std::vector<uint8_t> out(2 * copy.size() + 64);
    RdStrTmpPacker st;
    strAccRdStrTmpBase_pack_start(&st, out.data(), static_cast<int32_t>(out.size()), 0, 0);
    st.iface.field_count = fields;
    st.iface.value_count = values;
    strAccRdStrTmpBase_unpack(&st.iface, copy.data(), static_cast<int32_t>(copy.size()), 0, 0);
    ZF_CHECK(st.used >= 0 && st.used < static_cast<int32_t>(out.size()));
    ZF_CHECK(st.fields <= fields && st.values <= values);
    return 0;
}
