// errno values, the suite's own numbers for them and their names.
//
// Error values travel between processes and over the network as names, and message texts are
// looked up by the suite's numbering, which is the same as errno except for ENAMETOOLONG
// (suite value 78).  The suite values are fixed; the errno values are this system's.
#pragma once

#include "platform/api.h"

#include <stdint.h>

ZORVA_BEGIN_DECLS

// The name of the errno `value` ("ENOENT"), else the value in decimal; an empty text for -1.
// Copied into `dest` with at most `size` bytes, the last of them (at size - 1) set to NUL.
// Nothing is written for a NULL destination or a size of 0.  Returns `dest`.
ZORVA_API char* SystemErrnoToName(int32_t value, char* dest, int32_t size) ZORVA_NOEXCEPT;
// The errno value of the first name (in the table's order) that agrees with `text` in their
// first min(length, name length) bytes; else, for a length below 31 and a text of decimal
// digits only (up to the length or its first NUL), their value (an empty text gives 0); else
// -1 (also for NULL, and for digits beyond the range of an int).
ZORVA_API int32_t NameToSystemErrno(const char* text, int32_t length) ZORVA_NOEXCEPT;
// The suite value of an errno value, by the error's name: the table's value, else the number
// of the suite's nearest meaning, else its general failure number (8), never another error's
// number.  -1 gives -1; a value that is no errno of this system is returned unchanged.
ZORVA_API int32_t SystemErrnoToZorvaErrno(uint32_t value) ZORVA_NOEXCEPT;
// The suite value of an errno value; -1 for a value the table lacks.
ZORVA_API int32_t SystemErrnoCheck(int32_t value) ZORVA_NOEXCEPT;
// The name of an operating-system function code (257 to 301, "open()" ...) for error texts.
// Any other code is logged and gives "????????".  The text belongs to the library.
ZORVA_API const char* OSFuncCodeToName(uint32_t code) ZORVA_NOEXCEPT;

ZORVA_END_DECLS
