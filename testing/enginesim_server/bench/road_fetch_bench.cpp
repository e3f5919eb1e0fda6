// SQLFetch over the whole road (unixODBC, the real driver, the real evaluation host it starts,
// the simserver program whose evaluations the engine simulator answers) beside the same fetch
// with the simulated driver, whose engine runs in this process: rows per second of a select of
// 20000 rows, each read with SQLGetData (a text and an integer).
#include <benchmark/benchmark.h>

#include <sql.h>
#include <sqlext.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

constexpr int kRows = 20000;

// The data sources, the model and the server, made once for the process.
struct Road {
    std::string dir;
    pid_t server = 0;
    int port = 0;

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
        }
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
                                             << "[simulated driver]\nDriver=" SQLGATE_SIMDRV "\n";
        std::ofstream(dir + "/odbc.ini")
            << "[road]\nDriver=road driver\nAS=1\nASNAME=sales\nASADDRESS=127.0.0.1\nASPORT="
            << port << "\n[simulated]\nDriver=simulated driver\nAS=1\nASNAME=sales\nASPORT=6000\n";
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

BENCHMARK_CAPTURE(FetchRows, road, "road")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(FetchRows, simulated_driver_in_process, "simulated")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace
