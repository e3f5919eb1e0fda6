// The engine half's double: see engine_double.h.
#include "testing/sqlgate_double/engine_double.h"

#include "sqlgate/diagnostics.h"
#include "sqlgate/driver_frame.h"
#include "sqlgate/engine/engine_link.h"
#include "sqlgate/engine/query.h"
#include "basekit/int_text.h"
#include "platform/path_map.h"

#include <fcntl.h>
#include <pthread.h>
#include <string.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <map>
#include <new>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

// The engine's long types, whose values travel as files.
constexpr int16_t kEngineBlobDouble = -10;
constexpr int16_t kEngineSysMemoDouble = -11;

struct DoubleColumn {
    std::string name;
    int16_t type;
    int32_t length;
};

// A parameter marker of a scenario statement.
struct DoubleMarker {
    int16_t type;
    bool output;
    bool hidden;
    std::string name;     // "" none
    std::string own_text; // the default of a visible marker, the value of a hidden one
    bool has_own_text;
};

struct QueryObject {
    EngineContext* context;
    HandleValue handle;
    int number;
    std::vector<DoubleColumn> columns; // column 0 the row identifier
    bool described = false;
    bool open = false;
    std::vector<DoubleMarker> markers;
    size_t resume = 0; // the marker a run stopped at for data at execution
    // The result of the last run: its rows (a null entry is NULL), the current row (-1 before
    // the first fetch) and the column entries the fetch reads the current values from.
    const std::vector<std::vector<const std::string*>>* rows = nullptr;
    int64_t row = -1;
    std::vector<ResultColumn> results;
    std::vector<std::string> encoded; // integer values of the current row in the engine's form
    std::string row_number;
};

struct EngineContext {
    int number;
    int32_t references;
    std::string user;
    std::string password;
    LoginData login; // texts point into the strings below
    std::string name, group, address, cert_path;
};

