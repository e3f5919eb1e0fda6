#include "platform/ui/gtk_draw/record_cairo.h"

#include "platform/ui/gtk_draw/leak_check_testing.h"

#include "testing/png_compare.h"
#include "testing/temp_dir.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace {

const WCHAR* w(const char16_t* s) { return reinterpret_cast<const WCHAR*>(s); }

constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kBlack = RGB(0, 0, 0);

// A white picture to paint on, read back as COLORREF.
class Canvas {
  public:
    Canvas(int width, int height)
        : surface_(cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height)),
          cr_(cairo_create(surface_)) {
        cairo_set_source_rgb(cr_, 1, 1, 1);
        cairo_paint(cr_);
    }
    ~Canvas() {
        cairo_destroy(cr_);
        cairo_surface_destroy(surface_);
    }
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    cairo_t* cr() const { return cr_; }
    int width() const { return cairo_image_surface_get_width(surface_); }
    int height() const { return cairo_image_surface_get_height(surface_); }
    int render(const std::vector<ZuiDrawOp>& ops) {
        const int n = zgtk_render_record(cr_, ops.data(), static_cast<int>(ops.size()));
        cairo_surface_flush(surface_);
        return n;
    }
    COLORREF at(int x, int y) const {
        const unsigned char* row = cairo_image_surface_get_data(surface_) +
                                   std::size_t(y) * cairo_image_surface_get_stride(surface_);
        const uint32_t p = reinterpret_cast<const uint32_t*>(row)[x];
        return RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
    }
    // The pixels that are not white in [left, right) x [top, bottom).
    int ink(int left, int top, int right, int bottom) const {
        int n = 0;
        for (int y = std::max(0, top); y < std::min(bottom, height()); ++y)
            for (int x = std::max(0, left); x < std::min(right, width()); ++x)
                n += at(x, y) != kWhite;
        return n;
    }
    int ink() const { return ink(0, 0, width(), height()); }
    // The pixels outside the rect that are not white.
    int ink_outside(const RECT& r) const { return ink() - ink(r.left, r.top, r.right, r.bottom); }
    std::vector<COLORREF> pixels() const {
        std::vector<COLORREF> out;
        for (int y = 0; y < height(); ++y)
            for (int x = 0; x < width(); ++x)
                out.push_back(at(x, y));
        return out;
    }

  private:
    cairo_surface_t* surface_;
    cairo_t* cr_;
};

int red(COLORREF c) { return c & 0xFF; }
int green(COLORREF c) { return (c >> 8) & 0xFF; }
int blue(COLORREF c) { return (c >> 16) & 0xFF; }

ZuiDrawOp fill(RECT r, COLORREF c) {
    ZuiDrawOp op{};
    op.kind = ZUI_DRAW_FILL;
    op.rect = r;
    op.color = c;
    return op;
}

ZuiDrawOp line(int x0, int y0, int x1, int y1) {
    ZuiDrawOp op{};
    op.kind = ZUI_DRAW_LINE;
    op.rect = RECT{x0, y0, x1, y1};
    return op;
}

ZuiDrawOp icon(int x, int y, HICON h) {
    ZuiDrawOp op{};
    op.kind = ZUI_DRAW_ICON;
    op.rect = RECT{x, y, x + 32, y + 32};
    op.icon = h;
    return op;
}

// A text op as the layer records it: the extent is one average width a character by the cell.
ZuiDrawOp text(int x, int y, std::u16string_view s, HFONT font, int width, int cell,
               COLORREF c = kBlack) {
    ZuiDrawOp op{};
    op.kind = ZUI_DRAW_TEXT;
    op.rect = RECT{x, y, x + static_cast<int>(s.size()) * width, y + cell};
    op.color = c;
    op.background = kWhite;
    op.bk_mode = TRANSPARENT;
    op.font = font;
    op.text = reinterpret_cast<const WCHAR*>(s.data());
    op.text_length = static_cast<int>(s.size());
    return op;
}

