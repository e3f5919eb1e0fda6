#include "platform/path_map.h"

#include "platform/last_error.h"
#include "testing/temp_dir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace zplat;

// Replaces "{T}" by the test directory.
std::string expand(std::string s, const std::string& t) {
    for (std::size_t at; (at = s.find("{T}")) != std::string::npos;)
        s.replace(at, 3, t);
    return s;
}

// The system's form of a Linux path below C: = "/".
std::string on_c(const std::string& native) {
    std::string s = "C:" + native;
    for (char& c : s)
        if (c == '/')
            c = '\\';
    return s;
}

// A drive table and a current directory of the test's own, both put back afterwards.
class PathMap : public zt::TempDirTest {
  protected:
    void SetUp() override {
        old_cwd_ = fs::current_path();
        const char* d = std::getenv("ZORVA_DRIVES");
        had_drives_ = d != nullptr;
        old_drives_ = d ? d : "";
        fs::create_directories(tmp.file("d/sub"));
        fs::create_directories(tmp.file("work"));
        set_drives("D=" + tmp.file("d") + ";e=/media/e");
        fs::current_path(tmp.file("work"));
    }
    void TearDown() override {
        fs::current_path(old_cwd_);
        if (had_drives_)
            setenv("ZORVA_DRIVES", old_drives_.c_str(), 1);
        else
            unsetenv("ZORVA_DRIVES");
        reload_drive_table();
    }
    void set_drives(const std::string& spec) {
        setenv("ZORVA_DRIVES", spec.c_str(), 1);
        reload_drive_table();
    }
    void touch(const std::string& rel) {
        fs::create_directories(fs::path(tmp.file(rel)).parent_path());
        std::ofstream(tmp.file(rel)) << "x";
    }

  private:
    fs::path old_cwd_;
    bool had_drives_ = false;
    std::string old_drives_;
};

TEST_F(PathMap, ToLinux) {
    const std::string t = tmp.path();
    struct Case {
        std::string in, out;
    };
    const Case cases[] = {
        {"C:\\a\\b", "/a/b"},
        {"c:/a//b\\", "/a/b/"},
        {"C:\\a\\.\\b\\..\\c", "/a/c"},
        {"C:\\..\\..\\x", "/x"},
        {"C:", "{T}/work"},
        {"C:x", "{T}/work/x"},
        {"D:\\x\\y", "{T}/d/x/y"},
        {"d:\\..\\..\\x", "{T}/d/x"},
        {"D:x", "{T}/d/x"},
        {"D:", "{T}/d"},
        {"E:\\f", "/media/e/f"},
        {"/home/u/x", "/home/u/x"},
        {"/a/../../b", "/b"},
        {"/a\\b", "/a/b"},
        {"rel\\x", "{T}/work/rel/x"},
        {"..\\x", "{T}/x"},
        {".", "{T}/work"},
        {"\\top", "/top"},
        {"NUL", "/dev/null"},
        {"nul:", "/dev/null"},
        {"\\\\.\\NUL", "/dev/null"},
        {"\\\\?\\C:\\x\\y", "/x/y"},
        {"\\\\.\\D:\\x", "{T}/d/x"},
    };
    for (const auto& c : cases) {
        std::string out;
        EXPECT_TRUE(native_path(c.in, out)) << c.in;
        EXPECT_EQ(out, expand(c.out, t)) << c.in;
    }
}

TEST_F(PathMap, RefusesWhatCannotMap) {
    struct Case {
        std::string in;
        WinError code;
        int err;
    };
    std::string deep = "C:";
    for (int i = 0; i < 1400; ++i)
        deep += "\\abc";
    const Case cases[] = {
        {"", kErrorPathNotFound, ENOENT},
        {"Q:\\x", kErrorPathNotFound, ENOENT},
        {"\\\\server\\share\\x", kErrorBadNetpath, ENOENT},
        {"//server/share", kErrorBadNetpath, ENOENT},
        {"\\\\?\\UNC\\server\\share", kErrorBadNetpath, ENOENT},
        {"\\\\.\\COM1", kErrorBadPathname, EINVAL},
        {"\\\\?\\C:", kErrorBadPathname, EINVAL},
        {std::string("a\0b", 3), kErrorInvalidName, EINVAL},
        {"C:\\" + std::string(256, 'a'), kErrorFilenameExcedRange, ENAMETOOLONG},
        {deep, kErrorFilenameExcedRange, ENAMETOOLONG},
    };
    for (const auto& c : cases) {
        std::string out = "unchanged";
        set_last_error(kErrorSuccess);
        errno = 0;
        EXPECT_FALSE(native_path(c.in, out)) << c.in;
        EXPECT_EQ(last_error(), c.code) << c.in;
        EXPECT_EQ(errno, c.err) << c.in;
        EXPECT_EQ(out, "unchanged");
    }
}

