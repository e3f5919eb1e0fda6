// Self-tests of the simulator's dictionary scripts: the catalog build scripts and the
// procedure-file scripts, with the texts typed here from the driver's side.
#include "testing/enginesim/enginesim_testing.h"

#include "hostlink/host_link.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

using namespace enginesim;

const std::string kFirstScript =
    "_i:=rand()*1000*rand()*1000;{!|?_n:='s'+form(_i,-7,0,'00');var_pres(_n,@)<>-1|!_i+=1!};_w:="
    "tab_tmp(2,'KID_INFO','INTEGER',,'COL_NAME','STRING[10]',,'COL_DESC','STRING[60]',,'TAB_NAME','"
    "STRING[10]',,'COL_JOIN','STRING[10]',,'TAB_TYPE','STRING[10]',,'TAB_DESC','STRING[60]',,'COL_"
    "POS','INTEGER',,'COL_TYPE',    'INTEGER',,'COL_LEN' ,    "
    "'INTEGER',);_w.blank();_w.KID_INFO:=3;_w.TAB_TYPE:='TABLE';_w.COL_NAME:='REFERENCE';_w.add;_w."
    "blank();_w.KID_INFO:=1;_w.COL_TYPE:=-6;_w.COL_LEN:=-6;_w.add;_w.blank();_w.KID_INFO:=1;_w.COL_"
    "TYPE:=-8;_w.COL_LEN:=-8;_w.add;_w.blank();_w.KID_INFO:=1;_w.COL_TYPE:=-9;_w.COL_LEN:=-9;_w."
    "add;_w.blank();_w.KID_INFO:=1;_w.COL_TYPE:=-5;_w.COL_LEN:=-5;_w.add;_w.blank();_w.KID_INFO:=1;"
    "_w.COL_TYPE:=-2;_w.COL_LEN:=255;_w.add;_w.blank();_w.KID_INFO:=1;_w.COL_TYPE:=-3;_w.COL_LEN:="
    "16;_w.add;_w.blank();_w.KID_INFO:=1;_w.COL_TYPE:=-7;_w.COL_LEN:=255;_w.add;_w.blank();_w.KID_"
    "INFO:=1;_w.COL_TYPE:=-11;_w.COL_LEN:=-11;_w.add;_w.blank();_w.KID_INFO:=1;_w.COL_TYPE:=-10;_w."
    "COL_LEN:=-10;_w.add;_w.KID_INFO:=1;_w.COL_TYPE:=-12;_w.COL_LEN:=-12;_w.add;_w.KID_INFO:=1;_w."
    "COL_TYPE:=-13;_w.COL_LEN:=-13;_w.add;_w.KID_INFO:=1;_w.COL_TYPE:=-14;_w.COL_LEN:=-14;_w.add;($"
    "(_n+':=_a'))(_w);_n";
const std::string kSecondTail =
    "{!_i:=1..tab_num|!{?tab_real(_i)||_access:=1||_access:=0?};{?_access||_tab:=($tab_acr(_i))();{"
    "?~_tab.tab_read||_access:=0?};&_tab?};{?(_access<>0)&((_tab_acr:=tab_acr(_i))<>'SYSMEMO')||_"
    "tab:=($_tab_acr)();_rs.blank;_rs.KID_INFO:=2;_rs.TAB_NAME:=_tab_acr;_rs.TAB_TYPE:='TABLE';_rs."
    "TAB_DESC:={?var_pres('comment',@.CLASS.DBF_T)>-1||_tab.comment||''?};_rs.COL_NAME:='REFERENCE'"
    ";_rs.COL_DESC:='16 znakowy identyfikator rekord\xA2"
    "w tabeli';_rs.COL_LEN:=16;_rs.COL_TYPE:=-2;_rs.COL_POS:=1;_rs.add;_pos:=2;{! "
    "_f:=1.._tab.fld_num "
    "|!_fld_acr:=_tab.fld_acr(_f);_access:=_tab.fld_read(_fld_acr);{?_access<>0||_typ:=var_pres(_"
    "fld_acr,_tab);_rs.blank();_rs.KID_INFO:=2;_rs.TAB_NAME:=_tab_acr;_rs.TAB_TYPE:='TABLE';_rs."
    "COL_NAME:=_fld_acr;_rs.COL_JOIN:=_tab.fld_join(_f);_rs.COL_DESC:={?var_pres('fld_comm',@."
    "CLASS.DBF_T)>-1||_tab.fld_comm(_f)||''?};_rs.COL_POS:=_pos;{? "
    "_typ=20||_rs.COL_TYPE:=-6;_rs.COL_LEN:=-6;_rs.add;_pos:=_pos+1|? "
    "_typ=21||_rs.COL_TYPE:=-8;_rs.COL_LEN:=-8;_rs.add;_pos:=_pos+1|? "
    "_typ=22||_rs.COL_TYPE:=-5;_rs.COL_LEN:=-5;_rs.add;_pos:=_pos+1|? "
    "_typ=32||_rs.COL_TYPE:=-5;_rs.COL_LEN:=-5;_rs.add;_pos:=_pos+1|? _typ=23 ||~~|? _typ=24||~~|? "
    "_typ=25||~~|? _typ=26||_rs.COL_TYPE:=-3;_rs.COL_LEN:=16;_rs.add;_pos:=_pos+1|? "
    "_typ=27||_rs.COL_TYPE:=-7;_rs.COL_LEN:=($('_t:='+_tab_acr+';_p:=_t.'+_fld_acr+';_t.'+_fld_acr+"
    "':=256*\\'a\\';_l:=+_t.'+_fld_acr+';_t.'+_fld_acr+':=_p;_l'))();_rs.add;_pos:=_pos+1|? "
    "_typ=28||~~|? _typ=29||_rs.COL_TYPE:=-9;_rs.COL_LEN:=-9;_rs.add;_pos:=_pos+1|? "
    "_typ=30||_rs.COL_TYPE:=-5;_rs.COL_LEN:=-5;_rs.add;_pos:=_pos+1|? "
    "_typ=33||_rs.COL_TYPE:=-10;_rs.COL_LEN:=-10;_rs.add;_pos:=_pos+1|?_typ=36||_rs.COL_TYPE:=-11;_"
    "rs.COL_LEN:=-11;_rs.add;_pos:=_pos+1|? "
    "_typ=38||_rs.COL_TYPE:=-12;_rs.COL_LEN:=-12;_rs.add;_pos:=_pos+1|? "
    "_typ=39||_rs.COL_TYPE:=-13;_rs.COL_LEN:=-13;_rs.add;_pos:=_pos+1|? "
    "_typ=40||_rs.COL_TYPE:=-14;_rs.COL_LEN:=-14;_rs.add;_pos:=_pos+1|| 'unknow'?}?}!};&_tab?}!};1";
