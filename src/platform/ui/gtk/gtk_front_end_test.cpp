// The display front end under Xvfb: windows of the layer shown for real, and a person's keys
// and clicks (xdotool) reaching the layer.
#include "platform/ui/gtk/display_testing.h"

#include "platform/ui/dialog.h"
#include "platform/ui/front_end.h"
#include "platform/ui/menu.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <cairo.h>

#include <atomic>
#include <mutex>
#include <poll.h>
#include <sstream>
#include <sys/stat.h>
#include <thread>

namespace {

const WCHAR* w(const char16_t* s) { return reinterpret_cast<const WCHAR*>(s); }

constexpr int kButton = 10, kEdit = 11;

struct Log {
    int clicked = 0;
    int closed = 0;
    int double_clicked = -1; // the list's selection at its double click
    bool timed_out = false;
} g_log;

LRESULT CALLBACK_plain(HWND h, UINT m, WPARAM wp, LPARAM lp) {
    switch (m) {
    case WM_COMMAND:
        if ((wp & 0xFFFF) == kButton && (wp >> 16) == BN_CLICKED) {
            ++g_log.clicked;
            zui_post_quit_message(0);
        }
        if ((wp >> 16) == LBN_DBLCLK) {
            g_log.double_clicked = static_cast<int>(
                zui_send_message_w(reinterpret_cast<HWND>(lp), LB_GETCURSEL, 0, 0));
            zui_post_quit_message(0);
        }
        return 0;
    case WM_CLOSE:
        ++g_log.closed;
        zui_post_quit_message(0);
        return 0;
    default:
        return zui_def_window_proc(h, m, wp, lp);
    }
}

void CALLBACK_timeout(HWND, UINT, uintptr_t, DWORD) {
    g_log.timed_out = true;
    zui_post_quit_message(1);
}

// Runs the thread's messages until WM_QUIT, or at most `seconds`.
void run_loop(int seconds) {
    const uintptr_t timer =
        zui_set_timer(nullptr, 0, static_cast<UINT>(seconds * 1000), CALLBACK_timeout);
    MSG m;
    while (zui_get_message(&m, nullptr, 0, 0) > 0) {
        zui_translate_message(&m);
        zui_dispatch_message(&m);
    }
    zui_kill_timer(nullptr, timer);
}

std::u16string text(HWND h) {
    WCHAR buf[256] = {};
    zui_get_window_text_w(h, buf, 256);
    return reinterpret_cast<const char16_t*>(buf);
}

HWND make_plain_window() {
    HWND top = zt::make_top_window(u"plain", CALLBACK_plain, COLOR_BTNFACE, u"Okno próbne", 200,
                                   150, 320, 200);
    zui_create_window_ex_w(0, w(u"EDIT"), nullptr, WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP,
                           20, 20, 200, 22, top, reinterpret_cast<void*>(kEdit), nullptr, nullptr);
    zui_create_window_ex_w(0, w(u"BUTTON"), w(u"&Tak"), WS_CHILD | WS_VISIBLE | WS_TABSTOP, 20, 80,
                           90, 26, top, reinterpret_cast<void*>(kButton), nullptr, nullptr);
    return top;
}

TEST(Display, WindowWithButtonAndEditTakesTypingAndClick) {
    ZT_ON_DISPLAY();
    HWND top = make_plain_window();
    ASSERT_TRUE(top);
    zui_show_window(top, SW_SHOW);
    zt::Tools tools;
    std::string geometry, name;
    unsigned long seen_xid = 0;
    ASSERT_TRUE(zt::Display::watch([&](HWND shown, unsigned long xid) {
        if (shown != top)
            return;
        seen_xid = xid;
        const POINT e = zt::centre_in_top(top, zui_get_dlg_item(top, kEdit));
        const POINT b = zt::centre_in_top(top, zui_get_dlg_item(top, kButton));
        const std::string id = std::to_string(xid);
        tools.start({"xdotool mousemove --sync --window " + id + " " + std::to_string(e.x) + " " +
                         std::to_string(e.y) + " click 1",
                     "xdotool type --delay 120 'aBc łą!'",
                     "xdotool mousemove --sync --window " + id + " " + std::to_string(b.x) + " " +
                         std::to_string(b.y) + " click 1"});
    })) << "the window layer did not load the display front end";
    run_loop(15);
    EXPECT_EQ(tools.wait(), (std::vector<int>{0, 0, 0}));
    EXPECT_FALSE(g_log.timed_out);
    EXPECT_EQ(g_log.clicked, 1);
    EXPECT_EQ(text(zui_get_dlg_item(top, kEdit)), u"aBc łą!");
    ASSERT_NE(seen_xid, 0u);
    // The GTK window has the layer's caption and client size.
    EXPECT_EQ(zt::tool_output("xdotool getwindowname " + std::to_string(seen_xid)),
              "Okno próbne\n");
    RECT client{};
    zui_get_client_rect(top, &client);
    // The GTK window is where the layer has the client area, and follows when the layer moves
    // and resizes it.
    for (int step = 0; step < 2; ++step) {
        SCOPED_TRACE(step);
        if (step == 1) {
            zui_move_window(top, 340, 260, 400, 240, 1);
            zt::pump(300);
        }
        POINT origin{0, 0};
        zui_client_to_screen(top, &origin);
        zui_get_client_rect(top, &client);
        const std::string at =
            zt::tool_output("xdotool getwindowgeometry " + std::to_string(seen_xid));
        EXPECT_NE(at.find("Position: " + std::to_string(origin.x) + "," + std::to_string(origin.y)),
                  std::string::npos)
            << at;
        EXPECT_NE(at.find("Geometry: " + std::to_string(client.right) + "x" +
                          std::to_string(client.bottom)),
                  std::string::npos)
            << at;
    }
    zui_destroy_window(top);
}

// Where the pictures of these tests are left to be looked at.
std::string shot_dir() {
    ::mkdir(ZORVA_SCREENSHOT_DIR, 0755);
    return ZORVA_SCREENSHOT_DIR;
}

HWND child(HWND top, const char16_t* cls, const char16_t* text, DWORD style, int x, int y, int cx,
           int cy, int id) {
    return zui_create_window_ex_w(
        0, w(cls), text ? w(text) : nullptr, WS_CHILD | WS_VISIBLE | style, x, y, cx, cy, top,
        reinterpret_cast<void*>(static_cast<intptr_t>(id)), nullptr, nullptr);
}

HTREEITEM tree_add(HWND tree, HTREEITEM parent, const char16_t* text) {
    TVINSERTSTRUCTW ins{};
    ins.hParent = parent;
    ins.hInsertAfter = TVI_LAST;
    ins.item.mask = TVIF_TEXT;
    ins.item.pszText = const_cast<WCHAR*>(w(text));
    return reinterpret_cast<HTREEITEM>(
        zui_send_message_w(tree, TVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&ins)));
}

