// NameToSystemErrno over any text and length (the length may pass the text's NUL), and the
// names it finds turning back into names.
#include "basekit/errno_names.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    // The length is the first byte, at most the rest of the input: a name is never read past
    // the bytes it was given or its NUL.
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    const int32_t length = static_cast<int32_t>(data[0] % (text.size() + 1));
    const int32_t value = NameToSystemErrno(text.c_str(), length);
    NameToSystemErrno(text.c_str(), static_cast<int32_t>(std::strlen(text.c_str())));
    NameToSystemErrno(text.c_str(), -length);
    if (value < -1)
        std::abort();
    char name[40];
    SystemErrnoToName(value, name, static_cast<int32_t>(sizeof name));
    if (std::memchr(name, '\0', sizeof name) == nullptr)
        std::abort();
    SystemErrnoToZorvaErrno(static_cast<uint32_t>(value));
    SystemErrnoCheck(value);
    return 0;
}
