// The engine-context pool.  Lock order: a slot lock, the pool lock, a session's turn, the
// session lock.  The pool lock is let go around the ping of a shared context and around the
// disposal of the caches, and held while a released or dead context's session is destroyed.
#include "sqlgate/engine/engine_pool.h"

#include "basekit/diag_log.h"
#include "sqlgate/diagnostics.h"
#include "sqlgate/driver_frame.h"

#include <new>
#include <string.h>

namespace {

constexpr const char* kSource = "sqlgate/engine_pool";

std::mutex g_pool_lock;
EngineContext* g_head = nullptr;
EngineContext* g_tail = nullptr;

bool same_text(const char* a, const char* b) {
    if (a == nullptr || b == nullptr) {
        return a == b;
    }
    return strcmp(a, b) == 0;
}

size_t text_size(const char* t) { return t != nullptr ? strlen(t) + 1 : 0; }

// Copies `t` to *cursor, moving it on; null stays null.
char* place_text(char*& cursor, const char* t) {
    if (t == nullptr) {
        return nullptr;
    }
    const size_t n = strlen(t) + 1;
    memcpy(cursor, t, n);
    char* r = cursor;
    cursor += n;
    return r;
}

constexpr size_t kFixed = (sizeof(EngineContext) + alignof(std::recursive_mutex) - 1) /
                          alignof(std::recursive_mutex) * alignof(std::recursive_mutex);
constexpr size_t kLocks = 3 * sizeof(std::recursive_mutex);

EngineContext* new_block(const char* user, const char* password, const LoginData* login) {
    size_t size = kFixed + kLocks + text_size(user) + text_size(password) + text_size(login->name);
    if (login->mode != 0) {
        size += text_size(login->address) + text_size(login->group) + text_size(login->cert_path);
    }
    auto* c = static_cast<EngineContext*>(OdbcHeapCalloc(1, size));
    if (c == nullptr) {
        return nullptr;
    }
    auto* locks = reinterpret_cast<std::recursive_mutex*>(reinterpret_cast<char*>(c) + kFixed);
    for (int i = 0; i < 3; ++i) {
        c->slots[i].lock = new (&locks[i]) std::recursive_mutex;
    }
    char* cursor = reinterpret_cast<char*>(c) + kFixed + kLocks;
    c->user = place_text(cursor, user);
    c->password = place_text(cursor, password);
    c->login.mode = login->mode;
    c->login.name = place_text(cursor, login->name);
    if (login->mode != 0) {
        c->login.address = place_text(cursor, login->address);
        c->login.group = place_text(cursor, login->group);
        c->login.cert_path = place_text(cursor, login->cert_path);
        c->login.port = login->port;
    }
    return c;
}

void free_block(EngineContext* c) {
    for (CacheSlot& s : c->slots) {
        if (s.lock != nullptr) {
            s.lock->~recursive_mutex();
        }
    }
    OdbcHeapFree(c);
}

void unlink(EngineContext* c) {
    (c->previous != nullptr ? c->previous->next : g_head) = c->next;
    (c->next != nullptr ? c->next->previous : g_tail) = c->previous;
    c->next = c->previous = nullptr;
}

void append(EngineContext* c) {
    c->previous = g_tail;
    c->next = nullptr;
    (g_tail != nullptr ? g_tail->next : g_head) = c;
    g_tail = c;
}

// Runs each slot's destructor under the slot's lock, then destroys the lock.  Nobody else can
// hold it: the context has no references left.  (The lock is left before it is destroyed;
// destroying a mutex that is held is undefined.)
void dispose_slots(EngineContext* c) {
    for (CacheSlot& s : c->slots) {
        s.lock->lock();
        ++s.depth;
        if (s.destructor != nullptr) {
            s.destructor(&s.data);
        }
        s.data = nullptr;
        s.destructor = nullptr;
        s.lock->unlock();
        s.lock->~recursive_mutex();
        s.lock = nullptr;
    }
}

// Destroys a context that has left the pool (pool lock held by the caller).
void destroy_context(EngineContext* c) {
    EngineSessionDestroy(&c->session);
    free_block(c);
}

void* slot_lock(EngineContext* c, int i) {
    c->slots[i].lock->lock();
    ++c->slots[i].depth;
    return c->slots[i].data;
}

void slot_set(EngineContext* c, int i, void* data, CacheDestructor d) {
    c->slots[i].data = data;
    c->slots[i].destructor = d;
}

void slot_unlock(EngineContext* c, int i) {
    --c->slots[i].depth;
    c->slots[i].lock->unlock();
}

} // namespace

