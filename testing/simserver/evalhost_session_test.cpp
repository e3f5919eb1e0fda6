#include "testing/netpeer/client.h"
#include "testing/simserver/evalhost_session.h"
#include "testing/simserver/program_testing.h"
#include "testing/temp_dir.h"

#include <gtest/gtest.h>

#include <deque>
#include <fstream>

using namespace simserver;
using netpeer::hex;

namespace {

Bytes init_reply() {
    InitEvalhostRet r;
    r.flags = FLAG_PROC_RET | FLAG_IS_RET_TYPE;
    r.user = "user";
    r.password = "pw";
    r.computer = "box";
    r.init_ok = 1;
    r.byte16 = '\\';
    return build_init_evalhost_ret(r);
}

Bytes eval(const std::string& expr, const std::string& ext = "", const std::string& name = "",
           bool file = false) {
    Evaluate e;
    e.flags = FLAG_PROC_CALL;
    e.file_ext = ext;
    e.formula = name;
    e.param = expr;
    e.is_param = 1;
    e.from_file = file;
    e.with_substitute = file;
    return build_evaluate(e);
}

// The host's side, played by the socket peer's client: both login steps on one connection,
// then the service role, answering each frame of the logic with the next batch of `answers`
// (a filler when they are used up).
struct Host {
    netpeer::ScriptedClient c;
    std::deque<std::vector<Bytes>> answers;
    std::vector<std::vector<Bytes>> got; // the logic's batches that passed something on
    std::optional<ResultHeader> first, second;
    Bytes list;

    std::optional<ResultHeader> login(const std::string& app, Bytes* data) {
        LoginRecord r;
        r.group = "default";
        r.application = app;
        r.values[1] = 1; // the message level
        r.as_params = "-u1user";
        auto m = c.request(build_work(TRLN_LOGIN, build_login(r)));
        if (!m || m->data.size() < kWorkHeader)
            return std::nullopt;
        return parse_result(Bytes(m->data.begin() + kWorkHeader, m->data.end()), data);
    }
    bool start(uint16_t port, const std::string& app) {
        if (!c.connect(port) || !c.setup())
            return false;
        first = login("", &list);
        second = login(app, nullptr);
        return second && second->state == 20 && c.become_service();
    }
    netpeer::Reply operator()(const netpeer::Request& q) {
        Frame f = parse_frame(q.data);
        std::vector<Bytes> real;
        for (const Bytes& m : f.messages)
            if (MsgView(m).header().number != kMsgFiller)
                real.push_back(m);
        if (!real.empty())
            got.push_back(real);
        netpeer::Reply rep;
        std::vector<Bytes> a = {filler_message()};
        if (!answers.empty()) {
            if (!answers.front().empty())
                a = answers.front();
            answers.pop_front();
        }
        rep.data = build_frame(FRAME_SINGLE, pack_batch(a));
        return rep;
    }
    int serve(int frames) { return c.serve(std::ref(*this), frames, false); }
};

uint16_t number(const Bytes& m) { return MsgView(m).header().number; }
uint16_t flags(const Bytes& m) { return MsgView(m).header().flags; }

bool has_note(const EvalhostRecord& r, const std::string& part) {
    for (const std::string& n : r.notes())
        if (n.find(part) != std::string::npos)
            return true;
    return false;
}

} // namespace

TEST(EvalhostGolden, EvaluateAndItsReply) {
    // 3100 for "1+2" without formula, as it travels (FLAG_PROC_CALL set by the call).
    const char* request = "1c 0c 1d 00 08 00 00 00 ff ff ff ff 00 00 01 00 02 00 03 00 "
                          "01 00 00 00 00 00 31 2b 32";
    EXPECT_EQ(hex(eval("1+2")), request);
    auto e = parse_evaluate(eval("1+2"));
    ASSERT_TRUE(e);
    EXPECT_EQ(e->param, "1+2");
    EXPECT_EQ(e->file_ext, "");
    EXPECT_EQ(e->formula, "");
    EXPECT_EQ(e->is_param, 1);
    EXPECT_EQ(e->from_file, 0);
    EXPECT_EQ(e->word8, -1);
    EXPECT_EQ(e->param_offset, 2);

    // The reply: kind 2, text "3", Result 1, the text behind the aligned result bytes.
    const char* reply = "1c 0c 26 00 44 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
                        "00 00 00 00 02 00 03 00 01 00 04 00 01 00 00 00 33 00";
    EvaluateRet r;
    r.result_str = "3";
    EXPECT_EQ(hex(build_evaluate_ret(r)), reply);
    auto p = parse_evaluate_ret(build_evaluate_ret(r));
    ASSERT_TRUE(p);
    EXPECT_EQ(p->kind, 2);
    EXPECT_EQ(p->result_str, "3");
    EXPECT_EQ(p->set_merrno, "");
    EXPECT_EQ(p->result, 1);
}

