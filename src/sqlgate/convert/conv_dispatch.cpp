// The conversion dispatch and the tables of C types (see conv_dispatch.h and convert.h).
#include "sqlgate/convert/conv_dispatch.h"

#include "sqlgate/convert/conv_datetime.h"
#include "sqlgate/convert/conv_internal.h"
#include "sqlgate/convert/conv_numbers.h"
#include "sqlgate/convert/conv_text.h"

#include <stdio.h>

using namespace conv;

namespace {

constexpr const char* kSource = "sqlgate/convert/conv_dispatch";

// The C type numbers the tables are written with.
static_assert(SQL_C_CHAR == 1 && SQL_C_WCHAR == -8 && SQL_C_BINARY == -2 && SQL_C_BIT == -7);
static_assert(SQL_C_NUMERIC == 2 && SQL_C_TINYINT == -6 && SQL_C_STINYINT == -26 &&
              SQL_C_UTINYINT == -28);
static_assert(SQL_C_SHORT == 5 && SQL_C_SSHORT == -15 && SQL_C_USHORT == -17);
static_assert(SQL_C_LONG == 4 && SQL_C_SLONG == -16 && SQL_C_ULONG == -18);
static_assert(SQL_C_SBIGINT == -25 && SQL_C_UBIGINT == -27 && SQL_C_FLOAT == 7 &&
              SQL_C_DOUBLE == 8);
static_assert(SQL_C_TYPE_DATE == 91 && SQL_C_TYPE_TIME == 92 && SQL_C_TYPE_TIMESTAMP == 93 &&
              SQL_C_TIMESTAMP == 11);
static_assert(SQL_C_INTERVAL_HOUR_TO_SECOND == 112 && SQL_C_DEFAULT == 99);
static_assert(SQL_C_INTERVAL_YEAR == 101 && SQL_C_INTERVAL_MINUTE_TO_SECOND == 113);

constexpr int16_t kAny = -1;
constexpr int16_t kText = -7;

bool key_matches(int16_t key, EngineTypeCode e) {
    if (key == kAny)
        return true;
    if (key == kText)
        return e >= 0 || e == kEngineTextDeclared;
    return key == e;
}

// Step 7: the table, with UTF-8 text through TextToCharUtf8 on the wildcard row.
ConverterFn table_lookup(int16_t c, EngineTypeCode e, int32_t utf8) {
    for (const ConversionRow& row : ConversionTable) {
        if (row.c_type != c || !key_matches(row.engine_key, e))
            continue;
        if (row.engine_key == kAny && c == SQL_C_CHAR && utf8)
            return TextToCharUtf8;
        return row.converter;
    }
    return ConvertUnsupported;
}

ConverterFn packed_integer(int16_t c) {
    switch (c) {
    case SQL_C_CHAR:
        return IntToChar;
    case SQL_C_WCHAR:
        return IntToWChar;
    case SQL_C_LONG:
    case SQL_C_SLONG:
    case SQL_C_BINARY:
        return IntToLong;
    case SQL_C_SHORT:
    case SQL_C_SSHORT:
        return IntToShort;
    case SQL_C_USHORT:
        return IntToUShort;
    case SQL_C_TINYINT:
    case SQL_C_STINYINT:
        return IntToTinyInt;
    case SQL_C_UTINYINT:
        return IntToUTinyInt;
    case SQL_C_ULONG:
        return IntToULong;
    case SQL_C_SBIGINT:
        return IntToSBigInt;
    case SQL_C_UBIGINT:
        return IntToUBigInt;
    case SQL_C_FLOAT:
        return IntToFloat;
    case SQL_C_DOUBLE:
        return IntToDouble;
    default:
        return ConvertUnsupported;
    }
}

} // namespace

