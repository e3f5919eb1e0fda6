// Self-tests of the engine simulator, with the driver's request texts typed here as the
// driver writes them.
#include "testing/enginesim/enginesim_testing.h"

#include "hostlink/host_link.h"
#include "testing/child.h"

#include <atomic>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace {

using namespace enginesim;

// The object-creation script for two markers.
const std::string kCreate12 =
    R"T(_i:=rand()*1000*rand()*1000;{!|?_z:='o'+form(_i,-7,0,'00');var_pres(_z,@)<>-1|!_i+=1!};_f:=_z+':=obj_new(12);'+_z;_t:=($_f)();_t[2]:='_t:=var_pres(\'[\'+$_a+\']\','+_z+');{?_t<0|_t=0||\'NULL\'|?_t=2||_s:='+_z+'[_a];_c:=\'\\\'\';_r:=_c;{!|?_s*_c|!_r+=((_s*_c)+_s)+_c;_s:=(_s*_c)-_s!};_r+=_s+_c;_r|?_t=4||\'to_date(\\\'\'+$('+_z+'[_a])+\'\\\')\'|?_t=5||\'to_time(\\\'\'+('+_z+'[_a])$3+\'\\\')\'||'+_z+'[_a]?}';_t[2]:=$_t[2];_t[3]:='{?var_pres(\'_a\')=118||'+_z+'[1]:=_a;_fldno:=_a.fld_num();_w:=form(_fldno,3,0);{!_i:=1.._fldno|!_w:=_w+form(_a.fld_acr(_i),8,0);_t:=var_pres(_a.fld_acr(_i),_a);{?_t=27||_s:=_a[_i];_a[_i]:=255*\'a\';_w+=form(+_a[_i],3,0);_a[_i]:=_s|?_t=26||_w+=form(-2,3,0)|? _t=21||_w+=form(-8,3,0)|? _t=29 ||_w+=form(-9,3,0)|?_t=22||_w+=form(-5,3,0)|?_t=32||_w+=form(-5,3,0)|?_t=20||_w+=form(-6,3,0)|?_t=33||_w+=form(-10,3,0)|?(_t=36)||_w+=form(-11,3,0)|?_t=38||_w+=form(-12,3,0)|?_t=39||_w+=form(-13,3,0)|?_t=40||_w+=form(-14,3,0)||_w+=form(-1,3,0)?}!};'+_z+'[4]:=_w;_a|?var_pres(\'_a\')=2||'+_z+'[4]:=_a||'+_z+'[1]:=~~;_w:=\'E\';{?var_pres(\'sql_err\',@)=81||_i:=1;{!|?_e:=sql_err(_i);(+_e>0)&((+_e)+(+_w)<1024-10)|!_w+=$(+_e)+\';\'+_e;_i:=_i+1!};errno?};'+_z+'[4]:=_w?}';_t[3]:=$_t[3];_z)T";

const std::string kOutputFunction =
    R"T({!_L:=3.._|?_I:=_[_L];_T:=var_pres('['+$_I+']',_a);{?_T<0||_D:='';_b+='0'|?_T=0||_D:='';_b+='1'|?_T=1||_D:=form(_a[_I],,,'0.');_b+='2'|?_T=2||_D:=_a[_I];_b+='3'|?_T=4||_D:=$(_a[_I]);_b+='4'|?_T=5||_D:=(_a[_I])$3;_b+='5'||_D:='';_b+='6'?};_b+=$(+_D)+';';_N:=(+_b)+(+_D);{?_N>=1024||0|?_N>(1024-64)||_b+=_D;0||_b+=_D;1?}!};_b)T";

std::string rights_request(const std::string& table, int first, int last) {
    std::string t =
        R"T(_a:='%s';_b:=%d;_c:=%d;{?var_pres(_a,@)=118||_u:={?(username*'~')||((username*'~')-1)+username||10+username?};_t:=($(_a))(_a);_r:='';_n:={?(_t.fld_num-1)>_c||_c||_t.fld_num-1?};{!_i:=_b.._n|!_f:=_t.fld_acr(_i);_y:=var_pres(_f,_t);{?(_y<>20)&(_y<>21)&(_y<>22)&(_y<>23)&(_y<>26)&(_y<>27)&(_y<>29)&(_y<>30)&(_y<>32)&(_y<>33)&(_y<>38)&(_y<>39)&(_y<>40)&(_y<>36)||_r+='5'+form(_f,8)|?~_t.tab_read||_r+='7'+form(_f,8)|?_t.fld_read(_f)||_r+='1'+form(_f,8)||_r+='2'+form(_f,8)?}!};{?_n<_c||_f:=_t.fld_acr(_n+1);_y:=var_pres(_f,_t);{?(_y<>20)&(_y<>21)&(_y<>22)&(_y<>23)&(_y<>26)&(_y<>27)&(_y<>29)&(_y<>30)&(_y<>32)&(_y<>33)&(_y<>38)&(_y<>39)&(_y<>40)&(_y<>36)||_r+='6'+form(_f,8)|?~_t.tab_read||_r+='8'+form(_f,8)|?_t.fld_read(_f)||_r+='3'+form(_f,8)||_r+='4'+form(_f,8)?}?};_r||'0'?})T";
    auto put = [&](const std::string& hole, const std::string& v) {
        t.replace(t.find(hole), hole.size(), v);
    };
    put("%s", table);
    put("%d", std::to_string(first));
    put("%d", std::to_string(last));
    return t;
}