const std::string kOpenScript =
    "_i:=rand()*1000*rand()*1000;{!|?_a:='f'+form(_i,-7,0,'00');var_pres(_a,@)<>-1|!_i+=1!};_r:=_a;"
    "_d:=($(_a+':=obj_new(4);'+_a))();_d[2]:=0;_d[3]:='';_d[4]:=_b;errno;_d[1]:=fopen(_b,'r',1);{?_"
    "d[1]=0||_r:=errno;{?_r=0||_r:=2?};_r:=$_r;($('obj_del('+_a+');&'+_a))();return(_r)?};_l:="
    "fread(_d[1]);{?%_l=%'\n'||fclose(_d[1]);_d[1]:=0;_r+='00\n2\n';($('obj_del('+_a+');&'+_a))();"
    "return(_r)?};_d[2]:=1;{?(_l*'\xEF"
    "\xBB"
    "\xBF"
    "')=1||_l:=3-_l;_r+='1'||_r+='0'?};{?(_l*':!UTF-8')=1||_r+='1'||_l:=form(_l);{?(+_l)&(%_l<>%'#'"
    ")||_r+='0'+$_d[2]+';'+_l+'\n'||_r+='0'?}?}";
const std::string kReadScript =
    "{!|?_l:=fread(_d[1]);{?%_l=%'\n'||fclose(_d[1]);_d[1]:=1;_n:=_d[4];($('obj_del('+_a+');&'+_a))"
    "();return(_r+$(fverify(_n,1,1)+1)+'\n')?};_d[2]+=1;_l:=form(_l);{?(%_l<>0)&(%_l<>%'#')||_r+=$_"
    "d[2]+';'+_l+'\n';{?(_i:=+_r-_c)>=0||_d[3]:=_r+_i;return(_r-_i)?}?};1!}";
const std::string kCarryScript =
    "_r:=_d[3];{?(_i:=((+_r)-_c))>=0||_d[3]:=_r+_i;return(_r-_i)?};_d[3]=''";

struct Link {
    HostLink link{};
    Link() {
        SessionOpenParams p{};
        p.mode = 1;
        p.user = "TESTER";
        EXPECT_EQ(HostOpenSession(&link, &p, nullptr), 0);
    }
    ~Link() { HostLinkStop(&link); }
    std::string text(const std::string& request) {
        std::vector<char> b(3134);
        HostEvalText(&link, b.data(), 3134, request.c_str(), 0);
        return b.data();
    }
};

Field field(const std::string& name, int kind, int length = 10) {
    Field f;
    f.name = name;
    f.kind = kind;
    f.length = length;
    return f;
}

using EngineSimDictionary = SimTest;

