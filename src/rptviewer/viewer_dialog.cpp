// The main dialog: its window procedure, icons and menu, the commands, the About box and the
// start-up.  Opening the report is in report_open.cpp, the export in report_export.cpp.
#include "rptviewer/viewer_dialog.h"

#include "platform/fd_io.h"
#include "platform/message_box.h"
#include "platform/shell_open.h"
#include "platform/ui/dialog.h"
#include "platform/ui/window.h"
#include "rptviewer/job_file.h"
#include "rptviewer/viewer_icons.h"

#include <cstring>
#include <unistd.h>

#ifndef RPTVIEWER_HOME_PAGE
#define RPTVIEWER_HOME_PAGE "https://zorva.example/"
#endif
#ifndef RPTVIEWER_CONTACT_MAIL
#define RPTVIEWER_CONTACT_MAIL "mailto:kontakt@zorva.example"
#endif
#ifndef RPTVIEWER_SUPPORT_PORTAL
#define RPTVIEWER_SUPPORT_PORTAL "https://pomoc.zorva.example/"
#endif
#ifndef RPTVIEWER_MAKER_NAME
#define RPTVIEWER_MAKER_NAME "Zorva"
#endif
#ifndef RPTVIEWER_MAKER_ADDRESS
#define RPTVIEWER_MAKER_ADDRESS "https://zorva.example/"
#endif

