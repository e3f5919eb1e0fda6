// The engine type attributes against a table typed here cell by cell, for every code from -16
// to 0 and the text codes at their edges, in every combination of the mode bits; errors are
// seen as index 36 on a live statement handle.
#include "sqlgate/convert/type_attrs.h"

#include "sqlgate/diag_testing.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

// One code's expected attributes.  Cells: a number, "-" for none, "'" for the quote, and a
// leading "E" when the call posts the internal error (then the error result behind it).
struct Expect {
    int code;
    const char* name;
    const char* concise3; // ODBC 3: narrow / wide application
    const char* concise3w;
    const char* concise2; // ODBC 2: narrow / wide
    const char* concise2w;
    const char* verbose; // "=" the concise type
    int subcode;
    const char* sizes[12]; // col, colX3, len, lenX3, oct, octW, octUtf8, buf, bufW, bufUtf8
    const char* digits;
    const char* radix;
    const char* nullable;
    const char* affix;
    const char* case_sensitive;
    const char* searchable;
    const char* is_unsigned;
};

#define E0 "E0", "E0", "E0", "E0", "E0", "E0", "E0", "E0", "E0", "E0"
#define MAXS                                                                                       \
    "2147483647", "2147483647", "2147483647", "2147483647", "2147483647", "2147483647",            \
        "2147483647", "2147483647", "2147483647", "2147483647"
#define ID31 "31", "31", "31", "31", "31", "31", "31", "31", "31", "31"

// clang-format off
const Expect kTable[] = {
    {-16, "E-", "E99", "E99", "E99", "E99", "99", 0, {E0}, "E-", "E-", "E2", "-", "0", "E0", "E-"},
    {-15, "E-", "E99", "E99", "E99", "E99", "99", 0, {E0}, "E-", "E-", "E2", "-", "0", "E0", "E-"},
    {-14, "IDPUT", "1", "1", "1", "1", "=", 0, {ID31}, "-", "-", "0", "'", "0", "3", "-"},
    {-13, "IDADD", "1", "1", "1", "1", "=", 0, {ID31}, "-", "-", "0", "'", "0", "3", "-"},
    {-12, "IDTIME", "1", "1", "1", "1", "=", 0, {ID31}, "-", "-", "1", "'", "0", "3", "-"},
    {-11, "SYS_MEMO", "-1", "-10", "-1", "-10", "=", 0, {MAXS}, "-", "-", "1", "-", "0", "1", "-"},
    {-10, "BLOB", "-4", "-4", "-4", "-4", "=", 0, {MAXS}, "-", "-", "1", "-", "0", "0", "-"},
    {-9, "TIME", "92", "92", "10", "10", "9", 2,
     {"12", "12", "4", "4", "0", "0", "0", "4", "4", "4"}, "0", "-", "0", "-", "0", "2", "-"},
    {-8, "DATE", "91", "91", "9", "9", "9", 1,
     {"10", "10", "4", "4", "0", "0", "0", "4", "4", "4"}, "0", "-", "1", "-", "0", "2", "-"},
    {-7, "STRING", "12", "-9", "12", "-9", "=", 0, {E0}, "E-", "E-", "0", "'", "1", "E0", "E-"},
    {-6, "REAL", "8", "8", "8", "8", "=", 0,
     {"25", "25", "8", "8", "0", "0", "0", "8", "8", "8"}, "-", "10", "0", "-", "0", "2", "0"},
    {-5, "INTEGER", "4", "4", "4", "4", "=", 0,
     {"11", "11", "4", "4", "0", "0", "0", "4", "4", "4"}, "0", "10", "0", "-", "0", "2", "0"},
    {-4, "SMALLINT", "5", "5", "5", "5", "=", 0,
     {"6", "6", "2", "2", "0", "0", "0", "2", "2", "2"}, "0", "10", "0", "-", "0", "2", "0"},
    {-3, "STRING", "1", "-8", "1", "-8", "=", 0, {E0}, "E-", "E-", "1", "'", "1", "E0", "E-"},
    {-2, "STRING", "1", "-8", "1", "-8", "=", 0, {E0}, "E-", "E-", "0", "'", "1", "E0", "E-"},
    {-1, "E-", "E99", "E99", "E99", "E99", "99", 0, {E0}, "E-", "E-", "E2", "E-", "E0", "E0", "E-"},
    {0, "STRING", "12", "-9", "12", "-9", "=", 0,
     {"0", "0", "0", "0", "0", "0", "0", "0", "0", "0"}, "-", "-", "0", "'", "1", "3", "-"},
    {1, "STRING", "12", "-9", "12", "-9", "=", 0,
     {"1", "3", "1", "3", "1", "2", "3", "1", "2", "3"}, "-", "-", "0", "'", "1", "3", "-"},
    {255, "STRING", "12", "-9", "12", "-9", "=", 0,
     {"255", "765", "255", "765", "255", "510", "765", "255", "510", "765"},
     "-", "-", "0", "'", "1", "3", "-"},
    {0x3FFF, "STRING", "12", "-9", "12", "-9", "=", 0,
     {"16383", "49149", "16383", "49149", "16383", "32766", "49149", "16383", "32766", "49149"},
     "-", "-", "0", "'", "1", "3", "-"},
    {0x4000, "STRING", "12", "12", "12", "12", "=", 0,
     {"0", "0", "0", "0", "0", "0", "0", "0", "0", "0"}, "-", "-", "0", "'", "1", "3", "-"},
    {0x4005, "STRING", "12", "12", "12", "12", "=", 0,
     {"5", "15", "5", "15", "5", "10", "15", "5", "10", "15"}, "-", "-", "0", "'", "1", "3", "-"},
    {0x7FFF, "STRING", "12", "12", "12", "12", "=", 0,
     {"16383", "49149", "16383", "49149", "16383", "32766", "49149", "16383", "32766", "49149"},
     "-", "-", "0", "'", "1", "3", "-"},
};
// clang-format on

