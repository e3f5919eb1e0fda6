// SQLProcedures and SQLProcedureColumns over the stored-procedure catalogue, the always empty
// privilege results, and the empty result sets of given column kinds the JDBC natives hand out.
#include "sqlgate/catalog/catalog_api.h"
#include "sqlgate/catalog/catalog_bodies.h"

#include "basekit/diag_log.h"
#include "sqlgate/descriptors.h"
#include "sqlgate/driver_frame.h"

#include <string.h>

namespace {

#include "sqlgate/catalog/catalog_columns.inc"

constexpr const char* kSource = "sqlgate/catalog_procs";
constexpr int32_t kProcedureLimit = 101;
constexpr int32_t kColumnLimit = 17;

constexpr const char kProceduresSql[] =
    "select PNAME,DSC from :_a where PORC='A' and PNAME like :_b escape '|'";
constexpr const char kProcedureColumnsSql[] =
    "select ORD,PNAME,CNAME,RK,TYPE,OP,DSC,DV,NULLABLE from :_a where PORC='B' and PNAME like "
    ":_b escape '|' and CNAME like :_c escape '|' order by 2,1";
constexpr const char kPrivilegesSql[] = "select '' from :_a where 1=2";
constexpr const char kEmptyScript[] = "tab_tmp(1,'X','STRING[1]',)";
constexpr int32_t kEmptyColumnsMax = 38;

CatalogParam raw_param(const char* value, HandleValue v) {
    return CatalogParam{value, static_cast<int32_t>(strlen(value)), 0, v};
}
CatalogParam text_param(const char* value, int32_t length, HandleValue v) {
    return CatalogParam{value, length, kCatalogParamText, v};
}

SQLRETURN run(CatalogCall& call, const CatalogColumn* columns, int32_t count, const char* sql,
              const CatalogParam* params, int32_t n) {
    if (call.cursor_open()) {
        call.run_sql(sql, params, n);
        return SQL_ERROR;
    }
    if (!call.describe(columns, count) || !call.run_sql(sql, params, n))
        return SQL_ERROR;
    return call.summary();
}

} // namespace

SQLRETURN CatalogProcedures(CatalogCall& call, CatalogText procedure) noexcept {
    char var[9];
    if (!call.procedure_catalogue(var) || !call.catalog_name())
        return SQL_ERROR;
    int32_t mp = 0;
    if (!call.measure(procedure, &mp))
        return SQL_ERROR;
    char pattern[kCatalogArgBuffer];
    int32_t pl = 0;
    if (!call.normalise(procedure, mp, kProcedureLimit, false, pattern, &pl))
        return SQL_ERROR;
    const CatalogParam params[] = {raw_param(var, call.handle()),
                                   text_param(pattern, pl, call.handle())};
    return run(call, kProceduresColumns,
               call.jdbc_columns() ? kProceduresColumnsCount : kProceduresColumnsOdbcCount,
               kProceduresSql, params, 2);
}

SQLRETURN CatalogProcedureColumns(CatalogCall& call, CatalogText procedure,
                                  CatalogText column) noexcept {
    char var[9];
    if (!call.procedure_catalogue(var) || !call.catalog_name())
        return SQL_ERROR;
    int32_t mp = 0, mc = 0;
    if (!call.measure(procedure, &mp) || !call.measure(column, &mc))
        return SQL_ERROR;
    char pp[kCatalogArgBuffer], cp[kCatalogArgBuffer];
    int32_t pl = 0, cl = 0;
    if (!call.normalise(procedure, mp, kProcedureLimit, false, pp, &pl) ||
        !call.normalise(column, mc, kColumnLimit, false, cp, &cl))
        return SQL_ERROR;
    const CatalogParam params[] = {raw_param(var, call.handle()), text_param(pp, pl, call.handle()),
                                   text_param(cp, cl, call.handle())};
    return run(call, kProcedureColumnsColumns,
               call.jdbc_columns() ? kProcedureColumnsColumnsCount
                                   : kProcedureColumnsColumnsOdbcCount,
               kProcedureColumnsSql, params, 3);
}

SQLRETURN CatalogTablePrivileges(CatalogCall& call, CatalogText table) noexcept {
    char var[9];
    if (!call.procedure_catalogue(var) || !call.catalog_name())
        return SQL_ERROR;
    int32_t mt = 0;
    if (!call.measure(table, &mt))
        return SQL_ERROR;
    const CatalogParam params[] = {raw_param(var, call.handle())};
    return run(call, kTablePrivilegeColumns, kTablePrivilegeColumnsCount, kPrivilegesSql, params,
               1);
}

SQLRETURN CatalogColumnPrivileges(CatalogCall& call, CatalogText table,
                                  CatalogText column) noexcept {
    char var[9];
    if (!call.procedure_catalogue(var) || !call.catalog_name())
        return SQL_ERROR;
    int32_t mt = 0, mc = 0;
    if (!call.measure(table, &mt) || !call.measure(column, &mc))
        return SQL_ERROR;
    if (mt < 0 || !table.text) {
        call.post(59, __LINE__);
        return SQL_ERROR;
    }
    const CatalogParam params[] = {raw_param(var, call.handle())};
    return run(call, kColumnPrivilegeColumns, kColumnPrivilegeColumnsCount, kPrivilegesSql,
               params, 1);
}

