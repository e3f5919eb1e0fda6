// The system's calls with EX_MAZOVIA names, over the platform layer: names become UTF-8 at
// the boundary, results and last errors are the platform's.
#include "basekit/exmaz_winapi.h"

#include "basekit/diag_log.h"
#include "basekit/file_diag.h"
#include "basekit/file_names.h"
#include "basekit/mazovia.h"
#include "basekit/unicode.h"
#include "platform/file_copy.h"
#include "platform/file_ops.h"
#include "platform/file_share.h"
#include "platform/last_error.h"
#include "platform/message_box.h"
#include "platform/path_map.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <memory>
#include <new>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr const char* kWinApiSource = "t/win/mwinapi";
constexpr const char* kModuleNameFormat = "mwinapi(%d) %d %u %d";
constexpr const char* kInvalidTextFormat = "mwinapi(%d)";
constexpr const char* kMathErrFormat = "mmatherr(%d)";

constexpr zplat::WinError kErrorModNotFound = 126;

// A handle value from a descriptor.  Descriptors below 3 are never handed out, so that no handle
// is NULL or one of the standard streams.
HANDLE handle_from(int fd) {
    const int high = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    const int err = errno;
    close(fd);
    if (high < 0) {
        zplat::set_last_error_from_errno(err);
        return INVALID_HANDLE_VALUE;
    }
    return reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(high));
}

bool native_name(const char* path, std::string& native) {
    return basekit::name_to_native(path, native) == basekit::NameResult::ok;
}

// The valid part of an EX_MAZOVIA text in UTF-8; invalid text is logged with `flags`.
std::string valid_utf8(const char* text, unsigned flags, int line) {
    const std::int32_t valid = ExMazStrLen(text, nullptr);
    if (text[valid] != '\0')
        basekit::file_diag(flags, nullptr, 0, kInvalidTextFormat, line);
    std::string out(static_cast<std::size_t>(EX_MAZOVIA_To_UTF8(nullptr, text, valid)), '\0');
    EX_MAZOVIA_To_UTF8(out.data(), text, valid);
    return out;
}

// The attribute calls' check of a name: invalid text is logged and fails as the system's
// conversion fails for it, with ERROR_NOT_ENOUGH_MEMORY.
bool attribute_name(const char* path, std::string& native, int line) {
    if (!path) {
        zplat::set_last_error(zplat::kErrorInvalidParameter);
        return false;
    }
    const std::int32_t valid = ExMazStrLen(path, nullptr);
    if (path[valid] != '\0') {
        basekit::file_diag(5, kWinApiSource, line, "%d %s", valid, path);
        zplat::set_last_error(zplat::kErrorNotEnoughMemory);
        return false;
    }
    return native_name(path, native);
}

bool module_native_name(HMODULE module, std::string& native) {
    if (module) {
        Dl_info info{};
        struct link_map* map = nullptr;
        if (dladdr1(module, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) == 0 || !map) {
            zplat::set_last_error(kErrorModNotFound);
            return false;
        }
        if (map->l_name && map->l_name[0] != '\0') {
            native = map->l_name;
            return true;
        }
        // The running program's own map has no name.
    }
    char exe[4096];
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe);
    if (n <= 0 || n == static_cast<ssize_t>(sizeof exe)) {
        zplat::set_last_error_from_errno(n < 0 ? errno : ENAMETOOLONG);
        return false;
    }
    native.assign(exe, static_cast<std::size_t>(n));
    return true;
}

std::atomic<ZorvaMathErrHandler> g_math_handler{nullptr};

} // namespace

