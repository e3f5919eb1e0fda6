/* Packed field and table information.
 *
 * A compact byte form of a database definition's tables and fields, so that a definition can
 * travel in a message or sit in a buffer.  A packed definition is, for each table in
 * definition order, its table description followed by the descriptions of its fields; there
 * is no header and no end mark, the consumer knows the number of tables.
 *
 * Field description: one code byte; for code 27 the text length in one byte (below 128) or two
 * (n & 0x7F | 0x80, then n >> 7); for codes 251 to 254 the reference text (the related table's
 * file-name mask, at most 8 characters) and its NUL; then the field acronym text and its NUL.
 * Table description: the table acronym text and its NUL, the mask text and its NUL, then the
 * field count with the table's flag bit: below 64 one byte count | flag << 6, from 64 to 8,191
 * two bytes, (count & 0x3F) | flag << 6 | 0x80, then count >> 6.
 *
 * All texts are EX_MAZOVIA.  Failures are results (0 or -1 for the encoders, 0 for the field
 * decoder) with a log record; nothing is left half-written except that a short buffer receives
 * the leading bytes of a field description. */
#pragma once

#include "phrasebook/messages.h"
#include "platform/api.h"
#include "schemakit/acronyms.h"

#include <stdint.h>

ZORVA_BEGIN_DECLS

/* A field description unpacked. */
typedef struct AccFieldInfo {
    FldAcr acronym;    /* NUL-padded; the first 8 characters of a longer one */
    uint32_t size;     /* bytes of the field's value */
    uint8_t type;      /* 26 for codes 251 to 255, else the code */
    uint8_t subtype;   /* the related table's kind for 251 to 255, else the code */
    char reference[8]; /* NUL-padded; empty unless the code was 251 to 254 */
} AccFieldInfo;

/* Packs one field description; returns its full size in bytes, 0 for a type that is not
 * packed (24, 34, 35, 37 and 41 silently; any other unknown type, and a type-27 text length
 * outside 0 to 16,382, with a log record).  Only bytes below `size` are written, the reference
 * text only when it fits whole, so a NULL buffer with size 0 measures.  Type 26 takes its code
 * from `flag`: with a reference "%" 252, "!" 253, "$" 254, else 251; without one 30 gives 255,
 * else 26.  At most 8 characters of the reference are packed. */
ZORVA_API int32_t AccEncodeFieldInfo(void* buffer, int32_t size, uint8_t type, uint8_t flag,
                                     const char* reference, const char* acronym,
                                     int32_t text_length) ZORVA_NOEXCEPT;
/* Packs the field description of a 208-byte field record (see def_records.h): type 30 becomes
 * 26 with flag 30; type 26 with a related mask gets "$" for the memo database's mask, "%" (bit
 * 1 of the record's flags) or "!" for the blob database's; the mask is passed on as reference
 * when the type is 26. */
ZORVA_API int32_t AccEncodeFieldInfo2(void* buffer, int32_t size, const void* field_record,
                                      const char* related_mask) ZORVA_NOEXCEPT;
/* Unpacks one field description into *info; returns the bytes read, or 0 for a fault (an
 * unknown code, a damaged length), logged.  The input must hold a complete description up to
 * and with the acronym's NUL; an acronym longer than 8 characters is cut in *info and read to
 * its NUL all the same. */
ZORVA_API int32_t AccDecodeFieldInfo(const void* packed, AccFieldInfo* info) ZORVA_NOEXCEPT;

/* Packs one table description, all or nothing: returns its size, writing it only when the
 * whole fits in `size`; a count outside 0 to 8,191 writes nothing and gives -1 (logged). */
ZORVA_API int32_t AccEncodeTableInfo(void* buffer, int32_t size, const char* acronym,
                                     const char* mask, int32_t count, uint8_t flag) ZORVA_NOEXCEPT;
/* Unpacks one table description: the acronym's offset (always 0), the mask's offset, the
 * field count and the flag, each output optional; returns the bytes read.  The input must hold
 * a complete description. */
ZORVA_API int32_t AccDecodeTableInfo(const void* packed, int32_t* acronym_offset,
                                     int32_t* mask_offset, uint16_t* count,
                                     uint8_t* flag) ZORVA_NOEXCEPT;

/* Packs a whole definition: `acronyms` holds `table_count` 9-byte texts parallel to the
 * 264-byte table records, `fields` the 208-byte field records.  A table with bit 0 of its flags
 * is packed with an empty mask and no fields; bit 4 is the table description's flag.  Returns
 * the full size (writing what fits, as the two encoders do), or -1 with a log record when a
 * table's field range or a field's related table lies outside the arrays, a count or a text
 * length cannot be packed, or the size passes 2 GiB. */
ZORVA_API int32_t AccEncodeDefInfoMem(void* buffer, int32_t size, const void* acronyms,
                                      const void* tables, int32_t table_count, const void* fields,
                                      int32_t field_count) ZORVA_NOEXCEPT;

/* A definition file's tables and fields read for packing; the caller's record, filled by
 * AccEncodeDefInfoFileBegin and released by AccEncodeDefInfoFileDone. */
typedef struct AccDefInfoFile {
    uint32_t table_count;
    uint32_t field_count;
    char (*acronyms)[9]; /* table_count texts */
    void* tables;        /* table_count 264-byte records */
    void* fields;        /* field_count 208-byte records */
} AccDefInfoFile;

/* Reads the tables and fields of a definition file (pieces 0 to 3) into *context and returns
 * the size of its packed form; -6 when the file cannot be opened (a missing file is reported
 * to nobody, a denied one as "FILE_5_707", any other failure as "FILE_1_707", each with the
 * name), -8 when it is no sound definition ("FILE_1_701"; a damaged header checksum is also
 * reported as "DIAL_1109"); -1 when it cannot be packed.  With descriptor -1 the file is opened
 * by name and closed again; otherwise the descriptor is read from its start and left open.
 * The sink may be NULL.  Release the context with AccEncodeDefInfoFileDone also after a
 * failure. */
ZORVA_API int32_t AccEncodeDefInfoFileBegin(AccDefInfoFile* context, Err0Sink* sink,
                                            int32_t descriptor, const char* name) ZORVA_NOEXCEPT;
/* Packs the context's definition into the buffer: what AccEncodeDefInfoMem returns. */
ZORVA_API int32_t AccEncodeDefInfoFile(AccDefInfoFile* context, void* buffer,
                                       int32_t size) ZORVA_NOEXCEPT;
/* Frees what the context holds and clears it. */
ZORVA_API void AccEncodeDefInfoFileDone(AccDefInfoFile* context) ZORVA_NOEXCEPT;

ZORVA_END_DECLS
