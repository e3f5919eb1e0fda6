// The logic's dialogs in the test process, with the UI robot at the screen and the simulated
// logic sending the requests during its start: the choice window, the progress window, the
// message box with its table of styles, and the password change.
// The simulated server first: its own names of the message flags come before the macros.
#include "testing/simserver/evalhost_session.h"

#include "evalhost/commands.h"
#include "evalhost/dialog_requests.h"
#include "evalhost/evaluate.h"
#include "evalhost/message_loop.h"
#include "evalhost/session.h"
#include "evalhost/session_info.h"
#include "evalhost/work_dir.h"

#include "platform/event.h"
#include "platform/ui/draw.h"
#include "platform/ui/window.h"
#include "certkit/context.h"
#include "certkit/signature_text.h"
#include "testing/child.h"
#include "testing/softhsm_token.h"
#include "testing/temp_dir.h"
#include "testing/ui_robot.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>
#include <functional>

namespace {

using namespace simserver;
using zt::UiRobot;

// A message with string tables: `tables` (offset of the table's offset and count) and plain
// texts (offset of their offset), laid out in the variable area after the fixed fields.
struct Layout {
    uint16_t number;
    size_t fixed;
    std::vector<std::pair<size_t, uint32_t>> u32s;
    std::vector<std::pair<size_t, uint8_t>> u8s;
    std::vector<std::pair<size_t, std::vector<std::string>>> tables;
    std::vector<std::pair<size_t, std::string>> texts;
};
Bytes build(const Layout& l) {
    Bytes m(l.fixed, 0);
    auto put16 = [&](size_t at, size_t v) {
        m[at] = uint8_t(v);
        m[at + 1] = uint8_t(v >> 8);
    };
    for (const auto& [at, v] : l.u32s)
        for (int i = 0; i < 4; ++i)
            m[at + size_t(i)] = uint8_t(v >> (8 * i));
    for (const auto& [at, v] : l.u8s)
        m[at] = v;
    Bytes var;
    std::vector<std::pair<size_t, std::string>> strings; // (var position of the offset, text)
    for (const auto& [at, list] : l.tables) {
        put16(at, var.size());
        put16(at + 2, list.size());
        for (const std::string& s : list) {
            strings.emplace_back(var.size(), s);
            var.insert(var.end(), 2, 0);
        }
    }
    for (const auto& [at, s] : l.texts) {
        put16(at, var.size());
        var.insert(var.end(), s.begin(), s.end());
        var.push_back(0);
    }
    for (const auto& [pos, s] : strings) {
        var[pos] = uint8_t(var.size());
        var[pos + 1] = uint8_t(var.size() >> 8);
        var.insert(var.end(), s.begin(), s.end());
        var.push_back(0);
    }
    m.insert(m.end(), var.begin(), var.end());
    put16(0, l.number);
    put16(2, m.size());
    put16(4, FLAG_PROC_CALL);
    return m;
}

// The texts the choice box's text area draws.
std::vector<std::u16string> drawn_texts(HWND box) {
    HWND text = UiRobot::control_by_class(box, u"dial_txt", 0);
    std::vector<std::u16string> out;
    if (!text)
        return out;
    zui_invalidate_rect(text, nullptr, 1);
    zui_update_window(text);
    for (const UiRobot::Drawn& d : UiRobot::take_drawing(text))
        if (d.op.kind == ZUI_DRAW_TEXT && !d.text.empty())
            out.push_back(d.text);
    return out;
}

class LogicDialogs : public ::testing::Test {
  protected:
    void SetUp() override {
        HostSession& s = TheHostSession();
        delete s.wake;
        s = HostSession{};
        es.apps = {app_record("app1", {"p1", "p2", "p3", "p4", "p5"}, "One", 'V')};
        es.reattach_wait = ms(50);
        es.start = {message(MSG_INIT_EVALHOST, FLAG_PROC_CALL)};
    }
    void TearDown() override {
        CloseHostSession();
        HostSession& s = TheHostSession();
        delete s.wake;
        s = HostSession{};
    }
    // The logic sends the requests while the host waits for an evaluation; the host's replies
    // in order.
    std::vector<Bytes> run(const std::vector<std::pair<Bytes, uint16_t>>& requests) {
        EvalEntry e;
        e.answer.result_str = "ok";
        for (const auto& [m, reply] : requests) {
            Nested n;
            n.request = m;
            n.reply_number = reply;
            e.before.push_back(n);
        }
        es.table[{"", "", "x"}] = e;
        EvalhostSession sim(es);
        EXPECT_EQ(LoginToServer("127.0.0.1", sim.port(), "", "app1", true, nullptr, false, false,
                                false, nullptr),
                  0);
        char text[8];
        int32_t w1, w2, kind;
        EXPECT_EQ(EvaluateOnServer(nullptr, nullptr, "x", &w1, &w2, &kind, nullptr, text,
                                   sizeof text, false),
                  1);
        EXPECT_TRUE(sim.failures().empty()) << ::testing::PrintToString(sim.failures());
        return sim.record().nested_replies();
    }
    void restart() {
        TearDown();
        es.table.clear();
    }
    // A step that waits, idle point by idle point, for the window of that caption, then acts
    // (the host meets idle points while it waits for the logic too).
    void when_shown(const std::u16string& caption, std::function<void()> act) {
        robot.then("wait for a window", [this, caption, act] {
            if (!UiRobot::window_by_caption(caption))
                when_shown(caption, act);
            else
                act();
        });
    }
    void click(const std::u16string& caption, const std::u16string& label) {
        robot.click_window([caption, label] {
            HWND bar = UiRobot::control_by_class(UiRobot::window_by_caption(caption), u"dial_but", 0);
            return UiRobot::control_by_text(bar, label);
        });
    }
    EvalhostScript es;
    UiRobot robot;
};

int32_t word(const Bytes& m, size_t at) {
    int32_t v = 0;
    if (m.size() >= at + 4)
        std::memcpy(&v, m.data() + at, 4);
    return v;
}

Bytes window_request(uint32_t flags, uint8_t seconds, const std::string& title) {
    return build({1100, 30, {{8, flags}, {12, 0x00070007}}, {{16, 0}, {28, seconds}},
                  {{18, {"Tak", "Nie"}}, {22, {"pierwszy", "drugi", "trzeci"}}}, {{26, title}}});
}

TEST_F(LogicDialogs, ChoiceWindowTextsButtonsAndTimer) {
    std::vector<std::u16string> all_lines, first_only;
    when_shown(u"Wybor", [&] {
        all_lines = drawn_texts(UiRobot::window_by_caption(u"Wybor"));
        click(u"Wybor", u"Nie");
        when_shown(u"Jeden", [&] {
            first_only = drawn_texts(UiRobot::window_by_caption(u"Jeden"));
            click(u"Jeden", u"Nie");
            when_shown(u"Czas", [&] {
                robot.advance(1999)
                    .then("still open",
                          [] { EXPECT_NE(UiRobot::window_by_caption(u"Czas"), nullptr); })
                    .advance(1);
            });
        });
    });
    const auto r = run({{window_request(0x1000, 0, "Wybor"), 1101},
                        {window_request(0, 0, "Jeden"), 1101},
                        {window_request(0x800, 2, "Czas"), 1101}});
    ASSERT_EQ(r.size(), 3u);
    for (const Bytes& m : r) {
        EXPECT_EQ(MsgView(m).header().number, 1101);
        EXPECT_EQ(MsgView(m).header().size, 12);
        EXPECT_EQ(MsgView(m).header().flags & FLAG_PROC_RET, FLAG_PROC_RET);
    }
    EXPECT_EQ(word(r[0], 8), 1);
    EXPECT_EQ(word(r[1], 8), 1);
    EXPECT_EQ(word(r[2], 8), 0); // the timer's answer
    EXPECT_EQ(all_lines, (std::vector<std::u16string>{u"pierwszy", u"drugi", u"trzeci"}));
    EXPECT_EQ(first_only, (std::vector<std::u16string>{u"pierwszy"}));
    EXPECT_EQ(robot.steps_left(), 0u);
}

Bytes progress_request(int32_t x, int32_t y, int32_t width, int32_t height) {
    return build({1102, 51,
                  {{8, 0x4000}, {12, 10}, {16, 40}, {20, uint32_t(x)}, {24, uint32_t(y)},
                   {28, uint32_t(width)}, {32, uint32_t(height)}},
                  {{46, 0}, {48, 0}},
                  {{36, {"Przerwij"}}, {40, {"Trwa praca"}}},
                  {{44, "Postep"}}});
}

// The window's place when it closed; shown again at a place of that size moved by the logic,
// it closes there.
TEST_F(LogicDialogs, ProgressWindowPlacedAndClosed) {
    const Bytes close = build({1103, 28, {}, {{24, 1}}, {}, {}});
    auto r = run({{progress_request(-1, -1, -1, -1), 1102}, {close, 1103}});
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(MsgView(r[0]).header().number, 1102);
    EXPECT_EQ(MsgView(r[0]).header().size, 12);
    EXPECT_EQ(word(r[0], 8), -1); // nothing chosen
    EXPECT_EQ(MsgView(r[1]).header().number, 1103);
    EXPECT_EQ(MsgView(r[1]).header().size, 28);
    EXPECT_EQ(MsgView(r[1]).header().flags & (FLAG_PROC_RET | FLAG_IS_RET_TYPE), FLAG_PROC_RET);
    const int32_t x = word(r[1], 8), y = word(r[1], 12), width = word(r[1], 16),
                  height = word(r[1], 20);
    ASSERT_GT(width, 0);
    ASSERT_GT(height, 0);
    restart();
    r = run({{progress_request(x + 15, y + 25, width, height), 1102}, {close, 1103}});
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(word(r[1], 8), x + 15);
    EXPECT_EQ(word(r[1], 12), y + 25);
    EXPECT_EQ(word(r[1], 16), width);
    EXPECT_EQ(word(r[1], 20), height);
}

TEST_F(LogicDialogs, MessageBoxStyles) {
    struct Row {
        uint32_t style;
        std::vector<std::u16string> buttons; // as the robot sees them; none: nothing shown
        int click;                           // the button the robot clicks
        int result;
    };
    const Row rows[] = {
        {0x24, {u"&Tak", u"&Nie"}, 1, 7},
        {0x24, {u"&Tak", u"&Nie"}, 0, 6},
        {0x2, {u"&Przerwij", u"&Ponów", u"&Ignoruj"}, 2, 5},
        {0x3, {u"&Tak", u"&Nie", u"&Anuluj"}, 2, 2},
        {0x5, {u"&Ponów", u"&Anuluj"}, 0, 4},
        {0x1, {u"&OK", u"&Anuluj"}, 1, 2},
        {0x7, {}, -1, 0},
        {0x107, {}, -1, 1},
        {0x20F, {}, -1, 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.style);
        std::vector<std::u16string> seen;
        const size_t shown_before = robot.shown().size();
        if (row.click >= 0) {
            when_shown(u"Pytanie", [&] {
                HWND bar = UiRobot::control_by_class(UiRobot::window_by_caption(u"Pytanie"),
                                                     u"dial_but", 0);
                for (int i = 0; i < 3; ++i)
                    if (HWND b = UiRobot::control_by_class(bar, u"BUTTON", i))
                        seen.push_back(UiRobot::text(b));
                std::u16string plain;
                for (char16_t c : row.buttons[size_t(row.click)])
                    if (c != u'&')
                        plain += c;
                click(u"Pytanie", plain);
            });
        }
        EXPECT_EQ(HostMessageBox(nullptr, "Dalej?", "Pytanie", row.style), row.result);
        EXPECT_EQ(seen, row.buttons);
        if (row.click < 0) {
            EXPECT_EQ(robot.shown().size(), shown_before);
        }
    }
    // Through the logic: the reply in place, size 12, with Ret.
    when_shown(u"Pytanie", [&] { robot.key(VK_RETURN); });
    const auto r =
        run({{build({1112, 16, {{8, 0x24}}, {}, {}, {{12, "Dalej?"}, {14, "Pytanie"}}}), 1112}});
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(MsgView(r[0]).header().number, 1112);
    EXPECT_EQ(MsgView(r[0]).header().size, 12);
    EXPECT_EQ(word(r[0], 8), 6);
}

// The dialog works in the Windows code page; the reply's builder takes its texts from there
// into the system's letters.
TEST_F(LogicDialogs, PasswordChangeReachesTheLogic) {
    when_shown(u"Zmiana hasła", [&] {
        robot.type(u"stare").key(VK_TAB).type(u"nowe-żółw").key(VK_TAB).type(u"nowe-żółw").key(
            VK_RETURN);
    });
    const auto r = run({{build({3501, 10, {}, {}, {}, {{8, "kontrola"}}}), 3501}});
    ASSERT_EQ(r.size(), 1u);
    MsgView v(r[0]);
    EXPECT_EQ(v.header().number, 3501);
    EXPECT_EQ(v.header().flags & FLAG_PROC_RET, FLAG_PROC_RET);
    EXPECT_EQ(v.text(8, 17), "stare");
    EXPECT_EQ(v.text(10, 17), "nowe-\xa7\xa2\x92w"); // ż, ó, ł in the system's letters
    EXPECT_EQ(v.text(12, 17), "nowe-\xa7\xa2\x92w");
    EXPECT_EQ(v.text(14, 17), "kontrola");
    EXPECT_EQ(v.u8(16), 1);
}

} // namespace

