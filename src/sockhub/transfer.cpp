#include "sockhub/transfer.h"

#include "basekit/heap.h"
#include "sockhub/answer_wait.h"
#include "sockhub/file_transfer.h"
#include "sockhub/net_error.h"
#include "sockhub/net_stats.h"
#include "sockhub/packet.h"
#include "sockhub/reattach.h"
#include "sockhub/registry.h"
#include "sockhub/udp_control.h"
#include "sockhub/session_setup.h"
#include "sockhub/sockets.h"
#include "sockhub/winsock_link.h"
#include "sockhub/works.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>
#include <ctime>
#include <thread>

namespace shub {

namespace wsd = zplat::ws;

namespace {

constexpr std::uint32_t kSendWaitMs = 10000;
constexpr std::uint32_t kReadAhead = 65536;
constexpr int kSendCalls = 10;
// After a farewell: how long, and how much, the peer's further bytes are read and dropped
// while waiting for it to close, and the slice of each wait.
constexpr std::int64_t kFarewellLingerMs = 10000;
constexpr std::size_t kFarewellDropMax = 1u << 20;
constexpr std::uint32_t kFarewellSliceMs = 100;

bool serving(const SockCntx* c) { return c->type == SOCK_A || c->type == SOCK_C_RUN_AS_A; }

// The wait of both kinds; `write` chooses writability.
int wait_socket(SockCntx* c, Socket s, std::uint32_t ms, bool write, WaitNote* note, int line) {
    wsd::FdSet ready{1, {s}}, error{1, {s}};
    wsd::TimeVal tv{static_cast<std::int32_t>(ms / 1000),
                    static_cast<std::int32_t>(ms % 1000) * 1000};
    enter_depth(c);
    ImpSignalAccess();
    int rc = ws_select(0, write ? nullptr : &ready, write ? &ready : nullptr, &error,
                       ms == 0 ? nullptr : &tv);
    int err = ws_WSAGetLastError();
    ImpWaitForAccess();
    leave_depth(c, line);
    if (rc < 0) {
        *note = {err, OP_SELECT, line, false};
        return err == wsd::kWsaEnotsock ? -2 : -1;
    }
    if (rc == 0)
        return 0;
    if (error.fd_count != 0) {
        int so = 0, len = static_cast<int>(sizeof so);
        if (ws_getsockopt(s, wsd::kSolSocket, wsd::kSoError, reinterpret_cast<char*>(&so), &len) !=
            0)
            so = ws_WSAGetLastError();
        if (so != 0) {
            *note = {so, OP_SELECT, line, true};
            return so == wsd::kWsaEnotsock ? -2 : -1;
        }
    }
    return 1;
}

// The wait for the next bytes of a stream on the context's own thread: as wait_readable, and
// 0 (nothing came) as soon as wake_receive_wait is called.  Only a context with a time-out call
// is woken so (its owner asks it to end through that call); its wake descriptor is made at its
// first wait, under the lock, and without one (no descriptors left) the wait runs its full
// period as before.
int wait_received(SockCntx* c, std::uint32_t ms, WaitNote* note) {
    if (context_proto(c) != ZORVA_TCP_PROTO || c->timeouts.tcp.fOnTimeOut == nullptr ||
        c->thread_id == nullptr || !TaskgateIsCurrent(c->thread_id))
        return wait_readable(c, c->socket, ms, note);
    if (c->wake_fd < 0)
        c->wake_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (c->wake_fd < 0)
        return wait_readable(c, c->socket, ms, note);
    const Socket s = c->socket;
    const int wake = c->wake_fd;
    wsd::FdSet ready{2, {s, static_cast<Socket>(wake)}}, error{1, {s}};
    wsd::TimeVal tv{static_cast<std::int32_t>(ms / 1000),
                    static_cast<std::int32_t>(ms % 1000) * 1000};
    enter_depth(c);
    ImpSignalAccess();
    int rc = ws_select(0, &ready, nullptr, &error, ms == 0 ? nullptr : &tv);
    int err = ws_WSAGetLastError();
    ImpWaitForAccess();
    leave_depth(c, 810);
    if (rc < 0) {
        *note = {err, OP_SELECT, 810, false};
        return err == wsd::kWsaEnotsock ? -2 : -1;
    }
    bool socket_ready = error.fd_count != 0;
    for (std::uint32_t i = 0; i < ready.fd_count; ++i) {
        if (ready.fd_array[i] == s) {
            socket_ready = true;
        } else {
            std::uint64_t count;
            while (::read(wake, &count, sizeof count) < 0 && errno == EINTR) {
            }
        }
    }
    if (!socket_ready) {
        c->wake_due = rc > 0;
        return 0;
    }
    if (error.fd_count != 0) {
        int so = 0, len = static_cast<int>(sizeof so);
        if (ws_getsockopt(s, wsd::kSolSocket, wsd::kSoError, reinterpret_cast<char*>(&so), &len) !=
            0)
            so = ws_WSAGetLastError();
        if (so != 0) {
            *note = {so, OP_SELECT, 810, true};
            return so == wsd::kWsaEnotsock ? -2 : -1;
        }
    }
    return 1;
}

// True when a read may wait inside the receive call itself: a stream without a limit on the
// wait, and not one of the waits that wake_receive_wait must be able to end.  Nor a socket
// being handed to another process: a close does not shut it down, and a receive left waiting
// on it would take bytes that belong to the new owner.
bool receive_may_block(const SockCntx* c, std::uint32_t ms) {
    if (ms != 0 || context_proto(c) != ZORVA_TCP_PROTO || (c->flags & SC_DUPLICATE_START_40))
        return false;
    return c->timeouts.tcp.fOnTimeOut == nullptr || c->thread_id == nullptr ||
           !TaskgateIsCurrent(c->thread_id);
}

// The wait for the next bytes and their read in one: the thread sleeps in the receive call
// that takes the data (with the lock left) and comes back with it, rather than in a wait after
// which it must still read.  The socket is made blocking at its first such receive and stays
// so; every other receive and send on it asks not to block.  A close meanwhile shuts the
// socket down, which ends the call; the caller checks SC_TO_CLOSE first.  The result is that
// of the read (bytes, 0 closed, -1 failed with the note that a failed wait would give); -3:
// the socket could not be made blocking (or was made non-blocking again), wait first as usual.
int receive_blocking(SockCntx* c, std::uint8_t* dst, std::size_t len, WaitNote* note) {
    const Socket s = c->socket;
    if (c->blocking_socket != s) {
        std::uint32_t off = 0;
        if (ws_ioctlsocket(s, wsd::kFionbio, &off) != 0)
            return -3;
        c->blocking_socket = s;
    }
    c->io_socket = s;
    enter_depth(c);
    ImpSignalAccess();
    int k;
    int err = 0;
    do {
        k = ws_recv(s, reinterpret_cast<char*>(dst), static_cast<int>(len), 0);
        err = k < 0 ? ws_WSAGetLastError() : 0;
    } while (k < 0 && err == wsd::kWsaEintr);
    ImpWaitForAccess();
    leave_depth(c, 810);
    end_unlocked_io(c);
    if (k < 0 && err == wsd::kWsaEwouldblock) {
        if (c->blocking_socket == s)
            c->blocking_socket = kNoSocket;
        return -3;
    }
    if (k < 0) {
        *note = {err, OP_SELECT, 810, true};
        return -1;
    }
    return k;
}

// Reads exactly n bytes, waiting `wait` ms (0: no limit) before each read.  `wait_first`:
// nothing can be there yet (the peer has just been sent its request or answer), so the step
// waits before its first read instead of trying one that fails.
enum class ReadEnd { done, nothing, closed, failed, to_close };
ReadEnd read_exact(SockCntx* c, std::uint8_t* buf, std::size_t n, std::uint32_t wait, bool& any,
                   WaitNote* note, bool wait_first = false) {
    std::size_t got = 0;
    // While data streams in (the rest of a packet, the next piece of a message) a read that
    // does not block is tried first, and only when nothing is there does the step wait (with
    // the lock left): the wait and the lock's hand-over are saved.  Right after a send the
    // answer cannot be there, and a read tried then would fail while the lock is still held,
    // just when the peer's thread (in this process) wakes to take it.  A wait without limit is
    // the blocking receive itself.  The outcomes are those of waiting before each read.
    bool try_first = !wait_first || c->rpos < c->rlen;
    // Without a read-ahead buffer (no memory) the bytes are read as they are wanted.  So is the
    // first packet of an accepted connection: an attach hands the connection on, and the bytes
    // behind it must still be in the socket for its new owner.
    auto read_ahead = [c] {
        if (c->rbuf == nullptr)
            c->rbuf = static_cast<std::uint8_t*>(Amalloc(kReadAhead));
        return c->rbuf != nullptr && !(c->type == SOCK_A && c->remote_icntx == 0);
    };
    // k bytes came in: into the read-ahead buffer, or straight into the caller's.
    auto took = [c, &got, &any](int k, bool ahead) {
        if (ahead) {
            c->rpos = 0;
            c->rlen = static_cast<std::uint32_t>(k);
        } else {
            any = true;
            got += static_cast<std::size_t>(k);
        }
    };
    while (got < n) {
        if (!try_first && c->rpos >= c->rlen && c->socket != kNoSocket &&
            receive_may_block(c, wait)) {
            const bool ahead = read_ahead();
            int k = ahead ? receive_blocking(c, c->rbuf, kReadAhead, note)
                          : receive_blocking(c, buf + got, n - got, note);
            if (k != -3) {
                if (c->flags & SC_TO_CLOSE)
                    return ReadEnd::to_close;
                if (k < 0)
                    return ReadEnd::failed;
                if (k == 0)
                    return ReadEnd::closed;
                took(k, ahead);
                try_first = true;
                continue;
            }
        }
        if (!try_first) {
            int r = wait_received(c, wait, note);
            if (c->flags & SC_TO_CLOSE)
                return ReadEnd::to_close;
            if (r < 0)
                return ReadEnd::failed;
            if (r == 0) {
                if (!any)
                    return ReadEnd::nothing;
                // Part of a packet is in: the rest is waited for until the idle time is used
                // up.
                ++c->cnttimeout;
                c->sumtimeout += static_cast<std::int32_t>(wait);
                std::int32_t idle = c->timeouts.tcp.maxidlesec;
                if ((idle > 0 && c->sumtimeout >= idle * 1000) || answer_overdue(c))
                    return ReadEnd::nothing;
                continue;
            }
        }
        if (c->socket == kNoSocket)
            return ReadEnd::to_close;
        if (c->rpos < c->rlen) {
            std::size_t take = c->rlen - c->rpos;
            if (take > n - got)
                take = n - got;
            std::memcpy(buf + got, c->rbuf + c->rpos, take);
            c->rpos += static_cast<std::uint32_t>(take);
            got += take;
            any = true;
            continue;
        }
        const bool ahead = read_ahead();
        int k = ahead ? ws_recv(c->socket, reinterpret_cast<char*>(c->rbuf),
                                static_cast<int>(kReadAhead), MSG_DONTWAIT)
                      : ws_recv(c->socket, reinterpret_cast<char*>(buf + got),
                                static_cast<int>(n - got), MSG_DONTWAIT);
        if (k == 0)
            return ReadEnd::closed;
        if (k < 0) {
            int err = ws_WSAGetLastError();
            if (err == wsd::kWsaEwouldblock) {
                try_first = false;
                continue;
            }
            *note = {err, OP_RECV, 801, false};
            return ReadEnd::failed;
        }
        try_first = true;
        took(k, ahead);
    }
    return ReadEnd::done;
}

// A broken connection: wait for it to come back when the session allows it, else close.
void connection_broken(SockCntx* c, int err) {
    if (c->timeouts.tcp.maxdisconnectsec > 0 && (err == 0 || broken_connection_error(err))) {
        if (c->timeouts.tcp.fOnTimeOut != nullptr) {
            enter_depth(c);
            int r = c->timeouts.tcp.fOnTimeOut(c->icntx, 1, err);
            leave_depth(c, 802);
            if (r != 0) {
                c->flags |= SC_TO_CLOSE;
                return;
            }
        }
        c->state = SOCK_TCP_BROKEN;
        return;
    }
    c->flags |= SC_TO_CLOSE;
}

// The wait of a receive step, in ms (0: no limit).
std::uint32_t receive_wait(SockCntx* c) {
    if (context_proto(c) == ZORVA_UDP_PROTO)
        return udp_receive_wait(c);
    const TcpTimeouts& t = c->timeouts.tcp;
    long long left =
        t.maxidlesec > 0 ? static_cast<long long>(t.maxidlesec) * 1000 - c->sumtimeout : -1;
    long long wait;
    if (t.fOnTimeOut != nullptr) {
        wait = static_cast<long long>(t.ontimeoutperiodsec) * 1000;
        if (t.maxidlesec > 0 && left < wait)
            wait = left;
    } else if (t.maxidlesec > 0) {
        wait = left;
        if (t.sendkeepalivesec > 0 && t.sendkeepalivesec * 1000LL < wait)
            wait = t.sendkeepalivesec * 1000LL;
    } else if (t.sendkeepalivesec > 0) {
        wait = t.sendkeepalivesec * 1000LL;
    } else {
        return 0;
    }
    if (wait < 1) {
        report_nofunc(c, 803);
        wait = 1;
    }
    return wait > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<std::uint32_t>(wait);
}

// The head work made ready for an incoming message of `total` bytes; null when the packet is
// to be dropped.
SockWork* prepare_head_work(SockCntx* c, std::uint32_t total, std::uint8_t kind) {
    SockWork* w = c->works;
    if (w == nullptr && serving(c)) {
        w = static_cast<SockWork*>(Acalloc(1, sizeof(SockWork)));
        if (w == nullptr) {
            report_memget(c, 804);
            c->flags |= SC_TO_CLOSE;
            return nullptr;
        }
        w->kind = WK_REPLY;
        w->data = c->srvbuf;
        w->size = c->maxsize;
        w->total = 0xFFFFFFFF;
        w->bufflags = WB_GROWABLE;
        w->fSend = c->fSend;
        w->fRecv = c->fRecv;
        append_work(c, w);
    }
    if (w == nullptr)
        return nullptr; // a client with nothing asked: nothing to store it in
    if (w->pieces[0] == 0 && w->pieces[1] == 0) {
        w->recvtotal = total;
    } else if (w->recvtotal != total) {
        report_nofunc(c, 805); // a piece of another message: dropped
        return nullptr;
    }
    if (serving(c) && (w->bufflags & WB_GROWABLE) && w->data != c->srvbuf && total <= c->maxsize &&
        c->srvbuf != nullptr) {
        if (w->bufflags & WB_OWNED)
            Afree(w->data);
        w->data = c->srvbuf;
        w->size = c->maxsize;
        w->bufflags = WB_GROWABLE;
    }
    if ((w->bufflags & WB_GROWABLE) && w->size < total) {
        auto* bigger = static_cast<std::uint8_t*>(Amalloc(total));
        if (bigger == nullptr) {
            report_memget(c, 806);
        } else {
            if (w->data != nullptr && w->size != 0)
                std::memcpy(bigger, w->data, w->size);
            if (w->bufflags & WB_OWNED)
                Afree(w->data);
            w->data = bigger;
            w->size = total;
            w->bufflags |= WB_OWNED;
        }
    }
    w->kind &= ~static_cast<std::uint32_t>(WK_USERS | WK_SETUP);
    if (kind == PK_USERS)
        w->kind |= WK_USERS;
    else if (kind == PK_SETUP)
        w->kind |= WK_SETUP;
    return w;
}

// Ends the previous exchange of a serving context before the next request.
void end_previous_exchange(SockCntx* c) {
    SockWork* w = c->works;
    if (w == nullptr)
        return;
    if (w->userbuf != nullptr && w->fDone != nullptr) {
        SockDoneFunc done = w->fDone;
        void* buf = w->userbuf;
        w->fDone = nullptr;
        enter_depth(c);
        done(buf);
        leave_depth(c, 807);
    }
    // fSend's own block goes; a buffer grown for a large request is kept for the next one
    // (preparing goes back to srvbuf once a message fits it again).
    if (w->data != c->srvbuf && w->data == w->userbuf) {
        if (w->bufflags & WB_OWNED)
            Afree(w->data);
        w->data = c->srvbuf;
        w->size = c->maxsize;
        w->bufflags = WB_GROWABLE;
    }
    w->userbuf = nullptr;
    w->usersize = 0;
    w->progress = 0;
    w->result = nullptr;
    w->pieces[0] = w->pieces[1] = 0;
}

// The count of a listener's accepted contexts that are not closing.
std::uint32_t listener_users(std::uint32_t listener) {
    std::uint32_t n = 0;
    walk_contexts(
        [&](SockCntx* a) {
            if (a->type == SOCK_A && a->diff.act.iparent == listener && a->state != SOCK_UNUSED)
                ++n;
            return false;
        },
        false);
    return n;
}

} // namespace

std::int64_t now_seconds() { return static_cast<std::int64_t>(std::time(nullptr)); }

bool broken_connection_error(int err) {
    switch (err) {
    case wsd::kWsaEnetdown:
    case wsd::kWsaEnetreset:
    case wsd::kWsaEconnaborted:
    case wsd::kWsaEconnreset:
    case wsd::kWsaEshutdown:
    case wsd::kWsaEtimedout:
    case wsd::kWsaEhostunreach:
        return true;
    default:
        return false;
    }
}

int wait_readable(SockCntx* c, Socket s, std::uint32_t ms, WaitNote* note) {
    return wait_socket(c, s, ms, false, note, 810);
}

int wait_writable(SockCntx* c, Socket s, std::uint32_t ms, WaitNote* note) {
    return wait_socket(c, s, ms, true, note, 811);
}

void wake_receive_wait(SockCntx* c) {
    if (context_proto(c) != ZORVA_TCP_PROTO || c->timeouts.tcp.fOnTimeOut == nullptr)
        return;
    // Made here when the thread has not waited yet: its first wait then ends at once.
    if (c->wake_fd < 0)
        c->wake_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (c->wake_fd < 0)
        return;
    const std::uint64_t one = 1;
    while (::write(c->wake_fd, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

int poll_readable(SockCntx* c, Socket s, WaitNote* note) {
    if (c->rpos < c->rlen)
        return 1;
    wsd::FdSet ready{1, {s}}, error{1, {s}};
    wsd::TimeVal zero{0, 0};
    int rc = ws_select(0, &ready, nullptr, &error, &zero);
    if (rc < 0) {
        int err = ws_WSAGetLastError();
        *note = {err, OP_SELECT, 812, false};
        return err == wsd::kWsaEnotsock ? -2 : -1;
    }
    return rc == 0 ? 0 : 1;
}

void pause_ms(SockCntx* c, std::uint32_t ms) {
    enter_depth(c);
    ImpSignalAccess();
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    ImpWaitForAccess();
    leave_depth(c, 813);
}

namespace {

// One send call with the lock left, for the thread that drives the context: the send wakes the
// peer, which in this process (a local server, the other end of a channel) wants the lock at
// once and would find it still held.  The packet is the context's own buffer, which stays
// while `depth` is raised; a close meanwhile shuts the socket down and leaves its close to us.
int send_unlocked(SockCntx* c, const std::uint8_t* p, std::size_t n, int* err) {
    const Socket s = c->socket;
    c->io_socket = s;
    enter_depth(c);
    ImpSignalAccess();
    int k = ws_send(s, reinterpret_cast<const char*>(p), static_cast<int>(n), MSG_DONTWAIT);
    *err = k < 0 ? ws_WSAGetLastError() : 0;
    ImpWaitForAccess();
    leave_depth(c, 814);
    end_unlocked_io(c);
    return k;
}

} // namespace

int send_completely(SockCntx* c, const std::uint8_t* data, std::size_t n, bool unlocked) {
    std::size_t done = 0;
    unlocked = unlocked && context_proto(c) == ZORVA_TCP_PROTO;
    for (int call = 0; call < kSendCalls; ++call) {
        if (c->socket == kNoSocket)
            return wsd::kWsaEnotsock;
        // Never blocking, also on a socket that a receive has made blocking.
        int err = 0;
        int k = unlocked ? send_unlocked(c, data + done, n - done, &err)
                         : ws_send(c->socket, reinterpret_cast<const char*>(data + done),
                                   static_cast<int>(n - done), MSG_DONTWAIT);
        if (k < 0 && !unlocked)
            err = ws_WSAGetLastError();
        if (k < 0) {
            if (err != wsd::kWsaEwouldblock)
                return err;
        } else {
            count_sent(static_cast<std::uint32_t>(k));
            done += static_cast<std::size_t>(k);
            if (done == n)
                return 0;
        }
        WaitNote note{};
        int r = wait_writable(c, c->socket, kSendWaitMs, &note);
        if (r < 0)
            return note.syserr;
        if (r == 0)
            return wsd::kWsaEtimedout;
    }
    return wsd::kWsaEtimedout;
}

void send_step(SockCntx* c) {
    SockWork* w = c->works;
    if (w == nullptr) {
        c->state = SOCK_BEFORE_RECVHDR;
        return;
    }
    if (w->sent == 0) {
        if (w->kind & WK_USERS) {
            w->total = 8;
        } else if ((w->kind & WK_SETUP) && w->data != nullptr && w->size >= 16) {
            w->total = get32(static_cast<const std::uint8_t*>(w->data) + 8) + 16;
            if (w->total > w->size)
                w->total = w->size;
        } else if ((w->kind & WK_SETUP) == 0 && w->fSend != nullptr &&
                   (w->progress & WP_SEND_CALLED) == 0) {
            SockSendInfo info{c->icntx, c->id, w->size, w->data, w->fDone};
            w->progress |= WP_SEND_CALLED;
            enter_depth(c);
            w->fSend(&info);
            leave_depth(c, 820);
            if (info.length > kMaxMessage) {
                report_nofunc(c, 821);
                info.length = kMaxMessage;
            }
            if (c->flags & SC_TO_CLOSE)
                return;
            w->total = info.length;
            if (info.data != w->data && info.data != nullptr) {
                if (w->bufflags & WB_OWNED)
                    Afree(w->data);
                w->bufflags &= static_cast<std::uint8_t>(~WB_OWNED);
                w->data = info.data;
                w->userbuf = info.data;
                w->size = info.length;
                w->usersize = info.length;
            }
            w->fDone = info.fDone;
        }
        if (w->total == 0xFFFFFFFF)
            w->total = w->size;
    }
    bool only = w->next == nullptr;
    std::uint8_t flags = (w->kind & WK_USERS)   ? PK_USERS
                         : (w->kind & WK_SETUP) ? PK_SETUP
                                                : PK_DATA;
    if ((c->flags & SC_NO_MORE_WORKS_10) && only)
        flags |= PK_LAST;
    std::uint32_t piece = (w->sent + kPieceBody - 1) / kPieceBody;
    std::uint32_t len = piece_body_length(w->total, piece);
    bool last_piece = w->sent + len >= w->total;
    std::size_t n = build_piece(c->packet, c->ident, c->work_id, flags, w->total, piece,
                                static_cast<const std::uint8_t*>(w->data), c->rc4key);
    bool closing_reply =
        last_piece && only && (c->flags & SC_NO_MORE_WORKS_10) && (w->kind & WK_REPLY);
    if (closing_reply && ws_shutdown(c->socket, wsd::kSdReceive) != 0)
        report_system(c, OP_SHUTDOWN, 822, ws_WSAGetLastError());
    // The last piece is sent with the lock left: the peer answers it.  The pieces before it go
    // with the lock held, so that a receiver in this process takes the message in a few
    // large reads rather than waking for each piece.
    int err = send_completely(c, c->packet, n, last_piece);
    if (err != 0 && (c->flags & SC_TO_CLOSE))
        return; // closed while the packet went: nothing to report
    if (err != 0 && context_proto(c) == ZORVA_UDP_PROTO && lost_datagram_error(err)) {
        // A lost datagram: the piece goes again at the next send, the repeat rule's checks
        // take the error delay meanwhile.
        c->flags |= SC_WAS_UDP_SEND_ERROR_100;
        c->state = SOCK_SEND;
        return;
    }
    if (err != 0) {
        if (c->timeouts.tcp.maxdisconnectsec > 0 && broken_connection_error(err)) {
            connection_broken(c, err);
        } else {
            report_system(c, OP_SEND, 823, err);
            c->flags |= SC_TO_CLOSE;
        }
        return;
    }
    c->state = SOCK_SEND;
    w->sent += len;
    if (last_piece) {
        w->sent = 0;
        c->state = SOCK_AFTER_SEND;
        if (closing_reply) {
            if (ws_shutdown(c->socket, wsd::kSdBoth) != 0)
                report_system(c, OP_SHUTDOWN, 824, ws_WSAGetLastError());
            c->flags &= static_cast<std::uint16_t>(~SC_TCP_CONNECTED_200);
            c->flags |= SC_TO_CLOSE;
        }
    }
}

void receive_step(SockCntx* c) {
    bool datagram = context_proto(c) == ZORVA_UDP_PROTO;
    if (datagram)
        c->rpos = c->rlen; // a datagram holds one packet: what is left of one is not the next
    std::uint32_t wait = cut_to_answer_time(c, receive_wait(c));
    std::uint8_t* p = c->packet;
    bool any = false;
    WaitNote note{};
    if (c->sharedstate != nullptr)
        change_state_byte(c, kStateWaiting, 0);
    ReadEnd end = read_exact(c, p, kHeaderSize, wait, any, &note,
                             !datagram && c->state == SOCK_AFTER_SEND);
    PacketHeader h{};
    long after = 0;
    bool foreign = false;
    if (end == ReadEnd::done) {
        h = read_header(p);
        foreign = compare_ident(h.ident, c->ident) == 1;
        if (!foreign) {
            after = bytes_after_header(h);
            if (after > 0)
                end = read_exact(c, p + kHeaderSize, static_cast<std::size_t>(after), wait, any,
                                 &note);
        }
    }
    if (c->sharedstate != nullptr)
        change_state_byte(c, 0, kStateWaiting);

    switch (end) {
    case ReadEnd::to_close:
        return;
    case ReadEnd::nothing:
        ++c->cnttimeout;
        c->sumtimeout += static_cast<std::int32_t>(wait);
        if (c->timeouts.tcp.sendkeepalivesec > 0 && c->timeouts.tcp.keepalivesendsec == 0)
            c->timeouts.tcp.keepalivesendsec = now_seconds() - c->sumtimeout / 1000;
        c->state = SOCK_RVC_TIMEOUT;
        return;
    case ReadEnd::closed:
        if (datagram) {
            c->state = SOCK_BEFORE_RECVHDR; // an empty datagram
            return;
        }
        connection_broken(c, 0);
        return;
    case ReadEnd::failed:
        if (datagram && lost_datagram_error(note.syserr)) {
            c->state = SOCK_BEFORE_RECVHDR;
            return;
        }
        if (c->timeouts.tcp.maxdisconnectsec > 0 && broken_connection_error(note.syserr)) {
            connection_broken(c, note.syserr);
        } else {
            report_system(c, note.op, note.line, note.syserr);
            c->flags |= SC_TO_CLOSE;
        }
        return;
    case ReadEnd::done:
        break;
    }

    std::size_t n = kHeaderSize + static_cast<std::size_t>(after > 0 ? after : 0);
    count_received(static_cast<std::uint32_t>(n));
    c->sumtimeout = 0;
    c->cnttimeout = 0;
    c->timeouts.tcp.keepalivesendsec = 0;
    c->timeouts.tcp.lastcallontimeout = 0;
    if (datagram)
        c->flags &= static_cast<std::uint16_t>(~SC_WAS_UDP_SEND_ERROR_100);

    if (h.ident != c->ident && !switch_to_file_transfer(c, h.ident)) {
        report_version_mismatch(c, h.ident, c->ident);
        if (serving(c))
            c->flags |= SC_NO_MORE_WORKS_10;
        c->state = SOCK_DIFF_VER;
        return;
    }
    if (after < 0) {
        // The sizes of the header are the peer's and out of range: the body length is not
        // known, so the stream cannot be read on.
        report_nofunc(c, 830);
        c->flags |= SC_TO_CLOSE;
        return;
    }
    bool keyed = (h.checksum & kEncipheredBit) != 0;
    if (keyed && c->rc4key != nullptr) {
        rc4_decipher(p, n, c->rc4key);
    } else if (keyed) {
        report_nofunc(c, 831); // no session key to decipher with: the checksum fails below
    } else {
        xor_decipher(p, n);
    }
    if ((keyed && c->rc4key == nullptr) || !verify_checksum(p, n)) {
        report_nofunc(c, 832);
        c->state = SOCK_BEFORE_RECVHDR;
        return;
    }
    server_answered(c);
    std::uint8_t kind = h.kind();
    bool abort = (h.flags & PK_ABORT) != 0;
    if (!abort && kind == PK_KEEPALIVE) {
        if (h.flags & PK_LAST)
            c->flags |= SC_TO_CLOSE;
        c->state = SOCK_BEFORE_RECVHDR;
        return;
    }
    if (!abort && kind == PK_CLOSING) {
        if (h.flags & PK_LAST)
            c->flags |= SC_TO_CLOSE;
        else
            c->state = SOCK_CLOSING_REMOTE_TIMEOUT;
        return;
    }
    if (kind == PK_ATTACH) {
        handle_attach(c, get32(p + 16), get32(p + 20));
        return;
    }
    if (!keyed && c->rc4key != nullptr && !abort && (kind == PK_DATA || kind == PK_USERS)) {
        // Both ends of an enciphered session encipher every such packet: one in the clear
        // was put into the stream by someone else and is not delivered.
        report_nofunc(c, 834);
        c->state = SOCK_BEFORE_RECVHDR;
        return;
    }
    if (after < static_cast<long>(kTrailerSize) || get32(p + n - kTrailerSize) != h.ident) {
        report_nofunc(c, 833);
        c->state = SOCK_BEFORE_RECVHDR;
        return;
    }
    if (abort)
        c->flags |= SC_TO_CLOSE;
    if (h.flags & PK_LAST)
        c->flags |= SC_NO_MORE_WORKS_10;

    if (h.work_id == c->work_id) {
        SockWork* w = c->works;
        if (serving(c) && w != nullptr && (w->progress & WP_DELIVERED)) {
            // The peer asked again after a reconnect: the same answer goes back, once for the
            // whole repeated message (at its last piece), not once per piece.
            if (h.piece + 1u == piece_count(h.total)) {
                w->sent = 0;
                c->state = SOCK_SEND;
            } else {
                c->state = SOCK_BEFORE_RECVHDR;
            }
            return;
        }
        if (prepare_head_work(c, h.total, kind) == nullptr) {
            c->state = SOCK_BEFORE_RECVHDR;
            return;
        }
        c->state = SOCK_RECV;
        return;
    }
    if (serving(c) && h.work_id == static_cast<std::uint16_t>(c->work_id + 1)) {
        end_previous_exchange(c);
        if (prepare_head_work(c, h.total, kind) == nullptr) {
            c->state = SOCK_BEFORE_RECVHDR;
            return;
        }
        c->work_id = h.work_id;
        c->state = SOCK_RECV;
        return;
    }
    c->state = SOCK_BEFORE_RECVHDR; // a number neither current nor next: ignored
}

void store_step(SockCntx* c) {
    SockWork* w = c->works;
    if (w == nullptr) {
        c->state = SOCK_BEFORE_RECVHDR;
        return;
    }
    PacketHeader h = read_header(c->packet);
    std::uint32_t len = piece_body_length(h.total, h.piece);
    std::size_t at = static_cast<std::size_t>(h.piece) * kPieceBody;
    if (c->type == SOCK_C || c->type == SOCK_A_RUN_AS_C)
        keep_request_bytes(c, w);
    if (at < w->size && w->data != nullptr) {
        std::size_t k = len;
        if (at + k > w->size)
            k = w->size - at; // the excess of a message larger than a fixed buffer is dropped
        std::memcpy(static_cast<std::uint8_t*>(w->data) + at, c->packet + kHeaderSize, k);
    }
    w->pieces[h.piece / 32] |= 1u << (h.piece % 32);
    std::uint32_t count = piece_count(h.total);
    for (std::uint32_t k = 0; k < count; ++k) {
        if ((w->pieces[k / 32] & (1u << (k % 32))) == 0) {
            c->state = SOCK_BEFORE_RECVHDR;
            return;
        }
    }
    w->pieces[0] = w->pieces[1] = 0;
    if ((w->progress & WP_DELIVERED) == 0) {
        if (w->kind & WK_USERS) {
            if (w->size >= 8) {
                std::uint8_t* d = static_cast<std::uint8_t*>(w->data);
                put32(d, 0);
                std::uint32_t users = 0xFFFFFFFF;
                if (c->type == SOCK_A && lookup_context(c->diff.act.iparent) != nullptr)
                    users = listener_users(c->diff.act.iparent);
                put32(d + 4, users);
            }
        } else if (w->kind & WK_SETUP) {
            if (!handle_setup_message(c, w, h.total))
                return;
        } else if (w->fRecv != nullptr) {
            // A client's readers (a reply parser, the frames of a client run as a service)
            // must know where the received bytes end: they are given the message's length;
            // an accepted context's keep the buffer's capacity, into which they answer.
            std::uint32_t given = w->size;
            if ((c->type == SOCK_C || c->type == SOCK_C_RUN_AS_A) && w->recvtotal < given)
                given = w->recvtotal;
            SockRecvInfo info{c->icntx, c->id, w->data, given, 0};
            enter_depth(c);
            w->fRecv(&info);
            leave_depth(c, 840);
        }
    }
    w->progress |= WP_DELIVERED;
    c->state = SOCK_AFTER_RECV;
    if (w->userbuf != nullptr && w->userbuf != w->data && w->data != nullptr)
        std::memcpy(w->userbuf, w->data, w->usersize < w->size ? w->usersize : w->size);
    if (w->kind & WK_REQUEST) {
        ++c->work_id;
        if (w->result != nullptr)
            *w->result = 0;
        if (w->fDone != nullptr) {
            SockDoneFunc done = w->fDone;
            w->fDone = nullptr;
            enter_depth(c);
            done(w->userbuf);
            leave_depth(c, 841);
        }
        remove_work(c, w);
        if ((c->flags & SC_NO_MORE_WORKS_10) && c->works == nullptr)
            c->flags |= SC_TO_CLOSE;
    }
}

void send_keepalive(SockCntx* c, bool last) {
    if (context_proto(c) != ZORVA_TCP_PROTO) {
        report_nofunc(c, 850);
        return;
    }
    std::uint8_t p[kHeaderSize];
    build_header_only(p, c->ident, static_cast<std::uint8_t>(PK_KEEPALIVE | (last ? PK_LAST : 0)));
    int err = send_completely(c, p, sizeof p);
    if (err == 0)
        return;
    if (c->timeouts.tcp.maxdisconnectsec > 0 && broken_connection_error(err)) {
        connection_broken(c, err);
        return;
    }
    report_system(c, OP_SEND, 851, err);
    c->flags |= SC_TO_CLOSE;
}

void keepalive_rule(SockCntx* c) {
    TcpTimeouts& t = c->timeouts.tcp;
    if (t.sendkeepalivesec <= 0 || context_proto(c) != ZORVA_TCP_PROTO)
        return;
    std::int64_t now = now_seconds();
    if (t.keepalivesendsec == 0) {
        t.keepalivesendsec = now;
        return;
    }
    if (now - t.keepalivesendsec >= t.sendkeepalivesec) {
        t.keepalivesendsec = now;
        send_keepalive(c, false);
    }
}

void send_farewell(SockCntx* c) {
    send_keepalive(c, true);
    if (c->socket == kNoSocket || (c->flags & SC_TO_CLOSE))
        return;
    // A close with unread bytes (the rest of a foreign packet, read no further than its
    // header) resets the connection, and the reset can overtake the farewell: the peer would
    // see a broken connection in place of the foreign identifier.  So the sending side is
    // shut and what the peer still sends is dropped until it closes, within a bound.
    ws_shutdown(c->socket, wsd::kSdSend);
    const auto start = std::chrono::steady_clock::now();
    std::size_t dropped = 0;
    for (;;) {
        const std::int64_t waited = std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::steady_clock::now() - start)
                                        .count();
        if (waited >= kFarewellLingerMs || dropped > kFarewellDropMax)
            return;
        WaitNote note{};
        int r = wait_readable(c, c->socket, kFarewellSliceMs, &note);
        if (r < 0 || (c->flags & SC_TO_CLOSE) || c->socket == kNoSocket)
            return;
        if (r == 0)
            continue;
        char sink[4096];
        int k = ws_recv(c->socket, sink, static_cast<int>(sizeof sink), MSG_DONTWAIT);
        if (k == 0)
            return; // the peer closed
        if (k < 0) {
            if (ws_WSAGetLastError() == wsd::kWsaEwouldblock)
                continue;
            return;
        }
        dropped += static_cast<std::size_t>(k);
    }
}

void send_idle_notice(SockCntx* c) {
    std::uint8_t p[kHeaderSize];
    build_header_only(p, c->ident, PK_CLOSING);
    int err = send_completely(c, p, sizeof p);
    if (err != 0)
        report_system(c, OP_SEND, 852, err);
}

void send_final_close(SockCntx* c) {
    // Between a shutdown of the receiving direction and one of both, so that nothing the
    // peer sends meanwhile is taken for an answer.
    ws_shutdown(c->socket, wsd::kSdReceive);
    std::uint8_t p[kHeaderSize];
    build_header_only(p, c->ident, static_cast<std::uint8_t>(PK_CLOSING | PK_LAST));
    send_completely(c, p, sizeof p);
    ws_shutdown(c->socket, wsd::kSdBoth);
    c->flags &= static_cast<std::uint16_t>(~SC_TCP_CONNECTED_200);
}

} // namespace shub
