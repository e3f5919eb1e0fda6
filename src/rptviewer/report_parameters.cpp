// The chain of parameter entries.
#include "rptviewer/report_parameters.h"

namespace rptviewer {

ParameterEntry::~ParameterEntry() {
    std::unique_ptr<ParameterEntry> next = std::move(Next);
    while (next)
        next = std::move(next->Next); // the entry taken off is freed with nothing behind it
}

void ParameterEntry::Append(std::unique_ptr<ParameterAssignment> a) {
    ParameterEntry* last = tail_ ? tail_ : this;
    while (last->Next)
        last = last->Next.get();
    last->Next = std::make_unique<ParameterEntry>(std::move(a));
    tail_ = last->Next.get();
}

std::size_t ParameterEntry::count() const {
    std::size_t n = 0;
    for (const ParameterEntry* e = Next.get(); e; e = e->Next.get())
        ++n;
    return n;
}

} // namespace rptviewer

// ---- the parameter pass -----------------------------------------------------------------

#include "rptviewer/runtime_calls.h"
#include "rptviewer/viewer_dialog.h"
#include "rptviewer/viewer_text.h"

#include <clocale>
#include <cstdlib>
#include <locale.h>

namespace rptviewer {
namespace {

using runtime_calls::Ref;
using runtime_calls::RefusedText;
using runtime_calls::taken_text;
using runtime_calls::Text;

void check(RrObject* obj, RrResult r) { runtime_calls::check(obj, r, RefusedText::freed); }

// The field's name text, 8-bit.
std::string field_name(RrObject* field) {
    RrText t{};
    check(field, RR_SLOT(field, RR_FIELD_NAME, RrGetTextFn)(field, &t));
    return maz_of(taken_text(t));
}

// The text up to its first NUL.
std::u16string to_nul(const std::u16string& s) { return s.substr(0, s.find(u'\0')); }

// The decimal number at `at` by the shell's reading: digits up to the first other character.
int digits_at(const std::u16string& s, std::size_t at) {
    long v = 0;
    for (std::size_t i = at; i < s.size() && s[i] >= u'0' && s[i] <= u'9' && v < 100000000; ++i)
        v = v * 10 + (s[i] - u'0');
    return static_cast<int>(v);
}

// Days from 1899-12-30 to the civil date, for a valid one.
bool variant_date(int year, int month, int day, double& out) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (year < 100 || year > 9999 || month < 1 || month > 12 || day < 1)
        return false;
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    if (day > kDays[month - 1] + (month == 2 && leap ? 1 : 0))
        return false;
    // Days since 0000-03-01 of the proleptic Gregorian calendar.
    const int y = year - (month <= 2 ? 1 : 0);
    const int era = y / 400;
    const int yoe = y - era * 400;
    const int mp = (month + 9) % 12;
    const int doy = (153 * mp + 2) / 5 + day - 1;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    const long days = static_cast<long>(era) * 146097 + doe - 719468; // since 1970-01-01
    out = static_cast<double>(days + 25569);
    return true;
}

bool make_variant(AssignmentKind kind, const std::u16string& text, RrVariant& out,
                  std::u16string& keep) {
    out = RrVariant{};
    switch (kind) {
    case AssignmentKind::TextValue:
    case AssignmentKind::TextRange:
        keep = to_nul(text);
        out.type = RR_VT_TEXT;
        out.u.text.length = static_cast<uint32_t>(keep.size());
        out.u.text.units = reinterpret_cast<uint16_t*>(keep.data());
        return true;
    case AssignmentKind::NumberValue:
    case AssignmentKind::NumberRange:
        out.type = RR_VT_R8;
        out.u.r8 = number_of(text);
        return true;
    case AssignmentKind::DateValue:
    case AssignmentKind::DateRange:
        out.type = RR_VT_DATE;
        return date_of(text, out.u.date);
    case AssignmentKind::TimeValue:
    case AssignmentKind::TimeRange:
        out.type = RR_VT_DATE;
        return time_of(text, out.u.date);
    }
    return false;
}

int32_t field_kind(AssignmentKind k) {
    switch (k) {
    case AssignmentKind::TextValue:
    case AssignmentKind::TextRange: return RR_PARAM_TEXT;
    case AssignmentKind::NumberValue:
    case AssignmentKind::NumberRange: return RR_PARAM_NUMBER;
    case AssignmentKind::DateValue:
    case AssignmentKind::DateRange: return RR_PARAM_DATE;
    default: return RR_PARAM_TIME;
    }
}

bool is_date(AssignmentKind k) {
    return k == AssignmentKind::DateValue || k == AssignmentKind::DateRange;
}

std::u16string about(const std::string& name, const char16_t* what) {
    return u"Parametr: \"" + wide_of(name) + u"\"\n" + what;
}

} // namespace

double number_of(const std::u16string& text) {
    std::string bytes;
    for (char16_t u : to_nul(text))
        bytes += u < 0x100 ? static_cast<char>(u) : '?';
    static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return strtod_l(bytes.c_str(), nullptr, c_locale);
}

bool date_of(const std::u16string& text, double& out) {
    return variant_date(digits_at(text, 6), digits_at(text, 3), digits_at(text, 0), out);
}

bool time_of(const std::u16string& text, double& out) {
    const int h = digits_at(text, 0), m = digits_at(text, 3), s = digits_at(text, 6);
    if (h > 23 || m > 59 || s > 59)
        return false;
    out = (h * 3600.0 + m * 60.0 + s) / 86400.0;
    return true;
}

int32_t bound_of(uint32_t flags) {
    const int32_t low = (flags & 2) ? 8 : (flags & 1) ? 2 : 0;
    const int32_t high = (flags & 0x20) ? 4 : (flags & 0x10) ? 1 : 0;
    return low + high;
}

