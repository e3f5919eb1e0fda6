// Engine sessions: the turn of a session is handed from the leaving caller straight to the
// first queued waiter (the session stays busy in between), so no third thread can slip in and
// waiters are served in arrival order.  The session lock guards only the bookkeeping.
#include "sqlgate/engine/engine_session.h"

#include "basekit/diag_log.h"
#include "platform/event.h"
#include "platform/last_error.h"
#include "sqlgate/driver_frame.h"

#include <mutex>
#include <new>
#include <string.h>

namespace {

constexpr const char* kSource = "sqlgate/engine_session";
constexpr const char* kPing = "time;''";
constexpr int32_t kLevelSilent = 2;

// The session lock and what it guards.  Created at process attach, never destroyed while the
// process can still call in (a std::mutex in static storage needs no creation step).
std::mutex g_lock;
EngineSession* g_sessions = nullptr;
SessionWaiter* g_free = nullptr;
void (*g_wait_hook)(EngineSession*) = nullptr;

SessionWaiter* take_waiter() {
    if (g_free != nullptr) {
        SessionWaiter* w = g_free;
        g_free = w->next;
        return w;
    }
    auto* w = static_cast<SessionWaiter*>(OdbcHeapCalloc(1, sizeof(SessionWaiter)));
    if (w == nullptr) {
        SaveToLogFFrm(0, kSource, __LINE__, "no memory for a session waiter");
        return nullptr;
    }
    void* e = OdbcHeapAlloc(sizeof(zplat::Event));
    if (e == nullptr) {
        SaveToLogFFrm(0, kSource, __LINE__, "no memory for a session waiter's event");
        OdbcHeapFree(w);
        return nullptr;
    }
    w->event = new (e) zplat::Event(false, false);
    return w;
}

void free_waiter(SessionWaiter* w) {
    w->next = g_free;
    g_free = w;
}

bool unlink_waiter(EngineSession* s, SessionWaiter* w) {
    for (SessionWaiter** p = &s->waiters; *p != nullptr; p = &(*p)->next) {
        if (*p == w) {
            *p = w->next;
            return true;
        }
    }
    return false;
}

} // namespace

int32_t EngineSessionCreate(EngineSession** out) noexcept {
    auto* s = static_cast<EngineSession*>(OdbcHeapCalloc(1, sizeof(EngineSession)));
    if (s == nullptr) {
        SaveToLogFFrm(0, kSource, __LINE__, "no memory for an engine session");
        *out = nullptr;
        return 731;
    }
    s->busy = 1;
    {
        std::lock_guard<std::mutex> lock(g_lock);
        s->next = g_sessions;
        g_sessions = s;
    }
    *out = s;
    return 0;
}

int32_t EngineSessionEnter(EngineSession* s, int32_t seconds) noexcept {
    SessionWaiter* w;
    {
        std::lock_guard<std::mutex> lock(g_lock);
        if (!s->busy) {
            s->busy = 1;
            return 0;
        }
        w = take_waiter();
        if (w == nullptr) {
            return 729;
        }
        w->next = nullptr;
        SessionWaiter** tail = &s->waiters;
        while (*tail != nullptr) {
            tail = &(*tail)->next;
        }
        *tail = w;
        w->waiting = 1;
    }
    const uint32_t ms = seconds < 0 ? zplat::kInfinite : static_cast<uint32_t>(seconds) * 1000u;
    const zplat::WaitResult r = w->event->wait(ms);
    if (r != zplat::WaitResult::signaled && !(seconds >= 0 && r == zplat::WaitResult::timeout)) {
        SaveToLogFFrm(0, kSource, __LINE__, "session wait ended with %u, system error %u",
                      static_cast<unsigned>(r), static_cast<unsigned>(zplat::last_error()));
    }
    if (g_wait_hook != nullptr) {
        g_wait_hook(s);
    }
    std::lock_guard<std::mutex> lock(g_lock);
    if (!w->waiting && r == zplat::WaitResult::timeout) {
        // The turn was handed over as the wait timed out: take the signal that is on its way,
        // so the record's next use starts unsignalled.
        if (w->event->wait(0) != zplat::WaitResult::signaled) {
            SaveToLogFFrm(0, kSource, __LINE__, "handed-over turn without its signal");
        }
    }
    if (!s->busy) {
        SaveToLogFFrm(0, kSource, __LINE__, "session %p free while a waiter woke", (void*)s);
        s->busy = 1;
    }
    if (w->waiting) {
        w->waiting = 0;
        if (!unlink_waiter(s, w)) {
            SaveToLogFFrm(0, kSource, __LINE__, "waiter %p not in the session's queue", (void*)w);
        }
        free_waiter(w);
        if (r == zplat::WaitResult::timeout && seconds >= 0) {
            return 731;
        }
        SaveToLogFFrm(1, kSource, __LINE__, "session wait failed");
        return 729;
    }
    free_waiter(w);
    return 0;
}

