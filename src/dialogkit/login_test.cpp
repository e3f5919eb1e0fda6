// The login and password-change dialogs, driven by the robot as a person would: names and
// passwords typed into the real edits, the switch ticked by a click, the card path against
// SoftHSM2 tokens with the PIN typed into the card layer's prompt.
#include "dialogkit/login.h"
#include "dialogkit/login_internal.h"
#include "dialogkit/templates_internal.h"

#include "dialogkit/dialogkit_testing.h"

#include "certkit/context.h"
#include "certkit/signature_text.h"
#include "testing/softhsm_token.h"
#include "testing/temp_dir.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

using zt::UiRobot;
using namespace dk;

// Every card record the dialog (or the test) gives back, in order; the card layer's own
// FreeSmartCardData does the freeing.
std::vector<SmartCardData*> g_freed;

extern "C" void FreeSmartCardData(SmartCardData* card) noexcept {
    g_freed.push_back(card);
    using Free = void (*)(SmartCardData*);
    static const Free real = reinterpret_cast<Free>(dlsym(RTLD_NEXT, "FreeSmartCardData"));
    if (real)
        real(card);
}

namespace {

constexpr char16_t kLoginCaption[] = u"Uwierzytelnianie użytkownika";
constexpr char16_t kPasswordCaption[] = u"Zmiana hasła";

HWND login_dialog() { return UiRobot::window_by_caption(kLoginCaption); }
HWND login_item(int id) { return zui_get_dlg_item(login_dialog(), id); }
std::function<HWND()> at(int id) {
    return [id] { return login_item(id); };
}
HWND password_item(int id) {
    return zui_get_dlg_item(UiRobot::window_by_caption(kPasswordCaption), id);
}

struct ReportCall {
    int first, second;
    std::string acronym, text;
};
std::vector<ReportCall> g_reports;
int record_report(int first, int second, const char* acronym, const char* text) {
    g_reports.push_back({first, second, acronym ? acronym : "(null)", text ? text : "(null)"});
    return 7;
}

std::string repeat(const std::string& piece, int times) {
    std::string s;
    for (int i = 0; i < times; ++i)
        s += piece;
    return s;
}
std::u16string u16(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

// A caller's buffer of 128 bytes behind which nothing may be written: filled with 'Z' past the
// text it starts with.
struct Buffer {
    std::array<char, 160> bytes;
    explicit Buffer(const char* text = "") {
        bytes.fill('Z');
        std::strcpy(bytes.data(), text);
    }
    char* data() { return bytes.data(); }
    std::string str() const { return bytes.data(); }
    // Bytes from `from` on are still as they were filled.
    bool untouched_from(std::size_t from) const {
        return std::all_of(bytes.begin() + static_cast<std::ptrdiff_t>(from), bytes.end(),
                           [](char c) { return c == 'Z'; });
    }
};

class Login : public ::testing::Test {
  protected:
    void SetUp() override {
        g_reports.clear();
        g_freed.clear();
    }
    void TearDown() override {
        SetAlwaysOnTop(0);
        MSG m;
        while (zui_peek_message(&m, nullptr, 0, 0, PM_REMOVE)) {
        }
    }
    int login(uint8_t with_password, Buffer& user, Buffer& password, uint8_t* directory,
              uint8_t go_to_password = 0, uint8_t user_fixed = 0, int card_mode = 0,
              const void* challenge = nullptr, SmartCardData** slot = nullptr,
              HWND parent = nullptr, const char* application = nullptr) {
        return GetUserNameAndPassword(parent, with_password, user.data(), password.data(),
                                      go_to_password, application, user_fixed, card_mode, challenge,
                                      slot, directory, &record_report);
    }
    UiRobot robot;
};

// The switch ticked by a click lets 127 characters in; unticked again, the texts typed are
// cut to 10 and 20 on OK; never ticked, the limits stop the typing at 10 and 20.
TEST_F(Login, DirectoryLoginKeepsLongNamesWholeAndWithoutItTheyAreCut) {
    const std::string name = repeat("kowalski", 5), secret = repeat("tajne", 6);
    struct Case {
        bool tick, untick;
        std::size_t user_length, password_length;
        uint8_t directory;
    } cases[] = {
        {true, false, 40, 30, 1},
        {true, true, 10, 20, 0},
        {false, false, 10, 20, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.tick) + std::to_string(c.untick));
        Buffer user, password;
        uint8_t directory = 0;
        if (c.tick)
            robot.tick(at(kLoginDirectory), true);
        robot.type_into(at(kLoginUser), u16(name))
            .click_window(at(kLoginPassword))
            .type_into(at(kLoginPassword), u16(secret));
        if (c.untick)
            robot.tick(at(kLoginDirectory), false);
        robot.key(VK_RETURN);
        ASSERT_EQ(login(1, user, password, &directory), 1);
        EXPECT_EQ(robot.steps_left(), 0u);
        EXPECT_EQ(user.str(), name.substr(0, c.user_length));
        EXPECT_EQ(password.str(), secret.substr(0, c.password_length));
        EXPECT_EQ(directory, c.directory);
        // A caller without directory login gives 11 and 21 bytes: nothing lands behind them.
        if (!c.directory) {
            EXPECT_TRUE(user.untouched_from(11));
            EXPECT_TRUE(password.untouched_from(21));
        }
        // Typing past a limit beeps.
        EXPECT_EQ(robot.beeps().empty(), c.tick);
    }
}

// What the dialog starts with: the name as stored, the application text from EX_MAZOVIA, the
// switch and limits from the record, the focus rule, the user field and the card button.
TEST_F(Login, InitialStateAndFocus) {
    struct Case {
        uint8_t with_password;
        const char* name;
        uint8_t go_to_password, user_fixed, directory;
        int card_mode;
        int focus;
    } cases[] = {
        {1, "jan", 1, 0, 0, 0, kLoginPassword}, {1, "jan", 0, 0, 1, 1, kLoginUser},
        {1, "", 1, 0, 0, 1, kLoginUser},        {1, "jan", 0, 1, 0, 0, kLoginPassword},
        {0, "jan", 1, 0, 1, 0, kLoginUser},     {0, "", 0, 0, 0, 0, kLoginUser},
    };
    // "Księgowość" in EX_MAZOVIA; the name's "ą" in Windows-1250, as the caller stores it.
    const char* application = "Ksi\x91gowo\x9e\x8d";
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.with_password) +
                     std::to_string(c.go_to_password) + std::to_string(c.user_fixed));
        const std::string stored = *c.name ? std::string(c.name) + "\xB9" : "";
        Buffer user(stored.c_str()), password("keep");
        uint8_t directory = c.directory;
        SmartCardData* slot = nullptr;
        bool seen = false;
        robot
            .then("look",
                  [&] {
                      seen = true;
                      HWND d = login_dialog();
                      ASSERT_NE(d, nullptr) << UiRobot::describe();
                      EXPECT_EQ(UiRobot::text(login_item(kLoginApplication)), u"Księgowość");
                      EXPECT_EQ(UiRobot::text(login_item(kLoginUser)),
                                *c.name ? dkt::u16(c.name) + u"ą" : u"");
                      EXPECT_TRUE(UiRobot::focused(login_item(c.focus)));
                      EXPECT_EQ(UiRobot::enabled(login_item(kLoginUser)), !c.user_fixed);
                      EXPECT_EQ(zui_send_message_w(login_item(kLoginUser), EM_GETLIMITTEXT, 0, 0),
                                c.directory ? 127 : 10);
                      EXPECT_EQ(login_item(kLoginPassword) != nullptr, c.with_password != 0);
                      EXPECT_EQ(login_item(kLoginCard) != nullptr, c.with_password != 0);
                      EXPECT_EQ(login_item(kLoginDirectory) != nullptr, c.with_password != 0);
                      if (c.with_password) {
                          EXPECT_EQ(
                              zui_send_message_w(login_item(kLoginPassword), EM_GETLIMITTEXT, 0, 0),
                              c.directory ? 127 : 20);
                          EXPECT_EQ(UiRobot::checked(login_item(kLoginDirectory)),
                                    c.directory != 0);
                          EXPECT_EQ(UiRobot::enabled(login_item(kLoginCard)), c.card_mode != 0);
                      }
                  })
            .key(VK_ESCAPE);
        EXPECT_EQ(login(c.with_password, user, password, &directory, c.go_to_password, c.user_fixed,
                        c.card_mode, nullptr, &slot, nullptr, application),
                  0);
        EXPECT_TRUE(seen);
        EXPECT_EQ(user.str(), stored);
        EXPECT_EQ(password.str(), "keep");
        EXPECT_EQ(directory, c.directory);
        EXPECT_EQ(slot, nullptr);
    }
}

