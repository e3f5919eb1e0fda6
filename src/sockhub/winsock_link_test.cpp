#include "sockhub/winsock_link.h"

#include "sockhub/context_record.h"

#include "platform/socket_calls.h"
#include "sockhub/sockhub_testing.h"
#include "testing/child.h"

#include <cstring>

using namespace shub;
using shub_test::NetTest;

namespace {

TEST(WinsockLink, TableOrderIsTheBindingOrder) {
    const char* names[] = {"send",
                           "sendto",
                           "recv",
                           "recvfrom",
                           "closesocket",
                           "WSAAsyncSelect",
                           "accept",
                           "listen",
                           "bind",
                           "socket",
                           "htonl",
                           "getservbyname",
                           "gethostbyname",
                           "gethostname",
                           "connect",
                           "WSACleanup",
                           "WSAStartup",
                           "WSAGetLastError",
                           "WSASetLastError",
                           "WSAIsBlocking",
                           "WSACancelBlockingCall",
                           "ioctlsocket",
                           "getsockopt",
                           "setsockopt",
                           "WSASetBlockingHook",
                           "getpeername",
                           "getsockname",
                           "WSASocketA",
                           "WSADuplicateSocketA",
                           "shutdown",
                           "select",
                           "ntohs",
                           "ntohl",
                           "htons",
                           "__WSAFDIsSet"};
    static_assert(sizeof names / sizeof names[0] == kWinsockCalls);
    for (int i = 0; i < kWinsockCalls; ++i)
        EXPECT_STREQ(winsock_call_name(i), names[i]) << i;
}

class WinNetStart : public NetTest {
  protected:
    bool has_record(const std::string& body) const {
        for (const std::string& r : log.records())
            if (logtest::body(r) == body)
                return true;
        return false;
    }
};

// Before any start every entry is its stub: a log line and the failure value.
TEST_F(WinNetStart, CallsBeforeTheStartFailThroughTheirStubs) {
    if (!zt::in_child()) {
        auto r = zt::rerun_in_child();
        EXPECT_TRUE(r.passed) << r.output; // the child's unload, never started, fails nothing
        return;
    }
    for (int i = 0; i < kWinsockCalls; ++i)
        EXPECT_TRUE(winsock_entry_is_stub(i)) << i;
    char b[4];
    EXPECT_EQ(ws_send(Socket{3}, "abc", 3, 0), 0);
    EXPECT_EQ(ws_recv(Socket{3}, b, 4, 0), 0);
    EXPECT_EQ(ws_select(0, nullptr, nullptr, nullptr, nullptr), -1);
    EXPECT_EQ(ws_socket(2, 1, 0), kNoSocket);
    EXPECT_EQ(ws_gethostbyname("localhost"), nullptr);
    EXPECT_EQ(ws_ntohs(std::uint16_t{1}), 0xFFFF);
    EXPECT_EQ(ws_ntohl(1u), 0xFFFFFFFFu);
    EXPECT_EQ(ws_shutdown(Socket{3}, 2), -1);
    EXPECT_EQ(ws_WSASetBlockingHook(nullptr), nullptr);
    ws_WSASetLastError(5);
    EXPECT_EQ(ws_WSAGetLastError(), 0);
    EXPECT_EQ(ws_WSACleanup(), 0);
    EXPECT_EQ(count_logged("Invalid link to winsock :"), 10u);
    for (const char* n : {"send", "recv", "select", "socket", "gethostbyname", "ntohs", "ntohl",
                          "shutdown", "WSASetBlockingHook", "WSASetLastError"})
        EXPECT_TRUE(has_record(std::string("Invalid link to winsock :") + n)) << n;
    EXPECT_FALSE(logged("WSAGetLastError"));
    EXPECT_EQ(zplat::ws::start_count(), 0) << "no call started the library";
    DoTCPCommand();
    EXPECT_TRUE(winsock_entry_is_stub(0));
}

TEST_F(WinNetStart, StartsOnceAndDoneFreesTheLocalHostNameForGood) {
    if (!zt::in_child()) {
        auto r = zt::rerun_in_child();
        EXPECT_TRUE(r.passed) << r.output;
        return;
    }
    ASSERT_EQ(WinNetInit(nullptr, -1), 0);
    for (int i = 0; i < kWinsockCalls; ++i)
        EXPECT_FALSE(winsock_entry_is_stub(i)) << i;
    EXPECT_EQ(zplat::ws::start_count(), 1);
    char own[256], name[256];
    ::gethostname(own, sizeof own);
    EXPECT_EQ(CopyLocalHostName(name, sizeof name), static_cast<int>(std::strlen(own)));
    EXPECT_STREQ(name, own);
    EXPECT_EQ(WinNetInit(nullptr, -1), 0);
    EXPECT_EQ(zplat::ws::start_count(), 1) << "a second start starts nothing";
    EXPECT_EQ(WinNetDone(0), 0);
    EXPECT_EQ(CopyLocalHostName(name, sizeof name), 0);
    EXPECT_EQ(WinNetInit(nullptr, -1), 0);
    EXPECT_EQ(CopyLocalHostName(name, sizeof name), 0) << "not made again";
    EXPECT_EQ(zplat::ws::start_count(), 1);
    EXPECT_FALSE(logged("Invalid link"));
}

TEST_F(WinNetStart, AMissingCallKeepsItsStubAndTheStartGoesOn) {
    if (!zt::in_child()) {
        auto r = zt::rerun_in_child();
        EXPECT_TRUE(r.passed) << r.output;
        return;
    }
    zplat::ws::testing_hide_call("WSAIsBlocking");
    ASSERT_EQ(WinNetInit(nullptr, -1), 0);
    EXPECT_TRUE(has_record("Invalid link to winsock :na pozycji 19"));
    EXPECT_EQ(count_logged("Invalid link to winsock :"), 1u);
    EXPECT_TRUE(winsock_entry_is_stub(19));
    EXPECT_FALSE(winsock_entry_is_stub(18));
    EXPECT_EQ(ws_WSAIsBlocking(), 0);
    EXPECT_TRUE(has_record("Invalid link to winsock :WSAIsBlocking"));
}

TEST_F(WinNetStart, ALibraryThatCannotBeLoadedFailsTheStart) {
    if (!zt::in_child()) {
        auto r = zt::rerun_in_child();
        EXPECT_TRUE(r.passed) << r.output;
        return;
    }
    zplat::ws::testing_fail_load(true);
    EXPECT_EQ(WinNetInit(nullptr, -1), -1);
    EXPECT_TRUE(logged("LoadLibrary( \"winsock\" ) failed with exit code 126"));
    EXPECT_TRUE(winsock_entry_is_stub(9));
    char name[64];
    EXPECT_EQ(CopyLocalHostName(name, sizeof name), 0);
    // Binding is tried again by the next start while none has succeeded.
    zplat::ws::testing_fail_load(false);
    EXPECT_EQ(WinNetInit(nullptr, -1), 0);
    EXPECT_FALSE(winsock_entry_is_stub(9));
}

} // namespace
