// The name under which the suite's ODBC driver is registered with the driver manager.
//
// OdbcDsnFind lists the installed ODBC drivers, picks the one whose driver file is the suite's
// driver (or, on request, its ANSI facade) in file version 120.37, and returns that driver's
// registered name.  A successful answer is remembered for 5 seconds per kind, so that a burst
// of queries costs one scan.  The driver manager and its installer library are loaded by name
// at first use and never unloaded; a workstation without them gets a result code.  Driver
// files are never loaded: their version is read from the file.
//
// Failures are logged under the source "t/sqlgatedsn".
#pragma once

#include "platform/api.h"

#include <stdint.h>

/* Result codes. */
#define ODBC_DSN_FOUND 0
#define ODBC_DSN_NO_DRIVER 1  /* no driver file "libsqlgate.so" in version 120.37 */
#define ODBC_DSN_NO_FACADE 3  /* no facade file "libsqlfacade.so" in version 120.37 */
#define ODBC_DSN_NO_LIBRARY 7 /* the driver manager or its installer cannot be loaded */
#define ODBC_DSN_NO_ENTRY 10  /* an entry point is missing */
#define ODBC_DSN_NO_MEMORY 11
#define ODBC_DSN_ODBC_FAILED 12    /* an ODBC call failed, or a driver path is too long */
#define ODBC_DSN_VERSION_FAILED 13 /* a matching file's version could not be read */
#define ODBC_DSN_NO_VERSION 14     /* the only matching files have no version information */
#define ODBC_DSN_ACCESS_DENIED 15  /* the only matching files may not be read */

/* OdbcDsnFind kinds (bit 0; the other bits are ignored). */
#define ODBC_DSN_KIND_DRIVER 0
#define ODBC_DSN_KIND_FACADE 1

/* The driver file path limit, in UTF-16 units with the terminator. */
#define ODBC_DSN_PATH_UNITS 388

/* One remembered answer: the registered name (suite heap) or none, and the time of the last
 * lookup in seconds since 1970. */
typedef struct OdbcDsnCacheSlot {
    char* name;
    int64_t lookupTime;
} OdbcDsnCacheSlot;

/* The bound ODBC calls, filled member by member at first use and never freed.  The handle and
 * text types are those of the driver manager's headers (SQLHANDLE, SQLWCHAR of 2 bytes). */
typedef struct OdbcFunctionTable {
    void* odbc32;
    void* odbccp32;
    int16_t (*SQLAllocHandle)(int16_t type, void* input, void** output);
    int16_t (*SQLSetEnvAttr)(void* env, int32_t attribute, void* value, int32_t length);
    int16_t (*SQLFreeHandle)(int16_t type, void* handle);
    int16_t (*SQLGetDiagRec)(int16_t type, void* handle, int16_t record, uint8_t* state,
                             int32_t* native, uint8_t* message, int16_t size, int16_t* length);
    int16_t (*SQLDriversW)(void* env, uint16_t direction, uint16_t* description,
                           int16_t descriptionSize, int16_t* descriptionLength,
                           uint16_t* attributes, int16_t attributesSize, int16_t* attributesLength);
    int (*SQLGetPrivateProfileStringW)(const uint16_t* section, const uint16_t* entry,
                                       const uint16_t* fallback, uint16_t* value, int size,
                                       const uint16_t* file);
} OdbcFunctionTable;

ZORVA_BEGIN_DECLS

/* The registered name of the suite's driver (kind bit 0 clear) or facade (set), a new text of
 * the suite heap that the caller frees with Afree, or NULL; *code (when given) gets the result
 * code.  Calls from several threads are taken one at a time. */
char* OdbcDsnFind(int32_t* code, int32_t kind) ZORVA_NOEXCEPT;

/* Binds the ODBC calls, allocates an environment, scans the drivers for `driverFile` and frees
 * the environment; on success the slot holds the name. */
int32_t OdbcDsnLookup(OdbcDsnCacheSlot* slot, const char* driverFile) ZORVA_NOEXCEPT;

/* The scan of the installed drivers with an allocated environment. */
int32_t OdbcDsnScan(OdbcDsnCacheSlot* slot, void* env, const char* driverFile,
                    OdbcFunctionTable* table) ZORVA_NOEXCEPT;

/* The file version of a driver file: its UTF-16 path (at most 387 units), the name for the
 * log, and the major and minor numbers out.  0, 11, 12 (path too long), 13, 14 or 15. */
int32_t OdbcDriverFileVersion(const uint16_t* path, const char* logName, int32_t* major,
                              int32_t* minor) ZORVA_NOEXCEPT;

/* 1 for the codes 1 to 3, which mean that no such driver is registered; else 0. */
int32_t OdbcDsnNotFound(int32_t code) ZORVA_NOEXCEPT;

ZORVA_END_DECLS
