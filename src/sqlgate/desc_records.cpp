// Descriptor records; see desc_fields.h (the record calls are declared with the field calls).
#include "sqlgate/desc_fields.h"

#include "sqlgate/convert/type_attrs.h"
#include "sqlgate/desc_internal.h"
#include "sqlgate/odbc_text.h"

namespace {

using namespace desc_detail;

SQLRETURN get_rec(SQLHDESC h, SQLSMALLINT record, void* name, SQLSMALLINT buffer_length,
                  SQLSMALLINT* string_length, SQLSMALLINT* type, SQLSMALLINT* subtype,
                  SQLLEN* length, SQLSMALLINT* precision, SQLSMALLINT* scale, SQLSMALLINT* nullable,
                  bool wide) {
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
                      : wide   ? TypeOctetLengthW(t, v)
                               : TypeOctetLength(t, v);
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

SQLRETURN SQLSetDescRecBody(SQLHDESC h, SQLSMALLINT record, SQLSMALLINT type, SQLSMALLINT subtype,
                            SQLLEN length, SQLSMALLINT precision, SQLSMALLINT scale,
                            SQLPOINTER data, SQLLEN* string_length, SQLLEN* indicator) noexcept {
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

SQLRETURN SQL_API SQLGetDescRec(SQLHDESC desc, SQLSMALLINT record, SQLCHAR* name,
                                SQLSMALLINT buffer_length, SQLSMALLINT* string_length,
                                SQLSMALLINT* type, SQLSMALLINT* subtype, SQLLEN* length,
                                SQLSMALLINT* precision, SQLSMALLINT* scale, SQLSMALLINT* nullable) {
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
