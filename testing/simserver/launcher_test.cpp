#include "testing/netpeer/client.h"
#include "testing/simserver/launcher.h"
#include "testing/simserver/program_testing.h"
#include "testing/temp_dir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <thread>

using namespace simserver;
using netpeer::hex;

namespace {

Bytes u32s(std::initializer_list<uint32_t> v) {
    Bytes b;
    for (uint32_t x : v)
        netpeer::append32(b, x);
    return b;
}

// The terminal's side of launcher requests: one connection, set-up done.
struct Term {
    netpeer::ScriptedClient c;
    explicit Term(uint16_t port) {
        EXPECT_TRUE(c.connect(port));
        auto s = c.setup();
        EXPECT_TRUE(s && s->status == 0);
    }
    // Sends a request; the reply's header and payload.
    std::optional<std::pair<WorkHeader, Bytes>> ask(int32_t code, const Bytes& payload) {
        auto r = c.request(build_work(code, payload));
        if (!r || r->data.size() < kWorkHeader)
            return std::nullopt;
        return std::make_pair(parse_work_header(r->data.data()),
                              Bytes(r->data.begin() + kWorkHeader, r->data.end()));
    }
};

} // namespace

TEST(LauncherGolden, Request202AndPayload209) {
    const char* r202 = "00 00 00 00 00 00 00 00 ff ff ff ff 04 00 00 00 04 00 00 00 00 00 00 00 "
                       "ca 00 00 00 01 00 00 00 00 00 00 00";
    Bytes built = build_work(TRLN_GET_GROUPS, u32s({0}));
    EXPECT_EQ(hex(built), r202);
    WorkHeader h = parse_work_header(built.data());
    EXPECT_EQ(h.minus_one, -1);
    EXPECT_EQ(h.length, 4u);
    EXPECT_EQ(h.length2, 4u);
    EXPECT_EQ(h.code, 202);
    EXPECT_EQ(h.one, 1);

    const Bytes p209 = {0x00, 0x00, 0x02, 0x00, 0x04, 0x00, 0x67,
                        0x00, 0x70, 0x00, 0x66, 0x00, 0x00};
    EXPECT_EQ(hex(build_dump("g", "p", "f")), hex(p209));
    auto d = parse_dump(p209);
    ASSERT_TRUE(d);
    EXPECT_TRUE(d->offsets_ok);
    EXPECT_EQ(d->group, "g");
    EXPECT_EQ(d->path, "p");
    EXPECT_EQ(d->format, "f");
    Bytes wrong = p209;
    wrong[2] = 3;
    EXPECT_FALSE(parse_dump(wrong)->offsets_ok);
}

TEST(LauncherCodec, RecordsByField) {
    LoginRecord r;
    r.group = "default";
    r.application = "app_1";
    r.user = "someone";
    r.as_params = "\nA=1";
    r.continuation = 7;
    Bytes b = build_login(r);
    ASSERT_EQ(b.size(), kLoginRecord);
    EXPECT_EQ(netpeer::get32(b.data() + 20), 7u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(b.data() + 29)), "default");
    EXPECT_EQ(std::string(reinterpret_cast<char*>(b.data() + 158)), "someone");
    auto p = parse_login(b);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->application, "app_1");
    EXPECT_EQ(p->as_params, "\nA=1");
    EXPECT_EQ(p->values[0], -1);

    ResultHeader h;
    h.state = 24;
    h.refusal = "no";
    h.data_length = 3;
    Bytes res = build_result(h, Bytes(3, 'x'));
    EXPECT_EQ(res.size(), kResultHeader + 3);
    EXPECT_EQ(res[68], 'n');
    EXPECT_TRUE(parse_result(res));
    netpeer::put32(res.data() + 32, 4); // the data length disagrees with the payload
    EXPECT_FALSE(parse_result(res));
    EXPECT_EQ(group_record("g", "t")[132], 'H');
    EXPECT_EQ(app_record("a", {}, "t")[287], 'H');
    EXPECT_EQ(state3_data("t", {app_record("a", {}, "t")}).size(), 105 + kListRecord);
    SessionRecord s{1, 2, 3, 27, 8, ""};
    auto sp = parse_session(build_session(s));
    ASSERT_TRUE(sp);
    EXPECT_EQ(sp->logic_number, 3);
    EXPECT_EQ(sp->kind, 8);
}

