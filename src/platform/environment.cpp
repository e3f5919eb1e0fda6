#include "platform/environment.h"

#include <cstring>
#include <unistd.h>

namespace zplat {

namespace {

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// The value of `entry` ("NAME=value") when its name is `name`, compared exactly or ignoring
// ASCII case.
const char* value_if_named(const char* entry, const char* name, std::size_t length, bool fold) {
    for (std::size_t i = 0; i < length; ++i) {
        const char e = entry[i];
        if (e == '\0' || e == '=')
            return nullptr;
        if (fold ? ascii_lower(e) != ascii_lower(name[i]) : e != name[i])
            return nullptr;
    }
    return entry[length] == '=' ? entry + length + 1 : nullptr;
}

} // namespace

const char* environment_value(const char* name, std::size_t length) {
    if (!name || length == 0 || std::memchr(name, '=', length) || std::memchr(name, '\0', length))
        return nullptr;
    if (!environ)
        return nullptr;
    for (char** e = environ; *e; ++e)
        if (const char* v = value_if_named(*e, name, length, false))
            return v;
    for (char** e = environ; *e; ++e)
        if (const char* v = value_if_named(*e, name, length, true))
            return v;
    return nullptr;
}

} // namespace zplat
