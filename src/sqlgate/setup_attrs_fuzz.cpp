// Setup attribute lists from the input: "KEY=value" strings ended by zeros, the list by an empty
// string.  Whatever the bytes, parsing ends inside the list, and every key it takes fits its
// buffer.
#include "sqlgate/dsn_setup.h"

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The installer always ends a list with two zeros.
    std::vector<char> list(data, data + size);
    list.push_back(0);
    list.push_back(0);
    SetupKeys keys{};
    ParseSetupAttributes(list.data(), &keys);
    const char* buffers[] = {keys.dsn,       keys.scard,  keys.ldaplogin, keys.ascertuse,
                             keys.uid,       keys.pwd,    keys.as,        keys.pth,
                             keys.ascertpth, keys.asname, keys.asgroup,   keys.asaddress,
                             keys.asport,    keys.jconn,  keys.utf8,      keys.forcesilent};
    const size_t sizes[] = {
        sizeof keys.dsn,       sizeof keys.scard,  sizeof keys.ldaplogin, sizeof keys.ascertuse,
        sizeof keys.uid,       sizeof keys.pwd,    sizeof keys.as,        sizeof keys.pth,
        sizeof keys.ascertpth, sizeof keys.asname, sizeof keys.asgroup,   sizeof keys.asaddress,
        sizeof keys.asport,    sizeof keys.jconn,  sizeof keys.utf8,      sizeof keys.forcesilent};
    for (size_t i = 0; i < sizeof sizes / sizeof sizes[0]; ++i)
        if (!memchr(buffers[i], 0, sizes[i]))
            abort();
    if (keys.as[0] && strcmp(keys.as, "0") != 0 && strcmp(keys.as, "1") != 0)
        abort();
    return 0;
}
