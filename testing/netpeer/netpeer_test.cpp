#include "testing/netpeer/netpeer.h"
#include "testing/temp_dir.h"

#include <gtest/gtest.h>

#include <future>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace netpeer;

namespace {

Bytes B(std::initializer_list<int> v) {
    Bytes b;
    for (int x : v)
        b.push_back(uint8_t(x));
    return b;
}

Bytes pattern(size_t n) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i)
        b[i] = uint8_t(i * 7 + i / 251);
    return b;
}

const SessionKey kKey = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

// Accepts one connection and keeps every byte it is sent, for faults that must arrive as
// exact bytes.
class RawSink {
  public:
    RawSink() {
        fd_ = listen_loopback(port_);
        t_ = std::thread([this] { run(); });
    }
    ~RawSink() {
        done_ = true;
        t_.join();
        if (fd_ >= 0)
            ::close(fd_);
    }
    uint16_t port() const { return port_; }
    // Waits until the sender closed (or shut down) its side; the bytes it sent.
    Bytes wait_eof() {
        std::unique_lock<std::mutex> l(m_);
        cv_.wait_for(l, ms(5000), [&] { return eof_; });
        EXPECT_TRUE(eof_) << "the sender never ended its side";
        return got_;
    }

  private:
    void run() {
        int c = -1;
        for (int i = 0; i < 250 && c < 0 && !done_; ++i) {
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, 20) == 1)
                c = accept(fd_, nullptr, nullptr);
        }
        while (c >= 0 && !done_) {
            uint8_t buf[65536];
            pollfd p{c, POLLIN, 0};
            if (poll(&p, 1, 20) != 1)
                continue;
            ssize_t r = recv(c, buf, sizeof buf, 0);
            std::lock_guard<std::mutex> g(m_);
            if (r <= 0) {
                eof_ = true;
                cv_.notify_all();
                break;
            }
            got_.insert(got_.end(), buf, buf + r);
        }
        if (c >= 0)
            ::close(c);
    }
    int fd_ = -1;
    uint16_t port_ = 0;
    std::atomic<bool> done_{false};
    std::thread t_;
    std::mutex m_;
    std::condition_variable cv_;
    bool eof_ = false;
    Bytes got_;
};

} // namespace

// ---- codec, bytes worked out by hand ----

TEST(NetpeerGolden, PlainAndEncipheredDataPacket) {
    // ZC version 37, work id 1, body "AB".  Byte sum with the checksum field as 0:
    // 5a+43+25 + 02 + 01 + 41+42 + 5a+43+25 = 0x20a.  Chained XOR from key byte 0x0a.
    const Bytes plain = B({0x5a, 0x43, 0x25, 0x00, 0x0a, 0x02, 0x00, 0x00, 0x02, 0x00, 0x00,
                           0x00, 0x01, 0x00, 0x00, 0x00, 0x4b, 0x09, 0x53, 0x10, 0x35, 0x35});
    // Key 01..10: keystream 9a c7 cc 9a 60 9d ... runs from the trailer's last byte back.
    const Bytes enciphered = B({0x5a, 0x43, 0x25, 0x00, 0x0a, 0x02, 0x00, 0x80, 0x02, 0x00, 0x00,
                                0x00, 0x01, 0x00, 0x00, 0x00, 0xdc, 0x22, 0xc0, 0x8f, 0xe2, 0x9a});
    const Bytes ab = B({0x41, 0x42});
    for (bool with_key : {false, true}) {
        const Bytes& wire = with_key ? enciphered : plain;
        const SessionKey* key = with_key ? &kKey : nullptr;
        std::vector<Bytes> built = build_message(kIdentLauncher, 1, PK_DATA, ab, key);
        ASSERT_EQ(built.size(), 1u);
        EXPECT_EQ(hex(built[0]), hex(wire));
        Packet p = decode_packet(wire, key);
        EXPECT_TRUE(p.checksum_ok);
        EXPECT_TRUE(p.trailer_ok);
        EXPECT_EQ(p.body, ab);
        EXPECT_EQ(p.header.enciphered(), with_key);
        EXPECT_EQ(p.header.work_id, 1);
        EXPECT_EQ(bytes_after_header(p.header), 6u);
    }
    // Without the key the enciphered packet cannot be read.
    Packet p = decode_packet(enciphered, nullptr);
    EXPECT_TRUE(p.key_missing);
    EXPECT_FALSE(p.checksum_ok);
}

