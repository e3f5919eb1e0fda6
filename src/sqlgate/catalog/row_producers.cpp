// The row value producers of the catalog functions' result columns.  A numeric source is a
// packed integer; numbers are returned packed, NUL-terminated, in the caller's buffer of
// kRowValueBufferSize bytes (six bytes and the NUL at most).
#include "sqlgate/catalog/catalog.h"

#include "basekit/int_text.h"
#include "sqlgate/convert/convert.h"
#include "sqlgate/convert/type_attrs.h"
#include "sqlgate/diagnostics.h"

namespace {

constexpr const char* kSource = "sqlgate/row_producers";

static_assert(kRowValueBufferSize >= 7, "a packed number and its NUL");

// The decoded source (never null: a NULL source gives no value); a source that is no packed
// integer posts 07006 and goes on with what decoding gives.
int32_t packed(const char* value, HandleValue handle) {
    if (CheckInt32AsMTxt(value) == 0)
        PostDiagByHandle(handle, 28, 0, nullptr, __LINE__, kSource);
    const char* p = value;
    return static_cast<int32_t>(DecodeInt32AsMTxt(&p));
}

EngineTypeCode code_of(const char* value, HandleValue handle) {
    return static_cast<EngineTypeCode>(packed(value, handle));
}

const char* number(char* out, int32_t v) {
    const int n = EncodeInt32AsMTxt(out, static_cast<uint32_t>(v));
    out[n] = '\0';
    return out;
}

const char* number_or_none(char* out, const int32_t* v) { return v ? number(out, *v) : nullptr; }

} // namespace

