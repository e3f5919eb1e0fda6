// Listeners, context threads, service mode, keep-alives and time-outs, with real threads.
// The tests hold the AccessLock only around sockhub calls, so the library's threads run.
#include "sockhub/net_error.h"
#include "sockhub/raw_peer_testing.h"
#include "sockhub/registry.h"
#include "sockhub/sockhub_testing.h"
#include "testing/child.h"
#include "testing/netpeer/netpeer.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace shub;
using netpeer::Bytes;
using netpeer::ms;
using shub_test::Access;
using shub_test::NetTest;

namespace {

constexpr std::uint32_t kIdent = netpeer::kIdentLauncher;

// What the server's callbacks saw.
std::atomic<int> g_recv_calls{0}, g_send_calls{0}, g_deleted{0};
std::atomic<std::uint32_t> g_idle_seconds{0};
std::atomic<int> g_wait_end{-1};
std::atomic<long> g_recv_tid{0};
std::size_t g_reply_length = 0;

int server_recv(SockRecvInfo* info) {
    ++g_recv_calls;
    g_recv_tid = syscall(SYS_gettid);
    if (g_idle_seconds != 0)
        SockCntxTimeOut(info->icntx, static_cast<int>(g_idle_seconds.load()));
    g_wait_end = WaitEndSockCntx(info->icntx, 5);
    return 0;
}

// Answers "re:" and the first four bytes of the request, or a large block.
void free_big(void* p) { delete[] static_cast<std::uint8_t*>(p); }
int server_send(SockSendInfo* info) {
    ++g_send_calls;
    if (g_reply_length != 0) {
        auto* block = new std::uint8_t[g_reply_length];
        for (std::size_t i = 0; i < g_reply_length; ++i)
            block[i] = static_cast<std::uint8_t>(i);
        info->data = block;
        info->length = static_cast<std::uint32_t>(g_reply_length);
        info->fDone = &free_big;
        return 0;
    }
    auto* d = static_cast<std::uint8_t*>(info->data);
    std::uint8_t req[4];
    std::memcpy(req, d, 4);
    std::memcpy(d, "re:", 3);
    std::memcpy(d + 3, req, 4);
    info->length = 7;
    return 0;
}
void server_del(std::uint32_t, std::uint64_t) { ++g_deleted; }

std::mutex g_codes_mutex;
std::vector<int> g_service_codes;
int service_func(std::uint32_t, int code, int) {
    std::lock_guard<std::mutex> hold(g_codes_mutex);
    g_service_codes.push_back(code);
    return 0;
}
std::vector<int> service_codes() {
    std::lock_guard<std::mutex> hold(g_codes_mutex);
    return g_service_codes;
}

class Service : public shub_test::SettlingNetTest {
  protected:
    void SetUp() override {
        g_recv_calls = g_send_calls = g_deleted = 0;
        g_idle_seconds = 0;
        g_reply_length = 0;
        g_wait_end = -1;
        {
            std::lock_guard<std::mutex> hold(g_codes_mutex);
            g_service_codes.clear();
        }
        SettlingNetTest::SetUp();
    }
    // A listener on port 0 with the server's callbacks; its port in *port.
    std::uint32_t listen(std::uint16_t* port, std::uint32_t bufsize = 1000,
                         SockServiceFunc service = nullptr, int servicesec = 0,
                         int maxdisconnect = 7) {
        Access a;
        std::uint32_t h = 0;
        EXPECT_EQ(ArbOpenSockCntx4(&h, &server_recv, &server_send, &server_del, bufsize, "tcp:0", 0,
                                   kIdent, service, servicesec, nullptr, maxdisconnect, 0, nullptr),
                  0);
        *port = shub_test::listener_port(h);
        return h;
    }
    void close_and_wait(std::uint32_t h) { shub_test::close_and_wait(h); }
    // For contexts whose peer may have ended the session already.
    void close_if_open(std::uint32_t h) {
        Access a;
        if (lookup_context(h) != nullptr)
            CloseSockCntx(h);
        EXPECT_EQ(WaitEndSockCntx(h, 5), 1);
    }
};

TEST_F(Service, TheListenerServesThePeer) {
    std::uint16_t port;
    std::uint32_t l = listen(&port);
    netpeer::ScriptedClient client;
    ASSERT_TRUE(client.connect(port));
    auto setup = client.setup();
    ASSERT_TRUE(setup.has_value());
    EXPECT_EQ(setup->status, 0);
    EXPECT_EQ(setup->maxdisconnect, 7u) << "the listener's disconnect time";
    EXPECT_NE(setup->icntx, 0u);
    {
        Access a;
        SockCntx* c = lookup_context(setup->icntx);
        ASSERT_NE(c, nullptr) << "the answer names the accepted context";
        EXPECT_EQ(c->type, SOCK_A);
        EXPECT_EQ(c->remote_icntx, 0x1001u) << "the client's handle";
    }
    auto reply = client.request(Bytes{'a', 'b', 'c', 'd'});
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->data, (Bytes{'r', 'e', ':', 'a', 'b', 'c', 'd'}));
    EXPECT_EQ(g_recv_calls, 1);
    EXPECT_EQ(g_wait_end, 1) << "WaitEndSockCntx from the context's own thread";

