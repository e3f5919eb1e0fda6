#include "testing/simserver/launcher.h"
#include "testing/simserver/evalhost_session.h"
#include "testing/simserver/jterm.h"

#include <algorithm>
#include <cstring>

namespace simserver {

using netpeer::append32;
using netpeer::get16;
using netpeer::get32;
using netpeer::put16;
using netpeer::put32;

namespace {

void put_text(Bytes& b, size_t at, size_t room, const std::string& s) {
    size_t n = std::min(s.size(), room - 1);
    std::memcpy(b.data() + at, s.data(), n);
}

std::string get_text(const Bytes& b, size_t at, size_t room) {
    size_t end = at;
    while (end < at + room && end < b.size() && b[end] != 0)
        ++end;
    return std::string(b.begin() + at, b.begin() + end);
}

} // namespace

WorkHeader parse_work_header(const uint8_t* p) {
    WorkHeader h;
    std::memcpy(h.reserved0, p, 8);
    h.minus_one = int32_t(get32(p + 8));
    h.length = get32(p + 12);
    h.length2 = get32(p + 16);
    h.reserved20 = get32(p + 20);
    h.code = int32_t(get32(p + 24));
    h.one = p[28];
    std::memcpy(h.reserved29, p + 29, 3);
    return h;
}

Bytes build_work(int32_t code, const Bytes& payload) {
    Bytes b(kWorkHeader, 0);
    put32(b.data() + 8, 0xFFFFFFFFu);
    put32(b.data() + 12, uint32_t(payload.size()));
    put32(b.data() + 16, uint32_t(payload.size()));
    put32(b.data() + 24, uint32_t(code));
    b[28] = 1;
    b.insert(b.end(), payload.begin(), payload.end());
    return b;
}

// LoginRecord fields: offset and room of each text.
namespace {
struct TextField {
    size_t at, room;
    std::string LoginRecord::*field;
};
const TextField kLoginTexts[] = {
    {29, 31, &LoginRecord::group},
    {60, 31, &LoginRecord::application},
    {91, 51, &LoginRecord::local_address},
    {142, 16, &LoginRecord::computer},
    {158, 32, &LoginRecord::user},
    {190, 25, &LoginRecord::as_ActionMenuAcronym},
    {215, 16, &LoginRecord::as_ActionMenuPth},
    {231, 145, &LoginRecord::as_appInfoInitParam},
    {376, 25, &LoginRecord::as_noticeRef},
    {401, 49, &LoginRecord::as_zorvaServerId},
    {470, 501, &LoginRecord::as_params},
};
} // namespace

Bytes build_login(const LoginRecord& r) {
    Bytes b(kLoginRecord, 0);
    for (int i = 0; i < 5; ++i)
        put32(b.data() + 4 * i, uint32_t(r.values[i]));
    put32(b.data() + 20, r.continuation);
    b[26] = r.b26;
    b[27] = r.b27;
    b[28] = r.mode;
    for (const TextField& t : kLoginTexts)
        put_text(b, t.at, t.room, r.*t.field);
    std::copy_n(r.mode2.begin(), std::min<size_t>(20, r.mode2.size()), b.begin() + 450);
    return b;
}

std::optional<LoginRecord> parse_login(const Bytes& p) {
    if (p.size() != kLoginRecord)
        return std::nullopt;
    LoginRecord r;
    for (int i = 0; i < 5; ++i)
        r.values[i] = int32_t(get32(p.data() + 4 * i));
    r.continuation = get32(p.data() + 20);
    r.b26 = p[26];
    r.b27 = p[27];
    r.mode = p[28];
    for (const TextField& t : kLoginTexts)
        r.*t.field = get_text(p, t.at, t.room);
    r.mode2.assign(p.begin() + 450, p.begin() + 470);
    return r;
}

Bytes build_result(const ResultHeader& h, const Bytes& data) {
    Bytes b(kResultHeader, 0);
    put32(b.data() + 8, uint32_t(h.state));
    put32(b.data() + 12, uint32_t(h.launcher_id));
    put32(b.data() + 16, uint32_t(h.logic_id));
    put32(b.data() + 20, uint32_t(h.logic_number));
    put32(b.data() + 24, uint32_t(h.continuation));
    put32(b.data() + 28, uint32_t(h.im_port));
    put32(b.data() + 32, h.data_length);
    put_text(b, 37, 31, h.cluster_app);
    put_text(b, 68, kResultHeader - 68, h.refusal);
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

std::optional<ResultHeader> parse_result(const Bytes& p, Bytes* data) {
    if (p.size() < kResultHeader)
        return std::nullopt;
    ResultHeader h;
    h.state = int32_t(get32(p.data() + 8));
    h.launcher_id = int32_t(get32(p.data() + 12));
    h.logic_id = int32_t(get32(p.data() + 16));
    h.logic_number = int32_t(get32(p.data() + 20));
    h.continuation = int32_t(get32(p.data() + 24));
    h.im_port = int32_t(get32(p.data() + 28));
    h.data_length = get32(p.data() + 32);
    h.cluster_app = get_text(p, 37, 31);
    h.refusal = get_text(p, 68, kResultHeader - 68);
    if (p.size() != kResultHeader + uint64_t(h.data_length))
        return std::nullopt;
    if (data)
        data->assign(p.begin() + kResultHeader, p.end());
    return h;
}

Bytes build_list(const ListHeader& h, const Bytes& data) {
    Bytes b(kListHeader, 0);
    put32(b.data() + 8, uint32_t(h.state));
    put32(b.data() + 12, uint32_t(h.continuation));
    put32(b.data() + 16, uint32_t(h.count));
    put32(b.data() + 20, h.data_length);
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

std::optional<ListHeader> parse_list(const Bytes& p, Bytes* data) {
    if (p.size() < kListHeader)
        return std::nullopt;
    ListHeader h;
    h.state = int32_t(get32(p.data() + 8));
    h.continuation = int32_t(get32(p.data() + 12));
    h.count = int32_t(get32(p.data() + 16));
    h.data_length = get32(p.data() + 20);
    if (p.size() != kListHeader + uint64_t(h.data_length))
        return std::nullopt;
    if (data)
        data->assign(p.begin() + kListHeader, p.end());
    return h;
}

Bytes group_record(const std::string& name, const std::string& text, char letter) {
    Bytes b(kListRecord, 0);
    put_text(b, 0, 31, name);
    put_text(b, 31, 101, text);
    b[132] = uint8_t(letter);
    return b;
}

Bytes app_record(const std::string& name, const std::vector<std::string>& texts31,
                 const std::string& text101, char letter) {
    Bytes b(kListRecord, 0);
    put_text(b, 0, 31, name);
    for (size_t i = 0; i < texts31.size() && i < 5; ++i)
        put_text(b, 31 + 31 * i, 31, texts31[i]);
    put_text(b, 186, 101, text101);
    b[287] = uint8_t(letter);
    return b;
}

Bytes state3_data(const std::string& text, const std::vector<Bytes>& records) {
    Bytes b(105, 0);
    put32(b.data(), uint32_t(records.size()));
    put_text(b, 4, 101, text);
    for (const Bytes& r : records)
        b.insert(b.end(), r.begin(), r.end());
    return b;
}

Bytes build_session(const SessionRecord& s) {
    Bytes b(kSessionRecord, 0);
    put32(b.data(), uint32_t(s.launcher_id));
    put32(b.data() + 4, uint32_t(s.logic_id));
    put32(b.data() + 8, uint32_t(s.logic_number));
    put32(b.data() + 12, uint32_t(s.key));
    b[16] = s.kind;
    put_text(b, 17, 65, s.text);
    return b;
}

std::optional<SessionRecord> parse_session(const Bytes& p) {
    if (p.size() != kSessionRecord)
        return std::nullopt;
    SessionRecord s;
    s.launcher_id = int32_t(get32(p.data()));
    s.logic_id = int32_t(get32(p.data() + 4));
    s.logic_number = int32_t(get32(p.data() + 8));
    s.key = int32_t(get32(p.data() + 12));
    s.kind = p[16];
    s.text = get_text(p, 17, 65);
    return s;
}

Bytes build_dump(const std::string& group, const std::string& path, const std::string& format) {
    Bytes b(6, 0);
    put16(b.data(), 0);
    put16(b.data() + 2, uint16_t(group.size() + 1));
    put16(b.data() + 4, uint16_t(group.size() + path.size() + 2));
    for (const std::string* s : {&group, &path, &format}) {
        b.insert(b.end(), s->begin(), s->end());
        b.push_back(0);
    }
    b.push_back(0);
    return b;
}

std::optional<DumpRequest> parse_dump(const Bytes& p) {
    if (p.size() < 6)
        return std::nullopt;
    DumpRequest d;
    for (int i = 0; i < 3; ++i)
        d.offsets[i] = get16(p.data() + 2 * i);
    // The strings follow one another from byte 6; each offset must point at its own.
    size_t at = 6;
    std::string* out[3] = {&d.group, &d.path, &d.format};
    d.offsets_ok = true;
    for (int i = 0; i < 3; ++i) {
        if (at >= p.size())
            return std::nullopt;
        if (d.offsets[i] != at - 6)
            d.offsets_ok = false;
        auto nul = std::find(p.begin() + at, p.end(), uint8_t(0));
        if (nul == p.end())
            return std::nullopt;
        *out[i] = std::string(p.begin() + at, nul);
        at = size_t(nul - p.begin()) + 1;
    }
    if (p.size() != d.group.size() + d.path.size() + d.format.size() + 10)
        d.offsets_ok = false;
    return d;
}

// ---- SimLauncher ----

SimLauncher::SimLauncher(LauncherScript script)
    : s_(std::move(script)), logic_(std::make_shared<LogicRecord>()) {
    logic_->expect_sessions(s_.sessions);
    netpeer::ServerOptions so = s_.server;
    so.handler = [this](const netpeer::Request& r) { return answer(r); };
    net_ = std::make_unique<netpeer::ScriptedServer>(so);
}

void SimLauncher::violation(const std::string& s) {
    std::lock_guard<std::mutex> g(m_);
    violations_.push_back(s);
}

netpeer::Reply SimLauncher::reply(int32_t code, const Bytes& payload, bool faulty, bool last) {
    netpeer::Reply r;
    r.data = build_work(code, payload);
    const LauncherFaults& f = s_.faults;
    if (faulty) {
        if (f.reply_code)
            put32(r.data.data() + 24, uint32_t(*f.reply_code));
        if (f.header_length)
            put32(r.data.data() + 12, *f.header_length);
        if (f.cut_payload && *f.cut_payload < payload.size())
            r.data.resize(kWorkHeader + *f.cut_payload);
    }
    r.close_after = last;
    return r;
}

netpeer::Reply SimLauncher::answer(const netpeer::Request& r) {
    LauncherRequest q;
    q.connection = r.connection;
    q.work_id = r.work_id;
    if (r.data.size() < kWorkHeader) {
        violation("request shorter than its work header");
        return reply(2, {}, false, true);
    }
    q.head8.assign(r.data.begin(), r.data.begin() + 8);
    q.header = parse_work_header(r.data.data());
    q.payload.assign(r.data.begin() + kWorkHeader, r.data.end());
    int32_t code = q.header.code;
    if (std::any_of(q.head8.begin(), q.head8.end(), [](uint8_t b) { return b != 0; }))
        violation("request bytes 0-7 are not 0");
    if (q.header.minus_one != -1)
        violation("request i32 at 8 is not -1");
    if (q.header.length != q.payload.size() || q.header.length2 != q.payload.size())
        violation("request lengths at 12 and 16 differ from the payload");

    size_t k = 0;
    int32_t handed = 0;
    {
        std::lock_guard<std::mutex> g(m_);
        k = piece_[r.connection]++;
        handed = handed_.count(r.connection) ? handed_[r.connection] : 0;
    }
    bool faulty = s_.fault_code && *s_.fault_code == code && k == s_.faults.on_piece;
    auto pick = [&](const std::vector<Piece>& v) {
        return v.empty() ? Piece{} : v[std::min(k, v.size() - 1)];
    };
    auto hand = [&](int32_t id) {
        std::lock_guard<std::mutex> g(m_);
        handed_[r.connection] = id;
    };
    std::optional<netpeer::Reply> out;
    if (code == TRLN_LOGIN) {
        q.login = parse_login(q.payload);
        if (!q.login) {
            violation("201 payload is not a 971-byte login record");
        } else {
            q.continuation = q.login->continuation;
            if (int32_t(q.continuation) != handed)
                violation("201 continuation id " + std::to_string(int32_t(q.continuation)) +
                          " is not the one handed out (" + std::to_string(handed) + ")");
        }
        ResultHeader h;
        h.state = s_.login_state;
        if (!s_.chosen_application.empty() && q.login &&
            q.login->application == s_.chosen_application)
            h.state = 20;
        if (s_.two_step && q.login)
            h.state = q.login->application.empty() ? s_.two_step->first_state
                                                   : s_.two_step->second_state;
        if (!s_.login_states.empty()) {
            std::size_t logins = 0;
            {
                std::lock_guard<std::mutex> g(m_);
                for (const LauncherRequest& seen : requests_)
                    logins += seen.header.code == TRLN_LOGIN ? 1 : 0;
            }
            h.state = s_.login_states[std::min(logins, s_.login_states.size() - 1)];
        }
        h.launcher_id = s_.launcher_id;
        h.logic_id = s_.logic_id;
        h.logic_number = s_.logic_number;
        Bytes data;
        bool last = true;
        if (h.state == 20) {
            // The logic's connection: no data.
        } else if (h.state == 3 && s_.two_step) {
            data = state3_data(s_.two_step->list_text, s_.two_step->apps);
            // The list is whole: a later login on this connection starts again from 0.
            hand(0);
            last = false;
        } else if (h.state == 3) {
            Piece p = pick(s_.login_pieces);
            data = p.data;
            h.continuation = p.continuation;
            hand(p.continuation);
            last = p.continuation == -1;
        } else if (h.state == 0 || h.state == 21) {
            data.assign(s_.error_text.begin(), s_.error_text.end());
        } else if (h.state == 24) {
            h.refusal = s_.error_text;
        } else if (h.state != 20) {
            data = s_.login_data;
        }
        h.data_length =
            faulty && s_.faults.data_length ? *s_.faults.data_length : uint32_t(data.size());
        out = reply(TRLN_LOGIN_RET, build_result(h, data), faulty, last);
        if (h.state == 20 && !faulty) {
            netpeer::Reply ho = hand_over(out->data, s_.logic, logic_, s_.logic_options);
            out = ho;
        }
    } else if (code == TRLN_GET_GROUPS || code == TRLN_GET_APPS) {
        bool groups = code == TRLN_GET_GROUPS;
        if (q.payload.size() != (groups ? 4u : 8u))
            violation(std::to_string(code) + " payload has the wrong length");
        if (q.payload.size() >= 4)
            q.continuation = get32(q.payload.data());
        if (!groups && q.payload.size() >= 8)
            q.group_index = get32(q.payload.data() + 4);
        if (int32_t(q.continuation) != handed)
            violation(std::to_string(code) + " continuation id is not the one handed out");
        Piece p = pick(groups ? s_.group_pieces : s_.app_pieces);
        hand(p.continuation);
        ListHeader h;
        h.state = groups ? 33 : 34;
        h.continuation = p.continuation;
        h.count = p.count;
        h.data_length =
            faulty && s_.faults.data_length ? *s_.faults.data_length : uint32_t(p.data.size());
        out = reply(groups ? TRLN_GROUPS_RET : TRLN_APPS_RET, build_list(h, p.data), faulty,
                    p.continuation == -1);
    } else if (code == TRLN_SESSION) {
        q.session = parse_session(q.payload);
        if (!q.session)
            violation("203 payload is not an 84-byte session record");
        Bytes v;
        append32(v, s_.session_value);
        out = reply(TRLN_SESSION_RET, v, faulty, true);
    } else if (code == TRLN_DUMP_GROUP) {
        q.dump = parse_dump(q.payload);
        if (!q.dump || !q.dump->offsets_ok)
            violation("209 offsets do not point at the strings");
        Bytes v;
        append32(v, uint32_t(s_.dump_result));
        out = reply(TRLN_DUMP_GROUP_RET, v, faulty, true);
    } else {
        violation("unknown request code " + std::to_string(code));
        out = reply(2, {}, false, true);
    }
    {
        std::lock_guard<std::mutex> g(m_);
        requests_.push_back(q);
    }
    cv_.notify_all();
    return *out;
}

std::vector<LauncherRequest> SimLauncher::requests() const {
    std::lock_guard<std::mutex> g(m_);
    return requests_;
}
std::vector<std::string> SimLauncher::violations() const {
    std::lock_guard<std::mutex> g(m_);
    std::vector<std::string> v = violations_;
    for (const std::string& f : logic_->faults())
        v.push_back("logic: " + f);
    return v;
}
bool SimLauncher::wait_requests(size_t n, ms timeout) const {
    std::unique_lock<std::mutex> l(m_);
    return cv_.wait_for(l, timeout, [&] { return requests_.size() >= n; });
}

std::vector<std::string> SimLauncher::record_lines() const {
    std::vector<std::string> out;
    for (const LauncherRequest& q : requests()) {
        std::string l = "request " + std::to_string(q.header.code) + " connection " +
                        std::to_string(q.connection) + " continuation " +
                        std::to_string(int32_t(q.continuation));
        if (q.login)
            l += " group " + q.login->group + " application " + q.login->application + " user " +
                 q.login->user + " level " + std::to_string(q.login->values[1]) + " b27 " +
                 std::to_string(q.login->b27) + " params '" + q.login->as_params + "'";
        out.push_back(l);
    }
    if (s_.more_record)
        for (const std::string& l : s_.more_record(requests()))
            out.push_back(l);
    for (const Frame& f : logic_->received()) {
        std::string l =
            "frame length " + std::to_string(f.length) + " flags " + std::to_string(f.flags);
        for (const Bytes& m : split_batch(f.batch).messages)
            l += " message " + std::to_string(MsgView(m).header().number);
        out.push_back(l);
    }
    if (logic_->was_peer_closed())
        out.push_back("connection ended by the terminal");
    for (const std::string& v : violations())
        out.push_back("violation " + v);
    return out;
}

// ---- scenarios ----

namespace {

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

std::vector<Piece> pieces(int n, int first_id, const std::function<Bytes(int)>& data,
                          int per_piece) {
    std::vector<Piece> v;
    for (int i = 0; i < n; ++i)
        v.push_back(Piece{data(i), i + 1 == n ? -1 : first_id + i, per_piece});
    return v;
}

// A login with the given state; state 3 in `pieces` pieces (continuation ids 7, 8, ...);
// state 20 (or a login naming the application `choose`) then hands the connection to a
// logic that sends `frames` idle frames, then `messages` messages 1000 one at a time (each
// answered by the terminal), and with `wait_close` waits (bounded) for the terminal to end
// the connection.
LauncherScript login_scenario(const Params& p) {
    LauncherScript s;
    s.login_state = int_param(p, "state", 20);
    int n = int_param(p, "pieces", 1);
    s.login_pieces = pieces(
        n, 7,
        [](int i) {
            return i == 0 ? state3_data("choose", {app_record("app0", {"a"}, "first")})
                          : app_record("app" + std::to_string(i), {"a"}, "more");
        },
        1);
    s.error_text = "refused";
    int frames = int_param(p, "frames", 1);
    int messages = int_param(p, "messages", 0);
    bool wait_close = int_param(p, "wait_close", 0) != 0;
    if (auto it = p.find("choose"); it != p.end())
        s.chosen_application = it->second;
    s.logic = [frames, messages, wait_close](LogicPeer& lp) {
        for (int i = 0; i < frames; ++i)
            lp.idle();
        for (int i = 0; i < messages; ++i)
            lp.send_batch(pack_batch({message(1000, 0, {uint8_t(i)})}));
        if (wait_close)
            lp.wait_end(ms(10000));
    };
    return s;
}

// Group and application lists in `pieces` pieces of one record each.
LauncherScript lists_scenario(const Params& p) {
    LauncherScript s;
    int n = int_param(p, "pieces", 1);
    s.group_pieces = pieces(
        n, 7, [](int i) { return group_record("group" + std::to_string(i), "g"); }, 1);
    s.app_pieces = pieces(
        n, 7, [](int i) { return app_record("app" + std::to_string(i), {"a"}, "x"); }, 1);
    return s;
}

std::map<std::string, Scenario>& registry() {
    static std::map<std::string, Scenario> r = {
        {"login", login_scenario},
        {"lists", lists_scenario},
        {"evalhost_session", evalhost_session_scenario},
        {"jterm", jterm_scenario},
    };
    return r;
}
std::mutex& registry_lock() {
    static std::mutex m;
    return m;
}

} // namespace

void register_scenario(const std::string& name, Scenario s) {
    std::lock_guard<std::mutex> g(registry_lock());
    registry()[name] = std::move(s);
}

Scenario find_scenario(const std::string& name) {
    std::lock_guard<std::mutex> g(registry_lock());
    auto it = registry().find(name);
    if (it != registry().end())
        return it->second;
    return [](const Params&) {
        LauncherScript s;
        s.login_state = 2;
        return s;
    };
}

std::vector<std::string> scenario_names() {
    std::lock_guard<std::mutex> g(registry_lock());
    std::vector<std::string> v;
    for (const auto& [name, s] : registry())
        v.push_back(name);
    return v;
}

} // namespace simserver
