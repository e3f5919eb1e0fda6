// Evaluations end to end: the test process is the caller and the simulated server, the real
// evalhost runs in a child process, over real loopback sockets.
// The simulated server first: its own names of the message flags come before the macros.
#include "testing/simserver/evalhost_session.h"

#include "evalhost/host_caller_testing.h"

#include "platform/process_handle.h"
#include "testing/end_check.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <unistd.h>

namespace {

using namespace simserver;

// As in the session's tests: a process handle of the host stays open after a host ended.
ZT_BEFORE_FIRST_TEST(keep_host_process_handles) { zt::keep_descriptors_to("anon_inode:[pidfd]"); }

EvalEntry text_entry(const std::string& text, double value = 0, const std::string& merrno = "") {
    EvalEntry e;
    e.answer.kind = 2;
    e.answer.result_str = text;
    e.answer.value = value;
    e.answer.set_merrno = merrno;
    return e;
}
EvalEntry number_entry(double value, const std::string& merrno = "") {
    EvalEntry e;
    e.answer.kind = 1;
    e.answer.value = value;
    e.answer.set_merrno = merrno;
    return e;
}

void expect_host_ended(uint32_t pid) {
    const int pidfd = zplat::open_process(static_cast<pid_t>(pid));
    if (pidfd < 0)
        return;
    uint32_t code = 0;
    EXPECT_TRUE(zplat::wait_process(pidfd, -1, code));
    close(pidfd);
}

// A host with an open session on the simulated server.
struct Session {
    EvalhostSession sim;
    HostLink link{};
    explicit Session(const EvalhostScript& es) : sim(es) {
        link.message_level = 2;
        SessionOpenParams p{};
        p.mode = 1;
        p.application = "app1";
        p.address = "127.0.0.1";
        p.port = sim.port();
        opened = HostOpenSession(&link, &p, hosttest::host_folder().c_str());
    }
    ~Session() {
        const uint32_t pid = link.peer_pid;
        HostLinkStop(&link);
        expect_host_ended(pid);
        sim.wait_done();
    }
    std::vector<Evaluate> evaluations() const {
        return const_cast<EvalhostSession&>(sim).record().evaluations();
    }
    std::vector<SystemError2> reports() {
        std::vector<SystemError2> out;
        for (const ConvMessage& m : sim.record().conversation())
            if (!m.from_logic && m.header.number == MSG_SYSTEMERROR2)
                if (auto r = parse_systemerror2(m.bytes))
                    out.push_back(*r);
        return out;
    }
    int32_t opened = -1;
};

EvalhostScript script() {
    EvalhostScript es;
    es.apps = {app_record("app1", {}, "One")};
    es.reattach_wait = ms(50);
    return es;
}

TEST(EvalhostEvaluateE2E, TextsAndNumbers) {
    EvalhostScript es = script();
    es.table[{"", "", "1+2"}] = text_entry("3", 3);
    es.table[{"fm", "raport", "rok=2026"}] = text_entry("wynik", 0, "B\x92\x86" "d 401");
    es.table[{"fm", "suma", "x"}] = number_entry(12.5, "ok 17");
    es.table[{"", "", "n"}] = number_entry(42);
    Session s(es);
    ASSERT_EQ(s.opened, 0);

    char buffer[100];
    ASSERT_EQ(HostEvalText(&s.link, buffer, sizeof buffer, "1+2", 0), 0);
    EXPECT_STREQ(buffer, "3");
    double number = 0;
    ASSERT_EQ(HostEvalNumber(&s.link, &number, "1+2", 0), 0);
    EXPECT_EQ(number, 3.0);
    EXPECT_EQ(HostLastStatus(&s.link), 0);

    // A formula: the name, the extension and the parameter in order; its code and EngineError
    // are the number that ends the logic's error text.
    EXPECT_EQ(HostEvalFormulaText(&s.link, buffer, sizeof buffer, "raport", "fm", "rok=2026"), 401);
    EXPECT_STREQ(buffer, "wynik");
    EXPECT_EQ(HostLastStatus(&s.link), 401);
    ASSERT_EQ(HostEvalFormulaNumber(&s.link, &number, "suma", "fm", "x"), 0);
    EXPECT_EQ(number, 12.5);
    EXPECT_EQ(HostLastStatus(&s.link), 17);

    // A number asked as a text: no text, no box, no failure number.
    ASSERT_EQ(HostEvalText(&s.link, buffer, sizeof buffer, "n", 0), 0);
    EXPECT_STREQ(buffer, "");
    EXPECT_EQ(HostLastStatus(&s.link), 0);

    const auto ev = s.evaluations();
    ASSERT_EQ(ev.size(), 5u);
    EXPECT_EQ(ev[0].param, "1+2");
    EXPECT_EQ(ev[0].param_length, 3);
    EXPECT_EQ(ev[0].is_param, 1);
    EXPECT_EQ(ev[0].from_file, 0);
    EXPECT_EQ(ev[0].with_substitute, 0);
    EXPECT_EQ(ev[0].reset_merrno, 1);
    EXPECT_EQ(ev[0].word8, -1);
    EXPECT_EQ(ev[0].formula_offset, 1);
    EXPECT_EQ(ev[0].param_offset, 2);
    EXPECT_EQ(ev[2].file_ext, "fm");
    EXPECT_EQ(ev[2].formula, "raport");
    EXPECT_EQ(ev[2].param, "rok=2026");
    EXPECT_EQ(ev[2].from_file, 1);
    EXPECT_EQ(ev[2].with_substitute, 1);
    EXPECT_EQ(ev[2].formula_offset, 3);
    EXPECT_EQ(ev[2].param_offset, 10);
    EXPECT_EQ(ev[3].formula, "suma");
    EXPECT_TRUE(s.sim.failures().empty()) << ::testing::PrintToString(s.sim.failures());
}

TEST(EvalhostEvaluateE2E, LimitsOfExpressionAndResult) {
    EvalhostScript es = script();
    const std::string e3136(3136, 'a'), e3137(3137, 'a');
    es.table[{"", "", e3136}] = text_entry("fits");
    es.table[{"", "", "r3136"}] = text_entry(std::string(3136, 'r'));
    es.table[{"", "", "r3137"}] = text_entry(std::string(3137, 'r'));
    Session s(es);
    ASSERT_EQ(s.opened, 0);
    std::vector<char> buffer(4000);

    ASSERT_EQ(HostEvalText(&s.link, buffer.data(), 4000, e3136.c_str(), 0), 0);
    EXPECT_STREQ(buffer.data(), "fits");
    // The caller refuses 3137 bytes before anything is sent.
    EXPECT_EQ(HostEvalText(&s.link, buffer.data(), 4000, e3137.c_str(), 0), 732);
    EXPECT_EQ(s.evaluations().size(), 1u);
    // Written into the block directly, the host refuses it: 732, a report, nothing sent.
    std::memcpy(s.link.view + HB_EVAL_TEXT, e3137.c_str(), e3137.size() + 1);
    std::memcpy(s.link.view + HB_REQUEST_TYPE, "\x02\0\0\0", 4);
    ASSERT_EQ(HostLinkCall(&s.link), HLS_OK);
    int32_t engine_error;
    std::memcpy(&engine_error, s.link.view + HB_ENGINE_ERROR, 4);
    EXPECT_EQ(engine_error, 732);
    EXPECT_EQ(s.evaluations().size(), 1u);
    auto reports = s.reports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].text.acronym, "EVALHOST_732");

    // A result of 3136 bytes fits the host's 3137-byte buffer, one of 3137 fails with 743.
    ASSERT_EQ(HostEvalText(&s.link, buffer.data(), 4000, "r3136", 0), 0);
    EXPECT_EQ(std::strlen(buffer.data()), 3136u);
    EXPECT_EQ(HostLastStatus(&s.link), 0);
    ASSERT_EQ(HostEvalText(&s.link, buffer.data(), 4000, "r3137", 0), 0);
    EXPECT_STREQ(buffer.data(), "");
    EXPECT_EQ(HostLastStatus(&s.link), 743);
    reports = s.reports();
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[1].text.acronym, "EVALHOST_743");
}

