#include "basekit/paths.h"

#include "basekit/diag_log_testing.h"
#include "basekit/file_layer.h"
#include "platform/last_error.h"
#include "platform/path_map.h"
#include "testing/temp_dir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

using Paths = zt::TempDirTest;

std::string windows(const std::string& native) {
    std::string w;
    EXPECT_TRUE(zplat::windows_path(native, w)) << native;
    return w;
}

// The current directory changed for the life of the object.
class CwdScope {
  public:
    explicit CwdScope(const std::string& dir) : old_(fs::current_path()) { fs::current_path(dir); }
    ~CwdScope() { fs::current_path(old_); }

  private:
    fs::path old_;
};

TEST(NameHelpers, Extension) {
    struct Case {
        const char* name;
        const char* ext;
    };
    const Case cases[] = {
        {"archive.tar.gz", "gz"}, {"C:\\a.b\\file", ""}, {".profile", ""}, {"a.", ""},
        {"C:\\d\\x.txt", "txt"},  {"", ""},             {"a/b.c", "c"},    {"\\.x", "x"},
    };
    for (const Case& c : cases) {
        const char* e = FileExt(c.name);
        EXPECT_STREQ(e, c.ext) << c.name;
        EXPECT_TRUE(e >= c.name && e <= c.name + std::strlen(c.name)) << c.name;
    }
    const char* name = "a.b.c";
    EXPECT_EQ(FileExt(name), name + 4);
}

TEST(NameHelpers, ExtensionChange) {
    struct Case {
        const char* name;
        const char* ext;
        const char* result;
    };
    const Case cases[] = {
        {"report", "txt", "report.txt"},     {"report.", "txt", "report.txt"},
        {"a.b", "", "a"},                    {"a.b", "cd", "a.cd"},
        {"dir.x\\file", "txt", "dir.x\\file.txt"}, {".profile", "bak", ".profile.bak"},
        {"plain", "", "plain"},              {"C:\\d\\a.long", "c", "C:\\d\\a.c"},
    };
    for (const Case& c : cases) {
        char buf[389];
        std::strcpy(buf, c.name);
        EXPECT_EQ(FileExtChange(buf, c.ext), buf);
        EXPECT_STREQ(buf, c.result) << c.name << " + " << c.ext;
    }
    // At most 388 bytes: the name part gives way, the extension stays whole.
    char buf[389];
    std::string base(386, 'n');
    std::strcpy(buf, base.c_str());
    FileExtChange(buf, "txt");
    EXPECT_EQ(std::strlen(buf), 388u);
    EXPECT_EQ(std::string(buf), std::string(384, 'n') + ".txt");
    // ... cut before a whole three-byte character.
    base = std::string(382, 'n') + "\xFD\x9A\xB1";
    std::strcpy(buf, base.c_str());
    FileExtChange(buf, "txt");
    EXPECT_EQ(std::string(buf), std::string(382, 'n') + ".txt");
}

TEST(NameHelpers, DirectoryAndFileParts) {
    struct Case {
        const char* path;
        const char* dir;
        const char* name;
    };
    const Case cases[] = {
        {"C:\\dir\\file", "C:\\dir\\", "file"},
        {"file", "", "file"},
        {"\\file", "", "\\file"}, // the first byte is never a separator here
        {"C:\\dir\\", "C:\\dir\\", ""},
        {"a/b", "", "a/b"},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        char buf[64];
        std::strcpy(buf, c.path);
        EXPECT_EQ(FilePath(buf), buf);
        EXPECT_STREQ(buf, c.dir) << c.path;
        EXPECT_STREQ(FileName(c.path), c.name) << c.path;
    }
    const char* mixed = "a/b\\c";
    EXPECT_EQ(FileNameEx(mixed, 0), mixed + 2);
    EXPECT_EQ(FileNameEx(mixed, 1), mixed + 4);
    EXPECT_EQ(FileNameEx(mixed, 0x100), mixed + 2) << "only the low byte counts";
    EXPECT_EQ(FileNameEx("/x", 1), std::string("/x"));
    EXPECT_STREQ(FileNameEx("x", 1), "x");
}

