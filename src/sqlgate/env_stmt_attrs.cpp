// Environment and statement attributes; see env_stmt_attrs.h.
#include "sqlgate/env_stmt_attrs.h"

#include "basekit/diag_log.h"
#include "sqlgate/descriptors.h"
#include "sqlgate/diagnostics.h"
#include "sqlgate/handles.h"
#include "sqlgate/records.h"

#include <stdio.h>

namespace {

constexpr const char* kSource = "sqlgate/env_stmt_attrs";

HandleValue value_of(const void* h) {
    return static_cast<HandleValue>(reinterpret_cast<uintptr_t>(h));
}

SQLRETURN finish(const void* record) {
    const int32_t rc = DiagReturnCode(record);
    return rc < 0 ? SQL_ERROR : rc > 0 ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS;
}

void post_number(void* record, int32_t attribute, int line) {
    char text[16];
    snprintf(text, sizeof text, "0x%x", static_cast<unsigned>(attribute));
    PostDiag(record, 69, 0, text, -1, -1, line, kSource);
}

void post_stmt(StmtRecord* stmt, int32_t state, int line) {
    PostDiag(stmt, state, 0, nullptr, stmt->diag_row, stmt->diag_column, line, kSource);
}

// A statement's value with the type field of one of its implicit descriptors.
HandleValue implicit_value(HandleValue stmt, int type) {
    return (stmt & ~(static_cast<HandleValue>(0xF) << 20)) | (static_cast<HandleValue>(type) << 20);
}

bool fits_int32(intptr_t v) { return v >= INT32_MIN && v <= INT32_MAX; }

SQLRETURN get_stmt(SQLHSTMT handle, SQLINTEGER attribute, SQLPOINTER value,
                   SQLINTEGER* string_length) {
    auto* stmt = static_cast<StmtRecord*>(HandleLock(value_of(handle), HANDLE_TYPE_STMT, 0));
    if (!stmt)
        return SQL_INVALID_HANDLE;
    ClearDiags(stmt);
    uint64_t answer = 0;
    int32_t width = 8;
    bool known = true;
    // The descriptor answers read the ARD or APD in use.
    auto from_app = [&](bool row, auto field) {
        AppDesc* d = row ? StmtArd(stmt) : StmtApd(stmt);
        if (!d) {
            post_stmt(stmt, 36, __LINE__);
            known = false;
            return;
        }
        answer = field(d);
        HandleUnlock(d->header.slot_number);
    };
    switch (attribute) {
    case SQL_ATTR_ASYNC_ENABLE:
    case SQL_ATTR_CURSOR_TYPE:
    case SQL_ATTR_ROW_NUMBER:
    case SQL_ATTR_CURSOR_SCROLLABLE:
        answer = 0;
        break;
    case SQL_ATTR_CONCURRENCY:
    case SQL_ATTR_RETRIEVE_DATA:
    case SQL_ATTR_CURSOR_SENSITIVITY:
        answer = 1;
        break;
    case SQL_ATTR_ROW_BIND_TYPE:
        from_app(true, [](AppDesc* d) -> uint64_t { return d->bind_type; });
        break;
    case SQL_ROWSET_SIZE:
        answer = static_cast<uint32_t>(stmt->rowset_size);
        width = 4;
        break;
    case SQL_ATTR_PARAM_BIND_OFFSET_PTR:
        from_app(false, [](AppDesc* d) -> uint64_t { return reinterpret_cast<uintptr_t>(d->bind_offset_ptr); });
        break;
    case SQL_ATTR_PARAM_BIND_TYPE:
        from_app(false, [](AppDesc* d) -> uint64_t { return d->bind_type; });
        break;
    case SQL_ATTR_PARAM_OPERATION_PTR:
        from_app(false, [](AppDesc* d) -> uint64_t { return reinterpret_cast<uintptr_t>(d->array_status_ptr); });
        break;
    case SQL_ATTR_PARAM_STATUS_PTR:
        answer = reinterpret_cast<uintptr_t>(stmt->ipd.array_status_ptr);
        break;
    case SQL_ATTR_PARAMS_PROCESSED_PTR:
        answer = reinterpret_cast<uintptr_t>(stmt->ipd.rows_processed_ptr);
        break;
    case SQL_ATTR_PARAMSET_SIZE:
        from_app(false, [](AppDesc* d) -> uint64_t { return d->array_size; });
        break;
    case SQL_ATTR_ROW_BIND_OFFSET_PTR:
        from_app(true, [](AppDesc* d) -> uint64_t { return reinterpret_cast<uintptr_t>(d->bind_offset_ptr); });
        break;
    case SQL_ATTR_ROW_OPERATION_PTR:
        from_app(true, [](AppDesc* d) -> uint64_t { return reinterpret_cast<uintptr_t>(d->array_status_ptr); });
        break;
    case SQL_ATTR_ROW_STATUS_PTR:
        answer = reinterpret_cast<uintptr_t>(stmt->ird.array_status_ptr);
        break;
    case SQL_ATTR_ROWS_FETCHED_PTR:
        answer = reinterpret_cast<uintptr_t>(stmt->ird.rows_processed_ptr);
        break;
    case SQL_ATTR_ROW_ARRAY_SIZE:
        from_app(true, [](AppDesc* d) -> uint64_t { return d->array_size; });
        break;
    case SQL_ATTR_APP_ROW_DESC:
        answer = stmt->explicit_ard ? stmt->explicit_ard : implicit_value(stmt->own, HANDLE_TYPE_ARD);
        break;
    case SQL_ATTR_APP_PARAM_DESC:
        answer = stmt->explicit_apd ? stmt->explicit_apd : implicit_value(stmt->own, HANDLE_TYPE_APD);
        break;
    case SQL_ATTR_IMP_ROW_DESC:
        answer = implicit_value(stmt->own, HANDLE_TYPE_IRD);
        break;
    case SQL_ATTR_IMP_PARAM_DESC:
        answer = implicit_value(stmt->own, HANDLE_TYPE_IPD);
        break;
    case SQL_ATTR_METADATA_ID:
        answer = (stmt->text_flags & DBC_METADATA_ID) ? 1 : 0;
        break;
    case kStmtAttrExtendedCatalog:
        answer = (stmt->state_flags & 0x02) ? 1 : 0;
        width = 4;
        break;
    case SQL_ATTR_QUERY_TIMEOUT:
    case SQL_ATTR_MAX_ROWS:
    case SQL_ATTR_NOSCAN:
    case SQL_ATTR_MAX_LENGTH:
    case SQL_ATTR_KEYSET_SIZE:
    case SQL_ATTR_SIMULATE_CURSOR:
    case SQL_ATTR_USE_BOOKMARKS:
    case SQL_ATTR_ENABLE_AUTO_IPD:
    case SQL_ATTR_FETCH_BOOKMARK_PTR:
        post_stmt(stmt, 76, __LINE__);
        known = false;
        break;
    default:
        post_stmt(stmt, 72, __LINE__);
        known = false;
        break;
    }
    if (known) {
        if (!value) {
            post_stmt(stmt, 36, __LINE__);
        } else {
            if (width == 4)
                *static_cast<uint32_t*>(value) = static_cast<uint32_t>(answer);
            else
                *static_cast<uint64_t*>(value) = answer;
            if (string_length)
                *string_length = width;
        }
    }
    const SQLRETURN rc = finish(stmt);
    HandleUnlock(stmt->header.slot_number);
    return rc;
}

SQLRETURN set_stmt(SQLHSTMT handle, SQLINTEGER attribute, SQLPOINTER value) {
    const HandleValue v = value_of(handle);
    auto* stmt = static_cast<StmtRecord*>(HandleLock(v, HANDLE_TYPE_STMT, 0));
    if (!stmt)
        return SQL_INVALID_HANDLE;
    ClearDiags(stmt);
    if (StmtRefusedUnconnected(stmt, __LINE__)) {
        HandleUnlock(stmt->header.slot_number);
        return SQL_ERROR;
    }
    const intptr_t n = reinterpret_cast<intptr_t>(value);
    bool info_without_record = false;
    // The descriptor attributes write the ARD or APD in use.
    auto to_app = [&](bool row, auto store) {
        AppDesc* d = row ? StmtArd(stmt) : StmtApd(stmt);
        if (!d) {
            post_stmt(stmt, 36, __LINE__);
            return;
        }
        store(d);
        HandleUnlock(d->header.slot_number);
    };
    auto out_of_int32 = [&](const char* what) {
        SaveToLogFFrm(0, kSource, __LINE__, "%s %lld out of range", what,
                      static_cast<long long>(n));
        post_stmt(stmt, 36, __LINE__);
    };
    switch (attribute) {
    case SQL_ATTR_ASYNC_ENABLE:
        if (n != 0)
            post_stmt(stmt, 76, __LINE__);
        break;
    case SQL_ATTR_CURSOR_TYPE:
        if (n != 0)
            post_stmt(stmt, 7, __LINE__);
        break;
    case SQL_ATTR_CONCURRENCY:
    case SQL_ATTR_RETRIEVE_DATA:
        if (n != 1)
            post_stmt(stmt, 7, __LINE__);
        break;
    case SQL_ATTR_ROW_BIND_TYPE:
    case SQL_ATTR_PARAM_BIND_TYPE:
        to_app(attribute == SQL_ATTR_ROW_BIND_TYPE,
               [&](AppDesc* d) { d->bind_type = static_cast<uint32_t>(n); });
        if (!fits_int32(n))
            out_of_int32("bind type");
        break;
    case SQL_ROWSET_SIZE:
        stmt->rowset_size = static_cast<int32_t>(n);
        if (!fits_int32(n))
            out_of_int32("rowset size");
        break;
    case SQL_ATTR_PARAM_BIND_OFFSET_PTR:
        to_app(false, [&](AppDesc* d) { d->bind_offset_ptr = value; });
        break;
    case SQL_ATTR_PARAM_OPERATION_PTR:
        to_app(false, [&](AppDesc* d) { d->array_status_ptr = value; });
        break;
    case SQL_ATTR_PARAM_STATUS_PTR:
        stmt->ipd.array_status_ptr = value;
        break;
    case SQL_ATTR_PARAMS_PROCESSED_PTR:
        stmt->ipd.rows_processed_ptr = value;
        break;
    case SQL_ATTR_PARAMSET_SIZE:
        if (n != 1)
            post_stmt(stmt, 77, __LINE__);
        break;
    case SQL_ATTR_ROW_BIND_OFFSET_PTR:
        to_app(true, [&](AppDesc* d) { d->bind_offset_ptr = value; });
        break;
    case SQL_ATTR_ROW_OPERATION_PTR:
        to_app(true, [&](AppDesc* d) { d->array_status_ptr = value; });
        break;
    case SQL_ATTR_ROW_STATUS_PTR:
        stmt->ird.array_status_ptr = value;
        break;
    case SQL_ATTR_ROWS_FETCHED_PTR:
        stmt->ird.rows_processed_ptr = value;
        break;
    case SQL_ATTR_ROW_ARRAY_SIZE:
        to_app(true, [&](AppDesc* d) { d->array_size = static_cast<uint32_t>(n); });
        if (static_cast<uintptr_t>(n) > UINT32_MAX) {
            SaveToLogFFrm(0, kSource, __LINE__, "row array size %llu cut",
                          static_cast<unsigned long long>(static_cast<uintptr_t>(n)));
            info_without_record = true;
        }
        break;
    case SQL_ATTR_APP_ROW_DESC:
        StmtSetArd(stmt, static_cast<HandleValue>(static_cast<uintptr_t>(n)), v);
        break;
    case SQL_ATTR_APP_PARAM_DESC:
        StmtSetApd(stmt, static_cast<HandleValue>(static_cast<uintptr_t>(n)), v);
        break;
    case SQL_ATTR_METADATA_ID:
        if (n == 1)
            stmt->text_flags |= DBC_METADATA_ID;
        else if (n == 0)
            stmt->text_flags &= static_cast<uint16_t>(~DBC_METADATA_ID);
        else
            post_stmt(stmt, 36, __LINE__);
        break;
    case kStmtAttrExtendedCatalog:
        if (n == 0)
            stmt->state_flags &= static_cast<uint16_t>(~0x02);
        else if (n == 1)
            stmt->state_flags |= 0x02;
        break;
    case SQL_ATTR_QUERY_TIMEOUT:
    case SQL_ATTR_MAX_ROWS:
    case SQL_ATTR_NOSCAN:
    case SQL_ATTR_MAX_LENGTH:
    case SQL_ATTR_KEYSET_SIZE:
    case SQL_ATTR_SIMULATE_CURSOR:
    case SQL_ATTR_USE_BOOKMARKS:
    case SQL_ATTR_ROW_NUMBER:
    case SQL_ATTR_ENABLE_AUTO_IPD:
    case SQL_ATTR_FETCH_BOOKMARK_PTR:
        post_stmt(stmt, 76, __LINE__);
        break;
    default:
        post_stmt(stmt, 72, __LINE__);
        break;
    }
    SQLRETURN rc = finish(stmt);
    if (rc == SQL_SUCCESS && info_without_record)
        rc = SQL_SUCCESS_WITH_INFO;
    HandleUnlock(stmt->header.slot_number);
    return rc;
}

} // namespace

