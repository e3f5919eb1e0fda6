// Handing a session to another process.  The three-process test: this process plays the
// client through the packet peer; a child (the winner) accepts the session on a sockhub
// listener and prepares its hand-over inside fRecv; another child (the loser) opens a context
// from the information string that the winner passes through a pipe and sends its requests
// over the client's own TCP connection.
#include "sockhub/handover.h"
#include "sockhub/net_error.h"
#include "sockhub/registry.h"
#include "sockhub/sockhub_testing.h"
#include "testing/child.h"
#include "testing/netpeer/netpeer.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iomanip>
#include <mutex>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace shub;
using netpeer::Bytes;
using netpeer::ms;
using shub_test::Access;

namespace {

constexpr std::uint32_t kIdent = netpeer::kIdentLauncher;

std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v != nullptr ? v : "";
}

// Pipes between the processes: a writer waits (bounded) for its reader, a reader for `n`
// bytes.
bool pipe_write(const std::string& path, const std::string& text) {
    for (int i = 0; i < 12000; ++i) {
        int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
            bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
            ::close(fd);
            return ok;
        }
        std::this_thread::sleep_for(ms(10));
    }
    return false;
}
std::string pipe_read(const std::string& path, std::size_t n) {
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    std::string out;
    for (int i = 0; fd >= 0 && out.size() < n && i < 12000; ++i) {
        pollfd p{fd, POLLIN, 0};
        ::poll(&p, 1, 10);
        char buf[64];
        ssize_t k = ::read(fd, buf, std::min(sizeof buf, n - out.size()));
        if (k > 0)
            out.append(buf, static_cast<std::size_t>(k));
    }
    if (fd >= 0)
        ::close(fd);
    return out;
}

std::atomic<int> g_deleted{0};
void count_del(std::uint32_t, std::uint64_t) { ++g_deleted; }

// ---- The winner ----

struct Winner {
    std::string dir;
    std::uint32_t loser = 0;
    std::atomic<std::uint32_t> session{0};
    std::atomic<int> small = 0, first = 0, second = 0;
    std::string info;
};
Winner* g_winner = nullptr;

int winner_recv(SockRecvInfo* info) {
    Winner& w = *g_winner;
    if (w.session != 0)
        return 0;
    w.session = info->icntx;
    char buf[32];
    std::memset(buf, '#', sizeof buf);
    w.small = GetSockCntxDuplicateInfo(info->icntx, w.loser, buf, 16, 0);
    EXPECT_EQ(buf[0], '#') << "nothing written into a short buffer";
    w.first = GetSockCntxDuplicateInfo(info->icntx, w.loser, buf, sizeof buf, 0);
    w.info.assign(buf, strnlen(buf, sizeof buf));
    w.second = GetSockCntxDuplicateInfo(info->icntx, w.loser, buf, sizeof buf, 0);
    return 0;
}
int winner_send(SockSendInfo* info) {
    std::memcpy(info->data, "welcome", 7);
    info->length = 7;
    return 0;
}

