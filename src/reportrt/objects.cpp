// The runtime's objects: the application, the report and the collections and objects reached
// from it, the export options, the connection points of the events and the error information.
//
// Each object is a C++ object whose first member is the record the interface hands out; the
// record's table holds static functions that find the object again.  Every operation runs
// through `run`, which records it for the test script, applies a scripted failure, keeps the
// failure's description for the error-information query and turns any exception into a result.
#include "reportrt/objects.h"

#include "platform/path_map.h"
#include "reportrt/report_data.h"
#include "reportrt/report_description.h"
#include "reportrt/report_export.h"
#include "reportrt/report_layout.h"
#include "reportrt/test_script.h"
#include "reportrt/text_utf16.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace reportrt {

thread_local std::string t_error;
thread_local bool t_has_error = false;

void set_error(std::string text) {
    t_error = std::move(text);
    t_has_error = true;
}

namespace {

constexpr std::size_t kMaxDescriptionFile = 512u << 20;

RrResult not_implemented(RrObject*) { return RR_E_NOTIMPL; }

class Obj;
struct Head {
    RrObject obj;
    Obj* self;
};

class Obj {
  public:
    explicit Obj(const void* const* table) {
        head_.obj.slots = table;
        head_.self = this;
    }
    virtual ~Obj() = default;
    RrObject* object() { return &head_.obj; }
    static Obj* of(RrObject* o) { return reinterpret_cast<Head*>(o)->self; }
    uint32_t add_ref() { return ++refs_; }
    uint32_t release() {
        uint32_t r = --refs_;
        if (r == 0)
            delete this;
        return r;
    }
    virtual bool answers(int32_t iid) const = 0;
    virtual RrResult query_other(int32_t, RrObject**) { return RR_E_NOINTERFACE; }

  private:
    Head head_;
    std::atomic<uint32_t> refs_{1};
};

template <class T> T* self_of(RrObject* o) { return static_cast<T*>(Obj::of(o)); }

// Hands out a new object (its one reference goes to the caller).
template <class T> RrResult hand_out(T* obj, RrObject** out) {
    *out = obj->object();
    return RR_OK;
}

template <class Body> RrResult run(const char* op, const std::string& args, Body&& body) noexcept {
    try {
        t_has_error = false;
        t_error.clear();
        record_operation(op, args);
        if (auto f = scripted_failure(op)) {
            set_error(f->description);
            return f->result;
        }
        return body();
    } catch (const std::bad_alloc&) {
        return RR_E_OUTOFMEMORY;
    } catch (...) {
        return RR_E_FAIL;
    }
}

// The arguments of a record line, formatted only when a script records.
template <class F> std::string args_of(F&& f) {
    try {
        return script_active() ? f() : std::string();
    } catch (...) {
        return std::string();
    }
}

RrResult failure(RrResult code, std::string text) {
    set_error(std::move(text));
    return code;
}

// A table of `n` slots: the common three, then `not_implemented` until filled.
struct SlotTable {
    explicit SlotTable(std::size_t n);
    template <class F> SlotTable& at(int slot, F f) {
        slots.at(static_cast<std::size_t>(slot)) = reinterpret_cast<const void*>(f);
        return *this;
    }
    std::vector<const void*> slots;
};

RrResult query_slot(RrObject* self, int32_t iid, RrObject** out) noexcept;
uint32_t add_ref_slot(RrObject* self) noexcept { return Obj::of(self)->add_ref(); }
uint32_t release_slot(RrObject* self) noexcept { return Obj::of(self)->release(); }

SlotTable::SlotTable(std::size_t n) : slots(n, reinterpret_cast<const void*>(&not_implemented)) {
    slots[RR_SLOT_QUERY] = reinterpret_cast<const void*>(&query_slot);
    slots[RR_SLOT_ADDREF] = reinterpret_cast<const void*>(&add_ref_slot);
    slots[RR_SLOT_RELEASE] = reinterpret_cast<const void*>(&release_slot);
}

// ---- error information ----------------------------------------------------------------

class ErrorInfo final : public Obj {
  public:
    ErrorInfo(std::string text, bool has) : Obj(table()), text_(std::move(text)), has_(has) {}
    bool answers(int32_t iid) const override { return iid == RR_IID_ERROR_INFO || iid == RR_IID_BASE; }
    static const void* const* table() {
        static const SlotTable t = SlotTable(8).at(RR_ERROR_DESCRIPTION, &description);
        return t.slots.data();
    }
    static RrResult description(RrObject* self, RrText* out) noexcept {
        if (!out)
            return RR_E_POINTER;
        auto* e = self_of<ErrorInfo>(self);
        *out = RrText{0, nullptr};
        if (!e->has_)
            return RR_FALSE;
        return make_text(e->text_, *out) ? RR_OK : RR_E_OUTOFMEMORY;
    }

