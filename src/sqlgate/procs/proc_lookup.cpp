// Procedure lookup and compilation on demand, all under the slot-2 lock of the engine context.
#include "sqlgate/procs/proc_lookup.h"

#include "sqlgate/diagnostics.h"
#include "sqlgate/driver_frame.h"
#include "sqlgate/engine/engine_pool.h"
#include "sqlgate/procs/proc_access.h"

#include <string.h>

namespace {

constexpr const char* kSource = "sqlgate/procs/proc_lookup";
constexpr int32_t kStateProc = 44;
constexpr int32_t kStateInternal = 36;

// Posts every message read with the procedure: its uses fail with them.
void post_messages(HandleValue handle, const ProcRecord* record) {
    for (const ProcMessage* m = record->messages; m != nullptr; m = m->next)
        PostDiagByHandle(handle, kStateProc, 0, ProcMessageText(m), __LINE__, kSource);
}

int32_t compile(EngineContext* context, HandleValue handle, ProcRecord* record,
                uint8_t catalogue) {
    ProcCompileState state;
    ProcCompileStateInit(&state, context, handle, record, catalogue);
    const int32_t r = ProcCompile(&state);
    OdbcHeapFree(state.items);
    return r;
}

} // namespace

int32_t ProcFindOrCompile(EngineContext* context, HandleValue handle, const char* key,
                          ProcCache* cache, ProcRecord** out) noexcept {
    *out = nullptr;
    uint32_t n = cache->procedure_count;
    ProcRecord* record = ProcFind(cache->procedures, key, &n);
    if (record == nullptr) {
        char base[kProcFileNameMax + 4];
        ProcKeyToBaseFile(base, key);
        if (base[0] == 0 || key[0] == 0)
            return 0;
        uint32_t place = cache->file_count;
        if (ProcFileFind(cache->files, base, &place) == nullptr &&
            ProcFileRegister(context, handle, base) < 0)
            return -1;
        if (ProcFileLoad(cache, base, context, handle) != 0)
            return -1;
        n = cache->procedure_count;
        record = ProcFind(cache->procedures, key, &n);
        if (record == nullptr)
            return 0;
    }
    if (record->compiled == nullptr) {
        if (record->messages != nullptr) {
            post_messages(handle, record);
            return -1;
        }
        if (compile(context, handle, record, 0) != 0)
            return -1;
    }
    if (record->rights == PROC_RIGHTS_UNKNOWN) {
        int32_t allowed = 0;
        if (ProcAccessCheck(context, handle, record, &allowed) != 0)
            return -1;
        record->rights = allowed ? PROC_RIGHTS_ALLOWED : PROC_RIGHTS_DENIED;
    }
    *out = record;
    return 0;
}

int32_t ProcLookup(EngineContext* context, HandleValue handle, const char* name, int32_t refuse_m,
                   CompiledProc** compiled, int32_t* allowed, uint8_t* is_signed) noexcept {
    if (compiled == nullptr) {
        PostDiagByHandle(handle, kStateInternal, 0, nullptr, __LINE__, kSource);
        return -1;
    }
    *compiled = nullptr;
    if (allowed != nullptr)
        *allowed = 0;
    if (is_signed != nullptr)
        *is_signed = 0;
    char key[kProcKeySize];
    if (ProcNameToKey(key, name, refuse_m, handle) != 0)
        return -1;
    if (key[0] == 0)
        return 0;
    auto* cache = static_cast<ProcCache*>(ProcCacheLock(context));
    if (cache == nullptr) {
        if (ProcFileRegister(context, handle, "odbc") < 0) {
            ProcCacheUnlock(context);
            return -1;
        }
        ProcCacheUnlock(context);
        cache = static_cast<ProcCache*>(ProcCacheLock(context));
        if (cache == nullptr) {
            PostDiagByHandle(handle, kStateInternal, 0, nullptr, __LINE__, kSource);
            ProcCacheUnlock(context);
            return -1;
        }
    }
    ProcRecord* record = nullptr;
    if (ProcFindOrCompile(context, handle, key, cache, &record) != 0) {
        ProcCacheUnlock(context);
        return -1;
    }
    if (record == nullptr || record->compiled == nullptr) {
        ProcCacheUnlock(context);
        return 0;
    }
    *compiled = record->compiled;
    if (allowed != nullptr)
        *allowed = record->rights == PROC_RIGHTS_ALLOWED ? 1 : 0;
    if (is_signed != nullptr)
        *is_signed = record->signed_state == PROC_SIGNED_YES ? 1 : 0;
    ProcRecordFreeLines(record);
    return 0; // the lock stays held
}

int32_t ProcLookupForCall(EngineContext* context, HandleValue handle, const char* name,
                          CompiledProc** compiled, int32_t* allowed, uint8_t* is_signed) noexcept {
    return ProcLookup(context, handle, name, 1, compiled, allowed, is_signed);
}

void ProcLookupRelease(EngineContext* context, const CompiledProc* compiled) noexcept {
    if (compiled != nullptr)
        ProcCacheUnlock(context);
}

int32_t ProcCompileAll(EngineContext* context, HandleValue handle, uint8_t catalogue) noexcept {
    auto* cache = static_cast<ProcCache*>(ProcCacheLock(context));
    if (cache == nullptr) {
        PostDiagByHandle(handle, kStateInternal, 0, nullptr, __LINE__, kSource);
        ProcCacheUnlock(context);
        return -1;
    }
    for (uint32_t i = 0; i < cache->file_count; ++i) {
        if (cache->files[i].loaded)
            continue;
        char base[kProcFileNameMax + 1];
        memcpy(base, cache->files[i].name, sizeof base);
        if (ProcFileLoad(cache, base, context, handle) != 0) {
            ProcCacheUnlock(context);
            return -1;
        }
    }
    bool failed = false;
    for (uint32_t i = 0; i < cache->procedure_count; ++i) {
        ProcRecord* record = cache->procedures[i];
        if (record->messages != nullptr) {
            post_messages(handle, record);
            failed = true;
            continue;
        }
        if (record->compiled != nullptr)
            continue;
        if (compile(context, handle, record, catalogue) != 0) {
            failed = true;
            continue;
        }
        ProcRecordFreeLines(record);
    }
    ProcCacheUnlock(context);
    return failed ? -1 : 0;
}
