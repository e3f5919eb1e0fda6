// The catalog functions' argument rules over any bytes: the first byte picks the limit, the
// text form and the length form; the rest is the argument.  A normalised text stays within its
// limit, is terminated, is "%" or "!" or holds no quote, backslash or double quote, and the
// table-type list answers without reading past its length.
#include "sqlgate/catalog/catalog.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    const uint8_t mode = data[0];
    // An exact copy, so reads beyond the argument are caught; terminated for SQL_NTS.
    std::vector<char> text(data + 1, data + size);
    const int32_t limits[] = {9, 17, 101, 1};
    const int32_t limit = limits[mode & 3];
    const bool utf8 = (mode & 4) != 0;
    const bool nts = (mode & 8) != 0;
    const bool required = (mode & 16) != 0;
    if (nts)
        text.push_back('\0');
    const int64_t length = nts ? -3 : static_cast<int64_t>(size - 1);
    const int32_t measured = CatalogArgMeasure(text.data(), length, utf8);
    if (measured != -2) {
        char out[kCatalogArgBuffer];
        memset(out, 0x7F, sizeof out);
        int32_t n = -1;
        if (CatalogArgNormalise(text.data(), measured, limit, utf8, required, out, &n) ==
            kCatalogArgOk) {
            if (n < 0 || n >= kCatalogArgBuffer || out[n] != '\0')
                std::abort();
            if (n >= limit && !(n == 1 && (out[0] == '!' || out[0] == '%')))
                std::abort();
            if (!(n == 1 && out[0] == '!'))
                for (int32_t i = 0; i < n; ++i)
                    if (out[i] == '\'' || out[i] == '\\' || out[i] == '"')
                        std::abort();
        }
    }
    std::vector<char> list(data + 1, data + size);
    (void)TableTypeListHasTable(list.data(), static_cast<int32_t>(list.size()));
    return 0;
}