namespace rptviewer {

using namespace runtime_calls;

const ZuiMenuItem kMenuItems[] = {
    {0, 0, "Plik"},
    {1, kCmdPrinterOptions, "Opcje drukarki"},
    {1, 0, nullptr},
    {1, kCmdExit, "Koniec"},
    {0, 0, "Pomoc"},
    {1, 0, "Kestrovane ERP w Internecie"},
    {2, kCmdHomePage, "Strona macierzysta Kestrovane ERP"},
    {2, 0, nullptr},
    {2, kCmdContact, "Kontakt"},
    {2, kCmdSupport, "Pomoc techniczna"},
    {1, 0, nullptr},
    {1, kCmdAbout, "O programie"},
};
const int kMenuItemCount = static_cast<int>(sizeof kMenuItems / sizeof kMenuItems[0]);

const Addresses& configured_addresses() {
    static const Addresses a{RPTVIEWER_HOME_PAGE, RPTVIEWER_CONTACT_MAIL, RPTVIEWER_SUPPORT_PORTAL,
                             RPTVIEWER_MAKER_NAME, RPTVIEWER_MAKER_ADDRESS};
    return a;
}

namespace {

constexpr DWORD kMinimizeBox = 0x00020000L;
constexpr DWORD kMaximizeBox = 0x00010000L;
constexpr unsigned kIconError = 0x10, kIconWarning = 0x30;
constexpr char kErrorCaption[] = "Błąd";
constexpr char kUsage[] =
    "rptviewer - wersja 20.32: Przeglądarka raportów, pokazuje lub eksportuje jeden raport\n"
    "Użycie:\n"
    "  rptviewer [-n] plik-zlecenia|plik-raportu\n"
    "  rptviewer --help\n"
    "  -n       bez okien błędów (tylko kod wyjścia), do pokazania raportu\n"
    "  --help   ten opis\n"
    "Kod wyjścia: 0 raport pokazany lub wyeksportowany, 1 nic nie pokazano lub błąd,\n"
    "2 eksport przerwany przez użytkownika\n";

// Dialog 102: the viewer control (1000) is made by the runtime when the dialog initialises,
// since its window class is the runtime's.
const ZuiDialogTemplate kMainTemplate = {
    ZUI_DIALOG_ID(kMainDialog),
    WS_POPUP | WS_CAPTION | WS_SYSMENU | kMinimizeBox | kMaximizeBox | WS_THICKFRAME | WS_VISIBLE |
        DS_CENTER,
    0, 0, 0, 586, 365, "Przeglądarka raportów", nullptr, "MS Shell Dlg", 8, 0, nullptr};

const ZuiDialogItem kAboutItems[] = {
    {-1, "STATIC", SS_LEFT | WS_VISIBLE, 0, 40, 10, 190, 10, "ZorvaRptviewer"},
    {-1, "BUTTON", BS_GROUPBOX | WS_VISIBLE, 0, 7, 26, 226, 30, "Przeglądarka raportów"},
    {-1, "STATIC", SS_LEFT | WS_VISIBLE, 0, 14, 38, 40, 10, "Wersja:  "},
    {-1, "STATIC", SS_LEFT | WS_VISIBLE, 0, 56, 38, 60, 10, "20.32"},
    {-1, "BUTTON", BS_GROUPBOX | WS_VISIBLE, 0, 7, 60, 226, 44, "Wytwórca"},
    {-1, "STATIC", SS_LEFT | WS_VISIBLE, 0, 14, 72, 210, 10, RPTVIEWER_MAKER_NAME},
    {-1, "STATIC", SS_LEFT | WS_VISIBLE, 0, 14, 86, 210, 10, RPTVIEWER_MAKER_ADDRESS},
    {IDOK, "BUTTON", BS_DEFPUSHBUTTON | WS_TABSTOP | WS_VISIBLE, 0, 7, 114, 60, 16, "&OK"},
    {kAboutContact, "BUTTON", WS_TABSTOP | WS_VISIBLE, 0, 80, 114, 70, 16, "&Kontakt"},
    {kAboutSupport, "BUTTON", WS_TABSTOP | WS_VISIBLE, 0, 160, 114, 73, 16, "&Pomoc techniczna"},
};
const ZuiDialogTemplate kAboutTemplate = {
    ZUI_DIALOG_ID(kAboutDialog), WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_CENTER,
    0, 0, 0, 240, 139, " O programie", nullptr, "MS Sans Serif", 10,
    static_cast<int>(sizeof kAboutItems / sizeof kAboutItems[0]), kAboutItems};

HINSTANCE this_module() { return zui_module_of(reinterpret_cast<const void*>(&this_module)); }

// Menu 132, registered with the window layer once.
bool register_menu() {
    static const ZuiMenuTemplate table[] = {
        {ZUI_MENU_ID(kMenu), kMenuItemCount, kMenuItems}};
    static const bool registered = zui_register_menus(this_module(), table, 1) != 0;
    return registered;
}

// The template's menu bar: set as the dialog starts, the window grown by the bar so that the
// client area keeps the template's size.
void attach_menu(HWND hwnd) {
    if (!register_menu())
        return;
    HMENU menu = zui_load_menu_w(this_module(), MAKEINTRESOURCEW(kMenu));
    if (!menu)
        return;
    RECT before{}, window{};
    zui_get_client_rect(hwnd, &before);
    if (!zui_set_menu(hwnd, menu)) {
        zui_destroy_menu(menu);
        return;
    }
    zui_get_window_rect(hwnd, &window);
    zui_set_window_pos(hwnd, nullptr, 0, 0, window.right - window.left,
                       window.bottom - window.top + zui_get_system_metrics(SM_CYMENU),
                       SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

std::string utf8_of_wide(const std::u16string& w) {
    std::string out;
    for (std::size_t i = 0; i < w.size(); ++i) {
        char32_t c = w[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < w.size()) {
            c = 0x10000 + ((c - 0xD800) << 10) + (w[i + 1] - 0xDC00);
            ++i;
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

intptr_t dialog_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_INITDIALOG) {
        auto* d = reinterpret_cast<ReportViewerDialog*>(lp);
        zui_set_window_long_ptr(hwnd, DWLP_USER, static_cast<LONG_PTR>(lp));
        return d->on_message(msg, reinterpret_cast<WPARAM>(hwnd), lp);
    }
    auto* d = reinterpret_cast<ReportViewerDialog*>(zui_get_window_long_ptr(hwnd, DWLP_USER));
    return d ? d->on_message(msg, wp, lp) : 0;
}

intptr_t about_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_INITDIALOG) {
        zui_set_window_long_ptr(hwnd, DWLP_USER, static_cast<LONG_PTR>(lp));
        return 1;
    }
    if (msg == WM_COMMAND) {
        auto* d = reinterpret_cast<ReportViewerDialog*>(zui_get_window_long_ptr(hwnd, DWLP_USER));
        const int id = static_cast<int>(wp & 0xFFFF);
        if (id == IDOK || id == IDCANCEL)
            zui_end_dialog(hwnd, id);
        else if (id == kAboutContact && d)
            d->OpenShellAddress(configured_addresses().contact_mail);
        else if (id == kAboutSupport && d)
            d->OpenShellAddress(configured_addresses().support_portal);
        return 1;
    }
    return 0;
}

} // namespace

void ReportViewerDialog::AttachMenu() { attach_menu(hwnd_); }

int ReportViewerDialog::Box(HWND owner, const std::u16string& text, const char* caption,
                            unsigned type) {
    if (caption && std::strcmp(caption, kErrorCaption) == 0)
        app_.ErrorReported = true;
    if (app_.Silent)
        return 0;
    const std::string utf8 = utf8_of_wide(text);
    zplat::MessageBoxRequest box;
    box.owner = owner;
    box.text = utf8.c_str();
    box.caption = caption;
    box.type = type;
    return zplat::show_message_box(box);
}

ReportViewerDialog::ReportViewerDialog(ReportViewerApp& app, const Runtime* runtime)
    : app_(app), runtime_(runtime) {
    // The program's icons: 128 for the dialog's caption, task bar and minimised form, 129 its
    // small form.
    if (register_viewer_icons(this_module())) {
        large_icon_ = zui_load_icon_w(this_module(), MAKEINTRESOURCEW(kIconLarge));
        small_icon_ = zui_load_icon_w(this_module(), MAKEINTRESOURCEW(kIconSmall));
    }
    set_event_context({&app_, [this](HWND owner, const std::u16string& text, const char* caption,
                                     unsigned type) { Box(owner, text, caption, type); }});
    // The runtime's application object; without it the dialog still runs and the opening
    // reports the missing runtime.
    RrResult r = RR_E_FAIL;
    if (runtime_ && runtime_->create_application)
        r = runtime_->create_application(&application_);
    if (RR_FAILED(r) || !application_) {
        application_ = nullptr;
        Box(nullptr, u"Błąd uruchomienia komponentów przeglądarki.");
    }
}

ReportViewerDialog::~ReportViewerDialog() {
    sinks_.reset(); // each sink disconnects itself
    viewer_errors_.Disconnect(RR_IID_VIEWER_EVENTS);
    report_event_sink().Disconnect(RR_IID_REPORT_EVENTS);
    set_event_context({});
    viewer_.Release();
    if (report_)
        RR_RELEASE(report_);
    if (application_)
        RR_RELEASE(application_);
}

intptr_t ReportViewerDialog::DoModal() {
    return zui_dialog_box_indirect_param(this_module(), &kMainTemplate, nullptr, &dialog_proc,
                                         reinterpret_cast<LPARAM>(this));
}

intptr_t ReportViewerDialog::on_message(UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_INITDIALOG)
        hwnd_ = reinterpret_cast<HWND>(wp);
    // What a handler leaves (a failed call of the viewer control, no memory) ends that message
    // only: it is reported in a box and the dialog goes on.
    std::u16string description;
    try {
        return handle_message(msg, wp, lp);
    } catch (const ViewerControlError& e) {
        try {
            description = e.description;
        } catch (...) {
        }
    } catch (...) {
    }
    try {
        Box(hwnd_, ComponentErrorText(description));
    } catch (...) {
    }
    return 0;
}

intptr_t ReportViewerDialog::handle_message(UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
    case WM_INITDIALOG:
        return OnInitDialog() ? 1 : 0;
    case WM_PAINT:
        return OnPaint() ? 1 : 0;
    case WM_QUERYDRAGICON:
        return reinterpret_cast<intptr_t>(large_icon_);
    case WM_SIZE:
        OnSize(static_cast<int>(lp & 0xFFFF), static_cast<int>((lp >> 16) & 0xFFFF));
        return 0;
    case WM_COMMAND:
        OnCommand(static_cast<int>(wp & 0xFFFF));
        return 1;
    default: return 0;
    }
}

