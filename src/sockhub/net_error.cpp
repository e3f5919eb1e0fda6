// Error reports of the socket layer.  Log texts with Polish letters are kept in the Mazovia
// code page, as every text of the system's log.
#include "sockhub/net_error.h"

#include "basekit/diag_log.h"
#include "basekit/format.h"
#include "sockhub/registry.h"

#include <cstring>

namespace shub {

namespace {

SockErrFunc g_err_func = nullptr;
void* g_err_user = nullptr;

const char* operation_name(int op) {
    switch (op) {
    case 0:
        return "socket";
    case 1:
        return "SockMemGet";
    case 2:
        return "recvfrom";
    case 3:
        return "recv";
    case 4:
        return "bind";
    case 5:
        return "sendto";
    case 6:
        return "send";
    case 7:
        return "udp_connect";
    case 8:
        return "WSAAsyncSelect";
    case 9:
        return "Accept";
    case 10:
        return "closesocket";
    case 11:
        return "NOFUNC";
    case 12:
        return "gethostbyname";
    case 13:
        return "gethostname";
    case 14:
        return "setsockopt";
    case 16:
        return "getsockname";
    case 17:
        return "getpeername";
    case 18:
        return "";
    case 19:
        return "select";
    case 20:
        return "CreateMutex";
    case 21:
        return "WaitForSingleObject";
    case 22:
        return "ReleaseMutex";
    case 23:
        return "semget";
    case 24:
        return "semctl";
    case 25:
        return "semop";
    case 29:
        return "WSASocket";
    case 30:
        return "WSADuplicateSocket";
    case 31:
        return "";
    case 32:
        return "getcwd";
    case 33:
        return "chdir";
    case 34:
        return "unlink";
    case 35:
        return "NOFUNC_L";
    case 38:
        return "sigaction";
    case 39:
        return "sigprocmask";
    case 40:
        return "sendmsg";
    case 41:
        return "recvmsg";
    case 42:
        return "CreateEvent";
    case 44:
        return "CreateFileMapping";
    case 45:
        return "GetExitCodeProcess";
    case 46:
        return "MapViewOfFile";
    case 47:
        return "ResumeThread";
    case 48:
        return "SetEvent";
    case 49:
        return "WaitForSingleObject";
    case 50:
        return "NOFUNC_L_L";
    case 51:
        return "send";
    case 52:
        return "shutdown";
    case 53:
        return "poll";
    case 54:
        return "tcp_connect";
    case 55:
        return "tcp_reconnect";
    case 56:
        return "tcp_setup";
    default:
        return "unknown";
    }
}

struct WsaName {
    int code;
    const char* name;
};

// The Windows Sockets names the log prints, in the order of their codes.
constexpr WsaName kWsaNames[] = {
    {10004, "WSAEINTR"},           {10009, "WSAEBADF"},        {10013, "WSAEACCES"},
    {10014, "WSAEFAULT"},          {10022, "WSAEINVAL"},       {10024, "WSAEMFILE"},
    {10035, "WSAEWOULDBLOCK"},     {10036, "WSAEINPROGRESS"},  {10037, "WSAEALREADY"},
    {10038, "WSAENOTSOCK"},        {10039, "WSAEDESTADDRREQ"}, {10040, "WSAEMSGSIZE"},
    {10041, "WSAEPROTOTYPE"},      {10042, "WSAENOPROTOOPT"},  {10043, "WSAEPROTONOSUPPORT"},
    {10044, "WSAESOCKTNOSUPPORT"}, {10045, "WSAEOPNOTSUPP"},   {10046, "WSAEPFNOSUPPORT"},
    {10047, "WSAEAFNOSUPPORT"},    {10048, "WSAEADDRINUSE"},   {10049, "WSAEADDRNOTAVAIL"},
    {10050, "WSAENETDOWN"},        {10051, "WSAENETUNREACH"},  {10052, "WSAENETRESET"},
    {10053, "WSAECONNABORTED"},    {10054, "WSAECONNRESET"},   {10055, "WSAENOBUFS"},
    {10056, "WSAEISCONN"},         {10057, "WSAENOTCONN"},     {10058, "WSAESHUTDOWN"},
    {10059, "WSAETOOMANYREFS"},    {10060, "WSAETIMEDOUT"},    {10061, "WSAECONNREFUSED"},
    {10062, "WSAELOOP"},           {10063, "WSAENAMETOOLONG"}, {10064, "WSAEHOSTDOWN"},
    {10065, "WSAEHOSTUNREACH"},    {10066, "WSAENOTEMPTY"},    {10067, "WSAEPROCLIM"},
    {10068, "WSAEUSERS"},          {10069, "WSAEDQUOT"},       {10070, "WSAESTALE"},
    {10071, "WSAEREMOTE"},         {10091, "WSASYSNOTREADY"},  {10092, "WSAVERNOTSUPPORTED"},
    {10093, "WSANOTINITIALISED"},  {10101, "WSAEDISCON"},      {11001, "WSAHOST_NOT_FOUND"},
    {11002, "WSATRY_AGAIN"},       {11003, "WSANO_RECOVERY"},  {11004, "WSANO_DATA"},
};

constexpr int kDescriptionMax = 63;

const char* text_or_null(std::uintptr_t v) {
    const char* t = reinterpret_cast<const char*>(v);
    return t != nullptr ? t : "<<NULL>>";
}

// Appends `text` when it fits whole within the description.
bool append_whole(char (&out)[64], std::size_t& len, const char* text) {
    std::size_t n = std::strlen(text);
    if (len + n > kDescriptionMax)
        return false;
    std::memcpy(out + len, text, n);
    len += n;
    out[len] = '\0';
    return true;
}

// Calls the context's function, then the process-wide one; the result of the last one called
// (0 when none was).  `stop` tells that the context's function claimed the report.
std::uint8_t call_error_functions(const std::uint32_t* cntx, int ctx_op, int global_op, int nerr,
                                  const std::uintptr_t* extra, bool& stop) {
    stop = false;
    std::uint8_t result = 0;
    if (cntx != nullptr) {
        SockCntx* c = lookup_context(*cntx);
        if (c != nullptr && c->fErr != nullptr) {
            result = c->fErr(cntx, c->errdata, ctx_op, nerr, extra);
            if (result == 1) {
                stop = true;
                return result;
            }
        }
    }
    if (g_err_func != nullptr)
        result = g_err_func(cntx, g_err_user, global_op, nerr, extra);
    return result;
}

const char* base_name(const char* path) {
    if (path == nullptr)
        return "";
    const char* b = path;
    for (const char* p = path; *p != '\0'; ++p)
        if (*p == '/' || *p == '\\')
            b = p + 1;
    return b;
}

// The peer's "a.b.c.d:port" when the context knows it; empty otherwise.
void address_suffix(const SockCntx* c, char (&out)[32]) {
    out[0] = '\0';
    if (c == nullptr || (c->flags & SC_VALID_REMOTE) == 0)
        return;
    const std::uint8_t* a = c->peeraddr;
    zsnprintf(out, sizeof out, "%d.%d.%d.%d:%d", a[4], a[5], a[6], a[7], (a[2] << 8) | a[3]);
}

const std::uint32_t* handle_ref(const SockCntx* c) { return c != nullptr ? &c->icntx : nullptr; }

constexpr std::uintptr_t kNoExtra[2] = {0, 0};

// The fixed reporters' common part: true when the log line is to be written.
bool fixed_report_wants_log(const SockCntx* c, int ctx_op, int global_op, int nerr) {
    bool stop;
    std::uint8_t r = call_error_functions(handle_ref(c), ctx_op, global_op, nerr, kNoExtra, stop);
    return !stop && r == 0;
}

} // namespace

int net_error_from_system(int syserr) {
    switch (syserr) {
    case 10035:
        return NE_WOULD_BLOCK;
    case 10048:
        return NE_ADDR_IN_USE;
    case 10060:
        return NE_TIMEOUT;
    case 10061:
        return NE_REFUSED;
    default:
        return NE_FAILURE;
    }
}

int net_error_from_cert_kind(int kind) {
    switch (kind) {
    case 2:
        return NE_NOMEM;
    case 3:
        return NE_CERT_VALIDITY;
    case 4:
    case 5:
        return NE_KEY_CERT_DIFF;
    case 6:
        return NE_BAD_PRIVATE_KEY;
    case 7:
    case 8:
        return NE_BAD_CERT;
    case 9:
        return NE_KEY_TOO_LONG;
    case 10:
        return NE_NOT_RSA;
    default:
        return NE_FAILURE;
    }
}

void operation_description(char (&out)[64], int op, const std::uintptr_t* extra) {
    out[0] = '\0';
    std::size_t len = 0;
    std::uintptr_t x0 = extra != nullptr ? extra[0] : 0;
    std::uintptr_t x1 = extra != nullptr ? extra[1] : 0;
    switch (op) {
    case 12:
    case 33:
    case 34:
        append_whole(out, len, operation_name(op));
        append_whole(out, len, "( ");
        append_whole(out, len, text_or_null(x0));
        append_whole(out, len, " )");
        break;
    case 18:
        zsnprintf(out, sizeof out, "%s", text_or_null(x0));
        break;
    case 31:
        zsnprintf(out, sizeof out, " %s", text_or_null(x0));
        break;
    case 35:
    case 49:
        zsnprintf(out, sizeof out, "%s(%d)", operation_name(op), static_cast<int>(x0));
        break;
    case 50:
    case 51:
        zsnprintf(out, sizeof out, "%s(%d,%d)", operation_name(op), static_cast<int>(x0),
                  static_cast<int>(x1));
        break;
    default:
        zsnprintf(out, sizeof out, "%s", operation_name(op));
        break;
    }
}

void error_name_text(char* out, std::size_t size, int nerr, int syserr) {
    if (size == 0)
        return;
    out[0] = '\0';
    if (nerr == 2)
        return;
    for (const WsaName& n : kWsaNames) {
        if (n.code == syserr) {
            zsnprintf(out, size, "%s", n.name);
            return;
        }
    }
    char digits[16];
    zsnprintf(digits, sizeof digits, "%d", syserr);
    zsnprintf(out, size, "%s", digits);
}

void net_report(const std::uint32_t* cntx, int syserr, int nerr, int op, int line, const char* file,
                std::uintptr_t x0, std::uintptr_t x1) {
    const std::uintptr_t extra[2] = {x0, x1};
    bool stop;
    std::uint8_t r = call_error_functions(cntx, op, op, nerr, extra, stop);
    if (stop || r != 0)
        return;
    // A refused connect is tried again; only its last refusal is worth a line.
    if (nerr == NE_REFUSED && op == OP_TCP_CONNECT)
        return;
    char description[64];
    operation_description(description, op, extra);
    char name[32];
    error_name_text(name, sizeof name, nerr, syserr);
    SaveToLog(0, "File %s, line %d, func %s, errno %s,%d, nerrno %d, icntx %x", base_name(file),
              line, description, name, syserr, nerr, cntx != nullptr ? *cntx : 0u);
}

void report_system(SockCntx* c, int op, int line, int syserr) {
    net_report(handle_ref(c), syserr, net_error_from_system(syserr), op, line, kNetSource);
}

void report_nofunc(SockCntx* c, int line, int nerr) {
    net_report(handle_ref(c), 0, nerr, OP_NOFUNC, line, kNetSource);
}

void report_memget(SockCntx* c, int line) {
    net_report(handle_ref(c), 0, NE_NOMEM, OP_MEMGET, line, kNetSource);
}

void report_text(SockCntx* c, int line, const char* text) {
    net_report(handle_ref(c), 0, NE_FAILURE, OP_TEXT, line, kNetSource,
               reinterpret_cast<std::uintptr_t>(text));
}

void report_busy_port(SockCntx* c, int port, int proto) {
    if (!fixed_report_wants_log(c, OP_BIND, OP_BIND, NE_ADDR_IN_USE))
        return;
    const char* name = proto == ZORVA_UDP_PROTO   ? "UDP/IP"
                       : proto == ZORVA_TCP_PROTO ? "TCP/IP"
                                                  : "??????";
    SaveToLog(0, "Port %d protokolu %s jest zajety", port, name);
}

void report_setup_refused(SockCntx* c, int status) {
    if (!fixed_report_wants_log(c, OP_NOFUNC, OP_NOFUNC, status))
        return;
    char suffix[32];
    address_suffix(c, suffix);
    if (status == NE_NO_SERVER_KEY) {
        static const char kText[] = "Strona serwera nie u\xA7"
                                    "ywa protoko\x92u SSL, klient posiada certyfikat serwera";
        if (suffix[0] != '\0')
            SaveToLog(0, "%s.\n%s\n", kText, suffix);
        else
            SaveToLog(0, "%s", kText);
    } else if (status == NE_KEY_CERT_DIFF) {
        static const char kText[] = "Niezgodno\x9E\x8D certyfikatu z kluczem prywatnym.";
        if (suffix[0] != '\0')
            SaveToLog(0, "%s\n%s\n", kText, suffix);
        else
            SaveToLog(0, "%s", kText);
    }
}

void report_version_mismatch(SockCntx* c, std::uint32_t remote, std::uint32_t local) {
    if (!fixed_report_wants_log(c, OP_NOFUNC, OP_NOFUNC, NE_DIFF_VER))
        return;
    char suffix[32];
    address_suffix(c, suffix);
    SaveToLog(0,
              "Niezgodno\x9E\x8D wersji serwera, klienta.\n"
              "Zdalne po\x92\x86"
              "czenie z identyfikatorem 0x%.8x\n"
              "Lokalnie u\xA7"
              "ywany identyfikator 0x%.8x\n%s",
              remote, local, suffix);
}

namespace {
void session_end_report(SockCntx* c, const char* file, int line, int nerr, const char* text) {
    if (!fixed_report_wants_log(c, OP_NOFUNC, OP_NOFUNC_L, nerr))
        return;
    char suffix[32];
    address_suffix(c, suffix);
    if (suffix[0] != '\0')
        SaveToLog(0, "Plik %s, linia %d\n%s\n%s", base_name(file), line, suffix, text);
    else
        SaveToLog(0, "Plik %s, linia %d\n%s", base_name(file), line, text);
}
} // namespace

void report_idle_close(SockCntx* c, const char* file, int line) {
    session_end_report(c, file, line, NE_IDLE_CLOSED,
                       "Sesja zamknieta z powodu przekroczenia czasu pozostawania\n"
                       " w trybie bezczynnosci.\n");
}

void report_server_closed(SockCntx* c, const char* file, int line) {
    session_end_report(c, file, line, NE_SERVER_CLOSED,
                       "Sesja po stronie serwera zostala zamknieta.\n"
                       "Prawdopodobnie przekroczony zostal czas net_error_delay.\n");
}

void report_disconnect_timeout(SockCntx* c, const char* file, int line) {
    session_end_report(c, file, line, NE_DISCONNECT_TIMEOUT,
                       "Sesja zakonczona. Przekroczony czas net_error_delay.\n");
}

void cert_error_hook(void* user, const char* module, int line, const char* text, int kind) {
    // The certificate library knows the socket context only by its handle.
    std::uint32_t handle = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(user));
    net_report(&handle, 0, net_error_from_cert_kind(kind), OP_CERT, line, module,
               reinterpret_cast<std::uintptr_t>(text));
}

} // namespace shub

using namespace shub;

extern "C" {

void SetErrFuncSockCntx(SockErrFunc func, void* user) ZORVA_NOEXCEPT {
    g_err_func = func;
    g_err_user = user;
}

void GetErrFuncSockCntx(SockErrFunc* func, void** user) ZORVA_NOEXCEPT {
    if (func != nullptr)
        *func = g_err_func;
    if (user != nullptr)
        *user = g_err_user;
}

int SetErrFuncSockCntx2(int icntx, SockErrFunc func, void* user) ZORVA_NOEXCEPT {
    SockCntx* c = lookup_context(static_cast<std::uint32_t>(icntx));
    if (c == nullptr) {
        report_nofunc(nullptr, 201);
        return -1;
    }
    c->fErr = func;
    c->errdata = user;
    return 0;
}

int GetErrFuncSockCntx2(int icntx, SockErrFunc* func, void** user) ZORVA_NOEXCEPT {
    SockCntx* c = lookup_context(static_cast<std::uint32_t>(icntx));
    if (c == nullptr) {
        report_nofunc(nullptr, 202);
        return -1;
    }
    if (func != nullptr)
        *func = c->fErr;
    if (user != nullptr)
        *user = c->errdata;
    return 0;
}

} // extern "C"
