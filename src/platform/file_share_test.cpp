#include "platform/file_share.h"

#include "platform/file_ops.h"
#include "platform/last_error.h"
#include "testing/child.h"
#include "testing/temp_dir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace zplat;

constexpr unsigned R = kAccessRead, W = kAccessWrite, RW = kAccessRead | kAccessWrite;
constexpr unsigned SR = kShareRead, SW = kShareWrite, SRW = kShareRead | kShareWrite,
                   SRWD = kShareRead | kShareWrite | kShareDelete;

std::unique_ptr<File> open_file(const std::string& path, unsigned access, unsigned share,
                                Disposition disp = Disposition::open_always,
                                bool delete_on_close = false) {
    OpenRequest rq;
    rq.access = access;
    rq.share = share;
    rq.disposition = disp;
    rq.delete_on_close = delete_on_close;
    return File::open(path, rq);
}

std::string contents(File& f) {
    std::string s(64, '\0');
    std::int64_t n = f.read_at(s.data(), s.size(), 0);
    s.resize(n < 0 ? 0 : static_cast<std::size_t>(n));
    return s;
}

// A child process running the same test, which holds what it opened until the parent lets
// it go.  The two talk over a pair of pipes whose numbers the child finds in ZT_SYNC.
class Holder {
  public:
    Holder(const std::string& tag, const std::string& path) {
        if (pipe2(to_child_, O_CLOEXEC) != 0 || pipe2(from_child_, O_CLOEXEC) != 0) {
            ADD_FAILURE() << "pipe2";
            return;
        }
        std::signal(SIGPIPE, SIG_IGN); // a child that died early must not take the test along
        // The child inherits its own two ends only.
        fcntl(to_child_[0], F_SETFD, 0);
        fcntl(from_child_[1], F_SETFD, 0);
        std::string sync =
            "ZT_SYNC=" + std::to_string(to_child_[0]) + "," + std::to_string(from_child_[1]);
        child_ = std::make_unique<zt::SpawnedChild>(
            std::vector<std::string>{sync, "ZT_PATH=" + path}, tag);
        ::close(to_child_[0]);
        ::close(from_child_[1]);
        char c;
        ready_ = ::read(from_child_[0], &c, 1) == 1; // EOF when the child failed first
    }
    ~Holder() {
        if (child_)
            release();
    }
    bool ready() const { return ready_; }
    zt::ChildResult release() {
        if (ready_ && ::write(to_child_[1], "x", 1) != 1)
            ADD_FAILURE() << "cannot release the child";
        ::close(to_child_[1]);
        zt::ChildResult r = child_->wait();
        ::close(from_child_[0]);
        child_.reset();
        return r;
    }

    // In the child: the file to open.
    static std::string path() { return std::getenv("ZT_PATH"); }
    // In the child: tells the parent it holds, then waits to be let go.
    static void hold() {
        int in = -1, out = -1;
        ASSERT_EQ(std::sscanf(std::getenv("ZT_SYNC"), "%d,%d", &in, &out), 2);
        ASSERT_EQ(::write(out, "r", 1), 1);
        char c;
        ASSERT_EQ(::read(in, &c, 1), 1);
    }

  private:
    int to_child_[2] = {-1, -1};
    int from_child_[2] = {-1, -1};
    std::unique_ptr<zt::SpawnedChild> child_;
    bool ready_ = false;
};

using FileShare = zt::TempDirTest;

struct ShareCase {
    unsigned access1, share1;
    bool doc1;
    unsigned access2, share2;
    bool doc2;
    bool compatible;
};

// Two opens agree when each one's access is allowed by the other's share mode.
const ShareCase kShareCases[] = {
    {R, SRW, false, R, SRW, false, true},
    {R, SR, false, W, SRW, false, false}, // the first denies writing
    {R, SR, false, R, SR, false, true},
    {R, SR, false, R, SRW, false, true},
    {W, SR, false, R, SRW, false, true},
    {W, SR, false, R, SR, false, false}, // the second denies the first's writing
    {W, SR, false, W, SR, false, false},
    {RW, 0, false, R, SRW, false, false},
    {R, SW, false, W, SRW, false, true},
    {R, SW, false, R, SRW, false, false},
    {W, SRW, false, W, SRW, false, true},
    {R, SRWD, true, R, SRW, false, false}, // deleting, against one that denies it
    {R, SRW, false, R, SRWD, true, false},
    {R, SRWD, false, R, SRWD, true, true},
};

