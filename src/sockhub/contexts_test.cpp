#include "sockhub/contexts.h"

#include "sockhub/net_error.h"
#include "sockhub/registry.h"
#include "sockhub/sockhub_testing.h"
#include "testing/netpeer/conn.h"

#include <arpa/inet.h>
#include <ctime>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

using namespace shub;
using shub_test::NetTest;

namespace {

constexpr std::uint32_t kIdent = 0x0025435A;

int g_deleted = 0;
std::uint32_t g_deleted_handle = 0;
void on_del(std::uint32_t icntx, std::uint64_t) {
    ++g_deleted;
    g_deleted_handle = icntx;
}
void other_del(std::uint32_t, std::uint64_t) {}
int on_recv(SockRecvInfo*) { return 0; }
int on_send(SockSendInfo*) { return 0; }
int other_send(SockSendInfo*) { return 0; }

// A loopback port that nothing listens on (taken and given back).
std::uint16_t free_port() {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t l = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &l);
    ::close(fd);
    return ntohs(a.sin_port);
}

class Contexts : public NetTest {
  protected:
    void SetUp() override {
        shub_test::net_start();
        g_deleted = 0;
        used_ = registry_used_count();
    }
    void TearDown() override {
        EXPECT_TRUE(shub_test::settle([&] { return registry_used_count() == used_; }))
            << "a context was left: " << registry_used_count() << " in use, " << used_ << " before";
    }
    std::uint32_t open_client(const char* service, std::uint64_t id = 1, std::uint32_t flags = 0,
                              SockDelFunc del = &on_del) {
        std::uint32_t h = 0;
        EXPECT_EQ(UsrOpenSockCntx3(&h, &on_recv, del, "127.0.0.1", service, id, nullptr, flags,
                                   kIdent, nullptr, 0),
                  0);
        return h;
    }
    std::uint32_t open_listener(const std::string& service, SockSendFunc send = &on_send,
                                std::uint32_t bufsize = 100) {
        std::uint32_t h = 0;
        EXPECT_EQ(ArbOpenSockCntx4(&h, &on_recv, send, &on_del, bufsize, service.c_str(), 0, kIdent,
                                   nullptr, 0, nullptr, 0, 0, nullptr),
                  0);
        return h;
    }
    shub_test::Access lock;
    std::uint32_t used_ = 0;
};

TEST_F(Contexts, HandlesCarryTheClockAndGoOneDownPerRelease) {
    std::uint32_t before = static_cast<std::uint32_t>(std::time(nullptr)) & 0xFFFF;
    std::uint32_t slots = registry_slot_count();
    // Take every free slot first, so the next open makes a fresh one.
    std::vector<std::uint32_t> held;
    while (registry_used_count() < registry_slot_count())
        held.push_back(open_client("tcp:9"));
    std::uint32_t h = open_client("tcp:9");
    std::uint32_t after = static_cast<std::uint32_t>(std::time(nullptr)) & 0xFFFF;
    ASSERT_NE(h, 0u);
    EXPECT_GE(registry_slot_count(), slots);
    std::uint32_t gen = h >> 16;
    EXPECT_TRUE(gen == (before == 0 ? 0xFFFF : before) || gen == (after == 0 ? 0xFFFF : after))
        << gen << " " << before << " " << after;
    std::uint16_t index = h & 0xFFFF;
    for (std::uint32_t x : held)
        EXPECT_EQ(CloseSockCntx(x), 0);
    EXPECT_EQ(CloseSockCntx(h), 0);
    EXPECT_EQ(lookup_context(h), nullptr) << "the stale handle finds nothing";
    EXPECT_EQ(CloseSockCntx(h), -1);
    EXPECT_EQ(g_deleted, static_cast<int>(held.size()) + 1);

    // A slot whose generation is 1 when released gets 0xFFFF, never 0.
    registry_testing_set_generation(index, 1);
    // Free slots are reused oldest first: take them all to reach `index` again.
    std::vector<std::uint32_t> again;
    std::uint32_t found = 0;
    while (registry_used_count() < registry_slot_count()) {
        std::uint32_t x = open_client("tcp:9");
        if ((x & 0xFFFF) == index)
            found = x;
        again.push_back(x);
    }
    ASSERT_NE(found, 0u);
    EXPECT_EQ(found >> 16, 1u);
    EXPECT_EQ(CloseSockCntx(found), 0);
    std::uint32_t reused = 0;
    std::vector<std::uint32_t> more;
    while (reused == 0) {
        std::uint32_t x = open_client("tcp:9");
        if ((x & 0xFFFF) == index)
            reused = x;
        else
            more.push_back(x);
    }
    EXPECT_EQ(reused >> 16, 0xFFFFu);
    for (std::uint32_t x : again)
        CloseSockCntx(x);
    for (std::uint32_t x : more)
        CloseSockCntx(x);
    CloseSockCntx(reused);
}

