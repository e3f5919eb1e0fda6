// The comparison, the key arrays and the file links of a definition map.  Keys stay where
// their owners keep them (in table mappings and in old-only and new-only entries); the arrays
// hold pointers to them, and a key's kind byte leads back to its owner.
#include "schemakit/def_map_compare.h"

#include "basekit/diag_log.h"
#include "basekit/sort.h"
#include "schemakit/def_map_internal.h"
#include "schemakit/sk_alloc.h"

#include <cstddef>

static_assert(sizeof(strDefMapOnly) == 32);
static_assert(offsetof(strDefMapTab, name) == 24);
static_assert(offsetof(strDefMapTab, status) == 40);
static_assert(offsetof(strDefMapTab, file_name) == 72);
static_assert(sizeof(strDefMapTab) == 88);

namespace schemakit::defmap {

int key_order(const char* a, int a_length, const char* b, int b_length) {
    if (a_length != b_length)
        return a_length < b_length ? -1 : 1;
    for (int i = 0; i < a_length; ++i) {
        if (a[i] == b[i])
            continue;
        if (a[i] == '?' || b[i] == '?')
            return 0;
        return static_cast<int>(static_cast<unsigned char>(a[i])) -
               static_cast<int>(static_cast<unsigned char>(b[i]));
    }
    return 0;
}

} // namespace schemakit::defmap

using namespace schemakit::defmap;

