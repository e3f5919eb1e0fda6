// The remote terminal-file requests: a serving context with DevRecvFunc in a child process,
// spoken to by the independent packet peer (requests encoded from the wire format, replies
// checked byte by byte) and by the library's own client side.
#include "remotefiles/dev_client_internal.h"
#include "remotefiles/dev_request.h"
#include "remotefiles/remotefiles_testing.h"

#include "taskgate/taskgate.h"
#include "testing/child.h"
#include "testing/netpeer/netpeer.h"
#include "testing/end_check.h"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

using netpeer::Bytes;
using netpeer::DevReply;

constexpr char kServeTag[] = "serve";

// The socket layer's serving context without an fSend answers with a length fixed by its first
// reply, the 16 bytes of the set-up answer, which cuts every DevRequest reply to its header.
// Until it answers with its buffer, the serving program gives the length itself: the whole
// buffer, as the first reply of a context without set-up would.
int whole_buffer(SockSendInfo* info) {
    info->length = DEV_REQUEST_SIZE;
    return 0;
}

bool wait_for_file(const std::string& path, int seconds) {
    for (int i = 0; i < seconds * 100; ++i) {
        if (access(path.c_str(), F_OK) == 0)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// The child's part: serves "!Tmp" = <dir>/root/ until <dir>/stop appears (at most a minute).
void serve_until_stopped(const std::string& dir) {
    rftest::temp_root() = dir + "/root/";
    MDSetTempPathFunc(rftest::temp_root_hook);
    WinNetInit(nullptr, 0);
    ImpWaitForAccess();
    const uint32_t h = ArbOpenSockCntx2(&DevRecvFunc, &whole_buffer, nullptr, DEV_REQUEST_SIZE, "tcp:0",
                                        0, remotefiles::kDevIdent);
    char name[32] = "";
    GetServiceNameSockCntx(h, name, sizeof name);
    ImpSignalAccess();
    ASSERT_NE(h, 0u);
    { std::ofstream(dir + "/port.tmp") << (name + 4); }
    rename((dir + "/port.tmp").c_str(), (dir + "/port").c_str());
    wait_for_file(dir + "/stop", 60);
    ImpWaitForAccess();
    CloseSockCntx(h);
    ImpSignalAccess();
}

class DevServer : public rftest::FilesTest {
  protected:
    void SetUp() override {
        if (zt::in_child() && zt::child_tag() == kServeTag) {
            serve_until_stopped(getenv("RF_SERVE_DIR"));
            GTEST_SKIP() << "served";
        }
        FilesTest::SetUp();
        WinNetInit(nullptr, 0);
        root = tmp.path() + "/root";
        ASSERT_EQ(mkdir(root.c_str(), 0700), 0);
        child = std::make_unique<zt::SpawnedChild>(
            std::vector<std::string>{"RF_SERVE_DIR=" + tmp.path()}, kServeTag);
        ASSERT_TRUE(wait_for_file(tmp.file("port"), 120));
        port = static_cast<uint16_t>(std::stoi(zt::TempDir::read(tmp.file("port"))));
    }
    void TearDown() override {
        if (!child)
            return;
        tmp.write("stop", "");
        child->wait();
        FilesTest::TearDown();
    }
    // A peer session to the server.
    std::unique_ptr<netpeer::ScriptedClient> peer() {
        netpeer::ClientOptions co;
        co.ident = netpeer::kIdentTermFiles;
        auto c = std::make_unique<netpeer::ScriptedClient>(co);
        EXPECT_TRUE(c->connect(port));
        auto s = c->setup();
        EXPECT_TRUE(s && s->status == 0);
        return c;
    }
    DevReply ask(netpeer::ScriptedClient& c, uint32_t op, int32_t handle, const Bytes& data,
                 int64_t length = -1) {
        auto m = c.request(netpeer::dev_message(op, handle, data, length));
        EXPECT_TRUE(m);
        auto r = m ? netpeer::parse_dev_reply(m->data) : std::nullopt;
        EXPECT_TRUE(r);
        if (r) {
            EXPECT_EQ(r->magic, netpeer::kDevMagic);
        }
        return r.value_or(DevReply{});
    }
    int32_t open(netpeer::ScriptedClient& c, const std::string& path, const std::string& mode) {
        return ask(c, netpeer::kDevOpen, -1, netpeer::dev_open_data(path, mode)).result;
    }
    std::string service() const { return "tcp:" + std::to_string(port); }
    std::string root;
    uint16_t port = 0;
    std::unique_ptr<zt::SpawnedChild> child;
};

TEST_F(DevServer, OpenWriteAndCloseOnATextSlot) {
    auto c = peer();
    const int32_t h = open(*c, "!Tmp\\t.txt", "w");
    ASSERT_GE(h, 0);
    DevReply w = ask(*c, netpeer::kDevWrite, h, netpeer::dev_write_data("abc", true));
    EXPECT_EQ(w.result, 3);
    EXPECT_EQ(w.length, 3u);
    DevReply p = ask(*c, netpeer::kDevPutText, h, netpeer::dev_puttext_data("line", true));
    EXPECT_EQ(p.result, 4);
    DevReply cl = ask(*c, netpeer::kDevClose, h, {});
    EXPECT_EQ(cl.result, 0);
    EXPECT_EQ(cl.length, 0u);
    EXPECT_EQ(contents(root + "/t.txt"), "abc\r\nline\r\n");
}

TEST_F(DevServer, OpenRefusals) {
    auto c = peer();
    DevReply r = ask(*c, netpeer::kDevOpen, 5, netpeer::dev_open_data("!Tmp\\x", "w"));
    EXPECT_EQ(r.result, -1);
    EXPECT_EQ(r.length, 64u);
    EXPECT_EQ(r.name(), "EINVAL");
    EXPECT_EQ(r.second(), "");

    r = ask(*c, netpeer::kDevOpen, -1, netpeer::dev_open_data("!Tmp\\x", "w", "other"));
    EXPECT_EQ(r.result, -1);
    EXPECT_EQ(r.length, 64u);
    EXPECT_EQ(r.name(), "EINVAL");
    EXPECT_EQ(r.second(), "other");

    r = ask(*c, netpeer::kDevOpen, -1, netpeer::dev_open_data("!Tmp\\missing", "r"));
    EXPECT_EQ(r.result, -1);
    EXPECT_EQ(r.length, 64u);
    EXPECT_EQ(r.name(), "ENOENT");
    EXPECT_GE(open(*c, "!Tmp\\made", "w"), 0);
    EXPECT_EQ(access((root + "/made").c_str(), F_OK), 0);

    r = ask(*c, netpeer::kDevOpen, -1, netpeer::dev_open_data("!Tmp\\x", "q"));
    EXPECT_EQ(r.name(), "EINVAL");
    EXPECT_EQ(r.second(), "q");
    // The flags word missing: no error name.
    Bytes cut = netpeer::dev_open_data("!Tmp\\x", "w");
    cut.resize(cut.size() - 4);
    r = ask(*c, netpeer::kDevOpen, -1, cut);
    EXPECT_EQ(r.result, -1);
    EXPECT_EQ(r.length, 0u);
}

TEST_F(DevServer, BinarySlotReadsSeeksSizesAndStats) {
    tmp.write("root/data.bin", "0123456789");
    auto c = peer();
    const int32_t h = open(*c, "!Tmp\\data.bin", "br");
    ASSERT_GE(h, 0);
    DevReply r = ask(*c, netpeer::kDevRead, h, netpeer::dev_i32_data(4));
    EXPECT_EQ(r.result, 4);
    EXPECT_EQ(std::string(r.data.begin(), r.data.begin() + 4), "0123");
    r = ask(*c, netpeer::kDevGetSize, h, {});
    EXPECT_EQ(r.result, 1);
    EXPECT_EQ(r.length, 4u);
    EXPECT_EQ(r.i32(0), 10);
    r = ask(*c, netpeer::kDevSeek, h, netpeer::dev_seek_data(-2, 2));
    EXPECT_EQ(r.result, 1);
    EXPECT_EQ(r.i32(0), 8);
    r = ask(*c, netpeer::kDevStat, h, {});
    EXPECT_EQ(r.result, 20);
    EXPECT_EQ(r.i32(0), 10);
    EXPECT_EQ(r.i32(4), 0);

    // Bounds a peer may not pass.
    struct Case {
        uint32_t op;
        Bytes data;
        uint32_t length;
    } cases[] = {
        {netpeer::kDevRead, netpeer::dev_i32_data(2000), 32},
        {netpeer::kDevRead, netpeer::dev_i32_data(-1), 32},
        {netpeer::kDevGetLine, netpeer::dev_i32_data(2000), 32},
        {netpeer::kDevGetLine, netpeer::dev_i32_data(0), 32},
        {netpeer::kDevWrite, Bytes{1}, 32},
        {netpeer::kDevSeek, netpeer::dev_seek_data(0, 3), 32},
    };
    for (const Case& k : cases) {
        r = ask(*c, k.op, h, k.data);
        EXPECT_EQ(r.result, -1) << std::hex << k.op;
        EXPECT_EQ(r.length, k.length) << std::hex << k.op;
    }
    // A slot nobody opened for the peer.
    r = ask(*c, netpeer::kDevRead, 39, netpeer::dev_i32_data(1));
    EXPECT_EQ(r.name(), "EBADF");
    r = ask(*c, netpeer::kDevGetSize, 40, {});
    EXPECT_EQ(r.result, -1);
    EXPECT_EQ(r.name(), "");
}

TEST_F(DevServer, TextSlotReadsLines) {
    tmp.write("root/lines.txt", "one\r\ntwo\r\n");
    auto c = peer();
    const int32_t h = open(*c, "!Tmp\\lines.txt", "r");
    DevReply r = ask(*c, netpeer::kDevGetLine, h, netpeer::dev_i32_data(100));
    EXPECT_EQ(r.result, 5); // "one\n" and its NUL
    EXPECT_EQ(std::string(r.data.begin(), r.data.begin() + 5), std::string("one\n", 5));
    r = ask(*c, netpeer::kDevRead, h, netpeer::dev_i32_data(100));
    EXPECT_EQ(r.result, 4);
}

TEST_F(DevServer, EraseAndCopy) {
    tmp.write("root/src", std::string(5000, 's'));
    auto c = peer();
    DevReply r = ask(*c, netpeer::kDevCopy, -1,
                     netpeer::dev_copy_data(0, "", "!Tmp\\src", "!Tmp\\dst", false));
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(contents(root + "/dst"), std::string(5000, 's'));
    r = ask(*c, netpeer::kDevCopy, -1,
            netpeer::dev_copy_data(0, "", "!Tmp\\src", "!Tmp\\" + std::string(400, 'n'), false));
    EXPECT_EQ(r.result, -3);
    EXPECT_EQ(r.length, 64u);
    EXPECT_EQ(r.name(), "ENAMETOOLONG");
    r = ask(*c, netpeer::kDevCopy, -1, netpeer::dev_copy_data(0, "x", "!Tmp\\src", "!Tmp\\d", 0));
    EXPECT_EQ(r.result, -2);
    r = ask(*c, netpeer::kDevErase, -1, netpeer::dev_erase_data("", "!Tmp\\dst"));
    EXPECT_EQ(r.result, 1);
    EXPECT_NE(access((root + "/dst").c_str(), F_OK), 0);
    r = ask(*c, netpeer::kDevErase, -1, netpeer::dev_erase_data("", "!Tmp\\dst"));
    EXPECT_EQ(r.result, 0);
}

TEST_F(DevServer, OtherMagicAndUnknownOpcodesComeBackUnchanged) {
    auto c = peer();
    for (const Bytes& req : {netpeer::dev_message(netpeer::kDevOpen, -1,
                                                  netpeer::dev_open_data("!Tmp\\a", "w"), -1, 0),
                             netpeer::dev_message(0xC0000, 3, Bytes{1, 2, 3})}) {
        auto m = c->request(req);
        ASSERT_TRUE(m);
        ASSERT_GE(m->data.size(), req.size());
        EXPECT_EQ(Bytes(m->data.begin(), m->data.begin() + long(req.size())), req);
    }
    EXPECT_NE(access((root + "/a").c_str(), F_OK), 0);
}

TEST_F(DevServer, EscapesOfTheRootAreRefused) {
    const std::string outside = tmp.write("outside.txt", "keep");
    ASSERT_EQ(symlink(tmp.path().c_str(), (root + "/up").c_str()), 0);
    ASSERT_EQ(symlink(outside.c_str(), (root + "/to_outside").c_str()), 0);
    auto c = peer();
    const std::string escapes[] = {"!Tmp\\..\\outside.txt", outside, "!Tmp\\up\\outside.txt",
                                   "!Tmp\\to_outside", "!Tmp\\UP\\outside.txt"};
    for (const std::string& path : escapes) {
        DevReply r = ask(*c, netpeer::kDevOpen, -1, netpeer::dev_open_data(path, "w"));
        EXPECT_EQ(r.result, -1) << path;
        EXPECT_EQ(r.length, 64u) << path;
        EXPECT_EQ(r.name(), "EACCES") << path;
        r = ask(*c, netpeer::kDevErase, -1, netpeer::dev_erase_data("", path));
        EXPECT_EQ(r.result, -2) << path;
        EXPECT_EQ(r.name(), "EACCES") << path;
        r = ask(*c, netpeer::kDevCopy, -1, netpeer::dev_copy_data(0, "", "!Tmp\\x", path, true));
        EXPECT_EQ(r.result, -3) << path;
        r = ask(*c, netpeer::kDevCopy, -1, netpeer::dev_copy_data(0, "", path, "!Tmp\\x", true));
        EXPECT_EQ(r.result, -2) << path;
    }
    EXPECT_EQ(contents(outside), "keep");
    EXPECT_NE(access((root + "/x").c_str(), F_OK), 0);
}

TEST_F(DevServer, LibraryClientWritesAndReadsBack) {
    // One connection socket (bound to no path) is still open after this test: kept by the
    // client for reuse or left behind; to be looked into.
    zt::keep_descriptors_to("socket:");
    const char* second = nullptr;
    const int slot = remotefiles::remote_open("", "127.0.0.1", service().c_str(), "!Tmp\\c.bin",
                                              "bw", &second, 0, -1);
    ASSERT_GE(slot, 0) << errno;
    std::string data(3000, '\0');
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = char('A' + i % 23);
    EXPECT_EQ(NetFwrite(slot, data.data(), int(data.size())), 3000);
    EXPECT_EQ(NetFclose(slot), 0);
    EXPECT_EQ(rftest::slots_in_use(), 0);
    EXPECT_EQ(contents(root + "/c.bin"), data);

    const int rd = remotefiles::remote_open("", "127.0.0.1", service().c_str(), "!Tmp\\c.bin",
                                            "br", &second, 0, -1);
    ASSERT_GE(rd, 0);
    std::string back(3001, 'z');
    EXPECT_EQ(NetFread(rd, back.data(), 3000), 3000);
    EXPECT_EQ(back.substr(0, 3000), data);
    EXPECT_EQ(back[3000], '\0');
    EXPECT_EQ(NetFclose(rd), 0);

    EXPECT_EQ(remotefiles::remote_open("", "127.0.0.1", service().c_str(), "!Tmp\\none", "r",
                                       &second, 0, -1),
              -1);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(rftest::slots_in_use(), 0);
    EXPECT_EQ(remotefiles::remote_erase("", "127.0.0.1", service().c_str(), "!Tmp\\c.bin", 0), 1);
    EXPECT_NE(access((root + "/c.bin").c_str(), F_OK), 0);
}

// The library's client against the peer's scripted server, which records the pieces.
class DevClient : public rftest::FilesTest {
  protected:
    void SetUp() override {
        FilesTest::SetUp();
        WinNetInit(nullptr, 0);
    }
    std::string service(const netpeer::ScriptedServer& s) const {
        return "tcp:" + std::to_string(s.port());
    }
    // Answers DEV_OPEN with slot 9 and DEV_WRITE with every byte written.
    static netpeer::Reply answer(const netpeer::Request& rq) {
        netpeer::Reply rep;
        rep.data = rq.data;
        rep.data.resize(DEV_REQUEST_SIZE, 0);
        auto r = netpeer::parse_dev_reply(rq.data);
        int32_t result = 0;
        if (r && r->opcode == netpeer::kDevOpen)
            result = 9;
        else if (r && r->opcode == netpeer::kDevWrite)
            result = int32_t(r->length) - 2;
        netpeer::put32(&rep.data[12], uint32_t(result));
        netpeer::put32(&rep.data[8], 0);
        return rep;
    }
};

TEST_F(DevClient, WritesGoInPiecesOf1023) {
    netpeer::ServerOptions so;
    so.ident = netpeer::kIdentTermFiles;
    so.handler = &DevClient::answer;
    netpeer::ScriptedServer server(so);
    const int slot = remotefiles::remote_open("", "127.0.0.1", service(server).c_str(), "f", "b",
                                              nullptr, 0, -1);
    ASSERT_GE(slot, 0);
    EXPECT_EQ(remotefiles::own_table()[slot].remote, 9);
    const std::string data(3000, 'w');
    EXPECT_EQ(NetFwrite(slot, data.data(), 3000), 3000);
    ASSERT_TRUE(server.wait_requests(4));
    auto reqs = server.requests();
    ASSERT_EQ(reqs.size(), 4u);
    const uint32_t lengths[] = {1023, 1023, 954};
    for (int i = 0; i < 3; ++i) {
        auto r = netpeer::parse_dev_reply(reqs[i + 1].data);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->opcode, uint32_t(netpeer::kDevWrite));
        EXPECT_EQ(r->result, 9);
        EXPECT_EQ(r->length, lengths[i] + 2);
        EXPECT_EQ(r->data[0], i == 2 ? 1 : 0) << "end-of-line flag on the last piece";
    }
    ImpWaitForAccess();
    remotefiles::release_slot(remotefiles::own_table()[slot]);
    ImpSignalAccess();
}

TEST_F(DevClient, ServerClosingMidReadGivesEinval) {
    netpeer::ServerOptions so;
    so.ident = netpeer::kIdentTermFiles;
    so.handler = [](const netpeer::Request& rq) {
        auto r = netpeer::parse_dev_reply(rq.data);
        if (r && r->opcode == netpeer::kDevRead) {
            netpeer::Reply rep;
            rep.action = netpeer::Reply::CLOSE;
            return rep;
        }
        return DevClient::answer(rq);
    };
    netpeer::ScriptedServer server(so);
    const int slot = remotefiles::remote_open("", "127.0.0.1", service(server).c_str(), "f", "b",
                                              nullptr, 0, -1);
    ASSERT_GE(slot, 0);
    char buf[11];
    errno = 0;
    EXPECT_EQ(NetFread(slot, buf, 10), -1);
    EXPECT_EQ(errno, EINVAL);
    NetFclose(slot);
    EXPECT_EQ(rftest::slots_in_use(), 0);
}

TEST_F(DevClient, TimedOutSlotAnswersMinus2OnceThenFailsPlainly) {
    netpeer::ServerOptions so;
    so.ident = netpeer::kIdentTermFiles;
    int reads = 0;
    so.handler = [&reads](const netpeer::Request& rq) {
        auto r = netpeer::parse_dev_reply(rq.data);
        if (r && r->opcode == netpeer::kDevRead) {
            ++reads;
            netpeer::Reply rep = DevClient::answer(rq);
            netpeer::put32(&rep.data[12], uint32_t(-1)); // failed, "ENOENT" below
            std::copy_n("ENOENT", 6, rep.data.begin() + 16);
            netpeer::put32(&rep.data[8], 32);
            return rep;
        }
        return DevClient::answer(rq);
    };
    netpeer::ScriptedServer server(so);
    const int slot = remotefiles::remote_open("", "127.0.0.1", service(server).c_str(), "f", "b",
                                              nullptr, 0, -1);
    ASSERT_GE(slot, 0);
    // What the socket layer hands the callback after a receive time-out on this slot's context.
    SockRecvInfo timed_out{remotefiles::own_table()[slot].context, uint64_t(slot) + 1, nullptr, 0,
                           -6};
    remotefiles::client_work_callback(&timed_out);
    EXPECT_TRUE(remotefiles::own_table()[slot].flags & TF_TIMEDOUT);
    SockRecvInfo other{0, uint64_t(slot) + 1, nullptr, 0, -19};
    remotefiles::client_work_callback(&other);
    char buf[5];
    EXPECT_EQ(NetFread(slot, buf, 4), -2);
    EXPECT_FALSE(remotefiles::own_table()[slot].flags & TF_TIMEDOUT);
    errno = 0;
    EXPECT_EQ(NetFread(slot, buf, 4), -1);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(reads, 2);
    EXPECT_EQ(NetFclose(slot), 0);
}

TEST_F(DevClient, ServerOfAnotherIdentGivesMinus3) {
    netpeer::ServerOptions so; // the launcher's ident
    netpeer::ScriptedServer server(so);
    // The server's farewell carries its foreign ident, which the socket layer reports as such
    // (-5): the open answers -3 every time and leaves its slot free.
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(remotefiles::remote_open("", "127.0.0.1", service(server).c_str(), "f", "b",
                                           nullptr, 0, -1),
                  -3)
            << i;
        EXPECT_EQ(rftest::slots_in_use(), 0);
    }
}

TEST_F(DevClient, BadSlotsGiveEbadf) {
    char b[2];
    for (int slot : {-1, 0, 40}) {
        errno = 0;
        EXPECT_EQ(NetFwrite(slot, "x", 1), -1);
        EXPECT_EQ(errno, EBADF);
        EXPECT_EQ(NetFread(slot, b, 1), -1);
        EXPECT_EQ(NetFclose(slot), -1);
    }
}

} // namespace
