// SQLTables, SQLColumns, SQLSpecialColumns, SQLGetTypeInfo and SQLPrimaryKeys: each describes
// its result columns and runs one statement on the catalog table (or a one-row script); the
// rows then go through the ordinary fetch path and the columns' producers.
#include "sqlgate/catalog/catalog_api.h"

#include "sqlgate/catalog/catalog_bodies.h"
#include "sqlgate/convert/type_attrs.h"

#include <stdio.h>
#include <string.h>

namespace {

CatalogParam text_param(const char* value, int32_t length, HandleValue v) {
    return CatalogParam{value, length, kCatalogParamText, v};
}

CatalogParam raw_param(const char* value, HandleValue v) {
    return CatalogParam{value, static_cast<int32_t>(strlen(value)), 0, v};
}

constexpr int32_t kPatternLimit = 17;
constexpr int32_t kKeyNameLimit = 9;

// ---- Result columns ----

#include "sqlgate/catalog/catalog_columns.inc"

// ---- Statements ----

constexpr const char kCatalogListScript[] =
    "_wynik:=tab_tmp(1,'EMPTY','STRING[8]',);_wynik.EMPTY:='';_wynik.add;_wynik";
constexpr const char kSchemaListScript[] =
    "_wynik:=tab_tmp(1,'EMPTY','STRING[1]',);_wynik.EMPTY:='';_wynik.add;_wynik";
constexpr const char kTablesSql[] =
    "select TAB_NAME,TAB_TYPE,TAB_DESC from :_a where KID_INFO=:_b and COL_NAME='REFERENCE' and "
    "TAB_NAME like :_c escape '|' order by 1";
constexpr const char kColumnsSql[] =
    "select TAB_NAME,COL_NAME,COL_LEN,COL_POS,COL_DESC,COL_TYPE from :_a where  KID_INFO=2 and "
    "TAB_NAME like :_b escape '|' and COL_NAME like :_c escape '|' order by 1, 4";
constexpr const char kSpecialSql[] = "select COL_NAME,COL_LEN,COL_TYPE from :_a where  KID_INFO=2  "
                                     " and COL_NAME=:_b   and TAB_NAME=:_c";
constexpr const char kAllTypesSql[] =
    "select COL_LEN,COL_TYPE from :_a  where KID_INFO=1  order by 2 desc";
constexpr const char kSomeTypesSql[] =
    "select COL_LEN,COL_TYPE from :_a  where KID_INFO=1 and COL_TYPE in(%s) order by 2 desc";
constexpr const char kPrimaryKeysSql[] = "select TAB_NAME,COL_NAME from :_a where  KID_INFO=2   "
                                         "and COL_NAME='REFERENCE'   and TAB_NAME=:_b";

enum class TablesMode { kCatalogs, kSchemas, kTypes, kTables, kEmpty };

} // namespace

SQLRETURN CatalogTables(CatalogCall& call, CatalogText catalog, CatalogText schema,
                        CatalogText table, CatalogText types) noexcept {
    char var[9];
    if (!call.catalog_table(var) || !call.catalog_name())
        return SQL_ERROR;
    int32_t mc = 0, ms = 0, mt = 0, my = 0;
    if (!call.measure(catalog, &mc) || !call.measure(schema, &ms) || !call.measure(table, &mt) ||
        !call.measure(types, &my))
        return SQL_ERROR;
    TablesMode mode;
    char pattern[kCatalogArgBuffer] = "%";
    int32_t pattern_length = 1;
    if (call.is_percent(catalog, mc) && ms == 0 && mt == 0) {
        mode = TablesMode::kCatalogs;
    } else if (call.is_percent(schema, ms) && mc == 0 && mt == 0) {
        mode = TablesMode::kSchemas;
    } else if (call.is_percent(types, my) && mc == 0 && ms == 0 && mt == 0) {
        mode = TablesMode::kTypes;
    } else {
        if (!call.normalise(table, mt, kPatternLimit, false, pattern, &pattern_length))
            return SQL_ERROR;
        const bool rejected = pattern_length == 1 && pattern[0] == '!';
        mode = rejected || !call.type_list_has_table(types, my) ? TablesMode::kEmpty
                                                              : TablesMode::kTables;
    }
    CatalogColumn columns[kTablesColumnsCount];
    memcpy(columns, kTablesColumns, sizeof columns);
    const bool listing = mode == TablesMode::kTables || mode == TablesMode::kEmpty;
    if (listing) {
        columns[2].source = 1;
        columns[2].nullable = 0;
        columns[3].source = 2;
        columns[3].nullable = 0;
        columns[4].source = 3;
        columns[4].nullable = 0;
    } else if (mode == TablesMode::kTypes) {
        columns[3].source = 2;
        columns[3].nullable = 0;
    } else if (mode == TablesMode::kSchemas) {
        columns[1].source = 1;
    }
    if (call.cursor_open()) {
        call.run_call(kCatalogListScript); // refused: the cursor is open
        return SQL_ERROR;
    }
    if (!call.describe(columns, call.jdbc_columns() ? kTablesColumnsCount : kTablesColumnsOdbcCount))
        return SQL_ERROR;
    if (mode == TablesMode::kCatalogs)
        return call.run_call(kCatalogListScript) ? SQL_SUCCESS : SQL_ERROR;
    if (mode == TablesMode::kSchemas)
        return call.run_call(kSchemaListScript) ? SQL_SUCCESS : SQL_ERROR;
    const char* kind = mode == TablesMode::kTables ? "2" : mode == TablesMode::kTypes ? "3" : "4";
    const CatalogParam params[] = {raw_param(var, call.handle()), raw_param(kind, call.handle()),
                                   text_param(pattern, pattern_length, call.handle())};
    return call.run_sql(kTablesSql, params, 3) ? SQL_SUCCESS : SQL_ERROR;
}

