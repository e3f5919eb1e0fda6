// The logic's HTTP and FTP requests served by the host in the test process, against real
// servers on loopback (testing/http_peer.py over Python's http.server, pyftpdlib through
// testing/ftp_peer.py) and the simulated logic.
#include "evalhost/file_session_testing.h"
#include "testing/simserver/inet_talk.h"

#include "evalhost/inet_requests.h"

#include "remotefiles/terminal_files.h"
#include "testing/python_peer.h"
#include "testing/shell.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using namespace evalhost_testing;
namespace sim = simserver;
namespace fs = std::filesystem;

bool has(const std::string& s, const std::string& part) { return s.find(part) != std::string::npos; }

std::vector<std::string> lines_of(const std::string& path) {
    std::vector<std::string> out;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

// A loopback port nobody listens on.
int closed_port() {
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    getsockname(s, reinterpret_cast<sockaddr*>(&a), &n);
    close(s);
    return ntohs(a.sin_port);
}

class InetRequests : public FileSession {
  protected:
    void SetUp() override {
        FileSession::SetUp();
        for (const char* v : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "ftp_proxy",
                              "FTP_PROXY", "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY"})
            ::unsetenv(v);
        record_ = tmp.file("http.jsonl");
        http_ = std::make_unique<zt::PythonPeer>(HTTP_PEER_PY,
                                                 std::vector<std::string>{"--record", record_});
        ASSERT_TRUE(http_->ok());
        base_ = "http://127.0.0.1:" + std::to_string(http_->port());
    }
    void TearDown() override {
        for (int h = 1; h <= TERMINAL_FILE_SLOTS; ++h)
            TerminalFclose(h);
        FileSession::TearDown();
    }
    // Serves the messages (settings, then operations) and gives the operations' replies.
    std::vector<sim::InetOperationRet> run(std::vector<sim::Bytes> messages, sim::InetTalk& talk) {
        auto es = script(std::move(messages));
        es.join_start_notices = true;
        es.host_calls = talk.hook();
        serve(es);
        std::vector<sim::InetOperationRet> out;
        for (const sim::ConvMessage& c : sim().record().conversation()) {
            const uint16_t n = c.header.number;
            if (!c.from_logic && (n == 3922 || n == 3930 || (n >= 3932 && n <= 3937)))
                if (auto r = sim::parse_inet_operation_ret(c.bytes))
                    out.push_back(*r);
        }
        return out;
    }
    static sim::Bytes url(const std::string& u) {
        return sim::build_inet_setting(sim::MSG_SET_INET_URL, int32_t(u.size()), u);
    }
    static sim::Bytes setting(uint16_t number, const std::string& text) {
        return sim::build_inet_setting(number, int32_t(text.size()), text);
    }
    std::vector<std::string> requests() const { return lines_of(record_); }

    std::string record_, base_;
    std::unique_ptr<zt::PythonPeer> http_;
};

TEST_F(InetRequests, GetWithLongUrlHeaderLinesAndABodyInPieces) {
    const std::string path = "/size/16384?q=";
    std::string u = base_ + path;
    u += std::string(20000 - u.size(), 'a');
    const std::string first = u.substr(0, 12000), second = u.substr(12000);
    sim::InetTalk talk({});
    auto replies = run({sim::build_inet_setting(sim::MSG_SET_INET_URL, 20000, first),
                        sim::build_inet_setting(sim::MSG_SET_INET_URL, 20000, second),
                        setting(sim::MSG_SET_INET_HEADER, "X-One: 1"), sim::build_inet_header_add(),
                        sim::build_inet_header_add(), // no text: no line
                        setting(sim::MSG_SET_INET_HEADER, "X-Two: 2"), sim::build_inet_header_add(),
                        sim::build_inet_operation(sim::MSG_INET_HTTP_GET, {}),
                        // Nothing is kept: the second operation has no URL.
                        sim::build_inet_operation(sim::MSG_INET_HTTP_GET, {})},
                       talk);
    ASSERT_EQ(replies.size(), 2u) << ::testing::PrintToString(sim().failures());
    EXPECT_EQ(replies[0].response_code, 200);
    EXPECT_EQ(replies[0].file_pos, -1);
    auto r = requests();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_TRUE(has(r[0], "\"path\": \"" + u.substr(base_.size()) + "\""));
    EXPECT_TRUE(has(r[0], "\"x-one\": [\"1\"]")) << r[0].substr(0, 300);
    EXPECT_TRUE(has(r[0], "\"x-two\": [\"2\"]"));
    // The body: every block's pieces at most 15130 bytes and carrying the block's size.
    EXPECT_EQ(talk.body(), sim::Bytes(16384, 'z'));
    std::size_t blocks = 0;
    for (const sim::InetTalk::Block& b : talk.data()) {
        ++blocks;
        std::size_t sum = 0;
        for (std::size_t p : b.pieces) {
            EXPECT_LE(p, 15130u);
            sum += p;
        }
        EXPECT_EQ(int32_t(sum), b.call_length);
        if (!b.pieces.empty()) {
            EXPECT_EQ(b.total, b.call_length);
        }
        if (b.call_length == 16384) {
            EXPECT_EQ(b.pieces, (std::vector<std::size_t>{15130, 1254}));
        }
    }
    EXPECT_GE(blocks, 1u);
    // Header lines: the status line first, the empty line last.
    auto headers = talk.headers();
    ASSERT_GE(headers.size(), 2u);
    EXPECT_TRUE(has(std::string(headers[0].bytes.begin(), headers[0].bytes.end()), "HTTP/1.1 200"));
    EXPECT_EQ(std::string(headers.back().bytes.begin(), headers.back().bytes.end()), "\r\n");
    // The second operation failed on its empty URL.
    EXPECT_EQ(replies[1].response_code, 0);
    auto errors = talk.errors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].curl_code, 0);
    EXPECT_EQ(errors[0].location, "");
    EXPECT_TRUE(sim().failures().empty()) << ::testing::PrintToString(sim().failures());
}

