#include "testing/simserver/evalhost_session.h"

#include <chrono>
#include <deque>
#include <fstream>
#include <sstream>
#include <thread>

namespace simserver {

using netpeer::get16;
using netpeer::put16;

// ---- EvalhostRecord ----

void EvalhostRecord::logic_sent(const std::vector<Bytes>& batch) {
    std::lock_guard<std::mutex> g(m_);
    ++batch_;
    for (const Bytes& m : batch)
        conv_.push_back({batch_, true, MsgView(m).header(), m, describe_message(m)});
}
void EvalhostRecord::host_sent(const std::vector<Bytes>& batch) {
    std::lock_guard<std::mutex> g(m_);
    ++batch_;
    for (const Bytes& m : batch)
        conv_.push_back({batch_, false, MsgView(m).header(), m, describe_message(m)});
}
void EvalhostRecord::failure(const std::string& s) {
    std::lock_guard<std::mutex> g(m_);
    failures_.push_back(s);
}
void EvalhostRecord::evaluation(const Evaluate& e) {
    std::lock_guard<std::mutex> g(m_);
    evals_.push_back(e);
}
void EvalhostRecord::nested_reply(const Bytes& m) {
    std::lock_guard<std::mutex> g(m_);
    nested_.push_back(m);
}
void EvalhostRecord::note(const std::string& s) {
    std::lock_guard<std::mutex> g(m_);
    notes_.push_back(s);
}
std::vector<ConvMessage> EvalhostRecord::conversation() const {
    std::lock_guard<std::mutex> g(m_);
    return conv_;
}
std::vector<std::string> EvalhostRecord::failures() const {
    std::lock_guard<std::mutex> g(m_);
    return failures_;
}
std::vector<Evaluate> EvalhostRecord::evaluations() const {
    std::lock_guard<std::mutex> g(m_);
    return evals_;
}
std::vector<Bytes> EvalhostRecord::nested_replies() const {
    std::lock_guard<std::mutex> g(m_);
    return nested_;
}
std::vector<std::string> EvalhostRecord::notes() const {
    std::lock_guard<std::mutex> g(m_);
    return notes_;
}
std::vector<std::string> EvalhostRecord::batches() const {
    std::lock_guard<std::mutex> g(m_);
    std::vector<std::string> out;
    int last = 0;
    for (const ConvMessage& c : conv_) {
        if (c.batch != last) {
            out.push_back(c.from_logic ? "logic" : "host");
            last = c.batch;
        }
        out.back() += " " + std::to_string(c.header.number);
    }
    return out;
}
std::vector<std::string> EvalhostRecord::lines() const {
    std::vector<std::string> out;
    for (const ConvMessage& c : conversation())
        out.push_back("batch " + std::to_string(c.batch) + (c.from_logic ? " logic " : " host ") +
                      c.decoded);
    for (const std::string& n : notes())
        out.push_back("note " + n);
    for (const std::string& f : failures())
        out.push_back("failure " + f);
    return out;
}

// ---- the conversation ----

namespace {

using Clock = std::chrono::steady_clock;

uint16_t number_of(const Bytes& m) { return MsgView(m).header().number; }
uint16_t flags_of(const Bytes& m) { return MsgView(m).header().flags; }
void add_flags(Bytes& m, uint16_t f) {
    if (m.size() >= kMsgHeader)
        put16(m.data() + 4, uint16_t(get16(m.data() + 4) | f));
}

// Whether the terminal's protocol layer passes the message on (and with it the token):
// fillers never, administrator messages only with ResendAck.
bool forwarded(const Bytes& m) {
    uint16_t n = number_of(m);
    if (n == kMsgFiller)
        return false;
    if (n == kMsgAdm) {
        auto a = parse_adm(m);
        return a && a->resend_ack;
    }
    return true;
}

class Conversation : public LogicTurns {
  public:
    Conversation(LogicPeer& lp, const EvalhostScript& s, std::shared_ptr<EvalhostRecord> rec)
        : lp_(lp), s_(s), rec_(std::move(rec)) {}

