// Named blocks, named events, descriptor passing and process handles, between real processes.
#include "platform/fd_pass.h"
#include "platform/last_error.h"
#include "platform/named_block.h"
#include "platform/named_event.h"
#include "platform/named_object.h"
#include "platform/process_handle.h"
#include "platform/socket_calls.h"

#include "testing/child.h"
#include "testing/partner.h"
#include "testing/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace {

using zplat::NamedBlock;
using zplat::NamedEvent;
using zplat::WaitResult;
using zt::Partner;

// Every process of a test finds its objects in the test's own runtime directory: the parent
// sets it before starting children, which inherit it.
class SharedObjects : public zt::TempDirTest {
  protected:
    void SetUp() override {
        if (zt::in_child())
            return;
        setenv("XDG_RUNTIME_DIR", tmp.path().c_str(), 1);
    }
    void TearDown() override {
        if (!zt::in_child())
            unsetenv("XDG_RUNTIME_DIR");
    }
};

// The names of the hand-over, blanks and all.
std::string hand_over_name(const char* kind, unsigned port, unsigned handle) {
    char name[64];
    std::snprintf(name, sizeof name, "hubnet%s%4x%8x", kind, port, handle);
    return name;
}

TEST_F(SharedObjects, BlockWrittenByOneProcessIsReadByAnother) {
    const std::string name = hand_over_name("m", 0x1f4, 0x2a);
    ASSERT_EQ(name, "hubnetm 1f4      2a");
    if (zt::in_child()) {
        auto b = NamedBlock::open(name, 644);
        ASSERT_TRUE(b) << zplat::last_error();
        EXPECT_FALSE(b->created());
        EXPECT_STREQ(static_cast<char*>(b->data()) + 388, "key text");
        std::memcpy(b->data(), "seen", 5);
        return;
    }
    auto b = NamedBlock::create(name, 644);
    ASSERT_TRUE(b);
    struct stat st;
    ASSERT_EQ(stat(b->path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    std::strcpy(static_cast<char*>(b->data()) + 388, "key text");
    EXPECT_FALSE(NamedBlock::create(name, 644));
    EXPECT_EQ(zplat::last_error(), zplat::kErrorAlreadyExists);
    auto r = zt::rerun_in_child();
    EXPECT_TRUE(r.passed) << r.output;
    EXPECT_STREQ(static_cast<char*>(b->data()), "seen");
    // Too small a file for what the opener expects.
    EXPECT_FALSE(NamedBlock::open(name, 645));
    EXPECT_EQ(zplat::last_error(), zplat::kErrorInvalidParameter);
    std::string path = b->path();
    b.reset();
    EXPECT_NE(access(path.c_str(), F_OK), 0); // removed by its creator
    EXPECT_FALSE(NamedBlock::open(name, 644));
    EXPECT_EQ(zplat::last_error(), zplat::kErrorFileNotFound);
}

TEST_F(SharedObjects, AutoResetEventSetBeforeTheWaitReleasesOneWait) {
    const std::string name = hand_over_name("g", 0x1f4, 0x2a);
    if (zt::in_child()) {
        auto e = NamedEvent::open(name);
        ASSERT_TRUE(e) << zplat::last_error();
        EXPECT_EQ(e->wait(2000), WaitResult::signaled);
        EXPECT_EQ(e->wait(50), WaitResult::timeout);
        return;
    }
    auto e = NamedEvent::create(name, false, false);
    ASSERT_TRUE(e);
    pollfd p{e->descriptor(), POLLIN, 0};
    EXPECT_EQ(poll(&p, 1, 0), 0);
    ASSERT_TRUE(e->set());
    ASSERT_TRUE(e->set());        // not counted twice
    EXPECT_EQ(poll(&p, 1, 0), 1); // readable while set
    auto r = zt::rerun_in_child();
    EXPECT_TRUE(r.passed) << r.output;
    EXPECT_EQ(poll(&p, 1, 0), 0); // taken by the child's wait
    EXPECT_EQ(e->wait(0), WaitResult::timeout);
}

TEST_F(SharedObjects, SetFromAnotherProcessEndsAWaitEarly) {
    const std::string name = hand_over_name("i", 0x1f4, 0x2a);
    if (zt::in_child()) {
        auto e = NamedEvent::open(name);
        ASSERT_TRUE(e);
        Partner::wait_for_go();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_TRUE(e->set());
        return;
    }
    auto e = NamedEvent::create(name, true, false);
    ASSERT_TRUE(e);
    Partner child("1", {});
    child.go();
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(e->wait(20000), WaitResult::signaled);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15));
    auto r = child.finish();
    EXPECT_TRUE(r.passed) << r.output;
    // Manual reset: it stays set until reset.
    EXPECT_EQ(e->wait(0), WaitResult::signaled);
    ASSERT_TRUE(e->reset());
    EXPECT_EQ(e->wait(0), WaitResult::timeout);
}

