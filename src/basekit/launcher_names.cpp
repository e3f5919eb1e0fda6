// Launcher name checks.  Names are plain ASCII so that they can be used as keys and file-name
// parts everywhere; cluster identifiers only keep out the characters that have a meaning in
// paths, patterns and quoting.
#include "basekit/launcher_names.h"

#include <cstring>

namespace {

constexpr int max_group_name = 30;
constexpr int max_app_id = 30;
constexpr int max_app_name = 8;
constexpr int max_cluster_ident = 30;

bool name_byte(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

// Control characters, NUL among them, pass: only the listed signs and 8-bit bytes are kept out.
bool cluster_byte(unsigned char c) {
    static constexpr char forbidden[] = "\"$%()*/:<>?[\\{}|";
    return c < 0x80 && !std::memchr(forbidden, c, sizeof forbidden - 1);
}

// The shared rules of the identifier checks.
template <bool (*Allowed)(unsigned char)> int check_ident(const char* text, int length, int max) {
    // Only whether the text is longer than the limit matters, so the scan stops just past it.
    if (length < 0)
        length = static_cast<int>(strnlen(text, static_cast<size_t>(max) + 1));
    if (length == 0)
        return -1;
    if (length > max)
        return -2;
    for (int i = 0; i < length; ++i)
        if (!Allowed(static_cast<unsigned char>(text[i])))
            return -3;
    return length;
}

} // namespace

int LnUtilsCheckGroupName(const char* name, int length) noexcept {
    const int examined = (length >= 0 && length <= max_group_name) ? length : max_group_name + 1;
    for (int i = 0; i < examined; ++i) {
        const auto c = static_cast<unsigned char>(name[i]);
        if (name_byte(c))
            continue;
        return c == 0 ? i : -1;
    }
    return examined > max_group_name ? -2 : examined;
}

int LnUtilsCheckAppId(const char* id, int length) noexcept {
    return check_ident<name_byte>(id, length, max_app_id);
}

int LnUtilsCheckAppName(const char* name, int length) noexcept {
    return check_ident<name_byte>(name, length, max_app_name);
}

int LnUtilsCheckAppClusterIdent(const char* id, int length) noexcept {
    return check_ident<cluster_byte>(id, length, max_cluster_ident);
}
