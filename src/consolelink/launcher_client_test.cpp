// The launcher administration client against the simulated launcher's administration side,
// over real socket contexts on loopback.
#include "consolelink/launcher_client.h"

#include "basekit/diag_log_testing.h"
#include "basekit/heap.h"
#include "taskgate/taskgate.h"
#include "testing/heap_seam.h"
#include "testing/netpeer/crypto.h"
#include "testing/simserver/admin.h"
#include "testing/temp_dir.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace consolelink;
namespace sim = simserver;
using Bytes = std::vector<uint8_t>;

class ConsoleClient : public zt::TempDirTest {
  protected:
    logtest::LogCapture log{tmp};
    void SetUp() override {
        LnResetErrors();
        set_certificate_path("");
        forget_certificate();
    }
    void TearDown() override {
        LnStop();
        LnClearError();
        set_launcher_address("");
        set_certificate_path("");
        forget_certificate();
    }
    // Starts with one launcher at 127.0.0.1:port.
    void start(uint16_t port) {
        set_launcher_address(("127.0.0.1:" + std::to_string(port)).c_str());
        ASSERT_TRUE(LnStart());
    }
    std::string acronym() const {
        const ConsoleErrorRow* r = pending_error_row();
        return r ? r->acronym : "";
    }
};

// A request header with a payload block of the suite heap, as the requests build it.
LauncherWorkHeader request(int32_t code, const Bytes& payload) {
    LauncherWorkHeader h;
    h.code = code;
    h.length = h.capacity = uint32_t(payload.size());
    h.owns_payload = 1;
    if (!payload.empty()) {
        h.data = Amalloc(payload.size());
        std::memcpy(h.data, payload.data(), payload.size());
    }
    return h;
}

// After an exchange: the block the caller owns (the reply, or its own payload) is freed.
Bytes take(LauncherWorkHeader& h) {
    Bytes b;
    if (h.data != nullptr && h.length > 0)
        b.assign(static_cast<uint8_t*>(h.data), static_cast<uint8_t*>(h.data) + h.length);
    if (h.owns_payload)
        Afree(h.data);
    h.data = nullptr;
    return b;
}

sim::AdminReply reply(int32_t code, const Bytes& payload = {}) {
    sim::AdminReply r;
    r.code = code;
    r.payload = payload;
    return r;
}

// A port on 127.0.0.1 that nothing listens on.
uint16_t closed_port() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
    close(fd);
    return ntohs(a.sin_port);
}

TEST_F(ConsoleClient, LauncherAddressesGiveHostAndPort) {
    const std::string long_port = std::string(46, '0') + "6000" + "9999999999"; // 60 characters
    struct Case {
        std::string address, host;
        int32_t port;
    } cases[] = {
        {"", "127.0.0.1", 5580},
        {"admin.example", "admin.example", 5580},
        {"  h:6000;x", "h", 6000},
        {"h:", "h", 5580},
        {"h:0", "h", 5580},
        {"h:ab", "h", 5580},
        {"h:" + long_port, "h", 6000},
        {"h:70000", "h", 5580},         // not a port: the default stays
        {"h:99999999999999999", "h", 5580}, // beyond int: clamped, then not a port
        {"   ", "   ", 5580},
        {"h: 7000", "h", 7000},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(LnAddLauncher(c.address.c_str())) << c.address;
        const LauncherTable& t = launcher_table();
        const LauncherEntry& e = t.entries[t.count - 1];
        EXPECT_STREQ(e.host, c.host.c_str()) << c.address;
        EXPECT_EQ(e.port, c.port) << c.address;
        EXPECT_EQ(e.connected, 0);
        EXPECT_EQ(e.context_open, 0);
    }
    EXPECT_EQ(launcher_table().count, int32_t(std::size(cases)));
    // The settings keep at most 2000 and 387 bytes.
    set_launcher_address(std::string(2100, 'a').c_str());
    EXPECT_EQ(std::strlen(launcher_address()), kLauncherAddressMax);
    set_certificate_path(std::string(400, 'p').c_str());
    EXPECT_EQ(std::strlen(certificate_path()), kCertificatePathMax);
}

