// The wide argument rules over any units: the first byte picks the limit, the length form and
// whether the name is required; the rest are UTF-16 units.  A normalised text stays within its
// limit and terminated, is "%" or "!" or holds no quote, backslash or double quote; the
// foreign-key rule leaves letters, digits and "_" or the marker; the table-type list answers
// without reading past its length.
#include "sqlgate/catalog/catalog.h"
#include "sqlgate/odbc_text.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    const uint8_t mode = data[0];
    std::vector<uint16_t> units((size - 1) / 2);
    if (!units.empty())
        memcpy(units.data(), data + 1, units.size() * 2);
    const int32_t limits[] = {9, 11, 17, 101};
    const int32_t limit = limits[mode & 3];
    const bool nts = (mode & 4) != 0;
    const bool required = (mode & 8) != 0;
    if (nts)
        units.push_back(0);
    const int64_t length = nts ? -3 : static_cast<int64_t>(units.size());
    const int32_t measured = OdbcWideTextLength(units.data(), length);
    char out[kCatalogArgBuffer];
    memset(out, 0x7F, sizeof out);
    int32_t n = -1;
    if (CatalogArgNormaliseW(units.data(), measured, limit, required, out, &n) == kCatalogArgOk) {
        if (n < 0 || n >= kCatalogArgBuffer || out[n] != '\0')
            std::abort();
        if (n >= limit && n != 1)
            std::abort();
        if (!(n == 1 && out[0] == '!'))
            for (int32_t i = 0; i < n; ++i)
                if (out[i] == '\'' || out[i] == '\\' || out[i] == '"')
                    std::abort();
        CatalogForeignKeyName(out, &n);
        if (n < 0 || n >= kCatalogArgBuffer || out[n] != '\0')
            std::abort();
        for (int32_t i = 0; i < n; ++i)
            if (out[i] == '\'' || out[i] == '\\' || out[i] == '"' || out[i] == '(' ||
                out[i] == ';' || out[i] == ' ')
                std::abort();
    }
    std::vector<uint16_t> list((size - 1) / 2);
    if (!list.empty())
        memcpy(list.data(), data + 1, list.size() * 2);
    (void)TableTypeListHasTableW(list.data(), static_cast<int32_t>(list.size()));
    return 0;
}
