// Descriptor fields and records; see desc_fields.h.
#include "sqlgate/desc_fields.h"

#include "basekit/diag_log.h"
#include "basekit/unicode.h"
#include "sqlgate/convert/type_attrs.h"
#include "sqlgate/descriptors.h"
#include "sqlgate/diagnostics.h"
#include "sqlgate/driver_frame.h"
#include "sqlgate/odbc_text.h"
#include "sqlgate/records.h"

#include <stdio.h>
#include <string.h>

namespace {

constexpr const char* kSource = "sqlgate/desc_fields";
constexpr int32_t kStateCut = 4;         // 01004
constexpr int32_t kStateBadIndex = 29;   // 07009
constexpr int32_t kStateNoMemory = 35;   // HY001
constexpr int32_t kStateInternal = 36;   // HY000
constexpr int32_t kStateNotPrepared = 57; // HY007
constexpr int32_t kStateIrdDenied = 66;  // HY016
constexpr int32_t kStateBadField = 71;   // HY091
constexpr int32_t kStateUnknown = 72;    // HY092
constexpr int32_t kStateParamType = 74;  // HY105

enum class Form { App, Ird, Ipd };

// One call's descriptor: locked, diagnostics cleared; for the IRD also its statement, whose
// full text flags the type attributes take.
class Locked {
  public:
    explicit Locked(SQLHDESC h) : v_(static_cast<HandleValue>(reinterpret_cast<uintptr_t>(h))) {
        const int type = HandleTypeOf(v_);
        if (type < HANDLE_TYPE_DESC || type > HANDLE_TYPE_IPD)
            return;
        record_ = HandleLock(v_, HANDLE_TYPE_DESC, 0);
        if (!record_)
            return;
        form_ = type == HANDLE_TYPE_IRD ? Form::Ird : type == HANDLE_TYPE_IPD ? Form::Ipd : Form::App;
        explicit_ = type == HANDLE_TYPE_DESC;
        if (form_ != Form::App) {
            stmt_ = static_cast<StmtRecord*>(
                HandleLock(HandleWithType(v_, HANDLE_TYPE_STMT), HANDLE_TYPE_STMT, 0));
            if (!stmt_) {
                unlock_record();
                return;
            }
            // A prepared statement's IRD is described on first need, as for SQLDescribeCol.
            if (form_ == Form::Ird && (impl()->state_flags & IRD_PREPARED) &&
                !(impl()->state_flags & IRD_DESCRIBED))
                IrdDescribe(HandleWithType(v_, HANDLE_TYPE_STMT));
        }
        ClearDiags(record_);
    }
    ~Locked() {
        if (stmt_)
            HandleUnlock(stmt_->header.slot_number);
        unlock_record();
    }
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;

    bool ok() const { return record_ != nullptr; }
    Form form() const { return form_; }
    bool is_explicit() const { return explicit_; }
    HandleValue value() const { return v_; }
    void* record() const { return record_; }
    AppDesc* app() const { return static_cast<AppDesc*>(record_); }
    ImplDesc* impl() const { return static_cast<ImplDesc*>(record_); }
    StmtRecord* stmt() const { return stmt_; }
    uint16_t text_flags() const {
        return form_ == Form::App ? app()->text_flags : stmt_->text_flags;
    }
    bool utf8() const { return (text_flags() & DBC_UTF8) != 0; }
    int16_t count() const { return form_ == Form::App ? app()->record_count : impl()->record_count; }
    bool has_records() const {
        return form_ == Form::App ? app()->records != nullptr : impl()->records != nullptr;
    }
    void post(int32_t state, int line, const char* message = nullptr) const {
        PostDiag(record_, state, 0, message, -1, -1, line, kSource);
    }
    bool failed() const { return DiagReturnCode(record_) < 0; }
    SQLRETURN outcome() const {
        const int32_t d = DiagReturnCode(record_);
        return d < 0 ? SQL_ERROR : d > 0 ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS;
    }
    // Raises the record count to n (also allocating a missing array); false after a refusal.
    bool raise_count(int32_t n) const {
        int32_t r;
        if (form_ == Form::App)
            r = AppDescSetRecordCount(app(), n, v_);
        else if (form_ == Form::Ird)
            r = DescSetRecordCount(impl(), n, v_);
        else
            r = IpdSetRecordCount(impl(), n, v_);
        return r == 0;
    }

