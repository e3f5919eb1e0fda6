// The wait event: made by the process to be waited for, watched by name by the waiter.
#include "services/update_wait.h"

#include "basekit/diag_log.h"
#include "basekit/format.h"
#include "platform/last_error.h"
#include "platform/named_event.h"

#include <cerrno>
#include <ctime>
#include <memory>
#include <mutex>
#include <unistd.h>
#include <vector>

namespace {

constexpr char kNameFormat[] = "syncerc_%x";
constexpr char kArgumentFormat[] = "-wp%x";
constexpr std::uint32_t kMaxNumbers = 65536;
constexpr long kPollNs = 10L * 1000 * 1000;

// The events this process made: kept open until it ends, never set, never closed.
std::mutex g_lock;
std::vector<std::unique_ptr<zplat::NamedEvent>>* g_events = nullptr;

int format_number(char* out, int size, const char* format, std::uint32_t number) {
    if (!out || size <= 0)
        return -1;
    return zsnprintf(out, static_cast<std::uint64_t>(size), format, number);
}

} // namespace

extern "C" {

int WaitEventName(char* out, int size, uint32_t number) noexcept {
    return format_number(out, size, kNameFormat, number);
}

int WaitArgument(char* out, int size, uint32_t number) noexcept {
    return format_number(out, size, kArgumentFormat, number);
}

int UpdateWaitCreate(const char* source, uint32_t* number) noexcept try {
    std::uint32_t n = static_cast<std::uint32_t>(getpid());
    for (std::uint32_t tries = 0; tries < kMaxNumbers; ++tries, ++n) {
        char name[UPDATE_WAIT_TEXT_SIZE];
        const int length = WaitEventName(name, sizeof name, n);
        if (length >= UPDATE_WAIT_TEXT_SIZE - 1)
            SaveToLogFFrm(0, source, __LINE__, "%d", length);
        bool created = false;
        std::unique_ptr<zplat::NamedEvent> event =
            zplat::NamedEvent::create_or_open(name, false, false, created);
        if (!event) {
            SaveToLogFFrm(0, source, __LINE__, "%u %u", n, zplat::last_error());
            continue;
        }
        std::lock_guard guard(g_lock);
        if (!g_events)
            g_events = new std::vector<std::unique_ptr<zplat::NamedEvent>>();
        g_events->push_back(std::move(event));
        if (number)
            *number = n;
        return 0;
    }
    errno = EAGAIN;
    return -1;
} catch (...) {
    errno = ENOMEM;
    return -1;
}

void WaitForSyncEvent(const char* source, uint32_t number) noexcept try {
    char name[64];
    const int length = WaitEventName(name, sizeof name, number);
    if (length >= 63)
        SaveToLogFFrm(0, source, __LINE__, "%d", length);
    for (;;) {
        std::unique_ptr<zplat::NamedEvent> event = zplat::NamedEvent::open(name);
        if (!event) {
            if (zplat::last_error() != zplat::kErrorFileNotFound)
                SaveToLogFFrm(0, source, __LINE__, "%u", zplat::last_error());
            return;
        }
        event.reset();
        struct timespec pause {
            0, kPollNs
        };
        while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
        }
    }
} catch (...) {
    SaveToLogFFrm(0, source, __LINE__, "no memory");
}

} // extern "C"