TEST(NetpeerGolden, HeaderOnlyAndAttachPackets) {
    // Keep-alive: sum 5a+43+25+08 = 0xca, nothing after the header.
    EXPECT_EQ(hex(build_keepalive(kIdentLauncher, false)),
              "5a 43 25 00 ca 00 00 00 00 00 00 00 00 00 08 00");
    EXPECT_EQ(hex(build_closing(kIdentLauncher, true)),
              "5a 43 25 00 d3 00 00 00 00 00 00 00 00 00 11 00");
    // Attach {0x1001, 0x2001, 0}: sum 0xc2 + 0x0c + 0x24 + 0x32 = 0x124, XOR from 0x24,
    // never the session key.
    const char* attach = "5a 43 25 00 24 01 00 00 0c 00 00 00 00 00 24 00 "
                         "25 35 35 35 34 14 14 14 14 14 14 14";
    EXPECT_EQ(hex(build_attach(kIdentLauncher, 0x1001, 0x2001)), attach);
    PacketSpec spec;
    spec.total = 12;
    spec.flags = PK_ATTACH;
    spec.trailer = false;
    spec.body = B({0x01, 0x10, 0, 0, 0x01, 0x20, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(hex(build_packet(spec, &kKey)), attach);
    Bytes a = build_attach(kIdentLauncher, 0x1001, 0x2001);
    Packet p = decode_packet(a, &kKey);
    ASSERT_TRUE(p.checksum_ok);
    auto body = decode_attach(p.body);
    ASSERT_TRUE(body);
    EXPECT_EQ(body->first, 0x1001u);
    EXPECT_EQ(body->second, 0x2001u);
}

// A DEV_OPEN request of "!Tmp\\a", mode "r", no server name, flags -1, and a reply with an
// error name and a second text, both encoded by hand.
TEST(NetpeerGolden, DevRequestOpenAndErrorReply) {
    const Bytes want = {0x34, 0x98, 0x78, 0x56, 0x00, 0x00, 0x01, 0x00, 0x0E, 0x00, 0x00, 0x00,
                        0xFF, 0xFF, 0xFF, 0xFF, '!',  'T',  'm',  'p',  '\\', 'a', 0x00, 'r',
                        0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(netpeer::dev_message(netpeer::kDevOpen, -1, netpeer::dev_open_data("!Tmp\\a", "r")),
              want);
    Bytes reply = {0x34, 0x98, 0x78, 0x56, 0x00, 0x00, 0x01, 0x00,
                   0x40, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF};
    reply.resize(16 + 64, 0);
    const char name[] = "EINVAL", second[] = "srv";
    std::copy(name, name + 6, reply.begin() + 16);
    std::copy(second, second + 3, reply.begin() + 48);
    auto r = netpeer::parse_dev_reply(reply);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->magic, netpeer::kDevMagic);
    EXPECT_EQ(r->opcode, uint32_t(netpeer::kDevOpen));
    EXPECT_EQ(r->length, 64u);
    EXPECT_EQ(r->result, -1);
    EXPECT_EQ(r->name(), "EINVAL");
    EXPECT_EQ(r->second(), "srv");
    EXPECT_FALSE(netpeer::parse_dev_reply(Bytes(15, 0)));
}

TEST(NetpeerCodec, CipherDetails) {
    // Chained XOR of 41 42 from key byte 0x10.
    Bytes p(16, 0);
    p[4] = 0x10;
    p.push_back(0x41);
    p.push_back(0x42);
    xor_encipher(p);
    EXPECT_EQ(p[16], 0x51);
    EXPECT_EQ(p[17], 0x13);
    xor_decipher(p);
    EXPECT_EQ(p[16], 0x41);
    // The keystream's first byte goes into the last byte; every call starts again.
    uint8_t one[1] = {0};
    rc4_crypt(kKey, one, 1);
    EXPECT_EQ(one[0], 0x9a);
    uint8_t two[2] = {0, 0};
    rc4_crypt(kKey, two, 2);
    EXPECT_EQ(two[0], 0xc7);
    EXPECT_EQ(two[1], 0x9a);
    Bytes whole = pattern(10), halves = whole;
    rc4_crypt(kKey, whole.data(), 10);
    rc4_crypt(kKey, halves.data(), 5);
    rc4_crypt(kKey, halves.data() + 5, 5);
    EXPECT_NE(whole, halves);
    rc4_crypt(kKey, whole.data(), 10);
    EXPECT_EQ(whole, pattern(10));
}

TEST(NetpeerCodec, SizesOfPieces) {
    struct Case {
        uint32_t total;
        uint8_t piece;
        std::optional<size_t> after;
    } cases[] = {
        {0, 0, 4},        {2, 0, 6},     {7980, 0, 7984},    {7981, 0, 7984},
        {7981, 1, 5},     {7981, 2, {}}, {510720, 63, 7984}, {510721, 0, {}},
        {510720, 64, {}}, {0, 1, {}},    {7980, 1, {}},
    };
    for (const Case& c : cases) {
        PacketHeader h;
        h.total = c.total;
        h.piece = c.piece;
        EXPECT_EQ(bytes_after_header(h), c.after) << c.total << " piece " << int(c.piece);
    }
    EXPECT_EQ(piece_count(0), 1u);
    EXPECT_EQ(piece_count(7981), 2u);
    EXPECT_EQ(piece_count(kMaxMessage), 64u);
    PacketHeader ka;
    ka.flags = PK_KEEPALIVE;
    ka.total = 999999;
    EXPECT_EQ(bytes_after_header(ka), 0u);
    ka.flags = PK_ATTACH;
    EXPECT_EQ(bytes_after_header(ka), 12u);
}

TEST(NetpeerCodec, BodiesRoundTrip) {
    SessionSetup s{0x1001, 20, -19, B({1, 2, 3})};
    Bytes e = encode_setup(s);
    EXPECT_EQ(hex(e), "01 10 00 00 14 00 00 00 03 00 00 00 ed ff ff ff 01 02 03");
    auto d = decode_setup(e);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->blob, s.blob);
    e.pop_back();
    EXPECT_FALSE(decode_setup(e)); // n disagrees with the body
    Bytes blob = make_src4key(B({9, 9}));
    EXPECT_EQ(hex(blob), "73 72 63 34 6b 65 79 00 02 00 00 00 10 00 00 00 09 09");
    EXPECT_EQ(split_src4key(blob), B({9, 9}));
    blob.pop_back();
    EXPECT_FALSE(split_src4key(blob));
    EXPECT_EQ(make_rc4keys(kKey).size(), 28u);
    EXPECT_EQ(hex(encode_ft_request({5, "a"})), "01 01 01 01 05 00 00 00 61 00");
    EXPECT_FALSE(decode_ft_request(B({1, 1, 1, 1, 5, 0, 0, 0, 0x61}))); // no NUL
    auto r = decode_ft_reply(encode_ft_reply({1, -3, B({7})}));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->more, 1u);
    EXPECT_EQ(r->status, -3);
    EXPECT_EQ(r->data, B({7}));
}