    // The same number again is answered with the same bytes, without fRecv or fSend.
    netpeer::SendFaults again;
    again.work_id = static_cast<std::uint16_t>(client.work_id - 1);
    ASSERT_TRUE(client.send(Bytes{'x', 'x', 'x', 'x'}, again));
    netpeer::Event e = client.next();
    ASSERT_EQ(e.type, netpeer::Event::MESSAGE);
    EXPECT_EQ(e.message.data, reply->data);
    EXPECT_EQ(e.message.work_id, again.work_id);
    EXPECT_EQ(g_recv_calls, 1);
    EXPECT_EQ(g_send_calls, 1);

    // The user count is the listener's accepted contexts.
    netpeer::ScriptedClient second;
    ASSERT_TRUE(second.connect(port));
    ASSERT_TRUE(second.setup().has_value());
    auto users = client.users();
    ASSERT_TRUE(users.has_value());
    EXPECT_EQ(*users, 2u);
    auto next = client.request(Bytes{'e', 'f', 'g', 'h'});
    ASSERT_TRUE(next.has_value());
    EXPECT_EQ(next->data, (Bytes{'r', 'e', ':', 'e', 'f', 'g', 'h'}));
    close_and_wait(l);
    EXPECT_EQ(g_deleted, 3) << "the listener and its two accepted contexts";
}

TEST_F(Service, AReplyLongerThanTheMaximumIsCut) {
    std::uint16_t port;
    std::uint32_t l = listen(&port);
    g_reply_length = 600000;
    netpeer::ScriptedClient client;
    ASSERT_TRUE(client.connect(port));
    ASSERT_TRUE(client.setup().has_value());
    auto reply = client.request(Bytes{'b', 'i', 'g', '?'});
    ASSERT_TRUE(reply.has_value());
    ASSERT_EQ(reply->data.size(), 510720u);
    EXPECT_EQ(reply->data[510719], static_cast<std::uint8_t>(510719));
    close_and_wait(l);
    EXPECT_TRUE(logged("func NOFUNC"));
}

TEST_F(Service, AListenerWithoutABufferReleasesEachConnection) {
    std::uint16_t port;
    std::uint32_t l = listen(&port, 0);
    netpeer::ClientOptions co;
    co.wait = ms(2000);
    netpeer::ScriptedClient client(co);
    ASSERT_TRUE(client.connect(port));
    EXPECT_FALSE(client.setup().has_value());
    {
        Access a;
        EXPECT_TRUE(shub_test::settle([&] { return logged("func SockMemGet"); }));
    }
    close_and_wait(l);
    EXPECT_EQ(g_deleted, 1) << "only the listener's fDel: the connection was never handed out";
}

int g_client_recv = 0;
long g_client_tid = 0;
std::vector<std::uint8_t> g_client_reply;
int client_recv(SockRecvInfo* info) {
    ++g_client_recv;
    g_client_tid = syscall(SYS_gettid);
    auto* d = static_cast<std::uint8_t*>(info->data);
    g_client_reply.assign(d, d + 7);
    return 0;
}

long thread_cpu_ticks(long tid) {
    std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::string s((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::size_t close = s.rfind(')');
    std::istringstream rest(s.substr(close + 2));
    std::string field;
    long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14)
            utime = std::stol(field);
        if (i == 15)
            stime = std::stol(field);
    }
    return utime + stime;
}