HANDLE CreateFileExMaz(const char* path, uint32_t access, uint32_t share_mode, SECURITY_ATTRIBUTES*,
                       uint32_t disposition, uint32_t flags_and_attributes, HANDLE) noexcept {
    try {
        std::string native;
        if (!native_name(path, native))
            return INVALID_HANDLE_VALUE;
        zplat::OpenRequest rq;
        const bool reads = access & (GENERIC_READ | GENERIC_ALL | FILE_READ_DATA);
        const bool writes =
            access & (GENERIC_WRITE | GENERIC_ALL | FILE_WRITE_DATA | FILE_APPEND_DATA);
        // The share mode is kept by locks that need read access on the descriptor.
        rq.access = writes ? zplat::kAccessRead | zplat::kAccessWrite : zplat::kAccessRead;
        if (share_mode & ~(FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE)) {
            zplat::set_last_error(zplat::kErrorInvalidParameter);
            return INVALID_HANDLE_VALUE;
        }
        rq.share = (share_mode & FILE_SHARE_READ ? zplat::kShareRead : 0u) |
                   (share_mode & FILE_SHARE_WRITE ? zplat::kShareWrite : 0u) |
                   (share_mode & FILE_SHARE_DELETE ? zplat::kShareDelete : 0u);
        switch (disposition) {
        case CREATE_NEW:
            rq.disposition = zplat::Disposition::create_new;
            break;
        case CREATE_ALWAYS:
            rq.disposition = zplat::Disposition::create_always;
            break;
        case OPEN_EXISTING:
            rq.disposition = zplat::Disposition::open_existing;
            break;
        case OPEN_ALWAYS:
            rq.disposition = zplat::Disposition::open_always;
            break;
        case TRUNCATE_EXISTING:
            rq.disposition = zplat::Disposition::truncate_existing;
            break;
        default:
            zplat::set_last_error(zplat::kErrorInvalidParameter);
            return INVALID_HANDLE_VALUE;
        }
        rq.delete_on_close = flags_and_attributes & FILE_FLAG_DELETE_ON_CLOSE;
        rq.read_only = flags_and_attributes & FILE_ATTRIBUTE_READONLY;

        if ((flags_and_attributes & FILE_FLAG_BACKUP_SEMANTICS) &&
            rq.disposition == zplat::Disposition::open_existing) {
            zplat::FileInfo info;
            if (zplat::path_info(native, info) && (info.attributes & zplat::kAttrDirectory)) {
                std::string dir;
                if (!zplat::resolve_path(native, dir))
                    return INVALID_HANDLE_VALUE;
                const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
                if (fd < 0) {
                    zplat::set_last_error_from_errno(errno);
                    return INVALID_HANDLE_VALUE;
                }
                return handle_from(fd);
            }
        }
        std::unique_ptr<zplat::File> file = zplat::File::open(native, rq);
        if (!file && writes && !reads && zplat::last_error() == zplat::kErrorAccessDenied) {
            rq.access = zplat::kAccessWrite; // a file we may write but not read
            file = zplat::File::open(native, rq);
        }
        if (!file)
            return INVALID_HANDLE_VALUE;
        const zplat::WinError found = zplat::last_error();
        // The duplicate shares the open file description, and with it the share-mode locks;
        // closing the File object removes a delete-on-close name now.
        const int fd = fcntl(file->fd(), F_DUPFD_CLOEXEC, 3);
        const int err = errno;
        file->close();
        if (fd < 0) {
            zplat::set_last_error_from_errno(err);
            return INVALID_HANDLE_VALUE;
        }
        zplat::set_last_error(found);
        return reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(fd));
    } catch (const std::bad_alloc&) {
        zplat::set_last_error(zplat::kErrorNotEnoughMemory);
        return INVALID_HANDLE_VALUE;
    }
}

int CopyFileExMaz(const char* existing_path, const char* new_path, int fail_if_exists) noexcept {
    try {
        std::string from, to;
        if (!native_name(existing_path, from) || !native_name(new_path, to))
            return 0;
        return zplat::copy_file(from, to, fail_if_exists != 0) ? 1 : 0;
    } catch (const std::bad_alloc&) {
        zplat::set_last_error(zplat::kErrorNotEnoughMemory);
        return 0;
    }
}

int MoveFileExMaz(const char* existing_path, const char* new_path) noexcept {
    try {
        std::string from, to;
        if (!native_name(existing_path, from) || !native_name(new_path, to))
            return 0;
        return zplat::move_file(from, to, false) ? 1 : 0;
    } catch (const std::bad_alloc&) {
        zplat::set_last_error(zplat::kErrorNotEnoughMemory);
        return 0;
    }
}