TEST(EvalhostCodec, ReadersRefuseWhatReachesPastTheMessage) {
    std::string why;
    // 3100 whose expression length runs past the size.
    Bytes e = eval("1+2");
    netpeer::put16(e.data() + 18, 4);
    EXPECT_FALSE(parse_evaluate(e, &why));
    EXPECT_EQ(why, "3100: the expression reaches past the message");
    // 3101 reply whose Password offset points past the texts.
    Bytes i = init_reply();
    netpeer::put16(i.data() + 10, 40);
    EXPECT_FALSE(parse_init_evalhost_ret(i, &why));
    EXPECT_EQ(why, "3101 reply: Password lies outside the message");
    auto ok = parse_init_evalhost_ret(init_reply());
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->computer, "box");
    EXPECT_EQ(ok->byte16, '\\');
    // Reply 3100 with the ResultStr fault.
    EvaluateRet r;
    r.result_offset = 3;
    r.result_length = 200;
    EXPECT_FALSE(parse_evaluate_ret(build_evaluate_ret(r), &why));
    EXPECT_EQ(why, "3100 reply: ResultStr reaches past the message");

    // 3105, 3106, 3107, 3411 round trips and the packed text.
    auto k = parse_mask(build_mask({FLAG_PROC_CALL, 3, -1}));
    ASSERT_TRUE(k);
    EXPECT_EQ(k->mask, 3);
    EXPECT_EQ(k->minus_one, -1);
    EXPECT_EQ(*parse_mask_ret(build_mask_ret(7)), 7);
    EXPECT_EQ(*parse_logic_failed(build_logic_failed("no start 745")), "no start 745");
    auto x = parse_exit_program(build_exit_program({3, "bye"}));
    ASSERT_TRUE(x);
    EXPECT_EQ(x->code, 3);
    EXPECT_EQ(x->last_merrno, "bye");
    SystemError2 s;
    s.packed = "UNX_002;4;8;opendata.txt";
    auto p = parse_systemerror2(build_systemerror2(s));
    ASSERT_TRUE(p);
    EXPECT_EQ(p->text.acronym, "UNX_002");
    EXPECT_EQ(p->text.texts, (std::vector<std::string>{"open", "data.txt"}));
    // A text that starts with digits and a semicolon stays a text.
    PackedText t = parse_packed_text(pack_text("A_1", {"12;x", "y"}));
    EXPECT_EQ(t.texts, (std::vector<std::string>{"12;x", "y"}));
    EXPECT_EQ(parse_packed_text("EVALHOST_732;").texts.size(), 0u);
    EXPECT_EQ(parse_packed_text("EVALHOST_732;").acronym, "EVALHOST_732");
}

