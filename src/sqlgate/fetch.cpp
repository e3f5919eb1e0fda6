// Fetching rows and getting data; see fetch.h.
#include "sqlgate/fetch.h"

#include "basekit/diag_log.h"
#include "sqlgate/convert/convert.h"
#include "sqlgate/descriptors.h"
#include "sqlgate/diagnostics.h"
#include "sqlgate/engine/query.h"
#include "sqlgate/handles.h"

#include <string.h>

namespace {

constexpr const char* kSource = "sqlgate/fetch";
constexpr uint8_t kReadByGetData = 0x02;
constexpr uint16_t kRowSuccess = SQL_ROW_SUCCESS;            // 0
constexpr uint16_t kRowNoRow = SQL_ROW_NOROW;                // 3
constexpr uint16_t kRowError = SQL_ROW_ERROR;                // 5
constexpr uint16_t kRowWithInfo = SQL_ROW_SUCCESS_WITH_INFO; // 6

void post(StmtRecord* stmt, int32_t state, int line) {
    PostDiag(stmt, state, 0, nullptr, stmt->diag_row, stmt->diag_column, line, kSource);
}

HandleValue value_of(SQLHSTMT h) {
    return static_cast<HandleValue>(reinterpret_cast<uintptr_t>(h));
}

IrdRec* ird_records(StmtRecord* stmt) { return static_cast<IrdRec*>(stmt->ird.records); }

// The value text of a column of the current row: from the column's reader when it has one
// (false when the reader posted an error), else at its value location; null for NULL.
bool value_text(StmtRecord* stmt, HandleValue v, IrdRec& rec, char* scratch, const char** out) {
    const char* raw =
        rec.value_location ? *static_cast<const char* const*>(rec.value_location) : nullptr;
    if (!rec.value_reader) {
        *out = raw;
        return true;
    }
    const bool had_error = DiagReturnCode(stmt) < 0;
    *out = rec.value_reader(raw, v, stmt->text_flags, scratch);
    return had_error || DiagReturnCode(stmt) >= 0;
}

char* offset_by(void* p, int64_t bytes) { return p ? static_cast<char*>(p) + bytes : nullptr; }

// Converts one column of row i of the block; returns the row's new status.
uint16_t deliver_column(StmtRecord* stmt, HandleValue v, int mode, int32_t i, IrdRec& rec,
                        AppDescRec& app, AppDesc* ard, uint16_t status) {
    char scratch[kRowValueBufferSize];
    const char* text = nullptr;
    if (!value_text(stmt, v, rec, scratch, &text))
        return kRowError;
    const int64_t bind_offset =
        ard->bind_offset_ptr ? *static_cast<SQLLEN*>(ard->bind_offset_ptr) : 0;
    int64_t row_offset;
    if (ard->bind_type != SQL_BIND_BY_COLUMN) {
        row_offset = static_cast<int64_t>(i) * ard->bind_type;
    } else {
        const int32_t element = CTypeOctetLength(&app, v);
        if (element < 0)
            return kRowError;
        row_offset = static_cast<int64_t>(i) * element;
    }
    const int64_t length_offset = ard->bind_type != SQL_BIND_BY_COLUMN
                                      ? static_cast<int64_t>(i) * ard->bind_type
                                      : static_cast<int64_t>(i) * 8;
    char* target = offset_by(app.data_ptr, bind_offset + row_offset);
    auto* length =
        reinterpret_cast<SQLLEN*>(offset_by(app.octet_length_ptr, bind_offset + length_offset));
    if (!text) {
        auto* indicator =
            reinterpret_cast<SQLLEN*>(offset_by(app.indicator_ptr, bind_offset + length_offset));
        if (!indicator) {
            post(stmt, 14, __LINE__);
            return kRowError;
        }
        *indicator = SQL_NULL_DATA;
        return status;
    }
    if (!rec.converter) {
        post(stmt, 36, __LINE__);
        return kRowError;
    }
    ConvRequest request{};
    request.query = stmt->query;
    request.handle = v;
    request.destination = target;
    request.source = text;
    request.destination_length = app.octet_length;
    request.scale = app.scale;
    request.precision = app.precision;
    request.offset = 0;
    request.written = -1;
    const int32_t r = rec.converter(&request);
    if (r == kConvFailed)
        return kRowError;
    if (r == kConvNoTotal) {
        if (length)
            *length = SQL_NO_TOTAL;
        if (mode & kFetchPieces)
            rec.piece_position = static_cast<uint32_t>(request.offset) + 1;
        return status == kRowSuccess ? kRowWithInfo : status;
    }
    if (r < 0) {
        SaveToLogFFrm(0, kSource, __LINE__, "converter result %d", r);
        post(stmt, 36, __LINE__);
        return kRowError;
    }
    if (length)
        *length = r & kConvLengthMask;
    if ((mode & kFetchPieces) && (r & kConvMore))
        rec.piece_position = static_cast<uint32_t>(request.offset) + 1;
    if ((r & (kConvMore | kConvCut)) && status == kRowSuccess)
        status = kRowWithInfo;
    return status;
}

} // namespace

