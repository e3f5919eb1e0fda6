// HTTP and FTP transfers against real servers on loopback: testing/http_peer.py (Python's
// http.server, plain and TLS, certificates made by the openssl command) and pyftpdlib
// (testing/ftp_peer.py).  Each server records what it received.
#include "services/inet_transfer.h"

#include "basekit/diag_log_testing.h"
#include "testing/python_peer.h"
#include "testing/shell.h"
#include "testing/temp_dir.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct Err {
    int code;
    int check;
    std::string url;
};

// What the caller's operations saw and what they answer.
struct Probe {
    InetRequest req{};
    std::string headers, body, upload;
    std::size_t uploaded = 0, piece = 1000;
    int verbose_calls = 0, header_calls = 0, body_calls = 0, progress_calls = 0, upload_calls = 0;
    bool header_short = false, body_short = false;
    int progress_answer = 0;
    std::vector<Err> errors;

    Probe() {
        req.onVerbose = [](void*, int, char*, size_t, InetRequest* r) {
            ++of(r).verbose_calls;
            return 0;
        };
        req.onHeader = [](char* d, size_t s, size_t n, InetRequest* r) -> size_t {
            Probe& p = of(r);
            ++p.header_calls;
            p.headers.append(d, s * n);
            return p.header_short ? 0 : s * n;
        };
        req.onBody = [](char* d, size_t s, size_t n, InetRequest* r) -> size_t {
            Probe& p = of(r);
            ++p.body_calls;
            p.body.append(d, s * n);
            return p.body_short ? 0 : s * n;
        };
        req.onProgress = [](InetRequest* r, int64_t, int64_t, int64_t, int64_t) {
            Probe& p = of(r);
            ++p.progress_calls;
            return p.progress_answer;
        };
        req.onError = [](InetRequest* r, int code, int check, const char* url) {
            of(r).errors.push_back({code, check, url ? url : "(null)"});
        };
        req.onUpload = [](char* b, size_t s, size_t n, InetRequest* r) -> size_t {
            Probe& p = of(r);
            ++p.upload_calls;
            std::size_t k = std::min({s * n, p.piece, p.upload.size() - p.uploaded});
            p.upload.copy(b, k, p.uploaded);
            p.uploaded += k;
            return k;
        };
        req.verbose = -1;
        req.noProgress = 1;
        req.userData = this;
    }
    Probe(const Probe&) = delete; // the record points at its probe
    static Probe& of(InetRequest* r) { return *static_cast<Probe*>(r->userData); }
    const InetRequest* r() const { return &req; }
};

// The lines of a record file.
std::vector<std::string> lines_of(const std::string& path) {
    std::string all = zt::read_whole(path);
    std::vector<std::string> out;
    std::size_t at = 0;
    while (at < all.size()) {
        std::size_t eol = all.find('\n', at);
        out.push_back(all.substr(at, eol - at));
        at = eol == std::string::npos ? all.size() : eol + 1;
    }
    return out;
}

bool has(const std::string& s, const std::string& part) {
    return s.find(part) != std::string::npos;
}

// Proxies named by the machine's environment would take the loopback requests elsewhere.
class InetTest : public zt::TempDirTest {
  protected:
    void SetUp() override {
        for (const char* v : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "ftp_proxy",
                              "FTP_PROXY", "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY"})
            ::unsetenv(v);
    }
};

class HttpTest : public InetTest {
  protected:
    void SetUp() override {
        InetTest::SetUp();
        record_ = tmp.file("http.jsonl");
        peer_ = std::make_unique<zt::PythonPeer>(HTTP_PEER_PY,
                                                 std::vector<std::string>{"--record", record_});
        ASSERT_TRUE(peer_->ok());
        base_ = "http://127.0.0.1:" + std::to_string(peer_->port());
    }
    std::vector<std::string> requests() { return lines_of(record_); }
    std::string url(const std::string& path) {
        url_ = base_ + path;
        return url_;
    }

    std::string record_, base_, url_;
    std::unique_ptr<zt::PythonPeer> peer_;
};