void run_winner() {
    Winner w;
    w.dir = env("HO_DIR");
    w.loser = static_cast<std::uint32_t>(std::stoul(env("HO_LOSER")));
    g_winner = &w;
    std::string key;
    if (env("HO_CIPHER") == "1") {
        std::ifstream in(w.dir + "/server.key.pem");
        std::stringstream s;
        s << in.rdbuf();
        key = s.str();
    }
    shub_test::net_start();
    std::uint32_t l = 0;
    {
        Access a;
        ASSERT_EQ(ArbOpenSockCntx4(&l, &winner_recv, &winner_send, &count_del, 1000, "tcp:0", 0,
                                   kIdent, nullptr, 0, key.empty() ? nullptr : key.c_str(), 5, 0,
                                   nullptr),
                  0);
        ASSERT_TRUE(pipe_write(w.dir + "/port", std::to_string(shub_test::listener_port(l))));
        ASSERT_TRUE(shub_test::settle([&] { return !w.info.empty(); }));
    }
    EXPECT_EQ(w.small, 17);
    EXPECT_EQ(w.first, 17);
    EXPECT_EQ(w.second, -1) << "a second hand-over of the same session is refused";
    ASSERT_EQ(w.info.size(), 16u);
    ASSERT_TRUE(pipe_write(w.dir + "/info", w.info));
    Access a;
    // The session stays as the anchor, without a thread, until the loser has ended; the walk
    // after that releases it.
    EXPECT_TRUE(shub_test::settle(
        [&] {
            SockCntx* c = lookup_context(w.session);
            return c != nullptr && (c->flags & SC_STOP_THREAD_80) && c->thread_id == nullptr;
        },
        10000));
    EXPECT_TRUE(shub_test::settle([&] { return lookup_context(w.session) == nullptr; }));
    EXPECT_EQ(g_deleted, 1);
    EXPECT_EQ(CloseSockCntx(l), 0);
    EXPECT_EQ(WaitEndSockCntx(l, 5), 1);
}

// ---- The loser ----

std::mutex g_replies_m;
std::vector<std::string> g_replies;
int loser_recv(SockRecvInfo* info) {
    std::lock_guard<std::mutex> g(g_replies_m);
    g_replies.emplace_back(info->status == 0 ? static_cast<const char*>(info->data) : "failed");
    return 0;
}

// The loser of the enciphered round has a thread of its own; the plain one is driven by its
// caller.
void run_loser() {
    std::string dir = env("HO_DIR");
    shub_test::net_start();
    std::uint32_t h = 0;
    std::string info = pipe_read(dir + "/info", 16);
    ASSERT_EQ(info.size(), 16u);
    bool threaded = env("HO_CIPHER") == "1";
    Access a;
    h = UsrOpenDuplicateSockCntx(nullptr, &count_del, 9, threaded ? 1 : 0, kIdent, info.c_str());
    ASSERT_NE(h, 0u);
    std::uint16_t first_id = lookup_context(h)->work_id;
    EXPECT_EQ(
        info.substr(12),
        (std::ostringstream() << std::hex << std::setw(4) << std::setfill('0') << first_id).str());
    static char bufs[3][64];
    const char* texts[] = {"one", "two", "three"};
    for (int i = 0; i < 3; ++i) {
        std::size_t n = std::strlen(texts[i]);
        std::memcpy(bufs[i], texts[i], n);
        ASSERT_EQ(AddUserWorkSockCntx2(h, bufs[i], sizeof bufs[i], static_cast<std::uint32_t>(n),
                                       &loser_recv, nullptr),
                  0)
            << texts[i];
    }
    ASSERT_TRUE(shub_test::settle(
        [&] {
            std::lock_guard<std::mutex> g(g_replies_m);
            return g_replies.size() == 3;
        },
        15000));
    {
        std::lock_guard<std::mutex> g(g_replies_m);
        EXPECT_EQ(g_replies, (std::vector<std::string>{"ok:one", "ok:two", "ok:three"}));
    }
    EXPECT_EQ(SockCntxIsSSL(h), env("HO_CIPHER") == "1" ? 1 : 0);
    EXPECT_EQ(lookup_context(h)->work_id, static_cast<std::uint16_t>(first_id + 3));
    EXPECT_EQ(CloseSockCntx(h), 0);
    EXPECT_EQ(WaitEndSockCntx(h, 5), 1);
    EXPECT_TRUE(shub_test::settle([&] { return g_deleted == 1; }));
}

class HandOver : public shub_test::NetTest {};

