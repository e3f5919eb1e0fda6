// The interpreter of the request forms the driver sends: each form is matched byte for byte
// against its template (templates.h) with holes for names and numbers, and answered from the
// host's engine objects and the model.
#include "testing/enginesim/interp.h"

#include "testing/enginesim/templates.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string_view>
#include <unistd.h>

namespace enginesim {
namespace {

using std::string;
using std::string_view;

constexpr size_t kTextPieceMax = 1024; // pieces of a long text in a row answer
constexpr size_t kMemoPieceMax = 1024; // pieces of a memo answer
constexpr size_t kReportLimit = 1024 - 10;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_object_name(string_view s) {
    if (s.size() != 8 || s[0] != 'o') {
        return false;
    }
    for (size_t i = 1; i < 8; ++i) {
        if (!is_digit(s[i])) {
            return false;
        }
    }
    return true;
}

// Matches `text` against `tmpl`: "%d" is an optional "-" and digits, "%s" the shortest run
// that lets the rest match, "%%" one "%".  Captures go to `caps` in order.
bool match_at(string_view text, string_view tmpl, std::vector<string>& caps) {
    while (!tmpl.empty()) {
        if (tmpl[0] == '%' && tmpl.size() > 1 && tmpl[1] != '%') {
            const char hole = tmpl[1];
            tmpl.remove_prefix(2);
            if (hole == 'd') {
                size_t n = 0;
                if (n < text.size() && text[n] == '-') {
                    ++n;
                }
                const size_t digits = n;
                while (n < text.size() && is_digit(text[n])) {
                    ++n;
                }
                if (n == digits || n - digits > 9) {
                    return false;
                }
                caps.emplace_back(text.substr(0, n));
                text.remove_prefix(n);
                continue;
            }
            for (size_t n = 0; n <= text.size(); ++n) {
                std::vector<string> more = caps;
                more.emplace_back(text.substr(0, n));
                if (match_at(text.substr(n), tmpl, more)) {
                    caps = std::move(more);
                    return true;
                }
            }
            return false;
        }
        const size_t lit = tmpl[0] == '%' ? 1 : 0; // "%%"
        if (text.empty() || text[0] != tmpl[lit]) {
            return false;
        }
        text.remove_prefix(1);
        tmpl.remove_prefix(lit + 1);
    }
    return text.empty();
}

bool match(string_view text, string_view tmpl, std::vector<string>& caps) {
    caps.clear();
    return match_at(text, tmpl, caps);
}

int to_int(const string& s) { return static_cast<int>(std::strtol(s.c_str(), nullptr, 10)); }

// Reads an engine string literal whose opening quote is behind `p`: a backslash makes the next
// character plain.  Returns false when no closing quote comes.
bool read_literal(string_view text, size_t& p, string& out) {
    out.clear();
    while (p < text.size()) {
        const char c = text[p++];
        if (c == '\\') {
            if (p >= text.size()) {
                return false;
            }
            out.push_back(text[p++]);
        } else if (c == '\'') {
            return true;
        } else {
            out.push_back(c);
        }
    }
    return false;
}

bool take(string_view text, size_t& p, string_view word) {
    if (text.substr(p, word.size()) == word) {
        p += word.size();
        return true;
    }
    return false;
}

bool take_int(string_view text, size_t& p, int& v) {
    size_t q = p;
    if (q < text.size() && text[q] == '-') {
        ++q;
    }
    const size_t digits = q;
    while (q < text.size() && is_digit(text[q]) && q - digits < 9) {
        ++q;
    }
    if (q == digits) {
        return false;
    }
    v = to_int(string(text.substr(p, q - p)));
    p = q;
    return true;
}

string pad8(const string& name) {
    string s = name.substr(0, 8);
    s.resize(8, ' ');
    return s;
}

string form3(int v) {
    char b[16];
    std::snprintf(b, sizeof b, "%3d", v);
    return b;
}

int filler_count(size_t n) {
    if (n == 0) {
        return 0;
    }
    int f = 1;
    while (static_cast<size_t>(f) * 33 < n + f) {
        ++f;
    }
    return f;
}

string description(const ResultSet& r, bool fillers) {
    const int f = fillers ? filler_count(r.columns.size()) : 0;
    string d = form3(static_cast<int>(r.columns.size()) + f);
    for (const Column& c : r.columns) {
        d += pad8(c.name) + form3(c.type);
    }
    for (int i = 1; i <= f; ++i) {
        char b[16];
        std::snprintf(b, sizeof b, "F%07d", i);
        d += string(b) + "  1";
    }
    return d;
}

string error_report(const std::vector<std::pair<string, string>>& items) {
    string w = "E";
    for (const auto& [state, message] : items) {
        const string e = state.substr(0, 5) + " " + message;
        if (e.empty() || e.size() + w.size() >= kReportLimit) {
            break;
        }
        w += std::to_string(e.size()) + ";" + e;
    }
    return w;
}

string value_text(const Value& v) {
    switch (v.kind) {
    case Value::Date:
        return date_text(v);
    case Value::Time:
        return time_text(v);
    default:
        return v.text;
    }
}

// Slot function 2: a parameter slot as an SQL literal.
string render_literal(const EngineObject& o, int slot) {
    auto it = o.slots.find(slot);
    if (it == o.slots.end() || it->second.kind == Value::Null) {
        return "NULL";
    }
    const Value& v = it->second;
    switch (v.kind) {
    case Value::Text: {
        string r = "'";
        for (char c : v.text) {
            r += c;
            if (c == '\'') {
                r += c;
            }
        }
        return r + "'";
    }
    case Value::Date:
        return "to_date('" + date_text(v) + "')";
    case Value::Time:
        return "to_time('" + time_text(v) + "')";
    default:
        return v.text;
    }
}

// The value of a parameter assignment "_a[N]:=VALUE" starting at p; `ends` the text it stops
// before (";" or the end).
bool read_value(Sim& s, string_view text, size_t& p, bool fclosed, Value& v) {
    if (take(text, p, "fopen('@")) {
        string path;
        if (!read_literal(text, p, path)) {
            return false;
        }
        bool blob;
        if (take(text, p, ",'ur',,1,1,1)")) {
            blob = false;
        } else if (take(text, p, ",'br',,1,1,1)")) {
            blob = true;
        } else {
            return false;
        }
        if (fclosed && !take(text, p, ")")) {
            return false;
        }
        string bytes;
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            add_log(s, {"fault", "spool file not readable: " + path, "", 0, current_thread(), 0});
            return false;
        }
        char buf[4096];
        ssize_t n;
        while ((n = ::read(fd, buf, sizeof buf)) > 0) {
            bytes.append(buf, static_cast<size_t>(n));
        }
        ::close(fd);
        v = blob ? Value::blob(bytes) : Value::text_of(bytes);
        return true;
    }
    if (fclosed) {
        return false;
    }
    if (take(text, p, "'")) {
        string t;
        if (!read_literal(text, p, t)) {
            return false;
        }
        v = Value::text_of(t);
        return true;
    }
    int a, b, c;
    for (const char* fn : {"date(", "time("}) {
        size_t q = p;
        if (take(text, q, fn) && take_int(text, q, a) && take(text, q, ",") &&
            take_int(text, q, b) && take(text, q, ",") && take_int(text, q, c) &&
            take(text, q, ")")) {
            v = fn[0] == 'd' ? Value::date(a, b, c) : Value::time(a, b, c);
            p = q;
            return true;
        }
    }
    if (take(text, p, "~~")) {
        v = Value::null();
        return true;
    }
    size_t q = p;
    while (q < text.size() && text[q] != ';') {
        ++q;
    }
    if (q == p) {
        return false;
    }
    const string plain(text.substr(p, q - p));
    char* end = nullptr;
    std::strtod(plain.c_str(), &end);
    v = (*end == 0) ? Value::real(plain) : Value{Value::Other, plain};
    p = q;
    return true;
}

// Runs an uploaded script (slot 5 or 6): the head, then one statement or function call whose
// result goes to slot function 3.
bool run_script(Sim& s, Host& h, const string& name, EngineObject& o, bool describe) {
    const string& script = describe ? o.script6 : o.script5;
    string_view t = script;
    size_t p = 0;
    // The describe script of a compiled procedure's statement comes without the head.
    if (!take(t, p, templates::kUploadHead) && !describe) {
        return false;
    }
    take(t, p, templates::kUploadLockWait);
    Call call;
    call.describe = describe;
    call.object = name;
    call.host = h.id;
    // A compiled procedure's code: handed over whole, with the parameter slots it names.
    const bool procedure = t.substr(p, 8) == "return_b";
    if (procedure) {
        call.sql = false;
        call.procedure = true;
        call.text = string(t.substr(p));
        for (size_t q = t.find("_a[", p); q != string_view::npos; q = t.find("_a[", q + 1)) {
            size_t r = q + 3;
            int n;
            if (take_int(t, r, n) && r < t.size() && t[r] == ']' && n >= 10 &&
                std::find(call.slots.begin(), call.slots.end(), n) == call.slots.end()) {
                call.slots.push_back(n);
                auto it = o.slots.find(n);
                call.params.push_back(it == o.slots.end() ? "" : value_text(it->second));
            }
        }
        p = t.size();
    } else if (!take(t, p, "_a[3](")) {
        return false;
    }
    if (procedure) {
    } else if (take(t, p, "sql('")) {
        if (!read_literal(t, p, call.text)) {
            return false;
        }
        // The statement stood in a literal inside the uploaded literal: unescape again.
        string plain;
        for (size_t i = 0; i < call.text.size(); ++i) {
            if (call.text[i] == '\\' && i + 1 < call.text.size()) {
                ++i;
            }
            plain.push_back(call.text[i]);
        }
        call.text = plain;
        int n;
        while (take(t, p, ",")) {
            if (take(t, p, "_a[2](") && take_int(t, p, n) && take(t, p, ")")) {
                call.params.push_back(render_literal(o, n));
            } else if (take(t, p, "_a[") && take_int(t, p, n) && take(t, p, "]")) {
                auto it = o.slots.find(n);
                call.params.push_back(it == o.slots.end() ? "" : value_text(it->second));
            } else {
                return false;
            }
            call.slots.push_back(n);
        }
    } else if (take(t, p, "\"")) {
        call.sql = false;
        const size_t q = t.find('"', p);
        if (q == string_view::npos) {
            return false;
        }
        call.text = string(t.substr(p, q - p));
        p = q + 1;
        if (!take(t, p, "(")) {
            return false;
        }
        int n;
        bool first = true;
        while (!take(t, p, ")")) {
            if ((!first && !take(t, p, ",")) || !take(t, p, "_a[") || !take_int(t, p, n) ||
                !take(t, p, "]")) {
                return false;
            }
            first = false;
            call.slots.push_back(n);
            auto it = o.slots.find(n);
            call.params.push_back(it == o.slots.end() ? "" : value_text(it->second));
        }
    } else {
        return false;
    }
    if (!procedure && !take(t, p, "))") && !(call.sql == false && take(t, p, ")"))) {
        return false;
    }
    if (p != t.size()) {
        return false;
    }
    for (int n : call.slots) {
        auto it = o.slots.find(n);
        call.values.push_back(it == o.slots.end() ? Value{Value::Other, ""} : it->second);
    }
    Answer a;
    if (s.responder()) {
        a = s.responder()(call);
    }
    if (a.kind == Answer::None && call.procedure) {
        for (const auto& [match, answer] : s.model().proc_code) {
            if (match == "*" || call.text.find(match) != string::npos) {
                a = answer;
                break;
            }
        }
    }
    if (a.kind == Answer::None && call.sql) {
        auto it = s.model().canned.find(call.text);
        if (it != s.model().canned.end()) {
            a = it->second;
        }
    }
    if (a.kind == Answer::None) {
        evaluate_select(s, h, call, a);
    }
    o.has_result = false;
    o.result = {};
    switch (a.kind) {
    case Answer::Result:
        o.has_result = true;
        o.result = a.result;
        o.fillers = s.model().fillers;
        o.slot4 = description(a.result, o.fillers);
        o.row = 0;
        o.col = 0;
        o.off = 0;
        break;
    case Answer::Text:
        o.slot4 = a.text;
        break;
    case Answer::Error:
        o.slot4 = error_report(a.errors);
        break;
    case Answer::None:
        add_log(s, {"unrecognised", (call.sql ? "sql: " : "call: ") + call.text, "", 0,
                    current_thread(), h.id});
        o.slot4 = error_report({{"HY000", "no answer"}});
        break;
    }
    for (const auto& [slot, v] : a.outputs) {
        o.slots[slot] = v;
    }
    return true;
}

// One value of a row in its row-text form, whole (texts of 64 bytes or more excepted).
string encode_small(const Value& v, int type) {
    string r;
    const bool null = v.kind == Value::Null;
    switch (type) {
    case -14:
    case -13:
    case -12: {
        string t = null ? string(15, '!') : v.text;
        t.resize(15, ' ');
        return t;
    }
    case -11:
        put_packed(r, null ? 0 : static_cast<int32_t>(v.n));
        return r;
    case -10:
        put_packed(r, null ? 0 : static_cast<int32_t>(v.text.size()));
        return null ? r : r + v.text;
    case -9:
    case -8:
        put_packed(r, null ? 0 : v.a);
        put_packed(r, null ? 0 : v.b);
        put_packed(r, null ? 0 : v.c);
        return r;
    case -6: {
        const string t = null ? "0" : v.text;
        put_packed(r, static_cast<int32_t>(t.size()));
        return r + t;
    }
    case -5:
    case -4:
        put_packed(r, null ? 0 : static_cast<int32_t>(v.n));
        return r;
    default: {
        const string t = null ? "" : v.text;
        put_packed(r, static_cast<int32_t>(t.size()));
        return r + t;
    }
    }
}

// Row text from the object's place, as much as fits in `cap` characters.
string row_answer(EngineObject& o, size_t cap) {
    string out;
    const size_t n = o.result.columns.size();
    const size_t masks = o.fillers ? (n + 31) / 32 : 0;
    for (;;) {
        const size_t room = cap - out.size();
        if (o.col == 0) {
            if (o.row >= o.result.rows.size()) {
                if (room >= 1) {
                    put_packed(out, 0);
                }
                return out;
            }
            if (room < 1) {
                return out;
            }
            put_packed(out, 1);
            o.col = 1;
            continue;
        }
        const std::vector<Value>& row = o.result.rows[o.row];
        if (static_cast<size_t>(o.col) <= n) {
            const int type = o.result.columns[o.col - 1].type;
            static const Value kNull;
            const Value& v = static_cast<size_t>(o.col - 1) < row.size() ? row[o.col - 1] : kNull;
            const bool long_text = type >= 0 && v.kind != Value::Null && v.text.size() >= 64;
            if (!long_text) {
                const string s = encode_small(v, type);
                if (s.size() > room) {
                    return out;
                }
                out += s;
                ++o.col;
                continue;
            }
            const string& t = v.text;
            string head;
            if (o.off == 0) {
                put_packed(head, static_cast<int32_t>(t.size()));
            }
            // At least one byte of a piece must come with the length.
            if (head.size() + 2 > room) {
                return out;
            }
            out += head;
            while (o.off < t.size()) {
                const size_t left = cap - out.size();
                size_t piece = std::min(kTextPieceMax, t.size() - o.off);
                if ((piece < 64 ? 1 : 2) + piece > left) {
                    if (left < 2) {
                        return out;
                    }
                    piece = left - 1 < 64 ? left - 1 : left - 2;
                }
                put_packed(out, static_cast<int32_t>(piece));
                out.append(t, o.off, piece);
                o.off += piece;
            }
            o.off = 0;
            ++o.col;
            continue;
        }
        const size_t k = static_cast<size_t>(o.col) - n - 1;
        if (k < masks) {
            uint32_t mask = 0;
            for (size_t c = 32 * k; c < std::min(n, 32 * k + 32); ++c) {
                if (c < row.size() && row[c].kind == Value::Null) {
                    mask |= 1u << (c - 32 * k);
                }
            }
            const string s = packed(static_cast<int32_t>(mask));
            if (s.size() > room) {
                return out;
            }
            out += s;
            ++o.col;
            continue;
        }
        ++o.row;
        o.col = 0;
    }
}

string memo_answer(const string& text, int first, size_t cap) {
    string out;
    const size_t pieces = (text.size() + kMemoPieceMax - 1) / kMemoPieceMax;
    for (size_t k = static_cast<size_t>(first < 0 ? 0 : first);; ++k) {
        if (k >= pieces) {
            if (out.size() + 1 <= cap) {
                put_packed(out, 0);
            }
            return out;
        }
        const string piece = text.substr(k * kMemoPieceMax, kMemoPieceMax);
        const string len = packed(static_cast<int32_t>(piece.size()));
        if (out.size() + len.size() + piece.size() > cap) {
            return out;
        }
        out += len + piece;
    }
}

char slot_digit(const EngineObject& o, int slot, string& d) {
    d.clear();
    auto it = o.slots.find(slot);
    if (it == o.slots.end()) {
        return '0';
    }
    const Value& v = it->second;
    switch (v.kind) {
    case Value::Null:
        return '1';
    case Value::Number:
        d = v.text;
        return '2';
    case Value::Text:
        d = v.text;
        return '3';
    case Value::Date:
        d = date_text(v);
        return '4';
    case Value::Time:
        d = time_text(v);
        return '5';
    default:
        return '6';
    }
}

// The output-items function: `b` the starting text, then items while they fit.
string output_items(const EngineObject& o, string b, const std::vector<int>& slots) {
    for (int slot : slots) {
        string d;
        b += slot_digit(o, slot, d);
        b += std::to_string(d.size()) + ";";
        const size_t n = b.size() + d.size();
        if (n >= 1024) {
            break;
        }
        b += d;
        if (n > 1024 - 64) {
            break;
        }
    }
    return b;
}

string field_rights(const Model& m, const string& table, int first, int last) {
    const Table* t = m.table(table);
    if (t == nullptr) {
        return "0";
    }
    auto entry = [&](int i, bool end) {
        const Field& f = t->fields[static_cast<size_t>(i - 1)];
        static const int kReported[] = {20, 21, 22, 23, 26, 27, 29, 30, 32, 33, 38, 39, 40, 36};
        bool reported = false;
        for (int k : kReported) {
            reported = reported || f.kind == k;
        }
        char code;
        if (!reported) {
            code = end ? '6' : '5';
        } else if (!t->readable) {
            code = end ? '8' : '7';
        } else if (f.readable) {
            code = end ? '3' : '1';
        } else {
            code = end ? '4' : '2';
        }
        return string(1, code) + pad8(f.name);
    };
    const int count = static_cast<int>(t->fields.size());
    const int n = count - 1 > last ? last : count - 1;
    string r;
    for (int i = first; i <= n; ++i) {
        r += entry(i, false);
    }
    if (n < last && n + 1 >= 1 && n + 1 <= count) {
        r += entry(n + 1, true);
    }
    return r;
}

string slot_text(const EngineObject& o, int slot) {
    auto it = o.slots.find(slot);
    return it == o.slots.end() ? "" : value_text(it->second);
}

// The output function's call: '"' FUNCTION '"(' x ',' y {',' N} ')'.
bool output_call(const string& text, size_t p, string& x, string& y, std::vector<int>& slots) {
    string_view t = text;
    const string head = string("\"") + templates::kOutputFunction + "\"(";
    if (!take(t, p, head)) {
        return false;
    }
    const size_t comma = t.find(',', p);
    if (comma == string_view::npos) {
        return false;
    }
    x = string(t.substr(p, comma - p));
    p = comma + 1;
    size_t q = p;
    while (q < t.size() && t[q] != ',' && t[q] != ')') {
        ++q;
    }
    y = string(t.substr(p, q - p));
    p = q;
    int n;
    while (take(t, p, ",")) {
        if (!take_int(t, p, n)) {
            return false;
        }
        slots.push_back(n);
    }
    return take(t, p, ")") && p == t.size();
}

// "_a:=NAME;..." : uploads, parameter assignments, runs and the final description read.
bool run_request(Sim& s, Host& h, const string& text, size_t cap, string& answer) {
    string_view t = text;
    size_t p = 4; // "_a:="
    const size_t semi = t.find(';', p);
    if (semi == string_view::npos || !is_object_name(t.substr(p, semi - p))) {
        return false;
    }
    const string name(t.substr(p, semi - p));
    auto it = h.objects.find(name);
    if (it == h.objects.end()) {
        return false;
    }
    EngineObject& o = it->second;
    p = semi + 1;
    answer.clear();
    while (p < t.size()) {
        int n, n2;
        string lit;
        size_t q = p;
        if (take(t, q, "_a[5]:='") || take(t, q, "_a[5]+='") || take(t, q, "_a[6]:='") ||
            take(t, q, "_a[6]+='")) {
            const bool six = t[p + 3] == '6';
            const bool assign = t[p + 5] == ':';
            if (!read_literal(t, q, lit)) {
                return false;
            }
            string& dst = six ? o.script6 : o.script5;
            dst = assign ? lit : dst + lit;
            p = q;
            if (!take(t, p, ";") && p != t.size()) {
                return false;
            }
            continue;
        }
        q = p;
        if (take(t, q, "{?var_pres('[") && take_int(t, q, n) &&
            take(t, q, "]',_a)>116||obj_del(_a[") && take_int(t, q, n2) && n == n2 &&
            take(t, q, "])?};")) {
            o.slots.erase(n);
            p = q;
            continue;
        }
        q = p;
        const bool fclosed = take(t, q, "fclose(");
        if (take(t, q, "_a[") && take_int(t, q, n) && take(t, q, "]:=")) {
            Value v;
            if (n < 10 || !read_value(s, t, q, fclosed, v)) {
                return false;
            }
            o.slots[n] = v;
            p = q;
            if (!take(t, p, ";") && p != t.size()) {
                return false;
            }
            continue;
        }
        q = p;
        if (take(t, q, "($_a[5])(_a);") || take(t, q, "($_a[6])(_a);")) {
            if (!run_script(s, h, name, o, t[p + 5] == '6')) {
                return false;
            }
            p = q;
            continue;
        }
        const string rest(t.substr(p));
        std::vector<string> caps;
        if (rest == "1") {
            answer = "1";
            return true;
        }
        if (match(rest, "%d+_a[4]", caps)) {
            answer = o.slot4.substr(0, static_cast<size_t>(std::max(0, to_int(caps[0]))));
            return true;
        }
        // A description read piece by piece; the object goes with the last piece.
        std::vector<string> more;
        const bool first = match(rest, templates::kDescribeFirst, caps) && caps[2] == name;
        if (first || (match(rest, templates::kDescribeNext, more) && more[3] == name)) {
            const size_t len = static_cast<size_t>(std::max(0, to_int(first ? caps[0] : more[0])));
            const size_t from = first ? 0 : static_cast<size_t>(std::max(0, to_int(more[1])));
            const size_t rest_at =
                static_cast<size_t>(std::max(0, to_int(first ? caps[1] : more[2])));
            answer = from < o.slot4.size() ? o.slot4.substr(from, len) : "";
            if (o.slot4.size() <= rest_at) {
                h.objects.erase(name);
            }
            return true;
        }
        string x, y;
        std::vector<int> slots;
        if (output_call(text, p, x, y, slots) && x == "_a" && match(y, "%d+_a[4]", caps)) {
            const string start =
                o.slot4.substr(0, static_cast<size_t>(std::max(0, to_int(caps[0]))));
            answer = output_items(o, start, slots);
            return true;
        }
        return false;
    }
    (void)cap;
    return true;
}

} // namespace