TEST_F(EngineSimDictionary, CatalogTableFromTheModel) {
    Table t;
    t.name = "KLIENCI";
    t.comment = "Klienci firmy";
    t.fields = {field("KWOTA", 20),     field("X", 23),         field("DATA", 21),
                field("NAZWA", 27, 12), field("OPIS", 27, 300), field("TAJNE", 22),
                field("ODDZ", 27, 4),   field("ZLE", 31)};
    t.fields[3].comment = "Nazwa klienta";
    t.fields[5].readable = false;
    t.fields[6].join = "ODDZIALY";
    Table closed;
    closed.name = "ZAKAZ";
    closed.readable = false;
    closed.fields = {field("A", 20)};
    Table unreal = closed;
    unreal.name = "WIRT";
    unreal.readable = true;
    unreal.real = false;
    Table memo = unreal;
    memo.name = "SYSMEMO";
    memo.real = true;
    sim().model().tables = {t, closed, unreal, memo};
    Link l;
    const std::string name = l.text(kFirstScript);
    ASSERT_EQ(name.size(), 8u);
    EXPECT_EQ(name[0], 's');
    double one = 0;
    EXPECT_EQ(HostEvalNumber(&l.link, &one, ("_rs:=" + name + ";" + kSecondTail).c_str(), 0), 0);
    EXPECT_EQ(one, 1.0);
    const std::vector<CatalogRow> rows = sim().catalog(name);
    struct Want {
        int kid;
        const char* col_name;
        const char* tab_name;
        const char* col_join;
        const char* col_desc;
        const char* tab_desc;
        int pos, type, len;
    };
    const char* ref = "16 znakowy identyfikator rekord\xA2w tabeli";
    const Want want[] = {
        {3, "REFERENCE", "", "", "", "", 0, 0, 0},
        {1, "", "", "", "", "", 0, -6, -6},
        {1, "", "", "", "", "", 0, -8, -8},
        {1, "", "", "", "", "", 0, -9, -9},
        {1, "", "", "", "", "", 0, -5, -5},
        {1, "", "", "", "", "", 0, -2, 255},
        {1, "", "", "", "", "", 0, -3, 16},
        {1, "", "", "", "", "", 0, -7, 255},
        {1, "", "", "", "", "", 0, -11, -11},
        {1, "", "", "", "", "", 0, -10, -10},
        {1, "", "", "", "", "", 0, -12, -12},
        {1, "", "", "", "", "", 0, -13, -13},
        {1, "", "", "", "", "", 0, -14, -14},
        {2, "REFERENCE", "KLIENCI", "", ref, "Klienci firmy", 1, -2, 16},
        {2, "KWOTA", "KLIENCI", "", "", "", 2, -6, -6},
        {2, "DATA", "KLIENCI", "", "", "", 3, -8, -8},
        {2, "NAZWA", "KLIENCI", "", "Nazwa klienta", "", 4, -7, 12},
        {2, "OPIS", "KLIENCI", "", "", "", 5, -7, 256},
        {2, "ODDZ", "KLIENCI", "ODDZIALY", "", "", 6, -7, 4},
    };
    ASSERT_EQ(rows.size(), std::size(want));
    for (size_t i = 0; i < rows.size(); ++i) {
        const CatalogRow& r = rows[i];
        const Want& w = want[i];
        EXPECT_EQ(r.kid, w.kid) << i;
        EXPECT_EQ(r.col_name, w.col_name) << i;
        EXPECT_EQ(r.tab_name, w.tab_name) << i;
        EXPECT_EQ(r.col_join, w.col_join) << i;
        EXPECT_EQ(r.col_desc, w.col_desc) << i;
        EXPECT_EQ(r.tab_desc, w.tab_desc) << i;
        EXPECT_EQ(r.tab_type, w.kid == 1 ? "" : "TABLE") << i;
        EXPECT_EQ(r.col_pos, w.pos) << i;
        EXPECT_EQ(r.col_type, w.type) << i;
        EXPECT_EQ(r.col_len, w.len) << i;
    }
    // A script that deviates from the driver's is not recognised.
    expect_fault("_rs:=");
    std::string bad = "_rs:=" + name + ";" + kSecondTail;
    bad.replace(bad.find("'unknow'"), 8, "'unknown'");
    l.text(bad);
    EXPECT_EQ(sim().log("unrecognised").size(), 1u);
}

std::string open_request(const std::string& file) {
    return "\"" + kOpenScript + ";" + kReadScript + "\"('','" + file + "',1043)";
}

std::string more_request(const std::string& obj, const std::string& file, bool blank) {
    return "\"" + kCarryScript + ";" + kReadScript + "\"('" + obj + "','" + file + "',1043," +
           (blank ? " " : "") + obj + ")";
}

