// Helpers shared by the converters: the diagnostics they post, the ODBC structures they write
// and the copies of 8-bit texts into 16-bit destinations.  Nothing here allocates.
#pragma once

#include "sqlgate/convert/convert.h"
#include "sqlgate/diagnostics.h"
#include "sqlgate/odbc_headers.h"

#include <stddef.h>
#include <stdint.h>
#include <string.h>

namespace conv {

// The diagnostic indexes the converters post.
constexpr int32_t kDiagTextCut = 4;          // 01004
constexpr int32_t kDiagFractionCut = 8;      // 01S07
constexpr int32_t kDiagParamTooLong = 13;    // 22001
constexpr int32_t kDiagOutOfRange = 15;      // 22003
constexpr int32_t kDiagBadDateTime = 16;     // 22007
constexpr int32_t kDiagBadConversion = 18;   // 22018
constexpr int32_t kDiagNoConversion = 28;    // 07006
constexpr int32_t kDiagInternal = 36;        // HY000
constexpr int32_t kDiagBadLength = 69;       // HY090
constexpr int32_t kDiagBadUtf8 = 70;         // HY090
constexpr int32_t kDiagNotImplemented = 76;  // HYC00

inline void post(HandleValue handle, int32_t index, int line, const char* file,
                 const char* message = nullptr) {
    PostDiagByHandle(handle, index, 0, message, line, file);
}

// The ODBC structures as the converters write them.
static_assert(sizeof(SQL_DATE_STRUCT) == 6 && offsetof(SQL_DATE_STRUCT, month) == 2 &&
              offsetof(SQL_DATE_STRUCT, day) == 4);
static_assert(sizeof(SQL_TIME_STRUCT) == 6 && offsetof(SQL_TIME_STRUCT, minute) == 2 &&
              offsetof(SQL_TIME_STRUCT, second) == 4);
static_assert(sizeof(SQL_TIMESTAMP_STRUCT) == 16 && offsetof(SQL_TIMESTAMP_STRUCT, hour) == 6 &&
              offsetof(SQL_TIMESTAMP_STRUCT, second) == 10 &&
              offsetof(SQL_TIMESTAMP_STRUCT, fraction) == 12);
static_assert(sizeof(SQL_NUMERIC_STRUCT) == 19 && offsetof(SQL_NUMERIC_STRUCT, scale) == 1 &&
              offsetof(SQL_NUMERIC_STRUCT, sign) == 2 && offsetof(SQL_NUMERIC_STRUCT, val) == 3);
static_assert(sizeof(SQL_INTERVAL_STRUCT) == 28 &&
              offsetof(SQL_INTERVAL_STRUCT, interval_sign) == 4 &&
              offsetof(SQL_INTERVAL_STRUCT, intval) == 8);
static_assert(sizeof(SQLWCHAR) == 2, "wide texts are 16-bit units");

// Writes `n` bytes of `src` as 16-bit units at `dst` (which need not be aligned).
inline void widen(void* dst, const char* src, int32_t n) {
    auto* out = static_cast<unsigned char*>(dst);
    for (int32_t i = 0; i < n; ++i) {
        const uint16_t unit = static_cast<unsigned char>(src[i]);
        memcpy(out + 2 * i, &unit, 2);
    }
}

inline void put_unit(void* dst, int32_t index, uint16_t unit) {
    memcpy(static_cast<unsigned char*>(dst) + 2 * index, &unit, 2);
}

// Stores a value of a fixed-size C type at an address that need not be aligned.
template <typename T> inline void store(void* dst, const T& value) {
    memcpy(dst, &value, sizeof(T));
}

// A text source of a request from `offset` on: its start and length (an offset outside the
// text reads as its end).
inline const char* text_from(const ConvRequest* r, int32_t* length) {
    const char* text = static_cast<const char*>(r->source);
    const size_t whole = strlen(text);
    const size_t start = r->offset > 0 ? static_cast<size_t>(r->offset) : 0;
    if (start >= whole) {
        *length = 0;
        return text + whole;
    }
    *length = static_cast<int32_t>(whole - start);
    return text + start;
}

// Delivers a short whole text (never cut) as SQL_C_CHAR or SQL_C_WCHAR: 22003 when it does
// not fit with its terminator; else the length in bytes of the destination's form.
int32_t deliver_whole(ConvRequest* r, const char* text, int32_t n, bool wide, const char* file);

} // namespace conv