void make_bold(HWND rich, int from, int to) {
    CHARRANGE r{from, to};
    zui_send_message_w(rich, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&r));
    CHARFORMAT2W f{};
    f.cbSize = sizeof f;
    f.dwMask = CFM_BOLD;
    f.dwEffects = CFE_BOLD;
    zui_send_message_w(rich, EM_SETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&f));
}

// Each kind of control shows the layer's state, a change in the layer reaches its widget at the
// next pass, and a password edit's widget holds placeholders, never the password.
TEST(Display, ControlsShowTheLayersStateAndFollowItsChanges) {
    ZT_ON_DISPLAY();
    HWND top = make_plain_window();
    HWND edit = zui_get_dlg_item(top, kEdit);
    zui_set_window_text_w(edit, w(u"Jan"));
    HWND pass = child(top, u"EDIT", nullptr, ES_PASSWORD | WS_BORDER, 20, 48, 120, 22, 20);
    zui_set_window_text_w(pass, w(u"Tajne1"));
    HWND check = child(top, u"BUTTON", u"&Zapamiętaj", BS_AUTOCHECKBOX, 130, 80, 150, 20, 21);
    HWND label = child(top, u"STATIC", u"&Nazwa && opis:", 0, 230, 20, 80, 20, 22);
    HWND list = child(top, u"LISTBOX", nullptr, WS_BORDER, 20, 110, 80, 50, 23);
    for (const char16_t* item : {u"Alfa", u"Beta", u"Gamma"})
        zui_send_message_w(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(w(item)));
    zui_send_message_w(list, LB_SETCURSEL, 1, 0);
    HWND combo = child(top, u"COMBOBOX", nullptr, CBS_DROPDOWNLIST, 110, 110, 80, 22, 24);
    for (const char16_t* item : {u"X", u"Y"})
        zui_send_message_w(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(w(item)));
    zui_send_message_w(combo, CB_SETCURSEL, 0, 0);
    HWND tree = child(top, u"SysTreeView32", nullptr, WS_BORDER, 200, 110, 100, 50, 25);
    HTREEITEM root = tree_add(tree, TVI_ROOT, u"Dokumenty");
    HTREEITEM leaf = tree_add(tree, root, u"Faktura");
    zui_send_message_w(tree, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(root));
    zui_send_message_w(tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(leaf));
    HWND rich =
        child(top, u"RichEdit20W", nullptr, ES_MULTILINE | ES_READONLY, 20, 165, 280, 30, 26);
    SETTEXTEX how{ST_DEFAULT, 1200};
    zui_send_message_w(rich, EM_SETTEXTEX, reinterpret_cast<WPARAM>(&how),
                       reinterpret_cast<LPARAM>(u"Zwykły gruby koniec"));
    make_bold(rich, 7, 12);

    zui_show_window(top, SW_SHOW);
    bool drawn = false;
    ASSERT_TRUE(zt::Display::watch([&](HWND, unsigned long) { drawn = true; }));
    zt::pump(5000, [&] { return drawn; });
    ASSERT_TRUE(drawn);
    using zt::Display;
    EXPECT_EQ(Display::shown(edit), "Jan");
    EXPECT_EQ(Display::shown(pass), "******");
    EXPECT_EQ(Display::shown(check), "[ ] _Zapamiętaj");
    EXPECT_EQ(Display::shown(zui_get_dlg_item(top, kButton)), "_Tak");
    EXPECT_EQ(Display::shown(label), "_Nazwa & opis:");
    EXPECT_EQ(Display::shown(list), "Alfa\n> Beta\nGamma");
    EXPECT_EQ(Display::shown(combo), "X");
    EXPECT_EQ(Display::shown(tree), "\u25BE Dokumenty\n>        Faktura");
    EXPECT_EQ(Display::shown(rich), "Zwykły *gruby* koniec");

    zui_set_window_text_w(edit, w(u"Anna"));
    zui_set_window_text_w(pass, w(u"ab"));
    zui_send_message_w(check, BM_SETCHECK, BST_CHECKED, 0);
    zui_send_message_w(list, LB_DELETESTRING, 0, 0);
    zui_send_message_w(list, LB_SETCURSEL, 1, 0);
    zui_send_message_w(combo, CB_SETCURSEL, 1, 0);
    zui_send_message_w(tree, TVM_EXPAND, TVE_COLLAPSE, reinterpret_cast<LPARAM>(root));
    zui_send_message_w(tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(root));
    make_bold(rich, 0, 6);
    zui_destroy_window(label);
    zui_enable_window(combo, 0);
    zui_show_window(list, SW_HIDE);
    zt::pump(300);
    EXPECT_EQ(Display::shown(edit), "Anna");
    EXPECT_EQ(Display::shown(pass), "**");
    EXPECT_EQ(Display::shown(check), "[x] _Zapamiętaj");
    EXPECT_EQ(Display::shown(list), "(hidden) Beta\n> Gamma");
    EXPECT_EQ(Display::shown(combo), "(disabled) Y");
    EXPECT_EQ(Display::shown(tree), "> \u25B8 Dokumenty");
    EXPECT_EQ(Display::shown(rich), "*Zwykły* *gruby* koniec");
    EXPECT_EQ(Display::shown(label), "(none)");
    zui_destroy_window(top);
}

