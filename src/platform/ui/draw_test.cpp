#include "platform/ui/draw.h"

#include "testing/ui_robot.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

const WCHAR* w(const char16_t* s) { return reinterpret_cast<const WCHAR*>(s); }

HINSTANCE this_module() { return zui_module_of(reinterpret_cast<const void*>(&this_module)); }

TEST(FontModel, MetricsAndExtentsFollowTheLogfont) {
    struct Case {
        const char* what;
        int height; // lfHeight, or with `points` the point size
        bool points;
        int width;
        int cell;
        int average;
    };
    const Case cases[] = {
        {"8 points", 8, true, 0, 13, 6},
        {"10 points", 10, true, 0, 16, 8},
        {"the dialog font 16 x 8", 16, false, 8, 16, 8},
        {"the caption font", -12, false, 0, 14, 7},
        {"height 0", 0, false, 0, 16, 8},
        {"positive height", 21, false, 0, 21, 10},
        {"explicit width", -11, false, 5, 13, 5},
    };
    HDC dc = zui_get_dc(nullptr);
    ASSERT_NE(dc, nullptr);
    const std::u16string polish = u"Zażółć gęślą";
    const char cp1250[] = "Za\xBF\xF3\xB3\xE6"; // "Zażółć": six bytes, six characters
    for (const Case& c : cases) {
        LOGFONTW lf{};
        lf.lfHeight = c.points ? zui_points_to_height(c.height) : c.height;
        lf.lfWidth = c.width;
        HFONT f = zui_create_font_indirect_w(&lf);
        HGDIOBJ old = zui_select_object(dc, f);
        TEXTMETRICW tm;
        ASSERT_TRUE(zui_get_text_metrics_w(dc, &tm)) << c.what;
        EXPECT_EQ(tm.tmHeight, c.cell) << c.what;
        EXPECT_EQ(tm.tmAveCharWidth, c.average) << c.what;
        EXPECT_EQ(tm.tmMaxCharWidth, c.average) << c.what;
        EXPECT_EQ(tm.tmAscent + tm.tmDescent, c.cell) << c.what;
        SIZE s;
        ASSERT_TRUE(zui_get_text_extent_point32_w(dc, w(polish.c_str()),
                                                  static_cast<int>(polish.size()), &s));
        EXPECT_EQ(s.cx, 12 * c.average) << c.what;
        EXPECT_EQ(s.cy, c.cell) << c.what;
        ASSERT_TRUE(zui_get_text_extent_point32_a(dc, cp1250, 6, &s));
        EXPECT_EQ(s.cx, 6 * c.average) << c.what;
        zui_select_object(dc, old);
        EXPECT_TRUE(zui_delete_object(f));
    }
    EXPECT_EQ(zui_points_to_height(8), -11);
    EXPECT_EQ(zui_points_to_height(9), -12);
    EXPECT_EQ(zui_points_to_height(10), -14);
    EXPECT_EQ(zui_release_dc(nullptr, dc), 1);
}

TEST(FontModel, TheCaptionFontAndTheDefaultGuiFont) {
    NONCLIENTMETRICSW m{};
    m.cbSize = sizeof m;
    ASSERT_TRUE(zui_system_parameters_info_w(SPI_GETNONCLIENTMETRICS, sizeof m, &m, 0));
    EXPECT_EQ(m.lfCaptionFont.lfHeight, -12);
    m.cbSize = 1;
    EXPECT_FALSE(zui_system_parameters_info_w(SPI_GETNONCLIENTMETRICS, sizeof m, &m, 0));
    HDC dc = zui_get_dc(nullptr);
    zui_select_object(dc, zui_get_stock_object(DEFAULT_GUI_FONT));
    TEXTMETRICW tm;
    zui_get_text_metrics_w(dc, &tm);
    EXPECT_EQ(tm.tmHeight, 13);
    EXPECT_EQ(tm.tmAveCharWidth, 6);
    zui_release_dc(nullptr, dc);
}