TEST(NetpeerCodec, KeyWrapping) {
    zt::TempDir tmp;
    Credentials c = make_credentials(tmp.path(), "server");
    PKey pub = public_key_of_cert(c.cert_der);
    ASSERT_TRUE(pub);
    EXPECT_EQ(key_bytes(pub.get()), 256u);
    SessionKey k = random_session_key(kIdentLauncher);
    EXPECT_EQ(get32(k.data()), kIdentLauncher);
    auto w = rsa_wrap(pub.get(), k.data(), k.size());
    ASSERT_TRUE(w);
    EXPECT_EQ(make_src4key(*w).size(), 272u);
    auto u = rsa_unwrap(c.key.get(), *w);
    ASSERT_TRUE(u);
    EXPECT_EQ(*u, Bytes(k.begin(), k.end()));
    Credentials other = make_credentials(tmp.path(), "other");
    EXPECT_FALSE(rsa_unwrap(other.key.get(), *w));
    EXPECT_EQ(zt::TempDir::read(c.key_path), c.key_pem);
}

// ---- client against server over loopback ----

class NetpeerLoop : public ::testing::TestWithParam<bool> {
  protected:
    zt::TempDir tmp;
    Credentials cred = make_credentials(tmp.path(), "server");
    ServerOptions server_options() {
        ServerOptions so;
        if (GetParam())
            so.private_key = cred.key;
        return so;
    }
    ClientOptions client_options() {
        ClientOptions co;
        if (GetParam())
            co.server_cert = cred.cert_der;
        return co;
    }
};

