// Linux names of the unpacking's paths, through the same conversion and resolution as the file
// layer, for the two calls that it has no form of.
#include "javart/native_name.h"

#include "basekit/unicode.h"
#include "platform/path_map.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace javart {

bool name_from_utf8(const std::string& utf8, std::string& out) {
    bool ascii = true;
    for (unsigned char c : utf8)
        ascii = ascii && c < 0x80;
    if (ascii) {
        out = utf8;
        return true;
    }
    // A UTF-8 character takes at most as many EX_MAZOVIA bytes as it has bytes.
    out.assign(utf8.size() + 1, '\0');
    std::int32_t consumed = 0;
    const std::int32_t n =
        ErCh_UTF8_To_EX_MAZOVIA(out.data(), static_cast<std::int32_t>(out.size()), utf8.data(),
                                static_cast<std::int32_t>(utf8.size()), &consumed);
    if (n < 0 || consumed != static_cast<std::int32_t>(utf8.size()))
        return false;
    out.resize(static_cast<std::size_t>(n));
    return true;
}

bool native_of(const char* path, std::string& out) {
    if (!path) {
        errno = EINVAL;
        return false;
    }
    const auto length = static_cast<std::int32_t>(std::strlen(path));
    const std::int32_t need = EX_MAZOVIA_To_UTF8(nullptr, path, length);
    if (need < 0) {
        errno = EINVAL;
        return false;
    }
    std::string utf8(static_cast<std::size_t>(need), '\0');
    EX_MAZOVIA_To_UTF8(utf8.data(), path, length);
    return zplat::resolve_path(utf8, out);
}

int set_owner_execute(const char* path) {
    std::string native;
    if (!native_of(path, native))
        return -1;
    return ::chmod(native.c_str(), S_IRWXU) == 0 ? 0 : -1;
}

} // namespace javart
