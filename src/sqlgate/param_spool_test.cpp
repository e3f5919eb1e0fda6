// The parameter spool file on a real disk: every data kind read back byte for byte, pieces that
// split characters, a zero character ending the data, the reserved names across statements and
// processes, leftovers and planted links, and a full disk.
#include "sqlgate/param_spool.h"

#include "basekit/codepage.h"
#include "basekit/unicode.h"
#include "platform/user_dirs.h"
#include "sqlgate/diagnostics.h"
#include "testing/child.h"
#include "testing/small_disk.h"
#include "testing/temp_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace {

std::string read_all(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A statement record of its own for the diagnostics the spool posts.
struct Stmt {
    StmtRecord record{};
    Stmt() {
        record.diag_row = -1;
        record.diag_column = -1;
    }
    ~Stmt() {
        ParamSpoolFree(&record.spool);
        ClearDiags(&record);
    }
    // The state of the first diagnostic, -1 for none.
    int state() const { return record.header.diags ? record.header.diags->state : -1; }
    ParamSpoolFile* spool(int kind) {
        record.spool = ParamSpoolCreate(&record);
        if (record.spool) {
            record.spool->kind = kind;
            record.spool->state = 1;
        }
        return record.spool;
    }
};

class ParamSpool : public zt::TempDirTest {};

TEST_F(ParamSpool, EveryKindIsStoredAsItPromises) {
    const std::u16string wide = u"Zażółć gęślą jaźń \U0001F600 €";
    const std::string utf8 = "Zażółć gęślą jaźń \xF0\x9F\x98\x80 €";
    const std::string cp1250 = "Za\xBF\xF3\xB3\xE6 g\xEA\x9C\x6C\xB9";
    std::string maz(64, '\0');
    maz.resize(Windows_1250_To_EX_MAZOVIA(maz.data(), cp1250.data(), (int32_t)cp1250.size()));
    struct Piece {
        std::string bytes;
        int64_t length; // SQL_NTS or the explicit length
    };
    auto w = [](const std::u16string& s, bool nts = false) {
        return Piece{std::string(reinterpret_cast<const char*>(s.data()), s.size() * 2 + 2),
                     nts ? SQL_NTS : static_cast<int64_t>(s.size() * 2)};
    };
    const struct {
        const char* name;
        int kind;
        std::vector<Piece> pieces;
        std::string stored;
    } cases[] = {
        {"bytes with zeros", 0, {{std::string("a\0b", 3), 3}, {"cd", SQL_NTS}}, std::string("a\0bcd", 5)},
        {"UTF-16 in pieces", 1, {w(wide.substr(0, 5)), w(wide.substr(5), true)}, utf8},
        {"UTF-16 zero ends it", 1, {w(std::u16string(u"ab\0cd", 5)), w(u"ef")}, "ab"},
        {"UTF-8 split character", 2, {{utf8.substr(0, 2), 2}, {utf8.substr(2), SQL_NTS}}, utf8},
        {"UTF-8 zero ends it", 2, {{std::string("ab\0cd", 5), 5}, {"ef", 2}}, "ab"},
        {"1250 as EX_MAZOVIA", 3, {{cp1250, SQL_NTS}}, maz},
        {"EX_MAZOVIA as UTF-8", 4, {{maz.substr(0, 3), 3}, {maz.substr(3), SQL_NTS}}, "Zażółć gęślą"},
    };
    for (const auto& c : cases) {
        Stmt s;
        ParamSpoolFile* f = s.spool(c.kind);
        ASSERT_NE(f, nullptr) << c.name;
        for (const Piece& p : c.pieces)
            ASSERT_EQ(ParamSpoolAppend(&s.record, f, p.bytes.data(), p.length), SQL_SUCCESS)
                << c.name;
        ASSERT_EQ(ParamSpoolFlush(&s.record, f), SQL_SUCCESS) << c.name;
        EXPECT_EQ(read_all(f->native_path), c.stored) << c.name;
    }
}

TEST_F(ParamSpool, UTF8InTenBytePiecesAndOneEndingInsideACharacter) {
    std::string text;
    for (int i = 0; i < 2000; ++i)
        text += "ąbć€x"; // characters of 1, 2 and 3 bytes, crossing every piece boundary
    Stmt s;
    ParamSpoolFile* f = s.spool(2);
    ASSERT_NE(f, nullptr);
    for (size_t at = 0; at < text.size(); at += 10) {
        const std::string piece = text.substr(at, 10);
        ASSERT_EQ(ParamSpoolAppend(&s.record, f, piece.data(), (int64_t)piece.size()), SQL_SUCCESS)
            << at;
    }
    ASSERT_EQ(ParamSpoolFlush(&s.record, f), SQL_SUCCESS);
    EXPECT_EQ(read_all(f->native_path), text);

    Stmt t;
    ParamSpoolFile* g = t.spool(2);
    ASSERT_EQ(ParamSpoolAppend(&t.record, g, "ab\xC4", 3), SQL_SUCCESS);
    EXPECT_EQ(ParamSpoolFlush(&t.record, g), SQL_ERROR);
    EXPECT_EQ(t.state(), 70);
    // Invalid bytes in a full buffer: more than one character's worth left over.
    Stmt u;
    ParamSpoolFile* h = u.spool(2);
    const std::string bad = std::string(3000, 'a') + std::string(10, '\xFF') + std::string(5000, 'b');
    EXPECT_EQ(ParamSpoolAppend(&u.record, h, bad.data(), (int64_t)bad.size()), SQL_ERROR);
    EXPECT_EQ(u.state(), 70);
}

TEST_F(ParamSpool, LongBytesGoThroughTheBufferOrStraightToTheFile) {
    std::string big(20000, '\0');
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>(i * 7);
    Stmt s;
    ParamSpoolFile* f = s.spool(0);
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(ParamSpoolAppend(&s.record, f, big.data(), 10000), SQL_SUCCESS); // at once
    EXPECT_EQ(f->filled, 0);
    for (size_t at = 10000; at < big.size(); at += 333) {
        const int64_t n = std::min<int64_t>(333, (int64_t)(big.size() - at));
        ASSERT_EQ(ParamSpoolAppend(&s.record, f, big.data() + at, n), SQL_SUCCESS);
    }
    ASSERT_EQ(ParamSpoolFlush(&s.record, f), SQL_SUCCESS);
    EXPECT_EQ(read_all(f->native_path), big);
}

TEST_F(ParamSpool, RefusedPieces) {
    Stmt s;
    ParamSpoolFile* f = s.spool(0);
    ASSERT_NE(f, nullptr);
    const struct {
        int64_t length;
        int32_t spool_state;
        SQLRETURN rc;
        int state;
    } cases[] = {
        {SQL_DEFAULT_PARAM, 1, SQL_ERROR, 31}, {-7, 1, SQL_ERROR, 69}, {5, 0, SQL_ERROR, 36},
        {5, 2, SQL_SUCCESS, -1},                {0, 1, SQL_SUCCESS, -1},
    };
    for (const auto& c : cases) {
        ClearDiags(&s.record);
        f->state = c.spool_state;
        EXPECT_EQ(ParamSpoolAppend(&s.record, f, "abcde", c.length), c.rc) << c.length;
        EXPECT_EQ(s.state(), c.state) << c.length;
    }
    f->state = 1;
    f->kind = 9;
    EXPECT_EQ(ParamSpoolAppend(&s.record, f, "x", 1), SQL_ERROR);
    EXPECT_EQ(f->filled, 0);
}

TEST_F(ParamSpool, NamesAreReservedAndGivenBack) {
    std::string dir;
    ASSERT_TRUE(zplat::temp_dir(dir, zplat::PathForm::native));
    Stmt a, b;
    ASSERT_NE(a.spool(0), nullptr);
    ASSERT_NE(b.spool(0), nullptr);
    EXPECT_EQ(a.record.spool->number, 1u);
    EXPECT_EQ(b.record.spool->number, 2u);
    EXPECT_EQ(std::string(a.record.spool->native_path), dir + "/sqlgateprm00000001.tmp");
    EXPECT_EQ(std::string(a.record.spool->path).find('/'), std::string::npos);
    struct stat st;
    ASSERT_EQ(stat(a.record.spool->native_path, &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    const std::string first = a.record.spool->native_path;
    ParamSpoolFree(&a.record.spool);
    EXPECT_EQ(a.record.spool, nullptr);
    EXPECT_NE(access(first.c_str(), F_OK), 0) << "the file stays after its release";
    Stmt c;
    ASSERT_NE(c.spool(0), nullptr);
    EXPECT_EQ(c.record.spool->number, 1u);
    ParamSpoolFree(&c.record.spool);

    // A leftover file whose event is gone is reused (and rewritten from its start by the
    // parameter code); a link planted under a free number is not followed.
    { std::ofstream(first) << "leftover"; }
    Stmt d;
    ASSERT_NE(d.spool(0), nullptr);
    EXPECT_EQ(d.record.spool->number, 1u);
    ParamSpoolFree(&d.record.spool);
    const std::string target = tmp.write("target.txt", "keep");
    ASSERT_EQ(symlink(target.c_str(), first.c_str()), 0);
    Stmt e;
    ASSERT_NE(e.spool(0), nullptr);
    EXPECT_EQ(e.record.spool->number, 3u); // 1 is the link, 2 is b's
    ASSERT_EQ(ParamSpoolAppend(&e.record, e.record.spool, "new", 3), SQL_SUCCESS);
    ASSERT_EQ(ParamSpoolFlush(&e.record, e.record.spool), SQL_SUCCESS);
    EXPECT_EQ(read_all(target), "keep");
    unlink(first.c_str());
}

TEST_F(ParamSpool, TwoProcessesGetNumbersOfTheirOwn) {
    constexpr int kEach = 20;
    std::vector<Stmt> held(kEach);
    std::set<uint32_t> numbers;
    if (zt::in_child()) {
        for (Stmt& s : held) {
            ASSERT_NE(s.spool(0), nullptr);
            printf("number %u\n", s.record.spool->number);
        }
        return;
    }
    for (Stmt& s : held) {
        ASSERT_NE(s.spool(0), nullptr);
        numbers.insert(s.record.spool->number);
    }
    // The child runs while this process holds its numbers.
    const zt::ChildResult r = zt::rerun_in_child();
    ASSERT_TRUE(r.passed) << r.output;
    int seen = 0;
    for (size_t at = r.output.find("number "); at != std::string::npos;
         at = r.output.find("number ", at + 1)) {
        const uint32_t n = static_cast<uint32_t>(std::stoul(r.output.substr(at + 7)));
        EXPECT_EQ(numbers.count(n), 0u) << n;
        ++seen;
    }
    EXPECT_EQ(seen, kEach);
}

TEST_F(ParamSpool, AFullDiskIsReportedAndTheFileRemoved) {
    if (zt::in_child()) {
        zt::SmallDisk disk(tmp.file("disk"), 64 * 1024);
        if (!disk.ok()) {
            zt::SmallDisk::report_unavailable(disk.why());
            GTEST_SKIP();
        }
        setenv("TMPDIR", disk.path().c_str(), 1);
        Stmt s;
        ParamSpoolFile* f = s.spool(0);
        ASSERT_NE(f, nullptr);
        const std::string path = f->native_path;
        ASSERT_EQ(path.rfind(disk.path(), 0), 0u) << path;
        const std::string chunk(4000, 'x');
        SQLRETURN rc = SQL_SUCCESS;
        for (int i = 0; i < 100 && rc == SQL_SUCCESS; ++i)
            rc = ParamSpoolAppend(&s.record, f, chunk.data(), (int64_t)chunk.size());
        EXPECT_EQ(rc, SQL_ERROR);
        EXPECT_EQ(s.state(), 50);
        ParamSpoolFree(&s.record.spool);
        EXPECT_NE(access(path.c_str(), F_OK), 0);
        return;
    }
    zt::SmallDisk::run_in_child();
}

TEST(Utf16Bounded, WholeCharactersOnlyAndPairsAsFourBytes) {
    const std::u16string text = u"aż€\U0001F600b";
    const auto* units = reinterpret_cast<const uint16_t*>(text.data());
    const int32_t n = static_cast<int32_t>(text.size()); // 6 units
    const struct {
        int32_t room;
        int32_t written;
        int32_t consumed;
    } cases[] = {{0, 0, 0}, {1, 1, 1}, {2, 1, 1}, {3, 3, 2}, {5, 3, 2},  {6, 6, 3},
                 {9, 6, 3}, {10, 10, 5}, {11, 11, 6}, {40, 11, 6}};
    for (const auto& c : cases) {
        char out[64];
        memset(out, '#', sizeof out);
        int32_t consumed = -1;
        EXPECT_EQ(Utf16ToUtf8Bounded(out, c.room, units, n, &consumed), c.written) << c.room;
        EXPECT_EQ(consumed, c.consumed) << c.room;
        EXPECT_EQ(out[c.room], '#') << c.room; // nothing beyond the destination's size
        EXPECT_EQ(std::string(out, c.written),
                  std::string("a\xC5\xBC\xE2\x82\xAC\xF0\x9F\x98\x80" "b").substr(0, c.written));
    }
    // A lone surrogate is a 3-byte character of its own; a pair cut by the span's end too.
    const uint16_t lone[] = {0xD83D, 'x'};
    char out[8];
    int32_t consumed = 0;
    EXPECT_EQ(Utf16ToUtf8Bounded(out, 8, lone, 2, &consumed), 4);
    EXPECT_EQ(consumed, 2);
    EXPECT_EQ(Utf16ToUtf8Bounded(nullptr, 40, units, n, &consumed), 11);
}

} // namespace
