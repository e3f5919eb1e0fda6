// The one place where the library's EX_MAZOVIA names become the UTF-8 names of the operating
// system, and back.
//
// A name that is not EX_MAZOVIA text (a lead byte without its two following bytes) is
// refused as invalid.  For now only the ASCII range (bytes 0x00 to 0x7F) is converted, byte
// for byte; a name with any other character is refused with EILSEQ (Windows code 123, an
// invalid name), so that a name is never passed on in a form other than the one it was given
// in.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace basekit {

enum class NameResult {
    ok,
    invalid,       // not EX_MAZOVIA text; the first bad byte is at `*bad_at`
    unconvertible, // EX_MAZOVIA text without a native form yet: errno EILSEQ
};

// The native form of the NUL-terminated EX_MAZOVIA name `name`.  On failure errno and the
// thread's last error are set: EINVAL for invalid text, EILSEQ for unconvertible text.
NameResult name_to_native(const char* name, std::string& native, std::size_t* bad_at = nullptr);

// The EX_MAZOVIA form of a native name; false (errno EILSEQ) when it has no such form.
bool name_from_native(std::string_view native, std::string& name);

} // namespace basekit
