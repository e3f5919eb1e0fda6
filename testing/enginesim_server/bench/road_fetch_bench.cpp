// SQLFetch over the whole road (unixODBC, the real driver, the real evaluation host it starts,
// the simserver program whose evaluations the engine simulator answers) beside the same fetch
// with the simulated driver, whose engine runs in this process: rows per second of a select of
// 20000 rows, each read with SQLGetData (a text and an integer).  And what a user of isql
// meets: isql fetching 200000 such rows over the road, beside isql fetching the same rows from
// a SQLite file through the SQLite ODBC driver, with the simulated server's own CPU time per
// row beside the road's figure.
#include <benchmark/benchmark.h>

#include <sql.h>
#include <sqlext.h>
#include <sqlite3.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

constexpr int kRows = 20000;
constexpr int kIsqlRows = 200000;
constexpr const char* kIsqlQuery = "select NAZWA, ILOSC from WIERSZE";

// The rows of the isql pair: the same text and number in the model and in the SQLite file.
std::string isql_name(int i) { return "wiersz" + std::to_string(i); }

bool make_sqlite_rows(const std::string& path) {
    sqlite3* db = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK)
        return false;
    sqlite3_exec(db, "CREATE TABLE WIERSZE(NAZWA VARCHAR(20), ILOSC INTEGER)", nullptr, nullptr,
                 nullptr);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO WIERSZE VALUES(?,?)", -1, &insert, nullptr);
    for (int i = 0; i < kIsqlRows; ++i) {
        const std::string name = isql_name(i);
        sqlite3_bind_text(insert, 1, name.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int(insert, 2, i);
        sqlite3_step(insert);
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    const bool done = sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return done;
}

// The data sources, the model and the server, made once for the process.
struct Road {
    std::string dir;
    pid_t server = 0;
    int port = 0;
    bool lite_ready = false;

    Road() {
        const char* tmp = std::getenv("TMPDIR");
        std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/road-bench-XXXXXX";
        if (!mkdtemp(templ.data()))
            return;
        dir = templ;
        {
            std::ofstream model(dir + "/model.txt");
            model << "table TOWARY\nfield NAZWA 27\nfield ILOSC 22\n"
                     "result select NAZWA,ILOSC from @\"TOWARY\"\n"
                     "column NAZWA 20\ncolumn ILOSC -5\n";
            for (int i = 0; i < kRows; ++i)
                model << "row towar" << i << "|" << i << "\n";
            model << "end\n";
            model << "table WIERSZE\nfield NAZWA 27\nfield ILOSC 22\n"
                     "result select NAZWA,ILOSC from @\"WIERSZE\"\n"
                     "column NAZWA 20\ncolumn ILOSC -5\n";
            for (int i = 0; i < kIsqlRows; ++i)
                model << "row " << isql_name(i) << "|" << i << "\n";
            model << "end\n";
        }
        lite_ready = make_sqlite_rows(dir + "/rows.db");
        const std::string port_file = dir + "/port";
        std::vector<std::string> args = {SIMSERVER_PROGRAM,
                                         "--scenario",
                                         "engine_road",
                                         "--port-file",
                                         port_file,

                                         "--param",
                                         "model=" + dir + "/model.txt",
                                         "--param",
                                         "apps=sales",
                                         // Each run of a benchmark connects anew: a host a run.
                                         "--param",
                                         "sessions=1000"};
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawn(&server, SIMSERVER_PROGRAM, nullptr, nullptr, argv.data(), environ) != 0)
            server = 0;
        for (int i = 0; i < 12000 && server != 0 && port == 0; ++i) {
            std::ifstream in(port_file);
            if (!(in >> port))
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        std::ofstream(dir + "/odbcinst.ini") << "[road driver]\nDriver=" SQLGATE_DRIVER "\n"
                                             << "[simulated driver]\nDriver=" SQLGATE_SIMDRV "\n"
                                             << "[lite driver]\nDriver=" SQLITE_ODBC_DRIVER "\n";
        std::ofstream(dir + "/odbc.ini")
            << "[road]\nDriver=road driver\nAS=1\nASNAME=sales\nASADDRESS=127.0.0.1\nASPORT="
            << port << "\n[simulated]\nDriver=simulated driver\nAS=1\nASNAME=sales\nASPORT=6000\n"
            << "[lite]\nDriver=lite driver\nDatabase=" << dir << "/rows.db\n";
        setenv("ODBCSYSINI", dir.c_str(), 1);
        setenv("ODBCINI", (dir + "/odbc.ini").c_str(), 1);
        // The simulated driver's engine reads the same model.
        setenv("ZORVA_ENGINESIM", (dir + "/model.txt").c_str(), 1);
    }
    ~Road() {
        if (server != 0) {
            kill(server, SIGTERM);
            waitpid(server, nullptr, 0);
        }

    }
};

Road& road() {
    static Road r;
    return r;
}

void FetchRows(benchmark::State& state, const char* dsn) {
    if (road().port == 0) {
        state.SkipWithError("the simulated server did not start");
        return;
    }
    SQLHENV env = nullptr;
    SQLHDBC dbc = nullptr;
    SQLHSTMT stmt = nullptr;
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
    const std::string text = std::string("DSN=") + dsn + ";UID=anna;PWD=tajne";
    SQLRETURN rc = SQLDriverConnect(dbc, nullptr, (SQLCHAR*)text.c_str(), SQL_NTS, nullptr, 0,
                                    nullptr, SQL_DRIVER_NOPROMPT);
    if (!SQL_SUCCEEDED(rc)) {
        SQLCHAR sqlstate[6] = "", message[512] = "";
        SQLINTEGER native = 0;
        SQLSMALLINT length = 0;
        SQLGetDiagRec(SQL_HANDLE_DBC, dbc, 1, sqlstate, &native, message, sizeof message, &length);
        const std::string why = std::string("connect failed: ") + reinterpret_cast<char*>(sqlstate) +
                                " " + reinterpret_cast<char*>(message);
        state.SkipWithError(why.c_str());

    } else {
        SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt);
        int64_t rows = 0;
        for (auto _ : state) {
            if (!SQL_SUCCEEDED(
                    SQLExecDirect(stmt, (SQLCHAR*)"select NAZWA, ILOSC from TOWARY", SQL_NTS))) {
                state.SkipWithError("select failed");
                break;
            }
            int n = 0;
            while (SQLFetch(stmt) == SQL_SUCCESS) {
                char name[32];
                SQLINTEGER count = 0;
                SQLLEN ind = 0;
                SQLGetData(stmt, 1, SQL_C_CHAR, name, sizeof name, &ind);
                SQLGetData(stmt, 2, SQL_C_SLONG, &count, 0, &ind);
                benchmark::DoNotOptimize(count);
                ++n;
            }
            SQLCloseCursor(stmt);
            if (n != kRows) {
                state.SkipWithError("rows missing");
                break;
            }
            rows += n;
        }
        state.SetItemsProcessed(rows);
        SQLFreeHandle(SQL_HANDLE_STMT, stmt);
        SQLDisconnect(dbc);
    }
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_ENV, env);
}

