// The one mapping from Windows error codes to errno values, used by every file call of the
// library: the platform layer records a Windows-style code for each failure, and the calls
// turn it into errno here.
#pragma once

#include <array>
#include <cstdint>

namespace basekit {

// errno of each Windows code from 1 to 298 (entry 0 unused).
extern const std::array<signed char, 299> WinErrnoTable;

// errno for a Windows error code: the table for 1 to 298, EACCES for a refused guest logon,
// EINVAL for every other code.
int errno_from_win(std::uint32_t code);
// Sets errno from the thread's last error and returns -1, for `return mapped_failure();`.
int mapped_failure();

} // namespace basekit
