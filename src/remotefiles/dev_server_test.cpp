// DevRecvFunc called directly, for what a socket does not show: the copy's progress reports
// and requests whose buffers are smaller than their stated lengths.
#include "remotefiles/dev_request.h"
#include "remotefiles/remotefiles_testing.h"

#include "basekit/diag_log.h"
#include "testing/netpeer/dev_request.h"

#include <vector>

namespace {

std::vector<int32_t> g_progress;
void record_progress(int32_t v) { g_progress.push_back(v); }

// Runs one request in a buffer of `capacity` bytes; the reply.
netpeer::DevReply serve(const netpeer::Bytes& request, size_t capacity = DEV_REQUEST_SIZE) {
    netpeer::Bytes buf(capacity, 0);
    std::copy(request.begin(), request.begin() + long(std::min(request.size(), capacity)),
              buf.begin());
    SockRecvInfo info{1, 0, buf.data(), uint32_t(capacity), 0};
    DevRecvFunc(&info);
    return *netpeer::parse_dev_reply(buf);
}

using DirectTest = rftest::FilesTest;

TEST_F(DirectTest, CopyReportsProgressAfterTheDelayAndEndsWith255) {
    tmp.write("src", std::string(200000, 'p'));
    MDSetCopyProgressFunc(&record_progress);
    g_progress.clear();
    auto r = serve(netpeer::dev_message(
        netpeer::kDevCopy, -1, netpeer::dev_copy_data(0, "", "!Tmp\\src", "!Tmp\\dst", false)));
    EXPECT_EQ(r.result, 0);
    ASSERT_GE(g_progress.size(), 2u);
    EXPECT_EQ(g_progress.back(), 255);
    for (size_t i = 0; i + 1 < g_progress.size(); ++i) {
        EXPECT_GT(g_progress[i], 0);
        EXPECT_LE(g_progress[i], 10000);
    }
    EXPECT_EQ(contents(tmp.file("dst")), std::string(200000, 'p'));

    // Before the delay has passed nothing is reported, and so no final 255 either.
    g_progress.clear();
    r = serve(netpeer::dev_message(
        netpeer::kDevCopy, -1, netpeer::dev_copy_data(3600, "", "!Tmp\\src", "!Tmp\\d2", false)));
    EXPECT_EQ(r.result, 0);
    EXPECT_TRUE(g_progress.empty());
}

TEST_F(DirectTest, WrongServerNameIsLoggedWithBothNames) {
    const std::string log = tmp.file("dev.log");
    char saved[400];
    GetErrorLogName(saved);
    SetErrorLogName(log.c_str());
    auto r = serve(netpeer::dev_message(netpeer::kDevOpen, -1,
                                        netpeer::dev_open_data("!Tmp\\x", "w", "elsewhere")));
    SetErrorLogName(saved);
    EXPECT_EQ(r.second(), "elsewhere");
    const std::string text = contents(log);
    EXPECT_NE(text.find("nazwa serwera 'elsewhere' przekazana"), std::string::npos) << text;
    EXPECT_NE(text.find("ca nazwa ''"), std::string::npos) << text;
}

TEST_F(DirectTest, NoHookServesNoFile) {
    MDSetTempPathFunc(nullptr);
    const std::string path = tmp.file("plain");
    auto r = serve(netpeer::dev_message(netpeer::kDevOpen, -1, netpeer::dev_open_data(path, "w")));
    EXPECT_EQ(r.result, -1);
    EXPECT_EQ(r.name(), "EACCES");
    EXPECT_NE(access(path.c_str(), F_OK), 0);
}

TEST_F(DirectTest, StatedLengthsBeyondTheBufferAreNotTrusted) {
    tmp.write("f", "abcdef");
    auto open = serve(
        netpeer::dev_message(netpeer::kDevOpen, -1, netpeer::dev_open_data("!Tmp\\f", "b")));
    ASSERT_GE(open.result, 0);
    // A write claiming 1028 bytes in a buffer of 16 + 5: only the bytes there count.
    auto w = serve(netpeer::dev_message(netpeer::kDevWrite, open.result,
                                        netpeer::dev_write_data("xyz", false), 1028),
                   16 + 5);
    EXPECT_EQ(w.result, 3);
    EXPECT_EQ(w.length, 3u);
    EXPECT_EQ(contents(tmp.file("f")), "xyzdef");
    // A read asking more than the buffer holds is refused.
    auto rd = serve(netpeer::dev_message(netpeer::kDevRead, open.result, netpeer::dev_i32_data(100)),
                    16 + 64);
    EXPECT_EQ(rd.result, -1);
    EXPECT_EQ(rd.name(), "EINVAL");
    // An error reply in a buffer too small for 64 bytes describes what it wrote.
    auto bad = serve(netpeer::dev_message(netpeer::kDevOpen, 5, {}), 16 + 20);
    EXPECT_EQ(bad.result, -1);
    EXPECT_EQ(bad.length, 20u);
    // A message shorter than its header is left alone.
    netpeer::Bytes tiny = {0x34, 0x98, 0x78, 0x56, 0, 0, 1, 0};
    SockRecvInfo info{1, 0, tiny.data(), uint32_t(tiny.size()), 0};
    DevRecvFunc(&info);
    DevRecvFunc(nullptr);
    EXPECT_EQ(tiny, (netpeer::Bytes{0x34, 0x98, 0x78, 0x56, 0, 0, 1, 0}));
}

TEST_F(DirectTest, PeerReachesOnlyTheSlotsItOpened) {
    const std::string path = tmp.write("local", "secret");
    char err[32];
    const int h = TerminalFopen(path.c_str(), "b", nullptr, err, 32, nullptr, 0);
    ASSERT_GT(h, 0);
    auto r = serve(netpeer::dev_message(netpeer::kDevRead, h - 1, netpeer::dev_i32_data(6)));
    EXPECT_EQ(r.result, -1);
    EXPECT_EQ(r.name(), "EBADF");
    serve(netpeer::dev_message(netpeer::kDevClose, h - 1, {}));
    EXPECT_NE(remotefiles::own_table()[h - 1].name, nullptr) << "a local slot survives";
}

} // namespace
