// The caller operations of the host link over simulated hosts, the simulator's state, its log
// and its scenario file.
#include "hostlink/host_link.h"
#include "testing/enginesim/interp.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace enginesim {

// ---- Values ----
Value Value::number(int64_t v) {
    Value x;
    x.kind = Number;
    x.n = v;
    x.text = std::to_string(v);
    return x;
}
Value Value::real(std::string t) {
    Value x;
    x.kind = Number;
    x.n = std::strtoll(t.c_str(), nullptr, 10);
    x.text = std::move(t);
    return x;
}
Value Value::text_of(std::string t) {
    Value x;
    x.kind = Text;
    x.text = std::move(t);
    return x;
}
Value Value::date(int y, int m, int d) {
    Value x;
    x.kind = Date;
    x.a = y;
    x.b = m;
    x.c = d;
    return x;
}
Value Value::time(int h, int m, int s) {
    Value x;
    x.kind = Time;
    x.a = h;
    x.b = m;
    x.c = s;
    return x;
}
Value Value::blob(std::string key) {
    Value x;
    x.kind = Blob;
    x.text = std::move(key);
    return x;
}
Value Value::memo(int32_t number) {
    Value x;
    x.kind = Memo;
    x.n = number;
    return x;
}

Answer Answer::rows(ResultSet r) {
    Answer a;
    a.kind = Result;
    a.result = std::move(r);
    return a;
}
Answer Answer::error(std::string state, std::string message) {
    Answer a;
    a.kind = Error;
    a.errors.emplace_back(std::move(state), std::move(message));
    return a;
}

const Table* Model::table(const std::string& name) const {
    for (const Table& t : tables) {
        if (t.name == name) {
            return &t;
        }
    }
    return nullptr;
}

// ---- The simulator ----
uint64_t current_thread() { return static_cast<uint64_t>(::syscall(SYS_gettid)); }

namespace {

std::string escape_field(const std::string& s) {
    std::string r;
    for (unsigned char c : s) {
        if (c == '\t') {
            r += "\\t";
        } else if (c == '\n') {
            r += "\\n";
        } else if (c == '\\') {
            r += "\\\\";
        } else if (c < 32 || c >= 127) {
            char b[8];
            std::snprintf(b, sizeof b, "\\x%02x", c);
            r += b;
        } else {
            r += static_cast<char>(c);
        }
    }
    return r;
}

} // namespace

void add_log(Sim& s, LogEntry e) {
    Sim::Impl* im = s.impl();
    std::lock_guard<std::recursive_mutex> lock(im->mu);
    if (!im->log_path.empty()) {
        std::ofstream f(im->log_path, std::ios::app);
        f << e.kind << '\t' << e.thread << '\t' << e.status << '\t' << escape_field(e.text) << '\t'
          << escape_field(e.answer) << '\n';
    }
    im->entries.push_back(std::move(e));
}

Sim::Impl* Sim::impl() {
    if (!impl_) {
        impl_ = std::make_unique<Impl>();
    }
    return impl_.get();
}

void Sim::reset() {
    Impl* im = impl();
    std::lock_guard<std::recursive_mutex> lock(im->mu);
    for (auto& [id, h] : im->hosts) {
        for (auto& [n, f] : h->files) {
            ::close(f.fd);
            ::unlink(f.path.c_str());
        }
    }
    im->hosts.clear();
    im->entries.clear();
    im->held = 0;
    im->released = false;
    model_ = Model{};
    responder_ = nullptr;
    rules_.clear();
    login_result_ = 0;
    caps_ = 11;
    caps_unknown_ = false;
    seed_ = 1;
}

void Sim::set_responder(Responder r) {
    std::lock_guard<std::recursive_mutex> lock(impl()->mu);
    responder_ = std::move(r);
}

void Sim::add_rule(Rule r) {
    std::lock_guard<std::recursive_mutex> lock(impl()->mu);
    rules_.push_back(std::move(r));
}

std::vector<LogEntry> Sim::log() const {
    std::lock_guard<std::recursive_mutex> lock(impl_->mu);
    return impl_->entries;
}