TEST_F(HttpTest, GetComposesTheUrlAndHandsOverHeadersAndBody) {
    Probe p;
    std::string u = url("/a");
    p.req.url = u.c_str();
    p.req.urlParams = "?x=1";
    EXPECT_EQ(InetHttpGet(p.r()), 200);
    EXPECT_EQ(p.body, "ok GET /a?x=1");
    EXPECT_TRUE(has(p.headers, "HTTP/1.1 200"));
    EXPECT_TRUE(p.errors.empty()) << (p.errors.empty() ? 0 : p.errors[0].code) << " "
                                  << (std::getenv("http_proxy") ? "proxy set" : "no proxy");
    EXPECT_EQ(p.verbose_calls, 0) << "verbose -1 installs no debug operation";
    auto r = requests();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_TRUE(has(r[0], "\"path\": \"/a?x=1\""));
    EXPECT_TRUE(has(r[0], "\"accept-encoding\": [\"")) << "every encoding offered: " << r[0];

    Probe v;
    v.req.url = u.c_str();
    v.req.urlParams = "?x=1";
    v.req.urlParams2 = "&y=2";
    v.req.verbose = 0;
    EXPECT_EQ(InetHttpGet(v.r()), 200);
    EXPECT_EQ(v.body, "ok GET /a?x=1&y=2");
    EXPECT_GT(v.verbose_calls, 0);
}

TEST_F(HttpTest, RequestHeaders) {
    const char* headers[] = {"X-One: 1", nullptr, "X-Three: 3"};
    Probe none;
    std::string u = url("/h");
    none.req.url = u.c_str();
    none.req.headers = headers;
    none.req.headerCount = 0;
    EXPECT_EQ(InetHttpGet(none.r()), 200);
    Probe some;
    some.req.url = u.c_str();
    some.req.headers = headers;
    some.req.headerCount = 3;
    EXPECT_EQ(InetHttpGet(some.r()), 200);
    auto r = requests();
    ASSERT_EQ(r.size(), 2u);
    EXPECT_FALSE(has(r[0], "x-one"));
    EXPECT_TRUE(has(r[1], "\"x-one\": [\"1\"]"));
    EXPECT_TRUE(has(r[1], "\"x-three\": [\"3\"]"));
}

TEST_F(HttpTest, RedirectionsAreFollowedByGetOnly) {
    Probe three;
    std::string u3 = url("/redirect/3");
    three.req.url = u3.c_str();
    EXPECT_EQ(InetHttpGet(three.r()), 200);
    EXPECT_EQ(three.body, "done");
    EXPECT_EQ(requests().size(), 4u);

    Probe many;
    std::string u21 = url("/redirect/21");
    many.req.url = u21.c_str();
    EXPECT_EQ(InetHttpGet(many.r()), 0);
    ASSERT_EQ(many.errors.size(), 1u);
    EXPECT_EQ(many.errors[0].code, CURLE_TOO_MANY_REDIRECTS);
    EXPECT_EQ(many.errors[0].url, base_ + "/redirect/1") << "the effective URL";

    Probe post;
    std::string up = url("/post302");
    post.req.url = up.c_str();
    post.upload = "a=1&b=2";
    post.req.dataSize = static_cast<int32_t>(post.upload.size());
    EXPECT_EQ(InetHttpPost(post.r()), 302);
    EXPECT_TRUE(post.errors.empty());
}

TEST_F(HttpTest, UploadsInPiecesThroughOnUpload) {
    std::string data;
    for (int i = 0; i < 500; ++i)
        data += "line " + std::to_string(i) + "\n";
    Probe post;
    std::string u = url("/post");
    post.req.url = u.c_str();
    post.upload = data;
    post.req.dataSize = static_cast<int32_t>(data.size());
    EXPECT_EQ(InetHttpPost(post.r()), 200);
    EXPECT_GT(post.upload_calls, 2);
    EXPECT_GT(post.header_calls, 0);
    Probe put;
    std::string u2 = url("/put");
    put.req.url = u2.c_str();
    put.upload = data;
    put.req.dataSize = static_cast<int32_t>(data.size());
    EXPECT_EQ(InetHttpPut(put.r()), 200);
    auto r = requests();
    ASSERT_EQ(r.size(), 2u);
    EXPECT_TRUE(has(r[0], "\"method\": \"POST\""));
    EXPECT_TRUE(has(r[0], "line 499\\n"));
    EXPECT_TRUE(has(r[1], "\"method\": \"PUT\""));
    EXPECT_TRUE(has(r[1], "\"content-length\": [\"" + std::to_string(data.size()) + "\"]"));
}

