// The logic's questions answered through real peers: the suite driver's registered name through
// unixODBC's installer (the driver registered with `odbcinst -i -d` in the test's own
// ODBCSYSINI), and the group's application list through the launcher's request 209.
// The simulated server first: its own names of the message flags come before the macros.
#include "testing/simserver/evalhost_session.h"

#include "evalhost/evaluate.h"
#include "evalhost/session.h"

#include "platform/event.h"
#include "platform/message_box.h"
#include "testing/child.h"
#include "testing/shell.h"
#include "testing/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>

namespace {

using namespace simserver;

#ifdef FAKE_SQLGATE_12037
// The driver manager reads ODBCSYSINI once per process: the question is asked in a child.
TEST(SessionDriverName, RegisteredDriverFoundThroughUnixOdbc) {
    if (!zt::in_child()) {
        zt::TempDir tmp;
        const std::string ini = tmp.file("odbc");
        ASSERT_EQ(::mkdir(ini.c_str(), 0755), 0);
        auto r = zt::rerun_in_child({"ODBCSYSINI=" + ini, "ODBCINSTINI=odbcinst.ini"});
        EXPECT_TRUE(r.passed) << r.output;
        return;
    }
    const std::string ini = std::getenv("ODBCSYSINI");
    zt::TempDir tmp;
    const std::string tpl = tmp.write("driver.tpl", "[Zorva SQL Test]\nDescription = suite\n"
                                                    "Driver = " FAKE_SQLGATE_12037 "\n");
    std::string out;
    ASSERT_EQ(zt::shell(tmp.path(), "ODBCSYSINI='" + ini + "' odbcinst -i -d -f '" + tpl + "'",
                        &out),
              0)
        << out;

    HostSession& s = TheHostSession();
    s = HostSession{};
    zplat::set_message_box_hook([](const zplat::MessageBoxRequest&, void*) { return 1; }, nullptr);
    EvalhostScript es;
    es.apps = {app_record("app1", {"p1", "p2", "p3", "p4", "p5"}, "One", 'V')};
    es.reattach_wait = ms(50);
    EvalEntry e;
    e.answer.result_str = "ok";
    for (uint32_t flags : {0u, 1u}) {
        Nested n;
        n.request = MsgWriter(3846, 12).u32(8, flags).finish();
        n.reply_number = 3846;
        e.before.push_back(n);
    }
    es.table[{"", "", "x"}] = e;
    EvalhostSession sim(es);
    ASSERT_EQ(LoginToServer("127.0.0.1", sim.port(), "", "app1", true, nullptr, false, false,
                            false, nullptr),
              0);
    char text[8];
    int32_t w1, w2, kind;
    ASSERT_EQ(EvaluateOnServer(nullptr, nullptr, "x", &w1, &w2, &kind, nullptr, text, sizeof text,
                               false),
              1);
    const auto replies = sim.record().nested_replies();
    ASSERT_EQ(replies.size(), 2u);
    MsgView driver(replies[0]), facade(replies[1]);
    EXPECT_EQ(driver.u32(8), 0u);
    EXPECT_EQ(driver.text(12, 15), "Zorva SQL Test");
    EXPECT_EQ(driver.u8(14), 0);
    // No facade is registered: its code, an empty name and NullDriverName.
    EXPECT_EQ(facade.u32(8), 3u);
    EXPECT_EQ(facade.text(12, 15), "");
    EXPECT_EQ(facade.u8(14), 1);
    CloseHostSession();
    delete s.wake;
    s = HostSession{};
    zplat::set_message_box_hook(nullptr, nullptr);
}
#endif

TEST(SessionAppList, DumpedByTheLauncher) {
    HostSession& s = TheHostSession();
    s = HostSession{};
    zplat::set_message_box_hook([](const zplat::MessageBoxRequest&, void*) { return 1; }, nullptr);
    EvalhostScript es;
    es.apps = {app_record("app1", {"p1", "p2", "p3", "p4", "p5"}, "One", 'V')};
    es.reattach_wait = ms(50);
    EvalEntry e;
    e.answer.result_str = "ok";
    Nested good, missing;
    good.request = MsgWriter(1014, 12).text(8, "C:\\lists\\apps.txt").text(10, "csv").finish();
    good.reply_number = 1014;
    missing.request = MsgWriter(1014, 12).text(8, "only a path").u16(10, 900).finish(); // no Format
    missing.reply_number = 1014;
    e.before = {good, missing};
    es.table[{"", "", "x"}] = e;
    EvalhostSession sim(es);
    ASSERT_EQ(LoginToServer("127.0.0.1", sim.port(), "sales", "app1", true, nullptr, false, false,
                            false, nullptr),
              0);
    char text[8];
    int32_t w1, w2, kind;
    ASSERT_EQ(EvaluateOnServer(nullptr, nullptr, "x", &w1, &w2, &kind, nullptr, text, sizeof text,
                               false),
              1);
    const auto replies = sim.record().nested_replies();
    ASSERT_EQ(replies.size(), 2u);
    EXPECT_EQ(MsgView(replies[0]).u32(8), 0u);
    EXPECT_EQ(MsgView(replies[1]).u32(8), 430u);
    std::vector<DumpRequest> dumps;
    for (const LauncherRequest& q : sim.launcher().requests())
        if (q.dump)
            dumps.push_back(*q.dump);
    ASSERT_EQ(dumps.size(), 1u);
    EXPECT_EQ(dumps[0].path, "C:\\lists\\apps.txt");
    EXPECT_EQ(dumps[0].format, "csv");
    EXPECT_EQ(dumps[0].group, "sales");
    CloseHostSession();
    delete s.wake;
    s = HostSession{};
    zplat::set_message_box_hook(nullptr, nullptr);
}

} // namespace