// Reads a whole file as the driver does: the open reply, then continuations until the end
// record; returns the replies joined behind the object name and the two flags.
std::vector<std::string> read_file(Link& l, const std::string& file, std::string& flags,
                                   std::string& stream) {
    std::vector<std::string> replies;
    std::string r = l.text(open_request(file));
    replies.push_back(r);
    if (r.empty() || r[0] != 'f') {
        stream = r;
        return replies;
    }
    const std::string obj = r.substr(0, 8);
    flags = r.substr(8, 2);
    stream = r.substr(10);
    for (int guard = 0; guard < 100; ++guard) {
        // The end record: a digit and a line feed at the start of a record.
        const size_t n = stream.size();
        if (n >= 2 && stream[n - 1] == '\n' && (n == 2 || stream[n - 3] == '\n') &&
            (stream[n - 2] == '1' || stream[n - 2] == '2')) {
            break;
        }
        if (n == 1 && stream == "\n") {
            break;
        }
        r = l.text(more_request(obj, file, guard % 2 == 0));
        replies.push_back(r);
        stream += r;
    }
    return replies;
}

TEST_F(EngineSimDictionary, ProcedureFilesInBatches) {
    const std::string long_line(2500, 'x');
    sim().model().proc_files["odbc.prc"].content =
        "# a comment\nPROC A\n\n" + long_line + "\n  DESC\nEND PROC\n";
    sim().model().proc_files["odbc.prc"].is_signed = true;
    Link l;
    std::string flags, stream;
    const auto replies = read_file(l, "odbc.prc", flags, stream);
    EXPECT_EQ(flags, "00");
    for (const std::string& r : replies) {
        EXPECT_LE(r.size(), 1043u + 2);
    }
    EXPECT_GE(replies.size(), 3u);
    EXPECT_EQ(replies[0].size(), 1043u);
    EXPECT_EQ(stream, "2;PROC A\n4;" + long_line + "\n5;  DESC\n6;END PROC\n2\n");
    EXPECT_EQ(l.text("fverify('odbc.prc',1);''"), "");
    EXPECT_EQ(HostLastStatus(&l.link), 0);
}

TEST_F(EngineSimDictionary, RecordsEndingExactlyAtTheBatch) {
    // The open reply holds 10 characters before the records; "1;" + 1030 + "\n" = 1033.
    const std::string a(1030, 'a');
    sim().model().proc_files["x.prc"].content = a + "\nNEXT\n";
    Link l;
    std::string flags, stream;
    const auto replies = read_file(l, "x.prc", flags, stream);
    ASSERT_GE(replies.size(), 2u);
    EXPECT_EQ(replies[0].size(), 1043u);
    EXPECT_EQ(replies[1], "2;NEXT\n1\n");
    EXPECT_EQ(stream, "1;" + a + "\n2;NEXT\n1\n");
    // An unsigned file: the engine's error 1101.
    l.text("fverify('x.prc',1);''");
    EXPECT_EQ(HostLastStatus(&l.link), 1101);
}

TEST_F(EngineSimDictionary, OpenRepliesAndFlags) {
    sim().model().proc_files["u.prc"].content = "\xEF\xBB\xBF:!UTF-8\nNAME \xC5\x81\n";
    sim().model().proc_files["b.prc"].content = "\xEF\xBB\xBFPROC B\n";
    sim().model().proc_files["e.prc"].content = "";
    sim().model().proc_files["bad.prc"].open_error = 13;
    Link l;
    std::string flags, stream;
    read_file(l, "u.prc", flags, stream);
    EXPECT_EQ(flags, "11");
    EXPECT_EQ(stream, "2;NAME \xC5\x81\n1\n"); // one character per byte
    read_file(l, "b.prc", flags, stream);
    EXPECT_EQ(flags, "10");
    EXPECT_EQ(stream, "1;PROC B\n1\n");
    EXPECT_EQ(l.text(open_request("none.prc")), "2");
    EXPECT_EQ(l.text(open_request("bad.prc")), "13");
    const std::string empty = l.text(open_request("e.prc"));
    ASSERT_EQ(empty.size(), 13u);
    EXPECT_EQ(empty.substr(8), "00\n2\n");
}

// ---- The procedure catalogue ----

const std::string kListingBody =
    "{?%_a=0||_i:=rand()*1000*rand()*1000;{!|?_a:='f'+form(_i,-7,0,'00');var_pres(_a,@)<>-1|!_i+=1!"
    "};_o:=_a+':=files(\\'*.prc\\',1)';_o:=($(_o))()||_o:=($(_a))()?};{?type_of(_o)=118||{?_o."
    "first||_r:='';_l:=1;{!|?_o.FILENAME:=_o.FILENAME-4;{?+(_o.FILENAME)<=33||_r:=_r+';'+_o."
    "FILENAME;{?+_a++_r>=(1024-4)||_l:=0?}?};{?0=_o.del||($('obj_del('+_a+');&'+_a))();_a:='';_l:="
    "0?};_l!};_a+_r||($('obj_del('+_a+');&'+_a))();''?}||''?}";