void EnginePoolInit() noexcept { g_head = g_tail = nullptr; }

void EnginePoolDone() noexcept {
    // The contexts' hosts are stopped by the sessions' detach; the blocks go with the heap.
    g_head = g_tail = nullptr;
}

int32_t EngineContextCompare(const EngineContext* c, const char* user, const char* password,
                             const LoginData* login) noexcept {
    if (!same_text(c->user, user) || !same_text(c->password, password)) {
        return 1;
    }
    if ((c->login.mode != 0) != (login->mode != 0)) {
        return 1;
    }
    if (login->mode == 0) {
        return same_text(c->login.name, login->name) ? 0 : 1;
    }
    return c->login.port == login->port && same_text(c->login.name, login->name) &&
                   same_text(c->login.address, login->address) &&
                   same_text(c->login.group, login->group) &&
                   same_text(c->login.cert_path, login->cert_path)
               ? 0
               : 1;
}

int32_t EngineContextOpen(const void* window, int32_t window_size, const char* host_dir,
                          HandleValue handle, const char* user, const char* password,
                          int32_t one_time_password, int32_t smart_card, int32_t directory_login,
                          int32_t utf8, const LoginData* login, EngineContext** out,
                          int32_t may_prompt, int32_t may_share) noexcept {
    *out = nullptr;
    std::unique_lock<std::mutex> pool(g_pool_lock);
    if (may_share) {
        for (EngineContext* c = g_head; c != nullptr; c = c->next) {
            if (EngineContextCompare(c, user, password, login) != 0) {
                continue;
            }
            ++c->references;
            pool.unlock();
            const int32_t ping = EngineSessionPing(c->session, -1, nullptr);
            pool.lock();
            if (ping == 0) {
                *out = c;
                return c->references;
            }
            if (--c->references == 0) {
                unlink(c);
                pool.unlock();
                dispose_slots(c);
                pool.lock();
                destroy_context(c);
            }
            break;
        }
    }
    EngineContext* c = new_block(user, password, login);
    if (c == nullptr) {
        PostDiagByHandle(handle, 35, 0, nullptr, __LINE__, kSource);
        return -1;
    }
    const int32_t created = EngineSessionCreate(&c->session);
    if (created != 0) {
        EngineErrorToDiag(handle, created);
        free_block(c);
        return -1;
    }
    c->one_time_password = one_time_password;
    c->references = 1;
    append(c);
    *out = c;
    pool.unlock();
    const int32_t status =
        EngineSessionOpen(window, window_size, host_dir, c->session, may_prompt ? 0 : 2, login,
                          user, password, one_time_password, smart_card, directory_login, utf8);
    if (status != 0) {
        EngineOpenErrorToDiag(handle, status, login);
        EngineContextRelease(handle, c);
        *out = nullptr;
        return -1;
    }
    return 1;
}

int32_t EngineContextRelease(HandleValue handle, EngineContext* c) noexcept {
    if (c == nullptr) {
        PostDiagByHandle(handle, 36, 0, nullptr, __LINE__, kSource);
        return -1;
    }
    {
        std::lock_guard<std::mutex> pool(g_pool_lock);
        if (--c->references > 0) {
            return c->references;
        }
        unlink(c);
    }
    dispose_slots(c);
    std::lock_guard<std::mutex> pool(g_pool_lock);
    destroy_context(c);
    return 0;
}

