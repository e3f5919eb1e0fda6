#include "evalhost/work_dir.h"
#include "evalhost/work_folders.h"

#include "basekit/file_layer.h"
#include "platform/path_map.h"
#include "platform/user_dirs.h"
#include "testing/child.h"
#include "testing/shell.h"
#include "testing/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace {

std::string native(const std::string& path) {
    std::string out;
    EXPECT_TRUE(zplat::resolve_path(path, out)) << path;
    return out;
}

std::string expected_native() {
    std::string tmp;
    EXPECT_TRUE(zplat::temp_dir(tmp, zplat::PathForm::native));
    char name[32];
    std::snprintf(name, sizeof name, "ZORVA%x.TMP", unsigned(getpid()));
    return tmp + "/" + name;
}

bool is_dir(const std::string& p) {
    struct stat st {};
    return lstat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

} // namespace

TEST(WorkDir, MadeOncePerProcessAndRemoved) {
    if (zt::in_child()) {
        std::string mine = GetWorkDir();
        ASSERT_FALSE(mine.empty());
        EXPECT_NE(mine, std::getenv("PARENT_WORK_DIR"));
        EXPECT_TRUE(is_dir(native(mine)));
        RemoveWorkDir();
        return;
    }
    RemoveWorkDir();
    std::string dir = GetWorkDir();
    ASSERT_FALSE(dir.empty());
    EXPECT_EQ(native(dir), expected_native());
    EXPECT_EQ(GetWorkDir(), dir); // kept
    struct stat st {};
    ASSERT_EQ(stat(expected_native().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    zt::ChildResult r = zt::rerun_in_child({"PARENT_WORK_DIR=" + dir});
    EXPECT_TRUE(r.passed) << r.output;
    // Removed with its contents; the next call makes it anew.
    write_file(expected_native() + "/file", "x");
    RemoveWorkDir();
    EXPECT_FALSE(is_dir(expected_native()));
    EXPECT_EQ(std::string(GetWorkDir()), dir);
    EXPECT_TRUE(is_dir(expected_native()));
    RemoveWorkDir();
    // The temporary directory and the helpers.
    std::string t = GetTempDirPath();
    ASSERT_FALSE(t.empty());
    EXPECT_EQ(t.back(), '\\');
    EXPECT_EQ(std::strlen(FormatLocalTime(0)), 19u);
    EXPECT_TRUE(WildcardMatch("a*/c", "ab\\c"));
    EXPECT_TRUE(WildcardMatch("*", "anything"));
    EXPECT_FALSE(WildcardMatch("a*x", "abc"));
    EXPECT_FALSE(WildcardMatch("ab", "abc"));
}

TEST(WorkDir, LeftoversAndLinksUnderTheName) {
    zt::TempDir outside;
    std::string target_file = outside.file("keep.txt");
    write_file(target_file, "keep");
    RemoveWorkDir();
    const std::string name = expected_native();
    // A leftover of this id with a file and a link pointing outside: emptied, the link's
    // target untouched.
    ASSERT_EQ(mkdir(name.c_str(), 0700), 0);
    write_file(name + "/old.txt", "old");
    ASSERT_EQ(symlink(outside.path().c_str(), (name + "/link").c_str()), 0);
    std::string dir = GetWorkDir();
    EXPECT_EQ(native(dir), name);
    EXPECT_FALSE(is_dir(name + "/link"));
    EXPECT_NE(access((name + "/old.txt").c_str(), F_OK), 0);
    EXPECT_EQ(zt::read_whole(target_file), "keep");
    RemoveWorkDir();
    // A link planted under the name: left alone, and a fresh private directory instead.
    ASSERT_EQ(symlink(outside.path().c_str(), name.c_str()), 0);
    std::string fresh = GetWorkDir();
    ASSERT_FALSE(fresh.empty());
    std::string fresh_native = native(fresh);
    EXPECT_NE(fresh_native, name);
    EXPECT_EQ(fresh_native.find(name + "."), 0u) << fresh_native;
    EXPECT_TRUE(is_dir(fresh_native));
    struct stat st {};
    ASSERT_EQ(lstat(fresh_native.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(st.st_uid, getuid());
    RemoveWorkDir();
    EXPECT_EQ(zt::read_whole(target_file), "keep");
    char link_target[512] = {};
    EXPECT_GT(readlink(name.c_str(), link_target, sizeof link_target - 1), 0);
    unlink(name.c_str());
}

TEST(WorkFolders, NamedGeneratedAndTerminal) {
    zt::TempDir dir;
    std::string parent = dir.path() + "/";
    char buffer[388];
    // A new folder, then the same name again (an existing folder is fine).
    std::snprintf(buffer, sizeof buffer, "%s", parent.c_str());
    ASSERT_TRUE(MakeWorkDir(buffer, "sub"));
    EXPECT_TRUE(is_dir(native(buffer)));
    std::snprintf(buffer, sizeof buffer, "%s", parent.c_str());
    EXPECT_TRUE(MakeWorkDir(buffer, "sub"));
    // A file of the name: error 17 from stat().
    write_file(dir.file("plain"), "x");
    std::snprintf(buffer, sizeof buffer, "%s", parent.c_str());
    EXPECT_FALSE(MakeWorkDir(buffer, "plain"));
    std::string packed = buffer;
    EXPECT_NE(packed.find("stat()"), std::string::npos) << packed;
    EXPECT_NE(packed.find("plain"), std::string::npos) << packed;
    // Generated names: two calls give two folders.
    std::snprintf(buffer, sizeof buffer, "%s", parent.c_str());
    ASSERT_TRUE(MakeWorkDir(buffer, nullptr));
    std::string first = buffer;
    std::snprintf(buffer, sizeof buffer, "%s", parent.c_str());
    ASSERT_TRUE(MakeWorkDir(buffer, nullptr));
    EXPECT_NE(std::string(buffer), first);
    char generated[32];
    std::snprintf(generated, sizeof generated, "zorva%x_1", unsigned(getpid()));
    EXPECT_NE(std::string(buffer).find(generated), std::string::npos) << buffer;
    // A parent that is too long fails with the packed text of the check.
    std::string deep = parent + std::string(250, 'd') + "/";
    std::snprintf(buffer, sizeof buffer, "%s", deep.c_str());
    EXPECT_FALSE(MakeWorkDir(buffer, "x"));
    EXPECT_NE(std::string(buffer).find("FILE_1_715"), std::string::npos) << buffer;
    // "!Tmp\" is the work directory.
    RemoveWorkDir();
    std::string work = native(GetWorkDir());
    std::snprintf(buffer, sizeof buffer, "!Tmp\\");
    ASSERT_TRUE(MakeTerminalWorkDir(buffer, "job"));
    EXPECT_TRUE(is_dir(work + "/job"));
    RemoveWorkDir();
}
