// Binding result columns; see binding.h.
#include "sqlgate/binding.h"

#include "basekit/diag_log.h"
#include "sqlgate/descriptors.h"
#include "sqlgate/diagnostics.h"
#include "sqlgate/records.h"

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

SQLRETURN SQL_API SQLBindCol(SQLHSTMT stmt, SQLUSMALLINT column, SQLSMALLINT target_type,
                             SQLPOINTER target, SQLLEN buffer_length, SQLLEN* indicator) {
    return SQLBindColBody(stmt, column, target_type, target, buffer_length, indicator);
}
