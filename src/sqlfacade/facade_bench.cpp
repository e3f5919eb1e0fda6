// Calls through the facade beside the driver's own, and through the JDBC native loader's
// forwarder beside the driver's native: the forwarders' jumps should add no measurable time.
// An environment attribute read is the cheapest complete call the driver has, so the jump's
// share shows.
#include <benchmark/benchmark.h>

#include <dlfcn.h>
#include <jni.h>
#include <string.h>

#include <sql.h>
#include <sqlext.h>
#include <string>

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

// The loader's link needs only the string functions of the Java environment; a jstring here
// is the path's own text.
const char* utf_chars(JNIEnv*, jstring s, jboolean*) { return reinterpret_cast<const char*>(s); }
void release_utf_chars(JNIEnv*, jstring, const char*) {}

using Native = jint (*)(JNIEnv*, jclass, jlong);
using Constant = jint (*)(JNIEnv*, jclass);

// sqlRowCount on a statement the driver does not know (without a server no statement can be
// had), and version, whose answer is a constant, so that the jump's share shows; through the
// loader or the driver directly.
void run_native(benchmark::State& state, const char* name, bool through_loader) {
    void* driver = open_lib(SQLGATE_DRIVER);
    void* loader = open_lib(JSQLNATIVE);
    if (driver == nullptr || loader == nullptr) {
        state.SkipWithError("library not loaded");
        return;
    }
    static JNINativeInterface_ table;
    table.GetStringUTFChars = utf_chars;
    table.ReleaseStringUTFChars = release_utf_chars;
    static JNIEnv env{&table};
    using Link = jint (*)(JNIEnv*, jclass, jstring);
    auto link = reinterpret_cast<Link>(dlsym(loader, "Java_pl_kestrovane_zjdbc_CApi_link"));
    if (link(&env, nullptr, reinterpret_cast<jstring>(const_cast<char*>(SQLGATE_DRIVER))) != 0) {
        state.SkipWithError("link failed");
        return;
    }
    void* fn = dlsym(through_loader ? loader : driver,
                     (std::string("Java_pl_kestrovane_zjdbc_CApi_") + name).c_str());
    if (strcmp(name, "version") == 0) {
        auto version = reinterpret_cast<Constant>(fn);
        for (auto _ : state)
            benchmark::DoNotOptimize(version(&env, nullptr));
        return;
    }
    auto count = reinterpret_cast<Native>(fn);
    for (auto _ : state)
        benchmark::DoNotOptimize(count(&env, nullptr, 12345));
}

void BM_SqlRowCountDriverNative(benchmark::State& state) {
    run_native(state, "sqlRowCount", false);
}
void BM_SqlRowCountLoader(benchmark::State& state) { run_native(state, "sqlRowCount", true); }
void BM_VersionDriverNative(benchmark::State& state) { run_native(state, "version", false); }
void BM_VersionLoader(benchmark::State& state) { run_native(state, "version", true); }

BENCHMARK(BM_SqlRowCountDriverNative);
BENCHMARK(BM_SqlRowCountLoader);
BENCHMARK(BM_VersionDriverNative);
BENCHMARK(BM_VersionLoader);

} // namespace
