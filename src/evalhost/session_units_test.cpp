// The terminal session inside the test process, against the simulated server: the launcher's
// answers to both login steps, thread messages while the loop waits, and nested calls.
// The simulated server first: its own names of the message flags come before the macros.
#include "testing/simserver/evalhost_session.h"

#include "evalhost/commands.h"
#include "evalhost/dialog_requests.h"
#include "evalhost/evaluate.h"
#include "evalhost/work_dir.h"
#include "evalhost/message_loop.h"
#include "evalhost/msg_reader.h"
#include "evalhost/session.h"
#include "evalhost/session_info.h"
#include "evalhost/sync_call.h"

#include "platform/event.h"
#include "platform/message_box.h"
#include "platform/named_block.h"
#include "platform/ui/window.h"
#include "termproto/msg_header.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <pwd.h>
#include <unistd.h>
#include <string>
#include <vector>

namespace {

using namespace simserver;

struct Box {
    std::string caption, text;
};

class SessionInProcess : public ::testing::Test {
  protected:
    void SetUp() override {
        reset();
        zplat::set_message_box_hook(
            [](const zplat::MessageBoxRequest& b, void* self) {
                static_cast<SessionInProcess*>(self)->boxes.push_back(
                    {b.caption ? b.caption : "", b.text ? b.text : ""});
                return zplat::kIdOk;
            },
            this);
    }
    void TearDown() override {
        CloseHostSession();
        reset();
        zplat::set_message_box_hook(nullptr, nullptr);
        for (int slot = 0; slot < kRouterSlots; ++slot)
            HostSetMessageRouter(static_cast<HostRouterSlot>(slot), nullptr);
    }
    static void reset() {
        HostSession& s = TheHostSession();
        delete s.wake;
        s = HostSession{};
    }
    static int32_t login(const EvalhostSession& sim) {
        return LoginToServer("127.0.0.1", sim.port(), "", "app1", true, nullptr, false, false,
                             false, nullptr);
    }
    std::vector<Box> boxes;
};

EvalhostScript one_app() {
    EvalhostScript es;
    es.apps = {app_record("app1", {"p1", "p2", "p3", "p4", "p5"}, "One", 'V')};
    es.reattach_wait = ms(50);
    return es;
}

bool ends_with(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

TEST_F(SessionInProcess, LauncherStatesOfBothSteps) {
    struct Row {
        int32_t first, second;
        int32_t number;     // LoginToServer's answer
        int32_t box_number; // the number in the box's caption; 0: no box
    };
    // clang-format off
    const Row rows[] = {
        {3, 5, 758, 758},  {3, 2, 759, 759},  {3, 24, 763, 763}, {3, 25, 757, 731},
        {3, 0, 729, 731},  {3, 21, 729, 731}, {3, 22, 729, 731},
        {3, 1, 729, 0},    {3, 3, 729, 0},    {3, 4, 729, 0},
        {3, 26, 747, 731}, {3, 27, 748, 731}, {3, 28, 749, 731}, {3, 29, 755, 731},
        {3, 30, 756, 731}, {3, 31, 761, 731}, {3, 32, 762, 731}, {3, 35, 766, 731},
        {3, 99, 729, 731},
        {20, 20, 729, 0},  {5, 20, 758, 758}, {0, 20, 729, 731},
    };
    // clang-format on
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.first) + "/" + std::to_string(row.second));
        EvalhostScript es = one_app();
        es.first_state = row.first;
        es.second_state = row.second;
        es.error_text = "admin says no";
        EvalhostSession sim(es);
        boxes.clear();
        EXPECT_EQ(login(sim), row.number);
        EXPECT_FALSE(TheHostSession().logged_in);
        if (row.box_number == 0) {
            EXPECT_TRUE(boxes.empty());
            continue;
        }
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_TRUE(ends_with(boxes[0].caption, " " + std::to_string(row.box_number)))
            << boxes[0].caption;
        if (row.second == 0 && row.first == 3) {
            EXPECT_EQ(boxes[0].text, "admin says no");
        }
        if (row.second == 24) {
            EXPECT_TRUE(ends_with(boxes[0].text, "\n\nadmin says no")) << boxes[0].text;
        }
        // The first step went to the launcher without an application, the second with it.
        const auto requests = sim.launcher().requests();
        ASSERT_FALSE(requests.empty());
        EXPECT_EQ(requests[0].login->application, "");
        if (row.first == 3) {
            ASSERT_EQ(requests.size(), 2u);
            EXPECT_EQ(requests[1].login->application, "app1");
            EXPECT_EQ(requests[1].login->as_params, "-u1");
        }
    }
}