TEST_F(SharedObjects, LeftoversOfAKilledCreatorAreReplaced) {
    const std::string block_name = "evalhost 0000abcd";
    const std::string event_name = "evalhost 0000abce";
    if (zt::in_child()) {
        auto b = NamedBlock::create(block_name, 3200);
        auto e = NamedEvent::create(event_name, false, true);
        ASSERT_TRUE(b && e);
        std::memcpy(b->data(), "old", 4);
        Partner::say("made");
        Partner::wait_for_go(); // killed here
        return;
    }
    Partner child("1", {});
    ASSERT_EQ(child.next(), "made");
    // Alive: neither can be made again.
    EXPECT_FALSE(NamedBlock::create(block_name, 3200));
    EXPECT_EQ(zplat::last_error(), zplat::kErrorAlreadyExists);
    EXPECT_FALSE(NamedEvent::create(event_name, false, false));
    kill(child.pid(), SIGKILL);
    auto r = child.finish();
    EXPECT_EQ(r.signal, SIGKILL);
    // Left behind: not found by an opener, replaced by a creator.
    EXPECT_FALSE(NamedBlock::open(block_name, 3200));
    EXPECT_EQ(zplat::last_error(), zplat::kErrorFileNotFound);
    auto b = NamedBlock::create(block_name, 3200);
    ASSERT_TRUE(b) << zplat::last_error();
    EXPECT_EQ(static_cast<char*>(b->data())[0], 0);
    auto e = NamedEvent::create(event_name, false, false);
    ASSERT_TRUE(e) << zplat::last_error();
    EXPECT_EQ(e->wait(0), WaitResult::timeout); // the new event, not the old set one
    // The old event's descriptor file went with it.
    std::string dir = tmp.path() + "/zorva";
    int fifos = 0;
    for (auto& entry : std::filesystem::directory_iterator(dir))
        fifos += entry.path().filename().string().find(".sig.") != std::string::npos;
    EXPECT_EQ(fifos, 1);
}

