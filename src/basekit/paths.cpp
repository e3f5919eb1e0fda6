// Directory calls, links, path queries and the name helpers.
#include "basekit/paths.h"

#include "basekit/file_common.h"
#include "basekit/file_diag.h"
#include "basekit/file_names.h"
#include "basekit/mazovia.h"
#include "basekit/win_errno.h"
#include "basekit/wildmask.h"
#include "platform/dir_tree.h"
#include "platform/file_ops.h"
#include "platform/last_error.h"
#include "platform/path_map.h"

#include <cerrno>
#include <cstring>
#include <new>
#include <string>

namespace {

using basekit::kFileLayerSource;

constexpr std::size_t kMaxExtChangeResult = 388;

bool is_sep(char c) { return c == '\\' || c == '/'; }

// A name argument of PathsEqual and _Link: NULL, empty or invalid text is logged and refused.
bool checked_name(const char* path, std::string& native, int line) {
    if (path && *path) {
        const std::int32_t valid = ExMazStrLen(path, nullptr);
        if (path[valid] == '\0')
            return basekit::name_to_native(path, native) == basekit::NameResult::ok;
    }
    basekit::file_diag(5, kFileLayerSource, line, "%s", path ? path : "");
    zplat::set_error(zplat::kErrorInvalidParameter, EINVAL);
    return false;
}

// The number of leading bytes of `s` that hold whole characters within `n` bytes; a lead byte
// of a three-byte character is not split from its two bytes.
std::size_t whole_characters(const char* s, std::size_t n) {
    std::size_t i = 0;
    while (i < n && s[i]) {
        const std::size_t len = static_cast<unsigned char>(s[i]) >= 0xFC ? 3 : 1;
        if (i + len > n)
            break;
        i += len;
    }
    return i;
}

// The last separator at or after index 1, or NULL.
const char* last_separator(const char* path, bool slash, bool backslash) {
    const char* p = path + std::strlen(path);
    while (--p > path)
        if ((backslash && *p == '\\') || (slash && *p == '/'))
            return p;
    return nullptr;
}

template <class F> int with_name(const char* path, int line, F&& call) {
    try {
        std::string native;
        if (!basekit::path_argument(path, native, line))
            return -1;
        return call(native) ? 0 : basekit::mapped_failure();
    } catch (const std::bad_alloc&) {
        zplat::set_error(zplat::kErrorNotEnoughMemory, ENOMEM);
        return -1;
    }
}

unsigned deliver(const std::string& windows, unsigned size, char* buffer, bool empty_on_short,
                 char** file_part) {
    std::string name;
    if (!basekit::name_from_native(windows, name))
        return 0;
    const auto length = static_cast<unsigned>(name.size());
    if (length < size && buffer) {
        std::memcpy(buffer, name.c_str(), name.size() + 1);
        if (file_part) {
            const char* last = buffer + name.size();
            while (last > buffer && !is_sep(last[-1]))
                --last;
            *file_part = *last ? const_cast<char*>(last) : nullptr;
        }
    } else if (empty_on_short && size != 0 && buffer) {
        buffer[0] = '\0';
    }
    return length;
}

} // namespace

int _Mkdir(const char* path) noexcept {
    return with_name(path, __LINE__,
                     [](const std::string& n) { return zplat::create_directory(n); });
}

int _Chdir(const char* path) noexcept {
    return with_name(path, __LINE__,
                     [](const std::string& n) { return zplat::set_current_directory(n); });
}

int _Rmdir(const char* path) noexcept {
    return with_name(path, __LINE__,
                     [](const std::string& n) { return zplat::remove_directory(n); });
}

int _RmdirAll(const char* path) noexcept {
    try {
        std::string native;
        if (!path || basekit::name_to_native(path, native) != basekit::NameResult::ok) {
            basekit::file_diag(1, kFileLayerSource, __LINE__, "%s", path ? path : "");
            zplat::set_error(zplat::kErrorInvalidParameter, EINVAL);
            return -1;
        }
        return zplat::remove_tree(native) ? 0 : basekit::mapped_failure();
    } catch (const std::bad_alloc&) {
        zplat::set_error(zplat::kErrorNotEnoughMemory, ENOMEM);
        return -1;
    }
}