TEST(NameHelpers, AddFileName) {
    struct Case {
        const char* dir;
        unsigned size;
        const char* name;
        const char* result;
    };
    const Case cases[] = {
        {"C:\\dir", 12, "file.txt", "C:\\dir\\file"},
        {"C:\\dir", 64, "file.txt", "C:\\dir\\file.txt"},
        {"C:\\", 64, "x", "C:\\x"},
        {"", 64, "x", "x"},
        {"d", 5, "\xFD\x9A\xB1z", "d\\"}, // a character is not cut
        {"d", 6, "\xFD\x9A\xB1z", "d\\\xFD\x9A\xB1"},
        {"abcd", 5, "x", "abcd"}, // no room left
        {"abc", 5, "x", "abc\\"},
        {"abc", 0, "x", "abc"},
    };
    for (const Case& c : cases) {
        char buf[64];
        std::strcpy(buf, c.dir);
        EXPECT_EQ(AddFileName(buf, c.size, c.name), buf);
        EXPECT_STREQ(buf, c.result) << c.dir << " " << c.size << " " << c.name;
    }
    char buf[8] = "d";
    EXPECT_EQ(AddFileName(buf, 8, nullptr), buf);
    EXPECT_STREQ(buf, "d");
    EXPECT_EQ(AddFileName(nullptr, 8, "x"), nullptr);
}

