// Broken connections within one process: a client that connects again and reattaches its
// session, and a listener whose accepted session takes its client's new connection.  Every
// break is a real one on loopback (a close, a shutdown or a reset by the packet peer).
#include "sockhub/net_error.h"
#include "sockhub/raw_peer_testing.h"
#include "sockhub/registry.h"
#include "sockhub/sockhub_testing.h"
#include "testing/netpeer/netpeer.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace shub;
using netpeer::Bytes;
using netpeer::Cut;
using netpeer::ms;
using shub_test::Access;

namespace {

constexpr std::uint32_t kIdent = netpeer::kIdentLauncher;
constexpr std::size_t kThreePieces = 3 * 7980 - 100;

Bytes pattern(std::size_t n, int seed) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i)
        b[i] = static_cast<std::uint8_t>(i * 13 + i / 251 + seed);
    return b;
}
Bytes reversed(Bytes b) {
    std::reverse(b.begin(), b.end());
    return b;
}

std::mutex g_codes_m;
std::vector<int> g_codes;
int record_timeout(std::uint32_t, int code, int) {
    std::lock_guard<std::mutex> g(g_codes_m);
    g_codes.push_back(code);
    return 0;
}
std::vector<int> timeout_codes() {
    std::lock_guard<std::mutex> g(g_codes_m);
    return g_codes;
}

// How often the time-out callback was called with `code`.
std::size_t count_code(int code) {
    std::vector<int> codes = timeout_codes();
    return static_cast<std::size_t>(std::count(codes.begin(), codes.end(), code));
}