  private:
    std::string text_;
    bool has_;
};

// ---- the document: a report description opened, and its state --------------------------

struct ParamValue {
    bool range = false;
    std::string start; // the value, or a range's start
    std::string end;
};

struct SinkEntry {
    uint32_t cookie;
    RrObject* sink;
};

struct ExportSettings {
    int32_t format = 0;
    std::string file_name;
    std::string file_name_2;
    std::map<int, int32_t> values; // operations 11, 57, 61, 69, 125
};

struct Document {
    Report report;
    std::string path;
    std::map<const Parameter*, std::vector<ParamValue>> values;
    std::map<const void*, std::vector<SinkEntry>> sinks; // by report or section node
    uint32_t next_cookie = 1;
    ExportSettings options;
    std::map<int, int32_t> report_values; // report slots 24, 58, 120
    ~Document() {
        for (auto& [key, list] : sinks)
            for (SinkEntry& s : list)
                RR_RELEASE(s.sink);
    }
};
using DocPtr = std::shared_ptr<Document>;

std::string variant_text(const RrVariant& v) {
    char buf[128];
    switch (v.type) {
    case RR_VT_TEXT: return utf8_of(v.u.text);
    case RR_VT_I2: return std::to_string(v.u.i2);
    case RR_VT_I4: return std::to_string(v.u.i4);
    case RR_VT_R8: std::snprintf(buf, sizeof buf, "%.15g", v.u.r8); return buf;
    case RR_VT_BOOL: return v.u.boolean ? "true" : "false";
    case RR_VT_DATE: {
        // Days since 30 December 1899; the civil date from the day number.
        double whole = std::floor(v.u.date);
        double frac = v.u.date - whole;
        // Days since 0000-03-01 of the proleptic Gregorian calendar; 25569 days lie between
        // 1899-12-30 and 1970-01-01.
        long z = static_cast<long>(whole) - 25569 + 719468;
        long era = (z >= 0 ? z : z - 146096) / 146097;
        long doe = z - era * 146097;
        long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
        long y = yoe + era * 400;
        long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
        long mp = (5 * doy + 2) / 153;
        long d = doy - (153 * mp + 2) / 5 + 1;
        long m = mp + (mp < 10 ? 3 : -9);
        y += m <= 2;
        long secs = std::lround(frac * 86400.0);
        if (whole == 0.0) {
            std::snprintf(buf, sizeof buf, "%02ld:%02ld:%02ld", secs / 3600, secs / 60 % 60,
                          secs % 60);
        } else if (secs == 0) {
            std::snprintf(buf, sizeof buf, "%04ld-%02ld-%02ld", y, m, d);
        } else {
            std::snprintf(buf, sizeof buf, "%04ld-%02ld-%02ld %02ld:%02ld:%02ld", y, m, d,
                          secs / 3600, secs / 60 % 60, secs % 60);
        }
        return buf;
    }
    default: return std::string();
    }
}

std::string parameter_text(const Document& doc, const Parameter& p) {
    auto found = doc.values.find(&p);
    if (found == doc.values.end())
        return std::string();
    std::string out;
    for (const ParamValue& v : found->second) {
        if (!out.empty())
            out += ", ";
        out += v.range ? v.start + " - " + v.end : v.start;
    }
    return out;
}

// Raises an event at every sink advised for `key`; sinks may call back into the runtime.
void raise(Document& doc, const void* key, int32_t dispid, RrVariant* args, int32_t count) {
    auto found = doc.sinks.find(key);
    if (found == doc.sinks.end())
        return;
    std::vector<RrObject*> sinks;
    for (const SinkEntry& s : found->second) {
        RR_ADDREF(s.sink);
        sinks.push_back(s.sink);
    }
    for (RrObject* sink : sinks) {
        RR_SLOT(sink, RR_DISPATCH_INVOKE, RrInvokeFn)(sink, dispid, RR_DISPATCH_METHOD, args,
                                                       count, nullptr);
        RR_RELEASE(sink);
    }
}

// ---- connection points -------------------------------------------------------------------

class ConnectionPoint final : public Obj {
  public:
    ConnectionPoint(DocPtr doc, const void* key, int32_t iid)
        : Obj(table()), doc_(std::move(doc)), key_(key), iid_(iid) {}
    bool answers(int32_t iid) const override {
        return iid == RR_IID_CONNECTION_POINT || iid == RR_IID_BASE;
    }
    static const void* const* table() {
        static const SlotTable t =
            SlotTable(9).at(RR_POINT_ADVISE, &advise).at(RR_POINT_UNADVISE, &unadvise);
        return t.slots.data();
    }
    static RrResult advise(RrObject* self, RrObject* sink, uint32_t* cookie) noexcept {
        auto* p = self_of<ConnectionPoint>(self);
        return run("point.7", args_of([&] { return "iid:" + std::to_string(p->iid_); }), [&] {
            if (!sink || !cookie)
                return failure(RR_E_POINTER, "No sink given.");
            RR_ADDREF(sink);
            uint32_t c = p->doc_->next_cookie++;
            p->doc_->sinks[p->key_].push_back({c, sink});
            *cookie = c;
            return RR_OK;
        });
    }
    static RrResult unadvise(RrObject* self, uint32_t cookie) noexcept {
        auto* p = self_of<ConnectionPoint>(self);
        return run("point.8", args_of([&] { return "iid:" + std::to_string(p->iid_); }), [&] {
            auto& list = p->doc_->sinks[p->key_];
            for (auto it = list.begin(); it != list.end(); ++it)
                if (it->cookie == cookie) {
                    RrObject* sink = it->sink;
                    list.erase(it);
                    RR_RELEASE(sink);
                    return RR_OK;
                }
            return failure(RR_E_INVALIDARG, "No connection with that cookie.");
        });
    }

  private:
    DocPtr doc_;
    const void* key_;
    int32_t iid_;
};

class ConnectionPoints final : public Obj {
  public:
    ConnectionPoints(DocPtr doc, const void* key, int32_t iid)
        : Obj(table()), doc_(std::move(doc)), key_(key), iid_(iid) {}
    bool answers(int32_t iid) const override {
        return iid == RR_IID_CONNECTION_POINTS || iid == RR_IID_BASE;
    }
    static const void* const* table() {
        static const SlotTable t = SlotTable(8).at(RR_CONTAINER_FIND, &find);
        return t.slots.data();
    }
    static RrResult find(RrObject* self, int32_t iid, RrObject** out) noexcept {
        auto* c = self_of<ConnectionPoints>(self);
        return run("points.7", args_of([&] { return "iid:" + std::to_string(iid); }), [&] {
            if (!out)
                return RR_E_POINTER;
            *out = nullptr;
            if (iid != c->iid_)
                return failure(RR_E_NOINTERFACE, "No events of that interface here.");
            return hand_out(new ConnectionPoint(c->doc_, c->key_, c->iid_), out);
        });
    }

  private:
    DocPtr doc_;
    const void* key_;
    int32_t iid_;
};

// An object with events answers the connection-points query.
class EventSource : public Obj {
  public:
    EventSource(const void* const* table, DocPtr doc, const void* key, int32_t event_iid)
        : Obj(table), doc_(std::move(doc)), key_(key), event_iid_(event_iid) {}
    RrResult query_other(int32_t iid, RrObject** out) override {
        if (iid != RR_IID_CONNECTION_POINTS)
            return RR_E_NOINTERFACE;
        return hand_out(new ConnectionPoints(doc_, key_, event_iid_), out);
    }

