// Table definitions in cache slot 1 of the engine context.  The slot is locked from the cache's
// fetch to the end of the lookup, the engine round trip of a first load included, so another
// statement of the same engine context waits meanwhile.
#include "sqlgate/sql/table_defs.h"

#include "basekit/format.h"
#include "sqlgate/diagnostics.h"
#include "sqlgate/driver_frame.h"
#include "sqlgate/engine/engine_pool.h"
#include "sqlgate/sql/field_rights.h"
#include "sqlgate/sql/translation.h"

#include <string.h>

namespace {

constexpr const char* kSource = "sqlgate/sql/table_defs";
constexpr int32_t kStateNoMemory = 35;
constexpr int32_t kCacheStep = 10;

struct LoadState {
    TableDef* def;
    HandleValue handle;
    bool failed;
};

// Writes the denied-name note when it is still empty.
void note(TranslatorContext* c, const char* table, const char* column) {
    if (c->note == nullptr || c->note[0] != '\0')
        return;
    if (column != nullptr)
        zsnprintf(c->note, kDeniedNoteSize, "%.8s.%.8s", table, column);
    else
        zsnprintf(c->note, kDeniedNoteSize, "%.8s", table);
}

int32_t call_back(TranslatorContext* c, const char* qualifier, const char* table,
                  const char* column) {
    if (c->column_callback == nullptr)
        return 0;
    return c->column_callback(c->column_data, qualifier, static_cast<int32_t>(strlen(qualifier)),
                              table, static_cast<int32_t>(strlen(table)), column,
                              static_cast<int32_t>(strlen(column)));
}

} // namespace

void TableDefCacheFree(void** data) noexcept {
    auto* cache = static_cast<TableDefCache*>(*data);
    if (cache == nullptr)
        return;
    for (int32_t i = 0; i < cache->count; ++i)
        OdbcHeapFree(cache->defs[i]);
    OdbcHeapFree(cache->defs);
    OdbcHeapFree(cache);
    *data = nullptr;
}

TableDefCache* TableDefCacheGet(EngineContext* engine, HandleValue handle) noexcept {
    auto* cache = static_cast<TableDefCache*>(TableDefCacheLock(engine));
    if (cache != nullptr)
        return cache;
    cache = static_cast<TableDefCache*>(OdbcHeapCalloc(1, sizeof(TableDefCache)));
    if (cache == nullptr) {
        TableDefCacheUnlock(engine);
        PostDiagByHandle(handle, kStateNoMemory, 0, nullptr, __LINE__, kSource);
        return nullptr;
    }
    TableDefCacheSet(engine, cache, TableDefCacheFree);
    return cache;
}

