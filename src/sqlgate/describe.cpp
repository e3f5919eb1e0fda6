// Describing result columns; see describe.h.
#include "sqlgate/describe.h"

#include "sqlgate/convert/type_attrs.h"
#include "sqlgate/descriptors.h"
#include "sqlgate/diagnostics.h"
#include "sqlgate/handles.h"
#include "sqlgate/odbc_text.h"
#include "sqlgate/records.h"

namespace {

constexpr const char* kSource = "sqlgate/describe";

void post(StmtRecord* stmt, int32_t state, int line) {
    PostDiag(stmt, state, 0, nullptr, stmt->diag_row, stmt->diag_column, line, kSource);
}

HandleValue value_of(SQLHSTMT h) {
    return static_cast<HandleValue>(reinterpret_cast<uintptr_t>(h));
}

// The statement locked, its diagnostics cleared and its IRD described.
class Described {
  public:
    explicit Described(SQLHSTMT h) : v_(value_of(h)) {
        stmt_ = static_cast<StmtRecord*>(HandleLock(v_, HANDLE_TYPE_STMT, 0));
        if (!stmt_) {
            rc_ = SQL_INVALID_HANDLE;
            return;
        }
        ClearDiags(stmt_);
        if (StmtRefusedUnconnected(stmt_, __LINE__))
            rc_ = SQL_ERROR;
        else if (!(stmt_->ird.state_flags & IRD_DESCRIBED))
            rc_ = IrdDescribe(v_);
    }
    ~Described() {
        if (stmt_)
            HandleUnlock(stmt_->header.slot_number);
    }
    Described(const Described&) = delete;
    Described& operator=(const Described&) = delete;
    bool ok() const { return stmt_ && rc_ == SQL_SUCCESS; }
    SQLRETURN rc() const { return rc_; }
    StmtRecord* stmt() const { return stmt_; }
    HandleValue value() const { return v_; }
    // The IRD record of a column (0 allowed), or null with 07009 posted.
    IrdRec* column(SQLUSMALLINT n) {
        if (n > stmt_->ird.record_count) {
            post(stmt_, 29, __LINE__);
            return nullptr;
        }
        return &static_cast<IrdRec*>(stmt_->ird.records)[n];
    }
    bool utf8() const { return (stmt_->text_flags & DBC_UTF8) != 0; }
    bool tripled() const {
        return (stmt_->text_flags & (DBC_UTF8 | DBC_UTF8X3)) == (DBC_UTF8 | DBC_UTF8X3);
    }

