// The driver manager's headers, as every module of the driver includes them.  The driver
// exchanges UTF-16 with wide entry points and 64-bit lengths: unixODBC must be configured so.
#pragma once

#ifdef SQL_WCHART_CONVERT
#error "SQL_WCHART_CONVERT makes SQLWCHAR a wchar_t; the driver exchanges UTF-16"
#endif

// The driver defines entry points these headers declare; declared with default visibility,
// its definitions can be exported (the export lists then choose which are).
#pragma GCC visibility push(default)
#include <odbcinst.h>
#include <sql.h>
#include <sqlext.h>
#pragma GCC visibility pop

static_assert(sizeof(SQLWCHAR) == 2, "SQLWCHAR is a UTF-16 unit");
static_assert(sizeof(SQLLEN) == 8 && sizeof(SQLULEN) == 8, "SQLLEN and SQLULEN are 64-bit");
static_assert(sizeof(SQLHANDLE) == 8, "a handle holds a 64-bit HandleValue");