class Font {
  public:
    Font(int height, int width, int weight, bool italic, const char16_t* face)
        : h_(zui_create_font_w(height, width, 0, 0, weight, italic, 0, 0, 0, 0, 0, 0, 0, w(face))) {
    }
    ~Font() { zui_delete_object(h_); }
    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;
    operator HFONT() const { return h_; }

  private:
    HFONT h_;
};

HICON system_icon(const WCHAR* id) { return zui_load_icon_w(nullptr, id); }

TEST(RecordPainter, EachKindLandsWhereTheRecordSays) {
    Canvas c(160, 100);
    // dialogkit's font: 16 high, 8 wide, a fixed-pitch face that is not installed.
    Font font(16, 8, FW_NORMAL, false, u"Courier New CE");
    const std::u16string_view word = u"Hamburg";
    const RECT fill_rect{10, 10, 40, 30};
    std::vector<ZuiDrawOp> ops = {
        fill(fill_rect, RGB(0, 128, 255)),
        line(5, 60, 50, 60),   // horizontal
        line(60, 5, 70, 15),   // diagonal
        line(150, 0, 152, 10), // steep: ten pixels in three columns
        text(10, 70, word, font, 8, 16, RGB(200, 0, 0)),
        icon(100, 40, system_icon(IDI_ERROR)),
        ZuiDrawOp{}, // no kind: passed over
    };
    ops.back().kind = 99;
    ASSERT_EQ(c.render(ops), 6);

    // The fill covers its rect exactly, the right and bottom edges left out.
    for (auto [x, y] : {std::pair{10, 10}, {39, 29}, {25, 20}})
        EXPECT_EQ(c.at(x, y), RGB(0, 128, 255)) << x << "," << y;
    for (auto [x, y] : {std::pair{9, 10}, {40, 20}, {20, 30}, {10, 9}})
        EXPECT_EQ(c.at(x, y), kWhite) << x << "," << y;

    // Lines: every pixel from the start up to the end point, which is left out, and no
    // neighbour.
    for (int x = 5; x < 50; ++x) {
        EXPECT_EQ(c.at(x, 60), kBlack) << x;
        EXPECT_EQ(c.at(x, 59), kWhite) << x;
        EXPECT_EQ(c.at(x, 61), kWhite) << x;
    }
    EXPECT_EQ(c.at(50, 60), kWhite);
    EXPECT_EQ(c.at(4, 60), kWhite);
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(c.at(60 + i, 5 + i), kBlack) << i;
        EXPECT_EQ(c.at(61 + i, 5 + i), kWhite) << i;
        EXPECT_EQ(c.at(60 + i, 6 + i), kWhite) << i;
    }
    EXPECT_EQ(c.at(70, 15), kWhite);
    EXPECT_EQ(c.ink(145, 0, 160, 12), 10);
    EXPECT_EQ(c.at(150, 0), kBlack);
    EXPECT_EQ(c.at(151, 5), kBlack);
    EXPECT_EQ(c.at(152, 9), kBlack);
    EXPECT_EQ(c.at(152, 10), kWhite);

    // The text: reddish ink in its extent, reaching its last character's cell and most of its
    // height, and none outside.
    const RECT extent = ops[4].rect;
    const int ink = c.ink(extent.left, extent.top, extent.right, extent.bottom);
    EXPECT_GT(ink, 40);
    EXPECT_GT(c.ink(extent.right - 8, extent.top, extent.right, extent.bottom), 0);
    int top = extent.bottom, bottom = extent.top, reddest = 0;
    for (int y = extent.top; y < extent.bottom; ++y)
        for (int x = extent.left; x < extent.right; ++x)
            if (c.at(x, y) != kWhite) {
                top = std::min(top, y);
                bottom = std::max(bottom, y + 1);
                reddest = std::max(reddest, red(c.at(x, y)) - green(c.at(x, y)));
            }
    EXPECT_GE(bottom - top, 10) << "the glyphs are too small for a cell of 16";
    EXPECT_GT(reddest, 100);
    EXPECT_EQ(c.ink(extent.left - 4, extent.top - 4, extent.right + 4, extent.bottom + 4), ink);

    // The icon: the red disc of the error icon inside its 32 x 32, nothing beside it.
    const COLORREF disc = c.at(100 + 16, 40 + 3);
    EXPECT_GT(red(disc), 150);
    EXPECT_LT(green(disc), 80);
    EXPECT_EQ(c.ink(96, 36, 140, 76), c.ink(100, 40, 132, 72));
}

