// The tar reader against archives made by Python's tarfile and by the tar command, each
// unpacked tree compared with the archive's own listing by the Python checker.
#include "javart/tar_reader.h"

#include "basekit/diag_log_testing.h"
#include "basekit/file_layer.h"
#include "basekit/heap.h"
#include "testing/child.h"
#include "testing/shell.h"
#include "testing/small_disk.h"
#include "testing/temp_dir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <dirent.h>
#include <set>
#include <string>
#include <sys/stat.h>

namespace {

std::string script() { return std::string("python3 '") + TAR_ARCHIVES_PY + "' "; }

class TarReader : public zt::TempDirTest {
  protected:
    // Makes the archive `kind` as `name` in the test directory; its path.
    std::string make(const std::string& kind, const std::string& name) {
        std::string out;
        EXPECT_EQ(zt::shell(tmp.path(), script() + "make " + kind + " '" + name + "'", &out), 0)
            << zt::read_whole(tmp.file("stderr.txt"));
        return tmp.file(name);
    }
    // The checker's verdict on `dest` against `archive`.
    std::string check(const std::string& archive, const std::string& dest,
                      const std::string& prefix) {
        std::string out;
        zt::shell(tmp.path(), script() + "check '" + archive + "' '" + dest + "' " + prefix, &out);
        return out + zt::read_whole(tmp.file("stderr.txt"));
    }
    // The names in a directory of the test's.
    std::set<std::string> names(const std::string& dir) {
        std::set<std::string> out;
        DIR* d = opendir(tmp.file(dir).c_str());
        while (dirent* e = d ? readdir(d) : nullptr)
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
                out.insert(e->d_name);
        if (d)
            closedir(d);
        return out;
    }
};

TEST_F(TarReader, ArchivesOfTarfileUnpackAsTheirListingSays) {
    ASSERT_EQ(::mkdir(tmp.file("box").c_str(), 0700), 0);
    for (const char* kind : {"gnu", "pax"}) {
        SCOPED_TRACE(kind);
        const std::string archive = make(kind, std::string(kind) + ".tgz");
        const std::string dest = tmp.file("box/" + std::string(kind) + "-out");
        ASSERT_EQ(TarGzExtract(archive.c_str(), "miscw", dest.c_str()), 0);
        EXPECT_EQ(check(archive, dest, "miscw"), "OK\n");
    }
    // Members outside the prefix went nowhere: not beside the destination either.
    EXPECT_EQ(names("box"), (std::set<std::string>{"gnu-out", "pax-out"}));
    struct stat st;
    ASSERT_EQ(::stat(tmp.file("box/gnu-out/jrew/bin/java").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat(tmp.file("box/gnu-out/jrew/readonly").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0400u);
}

// Long and non-ASCII names in the three forms of tarfile (pax "path" records, GNU "L" members,
// the ustar prefix field): each archive unpacks as its listing says, and all three to the same
// tree.
TEST_F(TarReader, LongAndPolishNamesUnpackTheSameInEveryForm) {
    std::string first_tree;
    for (const char* form : {"pax", "gnu", "ustar"}) {
        SCOPED_TRACE(form);
        const std::string kind = std::string("names-") + form;
        const std::string archive = make(kind, kind + ".tgz");
        const std::string dest = tmp.file(kind + "-out");
        ASSERT_EQ(TarGzExtract(archive.c_str(), "miscw", dest.c_str()), 0);
        EXPECT_EQ(check(archive, dest, "miscw"), "OK\n");
        EXPECT_EQ(zt::read_whole(dest + "/jrew/za\u017c\u00f3\u0142\u0107.txt"),
                  "za\u017c\u00f3\u0142\u0107");
        // Every name below the destination, with its mode and a file's size (the checker
        // compared the times of the archive's members).
        std::string tree;
        ASSERT_EQ(zt::shell(tmp.path(),
                            "find '" + dest + "' -mindepth 1 -type d -printf '%P/ %m\\n' -o "
                                              "-printf '%P %s %m\\n' | LC_ALL=C sort",
                            &tree),
                  0);
        if (first_tree.empty())
            first_tree = tree;
        EXPECT_EQ(tree, first_tree);
    }
    EXPECT_NE(first_tree.find("\njrew/\u0142\u0105ka 10 700\n"), std::string::npos) << first_tree;
}

TEST_F(TarReader, ArchivesOfTheTarCommandUnpackAsTheirListingSays) {
    const std::string tree =
        "mkdir -p src/miscw/jrew/bin src/miscw/jrew/lib/" + std::string(120, 'q') +
        " && printf java > src/miscw/jrew/bin/java && chmod 755 src/miscw/jrew/bin/java"
        " && head -c 300000 /dev/urandom > src/miscw/jrew/lib/modules"
        " && : > src/miscw/jrew/empty"
        " && printf deep > src/miscw/jrew/lib/" +
        std::string(120, 'q') +
        "/file"
        " && touch -d @1500000000 src/miscw/jrew/lib/modules src/miscw/jrew/bin"
        " && ln -s bin/java src/miscw/jrew/link"
        " && tar -C src -czf cmd.tgz miscw && tar -C src -cf cmd.tar miscw";
    ASSERT_EQ(zt::shell(tmp.path(), tree), 0) << zt::read_whole(tmp.file("stderr.txt"));
    for (const char* archive : {"cmd.tgz", "cmd.tar"}) {
        SCOPED_TRACE(archive);
        const std::string dest = tmp.file(std::string(archive) + "-out");
        ASSERT_EQ(TarGzExtract(tmp.file(archive).c_str(), "miscw", dest.c_str()), 0);
        EXPECT_EQ(check(tmp.file(archive), dest, "miscw"), "OK\n");
    }
}

TEST_F(TarReader, NamesThatLeaveTheDestinationAreNotWritten) {
    const std::string archive = make("unsafe", "unsafe.tgz");
    // With the prefix, and with no prefix at all (every name then counts).
    // Everything happens in a box, where nothing else is written (the log is elsewhere).
    for (const char* dir : {"box", "box/a", "box/a/b", "box/c"})
        ASSERT_EQ(::mkdir(tmp.file(dir).c_str(), 0700), 0);
    ASSERT_EQ(TarGzExtract(archive.c_str(), "miscw", tmp.file("box/a/b/miscw").c_str()), 0);
    ASSERT_EQ(TarGzExtract(archive.c_str(), "", tmp.file("box/c/d").c_str()), 0);
    EXPECT_EQ(zt::read_whole(tmp.file("box/a/b/miscw/jrew/ok")), "fine");
    EXPECT_EQ(zt::read_whole(tmp.file("box/c/d/miscw/jrew/ok")), "fine");
    EXPECT_EQ(names("box"), (std::set<std::string>{"a", "c"}));
    std::string listing;
    zt::shell(tmp.file("box"), "find a c | sort", &listing);
    EXPECT_EQ(listing, "a\na/b\na/b/miscw\na/b/miscw/jrew\na/b/miscw/jrew/ok\n"
                       "c\nc/d\nc/d/miscw\nc/d/miscw/jrew\nc/d/miscw/jrew/ok\n");
    struct stat st;
    EXPECT_NE(::lstat("/abs/file", &st), 0);
}

TEST_F(TarReader, ALongNameThatItsHeaderDoesNotBeginWithFails) {
    const std::string archive = make("badlong", "badlong.tgz");
    logtest::LogCapture log(tmp);
    EXPECT_EQ(TarGzExtract(archive.c_str(), "miscw", tmp.file("out").c_str()), -1);
    EXPECT_NE(log.text().find("bad long name"), std::string::npos) << log.text();
    // The member is not written; the next one is.
    EXPECT_EQ(zt::read_whole(tmp.file("out/after")), "after");
    struct stat st;
    EXPECT_NE(::stat(tmp.file("out/jrew").c_str(), &st), 0);
}

TEST_F(TarReader, BrokenArchivesFail) {
    const std::string good = make("gnu", "gnu.tgz");
    // Its third block is the first pax header, the fourth that header's records.
    make("names-pax", "pax.tgz");
    struct Case {
        const char* name;
        std::string make; // shell command making the archive `name` from gnu.tgz
    } cases[] = {
        // Cut inside a file's data.
        {"cut.tar", "gzip -dc gnu.tgz | head -c 200000 > cut.tar"},
        // Cut inside a header block.
        {"short.tar", "gzip -dc gnu.tgz | head -c 1300 > short.tar"},
        // A mode field holding a letter.
        {"mode.tar",
         "gzip -dc gnu.tgz > mode.tar && printf 9 | dd of=mode.tar bs=1 seek=101 conv=notrunc"},
        // A pax record longer than its header.
        {"record.tar",
         "gzip -dc pax.tgz > record.tar && printf 9 | dd of=record.tar bs=1 seek=1536 conv=notrunc"},
        // A pax header of more than a mebibyte.
        {"extended.tar", "gzip -dc pax.tgz > extended.tar && printf 00004000001 | "
                         "dd of=extended.tar bs=1 seek=1148 conv=notrunc"},
        // A gzip stream whose compressed data is damaged.
        {"bad.tgz", "head -c 40 gnu.tgz > bad.tgz && head -c 4000 /dev/zero >> bad.tgz"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(zt::shell(tmp.path(), c.make + " 2>/dev/null"), 0);
        logtest::LogCapture log(tmp);
        EXPECT_EQ(TarGzExtract(tmp.file(c.name).c_str(), "miscw",
                               tmp.file(std::string(c.name) + "-out").c_str()),
                  -1);
        EXPECT_NE(log.text().find("broken archive"), std::string::npos) << log.text();
    }
    // A file cut short is not left behind as if it were whole.
    struct stat st;
    EXPECT_NE(::stat(tmp.file("cut.tar-out/jrew/lib/modules").c_str(), &st), 0);
    EXPECT_NE(good, "");
}

TEST_F(TarReader, TheArchiveIsFoundUnderItsEndingsInOrder) {
    const std::string base = tmp.file("jre-windows");
    EXPECT_EQ(FindArchiveVariant(base.c_str()), nullptr);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(TarGzExtract(base.c_str(), "miscw", tmp.file("out").c_str()), -1);

    // A directory under a name is passed over.
    ASSERT_EQ(::mkdir(base.c_str(), 0700), 0);
    make("gnu", "jre-windows.tgz");
    make("gnu", "jre-windows.tar.gz");
    const struct {
        const char* remove; // removed before the look
        const char* found;
    } steps[] = {{nullptr, ".tar.gz"}, {".tar.gz", ".tgz"}, {".tgz", nullptr}};
    for (const auto& step : steps) {
        if (step.remove) {
            ASSERT_EQ(::unlink((base + step.remove).c_str()), 0);
        }
        char* found = FindArchiveVariant(base.c_str());
        if (step.found) {
            ASSERT_NE(found, nullptr);
            EXPECT_EQ(std::string(found), base + step.found);
        } else {
            EXPECT_EQ(found, nullptr);
        }
        Afree(found);
    }
    make("gnu", "jre-windows.tar.gz");
    EXPECT_EQ(TarGzExtract(base.c_str(), "miscw", tmp.file("out").c_str()), 0);
    EXPECT_EQ(zt::read_whole(tmp.file("out/jrew/bin/java")), "#!/bin/sh\necho java\n");
}

TEST_F(TarReader, AnArchiveThatCannotBeOpenedGivesOne) {
    const std::string archive = make("gnu", "held.tgz");
    // Held open by another open that shares nothing.
    const int fd = _Open(archive.c_str(), _O_RDONLY | OPEN_DENY_RW);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(TarGzExtract(archive.c_str(), "miscw", tmp.file("out").c_str()), 1);
    _Close(fd);
}

TEST_F(TarReader, AFailedWriteDeletesTheFile) {
    if (zt::in_child()) {
        zt::SmallDisk disk(tmp.file("disk"), 64 * 1024);
        if (!disk.ok()) {
            zt::SmallDisk::report_unavailable(disk.why());
            GTEST_SKIP();
        }
        const std::string archive = make("gnu", "gnu.tgz");
        logtest::LogCapture log(tmp);
        EXPECT_EQ(TarGzExtract(archive.c_str(), "miscw", (disk.path() + "/miscw").c_str()), -1);
        EXPECT_NE(log.text().find("failed fwrite"), std::string::npos) << log.text();
        // The big file did not fit and is gone; the small ones before it are there.
        struct stat st;
        EXPECT_NE(::stat((disk.path() + "/miscw/jrew/lib/modules").c_str(), &st), 0);
        EXPECT_EQ(zt::read_whole(disk.path() + "/miscw/jrew/late/inside"), "inside");
        return;
    }
    zt::SmallDisk::run_in_child();
}

TEST(TarOctal, FieldsAreOctalWithBlanksAndAnEndingNul) {
    const struct {
        const char* field;
        int width;
        int64_t value;
    } cases[] = {
        {"0000644", 8, 0644},
        {"  644  ", 8, 0644},
        {"00000000017\0", 12, 017},
        {"7\0"
         "99",
         4, 7},     // a NUL ends the field
        {"", 8, 0}, // empty
        {"77777777777", 11, 077777777777},
        {"0008", 4, -1}, // not an octal digit
        {"12a", 3, -1},
        {"1234", 2, 012}, // only the width counts
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field);
        EXPECT_EQ(TarOctal(c.field, c.width), c.value);
    }
}

TEST_F(TarReader, PendingEntriesAreAppliedNewestFirst) {
    const std::string file = tmp.write("f", "x");
    TarPendingList list{nullptr};
    ASSERT_EQ(TarPendingPush(&list, file.c_str(), 0644, 1000), 0);
    ASSERT_EQ(TarPendingPush(&list, file.c_str(), 0755, 2000), 0);
    EXPECT_EQ(TarPendingApply(&list), 0);
    EXPECT_EQ(list.head, nullptr);
    struct stat st;
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    // The entry pushed first was applied last.
    EXPECT_EQ(st.st_mtime, 1000);
    // A missing path fails and the list is emptied all the same.
    ASSERT_EQ(TarPendingPush(&list, tmp.file("missing").c_str(), 0644, 1000), 0);
    EXPECT_EQ(TarPendingApply(&list), -1);
    EXPECT_EQ(list.head, nullptr);
}

TEST_F(TarReader, DirectoriesAreMadeOnlyFromTheStartingPoint) {
    const std::string dest = tmp.file("dest");
    // The destination's parent exists: the destination and what lies under it are made.
    EXPECT_TRUE(MakeDirsUnder((dest + "/a/b").c_str(), "miscw", dest.c_str()));
    struct stat st;
    EXPECT_EQ(::stat((dest + "/a/b").c_str(), &st), 0);
    // Above the destination nothing is made.
    const std::string far = tmp.file("x/y/dest");
    EXPECT_FALSE(MakeDirsUnder((far + "/a").c_str(), nullptr, far.c_str()));
    EXPECT_NE(::stat(tmp.file("x").c_str(), &st), 0);
    // A file in the way.
    tmp.write("file", "");
    EXPECT_FALSE(MakeDirsUnder(tmp.file("file").c_str(), nullptr, nullptr));
    EXPECT_EQ(SetFileModTime((dest + "/a").c_str(), 1234567), 0);
    ASSERT_EQ(::stat((dest + "/a").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtime, 1234567);
}

} // namespace
