// Binding result columns and parameters: the application's buffers recorded in the statement's
// row and parameter descriptors; the count and description of parameter markers.  The exported name is declared by unixODBC's headers; the export forwards to its
// body here.
#pragma once

#include "platform/api.h"
#include "sqlgate/odbc_headers.h"

#include <stdint.h>

SQLRETURN SQLBindColBody(SQLHSTMT stmt, SQLUSMALLINT column, SQLSMALLINT target_type,
                         SQLPOINTER target, SQLLEN buffer_length,
                         SQLLEN* indicator) ZORVA_ENTRY_BODY;
SQLRETURN SQLBindParameterBody(SQLHSTMT stmt, SQLUSMALLINT number, SQLSMALLINT io_type,
                               SQLSMALLINT value_type, SQLSMALLINT parameter_type,
                               SQLULEN column_size, SQLSMALLINT digits, SQLPOINTER value,
                               SQLLEN buffer_length, SQLLEN* indicator) ZORVA_ENTRY_BODY;
SQLRETURN SQLNumParamsBody(SQLHSTMT stmt, SQLSMALLINT* count) ZORVA_ENTRY_BODY;

// The description of parameter marker `number` (from 1) for the Java natives: SQL type, column
// size, output flag (1 or 0) and name (converted for the statement, cut to buffer_length - 1
// bytes and terminated, 01004 when cut; *name_length the full length).
int16_t OdbcDescribeParam(uint64_t statement, int32_t number, int16_t* sql_type,
                          int32_t* column_size, int16_t* output, char* name,
                          int32_t buffer_length, int16_t* name_length) noexcept;
