// Driver information: SQLGetInfo in both forms over one table of the driver's answers, most of
// them constants; the data-source name, the database and user names and the version text come
// from the connection.  The exported names are declared by unixODBC's headers; each export
// forwards to its body here.
#pragma once

#include "platform/api.h"
#include "sqlgate/odbc_headers.h"
#include "sqlgate/records.h"

// The engine's version text of SQL_DBMS_VER ("user(11)+','+user(10)" evaluated into 16 bytes):
// 0 with the text (empty when the evaluation failed) in out[16], or -1 with state 36 posted when
// the connection has no engine.  The W form gives the same text in UTF-16 (out[16]).
int32_t GetInfoText(DbcRecord* dbc, char* out) noexcept;
int32_t GetInfoTextW(DbcRecord* dbc, uint16_t* out) noexcept;

SQLRETURN SQLGetInfoBody(SQLHDBC dbc, SQLUSMALLINT type, SQLPOINTER value,
                         SQLSMALLINT buffer_length, SQLSMALLINT* string_length) ZORVA_ENTRY_BODY;
SQLRETURN SQLGetInfoWBody(SQLHDBC dbc, SQLUSMALLINT type, SQLPOINTER value,
                          SQLSMALLINT buffer_length, SQLSMALLINT* string_length) ZORVA_ENTRY_BODY;