std::vector<LogEntry> Sim::log(const std::string& kind) const {
    std::lock_guard<std::recursive_mutex> lock(impl_->mu);
    std::vector<LogEntry> r;
    for (const LogEntry& e : impl_->entries) {
        if (e.kind == kind) {
            r.push_back(e);
        }
    }
    return r;
}

void Sim::clear_log() {
    std::lock_guard<std::recursive_mutex> lock(impl()->mu);
    impl_->entries.clear();
}

int Sim::live_hosts() const {
    std::lock_guard<std::recursive_mutex> lock(impl_->mu);
    int n = 0;
    for (const auto& [id, h] : impl_->hosts) {
        n += h->ended ? 0 : 1;
    }
    return n;
}

bool Sim::wait_held() {
    std::unique_lock<std::recursive_mutex> lock(impl()->mu);
    return impl_->cv.wait_for(lock, std::chrono::seconds(10), [&] { return impl_->held > 0; });
}

void Sim::release() {
    std::lock_guard<std::recursive_mutex> lock(impl()->mu);
    impl_->released = true;
    impl_->cv.notify_all();
}

namespace {

std::vector<std::string> split_words(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> w;
    std::string x;
    while (in >> x) {
        w.push_back(x);
    }
    return w;
}

bool parse_value(const std::string& t, int type, Value& v) {
    if (t == "\\N") {
        v = Value::null();
        return true;
    }
    int a, b, c;
    switch (type) {
    case -8:
        if (std::sscanf(t.c_str(), "%d-%d-%d", &a, &b, &c) != 3) {
            return false;
        }
        v = Value::date(a, b, c);
        return true;
    case -9:
        if (std::sscanf(t.c_str(), "%d:%d:%d", &a, &b, &c) != 3) {
            return false;
        }
        v = Value::time(a, b, c);
        return true;
    case -4:
    case -5:
        v = Value::number(std::strtoll(t.c_str(), nullptr, 10));
        return true;
    case -6:
        v = Value::real(t);
        return true;
    case -10:
        v = Value::blob(t);
        return true;
    case -11:
        v = Value::memo(static_cast<int32_t>(std::strtol(t.c_str(), nullptr, 10)));
        return true;
    default:
        v = Value::text_of(t);
        return true;
    }
}

bool valid_blob_key(const std::string& k) {
    if (k.size() < 3) {
        return false;
    }
    for (char c : k) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z'))) {
            return false;
        }
    }
    return true;
}

std::string rest_after(const std::string& line, size_t words) {
    size_t p = 0;
    for (size_t i = 0; i < words; ++i) {
        p = line.find_first_not_of(" \t", p);
        p = line.find_first_of(" \t", p);
        if (p == std::string::npos) {
            return "";
        }
    }
    return line.substr(p + 1);
}

} // namespace