TEST_F(HttpTest, DeleteAndOptionsTakeTheirBodyInOneCall) {
    Probe empty;
    std::string u = url("/res");
    empty.req.url = u.c_str();
    EXPECT_EQ(InetHttpDelete(empty.r()), 200);
    EXPECT_EQ(empty.upload_calls, 0) << "no body, no onUpload";
    Probe shorter;
    shorter.req.url = u.c_str();
    shorter.upload = "four";
    shorter.piece = 1 << 20;
    shorter.req.dataSize = 10; // more than delivered: only what came is sent
    EXPECT_EQ(InetHttpDelete(shorter.r()), 200);
    EXPECT_EQ(shorter.upload_calls, 1);
    Probe options;
    options.req.url = u.c_str();
    options.upload = "0123456789";
    options.piece = 1 << 20;
    options.req.dataSize = 10;
    EXPECT_EQ(InetHttpOptions(options.r()), 200);
    EXPECT_TRUE(has(options.headers, "Allow: GET"));
    auto r = requests();
    ASSERT_EQ(r.size(), 3u);
    EXPECT_TRUE(has(r[0], "\"method\": \"DELETE\"") && has(r[0], "\"body\": \"\""));
    EXPECT_TRUE(has(r[1], "\"body\": \"four\"")) << r[1];
    EXPECT_TRUE(has(r[1], "\"content-length\": [\"4\"]")) << r[1];
    EXPECT_TRUE(has(r[2], "\"method\": \"OPTIONS\"") && has(r[2], "\"body\": \"0123456789\""));

    // An option that fails before the body: the body is still taken, nothing is sent.
    std::string huge(9000000, 'p'); // longer than libcurl takes for a text
    logtest::LogCapture log(tmp);
    Probe failing;
    failing.req.url = u.c_str();
    failing.req.proxy = huge.c_str();
    failing.upload = "body";
    failing.req.dataSize = 4;
    EXPECT_EQ(InetHttpDelete(failing.r()), 0);
    EXPECT_EQ(failing.upload_calls, 1);
    ASSERT_EQ(failing.errors.size(), 1u);
    EXPECT_EQ(failing.errors[0].code, CURLE_BAD_FUNCTION_ARGUMENT);
    EXPECT_EQ(failing.errors[0].check, 0);
    EXPECT_EQ(requests().size(), 3u);
    auto records = log.records();
    ASSERT_EQ(records.size(), 1u) << "the failing option, logged once";
    EXPECT_TRUE(has(records[0], "cliinet"));
    EXPECT_TRUE(has(logtest::body(records[0]), std::to_string(CURLE_BAD_FUNCTION_ARGUMENT)));
}

TEST_F(HttpTest, ContentEncodingIsDecoded) {
    Probe p;
    std::string u = url("/gzip");
    p.req.url = u.c_str();
    EXPECT_EQ(InetHttpGet(p.r()), 200);
    EXPECT_EQ(p.body, "hello gzip");
    EXPECT_TRUE(has(p.headers, "Content-Encoding: gzip"));
}

