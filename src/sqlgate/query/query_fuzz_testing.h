// The small world of this folder's fuzz targets: a statement handle for the diagnostics and an
// engine context over the in-process engine simulator.  Include in one file of a binary.
#pragma once

#include "sqlgate/diagnostics.h"
#include "sqlgate/driver_frame.h"
#include "sqlgate/engine/engine_link.h"
#include "sqlgate/handle_registry.h"
#include "sqlgate/query/query_internal.h"
#include "sqlgate/records.h"
#include "testing/enginesim/enginesim.h"

#include "sqlgate/query/results_stubs_testing.h"

#include <cstdlib>

namespace query_fuzz {

inline HandleValue g_stmt = 0;
inline EngineContext* g_engine = nullptr;

inline bool start() {
    EngineLinkDllMain(nullptr, 1);
    HandleRegistryInit();
    const HandleValue env = HandleAlloc(HANDLE_TYPE_ENV);
    const HandleValue dbc = HandleAlloc(HANDLE_TYPE_DBC);
    g_stmt = HandleAlloc(HANDLE_TYPE_STMT);
    auto* d = static_cast<DbcRecord*>(HandleLock(dbc, 0, 0));
    d->env = env;
    HandleUnlock(d->header.slot_number);
    auto* s = static_cast<StmtRecord*>(HandleLock(g_stmt, 0, 0));
    s->parent = dbc;
    s->own = g_stmt;
    HandleUnlock(s->header.slot_number);
    enginesim::sim().reset();
    EnginePoolInit();
    LoginData login{};
    login.mode = 1;
    login.name = "KADRY";
    login.address = "127.0.0.1";
    login.port = 4000;
    const uint8_t window[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    return EngineContextOpen(window, 8, "/nonexistent", dbc, "ANNA", "pw", 0, 0, 0, 0, &login,
                             &g_engine, 0, 0) == 1;
}

// Called first in each input: the world is made once.
inline void ready() {
    static const bool started = start();
    if (!started)
        std::abort();
}

// Drops what an input posted and the simulator logged.
inline void tidy() {
    void* r = HandleLock(g_stmt, 0, 0);
    if (r != nullptr) {
        ClearDiags(r);
        HandleUnlock(static_cast<HandleHeader*>(r)->slot_number);
    }
    enginesim::sim().clear_log();
}

} // namespace query_fuzz
