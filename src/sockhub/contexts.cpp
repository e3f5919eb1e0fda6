// Socket contexts: their records, the opens of clients and listeners, the one release path,
// the closes and the accessors.
#include "sockhub/contexts.h"

#include "sockhub/handover.h"

#include "basekit/diag_log.h"
#include "basekit/format.h"
#include "basekit/heap.h"
#include "basekit/str_alloc.h"
#include "certkit/session_key.h"
#include "platform/event.h"
#include "sockhub/net_address.h"
#include "sockhub/net_error.h"
#include "sockhub/net_stats.h"
#include "sockhub/packet.h"
#include "sockhub/reattach.h"
#include "sockhub/registry.h"
#include "sockhub/sockets.h"
#include "sockhub/threads.h"
#include "sockhub/transfer.h"
#include "sockhub/udp_control.h"
#include "sockhub/winsock_link.h"
#include "sockhub/works.h"

#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace shub {

namespace {

constexpr std::uint32_t kRefusedIdent = 0xFFFFFFFF;
constexpr std::int32_t kDefaultConnectSeconds = 20;

// Copies a text into the caller's buffer as the accessors do: at most len - 1 characters
// and a NUL, nothing for len <= 0; the text's full length.
int copy_out(char* dst, int len, const char* text) {
    int n = static_cast<int>(std::strlen(text));
    if (dst != nullptr && len > 0) {
        int k = n < len - 1 ? n : len - 1;
        std::memcpy(dst, text, static_cast<std::size_t>(k));
        dst[k] = '\0';
    }
    return n;
}

void free_record(SockCntx* c) {
    if (c->wake_fd >= 0)
        ::close(c->wake_fd);
    Afree(c->packet);
    Afree(c);
}

// The IPv4 address and port a client connects to.
void client_target(const SockCntx* c, std::uint32_t* addr, std::uint16_t* port) {
    sockaddr_in a;
    socket_address(&a, &c->diff.cnt.addr);
    *addr = a.sin_addr.s_addr;
    *port = c->diff.cnt.addr.servport.port;
}

} // namespace

SockCntx* make_record() {
    auto* c = static_cast<SockCntx*>(Acalloc(1, sizeof(SockCntx)));
    if (c == nullptr) {
        report_memget(nullptr, 701);
        return nullptr;
    }
    c->socket = kNoSocket;
    c->consockset = kNoSocket;
    c->blocking_socket = kNoSocket;
    c->io_socket = kNoSocket;
    c->deferred_close = kNoSocket;
    c->wake_fd = -1;
    c->type = SOCK_U;
    c->packetsize = kPacketSize;
    c->packet = static_cast<std::uint8_t*>(Amalloc(kPacketSize));
    if (c->packet == nullptr) {
        report_memget(nullptr, 702);
        free_record(c);
        return nullptr;
    }
    if (!registry_take(c)) {
        free_record(c);
        return nullptr;
    }
    c->diff.act.socketForLoser = kNoSocket;
    c->state = SOCK_UNUSED;
    return c;
}