SQLRETURN RowFetch(StmtRecord* stmt, HandleValue v, int mode, int32_t rows, AppDesc* ard) noexcept {
    Ird& ird = stmt->ird;
    IrdRec* recs = ird_records(stmt);
    if (!(mode & kFetchKeepGetData))
        for (int32_t c = 0; c <= ird.record_count && c < ird.allocated; ++c) {
            recs[c].fetch_flags &= static_cast<uint8_t>(~kReadByGetData);
            recs[c].piece_position = 0;
        }
    int32_t first = 1, last = ird.record_count;
    if (stmt->diag_column != -1) {
        first = last = stmt->diag_column;
        if (first < 1 || first > ird.record_count) {
            post(stmt, 29, __LINE__);
            return SQL_ERROR;
        }
        if (first > ard->record_count) {
            post(stmt, 36, __LINE__);
            return SQL_ERROR;
        }
    }
    const int32_t utf8 = (stmt->text_flags & DBC_UTF8) ? 1 : 0;
    // Every column is made ready before any row moves.
    for (int32_t c = first; c <= last; ++c) {
        IrdRec& rec = recs[c];
        if (!rec.value_location) {
            if (rec.query_column >= 0) {
                ResultColumn* column = nullptr;
                if (QueryColumn(stmt->query, rec.query_column, &column) != 0 || !column)
                    return SQL_ERROR;
                rec.value_location = &column->value;
            } else {
                rec.value_location = &rec.long_data;
            }
        }
        if (c > ard->record_count || !ard->records[c].data_ptr)
            continue;
        AppDescRec& app = ard->records[c];
        if (app.c_type == kSqlCDefault)
            app.c_type = DefaultCType(rec.engine_type, v);
        rec.converter = GetDataConverter(app.c_type, rec.engine_type, utf8);
        if (DiagReturnCode(stmt) < 0)
            return SQL_ERROR;
    }
    auto* statuses = static_cast<SQLUSMALLINT*>(ird.array_status_ptr);
    bool any_success = false, any_info = false, any_error = false;
    int32_t done = rows;
    for (int32_t i = 0; i < rows; ++i) {
        stmt->diag_row = i;
        uint16_t status = kRowSuccess;
        if (mode & kFetchCurrent) {
            status = QueryHasRow(stmt->query) == 0 ? kRowSuccess : kRowError;
        } else {
            int32_t end = 0;
            if (QueryFetch(stmt->query, &end) != 0)
                status = kRowError;
            else if (end)
                status = kRowNoRow;
        }
        if (status == kRowSuccess) {
            const int32_t column_before = stmt->diag_column;
            for (int32_t c = first; c <= last; ++c) {
                if (c > ard->record_count || !ard->records[c].data_ptr)
                    continue;
                stmt->diag_column = c;
                status = deliver_column(stmt, v, mode, i, recs[c], ard->records[c], ard, status);
            }
            stmt->diag_column = column_before;
        }
        if (statuses)
            statuses[i] = (mode & kFetchOdbc2) && status == kRowWithInfo ? kRowError : status;
        if (status == kRowSuccess)
            any_success = true;
        else if (status == kRowWithInfo)
            any_info = true;
        else if (status == kRowError)
            any_error = true;
        if ((mode & kFetchOdbc2) && (status == kRowError || status == kRowWithInfo))
            post(stmt, 6, __LINE__);
        stmt->diag_row = -1;
        if (status == kRowNoRow) {
            done = i;
            break;
        }
    }
    if (ird.rows_processed_ptr)
        *static_cast<SQLULEN*>(ird.rows_processed_ptr) = static_cast<SQLULEN>(done);
    if (statuses)
        for (int32_t i = done; i < rows; ++i)
            statuses[i] = kRowNoRow;
    if (!any_success && !any_info && !any_error)
        return SQL_NO_DATA;
    if (!any_success && !any_info)
        return (mode & kFetchOdbc2) ? SQL_SUCCESS_WITH_INFO : SQL_ERROR;
    if (any_success && !any_info && !any_error)
        return SQL_SUCCESS;
    return SQL_SUCCESS_WITH_INFO;
}

