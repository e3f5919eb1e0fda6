#include "basekit/dir_search.h"

#include "basekit/diag_log_testing.h"
#include "testing/temp_dir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fcntl.h>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

using Names = std::set<std::string>;

class DirSearch : public zt::TempDirTest {
  protected:
    void SetUp() override {
        for (const char* f : {"page.html", "index.htm", "README", "Mixed.TXT", ".hidden"})
            tmp.write(std::string("d/") + f, "12345");
        fs::create_directory(tmp.file("d/sub"));
        fs::create_directory_symlink(tmp.file("d/sub"), tmp.file("d/lnk"));
    }
    std::string dir() const { return tmp.file("d"); }

    // Every name a search returns; ENOENT at its end.
    Names find(const std::string& pattern, int mask, int lower = 1) {
        Names out;
        FindRecord r{};
        int rc = FindFirst2(pattern.c_str(), &r, mask, lower);
        while (rc == 0) {
            EXPECT_TRUE(out.insert(r.name).second) << "twice: " << r.name;
            rc = FindNext2(&r, lower);
        }
        EXPECT_EQ(errno, ENOENT) << pattern;
        ZorvaFindClose(&r);
        return out;
    }
};

TEST_F(DirSearch, MasksMatchWholeNamesWithoutCase) {
    const std::string d = dir() + "\\";
    EXPECT_EQ(find(d + "*.htm", 0), Names({"index.htm"}));
    EXPECT_EQ(find(d + "*.ht*", 0), Names({"index.htm", "page.html"}));
    EXPECT_EQ(find(d + "*.*", 0), Names({"index.htm", "page.html", "readme", "mixed.txt"}));
    EXPECT_EQ(find(d + "*", 0), Names({"index.htm", "page.html", "readme", "mixed.txt"}));
    EXPECT_EQ(find(d + "*.TXT", 0), Names({"mixed.txt"}));
    EXPECT_EQ(find(d + "????.htm", 0), Names());
    EXPECT_EQ(find(d + "?????.htm", 0), Names({"index.htm"}));
    EXPECT_EQ(find(d + "read*.*", 0), Names({"readme"}));
    EXPECT_EQ(find(d + "README", 0, 0), Names({"README"}));
    EXPECT_EQ(find(d + "Mixed.*", 0, 0), Names({"Mixed.TXT"}));
    // Either separator, and the directory in another letter case.
    EXPECT_EQ(find(tmp.file("D") + "/*.htm", 0), Names({"index.htm"}));
}

TEST_F(DirSearch, AttributeMaskLetsDirectoriesAndHiddenEntriesIn) {
    const std::string d = dir() + "\\";
    const Names files = {"index.htm", "page.html", "readme", "mixed.txt"};
    Names with_dirs = files;
    with_dirs.insert({".", "..", "sub", "lnk"});
    EXPECT_EQ(find(d + "*", 0x10), with_dirs);
    Names with_hidden = files;
    with_hidden.insert(".hidden");
    EXPECT_EQ(find(d + "*", 0x02), with_hidden);
    EXPECT_EQ(find(d + "s*", 0), Names());
    EXPECT_EQ(find(d + "s*", 0x10), Names({"sub"}));
}

TEST_F(DirSearch, BracketPatternsListTheWholeDirectory) {
    EXPECT_EQ(find(dir() + "\\[p]*", 0), Names({"index.htm", "page.html", "readme", "mixed.txt"}));
}

TEST_F(DirSearch, PatternWithoutDirectoryIsTheCurrentOne) {
    const fs::path old = fs::current_path();
    fs::current_path(dir());
    const Names found = find("*.htm", 0);
    fs::current_path(old);
    EXPECT_EQ(found, Names({"index.htm"}));
}