std::string bytes_of(std::initializer_list<int> b) {
    std::string s;
    for (int x : b) {
        s.push_back(static_cast<char>(x));
    }
    return s;
}

Field field(const std::string& name, int kind) {
    Field f;
    f.name = name;
    f.kind = kind;
    return f;
}

struct Link {
    HostLink link{};
    Link() {
        SessionOpenParams p{};
        p.mode = 1;
        p.application = "APP";
        p.user = "TESTER";
        p.password = "secret";
        p.flags = SOP_SECOND_USER_FORM;
        EXPECT_EQ(HostOpenSession(&link, &p, nullptr), 0);
    }
    ~Link() { HostLinkStop(&link); }
    std::string text(const std::string& request, int size = 3134) {
        std::vector<char> b(static_cast<size_t>(size));
        last = HostEvalText(&link, b.data(), size, request.c_str(), 0);
        return b.data();
    }
    double number(const std::string& request) {
        double d = -1;
        last = HostEvalNumber(&link, &d, request.c_str(), 0);
        return d;
    }
    int last = 0;
};

using EngineSim = SimTest;

TEST(EngineSimPacked, HandWorkedBytes) {
    const struct {
        int32_t value;
        std::string bytes;
    } cases[] = {
        {0, bytes_of({0x70})},
        {63, bytes_of({0xaf})},
        {64, bytes_of({0xb0, 0x01})},
        {4159, bytes_of({0xcf, 0x80})},
        {4160, bytes_of({0xd0, 0x01, 0x01})},
        {-1, bytes_of({0xec, 0x0c, 0x78, 0x70, 0x60, 0x40})},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(packed(c.value), c.bytes) << c.value;
        const char* p = c.bytes.data();
        int32_t v = 7;
        ASSERT_TRUE(get_packed(p, c.bytes.data() + c.bytes.size(), v)) << c.value;
        EXPECT_EQ(v, c.value);
        EXPECT_EQ(p, c.bytes.data() + c.bytes.size());
    }
    for (int32_t v : {1, 0x3f, 0x1040 - 1, 0x41040, 0x41040 - 1, 0x1041040, 0x41041040 - 1,
                      0x41041040, 0x7fffffff, -2}) {
        const std::string s = packed(v);
        const char* p = s.data();
        int32_t back = 0;
        ASSERT_TRUE(get_packed(p, s.data() + s.size(), back));
        EXPECT_EQ(back, v);
        EXPECT_EQ(s.find('\0'), std::string::npos);
    }
    const std::string bad = bytes_of({0x6f}); // lead 0x7f starts no form
    const char* p = bad.data();
    int32_t v;
    EXPECT_FALSE(get_packed(p, bad.data() + 1, v));
    const std::string cut = bytes_of({0xb0});
    p = cut.data();
    EXPECT_FALSE(get_packed(p, cut.data() + 1, v));
}

TEST_F(EngineSim, ObjectCreationAndNames) {
    Link l;
    const std::string a = l.text(kCreate12);
    const std::string b = l.text(kCreate12);
    for (const std::string& n : {a, b}) {
        ASSERT_EQ(n.size(), 8u);
        EXPECT_EQ(n[0], 'o');
        EXPECT_EQ(n.find_first_not_of("0123456789", 1), std::string::npos);
    }
    EXPECT_NE(a, b);
    EXPECT_EQ(l.text("time;''"), "");
    EXPECT_EQ(HostLastStatus(&l.link), 0);
}

// Uploads the execute script as the driver does: escaped character by character, in requests
// closed with "';1" once they reach 3102 characters.
void upload(Link& l, const std::string& obj, const std::string& exec, const std::string& tail) {
    std::string r =
        "_a:=" + obj + ";_a[5]:='" +
        R"T({?var_pres(\'[1]\',_a)>116||obj_del(_a[1])?};_a[4]:=form(0,3,0);)T" +
        R"T(lock_tim({?(var_pres(\'ODBCInfo\',@)>116)&(var_pres(\'lock_tim\',ODBCInfo)=1)||ODBCInfo.lock_tim||20?});)T";
    int chunks = 1;
    for (char c : exec) {
        if (c == '\\' || c == '\'') {
            r += '\\';
        }
        r += c;
        if (r.size() >= 3102) {
            r += "';1";
            EXPECT_EQ(r.size(), 3105u);
            EXPECT_EQ(l.number(r), 1.0);
            EXPECT_EQ(l.last, 0);
            r = "_a:=" + obj + ";_a[5]+='";
            ++chunks;
        }
    }
    r += "';" + tail;
    EXPECT_EQ(chunks, 2);
    l.text(r);
}