TEST_F(SessionInProcess, ApplicationMissingFromTheListIsStillAsked) {
    EvalhostScript es = one_app();
    es.apps = {app_record("other", {}, "Other")};
    EvalhostSession sim(es);
    ASSERT_EQ(login(sim), 0);
    EXPECT_TRUE(TheHostSession().ready);
    EXPECT_EQ(TheHostSession().caption[0], '\0');
    EXPECT_EQ(sim.launcher().requests().at(1).login->application, "app1");
}

TEST_F(SessionInProcess, ThreadMessageOfTheTerminalBreak) {
    // The logic answers the evaluation only once the launcher has heard of the break, so the
    // host's loop gets its answer only by taking the window input while it waits.
    std::atomic<SimLauncher*> launcher{nullptr};
    std::atomic<bool> heard{false};
    EvalhostScript es = one_app();
    es.hook = [&](const Evaluate&) -> std::optional<EvalEntry> {
        heard = launcher.load()->wait_requests(3, std::chrono::seconds(60)); // the two logins
        EvalEntry e;
        e.answer.result_str = "3";
        return e;
    };
    EvalhostSession sim(es);
    launcher = &sim.launcher();
    ASSERT_EQ(login(sim), 0);
    EXPECT_STREQ(TheHostSession().app_params[4], "p5");
    EXPECT_STREQ(TheHostSession().caption, "One");
    EXPECT_TRUE(TheHostSession().caption_shown);
    ASSERT_TRUE(zui_post_message(nullptr, WM_USER, 5, 0));
    ASSERT_TRUE(zui_post_message(nullptr, WM_USER, 0, 0));
    char text[16] = {};
    EXPECT_EQ(EvalText("x", text, sizeof text), 1); // the logic's result
    EXPECT_STREQ(text, "3");
    EXPECT_TRUE(heard);
    MSG msg;
    EXPECT_FALSE(zui_peek_message(&msg, nullptr, WM_USER, WM_USER, PM_NOREMOVE));
    // Only the message with wParam 0 reports the break.
    int broken = 0;
    for (const auto& q : sim.launcher().requests())
        broken += q.header.code == TRLN_SESSION;
    EXPECT_EQ(broken, 1);
}

// A handler that reports to the logic while it serves the logic's request (a number no
// handler of the host takes yet stands for it).
constexpr uint16_t kStandIn = 3848;
bool report_while_serving(uint8_t* message) {
    ::MsgHeader h;
    std::memcpy(&h, message, sizeof h);
    if (h.number != kStandIn)
        return false;
    ReportToServer("EVALHOST_727", 0, 1, "7");
    uint8_t reply[8];
    ::MsgHeader r{kStandIn, 8, FLAG_PROC_RET, 0};
    std::memcpy(reply, &r, sizeof r);
    HostSendReply(reply);
    return true;
}

TEST_F(SessionInProcess, NestedCallCompletesBeforeTheOuterOne) {
    EvalhostScript es = one_app();
    EvalEntry e;
    e.answer.result_str = "3";
    Nested dir;
    dir.request = message(kStandIn, 0);
    dir.reply_number = kStandIn;
    e.before.push_back(dir);
    es.table[{"", "", "x"}] = e;
    EvalhostSession sim(es);
    ASSERT_EQ(login(sim), 0);
    HostSetMessageRouter(kRouterLibraries, report_while_serving);

    Evaluate request;
    request.param = "x";
    request.is_param = 1;
    const Bytes bytes = build_evaluate(request);
    std::vector<uint8_t> m(MSG_BUFFER_SIZE);
    std::memcpy(m.data(), bytes.data(), bytes.size());
    const uint8_t* reply = SyncCall(m.data());
    const Bytes got(reply, reply + reinterpret_cast<const ::MsgHeader*>(reply)->size);
    const auto answer = parse_evaluate_ret(got);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->result_str, "3");
    EXPECT_EQ(HostOpenCalls(), 0);

    std::string order;
    for (const ConvMessage& c : sim.record().conversation())
        if (c.header.number != MSG_INIT_EVALHOST && c.header.number != MSG_START_DONE)
            order += std::string(order.empty() ? "" : " ") + (c.from_logic ? "L" : "H") +
                     std::to_string(c.header.number);
    EXPECT_EQ(order, "H3100 L3848 H3411 L3411 H3848 L3100");
    EXPECT_TRUE(sim.failures().empty()) << ::testing::PrintToString(sim.failures());
}