void release_context(SockCntx* c) {
    enter_depth(c);
    if (c->socket != kNoSocket && context_proto(c) == ZORVA_TCP_PROTO &&
        (c->type == SOCK_A_RUN_AS_C || (c->type == SOCK_C && (c->flags & SC_TCP_CONNECTED_200))))
        send_final_close(c);
    if ((c->flags & SC_IN_SLEEP_400) && c->shandle != 0)
        zplat::event_set(c->shandle);
    wake_connection_wait(c);
    c->flags |= SC_TO_CLOSE;
    bool own_thread = c->thread_id == nullptr || TaskgateIsCurrent(c->thread_id) ||
                      !TaskgateIdIsRunning(c->thread_id);
    if (c->depth > 1 || !own_thread) {
        // A callback or wait of this context is in progress elsewhere: closing the sockets
        // ends any wait, and whoever drives the context finishes the release.
        close_sockets(c);
        leave_depth(c, 703);
        return;
    }
    if (c->fDel != nullptr) {
        SockDelFunc del = c->fDel;
        c->fDel = nullptr;
        del(c->icntx, c->id);
    }
    fail_every_work(c, status_of_state(c->state));
    close_sockets(c);
    end_unlocked_io(c); // nothing is in a call any more: a close left to one is made now
    if (c->type == SOCK_A && c->diff.act.socketForLoser != kNoSocket) {
        ws_closesocket(c->diff.act.socketForLoser);
        c->diff.act.socketForLoser = kNoSocket;
    }
    if ((c->type == SOCK_A || c->type == SOCK_A_RUN_AS_C) && c->diff.act.hLoserWakeUpEvent != 0) {
        zplat::event_close(c->diff.act.hLoserWakeUpEvent);
        c->diff.act.hLoserWakeUpEvent = 0;
    }
    if (c->type == SOCK_A || c->type == SOCK_A_RUN_AS_C)
        free_loser_info(c);
    CLFreeCntx(static_cast<CLCntx*>(c->clcntx));
    c->clcntx = nullptr;
    Afree(c->rc4key);
    c->rc4key = nullptr;
    if (c->type == SOCK_L) {
        Afree(c->diff.lst.privateKeyPEM);
        c->diff.lst.privateKeyPEM = nullptr;
    } else if (c->type == SOCK_A || c->type == SOCK_A_RUN_AS_C) {
        Afree(c->diff.act.privateKeyPEM);
        c->diff.act.privateKeyPEM = nullptr;
    }
    Afree(c->srvbuf);
    c->srvbuf = nullptr;
    Afree(c->rbuf);
    c->rbuf = nullptr;
    if (c->shandle != 0) {
        zplat::event_close(c->shandle);
        c->shandle = 0;
    }
    if (c->type == SOCK_L) {
        std::uint32_t self = c->icntx;
        std::vector<std::uint32_t> children;
        walk_contexts(
            [&](SockCntx* a) {
                if (a->type == SOCK_A && a->diff.act.iparent == self)
                    children.push_back(a->icntx);
                return false;
            },
            true);
        for (std::uint32_t h : children)
            if (SockCntx* a = lookup_context(h))
                release_context(a);
    }
    TaskgateIdFree(&c->thread_id);
    c->state = SOCK_UNUSED;
    if (c->sharedstate != nullptr) {
        change_state_byte(c, kStateGone, 0);
        c->sharedstate = nullptr;
    }
    registry_release(c);
    free_record(c);
}

bool close_every_context(int force) {
    std::vector<std::uint32_t> handles;
    auto collect = [&](bool all) {
        handles.clear();
        walk_contexts(
            [&](SockCntx* c) {
                if (all || (c->flags & SC_TO_CLOSE) == 0 || (c->flags & SC_IN_SLEEP_400))
                    handles.push_back(c->icntx);
                return false;
            },
            true);
    };
    collect(false);
    for (std::uint32_t h : handles)
        if (SockCntx* c = lookup_context(h))
            release_context(c);

    int budget = 600;
    for (;;) {
        bool timed_out = false;
        collect(true);
        for (std::uint32_t h : handles) {
            SockCntx* c = lookup_context(h);
            if (c == nullptr || (c->flags & SC_HANDLED_800))
                continue;
            c->timeouts.tcp.maxdisconnectsec = 0;
            if (c->thread_id != nullptr && !TaskgateIsCurrent(c->thread_id) && budget > 0) {
                if (!TaskgateWaitIfNotCurrent(c->thread_id, 1)) {
                    timed_out = true;
                    --budget;
                }
            }
            if ((c = lookup_context(h)) != nullptr) {
                c->flags |= SC_HANDLED_800;
                release_context(c);
            }
        }
        std::size_t left = 0;
        walk_contexts(
            [&](SockCntx* c) {
                c->flags &= static_cast<std::uint16_t>(~SC_HANDLED_800);
                ++left;
                return false;
            },
            true);
        if (left == 0)
            return true;
        if (timed_out && budget > 0)
            continue;
        if (force)
            return true;
        SaveToLog(0, "net(%d)", 704);
        return false;
    }
}

} // namespace shub

using namespace shub;

