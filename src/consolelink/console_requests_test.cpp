// The console's administration requests against the simulated launcher: each payload as the
// launcher receives it, typed by hand, and the replies the requests accept or refuse.
#include "consolelink/console_requests.h"
#include "consolelink/launcher_client.h"

#include "basekit/diag_log_testing.h"
#include "basekit/heap.h"
#include "basekit/mazovia.h"
#include "testing/simserver/admin.h"
#include "testing/temp_dir.h"

#include <gtest/gtest.h>

#include <map>

namespace {

using namespace consolelink;
namespace sim = simserver;
using Bytes = std::vector<uint8_t>;

Bytes le(std::initializer_list<int32_t> values) {
    Bytes b;
    for (int32_t v : values)
        for (int i = 0; i < 4; ++i)
            b.push_back(uint8_t(uint32_t(v) >> (8 * i)));
    return b;
}
Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
Bytes text(const std::string& s, size_t field) {
    Bytes b(s.begin(), s.end());
    b.resize(field, 0);
    return b;
}

// One logic record of 144 bytes.
Bytes logic_record(int32_t v1, int16_t v6, uint16_t v7, const std::string& t1 = "app") {
    Bytes r = le({v1, 2, 3, 4, 5});
    r.push_back(uint8_t(uint16_t(v6)));
    r.push_back(uint8_t(uint16_t(v6) >> 8));
    r.push_back(uint8_t(v7));
    r.push_back(uint8_t(v7 >> 8));
    r = r + le({8, 9});
    r.push_back(1);
    r = r + text(t1, 51) + text("host", 11) + text("user", 16) + text("started", 33);
    return r;
}

class ConsoleRequests : public zt::TempDirTest {
  protected:
    logtest::LogCapture log{tmp};
    std::map<int32_t, sim::AdminReply> replies; // answered by code; others code + 100
    std::unique_ptr<sim::AdminLauncher> launcher;