  protected:
    DocPtr doc_;
    const void* key_;
    int32_t event_iid_;
};

RrResult query_slot(RrObject* self, int32_t iid, RrObject** out) noexcept {
    try {
        if (!out)
            return RR_E_POINTER;
        *out = nullptr;
        Obj* o = Obj::of(self);
        if (iid == RR_IID_ERROR_INFO)
            return hand_out(new ErrorInfo(t_error, t_has_error), out);
        if (o->answers(iid) || iid == RR_IID_BASE) {
            o->add_ref();
            *out = self;
            return RR_OK;
        }
        return o->query_other(iid, out);
    } catch (const std::bad_alloc&) {
        return RR_E_OUTOFMEMORY;
    } catch (...) {
        return RR_E_FAIL;
    }
}

int32_t index_of(const RrVariant* v, bool& ok) {
    ok = v && (v->type == RR_VT_I4 || v->type == RR_VT_I2);
    if (!ok)
        return 0;
    return v->type == RR_VT_I4 ? v->u.i4 : v->u.i2;
}

// ---- connection properties, tables, database --------------------------------------------

bool same_name(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

std::string masked_property(const std::string& name, const std::string& value) {
    if (same_name(name, "Password"))
        return "***";
    return mask_connection_text(value);
}

class Properties final : public Obj {
  public:
    Properties(DocPtr doc, Table* table) : Obj(table_()), doc_(std::move(doc)), t_(table) {}
    bool answers(int32_t iid) const override { return iid == RR_IID_CONNECTION_PROPERTIES; }
    static const void* const* table_() {
        static const SlotTable t = SlotTable(13)
                                   .at(RR_PROPERTIES_GET, &get)
                                   .at(RR_PROPERTIES_ADD, &add)
                                   .at(RR_PROPERTIES_CLEAR, &clear);
        return t.slots.data();
    }
    static RrResult get(RrObject* self, const RrText* name, RrVariant* out) noexcept {
        auto* p = self_of<Properties>(self);
        std::string n = utf8_of(name);
        return run("properties.8", args_of([&] { return format_text(n); }), [&] {
            if (!out)
                return RR_E_POINTER;
            out->type = RR_VT_EMPTY;
            for (const auto& [k, v] : p->t_->properties)
                if (same_name(k, n)) {
                    if (!make_text(v, out->u.text))
                        return RR_E_OUTOFMEMORY;
                    out->type = RR_VT_TEXT;
                    return RR_OK;
                }
            return failure(RR_E_INVALIDARG, "No connection property \"" + n + "\".");
        });
    }
    static RrResult add(RrObject* self, const RrText* name, const RrVariant* value) noexcept {
        auto* p = self_of<Properties>(self);
        std::string n = utf8_of(name);
        std::string v = value ? variant_text(*value) : std::string();
        return run("properties.10",
                   args_of([&] { return format_text(n) + ", " + format_text(masked_property(n, v)); }),
                   [&] {
                       if (n.empty())
                           return failure(RR_E_INVALIDARG, "A property needs a name.");
                       auto& props = p->t_->properties;
                       for (auto& [k, old] : props)
                           if (same_name(k, n)) {
                               old = v;
                               return RR_OK;
                           }
                       props.emplace_back(n, v);
                       return RR_OK;
                   });
    }
    static RrResult clear(RrObject* self) noexcept {
        auto* p = self_of<Properties>(self);
        return run("properties.12", std::string(), [&] {
            p->t_->properties.clear();
            return RR_OK;
        });
    }

  private:
    DocPtr doc_;
    Table* t_;
};

class TableObj final : public Obj {
  public:
    TableObj(DocPtr doc, Table* table) : Obj(table_()), doc_(std::move(doc)), t_(table) {}
    bool answers(int32_t iid) const override { return iid == RR_IID_TABLE; }
    static const void* const* table_() {
        static const SlotTable t = SlotTable(32).at(RR_TABLE_CONNECTION_PROPERTIES, &properties);
        return t.slots.data();
    }
    static RrResult properties(RrObject* self, RrObject** out) noexcept {
        auto* p = self_of<TableObj>(self);
        return run("table.31", format_text(p->t_->name), [&] {
            if (!out)
                return RR_E_POINTER;
            return hand_out(new Properties(p->doc_, p->t_), out);
        });
    }

  private:
    DocPtr doc_;
    Table* t_;
};

class Tables final : public Obj {
  public:
    Tables(DocPtr doc, Report* r) : Obj(table_()), doc_(std::move(doc)), r_(r) {}
    bool answers(int32_t iid) const override { return iid == RR_IID_TABLES; }
    static const void* const* table_() {
        static const SlotTable t = SlotTable(10).at(RR_COLLECTION_ITEM, &item).at(RR_COLLECTION_COUNT, &count);
        return t.slots.data();
    }
    static RrResult item(RrObject* self, int32_t index, RrObject** out) noexcept {
        auto* p = self_of<Tables>(self);
        return run("tables.8", std::to_string(index), [&] {
            if (!out)
                return RR_E_POINTER;
            *out = nullptr;
            if (index < 1 || static_cast<std::size_t>(index) > p->r_->tables.size())
                return failure(RR_E_BADINDEX, "No table " + std::to_string(index) + ".");
            return hand_out(new TableObj(p->doc_, &p->r_->tables[index - 1]), out);
        });
    }
    static RrResult count(RrObject* self, int32_t* out) noexcept {
        auto* p = self_of<Tables>(self);
        return run("tables.9", std::string(), [&] {
            if (!out)
                return RR_E_POINTER;
            *out = static_cast<int32_t>(p->r_->tables.size());
            return RR_OK;
        });
    }

  private:
    DocPtr doc_;
    Report* r_;
};

class Database final : public Obj {
  public:
    Database(DocPtr doc, Report* r) : Obj(table_()), doc_(std::move(doc)), r_(r) {}
    bool answers(int32_t iid) const override { return iid == RR_IID_DATABASE; }
    static const void* const* table_() {
        static const SlotTable t = SlotTable(8).at(RR_DATABASE_TABLES, &tables);
        return t.slots.data();
    }
    static RrResult tables(RrObject* self, RrObject** out) noexcept {
        auto* p = self_of<Database>(self);
        return run("database.7", std::string(), [&] {
            if (!out)
                return RR_E_POINTER;
            return hand_out(new Tables(p->doc_, p->r_), out);
        });
    }

  private:
    DocPtr doc_;
    Report* r_;
};

// ---- parameter fields -------------------------------------------------------------------

class Field final : public Obj {
  public:
    Field(DocPtr doc, Parameter* p) : Obj(table_()), doc_(std::move(doc)), p_(p) {}
    bool answers(int32_t iid) const override { return iid == RR_IID_PARAMETER_FIELD; }
    static const void* const* table_() {
        static const SlotTable t = SlotTable(RR_FIELD_SLOT_COUNT)
                                   .at(RR_FIELD_KIND, &kind)
                                   .at(RR_FIELD_NAME, &name)
                                   .at(RR_FIELD_PUT_40, &put_40)
                                   .at(RR_FIELD_MULTI_VALUE, &multi)
                                   .at(RR_FIELD_RANGES, &ranges)
                                   .at(RR_FIELD_PUT_57, &put_57)
                                   .at(RR_FIELD_ADD_RANGE, &add_range);
        return t.slots.data();
    }
    static RrResult kind(RrObject* self, int32_t* out) noexcept {
        auto* f = self_of<Field>(self);
        return run("field.8", format_text(f->p_->name), [&] {
            if (!out)
                return RR_E_POINTER;
            *out = static_cast<int32_t>(f->p_->kind);
            return RR_OK;
        });
    }
    static RrResult name(RrObject* self, RrText* out) noexcept {
        auto* f = self_of<Field>(self);
        return run("field.10", format_text(f->p_->name), [&] {
            if (!out)
                return RR_E_POINTER;
            // The field's name text in the runtime's form: "{?name}".
            return make_text("{?" + f->p_->name + "}", *out) ? RR_OK : RR_E_OUTOFMEMORY;
        });
    }
    static RrResult multi(RrObject* self, int16_t* out) noexcept {
        auto* f = self_of<Field>(self);
        return run("field.44", format_text(f->p_->name), [&] {
            if (!out)
                return RR_E_POINTER;
            *out = f->p_->multi ? -1 : 0;
            return RR_OK;
        });
    }
    static RrResult ranges(RrObject* self, int32_t* out) noexcept {
        auto* f = self_of<Field>(self);
        return run("field.46", format_text(f->p_->name), [&] {
            if (!out)
                return RR_E_POINTER;
            *out = f->p_->ranges ? 1 : 0;
            return RR_OK;
        });
    }
    // 57 gives the field a current value (a single-value field's replaces the one before);
    // 40 gives its default value, which a filled field does not show.
    static RrResult put_57(RrObject* self, const RrVariant* v) noexcept {
        auto* f = self_of<Field>(self);
        return run("field.57",
                   args_of([&] { return format_text(f->p_->name) + ", " + format_variant(*v); }),
                   [&] {
                       if (!v)
                           return RR_E_POINTER;
                       if (RrResult r = check_kind(*f->p_, *v); RR_FAILED(r))
                           return r;
                       auto& values = f->doc_->values[f->p_];
                       if (!f->p_->multi)
                           values.clear();
                       values.push_back({false, variant_text(*v), {}});
                       return RR_OK;
                   });
    }
    static RrResult put_40(RrObject* self, const RrVariant* v) noexcept {
        auto* f = self_of<Field>(self);
        return run("field.40",
                   args_of([&] { return format_text(f->p_->name) + ", " + format_variant(*v); }),
                   [&] {
                       if (!v)
                           return RR_E_POINTER;
                       return check_kind(*f->p_, *v);
                   });
    }
    static RrResult add_range(RrObject* self, const RrVariant* start, const RrVariant* end,
                              int32_t bound) noexcept {
        auto* f = self_of<Field>(self);
        return run("field.59",
                   args_of([&] {
                       return format_text(f->p_->name) + ", " + format_variant(*start) + ", " +
                              format_variant(*end) + ", " + std::to_string(bound);
                   }),
                   [&] {
                       if (!start || !end)
                           return RR_E_POINTER;
                       if (!f->p_->ranges)
                           return failure(RR_E_INVALIDARG,
                                          "Parameter \"" + f->p_->name + "\" takes no ranges.");
                       if (RrResult r = check_kind(*f->p_, *start); RR_FAILED(r))
                           return r;
                       if (RrResult r = check_kind(*f->p_, *end); RR_FAILED(r))
                           return r;
                       auto& values = f->doc_->values[f->p_];
                       if (!f->p_->multi)
                           values.clear();
                       values.push_back({true, variant_text(*start), variant_text(*end)});
                       return RR_OK;
                   });
    }

  private:
    static RrResult check_kind(const Parameter& p, const RrVariant& v) {
        bool ok = false;
        switch (p.kind) {
        case ParameterKind::Text: ok = v.type == RR_VT_TEXT; break;
        case ParameterKind::Number:
            ok = v.type == RR_VT_R8 || v.type == RR_VT_I4 || v.type == RR_VT_I2;
            break;
        case ParameterKind::Date:
        case ParameterKind::Time: ok = v.type == RR_VT_DATE; break;
        }
        if (ok)
            return RR_OK;
        return failure(RR_E_INVALIDARG,
                       "A value of the wrong kind for parameter \"" + p.name + "\".");
    }

    DocPtr doc_;
    Parameter* p_;
};

class Fields final : public Obj {
  public:
    Fields(DocPtr doc, Report* r) : Obj(table_()), doc_(std::move(doc)), r_(r) {}
    bool answers(int32_t iid) const override { return iid == RR_IID_PARAMETER_FIELDS; }
    static const void* const* table_() {
        static const SlotTable t = SlotTable(14)
                                   .at(RR_COLLECTION_ITEM, &item)
                                   .at(RR_COLLECTION_COUNT, &count)
                                   .at(RR_FIELDS_BY_NAME, &by_name);
        return t.slots.data();
    }
    static RrResult item(RrObject* self, int32_t index, RrObject** out) noexcept {
        auto* p = self_of<Fields>(self);
        return run("fields.8", std::to_string(index), [&] {
            if (!out)
                return RR_E_POINTER;
            *out = nullptr;
            if (index < 1 || static_cast<std::size_t>(index) > p->r_->parameters.size())
                return failure(RR_E_BADINDEX, "No parameter " + std::to_string(index) + ".");
            return hand_out(new Field(p->doc_, &p->r_->parameters[index - 1]), out);
        });
    }
    static RrResult count(RrObject* self, int32_t* out) noexcept {
        auto* p = self_of<Fields>(self);
        return run("fields.9", std::string(), [&] {
            if (!out)
                return RR_E_POINTER;
            *out = static_cast<int32_t>(p->r_->parameters.size());
            return RR_OK;
        });
    }
    // Names match without regard to ASCII letter case.
    static RrResult by_name(RrObject* self, const RrText* name, const RrVariant* option,
                            RrObject** out) noexcept {
        auto* p = self_of<Fields>(self);
        std::string n = utf8_of(name);
        return run("fields.13",
                   args_of([&] {
                       return format_text(n) + ", " +
                              (option ? format_variant(*option) : std::string("none"));
                   }),
                   [&] {
                       if (!out)
                           return RR_E_POINTER;
                       *out = nullptr;
                       for (Parameter& prm : p->r_->parameters)
                           if (same_name(prm.name, n))
                               return hand_out(new Field(p->doc_, &prm), out);
                       return failure(RR_E_INVALIDARG, "No parameter \"" + n + "\".");
                   });
    }

  private:
    DocPtr doc_;
    Report* r_;
};

// ---- export options -----------------------------------------------------------------------

class Options final : public Obj {
  public:
    explicit Options(DocPtr doc) : Obj(table_()), doc_(std::move(doc)) {}
    bool answers(int32_t iid) const override { return iid == RR_IID_EXPORT_OPTIONS; }
    static const void* const* table_() {
        static const SlotTable t = SlotTable(RR_OPTIONS_SLOT_COUNT)
                                   .at(RR_OPTIONS_FORMAT, &format)
                                   .at(RR_OPTIONS_PUT_11, &put_11)
                                   .at(RR_OPTIONS_FILE_NAME, &file_name)
                                   .at(RR_OPTIONS_FILE_NAME_2, &file_name_2)
                                   .at(RR_OPTIONS_PUT_57, &put_value<57>)
                                   .at(RR_OPTIONS_PUT_61, &put_value<61>)
                                   .at(RR_OPTIONS_PUT_69, &put_value<69>)
                                   .at(RR_OPTIONS_PUT_125, &put_value<125>);
        return t.slots.data();
    }
    static RrResult format(RrObject* self, int32_t code) noexcept {
        auto* o = self_of<Options>(self);
        return run("options.9", std::to_string(code), [&] {
            o->doc_->options.format = code;
            return RR_OK;
        });
    }
    static RrResult put_11(RrObject* self, int32_t v) noexcept {
        auto* o = self_of<Options>(self);
        return run("options.11", std::to_string(v), [&] {
            o->doc_->options.values[11] = v;
            return RR_OK;
        });
    }
    template <int Slot> static RrResult put_value(RrObject* self, int16_t v) noexcept {
        auto* o = self_of<Options>(self);
        std::string op = "options." + std::to_string(Slot);
        return run(op.c_str(), std::to_string(v), [&] {
            o->doc_->options.values[Slot] = v;
            return RR_OK;
        });
    }
    static RrResult file_name(RrObject* self, const RrText* name) noexcept {
        auto* o = self_of<Options>(self);
        std::string n = utf8_of(name);
        return run("options.15", format_text(n), [&] {
            o->doc_->options.file_name = n;
            return RR_OK;
        });
    }
    static RrResult file_name_2(RrObject* self, const RrText* name) noexcept {
        auto* o = self_of<Options>(self);
        std::string n = utf8_of(name);
        return run("options.95", format_text(n), [&] {
            o->doc_->options.file_name_2 = n;
            return RR_OK;
        });
    }

  private:
    DocPtr doc_;
};

// ---- sections and their objects ---------------------------------------------------------

class ReportObj;
RrObject* new_report(DocPtr doc, Report* r);

class Subreport final : public Obj {
  public:
    Subreport(DocPtr doc, Report* r, Item* it) : Obj(table_()), doc_(std::move(doc)), r_(r), it_(it) {}
    bool answers(int32_t iid) const override {
        return iid == RR_IID_SUBREPORT_OBJECT || iid == RR_IID_REPORT_OBJECT;
    }
    static const void* const* table_() {
        static const SlotTable t =
            SlotTable(42).at(RR_OBJECT_KIND, &kind).at(RR_SUBREPORT_OPEN, &open);
        return t.slots.data();
    }
    static RrResult kind(RrObject*, int32_t* out) noexcept {
        return run("object.9", std::string(), [&] {
            if (!out)
                return RR_E_POINTER;
            *out = RR_KIND_SUBREPORT;
            return RR_OK;
        });
    }
    static RrResult open(RrObject* self, RrObject** out) noexcept {
        auto* s = self_of<Subreport>(self);
        return run("subreport.41", format_text(s->it_->text), [&] {
            if (!out)
                return RR_E_POINTER;
            *out = new_report(s->doc_, &s->r_->subreports.at(s->it_->subreport));
            return RR_OK;
        });
    }

  private:
    DocPtr doc_;
    Report* r_;
    Item* it_;
};

class Linked final : public Obj {
  public:
    Linked(DocPtr doc, Item* it) : Obj(table_()), doc_(std::move(doc)), it_(it) {}
    bool answers(int32_t iid) const override {
        return iid == RR_IID_LINKED_OBJECT || iid == RR_IID_REPORT_OBJECT;
    }
    static const void* const* table_() {
        static const SlotTable t = SlotTable(57)
                                   .at(RR_OBJECT_KIND, &kind)
                                   .at(RR_LINKED_SET_FILE, &set_file)
                                   .at(RR_LINKED_FILE_NAME, &file_name);
        return t.slots.data();
    }
    static RrResult kind(RrObject*, int32_t* out) noexcept {
        return run("object.9", std::string(), [&] {
            if (!out)
                return RR_E_POINTER;
            *out = RR_KIND_LINKED;
            return RR_OK;
        });
    }
    static RrResult file_name(RrObject* self, RrText* out) noexcept {
        auto* l = self_of<Linked>(self);
        return run("linked.56", std::string(), [&] {
            if (!out)
                return RR_E_POINTER;
            return make_text(l->it_->text, *out) ? RR_OK : RR_E_OUTOFMEMORY;
        });
    }
    static RrResult set_file(RrObject* self, const RrText* name) noexcept {
        auto* l = self_of<Linked>(self);
        std::string n = utf8_of(name);
        return run("linked.53", format_text(n), [&] {
            l->it_->text = n;
            return RR_OK;
        });
    }

  private:
    DocPtr doc_;
    Item* it_;
};

class ItemObj final : public Obj {
  public:
    ItemObj(DocPtr doc, Report* r, Item* it) : Obj(table_()), doc_(std::move(doc)), r_(r), it_(it) {}
    bool answers(int32_t iid) const override { return iid == RR_IID_REPORT_OBJECT; }
    RrResult query_other(int32_t iid, RrObject** out) override {
        if (iid == RR_IID_SUBREPORT_OBJECT && it_->kind == ItemKind::Subreport)
            return hand_out(new Subreport(doc_, r_, it_), out);
        if (iid == RR_IID_LINKED_OBJECT && it_->kind == ItemKind::Linked)
            return hand_out(new Linked(doc_, it_), out);
        return RR_E_NOINTERFACE;
    }
    static const void* const* table_() {
        static const SlotTable t = SlotTable(10).at(RR_OBJECT_KIND, &kind);
        return t.slots.data();
    }
    static RrResult kind(RrObject* self, int32_t* out) noexcept {
        auto* o = self_of<ItemObj>(self);
        return run("object.9", std::string(), [&] {
            if (!out)
                return RR_E_POINTER;
            *out = static_cast<int32_t>(o->it_->kind);
            return RR_OK;
        });
    }

  private:
    DocPtr doc_;
    Report* r_;
    Item* it_;
};

class Objects final : public Obj {
  public:
    Objects(DocPtr doc, Report* r, Section* s) : Obj(table_()), doc_(std::move(doc)), r_(r), s_(s) {}
    bool answers(int32_t iid) const override { return iid == RR_IID_REPORT_OBJECTS; }
    static const void* const* table_() {
        static const SlotTable t = SlotTable(10).at(RR_COLLECTION_ITEM, &item).at(RR_COLLECTION_COUNT, &count);
        return t.slots.data();
    }
    static RrResult item(RrObject* self, const RrVariant* index, RrObject** out) noexcept {
        auto* p = self_of<Objects>(self);
        return run("objects.8", args_of([&] { return format_variant(*index); }), [&] {
            if (!out)
                return RR_E_POINTER;
            *out = nullptr;
            bool ok = false;
            int32_t i = index_of(index, ok);
            if (!ok || i < 1 || static_cast<std::size_t>(i) > p->s_->items.size())
                return failure(RR_E_BADINDEX, "No report object " + std::to_string(i) + ".");
            return hand_out(new ItemObj(p->doc_, p->r_, &p->s_->items[i - 1]), out);
        });
    }
    static RrResult count(RrObject* self, int32_t* out) noexcept {
        auto* p = self_of<Objects>(self);
        return run("objects.9", std::string(), [&] {
            if (!out)
                return RR_E_POINTER;
            *out = static_cast<int32_t>(p->s_->items.size());
            return RR_OK;
        });
    }

  private:
    DocPtr doc_;
    Report* r_;
    Section* s_;
};

class SectionObj final : public EventSource {
  public:
    SectionObj(DocPtr doc, Report* r, Section* s)
        : EventSource(table_(), std::move(doc), s, RR_IID_SECTION_EVENTS), r_(r), s_(s) {}
    bool answers(int32_t iid) const override { return iid == RR_IID_SECTION; }
    static const void* const* table_() {
        static const SlotTable t = SlotTable(12).at(RR_SECTION_REPORT_OBJECTS, &objects);
        return t.slots.data();
    }
    static RrResult objects(RrObject* self, RrObject** out) noexcept {
        auto* s = self_of<SectionObj>(self);
        return run("section.11", format_text(s->s_->name), [&] {
            if (!out)
                return RR_E_POINTER;
            return hand_out(new Objects(s->doc_, s->r_, s->s_), out);
        });
    }

  private:
    Report* r_;
    Section* s_;
};

class Sections final : public Obj {
  public:
    Sections(DocPtr doc, Report* r) : Obj(table_()), doc_(std::move(doc)), r_(r) {}
    bool answers(int32_t iid) const override { return iid == RR_IID_SECTIONS; }
    static const void* const* table_() {
        static const SlotTable t = SlotTable(10).at(RR_COLLECTION_ITEM, &item).at(RR_COLLECTION_COUNT, &count);
        return t.slots.data();
    }
    static RrResult item(RrObject* self, const RrVariant* index, RrObject** out) noexcept {
        auto* p = self_of<Sections>(self);
        return run("sections.8", args_of([&] { return format_variant(*index); }), [&] {
            if (!out)
                return RR_E_POINTER;
            *out = nullptr;
            bool ok = false;
            int32_t i = index_of(index, ok);
            if (!ok || i < 1 || static_cast<std::size_t>(i) > p->r_->sections.size())
                return failure(RR_E_BADINDEX, "No section " + std::to_string(i) + ".");
            return hand_out(new SectionObj(p->doc_, p->r_, &p->r_->sections[i - 1]), out);
        });
    }
    static RrResult count(RrObject* self, int32_t* out) noexcept {
        auto* p = self_of<Sections>(self);
        return run("sections.9", std::string(), [&] {
            if (!out)
                return RR_E_POINTER;
            *out = static_cast<int32_t>(p->r_->sections.size());
            return RR_OK;
        });
    }

  private:
    DocPtr doc_;
    Report* r_;
};

// ---- the report ---------------------------------------------------------------------------

class ReportObj final : public EventSource {
  public:
    ReportObj(DocPtr doc, Report* r)
        : EventSource(table_(), std::move(doc), r, RR_IID_REPORT_EVENTS), r_(r) {}
    bool answers(int32_t iid) const override { return iid == RR_IID_REPORT; }
    static const void* const* table_() {
        static const SlotTable t = SlotTable(RR_REPORT_SLOT_COUNT)
                                   .at(RR_REPORT_SECTIONS, &sections)
                                   .at(RR_REPORT_PUT_24, &put_value<24>)
                                   .at(RR_REPORT_DATABASE, &database)
                                   .at(RR_REPORT_PRINTER_NAME, &printer_name)
                                   .at(RR_REPORT_PARAMETER_FIELDS, &parameter_fields)
                                   .at(RR_REPORT_EXPORT, &export_report)
                                   .at(RR_REPORT_EXPORT_OPTIONS, &export_options)
                                   .at(RR_REPORT_PUT_58, &put_value<58>)
                                   .at(RR_REPORT_SAVED_WITH_DATA, &saved_with_data)
                                   .at(RR_REPORT_PRINTER_SETUP, &printer_setup)
                                   .at(RR_REPORT_PUT_120, &put_value<120>);
        return t.slots.data();
    }
    static RrResult sections(RrObject* self, RrObject** out) noexcept {
        auto* p = self_of<ReportObj>(self);
        return run("report.8", std::string(), [&] {
            if (!out)
                return RR_E_POINTER;
            return hand_out(new Sections(p->doc_, p->r_), out);
        });
    }
    template <int Slot> static RrResult put_value(RrObject* self, int32_t v) noexcept {
        auto* p = self_of<ReportObj>(self);
        std::string op = "report." + std::to_string(Slot);
        return run(op.c_str(), std::to_string(v), [&] {
            p->doc_->report_values[Slot] = v;
            return RR_OK;
        });
    }
    static RrResult database(RrObject* self, RrObject** out) noexcept {
        auto* p = self_of<ReportObj>(self);
        return run("report.25", std::string(), [&] {
            if (!out)
                return RR_E_POINTER;
            return hand_out(new Database(p->doc_, p->r_), out);
        });
    }
    static RrResult printer_name(RrObject* self, RrText* out) noexcept {
        auto* p = self_of<ReportObj>(self);
        return run("report.27", std::string(), [&] {
            if (!out)
                return RR_E_POINTER;
            return make_text(p->doc_->report.printer, *out) ? RR_OK : RR_E_OUTOFMEMORY;
        });
    }
    static RrResult parameter_fields(RrObject* self, RrObject** out) noexcept {
        auto* p = self_of<ReportObj>(self);
        return run("report.37", std::string(), [&] {
            if (!out)
                return RR_E_POINTER;
            return hand_out(new Fields(p->doc_, p->r_), out);
        });
    }
    static RrResult export_options(RrObject* self, RrObject** out) noexcept {
        auto* p = self_of<ReportObj>(self);
        return run("report.55", std::string(), [&] {
            if (!out)
                return RR_E_POINTER;
            return hand_out(new Options(p->doc_), out);
        });
    }
    static RrResult saved_with_data(RrObject* self, int16_t* out) noexcept {
        auto* p = self_of<ReportObj>(self);
        return run("report.67", std::string(), [&] {
            if (!out)
                return RR_E_POINTER;
            *out = p->doc_->report.saved_with_data ? -1 : 0;
            return RR_OK;
        });
    }
    // Printing is not part of the stand-in: its printer setup has nothing to ask.
    static RrResult printer_setup(RrObject*, int32_t v) noexcept {
        return run("report.117", std::to_string(v), [&] { return RR_OK; });
    }
    static RrResult export_report(RrObject* self, const RrVariant* prompt) noexcept {
        auto* p = self_of<ReportObj>(self);
        return run("report.54", args_of([&] { return prompt ? format_variant(*prompt) : "none"; }),
                   [&] { return p->do_export(); });
    }

    RrResult do_export();
    const DocPtr& document() const { return doc_; }

  private:
    Report* r_;
};

RrObject* new_report(DocPtr doc, Report* r) { return (new ReportObj(std::move(doc), r))->object(); }

void after_first_write() { pause_point("export.write"); }

} // namespace

namespace {

LayoutHooks hooks_for(const DocPtr& doc) {
    LayoutHooks hooks;
    hooks.rows = [](const Report& r, const Table& t, TableRows& rows, std::string& error) {
        if (r.saved_with_data) {
            rows.columns = t.columns;
            rows.rows = t.rows;
            return true;
        }
        return fetch_rows(t, rows, error);
    };
    Document* d = doc.get();
    hooks.parameter_text = [d](const Report&, const Parameter& p) { return parameter_text(*d, p); };
    hooks.format = [doc](const Report& r, std::size_t i) {
        Section* s = const_cast<Section*>(&r.sections[i]);
        if (doc->sinks.find(s) == doc->sinks.end())
            return;
        RrObject* section = (new SectionObj(doc, const_cast<Report*>(&r), s))->object();
        RrVariant arg{};
        arg.type = RR_VT_OBJECT;
        arg.u.object = section;
        raise(*doc, s, RR_EVENT_FORMAT, &arg, 1);
        RR_RELEASE(section);
    };
    return hooks;
}

bool lay_out_events(const DocPtr& doc, Layout& layout, std::string& error) {
    if (!lay_out(doc->report, hooks_for(doc), layout, error))
        return false;
    if (layout.no_data) {
        int16_t use_default = 0;
        RrVariant arg{};
        arg.type = RR_VT_BYREF_BOOL;
        arg.u.boolean_ref = &use_default;
        raise(*doc, &doc->report, RR_EVENT_NO_DATA, &arg, 1);
    }
    return true;
}

RrResult ReportObj::do_export() {
    Document& doc = *doc_;
    const ExportFormat* format = find_export_format(doc.options.format);
    if (!format)
        return failure(RR_E_INVALIDARG, "The export format code " +
                                            std::to_string(doc.options.format) + " is not served.");
    if (r_ != &doc.report)
        return failure(RR_E_FAIL, "A subreport is exported with its report.");
    std::string name = doc.options.file_name;
    if (name.empty())
        return failure(RR_E_INVALIDARG, "No export file name.");
    std::string target;
    if (!zplat::resolve_path(name, target))
        return failure(RR_E_INVALIDARG, "The export file name \"" + name + "\" is not usable.");
    std::string error;
    Layout layout;
    if (!lay_out_events(doc_, layout, error))
        return failure(RR_E_FAIL, error);
    Report saved;
    if (format->form == ExportForm::Saved && !saved_copy(doc.report, hooks_for(doc_), saved, error))
        return failure(RR_E_FAIL, error);
    if (!write_export(format->form, layout, saved, target, &after_first_write, error))
        return failure(RR_E_FAIL, error);
    return RR_OK;
}

// ---- the application ----------------------------------------------------------------------

bool read_file(const std::string& native, std::string& out, std::string& error) {
    int fd = ::open(native.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = "The report file cannot be opened.";
        return false;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
        static_cast<std::size_t>(st.st_size) > kMaxDescriptionFile) {
        ::close(fd);
        error = "The report file is not a readable file of a usable size.";
        return false;
    }
    out.clear();
    char buf[65536];
    while (true) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ::close(fd);
            if (n < 0)
                error = "The report file cannot be read.";
            return n == 0;
        }
        if (out.size() + static_cast<std::size_t>(n) > kMaxDescriptionFile) {
            ::close(fd);
            error = "The report file is too large.";
            return false;
        }
        out.append(buf, static_cast<std::size_t>(n));
    }
}