TEST_F(DirSearch, RecordFields) {
    const char* old_tz = std::getenv("TZ");
    const std::string saved = old_tz ? old_tz : "";
    setenv("TZ", "UTC0", 1);
    tzset();
    tmp.write("e/ro.txt", std::string(70000, 'x'));
    const std::string file = tmp.file("e/ro.txt");
    struct tm tm {};
    tm.tm_year = 2021 - 1900;
    tm.tm_mon = 2;
    tm.tm_mday = 4;
    tm.tm_hour = 5;
    tm.tm_min = 6;
    tm.tm_sec = 9;
    const struct timespec times[2] = {{timegm(&tm), 0}, {timegm(&tm), 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    ASSERT_EQ(chmod(file.c_str(), 0444), 0);
    FindRecord r{};
    ASSERT_EQ(FindFirst((tmp.file("e") + "\\RO.TXT").c_str(), &r, 0), 0);
    EXPECT_STREQ(r.name, "ro.txt");
    EXPECT_EQ(r.size, 70000u);
    EXPECT_EQ(r.attributes, 0x01u);
    EXPECT_EQ(r.date, (41 << 9) | (3 << 5) | 4);
    EXPECT_EQ(r.time, (5 << 11) | (6 << 5) | 4);
    ASSERT_EQ(FindFirst((tmp.file("e") + "\\..").c_str(), &r, 0x10), 0);
    EXPECT_STREQ(r.name, "..");
    EXPECT_EQ(r.attributes & 0x10u, 0x10u);
    ZorvaFindClose(&r);
    if (old_tz)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

TEST_F(DirSearch, EndCloseAndReuse) {
    FindRecord r{};
    ASSERT_EQ(FindFirst((dir() + "\\*.htm").c_str(), &r, 0), 0);
    SearchNode* node = r.node;
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(FindNext(&r), -1);
    EXPECT_EQ(errno, ENOENT);
    errno = 0;
    EXPECT_EQ(FindNext(&r), -1);
    EXPECT_EQ(errno, ENOENT);

    // A search closed early ends there; the next one on the record reuses its node.
    ASSERT_EQ(FindFirst((dir() + "\\*").c_str(), &r, 0), 0);
    EXPECT_EQ(r.node, node);
    EXPECT_EQ(ZorvaFindClose(&r), 0);
    EXPECT_EQ(FindNext(&r), -1);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(ZorvaFindClose(&r), 0);

    // A second record has a search of its own.
    FindRecord other{};
    ASSERT_EQ(FindFirst((dir() + "\\*.htm").c_str(), &other, 0), 0);
    EXPECT_NE(other.node, node);
    ZorvaFindClose(&other);
}

TEST_F(DirSearch, NothingFound) {
    tmp.write("only/page.html", "x");
    FindRecord r{};
    EXPECT_EQ(FindFirst((tmp.file("only") + "\\*.htm").c_str(), &r, 0), -1);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(FindFirst((tmp.file("only") + "\\*.ht*").c_str(), &r, 0), 0);
    EXPECT_STREQ(r.name, "page.html");
    EXPECT_EQ(FindFirst((tmp.file("missing") + "\\*").c_str(), &r, 0), -1);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(FindFirst((tmp.file("only/page.html") + "\\*").c_str(), &r, 0), -1);
    EXPECT_EQ(errno, ENOENT);
}

TEST_F(DirSearch, NamesWithoutAnExactFormAreNotReturned) {
    tmp.write("n/ok", "x");
    tmp.write("n/bad\xFF", "x"); // not UTF-8
    tmp.write("n/\xC5\x82\xC3\xB3" "d\xC5\xBA", "x");
    EXPECT_EQ(find(tmp.file("n") + "\\*", 0, 0), Names({"ok", "\x92\xA2" "d\xA6"}));
    // Polish letters compare without regard to case as well.
    EXPECT_EQ(find(tmp.file("n") + "\\\x9C\xA3" "D*", 0, 0), Names({"\x92\xA2" "d\xA6"}));
}

TEST_F(DirSearch, InvalidPatternIsLogged) {
    logtest::LogCapture log(tmp);
    FindRecord r{};
    EXPECT_EQ(FindFirst((dir() + "\\a\xFC").c_str(), &r, 0), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_NE(log.text().find("diraccw("), std::string::npos) << log.text();
}

} // namespace
