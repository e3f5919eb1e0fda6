/* Definition maps: how the tables, fields and file-name masks of an old database definition
 * correspond to those of a new one.
 *
 * A map is one reference-counted object that carves all its records from an arena of its own
 * (one area inside the object, further blocks of 41,600 bytes as needed), so building it costs
 * few allocations and destroying it frees only the blocks.  It is loaded from map files written
 * by people (ProcessDefMapNewFileUtf8 between strDefMap_BegLoad and strDefMap_EndLoad), then
 * compared with both definitions and used to look up single database files (def_map_compare.h).
 *
 * The definitions themselves are the caller's: two sources, one for the old and one for the new
 * definition, each opening an accessor that answers whether a table or field exists and what a
 * table's file-name mask and special fields are.
 *
 * A mask is 8 bytes, NUL-padded, of ASCII lower-case letters, digits, "_" and "?", the wildcard
 * that stands for any one character of a file name.  Two masks match when at each of the 8
 * positions the characters are equal, or one is "?" and the other is not NUL.
 *
 * Map file lines (UTF-8, an optional byte-order mark; blank lines and lines whose first
 * non-blank character is "#", ";" or ":" are comments):
 *   TAB: OLD => NEW          the old table becomes the new table
 *   TAB: OLD => -            the old table is deleted
 *   FLD: T.F => NT.NF        the old field becomes the new field of the new table
 *   FLD: T.F => -            the field is deleted
 *   MSK: T.mask => NT.mask   files of the old mask get names of the new mask
 *   MSK: T.mask => -         files of the old mask are dropped
 * A table's TAB line must come before its FLD and MSK lines, which otherwise map the table onto
 * itself.  Faults are reported through the caller's Err0Sink with the file name and the line
 * number as the first two parameters (texts as char pointers, numbers as 64-bit values):
 *   FILE_14c_701  syntax error (column, counted in characters from 1)
 *   FILE_32_701   table mapping already given (table, table or "-")
 *   FILE_33_701   field mapping already given (table, field, field or "-")
 *   FILE_33a_701, FILE_33p_701  the same for the IDADD and the IDPUT field
 *   FILE_34_701   mask mapping already given (table, mask, mask or "-")
 *   FILE_35_701   masks with different numbers of "?" (mask, mask)
 *   FILE_36_701, FILE_37_701  table not in the old / the new definition (table)
 *   FILE_38_701   field not in the old or the new definition (table, field)
 *   FILE_40_701   mask does not agree with the table's mask (table, mask)
 *   ADM_NOMEM     memory ran out (no parameters)
 * and the line reader's FILE_12_701, FILE_13b_701 and FILE_31_701 (text_stream.h).
 *
 * A map and its load context belong to one thread at a time. */
#pragma once

#include "phrasebook/messages.h"
#include "platform/api.h"
#include "schemakit/acronyms.h"
#include "schemakit/zdb_masks.h"

#include <stdint.h>

ZORVA_BEGIN_DECLS

/* Kind bytes of mask keys: who owns the key.  They double as check bytes. */
#define DEFMAP_KEY_OLD_ONLY 0x80 /* a table of the old definition only */
#define DEFMAP_KEY_OLD 0x82      /* the old mask of a table mapping */
#define DEFMAP_KEY_NEW_ONLY 0x84 /* a table of the new definition only */
#define DEFMAP_KEY_NEW 0x86      /* the new mask of a table mapping */

/* strDefMap.state */
#define DEFMAP_ALLOCATED 0
#define DEFMAP_LOADING 1
#define DEFMAP_LOADED 2
#define DEFMAP_COMPARING 3
#define DEFMAP_COMPARED 4

#define DEFMAP_NOT_LOADED 0x01u   /* strDefMap.flags */
#define DEFMAP_ERR_MAPPING 0x80u  /* strDefMap.error: a mapping was refused */
#define DEFMAP_ERR_NO_MEMORY 0x01 /* ... memory ran out (set together with 0x80) */

#define DEFMAP_TAB_IN_USE 0x01u        /* strDefMapTabMap.flags: the record is filled */
#define DEFMAP_TAB_IDADD_DELETED 0x02u /* ... the IDADD field is deleted */
#define DEFMAP_TAB_IDPUT_DELETED 0x04u /* ... the IDPUT field is deleted */

/* The value of strDefMapTabMap.fields for a deleted table. */
#define DEFMAP_TABLE_DELETED ((strDefMapFldMap*)(uintptr_t)1)

#define DEFMAP_AREA_SIZE 20800  /* the area inside the map */
#define DEFMAP_BLOCK_SIZE 41600 /* the area of each added block */

/* A mask as the map keeps it: the 8 characters, the kind byte and the length (the position of
 * the last non-NUL character plus one). */
typedef struct strDefMapMaskKey {
    ZdbFileNameNoZero mask;
    uint8_t kind;
    uint8_t length;
} strDefMapMaskKey;

typedef struct strDefMapFldMap strDefMapFldMap;
typedef struct strDefMapMskMap strDefMapMskMap;
typedef struct strDefMapTabMap strDefMapTabMap;
typedef struct strDefMapOnly strDefMapOnly;
typedef struct strDefMapTab strDefMapTab;

/* A field mapping (32 bytes).  An empty new field: the field is deleted. */
struct strDefMapFldMap {
    strDefMapFldMap* next;
    FldAcr new_field;
    FldAcr old_field;
    uint32_t flags;
};

/* A mask mapping (24 bytes).  An empty new mask: files of the old mask are dropped. */
struct strDefMapMskMap {
    strDefMapMskMap* next;
    ZdbFileNameNoZero old_mask;
    ZdbFileNameNoZero new_mask;
};

