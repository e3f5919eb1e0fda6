// The builder engine: one message of any variant from its description and an argument vector
// that the generated MsgBuild_ and MsgBuildStrided_ functions pack.  Internal to the suite.
#pragma once

#include <cstdint>

#include "catalogue/descriptor.h"

namespace catalogue {

// One argument, in the order of the variant's items:
//   scalar          i (1- to 8-byte integers and bools) or f (f64)
//   str             p
//   text            size, p
//   bytes           size, p, i (the stride; 1 for the plain builder)
//   tab             i (the row count) or size (count in/out), then p, i per column
//   fixed array     i (the element count), then p, i per column (one column for scalars)
//   reserved        nothing
// A plain builder passes each column's packed element size as its stride.
union Arg {
    int64_t i;
    double f;
    const void* p;
    uint32_t* size;
};

// Builds the message or logs the fault and returns null.
void* build_message(const Variant& v, int32_t pflags, const Arg* args) noexcept;

// Test seams: the buffer's allocation and the Windows-to-EX_MAZOVIA copy of a text; null
// restores the suite heap's Amalloc and basekit's WindowsToZorvaString.
using AllocHook = void* (*)(uint64_t size);
using ConvertHook = char* (*)(const char* text);
void set_build_hooks(AllocHook alloc, ConvertHook convert) noexcept;

} // namespace catalogue
