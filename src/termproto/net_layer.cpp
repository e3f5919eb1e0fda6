#include "termproto/net_layer.h"

#include "basekit/diag_log.h"
#include "basekit/heap.h"
#include "phrasebook/messages.h"
#include "platform/event.h"
#include "platform/last_error.h"
#include "platform/owned_mutex.h"
#include "platform/semaphore.h"
#include "sockhub/sockhub.h"
#include "taskgate/taskgate.h"

#include <cstring>
#include <new>

namespace {

constexpr char kTermsiec[] = "..\\..\\ck\\n\\t\\termsiec";
constexpr std::int32_t kSendQueueEntries = 1000000;
constexpr std::size_t kErrorTextMax = 99;

// Socket-layer codes and what the last error becomes.
struct ErrorRow {
    int net_code;
    std::int32_t stored;
    const char* acronym;
};
constexpr ErrorRow kErrorRows[] = {
    {-5, 757, "EVALHOST_757"},  {-13, 747, "EVALHOST_747"}, {-14, 748, "EVALHOST_748"},
    {-15, 749, "EVALHOST_749"}, {-17, 755, "EVALHOST_755"}, {-18, 756, "EVALHOST_756"},
    {-20, 761, "EVALHOST_761"}, {-21, 762, "EVALHOST_762"},
};
constexpr std::int32_t kOtherErrorCode = 731;
constexpr char kOtherErrorAcronym[] = "TA_TXT_LNCOM_ERROR_COMM";

// The live records of the process: an id taken from a socket context is used as a record only
// when it is one of them.
std::mutex g_live_lock;
NetLayerData* g_live = nullptr;

// The socket layer's error function found when the hook was installed, kept (not called).
struct HookPair {
    SockErrFunc func;
    void* user;
};
HookPair g_previous_hook{};
std::atomic<NetThreadStateFunc> g_state_func{nullptr};

void track(NetLayerData* r) {
    std::lock_guard<std::mutex> hold(g_live_lock);
    r->next_live = g_live;
    g_live = r;
}

void untrack(NetLayerData* r) {
    std::lock_guard<std::mutex> hold(g_live_lock);
    for (NetLayerData** p = &g_live; *p; p = &(*p)->next_live) {
        if (*p == r) {
            *p = r->next_live;
            return;
        }
    }
}

// The record of a socket context, when its id is one of ours.
NetLayerData* record_of_context(std::uint32_t icntx) {
    std::uint64_t id = 0;
    if (!IsValidSockCntx(icntx) || GetIdSockCntx(icntx, &id) != 0 || id == 0)
        return nullptr;
    auto* r = reinterpret_cast<NetLayerData*>(static_cast<std::uintptr_t>(id));
    std::lock_guard<std::mutex> hold(g_live_lock);
    for (NetLayerData* p = g_live; p; p = p->next_live)
        if (p == r)
            return r;
    return nullptr;
}

// At most `max` bytes of `text`, never cutting a three-byte character.
std::size_t whole_characters(const char* text, std::size_t max) {
    std::size_t n = 0;
    while (text[n]) {
        std::size_t step = static_cast<unsigned char>(text[n]) >= 0xFC ? 3 : 1;
        if (n + step > max)
            break;
        n += step;
    }
    return n;
}

void store_error(NetLayerData* r, std::int32_t code, const char* text) {
    std::lock_guard<std::mutex> hold(r->error_text_lock);
    std::size_t n = text ? whole_characters(text, kErrorTextMax) : 0;
    if (n)
        std::memcpy(r->last_error_text, text, n);
    r->last_error_text[n] = '\0';
    r->last_error_code = code;
}

void release_record_parts(NetLayerData* r) {
    QueueFree(&r->complete);
    QueueFree(&r->send);
    QueueFree(&r->partial);
    zplat::semaphore_close(r->gate);
    r->gate = nullptr;
}

// Accessor helpers: each runs under the list lock.
template <class F> std::intptr_t with_record(std::int32_t icntx, int line, F f) {
    struct Call {
        F* f;
        int line;
    } call{&f, line};
    return CallWithSockData(
        icntx,
        [](SockListRecord* rec, std::intptr_t v) -> std::intptr_t {
            auto* c = reinterpret_cast<Call*>(v);
            if (!rec->connection) {
                SaveToLog(1, "%s(%d)", kTermsiec, c->line);
                return 0;
            }
            return (*c->f)(rec->connection, rec);
        },
        reinterpret_cast<std::intptr_t>(&call));
}

} // namespace

