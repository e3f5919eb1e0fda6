// File transfer: sockhub's client against the packet peer's file service, sockhub's listener
// with a file reader against the peer's client, and the two sockhub sides together, plain and
// enciphered.  Files are random bytes made here; what arrives is compared by its SHA-1.
#include "sockhub/file_transfer.h"
#include "sockhub/net_error.h"
#include "sockhub/packet.h"
#include "sockhub/sockhub_testing.h"
#include "testing/netpeer/netpeer.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <string>
#include <vector>

using namespace shub;
using netpeer::Bytes;
using shub_test::Access;

namespace {

std::string random_bytes(std::size_t n) {
    std::string s(n, '\0');
    if (n != 0)
        RAND_bytes(reinterpret_cast<unsigned char*>(s.data()), static_cast<int>(n));
    return s;
}

std::string sha1(const std::string& s) {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    EVP_Digest(s.data(), s.size(), md, &n, EVP_sha1(), nullptr);
    return netpeer::hex(md, n);
}

// What a transfer's callback saw.
struct Chunks {
    std::string data;
    std::vector<std::uint32_t> lengths;
    std::vector<std::uint32_t> mores;
    std::vector<std::int32_t> statuses;
    int stop_after = 0; // chunks after which the callback answers "stop"; 0: never
};
int collect(std::uint64_t user, const void* data, std::uint32_t length, std::uint32_t more,
            std::int32_t status) {
    auto* c = reinterpret_cast<Chunks*>(static_cast<std::uintptr_t>(user));
    c->data.append(static_cast<const char*>(data), length);
    c->lengths.push_back(length);
    c->mores.push_back(more);
    c->statuses.push_back(status);
    return c->stop_after != 0 && static_cast<int>(c->lengths.size()) >= c->stop_after ? 1 : 0;
}
std::uint64_t user_of(Chunks& c) {
    return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(&c));
}

// The offsets a server was asked for, in order.
std::vector<std::uint32_t> asked_offsets(const netpeer::ScriptedServer& server) {
    std::vector<std::uint32_t> out;
    for (const netpeer::Request& r : server.requests())
        if (auto q = netpeer::decode_ft_request(r.data))
            out.push_back(q->offset);
    return out;
}

// The listener's file reader: files of one directory, by their plain names.
std::string g_dir;
std::atomic<int> g_reader_calls{0};
std::int32_t g_forced_length = 0; // non-zero: the length the reader claims
std::int32_t directory_reader(const char* name, std::uint32_t offset, void* destination,
                              std::uint32_t capacity, std::int32_t* length_out,
                              std::int32_t* more_out) {
    ++g_reader_calls;
    if (g_forced_length != 0) {
        std::memset(destination, 'f', capacity);
        *length_out = g_forced_length;
        return 0;
    }
    std::string n = name;
    if (n.empty() || n.find('/') != std::string::npos || n.find("..") != std::string::npos)
        return 3;
    std::ifstream in(g_dir + "/" + n, std::ios::binary);
    if (!in)
        return 3;
    in.seekg(0, std::ios::end);
    std::uint64_t size = static_cast<std::uint64_t>(in.tellg());
    std::uint64_t at = offset < size ? offset : size;
    std::uint64_t k = size - at < capacity ? size - at : capacity;
    in.seekg(static_cast<std::streamoff>(at));
    in.read(static_cast<char*>(destination), static_cast<std::streamsize>(k));
    *length_out = static_cast<std::int32_t>(k);
    *more_out = at + k < size ? 1 : 0;
    return 0;
}

class FileTransfer : public shub_test::SettlingNetTest {
  protected:
    void SetUp() override {
        SettlingNetTest::SetUp();
        g_dir = tmp.file("served");
        g_reader_calls = 0;
        g_forced_length = 0;
    }
    void TearDown() override {
        CloseFileTransferSockCntx(&ft_);
        SettlingNetTest::TearDown();
    }
    // Opens the transfer to a port of 127.0.0.1.
    int open(std::uint16_t port, const Bytes& cert = {}) {
        std::string service = "tcp:" + std::to_string(port);
        return UsrOpenFileTransferSockCntx(&ft_, "127.0.0.1", service.c_str(),
                                           cert.empty() ? nullptr : cert.data(),
                                           static_cast<std::uint32_t>(cert.size()));
    }
    int read(const std::string& name, Chunks& c) {
        return FileReadSockCntx(ft_, name.c_str(), &collect, user_of(c));
    }
    // A listener of tag ZC serving g_dir, with a private key when one is given.
    std::uint32_t listen_files(std::uint16_t* port, const char* key_pem = nullptr,
                               std::uint32_t ident = netpeer::make_ident('Z', 'C', 1)) {
        Access a;
        std::uint32_t h = 0;
        EXPECT_EQ(ArbOpenSockCntx4(&h, nullptr, nullptr, nullptr, 8000, "tcp:0", 0, ident, nullptr,
                                   0, key_pem, 0, 0, &directory_reader),
                  0);
        *port = shub_test::listener_port(h);
        return h;
    }
    std::uint64_t ft_ = 0;
};

