// The procedure-file line source against the simulated server's files, and against scripted
// replies for the malformed ones.
#include "sqlgate/procs/proc_lines.h"

#include "sqlgate/procs/procs_testing.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

using procs_test::maz;

struct Read {
    std::vector<std::pair<uint32_t, std::string>> lines;
    uint8_t signed_state = 0;
    bool ok = false;
    std::string message;
};

Read read_with(ProcLineReader& r) {
    Read out;
    for (int guard = 0; guard < 100000; ++guard) {
        const char* line = ProcLineRead(&r);
        if (line == nullptr) {
            out.message = r.line;
            return out;
        }
        if (line[0] == 0) {
            out.ok = true;
            out.signed_state = r.signed_state;
            return out;
        }
        EXPECT_EQ(r.line_length, strlen(line));
        out.lines.emplace_back(r.line_number, std::string(line, r.line_length));
    }
    ADD_FAILURE() << "the reader never ended";
    return out;
}

class ProcLines : public procs_test::EngineFixture {
  protected:
    Read read(const char* file) {
        auto reader = std::make_unique<ProcLineReader>();
        ProcLineReaderInit(reader.get(), engine, stmt, file);
        return read_with(*reader);
    }
};

// The open request of a file, as the engine must receive it.
std::string open_request(const std::string& file) {
    const std::string lf = "\n";
    const std::string open =
        "_i:=rand()*1000*rand()*1000;{!|?_a:='f'+form(_i,-7,0,'00');var_pres(_a,@)<>-1|!_i+=1!};"
        "_r:=_a;_d:=($(_a+':=obj_new(4);'+_a))();_d[2]:=0;_d[3]:='';_d[4]:=_b;errno;"
        "_d[1]:=fopen(_b,'r',1);{?_d[1]=0||_r:=errno;{?_r=0||_r:=2?};_r:=$_r;"
        "($('obj_del('+_a+');&'+_a))();return(_r)?};_l:=fread(_d[1]);{?%_l=%'" +
        lf + "'||fclose(_d[1]);_d[1]:=0;_r+='00" + lf + "2" + lf +
        "';($('obj_del('+_a+');&'+_a))();return(_r)?};_d[2]:=1;{?(_l*'\xEF\xBB\xBF"
        "')=1||_l:=3-_l;_r+='1'||_r+='0'?};{?(_l*':!UTF-8')=1||_r+='1'||_l:=form(_l);"
        "{?(+_l)&(%_l<>%'#')||_r+='0'+$_d[2]+';'+_l+'" +
        lf + "'||_r+='0'?}?}";
    const std::string read =
        "{!|?_l:=fread(_d[1]);{?%_l=%'" + lf +
        "'||fclose(_d[1]);_d[1]:=1;_n:=_d[4];($('obj_del('+_a+');&'+_a))();"
        "return(_r+$(fverify(_n,1,1)+1)+'" +
        lf + "')?};_d[2]+=1;_l:=form(_l);{?(%_l<>0)&(%_l<>%'#')||_r+=$_d[2]+';'+_l+'" + lf +
        "';{?(_i:=+_r-_c)>=0||_d[3]:=_r+_i;return(_r-_i)?}?};1!}";
    return "\"" + open + ";" + read + "\"('','" + file + "',1043)";
}

TEST_F(ProcLines, OpenRequestAsTheEngineExpectsIt) {
    put_file("odbc.m.prc", "PROC a\nEND PROC\n");
    const Read r = read("odbc.m.prc");
    ASSERT_TRUE(r.ok) << r.message;
    const std::vector<std::string> sent = requests("fopen");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], open_request("odbc.m.prc"));
    EXPECT_LT(sent[0].size(), 926u);
    EXPECT_EQ(r.lines, (std::vector<std::pair<uint32_t, std::string>>{{1, "PROC a"},
                                                                      {2, "END PROC"}}));
    EXPECT_EQ(r.signed_state, 2);
    EXPECT_TRUE(posted().empty());
}

TEST_F(ProcLines, FirstLineFlagsAndEmptyFiles) {
    struct Case {
        const char* content;
        bool is_signed;
        std::vector<std::pair<uint32_t, std::string>> lines;
        uint8_t signed_state;
    } cases[] = {
        // ":!UTF-8" after an optional mark is not a line; the second line comes as line 2
        {":!UTF-8\nPROC a\n", true, {{2, "PROC a"}}, 2},
        {"\xEF\xBB\xBF:!UTF-8\nPROC a\n", true, {{2, "PROC a"}}, 2},
        // a mark alone: the first line without it
        {"\xEF\xBB\xBFPROC a\nx\n", true, {{1, "PROC a"}, {2, "x"}}, 2},
        // comments and empty lines are skipped but counted
        {"# one\n\n#two\nPROC b\n", true, {{4, "PROC b"}}, 2},
        {"# only\n# comments\n", false, {}, 1},
        // an empty file: the object, "00" and a line feed, so the signed state stays 0
        {"", true, {}, 0},
        {"a\r\nb\n", true, {{1, "a"}, {2, "b"}}, 2},
    };
    for (const Case& c : cases) {
        put_file("t.prc", c.content, c.is_signed);
        const Read r = read("t.prc");
        ASSERT_TRUE(r.ok) << c.content << ": " << r.message;
        EXPECT_EQ(r.lines, c.lines) << c.content;
        EXPECT_EQ(int(r.signed_state), int(c.signed_state)) << c.content;
    }
    // A missing file reads as empty and signed.
    const Read missing = read("none.prc");
    ASSERT_TRUE(missing.ok);
    EXPECT_TRUE(missing.lines.empty());
    EXPECT_EQ(missing.signed_state, 2);
    EXPECT_TRUE(posted().empty());
}

