// Datagram clients against the packet peer's datagram listener, over real UDP on loopback:
// the connect exchange with its waits and its repeats, stale answers, the handle list, the
// data path of the set-up and the requests, and the repeat rule after a lost request.
#include "sockhub/contexts.h"
#include "sockhub/net_error.h"
#include "sockhub/packet.h"
#include "sockhub/registry.h"
#include "sockhub/sockhub_testing.h"
#include "sockhub/udp_control.h"
#include "sockhub/udp_listener.h"
#include "testing/netpeer/netpeer.h"

#include <arpa/inet.h>
#include <chrono>
#include <ctime>
#include <string>
#include <vector>

using namespace shub;
using netpeer::Bytes;
using shub_test::Access;

namespace {

constexpr std::uint32_t kIdent = netpeer::kIdentLauncher;

Bytes pattern(std::size_t n) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i)
        b[i] = static_cast<std::uint8_t>(i * 13 + i / 101);
    return b;
}

class Datagram : public shub_test::SettlingNetTest {
  protected:
    // A caller-driven datagram client of the peer's port.
    std::uint32_t open(std::uint16_t port, std::int32_t seconds = 5, std::uint32_t flags = 0) {
        std::string service = "udp:" + std::to_string(port);
        std::uint32_t h = 0;
        EXPECT_EQ(UsrOpenSockCntx3(&h, nullptr, nullptr, "127.0.0.1", service.c_str(), 0, &seconds,
                                   flags, kIdent, nullptr, 0),
                  0);
        return h;
    }
    // Messages of one piece, one full piece, two pieces and the largest, echoed whole.
    void echo_every_size(std::uint32_t h) {
        for (std::size_t size :
             {std::size_t{0}, std::size_t{7980}, std::size_t{7981}, std::size_t{kMaxMessage}}) {
            SCOPED_TRACE(size);
            Bytes req = pattern(size), reply;
            ASSERT_EQ(exchange(h, req, &reply), 0);
            EXPECT_EQ(reply, req);
        }
    }
    // One request of `data`, the reply in a buffer of the largest message.
    int exchange(std::uint32_t h, const Bytes& data, Bytes* reply) {
        Bytes buf(kMaxMessage, 0);
        std::copy(data.begin(), data.end(), buf.begin());
        int rc = AddUserWorkSockCntx(h, buf.data(), static_cast<std::uint32_t>(buf.size()),
                                     static_cast<std::uint32_t>(data.size()));
        buf.resize(data.size());
        *reply = buf;
        return rc;
    }
};

TEST_F(Datagram, GoldenControlDatagram) {
    // A check: ident ZC/37, payload 20, sequence 0x0102, flags 2; kind 1, status 1, sender
    // 0x1001, peer 0x5001; the trailer; checksum and chained XOR made by hand.
    netpeer::UdpControl c;
    c.seq = 0x0102;
    c.kind = 1;
    c.status = 1;
    c.sender = 0x1001;
    c.peer = 0x5001;
    Bytes wire = netpeer::encode_control(kIdent, c);
    EXPECT_EQ(netpeer::hex(wire), "5a 43 25 00 01 02 00 00 14 00 00 00 02 01 02 00 "
                                  "00 00 00 00 01 01 01 01 00 10 10 10 11 41 41 41 "
                                  "1b 58 7d 7d");
    std::uint8_t d[kUdpControlMax];
    std::copy(wire.begin(), wire.end(), d);
    UdpControl got{};
    bool version = true;
    ASSERT_EQ(read_control(d, wire.size(), kIdent, &got, &version), UdpRead::ok);
    EXPECT_FALSE(version);
    EXPECT_EQ(got.seq, 0x0102);
    EXPECT_EQ(got.kind, UDP_CHECK);
    EXPECT_EQ(got.sender, 0x1001u);
    EXPECT_EQ(got.peer, 0x5001u);
    UdpControl mine{};
    mine.seq = 0x0102;
    mine.flags = 2;
    mine.kind = UDP_CHECK;
    mine.status = 1;
    mine.sender = 0x1001;
    mine.peer = 0x5001;
    std::uint8_t built[kUdpControlMax];
    ASSERT_EQ(build_control(built, kIdent, mine), wire.size());
    EXPECT_EQ(Bytes(built, built + wire.size()), wire);
}