namespace {

constexpr std::size_t kLink = 8;

strDefMap* map_of(strDefMapDoDiff* handle) { return handle ? *handle : nullptr; }

void check_entry(const strDefMapOnly* e, uint8_t kind, int line) {
    if (e->key.kind != kind)
        internal_error(line);
}

int order_of(const ZdbFileNameNoZero& name, int length, const strDefMapMaskKey* key) {
    return key_order(name.b, length, key->mask.b, key->length);
}

int compare_key_pointers(SortCntx*, const void* a, const void* b) {
    const auto* x = *static_cast<strDefMapMaskKey* const*>(a);
    const auto* y = *static_cast<strDefMapMaskKey* const*>(b);
    return key_order(x->mask.b, x->length, y->mask.b, y->length);
}

// The first key not before the name, then on: a key equal to the name whose mask matches it
// is the result; a key the name sorts before is passed over; one it sorts after ends the scan.
const strDefMapMaskKey* search(strDefMapMaskKey* const* keys, int count,
                               const ZdbFileNameNoZero& name, int length) {
    int low = 0, high = count - 1;
    while (low <= high) {
        const int middle = (low + high) / 2;
        if (order_of(name, length, keys[middle]) <= 0)
            high = middle - 1;
        else
            low = middle + 1;
    }
    for (int i = low; i < count; ++i) {
        const int c = order_of(name, length, keys[i]);
        if (c > 0)
            break;
        if (c == 0 && masks_match(name, keys[i]->mask))
            return keys[i];
    }
    return nullptr;
}

const strDefMapMaskKey* lookup(const strDefMap* map, const ZdbFileNameNoZero& name) {
    const int length = mask_length(name);
    if (const strDefMapMaskKey* k = search(map->old_keys, map->old_key_count, name, length))
        return k;
    return search(map->new_keys, map->new_key_count, name, length);
}

// The record that holds a key, by the key's place in it.
template <class T> T* owner_of(const strDefMapMaskKey* key, std::size_t offset) {
    return reinterpret_cast<T*>(reinterpret_cast<char*>(const_cast<strDefMapMaskKey*>(key)) -
                                offset);
}

strDefMapTabMap* table_of(const strDefMapMaskKey* key) {
    return owner_of<strDefMapTabMap>(key, key->kind == DEFMAP_KEY_OLD
                                              ? offsetof(strDefMapTabMap, old_key)
                                              : offsetof(strDefMapTabMap, new_key));
}

const strDefMapOnly* entry_of(const strDefMapMaskKey* key) {
    return owner_of<strDefMapOnly>(key, offsetof(strDefMapOnly, key));
}

bool deleted(const strDefMapTabMap* t) { return t->fields == DEFMAP_TABLE_DELETED; }
const strDefMapFldMap* field_list(const strDefMapTabMap* t) {
    return deleted(t) ? nullptr : t->fields;
}

// The first table mapping the test accepts, moved to the head of the list.
template <class Test> strDefMapTabMap* take_to_front(strDefMap* map, Test test) {
    for (strDefMapTabMap** link = &map->tables; *link; link = &(*link)->next) {
        strDefMapTabMap* t = *link;
        check_table(t, true, __LINE__);
        if (test(t)) {
            *link = t->next;
            t->next = map->tables;
            map->tables = t;
            return t;
        }
    }
    return nullptr;
}

strDefMapTabMap* take_table(strDefMap* map, const TabAcr& table) {
    return take_to_front(map, [&](const strDefMapTabMap* t) { return same8(t->old_table, table); });
}

bool old_mask_known(strDefMap* map, const ZdbFileNameNoZero& mask) {
    for (const strDefMapTabMap* t = map->tables; t; t = t->next) {
        check_table(t, true, __LINE__);
        if (masks_match(t->old_key.mask, mask))
            return true;
    }
    return false;
}

void add_only(strDefMap* map, strDefMapOnly** list, uint8_t kind, const TabAcr& table,
              const ZdbFileNameNoZero& mask) {
    for (const strDefMapOnly* e = *list; e; e = e->next) {
        check_entry(e, kind, __LINE__);
        if (same8(e->table, table))
            return;
    }
    auto* e = static_cast<strDefMapOnly*>(carve(map, sizeof(strDefMapOnly)));
    if (!e)
        return;
    e->table = table;
    set_key(e->key, mask, kind);
    e->next = *list;
    *list = e;
}

// Steps of the field question shared by the file predicate and strDefMapDoDiff_FldEqual.
bool field_becomes(const strDefMapTabMap* t, const FldAcr& old_field, const FldAcr& new_field) {
    if (!empty8(t->old_idadd) && same8(old_field, t->old_idadd))
        return same8(new_field, t->new_idadd);
    if (!empty8(t->old_idput) && same8(old_field, t->old_idput))
        return same8(new_field, t->new_idput);
    if ((!empty8(t->new_idadd) && same8(old_field, t->new_idadd)) ||
        (!empty8(t->new_idput) && same8(old_field, t->new_idput)))
        return false;
    for (const strDefMapFldMap* f = field_list(t); f; f = f->next) {
        if (same8(f->old_field, old_field))
            return same8(f->new_field, new_field);
        if (same8(f->new_field, new_field))
            return false;
    }
    return same8(old_field, new_field);
}

// ---- the operations of a linked record ------------------------------------------------------

void release_nothing(strDefMapTab*) {}

int never_mapped(strDefMapTab*, const FldAcr*, const FldAcr*) { return 0; }

int mapped_when_equal(strDefMapTab*, const FldAcr* old_field, const FldAcr* new_field) {
    return old_field && new_field && same8(*old_field, *new_field);
}

int mapped_by_table(strDefMapTab* r, const FldAcr* old_field, const FldAcr* new_field) {
    const strDefMapTabMap* t = r->table;
    if (!t || !old_field || !new_field)
        return 0;
    check_table(t, true, __LINE__);
    if (deleted(t))
        internal_error(__LINE__);
    if (empty8(t->new_key.mask) || t->new_key.length != mask_length(t->new_key.mask))
        internal_error(__LINE__);
    return field_becomes(t, *old_field, *new_field);
}

// Every field mapping of `a` has its like in `b`: the first with its old field, with its new
// field.
bool fields_within(const strDefMapTabMap* a, const strDefMapTabMap* b) {
    for (const strDefMapFldMap* f = field_list(a); f; f = f->next) {
        const strDefMapFldMap* g = field_list(b);
        while (g && !same8(g->old_field, f->old_field))
            g = g->next;
        if (!g || !same8(g->new_field, f->new_field))
            return false;
    }
    return true;
}

int converted_alike(strDefMapTab* a, strDefMapTab* b) {
    if (!a || !b)
        return 0;
    if (empty8(a->mapped_name) || empty8(b->mapped_name))
        return 1;
    if (!same8(a->mapped_name, b->mapped_name) || !a->table || !b->table)
        return 0;
    return fields_within(a->table, b->table) && fields_within(b->table, a->table);
}

// The operations of a record that is not linked.
void init_operations(strDefMapTab* r) {
    r->release = release_nothing;
    r->field_mapped = nullptr;
    r->equal = nullptr;
    r->name = nullptr;
    r->mapped = nullptr;
    r->status = 0;
}

void clear_record(strDefMapTab* r) {
    r->map = nullptr;
    r->table = nullptr;
    r->next = nullptr;
    init_operations(r);
}

void unlink_record(strDefMapTab* r) {
    strDefMap* map = r->map;
    bool found = false;
    if (map) {
        for (strDefMapTab** link = &map->linked; *link; link = &(*link)->next) {
            if (*link == r) {
                *link = r->next;
                found = true;
                break;
            }
        }
    }
    clear_record(r);
    if (found)
        drop_reference(map);
}

// The file name put into a mask mapping's new mask: each "?" of the new mask takes the name's
// character at the next "?" of the old mask.  False when the two do not pair up.
bool substitute(const ZdbFileNameNoZero& name, const strDefMapMskMap& m, ZdbFileNameNoZero& out) {
    int next = 0;
    for (int i = 0; i < 8; ++i) {
        if (m.new_mask.b[i] != '?') {
            out.b[i] = m.new_mask.b[i];
            continue;
        }
        while (next < 8 && m.old_mask.b[next] != '?')
            ++next;
        if (next == 8)
            return false;
        out.b[i] = name.b[next++];
    }
    for (; next < 8; ++next)
        if (m.old_mask.b[next] == '?')
            return false;
    return true;
}

// The status of a file of a mapping with a new mask, from its mask mappings; `mapped` gets the
// file's new name.  0 when no mask mapping matches the name.
int status_from_masks(const strDefMapTabMap* t, const ZdbFileNameNoZero& name,
                      ZdbFileNameNoZero& mapped) {
    const strDefMapMskMap* m = t->masks;
    while (m && !masks_match(m->old_mask, name))
        m = m->next;
    if (!m)
        return 0;
    mapped = ZdbFileNameNoZero{};
    if (!empty8(m->new_mask)) {
        if (!substitute(name, *m, mapped))
            return DEFMAP_FILE_DROPPED;
        if (!masks_match(mapped, t->new_key.mask))
            return DEFMAP_FILE_CONTRADICTS;
    }
    for (const strDefMapMskMap* later = m->next; later; later = later->next) {
        if (!masks_match(later->old_mask, name))
            continue;
        if (empty8(later->new_mask)) {
            if (!empty8(mapped))
                return DEFMAP_FILE_CONTRADICTS;
            continue;
        }
        ZdbFileNameNoZero other{};
        if (!substitute(name, *later, other))
            return DEFMAP_FILE_DROPPED;
        if (!same8(other, mapped))
            return DEFMAP_FILE_CONTRADICTS;
    }
    if (empty8(mapped))
        return DEFMAP_FILE_UNCHANGED;
    if (t->fields)
        return DEFMAP_FILE_CHANGED;
    return same8(mapped, name) ? DEFMAP_FILE_UNCHANGED : DEFMAP_FILE_CHANGED;
}

void describe_link(const strDefMap* map, strDefMapTab* r, const strDefMapMaskKey* key) {
    const ZdbFileNameNoZero& name = r->file_name;
    const bool not_loaded = (map->flags & DEFMAP_NOT_LOADED) != 0;
    r->mapped_name = ZdbFileNameNoZero{};
    r->mapped = &r->mapped_name;
    r->table = nullptr;
    switch (key->kind) {
    case DEFMAP_KEY_OLD_ONLY:
        check_entry(entry_of(key), DEFMAP_KEY_OLD_ONLY, __LINE__);
        r->field_mapped = never_mapped;
        r->status = not_loaded ? DEFMAP_FILE_UNCHANGED : DEFMAP_FILE_DROPPED;
        return;
    case DEFMAP_KEY_NEW_ONLY:
        check_entry(entry_of(key), DEFMAP_KEY_NEW_ONLY, __LINE__);
        r->field_mapped = mapped_when_equal;
        r->mapped_name = name;
        r->status = DEFMAP_FILE_UNCHANGED;
        return;
    case DEFMAP_KEY_OLD:
    case DEFMAP_KEY_NEW:
        break;
    default:
        // A damaged key leads to no owner.
        internal_error(__LINE__);
        r->field_mapped = never_mapped;
        r->status = DEFMAP_FILE_DROPPED;
        return;
    }
    strDefMapTabMap* t = table_of(key);
    check_table(t, true, __LINE__);
    r->table = t;
    if (deleted(t) || empty8(t->new_key.mask)) {
        r->field_mapped = never_mapped;
        const strDefMapMskMap* m = t->masks;
        while (m && !masks_match(m->old_mask, name))
            m = m->next;
        r->status = !m                    ? DEFMAP_FILE_DROPPED
                    : empty8(m->new_mask) ? DEFMAP_FILE_CHANGED
                                          : DEFMAP_FILE_CONTRADICTS;
        return;
    }
    r->field_mapped = mapped_by_table;
    ZdbFileNameNoZero mapped{};
    const int status = status_from_masks(t, name, mapped);
    if (status < 0) {
        // The new name means nothing then.
        r->mapped = nullptr;
        r->status = status;
    } else if (status > 0) {
        r->mapped_name = mapped;
        r->status = status;
    } else if (masks_match(name, t->new_key.mask)) {
        r->mapped_name = name;
        r->status = t->fields ? DEFMAP_FILE_CHANGED : DEFMAP_FILE_UNCHANGED;
    } else {
        r->status = not_loaded ? DEFMAP_FILE_UNCHANGED : DEFMAP_FILE_DROPPED;
    }
}

// The storage of both key arrays: from the arena's current area when it has room, else one
// block of its own, linked after the chain's first block so that the current area stays the
// newest block's.
strDefMapMaskKey** key_storage(strDefMap* map, std::size_t count) {
    const std::size_t size = count * sizeof(strDefMapMaskKey*);
    if (map->used + size <= map->capacity) {
        void* p = map->area + map->used;
        map->used += static_cast<int32_t>(size);
        return static_cast<strDefMapMaskKey**>(p);
    }
    auto* block = static_cast<uint8_t*>(schemakit::mem_alloc(kLink + size));
    if (!block) {
        SaveToLogFFrm(0, kSource, __LINE__, "%d", static_cast<int>(size));
        map->error |= DEFMAP_ERR_MAPPING | DEFMAP_ERR_NO_MEMORY;
        return nullptr;
    }
    if (map->blocks) {
        *reinterpret_cast<void**>(block) = *static_cast<void**>(map->blocks);
        *static_cast<void**>(map->blocks) = block;
    } else {
        *reinterpret_cast<void**>(block) = nullptr;
        map->blocks = block;
    }
    return reinterpret_cast<strDefMapMaskKey**>(block + kLink);
}

void sort_keys(strDefMapMaskKey** keys, int count) {
    SortCntx order{compare_key_pointers, sizeof(strDefMapMaskKey*)};
    QSort(&order, keys, static_cast<uint32_t>(count));
}

} // namespace