namespace {

// The probe's standard output while a command runs: the host's children inherit descriptor 1.
class StdoutToFile {
  public:
    explicit StdoutToFile(const std::string& path) {
        std::fflush(stdout);
        saved_ = dup(1);
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        dup2(fd, 1);
        close(fd);
    }
    ~StdoutToFile() {
        std::fflush(stdout);
        dup2(saved_, 1);
        close(saved_);
    }

  private:
    int saved_ = -1;
};

Bytes run_request(const std::string& line, bool wait, bool quiet) {
    return MsgWriter(2202, 12).text(8, line).u8(10, wait).u8(11, quiet).finish();
}

class LogicCommands : public LogicDialogs {
  protected:
    void SetUp() override {
        LogicDialogs::SetUp();
        HostSetMessageRouter(kRouterRunRequests, RunRequestRouter);
        const std::string work = GetWorkDir();
        probe = work.substr(2);
        for (char& c : probe)
            if (c == '\\')
                c = '/';
        std::filesystem::create_directories(probe);
        probe += "/probe";
        std::filesystem::copy_file(PROGENTRY_PROBE_PROGRAM, probe,
                                   std::filesystem::copy_options::overwrite_existing);
    }
    void TearDown() override {
        HostSetMessageRouter(kRouterRunRequests, nullptr);
        unsetenv("COMSPEC");
        LogicDialogs::TearDown();
    }
    std::string probe;
    zt::TempDir tmp;
};

TEST_F(LogicCommands, ShellTextIsOnlyArguments) {
    const std::string out = tmp.file("stdout");
    std::vector<Bytes> r;
    {
        StdoutToFile capture(out);
        r = run({{run_request("!Tmp\\probe a;b $(id) exit=4", true, false), 2202}});
    }
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(word(r[0], 8), 1);
    EXPECT_EQ(word(r[0], 12), 4);
    const std::string written = zt::TempDir::read(out);
    std::vector<std::string> args;
    for (size_t at = 0; at < written.size();) {
        const size_t end = written.find('\0', at);
        args.push_back(written.substr(at, end - at));
        at = end == std::string::npos ? written.size() : end + 1;
    }
    ASSERT_EQ(args.size(), 4u) << written;
    EXPECT_EQ(std::vector<std::string>(args.begin() + 1, args.end()),
              (std::vector<std::string>{"a;b", "$(id)", "exit=4"}));
}

// An empty command asks first: the second button runs nothing; the first runs COMSPEC.
TEST_F(LogicCommands, EmptyCommandAsksWhetherToOpenTheInterpreter) {
    const std::u16string caption = u"Ostrzeżenie";
    std::u16string question_buttons;
    when_shown(caption, [&] {
        HWND bar = UiRobot::control_by_class(UiRobot::window_by_caption(caption), u"dial_but", 0);
        for (int i = 0; i < 2; ++i)
            if (HWND b = UiRobot::control_by_class(bar, u"BUTTON", i))
                question_buttons += UiRobot::text(b) + u" ";
        click(caption, u"Nie");
        when_shown(caption, [&] { click(caption, u"Tak"); });
    });
    setenv("COMSPEC", (probe + " exit=6").c_str(), 1);
    std::vector<Bytes> r;
    {
        StdoutToFile capture(tmp.file("stdout"));
        r = run({{run_request("", true, false), 2202}, {run_request("", true, false), 2202}});
    }
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(word(r[0], 8), 0);
    EXPECT_EQ(word(r[0], 12), 0);
    EXPECT_EQ(word(r[1], 8), 1);
    EXPECT_EQ(word(r[1], 12), 6);
    EXPECT_EQ(question_buttons, u"&Tak &Nie ");
}

} // namespace