  private:
    HandleValue v_;
    StmtRecord* stmt_ = nullptr;
    SQLRETURN rc_ = SQL_SUCCESS;
};

// The result of a call whose type functions or text deliveries may have posted.
SQLRETURN outcome(StmtRecord* stmt) {
    const int32_t d = DiagReturnCode(stmt);
    return d < 0 ? SQL_ERROR : d > 0 ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS;
}

void text_out(StmtRecord* stmt, const char* text, bool utf8, bool wide, void* buffer,
              int64_t buffer_length, SQLSMALLINT* length) {
    int32_t full = 0;
    const bool cut =
        wide ? StringResultW(text, static_cast<uint16_t*>(buffer), buffer_length, &full)
             : StringResult(text, utf8, static_cast<char*>(buffer), buffer_length, &full);
    if (length)
        *length = static_cast<SQLSMALLINT>(full);
    if (cut && buffer)
        post(stmt, 4, __LINE__);
}

SQLRETURN describe(SQLHSTMT h, SQLUSMALLINT column, void* name, SQLSMALLINT buffer_length,
                   SQLSMALLINT* name_length, SQLSMALLINT* data_type, SQLULEN* column_size,
                   SQLSMALLINT* digits, SQLSMALLINT* nullable, bool wide) {
    Described d(h);
    if (!d.ok())
        return d.rc();
    IrdRec* rec = d.column(column);
    if (!rec)
        return SQL_ERROR;
    StmtRecord* stmt = d.stmt();
    // Wide lengths are in characters here: two bytes each.
    if (wide) {
        int32_t full = 0;
        const bool cut = StringResultW(rec->name, static_cast<uint16_t*>(name),
                                       static_cast<int64_t>(buffer_length) * 2, &full);
        if (name_length)
            *name_length = static_cast<SQLSMALLINT>(full / 2);
        if (cut && name)
            post(stmt, 4, __LINE__);
    } else {
        text_out(stmt, rec->name, d.utf8(), false, name, buffer_length, name_length);
    }
    int32_t concise = 0;
    TypeToSqlType(rec->engine_type, &concise, nullptr, nullptr, d.value(), stmt->text_flags);
    if (data_type)
        *data_type = static_cast<SQLSMALLINT>(concise);
    const int32_t size = d.tripled() ? TypeColumnSizeX3(rec->engine_type, d.value())
                                     : TypeColumnSize(rec->engine_type, d.value());
    if (column_size)
        *column_size = static_cast<SQLULEN>(static_cast<int64_t>(size));
    const int32_t* dd = TypeDecimalDigits(rec->engine_type, d.value());
    if (digits)
        *digits = static_cast<SQLSMALLINT>(dd ? *dd : 0);
    if (nullable)
        *nullable = rec->nullable;
    return outcome(stmt);
}

SQLRETURN col_attribute(SQLHSTMT h, SQLUSMALLINT column, SQLUSMALLINT field, SQLPOINTER text,
                        SQLSMALLINT buffer_length, SQLSMALLINT* string_length, SQLLEN* number,
                        bool wide) {
    Described d(h);
    if (!d.ok())
        return d.rc();
    StmtRecord* stmt = d.stmt();
    if (field == SQL_DESC_COUNT) {
        if (number)
            *number = stmt->ird.record_count;
        return SQL_SUCCESS;
    }
    IrdRec* rec = d.column(column);
    if (!rec)
        return SQL_ERROR;
    const int16_t t = rec->engine_type;
    const HandleValue v = d.value();
    const char* str = nullptr; // a text attribute
    int64_t n = 0;
    auto sql_type = [&](bool verbose) {
        int32_t concise = 0, verb = 0;
        TypeToSqlType(t, &concise, &verb, nullptr, v, stmt->text_flags);
        return verbose ? verb : concise;
    };
    switch (field) {
    case SQL_DESC_CONCISE_TYPE:
        n = sql_type(false);
        break;
    case SQL_COLUMN_LENGTH:
        n = d.utf8() ? TypeLengthX3(t, v) : TypeLength(t, v);
        break;
    case SQL_COLUMN_PRECISION:
        n = TypeColumnSize(t, v);
        break;
    case SQL_COLUMN_SCALE:
    case SQL_DESC_SCALE:
        n = TypeScale(t, v);
        break;
    case SQL_DESC_DISPLAY_SIZE:
        n = d.tripled() ? TypeColumnSizeX3(t, v) : TypeColumnSize(t, v);
        break;
    case SQL_DESC_UNSIGNED: {
        const int32_t* u = TypeUnsigned(t, v);
        n = u ? *u : SQL_TRUE;
        break;
    }
    case SQL_DESC_FIXED_PREC_SCALE:
    case SQL_DESC_AUTO_UNIQUE_VALUE:
    case SQL_DESC_UNNAMED:
        n = 0;
        break;
    case SQL_DESC_UPDATABLE:
        n = SQL_ATTR_READONLY;
        break;
    case SQL_DESC_CASE_SENSITIVE:
        n = TypeCaseSensitive(t, v);
        break;
    case SQL_DESC_SEARCHABLE:
        n = TypeSearchable(t, v);
        break;
    case SQL_DESC_TYPE_NAME: {
        const char* name = TypeName(t, v);
        str = name ? name : "";
        break;
    }
    case SQL_DESC_TABLE_NAME:
    case SQL_DESC_SCHEMA_NAME:
    case SQL_DESC_CATALOG_NAME:
    case SQL_DESC_BASE_TABLE_NAME:
    case SQL_DESC_LOCAL_TYPE_NAME:
        str = "";
        break;
    case SQL_DESC_LABEL:
    case SQL_DESC_BASE_COLUMN_NAME:
    case SQL_DESC_NAME:
        str = rec->name;
        break;
    case SQL_DESC_LITERAL_PREFIX:
    case SQL_DESC_LITERAL_SUFFIX: {
        const char* affix = TypeLiteralAffix(t, v);
        str = affix ? affix : "";
        break;
    }
    case SQL_DESC_NUM_PREC_RADIX: {
        const int32_t* r = TypeNumPrecRadix(t, v);
        n = r ? *r : 0;
        break;
    }
    case SQL_DESC_TYPE:
        n = sql_type(true);
        break;
    case SQL_DESC_LENGTH:
        n = TypeLength(t, v);
        break;
    case SQL_DESC_PRECISION:
        n = TypePrecision(t, v);
        break;
    case SQL_DESC_NULLABLE:
        n = rec->nullable;
        break;
    case SQL_DESC_OCTET_LENGTH:
        n = d.utf8() ? TypeOctetLengthUtf8(t, v)
            : wide   ? TypeOctetLengthW(t, v)
                     : TypeOctetLength(t, v);
        break;
    default:
        post(stmt, 71, __LINE__);
        return SQL_ERROR;
    }
    if (str)
        text_out(stmt, str, d.utf8(), wide, text, buffer_length, string_length);
    else if (number)
        *number = static_cast<SQLLEN>(n);
    return outcome(stmt);
}

} // namespace

