// User works: requests queued by a caller on a client context, sent in the context's thread
// or, for a context without one, driven by the calling thread until they are done.
#include "basekit/heap.h"
#include "sockhub/contexts.h"
#include "sockhub/net_error.h"
#include "sockhub/packet.h"
#include "sockhub/registry.h"
#include "sockhub/steps.h"
#include "sockhub/transfer.h"
#include "sockhub/works.h"

#include "platform/event.h"

using namespace shub;

namespace {

// Refuses a work: its buffer goes back through fDone at once.
int refuse(SockDoneFunc fDone, void* buffer, int status) {
    if (fDone != nullptr)
        fDone(buffer);
    return status;
}

// Drives a caller-driven context in the calling thread until its queue is empty or it
// closes; the context is released when it closed.
void drive(std::uint32_t handle) {
    for (;;) {
        SockCntx* c = lookup_context(handle);
        if (c == nullptr || (c->flags & SC_TO_CLOSE) || c->works == nullptr)
            break;
        if (c->type != SOCK_C && c->type != SOCK_A_RUN_AS_C)
            break;
        run_step(c);
    }
    SockCntx* c = lookup_context(handle);
    if (c == nullptr)
        return;
    if (c->flags & SC_TO_CLOSE)
        release_context(c);
    if ((c = lookup_context(handle)) != nullptr) {
        enter_depth(c);
        fail_every_work(c, status_of_state(c->state));
        leave_depth(c, 1201);
    }
}

int add_work(std::uint32_t icntx, void* buffer, std::uint32_t capacity, std::uint32_t length,
             SockRecvFunc fRecv, SockDoneFunc fDone, bool own_recv) {
    SockCntx* c = lookup_context(icntx);
    if (c == nullptr) {
        report_nofunc(nullptr, 1202, -2);
        return refuse(fDone, buffer, -2);
    }
    // A request longer than its buffer would be read beyond the buffer's end.
    if (length > kMaxMessage || length > capacity) {
        report_nofunc(c, 1203, -4);
        return refuse(fDone, buffer, -4);
    }
    if (c->flags & SC_NO_MORE_WORKS_10)
        return refuse(fDone, buffer, -3);
    bool own_thread = c->thread_id != nullptr;
    if (!own_thread && c->depth >= 1) {
        report_nofunc(c, 1204, -8);
        return refuse(fDone, buffer, -8);
    }
    auto* w = static_cast<SockWork*>(Acalloc(1, sizeof(SockWork)));
    if (w == nullptr) {
        report_memget(c, 1205);
        return refuse(fDone, buffer, -1);
    }
    if (own_recv)
        fRecv = c->fRecv;
    w->kind = WK_REQUEST;
    w->data = w->userbuf = buffer;
    w->size = w->usersize = capacity;
    w->total = length;
    w->fRecv = fRecv;
    w->fDone = fDone;
    w->bufflags = fRecv != nullptr ? WB_GROWABLE : 0;
    append_work(c, w);
    if (own_thread) {
        if (c->works == w && (c->flags & SC_IN_SLEEP_400) && c->shandle != 0)
            zplat::event_set(c->shandle);
        return 0;
    }
    int status = 0;
    w->result = &status;
    drive(icntx);
    return status;
}

} // namespace

extern "C" {

int AddUserWorkSockCntx2(uint32_t icntx, void* buffer, uint32_t capacity, uint32_t length,
                         SockRecvFunc fRecv, SockDoneFunc fDone) ZORVA_NOEXCEPT {
    try {
        return add_work(icntx, buffer, capacity, length, fRecv, fDone, false);
    } catch (...) {
        return -1;
    }
}

int AddUserWorkSockCntx(uint32_t icntx, void* buffer, uint32_t capacity,
                        uint32_t length) ZORVA_NOEXCEPT {
    try {
        return add_work(icntx, buffer, capacity, length, nullptr, nullptr, true);
    } catch (...) {
        return -1;
    }
}

int MarkEndUserWorkSockCntx(uint32_t icntx) ZORVA_NOEXCEPT {
    SockCntx* c = lookup_context(icntx);
    if (c == nullptr)
        return -1;
    c->flags |= SC_NO_MORE_WORKS_10;
    return 0;
}

int IsValidSockCntx(uint32_t icntx) ZORVA_NOEXCEPT {
    try {
        SockCntx* c = lookup_context(icntx);
        if (c == nullptr || c->opencount == 0 || (c->flags & SC_TO_CLOSE))
            return 0;
        bool polled = (c->type == SOCK_C || c->type == SOCK_A_RUN_AS_C) &&
                      context_proto(c) == ZORVA_TCP_PROTO && (c->flags & SC_VALID_REMOTE) &&
                      c->works == nullptr && c->depth == 0 && c->socket != kNoSocket;
        if (!polled)
            return 1;
        WaitNote note{};
        int r = poll_readable(c, c->socket, &note);
        if (r < 0) {
            report_system(c, note.op, note.line, note.syserr);
            c->flags |= SC_TO_CLOSE;
            return 0;
        }
        if (r == 0) {
            keepalive_rule(c);
            return (c->flags & SC_TO_CLOSE) ? 0 : 1;
        }
        // Something came while idle: a control packet (keep-alive, closing notice, attach
        // answer) is handled; the state is put back as it was.
        std::uint32_t state = c->state;
        receive_step(c);
        if ((c = lookup_context(icntx)) == nullptr)
            return 0;
        if (c->flags & SC_TO_CLOSE)
            return 0;
        if (c->state == SOCK_TCP_BROKEN && c->type == SOCK_A_RUN_AS_C) {
            // The connection may come back through the process that accepted it.
            run_step(c);
            if ((c = lookup_context(icntx)) == nullptr || (c->flags & SC_TO_CLOSE))
                return 0;
        } else if (c->state == SOCK_TCP_BROKEN) {
            return 0; // the next work connects again
        }
        c->state = state;
        return 1;
    } catch (...) {
        return 0;
    }
}

} // extern "C"
