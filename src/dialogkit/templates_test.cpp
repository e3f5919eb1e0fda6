#include "dialogkit/templates_internal.h"

#include "dialogkit/dialogkit_testing.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace {

intptr_t plain_proc(HWND, UINT msg, WPARAM, LPARAM) { return msg == WM_INITDIALOG; }

std::u16string class_of(HWND h) {
    WCHAR buf[64] = {};
    zui_get_class_name_w(h, buf, 64);
    return reinterpret_cast<const char16_t*>(buf);
}

TEST(Templates, EveryTemplateIsMadeFromTheRegisteredData) {
    std::size_t count = 0;
    const dk::TemplateLine* lines = dk::template_lines(&count);
    ASSERT_EQ(count, 21u);
    const std::set<int> numbers = {2,   10,  19,  20,  100, 101, 200, 300, 301,  310, 311,
                                   312, 400, 500, 600, 812, 813, 901, 902, 1538, 1543};
    HWND host = zui_create_window_ex_a(0, "STATIC", "host", WS_POPUP, 0, 0, 1200, 900, nullptr,
                                       nullptr, nullptr, nullptr);
    for (std::size_t k = 0; k < count; ++k) {
        const dk::TemplateLine& t = lines[k];
        SCOPED_TRACE("template " + std::to_string(t.number));
        EXPECT_TRUE(numbers.count(t.number));
        HWND d = zui_create_dialog_param_a(GethInstanceDialogKit(), ZUI_DIALOG_ID(t.number),
                                           t.child ? host : nullptr, plain_proc, 0);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(class_of(d), t.own_class ? u"zorva_dialog_class" : u"#32770");
        EXPECT_EQ(dkt::text_of(d), t.caption ? dkt::u16(t.caption) : u"");
        EXPECT_EQ((zui_get_window_long_ptr(d, GWL_STYLE) & WS_CHILD) != 0, t.child);
        RECT client;
        zui_get_client_rect(d, &client);
        RECT size{0, 0, t.cx, t.cy};
        zui_map_dialog_rect(d, &size);
        EXPECT_EQ(client.right, size.right);
        EXPECT_EQ(client.bottom, size.bottom);

        HWND kids[128];
        const int n = zui_list_windows(d, kids, 128);
        ASSERT_EQ(n, static_cast<int>(t.count));
        std::vector<RECT> placed;
        for (int i = 0; i < n; ++i) {
            const dk::ControlLine& c = t.controls[i];
            SCOPED_TRACE("control " + std::to_string(i));
            EXPECT_EQ(zui_get_dlg_ctrl_id(kids[i]), c.id);
            EXPECT_EQ(dkt::text_of(kids[i]), c.text ? dkt::u16(c.text) : u"");
            const LONG_PTR style = zui_get_window_long_ptr(kids[i], GWL_STYLE);
            EXPECT_EQ((style & WS_VISIBLE) == 0, (c.flags & dk::kHidden) != 0);
            if (c.kind == dk::Kind::Edit) {
                EXPECT_EQ((style & ES_READONLY) != 0, (c.flags & dk::kReadOnly) != 0);
                EXPECT_EQ((style & ES_PASSWORD) != 0, (c.flags & dk::kPassword) != 0);
                EXPECT_EQ((style & ES_NUMBER) != 0, (c.flags & dk::kNumber) != 0);
            }
            if (c.kind == dk::Kind::Button) {
                EXPECT_EQ((style & BS_TYPEMASK) == BS_DEFPUSHBUTTON, (c.flags & dk::kDefault) != 0);
            }
            RECT r;
            zui_get_window_rect(kids[i], &r);
            POINT tl{r.left, r.top}, br{r.right, r.bottom};
            zui_screen_to_client(d, &tl);
            zui_screen_to_client(d, &br);
            EXPECT_GE(tl.x, 0);
            EXPECT_GE(tl.y, 0);
            EXPECT_LE(br.x, client.right);
            EXPECT_LE(br.y, client.bottom);
            for (const RECT& o : placed)
                EXPECT_FALSE(tl.x < o.right && o.left < br.x && tl.y < o.bottom && o.top < br.y)
                    << "overlaps an earlier control";
            placed.push_back(RECT{tl.x, tl.y, br.x, br.y});
        }
        zui_destroy_window(d);
    }
    zui_destroy_window(host);
}