TEST_F(Service, ClientsWithAndWithoutAThreadOfTheirOwn) {
    std::uint16_t port;
    std::uint32_t l = listen(&port);
    std::string service = "tcp:" + std::to_string(port);
    // Without a thread: driven by this thread, and it never gets one.
    {
        Access a;
        std::uint32_t h =
            UsrOpenSockCntx2(nullptr, nullptr, "127.0.0.1", service.c_str(), 1, nullptr, 0, kIdent);
        char b[7] = {'p', 'i', 'n', 'g'};
        ASSERT_EQ(AddUserWorkSockCntx2(h, b, 7, 4, nullptr, nullptr), 0);
        EXPECT_EQ(std::string(b, 7), "re:ping");
        EXPECT_EQ(lookup_context(h)->thread_id, nullptr);
        EXPECT_EQ(CloseSockCntx(h), 0);
    }
    // With one: the call returns at once, the reply comes on the context's thread.
    g_client_recv = 0;
    std::uint32_t h;
    static char b[7] = {'p', 'o', 'n', 'g'};
    {
        Access a;
        h = UsrOpenSockCntx2(&client_recv, nullptr, "127.0.0.1", service.c_str(), 2, nullptr, 1,
                             kIdent);
        ASSERT_NE(h, 0u);
        EXPECT_NE(lookup_context(h)->thread_id, nullptr);
        EXPECT_EQ(AddUserWorkSockCntx(h, b, 7, 4), 0);
        EXPECT_TRUE(shub_test::settle([&] { return g_client_recv == 1; }));
        EXPECT_EQ(g_client_reply, (std::vector<std::uint8_t>{'r', 'e', ':', 'p', 'o', 'n', 'g'}));
        EXPECT_NE(g_client_tid, syscall(SYS_gettid));
        EXPECT_TRUE(
            shub_test::settle([&] { return (lookup_context(h)->flags & SC_IN_SLEEP_400) != 0; }));
    }
    // Idle, it sleeps: its thread uses next to no time.
    long before = thread_cpu_ticks(g_client_tid);
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    EXPECT_LE(thread_cpu_ticks(g_client_tid) - before, 5);
    // New work wakes it.
    {
        Access a;
        EXPECT_EQ(AddUserWorkSockCntx(h, b, 7, 4), 0);
        EXPECT_TRUE(shub_test::settle([&] { return g_client_recv == 2; }));
        EXPECT_EQ(CloseSockCntx(h), 0);
        EXPECT_EQ(WaitEndSockCntx(h, 5), 1);
    }
    close_and_wait(l);
}

// A peer that takes a sockhub client's one request, then the attach of its service mode,
// then runs `then`.
class ServicePeer {
  public:
    explicit ServicePeer(std::function<void(netpeer::Conn&, std::uint16_t next_id)> then)
        : peer_([this, then](netpeer::Conn& c) {
              if (!shub_test::RawPeer::answer_setup(c, 0x5001))
                  return;
              netpeer::Event e = c.next(ms(5000));
              if (e.type != netpeer::Event::MESSAGE)
                  return;
              std::uint16_t id = e.message.work_id;
              c.send_message(netpeer::PK_DATA, id, e.message.data);
              e = c.next(ms(5000));
              attach_ok = e.type == netpeer::Event::ATTACH && e.attach.second == 0x5001;
              then(c, static_cast<std::uint16_t>(id + 2));
          }) {}
    std::uint16_t port() const { return peer_.port(); }
    std::atomic<bool> attach_ok{false};

  private:
    shub_test::RawPeer peer_;
};

// Opens a client to the peer, makes its one request and turns it into a service.
std::uint32_t client_turned_service(std::uint16_t port, std::uint32_t keepalive,
                                    SockOnTimeOutFunc on_timeout = nullptr,
                                    int on_timeout_period = 1) {
    Access a;
    std::string service = "tcp:" + std::to_string(port);
    std::uint32_t h =
        UsrOpenSockCntx2(nullptr, nullptr, "127.0.0.1", service.c_str(), 3, nullptr, 0, kIdent);
    char b[4] = {'l', 'o', 'g', 'n'};
    EXPECT_EQ(AddUserWorkSockCntx2(h, b, 4, 4, nullptr, nullptr), 0);
    EXPECT_EQ(lookup_context(h)->thread_id, nullptr);
    EXPECT_EQ(RunSockCntxAsService(h, &server_recv, &server_send, &server_del, 15180), 0);
    EXPECT_NE(lookup_context(h)->thread_id, nullptr);
    EXPECT_EQ(SockCntxKeepAlive(h, static_cast<int>(keepalive)), static_cast<int>(keepalive));
    if (on_timeout != nullptr)
        SetOnTimeOutFunc(h, on_timeout, on_timeout_period);
    return h;
}