class Application final : public Obj {
  public:
    Application() : Obj(table_()) {}
    bool answers(int32_t iid) const override { return iid == RR_IID_APPLICATION; }
    static const void* const* table_() {
        static const SlotTable t = SlotTable(8).at(RR_APPLICATION_OPEN_REPORT, &open);
        return t.slots.data();
    }
    static RrResult open(RrObject*, const RrText* path, const RrVariant* method,
                         RrObject** out) noexcept {
        std::string p = utf8_of(path);
        return run("application.7",
                   args_of([&] {
                       return format_text(p) + ", " + (method ? format_variant(*method) : "none");
                   }),
                   [&] {
                       if (!out)
                           return RR_E_POINTER;
                       *out = nullptr;
                       std::string native, text, error;
                       if (p.empty() || !zplat::resolve_path(p, native))
                           return failure(RR_E_INVALIDARG, "The report file name is not usable.");
                       if (!read_file(native, text, error))
                           return failure(RR_E_FAIL, error);
                       auto doc = std::make_shared<Document>();
                       doc->path = p;
                       ReadError bad;
                       if (!read_description(text, doc->report, bad))
                           return failure(RR_E_FAIL, p + ":" + std::to_string(bad.line) + ": " +
                                                         bad.message);
                       *out = new_report(doc, &doc->report);
                       return RR_OK;
                   });
    }
};

} // namespace