// The CPU time (user and system) the process has used so far, in microseconds; -1 when it
// cannot be read.
double process_cpu_us(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::size_t close = text.rfind(')');
    if (close == std::string::npos)
        return -1;
    std::istringstream fields(text.substr(close + 2));
    std::string f;
    double utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> f; ++i) {
        if (i == 14)
            utime = std::atof(f.c_str());
        if (i == 15)
            stime = std::atof(f.c_str());
    }
    return (utime + stime) * 1e6 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// isql in batch mode reading the select from its input, its table written to `output`; true
// when it fetched every row (isql's exit status does not tell: it reports its count last).
bool run_isql(const std::vector<std::string>& args, const std::string& input,
              const std::string& output) {
    std::vector<std::string> words = {"/usr/bin/isql"};
    words.insert(words.end(), args.begin(), args.end());
    words.push_back("-b");
    std::vector<char*> argv;
    for (std::string& w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, input.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    pid_t pid = 0;
    int status = 0;
    const bool ok = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0 &&
                    waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
                    WEXITSTATUS(status) == 0;
    posix_spawn_file_actions_destroy(&actions);
    if (!ok)
        return false;
    std::ifstream out(output, std::ios::ate);
    const std::streamoff size = out.tellg();
    out.seekg(size > 200 ? size - 200 : 0);
    const std::string tail((std::istreambuf_iterator<char>(out)), std::istreambuf_iterator<char>());
    return tail.find("\n" + std::to_string(kIsqlRows) + " rows fetched") != std::string::npos;
}

// isql over the road (the driver starts its evaluation host, which logs in) or from the SQLite
// file; start-up included for both, and both write the same table to a file.
void IsqlFetch(benchmark::State& state, bool over_road) {
    if (road().port == 0 || !road().lite_ready) {
        state.SkipWithError("the simulated server or the SQLite file is missing");
        return;
    }
    const std::string input = road().dir + "/isql_select.sql";
    std::ofstream(input) << kIsqlQuery << "\n";
    const std::vector<std::string> args =
        over_road ? std::vector<std::string>{"road", "anna", "tajne"}
                  : std::vector<std::string>{"lite"};
    const double cpu_before = over_road ? process_cpu_us(road().server) : 0;
    for (auto _ : state) {
        if (!run_isql(args, input, road().dir + "/isql_rows.txt")) {
            state.SkipWithError("isql failed or fetched too few rows");
            break;
        }
    }
    const double rows = static_cast<double>(state.iterations()) * kIsqlRows;
    state.SetItemsProcessed(static_cast<int64_t>(rows));
    if (over_road && cpu_before >= 0)
        state.counters["server_cpu_us_per_row"] =
            (process_cpu_us(road().server) - cpu_before) / rows;
}

BENCHMARK_CAPTURE(IsqlFetch, road, true)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);
BENCHMARK_CAPTURE(IsqlFetch, sqlite_odbc_driver, false)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

BENCHMARK_CAPTURE(FetchRows, road, "road")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(FetchRows, simulated_driver_in_process, "simulated")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace
