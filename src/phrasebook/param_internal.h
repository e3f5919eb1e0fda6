// Pieces shared by the packer and the renderer.
#pragma once

#include "phrasebook/text_units.h"
#include "phrasebook/zorva_param.h"

#include <cstdarg>
#include <cstdint>

namespace phrasebook {

// The most of a parameter text that is packed or shown.
inline constexpr int kMaxParamText = 121;

// An acronym's context text (looked up once, so that a translation whose parameters differ is
// logged once per call) with its parameters and the caller's values for them.
struct Prepared {
    const char* cntx = nullptr;
    ParamSpec spec;
    int64_t slots[10] = {};
};

// Looks the context text up and reads spec.count values: texts as pointers, numbers as 64-bit
// integers.
void prepare(Prepared& p, const char* acr, va_list values);

// The parameter source over a Prepared's slots (`user` is the slot array).
int64_t slot_source(void* user, int index, int limit);

// Renders context text `t` through `sink`, or only measures when `sink` is NULL.  Returns the
// render count.
int render_context(const char* t, ParamTextOut* sink, ZorvaParamSource source, void* user);

// The library's buffer sink: appends every piece while it fits whole, then the longest run of
// whole characters that leaves room for the NUL, then nothing more.  The buffer always holds a
// NUL-terminated text.
struct BufferOut {
    ParamTextOut base;
    char* buf;
    int used;
    int capacity; // at least 1
    bool full;
};

void buffer_out_init(BufferOut& b, char* buf, int capacity);

} // namespace phrasebook
