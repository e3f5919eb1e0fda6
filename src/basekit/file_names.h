// The one place where the library's EX_MAZOVIA names become the UTF-8 names of the operating
// system, and back.
//
// A name that is not EX_MAZOVIA text (a lead byte without its two following bytes) is
// refused as invalid.  A native name that has no exact EX_MAZOVIA form (invalid UTF-8, a
// character outside the supported set) is refused with EILSEQ (Windows code 123, an invalid
// name), so that a name is never passed on in a form other than the one it was given in.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace basekit {

enum class NameResult {
    ok,
    invalid,       // not EX_MAZOVIA text; the first bad byte is at `*bad_at`
    unconvertible, // text without a native form: errno EILSEQ
};

// The native form of the NUL-terminated EX_MAZOVIA name `name`.  On failure errno and the
// thread's last error are set: EINVAL for invalid text, EILSEQ for unconvertible text.
NameResult name_to_native(const char* name, std::string& native, std::size_t* bad_at = nullptr);

// The EX_MAZOVIA form of a native name; false (errno EILSEQ) when it has no such form.
bool name_from_native(std::string_view native, std::string& name);

} // namespace basekit
