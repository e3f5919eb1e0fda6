#include "schemakit/path_file.h"

#include "basekit/diag_log_testing.h"
#include "basekit/heap.h"
#include "schemakit/path_check.h"
#include "schemakit/schemakit_testing.h"
#include "testing/temp_dir.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using schemakit_test::RecordingSink;

const auto& kPatterns = schemakit_test::path_file_patterns();

struct Rec {
    std::string dir;
    int flags;
    std::vector<std::string> masks;
    bool operator==(const Rec&) const = default;
};

std::vector<Rec> records(const PathLine* list) {
    std::vector<Rec> out;
    for (const PathLine* r = list; r; r = r->next) {
        Rec x{r->dir, r->flags, {}};
        for (const char* m = r->masks; *m; m += std::strlen(m) + 1)
            x.masks.push_back(m);
        out.push_back(x);
    }
    return out;
}

std::string canonical(const std::string& path) {
    char buf[388];
    EXPECT_GE(PathCheckEx(buf, 388, path.c_str(), nullptr, 0), 0) << path;
    return buf;
}

class PathFiles : public zt::TempDirTest {
  protected:
    void SetUp() override {
        std::filesystem::create_directories(tmp.file("AppDir"));
        canon = canonical(tmp.file("AppDir"));
    }
    void write_pth(const std::string& text) { tmp.write("AppDir/sales.pth", text); }
    int read(PathLine** head, RecordingSink& sink, bool log_too = false) {
        return PathFileToLines(tmp.file("AppDir").c_str(), "sales", head, sink.path_sink(log_too));
    }
    std::string canon;
};

TEST_F(PathFiles, MissingFileGivesTheThreeCatchAllRecords) {
    RecordingSink sink(kPatterns);
    PathLine* head = reinterpret_cast<PathLine*>(1);
    ASSERT_EQ(read(&head, sink), 0);
    EXPECT_EQ(
        records(head),
        (std::vector<Rec>{{":" + canon, 0, {"*"}}, {":" + canon, 0, {"*"}}, {canon, 0, {"*"}}}));
    EXPECT_TRUE(sink.reports().empty());
    PathLinesFree(&head);
    EXPECT_EQ(head, nullptr);
}

TEST_F(PathFiles, LinesDirectoriesAndMasks) {
    write_pth("; a comment\n"
              "REM another\n"
              "  & and one more\n"
              "\n"
              ">Local  *.dbf  a*\r\n"
              ">Local\tb*\n"
              "data\\Sub  x*.zdb\n"
              ">Local  c*\n"
              ":|srv:5580|\\share\\app  *.srv\n"
              ":Remote  *.rem\n"
              "@C:\\Lit  *.lit\n"
              "\"Spaced Dir\"  \"q r*\" \"\"\n"
              "remark  r*");
    RecordingSink sink(kPatterns);
    PathLine* head = nullptr;
    ASSERT_EQ(read(&head, sink), 0) << testing::PrintToString(sink.lines());
    EXPECT_EQ(records(head), (std::vector<Rec>{
                                 {canon + "local\\", PATHLINE_FROM_CLIENT, {"*.dbf", "a*", "b*"}},
                                 {canon + "data\\sub\\", 0, {"x*.zdb"}},
                                 {canon + "local\\", PATHLINE_FROM_CLIENT, {"c*"}},
                                 {":|srv:5580|\\share\\app", 0, {"*.srv"}},
                                 {":" + canon + "remote\\", 0, {"*.rem"}},
                                 {"@C:\\Lit\\", 0, {"*.lit"}},
                                 {canon + "spaced dir\\", 0, {"q r*"}},
                                 {canon + "remark\\", 0, {"r*"}},
                                 {":" + canon, 0, {"*"}},
                                 {":" + canon, 0, {"*"}},
                                 {canon, 0, {"*"}},
                             }));
    char dst[388];
    struct Want {
        const char* file;
        std::string dir;
    };
    const Want wants[] = {
        {"b2", canon + "local\\"},
        {"x1.zdb", canon + "data\\sub\\"},
        {"X1.zdb", canon}, // letter case counts
        {"y.srv", canon},  // server and literal directories are skipped
        {"q r1", canon + "spaced dir\\"},
    };
    for (const Want& w : wants) {
        EXPECT_EQ(PathLineGetClient(dst, head, w.file), static_cast<int>(w.dir.size())) << w.file;
        EXPECT_EQ(std::string(dst), w.dir) << w.file;
    }
    PathLinesFree(&head);
}

