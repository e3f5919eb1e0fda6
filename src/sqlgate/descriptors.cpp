// Descriptors: record arrays, initialisation and resets, the effective application descriptors
// of a statement, type setting and decoding, and the description of a prepared result.
#include "sqlgate/descriptors.h"

#include "basekit/diag_log.h"
#include "sqlgate/diagnostics.h"
#include "sqlgate/driver_frame.h"
#include "sqlgate/engine/query.h"
#include "sqlgate/odbc_headers.h"

#include <stdio.h>
#include <string.h>

namespace {

constexpr const char* kSource = "sqlgate/descriptors";
constexpr int32_t kStateBadIndex = 29;    // 07009
constexpr int32_t kStateNoMemory = 35;    // HY001
constexpr int32_t kStateInternal = 36;    // HY000
constexpr int32_t kStateNotPrepared = 57; // HY007
constexpr int32_t kStateBadUse = 67;      // HY017
constexpr int32_t kStateUnknown = 72;     // HY092
constexpr int32_t kStateNotDone = 76;     // HYC00

void post(HandleValue handle, int32_t state, const char* message, int line) {
    PostDiagByHandle(handle, state, 0, message, line, kSource);
}

// Room for records 0 to n: (n AND NOT 3) + 4.
int32_t capacity_for(int32_t n) { return (n & ~3) + 4; }

template <class Rec> Rec* grow(Rec* records, int32_t capacity) {
    return static_cast<Rec*>(
        OdbcHeapRealloc(records, static_cast<uint64_t>(capacity) * sizeof(Rec)));
}

void ird_rec_init(IrdRec* r) {
    memset(r, 0, sizeof *r);
    r->engine_type = -1;
    r->query_column = -1;
    r->nullable = SQL_NULLABLE_UNKNOWN;
}

void ipd_rec_release(IpdRec* r) {
    OdbcHeapFree(r->name);
    OdbcHeapFree(r->output_block);
    IpdRecInit(r);
}

void impl_desc_init(ImplDesc* d, uint16_t text_flags, int32_t slot_number) {
    d->header.diags = nullptr;
    d->header.diag_flags = 0;
    d->header.slot_number = slot_number;
    d->text_flags = text_flags & 3;
    d->state_flags = 0;
    d->records = nullptr;
    d->allocated = 0;
    d->array_status_ptr = nullptr;
    d->record_count = 0;
    d->rows_processed_ptr = nullptr;
}

void implicit_app_init(AppDesc* d, uint16_t text_flags, int32_t slot_number) {
    d->header.diags = nullptr;
    d->header.diag_flags = 0;
    d->header.slot_number = slot_number;
    AppDescInit(d, text_flags);
}

int32_t set_app_desc(StmtRecord* stmt, HandleValue desc, HandleValue handle, bool row) {
    if (!stmt) {
        post(handle, kStateInternal, nullptr, __LINE__);
        return SQL_ERROR;
    }
    const int implicit_type = row ? HANDLE_TYPE_ARD : HANDLE_TYPE_APD;
    bool is_explicit = false;
    if (desc != 0) {
        if (HandleTypeOf(desc) == HANDLE_TYPE_DESC) {
            is_explicit = true;
        } else if (!(HandleTypeOf(desc) == implicit_type &&
                     static_cast<int32_t>(HandleSlotIndex(desc)) + 1 == stmt->header.slot_number)) {
            post(handle, kStateBadUse, nullptr, __LINE__);
            return SQL_ERROR;
        }
    }
    HandleValue& current = row ? stmt->explicit_ard : stmt->explicit_apd;
    if (current != 0) {
        auto* old = static_cast<DescRecord*>(HandleLock(current, HANDLE_TYPE_DESC, 0));
        if (!old) {
            post(handle, kStateInternal, nullptr, __LINE__);
            return SQL_ERROR;
        }
        --old->use_count;
        HandleUnlock(old->desc.header.slot_number);
        current = 0;
    }
    if (is_explicit) {
        auto* d = static_cast<DescRecord*>(HandleLock(desc, HANDLE_TYPE_DESC, 0));
        if (!d) {
            post(handle, kStateInternal, nullptr, __LINE__);
            return SQL_ERROR;
        }
        ++d->use_count;
        HandleUnlock(d->desc.header.slot_number);
        current = desc;
    }
    return 0;
}

AppDesc* effective(StmtRecord* stmt, bool row) {
    const HandleValue explicit_desc = row ? stmt->explicit_ard : stmt->explicit_apd;
    if (explicit_desc != 0)
        return static_cast<AppDesc*>(HandleLock(explicit_desc, HANDLE_TYPE_DESC, 0));
    HandleRelock(stmt->header.slot_number);
    return row ? &stmt->ard : &stmt->apd;
}

} // namespace