    void run() {
        std::vector<Bytes> batch;
        for (const Bytes& m : s_.start) {
            bool call = (flags_of(m) & FLAG_PROC_CALL) != 0;
            batch.push_back(m);
            if (!call && s_.join_start_notices)
                continue;
            send_turn(batch);
            batch.clear();
            if (!call)
                continue;
            auto r = await_reply(number_of(m), FLAG_PROC_RET);
            if (!r)
                return;
            if (number_of(m) == MSG_INIT_EVALHOST)
                check_init_reply(*r);
        }
        if (!batch.empty())
            send_turn(batch);
        if (s_.drive && !drive())
            return;
        const EvalhostFaults& f = s_.faults;
        if (f.logic_failed) {
            send({build_logic_failed(*f.logic_failed)});
            if (!await_number(MSG_ACK))
                return;
        } else if (f.exit_at == 0) {
            exit_program();
            return;
        } else {
            send({message(MSG_START_DONE, 0)});
        }
        serve();
    }

    std::optional<Bytes> call(std::vector<Bytes> messages, uint16_t reply_number) override {
        if (messages.empty())
            return std::nullopt;
        add_flags(messages.back(), FLAG_PROC_CALL);
        send_turn(messages);
        return await_reply(reply_number, FLAG_PROC_RET);
    }
    void send_turn(const std::vector<Bytes>& messages) override {
        std::vector<std::vector<Bytes>> batches(1);
        size_t used = 0;
        for (const Bytes& m : messages) {
            if (used + m.size() > kMaxBatch && !batches.back().empty()) {
                batches.emplace_back();
                used = 0;
            }
            batches.back().push_back(m);
            used += m.size();
        }
        if (batches.size() == 1) {
            send(batches[0]);
            return;
        }
        [&] {
            for (std::vector<Bytes>& b : batches)
                for (Bytes& m : b)
                    if (forwarded(m)) {
                        add_flags(m, FLAG_TOKEN);
                        return;
                    }
        }();
        std::vector<Bytes> all;
        Send turn;
        for (const std::vector<Bytes>& b : batches) {
            all.insert(all.end(), b.begin(), b.end());
            turn.batches.push_back(pack_batch(b));
        }
        rec_->logic_sent(all);
        host_token_ = true;
        take(lp_.send(turn));
    }
    EvalhostRecord& record() override { return *rec_; }
    std::optional<Bytes> await_reply(uint16_t number) override {
        return await_reply(number, FLAG_PROC_RET);
    }
    void close() override {
        lp_.close();
        ended_ = true;
    }

    // Sends what the script's driver computes until it gives nothing; false when the host
    // did not answer a call.
    bool drive() {
        std::vector<Bytes> replies;
        for (;;) {
            std::vector<Bytes> group = s_.drive(replies);
            if (group.empty())
                return true;
            const bool call = (flags_of(group.back()) & FLAG_PROC_CALL) != 0;
            const uint16_t number = number_of(group.back());
            send_turn(group);
            if (!call)
                continue;
            auto r = await_reply(number, FLAG_PROC_RET);
            if (!r)
                return false;
            replies.push_back(*r);
        }
    }

    // Sends one batch; the host's answer goes to the pending messages.
    void send(std::vector<Bytes> batch) override {
        bool token = false;
        for (Bytes& m : batch)
            if (forwarded(m)) {
                add_flags(m, FLAG_TOKEN);
                token = true;
                break;
            }
        rec_->logic_sent(batch);
        if (token)
            host_token_ = true;
        take(lp_.send_batch(pack_batch(batch)));
    }

  private:
    void take(const Answer& a) {
        if (!a.ok) {
            if (!ended_)
                rec_->note("the connection ended");
            ended_ = true;
            return;
        }
        std::vector<Bytes> real;
        for (const Bytes& m : a.messages)
            if (number_of(m) != kMsgFiller)
                real.push_back(m);
        if (real.empty())
            return;
        last_real_ = Clock::now();
        rec_->host_sent(real);
        if (!host_token_)
            rec_->failure("broken alternation: the host sent a batch without holding the token");
        host_token_ = false;
        pending_.insert(pending_.end(), real.begin(), real.end());
    }