TEST(LauncherSim, ListsInThreePieces) {
    SimLauncher sim(find_scenario("lists")({{"pieces", "3"}}));
    Term t(sim.port());
    std::vector<int32_t> conts;
    uint32_t next = 0;
    for (int i = 0; i < 3; ++i) {
        auto r = t.ask(TRLN_GET_GROUPS, u32s({next}));
        ASSERT_TRUE(r);
        EXPECT_EQ(r->first.code, TRLN_GROUPS_RET);
        Bytes data;
        auto h = parse_list(r->second, &data);
        ASSERT_TRUE(h);
        EXPECT_EQ(h->state, 33);
        EXPECT_EQ(data.size(), kListRecord);
        conts.push_back(h->continuation);
        next = uint32_t(h->continuation);
    }
    EXPECT_EQ(conts, (std::vector<int32_t>{7, 8, -1}));
    // The connection ends after the last piece.
    EXPECT_EQ(t.c.next(netpeer::ms(2000)).type, netpeer::Event::CLOSED);
    Term apps(sim.port());
    auto r = apps.ask(TRLN_GET_APPS, u32s({0, 5}));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->first.code, TRLN_APPS_RET);
    auto q = sim.requests();
    ASSERT_EQ(q.size(), 4u);
    EXPECT_EQ(q[1].continuation, 7u);
    EXPECT_EQ(q[2].connection, 1);
    EXPECT_EQ(q[3].group_index, 5u);
    EXPECT_EQ(q[3].connection, 2);
    EXPECT_TRUE(sim.violations().empty());
}

TEST(LauncherSim, LoginInThreePiecesThenLoginWithHandOver) {
    SimLauncher s3(find_scenario("login")({{"state", "3"}, {"pieces", "3"}}));
    Term t(s3.port());
    LoginRecord rec;
    rec.group = "default";
    rec.application = "app";
    uint32_t next = 0;
    Bytes all;
    for (int i = 0; i < 3; ++i) {
        rec.continuation = next;
        auto r = t.ask(TRLN_LOGIN, build_login(rec));
        ASSERT_TRUE(r);
        ASSERT_EQ(r->first.code, TRLN_LOGIN_RET);
        Bytes data;
        auto h = parse_result(r->second, &data);
        ASSERT_TRUE(h);
        EXPECT_EQ(h->state, 3);
        all.insert(all.end(), data.begin(), data.end());
        next = uint32_t(h->continuation);
    }
    EXPECT_EQ(int32_t(next), -1);
    EXPECT_EQ(all.size(), 105 + 3 * kListRecord);
    std::vector<uint32_t> conts;
    for (const LauncherRequest& q : s3.requests()) {
        conts.push_back(q.continuation);
        EXPECT_EQ(q.connection, 1);
        EXPECT_EQ(q.login->group, "default");
    }
    EXPECT_EQ(conts, (std::vector<uint32_t>{0, 7, 8}));
    EXPECT_TRUE(s3.violations().empty());

    // State 20: the same connection carries the attach and the logic's frames.
    LauncherScript ls = find_scenario("login")({{"state", "20"}, {"frames", "2"}});
    SimLauncher s20(ls);
    Term t2(s20.port());
    rec.continuation = 0;
    auto r = t2.ask(TRLN_LOGIN, build_login(rec));
    ASSERT_TRUE(r);
    auto h = parse_result(r->second);
    ASSERT_TRUE(h);
    EXPECT_EQ(h->state, 20);
    EXPECT_EQ(h->launcher_id, 11);
    EXPECT_EQ(h->logic_id, 22);
    EXPECT_EQ(h->logic_number, 33);
    ASSERT_TRUE(t2.c.become_service());
    int served = t2.c.serve(
        [](const netpeer::Request& q) {
            netpeer::Reply rep;
            EXPECT_EQ(hex(q.data), hex(idle_frame()));
            rep.data = idle_frame();
            return rep;
        },
        2, false);
    EXPECT_EQ(served, 2);
    ASSERT_TRUE(s20.logic().wait_done(netpeer::ms(5000)));
    EXPECT_EQ(s20.logic().received().size(), 2u);
    for (const netpeer::Message& m : s20.net().record().messages())
        EXPECT_EQ(m.connection, 1);
    EXPECT_EQ(s20.net().connections(), 1);
    EXPECT_TRUE(s20.violations().empty()) << s20.violations().at(0);
}

