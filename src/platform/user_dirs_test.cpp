#include "platform/user_dirs.h"

#include "platform/last_error.h"
#include "testing/temp_dir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace zplat;

// Sets or removes an environment variable for one scope.
class EnvVar {
  public:
    EnvVar(const char* name, const char* value) : name_(name) {
        const char* v = std::getenv(name);
        had_ = v != nullptr;
        old_ = v ? v : "";
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~EnvVar() {
        if (had_)
            setenv(name_, old_.c_str(), 1);
        else
            unsetenv(name_);
    }

  private:
    const char* name_;
    bool had_ = false;
    std::string old_;
};

mode_t mode_of(const std::string& p) {
    struct stat st {};
    EXPECT_EQ(lstat(p.c_str(), &st), 0) << p;
    return st.st_mode & 07777;
}

std::string uid_name() { return "zorva-" + std::to_string(geteuid()); }

using UserDirs = zt::TempDirTest;

TEST_F(UserDirs, PrivateDirectoryIsMadeOrRefused) {
    // A directory of our own with the others' bits in it: made private.
    std::string open_dir = tmp.file("open");
    fs::create_directory(open_dir);
    chmod(open_dir.c_str(), 0755);
    EXPECT_TRUE(ensure_private_dir(open_dir));
    EXPECT_EQ(mode_of(open_dir), 0700u);

    std::string fresh = tmp.file("fresh");
    EXPECT_TRUE(ensure_private_dir(fresh));
    EXPECT_EQ(mode_of(fresh), 0700u);

    struct Case {
        const char* name;
        std::function<void(const std::string&)> make;
        WinError code;
        int err;
        bool needs_root = false; // to give a directory to another user
    };
    const Case cases[] = {
        {"foreign",
         [](const std::string& p) {
             fs::create_directory(p);
             chmod(p.c_str(), 0700);
             ASSERT_EQ(chown(p.c_str(), 54321, 54321), 0);
         },
         kErrorAccessDenied, EACCES, true},
        {"link", [&](const std::string& p) { fs::create_directory_symlink(fresh, p); },
         kErrorAccessDenied, ELOOP},
        {"dangling",
         [&](const std::string& p) { fs::create_directory_symlink(tmp.file("nowhere"), p); },
         kErrorAccessDenied, ELOOP},
        {"file", [](const std::string& p) { std::ofstream(p) << "x"; }, kErrorDirectory, ENOTDIR},
        {"missing/deeper", [](const std::string&) {}, kErrorPathNotFound, ENOENT},
    };
    for (const auto& c : cases) {
        if (c.needs_root && geteuid() != 0)
            continue;
        std::string p = tmp.file(c.name);
        c.make(p);
        errno = 0;
        EXPECT_FALSE(ensure_private_dir(p)) << c.name;
        EXPECT_EQ(last_error(), c.code) << c.name;
        EXPECT_EQ(errno, c.err) << c.name;
    }
    EXPECT_FALSE(fs::exists(tmp.file("nowhere"))); // a link is never followed to create
}

TEST_F(UserDirs, TempDirectory) {
    // TMPDIR of our own (the fixture's) is taken as it stands.
    std::string out;
    ASSERT_TRUE(temp_dir(out, PathForm::native));
    EXPECT_EQ(out, tmp.path());
    ASSERT_TRUE(temp_dir(out));
    std::string expected = "C:" + tmp.path();
    for (char& c : expected)
        if (c == '/')
            c = '\\';
    EXPECT_EQ(out, expected);

    // A TMPDIR that others can write gets a private directory inside.
    std::string shared = tmp.file("shared");
    fs::create_directory(shared);
    chmod(shared.c_str(), 01777);
    {
        EnvVar v("TMPDIR", (shared + "/").c_str());
        ASSERT_TRUE(temp_dir(out, PathForm::native));
        EXPECT_EQ(out, shared + "/" + uid_name());
        EXPECT_EQ(mode_of(out), 0700u);
    }
    // ...and refuses one planted there by someone else.
    std::string shared2 = tmp.file("shared2");
    fs::create_directory(shared2);
    chmod(shared2.c_str(), 01777);
    fs::create_directory_symlink(tmp.path(), shared2 + "/" + uid_name());
    {
        EnvVar v("TMPDIR", shared2.c_str());
        EXPECT_FALSE(temp_dir(out));
        EXPECT_EQ(last_error(), kErrorAccessDenied);
    }

    // Without TMPDIR: /tmp/zorva-<uid>, private.
    EnvVar v("TMPDIR", nullptr);
    ASSERT_TRUE(temp_dir(out, PathForm::native));
    EXPECT_EQ(out, "/tmp/" + uid_name());
    EXPECT_EQ(mode_of(out), 0700u);
    struct stat st {};
    ASSERT_EQ(lstat(out.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, geteuid());
    ASSERT_TRUE(temp_dir(out));
    EXPECT_EQ(out, "C:\\tmp\\" + uid_name());
}

TEST_F(UserDirs, RuntimeDirectory) {
    std::string run = tmp.file("run");
    fs::create_directory(run);
    std::string out;
    {
        EnvVar v("XDG_RUNTIME_DIR", run.c_str());
        ASSERT_TRUE(runtime_dir(out, PathForm::native));
        EXPECT_EQ(out, run + "/zorva");
        EXPECT_EQ(mode_of(out), 0700u);
    }
    EnvVar v("XDG_RUNTIME_DIR", nullptr);
    std::string temp;
    ASSERT_TRUE(runtime_dir(out));
    ASSERT_TRUE(temp_dir(temp));
    EXPECT_EQ(out, temp);
}

TEST_F(UserDirs, DataDirectory) {
    struct Case {
        const char *appdata, *userprofile, *home;
        const char *windows, *native;
    };
    const Case cases[] = {
        {"C:\\Users\\u\\AppData\\", "/p", "/h", "C:\\Users\\u\\AppData", "/Users/u/AppData"},
        {"", "/p/", "/h", "C:\\p", "/p"},
        {nullptr, nullptr, "/h", "C:\\h", "/h"},
    };
    for (const auto& c : cases) {
        EnvVar a("APPDATA", c.appdata), u("USERPROFILE", c.userprofile), h("HOME", c.home);
        std::string out;
        ASSERT_TRUE(user_data_dir(out));
        EXPECT_EQ(out, c.windows);
        ASSERT_TRUE(user_data_dir(out, PathForm::native));
        EXPECT_EQ(out, c.native);
    }
    EnvVar a("APPDATA", nullptr), u("USERPROFILE", ""), h("HOME", nullptr);
    std::string out;
    EXPECT_FALSE(user_data_dir(out));
    EXPECT_EQ(last_error(), kErrorPathNotFound);
}

} // namespace
