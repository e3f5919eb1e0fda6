/* The built-in administrator of the system's user table.
 *
 * SysSUserAdminReset puts a user record into the administrator's state: name "admin", the
 * description text in the user's language, the built-in mark, the rights and options
 * completed, and the initial credential.  No credential is built in: it is the first line of
 * the file "admin.credential" in the user's data directory (FillHomeDir), UTF-8, at most 40
 * characters, readable and writable by its owner only; without a good one the field stays
 * empty and one log record says why (never the value). */
#pragma once

#include "platform/api.h"

#include <stdint.h>

ZORVA_BEGIN_DECLS

/* The members of the user record that the reset touches, at their places; texts are
 * EX_MAZOVIA, NUL-terminated and zero-filled to their field's end. */
typedef struct SysSUser {
    uint8_t head[24];
    char name[31];        /* at most 30 bytes, 10 characters */
    char description[91]; /* 90 bytes, 30 characters */
    uint8_t gap[2];
    uint32_t builtin;
    char rights[31];      /* 30 bytes, 10 characters */
    char credential[121]; /* 120 bytes, 40 characters */
    char options[91];     /* 90 bytes, 30 characters */
} SysSUser;

ZORVA_API void SysSUserAdminReset(SysSUser* user) ZORVA_NOEXCEPT;

ZORVA_END_DECLS
