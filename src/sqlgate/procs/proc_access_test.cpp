// The rights question of procedure calls against the simulator's answers, the privileged user
// from a private driver registry, and the literal helpers.
#include "sqlgate/procs/proc_access.h"

#include "basekit/format.h"
#include "sqlgate/procs/engine_scripts.inc"
#include "sqlgate/procs/proc_access_internal.h"
#include "sqlgate/procs/procs_testing.h"
#include "testing/odbc_env.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

TEST(ProcScriptLiterals, EscapeAndMeasure) {
    const struct {
        const char* text;
        const char* escaped;
        int32_t length;
    } cases[] = {{"", "", 0},
                 {"plain", "plain", 5},
                 {"it's", "it\\'s", 5},
                 {"a\\b", "a\\\\b", 4},
                 {"say \"x\"", "say \\\"x\\\"", 7}, // double quotes escaped, not counted twice
                 {"''\\", "\\'\\'\\\\", 6}};
    for (const auto& c : cases) {
        char out[64];
        EXPECT_EQ(ScriptEscape(out, c.text), out);
        EXPECT_STREQ(out, c.escaped) << c.text;
        EXPECT_EQ(ScriptEscapedLength(c.text), c.length) << c.text;
    }
}

// A record as the cache holds it, for the rights question.
struct Record {
    explicit Record(const std::string& key) {
        storage.resize(sizeof(ProcRecord) + key.size() + 1);
        r = reinterpret_cast<ProcRecord*>(storage.data());
        r->key = storage.data() + sizeof(ProcRecord);
        memcpy(r->key, key.c_str(), key.size() + 1);
        const size_t n = key.size();
        r->key_length = static_cast<uint8_t>(
            n >= 3 && key.compare(n - 3, 3, "@.M") == 0 ? n - 3
            : n >= 2 && key.compare(n - 2, 2, ".M") == 0 ? n - 2
                                                          : n);
    }
    std::vector<char> storage;
    ProcRecord* r;
};

class ProcAccess : public procs_test::EngineFixture {
  protected:
    void TearDown() override {
        ProcPrivilegedUserOverride(nullptr);
        procs_test::EngineFixture::TearDown();
    }
};

// The question sent for each case is the committed script with its holes filled.
TEST_F(ProcAccess, QuestionAndAnswers) {
    const struct {
        const char* user;
        bool proc_acc;
        const char* privileged;
        const char* key;
        const char* asked; // the key in the question
        int32_t allowed;
    } cases[] = {
        {"ANNA", false, "", "SALES", "SALES", 1},
        {"ANNA", false, "", "SALES@.M", "SALES", 1},
        {"ANNA", false, "", "COSTS@ABC.M", "COSTS@ABC", 0},
        {"ANNA~KADRY", false, "", "SALES", "SALES", 1},
        {"ABCDEFGHIJKL", false, "", "SALES", "SALES", 1},
        {"ABCDEFGHIJKL", false, "", "COSTS@ABC", "COSTS@ABC", 0},
        {"BOSS~1", false, "BOSS", "COSTS@ABC", "COSTS@ABC", 1},
        {"ANNA", false, "BOSS", "COSTS@ABC", "COSTS@ABC", 0},
        {"BOSS", true, "BOSS", "SALES", "SALES", 0},
        {"ANNA", true, "", "COSTS@ABC", "COSTS@ABC", 1},
    };
    for (const auto& c : cases) {
        enginesim::Model& m = enginesim::sim().model();
        m.user = c.user;
        m.a_proc = {{"ANNA", {"SALES"}}, {"ABCDEFGHIJ", {"SALES"}}};
        m.proc_acc_defined = c.proc_acc;
        m.proc_acc_refused = {"SALES"};
        ProcPrivilegedUserOverride(c.privileged);
        enginesim::sim().clear_log();
        Record rec(c.key);
        int32_t allowed = -1;
        ASSERT_EQ(ProcAccessCheck(engine, stmt, rec.r, &allowed), 0) << c.user << " " << c.key;
        EXPECT_EQ(allowed, c.allowed) << c.user << " " << c.key;
        char expected[1024];
        if (c.privileged[0] != 0)
            zsnprintf(expected, sizeof expected, kProcRightsPrivilegedScript, c.asked,
                      c.privileged);
        else
            zsnprintf(expected, sizeof expected, kProcRightsScript, c.asked);
        EXPECT_EQ(requests("ODBCInfo.a_proc"), std::vector<std::string>{expected});
    }
    EXPECT_TRUE(posted().empty());
}

TEST_F(ProcAccess, QuotedPrivilegedUserAndFailures) {
    enginesim::sim().model().user = "O'HARA";
    ProcPrivilegedUserOverride("O'HARA");
    Record rec("SALES");
    int32_t allowed = 0;
    ASSERT_EQ(ProcAccessCheck(engine, stmt, rec.r, &allowed), 0);
    EXPECT_EQ(allowed, 1);
    EXPECT_NE(requests("_u='O\\'HARA'").size(), 0u);
    // An engine error is posted.
    enginesim::Rule rule;
    rule.match = "ODBCInfo.a_proc";
    rule.engine_error = 17;
    enginesim::sim().add_rule(rule);
    EXPECT_EQ(ProcAccessCheck(engine, stmt, rec.r, &allowed), -1);
    EXPECT_EQ(posted().size(), 1u);
}

// Only this driver's own section of the system registry counts.
TEST_F(ProcAccess, PrivilegedUserFromTheDriverRegistry) {
    char self[PATH_MAX];
    ASSERT_NE(realpath("/proc/self/exe", self), nullptr);
    zt::OdbcEnv env(tmp.path());
    char out[128] = "x";
    EXPECT_EQ(ProcPrivilegedUserRead(out, sizeof out), 0);
    EXPECT_STREQ(out, "");
    std::string output;
    ASSERT_TRUE(env.add_driver("Other", "/usr/lib/x86_64-linux-gnu/libodbc.so.2",
                               {{"ProcPrivilegedUser", "INTRUDER"}}, &output))
        << output;
    EXPECT_EQ(ProcPrivilegedUserRead(out, sizeof out), 0);
    ASSERT_TRUE(env.add_driver("Gate", self, {{"ProcPrivilegedUser", "BOSS"}}, &output))
        << output;
    EXPECT_EQ(ProcPrivilegedUserRead(out, sizeof out), 4);
    EXPECT_STREQ(out, "BOSS");
}

} // namespace
