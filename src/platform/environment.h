// Environment variables looked up as Windows looks them up: names have no letter case.
//
// Windows keeps one spelling of each name and finds it in any case; Linux keeps the bytes as
// they are set.  Path files and settings written on Windows name variables in whatever case
// their author chose, so a name is matched exactly first and then ignoring ASCII letter case.
#pragma once

#include <cstddef>

namespace zplat {

// The value of the variable `name` (`length` bytes, not NUL-terminated), or nullptr when it is
// not set or the name is empty or holds "=" or a NUL.  An exact match wins; otherwise the first
// entry of the environment whose name equals it without regard to ASCII case.  The text belongs
// to the environment: it is valid until the variable is next changed.  Nothing is allocated.
const char* environment_value(const char* name, std::size_t length);

} // namespace zplat