void strDefMap_BegCmp(strDefMap* map, strDefMapDoDiff* handle) noexcept {
    if (!map)
        return;
    map->state = DEFMAP_COMPARING;
    if (handle)
        *handle = map;
}

void strDefMapDoDiff_PutTab(strDefMapDoDiff* handle, const TabAcr* old_table,
                            const ZdbFileNameNoZero* old_mask, const FldAcr* old_idadd,
                            const FldAcr* old_idput, const TabAcr* new_table,
                            const ZdbFileNameNoZero* new_mask, const FldAcr* new_idadd,
                            const FldAcr* new_idput) noexcept {
    strDefMap* map = map_of(handle);
    if (!map || !old_table || !old_mask || !new_table || !new_mask)
        return;
    if (old_mask_known(map, *old_mask))
        return;
    strDefMapTabMap* t = new_table_mapping(map);
    if (!t)
        return;
    t->old_table = *old_table;
    set_key(t->old_key, *old_mask, DEFMAP_KEY_OLD);
    t->new_table = *new_table;
    set_key(t->new_key, *new_mask, DEFMAP_KEY_NEW);
    if (old_idadd)
        t->old_idadd = *old_idadd;
    if (old_idput)
        t->old_idput = *old_idput;
    if (new_idadd)
        t->new_idadd = *new_idadd;
    if (new_idput)
        t->new_idput = *new_idput;
    t->flags |= DEFMAP_TAB_IN_USE;
    t->next = map->tables;
    map->tables = t;
}