// The second open of a case, while the first holds the file: it succeeds exactly when the two
// are compatible, and a refusal is a sharing violation (EBUSY).
std::unique_ptr<File> second_open(const std::string& path, const ShareCase& c) {
    errno = 0;
    auto b = open_file(path, c.access2, c.share2, Disposition::open_existing, c.doc2);
    EXPECT_EQ(b != nullptr, c.compatible);
    if (!b) {
        EXPECT_EQ(last_error(), kErrorSharingViolation);
        EXPECT_EQ(errno, EBUSY);
    }
    return b;
}

TEST_F(FileShare, ModesBetweenTwoOpensOfOneProcess) {
    std::string path = tmp.write("f", "data");
    for (const auto& c : kShareCases) {
        SCOPED_TRACE(testing::Message() << "first " << c.access1 << "/" << c.share1 << " second "
                                        << c.access2 << "/" << c.share2);
        auto a = open_file(path, c.access1, c.share1, Disposition::open_existing, c.doc1);
        ASSERT_TRUE(a);
        auto b = second_open(path, c);
        // Whichever is closed, the share modes go with it.
        b.reset();
        a.reset();
        if (!fs::exists(path))
            tmp.write("f", "data");
        EXPECT_TRUE(open_file(path, RW, 0, Disposition::open_existing));
    }
}

// An open that makes the file holds the same share modes as one that finds it, whatever its
// access (a write-only one included, which reads nothing through its own descriptor).
TEST_F(FileShare, ModesOfAnOpenThatMadeTheFile) {
    int n = 0;
    for (const auto& c : kShareCases) {
        SCOPED_TRACE(testing::Message() << "first " << c.access1 << "/" << c.share1 << " second "
                                        << c.access2 << "/" << c.share2);
        const std::string path = tmp.file("made" + std::to_string(n++));
        auto a = open_file(path, c.access1, c.share1, Disposition::create_new, c.doc1);
        ASSERT_TRUE(a);
        second_open(path, c);
    }
}

