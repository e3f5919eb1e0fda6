// The procedure compiler from a table of bodies and what they compile to: the code with its
// places, the parameters, the description, and the warnings and errors with their
// "[FILE:LINE]" prefixes.
#include "sqlgate/procs/proc_compiler.h"

#include "sqlgate/driver_frame.h"
#include "sqlgate/procs/procs_testing.h"
#include "sqlgate/sql/translation.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

using procs_test::maz;

// A record of `key` whose PROC line is line 1 and whose body lines follow from line 2.
ProcRecord* make_record(const std::string& key, const std::string& body) {
    auto* r = static_cast<ProcRecord*>(OdbcHeapCalloc(1, sizeof(ProcRecord) + key.size() + 1));
    r->key = reinterpret_cast<char*>(r + 1);
    memcpy(r->key, key.c_str(), key.size() + 1);
    r->proc_line = 1;
    const size_t n = key.size();
    r->key_length = static_cast<uint8_t>(
        n >= 3 && key.compare(n - 3, 3, "@.M") == 0 ? n - 3
        : n >= 2 && key.compare(n - 2, 2, ".M") == 0 ? n - 2
                                                      : n);
    ProcLine** tail = &r->body;
    std::istringstream in(body);
    std::string text;
    uint32_t number = 1;
    while (std::getline(in, text)) {
        ++number;
        auto* l = static_cast<ProcLine*>(OdbcHeapAlloc(sizeof(ProcLine) + text.size() + 1));
        l->next = nullptr;
        l->number = number;
        l->length = static_cast<uint32_t>(text.size());
        memcpy(ProcLineText(l), text.c_str(), text.size() + 1);
        *tail = l;
        tail = &l->next;
    }
    return r;
}

struct Item {
    uint32_t position, ordinal, kind;
    bool flag;
    bool operator==(const Item&) const = default;
};
struct Param {
    std::string name;
    int type;
    int flags;
    std::string default_text; // "-" none
    std::string description;  // "-" none
    bool operator==(const Param&) const = default;
};
std::ostream& operator<<(std::ostream& o, const Item& i) {
    return o << "{" << i.position << "," << i.ordinal << "," << i.kind << "," << i.flag << "}";
}
std::ostream& operator<<(std::ostream& o, const Param& p) {
    return o << "{" << p.name << "," << p.type << "," << p.flags << "," << p.default_text << ","
             << p.description << "}";
}

class ProcCompiler : public procs_test::EngineFixture {
  protected:
    struct Result {
        int32_t status;
        std::string code;
        std::vector<Item> items;
        std::vector<Param> params;
        std::string description; // "-" none
        std::vector<std::string> posted; // "STATE MESSAGE"
        std::string query;               // "-" none
        uint32_t code_length = 0;
        std::vector<Item> query_items;
    };
    Result compile(const std::string& body, const std::string& key = "P") {
        ProcRecord* record = make_record(key, body);
        ProcCompileState s;
        ProcCompileStateInit(&s, engine, stmt, record, 0);
        s.describe = describe_;
        Result r;
        r.status = ProcCompile(&s);
        OdbcHeapFree(s.items);
        if (const CompiledProc* c = record->compiled) {
            r.code = c->code;
            r.code_length = c->code_length;
            for (int i = 0; i < c->code_item_count; ++i) {
                const uint32_t w = c->code_items[i].word;
                r.items.push_back({c->code_items[i].position, ProcItemOrdinal(w), ProcItemKind(w),
                                   ProcItemFlag(w)});
            }
            for (int i = 0; i < c->query_item_count; ++i) {
                const uint32_t w = c->query_items[i].word;
                r.query_items.push_back({c->query_items[i].position, ProcItemOrdinal(w),
                                         ProcItemKind(w), ProcItemFlag(w)});
            }
            for (int i = 0; i < c->param_count; ++i) {
                const ProcParamDesc& d = c->params[i];
                r.params.push_back({d.name, d.type, d.flags,
                                    d.default_text != nullptr ? d.default_text : "-",
                                    d.description != nullptr ? d.description : "-"});
            }
            r.description = c->description != nullptr ? c->description : "-";
            r.query = c->query_description != nullptr ? c->query_description : "-";
            EXPECT_STREQ(c->key, key.c_str());
        }
        for (const procs_test::Posted& p : posted())
            r.posted.push_back(std::to_string(p.state) + " " + p.message);
        ProcRecordFree(&record);
        return r;
    }
    ProcDescribeFunc describe_ = nullptr;
};

