#include "schemakit/path_check.h"

#include "basekit/diag_log_testing.h"
#include "basekit/file_layer.h"
#include "phrasebook/phrasebook_testing.h"
#include "phrasebook/zorva_param.h"
#include "testing/child.h"
#include "testing/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using phrasebook_test::maz;

// Expected result: a text, or a code.
struct Want {
    std::optional<std::string> text;
    int code = 0;
    Want(const char* t) : text(t) {}
    Want(std::string t) : text(std::move(t)) {}
    Want(int c) : code(c) {}
};

struct Case {
    std::string path;
    const char* base;
    uint8_t expand;
    int size;
    Want want;
};

void check_cases(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        // Exactly `size` bytes, so that AddressSanitizer sees any write past them.
        std::vector<char> dst(static_cast<std::size_t>(c.size > 0 ? c.size : 1));
        const int r = PathCheckEx(dst.data(), c.size, c.path.c_str(), c.base, c.expand);
        const std::string what = "path \"" + c.path + "\" base " + (c.base ? c.base : "(none)") +
                                 " size " + std::to_string(c.size);
        if (c.want.text) {
            ASSERT_GE(r, 0) << what;
            EXPECT_EQ(std::string(dst.data()), *c.want.text) << what;
            EXPECT_EQ(r, static_cast<int>(c.want.text->size())) << what;
        } else {
            EXPECT_EQ(r, c.want.code) << what;
        }
    }
}

std::string rep(char c, std::size_t n) { return std::string(n, c); }

// The bodies of the records this library wrote (register records left out).
std::vector<std::string> our_records(const logtest::LogCapture& log) {
    std::vector<std::string> out;
    for (const std::string& r : log.records()) {
        const std::string b = logtest::body(r);
        if (logtest::place_number(b, "pathchk") > 0)
            out.push_back(b);
    }
    return out;
}

TEST(PathCheckEx, RootsSegmentsAndCaseByTheText) {
    const std::string a384 = rep('a', 384), a383 = rep('a', 383);
    check_cases({
        {"C:\\Data\\..\\Tmp/Work", nullptr, 0, 388, "c:\\tmp\\work\\"},
        {"c:\\", nullptr, 0, 388, "c:\\"},
        {"C:/", nullptr, 0, 388, "c:\\"},
        {"\\\\Srv\\Share\\A", nullptr, 0, 388, "\\\\srv\\share\\a\\"},
        {"\\\\Srv", nullptr, 0, 388, "\\\\srv\\"},
        {"//Srv/Share//x/", nullptr, 0, 388, "\\\\srv\\share\\x\\"},
        {"sub\\..\\..\\x", "d:\\root\\dir", 0, 388, "d:\\root\\x\\"},
        {"\\x", "d:\\b", 0, 388, "d:\\b\\x\\"},
        {"", "e:\\", 0, 388, "e:\\"},
        {"x", "\\\\Srv\\Sh", 0, 388, "\\\\srv\\sh\\x\\"},
        {"..\\..\\..\\y", "c:\\a", 0, 388, "c:\\y\\"},
        {"c:\\a\\.\\b\\.", nullptr, 0, 388, "c:\\a\\b\\"},
        {"c:\\a\\b\\..", nullptr, 0, 388, "c:\\a\\"},
        {"c:\\..\\..\\x", nullptr, 0, 388, "c:\\x\\"},
        {"c:\\...\\.x\\..y", nullptr, 0, 388, "c:\\...\\.x\\..y\\"},
        {"c:\\a\\..", nullptr, 0, 388, "c:\\"},
        {"C:\\\x8F"
         "B\\\x9C",
         nullptr, 0, 388,
         "c:\\\x8F"
         "b\\\x9C\\"}, // Ą, Ł kept
        // Limits: the result and its NUL must fit, the added backslash included.
        {"c:\\abc", nullptr, 0, 8, "c:\\abc\\"},
        {"c:\\abc", nullptr, 0, 7, PATHCHECK_TOO_LONG},
        {"c:\\abc\\", nullptr, 0, 8, "c:\\abc\\"},
        {"c:\\abc\\", nullptr, 0, 7, PATHCHECK_TOO_LONG},
        {"c:\\" + a383, nullptr, 0, 388, "c:\\" + a383 + "\\"},
        {"c:\\" + a383, nullptr, 0, 387, PATHCHECK_TOO_LONG},
        {"c:\\" + a384, nullptr, 0, 388, PATHCHECK_TOO_LONG},
        {"c:\\" + rep('a', 385), nullptr, 0, 388, PATHCHECK_TOO_LONG},
        {"x\\" + a383, "c:\\", 0, 388, PATHCHECK_TOO_LONG},
        {"c:\\x", nullptr, 0, 0, PATHCHECK_TOO_LONG},
    });
}

