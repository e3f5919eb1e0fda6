// The exported last error is the platform layer's own, not a copy of it.
#include "basekit/last_error.h"

#include "platform/last_error.h"

extern "C" {

uint32_t GetLastError(void) noexcept { return zplat::last_error(); }

void SetLastError(uint32_t code) noexcept { zplat::set_last_error(code); }

} // extern "C"