TEST_F(Datagram, ControlReaderRefusesWhatDoesNotHold) {
    netpeer::UdpControl c;
    c.kind = 0;
    c.handles = {1, 2, 3};
    Bytes good = netpeer::encode_control(kIdent, c);
    auto read = [&](Bytes b, std::uint32_t own = kIdent, bool* version = nullptr) {
        std::uint8_t d[256];
        std::copy(b.begin(), b.end(), d);
        UdpControl out{};
        bool v = false;
        UdpRead r = read_control(d, b.size(), own, &out, &v);
        if (version != nullptr)
            *version = v;
        return r;
    };
    EXPECT_EQ(read(good), UdpRead::ok);
    Bytes bad_sum = good;
    bad_sum[5] ^= 0x10;
    EXPECT_EQ(read(bad_sum), UdpRead::bad_datagram);
    Bytes cut = good;
    cut.pop_back();
    EXPECT_EQ(read(cut), UdpRead::bad_datagram);
    EXPECT_EQ(read(Bytes(good.begin(), good.begin() + 15)), UdpRead::too_short);
    EXPECT_EQ(read(good, netpeer::kIdentTermFiles), UdpRead::foreign_tag);
    bool version = false;
    EXPECT_EQ(read(good, netpeer::make_ident('Z', 'C', 36), &version), UdpRead::ok);
    EXPECT_TRUE(version);
    // A count above 40 is refused before any handle is read, whatever the length says.
    c.handles.assign(41, 7);
    EXPECT_EQ(read(netpeer::encode_control(kIdent, c)), UdpRead::bad_datagram);
}

TEST_F(Datagram, SilentListenerHearsTheConnectFiveTimesThenMinus6) {
    netpeer::UdpListenerOptions lo;
    lo.silent = true;
    netpeer::UdpListener peer(lo);
    Access a;
    std::uint32_t h = open(peer.port(), 10);
    auto start = std::chrono::steady_clock::now();
    Bytes reply;
    EXPECT_EQ(exchange(h, Bytes{1, 2, 3}, &reply), NE_TIMEOUT);
    double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_GT(took, 9.8);
    EXPECT_LT(took, 12.0);
    auto got = peer.controls();
    ASSERT_EQ(got.size(), 5u);
    const double gaps[] = {1, 1, 2, 3};
    for (std::size_t i = 1; i < got.size(); ++i) {
        double gap = std::chrono::duration<double>(got[i].at - got[i - 1].at).count();
        EXPECT_NEAR(gap, gaps[i - 1], 0.35) << i;
        EXPECT_EQ(got[i].control.seq, got[i - 1].control.seq + 1);
        EXPECT_EQ(got[i].control.kind, 0u);
    }
    EXPECT_EQ(lookup_context(h), nullptr);
}

TEST_F(Datagram, MessagesOfEverySizeWithLostConnectsAndAStaleAnswer) {
    netpeer::UdpListenerOptions lo;
    lo.drop_control = 2;
    lo.stale_first = true;
    netpeer::UdpListener peer(lo);
    Access a;
    std::uint32_t h = open(peer.port());
    echo_every_size(h);
    // Two connects lost, the third answered (checks may follow a datagram lost on its way).
    std::vector<netpeer::UdpListener::Got> connects;
    for (const auto& g : peer.controls())
        if (g.control.kind == UDP_CONNECT)
            connects.push_back(g);
    ASSERT_EQ(connects.size(), 3u);
    EXPECT_FALSE(connects[1].answered);
    EXPECT_TRUE(connects[2].answered);
    // The stale answer before the real one was skipped: the peer handle is the real one.
    SockCntx* c = lookup_context(h);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->remote_icntx, 0x5001u);
    EXPECT_EQ(SockCntxIsSSL(h), 0);
    char addr[32] = {};
    EXPECT_EQ(GetRemoteAddresNameSockCntx(h, addr, sizeof addr), 9);
    EXPECT_STREQ(addr, "127.0.0.1");
    EXPECT_EQ(CloseSockCntx(h), 0);
}