namespace {

int open_client(std::uint32_t* icntx_out, SockRecvFunc fRecv, SockDelFunc fDel, const char* host,
                const char* service, std::uint64_t id, std::int32_t* contimeoutsec,
                std::uint32_t flags, std::uint32_t ident, const void* cert,
                std::uint32_t cert_len) {
    if (icntx_out != nullptr)
        *icntx_out = 0;
    if (icntx_out == nullptr || ident == kRefusedIdent ||
        (host == nullptr && local_host_name() == nullptr)) {
        report_nofunc(nullptr, 710);
        return NE_FAILURE;
    }
    NetAddress addr;
    if (resolve_address(&addr, host != nullptr ? host : local_host_name(), service) != 0)
        return NE_FAILURE;
    if (addr.shortcut != 0)
        SaveToLog(0, "File %s, linia %d kod nie uaktualniony", kNetSource, 712);
    if (addr.servport.proto != ZORVA_TCP_PROTO && (flags & 1)) {
        // Datagram clients are driven by their callers: no thread of their own.
        report_nofunc(nullptr, 713);
        return NE_FAILURE;
    }

    if (flags & 4) {
        sockaddr_in want;
        socket_address(&want, &addr);
        SockCntx* same = walk_contexts(
            [&](SockCntx* c) {
                if (c->type != SOCK_C || (c->flags & SC_NO_MORE_WORKS_10) || c->fSend != nullptr ||
                    c->fRecv != fRecv || c->id != id || c->ident != ident)
                    return false;
                std::uint32_t a;
                std::uint16_t p;
                client_target(c, &a, &p);
                return a == want.sin_addr.s_addr && p == addr.servport.port;
            },
            false);
        if (same != nullptr) {
            if (fDel != nullptr && same->fDel != nullptr && fDel != same->fDel) {
                report_nofunc(same, 714);
                return NE_FAILURE;
            }
            ++same->opencount;
            if (flags & 2)
                same->flags |= SC_CHECKUSERS_20;
            *icntx_out = same->icntx;
            return 0;
        }
    }

    SockCntx* c = make_record();
    if (c == nullptr)
        return NE_FAILURE;
    c->type = SOCK_C;
    c->diff.cnt.addr = addr;
    c->id = id;
    c->socket = make_socket(c, addr.servport.proto);
    if (c->socket == kNoSocket || !bind_any(c, c->socket)) {
        release_context(c);
        return NE_FAILURE;
    }
    if (addr.servport.proto == ZORVA_UDP_PROTO && !open_control_socket(c)) {
        release_context(c);
        return NE_FAILURE;
    }
    if (flags & 1) {
        int ev = zplat::event_create(false, false);
        if (ev <= 0) {
            net_report(&c->icntx, 0, NE_FAILURE, 42, 715, kNetSource);
            release_context(c);
            return NE_FAILURE;
        }
        c->shandle = ev;
    }
    if (cert != nullptr && cert_len != 0) {
        // The pinned server certificate: the session key is wrapped for its key.
        CLCntx* cl = nullptr;
        if (CLAllocCntx(cert_hook_user(c->icntx), cert_error_hook, &cl) != 0) {
            release_context(c);
            return NE_FAILURE;
        }
        c->clcntx = cl;
        int rc = cert_len > INT32_MAX ? CL_ERR_GENERAL
                                      : CLLoadCertificateDER(cl, CL_CERT_REPORT_VALIDITY, cert,
                                                             static_cast<int>(cert_len));
        if (rc != 0) {
            release_context(c);
            return rc == CL_ERR_NOT_VALID         ? NE_CERT_VALIDITY
                   : rc == CL_ERR_DER_CERTIFICATE ? NE_BAD_CERT
                                                  : NE_FAILURE;
        }
    }
    c->state = SOCK_BEFORE_CONNECT;
    c->work_id = 1;
    c->diff.cnt.contimeoutsec =
        contimeoutsec != nullptr && *contimeoutsec > 0 ? *contimeoutsec : kDefaultConnectSeconds;
    c->timeouts.tcp.maxidlesec = 0;
    c->fSend = nullptr;
    c->fRecv = fRecv;
    c->ident = ident;
    c->opencount = 1;
    if (flags & 2)
        c->flags |= SC_CHECKUSERS_20;
    if (flags & 1) {
        if (begin_net_thread(c) != 0) {
            report_nofunc(c, 716);
            release_context(c);
            return NE_FAILURE;
        }
    }
    c->fDel = fDel; // set last: a failed open never calls it
    *icntx_out = c->icntx;
    return 0;
}

int open_listener(std::uint32_t* icntx_out, SockRecvFunc fRecv, SockSendFunc fSend,
                  SockDelFunc fDel, std::uint32_t bufsize, const char* service,
                  std::int32_t idleminutes, std::uint32_t ident, SockServiceFunc fServiceFunc_,
                  std::int32_t servicefuncsec, const char* privateKeyPEM,
                  std::int32_t maxdisconnectsec, std::int32_t keepalivesec,
                  SockFileReadFunc fFileRead) {
    if (icntx_out != nullptr)
        *icntx_out = 0;
    if (icntx_out == nullptr || ident == kRefusedIdent || servicefuncsec < 0) {
        report_nofunc(nullptr, 720);
        return NE_FAILURE;
    }
    if (privateKeyPEM != nullptr) {
        // Checked once here; every accepted context loads its own copy of the text.
        CLCntx* cl = nullptr;
        if (CLAllocCntx(nullptr, cert_error_hook, &cl) != 0)
            return NE_FAILURE;
        int rc = CLLoadPrivateKeyPEM(cl, privateKeyPEM, nullptr, CL_KEY_REQUIRE_RSA);
        CLFreeCntx(cl);
        if (rc != 0)
            return NE_BAD_PRIVATE_KEY;
    }
    ServPort sp = servport_of(service);
    if (sp.proto != ZORVA_TCP_PROTO && sp.proto != ZORVA_UDP_PROTO) {
        report_nofunc(nullptr, 722);
        return NE_FAILURE;
    }
    // Port 0 asks the system for any free port: two such listeners are never the same one.
    SockCntx* same = sp.port == 0 ? nullptr
                                  : walk_contexts(
                                        [&](SockCntx* c) {
                                            return c->type == SOCK_L &&
                                                   c->diff.lst.servport.port == sp.port &&
                                                   c->diff.lst.servport.proto == sp.proto &&
                                                   c->maxsize == bufsize && c->ident == ident;
                                        },
                                        false);
    if (same != nullptr) {
        *icntx_out = same->icntx;
        if ((fRecv != nullptr && fRecv != same->fRecv) ||
            (fSend != nullptr && fSend != same->fSend) ||
            (fDel != nullptr && same->fDel != nullptr && fDel != same->fDel)) {
            report_nofunc(same, 723);
            return NE_FAILURE;
        }
        ++same->opencount;
        return 0;
    }

    SockCntx* c = make_record();
    if (c == nullptr)
        return NE_FAILURE;
    c->type = SOCK_L;
    c->diff.lst.servport = sp;
    if (sp.proto == ZORVA_UDP_PROTO && (c->sharedstate = claim_state_byte(c->icntx)) == nullptr) {
        release_context(c);
        return NE_FAILURE;
    }
    c->socket = make_socket(c, sp.proto);
    if (c->socket == kNoSocket) {
        release_context(c);
        return NE_FAILURE;
    }
    int rc = bind_and_listen(c);
    if (rc != 0) {
        release_context(c);
        return rc;
    }
    c->state = SOCK_AFTER_LISTEN;
    c->maxsize = bufsize;
    if (bufsize != 0) {
        c->srvbuf = static_cast<std::uint8_t*>(Amalloc(bufsize));
        if (c->srvbuf == nullptr) {
            report_memget(c, 724);
            release_context(c);
            return NE_NOMEM;
        }
    }
    c->fRecv = fRecv;
    c->fSend = fSend;
    c->ident = ident;
    c->timeouts.tcp.maxidlesec = idleminutes < 1 ? 0 : idleminutes * 60;
    c->timeouts.tcp.maxdisconnectsec = maxdisconnectsec < 1 ? 0 : maxdisconnectsec;
    c->timeouts.tcp.fOnTimeOut = nullptr;
    c->timeouts.tcp.sendkeepalivesec = keepalivesec < 1 ? 0 : keepalivesec;
    c->diff.lst.fServiceFunc_ = fServiceFunc_;
    c->diff.lst.lastServiceCall = 0;
    c->diff.lst.serviceFuncTime = servicefuncsec * 1000;
    c->fFileRead = fFileRead;
    if (privateKeyPEM != nullptr) {
        c->diff.lst.privateKeyPEM = StrAlloc(privateKeyPEM);
        if (c->diff.lst.privateKeyPEM == nullptr) {
            report_memget(c, 726);
            release_context(c);
            return NE_NOMEM;
        }
    }
    ++c->opencount;
    if (begin_net_thread(c) != 0) {
        report_nofunc(c, 725);
        release_context(c);
        return NE_FAILURE;
    }
    c->fDel = fDel;
    *icntx_out = c->icntx;
    return 0;
}

} // namespace

