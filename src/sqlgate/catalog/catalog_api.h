// The catalog entry points that answer from the catalog table: tables, columns, the row
// identifier, the data types and primary keys.  The exported names are declared by
// unixODBC's headers; each export forwards to its body here.
#pragma once

#include "platform/api.h"
#include "sqlgate/odbc_headers.h"

SQLRETURN SQLTablesBody(SQLHSTMT stmt, SQLCHAR* catalog, SQLSMALLINT catalog_length,
                        SQLCHAR* schema, SQLSMALLINT schema_length, SQLCHAR* table,
                        SQLSMALLINT table_length, SQLCHAR* types,
                        SQLSMALLINT types_length) ZORVA_ENTRY_BODY;
SQLRETURN SQLColumnsBody(SQLHSTMT stmt, SQLCHAR* catalog, SQLSMALLINT catalog_length,
                         SQLCHAR* schema, SQLSMALLINT schema_length, SQLCHAR* table,
                         SQLSMALLINT table_length, SQLCHAR* column,
                         SQLSMALLINT column_length) ZORVA_ENTRY_BODY;
SQLRETURN SQLSpecialColumnsBody(SQLHSTMT stmt, SQLUSMALLINT identifier, SQLCHAR* catalog,
                                SQLSMALLINT catalog_length, SQLCHAR* schema,
                                SQLSMALLINT schema_length, SQLCHAR* table,
                                SQLSMALLINT table_length, SQLUSMALLINT scope,
                                SQLUSMALLINT nullable) ZORVA_ENTRY_BODY;
SQLRETURN SQLGetTypeInfoBody(SQLHSTMT stmt, SQLSMALLINT data_type) ZORVA_ENTRY_BODY;
SQLRETURN SQLPrimaryKeysBody(SQLHSTMT stmt, SQLCHAR* catalog, SQLSMALLINT catalog_length,
                             SQLCHAR* schema, SQLSMALLINT schema_length, SQLCHAR* table,
                             SQLSMALLINT table_length) ZORVA_ENTRY_BODY;