TEST(RecordPainter, OpaqueTextFillsItsExtentWithTheBackground) {
    Canvas c(100, 40);
    Font font(-11, 0, FW_NORMAL, false, u"MS Sans Serif");
    ZuiDrawOp op = text(5, 5, u"Tak", font, 6, 13);
    op.bk_mode = OPAQUE;
    op.background = RGB(0, 255, 0);
    ASSERT_EQ(c.render({op}), 1);
    EXPECT_EQ(c.at(5, 5), RGB(0, 255, 0));
    EXPECT_EQ(c.at(22, 17), RGB(0, 255, 0));
    EXPECT_EQ(c.at(23, 17), kWhite);
    EXPECT_EQ(c.at(4, 5), kWhite);
    EXPECT_EQ(c.at(5, 18), kWhite);
    // The glyphs are on the background: some pixels are neither green nor white.
    int glyph = 0;
    for (int y = 5; y < 18; ++y)
        for (int x = 5; x < 23; ++x)
            glyph += c.at(x, y) != RGB(0, 255, 0);
    EXPECT_GT(glyph, 10);
}

// The same text in fonts that differ in one attribute.
TEST(RecordPainter, FontAttributesAndFacesChooseTheGlyphs) {
    auto paint = [](int weight, bool italic, const char16_t* face) {
        Canvas c(120, 30);
        Font font(16, 8, weight, italic, face);
        c.render({text(4, 6, u"Zażółć 42", font, 8, 16)});
        return c.pixels();
    };
    auto ink = [](const std::vector<COLORREF>& p) {
        return std::count_if(p.begin(), p.end(), [](COLORREF x) { return x != kWhite; });
    };
    const auto plain = paint(FW_NORMAL, false, u"No Such Face");
    EXPECT_GT(ink(paint(700, false, u"No Such Face")), ink(plain) * 11 / 10) << "bold";
    EXPECT_NE(paint(FW_NORMAL, true, u"No Such Face"), plain) << "italic";
    // A face that is not installed is drawn as DejaVu Sans, a fixed-pitch one as DejaVu Sans
    // Mono; one that is installed as itself.
    EXPECT_EQ(paint(FW_NORMAL, false, u"DejaVu Sans"), plain);
    EXPECT_EQ(paint(FW_NORMAL, false, u"Courier New CE"),
              paint(FW_NORMAL, false, u"DejaVu Sans Mono"));
    EXPECT_NE(paint(FW_NORMAL, false, u"Courier New CE"), plain);
    EXPECT_NE(paint(FW_NORMAL, false, u"DejaVu Serif"), plain);
    // Nor does the size follow anything but the cell: the font's own height is the layer's.
    Canvas big(120, 60), small(120, 60);
    Font f(32, 16, FW_NORMAL, false, u"Arial");
    big.render({text(0, 0, u"Hhh", f, 16, 32)});
    small.render({text(0, 0, u"Hhh", f, 8, 16)});
    EXPECT_GT(big.ink(), small.ink() * 3);
}

TEST(RecordPainter, TextWiderThanItsExtentIsNarrowedIntoIt) {
    // In a proportional face "M" is far wider than the layer's 6 pixels; the whole text,
    // the full stop included, must still end inside the extent rather than be cut.
    Canvas c(120, 30);
    Font font(-11, 0, FW_NORMAL, false, u"MS Sans Serif");
    const ZuiDrawOp op = text(2, 2, u"MMMMMMMM.", font, 6, 13);
    c.render({op});
    const RECT& r = op.rect;
    EXPECT_EQ(c.ink_outside(r), 0);
    const int half = (r.top + r.bottom) / 2;
    EXPECT_EQ(c.ink(r.right - 2, r.top, r.right, half), 0) << "an M is cut at the right edge";
    EXPECT_GT(c.ink(r.right - 4, half, r.right, r.bottom), 0) << "the full stop is missing";
}

