#include "schemakit/server_pipe.h"

#include "basekit/diag_log_testing.h"
#include "platform/user_dirs.h"
#include "schemakit/schemakit_testing.h"
#include "testing/child.h"
#include "testing/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <linux/capability.h>
#include <string>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace std::string_literals;
namespace fs = std::filesystem;

std::string socket_path(uint32_t number) {
    std::string dir;
    EXPECT_TRUE(zplat::runtime_dir(dir, zplat::PathForm::native));
    char name[32];
    std::snprintf(name, sizeof name, "ZorvaSERVER%.8x", number);
    return dir + "/" + name;
}

int records_of(const logtest::LogCapture& log) {
    int n = 0;
    for (const std::string& r : log.records())
        n += logtest::place_number(logtest::body(r), "accpipe") >= 0;
    return n;
}

struct Message {
    uint32_t kind;
    std::string data;
};

Message read_one(PipeReader* r) {
    uint32_t kind = 99, len = 99;
    const void* data = nullptr;
    EXPECT_EQ(AccPipeRead(r, &kind, &len, &data), 1);
    return {kind, std::string(static_cast<const char*>(data), len)};
}

bool at_end(PipeReader* r) {
    uint32_t kind = 99, len = 99;
    const void* data = &kind;
    const int32_t got = AccPipeRead(r, &kind, &len, &data);
    return got == 0 && kind == 0 && len == 0 && data == nullptr;
}

