// The records of the socket layer: a socket context (one connection, listening port or
// datagram endpoint) and the work record of one message exchange, with their types, states
// and flags.  Every module of the library works on these under the AccessLock.
#pragma once

#include "platform/socket_calls.h"
#include "sockhub/sockhub.h"
#include "taskgate/taskgate.h"

#include <cstdint>

namespace shub {

using Socket = zplat::ws::Socket;
inline constexpr Socket kNoSocket = zplat::ws::kInvalidSocket;

// Context types.
enum : std::uint32_t {
    SOCK_C = 1,
    SOCK_A = 2,
    SOCK_L = 3,
    SOCK_U = 4,
    SOCK_A_RUN_AS_C = 5,
    SOCK_C_RUN_AS_A = 6,
};

// Context states.
enum : std::uint32_t {
    SOCK_RECV = 0,
    SOCK_BEFORE_RECVHDR = 1,
    SOCK_AFTER_RECV = 2,
    SOCK_SEND = 3,
    SOCK_AFTER_SEND = 4,
    SOCK_BEFORE_CONNECT = 5,
    SOCK_AFTER_CONNECT = 6,
    SOCK_AFTER_ACCEPT = 7,
    SOCK_AFTER_LISTEN = 8,
    SOCK_UNUSED = 9, // made and not yet set up, or being released
    SOCK_RVC_TIMEOUT = 10,
    SOCK_DIFF_VER = 11,
    SOCK_CLOSING_REMOTE_TIMEOUT = 12,
    SOCK_REQUIRE_CERT = 13,
    SOCK_NO_SERVER_PRIVATE_KEY = 14,
    SOCK_PRIVATEKEY_AND_CERT_DIFF = 15,
    SOCK_TCP_BROKEN = 16,
    SOCK_SEND_SOCKET_TO_LISTEN_ICNTX = 17,
    SOCK_REMOVED_FROM_SERVER = 18,
};

// Context flags.
enum : std::uint16_t {
    SC_TO_CLOSE = 0x0001,
    SC_VALID_REMOTE = 0x0002,
    SC_IN_CONNECT_08 = 0x0008,
    SC_NO_MORE_WORKS_10 = 0x0010,
    SC_CHECKUSERS_20 = 0x0020,
    SC_DUPLICATE_START_40 = 0x0040,
    SC_STOP_THREAD_80 = 0x0080,
    SC_WAS_UDP_SEND_ERROR_100 = 0x0100,
    SC_TCP_CONNECTED_200 = 0x0200,
    SC_IN_SLEEP_400 = 0x0400,
    SC_HANDLED_800 = 0x0800, // already handled in the current pass of closing everything
};

// Work kinds and buffer and progress bits.
enum : std::uint32_t {
    WK_REQUEST = 0x01,
    WK_REPLY = 0x02,
    WK_USERS = 0x10,
    WK_SETUP = 0x20,
};
enum : std::uint8_t {
    WB_OWNED = 0x01,
    WB_GROWABLE = 0x02,
    WP_DELIVERED = 0x01,
    WP_SEND_CALLED = 0x02,
};

struct ServPort {
    std::uint16_t port;
    std::uint16_t proto;
};

struct NetAddress {
    std::uint32_t shortcut;
    ServPort servport;
    std::uint32_t hostindex;
};

struct SockCntx;

struct SockWork {
    SockWork* next;
    SockCntx* cntx;
    void* data;
    std::uint32_t size;
    std::uint32_t total;
    std::uint32_t sent;
    std::uint32_t pieces[2];
    SockSendFunc fSend;
    SockRecvFunc fRecv;
    SockDoneFunc fDone;
    void* userbuf;
    std::uint32_t usersize;
    std::int32_t* result;
    std::uint32_t kind;
    std::uint32_t recvtotal; // total of the incoming message, from its first piece
    std::uint8_t bufflags;
    std::uint8_t progress;
    // A request's own bytes, kept once its reply starts to overwrite them in the shared
    // buffer, so that a request sent again after a reconnect goes out as it was.
    std::uint8_t* request_copy;
};

struct TcpTimeouts {
    std::int32_t maxdisconnectsec; // datagram contexts: maxerrordelaysec
    std::int32_t maxidlesec;
    std::int32_t sendkeepalivesec;
    std::int64_t keepalivesendsec;
    SockOnTimeOutFunc fOnTimeOut;
    std::int32_t lastcallontimeout;
    std::int32_t ontimeoutperiodsec;
};

struct SockCntx {
    std::uint32_t icntx; // first member: error functions read the handle through the record
    std::uint32_t remote_icntx;
    std::uint32_t ident;
    std::uint32_t state;
    std::uint8_t* sharedstate;
    std::uint32_t type;
    std::uint64_t id;
    Socket socket;
    Socket consockset;
    SockRecvFunc fRecv;
    SockSendFunc fSend;
    SockDelFunc fDel;
    SockErrFunc fErr;
    void* errdata;
    std::uint32_t maxsize;
    std::uint8_t* srvbuf;
    SockWork* works;
    SockWork* lastwork;
    int shandle; // platform event handle, 0 for none
    void* clcntx;
    void* rc4key;
    std::int32_t opencount;
    void* userdata;
    std::uint8_t* packet;
    std::uint32_t packetsize;
    std::int32_t timeout;
    struct {
        TcpTimeouts tcp;
    } timeouts;
    std::int32_t sumtimeout;
    std::int32_t cnttimeout;
    TaskgateId thread_id;
    std::uint8_t peeraddr[16]; // sockaddr_in: family, port, address
    std::uint16_t work_id;
    std::uint16_t flags;
    std::int32_t depth;
    union {
        struct {
            NetAddress addr;
            std::int32_t contimeoutsec;
        } cnt;
        struct {
            ServPort servport;
            SockServiceFunc fServiceFunc_;
            std::int32_t serviceFuncTime;
            std::uint32_t lastServiceCall;
            char* privateKeyPEM;
        } lst;
        struct {
            std::uint32_t iparent;
            std::int32_t connect_time;
            std::uint16_t proto;
            std::uint16_t sin_port;
            char* privateKeyPEM;
            std::uint32_t dup_icntx;
            Socket socketForLoser;
            int hLoserWakeUpEvent;
            void* loserInfo;
        } act;
    } diff;
    SockFileReadFunc fFileRead;
    // Bytes read from the stream ahead of the packet being taken apart: one receive call
    // takes what has arrived, not one header or body at a time.
    std::uint8_t* rbuf;
    std::uint32_t rpos;
    std::uint32_t rlen;
    // Cuts a receive wait short (an eventfd, -1 until the first receive wait): an owner that
    // asked the context's thread to end need not wait out the rest of the period.
    int wake_fd;
    bool wake_due; // a wait was cut short: the time-out call is due whatever the time
    // The stream socket that a receive has made blocking, so that a wait without limit sleeps
    // in the receive call itself; every other call on it asks not to block.
    Socket blocking_socket;
    // The socket that the context's thread is receiving from or sending to with the lock left,
    // and that socket when a close came meanwhile: it is shut down at once but closed only
    // when the call is back, so that its number cannot be given to another file under the call.
    Socket io_socket;
    Socket deferred_close;
    // The server's first answer on a new connection that the context waits for (none, the
    // set-up's, a reattach's), and since and until when (steady clock, ms): answer_wait.h.
    std::uint8_t awaited_answer;
    std::int64_t answer_since_ms;
    std::int64_t answer_due_ms;
};

// The protocol of a context by its type; 0 for a type that has none.
inline std::uint16_t context_proto(const SockCntx* c) {
    switch (c->type) {
    case SOCK_C:
    case SOCK_C_RUN_AS_A:
        return c->diff.cnt.addr.servport.proto;
    case SOCK_L:
        return c->diff.lst.servport.proto;
    case SOCK_A:
    case SOCK_A_RUN_AS_C:
        return c->diff.act.proto;
    default:
        return 0;
    }
}

} // namespace shub