namespace {

struct Answer {
    bool fails;
    int32_t status;
    std::string result;
};

struct DoubleState {
    std::string record_path;
    std::deque<int32_t> open_answers;
    std::deque<std::pair<int32_t, bool>> ping_answers; // status, the turn timed out
    std::map<std::string, Answer> eval;
    std::string dbname = "DOUBLE";
    int ping_hold = 0; // "pinghold N": the Nth EnginePing waits for EngineDoubleReleasePing
    int pings = 0;
    bool record_login = false; // "login on": each opening records what it was given
    // What QueryResultSize answers: rows of the open result, or no result set (-1 with the
    // cursor state posted), or a failed evaluation (the status posted).
    enum { kRows, kNoResult, kStatus } result_kind = kRows;
    int32_t result_value = 0;
    int next_query = 1;
    // Result columns of the texts QueryPrepare knows (without the row identifier).
    std::map<std::string, std::vector<DoubleColumn>> prepared;
    std::map<std::string, std::vector<DoubleMarker>> markers;
    // Result rows by statement text; the texts live in `texts`, NULL is a null entry.
    std::map<std::string, std::vector<std::vector<const std::string*>>> rows;
    std::deque<std::string> texts;
    // Output values by visible ordinal; absent means NULL.
    std::map<int, std::string> out_values;
    std::vector<EngineContext*> contexts;
    int next_number = 1;
};

// Made at attach, gone at detach: nothing of the double outlives the driver's unload.
DoubleState* g_state = nullptr;
pthread_mutex_t g_lock = PTHREAD_MUTEX_INITIALIZER;

// The record file's path outlives the state, so the steps of the driver's unload after the
// engine link's own detach are recorded too.
char g_record_path[4096];

void record(const std::string& line) {
    if (!g_record_path[0])
        return;
    const int fd = open(g_record_path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    const std::string text = line + "\n";
    if (write(fd, text.data(), text.size()) < 0) {
    }
    close(fd);
}

std::string text_or_none(const char* s) { return s ? s : "-"; }

// "probe heap": a block of the driver's private heap, recorded by address and given back,
// so that a test can tell that heap from the others of the process.
void probe_heap() {
    void* block = OdbcHeapAlloc(64);
    char line[64];
    snprintf(line, sizeof line, "HeapProbe block=%p", block);
    record(line);
    OdbcHeapFree(block);
}

// "NAME TYPE LENGTH; NAME TYPE LENGTH; ..."
std::vector<DoubleColumn> parse_columns(const std::string& text) {
    std::vector<DoubleColumn> out;
    std::istringstream all(text);
    for (std::string item; std::getline(all, item, ';');) {
        std::istringstream f(item);
        DoubleColumn c{"", 0, 0};
        int type = 0;
        if (f >> c.name >> type >> c.length) {
            c.type = static_cast<int16_t>(type);
            out.push_back(c);
        }
    }
    return out;
}

// "TYPE in|out|hidden NAME OWN; ..." with "-" for no name or no own text.
std::vector<DoubleMarker> parse_markers(const std::string& text) {
    std::vector<DoubleMarker> out;
    std::istringstream all(text);
    for (std::string item; std::getline(all, item, ';');) {
        std::istringstream f(item);
        int type = 0;
        std::string dir, name, own;
        if (!(f >> type >> dir >> name >> own))
            continue;
        DoubleMarker m{static_cast<int16_t>(type), dir == "out", dir == "hidden",
                       name == "-" ? "" : name, own == "-" ? "" : own, own != "-"};
        out.push_back(m);
    }
    return out;
}

// "V1|V2|...", "\\N" for NULL.
void add_row(const std::string& text, const std::string& values) {
    std::vector<const std::string*> row;
    size_t at = 0;
    while (true) {
        const size_t bar = values.find('|', at);
        const std::string v = values.substr(at, bar == std::string::npos ? std::string::npos : bar - at);
        if (v == "\\N") {
            row.push_back(nullptr);
        } else {
            g_state->texts.push_back(v);
            row.push_back(&g_state->texts.back());
        }
        if (bar == std::string::npos)
            break;
        at = bar + 1;
    }
    g_state->rows[text].push_back(row);
}

void load_scenario() {
    g_state = new DoubleState;
    g_record_path[0] = 0;
    const char* path = getenv("SQLGATE_DOUBLE_SCENARIO");
    if (!path)
        return;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        const auto space = line.find(' ');
        const std::string word = line.substr(0, space);
        const std::string rest = space == std::string::npos ? "" : line.substr(space + 1);
        const auto arrow = rest.find(" => ");
        if (word == "record") {
            g_state->record_path = rest;
            strncpy(g_record_path, rest.c_str(), sizeof g_record_path - 1);
        } else if (word == "open")
            g_state->open_answers.push_back(std::atoi(rest.c_str()));
        else if (word == "ping" && rest == "timeout")
            g_state->ping_answers.push_back({731, true});
        else if (word == "ping")
            g_state->ping_answers.push_back({std::atoi(rest.c_str()), false});
        else if (word == "probe" && rest == "heap")
            probe_heap();
        else if (word == "pinghold")
            g_state->ping_hold = std::atoi(rest.c_str());
        else if (word == "login" && rest == "on")
            g_state->record_login = true;
        else if (word == "dbname")
            g_state->dbname = rest;
        else if (word == "prepare" && arrow != std::string::npos)
            g_state->prepared[rest.substr(0, arrow)] = parse_columns(rest.substr(arrow + 4));
        else if (word == "markers" && arrow != std::string::npos)
            g_state->markers[rest.substr(0, arrow)] = parse_markers(rest.substr(arrow + 4));
        else if (word == "row" && arrow != std::string::npos)
            add_row(rest.substr(0, arrow), rest.substr(arrow + 4));
        else if (word == "rowrepeat" && arrow != std::string::npos) {
            // The rows given so far for the text, N times over.
            auto& rows = g_state->rows[rest.substr(0, arrow)];
            const auto once = rows;
            for (int n = std::atoi(rest.c_str() + arrow + 4); n > 1; --n)
                rows.insert(rows.end(), once.begin(), once.end());
        } else if (word == "outvalue" && arrow != std::string::npos)
            g_state->out_values[std::atoi(rest.c_str())] = rest.substr(arrow + 4);
        else if (word == "resultsize" && rest == "none")
            g_state->result_kind = DoubleState::kNoResult;
        else if (word == "resultsize" && rest.rfind("status ", 0) == 0) {
            g_state->result_kind = DoubleState::kStatus;
            g_state->result_value = std::atoi(rest.c_str() + 7);
        } else if (word == "resultsize") {
            g_state->result_kind = DoubleState::kRows;
            g_state->result_value = std::atoi(rest.c_str());
        } else if (word == "eval" && arrow != std::string::npos)
            g_state->eval[rest.substr(0, arrow)] = {false, 0, rest.substr(arrow + 4)};
        else if (word == "evalstatus" && arrow != std::string::npos)
            g_state->eval[rest.substr(0, arrow)] = {true, std::atoi(rest.c_str() + arrow + 4), ""};
    }
}

bool same_login(const EngineContext* c, const std::string& user, const std::string& password,
                const LoginData* l) {
    return c->user == user && c->password == password && c->login.mode == l->mode &&
           c->name == text_or_none(l->name) && c->group == text_or_none(l->group) &&
           c->address == text_or_none(l->address) && c->login.port == l->port &&
           c->cert_path == text_or_none(l->cert_path);
}

void close_context(EngineContext* c) {
    record("EngineContextClose ctx=" + std::to_string(c->number) + " user=" + c->user);
    delete c;
}

Answer evaluate(EngineContext* c, const char* script, const char* call) {
    Answer a{false, 0, ""};
    const auto it = g_state->eval.find(script ? script : "");
    if (it != g_state->eval.end())
        a = it->second;
    std::string line = std::string(call) + " ctx=" + std::to_string(c ? c->number : 0) +
                       " script=" + (script ? script : "") + " -> " +
                       std::to_string(a.fails ? a.status : 0);
    if (!a.fails)
        line += " result=" + a.result;
    record(line);
    return a;
}

struct Locked {
    Locked() { pthread_mutex_lock(&g_lock); }
    ~Locked() { pthread_mutex_unlock(&g_lock); }
};

} // namespace