namespace {

// Nobody at the screen (a child without a front end): the choice window gets the window layer's
// unattended answer, the reply goes to the logic and the host goes on with the evaluation.
TEST(LogicDialogsUnattended, ChoiceWindowIsAnsweredAndTheHostGoesOn) {
    if (!zt::in_child()) {
        auto r = zt::rerun_in_child({"ZORVA_UI=headless"});
        EXPECT_TRUE(r.passed) << r.output;
        return;
    }
    HostSession& s = TheHostSession();
    s = HostSession{};
    EvalhostScript es;
    es.apps = {app_record("app1", {"p1", "p2", "p3", "p4", "p5"}, "One", 'V')};
    es.reattach_wait = ms(50);
    EvalEntry e;
    e.answer.result_str = "went on";
    Nested n;
    n.request = window_request(0, 0, "Nikt");
    n.reply_number = 1101;
    e.before.push_back(n);
    es.table[{"", "", "x"}] = e;
    EvalhostSession sim(es);
    ASSERT_EQ(LoginToServer("127.0.0.1", sim.port(), "", "app1", true, nullptr, false, false,
                            false, nullptr),
              0);
    char text[16] = {};
    int32_t w1, w2, kind;
    EXPECT_EQ(EvaluateOnServer(nullptr, nullptr, "x", &w1, &w2, &kind, nullptr, text, sizeof text,
                               false),
              1);
    EXPECT_STREQ(text, "went on");
    const auto replies = sim.record().nested_replies();
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(MsgView(replies[0]).header().number, 1101);
    CloseHostSession();
    delete s.wake;
    s = HostSession{};
}

} // namespace

namespace {

// The logic's question for the user and password with nobody stored and no user known: the
// login dialog, where the robot types a user and a password and clicks OK.
TEST_F(LogicDialogs, LoginDialogTypedByThePerson) {
    ResetLoginPromptState();
    unsetenv("ZORVALOGIN");
    const std::u16string caption = u"Uwierzytelnianie użytkownika";
    when_shown(caption, [&] {
        HWND d = UiRobot::window_by_caption(caption);
        HWND user = UiRobot::control_after_label(d, u"Użytkownik :");
        HWND password = UiRobot::control_after_label(d, u"Hasło :");
        robot.click_window([user] { return user; })
            .type(u"jan")
            .click_window([password] { return password; })
            .type(u"tajne")
            .click_window([d] { return UiRobot::control_by_text(d, u"OK"); });
    });
    const Bytes ask = MsgWriter(2000, 24).text(12, "").text(14, "").finish();
    const auto r = run({{ask, 2000}});
    ASSERT_EQ(r.size(), 1u);
    MsgView v(r[0]);
    EXPECT_EQ(v.text(8, 26), "jan");
    EXPECT_EQ(v.text(10, 26), "tajne");
    EXPECT_EQ(v.u8(18), 0); // not cancelled
    ResetLoginPromptState();
}

// The logic's question with the card allowed: the card layer opens the PIN prompt (at once in
// card mode 2, after the person clicks the card button in mode 1), the robot types the PIN of
// a SoftHSM2 token, and the reply carries the card's serial and its signature of the 4 bytes
// at +8 of the request, with no user name or password, ShowError 1 and Cancel 0.
TEST_F(LogicDialogs, LoginByCardSignsTheLogicsChallenge) {
    zt::TempDir tmp;
    zt::SoftHsm hsm(tmp.path());
    zt::CardPki pki(tmp.path());
    hsm.token("T1");
    const std::string crt = pki.self_signed("jan", "/C=PL/O=Firma/CN=jan", "20200101000000Z",
                                            "20991231000000Z", false);
    hsm.put("T1", pki.key("jan"), crt, "01");
    std::string serial;
    zt::shell(tmp.path(), "openssl x509 -in '" + crt + "' -noout -serial", &serial);
    serial = serial.substr(serial.find('=') + 1);
    while (!serial.empty() && (serial.back() == '\n' || serial.back() == '\r'))
        serial.pop_back();
    ASSERT_FALSE(serial.empty());

    const std::u16string caption = u"Uwierzytelnianie użytkownika";
    for (uint8_t mode : {2, 1}) {
        SCOPED_TRACE(int{mode});
        restart();
        ResetLoginPromptState();
        unsetenv("ZORVALOGIN");
        const uint8_t challenge[4] = {0x5a, 0x01, 0xc3, uint8_t(0x70 + mode)};
        int32_t word_at_8;
        std::memcpy(&word_at_8, challenge, 4);
        auto type_pin = [&] {
            when_shown(u"PIN", [&] { robot.type(u"1234").key(VK_RETURN); });
        };
        when_shown(caption, [&, mode] {
            if (mode == 1) {
                HWND d = UiRobot::window_by_caption(caption);
                robot.click_window([d] { return UiRobot::control_by_text(d, u"&Karta"); });
            }
            type_pin();
        });
        const Bytes ask =
            MsgWriter(2000, 24).i32(8, word_at_8).text(12, "").text(14, "").u8(16, mode).finish();
        const auto r = run({{ask, 2000}});
        EXPECT_EQ(robot.steps_left(), 0u);
        ASSERT_EQ(r.size(), 1u);
        MsgView v(r[0]);
        EXPECT_EQ(v.text(8, 26), "");
        EXPECT_EQ(v.text(10, 26), "");
        EXPECT_EQ(v.text(12, 26), serial);
        // RandomSigned: the offset at 14, the length at 16, the signature text without a NUL.
        const uint16_t at = v.u16(14).value_or(0), length = v.u16(16).value_or(0);
        ASSERT_LE(26u + at + length, r[0].size());
        const std::string signature(r[0].begin() + 26 + at, r[0].begin() + 26 + at + length);
        EXPECT_EQ(signature.rfind("clvs", 0), 0u) << signature;
        CLCntx* ctx = nullptr;
        CLAllocCntx(nullptr, nullptr, &ctx);
        ASSERT_NE(ctx, nullptr);
        EXPECT_EQ(CLLoadCertificatePEM(ctx, 0, zt::read_whole(crt).c_str()), 0);
        EXPECT_EQ(CLVerifySignData(ctx, signature.c_str(), challenge, 4), 0);
        const uint8_t other[4] = {0, 0, 0, 0};
        EXPECT_EQ(CLVerifySignData(ctx, signature.c_str(), other, 4), 4);
        CLFreeCntx(ctx);
        EXPECT_EQ(v.u8(18), 0); // Cancel
        EXPECT_EQ(v.u8(20), 1); // ShowError
    }
    ResetLoginPromptState();
}

} // namespace