TEST(NameHelpers, PathTestMaskIsTheCaseInsensitiveMask) {
    struct Case {
        const char* mask;
        const char* name;
        int expected;
    };
    const Case cases[] = {
        {"*.TXT", "a.txt", 1}, {"a?c", "ABC", 1},     {"*.htm", "page.html", 0},
        {"[a-c]x", "Bx", 1},   {"*.*", "readme", 0}, {"\x9C*", "\x92\xA2" "d", 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PathTestMaskEx(c.mask, c.name), c.expected) << c.mask << " " << c.name;
}

TEST_F(Paths, SingleDirectoryCalls) {
    const std::string d = tmp.file("made");
    ASSERT_EQ(_Mkdir(d.c_str()), 0);
    EXPECT_TRUE(fs::is_directory(d));
    EXPECT_EQ(_Mkdir(d.c_str()), -1);
    EXPECT_EQ(errno, EEXIST);
    tmp.write("made/f", "x");
    EXPECT_EQ(_Rmdir(d.c_str()), -1);
    EXPECT_EQ(errno, EACCES); // not empty
    fs::remove(d + "/f");
    // Letter case is not significant.
    std::string upper = tmp.file("MADE");
    EXPECT_EQ(_Rmdir(upper.c_str()), 0);
    EXPECT_FALSE(fs::exists(d));
    EXPECT_EQ(_Rmdir(d.c_str()), -1);
    EXPECT_EQ(errno, ENOENT);

    {
        CwdScope keep(tmp.path());
        ASSERT_EQ(_Mkdir("sub"), 0);
        ASSERT_EQ(_Chdir("SUB"), 0);
        EXPECT_EQ(fs::current_path(), fs::path(tmp.file("sub")));
        EXPECT_EQ(_Chdir("missing"), -1);
        EXPECT_EQ(errno, ENOENT);
    }

    logtest::LogCapture log(tmp);
    const std::string bad = tmp.file("x\xFC\x41");
    EXPECT_EQ(_Mkdir(bad.c_str()), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_NE(log.text().find("file32("), std::string::npos) << log.text();
}

TEST_F(Paths, RemovedTreeKeepsWhatItCannotRemoveAndNeverFollowsLinks) {
    // Outside the tree: a directory and a file that links inside point to.
    tmp.write("outside/keep.txt", "mine");
    tmp.write("outside/deep/also.txt", "mine too");
    tmp.write("tree/a.txt", "a");
    tmp.write("tree/sub/b.txt", "b");
    tmp.write("tree/sub/deeper/c.txt", "c");
    tmp.write("tree/locked/ro.txt", "ro");
    tmp.write("tree/locked/gone.txt", "g");
    fs::create_directory_symlink(tmp.file("outside"), tmp.file("tree/sub/to_outside"));
    fs::create_symlink(tmp.file("outside/keep.txt"), tmp.file("tree/file_link"));
    fs::create_symlink(tmp.file("nowhere"), tmp.file("tree/dangling"));
    ASSERT_EQ(chmod(tmp.file("tree/locked/ro.txt").c_str(), 0444), 0);

    EXPECT_EQ(_RmdirAll(tmp.file("tree").c_str()), -1);
    EXPECT_EQ(errno, EACCES);
    // The read-only file stays with the directories above it; everything else is gone.
    EXPECT_TRUE(fs::exists(tmp.file("tree/locked/ro.txt")));
    EXPECT_FALSE(fs::exists(tmp.file("tree/locked/gone.txt")));
    EXPECT_FALSE(fs::exists(tmp.file("tree/a.txt")));
    EXPECT_FALSE(fs::exists(tmp.file("tree/sub")));
    EXPECT_FALSE(fs::exists(fs::symlink_status(tmp.file("tree/file_link"))));
    EXPECT_FALSE(fs::exists(fs::symlink_status(tmp.file("tree/dangling"))));
    // The links' targets are untouched.
    EXPECT_EQ(zt::TempDir::read(tmp.file("outside/keep.txt")), "mine");
    EXPECT_EQ(zt::TempDir::read(tmp.file("outside/deep/also.txt")), "mine too");

    ASSERT_EQ(chmod(tmp.file("tree/locked/ro.txt").c_str(), 0644), 0);
    EXPECT_EQ(_RmdirAll((tmp.file("TREE") + "\\").c_str()), 0);
    EXPECT_FALSE(fs::exists(tmp.file("tree")));
}

TEST_F(Paths, RemovedTreeKeepsFilesHeldOpen) {
    tmp.write("tree/held.txt", "h");
    tmp.write("tree/other.txt", "o");
    // An open that does not share deletion.
    const int fd = _Open(tmp.file("tree/held.txt").c_str(), _O_RDONLY);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(_RmdirAll(tmp.file("tree").c_str()), -1);
    EXPECT_EQ(errno, EACCES);
    EXPECT_TRUE(fs::exists(tmp.file("tree/held.txt")));
    EXPECT_FALSE(fs::exists(tmp.file("tree/other.txt")));
    _Close(fd);
    EXPECT_EQ(_RmdirAll(tmp.file("tree").c_str()), 0);
}

TEST_F(Paths, RemovedTreeEdges) {
    // A link given as the tree is removed itself.
    tmp.write("target/x.txt", "x");
    fs::create_directory_symlink(tmp.file("target"), tmp.file("link"));
    EXPECT_EQ(_RmdirAll(tmp.file("link").c_str()), 0);
    EXPECT_FALSE(fs::exists(fs::symlink_status(tmp.file("link"))));
    EXPECT_EQ(zt::TempDir::read(tmp.file("target/x.txt")), "x");

    EXPECT_EQ(_RmdirAll(tmp.file("missing").c_str()), -1);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(_RmdirAll(tmp.file("target/x.txt").c_str()), -1);
    EXPECT_TRUE(fs::exists(tmp.file("target/x.txt")));

    logtest::LogCapture log(tmp);
    EXPECT_EQ(_RmdirAll((tmp.file("target") + "\xFC").c_str()), -1);
    EXPECT_EQ(errno, EINVAL);
    const auto records = log.records();
    ASSERT_EQ(records.size(), 2u) << log.text(); // register record and the record
    EXPECT_GT(logtest::place_number(logtest::body(records[1]), "file32"), 0) << records[1];
    EXPECT_TRUE(fs::exists(tmp.file("target")));
}

TEST_F(Paths, SameFile) {
    tmp.write("dir/f1", "1");
    tmp.write("dir/f2", "2");
    const std::string dir = tmp.file("dir");
    EXPECT_EQ(PathsEqual((dir + "\\").c_str(), tmp.file("DIR").c_str()), 0);
    EXPECT_EQ(PathsEqual((dir + "/f1").c_str(), (dir + "/f2").c_str()), 1);
    EXPECT_EQ(PathsEqual((dir + "/f1").c_str(), (dir + "\\.\\F1").c_str()), 0);
    ASSERT_EQ(_Link((dir + "/f1").c_str(), (dir + "/f3").c_str()), 0);
    EXPECT_EQ(PathsEqual((dir + "/f1").c_str(), (dir + "/f3").c_str()), 0);
    EXPECT_EQ(PathsEqual("C:\\", "/"), 0);

    EXPECT_EQ(PathsEqual((dir + "/f1").c_str(), (dir + "/none").c_str()), -2);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(PathsEqual((dir + "/none").c_str(), (dir + "/f1").c_str()), -1);
    EXPECT_EQ(errno, ENOENT);

    logtest::LogCapture log(tmp);
    EXPECT_EQ(PathsEqual("", dir.c_str()), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(PathsEqual(dir.c_str(), nullptr), -2);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(PathsEqual(dir.c_str(), "a\xFC"), -2);
    int records = 0;
    for (const std::string& r : log.records())
        if (logtest::place_number(logtest::body(r), "file32") > 0)
            ++records;
    EXPECT_EQ(records, 3) << log.text();
}

TEST_F(Paths, HardLinks) {
    const std::string f = tmp.write("f", "data");
    ASSERT_EQ(_Link(f.c_str(), tmp.file("g").c_str()), 0);
    EXPECT_EQ(zt::TempDir::read(tmp.file("g")), "data");
    EXPECT_EQ(fs::hard_link_count(f), 2u);
    EXPECT_EQ(_Link(f.c_str(), tmp.file("g").c_str()), -1);
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(_Link(tmp.file("none").c_str(), tmp.file("h").c_str()), -1);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(_Link(f.c_str(), ""), -1);
    EXPECT_EQ(errno, EINVAL);
}

TEST_F(Paths, FullPathName) {
    CwdScope keep(tmp.path());
    const std::string cwd = windows(tmp.path());
    const std::string expected = cwd + "\\sub\\file.txt";
    char buf[4096];
    char* part = nullptr;
    const unsigned len = GetFullPathNameExMaz("sub\\file.txt", sizeof buf, buf, &part);
    EXPECT_EQ(len, expected.size());
    EXPECT_EQ(std::string(buf), expected);
    ASSERT_NE(part, nullptr);
    EXPECT_STREQ(part, "file.txt");
    EXPECT_EQ(GetFullPathNameExMaz("sub\\", sizeof buf, buf, &part), cwd.size() + 5);
    EXPECT_EQ(part, nullptr);

    // Too small: the length, nothing written.
    std::memset(buf, 'z', sizeof buf);
    EXPECT_EQ(GetFullPathNameExMaz("sub\\file.txt", len, buf, nullptr), len);
    EXPECT_EQ(buf[0], 'z');
    EXPECT_EQ(GetFullPathNameExMaz("sub\\file.txt", len + 1, buf, nullptr), len);
    EXPECT_EQ(buf[len], '\0');
    // An EX_MAZOVIA name comes back as EX_MAZOVIA.
    EXPECT_EQ(GetFullPathNameExMaz("\x86\xFD\x9A\xB1", sizeof buf, buf, nullptr), cwd.size() + 5);
    EXPECT_EQ(std::string(buf), cwd + "\\\x86\xFD\x9A\xB1");

    zplat::set_last_error(0);
    EXPECT_EQ(GetFullPathNameExMaz(nullptr, sizeof buf, buf, nullptr), 0u);
    EXPECT_EQ(zplat::last_error(), zplat::kErrorInvalidParameter);
}

TEST_F(Paths, CurrentDirectory) {
    CwdScope keep(tmp.path());
    const std::string cwd = windows(tmp.path());
    char buf[4096];
    EXPECT_EQ(GetCurrentDirectoryExMaz(0, nullptr), cwd.size());
    std::memset(buf, 'z', sizeof buf);
    EXPECT_EQ(GetCurrentDirectoryExMaz(static_cast<unsigned>(cwd.size()), buf), cwd.size());
    EXPECT_EQ(buf[0], '\0');
    EXPECT_EQ(GetCurrentDirectoryExMaz(sizeof buf, buf), cwd.size());
    EXPECT_EQ(std::string(buf), cwd);
}

} // namespace