const char* EngineDoubleRecordPath() noexcept { return g_record_path; }

int EngineLinkDllMain(void*, int reason) noexcept {
    try {
        Locked lock;
        if (reason == 1) {
            if (!g_state)
                load_scenario();
            record("EngineLinkDllMain 1 -> 1");
        } else if (reason == 0 && g_state) {
            for (EngineContext* c : g_state->contexts)
                close_context(c);
            g_state->contexts.clear();
            record("EngineLinkDllMain 0 -> 1");
            delete g_state;
            g_state = nullptr;
        }
    } catch (...) {
    }
    return 1;
}

void EnginePoolInit() noexcept {
    Locked lock;
    record("EnginePoolInit");
}

void EnginePoolDone() noexcept {
    Locked lock;
    record("EnginePoolDone");
}

int32_t EngineContextOpen(const void* window, int32_t window_size, const char* host_dir,
                          HandleValue handle, const char* user, const char* password,
                          int32_t one_time_password, int32_t smart_card, int32_t directory_login,
                          int32_t utf8, const LoginData* login, EngineContext** out,
                          int32_t may_prompt, int32_t may_share) noexcept {
    try {
        Locked lock;
        *out = nullptr;
        const std::string u = text_or_none(user), p = text_or_none(password);
        if (g_state->record_login) {
            const void* w = window ? *static_cast<const void* const*>(window) : nullptr;
            record("EngineLogin pwd=" + p + " otp=" + std::to_string(one_time_password) +
                   " card=" + std::to_string(smart_card) +
                   " ldap=" + std::to_string(directory_login) + " window=" +
                   std::to_string(w != nullptr) + " size=" + std::to_string(window_size) +
                   " group=" + text_or_none(login->group) +
                   " address=" + text_or_none(login->address) +
                   " port=" + std::to_string(login->port) +
                   " cert=" + text_or_none(login->cert_path) + " dir=" + text_or_none(host_dir));
        }
        std::string args =
            "user=" + u + " share=" + std::to_string(may_share) +
            " prompt=" + std::to_string(may_prompt) + " utf8=" + std::to_string(utf8) +
            " mode=" + std::to_string(login->mode) + " name=" + text_or_none(login->name);
        if (may_share)
            for (EngineContext* c : g_state->contexts)
                if (same_login(c, u, p, login)) {
                    *out = c;
                    record("EngineContextOpen " + args + " -> " + std::to_string(++c->references));
                    return c->references;
                }
        int32_t status = 0;
        if (!g_state->open_answers.empty()) {
            status = g_state->open_answers.front();
            g_state->open_answers.pop_front();
        }
        if (status != 0) {
            record("EngineContextOpen " + args + " -> -1 status=" + std::to_string(status));
            EngineErrorToDiag(handle, status);
            return -1;
        }
        auto* c = new EngineContext;
        c->number = g_state->next_number++;
        c->references = 1;
        c->user = u;
        c->password = p;
        c->name = text_or_none(login->name);
        c->group = text_or_none(login->group);
        c->address = text_or_none(login->address);
        c->cert_path = text_or_none(login->cert_path);
        c->login = *login;
        g_state->contexts.push_back(c);
        *out = c;
        record("EngineContextOpen " + args + " -> 1 ctx=" + std::to_string(c->number));
        return 1;
    } catch (...) {
        return -1;
    }
}

