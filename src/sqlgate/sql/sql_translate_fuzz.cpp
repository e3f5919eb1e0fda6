// The translator over any statement text: the analysis pass, then both generating passes, with
// a fixed schema in the table-definition cache (read once at start from the in-process engine
// simulator; any other table name is answered as unknown).  Each quoted statement of an execute
// script must be one well-formed engine string literal: every quote and backslash between
// "(sql('" and its closing quote escaped, and the literal followed by a parameter or the end of
// the call.
#include "sqlgate/diagnostics.h"
#include "sqlgate/driver_frame.h"
#include "sqlgate/engine/engine_link.h"
#include "sqlgate/handle_registry.h"
#include "sqlgate/records.h"
#include "sqlgate/sql/sql_translate.h"
#include "testing/enginesim/enginesim.h"

#include "sqlgate/engine/query_stubs_testing.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

HandleValue g_stmt = 0;
EngineContext* g_engine = nullptr;

void add_table(const char* name, std::initializer_list<const char*> fields) {
    enginesim::Table t;
    t.name = name;
    for (const char* f : fields) {
        enginesim::Field field;
        field.name = f;
        field.kind = 27;
        t.fields.push_back(field);
    }
    enginesim::sim().model().tables.push_back(t);
}

void clear_diagnostics() {
    void* r = HandleLock(g_stmt, 0, 0);
    if (r != nullptr) {
        ClearDiags(r);
        HandleUnlock(static_cast<HandleHeader*>(r)->slot_number);
    }
}

bool start() {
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
    add_table("A", {"X", "Y", "Z"});
    add_table("B", {"Y", "V"});
    add_table("KONTRAH", {"NAZWA", "MIASTO", "NIP"});
    EnginePoolInit();
    LoginData login{};
    login.mode = 1;
    login.name = "KADRY";
    login.address = "127.0.0.1";
    login.port = 4000;
    const uint8_t window[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    if (EngineContextOpen(window, 8, "/nonexistent", dbc, "ANNA", "pw", 0, 0, 0, 0, &login,
                          &g_engine, 0, 0) != 1)
        return false;
    // The schema into the cache.
    int32_t count = 0;
    uint32_t flags = 0x28;
    SqlTranslation* t = SqlTranslate("select * from A, B, KONTRAH", &count, &flags, g_engine,
                                     g_stmt, nullptr, nullptr);
    SqlTranslationFree(t);
    clear_diagnostics();
    return t != nullptr;
}

int32_t answers(ScriptCallbackRecord* record, void*) {
    if (record->kind == SCRIPT_STATEMENT_HEAD)
        snprintf(record->text.text, sizeof record->text.text, "_a[3]");
    else if (record->kind == SCRIPT_PARAM_TEXT)
        snprintf(record->text.text, sizeof record->text.text, "_a[2](%d)", record->number + 10);
    return 0;
}

void check_literals(const char* script) {
    for (const char* p = strstr(script, "(sql('"); p != nullptr; p = strstr(p, "(sql('")) {
        p += 6;
        for (;;) {
            if (*p == '\0')
                std::abort(); // the literal never closes
            if (*p == '\\') {
                if (p[1] != '\\' && p[1] != '\'')
                    std::abort(); // a backslash that escapes nothing of its own
                p += 2;
                continue;
            }
            if (*p == '\'')
                break;
            ++p;
        }
        ++p;
        if (*p != ',' && *p != ')')
            std::abort(); // the literal ends inside the statement
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool started = start();
    if (!started)
        std::abort();
    std::unique_ptr<char[]> text(new char[size + 1]);
    memcpy(text.get(), data, size);
    text[size] = '\0';
    int32_t count = 0;
    uint32_t flags = size > 0 && (data[0] & 1) != 0 ? 0x38 : 0x28;
    SqlTranslation* t =
        SqlTranslate(text.get(), &count, &flags, g_engine, g_stmt, nullptr, nullptr);
    if (t != nullptr) {
        if (count < 0 || count > 26 * 1024)
            std::abort();
        char* describe = SqlBuildDescribeScript(t, answers, nullptr);
        OdbcHeapFree(describe);
        char* exec = SqlBuildExecScript(t, answers, nullptr);
        if (exec != nullptr)
            check_literals(exec);
        OdbcHeapFree(exec);
        SqlTranslationFree(t);
    }
    clear_diagnostics();
    enginesim::sim().clear_log();
    return 0;
}
