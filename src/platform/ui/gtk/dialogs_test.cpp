// The suite's dialogs on a display of their own: answered by a person's keys and clicks
// (xdotool), and a screenshot of each kind written to the build folder for a person to look at.
#include "platform/ui/gtk/display_testing.h"

#include "cardsign/cardsign.h"
#include "dialogkit/choice_box.h"
#include "dialogkit/common_dialogs_internal.h"
#include "dialogkit/login.h"
#include "dialogkit/message_window.h"
#include "dialogkit/server_info.h"
#include "platform/message_box.h"
#include "platform/ui/dialog.h"
#include "platform/ui/front_end.h"
#include "testing/png_compare.h"
#include "testing/softhsm_token.h"
#include "testing/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <sys/stat.h>

namespace {

std::string shot_path(const std::string& name) {
    ::mkdir(ZORVA_SCREENSHOT_DIR, 0755);
    return std::string(ZORVA_SCREENSHOT_DIR) + "/" + name + ".png";
}

// The commands that capture the window to the named PNG once it has settled.
std::vector<std::string> capture(unsigned long xid, const std::string& name) {
    return {"sleep 0.4", "import -window " + std::to_string(xid) + " '" + shot_path(name) + "'"};
}

// The colours a PNG holds (1 for an empty picture, 0 when it cannot be read).
int colours(const std::string& png) {
    const std::string out = zt::tool_output("identify -format '%k' '" + png + "'");
    return std::atoi(out.c_str());
}

// The buttons of a window and its descendants, in creation order.
void buttons(HWND parent, std::vector<HWND>& out) {
    const int n = zui_list_windows(parent, nullptr, 0);
    std::vector<HWND> kids(static_cast<std::size_t>(std::max(n, 0)));
    zui_list_windows(parent, kids.data(), n);
    for (HWND k : kids) {
        WCHAR cls[32] = {};
        zui_get_class_name_w(k, cls, 32);
        if (std::u16string(reinterpret_cast<const char16_t*>(cls)) == u"BUTTON")
            out.push_back(k);
        buttons(k, out);
    }
}

std::string click_at(unsigned long xid, POINT p) {
    return "xdotool mousemove --sync --window " + std::to_string(xid) + " " + std::to_string(p.x) +
           " " + std::to_string(p.y) + " click 1";
}

std::string focus(unsigned long xid) { return "xdotool windowfocus --sync " + std::to_string(xid); }

// The main window of the application the dialogs belong to; showing it loads the front end.
class MainWindow {
  public:
    MainWindow() {
        hwnd_ = zt::make_top_window(u"main", zui_def_window_proc, COLOR_WINDOW, u"Program", 40, 40,
                                    900, 700);
        zui_show_window(hwnd_, SW_SHOW);
    }
    ~MainWindow() { zui_destroy_window(hwnd_); }
    HWND hwnd() const { return hwnd_; }