void strDefMapDoDiff_DelTab(strDefMapDoDiff* handle, const TabAcr* table,
                            const ZdbFileNameNoZero* mask) noexcept {
    strDefMap* map = map_of(handle);
    if (!map || !table || !mask || old_mask_known(map, *mask))
        return;
    add_only(map, &map->old_only, DEFMAP_KEY_OLD_ONLY, *table, *mask);
}

void strDefMapDoDiff_AddTab(strDefMapDoDiff* handle, const TabAcr* table,
                            const ZdbFileNameNoZero* mask) noexcept {
    strDefMap* map = map_of(handle);
    if (!map || !table || !mask || old_mask_known(map, *mask))
        return;
    add_only(map, &map->new_only, DEFMAP_KEY_NEW_ONLY, *table, *mask);
}

void strDefMap_EndCmp(strDefMap* map, strDefMapDoDiff* handle) noexcept {
    if (handle)
        *handle = nullptr;
    if (!map)
        return;
    map->state = DEFMAP_COMPARED;
    map->old_keys = map->new_keys = nullptr;
    map->old_key_count = map->new_key_count = 0;

    std::size_t old_count = 0, new_count = 0;
    for (const strDefMapTabMap* t = map->tables; t; t = t->next) {
        check_table(t, true, __LINE__);
        old_count += !empty8(t->old_key.mask);
        new_count += !empty8(t->new_key.mask) && !same8(t->new_key.mask, t->old_key.mask);
    }
    for (const strDefMapOnly* e = map->new_only; e; e = e->next) {
        check_entry(e, DEFMAP_KEY_NEW_ONLY, __LINE__);
        new_count += !empty8(e->key.mask);
    }
    for (const strDefMapOnly* e = map->old_only; e; e = e->next) {
        check_entry(e, DEFMAP_KEY_OLD_ONLY, __LINE__);
        old_count += !empty8(e->key.mask);
    }
    if (old_count + new_count == 0)
        return;
    strDefMapMaskKey** storage = key_storage(map, old_count + new_count);
    if (!storage)
        return;
    strDefMapMaskKey** old_keys = storage;
    strDefMapMaskKey** new_keys = storage + old_count;
    int o = 0, n = 0;
    for (strDefMapTabMap* t = map->tables; t; t = t->next) {
        if (!empty8(t->old_key.mask))
            old_keys[o++] = &t->old_key;
        if (!empty8(t->new_key.mask) && !same8(t->new_key.mask, t->old_key.mask))
            new_keys[n++] = &t->new_key;
    }
    for (strDefMapOnly* e = map->new_only; e; e = e->next)
        if (!empty8(e->key.mask))
            new_keys[n++] = &e->key;
    for (strDefMapOnly* e = map->old_only; e; e = e->next)
        if (!empty8(e->key.mask))
            old_keys[o++] = &e->key;
    sort_keys(old_keys, o);
    sort_keys(new_keys, n);
    map->old_keys = old_keys;
    map->old_key_count = o;
    map->new_keys = new_keys;
    map->new_key_count = n;
}