bool ParameterAssignment::Apply(RrObject* report, std::vector<ParameterUsage>& usages,
                                const ParameterBox& box) const {
    // Steps 1 and 2: the field of the name.
    Ref fields, field;
    Text name(wide_of(Name));
    RrVariant missing{};
    missing.type = RR_VT_MISSING;
    missing.u.code = RR_E_PARAMNOTFOUND;
    if (RR_FAILED(RR_SLOT(report, RR_REPORT_PARAMETER_FIELDS, RrGetObjectFn)(report, fields.out())) ||
        !fields.p ||
        RR_FAILED(RR_SLOT(fields.p, RR_FIELDS_BY_NAME, RrFieldByNameFn)(fields.p, &name.t, &missing,
                                                                        field.out())) ||
        !field.p) {
        box(nullptr, u"Nieznany parametr: \"" + wide_of(Name) + u"\"");
        return false;
    }
    RrObject* f = field.p;
    // Step 3: counted by the field's own name text.
    for (ParameterUsage& u : usages) {
        if (field_name(f) != u.Name)
            continue;
        if (++u.Count > 1 && u.MultiValue == 0) {
            box(nullptr, about(Name, u"Nie jest typu tablicowego."));
            return false;
        }
    }
    try {
        if (is_range()) {
            int32_t ranges = 0;
            check(f, RR_SLOT(f, RR_FIELD_RANGES, RrGetI4Fn)(f, &ranges));
            if (ranges == 0) {
                box(nullptr, about(Name, u"Nie jest typu zakresowego."));
                return false;
            }
        }
        int32_t kind = 0;
        check(f, RR_SLOT(f, RR_FIELD_KIND, RrGetI4Fn)(f, &kind));
        if (kind != field_kind(Kind)) {
            box(nullptr, about(Name, u"Błędny typ przypisanej wartości."));
            return false;
        }
        if (is_range()) {
            const auto& r = static_cast<const RangeAssignment&>(*this);
            if (is_date(Kind) && (r.Start.size() != 10 || r.End.size() != 10)) {
                box(nullptr, about(Name, u"Błędny typ przypisanej wartości."));
                return false;
            }
            RrVariant start{}, end{};
            std::u16string keep_start, keep_end;
            if (!make_variant(Kind, r.Start, start, keep_start) ||
                !make_variant(Kind, r.End, end, keep_end)) {
                box(nullptr, about(Name, u"Błędny typ przypisanej wartości."));
                return false;
            }
            check(f, RR_SLOT(f, RR_FIELD_ADD_RANGE, RrAddRangeFn)(f, &start, &end,
                                                                   bound_of(r.BoundFlags)));
        } else {
            const auto& v = static_cast<const ValueAssignment&>(*this);
            if (is_date(Kind) && v.Value.size() != 10) {
                box(nullptr, about(Name, u"Błędny typ przypisanej wartości."));
                return false;
            }
            RrVariant value{};
            std::u16string keep;
            if (!make_variant(Kind, v.Value, value, keep)) {
                box(nullptr, about(Name, u"Błędny typ przypisanej wartości."));
                return false;
            }
            check(f, RR_SLOT(f, RR_FIELD_PUT_57, RrPutVariantFn)(f, &value));
            RrVariant again = value;
            check(f, RR_SLOT(f, RR_FIELD_PUT_40, RrPutVariantFn)(f, &again));
        }
    } catch (const RuntimeError& e) {
        std::u16string text = about(Name, u"Błąd przypisania wartości.");
        if (!e.description.empty())
            text += u"\n\nTreść błędu zgłoszonego przez komponent przeglądarki:\n" + e.description;
        box(nullptr, text);
        return false;
    }
    return true;
}

bool ParameterEntry::Apply(RrObject* report, std::vector<ParameterUsage>& usages,
                           const ParameterBox& box) const {
    for (const ParameterEntry* e = this; e; e = e->Next.get())
        if (e->Assignment && !e->Assignment->Apply(report, usages, box))
            return false;
    return true;
}

bool ApplyReportParameters(RrObject* report, const ParameterEntry& entries, void* owner,
                           const ParameterBox& box) {
    Ref fields;
    check(report, RR_SLOT(report, RR_REPORT_PARAMETER_FIELDS, RrGetObjectFn)(report, fields.out()));
    if (!fields.p)
        throw RuntimeError{RR_E_POINTER, {}};
    int32_t count = 0;
    check(fields.p, RR_SLOT(fields.p, RR_COLLECTION_COUNT, RrGetI4Fn)(fields.p, &count));
    std::vector<ParameterUsage> usages;
    for (int32_t i = 1; i <= count; ++i) {
        Ref field;
        check(fields.p, RR_SLOT(fields.p, RR_COLLECTION_ITEM, RrGetItemFn)(fields.p, i, field.out()));
        if (!field.p)
            throw RuntimeError{RR_E_POINTER, {}};
        int16_t multi = 0;
        check(field.p, RR_SLOT(field.p, RR_FIELD_MULTI_VALUE, RrGetBoolFn)(field.p, &multi));
        usages.push_back({field_name(field.p), static_cast<int32_t>(multi), 0});
    }
    if (!entries.Apply(report, usages, box))
        return false;
    for (const ParameterUsage& u : usages) {
        if (u.Count > 0)
            continue;
        // The name text less its first two characters and its last one ("{?name}" -> "name");
        // a shorter text is shown whole.
        std::u16string shown = wide_of(u.Name);
        if (shown.size() >= 3)
            shown = shown.substr(2, shown.size() - 3);
        box(owner, u"Parametr: \"" + shown + u"\"\nNie została przypisana wartość.");
        return false;
    }
    return true;
}

} // namespace rptviewer
