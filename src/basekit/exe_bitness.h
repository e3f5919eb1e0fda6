/* Whether an executable file is a 32-bit or a 64-bit build, from its headers: the Windows
 * executable format (PE) and ELF. */
#pragma once

#include "platform/api.h"

ZORVA_BEGIN_DECLS

/* 64 for an x64 Windows executable, 32 for an x86 one, 0 for anything else or a header that
 * cannot be read; minus errno when the file cannot be opened. */
ZORVA_API int PeReadBits(const char* path) ZORVA_NOEXCEPT;
/* 64 or 32 for a little-endian ELF file of that class, 0 for anything else; minus errno when
 * the file cannot be opened or read. */
ZORVA_API int ElfReadBits(const char* path) ZORVA_NOEXCEPT;

ZORVA_END_DECLS