// A write-only open of a regular file: reads are refused, and the descriptor handed on has
// exactly write access, at the open's position.  A pipe is opened write-only as it is.
TEST_F(FileShare, AWriteOnlyOpenOnlyWrites) {
    auto f = open_file(tmp.file("w"), W, SRW, Disposition::create_new);
    ASSERT_TRUE(f);
    ASSERT_EQ(f->write("abc", 3), 3);
    char c = 0;
    EXPECT_EQ(f->read(&c, 1), -1);
    EXPECT_EQ(last_error(), kErrorAccessDenied);
    EXPECT_EQ(f->read_at(&c, 1, 0), -1);
    const int d = f->dup_exact();
    ASSERT_GE(d, 0);
    EXPECT_EQ(fcntl(d, F_GETFL) & O_ACCMODE, O_WRONLY);
    EXPECT_NE(fcntl(d, F_GETFD) & FD_CLOEXEC, 0);
    EXPECT_EQ(lseek(d, 0, SEEK_CUR), 3);
    EXPECT_EQ(::read(d, &c, 1), -1);
    EXPECT_EQ(::write(d, "d", 1), 1);
    ::close(d);
    EXPECT_EQ(zt::TempDir::read(tmp.file("w")), "abcd");
    f.reset();
    auto g = open_file(tmp.file("W"), W, SRW, Disposition::open_existing);
    ASSERT_TRUE(g);
    EXPECT_EQ(g->read(&c, 1), -1);
    EXPECT_EQ(g->write("e", 1), 1);
    const int e = g->dup_exact();
    ASSERT_GE(e, 0);
    EXPECT_EQ(fcntl(e, F_GETFL) & O_ACCMODE, O_WRONLY);
    EXPECT_EQ(lseek(e, 0, SEEK_CUR), 1);
    ::close(e);
    g.reset();
    EXPECT_EQ(zt::TempDir::read(tmp.file("w")), "ebcd");

    const std::string fifo = tmp.file("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    auto p = open_file(fifo, W, SRW, Disposition::open_existing);
    ASSERT_TRUE(p);
    EXPECT_EQ(fcntl(p->fd(), F_GETFL) & O_ACCMODE, O_WRONLY);
    EXPECT_EQ(p->write("x", 1), 1);
    p.reset();
    EXPECT_EQ(::read(reader, &c, 1), 1);
    EXPECT_EQ(c, 'x');
    ::close(reader);
}

// Times set through an open that holds the file, as an open sharing nothing would set them:
// only while no other open, of whatever access and share mode, holds the file.
TEST_F(FileShare, TimesThroughAnOpenOnlyWhenNoOtherHoldsTheFile) {
    const std::string path = tmp.file("t");
    const struct timespec keep {0, UTIME_OMIT};
    struct Case {
        unsigned access, share;
        bool other; // another open holds the file meanwhile
    } cases[] = {{W, SRW, false}, {R | W, SRW, false}, {W, SR, false}, {W, SRW, true},
                 {W, SR, true},   {R | W, 0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.access) + " " + std::to_string(c.share) + " " +
                     std::to_string(c.other));
        auto f = open_file(path, c.access, c.share, Disposition::create_always);
        ASSERT_TRUE(f);
        std::unique_ptr<File> other;
        if (c.other) {
            other = open_file(path, R, SRW, Disposition::open_existing);
            ASSERT_TRUE(other);
        }
        const struct timespec when {1200000000, 0};
        EXPECT_EQ(f->set_times_unshared(keep, when), !c.other);
        if (c.other) {
            EXPECT_EQ(last_error(), kErrorSharingViolation);
        }
        struct stat st {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mtime == 1200000000, !c.other);
        other.reset();
        f.reset();
        ASSERT_EQ(::unlink(path.c_str()), 0);
    }
    auto r = open_file(path, R, SRW, Disposition::create_new);
    ASSERT_TRUE(r);
    EXPECT_FALSE(r->set_times_unshared(keep, keep));
    EXPECT_EQ(last_error(), kErrorAccessDenied);
}

TEST_F(FileShare, ModesBetweenTwoProcesses) {
    struct Held {
        unsigned access, share;
    };
    const Held held[] = {{W, SR}, {R, 0}, {RW, SRW}};
    struct Try {
        unsigned access, share;
        bool ok[3];
    };
    const Try tries[] = {
        {R, SRW, {true, false, true}},
        {R, SR, {false, false, false}},
        {W, SRW, {false, false, true}},
        {RW, SRW, {false, false, true}},
    };
    if (zt::in_child()) {
        const Held& h = held[std::stoi(zt::child_tag())];
        auto f = open_file(Holder::path(), h.access, h.share, Disposition::open_existing);
        ASSERT_TRUE(f);
        Holder::hold();
        return;
    }
    std::string path = tmp.write("f", "data");
    for (int i = 0; i < 3; ++i) {
        Holder child(std::to_string(i), path);
        ASSERT_TRUE(child.ready()) << child.release().output;
        for (const auto& t : tries) {
            auto f = open_file(path, t.access, t.share, Disposition::open_existing);
            EXPECT_EQ(f != nullptr, t.ok[i])
                << "held " << i << " try " << t.access << "/" << t.share;
            if (!f) {
                EXPECT_EQ(last_error(), kErrorSharingViolation);
            }
        }
        auto r = child.release();
        EXPECT_TRUE(r.passed) << r.output;
        EXPECT_TRUE(open_file(path, RW, 0, Disposition::open_existing)); // gone with the child
    }
}