TEST(EvalhostSim, LoginStartEvaluationsAndEnd) {
    EvalhostScript es;
    es.apps = {app_record("app1", {"a"}, "One"),
               app_record("app2", {"p1", "p2", "p3", "p4", "p5"}, "Two", 'V'),
               app_record("app3", {}, "Three")};
    EvalEntry three;
    three.answer.result_str = "3";
    es.table[{"", "", "1+2"}] = three;
    EvalEntry calc;
    calc.answer.kind = 1;
    calc.answer.value = 42;
    calc.answer.set_merrno = "err 17";
    Nested dir;
    dir.request = message(MSG_GET_TEMP_DIR, 0);
    dir.reply_number = MSG_GET_TEMP_DIR;
    dir.reply_flags = FLAG_PROC_RET | FLAG_IS_RET_TYPE;
    calc.before.push_back(dir);
    es.table[{"ab", "calc", "x"}] = calc;
    es.reattach_wait = ms(50);
    EvalhostSession session(es);

    Host h;
    Bytes dir_reply = MsgWriter(MSG_GET_TEMP_DIR, 10, FLAG_PROC_RET | FLAG_IS_RET_TYPE)
                          .text(8, "C:\\work")
                          .finish();
    h.answers = {{init_reply()},
                 {eval("1+2")},
                 {eval("x", "ab", "calc", true)},
                 {dir_reply},
                 {message(MSG_EVALHOST_DONE, FLAG_PROC_CALL)},
                 {message(MSG_ACK, FLAG_IS_RET_TYPE)}};
    ASSERT_TRUE(h.start(session.port(), "app2"));
    EXPECT_EQ(h.serve(6), 6);
    h.c.conn().close();
    ASSERT_TRUE(session.wait_done());

    // The first step's list, then the login on the same connection.
    ASSERT_TRUE(h.first);
    EXPECT_EQ(h.first->state, 3);
    ASSERT_EQ(h.list.size(), 105 + 3 * kListRecord);
    EXPECT_EQ(netpeer::get32(h.list.data()), 3u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(h.list.data() + 105 + kListRecord + 62)),
              "p2");
    EXPECT_EQ(h.list[105 + kListRecord + 287], 'V');
    auto q = session.launcher().requests();
    ASSERT_EQ(q.size(), 2u);
    EXPECT_EQ(q[0].login->application, "");
    EXPECT_EQ(q[1].login->application, "app2");
    EXPECT_EQ(q[1].connection, q[0].connection);
    EXPECT_EQ(q[1].login->group, "default");
    EXPECT_EQ(q[1].login->values[1], 1);
    EXPECT_EQ(q[1].login->b27, 1);
    EXPECT_EQ(q[1].login->as_params, "-u1user");

    // What the logic sent: the token on the first message of every batch.
    ASSERT_EQ(h.got.size(), 6u);
    EXPECT_EQ(number(h.got[0][0]), MSG_INIT_EVALHOST);
    EXPECT_EQ(flags(h.got[0][0]), FLAG_PROC_CALL | FLAG_TOKEN);
    EXPECT_EQ(hex(h.got[1][0]), "ec 03 08 00 00 02 00 00"); // 1004
    auto r1 = parse_evaluate_ret(h.got[2][0]);
    ASSERT_TRUE(r1);
    EXPECT_EQ(r1->result_str, "3");
    EXPECT_EQ(r1->kind, 2);
    EXPECT_EQ(number(h.got[3][0]), MSG_GET_TEMP_DIR);
    EXPECT_EQ(flags(h.got[3][0]), FLAG_PROC_CALL | FLAG_TOKEN);
    auto r2 = parse_evaluate_ret(h.got[4][0]);
    ASSERT_TRUE(r2);
    EXPECT_EQ(r2->kind, 1);
    EXPECT_EQ(r2->value, 42);
    EXPECT_EQ(r2->set_merrno, "err 17");
    EXPECT_EQ(hex(h.got[5][0]), "1f 0c 08 00 04 02 00 00"); // 3103, the end of the call

    // The record.
    EvalhostRecord& rec = session.record();
    EXPECT_EQ(rec.batches(),
              (std::vector<std::string>{"logic 3101", "host 3101", "logic 1004", "host 3100",
                                        "logic 3100", "host 3100", "logic 3806", "host 3806",
                                        "logic 3100", "host 3103", "logic 3103", "host 1200"}));
    auto evals = rec.evaluations();
    ASSERT_EQ(evals.size(), 2u);
    EXPECT_EQ(evals[1].formula, "calc");
    EXPECT_EQ(evals[1].file_ext, "ab");
    EXPECT_EQ(evals[1].from_file, 1);
    ASSERT_EQ(rec.nested_replies().size(), 1u);
    EXPECT_EQ(*MsgView(rec.nested_replies()[0]).text(8, 10), "C:\\work");
    EXPECT_TRUE(has_note(rec, "the host ended the connection"));
    auto conv = rec.conversation();
    EXPECT_NE(conv[1].decoded.find("ComputerName 'box' Debug 0 isInitOK 1 byte16 92"),
              std::string::npos)
        << conv[1].decoded;
    EXPECT_TRUE(session.failures().empty()) << session.failures().at(0);
}

