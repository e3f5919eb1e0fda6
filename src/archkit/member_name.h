// The check every unpacker of the system applies to an archive member's name before the name
// becomes a path below a destination directory.  A refused name must not be written at all:
// it would land outside the destination (an absolute path, a drive, a ".." step).  Either
// separator counts, since names reach the system's paths with both.
//
// A member that its archive marks as a symbolic link is written as a regular file holding the
// link's target text, never as a link: a link could point the members after it anywhere.
#pragma once

#include <string_view>

namespace archkit {

// True when `name` may be joined to a destination directory as it stands.
inline bool member_name_is_safe(std::string_view name) {
    if (name.empty())
        return false;
    if (name[0] == '/' || name[0] == '\\')
        return false;
    if (name.size() >= 2 && name[1] == ':' &&
        ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z')))
        return false;
    std::size_t start = 0;
    while (start <= name.size()) {
        std::size_t end = name.find_first_of("/\\", start);
        if (end == std::string_view::npos)
            end = name.size();
        if (name.substr(start, end - start) == "..")
            return false;
        start = end + 1;
    }
    return true;
}

} // namespace archkit