  private:
    void unlock_record() {
        if (record_)
            HandleUnlock(static_cast<HandleHeader*>(record_)->slot_number);
        record_ = nullptr;
    }
    HandleValue v_;
    void* record_ = nullptr;
    StmtRecord* stmt_ = nullptr;
    Form form_ = Form::App;
    bool explicit_ = false;
};

// What a read puts out.
struct Out {
    enum Kind { None, I16, I32, I64, Ptr, Text } kind = None;
    int64_t number = 0;
    void* pointer = nullptr;
    const char* text = nullptr;
};

Out i16(int64_t v) { return {Out::I16, v, nullptr, nullptr}; }
Out i32(int64_t v) { return {Out::I32, v, nullptr, nullptr}; }
Out i64(int64_t v) { return {Out::I64, v, nullptr, nullptr}; }
Out ptr(void* p) { return {Out::Ptr, 0, p, nullptr}; }
Out text(const char* t) { return {Out::Text, 0, nullptr, t ? t : ""}; }

SQLRETURN put(const Locked& d, const Out& o, SQLPOINTER value, SQLINTEGER buffer_length,
              SQLINTEGER* string_length, bool wide) {
    switch (o.kind) {
    case Out::I16:
        if (value)
            *static_cast<int16_t*>(value) = static_cast<int16_t>(o.number);
        if (string_length)
            *string_length = 2;
        break;
    case Out::I32:
        if (value)
            *static_cast<int32_t*>(value) = static_cast<int32_t>(o.number);
        if (string_length)
            *string_length = 4;
        break;
    case Out::I64:
        if (value)
            *static_cast<int64_t*>(value) = o.number;
        if (string_length)
            *string_length = 8;
        break;
    case Out::Ptr:
        if (value)
            *static_cast<void**>(value) = o.pointer;
        if (string_length)
            *string_length = 8;
        break;
    case Out::Text: {
        int32_t full = 0;
        const bool cut =
            wide ? StringResultW(o.text, static_cast<uint16_t*>(value), buffer_length, &full)
                 : StringResult(o.text, d.utf8(), static_cast<char*>(value), buffer_length, &full);
        if (string_length)
            *string_length = full;
        if (cut && value)
            d.post(kStateCut, __LINE__);
        break;
    }
    case Out::None:
        break;
    }
    return d.outcome();
}

int32_t ipd_unsigned(const Locked& d, int16_t sql_type, bool* ok) {
    switch (sql_type) {
    case 1: case 4: case 5: case 8: case 12: case -8: case -9:
        return 1;
    case 9: case 10: case 11: case 91: case 92: case 93:
        return 0;
    default:
        d.post(kStateUnknown, __LINE__);
        *ok = false;
        return 0;
    }
}

// Header fields: true when `field` is one (the answer in *out, or a refusal posted).
bool header_get(const Locked& d, int16_t field, Out* out) {
    const bool app = d.form() == Form::App;
    switch (field) {
    case SQL_DESC_ALLOC_TYPE:
        *out = i16(app && d.is_explicit() ? SQL_DESC_ALLOC_USER : SQL_DESC_ALLOC_AUTO);
        return true;
    case SQL_DESC_ARRAY_SIZE:
        if (app)
            *out = i64(d.app()->array_size);
        else
            d.post(kStateBadField, __LINE__);
        return true;
    case SQL_DESC_ARRAY_STATUS_PTR:
        *out = ptr(app ? d.app()->array_status_ptr : d.impl()->array_status_ptr);
        return true;
    case SQL_DESC_BIND_OFFSET_PTR:
        if (app)
            *out = ptr(d.app()->bind_offset_ptr);
        else
            d.post(kStateBadField, __LINE__);
        return true;
    case SQL_DESC_BIND_TYPE:
        if (app)
            *out = i32(static_cast<int32_t>(d.app()->bind_type));
        else
            d.post(kStateBadField, __LINE__);
        return true;
    case SQL_DESC_COUNT:
        if (d.form() == Form::Ird && !(d.impl()->state_flags & IRD_PREPARED))
            d.post(kStateNotPrepared, __LINE__);
        else
            *out = i16(d.count());
        return true;
    case SQL_DESC_ROWS_PROCESSED_PTR:
        if (app)
            d.post(kStateBadField, __LINE__);
        else
            *out = ptr(d.impl()->rows_processed_ptr);
        return true;
    default:
        return false;
    }
}

Out app_get(const Locked& d, int16_t field, const AppDescRec& r) {
    int16_t verbose = 0, code = 0;
    switch (field) {
    case SQL_DESC_CONCISE_TYPE:
        return i16(r.c_type);
    case SQL_DESC_DATA_PTR:
        return ptr(r.data_ptr);
    case SQL_DESC_DATETIME_INTERVAL_CODE:
        AppTypeDecode(r.c_type, nullptr, &code);
        return i16(code);
    case SQL_DESC_DATETIME_INTERVAL_PRECISION:
        return i32(r.interval_precision);
    case SQL_DESC_INDICATOR_PTR:
        return ptr(r.indicator_ptr);
    case SQL_DESC_LENGTH:
        return i64(r.length);
    case SQL_DESC_NUM_PREC_RADIX:
        return i32(r.c_type == SQL_C_BIT ? 2 : r.c_type == SQL_C_NUMERIC ? 10 : 0);
    case SQL_DESC_OCTET_LENGTH:
        return i64(r.octet_length);
    case SQL_DESC_OCTET_LENGTH_PTR:
        return ptr(r.octet_length_ptr);
    case SQL_DESC_PRECISION:
        return i16(r.precision);
    case SQL_DESC_SCALE:
        return i16(r.scale);
    case SQL_DESC_TYPE:
        AppTypeDecode(r.c_type, &verbose, nullptr);
        return i16(verbose);
    default:
        d.post(kStateBadField, __LINE__);
        return {};
    }
}

Out ird_get(const Locked& d, int16_t field, const IrdRec& r, bool wide) {
    const HandleValue v = d.value();
    const int16_t t = r.engine_type;
    const uint16_t flags = d.text_flags();
    auto types = [&](int which) {
        int32_t concise = 0, verbose = 0, sub = 0;
        TypeToSqlType(t, &concise, &verbose, &sub, v, flags);
        return which == 0 ? concise : which == 1 ? verbose : sub;
    };
    switch (field) {
    case SQL_DESC_AUTO_UNIQUE_VALUE:
        return i32(0);
    case SQL_DESC_BASE_COLUMN_NAME:
    case SQL_DESC_LABEL:
    case SQL_DESC_NAME:
        return text(r.name);
    case SQL_DESC_BASE_TABLE_NAME:
    case SQL_DESC_CATALOG_NAME:
    case SQL_DESC_LOCAL_TYPE_NAME:
    case SQL_DESC_SCHEMA_NAME:
    case SQL_DESC_TABLE_NAME:
        return text("");
    case SQL_DESC_CASE_SENSITIVE:
        return i32(TypeCaseSensitive(t, v));
    case SQL_DESC_CONCISE_TYPE:
        return i16(types(0));
    case SQL_DESC_TYPE:
        return i16(types(1));
    case SQL_DESC_DATETIME_INTERVAL_CODE:
        return i16(types(2));
    case SQL_DESC_DATETIME_INTERVAL_PRECISION:
        return i32(0);
    case SQL_DESC_DISPLAY_SIZE:
        return i64((flags & (DBC_UTF8 | DBC_UTF8X3)) == (DBC_UTF8 | DBC_UTF8X3)
                       ? TypeColumnSizeX3(t, v)
                       : TypeColumnSize(t, v));
    case SQL_DESC_FIXED_PREC_SCALE:
    case SQL_DESC_UNNAMED:
    case SQL_DESC_UPDATABLE:
        return i16(0);
    case SQL_DESC_LENGTH:
        return i64(TypeLength(t, v));
    case SQL_DESC_LITERAL_PREFIX:
    case SQL_DESC_LITERAL_SUFFIX:
        return text(TypeLiteralAffix(t, v));
    case SQL_DESC_NULLABLE:
        return i16(r.nullable);
    case SQL_DESC_NUM_PREC_RADIX: {
        const int32_t* radix = TypeNumPrecRadix(t, v);
        return i32(radix ? *radix : 0);
    }
    case SQL_DESC_OCTET_LENGTH:
        return i64((flags & DBC_UTF8) ? TypeOctetLengthUtf8(t, v)
                                      : wide ? TypeOctetLengthW(t, v) : TypeOctetLength(t, v));
    case SQL_DESC_PRECISION:
        return i16(TypePrecision(t, v));
    case SQL_DESC_SCALE:
        return i16(TypeScale(t, v));
    case SQL_DESC_SEARCHABLE:
        return i16(TypeSearchable(t, v));
    case SQL_DESC_TYPE_NAME:
        return text(TypeName(t, v));
    case SQL_DESC_UNSIGNED: {
        const int32_t* u = TypeUnsigned(t, v);
        return i16(u ? *u : 1);
    }
    default:
        d.post(kStateBadField, __LINE__);
        return {};
    }
}

Out ipd_get(const Locked& d, int16_t field, const IpdRec& r) {
    int16_t verbose = 0, code = 0;
    const int16_t t = r.sql_type;
    switch (field) {
    case SQL_DESC_CASE_SENSITIVE:
        return i32(t == SQL_CHAR || t == SQL_VARCHAR || t == SQL_WCHAR || t == SQL_WVARCHAR);
    case SQL_DESC_CONCISE_TYPE:
        return i16(t);
    case SQL_DESC_DATETIME_INTERVAL_CODE:
        SqlTypeDecode(t, nullptr, &code);
        return i16(code);
    case SQL_DESC_DATETIME_INTERVAL_PRECISION:
        return i32(r.interval_precision);
    case SQL_DESC_FIXED_PREC_SCALE:
        return i16(0);
    case SQL_DESC_LENGTH:
        return i64(r.length);
    case SQL_DESC_LOCAL_TYPE_NAME:
    case SQL_DESC_TYPE_NAME:
        return text("");
    case SQL_DESC_NAME:
        return text(r.name);
    case SQL_DESC_NULLABLE:
        return i16(SQL_NULLABLE);
    case SQL_DESC_NUM_PREC_RADIX:
        return i32(0);
    case SQL_DESC_OCTET_LENGTH:
        return i64(r.octet_length);
    case SQL_DESC_PARAMETER_TYPE:
        return i16(r.parameter_type);
    case SQL_DESC_PRECISION:
        return i16(r.precision);
    case SQL_DESC_SCALE:
        return i16(r.scale);
    case SQL_DESC_TYPE:
        SqlTypeDecode(t, &verbose, nullptr);
        return i16(verbose);
    case SQL_DESC_UNNAMED:
        return i16(SQL_UNNAMED);
    case SQL_DESC_UNSIGNED: {
        bool ok = true;
        const int32_t u = ipd_unsigned(d, t, &ok);
        return ok ? i16(u) : Out{};
    }
    default:
        d.post(kStateBadField, __LINE__);
        return {};
    }
}

SQLRETURN get_field(SQLHDESC h, SQLSMALLINT record, SQLSMALLINT field, SQLPOINTER value,
                    SQLINTEGER buffer_length, SQLINTEGER* string_length, bool wide) {
    Locked d(h);
    if (!d.ok())
        return SQL_INVALID_HANDLE;
    Out out;
    if (!header_get(d, field, &out)) {
        if (record < 0) {
            d.post(kStateBadIndex, __LINE__);
            return SQL_ERROR;
        }
        if (d.form() == Form::Ird && !(d.impl()->state_flags & IRD_PREPARED)) {
            d.post(kStateNotPrepared, __LINE__);
            return SQL_ERROR;
        }
        if (record > d.count() || !d.has_records())
            return SQL_NO_DATA;
        switch (d.form()) {
        case Form::App:
            out = app_get(d, field, d.app()->records[record]);
            break;
        case Form::Ird:
            out = ird_get(d, field, static_cast<IrdRec*>(d.impl()->records)[record], wide);
            break;
        case Form::Ipd:
            out = ipd_get(d, field, static_cast<IpdRec*>(d.impl()->records)[record]);
            break;
        }
    }
    if (d.failed())
        return SQL_ERROR;
    return put(d, out, value, buffer_length, string_length, wide);
}

// A value that must fit 32 bits (signed or not) for the record; logged and refused when not,
// the cut value stored all the same.
bool fits32(const Locked& d, int64_t v, bool is_unsigned, const char* format, int line) {
    const bool fits = is_unsigned ? static_cast<uint64_t>(v) <= UINT32_MAX
                                  : v >= INT32_MIN && v <= INT32_MAX;
    if (!fits) {
        SaveToLogFFrm(0, kSource, line, format, v);
        d.post(kStateInternal, line);
    }
    return fits;
}

bool header_set(const Locked& d, int16_t field, SQLPOINTER value) {
    const bool app = d.form() == Form::App;
    const int64_t n = static_cast<int64_t>(reinterpret_cast<intptr_t>(value));
    switch (field) {
    case SQL_DESC_ALLOC_TYPE:
        d.post(kStateBadField, __LINE__);
        return true;
    case SQL_DESC_ARRAY_SIZE:
        if (app)
            d.app()->array_size = static_cast<uint32_t>(n);
        else
            d.post(kStateBadField, __LINE__);
        return true;
    case SQL_DESC_ARRAY_STATUS_PTR:
        (app ? d.app()->array_status_ptr : d.impl()->array_status_ptr) = value;
        return true;
    case SQL_DESC_BIND_OFFSET_PTR:
        if (app)
            d.app()->bind_offset_ptr = value;
        else
            d.post(kStateBadField, __LINE__);
        return true;
    case SQL_DESC_BIND_TYPE:
        if (app) {
            d.app()->bind_type = static_cast<uint32_t>(n);
            fits32(d, n, false, "%ld", __LINE__);
        } else {
            d.post(kStateBadField, __LINE__);
        }
        return true;
    case SQL_DESC_COUNT:
        d.raise_count(static_cast<int16_t>(n));
        return true;
    case SQL_DESC_ROWS_PROCESSED_PTR:
        if (app)
            d.post(kStateBadField, __LINE__);
        else
            d.impl()->rows_processed_ptr = value;
        return true;
    default:
        return false;
    }
}

void app_set(const Locked& d, int16_t field, AppDescRec& r, SQLPOINTER value) {
    const int64_t n = static_cast<int64_t>(reinterpret_cast<intptr_t>(value));
    const HandleValue v = d.value();
    switch (field) {
    case SQL_DESC_CONCISE_TYPE:
        AppSetConciseType(&r, static_cast<int16_t>(n), v);
        break;
    case SQL_DESC_TYPE:
        AppSetType(&r, static_cast<int16_t>(n), v);
        break;
    case SQL_DESC_DATETIME_INTERVAL_CODE:
        AppSetIntervalCode(&r, static_cast<int16_t>(n), v);
        break;
    case SQL_DESC_DATETIME_INTERVAL_PRECISION:
        r.interval_precision = static_cast<int32_t>(n);
        break;
    case SQL_DESC_DATA_PTR:
        r.data_ptr = value;
        break;
    case SQL_DESC_INDICATOR_PTR:
        r.indicator_ptr = value;
        break;
    case SQL_DESC_OCTET_LENGTH_PTR:
        r.octet_length_ptr = value;
        break;
    case SQL_DESC_LENGTH:
        r.length = static_cast<uint32_t>(n);
        fits32(d, n, true, "%lu", __LINE__);
        break;
    case SQL_DESC_OCTET_LENGTH:
        r.octet_length = static_cast<int32_t>(n);
        fits32(d, n, false, "%ld", __LINE__);
        break;
    case SQL_DESC_PRECISION:
        r.precision = static_cast<int16_t>(n);
        break;
    case SQL_DESC_SCALE:
        r.scale = static_cast<int16_t>(n);
        break;
    default:
        d.post(kStateBadField, __LINE__);
        break;
    }
}

// Replaces the IPD name: the bytes given (narrow) or the UTF-16 text converted (wide), up to
// the terminator; a null value removes it.
void set_ipd_name(const Locked& d, IpdRec& r, SQLPOINTER value, bool wide) {
    char* copy = nullptr;
    if (value) {
        if (wide) {
            const auto* units = static_cast<const uint16_t*>(value);
            const int32_t n = UTF16strlen(units);
            const int32_t need = UTF16_To_EX_MAZOVIA(nullptr, units, n);
            copy = static_cast<char*>(OdbcHeapAlloc(static_cast<uint64_t>(need) + 1));
            if (copy) {
                UTF16_To_EX_MAZOVIA(copy, units, n);
                copy[need] = 0;
            }
        } else {
            const size_t n = strlen(static_cast<const char*>(value));
            copy = static_cast<char*>(OdbcHeapAlloc(n + 1));
            if (copy)
                memcpy(copy, value, n + 1);
        }
        if (!copy) {
            d.post(kStateNoMemory, __LINE__);
            return;
        }
    }
    OdbcHeapFree(r.name);
    r.name = copy;
}

void ipd_set(const Locked& d, int16_t field, IpdRec& r, SQLPOINTER value, bool wide) {
    const int64_t n = static_cast<int64_t>(reinterpret_cast<intptr_t>(value));
    const HandleValue v = d.value();
    switch (field) {
    case SQL_DESC_CONCISE_TYPE:
        IpdSetConciseType(&r, static_cast<int16_t>(n), nullptr, v);
        break;
    case SQL_DESC_TYPE:
        IpdSetType(&r, static_cast<int16_t>(n), v);
        break;
    case SQL_DESC_DATETIME_INTERVAL_CODE:
        IpdSetIntervalCode(&r, static_cast<int16_t>(n), v);
        break;
    case SQL_DESC_DATETIME_INTERVAL_PRECISION:
        r.interval_precision = static_cast<int32_t>(n);
        break;
    case SQL_DESC_DATA_PTR:
        return; // accepted, nothing kept
    case SQL_DESC_LENGTH:
        r.length = static_cast<uint32_t>(n);
        fits32(d, n, true, "%ld", __LINE__);
        break;
    case SQL_DESC_PRECISION:
        r.precision = static_cast<int16_t>(n);
        break;
    case SQL_DESC_SCALE:
        r.scale = static_cast<int16_t>(n);
        break;
    case SQL_DESC_NAME:
        set_ipd_name(d, r, value, wide);
        break;
    case SQL_DESC_UNNAMED:
        if (n != SQL_UNNAMED)
            d.post(kStateBadField, __LINE__);
        return;
    case SQL_DESC_PARAMETER_TYPE:
        if (n != SQL_PARAM_INPUT && n != SQL_PARAM_INPUT_OUTPUT && n != SQL_PARAM_OUTPUT) {
            d.post(kStateParamType, __LINE__);
            return;
        }
        r.parameter_type = static_cast<int16_t>(n);
        break;
    default:
        d.post(kStateBadField, __LINE__);
        return;
    }
    // The parameter's converter is chosen again after any change.
    r.converter = nullptr;
}

// The identifiers the record tables name; any other is unknown to the setter.
bool known_field(int16_t field) {
    switch (field) {
    case SQL_DESC_AUTO_UNIQUE_VALUE: case SQL_DESC_BASE_COLUMN_NAME:
    case SQL_DESC_BASE_TABLE_NAME: case SQL_DESC_CASE_SENSITIVE: case SQL_DESC_CATALOG_NAME:
    case SQL_DESC_CONCISE_TYPE: case SQL_DESC_DATA_PTR: case SQL_DESC_DATETIME_INTERVAL_CODE:
    case SQL_DESC_DATETIME_INTERVAL_PRECISION: case SQL_DESC_DISPLAY_SIZE:
    case SQL_DESC_FIXED_PREC_SCALE: case SQL_DESC_INDICATOR_PTR: case SQL_DESC_LABEL:
    case SQL_DESC_LENGTH: case SQL_DESC_LITERAL_PREFIX: case SQL_DESC_LITERAL_SUFFIX:
    case SQL_DESC_LOCAL_TYPE_NAME: case SQL_DESC_NAME: case SQL_DESC_NULLABLE:
    case SQL_DESC_NUM_PREC_RADIX: case SQL_DESC_OCTET_LENGTH: case SQL_DESC_OCTET_LENGTH_PTR:
    case SQL_DESC_PARAMETER_TYPE: case SQL_DESC_PRECISION: case SQL_DESC_SCALE:
    case SQL_DESC_SCHEMA_NAME: case SQL_DESC_SEARCHABLE: case SQL_DESC_TABLE_NAME:
    case SQL_DESC_TYPE: case SQL_DESC_TYPE_NAME: case SQL_DESC_UNNAMED: case SQL_DESC_UNSIGNED:
    case SQL_DESC_UPDATABLE:
        return true;
    default:
        return false;
    }
}

SQLRETURN set_field(SQLHDESC h, SQLSMALLINT record, SQLSMALLINT field, SQLPOINTER value,
                    bool wide) {
    Locked d(h);
    if (!d.ok())
        return SQL_INVALID_HANDLE;
    if (header_set(d, field, value))
        return d.failed() ? SQL_ERROR : SQL_SUCCESS;
    if (record < 0) {
        d.post(kStateBadIndex, __LINE__);
        return SQL_ERROR;
    }
    // The count is raised before the field is looked at, also for a field then refused.
    if ((record > d.count() || !d.has_records()) &&
        !d.raise_count(record > d.count() ? record : d.count()))
        return SQL_ERROR;
    if (!known_field(field)) {
        char message[16];
        snprintf(message, sizeof message, "0x%x", static_cast<unsigned>(static_cast<uint16_t>(field)));
        d.post(kStateInternal, __LINE__, message);
        return SQL_ERROR;
    }
    switch (d.form()) {
    case Form::App:
        app_set(d, field, d.app()->records[record], value);
        break;
    case Form::Ird:
        d.post(kStateBadField, __LINE__);
        break;
    case Form::Ipd:
        ipd_set(d, field, static_cast<IpdRec*>(d.impl()->records)[record], value, wide);
        break;
    }
    return d.failed() ? SQL_ERROR : SQL_SUCCESS;
}

SQLRETURN get_rec(SQLHDESC h, SQLSMALLINT record, void* name, SQLSMALLINT buffer_length,
                  SQLSMALLINT* string_length, SQLSMALLINT* type, SQLSMALLINT* subtype,
                  SQLLEN* length, SQLSMALLINT* precision, SQLSMALLINT* scale,
                  SQLSMALLINT* nullable, bool wide) {
    Locked d(h);
    if (!d.ok())
        return SQL_INVALID_HANDLE;
    if (record < 0 || record > d.count() || !d.has_records()) {
        d.post(kStateBadIndex, __LINE__);
        return SQL_ERROR;
    }
    // The name: the IRD's column name, empty for the other forms (wide lengths in characters).
    const char* text = "";
    if (d.form() == Form::Ird)
        text = static_cast<IrdRec*>(d.impl()->records)[record].name;
    int32_t full = 0;
    bool cut;
    if (wide) {
        cut = StringResultW(text, static_cast<uint16_t*>(name),
                            static_cast<int64_t>(buffer_length) * 2, &full);
        full /= 2;
    } else {
        cut = StringResult(text, d.utf8(), static_cast<char*>(name), buffer_length, &full);
    }
    if (string_length)
        *string_length = static_cast<SQLSMALLINT>(full);
    if (cut && name && buffer_length > 0)
        d.post(kStateCut, __LINE__);
    int16_t verbose = 0, code = 0;
    switch (d.form()) {
    case Form::App: {
        const AppDescRec& r = d.app()->records[record];
        AppTypeDecode(r.c_type, &verbose, &code);
        if (length)
            *length = r.octet_length;
        if (precision)
            *precision = r.precision;
        if (scale)
            *scale = r.scale;
        if (nullable)
            *nullable = SQL_NULLABLE;
        break;
    }
    case Form::Ipd: {
        const IpdRec& r = static_cast<IpdRec*>(d.impl()->records)[record];
        SqlTypeDecode(r.sql_type, &verbose, &code);
        if (length)
            *length = r.octet_length;
        if (precision)
            *precision = r.precision;
        if (scale)
            *scale = r.scale;
        if (nullable)
            *nullable = SQL_NULLABLE;
        break;
    }
    case Form::Ird: {
        const IrdRec& r = static_cast<IrdRec*>(d.impl()->records)[record];
        const HandleValue v = d.value();
        const int16_t t = r.engine_type;
        int32_t concise = 0, verb = 0, sub = 0;
        TypeToSqlType(t, &concise, &verb, &sub, v, d.text_flags());
        if (d.failed())
            return SQL_ERROR;
        verbose = static_cast<int16_t>(verb);
        code = static_cast<int16_t>(sub);
        if (length) {
            *length = d.utf8() ? TypeOctetLengthUtf8(t, v)
                               : wide ? TypeOctetLengthW(t, v) : TypeOctetLength(t, v);
            if (d.failed())
                return SQL_ERROR;
        }
        if (precision) {
            *precision = static_cast<SQLSMALLINT>(TypePrecision(t, v));
            if (d.failed())
                return SQL_ERROR;
        }
        if (scale) {
            *scale = static_cast<SQLSMALLINT>(TypeScale(t, v));
            if (d.failed())
                return SQL_ERROR;
        }
        if (nullable)
            *nullable = r.nullable;
        break;
    }
    }
    if (type)
        *type = verbose;
    if (subtype)
        *subtype = code;
    return d.outcome();
}

} // namespace

