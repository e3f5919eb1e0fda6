// Binding result columns; see binding.h.
#include "sqlgate/binding.h"

#include "basekit/codepage.h"
#include "basekit/diag_log.h"
#include "basekit/unicode.h"
#include "sqlgate/convert/type_attrs.h"
#include "sqlgate/descriptors.h"
#include "sqlgate/engine/query.h"
#include "sqlgate/diagnostics.h"
#include "sqlgate/handles.h"
#include "sqlgate/records.h"

#include <string.h>

namespace {

constexpr const char* kSource = "sqlgate/binding";

void post(StmtRecord* stmt, int32_t state, int line) {
    PostDiag(stmt, state, 0, nullptr, stmt->diag_row, stmt->diag_column, line, kSource);
}

} // namespace

SQLRETURN SQLBindColBody(SQLHSTMT handle, SQLUSMALLINT column, SQLSMALLINT target_type,
                         SQLPOINTER target, SQLLEN buffer_length, SQLLEN* indicator) noexcept {
    const HandleValue v = static_cast<HandleValue>(reinterpret_cast<uintptr_t>(handle));
    auto* stmt = static_cast<StmtRecord*>(HandleLock(v, HANDLE_TYPE_STMT, 0));
    if (!stmt)
        return SQL_INVALID_HANDLE;
    ClearDiags(stmt);
    if (StmtRefusedUnconnected(stmt, __LINE__)) {
        HandleUnlock(stmt->header.slot_number);
        return SQL_ERROR;
    }
    AppDesc* ard = StmtArd(stmt);
    if (!ard) {
        post(stmt, 36, __LINE__);
        HandleUnlock(stmt->header.slot_number);
        return SQL_ERROR;
    }
    SQLRETURN rc = SQL_SUCCESS;
    const int32_t number = column;
    const int16_t old_count = ard->record_count;
    bool raised = false;
    if (number >= ard->record_count) {
        if (AppDescSetRecordCount(ard, number, v) != 0)
            rc = SQL_ERROR;
        else
            raised = true;
    }
    if (rc == SQL_SUCCESS) {
        AppDescRec* rec = &ard->records[number];
        if (!target) {
            // Unbinding the highest column lowers the count.
            if (number > 0 && number == ard->record_count)
                AppDescSetRecordCount(ard, number - 1, v);
            rec->data_ptr = nullptr;
        } else {
            AppSetConciseType(rec, target_type, v);
            if (DiagReturnCode(stmt) < 0) {
                rc = SQL_ERROR;
            } else {
                rec->data_ptr = target;
                rec->indicator_ptr = indicator;
                if (buffer_length < INT32_MIN || buffer_length > INT32_MAX) {
                    SaveToLogFFrm(0, kSource, __LINE__, "buffer length %lld",
                                  static_cast<long long>(buffer_length));
                    post(stmt, 36, __LINE__);
                    rc = SQL_ERROR;
                } else {
                    rec->octet_length = static_cast<int32_t>(buffer_length);
                    rec->octet_length_ptr = indicator;
                    if (target_type == SQL_C_NUMERIC) {
                        rec->scale = 0;
                        rec->precision = 16;
                    }
                }
            }
        }
    }
    if (rc == SQL_ERROR && raised)
        AppDescSetRecordCount(ard, old_count, v);
    HandleUnlock(ard->header.slot_number);
    HandleUnlock(stmt->header.slot_number);
    return rc;
}