// The header exactly as the launcher receives it, typed by hand.
TEST_F(ConsoleClient, ExchangeSendsHeaderAndPayloadAndTakesTheReply) {
    sim::AdminScript s;
    s.replies[5] = {reply(105, {'o', 'k', 0, 7})};
    sim::AdminLauncher launcher(s);
    start(launcher.port());
    const Bytes payload = {1, 2, 3, 0, 'x'};
    LauncherWorkHeader h = request(5, payload);
    const uint64_t sent_pointer = reinterpret_cast<uintptr_t>(h.data);
    ASSERT_TRUE(LnExchange(0, &h, true, nullptr));
    EXPECT_EQ(h.code, 105);
    EXPECT_EQ(h.length, 4u);
    EXPECT_EQ(h.capacity, 4u);
    EXPECT_EQ(h.owns_payload, 1);
    EXPECT_EQ(take(h), (Bytes{'o', 'k', 0, 7}));
    EXPECT_EQ(launcher_table().entries[0].connected, 1);

    ASSERT_EQ(launcher.requests().size(), 1u);
    const sim::AdminRequest q = launcher.requests()[0];
    Bytes golden = {0, 0, 0, 0, 0, 0, 0, 0,     0xFF, 0xFF, 0xFF, 0xFF, 5, 0, 0, 0,
                    5, 0, 0, 0, 0, 0, 0, 0,     5,    0,    0,    0,    1, 0, 0, 0};
    for (int i = 0; i < 8; ++i)
        golden[i] = uint8_t(sent_pointer >> (8 * i));
    EXPECT_EQ(q.raw_header, golden);
    EXPECT_EQ(q.payload, payload);
    EXPECT_TRUE(launcher.violations().empty());
}

TEST_F(ConsoleClient, CloseAfterOpensANewConnectionWithoutItOneIsReused) {
    sim::AdminLauncher launcher(sim::AdminScript{});
    start(launcher.port());
    for (int i = 0; i < 2; ++i) {
        LauncherWorkHeader h = request(15, {9});
        ASSERT_TRUE(LnExchange(0, &h, false, nullptr));
        EXPECT_EQ(h.code, 115);
        EXPECT_EQ(h.length, 0u);
        EXPECT_EQ(h.data, nullptr); // the request block was freed by the exchange
        EXPECT_EQ(launcher_table().entries[0].context_open, 1);
    }
    EXPECT_EQ(launcher.connections(), 1);
    for (int i = 0; i < 2; ++i) {
        LauncherWorkHeader h = request(7, {});
        ASSERT_TRUE(LnExchange(0, &h, true, nullptr));
        take(h);
        EXPECT_EQ(launcher_table().entries[0].context_open, 0);
    }
    EXPECT_EQ(launcher.connections(), 2); // the open one closed after the third, then a new one
    LnCloseConnection(0); // nothing open: nothing happens
    LnCloseConnection(-1);
    LnCloseConnection(5);
}

TEST_F(ConsoleClient, EncipheredSessionWithTheServerCertificate) {
    netpeer::Credentials cred = netpeer::make_credentials(tmp.path(), "launcher");
    const std::string der = tmp.file("launcher.der");
    {
        // Made by the openssl program, as the console's users get it.
        const std::string cmd = "openssl x509 -in '" + tmp.file("launcher.cert.der") +
                                "' -inform DER -outform DER -out '" + der + "'";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
    }
    sim::AdminScript s;
    s.private_key = cred.key;
    s.replies[6] = {reply(106, {'y'})};
    sim::AdminLauncher launcher(s);
    // Without the certificate the enciphering launcher refuses the session.
    start(launcher.port());
    LauncherWorkHeader h0 = request(6, {'a'});
    EXPECT_FALSE(LnExchange(0, &h0, true, nullptr));
    take(h0);
    EXPECT_EQ(acronym(), "EVALHOST_747");
    LnStop();
    LnResetErrors();

    set_certificate_path(der.c_str());
    start(launcher.port());
    EXPECT_EQ(certificate().length, int32_t(cred.cert_der.size()));
    LauncherWorkHeader h = request(6, {'a', 'b'});
    ASSERT_TRUE(LnExchange(0, &h, true, nullptr)) << log.text();
    EXPECT_EQ(take(h), Bytes{'y'});
    ASSERT_EQ(launcher.requests().size(), 1u);
    EXPECT_EQ(launcher.requests()[0].payload, (Bytes{'a', 'b'}));
    EXPECT_EQ(pending_error_row(), nullptr);
}