SQLRETURN SQLGetDescFieldBody(SQLHDESC desc, SQLSMALLINT record, SQLSMALLINT field,
                              SQLPOINTER value, SQLINTEGER buffer_length,
                              SQLINTEGER* string_length) noexcept {
    return get_field(desc, record, field, value, buffer_length, string_length, false);
}

SQLRETURN SQLGetDescFieldWBody(SQLHDESC desc, SQLSMALLINT record, SQLSMALLINT field,
                               SQLPOINTER value, SQLINTEGER buffer_length,
                               SQLINTEGER* string_length) noexcept {
    return get_field(desc, record, field, value, buffer_length, string_length, true);
}

SQLRETURN SQLSetDescFieldBody(SQLHDESC desc, SQLSMALLINT record, SQLSMALLINT field,
                              SQLPOINTER value, SQLINTEGER) noexcept {
    return set_field(desc, record, field, value, false);
}

SQLRETURN SQLSetDescFieldWBody(SQLHDESC desc, SQLSMALLINT record, SQLSMALLINT field,
                               SQLPOINTER value, SQLINTEGER) noexcept {
    return set_field(desc, record, field, value, true);
}

SQLRETURN SQLGetDescRecBody(SQLHDESC desc, SQLSMALLINT record, SQLCHAR* name,
                            SQLSMALLINT buffer_length, SQLSMALLINT* string_length,
                            SQLSMALLINT* type, SQLSMALLINT* subtype, SQLLEN* length,
                            SQLSMALLINT* precision, SQLSMALLINT* scale,
                            SQLSMALLINT* nullable) noexcept {
    return get_rec(desc, record, name, buffer_length, string_length, type, subtype, length,
                   precision, scale, nullable, false);
}