// ---- the pieces the viewer control uses ---------------------------------------------------

bool layout_of_report(RrObject* report, Layout& out, std::string& error) {
    // Only this runtime's reports have this table.
    if (!report || report->slots != ReportObj::table_()) {
        error = "The report source is not a report of this runtime.";
        return false;
    }
    return lay_out_events(self_of<ReportObj>(report)->document(), out, error);
}

RrResult create_application(RrObject** out) noexcept {
    try {
        if (!out)
            return RR_E_POINTER;
        *out = (new Application())->object();
        return RR_OK;
    } catch (...) {
        return RR_E_OUTOFMEMORY;
    }
}

} // namespace reportrt

// ---- the viewer control -------------------------------------------------------------------

#include "reportrt/viewer_window.h"

namespace reportrt {
namespace {

class Viewer final : public EventSource {
  public:
    Viewer(DocPtr events, void* window)
        : EventSource(table_(), events, events.get(), RR_IID_VIEWER_EVENTS), window_(window) {}
    ~Viewer() override {
        if (source_)
            RR_RELEASE(source_);
        viewer_window_destroy(window_);
    }
    bool answers(int32_t iid) const override { return iid == RR_IID_DISPATCH; }
    static const void* const* table_() {
        static const SlotTable t = SlotTable(8).at(RR_DISPATCH_INVOKE, &invoke);
        return t.slots.data();
    }
    static RrResult invoke(RrObject* self, int32_t dispid, int32_t kind, RrVariant* args,
                           int32_t count, RrVariant* result) noexcept {
        auto* v = self_of<Viewer>(self);
        std::string op = "viewer." + std::to_string(dispid);
        return run(op.c_str(),
                   args_of([&] {
                       std::string a = kind == RR_DISPATCH_PUT ? "put" : "method";
                       for (int32_t i = 0; i < count; ++i)
                           a += ", " + format_variant(args[i]);
                       return a;
                   }),
                   [&] {
                       if (result)
                           result->type = RR_VT_EMPTY;
                       return v->dispatch(dispid, kind, args, count);
                   });
    }

