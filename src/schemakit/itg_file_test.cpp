#include "schemakit/path_file.h"

#include "basekit/diag_log_testing.h"
#include "schemakit/path_check.h"
#include "schemakit/schemakit_testing.h"
#include "testing/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

using schemakit_test::RecordingSink;

const auto& kPatterns = schemakit_test::path_file_patterns();

struct Lines {
    ItgLineSink sink;
    std::vector<std::string> got;
    static void call(ItgLineSink* s, const char* dir, const char* app, int line) {
        reinterpret_cast<Lines*>(s)->got.push_back(std::string(dir) + "|" + app + "|" +
                                                   std::to_string(line));
    }
    Lines() { sink.func = call; }
};

std::string canonical(const std::string& path) {
    char buf[388];
    EXPECT_GE(PathCheckEx(buf, 388, path.c_str(), nullptr, 0), 0) << path;
    return buf;
}

class ItgFiles : public zt::TempDirTest {};

TEST_F(ItgFiles, LinesOfTheIntegrationFile) {
    std::filesystem::create_directories(tmp.file("Itg"));
    const std::string file = tmp.write("Itg/apps.itg", "");
    const std::string itg_dir = canonical(tmp.file("Itg"));
    const std::string top = canonical(tmp.path());
    const std::string f = canonical(file).substr(0, canonical(file).size() - 1);
    struct Case {
        std::string line;
        int result;
        std::string want; // the sink's call or the report
    };
    const std::vector<Case> cases = {
        {"..\\sales\\sales.pth", 0, top + "sales\\|sales|1"},
        {"../Sales/stock", 0, top + "sales\\|stock|1"},
        {"  app_1.pth  \r", 0, itg_dir + "|app_1|1"},
        {"c:\\x\\app", 0, "c:\\x\\|app|1"},
        {"SALES.PTH", 1, "ITG_ERR_BAD_APP_NAME(" + file + ",1)"},
        {"abcdefghi.pth", 1, "ITG_ERR_APP_NAME_MAX_LEN(" + file + ",1)"},
        {"x.txt", 1, "ITG_ERR_NO_EXT_PTH(" + file + ",1)"},
        {"a.b.pth", 1, "ITG_ERR_NO_EXT_PTH(" + file + ",1)"},
        {"dir\\", 1, "ITG_ERR_NO_APP_NAME(" + file + ",1)"},
        {".pth", 1, "ITG_ERR_NO_APP_NAME(" + file + ",1)"},
        {"d\xC3\xA9\\app", 1, "DIAL_1012(" + file + ",1)"},
        {"ap\xC3\xA9", 1, "DIAL_1012(" + file + ",1)"},
        {"x\xFF", 1, "FILE_12_701(" + file + ",1)"},
        {"q:x\\app", 1, "ITG_ERR_BAD_BAD_DIR(" + file + ",1)"},
        {"c:\\" + std::string(390, 'd') + "\\app", 1, "ITG_ERR_BAD_BAD_DIR(" + file + ",1)"},
    };
    (void)f;
    for (const Case& c : cases) {
        tmp.write("Itg/apps.itg", c.line + "\n");
        RecordingSink err(kPatterns);
        Lines lines;
        EXPECT_EQ(ProcessItgFile(file.c_str(), err.sink(), &lines.sink), c.result) << c.line;
        if (c.result == 0) {
            EXPECT_EQ(lines.got, std::vector<std::string>{c.want}) << c.line;
            EXPECT_TRUE(err.reports().empty()) << c.line;
        } else {
            EXPECT_EQ(err.lines(), std::vector<std::string>{c.want}) << c.line;
            EXPECT_TRUE(lines.got.empty()) << c.line;
        }
    }
}

TEST_F(ItgFiles, StopsAtTheFirstFaultAfterHandingOnTheLinesBefore) {
    const std::string file =
        tmp.write("apps.itg", "\xEF\xBB\xBF; comment\n\none\n  ; two\ntwo.pth\nBAD\nthree\n");
    const std::string dir = canonical(tmp.path());
    RecordingSink err(kPatterns);
    Lines lines;
    EXPECT_EQ(ProcessItgFile(file.c_str(), err.sink(), &lines.sink), 6);
    EXPECT_EQ(lines.got, (std::vector<std::string>{dir + "|one|3", dir + "|two|5"}));
    EXPECT_EQ(err.lines(), std::vector<std::string>{"ITG_ERR_BAD_APP_NAME(" + file + ",6)"});
}

TEST_F(ItgFiles, OpenFailuresNulBytesAndLongLinesAreLogged) {
    logtest::LogCapture log(tmp);
    Lines lines;
    EXPECT_EQ(ProcessItgFile(tmp.file("missing.itg").c_str(), nullptr, &lines.sink), -6);
    EXPECT_EQ(ProcessItgFile(nullptr, nullptr, &lines.sink), -6);
    RecordingSink err(kPatterns);
    const std::string nul = tmp.write("nul.itg", std::string("one\ntw\0o\n", 9));
    EXPECT_EQ(ProcessItgFile(nul.c_str(), err.sink(), &lines.sink), 2);
    const std::string longer = tmp.write("long.itg", "one\n" + std::string(5000, 'a') + "\n");
    EXPECT_EQ(ProcessItgFile(longer.c_str(), err.sink(), &lines.sink), 2);
    EXPECT_TRUE(err.reports().empty()); // logged, not reported
    const std::string bad = tmp.write("bad.itg", "BAD\n");
    EXPECT_EQ(ProcessItgFile(bad.c_str(), nullptr, &lines.sink), 1);
    std::vector<std::string> ours;
    for (const std::string& r : log.records())
        if (logtest::place_number(logtest::body(r), "itgfile") > 0)
            ours.push_back(logtest::body(r));
    ASSERT_EQ(ours.size(), 3u) << log.text(); // the missing file is not logged
    EXPECT_NE(ours[0].find("2 FILE_13b_701"), std::string::npos) << ours[0];
    EXPECT_NE(ours[1].find("2 FILE_31_701"), std::string::npos) << ours[1];
    EXPECT_NE(ours[2].find(") 68 1 "), std::string::npos) << ours[2]; // the last 'D' of "BAD"
    EXPECT_EQ(lines.got.size(), 2u); // "one" of the two files before their faults
}

} // namespace