TEST_P(NetpeerLoop, MessagesOfEverySize) {
    ScriptedServer server(server_options());
    ScriptedClient client(client_options());
    ASSERT_TRUE(client.connect(server.port()));
    auto s = client.setup();
    ASSERT_TRUE(s);
    EXPECT_EQ(s->status, 0);
    EXPECT_EQ(client.enciphered(), GetParam());
    EXPECT_EQ(s->icntx, server.options().first_handle);
    for (size_t n : {size_t(0), size_t(7980), size_t(7981), size_t(kMaxMessage)}) {
        Bytes msg = pattern(n);
        auto reply = client.request(msg);
        ASSERT_TRUE(reply) << n;
        EXPECT_EQ(reply->data, msg) << n;
        EXPECT_EQ(reply->pieces.size(), piece_count(uint32_t(n)));
    }
    ASSERT_TRUE(server.wait_requests(4));
    auto req = server.requests();
    EXPECT_EQ(req[0].work_id, 2); // the set-up was number 1
    EXPECT_EQ(req[3].work_id, 5);
    // What travelled: every piece but the set-up's enciphered in a keyed session, sizes as cut.
    size_t pieces_7981 = 0;
    for (const Received& r : server.record().packets()) {
        EXPECT_TRUE(r.checksum_ok);
        if (r.header.kind() == PK_SETUP)
            EXPECT_FALSE(r.header.enciphered());
        else
            EXPECT_EQ(r.header.enciphered(), GetParam());
        if (r.header.total == 7981) {
            EXPECT_EQ(r.body.size(), r.header.piece == 0 ? 7980u : 1u);
            ++pieces_7981;
        }
    }
    EXPECT_EQ(pieces_7981, 2u);
}

TEST_P(NetpeerLoop, ShuffledPiecesRepeatsAndUsers) {
    ServerOptions so = server_options();
    so.users = 3;
    int calls = 0;
    so.handler = [&](const Request& r) {
        ++calls;
        Reply rep;
        rep.data = Bytes(r.data.rbegin(), r.data.rend());
        return rep;
    };
    ScriptedServer server(so);
    ScriptedClient client(client_options());
    ASSERT_TRUE(client.connect(server.port()));
    ASSERT_EQ(client.setup()->status, 0);
    Bytes msg = pattern(3 * kPieceBody - 5);
    SendFaults shuffled;
    shuffled.order = {2, 0, 1};
    auto reply = client.request(msg, shuffled);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->data, Bytes(msg.rbegin(), msg.rend()));
    EXPECT_EQ(server.record().messages().back().pieces, (std::vector<uint8_t>{2, 0, 1}));
    // The same number again is answered from memory, without the handler.
    client.work_id--;
    auto again = client.request(B({1}));
    ASSERT_TRUE(again);
    EXPECT_EQ(again->data, reply->data);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(server.repeated(), (std::vector<uint16_t>{2}));
    EXPECT_EQ(client.users(), 3u);
}

