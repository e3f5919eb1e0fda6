// SQLGetDiagRec and SQLGetDiagField in ANSI and wide form.  They read a handle's records
// without clearing them; a reader that holds a statement takes its connection only without
// waiting, so that it never waits for a thread that may be waiting for the statement.
#include "sqlgate/diag_api.h"

#include "basekit/diag_log.h"
#include "sqlgate/diagnostics.h"
#include "sqlgate/engine/query.h"
#include "sqlgate/odbc_text.h"
#include "sqlgate/records.h"

#include <string.h>

namespace {

constexpr const char* kSource = "sqlgate/diag_api";

// The handle of a diagnostic call, locked for the call's duration.
class LockedHandle {
  public:
    LockedHandle(SQLSMALLINT handle_type, SQLHANDLE handle)
        : value_(static_cast<HandleValue>(reinterpret_cast<uintptr_t>(handle))) {
        type_ = HandleTypeOf(value_);
        const bool matches = handle_type >= SQL_HANDLE_ENV && handle_type <= SQL_HANDLE_STMT
                                 ? type_ == handle_type
                                 : handle_type == SQL_HANDLE_DESC && type_ >= HANDLE_TYPE_DESC &&
                                       type_ <= HANDLE_TYPE_IPD;
        if (matches)
            record_ = HandleLock(value_, handle_type, 0);
    }
    ~LockedHandle() {
        if (record_)
            HandleUnlock(static_cast<HandleHeader*>(record_)->slot_number);
    }
    LockedHandle(const LockedHandle&) = delete;
    LockedHandle& operator=(const LockedHandle&) = delete;

    void* record() const { return record_; }
    int type() const { return type_; }
    const HandleHeader* header() const { return static_cast<const HandleHeader*>(record_); }
    bool utf8() const { return (HandleTextFlags(record_, type_) & DBC_UTF8) != 0; }
    StmtRecord* statement() const {
        return type_ == HANDLE_TYPE_STMT ? static_cast<StmtRecord*>(record_) : nullptr;
    }

