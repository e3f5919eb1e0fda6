// The engine type attributes: three tables, one row per kind of code, read by small functions.
// A cell is a value, "the text length" in one of its multiples, none, or an internal error
// (index 36 posted on the caller's handle, then the function's error result).
#include "sqlgate/convert/type_attrs.h"

#include "sqlgate/diagnostics.h"
#include "sqlgate/odbc_headers.h"

#include <climits>

namespace {

constexpr const char* kSource = "sqlgate/type_attrs";

// Cells that are not plain values.
constexpr int32_t kErr = INT32_MIN;      // internal error
constexpr int32_t kNone = INT32_MIN + 1; // no value
constexpr int32_t kN = INT32_MIN + 2;    // the text length n
constexpr int32_t k3N = INT32_MIN + 3;
constexpr int32_t kMax = INT_MAX;

// The kinds of codes, one table row each.
enum Kind {
    kText,       // 0 .. 0x3FFF
    kNarrowText, // 0x4000 .. 0x7FFF
    kInvalid,    // -1
    kReference,  // -2
    kText16,     // -3
    kSmallint,   // -4
    kInteger,    // -5
    kReal,       // -6
    kDeclared,   // -7
    kDate,       // -8
    kTime,       // -9
    kBlob,       // -10
    kSysMemo,    // -11
    kIdTime,     // -12
    kIdAdd,      // -13
    kIdPut,      // -14
    kBelow,      // below -14
    kKindCount
};

Kind kind_of(int16_t code) {
    if (code >= 0x4000) {
        return kNarrowText;
    }
    if (code >= 0) {
        return kText;
    }
    if (code < -14) {
        return kBelow;
    }
    return static_cast<Kind>(kInvalid + (-1 - code));
}

int32_t text_length(int16_t code) { return code >= 0x4000 ? code - 0x4000 : code; }

// ---- SQL type and name ----
// narrow/wide: the concise type with DBC_NOT_ANSI_APP clear and set; for DATE and TIME the
// second column is taken when DBC_ODBC2 is set.  kErr: error result 99.
struct SqlTypeRow {
    const char* name; // null: none (an error where `type_error`)
    int32_t narrow;
    int32_t wide;
    int32_t verbose; // kN: the concise type
    int32_t subcode;
    bool name_error;
};

// clang-format off
constexpr SqlTypeRow kSqlTypes[kKindCount] = {
    /* 0..0x3FFF      */ {"STRING",   SQL_VARCHAR,       SQL_WVARCHAR,     kN,           0,             false},
    /* 0x4000..0x7FFF */ {"STRING",   SQL_VARCHAR,       SQL_VARCHAR,      kN,           0,             false},
    /* -1             */ {nullptr,    kErr,              kErr,             kErr,         0,             true},
    /* -2             */ {"STRING",   SQL_CHAR,          SQL_WCHAR,        kN,           0,             false},
    /* -3             */ {"STRING",   SQL_CHAR,          SQL_WCHAR,        kN,           0,             false},
    /* -4 SMALLINT    */ {"SMALLINT", SQL_SMALLINT,      SQL_SMALLINT,     kN,           0,             false},
    /* -5 INTEGER     */ {"INTEGER",  SQL_INTEGER,       SQL_INTEGER,      kN,           0,             false},
    /* -6 REAL        */ {"REAL",     SQL_DOUBLE,        SQL_DOUBLE,       kN,           0,             false},
    /* -7             */ {"STRING",   SQL_VARCHAR,       SQL_WVARCHAR,     kN,           0,             false},
    /* -8 DATE        */ {"DATE",     SQL_TYPE_DATE,     SQL_DATE,         SQL_DATETIME, SQL_CODE_DATE, false},
    /* -9 TIME        */ {"TIME",     SQL_TYPE_TIME,     SQL_TIME,         SQL_DATETIME, SQL_CODE_TIME, false},
    /* -10 BLOB       */ {"BLOB",     SQL_LONGVARBINARY, SQL_LONGVARBINARY, kN,          0,             false},
    /* -11 SYS_MEMO   */ {"SYS_MEMO", SQL_LONGVARCHAR,   SQL_WLONGVARCHAR, kN,           0,             false},
    /* -12 IDTIME     */ {"IDTIME",   SQL_CHAR,          SQL_CHAR,         kN,           0,             false},
    /* -13 IDADD      */ {"IDADD",    SQL_CHAR,          SQL_CHAR,         kN,           0,             false},
    /* -14 IDPUT      */ {"IDPUT",    SQL_CHAR,          SQL_CHAR,         kN,           0,             false},
    /* below -14      */ {nullptr,    kErr,              kErr,             kErr,         0,             true},
};

// ---- Sizes ----
// octet and buffer: the 8-bit form; texts give n, 2n and 3n in the W and UTF-8 forms, fixed
// values are the same in all three.
struct SizeRow {
    int32_t column_size;
    int32_t column_size_x3;
    int32_t length;
    int32_t length_x3;
    int32_t octet;
    int32_t buffer;
};

constexpr SizeRow kSizes[kKindCount] = {
    //                      column  colX3  length lenX3  octet  buffer
    /* 0..0x3FFF      */ {kN,    k3N,   kN,    k3N,   kN,    kN},
    /* 0x4000..0x7FFF */ {kN,    k3N,   kN,    k3N,   kN,    kN},
    /* -1             */ {kErr,  kErr,  kErr,  kErr,  kErr,  kErr},
    /* -2             */ {kErr,  kErr,  kErr,  kErr,  kErr,  kErr},
    /* -3             */ {kErr,  kErr,  kErr,  kErr,  kErr,  kErr},
    /* -4 SMALLINT    */ {6,     6,     2,     2,     0,     2},
    /* -5 INTEGER     */ {11,    11,    4,     4,     0,     4},
    /* -6 REAL        */ {25,    25,    8,     8,     0,     8},
    /* -7             */ {kErr,  kErr,  kErr,  kErr,  kErr,  kErr},
    /* -8 DATE        */ {10,    10,    4,     4,     0,     4},
    /* -9 TIME        */ {12,    12,    4,     4,     0,     4},
    /* -10 BLOB       */ {kMax,  kMax,  kMax,  kMax,  kMax,  kMax},
    /* -11 SYS_MEMO   */ {kMax,  kMax,  kMax,  kMax,  kMax,  kMax},
    /* -12 IDTIME     */ {31,    31,    31,    31,    31,    31},
    /* -13 IDADD      */ {31,    31,    31,    31,    31,    31},
    /* -14 IDPUT      */ {31,    31,    31,    31,    31,    31},
    /* below -14      */ {kErr,  kErr,  kErr,  kErr,  kErr,  kErr},
};

// ---- Other attributes ----
// Error results: none for the pointers and the affix, 2 for nullable, 0 for the numbers.
// affix: 1 the quote, kNone none.
struct OtherRow {
    int32_t decimal_digits;
    int32_t radix;
    int32_t nullable;
    int32_t affix;
    int32_t case_sensitive;
    int32_t searchable;
    int32_t is_unsigned;
};

constexpr OtherRow kOthers[kKindCount] = {
    //                      digits radix  null   affix  case   search unsigned
    /* 0..0x3FFF      */ {kNone, kNone, 0,     1,     1,     3,     kNone},
    /* 0x4000..0x7FFF */ {kNone, kNone, 0,     1,     1,     3,     kNone},
    /* -1             */ {kErr,  kErr,  kErr,  kErr,  kErr,  kErr,  kErr},
    /* -2             */ {kErr,  kErr,  0,     1,     1,     kErr,  kErr},
    /* -3             */ {kErr,  kErr,  1,     1,     1,     kErr,  kErr},
    /* -4 SMALLINT    */ {0,     10,    0,     kNone, 0,     2,     0},
    /* -5 INTEGER     */ {0,     10,    0,     kNone, 0,     2,     0},
    /* -6 REAL        */ {kNone, 10,    0,     kNone, 0,     2,     0},
    /* -7             */ {kErr,  kErr,  0,     1,     1,     kErr,  kErr},
    /* -8 DATE        */ {0,     kNone, 1,     kNone, 0,     2,     kNone},
    /* -9 TIME        */ {0,     kNone, 0,     kNone, 0,     2,     kNone},
    /* -10 BLOB       */ {kNone, kNone, 1,     kNone, 0,     0,     kNone},
    /* -11 SYS_MEMO   */ {kNone, kNone, 1,     kNone, 0,     1,     kNone},
    /* -12 IDTIME     */ {kNone, kNone, 1,     1,     0,     3,     kNone},
    /* -13 IDADD      */ {kNone, kNone, 0,     1,     0,     3,     kNone},
    /* -14 IDPUT      */ {kNone, kNone, 0,     1,     0,     3,     kNone},
    /* below -14      */ {kErr,  kErr,  kErr,  kNone, 0,     kErr,  kErr},
};
// clang-format on

// The ODBC numbers the tables use, as the attribute tables print them.
static_assert(SQL_CHAR == 1 && SQL_WCHAR == -8 && SQL_VARCHAR == 12 && SQL_WVARCHAR == -9);
static_assert(SQL_SMALLINT == 5 && SQL_INTEGER == 4 && SQL_DOUBLE == 8);
static_assert(SQL_TYPE_DATE == 91 && SQL_DATE == 9 && SQL_TYPE_TIME == 92 && SQL_TIME == 10);
static_assert(SQL_DATETIME == 9 && SQL_CODE_DATE == 1 && SQL_CODE_TIME == 2);
static_assert(SQL_LONGVARBINARY == -4 && SQL_LONGVARCHAR == -1 && SQL_WLONGVARCHAR == -10);
static_assert(SQL_NO_NULLS == 0 && SQL_NULLABLE == 1 && SQL_NULLABLE_UNKNOWN == 2);
static_assert(SQL_PRED_NONE == 0 && SQL_PRED_CHAR == 1 && SQL_PRED_BASIC == 2 &&
              SQL_SEARCHABLE == 3);
static_assert(SQL_TYPE_TIMESTAMP == 93);

// The constants that the pointer results point at.
constexpr int32_t kValues[] = {0, 10};
const int32_t* value_pointer(int32_t v) { return v == 10 ? &kValues[1] : &kValues[0]; }

constexpr const char* kQuote = "'";

void internal_error(HandleValue handle, int line) {
    PostDiagByHandle(handle, 36, 0, nullptr, line, kSource);
}

// A size cell for a code: the value, or 0 after the internal error.
int32_t size_cell(int32_t cell, int16_t code, int multiple, HandleValue handle, int line) {
    switch (cell) {
    case kErr:
        internal_error(handle, line);
        return 0;
    case kN:
        return text_length(code) * multiple;
    case k3N:
        return text_length(code) * 3;
    default:
        return cell;
    }
}

const int32_t* pointer_cell(int32_t cell, HandleValue handle, int line) {
    if (cell == kErr) {
        internal_error(handle, line);
        return nullptr;
    }
    return cell == kNone ? nullptr : value_pointer(cell);
}

int32_t number_cell(int32_t cell, int32_t error_result, HandleValue handle, int line) {
    if (cell == kErr) {
        internal_error(handle, line);
        return error_result;
    }
    return cell;
}

// Catalog length-or-kind values: the low 16 bits, as a code.
int16_t low16(int32_t v) { return static_cast<int16_t>(static_cast<uint16_t>(v & 0xFFFF)); }

} // namespace

