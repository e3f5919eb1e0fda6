// The procedure cache: file names, the grammar of procedure files, the merge of a file's two
// variants and the keys of names in calls, over the simulated server's files.
#include "sqlgate/procs/proc_files.h"

#include "sqlgate/procs/procs_testing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using procs_test::maz;

struct Proc {
    std::string key;
    uint32_t proc_line;
    std::vector<std::pair<uint32_t, std::string>> body, head;
    std::vector<std::string> messages;
    bool operator==(const Proc&) const = default;
};

std::vector<std::pair<uint32_t, std::string>> lines_of(const ProcLine* l) {
    std::vector<std::pair<uint32_t, std::string>> out;
    for (; l != nullptr; l = l->next)
        out.emplace_back(l->number, std::string(ProcLineText(l), l->length));
    return out;
}

Proc proc_of(const ProcRecord* r) {
    Proc p{r->key, r->proc_line, lines_of(r->body), lines_of(r->head), {}};
    for (const ProcMessage* m = r->messages; m != nullptr; m = m->next)
        p.messages.push_back(ProcMessageText(m));
    return p;
}

std::ostream& operator<<(std::ostream& o, const Proc& p) {
    o << p.key << "@" << p.proc_line << " body{";
    for (const auto& [n, t] : p.body)
        o << n << ":" << t << "|";
    o << "} head{";
    for (const auto& [n, t] : p.head)
        o << n << ":" << t << "|";
    o << "} messages{";
    for (const std::string& m : p.messages)
        o << m << "|";
    return o << "}";
}

int32_t collect(void* data, HandleValue, ProcRecord* record) {
    static_cast<std::vector<Proc>*>(data)->push_back(proc_of(record));
    ProcRecordFree(&record);
    return 0;
}

class ProcFiles : public procs_test::EngineFixture {
  protected:
    // Parses `content` as the file `name`: the procedures, or the one message posted.
    struct Parsed {
        int32_t result;
        std::vector<Proc> procs;
        std::vector<std::string> posted;
        uint8_t signed_state = 9;
    };
    Parsed parse(const std::string& name, const std::string& content) {
        put_file(name, content);
        Parsed p;
        ProcCacheLock(engine);
        p.result = ProcFileParse(name.c_str(), engine, stmt, collect, &p.procs, &p.signed_state);
        ProcCacheUnlock(engine);
        for (const procs_test::Posted& d : posted()) {
            EXPECT_EQ(d.state, 44) << d.message;
            p.posted.push_back(d.message);
        }
        return p;
    }
    ProcCache* cache() {
        auto* c = static_cast<ProcCache*>(ProcCacheLock(engine));
        ProcCacheUnlock(engine);
        return c;
    }
    std::vector<Proc> cached() {
        std::vector<Proc> out;
        ProcCache* c = cache();
        for (uint32_t i = 0; c != nullptr && i < c->procedure_count; ++i)
            out.push_back(proc_of(c->procedures[i]));
        return out;
    }
    int32_t load(const char* base) {
        ProcCache* c = static_cast<ProcCache*>(ProcCacheLock(engine));
        const int32_t r = ProcFileLoad(c, base, engine, stmt);
        ProcCacheUnlock(engine);
        return r;
    }
};

TEST_F(ProcFiles, KeysByFile) {
    const struct {
        const char* file;
        const char* key;
    } cases[] = {{"odbc.prc", "TEST"},
                 {"abc.prc", "TEST@ABC"},
                 {"abc.m.prc", "TEST@ABC.M"},
                 {"odbc.m.prc", "TEST@.M"}};
    for (const auto& c : cases) {
        const Parsed p = parse(c.file, "PROC test\nEND PROC\n");
        ASSERT_EQ(p.result, 0) << c.file;
        ASSERT_EQ(p.procs.size(), 1u);
        EXPECT_EQ(p.procs[0].key, c.key);
        EXPECT_EQ(p.signed_state, 2);
    }
}