bool Sim::load_scenario(const std::string& path, std::string* error) {
    std::ifstream in(path);
    if (!in) {
        *error = "cannot read " + path;
        return false;
    }
    std::lock_guard<std::recursive_mutex> lock(impl()->mu);
    std::string line;
    int number = 0;
    Table* table = nullptr;
    Answer* result = nullptr;
    bool in_proc = false; // result is a procedure code's answer
    ProcFile* file = nullptr;
    auto fail = [&](const std::string& why) {
        *error = path + ":" + std::to_string(number) + ": " + why;
        return false;
    };
    while (std::getline(in, line)) {
        ++number;
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        const std::vector<std::string> w = split_words(line);
        if (w.empty() || w[0][0] == '#') {
            continue;
        }
        const std::string& d = w[0];
        if (result != nullptr) {
            if (d == "column" && w.size() == 3) {
                result->result.columns.push_back({w[1], std::atoi(w[2].c_str())});
            } else if (d == "row") {
                std::vector<Value> row;
                std::string rest = rest_after(line, 1);
                size_t p = 0;
                for (size_t i = 0; i < result->result.columns.size(); ++i) {
                    const size_t q = rest.find('|', p);
                    const std::string t = rest.substr(p, q == std::string::npos ? q : q - p);
                    Value v;
                    if (!parse_value(t, result->result.columns[i].type, v)) {
                        return fail("bad value " + t);
                    }
                    row.push_back(v);
                    p = q == std::string::npos ? rest.size() : q + 1;
                }
                result->result.rows.push_back(row);
            } else if (d == "output" && in_proc && w.size() >= 3) {
                Value v;
                const int slot = std::atoi(w[1].c_str());
                if (slot < 10 || !parse_value(rest_after(line, 3), std::atoi(w[2].c_str()), v)) {
                    return fail("bad output");
                }
                result->outputs[slot] = v;
            } else if (d == "end") {
                if (in_proc && result->result.columns.empty()) {
                    result->kind = Answer::Text;
                    result->text = "  0"; // form(0,3,0): no result set
                }
                result = nullptr;
                in_proc = false;
            } else {
                return fail(in_proc ? "expected output, column, row or end"
                                    : "expected column, row or end");
            }
            continue;
        }
        if (d == "user" && w.size() == 2) {
            model_.user = w[1];
        } else if (d == "login" && w.size() == 2) {
            login_result_ = std::atoi(w[1].c_str());
        } else if (d == "capabilities" && w.size() == 2) {
            caps_unknown_ = w[1] == "unknown";
            caps_ = caps_unknown_ ? 0 : std::atoi(w[1].c_str());
        } else if (d == "fillers" && w.size() == 2) {
            model_.fillers = w[1] == "on";
        } else if (d == "seed" && w.size() == 2) {
            seed_ = static_cast<uint32_t>(std::strtoul(w[1].c_str(), nullptr, 10));
        } else if (d == "table" && w.size() >= 2) {
            Table t;
            t.name = w[1];
            for (size_t i = 2; i < w.size(); ++i) {
                t.readable = t.readable && w[i] != "unreadable";
                t.real = t.real && w[i] != "unreal";
                if (w[i].rfind("comment=", 0) == 0) {
                    t.comment = w[i].substr(8);
                }
            }
            model_.tables.push_back(t);
            table = &model_.tables.back();
        } else if (d == "field" && w.size() >= 3 && table != nullptr) {
            Field f;
            f.name = w[1];
            f.kind = std::atoi(w[2].c_str());
            for (size_t i = 3; i < w.size(); ++i) {
                if (w[i] == "unreadable") {
                    f.readable = false;
                } else if (w[i].rfind("join=", 0) == 0) {
                    f.join = w[i].substr(5);
                } else if (w[i].rfind("comment=", 0) == 0) {
                    f.comment = w[i].substr(8);
                } else if (w[i].rfind("length=", 0) == 0) {
                    f.length = std::atoi(w[i].c_str() + 7);
                }
            }
            table->fields.push_back(f);
        } else if (d == "index" && w.size() >= 3 && table != nullptr) {
            // index NAME [unique] FIELD[:D][@JOIN]...
            Index x;
            x.name = w[1];
            size_t i = 2;
            if (w[i] == "unique") {
                x.unique = true;
                ++i;
            }
            for (; i < w.size(); ++i) {
                IndexField f;
                std::string s = w[i];
                const size_t at = s.find('@');
                if (at != std::string::npos) {
                    f.join = s.substr(at + 1);
                    s.resize(at);
                }
                if (s.size() > 2 && s.compare(s.size() - 2, 2, ":D") == 0) {
                    f.ascending = false;
                    s.resize(s.size() - 2);
                }
                f.field = s;
                x.fields.push_back(f);
            }
            table->indexes.push_back(x);
        } else if (d == "blob" && w.size() == 3) {
            if (!valid_blob_key(w[1]) || w[2].size() % 2 != 0) {
                return fail("bad blob");
            }
            std::string bytes;
            for (size_t i = 0; i < w[2].size(); i += 2) {
                bytes.push_back(
                    static_cast<char>(std::strtoul(w[2].substr(i, 2).c_str(), nullptr, 16)));
            }
            model_.blobs[w[1]] = bytes;
        } else if (d == "procfile" && w.size() >= 2) {
            ProcFile& f = model_.proc_files[w[1]];
            f = ProcFile{};
            for (size_t i = 2; i < w.size(); ++i) {
                if (w[i] == "signed") {
                    f.is_signed = true;
                } else if (w[i].rfind("error=", 0) == 0) {
                    f.open_error = std::atoi(w[i].c_str() + 6);
                }
            }
            file = &f;
        } else if (d == "procacc") {
            model_.proc_acc_defined = true;
            for (size_t i = 1; i < w.size(); ++i) {
                if (w[i].rfind("refuse=", 0) != 0) {
                    return fail("bad procacc");
                }
                model_.proc_acc_refused.insert(w[i].substr(7));
            }
        } else if (d == "aproc" && w.size() == 3) {
            model_.a_proc[w[1]].insert(w[2]);
        } else if (d == "line" && file != nullptr) {
            file->content += (line.size() > 5 ? line.substr(5) : std::string()) + "\n";
        } else if (d == "memo" && w.size() >= 2) {
            model_.memos[std::atoi(w[1].c_str())] = rest_after(line, 2);
        } else if (d == "rule" && w.size() >= 2) {
            Rule r;
            r.match = w[1];
            for (size_t i = 2; i < w.size(); ++i) {
                const size_t eq = w[i].find('=');
                const std::string k = w[i].substr(0, eq);
                const int v = eq == std::string::npos ? 0 : std::atoi(w[i].c_str() + eq + 1);
                if (k == "nth") {
                    r.nth = v;
                } else if (k == "error") {
                    r.engine_error = v;
                } else if (k == "exit") {
                    r.exit_code = v;
                } else if (k == "delay") {
                    r.delay_ms = v;
                } else {
                    return fail("bad rule " + k);
                }
            }
            rules_.push_back(r);
        } else if (d == "result" && w.size() >= 2) {
            Answer& a = model_.canned[rest_after(line, 1)];
            a = Answer{};
            a.kind = Answer::Result;
            result = &a;
        } else if (d == "proc" && w.size() >= 2) {
            model_.proc_code.emplace_back(rest_after(line, 1), Answer{});
            result = &model_.proc_code.back().second;
            result->kind = Answer::Result;
            in_proc = true;
        } else if (d == "error" || d == "text") {
            const std::string rest = rest_after(line, 1);
            const size_t t1 = rest.find('\t');
            if (t1 == std::string::npos) {
                return fail("expected a tab");
            }
            Answer& a = model_.canned[rest.substr(0, t1)];
            if (d == "text") {
                a = Answer{};
                a.kind = Answer::Text;
                a.text = rest.substr(t1 + 1);
            } else {
                const size_t t2 = rest.find('\t', t1 + 1);
                if (t2 == std::string::npos) {
                    return fail("expected STATE<TAB>MESSAGE");
                }
                if (a.kind != Answer::Error) {
                    a = Answer{};
                    a.kind = Answer::Error;
                }
                a.errors.emplace_back(rest.substr(t1 + 1, t2 - t1 - 1), rest.substr(t2 + 1));
            }
        } else {
            return fail("unknown directive " + d);
        }
    }
    if (result != nullptr) {
        return fail("result without end");
    }
    return true;
}