TEST(RecordPainter, SystemIconsAreToldApart) {
    struct Case {
        const char* what;
        const WCHAR* id;
        int x, y; // a point of the 32 x 32 and its colour's test
        std::function<bool(COLORREF)> colour;
    };
    auto reddish = [](COLORREF c) { return red(c) > 150 && green(c) < 80 && blue(c) < 80; };
    auto bluish = [](COLORREF c) { return blue(c) > 150 && red(c) < 80; };
    auto white = [](COLORREF c) { return c == kWhite; };
    auto yellow = [](COLORREF c) { return red(c) > 200 && green(c) > 150 && blue(c) < 80; };
    auto dark = [](COLORREF c) { return red(c) < 60 && green(c) < 60 && blue(c) < 60; };
    auto navy = [](COLORREF c) { return blue(c) > 100 && red(c) < 40 && green(c) < 40; };
    const Case cases[] = {
        {"error: red disc", IDI_ERROR, 16, 3, reddish},
        {"error: white cross", IDI_ERROR, 16, 16, white},
        {"question: blue disc", IDI_QUESTION, 4, 16, bluish},
        {"question: the mark's dot", IDI_QUESTION, 16, 24, white},
        {"question: no bar under the hook", IDI_QUESTION, 16, 21, bluish},
        {"warning: yellow triangle", IDI_WARNING, 8, 26, yellow},
        {"warning: the mark's dot", IDI_WARNING, 16, 25, dark},
        {"warning: outside the triangle", IDI_WARNING, 3, 4, white},
        {"information: blue disc", IDI_INFORMATION, 4, 16, bluish},
        {"information: the i's stem", IDI_INFORMATION, 16, 20, white},
        {"information: under the dot", IDI_INFORMATION, 16, 12, bluish},
        {"application: title band", IDI_APPLICATION, 16, 7, navy},
        {"application: window body", IDI_APPLICATION, 16, 20, white},
        {"application: frame", IDI_APPLICATION, 2, 20, dark},
    };
    for (const Case& k : cases) {
        Canvas c(48, 48);
        ASSERT_EQ(c.render({icon(8, 8, system_icon(k.id))}), 1) << k.what;
        const COLORREF p = c.at(8 + k.x, 8 + k.y);
        EXPECT_TRUE(k.colour(p)) << k.what << ": " << std::hex << p;
        EXPECT_EQ(c.ink(8, 8, 40, 40), c.ink()) << k.what << ": ink outside the icon";
    }
    Canvas c(48, 48);
    EXPECT_EQ(c.render({icon(8, 8, reinterpret_cast<HICON>(uintptr_t{77}))}), 1);
    EXPECT_EQ(c.ink(), 0) << "an icon that is not a system icon paints nothing";
}