TEST_F(ProcFiles, Grammar) {
    const Parsed p = parse("odbc.prc", "# head\n"
                                       "# comment\n"
                                       "\n"
                                       "#\n"
                                       "proc Test\n"
                                       "DESC one\n"
                                       "# inside\n"
                                       "END PROC x\n"
                                       "ENDPROC\n"
                                       "\t PROC inner\n"
                                       "\tend  proc \n"
                                       "Proc  second  \n"
                                       "FORMULA\n");
    ASSERT_EQ(p.result, 0);
    EXPECT_TRUE(p.posted.empty());
    ASSERT_EQ(p.procs.size(), 2u);
    EXPECT_EQ(p.procs[0], (Proc{"TEST",
                                5,
                                {{6, "DESC one"}, {8, "END PROC x"}, {9, "ENDPROC"},
                                 {10, "\t PROC inner"}},
                                {{5, "proc Test"}, {11, "\tend  proc "}},
                                {}}));
    // Without END PROC the procedure is kept with its message.
    EXPECT_EQ(p.procs[1], (Proc{"SECOND",
                                12,
                                {{13, "FORMULA"}},
                                {{12, "Proc  second  "}},
                                {"[odbc.prc:12]" + maz("Spodziewane END PROC")}}));
}

TEST_F(ProcFiles, BadFiles) {
    const struct {
        const char* content;
        std::string message;
    } cases[] = {
        {"PROCtest\n", "[odbc.prc:1]Spodziewane PROC {nazwa_procedury}"},
        {"PROC\n", "[odbc.prc:1]Spodziewane PROC {nazwa_procedury}"},
        {"\n# c\nINCLUDE other\n", "[odbc.prc:3]Spodziewane PROC {nazwa_procedury}"},
        {"PROC a\nEND PROC\nx\n", "[odbc.prc:3]Spodziewane PROC {nazwa_procedury}"},
        {"PROC abcdefghijklmnopq\n", "[odbc.prc:1]Nazwa procedury za długa. Maksymalnie 16 znaków."},
        {"PROC 9x\n", "[odbc.prc:1]Nazwa procedury musi zaczynać się od znaków _,a-z"},
        {"PROC a-b\n", "[odbc.prc:1]Niedozwolony znak o kodzie 0x2d w nazwie procedury"},
        {"PROC ab cd\n", "[odbc.prc:1]Niespodziewane znaki: cd"},
        {"PROC ab\xA5\n", "[odbc.prc:1]Niedozwolony znak o kodzie 0xa5 w nazwie procedury"},
    };
    for (const auto& c : cases) {
        const Parsed p = parse("odbc.prc", c.content);
        EXPECT_EQ(p.result, -1) << c.content;
        EXPECT_TRUE(p.procs.size() <= 1u) << c.content;
        EXPECT_EQ(p.posted, std::vector<std::string>{maz(c.message)}) << c.content;
    }
    // Sixteen characters and an underscore start are names.
    const Parsed p = parse("odbc.prc", "PROC _bcdefghijklmnop\n");
    ASSERT_EQ(p.result, 0);
    EXPECT_EQ(p.procs[0].key, "_BCDEFGHIJKLMNOP");
    // A reading failure carries the line source's message with its line.
    const Parsed long_line = parse("odbc.prc", "PROC a\n" + std::string(20408, 'x') + "\n");
    EXPECT_EQ(long_line.result, -1);
    EXPECT_EQ(long_line.posted,
              std::vector<std::string>{maz("[odbc.prc:2]Przekroczona maksymalna dopuszczalna "
                                           "długość linii MAX_LINE_LENGTH")});
}

