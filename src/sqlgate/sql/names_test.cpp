// Table definitions and name resolution in a context built by the test, over the engine
// simulator.
#include "sqlgate/engine/engine_pool.h"
#include "sqlgate/sql/names.h"
#include "sqlgate/sql/sql_testing.h"
#include "sqlgate/sql/table_defs.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

char* heap_copy(const char* text) {
    if (text == nullptr)
        return nullptr;
    auto* p = static_cast<char*>(OdbcHeapAlloc(strlen(text) + 1));
    strcpy(p, text);
    return p;
}

class Names : public sql_test::EngineTranslator {
  protected:
    void SetUp() override {
        EngineTranslator::SetUp();
        add_table("KONTRAH", {field("KOD"), field("NAZWA"), field("TAJNE", 22, false)});
        add_table("FAKTURY", {field("KOD"), field("NUMER")});
        add_table("SHUT", {field("A")}, false);
        bind_engine("select 1");
    }
    void TearDown() override {
        for (SelectLevel* l = levels; l != nullptr;) {
            SelectLevel* outer = l->outer;
            delete l;
            l = outer;
        }
        EngineTranslator::TearDown();
    }
    // Opens a level whose node (kept by the translation) has the given tables (name, alias).
    void open_level(std::vector<std::pair<const char*, const char*>> tables) {
        auto* node = static_cast<SelectNode*>(OdbcHeapCalloc(1, sizeof(SelectNode)));
        node->tables = static_cast<TableRef*>(OdbcHeapCalloc(10, sizeof(TableRef)));
        node->table_capacity = 10;
        for (auto& [name, alias] : tables) {
            node->tables[node->table_count].table = heap_copy(name);
            node->tables[node->table_count].alias = heap_copy(alias);
            ++node->table_count;
        }
        *context.node_tail = node;
        context.node_tail = &node->next;
        levels = new SelectLevel{levels, node};
        context.levels = levels;
        ++context.depth;
    }
    int32_t check(const char* text) {
        return CheckColumnReference(&context, text, static_cast<int32_t>(strlen(text)));
    }
    int state() {
        const std::vector<sql_test::Posted> p = posted();
        EXPECT_EQ(p.size(), 1u);
        return p.empty() ? 0 : p[0].state;
    }
    static std::string items(const SelectItem* item) {
        std::string out;
        for (; item != nullptr; item = item->next)
            out += std::string(item->qualifier, item->qualifier_length) + "." +
                   std::string(item->column, item->column_length) + "/" +
                   std::to_string(item->index) + "/" + std::to_string(item->mark) + " ";
        return out;
    }
    static void free_chain(SelectItem* item) {
        while (item != nullptr) {
            SelectItem* next = item->next;
            OdbcHeapFree(item);
            item = next;
        }
    }
    SelectLevel* levels = nullptr;
};

TEST_F(Names, QualifiedColumns) {
    open_level({{"KONTRAH", "k"}, {"@\"faktury\"", nullptr}});
    EXPECT_EQ(check("k.NAZWA"), 0);
    EXPECT_STREQ(context.last_table, "KONTRAH");
    EXPECT_STREQ(context.last_column, "NAZWA");
    EXPECT_EQ(check("K . kod"), 0);
    EXPECT_EQ(check("FAKTURY.numer"), 0);
    EXPECT_EQ(check("\"faktury\".\"NUMER\""), 0);
    EXPECT_STREQ(context.last_table, "FAKTURY");
    EXPECT_TRUE(posted().empty());
    // A table with an alias is named by its alias only.
    EXPECT_EQ(check("KONTRAH.NAZWA"), -1);
    EXPECT_EQ(state(), 25);
    EXPECT_EQ(check("k.NIEMA"), -1);
    EXPECT_EQ(state(), 26);
    EXPECT_EQ(check("k.DLUGANAZWA"), -1); // 10 characters
    EXPECT_EQ(state(), 26);
    // Each table was read once.
    EXPECT_EQ(requests().size(), 2u);
}

TEST_F(Names, ANineCharacterTableFailsWithoutAnEngineRequest) {
    open_level({{"KONTRAHEN", nullptr}});
    EXPECT_EQ(check("KOD"), -1);
    EXPECT_EQ(state(), 25);
    EXPECT_TRUE(requests().empty());
    bind_engine("x", TRANSLATE_WARN_UNKNOWN);
    levels->node = nullptr;
    open_level({{"BRAK", nullptr}});
    EXPECT_EQ(check("KOD"), -1);
    EXPECT_EQ(state(), 9); // the engine says it is no table
    EXPECT_EQ(requests().size(), 1u);
}

TEST_F(Names, UnqualifiedColumnsAcrossLevels) {
    open_level({{"KONTRAH", nullptr}, {"FAKTURY", "f"}});
    EXPECT_EQ(check("NUMER"), 0);
    EXPECT_EQ(check("KOD"), -1);
    EXPECT_EQ(state(), 24);
    // A subquery over one of the tables: its own table wins.
    open_level({{"FAKTURY", nullptr}});
    EXPECT_EQ(check("KOD"), 0);
    EXPECT_STREQ(context.last_table, "FAKTURY");
    // An outer column is visible in the subquery, except in ORDER BY.
    EXPECT_EQ(check("NAZWA"), 0);
    EXPECT_STREQ(context.last_table, "KONTRAH");
    context.clause = CLAUSE_ORDER_BY;
    EXPECT_EQ(check("NAZWA"), -1);
    EXPECT_EQ(state(), 26);
    EXPECT_EQ(check("k.NAZWA"), -1);
    EXPECT_EQ(state(), 25);
    context.clause = CLAUSE_WHERE;
    EXPECT_EQ(check("BRAK"), -1);
    EXPECT_EQ(state(), 26);

    const char* qualifier = nullptr;
    int32_t length = 0;
    EXPECT_EQ(FindColumnTable(&context, "NAZWA", 5, &qualifier, &length), 0);
    EXPECT_EQ(std::string(qualifier, length), "KONTRAH");
    EXPECT_EQ(FindColumnTable(&context, "NUMER", 5, &qualifier, &length), 0);
    EXPECT_EQ(std::string(qualifier, length), "FAKTURY");
}

