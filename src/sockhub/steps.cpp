#include "sockhub/steps.h"

#include "certkit/session_key.h"
#include "sockhub/answer_wait.h"
#include "sockhub/connect.h"
#include "sockhub/contexts.h"
#include "sockhub/net_error.h"
#include "sockhub/reattach.h"
#include "sockhub/transfer.h"
#include "sockhub/udp_control.h"
#include "sockhub/udp_listener.h"
#include "sockhub/works.h"

namespace shub {

namespace {

// A state the type has no step for: reported with its name, and the context closes.
void no_step(SockCntx* c) {
    report_text(c, 1101, state_name(c->state));
    c->flags |= SC_TO_CLOSE;
}

// The end of a refusing state: every work with its status, and the context closes.
void end_works_and_close(SockCntx* c) {
    fail_every_work(c, status_of_state(c->state));
    c->flags |= SC_TO_CLOSE;
}

bool call_on_timeout(SockCntx* c) { return periodic_timeout_call(c, 0); }

bool idle_reached(const SockCntx* c) {
    std::int32_t idle = c->timeouts.tcp.maxidlesec;
    return idle > 0 && c->sumtimeout >= idle * 1000;
}

void idle_close(SockCntx* c, int line) {
    report_idle_close(c, kNetSource, line);
    send_idle_notice(c);
    c->flags |= SC_TO_CLOSE;
}

// Client and service contexts.
void timeout_step_a(SockCntx* c) {
    if (context_proto(c) == ZORVA_UDP_PROTO) {
        udp_repeat_rule(c);
        return;
    }
    if (end_overdue_answer(c, 1106))
        return;
    if (!call_on_timeout(c)) {
        c->state = SOCK_SEND;
        c->flags |= SC_TO_CLOSE;
        return;
    }
    if (!idle_reached(c)) {
        keepalive_rule(c);
        if ((c->flags & SC_TO_CLOSE) == 0 && c->state == SOCK_RVC_TIMEOUT)
            c->state = SOCK_BEFORE_RECVHDR;
        return;
    }
    idle_close(c, 1103);
}

// Accepted contexts.
void timeout_step_b(SockCntx* c) {
    if (context_proto(c) == ZORVA_UDP_PROTO) {
        udp_timeout_step_b(c);
        return;
    }
    c->state = SOCK_BEFORE_RECVHDR;
    if (idle_reached(c)) {
        idle_close(c, 1104);
        return;
    }
    if (!call_on_timeout(c)) {
        c->flags |= SC_TO_CLOSE;
        return;
    }
    keepalive_rule(c);
}

// The states every stream type handles alike: storing, receiving and sending.
bool transfer_state_step(SockCntx* c) {
    switch (c->state) {
    case SOCK_RECV:
        store_step(c);
        return true;
    case SOCK_BEFORE_RECVHDR:
    case SOCK_AFTER_SEND:
        receive_step(c);
        return true;
    case SOCK_AFTER_RECV:
    case SOCK_SEND:
        send_step(c);
        return true;
    default:
        return false;
    }
}

bool refusing_state(std::uint32_t state) {
    switch (state) {
    case SOCK_CLOSING_REMOTE_TIMEOUT:
    case SOCK_REQUIRE_CERT:
    case SOCK_NO_SERVER_PRIVATE_KEY:
    case SOCK_PRIVATEKEY_AND_CERT_DIFF:
    case SOCK_REMOVED_FROM_SERVER:
        return true;
    default:
        return false;
    }
}

void client_step(SockCntx* c) {
    if (transfer_state_step(c))
        return;
    if (c->state == SOCK_AFTER_CONNECT)
        send_step(c);
    else if (c->state == SOCK_BEFORE_CONNECT)
        connect_step(c);
    else if (c->state == SOCK_RVC_TIMEOUT)
        timeout_step_a(c);
    else if (c->state == SOCK_DIFF_VER || refusing_state(c->state))
        end_works_and_close(c);
    else if (c->state == SOCK_TCP_BROKEN)
        reconnect_step(c);
    else
        no_step(c);
}

// Contexts that took over a connection from another process: they send requests as a client
// does, time out as an accepted context does, and wait for their connection when it breaks.
void loser_step(SockCntx* c) {
    if (transfer_state_step(c))
        return;
    if (c->state == SOCK_AFTER_CONNECT)
        send_step(c);
    else if (c->state == SOCK_RVC_TIMEOUT)
        timeout_step_b(c);
    else if (c->state == SOCK_DIFF_VER || refusing_state(c->state))
        end_works_and_close(c);
    else if (c->state == SOCK_TCP_BROKEN)
        wait_connection_step(c);
    else {
        no_step(c);
        release_context(c);
    }
}

// The first step of an accepted context: its own certificate context with the listener's
// private key, then the wait for the set-up request.
void load_server_key(SockCntx* c) {
    if (c->type == SOCK_A && c->diff.act.privateKeyPEM != nullptr && c->clcntx == nullptr) {
        CLCntx* cl = nullptr;
        if (CLAllocCntx(cert_hook_user(c->icntx), cert_error_hook, &cl) != 0) {
            c->flags |= SC_TO_CLOSE;
            return;
        }
        c->clcntx = cl;
        if (CLLoadPrivateKeyPEM(cl, c->diff.act.privateKeyPEM, nullptr, CL_KEY_REQUIRE_RSA) != 0) {
            c->flags |= SC_TO_CLOSE;
            return;
        }
    }
    c->state = SOCK_AFTER_SEND;
}

// Accepted contexts and clients turned into services.
void serving_step(SockCntx* c) {
    bool accepted = c->type == SOCK_A;
    if (transfer_state_step(c))
        return;
    if (c->state == SOCK_AFTER_ACCEPT) {
        load_server_key(c);
    } else if (c->state == SOCK_RVC_TIMEOUT) {
        if (accepted)
            timeout_step_b(c);
        else
            timeout_step_a(c);
    } else if (c->state == SOCK_DIFF_VER && accepted) {
        send_farewell(c);
        c->flags |= SC_TO_CLOSE;
    } else if (refusing_state(c->state)) {
        c->flags |= SC_TO_CLOSE;
    } else if (c->state == SOCK_TCP_BROKEN) {
        if (accepted)
            wait_connection_step(c);
        else
            reconnect_step(c);
    } else if (c->state == SOCK_SEND_SOCKET_TO_LISTEN_ICNTX && accepted) {
        attach_step(c);
    } else {
        no_step(c);
    }
}

} // namespace

const char* state_name(std::uint32_t state) {
    static const char* const names[] = {"SOCK_RECV",
                                        "SOCK_BEFORE_RECVHDR",
                                        "SOCK_AFTER_RECV",
                                        "SOCK_SEND",
                                        "SOCK_AFTER_SEND",
                                        "SOCK_BEFORE_CONNECT",
                                        "SOCK_AFTER_CONNECT",
                                        "SOCK_AFTER_ACCEPT",
                                        "SOCK_AFTER_LISTEN",
                                        "SOCK_9",
                                        "SOCK_RVC_TIMEOUT",
                                        "SOCK_DIFF_VER",
                                        "SOCK_CLOSING_REMOTE_TIMEOUT",
                                        "SOCK_REQUIRE_CERT",
                                        "SOCK_NO_SERVER_PRIVATE_KEY",
                                        "SOCK_PRIVATEKEY_AND_CERT_DIFF",
                                        "SOCK_TCP_BROKEN",
                                        "SOCK_SEND_SOCKET_TO_LISTEN_ICNTX",
                                        "SOCK_REMOVED_FROM_SERVER"};
    return state < sizeof names / sizeof names[0] ? names[state] : "SOCK_?";
}

const char* type_name(std::uint32_t type) {
    switch (type) {
    case SOCK_C:
        return "SOCK_C";
    case SOCK_A:
        return "SOCK_A";
    case SOCK_L:
        return "SOCK_L";
    case SOCK_U:
        return "SOCK_U";
    case SOCK_A_RUN_AS_C:
        return "SOCK_A_RUN_AS_C";
    case SOCK_C_RUN_AS_A:
        return "SOCK_C_RUN_AS_A";
    default:
        return "SOCK_?";
    }
}

void run_step(SockCntx* c) {
    switch (c->type) {
    case SOCK_C:
        client_step(c);
        break;
    case SOCK_C_RUN_AS_A:
    case SOCK_A:
        serving_step(c);
        break;
    case SOCK_A_RUN_AS_C:
        loser_step(c);
        break;
    default:
        report_nofunc(c, 1105);
        c->flags |= SC_TO_CLOSE;
        break;
    }
}

} // namespace shub