int strDefMap_IsZdb(const strDefMap* map, const ZdbFileNameNoZero* name) noexcept {
    return map && name && lookup(map, *name) ? 1 : 0;
}

void strDefMapTab__Init(strDefMapTab* record) noexcept {
    if (record)
        init_operations(record);
}

strDefMapTab* strDefMap_LinkMapTab(strDefMap* map, strDefMapTab* record,
                                   const ZdbFileNameNoZero* name) noexcept {
    if (!record)
        return nullptr;
    if (record->map && record->map != map)
        unlink_record(record);
    const strDefMapMaskKey* key = map && name ? lookup(map, *name) : nullptr;
    if (!key) {
        if (record->map)
            unlink_record(record);
        return nullptr;
    }
    record->file_name = *name;
    record->name = &record->file_name;
    record->equal = converted_alike;
    describe_link(map, record, key);
    if (!record->map) {
        record->map = map;
        record->release = unlink_record;
        record->next = map->linked;
        map->linked = record;
        ++map->references;
    }
    return record;
}

namespace {

// A table's whole mask across the definitions: the other mask of the first mapping whose mask
// on this side matches, the empty mask when only a mask on the other side matches, else the
// mask itself.
void translate_mask(strDefMapDoDiff* handle, const ZdbFileNameNoZero* mask, ZdbFileNameNoZero* out,
                    strDefMapMaskKey strDefMapTabMap::*from,
                    strDefMapMaskKey strDefMapTabMap::*to) {
    if (!mask || !out)
        return;
    const ZdbFileNameNoZero m = *mask;
    *out = m;
    strDefMap* map = map_of(handle);
    if (!map)
        return;
    if (const strDefMapTabMap* t = take_to_front(
            map, [&](const strDefMapTabMap* x) { return masks_match((x->*from).mask, m); }))
        *out = (t->*to).mask;
    else if (take_to_front(map,
                           [&](const strDefMapTabMap* x) { return masks_match((x->*to).mask, m); }))
        *out = ZdbFileNameNoZero{};
}

} // namespace