  private:
    RrResult dispatch(int32_t dispid, int32_t kind, RrVariant* args, int32_t count) {
        switch (dispid) {
        case RR_VIEWER_REPORT_SOURCE: {
            if (kind != RR_DISPATCH_PUT || count != 1 || args[0].type != RR_VT_OBJECT)
                return failure(RR_E_INVALIDARG, "The report source is an object.");
            RrObject* next = args[0].u.object;
            if (next)
                RR_ADDREF(next);
            if (source_)
                RR_RELEASE(source_);
            source_ = next;
            return RR_OK;
        }
        case RR_VIEWER_PRINTING:
        case RR_VIEWER_SWITCH_261:
        case RR_VIEWER_SWITCH_263:
        case RR_VIEWER_SWITCH_365:
            if (kind != RR_DISPATCH_PUT || count != 1 || args[0].type != RR_VT_BOOL)
                return failure(RR_E_INVALIDARG, "A viewer switch is a boolean.");
            switches_[dispid] = args[0].u.boolean != 0;
            return RR_OK;
        case RR_VIEWER_SHOW_REPORT: return show();
        default:
            return failure(RR_E_NOTIMPL,
                           "The viewer has no dispatch id " + std::to_string(dispid) + ".");
        }
    }

    RrResult show() {
        if (!source_)
            return failure(RR_E_FAIL, "No report source to show.");
        Layout layout;
        std::string error;
        if (!layout_of_report(source_, layout, error))
            return failure(RR_E_FAIL, error);
        if (!viewer_window_show(window_, layout.lines))
            return failure(RR_E_FAIL, "The viewer's window cannot show the report.");
        if (auto e = scripted_viewer_error()) {
            RrVariant args[3]{};
            args[0].type = RR_VT_TEXT;
            if (!make_text(e->text, args[0].u.text))
                return RR_E_OUTOFMEMORY;
            args[1].type = RR_VT_I4;
            args[1].u.i4 = e->code;
            int16_t use_default = 0;
            args[2].type = RR_VT_BYREF_BOOL;
            args[2].u.boolean_ref = &use_default;
            raise(*doc_, key_, RR_VIEWER_ERROR_EVENT, args, 3);
            rr_text_free(&args[0].u.text);
        }
        return RR_OK;
    }

    void* window_;
    RrObject* source_ = nullptr;
    std::map<int, bool> switches_;
};

} // namespace

RrResult create_viewer(void* parent, int32_t control_id, RrObject** out) noexcept {
    try {
        if (!out)
            return RR_E_POINTER;
        *out = nullptr;
        void* window = viewer_window_create(parent, control_id);
        if (!window)
            return failure(RR_E_FAIL, "The viewer's window cannot be made.");
        *out = (new Viewer(std::make_shared<Document>(), window))->object();
        return RR_OK;
    } catch (...) {
        return RR_E_OUTOFMEMORY;
    }
}

} // namespace reportrt