namespace {

// The statement and its current ARD, locked for one call.
class Fetching {
  public:
    explicit Fetching(SQLHSTMT h) : v_(value_of(h)) {
        stmt_ = static_cast<StmtRecord*>(HandleLock(v_, HANDLE_TYPE_STMT, 0));
        if (!stmt_)
            return;
        ClearDiags(stmt_);
        if (StmtRefusedUnconnected(stmt_, __LINE__))
            return;
        ard_ = StmtArd(stmt_);
        if (!ard_)
            post(stmt_, 36, __LINE__);
    }
    ~Fetching() {
        if (ard_)
            HandleUnlock(ard_->header.slot_number);
        if (stmt_)
            HandleUnlock(stmt_->header.slot_number);
    }
    Fetching(const Fetching&) = delete;
    Fetching& operator=(const Fetching&) = delete;
    // SQL_INVALID_HANDLE, SQL_ERROR (no engine, or no ARD) or SQL_SUCCESS.
    SQLRETURN state() const {
        return !stmt_ ? SQL_INVALID_HANDLE : !ard_ ? SQL_ERROR : SQL_SUCCESS;
    }
    StmtRecord* stmt() const { return stmt_; }
    AppDesc* ard() const { return ard_; }
    HandleValue value() const { return v_; }

  private:
    HandleValue v_;
    StmtRecord* stmt_ = nullptr;
    AppDesc* ard_ = nullptr;
};

SQLRETURN fetch_next(Fetching& f) {
    f.stmt()->diag_column = -1;
    return RowFetch(f.stmt(), f.value(), 0, static_cast<int32_t>(f.ard()->array_size), f.ard());
}

// The next piece of a value being read in parts.
SQLRETURN next_piece(StmtRecord* stmt, HandleValue v, IrdRec& rec, SQLPOINTER target,
                     SQLLEN buffer_length, SQLLEN* indicator) {
    char scratch[kRowValueBufferSize];
    const char* text = nullptr;
    if (!value_text(stmt, v, rec, scratch, &text))
        return SQL_ERROR;
    if (!text || !rec.converter) {
        SaveToLogFFrm(0, kSource, __LINE__, "piece of a value without text");
        post(stmt, 36, __LINE__);
        return SQL_ERROR;
    }
    ConvRequest request{};
    request.query = stmt->query;
    request.handle = v;
    request.destination = target;
    request.source = text;
    request.destination_length = static_cast<int32_t>(buffer_length);
    request.scale = 0;
    request.precision = 16;
    request.offset = static_cast<int32_t>(rec.piece_position - 1);
    request.written = -1;
    const int32_t r = rec.converter(&request);
    if (r == kConvFailed)
        return SQL_ERROR;
    if (r == kConvNoTotal) {
        if (indicator)
            *indicator = SQL_NO_TOTAL;
        rec.piece_position = static_cast<uint32_t>(request.offset) + 1;
        return SQL_SUCCESS_WITH_INFO;
    }
    if (r < 0) {
        SaveToLogFFrm(0, kSource, __LINE__, "converter result %d on a piece", r);
        post(stmt, 36, __LINE__);
        return SQL_ERROR;
    }
    if (indicator)
        *indicator = r & kConvLengthMask;
    rec.piece_position = (r & kConvMore) ? static_cast<uint32_t>(request.offset) + 1 : 0;
    return (r & (kConvMore | kConvCut)) ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS;
}

} // namespace

SQLRETURN SQLFetchBody(SQLHSTMT h) noexcept {
    Fetching f(h);
    if (f.state() != SQL_SUCCESS)
        return f.state();
    return fetch_next(f);
}

SQLRETURN SQLFetchScrollBody(SQLHSTMT h, SQLSMALLINT orientation, SQLLEN) noexcept {
    Fetching f(h);
    if (f.state() != SQL_SUCCESS)
        return f.state();
    if (orientation != SQL_FETCH_NEXT) {
        post(f.stmt(), 76, __LINE__);
        return SQL_ERROR;
    }
    return fetch_next(f);
}

SQLRETURN SQLExtendedFetchBody(SQLHSTMT h, SQLUSMALLINT orientation, SQLLEN, SQLULEN* row_count,
                               SQLUSMALLINT* row_status) noexcept {
    Fetching f(h);
    if (f.state() != SQL_SUCCESS)
        return f.state();
    StmtRecord* stmt = f.stmt();
    if (orientation != SQL_FETCH_NEXT) {
        post(stmt, 76, __LINE__);
        return SQL_ERROR;
    }
    // For this call only, the caller's count and status array stand in for the attributes.
    void* processed = stmt->ird.rows_processed_ptr;
    void* statuses = stmt->ird.array_status_ptr;
    stmt->ird.rows_processed_ptr = row_count;
    stmt->ird.array_status_ptr = row_status;
    stmt->diag_column = -1;
    const SQLRETURN rc = RowFetch(stmt, f.value(), kFetchOdbc2, stmt->rowset_size, f.ard());
    stmt->ird.rows_processed_ptr = processed;
    stmt->ird.array_status_ptr = statuses;
    return rc;
}