    void SetUp() override { start({}); }
    void start(std::optional<uint16_t> version) {
        LnStop();
        sim::AdminScript s;
        s.ident_version = version;
        s.secret_codes = {18, 19};
        s.answer = [this](const sim::AdminRequest& q) -> std::optional<sim::AdminReply> {
            auto it = replies.find(q.header.code);
            if (it == replies.end())
                return std::nullopt;
            return it->second;
        };
        launcher = std::make_unique<sim::AdminLauncher>(s);
        LnResetErrors();
        forget_certificate();
        set_certificate_path("");
        set_launcher_address(("127.0.0.1:" + std::to_string(launcher->port())).c_str());
        ASSERT_TRUE(LnStart());
    }
    void TearDown() override {
        LnStop();
        LnClearError();
        console_token() = 0;
    }
    void answer(int32_t code, int32_t reply_code, const Bytes& payload) {
        sim::AdminReply r;
        r.code = reply_code;
        r.payload = payload;
        replies[code] = r;
    }
    Bytes last_payload() const {
        auto q = launcher->requests();
        return q.empty() ? Bytes{} : q.back().payload;
    }
    size_t sent() const { return launcher->requests().size(); }
};

TEST_F(ConsoleRequests, EachPayloadAsTheLauncherReceivesIt) {
    answer(18, 118, le({0, 0x01020304}));
    int32_t r = 7;
    ASSERT_TRUE(LnReqTestPassword("tajne", &r));
    EXPECT_EQ(r, 0);
    EXPECT_EQ(console_token(), 0x01020304);
    EXPECT_EQ(last_payload(), text("tajne", 44));
    const Bytes T = {4, 3, 2, 1};

    void* block = nullptr;
    ReplyFree f = nullptr;
    answer(5, 104, le({0, 0}));
    ASSERT_TRUE(LnReqActualLogics(&block, 0, &f));
    f(&block);
    EXPECT_EQ(block, nullptr);
    EXPECT_EQ(last_payload(), T);

    answer(6, 105, le({1}));
    ASSERT_TRUE(LnReqUserMessage(&r, "Ab", 11, 12, 0, 13));
    EXPECT_EQ(last_payload(), (le({11, 12, 13}) + T + Bytes{'A', 'b', 0, 0, 0, 0}));

    answer(7, 106, le({1}));
    ASSERT_TRUE(LnReqKillLogic(&r, 21, 22, 0));
    EXPECT_EQ(last_payload(), le({21, 22}) + T);

    const Bytes app = le({0}) + Bytes(52, 0) + Bytes{0, 0, 1} + text("t1", 3);
    answer(15, 113, app);
    ASSERT_TRUE(LnReqAppDesc(&block, 31, 0, &f));
    EXPECT_EQ(Bytes(static_cast<uint8_t*>(block), static_cast<uint8_t*>(block) + app.size()), app);
    LnFreeReply(&block);
    EXPECT_EQ(last_payload(), le({31}) + T);

    answer(16, 114, le({0}) + Bytes(60, 0) + text("a", 2) + text("b", 2));
    ASSERT_TRUE(LnReqGroupDesc(&block, 32, 0, &f));
    LnFreeReply(&block);
    EXPECT_EQ(last_payload(), le({32}) + T);

    answer(17, 115, Bytes(18, 0) + text("cfg", 4));
    ASSERT_TRUE(LnReqLauncherConfig(&block, 0, &f));
    LnFreeReply(&block);
    EXPECT_EQ(last_payload(), T);

    answer(19, 119, le({0}));
    ASSERT_TRUE(LnReqNewPassword("stare", "nowe", &r));
    EXPECT_EQ(last_payload(), T + text("stare", 41) + text("nowe", 43));

    answer(22, 122, le({5}));
    ASSERT_TRUE(LnReqSaveConfig(&r, 0));
    EXPECT_EQ(r, 5);
    EXPECT_EQ(last_payload(), le({0}) + T);

    answer(24, 124, le({6000}));
    ASSERT_TRUE(LnReqImPort(&r));
    EXPECT_EQ(r, 6000);
    EXPECT_EQ(last_payload(), T);

    Bytes stamp(20);
    for (size_t i = 0; i < stamp.size(); ++i)
        stamp[i] = uint8_t(0xA0 + i);
    answer(25, 125, le({0}));
    ASSERT_TRUE(LnReqCheckClientSet(stamp.data(), &r));
    EXPECT_EQ(r, 0);
    EXPECT_EQ(last_payload(), stamp);

    // The passwords stay out of the printed record.
    for (const std::string& l : launcher->record_lines())
        EXPECT_EQ(l.find("74616a6e65"), std::string::npos) << l;
    EXPECT_EQ(log.text().find("tajne"), std::string::npos);
    EXPECT_TRUE(launcher->violations().empty());
}

TEST_F(ConsoleRequests, EdgeCases) {
    int32_t r = 9;
    // Passwords of 21 bytes are not sent; 20 bytes go with their NUL at +20.
    EXPECT_FALSE(LnReqTestPassword(std::string(21, 'p').c_str(), &r));
    EXPECT_FALSE(LnReqNewPassword(std::string(21, 'p').c_str(), "x", &r));
    EXPECT_FALSE(LnReqNewPassword("x", std::string(21, 'p').c_str(), &r));
    EXPECT_EQ(sent(), 0u);
    answer(18, 118, le({0, 5}));
    EXPECT_TRUE(LnReqTestPassword(std::string(20, 'p').c_str(), &r));
    EXPECT_EQ(last_payload(), text(std::string(20, 'p'), 44));

    // 104: count 0 in exactly 8 bytes, one record in 152; any other length is refused.
    struct ListCase {
        Bytes payload;
        bool ok;
    } lists[] = {
        {le({0, 0}), true},
        {le({1, 0}) + logic_record(1, -1, 0xFFFF), true},
        {le({0, 0, 0}), false},
        {le({1, 0}) + logic_record(1, -1, 0xFFFF) + Bytes{0}, false},
        {le({1, 0}), false},
        {le({0}), false},
        {le({2, 0}) + logic_record(1, -1, 0xFFFF), false},
        {le({0x7FFFFFFF, 0}) + logic_record(1, 1, 1), false},
        {le({-1, 0}), false},
    };
    for (const ListCase& c : lists) {
        answer(5, 104, c.payload);
        void* block = reinterpret_cast<void*>(1);
        ReplyFree f = nullptr;
        EXPECT_EQ(LnReqActualLogics(&block, 0, &f), c.ok) << c.payload.size();
        EXPECT_EQ(f, &LnFreeReply);
        EXPECT_EQ(block != nullptr, c.ok);
        f(&block);
    }

    // A message of 300 characters is cut to 255; a character of three bytes counts once.
    answer(6, 105, le({0}));
    ASSERT_TRUE(LnReqUserMessage(&r, std::string(300, 'm').c_str(), 1, 2, 0, 3));
    EXPECT_EQ(last_payload().size(), 255u + 20u);
    char three[4] = {};
    ASSERT_EQ(ExMazEncode(three, 0x20AC), 3); // a character of three bytes
    std::string wide;
    for (int i = 0; i < 300; ++i)
        wide += three;
    ASSERT_TRUE(LnReqUserMessage(&r, wide.c_str(), 1, 2, 0, 3));
    EXPECT_EQ(last_payload().size(), 255u * 3 + 20u);

    // Only launcher 0 takes 15, 16, 17 and 22.
    size_t before = sent();
    void* block = nullptr;
    ReplyFree f = nullptr;
    EXPECT_FALSE(LnReqAppDesc(&block, 1, 1, &f));
    EXPECT_FALSE(LnReqGroupDesc(&block, 1, 1, &f));
    EXPECT_FALSE(LnReqLauncherConfig(&block, 1, &f));
    r = 9;
    EXPECT_FALSE(LnReqSaveConfig(&r, 1));
    EXPECT_EQ(r, 0);
    EXPECT_EQ(sent(), before);

    // A failed request 24 leaves -1.
    answer(24, 124, le({1, 2}));
    r = 9;
    EXPECT_FALSE(LnReqImPort(&r));
    EXPECT_EQ(r, -1);
    // Wrong reply codes and lengths for the int replies.
    answer(7, 105, le({1}));
    EXPECT_FALSE(LnReqKillLogic(&r, 1, 2, 0));
    answer(7, 106, le({1, 2}));
    EXPECT_FALSE(LnReqKillLogic(&r, 1, 2, 0));
    answer(18, 118, le({0}));
    EXPECT_FALSE(LnReqTestPassword("x", &r));
    answer(22, 122, Bytes{1, 2, 3});
    EXPECT_FALSE(LnReqSaveConfig(&r, 0));
}

TEST_F(ConsoleRequests, MalformedBlockRepliesAreRefused) {
    const Bytes rec = logic_record(1, 1, 1);
    auto record_with = [&](size_t field_at, size_t field_len) {
        Bytes r = rec;
        std::fill(r.begin() + long(field_at), r.begin() + long(field_at + field_len), 'x');
        return le({1, 0}) + r;
    };
    const Bytes app_head = le({0}) + Bytes(52, 0);
    auto app = [&](int16_t offset, const Bytes& texts) {
        Bytes b = app_head;
        b.push_back(uint8_t(uint16_t(offset)));
        b.push_back(uint8_t(uint16_t(offset) >> 8));
        b.push_back(0);
        return b + texts;
    };
    auto cfg = [&](uint16_t o2, uint16_t o3, uint16_t o4, uint16_t flag, const Bytes& texts) {
        Bytes b;
        for (uint16_t v : {o2, o3, o4, flag}) {
            b.push_back(uint8_t(v));
            b.push_back(uint8_t(v >> 8));
        }
        b.resize(18, 0);
        return b + texts;
    };
    struct Case {
        const char* what;
        int32_t code;
        Bytes payload;
        bool ok;
    } cases[] = {
        {"104 text 1 without NUL", 5, record_with(33, 51), false},
        {"104 text 2 without NUL", 5, record_with(84, 11), false},
        {"104 text 3 without NUL", 5, record_with(95, 16), false},
        {"104 text 4 without NUL", 5, record_with(111, 33), false},
        {"113 good", 15, app(3, Bytes{'a', 'b', 0, 'c', 0}), true},
        {"113 negative offset", 15, app(-1, Bytes{'a', 0, 'c', 0}), false},
        {"113 offset past the end", 15, app(10, Bytes{'a', 0, 'c', 0}), false},
        {"113 text 2 without NUL", 15, app(2, Bytes{'a', 0, 'c'}), false},
        {"113 text 1 without NUL", 15, app(0, Bytes{'a'}), false},
        {"113 too short", 15, Bytes(40, 0), false},
        {"114 good", 16, le({0}) + Bytes(60, 0) + Bytes{'a', 0, 'b', 0}, true},
        {"114 text 2 without NUL", 16, le({0}) + Bytes(60, 0) + Bytes{'a', 0, 'b'}, false},
        {"114 text 1 ends the payload", 16, le({0}) + Bytes(60, 0) + Bytes{'a', 0}, false},
        {"115 good without text 4", 17, cfg(2, 4, 999, 0, Bytes{'a', 0, 'b', 0, 'c', 0}), true},
        {"115 good with text 4", 17, cfg(2, 4, 6, 1, Bytes{'a', 0, 'b', 0, 'c', 0, 'd', 0}), true},
        {"115 text 4 past the end", 17, cfg(2, 4, 8, 1, Bytes{'a', 0, 'b', 0, 'c', 0, 'd', 0}),
         false},
        {"115 text 3 past the end", 17, cfg(2, 40, 0, 0, Bytes{'a', 0, 'b', 0}), false},
        {"115 text 2 without NUL", 17, cfg(2, 0, 0, 0, Bytes{'a', 0, 'b'}), false},
        {"115 header only", 17, Bytes(18, 0), false},
    };
    for (const Case& c : cases) {
        answer(c.code, c.code + 98, c.payload);
        void* block = nullptr;
        ReplyFree f = nullptr;
        bool got = c.code == 5    ? LnReqActualLogics(&block, 0, &f)
                   : c.code == 15 ? LnReqAppDesc(&block, 1, 0, &f)
                   : c.code == 16 ? LnReqGroupDesc(&block, 1, 0, &f)
                                  : LnReqLauncherConfig(&block, 0, &f);
        EXPECT_EQ(got, c.ok) << c.what;
        EXPECT_EQ(block != nullptr, c.ok) << c.what;
        LnFreeReply(&block);
    }
}

TEST_F(ConsoleRequests, DescriptionsKeepTheConnectionForTheNextClosingRequest) {
    // The simulated launcher's own reply layouts are accepted.
    answer(15, 113, sim::admin_app_desc(0, {1, 2}, true, "app", "desc"));
    answer(16, 114, sim::admin_group_desc(0, {1}, false, "grp", "desc"));
    answer(17, 115, sim::admin_launcher_config({1}, "a", "b", "c", std::string("d")));
    answer(5, 104, sim::admin_logic_list({sim::AdminLogic{}, sim::AdminLogic{}}));
    answer(22, 122, le({0}));
    void* block = nullptr;
    ReplyFree f = nullptr;
    ASSERT_TRUE(LnReqAppDesc(&block, 1, 0, &f));
    LnFreeReply(&block);
    ASSERT_TRUE(LnReqGroupDesc(&block, 1, 0, &f));
    LnFreeReply(&block);
    EXPECT_EQ(launcher_table().entries[0].context_open, 1);
    int32_t r = 0;
    ASSERT_TRUE(LnReqLauncherConfig(&block, 0, &f));
    LnFreeReply(&block);
    ASSERT_TRUE(LnReqActualLogics(&block, 0, &f));
    LnFreeReply(&block);
    ASSERT_TRUE(LnReqSaveConfig(&r, 0));
    EXPECT_EQ(launcher_table().entries[0].context_open, 0);
    // 15 and 16 kept the connection, 17 used it and closed it; 5 and 22 had one each.
    auto q = launcher->requests();
    ASSERT_EQ(q.size(), 5u);
    EXPECT_EQ(q[0].connection, q[2].connection);
    EXPECT_EQ(q[1].connection, q[2].connection);
    EXPECT_NE(q[3].connection, q[2].connection);
    EXPECT_NE(q[4].connection, q[3].connection);
}

TEST_F(ConsoleRequests, ClientSetCheckWithALauncherOfAnotherVersion) {
    start(36);
    int32_t r = 0;
    uint8_t stamp[20] = {};
    EXPECT_TRUE(LnReqCheckClientSet(stamp, &r));
    EXPECT_EQ(r, 1);
    // Any other failed exchange is false.
    start(std::nullopt);
    answer(25, 2, {});
    EXPECT_FALSE(LnReqCheckClientSet(stamp, &r));
}

} // namespace