TEST_F(HandOver, TheSessionMovesToTheLoserAndComesBackThroughTheAnchor) {
    if (zt::child_tag() == "winner")
        return run_winner();
    if (zt::child_tag() == "loser")
        return run_loser();
    for (bool cipher : {false, true}) {
        SCOPED_TRACE(cipher ? "enciphered" : "plain");
        std::string dir = tmp.path() + (cipher ? "/cipher" : "/plain");
        ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
        ASSERT_EQ(::mkfifo((dir + "/port").c_str(), 0600), 0);
        ASSERT_EQ(::mkfifo((dir + "/info").c_str(), 0600), 0);
        netpeer::ClientOptions co;
        if (cipher)
            co.server_cert = netpeer::make_credentials(dir, "server").cert_der;
        std::vector<std::string> vars = {"HO_DIR=" + dir,
                                         std::string("HO_CIPHER=") + (cipher ? "1" : "0")};
        zt::SpawnedChild loser(vars, "loser");
        vars.push_back("HO_LOSER=" + std::to_string(loser.pid()));
        zt::SpawnedChild winner(vars, "winner");
        std::string port = pipe_read(dir + "/port", 5);
        ASSERT_FALSE(port.empty());

        netpeer::ScriptedClient client(co);
        ASSERT_TRUE(client.connect(static_cast<std::uint16_t>(std::stoi(port))));
        auto s = client.setup();
        ASSERT_TRUE(s && s->status == 0);
        EXPECT_EQ(client.enciphered(), cipher);
        auto login = client.request(Bytes{'l', 'o', 'g', 'i', 'n'});
        ASSERT_TRUE(login.has_value());
        ASSERT_TRUE(client.become_service()) << "the attach that hands the session over";
        // The connection breaks when the loser's second request begins to arrive; the client
        // comes back on a new connection to the winner.
        int data_packets = 0;
        client.conn().cut_on_packet = [&](const netpeer::Received& r) {
            if (r.header.kind() == netpeer::PK_DATA && ++data_packets == 2)
                return netpeer::Cut::CLOSE;
            return netpeer::Cut::NONE;
        };
        std::vector<std::string> asked;
        int served = client.serve(
            [&](const netpeer::Request& r) {
                asked.emplace_back(r.data.begin(), r.data.end());
                netpeer::Reply rep;
                rep.data = Bytes{'o', 'k', ':'};
                rep.data.insert(rep.data.end(), r.data.begin(), r.data.end());
                return rep;
            },
            3);
        EXPECT_EQ(served, 3);
        EXPECT_EQ(asked, (std::vector<std::string>{"one", "two", "three"}));
        // Every request came enciphered with the client's own key when the session is.
        for (const auto& p : client.record().packets()) {
            if (p.header.kind() == netpeer::PK_DATA) {
                EXPECT_EQ((p.header.checksum & 0x80000000u) != 0, cipher);
            }
        }
        EXPECT_EQ(client.next(ms(5000)).type, netpeer::Event::CLOSING) << "the loser's close";
        zt::ChildResult lr = loser.wait();
        EXPECT_TRUE(lr.passed) << lr.output;
        zt::ChildResult wr = winner.wait();
        EXPECT_TRUE(wr.passed) << wr.output;
    }
}

// ---- Within one process ----

std::atomic<std::uint32_t> g_accepted{0};
std::mutex g_results_m;
std::vector<int> g_results;
std::string g_info;
int probe_recv(SockRecvInfo* info) {
    g_accepted = info->icntx;
    char buf[17];
    std::vector<int> r;
    r.push_back(GetSockCntxDuplicateInfo(info->icntx, getpid(), buf, sizeof buf, 1));
    r.push_back(GetSockCntxDuplicateInfo(info->icntx, 0x7FFFFFF0, buf, sizeof buf, 0));
    r.push_back(GetSockCntxDuplicateInfo(0xDEAD0001, getpid(), buf, sizeof buf, 0));
    r.push_back(GetSockCntxDuplicateInfo(info->icntx, getpid(), buf, sizeof buf, 0));
    std::lock_guard<std::mutex> g(g_results_m);
    g_info.assign(buf, strnlen(buf, sizeof buf));
    g_results = r;
    return 0;
}

class HandOverLocal : public shub_test::SettlingNetTest {};