SQLRETURN CatalogColumns(CatalogCall& call, CatalogText table, CatalogText column) noexcept {
    char var[9];
    if (!call.catalog_table(var) || !call.catalog_name())
        return SQL_ERROR;
    int32_t mt = 0, mc = 0;
    if (!call.measure(table, &mt) || !call.measure(column, &mc))
        return SQL_ERROR;
    char tp[kCatalogArgBuffer], cp[kCatalogArgBuffer];
    int32_t tl = 0, cl = 0;
    if (!call.normalise(table, mt, kPatternLimit, false, tp, &tl) ||
        !call.normalise(column, mc, kPatternLimit, false, cp, &cl))
        return SQL_ERROR;
    const CatalogParam params[] = {raw_param(var, call.handle()),
                                   text_param(tp, tl, call.handle()),
                                   text_param(cp, cl, call.handle())};
    if (call.cursor_open()) {
        call.run_sql(kColumnsSql, params, 3);
        return SQL_ERROR;
    }
    if (!call.describe(kColumnsColumns, call.jdbc_columns() ? kColumnsColumnsCount
                                                             : kColumnsColumnsOdbcCount))
        return SQL_ERROR;
    return call.run_sql(kColumnsSql, params, 3) ? SQL_SUCCESS : SQL_ERROR;
}

SQLRETURN CatalogSpecialColumns(CatalogCall& call, SQLUSMALLINT identifier,
                                CatalogText table) noexcept {
    char var[9];
    if (!call.catalog_table(var))
        return SQL_ERROR;
    int32_t mt = 0;
    if (!call.measure(table, &mt))
        return SQL_ERROR;
    char name[kCatalogArgBuffer];
    int32_t nl = 0;
    if (!call.normalise(table, mt, kPatternLimit, true, name, &nl))
        return SQL_ERROR;
    if (identifier != SQL_BEST_ROWID && identifier != SQL_ROWVER) {
        call.post(36, __LINE__);
        return SQL_ERROR;
    }
    const bool rowid = identifier == SQL_BEST_ROWID;
    const CatalogParam params[] = {raw_param(var, call.handle()),
                                   text_param(rowid ? "REFERENCE" : "", rowid ? 9 : 0,
                                              call.handle()),
                                   text_param(name, nl, call.handle())};
    if (call.cursor_open()) {
        call.run_sql(kSpecialSql, params, 3);
        return SQL_ERROR;
    }
    CatalogColumn cols[kSpecialColumnsCount];
    memcpy(cols, kSpecialColumns, sizeof cols);
    if (!rowid)
        cols[0].producer = nullptr;
    if (!call.describe(cols, kSpecialColumnsCount))
        return SQL_ERROR;
    return call.run_sql(kSpecialSql, params, 3) ? SQL_SUCCESS : SQL_ERROR;
}

SQLRETURN CatalogTypeInfo(CatalogCall& call, SQLSMALLINT data_type) noexcept {
    char var[9];
    if (!call.catalog_table(var))
        return SQL_ERROR;
    char text[sizeof kSomeTypesSql + 32];
    const char* sql = kAllTypesSql;
    if (data_type != SQL_ALL_TYPES) {
        snprintf(text, sizeof text, kSomeTypesSql, SqlTypeToEngineCodes(data_type));
        sql = text;
    }
    const CatalogParam params[] = {raw_param(var, call.handle())};
    if (call.cursor_open()) {
        call.run_sql(sql, params, 1);
        return SQL_ERROR;
    }
    if (!call.describe(kTypeInfoColumns, kTypeInfoColumnsCount))
        return SQL_ERROR;
    return call.run_sql(sql, params, 1) ? SQL_SUCCESS : SQL_ERROR;
}