SQLRETURN SQLGetEnvAttrBody(SQLHENV handle, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER,
                            SQLINTEGER*) noexcept {
    auto* env = static_cast<EnvRecord*>(HandleLock(value_of(handle), HANDLE_TYPE_ENV, 0));
    if (!env)
        return SQL_INVALID_HANDLE;
    ClearDiags(env);
    int32_t answer = 0;
    bool known = true;
    switch (attribute) {
    case SQL_ATTR_ODBC_VERSION:
        answer = SQL_OV_ODBC3; // whatever was set
        break;
    case SQL_ATTR_CONNECTION_POOLING:
    case SQL_ATTR_CP_MATCH:
        answer = 0;
        break;
    case SQL_ATTR_OUTPUT_NTS:
        answer = 1;
        break;
    default:
        known = false;
        post_number(env, attribute, __LINE__);
        break;
    }
    if (known && value)
        *static_cast<int32_t*>(value) = answer;
    const SQLRETURN rc = finish(env);
    HandleUnlock(env->header.slot_number);
    return rc;
}

SQLRETURN SQLSetEnvAttrBody(SQLHENV handle, SQLINTEGER attribute, SQLPOINTER value,
                            SQLINTEGER) noexcept {
    auto* env = static_cast<EnvRecord*>(HandleLock(value_of(handle), HANDLE_TYPE_ENV, 0));
    if (!env)
        return SQL_INVALID_HANDLE;
    ClearDiags(env);
    const intptr_t n = reinterpret_cast<intptr_t>(value);
    switch (attribute) {
    case SQL_ATTR_ODBC_VERSION:
        // An ODBC 2 application's connections get its date and time types and tripled sizes.
        if (n == SQL_OV_ODBC2)
            env->flags |= DBC_ODBC2 | DBC_UTF8X3;
        break;
    case SQL_ATTR_CONNECTION_POOLING:
        if (n != 0)
            PostDiag(env, 36, 0, nullptr, -1, -1, __LINE__, kSource);
        break;
    case SQL_ATTR_CP_MATCH:
        PostDiag(env, 36, 0, nullptr, -1, -1, __LINE__, kSource);
        break;
    case SQL_ATTR_OUTPUT_NTS:
        if (n != 1)
            PostDiag(env, 76, 0, nullptr, -1, -1, __LINE__, kSource);
        break;
    default:
        post_number(env, attribute, __LINE__);
        break;
    }
    const SQLRETURN rc = finish(env);
    HandleUnlock(env->header.slot_number);
    return rc;
}

