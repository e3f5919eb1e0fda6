// Handle allocation and release; see handles.h.
#include "sqlgate/handles.h"

#include "basekit/diag_log.h"
#include "sqlgate/descriptors.h"
#include "sqlgate/diagnostics.h"
#include "sqlgate/driver_frame.h"
#include "sqlgate/engine/query.h"
#include "sqlgate/handle_registry.h"
#include "sqlgate/param_spool.h"

namespace {

constexpr const char* kSource = "sqlgate/handles";

HandleValue value_of(SQLHANDLE h) {
    return static_cast<HandleValue>(reinterpret_cast<uintptr_t>(h));
}

SQLHANDLE handle_of(HandleValue v) {
    return reinterpret_cast<SQLHANDLE>(static_cast<uintptr_t>(v));
}

int32_t slot_of(const void* record) {
    return static_cast<const HandleHeader*>(record)->slot_number;
}

void unlock(const void* record) { HandleUnlock(slot_of(record)); }

// A statement being released gives its parameter spool file back (file and name).
void free_spool(StmtRecord* stmt) { ParamSpoolFree(&stmt->spool); }

void unlink_statement(DbcRecord* dbc, StmtRecord* stmt) {
    if (stmt->previous)
        stmt->previous->next = stmt->next;
    else
        dbc->stmt_head = stmt->next;
    if (stmt->next)
        stmt->next->previous = stmt->previous;
    else
        dbc->stmt_tail = stmt->previous;
    stmt->next = stmt->previous = nullptr;
}

void unlink_descriptor(DbcRecord* dbc, DescRecord* desc) {
    if (desc->previous)
        desc->previous->next = desc->next;
    else
        dbc->desc_head = desc->next;
    if (desc->next)
        desc->next->previous = desc->previous;
    else
        dbc->desc_tail = desc->previous;
    desc->next = desc->previous = nullptr;
}

SQLRETURN alloc_env(SQLHANDLE* output) {
    const HandleValue v = HandleAlloc(HANDLE_TYPE_ENV);
    if (v == kHandleAllocFailed)
        return SQL_ERROR;
    if (output)
        *output = handle_of(v);
    auto* env = static_cast<EnvRecord*>(HandleLock(v, HANDLE_TYPE_ENV, 0));
    env->flags = 0;
    env->connection_count = 0;
    unlock(env);
    return SQL_SUCCESS;
}

SQLRETURN alloc_dbc(HandleValue parent, SQLHANDLE* output) {
    auto* env = static_cast<EnvRecord*>(HandleLock(parent, HANDLE_TYPE_ENV, 0));
    if (!env)
        return SQL_INVALID_HANDLE;
    const HandleValue v = HandleAlloc(HANDLE_TYPE_DBC);
    if (v == kHandleAllocFailed) {
        unlock(env);
        return SQL_ERROR;
    }
    if (output)
        *output = handle_of(v);
    auto* dbc = static_cast<DbcRecord*>(HandleLock(v, HANDLE_TYPE_DBC, 0));
    ClearDiags(env);
    ++env->connection_count;
    dbc->stmt_head = dbc->stmt_tail = nullptr;
    dbc->desc_head = dbc->desc_tail = nullptr;
    dbc->env = parent;
    dbc->flags = env->flags & 0xB;
    dbc->flags2 = 0;
    dbc->engine = nullptr;
    dbc->saved_text = nullptr;
    unlock(dbc);
    unlock(env);
    return SQL_SUCCESS;
}

SQLRETURN alloc_stmt(HandleValue parent, SQLHANDLE* output) {
    auto* dbc = static_cast<DbcRecord*>(HandleLock(parent, HANDLE_TYPE_DBC, 0));
    if (!dbc)
        return SQL_INVALID_HANDLE;
    const HandleValue v = HandleAlloc(HANDLE_TYPE_STMT);
    if (v == kHandleAllocFailed) {
        unlock(dbc);
        return SQL_ERROR;
    }
    if (output)
        *output = handle_of(v);
    auto* stmt = static_cast<StmtRecord*>(HandleLock(v, HANDLE_TYPE_STMT, 0));
    ClearDiags(dbc);
    stmt->previous = nullptr;
    stmt->next = dbc->stmt_head;
    if (dbc->stmt_head)
        dbc->stmt_head->previous = stmt;
    else
        dbc->stmt_tail = stmt;
    dbc->stmt_head = stmt;
    stmt->own = v;
    stmt->parent = parent;
    stmt->engine = dbc->engine;
    stmt->spool = nullptr;
    stmt->diag_row = -1;
    stmt->diag_column = -1;
    stmt->rowset_size = 1;
    stmt->text_flags = dbc->flags & 0xF;
    stmt->state_flags = 0;
    StmtArdInit(stmt);
    stmt->explicit_ard = 0;
    StmtApdInit(stmt);
    stmt->explicit_apd = 0;
    StmtIrdInit(stmt);
    StmtIpdInit(stmt);
    stmt->query = QueryCreate(stmt->engine, v); // posts HY001 on the statement when it fails
    const bool made = stmt->query != nullptr;
    unlock(stmt);
    unlock(dbc);
    return made ? SQL_SUCCESS : SQL_ERROR;
}

SQLRETURN alloc_desc(HandleValue parent, SQLHANDLE* output) {
    auto* dbc = static_cast<DbcRecord*>(HandleLock(parent, HANDLE_TYPE_DBC, 0));
    if (!dbc)
        return SQL_INVALID_HANDLE;
    const HandleValue v = HandleAlloc(HANDLE_TYPE_DESC);
    if (v == kHandleAllocFailed) {
        unlock(dbc);
        return SQL_ERROR;
    }
    if (output)
        *output = handle_of(v);
    auto* desc = static_cast<DescRecord*>(HandleLock(v, HANDLE_TYPE_DESC, 0));
    AppDescInit(&desc->desc, dbc->flags);
    desc->previous = nullptr;
    desc->next = dbc->desc_head;
    if (dbc->desc_head)
        dbc->desc_head->previous = desc;
    else
        dbc->desc_tail = desc;
    dbc->desc_head = desc;
    desc->parent = parent;
    desc->own = v;
    desc->use_count = 0;
    unlock(desc);
    unlock(dbc);
    return SQL_SUCCESS;
}

SQLRETURN free_env(HandleValue v) {
    auto* env = static_cast<EnvRecord*>(HandleLock(v, HANDLE_TYPE_ENV, 0));
    if (!env)
        return SQL_INVALID_HANDLE;
    if (env->connection_count != 0)
        SaveToLogFFrm(0, kSource, __LINE__, "environment freed with %d connections",
                      env->connection_count);
    ClearDiags(env);
    HandleFree(v);
    return SQL_SUCCESS;
}

SQLRETURN free_dbc(HandleValue v) {
    auto* dbc = static_cast<DbcRecord*>(HandleLock(v, HANDLE_TYPE_DBC, 0));
    if (!dbc)
        return SQL_INVALID_HANDLE;
    if (dbc->stmt_head)
        ConnFreeStatements(dbc);
    if (dbc->desc_head)
        ConnFreeDescriptors(dbc);
    OdbcHeapFree(dbc->saved_text);
    dbc->saved_text = nullptr;
    OdbcHeapFree(dbc->dsn);
    dbc->dsn = nullptr;
    if (auto* env = static_cast<EnvRecord*>(HandleLock(dbc->env, HANDLE_TYPE_ENV, 0))) {
        --env->connection_count;
        unlock(env);
    } else {
        SaveToLogFFrm(0, kSource, __LINE__, "connection freed without its environment");
    }
    ClearDiags(dbc);
    HandleFree(v);
    return SQL_SUCCESS;
}

SQLRETURN free_desc(HandleValue v) {
    auto* desc = static_cast<DescRecord*>(HandleLock(v, HANDLE_TYPE_DESC, 0));
    if (!desc)
        return SQL_INVALID_HANDLE;
    if (HandleTypeOf(v) != HANDLE_TYPE_DESC || desc->own != v) {
        SaveToLogFFrm(0, kSource, __LINE__, "free of the implicit descriptor 0x%llx",
                      static_cast<unsigned long long>(v));
        unlock(desc);
        return SQL_INVALID_HANDLE;
    }
    ClearDiags(desc);
    auto* dbc = static_cast<DbcRecord*>(HandleLock(desc->parent, HANDLE_TYPE_DBC, 0));
    if (dbc && desc->use_count != 0) {
        for (StmtRecord* s = dbc->stmt_head; s; s = s->next) {
            if (!s->own || !HandleLock(s->own, HANDLE_TYPE_STMT, 0))
                continue;
            if (s->explicit_ard == v)
                StmtSetArd(s, 0, s->own);
            if (s->explicit_apd == v)
                StmtSetApd(s, 0, s->own);
            unlock(s);
        }
        if (desc->use_count != 0)
            SaveToLogFFrm(0, kSource, __LINE__, "descriptor freed in use %d", desc->use_count);
    }
    if (dbc)
        unlink_descriptor(dbc, desc);
    unlock(desc);
    AppDescFree(&desc->desc);
    HandleFree(v);
    if (dbc)
        unlock(dbc);
    return SQL_SUCCESS;
}

} // namespace

