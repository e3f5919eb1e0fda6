// Fuzz target: the receive and store steps of a caller-driven client fed arbitrary bytes, as
// a peer could send them, from a socket pair.  The client has its set-up and one request
// queued, so replies, pieces, totals, work ids and set-up answers are all reached.
#include "basekit/heap.h"
#include "sockhub/contexts.h"
#include "sockhub/registry.h"
#include "sockhub/sockhub.h"
#include "sockhub/steps.h"
#include "sockhub/works.h"
#include "taskgate/taskgate.h"

#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

using namespace shub;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool started = WinNetInit(nullptr, -1) == 0;
    if (!started)
        return 0;
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
        return 0;
    // The peer's bytes, then its end of the connection.
    std::size_t put = 0;
    while (put < size) {
        ssize_t n = ::send(pair[1], data + put, size - put, MSG_NOSIGNAL);
        if (n <= 0)
            break;
        put += static_cast<std::size_t>(n);
    }
    ::close(pair[1]);

    ImpWaitForAccess();
    SockCntx* c = make_record();
    if (c != nullptr) {
        c->type = SOCK_C;
        c->diff.cnt.addr.servport = {1, ZORVA_TCP_PROTO};
        c->ident = 0x0025435A;
        c->work_id = 1;
        c->opencount = 1;
        c->socket = static_cast<Socket>(pair[0]);
        c->flags |= SC_TCP_CONNECTED_200 | SC_VALID_REMOTE;
        c->state = SOCK_AFTER_SEND;
        static std::uint8_t buffer[1000];
        for (int k = 0; k < 2; ++k) {
            auto* w = static_cast<SockWork*>(Acalloc(1, sizeof(SockWork)));
            if (w == nullptr)
                break;
            w->kind = k == 0 ? (WK_REQUEST | WK_SETUP) : WK_REQUEST;
            w->data = w->userbuf = buffer;
            w->size = w->usersize = sizeof buffer;
            w->bufflags = k == 1 ? WB_GROWABLE : 0;
            append_work(c, w);
        }
        std::uint32_t h = c->icntx;
        for (int turn = 0; turn < 200; ++turn) {
            c = lookup_context(h);
            if (c == nullptr || (c->flags & SC_TO_CLOSE) || c->works == nullptr)
                break;
            run_step(c);
        }
        if ((c = lookup_context(h)) != nullptr)
            release_context(c);
    } else {
        ::close(pair[0]);
    }
    ImpSignalAccess();
    return 0;
}