void wait_for(const std::string& path) {
    for (int i = 0; i < 12000 && !fs::exists(path); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

// The messages the writer child sends: every size class, several kinds, and formatted texts.
std::vector<Message> sequence() {
    const uint32_t sizes[] = {0, 1, 399, 400, 401, 420, 2, 64, 3, 1000};
    std::vector<Message> out;
    for (int i = 0; i < 3000; ++i) {
        uint32_t size = sizes[i % 10];
        if (i % 300 == 7)
            size = ACCPIPE_MAX_LENGTH;
        if (i % 250 == 5) {
            out.push_back({ACCPIPE_KIND_TEXT, "message " + std::to_string(i) + " of ZORVA" + '\0'});
            continue;
        }
        std::string d(size, '\0');
        for (uint32_t j = 0; j < size; ++j)
            d[j] = static_cast<char>(i * 31 + j * 7);
        out.push_back({static_cast<uint32_t>(i % 5 == 0 ? ACCPIPE_MAX_KIND : i % 15), d});
    }
    return out;
}

TEST(ServerPipe, TwoProcessesCarryEveryMessageInOrder) {
    if (zt::in_child()) {
        const uint32_t n = static_cast<uint32_t>(std::stoul(std::getenv("SK_PIPE_NUMBER")));
        uint32_t c1 = 7, c2 = 7;
        PipeWriter* w = AccPipeCreateMid(n, &c1, &c2);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(c1, 0u);
        EXPECT_EQ(c2, 0u);
        int i = 0;
        for (const Message& m : sequence()) {
            if (m.kind == ACCPIPE_KIND_TEXT)
                ASSERT_EQ(AccPipeWritePutPrintf(w, "message %d of %s", i, "ZORVA"), 0);
            else
                ASSERT_EQ(
                    AccPipeWritePut(w, m.kind, m.data.data(), static_cast<uint32_t>(m.data.size())),
                    0);
            if (++i % 37 == 0) {
                ASSERT_EQ(AccPipeWriteFlush(w), 0);
            }
        }
        AccPipeWriteClose(&w);
        EXPECT_EQ(w, nullptr);
        return;
    }
    uint32_t n = 0;
    PipeReader* r = AccPipeCreateBeg(&n);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(n, static_cast<uint32_t>(getpid()));
    // While it waits: a socket of this user, 0600, in the runtime directory; a second creator
    // takes the next number.
    struct stat st;
    ASSERT_EQ(lstat(socket_path(n).c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_uid, geteuid());
    uint32_t n2 = 0;
    PipeReader* second = AccPipeCreateBeg(&n2);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(n2, n + 1);
    AccPipeReadClose(&second);
    EXPECT_EQ(second, nullptr);
    EXPECT_FALSE(fs::exists(socket_path(n2)));

    zt::SpawnedChild child({"SK_PIPE_NUMBER=" + std::to_string(n)}, "writer");
    std::size_t count = 0;
    for (const Message& want : sequence()) {
        const Message got = read_one(r);
        ASSERT_EQ(got.kind, want.kind) << count;
        ASSERT_EQ(got.data.size(), want.data.size()) << count;
        ASSERT_TRUE(got.data == want.data) << count;
        ++count;
    }
    EXPECT_TRUE(at_end(r));
    EXPECT_TRUE(at_end(r)); // and stays there
    AccPipeReadClose(&r);
    EXPECT_EQ(r, nullptr);
    EXPECT_FALSE(fs::exists(socket_path(n)));
    const zt::ChildResult res = child.wait();
    EXPECT_TRUE(res.passed) << res.output;
}

TEST(ServerPipe, NamesInUseArePassedOverAThousandAtMost) {
    zt::TempDir tmp;
    logtest::LogCapture log(tmp);
    const auto pid = static_cast<uint32_t>(getpid());
    // Names left by crashed creators.
    std::vector<std::string> planted;
    auto plant = [&](uint32_t number) {
        planted.push_back(socket_path(number));
        std::ofstream(planted.back()) << "x";
    };
    plant(pid);
    uint32_t n = 0;
    PipeReader* r = AccPipeCreateBeg(&n);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(n, pid + 1);
    AccPipeReadClose(&r);
    for (uint32_t i = 1; i < 1000; ++i)
        plant(pid + i);
    n = 0;
    EXPECT_EQ(AccPipeCreateBeg(&n), nullptr);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(records_of(log), 1);
    for (const std::string& p : planted)
        fs::remove(p);
}

TEST(ServerPipe, BuffersSizeClassesAndRefusedMessages) {
    zt::TempDir tmp;
    logtest::LogCapture log(tmp);
    uint32_t n = 0;
    PipeReader* r = AccPipeCreateBeg(&n);
    ASSERT_NE(r, nullptr);
    PipeWriter* w = AccPipeCreateMid(n, nullptr, nullptr);
    ASSERT_NE(w, nullptr);
    const std::string a(400, 'a'), b(401, 'b'), c(1000, 'c');
    // Nothing of a message the header cannot carry is queued.
    EXPECT_EQ(AccPipeWritePut(w, ACCPIPE_MAX_KIND + 1, "x", 1), -1);
    EXPECT_EQ(AccPipeWritePut(w, 2, c.data(), ACCPIPE_MAX_LENGTH + 1), -1);
    EXPECT_EQ(records_of(log), 2);
    for (const std::string* s : {&a, &b, &b, &c, &a})
        ASSERT_EQ(AccPipeWritePut(w, 2, s->data(), static_cast<uint32_t>(s->size())), 0);
    EXPECT_EQ(AccPipeWritePutStr(w, 3, "abc"), 0);
    EXPECT_EQ(AccPipeWritePutStr(w, 4, nullptr), 0);
    ASSERT_EQ(AccPipeWriteFlush(w), 0);
    EXPECT_EQ(AccPipeWriteFlush(w), 0); // nothing queued: nothing sent

    std::vector<const void*> where;
    for (const std::string* s : {&a, &b, &b, &c, &a}) {
        uint32_t kind, len;
        const void* data;
        ASSERT_EQ(AccPipeRead(r, &kind, &len, &data), 1);
        EXPECT_EQ(kind, 2u);
        EXPECT_EQ(std::string(static_cast<const char*>(data), len), *s);
        where.push_back(data);
    }
    // 400 bytes go to the inline buffer, 401 to the heap buffer, which is kept for the next.
    EXPECT_EQ(where[0], where[4]);
    EXPECT_NE(where[0], where[1]);
    EXPECT_EQ(where[1], where[2]);
    const Message abc = read_one(r);
    EXPECT_EQ(abc.kind, 3u);
    EXPECT_EQ(abc.data, "abc\0"s);
    const Message none = read_one(r);
    EXPECT_EQ(none.kind, 4u);
    EXPECT_EQ(none.data, "");
    AccPipeWriteClose(&w);
    EXPECT_EQ(w, nullptr);
    EXPECT_TRUE(at_end(r));
    AccPipeReadClose(&r);
    EXPECT_EQ(records_of(log), 2); // the ends were ordinary

    // A number without a pipe, and the codes of the end call.
    EXPECT_EQ(AccPipeCreateMid(n, nullptr, nullptr), nullptr);
    EXPECT_EQ(records_of(log), 3);
    AccPipeCreateEnd(nullptr, 0, 0);
    EXPECT_EQ(records_of(log), 3);
    AccPipeCreateEnd(nullptr, 5, 4000000000u);
    EXPECT_EQ(records_of(log), 5);
    EXPECT_NE(log.text().find("4000000000"), std::string::npos);
}

TEST(ServerPipe, FailedBlockAllocationSendsOnlyTheLossMessage) {
    uint32_t n = 0;
    PipeReader* r = AccPipeCreateBeg(&n);
    ASSERT_NE(r, nullptr);
    PipeWriter* w = AccPipeCreateMid(n, nullptr, nullptr);
    ASSERT_NE(w, nullptr);
    const std::string big(500, 'b');
    EXPECT_EQ(AccPipeWritePut(w, 2, "small", 5), 0);
    {
        schemakit_test::FailAllocationAfter fail(0);
        EXPECT_EQ(AccPipeWritePut(w, 2, big.data(), 500), 0);
    }
    EXPECT_EQ(AccPipeWritePut(w, 2, "later", 5), 0);
    EXPECT_EQ(AccPipeWriteFlush(w), -1);
    EXPECT_EQ(AccPipeWritePut(w, 2, "after", 5), -1);
    EXPECT_EQ(AccPipeWriteFlush(w), -1);
    const Message lost = read_one(r);
    EXPECT_EQ(lost.kind, static_cast<uint32_t>(ACCPIPE_KIND_LOST));
    EXPECT_EQ(lost.data, "");
    EXPECT_TRUE(at_end(r));
    AccPipeWriteClose(&w);
    AccPipeReadClose(&r);
}

TEST(ServerPipe, ReaderClosingFirstFailsTheFlushQuietly) {
    const char* dir = std::getenv("SK_PIPE_DIR");
    if (zt::in_child()) {
        zt::TempDir tmp;
        logtest::LogCapture log(tmp);
        PipeWriter* w = AccPipeCreateMid(
            static_cast<uint32_t>(std::stoul(std::getenv("SK_PIPE_NUMBER"))), nullptr, nullptr);
        ASSERT_NE(w, nullptr);
        ASSERT_EQ(AccPipeWritePutStr(w, 2, "first"), 0);
        ASSERT_EQ(AccPipeWriteFlush(w), 0);
        wait_for(std::string(dir) + "/closed");
        EXPECT_EQ(AccPipeWritePutStr(w, 2, "second"), 0);
        EXPECT_EQ(AccPipeWriteFlush(w), -1); // no SIGPIPE either: the child goes on
        EXPECT_EQ(AccPipeWritePutStr(w, 2, "third"), -1);
        AccPipeWriteClose(&w);
        EXPECT_EQ(records_of(log), 0);
        return;
    }
    zt::TempDir tmp;
    uint32_t n = 0;
    PipeReader* r = AccPipeCreateBeg(&n);
    ASSERT_NE(r, nullptr);
    zt::SpawnedChild child({"SK_PIPE_NUMBER=" + std::to_string(n), "SK_PIPE_DIR=" + tmp.path()},
                           "writer");
    EXPECT_EQ(read_one(r).data, "first\0"s);
    AccPipeReadClose(&r);
    tmp.write("closed", "");
    const zt::ChildResult res = child.wait();
    EXPECT_EQ(res.exit_code, 0);
    EXPECT_TRUE(res.passed) << res.output;
}

// Hand-encoded wire bytes both ways, against peers written with plain sockets.
TEST(ServerPipe, WireFormatGolden) {
    // The writer's bytes: no padding on the wire, the text with its NUL.
    const uint32_t number = 0x7a000001;
    const std::string path = socket_path(number);
    const int ls = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    ASSERT_LT(path.size(), sizeof a.sun_path);
    std::strcpy(a.sun_path, path.c_str());
    ASSERT_EQ(bind(ls, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(listen(ls, 1), 0);
    PipeWriter* w = AccPipeCreateMid(number, nullptr, nullptr);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(AccPipeWritePut(w, 3, "abc", 3), 0);
    EXPECT_EQ(AccPipeWritePutStr(w, 5, "hi"), 0);
    EXPECT_EQ(AccPipeWritePutStr(w, 0x1234, nullptr), 0);
    EXPECT_EQ(AccPipeWritePutPrintf(w, "n=%d", 7), 0);
    AccPipeWriteClose(&w);
    const int c = accept(ls, nullptr, nullptr);
    ASSERT_GE(c, 0);
    std::string got;
    char buf[256];
    for (ssize_t k; (k = read(c, buf, sizeof buf)) > 0;)
        got.append(buf, static_cast<std::size_t>(k));
    EXPECT_EQ(got, "\x03\x00\x03\x00"
                   "abc"
                   "\x03\x00\x05\x00"
                   "hi\0"
                   "\x00\x00\x34\x12"
                   "\x04\x00\x10\x00"
                   "n=7\0"s);
    close(c);
    close(ls);
    unlink(path.c_str());

    // The reader's view of bytes a peer wrote: the reserved bits are not looked at.
    uint32_t n = 0;
    PipeReader* r = AccPipeCreateBeg(&n);
    ASSERT_NE(r, nullptr);
    const int s = socket(AF_UNIX, SOCK_STREAM, 0);
    std::strcpy(a.sun_path, socket_path(n).c_str());
    ASSERT_EQ(connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    const std::string wire = "\x05\x00\x11\xC0"
                             "hello"
                             "\x00\x00\x01\x00"
                             "\x09\x00\x02\x00"
                             "cut"s;
    ASSERT_EQ(write(s, wire.data(), wire.size()), static_cast<ssize_t>(wire.size()));
    close(s);
    zt::TempDir tmp;
    logtest::LogCapture log(tmp);
    const Message hello = read_one(r);
    EXPECT_EQ(hello.kind, 0x11u);
    EXPECT_EQ(hello.data, "hello");
    const Message lost = read_one(r);
    EXPECT_EQ(lost.kind, 1u);
    EXPECT_EQ(lost.data, "");
    EXPECT_TRUE(at_end(r)); // a message cut short: logged, and the end
    EXPECT_EQ(records_of(log), 1);
    AccPipeReadClose(&r);
}

// Raises CAP_DAC_OVERRIDE again after the switch to another user, so that the process still
// reaches the root-owned socket.
bool become_other_user_keeping_dac_override(uid_t uid) {
    if (prctl(PR_SET_KEEPCAPS, 1) != 0 || setresgid(uid, uid, uid) != 0 ||
        setresuid(uid, uid, uid) != 0)
        return false;
    __user_cap_header_struct h{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct d[2] = {};
    d[0].effective = d[0].permitted = 1u << CAP_DAC_OVERRIDE;
    return syscall(SYS_capset, &h, d) == 0;
}

TEST(ServerPipe, OtherUsersAreRefusedAtBothEnds) {
    constexpr uid_t kOther = 65534;
    if (zt::in_child()) {
        ASSERT_TRUE(become_other_user_keeping_dac_override(kOther));
        const int s = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::strcpy(a.sun_path, std::getenv("SK_PIPE_PATH"));
        ASSERT_EQ(connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        const std::string msg = "\x03\x00\x02\x00"
                                "evil"s;
        // The reader may have turned us away already: no check, and no SIGPIPE.
        (void)send(s, msg.data(), msg.size(), MSG_NOSIGNAL);
        char c;
        EXPECT_LE(read(s, &c, 1), 0); // the reader turns us away (a reset: our bytes unread)
        close(s);
        return;
    }
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root: a socket of another owner and a process of another user";
    zt::TempDir tmp;
    logtest::LogCapture log(tmp);

    // A socket planted under a pipe's name and given to another owner: the writer refuses it.
    const uint32_t planted = 0x7a000002;
    const std::string path = socket_path(planted);
    const int ls = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strcpy(a.sun_path, path.c_str());
    ASSERT_EQ(bind(ls, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(listen(ls, 1), 0);
    ASSERT_EQ(chown(path.c_str(), kOther, kOther), 0);
    EXPECT_EQ(AccPipeCreateMid(planted, nullptr, nullptr), nullptr);
    EXPECT_EQ(records_of(log), 1);
    close(ls);
    unlink(path.c_str());

    // A writer of another user: turned away, logged, and the reader waits on for ours.
    uint32_t n = 0;
    PipeReader* r = AccPipeCreateBeg(&n);
    ASSERT_NE(r, nullptr);
    zt::SpawnedChild hostile({"SK_PIPE_PATH=" + socket_path(n)}, "hostile");
    std::thread ours([&] {
        const zt::ChildResult res = hostile.wait(); // gone once turned away
        EXPECT_TRUE(res.passed) << res.output;
        PipeWriter* w = AccPipeCreateMid(n, nullptr, nullptr);
        ASSERT_NE(w, nullptr);
        AccPipeWritePutStr(w, 2, "ours");
        AccPipeWriteClose(&w);
    });
    const Message m = read_one(r);
    ours.join();
    EXPECT_EQ(m.data, "ours\0"s);
    EXPECT_TRUE(at_end(r));
    AccPipeReadClose(&r);
    EXPECT_EQ(records_of(log), 2);
    EXPECT_NE(log.text().find(std::to_string(kOther)), std::string::npos);
}

} // namespace
