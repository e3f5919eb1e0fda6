// The one case rule of the matchers that ignore case (masks and LIKE patterns): a character is
// compared by its upper-case form, taken from ToUpperTab below 128 and from _ExMazToUpper
// above, so that installed case pairs reach characters beyond the Mazovia page.
#pragma once

#include "basekit/chartab_internal.h"

#include <stdint.h>

namespace basekit::pattern {

// Upper-case form of a code value.  A value above 0xFFFF is no character and keeps its code:
// the case pairs are keyed by 16 bits.
inline uint32_t fold_upper(uint32_t code) {
    if (code < 128)
        return ToUpperTab[code];
    return code > 0xFFFF ? code : chartab::to_upper(code);
}

} // namespace basekit::pattern
