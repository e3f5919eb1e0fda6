// The system database masks: one table, and the exported functions made from its rows.
#include "schemakit/sysdb_masks.h"

#include "schemakit/sysdb_table.h"

#include <cstddef>

namespace {

struct SysDb {
    int type;
    const char* mask;
};

#define SK_ROW(no, mask, name, get, test, test2) {no, mask},
constexpr SysDb kSysDbs[] = {SK_SYSDB_TABLE(SK_ROW)};
#undef SK_ROW

constexpr int kNoSystemDb = 1;

bool text_matches(const char* mask, const char* text) {
    if (text[0] != mask[0])
        return false;
    bool ended = text[0] == '\0';
    std::size_t i = 1;
    for (; mask[i]; ++i) {
        const char t = ended ? '\0' : text[i];
        ended = t == '\0';
        if (mask[i] == '?')
            continue;
        if (ended || mask[i] != t)
            return false;
    }
    return ended || text[i] == '\0';
}

bool field_matches(const char* mask, const ZdbFileNameNoZero* name) {
    std::size_t i = 0;
    for (; i < 8 && mask[i]; ++i)
        if (mask[i] != '?' && mask[i] != name->b[i])
            return false;
    return i == 8 || name->b[i] == '\0';
}

// The mask of a type by its number (the table runs from type 2 without gaps).
constexpr const char* mask_of(int type) { return kSysDbs[type - 2].mask; }

} // namespace

int GetDbType_Mask(const char* text) ZORVA_NOEXCEPT {
    if (!text)
        return kNoSystemDb;
    for (const SysDb& d : kSysDbs)
        if (text_matches(d.mask, text))
            return d.type;
    return kNoSystemDb;
}

int GetDbType_NameNoZero(const ZdbFileNameNoZero* name) ZORVA_NOEXCEPT {
    if (!name)
        return kNoSystemDb;
    for (const SysDb& d : kSysDbs)
        if (field_matches(d.mask, name))
            return d.type;
    return kNoSystemDb;
}

#define SK_IF_Y(...) __VA_ARGS__
#define SK_IF_N(...)
#define SK_FUNCS(no, mask, name, get, test, test2)                                                 \
    static_assert(kSysDbs[(no)-2].type == (no));                                                   \
    SK_IF_##get(const char* GetDbMask_##name(void) ZORVA_NOEXCEPT { return mask_of(no); })         \
        SK_IF_##test(int TestDbMask_##name(const char* text) ZORVA_NOEXCEPT {                      \
            return text && text_matches(mask_of(no), text);                                        \
        }) SK_IF_##test2(int TestDbMask2_##name(const ZdbFileNameNoZero* field) ZORVA_NOEXCEPT {   \
            return field && field_matches(mask_of(no), field);                                     \
        })
SK_SYSDB_TABLE(SK_FUNCS)
#undef SK_FUNCS
