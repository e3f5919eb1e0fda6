// ReadJobFile against job files written by an independent Python writer.
#include "rptviewer/job_file.h"

#include "testing/temp_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <thread>

namespace rptviewer {
namespace {

namespace fs = std::filesystem;

std::string writer() { return std::string(RPTVIEWER_SOURCE_DIR) + "/testdata/job_writer.py"; }

// Writes a job from its JSON description; returns its path.
std::string write_job(const zt::TempDir& dir, const std::string& name, const std::string& spec) {
    std::string json = dir.write(name + ".json", spec);
    std::string out = dir.file(name);
    EXPECT_EQ(std::system(("python3 '" + writer() + "' '" + out + "' '" + json + "'").c_str()), 0);
    return out;
}

std::unique_ptr<ReportViewerApp> read_with(std::vector<std::string> args) {
    std::vector<char*> argv{const_cast<char*>("rptviewer")};
    for (std::string& a : args)
        argv.push_back(a.data());
    auto app = std::make_unique<ReportViewerApp>();
    ReadJobFile(*app, static_cast<int>(argv.size()), argv.data());
    return app;
}

struct Expect {
    std::string report;
    std::string connection;
    uint32_t complete;
    bool kept;
    std::u16string title = kDefaultTitle;
    uint32_t format = 0;
    uint32_t show = 0;
    std::size_t entries = 0;
};

TEST(JobFile, CasesOfTheFormat) {
    zt::TempDir dir;
    const std::string base = R"("report": "C:\\r\\sales.rpt", "connection": "DSN=shop;UID=ann;")";
    struct Case {
        std::string what;
        std::string spec; // empty: the file is written raw below
        Expect expect;
    } cases[] = {
        {"complete", "{" + base + R"(, "records": [[111, "Sprzedaż"], [170, 202], [171, "C:\\o.pdf"],
            [173, 1], [101, "kraj", "PL"], [105, "okres", "a", "b", 3], [110, "p"], [100]]})",
         {"C:\\r\\sales.rpt", "DSN=shop;UID=ann;PWD=p", 1, false, u"Sprzedaż", 202, 1, 2}},
        {"cut before 100", "{" + base + R"(, "records": [[111, "T"], [170, 204], [102, "n", "1"],
            [100]], "cut": 95})",
         {"", "", 0, true, u"T", 204, 0, 1}},
        {"record 112", "{" + base + R"(, "records": [[111, "T"], [112], [170, 200], [100]]})",
         {"", "", 0, true, u"T", 0, 0, 0}},
        {"record 172", "{" + base + R"(, "records": [[172], [100]]})", {"", "", 0, true}},
        {"170 of size 8", "{" + base + R"(, "records": [[170, 200, 8], [100]]})",
         {"", "", 0, true}},
        {"length 0", R"({"report": {"len": 0, "data": ""}, "connection": "x", "records": [[100]]})",
         {"", "", 0, true}},
        {"report name of 261", R"({"report": ")" + std::string(260, 'r') +
                                   R"(", "connection": "x", "records": [[100]]})",
         {"", "", 0, true}},
        {"report name of 260", R"({"report": ")" + std::string(259, 'r') +
                                   R"(", "connection": "x", "records": [[100]]})",
         {std::string(259, 'r'), "x", 1, false}},
        {"text of 2049", "{" + base + R"(, "records": [[111, ")" + std::string(2048, 't') +
                             R"("], [100]]})",
         {"", "", 0, true}},
        {"abc\\0def\\0", R"({"report": {"len": 8, "data": "abc\u0000def\u0000"},
            "connection": "x", "records": [[100]]})",
         {"abc", "x", 1, false}},
        {"empty password", "{" + base + R"(, "records": [[110, ""], [100]]})",
         {"C:\\r\\sales.rpt", "DSN=shop;UID=ann;", 1, false}},
        {"braced password", "{" + base + R"(, "records": [[110, "a;b}c"], [100]]})",
         {"C:\\r\\sales.rpt", "DSN=shop;UID=ann;PWD={a;b}}c}", 1, false}},
        {"missing block keeps the password", "{" + base +
                                                 R"(, "records": [[110, "p"], [109, "nosuch"], [100]]})",
         {"C:\\r\\sales.rpt", "DSN=shop;UID=ann;PWD=p", 1, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string path = write_job(dir, "job", c.spec);
        auto app_p = read_with({path});
        ReportViewerApp& app = *app_p;
        const Expect& e = c.expect;
        EXPECT_EQ(app.ReportFileName, e.complete ? e.report : path);
        EXPECT_EQ(app.ConnectionText, e.connection);
        EXPECT_EQ(app.JobComplete, e.complete);
        EXPECT_EQ(fs::exists(path), e.kept);
        EXPECT_EQ(app.WindowTitle, e.title);
        EXPECT_EQ(app.ExportFormat, e.format);
        EXPECT_EQ(app.ShowAfterExport, e.show);
        EXPECT_EQ(app.ParameterEntries.count(), e.entries);
        EXPECT_EQ(app.Silent, 0u);
        fs::remove(path);
    }
}