// A module's icon is its own picture: the image nearest the rect's size, scaled to the rect,
// its transparent pixels leaving the ground as it was.
TEST(RecordPainter, ModuleIconsPaintTheirOwnImage) {
    static uint32_t small[16 * 16], large[32 * 32];
    for (int i = 0; i < 16 * 16; ++i)
        small[i] = 0xFF00FF00; // green
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            large[y * 32 + x] = x < 16 ? 0xFFFF0000 : 0x00000000; // red left, clear right
    static const ZuiIconImage images[] = {{16, 16, small}, {32, 32, large}};
    static const ZuiIconResource table[] = {{128, 2, images}};
    HINSTANCE module = zui_module_of(reinterpret_cast<const void*>(&table));
    ASSERT_TRUE(zui_register_icons(module, table, 1));
    HICON h = zui_load_icon_w(module, MAKEINTRESOURCEW(128));
    ASSERT_NE(h, nullptr);
    Canvas c(48, 48);
    ZuiDrawOp op = icon(8, 8, h);
    ASSERT_EQ(c.render({op}), 1);
    EXPECT_EQ(c.at(8 + 4, 8 + 20), RGB(255, 0, 0));
    EXPECT_EQ(c.at(8 + 24, 8 + 20), kWhite);
    EXPECT_EQ(c.ink(), 16 * 32);
    Canvas s(48, 48);
    op.rect.right = op.rect.left + 16;
    op.rect.bottom = op.rect.top + 16;
    ASSERT_EQ(s.render({op}), 1);
    EXPECT_EQ(s.at(8 + 12, 8 + 4), RGB(0, 255, 0));
    EXPECT_EQ(s.ink(), 16 * 16);
    EXPECT_TRUE(zui_unregister_icons(module));
    Canvas gone(48, 48);
    EXPECT_EQ(gone.render({icon(8, 8, h)}), 1);
    EXPECT_EQ(gone.ink(), 0);
}

