// Rows through the driver manager: the same 100 000 rows of 10 text columns of 20 characters
// served by the test driver (from the engine double), by the simulated driver (the driver's own
// statement half and row decoding over the engine simulator) and by the SQLite ODBC driver (from
// a SQLite file database), all registered in one private odbcinst.ini: bound columns with row
// arrays of 1 and 100, SQLGetData column by column, and pyodbc's fetchall() in a child.
#include <benchmark/benchmark.h>

#include <sql.h>
#include <sqlext.h>
#include <sqlite3.h>

#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

constexpr int kRows = 100000;
constexpr int kColumns = 10;
constexpr int kWidth = 20;
constexpr const char* kQuery = "SELECT * FROM t";
const char* const kDsn[] = {"DSN=zorva;UID=u;PWD=p", "DSN=lite", "DSN=zorvasim;UID=u;PWD=p"};

std::string value(int row, int column) {
    std::string v = "r" + std::to_string(row) + "c" + std::to_string(column);
    v.resize(kWidth, 'x');
    return v;
}

// The private configuration, made once per process.
struct Setup {
    std::string dir;
    bool ok = false;
    Setup() {
        const char* tmp = getenv("TMPDIR");
        dir = std::string(tmp ? tmp : "/tmp") + "/fetch_bench_XXXXXX";
        if (!mkdtemp(dir.data()))
            return;
        std::ofstream(dir + "/odbcinst.ini")
            << "[Zorva]\nDriver = " SQLGATE_TESTDRV "\n\n[Lite]\nDriver = " SQLITE_ODBC_DRIVER
               "\n\n[ZorvaSim]\nDriver = " SQLGATE_SIMDRV "\n";
        std::ofstream(dir + "/odbc.ini")
            << "[zorva]\nDriver = Zorva\nAS = 1\nASNAME = sales\n\n"
            << "[lite]\nDriver = Lite\nDatabase = " << dir << "/rows.db\n\n"
            << "[zorvasim]\nDriver = ZorvaSim\nAS = 1\nASNAME = sales\nASPORT = 6000\n";
        // The simulator holds every row of its canned result.
        std::ofstream sim(dir + "/enginesim.txt");
        sim << "table T\n";
        for (int c = 0; c < kColumns; ++c)
            sim << "field C" << c << " 27 length=" << kWidth << "\n";
        sim << "result select * from @\"t\"\n";
        for (int c = 0; c < kColumns; ++c)
            sim << "column C" << c << " 20\n";
        for (int r = 0; r < kRows; ++r) {
            sim << "row";
            for (int c = 0; c < kColumns; ++c)
                sim << (c ? "|" : " ") << value(r % 100, c);
            sim << "\n";
        }
        sim << "end\n";
        sim.close();
        setenv("ZORVA_ENGINESIM", (dir + "/enginesim.txt").c_str(), 1);
        // The double serves the same rows: the 100 distinct first rows repeated.
        std::ofstream scenario(dir + "/scenario.txt");
        scenario << "prepare " << kQuery << " =>";
        for (int c = 0; c < kColumns; ++c)
            scenario << (c ? ";" : "") << " C" << c << " " << kWidth << " 0";
        scenario << "\n";
        for (int r = 0; r < 100; ++r) {
            scenario << "row " << kQuery << " => ";
            for (int c = 0; c < kColumns; ++c)
                scenario << (c ? "|" : "") << value(r, c);
            scenario << "\n";
        }
        scenario << "rowrepeat " << kQuery << " => " << kRows / 100 << "\n";
        scenario.close();
        setenv("ODBCSYSINI", dir.c_str(), 1);
        setenv("ODBCINI", (dir + "/odbc.ini").c_str(), 1);
        setenv("SQLGATE_DOUBLE_SCENARIO", (dir + "/scenario.txt").c_str(), 1);
        ok = make_database();
    }
    bool make_database() {
        sqlite3* db = nullptr;
        if (sqlite3_open((dir + "/rows.db").c_str(), &db) != SQLITE_OK)
            return false;
        std::string create = "CREATE TABLE t(";
        for (int c = 0; c < kColumns; ++c)
            create += std::string(c ? "," : "") + "C" + std::to_string(c) + " VARCHAR(20)";
        create += ")";
        sqlite3_exec(db, create.c_str(), nullptr, nullptr, nullptr);
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_stmt* insert = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO t VALUES(?,?,?,?,?,?,?,?,?,?)", -1, &insert, nullptr);
        for (int r = 0; r < kRows; ++r) {
            for (int c = 0; c < kColumns; ++c) {
                const std::string v = value(r % 100, c);
                sqlite3_bind_text(insert, c + 1, v.c_str(), -1, SQLITE_TRANSIENT);
            }
            sqlite3_step(insert);
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        const bool done = sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
        sqlite3_close(db);
        return done;
    }
};

Setup& setup() {
    static Setup s;
    return s;
}

struct Connection {
    SQLHENV env = nullptr;
    SQLHDBC dbc = nullptr;
    SQLHSTMT stmt = nullptr;
    bool ok = false;
    explicit Connection(const char* dsn) {
        SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
        SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, (SQLPOINTER)SQL_OV_ODBC3, 0);
        SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
        ok = SQL_SUCCEEDED(SQLDriverConnect(dbc, nullptr, (SQLCHAR*)dsn, SQL_NTS, nullptr, 0,
                                            nullptr, SQL_DRIVER_NOPROMPT)) &&
             SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt));
    }
    ~Connection() {
        if (stmt)
            SQLFreeHandle(SQL_HANDLE_STMT, stmt);
        SQLDisconnect(dbc);
        SQLFreeHandle(SQL_HANDLE_DBC, dbc);
        SQLFreeHandle(SQL_HANDLE_ENV, env);
    }
};

