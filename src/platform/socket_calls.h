// The Windows sockets library as the socket layer calls it, over POSIX sockets.
//
// Callers written for Windows Sockets expect socket handles that are not file descriptors,
// a thread's last error in Windows Sockets codes (10035 for a call that would block, 10061 for
// a refused connect...), non-blocking mode switched by ioctlsocket(FIONBIO), select over a
// descriptor set that is a count and an array, and a start-up count.  This module gives them
// that, and nothing of it leaks into Linux: every socket is close-on-exec, every send passes
// MSG_NOSIGNAL so that a broken peer never raises SIGPIPE in the host program, and select is
// built on poll, so a descriptor above 1023 is waited on like any other.
//
// The calls are also found by name (find_call), the way the socket layer binds them.  Options
// and levels are the Windows values below; the few the layer uses are translated.
#pragma once

#include <cstdint>

struct sockaddr;

namespace zplat::ws {

using Socket = std::uint64_t;
inline constexpr Socket kInvalidSocket = ~Socket{0};
inline constexpr int kSocketError = -1;

// Windows Sockets error codes.
inline constexpr int kWsaEintr = 10004;
inline constexpr int kWsaEbadf = 10009;
inline constexpr int kWsaEacces = 10013;
inline constexpr int kWsaEfault = 10014;
inline constexpr int kWsaEinval = 10022;
inline constexpr int kWsaEmfile = 10024;
inline constexpr int kWsaEwouldblock = 10035;
inline constexpr int kWsaEinprogress = 10036;
inline constexpr int kWsaEalready = 10037;
inline constexpr int kWsaEnotsock = 10038;
inline constexpr int kWsaEdestaddrreq = 10039;
inline constexpr int kWsaEmsgsize = 10040;
inline constexpr int kWsaEprototype = 10041;
inline constexpr int kWsaEnoprotoopt = 10042;
inline constexpr int kWsaEprotonosupport = 10043;
inline constexpr int kWsaEsocktnosupport = 10044;
inline constexpr int kWsaEopnotsupp = 10045;
inline constexpr int kWsaEpfnosupport = 10046;
inline constexpr int kWsaEafnosupport = 10047;
inline constexpr int kWsaEaddrinuse = 10048;
inline constexpr int kWsaEaddrnotavail = 10049;
inline constexpr int kWsaEnetdown = 10050;
inline constexpr int kWsaEnetunreach = 10051;
inline constexpr int kWsaEnetreset = 10052;
inline constexpr int kWsaEconnaborted = 10053;
inline constexpr int kWsaEconnreset = 10054;
inline constexpr int kWsaEnobufs = 10055;
inline constexpr int kWsaEisconn = 10056;
inline constexpr int kWsaEnotconn = 10057;
inline constexpr int kWsaEshutdown = 10058;
inline constexpr int kWsaEtoomanyrefs = 10059;
inline constexpr int kWsaEtimedout = 10060;
inline constexpr int kWsaEconnrefused = 10061;
inline constexpr int kWsaEloop = 10062;
inline constexpr int kWsaEnametoolong = 10063;
inline constexpr int kWsaEhostdown = 10064;
inline constexpr int kWsaEhostunreach = 10065;
inline constexpr int kWsaVernotsupported = 10092;
inline constexpr int kWsaNotinitialised = 10093;
inline constexpr int kWsaSyscallfailure = 10107;
inline constexpr int kWsaHostNotFound = 11001;
inline constexpr int kWsaTryAgain = 11002;
inline constexpr int kWsaNoRecovery = 11003;

// The Windows Sockets code of an errno value (kWsaSyscallfailure for one without a match).
int wsa_error_from_errno(int err);

// Windows option levels and names (the ones the socket layer sets or reads).
inline constexpr int kSolSocket = 0xFFFF;
inline constexpr int kSoReuseAddr = 0x0004;
inline constexpr int kSoKeepAlive = 0x0008;
inline constexpr int kSoSndBuf = 0x1001;
inline constexpr int kSoRcvBuf = 0x1002;
inline constexpr int kSoError = 0x1007;
inline constexpr int kIpprotoTcp = 6;
inline constexpr int kTcpNoDelay = 0x0001;
inline constexpr std::int32_t kFionbio = static_cast<std::int32_t>(0x8004667E);
inline constexpr std::int32_t kFionread = 0x4004667F;
inline constexpr int kSdReceive = 0, kSdSend = 1, kSdBoth = 2;

inline constexpr int kFdSetSize = 64;
struct FdSet {
    std::uint32_t fd_count;
    Socket fd_array[kFdSetSize];
};
struct TimeVal {
    std::int32_t tv_sec;
    std::int32_t tv_usec;
};
struct WsaData {
    std::uint16_t wVersion;
    std::uint16_t wHighVersion;
    std::uint16_t iMaxSockets;
    std::uint16_t iMaxUdpDg;
    char* lpVendorInfo;
    char szDescription[257];
    char szSystemStatus[129];
};
struct HostEnt {
    char* h_name;
    char** h_aliases;
    std::int16_t h_addrtype;
    std::int16_t h_length;
    char** h_addr_list;
};
struct ServEnt {
    char* s_name;
    char** s_aliases;
    char* s_proto;
    std::int16_t s_port;
};
using BlockingHook = int (*)();

// The calls, with the Windows meaning.  Each failure sets the thread's last error.
int send(Socket s, const char* buf, int len, int flags);
int sendto(Socket s, const char* buf, int len, int flags, const sockaddr* to, int tolen);
int recv(Socket s, char* buf, int len, int flags);
int recvfrom(Socket s, char* buf, int len, int flags, sockaddr* from, int* fromlen);
int closesocket(Socket s);
int WSAAsyncSelect(Socket s, void* window, std::uint32_t message, std::int32_t events);
Socket accept(Socket s, sockaddr* addr, int* addrlen);
int listen(Socket s, int backlog);
int bind(Socket s, const sockaddr* addr, int addrlen);
Socket socket(int af, int type, int protocol);
std::uint32_t(htonl)(std::uint32_t v);
ServEnt* getservbyname(const char* name, const char* proto);
// The answer belongs to the calling thread and lasts until its next call.
HostEnt* gethostbyname(const char* name);
int gethostname(char* name, int namelen);
int connect(Socket s, const sockaddr* addr, int addrlen);
int WSACleanup();
int WSAStartup(std::uint16_t version, WsaData* data);
int WSAGetLastError();
void WSASetLastError(int error);
int WSAIsBlocking();
int WSACancelBlockingCall();
int ioctlsocket(Socket s, std::int32_t cmd, std::uint32_t* argp);
int getsockopt(Socket s, int level, int optname, char* optval, int* optlen);
int setsockopt(Socket s, int level, int optname, const char* optval, int optlen);
BlockingHook WSASetBlockingHook(BlockingHook hook);
int getpeername(Socket s, sockaddr* addr, int* addrlen);
int getsockname(Socket s, sockaddr* addr, int* addrlen);
// With `info`, the socket another process duplicated for this one (see fd_pass.h: this
// process opens its descriptor endpoint before the giver duplicates); without, a new socket.
Socket WSASocketA(int af, int type, int protocol, void* info, std::uint32_t group,
                  std::uint32_t flags);
// Fills `info` (kSocketInfoSize bytes) for process `pid`; WSAEWOULDBLOCK while that process
// has no descriptor endpoint yet, WSAEACCES when the endpoint is not that process's.
int WSADuplicateSocketA(Socket s, std::uint32_t pid, void* info);
int shutdown(Socket s, int how);
// nfds is ignored, as on Windows; a null time-out waits without limit.
int select(int nfds, FdSet* readfds, FdSet* writefds, FdSet* exceptfds, const TimeVal* timeout);
std::uint16_t(ntohs)(std::uint16_t v);
std::uint32_t(ntohl)(std::uint32_t v);
std::uint16_t(htons)(std::uint16_t v);
int __WSAFDIsSet(Socket s, FdSet* set);

// "Loads" the library: true, unless a test made the load fail (then the last error is the
// Windows code of a module that cannot be found).
bool load_library();
// The address of the call of that name, or null.
void* find_call(const char* name);
// The number of WSAStartup calls not yet matched by WSACleanup.
int start_count();

// Test seams: a load that fails, and one name that find_call does not find (null: none).
void testing_fail_load(bool fail);
void testing_hide_call(const char* name);

} // namespace zplat::ws
