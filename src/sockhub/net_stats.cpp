#include "sockhub/net_stats.h"

#include "basekit/diag_log.h"
#include "basekit/heap.h"
#include "sockhub/net_error.h"
#include "sockhub/registry.h"
#include "sockhub/winsock_link.h"

#include <cstring>
#include <mutex>
#include <new>

namespace shub {

namespace {

struct Counters {
    std::uint32_t sent = 0;
    std::uint32_t received = 0;
    std::uint32_t updates = 0;
    std::uint32_t peak = 0;
    std::uint32_t last_tick = 0;
    std::uint32_t last_total = 0;
};
Counters g_counters;
std::uint32_t (*g_tick)() = nullptr;

std::uint32_t now_tick() { return g_tick != nullptr ? g_tick() : tick_count(); }

void sample() {
    Counters& k = g_counters;
    ++k.updates;
    if (k.updates % 16 != 0)
        return;
    std::uint32_t now = now_tick();
    if (now - k.last_tick < 1000)
        return;
    std::uint32_t total = k.sent + k.received;
    bool wrapped = total < k.sent || total < k.received;
    if (k.last_tick < now && k.sent != 0 && k.received != 0 && !wrapped) {
        std::uint64_t rate =
            static_cast<std::uint64_t>(total - k.last_total) * 1000 / (now - k.last_tick);
        if (rate > k.peak)
            k.peak = rate > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(rate);
    }
    if (wrapped) {
        k.sent = k.received = 0;
        total = 0;
    }
    k.last_tick = now;
    k.last_total = total;
}

struct StatePage {
    StatePage* next;
    std::uint8_t bytes[kStatePageSize];
};
StatePage* g_pages = nullptr;
std::mutex* g_state_mutex = nullptr;

StatePage* add_page() {
    auto* p = static_cast<StatePage*>(Amalloc(sizeof(StatePage)));
    if (p == nullptr)
        return nullptr;
    p->next = nullptr;
    std::memset(p->bytes, kStateGone, sizeof p->bytes);
    StatePage** tail = &g_pages;
    while (*tail != nullptr)
        tail = &(*tail)->next;
    *tail = p;
    return p;
}

} // namespace

void count_sent(std::uint32_t n) {
    g_counters.sent += n;
    sample();
}

void count_received(std::uint32_t n) {
    g_counters.received += n;
    sample();
}

std::uint8_t* claim_state_byte(std::uint32_t icntx) {
    if (g_state_mutex == nullptr) {
        g_state_mutex = new (std::nothrow) std::mutex;
        if (g_state_mutex == nullptr) {
            net_report(nullptr, 0, NE_FAILURE, OP_CREATEMUTEX, 401, kNetSource);
            return nullptr;
        }
    }
    std::uint32_t slot = icntx & 0xFFFF;
    for (;;) {
        std::uint32_t base = 0;
        for (StatePage* p = g_pages; p != nullptr; p = p->next, base += kStatePageSize) {
            if (slot < base + kStatePageSize) {
                std::lock_guard<std::mutex> hold(*g_state_mutex);
                p->bytes[slot - base] = 0;
                return &p->bytes[slot - base];
            }
        }
        if (add_page() == nullptr) {
            report_memget(nullptr, 402);
            return nullptr;
        }
    }
}

int change_state_byte(SockCntx* c, std::uint8_t set, std::uint8_t clear) {
    if (c->type != SOCK_A)
        return -1;
    if (c->sharedstate == nullptr)
        return 0;
    if (g_state_mutex == nullptr) {
        SaveToLog(1, "sockstat(%d) %d", 403, static_cast<int>(*c->sharedstate));
        report_nofunc(c, 403);
        *c->sharedstate = static_cast<std::uint8_t>((*c->sharedstate | set) & ~clear);
        return *c->sharedstate;
    }
    std::lock_guard<std::mutex> hold(*g_state_mutex);
    *c->sharedstate = static_cast<std::uint8_t>((*c->sharedstate | set) & ~clear);
    return *c->sharedstate;
}

void end_net_stats() {
    if (g_state_mutex != nullptr)
        g_state_mutex->lock();
    walk_contexts(
        [](SockCntx* c) {
            if (c->sharedstate != nullptr)
                *c->sharedstate |= kStateGone;
            c->sharedstate = nullptr;
            return false;
        },
        true);
    for (StatePage* p = g_pages; p != nullptr;) {
        StatePage* next = p->next;
        Afree(p);
        p = next;
    }
    g_pages = nullptr;
    if (g_state_mutex != nullptr) {
        g_state_mutex->unlock();
        delete g_state_mutex;
        g_state_mutex = nullptr;
    }
}

void stats_testing_clock(std::uint32_t (*tick)()) { g_tick = tick; }

std::uint32_t state_page_count() {
    std::uint32_t n = 0;
    for (StatePage* p = g_pages; p != nullptr; p = p->next)
        ++n;
    return n;
}

bool state_byte_position(const std::uint8_t* byte, std::uint32_t* page, std::uint32_t* offset) {
    std::uint32_t i = 0;
    for (StatePage* p = g_pages; p != nullptr; p = p->next, ++i) {
        if (byte >= p->bytes && byte < p->bytes + kStatePageSize) {
            *page = i;
            *offset = static_cast<std::uint32_t>(byte - p->bytes);
            return true;
        }
    }
    return false;
}

} // namespace shub

extern "C" void GetNetPerformanceInfo(NetPerformanceInfo* info) ZORVA_NOEXCEPT {
    if (info == nullptr)
        return;
    shub::Counters& k = shub::g_counters;
    info->sent = k.sent;
    info->received = k.received;
    info->peak = k.peak;
    if (info->reset != 0) {
        k.sent = k.received = 0;
        k.updates = 0;
    }
}
