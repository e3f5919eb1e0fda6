// Translating a mix of ten statements (joins, a correlated subquery, ORDER BY with hidden
// columns, escapes, parameters, a UNION): the analysis pass and the execute script, with the
// table definitions already cached, side by side with SQLite preparing the same statements
// (escapes in its own syntax) on an in-memory database with the same tables.
#include "sqlgate/diagnostics.h"
#include "sqlgate/driver_frame.h"
#include "sqlgate/engine/engine_link.h"
#include "sqlgate/handle_registry.h"
#include "sqlgate/records.h"
#include "sqlgate/sql/sql_translate.h"
#include "testing/enginesim/enginesim.h"

#include "sqlgate/engine/query_stubs_testing.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>

namespace {

const char* const kStatements[] = {
    "select NAZWA, MIASTO from KONTRAH where NIP = ?",
    "select K.NAZWA, F.NUMER, F.KWOTA from KONTRAH K left join FAKTURY F on K.NAZWA = F.KONTRAH "
    "where F.KWOTA > ?",
    "select NAZWA from KONTRAH where exists (select NUMER from FAKTURY where FAKTURY.KONTRAH = "
    "KONTRAH.NAZWA and KWOTA > ?)",
    "select NAZWA from KONTRAH order by MIASTO || NIP, MIASTO",
    "select NUMER from FAKTURY where DATA > {d '2020-01-02'} and {fn ucase(KONTRAH)} like 'A!%' "
    "{escape '!'}",
    "select NAZWA from KONTRAH union all select KONTRAH from FAKTURY",
    "select MIASTO, count(*) from KONTRAH group by MIASTO having count(*) > ? order by 1",
    "select NAZWA, {fn left(NIP, 3)} from KONTRAH order by NAZWA offset ? rows fetch next 10 rows "
    "only",
    "select case when KWOTA > ? then 'duza' else 'mala' end, cast(NUMER as string_type) from "
    "FAKTURY",
    "select F.NUMER, K.NAZWA from FAKTURY F, KONTRAH K where F.KONTRAH = K.NAZWA and K.MIASTO in "
    "('Warszawa', 'Gdynia') and F.DATA between {d '2020-01-01'} and {d '2020-12-31'}",
};

const char* const kSqliteStatements[] = {
    "select NAZWA, MIASTO from KONTRAH where NIP = ?",
    "select K.NAZWA, F.NUMER, F.KWOTA from KONTRAH K left join FAKTURY F on K.NAZWA = F.KONTRAH "
    "where F.KWOTA > ?",
    "select NAZWA from KONTRAH where exists (select NUMER from FAKTURY where FAKTURY.KONTRAH = "
    "KONTRAH.NAZWA and KWOTA > ?)",
    "select NAZWA from KONTRAH order by MIASTO || NIP, MIASTO",
    "select NUMER from FAKTURY where DATA > '2020-01-02' and upper(KONTRAH) like 'A!%' escape '!'",
    "select NAZWA from KONTRAH union all select KONTRAH from FAKTURY",
    "select MIASTO, count(*) from KONTRAH group by MIASTO having count(*) > ? order by 1",
    "select NAZWA, substr(NIP, 1, 3) from KONTRAH order by NAZWA limit 10 offset ?",
    "select case when KWOTA > ? then 'duza' else 'mala' end, cast(NUMER as text) from FAKTURY",
    "select F.NUMER, K.NAZWA from FAKTURY F, KONTRAH K where F.KONTRAH = K.NAZWA and K.MIASTO in "
    "('Warszawa', 'Gdynia') and F.DATA between '2020-01-01' and '2020-12-31'",
};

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

int32_t answers(ScriptCallbackRecord* record, void*) {
    if (record->kind == SCRIPT_STATEMENT_HEAD)
        snprintf(record->text.text, sizeof record->text.text, "_a[3]");
    else if (record->kind == SCRIPT_PARAM_TEXT)
        snprintf(record->text.text, sizeof record->text.text, "_a[2](%d)", record->number + 10);
    return 0;
}

// One statement translated and its execute script built; false on a failure.
bool translate(const char* sql) {
    int32_t count = 0;
    uint32_t flags = 0x28;
    SqlTranslation* t = SqlTranslate(sql, &count, &flags, g_engine, g_stmt, nullptr, nullptr);
    if (t == nullptr)
        return false;
    char* script = SqlBuildExecScript(t, answers, nullptr);
    const bool ok = script != nullptr;
    OdbcHeapFree(script);
    SqlTranslationFree(t);
    return ok;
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
    add_table("KONTRAH", {"NAZWA", "MIASTO", "NIP"});
    add_table("FAKTURY", {"NUMER", "KONTRAH", "KWOTA", "DATA"});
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
    // Every statement once, which also fills the table-definition cache.
    for (const char* sql : kStatements)
        if (!translate(sql))
            return false;
    return true;
}

void BM_SqlTranslateMix(benchmark::State& state) {
    static const bool started = start();
    if (!started) {
        state.SkipWithError("the translator could not start");
        return;
    }
    for (auto _ : state) {
        for (const char* sql : kStatements)
            if (!translate(sql))
                state.SkipWithError("a statement failed");
    }
    state.SetItemsProcessed(state.iterations() * 10);
}
BENCHMARK(BM_SqlTranslateMix);

void BM_Sqlite3PrepareMix(benchmark::State& state) {
    sqlite3* db = nullptr;
    if (sqlite3_open(":memory:", &db) != SQLITE_OK ||
        sqlite3_exec(db,
                     "create table KONTRAH(NAZWA text, MIASTO text, NIP text);"
                     "create table FAKTURY(NUMER integer, KONTRAH text, KWOTA real, DATA text);",
                     nullptr, nullptr, nullptr) != SQLITE_OK) {
        state.SkipWithError("no database");
        sqlite3_close(db);
        return;
    }
    for (auto _ : state) {
        for (const char* sql : kSqliteStatements) {
            sqlite3_stmt* stmt = nullptr;
            if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK)
                state.SkipWithError(sqlite3_errmsg(db));
            sqlite3_finalize(stmt);
        }
    }
    state.SetItemsProcessed(state.iterations() * 10);
    sqlite3_close(db);
}
BENCHMARK(BM_Sqlite3PrepareMix);

} // namespace