TEST_F(Contexts, ARegistryAtItsLimitRefusesTheOpen) {
    std::vector<std::uint32_t> held{open_client("tcp:9")}; // at least one slot, all in use
    while (registry_used_count() < registry_slot_count())
        held.push_back(open_client("tcp:9"));
    registry_testing_limit(registry_slot_count());
    std::uint32_t h = 7;
    EXPECT_EQ(UsrOpenSockCntx3(&h, &on_recv, &on_del, "127.0.0.1", "9", 1, nullptr, 0, kIdent,
                               nullptr, 0),
              NE_FAILURE);
    registry_testing_limit(0);
    EXPECT_EQ(h, 0u);
    EXPECT_TRUE(logged("func SockMemGet"));
    EXPECT_EQ(g_deleted, 0) << "a failed open calls no fDel";
    for (std::uint32_t x : held)
        CloseSockCntx(x);
}

TEST_F(Contexts, RefusedOpensLeaveNothing) {
    std::uint32_t h = 7;
    EXPECT_EQ(UsrOpenSockCntx3(&h, &on_recv, &on_del, "127.0.0.1", "9", 1, nullptr, 0, 0xFFFFFFFF,
                               nullptr, 0),
              -19);
    EXPECT_EQ(h, 0u);
    EXPECT_EQ(ArbOpenSockCntx4(&h, &on_recv, &on_send, &on_del, 10, "0", 0, 0xFFFFFFFF, nullptr, 0,
                               nullptr, 0, 0, nullptr),
              -19);
    EXPECT_EQ(ArbOpenSockCntx4(&h, &on_recv, &on_send, &on_del, 10, "0", 0, kIdent, nullptr, -1,
                               nullptr, 0, 0, nullptr),
              -19);
    EXPECT_EQ(UsrOpenSockCntx3(nullptr, &on_recv, &on_del, "127.0.0.1", "9", 1, nullptr, 0, kIdent,
                               nullptr, 0),
              -19);
    EXPECT_EQ(
        UsrOpenSockCntx2(&on_recv, &on_del, "no-such-host.invalid", "9", 1, nullptr, 0, kIdent),
        0u);
    // A damaged certificate and an unreadable key are refused with their own statuses.
    const std::uint8_t cert[4] = {0x30, 0x82, 0, 0};
    EXPECT_EQ(UsrOpenSockCntx3(&h, &on_recv, &on_del, "127.0.0.1", "9", 1, nullptr, 0, kIdent, cert,
                               sizeof cert),
              -18);
    EXPECT_EQ(h, 0u);
    EXPECT_EQ(ArbOpenSockCntx4(&h, &on_recv, &on_send, &on_del, 10, "0", 0, kIdent, nullptr, 0,
                               "-----BEGIN PRIVATE KEY-----", 0, 0, nullptr),
              -16);
    EXPECT_EQ(count_logged("func NOFUNC"), 4u);
    // certkit's own reports come through the context's hook with the statuses mapped.
    EXPECT_TRUE(logged("File clcntx")) << log.text();
    EXPECT_TRUE(logged("nerrno -18, icntx "));
    EXPECT_TRUE(logged("nerrno -16, icntx 0"));
    EXPECT_EQ(g_deleted, 0);
}

