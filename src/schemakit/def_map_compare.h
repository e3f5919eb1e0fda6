/* Definition map comparison, mask keys and file links.
 *
 * After loading (def_map.h) the map's owner walks the old and the new definition side by side
 * and tells the map about every table: in both (strDefMapDoDiff_PutTab), in the old one only
 * (_DelTab) or in the new one only (_AddTab), between strDefMap_BegCmp and strDefMap_EndCmp.
 * Ending the comparison sorts the mask keys of the map into two arrays, old masks and new
 * masks; from then on a database file is linked to the map by its 8-character name
 * (strDefMap_LinkMapTab), which tells whether the file is carried over, under which name, and
 * how its fields correspond.
 *
 * Key order: a shorter key sorts first; keys of one length are compared from the first
 * position, and at the first position where they differ they are equal when either character
 * is "?", else the unsigned byte difference decides.  The lookup of a name is a binary search
 * for the first key not before it, then a forward scan over the keys equal to it for one whose
 * mask matches; the old array is searched before the new one.
 *
 * The questions (_MaskToNew, _MaskToOld, _MaskDiff, _FldEqual, _FldIsDeleted) move the table
 * mapping they find to the head of the map's list, so which of several matching mappings a
 * later question finds depends on the questions asked before.
 *
 * Every operation takes the address of a comparison handle, which holds the map.  Because the
 * map's first member points to the map itself, a map's own address serves as one:
 * (strDefMapDoDiff*)map.  A map, its handle and its linked records belong to one thread at a
 * time. */
#pragma once

#include "platform/api.h"
#include "schemakit/def_map.h"

#include <stdint.h>

ZORVA_BEGIN_DECLS

/* The comparison handle. */
typedef strDefMap* strDefMapDoDiff;

/* A table of one definition only (32 bytes): kind DEFMAP_KEY_OLD_ONLY or DEFMAP_KEY_NEW_ONLY. */
struct strDefMapOnly {
    strDefMapOnly* next;
    TabAcr table;
    strDefMapMaskKey key;
};

/* strDefMapTab.status */
#define DEFMAP_FILE_UNCHANGED 2      /* carried over as it is */
#define DEFMAP_FILE_CHANGED 1        /* carried over with a new name or field mappings */
#define DEFMAP_FILE_DROPPED (-1)     /* not carried over */
#define DEFMAP_FILE_CONTRADICTS (-2) /* its mask mappings disagree with each other or the mask */

/* A database file as linked to a map; the caller's record.  Zero-fill it before its first
 * strDefMapTab__Init; while linked it holds a reference to its map. */
struct strDefMapTab {
    /* Unlinks the record from its map (nothing while it is not linked). */
    void (*release)(strDefMapTab* self);
    /* Whether the old field of this file becomes the new field. */
    int (*field_mapped)(strDefMapTab* self, const FldAcr* old_field, const FldAcr* new_field);
    /* Whether two linked files are converted alike. */
    int (*equal)(strDefMapTab* a, strDefMapTab* b);
    ZdbFileNameNoZero* name;   /* &file_name once linked */
    ZdbFileNameNoZero* mapped; /* &mapped_name, or NULL when the name has no meaning */
    int32_t status;            /* DEFMAP_FILE_ */
    strDefMap* map;
    strDefMapTabMap* table; /* the table mapping the file belongs to, or NULL */
    strDefMapTab* next;     /* in the map's list of linked records */
    ZdbFileNameNoZero file_name;
    ZdbFileNameNoZero mapped_name; /* empty when the file gets no name of its own */
};

/* Begins the comparison: state DEFMAP_COMPARING, *handle the map. */
ZORVA_API void strDefMap_BegCmp(strDefMap* map, strDefMapDoDiff* handle) ZORVA_NOEXCEPT;
/* A table of both definitions: recorded as a table mapping unless a mapping's old mask already
 * matches the old mask. */
ZORVA_API void strDefMapDoDiff_PutTab(strDefMapDoDiff* handle, const TabAcr* old_table,
                                      const ZdbFileNameNoZero* old_mask, const FldAcr* old_idadd,
                                      const FldAcr* old_idput, const TabAcr* new_table,
                                      const ZdbFileNameNoZero* new_mask, const FldAcr* new_idadd,
                                      const FldAcr* new_idput) ZORVA_NOEXCEPT;
/* A table of the old definition only: recorded unless a mapping's old mask matches the mask or
 * the table is recorded already. */
ZORVA_API void strDefMapDoDiff_DelTab(strDefMapDoDiff* handle, const TabAcr* table,
                                      const ZdbFileNameNoZero* mask) ZORVA_NOEXCEPT;
/* A table of the new definition only, likewise. */
ZORVA_API void strDefMapDoDiff_AddTab(strDefMapDoDiff* handle, const TabAcr* table,
                                      const ZdbFileNameNoZero* mask) ZORVA_NOEXCEPT;
/* Ends the comparison: state DEFMAP_COMPARED, *handle NULL, the key arrays built and sorted
 * (none, logged and marked as a memory failure, when their storage cannot be had). */
ZORVA_API void strDefMap_EndCmp(strDefMap* map, strDefMapDoDiff* handle) ZORVA_NOEXCEPT;

/* 1 when the name belongs to a table of the map, else 0. */
ZORVA_API int strDefMap_IsZdb(const strDefMap* map, const ZdbFileNameNoZero* name) ZORVA_NOEXCEPT;

/* Sets release to the do-nothing operation and clears the other operations, the name pointers
 * and the status; the map, table, next and name members are left as they are. */
ZORVA_API void strDefMapTab__Init(strDefMapTab* record) ZORVA_NOEXCEPT;
/* Links the record to the map for the file name: the record when the name belongs to the map,
 * else NULL (and the record unlinked).  A record linked to another map is unlinked first. */
ZORVA_API strDefMapTab* strDefMap_LinkMapTab(strDefMap* map, strDefMapTab* record,
                                             const ZdbFileNameNoZero* name) ZORVA_NOEXCEPT;

/* A table's whole mask in the new definition: the new mask of the mapping whose old mask
 * matches, the empty mask when it is only a new mask, else the mask itself. */
ZORVA_API void strDefMapDoDiff_MaskToNew(strDefMapDoDiff* handle, const ZdbFileNameNoZero* mask,
                                         ZdbFileNameNoZero* out) ZORVA_NOEXCEPT;
/* The mirror image: the old mask of the mapping whose new mask matches, empty when it is only
 * an old mask, else the mask itself. */
ZORVA_API void strDefMapDoDiff_MaskToOld(strDefMapDoDiff* handle, const ZdbFileNameNoZero* mask,
                                         ZdbFileNameNoZero* out) ZORVA_NOEXCEPT;
/* 1 when the table (old acronym) has mask mappings. */
ZORVA_API int strDefMapDoDiff_MaskDiff(strDefMapDoDiff* handle, const TabAcr* table) ZORVA_NOEXCEPT;
/* 1 when the old field of the table becomes the new field. */
ZORVA_API int strDefMapDoDiff_FldEqual(strDefMapDoDiff* handle, const TabAcr* table,
                                       const FldAcr* old_field,
                                       const FldAcr* new_field) ZORVA_NOEXCEPT;
/* 1 when the field of the table is deleted (every field of a deleted table is). */
ZORVA_API int strDefMapDoDiff_FldIsDeleted(strDefMapDoDiff* handle, const TabAcr* table,
                                           const FldAcr* field) ZORVA_NOEXCEPT;

ZORVA_END_DECLS