void AppDescRecReset(AppDescRec* rec) noexcept {
    memset(rec, 0, sizeof *rec);
    rec->c_type = kSqlCDefault;
}

void IpdRecInit(IpdRec* rec) noexcept {
    memset(rec, 0, sizeof *rec);
    rec->parameter_type = SQL_PARAM_INPUT;
}

int32_t AppDescSetRecordCount(AppDesc* desc, int32_t count, HandleValue handle) noexcept {
    if (count < 0 || count > kAppDescMaxRecords) {
        post(handle, kStateBadIndex, nullptr, __LINE__);
        return SQL_ERROR;
    }
    if (count < desc->allocated) {
        for (int32_t i = count + 1; i <= desc->record_count && i < desc->allocated; ++i)
            AppDescRecReset(&desc->records[i]);
        desc->record_count = static_cast<int16_t>(count);
        return 0;
    }
    const int32_t capacity = capacity_for(count);
    AppDescRec* records = grow(desc->records, capacity);
    if (!records) {
        post(handle, kStateNoMemory, nullptr, __LINE__);
        return SQL_ERROR;
    }
    for (int32_t i = desc->allocated; i < capacity; ++i)
        AppDescRecReset(&records[i]);
    desc->records = records;
    desc->allocated = capacity;
    desc->record_count = static_cast<int16_t>(count);
    return 0;
}

int32_t DescSetRecordCount(void* descriptor, int32_t count, HandleValue handle) noexcept {
    auto* ird = static_cast<Ird*>(descriptor);
    if (count < 0 || count > INT16_MAX) {
        post(handle, kStateBadIndex, nullptr, __LINE__);
        return SQL_ERROR;
    }
    if (count < ird->allocated) {
        ird->record_count = static_cast<int16_t>(count);
        return 0;
    }
    const int32_t capacity = capacity_for(count);
    IrdRec* records = grow(static_cast<IrdRec*>(ird->records), capacity);
    if (!records) {
        post(handle, kStateNoMemory, nullptr, __LINE__);
        return SQL_ERROR;
    }
    for (int32_t i = ird->allocated; i < capacity; ++i)
        ird_rec_init(&records[i]);
    ird->records = records;
    ird->allocated = capacity;
    ird->record_count = static_cast<int16_t>(count);
    return 0;
}

int32_t IpdSetRecordCount(Ipd* ipd, int32_t count, HandleValue handle) noexcept {
    if (count < 0 || count > INT16_MAX) {
        post(handle, kStateBadIndex, nullptr, __LINE__);
        return SQL_ERROR;
    }
    auto* records = static_cast<IpdRec*>(ipd->records);
    if (count < ipd->allocated) {
        for (int32_t i = count + 1; i <= ipd->record_count && i < ipd->allocated; ++i)
            ipd_rec_release(&records[i]);
        ipd->record_count = static_cast<int16_t>(count);
        return 0;
    }
    const int32_t capacity = capacity_for(count);
    records = grow(records, capacity);
    if (!records) {
        post(handle, kStateNoMemory, nullptr, __LINE__);
        return SQL_ERROR;
    }
    for (int32_t i = ipd->allocated; i < capacity; ++i)
        IpdRecInit(&records[i]);
    ipd->records = records;
    ipd->allocated = capacity;
    ipd->record_count = static_cast<int16_t>(count);
    return 0;
}

void AppDescInit(AppDesc* desc, uint16_t text_flags) noexcept {
    desc->text_flags = text_flags & 7;
    desc->state_flags = 0;
    desc->records = nullptr;
    desc->allocated = 0;
    desc->record_count = 0;
    desc->array_size = 1;
    desc->array_status_ptr = nullptr;
    desc->bind_offset_ptr = nullptr;
    desc->bind_type = SQL_BIND_BY_COLUMN;
}