Sim& sim() {
    static Sim* s = [] {
        Sim* x = new Sim;
        x->reset();
        if (const char* log = std::getenv("ZORVA_ENGINESIM_LOG")) {
            x->impl()->log_path = log;
        }
        if (const char* path = std::getenv("ZORVA_ENGINESIM")) {
            std::string error;
            if (!x->load_scenario(path, &error)) {
                std::fprintf(stderr, "enginesim: %s\n", error.c_str());
                add_log(*x, {"fault", "scenario: " + error, "", 0, current_thread(), 0});
            }
        }
        return x;
    }();
    return *s;
}

} // namespace enginesim

// ---- The caller operations ----
using enginesim::Host;
using enginesim::LogEntry;

namespace {

char g_mapping_mark; // link->mapping of a link with a simulated host

enginesim::Sim::Impl* impl() { return enginesim::sim().impl(); }

Host* host_of(const HostLink* link) {
    if (link == nullptr || link->mapping == nullptr) {
        return nullptr;
    }
    auto it = impl()->hosts.find(static_cast<int>(link->mapping_id));
    return it == impl()->hosts.end() ? nullptr : it->second.get();
}

void log_entry(const char* kind, std::string text, std::string answer, int status, int host) {
    enginesim::add_log(enginesim::sim(), {kind, std::move(text), std::move(answer), status,
                                          enginesim::current_thread(), host});
}

// One request on a host: marks it in flight (a second one at the same time is a fault) and
// applies the rules whose match it meets.
class Exchange {
  public:
    Exchange(Host* h, const std::string& text) : h_(h) {
        if (h_->in_flight.fetch_add(1) != 0) {
            log_entry("fault", "overlapping requests on one link: " + text, "", 0, h_->id);
        }
        apply_rules(text);
    }
    ~Exchange() { h_->in_flight.fetch_sub(1); }
    int engine_error = 0;
    int exit_code = -1;