SQLRETURN SQLGetDataBody(SQLHSTMT h, SQLUSMALLINT column, SQLSMALLINT target_type,
                         SQLPOINTER target, SQLLEN buffer_length, SQLLEN* indicator) noexcept {
    Fetching f(h);
    if (f.state() != SQL_SUCCESS)
        return f.state();
    StmtRecord* stmt = f.stmt();
    AppDesc* ard = f.ard();
    const int32_t c = column;
    if (c < 1 || c > stmt->ird.record_count ||
        (target_type == SQL_ARD_TYPE && c > ard->record_count) || ard->array_size != 1) {
        post(stmt, 29, __LINE__);
        return SQL_ERROR;
    }
    IrdRec& rec = ird_records(stmt)[c];
    if (rec.piece_position != 0)
        return next_piece(stmt, f.value(), rec, target, buffer_length, indicator);
    if (rec.fetch_flags & kReadByGetData)
        return SQL_NO_DATA;
    if (buffer_length < INT32_MIN || buffer_length > INT32_MAX) {
        SaveToLogFFrm(0, kSource, __LINE__, "buffer length %lld",
                      static_cast<long long>(buffer_length));
        post(stmt, 36, __LINE__);
        return SQL_ERROR;
    }
    // The column is fetched as if bound alone, then every binding is put back.
    const int16_t count = ard->record_count;
    void* bind_offset = ard->bind_offset_ptr;
    const uint32_t bind_type = ard->bind_type;
    if (c >= ard->allocated && AppDescSetRecordCount(ard, stmt->ird.record_count, f.value()) != 0)
        return SQL_ERROR;
    const AppDescRec saved = ard->records[c];
    ard->record_count = static_cast<int16_t>(c);
    ard->bind_offset_ptr = nullptr;
    ard->bind_type = SQL_BIND_BY_COLUMN;
    AppDescRec& app = ard->records[c];
    app.data_ptr = target;
    app.octet_length = static_cast<int32_t>(buffer_length);
    app.indicator_ptr = indicator;
    app.octet_length_ptr = indicator;
    SQLRETURN rc = SQL_SUCCESS;
    if (target_type != SQL_ARD_TYPE) {
        AppSetConciseType(&app, target_type, f.value());
        if (DiagReturnCode(stmt) < 0)
            rc = SQL_ERROR;
        else if (target_type == SQL_C_NUMERIC) {
            app.scale = 0;
            app.precision = 16;
        }
    }
    void* processed = stmt->ird.rows_processed_ptr;
    void* statuses = stmt->ird.array_status_ptr;
    if (rc == SQL_SUCCESS) {
        stmt->ird.rows_processed_ptr = nullptr;
        stmt->ird.array_status_ptr = nullptr;
        stmt->diag_column = c;
        rc = RowFetch(stmt, f.value(), kFetchKeepGetData | kFetchPieces | kFetchCurrent, 1, ard);
        rec.fetch_flags |= kReadByGetData;
    }
    ard->records[c] = saved;
    ard->record_count = count;
    ard->bind_offset_ptr = bind_offset;
    ard->bind_type = bind_type;
    stmt->ird.rows_processed_ptr = processed;
    stmt->ird.array_status_ptr = statuses;
    return rc;
}

SQLRETURN SQL_API SQLFetch(SQLHSTMT stmt) { return SQLFetchBody(stmt); }
SQLRETURN SQL_API SQLFetchScroll(SQLHSTMT stmt, SQLSMALLINT orientation, SQLLEN offset) {
    return SQLFetchScrollBody(stmt, orientation, offset);
}
SQLRETURN SQL_API SQLExtendedFetch(SQLHSTMT stmt, SQLUSMALLINT orientation, SQLLEN offset,
                                   SQLULEN* row_count, SQLUSMALLINT* row_status) {
    return SQLExtendedFetchBody(stmt, orientation, offset, row_count, row_status);
}
SQLRETURN SQL_API SQLGetData(SQLHSTMT stmt, SQLUSMALLINT column, SQLSMALLINT target_type,
                             SQLPOINTER target, SQLLEN buffer_length, SQLLEN* indicator) {
    return SQLGetDataBody(stmt, column, target_type, target, buffer_length, indicator);
}
