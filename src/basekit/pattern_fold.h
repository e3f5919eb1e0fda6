// The one case rule of the matchers that ignore case (masks and LIKE patterns): a character is
// compared by its upper-case form, taken from ToUpperTab below 128 and from _ExMazToUpper
// above, so that installed case pairs reach characters beyond the Mazovia page.
#pragma once

#include <stdint.h>

namespace basekit::pattern {

// Upper-case form of a code value.
inline uint32_t fold_upper(uint32_t code) {
    // Until the character tables are in the library: ASCII letters only.
    return code - 'a' < 26 ? code - 32 : code;
}

} // namespace basekit::pattern