TEST(DrawObjects, CountsShowWhatWasNotFreedAndSharedObjectsStay) {
    const int before = zui_gdi_object_count();
    HBRUSH b = zui_create_solid_brush(RGB(1, 2, 3));
    LOGFONTA lfa{};
    lfa.lfHeight = -11;
    std::strcpy(lfa.lfFaceName, "Czcionka \xB3\xF3\x64\x9F"); // "Czcionka łódź" in 1250
    HFONT f = zui_create_font_indirect_a(&lfa);
    EXPECT_EQ(zui_gdi_object_count(), before + 2);
    LOGFONTW back{};
    ASSERT_EQ(zui_get_object_w(f, sizeof back, &back), static_cast<int>(sizeof back));
    EXPECT_EQ(std::u16string(reinterpret_cast<char16_t*>(back.lfFaceName)), u"Czcionka łódź");
    LOGBRUSH lb{};
    ASSERT_EQ(zui_get_object_w(b, sizeof lb, &lb), static_cast<int>(sizeof lb));
    EXPECT_EQ(lb.lbColor, RGB(1, 2, 3));

    // A selected object is not deleted from under its context.
    HDC dc = zui_get_dc(nullptr);
    EXPECT_EQ(zui_select_object(dc, f), zui_get_stock_object(SYSTEM_FONT));
    EXPECT_FALSE(zui_delete_object(f));
    EXPECT_EQ(zui_select_object(dc, zui_get_stock_object(SYSTEM_FONT)), f);
    EXPECT_EQ(zui_release_dc(nullptr, dc), 1);
    EXPECT_TRUE(zui_delete_object(f));
    EXPECT_TRUE(zui_delete_object(b));
    EXPECT_FALSE(zui_delete_object(b)); // gone
    EXPECT_EQ(zui_gdi_object_count(), before);

    // Stock objects, system brushes and icons are shared: deleting them does nothing.
    for (HGDIOBJ shared : {zui_get_stock_object(WHITE_BRUSH), zui_get_stock_object(BLACK_BRUSH),
                           zui_get_stock_object(SYSTEM_FIXED_FONT),
                           zui_get_stock_object(DEFAULT_GUI_FONT),
                           static_cast<HGDIOBJ>(zui_get_sys_color_brush(COLOR_BTNFACE))}) {
        ASSERT_NE(shared, nullptr);
        EXPECT_FALSE(zui_delete_object(shared));
        EXPECT_GT(zui_get_object_w(shared, 0, nullptr), 0);
    }
    HICON icon = zui_load_icon_w(nullptr, IDI_WARNING);
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(zui_load_icon_w(nullptr, IDI_WARNING), icon);
    EXPECT_FALSE(zui_destroy_icon(icon));
    EXPECT_EQ(zui_load_icon_w(nullptr, IDI_WARNING), icon);
    for (const WCHAR* id : {IDI_INFORMATION, IDI_ERROR, IDI_QUESTION, IDI_APPLICATION})
        EXPECT_NE(zui_load_icon_w(nullptr, id), nullptr);
    HCURSOR arrow = zui_load_cursor_w(nullptr, IDC_ARROW);
    ASSERT_NE(arrow, nullptr);
    EXPECT_EQ(zui_load_cursor_w(nullptr, IDC_ARROW), arrow);
    EXPECT_FALSE(zui_delete_object(arrow));
    EXPECT_EQ(zui_load_cursor_w(nullptr, IDI_WARNING), nullptr);
    EXPECT_EQ(zui_load_cursor_w(this_module(), IDC_ARROW), nullptr);
    EXPECT_EQ(zui_get_sys_color(COLOR_WINDOW), RGB(255, 255, 255));
    EXPECT_EQ(zui_get_sys_color(COLOR_BTNTEXT), RGB(0, 0, 0));
    EXPECT_EQ(zui_gdi_object_count(), before);
}

// The painting window of these tests: counts its paints and draws a line of text.
thread_local int t_paints = 0;
thread_local RECT t_painted{};
thread_local BOOL t_erase_left = 0;

LRESULT CALLBACK_painter(HWND h, UINT m, WPARAM wp, LPARAM lp) {
    if (m == WM_PAINT) {
        ++t_paints;
        PAINTSTRUCT ps;
        HDC dc = zui_begin_paint(h, &ps);
        t_painted = ps.rcPaint;
        t_erase_left = ps.fErase;
        zui_set_text_color(dc, RGB(0, 0, 128));
        zui_set_bk_mode(dc, TRANSPARENT);
        zui_text_out_a(dc, 4, 5, "Gotowe \xB3", 8);
        zui_end_paint(h, &ps);
        return 0;
    }
    return zui_def_window_proc(h, m, wp, lp);
}

