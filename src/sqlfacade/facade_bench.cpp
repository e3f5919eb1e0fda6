// Calls through the facade beside the driver's own: the forwarder's jump should add no
// measurable time.  An environment attribute read is the cheapest complete call the driver
// has, so the jump's share shows.
#include <benchmark/benchmark.h>

#include <dlfcn.h>
#include <sql.h>
#include <sqlext.h>

namespace {

using AllocHandle = SQLRETURN (*)(SQLSMALLINT, SQLHANDLE, SQLHANDLE*);
using GetEnvAttr = SQLRETURN (*)(SQLHENV, SQLINTEGER, SQLPOINTER, SQLINTEGER, SQLINTEGER*);

void* open_lib(const char* path) { return dlopen(path, RTLD_NOW | RTLD_LOCAL); } // kept

void run(benchmark::State& state, const char* path) {
    void* lib = open_lib(path);
    void* driver = open_lib(SQLGATE_DRIVER);
    if (lib == nullptr || driver == nullptr) {
        state.SkipWithError("library not loaded");
        return;
    }
    auto alloc = reinterpret_cast<AllocHandle>(dlsym(driver, "SQLAllocHandle"));
    auto get = reinterpret_cast<GetEnvAttr>(dlsym(lib, "SQLGetEnvAttr"));
    SQLHANDLE env = nullptr;
    if (alloc(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env) != SQL_SUCCESS) {
        state.SkipWithError("no environment");
        return;
    }
    SQLINTEGER value = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(get(env, SQL_ATTR_ODBC_VERSION, &value, 0, nullptr));
}

void BM_GetEnvAttrDriver(benchmark::State& state) { run(state, SQLGATE_DRIVER); }
void BM_GetEnvAttrFacade(benchmark::State& state) { run(state, SQLFACADE); }

BENCHMARK(BM_GetEnvAttrDriver);
BENCHMARK(BM_GetEnvAttrFacade);

} // namespace
