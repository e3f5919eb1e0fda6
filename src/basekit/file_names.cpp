#include "basekit/file_names.h"

#include "basekit/mazovia.h"
#include "platform/last_error.h"

#include <cerrno>
#include <cstdint>

namespace basekit {

namespace {

std::size_t first_non_ascii(std::string_view s) {
    for (std::size_t i = 0; i < s.size(); ++i)
        if (static_cast<unsigned char>(s[i]) >= 0x80)
            return i;
    return std::string_view::npos;
}

} // namespace

NameResult name_to_native(const char* name, std::string& native, std::size_t* bad_at) {
    if (!name) {
        zplat::set_error(zplat::kErrorInvalidParameter, EINVAL);
        if (bad_at)
            *bad_at = 0;
        return NameResult::invalid;
    }
    const std::int32_t valid = ExMazStrLen(name, nullptr);
    if (name[valid] != '\0') {
        zplat::set_error(zplat::kErrorInvalidParameter, EINVAL);
        if (bad_at)
            *bad_at = static_cast<std::size_t>(valid);
        return NameResult::invalid;
    }
    std::string_view s(name, static_cast<std::size_t>(valid));
    if (first_non_ascii(s) != std::string_view::npos) {
        zplat::set_error(zplat::kErrorInvalidName, EILSEQ);
        return NameResult::unconvertible;
    }
    native.assign(s);
    return NameResult::ok;
}

bool name_from_native(std::string_view native, std::string& name) {
    if (first_non_ascii(native) != std::string_view::npos) {
        zplat::set_error(zplat::kErrorInvalidName, EILSEQ);
        return false;
    }
    name.assign(native);
    return true;
}

} // namespace basekit