class TypeAttrs : public diag_test::Handles {
  protected:
    // The internal errors posted on the statement since the last call, each index 36.
    int errors() {
        auto* s = static_cast<StmtRecord*>(lock(stmt));
        int n = 0;
        for (DiagRecord* d = s->header.diags; d != nullptr; d = d->next) {
            EXPECT_EQ(d->state, 36);
            ++n;
        }
        ClearDiags(s);
        unlock(s);
        return n;
    }
    // Checks one call's result against a cell.
    void check(const char* what, int code, const std::string& got, const char* cell) {
        std::string want = cell;
        const bool error = want[0] == 'E';
        if (error) {
            want = want.substr(1);
        }
        EXPECT_EQ(got, want) << what << " of " << code;
        EXPECT_EQ(errors(), error ? 1 : 0) << what << " of " << code;
    }
    static std::string num(int32_t v) { return std::to_string(v); }
    static std::string ptr(const int32_t* p) { return p == nullptr ? "-" : std::to_string(*p); }
    static std::string text(const char* t) { return t == nullptr ? "-" : t; }
};

TEST_F(TypeAttrs, EveryCellOfTheThreeTables) {
    for (const Expect& e : kTable) {
        const EngineTypeCode c = static_cast<EngineTypeCode>(e.code);
        for (int mode = 0; mode < 16; ++mode) {
            const ConnModeFlags flags = static_cast<ConnModeFlags>(mode);
            const bool odbc2 = (flags & DBC_ODBC2) != 0, wide = (flags & DBC_NOT_ANSI_APP) != 0;
            const char* concise =
                odbc2 ? (wide ? e.concise2w : e.concise2) : (wide ? e.concise3w : e.concise3);
            int32_t ct = 7, vt = 7, sub = 7;
            TypeToSqlType(c, &ct, &vt, &sub, stmt, flags);
            const std::string w = concise[0] == 'E' ? std::string(concise + 1) : concise;
            check("concise type", e.code, num(ct), concise);
            EXPECT_EQ(num(vt), std::string(e.verbose) == "=" ? w : e.verbose) << e.code;
            EXPECT_EQ(sub, e.subcode) << e.code;
            // Each out may be absent.
            TypeToSqlType(c, nullptr, nullptr, nullptr, stmt, flags);
            errors();
        }
        check("TypeName", e.code, text(TypeName(c, stmt)), e.name);
        check("TypeColumnSize", e.code, num(TypeColumnSize(c, stmt)), e.sizes[0]);
        check("TypeColumnSizeX3", e.code, num(TypeColumnSizeX3(c, stmt)), e.sizes[1]);
        check("TypeLength", e.code, num(TypeLength(c, stmt)), e.sizes[2]);
        check("TypeLengthX3", e.code, num(TypeLengthX3(c, stmt)), e.sizes[3]);
        check("TypeOctetLength", e.code, num(TypeOctetLength(c, stmt)), e.sizes[4]);
        check("TypeOctetLengthW", e.code, num(TypeOctetLengthW(c, stmt)), e.sizes[5]);
        check("TypeOctetLengthUtf8", e.code, num(TypeOctetLengthUtf8(c, stmt)), e.sizes[6]);
        check("TypeBufferLength", e.code, num(TypeBufferLength(e.code, stmt)), e.sizes[7]);
        check("TypeBufferLengthW", e.code, num(TypeBufferLengthW(e.code, stmt)), e.sizes[8]);
        check("TypeBufferLengthUtf8", e.code, num(TypeBufferLengthUtf8(e.code, stmt)), e.sizes[9]);
        check("TypeDecimalDigits", e.code, ptr(TypeDecimalDigits(c, stmt)), e.digits);
        check("TypeNumPrecRadix", e.code, ptr(TypeNumPrecRadix(c, stmt)), e.radix);
        check("TypeNullable", e.code, num(TypeNullable(c, stmt)), e.nullable);
        check("TypeLiteralAffix", e.code, text(TypeLiteralAffix(c, stmt)), e.affix);
        check("TypeCaseSensitive", e.code, num(TypeCaseSensitive(c, stmt)), e.case_sensitive);
        check("TypeSearchable", e.code, num(TypeSearchable(c, stmt)), e.searchable);
        check("TypeUnsigned", e.code, ptr(TypeUnsigned(c, stmt)), e.is_unsigned);
        check("TypePrecision", e.code, num(TypePrecision(c, stmt)), "0");
        check("TypeScale", e.code, num(TypeScale(c, stmt)), "0");
    }
}