// A double click on the display is the layer's double click: on the row of a list it lands on.
TEST(Display, ADoubleClickOnAListRowChoosesThatRow) {
    ZT_ON_DISPLAY();
    g_log = Log{};
    HWND top = make_plain_window();
    HWND list =
        child(top, u"LISTBOX", nullptr, LBS_NOTIFY | WS_BORDER | WS_TABSTOP, 130, 20, 120, 80, 30);
    for (const char16_t* item : {u"Alfa", u"Beta", u"Gamma", u"Delta"})
        zui_send_message_w(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(w(item)));
    zui_show_window(top, SW_SHOW);
    zt::Tools tools;
    unsigned long xid = 0;
    ASSERT_TRUE(zt::Display::watch([&](HWND, unsigned long id) {
        xid = id;
        // The middle of the third row, by the layer's row height (the system font's cell, 16).
        POINT p{4, 2 * 16 + 8};
        zui_client_to_screen(list, &p);
        zui_screen_to_client(top, &p);
        tools.start({"xdotool mousemove --sync --window " + std::to_string(xid) + " " +
                     std::to_string(p.x) + " " + std::to_string(p.y) +
                     " click --repeat 2 --delay 80 1"});
    }));
    run_loop(10);
    EXPECT_EQ(tools.wait(), (std::vector<int>{0}));
    EXPECT_EQ(g_log.double_clicked, 2);
    EXPECT_EQ(zt::Display::shown(list), "Alfa\nBeta\n> Gamma\nDelta");
    // And the person sees the selection on that row: the rows on the screen are the layer's.
    ASSERT_NE(xid, 0u);
    zt::pump(300);
    const std::string png = shot_dir() + "/list.png";
    ASSERT_EQ(zt::run_tool("import -window " + std::to_string(xid) + " '" + png + "'"), 0);
    cairo_surface_t* shot = cairo_image_surface_create_from_png(png.c_str());
    ASSERT_EQ(cairo_surface_status(shot), CAIRO_STATUS_SUCCESS);
    cairo_surface_flush(shot);
    // Selected: the blue of the theme's selection, far from the list's white and from the text.
    auto selected_at = [&](int row) {
        POINT p{60, row * 16 + 8};
        zui_client_to_screen(list, &p);
        zui_screen_to_client(top, &p);
        const auto* px = reinterpret_cast<const uint32_t*>(
            cairo_image_surface_get_data(shot) + p.y * cairo_image_surface_get_stride(shot));
        const uint32_t c = px[p.x];
        const int r = (c >> 16) & 0xFF, b = c & 0xFF;
        return b > r + 60;
    };
    EXPECT_FALSE(selected_at(1));
    EXPECT_TRUE(selected_at(2));
    EXPECT_FALSE(selected_at(3));
    cairo_surface_destroy(shot);
    zui_destroy_window(top);
}