int CreateNetLayer(zplat::Event* wake, zplat::OwnedMutex* level_mutex) noexcept {
    ImpWaitForAccess();
    WinNetInit(nullptr, 0);
    ImpSignalAccess();
    TermThreadData* d = GetTermThreadData();
    if (d && d->connection)
        SaveToLog(1, "%s(%d)", kTermsiec, 376);
    void* mem = d ? Acalloc(1, sizeof(NetLayerData)) : nullptr;
    if (!mem) {
        SaveToLog(1, "%s(%d)", kTermsiec, 381);
        return -15;
    }
    auto* r = new (mem) NetLayerData();
    r->detached = 1;
    if (QueueInit(&r->complete, 0, false, false) != 0 ||
        QueueInit(&r->send, kSendQueueEntries, true, true) != 0 ||
        QueueInit(&r->partial, 0, false, true) != 0) {
        release_record_parts(r);
        r->~NetLayerData();
        Afree(r);
        return -15;
    }
    r->wake_event = wake;
    r->level_mutex = level_mutex;
    r->gate = zplat::semaphore_create(1, 1);
    if (!r->gate) {
        SaveToLog(1, "%s(%d) LastError(%d)", kTermsiec, 409, static_cast<int>(zplat::last_error()));
        release_record_parts(r);
        r->~NetLayerData();
        Afree(r);
        return -15;
    }
    if (zplat::last_error() != 0)
        SaveToLog(1, "%s(%d) LastError(%d)", kTermsiec, 415, static_cast<int>(zplat::last_error()));
    r->connected = 1;
    r->first_delivery = 1;
    track(r);
    d->connection = r;
    return 0;
}

namespace {
std::intptr_t unbind(SockListRecord* rec, std::intptr_t value) {
    if (rec->connection == reinterpret_cast<NetLayerData*>(value))
        rec->connection = nullptr;
    return 0;
}
} // namespace

void CloseNetLayer() noexcept {
    ImpWaitForAccess();
    TermThreadData* d = GetTermThreadData();
    NetLayerData* r = d ? d->connection : nullptr;
    bool may_tear_down = true;
    std::int32_t id = d ? d->socket_id : 0;
    if (r) {
        // A delivery parked on the gate waits for an acknowledgement that will not come: one
        // count lets it run to its end, and the cleared flag keeps further frames out.  A
        // service waiting for the peer ends at its next time-out call.
        r->connected = 0;
        r->stop = 1;
        if (r->gate)
            r->gate->release(1);
    }
    if (id != 0 && IsValidSockCntx(static_cast<std::uint32_t>(id))) {
        may_tear_down = WaitEndSockCntx(static_cast<std::uint32_t>(id), 1) != 0;
        CloseSockCntx(static_cast<std::uint32_t>(id));
    }
    if (r) {
        r->connected = 0;
        if (may_tear_down) {
            release_record_parts(r);
            r->detached = 1;
            // The list record must not go on naming a record its thread will free.
            if (id != 0)
                CallWithSockData(id, unbind, reinterpret_cast<std::intptr_t>(r));
        }
    }
    ImpSignalAccess();
}

void FreeNetLayerRecord(NetLayerData* record) noexcept {
    if (!record)
        return;
    untrack(record);
    release_record_parts(record);
    FreeQueueLevelStack(&record->closed_levels);
    if (record->owns_level_mutex)
        zplat::owned_mutex_close(record->level_mutex);
    record->level_mutex = nullptr;
    record->~NetLayerData();
    Afree(record);
}

NetLayerData* NetRecordOfContext(std::uint32_t icntx) noexcept { return record_of_context(icntx); }

namespace {
std::intptr_t service_ended(SockListRecord* rec, std::intptr_t) {
    NetLayerData* r = rec->connection;
    if (!r)
        return 0;
    r->service_ended = 1;
    if (r->terminal_gone) {
        rec->connection = nullptr;
        FreeNetLayerRecord(r);
    }
    return 0;
}
} // namespace

