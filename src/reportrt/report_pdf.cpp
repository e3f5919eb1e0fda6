// The PDF form of a layout, through cairo's PDF surface: A4 pages, DejaVu Sans from
// fontconfig, one line of the layout a line of the page, a row's cells in equal columns.
#include "reportrt/report_export.h"

#include "reportrt/staged_file.h"

#include <cairo-pdf.h>
#include <cairo.h>

namespace reportrt {
namespace {

constexpr double kPageWidth = 595.276; // A4 in points
constexpr double kPageHeight = 841.89;
constexpr double kMargin = 50.0;
constexpr double kFontSize = 9.0;
constexpr double kLineHeight = 13.0;
constexpr double kCellGap = 6.0;

struct Stream {
    StagedFile* file;
    std::string* error;
    void (*after_first_write)();
    bool failed = false;
    bool written = false;
};

cairo_status_t write_chunk(void* closure, const unsigned char* data, unsigned int length) {
    auto* s = static_cast<Stream*>(closure);
    if (s->failed ||
        !s->file->write(std::string_view(reinterpret_cast<const char*>(data), length), *s->error)) {
        s->failed = true;
        return CAIRO_STATUS_WRITE_ERROR;
    }
    if (!s->written) {
        s->written = true;
        if (s->after_first_write)
            s->after_first_write();
    }
    return CAIRO_STATUS_SUCCESS;
}

} // namespace

bool render_pdf(const std::vector<Line>& lines, StagedFile& file, void (*after_first_write)(),
                std::string& error) {
    Stream stream{&file, &error, after_first_write};
    cairo_surface_t* surface =
        cairo_pdf_surface_create_for_stream(write_chunk, &stream, kPageWidth, kPageHeight);
    cairo_t* cr = cairo_create(surface);
    cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, kFontSize);
    cairo_set_source_rgb(cr, 0, 0, 0);
    const double usable = kPageWidth - 2 * kMargin;
    double y = kMargin + kLineHeight;
    bool bold = false;
    for (const Line& line : lines) {
        if (stream.failed)
            break;
        if (y > kPageHeight - kMargin) {
            cairo_show_page(cr);
            y = kMargin + kLineHeight;
        }
        if ((line.kind == Line::Heading) != bold) {
            bold = !bold;
            cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL,
                                   bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
        }
        if (line.kind == Line::Text) {
            cairo_move_to(cr, kMargin, y);
            cairo_show_text(cr, line.cells.empty() ? "" : line.cells[0].c_str());
        } else if (!line.cells.empty()) {
            double width = usable / static_cast<double>(line.cells.size());
            for (std::size_t i = 0; i < line.cells.size(); ++i) {
                double x = kMargin + width * static_cast<double>(i);
                // No glyph is wider than the font size: only a cell that might run into the
                // next one is clipped to its column.
                const bool may_overflow =
                    static_cast<double>(line.cells[i].size()) * kFontSize > width - kCellGap;
                if (may_overflow) {
                    cairo_save(cr);
                    cairo_rectangle(cr, x, y - kLineHeight, width - kCellGap, kLineHeight * 1.5);
                    cairo_clip(cr);
                }
                cairo_move_to(cr, x, y);
                cairo_show_text(cr, line.cells[i].c_str());
                if (may_overflow)
                    cairo_restore(cr);
            }
        }
        y += kLineHeight;
    }
    cairo_show_page(cr);
    cairo_destroy(cr);
    cairo_surface_finish(surface);
    cairo_status_t status = cairo_surface_status(surface);
    cairo_surface_destroy(surface);
    if (stream.failed)
        return false;
    if (status != CAIRO_STATUS_SUCCESS) {
        error = std::string("The PDF cannot be written: ") + cairo_status_to_string(status) + ".";
        return false;
    }
    return true;
}

} // namespace reportrt
