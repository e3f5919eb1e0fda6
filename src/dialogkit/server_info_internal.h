// The version line of the server information dialog, from the server's version text.
#pragma once

#include <cstddef>
#include <cstdint>

namespace dk {

// `format` (the template's "Wersja %s (Liczba stanowisk: %d)", or the built-in one when it takes
// other arguments) filled with "- \"version\" " (at most 15 characters of the field, converted
// from Mazovia with `convert`) and the number of workstations, into `out` of `size` bytes.
void format_version_line(const char* format, const char (&version)[16], uint32_t workstations,
                         bool convert, char* out, std::size_t size);

} // namespace dk