TEST(EvalhostEvaluateE2E, ConnectionClosedDuringAnEvaluation) {
    EvalhostScript es = script();
    es.fallback = text_entry("ok");
    es.faults.close_at = 1;
    {
        Session s(es);
        ASSERT_EQ(s.opened, 0);
        char buffer[16];
        EXPECT_EQ(HostEvalText(&s.link, buffer, sizeof buffer, "x", 0), 731);
        EXPECT_EQ(s.link.view, nullptr); // the caller stopped the link
    }
    Session again(script());
    ASSERT_EQ(again.opened, 0);
    double number = -1;
    EXPECT_EQ(HostEvalNumber(&again.link, &number, "y", 0), 0);
}

// The logic asks for the work directory before it answers: the host answers first.
TEST(EvalhostEvaluateE2E, NestedRequestBeforeTheAnswer) {
    EvalhostScript es = script();
    EvalEntry e = text_entry("done");
    Nested dir;
    dir.request = message(MSG_GET_TEMP_DIR, 0);
    dir.reply_number = MSG_GET_TEMP_DIR;
    e.before.push_back(dir);
    es.table[{"", "", "with dir"}] = e;
    Session s(es);
    ASSERT_EQ(s.opened, 0);
    char buffer[32];
    ASSERT_EQ(HostEvalText(&s.link, buffer, sizeof buffer, "with dir", 0), 0);
    EXPECT_STREQ(buffer, "done");
    const auto nested = s.sim.record().nested_replies();
    ASSERT_EQ(nested.size(), 1u);
    const std::string dir_text(reinterpret_cast<const char*>(nested[0].data() + 10));
    EXPECT_NE(dir_text.find("ZORVA"), std::string::npos) << dir_text;
    EXPECT_TRUE(s.sim.failures().empty()) << ::testing::PrintToString(s.sim.failures());
}

TEST(EvalhostEvaluateE2E, ObsoleteRequestsReportToTheLogic) {
    Session s(script());
    ASSERT_EQ(s.opened, 0);
    int32_t error = -1;
    HostCallObsolete5(&s.link, 42, &error);
    const auto reports = s.reports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].text.acronym, "EVALHOST_727");
    ASSERT_EQ(reports[0].text.texts.size(), 1u);
    EXPECT_EQ(reports[0].text.texts[0], "42              ");
    EXPECT_EQ(reports[0].first, 0);
    EXPECT_EQ(reports[0].second, 1);
}

} // namespace
