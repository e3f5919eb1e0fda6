// The memory the JDBC natives bind to a statement: bind buffers (one block of the driver heap:
// a head, one 64-bit length or indicator per row, then the rows' values, each `element_size`
// bytes) and the fetch block (the rows-fetched count and one 16-bit status per row), and the
// forms in which dates and times travel to and from Java.
#pragma once

#include "sqlgate/odbc_headers.h"

#include <stdint.h>

struct JdbcBindBuffer {
    int64_t* indicators;  // one per row: SQL_NULL_DATA, SQL_DATA_AT_EXEC or the value's length
    int32_t element_size; // bytes of one row's value
    int32_t kind;         // the ODBC C type of the values
    int32_t rows;
    char* values; // rows * element_size bytes; row i at i * element_size
};

struct JdbcFetchBlock {
    uint64_t fetched;   // SQL_ATTR_ROWS_FETCHED_PTR points here
    uint16_t status[1]; // one per row; SQL_ATTR_ROW_STATUS_PTR points at the first
};

// A buffer of `rows` rows of `element_size` bytes in one driver-heap block: indicators and
// values zeroed, the head filled in.  Null when the sizes are negative, too large, or memory
// cannot be had.  Freed with OdbcHeapFree.
JdbcBindBuffer* JdbcBindBufferNew(int64_t rows, int64_t element_size, int32_t kind) noexcept;

// A fetch block for `rows` rows (zeroed), null when rows < 1 or memory cannot be had.
JdbcFetchBlock* JdbcFetchBlockNew(int64_t rows) noexcept;

// Java's date form: year * 65536 + month * 256 + day; 0 is NULL.
void JdbcDateFromJava(int32_t value, SQL_DATE_STRUCT* date) noexcept;
int32_t JdbcDateToJava(const SQL_DATE_STRUCT* date) noexcept;
inline constexpr int32_t kJdbcNullDate = 0;

// Java's time form: seconds (hours * 3600 + minutes * 60 + seconds), negative for a negative
// interval; INT32_MIN is NULL.  The interval is of type hour to second, day and fraction 0.
void JdbcTimeFromJava(int32_t value, SQL_INTERVAL_STRUCT* interval) noexcept;
int32_t JdbcTimeToJava(const SQL_INTERVAL_STRUCT* interval) noexcept;
inline constexpr int32_t kJdbcNullTime = INT32_MIN;

// Row `row` of a character buffer as text for Java.  Returns 1 with *text at the row's value
// (whole UTF-8 characters, as many bytes as the indicator says, terminated inside the element;
// "" for a length of 0), 0 with *text null for NULL, and -1 when the value is not such a text
// (*valid then gets the bytes of whole characters found).  A row beyond the buffer gives -1.
int JdbcStringRow(const JdbcBindBuffer* buffer, int32_t row, const char** text,
                  int32_t* valid) noexcept;
