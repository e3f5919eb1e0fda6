// Enciphered sessions against the independent packet peer: its own RSA unwraps the key that
// sockhub's client wraps, and sockhub's listener unwraps what the peer's client wraps.  Keys
// and certificates are made here, at test time.
#include "certkit/session_key.h"
#include "sockhub/net_error.h"
#include "sockhub/packet.h"
#include "sockhub/registry.h"
#include "sockhub/sockhub_testing.h"
#include "testing/netpeer/netpeer.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <string>
#include <thread>

using namespace shub;
using netpeer::Bytes;
using shub_test::Access;
using shub_test::NetTest;

namespace {

constexpr std::uint32_t kIdent = netpeer::kIdentLauncher;

std::atomic<int> g_recv_calls{0};
std::atomic<int> g_accepted_ssl{-1};
int server_recv(SockRecvInfo* info) {
    ++g_recv_calls;
    g_accepted_ssl = SockCntxIsSSL(info->icntx); // the accepted context's own answer
    return 0;
}
// Echoes the request, still in the buffer; its first word is its length.
int server_send(SockSendInfo* info) {
    info->length = get32(static_cast<const std::uint8_t*>(info->data));
    return 0;
}

// An RSA public key of `bits` bits for wrapping only: the modulus is a random odd number,
// since generating primes of that size takes minutes and nothing here decrypts.
EVP_PKEY* wrapping_only_key(int bits) {
    BIGNUM* n = BN_new();
    BIGNUM* e = BN_new();
    BN_rand(n, bits, BN_RAND_TOP_ONE, BN_RAND_BOTTOM_ODD);
    BN_set_word(e, 65537);
    OSSL_PARAM_BLD* bld = OSSL_PARAM_BLD_new();
    OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_RSA_N, n);
    OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_RSA_E, e);
    OSSL_PARAM* params = OSSL_PARAM_BLD_to_param(bld);
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr);
    EVP_PKEY* key = nullptr;
    EVP_PKEY_fromdata_init(ctx);
    EVP_PKEY_fromdata(ctx, &key, EVP_PKEY_PUBLIC_KEY, params);
    EVP_PKEY_CTX_free(ctx);
    OSSL_PARAM_free(params);
    OSSL_PARAM_BLD_free(bld);
    BN_free(n);
    BN_free(e);
    return key;
}

// An RSA certificate whose validity starts `from_seconds` from now, for a key of its own or
// (when `subject_key` is given) for that key, signed by another.
Bytes certificate_from(int from_seconds, EVP_PKEY* subject_key = nullptr) {
    EVP_PKEY* key = EVP_RSA_gen(2048);
    X509* x = X509_new();
    X509_set_version(x, 2);
    X509_gmtime_adj(X509_getm_notBefore(x), from_seconds);
    X509_gmtime_adj(X509_getm_notAfter(x), from_seconds + 86400L * 30);
    X509_set_pubkey(x, subject_key != nullptr ? subject_key : key);
    X509_NAME* name = X509_get_subject_name(x);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("later"), -1, -1, 0);
    X509_set_issuer_name(x, name);
    X509_sign(x, key, EVP_sha256());
    unsigned char* der = nullptr;
    int n = i2d_X509(x, &der);
    Bytes out(der, der + (n > 0 ? n : 0));
    OPENSSL_free(der);
    X509_free(x);
    EVP_PKEY_free(key);
    return out;
}

std::string ec_key_pem() {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
    char* p = nullptr;
    long n = BIO_get_mem_data(bio, &p);
    std::string pem(p, static_cast<std::size_t>(n));
    BIO_free(bio);
    EVP_PKEY_free(key);
    return pem;
}

