// Connection strings from outside: parse, build, parse the built text again; the second parse
// must give the same non-empty keys with the same values.
#include "sqlgate/conn_string.h"

#include <stdint.h>
#include "testing/fuzz_env.h"

#include <stdlib.h>
#include <string.h>

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), strnlen(reinterpret_cast<const char*>(data), size));
    ConnStrKeys first;
    if (ConnStrParse(&first, text.c_str()) != 0)
        ZF_CHECK(false);
    const int32_t size_needed = ConnStrBuild(nullptr, &first);
    std::string built(static_cast<size_t>(size_needed) + 1, '\x7f');
    if (ConnStrBuild(built.data(), &first) != size_needed || built[size_needed - 1] != 0 ||
        built[size_needed] != '\x7f')
        ZF_CHECK(false);
    ConnStrKeys second;
    ConnStrParse(&second, built.c_str());
    for (int i = 0; i < kConnStrKeyCount; ++i) {
        const ConnStrKey& a = first.key[i];
        const ConnStrKey& b = second.key[i];
        if (a.length <= 0) {
            if (b.length >= 0)
                ZF_CHECK(false);
            continue;
        }
        if (a.length != b.length || memcmp(a.value, b.value, a.length) != 0)
            ZF_CHECK(false);
    }
    return 0;
}