SQLRETURN SQLBindParameterBody(SQLHSTMT handle, SQLUSMALLINT number, SQLSMALLINT io_type,
                               SQLSMALLINT value_type, SQLSMALLINT parameter_type,
                               SQLULEN column_size, SQLSMALLINT digits, SQLPOINTER value,
                               SQLLEN buffer_length, SQLLEN* indicator) noexcept {
    const HandleValue v = static_cast<HandleValue>(reinterpret_cast<uintptr_t>(handle));
    auto* stmt = static_cast<StmtRecord*>(HandleLock(v, HANDLE_TYPE_STMT, 0));
    if (!stmt)
        return SQL_INVALID_HANDLE;
    ClearDiags(stmt);
    if (StmtRefusedUnconnected(stmt, __LINE__)) {
        HandleUnlock(stmt->header.slot_number);
        return SQL_ERROR;
    }
    AppDesc* apd = StmtApd(stmt);
    if (!apd) {
        post(stmt, 36, __LINE__);
        HandleUnlock(stmt->header.slot_number);
        return SQL_ERROR;
    }
    SQLRETURN rc = SQL_ERROR;
    const int32_t n = number;
    const int16_t old_apd = apd->record_count, old_ipd = stmt->ipd.record_count;
    bool raised_apd = false, raised_ipd = false;
    do {
        if (n < 1) {
            post(stmt, 29, __LINE__);
            break;
        }
        if (n > apd->record_count) {
            if (AppDescSetRecordCount(apd, n, v) != 0)
                break;
            raised_apd = true;
        }
        if (n > stmt->ipd.record_count) {
            if (IpdSetRecordCount(&stmt->ipd, n + 1, v) != 0)
                break;
            raised_ipd = true;
        }
        IpdRec* ipd = &static_cast<IpdRec*>(stmt->ipd.records)[n];
        AppDescRec* app = &apd->records[n];
        ipd->converter = nullptr;
        if (io_type != SQL_PARAM_INPUT && io_type != SQL_PARAM_INPUT_OUTPUT &&
            io_type != SQL_PARAM_OUTPUT) {
            post(stmt, 74, __LINE__);
            break;
        }
        ipd->parameter_type = io_type;
        int16_t c_type = value_type;
        int16_t matching = 0;
        IpdSetConciseType(ipd, parameter_type, &matching, v);
        if (DiagReturnCode(stmt) < 0)
            break;
        if (c_type == kSqlCDefault)
            c_type = matching;
        switch (ipd->sql_type) {
        case SQL_CHAR:
        case SQL_VARCHAR:
        case SQL_LONGVARCHAR:
        case SQL_WCHAR:
        case SQL_WVARCHAR:
        case SQL_WLONGVARCHAR:
        case SQL_LONGVARBINARY:
            if (column_size == 0) {
                post(stmt, 73, __LINE__);
                break;
            }
            ipd->length = static_cast<uint32_t>(column_size);
            break;
        case SQL_TYPE_TIME:
        case SQL_TYPE_TIMESTAMP:
            ipd->scale = digits;
            break;
        default:
            break;
        }
        if (DiagReturnCode(stmt) < 0)
            break;
        AppSetConciseType(app, c_type, v);
        if (DiagReturnCode(stmt) < 0)
            break;
        app->data_ptr = value;
        if (buffer_length < INT32_MIN || buffer_length > INT32_MAX) {
            SaveToLogFFrm(0, kSource, __LINE__, "buffer length %lld",
                          static_cast<long long>(buffer_length));
            post(stmt, 36, __LINE__);
            break;
        }
        app->octet_length = static_cast<int32_t>(buffer_length);
        app->octet_length_ptr = indicator;
        app->indicator_ptr = indicator;
        rc = SQL_SUCCESS;
    } while (false);
    if (rc == SQL_ERROR) {
        // A refused binding leaves the counts as they were.
        if (raised_apd)
            AppDescSetRecordCount(apd, old_apd, v);
        if (raised_ipd)
            IpdSetRecordCount(&stmt->ipd, old_ipd, v);
    }
    HandleUnlock(apd->header.slot_number);
    HandleUnlock(stmt->header.slot_number);
    return rc;
}

SQLRETURN SQLNumParamsBody(SQLHSTMT handle, SQLSMALLINT* count) noexcept {
    const HandleValue v = static_cast<HandleValue>(reinterpret_cast<uintptr_t>(handle));
    auto* stmt = static_cast<StmtRecord*>(HandleLock(v, HANDLE_TYPE_STMT, 0));
    if (!stmt)
        return SQL_INVALID_HANDLE;
    ClearDiags(stmt);
    if (StmtRefusedUnconnected(stmt, __LINE__)) {
        HandleUnlock(stmt->header.slot_number);
        return SQL_ERROR;
    }
    int32_t n = 0;
    SQLRETURN rc = SQL_ERROR;
    if (QueryParamCount(stmt->query, &n) == 0) {
        if (count)
            *count = static_cast<SQLSMALLINT>(n);
        rc = SQL_SUCCESS;
    }
    HandleUnlock(stmt->header.slot_number);
    return rc;
}