TEST_F(InetRequests, BodyIntoATerminalFileAndTheHeaderAnswerThatStops) {
    char err[32] = {};
    const std::string file = tmp.file("body.bin");
    const int h = TerminalFopen(file.c_str(), "bw", nullptr, err, sizeof err, nullptr, 0);
    ASSERT_GE(h, 1) << err;
    sim::InetOperation to_file;
    to_file.out_file = h;
    sim::InetTalkScript ts;
    ts.header_mismatch_at = 1; // the first operation's status line
    sim::InetTalk talk(ts);
    auto replies = run({url(base_ + "/size/10"), sim::build_inet_operation(sim::MSG_INET_HTTP_GET, {}),
                        url(base_ + "/size/5000"),
                        sim::build_inet_operation(sim::MSG_INET_HTTP_GET, to_file)},
                       talk);
    ASSERT_EQ(replies.size(), 2u);
    EXPECT_EQ(replies[1].response_code, 200);
    EXPECT_EQ(replies[1].file_pos, 5000);
    EXPECT_EQ(fs::file_size(file), 5000u);
    EXPECT_EQ(replies[0].response_code, 0);
    auto errors = talk.errors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].curl_code, 23); // libcurl's write error
    EXPECT_TRUE(talk.data().empty());
}

TEST_F(InetRequests, PostFromTheLogicAndFromAnUploadFile) {
    char err[32] = {};
    const std::string file = tmp.write("up.bin", std::string(3000, 'u'));
    const int h = TerminalFopen(file.c_str(), "br", nullptr, err, sizeof err, nullptr, 0);
    ASSERT_GE(h, 1) << err;
    sim::InetTalkScript ts;
    ts.uploads = {sim::Bytes(100, 'p'), {}};
    sim::InetTalk talk(ts);
    sim::InetOperation from_logic;
    from_logic.data_size = 100;
    sim::InetOperation from_file;
    from_file.data_size = 3000;
    from_file.in_file = h;
    auto replies = run({url(base_ + "/post"), sim::build_inet_operation(sim::MSG_INET_HTTP_POST, from_logic),
                        url(base_ + "/post2"), sim::build_inet_operation(sim::MSG_INET_HTTP_POST, from_file)},
                       talk);
    ASSERT_EQ(replies.size(), 2u);
    EXPECT_EQ(replies[0].response_code, 200);
    EXPECT_EQ(replies[1].response_code, 200);
    auto reads = talk.reads();
    ASSERT_GE(reads.size(), 1u);
    EXPECT_GE(reads[0], 100);
    auto r = requests();
    ASSERT_EQ(r.size(), 2u);
    EXPECT_TRUE(has(r[0], "\"body\": \"" + std::string(100, 'p') + "\""));
    EXPECT_TRUE(has(r[1], "\"body\": \"" + std::string(3000, 'u') + "\""));
    // The upload file's reads went to the file, not to the logic.
    EXPECT_EQ(talk.reads().size(), reads.size());
}