TEST(LauncherSim, FaultsAndChecks) {
    struct Case {
        const char* what;
        LauncherFaults f;
    };
    LauncherFaults code2, code14, wrong, cut, data_len;
    code2.reply_code = 2;
    code14.reply_code = 14;
    wrong.reply_code = 151;
    cut.cut_payload = 100;
    data_len.data_length = 90;
    for (const Case& c : {Case{"code 2", code2}, Case{"code 14", code14}, Case{"wrong code", wrong},
                          Case{"cut short", cut}, Case{"data length", data_len}}) {
        LauncherScript ls = find_scenario("login")({{"state", "0"}});
        ls.error_text = std::string(100, 'e');
        ls.faults = c.f;
        ls.fault_code = TRLN_LOGIN;
        SimLauncher sim(ls);
        Term t(sim.port());
        auto r = t.ask(TRLN_LOGIN, build_login({}));
        ASSERT_TRUE(r) << c.what;
        bool readable = r->first.code == TRLN_LOGIN_RET && r->first.length == r->second.size() &&
                        parse_result(r->second);
        EXPECT_FALSE(readable) << c.what;
    }
    // What the launcher relies on: the sim records each breach.
    SimLauncher sim(find_scenario("lists")({{"pieces", "2"}}));
    Term t(sim.port());
    Bytes bad = build_work(TRLN_GET_GROUPS, u32s({3}));
    bad[0] = 1;
    netpeer::put32(bad.data() + 8, 0);
    netpeer::put32(bad.data() + 16, 5);
    ASSERT_TRUE(t.c.request(bad));
    Bytes dump = build_dump("g", "p", "f");
    dump[2] = 9;
    Term t2(sim.port());
    auto r = t2.ask(TRLN_DUMP_GROUP, dump);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->first.code, TRLN_DUMP_GROUP_RET);
    auto v = sim.violations();
    ASSERT_EQ(v.size(), 5u);
    EXPECT_EQ(v[0], "request bytes 0-7 are not 0");
    EXPECT_EQ(v[1], "request i32 at 8 is not -1");
    EXPECT_EQ(v[2], "request lengths at 12 and 16 differ from the payload");
    EXPECT_EQ(v[3], "202 continuation id is not the one handed out");
    EXPECT_EQ(v[4], "209 offsets do not point at the strings");
    EXPECT_EQ(sim.requests()[1].dump->path, "p");
    // A set-up refused by the launcher.
    LauncherScript refusing = find_scenario("lists")({});
    refusing.server.setup_status = -13;
    SimLauncher rs(refusing);
    netpeer::ScriptedClient c;
    ASSERT_TRUE(c.connect(rs.port()));
    EXPECT_EQ(c.setup()->status, -13);
}

namespace {

} // namespace

