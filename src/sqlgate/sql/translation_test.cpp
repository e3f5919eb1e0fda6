#include "basekit/heap_check.h"
#include "sqlgate/driver_frame_internal.h"
#include "sqlgate/sql/sql_testing.h"
#include "sqlgate/sql/translation.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using diag_test::exmaz;

class SqlTranslationFrame : public sql_test::Translator {
  protected:
    // The one record posted since the last call.
    sql_test::Posted one() {
        const std::vector<sql_test::Posted> got = posted();
        EXPECT_EQ(got.size(), 1u);
        return got.empty() ? sql_test::Posted{0, ""} : got[0];
    }
};

TEST_F(SqlTranslationFrame, TheBlockHoldsTheTextThenThePrefix) {
    bind("select a from t", "[odbc:7] ");
    EXPECT_STREQ(translation->sql, "select a from t");
    EXPECT_STREQ(translation->prefix, "[odbc:7] ");
    EXPECT_EQ(reinterpret_cast<const void*>(translation->sql),
              static_cast<const void*>(translation + 1));
    EXPECT_EQ(translation->prefix, translation->sql + strlen(translation->sql) + 1);
    EXPECT_EQ(translation->handle, stmt);
    EXPECT_EQ(translation->nodes, nullptr);
    EXPECT_STREQ(translation->note, "");
    bind("x");
    EXPECT_EQ(translation->prefix, nullptr);

    // The context takes over what a pass needs of it.
    EXPECT_EQ(context.sql, translation->sql);
    EXPECT_EQ(context.token.start, translation->sql);
    EXPECT_EQ(context.note, translation->note);
    EXPECT_EQ(context.node_tail, &translation->nodes);
    EXPECT_EQ(context.handle, stmt);
    EXPECT_EQ(context.levels, nullptr);
    EXPECT_EQ(context.mode, 0);
}

TEST_F(SqlTranslationFrame, NoMemoryForTheTranslationPostsIndex35) {
    OdbcHeapFailAt(1);
    EXPECT_EQ(SqlTranslationCreate("select 1", nullptr, stmt, nullptr), nullptr);
    OdbcHeapFailAt(0);
    EXPECT_EQ(one().state, 35);
}

uint64_t heap_used() {
    HeapInfo info{};
    InfoMemFunc(&info, nullptr);
    return info.used_bytes;
}

// A translation with three nodes, each with two items, two order items and two table
// references (one with an alias), freed at once.
void fill_and_free(HandleValue stmt) {
    SqlTranslation* t = SqlTranslationCreate("select *", nullptr, stmt, "[p]");
    ASSERT_NE(t, nullptr);
    SelectNode** tail = &t->nodes;
    for (int n = 0; n < 3; ++n) {
        auto* node = static_cast<SelectNode*>(OdbcHeapCalloc(1, sizeof(SelectNode)));
        for (int i = 0; i < 2; ++i) {
            auto* item = static_cast<SelectItem*>(OdbcHeapCalloc(1, sizeof(SelectItem) + 8));
            item->next = node->items;
            node->items = item;
            auto* order = static_cast<OrderItem*>(OdbcHeapCalloc(1, sizeof(OrderItem)));
            order->next = node->order_items;
            node->order_items = order;
        }
        node->tables = static_cast<TableRef*>(OdbcHeapCalloc(10, sizeof(TableRef)));
        node->table_capacity = 10;
        node->table_count = 2;
        node->tables[0].table = static_cast<char*>(OdbcHeapAlloc(40));
        node->tables[0].alias = static_cast<char*>(OdbcHeapAlloc(40));
        node->tables[1].table = static_cast<char*>(OdbcHeapAlloc(40));
        *tail = node;
        tail = &node->next;
    }
    SqlTranslationFree(t);
}

TEST_F(SqlTranslationFrame, FreeReleasesEveryNodeAndItsParts) {
    // A block left behind by each round would show as growth of the heap's used bytes.
    fill_and_free(stmt);
    const uint64_t before = heap_used();
    for (int round = 0; round < 200; ++round)
        fill_and_free(stmt);
    EXPECT_LT(heap_used(), before + 1000);
    SqlTranslationFree(nullptr);
}

TEST_F(SqlTranslationFrame, NoteIsCopiedCutAndTerminated) {
    bind("x");
    char buffer[16];
    memset(buffer, 'z', sizeof buffer);
    SqlTranslationNote(translation, buffer, sizeof buffer);
    EXPECT_STREQ(buffer, "");
    strcpy(translation->note, "KONTRAHE.NAZWA");
    SqlTranslationNote(translation, buffer, sizeof buffer);
    EXPECT_STREQ(buffer, "KONTRAHE.NAZWA");
    SqlTranslationNote(translation, buffer, 5);
    EXPECT_STREQ(buffer, "KONT");
    SqlTranslationNote(translation, buffer, 1);
    EXPECT_STREQ(buffer, "");
}

