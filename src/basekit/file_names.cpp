#include "basekit/file_names.h"

#include "basekit/mazovia.h"
#include "basekit/unicode.h"
#include "platform/last_error.h"

#include <cerrno>
#include <climits>
#include <cstdint>

namespace basekit {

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
    // Valid text always has a UTF-8 form: every character of the basic plane has one.
    const std::int32_t size = EX_MAZOVIA_To_UTF8(nullptr, name, valid);
    native.resize(static_cast<std::size_t>(size));
    EX_MAZOVIA_To_UTF8(native.data(), name, valid);
    return NameResult::ok;
}

bool name_from_native(std::string_view native, std::string& name) {
    if (native.size() > INT_MAX / 2) {
        zplat::set_error(zplat::kErrorFilenameExcedRange, ENAMETOOLONG);
        return false;
    }
    const auto len = static_cast<std::int32_t>(native.size());
    // A UTF-8 character of n bytes takes at most 3 bytes here (n >= 2) or 1 byte (n == 1).
    name.resize(native.size() * 2 + 1);
    std::int32_t consumed = 0;
    const std::int32_t written = ErCh_UTF8_To_EX_MAZOVIA(
        name.data(), static_cast<std::int32_t>(name.size()), native.data(), len, &consumed);
    // A name the system cannot hold exactly (invalid UTF-8, a character outside the supported
    // set) is not passed on in a changed form.
    if (written < 0 || consumed != len) {
        name.clear();
        zplat::set_error(zplat::kErrorInvalidName, EILSEQ);
        return false;
    }
    name.resize(static_cast<std::size_t>(written));
    return true;
}

} // namespace basekit