class Paint : public ::testing::Test {
  protected:
    void SetUp() override {
        t_paints = 0;
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = CALLBACK_painter;
        wc.hInstance = this_module();
        wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<uintptr_t>(COLOR_BTNFACE + 1));
        wc.lpszClassName = w(u"painter");
        ASSERT_NE(zui_register_class_w(&wc), 0);
        wc.lpfnWndProc = zui_def_window_proc;
        wc.lpszClassName = w(u"plain");
        ASSERT_NE(zui_register_class_w(&wc), 0);
    }
    void TearDown() override {
        HWND all[16];
        const int n = zui_list_windows(nullptr, all, 16);
        for (int i = 0; i < n && i < 16; ++i)
            zui_destroy_window(all[i]);
        pump();
        zui_unregister_class_w(w(u"painter"), this_module());
        zui_unregister_class_w(w(u"plain"), this_module());
    }
    // Dispatches what the queue holds; the count of WM_PAINT messages.
    static int pump() {
        int paints = 0;
        MSG m;
        for (int guard = 0; guard < 100 && zui_peek_message(&m, nullptr, 0, 0, PM_REMOVE);
             ++guard) {
            paints += m.message == WM_PAINT;
            zui_dispatch_message(&m);
        }
        return paints;
    }
    static HWND make(const char16_t* cls, DWORD style) {
        return zui_create_window_ex_w(0, w(cls), nullptr, style, 0, 0, 106, 81, nullptr,
                                      nullptr, this_module(), nullptr);
    }
};

TEST_F(Paint, AShownWindowPaintsOnceWithItsBackgroundErased) {
    HWND h = make(u"painter", WS_POPUP | WS_BORDER);
    EXPECT_EQ(pump(), 0); // hidden: nothing to paint
    zui_show_window(h, SW_SHOWNA);
    EXPECT_NE(zui_get_queue_status() & QS_PAINT, 0u);
    EXPECT_EQ(pump(), 1);
    EXPECT_EQ(pump(), 0); // validated: a second pump paints nothing
    EXPECT_EQ(t_painted.right, 104);
    EXPECT_EQ(t_painted.bottom, 79);
    EXPECT_FALSE(t_erase_left); // the default procedure erased with the class brush
    const auto drawn = zt::UiRobot::take_drawing(h);
    ASSERT_EQ(drawn.size(), 2u);
    EXPECT_EQ(drawn[0].op.kind, ZUI_DRAW_FILL);
    EXPECT_EQ(drawn[0].op.color, zui_get_sys_color(COLOR_BTNFACE));
    EXPECT_EQ(drawn[0].op.rect.right, 104);
    EXPECT_EQ(drawn[1].op.kind, ZUI_DRAW_TEXT);
    EXPECT_EQ(drawn[1].text, u"Gotowe ł");
    EXPECT_EQ(drawn[1].op.color, RGB(0, 0, 128));
    EXPECT_EQ(drawn[1].op.bk_mode, TRANSPARENT);
    // The system font: 8 wide, 16 high.
    EXPECT_EQ(drawn[1].op.rect.left, 4);
    EXPECT_EQ(drawn[1].op.rect.right, 4 + 8 * 8);
    EXPECT_EQ(drawn[1].op.rect.bottom, 5 + 16);
    EXPECT_TRUE(zt::UiRobot::take_drawing(h).empty()); // read and cleared
}

TEST_F(Paint, InvalidatedRectanglesUniteAndUpdateWindowPaintsAtOnce) {
    HWND h = make(u"painter", WS_POPUP | WS_VISIBLE);
    pump();
    const RECT a{10, 10, 20, 20}, b{50, 5, 60, 15};
    zui_invalidate_rect(h, &a, 0);
    zui_invalidate_rect(h, &b, 0);
    RECT u;
    ASSERT_TRUE(zui_get_update_rect(h, &u, 0));
    EXPECT_EQ((std::vector<int>{u.left, u.top, u.right, u.bottom}),
              (std::vector<int>{10, 5, 60, 20}));
    t_paints = 0;
    zui_update_window(h); // no queue involved
    EXPECT_EQ(t_paints, 1);
    EXPECT_EQ(t_painted.left, 10);
    EXPECT_EQ(t_painted.top, 5);
    EXPECT_EQ(zt::UiRobot::take_drawing(h).size(), 1u); // not erased: only the text
    EXPECT_EQ(pump(), 0);
    zui_update_window(h);
    EXPECT_EQ(t_paints, 1); // nothing to paint
    // A rectangle that covers the update area validates it; a smaller one does not.
    zui_invalidate_rect(h, &a, 1);
    zui_validate_rect(h, &b);
    EXPECT_TRUE(zui_get_update_rect(h, nullptr, 0));
    zui_validate_rect(h, nullptr);
    EXPECT_FALSE(zui_get_update_rect(h, nullptr, 0));
    EXPECT_EQ(pump(), 0);
    // Outside the client area: nothing.
    const RECT outside{500, 500, 600, 600};
    zui_invalidate_rect(h, &outside, 1);
    EXPECT_EQ(pump(), 0);
    // A hidden window is not painted, but keeps its update area for when it shows.
    zui_show_window(h, SW_HIDE);
    zui_invalidate_rect(h, nullptr, 1);
    EXPECT_EQ(pump(), 0);
    zui_show_window(h, SW_SHOWNA);
    EXPECT_EQ(pump(), 1);
}

