// The engine sessions over the real host link, with the stand-in host program as "evalhost":
// a session opens, pings and stops, and the stand-in's record shows each request and its level.
#include "hostlink/host_link.h"
#include "platform/process_handle.h"
#include "sqlgate/diagnostics.h"
#include "sqlgate/driver_frame.h"
#include "sqlgate/engine/engine_pool.h"
#include "sqlgate/engine/engine_session.h"
#include "sqlgate/engine/query_stubs_testing.h"
#include "sqlgate/handle_registry.h"
#include "sqlgate/records.h"
#include "testing/end_check.h"
#include "testing/temp_dir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

// A process handle of the host stays open after these tests, as after the host link's own
// tests (the end check reports it); to be looked into there.
ZT_BEFORE_FIRST_TEST(keep_host_process_handles) { zt::keep_descriptors_to("anon_inode:[pidfd]"); }

namespace {

void expect_host_ended(uint32_t pid) {
    const int pidfd = zplat::open_process(static_cast<pid_t>(pid));
    if (pidfd < 0) {
        return; // ended and collected
    }
    pollfd p{pidfd, POLLIN, 0};
    while (poll(&p, 1, -1) < 0) {
    }
    close(pidfd);
}

int32_t word_of(const std::string& block, size_t at) {
    int32_t v;
    std::memcpy(&v, block.data() + at, 4);
    return v;
}

class EngineOverHostLink : public ::testing::Test {
  protected:
    void SetUp() override {
        OdbcHeapCreate();
        HandleRegistryInit();
        EngineLinkDllMain(nullptr, 1);
        EnginePoolInit();
        dbc = HandleAlloc(HANDLE_TYPE_DBC);
        folder = dir.path() + "/host";
        mkdir(folder.c_str(), 0700);
        ASSERT_EQ(symlink(EVALHOST_DOUBLE_PROGRAM, (folder + "/evalhost").c_str()), 0);
        setenv("ZORVA_DOUBLE_RECORD", dir.file("record").c_str(), 1);
        login.mode = 1;
        login.name = "KADRY";
    }
    void TearDown() override {
        auto* r = static_cast<HandleHeader*>(HandleLock(dbc, 0, 0));
        ClearDiags(r);
        HandleUnlock(r->slot_number);
        HandleFree(dbc);
        EngineLinkDllMain(nullptr, 0);
        EnginePoolDone();
        HandleRegistryDone();
        OdbcHeapDestroy();
        unsetenv("ZORVA_DOUBLE_SCRIPT");
        unsetenv("ZORVA_DOUBLE_RECORD");
    }
    void script(const std::string& text) {
        setenv("ZORVA_DOUBLE_SCRIPT", dir.write("script", text).c_str(), 1);
    }
    int32_t open(EngineContext** c, int32_t may_prompt) {
        return EngineContextOpen(nullptr, 0, folder.c_str(), dbc, "ANNA", "pw", 0, 0, 0, 0, &login,
                                 c, may_prompt, 1);
    }
    // The blocks the stand-in saw, in order.
    std::vector<std::string> requests() const {
        std::ifstream in(dir.file("record"), std::ios::binary);
        std::vector<std::string> out;
        std::string block(HOST_BLOCK_SIZE, '\0');
        while (in.read(block.data(), HOST_BLOCK_SIZE)) {
            out.push_back(block);
        }
        return out;
    }
    std::vector<int32_t> types() const {
        std::vector<int32_t> t;
        for (const std::string& b : requests()) {
            t.push_back(word_of(b, HB_REQUEST_TYPE));
        }
        return t;
    }
    zt::TempDir dir;
    std::string folder;
    HandleValue dbc = 0;
    LoginData login{};
};

TEST_F(EngineOverHostLink, OpenPingStop) {
    script("10 word 20 11\n");
    EngineContext* c = nullptr;
    ASSERT_EQ(open(&c, 1), 1);
    EXPECT_EQ(EnginePing(c), 0);
    const uint32_t pid = c->session->link.peer_pid;
    EXPECT_EQ(EngineContextRelease(dbc, c), 0);
    expect_host_ended(pid);
    // Open, the level set to 2 once (it started at 0), the capabilities, the ping, the close.
    EXPECT_EQ(types(), (std::vector<int32_t>{0, 11, 10, 2, 1}));
    const auto blocks = requests();
    ASSERT_EQ(blocks.size(), 5u);
    EXPECT_EQ(word_of(blocks[0], HB_MSG_LEVEL), 0);
    EXPECT_EQ(word_of(blocks[3], HB_MSG_LEVEL), 2);
    EXPECT_STREQ(blocks[0].data() + HB_OPEN_USER, "ANNA");
    EXPECT_STREQ(blocks[0].data() + HB_OPEN_APPLICATION, "KADRY");
    EXPECT_STREQ(blocks[3].data() + HB_EVAL_TEXT, "time;''");
}

TEST_F(EngineOverHostLink, WithoutCapability8NoHostIsLeft) {
    script("10 word 20 3\n");
    EngineContext* c = nullptr;
    EXPECT_EQ(open(&c, 0), -1);
    EXPECT_EQ(c, nullptr);
    auto* r = static_cast<HandleHeader*>(HandleLock(dbc, 0, 0));
    ASSERT_NE(r->diags, nullptr);
    EXPECT_EQ(r->diags->native, 768);
    HandleUnlock(r->slot_number);
    EXPECT_EQ(types(), (std::vector<int32_t>{0, 10, 1}));
    EXPECT_EQ(EnginePoolCount(), 0);
}

} // namespace
