// The one conversion phrasebook makes: the UTF-8 texts of a translation file to EX_MAZOVIA.
#pragma once

#include <cstddef>

namespace phrasebook {

// A new suite-heap block holding `len` bytes of UTF-8 text at `text` converted to EX_MAZOVIA
// and a NUL; NULL when no block can be had.  As everywhere in the system, a character EX_MAZOVIA
// lacks becomes U+FFFD, and invalid UTF-8 is logged and ends the text.
char* utf8_to_exmazovia(const char* text, std::size_t len);

} // namespace phrasebook