TEST_F(ProcLines, UnsignedFileIsCheckedOnce) {
    put_file("u.prc", "x\n", false);
    const Read r = read("u.prc");
    ASSERT_TRUE(r.ok) << r.message;
    EXPECT_EQ(r.signed_state, 1);
    const std::vector<std::string> checks = requests("fverify('");
    ASSERT_EQ(checks.size(), 1u);
    EXPECT_EQ(checks[0], "fverify('u.prc',1);''");
    put_file("s.prc", "x\n", true);
    ASSERT_TRUE(read("s.prc").ok);
    EXPECT_EQ(requests("fverify('").size(), 1u);
}

TEST_F(ProcLines, LineLengthLimit) {
    put_file("l.prc", std::string(20407, 'a') + "\nb\n");
    const Read r = read("l.prc");
    ASSERT_TRUE(r.ok) << r.message;
    ASSERT_EQ(r.lines.size(), 2u);
    EXPECT_EQ(r.lines[0].second.size(), 20407u);
    EXPECT_EQ(r.lines[1], (std::pair<uint32_t, std::string>{2, "b"}));

    put_file("l.prc", "x\n" + std::string(20408, 'a') + "\n");
    const Read over = read("l.prc");
    EXPECT_FALSE(over.ok);
    EXPECT_EQ(over.message, maz("Przekroczona maksymalna dopuszczalna długość linii "
                                "MAX_LINE_LENGTH"));
}

TEST_F(ProcLines, Utf8FilesArriveInMazovia) {
    const std::string polish = "zażółć gęślą jaźń ĄĘŁŃÓŚŹŻ";
    put_file("p.prc", ":!UTF-8\nPROC p\nDESC " + polish + "\n");
    const Read r = read("p.prc");
    ASSERT_TRUE(r.ok) << r.message;
    ASSERT_EQ(r.lines.size(), 2u);
    EXPECT_EQ(r.lines[1], (std::pair<uint32_t, std::string>{3, maz("DESC " + polish)}));

    // Not marked: the bytes are taken as they are.
    put_file("p.prc", "DESC \xA5\x86\n");
    const Read plain = read("p.prc");
    ASSERT_TRUE(plain.ok);
    EXPECT_EQ(plain.lines[0].second, "DESC \xA5\x86");

    // Marked but not UTF-8 (a lone continuation byte, and bytes of 252 and more).
    for (const char* bad : {"DESC \x80x\n", "DESC \xC3\n", "x\xFD\n"}) {
        put_file("p.prc", std::string(":!UTF-8\n") + bad);
        const Read r2 = read("p.prc");
        EXPECT_FALSE(r2.ok) << bad;
        EXPECT_EQ(r2.message, maz("Błąd konwersji danych.")) << bad;
    }
}

// Replies cut after every possible number of characters read the same as one reply would.
TEST_F(ProcLines, RepliesCutAnywhere) {
    std::mt19937 rng(7);
    const std::vector<std::string> pieces = {"a", "ż", "ł", "#c", "", "PROC x", "0;9", " "};
    for (int file = 0; file < 8; ++file) {
        std::string content = file % 2 == 0 ? ":!UTF-8\n" : "";
        std::vector<std::pair<uint32_t, std::string>> expected;
        const int count = 1 + static_cast<int>(rng() % 12);
        for (int i = 0; i < count; ++i) {
            std::string line;
            const size_t length = rng() % 3 == 0 ? rng() % 4000 : rng() % 20;
            while (line.size() < length)
                line += pieces[rng() % pieces.size()];
            if (file % 2 != 0) // an unmarked file holds EX_MAZOVIA bytes
                line = maz(line);
            content += line + "\n";
            const uint32_t number = static_cast<uint32_t>(i + 1 + (file % 2 == 0 ? 1 : 0));
            if (!line.empty() && line[0] != '#')
                expected.emplace_back(number, file % 2 == 0 ? maz(line) : line);
        }
        const bool is_signed = file % 3 != 0;
        put_file("r.prc", content, is_signed);
        // Cutting after every character or two costs a request each: only for small files.
        const std::vector<int> cuts = content.size() < 3000
                                          ? std::vector<int>{1, 2, 3, 7, 10, 11, 12, 13, 50, 1043}
                                          : std::vector<int>{13, 50, 1043};
        for (int cut : cuts) {
            enginesim::sim().model().proc_batch = cut;
            const Read r = read("r.prc");
            ASSERT_TRUE(r.ok) << "file " << file << " cut " << cut << ": " << r.message;
            EXPECT_EQ(r.lines, expected) << "file " << file << " cut " << cut;
            EXPECT_EQ(r.signed_state, is_signed ? 2 : 1);
        }
    }
    EXPECT_TRUE(posted().empty());
}

