// Event sinks and their handlers.
#include "rptviewer/viewer_events.h"

#include "rptviewer/viewer_dialog.h"
#include "rptviewer/runtime_calls.h"
#include "rptviewer/viewer_text.h"

#include <cstdio>
#include <filesystem>
#include <utility>

namespace rptviewer {

namespace {

EventContext g_context;
bool g_first_no_data = true;

constexpr unsigned kIconError = 0x10, kIconWarning = 0x30, kTopmost = 0x40000;

void box(HWND owner, const std::u16string& text, const char* caption, unsigned type) {
    if (g_context.box)
        g_context.box(owner, text, caption, type);
}

using runtime_calls::Ref;
using runtime_calls::RefusedText;
using runtime_calls::taken_text;
using runtime_calls::Text;

// The handlers also free a text the runtime hands out with a refused description.
void check(RrObject* obj, RrResult r) { runtime_calls::check(obj, r, RefusedText::freed); }

RrVariant index_variant(int32_t i) {
    RrVariant v{};
    v.type = RR_VT_I4;
    v.u.i4 = i;
    return v;
}

// Visits every section of the walk in order; `visit` gets the section and its number from 0.
template <class F> void walk_sections(RrObject* report, F&& visit) {
    Ref sections;
    check(report, RR_SLOT(report, RR_REPORT_SECTIONS, RrGetObjectFn)(report, sections.out()));
    int32_t n = 0;
    check(sections.need(), RR_SLOT(sections.p, RR_COLLECTION_COUNT, RrGetI4Fn)(sections.p, &n));
    int k = 0;
    for (int32_t i = 1; i <= n; ++i) {
        RrVariant at = index_variant(i);
        Ref section, objects;
        check(sections.p, RR_SLOT(sections.p, RR_COLLECTION_ITEM, RrGetItemVariantFn)(
                              sections.p, &at, section.out()));
        visit(section.need(), k++);
        check(section.p,
              RR_SLOT(section.p, RR_SECTION_REPORT_OBJECTS, RrGetObjectFn)(section.p, objects.out()));
        int32_t m = 0;
        check(objects.need(), RR_SLOT(objects.p, RR_COLLECTION_COUNT, RrGetI4Fn)(objects.p, &m));
        for (int32_t j = 1; j <= m; ++j) {
            RrVariant jat = index_variant(j);
            Ref object, as_object;
            check(objects.p, RR_SLOT(objects.p, RR_COLLECTION_ITEM, RrGetItemVariantFn)(
                                 objects.p, &jat, object.out()));
            (void)RR_QUERY(object.need(), RR_IID_REPORT_OBJECT, as_object.out());
            int32_t kind = 0;
            check(as_object.need(), RR_SLOT(as_object.p, RR_OBJECT_KIND, RrGetI4Fn)(as_object.p, &kind));
            if (kind != RR_KIND_SUBREPORT)
                continue;
            Ref sub_object, sub, sub_sections;
            (void)RR_QUERY(object.p, RR_IID_SUBREPORT_OBJECT, sub_object.out());
            check(sub_object.need(),
                  RR_SLOT(sub_object.p, RR_SUBREPORT_OPEN, RrGetObjectFn)(sub_object.p, sub.out()));
            check(sub.need(),
                  RR_SLOT(sub.p, RR_REPORT_SECTIONS, RrGetObjectFn)(sub.p, sub_sections.out()));
            int32_t sn = 0;
            check(sub_sections.need(),
                  RR_SLOT(sub_sections.p, RR_COLLECTION_COUNT, RrGetI4Fn)(sub_sections.p, &sn));
            for (int32_t s = 1; s <= sn; ++s) {
                RrVariant sat = index_variant(s);
                Ref sub_section;
                check(sub_sections.p, RR_SLOT(sub_sections.p, RR_COLLECTION_ITEM, RrGetItemVariantFn)(
                                          sub_sections.p, &sat, sub_section.out()));
                visit(sub_section.need(), k++);
            }
        }
    }
}

void show_component_error(const RuntimeError& e) {
    box(nullptr, ComponentErrorText(e.description), "Błąd", kIconError);
}

} // namespace

// ---- sinks ----------------------------------------------------------------------------------

struct SinkSlots {
    static RrResult query(RrObject* self, int32_t iid, RrObject** out) noexcept {
        if (!out)
            return RR_E_POINTER;
        *out = nullptr;
        if (iid != RR_IID_BASE && iid != RR_IID_DISPATCH)
            return RR_E_NOINTERFACE;
        *out = self;
        return RR_OK;
    }
    // The sinks' lives are the viewer's own: the counts are not what ends them.
    static uint32_t add_ref(RrObject*) noexcept { return 2; }
    static uint32_t release(RrObject*) noexcept { return 1; }
    static RrResult invoke(RrObject* self, int32_t dispid, int32_t, RrVariant* args, int32_t count,
                           RrVariant* result) noexcept {
        try {
            if (result)
                result->type = RR_VT_EMPTY;
            reinterpret_cast<EventSink::Head*>(self)->self->on_event(dispid, args, count);
        } catch (...) {
        }
        return RR_OK;
    }
    static const void* const* table() {
        static const void* const t[8] = {reinterpret_cast<const void*>(&query),
                                         reinterpret_cast<const void*>(&add_ref),
                                         reinterpret_cast<const void*>(&release),
                                         nullptr, nullptr, nullptr, nullptr,
                                         reinterpret_cast<const void*>(&invoke)};
        return t;
    }
};

EventSink::EventSink(int32_t iid) : connection_{iid} {
    head_.obj.slots = SinkSlots::table();
    head_.self = this;
}

EventSink::~EventSink() { Disconnect(connection_.iid); }

int EventSink::Connect(RrObject* source, int32_t iid) {
    if (iid != connection_.iid || connected() || !source)
        return 0;
    RrObject* container = nullptr;
    if (RR_FAILED(RR_QUERY(source, RR_IID_CONNECTION_POINTS, &container)) || !container)
        return 0;
    RrObject* point = nullptr;
    RrResult r = RR_SLOT(container, RR_CONTAINER_FIND, RrFindConnectionPointFn)(container, iid,
                                                                              &point);
    RR_RELEASE(container);
    if (RR_FAILED(r) || !point)
        return 0;
    uint32_t cookie = 0;
    if (RR_FAILED(RR_SLOT(point, RR_POINT_ADVISE, RrAdviseFn)(point, object(), &cookie))) {
        RR_RELEASE(point);
        return 0;
    }
    connection_.point = point;
    connection_.cookie = cookie;
    return 1;
}

int EventSink::Disconnect(int32_t iid) {
    if (iid != connection_.iid)
        return 0;
    if (connection_.point) {
        RR_SLOT(connection_.point, RR_POINT_UNADVISE, RrUnadviseFn)(connection_.point,
                                                                    connection_.cookie);
        RR_RELEASE(connection_.point);
        connection_.point = nullptr;
    }
    return 1;
}

int CSectionEventSink::Connect(RrObject* section, int32_t iid) {
    if (iid != RR_IID_SECTION_EVENTS || connected() || !section)
        return 0;
    RR_ADDREF(section);
    section_ = section;
    if (!EventSink::Connect(section, iid)) {
        RR_RELEASE(section_);
        section_ = nullptr;
        return 0;
    }
    return 1;
}

int CSectionEventSink::Disconnect(int32_t iid) {
    if (!EventSink::Disconnect(iid))
        return 0;
    if (section_) {
        RR_RELEASE(section_);
        section_ = nullptr;
    }
    return 1;
}

CSectionEventSink::~CSectionEventSink() { Disconnect(RR_IID_SECTION_EVENTS); }

void ReportEventSink::on_event(int32_t dispid, RrVariant* args, int32_t count) {
    if (dispid == RR_EVENT_NO_DATA)
        OnNoData(count >= 1 && args[0].type == RR_VT_BYREF_BOOL ? args[0].u.boolean_ref : nullptr);
}

void CSectionEventSink::on_event(int32_t dispid, RrVariant*, int32_t) {
    if (dispid == RR_EVENT_FORMAT && section_)
        OnSectionFormat(section_);
}

void ViewerErrorSink::on_event(int32_t dispid, RrVariant* args, int32_t count) {
    if (dispid != RR_VIEWER_ERROR_EVENT || count < 2)
        return;
    std::u16string text;
    if (args[0].type == RR_VT_TEXT && args[0].u.text.units)
        text.assign(reinterpret_cast<const char16_t*>(args[0].u.text.units), args[0].u.text.length);
    const int32_t code = args[1].type == RR_VT_I4 ? args[1].u.i4 : 0;
    int16_t* use_default =
        count >= 3 && args[2].type == RR_VT_BYREF_BOOL ? args[2].u.boolean_ref : nullptr;
    OnViewerError(owner, text, code, use_default);
}

ReportEventSink& report_event_sink() {
    static ReportEventSink* sink = new ReportEventSink(); // the process's one
    return *sink;
}

void set_event_context(const EventContext& context) { g_context = context; }
void reset_no_data_box() { g_first_no_data = true; }

// ---- the walk -------------------------------------------------------------------------------

int CountSections(RrObject* report) {
    int count = 0;
    try {
        walk_sections(report, [&](RrObject*, int) { ++count; });
    } catch (const RuntimeError& e) {
        show_component_error(e);
        return -1;
    }
    return count;
}

void AdviseSectionSinks(RrObject* report, SectionSinks* sinks) {
    if (!sinks)
        return;
    try {
        walk_sections(report, [&](RrObject* section, int k) {
            if (static_cast<std::size_t>(k) < sinks->size())
                (*sinks)[k]->Connect(section, RR_IID_SECTION_EVENTS);
        });
    } catch (const RuntimeError& e) {
        show_component_error(e);
    }
}

void UnadviseSectionSinks(RrObject* report, SectionSinks* sinks) {
    if (!sinks)
        return;
    try {
        walk_sections(report, [&](RrObject*, int k) {
            if (static_cast<std::size_t>(k) < sinks->size())
                (*sinks)[k]->Disconnect(RR_IID_SECTION_EVENTS);
        });
    } catch (const RuntimeError& e) {
        show_component_error(e);
    }
}

// ---- handlers -------------------------------------------------------------------------------

void OnNoData(int16_t* use_default) {
    if (use_default)
        *use_default = -1;
    if (!g_first_no_data)
        return;
    g_first_no_data = false;
    ReportViewerApp* app = g_context.app;
    if (!app || app->Silent || !(app->ExportFormat == 0 || app->ShowAfterExport != 0))
        return;
    box(app->MainWindow, u"Raport nie zawiera danych.", "Uwaga",
        kIconWarning | (app->Exporting == 1 ? kTopmost : 0));
}

std::string linked_file_target(const std::string& report_file, const std::string& stored,
                               const std::string& current_dir) {
    std::string bare = stored;
    if (bare.size() >= 2 && bare[1] == ':')
        bare.erase(0, 2);
    if (std::size_t at = bare.rfind('\\'); at != std::string::npos)
        bare.erase(0, at + 1);
    if (std::size_t at = bare.rfind('/'); at != std::string::npos)
        bare.erase(0, at + 1);
    std::string dir;
    const std::size_t sep = report_file.find_last_of("\\/");
    if (sep != std::string::npos)
        dir = report_file.substr(0, sep + 1);
    else if (report_file.size() > 2 && report_file[1] == ':')
        dir = report_file.substr(0, 2);
    else
        dir = current_dir + "/";
    return dir + bare;
}

void OnSectionFormat(RrObject* section) {
    try {
        Ref objects;
        check(section, RR_SLOT(section, RR_SECTION_REPORT_OBJECTS, RrGetObjectFn)(section, objects.out()));
        int32_t m = 0;
        check(objects.need(), RR_SLOT(objects.p, RR_COLLECTION_COUNT, RrGetI4Fn)(objects.p, &m));
        for (int32_t j = 1; j <= m; ++j) {
            RrVariant at = index_variant(j);
            Ref object, as_object;
            check(objects.p, RR_SLOT(objects.p, RR_COLLECTION_ITEM, RrGetItemVariantFn)(
                                 objects.p, &at, object.out()));
            (void)RR_QUERY(object.need(), RR_IID_REPORT_OBJECT, as_object.out());
            int32_t kind = 0;
            check(as_object.need(), RR_SLOT(as_object.p, RR_OBJECT_KIND, RrGetI4Fn)(as_object.p, &kind));
            if (kind != RR_KIND_LINKED)
                continue;
            Ref linked;
            (void)RR_QUERY(object.p, RR_IID_LINKED_OBJECT, linked.out());
            RrText name{};
            check(linked.need(), RR_SLOT(linked.p, RR_LINKED_FILE_NAME, RrGetTextFn)(linked.p, &name));
            const std::u16string stored = taken_text(name);
            if (stored.empty())
                continue;
            // The runtime is handed the path as the user knows it, not the system's own
            // "C:\..." form of it.
            std::error_code ec;
            std::string cwd = std::filesystem::current_path(ec).string();
            if (ec)
                cwd.clear();
            const std::string report_file = g_context.app ? g_context.app->ReportFileName : "";
            std::u16string target = wide_of(
                linked_file_target(report_file, maz_of(stored), maz_of(wide_of_utf8(cwd))));
            const Text t(std::move(target));
            (void)RR_SLOT(linked.p, RR_LINKED_SET_FILE, RrPutTextFn)(linked.p, t.get()); // ignored
        }
    } catch (const RuntimeError& e) {
        show_component_error(e);
    }
}

void OnViewerError(HWND owner, const std::u16string& text, int32_t code, int16_t* use_default) {
    const uint32_t c = static_cast<uint32_t>(code);
    if (c == 0x80047CB7u) {
        box(owner,
            u"Wskazane miejsce nie zawiera odwołania do danych.\nNależy kliknąć na obiekcie z "
            u"przypisanymi danymi.",
            "Uwaga", kIconWarning);
        if (use_default)
            *use_default = 0;
        return;
    }
    if (c == 0x80047D93u || text.empty()) {
        if (use_default)
            *use_default = -1;
        return;
    }
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08x", c);
    std::u16string message = c == 0x80047490u ? u"Błąd zgłoszony przez przeglądarkę.\n\nKod: "
                                              : u"Błąd zgłoszony przez źródło danych.\n\nKod: ";
    for (const char* p = hex; *p; ++p)
        message += static_cast<char16_t>(*p);
    message += u"\nOpis:\n" + text + u"\n";
    box(owner, message, "Błąd", kIconError);
    if (use_default)
        *use_default = 0;
}

} // namespace rptviewer