void TypeToSqlType(EngineTypeCode code, int32_t* concise, int32_t* verbose, int32_t* subcode,
                   HandleValue handle, ConnModeFlags flags) noexcept {
    const SqlTypeRow& r = kSqlTypes[kind_of(code)];
    int32_t c;
    if (r.narrow == kErr) {
        internal_error(handle, __LINE__);
        c = 99;
    } else if (r.verbose == SQL_DATETIME) {
        c = (flags & DBC_ODBC2) != 0 ? r.wide : r.narrow;
    } else {
        c = (flags & DBC_NOT_ANSI_APP) != 0 ? r.wide : r.narrow;
    }
    if (concise != nullptr) {
        *concise = c;
    }
    if (verbose != nullptr) {
        *verbose = r.verbose == kN ? c : r.verbose == kErr ? 99 : r.verbose;
    }
    if (subcode != nullptr) {
        *subcode = r.subcode;
    }
}

const char* TypeName(EngineTypeCode code, HandleValue handle) noexcept {
    const SqlTypeRow& r = kSqlTypes[kind_of(code)];
    if (r.name_error) {
        internal_error(handle, __LINE__);
    }
    return r.name;
}

int32_t TypeColumnSize(EngineTypeCode code, HandleValue handle) noexcept {
    return size_cell(kSizes[kind_of(code)].column_size, code, 1, handle, __LINE__);
}

