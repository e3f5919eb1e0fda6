// Preparing statements and the small statement functions; see execute.h.
#include "sqlgate/execute.h"

#include "basekit/codepage.h"
#include "basekit/unicode.h"
#include "sqlgate/descriptors.h"
#include "sqlgate/diagnostics.h"
#include "sqlgate/driver_frame.h"
#include "sqlgate/engine/query.h"
#include "sqlgate/handles.h"
#include "sqlgate/odbc_text.h"
#include "sqlgate/param_spool.h"
#include "sqlgate/records.h"

#include <string.h>

namespace {

constexpr const char* kSource = "sqlgate/execute";

StmtRecord* lock_stmt(SQLHSTMT h) {
    auto* stmt = static_cast<StmtRecord*>(
        HandleLock(static_cast<HandleValue>(reinterpret_cast<uintptr_t>(h)), HANDLE_TYPE_STMT, 0));
    if (stmt)
        ClearDiags(stmt);
    return stmt;
}

SQLRETURN done(StmtRecord* stmt, SQLRETURN rc) {
    HandleUnlock(stmt->header.slot_number);
    return rc;
}

void post(StmtRecord* stmt, int32_t state, int line) {
    PostDiag(stmt, state, 0, nullptr, stmt->diag_row, stmt->diag_column, line, kSource);
}

// QueryPrepare with the EX_MAZOVIA copy; the IRD is emptied and marked prepared.
SQLRETURN prepare(StmtRecord* stmt, char* text) {
    if (!text) {
        post(stmt, 35, __LINE__);
        return SQL_ERROR;
    }
    uint16_t markers = 0;
    const int32_t r = QueryPrepare(stmt->query, text, static_cast<int32_t>(strlen(text)), &markers);
    OdbcHeapFree(text);
    if (r != 0)
        return SQL_ERROR;
    StmtIrdReset(stmt);
    stmt->ird.state_flags = static_cast<uint16_t>((stmt->ird.state_flags & ~IRD_DESCRIBED) |
                                                  IRD_PREPARED);
    return SQL_SUCCESS;
}

char* heap_text(int32_t size) { return static_cast<char*>(OdbcHeapAlloc(static_cast<uint64_t>(size) + 1)); }

} // namespace

SQLRETURN SQLPrepareBody(SQLHSTMT handle, SQLCHAR* text, SQLINTEGER length) noexcept {
    StmtRecord* stmt = lock_stmt(handle);
    if (!stmt)
        return SQL_INVALID_HANDLE;
    const char* t = reinterpret_cast<const char*>(text);
    const bool utf8 = (stmt->text_flags & DBC_UTF8) != 0;
    const int32_t n = utf8 ? OdbcUtf8TextLength(t, length) : OdbcTextLength(t, length);
    if (n < 0) {
        post(stmt, n == -2 ? 70 : 69, __LINE__);
        return done(stmt, SQL_ERROR);
    }
    const int32_t need = utf8 ? UTF8_To_EX_MAZOVIA(nullptr, t, n)
                              : Windows_1250_To_EX_MAZOVIA(nullptr, t, n);
    char* copy = heap_text(need);
    if (copy) {
        if (utf8)
            UTF8_To_EX_MAZOVIA(copy, t, n);
        else
            Windows_1250_To_EX_MAZOVIA(copy, t, n);
        copy[need] = 0;
    }
    return done(stmt, prepare(stmt, copy));
}

SQLRETURN SQLPrepareWBody(SQLHSTMT handle, SQLWCHAR* text, SQLINTEGER length) noexcept {
    StmtRecord* stmt = lock_stmt(handle);
    if (!stmt)
        return SQL_INVALID_HANDLE;
    const auto* units = reinterpret_cast<const uint16_t*>(text);
    const int32_t n = OdbcWideTextLength(units, length);
    if (n < 0) {
        post(stmt, 69, __LINE__);
        return done(stmt, SQL_ERROR);
    }
    const int32_t need = UTF16_To_EX_MAZOVIA(nullptr, units, n);
    char* copy = heap_text(need);
    if (copy) {
        UTF16_To_EX_MAZOVIA(copy, units, n);
        copy[need] = 0;
    }
    return done(stmt, prepare(stmt, copy));
}

SQLRETURN SQLPutDataBody(SQLHSTMT handle, SQLPOINTER data, SQLLEN length) noexcept {
    StmtRecord* stmt = lock_stmt(handle);
    if (!stmt)
        return SQL_INVALID_HANDLE;
    if (!stmt->spool) {
        post(stmt, 60, __LINE__);
        return done(stmt, SQL_ERROR);
    }
    const SQLRETURN rc = ParamSpoolAppend(stmt, stmt->spool, data, length);
    // A failed piece ends the data at execution.
    if (rc == SQL_ERROR)
        ParamSpoolFree(&stmt->spool);
    return done(stmt, rc);
}

SQLRETURN SQLRowCountBody(SQLHSTMT handle, SQLLEN* count) noexcept {
    StmtRecord* stmt = lock_stmt(handle);
    if (!stmt)
        return SQL_INVALID_HANDLE;
    if (count)
        *count = -1;
    return done(stmt, SQL_SUCCESS);
}

SQLRETURN SQLMoreResultsBody(SQLHSTMT handle) noexcept {
    StmtRecord* stmt = lock_stmt(handle);
    if (!stmt)
        return SQL_INVALID_HANDLE;
    StmtCloseCursor(stmt);
    return done(stmt, SQL_NO_DATA);
}

SQLRETURN SQLCloseCursorBody(SQLHSTMT handle) noexcept {
    StmtRecord* stmt = lock_stmt(handle);
    if (!stmt)
        return SQL_INVALID_HANDLE;
    int32_t open = 0;
    if (QueryIsOpen(stmt->query, &open) != 0)
        return done(stmt, SQL_ERROR);
    if (!open) {
        post(stmt, 19, __LINE__);
        return done(stmt, SQL_ERROR);
    }
    StmtCloseCursor(stmt);
    return done(stmt, SQL_SUCCESS);
}

SQLRETURN SQLCancelBody(SQLHSTMT) noexcept { return SQL_SUCCESS; }

SQLRETURN SQLEndTranBody(SQLSMALLINT, SQLHANDLE, SQLSMALLINT) noexcept { return SQL_SUCCESS; }

SQLRETURN SQL_API SQLPrepare(SQLHSTMT stmt, SQLCHAR* text, SQLINTEGER length) {
    return SQLPrepareBody(stmt, text, length);
}
SQLRETURN SQL_API SQLPrepareW(SQLHSTMT stmt, SQLWCHAR* text, SQLINTEGER length) {
    return SQLPrepareWBody(stmt, text, length);
}
SQLRETURN SQL_API SQLPutData(SQLHSTMT stmt, SQLPOINTER data, SQLLEN length) {
    return SQLPutDataBody(stmt, data, length);
}
SQLRETURN SQL_API SQLRowCount(SQLHSTMT stmt, SQLLEN* count) { return SQLRowCountBody(stmt, count); }
SQLRETURN SQL_API SQLMoreResults(SQLHSTMT stmt) { return SQLMoreResultsBody(stmt); }
SQLRETURN SQL_API SQLCloseCursor(SQLHSTMT stmt) { return SQLCloseCursorBody(stmt); }
SQLRETURN SQL_API SQLCancel(SQLHSTMT stmt) { return SQLCancelBody(stmt); }
SQLRETURN SQL_API SQLEndTran(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT completion) {
    return SQLEndTranBody(type, handle, completion);
}