TEST_F(EngineSim, WholeStatementAsTheDriverSendsIt) {
    const std::string where(2990, 'x');
    const std::string statement = "select A,T,D from X where C='" + where + "' and A=? and T=?";
    const std::string long_text(3000, 't');
    const std::string text200(200, 'y');
    std::atomic<int> calls{0};
    sim().set_responder([&](const Call& c) {
        ++calls;
        EXPECT_TRUE(c.sql);
        EXPECT_EQ(c.text, statement);
        EXPECT_EQ(c.params, (std::vector<std::string>{"5", "'a''b'"}));
        ResultSet r;
        r.columns = {{"A", -5}, {"T", 255}, {"D", -8}};
        r.rows = {{Value::number(5), Value::text_of(text200), Value::date(2024, 1, 31)},
                  {Value::number(0), Value::text_of(long_text), Value::date(2024, 2, 1)}};
        return Answer::rows(r);
    });
    Link l;
    const std::string obj = l.text(kCreate12);
    std::string esc; // the statement in its sql literal: a backslash before every quote
    for (char c : statement) {
        if (c == '\'') {
            esc += '\\';
        }
        esc += c;
    }
    const std::string exec = "_a[3](sql('" + esc + "',_a[2](10),_a[2](11)))";
    upload(l, obj, exec, "_a[10]:=5;_a[11]:='a\\'b';($_a[5])(_a);1022+_a[4]");
    EXPECT_EQ(calls, 1);
    // The description: three columns and one filler.
    EXPECT_EQ(sim().log().back().answer, "  4A        -5T       255D        -8F0000001  1");
    // First read: the first row, the second row up to inside its long text.
    std::string rows = l.text(obj + "[1].readfstr(3133,0,1,0)");
    ASSERT_LE(rows.size(), 3133u);
    const char* p = rows.data();
    const char* end = p + rows.size();
    int32_t v;
    ASSERT_TRUE(get_packed(p, end, v));
    EXPECT_EQ(v, 1); // row mark
    ASSERT_TRUE(get_packed(p, end, v));
    EXPECT_EQ(v, 5);
    ASSERT_TRUE(get_packed(p, end, v));
    EXPECT_EQ(v, 200);
    ASSERT_TRUE(get_packed(p, end, v));
    EXPECT_EQ(v, 200);
    EXPECT_EQ(std::string(p, 200), text200);
    p += 200;
    EXPECT_EQ(std::string(p, 4), bytes_of({0xbf, 0x29, 0x71, 0x8f}));
    p += 4;
    ASSERT_TRUE(get_packed(p, end, v));
    EXPECT_EQ(v, 0); // null bitmap
    ASSERT_TRUE(get_packed(p, end, v));
    EXPECT_EQ(v, 1);
    ASSERT_TRUE(get_packed(p, end, v));
    EXPECT_EQ(v, 0);
    ASSERT_TRUE(get_packed(p, end, v));
    EXPECT_EQ(v, 3000);
    std::string got;
    while (p < end) {
        ASSERT_TRUE(get_packed(p, end, v));
        ASSERT_LE(v, 1024);
        got.append(p, static_cast<size_t>(v));
        p += v;
    }
    ASSERT_LT(got.size(), 3000u);
    // Continuation at column 2 and the byte offset reached.
    rows = l.text(obj + "[1].readfstr(3133,2,0," + std::to_string(got.size()) + ")");
    p = rows.data();
    end = p + rows.size();
    while (got.size() < 3000) {
        ASSERT_TRUE(get_packed(p, end, v));
        got.append(p, static_cast<size_t>(v));
        p += v;
    }
    EXPECT_EQ(got, long_text);
    EXPECT_EQ(std::string(p, end), bytes_of({0xbf, 0x29, 0x72, 0x71, 0x70, 0x70}));
    EXPECT_EQ(l.number(obj + "[1].size"), 2.0);
    const std::string close = "{?(var_pres('" + obj + "',@)>116)&(var_pres('[1]'," + obj +
                              ")>116)||obj_del(" + obj + "[1])?};0";
    EXPECT_EQ(l.number(close), 0.0);
    EXPECT_EQ(l.last, 0);
    // A second run sends only the parameters, the call and the description read.
    l.text("_a:=" + obj + ";_a[10]:=5;_a[11]:='a\\'b';($_a[5])(_a);1022+_a[4]");
    EXPECT_EQ(calls, 2);
    const std::string reset = "_v:=var_pres('" + obj + "',@);{?_v>116||obj_del(" + obj +
                              ")?};{?var_pres('" + obj + "',@)<>-1||&" + obj + "?};0";
    EXPECT_EQ(l.number(reset), 0.0);
    expect_fault("1022+_a[4]");
    l.text("_a:=" + obj + ";($_a[5])(_a);1022+_a[4]"); // the object is gone
    EXPECT_EQ(HostLastStatus(&l.link), kUnrecognisedError);
    EXPECT_EQ(sim().log("unrecognised").size(), 1u);
}