void AppDescFree(AppDesc* desc) noexcept {
    for (int32_t i = 0; i < desc->allocated; ++i)
        AppDescRecReset(&desc->records[i]);
    ClearDiags(desc);
    OdbcHeapFree(desc->records);
    desc->records = nullptr;
    desc->allocated = 0;
    desc->record_count = 0;
}

void StmtArdInit(StmtRecord* stmt) noexcept {
    implicit_app_init(&stmt->ard, stmt->text_flags, stmt->header.slot_number);
}

void StmtApdInit(StmtRecord* stmt) noexcept {
    implicit_app_init(&stmt->apd, stmt->text_flags, stmt->header.slot_number);
}

void StmtIrdInit(StmtRecord* stmt) noexcept {
    impl_desc_init(&stmt->ird, stmt->text_flags, stmt->header.slot_number);
}

void StmtIpdInit(StmtRecord* stmt) noexcept {
    impl_desc_init(&stmt->ipd, stmt->text_flags, stmt->header.slot_number);
}

void StmtArdReset(StmtRecord* stmt) noexcept {
    AppDescFree(&stmt->ard);
    StmtArdInit(stmt);
}

void StmtApdReset(StmtRecord* stmt) noexcept {
    AppDescFree(&stmt->apd);
    StmtApdInit(stmt);
}

void StmtIrdReset(StmtRecord* stmt) noexcept {
    Ird& ird = stmt->ird;
    auto* records = static_cast<IrdRec*>(ird.records);
    for (int32_t i = 0; i < ird.allocated; ++i) {
        if (records[i].value_location)
            SaveToLogFFrm(1, kSource, __LINE__, "IRD record %d released with a value", i);
        records[i].piece_position = 0;
    }
    OdbcHeapFree(records);
    ClearDiags(&ird);
    void* status = ird.array_status_ptr;
    void* processed = ird.rows_processed_ptr;
    StmtIrdInit(stmt);
    ird.array_status_ptr = status;
    ird.rows_processed_ptr = processed;
}

void StmtIpdReset(StmtRecord* stmt) noexcept {
    Ipd& ipd = stmt->ipd;
    auto* records = static_cast<IpdRec*>(ipd.records);
    for (int32_t i = 0; i < ipd.allocated; ++i) {
        OdbcHeapFree(records[i].name);
        OdbcHeapFree(records[i].output_block);
    }
    OdbcHeapFree(records);
    ClearDiags(&ipd);
    StmtIpdInit(stmt);
}

AppDesc* StmtArd(StmtRecord* stmt) noexcept { return effective(stmt, true); }

AppDesc* StmtApd(StmtRecord* stmt) noexcept { return effective(stmt, false); }

int32_t StmtSetArd(StmtRecord* stmt, HandleValue desc, HandleValue handle) noexcept {
    return set_app_desc(stmt, desc, handle, true);
}

int32_t StmtSetApd(StmtRecord* stmt, HandleValue desc, HandleValue handle) noexcept {
    return set_app_desc(stmt, desc, handle, false);
}

void AppSetConciseType(AppDescRec* rec, int16_t c_type, HandleValue handle) noexcept {
    switch (c_type) {
    case SQL_C_CHAR:
    case SQL_C_WCHAR:
        rec->length = 1;
        rec->precision = 0;
        break;
    case SQL_C_NUMERIC:
        rec->scale = 0;
        rec->precision = 16;
        break;
    case SQL_C_TYPE_DATE:
    case SQL_C_TYPE_TIME:
        rec->precision = 0;
        break;
    case SQL_C_TYPE_TIMESTAMP:
        rec->precision = 6;
        break;
    case SQL_C_LONG:
    case SQL_C_SHORT:
    case SQL_C_FLOAT:
    case SQL_C_DOUBLE:
    case kSqlCDefault:
    case SQL_C_UTINYINT:
    case SQL_C_UBIGINT:
    case SQL_C_STINYINT:
    case SQL_C_SBIGINT:
    case SQL_C_ULONG:
    case SQL_C_USHORT:
    case SQL_C_SLONG:
    case SQL_C_SSHORT:
    case SQL_C_BIT:
    case SQL_C_BINARY:
        break;
    default:
        if (c_type >= 101 && c_type <= 113)
            break;
        post(handle, kStateUnknown, nullptr, __LINE__);
        return;
    }
    rec->c_type = c_type;
}