TEST_F(InetRequests, FailuresReachTheLogic) {
    const int port = closed_port();
    const std::string long_url = "http://127.0.0.1:" + std::to_string(port) + "/" +
                                 std::string(250, 'l');
    sim::InetTalk talk({});
    sim::InetOperation huge;
    huge.data_size = (64 << 20) + 1;
    sim::InetOperation closed_file;
    closed_file.out_file = 39;
    auto replies = run({url(long_url), sim::build_inet_operation(sim::MSG_INET_HTTP_GET, {}),
                        url("ftp://127.0.0.1:" + std::to_string(port) + "/dir/"),
                        sim::build_inet_operation(sim::MSG_INET_FTP_GET, {}),
                        url("ftp://127.0.0.1:" + std::to_string(port)),
                        sim::build_inet_operation(sim::MSG_INET_FTP_GET, {}),
                        url(base_ + "/nothing"), sim::build_inet_operation(sim::MSG_INET_HTTP_DELETE, huge),
                        url(base_ + "/size/10"), sim::build_inet_operation(sim::MSG_INET_HTTP_GET, closed_file)},
                       talk);
    ASSERT_EQ(replies.size(), 5u);
    for (const auto& r : replies)
        EXPECT_EQ(r.response_code, 0);
    // A body file that is not open: its write ends the transfer, its position reads as 0.
    EXPECT_EQ(replies[4].file_pos, 0);
    EXPECT_EQ(replies[0].file_pos, -1);
    auto errors = talk.errors();
    ASSERT_EQ(errors.size(), 5u);
    EXPECT_EQ(errors[4].curl_code, 23);
    EXPECT_EQ(errors[0].curl_code, 7);
    EXPECT_EQ(errors[0].location, long_url.substr(0, 200));
    EXPECT_EQ(errors[1].check_code, 11374);
    EXPECT_EQ(errors[2].check_code, 21374);
    EXPECT_EQ(errors[3].curl_code, 43);
    // The body too large for a DELETE never left.
    auto r = requests();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_TRUE(has(r[0], "/size/10"));
}

TEST_F(InetRequests, VerboseBlocksCarryTheRequestsTag) {
    sim::InetTalk talk({});
    sim::InetOperation tagged;
    tagged.verbose = 5;
    auto replies = run({url(base_ + "/quiet"), sim::build_inet_operation(sim::MSG_INET_HTTP_GET, {})},
                       talk);
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_TRUE(talk.verbose().empty());
    EXPECT_EQ(talk.verbose_pieces(), 0u);
    TearDown();
    SetUp();
    sim::InetTalk loud({});
    replies = run({url(base_ + "/loud"), sim::build_inet_operation(sim::MSG_INET_HTTP_GET, tagged)},
                  loud);
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].response_code, 200);
    auto v = loud.verbose();
    ASSERT_FALSE(v.empty());
    for (const auto& b : v)
        EXPECT_EQ(b.tag, 5);
    EXPECT_GE(loud.verbose_pieces(), 1u);
}

TEST_F(InetRequests, RedirectionsGzipStatusesAndTimeLimits) {
    struct Row {
        std::string path;
        int32_t code;
        std::string body;
        int32_t curl_code; // 0: no error
    };
    const Row rows[] = {{"/redirect/3", 200, "done", 0},
                        {"/gzip", 200, "hello gzip", 0},
                        {"/status/404", 404, "status", 0},
                        {"/stall?5", 0, "", 28}};
    std::vector<sim::Bytes> m;
    for (const Row& row : rows) {
        m.push_back(url(base_ + row.path));
        sim::InetOperation op;
        op.timeout = 1;
        op.is_timeout = 1;
        m.push_back(sim::build_inet_operation(sim::MSG_INET_HTTP_GET, op));
    }
    sim::InetTalk talk({});
    auto replies = run(m, talk);
    ASSERT_EQ(replies.size(), 4u);
    std::string bodies;
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_EQ(replies[i].response_code, rows[i].code) << rows[i].path;
    for (const auto& b : talk.data())
        bodies.append(b.bytes.begin(), b.bytes.end());
    EXPECT_EQ(bodies, "donehello gzipstatus");
    auto errors = talk.errors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].curl_code, 28);
}

