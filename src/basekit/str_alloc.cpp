#include "basekit/str_alloc.h"

#include "basekit/heap.h"

#include <cerrno>
#include <cstring>

char* StrAlloc(const char* text) noexcept {
    if (!text) {
        errno = EINVAL;
        return nullptr;
    }
    const size_t size = std::strlen(text) + 1;
    auto* copy = static_cast<char*>(Amalloc(size));
    if (copy)
        std::memcpy(copy, text, size);
    return copy;
}
