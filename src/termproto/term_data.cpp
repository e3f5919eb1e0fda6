#include "termproto/term_data.h"

#include "basekit/diag_log.h"
#include "basekit/heap.h"
#include "platform/event.h"
#include "platform/last_error.h"
#include "platform/thread.h"
#include "termproto/net_layer.h"

#include <cerrno>
#include <cstring>
#include <mutex>

namespace {

constexpr int kDefaultLauncherPort = 5580;

struct SockNode {
    SockListRecord record;
    SockNode* prev;
    SockNode* next;
};

struct SockList {
    std::mutex lock;
    SockNode* head = nullptr;
    SockNode* tail = nullptr;
};

SockList& sock_list() {
    // Never destroyed: threads may still end, and free their data, while the process exits.
    static SockList* list = new SockList;
    return *list;
}

zplat::ThreadKey g_slot;
bool g_load_failed = false;

void thread_ends(void* value) {
    // The key's value is already cleared when a destructor runs.
    FreeTermThreadData(static_cast<TermThreadData*>(value));
}

// The library's load step: the list lock and the thread slot.  A process without a free
// slot keeps the library loaded but gives no thread data.
__attribute__((constructor)) void load_term_data() {
    (void)sock_list();
    if (!g_slot.create(thread_ends)) {
        g_load_failed = true;
        SaveToLog(1, "term_dat(%d), %d", 297, static_cast<int>(zplat::last_error()));
    }
}

SockNode* find_node(SockList& l, std::int32_t id) {
    for (SockNode* n = l.head; n; n = n->next)
        if (n->record.id == id)
            return n;
    return nullptr;
}

} // namespace

TermThreadData* AllocTermThreadData(void) noexcept {
    if (g_load_failed)
        return nullptr;
    auto* d = static_cast<TermThreadData*>(g_slot.get());
    if (!d) {
        d = static_cast<TermThreadData*>(Acalloc(1, sizeof(TermThreadData)));
        if (!d)
            return nullptr;
        if (!g_slot.set(d)) {
            SaveToLog(1, "term_dat(%d) %d", 109, static_cast<int>(zplat::last_error()));
            Afree(d);
            return nullptr;
        }
    }
    d->launcher_id = -1;
    d->logic_id = -1;
    d->logic_number = -1;
    d->connection = nullptr;
    d->have_token = 0;
    d->delayed = 0;
    d->wake_event = nullptr;
    d->level_mutex = nullptr;
    d->explicit_launcher_data = 0;
    d->server_certificate = nullptr;
    d->server_certificate_size = 0;
    d->side_queue = nullptr;
    d->last_batch_first_number = 0;
    d->launcher_port = kDefaultLauncherPort;
    return d;
}

TermThreadData* GetTermThreadData() noexcept {
    if (g_load_failed)
        return nullptr;
    return static_cast<TermThreadData*>(g_slot.get());
}

std::intptr_t CallWithSockData(std::int32_t id, SockDataFunc func, std::intptr_t value) noexcept {
    if (id == 0) {
        SaveToLog(1, "term_dat(%d)", 170);
        return 0;
    }
    SockList& l = sock_list();
    std::lock_guard<std::mutex> hold(l.lock);
    SockNode* n = find_node(l, id);
    if (!n) {
        n = static_cast<SockNode*>(Acalloc(1, sizeof(SockNode)));
        if (!n)
            return 0;
        n->record.id = id;
        n->prev = l.tail;
        if (l.tail)
            l.tail->next = n;
        else
            l.head = n;
        l.tail = n;
    }
    return func ? func(&n->record, value) : 0;
}

void RemoveSockData(std::int32_t id) noexcept {
    SockList& l = sock_list();
    std::lock_guard<std::mutex> hold(l.lock);
    SockNode* n = find_node(l, id);
    if (!n)
        return;
    if (n->prev)
        n->prev->next = n->next;
    else
        l.head = n->next;
    if (n->next)
        n->next->prev = n->prev;
    else
        l.tail = n->prev;
    if (n->record.release)
        n->record.release(n->record.cell);
    Afree(n);
}

namespace {
std::intptr_t bind_record(SockListRecord* r, std::intptr_t value) {
    auto* c = reinterpret_cast<NetLayerData*>(value);
    r->connection = c;
    c->detached = 0;
    return 0;
}
} // namespace

void BindSocketToThread(std::int32_t id) noexcept {
    TermThreadData* d = GetTermThreadData();
    if (!d)
        return;
    d->socket_id = id;
    if (!d->connection) {
        SaveToLog(1, "term_dat(%d)", 257);
        return;
    }
    CallWithSockData(id, bind_record, reinterpret_cast<std::intptr_t>(d->connection));
}

namespace {
// Clears every node's reference to `r` (the caller holds the list lock).
void unbind_in_list(SockList& l, NetLayerData* r) {
    for (SockNode* n = l.head; n; n = n->next)
        if (n->record.connection == r)
            n->record.connection = nullptr;
}
} // namespace

void FreeTermThreadData(TermThreadData* data) noexcept {
    if (!data)
        return;
    if (data->bridge_free) {
        data->bridge_free(data->bridge_context);
        data->bridge_free = nullptr;
        data->bridge_context = nullptr;
    }
    {
        SockList& l = sock_list();
        std::lock_guard<std::mutex> hold(l.lock);
        NetLayerData* r = data->connection;
        if (r && (r->detached || r->service_ended)) {
            // Unbound, or its socket service has ended already: nothing else reaches it.
            if (!r->detached)
                unbind_in_list(l, r);
            FreeNetLayerRecord(r);
            data->connection = nullptr;
        } else if (r) {
            // Still bound: the record stays with the list until the service ends, but the wake
            // event it names belongs to this ending thread, so a late set must not reach it.
            r->wake_event = nullptr;
            r->terminal_gone = 1;
        }
    }
    if (data->connection)
        SaveToLog(1, "term_dat(%d)", 68);
    if (g_slot.valid() && g_slot.get() == data)
        (void)g_slot.set(nullptr); // clearing a slot that exists cannot fail
    Afree(data->server_certificate); // the pinned certificate SetLauncherData2 read
    Afree(data);
}

int SockListCount() noexcept {
    SockList& l = sock_list();
    std::lock_guard<std::mutex> hold(l.lock);
    int n = 0;
    for (SockNode* p = l.head; p; p = p->next)
        ++n;
    return n;
}

bool TermDataLoadFailed() noexcept { return g_load_failed; }
