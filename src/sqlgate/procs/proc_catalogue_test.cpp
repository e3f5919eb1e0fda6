// The procedure catalogue over the simulator: the file listing, the table, its rows and the
// refill after a failed batch.
#include "sqlgate/procs/proc_catalogue.h"

#include "sqlgate/procs/procs_testing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class ProcCatalogue : public procs_test::EngineFixture {
  protected:
    std::vector<enginesim::ProcCatalogRow> prepare(int32_t expected = 0) {
        char name[16] = "x";
        EXPECT_EQ(ProcCatalogPrepare(engine, stmt, name), expected);
        EXPECT_EQ(engine->slots[2].depth, 0);
        name_ = name;
        return enginesim::sim().proc_catalog(name);
    }
    std::string name_;
};

TEST_F(ProcCatalogue, NoFilesGiveAnEmptyTable) {
    const auto rows = prepare();
    ASSERT_EQ(name_.size(), 8u);
    EXPECT_EQ(name_[0], 'p');
    EXPECT_TRUE(rows.empty());
    auto* cache = static_cast<ProcCache*>(ProcCacheLock(engine));
    ASSERT_NE(cache, nullptr);
    EXPECT_EQ(cache->file_count, 1u);
    EXPECT_STREQ(cache->files[0].name, "odbc");
    EXPECT_EQ(cache->file_list_loaded, 1);
    ProcCacheUnlock(engine);
    EXPECT_TRUE(posted().empty());
}

TEST_F(ProcCatalogue, RowsOfProcedures) {
    enginesim::Model& m = enginesim::sim().model();
    m.prc_listing = {"odbc.prc", "sales.prc", "sales.m.prc", "Upper.prc"};
    put_file("odbc.prc", "PROC p\n"
                         "DESC\nMonthly 'sales'\nEND DESC\n"
                         "PARAMS\n"
                         "D:={d '2020-1-5'} DATE, day\n"
                         "N:=5 INTEGER OUTPUT\n"
                         "S30:='" + std::string(26, 'a') + "' STRING[40]\n"
                         "S31:='" + std::string(27, 'a') + "' STRING[40]\n"
                         "Q:='a\\'b' STRING[5]\n"
                         "END PARAMS\n"
                         "FORMULA\nEND FORMULA\n"
                         "END PROC\n");
    put_file("sales.m.prc", "PROC hidden\nFORMULA\nEND FORMULA\nEND PROC\n");
    put_file("sales.prc", "PROC plain\nFORMULA\nEND FORMULA\nEND PROC\n");
    m.proc_acc_defined = true;
    m.proc_acc_refused = {"HIDDEN@SALES"};
    const auto rows = prepare();
    ASSERT_EQ(rows.size(), 7u);
    const enginesim::ProcCatalogRow& a = rows[0];
    EXPECT_EQ(a.porc, "A");
    EXPECT_EQ(a.pname, "P");
    EXPECT_EQ(a.type, -1);
    EXPECT_EQ(a.ord, 0);
    EXPECT_EQ(a.rk, "B");
    EXPECT_EQ(a.dsc, "Monthly 'sales'");
    EXPECT_EQ(rows[1].cname, "D");
    EXPECT_EQ(rows[1].type, -8);
    EXPECT_EQ(rows[1].ord, 1);
    EXPECT_EQ(rows[1].op, 1);
    EXPECT_EQ(rows[1].dv, "{d '2020-01-05'}");
    EXPECT_EQ(rows[1].dsc, "day");
    EXPECT_EQ(rows[1].nullable, "Y");
    EXPECT_EQ(rows[2].rk, "E");
    EXPECT_EQ(rows[2].dv, "5");
    EXPECT_EQ(rows[2].nullable, "N");
    EXPECT_EQ(rows[3].dv, "'" + std::string(26, 'a') + "'"); // escaped length 30
    EXPECT_EQ(rows[4].dv, "TRUNCATED");                        // 31
    EXPECT_EQ(rows[5].dv, "'a\\'b'");
    EXPECT_EQ(rows[5].op, 5);
    EXPECT_EQ(rows[6].pname, "PLAIN@SALES");
    // A second preparation adds nothing twice.
    EXPECT_EQ(prepare().size(), 7u);
    EXPECT_TRUE(posted().empty());
}