TEST(EvalhostSim, FaultsAsTheIntendedBytes) {
    struct Case {
        const char* what;
        Params params;
        std::vector<std::vector<Bytes>> answers;
        int frames; // frames the host answers before it closes
        std::function<void(const std::vector<std::vector<Bytes>>&, EvalhostRecord&)> check;
    };
    Bytes ack = message(MSG_ACK, FLAG_IS_RET_TYPE);
    std::vector<Case> cases = {
        {"3106 in place of 1004",
         {{"fail", "start failed 745"}},
         {{init_reply()}, {ack}},
         2,
         [](auto& got, EvalhostRecord&) {
             ASSERT_EQ(got.size(), 2u);
             EXPECT_EQ(number(got[1][0]), MSG_INIT_ZB_LOGIC_FAILED);
             EXPECT_EQ(*parse_logic_failed(got[1][0]), "start failed 745");
         }},
        {"3107 at the start",
         {{"exit_at", "0"}, {"exit_code", "3"}, {"exit_text", "bye 12"}},
         {{init_reply()}, {ack}},
         2,
         [](auto& got, EvalhostRecord&) {
             ASSERT_EQ(got.size(), 2u);
             auto x = parse_exit_program(got[1][0]);
             ASSERT_TRUE(x);
             EXPECT_EQ(x->code, 3);
             EXPECT_EQ(x->last_merrno, "bye 12");
         }},
        {"3107 during the first evaluation",
         {{"exit_at", "1"}, {"exit_code", "5"}},
         {{init_reply()}, {eval("1")}, {ack}},
         3,
         [](auto& got, EvalhostRecord& r) {
             ASSERT_EQ(got.size(), 3u);
             EXPECT_EQ(parse_exit_program(got[2][0])->code, 5);
             EXPECT_TRUE(has_note(r, "the answer to evaluation 1: 3107"));
         }},
        {"closed during the first evaluation",
         {{"close_at", "1"}},
         {{init_reply()}, {eval("1")}},
         3,
         [](auto& got, EvalhostRecord& r) {
             EXPECT_EQ(got.size(), 2u);
             EXPECT_TRUE(has_note(r, "the connection closed"));
         }},
        {"a reply of another number",
         {{"wrong_number_at", "1"}, {"wrong_number", "3105"}},
         {{init_reply()}, {eval("1")}},
         3,
         [](auto& got, EvalhostRecord&) {
             ASSERT_GE(got.size(), 3u);
             EXPECT_EQ(number(got[2][0]), MSG_NO_MSG_MASK);
             EXPECT_EQ(flags(got[2][0]), FLAG_PROC_RET | FLAG_IS_RET_TYPE | FLAG_TOKEN);
         }},
        {"a reply that never comes",
         {{"withhold_at", "1"}, {"withhold_ms", "200"}},
         {{init_reply()}, {eval("1")}},
         3,
         [](auto& got, EvalhostRecord& r) {
             EXPECT_EQ(got.size(), 2u);
             EXPECT_TRUE(has_note(r, "withheld for 200 ms"));
         }},
        {"2801 acknowledged during an evaluation",
         {{"adm_at", "1"}},
         {{init_reply()}, {eval("1")}, {ack}},
         4,
         [](auto& got, EvalhostRecord&) {
             ASSERT_EQ(got.size(), 4u);
             auto a = parse_adm(got[2][0]);
             ASSERT_TRUE(a);
             EXPECT_TRUE(a->resend_ack);
             EXPECT_EQ(number(got[3][0]), MSG_EVALUATE);
         }},
        {"2801 not passed on, in the answer's batch",
         {{"adm_at", "1"}, {"adm_resend", "0"}},
         {{init_reply()}, {eval("1")}},
         3,
         [](auto& got, EvalhostRecord&) {
             ASSERT_EQ(got.size(), 3u);
             ASSERT_EQ(got[2].size(), 2u);
             EXPECT_EQ(flags(got[2][0]) & FLAG_TOKEN, 0);
             EXPECT_EQ(flags(got[2][1]) & FLAG_TOKEN, FLAG_TOKEN);
         }},
        {"ResultStr past the message",
         {{"bad_result_at", "1"}},
         {{init_reply()}, {eval("1")}},
         3,
         [](auto& got, EvalhostRecord&) {
             ASSERT_EQ(got.size(), 3u);
             EXPECT_EQ(netpeer::get16(got[2][0].data() + 26), 3);
             EXPECT_EQ(netpeer::get16(got[2][0].data() + 28), 200);
             EXPECT_FALSE(parse_evaluate_ret(got[2][0]));
         }},
        {"the host sends without the token",
         {},
         {{init_reply()}, {ack}, {eval("1")}},
         3,
         [](auto&, EvalhostRecord& r) {
             ASSERT_FALSE(r.failures().empty());
             EXPECT_EQ(r.failures()[0],
                       "broken alternation: the host sent a batch without holding the token");
         }},
        {"a 3101 reply without its flags",
         {},
         {{message(MSG_INIT_EVALHOST, FLAG_PROC_RET)}},
         1,
         [](auto&, EvalhostRecord& r) {
             auto f = r.failures();
             EXPECT_NE(std::find(f.begin(), f.end(),
                                 "3101 reply without FLAG_PROC_RET and FLAG_IS_RET_TYPE"),
                       f.end());
         }},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        Params p = c.params;
        p["apps"] = "app1:a";
        p["wait_ms"] = "5000";
        p["reattach_ms"] = "50";
        EvalhostScript es = evalhost_script(p);
        EvalhostSession session(es);
        Host h;
        h.answers.assign(c.answers.begin(), c.answers.end());
        ASSERT_TRUE(h.start(session.port(), "app1"));
        h.serve(c.frames);
        h.c.conn().close();
        ASSERT_TRUE(session.wait_done());
        c.check(h.got, session.record());
    }
}

