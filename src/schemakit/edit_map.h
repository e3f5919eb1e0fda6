/* Edit-map files: the skeleton of a map file (def_map.h) for a person to complete.
 *
 * Comparing a new definition with the old one leaves decisions to the administrator: one open
 * line per deleted table, field or mask ("TAB:KONTR=>", to be given a new name or "-") and a
 * comment line per added table or field.  The text is built in memory, converted from
 * EX_MAZOVIA to UTF-8, and appended to the file in one flush, with the line ends the file
 * already uses (CR LF for a new file).
 *
 * The handle is the address of the object's file-name member: *handle is the file's name.
 * Failures are kept in the object and read with strEditMapNewFile_GetStatus: 12 when memory for
 * the text ran out (the text is then incomplete and the flush writes nothing), the error number
 * of a failed open, seek or write, 28 for a full disk (with the disk-full flag).  A flush that
 * fails leaves the file as it was before it. */
#pragma once

#include "platform/api.h"
#include "schemakit/acronyms.h"
#include "schemakit/zdb_masks.h"

#include <stdint.h>

ZORVA_BEGIN_DECLS

/* A handle for the file directory + name + extension (EX_MAZOVIA; the directory a counted
 * text: a 32-bit length, then its bytes), or NULL when memory is short (logged).  An existing
 * file's last 7,000 bytes choose the line ends (LF alone when its last line ends so) and whether
 * the text starts with a line end (when its last byte is no LF). */
ZORVA_API char** strEditMapNewFile_Alloc(const void* directory, const char* name,
                                         const char* extension) ZORVA_NOEXCEPT;
/* "TAB:%s=>" */
ZORVA_API void strEditMapNewFile_DelTab(char** handle, const TabAcr* table) ZORVA_NOEXCEPT;
/* "FLD:%s.%s=>" */
ZORVA_API void strEditMapNewFile_DelFld(char** handle, const TabAcr* table,
                                        const FldAcr* field) ZORVA_NOEXCEPT;
/* "MSK:%s.%s=>" */
ZORVA_API void strEditMapNewFile_DelMsk(char** handle, const TabAcr* table,
                                        const ZdbFileNameNoZero* mask) ZORVA_NOEXCEPT;
/* "# dodana tabela %s[%s]" */
ZORVA_API void strEditMapNewFile_AddTab(char** handle, const TabAcr* table,
                                        const ZdbFileNameNoZero* mask) ZORVA_NOEXCEPT;
/* "# dodane pole %s.%s" */
ZORVA_API void strEditMapNewFile_AddFld(char** handle, const TabAcr* table,
                                        const FldAcr* field) ZORVA_NOEXCEPT;
/* Appends the text to the file (created 0600 when missing); nothing after an earlier failure.
 * The text stays in memory, so a second flush appends it again. */
ZORVA_API void strEditMapNewFile_Flush(char** handle) ZORVA_NOEXCEPT;
/* -1 when a failure or a full disk was met, else 0; the error number and the disk-full flag go
 * to the pointers that are not NULL. */
ZORVA_API int strEditMapNewFile_GetStatus(char** handle, int* error, int* disk_full) ZORVA_NOEXCEPT;
/* Frees the object and sets *handle to NULL; a NULL handle does nothing. */
ZORVA_API void strEditMapNewFile_Free(char*** handle) ZORVA_NOEXCEPT;

ZORVA_END_DECLS
