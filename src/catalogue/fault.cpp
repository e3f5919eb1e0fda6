// The one writer of the catalogue's faults.
#include <atomic>
#include <cstdarg>
#include <cstdio>

#include "basekit/diag_log.h"
#include "catalogue/check.h"
#include "catalogue/msgcat.h"

namespace catalogue {
namespace {
std::atomic<FaultSink> g_sink{nullptr};
} // namespace

void set_fault_sink(FaultSink sink) noexcept { g_sink.store(sink); }

void report_fault(const Variant& v, const char* format, ...) noexcept {
    // Formatted on the stack: the log path allocates nothing.  The texts carry names and
    // numbers only, never a text of the message.
    char text[512];
    va_list ap;
    va_start(ap, format);
    char fmt[128];
    // The common beginning "%s%s: " takes the name and the suffix; the caller's arguments follow.
    std::snprintf(fmt, sizeof fmt, "%s%s: %s", GetMsgName(v.number),
                  v.reply ? "_RET_TYPE" : "_TYPE", format + 6);
    std::vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    if (FaultSink sink = g_sink.load())
        sink(text);
    else
        SaveToLog(1, "%s", text);
}

} // namespace catalogue
