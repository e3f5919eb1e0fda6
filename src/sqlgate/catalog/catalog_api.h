// The catalog entry points, 8-bit and wide: tables, columns, the row identifier, the data
// types, primary keys, indexes, foreign keys, procedures and privileges.  The exported names
// are declared by unixODBC's headers; each export forwards to its body here.
#pragma once

#include "platform/api.h"
#include "sqlgate/odbc_headers.h"

#include <sqlucode.h>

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
SQLRETURN SQLStatisticsBody(SQLHSTMT stmt, SQLCHAR* catalog, SQLSMALLINT catalog_length,
                            SQLCHAR* schema, SQLSMALLINT schema_length, SQLCHAR* table,
                            SQLSMALLINT table_length, SQLUSMALLINT unique,
                            SQLUSMALLINT reserved) ZORVA_ENTRY_BODY;
SQLRETURN SQLForeignKeysBody(SQLHSTMT stmt, SQLCHAR* pk_catalog, SQLSMALLINT pk_catalog_length,
                             SQLCHAR* pk_schema, SQLSMALLINT pk_schema_length, SQLCHAR* pk_table,
                             SQLSMALLINT pk_table_length, SQLCHAR* fk_catalog,
                             SQLSMALLINT fk_catalog_length, SQLCHAR* fk_schema,
                             SQLSMALLINT fk_schema_length, SQLCHAR* fk_table,
                             SQLSMALLINT fk_table_length) ZORVA_ENTRY_BODY;
SQLRETURN SQLProceduresBody(SQLHSTMT stmt, SQLCHAR* catalog, SQLSMALLINT catalog_length,
                            SQLCHAR* schema, SQLSMALLINT schema_length, SQLCHAR* procedure,
                            SQLSMALLINT procedure_length) ZORVA_ENTRY_BODY;
SQLRETURN SQLProcedureColumnsBody(SQLHSTMT stmt, SQLCHAR* catalog, SQLSMALLINT catalog_length,
                                  SQLCHAR* schema, SQLSMALLINT schema_length, SQLCHAR* procedure,
                                  SQLSMALLINT procedure_length, SQLCHAR* column,
                                  SQLSMALLINT column_length) ZORVA_ENTRY_BODY;
SQLRETURN SQLTablePrivilegesBody(SQLHSTMT stmt, SQLCHAR* catalog, SQLSMALLINT catalog_length,
                                 SQLCHAR* schema, SQLSMALLINT schema_length, SQLCHAR* table,
                                 SQLSMALLINT table_length) ZORVA_ENTRY_BODY;
SQLRETURN SQLColumnPrivilegesBody(SQLHSTMT stmt, SQLCHAR* catalog, SQLSMALLINT catalog_length,
                                  SQLCHAR* schema, SQLSMALLINT schema_length, SQLCHAR* table,
                                  SQLSMALLINT table_length, SQLCHAR* column,
                                  SQLSMALLINT column_length) ZORVA_ENTRY_BODY;

// The wide twins: UTF-16 texts counted in code units, the same bodies.
SQLRETURN SQLTablesWBody(SQLHSTMT stmt, SQLWCHAR* catalog, SQLSMALLINT catalog_length,
                         SQLWCHAR* schema, SQLSMALLINT schema_length, SQLWCHAR* table,
                         SQLSMALLINT table_length, SQLWCHAR* types,
                         SQLSMALLINT types_length) ZORVA_ENTRY_BODY;
SQLRETURN SQLColumnsWBody(SQLHSTMT stmt, SQLWCHAR* catalog, SQLSMALLINT catalog_length,
                          SQLWCHAR* schema, SQLSMALLINT schema_length, SQLWCHAR* table,
                          SQLSMALLINT table_length, SQLWCHAR* column,
                          SQLSMALLINT column_length) ZORVA_ENTRY_BODY;
SQLRETURN SQLSpecialColumnsWBody(SQLHSTMT stmt, SQLUSMALLINT identifier, SQLWCHAR* catalog,
                                 SQLSMALLINT catalog_length, SQLWCHAR* schema,
                                 SQLSMALLINT schema_length, SQLWCHAR* table,
                                 SQLSMALLINT table_length, SQLUSMALLINT scope,
                                 SQLUSMALLINT nullable) ZORVA_ENTRY_BODY;
SQLRETURN SQLGetTypeInfoWBody(SQLHSTMT stmt, SQLSMALLINT data_type) ZORVA_ENTRY_BODY;
SQLRETURN SQLStatisticsWBody(SQLHSTMT stmt, SQLWCHAR* catalog, SQLSMALLINT catalog_length,
                             SQLWCHAR* schema, SQLSMALLINT schema_length, SQLWCHAR* table,
                             SQLSMALLINT table_length, SQLUSMALLINT unique,
                             SQLUSMALLINT reserved) ZORVA_ENTRY_BODY;
SQLRETURN SQLPrimaryKeysWBody(SQLHSTMT stmt, SQLWCHAR* catalog, SQLSMALLINT catalog_length,
                              SQLWCHAR* schema, SQLSMALLINT schema_length, SQLWCHAR* table,
                              SQLSMALLINT table_length) ZORVA_ENTRY_BODY;
SQLRETURN SQLForeignKeysWBody(SQLHSTMT stmt, SQLWCHAR* pk_catalog, SQLSMALLINT pk_catalog_length,
                              SQLWCHAR* pk_schema, SQLSMALLINT pk_schema_length,
                              SQLWCHAR* pk_table, SQLSMALLINT pk_table_length,
                              SQLWCHAR* fk_catalog, SQLSMALLINT fk_catalog_length,
                              SQLWCHAR* fk_schema, SQLSMALLINT fk_schema_length,
                              SQLWCHAR* fk_table, SQLSMALLINT fk_table_length) ZORVA_ENTRY_BODY;
SQLRETURN SQLProceduresWBody(SQLHSTMT stmt, SQLWCHAR* catalog, SQLSMALLINT catalog_length,
                             SQLWCHAR* schema, SQLSMALLINT schema_length, SQLWCHAR* procedure,
                             SQLSMALLINT procedure_length) ZORVA_ENTRY_BODY;
SQLRETURN SQLProcedureColumnsWBody(SQLHSTMT stmt, SQLWCHAR* catalog, SQLSMALLINT catalog_length,
                                   SQLWCHAR* schema, SQLSMALLINT schema_length,
                                   SQLWCHAR* procedure, SQLSMALLINT procedure_length,
                                   SQLWCHAR* column, SQLSMALLINT column_length) ZORVA_ENTRY_BODY;
SQLRETURN SQLTablePrivilegesWBody(SQLHSTMT stmt, SQLWCHAR* catalog, SQLSMALLINT catalog_length,
                                  SQLWCHAR* schema, SQLSMALLINT schema_length, SQLWCHAR* table,
                                  SQLSMALLINT table_length) ZORVA_ENTRY_BODY;
SQLRETURN SQLColumnPrivilegesWBody(SQLHSTMT stmt, SQLWCHAR* catalog, SQLSMALLINT catalog_length,
                                   SQLWCHAR* schema, SQLSMALLINT schema_length, SQLWCHAR* table,
                                   SQLSMALLINT table_length, SQLWCHAR* column,
                                   SQLSMALLINT column_length) ZORVA_ENTRY_BODY;