TEST_F(HttpTest, Authentication) {
    std::string u = url("/basic");
    Probe without;
    without.req.url = u.c_str();
    EXPECT_EQ(InetHttpGet(without.r()), 401);
    EXPECT_TRUE(without.errors.empty()) << "an HTTP status is no failure";
    Probe basic;
    basic.req.url = u.c_str();
    basic.req.auth = 1;
    basic.req.authType = CURLAUTH_BASIC;
    basic.req.user = "user";
    basic.req.pass = "secret";
    EXPECT_EQ(InetHttpGet(basic.r()), 200);
    Probe empty_pass;
    empty_pass.req.url = u.c_str();
    empty_pass.req.auth = 1;
    empty_pass.req.authType = CURLAUTH_BASIC;
    empty_pass.req.user = "user";
    EXPECT_EQ(InetHttpGet(empty_pass.r()), 401);
    auto r = requests();
    ASSERT_EQ(r.size(), 3u);
    EXPECT_TRUE(has(r[2], "\"authorization\": [\"Basic dXNlcjo=\"]")) << "user and a colon";

    Probe digest;
    std::string ud = url("/digest");
    digest.req.url = ud.c_str();
    digest.req.auth = 1;
    digest.req.authType = CURLAUTH_DIGEST;
    digest.req.user = "user";
    digest.req.pass = "secret";
    EXPECT_EQ(InetHttpGet(digest.r()), 200);
    EXPECT_EQ(digest.body.substr(digest.body.size() - 9), "digest ok");
}

TEST_F(HttpTest, FailuresOfTheTransferGoToOnErrorOnce) {
    std::string u = url("/size/100000");
    Probe body;
    body.req.url = u.c_str();
    body.body_short = true;
    EXPECT_EQ(InetHttpGet(body.r()), 0);
    ASSERT_EQ(body.errors.size(), 1u);
    EXPECT_EQ(body.errors[0].code, CURLE_WRITE_ERROR);
    EXPECT_EQ(body.errors[0].url, u);
    Probe header;
    header.req.url = u.c_str();
    header.header_short = true;
    EXPECT_EQ(InetHttpGet(header.r()), 0);
    ASSERT_EQ(header.errors.size(), 1u);
    EXPECT_EQ(header.errors[0].code, CURLE_WRITE_ERROR);
    Probe progress;
    progress.req.url = u.c_str();
    progress.req.noProgress = 0;
    progress.progress_answer = 1;
    EXPECT_EQ(InetHttpGet(progress.r()), 0);
    EXPECT_GT(progress.progress_calls, 0);
    ASSERT_EQ(progress.errors.size(), 1u);
    EXPECT_EQ(progress.errors[0].code, CURLE_ABORTED_BY_CALLBACK);
    Probe quiet;
    quiet.req.url = u.c_str();
    quiet.req.noProgress = 1;
    quiet.progress_answer = 1;
    EXPECT_EQ(InetHttpGet(quiet.r()), 200);
    EXPECT_EQ(quiet.progress_calls, 0);

    Probe missing;
    std::string u404 = url("/status/404");
    missing.req.url = u404.c_str();
    EXPECT_EQ(InetHttpGet(missing.r()), 404);
    EXPECT_TRUE(missing.errors.empty());

    Probe stall;
    std::string us = url("/stall");
    stall.req.url = us.c_str();
    stall.req.isTimeout = 1;
    stall.req.timeout = 1;
    EXPECT_EQ(InetHttpGet(stall.r()), 0);
    ASSERT_EQ(stall.errors.size(), 1u);
    EXPECT_EQ(stall.errors[0].code, CURLE_OPERATION_TIMEDOUT);

    // A limit of -1, or a limit given without isTimeout, sets none: a 2 s answer arrives.
    std::string slow = url("/stall?2");
    Probe minus_one;
    minus_one.req.url = slow.c_str();
    minus_one.req.isTimeout = 1;
    minus_one.req.timeout = -1;
    EXPECT_EQ(InetHttpGet(minus_one.r()), 200);
    Probe not_given;
    not_given.req.url = slow.c_str();
    not_given.req.isTimeout = 0;
    not_given.req.timeout = 1;
    EXPECT_EQ(InetHttpGet(not_given.r()), 200);
    EXPECT_EQ(not_given.body, "late");

    Probe refused;
    refused.req.url = "http://127.0.0.1:1/";
    refused.req.isConnectTimeout = 1;
    refused.req.connectTimeout = 5;
    EXPECT_EQ(InetHttpGet(refused.r()), 0);
    ASSERT_EQ(refused.errors.size(), 1u);
    EXPECT_EQ(refused.errors[0].code, CURLE_COULDNT_CONNECT);
}

