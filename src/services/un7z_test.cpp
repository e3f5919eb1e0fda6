// 7z unpacking of archives that `7zz a` makes at test time, each tree compared with what
// `7zz x` unpacks from the same archive; the slots' refusals called directly.
#include "services/un7z.h"

#include "basekit/file_layer.h"
#include "testing/shell.h"
#include "testing/temp_dir.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <algorithm>
#include <ctime>
#include <map>
#include <string>
#include <vector>

namespace {

struct Report {
    int32_t code;
    std::string path;
};

struct Seen {
    std::vector<Report> errors;
    std::vector<std::pair<int32_t, std::string>> progress;
    int32_t cancel_at = -1; // the percent answered with 0
};

void on_error(int32_t code, int32_t zero, const char* unused, const char* path, void* data) {
    EXPECT_EQ(zero, 0);
    EXPECT_EQ(unused, nullptr);
    static_cast<Seen*>(data)->errors.push_back({code, path ? path : "(none)"});
}

int32_t on_progress(int32_t percent, void* data, const char* path) {
    auto* s = static_cast<Seen*>(data);
    s->progress.emplace_back(percent, path);
    return percent == s->cancel_at ? 0 : 1;
}

// Every file and directory under `root`: relative path -> content ("<dir>" for directories).
void walk(const std::string& root, const std::string& rel,
          std::map<std::string, std::string>& out) {
    DIR* d = ::opendir((root + rel).c_str());
    if (!d)
        return;
    while (dirent* e = ::readdir(d)) {
        std::string name = e->d_name;
        if (name == "." || name == "..")
            continue;
        std::string r = rel + "/" + name;
        struct stat st {};
        ::lstat((root + r).c_str(), &st);
        if (S_ISDIR(st.st_mode)) {
            out[r] = "<dir>";
            walk(root, r, out);
        } else {
            out[r] = zt::read_whole(root + r);
        }
    }
    ::closedir(d);
}

std::map<std::string, std::string> tree(const std::string& root) {
    std::map<std::string, std::string> out;
    walk(root, "", out);
    return out;
}

class Un7zTest : public zt::TempDirTest {
  protected:
    std::string file(const std::string& rel, const std::string& content, std::time_t mtime = 0) {
        std::string path = tmp.file(rel);
        for (std::size_t i = tmp.path().size() + 1; i < path.size(); ++i)
            if (path[i] == '/')
                ::mkdir(path.substr(0, i).c_str(), 0755);
        tmp.write(rel, content);
        if (mtime) {
            struct utimbuf u {
                mtime, mtime
            };
            ::utime(path.c_str(), &u);
        }
        return path;
    }
    // An archive of the folder `src` (names relative to it), made by 7-Zip.
    std::string archive(const std::string& src, const std::string& name) {
        std::string out;
        EXPECT_EQ(
            zt::shell(tmp.path(),
                      "cd '" + src + "' && 7zz a -bd -y '" + tmp.file(name) + "' . >/dev/null",
                      &out),
            0)
            << zt::read_whole(tmp.file("stderr.txt"));
        return tmp.file(name);
    }
    // What 7-Zip itself unpacks from the archive.
    std::map<std::string, std::string> reference(const std::string& arch) {
        std::string ref = tmp.file("reference");
        EXPECT_EQ(zt::shell(tmp.path(), "rm -rf '" + ref + "' && 7zz x -bd -y -o'" + ref + "' '" +
                                            arch + "' >/dev/null"),
                  0);
        return tree(ref);
    }
    int32_t extract(const std::string& arch, const std::string& dest, Seen& seen,
                    bool with_progress = true) {
        return Un7zExtract(arch.c_str(), dest.c_str(), nullptr,
                           with_progress ? on_progress : nullptr, &seen, on_error, &seen);
    }
};

TEST_F(Un7zTest, NestedFoldersAsSevenZipUnpacksThem) {
    file("src/top.txt", "top");
    file("src/a/b/c/deep.txt", std::string(100000, 'd'));
    file("src/a/side.bin", std::string("\0\1\2\3", 4));
    ::mkdir(tmp.file("src/empty").c_str(), 0755);
    std::string arch = archive("src", "nested.7z");
    Seen seen;
    ASSERT_EQ(extract(arch, tmp.file("out"), seen), 0);
    EXPECT_TRUE(seen.errors.empty());
    EXPECT_EQ(tree(tmp.file("out")), reference(arch));
    struct stat st {};
    ASSERT_EQ(::stat(tmp.file("out/top.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "created 0600";
}

TEST_F(Un7zTest, TheDestinationWithOrWithoutATrailingSeparator) {
    file("src/x/one.txt", "1");
    file("src/two.txt", "2");
    std::string arch = archive("src", "sep.7z");
    std::vector<std::vector<std::string>> paths;
    for (std::string suffix : {"", "\\", "/"}) {
        std::string dir = tmp.file("d" + std::to_string(paths.size()));
        std::string dest = dir + suffix;
        SCOPED_TRACE(dest);
        Seen seen;
        ASSERT_EQ(extract(arch, dest, seen), 0);
        std::vector<std::string> p;
        for (auto& [percent, path] : seen.progress)
            p.push_back(path.substr(dir.size() + 1)); // after the destination's separator
        paths.push_back(p);
        EXPECT_EQ(tree(dir), reference(arch));
    }
    EXPECT_EQ(paths[0], paths[1]);
    EXPECT_EQ(paths[0], paths[2]);
    ASSERT_FALSE(paths[0].empty());
    EXPECT_EQ(paths[0].back(), "x\\one.txt");
}

TEST_F(Un7zTest, ProgressOfThreeItemsAndACancel) {
    file("src/1.txt", "one");
    file("src/2.txt", "two");
    file("src/3.txt", "three");
    std::string arch = archive("src", "three.7z");
    Seen seen;
    ASSERT_EQ(extract(arch, tmp.file("all"), seen), 0);
    std::vector<int32_t> percents;
    for (auto& p : seen.progress)
        percents.push_back(p.first);
    EXPECT_EQ(percents, (std::vector<int32_t>{33, 66}));

    Seen cancel;
    cancel.cancel_at = 33;
    EXPECT_EQ(extract(arch, tmp.file("cut"), cancel), 1);
    EXPECT_TRUE(cancel.errors.empty() || cancel.errors[0].code == 18);
    EXPECT_EQ(tree(tmp.file("cut")).size(), 1u) << "only the first item";
}

TEST_F(Un7zTest, FileTimesAreSetAsSevenZipListsThem) {
    std::time_t when = 1577934245; // 2020-01-02 03:04:05 UTC
    file("src/dated.txt", "dated", when);
    std::string arch = archive("src", "dated.7z");
    std::string listing;
    ASSERT_EQ(zt::shell(tmp.path(), "7zz l -slt '" + arch + "'", &listing), 0);
    std::tm tm{};
    localtime_r(&when, &tm);
    char shown[32];
    std::strftime(shown, sizeof shown, "Modified = %Y-%m-%d %H:%M:%S", &tm);
    EXPECT_NE(listing.find(shown), std::string::npos) << listing;
    Seen seen;
    ASSERT_EQ(extract(arch, tmp.file("out"), seen), 0);
    struct stat st {};
    ASSERT_EQ(::stat(tmp.file("out/dated.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtime, when);
}

TEST_F(Un7zTest, AFileThatCannotBeCreatedIsReportedWithItsPath) {
    file("src/locked.txt", "new");
    std::string arch = archive("src", "locked.7z");
    // A read-only file in the way: the platform keeps it even from root.
    file("out/locked.txt", "old");
    ASSERT_EQ(_Chmod(tmp.file("out/locked.txt").c_str(), 0), 0);
    Seen seen;
    EXPECT_EQ(extract(arch, tmp.file("out"), seen), 1);
    ASSERT_FALSE(seen.errors.empty());
    EXPECT_EQ(seen.errors[0].code, 3);
    EXPECT_EQ(seen.errors[0].path, tmp.file("out") + "\\locked.txt");
    EXPECT_EQ(zt::read_whole(tmp.file("out/locked.txt")), "old");
}

TEST_F(Un7zTest, ADestinationOnAnUnmappedDriveReportsItsFirstLevel) {
    file("src/d/f.txt", "x");
    std::string arch = archive("src", "drive.7z");
    Seen seen;
    EXPECT_EQ(extract(arch, "Q:\\nowhere", seen), 1);
    ASSERT_FALSE(seen.errors.empty());
    EXPECT_EQ(seen.errors[0].code, 2);
    EXPECT_EQ(seen.errors[0].path, "Q:");
}

TEST_F(Un7zTest, AMissingArchiveIsReportedInTheCallersForm) {
    Seen seen;
    EXPECT_EQ(extract(tmp.file("missing.7z"), tmp.file("out"), seen), 1);
    ASSERT_FALSE(seen.errors.empty());
    bool named = false;
    for (const Report& r : seen.errors)
        named = named || r.path == tmp.file("missing.7z");
    EXPECT_TRUE(named);
}

TEST_F(Un7zTest, TheSlotsRefuseNamesThatLeaveTheDestination) {
    std::string dest = tmp.file("dest");
    ::mkdir(dest.c_str(), 0755);
    Seen seen;
    Un7zTable t;
    Un7zInit(&t, dest.c_str(), nullptr, nullptr, on_error, &seen);
    auto before = tree(tmp.path());
    for (const char* bad : {"../x", "a/../../x", "a\\..\\../x", "C:x", "/abs", "\\abs", ".."}) {
        SCOPED_TRACE(bad);
        seen.errors.clear();
        EXPECT_EQ(Un7zOpen(&t, bad, 1, 50), -1);
        ASSERT_EQ(seen.errors.size(), 1u);
        EXPECT_EQ(seen.errors[0].code, 3);
        EXPECT_EQ(Un7zMakeDir(&t.table, bad), 2);
        EXPECT_EQ(seen.errors.back().code, 2);
        Un7zSetTimes(&t, bad, 1, 0, 0, 0x01D5C0A0, 0, 0);
    }
    EXPECT_EQ(tree(tmp.path()), before) << "nothing made anywhere";

    // Names inside are taken, with either separator.
    seen.errors.clear();
    EXPECT_EQ(Un7zMakeDir(&t.table, "a\\b"), 0);
    int fd = Un7zOpen(&t, "a\\b/c.txt", 1, 50);
    ASSERT_GE(fd, 0);
    uint64_t n = 2;
    EXPECT_EQ(Un7zWrite(&t, fd, "hi", &n), 0);
    EXPECT_EQ(n, 2u);
    uint64_t size = 0;
    EXPECT_EQ(Un7zSize(&t, fd, &size), 0);
    EXPECT_EQ(size, 2u);
    int64_t pos = 0;
    EXPECT_EQ(Un7zSeek(&t, fd, &pos, 2), 0);
    EXPECT_EQ(pos, 2);
    EXPECT_EQ(Un7zClose(&t, fd), 0);
    EXPECT_EQ(zt::read_whole(dest + "/a/b/c.txt"), "hi");
    EXPECT_TRUE(seen.errors.empty());
    EXPECT_EQ(Un7zMakeDir(&t.table, ""), 0) << "the destination itself";
}

TEST_F(Un7zTest, ALinkPlantedInTheDestinationRedirectsNothing) {
    file("src/link/f.txt", "through the link");
    file("src/link2.txt", "the file itself");
    std::string arch = archive("src", "link.7z");
    std::string dest = tmp.file("dest");
    ::mkdir(dest.c_str(), 0755);
    ::mkdir(tmp.file("outside").c_str(), 0755);
    ASSERT_EQ(::symlink(tmp.file("outside").c_str(), (dest + "/link").c_str()), 0);
    std::string victim = file("outside/victim.txt", "keep");
    ASSERT_EQ(::symlink(victim.c_str(), (dest + "/link2.txt").c_str()), 0);
    Seen seen;
    EXPECT_EQ(extract(arch, dest, seen), 1);
    EXPECT_EQ(tree(tmp.file("outside")).size(), 1u) << "nothing written outside";
    EXPECT_EQ(zt::read_whole(victim), "keep");
    ASSERT_FALSE(seen.errors.empty());
    EXPECT_TRUE(seen.errors[0].code == 2 || seen.errors[0].code == 3);

    // Called directly, the slots refuse both.
    Un7zTable t;
    Un7zInit(&t, dest.c_str(), nullptr, nullptr, on_error, &seen);
    EXPECT_EQ(Un7zOpen(&t, "link\\g.txt", 1, 10), -1);
    EXPECT_EQ(Un7zOpen(&t, "link2.txt", 1, 10), -1);
    EXPECT_EQ(Un7zMakeDir(&t.table, "link\\sub"), 2);
    EXPECT_EQ(tree(tmp.file("outside")).size(), 1u);
    // Nor is a time set through a link, the last name's or a folder's, in any letter case.
    const struct timespec kept[2] = {{1000000000, 0}, {1100000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, victim.c_str(), kept, 0), 0);
    for (const char* name : {"link2.txt", "LINK2.TXT", "link\\victim.txt", "LINK\\victim.txt"}) {
        SCOPED_TRACE(name);
        Un7zSetTimes(&t, name, 1, 0, 0, 0x01D5C0A0, 0, 0);
        struct stat st {};
        ASSERT_EQ(::stat(victim.c_str(), &st), 0);
        EXPECT_EQ(st.st_mtime, 1100000000);
    }
}

TEST_F(Un7zTest, MakeDirs) {
    Seen seen;
    EXPECT_EQ(Un7zMakeDirs("", on_error, &seen), 0);
    std::string deep = tmp.file("m/n/o/");
    EXPECT_EQ(Un7zMakeDirs(deep.c_str(), on_error, &seen), 1);
    EXPECT_EQ(Un7zMakeDirs(deep.c_str(), on_error, &seen), 1) << "existing levels are fine";
    struct stat st {};
    EXPECT_EQ(::stat(tmp.file("m/n/o").c_str(), &st), 0);
    EXPECT_EQ(Un7zMakeDirs("Q:\\a\\b", on_error, &seen), 2);
    ASSERT_EQ(seen.errors.size(), 1u);
    EXPECT_EQ(seen.errors[0].path, "Q:");
}

} // namespace