const std::string kCatalogueTable =
    "_t:=tab_tmp(3,'PORC','STRING[1]',,'PNAME','STRING[50]',,'CNAME','STRING[8]',,'TYPE','INTEGER',"
    ",'ORD','INTEGER',,'OP','INTEGER',,'RK','STRING[1]',,'DV','STRING[30]',,'DSC','STRING[60]',,'"
    "NULLABLE','STRING[1]',);_i:=rand()*1000*rand()*1000;{!|?_v:='p'+form(_i,-7,0,'00');var_pres(_"
    "v,@)<>-1|!_i+=1!};($(_v+':=_a'))(_t);_v";
const std::string kRowFunction = "_p:=\"{?(_=11)&((var_pres('proc_acc',@)<>93)|(proc_acc(_b)))||_a."
                                 "PNAME:=_b;_a.PORC:=_c;_a.CNAME:=_d;_a.TYPE:=_e;_a.ORD:=_f;_a.OP:="
                                 "_g;_a.RK:=_h;_a.DV:=_i;_a.DSC:=_j;_a.NULLABLE:=_k;_a.add?}\"";

TEST_F(EngineSimDictionary, ListingInPasses) {
    for (int i = 0; i < 40; ++i) {
        char name[40];
        std::snprintf(name, sizeof name, "P%029d.prc", i);
        sim().model().prc_listing.push_back(name);
    }
    sim().model().prc_listing.insert(sim().model().prc_listing.begin() + 3,
                                     std::string(40, 'L') + ".prc"); // too long: passed over
    Link l;
    const std::string first = l.text("_a:='';" + kListingBody);
    ASSERT_GT(first.size(), 8u);
    const std::string var = first.substr(0, 8);
    EXPECT_EQ(var[0], 'f');
    // The script checks the 1020 limit after appending a name, so a pass of 30-character names
    // ends at 8 + 33 x 31 characters, beyond the 1024 the driver reads (see the note).
    EXPECT_EQ(first.size(), 8u + 33 * 31);
    auto names = [](const std::string& r) {
        std::vector<std::string> n;
        size_t p = r.find(';');
        while (p != std::string::npos) {
            const size_t q = r.find(';', p + 1);
            n.push_back(r.substr(p + 1, q == std::string::npos ? q : q - p - 1));
            p = q;
        }
        return n;
    };
    const auto a = names(first);
    ASSERT_EQ(a.size(), 33u);
    EXPECT_EQ(a[0], "P00000000000000000000000000000");
    EXPECT_EQ(a[3], "P00000000000000000000000000003");
    const std::string second = l.text("_a:='" + var + "';" + kListingBody);
    EXPECT_EQ(second[0], ';'); // the listing is used up: its variable is deleted
    const auto b = names(second);
    ASSERT_EQ(b.size(), 7u);
    EXPECT_EQ(b.back(), "P00000000000000000000000000039");
    EXPECT_EQ(l.text("_a:='" + var + "';" + kListingBody), "");
    // No files at all: an empty result at once.
    sim().model().prc_listing.clear();
    EXPECT_EQ(l.text("_a:='';" + kListingBody), "");
}

TEST_F(EngineSimDictionary, CatalogueTableBatchesAndErase) {
    sim().model().proc_acc_defined = true;
    sim().model().proc_acc_refused = {"ODBC.HIDDEN"};
    Link l;
    const std::string table = l.text(kCatalogueTable);
    ASSERT_EQ(table.size(), 8u);
    EXPECT_EQ(table[0], 'p');
    const std::string batch =
        kRowFunction + ";_p(" + table + ",'ODBC.SHOWN','A','',-1,0,0,'B','','Opis \\'x\\'','')" +
        ";_p(" + table + ",'ODBC.SHOWN','B','D1',-8,1,1,'D','{d \\'2024-01-31\\'}','','Y')" +
        ";_p(" + table + ",'ODBC.HIDDEN','A','',-1,0,0,'B','','','')" + ";''";
    EXPECT_EQ(l.text(batch), "");
    EXPECT_EQ(HostLastStatus(&l.link), 0);
    const auto rows = sim().proc_catalog(table);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].porc, "A");
    EXPECT_EQ(rows[0].pname, "ODBC.SHOWN");
    EXPECT_EQ(rows[0].type, -1);
    EXPECT_EQ(rows[0].rk, "B");
    EXPECT_EQ(rows[0].dsc, "Opis 'x'");
    EXPECT_EQ(rows[1].cname, "D1");
    EXPECT_EQ(rows[1].ord, 1);
    EXPECT_EQ(rows[1].dv, "{d '2024-01-31'}");
    EXPECT_EQ(rows[1].nullable, "Y");
    EXPECT_EQ(l.text("{?" + table + ".erase||'1'||'0'?}"), "1");
    EXPECT_TRUE(sim().proc_catalog(table).empty());
    // Without proc_acc every key is added.
    sim().model().proc_acc_defined = false;
    l.text(batch);
    EXPECT_EQ(sim().proc_catalog(table).size(), 3u);
}