TEST_F(Contexts, ReuseWithFlag4NeedsTwoCloses) {
    std::uint32_t a = open_client("tcp:9", 5);
    std::uint32_t b = open_client("tcp:9", 5, 4);
    EXPECT_EQ(a, b);
    std::uint32_t c = open_client("tcp:9", 6, 4);
    EXPECT_NE(c, a) << "another id is another client";
    std::uint32_t x = 1;
    EXPECT_EQ(UsrOpenSockCntx3(&x, &on_recv, &other_del, "127.0.0.1", "tcp:9", 5, nullptr, 4,
                               kIdent, nullptr, 0),
              -19)
        << "a different fDel is refused";
    EXPECT_EQ(x, 0u);
    EXPECT_EQ(CloseSockCntx(a), 0);
    EXPECT_EQ(IsValidSockCntx(a), 1);
    EXPECT_EQ(g_deleted, 0);
    EXPECT_EQ(CloseSockCntx(a), 0);
    EXPECT_EQ(IsValidSockCntx(a), 0);
    EXPECT_EQ(g_deleted, 1);
    EXPECT_EQ(g_deleted_handle, a);
    EXPECT_EQ(CloseSockCntx(c), 0);
}

TEST_F(Contexts, ListenerIsBoundAndListeningAndNamesItsPort) {
    std::uint32_t l = open_listener("tcp:0");
    ASSERT_NE(l, 0u);
    char name[32];
    int n = GetServiceNameSockCntx(l, name, sizeof name);
    ASSERT_GT(n, 4);
    std::string text = name;
    ASSERT_EQ(text.substr(0, 4), "tcp:");
    int port = std::stoi(text.substr(4));
    ASSERT_GT(port, 0);
    // The peer's connect completes into the backlog before anything accepts.
    int fd = netpeer::connect_loopback(static_cast<std::uint16_t>(port), netpeer::ms(2000));
    EXPECT_GE(fd, 0);
    if (fd >= 0)
        ::close(fd);
    char small[5];
    EXPECT_EQ(GetServiceNameSockCntx(l, small, sizeof small), n);
    EXPECT_STREQ(small, "tcp:");
    EXPECT_EQ(GetServiceNameSockCntx(l, small, 0), n);
    EXPECT_EQ(GetRemoteAddresNameSockCntx(l, name, sizeof name), -1);
    EXPECT_EQ(SockCntxIsSSL(l), 0);
    EXPECT_EQ(CloseSockCntx(l), 0);
    EXPECT_EQ(GetServiceNameSockCntx(l, name, sizeof name), -1);
}

TEST_F(Contexts, ABusyPortGivesMinus9) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(::listen(fd, 1), 0);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    int port = ntohs(a.sin_port);
    std::uint32_t h = 9;
    EXPECT_EQ(ArbOpenSockCntx4(&h, &on_recv, &on_send, &on_del, 10,
                               ("tcp:" + std::to_string(port)).c_str(), 0, kIdent, nullptr, 0,
                               nullptr, 0, 0, nullptr),
              -9);
    EXPECT_EQ(h, 0u);
    EXPECT_TRUE(logged("Port " + std::to_string(port) + " protokolu TCP/IP jest zajety"));
    ::close(fd);
}

TEST_F(Contexts, AnEqualListenerIsReused) {
    std::string service = "tcp:" + std::to_string(free_port());
    std::uint32_t l = open_listener(service);
    EXPECT_EQ(open_listener(service), l);
    std::uint32_t h = 0;
    EXPECT_EQ(ArbOpenSockCntx4(&h, &on_recv, &other_send, &on_del, 100, service.c_str(), 0, kIdent,
                               nullptr, 0, nullptr, 0, 0, nullptr),
              -19);
    EXPECT_EQ(h, l) << "the handle is still stored";
    // Another buffer size is another listener, which the busy port refuses.
    EXPECT_EQ(ArbOpenSockCntx4(&h, &on_recv, &on_send, &on_del, 50, service.c_str(), 0, kIdent,
                               nullptr, 0, nullptr, 0, 0, nullptr),
              -9);
    // Two listeners on port 0 are two ports.
    std::uint32_t z1 = open_listener("tcp:0"), z2 = open_listener("tcp:0");
    EXPECT_NE(z1, z2);
    CloseSockCntx(z1);
    CloseSockCntx(z2);
    EXPECT_EQ(CloseSockCntx(l), 0);
    EXPECT_EQ(IsValidSockCntx(l), 1);
    EXPECT_EQ(CloseSockCntx(l), 0);
    EXPECT_EQ(IsValidSockCntx(l), 0);
}