TEST(EvalhostProgram, TableAndRecord) {
    zt::TempDir dir;
    std::string table = dir.file("table");
    std::ofstream(table) << "# key and result\n"
                            "\t\t1+2\ttext\t3\n"
                            "ab\tcalc\tx\tnumber\t2.5\terr 9\t0\n"
                            "default\ttext\tnone\n";
    Program p("evalhost_session", {"apps=app1:a:b:c:d:e:Cap:V", "wait_ms=5000"},
              {"--table", table});
    ASSERT_GT(p.port, 0);
    {
        Host h;
        h.answers = {{init_reply()},
                     {eval("1+2")},
                     {message(MSG_EVALHOST_DONE, FLAG_PROC_CALL)},
                     {message(MSG_ACK, FLAG_IS_RET_TYPE)}};
        ASSERT_TRUE(h.start(uint16_t(p.port), "app1"));
        EXPECT_EQ(h.serve(4), 4);
        ASSERT_EQ(h.got.size(), 4u);
        EXPECT_EQ(parse_evaluate_ret(h.got[2][0])->result_str, "3");
    }
    EXPECT_EQ(p.wait(), 0);
    std::string rec = zt::TempDir::read(p.record);
    EXPECT_NE(rec.find("application app1 user"), std::string::npos) << rec;
    EXPECT_NE(rec.find("level 1 b27 1 params '-u1user'"), std::string::npos) << rec;
    EXPECT_NE(rec.find("host message 3100 size 29 flags 0x0008 word8 -1 FileExt '' FormulaName '' "
                       "Param '1+2' IsParam 1"),
              std::string::npos)
        << rec;
    EXPECT_NE(rec.find("logic message 3100 size 38 flags 0x0244 kind 2 ResultStr '3'"),
              std::string::npos)
        << rec;
    EXPECT_EQ(rec.find("failure"), std::string::npos) << rec;

    // The table's other lines.
    EvalhostScript s;
    ASSERT_TRUE(read_eval_table(table, s));
    EvaluateRet calc = s.table.at({"ab", "calc", "x"}).answer;
    EXPECT_EQ(calc.kind, 1);
    EXPECT_EQ(calc.value, 2.5);
    EXPECT_EQ(calc.set_merrno, "err 9");
    EXPECT_EQ(calc.result, 0);
    EXPECT_EQ(s.fallback.answer.result_str, "none");
    std::ofstream(table) << "a\tb\n";
    std::string why;
    EXPECT_FALSE(read_eval_table(table, s, &why));
    EXPECT_NE(why.find(":1: not a table line"), std::string::npos);
}

TEST(EvalhostSim, HookAnswersInPlaceOfTheTable) {
    EvalhostScript es;
    es.reattach_wait = ms(50);
    es.apps = {app_record("app1", {}, "")};
    es.hook = [](const Evaluate& e) -> std::optional<EvalEntry> {
        if (e.param != "len")
            return std::nullopt;
        EvalEntry x;
        x.answer.result_str = std::to_string(e.param.size());
        return x;
    };
    es.fallback.answer.result_str = "fallback";
    EvalhostSession session(es);
    Host h;
    h.answers = {{init_reply()}, {eval("len")}, {eval("other")}};
    ASSERT_TRUE(h.start(session.port(), "app1"));
    EXPECT_EQ(h.serve(4), 4);
    h.c.conn().close();
    ASSERT_TRUE(session.wait_done());
    ASSERT_EQ(h.got.size(), 4u);
    EXPECT_EQ(parse_evaluate_ret(h.got[2][0])->result_str, "3");
    EXPECT_EQ(parse_evaluate_ret(h.got[3][0])->result_str, "fallback");
}