// Waits until the time-out callback was called with `code` more than `before` times (bounded
// only against a hang).
bool wait_code(int code, std::size_t before) {
    for (int i = 0; i < 12000; ++i) {
        if (count_code(code) > before)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// A caller-driven client of the packet peer's server.
class ClientReattach : public shub_test::NetTest {
  protected:
    void SetUp() override {
        shub_test::net_start();
        used_ = registry_used_count();
        std::lock_guard<std::mutex> g(g_codes_m);
        g_codes.clear();
    }
    void TearDown() override {
        EXPECT_TRUE(shub_test::settle([&] { return registry_used_count() == used_; }));
    }
    std::uint32_t open(std::uint16_t port) {
        std::string service = "tcp:" + std::to_string(port);
        std::int32_t seconds = 5;
        std::uint32_t h = UsrOpenSockCntx2(nullptr, nullptr, "127.0.0.1", service.c_str(), 7,
                                           &seconds, 0, kIdent);
        EXPECT_NE(h, 0u);
        return h;
    }
    // One request of three pieces; the peer reverses it.
    int ask(std::uint32_t h, Bytes& buf) {
        return AddUserWorkSockCntx(h, buf.data(), static_cast<std::uint32_t>(buf.size()),
                                   static_cast<std::uint32_t>(buf.size()));
    }
    Access lock;
    std::uint32_t used_ = 0;
};

struct BreakCase {
    const char* name;
    int request_pieces; // the peer breaks after this many pieces of the request (0: none)
    std::optional<std::size_t> reply_cut; // or after this many bytes of its reply
    Cut how;
};

TEST_F(ClientReattach, ABrokenExchangeIsSentAgainWholeAfterTheAttach) {
    const BreakCase cases[] = {
        {"request after 1 piece, closed", 1, std::nullopt, Cut::CLOSE},
        {"request after 2 pieces, shut down", 2, std::nullopt, Cut::SHUTDOWN},
        {"request after 1 piece, reset", 1, std::nullopt, Cut::RESET},
        {"reply after 1 piece, closed", 0, 8000, Cut::CLOSE},
        {"reply after 2 pieces, reset", 0, 16000, Cut::RESET},
        {"reply mid-header, shut down", 0, 8, Cut::SHUTDOWN},
    };
    for (const BreakCase& k : cases) {
        SCOPED_TRACE(k.name);
        std::atomic<int> pieces{0};
        netpeer::ServerOptions so;
        so.maxdisconnect = 5;
        so.cut_reading = [&](int connection, const netpeer::Received& r) {
            if (connection == 1 && r.header.kind() == netpeer::PK_DATA &&
                ++pieces == k.request_pieces)
                return k.how;
            return Cut::NONE;
        };
        so.handler = [&](const netpeer::Request& r) {
            netpeer::Reply rep;
            rep.data = reversed(r.data);
            if (k.reply_cut && r.connection == 1) {
                rep.faults.cut_after = *k.reply_cut;
                rep.faults.cut_shutdown = k.how == Cut::SHUTDOWN;
                rep.faults.cut_reset = k.how == Cut::RESET;
            }
            return rep;
        };
        netpeer::ScriptedServer server(so);
        std::uint32_t h = open(server.port());
        const Bytes request = pattern(kThreePieces, k.request_pieces);
        Bytes buf = request;
        ASSERT_EQ(ask(h, buf), 0);
        EXPECT_EQ(buf, reversed(request)) << "the reply whole";
        EXPECT_EQ(server.requests().size(), 1u) << "the peer's handler ran once";
        EXPECT_EQ(server.connections(), 2);
        auto attaches = server.attaches();
        ASSERT_EQ(attaches.size(), 1u);
        EXPECT_EQ(attaches[0].first, h);
        EXPECT_EQ(attaches[0].second, so.first_handle);
        EXPECT_EQ(attaches[0].third, 0u);
        std::vector<netpeer::Message> again;
        for (const auto& m : server.record().messages())
            if (m.connection == 2)
                again.push_back(m);
        ASSERT_EQ(again.size(), 1u) << "sent once on the new connection, the confirmation aside";
        EXPECT_EQ(again[0].work_id, 2) << "the same number";
        EXPECT_EQ(again[0].pieces.front(), 0) << "from its first piece";
        EXPECT_EQ(again[0].data, request) << "as it was, though the reply had begun over it";
        // The session goes on over the new connection.
        Bytes next = pattern(5, 9);
        ASSERT_EQ(ask(h, next), 0);
        EXPECT_EQ(next, reversed(pattern(5, 9)));
        EXPECT_EQ(CloseSockCntx(h), 0);
    }
}

TEST_F(ClientReattach, ARefusedAttachEndsWithTheServersClose) {
    netpeer::ServerOptions so;
    so.maxdisconnect = 5;
    so.refuse_attach = true;
    so.handler = [](const netpeer::Request& r) {
        netpeer::Reply rep;
        rep.data = r.data;
        rep.faults.cut_after = 100;
        return rep;
    };
    netpeer::ScriptedServer server(so);
    std::uint32_t h = open(server.port());
    Bytes buf = pattern(300, 1);
    EXPECT_EQ(ask(h, buf), NE_SERVER_CLOSED);
    EXPECT_EQ(lookup_context(h), nullptr);
    EXPECT_TRUE(logged("Sesja po stronie serwera zostala zamknieta."));
}

TEST_F(ClientReattach, WithoutADisconnectTimeABreakIsNeverReconnected) {
    netpeer::ServerOptions so;
    so.maxdisconnect = 0;
    so.handler = [](const netpeer::Request&) {
        netpeer::Reply rep;
        rep.action = netpeer::Reply::CLOSE;
        return rep;
    };
    netpeer::ScriptedServer server(so);
    std::uint32_t h = open(server.port());
    Bytes buf = pattern(10, 2);
    EXPECT_EQ(ask(h, buf), NE_FAILURE);
    std::this_thread::sleep_for(ms(300));
    EXPECT_EQ(server.connections(), 1);
    EXPECT_TRUE(server.attaches().empty());
}

// A peer of its own script on successive connections of one listener; the listener closes
// after the last.
class ScriptPeer {
  public:
    using Script = std::function<void(int number, netpeer::Conn&)>;
    ScriptPeer(int connections, Script script) {
        lfd_ = netpeer::listen_loopback(port_);
        thread_ = std::thread([this, connections, script] {
            for (int i = 1; i <= connections; ++i) {
                int fd = shub_test::accept_bounded(lfd_, stop_);
                if (i == connections) {
                    ::close(lfd_);
                    lfd_ = -1;
                }
                if (fd < 0)
                    return;
                netpeer::Conn conn(fd, i, &record_, &stop_);
                script(i, conn);
            }
        });
    }
    ~ScriptPeer() {
        stop_ = true;
        thread_.join();
        if (lfd_ >= 0)
            ::close(lfd_);
    }
    std::uint16_t port() const { return port_; }

    // Answers the set-up with a disconnect time.
    static void setup(netpeer::Conn& c, std::uint32_t maxdisconnect) {
        netpeer::Event e = c.next(ms(5000));
        if (e.type != netpeer::Event::MESSAGE)
            return;
        auto s = netpeer::decode_setup(e.message.data);
        if (!s)
            return;
        s->icntx = 0x3001;
        s->status = 0;
        s->maxdisconnect = maxdisconnect;
        c.send_message(netpeer::PK_SETUP, e.message.work_id, netpeer::encode_setup(*s));
    }

  private:
    int lfd_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    netpeer::Record record_;
    std::thread thread_;
};

TEST_F(ClientReattach, PiecesOfTwoAnswersAreNeverJoined) {
    // The first answer breaks after its first piece; the second comes in another order, its
    // first piece last.  Only the second, whole, may reach the caller.
    const Bytes first = pattern(kThreePieces, 3), second = pattern(kThreePieces, 4);
    ScriptPeer peer(2, [&](int n, netpeer::Conn& c) {
        if (n == 1) {
            ScriptPeer::setup(c, 5);
            netpeer::Event e = c.next(ms(5000));
            netpeer::SendFaults f;
            f.cut_after = 8000;
            c.send_message(netpeer::PK_DATA, e.message.work_id, first, f);
            return;
        }
        if (c.next(ms(5000)).type != netpeer::Event::ATTACH)
            return;
        netpeer::Event e = c.next(ms(5000));
        netpeer::SendFaults f;
        f.order = {1, 2, 0};
        c.send_message(netpeer::PK_DATA, e.message.work_id, second, f);
        c.drain(ms(2000));
    });
    std::uint32_t h = open(peer.port());
    Bytes buf(kThreePieces, 0);
    ASSERT_EQ(ask(h, buf), 0);
    EXPECT_EQ(buf, second);
    EXPECT_EQ(CloseSockCntx(h), 0);
}

TEST_F(ClientReattach, AConfirmationNamingAnotherSessionCloses) {
    ScriptPeer peer(2, [&](int n, netpeer::Conn& c) {
        if (n == 1) {
            ScriptPeer::setup(c, 5);
            c.next(ms(5000));
            return; // closed without an answer
        }
        netpeer::Event e = c.next(ms(5000));
        if (e.type == netpeer::Event::ATTACH)
            c.send_raw(netpeer::build_attach(kIdent, e.attach.first, 0x3999, 0));
        c.drain(ms(2000));
    });
    std::uint32_t h = open(peer.port());
    Bytes buf = pattern(20, 5);
    EXPECT_EQ(ask(h, buf), NE_FAILURE);
    EXPECT_EQ(lookup_context(h), nullptr);
}

TEST_F(ClientReattach, AReconnectEndsWhenTheDisconnectTimeIsUsedUp) {
    // The server goes away for good: its listener closes with the first connection.
    ScriptPeer peer(1, [&](int, netpeer::Conn& c) {
        ScriptPeer::setup(c, 2);
        c.next(ms(5000));
    });
    std::uint32_t h = open(peer.port());
    SetOnTimeOutFunc(h, &record_timeout, 1);
    Bytes buf = pattern(20, 6);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(ask(h, buf), NE_FAILURE);
    auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, ms(1900));
    EXPECT_LT(took, ms(6000));
    std::vector<int> codes = timeout_codes();
    EXPECT_NE(std::find(codes.begin(), codes.end(), 1), codes.end()) << "the break";
    EXPECT_NE(std::find(codes.begin(), codes.end(), 2), codes.end()) << "still reconnecting";
    EXPECT_TRUE(logged("func tcp_reconnect"));
}

// ---- The serving side ----

std::atomic<int> g_recv{0}, g_del{0};
std::atomic<std::uint32_t> g_session{0};
std::atomic<int> g_maxdisc_old{-2};
std::atomic<bool> g_watch{false};
Bytes g_last;
std::mutex g_last_m;

int srv_recv(SockRecvInfo* info) {
    ++g_recv;
    g_session = info->icntx;
    if (g_watch) {
        SetOnTimeOutFunc(info->icntx, &record_timeout, 1);
        g_maxdisc_old = SockCntxTcpMaxDisconnect(info->icntx, 2);
    }
    std::lock_guard<std::mutex> g(g_last_m);
    // The requests carry their length in their first four bytes.
    std::uint32_t n = 0;
    std::memcpy(&n, info->data, 4);
    auto* d = static_cast<std::uint8_t*>(info->data);
    g_last.assign(d, d + n);
    return 0;
}
int srv_send(SockSendInfo* info) {
    std::uint32_t n = 0;
    std::memcpy(&n, info->data, 4);
    std::reverse(static_cast<std::uint8_t*>(info->data) + 4,
                 static_cast<std::uint8_t*>(info->data) + n);
    info->length = n;
    return 0;
}
void srv_del(std::uint32_t, std::uint64_t) { ++g_del; }

Bytes framed(std::size_t n, int seed) {
    Bytes b = pattern(n, seed);
    std::uint32_t len = static_cast<std::uint32_t>(n);
    std::memcpy(b.data(), &len, 4);
    return b;
}
Bytes answer_of(Bytes b) {
    std::reverse(b.begin() + 4, b.end());
    return b;
}

class ServerReattach : public shub_test::SettlingNetTest {
  protected:
    void SetUp() override {
        g_recv = g_del = 0;
        g_session = 0;
        g_watch = false;
        g_maxdisc_old = -2;
        {
            std::lock_guard<std::mutex> g(g_codes_m);
            g_codes.clear();
        }
        SettlingNetTest::SetUp();
        Access a;
        ASSERT_EQ(ArbOpenSockCntx4(&listener_, &srv_recv, &srv_send, &srv_del, 1000, "tcp:0", 0,
                                   kIdent, nullptr, 0, nullptr, 5, 0, nullptr),
                  0);
        port_ = shub_test::listener_port(listener_);
    }
    void TearDown() override {
        shub_test::close_and_wait(listener_);
        SettlingNetTest::TearDown();
    }
    // A client with its session set up and one request answered.
    void start(netpeer::ScriptedClient& client, const Bytes& request) {
        ASSERT_TRUE(client.connect(port_));
        auto s = client.setup();
        ASSERT_TRUE(s && s->status == 0);
        EXPECT_EQ(s->maxdisconnect, 5u);
        auto r = client.request(request);
        ASSERT_TRUE(r.has_value());
        EXPECT_EQ(r->data, answer_of(request));
    }
    // The listener's accepted contexts that hold a connection (the accept turn's record made
    // ahead of the next connection aside); the caller holds the lock.
    std::size_t accepted_contexts() {
        std::size_t n = 0;
        walk_contexts(
            [&](SockCntx* c) {
                if (c->type == SOCK_A && c->diff.act.iparent == listener_ && c->state != 9)
                    ++n;
                return false;
            },
            true);
        return n;
    }
    bool alive(std::uint32_t h) {
        Access a;
        return lookup_context(h) != nullptr;
    }
    std::uint32_t listener_ = 0;
    std::uint16_t port_ = 0;
};

TEST_F(ServerReattach, TheWaitingSessionTakesItsClientsNewConnection) {
    for (Cut how : {Cut::CLOSE, Cut::SHUTDOWN, Cut::RESET}) {
        g_recv = g_del = 0;
        g_watch = true;
        netpeer::ScriptedClient client;
        const Bytes first = framed(7990, 1);
        start(client, first);
        std::uint32_t session = g_session;
        EXPECT_EQ(g_maxdisc_old, 5) << "the listener's time, now 2";
        std::size_t breaks = count_code(1);
        client.conn().cut(how);
        // The session has seen the break before the client comes back.
        ASSERT_TRUE(wait_code(1, breaks));
        ASSERT_TRUE(client.reconnect_attach());
        // The request already answered, asked again: answered from the session's memory.
        --client.work_id;
        auto again = client.request(first);
        ASSERT_TRUE(again.has_value());
        EXPECT_EQ(again->data, answer_of(first));
        EXPECT_EQ(g_recv, 1) << "without a second fRecv";
        // A new request, cut off after its first piece, comes again whole.
        const Bytes second = framed(kThreePieces, 2);
        netpeer::SendFaults f;
        f.cut_after = 8000 + 100;
        f.cut_reset = how == Cut::RESET;
        breaks = count_code(1);
        client.send(second, f);
        ASSERT_TRUE(wait_code(1, breaks));
        ASSERT_TRUE(client.reconnect_attach());
        auto third = client.request(second);
        ASSERT_TRUE(third.has_value());
        EXPECT_EQ(third->data, answer_of(second));
        EXPECT_EQ(g_recv, 2);
        EXPECT_EQ(g_session, session) << "the same session served it";
        {
            std::lock_guard<std::mutex> g(g_last_m);
            EXPECT_EQ(g_last, second);
        }
        std::vector<int> codes = timeout_codes();
        EXPECT_NE(std::find(codes.begin(), codes.end(), 1), codes.end()) << "the break";
        EXPECT_NE(std::find(codes.begin(), codes.end(), 3), codes.end()) << "back";
        client.conn().close();
        shub_test::close_and_wait(session);
        EXPECT_TRUE(shub_test::settle([&] { return g_del == 1; }))
            << "fDel for the session alone, none for the connections that only attached";
        Access a;
        EXPECT_TRUE(shub_test::settle([&] { return accepted_contexts() == 0; }))
            << "the contexts of the connections that only attached are gone too";
    }
}

TEST_F(ServerReattach, AServiceConnectsAgainAndAnswersTheRequestSentAgain) {
    const Bytes first = framed(10, 7), second = framed(kThreePieces, 8);
    std::atomic<bool> done{false}, finish{false};
    std::optional<netpeer::Message> got1, got2;
    netpeer::ServerOptions so;
    so.maxdisconnect = 5;
    so.handler = [&](const netpeer::Request& r) {
        netpeer::Reply rep;
        rep.data = r.data;
        rep.reverse = [&](netpeer::ReversedSession& rs) {
            got1 = rs.request(first);
            netpeer::SendFaults f;
            f.cut_after = 8000 + 100;
            got2 = rs.request(second, f); // broken, then sent again once reattached
            done = true;
            // The session's connection stays until the service has ended.
            for (int i = 0; i < 12000 && !finish; ++i)
                std::this_thread::sleep_for(ms(10));
        };
        return rep;
    };
    netpeer::ScriptedServer server(so);
    std::uint32_t h = 0;
    {
        Access a;
        std::string service = "tcp:" + std::to_string(server.port());
        h = UsrOpenSockCntx2(nullptr, nullptr, "127.0.0.1", service.c_str(), 3, nullptr, 0, kIdent);
        char b[4] = {'l', 'o', 'g', 'n'};
        ASSERT_EQ(AddUserWorkSockCntx(h, b, 4, 4), 0);
        ASSERT_EQ(RunSockCntxAsService(h, &srv_recv, &srv_send, &srv_del, 1000), 0);
        EXPECT_TRUE(shub_test::settle([&] { return done.load(); }));
    }
    ASSERT_TRUE(got1 && got2);
    EXPECT_EQ(got1->data, answer_of(first));
    EXPECT_EQ(got2->data, answer_of(second));
    EXPECT_EQ(g_recv, 2);
    auto attaches = server.attaches();
    ASSERT_EQ(attaches.size(), 2u) << "service mode, then the reattach";
    EXPECT_EQ(attaches[1].first, h);
    EXPECT_EQ(attaches[1].second, so.first_handle);
    EXPECT_EQ(server.connections(), 2);
    shub_test::close_and_wait(h);
    finish = true;
}

TEST_F(ServerReattach, AClientThatDoesNotComeBackEndsTheSession) {
    g_watch = true; // the session's disconnect time becomes 2 seconds
    netpeer::ScriptedClient client;
    start(client, framed(10, 3));
    std::uint32_t session = g_session;
    auto start_wait = std::chrono::steady_clock::now();
    client.conn().close();
    {
        Access a;
        ASSERT_TRUE(shub_test::settle([&] { return lookup_context(session) == nullptr; }));
    }
    auto took = std::chrono::steady_clock::now() - start_wait;
    EXPECT_GE(took, ms(1900));
    EXPECT_EQ(g_del, 1);
    EXPECT_TRUE(logged("Sesja zakonczona. Przekroczony czas net_error_delay."));
    std::vector<int> codes = timeout_codes();
    EXPECT_NE(std::find(codes.begin(), codes.end(), 2), codes.end()) << "while it waited";
}

TEST_F(ServerReattach, AttachesThatNameNoProperSessionAreRefused) {
    // A client context of this process, with a session at the peer's server.
    netpeer::ServerOptions so;
    so.first_handle = 0x7001;
    netpeer::ScriptedServer other(so);
    std::uint32_t own = 0;
    {
        Access a;
        std::string service = "tcp:" + std::to_string(other.port());
        std::int32_t seconds = 5;
        own = UsrOpenSockCntx2(nullptr, nullptr, "127.0.0.1", service.c_str(), 1, &seconds, 0,
                               kIdent);
        char b[2] = {'h', 'i'};
        ASSERT_EQ(AddUserWorkSockCntx(own, b, 2, 2), 0);
    }
    netpeer::ScriptedClient client;
    start(client, framed(10, 4));
    std::uint32_t session = g_session;

    struct Case {
        const char* name;
        std::uint32_t first, second;
        std::uint32_t closed; // the context the refusal also ends (0: none)
        std::uint32_t kept;   // one it must leave alone
    } cases[] = {
        {"a handle of nothing", 0x1001, 0xDEAD0001, 0, session},
        {"no known peer handle", 0, listener_, 0, listener_},
        {"not an accepted context", 0x7001, own, own, session},
        {"another client's handle", 0x1002, session, session, listener_},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        netpeer::ScriptedClient intruder;
        ASSERT_TRUE(intruder.connect(port_));
        ASSERT_TRUE(intruder.conn().send_raw(netpeer::build_attach(kIdent, k.first, k.second, 0)));
        netpeer::Event e = intruder.next();
        ASSERT_EQ(e.type, netpeer::Event::ATTACH);
        EXPECT_EQ(e.attach.first, 0u);
        EXPECT_EQ(e.attach.second, 0u);
        EXPECT_EQ(intruder.next().type, netpeer::Event::CLOSED);
        if (k.closed != 0) {
            Access a;
            EXPECT_TRUE(shub_test::settle([&] { return lookup_context(k.closed) == nullptr; }));
        }
        EXPECT_TRUE(alive(k.kept));
    }
    EXPECT_EQ(client.next().type, netpeer::Event::CLOSED) << "the named session ended";
    EXPECT_EQ(g_del, 1);
}

} // namespace
