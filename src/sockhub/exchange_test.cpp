// Client exchanges driven by the calling thread, against the independent packet peer.
#include "sockhub/net_error.h"
#include "sockhub/raw_peer_testing.h"
#include "sockhub/registry.h"
#include "sockhub/sockhub_testing.h"
#include "testing/netpeer/netpeer.h"

#include <arpa/inet.h>
#include <chrono>
#include <dirent.h>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace shub;
using netpeer::Bytes;
using shub_test::NetTest;
using shub_test::RawPeer;

namespace {

constexpr std::uint32_t kIdent = netpeer::kIdentLauncher;

int task_count() {
    int n = 0;
    DIR* d = opendir("/proc/self/task");
    while (dirent* e = readdir(d))
        if (e->d_name[0] != '.')
            ++n;
    closedir(d);
    return n;
}

Bytes pattern(std::size_t n, int seed = 0) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i)
        b[i] = static_cast<std::uint8_t>(i * 31 + i / 7 + seed);
    return b;
}

// Waits for the final close packet among what the peer received (bounded only against a
// hang).
bool saw_final_close(netpeer::Record& record) {
    return record.wait(
        [&] {
            for (const auto& r : record.packets_locked())
                if (r.header.kind() == netpeer::PK_CLOSING && r.header.last())
                    return true;
            return false;
        },
        std::chrono::minutes(2));
}

// What the callbacks saw.
struct Seen {
    int recv_calls = 0;
    int recv_ok = 0;
    std::vector<int> statuses;
    Bytes whole;
    int done_calls = 0;
    void* done_buffer = nullptr;
    long recv_thread = 0;
    int nested = 1;
};
Seen g_seen;

int recording_recv(SockRecvInfo* info) {
    ++g_seen.recv_calls;
    g_seen.statuses.push_back(info->status);
    g_seen.recv_thread = syscall(SYS_gettid);
    if (info->status == 0) {
        ++g_seen.recv_ok;
        auto* d = static_cast<std::uint8_t*>(info->data);
        g_seen.whole.assign(d, d + info->length);
    }
    return 0;
}
void recording_done(void* buffer) {
    ++g_seen.done_calls;
    g_seen.done_buffer = buffer;
}
int g_inner_done = 0;
void inner_done(void*) { ++g_inner_done; }
int nesting_recv(SockRecvInfo* info) {
    char b[4] = {};
    g_seen.nested = AddUserWorkSockCntx2(info->icntx, b, 4, 4, nullptr, &inner_done);
    return recording_recv(info);
}

struct ErrCall {
    int op, nerr;
};
std::vector<ErrCall> g_errs;
std::uint8_t recording_err(const std::uint32_t*, void*, int op, int nerr, const std::uintptr_t*) {
    g_errs.push_back({op, nerr});
    return 0;
}

class Exchange : public NetTest {
  protected:
    void SetUp() override {
        shub_test::net_start();
        g_seen = Seen{};
        g_errs.clear();
        g_inner_done = 0;
        used_ = registry_used_count();
        GetErrFuncSockCntx(&saved_, &saved_user_);
    }
    void TearDown() override {
        SetErrFuncSockCntx(saved_, saved_user_);
        EXPECT_TRUE(shub_test::settle([&] { return registry_used_count() == used_; }))
            << "a context was left: " << registry_used_count() << " in use, " << used_ << " before";
    }
    std::uint32_t open(std::uint16_t port, SockRecvFunc recv = nullptr, std::int32_t seconds = 5) {
        std::string service = "tcp:" + std::to_string(port);
        std::uint32_t h =
            UsrOpenSockCntx2(recv, nullptr, "127.0.0.1", service.c_str(), 7, &seconds, 0, kIdent);
        EXPECT_NE(h, 0u);
        return h;
    }
    shub_test::Access lock;
    std::uint32_t used_ = 0;
    SockErrFunc saved_ = nullptr;
    void* saved_user_ = nullptr;
};