TEST_F(ProcFiles, FileNames) {
    const struct {
        const char* name;
        int32_t length;
        char m;
        std::string message;
    } cases[] = {
        {"abc", 3, 0, ""},
        {"abc.m", 3, 'm', ""},
        {"abc.prc", 3, 0, ""},
        {"a_1.m.prc", 3, 'm', ""},
        {"abcdefghijklmnopqrstuvwxyz01234", 31, 0, ""},
        {"abcdefghijklmnopqrstuvwxyz012345", -1, 0, "Nazwa pliku z procedurami za długa."},
        {"ABC", -1, 0, "Niedozwolony znak o kodzie 0x41 w nazwie pliku \"ABC\""},
        {"ab.txt", -1, 0, "Niedozwolony znak o kodzie 0x2e w nazwie pliku \"ab.txt\""},
        {"ab.M.prc", -1, 0, "Niedozwolony znak o kodzie 0x2e w nazwie pliku \"ab.M.prc\""},
        {".prc", -1, 0, "Pusta nazwa pliku z procedurami niedozwolona"},
        {"", -1, 0, "Pusta nazwa pliku z procedurami niedozwolona"},
    };
    for (const auto& c : cases) {
        char m = 'x';
        EXPECT_EQ(ProcFileNameCheck(stmt, c.name, &m), c.length) << c.name;
        EXPECT_EQ(m, c.m) << c.name;
        const std::vector<procs_test::Posted> p = posted();
        if (c.message.empty()) {
            EXPECT_TRUE(p.empty()) << c.name;
        } else {
            ASSERT_EQ(p.size(), 1u) << c.name;
            EXPECT_EQ(p[0].state, 44);
            EXPECT_EQ(p[0].message, maz(c.message)) << c.name;
        }
        // Silent without a handle.
        EXPECT_EQ(ProcFileNameCheck(0, c.name, nullptr), c.length);
        EXPECT_TRUE(posted().empty());
    }
}

TEST_F(ProcFiles, Register) {
    EXPECT_EQ(ProcFileRegister(engine, stmt, "odbc"), 0);
    EXPECT_EQ(ProcFileRegister(engine, stmt, "sales.m.prc"), 1);
    EXPECT_EQ(ProcFileRegister(engine, stmt, "abc.prc"), 0);
    EXPECT_EQ(ProcFileRegister(engine, stmt, "odbc.m"), 1);
    EXPECT_EQ(ProcFileRegister(engine, stmt, "ABC"), -1);
    const std::vector<procs_test::Posted> p = posted();
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(p[0].message, "Niedozwolony znak o kodzie 0x41 w nazwie pliku \"ABC\"");
    // Beyond the array's first growth, kept in byte order.
    for (int i = 0; i < 25; ++i)
        ASSERT_GE(ProcFileRegister(engine, stmt, ("f" + std::to_string(i)).c_str()), 0);
    ProcCache* c = cache();
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(c->file_count, 28u);
    for (uint32_t i = 1; i < c->file_count; ++i)
        EXPECT_LT(strcmp(c->files[i - 1].name, c->files[i].name), 0);
    uint32_t n = c->file_count;
    ProcFileEntry* e = ProcFileFind(c->files, "sales", &n);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->loaded, 0);
}