// The catalog functions' statements on the catalog table, as the driver uploads them.
std::string run_sql(Link& l, const std::string& statement, const std::vector<std::string>& values,
                    std::string& obj) {
    obj = l.text(
        "_i:=rand()*1000*rand()*1000;{!|?_z:='o'+form(_i,-7,0,'00');var_pres(_z,@)<>-1|!_i+=1!};_f:"
        "=_z+':=obj_new(13);'+_z;_t:=($_f)();_t[2]:='_t:=var_pres(\\'[\\'+$_a+\\']\\','+_z+');{?_t<"
        "0|_t=0||\\'NULL\\'|?_t=2||_s:='+_z+'[_a];_c:=\\'\\\\\\'\\';_r:=_c;{!|?_s*_c|!_r+=((_s*_c)+"
        "_s)+_c;_s:=(_s*_c)-_s!};_r+=_s+_c;_r|?_t=4||\\'to_date(\\\\\\'\\'+$('+_z+'[_a])+\\'\\\\\\'"
        ")\\'|?_t=5||\\'to_time(\\\\\\'\\'+('+_z+'[_a])$3+\\'\\\\\\')\\'||'+_z+'[_a]?}';_t[2]:=$_t["
        "2];_t[3]:='{?var_pres(\\'_a\\')=118||'+_z+'[1]:=_a;_fldno:=_a.fld_num();_w:=form(_fldno,3,"
        "0);{!_i:=1.._fldno|!_w:=_w+form(_a.fld_acr(_i),8,0);_t:=var_pres(_a.fld_acr(_i),_a);{?_t="
        "27||_s:=_a[_i];_a[_i]:=255*\\'a\\';_w+=form(+_a[_i],3,0);_a[_i]:=_s|?_t=26||_w+=form(-2,3,"
        "0)|? _t=21||_w+=form(-8,3,0)|? _t=29 "
        "||_w+=form(-9,3,0)|?_t=22||_w+=form(-5,3,0)|?_t=32||_w+=form(-5,3,0)|?_t=20||_w+=form(-6,"
        "3,0)|?_t=33||_w+=form(-10,3,0)|?(_t=36)||_w+=form(-11,3,0)|?_t=38||_w+=form(-12,3,0)|?_t="
        "39||_w+=form(-13,3,0)|?_t=40||_w+=form(-14,3,0)||_w+=form(-1,3,0)?}!};'+_z+'[4]:=_w;_a|?"
        "var_pres(\\'_a\\')=2||'+_z+'[4]:=_a||'+_z+'[1]:=~~;_w:=\\'E\\';{?var_pres(\\'sql_err\\',@)"
        "=81||_i:=1;{!|?_e:=sql_err(_i);(+_e>0)&((+_e)+(+_w)<1024-10)|!_w+=$(+_e)+\\';\\'+_e;_i:=_"
        "i+1!};errno?};'+_z+'[4]:=_w?}';_t[3]:=$_t[3];_z");
    std::string exec = "_a[3](sql('";
    if (statement.rfind("CALL ", 0) == 0) { // a function call: "name"(_a[10],...)
        exec = "_a[3](\"" + statement.substr(5) + "\"(";
        for (size_t i = 0; i < values.size(); ++i) {
            exec += (i ? ",_a[" : "_a[") + std::to_string(10 + i) + "]";
        }
        exec += "))";
    } else {
        for (char ch : statement) {
            if (ch == '\'') {
                exec += '\\';
            }
            exec += ch;
        }
        exec += "'";
        for (size_t i = 0; i < values.size(); ++i) {
            exec += ",_a[2](" + std::to_string(10 + i) + ")";
        }
        exec += "))";
    }
    std::string r =
        "_a:=" + obj + ";_a[5]:='" +
        std::string(R"T({?var_pres(\'[1]\',_a)>116||obj_del(_a[1])?};_a[4]:=form(0,3,0);)T");
    for (char ch : exec) {
        if (ch == '\\' || ch == '\'') {
            r += '\\';
        }
        r += ch;
    }
    r += "';";
    for (size_t i = 0; i < values.size(); ++i) {
        r += "_a[" + std::to_string(10 + i) + "]:=" + values[i] + ";";
    }
    return l.text(r + "($_a[5])(_a);1022+_a[4]");
}