// clang-format off
const ConversionRow ConversionTable[kConversionRows] = {
    /*  1 */ {SQL_C_CHAR, kEngineReal, RealTextToChar},
    /*  2 */ {SQL_C_WCHAR, kEngineReal, RealTextToWChar},
    /*  3 */ {SQL_C_CHAR, kEngineInteger, IntTextToChar},
    /*  4 */ {SQL_C_WCHAR, kEngineInteger, IntTextToWChar},
    /*  5 */ {SQL_C_CHAR, kEngineIdTime, IdentToChar},
    /*  6 */ {SQL_C_CHAR, kEngineIdAdd, IdentToChar},
    /*  7 */ {SQL_C_CHAR, kEngineIdPut, IdentToChar},
    /*  8 */ {SQL_C_WCHAR, kEngineIdTime, IdentToWChar},
    /*  9 */ {SQL_C_WCHAR, kEngineIdAdd, IdentToWChar},
    /* 10 */ {SQL_C_WCHAR, kEngineIdPut, IdentToWChar},
    /* 11 */ {SQL_C_CHAR, kAny, TextToChar},
    /* 12 */ {SQL_C_WCHAR, kAny, TextToWChar},
    /* 13 */ {SQL_C_BINARY, kAny, TextToBinary},
    /* 14 */ {SQL_C_BIT, kAny, TextToBit},
    /* 15 */ {SQL_C_NUMERIC, kAny, TextToNumeric},
    /* 16 */ {SQL_C_STINYINT, kAny, TextToTinyInt},
    /* 17 */ {SQL_C_TINYINT, kAny, TextToTinyInt},
    /* 18 */ {SQL_C_UTINYINT, kAny, TextToUTinyInt},
    /* 19 */ {SQL_C_SHORT, kAny, TextToShort},
    /* 20 */ {SQL_C_SSHORT, kAny, TextToShort},
    /* 21 */ {SQL_C_USHORT, kAny, TextToUShort},
    /* 22 */ {SQL_C_LONG, kAny, TextToLong},
    /* 23 */ {SQL_C_SLONG, kAny, TextToLong},
    /* 24 */ {SQL_C_ULONG, kAny, TextToULong},
    /* 25 */ {SQL_C_SBIGINT, kAny, TextToSBigInt},
    /* 26 */ {SQL_C_UBIGINT, kAny, TextToUBigInt},
    /* 27 */ {SQL_C_DOUBLE, kAny, TextToDouble},
    /* 28 */ {SQL_C_FLOAT, kAny, TextToFloat},
    /* 29 */ {SQL_C_TYPE_DATE, kEngineDate, TextToDate},
    /* 30 */ {SQL_C_TYPE_DATE, kText, TextToDate},
    /* 31 */ {SQL_C_TYPE_DATE, kAny, ConvertUnsupported},
    /* 32 */ {SQL_C_TIMESTAMP, kEngineReal, MicrosToTimestamp},
    /* 33 */ {SQL_C_TIMESTAMP, kEngineTime, TimeTextToTimestamp},
    /* 34 */ {SQL_C_TIMESTAMP, kAny, TextToTimestamp},
    /* 35 */ {SQL_C_TYPE_TIMESTAMP, kEngineReal, MicrosToTimestamp},
    /* 36 */ {SQL_C_TYPE_TIMESTAMP, kEngineTime, TimeTextToTimestamp},
    /* 37 */ {SQL_C_TYPE_TIMESTAMP, kAny, TextToTimestamp},
    /* 38 */ {SQL_C_TYPE_TIME, kEngineTime, TextToTime},
    /* 39 */ {SQL_C_TYPE_TIME, kText, TextToTime},
    /* 40 */ {SQL_C_TYPE_TIME, kAny, ConvertUnsupported},
};
// clang-format on

int32_t ConvertUnsupported(ConvRequest* r) noexcept {
    post(r->handle, kDiagNoConversion, __LINE__, kSource);
    return kConvFailed;
}

