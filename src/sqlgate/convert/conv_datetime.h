// The date, time, interval and identifier converters: date and time texts into the ODBC
// structures, REAL microseconds since 1970 (UTC) as a timestamp, fetched DATE and TIME values
// (three packed integers) into structures and text, and time identifiers as their readable
// text with continued reads.  Each takes one ConvRequest and returns the result word of
// sqlgate/convert/convert.h.
#pragma once

#include "sqlgate/convert/convert.h"
#include "sqlgate/odbc_headers.h"

#include <stdint.h>

// The field checks shared with the parameter conversion: 0, or -1 after posting 22007 with
// the text of the first field out of range.  Month lengths are not checked.
int32_t DateStructCheck(const SQL_DATE_STRUCT* date, HandleValue handle) noexcept;
int32_t TimeStructCheck(const SQL_TIME_STRUCT* time, HandleValue handle) noexcept;

// Texts.
int32_t TextToDate(ConvRequest* r) noexcept;      // "YYYY/MM/DD" or with "-"; -3 all zero
int32_t TextToTimestamp(ConvRequest* r) noexcept; // the same date, time 00:00:00
int32_t TextToTime(ConvRequest* r) noexcept;      // "h:m:s", hours and minutes any digits
int32_t TextToInterval(ConvRequest* r) noexcept;  // "[-]h:m:s", no range check
int32_t TimeTextToTimestamp(ConvRequest* r) noexcept; // "hh:mm:ss" on day 0000-01-01
int32_t MicrosToTimestamp(ConvRequest* r) noexcept;   // REAL microseconds since 1970 UTC

// Fetched DATE values.
int32_t DateToDateStruct(ConvRequest* r) noexcept;
int32_t DateToTimestamp(ConvRequest* r) noexcept;
int32_t DateToChar(ConvRequest* r) noexcept;
int32_t DateToWChar(ConvRequest* r) noexcept;

// Fetched TIME values (durations; a negative one has negative parts).
int32_t TimeToTimeStruct(ConvRequest* r) noexcept;
int32_t TimeToTimestamp(ConvRequest* r) noexcept;
int32_t TimeToInterval(ConvRequest* r) noexcept;
int32_t TimeToChar(ConvRequest* r) noexcept;
int32_t TimeToWChar(ConvRequest* r) noexcept;

// The 15-character compact text of a time identifier as its readable text, in pieces
// through `offset` when the destination is small.
int32_t IdentToChar(ConvRequest* r) noexcept;
int32_t IdentToWChar(ConvRequest* r) noexcept;