// The missing-description warning has index 1, which the diagnostics layer never records.

TEST_F(ProcCompiler, Bodies) {
    const struct {
        std::string body;
        const char* code;
        std::vector<Item> items;
        std::vector<Param> params;
        const char* description;
        std::vector<std::string> posted; // UTF-8
    } cases[] = {
        {"PARAMS\nP1 INTEGER\nEND PARAMS\nFORMULA\na:=:P1+1;\nEND FORMULA",
         "return_b;a:=+1;;errno",
         {{12, 0, 0, false}},
         {{"P1", -5, 0, "-", "-"}},
         "-",
         {}},
        {"FORMULA\nEND FORMULA", "return_b;errno", {}, {}, "-", {}},
        {"DESC\nMonthly\n  sales\n: hidden\nEND DESC\nPARAMS\nEND PARAMS", "return_b", {}, {},
         "Monthly sales", {}},
        {"DESC\n" + std::string(70, 'x') + "\nmore\nEND DESC",
         "return_b",
         {},
         {},
         nullptr, // 60 x, below
         {"2 [odbc.prc:3]Opis procedury skrócony do 60 znaków"}},
        {"PARAMS\nP1 STRING\nP2 STRING [ 1024 ]\nP3:='a\\'b' STRING[3], text\nP4 INTEGER OUTPUT, "
         "count of rows\nP5 REAL,\nEND PARAMS",
         "return_b",
         {},
         {{"P1", 20, 0, "-", "-"},
          {"P2", 1024, 0, "-", "-"},
          {"P3", 3, 0, "'a\\'b'", "text"},
          {"P4", -5, 1, "-", "count of rows"},
          {"P5", -6, 0, "-", ""}},
         "-",
         {}},
        {"PARAMS\nR:=5 REAL\nI:=-12 INTEGER\nX:=1.5e-3 REAL\nD1:={d '2020-1-5'} DATE\n"
         "D0:={ D '0-0-0' } DATE\nT1:={t '7:05:09'} TIME\nF FILE_BIN OUTPUT2\nEND PARAMS",
         nullptr,
         {},
         {},
         "-",
         {"44 [odbc.prc:9]Spodziewane OUTPUT lub ,"}},
        {"PARAMS\nR:=5 REAL\nI:=-12 INTEGER\nX:=1.5e-3 REAL\nD1:={d '2020-1-5'} DATE\n"
         "D0:={ D '0-0-0' } DATE\nT1:={t '7:05:09'} TIME\nF FILE_BIN\nEND PARAMS",
         "return_b",
         {},
         {{"R", -6, 0, "5", "-"},
          {"I", -5, 0, "-12", "-"},
          {"X", -6, 0, "1.5e-3", "-"},
          {"D1", -8, 0, "date(2020,1,5)", "-"},
          {"D0", -8, 0, "date(0,0,0)", "-"},
          {"T1", -9, 0, "time(7,5,9)", "-"},
          {"F", -10, 0, "-", "-"}},
         "-",
         {}},
        {"PARAMS\nA INTEGER\nB:='x' STRING[2], "
         "a description that is longer than sixty characters by a few words\nEND PARAMS",
         "return_b",
         {},
         {{"A", -5, 0, "-", "-"},
          {"B", 2, 0, "'x'", "a description that is longer than sixty characters by a few "}},
         "-",
         {"2 [odbc.prc:4]Opis parametru B skrócony do 60 znaków"}},
        // FORMULA marks, quotes and the line after the last section
        {"PARAMS\nA INTEGER\nB STRING\nEND PARAMS\nFORMULA\n  x:=:b+\":A\";\n  y:=:a;z:='ab\n"
         "  cd:A';\nEND FORMULA",
         "return_b;x:=+\":A\";y:=;z:='ab\n  cd:A';;errno",
         {{12, 1, 0, false}, {21, 0, 0, false}},
         {{"A", -5, 0, "-", "-"}, {"B", 20, 0, "-", "-"}},
         "-",
         {}},
    };
    for (const auto& c : cases) {
        const Result r = compile(c.body);
        std::vector<std::string> posted;
        for (const std::string& p : c.posted)
            posted.push_back(maz(p));
        EXPECT_EQ(r.posted, posted) << c.body;
        if (c.code == nullptr) {
            EXPECT_EQ(r.status, -1) << c.body;
            continue;
        }
        ASSERT_EQ(r.status, 0) << c.body;
        EXPECT_EQ(r.code, c.code) << c.body;
        EXPECT_EQ(r.code_length, strlen(c.code) + 1);
        EXPECT_EQ(r.items, c.items) << c.body;
        EXPECT_EQ(r.params, c.params) << c.body;
        EXPECT_EQ(r.description, c.description != nullptr ? c.description : std::string(60, 'x'))
            << c.body;
        EXPECT_EQ(r.query, "-");
    }
}

