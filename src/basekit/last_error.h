// The thread's last error in the Windows style, as the libraries of the suite record it.
//
// The platform layer keeps one last error per thread for the whole process, so a code that a
// failing call of any library (filecore, streamer, ...) recorded is read here, as on Windows
// one kernel32 serves every DLL.  Codes are Windows error codes (2 file not found, 32 sharing
// violation, ...).
#pragma once

#include "platform/api.h"

#include <stdint.h>

ZORVA_BEGIN_DECLS

// The code that the calling thread's last failing call recorded (0 when none did).
ZORVA_API uint32_t GetLastError(void) ZORVA_NOEXCEPT;
// Records `code` as the calling thread's last error.
ZORVA_API void SetLastError(uint32_t code) ZORVA_NOEXCEPT;

ZORVA_END_DECLS