TEST_F(SessionInProcess, EvaluationCutsNamesAndRefusesARepliesOutsideItsSize) {
    EvalhostScript es = one_app();
    es.fallback.answer.result_str = "fine";
    es.fallback.answer.set_merrno = "note 5";
    es.faults.bad_result_at = 2;
    EvalhostSession sim(es);
    ASSERT_EQ(login(sim), 0);
    const std::string name40(40, 'n');
    char text[64];
    int32_t w1, w2, kind;
    EXPECT_EQ(EvaluateOnServer(name40.c_str(), "abc", "p", &w1, &w2, &kind, nullptr, text,
                               sizeof text, true),
              1);
    EXPECT_STREQ(text, "fine");
    EXPECT_EQ(LastEngineError(), 5);
    // The second answer's ResultStr reaches past the message: an empty result, nothing copied.
    EXPECT_EQ(EvaluateOnServer(nullptr, nullptr, "q", &w1, &w2, &kind, nullptr, text, sizeof text,
                               false),
              0);
    EXPECT_STREQ(text, "");
    EXPECT_EQ(kind, 0);
    const auto ev = sim.record().evaluations();
    ASSERT_EQ(ev.size(), 2u);
    EXPECT_EQ(ev[0].formula, std::string(31, 'n'));
    EXPECT_EQ(ev[0].file_ext, "ab");
    EXPECT_EQ(ev[0].from_file, 1);
    EXPECT_EQ(ev[1].from_file, 0);
    EXPECT_EQ(ev[1].is_param, 1);
}

TEST_F(SessionInProcess, SystemCallErrorGoesToTheLogic) {
    EvalhostSession sim(one_app());
    ASSERT_EQ(login(sim), 0);
    ReportSystemCallError(ENOENT, "open", "data.txt");
    std::vector<SystemError2> reports;
    for (const ConvMessage& c : sim.record().conversation())
        if (!c.from_logic && c.header.number == MSG_SYSTEMERROR2)
            if (auto r = parse_systemerror2(c.bytes))
                reports.push_back(*r);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].first, 0);
    EXPECT_EQ(reports[0].second, 1);
    EXPECT_EQ(reports[0].text.acronym, "UNX_002");
    EXPECT_EQ(reports[0].text.texts, (std::vector<std::string>{"open", "data.txt"}));
}