// Template 400: no password field, no switch, so the password buffer is left alone and the
// caller's directory-login state stands.
TEST_F(Login, WithoutPasswordOnlyTheNameIsRead) {
    Buffer user, password("keep");
    uint8_t directory = 1;
    robot.type_into(at(kLoginUser), u16(repeat("nowak", 8))).key(VK_RETURN);
    EXPECT_EQ(login(0, user, password, &directory), 1);
    EXPECT_EQ(user.str(), repeat("nowak", 8));
    EXPECT_EQ(password.str(), "keep");
    EXPECT_EQ(directory, 1);
}

// Without a parent (or with one that is no window) the dialog sits over the main window, which
// stays enabled; with the switch on, the dialog is top-most.
TEST_F(Login, TheMainWindowIsTheParentAndIsNotDisabled) {
    dkt::NoticeWindow main_window;
    for (HWND given : {static_cast<HWND>(nullptr), reinterpret_cast<HWND>(uintptr_t{0x7ffe1234})}) {
        Buffer user, password;
        uint8_t directory = 0;
        bool parent_enabled = false, topmost = false;
        HWND dialog = nullptr;
        SetAlwaysOnTop(given != nullptr);
        robot
            .then("look",
                  [&] {
                      dialog = login_dialog();
                      parent_enabled = UiRobot::enabled(main_window.hwnd());
                      topmost = zui_get_window_long_ptr(dialog, GWL_EXSTYLE) & WS_EX_TOPMOST;
                  })
            .key(VK_ESCAPE);
        EXPECT_EQ(login(1, user, password, &directory, 0, 0, 0, nullptr, nullptr, given), 0);
        EXPECT_TRUE(parent_enabled);
        EXPECT_EQ(topmost, given != nullptr);
        ASSERT_FALSE(main_window.notices().empty());
        EXPECT_EQ(main_window.notices().back().dialog, dialog);
    }
}

