// Printing for the logic: the host has no printer, so the logic's printer description and page
// format become a printer driver file, and a print call becomes an export of the report
// through the export tool (pdf_export.h).  The driver file's layout is owned here.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr std::size_t kPrinterDescriptionSize = 2652;
constexpr std::size_t kDriverHeaderSize = 128;

// The export formats of the print call.
enum class ExportFormat { pdf, mazovia_text, text, utf_text, html, spreadsheet };

// The print router, third in the dispatcher's chain: 1602, 1603, 1604, 1611 handled, 1605 and
// 1612 taken without action; true when it took the message.
bool DispatchPrintMessage(uint8_t* message);

// Writes the driver file (header, description, extra data) to `path`, created 0600: the open
// descriptor (the caller closes it), or -1 after a short write (the file closed).
int WriteDriverFile(const char* path);

// Chooses the format by ExportFile's extension and runs the export; 1 or 0.  With on_winterm 0
// the export file is the server's: the result is made in the work directory and uploaded.
int ExportReport(const char* export_file, bool on_winterm, const char* file_name,
                 bool compress_pdf, int compression_level, bool protect_pdf, bool allow_copy_pdf,
                 bool allow_print_pdf, const char* admin_password, const char* user_password,
                 bool append_pdf);

// Test seams: the process-wide description as it stands.
const uint8_t* CurrentPrinterDescription();
int32_t CurrentDescriptionDataSize();