TEST_F(EngineSimDictionary, CatalogStatementsOnTheTable) {
    Table a;
    a.name = "ADRESY";
    a.fields = {field("ULICA", 27, 30), field("NR", 22)};
    Table k;
    k.name = "KLIENCI";
    k.fields = {field("NAZWA", 27, 12)};
    sim().model().tables = {k, a};
    Link l;
    const std::string table = l.text(kFirstScript);
    double one;
    HostEvalNumber(&l.link, &one, ("_rs:=" + table + ";" + kSecondTail).c_str(), 0);
    const std::string columns =
        "select TAB_NAME,COL_NAME,COL_LEN,COL_POS,COL_DESC,COL_TYPE from :_a where  KID_INFO=2 "
        "and TAB_NAME like :_b escape '|' and COL_NAME like :_c escape '|' order by 1, 4";
    std::string obj;
    const std::string d = run_sql(l, columns, {table, "'A%'", "'%'"}, obj);
    EXPECT_EQ(d, "  7TAB_NAME 10COL_NAME 10COL_LEN  -5COL_POS  -5COL_DESC 60COL_TYPE -5"
                 "F0000001  1");
    double rows = 0;
    HostEvalNumber(&l.link, &rows, (obj + "[1].size").c_str(), 0);
    EXPECT_EQ(rows, 3.0); // REFERENCE, ULICA, NR of ADRESY
    const std::string text = l.text(obj + "[1].readfstr(3133,0,1,0)");
    // The first row: ADRESY's REFERENCE column at position 1.
    const std::string head =
        packed(1) + packed(6) + "ADRESY" + packed(9) + "REFERENCE" + packed(16) + packed(1);
    EXPECT_EQ(text.substr(0, head.size()), head);
    run_sql(l, columns, {table, "'%'", "'N%'"}, obj);
    HostEvalNumber(&l.link, &rows, (obj + "[1].size").c_str(), 0);
    EXPECT_EQ(rows, 2.0); // NR and NAZWA
    // Types: all kinds, highest code first; SQL_CHAR's list; privileges never have rows.
    run_sql(l, "select COL_LEN,COL_TYPE from :_a  where KID_INFO=1  order by 2 desc", {table}, obj);
    HostEvalNumber(&l.link, &rows, (obj + "[1].size").c_str(), 0);
    EXPECT_EQ(rows, 12.0);
    const std::string types = l.text(obj + "[1].readfstr(3133,0,1,0)");
    const std::string first_type = packed(1) + packed(255) + packed(-2);
    EXPECT_EQ(types.substr(0, first_type.size()), first_type);
    run_sql(l,
            "select COL_LEN,COL_TYPE from :_a  where KID_INFO=1 and COL_TYPE in(-2,-3) order "
            "by 2 desc",
            {table}, obj);
    HostEvalNumber(&l.link, &rows, (obj + "[1].size").c_str(), 0);
    EXPECT_EQ(rows, 2.0);
    run_sql(l, "select '' from :_a where 1=2", {table}, obj);
    HostEvalNumber(&l.link, &rows, (obj + "[1].size").c_str(), 0);
    EXPECT_EQ(rows, 0.0);
    // The one-row catalog list, run as a function call.
    const std::string list =
        "_a:=" + obj + ";_a[5]:='" +
        R"T({?var_pres(\'[1]\',_a)>116||obj_del(_a[1])?};_a[4]:=form(0,3,0);)T" +
        R"T(_a[3](\"_wynik:=tab_tmp(1,\'EMPTY\',\'STRING[8]\',);_wynik.EMPTY:=\'\';_wynik.add;_wynik\"()))T" +
        "';($_a[5])(_a);1022+_a[4]";
    EXPECT_EQ(l.text(list), "  2EMPTY     8F0000001  1");
    HostEvalNumber(&l.link, &rows, (obj + "[1].size").c_str(), 0);
    EXPECT_EQ(rows, 1.0);
}

const std::string kStatistics =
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
const std::string kForeignKeys =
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