// 202 is taken and does nothing; commands of no control of the dialog are left to the manager.
TEST_F(Login, OnlyTheDialogsOwnCommandsAreHandled) {
    Buffer user("jan"), password;
    uint8_t directory = 0;
    intptr_t nothing = -1, other = -1;
    bool open = false;
    robot
        .then("commands",
              [&] {
                  nothing = dk::login_proc(login_dialog(), WM_COMMAND, kLoginNothing, 0);
                  other = dk::login_proc(login_dialog(), WM_COMMAND, 555, 0);
                  open = zui_is_window(login_dialog());
              })
        .key(VK_ESCAPE);
    EXPECT_EQ(login(1, user, password, &directory), 0);
    EXPECT_EQ(nothing, 1);
    EXPECT_EQ(other, 0);
    EXPECT_TRUE(open);
}

// The card layer's reports reach the caller with their last line and an acronym.
TEST(LoginReport, TheLastLineAndTheAcronym) {
    struct Case {
        const char* text;
        const char* acronym;
        const char* line;
        const char* sent;
    } cases[] = {
        {"libcertkit.so\ncert:12 - bad", "DIAL_916", "cert:12 - bad", "DIAL_916"},
        {"one line", "DIAL_7_916", "one line", "DIAL_7_916"},
        {"ends\n", "DIAL_5_916", "", "DIAL_5_916"},
        {nullptr, nullptr, "", "DIAL_916"},
        {"a\nb\nc", "", "c", "DIAL_916"},
    };
    dk::LoginDialogRecord r{};
    r.report = &record_report;
    for (const Case& c : cases) {
        g_reports.clear();
        EXPECT_EQ(dk::card_report(&r, c.text, c.acronym), 7);
        ASSERT_EQ(g_reports.size(), 1u);
        EXPECT_EQ(g_reports[0].first, 1);
        EXPECT_EQ(g_reports[0].second, 1);
        EXPECT_EQ(g_reports[0].acronym, c.sent);
        EXPECT_EQ(g_reports[0].text, c.line);
    }
}