TEST_F(PathFiles, IncludeFindsItsFileAndItsRules) {
    std::filesystem::create_directories(tmp.file("AppDir/Shared"));
    tmp.write("AppDir/Shared/Common.PTI", "inc  i*\n\n>Local  l*\n");
    tmp.write("AppDir/Shared/other.pti", ""); // the first "*.pti" directory holds it too
    write_pth("Shared  *.pti\n"
              "#INCLUDE common\n"
              "#include other\n"
              ">Local  m*\n");
    RecordingSink sink(kPatterns);
    PathLine* head = nullptr;
    ASSERT_EQ(read(&head, sink), 0) << testing::PrintToString(sink.lines());
    EXPECT_EQ(records(head), (std::vector<Rec>{
                                 {canon + "shared\\", 0, {"*.pti"}},
                                 {canon + "inc\\", 0, {"i*"}},
                                 {canon + "local\\", PATHLINE_FROM_CLIENT, {"l*", "m*"}},
                                 {":" + canon, 0, {"*"}},
                                 {":" + canon, 0, {"*"}},
                                 {canon, 0, {"*"}},
                             }));
    PathLinesFree(&head);

    tmp.write("AppDir/Shared/Common.PTI", "a  b\n#include deeper\n");
    write_pth("Shared  *.pti\n#include common\n");
    EXPECT_EQ(read(&head, sink), -1);
    EXPECT_EQ(head, nullptr);
    EXPECT_EQ(sink.lines(),
              std::vector<std::string>{"DIAL_1004(" + canon + "shared\\common.pti,2)"});
}

TEST_F(PathFiles, FaultsAreReportedWithFileAndLine) {
    const std::string pth = canon + "sales.pth";
    struct Case {
        std::string text;
        std::string report;
    };
    const std::vector<Case> cases = {
        {"a  b\nonlydir\n", "DIAL_1005(" + pth + ",2)"},
        {"a b\n\"open\n", "DIAL_1011(" + pth + ",2)"},
        {"a \"x\ny\"\n", "DIAL_1011(" + pth + ",1)"},
        {"a \x86\n", "DIAL_1012(" + pth + ",1)"},
        {"a \"\x86\"\n", "DIAL_1012(" + pth + ",1)"},
        {"#include\n", "DIAL_1005(" + pth + ",1)"},
        {"#include a b\n", "DIAL_1006(" + pth + ",1)"},
        {"#include \"\"\n", "DIAL_1006(" + pth + ",1)"},
        {"#include a\\b\n", "DIAL_1007(" + pth + ",1)"},
        {"#include ../b\n", "DIAL_1007(" + pth + ",1)"},
        {"#include a:b\n", "DIAL_1008(" + pth + ",1)"},
        {"#include " + std::string(189, 'n') + "\n", "DIAL_1009(" + pth + ",1)"},
        {"\n#include missing\n", "FILE_1_707(" + canon + "missing.pti)"},
        {"> x\n", "DIAL_1005(" + pth + ",1)"},
        {">@x y\n", "DIAL_1005(" + pth + ",1)"},
        {"@ x\n", "DIAL_1005(" + pth + ",1)"},
        {": x\n", "DIAL_1005(" + pth + ",1)"},
        {":|bad x\n", "DIAL_1005(" + pth + ",1)"},
        {"c:\\" + std::string(200, 'd') + " x\n", "DIAL_1005(" + pth + ",1)"},
        {"@" + std::string(194, 'd') + " x\n", "DIAL_1005(" + pth + ",1)"},
    };
    for (const Case& c : cases) {
        write_pth(c.text);
        RecordingSink sink(kPatterns);
        PathLine* head = nullptr;
        EXPECT_EQ(read(&head, sink), -1) << c.text;
        EXPECT_EQ(head, nullptr) << c.text;
        EXPECT_EQ(sink.lines(), std::vector<std::string>{c.report}) << c.text;
    }
}

