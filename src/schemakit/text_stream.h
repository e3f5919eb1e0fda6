/* The line reader of UTF-8 text streams (the definition-map files among them).
 *
 * The stream is read through the caller's read function into one buffer; each line is checked
 * (strict UTF-8, no NUL byte, not longer than the buffer), cut of trailing tabs, carriage
 * returns and blanks, and handed, NUL-terminated in place, to the line function when it is not
 * empty.  Faults are reported through the error sink with the stream name and the line
 * number, or logged without one:
 *   FILE_12_701   a byte sequence that is not UTF-8
 *   FILE_13b_701  a NUL byte
 *   FILE_31_701   a line longer than the buffer */
#pragma once

#include "phrasebook/messages.h"
#include "platform/api.h"

#include <stdint.h>

ZORVA_BEGIN_DECLS

typedef struct TxtStream TxtStream;
struct TxtStream {
    /* Delivers at most `capacity` bytes into `buffer`: the count, 0 at the end, negative on
     * failure.  Delivering more than asked counts as a failure. */
    int (*read)(TxtStream* stream, char* buffer, int capacity);
    /* Receives one non-empty line; a non-zero result stops the reading. */
    int (*line_func)(TxtStream* stream, char* line);
    Err0Sink* sink;   /* may be NULL */
    const char* name; /* the stream's name in reports */
    int32_t line;     /* the current line, from 1 */
    uint8_t bom;      /* the stream began with the UTF-8 byte-order mark */
};

/* Reads the whole stream with a buffer of the larger of `buffer_size` and 4096 bytes.  Returns
 * 0 at the end or when the line function stops it, -1 when reading fails, -7 when the buffer
 * cannot be had (logged), or the number of the line at which a fault was reported. */
ZORVA_API int TxtStreamReadLines(TxtStream* stream, int buffer_size) ZORVA_NOEXCEPT;

ZORVA_END_DECLS