void EngineSessionLeave(EngineSession* s) noexcept {
    std::lock_guard<std::mutex> lock(g_lock);
    if (!s->busy) {
        SaveToLogFFrm(0, kSource, __LINE__, "session %p left while free", (void*)s);
        s->busy = 1;
    }
    if (SessionWaiter* w = s->waiters) {
        if (!w->event->set()) {
            SaveToLogFFrm(0, kSource, __LINE__, "waiter event not set, system error %u",
                          static_cast<unsigned>(zplat::last_error()));
        }
        w->waiting = 0;
        s->waiters = w->next;
        return;
    }
    s->busy = 0;
}

int32_t EngineSessionOpen(const void* window, int32_t window_size, const char* host_dir,
                          EngineSession* s, int32_t level, const LoginData* login, const char* user,
                          const char* password, int32_t one_time_password, int32_t smart_card,
                          int32_t directory_login, int32_t utf8) noexcept {
    if (!s->busy) {
        SaveToLogFFrm(0, kSource, __LINE__, "session opened while not busy (%d)", s->busy);
    }
    HostSetMsgLevel(&s->link, level);
    SessionOpenParams p{};
    p.flags = SOP_SECOND_USER_FORM;
    if (one_time_password) {
        p.flags |= SOP_TEMPORARY_PASSWORD;
    }
    if (smart_card) {
        p.flags |= SOP_SMART_CARD;
    }
    if (directory_login) {
        p.flags |= SOP_DIRECTORY_LOGIN;
    }
    if (utf8) {
        p.flags |= SOP_UTF8;
    }
    if (login->cert_path != nullptr && login->mode != 0) {
        p.flags |= SOP_CERTIFICATE;
    }
    p.user = user;
    p.password = password;
    p.handshake = 0;
    p.blob_folder = nullptr;
    p.caller_data = static_cast<const uint8_t*>(window);
    p.caller_data_length = window_size;
    if (login->mode != 0) {
        p.mode = 1;
        p.application = login->name;
        p.address = login->address;
        p.port = static_cast<int32_t>(login->port);
        p.group = login->group;
        p.certificate = login->cert_path;
    } else {
        p.mode = 0;
        p.database = login->name;
    }
    int32_t result = HostOpenSession(&s->link, &p, host_dir);
    if (result == 0) {
        HostSetMsgLevel(&s->link, kLevelSilent);
        HostSetMsgLevel(&s->link, kLevelSilent);
        int32_t unknown = 0, caps = 0;
        result = HostGetCapabilities(&s->link, &unknown, &caps);
        if (result == 0) {
            if (unknown || (caps & 1) == 0) {
                SaveToLogFFrm(0, kSource, __LINE__, "host lacks capability 1 (%d, %d)", unknown,
                              caps);
                result = 768;
            } else if ((caps & 2) == 0) {
                SaveToLogFFrm(0, kSource, __LINE__, "host lacks capability 2 (%d)", caps);
                result = 768;
            } else if ((caps & 8) == 0) {
                SaveToLogFFrm(0, kSource, __LINE__, "host lacks capability 8 (%d)", caps);
                result = 768;
            }
        }
    }
    if (result != 0) {
        HostLinkStop(&s->link);
    }
    EngineSessionLeave(s);
    return result;
}

// The status of a text request: HostLastStatus, except when the link stopped itself on the
// failure (a lost connection): a stopped link no longer knows why, the call's status does.
static int32_t text_status(EngineSession* s, int32_t call_status) {
    if (call_status != 0 && s->link.mapping == nullptr) {
        return call_status;
    }
    return HostLastStatus(&s->link);
}

static bool link_running(const EngineSession* s) { return s->link.mapping != nullptr; }

// A request that stopped the running link keeps its status on the session.  A later request
// on the stopped link reports that status again: the link itself would answer as though no
// host had ever been started, and the request that met the loss may be one whose failure
// nobody reported (a clean-up, a call whose result the application ignores).
static int32_t stopped_link_status(EngineSession* s, bool was_running, int32_t status) {
    if (status == 0 || link_running(s)) {
        return status;
    }
    if (was_running) {
        s->stop_status = status;
    }
    return s->stop_status != 0 ? s->stop_status : status;
}

int32_t EngineSessionEvalText(EngineSession* s, char* dest, int32_t capacity,
                              const char* script) noexcept {
    const int32_t r = EngineSessionEnter(s, -1);
    if (r != 0) {
        return r;
    }
    HostSetMsgLevel(&s->link, kLevelSilent);
    const bool running = link_running(s);
    const int32_t status = stopped_link_status(
        s, running, text_status(s, HostEvalText(&s->link, dest, capacity, script, 0)));
    EngineSessionLeave(s);
    return status;
}

