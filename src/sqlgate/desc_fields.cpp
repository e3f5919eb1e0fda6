// Descriptor fields; see desc_fields.h.
#include "sqlgate/desc_fields.h"

#include "sqlgate/desc_internal.h"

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

using namespace desc_detail;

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
    case 1:
    case 4:
    case 5:
    case 8:
    case 12:
    case -8:
    case -9:
        return 1;
    case 9:
    case 10:
    case 11:
    case 91:
    case 92:
    case 93:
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
                   : wide             ? TypeOctetLengthW(t, v)
                                      : TypeOctetLength(t, v));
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
    case SQL_DESC_AUTO_UNIQUE_VALUE:
    case SQL_DESC_BASE_COLUMN_NAME:
    case SQL_DESC_BASE_TABLE_NAME:
    case SQL_DESC_CASE_SENSITIVE:
    case SQL_DESC_CATALOG_NAME:
    case SQL_DESC_CONCISE_TYPE:
    case SQL_DESC_DATA_PTR:
    case SQL_DESC_DATETIME_INTERVAL_CODE:
    case SQL_DESC_DATETIME_INTERVAL_PRECISION:
    case SQL_DESC_DISPLAY_SIZE:
    case SQL_DESC_FIXED_PREC_SCALE:
    case SQL_DESC_INDICATOR_PTR:
    case SQL_DESC_LABEL:
    case SQL_DESC_LENGTH:
    case SQL_DESC_LITERAL_PREFIX:
    case SQL_DESC_LITERAL_SUFFIX:
    case SQL_DESC_LOCAL_TYPE_NAME:
    case SQL_DESC_NAME:
    case SQL_DESC_NULLABLE:
    case SQL_DESC_NUM_PREC_RADIX:
    case SQL_DESC_OCTET_LENGTH:
    case SQL_DESC_OCTET_LENGTH_PTR:
    case SQL_DESC_PARAMETER_TYPE:
    case SQL_DESC_PRECISION:
    case SQL_DESC_SCALE:
    case SQL_DESC_SCHEMA_NAME:
    case SQL_DESC_SEARCHABLE:
    case SQL_DESC_TABLE_NAME:
    case SQL_DESC_TYPE:
    case SQL_DESC_TYPE_NAME:
    case SQL_DESC_UNNAMED:
    case SQL_DESC_UNSIGNED:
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
        snprintf(message, sizeof message, "0x%x",
                 static_cast<unsigned>(static_cast<uint16_t>(field)));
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