    // The next message of the host; idle frames while it has nothing to say, bounded by the
    // script's wait.
    std::optional<Bytes> next() {
        while (pending_.empty()) {
            if (ended_ || over_)
                return std::nullopt;
            if (Clock::now() - last_real_ > s_.wait) {
                rec_->failure("no message from the host within the wait");
                lp_.close();
                ended_ = true;
                return std::nullopt;
            }
            take(lp_.idle());
        }
        Bytes m = pending_.front();
        pending_.pop_front();
        return m;
    }

    // Serves the host's requests until a message that `want` takes arrives.
    std::optional<Bytes> await(const std::function<bool(const Bytes&)>& want) {
        while (auto m = next()) {
            if (want && want(*m))
                return m;
            handle(*m);
        }
        return std::nullopt;
    }
    std::optional<Bytes> await_reply(uint16_t number, uint16_t flags) {
        auto r = await([&](const Bytes& m) {
            return number_of(m) == number && (flags_of(m) & FLAG_PROC_RET);
        });
        if (!r) {
            rec_->failure("no reply " + std::to_string(number));
        } else if ((flags_of(*r) & flags) != flags) {
            rec_->failure("reply " + std::to_string(number) + " lacks flags " +
                          std::to_string(flags));
        }
        return r;
    }
    std::optional<Bytes> await_number(uint16_t number) {
        auto r = await([&](const Bytes& m) { return number_of(m) == number; });
        if (!r)
            rec_->failure("no message " + std::to_string(number));
        return r;
    }

    void serve() { await(nullptr); }

    void handle(const Bytes& m) {
        uint16_t n = number_of(m);
        uint16_t fl = flags_of(m);
        if (fl & FLAG_PROC_RET) {
            rec_->failure("reply " + std::to_string(n) + " that no call of the logic waits for");
            return;
        }
        switch (n) {
        case MSG_EVALUATE:
            evaluate(m);
            return;
        case MSG_NO_MSG_MASK: {
            if (!parse_mask(m))
                rec_->failure("3105 of another size");
            call_check(m);
            const EvalhostFaults& f = s_.faults;
            if (++masks_ == f.mask_fault_at) {
                const std::string which = "the answer to 3105 " + std::to_string(masks_);
                if (f.mask_fault == "close") {
                    rec_->note(which + ": the connection closed");
                    lp_.close();
                    ended_ = true;
                    return;
                }
                if (f.mask_fault == "exit") {
                    rec_->note(which + ": 3107");
                    exit_program();
                    return;
                }
                if (f.mask_fault == "wrong") {
                    rec_->note(which + ": reply " + std::to_string(f.wrong_number));
                    send({message(f.wrong_number, FLAG_PROC_RET)});
                    return;
                }
            }
            send({build_mask_ret(s_.mask_answer)});
            return;
        }
        case MSG_SYSTEMERROR2:
            if (!parse_systemerror2(m))
                rec_->failure("3411 unreadable");
            call_check(m);
            send({message(MSG_SYSTEMERROR2, FLAG_PROC_RET | FLAG_IS_RET_TYPE)});
            return;
        case MSG_EVALHOST_DONE:
            call_check(m);
            send({message(MSG_EVALHOST_DONE, FLAG_PROC_RET)});
            if (await_number(MSG_ACK))
                rec_->note(lp_.wait_end(s_.wait) ? "the host ended the connection"
                                                 : "the host kept the connection");
            over_ = true;
            return;
        case MSG_ACK:
            return;
        default:
            if (s_.host_calls && s_.host_calls(m, *this))
                return;
            rec_->failure("unexpected message " + std::to_string(n));
            if (fl & FLAG_PROC_CALL)
                send({message(n, FLAG_PROC_RET)});
            return;
        }
    }

    void call_check(const Bytes& m) {
        if (!(flags_of(m) & FLAG_PROC_CALL))
            rec_->failure(std::to_string(number_of(m)) + " without FLAG_PROC_CALL");
    }