void NetServiceEnded(std::int32_t icntx) noexcept {
    if (icntx != 0)
        CallWithSockData(icntx, service_ended, 0);
}

NetThreadStateFunc GetNetThreadStateFunc() noexcept { return g_state_func.load(); }

void RegisterNetThreadStateFunc(NetThreadStateFunc func) noexcept { g_state_func.store(func); }

void InstallLauncherErrorHook(NetLayerData* record) noexcept {
    if (!record || record->hook_installed)
        return;
    record->hook_installed = 1;
    SockErrFunc func = nullptr;
    void* user = nullptr;
    GetErrFuncSockCntx(&func, &user);
    if (func != LauncherErrorHook)
        g_previous_hook = HookPair{func, user};
    SetErrFuncSockCntx(LauncherErrorHook, &g_previous_hook);
}

std::uint8_t LauncherErrorHook(const std::uint32_t* icntx, void*, int, int nerr,
                               const std::uintptr_t*) noexcept {
    if (!icntx)
        return 0;
    for (const ErrorRow& row : kErrorRows) {
        if (row.net_code == nerr) {
            SetErrorText(*icntx, row.stored, GetZorvaText(row.acronym));
            return 0;
        }
    }
    SetErrorText(*icntx, kOtherErrorCode, GetZorvaText(kOtherErrorAcronym));
    // The socket layer writes its own record too.
    return 0;
}

void SetErrorText(std::uint32_t icntx, std::int32_t code, const char* text) noexcept {
    if (NetLayerData* r = record_of_context(icntx))
        store_error(r, code, text);
}

int32_t GetLNNetLastErrorCode(char* buffer, int32_t length) noexcept {
    TermThreadData* d = GetTermThreadData();
    NetLayerData* r = d ? d->connection : nullptr;
    if (!r) {
        if (buffer && length > 1)
            buffer[0] = '\0';
        return 0;
    }
    InstallLauncherErrorHook(r);
    std::lock_guard<std::mutex> hold(r->error_text_lock);
    if (buffer && length > 1) {
        std::size_t n = whole_characters(r->last_error_text, static_cast<std::size_t>(length - 1));
        std::memcpy(buffer, r->last_error_text, n);
        buffer[n] = '\0';
    }
    return r->last_error_code;
}

int32_t GetNetLayerError(void) noexcept {
    TermThreadData* d = GetTermThreadData();
    if (!d) {
        SaveToLog(1, "termsiec(%d)", 329);
        return kNetErrorNoRecord;
    }
    if (!d->connection) {
        SaveToLog(1, "termsiec(%d)", 334);
        return kNetErrorNoRecord;
    }
    return d->connection->network_error.load();
}

uint32_t GetLastSendToLogTime(void) noexcept {
    TermThreadData* d = GetTermThreadData();
    if (!d || !d->connection) {
        SaveToLog(1, "%s(%d)", kTermsiec, 199);
        return 0;
    }
    return NetLastSendTick(d->socket_id);
}

void SetNetThreadStopFlag(void) noexcept {
    TermThreadData* d = GetTermThreadData();
    if (d && d->connection)
        d->connection->stop = 1;
}

// Accessors.  Lines for their records of a missing connection are this module's own.
void RegisterNetErrorFunc(std::int32_t icntx, NetErrorFunc func) noexcept {
    with_record(icntx, 210, [&](NetLayerData* r, SockListRecord*) -> std::intptr_t {
        r->net_error_func = func;
        return 0;
    });
}

void SetNetErrorCode(std::int32_t icntx, std::int32_t code, std::intptr_t a,
                     std::intptr_t b) noexcept {
    // The callback runs after the list lock is left, since it may call out (into Java) and
    // that code may reach the list lock again.  It gets a copy of the record with a copy of its
    // cell's value as it was when the code was stored.
    NetErrorFunc func = nullptr;
    SockListRecord copy{};
    std::uint64_t cell_value = 0;
    with_record(icntx, 220, [&](NetLayerData* r, SockListRecord* rec) -> std::intptr_t {
        r->network_error = code;
        func = r->net_error_func;
        copy = *rec;
        if (rec->cell)
            cell_value = *rec->cell;
        return 0;
    });
    if (!func)
        return;
    if (copy.cell)
        copy.cell = &cell_value;
    copy.release = nullptr;
    func(&copy, code, a, b);
}