// Scripted replies for the malformed cases.
struct Script {
    std::vector<std::string> replies;
    std::vector<int32_t> statuses;
    std::vector<std::string> requests;
    size_t next = 0;
};

int32_t scripted(void* data, char* dest, int32_t capacity, const char* request) {
    auto* s = static_cast<Script*>(data);
    s->requests.push_back(request);
    if (s->next >= s->replies.size())
        return 1000;
    const size_t i = s->next++;
    const int32_t status = i < s->statuses.size() ? s->statuses[i] : 0;
    if (status == 0)
        snprintf(dest, static_cast<size_t>(capacity), "%s", s->replies[i].c_str());
    return status;
}

class ProcLineReplies : public procs_test::EngineFixture {
  protected:
    Read run(Script& s) {
        auto reader = std::make_unique<ProcLineReader>();
        ProcLineReaderInit(reader.get(), engine, stmt, "x.prc");
        reader->eval = scripted;
        reader->eval_data = &s;
        return read_with(*reader);
    }
};

TEST_F(ProcLineReplies, MalformedReplies) {
    const struct {
        std::vector<std::string> replies;
        const char* starts; // the message's start; the module's line number follows
    } cases[] = {
        {{"f1234567201;a\n"}, "[odpcform:"},    // position 9 not 0 or 1
        {{"f123"}, "[odpcform:"},               // short but beginning with "f"
        {{"f1234567"}, "[odpcform:"},           // no flags
        {{"f123456700x\n"}, "[odpcform:"},      // not a record
        {{"123456789012"}, "[odpcform:"},       // long, not an object
        {{"f1234567003;a\n", ""}, "[odpcform:"}, // an empty batch before the end
    };
    for (const auto& c : cases) {
        Script s;
        s.replies = c.replies;
        const Read r = run(s);
        EXPECT_FALSE(r.ok) << c.replies[0];
        EXPECT_EQ(r.message.rfind(c.starts, 0), 0u) << c.replies[0] << ": " << r.message;
    }
    // Characters other than digits, ";" and line feeds at a record's start name themselves.
    Script s;
    s.replies = {"f1234567001;a\nZ"};
    const Read r = run(s);
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.message.find(" 0x5a"), std::string::npos) << r.message;
    ASSERT_EQ(r.lines.size(), 1u);
}

TEST_F(ProcLineReplies, OpenErrorsAndTheSignatureCheck) {
    Script open_error;
    open_error.replies = {"5"};
    const Read e = run(open_error);
    EXPECT_FALSE(e.ok);
    EXPECT_EQ(e.message, maz("Błąd otwarcia pliku") + " x.prc o kodzie 5");

    // An unsigned end whose check the engine does not refuse.
    Script accepted;
    accepted.replies = {"f1234567001;a\n1\n", ""};
    const Read a = run(accepted);
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.message.rfind("[odpcform:", 0), 0u);
    EXPECT_EQ(accepted.requests.back(), "fverify('x.prc',1);''");

    // Another engine error is posted and the message left empty.
    Script failed;
    failed.replies = {"f1234567001;a\n1\n", ""};
    failed.statuses = {0, 17};
    const Read f = run(failed);
    EXPECT_FALSE(f.ok);
    EXPECT_EQ(f.message, "");
    EXPECT_FALSE(posted().empty());

    // Continuation requests: a blank before the object between records, none inside one.
    Script cont;
    cont.replies = {"f1234567001;ab", "c\n2;d\n", "2\n"};
    const Read c = run(cont);
    ASSERT_TRUE(c.ok) << c.message;
    EXPECT_EQ(c.lines, (std::vector<std::pair<uint32_t, std::string>>{{1, "abc"}, {2, "d"}}));
    ASSERT_EQ(cont.requests.size(), 3u);
    const std::string carry =
        "\"_r:=_d[3];{?(_i:=((+_r)-_c))>=0||_d[3]:=_r+_i;return(_r-_i)?};_d[3]='';";
    EXPECT_EQ(cont.requests[1].rfind(carry, 0), 0u);
    EXPECT_NE(cont.requests[1].find("\"('f1234567','x.prc',1043,f1234567)"), std::string::npos);
    EXPECT_NE(cont.requests[2].find("\"('f1234567','x.prc',1043, f1234567)"), std::string::npos);
}

} // namespace