// A loopback connection: the listener's accepted end and the connecting end.
struct TcpPair {
    int server = -1, client = -1;
    TcpPair() {
        int l = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (bind(l, reinterpret_cast<sockaddr*>(&a), len) != 0 || listen(l, 1) != 0 ||
            getsockname(l, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            return;
        client = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (connect(client, reinterpret_cast<sockaddr*>(&a), len) == 0)
            server = accept4(l, nullptr, nullptr, SOCK_CLOEXEC);
        close(l);
    }
    ~TcpPair() {
        if (server >= 0)
            close(server);
        if (client >= 0)
            close(client);
    }
};

TEST_F(SharedObjects, LiveConnectionPassedToAnotherProcess) {
    if (zt::in_child()) {
        ASSERT_TRUE(zplat::fd_pass_listen());
        Partner::say("listening");
        // The parent puts the record into the shared block, then lets us go on.
        Partner::wait_for_go();
        auto b = NamedBlock::open("handover", 644);
        ASSERT_TRUE(b);
        int s = zplat::socket_from_info(static_cast<char*>(b->data()) + 16);
        ASSERT_GE(s, 0) << zplat::last_error();
        EXPECT_NE(fcntl(s, F_GETFD) & FD_CLOEXEC, 0);
        Partner::say("taken");
        Partner::wait_for_go(); // the giver has closed its copy
        ASSERT_EQ(write(s, "ping", 4), 4);
        char buf[8] = {};
        ASSERT_EQ(read(s, buf, 4), 4);
        EXPECT_STREQ(buf, "pong");
        close(s);
        return;
    }
    TcpPair tcp;
    ASSERT_GE(tcp.server, 0);
    auto b = NamedBlock::create("handover", 644);
    ASSERT_TRUE(b);
    Partner child("1", {});
    ASSERT_EQ(child.next(), "listening");
    ASSERT_EQ(zplat::socket_duplicate(tcp.server, child.pid(), static_cast<char*>(b->data()) + 16),
              zplat::FdPassResult::sent);
    child.go();
    ASSERT_EQ(child.next(), "taken");
    close(tcp.server);
    tcp.server = -1;
    child.go();
    char buf[8] = {};
    ASSERT_EQ(read(tcp.client, buf, 4), 4);
    EXPECT_STREQ(buf, "ping");
    ASSERT_EQ(write(tcp.client, "pong", 4), 4);
    auto r = child.finish();
    EXPECT_TRUE(r.passed) << r.output;
}

TEST_F(SharedObjects, ReceiverWithoutEndpointIsNotYet) {
    if (zt::in_child()) {
        Partner::wait_for_go();
        return;
    }
    TcpPair tcp;
    Partner child("1", {});
    std::uint8_t info[zplat::kSocketInfoSize];
    EXPECT_EQ(zplat::socket_duplicate(tcp.server, child.pid(), info), zplat::FdPassResult::not_yet);
    child.go();
    EXPECT_TRUE(child.finish().passed);
}

// Another process's endpoint placed under the named process's name: the giver sees who
// listens and refuses.
TEST_F(SharedObjects, GiverRefusesAReceiverOtherThanTheNamedProcess) {
    if (zt::in_child()) {
        Partner::wait_for_go();
        return;
    }
    Partner child("1", {});
    std::string path;
    ASSERT_TRUE(zplat::named_object_path("fdpass." + std::to_string(child.pid()), path));
    int impostor = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    ASSERT_LT(path.size(), sizeof a.sun_path);
    std::strcpy(a.sun_path, path.c_str());
    ASSERT_EQ(bind(impostor, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(chmod(path.c_str(), 0600), 0);
    ASSERT_EQ(listen(impostor, 4), 0);
    TcpPair tcp;
    std::uint8_t info[zplat::kSocketInfoSize];
    EXPECT_EQ(zplat::socket_duplicate(tcp.server, child.pid(), info), zplat::FdPassResult::failed);
    EXPECT_EQ(zplat::last_error(), zplat::kErrorAccessDenied);
    int stray = accept4(impostor, nullptr, nullptr, SOCK_NONBLOCK);
    if (stray >= 0) { // the connection was made, but nothing was sent on it
        char c;
        EXPECT_LE(recv(stray, &c, 1, MSG_DONTWAIT), 0);
        close(stray);
    }
    close(impostor);
    unlink(path.c_str());
    child.go();
    EXPECT_TRUE(child.finish().passed);
}

// An endpoint held by its users goes with the last of them; one whose process ended without
// its exit handlers is removed by another process, and one that still answers is kept.
TEST_F(SharedObjects, EndpointNameGoesWithItsLastUserOrItsProcess) {
    auto endpoint_of = [](pid_t pid) {
        std::string path;
        EXPECT_TRUE(zplat::named_object_path("fdpass." + std::to_string(pid), path));
        return path;
    };
    auto exists = [](const std::string& path) { return access(path.c_str(), F_OK) == 0; };
    if (zt::in_child()) {
        const std::string path = endpoint_of(getpid());
        ASSERT_TRUE(zplat::fd_pass_hold());
        ASSERT_TRUE(zplat::fd_pass_hold());
        zplat::fd_pass_release();
        EXPECT_TRUE(exists(path));
        zplat::fd_pass_release();
        EXPECT_FALSE(exists(path));
        ASSERT_TRUE(zplat::fd_pass_hold()); // opened afresh for the next user
        EXPECT_TRUE(exists(path));
        Partner::say("held");
        Partner::wait_for_go();
        std::fflush(nullptr);
        _exit(HasFailure() ? 1 : 0); // no release, no exit handlers
    }
    Partner child("1", {});
    ASSERT_EQ(child.next(), "held");
    const std::string path = endpoint_of(child.pid());
    zplat::fd_pass_remove_ended(child.pid());
    EXPECT_TRUE(exists(path)); // still listening
    child.go();
    const pid_t pid = child.pid();
    EXPECT_EQ(child.finish().exit_code, 0);
    EXPECT_TRUE(exists(path));
    zplat::fd_pass_remove_ended(pid);
    EXPECT_FALSE(exists(path));
}

// The child sends a socket to its parent; the parent takes it only from the process it names.
TEST_F(SharedObjects, ReceiverRefusesASenderOtherThanTheNamedGiver) {
    if (zt::in_child()) {
        TcpPair tcp;
        std::uint8_t info[zplat::kSocketInfoSize];
        ASSERT_EQ(zplat::socket_duplicate(tcp.server, getppid(), info), zplat::FdPassResult::sent);
        std::uint64_t token;
        std::memcpy(&token, info + 8, sizeof token);
        Partner::say(std::to_string(token));
        Partner::wait_for_go();
        return;
    }
    ASSERT_TRUE(zplat::fd_pass_listen());
    Partner child("1", {});
    std::uint64_t token = std::stoull(child.next());
    // Named as coming from this process, not the child.
    EXPECT_EQ(zplat::fd_pass_take(getpid(), token), -1);
    EXPECT_EQ(zplat::last_error(), zplat::kErrorAccessDenied);
    // And it is gone: asking again by the right giver finds nothing.
    EXPECT_EQ(zplat::fd_pass_take(child.pid(), token), -1);
    EXPECT_EQ(zplat::last_error(), zplat::kErrorFileNotFound);
    EXPECT_EQ(zplat::fd_pass_waiting(), 0);
    child.go();
    EXPECT_TRUE(child.finish().passed);
}

TEST_F(SharedObjects, ObjectsOfAnotherUserAreRefused) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to hand files to another user";
    const uid_t other = 65534;
    {
        auto b = NamedBlock::create("foreign block", 64);
        ASSERT_TRUE(b);
        // Another process keeps it alive while its file belongs to someone else.
        ASSERT_EQ(chown(b->path().c_str(), other, other), 0);
        EXPECT_FALSE(NamedBlock::open("foreign block", 64));
        EXPECT_EQ(zplat::last_error(), zplat::kErrorAccessDenied);
        EXPECT_FALSE(NamedEvent::open("foreign block"));
    }
    {
        auto e = NamedEvent::create("foreign event", false, false);
        ASSERT_TRUE(e);
        std::string path;
        ASSERT_TRUE(zplat::named_object_path("foreign event", path));
        ASSERT_EQ(chown(path.c_str(), other, other), 0);
        EXPECT_FALSE(NamedEvent::open("foreign event"));
        EXPECT_EQ(zplat::last_error(), zplat::kErrorAccessDenied);
    }
    // An endpoint chowned away.
    ASSERT_TRUE(zplat::fd_pass_listen());
    std::string path;
    ASSERT_TRUE(zplat::named_object_path("fdpass." + std::to_string(getpid()), path));
    ASSERT_EQ(chown(path.c_str(), other, other), 0);
    TcpPair tcp;
    std::uint8_t info[zplat::kSocketInfoSize];
    EXPECT_EQ(zplat::socket_duplicate(tcp.server, getpid(), info), zplat::FdPassResult::failed);
    EXPECT_EQ(zplat::last_error(), zplat::kErrorAccessDenied);
    ASSERT_EQ(chown(path.c_str(), 0, 0), 0);

    // A process of another user cannot be opened.
    pid_t pid;
    const char* argv[] = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                          "sleep",   "120",           nullptr};
    ASSERT_EQ(posix_spawnp(&pid, "setpriv", nullptr, nullptr, const_cast<char**>(argv), environ),
              0);
    // Until setpriv has changed its user, the process is still root's.
    auto other_user = [pid] {
        std::ifstream status("/proc/" + std::to_string(pid) + "/status");
        for (std::string line; std::getline(status, line);)
            if (line.rfind("Uid:", 0) == 0)
                return line.find("65534") != std::string::npos;
        return false;
    };
    for (int i = 0; i < 12000 && !other_user(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(other_user());
    EXPECT_EQ(zplat::open_process(pid), -1);
    EXPECT_EQ(zplat::last_error(), zplat::kErrorAccessDenied);
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

TEST_F(SharedObjects, ProcessHandleTellsWhetherItEnded) {
    if (zt::in_child()) {
        Partner::wait_for_go();
        return;
    }
    Partner child("1", {});
    int h = zplat::open_process(child.pid());
    ASSERT_GE(h, 0);
    EXPECT_EQ(zplat::process_id_of(h), child.pid());
    EXPECT_FALSE(zplat::process_has_ended(h));
    child.go();
    EXPECT_TRUE(child.finish().passed);
    EXPECT_TRUE(zplat::process_has_ended(h));
    close(h);
    EXPECT_EQ(zplat::open_process(0), -1);
    EXPECT_EQ(zplat::last_error(), zplat::kErrorInvalidParameter);
}

// The socket calls' duplication pair carries a connection to another process.
TEST_F(SharedObjects, SocketDuplicationCallsHandAConnectionOver) {
    namespace ws = zplat::ws;
    if (zt::in_child()) {
        Partner::wait_for_go(); // the parent has tried before this endpoint exists
        ASSERT_TRUE(zplat::fd_pass_listen());
        Partner::say("listening");
        Partner::wait_for_go();
        auto b = NamedBlock::open("wsa handover", 644);
        ASSERT_TRUE(b);
        ws::Socket s =
            ws::WSASocketA(AF_INET, SOCK_STREAM, 0, static_cast<char*>(b->data()) + 16, 0, 0);
        ASSERT_NE(s, ws::kInvalidSocket) << ws::WSAGetLastError();
        ASSERT_EQ(ws::send(s, "ok", 2, 0), 2);
        ws::closesocket(s);
        return;
    }
    TcpPair tcp;
    ASSERT_GE(tcp.server, 0);
    auto b = NamedBlock::create("wsa handover", 644);
    ASSERT_TRUE(b);
    void* info = static_cast<char*>(b->data()) + 16;
    Partner child("1", {});
    // Before the child has its endpoint the call says "would block": try again later.
    EXPECT_EQ(ws::WSADuplicateSocketA(static_cast<ws::Socket>(tcp.server),
                                      static_cast<std::uint32_t>(child.pid()), info),
              ws::kSocketError);
    EXPECT_EQ(ws::WSAGetLastError(), ws::kWsaEwouldblock);
    child.go();
    ASSERT_EQ(child.next(), "listening");
    ASSERT_EQ(ws::WSADuplicateSocketA(static_cast<ws::Socket>(tcp.server),
                                      static_cast<std::uint32_t>(child.pid()), info),
              0);
    close(tcp.server);
    tcp.server = -1;
    child.go();
    char buf[4] = {};
    EXPECT_EQ(read(tcp.client, buf, 2), 2);
    EXPECT_STREQ(buf, "ok");
    EXPECT_TRUE(child.finish().passed);
    // A record that is not one of ours.
    std::uint8_t junk[zplat::kSocketInfoSize] = {};
    EXPECT_EQ(ws::WSASocketA(AF_INET, SOCK_STREAM, 0, junk, 0, 0), ws::kInvalidSocket);
    EXPECT_EQ(ws::WSAGetLastError(), ws::kWsaEinval);
}

} // namespace

namespace {

// The creator drops the names while an opener still holds the objects: nothing new can open
// them, and the opener's block and event go on working.
TEST_F(SharedObjects, CreatorRemovesNamesWhileOpenersKeepTheObjects) {
    if (zt::in_child()) {
        auto b = NamedBlock::open("dropped block", 64);
        auto e = NamedEvent::open("dropped event");
        ASSERT_TRUE(b && e);
        b->remove_name(); // an opener's call does nothing
        e->remove_name();
        Partner::say("open");
        ASSERT_EQ(e->wait(zplat::kInfinite), WaitResult::signaled);
        EXPECT_STREQ(static_cast<char*>(b->data()), "after");
        return;
    }
    auto b = NamedBlock::create("dropped block", 64);
    auto e = NamedEvent::create("dropped event", false, false);
    ASSERT_TRUE(b && e);
    Partner child("1", {});
    ASSERT_EQ(child.next(), "open");
    ASSERT_EQ(access(b->path().c_str(), F_OK), 0);
    b->remove_name();
    e->remove_name();
    EXPECT_FALSE(NamedBlock::open("dropped block", 64));
    EXPECT_FALSE(NamedEvent::open("dropped event"));
    std::size_t left = 0;
    for (const auto& entry : std::filesystem::directory_iterator(tmp.path() + "/zorva"))
        left += entry.path().filename().string().find("dropped") != std::string::npos;
    EXPECT_EQ(left, 0u);
    std::strcpy(static_cast<char*>(b->data()), "after");
    ASSERT_TRUE(e->set());
    EXPECT_TRUE(child.finish().passed);
    // A new object may take the name at once.
    EXPECT_TRUE(NamedBlock::create("dropped block", 64));
}

// Hand-off numbers fit a 32-bit handle: positive, at most 31 bits, and distinct.
TEST_F(SharedObjects, HandOffNumbersArePositive31BitValues) {
    if (zt::in_child()) {
        ASSERT_TRUE(zplat::fd_pass_listen());
        Partner::say("listening");
        Partner::wait_for_go();
        return;
    }
    Partner child("1", {});
    ASSERT_EQ(child.next(), "listening");
    std::vector<std::uint64_t> seen;
    for (int i = 0; i < 8; ++i) {
        std::uint64_t token = 0;
        ASSERT_EQ(zplat::fd_pass_give(1, child.pid(), token), zplat::FdPassResult::sent);
        EXPECT_GT(token, 0u);
        EXPECT_LE(token, 0x7FFFFFFFu);
        EXPECT_EQ(std::count(seen.begin(), seen.end(), token), 0);
        seen.push_back(token);
    }
    child.go();
    EXPECT_TRUE(child.finish().passed);
}

} // namespace
