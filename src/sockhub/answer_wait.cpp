#include "sockhub/answer_wait.h"

#include "basekit/diag_log.h"
#include "sockhub/net_address.h"
#include "sockhub/net_error.h"
#include "sockhub/winsock_link.h"

#include <arpa/inet.h>
#include <chrono>
#include <cstdlib>
#include <netinet/in.h>

namespace shub {

namespace {

constexpr std::int32_t kDefaultAnswerSeconds = 30;
constexpr std::int32_t kMostAnswerSeconds = 86400;
// Test and operations knob: the seconds of the set-up answer's wait, in place of the default.
constexpr char kAnswerWaitVar[] = "ZORVA_ANSWER_WAIT_SECONDS";
// The shortest receive wait near an answer's limit, so that a wait cut to what is left never
// turns into a busy loop.
constexpr std::int64_t kLeastWaitMs = 100;

// After a reconnect the server's answer is due for a request sent again; a service or an idle
// client waits for nothing of its own, and its connection counts as back once it has lasted
// the disconnect time.
enum : std::uint8_t { kNothing = 0, kSetup = 1, kReattach = 2, kReattachIdle = 3 };

std::int64_t now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool reattaching(const SockCntx* c) {
    return c->awaited_answer == kReattach || c->awaited_answer == kReattachIdle;
}

// Whether a receive wait is cut for the answer.
bool answer_due(const SockCntx* c) {
    return c->awaited_answer == kSetup || c->awaited_answer == kReattach;
}

std::int64_t due_ms(const SockCntx* c) {
    if (reattaching(c))
        return c->answer_since_ms + std::int64_t(c->timeouts.tcp.maxdisconnectsec) * 1000;
    return c->answer_due_ms;
}

} // namespace

std::int32_t answer_wait_seconds() {
    if (const char* v = std::getenv(kAnswerWaitVar); v != nullptr && *v != '\0') {
        char* end = nullptr;
        long n = std::strtol(v, &end, 10);
        if (*end == '\0' && n > 0 && n <= kMostAnswerSeconds)
            return static_cast<std::int32_t>(n);
    }
    return kDefaultAnswerSeconds;
}

void await_setup_answer(SockCntx* c) {
    c->awaited_answer = kSetup;
    c->answer_since_ms = now_ms();
    c->answer_due_ms = c->answer_since_ms + std::int64_t(answer_wait_seconds()) * 1000;
}

void setup_answered(SockCntx* c) {
    if (c->awaited_answer == kSetup)
        c->awaited_answer = kNothing;
}

bool reconnect_after_unanswered(SockCntx* c) {
    const std::int64_t now = now_ms();
    if (reattaching(c) && now < due_ms(c))
        return true;
    c->awaited_answer = kReattachIdle;
    c->answer_since_ms = now;
    return false;
}

void reattach_sent(SockCntx* c) {
    if (reattaching(c))
        c->awaited_answer = c->type == SOCK_C && c->works != nullptr ? kReattach : kReattachIdle;
}

std::int32_t reconnect_elapsed_ms(const SockCntx* c) {
    std::int64_t spent = now_ms() - c->answer_since_ms;
    return static_cast<std::int32_t>(spent < 0 ? 0 : spent > 0x7FFFFFFF ? 0x7FFFFFFF : spent);
}

void server_answered(SockCntx* c) {
    if (reattaching(c))
        c->awaited_answer = kNothing;
}

std::uint32_t cut_to_answer_time(const SockCntx* c, std::uint32_t ms) {
    if (!answer_due(c))
        return ms;
    std::int64_t left = due_ms(c) - now_ms();
    if (left < kLeastWaitMs)
        left = kLeastWaitMs;
    if (ms == 0 || left < ms)
        return static_cast<std::uint32_t>(left > 0x7FFFFFFF ? 0x7FFFFFFF : left);
    return ms;
}

bool answer_overdue(const SockCntx* c) { return answer_due(c) && now_ms() >= due_ms(c); }

bool end_overdue_answer(SockCntx* c, int line) {
    if (!answer_overdue(c))
        return false;
    const bool setup = c->awaited_answer == kSetup;
    const std::int64_t waited = (due_ms(c) - c->answer_since_ms) / 1000;
    c->awaited_answer = kNothing;
    sockaddr_in to;
    socket_address(&to, &c->diff.cnt.addr);
    char address[INET_ADDRSTRLEN] = "?";
    inet_ntop(AF_INET, &to.sin_addr, address, sizeof address);
    SaveToLog(0, "%s(%d) no answer from %s:%u to the %s within %d s", kNetSource, line, address,
              static_cast<unsigned>(ntohs(to.sin_port)),
              setup ? "session set-up" : "request after reconnecting", static_cast<int>(waited));
    report_system(c, setup ? OP_TCP_SETUP : OP_TCP_RECONNECT, line, zplat::ws::kWsaEtimedout);
    c->flags |= SC_TO_CLOSE;
    return true;
}

} // namespace shub