TEST_F(EngineSim, RowTextGoldenAndPlaceCheck) {
    sim().model().fillers = false;
    sim().set_responder([](const Call&) {
        ResultSet r;
        r.columns = {{"A", -5}, {"B", 2}};
        r.rows = {{Value::number(5), Value::text_of("ab")}};
        r.columns.push_back({"C", -8});
        r.rows[0].push_back(Value::date(2024, 1, 31));
        return Answer::rows(r);
    });
    Link l;
    const std::string obj = l.text(kCreate12);
    l.text("_a:=" + obj + ";_a[5]:='" +
           R"T({?var_pres(\'[1]\',_a)>116||obj_del(_a[1])?};_a[4]:=form(0,3,0);)T" +
           R"T(_a[3](sql(\'select A,B,C from T\'))';($_a[5])(_a);1022+_a[4])T");
    EXPECT_EQ(sim().log().back().answer, "  3A        -5B         2C        -8");
    EXPECT_EQ(l.text(obj + "[1].readfstr(3133,0,1,0)"),
              bytes_of({0x71, 0x75, 0x72, 0x61, 0x62, 0xbf, 0x29, 0x71, 0x8f, 0x70}));
    // A read that does not continue where the rows stopped is a fault.
    expect_fault("readfstr place");
    l.text(obj + "[1].readfstr(3133,1,0,0)");
    EXPECT_EQ(sim().log("fault").size(), 1u);
}

TEST_F(EngineSim, DescriptionsAndErrorReports) {
    int n = 0;
    sim().set_responder([&](const Call& c) {
        if (c.text == "bad") {
            Answer a = Answer::error("42S22", "kol");
            a.errors.emplace_back("HY000", "zle");
            return a;
        }
        if (c.text == "long") {
            Answer a;
            a.kind = Answer::Error;
            for (int i = 0; i < 100; ++i) {
                a.errors.emplace_back("HY000", std::string(40, 'm'));
            }
            return a;
        }
        ResultSet r;
        for (int i = 0; i < n; ++i) {
            r.columns.push_back({"C" + std::to_string(i), -5});
        }
        return Answer::rows(r);
    });
    Link l;
    const std::string obj = l.text(kCreate12);
    auto run = [&](const std::string& stmt) {
        return l.text("_a:=" + obj + ";_a[5]:='" +
                      R"T({?var_pres(\'[1]\',_a)>116||obj_del(_a[1])?};_a[4]:=form(0,3,0);)T" +
                      "_a[3](sql(\\'" + stmt + "\\'))';($_a[5])(_a);1022+_a[4]");
    };
    EXPECT_EQ(run("bad"), "E9;42S22 kol9;HY000 zle");
    n = 2;
    EXPECT_EQ(run("two"), "  3C0       -5C1       -5F0000001  1");
    const std::string report = run("long");
    EXPECT_LT(report.size(), 1014u);
    EXPECT_GT(report.size(), 1014u - 50);
    // Filler columns: one per started group of 33 described columns.
    for (const auto& [cols, fillers] : {std::pair{1, 1}, {32, 1}, {33, 2}, {64, 2}, {65, 3}}) {
        n = cols;
        const std::string d = run("s");
        const int count = cols + fillers;
        char head[8];
        std::snprintf(head, sizeof head, "%3d", count);
        EXPECT_EQ(d.substr(0, 3), head) << cols;
        if (d.size() >= static_cast<size_t>(count * 11 + 3)) {
            EXPECT_EQ(d.substr(3 + (count - 1) * 11, 8), "F000000" + std::to_string(fillers));
        }
    }
    // A long description is read in pieces behind the first 1022 characters.
    n = 100;
    const std::string first = run("s");
    EXPECT_EQ(first.size(), 1022u);
    const std::string piece = l.text("1022+(1022-" + obj + "[4])");
    EXPECT_EQ(piece.size(), (100u + 4u) * 11 + 3 - 1022);
    EXPECT_EQ(piece.substr(piece.size() - 11), "F0000004  1");
}