std::uint32_t NetLastSendTick(std::int32_t icntx) noexcept {
    return static_cast<std::uint32_t>(
        with_record(icntx, 230, [](NetLayerData* r, SockListRecord*) -> std::intptr_t {
            return r->last_send_tick.load();
        }));
}

void NetSetLastSendTick(std::int32_t icntx, std::uint32_t tick) noexcept {
    with_record(icntx, 235, [&](NetLayerData* r, SockListRecord*) -> std::intptr_t {
        r->last_send_tick = tick;
        return 0;
    });
}

MessageQueue* NetCompleteQueue(std::int32_t icntx) noexcept {
    return reinterpret_cast<MessageQueue*>(
        with_record(icntx, 240, [](NetLayerData* r, SockListRecord*) -> std::intptr_t {
            return reinterpret_cast<std::intptr_t>(&r->complete);
        }));
}

MessageQueue* NetSendQueue(std::int32_t icntx) noexcept {
    return reinterpret_cast<MessageQueue*>(
        with_record(icntx, 245, [](NetLayerData* r, SockListRecord*) -> std::intptr_t {
            return reinterpret_cast<std::intptr_t>(&r->send);
        }));
}

zplat::OwnedMutex* NetLevelMutex(std::int32_t icntx) noexcept {
    return reinterpret_cast<zplat::OwnedMutex*>(
        with_record(icntx, 250, [](NetLayerData* r, SockListRecord*) -> std::intptr_t {
            return reinterpret_cast<std::intptr_t>(r->level_mutex);
        }));
}

bool NetSetWakeEvent(std::int32_t icntx) noexcept {
    return with_record(icntx, 255, [](NetLayerData* r, SockListRecord*) -> std::intptr_t {
               return r->wake_event && r->wake_event->set();
           }) != 0;
}

bool NetPeerMultiFrame(std::int32_t icntx) noexcept {
    return with_record(icntx, 260, [](NetLayerData* r, SockListRecord*) -> std::intptr_t {
               return r->peer_multi_frame.load();
           }) != 0;
}

void NetSetPeerMultiFrame(std::int32_t icntx, bool on) noexcept {
    with_record(icntx, 265, [&](NetLayerData* r, SockListRecord*) -> std::intptr_t {
        r->peer_multi_frame = on ? 1 : 0;
        return 0;
    });
}

void NetDataReceivedAdd(std::int32_t icntx, std::int32_t delta) noexcept {
    with_record(icntx, 270, [&](NetLayerData* r, SockListRecord*) -> std::intptr_t {
        r->data_received += delta;
        return 0;
    });
}

QueueLevel* NetCurrentLevel(std::int32_t icntx) noexcept {
    return reinterpret_cast<QueueLevel*>(
        with_record(icntx, 275, [](NetLayerData* r, SockListRecord*) -> std::intptr_t {
            if (!r->current_level)
                SaveToLog(1, "%s(%d)", kTermsiec, 276);
            return reinterpret_cast<std::intptr_t>(r->current_level);
        }));
}

bool NetConnected(std::int32_t icntx) noexcept {
    return with_record(icntx, 280, [](NetLayerData* r, SockListRecord*) -> std::intptr_t {
               return r->connected.load();
           }) != 0;
}

bool NetStopFlag(std::int32_t icntx) noexcept {
    return with_record(icntx, 285, [](NetLayerData* r, SockListRecord*) -> std::intptr_t {
               return r->stop.load();
           }) != 0;
}

zplat::OwnedMutex* NetEndLevelHold(std::int32_t icntx) noexcept {
    return reinterpret_cast<zplat::OwnedMutex*>(
        with_record(icntx, 295, [](NetLayerData* r, SockListRecord*) -> std::intptr_t {
            if (r->first_delivery)
                return 0;
            r->first_delivery = 1;
            return reinterpret_cast<std::intptr_t>(r->level_mutex);
        }));
}

std::recursive_mutex* NetDataReceivedLock(std::int32_t icntx) noexcept {
    return reinterpret_cast<std::recursive_mutex*>(
        with_record(icntx, 290, [](NetLayerData* r, SockListRecord*) -> std::intptr_t {
            return reinterpret_cast<std::intptr_t>(&r->data_received_lock);
        }));
}