TEST_F(Paint, AnUnhandledPaintIsValidatedByTheDefaultProcedure) {
    HWND h = make(u"plain", WS_POPUP | WS_VISIBLE);
    HWND child = zui_create_window_ex_w(0, w(u"plain"), nullptr, WS_CHILD | WS_VISIBLE, 5, 5, 10,
                                        10, h, nullptr, this_module(), nullptr);
    EXPECT_EQ(pump(), 2); // the window and its child
    EXPECT_EQ(pump(), 0);
    const auto drawn = zt::UiRobot::take_drawing(child);
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0].op.rect.right, 10);
}

TEST_F(Paint, ContextsRecordInClientCoordinatesAndAreReleasedByTheirOwnWindow) {
    HWND a = make(u"plain", WS_POPUP);
    HWND b = make(u"plain", WS_POPUP);
    HDC dc = zui_get_dc(a);
    ASSERT_NE(dc, nullptr);
    EXPECT_EQ(zui_release_dc(b, dc), 0); // not b's: the caller logs "ReleaseDC failed"
    HBRUSH brush = zui_create_solid_brush(RGB(9, 9, 9));
    const RECT r{1, 2, 3, 4};
    zui_fill_rect(dc, &r, brush);
    zui_move_to_ex(dc, 0, 10, nullptr);
    zui_line_to(dc, 30, 10);
    zui_line_to(dc, 30, 0);
    zui_draw_icon(dc, 7, 8, zui_load_icon_w(nullptr, IDI_INFORMATION));
    zui_set_bk_color(dc, RGB(200, 0, 0));
    zui_text_out_w(dc, 0, 0, w(u"ąę"), 2);
    EXPECT_EQ(zui_release_dc(a, dc), 1);
    EXPECT_EQ(zui_release_dc(a, dc), 0); // already released
    EXPECT_TRUE(zui_delete_object(brush));
    const auto drawn = zt::UiRobot::take_drawing(a);
    ASSERT_EQ(drawn.size(), 5u);
    EXPECT_EQ(drawn[0].op.color, RGB(9, 9, 9));
    EXPECT_EQ(drawn[1].op.kind, ZUI_DRAW_LINE);
    EXPECT_EQ((std::vector<int>{drawn[2].op.rect.left, drawn[2].op.rect.top,
                                drawn[2].op.rect.right, drawn[2].op.rect.bottom}),
              (std::vector<int>{30, 10, 30, 0}));
    EXPECT_EQ(drawn[3].op.kind, ZUI_DRAW_ICON);
    EXPECT_EQ(drawn[3].op.rect.right, 7 + 32);
    EXPECT_EQ(drawn[4].text, u"ąę");
    EXPECT_EQ(drawn[4].op.background, RGB(200, 0, 0));
    EXPECT_EQ(drawn[4].op.bk_mode, OPAQUE);
    EXPECT_EQ(drawn[4].op.rect.right, 16); // two units of the system font
    EXPECT_TRUE(zt::UiRobot::take_drawing(b).empty());
    // A new context starts the window's record again.
    dc = zui_get_dc(a);
    zui_text_out_w(dc, 0, 0, w(u"x"), 1);
    zui_release_dc(a, dc);
    dc = zui_get_dc(a);
    zui_release_dc(a, dc);
    EXPECT_TRUE(zt::UiRobot::take_drawing(a).empty());
}

TEST(Beeps, AreRecordedInOrderAndToldToTheFrontEnd) {
    zui_clear_beeps();
    zt::UiRobot robot;
    zui_message_beep(MB_ICONQUESTION);
    zui_message_beep(MB_ICONERROR);
    UINT beeps[4];
    ASSERT_EQ(zui_get_beeps(beeps, 4), 2);
    EXPECT_EQ(beeps[0], MB_ICONQUESTION);
    EXPECT_EQ(beeps[1], MB_ICONERROR);
    EXPECT_EQ(robot.beeps(), (std::vector<UINT>{MB_ICONQUESTION, MB_ICONERROR}));
    zui_clear_beeps();
    EXPECT_EQ(zui_get_beeps(nullptr, 0), 0);
}

} // namespace