TEST_F(HttpTest, Proxies) {
    // A proxy named in the environment is used unless the request names one, "" naming none.
    ::setenv("http_proxy", base_.c_str(), 1);
    std::string direct = url("/direct");
    Probe from_env;
    from_env.req.url = "http://example.invalid/through";
    EXPECT_EQ(InetHttpGet(from_env.r()), 200);
    EXPECT_EQ(from_env.body, "via proxy http://example.invalid/through");
    Probe none;
    none.req.url = direct.c_str();
    none.req.proxy = "";
    EXPECT_EQ(InetHttpGet(none.r()), 200);
    ::unsetenv("http_proxy");
    Probe named;
    named.req.url = "http://example.invalid/named";
    std::string proxy = base_;
    named.req.proxy = proxy.c_str();
    EXPECT_EQ(InetHttpGet(named.r()), 200);
    auto r = requests();
    ASSERT_EQ(r.size(), 3u);
    EXPECT_TRUE(has(r[0], "\"proxy\": true"));
    EXPECT_TRUE(has(r[1], "\"proxy\": false") && has(r[1], "\"path\": \"/direct\""));
    EXPECT_TRUE(has(r[2], "\"proxy\": true") && has(r[2], "example.invalid/named"));
}

// A certificate authority, a server certificate for 127.0.0.1, a client certificate and its
// key under a pass phrase, made by the openssl command.
class TlsTest : public InetTest {
  protected:
    void SetUp() override {
        InetTest::SetUp();
        const char* script = R"(set -e
openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2 -subj /CN=TestCA 2>/dev/null
openssl req -newkey rsa:2048 -nodes -keyout server.key -out server.csr -subj /CN=127.0.0.1 2>/dev/null
printf 'subjectAltName=IP:127.0.0.1\n' > san.ext
openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out server.pem -days 2 -extfile san.ext 2>/dev/null
openssl req -newkey rsa:2048 -passout pass:phrase -keyout client.key -out client.csr -subj /CN=client 2>/dev/null
openssl x509 -req -in client.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out client.pem -days 2 2>/dev/null)";
        ASSERT_EQ(zt::shell(tmp.path(), script), 0) << zt::read_whole(tmp.file("stderr.txt"));
    }
    std::unique_ptr<zt::PythonPeer> start(bool client_cert) {
        std::vector<std::string> args = {"--record", tmp.file("tls.jsonl"), "--tls",
                                         tmp.file("server.pem"), tmp.file("server.key")};
        if (client_cert) {
            args.push_back("--client-ca");
            args.push_back(tmp.file("ca.pem"));
        }
        auto peer = std::make_unique<zt::PythonPeer>(HTTP_PEER_PY, args);
        base_ = "https://127.0.0.1:" + std::to_string(peer->port());
        return peer;
    }
    std::string base_;
};

TEST_F(TlsTest, PeerVerificationAndClientCertificates) {
    auto peer = start(true);
    ASSERT_TRUE(peer->ok());
    std::string u = base_ + "/secure";
    std::string ca = tmp.file("ca.pem"), cert = tmp.file("client.pem"),
                key = tmp.file("client.key");
    Probe unknown_ca;
    unknown_ca.req.url = u.c_str();
    EXPECT_EQ(InetHttpGet(unknown_ca.r()), 0);
    ASSERT_EQ(unknown_ca.errors.size(), 1u);
    EXPECT_EQ(unknown_ca.errors[0].code, CURLE_PEER_FAILED_VERIFICATION);

    Probe no_client;
    no_client.req.url = u.c_str();
    no_client.req.certPath = ca.c_str();
    EXPECT_EQ(InetHttpGet(no_client.r()), 0) << "the server wants a client certificate";
    EXPECT_EQ(no_client.errors.size(), 1u);

    Probe full;
    full.req.url = u.c_str();
    full.req.certPath = ca.c_str();
    full.req.isSSLCert = full.req.isSSLKey = full.req.isSSLPasswd = 1;
    full.req.sslCert = cert.c_str();
    full.req.sslKey = key.c_str();
    full.req.sslPasswd = "phrase";
    EXPECT_EQ(InetHttpGet(full.r()), 200);
    EXPECT_EQ(full.body, "ok GET /secure");

    Probe wrong_phrase;
    wrong_phrase.req = full.req;
    wrong_phrase.req.userData = &wrong_phrase;
    wrong_phrase.req.sslPasswd = "wrong";
    EXPECT_EQ(InetHttpGet(wrong_phrase.r()), 0);
    EXPECT_EQ(wrong_phrase.errors.size(), 1u);

    // The pass phrase goes with a certificate only: without one the key cannot be used.
    Probe phrase_alone;
    phrase_alone.req = full.req;
    phrase_alone.req.userData = &phrase_alone;
    phrase_alone.req.sslCert = nullptr;
    EXPECT_EQ(InetHttpGet(phrase_alone.r()), 0);
}

