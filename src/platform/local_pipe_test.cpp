#include "platform/local_pipe.h"

#include "platform/last_error.h"
#include "platform/user_dirs.h"
#include "testing/temp_dir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <cstdlib>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace zplat;

std::string runtime_path(const std::string& name) {
    std::string dir;
    EXPECT_TRUE(runtime_dir(dir, PathForm::native));
    return dir + "/" + name;
}

// The runtime directory pointed at a fresh directory for one test.
struct OwnRuntimeDir {
    zt::TempDir tmp;
    std::string saved;
    explicit OwnRuntimeDir(const std::string& sub = "run") {
        saved = std::getenv("XDG_RUNTIME_DIR") ? std::getenv("XDG_RUNTIME_DIR") : "";
        std::filesystem::create_directories(tmp.file(sub));
        setenv("XDG_RUNTIME_DIR", tmp.file(sub).c_str(), 1);
    }
    ~OwnRuntimeDir() { setenv("XDG_RUNTIME_DIR", saved.c_str(), 1); }
};

bool send_all(LocalPipeWriter& w, const std::string& s) {
    iovec v{const_cast<char*>(s.data()), s.size()};
    return w.write(&v, 1);
}

TEST(LocalPipe, OneWriterReadsThroughAndTheNameGoes) {
    OwnRuntimeDir rd;
    bool busy = true;
    auto r = LocalPipeReader::create("pipe1", &busy);
    ASSERT_TRUE(r) << last_error();
    EXPECT_FALSE(busy);
    const std::string path = runtime_path("pipe1");
    struct stat st;
    ASSERT_EQ(lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_uid, geteuid());

    // The name is taken while it waits.
    EXPECT_FALSE(LocalPipeReader::create("pipe1", &busy));
    EXPECT_TRUE(busy);
    EXPECT_EQ(last_error(), kErrorBusy);

    auto w = LocalPipeWriter::connect("pipe1");
    ASSERT_TRUE(w) << last_error();
    EXPECT_EQ(r->accept(nullptr), LocalPipeReader::Accept::ok);
    EXPECT_NE(lstat(path.c_str(), &st), 0); // removed once the writer is in

    // Pieces of any size, empty ones included, arrive as one byte stream.
    std::string a(70000, 'a'), b = "bc";
    iovec v[3] = {{a.data(), a.size()}, {nullptr, 0}, {b.data(), b.size()}};
    std::thread t([&] {
        EXPECT_TRUE(w->write(v, 3));
        w.reset();
    });
    std::string got(a.size() + 2, '\0');
    EXPECT_EQ(r->read(got.data(), got.size()), static_cast<ssize_t>(got.size()));
    t.join();
    EXPECT_EQ(got, a + b);
    char c;
    EXPECT_EQ(r->read(&c, 1), 0); // the writer closed
}

TEST(LocalPipe, ReaderClosingFirstFailsTheWriteWithoutASignal) {
    OwnRuntimeDir rd;
    auto r = LocalPipeReader::create("pipe2", nullptr);
    ASSERT_TRUE(r);
    auto w = LocalPipeWriter::connect("pipe2");
    ASSERT_TRUE(w);
    ASSERT_EQ(r->accept(nullptr), LocalPipeReader::Accept::ok);
    r.reset();
    const std::string s(100000, 'x'); // more than the socket holds
    errno = 0;
    EXPECT_FALSE(send_all(*w, s));
    EXPECT_TRUE(errno == EPIPE || errno == ECONNRESET) << errno;
}

TEST(LocalPipe, ClosedBeforeAWriterRemovesTheName) {
    OwnRuntimeDir rd;
    auto r = LocalPipeReader::create("pipe3", nullptr);
    ASSERT_TRUE(r);
    r.reset();
    struct stat st;
    EXPECT_NE(lstat(runtime_path("pipe3").c_str(), &st), 0);
    EXPECT_FALSE(LocalPipeWriter::connect("pipe3"));
    EXPECT_EQ(last_error(), kErrorFileNotFound);
}

TEST(LocalPipe, NamesThatAreNotOurSocketsAreRefused) {
    OwnRuntimeDir rd;
    const std::string dir = runtime_path("");
    // A leftover plain file and a link count as busy for the creator and are refused to the
    // writer.
    ASSERT_TRUE(zt::TempDir::read(rd.tmp.write("run/zorva/plain", "x")) == "x");
    ASSERT_EQ(symlink("plain", (dir + "link").c_str()), 0);
    bool busy = false;
    for (const char* n : {"plain", "link"}) {
        EXPECT_FALSE(LocalPipeReader::create(n, &busy)) << n;
        EXPECT_TRUE(busy) << n;
        EXPECT_FALSE(LocalPipeWriter::connect(n)) << n;
        EXPECT_EQ(last_error(), kErrorAccessDenied) << n;
    }
    // A link to a live pipe of ours is still a link.
    auto r = LocalPipeReader::create("real", nullptr);
    ASSERT_TRUE(r);
    ASSERT_EQ(symlink("real", (dir + "alias").c_str()), 0);
    EXPECT_FALSE(LocalPipeWriter::connect("alias"));
    EXPECT_EQ(last_error(), kErrorAccessDenied);
    // A socket left by a crashed creator: busy, and nobody listens there.
    const std::string left = dir + "left";
    const int s = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strcpy(a.sun_path, left.c_str());
    ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    close(s);
    EXPECT_FALSE(LocalPipeReader::create("left", &busy));
    EXPECT_TRUE(busy);
    EXPECT_FALSE(LocalPipeWriter::connect("left"));
    EXPECT_EQ(last_error(), kErrorFileNotFound);
}

TEST(LocalPipe, LongRuntimeDirectoryIsReachedThroughADescriptor) {
    OwnRuntimeDir rd(std::string(60, 'd') + "/" + std::string(60, 'e'));
    ASSERT_GT(runtime_path("ZorvaSERVER00001234").size(), sizeof(sockaddr_un{}.sun_path));
    auto r = LocalPipeReader::create("ZorvaSERVER00001234", nullptr);
    ASSERT_TRUE(r) << last_error();
    struct stat st;
    EXPECT_EQ(lstat(runtime_path("ZorvaSERVER00001234").c_str(), &st), 0); // where it belongs
    auto w = LocalPipeWriter::connect("ZorvaSERVER00001234");
    ASSERT_TRUE(w) << last_error();
    ASSERT_EQ(r->accept(nullptr), LocalPipeReader::Accept::ok);
    EXPECT_TRUE(send_all(*w, "hi"));
    char buf[2];
    EXPECT_EQ(r->read(buf, 2), 2);
    EXPECT_NE(lstat(runtime_path("ZorvaSERVER00001234").c_str(), &st), 0);
}

} // namespace