TEST_F(ProcFiles, LoadMergesVariants) {
    put_file("abc.m.prc", "PROC dup\nEND PROC\nPROC zeta\nEND PROC\nPROC dup\nEND PROC\n");
    put_file("abc.prc", "PROC zeta\nEND PROC\nPROC alpha\nEND PROC\n", false);
    put_file("odbc.prc", "PROC zeta\nEND PROC\n");
    ASSERT_EQ(ProcFileRegister(engine, stmt, "abc"), 0);
    ASSERT_EQ(ProcFileRegister(engine, stmt, "odbc"), 1);
    ASSERT_EQ(load("abc"), 0);
    ASSERT_EQ(load("odbc"), 0);
    EXPECT_TRUE(posted().empty());
    const std::vector<Proc> procs = cached();
    std::vector<std::string> keys;
    for (const Proc& p : procs)
        keys.push_back(p.key);
    // The .m variant wins without a message; the same key twice is reported on the first.
    EXPECT_EQ(keys,
              (std::vector<std::string>{"ALPHA@ABC", "DUP@ABC.M", "ZETA", "ZETA@ABC.M"}));
    EXPECT_EQ(procs[1].messages,
              std::vector<std::string>{maz("[abc.m.prc:1]Powtórzona nazwa procedury DUP@ABC.M")});
    ProcCache* c = cache();
    EXPECT_EQ(c->procedures[0]->signed_state, 1);
    EXPECT_EQ(c->procedures[1]->signed_state, 2);
    // Found by the name part, whatever the variant.
    for (const char* key : {"DUP@ABC", "DUP@ABC.M", "ZETA@.M", "ZETA"}) {
        uint32_t n = c->procedure_count;
        const ProcRecord* r = ProcFind(c->procedures, key, &n);
        ASSERT_NE(r, nullptr) << key;
    }
    uint32_t n = c->procedure_count;
    EXPECT_EQ(ProcFind(c->procedures, "BETA@ABC", &n), nullptr);
    EXPECT_EQ(n, 1u);
    // Loaded files are not read again.
    const size_t reads = requests("fopen").size();
    ASSERT_EQ(load("abc"), 0);
    EXPECT_EQ(requests("fopen").size(), reads);
    ASSERT_EQ(load("nope"), -1);
    EXPECT_EQ(posted().at(0).state, 36);
}

TEST_F(ProcFiles, FailedLoadIsReadAgain) {
    put_file("abc.m.prc", "PROC one\nEND PROC\n");
    put_file("abc.prc", "PROC two\nEND PROC\nbad\n");
    put_file("odbc.prc", "PROC first\nEND PROC\n");
    ASSERT_GE(ProcFileRegister(engine, stmt, "odbc"), 0);
    ASSERT_GE(ProcFileRegister(engine, stmt, "abc"), 0);
    ASSERT_EQ(load("odbc"), 0);
    ASSERT_EQ(load("abc"), -1);
    EXPECT_EQ(posted().size(), 1u);
    EXPECT_EQ(cache()->procedure_count, 1u);
    uint32_t n = cache()->file_count;
    EXPECT_EQ(ProcFileFind(cache()->files, "abc", &n)->loaded, 0);
    put_file("abc.prc", "PROC two\nEND PROC\n");
    ASSERT_EQ(load("abc"), 0);
    EXPECT_EQ(cache()->procedure_count, 3u);
}

TEST_F(ProcFiles, NamesInCalls) {
    const struct {
        const char* name;
        int32_t refuse_m;
        const char* key;
        std::string message;
    } cases[] = {
        {"sales@ODBC", 1, "SALES", ""},
        {"sales@abc", 1, "SALES@ABC", ""},
        {"sales@abc.m", 0, "SALES@ABC.M", ""},
        {"sales@odbc.M", 0, "SALES@.M", ""},
        {"Sales", 1, "SALES", ""},
        {"abcdefghijklmnop", 1, "ABCDEFGHIJKLMNOP", ""},
        {"sales@abc.m", 1, "", "Niedozwolony znak o kodzie 0x2e w nazwie pliku \"abc.m\""},
        {"sales@abc.mx", 0, "", "Niedozwolony znak o kodzie 0x78 w nazwie pliku \"abc.mx\""},
        {"", 1, "", "Pusta nazwa procedury"},
        {"sales@", 1, "", "Pusta nazwa pliku z procedurami niedozwolona"},
        {"9sales", 1, "", "Niedozwolony znak o kodzie 0x39 w nazwie procedury"},
        {"sa-les", 1, "", "Niedozwolony znak o kodzie 0x2d w nazwie procedury"},
        {"abcdefghijklmnopq", 1, "", "Nazwa procedury za długa. Maksymalnie 16 znaków."},
        {"a@abcdefghijklmnopqrstuvwxyz012345", 1, "", "Nazwa pliku z procedurami za długa."},
    };
    for (const auto& c : cases) {
        char key[kProcKeySize];
        memset(key, 'x', sizeof key);
        EXPECT_EQ(ProcNameToKey(key, c.name, c.refuse_m, stmt), c.message.empty() ? 0 : -1)
            << c.name;
        EXPECT_STREQ(key, c.key) << c.name;
        const std::vector<procs_test::Posted> p = posted();
        if (c.message.empty()) {
            EXPECT_TRUE(p.empty()) << c.name;
        } else {
            ASSERT_EQ(p.size(), 1u) << c.name;
            EXPECT_EQ(p[0].state, 44);
            EXPECT_EQ(p[0].message, maz(c.message)) << c.name;
        }
    }
}

