// Stored PWD values from a data source's section through the reader: the first byte picks a
// plain value, a value with the protected prefix, or one sealed and then damaged; whatever the
// value, the password given back is terminated inside its buffer, and a damaged sealed value is
// never taken.
#include "sqlgate/dsn_password.h"
#include "testing/fuzz_env.h"

#include <stdint.h>
#include <string.h>

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    const uint8_t mode = data[0] % 3;
    std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
    rest = rest.substr(0, strnlen(rest.c_str(), rest.size()));
    std::string stored;
    if (mode == 0)
        stored = rest;
    else if (mode == 1)
        stored = kDsnPasswordPrefix + rest;
    else {
        char sealed[kDsnPasswordStoredMax];
        const std::string plain = rest.substr(0, 60);
        if (DsnPasswordSeal(plain.c_str(), sealed, sizeof sealed) < 0)
            return 0;
        stored = sealed;
        if (!rest.empty()) {
            const size_t at = 6 + static_cast<uint8_t>(rest[0]) % (stored.size() - 6);
            stored[at] = stored[at] == 'A' ? 'B' : 'A';
        }
    }
    char out[128];
    memset(out, 0x5a, sizeof out);
    const int32_t r = DsnPasswordOpen(stored.c_str(), out, sizeof out);
    ZF_CHECK(r >= -1 && r <= 1);
    ZF_CHECK(memchr(out, 0, sizeof out) != nullptr);
    if (r < 0)
        ZF_CHECK(out[0] == 0);
    if (mode == 2 && !rest.empty())
        ZF_CHECK(r == -1);
    return 0;
}