void AppSetType(AppDescRec* rec, int16_t type, HandleValue handle) noexcept {
    switch (type) {
    case SQL_C_CHAR:
    case SQL_C_WCHAR:
        rec->length = 1;
        rec->precision = 0;
        break;
    case SQL_C_NUMERIC:
        rec->scale = 0;
        rec->precision = 16;
        break;
    case SQL_C_LONG:
    case SQL_C_SHORT:
    case SQL_C_FLOAT:
    case SQL_C_DOUBLE:
    case kSqlCDefault:
    case SQL_C_UTINYINT:
    case SQL_C_UBIGINT:
    case SQL_C_STINYINT:
    case SQL_C_SBIGINT:
    case SQL_C_ULONG:
    case SQL_C_USHORT:
    case SQL_C_SLONG:
    case SQL_C_SSHORT:
    case SQL_C_BIT:
    case SQL_C_BINARY:
    case SQL_DATETIME:
    case SQL_INTERVAL:
        break;
    default:
        post(handle, kStateUnknown, nullptr, __LINE__);
        return;
    }
    rec->c_type = type;
}

void AppSetIntervalCode(AppDescRec* rec, int16_t code, HandleValue handle) noexcept {
    if (code >= 1 && code <= 3)
        rec->c_type = static_cast<int16_t>(90 + code);
    else if (code >= 4 && code <= 13)
        rec->c_type = static_cast<int16_t>(100 + code);
    else
        post(handle, kStateUnknown, nullptr, __LINE__);
}

void IpdSetConciseType(IpdRec* rec, int16_t sql_type, int16_t* c_type,
                       HandleValue handle) noexcept {
    int16_t stored = sql_type, matching;
    switch (sql_type) {
    case SQL_CHAR:
    case SQL_VARCHAR:
    case SQL_LONGVARCHAR:
    case SQL_WCHAR:
    case SQL_WVARCHAR:
    case SQL_WLONGVARCHAR:
        rec->length = 1;
        rec->precision = 0;
        matching = sql_type == SQL_WLONGVARCHAR ? SQL_C_WCHAR : SQL_C_CHAR;
        break;
    case SQL_INTEGER:
        matching = SQL_C_LONG;
        break;
    case SQL_DOUBLE:
        matching = SQL_C_DOUBLE;
        break;
    case SQL_DATE:
    case SQL_TYPE_DATE:
        stored = matching = SQL_TYPE_DATE;
        break;
    case SQL_TIME:
    case SQL_TYPE_TIME:
        stored = matching = SQL_TYPE_TIME;
        break;
    case SQL_TIMESTAMP:
    case SQL_TYPE_TIMESTAMP:
        stored = matching = SQL_TYPE_TIMESTAMP;
        break;
    case SQL_LONGVARBINARY:
        matching = SQL_C_BINARY;
        break;
    default:
        post(handle, kStateNotDone, nullptr, __LINE__);
        return;
    }
    rec->sql_type = stored;
    rec->converter = nullptr;
    if (c_type)
        *c_type = matching;
}

void IpdSetType(IpdRec* rec, int16_t type, HandleValue handle) noexcept {
    int16_t stored;
    switch (type) {
    case SQL_CHAR:
    case SQL_INTEGER:
    case SQL_SMALLINT:
    case SQL_DOUBLE:
    case SQL_VARCHAR:
    case SQL_TYPE_DATE:
    case SQL_TYPE_TIMESTAMP:
        stored = type;
        break;
    case SQL_DATE:
    case SQL_TIME:
    case SQL_TIMESTAMP:
        stored = static_cast<int16_t>(type + 82); // 91, 92, 93
        break;
    default:
        post(handle, kStateUnknown, nullptr, __LINE__);
        return;
    }
    rec->sql_type = stored;
    rec->converter = nullptr;
}

void IpdSetIntervalCode(IpdRec*, int16_t, HandleValue handle) noexcept {
    post(handle, kStateUnknown, nullptr, __LINE__);
}