TEST_F(PathMap, ToWindows) {
    const std::string t = tmp.path();
    struct Case {
        std::string in, out;
    };
    const Case cases[] = {
        {"/", "C:\\"},
        {"/a/b", "C:\\a\\b"},
        {"/a//b/./c/..", "C:\\a\\b"},
        {"{T}/d", "D:\\"},
        {"{T}/d/x/", "D:\\x"},
        {"{T}/dd/x", on_c(t + "/dd/x")}, // a root is matched by whole names
        {"/media/e/f", "E:\\f"},
        {"rel", on_c(t + "/work/rel")},
    };
    for (const auto& c : cases) {
        std::string out;
        EXPECT_TRUE(windows_path(expand(c.in, t), out)) << c.in;
        EXPECT_EQ(out, c.out) << c.in;
    }
    std::string out;
    EXPECT_FALSE(windows_path("/a\\b", out));
    EXPECT_EQ(last_error(), kErrorInvalidName);
}

TEST_F(PathMap, CurrentDirectoryOnAnotherDrive) {
    ASSERT_TRUE(set_current_directory("D:\\SUB"));
    EXPECT_EQ(fs::current_path(), fs::path(tmp.file("d/sub")));
    std::string out;
    ASSERT_TRUE(current_directory(out));
    EXPECT_EQ(out, "D:\\sub");
    ASSERT_TRUE(native_path("..\\..\\x", out)); // ".." stops at the drive's root
    EXPECT_EQ(out, tmp.file("d/x"));
    ASSERT_TRUE(native_path("\\x", out));
    EXPECT_EQ(out, tmp.file("d/x"));
    ASSERT_TRUE(native_path("D:y", out));
    EXPECT_EQ(out, tmp.file("d/sub/y"));
    ASSERT_TRUE(full_path("x\\", out));
    EXPECT_EQ(out, "D:\\sub\\x\\");
    ASSERT_TRUE(full_path("C:\\a\\..\\b", out));
    EXPECT_EQ(out, "C:\\b");
    ASSERT_TRUE(full_path("/etc/x", out));
    EXPECT_EQ(out, "C:\\etc\\x");

    touch("d/file");
    EXPECT_FALSE(set_current_directory("D:\\file"));
    EXPECT_EQ(last_error(), kErrorDirectory);
    EXPECT_FALSE(set_current_directory("D:\\missing"));
    EXPECT_EQ(last_error(), kErrorFileNotFound);
}

TEST_F(PathMap, DriveTableFromTheSetting) {
    set_drives("1=/x;F=relative;g:=/g//h/;;H=;C=/srv/c");
    std::string out;
    ASSERT_TRUE(native_path("G:\\i", out));
    EXPECT_EQ(out, "/g/h/i");
    ASSERT_TRUE(native_path("C:\\x", out));
    EXPECT_EQ(out, "/srv/c/x");
    ASSERT_TRUE(native_path("/etc/x", out)); // a Linux path stays one
    EXPECT_EQ(out, "/etc/x");
    for (const char* unmapped : {"F:\\x", "H:\\x"}) {
        EXPECT_FALSE(native_path(unmapped, out)) << unmapped;
        EXPECT_EQ(last_error(), kErrorPathNotFound);
    }
    ASSERT_TRUE(windows_path("/g/h/i", out));
    EXPECT_EQ(out, "G:\\i");
    ASSERT_TRUE(windows_path("/srv/c/x", out));
    EXPECT_EQ(out, "C:\\x");
    EXPECT_FALSE(windows_path("/etc", out)); // no drive holds it
    EXPECT_EQ(last_error(), kErrorBadPathname);
}