    void check_init_reply(const Bytes& r) {
        std::string why;
        if (!parse_init_evalhost_ret(r, &why))
            rec_->failure(why);
        if ((flags_of(r) & (FLAG_PROC_RET | FLAG_IS_RET_TYPE)) !=
            (FLAG_PROC_RET | FLAG_IS_RET_TYPE))
            rec_->failure("3101 reply without FLAG_PROC_RET and FLAG_IS_RET_TYPE");
    }

    void exit_program() {
        send({build_exit_program(s_.faults.exit)});
        if (await_number(MSG_ACK))
            rec_->note(lp_.wait_end(s_.wait) ? "the host ended the connection"
                                             : "the host kept the connection");
        over_ = true;
    }

    EvalEntry lookup(const Evaluate& e) {
        if (s_.hook)
            if (auto r = s_.hook(e))
                return *r;
        auto it = s_.table.find({e.file_ext, e.formula, e.param});
        return it == s_.table.end() ? s_.fallback : it->second;
    }

    void evaluate(const Bytes& m) {
        int n = ++evaluations_;
        std::string why;
        auto e = parse_evaluate(m, &why);
        if (!e) {
            rec_->failure("evaluation " + std::to_string(n) + ": " + why);
            e = Evaluate{};
        }
        rec_->evaluation(*e);
        call_check(m);
        EvalEntry entry = lookup(*e);
        std::vector<Bytes> pending; // messages without a reply, sent with the next one
        for (const Nested& q : entry.before) {
            Bytes req = q.request;
            if (q.no_reply) {
                pending.push_back(req);
                continue;
            }
            add_flags(req, FLAG_PROC_CALL);
            pending.push_back(req);
            send_turn(pending);
            pending.clear();
            auto r = await_reply(q.reply_number, q.reply_flags);
            if (!r)
                return;
            rec_->nested_reply(*r);
        }
        const EvalhostFaults& f = s_.faults;
        std::string which = "the answer to evaluation " + std::to_string(n);
        if (f.close_at == n) {
            rec_->note(which + ": the connection closed");
            lp_.close();
            ended_ = true;
            return;
        }
        if (f.exit_at == n) {
            rec_->note(which + ": 3107");
            exit_program();
            return;
        }
        if (f.withhold_at == n) {
            rec_->note(which + ": withheld for " + std::to_string(f.withhold.count()) +
                       " ms, then the connection closed");
            std::this_thread::sleep_for(f.withhold);
            lp_.close();
            ended_ = true;
            return;
        }
        std::vector<Bytes> batch;
        if (f.adm_at == n) {
            if (f.adm.resend_ack) {
                // Passed on to the host, which acknowledges it with a batch of its own.
                send({build_adm(f.adm)});
                if (!await_number(MSG_ACK))
                    return;
            } else {
                batch.push_back(build_adm(f.adm));
            }
        }
        EvaluateRet r = entry.answer;
        if (f.wrong_number_at == n)
            r.number = f.wrong_number;
        if (f.bad_result_at == n) {
            r.result_offset = f.bad_result_offset;
            r.result_length = f.bad_result_length;
        }
        batch.push_back(build_evaluate_ret(r));
        pending.insert(pending.end(), batch.begin(), batch.end());
        send_turn(pending);
    }

