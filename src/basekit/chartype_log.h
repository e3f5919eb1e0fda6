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
};

// Writes one record: source kLogSource, line `site`, the formatted text.
template <class... Args>
[[gnu::noinline, gnu::cold]] void log(LogSite site, const char* format, Args... args) {
    SaveToLogFFrm(kLogFlags, kLogSource, site, format, args...);
}

} // namespace basekit::chartype