TEST_F(PathMap, ResolvesWithoutRegardToCase) {
    const std::string t = tmp.path();
    touch("Dir/File.TXT");
    fs::create_directories(tmp.file("Dir/Sub"));
    touch("Dir/a");
    touch("Dir/A");
    touch("Dir/bB");
    touch("Dir/Bb");
    touch("Dir/\xC3\x89"); // É: only ASCII letters are folded
    struct Case {
        std::string in, out;
    };
    const Case cases[] = {
        {"{T}/dir/file.txt", "{T}/Dir/File.TXT"},
        {"{T}/Dir/File.TXT", "{T}/Dir/File.TXT"},
        {"{T}/DIR/sub/NewName", "{T}/Dir/Sub/NewName"},
        {"{T}/dir/missing/FILE.TXT", "{T}/Dir/missing/FILE.TXT"},
        {"{T}/dir/file.txt/x", "{T}/Dir/File.TXT/x"},
        {"{T}/DIR/SUB/", "{T}/Dir/Sub/"},
        {"{T}/dir/A", "{T}/Dir/A"},
        {"{T}/dir/a", "{T}/Dir/a"},
        {"{T}/dir/BB", "{T}/Dir/Bb"},
        {"{T}/dir/\xC3\xA9", "{T}/Dir/\xC3\xA9"},
    };
    for (const auto& c : cases) {
        std::string out;
        EXPECT_TRUE(resolve_path(expand(c.in, t), out)) << c.in;
        EXPECT_EQ(out, expand(c.out, t)) << c.in;
    }
    // The same through a drive letter and backslashes.
    set_drives("D=" + t);
    std::string out;
    ASSERT_TRUE(resolve_path("d:\\DIR\\sub", out));
    EXPECT_EQ(out, t + "/Dir/Sub");
}

// Which of several spellings is taken must not depend on how the name is looked for: names
// with few letters, in large and small folders, links, and names that are not there at all.
TEST_F(PathMap, CaseVariantsAlikeInLargeAndSmallFolders) {
    const std::string t = tmp.path();
    for (const std::string dir : {"small", "large"}) {
        touch(dir + "/Ab1");
        touch(dir + "/aB1");
        touch(dir + "/ab1");
        touch(dir + "/ab3");
        touch(dir + "/aBcDe");
        touch(dir + "/abCde");
        touch(dir + "/LNK2");
        touch(dir + "/\xC3\xA9x");
        fs::create_directories(tmp.file(dir + "/q1"));
        fs::create_symlink("missing-target", tmp.file(dir + "/Lnk"));
        fs::create_symlink("missing-target", tmp.file(dir + "/lnk2"));
    }
    for (int i = 0; i < 2000; ++i) // makes reading the folder dear
        touch("large/entry-with-a-long-name-" + std::to_string(i));
    struct Case {
        std::string in, out;
    };
    const Case cases[] = {
        {"AB1", "Ab1"},
        {"AB3", "ab3"},
        {"abcde", "aBcDe"},
        {"ABCDE", "aBcDe"},
        {"lnk", "Lnk"},
        {"lnk2/", "lnk2/"},   // the link itself, though it leads nowhere
        {"\xC3\xA9X", "\xC3\xA9x"},
        {"\xC3\x89x", "\xC3\x89x"}, // not an ASCII letter
        {"123", "123"},
        {"Q1/new", "q1/new"},
        {"q1/NEW", "q1/NEW"},
        {"nothing/AB1", "nothing/AB1"},
    };
    for (const std::string dir : {"small", "large"})
        for (const auto& c : cases) {
            std::string out;
            EXPECT_TRUE(resolve_path(t + "/" + dir + "/" + c.in, out)) << dir << " " << c.in;
            EXPECT_EQ(out, t + "/" + dir + "/" + c.out) << dir << " " << c.in;
        }
    // The folder itself is found without regard to case as well.
    std::string out;
    ASSERT_TRUE(resolve_path(t + "/LARGE/ab1", out));
    EXPECT_EQ(out, t + "/large/ab1");
}

} // namespace