TEST_F(ConsoleClient, RefusalsShortRepliesAndEmptyPayloads) {
    struct Case {
        const char* what;
        sim::AdminReply rep;
        bool ok;
        const char* log;
    } cases[] = {
        {"code 2", reply(2, {1, 2}), false, nullptr},
        {"code 14", reply(14), false, nullptr},
        {"empty payload", reply(117), true, nullptr},
        {"shorter than a header", {}, false, "lnclient(52) 20"},
        {"shorter than its payload", {}, false, "lnclient(56) 42"},
    };
    cases[3].rep = reply(105, Bytes(10, 'z'));
    cases[3].rep.send_only = 20;
    cases[4].rep = reply(105, Bytes(10, 'z'));
    cases[4].rep.header_length = 100;
    for (Case& c : cases) {
        sim::AdminScript s;
        s.replies[17] = {c.rep};
        sim::AdminLauncher launcher(s);
        start(launcher.port());
        LauncherWorkHeader h = request(17, {'q'});
        EXPECT_EQ(LnExchange(0, &h, true, nullptr), c.ok) << c.what;
        EXPECT_EQ(launcher_table().entries[0].connected, c.ok ? 1 : 0) << c.what;
        if (c.ok) {
            EXPECT_EQ(h.data, nullptr) << c.what;
            EXPECT_EQ(h.length, 0u) << c.what;
        }
        take(h);
        if (c.log) {
            EXPECT_NE(log.text().find(c.log), std::string::npos) << c.what << log.text();
        }
        EXPECT_EQ(pending_error_row(), nullptr) << c.what;
        LnStop();
    }
}

TEST_F(ConsoleClient, LauncherNumberOutsideTheTableSendsNothing) {
    sim::AdminLauncher launcher(sim::AdminScript{});
    start(launcher.port());
    uint8_t mismatch = 7;
    for (int32_t n : {-1, 1}) {
        LauncherWorkHeader h = request(5, {1});
        EXPECT_FALSE(LnExchange(n, &h, true, &mismatch));
        EXPECT_EQ(mismatch, 0);
        take(h);
    }
    EXPECT_FALSE(LnExchange(0, nullptr, true, nullptr));
    EXPECT_EQ(launcher.connections(), 0);
    EXPECT_EQ(pending_error_row(), nullptr);
}

TEST_F(ConsoleClient, AnotherIdentVersionSetsTheMismatchByte) {
    sim::AdminScript s;
    s.ident_version = 36;
    sim::AdminLauncher launcher(s);
    start(launcher.port());
    uint8_t mismatch = 0;
    LauncherWorkHeader h = request(25, {1, 2});
    EXPECT_FALSE(LnExchange(0, &h, true, &mismatch));
    EXPECT_EQ(h.owns_payload, 1); // no reply: the caller still owns its payload
    take(h);
    EXPECT_EQ(mismatch, 1);
    EXPECT_EQ(acronym(), "TA_TXT_LN_ERROR_ERR_COMM_LAUNCHER_DIFF_VER");
    EXPECT_TRUE(LnIsTerminateError());
}

TEST_F(ConsoleClient, UnreachableLauncherIsReportedOnceUntilASuccess) {
    start(closed_port());
    auto attempt = [] {
        LnResetErrors();
        LauncherWorkHeader h = request(5, {1});
        EXPECT_FALSE(LnExchange(0, &h, true, nullptr));
        take(h);
        EXPECT_EQ(launcher_table().entries[0].connected, 0);
        return pending_error_row() ? std::string(pending_error_row()->acronym) : std::string();
    };
    EXPECT_EQ(attempt(), "TA_TXT_LN_ERROR_ERR_COMM_LAUNCHER");
    EXPECT_EQ(launcher_table().entries[0].connect_failure_reported, 1);
    // Tried again: the failure was reported, it does not reach the error functions.
    EXPECT_EQ(attempt(), "");
    // A success clears the mark (as an exchange that succeeded does): reported again.
    launcher_table().entries[0].connect_failure_reported = 0;
    EXPECT_EQ(attempt(), "TA_TXT_LN_ERROR_ERR_COMM_LAUNCHER");

    // The hook itself: reported once, again after a success cleared the flag.
    LauncherEntry& e = launcher_table().entries[0];
    const uint32_t handle = 1;
    void* n0 = nullptr;
    EXPECT_EQ(LnConnectErrorHook(&handle, n0, 54, -12, nullptr), 1);
    e.connect_failure_reported = 0;
    EXPECT_EQ(LnConnectErrorHook(&handle, n0, 54, -12, nullptr), 0);
    EXPECT_EQ(LnConnectErrorHook(&handle, n0, 54, -12, nullptr), 1);
    EXPECT_EQ(LnConnectErrorHook(&handle, n0, 51, -12, nullptr), 0); // another kind
    EXPECT_EQ(LnConnectErrorHook(nullptr, n0, 54, -12, nullptr), 0);
    EXPECT_EQ(LnConnectErrorHook(&handle, reinterpret_cast<void*>(intptr_t(1)), 54, -12, nullptr),
              0); // beyond the table
}