/* A table mapping (104 bytes).  An empty new mask: the table has no new mask. */
struct strDefMapTabMap {
    strDefMapTabMap* next;
    TabAcr old_table;
    TabAcr new_table;         /* empty while not known */
    strDefMapMaskKey old_key; /* kind DEFMAP_KEY_OLD */
    strDefMapMaskKey new_key; /* kind DEFMAP_KEY_NEW */
    strDefMapFldMap* fields;  /* or DEFMAP_TABLE_DELETED */
    strDefMapMskMap* masks;
    FldAcr old_idadd;
    FldAcr new_idadd;
    FldAcr old_idput;
    FldAcr new_idput;
    uint32_t flags; /* DEFMAP_TAB_ */
};

/* The map object, one block: this header and the first arena area.  Its first member points
 * to the map itself, so that the map's address also serves as the address of a comparison
 * handle.  Callers read the members; only the map's functions change them. */
typedef struct strDefMap strDefMap;
struct strDefMap {
    strDefMap* self;
    void* blocks;      /* added arena blocks, each linking the next in its first 8 bytes */
    uint8_t* area;     /* the area records are carved from */
    int32_t used;      /* bytes carved from it */
    uint32_t capacity; /* its size */
    strDefMapTabMap* free_tables;
    strDefMapFldMap* free_fields;
    strDefMapMskMap* free_masks;
    strDefMapTabMap* tables; /* newest first */
    strDefMapOnly* old_only;
    strDefMapOnly* new_only;
    strDefMapTab* linked; /* file records linked to the map */
    strDefMapMaskKey** old_keys;
    int32_t old_key_count;
    strDefMapMaskKey** new_keys;
    int32_t new_key_count;
    uint32_t state; /* DEFMAP_ALLOCATED ... DEFMAP_COMPARED, recorded only */
    int32_t references;
    uint32_t flags; /* DEFMAP_NOT_LOADED */
    uint8_t error;  /* DEFMAP_ERR_ */
    uint8_t first_area[DEFMAP_AREA_SIZE] __attribute__((aligned(8)));
};

typedef struct strDefMapAccessor strDefMapAccessor;
/* An accessor of one definition, made by its source.  The third member is not used. */
struct strDefMapAccessor {
    /* 1 when the table exists, with its mask and its IDADD and IDPUT fields (empty when it has
     * none) stored. */
    int (*table)(strDefMapAccessor* self, const TabAcr* table, ZdbFileNameNoZero* mask,
                 FldAcr* idadd, FldAcr* idput);
    /* 1 when the field exists in the table, whose mask is given too. */
    int (*field)(strDefMapAccessor* self, const TabAcr* table, const ZdbFileNameNoZero* mask,
                 const FldAcr* field);
    void* reserved;
    /* Ends the accessor and sets *self to NULL. */
    void (*release)(strDefMapAccessor** self);
};

typedef struct strDefMapSource strDefMapSource;
/* A caller's definition; the first two members are not used. */
struct strDefMapSource {
    void* reserved0;
    void* reserved1;
    /* A new accessor, or NULL (every lookup through it then fails). */
    strDefMapAccessor* (*open)(strDefMapSource* self);
};

/* The load context, the caller's, filled by strDefMap_BegLoad. */
typedef struct strDefMapLoad {
    strDefMap* map;
    strDefMapAccessor* old_def;
    strDefMapAccessor* new_def;
} strDefMapLoad;

/* A new map with one reference, state DEFMAP_ALLOCATED and the "not loaded" flag; NULL when
 * memory is short (logged). */
ZORVA_API strDefMap* strDefMap_Alloc(void) ZORVA_NOEXCEPT;
/* Adds a reference; returns the map (NULL for NULL). */
ZORVA_API strDefMap* strDefMap_Up(strDefMap* map) ZORVA_NOEXCEPT;
/* Sets *map to NULL and drops its reference; the last one frees the map and its blocks.
 * Nothing happens when *map is NULL. */
ZORVA_API void strDefMap_Down(strDefMap** map) ZORVA_NOEXCEPT;
/* -1 when a mapping was refused or memory ran out, else 0. */
ZORVA_API int strDefMap_ErrStatus(const strDefMap* map) ZORVA_NOEXCEPT;
/* Begins loading: clears "not loaded", state DEFMAP_LOADING, the map into the context and one
 * accessor opened from each source (the old first). */
ZORVA_API void strDefMap_BegLoad(strDefMap* map, strDefMapLoad* load, strDefMapSource* old_def,
                                 strDefMapSource* new_def) ZORVA_NOEXCEPT;
/* Reads a map file (an EX_MAZOVIA path) and applies its lines through the load context; with
 * a NULL context only the syntax is checked.  Every line is processed.  Returns 0 when all
 * lines were accepted, -1 when one was refused or the file could not be read, -6 when it could
 * not be opened (logged unless it does not exist), -7 when the line buffer could not be had, or
 * the number of the line at which a structural fault (bad UTF-8, a NUL, a line over 4,096
 * bytes) ended the reading. */
ZORVA_API int ProcessDefMapNewFileUtf8(const char* file_name, Err0Sink* sink,
                                       strDefMapLoad* load) ZORVA_NOEXCEPT;
/* Ends loading: state DEFMAP_LOADED, the context's map cleared, both accessors released, and
 * every field mapping whose new field is its old field dropped. */
ZORVA_API void strDefMap_EndLoad(strDefMap* map, strDefMapLoad* load) ZORVA_NOEXCEPT;
/* Declares a map without a map file: clears "not loaded", state DEFMAP_LOADED. */
ZORVA_API void strDefMap_EmptyLoad(strDefMap* map) ZORVA_NOEXCEPT;

ZORVA_END_DECLS
