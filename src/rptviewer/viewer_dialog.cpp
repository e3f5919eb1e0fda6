// The main dialog: opening the report through the runtime, the export, showing it in the
// runtime's viewer control, the commands and the About box.
#include "rptviewer/viewer_dialog.h"

#include "basekit/diag_log.h"
#include "platform/message_box.h"
#include "platform/shell_open.h"
#include "platform/ui/dialog.h"
#include "platform/ui/window.h"
#include "rptviewer/database_logon.h"
#include "rptviewer/job_file.h"
#include "rptviewer/viewer_icons.h"
#include "rptviewer/viewer_text.h"

#include <unistd.h>

#include <cstring>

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

// Counted texts for the runtime (UTF-16 from the viewer's EX_MAZOVIA or UTF-16 texts).
struct Text {
    std::u16string units;
    RrText t{};
    explicit Text(std::u16string u) : units(std::move(u)) {
        t.length = static_cast<uint32_t>(units.size());
        t.units = reinterpret_cast<uint16_t*>(units.data());
    }
    const RrText* get() const { return &t; }
};

std::u16string taken_text(RrText& t) {
    std::u16string s(reinterpret_cast<const char16_t*>(t.units ? t.units : nullptr),
                     t.units ? t.length : 0);
    rr_text_free(&t);
    return s;
}

// The description of the failure that `obj` last reported.
std::u16string description_of(RrObject* obj) {
    RrObject* info = nullptr;
    if (!obj || RR_FAILED(RR_QUERY(obj, RR_IID_ERROR_INFO, &info)) || !info)
        return {};
    RrText t{};
    RrResult r = RR_SLOT(info, RR_ERROR_DESCRIPTION, RrGetTextFn)(info, &t);
    RR_RELEASE(info);
    return r == RR_OK ? taken_text(t) : std::u16string();
}

// Raises a failed call as a runtime error with its description.
void check(RrObject* obj, RrResult r) {
    if (RR_FAILED(r))
        throw RuntimeError{r, description_of(obj)};
}

void check_object(RrObject* obj, RrResult r, RrObject* out) {
    check(obj, r);
    if (!out)
        throw RuntimeError{RR_E_POINTER, {}};
}

// An owned reference.
struct Ref {
    RrObject* p = nullptr;
    Ref() = default;
    Ref(const Ref&) = delete;
    ~Ref() {
        if (p)
            RR_RELEASE(p);
    }
    RrObject** out() { return &p; }
};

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

bool ends_in_rpc(const std::string& name) {
    if (name.size() <= 3 || name[name.size() - 4] != '.')
        return false;
    std::string tail = name.substr(name.size() - 3);
    for (char& c : tail)
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    return tail == "rpc";
}

// Every table of the report: its connection properties cleared and "Connection String" set.
void replace_connections(RrObject* report, const std::u16string& text) {
    Ref database, tables;
    RrResult r = RR_SLOT(report, RR_REPORT_DATABASE, RrGetObjectFn)(report, database.out());
    check_object(report, r, database.p);
    r = RR_SLOT(database.p, RR_DATABASE_TABLES, RrGetObjectFn)(database.p, tables.out());
    check_object(database.p, r, tables.p);
    int32_t count = 0;
    check(tables.p, RR_SLOT(tables.p, RR_COLLECTION_COUNT, RrGetI4Fn)(tables.p, &count));
    for (int32_t i = 1; i <= count; ++i) {
        Ref table, props;
        r = RR_SLOT(tables.p, RR_COLLECTION_ITEM, RrGetItemFn)(tables.p, i, table.out());
        check_object(tables.p, r, table.p);
        r = RR_SLOT(table.p, RR_TABLE_CONNECTION_PROPERTIES, RrGetObjectFn)(table.p, props.out());
        check_object(table.p, r, props.p);
        check(props.p, RR_SLOT(props.p, RR_PROPERTIES_CLEAR, RrNoArgsFn)(props.p));
        Text name(u"Connection String");
        RrVariant value{};
        value.type = RR_VT_TEXT;
        std::u16string units = text;
        value.u.text.units = reinterpret_cast<uint16_t*>(units.data());
        value.u.text.length = static_cast<uint32_t>(units.size());
        check(props.p,
              RR_SLOT(props.p, RR_PROPERTIES_ADD, RrAddPropertyFn)(props.p, name.get(), &value));
    }
}