TEST_F(ConsoleClient, NetErrorCodesGiveTheirAcronyms) {
    struct Case {
        int code;
        const char* acronym;
    } cases[] = {
        {-5, "TA_TXT_LN_ERROR_ERR_COMM_LAUNCHER_DIFF_VER"},
        {-13, "EVALHOST_747"},
        {-14, "EVALHOST_748"},
        {-15, "EVALHOST_749"},
        {-16, "TA_TXT_LN_ERROR_ERR_ENET_BADPRIVATE_KEY"},
        {-17, "EVALHOST_755"},
        {-18, "EVALHOST_756"},
        {-20, "EVALHOST_761"},
        {-21, "EVALHOST_762"},
        {-19, "TA_TXT_LN_ERROR_ERR_COMM_LAUNCHER"},
        {-12, "TA_TXT_LN_ERROR_ERR_COMM_LAUNCHER"},
        {-6, "TA_TXT_LN_ERROR_ERR_COMM_LAUNCHER"},
        {-1, "TA_TXT_LN_ERROR_ERR_COMM_LAUNCHER"},
        {-99, "TA_TXT_LN_ERROR_ERR_COMM_LAUNCHER"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LnNetErrorHook(nullptr, nullptr, 1, c.code, nullptr), 0);
        EXPECT_EQ(acronym(), c.acronym) << c.code;
        ASSERT_NE(pending_error_text(), nullptr);
        EXPECT_GT(std::strlen(pending_error_text()), 0u) << c.code;
    }
    EXPECT_EQ(log.text().find("lnerror"), std::string::npos); // every one is in the table
}

void remember(const char* text, int32_t kind, void* user) {
    auto* seen = static_cast<std::vector<std::pair<std::string, int32_t>>*>(user);
    seen->emplace_back(text, kind);
}

TEST_F(ConsoleClient, PendingErrorLifeCycle) {
    EXPECT_EQ(bound_error_rows(), 75u);
    EXPECT_FALSE(LnIsTerminateError());
    std::vector<std::pair<std::string, int32_t>> seen;
    LnReportError(remember, &seen); // nothing pending
    EXPECT_TRUE(seen.empty());

    // A warning alone does not terminate.
    ASSERT_TRUE(LnSetError("TA_TXT_LN_ERROR_FILE"));
    EXPECT_EQ(pending_error_row()->kind, kErrorWarning);
    EXPECT_FALSE(LnIsTerminateError());
    // A terminating error keeps the mark through later warnings.
    ASSERT_TRUE(LnSetError("TA_TXT_LN_ERROR_CFG_BAD_KEY"));
    EXPECT_TRUE(LnIsTerminateError());
    ASSERT_TRUE(LnSetError("TA_TXT_LN_ERROR_CERT_BAD_PLACE"));
    EXPECT_EQ(pending_error_row()->kind, kErrorWarning);
    EXPECT_TRUE(LnIsTerminateError());
    LnReportError(remember, &seen);
    LnReportError(remember, &seen);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].first, pending_error_text());
    EXPECT_EQ(seen[0].second, kErrorWarning);
    // A new error is reported again; without a function it only counts as shown.
    ASSERT_TRUE(LnSetError("TA_TXT_LN_ERROR_INI_BAD_LINE"));
    LnReportError(nullptr, nullptr);
    LnReportError(remember, &seen);
    EXPECT_EQ(seen.size(), 1u);

    LnResetErrors();
    EXPECT_FALSE(LnIsTerminateError());
    EXPECT_EQ(pending_error_row(), nullptr);

    // An acronym the table lacks takes the fallback row and terminates.
    ASSERT_TRUE(LnSetError("NO_SUCH_ACRONYM"));
    EXPECT_STREQ(pending_error_row()->acronym, "TA_TXT_LN_ERROR_ERROR_TERMINATE");
    EXPECT_TRUE(LnIsTerminateError());
    EXPECT_NE(log.text().find("lnerror(203) NO_SUCH_ACRONYM"), std::string::npos);

    // Cleared: no error, the table unbound, so even a warning takes the fallback row.
    LnClearError();
    EXPECT_EQ(pending_error_row(), nullptr);
    EXPECT_FALSE(LnIsTerminateError());
    ASSERT_TRUE(LnSetError("TA_TXT_LN_ERROR_FILE"));
    EXPECT_STREQ(pending_error_row()->acronym, "TA_TXT_LN_ERROR_ERROR_TERMINATE");
}

