// The wide catalog entry points: the 8-bit bodies with the UTF-16 argument decoder and the
// UTF-16 length producers.
#include "sqlgate/catalog/catalog_api.h"
#include "sqlgate/catalog/catalog_bodies.h"

SQLRETURN SQLTablesWBody(SQLHSTMT h, SQLWCHAR* catalog, SQLSMALLINT catalog_length,
                         SQLWCHAR* schema, SQLSMALLINT schema_length, SQLWCHAR* table,
                         SQLSMALLINT table_length, SQLWCHAR* types,
                         SQLSMALLINT types_length) noexcept {
    return CatalogEntry(h, true, [&](CatalogCall& call) {
        return CatalogTables(call, WideText(catalog, catalog_length),
                             WideText(schema, schema_length), WideText(table, table_length),
                             WideText(types, types_length));
    });
}

SQLRETURN SQLColumnsWBody(SQLHSTMT h, SQLWCHAR*, SQLSMALLINT, SQLWCHAR*, SQLSMALLINT,
                          SQLWCHAR* table, SQLSMALLINT table_length, SQLWCHAR* column,
                          SQLSMALLINT column_length) noexcept {
    return CatalogEntry(h, true, [&](CatalogCall& call) {
        return CatalogColumns(call, WideText(table, table_length), WideText(column, column_length));
    });
}

SQLRETURN SQLSpecialColumnsWBody(SQLHSTMT h, SQLUSMALLINT identifier, SQLWCHAR*, SQLSMALLINT,
                                 SQLWCHAR*, SQLSMALLINT, SQLWCHAR* table, SQLSMALLINT table_length,
                                 SQLUSMALLINT, SQLUSMALLINT) noexcept {
    return CatalogEntry(h, true, [&](CatalogCall& call) {
        return CatalogSpecialColumns(call, identifier, WideText(table, table_length));
    });
}

SQLRETURN SQLGetTypeInfoWBody(SQLHSTMT h, SQLSMALLINT data_type) noexcept {
    return CatalogEntry(h, true,
                        [&](CatalogCall& call) { return CatalogTypeInfo(call, data_type); });
}

SQLRETURN SQLStatisticsWBody(SQLHSTMT h, SQLWCHAR*, SQLSMALLINT, SQLWCHAR*, SQLSMALLINT,
                             SQLWCHAR* table, SQLSMALLINT table_length, SQLUSMALLINT unique,
                             SQLUSMALLINT) noexcept {
    return CatalogEntry(h, true, [&](CatalogCall& call) {
        return CatalogStatistics(call, WideText(table, table_length), unique);
    });
}

SQLRETURN SQLPrimaryKeysWBody(SQLHSTMT h, SQLWCHAR*, SQLSMALLINT, SQLWCHAR*, SQLSMALLINT,
                              SQLWCHAR* table, SQLSMALLINT table_length) noexcept {
    return CatalogEntry(h, true, [&](CatalogCall& call) {
        return CatalogPrimaryKeys(call, WideText(table, table_length));
    });
}

SQLRETURN SQLForeignKeysWBody(SQLHSTMT h, SQLWCHAR*, SQLSMALLINT, SQLWCHAR*, SQLSMALLINT,
                              SQLWCHAR* pk_table, SQLSMALLINT pk_table_length, SQLWCHAR*,
                              SQLSMALLINT, SQLWCHAR*, SQLSMALLINT, SQLWCHAR* fk_table,
                              SQLSMALLINT fk_table_length) noexcept {
    return CatalogEntry(h, true, [&](CatalogCall& call) {
        return CatalogForeignKeys(call, WideText(pk_table, pk_table_length),
                                  WideText(fk_table, fk_table_length));
    });
}

SQLRETURN SQLProceduresWBody(SQLHSTMT h, SQLWCHAR*, SQLSMALLINT, SQLWCHAR*, SQLSMALLINT,
                             SQLWCHAR* procedure, SQLSMALLINT procedure_length) noexcept {
    return CatalogEntry(h, true, [&](CatalogCall& call) {
        return CatalogProcedures(call, WideText(procedure, procedure_length));
    });
}

SQLRETURN SQLProcedureColumnsWBody(SQLHSTMT h, SQLWCHAR*, SQLSMALLINT, SQLWCHAR*, SQLSMALLINT,
                                   SQLWCHAR* procedure, SQLSMALLINT procedure_length,
                                   SQLWCHAR* column, SQLSMALLINT column_length) noexcept {
    return CatalogEntry(h, true, [&](CatalogCall& call) {
        return CatalogProcedureColumns(call, WideText(procedure, procedure_length),
                                       WideText(column, column_length));
    });
}

SQLRETURN SQLTablePrivilegesWBody(SQLHSTMT h, SQLWCHAR*, SQLSMALLINT, SQLWCHAR*, SQLSMALLINT,
                                  SQLWCHAR* table, SQLSMALLINT table_length) noexcept {
    return CatalogEntry(h, true, [&](CatalogCall& call) {
        return CatalogTablePrivileges(call, WideText(table, table_length));
    });
}

SQLRETURN SQLColumnPrivilegesWBody(SQLHSTMT h, SQLWCHAR*, SQLSMALLINT, SQLWCHAR*, SQLSMALLINT,
                                   SQLWCHAR* table, SQLSMALLINT table_length, SQLWCHAR* column,
                                   SQLSMALLINT column_length) noexcept {
    return CatalogEntry(h, true, [&](CatalogCall& call) {
        return CatalogColumnPrivileges(call, WideText(table, table_length),
                                       WideText(column, column_length));
    });
}

