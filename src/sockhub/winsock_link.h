// The link table of the socket library: 35 calls bound by name on the first WinNetInit, each
// entry holding a link stub (a log line and a failure value) until then and again after the
// library is unloaded.  Every socket call of this library goes through the wrappers below
// (ws_send, ws_select, ...), which call through the table and return the result unchanged.
// The stubs of socket and accept give "no socket", never 0: descriptor 0 is a real file
// here, and a stub's socket must not be taken for one and closed later.
#pragma once

#include "platform/socket_calls.h"

#include <cstdint>
#include <type_traits>

namespace shub {

namespace wsd = zplat::ws;

// Position, name and type of every entry, in table order.
#define SHUB_WINSOCK_CALLS(X)                                                                      \
    X(0, send, int(wsd::Socket, const char*, int, int), 0, true)                                   \
    X(1, sendto, int(wsd::Socket, const char*, int, int, const sockaddr*, int), 0, true)           \
    X(2, recv, int(wsd::Socket, char*, int, int), 0, true)                                         \
    X(3, recvfrom, int(wsd::Socket, char*, int, int, sockaddr*, int*), 0, true)                    \
    X(4, closesocket, int(wsd::Socket), 0, true)                                                   \
    X(5, WSAAsyncSelect, int(wsd::Socket, void*, std::uint32_t, std::int32_t), 0, true)            \
    X(6, accept, wsd::Socket(wsd::Socket, sockaddr*, int*), -1, true)                              \
    X(7, listen, int(wsd::Socket, int), 0, true)                                                   \
    X(8, bind, int(wsd::Socket, const sockaddr*, int), 0, true)                                    \
    X(9, socket, wsd::Socket(int, int, int), -1, true)                                             \
    X(10, htonl, std::uint32_t(std::uint32_t), 0, true)                                            \
    X(11, getservbyname, wsd::ServEnt*(const char*, const char*), 0, true)                         \
    X(12, gethostbyname, wsd::HostEnt*(const char*), 0, true)                                      \
    X(13, gethostname, int(char*, int), 0, true)                                                   \
    X(14, connect, int(wsd::Socket, const sockaddr*, int), 0, true)                                \
    X(15, WSACleanup, int(), 0, false)                                                             \
    X(16, WSAStartup, int(std::uint16_t, wsd::WsaData*), 0, false)                                 \
    X(17, WSAGetLastError, int(), 0, false)                                                        \
    X(18, WSASetLastError, void(int), 0, true)                                                     \
    X(19, WSAIsBlocking, int(), 0, true)                                                           \
    X(20, WSACancelBlockingCall, int(), 0, true)                                                   \
    X(21, ioctlsocket, int(wsd::Socket, std::int32_t, std::uint32_t*), 0, true)                    \
    X(22, getsockopt, int(wsd::Socket, int, int, char*, int*), 0, true)                            \
    X(23, setsockopt, int(wsd::Socket, int, int, const char*, int), 0, true)                       \
    X(24, WSASetBlockingHook, wsd::BlockingHook(wsd::BlockingHook), 0, true)                       \
    X(25, getpeername, int(wsd::Socket, sockaddr*, int*), 0, true)                                 \
    X(26, getsockname, int(wsd::Socket, sockaddr*, int*), 0, true)                                 \
    X(27, WSASocketA, wsd::Socket(int, int, int, void*, std::uint32_t, std::uint32_t), -1, true)   \
    X(28, WSADuplicateSocketA, int(wsd::Socket, std::uint32_t, void*), -1, true)                   \
    X(29, shutdown, int(wsd::Socket, int), -1, true)                                               \
    X(30, select, int(int, wsd::FdSet*, wsd::FdSet*, wsd::FdSet*, const wsd::TimeVal*), -1, true)  \
    X(31, ntohs, std::uint16_t(std::uint16_t), 0xFFFF, true)                                       \
    X(32, ntohl, std::uint32_t(std::uint32_t), 0xFFFFFFFF, true)                                   \
    X(33, htons, std::uint16_t(std::uint16_t), 0xFFFF, true)                                       \
    X(34, __WSAFDIsSet, int(wsd::Socket, wsd::FdSet*), -1, true)

inline constexpr int kWinsockCalls = 35;

struct WinsockLinks {
#define SHUB_LINK_FIELD(pos, name, sig, stub, logs) std::add_pointer_t<sig> name;
    SHUB_WINSOCK_CALLS(SHUB_LINK_FIELD)
#undef SHUB_LINK_FIELD
};

extern WinsockLinks g_links;

#define SHUB_LINK_WRAPPER(pos, name, sig, stub, logs)                                              \
    template <typename... A> inline auto ws_##name(A... a) { return (g_links.name)(a...); }
SHUB_WINSOCK_CALLS(SHUB_LINK_WRAPPER)
#undef SHUB_LINK_WRAPPER

// The name of an entry ("send"), for the tests.
const char* winsock_call_name(int position);
// True when the entry holds its link stub.
bool winsock_entry_is_stub(int position);

// Milliseconds of a monotonic clock, the tick count of the library.
std::uint32_t tick_count();

} // namespace shub