int32_t TypeColumnSizeX3(EngineTypeCode code, HandleValue handle) noexcept {
    return size_cell(kSizes[kind_of(code)].column_size_x3, code, 1, handle, __LINE__);
}

int32_t TypeLength(EngineTypeCode code, HandleValue handle) noexcept {
    return size_cell(kSizes[kind_of(code)].length, code, 1, handle, __LINE__);
}

int32_t TypeLengthX3(EngineTypeCode code, HandleValue handle) noexcept {
    return size_cell(kSizes[kind_of(code)].length_x3, code, 1, handle, __LINE__);
}

int32_t TypeOctetLength(EngineTypeCode code, HandleValue handle) noexcept {
    return size_cell(kSizes[kind_of(code)].octet, code, 1, handle, __LINE__);
}

int32_t TypeOctetLengthW(EngineTypeCode code, HandleValue handle) noexcept {
    return size_cell(kSizes[kind_of(code)].octet, code, 2, handle, __LINE__);
}

int32_t TypeOctetLengthUtf8(EngineTypeCode code, HandleValue handle) noexcept {
    return size_cell(kSizes[kind_of(code)].octet, code, 3, handle, __LINE__);
}

int32_t TypeBufferLength(int32_t length_or_kind, HandleValue handle) noexcept {
    const int16_t code = low16(length_or_kind);
    return size_cell(kSizes[kind_of(code)].buffer, code, 1, handle, __LINE__);
}

