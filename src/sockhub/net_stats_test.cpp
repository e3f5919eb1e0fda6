#include "sockhub/net_stats.h"

#include "sockhub/sockhub_testing.h"
#include "testing/child.h"

using namespace shub;

namespace {

std::uint32_t g_now = 5000;
std::uint32_t fake_tick() { return g_now; }

// The peak is never reset, so each case runs in a fresh process.
TEST(NetStats, PeakIsSampledOnEverySixteenthUpdateOnly) {
    if (!zt::in_child()) {
        auto r = zt::rerun_in_child();
        EXPECT_TRUE(r.passed) << r.output;
        return;
    }
    stats_testing_clock(&fake_tick);
    NetPerformanceInfo info{};
    count_received(100);
    g_now += 2000;
    for (int i = 0; i < 14; ++i)
        count_sent(1000); // updates 2 to 15
    GetNetPerformanceInfo(&info);
    EXPECT_EQ(info.peak, 0u) << "fifteen updates never sample";
    EXPECT_EQ(info.sent, 14000u);
    EXPECT_EQ(info.received, 100u);
    count_sent(900); // the sixteenth: 15000 bytes in 7000 ms since the start tick 0
    GetNetPerformanceInfo(&info);
    EXPECT_EQ(info.peak, 15000u * 1000 / 7000);
    std::uint32_t peak = info.peak;

    // Within a second of the last sample nothing is sampled.
    g_now += 500;
    for (int i = 0; i < 16; ++i)
        count_sent(100000);
    GetNetPerformanceInfo(&info);
    EXPECT_EQ(info.peak, peak);

    info.reset = 1;
    GetNetPerformanceInfo(&info);
    NetPerformanceInfo after{};
    GetNetPerformanceInfo(&after);
    EXPECT_EQ(after.sent, 0u);
    EXPECT_EQ(after.received, 0u);
    EXPECT_EQ(after.peak, peak) << "a reset keeps the peak";
    GetNetPerformanceInfo(nullptr);
}

TEST(NetStats, NoPeakWithoutBothDirections) {
    if (!zt::in_child()) {
        auto r = zt::rerun_in_child();
        EXPECT_TRUE(r.passed) << r.output;
        return;
    }
    stats_testing_clock(&fake_tick);
    g_now = 10000;
    for (int i = 0; i < 64; ++i) {
        count_sent(5000);
        g_now += 300;
    }
    NetPerformanceInfo info{};
    GetNetPerformanceInfo(&info);
    EXPECT_EQ(info.sent, 64u * 5000);
    EXPECT_EQ(info.peak, 0u);
}

TEST(NetStats, StateBytesLiveOnPagesOf4000) {
    shub_test::Access lock;
    std::uint8_t* low = claim_state_byte(0x00010007);
    ASSERT_NE(low, nullptr);
    EXPECT_EQ(*low, 0);
    std::uint8_t* high = claim_state_byte(0x00030000 | 4500);
    ASSERT_NE(high, nullptr);
    std::uint32_t page = 9, offset = 9;
    ASSERT_TRUE(state_byte_position(high, &page, &offset));
    EXPECT_EQ(page, 1u);
    EXPECT_EQ(offset, 500u);
    ASSERT_TRUE(state_byte_position(low, &page, &offset));
    EXPECT_EQ(page, 0u);
    EXPECT_EQ(offset, 7u);
    EXPECT_EQ(low[1], kStateGone) << "a new page starts with every byte gone";

    SockCntx c{};
    c.type = SOCK_C;
    EXPECT_EQ(change_state_byte(&c, kStateWaiting, 0), -1);
    c.type = SOCK_A;
    EXPECT_EQ(change_state_byte(&c, kStateWaiting, 0), 0);
    c.sharedstate = high;
    EXPECT_EQ(change_state_byte(&c, kStateWaiting, 0), kStateWaiting);
    EXPECT_EQ(change_state_byte(&c, kStateGone, kStateWaiting), kStateGone);
    end_net_stats();
    EXPECT_EQ(state_page_count(), 0u);
}

} // namespace
