/* Time identifiers: 12-byte marks of records and events that sort chronologically when their
 * three words are compared as unsigned numbers, and the loose form of the same three values
 * (the time stamp: seconds since 1970 UTC, a 32-bit fraction of a second, a sequence number).
 * Also the local-time conversion they rely on, the local offset from UTC and a precise clock.
 *
 * An identifier holds 96 bits, most significant first: 36 bits of seconds, 32 bits of
 * fraction, 28 bits of sequence.  The identifier of second 0 is the null identifier, all zero.
 *
 * Two text forms: the compact form of 15 characters (100 bits in base 128, from an alphabet of
 * printable ASCII and EX_MAZOVIA letters) and the readable form of 31 characters (the local
 * date and time, then the daylight-saving state, fraction and sequence in base 64).  Local time
 * follows the process's time-zone rules (TZ).
 *
 * Nothing here sets errno: failures are negative results. */
#pragma once

#include "basekit/win_types.h"
#include "platform/api.h"

#include <stdint.h>
#include <time.h>

typedef struct ZcTimeIdent {
    uint32_t w[3];
} ZcTimeIdent;

/* The broken-down form, in local time. */
typedef struct ZcTimeIdentInfo {
    uint16_t year;    /* from 1970 */
    uint8_t month;    /* 1 to 12 */
    uint8_t day;      /* 1 to 31 */
    uint8_t hour;     /* 0 to 23 */
    uint8_t minute;   /* 0 to 59 */
    uint8_t second;   /* 0 to 59 */
    uint8_t daylight; /* non-zero: daylight saving time */
    uint32_t fraction;
    uint32_t sequence;
} ZcTimeIdentInfo;

ZORVA_BEGIN_DECLS

/* Stores the three values, the sequence cut to 28 bits and the seconds to 36; seconds of 0
 * give the null identifier whatever the other two are. */
ZORVA_API void ZcTimeIdentPack(ZcTimeIdent* id, uint64_t seconds, uint32_t fraction,
                               int sequence) ZORVA_NOEXCEPT;
/* Stores each value whose pointer is not NULL. */
ZORVA_API void ZcTimeIdentUnpack(const ZcTimeIdent* id, uint64_t* seconds, uint32_t* fraction,
                                 int* sequence) ZORVA_NOEXCEPT;
/* -1, 0 or 1: the first word that differs decides, compared unsigned. */
ZORVA_API int ZcTimeIdentCmp(const ZcTimeIdent* a, const ZcTimeIdent* b) ZORVA_NOEXCEPT;

/* The compact text form: 15 characters and a NUL. */
ZORVA_API void ZcTimeIdentToStr(char out[16], const ZcTimeIdent* id) ZORVA_NOEXCEPT;
/* 0, or -1 when one of the first 15 characters is not in the alphabet (a shorter text
 * included).  A NULL identifier only checks the text. */
ZORVA_API int ZcTimeIdentFromStr(ZcTimeIdent* id, const char* text) ZORVA_NOEXCEPT;
/* The compact form of a time stamp: 36 bits of seconds, 32 of fraction, 32 of sequence.  Seconds
 * beyond 41 bits are logged; only their low 36 bits are written either way. */
ZORVA_API void TimeStampToStr(uint64_t seconds, int fraction, int sequence,
                              char out[16]) ZORVA_NOEXCEPT;
/* 0, or -1 as ZcTimeIdentFromStr; the sequence keeps its low 28 bits. */
ZORVA_API int TimeStampFromStr(const char* text, uint64_t* seconds, int* fraction,
                               int* sequence) ZORVA_NOEXCEPT;

/* The identifier in local time (the null identifier as second 0); 0, or -1 when the seconds
 * have no local time.  A NULL info only checks. */
ZORVA_API int ZcTimeIdentToInfo(ZcTimeIdentInfo* info, const ZcTimeIdent* id) ZORVA_NOEXCEPT;
/* 0, or -1 when the local date and time cannot be converted. */
ZORVA_API int ZcTimeIdentFromInfo(ZcTimeIdent* id, const ZcTimeIdentInfo* info) ZORVA_NOEXCEPT;
/* The readable form "YYYY/MM/DD hh:mm:ss " and 11 base-64 digits, NUL-terminated in 32 bytes:
 * 31; the null identifier gives "" and 0; -1 when the seconds have no local time.  A NULL
 * output only checks. */
ZORVA_API int ZcTimeIdentToInfoStr(char* out, const ZcTimeIdent* id) ZORVA_NOEXCEPT;
/* 0, or -1 on any deviation from the readable form; "" gives the null identifier.  A NULL
 * identifier only checks. */
ZORVA_API int ZcTimeIdentFromInfoStr(ZcTimeIdent* id, const char* text) ZORVA_NOEXCEPT;
/* An identifier of a local date and time, fraction and sequence 0.  With `daylight` set the
 * hour that occurs twice when the clocks go back is taken in daylight saving time.  `offset`
 * seconds are added.  0, or: -1 year before 1970 (or no such time), -2 month, -3 day (0 is the
 * last day of the month before), -4 hour, -5 minute, -6 second, -7 offset out of range. */
ZORVA_API int ZcTimeIdentCreate(ZcTimeIdent* id, unsigned year, unsigned month, unsigned day,
                                unsigned hour, unsigned minute, unsigned second, int daylight,
                                int offset) ZORVA_NOEXCEPT;

/* mktime() over the process's local time-zone rules: normalises the record and returns the
 * seconds since 1970 UTC, or -1. */
ZORVA_API int64_t mmktime(struct tm* local) ZORVA_NOEXCEPT;
/* The offset of local time from UTC at `time`, in seconds east, daylight saving included;
 * *failed (when not NULL) is 0, or 1 with result 0 when the time has no calendar form. */
ZORVA_API int64_t LTimeZoneOff(int64_t time, char* failed) ZORVA_NOEXCEPT;
/* The current UTC time with the clock's full precision. */
ZORVA_API void M_GetSystemTimePreciseAsFileTime(FILETIME* out) ZORVA_NOEXCEPT;

ZORVA_END_DECLS
