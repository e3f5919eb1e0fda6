#include "schemakit/edit_map.h"

#include "basekit/diag_log_testing.h"
#include "schemakit/def_map.h"
#include "schemakit/def_map_testing.h"
#include "schemakit/schemakit_testing.h"
#include "testing/child.h"
#include "testing/small_disk.h"
#include "testing/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

using defmap_test::describe;
using defmap_test::fld;
using defmap_test::mask;
using defmap_test::MemDefinition;
using defmap_test::tab;

// The file read by a reader of its own: strict UTF-8, line ends counted.  Prints "crlf N",
// "lf N" and then each line; exits 1 when the bytes are not UTF-8.
constexpr char kReader[] = R"(import sys
data = open(sys.argv[1], "rb").read()
try:
    text = data.decode("utf-8", errors="strict")
except UnicodeDecodeError as e:
    print("bad utf-8", e)
    sys.exit(1)
crlf = text.count("\r\n")
print("crlf", crlf)
print("lf", text.count("\n") - crlf)
for line in text.replace("\r\n", "\n").split("\n"):
    print(line)
)";

struct Reading {
    int crlf = -1;
    int lf = -1;
    std::vector<std::string> lines; // the last is what follows the last line end
};

Reading read_independently(const zt::TempDir& tmp, const std::string& path) {
    const std::string script = tmp.write("reader.py", kReader);
    const std::string cmd = "python3 '" + script + "' '" + path + "'";
    FILE* p = popen(cmd.c_str(), "r");
    EXPECT_NE(p, nullptr);
    Reading r;
    if (!p)
        return r;
    std::string out;
    char buf[4096];
    std::size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    EXPECT_EQ(pclose(p), 0) << out;
    std::vector<std::string> lines;
    for (std::size_t at = 0; at <= out.size();) {
        const std::size_t eol = out.find('\n', at);
        if (eol == std::string::npos)
            break;
        lines.push_back(out.substr(at, eol - at));
        at = eol + 1;
    }
    if (lines.size() < 2)
        return r;
    r.crlf = std::stoi(lines[0].substr(5));
    r.lf = std::stoi(lines[1].substr(3));
    r.lines.assign(lines.begin() + 2, lines.end());
    return r;
}

// The counted directory text.
std::string counted(const std::string& dir) {
    std::string out(4, '\0');
    const auto n = static_cast<uint32_t>(dir.size());
    std::memcpy(out.data(), &n, 4);
    return out + dir;
}

class EditMap : public zt::TempDirTest {
  protected:
    char** open(const std::string& name = "edit") {
        dir_ = counted(tmp.path() + "/");
        return strEditMapNewFile_Alloc(dir_.data(), name.c_str(), ".map");
    }
    std::string path(const std::string& name = "edit") { return tmp.file(name + ".map"); }
    std::string dir_;
};

