// Opening the report: the runtime's report read, the viewer control prepared, the tables given
// the job's connection (job mode) or logged on through their data sources (direct mode), the
// parameters applied, the export when the job asks and then the report shown.
#include "rptviewer/viewer_dialog.h"

#include "basekit/diag_log.h"
#include "platform/ui/window.h"
#include "rptviewer/database_logon.h"
#include "rptviewer/runtime_calls.h"
#include "rptviewer/viewer_text.h"

namespace rptviewer {

using namespace runtime_calls;

namespace {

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

void ReportViewerDialog::open_report() {
    if (!application_)
        throw RuntimeError{RR_E_POINTER, {}};
    Text path(wide_of(app_.ReportFileName));
    RrVariant method{};
    check(application_, RR_SLOT(application_, RR_APPLICATION_OPEN_REPORT, RrOpenReportFn)(
                            application_, path.get(), &method, &report_));
}

void ReportViewerDialog::show_report() {
    app_.ExitCode = 0;
    app_.Silent = 0;
    viewer_.SetReportSource(report_);
    viewer_.ShowReport();
    RECT rc{};
    zui_get_client_rect(hwnd_, &rc);
    OnSize(rc.right - rc.left, rc.bottom - rc.top);
}

// The opening: open, prepare the viewer, give the tables their connection (job mode) or log
// them on (direct mode), apply the parameters, export when the job asks, then show.  A runtime
// error anywhere ends it in the general handler.
bool ReportViewerDialog::OnInitDialog() {
    AttachMenu();
    zui_send_message_w(hwnd_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(large_icon_));
    zui_send_message_w(hwnd_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small_icon_));
    zui_set_window_text_w(hwnd_, reinterpret_cast<const WCHAR*>(app_.WindowTitle.c_str()));
    app_.MainWindow = hwnd_;
    if (viewer_.Create(runtime_, hwnd_)) {
        viewer_errors_.owner = hwnd_;
        viewer_errors_.Connect(viewer_.object(), RR_IID_VIEWER_EVENTS);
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
        viewer_.SetViewerSwitch(RR_VIEWER_SWITCH_365, true);
        RrText printer{};
        check(report_, RR_SLOT(report_, RR_REPORT_PRINTER_NAME, RrGetTextFn)(report_, &printer));
        viewer_.SetViewerSwitch(RR_VIEWER_PRINTING, taken_text(printer) != u"DISPLAY");
        const int sections = CountSections(report_);
        if (sections > 0) {
            sinks_ = std::make_unique<SectionSinks>();
            for (int i = 0; i < sections; ++i)
                sinks_->push_back(std::make_unique<CSectionEventSink>());
        }
        AdviseSectionSinks(report_, sinks_.get());
        check(report_, RR_SLOT(report_, RR_REPORT_PUT_58, RrPutI4Fn)(report_, 1));
        viewer_.SetViewerSwitch(RR_VIEWER_SWITCH_261, !ends_in_rpc(app_.ReportFileName));
        viewer_.SetViewerSwitch(RR_VIEWER_SWITCH_263, false);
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
            viewer_.SetViewerSwitch(RR_VIEWER_SWITCH_261, false);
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
    SaveToLogFFrm(0, "rptviewer/report_open", __LINE__, "table logon by %s skipped (%d)", property,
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

} // namespace rptviewer