void StmtCloseCursor(StmtRecord* stmt) noexcept {
    Ird& ird = stmt->ird;
    auto* records = static_cast<IrdRec*>(ird.records);
    for (int32_t i = ird.allocated - 1; i >= 0; --i) {
        IrdRec& r = records[i];
        if (r.long_data) {
            OdbcHeapFree(r.long_data);
            r.long_data = nullptr;
        }
        if (r.value_location) {
            r.value_location = nullptr;
            r.fetch_flags &= static_cast<uint8_t>(~0x02);
            r.piece_position = 0;
        }
    }
    QueryCloseResult(stmt->query);
}

void StmtUnbindColumns(StmtRecord* stmt) noexcept {
    AppDesc* ard = StmtArd(stmt);
    if (!ard) {
        SaveToLogFFrm(0, kSource, __LINE__, "no ARD to unbind");
        return;
    }
    for (int32_t i = 0; i < ard->allocated; ++i)
        ard->records[i].data_ptr = nullptr;
    ard->record_count = 0;
    unlock(ard);
}

SQLRETURN StmtResetParams(StmtRecord* stmt, HandleValue handle) noexcept {
    SQLRETURN rc = SQL_ERROR;
    if (AppDesc* apd = StmtApd(stmt)) {
        const int32_t a = AppDescSetRecordCount(apd, 0, handle ? handle : DIAG_HANDLE_LOG);
        unlock(apd);
        const int32_t i = IpdSetRecordCount(&stmt->ipd, 0, handle ? handle : DIAG_HANDLE_LOG);
        rc = a == 0 && i == 0 ? SQL_SUCCESS : SQL_ERROR;
    } else {
        PostDiagByHandle(handle ? handle : DIAG_HANDLE_LOG, 36, 0, "no APD", __LINE__, kSource);
    }
    free_spool(stmt);
    return rc;
}

