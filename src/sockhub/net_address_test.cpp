#include "sockhub/net_address.h"

#include "sockhub/sockhub_testing.h"

#include <arpa/inet.h>
#include <cstring>
#include <netinet/in.h>
#include <string>

using namespace shub;
using shub_test::NetTest;

namespace {

class NetAddr : public NetTest {
  protected:
    void SetUp() override { shub_test::net_start(); }
    shub_test::Access lock;
};

TEST(NetAddrText, ServiceTexts) {
    struct Case {
        const char* text;
        std::uint16_t proto, port;
    };
    const Case cases[] = {
        {"5777", ZORVA_TCP_PROTO, 5777}, {"UDP:5777", ZORVA_UDP_PROTO, 5777},
        {"udp:12", ZORVA_UDP_PROTO, 12}, {"Tcp:80", ZORVA_TCP_PROTO, 80},
        {"tcp:", ZORVA_TCP_PROTO, 0},    {"abc", ZORVA_TCP_PROTO, 0},
        {"57a", ZORVA_TCP_PROTO, 0},     {"70000", ZORVA_TCP_PROTO, 4464},
        {"", ZORVA_TCP_PROTO, 0},        {nullptr, ZORVA_TCP_PROTO, 0},
        {"udp:x1", ZORVA_UDP_PROTO, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(service_to_servport(c.text), (std::uint32_t{c.proto} << 16) | c.port)
            << (c.text ? c.text : "(null)");
}

TEST(NetAddrText, Ipv4Literals) {
    std::uint32_t a = 0;
    ASSERT_TRUE(ipv4_literal("1..2.3", &a));
    EXPECT_EQ(a, inet_addr("1.0.2.3"));
    ASSERT_TRUE(ipv4_literal("10.20.30.40", &a));
    EXPECT_EQ(a, inet_addr("10.20.30.40"));
    for (const char* no :
         {"1.2.3.256", "1.2.3", "1.2.3.4.5", "a.b.c.d", "..", "1234567890.1.2.3", "1.2.3.-4"})
        EXPECT_FALSE(ipv4_literal(no, &a)) << no;
}

TEST_F(NetAddr, ResolvesOnceAndCachesByName) {
    NetAddress first, second;
    std::uint32_t looked = host_lookups();
    ASSERT_EQ(resolve_address(&first, "localhost", "tcp:99"), 0);
    EXPECT_EQ(host_lookups(), looked + 1);
    ASSERT_EQ(resolve_address(&second, "localhost", "udp:98"), 0);
    EXPECT_EQ(host_lookups(), looked + 1) << "the second resolve finds the cached entry";
    EXPECT_EQ(first.hostindex, second.hostindex);
    EXPECT_EQ(second.servport.proto, ZORVA_UDP_PROTO);
    EXPECT_EQ(first.shortcut, 0u);
    sockaddr_in sa;
    socket_address(&sa, &first);
    EXPECT_EQ(sa.sin_family, AF_INET);
    EXPECT_EQ(ntohs(sa.sin_port), 99);
    EXPECT_EQ(reinterpret_cast<std::uint8_t*>(&sa.sin_addr)[0], 127);
    EXPECT_EQ(refresh_address(&first), 0);
    char text[16];
    ASSERT_EQ(address_text(text, &first), 0);
    EXPECT_EQ(std::string(text).substr(0, 4), "127.");
    EXPECT_EQ(address_text(nullptr, &first), 1);
    // Case matters: another spelling is another entry.
    NetAddress upper;
    ASSERT_EQ(resolve_address(&upper, "LOCALHOST", nullptr), 0);
    EXPECT_NE(upper.hostindex, first.hostindex);
}

TEST_F(NetAddr, CacheGrowsByFiveAndKeepsEveryEntry) {
    // Fill to a multiple of five first, so that the next hosts are the sixth and the eleventh.
    int i = 0;
    NetAddress a;
    while (host_cache_count() % 5 != 0) {
        std::string h = "10.9.0." + std::to_string(i++);
        ASSERT_EQ(resolve_address(&a, h.c_str(), nullptr), 0);
    }
    std::uint32_t base = host_cache_count();
    ASSERT_EQ(host_cache_capacity(), base);
    std::uint32_t index[11];
    for (int k = 0; k < 11; ++k) {
        std::string h = "10.8." + std::to_string(k) + ".1";
        ASSERT_EQ(resolve_address(&a, h.c_str(), nullptr), 0);
        index[k] = a.hostindex;
        std::uint32_t expected = base + ((k + 5) / 5) * 5;
        EXPECT_EQ(host_cache_capacity(), expected) << "after host " << k + 1;
    }
    for (int k = 0; k < 11; ++k) {
        std::string h = "10.8." + std::to_string(k) + ".1";
        EXPECT_STREQ(host_cache_name(index[k]), h.c_str());
        EXPECT_EQ(host_cache_address(index[k]), inet_addr(h.c_str()));
        ASSERT_EQ(resolve_address(&a, h.c_str(), nullptr), 0);
        EXPECT_EQ(a.hostindex, index[k]);
    }
}

TEST_F(NetAddr, MissingOrUnknownHostsAreReported) {
    NetAddress a;
    EXPECT_EQ(resolve_address(&a, nullptr, "1"), 1);
    EXPECT_TRUE(logged("func Brak nazwy hosta, errno 0,0, nerrno -19"));
    // A name that the resolver refuses without asking a server.
    EXPECT_EQ(resolve_address(&a, "no-such-host.invalid", "1"), 1);
    EXPECT_TRUE(logged("func gethostbyname( no-such-host.invalid )"));
    NetAddress bad{0, {1, ZORVA_TCP_PROTO}, 0xFFFFFF};
    sockaddr_in sa;
    socket_address(&sa, &bad);
    EXPECT_EQ(sa.sin_addr.s_addr, 0u);
    EXPECT_TRUE(logged("gethosta(359)"));
    EXPECT_EQ(refresh_address(&bad), 1);
    EXPECT_TRUE(logged("gethosta(382)"));
    char text[16];
    address_text(text, &bad);
    EXPECT_STREQ(text, "0.0.0.0");
}

TEST_F(NetAddr, LocalHostNameCopies) {
    char own[256];
    ::gethostname(own, sizeof own);
    char buf[256];
    EXPECT_EQ(CopyLocalHostName(buf, 1), 0);
    EXPECT_STREQ(buf, "");
    EXPECT_EQ(CopyLocalHostName(nullptr, 10), 0);
    EXPECT_EQ(CopyLocalHostName(buf, 0), 0);
    EXPECT_EQ(CopyLocalHostName(buf, 3), 2);
    EXPECT_EQ(std::string(buf), std::string(own).substr(0, 2));
    EXPECT_EQ(IsLocalHost("127.0.0.1"), 0);
    int n = CopyLocalHostName2(buf, sizeof buf);
    std::uint32_t addr;
    if (n > 0) {
        EXPECT_TRUE(ipv4_literal(buf, &addr)) << buf;
        EXPECT_EQ(n, static_cast<int>(std::strlen(buf)));
        EXPECT_EQ(CopyLocalHostName2(buf, 4), 3);
    }
    EXPECT_EQ(CopyLocalHostName2(nullptr, 4), 0);
}

} // namespace
