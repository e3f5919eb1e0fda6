#include "sqlgate/sql/sql_testing.h"
#include "sqlgate/sql/sql_tokens.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <set>
#include <string>

namespace {

using diag_test::exmaz;

// ---- The token table, checked against the vocabulary as written, not against the generator.

struct RowExpect {
    int id;
    const char* text;
    const char* engine; // null: none
    int flags;
};
const RowExpect kRows[] = {
    {9, "!", nullptr, 0},
    {10, "!=", "<>", 0},
    {11, "(", nullptr, 0},
    {26, "^", nullptr, 0},
    {27, "^=", nullptr, 0},
    {28, "{", nullptr, 1},
    {29, "||", nullptr, 0},
    {30, "}", nullptr, 1},
    {31, "$", nullptr, 2},
    {32, "case", nullptr, 2},
    {37, "abs", nullptr, 1},
    {43, "as", "", 2},
    {51, "by", "", 2},
    {63, "character_length", "char_length", 0},
    {65, "character_lenght", "char_length", 0},
    {66, "char_lenght", "char_length", 0},
    {91, "group", "group by", 2},
    {92, "groupby", "group by", 2},
    {126, "order", "order by", 0},
    {127, "orderby", "order by", 0},
    {139, "select", nullptr, 2},
    {172, "year", nullptr, 0},
    {173, "convert", nullptr, 4},
    {174, "sql_char", nullptr, 6},
    {180, "ascii", nullptr, 5},
    {236, "truncate", nullptr, 5},
    {237, "call", nullptr, 8},
    {243, "top", nullptr, 8},
    {255, "over", nullptr, 8},
    {256, "space", nullptr, 0},
    {262, "idadd_type", nullptr, 2},
    {266, "tm_form", nullptr, 0},
};

TEST(SqlTokenTable, RowsOfEachRangeAsTheVocabularyGivesThem) {
    for (int id = 1; id <= kSqlTokenCount; ++id) {
        const SqlTokenRow* row = TokenRow(id);
        ASSERT_NE(row, nullptr) << id;
        EXPECT_EQ(row->id, id);
        EXPECT_EQ(row->length, static_cast<int>(strlen(row->text))) << id;
        EXPECT_EQ(row->engine_length,
                  row->engine_text != nullptr ? static_cast<int>(strlen(row->engine_text)) : 0);
        // Each id range has its own kind of rows.
        if (id <= 8) {
            EXPECT_EQ(row->length, 0) << id;
        } else if (id <= 31) {
            EXPECT_TRUE(row->length >= 1 && row->length <= 2 && !isalpha(row->text[0])) << id;
            EXPECT_EQ(row->flags & ~3, 0) << id;
        } else if (id <= 172 || id >= 256) {
            EXPECT_TRUE(isalpha(row->text[0])) << id;
            EXPECT_EQ(row->flags & ~3, 0) << id;
        } else if (id <= 236) {
            EXPECT_TRUE(row->flags == 4 || row->flags == 5 || row->flags == 6) << id;
        } else {
            EXPECT_EQ(row->flags, 8) << id;
        }
    }
    EXPECT_EQ(TokenRow(0), nullptr);
    EXPECT_EQ(TokenRow(267), nullptr);
    for (const RowExpect& e : kRows) {
        const SqlTokenRow* row = TokenRow(e.id);
        EXPECT_STREQ(row->text, e.text) << e.id;
        EXPECT_EQ(row->flags, e.flags) << e.id;
        if (e.engine == nullptr)
            EXPECT_EQ(row->engine_text, nullptr) << e.id;
        else
            EXPECT_STREQ(row->engine_text, e.engine) << e.id;
    }
    // Only the arrow rows and the two silent words carry an engine text.
    int with_engine = 0;
    for (const SqlTokenRow& row : SqlTokenTable)
        with_engine += row.engine_text != nullptr;
    EXPECT_EQ(with_engine, 10);
    // The not-implemented words (flag 1) among the plain words.
    int not_implemented = 0;
    for (int id = 32; id <= 172; ++id)
        not_implemented += TokenRow(id)->flags == 1;
    EXPECT_EQ(not_implemented, 39);
}

void expect_index(const int16_t* index, int count, bool (*belongs)(const SqlTokenRow&)) {
    std::set<int> want;
    for (int i = 0; i < kSqlTokenCount; ++i)
        if (SqlTokenTable[i].length > 0 && belongs(SqlTokenTable[i]))
            want.insert(i);
    EXPECT_EQ(static_cast<int>(want.size()), count);
    std::set<int> got(index, index + count);
    EXPECT_EQ(got, want);
    for (int i = 1; i < count; ++i) {
        const SqlTokenRow &a = SqlTokenTable[index[i - 1]], &b = SqlTokenTable[index[i]];
        const bool ordered =
            a.length < b.length || (a.length == b.length && strcmp(a.text, b.text) < 0);
        EXPECT_TRUE(ordered) << a.text << " before " << b.text;
    }
}

TEST(SqlTokenTable, IndexesAreCompleteAndSortedByLengthThenBytes) {
    expect_index(SqlKeywordIndex, kSqlKeywordCount,
                 [](const SqlTokenRow& r) { return r.flags <= 2; });
    expect_index(SqlSoftKeywordIndex, kSqlSoftKeywordCount,
                 [](const SqlTokenRow& r) { return r.flags == 8; });
    expect_index(SqlScalarFunctionIndex, kSqlScalarFunctionCount,
                 [](const SqlTokenRow& r) { return r.flags >= 4 && r.flags <= 6; });
}

TEST(SqlTokenTable, KeywordSearchFoldsAsciiCapitalsOnly) {
    for (int i = 0; i < kSqlKeywordCount; ++i) {
        const SqlTokenRow& row = SqlTokenTable[SqlKeywordIndex[i]];
        EXPECT_EQ(FindKeyword(row.text, row.length), &row) << row.text;
        std::string upper = row.text;
        for (char& ch : upper)
            ch = static_cast<char>(toupper(static_cast<unsigned char>(ch)));
        EXPECT_EQ(FindKeyword(upper.data(), row.length), &row) << upper;
    }
    for (int i = 0; i < kSqlSoftKeywordCount; ++i) {
        const SqlTokenRow& row = SqlTokenTable[SqlSoftKeywordIndex[i]];
        EXPECT_EQ(FindSoftKeyword(row.text, row.length), &row);
        EXPECT_EQ(FindKeyword(row.text, row.length), nullptr) << row.text;
    }
    // A prefix or an extension of a word is no match; escape vocabulary is in no index.
    EXPECT_EQ(FindKeyword("selec", 5), nullptr);
    EXPECT_EQ(FindKeyword("selects", 7), nullptr);
    EXPECT_EQ(FindKeyword("ucase", 5), nullptr);
    EXPECT_EQ(FindKeyword("", 0), nullptr);
    // A Polish capital is not folded: "\x8f" is no "a".
    EXPECT_EQ(FindKeyword("\x8fll", 3), nullptr);
}

// ---- The lexer.

class SqlLexer : public sql_test::Translator {
  protected:
    // Reads the whole text with NextToken (or ScanRawToken): "id/soft@start+length" per token,
    // then "E@start" for the end.
    std::string lex(const std::string& sql, bool raw = false) {
        bind(sql);
        std::string out;
        for (int guard = 0; guard < 100; ++guard) {
            raw ? ScanRawToken(&context) : NextToken(&context);
            const SqlToken* t = CurrentToken(&context);
            const long at = t->start - translation->sql;
            if (t->id == TOKEN_END) {
                out += "E@" + std::to_string(at);
                break;
            }
            out += std::to_string(t->id) + "/" + std::to_string(t->soft_id) + "@" +
                   std::to_string(at) + "+" + std::to_string(t->length) + " ";
        }
        return out;
    }
};

struct LexCase {
    const char* sql;
    const char* tokens;
    int state;           // 0 nothing posted
    const char* message; // UTF-8, the posted text
};

const char kNotEnd[] = "Niepoprawne zakończenie tekstu polecenia";

const LexCase kLexCases[] = {
    {"a . b", "5/5@0+5 E@5", 0, nullptr},
    {"select.x", "5/5@0+8 E@8", 0, nullptr},
    {"select SELECT SeLeCt", "139/139@0+6 139/139@7+6 139/139@14+6 E@20", 0, nullptr},
    {"top t fn", "5/243@0+3 5/241@4+1 5/238@6+2 E@8", 0, nullptr},
    {"1.5e-3", "2/2@0+6 E@6", 0, nullptr},
    {"1e+5", "2/2@0+2 14/14@2+1 2/2@3+1 E@4", 0, nullptr},
    {"12.", "2/2@0+3 E@3", 0, nullptr},
    {".5", "5/5@0+2 E@2", 0, nullptr},
    {"< =", "20/20@0+3 E@3", 0, nullptr},
    {"<\t>", "21/21@0+3 E@3", 0, nullptr},
    {"> = >", "24/24@0+3 23/23@4+1 E@5", 0, nullptr},
    {"! =x !y", "10/10@0+3 5/5@3+1 9/9@5+1 5/5@6+1 E@7", 0, nullptr},
    {"^=", "26/26@0+1 22/22@1+1 E@2", 0, nullptr},
    {"a||b|c", "5/5@0+1 29/29@1+2 5/5@3+1 5/5@4+2 E@6", 0, nullptr},
    {":_a :_A :_", "7/7@0+3 5/5@4+3 5/5@8+2 E@10", 0, nullptr},
    {"(*+,-/;=?{}$)",
     "11/11@0+1 13/13@1+1 14/14@2+1 15/15@3+1 16/16@4+1 17/17@5+1 "
     "18/18@6+1 22/22@7+1 25/25@8+1 28/28@9+1 30/30@10+1 31/31@11+1 "
     "12/12@12+1 E@13",
     0, nullptr},
    {"% &", "5/5@0+1 5/5@2+1 E@3", 0, nullptr},
    {".", "5/5@0+1 E@1", 0, nullptr},
    {"& .", "E@3", 22, kNotEnd},
    {"t.*", "6/6@0+3 E@3", 0, nullptr},
    {"S.t.*", "6/6@2+3 E@5", 0, nullptr},
    {"\"s\" . t . c", "5/5@6+5 E@11", 0, nullptr},
    {"a.[s].t.c", "5/5@6+3 E@9", 0, nullptr},
    {"a.s.t.*", "6/6@4+3 E@7", 0, nullptr},
    {"x.y.t", "E@0", 26, "Kolumna 'x.y.t' niezdefiniowana"},
    {"a.b.t.c", "E@0", 26, "Kolumna 'a.b.t.c' niezdefiniowana"},
    {"a.s.t.c.d", "E@7", 22, ". - niepoprawny kontekst użycia."},
    {"a.\"B\"\"C\" x.[d e] @\"q\".@r", "5/5@0+8 5/5@9+7 5/5@17+7 E@24", 0, nullptr},
    {"a.5x", "5/5@0+4 E@4", 0, nullptr},
    {"a.+", "E@2", 22, kNotEnd},
    {"a.\"x", "E@2", 22, kNotEnd},
    {"'it''s' x", "1/1@0+7 5/5@8+1 E@9", 0, nullptr},
    {"'abc", "E@0", 22, kNotEnd},
    {"x \"abc", "5/5@0+1 E@2", 22, kNotEnd},
    {"[a b] [ab", "5/5@0+5 E@6", 22, kNotEnd},
    {"@[a] @\"b", "5/5@0+4 E@5", 22, kNotEnd},
    {"/* a */ x /* b", "5/5@8+1 E@10", 22, kNotEnd},
    {"  \n\r\t", "E@5", 0, nullptr},
    // Polish letters (single bytes above 127) and 3-byte characters inside words.
    {"za\xa7\xa2\x86 a\xfc\x81\x82"
     "b",
     "5/5@0+5 5/5@6+5 E@11", 0, nullptr},
    // A lead byte whose trailing bytes lack the high bit ends the word.
    {"a\xfc"
     "AB",
     "5/5@0+1 5/5@1+3 E@4", 0, nullptr},
    {"a\xfc", "5/5@0+1 5/5@1+1 E@2", 0, nullptr},
};

TEST_F(SqlLexer, TokensOfEachForm) {
    for (const LexCase& c : kLexCases) {
        EXPECT_EQ(lex(c.sql), c.tokens) << c.sql;
        const std::vector<sql_test::Posted> got = posted();
        if (c.state == 0) {
            EXPECT_TRUE(got.empty()) << c.sql;
            continue;
        }
        ASSERT_EQ(got.size(), 1u) << c.sql;
        EXPECT_EQ(got[0].state, c.state) << c.sql;
        EXPECT_EQ(got[0].message, exmaz(c.message)) << c.sql;
    }
}

TEST_F(SqlLexer, RawReadsShowCommentsAndNoQualifiedNames) {
    EXPECT_EQ(lex("select /*+ x */ a.b", true), "139/139@0+6 3/3@7+8 5/5@16+1 5/5@17+2 E@19");
    EXPECT_TRUE(posted().empty());
}

TEST_F(SqlLexer, AnUnknownColumnWarnsUnderItsFlag) {
    bind("x.y.t", nullptr, TRANSLATE_WARN_UNKNOWN);
    NextToken(&context);
    const std::vector<sql_test::Posted> got = posted();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].state, 10);
}

