// The field-access rights over the engine simulator: chunks, codes, names and failures.
#include "sqlgate/driver_frame_internal.h"
#include "sqlgate/engine/engine_link.h"
#include "sqlgate/sql/field_rights.h"
#include "sqlgate/sql/field_rights_internal.h"
#include "sqlgate/sql/sql_testing.h"
#include "testing/enginesim/enginesim.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sqlgate/engine/query_stubs_testing.h"

namespace {

using enginesim::sim;

struct Reported {
    int32_t count;
    int32_t index;
    std::string name;
    int32_t access;
    bool operator==(const Reported&) const = default;
};

int32_t collect(void* record, int32_t count, int32_t index, const char* name, int32_t access) {
    static_cast<std::vector<Reported>*>(record)->push_back({count, index, name, access});
    return 0;
}

class FieldRights : public sql_test::EngineTranslator {
  protected:
    std::vector<Reported> query(const char* table, int32_t expect = 0) {
        std::vector<Reported> got;
        EXPECT_EQ(FieldRightsQuery(engine, stmt, table, &got, collect), expect) << table;
        return got;
    }
};

// The whole first request for the table T'1, typed out.
const char kFirstRequest[] =
    R"T(_a:='T\'1';_b:=1;_c:=113;{?var_pres(_a,@)=118||_u:={?(username*'~')||((username*'~')-1)+username||10+username?};_t:=($(_a))(_a);_r:='';_n:={?(_t.fld_num-1)>_c||_c||_t.fld_num-1?};{!_i:=_b.._n|!_f:=_t.fld_acr(_i);_y:=var_pres(_f,_t);{?(_y<>20)&(_y<>21)&(_y<>22)&(_y<>23)&(_y<>26)&(_y<>27)&(_y<>29)&(_y<>30)&(_y<>32)&(_y<>33)&(_y<>38)&(_y<>39)&(_y<>40)&(_y<>36)||_r+='5'+form(_f,8)|?~_t.tab_read||_r+='7'+form(_f,8)|?_t.fld_read(_f)||_r+='1'+form(_f,8)||_r+='2'+form(_f,8)?}!};{?_n<_c||_f:=_t.fld_acr(_n+1);_y:=var_pres(_f,_t);{?(_y<>20)&(_y<>21)&(_y<>22)&(_y<>23)&(_y<>26)&(_y<>27)&(_y<>29)&(_y<>30)&(_y<>32)&(_y<>33)&(_y<>38)&(_y<>39)&(_y<>40)&(_y<>36)||_r+='6'+form(_f,8)|?~_t.tab_read||_r+='8'+form(_f,8)|?_t.fld_read(_f)||_r+='3'+form(_f,8)||_r+='4'+form(_f,8)?}?};_r||'0'?})T";

TEST_F(FieldRights, OneRequestFor113FieldsTwoFor114) {
    std::vector<enginesim::Field> fields;
    for (int i = 1; i <= 114; ++i)
        fields.push_back(field("F" + std::to_string(i)));
    add_table("T'1", fields);
    fields.pop_back();
    add_table("T113", fields);

    std::vector<Reported> got = query("T113");
    EXPECT_EQ(requests().size(), 1u);
    ASSERT_EQ(got.size(), 114u);
    EXPECT_EQ(got[0], (Reported{114, 0, "REFERENCE", 1}));
    for (int i = 1; i <= 113; ++i)
        EXPECT_EQ(got[i], (Reported{114, i, "F" + std::to_string(i), 1}));

    sim().clear_log();
    got = query("T'1");
    const std::vector<std::string> sent = requests();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0], kFirstRequest);
    EXPECT_NE(sent[1].find("_a:='T\\'1';_b:=114;_c:=226;"), std::string::npos);
    ASSERT_EQ(got.size(), 115u);
    EXPECT_EQ(got[114], (Reported{115, 114, "F114", 1}));
    EXPECT_TRUE(posted().empty());
}

