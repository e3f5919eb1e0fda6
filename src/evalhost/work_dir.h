/* The host's work directory: one private directory per process, "ZORVA%x.TMP" with the process
 * id in the per-user temporary directory, made at its first use and removed with everything in
 * it when the host ends.  A leftover directory of the same name is emptied and made again when
 * it is a plain directory of this user; anything else under the name (a symbolic link, another
 * user's directory) is left alone and the host takes a fresh private directory of the same
 * name and a unique suffix instead. */
#pragma once

#include "platform/api.h"

#include <stdint.h>

ZORVA_BEGIN_DECLS

/* The work directory in the system's path form, made at the first call; empty when no
 * directory could be had (logged). */
const char* GetWorkDir(void) ZORVA_NOEXCEPT;
/* Removes the work directory and its contents when this process made it; a later GetWorkDir
 * makes it anew. */
void RemoveWorkDir(void) ZORVA_NOEXCEPT;
/* The per-user temporary directory with a trailing "\", kept after the first call. */
const char* GetTempDirPath(void) ZORVA_NOEXCEPT;
/* Seconds since 1970 as "%4d/%02d/%02d %02d:%02d:%02d" in local time, in a static buffer. */
const char* FormatLocalTime(int64_t seconds) ZORVA_NOEXCEPT;
/* "*" skips to the next pattern character, "/" matches "/" or "\", others match themselves. */
int WildcardMatch(const char* pattern, const char* text) ZORVA_NOEXCEPT;

ZORVA_END_DECLS