int16_t EmptyResultSet(HandleValue statement, const int32_t* kinds, int32_t count) noexcept {
    auto* stmt = static_cast<StmtRecord*>(HandleLock(statement, HANDLE_TYPE_STMT, 0));
    if (!stmt)
        return SQL_INVALID_HANDLE;
    CatalogCall call(stmt, statement, false);
    if (count > kEmptyColumnsMax || count < 0 || (count > 0 && !kinds)) {
        SaveToLogFFrm(0, kSource, __LINE__, "catalog(%d) %d", __LINE__, count);
        call.post(36, __LINE__);
        return call.summary();
    }
    if (DescSetRecordCount(&stmt->ird, count, statement) != 0)
        return call.summary();
    auto* records = static_cast<IrdRec*>(stmt->ird.records);
    for (int32_t i = 0; i < count; ++i) {
        IrdRec& r = records[i + 1];
        if (r.long_data) {
            OdbcHeapFree(r.long_data);
            r.long_data = nullptr;
        }
        r.value_location = nullptr;
        r.value_reader = nullptr;
        r.converter = nullptr;
        r.query_column = -1;
        r.name[0] = static_cast<char>('A' + i / 10);
        r.name[1] = static_cast<char>('0' + i % 10);
        r.name[2] = '\0';
        static constexpr int16_t kTypes[] = {1, 1, -5, -5, -4, -4};
        const int32_t kind = kinds[i];
        if (kind < 1 || kind > 6) {
            SaveToLogFFrm(0, kSource, __LINE__, "catalog(%d) %d %d", __LINE__, kind, i + 1);
            call.post(36, __LINE__);
            return call.summary();
        }
        r.engine_type = kTypes[kind - 1];
        r.nullable = (kind % 2 == 0) ? 1 : 0;
    }
    call.run_call(kEmptyScript);
    return call.summary();
}

SQLRETURN SQLProceduresBody(SQLHSTMT h, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT,
                            SQLCHAR* procedure, SQLSMALLINT procedure_length) noexcept {
    return CatalogEntry(h, false, [&](CatalogCall& call) {
        return CatalogProcedures(call, NarrowText(procedure, procedure_length));
    });
}

SQLRETURN SQLProcedureColumnsBody(SQLHSTMT h, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT,
                                  SQLCHAR* procedure, SQLSMALLINT procedure_length,
                                  SQLCHAR* column, SQLSMALLINT column_length) noexcept {
    return CatalogEntry(h, false, [&](CatalogCall& call) {
        return CatalogProcedureColumns(call, NarrowText(procedure, procedure_length),
                                       NarrowText(column, column_length));
    });
}

SQLRETURN SQLTablePrivilegesBody(SQLHSTMT h, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT,
                                 SQLCHAR* table, SQLSMALLINT table_length) noexcept {
    return CatalogEntry(h, false, [&](CatalogCall& call) {
        return CatalogTablePrivileges(call, NarrowText(table, table_length));
    });
}

SQLRETURN SQLColumnPrivilegesBody(SQLHSTMT h, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT,
                                  SQLCHAR* table, SQLSMALLINT table_length, SQLCHAR* column,
                                  SQLSMALLINT column_length) noexcept {
    return CatalogEntry(h, false, [&](CatalogCall& call) {
        return CatalogColumnPrivileges(call, NarrowText(table, table_length),
                                       NarrowText(column, column_length));
    });
}

SQLRETURN SQL_API SQLProcedures(SQLHSTMT stmt, SQLCHAR* catalog, SQLSMALLINT catalog_length,
                                SQLCHAR* schema, SQLSMALLINT schema_length, SQLCHAR* procedure,
                                SQLSMALLINT procedure_length) {
    return SQLProceduresBody(stmt, catalog, catalog_length, schema, schema_length, procedure,
                             procedure_length);
}
SQLRETURN SQL_API SQLProcedureColumns(SQLHSTMT stmt, SQLCHAR* catalog, SQLSMALLINT catalog_length,
                                      SQLCHAR* schema, SQLSMALLINT schema_length,
                                      SQLCHAR* procedure, SQLSMALLINT procedure_length,
                                      SQLCHAR* column, SQLSMALLINT column_length) {
    return SQLProcedureColumnsBody(stmt, catalog, catalog_length, schema, schema_length,
                                   procedure, procedure_length, column, column_length);
}
SQLRETURN SQL_API SQLTablePrivileges(SQLHSTMT stmt, SQLCHAR* catalog, SQLSMALLINT catalog_length,
                                     SQLCHAR* schema, SQLSMALLINT schema_length, SQLCHAR* table,
                                     SQLSMALLINT table_length) {
    return SQLTablePrivilegesBody(stmt, catalog, catalog_length, schema, schema_length, table,
                                  table_length);
}
SQLRETURN SQL_API SQLColumnPrivileges(SQLHSTMT stmt, SQLCHAR* catalog, SQLSMALLINT catalog_length,
                                      SQLCHAR* schema, SQLSMALLINT schema_length, SQLCHAR* table,
                                      SQLSMALLINT table_length, SQLCHAR* column,
                                      SQLSMALLINT column_length) {
    return SQLColumnPrivilegesBody(stmt, catalog, catalog_length, schema, schema_length, table,
                                   table_length, column, column_length);
}