    LogicPeer& lp_;
    const EvalhostScript& s_;
    std::shared_ptr<EvalhostRecord> rec_;
    std::deque<Bytes> pending_;
    bool host_token_ = false; // the host holds the token (the last batch passed it on)
    bool ended_ = false;      // the connection is gone
    bool over_ = false;       // the session ended as scripted
    int evaluations_ = 0;
    int masks_ = 0;
    Clock::time_point last_real_ = Clock::now();
};

// ---- parameters ----

int int_param(const Params& p, const std::string& name, int fallback) {
    auto it = p.find(name);
    if (it == p.end())
        return fallback;
    try {
        return std::stoi(it->second);
    } catch (...) {
        return fallback;
    }
}

std::string str_param(const Params& p, const std::string& name, const std::string& fallback) {
    auto it = p.find(name);
    return it == p.end() ? fallback : it->second;
}

std::vector<std::string> split(const std::string& s, char sep) {
    std::vector<std::string> out;
    std::string cur;
    for (char c : s) {
        if (c == sep) {
            out.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    out.push_back(cur);
    return out;
}

std::string unescape(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 1 < s.size()) {
            char c = s[++i];
            out += c == 't' ? '\t' : c == 'n' ? '\n' : c;
        } else {
            out += s[i];
        }
    }
    return out;
}

// Fields after the key: KIND VALUE [SETMERRNO [RESULT]].
bool answer_of(const std::vector<std::string>& f, size_t at, EvaluateRet& r) {
    if (f.size() < at + 2)
        return false;
    const std::string& kind = f[at];
    try {
        r.kind = kind == "text" ? 2 : kind == "number" ? 1 : uint8_t(std::stoi(kind));
        if (r.kind == 1)
            r.value = std::stod(f[at + 1]);
        else
            r.result_str = f[at + 1];
        if (f.size() > at + 2)
            r.set_merrno = f[at + 2];
        if (f.size() > at + 3)
            r.result = uint8_t(std::stoi(f[at + 3]));
    } catch (...) {
        return false;
    }
    return true;
}

Bytes start_message(int number) {
    switch (number) {
    case MSG_INIT_EVALHOST:
    case MSG_GET_COMPUTER_NAME:
    case MSG_PUMP_MESSAGES:
        return message(uint16_t(number), FLAG_PROC_CALL);
    case MSG_GET_USERANDPASSWORD:
        return build_user_and_password({});
    default:
        return message(uint16_t(number), 0);
    }
}

} // namespace

bool read_eval_table(const std::string& path, EvalhostScript& s, std::string* why) {
    std::ifstream in(path);
    if (!in) {
        if (why)
            *why = "cannot open " + path;
        return false;
    }
    std::string line;
    int no = 0;
    while (std::getline(in, line)) {
        ++no;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line[0] == '#')
            continue;
        std::vector<std::string> f;
        for (const std::string& x : split(line, '\t'))
            f.push_back(unescape(x));
        EvalEntry e;
        bool ok = false;
        if (f[0] == "default" && f.size() <= 5) {
            ok = answer_of(f, 1, e.answer);
            if (ok)
                s.fallback = e;
        } else if (f.size() >= 5) {
            ok = answer_of(f, 3, e.answer);
            if (ok)
                s.table[{f[0], f[1], f[2]}] = e;
        }
        if (!ok) {
            if (why)
                *why = path + ":" + std::to_string(no) + ": not a table line";
            return false;
        }
    }
    return true;
}

