// Blobs end to end: the test process is the caller and the simulated logic, the real evalhost
// runs in child processes; request 13 makes the host's file, request 12 fills it.
// The simulated server first: its own names of the message flags come before the macros.
#include "testing/simserver/blob_logic.h"

#include "evalhost/host_caller_testing.h"

#include "platform/process_handle.h"
#include "testing/end_check.h"
#include "testing/temp_dir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <thread>
#include <unistd.h>

namespace {

using namespace simserver;

// A process handle of the host stays open after a host ended, as in the session's tests.
ZT_BEFORE_FIRST_TEST(keep_blob_host_handles) { zt::keep_descriptors_to("anon_inode:[pidfd]"); }

Bytes pattern(size_t n, unsigned seed) {
    Bytes b(n);
    std::mt19937 r(seed);
    for (size_t i = 0; i < n; ++i)
        b[i] = (i / 1000) % 2 ? uint8_t(r()) : uint8_t('a' + i % 7);
    return b;
}

EvalhostScript script(const std::shared_ptr<BlobLogic>& blobs) {
    EvalhostScript es;
    es.apps = {app_record("app1", {"p1", "p2", "p3", "p4", "p5"}, "One", 'V')};
    es.reattach_wait = ms(50);
    es.host_calls = blobs->hook();
    return es;
}

// One host with its session open on the sim.
struct Host {
    Host(EvalhostSession& sim, const std::string& folder) {
        link.message_level = 2;
        SessionOpenParams p{};
        p.mode = 1;
        p.application = "app1";
        p.address = "127.0.0.1";
        p.port = sim.port();
        p.handshake = 7;
        p.blob_folder = folder.c_str();
        opened = HostOpenSession(&link, &p, hosttest::host_folder().c_str());
    }
    ~Host() {
        if (link.view)
            HostCloseTempFile(&link, &file, &handle);
        const uint32_t pid = link.peer_pid;
        HostLinkStop(&link);
        const int pidfd = zplat::open_process(static_cast<pid_t>(pid));
        if (pidfd >= 0) {
            uint32_t code = 0;
            EXPECT_TRUE(zplat::wait_process(pidfd, -1, code));
            close(pidfd);
        }
    }
    // Request 12 into the host's file: the status, the size, the bytes the caller reads.
    int32_t read(const std::string& key, int64_t* size, std::string* bytes) {
        if (file < 0)
            file = HostCreateTempFile(&link, &handle);
        EXPECT_GE(file, 0);
        int32_t high = -1, low = -1;
        if (HostReadBlob(&link, file, key.c_str(), &high, &low) != 0)
            return -2;
        // The caller's call leaves the host's own status of the read in the block.
        int32_t status = 0;
        std::memcpy(&status, link.view + HB_BLOB_STATUS, sizeof status);
        *size = int64_t(uint64_t(uint32_t(high)) << 32 | uint32_t(low));
        bytes->clear();
        if (status != 0)
            return status;
        std::vector<char> buf(1 << 16);
        for (int64_t left = *size; left > 0;) {
            const int32_t n = HostReadTempFile(
                handle, buf.data(), int32_t(std::min<int64_t>(left, int64_t(buf.size()))));
            if (n <= 0)
                break;
            bytes->append(buf.data(), size_t(n));
            left -= n;
        }
        return status;
    }
    HostLink link{};
    int32_t opened = -1;
    int32_t file = -1;
    int handle = -1;
};

TEST(BlobEndToEnd, CallerReadsWhatTheLogicSent) {
    auto blobs = std::make_shared<BlobLogic>();
    BlobSpec packed;
    packed.data = pattern(3 * 1024 * 1024, 1);
    BlobSpec raw;
    raw.data = pattern(30000, 2);
    raw.raw = true;
    blobs->put("packed3mb", packed);
    blobs->put("rawblob", raw);
    blobs->put("emptyblob", BlobSpec{});
    EvalhostSession sim(script(blobs));
    zt::TempDir folder;
    Host host(sim, folder.path());
    ASSERT_EQ(host.opened, 0);
    const std::pair<std::string, const BlobSpec*> rows[] = {
        {"packed3mb", &packed}, {"rawblob", &raw}, {"emptyblob", nullptr}};
    for (const auto& [key, spec] : rows) {
        SCOPED_TRACE(key);
        const Bytes want = spec ? spec->data : Bytes{};
        for (int round = 0; round < 2; ++round) {
            int64_t size = -1;
            std::string got;
            ASSERT_EQ(host.read(key, &size, &got), 0);
            EXPECT_EQ(size, int64_t(want.size()));
            EXPECT_TRUE(got == std::string(want.begin(), want.end()));
        }
    }
    EXPECT_EQ(blobs->fetches().size(), 3u); // the second reads came from the cache
    int64_t size = 0;
    std::string got;
    EXPECT_EQ(host.read("missing", &size, &got), -1);
    EXPECT_EQ(host.read("ab", &size, &got), -1); // refused before any fetch
    EXPECT_EQ(blobs->fetches().size(), 4u);
    EXPECT_TRUE(sim.failures().empty()) << ::testing::PrintToString(sim.failures());
}

// Two hosts read one missing key at once: the cache's lock lets one fetch it, and the other
// finds the entry.
TEST(BlobEndToEnd, TwoHostsFetchAMissingKeyOnce) {
    auto blobs = std::make_shared<BlobLogic>();
    BlobSpec spec;
    spec.data = pattern(2 * 1024 * 1024, 3);
    blobs->put("shared", spec);
    EvalhostSession sim_a(script(blobs)), sim_b(script(blobs));
    zt::TempDir folder;
    Host a(sim_a, folder.path()), b(sim_b, folder.path());
    ASSERT_EQ(a.opened, 0);
    ASSERT_EQ(b.opened, 0);
    int64_t size_a = 0, size_b = 0;
    std::string got_a, got_b;
    int32_t rc_a = -2, rc_b = -2;
    std::thread ta([&] { rc_a = a.read("shared", &size_a, &got_a); });
    std::thread tb([&] { rc_b = b.read("shared", &size_b, &got_b); });
    ta.join();
    tb.join();
    EXPECT_EQ(rc_a, 0);
    EXPECT_EQ(rc_b, 0);
    const std::string want(spec.data.begin(), spec.data.end());
    EXPECT_TRUE(got_a == want);
    EXPECT_TRUE(got_b == want);
    EXPECT_EQ(blobs->fetches().size(), 1u);
}

} // namespace