int32_t EngineLoginDbName(HandleValue handle, const LoginData* login, char* out) noexcept {
    const char* name = login != nullptr ? login->name : nullptr;
    if (name == nullptr) {
        PostDiagByHandle(handle, 36, 0, nullptr, __LINE__, kSource);
        return -1;
    }
    if (login->mode != 0) {
        strncpy(out, name, 8);
        out[8] = 0;
        return 0;
    }
    // Client-server: the file name behind the last separator (a path here may be native, with
    // slashes), its first 8 bytes cut at their last point.
    const char* base = name;
    for (const char* p = name; *p != 0; ++p) {
        if (*p == '\\' || *p == '/') {
            base = p + 1;
        }
    }
    strncpy(out, base, 8);
    out[8] = 0;
    if (char* dot = strrchr(out, '.')) {
        *dot = 0;
    }
    return 0;
}

int32_t EngineContextDbName(HandleValue handle, EngineContext* c, char* out) noexcept {
    if (c == nullptr) {
        PostDiagByHandle(handle, 36, 0, nullptr, __LINE__, kSource);
        return -1;
    }
    return EngineLoginDbName(handle, &c->login, out);
}

const char* EngineContextUserName(HandleValue handle, EngineContext* c) noexcept {
    if (c == nullptr || c->user == nullptr) {
        PostDiagByHandle(handle, 36, 0, nullptr, __LINE__, kSource);
        return nullptr;
    }
    return c->user;
}

int32_t EngineEvalText(EngineContext* c, char* dest, int32_t capacity,
                       const char* script) noexcept {
    return EngineSessionEvalText(c->session, dest, capacity, script);
}

int32_t EngineEvalNumber(EngineContext* c, const char* script, double* out) noexcept {
    return EngineSessionEvalNumber(c->session, script, out);
}

int32_t EnginePing(EngineContext* c) noexcept { return EngineSessionPing(c->session, -1, nullptr); }

int32_t EnginePingTimeout(EngineContext* c, int32_t seconds, int32_t* timed_out) noexcept {
    return EngineSessionPing(c->session, seconds, timed_out);
}

int32_t EngineReadBlob(EngineContext* c, BlobTransfer* blob, const char* key, int32_t* size_high,
                       int32_t* size_low) noexcept {
    return EngineSessionReadBlob(c->session, blob, key, size_high, size_low);
}

int32_t EngineCreateTempFile(EngineContext* c, BlobTransfer* blob) noexcept {
    return EngineSessionCreateTempFile(c->session, blob);
}

void EngineCloseTempFile(EngineContext* c, BlobTransfer* blob) noexcept {
    EngineSessionCloseTempFile(c->session, blob);
}

void* CatalogCacheLock(EngineContext* c) noexcept { return slot_lock(c, 0); }
void CatalogCacheSet(EngineContext* c, void* data, CacheDestructor d) noexcept {
    slot_set(c, 0, data, d);
}
void CatalogCacheUnlock(EngineContext* c) noexcept { slot_unlock(c, 0); }
void* TableDefCacheLock(EngineContext* c) noexcept { return slot_lock(c, 1); }
void TableDefCacheSet(EngineContext* c, void* data, CacheDestructor d) noexcept {
    slot_set(c, 1, data, d);
}
void TableDefCacheUnlock(EngineContext* c) noexcept { slot_unlock(c, 1); }
void* ProcCacheLock(EngineContext* c) noexcept { return slot_lock(c, 2); }
void ProcCacheSet(EngineContext* c, void* data, CacheDestructor d) noexcept {
    slot_set(c, 2, data, d);
}
void ProcCacheUnlock(EngineContext* c) noexcept { slot_unlock(c, 2); }

int32_t EngineAllowsReturnB(EngineContext*) noexcept { return 1; }

int32_t EnginePoolCount() noexcept {
    std::lock_guard<std::mutex> pool(g_pool_lock);
    int32_t n = 0;
    for (EngineContext* c = g_head; c != nullptr; c = c->next) {
        ++n;
    }
    return n;
}