constexpr std::size_t kChunk = kFtMaxData;

TEST_F(FileTransfer, FilesOfEverySizeArriveIntactFromThePeer) {
    const std::size_t sizes[] = {0, 1, kChunk, kChunk + 1, 3 * 1024 * 1024 + 17};
    for (std::size_t size : sizes) {
        SCOPED_TRACE(size);
        std::string content = random_bytes(size);
        tmp.write("files/f.bin", content);
        netpeer::ServerOptions so;
        so.file_dir = tmp.file("files");
        netpeer::ScriptedServer server(so);
        ASSERT_EQ(open(server.port()), 0);
        Chunks got;
        ASSERT_EQ(read("f.bin", got), 0);
        EXPECT_EQ(got.data.size(), size);
        EXPECT_EQ(sha1(got.data), sha1(content));
        // One request per chunk, each at the offset after the last; the client stops as soon
        // as more is 0 (a file of exactly one chunk is one request).
        std::size_t chunks = size == 0 ? 1 : (size + kChunk - 1) / kChunk;
        std::vector<std::uint32_t> offsets = asked_offsets(server);
        ASSERT_EQ(offsets.size(), chunks);
        for (std::size_t i = 0; i < chunks; ++i)
            EXPECT_EQ(offsets[i], i * kChunk);
        EXPECT_EQ(got.mores.back(), 0u);
        for (std::uint32_t l : got.lengths)
            EXPECT_LE(l, kChunk);
        CloseFileTransferSockCntx(&ft_);
        EXPECT_EQ(ft_, 0u);
    }
}

TEST_F(FileTransfer, ReaderSaysMoreAndCallbackStops) {
    // A reader that claims more after a full first chunk: the client asks again and gets the
    // empty end.
    std::string content = random_bytes(kChunk);
    netpeer::ServerOptions so;
    so.file_reader = [&](const std::string&, std::uint32_t offset, Bytes& data,
                         std::uint32_t capacity, std::uint32_t& more) {
        std::size_t at = offset < content.size() ? offset : content.size();
        std::size_t k = std::min<std::size_t>(capacity, content.size() - at);
        data.assign(content.begin() + at, content.begin() + at + k);
        more = at + k < content.size() || offset == 0 ? 1 : 0;
        return 0;
    };
    netpeer::ScriptedServer server(so);
    ASSERT_EQ(open(server.port()), 0);
    Chunks got;
    ASSERT_EQ(read("x", got), 0);
    EXPECT_EQ(got.lengths, (std::vector<std::uint32_t>{kChunk, 0}));
    EXPECT_EQ(got.mores, (std::vector<std::uint32_t>{1, 0}));
    EXPECT_EQ(sha1(got.data), sha1(content));

    // A callback that stops after the first chunk ends the transfer with 0, nothing more
    // asked; the same transfer reads again from offset 0.
    Chunks first;
    first.stop_after = 1;
    ASSERT_EQ(read("x", first), 0);
    EXPECT_EQ(first.lengths.size(), 1u);
    EXPECT_EQ(asked_offsets(server), (std::vector<std::uint32_t>{0, kChunk, 0}));
}

TEST_F(FileTransfer, ServerStatusReachesTheCallbackUnchanged) {
    netpeer::ServerOptions so;
    so.file_dir = tmp.file("none");
    netpeer::ScriptedServer server(so);
    ASSERT_EQ(open(server.port()), 0);
    Chunks got;
    ASSERT_EQ(read("missing", got), 0);
    EXPECT_EQ(got.statuses, (std::vector<std::int32_t>{2}));
    EXPECT_EQ(got.lengths, (std::vector<std::uint32_t>{0}));
}

