// The names of the message numbers.  Its own object library: the terminal's native library
// carries the name table without the rest of the catalogue.
#include <algorithm>
#include <iterator>

#include "catalogue/msgcat.h"

namespace {

struct NameEntry {
    int32_t number;
    const char* name;
};

const NameEntry kNames[] = {
#include "catalogue/msg_names.inc"
};

} // namespace

const char* GetMsgName(int32_t number) ZORVA_NOEXCEPT {
    auto it = std::lower_bound(std::begin(kNames), std::end(kNames), number,
                               [](const NameEntry& e, int32_t n) { return e.number < n; });
    if (it == std::end(kNames) || it->number != number)
        return "MSG_UNKNOWN";
    return it->name;
}