TEST(PathCheckEx, EnvironmentReferences) {
    setenv("SK_TEST_BASE", "C:\\Base", 1);
    setenv("SK_TEST_EMPTY", "", 1);
    setenv("SK_TEST_POLISH", "C:\\Zażółć", 1);
    setenv("SK_TEST_LONG", ("c:\\" + rep('v', 390)).c_str(), 1);
    setenv("SK_TEST_HALF", rep('h', 200).c_str(), 1);
    unsetenv("SK_TEST_UNSET");
    check_cases({
        {"%SK_TEST_BASE%\\A", nullptr, 1, 388, "c:\\base\\a\\"},
        {"%sk_test_base%\\A", nullptr, 1, 388, "c:\\base\\a\\"}, // names have no case
        {"%SK_TEST_UNSET%\\a", "d:\\b", 1, 388, "d:\\b\\a\\"},
        {"\\a", "d:\\b", 1, 388, "d:\\b\\a\\"},
        {"%SK_TEST_EMPTY%c:\\y", nullptr, 1, 388, "c:\\y\\"},
        {"%%c:\\y", nullptr, 1, 388, "c:\\y\\"},
        {"c:\\x%", nullptr, 1, 388, "c:\\x%\\"},
        {"c:\\%SK_TEST_BASE", nullptr, 1, 388, "c:\\%sk_test_base\\"},
        {"%SK_TEST_BASE%\\A", "d:\\b", 0, 388, "d:\\b\\%sk_test_base%\\a\\"},
        {"%SK_TEST_POLISH%", nullptr, 1, 388, maz("c:\\zażółć\\")},
        {"%SK_TEST_LONG%", nullptr, 1, 388, PATHCHECK_TOO_LONG},
        {"c:\\%SK_TEST_HALF%\\%SK_TEST_HALF%", nullptr, 1, 388, PATHCHECK_TOO_LONG},
    });
    for (const char* v :
         {"SK_TEST_BASE", "SK_TEST_EMPTY", "SK_TEST_POLISH", "SK_TEST_LONG", "SK_TEST_HALF"})
        unsetenv(v);
}

TEST(PathCheckEx, InvalidTextIsLogged) {
    zt::TempDir tmp;
    logtest::LogCapture log(tmp);
    char dst[388];
    EXPECT_EQ(PathCheckEx(dst, 388, "c:\\a\xFC", nullptr, 0), PATHCHECK_NOT_ABSOLUTE);
    setenv("SK_TEST_BAD", "c:\\\xFF\xFE", 1);
    EXPECT_EQ(PathCheckEx(dst, 388, "%SK_TEST_BAD%", nullptr, 1), PATHCHECK_NOT_ABSOLUTE);
    unsetenv("SK_TEST_BAD");
    EXPECT_EQ(PathCheckEx(dst, 388, nullptr, nullptr, 0), PATHCHECK_NOT_ABSOLUTE);
    EXPECT_EQ(PathCheckEx(dst, 388, rep('a', 388).c_str(), nullptr, 0), PATHCHECK_TOO_LONG);
    const auto records = our_records(log);
    ASSERT_EQ(records.size(), 3u) << log.text();
    EXPECT_NE(records[0].find(") 4 c:\\a"), std::string::npos) << records[0];
    EXPECT_NE(records[1].find("SK_TEST_BAD"), std::string::npos) << records[1];
}