int32_t EngineContextRelease(HandleValue handle, EngineContext* context) noexcept {
    try {
        Locked lock;
        if (!context) {
            record("EngineContextRelease ctx=0 -> -1");
            (void)handle;
            return -1;
        }
        const int32_t left = --context->references;
        record("EngineContextRelease ctx=" + std::to_string(context->number) + " -> " +
               std::to_string(left));
        if (left == 0) {
            auto& v = g_state->contexts;
            for (auto it = v.begin(); it != v.end(); ++it)
                if (*it == context) {
                    v.erase(it);
                    break;
                }
            close_context(context);
        }
        return left;
    } catch (...) {
        return -1;
    }
}

int32_t EngineContextDbName(HandleValue, EngineContext* context, char* out) noexcept {
    Locked lock;
    if (!context || !out)
        return -1;
    strncpy(out, g_state->dbname.c_str(), 8);
    out[8] = 0;
    return 0;
}

const char* EngineContextUserName(HandleValue, EngineContext* context) noexcept {
    return context ? context->user.c_str() : nullptr;
}

int32_t EngineEvalText(EngineContext* context, char* dest, int32_t capacity,
                       const char* script) noexcept {
    try {
        Locked lock;
        const Answer a = evaluate(context, script, "EngineEvalText");
        if (a.fails)
            return a.status;
        if (dest && capacity > 0) {
            const size_t n = std::min<size_t>(a.result.size(), capacity - 1);
            memcpy(dest, a.result.data(), n);
            dest[n] = 0;
        }
        return 0;
    } catch (...) {
        return 945;
    }
}

int32_t EngineEvalNumber(EngineContext* context, const char* script, double* out) noexcept {
    try {
        Locked lock;
        const Answer a = evaluate(context, script, "EngineEvalNumber");
        if (a.fails)
            return a.status;
        if (out)
            *out = std::strtod(a.result.c_str(), nullptr);
        return 0;
    } catch (...) {
        return 945;
    }
}

namespace {
int32_t ping(EngineContext* context, const std::string& call, int32_t* timed_out = nullptr) {
    int32_t status = 0;
    bool timeout = false;
    if (!g_state->ping_answers.empty()) {
        status = g_state->ping_answers.front().first;
        timeout = g_state->ping_answers.front().second;
        g_state->ping_answers.pop_front();
    }
    if (timed_out)
        *timed_out = timeout ? 1 : 0;
    record(call + " ctx=" + std::to_string(context ? context->number : 0) + " -> " +
           std::to_string(status));
    return status;
}
} // namespace

namespace {
pthread_mutex_t g_hold_lock = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t g_hold_cond = PTHREAD_COND_INITIALIZER;
bool g_ping_waiting = false;
bool g_ping_released = false;

// A held ping: says it waits, then waits for the release (without the double's lock).
void hold_ping() {
    pthread_mutex_lock(&g_hold_lock);
    g_ping_waiting = true;
    g_ping_released = false;
    pthread_cond_broadcast(&g_hold_cond);
    while (!g_ping_released)
        pthread_cond_wait(&g_hold_cond, &g_hold_lock);
    g_ping_waiting = false;
    pthread_mutex_unlock(&g_hold_lock);
}
} // namespace

void EngineDoubleAwaitPing() noexcept {
    pthread_mutex_lock(&g_hold_lock);
    while (!g_ping_waiting)
        pthread_cond_wait(&g_hold_cond, &g_hold_lock);
    pthread_mutex_unlock(&g_hold_lock);
}

void EngineDoubleReleasePing() noexcept {
    pthread_mutex_lock(&g_hold_lock);
    g_ping_released = true;
    pthread_cond_broadcast(&g_hold_cond);
    pthread_mutex_unlock(&g_hold_lock);
}

int32_t EnginePing(EngineContext* context) noexcept {
    try {
        bool hold = false;
        {
            Locked lock;
            hold = ++g_state->pings == g_state->ping_hold;
        }
        if (hold)
            hold_ping();
        Locked lock;
        return ping(context, "EnginePing");
    } catch (...) {
        return 945;
    }
}

int32_t EnginePingTimeout(EngineContext* context, int32_t seconds, int32_t* timed_out) noexcept {
    if (timed_out)
        *timed_out = 0;
    try {
        Locked lock;
        return ping(context, "EnginePingTimeout seconds=" + std::to_string(seconds), timed_out);
    } catch (...) {
        return 945;
    }
}

