#include "schemakit/cfg_keywords.h"

#include "basekit/file_layer.h"
#include "schemakit/schemakit_testing.h"
#include "testing/child.h"
#include "testing/temp_dir.h"

#include <gtest/gtest.h>

#include <charconv>
#include <clocale>
#include <cstdio>
#include <string>
#include <vector>

namespace {

struct Got {
    std::vector<std::string> calls;
    static void func(uint32_t id, const char*, int32_t line, float value, const char* text,
                     void* user) {
        // The record is written in the C form whatever the locale, so that a test that parses
        // under another locale sees what the parser gave and not how the locale prints it.
        char v[32];
        const auto end = std::to_chars(v, v + sizeof v - 1, value, std::chars_format::general);
        *end.ptr = '\0';
        static_cast<Got*>(user)->calls.push_back(std::to_string(id) + "@" + std::to_string(line) +
                                                 "=" + v + (text ? "|" + std::string(text) : ""));
    }
};

class Config : public zt::TempDirTest {
  protected:
    int parse(const std::string& text, Got& got, const CfgKeyWord* table = nullptr, int rows = 0) {
        if (!table)
            rows = GetZorvaCfgKeyWordsTab(&table);
        const std::string path = tmp.write("server.cfg", text);
        return Cfg2Bin(path.c_str(), table, rows, Got::func, &got);
    }
};

TEST(ConfigTable, ServerKeywords) {
    const CfgKeyWord* t = nullptr;
    ASSERT_EQ(GetZorvaCfgKeyWordsTab(&t), 72);
    EXPECT_EQ(GetZorvaCfgKeyWordsTab(nullptr), 72);
    EXPECT_STREQ(t[0].name, "synchr_num");
    EXPECT_STREQ(t[11].name, "files");
    EXPECT_EQ(t[28].type, static_cast<uint32_t>(CFG_TEXT));
    EXPECT_EQ(t[45].min, -1.0f);
    EXPECT_STREQ(t[71].name, "systemd_remove_ipc_check");
    for (int i = 0; i < 72; ++i)
        EXPECT_EQ(t[i].id, static_cast<uint32_t>(i));
}

TEST_F(Config, CasesOfTheServerTable) {
    struct Case {
        std::string text;
        int result;
        std::vector<std::string> calls;
    };
    const std::vector<Case> cases = {
        {"files = 5\n", 1, {"11@1=10"}},
        {"files=0x20\n", 0, {"11@1=32"}},
        {"FILES = 20", 0, {"11@1=20"}},
        {"define BIG 5000\nfind_buf = BIG\n", 1, {"4@2=10000"}},
        {"define BIG 50000\nfind_buf = big\n", 1, {"4@2=10000"}}, // names keep their case
        {"define BIG=50000\nfind_buf = BIG\n", 0, {"4@2=50000"}},
        {"find_buf = BIG2\n", 1, {"4@1=10000"}},
        {"debug_time = -1\n", 1, {"45@1=-1"}},
        {"enum\n{\n FIRST ,\n SECOND = 7 ,\n ,\n THIRD ,\n}\nsynchr_num = FIRST\n"
         "synchr_num=SECOND\nsynchr_num=THIRD\n",
         0,
         {"0@8=0", "0@9=7", "0@10=8"}},
        {"net_proto = tcp ip\n", 0, {"28@1=0|tcpip"}},
        {"net_proto = 'tcp ip'\n", 0, {"28@1=0|tcp ip"}},
        {"def_name = a-b\n", 0, {"50@1=0|a"}},
        {"def_name = x \\\n y\n", 0, {"50@2=0|xy"}},
        {"def_name = x\\\n", 0, {"50@1=0|x"}}, // continued past the end of the text
        {"files 20\nnet_proto\n", 0, {}},      // without "=": ignored
        {"  # comment\n\n#include \"x.cfg\"\n", 0, {}},
        {"no_such_keyword = 1\nfiles = 11\n", 1, {"11@2=11"}},
        {"files = 2e3\nmem_size = 1.5\n", 0, {"11@1=2000", "47@2=1.5"}},
        {"files = 0x\n", 1, {"11@1=10"}},
        {"def_name = 'open\nfiles = 12\n", 1, {"50@1=0|open", "11@2=12"}},
        {"define A 1\ndefine A 2\n", 1, {}},
        {"define\n", 1, {}}, // the blanks skipped take the line end: no name, no value
        {"define X", 1, {}},
        {"enum\n{\n A ;\n B ,\n}\nsynchr_num = B\n", 1, {"0@6=0"}},
        {"max_bi_file_size = 1025\r\n", 1, {"43@1=2"}},
        {"session_dialog_time = 0\nzlg_files = 1\n", 0, {"58@1=0", "53@2=1"}}, // no limits
        {std::string("enum\0 = 1\nfiles\0 = 1\n", 22), 1, {}}, // a NUL is part of the word
    };
    for (const Case& c : cases) {
        Got got;
        EXPECT_EQ(parse(c.text, got), c.result) << c.text;
        EXPECT_EQ(got.calls, c.calls) << c.text;
    }
}

TEST_F(Config, AtMost200DefinedNames) {
    std::string text;
    for (int i = 0; i < 200; ++i)
        text += "define N" + std::to_string(i) + " " + std::to_string(i + 20) + "\n";
    Got full;
    EXPECT_EQ(parse(text + "files = N199\n", full), 0);
    EXPECT_EQ(full.calls, std::vector<std::string>{"11@201=219"});
    Got over;
    EXPECT_EQ(parse(text + "define N200 30\nfiles = N200\n", over), 1);
    EXPECT_EQ(over.calls, std::vector<std::string>{"11@202=10"});
}

TEST_F(Config, TextEscapes) {
    struct Case {
        std::string value;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"\\x41\\101\\065\\E\\s\\t", std::string("Ae5\x1B \t")}, // \\0 octal, \\1 decimal
        {"\\0101\\a\\b\\f\\n\\r\\v\\q\\\\", std::string("A\a\b\f\n\r\vq\\")},
        {"\\300x", std::string("\x2C") + "x"}, // 300 modulo 256
        {"^A^'ab\\x41'", std::string("\x01\x21\x22\x01")},
        {"^,x", "^x"},
        {"a^", "a^"},
        {"a , b,c", "abc"},
        {"'it''s'", "its"},
        {"a # comment", "a"},
    };
    for (const Case& c : cases) {
        Got got;
        EXPECT_EQ(parse("net_proto = " + c.value + "\n", got), 0) << c.value;
        ASSERT_EQ(got.calls.size(), 1u) << c.value;
        EXPECT_EQ(got.calls[0], "28@1=0|" + c.text) << c.value;
    }
}