// Replies that are not file-transfer replies, or that cannot be followed: -19, the record in
// the log, and the callback never sees them.
TEST_F(FileTransfer, UnreadableRepliesEndWithMinus19) {
    auto reply = [](std::uint32_t word, std::uint32_t length, std::uint32_t more,
                    std::size_t data) {
        Bytes b(16 + data, 'd');
        put32(b.data(), word);
        put32(b.data() + 4, length);
        put32(b.data() + 8, more);
        put32(b.data() + 12, 0);
        return b;
    };
    struct Case {
        const char* what;
        Bytes answer;
        const char* logged;
    };
    const Case cases[] = {
        {"not understood", Bytes{0x00, 0x01, 0x01, 0x01}, "nupdtran(1611) 16843008"},
        {"reply head cut short", Bytes{0x02, 0x01, 0x01, 0x01, 5, 0, 0, 0}, "nupdtran(1611)"},
        {"empty reply", Bytes{}, "nupdtran(1611) 0"},
        {"length above a reply's data", reply(kFtReplyWord, kChunk + 1, 0, kChunk + 1),
         "nupdtran(1612) 47985"},
        {"length above what arrived", reply(kFtReplyWord, 100, 0, 10), "nupdtran(1612) 100"},
        {"more without data", reply(kFtReplyWord, 0, 1, 0), "nupdtran(1613) 0"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        netpeer::ServerOptions so;
        so.file_dir = tmp.path();
        so.file_handler = [&](const netpeer::Request&, const Bytes&) {
            netpeer::Reply r;
            r.data = k.answer;
            return r;
        };
        netpeer::ScriptedServer server(so);
        ASSERT_EQ(open(server.port()), 0);
        Chunks got;
        EXPECT_EQ(read("f", got), NE_FAILURE);
        EXPECT_TRUE(got.lengths.empty());
        EXPECT_TRUE(logged(k.logged)) << log.text();
        EXPECT_EQ(server.requests().size(), 1u);
        CloseFileTransferSockCntx(&ft_);
    }
}

TEST_F(FileTransfer, ReplyCheckRefusesOffsetsPastThirtyTwoBits) {
    std::uint8_t b[kFtBuffer] = {};
    put32(b, kFtReplyWord);
    put32(b + 4, 100);
    put32(b + 8, 1);
    FtReply r{};
    std::uint32_t word = 0;
    EXPECT_EQ(read_ft_reply(b, 116, 0xFFFFFFFFu - 100, &r, &word), FtReplyCheck::ok);
    EXPECT_EQ(read_ft_reply(b, 116, 0xFFFFFFFFu - 99, &r, &word), FtReplyCheck::past_offsets);
    put32(b + 8, 0); // the last chunk may end exactly at the limit and past it
    EXPECT_EQ(read_ft_reply(b, 116, 0xFFFFFFFFu - 50, &r, &word), FtReplyCheck::ok);
}

TEST_F(FileTransfer, PeerClosingMidReplyKeepsTheEarlierChunks) {
    std::string content = random_bytes(3 * kChunk);
    tmp.write("files/f.bin", content);
    netpeer::ServerOptions so;
    so.file_dir = tmp.file("files");
    so.file_handler = [](const netpeer::Request& req, const Bytes& answer) {
        netpeer::Reply r;
        r.data = answer;
        if (netpeer::decode_ft_request(req.data)->offset != 0)
            r.faults.cut_after = 20000; // inside the third of the reply's six pieces
        return r;
    };
    netpeer::ScriptedServer server(so);
    ASSERT_EQ(open(server.port()), 0);
    Chunks got;
    EXPECT_EQ(read("f.bin", got), NE_FAILURE);
    ASSERT_EQ(got.lengths, (std::vector<std::uint32_t>{kChunk}));
    EXPECT_EQ(got.data, content.substr(0, kChunk));
    // The context went with the failed exchange: a further read finds nothing to use.
    Chunks again;
    EXPECT_LT(read("f.bin", again), 0);
    EXPECT_TRUE(again.lengths.empty());
}

TEST_F(FileTransfer, NameLengthsAndHandles) {
    netpeer::ServerOptions so;
    so.file_dir = tmp.file("none");
    netpeer::ScriptedServer server(so);
    ASSERT_EQ(open(server.port()), 0);
    Chunks got;
    // One byte too long: refused before anything is sent (the open does not connect).
    EXPECT_EQ(read(std::string(kFtMaxName + 1, 'n'), got), NE_FAILURE);
    EXPECT_TRUE(logged("nupdtran(1606) 47992"));
    EXPECT_EQ(server.connections(), 0);
    // The longest name fills the buffer exactly.
    ASSERT_EQ(read(std::string(kFtMaxName, 'n'), got), 0);
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].data.size(), kFtBuffer);
    EXPECT_EQ(got.statuses, (std::vector<std::int32_t>{2}));

    std::uint64_t none = 0;
    CloseFileTransferSockCntx(&none);
    CloseFileTransferSockCntx(nullptr);
    EXPECT_EQ(none, 0u);
    CloseFileTransferSockCntx(&ft_);
    EXPECT_EQ(ft_, 0u);
    const netpeer::Record& rec = server.record();
    bool closed = rec.wait(
        [&] {
            for (const netpeer::Received& r : rec.packets_locked())
                if (r.header.kind() == netpeer::PK_CLOSING && r.header.last())
                    return true;
            return false;
        },
        std::chrono::minutes(2));
    EXPECT_TRUE(closed) << "the close sends the final close packet";
}

