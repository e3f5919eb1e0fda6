// A small world of handles for the diagnostic tests: an environment, a connection with a
// data-source name and a statement on it with a query of the engine double.
#pragma once

#include "basekit/mazovia.h"
#include "basekit/unicode.h"
#include "sqlgate/diagnostics.h"
#include "sqlgate/driver_frame.h"
#include "sqlgate/driver_frame_internal.h"
#include "sqlgate/engine/engine_link.h"
#include "sqlgate/engine/query.h"
#include "sqlgate/handle_registry.h"
#include "sqlgate/odbc_headers.h"
#include "sqlgate/records.h"
#include "testing/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

namespace diag_test {

inline SQLHANDLE as_handle(HandleValue v) {
    return reinterpret_cast<SQLHANDLE>(static_cast<uintptr_t>(v));
}

// An EX_MAZOVIA copy of a UTF-8 text.
inline std::string exmaz(const std::string& utf8) {
    std::string out(utf8.size() * 3 + 1, '\0');
    const int32_t n =
        UTF8_To_EX_MAZOVIA(out.data(), utf8.data(), static_cast<int32_t>(utf8.size()));
    out.resize(n);
    return out;
}

class Handles : public zt::TempDirTest {
  protected:
    void SetUp() override {
        zt::TempDirTest::SetUp();
        start("");
    }
    // (Re)loads the double with a scenario and makes the three handles.
    void start(const std::string& scenario) {
        const std::string path = tmp.write("scenario.txt", scenario);
        setenv("SQLGATE_DOUBLE_SCENARIO", path.c_str(), 1);
        EngineLinkDllMain(nullptr, 1);
        HandleRegistryInit();
        env = HandleAlloc(HANDLE_TYPE_ENV);
        dbc = HandleAlloc(HANDLE_TYPE_DBC);
        stmt = HandleAlloc(HANDLE_TYPE_STMT);
        auto* d = static_cast<DbcRecord*>(lock(dbc));
        d->env = env;
        d->dsn = static_cast<char*>(OdbcHeapAlloc(8));
        strcpy(d->dsn, "sales");
        unlock(d);
        auto* s = static_cast<StmtRecord*>(lock(stmt));
        s->parent = dbc;
        s->own = stmt;
        s->diag_row = -1;
        s->diag_column = -1;
        s->query = QueryCreate(nullptr, stmt);
        unlock(s);
    }
    void stop() {
        auto* s = static_cast<StmtRecord*>(lock(stmt));
        QueryDestroy(s->query);
        for (HandleValue v : {env, dbc, stmt}) {
            void* r = lock(v);
            ClearDiags(r);
            if (v == dbc)
                OdbcHeapFree(static_cast<DbcRecord*>(r)->dsn);
            HandleFree(v);
        }
        HandleRegistryDone();
        EngineLinkDllMain(nullptr, 0);
    }
    void TearDown() override {
        OdbcHeapFailAt(0);
        stop();
        unsetenv("SQLGATE_DOUBLE_SCENARIO");
        zt::TempDirTest::TearDown();
    }
    // Starts over with another scenario of the double.
    void start_scenario(const std::string& scenario) {
        stop();
        start(scenario);
    }
    static void* lock(HandleValue v) { return HandleLock(v, 0, 0); }
    static void unlock(void* record) {
        HandleUnlock(static_cast<HandleHeader*>(record)->slot_number);
    }
    // Posts on a handle through its value.
    static void post(HandleValue v, int state, const char* message = nullptr, int native = 0) {
        PostDiagByHandle(v, state, native, message, __LINE__, "diag_test");
    }
    static void clear(HandleValue v) {
        void* r = lock(v);
        ClearDiags(r);
        unlock(r);
    }
    static void set_utf8(HandleValue v, bool on) {
        void* r = lock(v);
        uint16_t& f = HandleTypeOf(v) == HANDLE_TYPE_DBC ? static_cast<DbcRecord*>(r)->flags
                                                         : static_cast<StmtRecord*>(r)->text_flags;
        f = on ? (f | DBC_UTF8) : (f & ~DBC_UTF8);
        unlock(r);
    }
    HandleValue env = 0, dbc = 0, stmt = 0;
};

} // namespace diag_test