// The logic's questions during its start, each a synchronous call answered by the host.
TEST_F(SessionInProcess, WorkstationQuestions) {
    const std::string polish_name = "ZMIENNA_\xa4"; // Mazovia "ń"
    ASSERT_EQ(setenv("ZMIENNA_\xc5\x84", "warto\xc5\x9b\xc4\x87", 1), 0); // "wartość"
    const std::string big(20000, 'v');
    ASSERT_EQ(setenv("BIG_VALUE", big.c_str(), 1), 0);
    auto env = [](const std::string& name, int32_t max, int32_t start) {
        return MsgWriter(3810, 18, FLAG_PROC_CALL).i32(8, max).i32(12, start).text(16, name).finish();
    };
    EvalhostScript es = one_app();
    es.start = {message(MSG_INIT_EVALHOST, FLAG_PROC_CALL), message(1001, FLAG_PROC_CALL),
                message(1011, FLAG_PROC_CALL),   message(3407, FLAG_PROC_CALL),
                message(3806, FLAG_PROC_CALL),   message(3847, FLAG_PROC_CALL),
                message(3849, FLAG_PROC_CALL),   message(3900, FLAG_PROC_CALL),
                env(polish_name, 100, 0),        env(polish_name, 3, 4),
                env(polish_name, 100, 7),        env("NO_SUCH_VARIABLE", 100, 0),
                env(polish_name, -1, 0),         env("BIG_VALUE", 30000, 0)};
    EvalhostSession sim(es);
    ASSERT_EQ(login(sim), 0);
    std::vector<Bytes> replies;
    for (const ConvMessage& c : sim.record().conversation())
        if (!c.from_logic && c.header.number != MSG_INIT_EVALHOST)
            replies.push_back(c.bytes);
    ASSERT_EQ(replies.size(), 13u);
    for (const Bytes& r : replies)
        EXPECT_TRUE(MsgView(r).header().flags & FLAG_PROC_RET);
    auto has = [](const Bytes& r, const std::string& text) {
        return std::string(r.begin(), r.end()).find(text) != std::string::npos;
    };
    char host[256] = {};
    gethostname(host, sizeof host - 1);
    EXPECT_TRUE(has(replies[0], std::string(host).substr(0, 15)));
    EXPECT_TRUE(has(replies[0], std::string("WINDOWS") + '\0'));
    EXPECT_TRUE(has(replies[0], getpwuid(getuid())->pw_name));
    EXPECT_TRUE(has(replies[1], std::string("app1") + '\0'));
    EXPECT_TRUE(has(replies[1], std::string("p5") + '\0'));
    EXPECT_TRUE(has(replies[1], std::string("One") + '\0'));
    EXPECT_TRUE(has(replies[1], std::to_string(sim.port()) + '\0'));
    EXPECT_EQ(MsgView(replies[2]).header().number, 3407);
    EXPECT_TRUE(has(replies[3], GetWorkDir()));
    EXPECT_EQ(MsgView(replies[4]).header().number, 3847);
    EXPECT_EQ(replies[5].size(), 9u);
    EXPECT_EQ(replies[5][8], 0);
    char cwd[4096];
    ASSERT_TRUE(getcwd(cwd, sizeof cwd));
    std::string windows = std::string("C:") + cwd;
    for (char& c : windows)
        if (c == '/')
            c = '\\';
    EXPECT_TRUE(has(replies[6], windows));
    // 3810: Error +8, VarValue from +14.
    auto value = [](const Bytes& r) {
        return std::string(reinterpret_cast<const char*>(r.data() + 14));
    };
    auto error = [](const Bytes& r) {
        int32_t e;
        std::memcpy(&e, r.data() + 8, 4);
        return e;
    };
    EXPECT_EQ(value(replies[7]), "warto\x9e\x8d"); // "wartość" in Mazovia
    EXPECT_EQ(value(replies[8]), "o\x9e\x8d");
    EXPECT_EQ(value(replies[9]), "");
    EXPECT_EQ(value(replies[10]), "");
    EXPECT_EQ(value(replies[11]), "");
    for (int i = 7; i <= 11; ++i)
        EXPECT_EQ(error(replies[i]), 0) << i;
    EXPECT_LE(replies[12].size(), 15146u);
    EXPECT_EQ(value(replies[12]), std::string(replies[12].size() - 15, 'v'));
    EXPECT_TRUE(sim.failures().empty()) << ::testing::PrintToString(sim.failures());
    unsetenv("BIG_VALUE");
}

// 2000 in the sequences of a process: each case starts from a fresh process's state.
TEST_F(SessionInProcess, UserAndPasswordQuestions) {
    struct Answer {
        std::string user, password;
        int cancel, show_error;
    };
    auto decode = [](const Bytes& r) {
        auto text = [&](std::size_t at) {
            uint16_t off;
            std::memcpy(&off, r.data() + at, 2);
            return std::string(reinterpret_cast<const char*>(r.data() + 26 + off));
        };
        return Answer{text(8), text(10), r[18], r[20]};
    };
    auto ask = [](const std::string& name, bool user_only, bool ldap) {
        return MsgWriter(2000, 24, FLAG_PROC_CALL)
            .text(12, name)
            .text(14, "")
            .u8(17, user_only)
            .u8(20, ldap)
            .finish();
    };
    struct Case {
        const char* what;
        const char *stored_user, *stored_password, *zorvalogin;
        std::vector<Bytes> questions;
        std::vector<Answer> answers;
    };
    const std::vector<Case> cases = {
        {"stored credentials, then cancelled", "jan", "pw", nullptr,
         {ask("", false, false), ask("", false, false)},
         {{"jan", "pw", 0, 1}, {"", "", 1, 1}}},
        {"a known user: empty password first, then the dialog (cancelled unattended)", "", "",
         nullptr, {ask("ola", false, false), ask("ola", false, false)},
         {{"ola", "", 0, 0}, {"ola", "", 1, 1}}},
        {"ZORVALOGIN cut to 10", "", "pw", "abcdefghijkl", {ask("", false, false)},
         {{"abcdefghij", "pw", 0, 1}}},
        {"ZORVALOGIN whole with directory login", "", "pw", "abcdefghijkl", {ask("", false, true)},
         {{"abcdefghijkl", "pw", 0, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ResetLoginPromptState();
        reset();
        std::strcpy(TheHostSession().user, c.stored_user);
        std::strcpy(TheHostSession().password, c.stored_password);
        if (c.zorvalogin)
            setenv("ZORVALOGIN", c.zorvalogin, 1);
        else
            unsetenv("ZORVALOGIN");
        EvalhostScript es = one_app();
        es.start = {message(MSG_INIT_EVALHOST, FLAG_PROC_CALL)};
        for (const Bytes& q : c.questions)
            es.start.push_back(q);
        EvalhostSession sim(es);
        ASSERT_EQ(login(sim), 0);
        std::vector<Answer> got;
        for (const ConvMessage& m : sim.record().conversation())
            if (!m.from_logic && m.header.number == 2000)
                got.push_back(decode(m.bytes));
        ASSERT_EQ(got.size(), c.answers.size());
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].user, c.answers[i].user) << i;
            EXPECT_EQ(got[i].password, c.answers[i].password) << i;
            EXPECT_EQ(got[i].cancel, c.answers[i].cancel) << i;
            EXPECT_EQ(got[i].show_error, c.answers[i].show_error) << i;
        }
        CloseHostSession();
    }
    unsetenv("ZORVALOGIN");
    ResetLoginPromptState();
}