TEST_F(Exchange, MessagesOfEverySizeInTheCallingThread) {
    netpeer::ScriptedServer server;
    int tasks_before = task_count();
    std::uint32_t h = open(server.port(), &recording_recv);
    NetPerformanceInfo before{};
    GetNetPerformanceInfo(&before);
    std::uint16_t expect_id = 2; // 1 is the set-up's
    for (std::size_t size :
         {std::size_t{0}, std::size_t{7980}, std::size_t{7981}, std::size_t{510720}}) {
        Bytes req = pattern(size, static_cast<int>(size));
        Bytes buf = req;
        g_seen.whole.clear();
        ASSERT_EQ(AddUserWorkSockCntx(h, buf.data(), static_cast<std::uint32_t>(buf.size()),
                                      static_cast<std::uint32_t>(buf.size())),
                  0)
            << size;
        EXPECT_EQ(buf, req) << "the echo came back into the buffer";
        EXPECT_EQ(g_seen.recv_thread, syscall(SYS_gettid)) << "delivered in the calling thread";
        EXPECT_EQ(Bytes(g_seen.whole.begin(), g_seen.whole.begin() + size), req);
        // The peer checked every piece: index, body length, checksum, work id, trailer.
        auto msgs = server.record().messages();
        ASSERT_FALSE(msgs.empty());
        EXPECT_EQ(msgs.back().data, req);
        EXPECT_EQ(msgs.back().work_id, expect_id++);
        std::size_t pieces = netpeer::piece_count(static_cast<std::uint32_t>(size));
        ASSERT_EQ(msgs.back().pieces.size(), pieces);
        for (std::size_t k = 0; k < pieces; ++k)
            EXPECT_EQ(msgs.back().pieces[k], k);
    }
    for (const netpeer::Received& r : server.record().packets()) {
        EXPECT_TRUE(r.checksum_ok);
        EXPECT_TRUE(r.trailer_ok);
        EXPECT_FALSE(r.foreign);
        EXPECT_FALSE(r.bad_size);
    }
    EXPECT_LE(task_count(), tasks_before + server.connections()) << "sockhub started a thread";
    NetPerformanceInfo after{};
    GetNetPerformanceInfo(&after);
    EXPECT_GE(after.sent - before.sent, 7980u + 7981u + 510720u);
    EXPECT_GE(after.received - before.received, 7980u + 7981u + 510720u);
    EXPECT_EQ(CloseSockCntx(h), 0);
    // The final close packet reaches the peer.
    EXPECT_TRUE(saw_final_close(server.record()));
}

TEST_F(Exchange, TooLongAndUnknownAreRefusedBeforeAnythingIsSent) {
    netpeer::ScriptedServer server;
    std::uint32_t h = open(server.port());
    Bytes big(510721);
    EXPECT_EQ(AddUserWorkSockCntx2(h, big.data(), 510721, 510721, nullptr, &recording_done), -4);
    EXPECT_EQ(g_seen.done_calls, 1);
    EXPECT_EQ(g_seen.done_buffer, big.data());
    EXPECT_EQ(AddUserWorkSockCntx2(h, big.data(), 10, 11, nullptr, &recording_done), -4);
    EXPECT_EQ(server.connections(), 0);
    EXPECT_EQ(AddUserWorkSockCntx2(0x7777, big.data(), 1, 1, nullptr, &recording_done), -2);
    EXPECT_EQ(AddUserWorkSockCntx(0x7777, big.data(), 1, 1), -2);
    EXPECT_EQ(g_seen.done_calls, 3);
    EXPECT_EQ(MarkEndUserWorkSockCntx(0x7777), -1);
    EXPECT_EQ(CloseSockCntx(h), 0);
}

TEST_F(Exchange, ARepliesLongerThanAFixedBufferIsCut) {
    netpeer::ServerOptions so;
    so.handler = [](const netpeer::Request&) {
        netpeer::Reply r;
        r.data = pattern(10000, 5);
        return r;
    };
    netpeer::ScriptedServer server(so);
    std::uint32_t h = open(server.port());
    Bytes buf(100, 0xEE);
    EXPECT_EQ(AddUserWorkSockCntx2(h, buf.data(), 100, 100, nullptr, &recording_done), 0);
    Bytes full = pattern(10000, 5);
    EXPECT_EQ(buf, Bytes(full.begin(), full.begin() + 100));
    EXPECT_EQ(g_seen.done_calls, 1);
    // With a receive callback the callback sees the whole reply, the buffer its first part.
    Bytes buf2(100, 0xEE);
    EXPECT_EQ(AddUserWorkSockCntx2(h, buf2.data(), 100, 100, &recording_recv, &recording_done), 0);
    EXPECT_EQ(g_seen.recv_ok, 1);
    EXPECT_EQ(g_seen.whole, full);
    EXPECT_EQ(buf2, Bytes(full.begin(), full.begin() + 100));
    EXPECT_EQ(g_seen.done_calls, 2);
    EXPECT_EQ(g_seen.done_buffer, buf2.data());
    EXPECT_EQ(CloseSockCntx(h), 0);
}