SQLRETURN SQLGetDescRecWBody(SQLHDESC desc, SQLSMALLINT record, SQLWCHAR* name,
                             SQLSMALLINT buffer_length, SQLSMALLINT* string_length,
                             SQLSMALLINT* type, SQLSMALLINT* subtype, SQLLEN* length,
                             SQLSMALLINT* precision, SQLSMALLINT* scale,
                             SQLSMALLINT* nullable) noexcept {
    return get_rec(desc, record, name, buffer_length, string_length, type, subtype, length,
                   precision, scale, nullable, true);
}

SQLRETURN SQLSetDescRecBody(SQLHDESC h, SQLSMALLINT record, SQLSMALLINT type,
                            SQLSMALLINT subtype, SQLLEN length, SQLSMALLINT precision,
                            SQLSMALLINT scale, SQLPOINTER data, SQLLEN* string_length,
                            SQLLEN* indicator) noexcept {
    Locked d(h);
    if (!d.ok())
        return SQL_INVALID_HANDLE;
    if (d.form() == Form::Ird) {
        d.post(kStateIrdDenied, __LINE__);
        return SQL_ERROR;
    }
    if (record < 0) {
        d.post(kStateBadIndex, __LINE__);
        return SQL_ERROR;
    }
    if ((record > d.count() || !d.has_records()) &&
        !d.raise_count(record > d.count() ? record : d.count()))
        return SQL_ERROR;
    const HandleValue v = d.value();
    const bool datetime = type == SQL_DATETIME || type == SQL_INTERVAL;
    if (d.form() == Form::App) {
        AppDescRec& r = d.app()->records[record];
        if (datetime)
            AppSetIntervalCode(&r, subtype, v);
        else
            AppSetType(&r, type, v);
        if (d.failed())
            return SQL_ERROR;
        r.octet_length = static_cast<int32_t>(length);
        // The length is checked before the pointers are taken.
        if (!fits32(d, length, false, "%ld", __LINE__))
            return SQL_ERROR;
        r.precision = precision;
        r.scale = scale;
        r.data_ptr = data;
        r.octet_length_ptr = string_length;
        r.indicator_ptr = indicator;
    } else {
        IpdRec& r = static_cast<IpdRec*>(d.impl()->records)[record];
        // Parameters have no intervals: 10 is the ODBC 2 time type here, set as a type.
        if (type == SQL_DATETIME)
            IpdSetIntervalCode(&r, subtype, v);
        else
            IpdSetType(&r, type, v);
        if (d.failed())
            return SQL_ERROR;
        r.octet_length = static_cast<int32_t>(length);
        if (!fits32(d, length, false, "%ld", __LINE__))
            return SQL_ERROR;
        r.precision = precision;
        r.scale = scale;
        r.converter = nullptr;
    }
    return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLGetDescField(SQLHDESC desc, SQLSMALLINT record, SQLSMALLINT field,
                                  SQLPOINTER value, SQLINTEGER buffer_length,
                                  SQLINTEGER* string_length) {
    return SQLGetDescFieldBody(desc, record, field, value, buffer_length, string_length);
}
SQLRETURN SQL_API SQLGetDescFieldW(SQLHDESC desc, SQLSMALLINT record, SQLSMALLINT field,
                                   SQLPOINTER value, SQLINTEGER buffer_length,
                                   SQLINTEGER* string_length) {
    return SQLGetDescFieldWBody(desc, record, field, value, buffer_length, string_length);
}
SQLRETURN SQL_API SQLSetDescField(SQLHDESC desc, SQLSMALLINT record, SQLSMALLINT field,
                                  SQLPOINTER value, SQLINTEGER buffer_length) {
    return SQLSetDescFieldBody(desc, record, field, value, buffer_length);
}
SQLRETURN SQL_API SQLSetDescFieldW(SQLHDESC desc, SQLSMALLINT record, SQLSMALLINT field,
                                   SQLPOINTER value, SQLINTEGER buffer_length) {
    return SQLSetDescFieldWBody(desc, record, field, value, buffer_length);
}
SQLRETURN SQL_API SQLGetDescRec(SQLHDESC desc, SQLSMALLINT record, SQLCHAR* name,
                                SQLSMALLINT buffer_length, SQLSMALLINT* string_length,
                                SQLSMALLINT* type, SQLSMALLINT* subtype, SQLLEN* length,
                                SQLSMALLINT* precision, SQLSMALLINT* scale,
                                SQLSMALLINT* nullable) {
    return SQLGetDescRecBody(desc, record, name, buffer_length, string_length, type, subtype,
                             length, precision, scale, nullable);
}
SQLRETURN SQL_API SQLGetDescRecW(SQLHDESC desc, SQLSMALLINT record, SQLWCHAR* name,
                                 SQLSMALLINT buffer_length, SQLSMALLINT* string_length,
                                 SQLSMALLINT* type, SQLSMALLINT* subtype, SQLLEN* length,
                                 SQLSMALLINT* precision, SQLSMALLINT* scale,
                                 SQLSMALLINT* nullable) {
    return SQLGetDescRecWBody(desc, record, name, buffer_length, string_length, type, subtype,
                              length, precision, scale, nullable);
}
SQLRETURN SQL_API SQLSetDescRec(SQLHDESC desc, SQLSMALLINT record, SQLSMALLINT type,
                                SQLSMALLINT subtype, SQLLEN length, SQLSMALLINT precision,
                                SQLSMALLINT scale, SQLPOINTER data, SQLLEN* string_length,
                                SQLLEN* indicator) {
    return SQLSetDescRecBody(desc, record, type, subtype, length, precision, scale, data,
                             string_length, indicator);
}