void strDefMapDoDiff_MaskToNew(strDefMapDoDiff* handle, const ZdbFileNameNoZero* mask,
                               ZdbFileNameNoZero* out) noexcept {
    translate_mask(handle, mask, out, &strDefMapTabMap::old_key, &strDefMapTabMap::new_key);
}

void strDefMapDoDiff_MaskToOld(strDefMapDoDiff* handle, const ZdbFileNameNoZero* mask,
                               ZdbFileNameNoZero* out) noexcept {
    translate_mask(handle, mask, out, &strDefMapTabMap::new_key, &strDefMapTabMap::old_key);
}

int strDefMapDoDiff_MaskDiff(strDefMapDoDiff* handle, const TabAcr* table) noexcept {
    strDefMap* map = map_of(handle);
    if (!map || !table)
        return 0;
    const strDefMapTabMap* t = take_table(map, *table);
    return t && t->masks ? 1 : 0;
}

int strDefMapDoDiff_FldEqual(strDefMapDoDiff* handle, const TabAcr* table, const FldAcr* old_field,
                             const FldAcr* new_field) noexcept {
    strDefMap* map = map_of(handle);
    if (!table || !old_field || !new_field)
        return 0;
    const strDefMapTabMap* t = map ? take_table(map, *table) : nullptr;
    if (!t)
        return same8(*old_field, *new_field);
    if (deleted(t))
        return 0;
    return field_becomes(t, *old_field, *new_field);
}

int strDefMapDoDiff_FldIsDeleted(strDefMapDoDiff* handle, const TabAcr* table,
                                 const FldAcr* field) noexcept {
    strDefMap* map = map_of(handle);
    if (!map || !table || !field)
        return 0;
    const strDefMapTabMap* t = take_table(map, *table);
    if (!t)
        return 0;
    if (deleted(t))
        return 1;
    if (!empty8(t->old_idadd) && same8(*field, t->old_idadd))
        return (t->flags & DEFMAP_TAB_IDADD_DELETED) ? 1 : 0;
    if (!empty8(t->old_idput) && same8(*field, t->old_idput))
        return (t->flags & DEFMAP_TAB_IDPUT_DELETED) ? 1 : 0;
    for (const strDefMapFldMap* f = t->fields; f; f = f->next)
        if (same8(f->old_field, *field))
            return empty8(f->new_field) ? 1 : 0;
    return 0;
}
