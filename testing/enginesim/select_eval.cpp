// A small evaluator for the fixed statements the catalog functions run on the simulator's
// tables (the catalog table "s..." and the procedure catalogue "p..."): a select list of
// columns (or ''), "from :_a", a where clause that is a conjunction of COL=VALUE, COL like
// VALUE escape '|', COL in(...) and 1=2, and "order by" positions with "desc".  VALUE is a
// quoted text, a number or a marker :_b, :_c ... bound to the call's parameters in order.
// The one-row tab_tmp(1,...) script of the catalog and schema lists is answered too, and the
// empty one-column table of the empty result sets.
#include "testing/enginesim/interp.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace enginesim {
namespace {

using std::string;
using Row = std::map<string, string>;

struct Col {
    const char* name;
    int type;
};

constexpr Col kCatalogCols[] = {
    {"KID_INFO", -5}, {"COL_NAME", 10}, {"COL_DESC", 60}, {"TAB_NAME", 10}, {"COL_JOIN", 10},
    {"TAB_TYPE", 10}, {"TAB_DESC", 60}, {"COL_POS", -5},  {"COL_TYPE", -5}, {"COL_LEN", -5}};
constexpr Col kProcCols[] = {{"PORC", 1}, {"PNAME", 50},  {"CNAME", 8}, {"TYPE", -5},
                             {"ORD", -5}, {"OP", -5},     {"RK", 1},    {"DV", 30},
                             {"DSC", 60}, {"NULLABLE", 1}};

Row catalog_row(const CatalogRow& r) {
    return {{"KID_INFO", std::to_string(r.kid)},
            {"COL_NAME", r.col_name},
            {"COL_DESC", r.col_desc},
            {"TAB_NAME", r.tab_name},
            {"COL_JOIN", r.col_join},
            {"TAB_TYPE", r.tab_type},
            {"TAB_DESC", r.tab_desc},
            {"COL_POS", std::to_string(r.col_pos)},
            {"COL_TYPE", std::to_string(r.col_type)},
            {"COL_LEN", std::to_string(r.col_len)}};
}

Row proc_row(const ProcCatalogRow& r) {
    return {{"PORC", r.porc},
            {"PNAME", r.pname},
            {"CNAME", r.cname},
            {"TYPE", std::to_string(r.type)},
            {"ORD", std::to_string(r.ord)},
            {"OP", std::to_string(r.op)},
            {"RK", r.rk},
            {"DV", r.dv},
            {"DSC", r.dsc},
            {"NULLABLE", r.nullable}};
}

// The engine's like with "|" as its escape character.
bool like(const string& s, size_t i, const string& p, size_t j) {
    while (j < p.size()) {
        const char c = p[j];
        if (c == '%') {
            for (size_t k = i; k <= s.size(); ++k) {
                if (like(s, k, p, j + 1)) {
                    return true;
                }
            }
            return false;
        }
        if (i >= s.size()) {
            return false;
        }
        if (c == '|' && j + 1 < p.size()) {
            if (s[i] != p[j + 1]) {
                return false;
            }
            j += 2;
        } else if (c == '_' || c == s[i]) {
            ++j;
        } else {
            return false;
        }
        ++i;
    }
    return i == s.size();
}

struct Cursor {
    const string& t;
    size_t p = 0;
    void blanks() {
        while (p < t.size() && t[p] == ' ') {
            ++p;
        }
    }
    bool word(const string& w) {
        blanks();
        if (t.compare(p, w.size(), w) != 0) {
            return false;
        }
        const size_t e = p + w.size();
        if (std::isalnum(static_cast<unsigned char>(w.back())) && e < t.size() &&
            (std::isalnum(static_cast<unsigned char>(t[e])) || t[e] == '_')) {
            return false;
        }
        p = e;
        return true;
    }
    string name() {
        blanks();
        const size_t s = p;
        while (p < t.size() && (std::isalnum(static_cast<unsigned char>(t[p])) || t[p] == '_')) {
            ++p;
        }
        return t.substr(s, p - s);
    }
    bool done() {
        blanks();
        return p == t.size();
    }
};

// A parameter as slot function 2 rendered it: a quoted text with doubled quotes, or plain.
string unrender(const string& v) {
    if (v.size() >= 2 && v.front() == '\'' && v.back() == '\'') {
        string r;
        for (size_t i = 1; i + 1 < v.size(); ++i) {
            r.push_back(v[i]);
            if (v[i] == '\'' && i + 2 < v.size() && v[i + 1] == '\'') {
                ++i;
            }
        }
        return r;
    }
    return v;
}

bool value(Cursor& c, const std::vector<string>& params, string& out) {
    c.blanks();
    if (c.p < c.t.size() && c.t[c.p] == '\'') {
        out.clear();
        ++c.p;
        while (c.p < c.t.size()) {
            if (c.t[c.p] == '\'') {
                if (c.p + 1 < c.t.size() && c.t[c.p + 1] == '\'') {
                    out.push_back('\'');
                    c.p += 2;
                    continue;
                }
                ++c.p;
                return true;
            }
            out.push_back(c.t[c.p++]);
        }
        return false;
    }
    if (c.t.compare(c.p, 2, ":_") == 0 && c.p + 2 < c.t.size()) {
        const size_t index = static_cast<size_t>(c.t[c.p + 2] - 'a');
        c.p += 3;
        if (index >= params.size()) {
            return false;
        }
        out = unrender(params[index]);
        return true;
    }
    const size_t s = c.p;
    if (c.p < c.t.size() && c.t[c.p] == '-') {
        ++c.p;
    }
    while (c.p < c.t.size() && std::isdigit(static_cast<unsigned char>(c.t[c.p]))) {
        ++c.p;
    }
    out = c.t.substr(s, c.p - s);
    return c.p > s;
}

const string kStatisticsScript =
    "_wynik:=tab_tmp(4,'UT','STRING[2]',,'TN','STRING[10]',,'NN','STRING[9]',,'CP','INTEGER',,'CN',"
    "'STRING[10]',,'CA','STRING[1]',,'F0000001','INTEGER',);{? var_pres(_a,@)=118 "
    "||_wynik.blank;_wynik.TN:=_a;_wynik.UT:='00';_wynik.CN:='REFERENCE';_wynik.CP:=1;_wynik.CA:='"
    "A';_wynik.NN:='REFERENCE';_wynik.add;_tab:=($_a)();{!_n:=1.._tab.ndx_num|!_ok:=_b | "
    "_tab.ndx_uniq(_n);{?_ok||{!_f:=1.._tab.ndx_nfld(_n)|?_ok:=_ok&(_tab.ndx_jfld(_n,_f)='')&_tab."
    "fld_read(_tab.ndx_afld(_n,_f))!}?};{? _ok "
    "||_wynik.UT:={?_tab.ndx_uniq(_n)||'0'||'1'?}+'1';_wynik.NN:=_tab.ndx_acr(_n);_wynik.CP:=1;{! "
    "_f:=1.._tab.ndx_nfld(_n) "
    "|!_wynik.CN:=_tab.ndx_afld(_n,_f);_d:=0;{!_y:=1..(_f-1)|?~(_d:=_d|(_tab.ndx_afld(_n,_y)=_"
    "wynik.CN))!};{?~_d||_wynik.CA:={?_tab.ndx_up(_n,_f)||'A'||'D'?};_wynik.add;_wynik.CP:=_wynik."
    "CP+1?}!}?}!}?};_wynik";
const string kForeignKeysScript =
    "_w:=tab_tmp(1,'PKTABLE','STRING[10]',,'FKTABLE','STRING[10]',,'FKCOLUMN','STRING[10]',,'"
    "F0000001','INTEGER',);{?_a='1'|_b='1'|_a='SYSMEMO'|_b='SYSMEMO'||~~|?_a=''||{?(var_pres(_b,@)="
    "118)&(($_b)().tab_read)||_w.PKTABLE:=_b;{!_i:=1..tab_num|!{?tab_real(_i)||_tab:=($tab_acr(_i))"
    "();{?_tab.tab_read||{!_j:=1.._tab.fld_num|!{?(_tab.fld_join(_j)=_b)&(_tab.fld_read(_tab.fld_"
    "acr(_j)))||_w.FKTABLE:=tab_acr(_i);_w.FKCOLUMN:=_tab.fld_acr(_j);_w.add?}!}?};&_tab?}!}?}|?("
    "var_pres(_a,@)=118)&(_tab:=($_a)();_tab.tab_read)||_w.FKTABLE:=_a;{?_b=''||{!_j:=1.._tab.fld_"
    "num|!{?(_tab.fld_join(_j)<>'')&(_tab.fld_join(_j)<>'SYSMEMO')&(_tab.fld_read(_tab.fld_acr(_j))"
    ")||_w.PKTABLE:=_tab.fld_join(_j);_w.FKCOLUMN:=_tab.fld_acr(_j);_w.add?}!}|?(var_pres(_b,@)="
    "118)&(($_b)().tab_read)||_w.PKTABLE:=_b;{!_j:=1.._tab.fld_num|!{?(_tab.fld_join(_j)=_b)&(_tab."
    "fld_read(_tab.fld_acr(_j)))||_w.FKCOLUMN:=_tab.fld_acr(_j);_w.add?}!}?}?};_w";

bool field_readable(const Table& t, const string& name) {
    for (const Field& f : t.fields) {
        if (f.name == name) {
            return f.readable;
        }
    }
    return false;
}

// The index table of the statistics script: the REFERENCE row, then each qualifying index.
ResultSet statistics(const Model& m, const string& table, bool all) {
    ResultSet r;
    r.columns = {{"UT", 2},  {"TN", 10}, {"NN", 9},       {"CP", -5},
                 {"CN", 10}, {"CA", 1},  {"F0000001", -5}};
    const Table* t = m.table(table);
    if (t == nullptr) {
        return r;
    }
    auto row = [&](const string& ut, const string& nn, int cp, const string& cn, const string& ca) {
        r.rows.push_back({Value::text_of(ut), Value::text_of(table), Value::text_of(nn),
                          Value::number(cp), Value::text_of(cn), Value::text_of(ca),
                          Value::null()});
    };
    row("00", "REFERENCE", 1, "REFERENCE", "A");
    for (const Index& x : t->indexes) {
        bool ok = all || x.unique;
        if (ok) {
            for (const IndexField& f : x.fields) {
                ok = ok && f.join.empty() && field_readable(*t, f.field);
            }
        }
        if (!ok) {
            continue;
        }
        int cp = 1;
        for (size_t i = 0; i < x.fields.size(); ++i) {
            bool seen = false;
            for (size_t j = 0; j < i; ++j) {
                seen = seen || x.fields[j].field == x.fields[i].field;
            }
            if (!seen) {
                row(string(x.unique ? "0" : "1") + "1", x.name, cp++, x.fields[i].field,
                    x.fields[i].ascending ? "A" : "D");
            }
        }
    }
    return r;
}

// The join table of the foreign-keys script: fk and pk table names ("" none, "1" no match).
ResultSet foreign_keys(const Model& m, const string& fk, const string& pk) {
    ResultSet r;
    r.columns = {{"PKTABLE", 10}, {"FKTABLE", 10}, {"FKCOLUMN", 10}, {"F0000001", -5}};
    auto add = [&](const string& p, const string& f, const string& c) {
        r.rows.push_back({Value::text_of(p), Value::text_of(f), Value::text_of(c), Value::null()});
    };
    auto readable = [&](const string& name) {
        const Table* t = m.table(name);
        return t != nullptr && t->readable ? t : nullptr;
    };
    if (fk == "1" || pk == "1" || fk == "SYSMEMO" || pk == "SYSMEMO") {
        return r;
    }
    if (fk.empty()) {
        if (readable(pk) == nullptr) {
            return r;
        }
        for (const Table& t : m.tables) {
            if (!t.real || !t.readable) {
                continue;
            }
            for (const Field& f : t.fields) {
                if (f.join == pk && f.readable) {
                    add(pk, t.name, f.name);
                }
            }
        }
        return r;
    }
    const Table* t = readable(fk);
    if (t == nullptr) {
        return r;
    }
    if (pk.empty()) {
        for (const Field& f : t->fields) {
            if (!f.join.empty() && f.join != "SYSMEMO" && f.readable) {
                add(f.join, fk, f.name);
            }
        }
    } else if (readable(pk) != nullptr) {
        for (const Field& f : t->fields) {
            if (f.join == pk && f.readable) {
                add(pk, fk, f.name);
            }
        }
    }
    return r;
}

struct Cond {
    enum Kind { Eq, Like, In, False } kind;
    string column;
    std::vector<string> values;
};

} // namespace