extern "C" {

int UsrOpenSockCntx3(uint32_t* icntx_out, SockRecvFunc fRecv, SockDelFunc fDel, const char* host,
                     const char* service, uint64_t id, int32_t* contimeoutsec, uint32_t flags,
                     uint32_t ident, const void* server_certificate_der,
                     uint32_t certificate_length) ZORVA_NOEXCEPT {
    try {
        return open_client(icntx_out, fRecv, fDel, host, service, id, contimeoutsec, flags, ident,
                           server_certificate_der, certificate_length);
    } catch (...) {
        if (icntx_out != nullptr)
            *icntx_out = 0;
        return NE_FAILURE;
    }
}

uint32_t UsrOpenSockCntx2(SockRecvFunc fRecv, SockDelFunc fDel, const char* host,
                          const char* service, uint64_t id, int32_t* contimeoutsec, uint32_t flags,
                          uint32_t ident) ZORVA_NOEXCEPT {
    uint32_t h = 0;
    return UsrOpenSockCntx3(&h, fRecv, fDel, host, service, id, contimeoutsec, flags, ident,
                            nullptr, 0) == 0
               ? h
               : 0;
}

int ArbOpenSockCntx4(uint32_t* icntx_out, SockRecvFunc fRecv, SockSendFunc fSend, SockDelFunc fDel,
                     uint32_t bufsize, const char* service, int32_t idleminutes, uint32_t ident,
                     SockServiceFunc fServiceFunc_, int32_t servicefuncsec,
                     const char* privateKeyPEM, int32_t maxdisconnectsec, int32_t keepalivesec,
                     SockFileReadFunc fFileRead) ZORVA_NOEXCEPT {
    try {
        return open_listener(icntx_out, fRecv, fSend, fDel, bufsize, service, idleminutes, ident,
                             fServiceFunc_, servicefuncsec, privateKeyPEM, maxdisconnectsec,
                             keepalivesec, fFileRead);
    } catch (...) {
        return NE_FAILURE;
    }
}

uint32_t ArbOpenSockCntx3(SockRecvFunc fRecv, SockSendFunc fSend, SockDelFunc fDel,
                          uint32_t bufsize, const char* service, int32_t idleminutes,
                          uint32_t ident, SockServiceFunc fServiceFunc_, int32_t servicefuncsec,
                          int32_t maxdisconnectsec) ZORVA_NOEXCEPT {
    uint32_t h = 0;
    return ArbOpenSockCntx4(&h, fRecv, fSend, fDel, bufsize, service, idleminutes, ident,
                            fServiceFunc_, servicefuncsec, nullptr, maxdisconnectsec, 0,
                            nullptr) == 0
               ? h
               : 0;
}

uint32_t ArbOpenSockCntx2(SockRecvFunc fRecv, SockSendFunc fSend, SockDelFunc fDel,
                          uint32_t bufsize, const char* service, int32_t idleminutes,
                          uint32_t ident) ZORVA_NOEXCEPT {
    return ArbOpenSockCntx3(fRecv, fSend, fDel, bufsize, service, idleminutes, ident, nullptr, 0,
                            0);
}

int CloseSockCntx(uint32_t icntx) ZORVA_NOEXCEPT {
    try {
        SockCntx* c = lookup_context(icntx);
        if (c == nullptr)
            return -1;
        if (c->opencount > 0)
            --c->opencount;
        if (c->opencount > 0)
            return 0;
        c->flags |= SC_NO_MORE_WORKS_10;
        SockWork* w = c->works;
        if (w == nullptr ||
            (w->next == nullptr && (w->kind & WK_REPLY) && c->state == SOCK_AFTER_SEND))
            release_context(c);
        return 0;
    } catch (...) {
        return -1;
    }
}

int CloseSockCntxWithId(uint64_t id, uint64_t new_id) ZORVA_NOEXCEPT {
    SockCntx* c = walk_contexts([&](SockCntx* x) { return x->id == id; }, false);
    if (c == nullptr)
        return -1;
    c->id = new_id;
    return CloseSockCntx(c->icntx);
}

int WaitEndSockCntx(uint32_t icntx, uint32_t seconds) ZORVA_NOEXCEPT {
    SockCntx* c = lookup_context(icntx);
    if (c == nullptr)
        return 1;
    c->timeouts.tcp.maxdisconnectsec = 0;
    wake_connection_wait(c);
    if (c->thread_id == nullptr || TaskgateIsCurrent(c->thread_id) ||
        !TaskgateIdIsRunning(c->thread_id))
        return 1;
    wake_receive_wait(c);
    // The record may go while the lock is left; hold the thread's record of our own.
    TaskgateId t = TaskgateIdIncUsage(c->thread_id);
    int seconds_i = seconds > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(seconds);
    int ended = TaskgateWaitIfNotCurrent(t, seconds_i);
    TaskgateIdFree(&t);
    return ended ? 1 : 0;
}

int SetIdSockCntx(uint32_t icntx, uint64_t id) ZORVA_NOEXCEPT {
    SockCntx* c = lookup_context(icntx);
    if (c == nullptr)
        return -1;
    c->id = id;
    return 0;
}

int GetIdSockCntx(uint32_t icntx, uint64_t* out) ZORVA_NOEXCEPT {
    SockCntx* c = lookup_context(icntx);
    if (c == nullptr)
        return -1;
    if (out != nullptr)
        *out = c->id;
    return 0;
}

int SetUserDataSockCntx(uint32_t icntx, void* value, void** old_out) ZORVA_NOEXCEPT {
    SockCntx* c = lookup_context(icntx);
    if (c == nullptr)
        return -1;
    if (old_out != nullptr)
        *old_out = c->userdata;
    c->userdata = value;
    return 0;
}

int GetUserDataSockCntx(uint32_t icntx, void** out) ZORVA_NOEXCEPT {
    SockCntx* c = lookup_context(icntx);
    if (c == nullptr)
        return -1;
    if (out != nullptr)
        *out = c->userdata;
    return 0;
}

int SockCntxIsSSL(uint32_t icntx) ZORVA_NOEXCEPT {
    SockCntx* c = lookup_context(icntx);
    if (c == nullptr)
        return 0;
    switch (c->type) {
    case SOCK_C:
    case SOCK_A:
    case SOCK_C_RUN_AS_A:
    case SOCK_A_RUN_AS_C:
        return c->rc4key != nullptr ? 1 : 0;
    case SOCK_L:
        return c->diff.lst.privateKeyPEM != nullptr ? 1 : 0;
    default:
        return 0;
    }
}

int GetRemoteAddresNameSockCntx(uint32_t icntx, char* dst, int len) ZORVA_NOEXCEPT {
    SockCntx* c = lookup_context(icntx);
    if (c == nullptr || (c->flags & SC_VALID_REMOTE) == 0)
        return -1;
    const std::uint8_t* a = c->peeraddr + 4;
    char text[16];
    zsnprintf(text, sizeof text, "%d.%d.%d.%d", a[0], a[1], a[2], a[3]);
    return copy_out(dst, len, text);
}

int GetServiceNameSockCntx(uint32_t icntx, char* dst, int len) ZORVA_NOEXCEPT {
    SockCntx* c = lookup_context(icntx);
    if (c == nullptr || c->socket == kNoSocket)
        return -1;
    sockaddr_in a{};
    int alen = static_cast<int>(sizeof a);
    if (ws_getsockname(c->socket, reinterpret_cast<sockaddr*>(&a), &alen) != 0) {
        report_system(c, OP_GETSOCKNAME, 730, ws_WSAGetLastError());
        return -1;
    }
    char text[16];
    zsnprintf(text, sizeof text, "%s:%d", context_proto(c) == ZORVA_TCP_PROTO ? "tcp" : "udp",
              static_cast<int>(ws_ntohs(a.sin_port)));
    return copy_out(dst, len, text);
}

} // extern "C"
