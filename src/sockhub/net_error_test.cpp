#include "sockhub/net_error.h"

#include "sockhub/sockhub_testing.h"

#include <cstring>
#include <string>
#include <vector>

using namespace shub;
using shub_test::NetTest;

namespace {

struct Call {
    std::uint32_t icntx;
    void* user;
    int op;
    int nerr;
    std::uintptr_t x0;
};
std::vector<Call> g_calls;
std::uint8_t g_answer = 0;

std::uint8_t recording(const std::uint32_t* icntx, void* user, int op, int nerr,
                       const std::uintptr_t* extra) {
    g_calls.push_back(
        {icntx != nullptr ? *icntx : 0, user, op, nerr, extra != nullptr ? extra[0] : 0});
    return g_answer;
}

class NetError : public NetTest {
  protected:
    void SetUp() override {
        g_calls.clear();
        g_answer = 0;
        GetErrFuncSockCntx(&saved_, &saved_user_);
    }
    void TearDown() override { SetErrFuncSockCntx(saved_, saved_user_); }
    SockErrFunc saved_ = nullptr;
    void* saved_user_ = nullptr;
};

std::string describe(int op, const char* text, std::uintptr_t x1 = 0) {
    std::uintptr_t extra[2] = {reinterpret_cast<std::uintptr_t>(text), x1};
    char out[64];
    operation_description(out, op, extra);
    return out;
}
std::string describe_ints(int op, int a, int b) {
    std::uintptr_t extra[2] = {static_cast<std::uintptr_t>(a), static_cast<std::uintptr_t>(b)};
    char out[64];
    operation_description(out, op, extra);
    return out;
}

TEST(NetErrorText, OperationDescriptions) {
    EXPECT_EQ(describe(12, "host.example"), "gethostbyname( host.example )");
    EXPECT_EQ(describe(12, std::string(70, 'h').c_str()), "gethostbyname(  )");
    EXPECT_EQ(describe(12, nullptr), "gethostbyname( <<NULL>> )");
    EXPECT_EQ(describe(18, "Brak nazwy hosta"), "Brak nazwy hosta");
    EXPECT_EQ(describe(18, std::string(80, 'x').c_str()), std::string(63, 'x'));
    EXPECT_EQ(describe(31, "bad cert"), " bad cert");
    EXPECT_EQ(describe_ints(35, 7, 0), "NOFUNC_L(7)");
    EXPECT_EQ(describe_ints(49, -3, 0), "WaitForSingleObject(-3)");
    EXPECT_EQ(describe_ints(50, 1, 2), "NOFUNC_L_L(1,2)");
    EXPECT_EQ(describe_ints(51, 8000, 12), "send(8000,12)");
    EXPECT_EQ(describe(54, nullptr), "tcp_connect");
    EXPECT_EQ(describe(56, nullptr), "tcp_setup");
    for (int op : {15, 26, 27, 28, 36, 37, 43, 57, 1000})
        EXPECT_EQ(describe(op, nullptr), "unknown") << op;
}

TEST(NetErrorText, ErrorNamesAndMappings) {
    char n[32];
    error_name_text(n, sizeof n, -19, 0);
    EXPECT_STREQ(n, "0");
    error_name_text(n, sizeof n, -19, 10036);
    EXPECT_STREQ(n, "WSAEINPROGRESS");
    error_name_text(n, sizeof n, -19, 12345);
    EXPECT_STREQ(n, "12345");
    error_name_text(n, sizeof n, -19, 10071);
    EXPECT_STREQ(n, "WSAEREMOTE");
    error_name_text(n, sizeof n, -19, 11004);
    EXPECT_STREQ(n, "WSANO_DATA");
    error_name_text(n, sizeof n, 2, 10036);
    EXPECT_STREQ(n, "");

    const int sys[][2] = {{10035, -10}, {10048, -9},  {10060, -6},
                          {10061, -12}, {10054, -19}, {0, -19}};
    for (auto& s : sys)
        EXPECT_EQ(net_error_from_system(s[0]), s[1]) << s[0];
    const int kinds[][2] = {{2, -1},  {3, -17}, {4, -15},  {5, -15}, {6, -16}, {7, -18},
                            {8, -18}, {9, -20}, {10, -21}, {0, -19}, {11, -19}};
    for (auto& k : kinds)
        EXPECT_EQ(net_error_from_cert_kind(k[0]), k[1]) << k[0];
}

TEST_F(NetError, ReportGoesToTheProcessWideFunctionThenTheLog) {
    SetErrFuncSockCntx(&recording, reinterpret_cast<void*>(7));
    net_report(nullptr, 10054, -19, OP_RECV, 42, "src\\sub/net");
    ASSERT_EQ(g_calls.size(), 1u);
    EXPECT_EQ(g_calls[0].user, reinterpret_cast<void*>(7));
    EXPECT_EQ(g_calls[0].op, OP_RECV);
    EXPECT_TRUE(
        logged("File net, line 42, func recv, errno WSAECONNRESET,10054, nerrno -19, icntx 0"));

    g_answer = 1;
    net_report(nullptr, 0, -19, OP_NOFUNC, 43, kNetSource);
    EXPECT_FALSE(logged("line 43")) << "a non-zero answer keeps it out of the log";
}

TEST_F(NetError, ARefusedConnectAttemptIsNeverLogged) {
    SetErrFuncSockCntx(&recording, nullptr);
    net_report(nullptr, 10061, -12, OP_TCP_CONNECT, 44, kNetSource);
    EXPECT_EQ(g_calls.size(), 1u);
    EXPECT_FALSE(logged("line 44"));
    net_report(nullptr, 10061, -12, OP_TCP_RECONNECT, 45, kNetSource);
    EXPECT_TRUE(logged("line 45, func tcp_reconnect, errno WSAECONNREFUSED,10061, nerrno -12"));
}

TEST_F(NetError, AnUnregisteredHandleGoesToTheProcessWideFunctionOnly) {
    SetErrFuncSockCntx(&recording, nullptr);
    SockCntx fake{};
    fake.icntx = 0x1234FFF0;
    fake.fErr = &recording; // never called: the handle names no context
    report_nofunc(&fake, 46);
    ASSERT_EQ(g_calls.size(), 1u);
    EXPECT_EQ(g_calls[0].icntx, 0x1234FFF0u);
    EXPECT_TRUE(logged("func NOFUNC, errno 0,0, nerrno -19, icntx 1234fff0"));
    EXPECT_EQ(SetErrFuncSockCntx2(0x1234FFF0, &recording, nullptr), -1);
    EXPECT_EQ(GetErrFuncSockCntx2(0x1234FFF0, nullptr, nullptr), -1);
}

TEST_F(NetError, CertificateHookReportsItsTextAsOperation31) {
    SetErrFuncSockCntx(&recording, nullptr);
    cert_error_hook(reinterpret_cast<void*>(std::uintptr_t{0x00050002}), "c/certkit", 77, "bad key",
                    6);
    ASSERT_EQ(g_calls.size(), 1u);
    EXPECT_EQ(g_calls[0].op, 31);
    EXPECT_EQ(g_calls[0].nerr, -16);
    EXPECT_TRUE(logged("File certkit, line 77, func  bad key, errno 0,0, nerrno -16, icntx 50002"));
}

// A context record that knows its peer 10.1.2.3:5777.
SockCntx with_peer() {
    SockCntx c{};
    c.icntx = 0xABCD0001; // not registered
    c.flags = SC_VALID_REMOTE;
    const std::uint8_t addr[8] = {2, 0, 0x16, 0x91, 10, 1, 2, 3};
    std::memcpy(c.peeraddr, addr, sizeof addr);
    return c;
}

TEST_F(NetError, FixedReportersWithAndWithoutTheAddress) {
    SockCntx known = with_peer();
    SockCntx unknown{};
    unknown.icntx = 0xABCD0002;

    report_busy_port(nullptr, 5777, ZORVA_TCP_PROTO);
    EXPECT_TRUE(logged("Port 5777 protokolu TCP/IP jest zajety"));
    report_busy_port(&unknown, 5778, ZORVA_UDP_PROTO);
    EXPECT_TRUE(logged("Port 5778 protokolu UDP/IP jest zajety"));
    report_busy_port(&unknown, 5779, 9);
    EXPECT_TRUE(logged("Port 5779 protokolu ?????? jest zajety"));

    report_setup_refused(&unknown, -14);
    EXPECT_TRUE(
        logged("Strona serwera nie uzywa protokolu SSL, klient posiada certyfikat serwera"));
    report_setup_refused(&known, -14);
    EXPECT_TRUE(logged("certyfikat serwera.\r\n10.1.2.3:5777\r\n"));
    report_setup_refused(&unknown, -15);
    EXPECT_TRUE(logged("Niezgodnosc certyfikatu z kluczem prywatnym."));
    report_setup_refused(&known, -15);
    EXPECT_TRUE(logged("prywatnym.\r\n10.1.2.3:5777\r\n"));
    std::size_t before = log.text().size();
    report_setup_refused(&known, -13);
    EXPECT_EQ(log.text().size(), before) << "-13 has no line";

    report_version_mismatch(&unknown, 0x00254459, 0x0025435A);
    EXPECT_TRUE(logged("Niezgodnosc wersji serwera, klienta.\r\nZdalne polaczenie z "
                       "identyfikatorem 0x00254459\r\nLokalnie uzywany identyfikator "
                       "0x0025435a\r\n"));
    report_version_mismatch(&known, 1, 2);
    EXPECT_TRUE(logged("identyfikator 0x00000002\r\n10.1.2.3:5777"));

    report_idle_close(&unknown, "a/b/net", 12);
    EXPECT_TRUE(logged("Plik net, linia 12\r\nSesja zamknieta z powodu przekroczenia czasu "
                       "pozostawania\r\n w trybie bezczynnosci.\r\n"));
    report_idle_close(&known, "net", 13);
    EXPECT_TRUE(logged("Plik net, linia 13\r\n10.1.2.3:5777\r\nSesja zamknieta"));
    report_server_closed(&known, "net", 14);
    EXPECT_TRUE(logged("Plik net, linia 14\r\n10.1.2.3:5777\r\nSesja po stronie serwera zostala "
                       "zamknieta.\r\nPrawdopodobnie przekroczony zostal czas net_error_delay."));
    report_disconnect_timeout(&unknown, "net", 15);
    EXPECT_TRUE(
        logged("Plik net, linia 15\r\nSesja zakonczona. Przekroczony czas net_error_delay."));
}

TEST_F(NetError, FixedReportersAskTheFunctionsFirst) {
    SetErrFuncSockCntx(&recording, nullptr);
    SockCntx c = with_peer();
    g_answer = 1;
    report_idle_close(&c, "net", 16);
    report_busy_port(&c, 1, ZORVA_TCP_PROTO);
    ASSERT_EQ(g_calls.size(), 2u);
    EXPECT_EQ(g_calls[0].op, OP_NOFUNC_L) << "the process-wide function sees 35";
    EXPECT_EQ(g_calls[0].nerr, -23);
    EXPECT_EQ(g_calls[1].op, OP_BIND);
    EXPECT_EQ(g_calls[1].nerr, -9);
    EXPECT_FALSE(logged("linia 16"));
    EXPECT_FALSE(logged("zajety"));
}

} // namespace
