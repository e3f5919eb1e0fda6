// Binding and start-up of the socket library, WinNetInit and WinNetDone, and its end at
// unload.
#include "sockhub/winsock_link.h"

#include "basekit/diag_log.h"
#include "basekit/format.h"
#include "platform/last_error.h"
#include "sockhub/contexts.h"
#include "sockhub/net_address.h"
#include "sockhub/net_error.h"
#include "sockhub/net_stats.h"
#include "sockhub/sockhub.h"

#include <ctime>
#include <type_traits>

namespace shub {

namespace {

constexpr const char* kCallNames[kWinsockCalls] = {
#define SHUB_LINK_NAME(pos, name, sig, stub, logs) #name,
    SHUB_WINSOCK_CALLS(SHUB_LINK_NAME)
#undef SHUB_LINK_NAME
};

constexpr char kInvalidLink[] = "Invalid link to winsock :%s";

template <int Pos, typename Sig> struct LinkStub;
template <int Pos, typename R, typename... A> struct LinkStub<Pos, R(A...)> {
    static constexpr long long value() {
        constexpr long long values[] = {
#define SHUB_LINK_VALUE(pos, name, sig, stub, logs) stub,
            SHUB_WINSOCK_CALLS(SHUB_LINK_VALUE)
#undef SHUB_LINK_VALUE
        };
        return values[Pos];
    }
    static constexpr bool logs() {
        constexpr bool flags[] = {
#define SHUB_LINK_LOGS(pos, name, sig, stub, logs) logs,
            SHUB_WINSOCK_CALLS(SHUB_LINK_LOGS)
#undef SHUB_LINK_LOGS
        };
        return flags[Pos];
    }
    static R call(A...) {
        if constexpr (logs())
            SaveToLog(0, kInvalidLink, kCallNames[Pos]);
        if constexpr (std::is_void_v<R>)
            return;
        else if constexpr (std::is_pointer_v<R>)
            return nullptr;
        else
            return static_cast<R>(value());
    }
};

constexpr WinsockLinks stub_links() {
    return WinsockLinks{
#define SHUB_LINK_STUB(pos, name, sig, stub, logs) &LinkStub<pos, sig>::call,
        SHUB_WINSOCK_CALLS(SHUB_LINK_STUB)
#undef SHUB_LINK_STUB
    };
}
constexpr WinsockLinks kStubs = stub_links();

void* entry(WinsockLinks& links, int position) {
    void* out = nullptr;
    int i = 0;
#define SHUB_LINK_GET(pos, name, sig, stub, logs)                                                  \
    if (i++ == position)                                                                           \
        out = reinterpret_cast<void*>(links.name);
    SHUB_WINSOCK_CALLS(SHUB_LINK_GET)
#undef SHUB_LINK_GET
    return out;
}

bool g_loaded = false;
bool g_started = false;
void* g_kept_pointer = nullptr;
std::uint32_t g_start_tick = 0;

// Cancels a blocking call that has gone on for more than ten seconds since the start.
int blocking_hook() {
    if (tick_count() - g_start_tick > 10000)
        ws_WSACancelBlockingCall();
    return 0;
}

// Loads the library and fetches every call by name; false when it cannot be loaded.
bool bind_library() {
    if (!zplat::ws::load_library()) {
        SaveToLog(0, "LoadLibrary( \"winsock\" ) failed with exit code %d",
                  static_cast<int>(zplat::last_error()));
        return false;
    }
    g_loaded = true;
    WinsockLinks bound = kStubs;
    bool found[kWinsockCalls];
    int i = 0;
#define SHUB_LINK_BIND(pos, name, sig, stub, logs)                                                 \
    if (void* f = zplat::ws::find_call(#name)) {                                                   \
        bound.name = reinterpret_cast<std::add_pointer_t<sig>>(f);                                 \
        found[i] = true;                                                                           \
    } else {                                                                                       \
        found[i] = false;                                                                          \
    }                                                                                              \
    ++i;
    SHUB_WINSOCK_CALLS(SHUB_LINK_BIND)
#undef SHUB_LINK_BIND
    for (int p = kWinsockCalls - 1; p >= 0; --p) {
        if (!found[p]) {
            char where[32];
            zsnprintf(where, sizeof where, "na pozycji %d", p);
            SaveToLog(0, kInvalidLink, where);
        }
    }
    g_links = bound;
    return true;
}

// The library's end at unload.
struct Unload {
    ~Unload() {
        int rc = ws_WSACleanup();
        if (rc != 0 && ws_WSAGetLastError() == zplat::ws::kWsaEinprogress) {
            ws_WSACancelBlockingCall();
            rc = ws_WSACleanup();
        }
        if (rc == 0) {
            g_links = kStubs;
            g_loaded = false;
        }
    }
};
Unload g_unload;

} // namespace

WinsockLinks g_links = kStubs;

const char* winsock_call_name(int position) {
    return position >= 0 && position < kWinsockCalls ? kCallNames[position] : nullptr;
}

bool winsock_entry_is_stub(int position) {
    WinsockLinks stubs = kStubs;
    return position >= 0 && position < kWinsockCalls &&
           entry(g_links, position) == entry(stubs, position);
}

std::uint32_t tick_count() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(ts.tv_sec) * 1000 +
                                      static_cast<std::uint64_t>(ts.tv_nsec) / 1000000);
}

} // namespace shub

using namespace shub;

extern "C" {

int WinNetInit(void* reserved, int) ZORVA_NOEXCEPT {
    try {
        if (g_started)
            return 0;
        g_kept_pointer = nullptr;
        if (!bind_library())
            return -1;
        zplat::ws::WsaData data;
        if (ws_WSAStartup(static_cast<std::uint16_t>(0x0202), &data) != 0)
            return -1;
        zplat::ws::BlockingHook previous = ws_WSASetBlockingHook(&blocking_hook);
        g_start_tick = tick_count();
        if (!make_local_host_name()) {
            ws_WSASetBlockingHook(previous);
            return -1;
        }
        ws_WSASetBlockingHook(previous);
        g_kept_pointer = reserved;
        g_started = true;
        return 0;
    } catch (...) {
        return -1;
    }
}

int WinNetDone(int force) ZORVA_NOEXCEPT {
    try {
        if (!close_every_context(force))
            return 0;
        end_net_stats();
        free_local_host_name();
        SaveToLogDone();
        g_kept_pointer = nullptr;
    } catch (...) {
    }
    return 0;
}

void DoTCPCommand(void) ZORVA_NOEXCEPT {}

} // extern "C"