SQLRETURN SQL_API SQLTablesW(SQLHSTMT stmt, SQLWCHAR* catalog, SQLSMALLINT catalog_length,
                             SQLWCHAR* schema, SQLSMALLINT schema_length, SQLWCHAR* table,
                             SQLSMALLINT table_length, SQLWCHAR* types, SQLSMALLINT types_length) {
    return SQLTablesWBody(stmt, catalog, catalog_length, schema, schema_length, table, table_length,
                          types, types_length);
}
SQLRETURN SQL_API SQLColumnsW(SQLHSTMT stmt, SQLWCHAR* catalog, SQLSMALLINT catalog_length,
                              SQLWCHAR* schema, SQLSMALLINT schema_length, SQLWCHAR* table,
                              SQLSMALLINT table_length, SQLWCHAR* column,
                              SQLSMALLINT column_length) {
    return SQLColumnsWBody(stmt, catalog, catalog_length, schema, schema_length, table,
                           table_length, column, column_length);
}
SQLRETURN SQL_API SQLSpecialColumnsW(SQLHSTMT stmt, SQLUSMALLINT identifier, SQLWCHAR* catalog,
                                     SQLSMALLINT catalog_length, SQLWCHAR* schema,
                                     SQLSMALLINT schema_length, SQLWCHAR* table,
                                     SQLSMALLINT table_length, SQLUSMALLINT scope,
                                     SQLUSMALLINT nullable) {
    return SQLSpecialColumnsWBody(stmt, identifier, catalog, catalog_length, schema, schema_length,
                                  table, table_length, scope, nullable);
}
SQLRETURN SQL_API SQLGetTypeInfoW(SQLHSTMT stmt, SQLSMALLINT data_type) {
    return SQLGetTypeInfoWBody(stmt, data_type);
}
SQLRETURN SQL_API SQLStatisticsW(SQLHSTMT stmt, SQLWCHAR* catalog, SQLSMALLINT catalog_length,
                                 SQLWCHAR* schema, SQLSMALLINT schema_length, SQLWCHAR* table,
                                 SQLSMALLINT table_length, SQLUSMALLINT unique,
                                 SQLUSMALLINT reserved) {
    return SQLStatisticsWBody(stmt, catalog, catalog_length, schema, schema_length, table,
                              table_length, unique, reserved);
}
SQLRETURN SQL_API SQLPrimaryKeysW(SQLHSTMT stmt, SQLWCHAR* catalog, SQLSMALLINT catalog_length,
                                  SQLWCHAR* schema, SQLSMALLINT schema_length, SQLWCHAR* table,
                                  SQLSMALLINT table_length) {
    return SQLPrimaryKeysWBody(stmt, catalog, catalog_length, schema, schema_length, table,
                               table_length);
}
SQLRETURN SQL_API SQLForeignKeysW(SQLHSTMT stmt, SQLWCHAR* pk_catalog,
                                  SQLSMALLINT pk_catalog_length, SQLWCHAR* pk_schema,
                                  SQLSMALLINT pk_schema_length, SQLWCHAR* pk_table,
                                  SQLSMALLINT pk_table_length, SQLWCHAR* fk_catalog,
                                  SQLSMALLINT fk_catalog_length, SQLWCHAR* fk_schema,
                                  SQLSMALLINT fk_schema_length, SQLWCHAR* fk_table,
                                  SQLSMALLINT fk_table_length) {
    return SQLForeignKeysWBody(stmt, pk_catalog, pk_catalog_length, pk_schema, pk_schema_length,
                               pk_table, pk_table_length, fk_catalog, fk_catalog_length, fk_schema,
                               fk_schema_length, fk_table, fk_table_length);
}
SQLRETURN SQL_API SQLProceduresW(SQLHSTMT stmt, SQLWCHAR* catalog, SQLSMALLINT catalog_length,
                                 SQLWCHAR* schema, SQLSMALLINT schema_length, SQLWCHAR* procedure,
                                 SQLSMALLINT procedure_length) {
    return SQLProceduresWBody(stmt, catalog, catalog_length, schema, schema_length, procedure,
                              procedure_length);
}
SQLRETURN SQL_API SQLProcedureColumnsW(SQLHSTMT stmt, SQLWCHAR* catalog, SQLSMALLINT catalog_length,
                                       SQLWCHAR* schema, SQLSMALLINT schema_length,
                                       SQLWCHAR* procedure, SQLSMALLINT procedure_length,
                                       SQLWCHAR* column, SQLSMALLINT column_length) {
    return SQLProcedureColumnsWBody(stmt, catalog, catalog_length, schema, schema_length, procedure,
                                    procedure_length, column, column_length);
}
SQLRETURN SQL_API SQLTablePrivilegesW(SQLHSTMT stmt, SQLWCHAR* catalog, SQLSMALLINT catalog_length,
                                      SQLWCHAR* schema, SQLSMALLINT schema_length, SQLWCHAR* table,
                                      SQLSMALLINT table_length) {
    return SQLTablePrivilegesWBody(stmt, catalog, catalog_length, schema, schema_length, table,
                                   table_length);
}
SQLRETURN SQL_API SQLColumnPrivilegesW(SQLHSTMT stmt, SQLWCHAR* catalog, SQLSMALLINT catalog_length,
                                       SQLWCHAR* schema, SQLSMALLINT schema_length, SQLWCHAR* table,
                                       SQLSMALLINT table_length, SQLWCHAR* column,
                                       SQLSMALLINT column_length) {
    return SQLColumnPrivilegesWBody(stmt, catalog, catalog_length, schema, schema_length, table,
                                    table_length, column, column_length);
}