TEST_F(FileTransfer, OpenRefusalsAndSetupRefusalsOfTheFirstRead) {
    // A damaged certificate is refused by the open, with no handle.
    Bytes junk(40, 0x30);
    EXPECT_EQ(open(1, junk), NE_BAD_CERT);
    EXPECT_EQ(ft_, 0u);
    // The set-up happens at the first read: a server that requires a key refuses it there.
    netpeer::Credentials cred = netpeer::make_credentials(tmp.path(), "server");
    netpeer::ServerOptions so;
    so.file_dir = tmp.path();
    so.private_key = cred.key;
    netpeer::ScriptedServer server(so);
    ASSERT_EQ(open(server.port()), 0);
    Chunks got;
    EXPECT_EQ(read("f", got), NE_REQUIRE_CERT);
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(FileTransfer, EncipheredTransferFromThePeer) {
    netpeer::Credentials cred = netpeer::make_credentials(tmp.path(), "server");
    std::string content = random_bytes(2 * kChunk + 333);
    tmp.write("files/f.bin", content);
    netpeer::ServerOptions so;
    so.file_dir = tmp.file("files");
    so.private_key = cred.key;
    netpeer::ScriptedServer server(so);
    ASSERT_EQ(open(server.port(), cred.cert_der), 0);
    Chunks got;
    ASSERT_EQ(read("f.bin", got), 0);
    EXPECT_EQ(sha1(got.data), sha1(content));
    int data_packets = 0;
    for (const netpeer::Received& r : server.record().packets()) {
        EXPECT_TRUE(r.checksum_ok);
        if (r.header.kind() == netpeer::PK_DATA && r.header.total != 0) {
            ++data_packets;
            EXPECT_NE(r.header.checksum & kEncipheredBit, 0u);
        }
    }
    EXPECT_EQ(data_packets, 3);
}

// ---- the listener's side ----

TEST_F(FileTransfer, ListenerAnswersThePeersClientByteByByte) {
    tmp.write("served/f.bin", "hello");
    std::uint16_t port = 0;
    std::uint32_t l = listen_files(&port);
    {
        netpeer::ClientOptions co;
        co.ident = netpeer::kIdentFileTransfer;
        netpeer::ScriptedClient client(co);
        ASSERT_TRUE(client.connect(port));
        ASSERT_EQ(client.setup()->status, 0);
        auto r = client.request(netpeer::encode_ft_request({1, "f.bin"}));
        ASSERT_TRUE(r);
        EXPECT_EQ(netpeer::hex(r->data), "02 01 01 01 04 00 00 00 00 00 00 00 00 00 00 00 "
                                         "65 6c 6c 6f");
        r = client.request(netpeer::encode_ft_request({0, "nothing"}));
        ASSERT_TRUE(r);
        EXPECT_EQ(netpeer::hex(r->data), "02 01 01 01 00 00 00 00 00 00 00 00 03 00 00 00");
        // Another first word, and a name whose NUL is not inside the message.
        r = client.request(Bytes{0x01, 0x01, 0x01, 0x02, 0, 0, 0, 0, 'a', 0});
        ASSERT_TRUE(r);
        EXPECT_EQ(netpeer::hex(r->data), "00 01 01 01");
        r = client.request(Bytes{0x01, 0x01, 0x01, 0x01, 0, 0, 0, 0, 'a', 'b'});
        ASSERT_TRUE(r);
        EXPECT_EQ(netpeer::hex(r->data), "00 01 01 01");
        EXPECT_EQ(g_reader_calls, 2);
        // The reader's length is held to the block: above it is cut, below 0 taken as 0.
        g_forced_length = static_cast<std::int32_t>(kFtBuffer);
        r = client.request(netpeer::encode_ft_request({0, "f.bin"}));
        ASSERT_TRUE(r);
        ASSERT_EQ(r->data.size(), kFtBuffer);
        EXPECT_EQ(get32(r->data.data() + 4), kChunk);
        g_forced_length = -5;
        r = client.request(netpeer::encode_ft_request({0, "f.bin"}));
        ASSERT_TRUE(r);
        EXPECT_EQ(netpeer::hex(r->data), "02 01 01 01 00 00 00 00 00 00 00 00 00 00 00 00");
    }
    shub_test::close_and_wait(l);
}

TEST_F(FileTransfer, ListenerWithoutReaderOrForAnotherTagRefusesTheTransfer) {
    std::uint16_t port = 0;
    std::uint32_t l = 0;
    {
        Access a;
        ASSERT_EQ(ArbOpenSockCntx4(&l, nullptr, nullptr, nullptr, 8000, "tcp:0", 0,
                                   netpeer::make_ident('Z', 'C', 1), nullptr, 0, nullptr, 0, 0,
                                   nullptr),
                  0);
        port = shub_test::listener_port(l);
    }
    ASSERT_EQ(open(port), 0);
    Chunks got;
    EXPECT_EQ(read("f", got), NE_DIFF_VER);
    CloseFileTransferSockCntx(&ft_);
    shub_test::close_and_wait(l);

    // Another tag: the listener reads no further than the header, says farewell and waits for
    // the client to close, so the client always sees the foreign identifier (-5).
    std::uint32_t other = listen_files(&port, nullptr, netpeer::make_ident('Z', 'D', 1));
    for (int i = 0; i < 20; ++i) {
        ASSERT_EQ(open(port), 0);
        EXPECT_EQ(read("f", got), NE_DIFF_VER) << i;
        CloseFileTransferSockCntx(&ft_);
    }
    EXPECT_EQ(g_reader_calls, 0);
    shub_test::close_and_wait(other);
}

TEST_F(FileTransfer, SessionUnderWayDoesNotTurnIntoFileTransfer) {
    tmp.write("served/f.bin", "x");
    std::uint16_t port = 0;
    std::uint32_t l = listen_files(&port);
    {
        netpeer::ClientOptions co;
        co.ident = netpeer::make_ident('Z', 'C', 1);
        netpeer::ScriptedClient client(co);
        ASSERT_TRUE(client.connect(port));
        ASSERT_EQ(client.setup()->status, 0);
        netpeer::SendFaults f;
        f.ident = netpeer::kIdentFileTransfer;
        ASSERT_TRUE(client.send(netpeer::encode_ft_request({0, "f.bin"}), f));
        netpeer::Event e = client.next();
        EXPECT_EQ(e.type, netpeer::Event::KEEPALIVE) << "the farewell of a foreign version";
    }
    EXPECT_EQ(g_reader_calls, 0);
    shub_test::close_and_wait(l);
}

TEST_F(FileTransfer, SockhubClientReadsFromSockhubListener) {
    std::string content = random_bytes(5 * kChunk + 99);
    tmp.write("served/big.bin", content);
    netpeer::Credentials cred = netpeer::make_credentials(tmp.path(), "server");
    for (bool enciphered : {false, true}) {
        SCOPED_TRACE(enciphered);
        std::uint16_t port = 0;
        std::uint32_t l = listen_files(&port, enciphered ? cred.key_pem.c_str() : nullptr);
        ASSERT_EQ(open(port, enciphered ? cred.cert_der : Bytes{}), 0);
        Chunks got;
        ASSERT_EQ(read("big.bin", got), 0);
        EXPECT_EQ(sha1(got.data), sha1(content));
        EXPECT_EQ(got.lengths.size(), 6u);
        Chunks missing;
        ASSERT_EQ(read("../big.bin", missing), 0);
        EXPECT_EQ(missing.statuses, (std::vector<std::int32_t>{3}));
        CloseFileTransferSockCntx(&ft_);
        shub_test::close_and_wait(l);
    }
}

} // namespace