SQLRETURN CatalogPrimaryKeys(CatalogCall& call, CatalogText table) noexcept {
    char var[9];
    if (!call.catalog_table(var) || !call.catalog_name())
        return SQL_ERROR;
    int32_t mt = 0;
    if (!call.measure(table, &mt))
        return SQL_ERROR;
    char name[kCatalogArgBuffer];
    int32_t nl = 0;
    if (!call.normalise(table, mt, kKeyNameLimit, true, name, &nl))
        return SQL_ERROR;
    const CatalogParam params[] = {raw_param(var, call.handle()),
                                   text_param(name, nl, call.handle())};
    if (call.cursor_open()) {
        call.run_sql(kPrimaryKeysSql, params, 2);
        return SQL_ERROR;
    }
    if (!call.describe(kPrimaryKeyColumns, kPrimaryKeyColumnsCount))
        return SQL_ERROR;
    return call.run_sql(kPrimaryKeysSql, params, 2) ? SQL_SUCCESS : SQL_ERROR;
}

SQLRETURN SQLTablesBody(SQLHSTMT h, SQLCHAR* catalog, SQLSMALLINT catalog_length, SQLCHAR* schema,
                        SQLSMALLINT schema_length, SQLCHAR* table, SQLSMALLINT table_length,
                        SQLCHAR* types, SQLSMALLINT types_length) noexcept {
    return CatalogEntry(h, false, [&](CatalogCall& call) {
        return CatalogTables(call, NarrowText(catalog, catalog_length),
                             NarrowText(schema, schema_length), NarrowText(table, table_length),
                             NarrowText(types, types_length));
    });
}

SQLRETURN SQLColumnsBody(SQLHSTMT h, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT, SQLCHAR* table,
                         SQLSMALLINT table_length, SQLCHAR* column,
                         SQLSMALLINT column_length) noexcept {
    return CatalogEntry(h, false, [&](CatalogCall& call) {
        return CatalogColumns(call, NarrowText(table, table_length),
                              NarrowText(column, column_length));
    });
}

SQLRETURN SQLSpecialColumnsBody(SQLHSTMT h, SQLUSMALLINT identifier, SQLCHAR*, SQLSMALLINT,
                                SQLCHAR*, SQLSMALLINT, SQLCHAR* table, SQLSMALLINT table_length,
                                SQLUSMALLINT, SQLUSMALLINT) noexcept {
    return CatalogEntry(h, false, [&](CatalogCall& call) {
        return CatalogSpecialColumns(call, identifier, NarrowText(table, table_length));
    });
}

SQLRETURN SQLGetTypeInfoBody(SQLHSTMT h, SQLSMALLINT data_type) noexcept {
    return CatalogEntry(h, false,
                        [&](CatalogCall& call) { return CatalogTypeInfo(call, data_type); });
}

SQLRETURN SQLPrimaryKeysBody(SQLHSTMT h, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT,
                             SQLCHAR* table, SQLSMALLINT table_length) noexcept {
    return CatalogEntry(h, false, [&](CatalogCall& call) {
        return CatalogPrimaryKeys(call, NarrowText(table, table_length));
    });
}

SQLRETURN SQL_API SQLTables(SQLHSTMT stmt, SQLCHAR* catalog, SQLSMALLINT catalog_length,
                            SQLCHAR* schema, SQLSMALLINT schema_length, SQLCHAR* table,
                            SQLSMALLINT table_length, SQLCHAR* types, SQLSMALLINT types_length) {
    return SQLTablesBody(stmt, catalog, catalog_length, schema, schema_length, table,
                         table_length, types, types_length);
}
SQLRETURN SQL_API SQLColumns(SQLHSTMT stmt, SQLCHAR* catalog, SQLSMALLINT catalog_length,
                             SQLCHAR* schema, SQLSMALLINT schema_length, SQLCHAR* table,
                             SQLSMALLINT table_length, SQLCHAR* column,
                             SQLSMALLINT column_length) {
    return SQLColumnsBody(stmt, catalog, catalog_length, schema, schema_length, table,
                          table_length, column, column_length);
}
SQLRETURN SQL_API SQLSpecialColumns(SQLHSTMT stmt, SQLUSMALLINT identifier, SQLCHAR* catalog,
                                    SQLSMALLINT catalog_length, SQLCHAR* schema,
                                    SQLSMALLINT schema_length, SQLCHAR* table,
                                    SQLSMALLINT table_length, SQLUSMALLINT scope,
                                    SQLUSMALLINT nullable) {
    return SQLSpecialColumnsBody(stmt, identifier, catalog, catalog_length, schema, schema_length,
                                 table, table_length, scope, nullable);
}
SQLRETURN SQL_API SQLGetTypeInfo(SQLHSTMT stmt, SQLSMALLINT data_type) {
    return SQLGetTypeInfoBody(stmt, data_type);
}
SQLRETURN SQL_API SQLPrimaryKeys(SQLHSTMT stmt, SQLCHAR* catalog, SQLSMALLINT catalog_length,
                                 SQLCHAR* schema, SQLSMALLINT schema_length, SQLCHAR* table,
                                 SQLSMALLINT table_length) {
    return SQLPrimaryKeysBody(stmt, catalog, catalog_length, schema, schema_length, table,
                              table_length);
}
