#include "dialogkit/common_dialogs_internal.h"
#include "dialogkit/server_info.h"
#include "dialogkit/server_info_internal.h"

#include "dialogkit/dialogkit_testing.h"

#include <gtest/gtest.h>

#include <cstring>
#include <tuple>

namespace {

using Items = std::vector<std::u16string>;

HWND control(int id) { return zui_get_dlg_item(zui_modal_window(), id); }
std::function<HWND()> find(int id) {
    return [id] { return control(id); };
}
Items items(int id) { return zt::UiRobot::items(control(id)); }
int selected(int id) {
    return static_cast<int>(zui_send_message_w(control(id), LB_GETCURSEL, 0, 0));
}

// A person clicks row `row` of a list (rows as high as the list's font).
void click_row(zt::UiRobot& robot, int id, int row) {
    robot.then("click a row", [id, row] {
        HWND h = control(id);
        ASSERT_TRUE(zt::UiRobot::enabled(h) && zt::UiRobot::visible(h));
        POINT p{4, row * 16 + 8};
        zui_client_to_screen(h, &p);
        zui_inject_mouse(ZUI_MOUSE_LEFT_DOWN, p.x, p.y);
        zui_inject_mouse(ZUI_MOUSE_LEFT_UP, p.x, p.y);
    });
}

class CommonDialogs : public ::testing::Test {
  protected:
    void TearDown() override {
        MSG m;
        while (zui_peek_message(&m, nullptr, 0, 0, PM_REMOVE)) {
        }
    }
    zt::UiRobot robot;
};

TEST_F(CommonDialogs, ServerInformation) {
    dkt::NoticeWindow owner;
    ServerInfoRecord r{};
    r.owner = owner.hwnd();
    r.workstations = 12;
    r.index_pages = 4000000000u;
    r.used_pages = 77;
    std::strcpy(r.version, "20.3");
    std::strcpy(r.config_path, "C:\\zorva\\ZORVA.CFG");
    std::strcpy(r.work_dir, "C:\\zorva\\Dzia\x92ka"); // Mazovia "Działka"
    std::memset(r.log_path, 'L', sizeof r.log_path);  // no terminator in its field
    std::map<int, std::u16string> seen;
    bool owner_enabled = true;
    robot.then("read", [&] {
        for (int id : {101, 102, 103, 105, 106, 107, 108})
            seen[id] = dkt::text_of(control(id));
        owner_enabled = zui_is_window_enabled(owner.hwnd());
    });
    robot.key(VK_RETURN);
    EXPECT_EQ(SystemInfoServer(&r), 0);
    EXPECT_EQ(seen[107], u"Wersja - \"20.3\"  (Liczba stanowisk: 12)");
    EXPECT_EQ(seen[101], u"C:\\zorva\\ZORVA.CFG");
    EXPECT_EQ(seen[103], u"C:\\zorva\\Działka") << "Mazovia shown as it reads";
    EXPECT_EQ(seen[102], std::u16string(388, u'L'));
    EXPECT_EQ(seen[105], u"4000000000");
    EXPECT_EQ(seen[106], u"77");
    EXPECT_EQ(seen[108], u"Wykorzystywanych stron:");
    EXPECT_FALSE(owner_enabled);
    EXPECT_TRUE(zui_is_window_enabled(owner.hwnd()));

    // A version longer than the field: 15 characters shown.  Closing the window ends it too.
    std::memcpy(r.version, "1234567890ABCDEFG", 16);
    robot.then("read", [&] { seen[107] = dkt::text_of(control(107)); })
        .then("close", [] { zui_post_message(zui_modal_window(), WM_CLOSE, 0, 0); })
        .key(VK_SHIFT);
    EXPECT_EQ(SystemInfoServer(&r), 0);
    EXPECT_EQ(seen[107], u"Wersja - \"1234567890ABCDE\"  (Liczba stanowisk: 12)");
    EXPECT_EQ(SystemInfoServer(nullptr), 0);
    EXPECT_TRUE(robot.steps_left() == 0);
}

// What the check function was given.
struct Checked {
    std::vector<std::tuple<std::string, int, int, int>> fields; // name, field, join, ascending
    void* second;
    void* first;
    int one;
    int has_fixed;
    bool dialog_enabled;
};
std::vector<Checked> g_checked;
int g_check_answer = 0;

int check(dk::FieldEntry* list, void* second, void* first, int one, int has_fixed) {
    Checked c{{}, second, first, one, has_fixed, zui_is_window_enabled(zui_modal_window()) != 0};
    const dk::FieldEntry* prev = nullptr;
    for (const dk::FieldEntry* e = list; e; prev = e, e = e->next) {
        EXPECT_EQ(e->prev, prev);
        EXPECT_EQ(e->name, reinterpret_cast<const char*>(e + 1)) << "the name inline";
        c.fields.emplace_back(e->name, e->field, e->join, e->ascending);
    }
    g_checked.push_back(c);
    return g_check_answer++;
}

TEST_F(CommonDialogs, FieldSelection) {
    // The table: Kod, Klient (joined: Nazwa, Miasto), Ilość; chosen: Kod, Ilość descending, both
    // fixed.
    dk::FieldEntry miasto{nullptr, nullptr, nullptr, 0, "Miasto", 2, 2, 1};
    dk::FieldEntry nazwa{&miasto, nullptr, nullptr, 0, "Nazwa", 1, 2, 1};
    dk::FieldEntry ilosc{nullptr, nullptr, nullptr, 0, "Ilo\x9E\x8D", 3, -1, 1};
    dk::FieldEntry klient{&ilosc, nullptr, &nazwa, 0, "Klient", 2, -1, 1};
    dk::FieldEntry kod{&klient, nullptr, nullptr, 0, "Kod", 1, -1, 1};
    dk::FieldEntry chosen_ilosc{nullptr, nullptr, nullptr, 0, "Ilo\x9E\x8D", 3, -1, 0};
    dk::FieldEntry chosen_kod{&chosen_ilosc, nullptr, nullptr, 0, "Kod", 1, -1, 1};
    int first = 1, second = 2;
    dk::FieldSelectionRequest request{
        dk::kFieldSelectionTag, check, nullptr, &first, &second, &kod, 0, &chosen_kod, 0, 2};
    g_checked.clear();
    g_check_answer = 0;
    auto enabled = [](int id) { return zt::UiRobot::enabled(control(id)); };

    robot.then("the lists as filled", [&] {
        EXPECT_EQ(items(103), (Items{u"Kod", u"Klient (...)", u"Ilość"}));
        EXPECT_EQ(items(104), (Items{u"Kod", u"Ilość^"}));
        EXPECT_EQ(selected(103), 2);
        EXPECT_EQ(selected(104), 1);
        // The selected chosen field is fixed: it cannot be removed, moved or reordered.
        for (int id : {IDOK, 105, 107, 108, 109, 110, 111})
            EXPECT_FALSE(enabled(id)) << id;
        EXPECT_TRUE(enabled(106));
    });
    click_row(robot, 103, 1);
    robot.then("a field with joins", [&] { EXPECT_TRUE(enabled(105)); })
        .click_window(find(105))
        .then("its joins shown",
              [&] {
                  EXPECT_EQ(items(103),
                            (Items{u"Kod", u"Klient (...)", u"  Nazwa", u"  Miasto", u"Ilość"}));
                  EXPECT_EQ(selected(103), 1);
              })
        .double_click_item(find(103), 2)
        .then("added behind the fixed ones",
              [&] {
                  EXPECT_EQ(items(104), (Items{u"Kod", u"Ilość^", u"Klient, Nazwa"}));
                  EXPECT_EQ(selected(103), 3);
                  EXPECT_TRUE(enabled(IDOK));
                  EXPECT_TRUE(enabled(107));
                  EXPECT_FALSE(enabled(108)) << "nothing moves above the fixed fields";
                  EXPECT_FALSE(enabled(109)) << "the last";
                  EXPECT_TRUE(zt::UiRobot::checked(control(110)));
              })
        .click_window(find(111));
    click_row(robot, 103, 1);
    robot.click_window(find(105))
        .then("its joins hidden",
              [&] {
                  EXPECT_EQ(items(103), (Items{u"Kod", u"Klient (...)", u"Ilość"}));
                  EXPECT_EQ(items(104), (Items{u"Kod", u"Ilość^", u"Klient, Nazwa^"}));
              })
        .click_window(find(106))
        .click_window(find(108))
        .then("moved up",
              [&] {
                  EXPECT_EQ(items(104), (Items{u"Kod", u"Ilość^", u"Klient", u"Klient, Nazwa^"}));
                  EXPECT_EQ(selected(104), 2);
                  EXPECT_FALSE(enabled(108));
                  EXPECT_TRUE(enabled(109));
              })
        .click_window(find(IDOK))
        .then("the check said no",
              [&] {
                  ASSERT_NE(zui_modal_window(), nullptr);
                  EXPECT_EQ(items(104), (Items{u"Kod", u"Ilość^", u"Klient", u"Klient, Nazwa^"}));
              })
        .click_window(find(IDOK));
    EXPECT_EQ(dk::field_selection(&request), 0);
    EXPECT_EQ(robot.steps_left(), 0u);
    ASSERT_EQ(g_checked.size(), 2u);
    const Checked& c = g_checked[0];
    using F = std::tuple<std::string, int, int, int>;
    EXPECT_EQ(c.fields, (std::vector<F>{F{"Kod", 1, -1, 1}, F{"Ilo\x9E\x8D", 3, -1, 0},
                                        F{"Klient", 2, -1, 1}, F{"Nazwa", 1, 2, 0}}));
    EXPECT_EQ(c.second, &second);
    EXPECT_EQ(c.first, &first);
    EXPECT_EQ(c.one, 1);
    EXPECT_EQ(c.has_fixed, 1);
    EXPECT_FALSE(c.dialog_enabled);
    EXPECT_EQ(g_checked[1].fields, c.fields);

    // A request of another size, or none: nothing shown.
    request.tag = 72;
    EXPECT_EQ(dk::field_selection(&request), 0);
    EXPECT_EQ(dk::field_selection(nullptr), 0);
    EXPECT_EQ(g_checked.size(), 2u);
}

// A printer description with its records block.
struct Printer {
    dk::PrinterDescription d{};
    std::vector<uint8_t> block;
    void font(int i, uint8_t letter, bool b, bool it, bool u, bool per_inch, double v,
              const char* name) {
        d.font_letters[i] = letter;
        d.font_offsets[i] = block.size();
        for (bool f : {b, it, u, per_inch})
            block.push_back(f);
        append(v, name);
    }
    void line_feed(int i, bool per_inch, double v, const char* name) {
        d.line_feed_marks[i] = 1;
        d.line_feed_offsets[i] = block.size();
        block.push_back(per_inch);
        append(v, name);
    }
    void append(double v, const char* name) {
        const auto* p = reinterpret_cast<const uint8_t*>(&v);
        block.insert(block.end(), p, p + 8);
        block.insert(block.end(), name, name + std::strlen(name) + 1);
    }
    dk::PrinterDescription* done() {
        d.records = block.data();
        return &d;
    }
};

TEST_F(CommonDialogs, FontAndLineFeed) {
    Printer p;
    std::memset(p.d.line_feed_marks, 255, sizeof p.d.line_feed_marks);
    p.font(0, 'A', true, false, false, true, 10, "Arial");
    p.font(2, 'C', false, true, true, false, 80, "Courier");
    p.font(30, 'Z', false, false, false, true, 5, "past the first 26");
    p.line_feed(0, true, 6, "6 lpi");
    p.line_feed(3, false, 1.25, "wysoko\x9E\x8D"); // Mazovia "wysokość"
    p.d.selected_font = 1;                         // no font there: the first is taken
    p.d.selected_line_feed = 255;
    dkt::NoticeWindow parent;
    std::map<int, std::u16string> at_start, after_change;
    Items fonts, feeds;
    bool parent_enabled = true;
    auto read = [](std::map<int, std::u16string>& out) {
        for (int id : {108, 109, 110, 111, 113, 121, 122})
            out[id] = dkt::text_of(control(id));
    };
    robot.then("read", [&] {
        fonts = items(112);
        feeds = items(114);
        read(at_start);
        parent_enabled = zui_is_window_enabled(parent.hwnd());
    });
    robot.choose_index(find(112), 1).then("read", [&] { read(after_change); }).key(VK_RETURN);
    EXPECT_EQ(dk::font_and_line_feed(parent.hwnd(), p.done()), 1);
    EXPECT_EQ(fonts, (Items{u"A - Arial, b, 10", u"C - Courier, i, u, 80"}));
    EXPECT_EQ(feeds, (Items{u"A - 6 lpi", u"D - wysokość"}));
    EXPECT_EQ(at_start[108], u"tak");
    EXPECT_EQ(at_start[109], u"nie");
    EXPECT_EQ(at_start[121], u"znaków na cal -");
    EXPECT_EQ(at_start[111], u"10");
    EXPECT_EQ(at_start[122], u"linii na cal -");
    EXPECT_EQ(at_start[113], u"6");
    EXPECT_EQ(after_change[108], u"nie");
    EXPECT_EQ(after_change[109], u"tak");
    EXPECT_EQ(after_change[110], u"tak");
    EXPECT_EQ(after_change[121], u"znaków na wiersz -");
    EXPECT_EQ(after_change[111], u"80");
    EXPECT_FALSE(parent_enabled);
    EXPECT_EQ(p.d.selected_font, 2);
    EXPECT_EQ(p.d.selected_line_feed, 0);

    // Cancel stores nothing; the second line feed chosen shows its unit.
    p.d.selected_font = 0;
    std::map<int, std::u16string> feed_info;
    robot.key(VK_TAB)
        .then("to the line feeds", [] { zui_set_focus(control(114)); })
        .choose_index(find(114), 1)
        .then("read", [&] { read(feed_info); })
        .key(VK_ESCAPE);
    EXPECT_EQ(dk::font_and_line_feed(parent.hwnd(), p.done()), 1);
    EXPECT_EQ(feed_info[122], u"wysokości fontu ");
    EXPECT_EQ(feed_info[113], u"1.25");
    EXPECT_EQ(p.d.selected_font, 0);
    EXPECT_EQ(p.d.selected_line_feed, 0);
}

} // namespace

