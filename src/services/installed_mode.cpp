// Permission bits for the update road's files: see installed_mode.h.
#include "services/installed_mode.h"

#include "basekit/unicode.h"
#include "platform/path_map.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace installed_mode {

namespace {

constexpr unsigned kPermissionBits = 0777;
constexpr unsigned kNewProgram = 0700;
constexpr unsigned kNewFile = 0600;
constexpr char kElfMagic[4] = {'\x7f', 'E', 'L', 'F'};

// Whether the file's first bytes are those of something the system runs.
bool starts_as_program(const std::string& native, bool& program) {
    const int fd = ::open(native.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return false;
    char head[4] = {};
    ssize_t n;
    do
        n = ::pread(fd, head, sizeof head, 0);
    while (n < 0 && errno == EINTR);
    const int err = errno;
    ::close(fd);
    if (n < 0) {
        errno = err;
        return false;
    }
    program = (n == 4 && std::memcmp(head, kElfMagic, 4) == 0) ||
              (n >= 2 && head[0] == '#' && head[1] == '!');
    return true;
}

} // namespace

bool native_of(const char* path, std::string& native) {
    const auto length = static_cast<std::int32_t>(std::strlen(path));
    std::string utf8(static_cast<std::size_t>(EX_MAZOVIA_To_UTF8(nullptr, path, length)), '\0');
    utf8.resize(static_cast<std::size_t>(EX_MAZOVIA_To_UTF8(utf8.data(), path, length)));
    return zplat::resolve_path(utf8, native);
}

bool mode_for(const char* target, const char* copy, unsigned& mode) {
    std::string target_native, copy_native;
    if (!native_of(target, target_native) || !native_of(copy, copy_native))
        return false;
    struct stat st {};
    if (::stat(target_native.c_str(), &st) == 0) {
        if (!S_ISDIR(st.st_mode)) {
            mode = st.st_mode & kPermissionBits;
            return true;
        }
        // A directory standing at the name gives nothing to a file: the copy counts as new.
    } else if (errno != ENOENT && errno != ENOTDIR) {
        return false;
    }
    bool program = false;
    if (!starts_as_program(copy_native, program))
        return false;
    mode = program ? kNewProgram : kNewFile;
    return true;
}

bool set_mode(const char* path, unsigned mode) {
    std::string native;
    if (!native_of(path, native))
        return false;
    struct stat st {};
    if (::lstat(native.c_str(), &st) != 0)
        return false;
    if (!S_ISREG(st.st_mode)) {
        errno = EINVAL;
        return false;
    }
    return ::chmod(native.c_str(), mode & kPermissionBits) == 0;
}

} // namespace installed_mode