  private:
    HandleValue value_;
    int type_ = 0;
    void* record_ = nullptr;
};

// Stored records, and the count the readers give (the extra out-of-memory record included).
int32_t stored_count(const HandleHeader* h) {
    int32_t n = 0;
    for (const DiagRecord* d = h->diags; d; d = d->next)
        ++n;
    return n;
}
int32_t record_count(const HandleHeader* h) {
    return stored_count(h) + ((h->diag_flags & DIAG_POST_FAILED) ? 1 : 0);
}

// Record n (1 = first), the out-of-memory record after the stored ones; null beyond.
const DiagRecord* record_at(const HandleHeader* h, int32_t n) {
    const DiagRecord* d = h->diags;
    for (int32_t i = 1; d && i < n; ++i)
        d = d->next;
    if (d)
        return d;
    if ((h->diag_flags & DIAG_POST_FAILED) && n == stored_count(h) + 1)
        return &DiagOutOfMemoryRecord;
    return nullptr;
}

const char* sqlstate_of(const DiagRecord* d) {
    return DiagStateEntry(static_cast<uint32_t>(d->state))->sqlstate;
}

SQLSMALLINT short_length(int32_t n) { return static_cast<SQLSMALLINT>(n > 32767 ? 32767 : n); }

// The data-source name of a statement's connection, read under its lock taken without
// waiting, into out[size]; empty when the connection has none or another thread holds it.
void connection_name(const StmtRecord* stmt, char* out, size_t size) {
    out[0] = 0;
    if (!stmt || !stmt->parent)
        return;
    auto* dbc = static_cast<DbcRecord*>(HandleLock(stmt->parent, HANDLE_TYPE_DBC, 1));
    if (!dbc)
        return;
    if (dbc->dsn) {
        strncpy(out, dbc->dsn, size - 1);
        out[size - 1] = 0;
    }
    HandleUnlock(dbc->header.slot_number);
}

// A text field: narrow (UTF-8 or 1250 by the handle) or wide (buffer length in bytes).
SQLRETURN text_field(const char* text, bool wide, bool utf8, SQLPOINTER info,
                     SQLSMALLINT buffer_length, SQLSMALLINT* string_length) {
    TextResult r;
    if (wide) {
        r = DeliverWideText(text, buffer_length >= 2 ? static_cast<uint16_t*>(info) : nullptr,
                            buffer_length / 2);
        r.full *= 2;
    } else {
        r = DeliverNarrowText(text, utf8, buffer_length > 0 ? static_cast<char*>(info) : nullptr,
                              buffer_length);
    }
    if (string_length)
        *string_length = short_length(r.full);
    const bool wrote = info && buffer_length > (wide ? 1 : 0);
    return wrote && r.cut ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS;
}

template <class T> SQLRETURN numeric_field(T value, SQLPOINTER info, SQLSMALLINT* string_length) {
    if (info)
        memcpy(info, &value, sizeof value);
    if (string_length)
        *string_length = sizeof value;
    return SQL_SUCCESS;
}

SQLRETURN get_diag_rec(SQLSMALLINT handle_type, SQLHANDLE handle, SQLSMALLINT record,
                       void* sqlstate, SQLINTEGER* native, void* message, SQLSMALLINT buffer_length,
                       SQLSMALLINT* text_length, bool wide) {
    // A freed or unknown handle is told apart from bad arguments on a good one.
    LockedHandle h(handle_type, handle);
    if (!h.record())
        return SQL_INVALID_HANDLE;
    if (record < 1 || buffer_length < 0)
        return SQL_ERROR;
    const DiagRecord* d = record_at(h.header(), record);
    if (!d)
        return SQL_NO_DATA;
    if (sqlstate) {
        const char* s = sqlstate_of(d);
        if (wide) {
            auto* out = static_cast<SQLWCHAR*>(sqlstate);
            for (int i = 0; i < 5; ++i)
                out[i] = static_cast<unsigned char>(s[i]);
            out[5] = 0;
        } else {
            memcpy(sqlstate, s, 5);
            static_cast<char*>(sqlstate)[5] = 0;
        }
    }
    if (native)
        *native = d->native;
    char text[512];
    DiagMessageText(d, text);
    const bool write = message && buffer_length > 0;
    TextResult r =
        wide ? DeliverWideText(text, write ? static_cast<uint16_t*>(message) : nullptr,
                               buffer_length)
             : DeliverNarrowText(text, h.utf8(), write ? static_cast<char*>(message) : nullptr,
                                 buffer_length);
    if (text_length)
        *text_length = short_length(r.full);
    return write && r.cut ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS;
}

SQLRETURN get_diag_field(SQLSMALLINT handle_type, SQLHANDLE handle, SQLSMALLINT record,
                         SQLSMALLINT identifier, SQLPOINTER info, SQLSMALLINT buffer_length,
                         SQLSMALLINT* string_length, bool wide) {
    LockedHandle h(handle_type, handle);
    if (!h.record())
        return SQL_INVALID_HANDLE;
    StmtRecord* stmt = h.statement();
    // Header fields.
    switch (identifier) {
    case SQL_DIAG_NUMBER:
        return numeric_field<SQLINTEGER>(record_count(h.header()), info, string_length);
    case SQL_DIAG_RETURNCODE:
        return stmt ? numeric_field<SQLRETURN>(SQL_SUCCESS, info, string_length) : SQL_ERROR;
    case SQL_DIAG_CURSOR_ROW_COUNT: {
        if (!stmt)
            return SQL_ERROR;
        const int32_t rows = QueryResultSize(stmt->query, 0);
        if (rows < 0)
            return SQL_ERROR;
        return numeric_field<SQLLEN>(rows, info, string_length);
    }
    case SQL_DIAG_DYNAMIC_FUNCTION:
        return stmt
                   ? text_field("SELECT CURSOR", wide, h.utf8(), info, buffer_length, string_length)
                   : SQL_ERROR;
    case SQL_DIAG_DYNAMIC_FUNCTION_CODE:
        return stmt ? numeric_field<SQLINTEGER>(SQL_DIAG_SELECT_CURSOR, info, string_length)
                    : SQL_ERROR;
    case SQL_DIAG_SQLSTATE:
    case SQL_DIAG_NATIVE:
    case SQL_DIAG_MESSAGE_TEXT:
    case SQL_DIAG_CLASS_ORIGIN:
    case SQL_DIAG_SUBCLASS_ORIGIN:
    case SQL_DIAG_CONNECTION_NAME:
    case SQL_DIAG_SERVER_NAME:
    case SQL_DIAG_ROW_NUMBER:
    case SQL_DIAG_COLUMN_NUMBER:
        break;
    default:
        SaveToLogFFrm(0, kSource, __LINE__, "SQLGetDiagField - %d\n", identifier);
        return SQL_ERROR;
    }
    // Record fields.
    if (record < 1)
        return SQL_ERROR;
    const DiagRecord* d = record_at(h.header(), record);
    if (!d)
        return SQL_NO_DATA;
    switch (identifier) {
    case SQL_DIAG_SQLSTATE:
        return text_field(sqlstate_of(d), wide, h.utf8(), info, buffer_length, string_length);
    case SQL_DIAG_NATIVE:
        return numeric_field<SQLINTEGER>(d->native, info, string_length);
    case SQL_DIAG_MESSAGE_TEXT: {
        char text[512];
        DiagMessageText(d, text);
        return text_field(text, wide, h.utf8(), info, buffer_length, string_length);
    }
    case SQL_DIAG_CLASS_ORIGIN:
    case SQL_DIAG_SUBCLASS_ORIGIN: {
        const char* s = sqlstate_of(d);
        return text_field(s[0] == 'I' && s[1] == 'M' ? "ODBC 3.0" : "ISO 9075", wide, h.utf8(),
                          info, buffer_length, string_length);
    }
    case SQL_DIAG_CONNECTION_NAME:
    case SQL_DIAG_SERVER_NAME: {
        char name[128];
        connection_name(stmt, name, sizeof name);
        return text_field(name, wide, h.utf8(), info, buffer_length, string_length);
    }
    case SQL_DIAG_ROW_NUMBER:
        return numeric_field<SQLLEN>(stmt ? d->row : -1, info, string_length);
    default: // SQL_DIAG_COLUMN_NUMBER
        return numeric_field<SQLINTEGER>(stmt ? d->column : -1, info, string_length);
    }
}

} // namespace

