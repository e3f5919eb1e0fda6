// The generic check of received and built messages, over the generated descriptions, and the
// one writer of the catalogue's faults.  Internal to the suite: the C interface has the
// per-variant MsgCheck_<NAME>_TYPE entry points instead.
#pragma once

#include <cstddef>
#include <cstdint>

#include "catalogue/descriptor.h"

namespace catalogue {

// The check of one variant over a message of N + len readable bytes (len: the length of the
// variable area).  Every fault is one log record; true when none was found.
bool check_variant(const Variant& v, const void* msg, int32_t len) noexcept;
// The two halves of check_variant: the quick check (generated for each variant, see
// check_quick.h) answers true for a message that passes, without reporting; the exact walk
// decides any message and reports its faults in order.  They agree on every message;
// check_variant and the MsgCheck_ entry points run the walk only when the quick check says no.
bool check_variant_quick(const Variant& v, const void* msg, int32_t len) noexcept;
[[gnu::cold]] bool check_variant_exact(const Variant& v, const void* msg, int32_t len) noexcept;

// The safe check of a received message of which `capacity` bytes are readable: the variant
// comes from the header's number and FLAG_IS_RET_TYPE (none: false, nothing logged); a size
// field below N, above MSG_MAX_SIZE or above the capacity is one "- incorrect message size"
// record; otherwise the check runs with len = size - N.
bool check_message(const void* msg, size_t capacity) noexcept;

// Writes one fault of a variant: the text's first two %s are the number's name and the
// variant's suffix, the rest are the arguments given.  Goes to the diagnostic log with flag 1.
// The format is the whole text as the log shows it, "%s%s: " included.
void report_fault(const Variant& v, const char* format, ...) noexcept;

// Test seam: while set, faults go to this sink (the whole text) instead of the log.
using FaultSink = void (*)(const char* text);
void set_fault_sink(FaultSink sink) noexcept;

} // namespace catalogue
