// Menus: templates into menu objects, a window's menu bar and its geometry, and the pull-downs
// a person opens and chooses from with the mouse.
#include "platform/ui/menu.h"

#include "platform/ui/dialog.h"
#include "testing/ui_robot.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

HINSTANCE this_module() { return zui_module_of(reinterpret_cast<const void*>(&this_module)); }

const ZuiMenuItem kItems[] = {
    {0, 0, "&Plik"},
    {1, 101, "&Otwórz"},
    {1, 0, nullptr},
    {1, 102, "&Koniec"},
    {0, 0, "Pomoc"},
    {1, 0, "W sieci"},
    {2, 201, "Strona"},
    {2, 202, "Kontakt"},
    {1, 203, "O programie"},
};
const ZuiMenuTemplate kMenus[] = {{ZUI_MENU_ID(7), 9, kItems}};

std::u16string text_of(HMENU m, UINT item, UINT flags) {
    WCHAR buf[64];
    const int n = zui_get_menu_string_w(m, item, buf, 64, flags);
    return std::u16string(reinterpret_cast<const char16_t*>(buf), static_cast<std::size_t>(n));
}

TEST(Menus, TemplatesBecomeMenusOfPullDownsSubmenusAndSeparators) {
    const ZuiMenuItem too_deep[] = {{0, 0, "a"}, {2, 1, "b"}};
    const ZuiMenuItem starts_deep[] = {{1, 1, "a"}};
    const ZuiMenuTemplate bad[] = {{ZUI_MENU_ID(8), 2, too_deep}, {ZUI_MENU_ID(9), 1, starts_deep}};
    EXPECT_FALSE(zui_register_menus(this_module(), bad, 1));
    EXPECT_FALSE(zui_register_menus(this_module(), bad + 1, 1));
    EXPECT_FALSE(zui_register_menus(nullptr, kMenus, 1));
    ASSERT_TRUE(zui_register_menus(this_module(), kMenus, 1));
    EXPECT_EQ(zui_load_menu_w(this_module(), MAKEINTRESOURCEW(8)), nullptr);
    EXPECT_EQ(zui_get_last_error(), 1814u);

    HMENU m = zui_load_menu_w(this_module(), MAKEINTRESOURCEW(7));
    ASSERT_NE(m, nullptr);
    EXPECT_NE(zui_load_menu_w(this_module(), MAKEINTRESOURCEW(7)), m); // a new menu each time
    ASSERT_EQ(zui_get_menu_item_count(m), 2);
    EXPECT_EQ(text_of(m, 0, MF_BYPOSITION), u"&Plik");
    EXPECT_EQ(zui_get_menu_item_id(m, 0), static_cast<UINT>(-1));
    HMENU file = zui_get_sub_menu(m, 0), help = zui_get_sub_menu(m, 1);
    ASSERT_NE(file, nullptr);
    ASSERT_NE(help, nullptr);
    struct Row {
        HMENU menu;
        int position;
        UINT id;
        std::u16string text;
    };
    HMENU web = zui_get_sub_menu(help, 0);
    for (const Row& r : {Row{file, 0, 101, u"&Otwórz"}, Row{file, 1, 0, u""},
                         Row{file, 2, 102, u"&Koniec"}, Row{help, 0, static_cast<UINT>(-1), u"W sieci"},
                         Row{help, 1, 203, u"O programie"}, Row{web, 0, 201, u"Strona"},
                         Row{web, 1, 202, u"Kontakt"}}) {
        EXPECT_EQ(zui_get_menu_item_id(r.menu, r.position), r.id) << r.position;
        EXPECT_EQ(text_of(r.menu, static_cast<UINT>(r.position), MF_BYPOSITION), r.text);
    }
    EXPECT_EQ(zui_get_menu_item_count(file), 3);
    EXPECT_EQ(text_of(m, 202, MF_BYCOMMAND), u"Kontakt"); // looked for in the submenus
    EXPECT_EQ(zui_get_menu_item_id(file, 3), static_cast<UINT>(-1));
    EXPECT_TRUE(zui_destroy_menu(m));
    EXPECT_EQ(zui_get_menu_item_count(m), -1);
    EXPECT_EQ(zui_get_menu_item_count(file), -1); // its submenus went with it
    EXPECT_TRUE(zui_unregister_menus(this_module()));
}

struct MenuRun {
    HMENU menu = nullptr;
    std::vector<std::pair<WPARAM, LPARAM>> commands;
    std::vector<int> sizes;
};
MenuRun* g_run = nullptr;

intptr_t CALLBACK_menu_dialog(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_INITDIALOG) {
        g_run->menu = zui_load_menu_w(this_module(), MAKEINTRESOURCEW(7));
        zui_set_menu(h, g_run->menu);
        return 1;
    }
    if (msg == WM_SIZE)
        g_run->sizes.push_back(static_cast<int>((lp >> 16) & 0xFFFF));
    if (msg == WM_COMMAND) {
        g_run->commands.emplace_back(wp, lp);
        if (wp == 102 || wp == IDCANCEL)
            zui_end_dialog(h, 0);
        return 1;
    }
    return 0;
}

RECT item_rect(HWND h, HMENU m, int position) {
    RECT r{};
    EXPECT_TRUE(zui_get_menu_item_rect(h, m, static_cast<UINT>(position), &r)) << position;
    return r;
}

