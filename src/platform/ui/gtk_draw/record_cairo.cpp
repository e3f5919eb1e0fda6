// Paints the window layer's drawing record with cairo and Pango.  The layer lays text out by its
// own fixed metrics (draw.h), so text is sized to the layer's cell and fitted into the extent
// the layer computed, rather than laid out by the font's own advances; everything else is drawn
// on whole pixels so that a picture can be compared pixel by pixel.
#include "platform/ui/gtk_draw/record_cairo.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>

namespace {

// Work stays inside this square whatever the clip says: cairo keeps coordinates in 24.8 fixed
// point, and an unbounded surface must not turn a huge line into a huge loop.
constexpr int64_t kLimit = int64_t{1} << 20;

constexpr const char* kFallbackFace = "DejaVu Sans";
constexpr const char* kFallbackFixedFace = "DejaVu Sans Mono";

struct Box {
    int64_t left, top, right, bottom;
    bool empty() const { return left >= right || top >= bottom; }
};

Box intersect(const Box& a, const Box& b) {
    return Box{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
               std::min(a.bottom, b.bottom)};
}

Box box_of(const RECT& r) { return Box{r.left, r.top, r.right, r.bottom}; }

// The pixels the clip can reach, in user space.
Box visible_box(cairo_t* cr) {
    double x1, y1, x2, y2;
    cairo_clip_extents(cr, &x1, &y1, &x2, &y2);
    auto bound = [](double v) {
        return static_cast<int64_t>(std::clamp(v, double(-kLimit), double(kLimit)));
    };
    return Box{bound(std::floor(x1)), bound(std::floor(y1)), bound(std::ceil(x2)),
               bound(std::ceil(y2))};
}

void set_color(cairo_t* cr, COLORREF c) {
    cairo_set_source_rgb(cr, (c & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0,
                         ((c >> 16) & 0xFF) / 255.0);
}

void fill_box(cairo_t* cr, const Box& b, COLORREF c) {
    if (b.empty())
        return;
    cairo_rectangle(cr, double(b.left), double(b.top), double(b.right - b.left),
                    double(b.bottom - b.top));
    set_color(cr, c);
    cairo_fill(cr);
}

// ---- Lines ----

// The pixels from (x0, y0) towards (x1, y1), the end left out, as Bresenham's line gives them:
// step i along the longer axis, the shorter one rounded to the nearest pixel.  Only the steps
// whose pixel can be visible are visited, as runs of one row or column.
void draw_line(cairo_t* cr, const RECT& r, const Box& view) {
    const int64_t dx = int64_t{r.right} - r.left, dy = int64_t{r.bottom} - r.top;
    const bool x_major = std::llabs(dx) >= std::llabs(dy);
    const int64_t n = std::max(std::llabs(dx), std::llabs(dy));
    if (n == 0)
        return;
    const int64_t major0 = x_major ? r.left : r.top;
    const int64_t minor0 = x_major ? r.top : r.left;
    const int64_t major_step = (x_major ? dx : dy) < 0 ? -1 : 1;
    const int64_t minor_step = (x_major ? dy : dx) < 0 ? -1 : 1;
    const int64_t minor_span = std::llabs(x_major ? dy : dx);
    const int64_t lo = x_major ? view.left : view.top, hi = x_major ? view.right : view.bottom;
    const int64_t minor_lo = x_major ? view.top : view.left;
    const int64_t minor_hi = x_major ? view.bottom : view.right;
    // The steps i in [0, n) whose major coordinate major0 + i * major_step is in [lo, hi).
    int64_t first = major_step > 0 ? lo - major0 : major0 - hi + 1;
    int64_t last = major_step > 0 ? hi - major0 : major0 - lo + 1;
    first = std::max<int64_t>(first, 0);
    last = std::min(last, n);
    auto minor_at = [&](int64_t i) {
        // i and the spans reach 2^32, so the product may pass 64 bits.
        const __int128 num = __int128{2} * i * minor_span + n;
        return minor0 + minor_step * static_cast<int64_t>(num / (__int128{2} * n));
    };
    auto emit = [&](int64_t from, int64_t to, int64_t minor) {
        // Steps [from, to) all on one row (or column) `minor`.
        if (minor < minor_lo || minor >= minor_hi)
            return;
        const int64_t a = major0 + major_step * from, b = major0 + major_step * (to - 1);
        const int64_t start = std::min(a, b), length = std::llabs(b - a) + 1;
        if (x_major)
            cairo_rectangle(cr, double(start), double(minor), double(length), 1);
        else
            cairo_rectangle(cr, double(minor), double(start), 1, double(length));
    };
    int64_t run_start = first;
    int64_t run_minor = first < last ? minor_at(first) : 0;
    for (int64_t i = first + 1; i < last; ++i) {
        const int64_t m = minor_at(i);
        if (m != run_minor) {
            emit(run_start, i, run_minor);
            run_start = i;
            run_minor = m;
        }
    }
    if (first < last)
        emit(run_start, last, run_minor);
    set_color(cr, RGB(0, 0, 0));
    cairo_fill(cr);
}

// ---- Text ----

std::string lower_ascii(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// The font families installed, by lower-case name; asked once, as fonts do not come and go
// under a running front end.
const std::set<std::string>& installed_families() {
    static const std::set<std::string> names = [] {
        std::set<std::string> out;
        PangoFontFamily** families = nullptr;
        int n = 0;
        pango_font_map_list_families(pango_cairo_font_map_get_default(), &families, &n);
        for (int i = 0; i < n; ++i)
            out.insert(lower_ascii(pango_font_family_get_name(families[i])));
        g_free(families);
        return out;
    }();
    return names;
}

void append_utf8(std::string& out, uint32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

// UTF-16 to UTF-8; a lone surrogate, and NUL (which Pango refuses), become U+FFFD.
std::string to_utf8(const WCHAR* text, std::size_t count) {
    std::string out;
    out.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        uint32_t c = text[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < count && text[i + 1] >= 0xDC00 &&
            text[i + 1] < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00u);
            ++i;
        } else if ((c >= 0xD800 && c < 0xE000) || c == 0) {
            c = 0xFFFD;
        }
        append_utf8(out, c);
    }
    return out;
}

bool fixed_pitch(const LOGFONTW& lf, const std::string& face) {
    constexpr uint8_t kFixedPitch = 1, kModern = 0x30;
    if ((lf.lfPitchAndFamily & 3) == kFixedPitch || (lf.lfPitchAndFamily & 0xF0) == kModern)
        return true;
    static const char* const kFixedFaces[] = {"fixedsys", "terminal", "lucida console", "consolas"};
    const std::string f = lower_ascii(face);
    if (f.rfind("courier", 0) == 0)
        return true;
    return std::find(std::begin(kFixedFaces), std::end(kFixedFaces), f) != std::end(kFixedFaces);
}

// The family that draws the font: its own face where installed, else the fallback.
std::string family_of(const LOGFONTW& lf) {
    std::size_t n = 0;
    while (n < LF_FACESIZE && lf.lfFaceName[n])
        ++n;
    const std::string face = to_utf8(lf.lfFaceName, n);
    if (!face.empty() && installed_families().count(lower_ascii(face)))
        return face;
    return fixed_pitch(lf, face) ? kFallbackFixedFace : kFallbackFace;
}

// Set on every context, so that the same record gives the same pixels whatever the desktop's
// font settings: grey antialiasing (no colour fringes), light hinting, unhinted advances.
void set_font_options(PangoContext* context) {
    cairo_font_options_t* o = cairo_font_options_create();
    cairo_font_options_set_antialias(o, CAIRO_ANTIALIAS_GRAY);
    cairo_font_options_set_hint_style(o, CAIRO_HINT_STYLE_SLIGHT);
    cairo_font_options_set_hint_metrics(o, CAIRO_HINT_METRICS_OFF);
    pango_cairo_context_set_font_options(context, o);
    cairo_font_options_destroy(o);
}

PangoFontDescription* description_of(const std::string& family, const LOGFONTW& lf, double pixels) {
    PangoFontDescription* d = pango_font_description_new();
    pango_font_description_set_family(d, family.c_str());
    const int weight = lf.lfWeight > 0 ? std::clamp<int>(lf.lfWeight, 100, 1000) : 400;
    pango_font_description_set_weight(d, static_cast<PangoWeight>(weight));
    pango_font_description_set_style(d, lf.lfItalic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
    pango_font_description_set_absolute_size(d, pixels * PANGO_SCALE);
    return d;
}

// The em size that makes a line of the font (ascent plus descent) one pixel high, per family,
// weight and style, measured once.
double em_per_line_pixel(const std::string& family, const LOGFONTW& lf) {
    static std::mutex lock;
    static std::map<std::string, double> known;
    const std::string key =
        family + '/' + std::to_string(lf.lfWeight) + '/' + std::to_string(lf.lfItalic ? 1 : 0);
    std::lock_guard hold(lock);
    if (auto it = known.find(key); it != known.end())
        return it->second;
    constexpr double kProbe = 1000;
    PangoContext* context = pango_font_map_create_context(pango_cairo_font_map_get_default());
    set_font_options(context);
    PangoFontDescription* d = description_of(family, lf, kProbe);
    PangoFontMetrics* m = pango_context_get_metrics(context, d, nullptr);
    const double line =
        double(pango_font_metrics_get_ascent(m) + pango_font_metrics_get_descent(m)) / PANGO_SCALE;
    pango_font_metrics_unref(m);
    pango_font_description_free(d);
    g_object_unref(context);
    const double ratio = line > 0 ? kProbe / line : 1.0;
    known.emplace(key, ratio);
    return ratio;
}

void draw_text(cairo_t* cr, const ZuiDrawOp& op, const Box& view) {
    const Box extent = box_of(op.rect);
    const Box shown = intersect(extent, view);
    if (extent.empty() || shown.empty())
        return;
    if (op.bk_mode == OPAQUE)
        fill_box(cr, shown, op.background);
    // Glyphs placed beyond cairo's coordinate range would land anywhere: such a text is out of
    // sight in any case.
    if (!op.text || op.text_length <= 0 || extent.left < -kLimit || extent.top < -kLimit ||
        extent.bottom - extent.top > kLimit)
        return;
    LOGFONTW lf{};
    if (!op.font || zui_get_object_w(op.font, sizeof lf, &lf) != static_cast<int>(sizeof lf))
        lf = LOGFONTW{};
    const std::string family = family_of(lf);
    const double cell = double(extent.bottom - extent.top);
    const std::string utf8 = to_utf8(op.text, static_cast<std::size_t>(op.text_length));
    const double em = cell * em_per_line_pixel(family, lf);

    // Nothing below throws, so the save is always undone.
    cairo_save(cr);
    cairo_rectangle(cr, double(shown.left), double(shown.top), double(shown.right - shown.left),
                    double(shown.bottom - shown.top));
    cairo_clip(cr);
    PangoLayout* layout = pango_cairo_create_layout(cr);
    set_font_options(pango_layout_get_context(layout));
    pango_layout_context_changed(layout);
    PangoFontDescription* d = description_of(family, lf, em);
    pango_layout_set_font_description(layout, d);
    pango_font_description_free(d);
    // One line, as the layer measured it: a line break inside is a character like any other.
    pango_layout_set_single_paragraph_mode(layout, TRUE);
    pango_layout_set_text(layout, utf8.data(), static_cast<int>(utf8.size()));
    PangoRectangle logical;
    pango_layout_get_extents(layout, nullptr, &logical);
    const double natural = double(logical.width) / PANGO_SCALE;
    const double width = double(extent.right - extent.left);
    cairo_translate(cr, double(extent.left), double(extent.top));
    if (natural > width && natural > 0)
        cairo_scale(cr, width / natural, 1);
    cairo_move_to(cr, 0, 0);
    set_color(cr, op.color);
    pango_cairo_show_layout(cr, layout);
    g_object_unref(layout);
    cairo_restore(cr);
}

// ---- Icons ----

// The system icons by their number (the handle the layer gives is the IDI_ number).
enum class Icon { none, application, error, question, warning, information };

Icon icon_of(HICON h) {
    switch (reinterpret_cast<uintptr_t>(h)) {
    case 32512:
        return Icon::application;
    case 32513:
        return Icon::error;
    case 32514:
        return Icon::question;
    case 32515:
        return Icon::warning;
    case 32516:
        return Icon::information;
    default:
        return Icon::none;
    }
}

void rgb(cairo_t* cr, int r, int g, int b) {
    cairo_set_source_rgb(cr, r / 255.0, g / 255.0, b / 255.0);
}

void disc(cairo_t* cr, double x, double y, double radius) {
    cairo_new_sub_path(cr);
    cairo_arc(cr, x, y, radius, 0, 2 * M_PI);
}

// The round icons: a disc of the colour, the mark on it drawn in white.
void badge(cairo_t* cr, int r, int g, int b) {
    rgb(cr, r, g, b);
    disc(cr, 16, 16, 15);
    cairo_fill(cr);
    rgb(cr, 255, 255, 255);
}

// The shapes on a 32 x 32 grid.
void draw_icon_shape(cairo_t* cr, Icon icon) {
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    switch (icon) {
    case Icon::none:
        return;
    case Icon::application:
        rgb(cr, 255, 255, 255);
        cairo_rectangle(cr, 2.5, 4.5, 27, 23);
        cairo_fill_preserve(cr);
        rgb(cr, 0, 0, 0);
        cairo_set_line_width(cr, 1);
        cairo_stroke(cr);
        rgb(cr, 0, 0, 128);
        cairo_rectangle(cr, 3, 5, 26, 5);
        cairo_fill(cr);
        return;
    case Icon::error:
        badge(cr, 208, 32, 32);
        cairo_set_line_width(cr, 3.5);
        cairo_move_to(cr, 10, 10);
        cairo_line_to(cr, 22, 22);
        cairo_move_to(cr, 22, 10);
        cairo_line_to(cr, 10, 22);
        cairo_stroke(cr);
        return;
    case Icon::question:
        badge(cr, 32, 96, 208);
        cairo_set_line_width(cr, 3);
        cairo_arc(cr, 16, 11.5, 5, M_PI, 2.25 * M_PI);
        cairo_line_to(cr, 16, 19);
        cairo_stroke(cr);
        disc(cr, 16, 24, 2);
        cairo_fill(cr);
        return;
    case Icon::warning:
        cairo_move_to(cr, 16, 2);
        cairo_line_to(cr, 30.5, 29);
        cairo_line_to(cr, 1.5, 29);
        cairo_close_path(cr);
        rgb(cr, 240, 192, 32);
        cairo_fill_preserve(cr);
        rgb(cr, 96, 64, 0);
        cairo_set_line_width(cr, 1.5);
        cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
        cairo_stroke(cr);
        rgb(cr, 0, 0, 0);
        cairo_rectangle(cr, 14.5, 10, 3, 11);
        disc(cr, 16, 25, 2);
        cairo_fill(cr);
        return;
    case Icon::information:
        badge(cr, 32, 96, 208);
        disc(cr, 16, 8.5, 2.25);
        cairo_rectangle(cr, 14, 13, 4, 12);
        cairo_fill(cr);
        return;
    }
}

// A module's icon: its image nearest the rect's size, scaled to the rect.
void draw_icon_image(cairo_t* cr, const ZuiIconImage& image, const Box& b) {
    cairo_surface_t* s =
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, image.width, image.height);
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(s);
        return;
    }
    cairo_surface_flush(s);
    unsigned char* data = cairo_image_surface_get_data(s);
    const int stride = cairo_image_surface_get_stride(s);
    for (int y = 0; y < image.height; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
        for (int x = 0; x < image.width; ++x) {
            // Cairo wants premultiplied alpha.
            const uint32_t p = image.pixels[static_cast<std::size_t>(y) * image.width + x];
            const uint32_t a = p >> 24;
            auto mul = [a](uint32_t c) { return (c * a + 127) / 255; };
            row[x] = (a << 24) | (mul((p >> 16) & 0xFF) << 16) | (mul((p >> 8) & 0xFF) << 8) |
                     mul(p & 0xFF);
        }
    }
    cairo_surface_mark_dirty(s);
    cairo_save(cr);
    cairo_translate(cr, double(b.left), double(b.top));
    cairo_scale(cr, double(b.right - b.left) / image.width, double(b.bottom - b.top) / image.height);
    cairo_set_source_surface(cr, s, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
    cairo_rectangle(cr, 0, 0, image.width, image.height);
    cairo_fill(cr);
    cairo_restore(cr);
    cairo_surface_destroy(s);
}

void draw_icon(cairo_t* cr, const ZuiDrawOp& op, const Box& view) {
    const Box b = box_of(op.rect);
    const Icon icon = icon_of(op.icon);
    if (b.empty() || intersect(b, view).empty())
        return;
    if (b.left < -kLimit || b.top < -kLimit || b.right - b.left > kLimit ||
        b.bottom - b.top > kLimit)
        return;
    ZuiIconImage image{};
    if (icon == Icon::none) {
        if (zui_get_icon_image(op.icon, static_cast<int>(b.right - b.left), &image))
            draw_icon_image(cr, image, b);
        return;
    }
    cairo_save(cr);
    cairo_translate(cr, double(b.left), double(b.top));
    cairo_scale(cr, double(b.right - b.left) / 32, double(b.bottom - b.top) / 32);
    draw_icon_shape(cr, icon);
    cairo_restore(cr);
}

bool draw_op(cairo_t* cr, const ZuiDrawOp& op, const Box& view) {
    switch (op.kind) {
    case ZUI_DRAW_FILL:
        fill_box(cr, intersect(box_of(op.rect), view), op.color);
        return true;
    case ZUI_DRAW_TEXT:
        draw_text(cr, op, view);
        return true;
    case ZUI_DRAW_LINE:
        draw_line(cr, op.rect, view);
        return true;
    case ZUI_DRAW_ICON:
        draw_icon(cr, op, view);
        return true;
    default:
        return false;
    }
}

} // namespace

int zgtk_render_record(cairo_t* cr, const ZuiDrawOp* ops, int count) noexcept {
    if (!cr || cairo_status(cr) != CAIRO_STATUS_SUCCESS || count < 0 || (!ops && count > 0))
        return -1;
    // The caller's path survives: cairo_save does not keep it.
    cairo_path_t* path = cairo_copy_path(cr);
    cairo_new_path(cr);
    cairo_save(cr);
    int drawn = 0;
    try {
        const Box view = visible_box(cr);
        for (int i = 0; i < count; ++i)
            if (draw_op(cr, ops[i], view))
                ++drawn;
    } catch (...) {
        // Out of memory for a text's conversion or the font tables: what was painted stays.
        drawn = -1;
    }
    cairo_restore(cr);
    cairo_new_path(cr);
    cairo_append_path(cr, path);
    cairo_path_destroy(path);
    return drawn;
}