// 3901 to 3903 on real paths.
TEST_F(SessionInProcess, TerminalPathQuestions) {
    const std::string tmp = std::getenv("TMPDIR");
    auto path_request = [](uint16_t number, const std::string& path) {
        return MsgWriter(number, 10, FLAG_PROC_CALL).text(8, path).finish();
    };
    auto make_dir = [](const std::string& path, const std::string& name, bool generate) {
        return MsgWriter(3903, 13, FLAG_PROC_CALL)
            .text(8, path)
            .text(10, name)
            .u8(12, generate)
            .finish();
    };
    const std::string fits = "C:\\" + std::string(191, 'a');    // 194 and a separator: 195
    const std::string too_long = "C:\\" + std::string(192, 'a'); // 196 with the separator
    EvalhostScript es = one_app();
    es.start = {message(MSG_INIT_EVALHOST, FLAG_PROC_CALL),
                path_request(3902, tmp),
                path_request(3902, tmp + "/missing"),
                make_dir(tmp, "newdir", false),
                make_dir(std::string(400, 'p'), "x", false),
                path_request(3901, fits),
                path_request(3901, too_long)};
    EvalhostSession sim(es);
    ASSERT_EQ(login(sim), 0);
    std::vector<Bytes> r;
    int reports = 0;
    for (const ConvMessage& m : sim.record().conversation()) {
        if (m.from_logic)
            continue;
        if (m.header.number == MSG_SYSTEMERROR2) {
            auto e = parse_systemerror2(m.bytes);
            ASSERT_TRUE(e);
            EXPECT_EQ(e->text.acronym, "FILE_1_715");
            ++reports;
        } else if (m.header.number != MSG_INIT_EVALHOST) {
            r.push_back(m.bytes);
        }
    }
    ASSERT_EQ(r.size(), 6u);
    auto text = [](const Bytes& m, std::size_t at, std::size_t fixed) {
        uint16_t off;
        std::memcpy(&off, m.data() + at, 2);
        return std::string(reinterpret_cast<const char*>(m.data() + fixed + off));
    };
    EXPECT_EQ(r[0][10], 1); // Res
    EXPECT_EQ(r[0][11], 1); // IsDir
    EXPECT_EQ(r[1][10], 0);
    EXPECT_EQ(r[2][10], 1);
    EXPECT_NE(text(r[2], 8, 11).find("newdir"), std::string::npos) << text(r[2], 8, 11);
    EXPECT_TRUE(std::filesystem::is_directory(tmp + "/newdir"));
    EXPECT_EQ(r[3][10], 0);
    EXPECT_EQ(text(r[3], 8, 11).rfind("FILE_1_715", 0), 0u) << text(r[3], 8, 11);
    EXPECT_EQ(text(r[4], 12, 14), fits);
    EXPECT_EQ(text(r[5], 12, 14), "");
    EXPECT_EQ(reports, 1);
    std::filesystem::remove(tmp + "/newdir");
}