INSTANTIATE_TEST_SUITE_P(PlainAndEnciphered, NetpeerLoop, ::testing::Bool());

TEST(NetpeerSetup, Statuses) {
    zt::TempDir tmp;
    Credentials server = make_credentials(tmp.path(), "server");
    Credentials other = make_credentials(tmp.path(), "other");
    struct Case {
        const char* what;
        bool server_key;
        const Bytes* cert;
        std::optional<uint32_t> caller;
        std::optional<int32_t> forced;
        int32_t status;
    } cases[] = {
        {"plain both ways", false, nullptr, {}, {}, 0},
        {"key sent, server without key", false, &server.cert_der, {}, {}, -14},
        {"no key sent, server with key", true, nullptr, {}, {}, -13},
        {"key wrapped for another server", true, &other.cert_der, {}, {}, -15},
        {"key made for another service", true, &server.cert_der, kIdentTermFiles, {}, -15},
        {"forced failure", false, nullptr, {}, -19, -19},
    };
    for (const Case& c : cases) {
        ServerOptions so;
        if (c.server_key)
            so.private_key = server.key;
        so.setup_status = c.forced;
        so.maxdisconnect = 20;
        ScriptedServer srv(so);
        ClientOptions co;
        if (c.cert)
            co.server_cert = *c.cert;
        co.key_caller = c.caller;
        ScriptedClient cl(co);
        ASSERT_TRUE(cl.connect(srv.port())) << c.what;
        auto s = cl.setup();
        ASSERT_TRUE(s) << c.what;
        EXPECT_EQ(s->status, c.status) << c.what;
        EXPECT_EQ(s->maxdisconnect, c.status == 0 ? 20u : 0u) << c.what;
        if (c.status != 0) {
            // The server closes after a refusal.
            EXPECT_EQ(cl.next().type, Event::CLOSED) << c.what;
        }
    }
}

TEST(NetpeerAttach, ReattachConfirmedOrRefused) {
    ScriptedServer server;
    ScriptedClient client;
    ASSERT_TRUE(client.connect(server.port()));
    ASSERT_EQ(client.setup()->status, 0);
    ASSERT_TRUE(client.request(B({1})));
    auto a = client.reattach();
    ASSERT_TRUE(a);
    EXPECT_EQ(a->first, 0x1001u);
    EXPECT_EQ(a->second, server.options().first_handle);
    EXPECT_EQ(a->third, 0u);
    // The session goes on with its numbers on the new connection.
    auto r = client.request(B({2}));
    ASSERT_TRUE(r);
    EXPECT_EQ(server.requests().back().connection, 2);
    EXPECT_EQ(server.requests().back().work_id, 3);
    // A session the server does not know is refused with {0, 0, 0}.
    client.remote_icntx = 0x7777;
    a = client.reattach();
    ASSERT_TRUE(a);
    EXPECT_EQ(a->first, 0u);
    EXPECT_EQ(a->second, 0u);

    ServerOptions so;
    so.refuse_attach = true;
    ScriptedServer refusing(so);
    ScriptedClient c2;
    ASSERT_TRUE(c2.connect(refusing.port()));
    ASSERT_EQ(c2.setup()->status, 0);
    a = c2.reattach();
    ASSERT_TRUE(a);
    EXPECT_EQ(a->first, 0u);
    EXPECT_EQ(refusing.attaches().size(), 1u);
}

