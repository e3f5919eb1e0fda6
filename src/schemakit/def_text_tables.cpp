// The text tables of definition files (pieces 15, 16, 19 and 21): the getter of each version's
// data form, and the switch to another table.
#include "schemakit/def_layouts.h"
#include "schemakit/def_reader.h"
#include "schemakit/def_records.h"

#include "basekit/diag_log.h"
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

namespace {

constexpr const char* kSource = "d/defread";

std::uint32_t read_le(const std::uint8_t* p, int width) {
    std::uint32_t v = 0;
    for (int i = 0; i < width; ++i)
        v |= static_cast<std::uint32_t>(p[i]) << (8 * i);
    return v;
}

// What a language block's data hold, checked against its length: a block that claims more
// keys, offsets or widths than it holds is refused rather than read past.
struct LangView {
    const std::uint8_t* data;
    std::int64_t length;
    std::int32_t count;
    int key_width, offset_width;
    const std::uint8_t* keys;
    const std::uint8_t* offsets;
    const std::uint8_t* texts;
    std::int64_t text_length;
};

// 0 on success; else the log line of the fault.
int view_of(const DefTextTable* b, LangView& v) {
    v.data = reinterpret_cast<const std::uint8_t*>(b) + DEFTEXTTABLE_DATA;
    v.length = b->length;
    if (v.length < 5)
        return __LINE__;
    v.count = static_cast<std::int32_t>(read_le(v.data, 4));
    v.key_width = (v.data[4] & 0xF) + 2;
    v.offset_width = (v.data[4] >> 4) + 2;
    if (v.key_width > 4)
        return 7219;
    if (v.offset_width > 4)
        return 7224;
    if (v.count < 0)
        return __LINE__;
    const std::int64_t keys_end = 5 + static_cast<std::int64_t>(v.count) * v.key_width;
    const std::int64_t offsets_end = keys_end + static_cast<std::int64_t>(v.count) * v.offset_width;
    if (offsets_end > v.length)
        return __LINE__;
    v.keys = v.data + 5;
    v.offsets = v.data + keys_end;
    v.texts = v.data + offsets_end;
    v.text_length = v.length - offsets_end;
    return 0;
}

void log_view_fault(int line, const LangView& v) {
    if (line == 7219)
        SaveToLogFFrm(5, kSource, 7219, "%d", v.key_width);
    else if (line == 7224)
        SaveToLogFFrm(5, kSource, 7224, "%d", v.offset_width);
    else
        SaveToLogFFrm(5, kSource, line, "%lld", static_cast<long long>(v.length));
}

const char* language_text(DefTextSource* self, std::int32_t n) {
    LangView v{};
    if (const int fault = view_of(table_of(self), v)) {
        log_view_fault(fault, v);
        return kEmpty;
    }
    std::int32_t low = 0, high = v.count - 1;
    while (low <= high) {
        const std::int32_t mid = low + (high - low) / 2;
        const auto key =
            static_cast<std::int32_t>(read_le(v.keys + static_cast<std::int64_t>(mid) * v.key_width,
                                              v.key_width));
        if (key < n) {
            low = mid + 1;
        } else if (key > n) {
            high = mid - 1;
        } else {
            const std::uint32_t f = read_le(
                v.offsets + static_cast<std::int64_t>(mid) * v.offset_width, v.offset_width);
            if (f == 0) {
                SaveToLogF(5, kSource, 7262);
                return kEmpty;
            }
            if (static_cast<std::int64_t>(f) - 1 >= v.text_length) {
                SaveToLogFFrm(5, kSource, __LINE__, "%u", f);
                return kEmpty;
            }
            return reinterpret_cast<const char*>(v.texts + f - 1);
        }
    }
    return kEmpty;
}

} // namespace

int take_language_block(void* element, void* block) {
    auto* b = static_cast<DefTextTable*>(block);
    b->source.get = language_text;
    std::memcpy(static_cast<std::uint8_t*>(element) + TDEFLANG_BLOCK, &b, sizeof b);
    return 0;
}

} // namespace schemakit::def

int32_t DefLangTextGetOffsets(const void* record, int32_t index, int32_t* keys,
                              int32_t maximum) ZORVA_NOEXCEPT {
    using namespace schemakit::def;
    if (!record || !keys || index < 0 || maximum <= 0)
        return 0;
    DefTextTable* b;
    std::memcpy(&b, static_cast<const std::uint8_t*>(record) + TDEFLANG_BLOCK, sizeof b);
    if (!b || b->length < 5)
        return 0;
    const auto* data = reinterpret_cast<const std::uint8_t*>(b) + DEFTEXTTABLE_DATA;
    const auto count = static_cast<std::int32_t>(read_le(data, 4));
    const int width = (data[4] & 0xF) + 2;
    if (width > 4) {
        SaveToLogFFrm(5, kSource, 8530, "%d", width);
        return 0;
    }
    if (index >= count)
        return 0;
    // Only keys that lie inside the block.
    const std::int64_t held = (static_cast<std::int64_t>(b->length) - 5) / width;
    std::int64_t last = count < held ? count : held;
    std::int32_t n = 0;
    for (std::int64_t i = index; i < last && n < maximum; ++i)
        keys[n++] = static_cast<std::int32_t>(read_le(data + 5 + i * width, width));
    return n;
}

void DefReadDone_tDefLang(void* records, int32_t count) ZORVA_NOEXCEPT {
    auto* base = static_cast<std::uint8_t*>(records);
    for (int32_t i = 0; base && i < count; ++i) {
        std::uint8_t* rec = base + static_cast<std::size_t>(i) * TDEFLANG_SIZE;
        void* block;
        std::memcpy(&block, rec + TDEFLANG_BLOCK, sizeof block);
        Afree(block);
        block = nullptr;
        std::memcpy(rec + TDEFLANG_BLOCK, &block, sizeof block);
    }
}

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
