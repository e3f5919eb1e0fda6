// Service mode and the time-out settings of stream contexts.
#include "basekit/heap.h"
#include "platform/event.h"
#include "sockhub/net_error.h"
#include "sockhub/registry.h"
#include "sockhub/session_setup.h"
#include "sockhub/steps.h"
#include "sockhub/threads.h"

using namespace shub;

namespace {

bool stream(const SockCntx* c) { return context_proto(c) == ZORVA_TCP_PROTO; }

} // namespace

extern "C" {

int RunSockCntxAsService(uint32_t icntx, SockRecvFunc fRecv, SockSendFunc fSend, SockDelFunc fDel,
                         uint32_t bufsize) ZORVA_NOEXCEPT {
    try {
        SockCntx* c = lookup_context(icntx);
        if (c == nullptr || c->type != SOCK_C || !stream(c) || (c->flags & SC_NO_MORE_WORKS_10) ||
            c->works != nullptr || c->thread_id != nullptr) {
            report_nofunc(c, 1501);
            return -1;
        }
        std::uint8_t* buf = nullptr;
        if (bufsize != 0) {
            buf = static_cast<std::uint8_t*>(Amalloc(bufsize));
            if (buf == nullptr) {
                report_memget(c, 1502);
                return -1;
            }
        }
        c->type = SOCK_C_RUN_AS_A;
        c->state = SOCK_AFTER_ACCEPT;
        c->fRecv = fRecv;
        c->fSend = fSend;
        c->fDel = fDel;
        if (c->shandle != 0) {
            zplat::event_close(c->shandle);
            c->shandle = 0;
        }
        Afree(c->srvbuf);
        c->srvbuf = buf;
        c->maxsize = bufsize;
        if (!send_attach(c)) {
            report_nofunc(c, 1503);
            return -1;
        }
        if (begin_net_thread(c) != 0) {
            report_nofunc(c, 1504);
            return -1;
        }
        return 0;
    } catch (...) {
        return -1;
    }
}

void SetOnTimeOutFunc(uint32_t icntx, SockOnTimeOutFunc fOnTimeOut,
                      int32_t periodsec) ZORVA_NOEXCEPT {
    SockCntx* c = lookup_context(icntx);
    if (c == nullptr || !stream(c)) {
        report_nofunc(c, 1510);
        return;
    }
    c->timeouts.tcp.fOnTimeOut = fOnTimeOut;
    c->timeouts.tcp.ontimeoutperiodsec = periodsec;
}

int SockCntxKeepAlive(uint32_t icntx, int32_t seconds) ZORVA_NOEXCEPT {
    SockCntx* c = lookup_context(icntx);
    if (seconds < 0 || c == nullptr || c->type == SOCK_L || c->type == SOCK_U || !stream(c)) {
        report_nofunc(c, 1511);
        return -1;
    }
    c->timeouts.tcp.sendkeepalivesec = seconds;
    return seconds;
}

int SockCntxTimeOut(uint32_t icntx, int32_t seconds) ZORVA_NOEXCEPT {
    SockCntx* c = lookup_context(icntx);
    std::uint16_t proto = c != nullptr ? context_proto(c) : 0;
    if (seconds < 0 || c == nullptr || (proto != ZORVA_TCP_PROTO && proto != ZORVA_UDP_PROTO)) {
        report_nofunc(c, 1512);
        return -1;
    }
    c->timeouts.tcp.maxidlesec = seconds;
    return 0;
}

int SockCntxTcpMaxDisconnect(uint32_t icntx, int32_t seconds) ZORVA_NOEXCEPT {
    SockCntx* c = lookup_context(icntx);
    if (c == nullptr || !stream(c) || (c->type != SOCK_A && c->type != SOCK_A_RUN_AS_C)) {
        net_report(c != nullptr ? &c->icntx : nullptr, 0, NE_FAILURE, OP_TEXT, 1513, kNetSource,
                   reinterpret_cast<std::uintptr_t>(c != nullptr ? type_name(c->type) : "NOFUNC"));
        return -1;
    }
    std::int32_t old = c->timeouts.tcp.maxdisconnectsec;
    if (seconds >= 0 && seconds != old)
        c->timeouts.tcp.maxdisconnectsec = seconds;
    return old < 0 ? 0 : old;
}

} // extern "C"