namespace {

const uint32_t kRed16[16 * 16] = {0xFFFF0000};
const uint32_t kRed32[32 * 32] = {0xFFFF0000};
const uint32_t kBlue48[48 * 48] = {0xFF0000FF};
const ZuiIconImage kSizes[] = {{32, 32, kRed32}, {16, 16, kRed16}, {48, 48, kBlue48}};
const ZuiIconImage kOne[] = {{16, 16, kRed16}};
const ZuiIconResource kTable[] = {{128, 3, kSizes}, {129, 1, kOne}};

// A module's icons: loaded by number, the same handle each time, the image nearest a size,
// drawn at the icon size, kept by a window through WM_SETICON; gone with the module's table.
TEST_F(Paint, ModuleIconsAreLoadedByNumberDrawnAndKeptByTheirWindow) {
    HINSTANCE module = this_module();
    EXPECT_EQ(zui_load_icon_w(module, MAKEINTRESOURCEW(128)), nullptr); // none registered
    EXPECT_EQ(zui_get_last_error(), 1813u);
    const ZuiIconImage no_pixels[] = {{16, 16, nullptr}};
    const ZuiIconResource bad[] = {{130, 1, no_pixels}};
    EXPECT_FALSE(zui_register_icons(module, bad, 1));
    EXPECT_FALSE(zui_register_icons(nullptr, kTable, 2));
    ASSERT_TRUE(zui_register_icons(module, kTable, 2));
    HICON large = zui_load_icon_w(module, MAKEINTRESOURCEW(128));
    HICON small = zui_load_icon_w(module, MAKEINTRESOURCEW(129));
    ASSERT_NE(large, nullptr);
    ASSERT_NE(small, nullptr);
    EXPECT_NE(large, small);
    EXPECT_EQ(zui_load_icon_w(module, MAKEINTRESOURCEW(128)), large);
    EXPECT_EQ(zui_load_icon_w(module, MAKEINTRESOURCEW(131)), nullptr);
    EXPECT_EQ(zui_load_icon_w(nullptr, MAKEINTRESOURCEW(128)), nullptr); // not a system icon
    EXPECT_FALSE(zui_destroy_icon(large)); // shared

    struct Want {
        int size;
        int width;
    };
    for (const Want& c : {Want{32, 32}, Want{16, 16}, Want{24, 32}, Want{20, 16}, Want{100, 48},
                          Want{0, 16}}) {
        ZuiIconImage image{};
        ASSERT_TRUE(zui_get_icon_image(large, c.size, &image)) << c.size;
        EXPECT_EQ(image.width, c.width) << c.size;
    }
    ZuiIconImage image{};
    EXPECT_FALSE(zui_get_icon_image(zui_load_icon_w(nullptr, IDI_ERROR), 32, &image));

    HWND h = make(u"plain", WS_POPUP | WS_CAPTION);
    EXPECT_EQ(zui_send_message_w(h, WM_GETICON, ICON_BIG, 0), 0);
    EXPECT_EQ(zui_send_message_w(h, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(large)), 0);
    zui_send_message_w(h, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small));
    EXPECT_EQ(zui_send_message_w(h, WM_GETICON, ICON_BIG, 0), reinterpret_cast<LRESULT>(large));
    EXPECT_EQ(zui_send_message_w(h, WM_GETICON, ICON_SMALL, 0), reinterpret_cast<LRESULT>(small));
    HDC dc = zui_get_dc(h);
    EXPECT_TRUE(zui_draw_icon(dc, 3, 4, large));
    const auto drawn = zt::UiRobot::take_drawing(h);
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0].op.kind, ZUI_DRAW_ICON);
    EXPECT_EQ(drawn[0].op.icon, large);
    EXPECT_EQ((std::vector<int>{drawn[0].op.rect.left, drawn[0].op.rect.top,
                                drawn[0].op.rect.right, drawn[0].op.rect.bottom}),
              (std::vector<int>{3, 4, 35, 36}));

    // Registering again keeps the numbers' handles; removing the table ends them.
    ASSERT_TRUE(zui_register_icons(module, kTable + 1, 1));
    EXPECT_EQ(zui_load_icon_w(module, MAKEINTRESOURCEW(129)), small);
    EXPECT_EQ(zui_load_icon_w(module, MAKEINTRESOURCEW(128)), nullptr);
    EXPECT_TRUE(zui_unregister_icons(module));
    EXPECT_FALSE(zui_unregister_icons(module));
    EXPECT_FALSE(zui_draw_icon(dc, 0, 0, small));
    EXPECT_FALSE(zui_get_icon_image(small, 16, &image));
    EXPECT_EQ(zui_release_dc(h, dc), 1);
}

} // namespace