TEST_F(EngineSim, ParametersAndOutputItems) {
    std::vector<Value> seen;
    sim().set_responder([&](const Call& c) {
        EXPECT_FALSE(c.sql);
        EXPECT_EQ(c.text, "proc");
        EXPECT_EQ(c.slots, (std::vector<int>{10, 11, 12, 13}));
        seen = c.values;
        Answer a;
        a.kind = Answer::Text;
        a.text = "000";
        a.outputs[10] = Value::real("12.5");
        a.outputs[11] = Value::null();
        a.outputs[12] = Value::text_of(std::string(2000, 's'));
        return a;
    });
    Link l;
    const std::string obj = l.text(kCreate12);
    const std::string request =
        "_a:=" + obj + ";_a[5]:='" +
        R"T({?var_pres(\'[1]\',_a)>116||obj_del(_a[1])?};_a[4]:=form(0,3,0);)T" +
        R"T(_a[3](\"proc\"(_a[10],_a[11],_a[12],_a[13])))';)T" +
        "_a[10]:=date(2024,1,31);_a[11]:=~~;_a[12]:=time(1,2,3);_a[13]:=-7;($_a[5])(_a);" + "\"" +
        kOutputFunction + "\"(_a,1022+_a[4],10,11,12,13)";
    const std::string answer = l.text(request);
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0].kind, Value::Date);
    EXPECT_EQ(seen[1].kind, Value::Null);
    EXPECT_EQ(seen[2].kind, Value::Time);
    EXPECT_EQ(seen[3].text, "-7");
    // The number, the empty slot, and the long string announced without its value.
    EXPECT_EQ(answer, "000"
                      "24;12.5"
                      "10;"
                      "32000;");
    EXPECT_EQ(l.text(obj + "[12]"), std::string(2000, 's'));
    EXPECT_EQ(l.text("512+" + obj + "[12]").size(), 512u);
    // The items alone, for slots not yet read.
    EXPECT_EQ(l.text("\"" + kOutputFunction + "\"(" + obj + ",'',13,14)"), "22;-700;");
}

TEST_F(EngineSim, LongParametersFromSpoolFiles) {
    const std::string path = std::string(std::getenv("TMPDIR")) + "/spool'1";
    {
        std::ofstream f(path);
        f << "spooled text";
    }
    std::vector<Value> seen;
    std::vector<std::string> params;
    sim().set_responder([&](const Call& c) {
        seen = c.values;
        params = c.params;
        Answer a;
        a.kind = Answer::Text;
        a.text = "000";
        return a;
    });
    Link l;
    const std::string obj = l.text(kCreate12);
    std::string esc; // the path as it stands in an engine string
    for (char c : path) {
        if (c == '\\' || c == '\'') {
            esc += '\\';
        }
        esc += c;
    }
    EXPECT_EQ(l.number("_a:=" + obj +
                       ";_a[10]:='old';{?var_pres('[10]',_a)>116||obj_del(_a[10])?};" +
                       "fclose(_a[10]:=fopen('@" + esc + "','ur',,1,1,1));1"),
              1.0);
    l.text("_a:=" + obj + ";_a[11]:=1.50;_a[5]:='" +
           R"T({?var_pres(\'[1]\',_a)>116||obj_del(_a[1])?};_a[4]:=form(0,3,0);)T" +
           R"T(_a[3](sql(\'select\',_a[2](10),_a[2](11),_a[2](12)))';($_a[5])(_a);1022+_a[4])T");
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].kind, Value::Text);
    EXPECT_EQ(seen[0].text, "spooled text");
    EXPECT_EQ(params, (std::vector<std::string>{"'spooled text'", "1.50", "NULL"}));
    expect_fault("/nonexistent/x"); // logged as unreadable, the request as unrecognised
    l.number("_a:=" + obj + ";_a[10]:=fopen('@/nonexistent/x','br',,1,1,1);1");
    EXPECT_EQ(HostLastStatus(&l.link), kUnrecognisedError);
}

TEST_F(EngineSim, ProcedureCodeGoesToTheResponder) {
    Call seen;
    sim().set_responder([&](const Call& c) {
        seen = c;
        Answer a;
        a.kind = Answer::Text;
        a.text = "000";
        a.outputs[11] = Value::number(6);
        return a;
    });
    Link l;
    const std::string obj = l.text(kCreate12);
    l.text("_a:=" + obj + ";_a[10]:=5;_a[5]:='" +
           R"T({?var_pres(\'[1]\',_a)>116||obj_del(_a[1])?};_a[4]:=form(0,3,0);)T" +
           R"T(return_b;_a[11]:=_a[10]+1;;errno';($_a[5])(_a);1022+_a[4])T");
    EXPECT_TRUE(seen.procedure);
    EXPECT_FALSE(seen.sql);
    EXPECT_EQ(seen.text, "return_b;_a[11]:=_a[10]+1;;errno");
    EXPECT_EQ(seen.slots, (std::vector<int>{11, 10}));
    EXPECT_EQ(seen.params[1], "5");
    EXPECT_EQ(l.text(obj + "[11]"), "6");
}