void PostEngineError(HandleValue handle, EngineContext* context, int32_t status) noexcept {
    try {
        Locked lock;
        record("PostEngineError handle=" + std::to_string(handle) + " ctx=" +
               std::to_string(context ? context->number : 0) + " status=" + std::to_string(status));
    } catch (...) {
    }
}

void EngineErrorToDiag(HandleValue handle, int32_t status) noexcept {
    // Called with the double's lock held or not: the record line needs no state but the path.
    try {
        record("EngineErrorToDiag handle=" + std::to_string(handle) +
               " status=" + std::to_string(status));
        // One general-error record with the status as its native number, as the engine
        // half reports a failed start or login.
        const std::string text = "engine status " + std::to_string(status);
        PostDiagByHandle(handle, 47, status, text.c_str(), __LINE__, "engine_double");
    } catch (...) {
    }
}

QueryObject* QueryCreate(EngineContext* context, HandleValue handle) noexcept {
    try {
        Locked lock;
        // From the driver's private heap, as every block of the engine half.
        void* room = OdbcHeapAlloc(sizeof(QueryObject));
        if (!room) {
            PostDiagByHandle(handle, 35, 0, nullptr, __LINE__, "sqlgate_double");
            return nullptr;
        }
        auto* q = new (room)
            QueryObject{context, handle, g_state ? g_state->next_query++ : 0, {}, false, false, {}, 0, nullptr, -1, {}, {}, {}};
        record("QueryCreate ctx=" + std::to_string(context ? context->number : 0) +
               " handle=" + std::to_string(handle) + " -> query=" + std::to_string(q->number));
        return q;
    } catch (...) {
        PostDiagByHandle(handle, 35, 0, nullptr, __LINE__, "sqlgate_double");
        return nullptr;
    }
}

int32_t QueryDestroy(QueryObject* query) noexcept {
    try {
        Locked lock;
        if (!query) {
            record("QueryDestroy query=0 -> -1");
            PostDiagByHandle(static_cast<HandleValue>(-1), 36, 0, nullptr, __LINE__,
                             "sqlgate_double");
            return -1;
        }
        record("QueryDestroy query=" + std::to_string(query->number) + " -> 0");
        query->~QueryObject();
        OdbcHeapFree(query);
        return 0;
    } catch (...) {
        return -1;
    }
}

int32_t QueryResultSize(QueryObject* query, int32_t post) noexcept {
    try {
        int32_t kind, value;
        HandleValue handle = 0;
        EngineContext* context = nullptr;
        {
            Locked lock;
            kind = g_state ? g_state->result_kind : DoubleState::kRows;
            value = g_state ? g_state->result_value : 0;
            if (query) {
                handle = query->handle;
                context = query->context;
            }
            const int32_t answer = !query ? -1 : kind == DoubleState::kRows ? value : -1;
            record("QueryResultSize query=" + std::to_string(query ? query->number : 0) +
                   " post=" + std::to_string(post) + " -> " + std::to_string(answer));
        }
        if (!query)
            return -1;
        if (kind == DoubleState::kRows)
            return value;
        if (post && kind == DoubleState::kNoResult)
            PostDiagByHandle(handle, 19, 0, nullptr, __LINE__, "sqlgate_double");
        if (post && kind == DoubleState::kStatus)
            PostEngineError(handle, context, value);
        return -1;
    } catch (...) {
        return -1;
    }
}

namespace {

// The columns the scenario gives a prepared text (column 0, the row identifier, included).
std::vector<DoubleColumn>* prepared_columns(const std::string& text) {
    auto it = g_state->prepared.find(text);
    return it == g_state->prepared.end() ? nullptr : &it->second;
}

// A column of a described query, or null with index 36 posted.
const DoubleColumn* column_of(QueryObject* query, int32_t column) {
    if (!query) {
        PostDiagByHandle(static_cast<HandleValue>(-1), 36, 0, nullptr, __LINE__, "sqlgate_double");
        return nullptr;
    }
    if (!query->described || column < 0 || column >= static_cast<int32_t>(query->columns.size())) {
        PostDiagByHandle(query->handle, 36, 0, nullptr, __LINE__, "sqlgate_double");
        return nullptr;
    }
    return &query->columns[column];
}

// Columns without the trailing fillers, whose names begin "F000000".
int32_t visible_columns(const QueryObject* q) {
    int32_t n = static_cast<int32_t>(q->columns.size());
    while (n > 1 && q->columns[n - 1].name.rfind("F000000", 0) == 0)
        --n;
    return n;
}

} // namespace