void StmtDestroy(StmtRecord* stmt) noexcept {
    StmtCloseCursor(stmt);
    StmtUnbindColumns(stmt);
    StmtResetParams(stmt, 0);
    QueryDestroy(stmt->query);
    stmt->query = nullptr;
    StmtSetApd(stmt, 0, DIAG_HANDLE_LOG);
    StmtSetArd(stmt, 0, DIAG_HANDLE_LOG);
    free_spool(stmt);
    StmtArdReset(stmt);
    StmtApdReset(stmt);
    StmtIrdReset(stmt);
    StmtIpdReset(stmt);
    DbcRecord* dbc = nullptr;
    if (stmt->parent)
        dbc = static_cast<DbcRecord*>(HandleLock(stmt->parent, HANDLE_TYPE_DBC, 1));
    if (stmt->own) {
        if (HandleRelease(stmt->own) != stmt)
            SaveToLogFFrm(0, kSource, __LINE__, "statement 0x%llx released to another record",
                          static_cast<unsigned long long>(stmt->own));
        stmt->own = 0;
    }
    // From here no other thread reaches the statement.  Without its connection the record
    // stays in the connection's list, which frees it with the connection.
    if (!dbc)
        return;
    stmt->parent = 0;
    ClearDiags(stmt);
    unlink_statement(dbc, stmt);
    unlock(dbc);
    OdbcHeapFree(stmt);
}