TEST_F(ProcCompiler, Errors) {
    const struct {
        const char* body;
        const char* message; // UTF-8, after the description warning
    } cases[] = {
        {"PARAMS\nP1 STRING[1025]\nEND PARAMS",
         "[odbc.prc:3]Spodziewany identyfikator typu: STRING[1-1024],INTEGER,REAL,DATE,TIME"},
        {"PARAMS\nP1 STRING[0]\nEND PARAMS",
         "[odbc.prc:3]Spodziewany identyfikator typu: STRING[1-1024],INTEGER,REAL,DATE,TIME"},
        {"PARAMS\nP1 VARCHAR\nEND PARAMS",
         "[odbc.prc:3]Spodziewany identyfikator typu: STRING[1-1024],INTEGER,REAL,DATE,TIME"},
        {"PARAMS\nP1:=5\nEND PARAMS",
         "[odbc.prc:3]Spodziewany identyfikator typu: STRING[1-1024],INTEGER,REAL,DATE,TIME"},
        {"PARAMS\nP1:='abc' STRING[2]\nEND PARAMS",
         "[odbc.prc:3]Długość parametru typu STRING zbyt mała"},
        {"PARAMS\nP1:='abc\nEND PARAMS", "[odbc.prc:3]Spodziewany znak '"},
        {"PARAMS\nP1:=5.0 INTEGER\nEND PARAMS",
         "[odbc.prc:3]Niezgodność typu parametru z wartością domyślną"},
        {"PARAMS\nF1:='x' FILE_TXT\nEND PARAMS",
         "[odbc.prc:3]Niezgodność typu parametru z wartością domyślną"},
        {"PARAMS\nP1:=1. REAL\nEND PARAMS", "[odbc.prc:3]Spowiedziewana wartość typu REAL"},
        {"PARAMS\nP1:=- INTEGER\nEND PARAMS", "[odbc.prc:3]Spowiedziewana wartość typu INTEGER"},
        {"PARAMS\nP1:=+5 INTEGER\nEND PARAMS", "[odbc.prc:3]Niespodziewane znaki: +5 INTEGER"},
        {"PARAMS\nD:={d '2020-13-05'} DATE\nEND PARAMS",
         "[odbc.prc:3]Spowiedziewana wartość typu DATE {d 'RRRR-MM-DD'}"},
        {"PARAMS\nD:={d '2020-0-5'} DATE\nEND PARAMS",
         "[odbc.prc:3]Spowiedziewana wartość typu DATE {d 'RRRR-MM-DD'}"},
        {"PARAMS\nT:={t '24:00:00'} TIME\nEND PARAMS",
         "[odbc.prc:3]Spowiedziewana wartość typu TIME {t 'HH:MM:SS'}"},
        {"PARAMS\nF1 FILE_BIN OUTPUT\nEND PARAMS",
         "[odbc.prc:3]Parametr F1 typu FILE_BIN nie może zwracać wartości."},
        {"PARAMS\nP1 INTEGER OUT\nEND PARAMS", "[odbc.prc:3]Spodziewane OUTPUT lub ,"},
        {"PARAMS\nP1 INTEGER x\nEND PARAMS", "[odbc.prc:3]Niespodziewane znaki: x"},
        {"PARAMS\nrs INTEGER\nEND PARAMS", "[odbc.prc:3]RS parametr zarezerwowany"},
        {"PARAMS\nabcdefghi INTEGER\nEND PARAMS",
         "[odbc.prc:3]Przekroczona długość (8) nazwy parametru abcdefghi INTEGER"},
        {"PARAMS\n9a INTEGER\nEND PARAMS",
         "[odbc.prc:3]Nazwa parametru musi zaczynać się od [_a-zA-Z]"},
        {"PARAMS\nP1\nEND PARAMS", "[odbc.prc:3]Niespodziewane znaki: "},
        {"PARAMS\nP1:5 INTEGER\nEND PARAMS", "[odbc.prc:3]Spodziewany operator :="},
        {"PARAMS\nA INTEGER\na REAL\nEND PARAMS", "[odbc.prc:4]Powtórzona nazwa parametru A"},
        {"PARAMS\nA INTEGER", "[odbc.prc:3]Spodziewane END PARAMS"},
        {"FORMULA\nx:=1;", "[odbc.prc:3]Spodziewane END FORMULA"},
        {"FORMULA\nx:=:Q;\nEND FORMULA",
         "[odbc.prc:3]Odwołanie do niezdefiniowanego parametru Q"},
        {"FORMULA\nx:=:RS;\nEND FORMULA",
         "[odbc.prc:3]Odwołanie do niezdefiniowanego parametru RS"},
        {"FORMULA\nx:=: ;\nEND FORMULA", "[odbc.prc:3]Spodziewany marker parametru  ;"},
        {"PARAMS\nA INTEGER\nEND PARAMS\nFORMULA\nx:=:abcdefghi;\nEND FORMULA",
         "[odbc.prc:6]Przekroczona długość (8) nazwy parametru abcdefgh"},
        {"FORMULA\nx:='ab\nEND FORMULA", "[odbc.prc:4]Spodziewany znak '"},
        {"FORMULA\nEND FORMULA\nx", "[odbc.prc:4]Spodziewane END PROC"},
        {"PARAMS\nEND PARAMS\nDESC\nEND DESC", "[odbc.prc:4]Spodziewane END PROC"},
        {"SQL\n  \nEND SQL", "[odbc.prc:4]Tekst zapytania pusty"},
        {"SQL\nselect 1", "[odbc.prc:3]Spodziewane END SQL"},
    };
    for (const auto& c : cases) {
        const Result r = compile(c.body);
        EXPECT_EQ(r.status, -1) << c.body;
        EXPECT_EQ(r.posted, (std::vector<std::string>{"44 " + maz(c.message)}))
            << c.body;
    }
    // No body lines at all.
    const Result empty = compile("");
    EXPECT_EQ(empty.status, -1);
    EXPECT_EQ(empty.posted,
              std::vector<std::string>{maz("44 [odbc.prc:1]Niespodziewany koniec procedury")});
    // Messages name the key's file.
    const Result other = compile("PARAMS\n9\nEND PARAMS", "P@ABC.M");
    ASSERT_EQ(other.posted.size(), 1u);
    EXPECT_EQ(other.posted[0].rfind("44 [abc.m.prc:3]", 0), 0u) << other.posted[0];
}