TEST(NetpeerFiles, ServedFromDirectory) {
    zt::TempDir tmp;
    std::string content(kFtReplyData + 10, 'q');
    tmp.write("files/f.bin", content);
    ServerOptions so;
    so.file_dir = tmp.file("files");
    ScriptedServer server(so);
    ClientOptions co;
    co.ident = kIdentFileTransfer;
    ScriptedClient client(co);
    ASSERT_TRUE(client.connect(server.port()));
    ASSERT_EQ(client.setup()->status, 0);
    auto r1 = client.request(encode_ft_request({0, "f.bin"}));
    ASSERT_TRUE(r1);
    auto f1 = decode_ft_reply(r1->data);
    ASSERT_TRUE(f1);
    EXPECT_EQ(f1->data.size(), kFtReplyData);
    EXPECT_EQ(f1->more, 1u);
    auto f2 = decode_ft_reply(client.request(encode_ft_request({kFtReplyData, "f.bin"}))->data);
    ASSERT_TRUE(f2);
    EXPECT_EQ(f2->data.size(), 10u);
    EXPECT_EQ(f2->more, 0u);
    auto missing = decode_ft_reply(client.request(encode_ft_request({0, "none"}))->data);
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->status, 2);
    auto odd = client.request(B({1, 2, 3, 4, 5}));
    ASSERT_TRUE(odd);
    EXPECT_EQ(hex(odd->data), "00 01 01 01");
}

// ---- faults, as they reach the other side ----

TEST(NetpeerFaults, ClientFaultsArriveAsIntendedBytes) {
    const Bytes msg = pattern(kPieceBody + 100);
    Bytes stream; // both packets of the message, as they go out uncut
    for (const Bytes& p : build_message(kIdentLauncher, 1, PK_DATA, msg, nullptr))
        stream.insert(stream.end(), p.begin(), p.end());
    ASSERT_EQ(stream.size(), 8000u + 16 + 100 + 4);
    struct Case {
        const char* what;
        SendFaults f;
        size_t bytes;
    } cuts[] = {
        {"mid-header", {}, 10},
        {"mid-piece", {}, 5000},
        {"between pieces", {}, 8000},
    };
    for (Case& c : cuts) {
        c.f.cut_after = c.bytes;
        for (bool shut : {false, true}) {
            c.f.cut_shutdown = shut;
            RawSink sink;
            ScriptedClient client;
            ASSERT_TRUE(client.connect(sink.port()));
            EXPECT_FALSE(client.send(msg, c.f));
            Bytes got = sink.wait_eof();
            ASSERT_EQ(got.size(), c.bytes) << c.what;
            EXPECT_TRUE(std::equal(got.begin(), got.end(), stream.begin())) << c.what;
        }
    }

    auto one = [&](const SendFaults& f, const std::optional<SessionKey>& key = {}) {
        RawSink sink;
        ScriptedClient client;
        EXPECT_TRUE(client.connect(sink.port()));
        client.conn().key = key;
        client.send(B({0x41, 0x42}), f);
        client.conn().close();
        return sink.wait_eof();
    };
    SendFaults f;
    f.ident = make_ident('Z', 'D', 37);
    EXPECT_EQ(hex(one(f)).substr(0, 11), "5a 44 25 00");
    f = {};
    f.ident = make_ident('Z', 'C', 36);
    Bytes got = one(f);
    EXPECT_EQ(get32(got.data()), make_ident('Z', 'C', 36));
    EXPECT_TRUE(decode_packet(got, nullptr).checksum_ok);
    f = {};
    f.bad_checksum = true;
    got = one(f);
    EXPECT_EQ(got[4], 0x0b); // the golden packet's 0x0a, plus one
    EXPECT_FALSE(decode_packet(got, nullptr).checksum_ok);
    EXPECT_EQ(decode_packet(got, nullptr).body, B({0x41, 0x42}));
    f = {};
    f.bad_trailer = true;
    Packet p = decode_packet(one(f), nullptr);
    EXPECT_FALSE(p.trailer_ok);
    EXPECT_TRUE(p.checksum_ok);
    f = {};
    f.total = kMaxMessage + 1;
    EXPECT_FALSE(bytes_after_header(parse_header(one(f).data())));
    f = {};
    f.first_piece = 64;
    EXPECT_EQ(one(f)[15], 64);
    f = {};
    f.first_piece = 1;
    EXPECT_FALSE(bytes_after_header(parse_header(one(f).data())));
    f = {};
    f.plain = true;
    got = one(f, kKey);
    EXPECT_EQ(hex(got), "5a 43 25 00 0a 02 00 00 02 00 00 00 01 00 00 00 4b 09 53 10 35 35");
    got = one({}, kKey);
    EXPECT_EQ(got[7], 0x80);
    f = {};
    f.extra_flags = PK_LAST;
    EXPECT_EQ(one(f)[14], PK_LAST);
}

