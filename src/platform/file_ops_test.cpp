#include "platform/file_ops.h"

#include "platform/last_error.h"
#include "testing/temp_dir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;
using namespace zplat;

std::unique_ptr<File> hold(const std::string& path, unsigned share) {
    OpenRequest rq;
    rq.share = share;
    return File::open(path, rq);
}

std::vector<std::string> names_in(const std::string& dir) {
    std::vector<std::string> v;
    for (const auto& e : fs::directory_iterator(dir))
        v.push_back(e.path().filename().string());
    std::sort(v.begin(), v.end());
    return v;
}

using FileOps = zt::TempDirTest;

TEST_F(FileOps, RenameNeverReplacesUnlessAsked) {
    std::string a = tmp.write("a", "A"), b = tmp.write("b", "B");
    errno = 0;
    EXPECT_FALSE(move_file(a, b));
    EXPECT_EQ(last_error(), kErrorAlreadyExists);
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(zt::TempDir::read(a), "A");
    EXPECT_EQ(zt::TempDir::read(b), "B");
    EXPECT_FALSE(move_file(a, tmp.file("B"))); // taken in other letter case too
    EXPECT_EQ(last_error(), kErrorAlreadyExists);

    ASSERT_TRUE(move_file(a, b, true));
    EXPECT_EQ(zt::TempDir::read(b), "A");
    EXPECT_FALSE(fs::exists(a));
    fs::create_hard_link(b, a); // two names of one file: the old name still goes
    ASSERT_TRUE(move_file(a, b, true));
    EXPECT_FALSE(fs::exists(a));
    EXPECT_EQ(zt::TempDir::read(b), "A");

    // Only the letter case changes; renaming to itself does nothing.
    ASSERT_TRUE(move_file(tmp.file("b"), tmp.file("Name.TXT")));
    ASSERT_TRUE(move_file(tmp.file("name.txt"), tmp.file("NAME.txt")));
    ASSERT_TRUE(move_file(tmp.file("NAME.txt"), tmp.file("NAME.txt")));
    EXPECT_EQ(names_in(tmp.path()), std::vector<std::string>{"NAME.txt"});

    fs::create_directory(tmp.file("dir"));
    EXPECT_FALSE(move_file(tmp.file("NAME.txt"), tmp.file("dir"), true));
    EXPECT_EQ(last_error(), kErrorAccessDenied);
    EXPECT_FALSE(move_file(tmp.file("NAME.txt"), tmp.file("none/x")));
    EXPECT_EQ(last_error(), kErrorPathNotFound);
    EXPECT_FALSE(move_file(tmp.file("none"), tmp.file("x")));
    EXPECT_EQ(last_error(), kErrorFileNotFound);
    ASSERT_TRUE(move_file(tmp.file("dir"), tmp.file("dir2"))); // directories move too
    EXPECT_TRUE(fs::is_directory(tmp.file("dir2")));
}

TEST_F(FileOps, OpenFilesAreDeletedOrRenamedOnlyWithShareDelete) {
    std::string f = tmp.write("f", "x");
    {
        auto h = hold(f, kShareRead | kShareWrite);
        ASSERT_TRUE(h);
        errno = 0;
        EXPECT_FALSE(delete_file(f));
        EXPECT_EQ(last_error(), kErrorSharingViolation);
        EXPECT_EQ(errno, EBUSY);
        EXPECT_FALSE(move_file(f, tmp.file("g")));
        EXPECT_EQ(last_error(), kErrorSharingViolation);
        std::string other = tmp.write("other", "o");
        EXPECT_FALSE(move_file(other, f, true)); // replacing deletes the target
        EXPECT_EQ(last_error(), kErrorSharingViolation);
        EXPECT_EQ(zt::TempDir::read(f), "x");
    }
    {
        auto h = hold(f, kShareRead | kShareWrite | kShareDelete);
        ASSERT_TRUE(h);
        ASSERT_TRUE(move_file(f, tmp.file("g")));
        ASSERT_TRUE(delete_file(tmp.file("G")));
    }
    EXPECT_FALSE(delete_file(tmp.file("g")));
    EXPECT_EQ(last_error(), kErrorFileNotFound);
    EXPECT_FALSE(delete_file(tmp.file("no/g")));
    EXPECT_EQ(last_error(), kErrorPathNotFound);
    fs::create_directory(tmp.file("dir"));
    errno = 0;
    EXPECT_FALSE(delete_file(tmp.file("dir")));
    EXPECT_EQ(last_error(), kErrorAccessDenied);
    EXPECT_EQ(errno, EISDIR);
    // A link goes, never its target.
    fs::create_symlink(tmp.file("other"), tmp.file("link"));
    ASSERT_TRUE(delete_file(tmp.file("link")));
    EXPECT_TRUE(fs::exists(tmp.file("other")));
}