int32_t TypeBufferLengthW(int32_t length_or_kind, HandleValue handle) noexcept {
    const int16_t code = low16(length_or_kind);
    return size_cell(kSizes[kind_of(code)].buffer, code, 2, handle, __LINE__);
}

int32_t TypeBufferLengthUtf8(int32_t length_or_kind, HandleValue handle) noexcept {
    const int16_t code = low16(length_or_kind);
    return size_cell(kSizes[kind_of(code)].buffer, code, 3, handle, __LINE__);
}

const int32_t* TypeDecimalDigits(EngineTypeCode code, HandleValue handle) noexcept {
    return pointer_cell(kOthers[kind_of(code)].decimal_digits, handle, __LINE__);
}

const int32_t* TypeNumPrecRadix(EngineTypeCode code, HandleValue handle) noexcept {
    return pointer_cell(kOthers[kind_of(code)].radix, handle, __LINE__);
}

int32_t TypeNullable(EngineTypeCode code, HandleValue handle) noexcept {
    return number_cell(kOthers[kind_of(code)].nullable, SQL_NULLABLE_UNKNOWN, handle, __LINE__);
}

const char* TypeLiteralAffix(EngineTypeCode code, HandleValue handle) noexcept {
    const int32_t cell = kOthers[kind_of(code)].affix;
    if (cell == kErr) {
        internal_error(handle, __LINE__);
        return nullptr;
    }
    return cell == kNone ? nullptr : kQuote;
}

int32_t TypeCaseSensitive(EngineTypeCode code, HandleValue handle) noexcept {
    return number_cell(kOthers[kind_of(code)].case_sensitive, 0, handle, __LINE__);
}

int32_t TypeSearchable(EngineTypeCode code, HandleValue handle) noexcept {
    return number_cell(kOthers[kind_of(code)].searchable, SQL_PRED_NONE, handle, __LINE__);
}

const int32_t* TypeUnsigned(EngineTypeCode code, HandleValue handle) noexcept {
    return pointer_cell(kOthers[kind_of(code)].is_unsigned, handle, __LINE__);
}

int32_t TypePrecision(EngineTypeCode, HandleValue) noexcept { return 0; }

int32_t TypeScale(EngineTypeCode, HandleValue) noexcept { return 0; }

const char* SqlTypeToEngineCodes(int32_t sql_type) noexcept {
    struct Row {
        int32_t sql_type;
        const char* codes;
    };
    static constexpr Row kRows[] = {
        {SQL_CHAR, "-2,-3"},       {SQL_WCHAR, "-2,-3"},       {SQL_INTEGER, "-5"},
        {SQL_SMALLINT, "-4"},      {SQL_DOUBLE, "-6"},         {SQL_DATE, "-8"},
        {SQL_TYPE_DATE, "-8"},     {SQL_TIME, "-9"},           {SQL_TYPE_TIME, "-9"},
        {SQL_VARCHAR, "-7"},       {SQL_WVARCHAR, "-7"},       {SQL_LONGVARCHAR, "-11"},
        {SQL_WLONGVARCHAR, "-11"}, {SQL_LONGVARBINARY, "-10"},
    };
    for (const Row& r : kRows) {
        if (r.sql_type == sql_type) {
            return r.codes;
        }
    }
    return "-1";
}