// The person's road: a press on "Pomoc" opens its pull-down under it, a press on "W sieci" its
// submenu beside it, a press on "Kontakt" closes both and gives the command; a second press on
// a bar item closes its pull-down; "Koniec" ends the dialog.
TEST(Menus, TheBarOpensPullDownsAndAChoiceIsACommand) {
    ASSERT_TRUE(zui_register_menus(this_module(), kMenus, 1));
    const ZuiDialogTemplate dialog = {ZUI_DIALOG_ID(1), WS_POPUP | WS_CAPTION | WS_VISIBLE, 0, 10,
                                      10, 200, 100, "Menu", nullptr, nullptr, 0, 0, nullptr};
    MenuRun run;
    g_run = &run;
    zt::UiRobot robot;
    HWND h = nullptr;
    auto centre_click = [&](std::function<RECT()> where) {
        robot.then("press", [where] {
            const RECT r = where();
            zui_inject_mouse(ZUI_MOUSE_LEFT_DOWN, (r.left + r.right) / 2, (r.top + r.bottom) / 2);
            zui_inject_mouse(ZUI_MOUSE_LEFT_UP, (r.left + r.right) / 2, (r.top + r.bottom) / 2);
        });
    };
    auto pull_downs = [] {
        std::vector<HWND> out;
        HWND all[16];
        const int n = zui_list_windows(nullptr, all, 16);
        for (int i = 0; i < n && i < 16; ++i) {
            WCHAR cls[16] = {};
            zui_get_class_name_w(all[i], cls, 16);
            if (std::u16string(reinterpret_cast<const char16_t*>(cls)) == u"#32768")
                out.push_back(all[i]);
        }
        return out;
    };
    RECT window{}, client{}, bar{};
    POINT origin{0, 0};
    robot.then("geometry", [&] {
        h = zui_get_active_window();
        ASSERT_EQ(zui_get_menu(h), run.menu);
        zui_get_window_rect(h, &window);
        zui_get_client_rect(h, &client);
        zui_client_to_screen(h, &origin);
        bar = item_rect(h, run.menu, 0);
    });
    centre_click([&] { return item_rect(h, run.menu, 1); });
    robot.then("pull-down of Pomoc", [&] {
        auto open = pull_downs();
        ASSERT_EQ(open.size(), 1u);
        RECT r{};
        zui_get_window_rect(open[0], &r);
        const RECT item = item_rect(h, run.menu, 1);
        EXPECT_EQ(r.left, item.left);
        EXPECT_EQ(r.top, item.bottom);
        std::vector<std::u16string> texts;
        for (const auto& d : zt::UiRobot::take_drawing(open[0]))
            if (d.op.kind == ZUI_DRAW_TEXT)
                texts.push_back(d.text);
        EXPECT_EQ(texts, (std::vector<std::u16string>{u"W sieci \u25B8", u"O programie"}));
    });
    centre_click([&] { return item_rect(h, zui_get_sub_menu(run.menu, 1), 0); });
    robot.then("submenu", [&] {
        EXPECT_EQ(pull_downs().size(), 2u);
        EXPECT_TRUE(run.commands.empty());
    });
    centre_click([&] { return item_rect(h, zui_get_sub_menu(zui_get_sub_menu(run.menu, 1), 0), 1); });
    robot.then("chosen", [&] {
        EXPECT_TRUE(pull_downs().empty());
        ASSERT_EQ(run.commands.size(), 1u);
        EXPECT_EQ(run.commands[0], (std::pair<WPARAM, LPARAM>{202, 0}));
    });
    centre_click([&] { return item_rect(h, run.menu, 0); });
    centre_click([&] { return item_rect(h, run.menu, 0); });
    robot.then("toggled shut", [&] { EXPECT_TRUE(pull_downs().empty()); });
    centre_click([&] { return item_rect(h, run.menu, 0); });
    centre_click([&] { return item_rect(h, zui_get_sub_menu(run.menu, 0), 1); }); // separator
    robot.then("separator does nothing", [&] { EXPECT_EQ(pull_downs().size(), 1u); });
    centre_click([&] {
        RECT c{};
        zui_get_client_rect(h, &c);
        POINT p{c.right / 2, c.bottom / 2};
        zui_client_to_screen(h, &p);
        return RECT{p.x, p.y, p.x + 1, p.y + 1};
    });
    robot.then("a press elsewhere closes it", [&] {
        EXPECT_TRUE(pull_downs().empty());
        EXPECT_EQ(run.commands.size(), 1u);
    });
    centre_click([&] { return item_rect(h, run.menu, 0); });
    centre_click([&] { return item_rect(h, zui_get_sub_menu(run.menu, 0), 2); });
    zui_dialog_box_indirect_param(this_module(), &dialog, nullptr, CALLBACK_menu_dialog, 0);
    EXPECT_EQ(robot.steps_left(), 0u);
    g_run = nullptr;
    // The bar lies between the caption and the client area, which is smaller by it.
    EXPECT_EQ(bar.bottom, origin.y);
    EXPECT_EQ(bar.bottom - bar.top, 19);
    EXPECT_EQ(bar.left, origin.x);
    EXPECT_EQ(bar.right - bar.left, 4 * 6 + 12); // "Plik"
    EXPECT_EQ(zui_get_system_metrics(SM_CYMENU), 19);
    RECT want = client;
    zui_adjust_window_rect_ex(&want, WS_POPUP | WS_CAPTION, 1, 0);
    EXPECT_EQ(want.bottom - want.top, window.bottom - window.top);
    ASSERT_FALSE(run.sizes.empty());
    EXPECT_EQ(run.sizes.back(), client.bottom); // told of the smaller client area
    ASSERT_EQ(run.commands.size(), 2u);
    EXPECT_EQ(run.commands[1].first, 102u);
    EXPECT_EQ(zui_get_menu_item_count(run.menu), -1); // destroyed with its window
    EXPECT_TRUE(zui_unregister_menus(this_module()));
}

} // namespace
