// Describing a statement's result columns from its implementation row descriptor, filled from
// the prepared statement on first need; every attribute comes from the column's engine type
// through the type attributes, by the statement's text flags.  The exported names are declared
// by unixODBC's headers; each export forwards to its body here.
#pragma once

#include "platform/api.h"
#include "sqlgate/odbc_headers.h"

SQLRETURN SQLNumResultColsBody(SQLHSTMT stmt, SQLSMALLINT* count) ZORVA_ENTRY_BODY;
SQLRETURN SQLDescribeColBody(SQLHSTMT stmt, SQLUSMALLINT column, SQLCHAR* name,
                             SQLSMALLINT buffer_length, SQLSMALLINT* name_length,
                             SQLSMALLINT* data_type, SQLULEN* column_size, SQLSMALLINT* digits,
                             SQLSMALLINT* nullable) ZORVA_ENTRY_BODY;
SQLRETURN SQLDescribeColWBody(SQLHSTMT stmt, SQLUSMALLINT column, SQLWCHAR* name,
                              SQLSMALLINT buffer_length, SQLSMALLINT* name_length,
                              SQLSMALLINT* data_type, SQLULEN* column_size, SQLSMALLINT* digits,
                              SQLSMALLINT* nullable) ZORVA_ENTRY_BODY;
SQLRETURN SQLColAttributeBody(SQLHSTMT stmt, SQLUSMALLINT column, SQLUSMALLINT field,
                              SQLPOINTER text, SQLSMALLINT buffer_length,
                              SQLSMALLINT* string_length, SQLLEN* number) ZORVA_ENTRY_BODY;
SQLRETURN SQLColAttributeWBody(SQLHSTMT stmt, SQLUSMALLINT column, SQLUSMALLINT field,
                               SQLPOINTER text, SQLSMALLINT buffer_length,
                               SQLSMALLINT* string_length, SQLLEN* number) ZORVA_ENTRY_BODY;
