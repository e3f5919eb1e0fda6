// Fuzz target of the canonical section names: arbitrary names split, rebuilt and matched, within
// the bounds of the name.
#include "inifiles/inifiles.h"

#include "basekit/heap.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string name(reinterpret_cast<const char*>(data), size);
    name = name.c_str(); // up to the first NUL, as a section name is
    std::vector<char> n(name.size() + 1), a(name.size() + 1), t(name.size() + 1);
    if (IniSplitSectionName(name.c_str(), n.data(), a.data(), t.data())) {
        char* built = IniBuildSectionName(n.data(), a.data(), t.data());
        if (built)
            IniSectionNameMatches(built, n.data(), a.data(), t.data());
        Afree(built);
    }
    return 0;
}
