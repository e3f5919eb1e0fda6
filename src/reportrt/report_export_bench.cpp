// Exporting 100 000 rows of 5 columns from the SQLite ODBC driver to text, beside the same
// query written to a file by unixODBC's isql.
#include "reportrt/objects.h"
#include "reportrt/text_utf16.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace {

std::string g_dir;

void setup() {
    if (!g_dir.empty())
        return;
    const char* tmp = std::getenv("TMPDIR");
    g_dir = std::string(tmp ? tmp : "/tmp") + "/report_bench";
    std::system(("rm -rf '" + g_dir + "' && mkdir -p '" + g_dir + "'").c_str());
    std::string db = g_dir + "/big.db";
    sqlite3* h = nullptr;
    sqlite3_open(db.c_str(), &h);
    sqlite3_exec(h,
                 "CREATE TABLE t(a INTEGER, b TEXT, c REAL, d TEXT, e INTEGER);"
                 "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100000)"
                 " INSERT INTO t SELECT i, 'name ' || i, i * 0.5, 'x' || (i % 97), i % 7 FROM n;",
                 nullptr, nullptr, nullptr);
    sqlite3_close(h);
    std::ofstream(g_dir + "/odbc.ini")
        << "[bench]\nDriver=/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so\nDatabase=" << db
        << "\n";
    std::ofstream(g_dir + "/odbcinst.ini");
    setenv("ODBCINI", (g_dir + "/odbc.ini").c_str(), 1);
    setenv("ODBCSYSINI", g_dir.c_str(), 1);
    std::ofstream(g_dir + "/big.rpt") << "zorva-report 1\ntable t\nproperty DSN=bench\n"
                                         "query SELECT a, b, c, d, e FROM t\nsection S\nrows t\n"
                                         "end-report\n";
}

void BM_ReportExportText(benchmark::State& state) {
    setup();
    RrObject* app = nullptr;
    reportrt::create_application(&app);
    RrText path{}, out{};
    reportrt::make_text(g_dir + "/big.rpt", path);
    reportrt::make_text(g_dir + "/out.txt", out);
    RrVariant empty{};
    RrObject* report = nullptr;
    if (RR_SLOT(app, RR_APPLICATION_OPEN_REPORT, RrOpenReportFn)(app, &path, &empty, &report)) {
        state.SkipWithError("cannot open the report");
        return;
    }
    RrObject* options = nullptr;
    RR_SLOT(report, RR_REPORT_EXPORT_OPTIONS, RrGetObjectFn)(report, &options);
    RR_SLOT(options, RR_OPTIONS_FORMAT, RrPutI4Fn)(options, 35);
    RR_SLOT(options, RR_OPTIONS_FILE_NAME, RrPutTextFn)(options, &out);
    RrVariant no{};
    no.type = RR_VT_BOOL;
    for (auto _ : state)
        if (RR_SLOT(report, RR_REPORT_EXPORT, RrPutVariantFn)(report, &no) != RR_OK)
            state.SkipWithError("export failed");
    RR_RELEASE(options);
    RR_RELEASE(report);
    RR_RELEASE(app);
    rr_text_free(&path);
    rr_text_free(&out);
}
BENCHMARK(BM_ReportExportText)->Unit(benchmark::kMillisecond);

void BM_IsqlToFile(benchmark::State& state) {
    setup();
    std::string cmd = "echo 'SELECT a, b, c, d, e FROM t' | isql -b -d, bench > '" + g_dir +
                      "/isql.txt'";
    for (auto _ : state)
        if (std::system(cmd.c_str()) != 0)
            state.SkipWithError("isql failed");
}
BENCHMARK(BM_IsqlToFile)->Unit(benchmark::kMillisecond);

} // namespace