// Runs `action` on each subreport of the report's own sections (one level deep).
template <class F> void for_each_subreport(RrObject* report, F&& action) {
    Ref sections;
    RrResult r = RR_SLOT(report, RR_REPORT_SECTIONS, RrGetObjectFn)(report, sections.out());
    check_object(report, r, sections.p);
    int32_t n = 0;
    check(sections.p, RR_SLOT(sections.p, RR_COLLECTION_COUNT, RrGetI4Fn)(sections.p, &n));
    for (int32_t i = 1; i <= n; ++i) {
        RrVariant index{};
        index.type = RR_VT_I4;
        index.u.i4 = i;
        Ref section, objects;
        r = RR_SLOT(sections.p, RR_COLLECTION_ITEM, RrGetItemVariantFn)(sections.p, &index,
                                                                       section.out());
        check_object(sections.p, r, section.p);
        r = RR_SLOT(section.p, RR_SECTION_REPORT_OBJECTS, RrGetObjectFn)(section.p, objects.out());
        check_object(section.p, r, objects.p);
        int32_t m = 0;
        check(objects.p, RR_SLOT(objects.p, RR_COLLECTION_COUNT, RrGetI4Fn)(objects.p, &m));
        for (int32_t j = 1; j <= m; ++j) {
            RrVariant at{};
            at.type = RR_VT_I4;
            at.u.i4 = j;
            Ref object, as_object;
            r = RR_SLOT(objects.p, RR_COLLECTION_ITEM, RrGetItemVariantFn)(objects.p, &at,
                                                                          object.out());
            check_object(objects.p, r, object.p);
            r = RR_QUERY(object.p, RR_IID_REPORT_OBJECT, as_object.out());
            check_object(object.p, r, as_object.p);
            int32_t kind = 0;
            check(as_object.p,
                  RR_SLOT(as_object.p, RR_OBJECT_KIND, RrGetI4Fn)(as_object.p, &kind));
            if (kind != RR_KIND_SUBREPORT)
                continue;
            Ref sub_object, sub;
            r = RR_QUERY(object.p, RR_IID_SUBREPORT_OBJECT, sub_object.out());
            check_object(object.p, r, sub_object.p);
            r = RR_SLOT(sub_object.p, RR_SUBREPORT_OPEN, RrGetObjectFn)(sub_object.p, sub.out());
            check_object(sub_object.p, r, sub.p);
            action(sub.p);
        }
    }
}

} // namespace

int ReportViewerDialog::Box(HWND owner, const std::u16string& text, const char* caption,
                            unsigned type) {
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
    if (viewer_)
        RR_RELEASE(viewer_);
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

void ReportViewerDialog::invoke_viewer(int dispid, int kind, RrVariant* args, int count) {
    if (!viewer_)
        return;
    const RrResult r =
        RR_SLOT(viewer_, RR_DISPATCH_INVOKE, RrInvokeFn)(viewer_, dispid, kind, args, count, nullptr);
    if (RR_FAILED(r))
        throw ViewerControlError{r, description_of(viewer_)};
}

void ReportViewerDialog::set_viewer_switch(int dispid, bool value) {
    RrVariant v{};
    v.type = RR_VT_BOOL;
    v.u.boolean = value ? -1 : 0;
    invoke_viewer(dispid, RR_DISPATCH_PUT, &v, 1);
}

void ReportViewerDialog::ShowPrinterOptions() {
    if (!report_)
        return;
    try {
        check(report_, RR_SLOT(report_, RR_REPORT_PRINTER_SETUP, RrPutI4Fn)(report_, 0));
        RrText name{};
        check(report_, RR_SLOT(report_, RR_REPORT_PRINTER_NAME, RrGetTextFn)(report_, &name));
        set_viewer_switch(RR_VIEWER_PRINTING, taken_text(name) != u"DISPLAY");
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

void ReportViewerDialog::open_report() {
    if (!application_)
        throw RuntimeError{RR_E_POINTER, {}};
    Text path(wide_of(app_.ReportFileName));
    RrVariant method{};
    check(application_, RR_SLOT(application_, RR_APPLICATION_OPEN_REPORT, RrOpenReportFn)(
                            application_, path.get(), &method, &report_));
}

void ReportViewerDialog::ExportReport() {
    static constexpr struct {
        uint32_t selector;
        int32_t code;
    } kFormats[] = {{200, 31}, {201, 36}, {203, 35}, {204, 9},
                    {205, 37}, {206, 1},  {207, 38}};
    try {
        if (!report_)
            throw RuntimeError{RR_E_POINTER, {}};
        Ref options;
        const RrResult got =
            RR_SLOT(report_, RR_REPORT_EXPORT_OPTIONS, RrGetObjectFn)(report_, options.out());
        check_object(report_, got, options.p);
        RrObject* o = options.p;
        check(o, RR_SLOT(o, RR_OPTIONS_PUT_11, RrPutI4Fn)(o, 1));
        int32_t code = 14;
        for (const auto& f : kFormats)
            if (f.selector == app_.ExportFormat)
                code = f.code;
        check(o, RR_SLOT(o, RR_OPTIONS_FORMAT, RrPutI4Fn)(o, code));
        Text file(app_.ExportFileName);
        if (app_.ExportFormat == 205)
            check(o, RR_SLOT(o, RR_OPTIONS_FILE_NAME_2, RrPutTextFn)(o, file.get()));
        if (app_.ExportFormat == 207) {
            check(o, RR_SLOT(o, RR_OPTIONS_PUT_69, RrPutI2Fn)(o, -1));
            check(o, RR_SLOT(o, RR_OPTIONS_PUT_61, RrPutI2Fn)(o, -1));
            check(o, RR_SLOT(o, RR_OPTIONS_PUT_57, RrPutI2Fn)(o, 0));
            check(o, RR_SLOT(o, RR_OPTIONS_PUT_125, RrPutI2Fn)(o, 0));
        }
        check(o, RR_SLOT(o, RR_OPTIONS_FILE_NAME, RrPutTextFn)(o, file.get()));
        RrVariant no{};
        no.type = RR_VT_BOOL;
        check(report_, RR_SLOT(report_, RR_REPORT_EXPORT, RrPutVariantFn)(report_, &no));
        app_.ExitCode = 0;
    } catch (const RuntimeError& e) {
        if (e.description == u"User cancelled.") {
            app_.ExitCode = 2;
            return;
        }
        Box(hwnd_, ComponentErrorText(e.description));
        app_.ExitCode = 1;
    }
}

void ReportViewerDialog::show_report() {
    app_.ExitCode = 0;
    app_.Silent = 0;
    RrVariant source{};
    source.type = RR_VT_OBJECT;
    source.u.object = report_;
    invoke_viewer(RR_VIEWER_REPORT_SOURCE, RR_DISPATCH_PUT, &source, 1);
    invoke_viewer(RR_VIEWER_SHOW_REPORT, RR_DISPATCH_METHOD, nullptr, 0);
    RECT rc{};
    zui_get_client_rect(hwnd_, &rc);
    OnSize(rc.right - rc.left, rc.bottom - rc.top);
}

// The opening without the table logons and the parameter pass, which come with their own
// modules: open, prepare the viewer, export when the job asks, then show.
bool ReportViewerDialog::OnInitDialog() {
    attach_menu(hwnd_);
    zui_send_message_w(hwnd_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(large_icon_));
    zui_send_message_w(hwnd_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small_icon_));
    zui_set_window_text_w(hwnd_, reinterpret_cast<const WCHAR*>(app_.WindowTitle.c_str()));
    app_.MainWindow = hwnd_;
    if (runtime_ && runtime_->create_viewer &&
        !RR_FAILED(runtime_->create_viewer(hwnd_, kViewerControl, &viewer_)) && viewer_) {
        viewer_errors_.owner = hwnd_;
        viewer_errors_.Connect(viewer_, RR_IID_VIEWER_EVENTS);
    }
    try {
        open_report();
        if (!report_) {
            Box(hwnd_, u"Błąd odczytu pliku raportu.");
            OnCancel();
            return false;
        }
        check(report_, RR_SLOT(report_, RR_REPORT_PUT_24, RrPutI4Fn)(report_, 0));
        check(report_, RR_SLOT(report_, RR_REPORT_PUT_120, RrPutI4Fn)(report_, 2));
        report_event_sink().Connect(report_, RR_IID_REPORT_EVENTS);
        set_viewer_switch(RR_VIEWER_SWITCH_365, true);
        RrText printer{};
        check(report_, RR_SLOT(report_, RR_REPORT_PRINTER_NAME, RrGetTextFn)(report_, &printer));
        set_viewer_switch(RR_VIEWER_PRINTING, taken_text(printer) != u"DISPLAY");
        const int sections = CountSections(report_);
        if (sections > 0) {
            sinks_ = std::make_unique<SectionSinks>();
            for (int i = 0; i < sections; ++i)
                sinks_->push_back(std::make_unique<CSectionEventSink>());
        }
        AdviseSectionSinks(report_, sinks_.get());
        check(report_, RR_SLOT(report_, RR_REPORT_PUT_58, RrPutI4Fn)(report_, 1));
        set_viewer_switch(RR_VIEWER_SWITCH_261, !ends_in_rpc(app_.ReportFileName));
        set_viewer_switch(RR_VIEWER_SWITCH_263, false);
        if (app_.JobComplete) {
            int16_t saved = 0;
            check(report_,
                  RR_SLOT(report_, RR_REPORT_SAVED_WITH_DATA, RrGetBoolFn)(report_, &saved));
            if (saved) {
                Box(hwnd_, u"Raport został zapisany wraz z danymi.");
                OnCancel();
                return false;
            }
            if (!app_.ConnectionText.empty()) {
                const std::u16string text = wide_of(app_.ConnectionText);
                replace_connections(report_, text);
                for_each_subreport(report_, [&](RrObject* sub) {
                    check(sub, RR_SLOT(sub, RR_REPORT_PUT_24, RrPutI4Fn)(sub, 0));
                    replace_connections(sub, text);
                });
            }
            check(report_, RR_SLOT(report_, RR_REPORT_PUT_58, RrPutI4Fn)(report_, 0));
            set_viewer_switch(RR_VIEWER_SWITCH_261, false);
            if (!ApplyReportParameters(report_, app_.ParameterEntries, hwnd_,
                                       [this](void* owner, const std::u16string& text) {
                                           Box(static_cast<HWND>(owner), text);
                                       })) {
                OnCancel();
                return false;
            }
        } else {
            // Direct mode: each table logged on through the data source its properties name.
            zui_show_window(hwnd_, SW_SHOW);
            bool cancelled = false;
            logon_tables(report_, true, cancelled);
            if (cancelled) {
                OnCancel();
                return false;
            }
            for_each_subreport(report_, [&](RrObject* sub) {
                check(sub, RR_SLOT(sub, RR_REPORT_PUT_24, RrPutI4Fn)(sub, 0));
                bool ignored = false;
                logon_tables(sub, false, ignored);
            });
        }
        if (app_.ExportFormat != 0) {
            app_.Exporting = 1;
            ExportReport();
            app_.Exporting = 0;
            if (app_.ExitCode != 0 || app_.ShowAfterExport == 0) {
                OnCancel();
                return false;
            }
        }
        show_report();
        return true;
    } catch (const RuntimeError& e) {
        Box(hwnd_, ComponentErrorText(e.description));
        OnCancel();
        return false;
    }
}

namespace {

// A property's value as text; false when it is missing, not text-convertible or empty.
bool property_text(RrObject* props, const char16_t* name, std::string& out) {
    Text key(name);
    RrVariant v{};
    if (RR_FAILED(RR_SLOT(props, RR_PROPERTIES_GET, RrGetPropertyFn)(props, key.get(), &v)))
        return false;
    if (v.type != RR_VT_TEXT) {
        if (v.type == RR_VT_OBJECT && v.u.object)
            RR_RELEASE(v.u.object);
        return false;
    }
    std::u16string s(reinterpret_cast<const char16_t*>(v.u.text.units ? v.u.text.units : nullptr),
                     v.u.text.units ? v.u.text.length : 0);
    rr_text_free(&v.u.text);
    out = maz_of(s);
    return !out.empty();
}

// Skipped steps of a table's logon go to the log: the property and the result, never a value.
void log_skipped(const char* property, int result) {
    SaveToLogFFrm(0, "rptviewer/viewer_dialog", __LINE__, "table logon by %s skipped (%d)", property,
                  result);
}

} // namespace

void ReportViewerDialog::logon_tables(RrObject* report, bool main_report, bool& cancelled) {
    Ref database, tables;
    RrResult r = RR_SLOT(report, RR_REPORT_DATABASE, RrGetObjectFn)(report, database.out());
    check_object(report, r, database.p);
    r = RR_SLOT(database.p, RR_DATABASE_TABLES, RrGetObjectFn)(database.p, tables.out());
    check_object(database.p, r, tables.p);
    int32_t count = 0;
    check(tables.p, RR_SLOT(tables.p, RR_COLLECTION_COUNT, RrGetI4Fn)(tables.p, &count));
    for (int32_t i = 1; i <= count; ++i) {
        Ref table, props;
        r = RR_SLOT(tables.p, RR_COLLECTION_ITEM, RrGetItemFn)(tables.p, i, table.out());
        check_object(tables.p, r, table.p);
        r = RR_SLOT(table.p, RR_TABLE_CONNECTION_PROPERTIES, RrGetObjectFn)(table.p, props.out());
        check_object(table.p, r, props.p);
        std::string user;
        const bool has_user = property_text(props.p, u"User ID", user);
        struct Kind {
            const char16_t* property;
            const char* name;
            int (*logon)(void*, const std::string&, const std::string*, const std::string**);
        };
        for (const Kind& k : {Kind{u"DSN", "DSN", &LogonByDsn},
                              Kind{u"FILEDSN", "FILEDSN", &LogonByFileDsn}}) {
            std::string source;
            if (!property_text(props.p, k.property, source))
                continue;
            const std::string* completed = nullptr;
            const int result = k.logon(hwnd_, source, has_user ? &user : nullptr, &completed);
            if (result == kLogonFailed && main_report) {
                cancelled = true;
                return;
            }
            if (result != kLogonDone) {
                log_skipped(k.name, result);
                continue;
            }
            Text name(u"Connection String");
            std::u16string units = wide_of(*completed);
            RrVariant value{};
            value.type = RR_VT_TEXT;
            value.u.text.length = static_cast<uint32_t>(units.size());
            value.u.text.units = reinterpret_cast<uint16_t*>(units.data());
            if (RR_FAILED(RR_SLOT(props.p, RR_PROPERTIES_CLEAR, RrNoArgsFn)(props.p)) ||
                RR_FAILED(RR_SLOT(props.p, RR_PROPERTIES_ADD, RrAddPropertyFn)(props.p, name.get(),
                                                                              &value)))
                log_skipped(k.name, result);
        }
    }
}

int InitInstanceAndRun(ReportViewerApp& app, int argc, char** argv) {
    ReadJobFile(app, argc, argv);
    if (app.ReportFileName.empty()) {
        if (!app.Silent) {
            zplat::MessageBoxRequest box;
            box.text = "Brak nazwy raportu.";
            box.caption = "Błąd";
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
    return app.ExitCode;
}

} // namespace rptviewer
