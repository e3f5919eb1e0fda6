#include "sockhub/works.h"

#include "basekit/diag_log.h"
#include "basekit/heap.h"
#include "sockhub/net_error.h"

namespace shub {

void enter_depth(SockCntx* c) { ++c->depth; }

void leave_depth(SockCntx* c, int line) {
    if (--c->depth < 0) {
        SaveToLog(0, "net(%d) %d", line, c->depth);
        c->depth = 0;
    }
}

bool periodic_timeout_call(SockCntx* c, int code) {
    TcpTimeouts& t = c->timeouts.tcp;
    if (t.fOnTimeOut == nullptr)
        return true;
    const bool woken = c->wake_due;
    c->wake_due = false;
    if (!woken && c->sumtimeout < t.ontimeoutperiodsec * 1000 + t.lastcallontimeout)
        return true;
    t.lastcallontimeout = c->sumtimeout;
    enter_depth(c);
    int r = t.fOnTimeOut(c->icntx, code, 0);
    leave_depth(c, 602);
    return r == 0;
}

int status_of_state(std::uint32_t state) {
    switch (state) {
    case SOCK_RVC_TIMEOUT:
        return NE_TIMEOUT;
    case SOCK_DIFF_VER:
        return NE_DIFF_VER;
    case SOCK_CLOSING_REMOTE_TIMEOUT:
        return NE_REMOTE_IDLE;
    case SOCK_REQUIRE_CERT:
        return NE_REQUIRE_CERT;
    case SOCK_NO_SERVER_PRIVATE_KEY:
        return NE_NO_SERVER_KEY;
    case SOCK_PRIVATEKEY_AND_CERT_DIFF:
        return NE_KEY_CERT_DIFF;
    case SOCK_REMOVED_FROM_SERVER:
        return NE_SERVER_CLOSED;
    default:
        return NE_FAILURE;
    }
}

void append_work(SockCntx* c, SockWork* w) {
    w->next = nullptr;
    w->cntx = c;
    if (c->lastwork != nullptr)
        c->lastwork->next = w;
    else
        c->works = w;
    c->lastwork = w;
}

void prepend_work(SockCntx* c, SockWork* w) {
    w->cntx = c;
    w->next = c->works;
    c->works = w;
    if (c->lastwork == nullptr)
        c->lastwork = w;
}

void remove_work(SockCntx* c, SockWork* w) {
    SockWork* prev = nullptr;
    for (SockWork* p = c->works; p != nullptr; prev = p, p = p->next) {
        if (p != w)
            continue;
        if (prev != nullptr)
            prev->next = p->next;
        else
            c->works = p->next;
        if (c->lastwork == p)
            c->lastwork = prev;
        break;
    }
    if (w->bufflags & WB_OWNED)
        Afree(w->data);
    Afree(w->request_copy);
    Afree(w);
}

void fail_work(SockCntx* c, SockWork* w, int status) {
    ++c->work_id;
    enter_depth(c);
    if ((w->progress & WP_DELIVERED) == 0 && w->fRecv != nullptr) {
        SockRecvInfo info{c->icntx, c->id, w->userbuf != nullptr ? w->userbuf : w->data,
                          w->userbuf != nullptr ? w->usersize : w->size, status};
        w->progress |= WP_DELIVERED;
        w->fRecv(&info);
    }
    if (w->result != nullptr)
        *w->result = status;
    if (w->fDone != nullptr) {
        SockDoneFunc done = w->fDone;
        w->fDone = nullptr;
        done(w->userbuf);
    }
    leave_depth(c, 601);
    remove_work(c, w);
}

void fail_every_work(SockCntx* c, int status) {
    while (c->works != nullptr)
        fail_work(c, c->works, status);
}

} // namespace shub