// The scenario's answers of procedure code, for programs without a responder: the first block
// whose text the code holds gives its outputs and its result set; a block without columns
// leaves no result set; code that no block matches is unrecognised.
TEST_F(EngineSim, ScenarioAnswersProcedureCode) {
    const std::string path = std::string(std::getenv("TMPDIR")) + "/proc_scenario.txt";
    {
        std::ofstream f(path);
        f << "proc _a[11]:=_a[10]*2\n"
             "output 11 -5 14\n"
             "output 12 20 two words\n"
             "end\n"
             "proc sql(\n"
             "column NAZWA 20\n"
             "row Sruba\n"
             "end\n";
    }
    std::string error;
    ASSERT_TRUE(sim().load_scenario(path, &error)) << error;
    Link l;
    const std::string obj = l.text(kCreate12);
    const std::string head = "_a:=" + obj + ";_a[10]:=5;_a[5]:='" +
                             R"T({?var_pres(\'[1]\',_a)>116||obj_del(_a[1])?};)T" +
                             R"T(_a[4]:=form(0,3,0);return_b;)T";
    EXPECT_EQ(l.text(head + R"T(_a[11]:=_a[10]*2;_a[12]:=1;;errno';($_a[5])(_a);1022+_a[4])T"),
              "  0");
    EXPECT_EQ(l.text(obj + "[11]"), "14");
    EXPECT_EQ(l.text(obj + "[12]"), "two words");
    EXPECT_EQ(l.text(head + R"T((_a[3](sql(\'select NAZWA from T\'))))';($_a[5])(_a);)T" +
                     "1022+_a[4]"),
              "  2NAZWA    20F0000001  1");
    EXPECT_TRUE(sim().log("unrecognised").empty());
    expect_fault("call: return_b;x:=1;;errno");
    l.text(head + R"T(x:=1;;errno';($_a[5])(_a);1022+_a[4])T");
    EXPECT_EQ(sim().log("unrecognised").size(), 1u);
    {
        std::ofstream f(path);
        f << "proc x\noutput 3 -5 1\nend\n"; // slots below 10 are the object's own
    }
    EXPECT_FALSE(sim().load_scenario(path, &error));
    EXPECT_NE(error.find(":2: bad output"), std::string::npos) << error;
}

TEST_F(EngineSim, DescriptionOfACompiledStatementInPieces) {
    sim().set_responder([](const Call& c) {
        EXPECT_TRUE(c.describe);
        ResultSet r;
        for (int i = 0; i < 100; ++i) {
            r.columns.push_back({"C" + std::to_string(i), -5});
        }
        return Answer::rows(r);
    });
    sim().model().fillers = false;
    Link l;
    const std::string obj = l.text(kCreate12);
    const std::string first =
        l.text("_a:=" + obj + ";_a[6]:='" + R"T(_a[3](sql(\'select C from T\'))')T" +
               ";($_a[6])(_a);_w:=1022+_a[4];{?(%(1022-_a[4]))=0||&" + obj + "?};_w");
    ASSERT_EQ(first.size(), 1022u);
    EXPECT_EQ(first.substr(0, 3), "100");
    const std::string second =
        l.text("_a:=" + obj + ";_w:=1022+(1022-_a[4]);{?(%(2044-_a[4]))=0||&" + obj + "?};_w");
    EXPECT_EQ(second.size(), 100u * 11 + 3 - 1022);
    // The object went with the last piece.
    expect_fault(obj + "[1].size");
    l.number(obj + "[1].size");
    EXPECT_EQ(sim().log("unrecognised").size(), 1u);
}