TEST(NetpeerFaults, ServerSeesClientFaults) {
    ScriptedServer server;
    ScriptedClient client;
    ASSERT_TRUE(client.connect(server.port()));
    ASSERT_EQ(client.setup()->status, 0);
    // A bad checksum or trailer is dropped; the connection stays and serves the next request.
    SendFaults bad;
    bad.bad_checksum = true;
    EXPECT_TRUE(client.send(B({1}), bad));
    bad = {};
    bad.bad_trailer = true;
    EXPECT_TRUE(client.send(B({2}), bad));
    client.conn().send_raw(build_keepalive(kIdentLauncher, false));
    auto r = client.request(B({3}));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->data, B({3}));
    ASSERT_EQ(server.requests().size(), 1u);
    auto packets = server.record().packets();
    ASSERT_GE(packets.size(), 5u);
    EXPECT_FALSE(packets[1].checksum_ok);
    EXPECT_TRUE(packets[2].checksum_ok);
    EXPECT_FALSE(packets[2].trailer_ok);
    EXPECT_EQ(packets[3].header.kind(), PK_KEEPALIVE);
    // A foreign version gets the farewell: a keep-alive with PK_LAST, then the end.
    SendFaults foreign;
    foreign.ident = make_ident('Z', 'C', 38);
    EXPECT_TRUE(client.send(B({4}), foreign));
    Event e = client.next();
    EXPECT_EQ(e.type, Event::KEEPALIVE);
    EXPECT_TRUE(e.packet.header.last());
    EXPECT_EQ(client.next().type, Event::CLOSED);
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST(NetpeerFaults, ServerRepliesWithFaults) {
    std::vector<Reply> script;
    ServerOptions so;
    std::atomic<size_t> step{0}; // the clients' connections have threads of their own
    so.handler = [&](const Request&) { return script.at(step++); };
    ScriptedServer server(so);
    auto connect = [&](ScriptedClient& c) {
        ASSERT_TRUE(c.connect(server.port()));
        ASSERT_EQ(c.setup()->status, 0);
    };
    Reply r;
    r.data = B({7});
    r.before = {build_keepalive(kIdentLauncher, false)};
    r.faults.bad_checksum = true;
    script.push_back(r);
    r = {};
    r.data = pattern(kPieceBody + 1);
    r.faults.total = kMaxMessage + 8;
    script.push_back(r);
    r = {};
    r.action = Reply::CLOSE;
    script.push_back(r);
    r = {};
    r.data = pattern(100);
    r.faults.cut_after = 30;
    script.push_back(r);
    r = {};
    r.before = {build_closing(kIdentLauncher, false)};
    r.action = Reply::NO_REPLY;
    script.push_back(r);
    r = {};
    r.action = Reply::STOP_READING;
    script.push_back(r);

    ScriptedClient c1;
    connect(c1);
    ASSERT_TRUE(c1.send(B({1})));
    EXPECT_EQ(c1.next().type, Event::KEEPALIVE);
    Event e = c1.next();
    EXPECT_EQ(e.type, Event::BAD);
    EXPECT_FALSE(e.packet.checksum_ok);
    c1.work_id++;
    ASSERT_TRUE(c1.send(B({2})));
    e = c1.next();
    EXPECT_EQ(e.type, Event::BAD_SIZE);
    EXPECT_EQ(e.packet.header.total, kMaxMessage + 8);

    ScriptedClient c2;
    connect(c2);
    ASSERT_TRUE(c2.send(B({3})));
    EXPECT_EQ(c2.next().type, Event::CLOSED);

    ScriptedClient c3;
    connect(c3);
    ASSERT_TRUE(c3.send(B({4})));
    EXPECT_EQ(c3.next().type, Event::CLOSED);
    EXPECT_EQ(c3.conn().drain(ms(100)), 0u);

    ScriptedClient c4;
    connect(c4);
    ASSERT_TRUE(c4.send(B({5})));
    e = c4.next();
    EXPECT_EQ(e.type, Event::CLOSING);
    EXPECT_FALSE(e.packet.header.last());
    EXPECT_EQ(c4.next(ms(200)).type, Event::TIMEOUT);

    // A server that stops reading neither answers nor reads what follows.
    ScriptedClient c5;
    connect(c5);
    ASSERT_TRUE(c5.send(B({6})));
    EXPECT_EQ(c5.next(ms(200)).type, Event::TIMEOUT);
    c5.work_id++;
    ASSERT_TRUE(c5.send(B({7})));
    EXPECT_EQ(c5.next(ms(200)).type, Event::TIMEOUT);
    EXPECT_EQ(server.requests().size(), 6u); // two of c1, one of each other client
    EXPECT_EQ(server.record().messages().back().data, B({6}));
}