TEST_F(Exchange, ABrokenReplyEndsTheWorkWithMinus19) {
    for (std::size_t cut : {std::size_t{8}, std::size_t{100}, std::size_t{8000}}) {
        netpeer::ServerOptions so;
        so.handler = [cut](const netpeer::Request& rq) {
            netpeer::Reply r;
            r.data = pattern(9000);
            if (rq.data.size() == 1 && rq.data[0] == 'x')
                r.faults.cut_after = cut;
            return r;
        };
        netpeer::ScriptedServer server(so);
        std::uint32_t h = open(server.port());
        g_seen = Seen{};
        char x = 'x';
        EXPECT_EQ(AddUserWorkSockCntx2(h, &x, 1, 1, &recording_recv, &recording_done), -19)
            << "cut after " << cut;
        EXPECT_EQ(g_seen.recv_calls, 1);
        EXPECT_EQ(g_seen.recv_ok, 0) << "nothing delivered";
        ASSERT_EQ(g_seen.statuses.size(), 1u);
        EXPECT_EQ(g_seen.statuses[0], -19);
        EXPECT_EQ(g_seen.done_calls, 1);
        EXPECT_EQ(IsValidSockCntx(h), 0) << "released";
        EXPECT_EQ(CloseSockCntx(h), -1);
        // A new context to the same peer works.
        std::uint32_t again = open(server.port());
        char y = 'y';
        EXPECT_EQ(AddUserWorkSockCntx2(again, &y, 1, 1, &recording_recv, &recording_done), 0);
        EXPECT_EQ(g_seen.whole, pattern(9000));
        EXPECT_EQ(CloseSockCntx(again), 0);
    }
}

TEST_F(Exchange, AForeignTagOrVersionGivesMinus5) {
    for (std::uint32_t foreign :
         {netpeer::make_ident('Z', 'D', 37), netpeer::make_ident('Z', 'C', 36)}) {
        netpeer::ServerOptions so;
        so.setup_faults.ident = foreign;
        netpeer::ScriptedServer server(so);
        std::uint32_t h = open(server.port());
        char b[8] = "request";
        EXPECT_EQ(AddUserWorkSockCntx2(h, b, 8, 8, nullptr, &recording_done), -5);
        EXPECT_EQ(IsValidSockCntx(h), 0);
        char text[16];
        snprintf(text, sizeof text, "0x%.8x", foreign);
        EXPECT_TRUE(logged(std::string("Zdalne polaczenie z identyfikatorem ") + text));
        EXPECT_TRUE(logged("Lokalnie uzywany identyfikator 0x0025435a"));
    }
    EXPECT_EQ(g_seen.done_calls, 2);
}

TEST_F(Exchange, DamagedOrStrayPacketsAreDroppedAndTheGoodOneCounts) {
    struct Case {
        netpeer::SendFaults f;
        const char* what;
    };
    std::vector<Case> cases(3);
    cases[0].f.bad_checksum = true;
    cases[0].what = "checksum";
    cases[1].f.bad_trailer = true;
    cases[1].what = "trailer";
    cases[2].f.work_id = 999;
    cases[2].what = "foreign number";
    for (const Case& cs : cases) {
        netpeer::ServerOptions so;
        so.handler = [&](const netpeer::Request& rq) {
            netpeer::Reply r;
            r.data = Bytes{'g', 'o', 'o', 'd'};
            netpeer::SendFaults f = cs.f;
            if (!f.work_id)
                f.work_id = rq.work_id;
            for (Bytes& p : netpeer::build_faulty_message(kIdent, *f.work_id, netpeer::PK_DATA,
                                                          Bytes{'b', 'a', 'd', '!'}, nullptr, f))
                r.before.push_back(p);
            // A repeat of the set-up's number is neither current nor next either.
            netpeer::SendFaults old;
            old.work_id = static_cast<std::uint16_t>(rq.work_id - 1);
            for (Bytes& p : netpeer::build_faulty_message(kIdent, *old.work_id, netpeer::PK_DATA,
                                                          Bytes{'o', 'l', 'd', '!'}, nullptr, old))
                r.before.push_back(p);
            return r;
        };
        netpeer::ScriptedServer server(so);
        std::uint32_t h = open(server.port());
        char b[4] = {'r', 'e', 'q', '?'};
        EXPECT_EQ(AddUserWorkSockCntx2(h, b, 4, 4, nullptr, nullptr), 0) << cs.what;
        EXPECT_EQ(std::string(b, 4), "good") << cs.what;
        EXPECT_EQ(CloseSockCntx(h), 0);
    }
    EXPECT_TRUE(logged("func NOFUNC"));
}