TEST_F(InetRequests, TlsWithTheServersAuthority) {
    const char* make = R"(set -e
openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2 -subj /CN=TestCA 2>/dev/null
openssl req -newkey rsa:2048 -nodes -keyout server.key -out server.csr -subj /CN=127.0.0.1 2>/dev/null
printf 'subjectAltName=IP:127.0.0.1\n' > san.ext
openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out server.pem -days 2 -extfile san.ext 2>/dev/null)";
    ASSERT_EQ(zt::shell(tmp.path(), make), 0);
    zt::PythonPeer tls(HTTP_PEER_PY, {"--record", tmp.file("tls.jsonl"), "--tls",
                                      tmp.file("server.pem"), tmp.file("server.key")});
    ASSERT_TRUE(tls.ok());
    const std::string u = "https://127.0.0.1:" + std::to_string(tls.port()) + "/secure";
    sim::InetOperation verify;
    verify.ssl_verify_peer = 1;
    verify.is_ssl_verify_peer = 1;
    sim::InetTalk talk({});
    auto replies = run({url(u), setting(sim::MSG_SET_INET_CERT_PATH, tmp.file("ca.pem")),
                        sim::build_inet_operation(sim::MSG_INET_HTTP_GET, verify), url(u),
                        sim::build_inet_operation(sim::MSG_INET_HTTP_GET, verify)},
                       talk);
    ASSERT_EQ(replies.size(), 2u);
    EXPECT_EQ(replies[0].response_code, 200);
    EXPECT_EQ(talk.body(), bytes_of("ok GET /secure"));
    // Without the authority the server's certificate is refused.
    EXPECT_EQ(replies[1].response_code, 0);
    auto errors = talk.errors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].curl_code, 60);
}

class InetFtp : public InetRequests {
  protected:
    void SetUp() override {
        InetRequests::SetUp();
        root_ = tmp.file("ftproot");
        fs::create_directories(root_ + "/sub");
        std::ofstream(root_ + "/get.txt") << "ftp file contents";
        std::ofstream(root_ + "/other.dat") << "x";
        ftp_ = std::make_unique<zt::PythonPeer>(
            FTP_PEER_PY, std::vector<std::string>{"--root", root_, "--record", tmp.file("ftp.log")});
        ASSERT_TRUE(ftp_->ok());
        ftp_base_ = "ftp://127.0.0.1:" + std::to_string(ftp_->port()) + "/";
    }
    std::vector<sim::Bytes> login(const std::string& path) const {
        return {setting(sim::MSG_SET_INET_URL, ftp_base_ + path), setting(sim::MSG_SET_INET_USER, "user"),
                setting(sim::MSG_SET_INET_PASS, "secret")};
    }
    // The credentials go to libcurl only with the operation's auth flag.
    static sim::InetOperation with_login() {
        sim::InetOperation op;
        op.auth = 1;
        op.auth_type = 1;
        return op;
    }
    std::string root_, ftp_base_;
    std::unique_ptr<zt::PythonPeer> ftp_;
};

TEST_F(InetFtp, DownloadAndUpload) {
    sim::InetTalkScript ts;
    ts.uploads = {sim::Bytes{'n', 'e', 'w'}, {}};
    sim::InetTalk talk(ts);
    std::vector<sim::Bytes> m = login("get.txt");
    m.push_back(sim::build_inet_operation(sim::MSG_INET_FTP_GET, with_login()));
    for (auto& x : login("put.txt"))
        m.push_back(x);
    sim::InetOperation put = with_login();
    put.data_size = 3;
    m.push_back(sim::build_inet_operation(sim::MSG_INET_FTP_PUT, put));
    auto replies = run(m, talk);
    ASSERT_EQ(replies.size(), 2u) << ::testing::PrintToString(sim().failures());
    EXPECT_GT(replies[0].response_code, 0);
    EXPECT_GT(replies[1].response_code, 0);
    for (const auto& e : talk.errors())
        ADD_FAILURE() << e.curl_code << " " << e.check_code << " " << e.location;
    EXPECT_EQ(talk.body(), bytes_of("ftp file contents"));
    EXPECT_EQ(zt::TempDir::read(root_ + "/put.txt"), "new");
}

TEST_F(InetFtp, ListingsWithAndWithoutNames) {
    for (uint8_t nlst : {1, 0}) {
        SCOPED_TRACE(int(nlst));
        sim::InetTalk talk({});
        std::vector<sim::Bytes> m = login("");
        sim::InetOperation dir = with_login();
        dir.nlst = nlst;
        m.push_back(sim::build_inet_operation(sim::MSG_INET_FTP_DIR, dir));
        auto replies = run(m, talk);
        ASSERT_EQ(replies.size(), 1u);
        EXPECT_GT(replies[0].response_code, 0);
        const sim::Bytes body = talk.body();
        std::vector<std::string> lines;
        std::string line;
        for (uint8_t c : body) {
            if (c == '\n') {
                if (!line.empty() && line.back() == '\r')
                    line.pop_back();
                lines.push_back(line);
                line.clear();
            } else {
                line += char(c);
            }
        }
        std::sort(lines.begin(), lines.end());
        if (nlst) {
            EXPECT_EQ(lines, (std::vector<std::string>{"get.txt", "other.dat", "sub"}));
        } else {
            ASSERT_EQ(lines.size(), 3u);
            for (const std::string& l : lines)
                EXPECT_TRUE(has(l, "r") && l.size() > 20) << l;
        }
        TearDown();
        SetUp();
    }
}

} // namespace