TEST_F(Datagram, LostRequestIsSentAgainAfterTheCheck) {
    netpeer::UdpListenerOptions lo;
    // The set-up's only datagram, then the request's first piece, once each.
    bool setup_dropped = false, piece_dropped = false;
    lo.drop_data = [&](const netpeer::Received& r) {
        bool& done = r.header.kind() == netpeer::PK_SETUP ? setup_dropped : piece_dropped;
        if (done || r.header.piece != 0)
            return false;
        done = true;
        return true;
    };
    netpeer::UdpListener peer(lo);
    Access a;
    std::uint32_t h = open(peer.port());
    Bytes req = pattern(9000), reply;
    ASSERT_EQ(exchange(h, req, &reply), 0);
    EXPECT_EQ(reply, req);
    std::size_t checks = 0;
    for (const auto& g : peer.controls())
        checks += g.control.kind == UDP_CHECK ? 1 : 0;
    EXPECT_EQ(checks, 2u);
    // Every piece arrived again from the first one after the peer was found waiting.
    std::size_t first_pieces = 0;
    for (const netpeer::Received& r : peer.data_packets())
        if (r.header.kind() == netpeer::PK_DATA && r.header.piece == 0)
            ++first_pieces;
    EXPECT_EQ(first_pieces, 2u);
    EXPECT_EQ(CloseSockCntx(h), 0);
}

TEST_F(Datagram, PeerGoneOnTheListenerEndsTheWorks) {
    netpeer::UdpListenerOptions lo;
    lo.drop_data = [](const netpeer::Received& r) { return r.header.kind() == netpeer::PK_SETUP; };
    lo.check_status = 2;
    netpeer::UdpListener peer(lo);
    Access a;
    std::uint32_t h = open(peer.port());
    Bytes reply;
    EXPECT_EQ(exchange(h, Bytes{9}, &reply), NE_SERVER_CLOSED);
    EXPECT_EQ(lookup_context(h), nullptr);
}

TEST_F(Datagram, HandleListOfFortyAndTheCompleteFlag) {
    netpeer::UdpListenerOptions lo;
    lo.silent = true;
    netpeer::UdpListener peer(lo);
    netpeer::UdpListener other(lo);
    Access a;
    std::vector<std::uint32_t> many;
    for (int i = 0; i < 45; ++i)
        many.push_back(open(peer.port(), 1, 2));
    std::uint32_t elsewhere = open(other.port(), 1, 2);
    Bytes reply;
    EXPECT_EQ(exchange(many.back(), Bytes{1}, &reply), NE_TIMEOUT);
    ASSERT_TRUE(peer.wait_controls(1, netpeer::ms(2000)));
    netpeer::UdpControl c = peer.controls()[0].control;
    ASSERT_EQ(c.handles.size(), 40u);
    EXPECT_EQ(c.complete, 0);
    EXPECT_EQ(c.handles[0], many.back());
    for (std::uint32_t x : c.handles)
        EXPECT_NE(x, elsewhere);
    // Three contexts to the other listener: all of them, and the list is complete.
    std::uint32_t two = open(other.port(), 1, 2), three = open(other.port(), 1, 2);
    EXPECT_EQ(exchange(three, Bytes{1}, &reply), NE_TIMEOUT);
    ASSERT_TRUE(other.wait_controls(1, netpeer::ms(2000)));
    c = other.controls().back().control;
    EXPECT_EQ(c.complete, 1);
    EXPECT_EQ(c.handles, (std::vector<std::uint32_t>{three, two, elsewhere}));
    for (std::uint32_t h : many)
        CloseSockCntx(h);
    CloseSockCntx(elsewhere);
    CloseSockCntx(two);
}

TEST_F(Datagram, ExchangeOfAnUnknownKindSendsNothing) {
    netpeer::UdpListener peer;
    Access a;
    std::uint32_t h = open(peer.port());
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(peer.port());
    EXPECT_EQ(udp_client_exchange(h, to, 2), -1);
    EXPECT_EQ(udp_client_exchange(h, to, UDP_CHECK), 0) << "the peer answers a check";
    EXPECT_EQ(peer.controls().size(), 1u);
    EXPECT_EQ(CloseSockCntx(h), 0);
}