TEST_F(Names, StarExpansion) {
    open_level({{"KONTRAH", "k"}, {"faktury", nullptr}});
    SelectItem* first = nullptr;
    ASSERT_EQ(ExpandStarAll(&context, &first), 0);
    EXPECT_EQ(items(first), "k.REFERENCE/-1/1 k.KOD/-1/1 k.NAZWA/-1/1 k.TAJNE/-1/1 "
                            "FAKTURY.REFERENCE/-1/1 FAKTURY.KOD/-1/1 FAKTURY.NUMER/-1/1 ");
    free_chain(first);
    EXPECT_EQ(context.column_callback, nullptr);
    ASSERT_EQ(ExpandStarTable(&context, &first, "FAKTURY", 7), 0);
    EXPECT_EQ(items(first), "FAKTURY.REFERENCE/-1/0 FAKTURY.KOD/-1/0 FAKTURY.NUMER/-1/0 ");
    free_chain(first);
    EXPECT_EQ(ExpandStarTable(&context, &first, "KONTRAH", 7), -1);
    EXPECT_EQ(state(), 25);
    EXPECT_EQ(first, nullptr);
    // The denied column is in the note; the expansion still succeeds.
    EXPECT_STREQ(translation->note, "KONTRAH.TAJNE");
}

TEST_F(Names, TheFirstDeniedNameStaysInTheNote) {
    open_level({{"KONTRAH", nullptr}, {"SHUT", nullptr}});
    EXPECT_EQ(check("NAZWA"), 0);
    EXPECT_STREQ(translation->note, "");
    EXPECT_EQ(check("TAJNE"), 0);
    EXPECT_STREQ(translation->note, "KONTRAH.TAJNE");
    EXPECT_EQ(check("SHUT.A"), 0);
    EXPECT_EQ(check("SHUT.REFERENCE"), 0);
    EXPECT_STREQ(translation->note, "KONTRAH.TAJNE");
    char note[72];
    SqlTranslationNote(translation, note, sizeof note);
    EXPECT_STREQ(note, "KONTRAH.TAJNE");

    // A second statement on the same engine context asks the engine nothing more.
    const size_t asked = requests().size();
    bind_engine("select 2");
    levels->node = nullptr;
    open_level({{"SHUT", nullptr}});
    EXPECT_EQ(check("SHUT.REFERENCE"), 0);
    EXPECT_STREQ(translation->note, "SHUT");
    EXPECT_EQ(requests().size(), asked);
    EXPECT_TRUE(posted().empty());
}

TEST_F(Names, ALookupWaitsWhileAnotherThreadHoldsSlotOne) {
    open_level({{"KONTRAH", nullptr}});
    ASSERT_NE(TableDefCacheGet(engine, stmt), nullptr); // held by this thread
    std::atomic<int> result{-9};
    std::thread other([&] {
        TranslatorContext c = context; // its own pass over the same engine context
        result = CheckColumnReference(&c, "KOD", 3);
    });
    // The other thread cannot get past the lock until it is given back; nothing was asked.
    for (int i = 0; i < 100 && requests().empty(); ++i)
        std::this_thread::yield();
    EXPECT_EQ(result.load(), -9);
    EXPECT_TRUE(requests().empty());
    TableDefCacheUnlock(engine);
    other.join();
    EXPECT_EQ(result.load(), 0);
    EXPECT_EQ(requests().size(), 1u);
}

TEST_F(Names, SelectItemsAndComparisons) {
    SelectItem* item = nullptr;
    ASSERT_EQ(SelectItemCreate(&context, &item, "k", 1, "NAZWA", 5, "'Nazwa'", 7, 3, 0), 0);
    EXPECT_EQ(std::string(item->alias, item->alias_length), "\"Nazwa\"");
    EXPECT_EQ(item->column, item->qualifier + 1);
    EXPECT_EQ(item->alias, item->column + 5);
    EXPECT_EQ(item->index, 3);
    OdbcHeapFree(item);
    EXPECT_EQ(SelectItemCreate(&context, &item, "", 0, "x", 1, "\"a", 2, 0, 0), -1);
    EXPECT_EQ(state(), 36);
    EXPECT_EQ(SelectItemCreate(&context, &item, "", 0, "x", 1, "'", 1, 0, 0), -1);
    EXPECT_EQ(state(), 36);

    EXPECT_EQ(AliasEquals("kk", "KK", 2), 0);
    EXPECT_NE(AliasEquals("kkk", "KK", 2), 0);
    EXPECT_NE(AliasEquals("k", "KK", 2), 0);
    EXPECT_EQ(TableNameEquals("@\"kontrah\"", "KONTRAH", 7), 0);
    EXPECT_EQ(TableNameEquals("kontrah", "\"KONTRAH\"", 9), 0);
    EXPECT_NE(TableNameEquals("kontrahx", "KONTRAH", 7), 0);
    EXPECT_NE(TableNameEquals("\"kontrah\"x", "KONTRAH", 7), 0);
}

} // namespace
