/* Temporary-table record packing.
 *
 * A temporary table of the server is described by one packed byte string: its field entries
 * (a packed field description, see packed_info.h, then the field's name and its NUL), then a
 * run of value codes, with no count and no separator: the reader's interface record says how
 * many of each to take.  A value v (0 to 8191) with flag bit f is one byte v | f << 6 below 64,
 * else two bytes, v >> 6 | 0x80 and then (v & 0x3F) | f << 6.
 *
 * strAccRdStrTmpBase_unpack walks such a string and hands every field and every value to the
 * interface's two callbacks; a packing state made by strAccRdStrTmpBase_pack_start embeds an
 * interface whose callbacks write a packed string, so the same walk (or a caller calling the
 * callbacks itself) packs one. */
#pragma once

#include "platform/api.h"
#include "schemakit/packed_info.h"

#include <stdint.h>

ZORVA_BEGIN_DECLS

typedef struct RdStrTmpUnpacker RdStrTmpUnpacker;
/* One field: its number, its description, its type, its character count (type 27) and name. */
typedef void (*RdStrTmpFieldFunc)(RdStrTmpUnpacker* iface, int32_t number, const AccFieldInfo* info,
                                  uint8_t type, int32_t chars, const char* name);
/* One value: its number, the value and its flag bit. */
typedef void (*RdStrTmpValueFunc)(RdStrTmpUnpacker* iface, int32_t number, uint16_t value,
                                  uint8_t flag);

/* The caller's interface record. */
struct RdStrTmpUnpacker {
    int32_t field_count; /* fields to take: numbers below it */
    int32_t value_count; /* values to take: numbers below it */
    int32_t reserved[3]; /* initialised to -1, 0, 0 by pack_start */
    RdStrTmpFieldFunc field;
    RdStrTmpValueFunc value;
};

/* A packing state, the caller's.  Once `overflow` is set nothing more is written, but the
 * counters go on counting, so the caller can tell how many entries were offered; `used` stays
 * at the last complete entry, and a field entry never fills the buffer's last byte. */
typedef struct RdStrTmpPacker {
    uint8_t* buffer;
    int32_t capacity;
    int32_t used;
    int32_t fields; /* the next field's number */
    int32_t values; /* the next value's number */
    int32_t overflow;
    RdStrTmpUnpacker iface; /* its callbacks pack into this state */
} RdStrTmpPacker;

/* Prepares `state` to pack into the buffer; the interface's counts are 0 and the caller sets
 * them before walking a string into it. */
ZORVA_API void strAccRdStrTmpBase_pack_start(RdStrTmpPacker* state, void* buffer, int32_t capacity,
                                             int32_t first_field,
                                             int32_t first_value) ZORVA_NOEXCEPT;
/* Walks `length` bytes of a packed string: fields numbered from `first_field` while below the
 * interface's field count, then values from `first_value` while below its value count.  The
 * walk ends at the string's end, and at an entry that is damaged or would run past it. */
ZORVA_API void strAccRdStrTmpBase_unpack(RdStrTmpUnpacker* iface, const void* data, int32_t length,
                                         int32_t first_field, int32_t first_value) ZORVA_NOEXCEPT;
/* The stored length in bytes of a field of type `type` (`chars` characters for type 27). */
ZORVA_API int32_t _PhysicalFieldLength(uint8_t type, int32_t chars) ZORVA_NOEXCEPT;

ZORVA_END_DECLS