// Parameters of the scenario:
//   apps=NAME:P1:P2:P3:P4:P5:CAPTION:FLAG[;...]   the first step's list
//   first_state=3 second_state=20 list_text=TEXT error_text=TEXT
//   start=3101[,1001,2000,1003,...]                  messages before 1004
//   fail=TEXT                                        3106 in place of 1004
//   exit_at=N exit_code=C exit_text=TEXT             3107 (0: in place of 1004)
//   close_at=N wrong_number_at=N wrong_number=NUM withhold_at=N withhold_ms=MS
//   adm_at=N adm_resend=0|1 bad_result_at=N          faults of the n-th evaluation's answer
//   mask=WORD                                        the reply to 3105
//   mask_fault_at=N mask_fault=close|exit|wrong      in place of the n-th answer to 3105
//   default_kind=text|number default_value=V         the answer for missing keys
//   table=PATH                                       the table file (the program's --table)
//   wait_ms=MS                                       the logic's wait for the host
//   reattach_ms=MS                                   its wait for a broken host to reattach
//   sessions=N                                       hosts served before the end (default 1)
EvalhostScript evalhost_script(const Params& p) {
    EvalhostScript s;
    if (auto it = p.find("apps"); it != p.end()) {
        for (const std::string& a : split(it->second, ';')) {
            std::vector<std::string> f = split(a, ':');
            f.resize(8);
            s.apps.push_back(app_record(f[0], {f[1], f[2], f[3], f[4], f[5]}, f[6],
                                        f[7].empty() ? 'V' : f[7][0]));
        }
    }
    s.first_state = int_param(p, "first_state", 3);
    s.second_state = int_param(p, "second_state", 20);
    s.list_text = str_param(p, "list_text", s.list_text);
    s.error_text = str_param(p, "error_text", s.error_text);
    if (auto it = p.find("start"); it != p.end()) {
        s.start.clear();
        for (const std::string& n : split(it->second, ','))
            if (!n.empty())
                s.start.push_back(start_message(std::atoi(n.c_str())));
    }
    if (auto it = p.find("fail"); it != p.end())
        s.faults.logic_failed = it->second;
    s.faults.exit_at = int_param(p, "exit_at", -1);
    s.faults.exit.code = int_param(p, "exit_code", 0);
    s.faults.exit.last_merrno = str_param(p, "exit_text", "");
    s.faults.close_at = int_param(p, "close_at", 0);
    s.faults.wrong_number_at = int_param(p, "wrong_number_at", 0);
    s.faults.wrong_number = uint16_t(int_param(p, "wrong_number", MSG_NO_MSG_MASK));
    s.faults.withhold_at = int_param(p, "withhold_at", 0);
    s.faults.withhold = ms(int_param(p, "withhold_ms", 1000));
    s.faults.adm_at = int_param(p, "adm_at", 0);
    s.faults.adm.resend_ack = int_param(p, "adm_resend", 1) != 0;
    s.faults.bad_result_at = int_param(p, "bad_result_at", 0);
    s.faults.mask_fault_at = int_param(p, "mask_fault_at", 0);
    s.faults.mask_fault = str_param(p, "mask_fault", "");
    s.mask_answer = int_param(p, "mask", 0);
    std::string kind = str_param(p, "default_kind", "text");
    std::vector<std::string> def = {kind,
                                    str_param(p, "default_value", kind == "number" ? "0" : "")};
    answer_of(def, 0, s.fallback.answer);
    s.wait = ms(int_param(p, "wait_ms", 60000));
    s.reattach_wait = ms(int_param(p, "reattach_ms", 2000));
    s.sessions = int_param(p, "sessions", 1);
    return s;
}

LauncherScript evalhost_launcher(const EvalhostScript& s, std::shared_ptr<EvalhostRecord> record) {
    LauncherScript ls;
    ls.two_step = LauncherScript::TwoStep{s.first_state, s.list_text, s.apps, s.second_state};
    ls.login_state = s.first_state;
    ls.error_text = s.error_text;
    ls.server.wait = s.wait;
    ls.server.reattach_wait = s.reattach_wait;
    ls.sessions = s.sessions;
    auto script = std::make_shared<EvalhostScript>(s);
    ls.logic = [script, record](LogicPeer& lp) {
        Conversation c(lp, *script, record);
        c.run();
    };
    ls.more_record = [record](const std::vector<LauncherRequest>&) { return record->lines(); };
    return ls;
}

LauncherScript evalhost_session_scenario(const Params& p) {
    EvalhostScript s = evalhost_script(p);
    auto record = std::make_shared<EvalhostRecord>();
    if (auto it = p.find("table"); it != p.end()) {
        std::string why;
        if (!read_eval_table(it->second, s, &why))
            record->failure(why);
    }
    return evalhost_launcher(s, record);
}

EvalhostSession::EvalhostSession(const EvalhostScript& s)
    : record_(std::make_shared<EvalhostRecord>()),
      launcher_(std::make_unique<SimLauncher>(evalhost_launcher(s, record_))) {}

std::vector<std::string> EvalhostSession::failures() const {
    std::vector<std::string> v = launcher_->violations();
    for (const std::string& f : record_->failures())
        v.push_back(f);
    return v;
}

} // namespace simserver