bool report_path_errors(uint8_t* message) {
    ::MsgHeader h;
    std::memcpy(&h, message, sizeof h);
    if (h.number != kStandIn)
        return false;
    HostPathCheckError("FILE_1_715", "C:\\x", nullptr);
    HostPathCheckError("", "y", nullptr);
    uint8_t reply[8];
    ::MsgHeader r{kStandIn, 8, FLAG_PROC_RET, 0};
    std::memcpy(reply, &r, sizeof r);
    HostSendReply(reply);
    return true;
}

TEST_F(SessionInProcess, PathCheckErrorsGoToTheLogic) {
    EvalhostScript es = one_app();
    es.start = {message(MSG_INIT_EVALHOST, FLAG_PROC_CALL), message(kStandIn, FLAG_PROC_CALL)};
    HostSetMessageRouter(kRouterLibraries, report_path_errors);
    EvalhostSession sim(es);
    ASSERT_EQ(login(sim), 0);
    std::vector<SystemError2> reports;
    for (const ConvMessage& c : sim.record().conversation())
        if (!c.from_logic && c.header.number == MSG_SYSTEMERROR2)
            if (auto r = parse_systemerror2(c.bytes))
                reports.push_back(*r);
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0].text.acronym, "FILE_1_715");
    EXPECT_NE(reports[0].packed.find("C:\\x"), std::string::npos) << reports[0].packed;
    EXPECT_EQ(reports[1].text.acronym, "DIAL_2_430");
    EXPECT_NE(reports[1].packed.find("PathCheckErrorFunc"), std::string::npos);
}

// Commands: the start-up module's probe copied into the work directory.
TEST_F(SessionInProcess, CommandsAndFixedRunAnswers) {
    const std::string work = GetWorkDir();
    std::string native = work.substr(2);
    for (char& c : native)
        if (c == '\\')
            c = '/';
    std::filesystem::copy_file(PROGENTRY_PROBE_PROGRAM, native + "/probe",
                               std::filesystem::copy_options::overwrite_existing);
    auto call = [](const std::string& line, bool wait, bool quiet) {
        return MsgWriter(2202, 12, FLAG_PROC_CALL).text(8, line).u8(10, wait).u8(11, quiet).finish();
    };
    const std::string long_ok = "!TMP\\probe " + std::string(1024 - (work.size() + 7), 'x');
    EvalhostScript es = one_app();
    es.start = {message(MSG_INIT_EVALHOST, FLAG_PROC_CALL),
                call("!TMP\\probe exit=3", true, false),
                call("!tmp\\probe exit=3", false, false),
                call("", false, true),
                call(long_ok, true, false),
                call(long_ok + "y", true, false),
                call("no-such-program-here", true, false),
                message(2100, FLAG_PROC_CALL),
                message(2200, FLAG_PROC_CALL),
                message(4900, FLAG_PROC_CALL),
                message(4901, FLAG_PROC_CALL),
                message(4908, FLAG_PROC_CALL)};
    HostSetMessageRouter(kRouterRunRequests, RunRequestRouter);
    EvalhostSession sim(es);
    ASSERT_EQ(login(sim), 0);
    std::vector<Bytes> r;
    std::vector<std::string> reports;
    for (const ConvMessage& m : sim.record().conversation()) {
        if (m.from_logic || m.header.number == MSG_INIT_EVALHOST)
            continue;
        if (m.header.number == MSG_SYSTEMERROR2)
            reports.push_back(parse_systemerror2(m.bytes)->text.acronym);
        else
            r.push_back(m.bytes);
    }
    ASSERT_EQ(r.size(), 11u);
    auto word = [](const Bytes& m, std::size_t at) {
        int32_t v;
        std::memcpy(&v, m.data() + at, 4);
        return v;
    };
    EXPECT_EQ(word(r[0], 8), 1);
    EXPECT_EQ(word(r[0], 12), 3);
    EXPECT_EQ(word(r[1], 8), 1);
    EXPECT_EQ(word(r[1], 12), 1);
    EXPECT_EQ(word(r[2], 8), 0);
    EXPECT_EQ(word(r[2], 12), 0);
    EXPECT_EQ(word(r[3], 8), 1) << long_ok.size();
    EXPECT_EQ(word(r[4], 8), 0);
    EXPECT_EQ(word(r[5], 8), 0);
    EXPECT_EQ(reports, (std::vector<std::string>{"DIAL_480", "DIAL_471"}));
    EXPECT_EQ(r[6].size(), 10u);
    EXPECT_EQ(r[6][8] | r[6][9], 0);
    EXPECT_EQ(word(r[7], 8), 1);
    EXPECT_EQ(word(r[8], 8), -1);
    EXPECT_EQ(word(r[9], 8), 0);
    EXPECT_EQ(word(r[10], 8), -1);
    for (const Bytes& m : r)
        EXPECT_EQ(MsgView(m).header().flags & (FLAG_PROC_RET | FLAG_IS_RET_TYPE),
                  FLAG_PROC_RET | FLAG_IS_RET_TYPE);
}