// ---- a connection whose roles change ----

TEST(NetpeerReverse, ServerSendsRequestsAfterItsReply) {
    std::vector<std::optional<Message>> got;
    bool attach_ok = false;
    std::promise<void> done;
    ServerOptions so;
    so.handler = [&](const Request& r) {
        Reply rep;
        rep.data = B({0x10});
        rep.reverse = [&, first = r.work_id](ReversedSession& rs) {
            attach_ok = rs.attach_ok;
            EXPECT_EQ(rs.work_id(), first + 1);
            got.push_back(rs.request(B({0x21})));
            got.push_back(rs.request(B({0x22})));
            done.set_value();
        };
        return rep;
    };
    std::optional<ScriptedServer> server;
    server.emplace(so);
    ScriptedClient client;
    ASSERT_TRUE(client.connect(server->port()));
    ASSERT_EQ(client.setup()->status, 0);
    ASSERT_TRUE(client.request(B({1})));
    ASSERT_TRUE(client.become_service());
    int calls = 0;
    int answered = client.serve(
        [&](const Request& r) {
            Reply rep;
            rep.data = {uint8_t(r.data[0] + 0x40)};
            // The first answer breaks off: the client reattaches and the server sends the
            // request again, which is answered from memory.
            if (calls++ == 0)
                rep.faults.cut_after = 18;
            return rep;
        },
        2);
    EXPECT_EQ(answered, 2);
    EXPECT_EQ(done.get_future().wait_for(ms(5000)), std::future_status::ready);
    server.reset(); // joins the reversed session before its results are read
    EXPECT_TRUE(attach_ok);
    ASSERT_EQ(got.size(), 2u);
    ASSERT_TRUE(got[0]);
    ASSERT_TRUE(got[1]);
    EXPECT_EQ(got[0]->data, B({0x61}));
    EXPECT_EQ(got[0]->work_id, 3);
    EXPECT_EQ(got[0]->connection, 2);
    EXPECT_EQ(got[1]->data, B({0x62}));
    EXPECT_EQ(got[1]->work_id, 4);
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(client.repeated(), (std::vector<uint16_t>{3}));
}