// ---- the card path, against SoftHSM2 tokens ----

class LoginCard : public Login {
  protected:
    zt::TempDir tmp;
    zt::SoftHsm hsm{tmp.path()};
    zt::CardPki pki{tmp.path()};

    std::string card(const std::string& label, const std::string& name) {
        hsm.token(label);
        std::string crt = pki.self_signed(name, "/C=PL/O=Firma/CN=" + name, "20200101000000Z",
                                          "20991231000000Z", false);
        hsm.put(label, pki.key(name), crt, "01");
        return crt;
    }
    std::string serial_of(const std::string& crt) {
        std::string out;
        zt::shell(tmp.path(), "openssl x509 -in '" + crt + "' -noout -serial", &out);
        out = out.substr(out.find('=') + 1);
        while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
            out.pop_back();
        return out;
    }
    static bool signs(const SmartCardData* d, const unsigned char* challenge) {
        CLCntx* ctx = nullptr;
        CLAllocCntx(nullptr, nullptr, &ctx);
        const bool ok = ctx && d->signature && CLLoadCertificatePEM(ctx, 0, d->pem) == 0 &&
                        CLVerifySignData(ctx, d->signature, challenge, 4) == 0;
        CLFreeCntx(ctx);
        return ok;
    }
    const unsigned char challenge[4] = {0x5a, 0x01, 0xc3, 0x7e};
};

// Card mode 2 starts the card selection as the dialog opens; the card signs the challenge and
// the dialog ends with 1 without OK, the name and password buffers as the caller left them.
TEST_F(LoginCard, CardModeTwoReturnsTheCardWithoutOk) {
    const std::string crt = card("T1", "jan");
    for (uint8_t with_password : {1, 0}) {
        SCOPED_TRACE(int{with_password});
        Buffer user("jan"), password("keep");
        uint8_t directory = 0;
        SmartCardData* slot = nullptr;
        bool disabled_under_pin = false;
        HWND pin_owner = nullptr, dialog = nullptr;
        robot
            .then("the PIN prompt over the disabled dialog",
                  [&] {
                      dialog = login_dialog();
                      disabled_under_pin = !UiRobot::enabled(dialog);
                      pin_owner = zui_get_owner(UiRobot::window_by_caption(u"PIN"));
                  })
            .type(u"1234")
            .key(VK_RETURN);
        ASSERT_EQ(login(with_password, user, password, &directory, 0, 0, 2, challenge, &slot), 1);
        EXPECT_EQ(robot.steps_left(), 0u);
        EXPECT_TRUE(disabled_under_pin);
        EXPECT_EQ(pin_owner, dialog);
        ASSERT_NE(slot, nullptr);
        EXPECT_EQ(slot->serial, serial_of(crt));
        EXPECT_TRUE(signs(slot, challenge));
        EXPECT_EQ(user.str(), "jan");
        EXPECT_EQ(password.str(), "keep");
        EXPECT_TRUE(g_reports.empty());
        FreeSmartCardData(slot);
    }
}

// The card button frees the slot's earlier data before it asks again; a cancelled attempt
// leaves the dialog open and usable, with the focus back in the user field, all selected.
TEST_F(LoginCard, TheCardButtonFreesTheEarlierDataAndACancelLeavesTheDialogUsable) {
    const std::string crt = card("T1", "jan");
    SmartCardData* first = _GetSmartCardData(nullptr, nullptr, 0, nullptr, nullptr, nullptr, 1);
    ASSERT_NE(first, nullptr);
    SmartCardData* slot = first;
    Buffer user("jan"), password;
    uint8_t directory = 0;
    std::vector<SmartCardData*> freed_at_prompt;
    bool enabled_after = false, user_focused = false;
    LRESULT selection = 0;
    // The caret moved to the end and the focus to the password field first, so that only the
    // focus rule can bring it back and select the name again.
    robot.key(VK_END)
        .click_window(at(kLoginPassword))
        .click_window(at(kLoginCard))
        .then("the first data is freed", [&] { freed_at_prompt = g_freed; })
        .key(VK_ESCAPE)
        .then("usable again",
              [&] {
                  enabled_after = UiRobot::enabled(login_dialog());
                  user_focused = UiRobot::focused(login_item(kLoginUser));
                  selection = zui_send_message_w(login_item(kLoginUser), EM_GETSEL, 0, 0);
              })
        .click_window(at(kLoginCard))
        .type(u"1234")
        .key(VK_RETURN);
    ASSERT_EQ(login(1, user, password, &directory, 0, 0, 1, challenge, &slot), 1);
    EXPECT_EQ(robot.steps_left(), 0u);
    EXPECT_EQ(freed_at_prompt, std::vector<SmartCardData*>{first});
    EXPECT_TRUE(enabled_after);
    EXPECT_TRUE(user_focused);
    EXPECT_EQ(selection, LRESULT{3} << 16); // from 0 to 3
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(g_freed, std::vector<SmartCardData*>{first});
    EXPECT_EQ(slot->serial, serial_of(crt));
    FreeSmartCardData(slot);
}

