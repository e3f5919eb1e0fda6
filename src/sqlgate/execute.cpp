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
#include "basekit/diag_log.h"
#include "sqlgate/param_spool.h"
#include "sqlgate/param_values.h"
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

namespace {

// The statement text as an EX_MAZOVIA heap copy; the statement's diagnostic is posted on
// failure (a null copy with nothing posted is out of memory, which prepare() reports).
bool text_copy(StmtRecord* stmt, const SQLCHAR* text, SQLINTEGER length, char** out) {
    const char* t = reinterpret_cast<const char*>(text);
    const bool utf8 = (stmt->text_flags & DBC_UTF8) != 0;
    const int32_t n = utf8 ? OdbcUtf8TextLength(t, length) : OdbcTextLength(t, length);
    if (n < 0) {
        post(stmt, n == -2 ? 70 : 69, __LINE__);
        return false;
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
    *out = copy;
    return true;
}

bool wide_text_copy(StmtRecord* stmt, const SQLWCHAR* text, SQLINTEGER length, char** out) {
    const auto* units = reinterpret_cast<const uint16_t*>(text);
    const int32_t n = OdbcWideTextLength(units, length);
    if (n < 0) {
        post(stmt, 69, __LINE__);
        return false;
    }
    const int32_t need = UTF16_To_EX_MAZOVIA(nullptr, units, n);
    char* copy = heap_text(need);
    if (copy) {
        UTF16_To_EX_MAZOVIA(copy, units, n);
        copy[need] = 0;
    }
    *out = copy;
    return true;
}

// The end of a finished execution: the spool file goes, the result is described and the
// output values are delivered unless an error was posted on the way.
SQLRETURN executed(StmtRecord* stmt, HandleValue v) {
    ParamSpoolFree(&stmt->spool);
    IrdDescribe(v);
    const int32_t diags = DiagReturnCode(stmt);
    if (diags < 0)
        return SQL_ERROR;
    if (stmt->state_flags & STMT_OUTPUT_PENDING)
        OutputParamsCopy(stmt);
    return DiagReturnCode(stmt) != 0 ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS;
}

SQLRETURN execute(StmtRecord* stmt, HandleValue v) {
    // Data of an execution the application abandoned never reaches a new one.
    ParamSpoolFree(&stmt->spool);
    ParamCallbacks callbacks;
    ParamCallbacksInit(&callbacks, stmt, v);
    const int32_t r = QueryExecute(stmt->query, &callbacks.source, 0);
    if (r == 1)
        return SQL_NEED_DATA;
    if (r != 0) {
        ParamSpoolFree(&stmt->spool);
        return SQL_ERROR;
    }
    return executed(stmt, v);
}

// The end of every execution entry point: no output values wait past it.
SQLRETURN finish(StmtRecord* stmt, SQLRETURN rc) {
    stmt->state_flags &= static_cast<uint16_t>(~STMT_OUTPUT_PENDING);
    return done(stmt, rc);
}

HandleValue value_of(SQLHSTMT h) { return static_cast<HandleValue>(reinterpret_cast<uintptr_t>(h)); }

} // namespace

SQLRETURN SQLPrepareBody(SQLHSTMT handle, SQLCHAR* text, SQLINTEGER length) noexcept {
    StmtRecord* stmt = lock_stmt(handle);
    if (!stmt)
        return SQL_INVALID_HANDLE;
    if (StmtRefusedUnconnected(stmt, __LINE__))
        return done(stmt, SQL_ERROR);
    char* copy = nullptr;
    if (!text_copy(stmt, text, length, &copy))
        return done(stmt, SQL_ERROR);
    return done(stmt, prepare(stmt, copy));
}

SQLRETURN SQLPrepareWBody(SQLHSTMT handle, SQLWCHAR* text, SQLINTEGER length) noexcept {
    StmtRecord* stmt = lock_stmt(handle);
    if (!stmt)
        return SQL_INVALID_HANDLE;
    if (StmtRefusedUnconnected(stmt, __LINE__))
        return done(stmt, SQL_ERROR);
    char* copy = nullptr;
    if (!wide_text_copy(stmt, text, length, &copy))
        return done(stmt, SQL_ERROR);
    return done(stmt, prepare(stmt, copy));
}

SQLRETURN SQLExecDirectBody(SQLHSTMT handle, SQLCHAR* text, SQLINTEGER length) noexcept {
    StmtRecord* stmt = lock_stmt(handle);
    if (!stmt)
        return SQL_INVALID_HANDLE;
    if (StmtRefusedUnconnected(stmt, __LINE__))
        return finish(stmt, SQL_ERROR);
    char* copy = nullptr;
    if (!text_copy(stmt, text, length, &copy) || prepare(stmt, copy) != SQL_SUCCESS)
        return finish(stmt, SQL_ERROR);
    return finish(stmt, execute(stmt, value_of(handle)));
}

SQLRETURN SQLExecDirectWBody(SQLHSTMT handle, SQLWCHAR* text, SQLINTEGER length) noexcept {
    StmtRecord* stmt = lock_stmt(handle);
    if (!stmt)
        return SQL_INVALID_HANDLE;
    if (StmtRefusedUnconnected(stmt, __LINE__))
        return finish(stmt, SQL_ERROR);
    char* copy = nullptr;
    if (!wide_text_copy(stmt, text, length, &copy) || prepare(stmt, copy) != SQL_SUCCESS)
        return finish(stmt, SQL_ERROR);
    return finish(stmt, execute(stmt, value_of(handle)));
}

SQLRETURN SQLExecuteBody(SQLHSTMT handle) noexcept {
    StmtRecord* stmt = lock_stmt(handle);
    if (!stmt)
        return SQL_INVALID_HANDLE;
    if (StmtRefusedUnconnected(stmt, __LINE__))
        return finish(stmt, SQL_ERROR);
    return finish(stmt, execute(stmt, value_of(handle)));
}

SQLRETURN SQLParamDataBody(SQLHSTMT handle, SQLPOINTER* value) noexcept {
    StmtRecord* stmt = lock_stmt(handle);
    if (!stmt)
        return SQL_INVALID_HANDLE;
    if (StmtRefusedUnconnected(stmt, __LINE__))
        return finish(stmt, SQL_ERROR);
    ParamSpoolFile* spool = stmt->spool;
    if (!spool) {
        post(stmt, 60, __LINE__);
        return finish(stmt, SQL_ERROR);
    }
    if (spool->state == 0) {
        spool->state = 1;
        if (value)
            *value = spool->token;
        return finish(stmt, SQL_NEED_DATA);
    }
    const SQLRETURN flushed = ParamSpoolFlush(stmt, spool);
    if (flushed != SQL_SUCCESS) {
        // The value cannot be sent: the data at execution is over.
        ParamSpoolFree(&stmt->spool);
        return finish(stmt, flushed);
    }
    const HandleValue v = value_of(handle);
    ParamCallbacks callbacks;
    ParamCallbacksInit(&callbacks, stmt, v);
    const int32_t r = QueryExecute(stmt->query, &callbacks.source, 1);
    if (r == 0)
        return finish(stmt, executed(stmt, v));
    if (r == 1) {
        if (!stmt->spool || stmt->spool->state != 0) {
            SaveToLogFFrm(0, kSource, __LINE__, "data needed without a waiting spool file");
            post(stmt, 36, __LINE__);
            ParamSpoolFree(&stmt->spool);
            return finish(stmt, SQL_ERROR);
        }
        stmt->spool->state = 1;
        if (value)
            *value = stmt->spool->token;
        return finish(stmt, SQL_NEED_DATA);
    }
    ParamSpoolFree(&stmt->spool);
    return finish(stmt, SQL_ERROR);
}

SQLRETURN SQLPutDataBody(SQLHSTMT handle, SQLPOINTER data, SQLLEN length) noexcept {
    StmtRecord* stmt = lock_stmt(handle);
    if (!stmt)
        return SQL_INVALID_HANDLE;
    if (StmtRefusedUnconnected(stmt, __LINE__))
        return done(stmt, SQL_ERROR);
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
    if (StmtRefusedUnconnected(stmt, __LINE__))
        return done(stmt, SQL_ERROR);
    if (count)
        *count = -1;
    return done(stmt, SQL_SUCCESS);
}

SQLRETURN SQLMoreResultsBody(SQLHSTMT handle) noexcept {
    StmtRecord* stmt = lock_stmt(handle);
    if (!stmt)
        return SQL_INVALID_HANDLE;
    if (StmtRefusedUnconnected(stmt, __LINE__))
        return done(stmt, SQL_ERROR);
    StmtCloseCursor(stmt);
    return done(stmt, SQL_NO_DATA);
}

SQLRETURN SQLCloseCursorBody(SQLHSTMT handle) noexcept {
    StmtRecord* stmt = lock_stmt(handle);
    if (!stmt)
        return SQL_INVALID_HANDLE;
    if (StmtRefusedUnconnected(stmt, __LINE__))
        return done(stmt, SQL_ERROR);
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

// Nothing runs that could be cancelled.  The statement is never waited for: a cancel comes
// from another thread while the statement's own call holds it.  One that no call holds is
// taken without waiting, so that a statement without an engine is refused as elsewhere.
SQLRETURN SQLCancelBody(SQLHSTMT handle) noexcept {
    const HandleValue v = value_of(handle);
    if (!HandleIsLive(v, HANDLE_TYPE_STMT))
        return SQL_INVALID_HANDLE;
    auto* stmt = static_cast<StmtRecord*>(HandleLock(v, HANDLE_TYPE_STMT, 1));
    if (!stmt)
        return SQL_SUCCESS;
    SQLRETURN rc = SQL_SUCCESS;
    if (!stmt->engine) {
        ClearDiags(stmt);
        if (StmtRefusedUnconnected(stmt, __LINE__))
            rc = SQL_ERROR;
    }
    return done(stmt, rc);
}

// The data source has no transactions: nothing to commit or roll back, for a live environment
// or connection.
SQLRETURN SQLEndTranBody(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT) noexcept {
    if (type != SQL_HANDLE_ENV && type != SQL_HANDLE_DBC)
        return SQL_INVALID_HANDLE;
    return HandleIsLive(static_cast<HandleValue>(reinterpret_cast<uintptr_t>(handle)), type)
               ? SQL_SUCCESS
               : SQL_INVALID_HANDLE;
}

SQLRETURN SQL_API SQLPrepare(SQLHSTMT stmt, SQLCHAR* text, SQLINTEGER length) {
    return SQLPrepareBody(stmt, text, length);
}
SQLRETURN SQL_API SQLPrepareW(SQLHSTMT stmt, SQLWCHAR* text, SQLINTEGER length) {
    return SQLPrepareWBody(stmt, text, length);
}
SQLRETURN SQL_API SQLExecDirect(SQLHSTMT stmt, SQLCHAR* text, SQLINTEGER length) {
    return SQLExecDirectBody(stmt, text, length);
}
SQLRETURN SQL_API SQLExecDirectW(SQLHSTMT stmt, SQLWCHAR* text, SQLINTEGER length) {
    return SQLExecDirectWBody(stmt, text, length);
}
SQLRETURN SQL_API SQLExecute(SQLHSTMT stmt) { return SQLExecuteBody(stmt); }
SQLRETURN SQL_API SQLParamData(SQLHSTMT stmt, SQLPOINTER* value) {
    return SQLParamDataBody(stmt, value);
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