TEST_F(TlsTest, VerificationOffAndEmptyFileNames) {
    auto peer = start(false);
    ASSERT_TRUE(peer->ok());
    std::string u = base_ + "/plain";
    Probe off;
    off.req.url = u.c_str();
    off.req.isSSLVerifyPeer = 1;
    off.req.sslVerifyPeer = 0;
    off.req.certPath = "";
    off.req.isSSLCert = off.req.isSSLKey = 1;
    off.req.sslCert = "";
    off.req.sslKey = "";
    EXPECT_EQ(InetHttpGet(off.r()), 200) << "empty names set nothing";
    Probe on;
    on.req.url = u.c_str();
    on.req.isSSLVerifyPeer = 1;
    on.req.sslVerifyPeer = 1;
    EXPECT_EQ(InetHttpGet(on.r()), 0);
}

TEST_F(TlsTest, APeerThatClosesInTheMiddleOfAnUploadLeavesTheProcessAlive) {
    auto peer = start(false);
    ASSERT_TRUE(peer->ok());
    ASSERT_EQ(::signal(SIGPIPE, SIG_DFL) != SIG_ERR, true);
    std::string u = base_ + "/closeupload";
    Probe p;
    p.req.url = u.c_str();
    p.req.isSSLVerifyPeer = 1;
    p.req.sslVerifyPeer = 0;
    p.upload = std::string(8 << 20, 'u');
    p.piece = 64 * 1024;
    p.req.dataSize = static_cast<int32_t>(p.upload.size());
    EXPECT_EQ(InetHttpPut(p.r()), 0);
    ASSERT_EQ(p.errors.size(), 1u);
    EXPECT_NE(p.errors[0].code, 0);
    SUCCEED() << "still running after the peer closed";
}

class FtpTest : public InetTest {
  protected:
    void SetUp() override {
        InetTest::SetUp();
        root_ = tmp.file("root");
        ::mkdir(root_.c_str(), 0755);
        ::mkdir((root_ + "/dir").c_str(), 0755);
        tmp.write("root/dir/f.txt", "ftp content");
        tmp.write("root/dir/g.txt", "more");
        record_ = tmp.file("ftp.log");
        peer_ = std::make_unique<zt::PythonPeer>(
            FTP_PEER_PY, std::vector<std::string>{"--root", root_, "--record", record_});
        ASSERT_TRUE(peer_->ok());
        base_ = "ftp://127.0.0.1:" + std::to_string(peer_->port());
    }
    void login(Probe& p, const std::string& u) {
        urls_.push_back(std::make_unique<std::string>(u));
        p.req.url = urls_.back()->c_str();
        p.req.auth = 1;
        p.req.user = "user";
        p.req.pass = "secret";
    }
    std::vector<std::unique_ptr<std::string>> urls_;
    std::string root_, record_, base_, url_;
    std::unique_ptr<zt::PythonPeer> peer_;
};