TEST_F(FileOps, DirectoriesAndLinks) {
    fs::create_directory(tmp.file("sub"));
    tmp.write("sub/file", "x");
    tmp.write("plain", "y");
    auto in = [this](const char* name) { return tmp.file(name); };
    struct Case {
        const char* what;
        std::function<bool()> call;
        WinError code;
    };
    const Case cases[] = {
        {"create SUB", [&] { return create_directory(in("SUB")); }, kErrorAlreadyExists},
        {"create none/x", [&] { return create_directory(in("none/x")); }, kErrorPathNotFound},
        {"remove sub", [&] { return remove_directory(in("sub")); }, kErrorDirNotEmpty},
        {"remove plain", [&] { return remove_directory(in("plain")); }, kErrorDirectory},
        {"remove none", [&] { return remove_directory(in("none")); }, kErrorFileNotFound},
        {"link onto Sub/FILE", [&] { return create_hard_link(in("plain"), in("Sub/FILE")); },
         kErrorAlreadyExists},
        {"link none", [&] { return create_hard_link(in("none"), in("l")); }, kErrorFileNotFound},
        {"link to none/l", [&] { return create_hard_link(in("plain"), in("none/l")); },
         kErrorPathNotFound},
    };
    for (const auto& c : cases) {
        set_last_error(kErrorSuccess);
        EXPECT_FALSE(c.call()) << c.what;
        EXPECT_EQ(last_error(), c.code) << c.what;
    }

    ASSERT_TRUE(create_directory(tmp.file("new")));
    ASSERT_TRUE(create_hard_link(tmp.file("PLAIN"), tmp.file("new/second")));
    FileInfo info;
    ASSERT_TRUE(path_info(tmp.file("new/second"), info));
    EXPECT_EQ(info.links, 2u);
    ASSERT_TRUE(delete_file(tmp.file("new/second")));
    ASSERT_TRUE(remove_directory(tmp.file("NEW")));
    EXPECT_FALSE(fs::exists(tmp.file("new")));
    // A link to a directory is removed as a link.
    fs::create_directory_symlink(tmp.file("sub"), tmp.file("dirlink"));
    ASSERT_TRUE(remove_directory(tmp.file("dirlink")));
    EXPECT_TRUE(fs::exists(tmp.file("sub/file")));
}

TEST_F(FileOps, StatusAndAttributes) {
    std::string f = tmp.write("Data.bin", "12345");
    struct timespec times[2] = {{1000000000, 5}, {1200000000, 7}};
    ASSERT_EQ(utimensat(AT_FDCWD, f.c_str(), times, 0), 0);
    FileInfo info;
    ASSERT_TRUE(path_info(tmp.file("data.BIN"), info));
    EXPECT_EQ(info.attributes, kAttrNormal);
    EXPECT_EQ(info.size, 5u);
    EXPECT_EQ(info.access_time.tv_sec, 1000000000);
    EXPECT_EQ(info.write_time.tv_sec, 1200000000);
    EXPECT_EQ(info.write_time.tv_nsec, 7);
    struct stat st {};
    ASSERT_EQ(stat(f.c_str(), &st), 0);
    EXPECT_EQ(info.index, st.st_ino);
    auto h = hold(f, kShareRead | kShareWrite);
    ASSERT_TRUE(h);
    FileInfo by_handle;
    ASSERT_TRUE(h->info(by_handle));
    EXPECT_EQ(by_handle.volume, info.volume);
    EXPECT_EQ(by_handle.index, info.index);

    fs::create_directory(tmp.file("dir"));
    tmp.write(".hidden", "");
    fs::create_symlink(tmp.file("gone"), tmp.file("dangling"));
    fs::create_directory_symlink(tmp.file("dir"), tmp.file("dirlink"));
    struct Case {
        const char* name;
        std::uint32_t attributes;
    };
    const Case cases[] = {
        {"dir", kAttrDirectory},
        {".hidden", kAttrHidden},
        {"dangling", kAttrReparsePoint},
        {"dirlink", kAttrReparsePoint | kAttrDirectory},
    };
    for (const auto& c : cases)
        EXPECT_EQ(get_attributes(tmp.file(c.name)), c.attributes) << c.name;
    EXPECT_FALSE(path_info(tmp.file("dangling"), info)); // followed: nothing there
    EXPECT_EQ(last_error(), kErrorFileNotFound);
    EXPECT_EQ(get_attributes(tmp.file("none")), kInvalidAttributes);
    EXPECT_EQ(last_error(), kErrorFileNotFound);

    // Read-only is not kept for a directory.
    ASSERT_TRUE(set_attributes(tmp.file("dir"), kAttrReadOnly));
    EXPECT_EQ(get_attributes(tmp.file("dir")), kAttrDirectory);
}

// The status of a path as the status calls see it: the name as spelled first, else found
// without regard to letter case; a directory is not opened, a file is.
TEST_F(FileOps, OpenInfoOfNamesInAnyLetterCase) {
    tmp.write("Data.bin", "12345");
    fs::create_directory(tmp.file("Dir"));
    tmp.write("Dir/Inner.txt", "abc");
    struct Case {
        const char* name;
        bool ok;
        std::uint32_t attributes;
        std::uint64_t size;
        WinError code;
    };
    const Case cases[] = {
        {"Data.bin", true, kAttrNormal, 5, kErrorSuccess},
        {"DATA.BIN", true, kAttrNormal, 5, kErrorSuccess},
        {"dir", true, kAttrDirectory, 0, kErrorSuccess},
        {"DIR/inner.TXT", true, kAttrNormal, 3, kErrorSuccess},
        {"missing", false, 0, 0, kErrorFileNotFound},
        {"missing/x", false, 0, 0, kErrorPathNotFound},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FileInfo info;
        EXPECT_EQ(open_info(tmp.file(c.name), info), c.ok);
        if (c.ok) {
            EXPECT_EQ(info.attributes, c.attributes);
            if (!(c.attributes & kAttrDirectory)) {
                EXPECT_EQ(info.size, c.size);
            }
        } else {
            EXPECT_EQ(last_error(), c.code);
        }
    }
    // A file held without sharing is not examined, in whatever case it is named.
    auto h = hold(tmp.file("Data.bin"), 0);
    ASSERT_TRUE(h);
    FileInfo info;
    EXPECT_FALSE(open_info(tmp.file("data.bin"), info));
    EXPECT_EQ(last_error(), kErrorSharingViolation);
}

} // namespace