std::string date_text(const Value& v) {
    char b[32];
    std::snprintf(b, sizeof b, "%04d/%02d/%02d", v.a, v.b, v.c);
    return b;
}

std::string time_text(const Value& v) {
    char b[32];
    std::snprintf(b, sizeof b, "%02d:%02d:%02d", v.a, v.b, v.c);
    return b;
}

int interpret(Sim& s, Host& h, const std::string& text, size_t cap, std::string& answer) {
    answer.clear();
    std::vector<string> c;
    if (text == templates::kPing) {
        return 0;
    }
    if (match(text, templates::kCreateObject, c)) {
        const int count = to_int(c[0]);
        const std::string name = free_name(h, 'o');
        h.objects[name].slot_count = count;
        answer = name;
        return 0;
    }
    if (match(text, templates::kReadRows, c) && is_object_name(c[0])) {
        auto it = h.objects.find(c[0]);
        const int capn = to_int(c[1]), col = to_int(c[2]), mode = to_int(c[3]), off = to_int(c[4]);
        if (it != h.objects.end() && capn > 0) {
            const size_t limit = std::min(cap, static_cast<size_t>(capn));
            EngineObject& o = it->second;
            if (mode == 2) {
                auto m = s.model().memos.find(col);
                if (m == s.model().memos.end()) {
                    add_log(s, {"fault", "no memo " + c[2], "", 0, current_thread(), h.id});
                    return kUnrecognisedError;
                }
                answer = memo_answer(m->second, off, limit);
                return 0;
            }
            if ((mode == 0 || mode == 1) && o.has_result) {
                if (mode == 1) {
                    o.row = 0;
                    o.col = 0;
                    o.off = 0;
                }
                if (col != o.col || static_cast<size_t>(off) != o.off) {
                    add_log(s,
                            {"fault",
                             "readfstr place " + c[2] + "," + c[4] + " where the rows stopped at " +
                                 std::to_string(o.col) + "," + std::to_string(o.off),
                             "", 0, current_thread(), h.id});
                }
                answer = row_answer(o, limit);
                return 0;
            }
        }
    }
    if (match(text, templates::kResultSize, c) && is_object_name(c[0])) {
        auto it = h.objects.find(c[0]);
        if (it != h.objects.end() && it->second.has_result) {
            answer = std::to_string(it->second.result.rows.size());
            return 0;
        }
    }
    if (match(text, templates::kDescriptionPiece, c) && is_object_name(c[2])) {
        auto it = h.objects.find(c[2]);
        const int len = to_int(c[0]), from = to_int(c[1]);
        if (it != h.objects.end() && len >= 0 && from >= 0) {
            const string& d = it->second.slot4;
            answer = static_cast<size_t>(from) < d.size() ? d.substr(from, len) : "";
            return 0;
        }
    }
    if (match(text, templates::kCloseResult, c) && c[0] == c[1] && c[1] == c[2] &&
        is_object_name(c[0])) {
        auto it = h.objects.find(c[0]);
        if (it != h.objects.end()) {
            it->second.has_result = false;
            it->second.result = {};
        }
        answer = "0";
        return 0;
    }
    if (match(text, templates::kResetObject, c) && c[0] == c[1] && c[1] == c[2] && c[2] == c[3] &&
        is_object_name(c[0])) {
        h.objects.erase(c[0]);
        answer = "0";
        return 0;
    }
    for (const char* form :
         {templates::kSlotFirstHalf, templates::kSlotSecondHalf, templates::kSlotWhole}) {
        if (match(text, form, c) && is_object_name(c[0])) {
            auto it = h.objects.find(c[0]);
            if (it == h.objects.end()) {
                break;
            }
            const string v = slot_text(it->second, to_int(c[1]));
            if (form == templates::kSlotWhole) {
                answer = v;
            } else if (form == templates::kSlotFirstHalf) {
                answer = v.substr(0, 512);
            } else {
                answer = v.size() > 512 ? v.substr(v.size() - 512) : v;
            }
            return 0;
        }
    }
    if (match(text, templates::kFieldRights, c)) {
        string table;
        size_t p = 0;
        const string quoted = c[0] + "'";
        if (read_literal(quoted, p, table) && p == quoted.size()) {
            answer = field_rights(s.model(), table, to_int(c[1]), to_int(c[2]));
            return 0;
        }
    }
    if (text.rfind("_a:=", 0) == 0 && run_request(s, h, text, cap, answer)) {
        return 0;
    }
    {
        string x, y;
        std::vector<int> slots;
        if (output_call(text, 0, x, y, slots) && is_object_name(x) && y == "''") {
            auto it = h.objects.find(x);
            if (it != h.objects.end()) {
                answer = output_items(it->second, "", slots);
                return 0;
            }
        }
    }
    int error = 0;
    if (interpret_dictionary(s, h, text, answer, error)) {
        return error;
    }
    if (interpret_proc_catalogue(s, h, text, answer)) {
        return 0;
    }
    add_log(s, {"unrecognised", text, "", kUnrecognisedError, current_thread(), h.id});
    answer.clear();
    return kUnrecognisedError;
}

std::string free_name(Host& h, char prefix) {
    std::uniform_int_distribution<int> digits(0, 9999999);
    int i = digits(h.rng);
    for (;;) {
        char name[16];
        std::snprintf(name, sizeof name, "%c%07d", prefix, i % 10000000);
        if (h.objects.count(name) == 0 && h.catalogs.count(name) == 0 &&
            h.proc_reads.count(name) == 0 && h.listings.count(name) == 0 &&
            h.proc_catalogs.count(name) == 0) {
            return name;
        }
        ++i;
    }
}

} // namespace enginesim