// n bytes (at least 4): their length as the first word, then a pattern.
Bytes pattern(std::size_t n) {
    Bytes b(n);
    for (std::size_t i = 4; i < n; ++i)
        b[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
    put32(b.data(), static_cast<std::uint32_t>(n));
    return b;
}

bool enciphered(const netpeer::Received& r) { return (r.header.checksum & 0x80000000u) != 0; }

class Cipher : public shub_test::SettlingNetTest {
  protected:
    void SetUp() override {
        g_recv_calls = 0;
        g_accepted_ssl = -1;
        SettlingNetTest::SetUp();
    }
    // A caller-driven client of the peer's port, pinned to `cert` when one is given.
    std::uint32_t open_client(std::uint16_t port, const Bytes& cert, int* status) {
        std::string service = "tcp:" + std::to_string(port);
        std::int32_t seconds = 5;
        std::uint32_t h = 0;
        *status = UsrOpenSockCntx3(&h, nullptr, nullptr, "127.0.0.1", service.c_str(), 7, &seconds,
                                   0, kIdent, cert.empty() ? nullptr : cert.data(),
                                   static_cast<std::uint32_t>(cert.size()));
        return h;
    }
    std::uint32_t listen(std::uint16_t* port, const char* key_pem) {
        Access a;
        std::uint32_t h = 0;
        EXPECT_EQ(ArbOpenSockCntx4(&h, &server_recv, &server_send, nullptr, 600000, "tcp:0", 0,
                                   kIdent, nullptr, 0, key_pem, 0, 0, nullptr),
                  0);
        *port = shub_test::listener_port(h);
        return h;
    }
    void close_and_wait(std::uint32_t h) { shub_test::close_and_wait(h); }
    // A peer client's set-up with the listener on `port`: its answer's status, or 1.
    static int setup_status(netpeer::ScriptedClient& client, std::uint16_t port) {
        if (!client.connect(port))
            return 1;
        auto s = client.setup();
        return s.has_value() ? s->status : 1;
    }
};

TEST_F(Cipher, ClientSessionsAgainstThePeerServer) {
    netpeer::Credentials cred = netpeer::make_credentials(tmp.path(), "server");
    netpeer::Credentials other = netpeer::make_credentials(tmp.path(), "other");
    struct Case {
        const char* what;
        bool server_key;
        const Bytes* cert;
        int status;
    };
    const Bytes none;
    const Case cases[] = {
        {"plain on both sides", false, &none, 0},
        {"enciphered", true, &cred.cert_der, 0},
        {"server requires a key", true, &none, -13},
        {"server without a private key", false, &cred.cert_der, -14},
        {"key wrapped for another server", true, &other.cert_der, -15},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        netpeer::ServerOptions so;
        if (k.server_key)
            so.private_key = cred.key;
        netpeer::ScriptedServer server(so);
        Access a;
        int open_status = 1;
        std::uint32_t h = open_client(server.port(), *k.cert, &open_status);
        ASSERT_EQ(open_status, 0);
        // Queued before the connect: the set-up still goes first.
        for (std::size_t size : {std::size_t{5}, std::size_t{510720}}) {
            Bytes req = pattern(size);
            Bytes buf = req;
            int rc = AddUserWorkSockCntx(h, buf.data(), static_cast<std::uint32_t>(buf.size()),
                                         static_cast<std::uint32_t>(buf.size()));
            ASSERT_EQ(rc, k.status) << size;
            if (rc != 0)
                break;
            EXPECT_EQ(buf, req) << "the echo came back whole";
            EXPECT_EQ(SockCntxIsSSL(h), k.cert->empty() ? 0 : 1);
        }
        auto packets = server.record().packets();
        ASSERT_FALSE(packets.empty());
        for (const netpeer::Received& r : packets) {
            EXPECT_TRUE(r.checksum_ok);
            if (r.header.kind() == netpeer::PK_SETUP) {
                EXPECT_FALSE(enciphered(r)) << "set-up packets are never enciphered";
            } else if (r.header.kind() == netpeer::PK_DATA && r.header.total != 0) {
                EXPECT_EQ(enciphered(r), k.status == 0 && !k.cert->empty());
            }
        }
        EXPECT_EQ(packets.front().header.kind(), netpeer::PK_SETUP);
        if (k.status == 0) {
            ASSERT_EQ(server.setups().size(), 1u);
            EXPECT_EQ(server.setups()[0].blob.empty(), k.cert->empty());
            EXPECT_EQ(server.record().messages().size(), 3u) << "set-up and two requests";
            EXPECT_EQ(CloseSockCntx(h), 0);
        } else {
            EXPECT_EQ(lookup_context(h), nullptr) << "a refused set-up closes the client";
            EXPECT_EQ(server.record().messages().size(), 1u) << "no request after the refusal";
        }
    }
    // The refusals' own texts.
    EXPECT_TRUE(logged("ywa protoko")) << log.text();
    EXPECT_TRUE(logged("certyfikatu z kluczem prywatnym."));
}

TEST_F(Cipher, CertificateAndKeyRefusalsAtTheOpen) {
    Access a;
    int status = 0;
    Bytes later = certificate_from(86400);
    EXPECT_EQ(open_client(9, later, &status), 0u);
    EXPECT_EQ(status, -17) << "valid only from tomorrow";
    Bytes damaged = netpeer::make_credentials(tmp.path(), "server").cert_der;
    damaged.resize(damaged.size() / 2);
    EXPECT_EQ(open_client(9, damaged, &status), 0u);
    EXPECT_EQ(status, -18);
    std::uint32_t h = 5;
    std::string ec = ec_key_pem();
    EXPECT_EQ(ArbOpenSockCntx4(&h, &server_recv, &server_send, nullptr, 100, "tcp:0", 0, kIdent,
                               nullptr, 0, ec.c_str(), 0, 0, nullptr),
              -16)
        << "only RSA keys unwrap session keys";
    EXPECT_EQ(h, 0u);
}

TEST_F(Cipher, AServerKeyOverOneThousandAndTwentyFourBytesEndsTheWorkWithMinus20) {
    netpeer::ScriptedServer server;
    for (int bits : {8192, 8200}) {
        SCOPED_TRACE(bits);
        EVP_PKEY* big = wrapping_only_key(bits);
        ASSERT_NE(big, nullptr);
        Bytes cert = certificate_from(-60, big);
        EVP_PKEY_free(big);
        Access a;
        int status = 1;
        std::uint32_t h = open_client(server.port(), cert, &status);
        ASSERT_EQ(status, 0);
        Bytes buf = pattern(8);
        int rc = AddUserWorkSockCntx(h, buf.data(), 8, 8);
        if (bits == 8192) {
            // Wrapped and sent (1040 bytes of blob); the plain peer answers -14.
            EXPECT_EQ(rc, -14);
            ASSERT_FALSE(server.setups().empty());
            EXPECT_EQ(server.setups().back().blob.size(), 1040u);
        } else {
            EXPECT_EQ(rc, -20);
            EXPECT_EQ(lookup_context(h), nullptr);
        }
    }
    EXPECT_EQ(server.setups().size(), 1u) << "nothing is sent without a key";
}

TEST_F(Cipher, TheListenerAgainstThePeerClient) {
    netpeer::Credentials cred = netpeer::make_credentials(tmp.path(), "server");
    std::uint16_t port = 0;
    std::uint32_t l = listen(&port, cred.key_pem.c_str());
    {
        Access a;
        EXPECT_EQ(SockCntxIsSSL(l), 1);
    }
    {
        netpeer::ClientOptions co;
        co.server_cert = cred.cert_der;
        netpeer::ScriptedClient client(co);
        ASSERT_EQ(setup_status(client, port), 0);
        ASSERT_TRUE(client.enciphered());
        for (std::size_t size : {std::size_t{4}, std::size_t{7981}, std::size_t{510720}}) {
            auto reply = client.request(pattern(size));
            ASSERT_TRUE(reply.has_value()) << size;
            EXPECT_EQ(reply->data, pattern(size));
        }
        EXPECT_EQ(g_accepted_ssl, 1);
        for (const netpeer::Received& r : client.record().packets()) {
            EXPECT_TRUE(r.checksum_ok);
            if (r.header.kind() == netpeer::PK_SETUP) {
                EXPECT_FALSE(enciphered(r));
            } else if (r.header.kind() == netpeer::PK_DATA) {
                EXPECT_TRUE(enciphered(r));
            }
        }
        // A data packet in the clear, put in by a third party, is not delivered.
        int calls = g_recv_calls;
        netpeer::SendFaults plain;
        plain.plain = true;
        ASSERT_TRUE(client.send(pattern(9), plain));
        auto e = client.next(std::chrono::milliseconds(500));
        EXPECT_EQ(e.type, netpeer::Event::TIMEOUT);
        EXPECT_EQ(g_recv_calls, calls);
        auto reply = client.request(pattern(11));
        ASSERT_TRUE(reply.has_value()) << "the session goes on";
        EXPECT_EQ(reply->data, pattern(11));
    }
    struct Case {
        const char* what;
        bool cert;
        std::optional<std::uint32_t> caller;
        int status;
    };
    const Case refusals[] = {
        {"no key sent", false, {}, -13},
        {"a key made with another identifier", true, kIdent ^ 0x10000u, -15},
    };
    for (const Case& k : refusals) {
        SCOPED_TRACE(k.what);
        netpeer::ClientOptions co;
        if (k.cert)
            co.server_cert = cred.cert_der;
        co.key_caller = k.caller;
        netpeer::ScriptedClient client(co);
        EXPECT_EQ(setup_status(client, port), k.status);
        // The server closes after its refusal.
        netpeer::Event e = client.next();
        EXPECT_EQ(e.type, netpeer::Event::CLOSED);
    }
    close_and_wait(l);

    // A listener without a key refuses a wrapped key.
    std::uint32_t plain_l = listen(&port, nullptr);
    {
        netpeer::ClientOptions co;
        co.server_cert = cred.cert_der;
        netpeer::ScriptedClient client(co);
        EXPECT_EQ(setup_status(client, port), -14);
        EXPECT_FALSE(client.enciphered());
    }
    {
        netpeer::ScriptedClient client;
        ASSERT_EQ(setup_status(client, port), 0);
        ASSERT_TRUE(client.request(pattern(4)).has_value());
        EXPECT_EQ(g_accepted_ssl, 0) << "a plain accepted context";
    }
    {
        Access a;
        EXPECT_EQ(SockCntxIsSSL(plain_l), 0);
    }
    close_and_wait(plain_l);
}

TEST_F(Cipher, ASetUpClaimingMoreKeyThanArrivedGetsNoLongerAnswer) {
    netpeer::Credentials cred = netpeer::make_credentials(tmp.path(), "server");
    // Head {icntx, 0, n = 4000, -19} and `blob` bytes of key, hand-encoded.
    auto raw_setup = [](std::size_t blob) {
        Bytes b = {0x01, 0x10, 0, 0, 0, 0, 0, 0, 0xa0, 0x0f, 0, 0, 0xed, 0xff, 0xff, 0xff};
        for (std::size_t i = 0; i < blob; ++i)
            b.push_back(static_cast<std::uint8_t>(0x41 + i % 26));
        return b;
    };
    struct Case {
        const char* what;
        const char* key_pem;
        std::size_t blob;
    };
    const Case cases[] = {
        {"plain listener, 36 bytes", nullptr, 20},
        {"enciphered listener, 272 blob bytes", cred.key_pem.c_str(), 272},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        std::uint16_t port = 0;
        std::uint32_t l = listen(&port, k.key_pem);
        {
            netpeer::ScriptedClient client;
            ASSERT_TRUE(client.connect(port));
            Bytes req = raw_setup(k.blob);
            ASSERT_TRUE(client.conn().send_message(netpeer::PK_SETUP, 1, req));
            netpeer::Event e = client.next();
            ASSERT_EQ(e.type, netpeer::Event::MESSAGE);
            EXPECT_EQ(e.message.kind, netpeer::PK_SETUP);
            EXPECT_LE(e.message.data.size(), req.size()) << "never more than was sent";
            auto ans = netpeer::decode_setup(e.message.data);
            ASSERT_TRUE(ans.has_value());
            EXPECT_EQ(ans->status, -19);
            EXPECT_EQ(ans->blob, Bytes(req.begin() + 16, req.end())) << "what came, unchanged";
            EXPECT_EQ(client.next().type, netpeer::Event::CLOSED) << "closed after the refusal";
        }
        close_and_wait(l);
    }
}

TEST(CipherCodec, ThePeersGoldenEncipheredPacket) {
    // "AB" as message number 1 under the key 01..10, as the peer's golden packet has it:
    // checksum 0x20A with bit 31, then the keystream from the trailer's last byte back.
    const Bytes golden = {0x5a, 0x43, 0x25, 0x00, 0x0a, 0x02, 0x00, 0x80, 0x02, 0x00, 0x00,
                          0x00, 0x01, 0x00, 0x00, 0x00, 0xdc, 0x22, 0xc0, 0x8f, 0xe2, 0x9a};
    std::uint8_t blob[28] = {'r', 'c', '4', 'k', 'e', 'y', 's', 0, 16, 0, 0, 0};
    for (int i = 0; i < 16; ++i)
        blob[12 + i] = static_cast<std::uint8_t>(i + 1);
    const std::uint8_t ab[] = {'A', 'B'};
    std::uint8_t p[kPacketSize];
    ASSERT_EQ(build_piece(p, kIdent, 1, PK_DATA, 2, 0, ab, blob), golden.size());
    EXPECT_EQ(Bytes(p, p + golden.size()), golden);
    // Read back through the cipher: body, trailer and checksum hold.
    rc4_decipher(p, golden.size(), blob);
    EXPECT_TRUE(verify_checksum(p, golden.size()));
    EXPECT_EQ(std::memcmp(p + 16, "AB", 2), 0);
    EXPECT_EQ(get32(p + 18), kIdent);
    // A set-up packet stays under the chained XOR even with a key.
    build_piece(p, kIdent, 1, PK_SETUP, 2, 0, ab, blob);
    EXPECT_EQ(get32(p + 4) & kEncipheredBit, 0u);
}

} // namespace
