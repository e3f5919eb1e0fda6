// dialogkit's message windows, made for real and painted from the window layer's records as the
// GTK front end paints them, compared with reference pictures.  The pictures made are left in
// the build folder ("<name>.png", and "<name>.diff.png" on a mismatch) to be looked at.
//
// After a deliberate change of the painting, ZORVA_UPDATE_REFERENCE=1 writes the pictures made
// as the new references (the tests are then skipped): look at them before committing.
#include "platform/ui/gtk_draw/record_cairo.h"

#include "platform/ui/gtk_draw/leak_check_testing.h"

#include "dialogkit/message_window.h"
#include "testing/png_compare.h"
#include "testing/ui_robot.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Paints window `h` and its children into `cr`, whose origin is the client origin of `root`:
// each window's record at its own client origin and clipped to its client area, the children
// over their parent.  A one-pixel frame, over the face, stands for the border of a window with
// WS_BORDER and for a push button, which the front end shows as a widget.
void paint_tree(cairo_t* cr, HWND root, HWND h) {
    if (!zui_is_window_visible(h))
        return;
    zui_invalidate_rect(h, nullptr, 1);
    zui_update_window(h);
    std::vector<zt::UiRobot::Drawn> drawn = zt::UiRobot::take_drawing(h);
    std::vector<ZuiDrawOp> ops;
    for (zt::UiRobot::Drawn& d : drawn) {
        if (d.op.kind == ZUI_DRAW_TEXT) {
            d.op.text = reinterpret_cast<const WCHAR*>(d.text.data());
            d.op.text_length = static_cast<int>(d.text.size());
        }
        ops.push_back(d.op);
    }
    POINT origin{0, 0}, root_origin{0, 0};
    zui_client_to_screen(h, &origin);
    zui_client_to_screen(root, &root_origin);
    RECT client{}, outer{};
    zui_get_client_rect(h, &client);
    zui_get_window_rect(h, &outer);

    cairo_save(cr);
    cairo_translate(cr, origin.x - root_origin.x, origin.y - root_origin.y);
    cairo_rectangle(cr, 0, 0, client.right, client.bottom);
    cairo_clip(cr);
    EXPECT_EQ(zgtk_render_record(cr, ops.data(), static_cast<int>(ops.size())),
              static_cast<int>(ops.size()));
    cairo_restore(cr);

    WCHAR cls[16] = {};
    zui_get_class_name_w(h, cls, 16);
    const bool button = std::u16string(reinterpret_cast<const char16_t*>(cls)) == u"BUTTON";
    if (h != root && (button || (zui_get_window_long_ptr(h, GWL_STYLE) & WS_BORDER))) {
        cairo_save(cr);
        cairo_set_source_rgb(cr, 0, 0, 0);
        cairo_set_line_width(cr, 1);
        cairo_rectangle(cr, outer.left - root_origin.x + 0.5, outer.top - root_origin.y + 0.5,
                        outer.right - outer.left - 1, outer.bottom - outer.top - 1);
        cairo_stroke(cr);
        cairo_restore(cr);
    }

    HWND kids[32];
    const int n = std::min(zui_list_windows(h, kids, 32), 32);
    for (int i = 0; i < n; ++i)
        paint_tree(cr, root, kids[i]);
}

// The frame's client area as a picture (the caption is the window manager's).
bool write_picture(HWND frame, const std::string& path) {
    RECT client{};
    zui_get_client_rect(frame, &client);
    cairo_surface_t* s =
        cairo_image_surface_create(CAIRO_FORMAT_RGB24, client.right, client.bottom);
    cairo_t* cr = cairo_create(s);
    // What no window covers shows as magenta, so that a gap in the tree is seen at once.
    cairo_set_source_rgb(cr, 1, 0, 1);
    cairo_paint(cr);
    paint_tree(cr, frame, frame);
    cairo_destroy(cr);
    const bool ok = cairo_surface_write_to_png(s, path.c_str()) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(s);
    return ok;
}

void copy_file(const std::string& from, const std::string& to) {
    std::ifstream in(from, std::ios::binary);
    std::ofstream out(to, std::ios::binary | std::ios::trunc);
    out << in.rdbuf();
}

class MessagePicture : public ::testing::Test {
  protected:
    void TearDown() override {
        MsgClearGUI(nullptr, nullptr, nullptr, nullptr, 1);
        MSG m;
        while (zui_peek_message(&m, nullptr, 0, 0, PM_REMOVE)) {
        }
    }
    // Makes the picture of the window just shown and compares it with its reference.
    void compare(const std::string& name) {
        ASSERT_FALSE(robot.shown().empty());
        HWND frame = robot.shown().back();
        const std::string actual = std::string(ZUIGTKDRAW_OUTPUT) + "/" + name + ".png";
        const std::string reference = std::string(ZUIGTKDRAW_TESTDATA) + "/" + name + ".png";
        ASSERT_TRUE(write_picture(frame, actual)) << actual;
        const char* update = std::getenv("ZORVA_UPDATE_REFERENCE");
        if (update && *update == '1') {
            copy_file(actual, reference);
            GTEST_SKIP() << "written as the new reference: " << reference;
        }
        // Room for antialiasing shaded a little differently by another FreeType or Pango, and
        // not for a changed word: a pixel in a thousand.
        EXPECT_TRUE(zt::png_matches(actual, reference, 32, 0.001));
    }
    zt::UiRobot robot;
};

TEST_F(MessagePicture, ProgressWindowWithIconTextAndButtons) {
    // Information, four lines (one empty, one with Polish letters in EX_MAZOVIA), 40 percent
    // done, two buttons of which the second is the default.
    const uint8_t focused = 1;
    MsgButtons buttons{};
    buttons.focused = &focused;
    buttons.labels[0] = "&Przerwij";
    buttons.labels[1] = "&Dalej";
    ASSERT_EQ(MsgGUI(DIALOGKIT_PROGRESS, 22,
                     "Wysy\x92"
                     "anie",
                     "Wysy\x92"
                     "anie faktur do serwera\nPartia 3 z 7\n\nZosta\x92o 412 dokument\xA2w",
                     40, nullptr, 0, -1, -1, -1, -1, &buttons),
              -1);
    compare("message_progress");
}

TEST_F(MessagePicture, WarningWithAnArrowUnderAColumn) {
    // The marker byte 24 in the second line draws an arrow (three lines of the layer) up to
    // the ninth character of the first, the letter O typed for a zero.
    ASSERT_EQ(MsgGUI(0, 23, "Uwaga", "Kwota 12O,00 nie jest liczb\x86\n        \x18", 0, nullptr, 0,
                     -1, -1, -1, -1, nullptr),
              -1);
    compare("message_arrow");
}

} // namespace
