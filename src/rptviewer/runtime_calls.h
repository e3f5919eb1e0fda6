// Calling the report runtime from the dialog's modules: a failed call raised as RuntimeError
// with the runtime's description, counted texts for the runtime, and owned references.
#pragma once

#include "rptviewer/report_runtime.h"

#include <string>
#include <utility>

namespace rptviewer {

// A failed runtime call: its result and the runtime's description (possibly empty).
struct RuntimeError {
    RrResult result;
    std::u16string description;
};

namespace runtime_calls {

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

inline std::u16string taken_text(RrText& t) {
    std::u16string s(reinterpret_cast<const char16_t*>(t.units ? t.units : nullptr),
                     t.units ? t.length : 0);
    rr_text_free(&t);
    return s;
}

// What description_of does with a text the runtime handed out together with a result other
// than RR_OK (the description is then empty either way): left as it is, or freed.
enum class RefusedText { left, freed };

// The description of the failure that `obj` last reported.
inline std::u16string description_of(RrObject* obj, RefusedText refused = RefusedText::left) {
    RrObject* info = nullptr;
    if (!obj || RR_FAILED(RR_QUERY(obj, RR_IID_ERROR_INFO, &info)) || !info)
        return {};
    RrText t{};
    RrResult r = RR_SLOT(info, RR_ERROR_DESCRIPTION, RrGetTextFn)(info, &t);
    RR_RELEASE(info);
    if (r == RR_OK)
        return taken_text(t);
    if (refused == RefusedText::freed)
        rr_text_free(&t);
    return {};
}

// Raises a failed call as a runtime error with its description.
inline void check(RrObject* obj, RrResult r, RefusedText refused = RefusedText::left) {
    if (RR_FAILED(r))
        throw RuntimeError{r, description_of(obj, refused)};
}

inline void check_object(RrObject* obj, RrResult r, RrObject* out) {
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
    // The reference, which must have been set.
    RrObject* need() const {
        if (!p)
            throw RuntimeError{RR_E_POINTER, {}};
        return p;
    }
};

} // namespace runtime_calls
} // namespace rptviewer