// What a window manager sends when a person closes a window with its title bar's button.
void close_by_window_manager(unsigned long xid) {
    Display* d = XOpenDisplay(nullptr);
    ASSERT_NE(d, nullptr);
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = xid;
    e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(d, xid, False, NoEventMask, &e);
    XCloseDisplay(d);
}

// Closing by the window manager is the layer's WM_CLOSE: the window procedure decides, and a
// window that stays open stays on the screen.
TEST(Display, ClosingByTheWindowManagerIsWmClose) {
    ZT_ON_DISPLAY();
    g_log = Log{};
    HWND top = make_plain_window();
    zui_show_window(top, SW_SHOW);
    unsigned long xid = 0;
    ASSERT_TRUE(zt::Display::watch([&](HWND, unsigned long id) { xid = id; }));
    zt::pump(5000, [&] { return xid != 0; });
    ASSERT_NE(xid, 0u);
    close_by_window_manager(xid);
    zt::pump(5000, [&] { return g_log.closed > 0; });
    EXPECT_EQ(g_log.closed, 1);
    EXPECT_TRUE(zui_is_window(top));
    zt::pump(200);
    EXPECT_EQ(zt::tool_output("xdotool getwindowname " + std::to_string(xid)), "Okno próbne\n");
    zui_destroy_window(top);
}