bool evaluate_select(Sim& s, Host& h, const Call& call, Answer& answer) {
    static const string kOneRow1 =
        "_wynik:=tab_tmp(1,'EMPTY','STRING[8]',);_wynik.EMPTY:='';_wynik.add;_wynik";
    static const string kOneRow2 =
        "_wynik:=tab_tmp(1,'EMPTY','STRING[1]',);_wynik.EMPTY:='';_wynik.add;_wynik";
    if (!call.sql) {
        if (call.text == kStatisticsScript && call.params.size() == 2) {
            answer = Answer::rows(statistics(s.model(), call.params[0], call.params[1] == "1"));
            return true;
        }
        if (call.text == kForeignKeysScript && call.params.size() == 2) {
            answer = Answer::rows(foreign_keys(s.model(), call.params[0], call.params[1]));
            return true;
        }
        if (call.text == "tab_tmp(1,'X','STRING[1]',)" && call.params.empty()) {
            // The empty table of the JDBC natives' empty result sets.
            answer = Answer::rows({{{"X", 1}}, {}});
            return true;
        }
        if (call.text == kOneRow1 || call.text == kOneRow2) {
            answer =
                Answer::rows({{{"EMPTY", call.text == kOneRow1 ? 8 : 1}}, {{Value::text_of("")}}});
            return true;
        }
        return false;
    }
    Cursor c{call.text};
    if (!c.word("select")) {
        return false;
    }
    std::vector<string> list;
    do {
        c.blanks();
        if (c.t.compare(c.p, 2, "''") == 0) {
            c.p += 2;
            list.push_back("");
        } else {
            const string n = c.name();
            if (n.empty()) {
                return false;
            }
            list.push_back(n);
        }
        c.blanks();
    } while (c.p < c.t.size() && c.t[c.p] == ',' && ++c.p);
    if (!c.word("from") || !c.word(":_a") || call.params.empty()) {
        return false;
    }
    const string table = unrender(call.params[0]);
    std::vector<Row> rows;
    const Col* cols;
    size_t ncols;
    if (auto it = h.catalogs.find(table); it != h.catalogs.end()) {
        for (const CatalogRow& r : it->second) {
            rows.push_back(catalog_row(r));
        }
        cols = kCatalogCols;
        ncols = std::size(kCatalogCols);
    } else if (auto jt = h.proc_catalogs.find(table); jt != h.proc_catalogs.end()) {
        for (const ProcCatalogRow& r : jt->second) {
            rows.push_back(proc_row(r));
        }
        cols = kProcCols;
        ncols = std::size(kProcCols);
    } else {
        return false;
    }
    auto type_of = [&](const string& n) {
        for (size_t i = 0; i < ncols; ++i) {
            if (n == cols[i].name) {
                return cols[i].type;
            }
        }
        return n.empty() ? 1 : -1;
    };
    for (const string& n : list) {
        if (type_of(n) == -1) {
            return false;
        }
    }
    std::vector<Cond> conds;
    if (c.word("where")) {
        do {
            Cond k;
            c.blanks();
            if (c.t.compare(c.p, 3, "1=2") == 0) {
                c.p += 3;
                k.kind = Cond::False;
            } else {
                k.column = c.name();
                if (type_of(k.column) == -1 || k.column.empty()) {
                    return false;
                }
                string v;
                c.blanks();
                if (c.p < c.t.size() && c.t[c.p] == '=') {
                    ++c.p;
                    k.kind = Cond::Eq;
                    if (!value(c, call.params, v)) {
                        return false;
                    }
                    k.values.push_back(v);
                } else if (c.word("like")) {
                    k.kind = Cond::Like;
                    if (!value(c, call.params, v) || !c.word("escape") || !c.word("'|'")) {
                        return false;
                    }
                    k.values.push_back(v);
                } else if (c.word("in(")) {
                    k.kind = Cond::In;
                    do {
                        if (!value(c, call.params, v)) {
                            return false;
                        }
                        k.values.push_back(v);
                        c.blanks();
                    } while (c.p < c.t.size() && c.t[c.p] == ',' && ++c.p);
                    if (!c.word(")")) {
                        return false;
                    }
                } else {
                    return false;
                }
            }
            conds.push_back(k);
        } while (c.word("and"));
    }
    std::vector<std::pair<size_t, bool>> order;
    if (c.word("order")) {
        if (!c.word("by")) {
            return false;
        }
        do {
            string v;
            if (!value(c, {}, v)) {
                return false;
            }
            const int n = std::atoi(v.c_str());
            if (n < 1 || static_cast<size_t>(n) > list.size()) {
                return false;
            }
            order.emplace_back(static_cast<size_t>(n - 1), c.word("desc"));
            c.blanks();
        } while (c.p < c.t.size() && c.t[c.p] == ',' && ++c.p);
    }
    if (!c.done()) {
        return false;
    }
    std::vector<Row> kept;
    for (const Row& r : rows) {
        bool ok = true;
        for (const Cond& k : conds) {
            const string& v = k.kind == Cond::False ? string() : r.at(k.column);
            switch (k.kind) {
            case Cond::False:
                ok = false;
                break;
            case Cond::Eq:
                ok = ok && v == k.values[0];
                break;
            case Cond::Like:
                ok = ok && like(v, 0, k.values[0], 0);
                break;
            case Cond::In:
                ok = ok && std::find(k.values.begin(), k.values.end(), v) != k.values.end();
                break;
            }
        }
        if (ok) {
            kept.push_back(r);
        }
    }
    auto cell = [&](const Row& r, size_t i) { return list[i].empty() ? string() : r.at(list[i]); };
    std::stable_sort(kept.begin(), kept.end(), [&](const Row& a, const Row& b) {
        for (const auto& [i, desc] : order) {
            const string x = cell(a, i), y = cell(b, i);
            if (x == y) {
                continue;
            }
            const bool number = type_of(list[i]) < 0;
            const bool less = number ? std::atoll(x.c_str()) < std::atoll(y.c_str()) : x < y;
            return desc ? !less : less;
        }
        return false;
    });
    ResultSet out;
    for (size_t i = 0; i < list.size(); ++i) {
        out.columns.push_back(
            {list[i].empty() ? "EXPR" + std::to_string(i + 1) : list[i], type_of(list[i])});
    }
    for (const Row& r : kept) {
        std::vector<Value> values;
        for (size_t i = 0; i < list.size(); ++i) {
            const string v = cell(r, i);
            values.push_back(type_of(list[i]) < 0 ? Value::number(std::atoll(v.c_str()))
                                                  : Value::text_of(v));
        }
        out.rows.push_back(values);
    }
    answer = Answer::rows(out);
    return true;
}

} // namespace enginesim
