// The one way every failure of the socket layer is reported: to the context's error
// function, then to the process-wide one, and, unless one of them claims it, as a log line.
#pragma once

#include "sockhub/context_record.h"

#include <cstddef>
#include <cstdint>

namespace shub {

// The source tags that reports and log lines name as their place.
inline constexpr char kNetSource[] = "net";
inline constexpr char kUdpSource[] = "udp";

// Operation codes of the reports.
enum NetOp : int {
    OP_SOCKET = 0,
    OP_MEMGET = 1,
    OP_RECVFROM = 2,
    OP_RECV = 3,
    OP_BIND = 4,
    OP_SENDTO = 5,
    OP_SEND = 6,
    OP_UDP_CONNECT = 7,
    OP_ASYNCSELECT = 8,
    OP_ACCEPT = 9,
    OP_CLOSESOCKET = 10,
    OP_NOFUNC = 11,
    OP_GETHOSTBYNAME = 12,
    OP_GETHOSTNAME = 13,
    OP_SETSOCKOPT = 14,
    OP_GETSOCKNAME = 16,
    OP_GETPEERNAME = 17,
    OP_TEXT = 18,
    OP_SELECT = 19,
    OP_CREATEMUTEX = 20,
    OP_WAITMUTEX = 21,
    OP_RELEASEMUTEX = 22,
    OP_NONBLOCK = 28,
    OP_WSASOCKET = 29,
    OP_WSADUPLICATESOCKET = 30,
    OP_CERT = 31,
    OP_NOFUNC_L = 35,
    OP_CREATEEVENT = 42,
    OP_CREATEFILEMAPPING = 44,
    OP_GETEXITCODEPROCESS = 45,
    OP_MAPVIEWOFFILE = 46,
    OP_SETEVENT = 48,
    OP_WAIT_OBJECT = 49,
    OP_NOFUNC_L_L = 50,
    OP_SEND_LEN = 51,
    OP_SHUTDOWN = 52,
    OP_POLL = 53,
    OP_TCP_CONNECT = 54,
    OP_TCP_RECONNECT = 55,
    OP_TCP_SETUP = 56, // the wait for the answer to a new connection's session set-up
};

// Net error codes.
enum NetError : int {
    NE_NOMEM = -1,
    NE_DIFF_VER = -5,
    NE_TIMEOUT = -6,
    NE_REMOTE_IDLE = -7,
    NE_NO_MORE_WORKS = -3,
    NE_ADDR_IN_USE = -9,
    NE_WOULD_BLOCK = -10,
    NE_REFUSED = -12,
    NE_REQUIRE_CERT = -13,
    NE_NO_SERVER_KEY = -14,
    NE_KEY_CERT_DIFF = -15,
    NE_BAD_PRIVATE_KEY = -16,
    NE_CERT_VALIDITY = -17,
    NE_BAD_CERT = -18,
    NE_FAILURE = -19,
    NE_KEY_TOO_LONG = -20,
    NE_NOT_RSA = -21,
    NE_IDLE_CLOSED = -23,
    NE_SERVER_CLOSED = -24,
    NE_DISCONNECT_TIMEOUT = -25,
};

// The network error report.  `cntx` points at a context's handle (the first member of its
// record) or is null; `file` is a source tag or path of which the base name is logged.
void net_report(const std::uint32_t* cntx, int syserr, int nerr, int op, int line, const char* file,
                std::uintptr_t x0 = 0, std::uintptr_t x1 = 0);

// Shorthands over net_report with the "net" place.
void report_system(SockCntx* c, int op, int line, int syserr); // net error from the system code
void report_nofunc(SockCntx* c, int line, int nerr = NE_FAILURE);
void report_memget(SockCntx* c, int line);
void report_text(SockCntx* c, int line, const char* text); // operation 18

int net_error_from_system(int syserr);
int net_error_from_cert_kind(int kind);

// The description of an operation as the log prints it (at most 63 characters).
void operation_description(char (&out)[64], int op, const std::uintptr_t* extra);
// The error-name text of a report.
void error_name_text(char* out, std::size_t size, int nerr, int syserr);

// Fixed reporters, each with a log text of its own.
void report_busy_port(SockCntx* c, int port, int proto);
void report_setup_refused(SockCntx* c, int status); // -13, -14 or -15
void report_version_mismatch(SockCntx* c, std::uint32_t remote, std::uint32_t local);
void report_idle_close(SockCntx* c, const char* file, int line);
void report_server_closed(SockCntx* c, const char* file, int line);
void report_disconnect_timeout(SockCntx* c, const char* file, int line);

// The certificate library's error hook of a socket context (user value: its handle).
void cert_error_hook(void* user, const char* module, int line, const char* text, int kind);
// The hook's user value for the context of handle `icntx`.
inline void* cert_hook_user(std::uint32_t icntx) {
    return reinterpret_cast<void*>(static_cast<std::uintptr_t>(icntx));
}

} // namespace shub