TableDef* TableDefFind(TableDef** defs, const char* name, int32_t* position) noexcept {
    int32_t lo = 0, hi = *position; // the range [lo, hi)
    while (hi - lo > 2) {
        const int32_t mid = lo + (hi - lo) / 2;
        const int order = strcmp(defs[mid]->name, name);
        if (order == 0) {
            *position = mid;
            return defs[mid];
        }
        if (order < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    for (; lo < hi; ++lo) {
        const int order = strcmp(defs[lo]->name, name);
        if (order == 0) {
            *position = lo;
            return defs[lo];
        }
        if (order > 0)
            break;
    }
    *position = lo;
    return nullptr;
}

int32_t TableDefAddField(void* record, int32_t count, int32_t index, const char* name,
                         int32_t access) noexcept {
    auto* s = static_cast<LoadState*>(record);
    if (s->failed)
        return 0;
    if (s->def == nullptr) {
        if (count <= 0) {
            s->failed = true;
            return 0;
        }
        s->def = static_cast<TableDef*>(OdbcHeapCalloc(
            1, sizeof(TableDef) + static_cast<uint64_t>(count) * sizeof(TableDefField)));
        if (s->def == nullptr) {
            PostDiagByHandle(s->handle, kStateNoMemory, 0, nullptr, __LINE__, kSource);
            s->failed = true;
            return 0;
        }
        s->def->fields = reinterpret_cast<TableDefField*>(s->def + 1);
        s->def->count = count;
        s->def->readable = 1;
    }
    if (index < 0 || index >= s->def->count)
        return 0;
    if (access < 0)
        s->def->readable = 0;
    TableDefField& f = s->def->fields[index];
    zsnprintf(f.name, sizeof f.name, "%.9s", name);
    f.readable = access > 0 ? 1 : 0;
    return 0;
}

int32_t TableDefLoad(EngineContext* engine, HandleValue handle, const char* table,
                     TableDef** out) noexcept {
    *out = nullptr;
    LoadState s{nullptr, handle, false};
    if (FieldRightsQuery(engine, handle, table, &s, TableDefAddField) != 0 || s.failed) {
        OdbcHeapFree(s.def);
        return -1;
    }
    if (s.def != nullptr)
        zsnprintf(s.def->name, sizeof s.def->name, "%.8s", table);
    *out = s.def;
    return 0;
}

int32_t TableDefLookup(TranslatorContext* c, const char* qualifier, const char* table,
                       const char* column) noexcept {
    TableDefCache* cache = TableDefCacheGet(c->engine, c->handle);
    if (cache == nullptr)
        return LOOKUP_FAILED;
    int32_t position = cache->count;
    TableDef* def = TableDefFind(cache->defs, table, &position);
    int32_t result = LOOKUP_FOUND;
    if (def == nullptr) {
        if (cache->count == cache->capacity) {
            auto* grown = static_cast<TableDef**>(
                OdbcHeapRealloc(cache->defs, static_cast<uint64_t>(cache->capacity + kCacheStep) *
                                                 sizeof(TableDef*)));
            if (grown == nullptr) {
                PostDiagByHandle(c->handle, kStateNoMemory, 0, nullptr, __LINE__, kSource);
                TableDefCacheUnlock(c->engine);
                return LOOKUP_FAILED;
            }
            cache->defs = grown;
            cache->capacity += kCacheStep;
        }
        if (TableDefLoad(c->engine, c->handle, table, &def) != 0) {
            TableDefCacheUnlock(c->engine);
            return LOOKUP_FAILED;
        }
        if (def != nullptr) {
            memmove(cache->defs + position + 1, cache->defs + position,
                    static_cast<size_t>(cache->count - position) * sizeof(TableDef*));
            cache->defs[position] = def;
            ++cache->count;
        }
    }
    if (def == nullptr) {
        result = LOOKUP_NO_TABLE;
    } else if (strcmp(column, "*") == 0) {
        for (int32_t i = 0; i < def->count; ++i) {
            const TableDefField& f = def->fields[i];
            if (!f.readable && result == LOOKUP_FOUND) {
                note(c, def->name, f.name);
                result = LOOKUP_DENIED;
            }
            if (call_back(c, qualifier, def->name, f.name) != 0) {
                result = LOOKUP_FAILED;
                break;
            }
        }
    } else if (strcmp(column, "REFERENCE") == 0) {
        if (!def->readable)
            note(c, def->name, nullptr);
        if (call_back(c, qualifier, def->name, column) != 0)
            result = LOOKUP_FAILED;
    } else {
        int32_t i = 0;
        while (i < def->count && strcmp(def->fields[i].name, column) != 0)
            ++i;
        if (i == def->count) {
            result = LOOKUP_NO_COLUMN;
        } else {
            if (!def->fields[i].readable) {
                note(c, def->name, column);
                result = LOOKUP_DENIED;
            }
            if (call_back(c, qualifier, def->name, column) != 0)
                result = LOOKUP_FAILED;
        }
    }
    TableDefCacheUnlock(c->engine);
    return result;
}

int32_t ColumnAccessLookup(TranslatorContext* c, const char* qualifier, const char* table,
                           const char* column) noexcept {
    int32_t result = TableDefLookup(c, qualifier, table, column);
    if (result == LOOKUP_DENIED)
        result = LOOKUP_FOUND;
    if (result == LOOKUP_FOUND) {
        zsnprintf(c->last_table, sizeof c->last_table, "%s", table);
        zsnprintf(c->last_column, sizeof c->last_column, "%s", column);
    }
    return result;
}
