// The map object: its arena, its reference count and the frame of loading.  Records are carved
// from the area inside the object and then from added blocks, which are the only allocations
// besides the object; released field mappings go to a free list and are carved again first.
#include "schemakit/def_map.h"

#include "basekit/diag_log.h"
#include "basekit/heap.h"
#include "schemakit/def_map_internal.h"
#include "schemakit/sk_alloc.h"

#include <cstddef>
#include <initializer_list>

static_assert(sizeof(strDefMapMaskKey) == 10);
static_assert(sizeof(strDefMapFldMap) == 32);
static_assert(sizeof(strDefMapMskMap) == 24);
static_assert(sizeof(strDefMapTabMap) == 104);
static_assert(offsetof(strDefMapTabMap, fields) == 48);
static_assert(offsetof(strDefMapTabMap, flags) == 96);
static_assert(offsetof(strDefMap, self) == 0);
static_assert(offsetof(strDefMap, state) == 116);
static_assert(offsetof(strDefMap, error) == 128);
static_assert(offsetof(strDefMap, first_area) == 136);
static_assert(sizeof(strDefMap) == 20936);
static_assert(sizeof(strDefMapAccessor) == 4 * sizeof(void*));
static_assert(offsetof(strDefMapSource, open) == 2 * sizeof(void*));

namespace schemakit::defmap {

namespace {

constexpr uint32_t kInternalError = 21;
constexpr std::size_t kLink = 8; // each added block begins with the link to the next

} // namespace

void internal_error(int line) {
    SaveToLogRegs();
    SaveToLogF(kInternalError, kSource, line);
}

void check_table(const strDefMapTabMap* t, bool in_use, int line) {
    if (t->old_key.kind != DEFMAP_KEY_OLD || t->new_key.kind != DEFMAP_KEY_NEW)
        internal_error(line);
    if (in_use && !(t->flags & DEFMAP_TAB_IN_USE))
        internal_error(line);
}

void* carve(strDefMap* map, std::size_t size) {
    if (map->capacity - static_cast<uint32_t>(map->used) < size) {
        auto* block = static_cast<uint8_t*>(mem_alloc(kLink + DEFMAP_BLOCK_SIZE));
        if (!block) {
            SaveToLogFFrm(0, kSource, __LINE__, "%d", DEFMAP_BLOCK_SIZE);
            map->error |= DEFMAP_ERR_MAPPING | DEFMAP_ERR_NO_MEMORY;
            return nullptr;
        }
        *reinterpret_cast<void**>(block) = map->blocks;
        map->blocks = block;
        map->area = block + kLink;
        map->used = 0;
        map->capacity = DEFMAP_BLOCK_SIZE;
    }
    void* p = map->area + map->used;
    map->used += static_cast<int32_t>(size);
    return p;
}

strDefMapTabMap* new_table_mapping(strDefMap* map) {
    strDefMapTabMap* t = map->free_tables;
    if (t)
        map->free_tables = t->next;
    else if (!(t = static_cast<strDefMapTabMap*>(carve(map, sizeof *t))))
        return nullptr;
    std::memset(t, 0, sizeof *t);
    t->old_key.kind = DEFMAP_KEY_OLD;
    t->new_key.kind = DEFMAP_KEY_NEW;
    return t;
}

strDefMapFldMap* new_field_mapping(strDefMap* map) {
    strDefMapFldMap* f = map->free_fields;
    if (f)
        map->free_fields = f->next;
    else if (!(f = static_cast<strDefMapFldMap*>(carve(map, sizeof *f))))
        return nullptr;
    f->flags &= ~3u;
    return f;
}

strDefMapMskMap* new_mask_mapping(strDefMap* map) {
    strDefMapMskMap* m = map->free_masks;
    if (m)
        map->free_masks = m->next;
    else
        m = static_cast<strDefMapMskMap*>(carve(map, sizeof *m));
    return m;
}

void drop_reference(strDefMap* map) {
    if (--map->references > 0)
        return;
    map->tables = nullptr;
    map->old_only = map->new_only = nullptr;
    map->old_keys = map->new_keys = nullptr;
    map->old_key_count = map->new_key_count = 0;
    for (void* b = map->blocks; b;) {
        void* next = *static_cast<void**>(b);
        Afree(b);
        b = next;
    }
    map->blocks = nullptr;
    Afree(map);
}

int mask_length(const ZdbFileNameNoZero& m) {
    int n = 8;
    while (n > 0 && m.b[n - 1] == '\0')
        --n;
    return n;
}

bool masks_match(const ZdbFileNameNoZero& a, const ZdbFileNameNoZero& b) {
    for (int i = 0; i < 8; ++i) {
        const char x = a.b[i], y = b.b[i];
        if (x == y)
            continue;
        if ((x == '?' && y != '\0') || (y == '?' && x != '\0'))
            continue;
        return false;
    }
    return true;
}

void set_key(strDefMapMaskKey& key, const ZdbFileNameNoZero& mask, std::uint8_t kind) {
    key.mask = mask;
    key.kind = kind;
    key.length = static_cast<uint8_t>(mask_length(mask));
}

} // namespace schemakit::defmap

