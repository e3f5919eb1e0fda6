// Formatted output of EX_MAZOVIA text converted for its reader: to UTF-8 with CR LF line ends
// (files, logs), or to the console's character set.  The console's character set is that of
// the user's locale (LC_ALL, LC_CTYPE, LANG), as a terminal shows it; characters it lacks
// become "?".
#pragma once

#include "platform/api.h"

#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>

ZORVA_BEGIN_DECLS

// Receives the converted output in one call.
typedef int (*ExPrintfWriteFunc)(void* stream, const char* bytes, int32_t count);

// Formats with the suite's formatter, converts to UTF-8, turns every LF not preceded by a CR
// into CR LF and hands the bytes to `write`.  Returns the length of the formatted EX_MAZOVIA
// text, or -1 (errno ENOMEM, nothing written) when a work block cannot be had.
ZORVA_API int32_t Utf8ExVprintf(ExPrintfWriteFunc write, void* stream, const char* format,
                                va_list args) ZORVA_NOEXCEPT;
ZORVA_API int32_t utf8fprintf(FILE* stream, const char* format, ...) ZORVA_NOEXCEPT;
// Formats, converts to UTF-16 and from there to the console's character set, and hands the
// bytes to `write`; line ends stay as they are.  Returns as Utf8ExVprintf.
ZORVA_API int32_t WinExVprintf(ExPrintfWriteFunc write, void* stream, const char* format,
                               va_list args) ZORVA_NOEXCEPT;
ZORVA_API int32_t winfprintf(FILE* stream, const char* format, ...) ZORVA_NOEXCEPT;

ZORVA_END_DECLS