TEST_F(Service, KeepAlivesWhileSilentAndNoneWhileTrafficFlows) {
    std::atomic<int> silent_keepalives{-1}, busy_keepalives{-1}, answered{0};
    std::atomic<long> silent_ms{0}, longest_gap_ms{0};
    ServicePeer peer([&](netpeer::Conn& c, std::uint16_t id) {
        // Silent: three keep-alives, however long a loaded machine takes to send them.
        int n = 0;
        const auto start = std::chrono::steady_clock::now();
        while (n < 3 && std::chrono::steady_clock::now() - start < std::chrono::minutes(2)) {
            netpeer::Event e = c.next(ms(200));
            if (e.type == netpeer::Event::KEEPALIVE)
                ++n;
            else if (e.type == netpeer::Event::CLOSED)
                break;
        }
        silent_ms = static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now() - start)
                                          .count());
        silent_keepalives = n;
        n = 0;
        auto last_send = std::chrono::steady_clock::now();
        for (int i = 0; i < 8; ++i, ++id) {
            const auto now = std::chrono::steady_clock::now();
            const long gap = static_cast<long>(
                std::chrono::duration_cast<std::chrono::milliseconds>(now - last_send).count());
            if (i > 0 && gap > longest_gap_ms)
                longest_gap_ms = gap;
            last_send = now;
            c.send_message(netpeer::PK_DATA, id, Bytes{'t', 'i', 'c', 'k'});
            for (;;) {
                netpeer::Event e = c.next(ms(2000));
                if (e.type == netpeer::Event::KEEPALIVE) {
                    ++n;
                    continue;
                }
                if (e.type == netpeer::Event::MESSAGE && e.message.work_id == id)
                    ++answered;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        }
        busy_keepalives = n;
    });
    std::uint32_t h = client_turned_service(peer.port(), 1);
    {
        Access a;
        EXPECT_TRUE(shub_test::settle([&] { return busy_keepalives >= 0; }, 180000));
    }
    EXPECT_TRUE(peer.attach_ok) << "the attach {own handle, server's handle, 0}";
    EXPECT_EQ(silent_keepalives, 3);
    // One a second of silence, not more often: the third comes after about three seconds.
    EXPECT_GE(silent_ms, 2500);
    EXPECT_EQ(answered, 8);
    // A tick every 300 ms keeps the line busy; only a machine that held this peer back for a
    // whole keep-alive period may see one.
    if (longest_gap_ms < 900) {
        EXPECT_EQ(busy_keepalives, 0) << "longest gap " << longest_gap_ms << " ms";
    }
    EXPECT_EQ(g_recv_calls, 8);
    close_if_open(h);
}

std::atomic<int> g_timeouts0{0}, g_timeouts3{0};
int on_timeout(std::uint32_t, int code, int) {
    if (code == 0)
        ++g_timeouts0;
    if (code == 3)
        ++g_timeouts3;
    return 0;
}

