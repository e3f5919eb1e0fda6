// The report viewer's application object: the job's data and the run's state.
#pragma once

#include "platform/ui/window.h"
#include "rptviewer/report_parameters.h"

#include <cstdint>
#include <string>

namespace rptviewer {

inline constexpr char16_t kDefaultTitle[] = u"Przeglądarka raportów";

struct ReportViewerApp {
    std::string ReportFileName;  // EX_MAZOVIA
    std::string ConnectionText;  // EX_MAZOVIA, the password appended
    std::string ReportPassword;  // EX_MAZOVIA
    std::u16string WindowTitle = kDefaultTitle;
    std::u16string ExportFileName;
    uint32_t ExportFormat = 0;
    uint32_t ShowAfterExport = 0;
    uint32_t JobComplete = 0;
    ParameterEntry ParameterEntries;
    HWND MainWindow = nullptr;
    int ExitCode = 1;
    uint32_t Silent = 0;
    uint32_t Exporting = 0;
    // An error was reported (or would have been, under Silent): the run cannot end with 0.
    bool ErrorReported = false;
};

// "Błąd wewnętrzny." alone, or followed by the runtime's description.
std::u16string ComponentErrorText(const std::u16string& description);

} // namespace rptviewer