TEST(LauncherProgram, StopsOnSigterm) {
    Program p("lists", {"pieces=1"});
    ASSERT_GT(p.port, 0);
    {
        Term t{uint16_t(p.port)};
        auto r = t.ask(TRLN_GET_GROUPS, u32s({0}));
        ASSERT_TRUE(r);
        EXPECT_EQ(r->first.code, TRLN_GROUPS_RET);
    }
    kill(p.pid, SIGTERM);
    EXPECT_EQ(p.wait(), 0);
    std::string rec = zt::TempDir::read(p.record);
    EXPECT_NE(rec.find("request 202 connection 1 continuation 0"), std::string::npos) << rec;
    EXPECT_EQ(rec.find("violation"), std::string::npos) << rec;
}

TEST(LauncherProgram, EndsWithItsScenario) {
    Program p("login", {"frames=1"});
    ASSERT_GT(p.port, 0);
    Term t{uint16_t(p.port)};
    LoginRecord rec;
    rec.group = "default";
    auto r = t.ask(TRLN_LOGIN, build_login(rec));
    ASSERT_TRUE(r);
    EXPECT_EQ(parse_result(r->second)->state, 20);
    ASSERT_TRUE(t.c.become_service());
    auto echo = [](const netpeer::Request& q) {
        netpeer::Reply rep;
        rep.data = q.data;
        return rep;
    };
    EXPECT_EQ(t.c.serve(echo, 1, false), 1);
    EXPECT_EQ(p.wait(), 0);
    std::string text = zt::TempDir::read(p.record);
    EXPECT_NE(text.find("request 201 connection 1 continuation 0 group default"), std::string::npos)
        << text;
    EXPECT_NE(text.find("frame length 16 flags 1 message 3812"), std::string::npos) << text;
}

TEST(LauncherSim, SessionRecordsContinuationsAndSetUpVersion) {
    LauncherScript ls = find_scenario("lists")({});
    ls.session_value = 0;
    // Continuations that repeat an id and never end.
    ls.group_pieces = {Piece{group_record("a", ""), 7, 1}, Piece{group_record("b", ""), 7, 1}};
    ls.fault_code = TRLN_GET_APPS;
    ls.faults.header_length = 5;
    SimLauncher sim(ls);
    {
        Term t(sim.port());
        SessionRecord s{11, 22, 33, 27, 1, ""};
        auto r = t.ask(TRLN_SESSION, build_session(s));
        ASSERT_TRUE(r);
        EXPECT_EQ(r->first.code, TRLN_SESSION_RET);
        EXPECT_EQ(hex(r->second), "00 00 00 00");
    }
    {
        Term t(sim.port());
        uint32_t next = 0;
        for (int i = 0; i < 4; ++i) {
            auto r = t.ask(TRLN_GET_GROUPS, u32s({next}));
            ASSERT_TRUE(r);
            next = uint32_t(parse_list(r->second)->continuation);
            EXPECT_EQ(next, 7u);
        }
    }
    {
        Term t(sim.port());
        auto r = t.ask(TRLN_GET_APPS, u32s({0, 1}));
        ASSERT_TRUE(r);
        EXPECT_EQ(r->first.length, 5u);
        EXPECT_NE(r->second.size(), 5u);
    }
    auto q = sim.requests();
    ASSERT_EQ(q.size(), 6u);
    ASSERT_TRUE(q[0].session);
    EXPECT_EQ(q[0].session->key, 27);
    EXPECT_EQ(q[0].session->logic_number, 33);
    EXPECT_EQ(q[4].continuation, 7u);
    EXPECT_TRUE(sim.violations().empty());

    // A set-up answered under another version.
    LauncherScript other = find_scenario("lists")({});
    other.server.setup_faults.ident = netpeer::make_ident('Z', 'C', 38);
    SimLauncher os(other);
    netpeer::ScriptedClient c;
    ASSERT_TRUE(c.connect(os.port()));
    ASSERT_TRUE(c.send(netpeer::encode_setup({0x1001, 0, -19, {}}), {}, netpeer::PK_SETUP));
    netpeer::Event e = c.next();
    EXPECT_EQ(e.type, netpeer::Event::FOREIGN);
    EXPECT_EQ(e.packet.header.ident, netpeer::make_ident('Z', 'C', 38));
}