SQLRETURN SQLNumResultColsBody(SQLHSTMT h, SQLSMALLINT* count) noexcept {
    Described d(h);
    if (!d.ok())
        return d.rc();
    if (count)
        *count = d.stmt()->ird.record_count;
    return SQL_SUCCESS;
}

SQLRETURN SQLDescribeColBody(SQLHSTMT h, SQLUSMALLINT column, SQLCHAR* name,
                             SQLSMALLINT buffer_length, SQLSMALLINT* name_length,
                             SQLSMALLINT* data_type, SQLULEN* column_size, SQLSMALLINT* digits,
                             SQLSMALLINT* nullable) noexcept {
    return describe(h, column, name, buffer_length, name_length, data_type, column_size, digits,
                    nullable, false);
}

SQLRETURN SQLDescribeColWBody(SQLHSTMT h, SQLUSMALLINT column, SQLWCHAR* name,
                              SQLSMALLINT buffer_length, SQLSMALLINT* name_length,
                              SQLSMALLINT* data_type, SQLULEN* column_size, SQLSMALLINT* digits,
                              SQLSMALLINT* nullable) noexcept {
    return describe(h, column, name, buffer_length, name_length, data_type, column_size, digits,
                    nullable, true);
}

SQLRETURN SQLColAttributeBody(SQLHSTMT h, SQLUSMALLINT column, SQLUSMALLINT field, SQLPOINTER text,
                              SQLSMALLINT buffer_length, SQLSMALLINT* string_length,
                              SQLLEN* number) noexcept {
    return col_attribute(h, column, field, text, buffer_length, string_length, number, false);
}

SQLRETURN SQLColAttributeWBody(SQLHSTMT h, SQLUSMALLINT column, SQLUSMALLINT field, SQLPOINTER text,
                               SQLSMALLINT buffer_length, SQLSMALLINT* string_length,
                               SQLLEN* number) noexcept {
    return col_attribute(h, column, field, text, buffer_length, string_length, number, true);
}

SQLRETURN SQL_API SQLNumResultCols(SQLHSTMT stmt, SQLSMALLINT* count) {
    return SQLNumResultColsBody(stmt, count);
}
SQLRETURN SQL_API SQLDescribeCol(SQLHSTMT stmt, SQLUSMALLINT column, SQLCHAR* name,
                                 SQLSMALLINT buffer_length, SQLSMALLINT* name_length,
                                 SQLSMALLINT* data_type, SQLULEN* column_size, SQLSMALLINT* digits,
                                 SQLSMALLINT* nullable) {
    return SQLDescribeColBody(stmt, column, name, buffer_length, name_length, data_type,
                              column_size, digits, nullable);
}
SQLRETURN SQL_API SQLDescribeColW(SQLHSTMT stmt, SQLUSMALLINT column, SQLWCHAR* name,
                                  SQLSMALLINT buffer_length, SQLSMALLINT* name_length,
                                  SQLSMALLINT* data_type, SQLULEN* column_size, SQLSMALLINT* digits,
                                  SQLSMALLINT* nullable) {
    return SQLDescribeColWBody(stmt, column, name, buffer_length, name_length, data_type,
                               column_size, digits, nullable);
}
SQLRETURN SQL_API SQLColAttribute(SQLHSTMT stmt, SQLUSMALLINT column, SQLUSMALLINT field,
                                  SQLPOINTER text, SQLSMALLINT buffer_length,
                                  SQLSMALLINT* string_length, SQLLEN* number) {
    return SQLColAttributeBody(stmt, column, field, text, buffer_length, string_length, number);
}
SQLRETURN SQL_API SQLColAttributeW(SQLHSTMT stmt, SQLUSMALLINT column, SQLUSMALLINT field,
                                   SQLPOINTER text, SQLSMALLINT buffer_length,
                                   SQLSMALLINT* string_length, SQLLEN* number) {
    return SQLColAttributeWBody(stmt, column, field, text, buffer_length, string_length, number);
}