TEST_F(EditMap, NewFileRoundTripThroughTheMapReader) {
    char** h = open();
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(std::string(*h), path());
    const TabAcr kontr = tab("KONTR"), towar = tab("TOWAR"), zolw = tab("ŻÓŁW"),
                 klient = tab("KLIENT");
    const FldAcr plec = fld("PŁEĆ"), plec2 = fld("PŁEĆ2");
    const ZdbFileNameNoZero m12 = mask("ko12????"), kl = mask("kl??????");
    strEditMapNewFile_DelTab(h, &towar);
    strEditMapNewFile_DelFld(h, &kontr, &plec);
    strEditMapNewFile_DelMsk(h, &kontr, &m12);
    strEditMapNewFile_AddTab(h, &klient, &kl);
    strEditMapNewFile_AddFld(h, &kontr, &plec2);
    strEditMapNewFile_DelTab(h, &zolw);
    strEditMapNewFile_Flush(h);
    int error = -1, full = -1;
    EXPECT_EQ(strEditMapNewFile_GetStatus(h, &error, &full), 0);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(full, 0);
    strEditMapNewFile_Free(&h);
    EXPECT_EQ(h, nullptr);
    strEditMapNewFile_Free(&h);

    struct stat st {};
    ASSERT_EQ(stat(path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    const Reading r = read_independently(tmp, path());
    EXPECT_EQ(r.crlf, 6);
    EXPECT_EQ(r.lf, 0);
    const std::string msk = std::string("MSK:KONTR.ko12????") + "=>";
    const std::vector<std::string> want = {"TAB:TOWAR=>",
                                           "FLD:KONTR.PŁEĆ=>",
                                           msk,
                                           "# dodana tabela KLIENT[kl??????]",
                                           "# dodane pole KONTR.PŁEĆ2",
                                           "TAB:ŻÓŁW=>",
                                           ""};
    EXPECT_EQ(r.lines, want);

    MemDefinition old_def, new_def;
    old_def.table("KONTR", "ko??????", {"NAZWA", "PŁEĆ"})
        .table("TOWAR", "tw??????")
        .table("ŻÓŁW", "zw??????");
    new_def.table("KONTR", "ko??????", {"NAZWA", "PŁEĆ2"}).table("KLIENT", "kl??????");
    // As written, the open lines are syntax errors.
    schemakit_test::RecordingSink sink(std::map<std::string, std::string>{{"FILE_14c_701", "tdd"}});
    EXPECT_EQ(ProcessDefMapNewFileUtf8(path().c_str(), sink.sink(), nullptr), -1);
    ASSERT_EQ(sink.reports().size(), 4u);
    EXPECT_EQ(sink.reports()[0].params, (std::vector<std::string>{path(), "1", "12"}));

    // The administrator's answers, in the file's own line ends.
    std::string completed;
    for (std::string line : r.lines) {
        if (line == "FLD:KONTR.PŁEĆ=>")
            line += " KONTR.PŁEĆ2";
        else if (line.size() > 2 && line.compare(line.size() - 2, 2, "=>") == 0)
            line += " -";
        if (!line.empty())
            completed += line + "\r\n";
    }
    tmp.write("edit.map", completed);
    strDefMap* map = strDefMap_Alloc();
    strDefMapLoad load{};
    strDefMap_BegLoad(map, &load, old_def.source(), new_def.source());
    EXPECT_EQ(ProcessDefMapNewFileUtf8(path().c_str(), nullptr, &load), 0);
    strDefMap_EndLoad(map, &load);
    EXPECT_EQ(describe(map),
              "ŻÓŁW=> [zw??????,] deleted; "
              "KONTR=>KONTR [ko??????,ko??????] fields{PŁEĆ=>PŁEĆ2} masks{ko12???? => -}; "
              "TOWAR=> [tw??????,] deleted");
    strDefMap_Down(&map);
}

TEST_F(EditMap, ExistingFileChoosesLineEnds) {
    struct Case {
        std::string existing;
        std::string appended; // what the two lines add
    };
    const std::string lines_lf = "TAB:A=>\n# dodane pole A.B\n";
    const std::string lines_crlf = "TAB:A=>\r\n# dodane pole A.B\r\n";
    const std::vector<Case> cases = {
        {"TAB: X => Y\n", lines_lf},
        {"TAB: X => Y\r\n", lines_crlf},
        {"TAB: X => Y\n# no end", "\n" + lines_lf},
        {"TAB: X => Y\r\n# no end", "\r\n" + lines_crlf},
        {"no line end at all", "\r\n" + lines_crlf},
        {"", lines_crlf},
        // Only the last 7,000 bytes are looked at: the CR LF before them does not count.
        {"a\r\n" + std::string(7000, 'x') + "\n", lines_lf},
        {"a\n" + std::string(6998, 'x') + "\r\n", lines_crlf},
    };
    const TabAcr a = tab("A");
    const FldAcr b = fld("B");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.existing.substr(0, 20));
        tmp.write("edit.map", c.existing);
        char** h = open();
        ASSERT_NE(h, nullptr);
        strEditMapNewFile_DelTab(h, &a);
        strEditMapNewFile_AddFld(h, &a, &b);
        strEditMapNewFile_Flush(h);
        EXPECT_EQ(strEditMapNewFile_GetStatus(h, nullptr, nullptr), 0);
        strEditMapNewFile_Free(&h);
        EXPECT_EQ(zt::TempDir::read(path()), c.existing + c.appended);
    }
}

