// The marker lives in one process-wide object that is never given up while the process runs;
// its destructor at exit removes the name, and a crash leaves a file that no longer counts.
#include "basekit/client_marker.h"

#include "basekit/crc32.h"
#include "basekit/file_diag.h"
#include "platform/last_error.h"
#include "platform/named_object.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr const char* kMarkerSource = "t/zorvacliprocess";
constexpr const char* kMarkerFormat = "ZorvaCLIENT_%x";
constexpr const char* kUserCrcFormat = "osusrcrc(%d) %u %u";

std::mutex g_marker_lock;
std::unique_ptr<zplat::LifeMarker> g_marker;

std::string marker_name(std::uint32_t pid) {
    char name[32];
    std::snprintf(name, sizeof name, kMarkerFormat, pid);
    return name;
}

} // namespace

void ZorvaCliProcess_Set(void) noexcept {
    std::lock_guard guard(g_marker_lock);
    if (g_marker)
        return;
    const int saved = errno;
    try {
        g_marker = zplat::LifeMarker::create(marker_name(static_cast<std::uint32_t>(getpid())));
    } catch (const std::bad_alloc&) {
        zplat::set_last_error(zplat::kErrorNotEnoughMemory);
    }
    if (!g_marker)
        basekit::file_diag(0, kMarkerSource, __LINE__, "%u", zplat::last_error());
    errno = saved;
}

int ZorvaCliProcess_IsValid(int64_t process_id) noexcept {
    const auto pid = static_cast<std::uint32_t>(process_id);
    if (pid == 0 || pid > 0x7FFFFFFF)
        return 0;
    const int saved = errno;
    bool alive = false;
    try {
        alive = zplat::LifeMarker::is_alive(marker_name(pid), static_cast<pid_t>(pid));
    } catch (const std::bad_alloc&) {
    }
    errno = saved;
    return alive ? 1 : 0;
}

uint32_t GetOsUserCrc(void) noexcept {
    const int saved = errno;
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer;
    try {
        buffer.resize(size > 0 ? static_cast<std::size_t>(size) : 16384);
    } catch (const std::bad_alloc&) {
        basekit::file_diag(0, nullptr, 0, kUserCrcFormat, __LINE__, ENOMEM, 0u);
        errno = saved;
        return 0;
    }
    struct passwd pw;
    struct passwd* found = nullptr;
    int rc;
    // A long record (its comment field, home and shell) may need more room than suggested.
    while ((rc = getpwuid_r(geteuid(), &pw, buffer.data(), buffer.size(), &found)) == ERANGE &&
           buffer.size() < (1u << 20)) {
        try {
            buffer.resize(buffer.size() * 2);
        } catch (const std::bad_alloc&) {
            break;
        }
    }
    // The name as the system reads it: at most 256 bytes and the NUL.
    const std::size_t length = found ? std::strlen(found->pw_name) + 1 : 0;
    if (!found || length > 257) {
        basekit::file_diag(0, nullptr, 0, kUserCrcFormat, __LINE__,
                           static_cast<unsigned>(rc ? rc : ENOENT), static_cast<unsigned>(length));
        errno = saved;
        return 0;
    }
    std::uint32_t state = 0;
    const std::uint32_t crc = TableCrc32(found->pw_name, static_cast<int>(length), &state);
    errno = saved;
    return crc;
}