void ConnFreeStatements(DbcRecord* dbc) noexcept {
    while (StmtRecord* head = dbc->stmt_head) {
        head->parent = 0;
        if (head->own) {
            if (!HandleLock(head->own, HANDLE_TYPE_STMT, 0))
                continue; // another thread is releasing it and clears its own handle
            StmtDestroy(head);
        }
        unlink_statement(dbc, head);
        ClearDiags(head);
        OdbcHeapFree(head);
    }
}

bool StmtRefusedUnconnected(StmtRecord* stmt, int line) noexcept {
    if (stmt->engine)
        return false;
    PostDiag(stmt, 12, 0, nullptr, stmt->diag_row, stmt->diag_column, line, kSource);
    return true;
}

void ConnFreeDescriptors(DbcRecord* dbc) noexcept {
    while (DescRecord* head = dbc->desc_head) {
        unlink_descriptor(dbc, head);
        AppDescFree(&head->desc);
        HandleFree(head->own);
    }
}

SQLRETURN SQLAllocHandleBody(SQLSMALLINT type, SQLHANDLE input, SQLHANDLE* output) noexcept {
    switch (type) {
    case SQL_HANDLE_ENV:
        return alloc_env(output);
    case SQL_HANDLE_DBC:
        return alloc_dbc(value_of(input), output);
    case SQL_HANDLE_STMT:
        return alloc_stmt(value_of(input), output);
    case SQL_HANDLE_DESC:
        return alloc_desc(value_of(input), output);
    default:
        SaveToLogFFrm(1, kSource, __LINE__, "handle type %d", type);
        return SQL_ERROR;
    }
}

SQLRETURN SQLFreeHandleBody(SQLSMALLINT type, SQLHANDLE handle) noexcept {
    const HandleValue v = value_of(handle);
    switch (type) {
    case SQL_HANDLE_ENV:
        return free_env(v);
    case SQL_HANDLE_DBC:
        return free_dbc(v);
    case SQL_HANDLE_STMT: {
        auto* stmt = static_cast<StmtRecord*>(HandleLock(v, HANDLE_TYPE_STMT, 0));
        if (!stmt)
            return SQL_INVALID_HANDLE;
        StmtDestroy(stmt);
        return SQL_SUCCESS;
    }
    case SQL_HANDLE_DESC:
        return free_desc(v);
    default:
        return SQL_SUCCESS;
    }
}

SQLRETURN SQLFreeStmtBody(SQLHSTMT statement, SQLUSMALLINT option) noexcept {
    const HandleValue v = value_of(statement);
    auto* stmt = static_cast<StmtRecord*>(HandleLock(v, HANDLE_TYPE_STMT, 0));
    if (!stmt)
        return SQL_INVALID_HANDLE;
    ClearDiags(stmt);
    SQLRETURN rc = SQL_SUCCESS;
    switch (static_cast<uint16_t>(option)) {
    case SQL_CLOSE:
        StmtCloseCursor(stmt);
        break;
    case SQL_DROP:
        StmtDestroy(stmt);
        return SQL_SUCCESS;
    case SQL_UNBIND:
        StmtUnbindColumns(stmt);
        break;
    case SQL_RESET_PARAMS:
        rc = StmtResetParams(stmt, v);
        break;
    default:
        PostDiag(stmt, 36, 0, nullptr, stmt->diag_row, stmt->diag_column, __LINE__, kSource);
        rc = SQL_ERROR;
        break;
    }
    unlock(stmt);
    return rc;
}

SQLRETURN SQL_API SQLAllocHandle(SQLSMALLINT type, SQLHANDLE input, SQLHANDLE* output) {
    return SQLAllocHandleBody(type, input, output);
}

SQLRETURN SQL_API SQLFreeHandle(SQLSMALLINT type, SQLHANDLE handle) {
    return SQLFreeHandleBody(type, handle);
}

SQLRETURN SQL_API SQLFreeStmt(SQLHSTMT statement, SQLUSMALLINT option) {
    return SQLFreeStmtBody(statement, option);
}
