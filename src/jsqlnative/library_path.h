// The driver's path that jsqlnative's link builds from the path the Java side names: the
// directory part of that path (up to its last "/" or "\"), then the driver's file name.
// Header-only, since the library links nothing of the suite.
#pragma once

#include <stddef.h>
#include <string.h>

namespace jsqlnative {

constexpr size_t kPathSize = 388;
constexpr int kPathUnterminated = 120; // no NUL in the first 388 bytes
constexpr int kPathTooLong = 128;      // directory and file name do not fit into 388 bytes

// Builds the path into `out` (kPathSize bytes) from the NUL-terminated `given`, of which at
// most kPathSize bytes are read, and returns 0, kPathUnterminated or kPathTooLong.  The bytes
// are used as they are, except that a "\" in the directory part becomes "/".  A path without
// a separator gives the bare file name, which the loader looks for along its search path.
inline int BuildLibraryPath(const char* given, const char* file, char* out) {
    size_t after_separator = 0;
    size_t i = 0;
    for (; i < kPathSize; ++i) {
        out[i] = given[i];
        if (given[i] == '\0')
            break;
        if (given[i] == '/' || given[i] == '\\')
            after_separator = i + 1;
    }
    if (i == kPathSize)
        return kPathUnterminated;
    const size_t n = strlen(file) + 1;
    if (after_separator + n > kPathSize)
        return kPathTooLong;
    memcpy(out + after_separator, file, n);
    for (size_t k = 0; k < after_separator; ++k)
        if (out[k] == '\\')
            out[k] = '/';
    return 0;
}

} // namespace jsqlnative