TEST_F(FtpTest, DownloadListingsAndTheUtf8Command) {
    Probe get;
    login(get, base_ + "/dir/f.txt");
    get.req.isFtpOptsUtf8 = 1;
    get.req.ftpOptsUtf8 = 1;
    EXPECT_EQ(InetFtpGet(get.r()), 226);
    EXPECT_EQ(get.body, "ftp content");
    EXPECT_EQ(get.header_calls, 0) << "no header operation for FTP";
    std::string log = zt::read_whole(record_);
    EXPECT_TRUE(has(log, "OPTS UTF8 ON")) << log;

    Probe list;
    login(list, base_ + "/dir");
    EXPECT_EQ(InetFtpDir(list.r()), 226);
    EXPECT_TRUE(has(list.body, "f.txt") && has(list.body, "g.txt"));
    EXPECT_TRUE(has(list.body, "-rw")) << "a long listing: " << list.body;
    Probe names;
    login(names, base_ + "/dir/");
    names.req.nlst = 1;
    EXPECT_EQ(InetFtpDir(names.r()), 226);
    EXPECT_TRUE(has(names.body, "f.txt") && has(names.body, "g.txt")) << names.body;
    EXPECT_FALSE(has(names.body, "-rw")) << "names only: " << names.body;
    log = zt::read_whole(record_);
    EXPECT_TRUE(has(log, "LIST")) << log;
    EXPECT_TRUE(has(log, "NLST")) << log;

    Probe missing;
    login(missing, base_ + "/dir/none.txt");
    EXPECT_EQ(InetFtpGet(missing.r()), 0);
    ASSERT_EQ(missing.errors.size(), 1u);
    EXPECT_EQ(missing.errors[0].code, CURLE_REMOTE_FILE_NOT_FOUND);
}

TEST_F(FtpTest, UploadIntoDirectoriesThatDoNotExistYet) {
    Probe put;
    login(put, base_ + "/new/deeper/up.txt");
    put.upload = std::string(100000, 'q');
    put.piece = 7000;
    EXPECT_EQ(InetFtpPut(put.r()), 226);
    EXPECT_GT(put.upload_calls, 10);
    EXPECT_EQ(zt::read_whole(root_ + "/new/deeper/up.txt"), put.upload);
}

TEST_F(InetTest, TheDownloadsUrlCheckComesBeforeAnyNetwork) {
    struct Case {
        const char* url;
        int check;
    };
    for (const Case& c : {Case{"ftp://127.0.0.1:1/dir/", 11374}, Case{"ftp://127.0.0.1:1", 21374},
                          Case{"127.0.0.1/", 21374}, Case{"127.0.0.1", 21374}}) {
        SCOPED_TRACE(c.url);
        Probe p;
        p.req.url = c.url;
        EXPECT_EQ(InetFtpGet(p.r()), 0);
        ASSERT_EQ(p.errors.size(), 1u);
        EXPECT_EQ(p.errors[0].code, 0);
        EXPECT_EQ(p.errors[0].check, c.check);
        EXPECT_EQ(p.errors[0].url, c.url);
    }
    Probe file;
    file.req.url = "ftp://127.0.0.1:1/f.txt"; // passes the check, then cannot connect
    EXPECT_EQ(InetFtpGet(file.r()), 0);
    ASSERT_EQ(file.errors.size(), 1u);
    EXPECT_EQ(file.errors[0].check, 0);
    EXPECT_EQ(file.errors[0].code, CURLE_COULDNT_CONNECT);
    Probe empty;
    empty.req.url = nullptr; // an empty URL passes the check; libcurl refuses it
    EXPECT_EQ(InetFtpGet(empty.r()), 0);
    ASSERT_EQ(empty.errors.size(), 1u);
    EXPECT_EQ(empty.errors[0].check, 0);
    EXPECT_EQ(InetGlobalInit(), 0);
}

TEST_F(InetTest, TheListingAppendsASlash) {
    Probe p;
    p.req.url = "ftp://127.0.0.1:1/dir";
    EXPECT_EQ(InetFtpDir(p.r()), 0);
    ASSERT_EQ(p.errors.size(), 1u);
    EXPECT_EQ(p.errors[0].url, "ftp://127.0.0.1:1/dir/");
    Probe q;
    q.req.url = "ftp://127.0.0.1:1/dir/";
    EXPECT_EQ(InetFtpDir(q.r()), 0);
    EXPECT_EQ(q.errors[0].url, "ftp://127.0.0.1:1/dir/");
}

} // namespace