TEST_F(FieldRights, UnreportedKindsUseNoIndexes) {
    add_table("ALLODD", {field("A", 24), field("B", 25)});
    EXPECT_EQ(query("ALLODD"), (std::vector<Reported>{{1, 0, "REFERENCE", 1}}));
    add_table("MIXED", {field("A", 24), field("LONGNAME"), field("B", 25),
                        field("SHORT", 27, false), field("C", 24)});
    EXPECT_EQ(
        query("MIXED"),
        (std::vector<Reported>{{3, 0, "REFERENCE", 1}, {3, 1, "LONGNAME", 1}, {3, 2, "SHORT", 0}}));
}

TEST_F(FieldRights, UnreadableTableAndNoTable) {
    add_table("SHUT", {field("A"), field("B", 27, true)}, false);
    EXPECT_EQ(query("SHUT"),
              (std::vector<Reported>{{3, 0, "REFERENCE", 1}, {3, 1, "A", -1}, {3, 2, "B", -1}}));
    EXPECT_TRUE(query("NONE").empty());
    // A name holding quotes and a backslash stays inside the literal.
    EXPECT_TRUE(query("a'\"\\b").empty());
    EXPECT_NE(requests().back().find("_a:='a\\'\\\"\\\\b';"), std::string::npos);
    EXPECT_TRUE(posted().empty());
}

TEST_F(FieldRights, EngineErrorIsPosted) {
    add_table("T", {field("A")});
    enginesim::Rule r;
    r.match = "_a:='T'";
    r.engine_error = 405;
    sim().add_rule(r);
    EXPECT_TRUE(query("T", -1).empty());
    const std::vector<sql_test::Posted> got = posted();
    ASSERT_FALSE(got.empty());
    EXPECT_NE(got[0].state, 0);
}

// Answers from a list, one per request.
struct Script {
    std::vector<std::string> answers;
    size_t next = 0;
};
int32_t answer(void* data, char* dest, int32_t capacity, const char*) {
    auto* s = static_cast<Script*>(data);
    const std::string& a = s->answers.at(s->next++);
    snprintf(dest, capacity, "%s", a.c_str());
    return 0;
}

TEST_F(FieldRights, MalformedChunksAreInternalErrors) {
    const std::string full = [] {
        std::string s;
        for (int i = 0; i < 113; ++i)
            s += "1F       ";
        return s;
    }();
    struct Case {
        std::vector<std::string> answers;
        size_t calls; // callbacks made before the failure
    } cases[] = {
        {{"1A       2B       "}, 0},          // short chunk without an end code
        {{"1A       3B"}, 0},                 // no multiple of 9
        {{full, "1A"}, 0},                    // the same in a later chunk
        {{"1A       9B       3C       "}, 2}, // unknown code: the calls so far stand
    };
    for (const Case& c : cases) {
        Script s{c.answers};
        std::vector<Reported> got;
        EXPECT_EQ(FieldRightsRun(engine, stmt, "T", &got, collect, answer, &s), -1);
        EXPECT_EQ(got.size(), c.calls);
        const std::vector<sql_test::Posted> p = posted();
        ASSERT_EQ(p.size(), 1u);
        EXPECT_EQ(p[0].state, 36);
    }
    // No memory to keep the first chunk while the second is read: nothing is reported.
    for (int64_t nth : {1, 2, 3}) {
        Script s{{full, "3X       "}};
        std::vector<Reported> got;
        OdbcHeapFailAt(nth); // the escaped name, the script, then the saved chunk
        EXPECT_EQ(FieldRightsRun(engine, stmt, "T", &got, collect, answer, &s), -1);
        OdbcHeapFailAt(0);
        EXPECT_TRUE(got.empty());
        EXPECT_EQ(s.next, nth == 3 ? 1u : 0u);
        const std::vector<sql_test::Posted> p = posted();
        ASSERT_EQ(p.size(), 1u);
        EXPECT_EQ(p[0].state, 35);
    }
    // Entries after the end code are not read.
    Script s{{"4A       1B       "}};
    std::vector<Reported> got;
    EXPECT_EQ(FieldRightsRun(engine, stmt, "T", &got, collect, answer, &s), 0);
    EXPECT_EQ(got, (std::vector<Reported>{{2, 0, "REFERENCE", 1}, {2, 1, "A", 0}}));
}

} // namespace