namespace {

TEST(VersionLine, FormatAndLimits) {
    char out[128];
    const char v[16] = "20.3";
    dk::format_version_line("Wersja %s (Liczba stanowisk: %d)", v, 12, true, out, sizeof out);
    EXPECT_STREQ(out, "Wersja - \"20.3\"  (Liczba stanowisk: 12)");
    // A format that takes anything else is not used: the built-in one is.
    dk::format_version_line("%s %s %d", v, 1, true, out, sizeof out);
    EXPECT_STREQ(out, "Wersja - \"20.3\"  (Liczba stanowisk: 1)");
    dk::format_version_line("%d then %s", v, 1, true, out, sizeof out);
    EXPECT_STREQ(out, "Wersja - \"20.3\"  (Liczba stanowisk: 1)");
    char small[10];
    dk::format_version_line("Wersja %s (Liczba stanowisk: %d)", v, 1, true, small, sizeof small);
    EXPECT_STREQ(small, "Wersja - ");
}

} // namespace

namespace {

// Nobody at the desk: Esc does nothing in the server information, the close that follows ends
// it, and the host's loop goes on (no WM_QUIT left behind).
TEST(CommonDialogsUnattended, TheServerInformationClosesOnItsOwn) {
    ServerInfoRecord r{};
    std::strcpy(r.version, "1.0");
    EXPECT_EQ(SystemInfoServer(&r), 0);
    MSG m;
    while (zui_peek_message(&m, nullptr, 0, 0, PM_REMOVE))
        EXPECT_NE(m.message, static_cast<UINT>(WM_QUIT));
}

} // namespace
