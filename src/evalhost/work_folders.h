/* Folders made for the logic: a named or generated folder under a parent, and the same under
 * a terminal path.  Errors come back as packed message texts in the caller's 388-byte buffer. */
#pragma once

#include "platform/api.h"

ZORVA_BEGIN_DECLS

/* On entry `buffer` holds the parent (NULL stands for "."); true with the new folder's path in
 * it, false with a packed error text.  `name` NULL generates "zorva%x_%x". */
int MakeWorkDir(char* buffer, const char* name) ZORVA_NOEXCEPT;
/* The terminal path in `buffer` expanded ("!Tmp" is the work directory), then MakeWorkDir. */
int MakeTerminalWorkDir(char* buffer, const char* name) ZORVA_NOEXCEPT;
/* Forwarders of the run-time library's _Mkdir. */
int WorkFolderMkdir(const char* path) ZORVA_NOEXCEPT;
int WorkFolderMkdirAt(const char* path) ZORVA_NOEXCEPT;

ZORVA_END_DECLS
