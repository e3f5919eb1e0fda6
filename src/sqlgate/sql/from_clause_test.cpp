// Qualified table names and the table-reference list of a block.
#include "sqlgate/driver_frame_internal.h"
#include "sqlgate/sql/from_clause.h"
#include "sqlgate/sql/sql_testing.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using diag_test::exmaz;

class FromClause : public sql_test::Translator {
  protected:
    // The name token ScanTableName leaves, "E" for the end token, and what it posted.
    std::string scan(const std::string& sql, std::string* message = nullptr, int* state = nullptr) {
        bind(sql);
        ScanRawToken(&context); // the first part, as the clause reads it
        ScanTableName(&context);
        const std::vector<sql_test::Posted> p = posted();
        if (message != nullptr)
            *message = p.empty() ? "" : p[0].message;
        if (state != nullptr)
            *state = p.empty() ? 0 : p[0].state;
        if (context.token.id == TOKEN_END)
            return "E";
        return std::string(context.token.start, context.token.length);
    }
};

TEST_F(FromClause, QualifiedTableNames) {
    struct Case {
        const char* sql;
        const char* token;
        int state;
        const char* message; // UTF-8
    } cases[] = {
        {"kontrah x", "kontrah", 0, ""},
        {"S.kontrah", "S.kontrah", 0, ""},
        {"s . @kontrah", "s . @kontrah", 0, ""},
        {"\"S\".[kon trah]", "\"S\".[kon trah]", 0, ""},
        {"any.s.t where", "s.t", 0, ""},
        {"dbo.t", "E", 25, "Tabela \"dbo.t\" niezdefiniowana"},
        {"a.b.c.t", "E", 25, "Tabela \"a.b.c.t\" niezdefiniowana"},
        {"a.S.c.t", "E", 25, "Tabela \"a.S.c.t\" niezdefiniowana"},
        {"a.b.c.d.e", "E", 22, ". - niepoprawny kontekst użycia."},
        {"t.*", "E", 22, "* - niepoprawny kontekst użycia."},
        {"S.\"t", "E", 22, "Niepoprawne zakończenie tekstu polecenia"},
        {"S.+", "E", 22, "Niepoprawne zakończenie tekstu polecenia"},
        {"S.za\xa7\xa2\xfc\x81\x82", "S.za\xa7\xa2\xfc\x81\x82", 0, ""},
    };
    for (const Case& c : cases) {
        std::string message;
        int state = 0;
        EXPECT_EQ(scan(c.sql, &message, &state), c.token) << c.sql;
        EXPECT_EQ(state, c.state) << c.sql;
        EXPECT_EQ(message, exmaz(c.message)) << c.sql;
    }
    // Unknown tables are warnings under flag 0x40.
    bind("dbo.t", nullptr, TRANSLATE_WARN_UNKNOWN);
    ScanRawToken(&context);
    ScanTableName(&context);
    const std::vector<sql_test::Posted> p = posted();
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(p[0].state, 9);
}

TEST_F(FromClause, TheListGrowsByTenAndAliasesBelongToTheLastEntry) {
    bind("x");
    auto* node = static_cast<SelectNode*>(OdbcHeapCalloc(1, sizeof(SelectNode)));
    translation->nodes = node;
    SelectLevel level{nullptr, node};
    // No open block: an internal error.
    EXPECT_EQ(TableRefAdd(&context, "T", 1), -1);
    EXPECT_EQ(posted().at(0).state, 36);
    context.levels = &level;
    EXPECT_EQ(TableRefSetAlias(&context, "a", 1), -1); // no entry yet
    EXPECT_EQ(posted().at(0).state, 36);
    for (int i = 0; i < 11; ++i) {
        const std::string name = "T" + std::to_string(i) + "xyz";
        ASSERT_EQ(TableRefAdd(&context, name.data(), 2 + (i >= 10)), 0);
    }
    EXPECT_EQ(node->table_count, 11);
    EXPECT_EQ(node->table_capacity, 20);
    EXPECT_STREQ(node->tables[0].table, "T0");
    EXPECT_STREQ(node->tables[10].table, "T10");
    EXPECT_EQ(node->tables[12].table, nullptr); // new entries start cleared
    EXPECT_EQ(TableRefSetAlias(&context, "\"Ala ma\"", 8), 0);
    EXPECT_STREQ(node->tables[10].alias, "Ala ma");
    EXPECT_EQ(TableRefSetAlias(&context, "b", 1), -1); // it has one already
    EXPECT_EQ(posted().at(0).state, 36);
    EXPECT_EQ(node->tables[9].alias, nullptr);
    // A one-character quote stays as it is.
    ASSERT_EQ(TableRefAdd(&context, "U", 1), 0);
    EXPECT_EQ(TableRefSetAlias(&context, "\"", 1), 0);
    EXPECT_STREQ(node->tables[11].alias, "\"");
    // No memory for the copy.
    OdbcHeapFailAt(1);
    EXPECT_EQ(TableRefAdd(&context, "V", 1), -1);
    OdbcHeapFailAt(0);
    EXPECT_EQ(posted().at(0).state, 35);
    EXPECT_EQ(node->table_count, 12);
}

} // namespace
