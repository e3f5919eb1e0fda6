// The catalog table: built by the engine on the first catalog call of an engine context, its
// variable name kept in the context's slot 0.
#include "sqlgate/catalog/catalog.h"

#include "sqlgate/diagnostics.h"
#include "sqlgate/driver_frame.h"
#include "sqlgate/engine/engine_link.h"
#include "sqlgate/engine/engine_pool.h"

#include <string.h>

namespace {

#include "sqlgate/catalog/engine_scripts.inc"

constexpr const char* kSource = "sqlgate/catalog_table";
constexpr int32_t kNameBlock = 9;
constexpr int32_t kFirstAnswer = 3135;

} // namespace

void CatalogSlotFree(void** data) noexcept {
    if (data) {
        OdbcHeapFree(*data);
        *data = nullptr;
    }
}

char* CatalogSlotGet(EngineContext* context, HandleValue handle) noexcept {
    void* block = CatalogCacheLock(context);
    if (block)
        return static_cast<char*>(block);
    block = OdbcHeapCalloc(1, kNameBlock);
    if (!block) {
        CatalogCacheUnlock(context);
        PostDiagByHandle(handle, 35, 0, nullptr, __LINE__, kSource);
        return nullptr;
    }
    CatalogCacheSet(context, block, CatalogSlotFree);
    return static_cast<char*>(block);
}

int32_t CatalogTableBuild(EngineContext* context, HandleValue handle, char* name) noexcept {
    char answer[kFirstAnswer];
    answer[0] = '\0';
    int32_t status = EngineEvalText(context, answer, sizeof answer, kBuildFirstScript);
    if (status != 0) {
        PostEngineError(handle, context, status);
        return -1;
    }
    const size_t n = strlen(answer);
    if (n > kNameBlock - 1) {
        PostDiagByHandle(handle, 36, 0, nullptr, __LINE__, kSource);
        return -1;
    }
    memcpy(name, answer, n + 1);
    // The second script with the name in place of its one "%s".
    const char* hole = strstr(kBuildSecondScript, "%s");
    if (!hole) {
        PostDiagByHandle(handle, 36, 0, nullptr, __LINE__, kSource);
        return -1;
    }
    const size_t head = static_cast<size_t>(hole - kBuildSecondScript);
    const size_t tail = static_cast<size_t>(kBuildSecondScriptLength) - head - 2;
    auto* script = static_cast<char*>(OdbcHeapAlloc(head + n + tail + 1));
    if (!script) {
        PostDiagByHandle(handle, 35, 0, nullptr, __LINE__, kSource);
        return -1;
    }
    memcpy(script, kBuildSecondScript, head);
    memcpy(script + head, name, n);
    memcpy(script + head + n, hole + 2, tail);
    script[head + n + tail] = '\0';
    double ignored = 0;
    status = EngineEvalNumber(context, script, &ignored);
    OdbcHeapFree(script);
    if (status != 0) {
        PostEngineError(handle, context, status);
        return -1;
    }
    return 0;
}

int32_t CatalogTableName(EngineContext* context, HandleValue handle, char* out) noexcept {
    out[0] = '\0';
    if (!context) {
        PostDiagByHandle(handle, 36, 0, nullptr, __LINE__, kSource);
        return -1;
    }
    char* block = CatalogSlotGet(context, handle);
    if (!block)
        return -1;
    int32_t r = 0;
    if (block[0] == '\0')
        r = CatalogTableBuild(context, handle, block);
    memcpy(out, block, kNameBlock);
    out[kNameBlock - 1] = '\0';
    CatalogCacheUnlock(context);
    return r;
}
