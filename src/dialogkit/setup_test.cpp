#include "dialogkit/setup.h"
#include "dialogkit/setup_internal.h"

#include "dialogkit/dialogkit_testing.h"

#include "basekit/diag_log_testing.h"
#include "testing/temp_dir.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

const WCHAR* w(const char16_t* s) { return reinterpret_cast<const WCHAR*>(s); }

TEST(Setup, TheDialogFontAndTheDrawingCache) {
    LOGFONTW lf{};
    ASSERT_GT(zui_get_object_w(GetZorvaFont(), sizeof lf, &lf), 0);
    EXPECT_EQ(lf.lfHeight, 16);
    EXPECT_EQ(lf.lfWidth, 8);
    EXPECT_EQ(lf.lfWeight, 400);
    EXPECT_EQ(lf.lfCharSet, 238);
    EXPECT_FALSE(lf.lfItalic || lf.lfUnderline || lf.lfStrikeOut);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(lf.lfFaceName)), u"Courier New CE");
    const dk::DrawingCache& c = dk::lib().cache;
    EXPECT_EQ(c.char_width, 8);
    EXPECT_EQ(c.char_height, 16);
    EXPECT_EQ(c.icon_slot_width, 48);
    EXPECT_EQ(c.icon_height, 32);
    EXPECT_EQ(c.panel_brush.handle, zui_get_sys_color_brush(COLOR_BTNFACE));
    EXPECT_FALSE(c.panel_brush.owned);
    EXPECT_FALSE(c.white_brush.owned);
    EXPECT_TRUE(c.black_brush.owned);
    LOGBRUSH b{};
    ASSERT_GT(zui_get_object_w(c.black_brush.handle, sizeof b, &b), 0);
    EXPECT_EQ(b.lbColor, RGB(0, 0, 0));
    EXPECT_EQ(c.question, zui_load_icon_w(nullptr, IDI_QUESTION));
    EXPECT_EQ(c.panel_color, zui_get_sys_color(COLOR_BTNFACE));
}

TEST(Setup, TheClassesOfTheLibrary) {
    struct Case {
        const char16_t* name;
        int extra;
        bool cursor;
        HBRUSH background;
        UINT style;
    };
    const HBRUSH panel = zui_get_sys_color_brush(COLOR_BTNFACE);
    const HBRUSH white = static_cast<HBRUSH>(zui_get_stock_object(WHITE_BRUSH));
    const UINT redraw = CS_HREDRAW | CS_VREDRAW;
    const Case cases[] = {
        {u"dial_win", 16, true, panel, redraw},
        {u"dial_txt", 0, true, panel, redraw},
        {u"dial_per", 0, true, white, redraw},
        {u"dial_but", 0, true, panel, redraw},
        {u"zorva_dialog_class", DLGWINDOWEXTRA + 8, false, nullptr, redraw | CS_GLOBALCLASS},
    };
    for (const Case& c : cases) {
        WNDCLASSEXW info{};
        ASSERT_TRUE(zui_get_class_info_w(GethInstanceDialogKit(), w(c.name), &info));
        EXPECT_EQ(info.cbWndExtra, c.extra);
        EXPECT_EQ(info.hCursor != nullptr, c.cursor);
        EXPECT_EQ(info.hbrBackground, c.background);
        EXPECT_EQ(info.style, c.style);
    }
    // The template class is global: another module finds it too, with the dialog manager's
    // procedure.
    WNDCLASSEXW info{};
    ASSERT_TRUE(zui_get_class_info_w(nullptr, w(u"zorva_dialog_class"), &info));
    EXPECT_EQ(info.lpfnWndProc, zui_def_dlg_proc);
}

TEST(Setup, Switches) {
    EXPECT_EQ(SetAlwaysOnTop(5), 1);
    EXPECT_EQ(SetAlwaysOnTop(0), 0);
    EXPECT_EQ(SetWindowsCodePageForDialogs(1), 1);
    EXPECT_EQ(IsWindowsCodePageForDialogs(), 1);
    EXPECT_EQ(dk::shown_byte(0xA5), 0xA5);
    EXPECT_EQ(SetWindowsCodePageForDialogs(0), 0);
    EXPECT_EQ(IsWindowsCodePageForDialogs(), 0);
    EXPECT_EQ(dk::shown_byte(0xA5), 0xD1); // Mazovia "Ń" shown as Windows-1250
    EXPECT_EQ(GetDialogHWND(), nullptr);
}

HWND top_level(DWORD style, int x, int y, int width, int height) {
    return zui_create_window_ex_a(0, "STATIC", "top", style, x, y, width, height, nullptr, nullptr,
                                  nullptr, nullptr);
}

TEST(Setup, TheMainWindowIsTheLargestWithASystemMenu) {
    EXPECT_EQ(GetMainWindow(), nullptr);
    HWND plain = top_level(WS_POPUP, 0, 0, 900, 900);
    EXPECT_EQ(GetMainWindow(), nullptr) << "no window with a system menu";
    HWND wide = top_level(WS_POPUP | WS_SYSMENU, 0, 0, 500, 100);
    HWND tall = top_level(WS_POPUP | WS_SYSMENU, 0, 0, 100, 500);
    // Neither is both wider and taller: the one listed first (the newest) stays.
    EXPECT_EQ(GetMainWindow(), tall);
    HWND big = top_level(WS_POPUP | WS_SYSMENU, 0, 0, 600, 600);
    EXPECT_EQ(GetMainWindow(), big);
    for (HWND h : {plain, wide, tall, big})
        zui_destroy_window(h);
}