TEST_F(EditMap, LongTextOverSeveralBlocksInOrder) {
    // Field names of 1 to 8 letters with national letters of one byte and characters of three
    // bytes, so block ends fall inside characters and inside CR LF pairs.
    const std::vector<std::string> letters = {"Ą", "B", "€", "Ł", "C", "Ω", "Ź", "D"};
    char** h = open();
    ASSERT_NE(h, nullptr);
    std::string want;
    const TabAcr t = tab("TABELA");
    for (int i = 0; i < 1200; ++i) {
        std::string name;
        for (int k = 0; k <= i % 8; ++k)
            name += letters[static_cast<std::size_t>((i + k * 3) % 8)];
        const std::string maz = defmap_test::maz(name);
        FldAcr f{};
        std::memcpy(f.b, maz.data(), std::min<std::size_t>(8, maz.size()));
        // What eight bytes of EX_MAZOVIA hold: whole characters only.
        const std::string kept = defmap_test::utf8(defmap_test::text8(f));
        if (i % 2) {
            strEditMapNewFile_DelFld(h, &t, &f);
            want += "FLD:TABELA." + kept + "=>\r\n";
        } else {
            strEditMapNewFile_AddFld(h, &t, &f);
            want += "# dodane pole TABELA." + kept + "\r\n";
        }
    }
    ASSERT_GT(want.size(), 3 * 7000u);
    strEditMapNewFile_Flush(h);
    EXPECT_EQ(strEditMapNewFile_GetStatus(h, nullptr, nullptr), 0);
    EXPECT_EQ(zt::TempDir::read(path()), want);
    // The text stays: a second flush appends it again.
    strEditMapNewFile_Flush(h);
    EXPECT_EQ(zt::TempDir::read(path()), want + want);
    strEditMapNewFile_Free(&h);
    const Reading r = read_independently(tmp, path());
    EXPECT_EQ(r.crlf, 2400);
    EXPECT_EQ(r.lf, 0);
}

TEST_F(EditMap, MemoryFailureLosesTextAndFlushWritesNothing) {
    {
        schemakit_test::FailAllocationAfter fail(0);
        logtest::LogCapture log(tmp);
        EXPECT_EQ(open(), nullptr);
        EXPECT_EQ(log.records().size(), 1u);
    }
    char** h = open();
    ASSERT_NE(h, nullptr);
    const TabAcr t = tab("TABELA");
    const FldAcr f = fld("POLE");
    {
        schemakit_test::FailAllocationAfter fail(1); // the second added block
        for (int i = 0; i < 1000; ++i)
            strEditMapNewFile_AddFld(h, &t, &f);
    }
    strEditMapNewFile_Flush(h);
    int error = 0;
    EXPECT_EQ(strEditMapNewFile_GetStatus(h, &error, nullptr), -1);
    EXPECT_EQ(error, 12);
    strEditMapNewFile_Free(&h);
    struct stat st {};
    EXPECT_NE(stat(path().c_str(), &st), 0);
}

TEST_F(EditMap, FlushThatCannotOpenKeepsTheError) {
    ASSERT_EQ(mkdir(path().c_str(), 0700), 0);
    char** h = open();
    ASSERT_NE(h, nullptr);
    const TabAcr t = tab("TABELA");
    strEditMapNewFile_DelTab(h, &t);
    strEditMapNewFile_Flush(h);
    int error = 0, full = 1;
    EXPECT_EQ(strEditMapNewFile_GetStatus(h, &error, &full), -1);
    EXPECT_NE(error, 0);
    EXPECT_EQ(full, 0);
    strEditMapNewFile_Free(&h);
}

TEST_F(EditMap, FullDiskLeavesTheFileAsItWas) {
    if (zt::in_child()) {
        zt::SmallDisk disk(tmp.file("disk"), 64 * 1024);
        if (!disk.ok()) {
            zt::SmallDisk::report_unavailable(disk.why());
            GTEST_SKIP();
        }
        const std::string before = "# earlier work\r\nTAB: A => B\r\n";
        const std::string file = disk.path() + "/edit.map";
        FILE* f = fopen(file.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        fwrite(before.data(), 1, before.size(), f);
        fclose(f);
        // Leave less room than the text needs.
        const std::string filler = disk.path() + "/filler";
        f = fopen(filler.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        const std::string chunk(4096, 'f');
        for (int i = 0; i < 64 && disk.free_bytes() > 12 * 1024; ++i) {
            fwrite(chunk.data(), 1, chunk.size(), f);
            fflush(f);
        }
        fclose(f);
        const std::string dir = counted(disk.path() + "/");
        char** h = strEditMapNewFile_Alloc(dir.data(), "edit", ".map");
        ASSERT_NE(h, nullptr);
        const TabAcr t = tab("TABELA");
        const FldAcr p = fld("POLE");
        for (int i = 0; i < 2000; ++i)
            strEditMapNewFile_DelFld(h, &t, &p);
        strEditMapNewFile_Flush(h);
        int error = 0, full = 0;
        EXPECT_EQ(strEditMapNewFile_GetStatus(h, &error, &full), -1);
        EXPECT_EQ(error, 28);
        EXPECT_EQ(full, 1);
        strEditMapNewFile_Free(&h);
        EXPECT_EQ(zt::TempDir::read(file), before);
        return;
    }
    zt::SmallDisk::run_in_child();
}

} // namespace