TEST_F(Config, RowsOfEveryType) {
    const CfgKeyWord table[] = {
        {"t_text", CFG_TEXT, 100, 0, 0},
        {"t_text2", CFG_TEXT2, 101, 0, 0},
        {"t_num", CFG_NUMBER, 102, 1, 5},
        {"t_word", CFG_WORD, 103, 0, 0},
        {"t_target", CFG_TARGET, 104, 0, 9},
        {"t_flag", CFG_FLAG, 105, 0, 0},
        {"t_bad", 12, 106, 0, 0},
        {"t_incl", CFG_INCLUDE, 107, 0, 0},
    };
    Got got;
    EXPECT_EQ(parse("t_text2 = 'a'\nt_num = 3\nt_flag anything\nt_target = 4\n", got, table, 8), 0);
    EXPECT_EQ(got.calls, (std::vector<std::string>{"101@1=0|a", "102@2=3", "105@3=0"}));
    Got word;
    EXPECT_EQ(parse("t_word = yes\n", word, table, 8), 1);
    EXPECT_EQ(word.calls, std::vector<std::string>{"103@1=0"});
    Got target;
    EXPECT_EQ(parse("t_target = 10\n", target, table, 8), 1);
    EXPECT_TRUE(target.calls.empty());
    Got bad;
    EXPECT_EQ(parse("t_bad = 1\nt_incl x\n", bad, table, 8), 1);
    EXPECT_TRUE(bad.calls.empty());
}

TEST_F(Config, DescriptorFileNamesAndMemory) {
    const std::string path = tmp.write("a.cfg", "files = 30\n");
    const CfgKeyWord* t = nullptr;
    const int rows = GetZorvaCfgKeyWordsTab(&t);
    const int fd = _Open(path.c_str(), 0);
    ASSERT_GE(fd, 0);
    Got got;
    EXPECT_EQ(Cfg2BinFHndl("named.cfg", fd, t, rows, Got::func, &got), 0);
    EXPECT_EQ(got.calls, std::vector<std::string>{"11@1=30"});
    char c;
    EXPECT_EQ(_Read(fd, &c, 1), 0); // still open, at its end
    EXPECT_EQ(_Close(fd), 0);
    EXPECT_EQ(Cfg2Bin(tmp.file("missing.cfg").c_str(), t, rows, Got::func, &got), 1);
    EXPECT_EQ(Cfg2Bin(std::string(388, 'n').c_str(), t, rows, Got::func, &got), 1);
    EXPECT_EQ(Cfg2Bin(nullptr, t, rows, Got::func, &got), 1);
    {
        schemakit_test::FailAllocationAfter fail(0);
        EXPECT_EQ(Cfg2Bin(path.c_str(), t, rows, Got::func, &got), -5);
    }
    // A long line grows the line buffer; a long text value grows its buffer.
    std::string long_value(5000, 'v');
    Got big;
    EXPECT_EQ(parse("net_proto = " + long_value + "\n", big), 0);
    ASSERT_EQ(big.calls.size(), 1u);
    EXPECT_EQ(big.calls[0], "28@1=0|" + long_value);
    // A text that cannot grow ends there, with the error flag.
    Got cut;
    {
        schemakit_test::FailAllocationAfter fail(6); // the parse state, the value's first buffer
        EXPECT_EQ(parse("net_proto = " + long_value + "\n", cut), 1);
    }
    ASSERT_EQ(cut.calls.size(), 1u);
    EXPECT_EQ(cut.calls[0].rfind("28@1=0|vvv", 0), 0u);
}

TEST_F(Config, TheEndOfTheTextInsideAnEnumEndsOnlyTheParse) {
    if (zt::in_child()) {
        Got got;
        EXPECT_EQ(parse("files = 20\nenum\n{\n A ,\n", got), 1);
        EXPECT_EQ(got.calls, std::vector<std::string>{"11@1=20"});
        return;
    }
    auto r = zt::rerun_in_child();
    EXPECT_TRUE(r.passed) << r.output;
    EXPECT_EQ(r.exit_code, 0);
}

TEST_F(Config, NumbersDoNotFollowTheLocale) {
    const char* old = std::setlocale(LC_NUMERIC, nullptr);
    const std::string saved = old ? old : "C";
    if (!std::setlocale(LC_NUMERIC, "pl_PL.UTF-8"))
        GTEST_SKIP() << "the locale pl_PL.UTF-8 is not installed";
    Got got;
    EXPECT_EQ(parse("mem_size = 1.5\n", got), 0);
    std::setlocale(LC_NUMERIC, saved.c_str());
    EXPECT_EQ(got.calls, std::vector<std::string>{"47@1=1.5"});
}

} // namespace
