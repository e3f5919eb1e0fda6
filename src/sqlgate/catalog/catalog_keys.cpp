// SQLStatistics and SQLForeignKeys: the engine builds a small result table from its own
// dictionary with a script; the table's rows go through the ordinary fetch path.
#include "sqlgate/catalog/catalog_api.h"
#include "sqlgate/catalog/catalog_bodies.h"

#include <string.h>

namespace {

#include "sqlgate/catalog/catalog_columns.inc"
#include "sqlgate/catalog/engine_scripts.inc"

constexpr int32_t kIndexTableLimit = 9;
constexpr int32_t kKeyTableLimit = 11;

CatalogParam text_param(const char* value, int32_t length, HandleValue v) {
    return CatalogParam{value, length, kCatalogParamText, v};
}

// A foreign-key table name: null gives the empty text, anything doubtful the marker "1".
bool key_table_name(CatalogCall& call, CatalogText t, int32_t measured, char* out,
                    int32_t* length) {
    if (measured < 0 || !t.text) {
        out[0] = '\0';
        *length = 0;
        return true;
    }
    if (!call.normalise(t, measured, kKeyTableLimit, false, out, length))
        return false;
    CatalogForeignKeyName(out, length);
    return true;
}

} // namespace

SQLRETURN CatalogStatistics(CatalogCall& call, CatalogText table, SQLUSMALLINT unique) noexcept {
    if (!call.catalog_name())
        return SQL_ERROR;
    int32_t mt = 0;
    if (!call.measure(table, &mt))
        return SQL_ERROR;
    char name[kCatalogArgBuffer];
    int32_t nl = 0;
    if (!call.normalise(table, mt, kIndexTableLimit, true, name, &nl))
        return SQL_ERROR;
    const CatalogParam params[] = {
        text_param(name, nl, call.handle()),
        CatalogParam{unique == SQL_INDEX_ALL ? "1" : "0", 1, 0, call.handle()}};
    if (call.cursor_open()) {
        call.run_call(kStatisticsScript, params, 2);
        return SQL_ERROR;
    }
    if (!call.describe(kStatisticsColumns, kStatisticsColumnsCount) ||
        !call.run_call(kStatisticsScript, params, 2))
        return SQL_ERROR;
    return call.summary();
}

SQLRETURN CatalogForeignKeys(CatalogCall& call, CatalogText pk_table,
                             CatalogText fk_table) noexcept {
    char var[9];
    if (!call.catalog_table(var) || !call.catalog_name(2))
        return SQL_ERROR;
    int32_t mp = 0, mf = 0;
    if (!call.measure(pk_table, &mp) || !call.measure(fk_table, &mf))
        return SQL_ERROR;
    if ((mp < 0 || !pk_table.text) && (mf < 0 || !fk_table.text)) {
        call.post(59, __LINE__);
        return SQL_ERROR;
    }
    char pk[kCatalogArgBuffer], fk[kCatalogArgBuffer];
    int32_t pl = 0, fl = 0;
    if (!key_table_name(call, pk_table, mp, pk, &pl) || !key_table_name(call, fk_table, mf, fk, &fl))
        return SQL_ERROR;
    const CatalogParam params[] = {text_param(fk, fl, call.handle()),
                                   text_param(pk, pl, call.handle())};
    if (call.cursor_open()) {
        call.run_call(kForeignKeysScript, params, 2);
        return SQL_ERROR;
    }
    if (!call.describe(kForeignKeyColumns, kForeignKeyColumnsCount, 5) ||
        !call.run_call(kForeignKeysScript, params, 2))
        return SQL_ERROR;
    return call.summary();
}

SQLRETURN SQLStatisticsBody(SQLHSTMT h, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT,
                            SQLCHAR* table, SQLSMALLINT table_length, SQLUSMALLINT unique,
                            SQLUSMALLINT) noexcept {
    return CatalogEntry(h, false, [&](CatalogCall& call) {
        return CatalogStatistics(call, NarrowText(table, table_length), unique);
    });
}

SQLRETURN SQLForeignKeysBody(SQLHSTMT h, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT,
                             SQLCHAR* pk_table, SQLSMALLINT pk_length, SQLCHAR*, SQLSMALLINT,
                             SQLCHAR*, SQLSMALLINT, SQLCHAR* fk_table,
                             SQLSMALLINT fk_length) noexcept {
    return CatalogEntry(h, false, [&](CatalogCall& call) {
        return CatalogForeignKeys(call, NarrowText(pk_table, pk_length),
                                  NarrowText(fk_table, fk_length));
    });
}

SQLRETURN SQL_API SQLStatistics(SQLHSTMT stmt, SQLCHAR* catalog, SQLSMALLINT catalog_length,
                                SQLCHAR* schema, SQLSMALLINT schema_length, SQLCHAR* table,
                                SQLSMALLINT table_length, SQLUSMALLINT unique,
                                SQLUSMALLINT reserved) {
    return SQLStatisticsBody(stmt, catalog, catalog_length, schema, schema_length, table,
                             table_length, unique, reserved);
}
SQLRETURN SQL_API SQLForeignKeys(SQLHSTMT stmt, SQLCHAR* pk_catalog, SQLSMALLINT pk_catalog_length,
                                 SQLCHAR* pk_schema, SQLSMALLINT pk_schema_length,
                                 SQLCHAR* pk_table, SQLSMALLINT pk_table_length,
                                 SQLCHAR* fk_catalog, SQLSMALLINT fk_catalog_length,
                                 SQLCHAR* fk_schema, SQLSMALLINT fk_schema_length,
                                 SQLCHAR* fk_table, SQLSMALLINT fk_table_length) {
    return SQLForeignKeysBody(stmt, pk_catalog, pk_catalog_length, pk_schema, pk_schema_length,
                              pk_table, pk_table_length, fk_catalog, fk_catalog_length,
                              fk_schema, fk_schema_length, fk_table, fk_table_length);
}
