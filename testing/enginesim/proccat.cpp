// The procedure catalogue's scripts: the listing of the ".prc" files in passes, the catalogue
// table "p" and 7 digits, the batches of "_p" row calls (refused keys of the application's
// proc_acc left out) and the erase of a failed fill.
#include "testing/enginesim/interp.h"

namespace enginesim {
namespace {

using std::string;

const string kListingBody =
    "{?%_a=0||_i:=rand()*1000*rand()*1000;{!|?_a:='f'+form(_i,-7,0,'00');var_pres(_a,@)<>-1|!_i+=1!"
    "};_o:=_a+':=files(\\'*.prc\\',1)';_o:=($(_o))()||_o:=($(_a))()?};{?type_of(_o)=118||{?_o."
    "first||_r:='';_l:=1;{!|?_o.FILENAME:=_o.FILENAME-4;{?+(_o.FILENAME)<=33||_r:=_r+';'+_o."
    "FILENAME;{?+_a++_r>=(1024-4)||_l:=0?}?};{?0=_o.del||($('obj_del('+_a+');&'+_a))();_a:='';_l:="
    "0?};_l!};_a+_r||($('obj_del('+_a+');&'+_a))();''?}||''?}";
const string kCreateTable =
    "_t:=tab_tmp(3,'PORC','STRING[1]',,'PNAME','STRING[50]',,'CNAME','STRING[8]',,'TYPE','INTEGER',"
    ",'ORD','INTEGER',,'OP','INTEGER',,'RK','STRING[1]',,'DV','STRING[30]',,'DSC','STRING[60]',,'"
    "NULLABLE','STRING[1]',);_i:=rand()*1000*rand()*1000;{!|?_v:='p'+form(_i,-7,0,'00');var_pres(_"
    "v,@)<>-1|!_i+=1!};($(_v+':=_a'))(_t);_v";
const string kRowFunction = "_p:=\"{?(_=11)&((var_pres('proc_acc',@)<>93)|(proc_acc(_b)))||_a."
                            "PNAME:=_b;_a.PORC:=_c;_a.CNAME:=_d;_a.TYPE:=_e;_a.ORD:=_f;_a.OP:=_g;_"
                            "a.RK:=_h;_a.DV:=_i;_a.DSC:=_j;_a.NULLABLE:=_k;_a.add?}\"";

// The rights question: "_a:='KEY'", this head, then either the ODBCInfo.a_proc tail or the
// privileged user's test "_u='NAME'||'1'|?" before it.
const string kRightsHead =
    "';{?var_pres('proc_acc',@)=93||{?proc_acc(_a)||'1'||'0'?}||_u:={?(username*'~')||((userna"
    "me*'~')-1)+username||10+username?};{?";
const string kRightsTail = "ODBCInfo.a_proc(_u,_a)||'1'||'0'?}?}";

constexpr size_t kListingLimit = 1024 - 4;
constexpr size_t kNameMax = 33;

bool take(const string& t, size_t& p, const string& w) {
    if (t.compare(p, w.size(), w) == 0) {
        p += w.size();
        return true;
    }
    return false;
}

// One value of a row call: a quoted literal (backslash escapes) or a decimal number.
bool take_value(const string& t, size_t& p, string& v, bool& number) {
    v.clear();
    if (p < t.size() && t[p] == '\'') {
        number = false;
        ++p;
        while (p < t.size()) {
            const char c = t[p++];
            if (c == '\\' && p < t.size()) {
                v.push_back(t[p++]);
            } else if (c == '\'') {
                return true;
            } else {
                v.push_back(c);
            }
        }
        return false;
    }
    number = true;
    const size_t start = p;
    if (p < t.size() && t[p] == '-') {
        ++p;
    }
    const size_t digits = p;
    while (p < t.size() && t[p] >= '0' && t[p] <= '9' && p - digits < 9) {
        ++p;
    }
    v = t.substr(start, p - start);
    return p > digits;
}

string listing_pass(Host& h, const Model& m, string name) {
    if (name.empty()) {
        name = free_name(h, 'f');
        h.listings[name] = std::deque<string>(m.prc_listing.begin(), m.prc_listing.end());
    }
    auto it = h.listings.find(name);
    if (it == h.listings.end()) {
        return "";
    }
    std::deque<string>& rest = it->second;
    if (rest.empty()) {
        h.listings.erase(it);
        return "";
    }
    string r;
    for (bool more = true; more;) {
        string file = rest.front();
        rest.pop_front();
        file = file.size() > 4 ? file.substr(0, file.size() - 4) : "";
        if (file.size() <= kNameMax) {
            r += ";" + file;
            if (name.size() + r.size() >= kListingLimit) {
                more = false;
            }
        }
        if (rest.empty()) {
            h.listings.erase(name);
            name.clear();
            more = false;
        }
    }
    return name + r;
}

bool row_batch(Host& h, const Model& m, const string& t) {
    size_t p = 0;
    if (!take(t, p, kRowFunction)) {
        return false;
    }
    std::vector<ProcCatalogRow> rows;
    string table;
    while (take(t, p, ";_p(")) {
        const size_t comma = t.find(',', p);
        if (comma == string::npos) {
            return false;
        }
        const string var = t.substr(p, comma - p);
        if (!table.empty() && var != table) {
            return false;
        }
        table = var;
        p = comma;
        string v[10];
        bool number[10];
        for (int i = 0; i < 10; ++i) {
            if (!take(t, p, ",") || !take_value(t, p, v[i], number[i])) {
                return false;
            }
        }
        if (!take(t, p, ")")) {
            return false;
        }
        // PNAME, PORC, CNAME, TYPE, ORD, OP, RK, DV, DSC, NULLABLE
        const bool numbers_right = !number[0] && !number[1] && !number[2] && number[3] &&
                                   number[4] && number[5] && !number[6] && !number[7] &&
                                   !number[8] && !number[9];
        if (!numbers_right) {
            return false;
        }
        ProcCatalogRow r{v[1], v[0], v[2], std::stoi(v[3]), std::stoi(v[4]), std::stoi(v[5]), v[6],
                         v[7], v[8], v[9]};
        if (m.proc_acc_defined && m.proc_acc_refused.count(r.pname) != 0) {
            continue;
        }
        rows.push_back(r);
    }
    if (!take(t, p, ";''") || p != t.size() || table.empty()) {
        return false;
    }
    auto it = h.proc_catalogs.find(table);
    if (it == h.proc_catalogs.end()) {
        return false;
    }
    it->second.insert(it->second.end(), rows.begin(), rows.end());
    return true;
}

} // namespace

// The user name the rights question judges by: up to the first "~", else the first 10.
string rights_user(const string& username) {
    const size_t tilde = username.find('~');
    return tilde != string::npos ? username.substr(0, tilde) : username.substr(0, 10);
}

bool rights_question(const Model& m, const string& text, string& answer) {
    size_t p = 4; // after "_a:="
    string key;
    bool number = false;
    if (!take_value(text, p, key, number) || number) {
        return false;
    }
    --p; // the head begins with the key's closing quote
    if (!take(text, p, kRightsHead)) {
        return false;
    }
    string privileged;
    bool has_privileged = false;
    if (take(text, p, "_u=")) {
        if (!take_value(text, p, privileged, number) || number || !take(text, p, "||'1'|?")) {
            return false;
        }
        has_privileged = true;
    }
    if (!take(text, p, kRightsTail) || p != text.size()) {
        return false;
    }
    bool allowed;
    if (m.proc_acc_defined) {
        allowed = m.proc_acc_refused.count(key) == 0;
    } else {
        const string user = rights_user(m.user);
        auto it = m.a_proc.find(user);
        allowed = (has_privileged && user == privileged) ||
                  (it != m.a_proc.end() && it->second.count(key) != 0);
    }
    answer = allowed ? "1" : "0";
    return true;
}

bool interpret_proc_catalogue(Sim& s, Host& h, const std::string& text, std::string& answer) {
    const Model& m = s.model();
    size_t p = 0;
    if (take(text, p, "_a:='")) {
        const size_t q = text.find('\'', p);
        if (q != string::npos && text.compare(q, string::npos, "';" + kListingBody) == 0) {
            answer = listing_pass(h, m, text.substr(p, q - p));
            return true;
        }
        return rights_question(m, text, answer);
    }
    if (text == kCreateTable) {
        const string name = free_name(h, 'p');
        h.proc_catalogs[name];
        answer = name;
        return true;
    }
    if (text.rfind(kRowFunction, 0) == 0) {
        if (row_batch(h, m, text)) {
            answer.clear();
            return true;
        }
        return false;
    }
    p = 0;
    if (take(text, p, "{?")) {
        const size_t q = text.find('.', p);
        if (q != string::npos && text.compare(q, string::npos, ".erase||'1'||'0'?}") == 0) {
            auto it = h.proc_catalogs.find(text.substr(p, q - p));
            if (it != h.proc_catalogs.end()) {
                it->second.clear();
                answer = "1";
                return true;
            }
        }
    }
    return false;
}

std::vector<ProcCatalogRow> Sim::proc_catalog(const std::string& name) const {
    std::lock_guard<std::recursive_mutex> lock(impl_->mu);
    for (const auto& [id, h] : impl_->hosts) {
        auto it = h->proc_catalogs.find(name);
        if (it != h->proc_catalogs.end()) {
            return it->second;
        }
    }
    return {};
}

} // namespace enginesim
