// The PDF export, read back with poppler's tools.
#include "reportrt/runtime_testing.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <thread>

namespace reportrt {
namespace {

using namespace reportrt::testing;
namespace fs = std::filesystem;

std::string run_tool(const std::string& cmd) {
    std::string out;
    FILE* p = ::popen(cmd.c_str(), "r");
    if (!p)
        return out;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    ::pclose(p);
    return out;
}

class ReportPdf : public zt::TempDirTest {
  protected:
    void SetUp() override {
        static void* keep = dlopen(SQLITE_ODBC_DRIVER, RTLD_NOW | RTLD_NODELETE);
        ASSERT_NE(keep, nullptr);
        use_script("");
    }
    zt::TempDir dir_;
};

TEST_F(ReportPdf, ShowsTheTextExportsLinesInOrder) {
    make_source(dir_, "CREATE TABLE orders(id INTEGER, customer TEXT, amount REAL);"
                      "INSERT INTO orders VALUES(1, 'Acme', 10.5);"
                      "INSERT INTO orders VALUES(2, 'Bolt', 7);"
                      "CREATE TABLE notes(note TEXT); INSERT INTO notes VALUES('first');");
    Ref report;
    std::string error;
    ASSERT_EQ(open_report(source_file("shop.rpt"), report, &error), RR_OK) << error;
    set_text_parameter(report.get(), "region", "North");
    std::string txt = dir_.file("r.txt"), pdf = dir_.file("r.pdf");
    ASSERT_EQ(export_to(report.get(), 35, txt, &error), RR_OK) << error;
    for (int code : {14, 31}) {
        ASSERT_EQ(export_to(report.get(), code, pdf, &error), RR_OK) << error;
        std::string shown = run_tool("pdftotext -layout '" + pdf + "' -");
        // Every cell of the text export appears, in the same order.
        std::istringstream lines(zt::TempDir::read(txt));
        std::string line;
        std::size_t at = 0;
        while (std::getline(lines, line)) {
            std::istringstream cells(line);
            std::string cell;
            while (std::getline(cells, cell, '\t')) {
                if (cell.empty())
                    continue;
                std::size_t found = shown.find(cell, at);
                ASSERT_NE(found, std::string::npos) << code << ": \"" << cell << "\" after " << at
                                                    << " in\n" << shown;
                at = found + cell.size();
            }
        }
    }
}

TEST_F(ReportPdf, ALongTableTakesSeveralPagesEndingWithTheLastRow) {
    make_source(dir_, "CREATE TABLE orders(id INTEGER, customer TEXT, amount REAL);"
                      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1000)"
                      " INSERT INTO orders SELECT i, 'customer ' || i, i FROM n;"
                      "CREATE TABLE notes(note TEXT);");
    std::string text = zt::TempDir::read(source_file("shop.rpt"));
    // Without the footer, so that the last row ends the report.
    text.replace(text.find("section Report footer\ntext End of report\n"),
                 std::string("section Report footer\ntext End of report\n").size(), "");
    text.replace(text.find("subreport Notes"), text.find("end\n") + 4 - text.find("subreport Notes"),
                 "");
    Ref report;
    std::string error;
    ASSERT_EQ(open_report(dir_.write("long.rpt", text), report, &error), RR_OK) << error;
    std::string pdf = dir_.file("long.pdf");
    ASSERT_EQ(export_to(report.get(), 14, pdf, &error), RR_OK) << error;
    std::string info = run_tool("pdfinfo '" + pdf + "'");
    std::size_t pages_at = info.find("Pages:");
    ASSERT_NE(pages_at, std::string::npos) << info;
    int pages = std::atoi(info.c_str() + pages_at + 6);
    EXPECT_GT(pages, 1);
    std::string last = run_tool("pdftotext -layout -f " + std::to_string(pages) + " -l " +
                                std::to_string(pages) + " '" + pdf + "' -");
    while (!last.empty() && (last.back() == '\n' || last.back() == '\f' || last.back() == ' '))
        last.pop_back();
    std::string tail = last.substr(last.rfind('\n') + 1);
    EXPECT_NE(tail.find("1000"), std::string::npos) << tail;
    EXPECT_NE(tail.find("customer 1000"), std::string::npos) << tail;
}

TEST_F(ReportPdf, DirectoryRemovedDuringTheExportLeavesNothing) {
    make_source(dir_, "CREATE TABLE orders(id INTEGER, customer TEXT, amount REAL);"
                      "CREATE TABLE notes(note TEXT);");
    std::string fifo = dir_.file("pause");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    use_script(dir_.write("script", "pause export.write " + fifo + "\n"));
    fs::create_directory(dir_.file("target"));
    Ref report;
    std::string error;
    ASSERT_EQ(open_report(source_file("shop.rpt"), report, &error), RR_OK) << error;
    std::thread remover([&] {
        int fd = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
        fs::remove_all(dir_.file("target"));
        EXPECT_EQ(::write(fd, "g", 1), 1);
        ::close(fd);
    });
    RrResult r = export_to(report.get(), 31, dir_.file("target/r.pdf"), &error);
    remover.join();
    EXPECT_TRUE(RR_FAILED(r));
    EXPECT_FALSE(fs::exists(dir_.file("target")));
    use_script("");
}

} // namespace
} // namespace reportrt
