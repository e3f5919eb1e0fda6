// For the tests and the fuzz target: every generated builder, called with its arguments taken
// from a builder-engine argument vector, so that its message can be compared with the
// engine's from the same vector.  The plain builders pass their elements' sizes as strides,
// so a vector for them carries those.
#pragma once

#include <cstdint>

#include "catalogue/build.h"
#include "catalogue/msgcat.h"

namespace catalogue::testing {

struct BuilderCall {
    int index;    // into variants()
    bool strided; // MsgBuildStrided_
    void* (*call)(int32_t pflags, const Arg* a);
};

inline const BuilderCall kBuilderCalls[] = {
#define UNPACK(index, strided, call)                                                               \
    {index, strided, [](int32_t pflags, const Arg* a) -> void* {                                   \
         (void)a;                                                                                  \
         return call;                                                                              \
     }},
#include "catalogue/build_unpack_test.inc"
#undef UNPACK
};

} // namespace catalogue::testing