TEST_F(SqlTranslationFrame, OutputGrowsBy200Bytes) {
    bind("x");
    EXPECT_EQ(EmitText(&context, "", 0), 0);
    EXPECT_EQ(context.capacity, 0);
    EXPECT_EQ(EmitText(&context, "a", 1), 0);
    EXPECT_EQ(context.capacity, 200);
    const std::string filler(198, 'b');
    EXPECT_EQ(EmitText(&context, filler.data(), 198), 0);
    EXPECT_EQ(context.capacity, 200); // 199 bytes stay below the capacity
    EXPECT_EQ(EmitText(&context, "c", 1), 0);
    EXPECT_EQ(context.capacity, 400);
    const std::string big(1000, 'd');
    EXPECT_EQ(EmitText(&context, big.data(), 1000), 0);
    EXPECT_EQ(context.capacity, 1400);
    EXPECT_EQ(context.length, 1200);
    EXPECT_EQ(std::string(context.output, 3), "abb");
    EXPECT_EQ(context.output[199], 'c');

    OdbcHeapFailAt(1);
    EXPECT_EQ(EmitText(&context, big.data(), 1000), -1);
    OdbcHeapFailAt(0);
    EXPECT_EQ(one().state, 35);
    EXPECT_EQ(context.length, 1200); // what was written stays
    TranslatorContextDone(&context);
    EXPECT_EQ(context.output, nullptr);
    TranslatorContextDone(&context);
}

TEST_F(SqlTranslationFrame, MessagesCarryThePrefixCutTo32Bytes) {
    const std::string prefix = "[" + std::string(40, 'p') + "] ";
    bind("x", prefix.c_str());
    ReportMessage(&context, "znak %c w %d", '#', 12);
    sql_test::Posted p = one();
    EXPECT_EQ(p.state, 22);
    EXPECT_EQ(p.message, prefix.substr(0, 32) + "znak # w 12");

    // At most 200 bytes in all.
    const std::string long_text(300, 'x');
    ReportMessage(&context, "%s", long_text.c_str());
    EXPECT_EQ(one().message, prefix.substr(0, 32) + long_text.substr(0, 199 - 32));

    // A key: its parameterised text with the values, a line break and its plain text; a key
    // with only one of them gives that one.
    ReportKey(&context, "TA_ERR_ILEGAL_USAGE_CNTX", ".");
    EXPECT_EQ(one().message, prefix.substr(0, 32) + exmaz(". - niepoprawny kontekst użycia."));
    ReportKey(&context, "TA_TXT_SQL_SYNTAX_7");
    EXPECT_EQ(one().message, prefix.substr(0, 32) + exmaz("Niespodziewany znak )"));
    ReportKey(&context, "TA_TXT_DRVSETUP32_ERR_FILE", "a.prc");
    EXPECT_EQ(one().message,
              prefix.substr(0, 32) + exmaz("Brak lub złe prawa dostępu do pliku: a.prc\n"
                                           "Operacja zakończona niepowodzeniem."));
    ReportExpectedSelect(&context);
    p = one();
    EXPECT_EQ(p.state, 22);
    EXPECT_EQ(p.message, prefix.substr(0, 32) + exmaz("Spodziewana klauzula select"));

    ReportInternal(&context, __LINE__);
    p = one();
    EXPECT_EQ(p.state, 36);
    EXPECT_EQ(p.message, "");
}

TEST_F(SqlTranslationFrame, TheThreeNamingReports) {
    bind("x", "[P] ");
    ReportTableUndefined(&context, "KONTRAH", 7);
    sql_test::Posted p = one();
    EXPECT_EQ(p.state, 25);
    EXPECT_EQ(p.message, exmaz("[P] Tabela \"KONTRAH\" niezdefiniowana"));
    ReportNoColumn(&context, "NAZWA", 5);
    p = one();
    EXPECT_EQ(p.state, 26);
    EXPECT_EQ(p.message, exmaz("[P] Kolumna 'NAZWA' niezdefiniowana"));
    ReportAmbiguousColumn(&context, "KOD", 3);
    p = one();
    EXPECT_EQ(p.state, 24);
    EXPECT_EQ(p.message, exmaz("[P] Tabela dla pola \"KOD\" nieokreślona jednoznacznie"));

    // Under flag 0x40 the unknown names are warnings; the ambiguous column stays an error.
    context.flags = TRANSLATE_WARN_UNKNOWN;
    ReportTableUndefined(&context, "T", 1);
    EXPECT_EQ(one().state, 9);
    ReportNoColumn(&context, "C", 1);
    EXPECT_EQ(one().state, 10);
    ReportAmbiguousColumn(&context, "C", 1);
    EXPECT_EQ(one().state, 24);

    // Names are cut to 31 bytes of whole characters: a 3-byte character across byte 31 goes.
    context.flags = 0;
    const std::string name = std::string(29, 'n') + "\xfc\x81\x82" + "tail";
    ReportNoColumn(&context, name.data(), static_cast<int32_t>(name.size()));
    EXPECT_EQ(one().message, "[P] Kolumna '" + std::string(29, 'n') + "' niezdefiniowana");
    const std::string plain(40, 'q');
    ReportTableUndefined(&context, plain.data(), 40);
    EXPECT_EQ(one().message, "[P] Tabela \"" + std::string(31, 'q') + "\" niezdefiniowana");

    // The buffers bound the whole text: 96 bytes for an unknown column.
    const std::string prefix(80, 'p');
    bind("x", prefix.c_str());
    ReportNoColumn(&context, "NAZWA", 5);
    p = one();
    EXPECT_EQ(p.message.size(), 95u);
    EXPECT_EQ(p.message.substr(0, 80), prefix);
}

TEST(SqlClauseNames, EveryValue) {
    const char* names[] = {"",         "select", "from",      "where", "group by", "having",
                           "order by", "case",   "case when", "top",   "offset"};
    for (int i = 0; i <= 10; ++i)
        EXPECT_STREQ(ClauseName(i), names[i]) << i;
    EXPECT_STREQ(ClauseName(11), "?");
    EXPECT_STREQ(ClauseName(-1), "?");
}

} // namespace
