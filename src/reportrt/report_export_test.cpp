// Exports of a description over the SQLite ODBC driver, through the runtime's objects.
#include "reportrt/runtime_testing.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <dlfcn.h>

#include <filesystem>
#include <thread>

// The SQLite ODBC driver keeps allocations of its own for the process's life; the driver
// manager unloads it, so it is held loaded (below) for the leak report to name it.  Fontconfig
// and cairo keep their caches for the process's life too.  (For every test of the binary.)
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions() {
    return "leak:libsqlite3odbc\nleak:libfontconfig\nleak:libcairo\n";
}
// The driver is built without frame pointers: the fast unwinder loses its frames.
extern "C" __attribute__((visibility("default"))) const char* __asan_default_options() {
    return "fast_unwind_on_malloc=0";
}

namespace reportrt {
namespace {

using namespace reportrt::testing;
namespace fs = std::filesystem;

const char kShopData[] =
    "CREATE TABLE orders(id INTEGER, customer TEXT, amount REAL);"
    "INSERT INTO orders VALUES(2, 'Bolt, \"Nuts\" & Co', 7);"
    "INSERT INTO orders VALUES(1, 'Acme', 10.5);"
    "INSERT INTO orders VALUES(3, 'Zed', NULL);"
    "CREATE TABLE notes(note TEXT);"
    "INSERT INTO notes VALUES('second'); INSERT INTO notes VALUES('first');";

class ReportExport : public zt::TempDirTest {
  protected:
    void SetUp() override {
        static void* keep = dlopen(SQLITE_ODBC_DRIVER, RTLD_NOW | RTLD_NODELETE);
        ASSERT_NE(keep, nullptr);
        use_script("");
        make_source(dir_, kShopData);
    }
    zt::TempDir dir_;
};

TEST_F(ReportExport, TextAndSeparatedValuesMatchTheExpectedFiles) {
    Ref report;
    std::string error;
    ASSERT_EQ(open_report(source_file("shop.rpt"), report, &error), RR_OK) << error;
    set_text_parameter(report.get(), "region", "North");
    struct Case {
        int code;
        const char* expected;
    } cases[] = {{35, "shop.txt"}, {36, "shop.txt"}, {37, "shop.txt"}, {9, "shop.csv"},
                 {38, "shop.csv"}};
    for (const Case& c : cases) {
        std::string out = dir_.file("out" + std::to_string(c.code));
        ASSERT_EQ(export_to(report.get(), c.code, out, &error), RR_OK) << c.code << ": " << error;
        EXPECT_EQ(zt::TempDir::read(out), zt::TempDir::read(source_file(c.expected))) << c.code;
    }
    // Only the exported files are left: no staging file beside them.
    int files = 0;
    for (const auto& e : fs::directory_iterator(dir_.path()))
        files += e.path().filename().string().rfind("out", 0) == 0 ? 1 : 0;
    EXPECT_EQ(files, 5);
    for (const auto& e : fs::directory_iterator(dir_.path()))
        EXPECT_NE(e.path().extension(), ".part") << e.path();
}

TEST_F(ReportExport, SavedWithDataReadsBackWithoutTheSource) {
    Ref report;
    std::string error;
    std::string rpt = dir_.write("pw.rpt", zt::TempDir::read(source_file("shop.rpt")));
    // A password in the connection text is not saved with the rows.
    std::string text = zt::TempDir::read(rpt);
    text.replace(text.find("DSN=rtdb\n"), 9, "DSN=rtdb;PWD={se;cret}\n");
    dir_.write("pw.rpt", text);
    ASSERT_EQ(open_report(rpt, report, &error), RR_OK) << error;
    set_text_parameter(report.get(), "region", "North");
    std::string saved = dir_.file("saved.rpt");
    ASSERT_EQ(export_to(report.get(), 1, saved, &error), RR_OK) << error;
    std::string content = zt::TempDir::read(saved);
    EXPECT_EQ(content.find("se;cret"), std::string::npos) << content;
    EXPECT_NE(content.find("saved-with-data yes"), std::string::npos);

    fs::remove(dir_.file("shop.db"));
    Ref again;
    ASSERT_EQ(open_report(saved, again, &error), RR_OK) << error;
    int16_t with_data = 0;
    ASSERT_EQ(RR_SLOT(again.get(), RR_REPORT_SAVED_WITH_DATA, RrGetBoolFn)(again.get(), &with_data),
              RR_OK);
    EXPECT_EQ(with_data, -1);
    set_text_parameter(again.get(), "region", "North");
    std::string txt = dir_.file("again.txt");
    ASSERT_EQ(export_to(again.get(), 35, txt, &error), RR_OK) << error;
    EXPECT_EQ(zt::TempDir::read(txt), zt::TempDir::read(source_file("shop.txt")));
}

// A value's line breaks and tabs become a space in the plain text, so that each text and each
// row stays one line with its values split by tabs alone.
TEST_F(ReportExport, TextKeepsEachRowOnOneLine) {
    const std::string rpt = dir_.write("breaks.rpt", "zorva-report 1\n"
                                                     "parameter region text\n"
                                                     "saved-with-data yes\n"
                                                     "table t\n"
                                                     "column id\n"
                                                     "column the\\tnote\n"
                                                     "row 1\ttwo\\r\\nlines\n"
                                                     "row 2\ttab\\there\\nand\\rmore\n"
                                                     "section S\n"
                                                     "text Orders of {?region}\n"
                                                     "rows t\n"
                                                     "end-report\n");
    Ref report;
    std::string error;
    ASSERT_EQ(open_report(rpt, report, &error), RR_OK) << error;
    set_text_parameter(report.get(), "region", "North\r\nEast\tWest\n");
    for (int code : {35, 36, 37}) {
        std::string out = dir_.file("out" + std::to_string(code));
        ASSERT_EQ(export_to(report.get(), code, out, &error), RR_OK) << code << ": " << error;
        EXPECT_EQ(zt::TempDir::read(out), "Orders of North East West \n"
                                          "id\tthe note\n"
                                          "1\ttwo lines\n"
                                          "2\ttab here and more\n")
            << code;
    }
}

TEST_F(ReportExport, FailuresLeaveNoFile) {
    Ref report;
    std::string error;
    ASSERT_EQ(open_report(source_file("shop.rpt"), report, &error), RR_OK) << error;
    std::string out = dir_.file("x.txt");
    EXPECT_EQ(export_to(report.get(), 77, out, &error), RR_E_INVALIDARG);
    EXPECT_NE(error.find("77"), std::string::npos) << error;
    EXPECT_EQ(export_to(report.get(), 35, "", &error), RR_E_INVALIDARG);
    EXPECT_FALSE(fs::exists(out));

    // A source that cannot be reached fails the export, and the description says which table
    // without the connection text.
    Ref bad;
    std::string text = zt::TempDir::read(source_file("shop.rpt"));
    text.replace(text.find("DSN=rtdb\n"), 9, "DSN=nosuch;PWD=hidden\n");
    ASSERT_EQ(open_report(dir_.write("bad.rpt", text), bad, &error), RR_OK) << error;
    EXPECT_TRUE(RR_FAILED(export_to(bad.get(), 35, out, &error)));
    EXPECT_NE(error.find("\"orders\""), std::string::npos) << error;
    EXPECT_EQ(error.find("hidden"), std::string::npos) << error;
    EXPECT_FALSE(fs::exists(out));
    std::size_t left = 0;
    for (const auto& e : fs::directory_iterator(dir_.path()))
        left += e.path().extension() == ".part";
    EXPECT_EQ(left, 0u);
}

TEST_F(ReportExport, DirectoryRemovedDuringTheExportLeavesNothing) {
    std::string fifo = dir_.file("pause");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    use_script(dir_.write("script", "pause export.write " + fifo + "\n"));
    fs::create_directory(dir_.file("target"));
    std::string out = dir_.file("target/r.txt");
    Ref report;
    std::string error;
    ASSERT_EQ(open_report(source_file("shop.rpt"), report, &error), RR_OK) << error;
    std::thread remover([&] {
        // Opening the pause for writing returns once the export waits in it.
        int fd = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
        fs::remove_all(dir_.file("target"));
        ASSERT_EQ(::write(fd, "g", 1), 1);
        ::close(fd);
    });
    RrResult r = export_to(report.get(), 35, out, &error);
    remover.join();
    EXPECT_TRUE(RR_FAILED(r));
    EXPECT_FALSE(fs::exists(dir_.file("target")));
    use_script("");
}

TEST_F(ReportExport, ScriptRecordsOperationsAndFailsTheNamedOne) {
    std::string record = dir_.file("record");
    use_script(dir_.write("script", "record " + record +
                                        "\nfail report.54 80004005 The printer caught fire.\n"));
    Ref report;
    std::string error;
    ASSERT_EQ(open_report(source_file("shop.rpt"), report, &error), RR_OK) << error;
    // A connection text goes into the record key by key, its password masked.
    {
        Ref db, tables, table, props;
        ASSERT_EQ(RR_SLOT(report.get(), RR_REPORT_DATABASE, RrGetObjectFn)(report.get(), db.out()),
                  RR_OK);
        ASSERT_EQ(RR_SLOT(db.get(), RR_DATABASE_TABLES, RrGetObjectFn)(db.get(), tables.out()), RR_OK);
        ASSERT_EQ(RR_SLOT(tables.get(), RR_COLLECTION_ITEM, RrGetItemFn)(tables.get(), 1, table.out()),
                  RR_OK);
        ASSERT_EQ(RR_SLOT(table.get(), RR_TABLE_CONNECTION_PROPERTIES, RrGetObjectFn)(table.get(),
                                                                                       props.out()),
                  RR_OK);
        ASSERT_EQ(RR_SLOT(props.get(), RR_PROPERTIES_CLEAR, RrNoArgsFn)(props.get()), RR_OK);
        Text name("Connection String");
        RrVariant v{};
        v.type = RR_VT_TEXT;
        ASSERT_TRUE(make_text("DSN=rtdb;UID=ann;PWD=s3cret", v.u.text));
        EXPECT_EQ(RR_SLOT(props.get(), RR_PROPERTIES_ADD, RrAddPropertyFn)(props.get(), name.get(), &v),
                  RR_OK);
        rr_text_free(&v.u.text);
    }
    RrResult r = export_to(report.get(), 35, dir_.file("x.txt"), &error);
    EXPECT_EQ(r, static_cast<RrResult>(0x80004005u));
    EXPECT_EQ(error, "The printer caught fire.");
    std::string lines = zt::TempDir::read(record);
    EXPECT_NE(lines.find("application.7 (\"" + source_file("shop.rpt") + "\", empty)\n"),
              std::string::npos)
        << lines;
    EXPECT_NE(lines.find("properties.12 ()\nproperties.10 (\"Connection String\", "
                         "\"DSN=rtdb;UID=ann;PWD=***\")\n"),
              std::string::npos)
        << lines;
    EXPECT_NE(lines.find("options.9 (35)\noptions.15 (\"" + dir_.file("x.txt") +
                         "\")\nreport.54 (bool:false)\n"),
              std::string::npos)
        << lines;
    EXPECT_EQ(lines.find("s3cret"), std::string::npos);
    use_script("");
}

TEST(ReportOpen, NotADescriptionFailsWithItsLine) {
    zt::TempDir dir;
    Ref report;
    std::string error;
    EXPECT_TRUE(RR_FAILED(open_report(dir.write("x.rpt", "hello\n"), report, &error)));
    EXPECT_NE(error.find("x.rpt:1: not a report description"), std::string::npos) << error;
    EXPECT_TRUE(RR_FAILED(open_report(dir.file("missing.rpt"), report, &error)));
    EXPECT_EQ(report.get(), nullptr);
}

} // namespace
} // namespace reportrt