// With two cards the selection asks, captioned with the login title; cancelled, the focus
// rule puts a fixed or known user in the password field, and the dialog goes on to OK.
TEST_F(LoginCard, ACancelledSelectionAppliesTheFocusRule) {
    card("T1", "jan");
    card("T2", "ewa");
    struct Case {
        const char* name;
        uint8_t go_to_password, user_fixed;
        int focus;
    } cases[] = {
        {"jan", 0, 1, kLoginPassword},
        {"jan", 1, 0, kLoginPassword},
        {"", 1, 0, kLoginUser},
        {"jan", 0, 0, kLoginUser},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + std::to_string(c.go_to_password) +
                     std::to_string(c.user_fixed));
        Buffer user(c.name), password;
        uint8_t directory = 0;
        SmartCardData* slot = nullptr;
        HWND selection_owner = nullptr, dialog = nullptr;
        bool focused = false;
        robot.click_window(at(kLoginCard))
            .then("the selection",
                  [&] {
                      dialog = login_dialog();
                      selection_owner = zui_get_owner(UiRobot::window_by_caption(u"Logowanie"));
                  })
            .key(VK_ESCAPE)
            .then("focus", [&] { focused = UiRobot::focused(login_item(c.focus)); });
        if (c.focus == kLoginUser)
            robot.type(u"ola");
        else
            robot.type(u"sekret");
        robot.key(VK_RETURN);
        ASSERT_EQ(
            login(1, user, password, &directory, c.go_to_password, c.user_fixed, 1, nullptr, &slot),
            1);
        EXPECT_EQ(robot.steps_left(), 0u);
        EXPECT_EQ(selection_owner, dialog);
        EXPECT_TRUE(focused);
        EXPECT_EQ(slot, nullptr);
        // Typed over the selected name, or into the password field.
        EXPECT_EQ(user.str(), c.focus == kLoginUser ? "ola" : c.name);
        EXPECT_EQ(password.str(), c.focus == kLoginUser ? "" : "sekret");
        EXPECT_TRUE(g_reports.empty());
    }
}

// A card without a certificate is reported to the caller's function; the dialog stays open.
TEST_F(LoginCard, AReportReachesTheCallersFunction) {
    hsm.token("T1");
    Buffer user("jan"), password;
    uint8_t directory = 0;
    SmartCardData* slot = nullptr;
    bool open_after = false;
    robot.click_window(at(kLoginCard))
        .then("still open", [&] { open_after = UiRobot::enabled(login_dialog()); })
        .key(VK_ESCAPE);
    EXPECT_EQ(login(1, user, password, &directory, 0, 0, 1, challenge, &slot), 0);
    EXPECT_TRUE(open_after);
    EXPECT_EQ(slot, nullptr);
    ASSERT_EQ(g_reports.size(), 1u);
    EXPECT_EQ(g_reports[0].first, 1);
    EXPECT_EQ(g_reports[0].second, 1);
    EXPECT_EQ(g_reports[0].acronym, "DIAL_10_916");
    EXPECT_EQ(g_reports[0].text, "");
    EXPECT_TRUE(robot.boxes().empty());
}

// ---- the password-change dialog ----