// The current directory and the drives: in a child, whose current directory and drive table
// are its own.
TEST(PathCheckEx, RelativeToTheCurrentDirectoryAndDrives) {
    if (!zt::in_child()) {
        zt::TempDir tmp;
        fs::create_directories(tmp.file("Work/Sub"));
        auto r = zt::rerun_in_child({"ZORVA_DRIVES=D=" + tmp.path(), "SK_ROOT=" + tmp.path()});
        EXPECT_TRUE(r.passed) << r.output;
        return;
    }
    const std::string root = std::getenv("SK_ROOT");
    ASSERT_EQ(chdir((root + "/Work/Sub").c_str()), 0);
    zt::TempDir logdir;
    logtest::LogCapture log(logdir);
    check_cases({
        {"x", nullptr, 0, 388, "d:\\work\\sub\\x\\"},
        {"..\\y\\.", nullptr, 0, 388, "d:\\work\\y\\"},
        {"d:Z", nullptr, 0, 388, "d:\\work\\sub\\z\\"},
        {"d:", "c:\\ignored", 0, 388, "d:\\work\\sub\\"},
        {"c:Z", nullptr, 0, 388, "c:\\z\\"}, // C: is not the current drive: from its root
        {"p", "b\\..\\q", 0, 388, "d:\\work\\sub\\q\\p\\"},
        {"p", "d:Base", 0, 388, "d:\\work\\sub\\base\\p\\"},
        {"/Opt/X", "d:\\b", 0, 388, "c:\\opt\\x\\"}, // a Linux path is never taken from a base
        {"x", nullptr, 0, 15, "d:\\work\\sub\\x\\"},
        {"x", nullptr, 0, 14, PATHCHECK_TOO_LONG},
        {"", nullptr, 0, 388, PATHCHECK_NOT_ABSOLUTE},
        {"q:x", nullptr, 0, 388, PATHCHECK_NOT_ABSOLUTE},
    });
    const auto records = our_records(log);
    ASSERT_EQ(records.size(), 1u) << log.text(); // the unmapped drive, with the system's code
    EXPECT_NE(records[0].find(") 3 q:x"), std::string::npos) << records[0]; // path not found
}

