// Exporting 10 000 rows of 5 columns to PDF, beside the same text lines drawn on cairo's PDF
// surface directly.
#include "reportrt/report_export.h"
#include "reportrt/staged_file.h"

#include <benchmark/benchmark.h>
#include <cairo-pdf.h>
#include <cairo.h>

#include <cstdlib>
#include <string>

namespace {

std::vector<reportrt::Line> rows() {
    std::vector<reportrt::Line> lines;
    lines.push_back({reportrt::Line::Heading, {"a", "b", "c", "d", "e"}});
    for (int i = 1; i <= 10000; ++i)
        lines.push_back({reportrt::Line::Row,
                         {std::to_string(i), "name " + std::to_string(i), std::to_string(i * 0.5),
                          "x" + std::to_string(i % 97), std::to_string(i % 7)}});
    return lines;
}

std::string out_path(const char* name) {
    const char* tmp = std::getenv("TMPDIR");
    return std::string(tmp ? tmp : "/tmp") + "/" + name;
}

void BM_ReportPdf(benchmark::State& state) {
    const auto lines = rows();
    reportrt::Layout layout{lines, false};
    reportrt::Report none;
    const std::string path = out_path("bench_report.pdf");
    for (auto _ : state) {
        std::string error;
        if (!reportrt::write_export(reportrt::ExportForm::Pdf, layout, none, path, nullptr, error))
            state.SkipWithError(error.c_str());
    }
}
BENCHMARK(BM_ReportPdf)->Unit(benchmark::kMillisecond);

// The same lines, the same font and the same page breaks, drawn straight onto the surface.
void BM_CairoDirect(benchmark::State& state) {
    const auto lines = rows();
    const std::string path = out_path("bench_direct.pdf");
    for (auto _ : state) {
        cairo_surface_t* s = cairo_pdf_surface_create(path.c_str(), 595.276, 841.89);
        cairo_t* cr = cairo_create(s);
        cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL,
                               CAIRO_FONT_WEIGHT_NORMAL);
        cairo_set_font_size(cr, 9.0);
        double y = 63.0;
        for (const auto& l : lines) {
            if (y > 841.89 - 50.0) {
                cairo_show_page(cr);
                y = 63.0;
            }
            double width = (595.276 - 100.0) / static_cast<double>(l.cells.size());
            for (std::size_t i = 0; i < l.cells.size(); ++i) {
                cairo_move_to(cr, 50.0 + width * static_cast<double>(i), y);
                cairo_show_text(cr, l.cells[i].c_str());
            }
            y += 13.0;
        }
        cairo_show_page(cr);
        cairo_destroy(cr);
        cairo_surface_destroy(s);
    }
}
BENCHMARK(BM_CairoDirect)->Unit(benchmark::kMillisecond);

} // namespace