TEST(JobFile, AssignmentsKeepTheFileOrder) {
    zt::TempDir dir;
    std::string path = write_job(dir, "job", R"({"report": "r", "connection": "c", "records": [
        [103, "d", "01.02.2024"], [108, "t", "10:00:00", "11:00:00", 17], [101, "x", "y"], [100]]})");
    auto app_p = read_with({path});
        ReportViewerApp& app = *app_p;
    ASSERT_EQ(app.ParameterEntries.count(), 3u);
    const ParameterEntry* e = app.ParameterEntries.Next.get();
    EXPECT_EQ(e->Assignment->Kind, AssignmentKind::DateValue);
    EXPECT_EQ(static_cast<ValueAssignment&>(*e->Assignment).Value, u"01.02.2024");
    e = e->Next.get();
    auto& range = static_cast<RangeAssignment&>(*e->Assignment);
    EXPECT_EQ(range.Name, "t");
    EXPECT_EQ(range.End, u"11:00:00");
    EXPECT_EQ(range.BoundFlags, 17u);
    EXPECT_EQ(e->Next->Assignment->Kind, AssignmentKind::TextValue);
}

TEST(JobFile, CommandLine) {
    zt::TempDir dir;
    EXPECT_EQ(read_with({})->ReportFileName, "");
    auto silent_p = read_with({"-n"});
    EXPECT_EQ(silent_p->Silent, 1u);
    EXPECT_EQ(silent_p->ReportFileName, "");
    // Only "-n", only in first place.
    auto upper = read_with({"-N"});
    EXPECT_EQ(upper->Silent, 0u);
    EXPECT_EQ(upper->ReportFileName, "-N");
    std::string report = dir.write("r.rpt", "zorva-report 1\n");
    auto direct = read_with({"-n", report, "extra"});
    EXPECT_EQ(direct->Silent, 1u);
    EXPECT_EQ(direct->ReportFileName, report);
    EXPECT_EQ(direct->JobComplete, 0u);
    EXPECT_TRUE(fs::exists(report));
    std::string tiny = dir.write("tiny", std::string("\0CR1", 4));
    EXPECT_EQ(read_with({tiny})->ReportFileName, tiny);
    EXPECT_TRUE(fs::exists(tiny));
}

// A block made by the Python writer; the test tells it to go on through a FIFO.
class PasswordBlock {
  public:
    PasswordBlock(const zt::TempDir& dir, const std::string& name, const std::string& password,
                  bool zero = true)
        : fifo_(dir.file("go-" + name)) {
        EXPECT_EQ(mkfifo(fifo_.c_str(), 0600), 0);
        std::string cmd = "python3 '" + std::string(RPTVIEWER_SOURCE_DIR) +
                          "/testdata/password_block.py' '" + name + "' '" + password + "' '" +
                          fifo_ + "'" + (zero ? "" : " --no-zero");
        pipe_ = ::popen(cmd.c_str(), "r");
        EXPECT_EQ(line(), "ready");
    }
    // Lets the writer go on and gives its byte 0.
    int finish() {
        FILE* f = std::fopen(fifo_.c_str(), "w");
        std::fputc('g', f);
        std::fclose(f);
        int byte = std::atoi(line().c_str());
        ::pclose(pipe_);
        pipe_ = nullptr;
        return byte;
    }
    ~PasswordBlock() {
        if (pipe_)
            finish();
    }

  private:
    std::string line() {
        char buf[64] = {};
        if (!std::fgets(buf, sizeof buf, pipe_))
            return "";
        std::string s(buf);
        if (!s.empty() && s.back() == '\n')
            s.pop_back();
        return s;
    }
    std::string fifo_;
    FILE* pipe_ = nullptr;
};

TEST(JobFile, PasswordFromTheBlock) {
    zt::TempDir dir;
    {
        PasswordBlock block(dir, "pwblock", "tajne");
        std::string path = write_job(dir, "job", R"({"report": "r", "connection": "DSN=x;",
            "records": [[110, "old"], [109, "pwblock"], [100]]})");
        auto app_p = read_with({path});
        ReportViewerApp& app = *app_p;
        EXPECT_EQ(app.ReportPassword, "tajne");
        EXPECT_EQ(app.ConnectionText, "DSN=x;PWD=tajne");
        EXPECT_EQ(block.finish(), 2);
    }
    {
        PasswordBlock block(dir, "pwblock2", "tajne");
        std::string path = write_job(dir, "job", R"({"report": "r", "connection": "DSN=x;",
            "records": [[109, "pwblock2"], [110, "own"], [100]]})");
        EXPECT_EQ(read_with({path})->ReportPassword, "own");
        EXPECT_EQ(block.finish(), 2);
    }
    {
        // No zero byte: the copy stops at the block's end.
        PasswordBlock block(dir, "pwblock3", "abc", false);
        ReportViewerApp app;
        TakePasswordFromMapping(app, "pwblock3");
        EXPECT_EQ(app.ReportPassword, "abc");
        EXPECT_EQ(block.finish(), 2);
    }
}

} // namespace
} // namespace rptviewer