// A window manager of the test's own, on a connection and a thread of its own: it maps and
// places what asks to be, as any manager does, and records the windows' requests to be kept
// above the others (window, 1 add or 0 remove).
class TestWindowManager {
  public:
    TestWindowManager() : d_(XOpenDisplay(nullptr)) {
        if (!d_)
            return;
        state_ = XInternAtom(d_, "_NET_WM_STATE", False);
        above_ = XInternAtom(d_, "_NET_WM_STATE_ABOVE", False);
        XSelectInput(d_, DefaultRootWindow(d_), SubstructureRedirectMask | SubstructureNotifyMask);
        XSync(d_, False);
        worker_ = std::thread([this] { run(); });
    }
    ~TestWindowManager() {
        stop_ = true;
        if (worker_.joinable())
            worker_.join();
        if (d_)
            XCloseDisplay(d_);
    }
    bool running() const { return d_ != nullptr; }
    std::vector<std::pair<unsigned long, long>> above_requests() {
        std::lock_guard hold(lock_);
        return above_requests_;
    }
    // Moves a window as the manager does when a person drags it by its title bar: the window
    // goes there, and the manager tells the client where it is now (a synthetic
    // ConfigureNotify in root coordinates).
    void drag(unsigned long xid, int x, int y) {
        std::lock_guard hold(lock_);
        drags_.push_back(Drag{xid, x, y});
    }

  private:
    struct Drag {
        unsigned long xid;
        int x, y;
    };

    void run_drags() {
        std::vector<Drag> drags;
        {
            std::lock_guard hold(lock_);
            drags.swap(drags_);
        }
        for (const Drag& g : drags) {
            XMoveWindow(d_, g.xid, g.x, g.y);
            XWindowAttributes a{};
            XGetWindowAttributes(d_, g.xid, &a);
            XEvent e{};
            e.xconfigure.type = ConfigureNotify;
            e.xconfigure.event = g.xid;
            e.xconfigure.window = g.xid;
            e.xconfigure.x = g.x;
            e.xconfigure.y = g.y;
            e.xconfigure.width = a.width;
            e.xconfigure.height = a.height;
            e.xconfigure.border_width = a.border_width;
            XSendEvent(d_, g.xid, False, StructureNotifyMask, &e);
        }
    }

    void run() {
        while (!stop_) {
            run_drags();
            while (XPending(d_)) {
                XEvent e;
                XNextEvent(d_, &e);
                if (e.type == MapRequest) {
                    XMapWindow(d_, e.xmaprequest.window);
                } else if (e.type == ConfigureRequest) {
                    const XConfigureRequestEvent& r = e.xconfigurerequest;
                    XWindowChanges c{r.x,     r.y,     r.width, r.height, r.border_width,
                                     r.above, r.detail};
                    XConfigureWindow(d_, r.window, static_cast<unsigned>(r.value_mask), &c);
                } else if (e.type == ClientMessage && e.xclient.message_type == state_ &&
                           static_cast<Atom>(e.xclient.data.l[1]) == above_) {
                    std::lock_guard hold(lock_);
                    above_requests_.emplace_back(e.xclient.window, e.xclient.data.l[0]);
                }
            }
            XFlush(d_);
            pollfd p{ConnectionNumber(d_), POLLIN, 0};
            ::poll(&p, 1, 20);
        }
    }

    Display* d_;
    Atom state_ = 0, above_ = 0;
    std::atomic<bool> stop_{false};
    std::mutex lock_;
    std::vector<std::pair<unsigned long, long>> above_requests_;
    std::vector<Drag> drags_;
    std::thread worker_;
};