TEST_F(Service, TheTimeOutCallbackComesAboutOnceASecondWhileSilent) {
    g_timeouts0 = 0;
    std::atomic<bool> done{false};
    ServicePeer peer([&](netpeer::Conn& c, std::uint16_t) {
        while (!done)
            c.next(ms(100));
    });
    const auto start = std::chrono::steady_clock::now();
    std::uint32_t h = client_turned_service(peer.port(), 0, &on_timeout);
    // Three calls, however long a loaded machine takes; one a second, not more often.
    for (int i = 0; i < 12000 && g_timeouts0 < 3; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const auto took = std::chrono::steady_clock::now() - start;
    done = true;
    EXPECT_GE(g_timeouts0, 3);
    EXPECT_GE(took, std::chrono::milliseconds(2500));
    close_if_open(h);

    // Code 3 when a client is connected.
    g_timeouts3 = 0;
    netpeer::ScriptedServer server;
    Access a;
    std::string service = "tcp:" + std::to_string(server.port());
    std::uint32_t k =
        UsrOpenSockCntx2(nullptr, nullptr, "127.0.0.1", service.c_str(), 3, nullptr, 0, kIdent);
    SetOnTimeOutFunc(k, &on_timeout, 100);
    char b[1] = {'z'};
    EXPECT_EQ(AddUserWorkSockCntx2(k, b, 1, 1, nullptr, nullptr), 0);
    EXPECT_EQ(g_timeouts3, 1);
    EXPECT_EQ(CloseSockCntx(k), 0);
}

std::atomic<bool> g_stop_asked{false};
std::atomic<int> g_stop_calls{0};
int stop_when_asked(std::uint32_t, int, int) {
    if (!g_stop_asked)
        return 0;
    ++g_stop_calls;
    return 1;
}

// An owner that asks the service to stop and waits for its end does not wait out the time-out
// period: the receive wait is cut short and the time-out call, which answers "stop", comes now.
TEST_F(Service, WaitingForTheEndCutsTheTimeOutPeriodShort) {
    g_stop_asked = false;
    g_stop_calls = 0;
    std::atomic<bool> done{false};
    ServicePeer peer([&](netpeer::Conn& c, std::uint16_t) {
        while (!done)
            c.next(ms(100));
    });
    std::uint32_t h = client_turned_service(peer.port(), 0, &stop_when_asked, 3600);
    {
        Access a;
        g_stop_asked = true;
        EXPECT_EQ(WaitEndSockCntx(h, 60), 1);
    }
    done = true;
    EXPECT_EQ(g_stop_calls, 1);
    EXPECT_EQ(g_deleted, 1) << "the service's fDel";
}

TEST_F(Service, TheIdleCloseIsSeenByBothSides) {
    // The accepted side closes: the peer gets the notice without the end mark.
    std::uint16_t port;
    std::uint32_t l = listen(&port);
    g_idle_seconds = 1;
    netpeer::ScriptedClient client;
    ASSERT_TRUE(client.connect(port));
    ASSERT_TRUE(client.setup().has_value());
    ASSERT_TRUE(client.request(Bytes{'i', 'd', 'l', 'e'}).has_value());
    netpeer::Event e = client.next(ms(5000));
    ASSERT_EQ(e.type, netpeer::Event::CLOSING);
    EXPECT_FALSE(e.packet.header.last());
    {
        Access a;
        EXPECT_TRUE(shub_test::settle([&] { return g_deleted == 1; }));
        EXPECT_TRUE(logged("Sesja zamknieta z powodu przekroczenia czasu pozostawania"));
    }
    close_and_wait(l);

    // The peer closes: a client waiting for its answer ends with -7.
    netpeer::ServerOptions so;
    so.handler = [](const netpeer::Request&) {
        netpeer::Reply r;
        r.action = netpeer::Reply::NO_REPLY;
        r.before.push_back(netpeer::build_closing(kIdent, false));
        return r;
    };
    netpeer::ScriptedServer server(so);
    Access a;
    std::string service = "tcp:" + std::to_string(server.port());
    std::uint32_t k =
        UsrOpenSockCntx2(nullptr, nullptr, "127.0.0.1", service.c_str(), 3, nullptr, 0, kIdent);
    char b[1] = {'w'};
    EXPECT_EQ(AddUserWorkSockCntx2(k, b, 1, 1, nullptr, nullptr), -7);
    EXPECT_EQ(IsValidSockCntx(k), 0);
}

TEST_F(Service, AForeignIdentifierGetsAFarewell) {
    std::uint16_t port;
    std::uint32_t l = listen(&port);
    netpeer::ClientOptions co;
    co.ident = netpeer::make_ident('Z', 'C', 36);
    netpeer::ScriptedClient client(co);
    ASSERT_TRUE(client.connect(port));
    EXPECT_FALSE(client.setup().has_value());
    // The farewell was the answer that setup() read and found foreign.
    bool farewell = false;
    for (const auto& r : client.record().packets())
        if (r.header.kind() == netpeer::PK_KEEPALIVE && r.header.last())
            farewell = true;
    EXPECT_TRUE(farewell);
    // The listener's side stays until the client ends the connection, as a client does after
    // a foreign answer, so that its close cannot overtake the farewell.
    client.conn().close();
    {
        Access a;
        EXPECT_TRUE(shub_test::settle([&] { return g_deleted == 1; }));
        EXPECT_TRUE(logged("Zdalne polaczenie z identyfikatorem 0x0024435a"));
    }
    close_and_wait(l);
}

int g_service_refusal = 0;
int refusing_recv(SockRecvInfo* info) {
    g_service_refusal = RunSockCntxAsService(info->icntx, nullptr, nullptr, nullptr, 10);
    return 0;
}

TEST_F(Service, ServiceModeIsRefusedWithQueuedWork) {
    netpeer::ScriptedServer server;
    Access a;
    std::string service = "tcp:" + std::to_string(server.port());
    std::uint32_t h = UsrOpenSockCntx2(&refusing_recv, nullptr, "127.0.0.1", service.c_str(), 3,
                                       nullptr, 0, kIdent);
    char b[1] = {'q'};
    EXPECT_EQ(AddUserWorkSockCntx(h, b, 1, 1), 0);
    EXPECT_EQ(g_service_refusal, -1) << "its own work is still queued inside fRecv";
    SockCntx* c = lookup_context(h);
    EXPECT_EQ(c->type, SOCK_C);
    EXPECT_EQ(c->thread_id, nullptr);
    EXPECT_EQ(RunSockCntxAsService(0x7777, nullptr, nullptr, nullptr, 1), -1);
    EXPECT_EQ(MarkEndUserWorkSockCntx(h), 0);
    EXPECT_EQ(RunSockCntxAsService(h, nullptr, nullptr, nullptr, 1), -1);
    EXPECT_EQ(c->type, SOCK_C);
    EXPECT_EQ(CloseSockCntx(h), 0);
}

TEST_F(Service, SettingsAndTheirRefusals) {
    std::uint16_t port;
    std::uint32_t l = listen(&port);
    Access a;
    std::uint32_t c =
        UsrOpenSockCntx2(nullptr, nullptr, "127.0.0.1", "tcp:9", 3, nullptr, 0, kIdent);
    EXPECT_EQ(SockCntxKeepAlive(c, 15), 15);
    EXPECT_EQ(lookup_context(c)->timeouts.tcp.sendkeepalivesec, 15);
    EXPECT_EQ(SockCntxKeepAlive(c, -1), -1);
    EXPECT_EQ(SockCntxKeepAlive(l, 5), -1) << "not for a listener";
    EXPECT_EQ(SockCntxKeepAlive(0x7777, 5), -1);
    EXPECT_EQ(SockCntxTimeOut(c, 30), 0);
    EXPECT_EQ(lookup_context(c)->timeouts.tcp.maxidlesec, 30);
    EXPECT_EQ(SockCntxTimeOut(c, -1), -1);
    EXPECT_EQ(SockCntxTimeOut(0x7777, 1), -1);
    EXPECT_EQ(SockCntxTcpMaxDisconnect(c, 5), -1) << "only accepted contexts";
    EXPECT_TRUE(logged("func SOCK_C,"));
    EXPECT_EQ(SockCntxTcpMaxDisconnect(0x7777, 5), -1);
    SockCntx fake{};
    (void)fake;
    SetOnTimeOutFunc(0x7777, &on_timeout, 1); // reported, nothing else
    EXPECT_EQ(CloseSockCntx(c), 0);
    ImpSignalAccess();
    netpeer::ScriptedClient client;
    ASSERT_TRUE(client.connect(port));
    auto setup = client.setup();
    ImpWaitForAccess();
    ASSERT_TRUE(setup.has_value());
    std::uint32_t accepted = setup->icntx;
    EXPECT_EQ(SockCntxTcpMaxDisconnect(accepted, 9), 7);
    EXPECT_EQ(SockCntxTcpMaxDisconnect(accepted, -1), 9) << "a negative value only reads";
    ImpSignalAccess();
    close_and_wait(l);
    ImpWaitForAccess();
}

TEST_F(Service, AListenerWithoutServiceTimeMakesNoIdleCalls) {
    std::uint16_t port;
    std::uint32_t quiet = listen(&port, 100, &service_func, 0);
    // The thread's start is reported; then, in a time in which a ticking listener would have
    // made three idle calls, none.
    for (int i = 0; i < 12000 && service_codes().empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(3500));
    EXPECT_EQ(service_codes(), std::vector<int>{0});
    close_and_wait(quiet);
    EXPECT_EQ(service_codes(), (std::vector<int>{0, 3}));
    {
        std::lock_guard<std::mutex> hold(g_codes_mutex);
        g_service_codes.clear();
    }
    std::uint32_t ticking = listen(&port, 100, &service_func, 1);
    auto ticked = [] {
        auto c = service_codes();
        return std::count(c.begin(), c.end(), 1) >= 1;
    };
    for (int i = 0; i < 12000 && !ticked(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    auto codes = service_codes();
    ASSERT_FALSE(codes.empty());
    EXPECT_EQ(codes[0], 0);
    EXPECT_GE(std::count(codes.begin(), codes.end(), 1), 1);
    close_and_wait(ticking);
}

std::atomic<int> g_accept_errors{0};
std::uint8_t accept_errors(const std::uint32_t*, void*, int op, int, const std::uintptr_t*) {
    if (op == OP_ACCEPT)
        ++g_accept_errors;
    return 1;
}

TEST_F(Service, TenFailedAcceptsCloseTheListener) {
    if (!zt::in_child()) {
        auto r = zt::rerun_in_child();
        EXPECT_TRUE(r.passed) << r.output;
        return;
    }
    std::uint16_t port;
    std::uint32_t l = listen(&port, 100, &service_func, 0);
    {
        Access lock;
        SetErrFuncSockCntx(&accept_errors, nullptr); // the log cannot open its file meanwhile
    }
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Every descriptor in use: each accept fails.
    std::vector<int> held;
    {
        Access lock;
        ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        for (;;) {
            int d = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
            if (d < 0)
                break;
            held.push_back(d);
        }
        EXPECT_TRUE(shub_test::settle([&] { return IsValidSockCntx(l) == 0; }));
    }
    for (int d : held)
        ::close(d);
    ::close(fd);
    {
        Access lock;
        EXPECT_TRUE(shub_test::settle([&] { return lookup_context(l) == nullptr; }));
    }
    EXPECT_EQ(g_accept_errors, 10);
    auto codes = service_codes();
    ASSERT_FALSE(codes.empty());
    EXPECT_EQ(codes.back(), 3);
}

std::atomic<bool> g_block_release{false}, g_in_callback{false};
int blocking_recv(SockRecvInfo*) {
    g_in_callback = true;
    ImpSignalAccess();
    while (!g_block_release)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ImpWaitForAccess();
    return 0;
}

TEST_F(Service, WinNetDoneWithoutForceLeavesAContextWhoseCallbackRuns) {
    if (!zt::in_child()) {
        auto r = zt::rerun_in_child();
        EXPECT_TRUE(r.passed) << r.output;
        return;
    }
    netpeer::ScriptedServer server;
    std::uint16_t port;
    std::uint32_t l = listen(&port);
    std::string service = "tcp:" + std::to_string(server.port());
    std::atomic<int> status{1};
    std::thread caller([&] {
        Access a;
        std::uint32_t h = UsrOpenSockCntx2(&blocking_recv, nullptr, "127.0.0.1", service.c_str(), 3,
                                           nullptr, 0, kIdent);
        char b[1] = {'c'};
        status = AddUserWorkSockCntx(h, b, 1, 1);
    });
    while (!g_in_callback)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    {
        Access a;
        EXPECT_EQ(WinNetDone(0), 0);
        EXPECT_TRUE(logged("net(704)")) << "returned early";
        EXPECT_EQ(lookup_context(l), nullptr) << "the listener was closed";
        char name[64];
        EXPECT_GT(CopyLocalHostName(name, sizeof name), 0) << "the rest of the end was skipped";
    }
    {
        // With force the end goes on although the context is still there.
        Access a;
        EXPECT_EQ(WinNetDone(1), 0);
        char name[64];
        EXPECT_EQ(CopyLocalHostName(name, sizeof name), 0) << "forced: the library's end ran";
    }
    g_block_release = true;
    caller.join();
    EXPECT_EQ(status, 0) << "its answer had come before the end";
    Access a;
    EXPECT_EQ(WinNetDone(0), 0);
    EXPECT_EQ(registry_used_count(), 0u);
}

} // namespace
