/* Formula texts of definitions: form-name formulas built from tFORMName records, and source
 * formulas handed out through a cache that prefixes them once. */
#pragma once

#include "platform/api.h"
#include "schemakit/def_records.h"

#include <stdint.h>

ZORVA_BEGIN_DECLS

/* The formulas of a definition: any record whose first member gives formula number n. */
typedef struct DefFormulaSource DefFormulaSource;
struct DefFormulaSource {
    const char* (*get)(DefFormulaSource* self, int32_t n);
};

/* One cached formula (24 bytes): its number, the text handed out, and the text allocated for
 * it (NULL when the handed-out text is the source's own). */
typedef struct DefOldFormEntry {
    int32_t number;
    int32_t reserved;
    const char* text;
    char* allocated;
} DefOldFormEntry;

/* The cache, owned by the caller and zero-initialised: entries sorted by number. */
typedef struct DefOldFormCntx {
    DefOldFormEntry* entries;
    int32_t capacity;
    int32_t count;
} DefOldFormCntx;

/* Numbers from this one on name form-name entries (tFORMName records). */
#define DEF_FORMNAME_BASE 496870912

/* The text of formula `number`.
 *
 * From DEF_FORMNAME_BASE on the text is built once per tFORMName entry of `form_names` (index
 * number - DEF_FORMNAME_BASE): "exec('<second>','<first>',<arg>,...)" with "params_" in front
 * when a cache is given, the operands and arguments being texts of `table`; the record owns it
 * (DefReadDone_tFORMName).  `form_names` and `arguments` (8-byte items whose first 4 bytes are
 * text numbers) carry no counts: they must hold the entry and every argument position the
 * definition names.
 *
 * Below it the source's text is returned; with a cache a text that is not all white space is
 * handed out once as "params_set(params_get);" and the text, valid until DefOldFormCntxFree.
 * NULL when no memory can be had (a cache that cannot grow stays as it was). */
ZORVA_API const char* DefBuildFormula(DefFormulaSource* source, void* form_names,
                                      const void* arguments, DefTextSource* table, int32_t number,
                                      DefOldFormCntx* cache) ZORVA_NOEXCEPT;

/* Frees the texts the cache allocated and its array; capacity and count become 0. */
ZORVA_API void DefOldFormCntxFree(DefOldFormCntx* cache) ZORVA_NOEXCEPT;

ZORVA_END_DECLS
