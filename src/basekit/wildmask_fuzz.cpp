// The wildcard masks: a mask against a name, and two masks against each other, with and
// without case, the input split into mask and name at its first NUL.
#include "basekit/paths.h"
#include "basekit/wildmask.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const std::size_t cut = input.find('\0');
    const std::string mask = input.substr(0, cut);
    const std::string name = cut == std::string::npos ? std::string() : input.substr(cut + 1);
    const int exact = TstMskCase(mask.c_str(), name.c_str());
    const int folded = TstMskNoCase(mask.c_str(), name.c_str());
    // What matches with case also matches without it.
    if (exact && !folded)
        std::abort();
    if (PathTestMaskEx(mask.c_str(), name.c_str()) != folded)
        std::abort();
    TstMskMskCase(mask.c_str(), name.c_str());
    TstMskMskNoCase(mask.c_str(), name.c_str());
    return 0;
}
