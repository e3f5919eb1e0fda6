#include "platform/user_dirs.h"

#include "platform/file_internal.h"
#include "platform/last_error.h"
#include "platform/path_map.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zplat {

namespace {

constexpr const char* kFallbackTempRoot = "/tmp";
constexpr const char* kPrivatePrefix = "zorva-";
constexpr const char* kRuntimeName = "zorva";

const char* env(const char* name) {
    const char* v = std::getenv(name);
    return v && *v ? v : nullptr;
}

void strip_trailing(std::string& s, char sep) {
    std::size_t keep = sep == '/' ? 1 : 3; // "/" or "X:\"
    while (s.size() > keep && s.back() == sep)
        s.pop_back();
}

std::string private_name() { return kPrivatePrefix + std::to_string(geteuid()); }

bool deliver(const std::string& native, PathForm form, std::string& out) {
    if (form == PathForm::native) {
        out = native;
        return true;
    }
    return windows_path(native, out);
}

// A path the user gave in a variable, in the form asked for.
bool from_variable(const char* value, PathForm form, std::string& out) {
    std::string s;
    if (form == PathForm::native ? !resolve_path(value, s) : !full_path(value, s))
        return false;
    strip_trailing(s, form == PathForm::native ? '/' : '\\');
    out = std::move(s);
    return true;
}

} // namespace

bool ensure_private_dir(const std::string& native) {
    if (mkdir(native.c_str(), 0700) != 0 && errno != EEXIST) {
        set_error_for_path(errno, native);
        return false;
    }
    int fd = open(native.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        int err = errno;
        struct stat st;
        if (err == ELOOP || (lstat(native.c_str(), &st) == 0 && S_ISLNK(st.st_mode)))
            return fail(kErrorAccessDenied, ELOOP);
        if (err == ENOTDIR)
            return fail(kErrorDirectory, ENOTDIR);
        set_error_for_path(err, native);
        return false;
    }
    struct stat st;
    bool ok = true;
    if (fstat(fd, &st) != 0) {
        set_last_error_from_errno(errno);
        ok = false;
    } else if (st.st_uid != geteuid()) {
        set_error(kErrorAccessDenied, EACCES);
        ok = false;
    } else if ((st.st_mode & 077) != 0 && fchmod(fd, 0700) != 0) {
        set_last_error_from_errno(errno);
        ok = false;
    }
    int err = errno;
    close(fd);
    errno = err;
    return ok;
}

bool temp_dir(std::string& out, PathForm form) {
    std::string native;
    if (const char* t = env("TMPDIR")) {
        if (!resolve_path(t, native))
            return false;
        strip_trailing(native, '/');
        struct stat st;
        if (stat(native.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && detail::others_can_write(st)) {
            native += (native == "/" ? "" : "/") + private_name();
            if (!ensure_private_dir(native))
                return false;
        }
    } else {
        native = std::string(kFallbackTempRoot) + "/" + private_name();
        if (!ensure_private_dir(native))
            return false;
    }
    return deliver(native, form, out);
}

bool runtime_dir(std::string& out, PathForm form) {
    const char* r = env("XDG_RUNTIME_DIR");
    if (!r)
        return temp_dir(out, form);
    std::string native;
    if (!resolve_path(r, native))
        return false;
    strip_trailing(native, '/');
    native += (native == "/" ? "" : "/") + std::string(kRuntimeName);
    if (!ensure_private_dir(native))
        return false;
    return deliver(native, form, out);
}

bool user_data_dir(std::string& out, PathForm form) {
    for (const char* name : {"APPDATA", "USERPROFILE", "HOME"})
        if (const char* v = env(name))
            return from_variable(v, form, out);
    return fail(kErrorPathNotFound, ENOENT);
}

} // namespace zplat