TEST_F(TypeAttrs, OnlyTheLow16BitsAreRead) {
    int32_t minus5 = 0x1FFFB, low = 0x8000; // as a caller holds them, in 32 bits
    EXPECT_EQ(TypeColumnSize(minus5, stmt), 11);
    EXPECT_EQ(TypeBufferLength(minus5, stmt), 4);
    EXPECT_EQ(TypeBufferLengthW(0x10000 + 300, stmt), 600);
    EXPECT_EQ(errors(), 0);
    EXPECT_EQ(TypeName(low, stmt), nullptr);
    EXPECT_EQ(TypeBufferLength(low, stmt), 0);
    EXPECT_EQ(TypeNullable(low, stmt), 2);
    EXPECT_EQ(errors(), 3);
    int32_t ct = 0, vt = 0;
    TypeToSqlType(low, &ct, &vt, nullptr, stmt, 0);
    EXPECT_EQ(ct, 99);
    EXPECT_EQ(vt, 99);
    EXPECT_EQ(errors(), 1);
}

TEST_F(TypeAttrs, EdgeCasesByName) {
    // The pointer results point at constants that outlive the call.
    const int32_t* digits_integer = TypeDecimalDigits(kEngineInteger, stmt);
    ASSERT_NE(digits_integer, nullptr);
    EXPECT_EQ(*digits_integer, 0);
    EXPECT_EQ(TypeDecimalDigits(kEngineReal, stmt), nullptr);
    EXPECT_EQ(*TypeNumPrecRadix(kEngineSmallint, stmt), 10);
    EXPECT_EQ(*TypeUnsigned(kEngineReal, stmt), 0);
    EXPECT_STREQ(TypeLiteralAffix(5, stmt), "'");
    EXPECT_EQ(TypeLiteralAffix(kEngineSysMemo, stmt), nullptr);
    EXPECT_EQ(TypeOctetLengthW(kEngineIdTime, stmt), 31);
    EXPECT_EQ(TypeOctetLength(kEngineInteger, stmt), 0);
    EXPECT_EQ(errors(), 0);
    // -2: a name without error, a size with one.
    EXPECT_STREQ(TypeName(kEngineReference, stmt), "STRING");
    EXPECT_EQ(errors(), 0);
    EXPECT_EQ(TypeColumnSize(kEngineReference, stmt), 0);
    EXPECT_EQ(errors(), 1);
    // A text of 5: narrow to a narrow application, wide to a wide one; 0x4005 narrow to both.
    int32_t ct = 0;
    TypeToSqlType(5, &ct, nullptr, nullptr, stmt, 0);
    EXPECT_EQ(ct, SQL_VARCHAR);
    TypeToSqlType(5, &ct, nullptr, nullptr, stmt, DBC_NOT_ANSI_APP);
    EXPECT_EQ(ct, SQL_WVARCHAR);
    TypeToSqlType(0x4005, &ct, nullptr, nullptr, stmt, DBC_NOT_ANSI_APP);
    EXPECT_EQ(ct, SQL_VARCHAR);
    EXPECT_EQ(TypeColumnSizeX3(0x4005, stmt), 15);
    EXPECT_EQ(errors(), 0);
}

TEST_F(TypeAttrs, TheInternalErrorReachesTheApplicationAsHY000) {
    EXPECT_EQ(TypeLength(-1, stmt), 0);
    SQLCHAR state[6] = {0};
    SQLINTEGER native = -1;
    SQLCHAR message[256];
    SQLSMALLINT length = 0;
    ASSERT_EQ(SQLGetDiagRec(SQL_HANDLE_STMT, diag_test::as_handle(stmt), 1, state, &native, message,
                            sizeof message, &length),
              SQL_SUCCESS);
    EXPECT_STREQ(reinterpret_cast<const char*>(state), "HY000");
    EXPECT_EQ(native, 0);
    EXPECT_EQ(errors(), 1);
    // A value that names no handle only logs.
    EXPECT_EQ(TypeLength(-1, static_cast<HandleValue>(-1)), 0);
}

TEST(TypeAttrsCodes, SqlTypeToEngineCodes) {
    const struct {
        int32_t sql_type;
        const char* codes;
    } cases[] = {
        {1, "-2,-3"}, {-8, "-2,-3"}, {4, "-5"},  {5, "-4"},  {8, "-6"},  {9, "-8"},
        {91, "-8"},   {10, "-9"},    {92, "-9"}, {12, "-7"}, {-9, "-7"}, {-1, "-11"},
        {-10, "-11"}, {-4, "-10"},   {93, "-1"}, {0, "-1"},  {2, "-1"},  {-7, "-1"},
    };
    for (const auto& c : cases) {
        EXPECT_STREQ(SqlTypeToEngineCodes(c.sql_type), c.codes) << c.sql_type;
    }
}

} // namespace
