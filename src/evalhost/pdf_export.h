// The export of a printed report through the Java tool "Papyrex": the driver file, the report
// data fetched from the server and the output file are handed to the tool, which is started
// from an argument vector with the private Java runtime; exit code 6 is success.
#pragma once

#include "evalhost/printing.h"

struct ExportOptions {
    ExportFormat format = ExportFormat::pdf;
    bool compress_pdf = false;
    int compression_level = 0;
    bool protect_pdf = false;
    bool allow_copy_pdf = false;
    bool allow_print_pdf = false;
    const char* admin_password = "";
    const char* user_password = "";
    bool append_pdf = false;
};

// 1 on success, 0 on failure (reported to the logic where the export's rules say).
int RunExportTool(const char* file_name, const char* output, const ExportOptions& options);
