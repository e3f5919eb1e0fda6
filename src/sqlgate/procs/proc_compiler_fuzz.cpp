// Procedure bodies of any content through the compiler: the input's lines (split at line
// feeds, each line its own exactly sized block, so a read past one is caught) become the body
// of one procedure, compiled over a simulated engine with a table T(A, B, C); an SQL section
// is translated against it.  Whatever compiles must have its places inside its code.
#include "sqlgate/procs/proc_compiler.h"

#include "sqlgate/driver_frame.h"
#include "sqlgate/engine/engine_pool.h"
#include "sqlgate/engine/query_stubs_testing.h"
#include "testing/enginesim/enginesim.h"
#include "testing/fuzz_env.h"

#include <cstdint>
#include <cstring>
#include <string>

namespace {

EngineContext* g_engine = nullptr;

char* describe(EngineContext*, HandleValue, SqlTranslation*) {
    const char text[] = "('  1A         -5')";
    auto* t = static_cast<char*>(OdbcHeapAlloc(sizeof text));
    if (t != nullptr)
        memcpy(t, text, sizeof text);
    return t;
}

void start() {
    EngineLinkDllMain(nullptr, 1);
    HandleRegistryInit();
    EnginePoolInit();
    enginesim::Table t;
    t.name = "T";
    for (const char* f : {"A", "B", "C"}) {
        enginesim::Field field;
        field.name = f;
        field.kind = 22;
        t.fields.push_back(field);
    }
    enginesim::sim().model().tables.push_back(t);
    LoginData login{};
    login.mode = 1;
    login.name = "KADRY";
    login.address = "127.0.0.1";
    login.port = 4000;
    const uint8_t window[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    if (EngineContextOpen(window, 8, "/nonexistent", 0, "ANNA", "pw", 0, 0, 0, 0, &login,
                          &g_engine, 0, 0) != 1)
        g_engine = nullptr;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (g_engine == nullptr)
        start();
    if (g_engine == nullptr || size > 20000)
        return 0;
    auto* record = static_cast<ProcRecord*>(OdbcHeapCalloc(1, sizeof(ProcRecord) + 2));
    if (record == nullptr)
        return 0;
    record->key = reinterpret_cast<char*>(record + 1);
    strcpy(record->key, "P");
    record->key_length = 1;
    record->proc_line = 1;
    ProcLine** tail = &record->body;
    const char* p = reinterpret_cast<const char*>(data);
    const char* end = p + size;
    uint32_t number = 1;
    while (p < end) {
        const char* lf = static_cast<const char*>(memchr(p, '\n', end - p));
        const char* stop = lf != nullptr ? lf : end;
        std::string text(p, stop);
        text = text.substr(0, strlen(text.c_str())); // a line holds no NUL
        auto* l = static_cast<ProcLine*>(OdbcHeapAlloc(sizeof(ProcLine) + text.size() + 1));
        if (l == nullptr)
            break;
        l->next = nullptr;
        l->number = ++number;
        l->length = static_cast<uint32_t>(text.size());
        memcpy(ProcLineText(l), text.c_str(), text.size() + 1);
        *tail = l;
        tail = &l->next;
        p = lf != nullptr ? lf + 1 : end;
    }
    ProcCompileState state;
    ProcCompileStateInit(&state, g_engine, 0, record, 0);
    state.describe = describe;
    if (ProcCompile(&state) == 0) {
        const CompiledProc* c = record->compiled;
        ZF_CHECK(c != nullptr);
        ZF_CHECK(strlen(c->code) + 1 == c->code_length);
        for (int i = 0; i < c->code_item_count; ++i)
            ZF_CHECK(c->code_items[i].position < c->code_length);
        for (int i = 0; i < c->param_count; ++i)
            ZF_CHECK(strlen(c->params[i].name) <= 8);
    } else {
        ZF_CHECK(record->compiled == nullptr);
    }
    OdbcHeapFree(state.items);
    ProcRecordFree(&record);
    return 0;
}
