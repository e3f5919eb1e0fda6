// The engine half's double, which the driver's tests stand on: contexts shared by user,
// password and login with reference counts, the scripted answers and the record of calls.
#include "sqlgate/engine/engine_link.h"
#include "testing/sqlgate_double/engine_double.h"
#include "testing/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace {

std::vector<std::string> lines_of(const std::string& path) {
    std::vector<std::string> out;
    std::ifstream in(path);
    for (std::string l; std::getline(in, l);)
        out.push_back(l);
    return out;
}

class EngineDouble : public zt::TempDirTest {
  protected:
    void load(const std::string& scenario) {
        record_ = tmp.file("record.txt");
        const std::string path = tmp.write("scenario.txt", "record " + record_ + "\n" + scenario);
        setenv("SQLGATE_DOUBLE_SCENARIO", path.c_str(), 1);
        EngineLinkDllMain(nullptr, 1);
        EnginePoolInit();
    }
    void TearDown() override {
        EnginePoolDone();
        EngineLinkDllMain(nullptr, 0);
        unsetenv("SQLGATE_DOUBLE_SCENARIO");
        zt::TempDirTest::TearDown();
    }
    EngineContext* open(const char* user, const char* password, const LoginData& login, int share,
                        int32_t* refs) {
        EngineContext* c = nullptr;
        const char window[8] = {};
        *refs = EngineContextOpen(window, 8, "/opt/zorva", 0x200001, user, password, 0, 0, 0, 0,
                                  &login, &c, 0, share);
        return c;
    }
    std::string record_;
};

TEST_F(EngineDouble, ContextsAreSharedByUserPasswordAndLogin) {
    load("");
    const LoginData app{1, "app", "grp", "127.0.0.1", 4000, nullptr};
    LoginData other = app;
    other.port = 4001;
    int32_t refs = 0;
    EngineContext* a = open("anna", "pw", app, 1, &refs);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(refs, 1);
    EXPECT_EQ(open("anna", "pw", app, 1, &refs), a);
    EXPECT_EQ(refs, 2);
    EXPECT_NE(open("anna", "other", app, 1, &refs), a);
    EXPECT_NE(open("anna", "pw", other, 1, &refs), a);
    EXPECT_NE(open("anna", "pw", app, 0, &refs), a) << "sharing not allowed";
    EXPECT_STREQ(EngineContextUserName(0, a), "anna");
    EXPECT_EQ(EngineContextRelease(0, a), 1);
    EXPECT_EQ(EngineContextRelease(0, a), 0);
    EXPECT_EQ(EngineContextRelease(0, nullptr), -1);
    const auto lines = lines_of(record_);
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[2], "EngineContextOpen user=anna share=1 prompt=0 utf8=0 mode=1 name=app -> "
                        "1 ctx=1");
    EXPECT_EQ(lines[3], "EngineContextOpen user=anna share=1 prompt=0 utf8=0 mode=1 name=app -> 2");
    EXPECT_EQ(lines[lines.size() - 2], "EngineContextClose ctx=1 user=anna");
    EXPECT_EQ(lines.back(), "EngineContextRelease ctx=0 -> -1");
}

TEST_F(EngineDouble, ScriptedAnswers) {
    load("open 338\nping 731\nping timeout\neval time;'' => 12:00\nevalstatus bad => 401\n"
         "dbname SALES\n");
    const LoginData cs{0, "/data/app.def", nullptr, nullptr, 0, nullptr};
    int32_t refs = 0;
    EXPECT_EQ(open("u", "p", cs, 1, &refs), nullptr);
    EXPECT_EQ(refs, -1);
    EngineContext* c = open("u", "p", cs, 1, &refs);
    ASSERT_NE(c, nullptr);
    int32_t timed_out = -1;
    EXPECT_EQ(EnginePingTimeout(c, 5, &timed_out), 731); // the engine's own 731
    EXPECT_EQ(timed_out, 0);
    EXPECT_EQ(EnginePingTimeout(c, 5, &timed_out), 731); // the turn's time-out
    EXPECT_EQ(timed_out, 1);
    EXPECT_EQ(EnginePing(c), 0);
    char out[16] = "unchanged";
    EXPECT_EQ(EngineEvalText(c, out, 4, "time;''"), 0);
    EXPECT_STREQ(out, "12:");
    strcpy(out, "unchanged");
    EXPECT_EQ(EngineEvalText(c, out, sizeof out, "bad"), 401);
    EXPECT_STREQ(out, "unchanged");
    EXPECT_EQ(EngineEvalText(c, out, sizeof out, "anything"), 0);
    EXPECT_STREQ(out, "");
    char db[9];
    EXPECT_EQ(EngineContextDbName(0, c, db), 0);
    EXPECT_STREQ(db, "SALES");
    PostEngineError(0x300002, c, 749);
    const auto lines = lines_of(record_);
    EXPECT_EQ(lines[2], "EngineContextOpen user=u share=1 prompt=0 utf8=0 mode=0 "
                        "name=/data/app.def -> -1 status=338");
    EXPECT_EQ(lines[3], "EngineErrorToDiag handle=2097153 status=338");
    EXPECT_EQ(lines[5], "EnginePingTimeout seconds=5 ctx=1 -> 731");
    EXPECT_EQ(lines[6], "EnginePingTimeout seconds=5 ctx=1 -> 731");
    EXPECT_EQ(lines[8], "EngineEvalText ctx=1 script=time;'' -> 0 result=12:00");
    EXPECT_EQ(lines.back(), "PostEngineError handle=3145730 ctx=1 status=749");
}

TEST_F(EngineDouble, DetachClosesWhatIsStillOpen) {
    load("");
    const LoginData cs{0, "x", nullptr, nullptr, 0, nullptr};
    int32_t refs = 0;
    ASSERT_NE(open("a", "p", cs, 0, &refs), nullptr);
    ASSERT_NE(open("b", "p", cs, 0, &refs), nullptr);
    EngineLinkDllMain(nullptr, 0);
    const auto lines = lines_of(record_);
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[lines.size() - 3], "EngineContextClose ctx=1 user=a");
    EXPECT_EQ(lines[lines.size() - 2], "EngineContextClose ctx=2 user=b");
    EXPECT_EQ(lines.back(), "EngineLinkDllMain 0 -> 1");
    EngineLinkDllMain(nullptr, 1); // for the fixture's own detach
}

} // namespace
