// The simulated launcher's administration side: its reply bytes, typed by hand, and its
// scripted answers and record, seen from a plain client of the socket peer.
#include "testing/netpeer/client.h"
#include "testing/simserver/admin.h"

#include <gtest/gtest.h>

namespace {

using namespace simserver;

Bytes request_bytes(int32_t code, const Bytes& payload, uint8_t pad = 0) {
    Bytes b = {0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70, 0x00, 0xff, 0xff, 0xff, 0xff};
    for (uint32_t v : {uint32_t(payload.size()), uint32_t(payload.size()), 0u, uint32_t(code)})
        for (int i = 0; i < 4; ++i)
            b.push_back(uint8_t(v >> (8 * i)));
    b.insert(b.end(), {1, pad, 0, 0});
    b.insert(b.end(), payload.begin(), payload.end());
    return b;
}

TEST(AdminGolden, ReplyAndRequestHeader) {
    const Bytes golden = {0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 0xff, 0xff, 2, 0, 0, 0,
                          2, 0, 0, 0, 0, 0, 0, 0, 0x69, 0,    0,    0,    1, 0, 0, 0,
                          'o', 'k'};
    EXPECT_EQ(build_admin_reply(105, {'o', 'k'}), golden);
    const Bytes q = request_bytes(5, {'a'}, 7);
    AdminHeader h = parse_admin_header(q.data());
    EXPECT_EQ(h.data_pointer, 0x0070605040302010u);
    EXPECT_EQ(h.minus_one, -1);
    EXPECT_EQ(h.length, 1u);
    EXPECT_EQ(h.capacity, 1u);
    EXPECT_EQ(h.zero, 0u);
    EXPECT_EQ(h.code, 5);
    EXPECT_EQ(h.owns, 1);
    EXPECT_EQ(h.padding[0], 7);
}

TEST(AdminGolden, ReplyLayouts) {
    AdminLogic l;
    l.values1to5[0] = 7;
    l.value6 = -1;
    l.value7 = 0xFFFF;
    l.flag = true;
    l.text1 = "a";
    Bytes list = admin_logic_list({l});
    ASSERT_EQ(list.size(), 8u + 144u);
    EXPECT_EQ(Bytes(list.begin(), list.begin() + 12), (Bytes{1, 0, 0, 0, 0, 0, 0, 0, 7, 0, 0, 0}));
    EXPECT_EQ(Bytes(list.begin() + 28, list.begin() + 32), (Bytes{0xff, 0xff, 0xff, 0xff}));
    EXPECT_EQ(list[8 + 32], 1);
    EXPECT_EQ(list[8 + 33], 'a');
    Bytes cfg = admin_launcher_config({1, -2}, "a", "bc", "d", std::string("e"));
    EXPECT_EQ(cfg, (Bytes{2, 0, 5, 0, 7, 0, 1, 0, 1, 0, 0xfe, 0xff, 0, 0, 0, 0, 0, 0,
                          'a', 0, 'b', 'c', 0, 'd', 0, 'e', 0}));
    Bytes app = admin_app_desc(5, {}, true, "ab", "c");
    ASSERT_EQ(app.size(), 59u + 5u);
    EXPECT_EQ(app[0], 5);
    EXPECT_EQ(app[56], 3);
    EXPECT_EQ(app[58], 1);
    EXPECT_EQ(app[62], 'c');
    Bytes grp = admin_group_desc(0, {}, true, "g", "h");
    ASSERT_EQ(grp.size(), 64u + 4u);
    EXPECT_EQ(grp[60], 1);
    EXPECT_EQ(grp[66], 'h');
}

TEST(AdminLauncher, ScriptedRepliesFaultsAndRecord) {
    AdminScript s;
    AdminReply a;
    a.code = 118;
    a.payload = {1, 2, 3, 4};
    AdminReply b = a;
    b.code = 14;
    AdminReply cut = a;
    cut.send_only = 20;
    AdminReply longer = a;
    longer.header_length = 99;
    s.replies[18] = {a, b};
    s.replies[6] = {cut, longer};
    s.secret_codes = {18};
    AdminLauncher launcher(s);
    netpeer::ScriptedClient c;
    ASSERT_TRUE(c.connect(launcher.port()));
    auto setup = c.setup();
    ASSERT_TRUE(setup && setup->status == 0);
    auto code_of = [](const std::optional<netpeer::Message>& m) {
        return m && m->data.size() >= kWorkHeader ? parse_admin_header(m->data.data()).code : -1;
    };
    auto r1 = c.request(request_bytes(18, {'p', 'w'}));
    EXPECT_EQ(code_of(r1), 118);
    ASSERT_TRUE(r1);
    EXPECT_EQ(Bytes(r1->data.begin() + kWorkHeader, r1->data.end()), (Bytes{1, 2, 3, 4}));
    EXPECT_EQ(code_of(c.request(request_bytes(18, {}))), 14);
    EXPECT_EQ(code_of(c.request(request_bytes(18, {}))), 14); // the last one repeats
    auto r4 = c.request(request_bytes(6, {}));
    ASSERT_TRUE(r4);
    EXPECT_EQ(r4->data.size(), 20u);
    auto r5 = c.request(request_bytes(6, {}));
    ASSERT_TRUE(r5);
    EXPECT_EQ(parse_admin_header(r5->data.data()).length, 99u);
    EXPECT_EQ(code_of(c.request(request_bytes(7, {9}))), 107); // no script: code + 100

    std::vector<AdminRequest> q = launcher.requests();
    ASSERT_EQ(q.size(), 6u);
    EXPECT_EQ(q[0].payload, (Bytes{'p', 'w'}));
    EXPECT_EQ(q[0].header.data_pointer, 0x0070605040302010u);
    std::vector<std::string> lines = launcher.record_lines();
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_NE(lines[0].find("code 18 "), std::string::npos);
    EXPECT_NE(lines[0].find("(2 bytes)"), std::string::npos) << lines[0];
    EXPECT_EQ(lines[0].find("7077"), std::string::npos); // the secret's bytes are not shown
    EXPECT_NE(lines[5].find("payload 09"), std::string::npos) << lines[5];
    EXPECT_TRUE(launcher.violations().empty());

    // A request whose lengths disagree with its payload is noted.
    Bytes bad = request_bytes(5, {1, 2});
    bad[12] = 9;
    c.request(bad);
    EXPECT_EQ(launcher.violations().size(), 1u);
}

} // namespace