TEST_F(Exchange, UntrustworthySizesCloseTheContextAndForeignTotalsAreDropped) {
    // Sizes the stream cannot be read on from: reported, the context closes, -19.
    std::vector<netpeer::SendFaults> bad(2);
    bad[0].total = 600000;
    bad[1].first_piece = 70;
    for (const netpeer::SendFaults& f : bad) {
        netpeer::ServerOptions so;
        so.handler = [f](const netpeer::Request&) {
            netpeer::Reply r;
            r.data = pattern(100);
            r.faults = f;
            return r;
        };
        netpeer::ScriptedServer server(so);
        std::uint32_t h = open(server.port());
        char b[4] = {};
        EXPECT_EQ(AddUserWorkSockCntx2(h, b, 4, 4, nullptr, &recording_done), -19);
        EXPECT_EQ(IsValidSockCntx(h), 0);
    }
    EXPECT_EQ(g_seen.done_calls, 2);
    EXPECT_EQ(count_logged("func NOFUNC"), 2u);

    // A piece of another total than the first piece of its message is dropped.
    netpeer::ServerOptions so;
    so.handler = [](const netpeer::Request& rq) {
        netpeer::Reply r;
        r.data = pattern(9000, 1);
        auto a = netpeer::build_faulty_message(kIdent, rq.work_id, netpeer::PK_DATA,
                                               pattern(9000, 2), nullptr, {});
        auto b = netpeer::build_faulty_message(kIdent, rq.work_id, netpeer::PK_DATA,
                                               pattern(9500, 3), nullptr, {});
        r.before = {a[0], b[1]};
        return r;
    };
    netpeer::ScriptedServer server(so);
    std::uint32_t h = open(server.port());
    Bytes buf(9000);
    EXPECT_EQ(AddUserWorkSockCntx2(h, buf.data(), 9000, 4, nullptr, nullptr), 0);
    EXPECT_EQ(buf, pattern(9000, 1));
    EXPECT_EQ(count_logged("func NOFUNC"), 3u);
    EXPECT_EQ(CloseSockCntx(h), 0);
}

TEST_F(Exchange, ARefusingPeerGivesMinus19AfterAboutASecond) {
    std::uint16_t port;
    {
        int fd = netpeer::listen_loopback(port);
        ::close(fd);
    }
    SetErrFuncSockCntx(&recording_err, nullptr);
    std::uint32_t h = open(port);
    char b[4] = {};
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(AddUserWorkSockCntx2(h, b, 4, 4, &recording_recv, &recording_done), -19);
    auto took = std::chrono::steady_clock::now() - t0;
    EXPECT_GE(took, std::chrono::milliseconds(900));
    EXPECT_LT(took, std::chrono::milliseconds(4000));
    ASSERT_EQ(g_errs.size(), 1u);
    EXPECT_EQ(g_errs[0].op, OP_TCP_CONNECT);
    EXPECT_EQ(g_errs[0].nerr, -12);
    EXPECT_FALSE(logged("tcp_connect")) << "a refused attempt is not logged";
    EXPECT_EQ(g_seen.statuses, std::vector<int>{-19});
    EXPECT_EQ(g_seen.done_calls, 1);
    EXPECT_EQ(IsValidSockCntx(h), 0);
}