SQLRETURN SQLGetStmtAttrBody(SQLHSTMT stmt, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER,
                             SQLINTEGER* string_length) noexcept {
    return get_stmt(stmt, attribute, value, string_length);
}

SQLRETURN SQLGetStmtAttrWBody(SQLHSTMT stmt, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER,
                              SQLINTEGER* string_length) noexcept {
    return get_stmt(stmt, attribute, value, string_length);
}

SQLRETURN SQLSetStmtAttrBody(SQLHSTMT stmt, SQLINTEGER attribute, SQLPOINTER value,
                             SQLINTEGER) noexcept {
    return set_stmt(stmt, attribute, value);
}

SQLRETURN SQLSetStmtAttrWBody(SQLHSTMT stmt, SQLINTEGER attribute, SQLPOINTER value,
                              SQLINTEGER) noexcept {
    return set_stmt(stmt, attribute, value);
}

SQLRETURN SQL_API SQLGetEnvAttr(SQLHENV env, SQLINTEGER attribute, SQLPOINTER value,
                                SQLINTEGER buffer_length, SQLINTEGER* string_length) {
    return SQLGetEnvAttrBody(env, attribute, value, buffer_length, string_length);
}
SQLRETURN SQL_API SQLSetEnvAttr(SQLHENV env, SQLINTEGER attribute, SQLPOINTER value,
                                SQLINTEGER string_length) {
    return SQLSetEnvAttrBody(env, attribute, value, string_length);
}
SQLRETURN SQL_API SQLGetStmtAttr(SQLHSTMT stmt, SQLINTEGER attribute, SQLPOINTER value,
                                 SQLINTEGER buffer_length, SQLINTEGER* string_length) {
    return SQLGetStmtAttrBody(stmt, attribute, value, buffer_length, string_length);
}
SQLRETURN SQL_API SQLGetStmtAttrW(SQLHSTMT stmt, SQLINTEGER attribute, SQLPOINTER value,
                                  SQLINTEGER buffer_length, SQLINTEGER* string_length) {
    return SQLGetStmtAttrWBody(stmt, attribute, value, buffer_length, string_length);
}
SQLRETURN SQL_API SQLSetStmtAttr(SQLHSTMT stmt, SQLINTEGER attribute, SQLPOINTER value,
                                 SQLINTEGER string_length) {
    return SQLSetStmtAttrBody(stmt, attribute, value, string_length);
}
SQLRETURN SQL_API SQLSetStmtAttrW(SQLHSTMT stmt, SQLINTEGER attribute, SQLPOINTER value,
                                  SQLINTEGER string_length) {
    return SQLSetStmtAttrWBody(stmt, attribute, value, string_length);
}