// A description of the translated SQL section as the statement layer would give it.
char* two_columns(EngineContext*, HandleValue, SqlTranslation*) {
    const char text[] = "('  2A         -5B         10')";
    auto* t = static_cast<char*>(OdbcHeapAlloc(sizeof text));
    memcpy(t, text, sizeof text);
    return t;
}

class ProcCompilerSql : public ProcCompiler {
  protected:
    void SetUp() override {
        ProcCompiler::SetUp();
        enginesim::Table t;
        t.name = "T";
        for (const char* f : {"A", "B", "C"}) {
            enginesim::Field field;
            field.name = f;
            field.kind = 22;
            t.fields.push_back(field);
        }
        enginesim::sim().model().tables.push_back(t);
        describe_ = two_columns;
    }
};

TEST_F(ProcCompilerSql, SqlSections) {
    const Result r = compile("PARAMS\nP1 INTEGER\nP2 INTEGER\nEND PARAMS\nSQL\nselect A from T "
                             "where A=:P1 and B=:P2 and C=:p1\nEND SQL");
    ASSERT_EQ(r.status, 0) << (r.posted.empty() ? "" : r.posted.back());
    EXPECT_EQ(r.code.rfind("return_b;(", 0), 0u) << r.code;
    EXPECT_EQ(r.code.back(), ')');
    EXPECT_EQ(r.query, "('  2A         -5B         10')");
    EXPECT_EQ(r.query_items, (std::vector<Item>{{0, 0, 3, false}}));
    // The places of the statement start and of the three markers, in code order; the
    // markers name the ordinals 0, 1, 0.
    std::vector<uint32_t> ordinals;
    int starts = 0;
    for (const Item& i : r.items) {
        EXPECT_LT(i.position, r.code.size());
        if (i.kind == 3)
            ++starts;
        if (i.kind == 0)
            ordinals.push_back(i.ordinal);
    }
    EXPECT_EQ(starts, 1);
    // P1 and p1 share one marker letter, so the translator may place it once or twice.
    ASSERT_GE(ordinals.size(), 2u);
    EXPECT_EQ(ordinals[0], 0u);
    EXPECT_EQ(ordinals[1], 1u);
    for (uint32_t o : ordinals)
        EXPECT_LE(o, 1u);
    EXPECT_EQ(r.params.size(), 2u); // RS is not a real parameter

    // FORMULA after SQL: the result-set test and ":RS".
    const Result f = compile("SQL\nselect A from T\nEND SQL\nFORMULA\nn:=:RS.size;\nEND FORMULA");
    ASSERT_EQ(f.status, 0) << (f.posted.empty() ? "" : f.posted.back());
    const size_t head = f.code.find(");{?type_of(");
    ASSERT_NE(head, std::string::npos) << f.code;
    EXPECT_EQ(f.code.substr(head + 1), ";{?type_of()=118||_1111111:=;n:=_1111111.size;;errno?}");
    ASSERT_GE(f.items.size(), 2u);
    const Item a = f.items[f.items.size() - 2], b = f.items.back();
    EXPECT_EQ(a, (Item{static_cast<uint32_t>(head + 12), 0, 1, false}));
    EXPECT_EQ(b, (Item{static_cast<uint32_t>(head + 29), 0, 1, false}));

    // A quoted text closing on the next line's first character.
    const Result q = compile("SQL\nselect A from T where A='x\n' \nEND SQL");
    EXPECT_EQ(q.status, 0) << (q.posted.empty() ? "" : q.posted.back());

    // Two statements: only one query.
    const Result two = compile("SQL\nselect A from T; select B from T\nEND SQL");
    EXPECT_EQ(two.status, -1);
    ASSERT_FALSE(two.posted.empty());
    EXPECT_EQ(two.posted.back().rfind("23 ", 0), 0u) << two.posted.back();

    // 27 different parameters.
    std::string params = "PARAMS\n";
    std::string where = "select A from T where A=1";
    for (int i = 0; i < 27; ++i) {
        params += "P" + std::to_string(i) + " INTEGER\n";
        where += " and A=:P" + std::to_string(i);
    }
    const Result many = compile(params + "END PARAMS\nSQL\n" + where + "\nEND SQL");
    EXPECT_EQ(many.status, -1);
    ASSERT_FALSE(many.posted.empty());
    EXPECT_EQ(many.posted.back(),
              maz("44 [odbc.prc:32]Zapytanie sql może mieć maksymalnie 26 parametrów."));
}

TEST_F(ProcCompilerSql, WithoutDescriber) {
    describe_ = nullptr;
    const Result r = compile("SQL\nselect A from T\nEND SQL");
    EXPECT_EQ(r.status, -1);
    EXPECT_EQ(r.posted.back(), maz("44 [odbc.prc:4]Błąd składni sql-a"));
}

} // namespace