TEST_F(Exchange, AConnectThatStaysInProgressTimesOutWithMinus6) {
    std::uint16_t port = 0;
    int lfd = netpeer::listen_loopback(port);
    ASSERT_EQ(::listen(lfd, 0), 0);
    // Fill the accept queue with connects that are never accepted.
    std::vector<int> fillers;
    for (int i = 0; i < 4; ++i) {
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        fillers.push_back(fd);
    }
    // The first filler's connection completes into the accept queue, which then is full.
    pollfd first{fillers[0], POLLOUT, 0};
    ASSERT_EQ(::poll(&first, 1, -1), 1);
    std::uint32_t h = open(port, nullptr, 2);
    char b[4] = {};
    EXPECT_EQ(AddUserWorkSockCntx2(h, b, 4, 4, nullptr, &recording_done), -6);
    EXPECT_TRUE(logged("func tcp_connect, errno WSAETIMEDOUT,10060, nerrno -6"));
    EXPECT_EQ(g_seen.done_calls, 1);
    for (int fd : fillers)
        ::close(fd);
    ::close(lfd);
}

TEST_F(Exchange, NewWorkFromInsideACallbackIsRefusedWithMinus8) {
    netpeer::ScriptedServer server;
    std::uint32_t h = open(server.port());
    char b[3] = {'a', 'b', 'c'};
    EXPECT_EQ(AddUserWorkSockCntx2(h, b, 3, 3, &nesting_recv, &recording_done), 0);
    EXPECT_EQ(g_seen.nested, -8);
    EXPECT_EQ(g_inner_done, 1);
    EXPECT_EQ(g_seen.done_calls, 1);
    EXPECT_EQ(CloseSockCntx(h), 0);
}

TEST_F(Exchange, TheLastWorkCarriesTheEndMarkAndTheContextCloses) {
    std::atomic<bool> got_setup{false}, marked{false};
    RawPeer raw([&](netpeer::Conn& c) {
        netpeer::Event e = c.next(netpeer::ms(5000));
        if (e.type != netpeer::Event::MESSAGE)
            return;
        got_setup = true;
        while (!marked)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        auto st = netpeer::decode_setup(e.message.data);
        st->icntx = 0x3001;
        st->status = 0;
        c.send_message(netpeer::PK_SETUP, e.message.work_id, netpeer::encode_setup(*st));
        e = c.next(netpeer::ms(5000));
        if (e.type == netpeer::Event::MESSAGE)
            c.send_message(netpeer::PK_DATA, e.message.work_id, e.message.data);
        while (c.next(netpeer::ms(3000)).type == netpeer::Event::CLOSING) {
        }
    });
    std::uint32_t h = open(raw.port());
    // Another thread marks the end while the caller waits for the set-up answer, with the
    // lock left.
    std::thread marker([&] {
        while (!got_setup)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        shub_test::Access hold;
        MarkEndUserWorkSockCntx(h);
        marked = true;
    });
    char b[2] = {'h', 'i'};
    EXPECT_EQ(AddUserWorkSockCntx2(h, b, 2, 2, nullptr, &recording_done), 0);
    ImpSignalAccess();
    marker.join();
    ImpWaitForAccess();
    auto msgs = raw.record().messages();
    ASSERT_GE(msgs.size(), 2u);
    EXPECT_EQ(msgs[0].kind, netpeer::PK_SETUP);
    EXPECT_FALSE(msgs[0].flags & netpeer::PK_LAST) << "the set-up is not the last work";
    EXPECT_TRUE(msgs[1].flags & netpeer::PK_LAST);
    EXPECT_EQ(IsValidSockCntx(h), 0) << "closed once its queue was empty";
    EXPECT_TRUE(saw_final_close(raw.record()));

    netpeer::ScriptedServer server;
    // After the mark every further work is refused with -3, its buffer handed back.
    std::uint32_t k = open(server.port());
    EXPECT_EQ(MarkEndUserWorkSockCntx(k), 0);
    EXPECT_EQ(AddUserWorkSockCntx2(k, b, 2, 2, nullptr, &recording_done), -3);
    EXPECT_EQ(AddUserWorkSockCntx(k, b, 2, 2), -3);
    EXPECT_EQ(g_seen.done_calls, 2);
    EXPECT_EQ(CloseSockCntx(k), 0);
}