int32_t QueryPrepare(QueryObject* query, const char* text, int32_t length,
                     uint16_t* visible_markers) noexcept {
    try {
        Locked lock;
        if (!query)
            return -1;
        if (query->open) {
            record("QueryPrepare query=" + std::to_string(query->number) + " -> -1 open");
            PostDiagByHandle(query->handle, 19, 0, nullptr, __LINE__, "sqlgate_double");
            return -1;
        }
        const std::string sql(text, length > 0 ? length : 0);
        std::vector<DoubleColumn>* columns = prepared_columns(sql);
        record("QueryPrepare query=" + std::to_string(query->number) + " text=" + sql + " -> " +
               (columns ? "0" : "-1"));
        if (!columns) {
            PostDiagByHandle(query->handle, 22, 0, nullptr, __LINE__, "sqlgate_double");
            return -1;
        }
        query->columns.clear();
        query->columns.push_back({"", -5, 0}); // the row identifier
        query->columns.insert(query->columns.end(), columns->begin(), columns->end());
        query->described = true;
        query->open = false;
        const auto m = g_state->markers.find(sql);
        query->markers = m == g_state->markers.end() ? std::vector<DoubleMarker>{} : m->second;
        query->resume = 0;
        const auto r = g_state->rows.find(sql);
        query->rows = r == g_state->rows.end() ? nullptr : &r->second;
        query->row = -1;
        if (visible_markers) {
            uint16_t n = 0;
            for (const auto& marker : query->markers)
                n = static_cast<uint16_t>(n + !marker.hidden);
            *visible_markers = n;
        }
        return 0;
    } catch (...) {
        return -1;
    }
}

void QueryCloseResult(QueryObject* query) noexcept {
    try {
        Locked lock;
        record("QueryCloseResult query=" + std::to_string(query ? query->number : 0));
        if (query) {
            query->open = false;
            query->row = -1;
            for (ResultColumn& c : query->results)
                c.value = nullptr;
        }
    } catch (...) {
    }
}

int32_t QueryIsOpen(QueryObject* query, int32_t* open) noexcept {
    if (!query) {
        PostDiagByHandle(static_cast<HandleValue>(-1), 36, 0, nullptr, __LINE__, "sqlgate_double");
        return -1;
    }
    if (open)
        *open = query->open ? 1 : 0;
    return 0;
}

int32_t QueryColumnCount(QueryObject* query, int32_t* count) noexcept {
    if (!query || !query->described) {
        PostDiagByHandle(query ? query->handle : static_cast<HandleValue>(-1), 36, 0, nullptr,
                         __LINE__, "sqlgate_double");
        return -1;
    }
    *count = visible_columns(query);
    return 0;
}

int32_t QueryColumnType(QueryObject* query, int32_t column, int16_t* type) noexcept {
    const DoubleColumn* c = column_of(query, column);
    if (!c)
        return -1;
    *type = c->type;
    return 0;
}

int32_t QueryColumnTextLength(QueryObject* query, int32_t column, int32_t* length) noexcept {
    const DoubleColumn* c = column_of(query, column);
    if (!c)
        return -1;
    *length = c->type < 0 ? (c->length > 0 ? c->length : 0) : c->type;
    return 0;
}

int32_t QueryColumnName(QueryObject* query, int32_t column, char* buffer,
                        int32_t capacity) noexcept {
    const DoubleColumn* c = column_of(query, column);
    if (!c)
        return -1;
    const std::string name = c->name == "REFERENC" ? "REFERENCE" : c->name;
    if (static_cast<int32_t>(name.size()) + 1 > capacity) {
        PostDiagByHandle(query->handle, 36, 0, nullptr, __LINE__, "sqlgate_double");
        return -1;
    }
    memcpy(buffer, name.c_str(), name.size() + 1);
    return 0;
}

namespace {

std::string hex_word(uint32_t word) {
    char text[16];
    snprintf(text, sizeof text, "0x%x", word);
    return text;
}

// FNV-1a of a file's bytes, as the record shows a long value.
std::string fnv_hex(const std::string& bytes) {
    uint64_t h = 1469598103934665603ull;
    for (unsigned char c : bytes) {
        h ^= c;
        h *= 1099511628211ull;
    }
    char text[24];
    snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(h));
    return text;
}

