// The text tables of definition files (pieces 15, 16, 19 and 21): the getter of each version's
// data form, and the switch to another table.
#include "schemakit/def_layouts.h"
#include "schemakit/def_reader.h"
#include "schemakit/def_records.h"

#include "basekit/heap.h"

#include <cstring>
#include <initializer_list>

namespace schemakit::def {

namespace {

const char kEmpty[] = "";

DefTextTable* table_of(DefTextSource* self) { return reinterpret_cast<DefTextTable*>(self); }
const std::uint8_t* data_of(DefTextTable* t) {
    return reinterpret_cast<const std::uint8_t*>(t) + DEFTEXTTABLE_DATA;
}

// A text that would start outside the data is the empty text; one inside ends at the latest
// in the zero tail after the data.
const char* text_at(DefTextTable* t, std::int64_t at) {
    if (at < 0 || at >= t->length)
        return kEmpty;
    return reinterpret_cast<const char*>(data_of(t) + at);
}

// Offset form: text n begins at data byte n (+ 2 in piece 19).
template <int Base> const char* offset_form(DefTextSource* self, std::int32_t n) {
    return text_at(table_of(self), static_cast<std::int64_t>(n) + Base);
}

// Indexed form: a header whose first byte is the stride, text n (from 1) at header +
// (n - 1) * stride; number 0 is the empty text.
template <int Header> const char* indexed_form(DefTextSource* self, std::int32_t n) {
    DefTextTable* t = table_of(self);
    if (n <= 0 || t->length <= 0)
        return kEmpty;
    const std::int64_t stride = data_of(t)[0];
    return text_at(t, Header + (static_cast<std::int64_t>(n) - 1) * stride);
}

const char* empty_form(DefTextSource*, std::int32_t) { return kEmpty; }

bool in(Version v, std::initializer_list<const char*> codes) {
    for (const char* c : codes)
        if (v == DEF_VERSION_CODE(c[0], c[1], c[2]))
            return true;
    return false;
}

} // namespace

void prepare_text_table(int piece_index, Version v, void* table) {
    auto* t = static_cast<DefTextTable*>(table);
    using Getter = const char* (*)(DefTextSource*, std::int32_t);
    Getter get = indexed_form<4>;
    int header = 4;
    switch (piece_index) {
    case 15:
        if (in(v, {"700", "710", "720", "D10", "E10", "F10"}))
            get = offset_form<0>, header = 0;
        break;
    case 16:
        if (in(v, {"700", "710", "720", "D10", "E10", "F10", "F11"}))
            get = offset_form<0>, header = 0;
        break;
    case 19:
        if (in(v, {"700", "710", "720", "D10"}))
            get = offset_form<2>, header = 0;
        else
            get = indexed_form<6>, header = 6;
        break;
    case 21:
        if (in(v, {"700", "710", "720"}))
            get = empty_form;
        break;
    default:
        break;
    }
    // An empty table has no form byte: every number gives the empty text.
    if (t->length == 0)
        get = empty_form;
    t->source.get = get;
    // Versions up to K12 cannot show the bytes above 251.
    if (v <= code("K12")) {
        auto* d = reinterpret_cast<std::uint8_t*>(t) + DEFTEXTTABLE_DATA;
        for (std::int32_t i = header; i < t->length; ++i)
            if (d[i] > 251)
                d[i] = '?';
    }
}

} // namespace schemakit::def

void DefCheckSwitchToTextTable(DefTextTable** slot, DefTextTable* other,
                               const DefReadState* state) ZORVA_NOEXCEPT {
    if (!slot || !state || state->status != 0 || !*slot || (*slot)->length != 0)
        return;
    if (DEF_VERSION_CODE(state->version[0], state->version[2], state->version[3]) <
        schemakit::def::code("J14"))
        return;
    Afree(*slot);
    *slot = other;
}