TEST(PathCheckEx, LowerCasedResultOpensADirectorySpelledWithCapitals) {
    zt::TempDir tmp;
    tmp.write("Data/MixedCase/File.txt", "content");
    char dst[388];
    const int r = PathCheckEx(dst, 388, (tmp.path() + "/Data/MixedCase").c_str(), nullptr, 0);
    ASSERT_GT(r, 0);
    const std::string canon = dst;
    EXPECT_EQ(canon.substr(0, 3), "c:\\");
    EXPECT_EQ(canon.find_first_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ/"), std::string::npos) << canon;
    const int fd = _Open((canon + "file.txt").c_str(), 0);
    ASSERT_GE(fd, 0) << canon;
    char buf[16] = {};
    EXPECT_EQ(_Read(fd, buf, sizeof buf), 7);
    EXPECT_STREQ(buf, "content");
    _Close(fd);
}

std::vector<std::string> g_reports;
void record_report(const char* acr, const char* text) {
    g_reports.push_back(std::string(acr) + "(" + (text ? text : "(null)") + ")");
}

// The message text and context an acronym's packed text renders to.
std::string render_packed(const char* packed) {
    std::string out;
    auto fn = [](void* user, const char* acr, int64_t p0, int64_t, int64_t, int64_t, int64_t,
                 int64_t, int64_t, int64_t, int64_t, int64_t) -> int64_t {
        char buf[512];
        PutZorvaParamTextEx(buf, sizeof buf, acr, 1, p0);
        *static_cast<std::string*>(user) = buf;
        return 0;
    };
    CallZorvaTextCall(fn, &out, packed);
    return out;
}

TEST(PathCheck, ShortLimitAndReports) {
    g_reports.clear();
    char dst[388];
    const std::string ok = "c:\\" + rep('a', 190), too_long = "c:\\" + rep('a', 191);
    EXPECT_EQ(PathCheck(dst, ok.c_str(), record_report), dst);
    EXPECT_EQ(std::strlen(dst), 194u);
    EXPECT_EQ(PathCheck(dst, too_long.c_str(), record_report), nullptr);
    EXPECT_EQ(PathCheck(dst, too_long.c_str(), nullptr), nullptr);
    EXPECT_EQ(PathCheck(dst, "", record_report), nullptr);
    EXPECT_EQ(g_reports, (std::vector<std::string>{"FILE_1_715(" + too_long + ")", "DIAL_1003()"}));
}

TEST(PathCheckExCallError, MapsCodesAndLogsOthers) {
    zt::TempDir tmp;
    logtest::LogCapture log(tmp);
    g_reports.clear();
    PathCheckExCallError(PATHCHECK_TOO_LONG, "a", record_report);
    PathCheckExCallError(PATHCHECK_NOT_ABSOLUTE, "b", record_report);
    PathCheckExCallError(PATHCHECK_BAD_CHARS, "c", record_report);
    PathCheckExCallError(-7, "d", record_report);
    PathCheckExCallError(-7, "e", nullptr);
    EXPECT_EQ(g_reports, (std::vector<std::string>{"FILE_1_715(a)", "DIAL_1003(b)",
                                                   "DIAL_12_410(c)", "DIAL_1003(d)"}));
    const auto records = our_records(log);
    ASSERT_EQ(records.size(), 2u) << log.text();
    EXPECT_NE(records[0].find(") -7 d"), std::string::npos) << records[0];
}

TEST(PathCheckErr, WritesThePackedTextOfTheError) {
    char dst[388];
    EXPECT_EQ(PathCheckErr(dst, "C:\\A"), dst);
    EXPECT_STREQ(dst, "c:\\a\\");
    const std::string too_long = "c:\\" + rep('b', 200);
    EXPECT_EQ(PathCheckErr(dst, too_long.c_str()), nullptr);
    char packed[388];
    PutZorvaParamEx(packed, sizeof packed, "FILE_1_715", too_long.c_str());
    EXPECT_STREQ(dst, packed);
    EXPECT_NE(render_packed(dst).find(maz("Za długa nazwa pliku.")), std::string::npos)
        << render_packed(dst);
    EXPECT_EQ(PathCheckErr(dst, ""), nullptr);
    EXPECT_EQ(std::string(dst).rfind("DIAL_1003;", 0), 0u) << dst;
    EXPECT_NE(render_packed(dst).find(maz("Błąd rozwinięcia ścieżki")), std::string::npos);
}

std::string g_tmpdir;
const char* tmpdir_func() { return g_tmpdir.c_str(); }
const char* null_tmpdir_func() { return nullptr; }

std::vector<std::string> g_errors;
void record_error(const char* acr, const char* text, void* user) {
    g_errors.push_back(std::string(acr) + "(" + text + ")" + (user ? "+user" : ""));
}

TEST(TerminalPathExpand, TemporaryDirectoryAndLimits) {
    g_tmpdir = "C:\\T\\";
    g_errors.clear();
    struct TCase {
        std::string path;
        TerminalTempDirFunc fn;
        std::optional<std::string> want;
    };
    const std::string p387 = rep('p', 387), p388 = rep('p', 388);
    const std::vector<TCase> cases = {
        {"!tmpx.dat", tmpdir_func, "C:\\T\\x.dat"},
        {"!Tmp\\a", tmpdir_func, "C:\\T\\\\a"},
        {"!TMP", tmpdir_func, "C:\\T\\"},
        {"!tMp", null_tmpdir_func, ""},
        {"!tmpx", nullptr, "!tmpx"},
        {"!tm", tmpdir_func, "!tm"},
        {"x!tmp", tmpdir_func, "x!tmp"},
        {"a/B\\..", tmpdir_func, "a/B\\.."},
        {p387, tmpdir_func, p387},
        {p388, tmpdir_func, std::nullopt},
        {"!tmp" + rep('q', 383), tmpdir_func, std::nullopt}, // 5 + 383 bytes and the NUL
        {"!tmp" + rep('q', 382), tmpdir_func, "C:\\T\\" + rep('q', 382)},
    };
    for (const TCase& c : cases) {
        std::vector<char> dst(388);
        char* r = TerminalPathExpand(dst.data(), 388, c.path.c_str(), c.fn, 0, record_error);
        if (c.want) {
            EXPECT_EQ(r, dst.data()) << c.path;
            EXPECT_EQ(std::string(dst.data()), *c.want) << c.path;
        } else {
            EXPECT_EQ(r, nullptr) << c.path;
        }
    }
    EXPECT_EQ(g_errors, (std::vector<std::string>{"FILE_1_715(" + p388 + ")",
                                                  "FILE_1_715(!tmp" + rep('q', 383) + ")"}));
}

TEST(TerminalPathExpand, BadArgumentsAndOverLongDirectory) {
    g_errors.clear();
    char dst[400];
    EXPECT_EQ(TerminalPathExpand(dst, 387, "x", nullptr, 0, record_error), nullptr);
    EXPECT_EQ(TerminalPathExpand(nullptr, 388, "x", nullptr, 0, record_error), nullptr);
    EXPECT_EQ(TerminalPathExpand(dst, 388, nullptr, nullptr, 0, record_error), nullptr);
    EXPECT_EQ(TerminalPathExpand(dst, 388, nullptr, nullptr, 0, nullptr), nullptr);
    g_tmpdir = rep('t', 388);
    EXPECT_EQ(TerminalPathExpand(dst, 400, "!tmpx", tmpdir_func, 0, record_error), nullptr);
    EXPECT_EQ(g_errors, (std::vector<std::string>{"DIAL_1003()", "DIAL_1003()", "DIAL_1003()",
                                                  "FILE_1_715(" + g_tmpdir + ")"}));
}

TEST(TerminalPathExpand, FullPathResolvesByTheSystemOnly) {
    zt::TempDir tmp;
    logtest::LogCapture log(tmp);
    g_errors.clear();
    g_tmpdir = "/Tmp/Q";
    char dst[388];
    EXPECT_EQ(TerminalPathExpand(dst, 388, "C:\\a\\..\\B/c", nullptr, 1, record_error), dst);
    EXPECT_STREQ(dst, "C:\\B\\c"); // no case change, no trailing separator
    EXPECT_EQ(TerminalPathExpand(dst, 388, "!TMP/X", tmpdir_func, 1, record_error), dst);
    EXPECT_STREQ(dst, "C:\\Tmp\\Q\\X");
    EXPECT_EQ(TerminalPathExpand(dst, 388, "q:\\x", nullptr, 1, record_error), nullptr);
    EXPECT_EQ(TerminalPathExpand(dst, 388, "", nullptr, 1, record_error), nullptr);
    g_tmpdir = "C:\\" + rep('d', 300);
    EXPECT_EQ(TerminalPathExpand(dst, 388, ("!tmp\\" + rep('e', 90)).c_str(), tmpdir_func, 1,
                                 record_error),
              nullptr);
    EXPECT_EQ(g_errors, (std::vector<std::string>{"DIAL_1003(q:\\x)", "DIAL_1003()",
                                                  "FILE_1_715(!tmp\\" + rep('e', 90) + ")"}));
    EXPECT_EQ(our_records(log).size(), 1u) << log.text(); // the unmapped drive
}

TEST(TerminalPathExpandErr, CopiesThePackedErrorCutToTheDestination) {
    g_tmpdir = "C:\\T\\";
    char dst[388];
    EXPECT_EQ(TerminalPathExpandErr(dst, 388, "!tmp\\x", tmpdir_func, 0), dst);
    EXPECT_STREQ(dst, "C:\\T\\\\x");
    const std::string p388 = rep('p', 388);
    EXPECT_EQ(TerminalPathExpandErr(dst, 388, p388.c_str(), tmpdir_func, 0), nullptr);
    char packed[388];
    PutZorvaParamEx(packed, sizeof packed, "FILE_1_715", p388.c_str());
    EXPECT_STREQ(dst, packed);
    EXPECT_NE(render_packed(dst).find(maz("Za długa nazwa pliku.")), std::string::npos);
    char small[10];
    EXPECT_EQ(TerminalPathExpandErr(small, sizeof small, "x", nullptr, 0), nullptr);
    EXPECT_STREQ(small, "DIAL_1003");
    EXPECT_EQ(TerminalPathExpandErr(nullptr, 388, "x", nullptr, 0), nullptr);
}

} // namespace
