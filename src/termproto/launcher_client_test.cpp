// The launcher client against the simulated launcher over real socket contexts on loopback.
// The peer's own names for the flags come first: the layer's header makes them macros.
#include "testing/simserver/launcher.h"
#include "testing/simserver/program_testing.h"

#include "termproto/channel_testing.h"
#include "termproto/launcher_client.h"

#include "basekit/diag_log_testing.h"
#include "phrasebook/messages.h"
#include "testing/netpeer/crypto.h"
#include "testing/temp_dir.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cctype>
#include <dlfcn.h>
#include <fstream>
#include <pwd.h>
#include <set>
#include <thread>
#include <unistd.h>

namespace {

using chan_test::Bytes;
using chan_test::Terminal;
namespace sim = simserver;

class LauncherClient : public zt::TempDirTest {
  protected:
    logtest::LogCapture log{tmp};
    void SetUp() override {
        ASSERT_EQ(WinNetInit(nullptr, 0), 0);
        SetFrameIdleWaitForTests(200);
    }
    void TearDown() override { SetFrameIdleWaitForTests(0); }
};

template <class F> void on_thread(F f) {
    std::thread t(f);
    t.join();
}

LoginRecord login_record(const char* group, const char* application) {
    LoginRecord r{};
    for (auto& v : r.values)
        v = -1;
    r.b27 = 1;
    std::snprintf(r.group, sizeof r.group, "%s", group);
    std::snprintf(r.application, sizeof r.application, "%s", application);
    return r;
}

Bytes data_of(const void* p, std::uint32_t n) {
    const auto* b = static_cast<const std::uint8_t*>(p);
    return b ? Bytes(b, b + n) : Bytes{};
}

Bytes join(const std::vector<sim::Piece>& pieces) {
    Bytes all;
    for (const sim::Piece& p : pieces)
        all.insert(all.end(), p.data.begin(), p.data.end());
    return all;
}

// Waits (bounded) for the peer to note `text`.
bool noted(const netpeer::Record& r, const std::string& text) {
    for (int i = 0; i < 500; ++i) {
        for (const std::string& n : r.notes())
            if (n == text)
                return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

void point_at(const sim::SimLauncher& l) { SetLauncherData("127.0.0.1", l.port()); }

std::string computer_name() {
    char host[256] = {};
    gethostname(host, sizeof host - 1);
    std::string n;
    for (int i = 0; host[i] && host[i] != '.' && n.size() < 15; ++i)
        n += char(std::toupper(static_cast<unsigned char>(host[i])));
    return n;
}

std::string user_name() {
    passwd* pw = getpwuid(geteuid());
    std::string n = pw ? pw->pw_name : "?";
    return n.size() > 31 ? n.substr(n.size() - 31) : n;
}

TEST_F(LauncherClient, LauncherDataAndCertificate) {
    on_thread([&] {
        TermThreadData* d = AllocTermThreadData();
        char local[64] = {};
        CopyLocalHostName(local, 49);
        for (const char* host : {static_cast<const char*>(nullptr), "",
                                 "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"}) {
            SetLauncherData(host, -1);
            EXPECT_STREQ(GetLauncherAddress(), local);
            EXPECT_STREQ(d->connect_host, local);
            EXPECT_EQ(GetLauncherPort(), 5580);
            EXPECT_STREQ(d->transport, "tcp:5580");
            EXPECT_EQ(GetLauncherDataSet(), 0);
        }
        const std::string fifty(50, 'h');
        SetLauncherData(fifty.c_str(), 6000);
        EXPECT_EQ(GetLauncherAddress(), fifty);
        EXPECT_EQ(GetLauncherPort(), 6000);
        EXPECT_STREQ(d->transport, "tcp:6000");
        EXPECT_EQ(GetLauncherDataSet(), 1);
        SetLauncherData("other", -3); // keeps the port, clears the flag
        EXPECT_EQ(GetLauncherPort(), 6000);
        EXPECT_EQ(GetLauncherDataSet(), 0);

        const std::string der = tmp.file("cert.der"), empty = tmp.file("empty.der");
        std::ofstream(der, std::ios::binary) << std::string("\x30\x82\x01\x02", 4);
        std::ofstream(empty, std::ios::binary).flush();
        const void* got = nullptr;
        std::uint32_t size = 9;
        EXPECT_EQ(GetServerCertificateDER(&got, &size), 0u);
        EXPECT_EQ(got, nullptr);
        EXPECT_EQ(SetLauncherData2(der.c_str(), 0), 0);
        EXPECT_EQ(GetServerCertificateDER(&got, &size), 4u);
        EXPECT_EQ(data_of(got, size), (Bytes{0x30, 0x82, 0x01, 0x02}));
        // Failures keep what was loaded.
        EXPECT_EQ(SetLauncherData2(tmp.file("missing.der").c_str(), 0), -1);
        EXPECT_EQ(SetLauncherData2(empty.c_str(), 1), -1);
        EXPECT_EQ(SetLauncherData2("", 0), -1);
        EXPECT_EQ(GetServerCertificateDER(nullptr, nullptr), 4u);
        EXPECT_EQ(SetLauncherData2(nullptr, 1), 0);
        EXPECT_EQ(GetServerCertificateDER(&got, &size), 0u);
    });
}

TEST_F(LauncherClient, WholeRoadFromTheGroupsToTheLogicAndBack) {
    sim::LauncherScript s =
        sim::find_scenario("login")({{"state", "3"}, {"pieces", "3"}, {"choose", "app1"}});
    s.group_pieces = {{sim::group_record("g0", "first"), 7, 1},
                      {sim::group_record("g1", "second"), -1, 1}};
    s.app_pieces = {{sim::app_record("app1", {"a"}, "one"), -1, 1}};
    sim::Answer answer;
    s.logic = [&](sim::LogicPeer& lp) {
        answer = lp.send_batch(sim::pack_batch({sim::message(1000, 0, {7})}));
        lp.wait_end(netpeer::ms(120000));
    };
    sim::SimLauncher launcher(s);
    on_thread([&] {
        Terminal t;
        ASSERT_EQ(t.init, 0);
        point_at(launcher);
        GetGroupsBufor groups{};
        std::uint32_t out = 5;
        ASSERT_EQ(MsgTRLN_GET_GROUPS(&groups, &out), 1);
        EXPECT_EQ(groups.state, 33);
        EXPECT_EQ(groups.continuation, -1);
        EXPECT_EQ(data_of(groups.data, groups.data_length), join(s.group_pieces));
        FreeGetGroupsBufor(&groups);
        EXPECT_EQ(groups.data, nullptr);
        EXPECT_EQ(groups.data_length, 0u);

        GetAppsBufor apps{};
        std::uint32_t arg[2] = {9, 1};
        ASSERT_EQ(MsgTRLN_GET_APPS(&apps, arg), 1);
        EXPECT_EQ(apps.state, 34);
        EXPECT_EQ(apps.count, 1);
        EXPECT_EQ(data_of(apps.data, apps.data_length), join(s.app_pieces));
        FreeGetAppsBufor(&apps);

        LoginRecord rec = login_record("default", "");
        ResultBufor result{};
        ASSERT_EQ(MsgTRLN_LOGIN(&result, &rec), 1);
        EXPECT_EQ(result.state, 3);
        EXPECT_EQ(data_of(result.data, result.data_length), join(s.login_pieces));
        FreeResultBufor(&result);
        EXPECT_EQ(t.data->logged_in, 0);

        std::snprintf(rec.application, sizeof rec.application, "app1");
        ASSERT_EQ(MsgTRLN_LOGIN(&result, &rec), 1);
        ASSERT_EQ(result.state, 20);
        EXPECT_EQ(t.data->logged_in, 1);
        EXPECT_EQ(t.data->launcher_id, 11);
        EXPECT_EQ(t.data->logic_id, 22);
        EXPECT_EQ(t.data->logic_number, 33);
        EXPECT_NE(t.data->socket_id, 0);
        EXPECT_EQ(SockCntxIsSSL(static_cast<std::uint32_t>(t.data->socket_id)), 0);
        // The login's connection carries the logic's frames.
        std::vector<Bytes> got = t.receive();
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(chan_test::header_of(got[0]).number, 1000);
        EXPECT_EQ(t.send({chan_test::message(1001, 8)}), 0);
        EXPECT_TRUE(t.wait_sent());
        t.close();
        EXPECT_TRUE(launcher.logic().wait_done(netpeer::ms(120000)));
    });
    std::vector<sim::LauncherRequest> q = launcher.requests();
    std::vector<std::int32_t> codes, continuations;
    for (const sim::LauncherRequest& r : q) {
        codes.push_back(r.header.code);
        continuations.push_back(static_cast<std::int32_t>(r.continuation));
    }
    EXPECT_EQ(codes, (std::vector<std::int32_t>{202, 202, 210, 201, 201, 201, 201}));
    EXPECT_EQ(continuations, (std::vector<std::int32_t>{0, 7, 0, 0, 7, 8, 0}));
    ASSERT_EQ(q.size(), 7u);
    EXPECT_EQ(q[2].group_index, 1u);
    ASSERT_TRUE(q[3].login);
    const sim::LoginRecord& lr = *q[3].login;
    char address[64] = {};
    CopyLocalHostName2(address, 51);
    EXPECT_EQ(lr.group, "default");
    EXPECT_EQ(lr.local_address, address);
    EXPECT_EQ(lr.computer, computer_name());
    EXPECT_EQ(lr.user, user_name());
    EXPECT_EQ(q[6].login->application, "app1");
    // Every request had bytes 0-7 zero, -1 at 8 and its lengths right.
    EXPECT_TRUE(launcher.violations().empty()) << launcher.violations()[0];
    ASSERT_EQ(launcher.logic().received().size(), 1u);
    EXPECT_EQ(launcher.logic().received()[0].connection, q[6].connection);
    ASSERT_EQ(answer.messages.size(), 1u);
    EXPECT_EQ(sim::MsgView(answer.messages[0]).header().number, 1001);
    EXPECT_TRUE(launcher.logic().was_peer_closed());
}

TEST_F(LauncherClient, LoginAgainstTheSimulatorAsAProcessOfItsOwn) {
    simserver::Program p("login", {"state=20", "frames=0", "messages=1", "wait_close=1"});
    ASSERT_GT(p.port, 0);
    on_thread([&] {
        Terminal t;
        SetLauncherData("127.0.0.1", p.port);
        LoginRecord rec = login_record("default", "app");
        ResultBufor result{};
        ASSERT_EQ(MsgTRLN_LOGIN(&result, &rec), 1);
        ASSERT_EQ(result.state, 20);
        std::vector<Bytes> got = t.receive();
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(t.send({chan_test::message(1001, 8)}), 0);
        EXPECT_TRUE(t.wait_sent());
        t.close();
    });
    EXPECT_EQ(p.wait(), 0);
    std::string rec = zt::TempDir::read(p.record);
    EXPECT_NE(rec.find("request 201 connection 1 continuation 0 group default application app"),
              std::string::npos)
        << rec;
    EXPECT_NE(rec.find("message 1001"), std::string::npos) << rec;
    EXPECT_NE(rec.find("connection ended by the terminal"), std::string::npos) << rec;
    EXPECT_EQ(rec.find("violation"), std::string::npos) << rec;
}

// A key and a certificate made with the openssl program; the key for the simulated launcher.
struct MadeCertificate {
    std::string der_path;
    netpeer::PKey key;
    Bytes der;
};

MadeCertificate make_certificate(const zt::TempDir& tmp) {
    MadeCertificate m;
    m.der_path = tmp.file("launcher.der");
    const std::string key = tmp.file("launcher.key");
    const std::string cmd = "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=launcher"
                            " -keyout '" +
                            key + "' -outform DER -out '" + m.der_path + "' 2>/dev/null";
    if (std::system(cmd.c_str()) != 0)
        return m;
    std::string pem = zt::TempDir::read(key), der = zt::TempDir::read(m.der_path);
    m.der.assign(der.begin(), der.end());
    BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    EVP_PKEY* k =
        PEM_read_bio_PrivateKey_ex(bio, nullptr, nullptr, nullptr, netpeer::peer_libctx(), nullptr);
    BIO_free(bio);
    m.key = netpeer::PKey(k, EVP_PKEY_free);
    return m;
}

// The same certificate, valid only from tomorrow on, signed again with its key.
Bytes not_yet_valid(const MadeCertificate& m) {
    const unsigned char* p = m.der.data();
    X509* x = d2i_X509(nullptr, &p, static_cast<long>(m.der.size()));
    if (!x)
        return {};
    X509_gmtime_adj(X509_getm_notBefore(x), 86400);
    X509_gmtime_adj(X509_getm_notAfter(x), 3 * 86400);
    X509_sign(x, m.key.get(), EVP_sha256());
    unsigned char* out = nullptr;
    int n = i2d_X509(x, &out);
    Bytes b(out, out + (n > 0 ? n : 0));
    OPENSSL_free(out);
    X509_free(x);
    return b;
}

TEST_F(LauncherClient, PinnedCertificateEnciphersTheLoginAndTheChannel) {
    MadeCertificate cert = make_certificate(tmp);
    ASSERT_TRUE(cert.key) << "openssl req -x509 failed";
    sim::LauncherScript s = sim::find_scenario("login")({{"state", "20"}, {"frames", "0"}});
    s.server.private_key = cert.key;
    sim::Answer answer;
    s.logic = [&](sim::LogicPeer& lp) {
        answer = lp.send_batch(sim::pack_batch({sim::message(1000, 0, {1, 2, 3})}));
    };
    sim::SimLauncher launcher(s);
    const std::string damaged = tmp.file("damaged.der"), early = tmp.file("early.der");
    std::ofstream(damaged, std::ios::binary)
        .write(reinterpret_cast<const char*>(cert.der.data()), 40);
    Bytes later = not_yet_valid(cert);
    ASSERT_FALSE(later.empty());
    std::ofstream(early, std::ios::binary)
        .write(reinterpret_cast<const char*>(later.data()), std::streamsize(later.size()));
    on_thread([&] {
        Terminal t;
        point_at(launcher);
        struct Case {
            const std::string* path;
            std::int32_t state;
        };
        for (const Case& c : {Case{&damaged, 30}, Case{&early, 29}}) {
            ASSERT_EQ(SetLauncherData2(c.path->c_str(), 0), 0);
            LoginRecord rec = login_record("default", "app");
            ResultBufor result{};
            EXPECT_EQ(MsgTRLN_LOGIN(&result, &rec), 1);
            EXPECT_EQ(result.state, c.state) << *c.path;
        }
        ASSERT_EQ(SetLauncherData2(cert.der_path.c_str(), 0), 0);
        LoginRecord rec = login_record("default", "app");
        ResultBufor result{};
        ASSERT_EQ(MsgTRLN_LOGIN(&result, &rec), 1);
        ASSERT_EQ(result.state, 20);
        EXPECT_EQ(SockCntxIsSSL(static_cast<std::uint32_t>(t.data->socket_id)), 1);
        std::vector<Bytes> got = t.receive();
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(t.send({chan_test::message(1001, 8)}), 0);
        EXPECT_TRUE(launcher.logic().wait_done(netpeer::ms(120000)));
    });
    // The launcher unwrapped the session key and deciphered the frames.
    ASSERT_EQ(answer.messages.size(), 1u);
    EXPECT_EQ(sim::MsgView(answer.messages[0]).header().number, 1001);
    EXPECT_TRUE(launcher.violations().empty());
}

TEST_F(LauncherClient, TransportErrorsOfTheSetUpBecomeStates) {
    struct Case {
        const char* name;
        bool foreign_version;
        std::optional<std::int32_t> status;
        std::int32_t state, code;
    };
    for (const Case& c :
         {Case{"another version", true, {}, 25, 757}, Case{"-13", false, -13, 26, 747},
          Case{"-14", false, -14, 27, 748}, Case{"-15", false, -15, 28, 749}}) {
        SCOPED_TRACE(c.name);
        sim::LauncherScript s;
        if (c.foreign_version)
            s.server.setup_faults.ident = netpeer::make_ident('Z', 'C', 99);
        s.server.setup_status = c.status;
        sim::SimLauncher launcher(s);
        on_thread([&] {
            Terminal t;
            point_at(launcher);
            LoginRecord rec = login_record("default", "app");
            ResultBufor result{};
            EXPECT_EQ(MsgTRLN_LOGIN(&result, &rec), 1);
            EXPECT_EQ(result.state, c.state);
            GetGroupsBufor groups{};
            std::uint32_t out = 0;
            EXPECT_EQ(MsgTRLN_GET_GROUPS(&groups, &out), 1);
            EXPECT_EQ(groups.state, c.state);
            char text[100] = {};
            EXPECT_EQ(GetLNNetLastErrorCode(text, sizeof text), c.code);
            EXPECT_STRNE(text, "");
        });
    }
}

TEST_F(LauncherClient, RepliesThatDoNotAddUpFailTheRequest) {
    struct Case {
        const char* name;
        std::int32_t code; // the request the faults hit
        std::int32_t state;
        std::vector<sim::Piece> pieces;
        sim::LauncherFaults faults;
    };
    sim::LauncherFaults announced;
    announced.data_length = 100; // 90 bytes carried
    sim::LauncherFaults refused;
    refused.reply_code = 2;
    sim::LauncherFaults wrong;
    wrong.reply_code = 151;
    const std::vector<sim::Piece> repeating = {{Bytes(5, 1), 7, 1}, {Bytes(5, 2), 7, 1}};
    const std::vector<Case> cases = {
        {"100 bytes announced, 90 carried",
         201,
         3,
         {{Bytes(90, 1), 7, 1}, {Bytes(3), -1, 1}},
         announced},
        // The launcher closes the connection after these replies itself.
        {"reply code 2", 201, 1, {}, refused},
        {"another reply code", 201, 1, {}, wrong},
        {"a continuation id repeated", 0, 3, repeating, {}},
        {"a group list continuation repeated", -202, 0, repeating, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::LauncherScript s;
        s.login_state = c.state;
        s.login_pieces = c.pieces;
        s.group_pieces = c.pieces;
        s.login_data = Bytes(90, 1);
        s.faults = c.faults;
        if (c.code > 0)
            s.fault_code = c.code;
        sim::SimLauncher launcher(s);
        on_thread([&] {
            Terminal t;
            point_at(launcher);
            if (c.code == -202) {
                GetGroupsBufor groups{};
                std::uint32_t out = 0;
                EXPECT_EQ(MsgTRLN_GET_GROUPS(&groups, &out), 0);
                EXPECT_EQ(groups.data, nullptr);
            } else {
                LoginRecord rec = login_record("default", "app");
                ResultBufor result{};
                EXPECT_EQ(MsgTRLN_LOGIN(&result, &rec), 0);
                EXPECT_EQ(result.data, nullptr);
            }
        });
        // The client closed the launcher connection that the launcher kept open.
        if (c.state != 1) {
            EXPECT_TRUE(noted(launcher.net().record(), netpeer::ended_note(1)));
        }
    }
}

TEST_F(LauncherClient, ALauncherThatNeverEndsItsPiecesIsAskedABoundedNumberOfTimes) {
    // Longer than any answer may be: past the bound the launcher would go on answering.
    constexpr std::size_t kLonger = kLauncherMaxPieces + 500;
    std::vector<sim::Piece> cycling, counting;
    for (std::size_t i = 0; i < kLonger; ++i) {
        cycling.push_back({Bytes{}, i % 2 ? 8 : 7, 0});
        counting.push_back({Bytes{}, static_cast<std::int32_t>(i + 1), 0});
    }
    struct Case {
        const char* name;
        std::int32_t code;
        const std::vector<sim::Piece>* pieces;
        std::size_t requests; // the first included
    };
    const Case cases[] = {
        {"login, ids 7, 8, 7, ...", 201, &cycling, 3},
        {"login, ids counting up", 201, &counting, kLauncherMaxPieces},
        {"groups, ids 7, 8, 7, ...", 202, &cycling, 3},
        {"groups, ids counting up", 202, &counting, kLauncherMaxPieces},
        {"applications, ids 7, 8, 7, ...", 210, &cycling, 3},
        {"applications, ids counting up", 210, &counting, kLauncherMaxPieces},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::LauncherScript s;
        s.login_state = 3;
        s.login_pieces = s.group_pieces = s.app_pieces = *c.pieces;
        sim::SimLauncher launcher(s);
        on_thread([&] {
            Terminal t;
            point_at(launcher);
            if (c.code == 201) {
                LoginRecord rec = login_record("default", "app");
                ResultBufor result{};
                EXPECT_EQ(MsgTRLN_LOGIN(&result, &rec), 0);
                EXPECT_EQ(result.data, nullptr);
            } else if (c.code == 202) {
                GetGroupsBufor groups{};
                std::uint32_t out = 0;
                EXPECT_EQ(MsgTRLN_GET_GROUPS(&groups, &out), 0);
                EXPECT_EQ(groups.data, nullptr);
            } else {
                GetAppsBufor apps{};
                std::uint32_t argument[2] = {0, 1};
                EXPECT_EQ(MsgTRLN_GET_APPS(&apps, argument), 0);
                EXPECT_EQ(apps.data, nullptr);
            }
        });
        std::vector<sim::LauncherRequest> got = launcher.requests();
        EXPECT_EQ(got.size(), c.requests);
        if (c.requests == 3 && got.size() == 3) {
            EXPECT_EQ(got[1].continuation, 7u);
            EXPECT_EQ(got[2].continuation, 8u);
        }
        EXPECT_TRUE(launcher.violations().empty());
        EXPECT_TRUE(noted(launcher.net().record(), netpeer::ended_note(1)));
    }
}

TEST_F(LauncherClient, SessionRequestsNeedALoginAndTheLaunchersConfirmation) {
    sim::LauncherScript s = sim::find_scenario("login")({{"state", "20"}, {"frames", "0"}});
    std::atomic<bool> release{false};
    s.logic = [&](sim::LogicPeer&) {
        for (int i = 0; i < 500 && !release; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    };
    sim::SimLauncher launcher(s);
    sim::LauncherScript zero;
    zero.session_value = 0;
    sim::SimLauncher says_no(zero);
    sim::LauncherScript other;
    other.fault_code = 203;
    other.faults.reply_code = 150;
    sim::SimLauncher wrong_reply(other);
    on_thread([&] {
        Terminal t;
        point_at(launcher);
        // No login yet: nothing goes out.
        EXPECT_EQ(MsgTRLN_ESC_PRESSED(27, 1), 0);
        EXPECT_EQ(MsgTRLN_TERM_BROKEN(1), 0);
        EXPECT_EQ(launcher.net().connections(), 0);
        LoginRecord rec = login_record("default", "app");
        ResultBufor result{};
        ASSERT_EQ(MsgTRLN_LOGIN(&result, &rec), 1);
        ASSERT_EQ(result.state, 20);
        EXPECT_EQ(MsgTRLN_TERM_BROKEN(0x1234), 1);
        EXPECT_EQ(MsgTRLN_ESC_PRESSED(27, 2), 1);
        point_at(says_no);
        EXPECT_EQ(MsgTRLN_TERM_BROKEN(1), 0);
        point_at(wrong_reply);
        EXPECT_EQ(MsgTRLN_ESC_PRESSED(27, 1), 0);
        release = true;
    });
    std::vector<sim::LauncherRequest> q = launcher.requests();
    ASSERT_EQ(q.size(), 3u);
    ASSERT_TRUE(q[1].session && q[2].session);
    EXPECT_EQ(q[1].session->launcher_id, 11);
    EXPECT_EQ(q[1].session->logic_id, 22);
    EXPECT_EQ(q[1].session->logic_number, 33);
    EXPECT_EQ(q[1].session->key, 0x34);
    EXPECT_EQ(q[1].session->kind, 8);
    EXPECT_EQ(q[1].session->text, "");
    EXPECT_EQ(q[2].session->key, 27);
    EXPECT_EQ(q[2].session->kind, 2);
    EXPECT_NE(q[1].connection, q[0].connection);
    EXPECT_TRUE(launcher.violations().empty());
}

TEST_F(LauncherClient, DumpGroupToFile) {
    sim::LauncherScript s;
    s.dump_result = 0;
    sim::SimLauncher launcher(s);
    sim::LauncherScript w;
    w.fault_code = 209;
    w.faults.reply_code = 151;
    sim::SimLauncher wrong(w);
    on_thread([&] {
        Terminal t;
        point_at(launcher);
        EXPECT_EQ(MsgTRLN_DUMP_GROUP_TO_FILE("C:\\out\\apps.txt", "txt", "default"), 0);
        // Offsets that do not fit 16 bits: refused before anything goes out.
        const std::string huge(70000, 'p');
        EXPECT_EQ(MsgTRLN_DUMP_GROUP_TO_FILE(huge.c_str(), "txt", "default"), 430);
        point_at(wrong);
        EXPECT_EQ(MsgTRLN_DUMP_GROUP_TO_FILE("a", "b", "c"), 430);
    });
    std::vector<sim::LauncherRequest> q = launcher.requests();
    ASSERT_EQ(q.size(), 1u);
    ASSERT_TRUE(q[0].dump);
    EXPECT_EQ(q[0].dump->group, "default");
    EXPECT_EQ(q[0].dump->path, "C:\\out\\apps.txt");
    EXPECT_EQ(q[0].dump->format, "txt");
    EXPECT_TRUE(launcher.violations().empty());
}

TEST(WirelinkSymbols, ExportsTheProtocolLayerAndOtherwiseOnlyJavaNatives) {
    const std::set<std::string> names = {"AllocTermThreadData",
                                         "InitProtocolLayer",
                                         "CloseProtocolLayer",
                                         "PushNewProtLayerMessageQueues",
                                         "PopProtLayerMessageQueues",
                                         "PutThreadMessage",
                                         "GetThreadMessage",
                                         "IsMessageToSend",
                                         "PutOneMessageToLog",
                                         "GetOneMessageFromLog",
                                         "SetHaveToken",
                                         "GetHaveToken",
                                         "SendMessagesToLog",
                                         "RecvMessagesFromLog",
                                         "EnterDataReceivedCS",
                                         "LeaveDataReceivedCS",
                                         "GetLastSendToLogTime",
                                         "GetLogDataReceived",
                                         "GetNetLayerError",
                                         "ResetLogDataReceived",
                                         "GetLNNetLastErrorCode",
                                         "RegisterNetThreadStateFunc",
                                         "SetNetThreadStopFlag",
                                         "FreeResultBufor",
                                         "FreeGetGroupsBufor",
                                         "SetLauncherData",
                                         "SetLauncherData2",
                                         "GetLauncherDataSet",
                                         "GetLauncherAddress",
                                         "GetLauncherPort",
                                         "GetServerCertificateDER",
                                         "MsgTRLN_LOGIN",
                                         "MsgTRLN_DUMP_GROUP_TO_FILE",
                                         "MsgTRLN_ESC_PRESSED",
                                         "MsgTRLN_TERM_BROKEN"};
    ASSERT_EQ(names.size(), 35u);
    void* lib = dlopen(WIRELINK_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    for (const std::string& n : names)
        EXPECT_NE(dlsym(lib, n.c_str()), nullptr) << n;
    // Every defined function of its dynamic symbol table.
    std::set<std::string> exported;
    const std::string cmd = std::string("nm -D --defined-only ") + WIRELINK_LIBRARY;
    FILE* p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    char line[512];
    while (std::fgets(line, sizeof line, p)) {
        char type = 0;
        char name[400] = {};
        if (std::sscanf(line, "%*s %c %399s", &type, name) == 2 && type != 'A') {
            std::string n = name;
            // The Java bridge's natives beside the protocol layer are its own tests' business.
            if (n.rfind("Java_", 0) != 0)
                exported.insert(n.substr(0, n.find('@')));
        }
    }
    pclose(p);
    EXPECT_EQ(exported, names);
}

} // namespace
