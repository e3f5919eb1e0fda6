// The bodies of the catalog entry points, shared by the 8-bit and the wide exports: one body
// per function, the CatalogCall carrying the argument decoder and the length producers.
#pragma once

#include "sqlgate/catalog/catalog.h"
#include "sqlgate/handles.h"

SQLRETURN CatalogTables(CatalogCall& call, CatalogText catalog, CatalogText schema,
                        CatalogText table, CatalogText types) noexcept;
SQLRETURN CatalogColumns(CatalogCall& call, CatalogText table, CatalogText column) noexcept;
SQLRETURN CatalogSpecialColumns(CatalogCall& call, SQLUSMALLINT identifier,
                                CatalogText table) noexcept;
SQLRETURN CatalogTypeInfo(CatalogCall& call, SQLSMALLINT data_type) noexcept;
SQLRETURN CatalogPrimaryKeys(CatalogCall& call, CatalogText table) noexcept;
SQLRETURN CatalogStatistics(CatalogCall& call, CatalogText table, SQLUSMALLINT unique) noexcept;
SQLRETURN CatalogForeignKeys(CatalogCall& call, CatalogText pk_table,
                             CatalogText fk_table) noexcept;
SQLRETURN CatalogProcedures(CatalogCall& call, CatalogText procedure) noexcept;
SQLRETURN CatalogProcedureColumns(CatalogCall& call, CatalogText procedure,
                                  CatalogText column) noexcept;
SQLRETURN CatalogTablePrivileges(CatalogCall& call, CatalogText table) noexcept;
SQLRETURN CatalogColumnPrivileges(CatalogCall& call, CatalogText table,
                                  CatalogText column) noexcept;

// Locks the statement and runs `body` with its CatalogCall; -2 for an invalid handle.
template <class Body> SQLRETURN CatalogEntry(SQLHSTMT h, bool wide, Body body) noexcept {
    const HandleValue v = static_cast<HandleValue>(reinterpret_cast<uintptr_t>(h));
    auto* stmt = static_cast<StmtRecord*>(HandleLock(v, HANDLE_TYPE_STMT, 0));
    if (!stmt)
        return SQL_INVALID_HANDLE;
    CatalogCall call(stmt, v, wide);
    if (StmtRefusedUnconnected(stmt, __LINE__))
        return SQL_ERROR;
    return body(call);
}

inline CatalogText NarrowText(SQLCHAR* text, SQLSMALLINT length) { return {text, length}; }
inline CatalogText WideText(SQLWCHAR* text, SQLSMALLINT length) { return {text, length}; }