TEST_F(ConsoleClient, ErrorTableIsSortedAndEveryRowIsFound) {
    const char* warnings[] = {"TA_TXT_LN_ERROR_FILE_OPEN_ERROR",
                              "TA_TXT_LN_ERROR_FILE_OPENED_FILES_TO_MUCH",
                              "TA_TXT_LN_ERROR_FILE_NO_FILE",
                              "TA_TXT_LN_ERROR_INI_EMPTY_SECTION_NAME",
                              "TA_TXT_LN_ERROR_INI_BAD_LINE",
                              "TA_TXT_LN_ERROR_FILE",
                              "TA_TXT_LN_ERROR_CERT_BAD_PLACE"};
    for (const char* w : warnings)
        EXPECT_EQ(find_error_row(w)->kind, kErrorWarning) << w;
    // A prefix of a row is not that row.
    EXPECT_STREQ(find_error_row("TA_TXT_LN_ERROR_FIL")->acronym, "TA_TXT_LN_ERROR_ERROR_TERMINATE");
    EXPECT_EQ(find_error_row("EVALHOST_767")->kind, kErrorTerminate);
    EXPECT_STREQ(find_error_row("EVALHOST_767")->acronym, "EVALHOST_767");
}

TEST_F(ConsoleClient, CertificateThatCannotBeReadIsThePendingError) {
    const std::string empty = tmp.write("empty.der", "");
    const std::string dir = tmp.file("adir");
    ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
    std::vector<std::string> paths = {tmp.file("missing.der"), empty, dir};
    if (geteuid() != 0) {
        const std::string locked = tmp.write("locked.der", "0123");
        chmod(locked.c_str(), 0);
        paths.push_back(locked);
    }
    for (const std::string& p : paths) {
        LnResetErrors();
        set_certificate_path(p.c_str());
        set_launcher_address("");
        EXPECT_FALSE(LnStart()) << p;
        EXPECT_EQ(acronym(), "TA_TXT_LNCOM_ERROR_CNT_READ_CERT") << p;
        ASSERT_NE(pending_error_text(), nullptr);
        EXPECT_NE(std::string(pending_error_text()).find(p), std::string::npos)
            << pending_error_text();
        LnStop();
    }
}

bool test_takes_access_lock() {
    bool took = false;
    std::thread t([&] {
        ImpWaitForAccess();
        took = true;
        ImpSignalAccess();
    });
    t.join();
    return took;
}

TEST_F(ConsoleClient, AllocationFailuresInAnExchangeFailCleanly) {
    sim::AdminScript s;
    s.replies[5] = {reply(105, {'r', 'e', 'p'})};
    sim::AdminLauncher launcher(s);
    start(launcher.port());
    for (long nth = 1;; ++nth) {
        LauncherWorkHeader h = request(5, {1, 2, 3});
        bool ok, fired;
        {
            heap_seam::Faults faults;
            faults.arm(nth, false);
            ok = LnExchange(0, &h, true, nullptr);
            fired = faults.fired();
        }
        if (ok) {
            EXPECT_EQ(take(h), (Bytes{'r', 'e', 'p'})) << nth;
        } else {
            take(h);
        }
        EXPECT_TRUE(test_takes_access_lock()) << nth;
        if (!fired) {
            EXPECT_TRUE(ok);
            break;
        }
        ASSERT_LT(nth, 200);
    }
    // And in the start: the table, the host text.
    LnStop();
    for (long nth = 1; nth <= 2; ++nth) {
        heap_seam::Faults faults;
        faults.arm(nth, false);
        EXPECT_FALSE(LnAddLauncher("somehost:77"));
        EXPECT_TRUE(faults.fired());
    }
    EXPECT_EQ(launcher_table().count, 0);
    EXPECT_NE(log.text().find("memGet(1,9)"), std::string::npos) << log.text();
}

} // namespace
