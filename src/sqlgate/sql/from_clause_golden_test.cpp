// The FROM clause as a whole: a collecting pass records the tables, an output pass writes the
// clause; each row gives the fragment and the exact engine text or diagnostic.
#include "sqlgate/sql/from_clause.h"
#include "sqlgate/sql/sql_testing.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using diag_test::exmaz;

class FromGolden : public sql_test::EngineTranslator {
  protected:
    void SetUp() override {
        EngineTranslator::SetUp();
        add_table("A", {field("X"), field("Y"), field("Z"), field("W")});
        add_table("B", {field("Y"), field("W"), field("V")});
        add_table("T", {field("K")});
    }
    // The collecting pass, then the output pass in `mode`: "tables | written | next token", or
    // the diagnostic's text (UTF-8 expected by the caller through exmaz).
    std::string run(const std::string& sql, int depth = 1, int32_t mode = 2) {
        TranslatorContextDone(&context); // binding clears the context
        bind_engine(sql);
        auto* node = static_cast<SelectNode*>(OdbcHeapCalloc(1, sizeof(SelectNode)));
        translation->nodes = node;
        level = SelectLevel{nullptr, node};
        for (int collect = 1; collect >= 0; --collect) {
            TranslatorContextDone(&context);
            TranslatorContextInit(&context, translation);
            context.mode = collect ? 0 : mode;
            context.levels = &level;
            context.depth = depth;
            NextToken(&context);
            if (TranslateFromClause(&context, collect) != 0) {
                const std::vector<sql_test::Posted> p = posted();
                return p.empty() ? "no diagnostic"
                                 : "E" + std::to_string(p[0].state) + " " + p[0].message;
            }
            EXPECT_EQ(context.context_flags, 0u);
        }
        std::string out;
        for (int32_t i = 0; i < node->table_count; ++i)
            out += std::string(node->tables[i].table) +
                   (node->tables[i].alias ? std::string("/") + node->tables[i].alias : "") + " ";
        out += "| " + (context.output ? std::string(context.output, context.length) : "") + " | " +
               std::string(context.token.start, context.token.length);
        flags = context.flags;
        EXPECT_TRUE(posted().empty()) << sql;
        return out;
    }
    void TearDown() override {
        TranslatorContextDone(&context);
        EngineTranslator::TearDown();
    }
    SelectLevel level{};
    uint32_t flags = 0;
};

TEST_F(FromGolden, Fragments) {
    struct Case {
        const char* sql;
        const char* result; // UTF-8
        uint32_t flags = 0;
    } cases[] = {
        {"from A, B where", "A B | from @\"A\",@\"B\" | where"},
        {"from A x", "A/x | from @\"A\" x | "},
        {"from A as x;", "A/x | from @\"A\" x | ;"},
        {"from A \"Ala\" )", "A/Ala | from @\"A\" \"Ala\" | )"},
        {"from S.A, any.s.B order by", "A B | from @\"A\",@\"B\" | order"},
        {"from A left outer join B on A.Y = B.Y",
         "A B | from @\"A\" left outer join @\"B\" using(A.Y,B.Y) | ", TRANSLATE_LEFT_JOIN},
        {"from A right join B on (A.Y = B.Y) group by",
         "A B | from @\"A\" right join @\"B\" using(A.Y,B.Y) | group", TRANSLATE_RIGHT_JOIN},
        // Only the first equality is converted; the next name is read as a table.
        {"from A full join B on A.Y = B.Y and A.W = B.W", "E25 Tabela \"A.W\" niezdefiniowana"},
        {"from A full join B on A.Y = B.Y", "A B | from @\"A\" full join @\"B\" using(A.Y,B.Y) | ",
         TRANSLATE_FULL_JOIN},
        {"from {oj A left join B on A.Y = B.Y}",
         "A B | from(@\"A\" left join @\"B\" using(A.Y,B.Y)) | ", TRANSLATE_LEFT_JOIN},
        {"from (A cross join B)", "A B | from(@\"A\" cross join @\"B\") | "},
        {"from A join B using (X, V)", "A B | from @\"A\" join @\"B\" using(X,V) | "},
        {"from A join B using (Y)", "E24 Tabela dla pola \"Y\" nieokreślona jednoznacznie"},
        {"from A /* c */ x", "A/x | from @\"A\" x | "},
        {"from", "E22 klauzula from spodziewany identyfikator tabeli"},
        {"from A as 1", "E22 as brak prawego argumentu"},
        {"from A $", "E22 $ - niepoprawny kontekst użycia."},
        {"from dbo.A", "E25 Tabela \"dbo.A\" niezdefiniowana"},
        {"from a.b.c.d.e", "E22 . - niepoprawny kontekst użycia."},
        {"from A.*", "E22 * - niepoprawny kontekst użycia."},
        {"from (A", "E22 from - oczekiwany )"},
        {"from {oj A", "E22 from - oczekiwany ,"},
        {"from {x A}", "E22 błąd składni sekwencji { oj"},
        {"from A, from", "E22 Spodziewana klauzula from"},
        {"from (select", "E22 Spodziewana klauzula select"},
        {"from A join B on A.Y", "E22 klauzula on nie w pełni obsługiwana"},
        {"from A join B on (A.Y = B.Y", "E22 klauzula on niesparowane znaki (,)"},
        {"from A join B on (A.Y = B.Y A.W", "E22 klauzula on niesparowane znaki (,)"},
        {"from A join B on )", "E22 klauzula on nie w pełni obsługiwana"},
        {"from A join B using Y", "E22 using - oczekiwany ("},
        {"from A join B using (Y, W", "E22 using - oczekiwany )"},
        {"from A join B on A.NIEMA = B.Y", "E26 Kolumna 'NIEMA' niezdefiniowana"},
    };
    for (const Case& c : cases) {
        const std::string want = c.result[0] == 'E' ? exmaz(c.result) : c.result;
        EXPECT_EQ(run(c.sql), want) << c.sql;
        if (c.result[0] != 'E') {
            EXPECT_EQ(flags, c.flags) << c.sql;
        }
    }
    // A join of a nested block sets no flag; mode 1 writes table names after a blank.
    EXPECT_EQ(run("from A left join B on A.Y = B.Y", 2),
              "A B | from @\"A\" left join @\"B\" using(A.Y,B.Y) | ");
    EXPECT_EQ(flags, 0u);
    EXPECT_EQ(run("from A, T", 1, 1), "A T | from  \"A\", \"T\" | ");
    // Each table named in an ON condition was read from the engine once.
    EXPECT_EQ(requests().size(), 2u);
}

} // namespace