TEST_F(FileShare, Dispositions) {
    struct Case {
        Disposition disp;
        bool exists;
        bool ok;
        WinError code;
        std::string after; // the file's content afterwards
    };
    const Case cases[] = {
        {Disposition::create_new, false, true, kErrorSuccess, ""},
        {Disposition::create_new, true, false, kErrorFileExists, "old"},
        {Disposition::create_always, false, true, kErrorSuccess, ""},
        {Disposition::create_always, true, true, kErrorAlreadyExists, ""},
        {Disposition::open_existing, false, false, kErrorFileNotFound, "-"},
        {Disposition::open_existing, true, true, kErrorSuccess, "old"},
        {Disposition::open_always, false, true, kErrorSuccess, ""},
        {Disposition::open_always, true, true, kErrorAlreadyExists, "old"},
        {Disposition::truncate_existing, false, false, kErrorFileNotFound, "-"},
        {Disposition::truncate_existing, true, true, kErrorSuccess, ""},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(n);
        // Named in other letter case than on disk: the existing file is the one opened.
        std::string name = "File" + std::to_string(n++);
        if (c.exists)
            tmp.write(name, "old");
        auto f = open_file(tmp.file("FILE" + name.substr(4)), RW, SRW, c.disp);
        EXPECT_EQ(f != nullptr, c.ok);
        EXPECT_EQ(last_error(), c.code);
        f.reset();
        std::string on_disk = c.exists ? name : "FILE" + name.substr(4);
        if (c.after == "-") {
            EXPECT_FALSE(fs::exists(tmp.file(on_disk)));
        } else {
            EXPECT_EQ(zt::TempDir::read(tmp.file(on_disk)), c.after);
        }
    }
    std::size_t entries = std::distance(fs::directory_iterator(tmp.path()), {});
    EXPECT_EQ(entries, 8u); // no second file in other letter case

    EXPECT_FALSE(open_file(tmp.file("no/such"), R, SRW, Disposition::open_always));
    EXPECT_EQ(last_error(), kErrorPathNotFound);
    fs::create_directory(tmp.file("dir"));
    errno = 0;
    EXPECT_FALSE(open_file(tmp.file("dir"), R, SRW, Disposition::open_existing));
    EXPECT_EQ(last_error(), kErrorAccessDenied);
    EXPECT_EQ(errno, EISDIR);
}

