// The part of GetExePath that works on the path alone, for tests.
#pragma once

#include <stdint.h>
#include <string_view>

namespace basekit::exepath {

// GetExePath's steps from the Linux path of the program's file on.
int32_t directory_of(std::string_view native, char* dst);

} // namespace basekit::exepath