int PathsEqual(const char* path1, const char* path2) noexcept {
    try {
        std::string a, b;
        if (!checked_name(path1, a, __LINE__))
            return -1;
        if (!checked_name(path2, b, __LINE__))
            return -2;
        // A directory given with its trailing separator (a drive root too) is the directory.
        if (is_sep(a.back()))
            a += '.';
        if (is_sep(b.back()))
            b += '.';
        zplat::FileInfo ia, ib;
        if (!zplat::open_info(a, ia)) {
            basekit::mapped_failure();
            return -1;
        }
        if (!zplat::open_info(b, ib)) {
            basekit::mapped_failure();
            return -2;
        }
        return ia.volume == ib.volume && ia.index == ib.index ? 0 : 1;
    } catch (const std::bad_alloc&) {
        zplat::set_error(zplat::kErrorNotEnoughMemory, ENOMEM);
        return -2;
    }
}

int _Link(const char* existing_path, const char* new_path) noexcept {
    try {
        std::string from, to;
        if (!checked_name(existing_path, from, __LINE__) || !checked_name(new_path, to, __LINE__))
            return -1;
        return zplat::create_hard_link(from, to) ? 0 : basekit::mapped_failure();
    } catch (const std::bad_alloc&) {
        zplat::set_error(zplat::kErrorNotEnoughMemory, ENOMEM);
        return -1;
    }
}

char* FileExt(const char* name) noexcept {
    const char* end = name + std::strlen(name);
    for (const char* p = end - 1; p > name; --p) {
        if (*p == '.')
            return const_cast<char*>(p + 1);
        if (*p == '\\')
            break;
    }
    return const_cast<char*>(end);
}

char* FileExtChange(char* name, const char* extension) noexcept {
    const auto dot_after = static_cast<std::size_t>(FileExt(name) - name);
    char* ext = name + dot_after;
    // FileExt never takes the first byte for the dot.
    const bool has_dot = dot_after >= 2 && name[dot_after - 1] == '.';
    if (*extension == '\0') {
        if (has_dot)
            ext[-1] = '\0';
        return name;
    }
    std::size_t base; // bytes before the dot
    if (has_dot) {
        base = static_cast<std::size_t>(ext - 1 - name);
    } else {
        base = std::strlen(name);
    }
    const std::size_t ext_len = whole_characters(extension, kMaxExtChangeResult - 1);
    if (base + 1 + ext_len > kMaxExtChangeResult)
        base = whole_characters(name, kMaxExtChangeResult - 1 - ext_len);
    name[base] = '.';
    std::memmove(name + base + 1, extension, ext_len);
    name[base + 1 + ext_len] = '\0';
    return name;
}

char* FilePath(char* path) noexcept {
    if (const char* sep = last_separator(path, false, true))
        path[sep - path + 1] = '\0';
    else
        path[0] = '\0';
    return path;
}

char* FileName(const char* path) noexcept {
    const char* sep = last_separator(path, false, true);
    return const_cast<char*>(sep ? sep + 1 : path);
}

char* FileNameEx(const char* path, int flag) noexcept {
    const char* sep = last_separator(path, true, (flag & 0xFF) != 0);
    return const_cast<char*>(sep ? sep + 1 : path);
}

char* AddFileName(char* directory, unsigned size, const char* name) noexcept {
    if (!directory || !name || size == 0)
        return directory;
    const std::size_t len = std::strlen(directory);
    const std::size_t sep = len > 0 && directory[len - 1] != '\\' ? 1 : 0;
    if (len + sep + 1 > size)
        return directory; // not even the NUL would fit after the separator
    const std::size_t room = size - len - sep - 1;
    const std::size_t take = whole_characters(name, room);
    if (sep)
        directory[len] = '\\';
    std::memmove(directory + len + sep, name, take);
    directory[len + sep + take] = '\0';
    return directory;
}

int PathTestMaskEx(const char* mask, const char* name) noexcept { return TstMskNoCase(mask, name); }

unsigned GetFullPathNameExMaz(const char* path, unsigned size, char* buffer,
                              char** file_part) noexcept {
    try {
        std::string native, full;
        if (!path) {
            zplat::set_last_error(zplat::kErrorInvalidParameter);
            return 0;
        }
        if (!basekit::path_argument(path, native, __LINE__) || !zplat::full_path(native, full))
            return 0;
        return deliver(full, size, buffer, false, file_part);
    } catch (const std::bad_alloc&) {
        zplat::set_last_error(zplat::kErrorNotEnoughMemory);
        return 0;
    }
}

unsigned GetCurrentDirectoryExMaz(unsigned size, char* buffer) noexcept {
    try {
        std::string dir;
        if (!zplat::current_directory(dir))
            return 0;
        return deliver(dir, size, buffer, true, nullptr);
    } catch (const std::bad_alloc&) {
        zplat::set_last_error(zplat::kErrorNotEnoughMemory);
        return 0;
    }
}