using namespace schemakit::defmap;

strDefMap* strDefMap_Alloc(void) noexcept {
    auto* map = static_cast<strDefMap*>(schemakit::mem_alloc(sizeof(strDefMap)));
    if (!map) {
        SaveToLogFFrm(0, kSource, __LINE__, "%d", DEFMAP_AREA_SIZE);
        return nullptr;
    }
    std::memset(map, 0, offsetof(strDefMap, first_area));
    map->self = map;
    map->area = map->first_area;
    map->capacity = DEFMAP_AREA_SIZE;
    map->state = DEFMAP_ALLOCATED;
    map->references = 1;
    map->flags = DEFMAP_NOT_LOADED;
    return map;
}

strDefMap* strDefMap_Up(strDefMap* map) noexcept {
    if (map)
        ++map->references;
    return map;
}

void strDefMap_Down(strDefMap** map) noexcept {
    if (!map || !*map)
        return;
    strDefMap* m = *map;
    *map = nullptr;
    drop_reference(m);
}

int strDefMap_ErrStatus(const strDefMap* map) noexcept { return map && map->error ? -1 : 0; }

void strDefMap_BegLoad(strDefMap* map, strDefMapLoad* load, strDefMapSource* old_def,
                       strDefMapSource* new_def) noexcept {
    if (!map || !load)
        return;
    map->flags &= ~DEFMAP_NOT_LOADED;
    map->state = DEFMAP_LOADING;
    load->map = map;
    load->old_def = old_def && old_def->open ? old_def->open(old_def) : nullptr;
    load->new_def = new_def && new_def->open ? new_def->open(new_def) : nullptr;
}

void strDefMap_EndLoad(strDefMap* map, strDefMapLoad* load) noexcept {
    if (load) {
        load->map = nullptr;
        for (strDefMapAccessor** a : {&load->old_def, &load->new_def}) {
            if (*a && (*a)->release)
                (*a)->release(a);
            *a = nullptr;
        }
    }
    if (!map)
        return;
    map->state = DEFMAP_LOADED;
    // A field mapped onto itself says nothing the definitions do not.
    for (strDefMapTabMap* t = map->tables; t; t = t->next) {
        check_table(t, true, __LINE__);
        if (t->fields == DEFMAP_TABLE_DELETED)
            continue;
        for (strDefMapFldMap** link = &t->fields; *link;) {
            strDefMapFldMap* f = *link;
            if (same8(f->new_field, f->old_field)) {
                *link = f->next;
                f->next = map->free_fields;
                map->free_fields = f;
            } else {
                link = &f->next;
            }
        }
    }
}

void strDefMap_EmptyLoad(strDefMap* map) noexcept {
    if (!map)
        return;
    map->flags &= ~DEFMAP_NOT_LOADED;
    map->state = DEFMAP_LOADED;
}
