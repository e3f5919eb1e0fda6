// Checks of the names and identifiers used by the launcher dialogue: group names,
// application identifiers and names, application cluster identifiers.  Letters are the
// lower-case ASCII letters only; the checks never write to the log.
#pragma once

#include "platform/api.h"

ZORVA_BEGIN_DECLS

// Lower-case letters, digits and '_', at most 30.  With a length of 0 to 30 that many bytes
// are examined, otherwise up to 31; a NUL ends the name.  Returns the name's length, -1 for a
// byte that is not allowed, -2 for a name of more than 30 characters.
ZORVA_API int LnUtilsCheckGroupName(const char* name, int length) ZORVA_NOEXCEPT;
// Lower-case letters, digits and '_', 1 to 30 bytes.  A negative length means up to the NUL.
// Returns the length, -1 when empty, -2 when too long, -3 for a byte that is not allowed.
ZORVA_API int LnUtilsCheckAppId(const char* id, int length) ZORVA_NOEXCEPT;
// As LnUtilsCheckAppId with at most 8 bytes.
ZORVA_API int LnUtilsCheckAppName(const char* name, int length) ZORVA_NOEXCEPT;
// 1 to 30 bytes, none of " $ % ( ) * / : < > ? [ \ { } | and none from 0x80 up; every other
// byte is allowed.  A negative length means up to the NUL.  Returns the length, -1 when empty,
// -2 when too long, -3 for a forbidden byte.
ZORVA_API int LnUtilsCheckAppClusterIdent(const char* id, int length) ZORVA_NOEXCEPT;

ZORVA_END_DECLS