  private:
    HWND hwnd_ = nullptr;
};

// Acts on the first window other than the main one that appears.
template <class F> void on_dialog(const MainWindow& main, F act) {
    ASSERT_TRUE(zt::Display::watch([&main, act](HWND top, unsigned long xid) mutable {
        if (top != main.hwnd())
            act(top, xid);
    })) << "the window layer did not load the display front end";
}

// A control's rectangle in the client area of its top-level window (where the screenshot of
// that window shows it).
RECT rect_in_top(HWND top, HWND h) {
    RECT r{};
    zui_get_window_rect(h, &r);
    POINT tl{r.left, r.top}, br{r.right, r.bottom};
    zui_screen_to_client(top, &tl);
    zui_screen_to_client(top, &br);
    return RECT{tl.x, tl.y, br.x, br.y};
}

// Where a field's left border is seen in a screenshot: the first column, from a little left of
// where the layer has the field, whose pixels across the middle of the field all differ from
// the dialog's background right of it.  -1 when none is seen.
int seen_left_edge(const std::string& png, const RECT& field) {
    cairo_surface_t* shot = cairo_image_surface_create_from_png(png.c_str());
    int seen = -1;
    if (cairo_surface_status(shot) == CAIRO_STATUS_SUCCESS) {
        cairo_surface_flush(shot);
        const int width = cairo_image_surface_get_width(shot);
        const int height = cairo_image_surface_get_height(shot);
        auto at = [&](int x, int y) {
            return zt::png_detail::pixel(shot, std::clamp(x, 0, width - 1),
                                         std::clamp(y, 0, height - 1));
        };
        const int middle = (field.top + field.bottom) / 2;
        const uint32_t background = at(field.right + 3, middle);
        for (int x = field.left - 3; x <= field.left + 6 && seen < 0; ++x) {
            bool line = true;
            for (int y = middle - 3; y <= middle + 3; ++y)
                line = line && zt::png_detail::channel_difference(at(x, y), background) > 24;
            if (line)
                seen = x;
        }
    }
    cairo_surface_destroy(shot);
    return seen;
}

TEST(Dialogs, LoginTypedOnTheKeyboardIsWhatGetUserNameAndPasswordReturns) {
    ZT_ON_DISPLAY();
    zt::LoopGuard guard(20);
    MainWindow main;
    zt::Tools tools;
    std::string hints;
    // The application, user and password fields, as the layer has them.
    std::vector<RECT> fields;
    on_dialog(main, [&](HWND top, unsigned long xid) {
        for (int id : {105, 102, 104})
            fields.push_back(rect_in_top(top, zui_get_dlg_item(top, id)));
        hints =
            zt::tool_output("xprop -id " + std::to_string(xid) + " WM_TRANSIENT_FOR _NET_WM_STATE");
        std::vector<std::string> steps = capture(xid, "login");
        for (std::string s :
             {focus(xid), std::string("xdotool type --delay 40 nowak"),
              std::string("xdotool key Tab"), std::string("xdotool type --delay 40 Tajne1"),
              std::string("xdotool key Return")})
            steps.push_back(s);
        tools.start(steps);
    });
    char user[128] = "", password[128] = "";
    uint8_t directory = 0;
    const int rc = GetUserNameAndPassword(nullptr, 1, user, password, 0, "Kadry i place", 0, 0,
                                          nullptr, nullptr, &directory, nullptr);
    EXPECT_EQ(tools.wait(), (std::vector<int>(7, 0)));
    EXPECT_EQ(rc, 1);
    EXPECT_STREQ(user, "nowak");
    EXPECT_STREQ(password, "Tajne1");
    // Over the main window, and modal, as the layer runs it.
    EXPECT_NE(hints.find("WM_TRANSIENT_FOR(WINDOW): window id #"), std::string::npos) << hints;
    EXPECT_NE(hints.find("_NET_WM_STATE_MODAL"), std::string::npos) << hints;
    EXPECT_GT(colours(shot_path("login")), 4);
    // The three fields stand in one column, in the layer and on the screen.
    ASSERT_EQ(fields.size(), 3u);
    for (const RECT& f : fields) {
        EXPECT_EQ(f.left, fields[0].left);
        const int seen = seen_left_edge(shot_path("login"), f);
        EXPECT_GE(seen, fields[0].left - 1) << "the field's border is seen at " << seen;
        EXPECT_LE(seen, fields[0].left + 1) << "the field's border is seen at " << seen;
    }
}

TEST(Dialogs, AChoiceBoxIsAnsweredByAClickOnItsSecondButton) {
    ZT_ON_DISPLAY();
    zt::LoopGuard guard(20);
    MainWindow main;
    zt::Tools tools;
    on_dialog(main, [&](HWND top, unsigned long xid) {
        std::vector<HWND> b;
        buttons(top, b);
        ASSERT_EQ(b.size(), 3u) << "three buttons";
        std::vector<std::string> steps = capture(xid, "choice_box");
        steps.push_back(click_at(xid, zt::centre_in_top(top, b[1])));
        tools.start(steps);
    });
    EXPECT_EQ(ChoiceTxt3(0, 2, "Pytanie", "Zapisac zmiany w dokumencie?\nDruga linia tekstu.", 0,
                         "&Tak", "&Nie", "&Rezygnacja"),
              1);
    EXPECT_EQ(tools.wait(), (std::vector<int>(3, 0)));
    EXPECT_GT(colours(shot_path("choice_box")), 4);
}

// A dialog of each kind, captured and then closed with Esc as a person would.
struct Shot {
    const char* name;
    const char* key; // what closes it
    std::function<void(HWND main)> show;
};

TEST(Dialogs, EachKindIsCapturedToTheBuildFolder) {
    ZT_ON_DISPLAY();
    zt::LoopGuard guard(20);
    MainWindow main;
    zt::Tools tools;
    on_dialog(main, [&](HWND, unsigned long) {});
    const Shot shots[] = {
        {"password_change", "Escape",
         [](HWND) {
             char buffer[63] = {};
             EXPECT_EQ(NewPassWindowDlg(buffer, 0), 0);
         }},
        {"server_information", "Return",
         [](HWND owner) {
             ServerInfoRecord r{};
             r.owner = owner;
             r.workstations = 12;
             r.index_pages = 3400;
             r.used_pages = 120000;
             std::strcpy(r.version, "20.32");
             std::strcpy(r.config_path, "/srv/baza/config.ini");
             std::strcpy(r.work_dir, "/srv/baza/praca");
             std::strcpy(r.log_path, "/srv/baza/log/serwer.log");
             SystemInfoServer(&r);
         }},
        {"field_selection", "Escape",
         [](HWND) {
             dk::FieldEntry miasto{nullptr, nullptr, nullptr, 0, "Miasto", 2, 2, 1};
             dk::FieldEntry nazwa{&miasto, nullptr, nullptr, 0, "Nazwa", 1, 2, 1};
             dk::FieldEntry ilosc{nullptr, nullptr, nullptr, 0, "Ilo\x9E\x8D", 3, -1, 1};
             dk::FieldEntry klient{&ilosc, nullptr, &nazwa, 0, "Klient", 2, -1, 1};
             dk::FieldEntry kod{&klient, nullptr, nullptr, 0, "Kod", 1, -1, 1};
             dk::FieldEntry chosen{nullptr, nullptr, nullptr, 0, "Kod", 1, -1, 1};
             int first = 1, second = 2;
             dk::FieldSelectionRequest request{
                 dk::kFieldSelectionTag, nullptr, nullptr, &first, &second, &kod, 0, &chosen, 0, 0};
             dk::field_selection(&request);
         }},
    };
    for (const Shot& s : shots) {
        SCOPED_TRACE(s.name);
        const std::string name = s.name, key = s.key;
        zt::Display::watch([&tools, &main, name, key](HWND top, unsigned long xid) {
            if (top == main.hwnd())
                return;
            std::vector<std::string> steps = capture(xid, name);
            steps.push_back(focus(xid));
            steps.push_back("xdotool key " + key);
            tools.start(steps);
        });
        s.show(main.hwnd());
        EXPECT_EQ(tools.wait(), (std::vector<int>(4, 0)));
        EXPECT_GT(colours(shot_path(name)), 4);
    }
}

// The platform's message boxes become dialogs a person answers on the display.
TEST(Dialogs, APlatformMessageBoxIsAnsweredOnTheDisplay) {
    ZT_ON_DISPLAY();
    zt::LoopGuard guard(20);
    MainWindow main;
    zt::Tools tools;
    struct Case {
        unsigned type;
        const char* keys;
        int answer;
    } cases[] = {{zplat::kMbYesNo | zplat::kMbDefButton2, "Return", zplat::kIdNo},
                 {zplat::kMbYesNo, "alt+t", zplat::kIdYes},
                 {zplat::kMbOk, "Escape", zplat::kIdOk},
                 {zplat::kMbRetryCancel, "Escape", zplat::kIdCancel}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        const std::string keys = c.keys;
        zt::Display::watch([&tools, &main, keys](HWND top, unsigned long xid) {
            if (top == main.hwnd())
                return;
            std::vector<std::string> steps = capture(xid, "platform_message_box");
            steps.push_back(focus(xid));
            steps.push_back("xdotool key --delay 60 " + keys);
            tools.start(steps);
        });
        zplat::MessageBoxRequest box;
        box.owner = main.hwnd();
        box.text = "Czy zapisać zmiany?\nDokument nie został zapisany.";
        box.caption = "Pytanie";
        box.type = c.type;
        EXPECT_EQ(zplat::show_message_box(box), c.answer);
        EXPECT_EQ(tools.wait(), (std::vector<int>(4, 0)));
    }
}

std::u16string caption_of(HWND h) {
    WCHAR buf[128] = {};
    zui_get_window_text_w(h, buf, 128);
    return reinterpret_cast<const char16_t*>(buf);
}

// The card dialogs over a software token: the signing consent with the signer's certificate in
// rich edits, and the PIN prompt the card button of the login dialog opens.
TEST(Dialogs, TheCardDialogsAreCaptured) {
    ZT_ON_DISPLAY();
    zt::LoopGuard guard(30);
    MainWindow main;
    zt::TempDir tmp;
    zt::SoftHsm hsm{tmp.path()};
    zt::CardPki pki{tmp.path()};
    hsm.token("T1");
    const std::string crt = pki.self_signed("jan", "/C=PL/O=Firma/CN=Jan Nowak", "20200101000000Z",
                                            "20991231000000Z", false);
    hsm.put("T1", pki.key("jan"), crt, "01");
    const std::string der = zt::read_whole(pki.der(crt));

    zt::Tools tools, later;
    on_dialog(main, [&](HWND top, unsigned long xid) {
        const std::u16string caption = caption_of(top);
        if (caption == u"Podpis") {
            std::vector<std::string> steps = capture(xid, "signing_consent");
            steps.push_back(focus(xid));
            steps.push_back("xdotool key Escape");
            tools.start(steps);
        } else if (caption == u"PIN") {
            std::vector<std::string> steps = capture(xid, "card_pin");
            steps.push_back(focus(xid));
            steps.push_back("xdotool key Escape");
            tools.start(steps);
        } else {
            // The login dialog under the PIN prompt: left once the prompt is gone.
            later.start({"sleep 2.5", focus(xid), "xdotool key Escape"});
        }
    });
    EXPECT_EQ(WCSignAsk(nullptr, nullptr, der.data(), static_cast<int>(der.size()),
                        "Faktura FV/12/2026 na kwote 1230,00 zl", "Podpis", "Podpisz", "Nie",
                        nullptr, nullptr),
              0);
    EXPECT_EQ(tools.wait(), (std::vector<int>(4, 0)));
    EXPECT_GT(colours(shot_path("signing_consent")), 4);

    char user[128] = "jan", password[128] = "";
    uint8_t directory = 0;
    SmartCardData* card = nullptr;
    const unsigned char challenge[4] = {1, 2, 3, 4};
    GetUserNameAndPassword(nullptr, 1, user, password, 0, nullptr, 0, 2, challenge, &card,
                           &directory, nullptr);
    if (card)
        FreeSmartCardData(card);
    EXPECT_EQ(tools.wait(), (std::vector<int>(4, 0)));
    later.wait();
    EXPECT_GT(colours(shot_path("card_pin")), 4);
}

// Shows a message window (not modal: the host shows it, works, and clears it; here the host's
// work is the wait for the picture) and captures it.
void capture_message_window(const MainWindow& main, const std::string& name, int flags, int kind,
                            const char* title, const char* text, int percent) {
    zt::Tools tools;
    bool captured = false;
    on_dialog(main, [&](HWND, unsigned long xid) {
        tools.start(capture(xid, name));
        captured = true;
    });
    MsgGUI(flags, kind, title, text, percent, nullptr, 0, -1, -1, -1, -1, nullptr);
    zt::pump(8000, [&] { return captured && tools.finished(); });
    EXPECT_TRUE(captured);
    EXPECT_EQ(tools.wait(), (std::vector<int>(2, 0)));
    MsgClearGUI(nullptr, nullptr, nullptr, nullptr, 1);
}

// A message window as a person sees it is what the painter of drawing records paints for it:
// the capture of the screen matches the painter's reference picture of the same window.
TEST(Dialogs, AMessageWindowOnTheScreenMatchesItsReferencePicture) {
    ZT_ON_DISPLAY();
    zt::LoopGuard guard(20);
    MainWindow main;
    capture_message_window(main, "message_arrow", 0, 23, "Uwaga",
                           "Kwota 12O,00 nie jest liczb\x86\n        \x18", 0);
    EXPECT_TRUE(zt::png_matches(shot_path("message_arrow"),
                                ZORVA_DRAW_REFERENCE "/message_arrow.png", 32, 0.001));
    capture_message_window(main, "message_window", DIALOGKIT_PROGRESS, 22, "Przetwarzanie",
                           "Trwa przeliczanie dokumentow.\nProsze czekac.", 40);
    EXPECT_GT(colours(shot_path("message_window")), 4);
}

} // namespace