TEST_F(Contexts, AccessorsAndCloseById) {
    std::uint32_t a = open_client("9", 41);
    std::uint32_t b = open_client("9", 42);
    std::uint64_t id = 0;
    EXPECT_EQ(GetIdSockCntx(a, &id), 0);
    EXPECT_EQ(id, 41u);
    EXPECT_EQ(GetIdSockCntx(a, nullptr), 0);
    EXPECT_EQ(SetIdSockCntx(a, 43), 0);
    void* old = &id;
    EXPECT_EQ(SetUserDataSockCntx(a, &old, &old), 0);
    EXPECT_EQ(old, nullptr);
    void* ud = nullptr;
    EXPECT_EQ(GetUserDataSockCntx(a, &ud), 0);
    EXPECT_EQ(ud, &old);
    char text[20];
    EXPECT_EQ(GetRemoteAddresNameSockCntx(a, text, sizeof text), -1) << "no peer known yet";
    EXPECT_EQ(SockCntxIsSSL(a), 0);
    EXPECT_EQ(WaitEndSockCntx(a, 1), 1) << "no thread";

    EXPECT_EQ(CloseSockCntxWithId(41, 0), -1);
    EXPECT_EQ(CloseSockCntxWithId(43, 99), 0);
    EXPECT_EQ(g_deleted, 1);
    EXPECT_EQ(g_deleted_handle, a);
    EXPECT_EQ(IsValidSockCntx(a), 0);
    EXPECT_EQ(IsValidSockCntx(b), 1);
    EXPECT_EQ(CloseSockCntx(b), 0);
    for (auto f : {+[](std::uint32_t h) { return SetIdSockCntx(h, 1); },
                   +[](std::uint32_t h) { return GetIdSockCntx(h, nullptr); },
                   +[](std::uint32_t h) { return SetUserDataSockCntx(h, nullptr, nullptr); },
                   +[](std::uint32_t h) { return GetUserDataSockCntx(h, nullptr); },
                   +[](std::uint32_t h) { return GetServiceNameSockCntx(h, nullptr, 0); },
                   +[](std::uint32_t h) { return CloseSockCntx(h); }})
        EXPECT_EQ(f(a), -1);
    EXPECT_EQ(WaitEndSockCntx(a, 1), 1);
    EXPECT_EQ(SockCntxIsSSL(a), 0);
    EXPECT_EQ(IsValidSockCntx(0), 0);
}

int g_ctx_calls = 0, g_global_calls = 0;
std::uint8_t g_ctx_answer = 0;
std::uint8_t ctx_func(const std::uint32_t*, void*, int, int, const std::uintptr_t*) {
    ++g_ctx_calls;
    return g_ctx_answer;
}
std::uint8_t global_func(const std::uint32_t*, void*, int, int, const std::uintptr_t*) {
    ++g_global_calls;
    return 0;
}

TEST_F(Contexts, PerContextErrorFunctionComesFirst) {
    SockErrFunc saved;
    void* saved_user;
    GetErrFuncSockCntx(&saved, &saved_user);
    std::uint32_t a = open_client("9");
    ASSERT_EQ(SetErrFuncSockCntx2(static_cast<int>(a), &ctx_func, &g_ctx_calls), 0);
    SockErrFunc f = nullptr;
    void* u = nullptr;
    ASSERT_EQ(GetErrFuncSockCntx2(static_cast<int>(a), &f, &u), 0);
    EXPECT_EQ(f, &ctx_func);
    EXPECT_EQ(u, &g_ctx_calls);
    SockCntx* c = lookup_context(a);

    SetErrFuncSockCntx(&global_func, nullptr);
    g_ctx_answer = 1;
    report_nofunc(c, 901);
    EXPECT_EQ(g_ctx_calls, 1);
    EXPECT_EQ(g_global_calls, 0) << "1 stops the report";
    EXPECT_FALSE(logged("line 901"));

    g_ctx_answer = 0;
    report_nofunc(c, 902);
    EXPECT_EQ(g_global_calls, 1);
    EXPECT_TRUE(logged("line 902, func NOFUNC, errno 0,0, nerrno -19, icntx " + [&] {
        char b[16];
        snprintf(b, sizeof b, "%x", a);
        return std::string(b);
    }()));

    SetErrFuncSockCntx(nullptr, nullptr);
    g_ctx_answer = 2;
    report_nofunc(c, 903);
    EXPECT_EQ(g_ctx_calls, 3);
    EXPECT_FALSE(logged("line 903")) << "2 without a process-wide function: no line";
    SetErrFuncSockCntx(saved, saved_user);
    CloseSockCntx(a);
}

} // namespace