// A list of two announced items, three added: the third is dropped; 1106 is answered in place
// by 1109 with 0; the session's close frees the list.  (No protocol layer: the answer is read
// from the buffer it was built in.)
TEST_F(SessionInProcess, ListRequests) {
    auto dispatch = [](const Bytes& m) {
        std::vector<uint8_t> buffer(MSG_BUFFER_SIZE);
        std::memcpy(buffer.data(), m.data(), m.size());
        bool stop = false;
        DispatchServerMessage(buffer.data(), &stop);
        EXPECT_FALSE(stop);
        return buffer;
    };
    auto add = [](const std::string& name, const std::string& prompt) {
        return MsgWriter(1105, 21, 0).u32(8, 3).i32(12, 7).text(16, name).text(18, prompt).finish();
    };
    dispatch(MsgWriter(1104, 12, 0).i32(8, 2).finish());
    dispatch(add("one", "First"));
    dispatch(add("two", "Second"));
    dispatch(add("three", "Third"));
    ASSERT_EQ(HostListItemCount(), 2u);
    EXPECT_EQ(HostListItemAt(0)->name, "one");
    EXPECT_EQ(HostListItemAt(1)->prompt, "Second");
    EXPECT_EQ(HostListItemAt(1)->value12, 7);
    const auto reply = dispatch(MsgWriter(1106, 15, FLAG_PROC_CALL).text(12, "title").finish());
    ::MsgHeader h;
    std::memcpy(&h, reply.data(), sizeof h);
    EXPECT_EQ(h.number, 1109);
    EXPECT_EQ(h.size, 12);
    EXPECT_EQ(h.flags & FLAG_PROC_RET, FLAG_PROC_RET);
    int32_t v;
    std::memcpy(&v, reply.data() + 8, 4);
    EXPECT_EQ(v, 0);
    // A new list frees the old one; the session's close frees the list.
    dispatch(MsgWriter(1104, 12, 0).i32(8, 1).finish());
    EXPECT_EQ(HostListItemCount(), 0u);
    dispatch(add("again", "A"));
    EXPECT_EQ(HostListItemCount(), 1u);
    FreeListItems();
    EXPECT_EQ(HostListItemCount(), 0u);
}

TEST_F(SessionInProcess, EvaluationsOutsideAReadySession) {
    char text[8] = "x";
    EXPECT_EQ(EvalText("1", text, sizeof text), 0);
    EXPECT_STREQ(text, "");
    EXPECT_EQ(LastEngineError(), 722);
    TheHostSession().ready = true; // the logic reported a failed start: logged out, still ready
    EXPECT_EQ(EvalNumber("1"), 0.0);
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_TRUE(ends_with(boxes[0].caption, " 723")) << boxes[0].caption;
    EXPECT_TRUE(ends_with(boxes[1].caption, " 722")) << boxes[1].caption;
    TheHostSession().ready = false;
}

TEST_F(SessionInProcess, LevelsBeforeTheSessionIsReadyAreOnlyStored) {
    EXPECT_EQ(SetMsgLevel(3), -1);
    EXPECT_EQ(SetMsgLevel(2), 0);
    EXPECT_EQ(GetMsgLevel(), 2);
    EXPECT_EQ(LastEngineError(), 722);
    EXPECT_EQ(LastErrorText(0), nullptr);
}

