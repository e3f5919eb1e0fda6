#include "sockhub/session_setup.h"

#include "basekit/heap.h"
#include "certkit/session_key.h"
#include "sockhub/answer_wait.h"
#include "sockhub/net_error.h"
#include "sockhub/packet.h"
#include "sockhub/transfer.h"
#include "sockhub/works.h"

#include <algorithm>
#include <cstring>

namespace shub {

bool queue_setup_request(SockCntx* c) {
    if (c->flags & SC_NO_MORE_WORKS_10) {
        c->flags |= SC_TO_CLOSE;
        return false;
    }
    CLBlob* blob = nullptr;
    std::uint32_t n = 0;
    if (c->clcntx != nullptr) {
        auto* cl = static_cast<CLCntx*>(c->clcntx);
        int rc = CLRC4KeyGenerate(cl, &blob, &n, nullptr, 0, c->ident);
        if (rc == 0) {
            CLBlob* keys = nullptr;
            if (CLExportRC4Key(cl, &keys) != 0) {
                rc = 1;
            } else {
                Afree(c->rc4key);
                c->rc4key = keys; // every later packet but set-up packets is enciphered
            }
        }
        if (rc != 0 || n > kMaxMessage - kSetupSize) {
            Afree(blob);
            fail_every_work(c, rc == CL_ERR_KEY_TOO_LARGE ? NE_KEY_TOO_LONG : NE_FAILURE);
            c->flags |= SC_TO_CLOSE;
            return false;
        }
    }
    auto* w = static_cast<SockWork*>(Acalloc(1, sizeof(SockWork)));
    auto* msg = static_cast<std::uint8_t*>(Amalloc(kSetupSize + n));
    if (w == nullptr || msg == nullptr) {
        Afree(w);
        Afree(msg);
        Afree(blob);
        report_memget(c, 901);
        c->flags |= SC_TO_CLOSE;
        return false;
    }
    put32(msg, c->icntx);
    put32(msg + 4, 0);
    put32(msg + 8, n);
    put32(msg + 12, static_cast<std::uint32_t>(NE_FAILURE));
    if (n != 0)
        std::memcpy(msg + kSetupSize, blob, n);
    Afree(blob);
    w->kind = WK_REQUEST | WK_SETUP;
    w->progress = WP_SEND_CALLED;
    w->data = msg;
    w->userbuf = msg;
    w->size = w->usersize = w->total = kSetupSize + n;
    w->bufflags = WB_OWNED;
    prepend_work(c, w);
    return true;
}

namespace {

bool client_reply(SockCntx* c, SockWork* w, std::uint32_t total) {
    setup_answered(c);
    const auto* d = static_cast<const std::uint8_t*>(w->data);
    if (total < kSetupSize || w->size < kSetupSize) {
        report_nofunc(c, 910); // a reply too short to be a set-up answer
        c->flags |= SC_TO_CLOSE;
        w->progress |= WP_DELIVERED;
        return false;
    }
    c->remote_icntx = get32(d);
    c->timeouts.tcp.maxdisconnectsec = static_cast<std::int32_t>(get32(d + 4));
    int status = static_cast<std::int32_t>(get32(d + 12));
    switch (status) {
    case 0:
        return true;
    case NE_REQUIRE_CERT:
    case NE_NO_SERVER_KEY:
    case NE_KEY_CERT_DIFF:
        report_setup_refused(c, status);
        c->state = status == NE_REQUIRE_CERT    ? SOCK_REQUIRE_CERT
                   : status == NE_NO_SERVER_KEY ? SOCK_NO_SERVER_PRIVATE_KEY
                                                : SOCK_PRIVATEKEY_AND_CERT_DIFF;
        w->progress |= WP_DELIVERED;
        return false;
    default:
        report_nofunc(c, 911);
        c->flags |= SC_TO_CLOSE;
        w->progress |= WP_DELIVERED;
        return false;
    }
}

void server_answer(SockCntx* c, SockWork* w, std::uint32_t total) {
    auto* d = static_cast<std::uint8_t*>(w->data);
    if (total < kSetupSize || w->size < kSetupSize) {
        report_nofunc(c, 912);
        c->flags |= SC_TO_CLOSE;
        return;
    }
    c->remote_icntx = get32(d);
    put32(d, c->icntx);
    std::uint32_t n = get32(d + 8);
    std::int32_t status = 0;
    auto* cl = static_cast<CLCntx*>(c->clcntx);
    // The blob's length is the peer's claim. One that claims more than arrived is a malformed
    // set-up: refused, and the echo is cut to the bytes that came, so the answer never carries
    // more than the request did.
    const std::uint32_t received =
        static_cast<std::uint32_t>(std::min<std::uint64_t>(total, w->size)) - kSetupSize;
    if (n > received) {
        report_nofunc(c, 916);
        status = NE_FAILURE;
        n = received;
        put32(d + 8, n);
    } else if (n == 0 && cl != nullptr) {
        status = NE_REQUIRE_CERT;
    } else if (n > 0 && cl == nullptr) {
        // The client wrapped a session key; this side holds no private key to unwrap it.
        report_nofunc(c, 913);
        status = NE_NO_SERVER_KEY;
    } else if (n > 0) {
        // No larger than a blob for the largest key the library takes (1024 bytes and the
        // blob's head).
        std::uint32_t value = 0;
        int rc = n <= kMaxKeyBlob
                     ? CLServerRC4KeyCryptedSet(cl, reinterpret_cast<const CLBlob*>(d + kSetupSize),
                                                n, &value)
                     : CL_ERR_GENERAL;
        if (rc == 0 && value != c->ident) {
            report_nofunc(c, 915); // a key made for another service
            status = NE_KEY_CERT_DIFF;
        } else if (rc == 0) {
            CLBlob* keys = nullptr;
            if (CLExportRC4Key(cl, &keys) == 0) {
                Afree(c->rc4key);
                c->rc4key = keys;
            } else {
                status = NE_FAILURE;
            }
        } else {
            status = rc == CL_ERR_KEY_MISMATCH ? NE_KEY_CERT_DIFF : NE_FAILURE;
        }
    }
    if (status != 0)
        c->flags |= SC_NO_MORE_WORKS_10; // the refusal is the session's last packet
    if (status == 0)
        put32(d + 4, context_proto(c) == ZORVA_TCP_PROTO
                         ? static_cast<std::uint32_t>(c->timeouts.tcp.maxdisconnectsec)
                         : 0);
    put32(d + 12, static_cast<std::uint32_t>(status));
    // The answer goes back in the same buffer; the send step takes its length from it.
    w->progress |= WP_SEND_CALLED;
}

} // namespace

bool handle_setup_message(SockCntx* c, SockWork* w, std::uint32_t total) {
    if (c->type == SOCK_C)
        return client_reply(c, w, total);
    if (c->type == SOCK_A) {
        server_answer(c, w, total);
        return true;
    }
    report_nofunc(c, 914); // a set-up reaching a context that takes none
    c->flags |= SC_TO_CLOSE;
    return false;
}

bool send_attach(SockCntx* c) {
    if ((c->type != SOCK_C && c->type != SOCK_C_RUN_AS_A && c->type != SOCK_A_RUN_AS_C) ||
        c->remote_icntx == 0 || context_proto(c) != ZORVA_TCP_PROTO) {
        report_nofunc(c, 920);
        c->flags |= SC_TO_CLOSE;
        return false;
    }
    std::uint8_t p[kHeaderSize + kAttachBody];
    std::size_t n = build_attach(p, c->ident, c->icntx, c->remote_icntx);
    int err = send_completely(c, p, n);
    if (err == 0)
        return true;
    if (c->timeouts.tcp.maxdisconnectsec > 0 && broken_connection_error(err)) {
        if (c->timeouts.tcp.fOnTimeOut != nullptr) {
            enter_depth(c);
            int r = c->timeouts.tcp.fOnTimeOut(c->icntx, 1, err);
            leave_depth(c, 921);
            if (r != 0) {
                c->flags |= SC_TO_CLOSE;
                return false;
            }
        }
        c->state = SOCK_TCP_BROKEN;
        return false;
    }
    report_system(c, OP_SEND, 922, err);
    c->flags |= SC_TO_CLOSE;
    return false;
}

void handle_attach(SockCntx* c, std::uint32_t first, std::uint32_t second) {
    if (c->type == SOCK_A) {
        // The connection asks to be attached to the session of `second`.
        c->diff.act.dup_icntx = second;
        c->remote_icntx = first;
        c->state = SOCK_SEND_SOCKET_TO_LISTEN_ICNTX;
        return;
    }
    if (c->type != SOCK_C && c->type != SOCK_C_RUN_AS_A) {
        report_nofunc(c, 930);
        c->flags |= SC_TO_CLOSE;
        return;
    }
    if (first == c->icntx && second == c->remote_icntx) {
        // The server confirms.  A client's head work went out whole after its attach (the
        // reconnect sends it at once), so its reply is what comes next; sending it once more
        // would make the server answer it twice.  A service waits for the next request.
        c->state = c->type == SOCK_C && c->works != nullptr ? SOCK_AFTER_SEND : SOCK_BEFORE_RECVHDR;
        return;
    }
    if (first == c->icntx) {
        report_nofunc(c, 931);
        c->flags |= SC_TO_CLOSE;
        return;
    }
    c->state = SOCK_REMOVED_FROM_SERVER;
    report_server_closed(c, kNetSource, 932);
    c->flags |= SC_TO_CLOSE;
}

} // namespace shub