// Names of few letters that are about to be made are looked for in their other spellings
// before the folder is looked at; the outcome is the one the long way gives: another spelling
// that is there is the file opened, a folder named in other letter case holds the new file,
// a missing folder fails as a missing folder.
TEST_F(FileShare, MadeNamesOfFewLettersInAnyLetterCase) {
    fs::create_directories(tmp.file("Sub"));
    tmp.write("Ab1", "old");
    tmp.write("Sub/x9", "old");
    struct Case {
        std::string name; // opened
        Disposition disp;
        bool ok;
        WinError code;
        std::string on_disk, after; // the file that holds the result, and its content
    };
    const Case cases[] = {
        {"AB1", Disposition::create_always, true, kErrorAlreadyExists, "Ab1", ""},
        {"SUB/X9", Disposition::open_always, true, kErrorAlreadyExists, "Sub/x9", "old"},
        {"ab1", Disposition::create_new, false, kErrorFileExists, "Ab1", ""},
        {"sub/n1", Disposition::create_always, true, kErrorSuccess, "Sub/n1", "new"},
        {"n2", Disposition::open_always, true, kErrorSuccess, "n2", "new"},
        {"Sub/n3", Disposition::create_new, true, kErrorSuccess, "Sub/n3", "new"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto f = open_file(tmp.file(c.name), RW, SRW, c.disp);
        ASSERT_EQ(f != nullptr, c.ok);
        EXPECT_EQ(last_error(), c.code);
        if (f && c.after == "new") {
            ASSERT_EQ(f->write("new", 3), 3);
        }
        f.reset();
        EXPECT_EQ(zt::TempDir::read(tmp.file(c.on_disk)), c.after);
    }
    // No second file in other letter case anywhere.
    EXPECT_EQ(std::distance(fs::directory_iterator(tmp.path()), {}), 3);
    EXPECT_EQ(std::distance(fs::directory_iterator(tmp.file("Sub")), {}), 3);

    EXPECT_FALSE(open_file(tmp.file("no/n4"), W, SRW, Disposition::create_always));
    EXPECT_EQ(last_error(), kErrorPathNotFound);
    EXPECT_FALSE(fs::exists(tmp.file("no")));
}

// The log's open, which allocates nothing, meets the share modes of every other open and
// fails as File::open does.
TEST_F(FileShare, NativeOpenWithoutAllocationKeepsTheShareModes) {
    const std::string path = tmp.file("log");
    OpenRequest rq;
    rq.access = RW;
    rq.share = SR;
    rq.disposition = Disposition::open_existing;
    EXPECT_EQ(open_native_shared(path.c_str(), rq), -1);
    EXPECT_EQ(last_error(), kErrorFileNotFound);
    EXPECT_EQ(open_native_shared(tmp.file("no/log").c_str(), rq), -1);
    EXPECT_EQ(last_error(), kErrorPathNotFound);
    rq.disposition = Disposition::open_always;
    const int fd = open_native_shared(path.c_str(), rq);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(last_error(), kErrorSuccess);
    struct stat st {};
    ASSERT_EQ(fstat(fd, &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // It denies writing: a writer, or a second such open, is refused; a reader is let in.
    EXPECT_EQ(open_file(path, W, SRW), nullptr);
    EXPECT_EQ(last_error(), kErrorSharingViolation);
    EXPECT_EQ(open_native_shared(path.c_str(), rq), -1);
    EXPECT_EQ(last_error(), kErrorSharingViolation);
    EXPECT_NE(open_file(path, R, SRW), nullptr);
    close_native_shared(fd);
    EXPECT_NE(open_file(path, W, SRW), nullptr);
    // And it meets another open's denial of writing.
    auto reader = open_file(path, R, SR);
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(open_native_shared(path.c_str(), rq), -1);
    EXPECT_EQ(last_error(), kErrorSharingViolation);
    // Only the forms that keep a file's content are offered.
    rq.disposition = Disposition::truncate_existing;
    EXPECT_EQ(open_native_shared(path.c_str(), rq), -1);
    EXPECT_EQ(last_error(), kErrorInvalidParameter);
}

TEST_F(FileShare, NoTruncationAgainstADenyWriteOpen) {
    std::string path = tmp.write("f", "keep");
    auto reader = open_file(path, R, SR, Disposition::open_existing);
    ASSERT_TRUE(reader);
    for (Disposition d : {Disposition::create_always, Disposition::truncate_existing}) {
        // Read access alone does not make the cut harmless.
        for (unsigned access : {R, RW}) {
            EXPECT_FALSE(open_file(path, access, SRW, d));
            EXPECT_EQ(last_error(), kErrorSharingViolation);
        }
    }
    EXPECT_EQ(contents(*reader), "keep");
    reader.reset();
    auto f = open_file(path, R, SR, Disposition::create_always);
    ASSERT_TRUE(f);
    EXPECT_EQ(contents(*f), "");
    // Having cut the file, the open only reads: others may open it denying writes.
    EXPECT_TRUE(open_file(path, R, SR, Disposition::open_existing));
}

TEST_F(FileShare, DeleteOnClose) {
    std::string path = tmp.file("scratch");
    auto a = open_file(path, RW, SRWD, Disposition::create_new, true);
    ASSERT_TRUE(a);
    ASSERT_EQ(a->write("abc", 3), 3);
    auto b = open_file(path, R, SRWD, Disposition::open_existing);
    ASSERT_TRUE(b);
    ASSERT_TRUE(a->close());
    EXPECT_FALSE(fs::exists(path));
    EXPECT_EQ(contents(*b), "abc"); // an open that remains still reads it

    // A file that took the name meanwhile is left alone.
    auto c = open_file(path, RW, SRWD, Disposition::create_new, true);
    ASSERT_TRUE(c);
    fs::rename(path, tmp.file("moved"));
    tmp.write("scratch", "other");
    c.reset();
    EXPECT_EQ(zt::TempDir::read(path), "other");
}

TEST_F(FileShare, Transfers) {
    std::string path = tmp.write("f", "0123456789");
    auto rw = open_file(path, RW, SRW, Disposition::open_existing);
    ASSERT_TRUE(rw);
    EXPECT_NE(fcntl(rw->fd(), F_GETFD) & FD_CLOEXEC, 0);
    char buf[4] = {};
    ASSERT_EQ(rw->read_at(buf, 3, 7), 3);
    EXPECT_EQ(std::string(buf, 3), "789");
    EXPECT_EQ(rw->seek(0, Whence::current), 0); // positional reads leave the position
    EXPECT_EQ(rw->seek(-2, Whence::end), 8);
    ASSERT_EQ(rw->write("ab", 2), 2);
    EXPECT_EQ(rw->write_at("Z", 1, 0), 1);
    EXPECT_EQ(rw->seek(-1, Whence::begin), -1);
    EXPECT_EQ(last_error(), kErrorNegativeSeek);
    ASSERT_TRUE(rw->set_size(4));
    ASSERT_TRUE(rw->flush());
    FileInfo info;
    ASSERT_TRUE(rw->info(info));
    EXPECT_EQ(info.size, 4u);
    EXPECT_EQ(contents(*rw), "Z123");

    auto ro = open_file(path, R, SRW, Disposition::open_existing);
    auto wo = open_file(path, W, SRW, Disposition::open_existing);
    ASSERT_TRUE(ro && wo);
    errno = 0;
    EXPECT_EQ(ro->write("x", 1), -1);
    EXPECT_EQ(last_error(), kErrorAccessDenied);
    EXPECT_EQ(errno, EBADF);
    EXPECT_FALSE(ro->set_size(0));
    EXPECT_EQ(last_error(), kErrorAccessDenied);
    EXPECT_EQ(wo->read(buf, 1), -1);
    EXPECT_EQ(last_error(), kErrorAccessDenied);

    // A device has no share modes: two opens that deny everything both get it.
    auto n1 = open_file("NUL", W, 0, Disposition::open_existing);
    auto n2 = open_file("nul", RW, 0, Disposition::open_existing);
    ASSERT_TRUE(n1 && n2);
    EXPECT_EQ(n1->write("abc", 3), 3);
    EXPECT_EQ(n2->read(buf, 1), 0);
}

// Steps on two opens of one file, each with the result the system gives.
TEST_F(FileShare, ByteRangeLocksOfOneProcess) {
    std::string path = tmp.write("f", "data");
    auto h1 = open_file(path, RW, SRW, Disposition::open_existing);
    auto h2 = open_file(path, RW, SRW, Disposition::open_existing);
    ASSERT_TRUE(h1 && h2);
    struct Step {
        int handle;
        bool lock; // else unlock
        std::uint64_t offset, length;
        bool exclusive;
        WinError result;
    };
    const Step steps[] = {
        {1, true, 0, 10, true, kErrorSuccess},
        {2, true, 5, 1, false, kErrorLockViolation},
        {1, true, 5, 1, true, kErrorLockViolation},  // exclusive over the open's own lock
        {1, true, 5, 1, false, kErrorSuccess},       // shared over its own exclusive one
        {2, true, 5, 1, false, kErrorLockViolation}, // which it does not weaken
        {1, false, 5, 1, false, kErrorSuccess},      // nor does its unlock
        {2, true, 5, 1, false, kErrorLockViolation},
        {1, true, 5, 1, false, kErrorSuccess},
        {1, false, 0, 10, false, kErrorSuccess}, // the shared [5, 6) stays
        {2, true, 5, 1, true, kErrorLockViolation},
        {2, true, 0, 5, true, kErrorSuccess},
        {2, true, 5, 1, false, kErrorSuccess},
        {1, false, 5, 1, false, kErrorSuccess},
        {1, false, 5, 1, false, kErrorNotLocked},
        {1, false, 0, 10, false, kErrorNotLocked},
        {1, true, 6, 4, true, kErrorSuccess},
        {1, false, 6, 3, false, kErrorNotLocked}, // only the exact range unlocks
        {1, false, 6, 4, false, kErrorSuccess},
        {1, true, 20, 10, true, kErrorSuccess},
        {1, true, 20, 10, false, kErrorSuccess},
        {1, false, 20, 10, false, kErrorSuccess}, // the exclusive one goes first
        {2, true, 25, 1, false, kErrorSuccess},
        {1, false, 20, 10, false, kErrorSuccess},
        {2, true, 7, 0, true, kErrorSuccess}, // zero bytes: nothing to hold, but recorded
        {2, false, 7, 0, false, kErrorSuccess},
        {2, false, 7, 0, false, kErrorNotLocked},
        {1, true, kLockLimit, 1, true, kErrorInvalidParameter},
        {1, true, 0, ~0ull, false, kErrorLockViolation}, // meets 2's exclusive [0, 5)
        {2, false, 0, 5, false, kErrorSuccess},
        {1, true, 0, ~0ull, false, kErrorSuccess},
        {2, true, 1u << 20, 1, true, kErrorLockViolation},
    };
    int n = 0;
    for (const auto& s : steps) {
        File& h = s.handle == 1 ? *h1 : *h2;
        set_last_error(kErrorSuccess);
        errno = 0;
        bool ok = s.lock ? h.lock(s.offset, s.length, s.exclusive) : h.unlock(s.offset, s.length);
        EXPECT_EQ(ok, s.result == kErrorSuccess) << "step " << n;
        if (!ok) {
            EXPECT_EQ(last_error(), s.result) << "step " << n;
            if (s.result == kErrorLockViolation) {
                EXPECT_EQ(errno, EAGAIN) << "step " << n;
            }
        }
        ++n;
    }
    h1.reset(); // closing lets every lock go
    EXPECT_TRUE(h2->lock(1u << 20, 1, true));
}

TEST_F(FileShare, LocksOnOpensWithOneAccess) {
    std::string path = tmp.write("f", "data");
    auto wo = open_file(path, W, SRW, Disposition::open_existing);
    auto ro = open_file(path, R, SRW, Disposition::open_existing);
    ASSERT_TRUE(wo && ro);
    EXPECT_TRUE(ro->lock(20, 5, false));
    EXPECT_TRUE(ro->lock(0, 10, true)); // exclusive through a read-only open
    EXPECT_FALSE(wo->lock(5, 1, false));
    EXPECT_EQ(last_error(), kErrorLockViolation);
    EXPECT_FALSE(wo->lock(22, 1, true)); // the shared lock moved along with the rest
    EXPECT_TRUE(wo->lock(30, 5, false)); // shared through a write-only open
    EXPECT_FALSE(ro->lock(30, 1, true));
    // The read-only open still holds its share bytes: it reads, so nobody may deny reading.
    EXPECT_FALSE(open_file(path, W, SW, Disposition::open_existing));
    EXPECT_EQ(last_error(), kErrorSharingViolation);
    EXPECT_TRUE(ro->unlock(0, 10));
    EXPECT_TRUE(wo->lock(5, 1, true));
}

TEST_F(FileShare, LocksDoNotReachTheShareModes) {
    std::string path = tmp.write("f", "data");
    auto a = open_file(path, RW, SR, Disposition::open_existing);
    ASSERT_TRUE(a);
    ASSERT_TRUE(a->lock(0, ~0ull, true)); // every byte a caller can name
    auto b = open_file(path, R, SRW, Disposition::open_existing);
    EXPECT_TRUE(b);
    EXPECT_FALSE(open_file(path, W, SRW, Disposition::open_existing)); // a still denies writes
    EXPECT_EQ(last_error(), kErrorSharingViolation);
}

TEST_F(FileShare, ByteRangeLocksBetweenProcesses) {
    if (zt::in_child()) {
        auto f = open_file(Holder::path(), RW, SRW, Disposition::open_existing);
        ASSERT_TRUE(f);
        ASSERT_TRUE(f->lock(100, 10, true));
        ASSERT_TRUE(f->lock(200, 10, false));
        Holder::hold();
        return;
    }
    std::string path = tmp.write("f", "data");
    auto f = open_file(path, R, SRW, Disposition::open_existing);
    ASSERT_TRUE(f);
    {
        Holder child("1", path);
        ASSERT_TRUE(child.ready()) << child.release().output;
        EXPECT_FALSE(f->lock(105, 1, true));
        EXPECT_EQ(last_error(), kErrorLockViolation);
        EXPECT_FALSE(f->lock(95, 10, false));
        EXPECT_FALSE(f->lock(205, 1, true));
        EXPECT_TRUE(f->lock(205, 1, false));
        EXPECT_TRUE(f->lock(90, 10, true));
        auto r = child.release();
        EXPECT_TRUE(r.passed) << r.output;
    }
    EXPECT_TRUE(f->lock(100, 10, true));
    EXPECT_TRUE(f->unlock(205, 1));
    EXPECT_TRUE(f->lock(200, 10, true));
}

TEST_F(FileShare, ReadOnlyAttributeHoldsForRoot) {
    std::string path = tmp.write("ro", "data");
    ASSERT_TRUE(set_attributes(path, kAttrReadOnly));
    EXPECT_EQ(get_attributes(path) & kAttrReadOnly, kAttrReadOnly);
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0222, 0u);

    EXPECT_TRUE(open_file(path, R, SRW, Disposition::open_existing));
    struct Refused {
        unsigned access;
        Disposition disp;
        bool doc;
    };
    const Refused refused[] = {
        {W, Disposition::open_existing, false}, {RW, Disposition::open_always, false},
        {R, Disposition::create_always, false}, {R, Disposition::truncate_existing, false},
        {R, Disposition::open_existing, true},
    };
    for (const auto& r : refused) {
        errno = 0;
        EXPECT_FALSE(open_file(path, r.access, SRWD, r.disp, r.doc));
        EXPECT_EQ(last_error(), kErrorAccessDenied);
        EXPECT_EQ(errno, EACCES);
    }
    EXPECT_FALSE(delete_file(path));
    EXPECT_EQ(last_error(), kErrorAccessDenied);
    std::string other = tmp.write("other", "x");
    EXPECT_FALSE(move_file(other, path, true));
    EXPECT_EQ(last_error(), kErrorAccessDenied);
    EXPECT_EQ(zt::TempDir::read(path), "data");
    EXPECT_TRUE(fs::exists(other));

    ASSERT_TRUE(set_attributes(path, 0));
    EXPECT_EQ(get_attributes(path) & kAttrReadOnly, 0u);
    EXPECT_TRUE(open_file(path, W, SRW, Disposition::open_existing));

    // Created read-only: the creating open writes all the same, later ones may not.
    OpenRequest rq;
    rq.access = RW;
    rq.disposition = Disposition::create_new;
    rq.read_only = true;
    auto f = File::open(tmp.file("made"), rq);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->write("abc", 3), 3);
    EXPECT_EQ(get_attributes(tmp.file("made")) & kAttrReadOnly, kAttrReadOnly);
    EXPECT_FALSE(open_file(tmp.file("made"), W, SRW, Disposition::open_existing));
}

TEST_F(FileShare, LinksAreNotFollowedInSharedDirectories) {
    std::string pub = tmp.file("pub");
    fs::create_directory(pub);
    chmod(pub.c_str(), 01777);
    std::string target = tmp.file("target");
    fs::create_symlink(target, pub + "/f");
    errno = 0;
    EXPECT_FALSE(open_file(pub + "/f", RW, SRW, Disposition::open_always));
    EXPECT_EQ(last_error(), kErrorAccessDenied);
    EXPECT_EQ(errno, ELOOP);
    EXPECT_FALSE(fs::exists(target));

    // In a directory of our own a link leads where it points.
    tmp.write("real", "abc");
    fs::create_symlink(tmp.file("real"), tmp.file("mine"));
    auto f = open_file(tmp.file("mine"), R, SRW, Disposition::open_existing);
    ASSERT_TRUE(f);
    EXPECT_EQ(contents(*f), "abc");

    // Unless the open says it takes no link, in whatever letter case it names it.
    for (const char* name : {"mine", "MINE"}) {
        SCOPED_TRACE(name);
        OpenRequest rq;
        rq.access = RW;
        rq.disposition = Disposition::open_existing;
        rq.follow_links = false;
        errno = 0;
        EXPECT_FALSE(File::open(tmp.file(name), rq));
        EXPECT_EQ(last_error(), kErrorAccessDenied);
        EXPECT_EQ(errno, ELOOP);
    }
}

} // namespace