int16_t OdbcDescribeParam(HandleValue statement, int32_t number, int16_t* sql_type,
                          int32_t* column_size, int16_t* output, char* name,
                          int32_t buffer_length, int16_t* name_length) noexcept {
    auto* stmt = static_cast<StmtRecord*>(HandleLock(statement, HANDLE_TYPE_STMT, 0));
    if (!stmt)
        return SQL_INVALID_HANDLE;
    ClearDiags(stmt);
    struct Unlock {
        StmtRecord* s;
        ~Unlock() { HandleUnlock(s->header.slot_number); }
    } unlock{stmt};
    int16_t engine_type = 0;
    int32_t is_output = 0;
    const char* marker_name = nullptr;
    if (QueryParamInfo(stmt->query, number - 1, &engine_type, &is_output, &marker_name) != 0)
        return SQL_ERROR;
    int32_t concise = 0, size = 0;
    if (engine_type != kEngineUnknown) {
        TypeToSqlType(engine_type, &concise, nullptr, nullptr, statement, stmt->text_flags);
        size = (stmt->text_flags & (DBC_UTF8 | DBC_UTF8X3)) == (DBC_UTF8 | DBC_UTF8X3)
                   ? TypeColumnSizeX3(engine_type, statement)
                   : TypeColumnSize(engine_type, statement);
    }
    if (sql_type)
        *sql_type = static_cast<int16_t>(concise);
    if (column_size)
        *column_size = size;
    if (output)
        *output = is_output ? 1 : 0;
    // The name, from the engine's text, cut on a whole character to the buffer.
    const char* src = marker_name ? marker_name : "";
    const int32_t src_len = static_cast<int32_t>(strlen(src));
    const bool utf8 = (stmt->text_flags & DBC_UTF8) != 0;
    const int32_t full = utf8 ? EX_MAZOVIA_To_UTF8(nullptr, src, src_len)
                              : EX_MAZOVIA_To_Windows_1250(nullptr, src, src_len);
    SQLRETURN rc = SQL_SUCCESS;
    if (name && buffer_length > 0) {
        int32_t consumed = 0;
        const int32_t written =
            utf8 ? AD_EX_MAZOVIA_To_UTF8(name, buffer_length - 1, src, src_len, &consumed)
                 : AD_EX_MAZOVIA_To_Windows_1250(name, buffer_length - 1, src, src_len, &consumed);
        name[written > 0 ? written : 0] = 0;
        if (consumed < src_len) {
            post(stmt, 4, __LINE__);
            rc = SQL_SUCCESS_WITH_INFO;
        }
    }
    if (name_length)
        *name_length = static_cast<int16_t>(full);
    return rc;
}

SQLRETURN SQL_API SQLBindParameter(SQLHSTMT stmt, SQLUSMALLINT number, SQLSMALLINT io_type,
                                   SQLSMALLINT value_type, SQLSMALLINT parameter_type,
                                   SQLULEN column_size, SQLSMALLINT digits, SQLPOINTER value,
                                   SQLLEN buffer_length, SQLLEN* indicator) {
    return SQLBindParameterBody(stmt, number, io_type, value_type, parameter_type, column_size,
                                digits, value, buffer_length, indicator);
}

SQLRETURN SQL_API SQLNumParams(SQLHSTMT stmt, SQLSMALLINT* count) {
    return SQLNumParamsBody(stmt, count);
}

SQLRETURN SQL_API SQLBindCol(SQLHSTMT stmt, SQLUSMALLINT column, SQLSMALLINT target_type,
                             SQLPOINTER target, SQLLEN buffer_length, SQLLEN* indicator) {
    return SQLBindColBody(stmt, column, target_type, target, buffer_length, indicator);
}