void ReportViewerDialog::OnCommand(int id) {
    switch (id) {
    case IDCANCEL:
    case kCmdExit: OnCancel(); break;
    case kCmdPrinterOptions: ShowPrinterOptions(); break;
    case kCmdAbout: ShowAbout(); break;
    case kCmdHomePage: OpenShellAddress(configured_addresses().home_page); break;
    case kCmdContact: OpenShellAddress(configured_addresses().contact_mail); break;
    case kCmdSupport: OpenShellAddress(configured_addresses().support_portal); break;
    default: break;
    }
}

void ReportViewerDialog::OnCancel() {
    if (report_ && sinks_)
        UnadviseSectionSinks(report_, sinks_.get());
    zui_end_dialog(hwnd_, IDCANCEL);
}

bool ReportViewerDialog::OnPaint() {
    if (!zui_is_iconic(hwnd_))
        return false; // the dialog's own painting
    PAINTSTRUCT ps;
    HDC dc = zui_begin_paint(hwnd_, &ps);
    if (!dc)
        return true;
    zui_send_message_w(hwnd_, WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
    RECT rc{};
    zui_get_client_rect(hwnd_, &rc);
    const int x = (rc.right - rc.left - zui_get_system_metrics(SM_CXICON) + 1) / 2;
    const int y = (rc.bottom - rc.top - zui_get_system_metrics(SM_CYICON) + 1) / 2;
    zui_draw_icon(dc, x, y, large_icon_);
    zui_end_paint(hwnd_, &ps);
    return true;
}

void ReportViewerDialog::OnSize(int width, int height) {
    HWND control = zui_get_dlg_item(hwnd_, kViewerControl);
    if (control)
        zui_move_window(control, 0, 0, width, height, 1);
}

void ReportViewerDialog::ShowPrinterOptions() {
    if (!report_)
        return;
    try {
        check(report_, RR_SLOT(report_, RR_REPORT_PRINTER_SETUP, RrPutI4Fn)(report_, 0));
        RrText name{};
        check(report_, RR_SLOT(report_, RR_REPORT_PRINTER_NAME, RrGetTextFn)(report_, &name));
        viewer_.SetViewerSwitch(RR_VIEWER_PRINTING, taken_text(name) != u"DISPLAY");
    } catch (const RuntimeError&) {
        Box(hwnd_, u"Okno opcji drukarki nie jest dostępne.");
    }
}

void ReportViewerDialog::ShowAbout() {
    zui_dialog_box_indirect_param(this_module(), &kAboutTemplate, hwnd_, &about_proc,
                                  reinterpret_cast<LPARAM>(this));
}

void ReportViewerDialog::OpenShellAddress(const char* address) {
    int pidfd = -1;
    if (zplat::shell_open(address, zplat::ShellVerb::open, pidfd) && pidfd >= 0)
        ::close(pidfd); // the result is not looked at
}

int InitInstanceAndRun(ReportViewerApp& app, int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        // Help asked for: the usage on standard output.
        (void)zplat::write_all(STDOUT_FILENO, kUsage, std::strlen(kUsage));
        return 0;
    }
    ReadJobFile(app, argc, argv);
    if (app.ReportFileName.empty()) {
        if (!app.Silent) {
            const std::string text = std::string("Brak nazwy raportu.\n\n") + kUsage;
            zplat::MessageBoxRequest box;
            box.text = text.c_str();
            box.caption = kErrorCaption;
            box.type = kIconError;
            zplat::show_message_box(box);
        }
        return app.ExitCode;
    }
    static Runtime runtime;
    const bool loaded = load_runtime(runtime);
    {
        ReportViewerDialog dialog(app, loaded ? &runtime : nullptr);
        dialog.DoModal();
    }
    // A report shown after an error (a table that could not connect, a bad line met while
    // showing) was not the report asked for.
    if (app.ExitCode == 0 && app.ErrorReported)
        return 1;
    return app.ExitCode;
}

} // namespace rptviewer
