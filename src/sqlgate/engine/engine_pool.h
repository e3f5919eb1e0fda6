// The engine-context pool: reference-counted contexts, each owning one engine session and the
// identity it logged in with, shared by connections of one user, password and login; the three
// per-engine caches; and the forwarding operations through which other parts reach an engine.
#pragma once

#include "sqlgate/engine/engine_link.h"
#include "sqlgate/engine/engine_session.h"

#include <mutex>
#include <stdint.h>

// One per-engine cache.  Its user holds the lock for the whole time it reads or builds the
// object, so the first user builds it and later ones see it finished.
struct CacheSlot {
    void* data;
    void (*destructor)(void** data);
    int32_t depth;
    std::recursive_mutex* lock; // placed in the context's block
};

struct EngineContext {
    EngineContext* next;
    EngineContext* previous;
    int32_t references;
    EngineSession* session;
    char* user;
    char* password;
    int32_t one_time_password;
    LoginData login; // texts point into this block
    CacheSlot slots[3];
};

int32_t EngineContextCompare(const EngineContext* context, const char* user, const char* password,
                             const LoginData* login) noexcept;
int32_t EngineLoginDbName(HandleValue handle, const LoginData* login, char* out) noexcept;

int32_t EngineReadBlob(EngineContext* context, BlobTransfer* blob, const char* key,
                       int32_t* size_high, int32_t* size_low) noexcept;
int32_t EngineCreateTempFile(EngineContext* context, BlobTransfer* blob) noexcept;
void EngineCloseTempFile(EngineContext* context, BlobTransfer* blob) noexcept;

using CacheDestructor = void (*)(void** data);
void* CatalogCacheLock(EngineContext* context) noexcept;
void CatalogCacheSet(EngineContext* context, void* data, CacheDestructor destructor) noexcept;
void CatalogCacheUnlock(EngineContext* context) noexcept;
void* TableDefCacheLock(EngineContext* context) noexcept;
void TableDefCacheSet(EngineContext* context, void* data, CacheDestructor destructor) noexcept;
void TableDefCacheUnlock(EngineContext* context) noexcept;
void* ProcCacheLock(EngineContext* context) noexcept;
void ProcCacheSet(EngineContext* context, void* data, CacheDestructor destructor) noexcept;
void ProcCacheUnlock(EngineContext* context) noexcept;

int32_t EngineAllowsReturnB(EngineContext* context) noexcept;

// For tests: the contexts in the pool, head first.
int32_t EnginePoolCount() noexcept;
