/* Probes of the processes around this one: the marker by which a client process shows that it
 * is alive, and a checksum of the user's name that serves as an identity value.
 *
 * The marker of a process is the named object "ZorvaCLIENT_<pid in lower-case hex>" in the
 * user's runtime directory.  It exists while its process runs; a marker that its process left
 * behind by crashing, one of another user, or one made by another process than the one asked
 * about does not count. */
#pragma once

#include "platform/api.h"

#include <stdint.h>

ZORVA_BEGIN_DECLS

/* Creates this process's marker once; later calls do nothing.  Failures are logged. */
ZORVA_API void ZorvaCliProcess_Set(void) ZORVA_NOEXCEPT;
/* 1 while the process with the id in the argument's low 32 bits runs with its marker, else 0. */
ZORVA_API int ZorvaCliProcess_IsValid(int64_t process_id) ZORVA_NOEXCEPT;

/* The CRC-32 (TableCrc32 from 0) of the effective user's name with its NUL, or 0 (logged) when
 * the name cannot be read. */
ZORVA_API uint32_t GetOsUserCrc(void) ZORVA_NOEXCEPT;

ZORVA_END_DECLS
