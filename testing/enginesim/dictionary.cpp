// The dictionary scripts: the two catalog build scripts (a temporary table "s" and 7 digits
// listing the data types, the table type and every readable table and field), and the
// procedure-file scripts (open, read on, carry over; records "LINE;TEXT" in replies of at most
// 1043 characters; the end record with the signature check).  Each script is assembled here
// from its pieces as the driver writes them and recognised byte for byte.
#include "testing/enginesim/interp.h"

#include <cstdio>
#include <cstdlib>

namespace enginesim {
namespace {

using std::string;

constexpr int kBatch = 1043;
constexpr int kNotSigned = 1101;

// ---- The catalog build scripts ----

const string& catalog_first_script() {
    static const string s = [] {
        string t = "_i:=rand()*1000*rand()*1000;{!|?_n:='s'+form(_i,-7,0,'00');var_pres(_n,@)<>-1|!"
                   "_i+=1!};";
        t += "_w:=tab_tmp(2,'KID_INFO','INTEGER',,'COL_NAME','STRING[10]',,'COL_DESC','STRING["
             "60]',,'TAB_NAME','STRING[10]',,'COL_JOIN','STRING[10]',,'TAB_TYPE','STRING[10]',,"
             "'TAB_DESC','STRING[60]',,'COL_POS','INTEGER',,'COL_TYPE',    'INTEGER',,'COL_LEN' "
             ",    'INTEGER',);";
        t += "_w.blank();_w.KID_INFO:=3;_w.TAB_TYPE:='TABLE';_w.COL_NAME:='REFERENCE';_w.add;";
        const int types[12][2] = {{-6, -6},   {-8, -8},   {-9, -9},   {-5, -5},
                                  {-2, 255},  {-3, 16},   {-7, 255},  {-11, -11},
                                  {-10, -10}, {-12, -12}, {-13, -13}, {-14, -14}};
        for (int i = 0; i < 12; ++i) {
            if (i < 9) {
                t += "_w.blank();";
            }
            t += "_w.KID_INFO:=1;_w.COL_TYPE:=" + std::to_string(types[i][0]) +
                 ";_w.COL_LEN:=" + std::to_string(types[i][1]) + ";_w.add;";
        }
        t += "($(_n+':=_a'))(_w);_n";
        return t;
    }();
    return s;
}

// The record description of a table's REFERENCE row (EX_MAZOVIA).
const string kReferenceDesc = "16 znakowy identyfikator rekord\xA2w tabeli";

// The second script behind "_rs:=%s;".
const string& catalog_second_tail() {
    static const string s = [] {
        string t = "{!_i:=1..tab_num|!{?tab_real(_i)||_access:=1||_access:=0?};{?_access||_tab:=($"
                   "tab_acr(_i))();{?~_tab.tab_read||_access:=0?};&_tab?};";
        t += "{?(_access<>0)&((_tab_acr:=tab_acr(_i))<>'SYSMEMO')||_tab:=($_tab_acr)();";
        t += "_rs.blank;_rs.KID_INFO:=2;_rs.TAB_NAME:=_tab_acr;_rs.TAB_TYPE:='TABLE';_rs.TAB_DESC:="
             "{?var_pres('comment',@.CLASS.DBF_T)>-1||_tab.comment||''?};_rs.COL_NAME:='REFERENCE'"
             ";_rs.COL_DESC:='16";
        t += " znakowy identyfikator rekord\xA2w tabeli";
        t += "';_rs.COL_LEN:=16;_rs.COL_TYPE:=-2;_rs.COL_POS:=1;_rs.add;_pos:=2;";
        t += "{! _f:=1.._tab.fld_num |!_fld_acr:=_tab.fld_acr(_f);_access:=_tab.fld_read(_fld_acr)"
             ";{?_access<>0||_typ:=var_pres(_fld_acr,_tab);_rs.blank();_rs.KID_INFO:=2;_rs.TAB_"
             "NAME:=_tab_acr;_rs.TAB_TYPE:='TABLE';_rs.COL_NAME:=_fld_acr;_rs.COL_JOIN:=_tab.fld_"
             "join(_f);_rs.COL_DESC:={?var_pres('fld_comm',@.CLASS.DBF_T)>-1||_tab.fld_comm(_f)||"
             "''?};_rs.COL_POS:=_pos;";
        const string add = "_rs.add;_pos:=_pos+1";
        auto row = [&](int kind, int type, int len) {
            return "? _typ=" + std::to_string(kind) + "||_rs.COL_TYPE:=" + std::to_string(type) +
                   ";_rs.COL_LEN:=" + std::to_string(len) + ";" + add;
        };
        t += "{" + row(20, -6, -6);
        t += "|" + row(21, -8, -8);
        t += "|" + row(22, -5, -5);
        t += "|" + row(32, -5, -5);
        t += "|? _typ=23 ||~~";
        t += "|? _typ=24||~~";
        t += "|? _typ=25||~~";
        t += "|" + row(26, -3, 16);
        t += "|? _typ=27||_rs.COL_TYPE:=-7;_rs.COL_LEN:=($('_t:='+_tab_acr+';_p:=_t.'+_fld_acr+"
             "';_t.'+_fld_acr+':=256*\\'a\\';_l:=+_t.'+_fld_acr+';_t.'+_fld_acr+':=_p;_l'))();" +
             add;
        t += "|? _typ=28||~~";
        t += "|" + row(29, -9, -9);
        t += "|" + row(30, -5, -5);
        t += "|" + row(33, -10, -10);
        t += "|?_typ=36||_rs.COL_TYPE:=-11;_rs.COL_LEN:=-11;" + add;
        t += "|" + row(38, -12, -12);
        t += "|" + row(39, -13, -13);
        t += "|" + row(40, -14, -14);
        t += "|| 'unknow'?}";
        t += "?}!};&_tab?}!};1";
        return t;
    }();
    return s;
}

CatalogRow type_row(int type, int len) {
    CatalogRow r;
    r.kid = 1;
    r.col_type = type;
    r.col_len = len;
    return r;
}

std::vector<CatalogRow> first_rows() {
    std::vector<CatalogRow> rows;
    CatalogRow t;
    t.kid = 3;
    t.tab_type = "TABLE";
    t.col_name = "REFERENCE";
    rows.push_back(t);
    const int types[12][2] = {{-6, -6},   {-8, -8},   {-9, -9},   {-5, -5},
                              {-2, 255},  {-3, 16},   {-7, 255},  {-11, -11},
                              {-10, -10}, {-12, -12}, {-13, -13}, {-14, -14}};
    for (const auto& x : types) {
        rows.push_back(type_row(x[0], x[1]));
    }
    return rows;
}

// The kinds that get a row, as (COL_TYPE, COL_LEN); COL_LEN 0 for kind 27 (measured).
bool kind_row(int kind, int& type, int& len) {
    switch (kind) {
    case 20:
        type = -6;
        len = -6;
        return true;
    case 21:
        type = -8;
        len = -8;
        return true;
    case 22:
    case 30:
    case 32:
        type = -5;
        len = -5;
        return true;
    case 26:
        type = -3;
        len = 16;
        return true;
    case 27:
        type = -7;
        len = 0;
        return true;
    case 29:
        type = -9;
        len = -9;
        return true;
    case 33:
        type = -10;
        len = -10;
        return true;
    case 36:
        type = -11;
        len = -11;
        return true;
    case 38:
        type = -12;
        len = -12;
        return true;
    case 39:
        type = -13;
        len = -13;
        return true;
    case 40:
        type = -14;
        len = -14;
        return true;
    default:
        return false;
    }
}

void fill_catalog(const Model& m, std::vector<CatalogRow>& rows) {
    for (const Table& t : m.tables) {
        if (!t.real || !t.readable || t.name == "SYSMEMO") {
            continue;
        }
        CatalogRow r;
        r.kid = 2;
        r.tab_name = t.name;
        r.tab_type = "TABLE";
        r.tab_desc = t.comment;
        r.col_name = "REFERENCE";
        r.col_desc = kReferenceDesc;
        r.col_len = 16;
        r.col_type = -2;
        r.col_pos = 1;
        rows.push_back(r);
        int pos = 2;
        for (const Field& f : t.fields) {
            int type, len;
            if (!f.readable || !kind_row(f.kind, type, len)) {
                continue;
            }
            CatalogRow x;
            x.kid = 2;
            x.tab_name = t.name;
            x.tab_type = "TABLE";
            x.col_name = f.name;
            x.col_join = f.join;
            x.col_desc = f.comment;
            x.col_pos = pos++;
            x.col_type = type;
            x.col_len = f.kind == 27 ? std::min(f.length, 256) : len;
            rows.push_back(x);
        }
    }
}

// ---- The procedure-file scripts ----

const string& open_script() {
    static const string s =
        "_i:=rand()*1000*rand()*1000;{!|?_a:='f'+form(_i,-7,0,'00');var_pres(_a,@)<>-1|!_i+=1!};_"
        "r:=_a;_d:=($(_a+':=obj_new(4);'+_a))();_d[2]:=0;_d[3]:='';_d[4]:=_b;errno;_d[1]:=fopen(_"
        "b,'r',1);{?_d[1]=0||_r:=errno;{?_r=0||_r:=2?};_r:=$_r;($('obj_del('+_a+');&'+_a))();"
        "return(_r)?};_l:=fread(_d[1]);{?%_l=%'\n'||fclose(_d[1]);_d[1]:=0;_r+='00\n2\n';($('obj_"
        "del('+_a+');&'+_a))();return(_r)?};_d[2]:=1;{?(_l*'\xEF\xBB\xBF')=1||_l:=3-_l;_r+='1'||_"
        "r+='0'?};{?(_l*':!UTF-8')=1||_r+='1'||_l:=form(_l);{?(+_l)&(%_l<>%'#')||_r+='0'+$_d[2]+'"
        ";'+_l+'\n'||_r+='0'?}?}";
    return s;
}

const string& read_script() {
    static const string s =
        "{!|?_l:=fread(_d[1]);{?%_l=%'\n'||fclose(_d[1]);_d[1]:=1;_n:=_d[4];($('obj_del('+_a+');&"
        "'+_a))();return(_r+$(fverify(_n,1,1)+1)+'\n')?};_d[2]+=1;_l:=form(_l);{?(%_l<>0)&(%_l<>%"
        "'#')||_r+=$_d[2]+';'+_l+'\n';{?(_i:=+_r-_c)>=0||_d[3]:=_r+_i;return(_r-_i)?}?};1!}";
    return s;
}

const string kCarryScript =
    "_r:=_d[3];{?(_i:=((+_r)-_c))>=0||_d[3]:=_r+_i;return(_r-_i)?};_d[3]=''";

// Cuts a reply at the batch size in characters (a character is three bytes when its first byte
// is 0xFC or more): true with the rest in `carry` when the reply reached it.
// An open reply keeps at least its object name and flags (keep 10).
bool cut_reply(const Model& m, string& r, string& carry, size_t keep = 0) {
    const size_t batch =
        std::max(keep, m.proc_batch > 0 ? static_cast<size_t>(m.proc_batch) : kBatch);
    size_t chars = 0;
    size_t p = 0;
    while (p < r.size() && chars < batch) {
        p += static_cast<unsigned char>(r[p]) >= 0xFC ? 3 : 1;
        ++chars;
    }
    if (chars < batch) {
        return false;
    }
    p = std::min(p, r.size());
    carry = r.substr(p);
    r.resize(p);
    return true;
}

// A UTF-8 file's bytes of 252 to 255 travel as the three-byte characters of those values.
string widen_high_bytes(const string& line) {
    string out;
    for (unsigned char c : line) {
        if (c >= 252) {
            const unsigned v = c - 252u;
            out += static_cast<char>(0xFC + (v >> 14));
            out += static_cast<char>(0x80 | ((v >> 7) & 0x7F));
            out += static_cast<char>(0x80 | (v & 0x7F));
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

std::vector<string> split_lines(const string& content) {
    std::vector<string> lines;
    size_t p = 0;
    while (p < content.size()) {
        size_t q = content.find('\n', p);
        if (q == string::npos) {
            q = content.size();
        }
        string l = content.substr(p, q - p);
        if (!l.empty() && l.back() == '\r') {
            l.pop_back(); // the engine's form drops the line end
        }
        lines.push_back(l);
        p = q + 1;
    }
    return lines;
}

// The read script's loop from the reader's place, appending to `r`.  Ends the read (and
// deletes the object) at the end of the file.
string read_on(Host& h, const Model& m, const string& name, string r) {
    ProcRead& pr = h.proc_reads[name];
    for (;;) {
        if (pr.next >= pr.lines.size()) {
            auto f = m.proc_files.find(pr.file);
            const bool is_signed = f != m.proc_files.end() && f->second.is_signed;
            h.proc_reads.erase(name);
            return r + (is_signed ? "2" : "1") + "\n";
        }
        const string& l = pr.lines[pr.next++];
        const string line_no = std::to_string(pr.next);
        if (!l.empty() && l[0] != '#') {
            r += line_no + ";" + l + "\n";
            if (cut_reply(m, r, pr.carry)) {
                return r;
            }
        }
    }
}

string open_file(Host& h, const Model& m, const string& file) {
    auto f = m.proc_files.find(file);
    if (f == m.proc_files.end()) {
        return "2";
    }
    if (f->second.open_error != 0) {
        return std::to_string(f->second.open_error);
    }
    const string name = free_name(h, 'f');
    std::vector<string> lines = split_lines(f->second.content);
    if (lines.empty()) {
        return name + "00\n2\n";
    }
    ProcRead& pr = h.proc_reads[name];
    pr.file = file;
    pr.lines = lines;
    pr.next = 1;
    string first = pr.lines[0];
    string r = name;
    if (first.rfind("\xEF\xBB\xBF", 0) == 0) {
        first = first.substr(3);
        r += "1";
    } else {
        r += "0";
    }
    if (first.rfind(":!UTF-8", 0) == 0) {
        r += "1";
        for (size_t i = 1; i < pr.lines.size(); ++i) {
            pr.lines[i] = widen_high_bytes(pr.lines[i]);
        }
    } else {
        r += "0";
        if (!first.empty() && first[0] != '#') {
            r += "1;" + first + "\n";
        }
    }
    if (cut_reply(m, r, pr.carry, 10)) {
        return r;
    }
    return read_on(h, m, name, r);
}

bool take(const string& t, size_t& p, const string& w) {
    if (t.compare(p, w.size(), w) == 0) {
        p += w.size();
        return true;
    }
    return false;
}

// The quoted file name argument: up to the next "'" (the driver escapes none in it).
bool take_name(const string& t, size_t& p, string& out) {
    const size_t q = t.find('\'', p);
    if (q == string::npos) {
        return false;
    }
    out = t.substr(p, q - p);
    p = q + 1;
    return true;
}

} // namespace

bool interpret_dictionary(Sim& s, Host& h, const std::string& text, std::string& answer,
                          int& error) {
    error = 0;
    const Model& m = s.model();
    if (text == catalog_first_script()) {
        const string name = free_name(h, 's');
        h.catalogs[name] = first_rows();
        answer = name;
        return true;
    }
    const string head = "_rs:=";
    if (text.rfind(head, 0) == 0) {
        const size_t semi = text.find(';');
        if (semi != string::npos &&
            text.compare(semi + 1, string::npos, catalog_second_tail()) == 0) {
            auto it = h.catalogs.find(text.substr(head.size(), semi - head.size()));
            if (it != h.catalogs.end()) {
                fill_catalog(m, it->second);
                answer = "1";
                return true;
            }
        }
    }
    size_t p = 0;
    const string open_head = "\"" + open_script() + ";" + read_script() + "\"('','";
    if (take(text, p, open_head)) {
        string file;
        if (take_name(text, p, file) && take(text, p, ",1043)") && p == text.size()) {
            answer = open_file(h, m, file);
            return true;
        }
        return false;
    }
    p = 0;
    const string carry_head = "\"" + kCarryScript + ";" + read_script() + "\"('";
    if (take(text, p, carry_head)) {
        string obj, file;
        if (!take_name(text, p, obj) || !take(text, p, ",'") || !take_name(text, p, file) ||
            !take(text, p, ",1043,")) {
            return false;
        }
        take(text, p, " ");
        if (!take(text, p, obj + ")") || p != text.size()) {
            return false;
        }
        auto it = h.proc_reads.find(obj);
        if (it == h.proc_reads.end() || it->second.file != file) {
            return false;
        }
        string r = it->second.carry;
        it->second.carry.clear();
        if (cut_reply(m, r, it->second.carry)) {
            answer = r;
            return true;
        }
        answer = read_on(h, m, obj, r);
        return true;
    }
    p = 0;
    if (take(text, p, "fverify('")) {
        string file;
        if (take_name(text, p, file) && take(text, p, ",1);''") && p == text.size()) {
            auto f = m.proc_files.find(file);
            answer.clear();
            error = f != m.proc_files.end() && f->second.is_signed ? 0 : kNotSigned;
            return true;
        }
    }
    return false;
}

std::vector<CatalogRow> Sim::catalog(const std::string& name) const {
    std::lock_guard<std::recursive_mutex> lock(impl_->mu);
    for (const auto& [id, h] : impl_->hosts) {
        auto it = h->catalogs.find(name);
        if (it != h->catalogs.end()) {
            return it->second;
        }
    }
    return {};
}

} // namespace enginesim
