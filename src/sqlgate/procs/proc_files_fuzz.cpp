// Procedure files of any content through the parser into a cache: the input is split at its
// first NUL into abc.m.prc and abc.prc on the simulated server, both are loaded, and the cache
// must come out sorted by name part with one record per name part, each key well formed.
#include "sqlgate/procs/proc_files.h"

#include "sqlgate/driver_frame.h"
#include "sqlgate/engine/engine_pool.h"
#include "sqlgate/engine/query_stubs_testing.h"
#include "testing/enginesim/enginesim.h"
#include "testing/fuzz_env.h"

#include <cstdint>
#include <cstring>
#include <string>

namespace {

bool started = false;

void start() {
    EngineLinkDllMain(nullptr, 1);
    HandleRegistryInit();
    EnginePoolInit();
    started = true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!started)
        start();
    const std::string input(reinterpret_cast<const char*>(data), size);
    const size_t nul = input.find('\0');
    enginesim::Model& m = enginesim::sim().model();
    m.proc_files.clear();
    enginesim::ProcFile f;
    f.is_signed = size % 2 == 0;
    f.content = input.substr(0, nul);
    m.proc_files["abc.m.prc"] = f;
    if (nul != std::string::npos) {
        f.content = input.substr(nul + 1);
        m.proc_files["abc.prc"] = f;
    }
    LoginData login{};
    login.mode = 1;
    login.name = "KADRY";
    login.address = "127.0.0.1";
    login.port = 4000;
    const uint8_t window[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    EngineContext* engine = nullptr;
    if (EngineContextOpen(window, 8, "/nonexistent", 0, "ANNA", "pw", 0, 0, 0, 0, &login,
                          &engine, 0, 0) != 1)
        return 0;
    ZF_CHECK(ProcFileRegister(engine, 0, "abc") == 0);
    auto* cache = static_cast<ProcCache*>(ProcCacheLock(engine));
    ZF_CHECK(cache != nullptr);
    const int32_t r = ProcFileLoad(cache, "abc", engine, 0);
    if (r != 0)
        ZF_CHECK(cache->procedure_count == 0);
    for (uint32_t i = 0; i < cache->procedure_count; ++i) {
        const ProcRecord* p = cache->procedures[i];
        const size_t n = strlen(p->key);
        ZF_CHECK(n < static_cast<size_t>(kProcKeySize));
        ZF_CHECK(p->key_length <= n);
        ZF_CHECK(p->key_length >= 5 && memcmp(p->key + p->key_length - 4, "@ABC", 4) == 0);
        ZF_CHECK(p->key[p->key_length] == 0 || strcmp(p->key + p->key_length, ".M") == 0);
        if (i > 0) {
            const ProcRecord* q = cache->procedures[i - 1];
            const size_t a = q->key_length, b = p->key_length;
            const int c = memcmp(q->key, p->key, a < b ? a : b);
            ZF_CHECK(c < 0 || (c == 0 && a < b));
        }
        for (const ProcLine* l = p->body; l != nullptr; l = l->next)
            ZF_CHECK(strlen(ProcLineText(l)) == l->length);
    }
    ProcCacheUnlock(engine);
    EngineContextRelease(0, engine);
    enginesim::sim().reset();
    return 0;
}