TEST_F(HandOverLocal, DuplicateInfoAndItsRefusals) {
    std::uint32_t l = 0;
    std::uint16_t port = 0;
    {
        Access a;
        ASSERT_EQ(ArbOpenSockCntx4(&l, &probe_recv, nullptr, nullptr, 100, "tcp:0", 0, kIdent,
                                   nullptr, 0, nullptr, 0, 0, nullptr),
                  0);
        port = shub_test::listener_port(l);
        EXPECT_EQ(GetSockCntxDuplicateInfo(l, getpid(), nullptr, 0, 0), -1) << "a listener";
    }
    netpeer::ScriptedClient client;
    ASSERT_TRUE(client.connect(port));
    ASSERT_TRUE(client.setup().has_value());
    ASSERT_TRUE(client.request(Bytes(8, 'x')).has_value());
    {
        std::lock_guard<std::mutex> g(g_results_m);
        // Reserved not 0, a process that cannot be opened, an unknown handle; then accepted.
        EXPECT_EQ(g_results, (std::vector<int>{-1, -1, -1, 17}));
        char expect[17];
        std::snprintf(expect, sizeof expect, "%.8x%.4x%.4x", g_accepted.load(), port, 2 + 2);
        EXPECT_EQ(g_info, expect);
    }
    {
        Access a;
        SockCntx* c = lookup_context(g_accepted);
        ASSERT_NE(c, nullptr);
        EXPECT_TRUE(c->flags & SC_DUPLICATE_START_40);
    }
    client.conn().close(); // no disconnect time: the session ends and frees its hand-over
    shub_test::close_and_wait(l);
}

TEST_F(HandOverLocal, TheInformationStringIsCheckedWhole) {
    Access a;
    for (const char* bad : {"00010002abcd000", "00010002abcd00050", "0001000gabcd0005",
                            "+0010002abcd0005", "00010002abcd 005"})
        EXPECT_EQ(UsrOpenDuplicateSockCntx(nullptr, nullptr, 1, 0, kIdent, bad), 0u) << bad;
    EXPECT_EQ(UsrOpenDuplicateSockCntx(nullptr, nullptr, 1, 0, kIdent, nullptr), 0u);
    std::uint32_t h = UsrOpenDuplicateSockCntx(nullptr, nullptr, 1, 2, kIdent, "00010002ABcd0005");
    ASSERT_NE(h, 0u);
    SockCntx* c = lookup_context(h);
    EXPECT_EQ(c->type, SOCK_A_RUN_AS_C);
    EXPECT_EQ(c->state, SOCK_TCP_BROKEN);
    EXPECT_EQ(c->diff.act.dup_icntx, 0x00010002u);
    EXPECT_EQ(c->diff.act.sin_port, 0xABCD);
    EXPECT_EQ(c->work_id, 5);
    EXPECT_EQ(c->timeouts.tcp.maxdisconnectsec, 20);
    EXPECT_TRUE(c->flags & SC_CHECKUSERS_20);
    EXPECT_TRUE(c->flags & SC_DUPLICATE_START_40);
    EXPECT_EQ(CloseSockCntx(h), 0);
}

TEST_F(HandOverLocal, ALoserWithoutAConnectionEndsAfterItsDisconnectTime) {
    g_deleted = 0;
    Access a;
    std::uint32_t h =
        UsrOpenDuplicateSockCntx(nullptr, &count_del, 1, 0, kIdent, "7fff00010f0f0005");
    ASSERT_NE(h, 0u);
    EXPECT_EQ(SockCntxTcpMaxDisconnect(h, 2), 20);
    char buf[8] = {'q'};
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(AddUserWorkSockCntx(h, buf, sizeof buf, 1), NE_FAILURE);
    auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, ms(1900));
    EXPECT_LT(took, ms(6000));
    EXPECT_EQ(lookup_context(h), nullptr);
    EXPECT_EQ(g_deleted, 1);
    EXPECT_TRUE(logged("Sesja zakonczona. Przekroczony czas net_error_delay."));
}

} // namespace