// A long value travels as a file the engine opens by the path in the script: read it at once,
// as the engine does, and record its size, hash and (when short) its bytes.
std::string read_long_value(const std::string& escaped) {
    std::string path;
    for (size_t i = 0; i < escaped.size(); ++i) {
        if (escaped[i] == '\\' && i + 1 < escaped.size())
            ++i;
        path += escaped[i];
    }
    std::string native;
    if (!zplat::native_path(path, native))
        return " file=unmapped";
    std::ifstream in(native, std::ios::binary);
    if (!in)
        return " file=missing";
    std::ostringstream all;
    all << in.rdbuf();
    const std::string bytes = all.str();
    std::string line = " bytes=" + std::to_string(bytes.size()) + " fnv=" + fnv_hex(bytes);
    if (bytes.size() <= 64)
        line += " content=" + bytes;
    return line;
}

// One marker's value through the caller's functions: measured, then written, the two words
// equal.  Returns false after a failure (the caller posted, or the double posted 36).
bool marker_value(QueryObject* q, ParamSource* params, const DoubleMarker& m, int ordinal,
                  bool* needs_data, std::string* line) {
    const uint32_t request = m.has_own_text ? kParamOwnText : 0;
    const uint32_t measured = params->value(params, nullptr, ordinal, request, m.type);
    *line = "Param " + std::to_string(ordinal) + " type=" + std::to_string(m.type) +
            " word=" + hex_word(measured);
    if (measured & kParamFailed)
        return false;
    if (measured & kParamAtExec) {
        *needs_data = true;
        return true;
    }
    if (measured & kParamOwnText) {
        *line += " text=" + (m.has_own_text ? m.own_text : std::string("~~"));
        return true;
    }
    std::string text((measured & kParamLengthMask) + 1, '\0');
    const uint32_t written = params->value(params, text.data(), ordinal, request, m.type);
    text.resize(measured & kParamLengthMask);
    if (written != measured) {
        *line += " written=" + hex_word(written);
        PostDiagByHandle(q->handle, 36, 0, nullptr, __LINE__, "sqlgate_double");
        return false;
    }
    if (m.type == kEngineBlobDouble || m.type == kEngineSysMemoDouble)
        *line += " path=" + text + read_long_value(text);
    else
        *line += std::string(" text=") + ((measured & kParamQuote) ? "'" + text + "'" : text);
    return true;
}

} // namespace

int32_t QueryExecute(QueryObject* query, ParamSource* params, int32_t resume) noexcept {
    try {
        if (!query) {
            PostDiagByHandle(static_cast<HandleValue>(-1), 36, 0, nullptr, __LINE__,
                             "sqlgate_double");
            return -1;
        }
        const std::string head =
            "QueryExecute query=" + std::to_string(query->number) + " resume=" + std::to_string(resume);
        if (query->open) {
            record(head + " -> -1 open");
            PostDiagByHandle(query->handle, 19, 0, nullptr, __LINE__, "sqlgate_double");
            return -1;
        }
        if (!resume)
            query->resume = 0;
        int ordinal = 0;
        for (size_t i = 0; i < query->resume; ++i)
            ordinal += !query->markers[i].hidden;
        record(head);
        for (size_t i = query->resume; i < query->markers.size(); ++i) {
            const DoubleMarker& m = query->markers[i];
            if (m.hidden) {
                std::string line = "Hidden type=" + std::to_string(m.type);
                if (m.type == kEngineSysMemoDouble) {
                    // A hidden long text travels as a file too.
                    if (params->spool_text(params, m.own_text.c_str(),
                                           static_cast<int32_t>(m.own_text.size())) < 0) {
                        record(line + " spool failed -> -1");
                        return -1;
                    }
                    const uint32_t n = params->spool_path(params, nullptr);
                    if (n & kParamFailed) {
                        record(line + " path failed -> -1");
                        return -1;
                    }
                    std::string path(n + 1, '\0');
                    params->spool_path(params, path.data());
                    path.resize(n);
                    line += " path=" + path + read_long_value(path);
                } else {
                    line += " text=" + m.own_text;
                }
                record(line);
                continue;
            }
            bool needs_data = false;
            std::string line;
            const bool ok = marker_value(query, params, m, ordinal, &needs_data, &line);
            record(line);
            if (!ok) {
                record(head + " -> -1");
                return -1;
            }
            if (needs_data) {
                query->resume = i;
                record(head + " -> 1 at=" + std::to_string(ordinal));
                return 1;
            }
            ++ordinal;
        }
        query->resume = 0;
        // The engine's values of the output markers go back through the value function.
        ordinal = 0;
        for (const DoubleMarker& m : query->markers) {
            if (m.hidden)
                continue;
            if (m.output) {
                std::string value;
                bool null = true;
                {
                    Locked lock;
                    const auto it = g_state->out_values.find(ordinal);
                    if (it != g_state->out_values.end()) {
                        value = it->second;
                        null = false;
                    }
                }
                const uint32_t word = params->value(params, null ? nullptr : value.data(), ordinal,
                                                    kParamOutput, m.type);
                record("Output " + std::to_string(ordinal) + " " + (null ? "NULL" : value) +
                       " -> " + hex_word(word));
                if (word & kParamFailed) {
                    record(head + " -> -1");
                    return -1;
                }
            }
            ++ordinal;
        }
        query->open = visible_columns(query) > 1;
        query->row = -1;
        query->results.assign(query->columns.size(), ResultColumn{});
        for (size_t c = 0; c < query->columns.size(); ++c) {
            query->results[c].engine_type = query->columns[c].type;
            strncpy(query->results[c].name, query->columns[c].name.c_str(), 8);
        }
        record(head + " -> 0");
        return 0;
    } catch (...) {
        return -1;
    }
}