TEST_F(ProcCatalogue, LongKeysAndAFailedBatch) {
    enginesim::Model& m = enginesim::sim().model();
    const std::string file = "abcdefghijklmnopqrstuvwxyz01234";
    m.prc_listing = {"odbc.prc", file + ".m.prc"};
    put_file(file + ".m.prc", "PROC abcdefghijklmnop\nFORMULA\nEND FORMULA\nEND PROC\n");
    std::string many;
    for (int i = 0; i < 40; ++i)
        many += "PROC p" + std::to_string(i) +
                "\nPARAMS\nA INTEGER\nB INTEGER\nC INTEGER\nEND PARAMS\nFORMULA\nEND "
                "FORMULA\nEND PROC\n";
    put_file("odbc.prc", many);
    enginesim::Rule rule;
    rule.match = "_p:=\"";
    rule.nth = 3;
    rule.engine_error = 17;
    enginesim::sim().add_rule(rule);
    EXPECT_TRUE(prepare(-1).empty()); // emptied after the failure
    EXPECT_FALSE(posted().empty());
    const auto rows = prepare();
    ASSERT_EQ(rows.size(), 161u);
    bool found = false;
    for (const auto& r : rows)
        if (r.porc == "A" && r.pname.size() == 48) {
            found = true;
            EXPECT_EQ(r.pname, "ABCDEFGHIJKLMNOP@ABCDEFGHIJKLMNOPQRSTUVWXYZ01234");
        }
    EXPECT_TRUE(found);
    // Batches stay within their size.
    for (const std::string& r : requests("_p:=\""))
        EXPECT_LE(r.size(), 3133u);
}

// Forty names of 30 characters take several passes, the first longer than 1024 characters;
// every name arrives whole, and names the check refuses are passed over.
TEST_F(ProcCatalogue, ListingInPasses) {
    enginesim::Model& m = enginesim::sim().model();
    for (int i = 0; i < 40; ++i) {
        std::string n = "f" + std::to_string(100 + i);
        n += std::string(30 - n.size(), 'x');
        m.prc_listing.push_back(n + ".prc");
    }
    m.prc_listing.push_back("Bad.prc");
    m.prc_listing.push_back("z.m.prc");
    ASSERT_EQ(ProcFileListLoad(engine, stmt), 0);
    EXPECT_GE(requests("files(").size(), 2u);
    auto* cache = static_cast<ProcCache*>(ProcCacheLock(engine));
    ASSERT_NE(cache, nullptr);
    EXPECT_EQ(cache->file_count, 42u); // odbc, the forty, z
    for (uint32_t i = 0; i < cache->file_count; ++i) {
        const std::string name = cache->files[i].name;
        EXPECT_TRUE(name == "odbc" || name == "z" || name.size() == 30) << name;
    }
    ProcCacheUnlock(engine);
    EXPECT_TRUE(posted().empty());
}

// A procedure with an SQL section: its result columns (after the row identifier) follow its
// parameters, ORD counting on; a column alias with a quote reaches the table intact.
TEST_F(ProcCatalogue, ResultColumns) {
    enginesim::Model& m = enginesim::sim().model();
    enginesim::Table t;
    t.name = "T";
    for (const char* f : {"A", "B"}) {
        enginesim::Field field;
        field.name = f;
        field.kind = 22;
        t.fields.push_back(field);
    }
    m.tables.push_back(t);
    put_file("odbc.prc", "PROC q\nPARAMS\nP1 INTEGER\nEND PARAMS\nSQL\n"
                         "select A, B as \"it's\" from T where A=:P1\nEND SQL\nEND PROC\n");
    enginesim::sim().set_responder([](const enginesim::Call& c) {
        enginesim::Answer a;
        if (c.describe || !c.sql) {
            a.kind = enginesim::Answer::Result;
            a.result.columns = {{"A", -5}, {"it's", 10}}; // the row identifier is column 0
        }
        return a;
    });
    const auto rows = prepare();
    for (const procs_test::Posted& p : posted())
        ADD_FAILURE() << p.state << " " << p.message;
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[1].cname, "P1");
    EXPECT_EQ(rows[2].rk, "F");
    EXPECT_EQ(rows[2].cname, "A");
    EXPECT_EQ(rows[2].type, -5);
    EXPECT_EQ(rows[2].ord, 2);
    EXPECT_EQ(rows[2].op, 1);
    EXPECT_EQ(rows[3].cname, "it's");
    EXPECT_EQ(rows[3].type, 10);
    EXPECT_EQ(rows[3].ord, 3);
    EXPECT_EQ(rows[3].op, 2);
}

} // namespace
