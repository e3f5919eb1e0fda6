// A file-serving listener whose heap has no block for a reply.
//
// The binary's own heap entry points (testing/heap_seam.h) come first for the socket layer's
// objects linked into it.  While armed, the next allocation of the reply block's size fails as the
// heap would (NULL); every block of that size is tracked until it is given back.  The peer's client
// asks for a file, must get the "no memory" answer, and the same session must then be served as
// usual.
#include "sockhub/file_transfer.h"
#include "sockhub/net_error.h"
#include "sockhub/sockhub_testing.h"
#include "testing/heap_seam.h"
#include "testing/netpeer/netpeer.h"

#include <atomic>
#include <cstring>

namespace {

constexpr std::uint64_t kWatched = shub::kFtBuffer;
std::atomic<bool> g_fail_next{false};
std::atomic<int> g_failures{0};
heap_seam::LiveBlocks g_live; // blocks of the watched size

bool fails(std::uint64_t size) {
    if (size == kWatched && g_fail_next.exchange(false)) {
        ++g_failures;
        return true;
    }
    return false;
}

void taken(void* p, std::uint64_t size) {
    if (size == kWatched)
        g_live.add(p);
}

void given_back(void* p) { g_live.remove(p); }

using shub_test::Access;

// Serves one file, "f.bin", holding "hello".
std::atomic<int> g_reads{0};
std::int32_t hello_reader(const char* name, std::uint32_t offset, void* destination,
                          std::uint32_t capacity, std::int32_t* length_out,
                          std::int32_t* more_out) {
    ++g_reads;
    static const char kHello[] = "hello";
    if (std::strcmp(name, "f.bin") != 0 || offset > 5 || capacity < 5)
        return 3;
    std::memcpy(destination, kHello + offset, 5 - offset);
    *length_out = static_cast<std::int32_t>(5 - offset);
    *more_out = 0;
    return 0;
}

class FileServerNoMemory : public shub_test::SettlingNetTest {};

TEST_F(FileServerNoMemory, PeerGetsTheNoMemoryAnswerAndTheSessionIsServedOn) {
    heap_seam::fail = fails;
    heap_seam::taken = taken;
    heap_seam::given_back = given_back;
    std::uint32_t l = 0;
    std::uint16_t port = 0;
    {
        Access a;
        ASSERT_EQ(ArbOpenSockCntx4(&l, nullptr, nullptr, nullptr, 8000, "tcp:0", 0,
                                   netpeer::make_ident('Z', 'C', 1), nullptr, 0, nullptr, 0, 0,
                                   &hello_reader),
                  0);
        port = shub_test::listener_port(l);
    }
    {
        netpeer::ClientOptions co;
        co.ident = netpeer::kIdentFileTransfer;
        netpeer::ScriptedClient client(co);
        ASSERT_TRUE(client.connect(port));
        ASSERT_EQ(client.setup()->status, 0);

        g_fail_next = true;
        auto r = client.request(netpeer::encode_ft_request({0, "f.bin"}));
        ASSERT_TRUE(r);
        EXPECT_EQ(g_failures, 1) << "the reply block was never asked for";
        // The reply word, no data, nothing more, status 2.
        EXPECT_EQ(netpeer::hex(r->data), "02 01 01 01 00 00 00 00 00 00 00 00 02 00 00 00");
        EXPECT_EQ(g_reads, 0) << "the file was read with nowhere to put it";
        EXPECT_EQ(count_logged("func SockMemGet"), 1u) << log.text();

        // The heap is back: the same session is served as usual.
        r = client.request(netpeer::encode_ft_request({1, "f.bin"}));
        ASSERT_TRUE(r);
        EXPECT_EQ(netpeer::hex(r->data), "02 01 01 01 04 00 00 00 00 00 00 00 00 00 00 00 "
                                         "65 6c 6c 6f");
        EXPECT_EQ(g_reads, 1);
    }
    shub_test::close_and_wait(l);
    Access a;
    EXPECT_TRUE(shub_test::settle([] { return g_live.count() == 0; }))
        << g_live.count() << " reply blocks never given back";
}

} // namespace
