// The one conversion phrasebook makes: the UTF-8 texts of a translation file to EX_MAZOVIA.
#pragma once

#include <cstddef>

namespace phrasebook {

// A new suite-heap block holding `len` bytes of UTF-8 text at `text` converted to EX_MAZOVIA
// and a NUL; NULL when the text cannot be converted or no block can be had.
char* utf8_to_exmazovia(const char* text, std::size_t len);

} // namespace phrasebook