TEST_F(Datagram, ThreadOfItsOwnIsRefused) {
    Access a;
    std::uint32_t h = 7;
    std::int32_t seconds = 1;
    EXPECT_EQ(UsrOpenSockCntx3(&h, nullptr, nullptr, "127.0.0.1", "udp:9", 0, &seconds, 1, kIdent,
                               nullptr, 0),
              NE_FAILURE);
    EXPECT_EQ(h, 0u);
}

// ---- sockhub's datagram listener

// The listener's service: every request answered with itself.
int echo_send(SockSendInfo* info) {
    SockCntx* c = lookup_context(info->icntx);
    info->length = c != nullptr && c->works != nullptr ? c->works->recvtotal : 0;
    return 0;
}

std::int64_t g_clock_offset = 0;
std::int64_t shifted_clock() {
    return static_cast<std::int64_t>(std::time(nullptr)) + g_clock_offset;
}

// The peer's control client, asked with the AccessLock left (the listener's thread needs it).
struct RawControl {
    netpeer::UdpControlClient client;
    explicit RawControl(std::uint16_t port) : client(port) {}
    std::optional<netpeer::UdpControl> ask(const netpeer::UdpControl& c,
                                           std::uint32_t ident = kIdent,
                                           std::uint32_t* answer_ident = nullptr) {
        ImpSignalAccess();
        auto r = client.ask(c, ident, answer_ident);
        ImpWaitForAccess();
        return r;
    }
};

class DatagramListener : public Datagram {
  protected:
    void SetUp() override {
        Datagram::SetUp();
        g_clock_offset = 0;
        udp_testing_clock(&shifted_clock);
    }
    void TearDown() override {
        udp_testing_clock(nullptr);
        Datagram::TearDown();
    }
    std::uint32_t listen(std::uint16_t* port) {
        std::uint32_t h = 0;
        // An error delay of 5 s: the set-up answer of a datagram session still says 0.
        EXPECT_EQ(ArbOpenSockCntx4(&h, nullptr, &echo_send, nullptr, 8000, "udp:0", 0, kIdent,
                                   nullptr, 0, nullptr, 5, 0, nullptr),
                  0);
        *port = shub_test::listener_port(h);
        return h;
    }
    static SockCntx* accepted_of(std::uint32_t listener) {
        return walk_contexts(
            [&](SockCntx* a) {
                return a->type == SOCK_A && a->diff.act.iparent == listener &&
                       (a->flags & SC_VALID_REMOTE);
            },
            false);
    }
};

TEST_F(DatagramListener, SockhubClientAndListenerExchangeEverySize) {
    Access a;
    std::uint16_t port = 0;
    std::uint32_t l = listen(&port);
    std::uint32_t h = open(port);
    echo_every_size(h);
    SockCntx* x = accepted_of(l);
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(x->remote_icntx, h);
    EXPECT_EQ(lookup_context(h)->remote_icntx, x->icntx);
    EXPECT_EQ(lookup_context(h)->timeouts.tcp.maxdisconnectsec, 0);
    EXPECT_EQ(x->timeouts.tcp.maxdisconnectsec, 5);
    char name[32] = {};
    EXPECT_GT(GetServiceNameSockCntx(l, name, sizeof name), 4);
    EXPECT_EQ(std::string(name).substr(0, 4), "udp:");
    // One second without data after the next request: the accepted context closes for
    // idleness.
    std::uint32_t xh = x->icntx;
    EXPECT_EQ(SockCntxTimeOut(xh, 1), 0);
    Bytes reply;
    ASSERT_EQ(exchange(h, Bytes{5}, &reply), 0);
    EXPECT_TRUE(shub_test::settle([&] { return lookup_context(xh) == nullptr; }));
    EXPECT_TRUE(logged("przekroczenia czasu pozostawania"));
    EXPECT_EQ(CloseSockCntx(h), 0);
    EXPECT_EQ(CloseSockCntx(l), 0);
    EXPECT_EQ(WaitEndSockCntx(l, 5), 1);
}