TEST_F(ProcFiles, FilesOfKeys) {
    const struct {
        const char* key;
        const char* file;
        const char* base;
    } cases[] = {{"SALES", "odbc", "odbc"},
                 {"SALES@.M", "odbc.m", "odbc"},
                 {"SALES@ABC", "abc", "abc"},
                 {"SALES@ABC.M", "abc.m", "abc"}};
    for (const auto& c : cases) {
        char out[kProcFileNameMax + 3];
        ProcKeyToFileName(out, c.key);
        EXPECT_STREQ(out, c.file);
        ProcKeyToBaseFile(out, c.key);
        EXPECT_STREQ(out, c.base);
    }
}

TEST_F(ProcFiles, MessagesAreCut) {
    ProcMessage* list = nullptr;
    const std::string text(300, 'a');
    ASSERT_EQ(ProcListMessage(stmt, &list, "odbc.prc", 7, text.c_str()), 0);
    ASSERT_EQ(ProcListMessage(stmt, &list, "odbc.prc", -1, "b"), 0);
    ASSERT_NE(list, nullptr);
    const std::string first = ProcMessageText(list);
    EXPECT_EQ(first.size(), 255u);
    EXPECT_EQ(first.rfind("[odbc.prc:7]aaa", 0), 0u);
    ASSERT_NE(list->next, nullptr);
    EXPECT_STREQ(ProcMessageText(list->next), "[odbc.prc]b");
    OdbcHeapFree(list->next);
    OdbcHeapFree(list);
    // Without a list the message is posted.
    EXPECT_EQ(ProcListMessage(stmt, nullptr, "a.prc", 1, "x"), -1);
    const std::vector<procs_test::Posted> p = posted();
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(p[0].state, 44);
    EXPECT_EQ(p[0].message, "[a.prc:1]x");
}

TEST_F(ProcFiles, OutOfMemory) {
    put_file("odbc.prc", "PROC a\nx\ny\nEND PROC\nPROC b\nEND PROC\n");
    // Each allocation of a load fails in turn, on a fresh cache: the failure posts 35, and
    // either the file stays unloaded with nothing kept or one procedure is dropped.
    bool whole = false;
    for (int at = 1; at < 60 && !whole; ++at) {
        close_engine();
        open_engine();
        ASSERT_EQ(ProcFileRegister(engine, stmt, "odbc"), 0);
        OdbcHeapFailAt(at);
        const int32_t r = load("odbc");
        OdbcHeapFailAt(0);
        const std::vector<procs_test::Posted> p = posted();
        for (const procs_test::Posted& d : p)
            EXPECT_EQ(d.state, 35) << at;
        const uint32_t count = cache()->procedure_count;
        uint32_t n = cache()->file_count;
        const bool loaded = ProcFileFind(cache()->files, "odbc", &n)->loaded != 0;
        if (r == -1) {
            EXPECT_EQ(count, 0u) << at;
            EXPECT_FALSE(loaded) << at;
            EXPECT_FALSE(p.empty()) << at;
        } else {
            EXPECT_TRUE(loaded) << at;
            EXPECT_EQ(count, p.empty() ? 2u : 1u) << at;
        }
        whole = r == 0 && count == 2u && p.empty();
    }
    EXPECT_TRUE(whole);
}

} // namespace