// Records no layer would make, and calls no caller should: each is painted, or refused,
// without a fault, in bounded time, and nothing lands where it should not.
TEST(RecordPainter, OddRecordsAndArgumentsAreSafe) {
    Font font(16, 8, FW_NORMAL, false, u"Courier New CE");
    const char16_t odd[] = {u'a', 0, 0xD800, u'b', 0xDC00, 0xD83D, 0xDE00, u'\n', u'c'};
    struct Case {
        const char* what;
        std::vector<ZuiDrawOp> ops;
        int returns;
        std::function<void(const Canvas&)> check;
    };
    auto blank = [](const Canvas& c) { EXPECT_EQ(c.ink(), 0); };
    ZuiDrawOp empty_text = text(5, 5, u"", font, 8, 16);
    ZuiDrawOp null_text = text(5, 5, u"abcde", font, 8, 16);
    null_text.text = nullptr;
    ZuiDrawOp null_opaque = null_text;
    null_opaque.bk_mode = OPAQUE;
    null_opaque.background = kBlack;
    ZuiDrawOp inverted_text = text(5, 5, u"abc", font, 8, 16);
    std::swap(inverted_text.rect.left, inverted_text.rect.right);
    ZuiDrawOp huge_text = text(INT_MAX - 100, INT_MIN + 10, u"abc", font, 8, 16);
    ZuiDrawOp endless_text = text(INT_MIN, 5, u"abc", font, 8, 16);
    endless_text.rect.right = INT_MAX;
    endless_text.bk_mode = OPAQUE;
    endless_text.background = RGB(0, 0, 255);
    ZuiDrawOp odd_text = text(2, 2, std::u16string_view(odd, std::size(odd)), font, 8, 16);
    ZuiDrawOp no_font = text(2, 2, u"abc", nullptr, 8, 16);
    ZuiDrawOp huge_icon = icon(0, 0, system_icon(IDI_ERROR));
    huge_icon.rect = RECT{INT_MIN, INT_MIN, INT_MAX, INT_MAX};

    const Case cases[] = {
        {"a count of 0", {}, 0, blank},
        {"a zero-length text", {empty_text}, 1, blank},
        {"a NULL text", {null_text}, 1, blank},
        {"a NULL text, opaque: only its background",
         {null_opaque},
         1,
         [](const Canvas& c) {
             EXPECT_EQ(c.ink(), 40 * 16);
             EXPECT_EQ(c.at(5, 5), kBlack);
         }},
        {"an inverted fill", {fill(RECT{40, 40, 10, 10}, kBlack)}, 1, blank},
        {"an inverted text", {inverted_text}, 1, blank},
        {"an inverted icon",
         {[&] {
             ZuiDrawOp i = icon(0, 0, system_icon(IDI_ERROR));
             std::swap(i.rect.top, i.rect.bottom);
             return i;
         }()},
         1,
         blank},
        {"a fill over the whole coordinate range",
         {fill(RECT{INT_MIN, INT_MIN, INT_MAX, INT_MAX}, RGB(1, 2, 3))},
         1,
         [](const Canvas& c) {
             EXPECT_EQ(c.at(0, 0), RGB(1, 2, 3));
             EXPECT_EQ(c.ink(), c.width() * c.height());
         }},
        {"a fill far outside", {fill(RECT{INT_MAX - 10, 0, INT_MAX, 10}, kBlack)}, 1, blank},
        {"a horizontal line across the coordinate range",
         {line(INT_MIN, 10, INT_MAX, 10)},
         1,
         [](const Canvas& c) {
             EXPECT_EQ(c.ink(), c.width());
             EXPECT_EQ(c.ink(0, 10, c.width(), 11), c.width());
         }},
        {"a diagonal across the coordinate range",
         {line(INT_MIN, INT_MIN, INT_MAX, INT_MAX)},
         1,
         [](const Canvas& c) {
             // The line through (k, k): (-2^31, -2^31) + i (1, 1).
             EXPECT_EQ(c.ink(), c.height());
             EXPECT_EQ(c.at(7, 7), kBlack);
         }},
        {"a steep line from far away",
         {line(20, INT_MIN, 20, 30)},
         1,
         [](const Canvas& c) { EXPECT_EQ(c.ink(), 30); }},
        {"a line of no length", {line(5, 5, 5, 5)}, 1, blank},
        {"a text far outside", {huge_text}, 1, blank},
        {"a text reaching from far away, opaque: its background only",
         {endless_text},
         1,
         [](const Canvas& c) { EXPECT_EQ(c.ink(0, 5, c.width(), 21), c.width() * 16); }},
        {"a text with NUL, lone surrogates, a pair and a line break",
         {odd_text},
         1,
         [&](const Canvas& c) {
             EXPECT_GT(c.ink(), 0);
             EXPECT_EQ(c.ink_outside(odd_text.rect), 0);
         }},
        {"a text whose font is gone",
         {no_font},
         1,
         [&](const Canvas& c) {
             EXPECT_GT(c.ink(), 0);
             EXPECT_EQ(c.ink_outside(no_font.rect), 0);
         }},
        {"an icon over the whole coordinate range", {huge_icon}, 1, blank},
        {"an unknown kind",
         {[] {
             ZuiDrawOp o = fill(RECT{0, 0, 10, 10}, kBlack);
             o.kind = -3;
             return o;
         }()},
         0,
         blank},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Canvas c(80, 60);
        EXPECT_EQ(c.render(k.ops), k.returns);
        k.check(c);
    }

    // Bad arguments paint nothing.
    Canvas c(20, 20);
    const ZuiDrawOp black = fill(RECT{0, 0, 20, 20}, kBlack);
    EXPECT_EQ(zgtk_render_record(nullptr, &black, 1), -1);
    EXPECT_EQ(zgtk_render_record(c.cr(), &black, -1), -1);
    EXPECT_EQ(zgtk_render_record(c.cr(), nullptr, 1), -1);
    EXPECT_EQ(zgtk_render_record(c.cr(), nullptr, 0), 0);
    cairo_surface_t* bad = cairo_image_surface_create(CAIRO_FORMAT_RGB24, -1, -1);
    cairo_t* broken = cairo_create(bad);
    EXPECT_EQ(zgtk_render_record(broken, &black, 1), -1);
    cairo_destroy(broken);
    cairo_surface_destroy(bad);
    cairo_surface_flush(cairo_get_target(c.cr()));
    EXPECT_EQ(c.ink(), 0);
}