TEST(Templates, TheControlsTheLibraryItselfUses) {
    // Spot checks against the tables, for the templates dialogkit opens.
    struct Case {
        int number;
        int id;
        const char16_t* cls;
        const char* text;
    };
    const Case cases[] = {
        {19, 107, u"STATIC", "Wersja %s (Liczba stanowisk: %d)"},
        {19, 1, u"BUTTON", "Za&mknij"},
        {301, 103, u"LISTBOX", nullptr},
        {301, 111, u"BUTTON", "&malejący"},
        {101, 112, u"COMBOBOX", nullptr},
        {101, 121, u"STATIC", "znaków na stronę - "},
        {300, 107, u"BUTTON", "&Uwierzytelnianie Active Directory"},
        {813, 106, u"STATIC", "Klucz :"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.number) + "/" + std::to_string(c.id));
        HWND d = zui_create_dialog_param_a(GethInstanceDialogKit(), ZUI_DIALOG_ID(c.number),
                                           nullptr, plain_proc, 0);
        ASSERT_NE(d, nullptr);
        HWND item = zui_get_dlg_item(d, c.id);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(class_of(item), c.cls);
        if (c.text) {
            EXPECT_EQ(dkt::text_of(item), dkt::u16(c.text));
        }
        zui_destroy_window(d);
    }
    HWND d = zui_create_dialog_param_a(GethInstanceDialogKit(), ZUI_DIALOG_ID(813), nullptr,
                                       plain_proc, 0);
    EXPECT_FALSE(zui_get_window_long_ptr(zui_get_dlg_item(d, 105), GWL_STYLE) & ES_PASSWORD);
    EXPECT_TRUE(zui_get_window_long_ptr(zui_get_dlg_item(d, 107), GWL_STYLE) & ES_PASSWORD);
    zui_destroy_window(d);
}

} // namespace

namespace {

TEST(Templates, ALabelSharesTheRowOfTheFieldItNames) {
    // The user name and password labels of the login dialogs sit left of their edits, on the
    // same row, as a person reads them.
    struct Case {
        int number, label, field;
    };
    const Case cases[] = {{300, 101, 102}, {300, 103, 104}, {400, 101, 102}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.number) + "/" + std::to_string(c.label));
        HWND d = zui_create_dialog_param_a(GethInstanceDialogKit(), ZUI_DIALOG_ID(c.number),
                                           nullptr, plain_proc, 0);
        ASSERT_NE(d, nullptr);
        RECT label, field;
        zui_get_window_rect(zui_get_dlg_item(d, c.label), &label);
        zui_get_window_rect(zui_get_dlg_item(d, c.field), &field);
        EXPECT_EQ(label.top, field.top);
        EXPECT_LE(label.right, field.left);
        zui_destroy_window(d);
    }
}

} // namespace

namespace {

TEST(Templates, TheFieldsOfAFormStandInOneColumn) {
    // Labelled fields one after another: each pair on a row of its own, the fields' left edges
    // on one line, right of every label.
    struct Case {
        int number;
        std::vector<std::pair<int, int>> pairs; // label, field (-1: the label without an id)
    };
    const Case cases[] = {
        {300, {{-1, 105}, {101, 102}, {103, 104}}},
        {400, {{-1, 105}, {101, 102}}},
        {812, {{106, 105}, {108, 107}, {103, 104}}},
        {813, {{106, 105}, {108, 107}, {103, 104}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number);
        HWND d = zui_create_dialog_param_a(GethInstanceDialogKit(), ZUI_DIALOG_ID(c.number),
                                           nullptr, plain_proc, 0);
        ASSERT_NE(d, nullptr);
        RECT first{};
        zui_get_window_rect(zui_get_dlg_item(d, c.pairs[0].second), &first);
        int previous_top = -1;
        for (const auto& [label_id, field_id] : c.pairs) {
            SCOPED_TRACE(field_id);
            HWND field = zui_get_dlg_item(d, field_id);
            // The label is the control just before its field.
            HWND label = label_id >= 0 ? zui_get_dlg_item(d, label_id) : nullptr;
            if (!label) {
                HWND kids[32];
                const int n = zui_list_windows(d, kids, 32);
                for (int i = 1; i < n; ++i)
                    if (kids[i] == field)
                        label = kids[i - 1];
            }
            ASSERT_NE(label, nullptr);
            RECT l, f;
            zui_get_window_rect(label, &l);
            zui_get_window_rect(field, &f);
            EXPECT_EQ(f.left, first.left);
            EXPECT_LE(l.right, f.left);
            EXPECT_EQ(l.top, f.top);
            EXPECT_GT(f.top, previous_top);
            previous_top = f.top;
        }
        zui_destroy_window(d);
    }
}

} // namespace