const char* RowColumnSize(const char* v, HandleValue h, uint16_t, char* out) noexcept {
    if (!v)
        return nullptr;
    return number(out, TypeColumnSize(code_of(v, h), h));
}
const char* RowTypeName(const char* v, HandleValue h, uint16_t, char*) noexcept {
    if (!v)
        return nullptr;
    return TypeName(code_of(v, h), h);
}
const char* RowSqlType(const char* v, HandleValue h, uint16_t f, char* out) noexcept {
    if (!v)
        return nullptr;
    int32_t concise = 0, verbose = 0, sub = 0;
    TypeToSqlType(code_of(v, h), &concise, &verbose, &sub, h, f);
    return number(out, concise);
}
const char* RowSqlTypeVerbose(const char* v, HandleValue h, uint16_t f, char* out) noexcept {
    if (!v)
        return nullptr;
    int32_t concise = 0, verbose = 0, sub = 0;
    TypeToSqlType(code_of(v, h), &concise, &verbose, &sub, h, f);
    return number(out, verbose);
}
const char* RowDatetimeSub(const char* v, HandleValue h, uint16_t f, char* out) noexcept {
    if (!v)
        return nullptr;
    int32_t concise = 0, verbose = 0, sub = 0;
    TypeToSqlType(code_of(v, h), &concise, &verbose, &sub, h, f);
    return verbose == 9 ? number(out, sub) : nullptr;
}
const char* RowDecimalDigits(const char* v, HandleValue h, uint16_t, char* out) noexcept {
    if (!v)
        return nullptr;
    return number_or_none(out, TypeDecimalDigits(code_of(v, h), h));
}
const char* RowNumPrecRadix(const char* v, HandleValue h, uint16_t, char* out) noexcept {
    if (!v)
        return nullptr;
    return number_or_none(out, TypeNumPrecRadix(code_of(v, h), h));
}
const char* RowNullable(const char* v, HandleValue h, uint16_t, char* out) noexcept {
    if (!v)
        return nullptr;
    return number(out, TypeNullable(code_of(v, h), h));
}
const char* RowIsNullable(const char* v, HandleValue h, uint16_t, char*) noexcept {
    if (!v)
        return nullptr;
    switch (TypeNullable(code_of(v, h), h)) {
    case 0:
        return "NO";
    case 1:
        return "YES";
    default:
        return "";
    }
}
const char* RowLiteralAffix(const char* v, HandleValue h, uint16_t, char*) noexcept {
    if (!v)
        return nullptr;
    return TypeLiteralAffix(code_of(v, h), h);
}
const char* RowCaseSensitive(const char* v, HandleValue h, uint16_t, char* out) noexcept {
    if (!v)
        return nullptr;
    return number(out, TypeCaseSensitive(code_of(v, h), h));
}
const char* RowSearchable(const char* v, HandleValue h, uint16_t, char* out) noexcept {
    if (!v)
        return nullptr;
    return number(out, TypeSearchable(code_of(v, h), h));
}
const char* RowUnsigned(const char* v, HandleValue h, uint16_t, char* out) noexcept {
    if (!v)
        return nullptr;
    return number_or_none(out, TypeUnsigned(code_of(v, h), h));
}
const char* RowBufferLength(const char* v, HandleValue h, uint16_t, char* out) noexcept {
    if (!v)
        return nullptr;
    return number(out, TypeBufferLength(packed(v, h), h));
}
const char* RowBufferLengthW(const char* v, HandleValue h, uint16_t, char* out) noexcept {
    if (!v)
        return nullptr;
    return number(out, TypeBufferLengthW(packed(v, h), h));
}
const char* RowBufferLengthUtf8(const char* v, HandleValue h, uint16_t, char* out) noexcept {
    if (!v)
        return nullptr;
    return number(out, TypeBufferLengthUtf8(packed(v, h), h));
}
const char* RowCharOctetLength(const char* v, HandleValue h, uint16_t, char* out) noexcept {
    if (!v)
        return nullptr;
    const int32_t n = TypeOctetLength(code_of(v, h), h);
    return n ? number(out, n) : nullptr;
}
const char* RowCharOctetLengthW(const char* v, HandleValue h, uint16_t, char* out) noexcept {
    if (!v)
        return nullptr;
    const int32_t n = TypeOctetLengthW(code_of(v, h), h);
    return n ? number(out, n) : nullptr;
}
const char* RowCharOctetLengthUtf8(const char* v, HandleValue h, uint16_t, char* out) noexcept {
    if (!v)
        return nullptr;
    const int32_t n = TypeOctetLengthUtf8(code_of(v, h), h);
    return n ? number(out, n) : nullptr;
}
const char* RowNullableFlag(const char* v, HandleValue, uint16_t, char* out) noexcept {
    return number(out, v && v[0] == 'Y' ? 1 : v && v[0] == 'N' ? 0 : 2);
}
const char* RowNonUnique(const char* v, HandleValue, uint16_t, char* out) noexcept {
    if (!v || (v[0] != '0' && v[0] != '1'))
        return nullptr;
    return number(out, v[0] - '0');
}
const char* RowIndexType(const char* v, HandleValue, uint16_t, char* out) noexcept {
    if (!v || v[0] == '\0' || (v[1] != '0' && v[1] != '1'))
        return nullptr;
    return number(out, v[1] == '0' ? 2 : 3);
}
const char* RowProcColumnType(const char* v, HandleValue, uint16_t, char* out) noexcept {
    int32_t kind = 0;
    if (v && v[0] != '\0' && v[1] == '\0') {
        switch (v[0]) {
        case 'C':
            kind = 5;
            break;
        case 'D':
            kind = 1;
            break;
        case 'E':
            kind = 2;
            break;
        case 'F':
            kind = 3;
            break;
        default:
            break;
        }
    }
    return number(out, kind);
}
const char* RowColumnDef(const char* v, HandleValue, uint16_t, char*) noexcept {
    return v && v[0] != '\0' ? v : nullptr;
}
const char* RowMoney(const char*, HandleValue, uint16_t, char* out) noexcept {
    return number(out, 0);
}
const char* RowScope(const char*, HandleValue, uint16_t, char* out) noexcept {
    return number(out, 0);
}
const char* RowNotPseudo(const char*, HandleValue, uint16_t, char* out) noexcept {
    return number(out, 1);
}
const char* RowKeySeq(const char*, HandleValue, uint16_t, char* out) noexcept {
    return number(out, 1);
}
const char* RowProcType(const char*, HandleValue, uint16_t, char* out) noexcept {
    return number(out, 1);
}
const char* RowRuleNoAction(const char*, HandleValue, uint16_t, char* out) noexcept {
    return number(out, 3);
}
const char* RowNotDeferrable(const char*, HandleValue, uint16_t, char* out) noexcept {
    return number(out, 7);
}
const char* RowReference(const char*, HandleValue, uint16_t, char*) noexcept { return "REFERENCE"; }
const char* RowSchema(const char*, HandleValue, uint16_t, char*) noexcept { return "S"; }
const char* RowNo(const char*, HandleValue, uint16_t, char*) noexcept { return "NO"; }
const char* RowNull(const char*, HandleValue, uint16_t, char*) noexcept { return nullptr; }