ConverterFn GetDataConverter(int16_t c, EngineTypeCode e, int32_t utf8) noexcept {
    switch (e) {
    case kEngineIdTime:
    case kEngineIdAdd:
    case kEngineIdPut:
        if (c == SQL_C_WCHAR)
            return IdentToWChar;
        if (c == SQL_C_CHAR)
            return IdentToChar;
        break;
    case kEngineSysMemo:
        if (c == SQL_C_WCHAR)
            return MemoToWChar;
        if (c == SQL_C_CHAR)
            return utf8 ? MemoToCharUtf8 : MemoToChar;
        return ConvertUnsupported;
    case kEngineBlob:
        if (c == SQL_C_CHAR)
            return BlobToHexChar;
        if (c == SQL_C_WCHAR)
            return BlobToHexWChar;
        if (c == SQL_C_BINARY)
            return BlobToBinary;
        return ConvertUnsupported;
    case kEngineTime:
        switch (c) {
        case SQL_C_CHAR:
            return TimeToChar;
        case SQL_C_WCHAR:
            return TimeToWChar;
        case SQL_C_TYPE_TIME:
            return TimeToTimeStruct;
        case SQL_C_TIMESTAMP:
        case SQL_C_TYPE_TIMESTAMP:
            return TimeToTimestamp;
        case SQL_C_INTERVAL_HOUR_TO_SECOND:
            return TimeToInterval;
        default:
            return ConvertUnsupported;
        }
    case kEngineDate:
        switch (c) {
        case SQL_C_CHAR:
            return DateToChar;
        case SQL_C_WCHAR:
            return DateToWChar;
        case SQL_C_TYPE_DATE:
            return DateToDateStruct;
        case SQL_C_TIMESTAMP:
        case SQL_C_TYPE_TIMESTAMP:
            return DateToTimestamp;
        default:
            return ConvertUnsupported;
        }
    case kEngineInteger:
    case kEngineSmallint:
        return packed_integer(c);
    default:
        break;
    }
    return table_lookup(c, e, utf8);
}

ConverterFn ParamConverter(int16_t c, EngineTypeCode e, int32_t utf8) noexcept {
    if (e == kEngineTime && c == SQL_C_INTERVAL_HOUR_TO_SECOND)
        return TextToInterval;
    return table_lookup(c, e, utf8);
}

int16_t DefaultCType(EngineTypeCode e, HandleValue handle) noexcept {
    if (e >= 1)
        return SQL_C_CHAR;
    switch (e) {
    case kEngineSysMemo:
        return SQL_C_CHAR;
    case kEngineBlob:
        return SQL_C_BINARY;
    case kEngineTime:
        return SQL_C_TYPE_TIME;
    case kEngineDate:
        return SQL_C_TYPE_DATE;
    case kEngineReal:
        return SQL_C_DOUBLE;
    case kEngineInteger:
        return SQL_C_SLONG;
    case kEngineSmallint:
        return SQL_C_SSHORT;
    default:
        post(handle, kDiagInternal, __LINE__, kSource);
        return SQL_C_DEFAULT;
    }
}

int32_t CTypeOctetLength(const AppDescRec* record, HandleValue handle) noexcept {
    const int16_t c = record->c_type;
    switch (c) {
    case SQL_C_CHAR:
    case SQL_C_WCHAR:
    case SQL_C_BINARY:
        return record->octet_length;
    case SQL_C_NUMERIC:
        return 19;
    case SQL_C_LONG:
    case SQL_C_SLONG:
    case SQL_C_ULONG:
    case SQL_C_FLOAT:
        return 4;
    case SQL_C_SHORT:
    case SQL_C_SSHORT:
    case SQL_C_USHORT:
        return 2;
    case SQL_C_DOUBLE:
    case SQL_C_SBIGINT:
    case SQL_C_UBIGINT:
        return 8;
    case SQL_C_TYPE_DATE:
    case SQL_C_TYPE_TIME:
        return 6;
    case SQL_C_TYPE_TIMESTAMP:
        return 16;
    case SQL_C_TINYINT:
    case SQL_C_STINYINT:
    case SQL_C_UTINYINT:
    case SQL_C_BIT:
        return 1;
    default:
        break;
    }
    if (c >= SQL_C_INTERVAL_YEAR && c <= SQL_C_INTERVAL_MINUTE_TO_SECOND)
        return 28;
    char text[32];
    snprintf(text, sizeof text, "ADSqlSizeOfType %d", c);
    post(handle, kDiagInternal, __LINE__, kSource, text);
    return -1;
}