int32_t EngineSessionEvalNumber(EngineSession* s, const char* script, double* out) noexcept {
    const int32_t r = EngineSessionEnter(s, -1);
    if (r != 0) {
        if (out != nullptr) {
            *out = 0;
        }
        return r;
    }
    HostSetMsgLevel(&s->link, kLevelSilent);
    double v = 0;
    const bool running = link_running(s);
    const int32_t status = stopped_link_status(s, running, HostEvalNumber(&s->link, &v, script, 0));
    EngineSessionLeave(s);
    if (out != nullptr) {
        *out = status == 0 ? v : 0;
    }
    return status;
}

int32_t EngineSessionPing(EngineSession* s, int32_t seconds, int32_t* timed_out) noexcept {
    const int32_t r = EngineSessionEnter(s, seconds);
    if (timed_out != nullptr) {
        // The turn's time-out is told apart here: a lost server answers 731 as well.
        *timed_out = r == 731 ? 1 : 0;
    }
    if (r != 0) {
        return r;
    }
    HostSetMsgLevel(&s->link, kLevelSilent);
    char answer[2];
    const bool running = link_running(s);
    const int32_t status = stopped_link_status(
        s, running, text_status(s, HostEvalText(&s->link, answer, sizeof answer, kPing, 0)));
    EngineSessionLeave(s);
    return status;
}

int32_t EngineSessionReadBlob(EngineSession* s, BlobTransfer* blob, const char* key,
                              int32_t* size_high, int32_t* size_low) noexcept {
    const int32_t r = EngineSessionEnter(s, -1);
    if (r != 0) {
        return r;
    }
    HostSetMsgLevel(&s->link, kLevelSilent);
    const bool running = link_running(s);
    const int32_t status = stopped_link_status(
        s, running, HostReadBlob(&s->link, blob->file_plus_one - 1, key, size_high, size_low));
    EngineSessionLeave(s);
    return status;
}

int32_t EngineSessionCreateTempFile(EngineSession* s, BlobTransfer* blob) noexcept {
    const int32_t r = EngineSessionEnter(s, -1);
    if (r != 0) {
        return r;
    }
    HostSetMsgLevel(&s->link, kLevelSilent);
    int handle = -1;
    const int32_t file = HostCreateTempFile(&s->link, &handle);
    EngineSessionLeave(s);
    if (file < 0) {
        blob->file_plus_one = 0;
        return -1;
    }
    blob->handle = static_cast<int64_t>(handle) + 1;
    blob->file_plus_one = file + 1;
    return 0;
}

void EngineSessionCloseTempFile(EngineSession* s, BlobTransfer* blob) noexcept {
    if (EngineSessionEnter(s, -1) != 0) {
        return;
    }
    HostSetMsgLevel(&s->link, kLevelSilent);
    int32_t file = blob->file_plus_one - 1;
    int handle = blob->handle > 0 ? static_cast<int>(blob->handle - 1) : -1;
    HostCloseTempFile(&s->link, &file, &handle);
    EngineSessionLeave(s);
    blob->handle = 0;
    blob->file_plus_one = 0;
}

void EngineSessionDestroy(EngineSession** session) noexcept {
    EngineSession* s = *session;
    *session = nullptr;
    if (s == nullptr) {
        return;
    }
    if (EngineSessionEnter(s, -1) == 0) {
        HostLinkStop(&s->link);
        EngineSessionLeave(s);
    }
    {
        std::lock_guard<std::mutex> lock(g_lock);
        EngineSession** p = &g_sessions;
        while (*p != nullptr && *p != s) {
            p = &(*p)->next;
        }
        if (*p == s) {
            *p = s->next;
        } else {
            SaveToLogFFrm(0, kSource, __LINE__, "session %p not in the session list", (void*)s);
        }
    }
    memset(s, 0, sizeof *s);
    OdbcHeapFree(s);
}

int32_t EngineSessionQueued(EngineSession* s) noexcept {
    std::lock_guard<std::mutex> lock(g_lock);
    int32_t n = 0;
    for (SessionWaiter* w = s->waiters; w != nullptr; w = w->next) {
        ++n;
    }
    return n;
}

void EngineSessionSetWaitHook(void (*hook)(EngineSession*)) noexcept { g_wait_hook = hook; }

int EngineLinkDllMain(void* module, int reason) noexcept {
    (void)module;
    if (reason == 0) {
        // Process detach: no turn and no lock; every caller is gone.
        while (EngineSession* s = g_sessions) {
            g_sessions = s->next;
            HostLinkStop(&s->link);
            OdbcHeapFree(s);
        }
        while (SessionWaiter* w = g_free) {
            g_free = w->next;
            w->event->~Event();
            OdbcHeapFree(w->event);
            OdbcHeapFree(w);
        }
    }
    return 1;
}
