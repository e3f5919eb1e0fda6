// Formula texts of definitions and their cache.
#include "schemakit/def_formula.h"

#include "basekit/format.h"
#include "basekit/heap.h"
#include "basekit/sort.h"
#include "schemakit/sk_alloc.h"

#include <cstring>

namespace {

constexpr int kGrowBy = 1024;
constexpr const char kPrefix[] = "params_set(params_get);";

const char* text_of(DefTextSource* table, int32_t n) {
    return DefOPGet(static_cast<DefOP>(n) * 2 + 1, table);
}

int32_t field(const uint8_t* rec, int off) {
    int32_t v;
    std::memcpy(&v, rec + off, 4);
    return v;
}

const char* build_form_name(uint8_t* entry, const void* arguments, DefTextSource* table,
                            bool prefixed) {
    char* built;
    std::memcpy(&built, entry + 32, sizeof built);
    if (built)
        return built;
    const char* prefix = prefixed ? "params_" : "";
    const char* first = text_of(table, field(entry, 4));
    const char* second = text_of(table, field(entry, 0));
    const int32_t from = field(entry, 8), to = field(entry, 12);
    const auto* args = static_cast<const uint8_t*>(arguments);
    auto arg = [&](int64_t i) { return text_of(table, field(args + i * 8, 0)); };
    // Measured first, then written once.
    uint64_t len = static_cast<uint64_t>(zsnprintf(nullptr, 0, "%sexec('%s','%s'", prefix, first,
                                                   second));
    for (int64_t i = from; i <= to; ++i)
        len += static_cast<uint64_t>(zsnprintf(nullptr, 0, ",%s", arg(i)));
    len += 1; // ")"
    built = static_cast<char*>(schemakit::mem_alloc(len + 1));
    if (!built)
        return nullptr;
    uint64_t at = static_cast<uint64_t>(
        zsnprintf(built, len + 1, "%sexec('%s','%s'", prefix, first, second));
    for (int64_t i = from; i <= to; ++i)
        at += static_cast<uint64_t>(zsnprintf(built + at, len + 1 - at, ",%s", arg(i)));
    zsnprintf(built + at, len + 1 - at, ")");
    std::memcpy(entry + 32, &built, sizeof built);
    return built;
}

int by_number(const void* key, const void* element) {
    const int32_t k = *static_cast<const int32_t*>(key);
    const int32_t e = static_cast<const DefOldFormEntry*>(element)->number;
    return k < e ? -1 : k > e ? 1 : 0;
}

bool blank(const char* t) {
    for (; *t; ++t)
        if (*t != ' ' && *t != '\t' && *t != '\r' && *t != '\n')
            return false;
    return true;
}

} // namespace

const char* DefBuildFormula(DefFormulaSource* source, void* form_names, const void* arguments,
                            DefTextSource* table, int32_t number,
                            DefOldFormCntx* cache) ZORVA_NOEXCEPT {
    if (number >= DEF_FORMNAME_BASE) {
        if (!form_names)
            return nullptr;
        auto* entry = static_cast<uint8_t*>(form_names) +
                      static_cast<int64_t>(number - DEF_FORMNAME_BASE) * TFORMNAME_SIZE;
        return build_form_name(entry, arguments, table, cache != nullptr);
    }
    if (!source)
        return nullptr;
    if (!cache)
        return source->get(source, number);
    uint32_t index = 0;
    auto* count = reinterpret_cast<uint32_t*>(&cache->count);
    if (const auto* hit = static_cast<const DefOldFormEntry*>(
            _BSearch(&number, cache->entries, *count, sizeof(DefOldFormEntry), by_number, &index)))
        return hit->text;
    if (cache->count >= cache->capacity) {
        const int64_t grown = static_cast<int64_t>(cache->capacity) + kGrowBy;
        if (grown > INT32_MAX)
            return nullptr;
        auto* entries = static_cast<DefOldFormEntry*>(schemakit::mem_realloc(
            cache->entries, static_cast<uint64_t>(grown) * sizeof(DefOldFormEntry)));
        if (!entries)
            return nullptr;
        cache->entries = entries;
        cache->capacity = static_cast<int32_t>(grown);
    }
    DefOldFormEntry e{number, 0, source->get(source, number), nullptr};
    if (e.text && !blank(e.text)) {
        const std::size_t n = std::strlen(e.text);
        e.allocated = static_cast<char*>(schemakit::mem_alloc(n + sizeof kPrefix));
        if (e.allocated) {
            std::memcpy(e.allocated, kPrefix, sizeof kPrefix - 1);
            std::memcpy(e.allocated + sizeof kPrefix - 1, e.text, n + 1);
        }
        e.text = e.allocated; // null when no memory: this number answers null from now on
    }
    BInsert(&e, cache->entries, count, sizeof e, by_number, index);
    return e.text;
}

void DefOldFormCntxFree(DefOldFormCntx* cache) ZORVA_NOEXCEPT {
    if (!cache)
        return;
    for (int32_t i = cache->count; i-- > 0;)
        Afree(cache->entries[i].allocated);
    Afree(cache->entries);
    cache->entries = nullptr;
    cache->capacity = 0;
    cache->count = 0;
}