TEST_F(PathFiles, ReportsAreRenderedToTheLogWithoutASinkOrOnRequest) {
    logtest::LogCapture log(tmp);
    write_pth("onlydir\n");
    PathLine* head = nullptr;
    EXPECT_EQ(PathFileToLines(tmp.file("AppDir").c_str(), "sales", &head, nullptr), -1);
    RecordingSink quiet(kPatterns), loud(kPatterns);
    EXPECT_EQ(read(&head, quiet, false), -1);
    EXPECT_EQ(read(&head, loud, true), -1);
    EXPECT_EQ(quiet.reports().size(), 1u);
    EXPECT_EQ(loud.reports().size(), 1u);
    const std::string text = log.text();
    std::size_t count = 0;
    for (std::size_t at = text.find("Blad nr 1005"); at != std::string::npos;
         at = text.find("Blad nr 1005", at + 1))
        ++count;
    EXPECT_EQ(count, 2u) << text;
    // The rendered message (its Polish letters logged as plain ASCII) with the file and line.
    EXPECT_NE(text.find("Niepoprawny wpis w pliku *.pth."), std::string::npos) << text;
    EXPECT_NE(text.find("linia: 1"), std::string::npos) << text;
}

TEST_F(PathFiles, MemoryFailuresFreeWhatWasBuilt) {
    write_pth(">Local  a* b* c* d* e* f* g* h* i* j* k* l* m* n* o* p* q* r* s* t* u* v* w* x* "
              "y* z* aa* bb* cc* dd* ee* ff* gg* hh* ii* jj* kk*\n"
              "other  o*\n");
    int failures = 0;
    for (int n = 0;; ++n) {
        RecordingSink sink(kPatterns);
        PathLine* head = nullptr;
        int r;
        {
            schemakit_test::FailAllocationAfter fail(n);
            r = read(&head, sink);
        }
        if (r == 0) {
            EXPECT_EQ(records(head).size(), 5u);
            PathLinesFree(&head);
            break;
        }
        ++failures;
        EXPECT_EQ(r, n == 0 ? 32769 : -1) << n;
        EXPECT_EQ(head, nullptr);
        ASSERT_EQ(sink.reports().size(), 1u) << n;
        EXPECT_EQ(sink.reports()[0].acr, "DIAL_1010");
        ASSERT_LT(n, 50);
    }
    EXPECT_GE(failures, 5); // the text, the tokens, the masks growing twice, the records
}

TEST_F(PathFiles, CopyIsOneBlockThatFreeLeavesAlone) {
    write_pth(">Local  a*\ndata  d* e*\n");
    RecordingSink sink(kPatterns);
    PathLine* head = nullptr;
    ASSERT_EQ(read(&head, sink), 0);
    const uint64_t size = PathLinesCopy(nullptr, head);
    void* block = Amalloc(size);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(PathLinesCopy(block, head), size);
    auto* copy = static_cast<PathLine*>(block);
    std::vector<Rec> want = records(head);
    for (Rec& r : want)
        r.flags |= PATHLINE_IN_BLOCK;
    EXPECT_EQ(records(copy), want);
    uint64_t expected_size = 0;
    for (const PathLine* r = copy; r; r = r->next) {
        const auto offset = static_cast<uint64_t>(reinterpret_cast<const char*>(r) -
                                                  static_cast<const char*>(block));
        EXPECT_EQ(offset % 8, 0u);
        EXPECT_EQ(offset, expected_size);
        std::size_t mlen = 0;
        while (r->masks[mlen])
            mlen += std::strlen(r->masks + mlen) + 1;
        expected_size += (offsetof(PathLine, dir) + std::strlen(r->dir) + 1 + mlen + 1 + 7) / 8 * 8;
    }
    EXPECT_EQ(expected_size, size);
    char dst[388];
    EXPECT_EQ(std::string(dst, static_cast<std::size_t>(PathLineGetClient(dst, copy, "a1"))),
              canon + "local\\");
    PathLinesFree(&head);
    PathLine* copy_head = copy;
    PathLinesFree(&copy_head); // frees nothing: AddressSanitizer would see the block freed
    EXPECT_EQ(copy_head, nullptr);
    EXPECT_EQ(copy->next != nullptr, true); // still readable
    Afree(block);
}

TEST_F(PathFiles, GetClientWithoutAMatchGivesTheCurrentDirectory) {
    char dst[388], cwd[388];
    EXPECT_GE(PathCheckEx(cwd, 388, ".", nullptr, 0), 0);
    EXPECT_EQ(PathLineGetClient(dst, nullptr, "x"), static_cast<int>(std::strlen(cwd)));
    EXPECT_STREQ(dst, cwd);
}

} // namespace