TEST_F(DatagramListener, ChecksAndTheAgeOfAcceptedContexts) {
    Access a;
    std::uint16_t port = 0;
    std::uint32_t l = listen(&port);
    std::uint32_t h = open(port);
    Bytes reply;
    ASSERT_EQ(exchange(h, Bytes{1, 2}, &reply), 0);
    SockCntx* x = accepted_of(l);
    ASSERT_NE(x, nullptr);
    std::uint32_t xh = x->icntx;
    RawControl raw(port);
    netpeer::UdpControl check;
    check.kind = 1;
    check.sender = h;
    check.peer = xh;
    check.seq = 11;
    auto answer = raw.ask(check);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->seq, 11);
    EXPECT_EQ(answer->status, 1) << "the accepted context's thread waits for data";
    // From an older format of the same service: answered, with the listener's identifier.
    std::uint32_t answered_with = 0;
    answer = raw.ask(check, netpeer::make_ident('Z', 'C', 36), &answered_with);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 1);
    EXPECT_EQ(answered_with, kIdent);
    check.sender = h + 1;
    EXPECT_EQ(raw.ask(check)->status, 2) << "another client's handle";

    // Thirty seconds later a connect from the same address with a list that was cut closes
    // nothing; one with a complete list that does not name the old client closes its context.
    g_clock_offset = 30;
    netpeer::UdpControl connect;
    connect.kind = 0;
    connect.sender = 0x7777;
    connect.port = 9;
    connect.complete = 0;
    connect.handles.assign(40, 0x7777);
    answer = raw.ask(connect);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 1);
    EXPECT_NE(answer->peer, xh);
    std::uint32_t raw_peer = answer->peer;
    EXPECT_EQ(raw.ask(connect)->peer, raw_peer) << "a repeated connect gets the same context";
    EXPECT_TRUE(IsValidSockCntx(xh));
    connect.sender = 0x8888;
    connect.complete = 1;
    connect.handles = {0x8888, 0x7777};
    ASSERT_TRUE(raw.ask(connect));
    EXPECT_TRUE(shub_test::settle([&] { return lookup_context(xh) == nullptr; }));
    EXPECT_TRUE(IsValidSockCntx(raw_peer)) << "named in the list: kept";
    check.sender = h;
    check.peer = xh;
    EXPECT_EQ(raw.ask(check)->status, 2) << "freed on the listener";
    EXPECT_EQ(CloseSockCntx(h), 0);
    EXPECT_EQ(CloseSockCntx(l), 0);
    EXPECT_EQ(WaitEndSockCntx(l, 5), 1);
}

TEST_F(Datagram, AcceptedTimeOutStepAfterASendErrorOrIdle) {
    struct Case {
        const char* what;
        bool send_error;
        std::int32_t idle, delay, waited;
        bool closes;
        const char* logged;
    };
    const Case cases[] = {
        {"idle time reached", false, 2, 9, 2000, true, "Plik udp, linia 1806"},
        {"idle time not reached", false, 2, 0, 1999, false, nullptr},
        {"after a send error: the error delay", true, 9, 1, 1000, true, "net_error_delay"},
        {"after a send error, the delay not reached", true, 1, 5, 1000, false, nullptr},
        {"no limits", false, 0, 0, 100000, false, nullptr},
    };
    Access a;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        SockCntx* c = make_record();
        ASSERT_NE(c, nullptr);
        c->type = SOCK_A;
        c->diff.act.proto = ZORVA_UDP_PROTO;
        c->state = SOCK_RVC_TIMEOUT;
        c->flags = k.send_error ? SC_WAS_UDP_SEND_ERROR_100 : 0;
        c->timeouts.tcp.maxidlesec = k.idle;
        c->timeouts.tcp.maxdisconnectsec = k.delay;
        c->sumtimeout = k.waited;
        udp_timeout_step_b(c);
        EXPECT_EQ(c->state, SOCK_BEFORE_RECVHDR);
        EXPECT_EQ((c->flags & SC_TO_CLOSE) != 0, k.closes);
        if (k.logged != nullptr) {
            EXPECT_TRUE(logged(k.logged)) << log.text();
        }
        c->flags |= SC_TO_CLOSE;
        release_context(c);
    }
}

} // namespace