TEST(SqlNames, SplitQualifiedNameForms) {
    struct Case {
        const char* text;
        int result;
        const char* qualifier; // null: none
        int qualifier_quoted;
        const char* name;
        int name_quoted;
    } cases[] = {
        {"abc", 0, nullptr, 0, "abc", 0},    {"@", 0, nullptr, 0, "@", 0},
        {"@abc", 0, nullptr, 0, "abc", 0},   {"t.c", 0, "t", 0, "c", 0},
        {"t . c", 0, "t", 0, "c", 0},        {"\"a\"\"b\".[c d]", 0, "a\"\"b", 1, "c d", 1},
        {"[t].\"c\"", 0, "t", 1, "c", 1},    {"t.*", 0, "t", 0, "*", 0},
        {"@\"t\".c", 0, "t", 1, "c", 0},     {"\"t", -1, nullptr, 0, nullptr, 0},
        {"[t", -1, nullptr, 0, nullptr, 0},  {"t.", -1, nullptr, 0, nullptr, 0},
        {"t. ", -1, nullptr, 0, nullptr, 0}, {"t.\"c", -1, nullptr, 0, nullptr, 0},
        {"t x", -1, nullptr, 0, nullptr, 0},
    };
    for (const Case& c : cases) {
        QualifiedName q{};
        ASSERT_EQ(SplitQualifiedName(c.text, static_cast<int32_t>(strlen(c.text)), &q), c.result)
            << c.text;
        if (c.result != 0)
            continue;
        if (c.qualifier == nullptr) {
            EXPECT_EQ(q.qualifier, nullptr) << c.text;
        } else {
            EXPECT_EQ(std::string(q.qualifier, q.qualifier_length), c.qualifier) << c.text;
            EXPECT_EQ(q.qualifier_quoted, c.qualifier_quoted) << c.text;
        }
        EXPECT_EQ(std::string(q.name, q.name_length), c.name) << c.text;
        EXPECT_EQ(q.name_quoted, c.name_quoted) << c.text;
    }
    // A counted text is not read past its length.
    QualifiedName q{};
    EXPECT_EQ(SplitQualifiedName("t.cXYZ", 3, &q), 0);
    EXPECT_EQ(std::string(q.name, q.name_length), "c");
}