TEST(RecordPainter, KeepsTheCallersContext) {
    Canvas c(40, 40);
    cairo_translate(c.cr(), 10, 10);
    cairo_set_source_rgb(c.cr(), 0, 1, 0);
    cairo_rectangle(c.cr(), 0, 0, 5, 5);
    Font font(16, 8, 700, true, u"DejaVu Serif");
    ASSERT_EQ(c.render({fill(RECT{-8, -8, -3, -3}, kBlack), text(0, 20, u"ab", font, 8, 16),
                        line(0, 0, 3, 0), icon(0, 0, system_icon(IDI_WARNING))}),
              4);
    // Drawn in the caller's translated space...
    EXPECT_EQ(c.at(2, 2), kBlack);
    EXPECT_EQ(c.at(7, 7), kWhite);
    // ...and the caller's path, source and matrix are still its own.
    cairo_fill(c.cr());
    cairo_surface_flush(cairo_get_target(c.cr()));
    EXPECT_EQ(c.at(12, 12), RGB(0, 255, 0));
    EXPECT_EQ(c.at(10, 10), RGB(0, 255, 0)) << "the icon's corner is under the caller's square";
    double x = 0, y = 0;
    cairo_user_to_device(c.cr(), &x, &y);
    EXPECT_EQ(x, 10);
    EXPECT_EQ(y, 10);
}

TEST(PngCompare, CountsDifferencesAndWritesThePicture) {
    zt::TempDir dir;
    auto picture = [&](const char* name, std::function<void(cairo_t*)> draw, int w = 20,
                       int h = 10) {
        const std::string path = dir.path() + "/" + name;
        cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
        cairo_t* cr = cairo_create(s);
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_paint(cr);
        draw(cr);
        cairo_destroy(cr);
        cairo_surface_write_to_png(s, path.c_str());
        cairo_surface_destroy(s);
        return path;
    };
    const auto nothing = [](cairo_t*) {};
    const std::string ref = picture("ref.png", nothing);
    // Four pixels off by 40, one by 4.
    const std::string off = picture("off.png", [](cairo_t* cr) {
        cairo_set_source_rgb(cr, 215 / 255.0, 1, 1);
        cairo_rectangle(cr, 0, 0, 2, 2);
        cairo_fill(cr);
        cairo_set_source_rgb(cr, 1, 251 / 255.0, 1);
        cairo_rectangle(cr, 10, 5, 1, 1);
        cairo_fill(cr);
    });
    zt::PngComparison r = zt::compare_png(off, ref, 8, 0.0);
    EXPECT_FALSE(r.matches);
    EXPECT_EQ(r.differing, 4);
    EXPECT_EQ(r.pixels, 200);
    EXPECT_EQ(r.worst, 40);
    EXPECT_EQ(r.diff_path, dir.path() + "/off.diff.png");
    cairo_surface_t* diff = cairo_image_surface_create_from_png(r.diff_path.c_str());
    ASSERT_EQ(cairo_surface_status(diff), CAIRO_STATUS_SUCCESS);
    const auto* px = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(diff));
    EXPECT_EQ(px[0] & 0xFFFFFF, 0xFF0000u);
    EXPECT_NE(px[5] & 0xFFFFFF, 0xFF0000u);
    cairo_surface_destroy(diff);

    EXPECT_TRUE(zt::png_matches(off, ref, 8, 0.02)) << "4 of 200 is within 2%";
    EXPECT_TRUE(zt::png_matches(off, ref, 40, 0.0)) << "all within a tolerance of 40";
    EXPECT_FALSE(zt::png_matches(off, ref, 8, 0.01));
    EXPECT_TRUE(zt::png_matches(ref, ref, 0, 0.0));

    // Sizes must agree; what only one covers differs.
    const std::string wide = picture("wide.png", nothing, 22, 10);
    r = zt::compare_png(wide, ref, 8, 1.0);
    EXPECT_FALSE(r.matches);
    EXPECT_EQ(r.differing, 20);
    EXPECT_EQ(r.width, 22);
    EXPECT_EQ(r.reference_width, 20);
    EXPECT_EQ(r.pixels, 220);

    r = zt::compare_png(dir.path() + "/missing.png", ref, 8, 1.0);
    EXPECT_FALSE(r.matches);
    EXPECT_NE(r.error.find("missing.png"), std::string::npos);
}

} // namespace
