// The report viewer's main dialog (template 102), its About box (template 100) and the
// start-up that runs it.  The dialog's opening of the report (OnInitDialog) is in
// report_open.cpp, its export (ExportReport) in report_export.cpp.
#pragma once

#include "platform/ui/menu.h"
#include "rptviewer/report_runtime.h"
#include "rptviewer/runtime_calls.h"
#include "rptviewer/runtime_loader.h"
#include "rptviewer/viewer_app.h"
#include "rptviewer/viewer_control.h"
#include "rptviewer/viewer_events.h"

#include <string>

namespace rptviewer {

// Template and control numbers.
inline constexpr int kMainDialog = 102;
inline constexpr int kAboutDialog = 100;
inline constexpr int kMenu = 132;
inline constexpr int kAboutContact = 1001;
inline constexpr int kAboutSupport = 1002;
// Commands of menu 132.
inline constexpr int kCmdPrinterOptions = 32771;
inline constexpr int kCmdExit = 32772;
inline constexpr int kCmdAbout = 32773;
inline constexpr int kCmdHomePage = 32775;
inline constexpr int kCmdContact = 32776;
inline constexpr int kCmdSupport = 32777;

// Menu 132 as the window layer's template: the dialog's menu bar.
extern const ZuiMenuItem kMenuItems[];
extern const int kMenuItemCount;

// The configured addresses (build settings) and the maker's name and address.
struct Addresses {
    const char* home_page;
    const char* contact_mail;
    const char* support_portal;
    const char* maker_name;
    const char* maker_address;
};
const Addresses& configured_addresses();

class ReportViewerDialog {
  public:
    ReportViewerDialog(ReportViewerApp& app, const Runtime* runtime);
    ~ReportViewerDialog();
    ReportViewerDialog(const ReportViewerDialog&) = delete;
    ReportViewerDialog& operator=(const ReportViewerDialog&) = delete;

    // Runs the dialog modally (template 102, no parent).
    intptr_t DoModal();

    HWND window() const { return hwnd_; }
    RrObject* report() const { return report_; }
    RrObject* viewer() const { return viewer_.object(); }
    const SectionSinks* section_sinks() const { return sinks_.get(); }
    HICON large_icon() const { return large_icon_; }
    HICON small_icon() const { return small_icon_; }

    // The dialog's handlers (public for the window procedure).
    bool OnInitDialog();
    void OnCancel();
    void OnSize(int width, int height);
    // Minimised: the large icon centred in the client area; otherwise false (the normal
    // painting).
    bool OnPaint();
    void OnCommand(int id);
    void ShowPrinterOptions();
    void ShowAbout();
    void OpenShellAddress(const char* address);
    void ExportReport();
    intptr_t on_message(UINT msg, WPARAM wp, LPARAM lp);
    intptr_t handle_message(UINT msg, WPARAM wp, LPARAM lp);

    // A box unless the run is silent: caption "Błąd" (or as given), the error icon.
    int Box(HWND owner, const std::u16string& text, const char* caption = "Błąd",
            unsigned type = 0x10);

  private:
    // Menu 132 as the dialog's menu bar.
    void AttachMenu();
    void open_report();
    void show_report();
    void logon_tables(RrObject* report, bool main_report, bool& cancelled);

    ReportViewerApp& app_;
    const Runtime* runtime_;
    RrObject* application_ = nullptr;
    RrObject* report_ = nullptr;
    ViewerControl viewer_;
    HWND hwnd_ = nullptr;
    HICON large_icon_ = nullptr;
    HICON small_icon_ = nullptr;
    std::unique_ptr<SectionSinks> sinks_;
    ViewerErrorSink viewer_errors_;
};

// The start-up (InitInstance) and the run step: reads the job, runs the dialog and gives the
// process's exit code.
int InitInstanceAndRun(ReportViewerApp& app, int argc, char** argv);

} // namespace rptviewer