SQLRETURN SQLGetDiagRecBody(SQLSMALLINT handle_type, SQLHANDLE handle, SQLSMALLINT record,
                            SQLCHAR* sqlstate, SQLINTEGER* native, SQLCHAR* message,
                            SQLSMALLINT buffer_length, SQLSMALLINT* text_length) noexcept {
    return get_diag_rec(handle_type, handle, record, sqlstate, native, message, buffer_length,
                        text_length, false);
}

SQLRETURN SQLGetDiagRecWBody(SQLSMALLINT handle_type, SQLHANDLE handle, SQLSMALLINT record,
                             SQLWCHAR* sqlstate, SQLINTEGER* native, SQLWCHAR* message,
                             SQLSMALLINT buffer_length, SQLSMALLINT* text_length) noexcept {
    return get_diag_rec(handle_type, handle, record, sqlstate, native, message, buffer_length,
                        text_length, true);
}

SQLRETURN SQLGetDiagFieldBody(SQLSMALLINT handle_type, SQLHANDLE handle, SQLSMALLINT record,
                              SQLSMALLINT identifier, SQLPOINTER info, SQLSMALLINT buffer_length,
                              SQLSMALLINT* string_length) noexcept {
    return get_diag_field(handle_type, handle, record, identifier, info, buffer_length,
                          string_length, false);
}

SQLRETURN SQLGetDiagFieldWBody(SQLSMALLINT handle_type, SQLHANDLE handle, SQLSMALLINT record,
                               SQLSMALLINT identifier, SQLPOINTER info, SQLSMALLINT buffer_length,
                               SQLSMALLINT* string_length) noexcept {
    return get_diag_field(handle_type, handle, record, identifier, info, buffer_length,
                          string_length, true);
}

// The exports: unixODBC's declarations, forwarding to the bodies.
SQLRETURN SQL_API SQLGetDiagRec(SQLSMALLINT handle_type, SQLHANDLE handle, SQLSMALLINT record,
                                SQLCHAR* sqlstate, SQLINTEGER* native, SQLCHAR* message,
                                SQLSMALLINT buffer_length, SQLSMALLINT* text_length) {
    return SQLGetDiagRecBody(handle_type, handle, record, sqlstate, native, message, buffer_length,
                             text_length);
}

SQLRETURN SQL_API SQLGetDiagRecW(SQLSMALLINT handle_type, SQLHANDLE handle, SQLSMALLINT record,
                                 SQLWCHAR* sqlstate, SQLINTEGER* native, SQLWCHAR* message,
                                 SQLSMALLINT buffer_length, SQLSMALLINT* text_length) {
    return SQLGetDiagRecWBody(handle_type, handle, record, sqlstate, native, message, buffer_length,
                              text_length);
}

SQLRETURN SQL_API SQLGetDiagField(SQLSMALLINT handle_type, SQLHANDLE handle, SQLSMALLINT record,
                                  SQLSMALLINT identifier, SQLPOINTER info,
                                  SQLSMALLINT buffer_length, SQLSMALLINT* string_length) {
    return SQLGetDiagFieldBody(handle_type, handle, record, identifier, info, buffer_length,
                               string_length);
}

SQLRETURN SQL_API SQLGetDiagFieldW(SQLSMALLINT handle_type, SQLHANDLE handle, SQLSMALLINT record,
                                   SQLSMALLINT identifier, SQLPOINTER info,
                                   SQLSMALLINT buffer_length, SQLSMALLINT* string_length) {
    return SQLGetDiagFieldWBody(handle_type, handle, record, identifier, info, buffer_length,
                                string_length);
}