TEST_F(SessionInProcess, LastEngineErrorReadsTheTrailingNumber) {
    HostSession& s = TheHostSession();
    s.logged_in = true;
    std::strcpy(s.failure_text, "Koniec programu 757");
    EXPECT_EQ(LastEngineError(), 757);
    std::strcpy(s.failure_text, "no number");
    EXPECT_EQ(LastEngineError(), 0);
    s.failure_text[0] = '\0';
    EXPECT_EQ(LastEngineError(), 722);
    s.ready = true;
    EXPECT_EQ(LastEngineError(), 0);
    std::strcpy(s.last_error, "B\x92\x86" "d 401");
    EXPECT_EQ(LastEngineError(), 401);
    EXPECT_STREQ(LastErrorText(0), s.last_error);
    EXPECT_EQ(LastErrorText(1), nullptr);
    EXPECT_TRUE(s.reset_flag);
    EXPECT_EQ(s.last_error[0], '\0');
    s.connection_lost = true;
    EXPECT_EQ(LastEngineError(), 731);
    s = HostSession{};
}

} // namespace

namespace {

// The default login record of another program: port, then texts at offsets from byte 32.
TEST(SessionShmemLogin, RecordReadWithinItsSize) {
    const std::string name = "shmem-login-" + std::to_string(getpid());
    std::vector<uint8_t> record(32 + 40, 0);
    const int32_t port = 6123;
    std::memcpy(record.data() + 4, &port, sizeof port);
    const uint16_t offsets[3] = {0, 4, 20}; // user, password, address
    std::memcpy(record.data() + 12, offsets, sizeof offsets);
    std::memcpy(record.data() + 32, "jan", 4);
    std::memcpy(record.data() + 36, "tajne", 6);
    std::memcpy(record.data() + 52, "10.1.2.3", 9);
    auto block = zplat::NamedBlock::create(name, record.size());
    ASSERT_TRUE(block);
    std::memcpy(block->data(), record.data(), record.size());
    ASSERT_EQ(setenv("ZORVA_SHMEM_ID", name.c_str(), 1), 0);
    ShmemLogin got;
    ReadShmemLogin(got);
    EXPECT_EQ(got.port, 6123);
    EXPECT_STREQ(got.user, "jan");
    EXPECT_STREQ(got.password, "tajne");
    EXPECT_STREQ(got.address, "10.1.2.3");

    // An offset past the block and a text without its NUL inside it.
    const uint16_t outside[3] = {200, 4, 32};
    std::memcpy(block->data(), record.data(), record.size());
    std::memcpy(static_cast<uint8_t*>(block->data()) + 12, outside, sizeof outside);
    std::memset(static_cast<uint8_t*>(block->data()) + 64, 'x', 8);
    ReadShmemLogin(got);
    EXPECT_STREQ(got.user, "");
    EXPECT_STREQ(got.password, "tajne");
    EXPECT_STREQ(got.address, "xxxxxxxx");

    // A name no block has changes nothing.
    ASSERT_EQ(setenv("ZORVA_SHMEM_ID", "no-such-block", 1), 0);
    ReadShmemLogin(got);
    EXPECT_EQ(got.port, 0);
    EXPECT_STREQ(got.user, "");
    unsetenv("ZORVA_SHMEM_ID");
}

TEST(SessionMsgReader, FieldsWithinTheMessage) {
    // 3107: code at +8, the text's offset at +12, texts from +14.
    uint8_t m[32] = {};
    ::MsgHeader h{3107, 20, 0, 0};
    std::memcpy(m, &h, sizeof h);
    const int32_t code = 9;
    std::memcpy(m + 8, &code, sizeof code);
    std::memcpy(m + 14, "bye 7", 6);
    evalhost::MsgReader r(m, 14, sizeof m);
    EXPECT_EQ(r.i32(8).value_or(-1), 9);
    EXPECT_EQ(r.text(12).value_or("?"), "bye 7");
    EXPECT_FALSE(r.i32(18)); // reaches past the size
    // The NUL outside the size: absent.
    h.size = 18;
    std::memcpy(m, &h, sizeof h);
    EXPECT_FALSE(evalhost::MsgReader(m, 14, sizeof m).text(12));
    // An offset past the size: absent; a size beyond the buffer is cut to it.
    const uint16_t far = 40;
    std::memcpy(m + 12, &far, sizeof far);
    EXPECT_FALSE(evalhost::MsgReader(m, 14, sizeof m).text(12));
    h.size = 15000;
    std::memcpy(m, &h, sizeof h);
    EXPECT_EQ(evalhost::MsgReader(m, 14, sizeof m).size(), sizeof m);
    EXPECT_FALSE(evalhost::MsgReader(m, 14, sizeof m).sized(12, 14));
}

} // namespace
