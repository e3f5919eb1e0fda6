// A file-serving listener whose heap has no block for a reply.
//
// This binary defines the suite heap's entry points itself; the socket layer's objects are
// linked into it, so their calls come here first and go on to the real heap of libbasekit.so.
// While armed, the next allocation of the reply block's size fails as the heap would (NULL);
// every block of that size is tracked until it is given back.  The peer's client asks for a
// file, must get the "no memory" answer, and the same session must then be served as usual.
#include "sockhub/file_transfer.h"
#include "sockhub/net_error.h"
#include "sockhub/sockhub_testing.h"
#include "testing/netpeer/netpeer.h"

#include "basekit/heap.h"

#include <dlfcn.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <set>

namespace {

using MallocFn = void* (*)(uint64_t);
using CallocFn = void* (*)(uint64_t, uint64_t);
using ReallocFn = void* (*)(void*, uint64_t);
using FreeFn = void (*)(void*);

template <class F> F real(const char* name) {
    static_assert(sizeof(F) == sizeof(void*));
    void* p = dlsym(RTLD_NEXT, name);
    if (!p)
        std::abort(); // the heap is part of every link of this binary
    F f;
    std::memcpy(&f, &p, sizeof f);
    return f;
}

constexpr uint64_t kWatched = shub::kFtBuffer;
std::atomic<bool> g_fail_next{false};
std::atomic<int> g_failures{0};
std::mutex g_live_lock;
std::set<void*> g_live; // blocks of the watched size not yet given back

bool fails(uint64_t size) {
    if (size == kWatched && g_fail_next.exchange(false)) {
        ++g_failures;
        return true;
    }
    return false;
}

void taken(void* p, uint64_t size) {
    if (p && size == kWatched) {
        std::lock_guard<std::mutex> hold(g_live_lock);
        g_live.insert(p);
    }
}

void given_back(void* p) {
    if (p) {
        std::lock_guard<std::mutex> hold(g_live_lock);
        g_live.erase(p);
    }
}

std::size_t live_blocks() {
    std::lock_guard<std::mutex> hold(g_live_lock);
    return g_live.size();
}

} // namespace

extern "C" {

void* Amalloc(uint64_t size) noexcept {
    static const MallocFn next = real<MallocFn>("Amalloc");
    if (fails(size))
        return nullptr;
    void* p = next(size);
    taken(p, size);
    return p;
}

void* Acalloc(uint64_t count, uint64_t size) noexcept {
    static const CallocFn next = real<CallocFn>("Acalloc");
    if (fails(count * size))
        return nullptr;
    void* p = next(count, size);
    taken(p, count * size);
    return p;
}

void* Arealloc(void* ptr, uint64_t size) noexcept {
    static const ReallocFn next = real<ReallocFn>("Arealloc");
    if (fails(size))
        return nullptr;
    void* p = next(ptr, size);
    if (p) {
        given_back(ptr);
        taken(p, size);
    }
    return p;
}

void Afree(void* ptr) noexcept {
    static const FreeFn next = real<FreeFn>("Afree");
    given_back(ptr);
    next(ptr);
}

} // extern "C"

namespace {

using netpeer::Bytes;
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
    EXPECT_TRUE(shub_test::settle([] { return live_blocks() == 0; }))
        << live_blocks() << " reply blocks never given back";
}

} // namespace