  private:
    void apply_rules(const std::string& text) {
        enginesim::Sim& s = enginesim::sim();
        auto* im = impl();
        int delay = 0;
        bool hold = false;
        {
            std::lock_guard<std::recursive_mutex> lock(im->mu);
            for (enginesim::Rule& r : s.rules()) {
                if (r.match != "*" && text.find(r.match) == std::string::npos) {
                    continue;
                }
                if (++r.seen != r.nth) {
                    continue;
                }
                delay += r.delay_ms;
                hold = hold || r.hold;
                if (r.engine_error != 0) {
                    engine_error = r.engine_error;
                }
                if (r.exit_code >= 0) {
                    exit_code = r.exit_code;
                }
            }
        }
        if (delay > 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(delay));
        }
        if (hold) {
            std::unique_lock<std::recursive_mutex> lock(im->mu);
            ++im->held;
            im->cv.notify_all();
            im->cv.wait_for(lock, std::chrono::seconds(10), [&] { return im->released; });
            --im->held;
        }
    }
    Host* h_;
};

// Ends the host as its process would end: every later request finds it gone.
void end_host(Host* h, int code) {
    h->ended = true;
    h->exit_code = code;
}

int eval(HostLink* link, const char* expression, std::string& answer, size_t capacity,
         const char* kind) {
    auto* im = impl();
    Host* h;
    const std::string text = expression != nullptr ? expression : "";
    {
        std::lock_guard<std::recursive_mutex> lock(im->mu);
        h = host_of(link);
        if (h == nullptr || h->ended) {
            // A host that has ended answers nothing; the request is still recorded.
            log_entry(kind, text, "", 722, h != nullptr ? h->id : 0);
            return 722;
        }
    }
    int error;
    {
        Exchange x(h, text);
        std::lock_guard<std::recursive_mutex> lock(im->mu);
        h->link_status = 0;
        if (x.exit_code >= 0) {
            end_host(h, x.exit_code);
            log_entry(kind, text, "", 722, h->id);
            return 722;
        }
        error = x.engine_error;
        if (error == 0) {
            error = enginesim::interpret(enginesim::sim(), *h, text, capacity, answer);
        } else {
            answer.clear();
        }
        if (answer.size() > capacity) {
            answer.resize(capacity);
        }
        h->engine_error = error;
        log_entry(kind, text, answer, error, h->id);
    }
    if (error == 731) {
        HostLinkStop(link);
        return 731;
    }
    return 0;
}

} // namespace