uint32_t GetModuleFileNameExMaz(HMODULE module, char* buffer, int size) noexcept {
    if (size <= 0 || !buffer) {
        zplat::set_last_error(zplat::kErrorInsufficientBuffer);
        return 0;
    }
    try {
        std::string native, windows, name;
        if (!module_native_name(module, native) || !zplat::windows_path(native, windows) ||
            !basekit::name_from_native(windows, name))
            return 0;
        if (name.size() < static_cast<std::size_t>(size)) {
            std::memcpy(buffer, name.c_str(), name.size() + 1);
            return static_cast<std::uint32_t>(name.size());
        }
        std::int32_t units = 0, fitting = 0;
        ExMazStrLen(name.c_str(), &units);
        const std::int32_t bytes = ExMazStrLenMaxBytes(name.c_str(), size - 1, &fitting);
        basekit::file_diag(1, nullptr, 0, kModuleNameFormat, __LINE__, bytes,
                           static_cast<unsigned>(units), fitting);
        // A cut name is no name: nothing of it is left for a caller that ignores the result.
        buffer[0] = '\0';
        zplat::set_last_error(zplat::kErrorInsufficientBuffer);
        return 0;
    } catch (const std::bad_alloc&) {
        zplat::set_last_error(zplat::kErrorNotEnoughMemory);
        return 0;
    }
}

int MessageBoxExMaz(HWND owner, const char* text, const char* caption, int type) noexcept {
    try {
        std::string t, c;
        zplat::MessageBoxRequest box;
        box.owner = owner;
        box.type = static_cast<unsigned>(type);
        if (text) {
            t = valid_utf8(text, 1, __LINE__);
            box.text = t.c_str();
        }
        if (caption) {
            c = valid_utf8(caption, 1, __LINE__);
            box.caption = c.c_str();
        }
        return zplat::show_message_box(box);
    } catch (const std::bad_alloc&) {
        zplat::set_last_error(zplat::kErrorNotEnoughMemory);
        return 0;
    }
}

uint32_t GetFileAttributesExMaz(const char* path) noexcept {
    try {
        std::string native;
        if (!attribute_name(path, native, __LINE__))
            return INVALID_FILE_ATTRIBUTES;
        return zplat::get_attributes(native);
    } catch (const std::bad_alloc&) {
        zplat::set_last_error(zplat::kErrorNotEnoughMemory);
        return INVALID_FILE_ATTRIBUTES;
    }
}

int SetFileAttributesExMaz(const char* path, int attributes) noexcept {
    try {
        std::string native;
        if (!attribute_name(path, native, __LINE__))
            return 0;
        return zplat::set_attributes(native, static_cast<std::uint32_t>(attributes)) ? 1 : 0;
    } catch (const std::bad_alloc&) {
        zplat::set_last_error(zplat::kErrorNotEnoughMemory);
        return 0;
    }
}

SC_HANDLE CreateServiceExMaz(SC_HANDLE, const char* service_name, const char* display_name,
                             uint32_t, uint32_t, uint32_t, uint32_t, const char* binary_path,
                             const char* load_order_group, uint32_t*, const char* dependencies,
                             const char* service_start_name, const char* password) noexcept {
    // The records carry the call stack but no register record: registers and the stack near
    // them may hold the password.
    constexpr unsigned kFlags = 0x11;
    auto check = [](const char* s, int line) {
        if (s && s[ExMazStrLen(s, nullptr)] != '\0')
            basekit::file_diag(kFlags, nullptr, 0, kInvalidTextFormat, line);
    };
    check(service_name, __LINE__);
    check(display_name, __LINE__);
    check(binary_path, __LINE__);
    check(load_order_group, __LINE__);
    if (dependencies) {
        for (const char* d = dependencies; *d; d += std::strlen(d) + 1)
            check(d, __LINE__);
    }
    check(service_start_name, __LINE__);
    check(password, __LINE__);
    zplat::set_last_error(zplat::kErrorNotSupported);
    return nullptr;
}

int _matherr(ZorvaMathError* record) noexcept {
    const ZorvaMathErrHandler handler = g_math_handler.load(std::memory_order_acquire);
    if (!handler || !record)
        return 0;
    return handler(record->type);
}

ZorvaMathErrHandler set_matherr(ZorvaMathErrHandler handler) noexcept {
    ZorvaMathErrHandler expected = nullptr;
    if (g_math_handler.compare_exchange_strong(expected, handler, std::memory_order_acq_rel))
        return nullptr;
    if (expected == handler)
        return handler;
    basekit::file_diag(1, nullptr, 0, kMathErrFormat, __LINE__);
    return expected;
}
