// The export formats the runtime serves, and writing an export.
//
// The runtime's format codes and the forms they give are one table (kExportFormats); a code
// outside it fails.  Every form is written through a staged file (staged_file.h).
#pragma once

#include "reportrt/report_layout.h"

#include <span>
#include <string>
#include <string_view>

namespace reportrt {

enum class ExportForm { Pdf, Csv, Text, Saved };

struct ExportFormat {
    int code;
    ExportForm form;
    std::string_view name;
};

// The codes served: every selector of the viewer's table gives a file.
inline constexpr ExportFormat kExportFormats[] = {
    {31, ExportForm::Pdf, "PDF"},
    {14, ExportForm::Pdf, "PDF"},
    {9, ExportForm::Csv, "character-separated values"},
    {38, ExportForm::Csv, "character-separated values"},
    {35, ExportForm::Text, "plain text"},
    {36, ExportForm::Text, "plain text"},
    {37, ExportForm::Text, "plain text"},
    {1, ExportForm::Saved, "report description with its rows"},
};

const ExportFormat* find_export_format(int code);

// Writes `layout` (or, for the saved form, `saved` in the description form) to the Linux path
// `target`.  `after_first_write` runs once the first part is on disk.
bool write_export(ExportForm form, const Layout& layout, const Report& saved,
                  const std::string& target, void (*after_first_write)(), std::string& error);

// The PDF renderer (report_pdf.cpp): A4 pages of the layout's lines.
class StagedFile;
bool render_pdf(const std::vector<Line>& lines, StagedFile& file, void (*after_first_write)(),
                std::string& error);

// A copy of `report` holding every table's rows, marked saved with data; passwords are left
// out of the copy's connection properties.
bool saved_copy(const Report& report, const LayoutHooks& hooks, Report& out, std::string& error);

} // namespace reportrt
