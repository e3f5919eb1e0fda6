// The argument rules of the catalog functions (upper-casing, normalising, the table-type
// list), the parameter provider and the row value producers, in process.
#include "basekit/int_text.h"
#include "sqlgate/catalog/catalog.h"
#include "sqlgate/convert/convert.h"
#include "sqlgate/diagnostics.h"
#include "sqlgate/driver_frame.h"
#include "sqlgate/handle_registry.h"
#include "sqlgate/odbc_text.h"
#include "sqlgate/records.h"

#include <gtest/gtest.h>

#include <string.h>

#include <string>

namespace {

TEST(MazoviaUpper, LettersAndThePolishSmallLettersOnly) {
    const std::pair<int, int> polish[] = {{0x86, 0x8F}, {0x8D, 0x95}, {0x91, 0x90},
                                          {0x92, 0x9C}, {0x9E, 0x98}, {0xA2, 0xA3},
                                          {0xA4, 0xA5}, {0xA6, 0xA0}, {0xA7, 0xA1}};
    for (int b = 0; b < 256; ++b) {
        int want = b >= 'a' && b <= 'z' ? b - 32 : b;
        for (const auto& p : polish)
            if (p.first == b)
                want = p.second;
        EXPECT_EQ(MazoviaUpperTable[b], want) << b;
    }
}

struct NormCase {
    const char* text; // null: a null argument
    int64_t length;   // as the application gives it (-3 SQL_NTS)
    int32_t limit;
    bool utf8;
    bool required;
    CatalogArgResult result;
    std::string out;
};

TEST(CatalogArgs, Normalising) {
    const NormCase cases[] = {
        {nullptr, -3, 17, false, false, kCatalogArgOk, "%"},
        {nullptr, -3, 9, false, true, kCatalogArgNullRequired, ""},
        {"ab%", -3, 17, false, false, kCatalogArgOk, "AB%"},
        {"ab%xyz", 2, 17, false, false, kCatalogArgOk, "AB"},
        {"a\\b", -3, 17, false, false, kCatalogArgOk, "!"},
        {"a'b", -3, 17, false, false, kCatalogArgOk, "!"},
        {"a\"b", -3, 17, false, false, kCatalogArgOk, "!"},
        {"abcdefghijklmnop", -3, 17, false, false, kCatalogArgOk, "ABCDEFGHIJKLMNOP"},
        {"abcdefghijklmnopq", -3, 17, false, false, kCatalogArgOk, "!"},
        {"kontrah1", -3, 9, false, true, kCatalogArgOk, "KONTRAH1"},
        {"kontrah12", -3, 9, false, true, kCatalogArgOk, "!"},
        // a with ogonek: UTF-8, code page 1250; its EX_MAZOVIA byte upper-cased.
        {"\xC4\x85x", -3, 17, true, false, kCatalogArgOk, "\x8FX"},
        {"\xB9x", -3, 17, false, false, kCatalogArgOk, "\x8FX"},
        {"", -3, 17, false, false, kCatalogArgOk, ""},
    };
    for (const NormCase& c : cases) {
        const int32_t measured = CatalogArgMeasure(c.text, c.length, c.utf8);
        char out[kCatalogArgBuffer];
        int32_t n = -1;
        EXPECT_EQ(CatalogArgNormalise(c.text, measured, c.limit, c.utf8, c.required, out, &n),
                  c.result)
            << (c.text ? c.text : "(null)");
        if (c.result == kCatalogArgOk) {
            EXPECT_EQ(std::string(out, static_cast<size_t>(n)), c.out) << c.text;
            EXPECT_EQ(out[n], '\0');
        }
    }
    // Invalid UTF-8 measures -2 (HY090 for the entry points).
    EXPECT_EQ(CatalogArgMeasure("a\xC3", -3, true), -2);
    EXPECT_EQ(CatalogArgMeasure(nullptr, -3, true), -1);
}

TEST(CatalogArgs, TableTypeList) {
    const std::pair<const char*, bool> cases[] = {
        {"TABLE", true},          {"'TABLE'", true},     {" VIEW , 'TABLE' ", true},
        {"\tTABLE\t", true},      {"VIEW,TABLE", true},  {"'VIEW'", false},
        {"VIEW", false},          {"table", false},      {"", false},
        {"'", false},             {"'TABLE", false},     {"TABLES", false},
        {"TABLE x", false},       {"VIEW,'", false},     {"'TABLE' ,", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TableTypeListHasTable(c.first, static_cast<int32_t>(strlen(c.first))), c.second)
            << "[" << c.first << "]";
    EXPECT_TRUE(TableTypeListHasTable(nullptr, -1));
    // The length bounds the list: "TABLE" cut to "TAB".
    EXPECT_FALSE(TableTypeListHasTable("TABLE", 3));
}

// The wide rules: units counted against the limit first, then the converted bytes; a NUL
// inside the length ends the text; a negative length other than SQL_NTS is absent; an unpaired
// surrogate is a replacement character, never an error.
TEST(CatalogArgs, WideNormalising) {
    struct Case {
        std::u16string text;
        int64_t length;
        int32_t limit;
        bool required;
        CatalogArgResult result;
        std::string out;
    };
    const std::u16string sixteen(16, u'a'), seventeen(17, u'a'), euros(6, u'\u20AC');
    const Case cases[] = {
        {sixteen, -3, 17, false, kCatalogArgOk, std::string(16, 'A')},
        {seventeen, -3, 17, false, kCatalogArgOk, "!"},
        {euros, -3, 17, false, kCatalogArgOk, "!"}, // six characters, 18 bytes
        {u"abc%", -3, 17, false, kCatalogArgOk, "ABC%"},
        {u"\u0142\u0105ka", -3, 17, false, kCatalogArgOk, "\x9C\x8FKA"},
        {std::u16string(u"ab\0cd", 5), 5, 17, false, kCatalogArgOk, "AB"},
        {u"abc", -5, 17, false, kCatalogArgOk, "%"},
        {u"abc", -5, 9, true, kCatalogArgNullRequired, ""},
        {u"a'b", -3, 17, false, kCatalogArgOk, "!"},
        {u"", 0, 17, false, kCatalogArgOk, ""},
    };
    for (const Case& c : cases) {
        const auto* units = reinterpret_cast<const uint16_t*>(c.text.c_str());
        const int32_t measured = OdbcWideTextLength(units, c.length);
        char out[kCatalogArgBuffer];
        int32_t n = -1;
        ASSERT_EQ(CatalogArgNormaliseW(units, measured, c.limit, c.required, out, &n), c.result);
        if (c.result == kCatalogArgOk) {
            EXPECT_EQ(std::string(out, static_cast<size_t>(n)), c.out);
        }
    }
    // An unpaired surrogate becomes the 3-byte replacement character.
    const uint16_t lone[] = {u'a', 0xD800, u'b', 0};
    char out[kCatalogArgBuffer];
    int32_t n = -1;
    ASSERT_EQ(CatalogArgNormaliseW(lone, OdbcWideTextLength(lone, -3), 17, false, out, &n),
              kCatalogArgOk);
    EXPECT_EQ(n, 5);
    EXPECT_EQ(out[0], 'A');
    EXPECT_EQ(out[4], 'B');
}

TEST(CatalogArgs, WideTableTypeList) {
    const std::pair<std::u16string, bool> cases[] = {
        {u"'TABLE'", true}, {u"VIEW, TABLE", true}, {u"table", false},
        {u"'TABLE", false}, {u"'VIEW'", false},     {u"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TableTypeListHasTableW(reinterpret_cast<const uint16_t*>(c.first.c_str()),
                                         static_cast<int32_t>(c.first.size())),
                  c.second);
    EXPECT_TRUE(TableTypeListHasTableW(nullptr, -1));
}

// Foreign-key table names go to the engine as code, so anything but letters (the Polish ones
// included), digits and "_" becomes the marker "1".
TEST(CatalogArgs, ForeignKeyNameRule) {
    const std::pair<std::string, std::string> cases[] = {
        {"KONTRAH", "KONTRAH"}, {"X()", "1"},  {"A B", "1"}, {"!", "1"},
        {"\x9C\x8FKA", "\x9C\x8FKA"}, {"T_1", "T_1"}, {"A;B", "1"}, {"", ""},
    };
    for (const auto& c : cases) {
        char name[kCatalogArgBuffer];
        memcpy(name, c.first.c_str(), c.first.size() + 1);
        int32_t n = static_cast<int32_t>(c.first.size());
        CatalogForeignKeyName(name, &n);
        EXPECT_EQ(std::string(name, static_cast<size_t>(n)), c.second) << c.first;
    }
}

TEST(CatalogParams, CopiesTextAndRawValuesAndRefusesOtherRequests) {
    const CatalogParam params[] = {{"s0000001", 8, 0, 0}, {"AB%", 3, kCatalogParamText, 0}};
    CatalogParams p = CatalogParamsOf(params, 2);
    EXPECT_EQ(CatalogParamValue(&p.source, nullptr, 0, 0, -1), 8u);
    char dest[8] = {};
    EXPECT_EQ(CatalogParamValue(&p.source, dest, 1, 0, -1), 3u | kCatalogParamText);
    EXPECT_EQ(std::string(dest, 3), "AB%");
    EXPECT_EQ(CatalogParamValue(&p.source, dest, 1, kParamOutput, -1), kParamFailed);
    EXPECT_EQ(CatalogParamValue(&p.source, dest, 2, 0, -1), kParamFailed);
}

std::string packed(int32_t v) {
    char b[8] = {};
    const int n = EncodeInt32AsMTxt(b, static_cast<uint32_t>(v));
    return std::string(b, static_cast<size_t>(n));
}

int32_t decoded(const char* t) { return static_cast<int32_t>(DecodeInt32AsMTxt(&t)); }

// A statement handle of its own for the producers' diagnostics.
class Producers : public ::testing::Test {
  protected:
    void SetUp() override { stmt = HandleAlloc(HANDLE_TYPE_STMT); }
    void TearDown() override {
        if (void* r = HandleLock(stmt, 0, 0)) {
            ClearDiags(r);
            OdbcHeapFree(static_cast<StmtRecord*>(r)->ird.records);
            HandleUnlock(static_cast<HandleHeader*>(r)->slot_number);
        }
        HandleFree(stmt);
    }
    int32_t diag() {
        void* r = HandleLock(stmt, 0, 0);
        const int32_t d = DiagReturnCode(r);
        HandleUnlock(static_cast<HandleHeader*>(r)->slot_number);
        return d;
    }
    HandleValue stmt = 0;
};

// The widest packed numbers (negative ones and 2147483647) take six bytes; the NUL stays in
// the 16-byte buffer and nothing beyond it is written.
TEST_F(Producers, WidestNumbersFitTheBuffer) {
    struct Case {
        RowValueProducer producer;
        int32_t source;
        int32_t want;
    } cases[] = {
        {RowSqlType, -10, -4}, {RowSqlType, -11, -1}, {RowColumnSize, -11, 2147483647},
        {RowSqlType, -8, 91},  {RowNullable, -8, 1},  {RowColumnSize, 12, 12},
    };
    for (const Case& c : cases) {
        char out[kRowValueBufferSize];
        memset(out, 0x55, sizeof out);
        const std::string src = packed(c.source);
        const char* r = c.producer(src.c_str(), stmt, 0, out);
        ASSERT_EQ(r, out);
        const size_t n = strnlen(out, sizeof out);
        EXPECT_LE(n, 6u);
        EXPECT_EQ(decoded(out), c.want) << c.source;
        for (size_t i = n + 1; i < sizeof out; ++i)
            EXPECT_EQ(static_cast<unsigned char>(out[i]), 0x55);
    }
    EXPECT_EQ(diag(), 0);
}

TEST_F(Producers, TextsAndFixedValues) {
    char out[kRowValueBufferSize];
    EXPECT_STREQ(RowIsNullable(packed(-8).c_str(), stmt, 0, out), "YES");
    EXPECT_STREQ(RowIsNullable(packed(-9).c_str(), stmt, 0, out), "NO");
    EXPECT_STREQ(RowTypeName(packed(-2).c_str(), stmt, 0, out), "STRING");
    EXPECT_STREQ(RowSchema(nullptr, stmt, 0, out), "S");
    EXPECT_STREQ(RowReference(nullptr, stmt, 0, out), "REFERENCE");
    EXPECT_EQ(RowNull("x", stmt, 0, out), nullptr);
    EXPECT_EQ(RowDecimalDigits(packed(-11).c_str(), stmt, 0, out), nullptr);
    EXPECT_EQ(RowDatetimeSub(packed(-5).c_str(), stmt, 0, out), nullptr);
    EXPECT_EQ(decoded(RowDatetimeSub(packed(-9).c_str(), stmt, 0, out)), 2);
    EXPECT_EQ(RowColumnSize(nullptr, stmt, 0, out), nullptr); // a NULL source
    const std::pair<const char*, int32_t> kinds[] = {{"C", 5}, {"D", 1}, {"E", 2},
                                                     {"F", 3}, {"CD", 0}, {"", 0}};
    for (const auto& k : kinds)
        EXPECT_EQ(decoded(RowProcColumnType(k.first, stmt, 0, out)), k.second) << k.first;
    EXPECT_EQ(decoded(RowNonUnique("10", stmt, 0, out)), 1);
    EXPECT_EQ(RowNonUnique("x0", stmt, 0, out), nullptr);
    EXPECT_EQ(decoded(RowIndexType("10", stmt, 0, out)), 2);
    EXPECT_EQ(decoded(RowIndexType("01", stmt, 0, out)), 3);
    EXPECT_EQ(RowIndexType("0", stmt, 0, out), nullptr);
    EXPECT_EQ(decoded(RowNullableFlag("YES", stmt, 0, out)), 1);
    EXPECT_EQ(decoded(RowNullableFlag("NO", stmt, 0, out)), 0);
    EXPECT_EQ(decoded(RowNullableFlag("", stmt, 0, out)), 2);
    EXPECT_EQ(RowColumnDef("", stmt, 0, out), nullptr);
    EXPECT_EQ(diag(), 0);
}

// A source that is no packed integer posts 07006 and the producer still gives a value.
TEST_F(Producers, NonPackedSourcePosts07006AndGoesOn) {
    char out[kRowValueBufferSize];
    EXPECT_NE(RowColumnSize("\x01", stmt, 0, out), nullptr);
    EXPECT_EQ(diag(), -1);
    void* r = HandleLock(stmt, 0, 0);
    const DiagRecord* d = static_cast<HandleHeader*>(r)->diags;
    const int32_t state = d ? d->state : -1;
    HandleUnlock(static_cast<HandleHeader*>(r)->slot_number);
    EXPECT_EQ(state, 28); // 07006
}

// Empty result sets: 31 columns named A0..D0 with their kinds' types; 39 columns or an unknown
// kind are refused with HY000.
TEST_F(Producers, EmptyResultSetNamesAndRefusals) {
    int32_t kinds[39];
    for (int i = 0; i < 39; ++i)
        kinds[i] = i % 6 + 1;
    // No statement object here: the run fails after the columns are set.
    EmptyResultSet(stmt, kinds, 31);
    auto* r = static_cast<StmtRecord*>(HandleLock(stmt, 0, 0));
    ASSERT_EQ(r->ird.record_count, 31);
    auto* recs = static_cast<IrdRec*>(r->ird.records);
    EXPECT_STREQ(recs[1].name, "A0");
    EXPECT_STREQ(recs[10].name, "A9");
    EXPECT_STREQ(recs[11].name, "B0");
    EXPECT_STREQ(recs[31].name, "D0");
    EXPECT_EQ(recs[3].engine_type, -5);
    EXPECT_EQ(recs[3].nullable, 0);
    EXPECT_EQ(recs[6].engine_type, -4);
    EXPECT_EQ(recs[6].nullable, 1);
    HandleUnlock(r->header.slot_number);
    EXPECT_EQ(EmptyResultSet(stmt, kinds, 39), -1);
    r = static_cast<StmtRecord*>(HandleLock(stmt, 0, 0));
    const int32_t state = r->header.diags ? r->header.diags->state : -1;
    HandleUnlock(r->header.slot_number);
    EXPECT_EQ(state, 36);
    kinds[2] = 7;
    EXPECT_EQ(EmptyResultSet(stmt, kinds, 5), -1);
    EXPECT_EQ(EmptyResultSet(0, kinds, 5), -2);
}

} // namespace