extern "C" {

int32_t HostOpenSession(HostLink* link, SessionOpenParams* params, const char* folder) {
    (void)folder;
    if (link == nullptr) {
        return 729;
    }
    enginesim::Sim& s = enginesim::sim();
    auto* im = impl();
    std::lock_guard<std::recursive_mutex> lock(im->mu);
    if (link->mapping != nullptr) {
        return 723;
    }
    char b[512];
    const char* pw = params->password != nullptr ? params->password : "";
    std::snprintf(b, sizeof b,
                  "mode=%d application=%s user=%s password=<%zu> flags=0x%x handshake=%d "
                  "database=%s level=%d",
                  params->mode, params->application ? params->application : "",
                  params->user ? params->user : "", std::strlen(pw), params->flags,
                  params->handshake, params->database ? params->database : "", link->message_level);
    const int result = s.login_result();
    const int id = im->next_host++;
    log_entry("open", b, "", result, result == 0 ? id : 0);
    if (result != 0) {
        return result;
    }
    auto h = std::make_unique<Host>();
    h->id = id;
    h->level = link->message_level;
    h->rng.seed(s.seed() + static_cast<uint32_t>(id) - 1);
    im->hosts[id] = std::move(h);
    link->mapping = &g_mapping_mark;
    link->mapping_id = static_cast<uint32_t>(id);
    link->peer_pid = static_cast<uint32_t>(id);
    return 0;
}

void HostLinkStop(HostLink* link) {
    auto* im = impl();
    std::lock_guard<std::recursive_mutex> lock(im->mu);
    if (link == nullptr || link->mapping == nullptr) {
        return;
    }
    auto it = im->hosts.find(static_cast<int>(link->mapping_id));
    if (it != im->hosts.end()) {
        log_entry("stop", "", "", 0, it->first);
        for (auto& [n, f] : it->second->files) {
            ::close(f.fd);
            ::unlink(f.path.c_str());
        }
        im->hosts.erase(it);
    }
    link->mapping = nullptr;
    link->mapping_id = 0;
}

int32_t HostSetMsgLevel(HostLink* link, int32_t level) {
    if (link == nullptr) {
        return 729;
    }
    const int32_t previous = link->message_level;
    if (level < 0 || level > 2) {
        return previous;
    }
    auto* im = impl();
    Host* h;
    {
        std::lock_guard<std::recursive_mutex> lock(im->mu);
        h = host_of(link);
    }
    link->message_level = level;
    if (h != nullptr && !h->ended && level != previous) {
        Exchange x(h, "level");
        std::lock_guard<std::recursive_mutex> lock(im->mu);
        h->level = level;
        log_entry("level", std::to_string(level), "", 0, h->id);
    }
    return previous;
}

int32_t HostEvalText(HostLink* link, char* buffer, int32_t size, const char* expression,
                     int32_t call_number) {
    (void)call_number;
    std::string answer;
    const size_t capacity = size > 0 ? static_cast<size_t>(size) - 1 : 0;
    const int32_t r = eval(link, expression, answer, capacity, "text");
    if (buffer != nullptr && size > 0) {
        std::memcpy(buffer, answer.data(), answer.size());
        buffer[answer.size()] = 0;
    }
    return r;
}

int32_t HostEvalNumber(HostLink* link, double* result, const char* expression,
                       int32_t call_number) {
    (void)call_number;
    std::string answer;
    const int32_t r = eval(link, expression, answer, 3136, "number");
    if (result != nullptr) {
        *result = r == 0 ? std::strtod(answer.c_str(), nullptr) : 0.0;
    }
    return r;
}

int32_t HostLastStatus(HostLink* link) {
    auto* im = impl();
    std::lock_guard<std::recursive_mutex> lock(im->mu);
    Host* h = host_of(link);
    if (h == nullptr) {
        return 722;
    }
    if (h->ended) {
        return h->exit_code == 0 ? 722 : h->exit_code;
    }
    return h->link_status != 0 ? h->link_status : h->engine_error;
}

int32_t HostGetCapabilities(HostLink* link, int32_t* unknown, int32_t* capabilities) {
    if (unknown != nullptr) {
        *unknown = 0;
    }
    if (capabilities != nullptr) {
        *capabilities = 0;
    }
    auto* im = impl();
    Host* h;
    {
        std::lock_guard<std::recursive_mutex> lock(im->mu);
        h = host_of(link);
        if (h == nullptr || h->ended) {
            return 722;
        }
    }
    Exchange x(h, "capabilities");
    std::lock_guard<std::recursive_mutex> lock(im->mu);
    enginesim::Sim& s = enginesim::sim();
    if (s.capabilities_unknown()) {
        if (unknown != nullptr) {
            *unknown = 1;
        }
    } else if (capabilities != nullptr) {
        *capabilities = s.capabilities();
    }
    log_entry("caps", "", std::to_string(s.capabilities_unknown() ? -1 : s.capabilities()), 0,
              h->id);
    return 0;
}

int32_t HostReadBlob(HostLink* link, int32_t file, const char* key, int32_t* size_high,
                     int32_t* size_low) {
    auto* im = impl();
    Host* h;
    {
        std::lock_guard<std::recursive_mutex> lock(im->mu);
        h = host_of(link);
        if (h == nullptr || h->ended) {
            return 722;
        }
    }
    const std::string k = key != nullptr ? key : "";
    Exchange x(h, "blob " + k);
    std::lock_guard<std::recursive_mutex> lock(im->mu);
    if (key == nullptr || k.empty() || k.size() > HB_BLOB_KEY_MAX) {
        log_entry("blob", k, "", 745, h->id);
        return 745;
    }
    auto f = h->files.find(file);
    auto b = enginesim::sim().model().blobs.find(k);
    if (f == h->files.end() || b == enginesim::sim().model().blobs.end() ||
        ::ftruncate(f->second.fd, 0) != 0 ||
        ::pwrite(f->second.fd, b->second.data(), b->second.size(), 0) !=
            static_cast<ssize_t>(b->second.size()) ||
        ::lseek(f->second.fd, 0, SEEK_SET) != 0) {
        log_entry("blob", k + " file " + std::to_string(file), "", -1, h->id);
        return -1;
    }
    const uint64_t size = b->second.size();
    if (size_high != nullptr) {
        *size_high = static_cast<int32_t>(size >> 32);
    }
    if (size_low != nullptr) {
        *size_low = static_cast<int32_t>(size & 0xFFFFFFFFu);
    }
    log_entry("blob", k + " file " + std::to_string(file), std::to_string(size), 0, h->id);
    return 0;
}

int32_t HostCreateTempFile(HostLink* link, int* handle) {
    if (handle != nullptr) {
        *handle = -1;
    }
    auto* im = impl();
    Host* h;
    {
        std::lock_guard<std::recursive_mutex> lock(im->mu);
        h = host_of(link);
        if (h == nullptr || h->ended || handle == nullptr) {
            return -1;
        }
    }
    Exchange x(h, "tempfile");
    std::lock_guard<std::recursive_mutex> lock(im->mu);
    const char* dir = std::getenv("TMPDIR");
    std::string path = std::string(dir != nullptr && *dir ? dir : "/tmp") + "/enginesim-XXXXXX";
    const int fd = ::mkostemp(path.data(), O_CLOEXEC);
    if (fd < 0) {
        log_entry("tempfile", path, "", -1, h->id);
        return -1;
    }
    const int dup = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (dup < 0) {
        ::close(fd);
        ::unlink(path.c_str());
        return -1;
    }
    const int number = im->next_file++;
    h->files[number] = {fd, path};
    *handle = dup;
    log_entry("tempfile", path, std::to_string(number), 0, h->id);
    return number;
}

int32_t HostCloseTempFile(HostLink* link, int32_t* file, int* handle) {
    if (handle != nullptr && *handle >= 0) {
        ::close(*handle);
        *handle = -1;
    }
    if (file == nullptr || *file == -1) {
        return 0;
    }
    auto* im = impl();
    Host* h;
    {
        std::lock_guard<std::recursive_mutex> lock(im->mu);
        h = host_of(link);
    }
    const int32_t number = *file;
    *file = -1;
    if (h == nullptr || h->ended) {
        return -1;
    }
    Exchange x(h, "closefile");
    std::lock_guard<std::recursive_mutex> lock(im->mu);
    auto f = h->files.find(number);
    if (f != h->files.end()) {
        ::close(f->second.fd);
        ::unlink(f->second.path.c_str());
        h->files.erase(f);
    }
    log_entry("closefile", std::to_string(number), "", 0, h->id);
    return 0;
}

int32_t HostReadTempFile(int handle, void* buffer, int32_t count) {
    if (count < 0) {
        return -1;
    }
    ssize_t n;
    do {
        n = ::read(handle, buffer, static_cast<size_t>(count));
    } while (n < 0 && errno == EINTR);
    return n < 0 ? -1 : static_cast<int32_t>(n);
}

} // extern "C"