namespace {
void decode(int16_t type, bool ipd, int16_t* verbose, int16_t* code) {
    int16_t v = type, c = 0;
    if (type == 91 || (ipd && type == 9)) {
        v = SQL_DATETIME;
        c = 1;
    } else if (type == 92 || (ipd && type == 10)) {
        v = SQL_DATETIME;
        c = 2;
    } else if (type == 93 || (ipd && type == 11)) {
        v = SQL_DATETIME;
        c = 3;
    } else if (type >= 101 && type <= 113) {
        v = SQL_INTERVAL;
        c = static_cast<int16_t>(type - 100);
    }
    if (verbose)
        *verbose = v;
    if (code)
        *code = c;
}
} // namespace

void AppTypeDecode(int16_t c_type, int16_t* verbose, int16_t* interval_code) noexcept {
    decode(c_type, false, verbose, interval_code);
}

void SqlTypeDecode(int16_t sql_type, int16_t* verbose, int16_t* interval_code) noexcept {
    decode(sql_type, true, verbose, interval_code);
}

int32_t IpdEngineType(const IpdRec* rec, int16_t* engine_type, HandleValue handle) noexcept {
    int16_t t;
    switch (rec->sql_type) {
    case SQL_CHAR:
    case SQL_VARCHAR:
    case SQL_WCHAR:
    case SQL_WVARCHAR:
        t = static_cast<int16_t>(rec->length > 0x3FFF ? 0x3FFF : rec->length);
        break;
    case SQL_INTEGER:
        t = -5;
        break;
    case SQL_DOUBLE:
        t = -6;
        break;
    case SQL_DATE:
    case SQL_TIMESTAMP:
    case SQL_TYPE_DATE:
    case SQL_TYPE_TIMESTAMP:
        t = -8;
        break;
    case SQL_TIME:
    case SQL_TYPE_TIME:
        t = -9;
        break;
    case SQL_LONGVARCHAR:
    case SQL_WLONGVARCHAR:
        t = -11;
        break;
    case SQL_LONGVARBINARY:
        t = -10;
        break;
    default: {
        char text[48];
        snprintf(text, sizeof text, "odbc %d, %d\n", __LINE__, rec->sql_type);
        post(handle, kStateInternal, text, __LINE__);
        return -1;
    }
    }
    if (engine_type)
        *engine_type = t;
    return 0;
}

int16_t IrdDescribe(HandleValue statement) noexcept {
    auto* stmt = static_cast<StmtRecord*>(HandleLock(statement, HANDLE_TYPE_STMT, 0));
    if (!stmt)
        return SQL_INVALID_HANDLE;
    struct Unlock {
        StmtRecord* s;
        ~Unlock() { HandleUnlock(s->header.slot_number); }
    } unlock{stmt};
    Ird& ird = stmt->ird;
    if (ird.state_flags & IRD_DESCRIBED)
        return SQL_SUCCESS;
    if (!(ird.state_flags & IRD_PREPARED)) {
        PostDiag(stmt, kStateNotPrepared, 0, nullptr, stmt->diag_row, stmt->diag_column, __LINE__,
                 kSource);
        return SQL_ERROR;
    }
    int32_t n = 0;
    if (QueryColumnCount(stmt->query, &n) != 0)
        return SQL_ERROR;
    if (DescSetRecordCount(&ird, n > 0 ? n - 1 : 0, statement) != 0)
        return SQL_ERROR;
    auto* records = static_cast<IrdRec*>(ird.records);
    for (int32_t i = n - 1; i >= 0; --i) {
        int16_t type = 0;
        int32_t length = 0;
        IrdRec& r = records[i];
        if (QueryColumnType(stmt->query, i, &type) != 0 ||
            QueryColumnTextLength(stmt->query, i, &length) != 0)
            return SQL_ERROR;
        r.query_column = static_cast<int16_t>(i);
        if (QueryColumnName(stmt->query, i, r.name, sizeof r.name) != 0)
            return SQL_ERROR;
        if (type == -7 || type == -2 || type == -3) {
            r.engine_type = static_cast<int16_t>(length);
        } else {
            r.engine_type = type;
            if (type == -8 || type == -10 || type == -11)
                r.nullable = SQL_NULLABLE;
        }
        r.value_reader = nullptr;
    }
    ird.state_flags |= IRD_DESCRIBED;
    return SQL_SUCCESS;
}
