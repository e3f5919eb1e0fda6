// The one place where the text modules (encoding, code pages, byte tables) write to the
// diagnostic log.  Invalid text is never reported to the caller as a status; it is logged here
// with the call stack and register record, under the module's source name, and each place that
// logs has a fixed number of its own in place of a line number.
#pragma once

#include "basekit/diag_log.h"

#include <stdint.h>

namespace basekit::chartype {

inline constexpr char kLogSource[] = "a/chartype";
inline constexpr uint32_t kLogFlags = 5; // call stack and register record

enum LogSite : int32_t {
    kSiteNegativeOffset = 412,
    kSiteToUnicodeInvalid = 530,
    kSiteToUnicodeOverrun = 536,
    kSiteFromUnicodeInvalid = 571,
    kSiteFromUnicodeOverrun = 577,
    kSiteMaz2MazInvalid = 730,
    kSiteToMazoviaInvalid = 764,
    kSiteToMazoviaOverrun = 770,
    kSiteToPageInvalid = 812,
    kSiteToPageOverrun = 818,
    kSiteNCopyInvalid = 1210,
    kSiteCleanInvalid = 1262,
    kSiteCleanOverrun = 1268,
    kSiteToUtf16Overrun = 1336,
    kSiteToUtf8Invalid = 1350,
    kSiteToUtf8Overrun = 1356,
    kSiteFromUtf8Invalid = 1380,
    kSiteFromUtf8Overrun = 1386,
    kSiteToXmlInvalid = 1410,
    kSiteToXmlOverrun = 1416,
    kSiteToJavaInvalid = 1440,
    kSiteFromJavaInvalid = 1470,
    kSiteNFromJavaInvalid = 1490,
    kSiteCaseOverrun = 1520,
    kSiteNCmpInvalid = 1560,
    kSiteICmpInvalid = 1570,
    kSiteNICmpInvalid = 1580,
    kSiteISCmpInvalid = 1590,
    kSiteMazICmpInvalid = 1600,
    kSiteAtOffsetDistance = 1610,
    kSiteStrStrInvalid = 1630,
    kSiteStrStrIInvalid = 1640,
    kSiteCollationShort = 1660,
    kSiteCollationDuplicate = 1664,
    kSiteCollationMemory = 1668,
    kSiteCaseMemory = 1680,
    kSiteCaseBelow128 = 1684,
    kSiteCaseBoth = 1688,
    kSiteCaseTwice = 1692,
    kSiteFileNameInvalid = 1720,
    kSiteTmpPswNumber = 1750,
    kSiteTmpPswRandom = 1753,
    kSiteTmpPswRead = 1756,
};

// Writes one record: source kLogSource, line `site`, the formatted text.
template <class... Args>
[[gnu::noinline, gnu::cold]] void log(LogSite site, const char* format, Args... args) {
    SaveToLogFFrm(kLogFlags, kLogSource, site, format, args...);
}

// The same with flags of the caller's choice.
template <class... Args>
[[gnu::noinline, gnu::cold]] void log_flags(uint32_t flags, LogSite site, const char* format,
                                            Args... args) {
    SaveToLogFFrm(flags, kLogSource, site, format, args...);
}

} // namespace basekit::chartype