class PasswordChange : public ::testing::Test {
  protected:
    void TearDown() override {
        MSG m;
        while (zui_peek_message(&m, nullptr, 0, 0, PM_REMOVE)) {
        }
    }
    UiRobot robot;
};

// The three texts, each cut at 20, land at 0, 21 and 42 whether or not the repetition matches;
// 813 asks for a key in a plain field, 812 for the old password in a masked one.
TEST_F(PasswordChange, TheThreeTextsAsTyped) {
    for (int key : {0, 1}) {
        SCOPED_TRACE(key);
        dkt::NoticeWindow main_window;
        std::array<char, 63 + 8> buffer;
        buffer.fill('Z');
        std::u16string label, first_text;
        bool masked = true, parent_enabled = false;
        robot
            .then("look",
                  [&] {
                      HWND d = UiRobot::window_by_caption(kPasswordCaption);
                      label = UiRobot::text(zui_get_dlg_item(d, 106));
                      masked = zui_get_window_long_ptr(password_item(105), GWL_STYLE) & ES_PASSWORD;
                      parent_enabled = UiRobot::enabled(main_window.hwnd());
                  })
            .type(u16(repeat("stare", 5)))
            .then("the first field", [&] { first_text = UiRobot::text(password_item(105)); })
            .key(VK_TAB)
            .type(u"nowe-haslo-1")
            .key(VK_TAB)
            .type(u"inne-haslo-2")
            .key(VK_RETURN);
        ASSERT_EQ(NewPassWindowDlg(buffer.data(), key), 1);
        EXPECT_EQ(robot.steps_left(), 0u);
        EXPECT_EQ(label, key ? u"Klucz :" : u"Stare Hasło :");
        EXPECT_EQ(masked, key == 0);
        EXPECT_EQ(first_text, key ? u16(repeat("stare", 4)) : u"(password)");
        EXPECT_TRUE(parent_enabled);
        ASSERT_FALSE(main_window.notices().empty());
        EXPECT_EQ(std::string(buffer.data()), repeat("stare", 4));
        EXPECT_EQ(std::string(buffer.data() + 21), "nowe-haslo-1");
        EXPECT_EQ(std::string(buffer.data() + 42), "inne-haslo-2");
        EXPECT_TRUE(
            std::all_of(buffer.begin() + 63, buffer.end(), [](char c) { return c == 'Z'; }));
    }
}

TEST_F(PasswordChange, CancelLeavesTheBufferAlone) {
    std::array<char, 63> buffer;
    buffer.fill('Z');
    robot.type(u"abc").key(VK_ESCAPE);
    EXPECT_EQ(NewPassWindowDlg(buffer.data(), 0), 0);
    EXPECT_TRUE(std::all_of(buffer.begin(), buffer.end(), [](char c) { return c == 'Z'; }));
}

// Without the templates neither dialog can be made: -1 and 0, the switch written back.
TEST(CredentialDialogs, WhenTheDialogCannotBeMade) {
    char buffer[63] = {};
    dk::unregister_templates(GethInstanceDialogKit());
    char user[128] = "jan", password[128] = "";
    uint8_t directory = 1;
    const int login = GetUserNameAndPassword(nullptr, 1, user, password, 0, nullptr, 0, 0, nullptr,
                                             nullptr, &directory, &record_report);
    const int change = NewPassWindowDlg(buffer, 1);
    ASSERT_TRUE(dk::register_templates(GethInstanceDialogKit()));
    EXPECT_EQ(login, 0);
    EXPECT_EQ(directory, 1);
    EXPECT_STREQ(user, "jan");
    EXPECT_EQ(change, -1);
    EXPECT_EQ(NewPassWindowDlg(nullptr, 0), -1);
}

// Nobody at the screen: both dialogs are cancelled.
TEST(CredentialDialogs, UnattendedBothAreCancelled) {
    char user[128] = "jan", password[128] = "keep", buffer[63] = "";
    uint8_t directory = 0;
    EXPECT_EQ(GetUserNameAndPassword(nullptr, 1, user, password, 1, nullptr, 0, 0, nullptr, nullptr,
                                     &directory, &record_report),
              0);
    EXPECT_STREQ(password, "keep");
    EXPECT_EQ(NewPassWindowDlg(buffer, 0), 0);
    EXPECT_STREQ(buffer, "");
}

} // namespace