TEST_F(Exchange, SetupRefusalsEndTheWorksWithTheirStatus) {
    for (int status : {-13, -14, -15, -19}) {
        netpeer::ServerOptions so;
        so.setup_status = status;
        netpeer::ScriptedServer server(so);
        std::uint32_t h = open(server.port());
        char b[1] = {'q'};
        EXPECT_EQ(AddUserWorkSockCntx2(h, b, 1, 1, &recording_recv, &recording_done), status);
        EXPECT_EQ(IsValidSockCntx(h), 0);
    }
    EXPECT_TRUE(logged("Strona serwera nie uzywa protokolu SSL"));
    EXPECT_TRUE(logged("Niezgodnosc certyfikatu z kluczem prywatnym."));
    EXPECT_EQ(g_seen.done_calls, 4);
    EXPECT_EQ(g_seen.statuses, (std::vector<int>{-13, -14, -15, -19}));
}

TEST_F(Exchange, TheSetupReplyFixesTheHandlesAndAShortOneFails) {
    netpeer::ServerOptions so;
    so.first_handle = 0x4321;
    so.maxdisconnect = 0;
    netpeer::ScriptedServer server(so);
    std::uint32_t h = open(server.port());
    char b[1] = {'q'};
    ASSERT_EQ(AddUserWorkSockCntx2(h, b, 1, 1, nullptr, nullptr), 0);
    EXPECT_EQ(lookup_context(h)->remote_icntx, 0x4321u);
    auto setups = server.setups();
    ASSERT_EQ(setups.size(), 1u);
    EXPECT_EQ(setups[0].icntx, h);
    EXPECT_EQ(setups[0].status, -19);
    EXPECT_TRUE(setups[0].blob.empty());
    char peer[20];
    EXPECT_EQ(GetRemoteAddresNameSockCntx(h, peer, sizeof peer), 9);
    EXPECT_STREQ(peer, "127.0.0.1");
    EXPECT_EQ(CloseSockCntx(h), 0);

    RawPeer raw([](netpeer::Conn& c) {
        netpeer::Event e = c.next(netpeer::ms(5000));
        if (e.type == netpeer::Event::MESSAGE)
            c.send_message(netpeer::PK_SETUP, e.message.work_id, Bytes(8, 0));
        c.drain(netpeer::ms(3000));
    });
    std::uint32_t s = open(raw.port());
    EXPECT_EQ(AddUserWorkSockCntx2(s, b, 1, 1, nullptr, &recording_done), -19);
    EXPECT_EQ(IsValidSockCntx(s), 0);
}

TEST_F(Exchange, AnIdleClientIsPolledForControlPackets) {
    std::atomic<int> step{0};
    RawPeer raw([&](netpeer::Conn& c) {
        if (!RawPeer::answer_setup(c))
            return;
        netpeer::Event e = c.next(netpeer::ms(5000));
        if (e.type != netpeer::Event::MESSAGE)
            return;
        c.send_message(netpeer::PK_DATA, e.message.work_id, e.message.data);
        while (step.load() == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        c.send_raw(netpeer::build_keepalive(kIdent, false));
        step = 2; // on loopback the packet is in the client's socket once the send is done
        while (step.load() == 2)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        c.send_raw(netpeer::build_closing(kIdent, true));
        c.drain(netpeer::ms(3000));
    });
    std::uint32_t h = open(raw.port());
    char b[2] = {'o', 'k'};
    ASSERT_EQ(AddUserWorkSockCntx2(h, b, 2, 2, nullptr, nullptr), 0);
    EXPECT_EQ(IsValidSockCntx(h), 1) << "nothing pending";
    step = 1;
    ASSERT_TRUE(shub_test::settle([&] { return step.load() == 2; }, 120000));
    std::uint32_t state = lookup_context(h)->state;
    EXPECT_EQ(IsValidSockCntx(h), 1) << "a keep-alive leaves it valid";
    EXPECT_EQ(lookup_context(h)->state, state) << "and its state as it was";
    step = 3;
    // Each check polls the socket once; the closing packet comes when the peer's thread runs.
    EXPECT_TRUE(shub_test::settle([&] { return IsValidSockCntx(h) == 0; }, 120000))
        << "the peer's final close";
    EXPECT_EQ(CloseSockCntx(h), 0);
}

} // namespace