TEST_F(EngineSim, LongTextsAndBlobs) {
    std::string memo;
    for (int i = 0; i < 4000; ++i) {
        memo.push_back(static_cast<char>('a' + i % 26));
    }
    sim().model().memos[7] = memo;
    sim().model().blobs["k0x"] = std::string("\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a", 10);
    Link l;
    const std::string obj = l.text(kCreate12);
    const std::string a = l.text(obj + "[1].readfstr(3133,7,2,0)");
    const char* p = a.data();
    const char* end = p + a.size();
    int32_t v;
    std::string got;
    int pieces = 0;
    while (p < end) {
        ASSERT_TRUE(get_packed(p, end, v));
        ASSERT_LE(v, 1024);
        got.append(p, static_cast<size_t>(v));
        p += v;
        ++pieces;
    }
    EXPECT_EQ(pieces, 3); // a fourth piece of 928 does not fit beside three of 1024
    const std::string b = l.text(obj + "[1].readfstr(3133,7,2,3)");
    EXPECT_EQ(b, packed(928) + memo.substr(3072) + packed(0));
    EXPECT_EQ(got, memo.substr(0, 3072));

    int handle = -1;
    const int32_t file = HostCreateTempFile(&l.link, &handle);
    ASSERT_GE(file, 0);
    ASSERT_GE(handle, 0);
    int32_t high = -1, low = -1;
    EXPECT_EQ(HostReadBlob(&l.link, file, "k0x", &high, &low), 0);
    EXPECT_EQ(high, 0);
    EXPECT_EQ(low, 10);
    char buf[16];
    EXPECT_EQ(HostReadTempFile(handle, buf, 4), 4);
    EXPECT_EQ(HostReadTempFile(handle, buf + 4, 16), 6);
    EXPECT_EQ(std::string(buf, 10), sim().model().blobs["k0x"]);
    EXPECT_EQ(HostReadBlob(&l.link, file, "nokey", &high, &low), -1);
    int32_t f = file;
    EXPECT_EQ(HostCloseTempFile(&l.link, &f, &handle), 0);
    EXPECT_EQ(f, -1);
    EXPECT_EQ(handle, -1);
}

TEST_F(EngineSim, FieldRightsInChunks) {
    Table t;
    t.name = "T'1";
    for (int i = 1; i <= 114; ++i) {
        t.fields.push_back(field("F" + std::to_string(i), 22));
    }
    t.fields[0].name = "LONGNAME";
    t.fields[1].kind = 24; // not reported
    t.fields[2].readable = false;
    sim().model().tables.push_back(t);
    Table closed;
    closed.name = "SHUT";
    closed.readable = false;
    closed.fields = {field("A", 27), field("B", 27)};
    sim().model().tables.push_back(closed);
    Link l;
    const std::string one = l.text(rights_request("T\\'1", 1, 113), 1018);
    ASSERT_EQ(one.size(), 113u * 9);
    EXPECT_EQ(one.substr(0, 27), "1LONGNAME5F2      2F3      ");
    for (size_t i = 0; i < one.size(); i += 9) {
        EXPECT_NE(std::string("1257").find(one[i]), std::string::npos) << i;
    }
    EXPECT_EQ(l.text(rights_request("T\\'1", 114, 226), 1018), "3F114    ");
    EXPECT_EQ(l.text(rights_request("SHUT", 1, 113), 1018), "7A       8B       ");
    EXPECT_EQ(l.text(rights_request("NONE", 1, 113), 1018), "0");
}

TEST_F(EngineSim, OverlappingRequestsAreRecorded) {
    Rule hold;
    hold.match = "hold";
    hold.hold = true;
    sim().add_rule(hold);
    Link l;
    std::thread a([&] {
        std::vector<char> b(16);
        HostEvalText(&l.link, b.data(), 16, "time;''hold", 0);
    });
    ASSERT_TRUE(sim().wait_held());
    expect_fault("hold"); // the held request itself is unrecognised
    expect_fault("overlapping");
    std::thread b([&] {
        std::vector<char> buf(16);
        HostEvalText(&l.link, buf.data(), 16, "time;''", 0);
    });
    b.join();
    sim().release();
    a.join();
    const auto faults = sim().log("fault");
    ASSERT_EQ(faults.size(), 1u);
    EXPECT_NE(faults[0].text.find("overlapping"), std::string::npos);
}

TEST_F(EngineSim, ScriptedLoginCapabilitiesAndEnds) {
    sim().set_login_result(349);
    {
        HostLink link{};
        SessionOpenParams p{};
        p.user = "U";
        EXPECT_EQ(HostOpenSession(&link, &p, nullptr), 349);
        EXPECT_EQ(link.mapping, nullptr);
    }
    sim().set_login_result(0);
    sim().set_capabilities(3);
    Rule err;
    err.match = "time";
    err.nth = 2;
    err.engine_error = 944;
    sim().add_rule(err);
    Rule bye;
    bye.match = "bye";
    bye.exit_code = 757;
    sim().add_rule(bye);
    Link l;
    EXPECT_EQ(sim().live_hosts(), 1);
    int32_t unknown = -1, caps = -1;
    EXPECT_EQ(HostGetCapabilities(&l.link, &unknown, &caps), 0);
    EXPECT_EQ(unknown, 0);
    EXPECT_EQ(caps, 3);
    EXPECT_EQ(HostSetMsgLevel(&l.link, 2), 0);
    EXPECT_EQ(HostSetMsgLevel(&l.link, 2), 2); // unchanged: nothing sent
    EXPECT_EQ(sim().log("level").size(), 1u);
    l.text("time;''");
    EXPECT_EQ(HostLastStatus(&l.link), 0);
    l.text("time;''");
    EXPECT_EQ(l.last, 0);
    EXPECT_EQ(HostLastStatus(&l.link), 944);
    l.text("bye");
    EXPECT_EQ(l.last, 722);
    EXPECT_EQ(HostLastStatus(&l.link), 757);
    EXPECT_EQ(sim().live_hosts(), 0);
    HostLinkStop(&l.link);
    EXPECT_EQ(HostLastStatus(&l.link), 722);
}