// A top-most window of the layer asks the window manager to keep it above the others, and asks
// no more once the layer takes that away.
TEST(Display, ATopMostWindowAsksToBeKeptAbove) {
    ZT_ON_DISPLAY();
    TestWindowManager wm;
    ASSERT_TRUE(wm.running());
    HWND top = make_plain_window();
    zui_show_window(top, SW_SHOW);
    unsigned long xid = 0;
    ASSERT_TRUE(zt::Display::watch([&](HWND, unsigned long id) { xid = id; }));
    zt::pump(5000, [&] { return xid != 0; });
    ASSERT_NE(xid, 0u);
    zt::pump(200);
    EXPECT_TRUE(wm.above_requests().empty());
    using Requests = std::vector<std::pair<unsigned long, long>>;
    zui_set_window_pos(top, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    zt::pump(3000, [&] { return wm.above_requests().size() == 1; });
    EXPECT_EQ(wm.above_requests(), (Requests{{xid, 1}}));
    zui_set_window_pos(top, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    zt::pump(3000, [&] { return wm.above_requests().size() == 2; });
    EXPECT_EQ(wm.above_requests(), (Requests{{xid, 1}, {xid, 0}}));
    zui_destroy_window(top);
}

std::vector<POINT> g_moves; // the WM_MOVE messages of the dragged window

LRESULT CALLBACK_moved(HWND h, UINT m, WPARAM wp, LPARAM lp) {
    if (m == WM_MOVE)
        g_moves.push_back(
            POINT{static_cast<int16_t>(lp & 0xFFFF), static_cast<int16_t>((lp >> 16) & 0xFFFF)});
    return CALLBACK_plain(h, m, wp, lp);
}

// Where a window's client area is on the X screen.
POINT x_origin(unsigned long xid) {
    POINT p{-1, -1};
    if (Display* d = XOpenDisplay(nullptr)) {
        int x = 0, y = 0;
        ::Window child = 0;
        if (XTranslateCoordinates(d, xid, DefaultRootWindow(d), 0, 0, &x, &y, &child))
            p = POINT{x, y};
        XCloseDisplay(d);
    }
    return p;
}

// A window a person drags on the desktop moves the layer's window with it: its place, WM_MOVE
// and what the system reads back follow the screen, and clicks still land on its controls.
TEST(Display, AWindowDraggedOnTheDesktopMovesTheLayersWindow) {
    ZT_ON_DISPLAY();
    TestWindowManager wm;
    ASSERT_TRUE(wm.running());
    g_log = Log{};
    g_moves.clear();
    HWND top = zt::make_top_window(u"moved", CALLBACK_moved, COLOR_BTNFACE, u"Okno przesuwane", 200,
                                   150, 320, 200);
    HWND button =
        zui_create_window_ex_w(0, w(u"BUTTON"), w(u"&Tak"), WS_CHILD | WS_VISIBLE | WS_TABSTOP, 20,
                               80, 90, 26, top, reinterpret_cast<void*>(kButton), nullptr, nullptr);
    zui_show_window(top, SW_SHOW);
    unsigned long xid = 0;
    ASSERT_TRUE(zt::Display::watch([&](HWND, unsigned long id) { xid = id; }));
    zt::pump(5000, [&] { return xid != 0; });
    ASSERT_NE(xid, 0u);
    POINT before{0, 0};
    zui_client_to_screen(top, &before);
    zt::pump(5000, [&] {
        const POINT p = x_origin(xid);
        return p.x == before.x && p.y == before.y;
    });
    ASSERT_EQ(x_origin(xid).x, before.x);
    ASSERT_EQ(x_origin(xid).y, before.y);
    EXPECT_TRUE(g_moves.empty()) << "placing the window where the layer has it moves nothing";
    RECT old_rect{};
    zui_get_window_rect(top, &old_rect);

    wm.drag(xid, 530, 410);
    auto origin = [&] {
        POINT p{0, 0};
        zui_client_to_screen(top, &p);
        return p;
    };
    zt::pump(5000, [&] { return origin().x == 530 && origin().y == 410; });
    EXPECT_EQ(origin().x, 530);
    EXPECT_EQ(origin().y, 410);
    ASSERT_EQ(g_moves.size(), 1u);
    EXPECT_EQ(g_moves[0].x, 530);
    EXPECT_EQ(g_moves[0].y, 410);
    // The window rectangle and the normal placement moved by as much, at the same size.
    RECT r{};
    zui_get_window_rect(top, &r);
    EXPECT_EQ(r.left - old_rect.left, 530 - before.x);
    EXPECT_EQ(r.top - old_rect.top, 410 - before.y);
    EXPECT_EQ(r.right - r.left, old_rect.right - old_rect.left);
    EXPECT_EQ(r.bottom - r.top, old_rect.bottom - old_rect.top);
    WINDOWPLACEMENT wp{};
    wp.length = sizeof wp;
    ASSERT_TRUE(zui_get_window_placement(top, &wp));
    EXPECT_EQ(wp.rcNormalPosition.left, r.left);
    EXPECT_EQ(wp.rcNormalPosition.top, r.top);
    // The window stays where the person put it.
    zt::pump(300);
    EXPECT_EQ(x_origin(xid).x, 530);
    EXPECT_EQ(x_origin(xid).y, 410);
    EXPECT_EQ(g_moves.size(), 1u);
    // And a click on the button, at its place on the screen, is the button's.
    zt::Tools tools;
    tools.start({"xdotool mousemove --sync " + std::to_string(530 + 65) + " " +
                 std::to_string(410 + 93) + " click 1"});
    zt::pump(5000, [&] { return g_log.clicked > 0; });
    EXPECT_EQ(tools.wait(), (std::vector<int>{0}));
    EXPECT_EQ(g_log.clicked, 1);
    (void)button;
    // The program moving it afterwards moves it on the screen, and it stays there.
    zui_set_window_pos(top, nullptr, 100, 90, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    const POINT moved = origin();
    zt::pump(5000, [&] { return x_origin(xid).x == moved.x && x_origin(xid).y == moved.y; });
    zt::pump(300);
    EXPECT_EQ(x_origin(xid).x, moved.x);
    EXPECT_EQ(x_origin(xid).y, moved.y);
    EXPECT_EQ(origin().x, moved.x);
    EXPECT_EQ(g_moves.size(), 2u);
    zui_destroy_window(top);
}

intptr_t CALLBACK_ask(HWND dialog, UINT msg, WPARAM wp, LPARAM) {
    if (msg == WM_COMMAND && (wp >> 16) == BN_CLICKED && (wp & 0xFFFF) <= 3) {
        zui_end_dialog(dialog, static_cast<intptr_t>(wp & 0xFFFF));
        return 1;
    }
    return msg == WM_INITDIALOG;
}

// Keys typed on the display reach the layer's dialog manager: Enter presses the default button,
// Esc cancels, Alt with a marked letter presses that button, Tab moves the focus on.
TEST(Display, EnterEscMnemonicsAndTabFollowTheLayersRules) {
    ZT_ON_DISPLAY();
    const ZuiDialogItem items[] = {
        {IDOK, "BUTTON", BS_DEFPUSHBUTTON | WS_TABSTOP | WS_VISIBLE, 0, 10, 30, 50, 14, "&OK"},
        {IDCANCEL, "BUTTON", WS_TABSTOP | WS_VISIBLE, 0, 70, 30, 50, 14, "&Anuluj"},
        {3, "BUTTON", WS_TABSTOP | WS_VISIBLE, 0, 130, 30, 50, 14, "&Tak"}};
    const ZuiDialogTemplate ask = {nullptr, WS_POPUP | WS_CAPTION | DS_MODALFRAME | WS_VISIBLE,
                                   0,       0,
                                   0,       190,
                                   60,      "Pytanie",
                                   nullptr, nullptr,
                                   0,       3,
                                   items};
    struct Case {
        const char* keys;
        intptr_t answer;
    } cases[] = {{"Return", IDOK},
                 {"Escape", IDCANCEL},
                 {"alt+t", 3},
                 {"Tab Tab space", 3},
                 {"Tab Return", IDCANCEL}};
    // The program's window, whose showing loads the front end.
    HWND main = make_plain_window();
    zui_show_window(main, SW_SHOW);
    zt::Tools tools;
    zt::LoopGuard guard(30);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        const std::string keys = c.keys;
        ASSERT_TRUE(zt::Display::watch([&tools, keys, main](HWND top, unsigned long xid) {
            if (top != main)
                tools.start({"xdotool windowfocus --sync " + std::to_string(xid),
                             "xdotool key --delay 60 " + keys});
        }));
        EXPECT_EQ(zui_dialog_box_indirect_param(nullptr, &ask, main, CALLBACK_ask, 0), c.answer);
        EXPECT_EQ(tools.wait(), (std::vector<int>{0, 0}));
    }
    zui_destroy_window(main);
}

} // namespace

namespace {

constexpr UINT kMenuOpen = 901, kMenuEnd = 902;
UINT g_menu_command = 0;

LRESULT CALLBACK_menued(HWND h, UINT m, WPARAM wp, LPARAM lp) {
    if (m == WM_COMMAND) {
        g_menu_command = static_cast<UINT>(wp);
        zui_post_quit_message(0);
        return 0;
    }
    return zui_def_window_proc(h, m, wp, lp);
}

// A window's menu bar is on the screen above its client area, with its items; a person's click
// on "Plik" opens the pull-down, a click on "Koniec" in it is the window's command.
TEST(Display, TheMenuBarIsShownAndItsPullDownGivesTheCommand) {
    ZT_ON_DISPLAY();
    static const ZuiMenuItem items[] = {{0, 0, "&Plik"}, {1, kMenuOpen, "Otwórz"},
                                        {1, kMenuEnd, "Koniec"}, {0, 0, "Pomoc"},
                                        {1, 903, "O programie"}};
    static const ZuiMenuTemplate menus[] = {{ZUI_MENU_ID(5), 5, items}};
    HINSTANCE module = zui_module_of(reinterpret_cast<const void*>(&items));
    ASSERT_TRUE(zui_register_menus(module, menus, 1));
    HWND top = zt::make_top_window(u"menued", CALLBACK_menued, COLOR_WINDOW, u"Z menu", 200, 150,
                                   320, 200);
    HMENU menu = zui_load_menu_w(module, MAKEINTRESOURCEW(5));
    ASSERT_TRUE(zui_set_menu(top, menu));
    zui_show_window(top, SW_SHOW);
    zt::Tools to_bar, to_pull_down;
    unsigned long top_xid = 0;
    int pull_downs = 0;
    ASSERT_TRUE(zt::Display::watch([&](HWND h, unsigned long id) {
        auto click = [&](zt::Tools& tools, POINT p) {
            tools.start({"xdotool mousemove --sync --window " + std::to_string(id) + " " +
                         std::to_string(p.x) + " " + std::to_string(p.y) + " click 1"});
        };
        if (h == top) {
            top_xid = id;
            RECT r{};
            ASSERT_TRUE(zui_get_menu_item_rect(top, menu, 0, &r));
            POINT origin{0, 0};
            zui_client_to_screen(top, &origin);
            // The GTK window begins with the bar, 19 above the client area.
            click(to_bar, POINT{(r.left + r.right) / 2 - origin.x,
                                (r.top + r.bottom) / 2 - (origin.y - 19)});
            return;
        }
        ++pull_downs;
        RECT r{};
        ASSERT_TRUE(zui_get_menu_item_rect(top, zui_get_sub_menu(menu, 0), 1, &r));
        POINT p{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
        zui_screen_to_client(h, &p);
        click(to_pull_down, p);
    }));
    run_loop(10);
    EXPECT_EQ(to_bar.wait(), (std::vector<int>{0}));
    EXPECT_EQ(to_pull_down.wait(), (std::vector<int>{0}));
    EXPECT_EQ(pull_downs, 1);
    EXPECT_EQ(g_menu_command, kMenuEnd);
    // The bar as a person sees it: the button face, and the dark of "Plik" where the layer has
    // the item.
    ASSERT_NE(top_xid, 0u);
    zt::pump(300);
    const std::string png = shot_dir() + "/menu_bar.png";
    ASSERT_EQ(zt::run_tool("import -window " + std::to_string(top_xid) + " '" + png + "'"), 0);
    cairo_surface_t* shot = cairo_image_surface_create_from_png(png.c_str());
    ASSERT_EQ(cairo_surface_status(shot), CAIRO_STATUS_SUCCESS);
    cairo_surface_flush(shot);
    auto at = [&](int x, int y) {
        const auto* px = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(shot) +
                                                           y * cairo_image_surface_get_stride(shot));
        return px[x] & 0xFFFFFF;
    };
    EXPECT_EQ(at(2, 2), 0xC0C0C0u); // the bar
    EXPECT_EQ(at(2, 19 + 5), 0xFFFFFFu); // the client area under it (the window's white)
    int dark = 0;
    for (int y = 3; y < 16; ++y)
        for (int x = 6; x < 6 + 4 * 6; ++x)
            dark += (at(x, y) & 0xFF) < 0x60;
    EXPECT_GT(dark, 10) << "the text of \"Plik\"";
    cairo_surface_destroy(shot);
    zui_destroy_window(top);
    zui_unregister_menus(module);
}

} // namespace