TEST(SqlNames, SchemaQualifierAndHelpers) {
    for (const char* s : {"S", "s", "\"S\"", "[s]"})
        EXPECT_EQ(IsSchemaQualifier(s, static_cast<int32_t>(strlen(s))), 0) << s;
    for (const char* s : {"SS", "x", "", "\"S", "\"\"", "\x9e"})
        EXPECT_EQ(IsSchemaQualifier(s, static_cast<int32_t>(strlen(s))), -1) << s;
    EXPECT_STREQ(SkipBlanks(" \t x "), "x ");
    EXPECT_STREQ(SkipBlanks("\nx"), "\nx");

    char buffer[32];
    const std::string short_text(31, 'a');
    SqlToken t{short_text.data(), TOKEN_IDENT, 31, TOKEN_IDENT};
    TokenTextForMessage(&t, buffer);
    EXPECT_EQ(std::string(buffer), short_text);
    const std::string long_text = std::string(27, 'a') + "\xfc\x81\x82" + "bbbb";
    t = {long_text.data(), TOKEN_IDENT, static_cast<int32_t>(long_text.size()), TOKEN_IDENT};
    TokenTextForMessage(&t, buffer);
    EXPECT_EQ(std::string(buffer), std::string(27, 'a') + "...");
    t = {nullptr, 139, 0, 139};
    TokenTextForMessage(&t, buffer);
    EXPECT_STREQ(buffer, "select");
}

} // namespace

namespace {

// A counted text (a select item's column, say) is not terminated: a lead byte at its end starts
// no 3-byte character and nothing behind the text is read.
TEST(SqlCopyWholeCharacters, CountedTextsAreReadWithinTheirLength) {
    char out[32];
    const std::unique_ptr<char[]> lead(new char[1]{'\xff'});
    EXPECT_EQ(SqlCopyWhole(out, lead.get(), 1, 31), 1);
    const std::unique_ptr<char[]> two(new char[2]{'a', '\xfc'});
    EXPECT_EQ(SqlCopyWhole(out, two.get(), 2, 31), 2);
    // A whole 3-byte character is kept whole or left out.
    const char wide[] = "ab\xfc\x81\x82";
    EXPECT_EQ(SqlCopyWhole(out, wide, 5, 4), 2);
    EXPECT_EQ(SqlCopyWhole(out, wide, 5, 5), 5);
}

} // namespace