// Bound columns, `array` rows per fetch; state.range(0) picks the driver.
void BM_BoundColumns(benchmark::State& state) {
    if (!setup().ok)
        return state.SkipWithError("no configuration");
    Connection c(kDsn[state.range(0)]);
    if (!c.ok)
        return state.SkipWithError("no connection");
    const int array = static_cast<int>(state.range(1));
    std::vector<char> buffers(static_cast<size_t>(kColumns) * array * (kWidth + 1));
    std::vector<SQLLEN> lengths(static_cast<size_t>(kColumns) * array);
    SQLSetStmtAttr(c.stmt, SQL_ATTR_ROW_ARRAY_SIZE, (SQLPOINTER)(intptr_t)array, 0);
    int64_t rows = 0;
    for (auto _ : state) {
        SQLExecDirect(c.stmt, (SQLCHAR*)kQuery, SQL_NTS);
        for (int col = 0; col < kColumns; ++col)
            SQLBindCol(c.stmt, static_cast<SQLUSMALLINT>(col + 1), SQL_C_CHAR,
                       &buffers[static_cast<size_t>(col) * array * (kWidth + 1)], kWidth + 1,
                       &lengths[static_cast<size_t>(col) * array]);
        SQLULEN fetched = 0;
        SQLSetStmtAttr(c.stmt, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0);
        while (SQL_SUCCEEDED(SQLFetch(c.stmt)))
            rows += static_cast<int64_t>(fetched);
        SQLCloseCursor(c.stmt);
    }
    if (rows != static_cast<int64_t>(state.iterations()) * kRows)
        state.SkipWithError("wrong row count");
    state.SetItemsProcessed(rows);
}

void BM_GetDataByColumn(benchmark::State& state) {
    if (!setup().ok)
        return state.SkipWithError("no configuration");
    Connection c(kDsn[state.range(0)]);
    if (!c.ok)
        return state.SkipWithError("no connection");
    char buffer[kWidth + 1];
    SQLLEN length = 0;
    int64_t rows = 0;
    for (auto _ : state) {
        SQLExecDirect(c.stmt, (SQLCHAR*)kQuery, SQL_NTS);
        while (SQL_SUCCEEDED(SQLFetch(c.stmt))) {
            for (int col = 1; col <= kColumns; ++col)
                SQLGetData(c.stmt, static_cast<SQLUSMALLINT>(col), SQL_C_CHAR, buffer,
                           sizeof buffer, &length);
            ++rows;
        }
        SQLCloseCursor(c.stmt);
    }
    if (rows != static_cast<int64_t>(state.iterations()) * kRows)
        state.SkipWithError("wrong row count");
    state.SetItemsProcessed(rows);
}

// pyodbc's fetchall() in a child process (start-up included, the same for both drivers).
void BM_PyodbcFetchall(benchmark::State& state) {
    if (!setup().ok)
        return state.SkipWithError("no configuration");
    const std::string script = setup().dir + "/fetchall.py";
    std::ofstream(script) << "import pyodbc, sys\n"
                             "c = pyodbc.connect(sys.argv[1], autocommit=True)\n"
                             "rows = c.cursor().execute('"
                          << kQuery
                          << "').fetchall()\n"
                             "sys.exit(0 if len(rows) == "
                          << kRows << " else 1)\n";
    const std::string dsn = kDsn[state.range(0)];
    for (auto _ : state) {
        char* argv[] = {const_cast<char*>("/usr/bin/python3"), const_cast<char*>(script.c_str()),
                        const_cast<char*>(dsn.c_str()), nullptr};
        pid_t pid = 0;
        int status = 0;
        if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv, environ) != 0 ||
            waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("pyodbc child failed");
            break;
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kRows);
}

// Argument 0: 0 the test driver, 1 the SQLite driver, 2 the simulated driver.
BENCHMARK(BM_BoundColumns)->ArgsProduct({{0, 1, 2}, {1, 100}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GetDataByColumn)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PyodbcFetchall)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();

} // namespace
