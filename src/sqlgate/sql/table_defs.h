// The definitions of the engine's tables as the translator needs them: each table's fields and
// whether the user may read them, read from the engine once per engine context and kept in its
// cache slot 1, and the lookups that check a table's column and note the first one the user
// may not read.
#pragma once

#include "sqlgate/handle_registry.h"

#include <stdint.h>

struct EngineContext;
struct TranslatorContext;

// One field: its name (at most 9 characters) and 1 when the user may read it.
struct TableDefField {
    char name[10];
    uint8_t readable;
};
static_assert(sizeof(TableDefField) == 11, "a field entry is 11 bytes");

// One table, one heap block with the fields behind the fixed part; never changed once built.
// Entry 0 is "REFERENCE".
struct TableDef {
    TableDefField* fields;
    int32_t count;
    uint8_t readable; // 1 when no field was reported with access -1
    char name[9];
};

// The data of cache slot 1: the definitions sorted by name (byte order).
struct TableDefCache {
    TableDef** defs;
    int32_t count;
    int32_t capacity; // grows by 10
};

// Slot 1's destructor: frees every definition, the array and the cache.
void TableDefCacheFree(void** data) noexcept;
// Locks slot 1 and gives its cache (made on first use); null after unlocking and posting 35.
TableDefCache* TableDefCacheGet(EngineContext* engine, HandleValue handle) noexcept;
// The definition of a name or null; *position (the count on entry) is where it is or belongs.
TableDef* TableDefFind(TableDef** defs, const char* name, int32_t* position) noexcept;
// 0 with the definition (null when the engine reported no field), or -1.
int32_t TableDefLoad(EngineContext* engine, HandleValue handle, const char* table,
                     TableDef** out) noexcept;
// The field-rights callback that builds a definition.
int32_t TableDefAddField(void* record, int32_t count, int32_t index, const char* name,
                         int32_t access) noexcept;

// Lookup results.
constexpr int32_t LOOKUP_FAILED = 0;
constexpr int32_t LOOKUP_NO_TABLE = 1;
constexpr int32_t LOOKUP_NO_COLUMN = 2;
constexpr int32_t LOOKUP_DENIED = 3;
constexpr int32_t LOOKUP_FOUND = 4;

// Looks a column ("*" and "REFERENCE" too) up in a table (upper-case names); 0 to 4 as above.
int32_t TableDefLookup(TranslatorContext* context, const char* qualifier, const char* table,
                       const char* column) noexcept;
// The same with 3 taken as 4; a found column becomes the context's last table and column.
int32_t ColumnAccessLookup(TranslatorContext* context, const char* qualifier, const char* table,
                           const char* column) noexcept;
