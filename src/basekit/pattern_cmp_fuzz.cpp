// CompareRString and its cached form over any pattern and text (split at the input's first
// NUL): both give the same answer, and the cache is freed.
#include "basekit/pattern_cmp.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const std::size_t cut = input.find('\0');
    const std::string pattern = input.substr(0, cut);
    const std::string text = cut == std::string::npos ? std::string() : input.substr(cut + 1);
    const uint8_t plain = CompareRString(text.c_str(), pattern.c_str());
    RStringNode* cache = nullptr;
    const uint8_t cached = CompareRStringEx(text.c_str(), pattern.c_str(), &cache);
    // The filled cache answers for the pattern without reading it.
    const uint8_t again = CompareRStringEx(text.c_str(), "", &cache);
    CompareRStringExFree(&cache);
    if (cached != plain || (cache != nullptr) || (again != plain && plain))
        std::abort();
    return 0;
}