TEST_F(EngineSim, ScenarioFileAndLogFile) {
    const std::string dir = std::getenv("TMPDIR");
    const std::string path = dir + "/scenario.txt";
    {
        std::ofstream f(path);
        f << "# a scenario\n"
             "user ANNA\n"
             "capabilities unknown\n"
             "table KLIENCI\n"
             "field NAZWA 27\n"
             "field TAJNE 27 unreadable\n"
             "blob abc 0102ff\n"
             "memo 3 a long text\n"
             "result select NAZWA from KLIENCI\n"
             "column NAZWA 10\n"
             "row Kowalski\n"
             "row \\N\n"
             "end\n"
             "error select X from Y\t42S02\tno table\n"
             "table DZIALY comment=Dzialy\n"
             "field NAZWA 27 length=30\n"
             "procfile odbc.prc signed\n"
             "line PROC A\n"
             "line END PROC\n"
             "procacc refuse=A refuse=B@ABC\n"
             "aproc ANNA A\n";
    }
    std::string error;
    ASSERT_TRUE(sim().load_scenario(path, &error)) << error;
    EXPECT_EQ(sim().model().user, "ANNA");
    ASSERT_NE(sim().model().table("KLIENCI"), nullptr);
    EXPECT_FALSE(sim().model().table("KLIENCI")->fields[1].readable);
    EXPECT_EQ(sim().model().blobs["abc"], "\x01\x02\xff");
    EXPECT_EQ(sim().model().memos[3], "a long text");
    ASSERT_EQ(sim().model().canned.count("select NAZWA from KLIENCI"), 1u);
    EXPECT_EQ(sim().model().canned["select NAZWA from KLIENCI"].result.rows.size(), 2u);
    EXPECT_EQ(sim().model().canned["select X from Y"].errors.size(), 1u);
    ASSERT_NE(sim().model().table("DZIALY"), nullptr);
    EXPECT_EQ(sim().model().table("DZIALY")->comment, "Dzialy");
    EXPECT_EQ(sim().model().table("DZIALY")->fields[0].length, 30);
    EXPECT_EQ(sim().model().proc_files["odbc.prc"].content, "PROC A\nEND PROC\n");
    EXPECT_TRUE(sim().model().proc_files["odbc.prc"].is_signed);
    EXPECT_TRUE(sim().model().proc_acc_defined);
    EXPECT_EQ(sim().model().proc_acc_refused, (std::set<std::string>{"A", "B@ABC"}));
    EXPECT_EQ(sim().model().a_proc["ANNA"], std::set<std::string>{"A"});
    Link l;
    int32_t unknown = 0, caps = 0;
    HostGetCapabilities(&l.link, &unknown, &caps);
    EXPECT_EQ(unknown, 1);
    {
        std::ofstream f(path);
        f << "table T\nbogus line\n";
    }
    EXPECT_FALSE(sim().load_scenario(path, &error));
    EXPECT_NE(error.find(":2:"), std::string::npos);
}

// A program in another process: the scenario and the log come through the environment, and
// the log holds the password only as its length.
TEST(EngineSimProcess, EnvironmentScenarioAndLog) {
    const std::string dir = std::getenv("TMPDIR");
    const std::string scenario = dir + "/env_scenario.txt";
    const std::string log = dir + "/env_log.txt";
    if (!zt::in_child()) {
        {
            std::ofstream f(scenario);
            f << "login 0\ntext select 1\tone\n";
        }
        const auto r =
            zt::rerun_in_child({"ZORVA_ENGINESIM=" + scenario, "ZORVA_ENGINESIM_LOG=" + log});
        EXPECT_TRUE(r.passed) << r.output;
        std::ifstream in(log);
        std::stringstream all;
        all << in.rdbuf();
        const std::string text = all.str();
        EXPECT_NE(text.find("open\t"), std::string::npos);
        EXPECT_NE(text.find("password=<6>"), std::string::npos);
        EXPECT_EQ(text.find("secret"), std::string::npos);
        EXPECT_NE(text.find("\tone\n"), std::string::npos);
        return;
    }
    Link l; // the first use reads the scenario
    const std::string obj = l.text(kCreate12);
    EXPECT_EQ(l.text("_a:=" + obj + ";_a[5]:='" +
                     R"T({?var_pres(\'[1]\',_a)>116||obj_del(_a[1])?};_a[4]:=form(0,3,0);)T" +
                     R"T(_a[3](sql(\'select 1\'))';($_a[5])(_a);1022+_a[4])T"),
              "one");
}

} // namespace