TEST_F(EngineSimDictionary, StatisticsAndForeignKeys) {
    Table a;
    a.name = "ADRESY";
    a.fields = {field("ULICA", 27), field("NR", 22), field("KLIENT", 27), field("TAJNE", 27),
                field("OPIS", 27)};
    a.fields[2].join = "KLIENCI";
    a.fields[3].join = "KLIENCI";
    a.fields[3].readable = false;
    Index u{"ULICA_IX", true, {{"ULICA", true, ""}, {"ULICA", true, ""}, {"NR", false, ""}}};
    Index j{"JOIN_IX", false, {{"KLIENT", true, "KLIENCI.NAZWA"}}};
    Index o{"OPIS_IX", false, {{"OPIS", true, ""}}};
    a.indexes = {u, j, o};
    Table k;
    k.name = "KLIENCI";
    k.fields = {field("NAZWA", 27)};
    Table z;
    z.name = "ZAKAZ";
    z.readable = false;
    z.fields = {field("KL", 27)};
    z.fields[0].join = "KLIENCI";
    sim().model().tables = {a, k, z};
    Link l;
    std::string obj;
    double rows = 0;
    auto count = [&] {
        HostEvalNumber(&l.link, &rows, (obj + "[1].size").c_str(), 0);
        return rows;
    };
    EXPECT_EQ(run_sql(l, "CALL " + kStatistics, {"'ADRESY'", "0"}, obj),
              "  8UT        2TN       10NN        9CP       -5CN       10CA        1"
              "F0000001 -5F0000001  1");
    EXPECT_EQ(count(), 3.0); // REFERENCE, ULICA and NR of the unique index (ULICA once)
    const std::string text = l.text(obj + "[1].readfstr(3133,0,1,0)");
    const std::string first = packed(1) + packed(2) + "00" + packed(6) + "ADRESY" + packed(9) +
                              "REFERENCE" + packed(1) + packed(9) + "REFERENCE" + packed(1) + "A";
    EXPECT_EQ(text.substr(0, first.size()), first);
    run_sql(l, "CALL " + kStatistics, {"'ADRESY'", "1"}, obj);
    EXPECT_EQ(count(), 4.0); // and OPIS_IX; JOIN_IX reaches another table
    run_sql(l, "CALL " + kStatistics, {"'NONE'", "1"}, obj);
    EXPECT_EQ(count(), 0.0);
    run_sql(l, "CALL " + kForeignKeys, {"''", "'KLIENCI'"}, obj);
    EXPECT_EQ(count(), 1.0); // ADRESY.KLIENT; TAJNE and ZAKAZ are not readable
    run_sql(l, "CALL " + kForeignKeys, {"'ADRESY'", "''"}, obj);
    EXPECT_EQ(count(), 1.0);
    run_sql(l, "CALL " + kForeignKeys, {"'ADRESY'", "'KLIENCI'"}, obj);
    EXPECT_EQ(count(), 1.0);
    run_sql(l, "CALL " + kForeignKeys, {"'1'", "'KLIENCI'"}, obj);
    EXPECT_EQ(count(), 0.0);
}

// The rights question of a procedure call, typed here from its steps: proc_acc when the
// application defines it, else the privileged user (when one is set), else ODBCInfo.a_proc of
// the user up to "~" or its first 10 characters.
std::string rights_question(const std::string& key, const std::string& privileged) {
    const std::string head =
        "_a:='" + key +
        "';{?var_pres('proc_acc',@)=93||{?proc_acc(_a)||'1'||'0'?}||_u:={?(username*'~')||"
        "((username*'~')-1)+username||10+username?};{?";
    const std::string privileged_test =
        privileged.empty() ? "" : "_u='" + privileged + "'||'1'|?";
    return head + privileged_test + "ODBCInfo.a_proc(_u,_a)||'1'||'0'?}?}";
}

TEST_F(EngineSimDictionary, RightsQuestion) {
    const struct {
        const char* user;
        bool proc_acc;
        const char* privileged;
        const char* key;
        const char* answer;
    } cases[] = {
        {"ANNA", false, "", "SALES", "1"},            // a_proc allows ANNA
        {"ANNA", false, "", "COSTS@ABC", "0"},        // not that key
        {"ANNA~KADRY", false, "", "SALES", "1"},      // judged by the part before "~"
        {"ABCDEFGHIJKL", false, "", "SALES", "1"},    // by its first 10 characters
        {"ABCDEFGHIJKL", false, "", "COSTS@ABC", "0"},
        {"BOSS~X", false, "BOSS", "COSTS@ABC", "1"},  // the privileged user
        {"BOSSY", false, "BOSS", "COSTS@ABC", "0"},
        {"BOSS", true, "BOSS", "COSTS@ABC", "1"},     // proc_acc alone decides
        {"BOSS", true, "BOSS", "SALES", "0"},
        {"ANNA", true, "", "SALES", "0"},
    };
    for (const auto& c : cases) {
        sim().reset();
        sim().model().user = c.user;
        sim().model().a_proc["ANNA"] = {"SALES"};
        sim().model().a_proc["ABCDEFGHIJ"] = {"SALES"};
        sim().model().proc_acc_defined = c.proc_acc;
        sim().model().proc_acc_refused = {"SALES"};
        Link l;
        EXPECT_EQ(l.text(rights_question(c.key, c.privileged)), c.answer)
            << c.user << " " << c.key;
        EXPECT_EQ(HostLastStatus(&l.link), 0);
    }
    // An escaped quote in the privileged name is the name's quote; a changed script is unknown.
    sim().reset();
    sim().model().user = "O'HARA";
    {
        Link l;
        EXPECT_EQ(l.text(rights_question("SALES", "O\\'HARA")), "1");
    }
    expect_fault("proc_acc(_a)||'1'");
    Link l;
    std::string changed = rights_question("SALES", "");
    changed.replace(changed.find("10+username"), 11, "12+username");
    l.text(changed);
    EXPECT_EQ(HostLastStatus(&l.link), kUnrecognisedError);
}

} // namespace
