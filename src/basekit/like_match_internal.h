// What a LIKE context holds of the text, for the tests that show its use of memory stays
// within the buffers sized from the pattern.
#pragma once

#include "basekit/like_match.h"

#include <stdint.h>

namespace basekit::like {

struct WindowUse {
    int32_t held;     // bytes of text held in the window
    int32_t capacity; // bytes of each buffer
};

WindowUse window_use(const StrLikeCntx* cntx);

} // namespace basekit::like
