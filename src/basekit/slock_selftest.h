// The self-test of the interlocked primitives.
#pragma once

#include "platform/api.h"

#include <stdint.h>

ZORVA_BEGIN_DECLS

// Applies every interlocked primitive to variables of its own and checks each result and each
// variable afterwards.  Each failed check writes a log record (flags 4, source "s/slocktst",
// the check's number in place of a line) and the test goes on.  The arguments do not change
// the test.  Returns 0 when every check passed, else -1.
ZORVA_API int32_t TestSLockI64(int64_t arg1, int64_t arg2, int64_t arg3,
                               int64_t arg4) ZORVA_NOEXCEPT;

ZORVA_END_DECLS
