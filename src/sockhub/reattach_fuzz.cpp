// Fuzz target: what a peer or another process hands a waiting session.  Mode 0: an attach
// packet's handles reach an accepted context, whose attach step checks them against a live
// session of the process (its own handle or another) and refuses or moves the connection.
// Mode 1: a hand-over record, as another process may have written it, is read by a context
// that waits to take over a session.
#include "sockhub/contexts.h"
#include "sockhub/handover.h"
#include "sockhub/packet.h"
#include "sockhub/reattach.h"
#include "sockhub/registry.h"
#include "sockhub/session_setup.h"
#include "sockhub/sockhub.h"
#include "taskgate/taskgate.h"

#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

using namespace shub;

namespace {

constexpr std::uint32_t kIdent = 0x0025435A;

SockCntx* accepted(std::uint32_t remote) {
    SockCntx* c = make_record();
    if (c != nullptr) {
        c->type = SOCK_A;
        c->diff.act.proto = ZORVA_TCP_PROTO;
        c->ident = kIdent;
        c->opencount = 1;
        c->remote_icntx = remote;
        c->diff.act.dup_icntx = c->icntx;
        c->state = SOCK_AFTER_SEND;
    }
    return c;
}

void attach(const std::uint8_t* d, std::size_t n) {
    if (n < 9)
        return;
    std::uint32_t first = get32(d), second = get32(d + 4);
    SockCntx* t = accepted(get32(d) ^ (d[8] & 1 ? 0 : 1));
    SockCntx* a = accepted(0);
    std::uint32_t th = t != nullptr ? t->icntx : 0; // the attach step may release it
    int pair[2];
    if (t != nullptr && a != nullptr && ::socketpair(AF_UNIX, SOCK_STREAM, 0, pair) == 0) {
        a->socket = static_cast<Socket>(pair[0]);
        // The second handle names the session, the listener's new context itself, or
        // whatever the input says.
        if (d[8] & 2)
            second = (d[8] & 4) ? a->icntx : t->icntx;
        handle_attach(a, first, second);
        if (a->state == SOCK_SEND_SOCKET_TO_LISTEN_ICNTX)
            attach_step(a);
        ::close(pair[1]);
    }
    if (a != nullptr)
        release_context(a);
    if (SockCntx* x = lookup_context(th))
        release_context(x);
}

void record(const std::uint8_t* d, std::size_t n) {
    std::uint8_t rec[kHandOverRecordSize] = {};
    std::memcpy(rec, d, n < sizeof rec ? n : sizeof rec);
    SockCntx* c = make_record();
    if (c == nullptr)
        return;
    c->type = SOCK_A_RUN_AS_C;
    c->diff.act.proto = ZORVA_TCP_PROTO;
    c->ident = kIdent;
    c->opencount = 1;
    // Most inputs name the session the context waits for, so that the key text is read.
    c->diff.act.dup_icntx = n > 0 && (d[0] & 1) ? get32(rec) : get32(rec) + 1;
    if (n > 1 && (d[1] & 1))
        c->flags |= SC_DUPLICATE_START_40;
    put32(rec + 8, n > 2 && (d[2] & 1) ? SOCK_SEND_SOCKET_TO_LISTEN_ICNTX : get32(rec + 8));
    Socket s = take_from_record(c, rec);
    if (s != kNoSocket)
        ::close(static_cast<int>(s));
    release_context(c);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool started = WinNetInit(nullptr, -1) == 0;
    if (!started || size < 1)
        return 0;
    ImpWaitForAccess();
    if (data[0] & 1)
        record(data + 1, size - 1);
    else
        attach(data + 1, size - 1);
    ImpSignalAccess();
    return 0;
}