RECT rect_of(HWND h) {
    RECT r{};
    zui_get_window_rect(h, &r);
    return r;
}

TEST(Setup, Centring) {
    // 1280 x 1024 screen.  Without a parent: the screen's centre, negative when larger.
    HWND huge = top_level(WS_POPUP, 0, 0, 1500, 1100);
    EXPECT_TRUE(CentrujOknoEx(huge));
    EXPECT_EQ(rect_of(huge).left, -110);
    EXPECT_EQ(rect_of(huge).top, -38);
    EXPECT_EQ(rect_of(huge).right - rect_of(huge).left, 1500);

    dkt::NoticeWindow parent(400, 300, WS_POPUP); // client = window: 400 x 300 at 100, 100
    HWND owned = zui_create_window_ex_a(0, "STATIC", "owned", WS_POPUP, 0, 0, 100, 50,
                                        parent.hwnd(), nullptr, nullptr, nullptr);
    ZorvaSetupDialogFunc(owned);
    EXPECT_EQ(rect_of(owned).left, 100 + 200 - 50);
    EXPECT_EQ(rect_of(owned).top, 100 + 150 - 25);

    // Kept on the screen: a parent near the right edge pulls it back to end at the edge.
    zui_move_window(parent.hwnd(), 1200, 0, 400, 300, 0);
    CentrujOknoEx(owned);
    EXPECT_EQ(rect_of(owned).right, 1280);
    // Larger than the screen on one axis: centred on the screen on that axis.
    HWND owned_huge = zui_create_window_ex_a(0, "STATIC", "x", WS_POPUP, 0, 0, 1400, 50,
                                             parent.hwnd(), nullptr, nullptr, nullptr);
    CentrujOknoEx(owned_huge);
    EXPECT_EQ(rect_of(owned_huge).left, -60);

    // A child: placed in its parent's client coordinates.
    zui_move_window(parent.hwnd(), 100, 100, 400, 300, 0);
    HWND child = zui_create_window_ex_a(0, "STATIC", "child", WS_CHILD, 0, 0, 100, 50,
                                        parent.hwnd(), nullptr, nullptr, nullptr);
    CentrujOknoEx(child);
    RECT r = rect_of(child);
    POINT p{r.left, r.top};
    zui_screen_to_client(parent.hwnd(), &p);
    EXPECT_EQ(p.x, 150);
    EXPECT_EQ(p.y, 125);

    // A minimised parent: the screen's centre.
    zui_show_window(parent.hwnd(), SW_MINIMIZE);
    CentrujOknoEx(owned);
    EXPECT_EQ(rect_of(owned).left, (1280 - 100) / 2);
    for (HWND h : {huge, owned, owned_huge})
        zui_destroy_window(h);
    EXPECT_FALSE(CentrujOknoEx(nullptr));
}

TEST(Setup, TextHelpers) {
    HWND h = top_level(WS_POPUP, 0, 0, 10, 10);
    // "Żółw" in EX_MAZOVIA (Mazovia bytes) shows as UTF-16.
    dk::set_window_text_exmaz(h, "\xA1\xA2\x92w");
    EXPECT_EQ(dkt::text_of(h), u"Żółw");
    dk::set_window_text_exmaz(h, nullptr); // nothing
    EXPECT_EQ(dkt::text_of(h), u"Żółw");
    dk::set_window_text_exmaz(nullptr, "x");

    // Item text back to EX_MAZOVIA: at most 40 characters, and never past the destination.
    HWND dialog = top_level(WS_POPUP, 0, 0, 10, 10);
    HWND item = zui_create_window_ex_a(0, "EDIT", nullptr, WS_CHILD, 0, 0, 10, 10, dialog,
                                       reinterpret_cast<void*>(7), nullptr, nullptr);
    zui_set_window_text_w(item, w(u"Żółw0123456789012345678901234567890123456789"));
    char out[64];
    EXPECT_EQ(dk::get_item_text_exmaz(dialog, 7, out, sizeof out), 40);
    EXPECT_EQ(std::string(out, 4), "\xA1\xA2\x92w");
    char small[5];
    std::memset(small, 'x', sizeof small);
    EXPECT_EQ(dk::get_item_text_exmaz(dialog, 7, small, sizeof small), 4);
    EXPECT_EQ(std::string(small), "\xA1\xA2\x92w");

    char buf[16] = {};
    char* end = dk::copy_to_end(dk::copy_to_end(buf, "ab"), "cd");
    EXPECT_EQ(end, buf + 4);
    EXPECT_STREQ(buf, "abcd");
    zui_destroy_window(dialog);
    zui_destroy_window(h);
}

TEST(Setup, AContextThatCannotBeReleasedIsLogged) {
    zt::TempDir tmp;
    logtest::LogCapture log(tmp);
    HWND h = top_level(WS_POPUP, 0, 0, 10, 10);
    HDC dc = zui_get_dc(nullptr);
    dk::release_dc(h, dc); // not that window's context
    EXPECT_NE(log.text().find("ReleaseDC failed"), std::string::npos) << log.text();
    dk::release_dc(nullptr, dc);
    zui_destroy_window(h);
}

} // namespace