int32_t QueryParamCount(QueryObject* query, int32_t* count) noexcept {
    if (!query) {
        PostDiagByHandle(static_cast<HandleValue>(-1), 36, 0, nullptr, __LINE__, "sqlgate_double");
        return -1;
    }
    int32_t n = 0;
    for (const auto& m : query->markers)
        n += !m.hidden;
    *count = n;
    return 0;
}

int32_t QueryParamInfo(QueryObject* query, int32_t visible_ordinal, int16_t* engine_type,
                       int32_t* output, const char** name) noexcept {
    if (!query) {
        PostDiagByHandle(static_cast<HandleValue>(-1), 36, 0, nullptr, __LINE__, "sqlgate_double");
        return -1;
    }
    int32_t ordinal = 0;
    for (const auto& m : query->markers) {
        if (m.hidden)
            continue;
        if (ordinal++ == visible_ordinal) {
            *engine_type = m.type;
            *output = m.output ? 1 : 0;
            *name = m.name.c_str();
            return 0;
        }
    }
    PostDiagByHandle(query->handle, 29, 0, nullptr, __LINE__, "sqlgate_double");
    return -1;
}

int32_t QueryFetch(QueryObject* query, int32_t* end) noexcept {
    if (!query || !query->open) {
        PostDiagByHandle(query ? query->handle : static_cast<HandleValue>(-1), 19, 0, nullptr,
                         __LINE__, "sqlgate_double");
        return -1;
    }
    const int64_t count = query->rows ? static_cast<int64_t>(query->rows->size()) : 0;
    if (query->row < count)
        ++query->row;
    *end = query->row >= count ? 1 : 0;
    query->encoded.resize(query->results.size());
    for (size_t c = 0; c < query->results.size(); ++c) {
        const std::string* v = nullptr;
        if (!*end && c > 0 && c - 1 < (*query->rows)[query->row].size())
            v = (*query->rows)[query->row][c - 1];
        // Integer columns come in the engine's packed form, as the fetch delivers them.
        const int16_t type = query->results[c].engine_type;
        if (v && (type == -4 || type == -5)) {
            char packed[8];
            const int n = EncodeInt32AsMTxt(
                packed, static_cast<uint32_t>(std::strtol(v->c_str(), nullptr, 10)));
            query->encoded[c].assign(packed, static_cast<size_t>(n));
            v = &query->encoded[c];
        }
        query->results[c].value = v ? v->c_str() : nullptr;
    }
    if (!*end && !query->results.empty()) {
        query->row_number = std::to_string(query->row + 1);
        query->results[0].value = query->row_number.c_str();
    }
    return 0;
}

int32_t QueryHasRow(QueryObject* query) noexcept {
    const int64_t count = query && query->rows ? static_cast<int64_t>(query->rows->size()) : 0;
    if (!query || !query->open || query->row < 0 || query->row >= count) {
        PostDiagByHandle(query ? query->handle : static_cast<HandleValue>(-1), 19, 0, nullptr,
                         __LINE__, "sqlgate_double");
        return -1;
    }
    return 0;
}

int32_t QueryColumn(QueryObject* query, int32_t column, ResultColumn** out) noexcept {
    if (!query || column < 0 || column >= static_cast<int32_t>(query->results.size())) {
        PostDiagByHandle(query ? query->handle : static_cast<HandleValue>(-1), 36, 0, nullptr,
                         __LINE__, "sqlgate_double");
        return -1;
    }
    *out = &query->results[column];
    return 0;
}
