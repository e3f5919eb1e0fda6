// Text arguments and string results at the ODBC boundary.  Inside the driver every text is
// EX_MAZOVIA; narrow entry points exchange UTF-8 (on a handle whose text flags have DBC_UTF8)
// or code page 1250, wide ones UTF-16.  Arguments are measured by the ODBC length rules and
// every text result is delivered by one rule: whole characters only, a terminator, the full
// length reported.
#pragma once

#include <stdint.h>

constexpr int64_t kOdbcNts = -3; // SQL_NTS

// A text argument's length in bytes: -1 for a null text or a negative length other than
// SQL_NTS (the latter also logged as an internal error); SQL_NTS up to the terminator;
// otherwise up to the first NUL within the length.
int32_t OdbcTextLength(const char* text, int64_t length) noexcept;
// The same over UTF-8: -2 when the bytes are not valid UTF-8 (or a negative length other than
// SQL_NTS is given).
int32_t OdbcUtf8TextLength(const char* text, int64_t length) noexcept;
// The same over UTF-16 units.
int32_t OdbcWideTextLength(const uint16_t* text, int64_t length) noexcept;

// What a delivery did.
struct TextResult {
    int32_t full;    // length of the whole converted text (bytes narrow, units wide)
    int32_t written; // bytes or units written before the terminator
    bool cut;        // not all of the text was written (also: buffer too small for anything)
};

// Delivers an EX_MAZOVIA text (its valid part: an invalid sequence ends it, with a log
// record) into a narrow buffer of `capacity` bytes, in UTF-8 or code page 1250: nothing when
// the buffer is null or the capacity below 1, else as many whole characters as fit in
// capacity - 1 bytes and a terminator.
TextResult DeliverNarrowText(const char* text, bool utf8, char* buffer, int64_t capacity) noexcept;
// The same in UTF-16 into a buffer of `capacity_units` units.
TextResult DeliverWideText(const char* text, uint16_t* buffer, int64_t capacity_units) noexcept;

// The string result rule of the entry points: narrow, or wide with the buffer length in bytes
// and the length output in bytes.  Returns whether the text was cut (the entry point then
// posts 01004 and answers SQL_SUCCESS_WITH_INFO); *length, when given, receives the full length.
bool StringResult(const char* text, bool utf8, char* buffer, int64_t buffer_length,
                  int32_t* length) noexcept;
bool StringResultW(const char* text, uint16_t* buffer, int64_t buffer_bytes,
                   int32_t* length_bytes) noexcept;
