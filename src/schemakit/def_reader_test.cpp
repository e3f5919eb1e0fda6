#include "schemakit/def_reader.h"

#include "basekit/diag_log_testing.h"
#include "basekit/file_layer.h"
#include "basekit/heap.h"
#include "schemakit/def_file_testing.h"
#include "schemakit/def_layouts.h"
#include "schemakit/def_records.h"
#include "schemakit/schemakit_testing.h"
#include "testing/temp_dir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using deftest::Builder;
using deftest::le;
using deftest::MemorySource;

constexpr int32_t kSizes[DEF_PIECE_COUNT] = {0,  9,  264, 208, 72, 12, 376, 112, 20,  216, 176, 88,
                                             32, 40, 32,  16,  16, 8,  12,  16,  48,  16,  160, 152,
                                             2,  8,  72,  1,   2,  0,  1,   96,  136, 64,  48,  72,
                                             64, 56, 4,   32,  8,  24, 24,  168, 0};

struct Reading {
    DefReadState st{};
    MemorySource src;
    int errors = 0;
    int kind = -1;
    int flag = -1;
    uint8_t accept_kinds = 0x7; // bit per kind 0, 1, 2 accepted
    std::vector<std::string> observed;
    DefObserver obs{};

    static void on_error(DefReadState* st) { self(st)->errors++; }
    static uint8_t on_version(DefReadState* st, const uint8_t*, int32_t kind, int32_t flag) {
        Reading* r = self(st);
        r->kind = kind;
        r->flag = flag;
        return (r->accept_kinds >> kind) & 1;
    }
    static void on_bytes(void* user, const void* data, int32_t len) {
        static_cast<Reading*>(user)->observed.emplace_back(static_cast<const char*>(data),
                                                           static_cast<std::size_t>(len));
    }
    static Reading* self(DefReadState* st) {
        return reinterpret_cast<Reading*>(reinterpret_cast<char*>(st) - offsetof(Reading, st));
    }
    uint8_t init(const std::string& data, bool observe = false) {
        src.data = data;
        obs = {on_bytes, this};
        return InitReadDef(&st, 7, &src, nullptr, on_error, on_version, deftest::read_memory,
                           observe ? &obs : nullptr);
    }
    // Reads pieces first..last, releasing what they give; the last status.
    int32_t pieces(int first, int last) {
        int32_t r = 0;
        for (int p = first; p <= last; ++p) {
            int32_t count = -1;
            void* elems = nullptr;
            r = GetDefPiece(&count, kSizes[p], &elems, &st);
            if (p == 2 && elems)
                DefReadDone_tDataBase(elems, count);
            Afree(elems);
        }
        return r;
    }
};

// Element bytes of a record piece.
struct Elem {
    std::vector<uint8_t> b;
    int32_t i32(int off) const {
        int32_t v;
        std::memcpy(&v, b.data() + off, 4);
        return v;
    }
    int64_t i64(int off) const {
        int64_t v;
        std::memcpy(&v, b.data() + off, 8);
        return v;
    }
    std::string text(int off) const { return reinterpret_cast<const char*>(b.data() + off); }
};

// A file element of `size` bytes with fields put at their offsets.
struct FileRec {
    std::string b;
    explicit FileRec(int size) : b(static_cast<std::size_t>(size), '\0') {}
    FileRec& put(int off, uint32_t v, int width) {
        b.replace(static_cast<std::size_t>(off), static_cast<std::size_t>(width), le(v, width));
        return *this;
    }
    FileRec& text(int off, const std::string& t) {
        b.replace(static_cast<std::size_t>(off), t.size(), t);
        return *this;
    }
};

// Reads one element of piece 2 or 3 of a file of version `code` whose earlier pieces are
// empty; the element, its extension released by the caller.
Elem read_one(const char* code, int piece, const std::string& element, int count_width = 4) {
    Builder b(code);
    for (int p = 0; p < piece; ++p)
        b.piece(count_width, 0);
    b.piece(count_width, 1, element);
    Reading r;
    EXPECT_EQ(r.init(b.end()), 1);
    EXPECT_EQ(r.pieces(0, piece - 1), 0);
    int32_t count = 0;
    void* elems = nullptr;
    EXPECT_EQ(GetDefPiece(&count, kSizes[piece], &elems, &r.st), 0) << code;
    EXPECT_EQ(count, 1);
    Elem e;
    if (elems)
        e.b.assign(static_cast<uint8_t*>(elems), static_cast<uint8_t*>(elems) + kSizes[piece]);
    Afree(elems); // the caller of read_one releases the extension through e
    EXPECT_EQ(r.errors, 0);
    return e;
}

void release_extension(const Elem& e) {
    std::vector<uint8_t> copy = e.b;
    DefReadDone_tDataBase(copy.data(), 1);
}

TEST(DefHeader, ShortHeaderFailsBeforeTheVersionIsAsked) {
    Reading r;
    EXPECT_EQ(r.init(deftest::header("K11").substr(0, 383)), 0);
    EXPECT_EQ(r.kind, -1);
    EXPECT_EQ(r.errors, 1);
    EXPECT_EQ(GetStatusReadDef(&r.st), -1);
    int32_t count = 5;
    void* elems = &count;
    EXPECT_EQ(GetDefPiece(&count, 0, &elems, &r.st), -1);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(elems, nullptr);
    EXPECT_EQ(r.errors, 1); // once
}

TEST(DefHeader, KindsChecksumAndFlag) {
    struct Case {
        std::string header;
        int kind;
        int flag;
    };
    std::string bad = deftest::header("K11", true);
    bad[250] ^= 1;
    std::string k10 = deftest::header("K10", true, false); // no checksum written
    const Case cases[] = {
        {deftest::header("K11", true), 1, 1},
        {bad, 3, 1},
        {k10, 1, 0},
        {deftest::header("L11"), 0, 0},
        {deftest::header("700"), 2, 0},
        {deftest::header("O25"), 1, 0},
        {deftest::header("O2A"), 0, 0},
        {deftest::header("P49"), 2, 0},
        {deftest::header("P45"), 1, 0},
        {deftest::header("J14", true), 2, 0},
        {deftest::header("Q10", true, false), 3, 1},
    };
    for (const Case& c : cases) {
        Reading r;
        r.accept_kinds = 0xF;
        uint8_t copy[5] = {};
        r.src.data = c.header;
        const uint8_t accepted = InitReadDef(&r.st, 1, &r.src, copy, Reading::on_error,
                                             Reading::on_version, deftest::read_memory, nullptr);
        EXPECT_EQ(accepted, 1);
        EXPECT_EQ(r.kind, c.kind) << c.header.substr(304, 5);
        EXPECT_EQ(r.flag, c.flag) << c.header.substr(304, 5);
        EXPECT_EQ(std::memcmp(copy, c.header.data() + 304, 5), 0);
        EXPECT_EQ(std::memcmp(r.st.version, c.header.data() + 304, 5), 0);
        EXPECT_EQ(r.st.user_number, 1);
    }
    Reading refused;
    refused.accept_kinds = 0x6;
    EXPECT_EQ(refused.init(deftest::header("L11")), 0);
    EXPECT_EQ(GetStatusReadDef(&refused.st), -1);
    EXPECT_EQ(refused.errors, 0); // a refusal is the caller's, not a read failure
}

// A small file of version O35: every piece present, 4-byte counts.
std::string small_file() {
    FileRec table(186);
    table.put(36, 0, 4).put(40, 1, 4).text(76, "TAB00001").put(88, 5, 4);
    FileRec f1(70), f2(70);
    f1.text(8, "F1").put(46, 3, 4);
    f2.text(8, "F2");
    Builder b("O35");
    b.piece(4, 2)                                       // piece 0: a count only
        .piece(4, 1, std::string("TAB\0\0\0\0\0\0", 9)) // piece 1
        .piece(4, 1, table.b)                           // piece 2
        .piece(4, 2, f1.b + f2.b);                      // piece 3
    b.empty_pieces(25);                                 // 4 to 28
    b.piece(4, 3);                                      // 29: a count only
    b.empty_pieces(14);                                 // 30 to 43
    b.piece(4, 1);                                      // 44: a count only
    return b.end();
}

TEST(DefPieces, WholeFileAndEveryCut) {
    const std::string file = small_file();
    {
        Reading r;
        ASSERT_EQ(r.init(file), 1);
        EXPECT_EQ(r.pieces(0, 44), 0);
        EXPECT_EQ(GetDefPieceEnd(&r.st), 0);
        EXPECT_EQ(r.errors, 0);
    }
    for (std::size_t len = 0; len < file.size(); ++len) {
        Reading r;
        r.init(file.substr(0, len));
        if (GetStatusReadDef(&r.st) == 0) {
            r.pieces(0, 44);
            GetDefPieceEnd(&r.st);
        }
        EXPECT_EQ(GetStatusReadDef(&r.st), -1) << len;
        EXPECT_EQ(r.errors, 1) << len;
    }
    Reading wrong;
    std::string end_upper = file;
    end_upper.replace(end_upper.size() - 4, 4, "_END");
    ASSERT_EQ(wrong.init(end_upper), 1);
    EXPECT_EQ(wrong.pieces(0, 44), 0);
    EXPECT_EQ(GetDefPieceEnd(&wrong.st), -1);
    EXPECT_EQ(wrong.errors, 1);
}

TEST(DefPieces, FromARealFile) {
    zt::TempDir tmp;
    const std::string path = tmp.write("app.def", small_file());
    const int fd = _Open(path.c_str(), 0);
    ASSERT_GE(fd, 0);
    Reading r;
    ASSERT_EQ(InitReadDef(&r.st, fd, nullptr, nullptr, Reading::on_error, Reading::on_version,
                          deftest::read_file, nullptr),
              1);
    int32_t count = 0;
    void* elems = nullptr;
    ASSERT_EQ(r.pieces(0, 0), 0);
    ASSERT_EQ(GetDefPiece(&count, 9, &elems, &r.st), 0);
    ASSERT_EQ(count, 1);
    EXPECT_STREQ(static_cast<char*>(elems), "TAB");
    Afree(elems);
    EXPECT_EQ(r.pieces(2, 44), 0);
    EXPECT_EQ(GetDefPieceEnd(&r.st), 0);
    _Close(fd);
}

TEST(DefPieces, ObserverSeesPiecesOneToThreeAboveJ11) {
    for (const char* code : {"K12", "J11"}) {
        // Both versions have layout 2d; K12 has 3c, J11 3b.
        const std::string acr(9, 'A'), tab = FileRec(156).put(88, 0x41414141, 4).b;
        Builder b(code);
        const int w = 4;
        b.piece(w, 0).piece(w, 1, acr).piece(w, 1, tab);
        b.piece(w, 1, code[0] == 'K' ? FileRec(70).put(20, 9, 4).b : FileRec(64).b);
        Reading r;
        ASSERT_EQ(r.init(b.end(), true), 1);
        EXPECT_EQ(r.pieces(0, 3), 0) << code;
        std::string seen;
        for (const std::string& s : r.observed)
            seen += s;
        const std::string& all = b.bytes();
        const std::string want = all.substr(DEF_HEADER_SIZE + 4); // after piece 0's count
        if (code[0] == 'K')
            EXPECT_EQ(seen, want);
        else
            EXPECT_TRUE(seen.empty());
    }
}

TEST(DefPieces, WrongElementSizeFailsWithoutAdvancing) {
    Reading r;
    ASSERT_EQ(r.init(small_file()), 1);
    ASSERT_EQ(r.pieces(0, 1), 0);
    int32_t count = 9;
    void* elems = &count;
    EXPECT_EQ(GetDefPiece(&count, 208, &elems, &r.st), -1);
    EXPECT_EQ(r.st.piece, 2);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(elems, nullptr);
    EXPECT_EQ(r.errors, 1);
}

TEST(DefPieces, AbsentPieceNegativeCountAndOverDelivery) {
    // Piece 24 is absent below O23: count 0, no array, no bytes.
    Builder b("O20");
    b.empty_pieces(24).raw(le(77, 4));
    Reading r;
    ASSERT_EQ(r.init(b.bytes()), 1);
    ASSERT_EQ(r.pieces(0, 23), 0);
    int32_t count = -1;
    void* elems = &count;
    EXPECT_EQ(GetDefPiece(&count, 2, &elems, &r.st), 0);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(elems, nullptr);
    EXPECT_EQ(r.st.lookahead_count + r.src.data.size() - r.src.at, 4u); // nothing consumed

    Reading neg;
    ASSERT_EQ(neg.init(Builder("O35").piece(4, 0).piece(4, 0xFFFFFFFFu).end()), 1);
    EXPECT_EQ(neg.pieces(0, 0), 0);
    EXPECT_EQ(GetDefPiece(&count, 9, &elems, &neg.st), -1);
    EXPECT_EQ(neg.errors, 1);

    Reading huge;
    ASSERT_EQ(huge.init(Builder("O35").piece(4, 0).piece(4, 0x7FFFFFFF).end()), 1);
    EXPECT_EQ(huge.pieces(0, 0), 0);
    EXPECT_EQ(GetDefPiece(&count, 9, &elems, &huge.st), -1);
    EXPECT_EQ(elems, nullptr);

    Reading over;
    ASSERT_EQ(over.init(small_file()), 1);
    over.src.overdeliver = 1;
    EXPECT_EQ(over.pieces(0, 0), -1);
    EXPECT_EQ(over.errors, 1);
}

TEST(DefPieces, MemoryFailuresFailThePieceAndLeakNothing) {
    const std::string file = small_file();
    for (int n = 0; n < 12; ++n) {
        Reading r;
        ASSERT_EQ(r.init(file), 1);
        {
            schemakit_test::FailAllocationAfter fail(n);
            r.pieces(0, 44);
        }
        if (GetStatusReadDef(&r.st) == 0) {
            // piece 1, piece 2 with its extension and node, piece 3, the four text tables
            EXPECT_EQ(n, 9);
            break;
        }
        EXPECT_EQ(r.errors, 1) << n;
    }
}

// Pieces of more than 16 KiB are read in two requests and converted in place over many
// elements: each element must come out as it does read alone, the observer must see the
// piece's bytes once, and a cut anywhere must fail cleanly.
TEST(DefPieces, LargePiecesReadAsTheirElementsAlone) {
    constexpr int kFields = 400; // 28,000 file bytes
    std::string fields;
    for (int i = 0; i < kFields; ++i) {
        FileRec f(70);
        for (int off = 18; off < 70; ++off) // a distinct byte everywhere, a few zero
            f.b[static_cast<std::size_t>(off)] = static_cast<char>((i * 31 + off * 7) % 251);
        f.text(8, "F" + std::to_string(i));
        fields += f.b;
    }
    const std::string acr(9 * 2500, 'a'); // piece 1: 22,500 bytes taken as they are
    Builder b("K12");
    b.piece(4, 0).piece(4, 2500, acr).piece(4, 0).piece(4, kFields, fields);
    const std::string file = b.end();

    Reading r;
    ASSERT_EQ(r.init(file, true), 1);
    ASSERT_EQ(r.pieces(0, 0), 0);
    int32_t count = 0;
    void* elems = nullptr;
    ASSERT_EQ(GetDefPiece(&count, 9, &elems, &r.st), 0);
    ASSERT_EQ(count, 2500);
    EXPECT_EQ(std::memcmp(elems, acr.data(), acr.size()), 0);
    Afree(elems);
    ASSERT_EQ(r.pieces(2, 2), 0);
    ASSERT_EQ(GetDefPiece(&count, 208, &elems, &r.st), 0);
    ASSERT_EQ(count, kFields);
    for (int i = 0; i < kFields; ++i) {
        const Elem alone = read_one("K12", 3, fields.substr(static_cast<std::size_t>(i) * 70, 70));
        ASSERT_EQ(std::memcmp(static_cast<uint8_t*>(elems) + i * 208, alone.b.data(), 208), 0) << i;
    }
    Afree(elems);
    std::string seen;
    for (const std::string& s : r.observed)
        seen += s;
    EXPECT_EQ(seen, b.bytes().substr(DEF_HEADER_SIZE + 4));

    const std::size_t piece3 = file.size() - 4 - fields.size();
    for (std::size_t cut : {piece3, piece3 + 1, piece3 + 16383, piece3 + 16384, piece3 + 16385,
                            piece3 + fields.size() - 1}) {
        Reading c;
        ASSERT_EQ(c.init(file.substr(0, cut)), 1);
        ASSERT_EQ(c.pieces(0, 2), 0);
        EXPECT_EQ(GetDefPiece(&count, 208, &elems, &c.st), -1) << cut;
        EXPECT_EQ(elems, nullptr);
        EXPECT_EQ(c.errors, 1);
    }
}

TEST(DefLayouts, TableLayout2g) {
    FileRec f(186);
    f.put(2, 0x1234, 2);
    const int fields[] = {4, 8, 12, 16, 20, 24, 28, 32, 36, 40, 44, 48, 52, 56, 60, 64, 68, 72};
    for (int i = 0; i < 18; ++i)
        f.put(fields[i], 1001 + static_cast<uint32_t>(i),
              4); // P A B C D E H I first last F G J K L M N O
    f.text(76, "ABCDEFGHIJ");
    for (int i = 0; i < 8; ++i) {
        f.put(88 + 4 * i, 2001 + static_cast<uint32_t>(i), 4);  // S1..S8
        f.put(120 + 4 * i, 3001 + static_cast<uint32_t>(i), 4); // T1..T8
    }
    f.put(152, 4001, 4).put(156, 10, 4).put(160, 3, 2);
    for (int i = 0; i < 6; ++i)
        f.put(162 + 4 * i, 5001 + static_cast<uint32_t>(i), 4);
    const Elem e = read_one("O35", 2, f.b);
    ASSERT_EQ(e.b.size(), 264u);
    struct Want {
        int off;
        int32_t value;
    };
    const Want wants[] = {
        {0, -1},     {8, 0},        {12, 0},     {16, 0},     {20, 0},     {24, 1009},  {28, 1010},
        {32, 1002},  {36, 1003},    {40, 1004},  {44, 1005},  {48, 1006},  {52, 1011},  {56, 1012},
        {60, 1007},  {64, 1008},    {68, 10},    {72, 12},    {76, 1013},  {80, 1014},  {84, 1015},
        {88, 1016},  {92, 1017},    {96, 1018},  {100, -1},   {104, 5001}, {108, 5002}, {112, 5003},
        {116, 5004}, {120, 5005},   {124, 5006}, {128, 1013}, {132, 1017}, {136, 1014}, {140, 1014},
        {144, 1018}, {148, 1018},   {152, -1},   {156, 1015}, {160, 1015}, {188, -1},   {196, 1001},
        {200, -1},   {204, 0x1234}, {220, 0},
    };
    for (const Want& w : wants)
        EXPECT_EQ(e.i32(w.off), w.value) << "offset " << w.off;
    EXPECT_EQ(e.text(208), "abcdefgh");
    DefTableExtension* ext = nullptr;
    std::memcpy(&ext, e.b.data() + 248, sizeof ext);
    ASSERT_NE(ext, nullptr);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(ext->t[i], 3001 + i);
        ASSERT_NE(ext->lists[i], nullptr);
        EXPECT_EQ(ext->lists[i]->text, 2 * (2001 + i) + 1);
        EXPECT_EQ(ext->lists[i]->next, nullptr);
    }
    EXPECT_EQ(ext->u, 4001);
    EXPECT_EQ(ext->zero, 0);
    release_extension(e);
}

TEST(DefLayouts, TableLayouts2aTo2f) {
    zt::TempDir tmp;
    logtest::LogCapture log(tmp);
    // 2a: 2-byte fields, signed and unsigned; C = -1 makes B -1; type 18 mask.
    FileRec a(56);
    a.put(14, 0xFFFE, 2).put(16, 0xFF, 2).put(18, 0xFFFE, 2).put(20, 7, 2).put(22, 0xFFFF, 2);
    for (int i = 0; i < 10; ++i)
        a.put(24 + 2 * i, 9 + static_cast<uint32_t>(i), 2); // D E first last F G J K L M
    a.text(44, "0MEM0001");
    Elem e = read_one("700", 2, a.b, 2);
    EXPECT_EQ(e.i32(196), 65534);
    EXPECT_EQ(e.i32(204), 0xFF | 0x440000);
    EXPECT_EQ(e.i32(32), -2);
    EXPECT_EQ(e.i32(36), -1);
    EXPECT_EQ(e.i32(40), -1);
    const int order[] = {44, 48, 24, 28, 52, 56, 76, 80, 84, 88};
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(e.i32(order[i]), 9 + i) << order[i];
    for (int off : {60, 64, 68, 72, 92, 96, 104, 124, 132, 144, 148})
        EXPECT_EQ(e.i32(off), -1) << off;
    EXPECT_EQ(e.i32(128), 15);
    EXPECT_EQ(e.i32(160), 17);
    EXPECT_EQ(e.i64(248), 0);
    EXPECT_EQ(e.text(208), "0mem0001");

    // 2b: E = -1 makes D -1; a temporary database's mask adds nothing.
    FileRec b(84);
    b.put(14, 1, 4).put(18, 2, 2).put(20, 3, 4).put(32, 6, 4).put(36, 0xFFFFFFFF, 4);
    b.put(40, 8, 4).put(72, 0x504D5432, 4); // "2TMP"
    e = read_one("G10", 2, b.b);
    EXPECT_EQ(e.i32(196), 1);
    EXPECT_EQ(e.i32(204), 2);
    EXPECT_EQ(e.i32(44), -1);
    EXPECT_EQ(e.i32(24), 8);
    EXPECT_EQ(e.text(208), "2tmp");

    // 2c: H, I, N, O; type 32 adds nothing.
    FileRec c(100);
    c.put(40, 21, 4).put(44, 22, 4).put(80, 23, 4).put(84, 24, 4).text(88, "SKID_LOG");
    e = read_one("H10", 2, c.b);
    EXPECT_EQ(e.i32(60), 21);
    EXPECT_EQ(e.i32(64), 22);
    EXPECT_EQ(e.i32(92), 23);
    EXPECT_EQ(e.i32(132), 23);
    EXPECT_EQ(e.i32(96), 24);
    EXPECT_EQ(e.i32(148), 24);
    EXPECT_EQ(e.i32(204), 0);
    EXPECT_EQ(e.i64(248), 0); // nothing for an extension: none

    // 2d: S1, T3 and U make an extension; any other mask adds 0x400000.
    FileRec d(156);
    d.put(100, 7, 4).put(136, 9, 4).put(152, 11, 4).text(88, "0USR");
    e = read_one("K10", 2, d.b);
    EXPECT_EQ(e.i32(204), 0x400000);
    DefTableExtension* ext = nullptr;
    std::memcpy(&ext, e.b.data() + 248, sizeof ext);
    ASSERT_NE(ext, nullptr);
    EXPECT_EQ(ext->lists[0]->text, 15);
    EXPECT_EQ(ext->lists[1], nullptr);
    EXPECT_EQ(ext->t[2], 9);
    EXPECT_EQ(ext->u, 11);
    release_extension(e);

    // 2e: flags at 2, P at 4; 2f: a range with count 0 keeps -1, -1.
    FileRec ee(156);
    ee.put(2, 0x8001, 2).put(4, 99, 4).put(36, 5, 4);
    e = read_one("M10", 2, ee.b);
    EXPECT_EQ(e.i32(204) & 0xFFFF, 0x8001);
    EXPECT_EQ(e.i32(196), 99);
    EXPECT_EQ(e.i32(24), 5);
    FileRec f(162);
    f.put(156, 10, 4).put(160, 0, 2);
    e = read_one("O29", 2, f.b);
    EXPECT_EQ(e.i32(68), -1);
    EXPECT_EQ(e.i32(72), -1);
    f.put(160, 1, 2);
    e = read_one("O30", 2, f.b);
    EXPECT_EQ(e.i32(68), 10);
    EXPECT_EQ(e.i32(72), 10);
    // The version groups by size: J10 and L12 are 2d, L13 and O28 are 2e (156 bytes each).
    for (const char* code : {"J10", "L12", "L13", "O28"})
        read_one(code, 2, FileRec(156).b);
    int type29 = 0;
    for (const std::string& r : log.records())
        type29 += logtest::place_number(logtest::body(r), "defread") == 246;
    EXPECT_EQ(type29, 1);
}

TEST(DefLayouts, FieldLayouts3aTo3c) {
    FileRec a(44);
    a.text(8, "KOD").put(20, 0x8001, 2).put(24, 40, 2).put(26, 1, 2).put(28, 2, 2);
    a.put(30, 3, 2).put(32, 4, 2).put(34, 0x8000, 2).put(36, 5, 2).put(38, 0xFFFF, 2);
    a.put(40, 7, 1).put(41, 0xFF, 1).put(42, 0xABCD, 2);
    Elem e = read_one("D10", 3, a.b, 2);
    EXPECT_EQ(e.text(16), "KOD");
    EXPECT_EQ(e.i64(48), 65537); // doubled in 64 bits
    EXPECT_EQ(e.i32(80), 32769);
    EXPECT_EQ(e.i32(96), 40);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(e.i32(100 + 4 * i), 1 + i);
    EXPECT_EQ(e.i32(116), 5);
    EXPECT_EQ(e.i32(128), -1);
    EXPECT_EQ(e.i32(132), 0xABCD);
    EXPECT_EQ(e.b[136], 7);
    EXPECT_EQ(e.b[137], 0xFB);
    EXPECT_EQ(e.b[138], 0xFB);

    FileRec b(64);
    b.text(8, "FIELDNAME12").put(20, 0xFFFFFFFB, 4).put(26, 100, 4).put(30, 11, 4);
    b.put(34, 12, 4).put(38, 13, 4).put(42, 14, 4).put(46, 0x7FFFFFFF, 4).put(50, 15, 4);
    b.put(54, 3, 4).put(58, 9, 1).put(59, 0xFF, 1).put(60, 77, 4);
    e = read_one("H10", 3, b.b);
    EXPECT_EQ(e.text(16), "FIELDNAME12");
    EXPECT_EQ(e.i64(48), -1); // doubled in 32 bits, widened with its sign
    EXPECT_EQ(e.i32(80), -5);
    EXPECT_EQ(e.i32(96), 100);
    EXPECT_EQ(e.i32(112), 14);
    EXPECT_EQ(e.i32(116), 15);
    EXPECT_EQ(e.i32(128), 3);
    EXPECT_EQ(e.i32(132), 77);
    EXPECT_EQ(e.b[137], 0xFB);

    FileRec c(70);
    c.text(8, "ACR").put(18, 4, 1).put(19, 0xFF, 1).put(20, 31, 4).put(26, 32, 4);
    c.put(46, 5, 4).put(50, 33, 4).put(54, 34, 4).put(58, 35, 4).put(62, 36, 4).put(66, 37, 4);
    e = read_one("K12", 3, c.b);
    EXPECT_EQ(e.text(16), "ACR");
    EXPECT_EQ(e.b[136], 4);
    EXPECT_EQ(e.b[137], 0xFF);
    EXPECT_EQ(e.b[138], 0xFF);
    EXPECT_EQ(e.i32(80), 31);
    EXPECT_EQ(e.i32(96), 32);
    EXPECT_EQ(e.i64(48), 11);
    EXPECT_EQ(e.i32(116), 33);
    EXPECT_EQ(e.i32(128), 34);
    EXPECT_EQ(e.i32(132), 35);
    EXPECT_EQ(e.i32(124), 36);
    EXPECT_EQ(e.i32(120), 37);
    // K11 still has 3b (64 bytes); L11, a version of kind 0, reads with its own layouts when
    // the version function accepts it.
    read_one("K11", 3, FileRec(64).b);
    EXPECT_EQ(read_one("L11", 3, FileRec(70).put(20, 6, 4).b).i32(80), 6);
    // An acronym without a NUL is cut at 31 characters.
    FileRec longer(64);
    longer.text(8, std::string(40, 'Z'));
    e = read_one("H10", 3, longer.b);
    EXPECT_EQ(e.text(16).size(), 31u);
}

} // namespace

namespace {

TEST(DefPieceTable, CountWidthsAndObservingByVersion) {
    using schemakit::def::code;
    using schemakit::def::piece;
    struct Case {
        int piece;
        const char* version;
        int width;
    };
    const Case cases[] = {
        {0, "700", 2},  {0, "F11", 2},  {0, "G10", 4},  {3, "G10", 4},  {15, "F10", 2},
        {15, "F11", 4}, {16, "F11", 2}, {19, "D10", 2}, {19, "E10", 4}, {21, "720", 2},
        {21, "D10", 4}, {22, "G10", 0}, {22, "F11", 0}, {22, "H10", 4}, {24, "O22", 0},
        {24, "O23", 4}, {25, "J10", 0}, {25, "J11", 4}, {29, "J11", 0}, {29, "J12", 4},
        {31, "L10", 0}, {31, "L11", 4}, {34, "O13", 0}, {34, "O14", 4}, {40, "O14", 0},
        {40, "O15", 4}, {41, "O24", 4}, {42, "O24", 0}, {43, "O29", 4}, {44, "O2Z", 0},
        {44, "O30", 4},
    };
    for (const Case& c : cases) {
        char v[4] = {c.version[0], c.version[1], c.version[2], 0};
        EXPECT_EQ(piece(c.piece).count_width(code(v)), c.width) << c.piece << " " << c.version;
    }
    for (int p = 0; p < DEF_PIECE_COUNT; ++p) {
        const bool observed_rule = p <= 5 && p >= 1 ? true : p == 29;
        const auto obs = piece(p).observed;
        EXPECT_EQ(obs != nullptr, observed_rule) << p;
        if (obs) {
            EXPECT_FALSE(obs(code("J11"))) << p;
            EXPECT_TRUE(obs(code("J12"))) << p;
        }
        EXPECT_EQ(piece(p).element_size, kSizes[p]) << p;
    }
}

} // namespace

namespace {

// One element field expected: width 1 or 2 unsigned, 4 signed 32-bit, 8 signed 64-bit, 0 a
// text.
struct Want {
    int off;
    int width;
    int64_t value;
    const char* text = nullptr;
};
Want txt(int off, const char* t) { return {off, 0, 0, t}; }
Want chr(int off, char c) { return {off, 1, static_cast<unsigned char>(c)}; }

struct LayoutCase {
    const char* version;
    int piece;
    std::string file;
    std::vector<Want> want;
};

bool oldest(const char* v) {
    for (const char* o : {"700", "710", "720", "D10", "E10", "F10", "F11"})
        if (std::strcmp(o, v) == 0)
            return true;
    return false;
}

// Every value below was worked out from the file layouts by hand; the file fields hold
// distinct values so that a wrong offset, width, sign or bit shows.
std::vector<LayoutCase> layout_cases() {
    std::vector<LayoutCase> c;
    // ---- piece 4
    c.push_back({"D10",
                 4,
                 FileRec(40)
                     .text(8, "NameAbcD")
                     .put(24, 0x8001, 2)
                     .put(26, 0xFFFE, 2)
                     .put(28, 0x11, 1)
                     .put(29, 0x22, 1)
                     .text(30, "MASKBIG1")
                     .b,
                 {txt(16, "NameAbcD"),
                  {40, 8, 65539},
                  {48, 4, -1},
                  {52, 4, -1},
                  {56, 4, 65534},
                  {60, 1, 0x11},
                  {61, 1, 0x22},
                  txt(62, "maskbig1")}});
    c.push_back({"H10",
                 4,
                 FileRec(44)
                     .text(8, "AAAABBBB")
                     .put(24, 5, 4)
                     .put(28, 6, 4)
                     .put(32, 7, 1)
                     .put(33, 8, 1)
                     .text(34, "CCCCDDDD")
                     .b,
                 {txt(16, "AAAABBBB"),
                  {40, 8, 11},
                  {56, 4, 6},
                  {60, 1, 7},
                  {61, 1, 8},
                  txt(62, "ccccdddd")}});
    c.push_back({"O15",
                 4,
                 FileRec(28)
                     .put(0, 0x40000000, 4)
                     .put(4, 0xFFFFFFF0, 4)
                     .put(8, 3, 1)
                     .put(9, 4, 1)
                     .text(10, "LowerMe!")
                     .text(19, "NAMEA123")
                     .b,
                 {{40, 8, -2147483647},
                  {56, 4, -16},
                  {60, 1, 3},
                  {61, 1, 4},
                  txt(62, "lowerme!"),
                  txt(16, "NAMEA123"),
                  {48, 4, -1}}});
    // ---- piece 5
    c.push_back({"700",
                 5,
                 FileRec(6).put(0, 0xFFFF, 2).put(2, 0x1234, 2).put(4, 0x99, 1).put(5, 0x77, 1).b,
                 {{0, 4, -1}, {4, 4, 0x1234}, {8, 1, 0x77}}});
    c.push_back({"J10",
                 5,
                 FileRec(14)
                     .put(0, 0x01020304, 4)
                     .put(4, 0x7FFFFFFF, 4)
                     .put(8, 0x55, 4)
                     .put(12, 0x66, 1)
                     .put(13, 0x88, 1)
                     .b,
                 {{0, 4, 0x01020304}, {4, 4, 0x7FFFFFFF}, {8, 1, 0x66}}});
    // ---- piece 6
    {
        FileRec a(42);
        a.put(0, 1, 2).put(2, 2, 2).put(4, 3, 2).put(6, 4, 2).put(8, 5, 2).put(10, 0xFFFF, 2);
        for (int i = 1; i < 6; ++i)
            a.put(10 + 2 * i, static_cast<uint32_t>(6 + i), 2);
        a.put(22, 0x12345678, 4).put(26, 13, 4).put(30, 14, 1).put(31, 15, 1);
        a.text(32, "SIXNAME1").put(41, 'P', 1);
        c.push_back(
            {"E10", 6, a.b, {{0, 8, 3},           {16, 8, 5},    {24, 8, 7},    {8, 4, 4},
                             {12, 4, 5},          {56, 4, -1},   {60, 4, 7},    {76, 4, 11},
                             {80, 4, 0x12345678}, {84, 4, 13},   {88, 1, 14},   {89, 1, 15},
                             txt(90, "SIXNAME1"), chr(99, 'P'),  chr(100, 'N'), chr(101, 'N'),
                             chr(102, 'T'),       chr(103, 'T'), {146, 2, 1},   {336, 4, -1},
                             {340, 4, -1},        {368, 1, 1},   {369, 1, 1},   {364, 4, 0},
                             {372, 1, 0}}});
    }
    c.push_back({"I10",
                 6,
                 FileRec(66).put(64, 'P', 1).put(65, 'X', 1).b,
                 {chr(100, 'P'), chr(101, 'N'), chr(102, 'T')}});
    c.push_back({"I11",
                 6,
                 FileRec(66).put(63, 'T', 1).put(64, 'P', 1).put(65, 'X', 1).b,
                 {chr(99, 'T'), chr(100, 'P'), chr(101, 'X'), chr(102, 'T'), chr(103, 'T')}});
    c.push_back({"I11", 6, FileRec(66).put(64, 'N', 1).put(65, 'X', 1).b, {chr(101, 'N')}});
    c.push_back(
        {"J10",
         6,
         FileRec(68)
             .put(20, 0x100, 4)
             .put(48, 99, 4)
             .put(64, 'U', 1)
             .put(65, 'Q', 1)
             .put(66, 'A', 1)
             .put(67, 'B', 1)
             .b,
         {{56, 4, 256}, {84, 4, 99}, chr(100, 'U'), chr(101, 'Q'), chr(102, 'A'), chr(103, 'B')}});
    // 6f: W = 0x0050 gives L1 "T", L2 "P", L3 "T".
    c.push_back({"K10",
                 6,
                 FileRec(66)
                     .put(0, 0x0050, 2)
                     .put(2, 0xFF, 1)
                     .put(4, 31, 4)
                     .put(56, 0x42, 1)
                     .text(57, "RECORD_R")
                     .b,
                 {chr(99, 'T'),
                  chr(100, 'P'),
                  chr(101, 'T'),
                  chr(89, 'N'),
                  chr(102, 'N'),
                  chr(103, 'N'),
                  {372, 1, 0},
                  {0, 8, 63},
                  {88, 1, 0x42},
                  txt(90, "RECORD_R"),
                  {146, 2, 1},
                  {364, 4, 0},
                  {336, 4, -1}}});
    // 6f ignores W's bits 10 to 15.
    c.push_back({"L10",
                 6,
                 FileRec(66).put(0, 0xFC0F, 2).b,
                 {chr(89, 'T'),
                  chr(103, 'T'),
                  chr(102, 'T'),
                  {372, 1, 1},
                  chr(99, 'N'),
                  chr(100, 'N'),
                  chr(101, 'N'),
                  {146, 2, 1},
                  {369, 1, 1},
                  {373, 1, 0},
                  {364, 4, 0}}});
    c.push_back(
        {"L11",
         6,
         FileRec(74).put(0, 0xFFFFFFFB, 4).put(4, 0xFFFFFFFA, 4).put(8, 0x0C00, 2).put(12, 3, 4).b,
         {{336, 4, -5}, {340, 4, -6}, {146, 2, 1}, {0, 8, 7}}});
    // 6h: bits 10-11 = 2 give 0x40, bit 12 clears 369; bits 8-9 = 2 give L3 "N".
    c.push_back({"M10",
                 6,
                 FileRec(78)
                     .put(0, 100, 4)
                     .put(4, 101, 4)
                     .put(8, 102, 4)
                     .put(12, 0x1A90, 2)
                     .put(16, 7, 4)
                     .b,
                 {{336, 4, 100},
                  {340, 4, 101},
                  {348, 4, 102},
                  chr(99, 'T'),
                  chr(100, 'U'),
                  chr(101, 'N'),
                  {146, 2, 0x41},
                  {369, 1, 0},
                  {368, 1, 1},
                  {0, 8, 15}}});
    {
        FileRec j(90);
        for (int i = 0; i < 6; ++i)
            j.put(4 * i, static_cast<uint32_t>(i + 1), 4);
        j.put(24, 0x6C00, 2);
        c.push_back({"O13",
                     6,
                     j.b,
                     {{344, 4, 1},
                      {352, 4, 2},
                      {356, 4, 3},
                      {336, 4, 4},
                      {340, 4, 5},
                      {348, 4, 6},
                      {146, 2, 0x181},
                      {373, 1, 0}}});
    }
    c.push_back(
        {"O15", 6, FileRec(90).put(24, 0xEC00, 2).b, {{146, 2, 0x181}, {373, 1, 1}, {364, 4, 0}}});
    c.push_back({"O16",
                 6,
                 FileRec(102)
                     .put(0, 1, 4)
                     .put(4, 2, 4)
                     .put(8, 3, 4)
                     .put(12, 77, 4)
                     .put(36, 0x8000, 2)
                     .put(38, 0xFF, 1)
                     .put(40, 9, 4)
                     .b,
                 {{264, 8, 3}, {272, 8, 5}, {280, 8, 7}, {344, 4, 77}, {364, 4, 1}, {0, 8, 19}}});
    c.push_back({"O21",
                 6,
                 FileRec(110).put(12, 10, 4).put(16, 11, 4).put(44, 0x8000, 2).put(46, 0x0F, 1).b,
                 {{32, 8, 21}, {40, 8, 23}, {364, 4, 3}}});
    c.push_back({"P00",
                 6,
                 FileRec(114).put(0, 1234, 4).put(4, 1, 4).put(48, 0x8000, 2).put(50, 0x0F, 1).b,
                 {{360, 4, 1234}, {264, 8, 3}, {364, 4, 7}}});
    c.push_back({"P47", 6, FileRec(114).put(50, 0x06, 1).b, {{364, 4, 0x0C}}});
    c.push_back({"P49", 6, FileRec(114).put(50, 0x08, 1).b, {{364, 4, 0x10}}});
    c.push_back({"P49", 6, FileRec(114).put(50, 0x0C, 1).b, {{364, 4, 0x08}}});
    // ---- piece 7
    {
        FileRec a(24);
        a.put(0, 0xFFFF, 2).put(2, 3, 2).put(4, 4, 2).put(6, 0xFFFE, 2);
        for (int i = 1; i < 5; ++i)
            a.put(6 + 2 * i, static_cast<uint32_t>(5 + i), 2);
        for (int i = 0; i < 6; ++i)
            a.put(16 + i, static_cast<uint32_t>(0xF1 + i), 1);
        a.put(22, 'T', 1);
        c.push_back({"710",
                     7,
                     a.b,
                     {{96, 4, 65535},
                      {0, 8, 7},
                      {8, 8, 9},
                      {40, 4, -2},
                      {44, 4, 6},
                      {56, 4, 9},
                      {68, 4, 0xF1},
                      {88, 4, 0xF6},
                      chr(108, 'T'),
                      chr(109, 'N'),
                      {60, 4, -1},
                      {64, 4, -1}}});
    }
    c.push_back({"I12", 7, FileRec(40).put(37, 'Z', 1).put(38, 'Q', 1).b, {chr(109, 'Q')}});
    // 7d: N's high half is the signed 16 bits at 38.
    c.push_back({"J10",
                 7,
                 FileRec(40).put(0, 0x1234, 2).put(36, 'P', 1).put(37, 'Q', 1).put(38, 0xFFFF, 2).b,
                 {{96, 4, static_cast<int32_t>(0xFFFF1234u)}, chr(108, 'P'), chr(109, 'Q')}});
    {
        FileRec e(48);
        e.put(0, 0xFFFFFFF9, 4).put(4, 0xFFFFFFF8, 4).put(8, 1, 2).put(46, 2, 2).put(10, 5, 4);
        for (int i = 0; i < 6; ++i)
            e.put(38 + i, static_cast<uint32_t>(i + 1), 1);
        e.put(44, 'A', 1).put(45, 'B', 1);
        c.push_back({"L11",
                     7,
                     e.b,
                     {{60, 4, -7},
                      {64, 4, -8},
                      {96, 4, 131073},
                      {0, 8, 11},
                      {68, 4, 1},
                      {88, 4, 6},
                      chr(108, 'A'),
                      chr(109, 'B')}});
    }
    c.push_back({"O17",
                 7,
                 FileRec(48)
                     .put(0, 99, 4)
                     .put(32, 55, 4)
                     .put(36, 56, 4)
                     .put(40, 0x21, 1)
                     .put(46, 0x3D, 1)
                     .b,
                 {{96, 4, 99},
                  {60, 4, 55},
                  {64, 4, 56},
                  {68, 4, 0x21},
                  chr(108, 'T'),
                  chr(109, 'N'),
                  {100, 4, 2}}});
    c.push_back({"O18", 7, FileRec(50).put(48, 0xC8, 1).b, {{92, 4, 200}}});
    c.push_back({"O29",
                 7,
                 FileRec(58).put(46, 0x3E, 1).put(50, 4, 4).put(54, 5, 4).b,
                 {chr(108, 'N'), chr(109, 'T'), {100, 4, 0x0E}, {16, 8, 9}, {24, 8, 11}}});
    c.push_back(
        {"O30", 7, FileRec(62).put(46, 0x3E, 1).put(58, 6, 4).b, {{100, 4, 0x1E}, {32, 8, 13}}});
    // ---- piece 8
    {
        FileRec a(12), b(18);
        a.put(0, 0x8000, 2).put(2, 1, 2).put(4, 2, 2);
        b.put(0, 0x10, 4).put(4, 0x20, 4).put(8, 0x30, 4);
        for (int i = 0; i < 6; ++i) {
            a.put(6 + i, static_cast<uint32_t>(0xA1 + i), 1);
            b.put(12 + i, static_cast<uint32_t>(0xB1 + i), 1);
        }
        c.push_back(
            {"F11",
             8,
             a.b,
             {{0, 4, -32768}, {4, 4, 1}, {8, 4, 2}, {12, 1, 0xA1}, {17, 1, 0xA6}, {18, 1, 1}}});
        c.push_back(
            {"O30",
             8,
             b.b,
             {{0, 4, 0x10}, {4, 4, 0x20}, {8, 4, 0x30}, {12, 1, 0xB1}, {17, 1, 0xB6}, {18, 1, 1}}});
    }
    // ---- piece 9
    c.push_back({"D10",
                 9,
                 FileRec(22)
                     .put(0, 0x7FFF, 2)
                     .put(2, 0xFFFF, 2)
                     .put(4, 0xFFFF, 2)
                     .put(6, 2, 2)
                     .put(8, 0x11223344, 4)
                     .put(12, 0x3C, 1)
                     .text(13, "NINENAME")
                     .b,
                 {{8, 8, 65535},
                  {40, 4, 65535},
                  {44, 4, -1},
                  {48, 4, 2},
                  {52, 4, 0x11223344},
                  {122, 1, 0x0C},
                  {196, 4, 2},
                  {214, 1, 0},
                  txt(200, "NINENAME"),
                  {192, 2, 1},
                  {56, 4, -1},
                  {60, 4, -1},
                  {168, 4, -1},
                  {172, 4, -1}}});
    c.push_back({"M10",
                 9,
                 FileRec(42)
                     .put(0, 1, 4)
                     .put(4, 2, 4)
                     .put(8, 3, 4)
                     .put(12, 4, 4)
                     .put(32, 0x2C, 1)
                     .text(33, "SNAME")
                     .b,
                 {{168, 4, 1},
                  {172, 4, 2},
                  {188, 4, 3},
                  {8, 8, 9},
                  {192, 2, 0x41},
                  {214, 1, 1},
                  {196, 4, 2},
                  {122, 1, 0x2C},
                  txt(200, "SNAME")}});
    {
        FileRec e(70);
        e.put(0, 10, 4).put(4, 11, 4).put(8, 12, 4).put(12, 0x0F, 1);
        for (int i = 0; i < 6; ++i)
            e.put(16 + 4 * i, static_cast<uint32_t>(13 + i), 4);
        e.put(60, 0x30, 1);
        c.push_back({"O12",
                     9,
                     e.b,
                     {{56, 4, 10},
                      {60, 4, 11},
                      {64, 8, 25},
                      {176, 4, 13},
                      {180, 4, 14},
                      {184, 4, 15},
                      {168, 4, 16},
                      {172, 4, 17},
                      {188, 4, 18},
                      {192, 2, 0x181},
                      {211, 1, 0},
                      {196, 4, 0},
                      {214, 1, 0}}});
    }
    c.push_back(
        {"O15", 9, FileRec(70).put(12, 0x0F, 1).b, {{192, 2, 0x101}, {211, 1, 1}, {196, 4, 3}}});
    c.push_back(
        {"O31", 9, FileRec(74).put(0, 5, 4).put(16, 0x10, 1).b, {{32, 8, 11}, {196, 4, 0}}});
    c.push_back({"P11", 9, FileRec(74).put(16, 0x10, 1).put(64, 0x04, 1).b, {{196, 4, 6}}});
    // ---- piece 10
    {
        FileRec a(22);
        a.put(0, 0xFFFF, 2).put(2, 5, 2).put(4, 6, 2).put(6, 0xFFFF, 2);
        for (int i = 0; i < 6; ++i)
            a.put(16 + i, static_cast<uint32_t>(i + 1), 1);
        c.push_back({"700",
                     10,
                     a.b,
                     {{124, 4, 0xF3FF},
                      {24, 8, 11},
                      {16, 8, 13},
                      {96, 4, -1},
                      {128, 4, 1},
                      {148, 4, 6},
                      {168, 4, 0},
                      {172, 1, 0},
                      {116, 4, -1},
                      {120, 4, -1},
                      {160, 4, -1}}});
    }
    c.push_back({"F10",
                 10,
                 FileRec(24).put(0, 0xFFFF, 2).put(22, 7, 2).b,
                 {{124, 4, 0xFFFF}, {0, 8, 15}, {168, 4, 0x1800}, chr(172, 'N')}});
    c.push_back({"H11",
                 10,
                 FileRec(40).put(0, 0x0C01, 2).put(36, 8, 4).b,
                 {{124, 4, 1}, {0, 8, 17}, chr(172, 'N')}});
    c.push_back({"I12", 10, FileRec(42).put(40, 'T', 1).b, {chr(172, 'T')}});
    c.push_back({"K10",
                 10,
                 FileRec(44).put(0, 0x0C01, 2).put(40, 0xABCD, 2).put(42, 'T', 1).put(36, 8, 4).b,
                 {{124, 4, static_cast<int32_t>(0xABCD0001u)},
                  chr(172, 'T'),
                  {168, 4, 0x1800},
                  {0, 8, 17}}});
    c.push_back({"L12",
                 10,
                 FileRec(52)
                     .put(0, 0xFFFFFFFD, 4)
                     .put(4, 0xFFFFFFFC, 4)
                     .put(8, 0xFFFF, 2)
                     .put(48, 1, 2)
                     .put(50, 'X', 1)
                     .put(44, 2, 4)
                     .b,
                 {{116, 4, -3}, {120, 4, -4}, {124, 4, 0x0001F3FF}, chr(172, 'X'), {0, 8, 5}}});
    c.push_back({"O14",
                 10,
                 FileRec(56).put(0, 3, 4).put(12, 0x0801, 2).put(52, 2, 2).b,
                 {{8, 8, 7}, {124, 4, 0x00020001}}});
    c.push_back({"O15",
                 10,
                 FileRec(60)
                     .put(0, 1, 4)
                     .put(4, 2, 4)
                     .put(59, 1, 1)
                     .put(58, 'U', 1)
                     .put(16, 0x0400, 2)
                     .put(56, 0x8000, 2)
                     .b,
                 {{32, 8, 3},
                  {8, 8, 5},
                  {168, 4, 0x1802},
                  chr(172, 'U'),
                  {124, 4, static_cast<int32_t>(0x80000000u)}}});
    c.push_back({"O17",
                 10,
                 FileRec(60).put(20, 0xC05, 4).put(58, 7, 2).put(8, 3, 4).b,
                 {{124, 4, 5}, {168, 4, 0x180A}, chr(172, 'T'), {160, 4, -1}, {0, 8, 7}}});
    c.push_back({"O27",
                 10,
                 FileRec(68).put(64, 0x44, 4).put(60, 0x99, 1).b,
                 {{160, 4, 0x44}, {152, 4, 0x99}}});
    c.push_back({"O29",
                 10,
                 FileRec(92).put(58, 0x1F8, 2).put(68, 1, 4).put(88, 6, 4).b,
                 {{168, 4, 0x1BF0}, chr(172, 'N'), {40, 8, 3}, {80, 8, 13}}});
    c.push_back(
        {"P11", 10, FileRec(96).put(20, 0xC05, 4).put(92, 9, 4).b, {{124, 4, 0xC05}, {88, 8, 19}}});
    // ---- piece 11
    c.push_back({"720",
                 11,
                 FileRec(16)
                     .put(0, 1, 2)
                     .put(2, 2, 2)
                     .put(4, 3, 2)
                     .put(6, 4, 2)
                     .put(8, 0xFFFFFFF7, 4)
                     .put(12, 0x12, 1)
                     .put(13, 0x34, 1)
                     .put(14, 1, 1)
                     .put(15, 3, 1)
                     .b,
                 {{0, 8, 3},
                  {8, 8, 5},
                  {16, 8, 7},
                  {40, 8, 9},
                  {72, 4, -9},
                  {76, 1, 0x12},
                  {77, 1, 0x34},
                  {80, 4, 0x1C},
                  {78, 1, 1},
                  {56, 4, -1}}});
    c.push_back({"F10",
                 11,
                 FileRec(20).put(16, 5, 2).put(18, 6, 2).put(15, 2, 1).b,
                 {{24, 8, 11}, {32, 8, 13}, {80, 4, 4}, {78, 1, 0}}});
    c.push_back({"K10",
                 11,
                 FileRec(32).put(22, 0x0301, 2).put(24, 7, 4).put(28, 8, 4).b,
                 {{80, 4, 0x1C}, {78, 1, 1}, {24, 8, 15}, {32, 8, 17}}});
    c.push_back({"L11", 11, FileRec(36).put(0, 9, 4).put(4, 1, 4).b, {{48, 8, 19}, {0, 8, 3}}});
    c.push_back({"O15",
                 11,
                 FileRec(40).put(0, 77, 4).put(4, 9, 4).put(30, 0x0200, 2).b,
                 {{56, 4, 77}, {48, 8, 19}, {80, 4, 4}}});
    c.push_back({"O24", 11, FileRec(40).put(30, 0x0200, 2).b, {{80, 4, 0x44}, {78, 1, 0}}});
    // ---- piece 12
    c.push_back({"700",
                 12,
                 FileRec(4).put(0, 0xFFFF, 2).put(2, 0xFFFF, 2).b,
                 {{8, 4, 65535}, {16, 8, 131071}, {24, 4, 2}}});
    c.push_back(
        {"O16", 12, FileRec(8).put(0, 5, 4).put(4, 6, 4).b, {{8, 4, 5}, {16, 8, 13}, {24, 4, 2}}});
    c.push_back({"O17", 12, FileRec(12).put(8, 0xFF, 1).b, {{24, 4, 3}}});
    // ---- piece 13
    c.push_back({"E10",
                 13,
                 FileRec(16)
                     .put(0, 0xFFFF, 2)
                     .put(2, 0xFFFF, 2)
                     .put(4, 0x8000, 2)
                     .put(6, 0xFE, 1)
                     .text(7, "THIRTEEN")
                     .b,
                 {{0, 4, 65535}, {4, 4, -1}, {8, 4, -32768}, {28, 2, 0xFE}, txt(30, "THIRTEEN")}});
    c.push_back({"H10",
                 13,
                 FileRec(22).put(12, 0x80, 1).text(13, "ABCDEFGH").b,
                 {{28, 2, 0x80}, txt(30, "ABCDEFGH")}});
    c.push_back(
        {"K10", 13, FileRec(24).put(12, 0xFFFF, 2).put(23, 1, 1).b, {{28, 2, 0xFFFF}, {39, 1, 0}}});
    c.push_back(
        {"O15", 13, FileRec(24).put(12, 0x1234, 2).put(23, 3, 1).b, {{28, 2, 0x1234}, {39, 1, 1}}});
    // ---- piece 14
    c.push_back(
        {"D10",
         14,
         FileRec(10).put(0, 1, 2).put(2, 2, 2).put(4, 3, 2).put(6, 0xFFFF, 2).put(8, 0x42, 1).b,
         {{0, 4, 1}, {4, 4, 2}, {8, 4, 3}, {12, 4, -1}, {24, 1, 0x42}}});
    c.push_back({"K10",
                 14,
                 FileRec(18).put(12, 0xFFFFFFFE, 4).put(16, 0x43, 1).b,
                 {{12, 4, -2}, {24, 1, 0x43}}});
    c.push_back(
        {"L11",
         14,
         FileRec(22).put(0, 5, 4).put(4, 1, 4).put(16, 4, 4).put(20, 0x44, 1).put(21, 0x55, 1).b,
         {{16, 8, 11}, {0, 4, 1}, {12, 4, 4}, {24, 1, 0x44}, {27, 1, 0}}});
    c.push_back({"O22", 14, FileRec(22).put(21, 0x55, 1).b, {{27, 1, 0x55}}});
    return c;
}

std::vector<LayoutCase> late_layout_cases();

// Reads one element of `piece` from a file of version `v` whose earlier pieces are empty, with
// the count widths of the piece table (tested on their own above).
Elem read_elem(const char* v, int p, const std::string& element) {
    using schemakit::def::code;
    using schemakit::def::piece;
    const char cv[4] = {v[0], v[1], v[2], 0};
    Builder b(v);
    for (int q = 0; q < p; ++q)
        b.piece(piece(q).count_width(code(cv)), 0);
    b.piece(piece(p).count_width(code(cv)), 1, element);
    Reading r;
    EXPECT_EQ(r.init(b.end()), 1);
    EXPECT_EQ(r.pieces(0, p - 1), 0) << v;
    int32_t count = 0;
    void* elems = nullptr;
    EXPECT_EQ(GetDefPiece(&count, kSizes[p], &elems, &r.st), 0) << v << " piece " << p;
    EXPECT_EQ(count, 1);
    Elem e;
    if (elems)
        e.b.assign(static_cast<uint8_t*>(elems), static_cast<uint8_t*>(elems) + kSizes[p]);
    Afree(elems); // what the element owns is released by the caller through e
    EXPECT_EQ(r.errors, 0);
    return e;
}

TEST(DefLayouts, RecordPiecesByHand) {
    std::vector<LayoutCase> cases = layout_cases();
    for (LayoutCase& c : late_layout_cases())
        cases.push_back(std::move(c));
    for (const LayoutCase& c : cases) {
        Elem e = read_elem(c.version, c.piece, c.file);
        ASSERT_EQ(e.b.size(), static_cast<std::size_t>(kSizes[c.piece])) << c.version;
        for (const Want& w : c.want) {
            const std::string where = std::string(c.version) + " piece " + std::to_string(c.piece) +
                                      " at " + std::to_string(w.off);
            switch (w.width) {
            case 0:
                EXPECT_EQ(e.text(w.off), w.text) << where;
                break;
            case 1:
                EXPECT_EQ(e.b[static_cast<std::size_t>(w.off)], w.value) << where;
                break;
            case 2:
                EXPECT_EQ(e.b[static_cast<std::size_t>(w.off)] |
                              e.b[static_cast<std::size_t>(w.off) + 1] << 8,
                          w.value)
                    << where;
                break;
            case 4:
                EXPECT_EQ(e.i32(w.off), w.value) << where;
                break;
            case 9: {
                const char* t = DefOPGetDynamic(e.i64(w.off));
                EXPECT_STREQ(t ? t : "<not a text value>", w.text) << where;
                break;
            }
            default:
                EXPECT_EQ(e.i64(w.off), w.value) << where;
            }
        }
        if (c.piece == 20 && !e.b.empty())
            DefReadDone_tFORMName(e.b.data(), 1);
    }
}

} // namespace

namespace {

// The count width of pieces 0 to 21, from the file format.
int width_of(int piece, const char* v) {
    auto among = [v](std::initializer_list<const char*> codes) {
        for (const char* c : codes)
            if (std::strcmp(c, v) == 0)
                return true;
        return false;
    };
    if (piece == 15)
        return among({"700", "710", "720", "D10", "E10", "F10"}) ? 2 : 4;
    if (piece == 19)
        return among({"700", "710", "720", "D10"}) ? 2 : 4;
    if (piece == 21)
        return among({"700", "710", "720"}) ? 2 : 4;
    return oldest(v) ? 2 : 4;
}

// Reads text-table piece `piece` of a file of version `v` whose earlier pieces are empty.
struct TableRead {
    Reading r;
    DefTextTable* table = nullptr;
    TableRead(const char* v, int piece, const std::string& data) {
        Builder b(v);
        for (int p = 0; p < piece; ++p)
            b.piece(width_of(p, v), 0);
        b.piece(width_of(piece, v), static_cast<uint32_t>(data.size()), data);
        EXPECT_EQ(r.init(b.end()), 1);
        for (int p = 0; p < piece; ++p) {
            int32_t count = -1;
            void* elems = nullptr;
            EXPECT_EQ(GetDefPiece(&count, kSizes[p], &elems, &r.st), 0) << v << " " << p;
            Afree(elems);
        }
        int32_t count = -1;
        void* elems = nullptr;
        EXPECT_EQ(GetDefPiece(&count, 16, &elems, &r.st), 0) << v;
        EXPECT_EQ(count, static_cast<int32_t>(data.size()));
        table = static_cast<DefTextTable*>(elems);
    }
    ~TableRead() { Afree(table); }
    std::string text(int32_t n) {
        return table ? DefOPGet(static_cast<DefOP>(n) * 2 + 1, &table->source) : "<none>";
    }
};

TEST(DefTextTables, FormsByPieceAndVersion) {
    using namespace std::string_literals;
    struct Case {
        const char* version;
        int piece;
        std::string data;
        int32_t number;
        std::string want;
    };
    const std::string indexed4 = "\x04\x00\x00\x00"s + "ab\0\0"s + "cde\0"s;
    const Case cases[] = {
        // Piece 15: offset form with a 2-byte count in F10, indexed with a 4-byte one in F11.
        {"F10", 15, "\0abc\0de"s, 1, "abc"},
        {"F10", 15, "\0abc\0de"s, 5, "de"},
        {"F10", 15, "\0abc\0de"s, 7, ""},
        {"F10", 15, "\0abc\0de"s, -1, ""},
        {"F11", 15, indexed4, 1, "ab"},
        {"F11", 15, indexed4, 2, "cde"},
        {"F11", 15, indexed4, 0, ""},
        {"F11", 15, indexed4, 3, ""},
        // Stride byte 1: text 3 at the header + 2.
        {"K11", 16, "\x01xyzabcdef"s, 3, "cdef"},
        {"F11", 16, "\0hi"s, 1, "hi"},
        // Bytes above 251 read as "?" up to K12 only.
        {"K12", 16, "\x02\0\0\0a\xFC\0"s, 1, "a?"},
        {"L10", 16, "\x02\0\0\0a\xFC\0"s, 1, "a\xFC"},
        {"F10", 15, "\xFD\xFF"s, 0, "??"},
        // Piece 19: at n + 2 up to D10, a 6-byte header after.
        {"D10", 19, "xxhello"s, 0, "hello"},
        {"E10", 19, "\x03\0\0\0\0\0"s + "ab\0cd\0"s, 2, "cd"},
        // Piece 21: nothing up to 720, whatever the data; an empty table gives nothing.
        {"720", 21, "\x01\0\0\0abc"s, 1, ""},
        {"D10", 21, "\x01\0\0\0abc"s, 1, "abc"},
        {"J10", 21, ""s, 1, ""},
        {"J13", 16, ""s, 1, ""},
    };
    for (const Case& c : cases) {
        TableRead t(c.version, c.piece, c.data);
        ASSERT_NE(t.table, nullptr) << c.version << " " << c.piece;
        EXPECT_EQ(t.table->length, static_cast<int32_t>(c.data.size()));
        EXPECT_EQ(t.text(c.number), c.want) << c.version << " " << c.piece << " " << c.number;
        EXPECT_EQ(t.r.errors, 0);
    }
}

TEST(DefTextTables, EmptyTableSwitchesFromJ14) {
    DefTextTable* other = static_cast<DefTextTable*>(Amalloc(DEFTEXTTABLE_DATA + 8));
    std::memset(other, 0, DEFTEXTTABLE_DATA + 8);
    {
        TableRead j13("J13", 16, "");
        DefTextTable* before = j13.table;
        DefCheckSwitchToTextTable(&j13.table, other, &j13.r.st);
        EXPECT_EQ(j13.table, before);
    }
    {
        TableRead full("J14", 16, "\x01\0\0\0x");
        DefTextTable* before = full.table;
        DefCheckSwitchToTextTable(&full.table, other, &full.r.st);
        EXPECT_EQ(full.table, before);
    }
    TableRead j14("J14", 16, "");
    EXPECT_EQ(j14.text(1), "");
    j14.r.st.status = -1;
    DefTextTable* before = j14.table;
    DefCheckSwitchToTextTable(&j14.table, other, &j14.r.st);
    EXPECT_EQ(j14.table, before);
    j14.r.st.status = 0;
    DefCheckSwitchToTextTable(&j14.table, other, &j14.r.st); // frees the empty one
    EXPECT_EQ(j14.table, other);                             // released by ~TableRead
}

} // namespace

namespace {

Want optext(int off, const char* t) { return {off, 9, 0, t}; }

std::vector<LayoutCase> late_layout_cases() {
    using namespace std::string_literals;
    std::vector<LayoutCase> c;
    // ---- pieces 17 and 18
    c.push_back({"700", 17, FileRec(4).put(0, 0xFFFF, 2).put(2, 5, 2).b, {{0, 4, -1}, {4, 4, 5}}});
    c.push_back(
        {"K10", 17, FileRec(8).put(0, 7, 4).put(4, 0xFFFFFFF8, 4).b, {{0, 4, 7}, {4, 4, -8}}});
    c.push_back({"D10",
                 18,
                 FileRec(6).put(0, 1, 2).put(2, 0x8000, 2).put(4, 0x33, 1).put(5, 0x44, 1).b,
                 {{0, 4, 1}, {4, 4, -32768}, {8, 1, 0x33}, {9, 1, 0x44}}});
    c.push_back({"O30",
                 18,
                 FileRec(10).put(4, 9, 4).put(8, 0x55, 1).put(9, 0x66, 1).b,
                 {{4, 4, 9}, {8, 1, 0x55}, {9, 1, 0x66}}});
    // ---- piece 20, tFORMName: name texts become text values
    c.push_back({"E10",
                 20,
                 FileRec(14).put(0, 0xFFFF, 2).put(2, 3, 2).text(4, "FORMNAME10").b,
                 {{16, 4, 65535},
                  {20, 4, 3},
                  optext(24, "FORMNAME10"),
                  {8, 4, -1},
                  {12, 4, -2},
                  {32, 8, 0}}});
    c.push_back({"J10",
                 20,
                 FileRec(26).put(0, 1, 4).put(4, 2, 4).text(8, "LONGFORMNAME123456").b,
                 {{16, 4, 1}, {20, 4, 2}, optext(24, "LONGFORMNAME123456")}});
    c.push_back({"J12",
                 20,
                 FileRec(34)
                     .put(0, 0xFFFFFFFF, 4)
                     .put(4, 5, 4)
                     .put(8, 6, 4)
                     .put(12, 7, 4)
                     .text(16, "DNAME")
                     .b,
                 {{8, 4, -1}, {12, 4, -2}, {16, 4, 6}, {20, 4, 7}, optext(24, "DNAME")}});
    c.push_back(
        {"J14",
         20,
         FileRec(28)
             .put(0, 11, 4)
             .put(4, 12, 4)
             .put(8, 3, 4)
             .put(12, 4, 4)
             .put(16, 5, 4)
             .put(20, 6, 4)
             .put(24, 9, 4)
             .b,
         {{0, 4, 11}, {4, 4, 12}, {8, 4, 3}, {12, 4, 4}, {16, 4, 5}, {20, 4, 6}, {24, 8, 19}}});
    // 20f: count 0 gives -1, -2.
    c.push_back({"O28",
                 20,
                 FileRec(28).put(8, 10, 4).put(12, 0, 2).put(14, 0xFF, 1).b,
                 {{8, 4, -1}, {12, 4, -2}, {40, 4, 1}}});
    c.push_back({"P49",
                 20,
                 FileRec(28).put(8, 10, 4).put(12, 3, 2).b,
                 {{8, 4, 10}, {12, 4, 12}, {40, 4, 0}}});
    // ---- piece 22
    c.push_back({"H10",
                 22,
                 FileRec(36)
                     .put(0, 0xFFFE, 2)
                     .put(2, 3, 4)
                     .put(6, 4, 4)
                     .put(10, 5, 4)
                     .put(14, 6, 4)
                     .put(18, 7, 4)
                     .put(22, 8, 4)
                     .text(26, "TWENTYTW")
                     .b,
                 {{32, 2, 0xFFFE},
                  {40, 8, 7},
                  {36, 4, 4},
                  {0, 4, 5},
                  {4, 4, 6},
                  {8, 4, 7},
                  {48, 8, 17},
                  txt(12, "TWENTYTW"),
                  {24, 4, -1},
                  {28, 4, -1},
                  {144, 4, -1},
                  {148, 4, 1}}});
    c.push_back(
        {"K10", 22, FileRec(42).put(36, 9, 4).put(40, 0x77, 1).b, {{112, 8, 19}, {80, 1, 0x77}}});
    c.push_back({"L00", 22, FileRec(46).put(42, 10, 4).b, {{120, 8, 21}}});
    c.push_back({"O13", 22, FileRec(50).put(46, 44, 4).b, {{144, 4, 44}, {148, 4, 1}}});
    c.push_back({"O15", 22, FileRec(50).put(41, 2, 1).b, {{148, 4, 1}, {155, 1, 0}}});
    c.push_back({"O15", 22, FileRec(50).put(41, 1, 1).b, {{148, 4, 0}, {155, 1, 1}}});
    // ---- piece 23
    c.push_back({"G11",
                 23,
                 FileRec(26)
                     .put(2, 1, 4)
                     .put(6, 2, 4)
                     .put(10, 3, 4)
                     .put(14, 4, 4)
                     .put(18, 5, 4)
                     .put(22, 6, 4)
                     .b,
                 {{0, 4, 115},
                  {4, 4, 1},
                  {8, 4, 2},
                  {12, 4, 3},
                  {56, 8, 9},
                  {24, 8, 11},
                  {16, 4, 6},
                  {44, 4, -1},
                  {147, 1, 1},
                  {140, 4, 0}}});
    c.push_back({"H10", 23, FileRec(30).put(26, 7, 4).b, {{64, 8, 15}}});
    c.push_back({"J10", 23, FileRec(34).put(30, 8, 4).b, {{72, 8, 17}, {140, 4, -1}}});
    c.push_back({"K10", 23, FileRec(34).put(0, 3, 1).b, {{148, 1, 1}}});
    c.push_back({"L00",
                 23,
                 FileRec(48)
                     .put(0, 0x41, 1)
                     .put(1, 0x42, 1)
                     .put(2, 7, 1)
                     .put(36, 3, 4)
                     .put(40, 4, 4)
                     .put(44, 0xFFFFFFFB, 4)
                     .b,
                 {{80, 1, 0x41},
                  {104, 1, 0x42},
                  {148, 1, 1},
                  {146, 1, 1},
                  {147, 1, 0},
                  {96, 8, 7},
                  {88, 8, 9},
                  {108, 4, -5},
                  {84, 4, -1},
                  {0, 4, 115}}});
    c.push_back({"L14",
                 23,
                 FileRec(52).put(48, 12, 4).b,
                 {{32, 8, 25}, {147, 1, 1}, {146, 1, 0}, {148, 1, 0}}});
    c.push_back({"O13", 23, FileRec(56).put(2, 8, 1).put(52, 6, 4).b, {{0, 4, 101}, {128, 8, 13}}});
    c.push_back({"O23",
                 23,
                 FileRec(62).put(56, 77, 4).put(60, 0xFFFF, 2).b,
                 {{48, 4, 77}, {144, 2, 0xFFFF}, {0, 4, 115}}});
    // 23i: flags 0x18 give kind 101, 0x10 gives 99.
    c.push_back({"O27",
                 23,
                 FileRec(66).put(2, 0x18, 2).put(60, 88, 4).put(64, 0x1234, 2).b,
                 {{0, 4, 101}, {140, 4, 88}, {144, 2, 0x1234}, {147, 1, 1}}});
    c.push_back({"P49", 23, FileRec(66).put(2, 0x10, 2).b, {{0, 4, 99}}});
    c.push_back({"P49", 23, FileRec(66).b, {{0, 4, 115}}});
    // ---- pieces taken as they are
    c.push_back({"O23", 24, "\x12\x34"s, {{0, 2, 0x3412}}});
    c.push_back({"J11",
                 25,
                 "\x01\x02\x03\x04\xF5\xF6\xF7\xF8"s,
                 {{0, 4, 0x04030201}, {4, 4, static_cast<int32_t>(0xF8F7F6F5u)}}});
    c.push_back({"J12", 27, "\x99"s, {{0, 1, 0x99}}});
    c.push_back({"O30", 28, "\xAB\xCD"s, {{0, 2, 0xCDAB}}});
    c.push_back({"J12", 30, "\x42"s, {{0, 1, 0x42}}});
    c.push_back({"O15", 38, "\x10\x20\x30\x40"s, {{0, 4, 0x40302010}}});
    // ---- piece 26
    c.push_back({"J12",
                 26,
                 FileRec(24)
                     .put(0, 1, 4)
                     .put(4, 2, 4)
                     .put(8, 3, 4)
                     .put(12, 4, 4)
                     .put(16, 0xFFFFFFFF, 4)
                     .put(20, 9, 4)
                     .b,
                 {{0, 8, 3}, {8, 8, 5}, {56, 4, 3}, {60, 4, 4}, {64, 4, -1}, {68, 4, -2}}});
    c.push_back({"O20",
                 26,
                 FileRec(32).put(16, 5, 4).put(20, 9, 4).put(24, 6, 4).put(28, 7, 4).b,
                 {{64, 4, 5}, {68, 4, 9}, {16, 8, 13}, {24, 8, 15}}});
    c.push_back({"P40", 26, FileRec(44).put(32, 9, 4).put(40, 8, 4).b, {{32, 8, 19}, {48, 8, 17}}});
    // ---- piece 31: bit 3 of Z chooses between the byte at 88 and the ref E
    c.push_back(
        {"L11",
         31,
         FileRec(40).put(0, 1, 4).put(16, 5, 4).put(20, 6, 4).put(32, 9, 4).put(36, 0x53, 1).b,
         {{8, 8, 3},
          {40, 8, 11},
          {88, 1, 0},
          {60, 4, 6},
          {72, 4, 9},
          {87, 1, 1},
          {84, 1, 1},
          {85, 1, 1},
          {86, 1, 1},
          {76, 4, 4},
          {89, 1, 1},
          {56, 4, -1},
          {80, 4, 0}}});
    c.push_back({"L11",
                 31,
                 FileRec(40).put(16, 0x1234AB, 4).put(36, 0x2C, 1).b,
                 {{88, 1, 0xAB}, {40, 8, 0}, {84, 1, 3}, {85, 1, 2}, {86, 1, 2}, {87, 1, 0}}});
    c.push_back({"O15",
                 31,
                 FileRec(44).put(0, 0xFFFFFFF9, 4).put(20, 3, 4).put(40, 0x36, 1).b,
                 {{56, 4, -7}, {40, 8, 7}, {84, 1, 2}, {86, 1, 0}, {76, 4, 4}}});
    c.push_back({"O16", 31, FileRec(44).put(40, 0x80, 1).put(41, 1, 1).b, {{76, 4, 12}}});
    c.push_back({"O16", 31, FileRec(44).b, {{76, 4, 0}}});
    // ---- piece 32: W masked with 0x8C0 says what the base's numbers at 16 to 28 hold
    c.push_back({"L11",
                 32,
                 FileRec(52)
                     .put(16, 1, 4)
                     .put(20, 2, 4)
                     .put(24, 3, 4)
                     .put(28, 4, 4)
                     .put(32, 10, 4)
                     .put(44, 13, 4)
                     .put(48, 0x21, 1)
                     .put(0, 5, 4)
                     .b,
                 {{40, 8, 3},
                  {48, 8, 5},
                  {56, 8, 7},
                  {64, 8, 9},
                  {92, 4, 10},
                  {104, 4, 13},
                  {121, 1, 0x21},
                  {8, 8, 11},
                  {88, 4, 1},
                  {120, 1, 0},
                  {122, 1, 1},
                  {123, 1, 1},
                  {131, 1, 0},
                  {132, 1, 0},
                  {133, 1, 1},
                  {80, 4, -1}}});
    c.push_back({"L11",
                 32,
                 FileRec(52).put(16, 0xDEADBEEF, 4).put(20, 0x5A, 1).put(50, 0x447, 2).b,
                 {{125, 4, static_cast<int32_t>(0xDEADBEEFu)},
                  {129, 1, 0x5A},
                  {88, 4, 3},
                  {131, 1, 1},
                  {132, 1, 1},
                  {120, 1, 0},
                  {122, 1, 2},
                  {123, 1, 1},
                  {40, 8, 0}}});
    c.push_back({"O14",
                 32,
                 FileRec(52).put(16, 0x77, 4).put(50, 0x3B8, 2).b,
                 {{124, 1, 0x77},
                  {88, 4, 2},
                  {120, 1, 2},
                  {123, 1, 0},
                  {122, 1, 1},
                  {131, 1, 0},
                  {40, 8, 0}}});
    c.push_back({"O14",
                 32,
                 FileRec(52).put(16, 0xFFFFFFFD, 4).put(20, 0xFFFFFFFC, 4).put(50, 0x804, 2).b,
                 {{108, 4, -3}, {112, 4, -4}, {88, 4, 3}, {40, 8, 0}}});
    c.push_back({"O15",
                 32,
                 FileRec(56).put(0, 0xFFFFFFF7, 4).put(20, 1, 4).put(54, 4, 2).b,
                 {{80, 4, -9}, {40, 8, 3}, {88, 4, 3}}});
    // ---- piece 33
    c.push_back(
        {"L11",
         33,
         FileRec(20).put(0, 1, 4).put(4, 2, 4).put(8, 3, 4).put(12, 4, 4).put(16, 5, 4).b,
         {{0, 8, 3}, {8, 8, 5}, {16, 8, 7}, {24, 8, 9}, {32, 8, 11}, {56, 4, 1}, {52, 4, 0}}});
    c.push_back({"O26", 33, FileRec(24).put(20, 99, 4).b, {{52, 4, 99}}});
    // ---- piece 34
    c.push_back(
        {"O14", 34, FileRec(4).put(0, 0xFFFF, 2).put(2, 2, 2).b, {{40, 2, 0xFFFF}, {42, 2, 2}}});
    c.push_back({"O18", 34, FileRec(8).put(4, 3, 4).b, {{0, 8, 7}}});
    c.push_back({"O19", 34, FileRec(12).put(8, 4, 4).b, {{8, 8, 9}}});
    c.push_back({"O25", 34, FileRec(16).put(12, 0xEE, 1).b, {{44, 1, 0xEE}}});
    c.push_back({"P00",
                 34,
                 FileRec(24).put(16, 5, 4).put(20, 6, 4).b,
                 {{16, 8, 11}, {24, 8, 13}, {32, 8, 0}}});
    c.push_back({"P40", 34, FileRec(28).put(24, 7, 4).b, {{32, 8, 15}}});
    // ---- pieces 35 to 40
    c.push_back({"O15",
                 35,
                 FileRec(32).put(0, 1, 4).put(20, 5, 4).put(24, 6, 4).put(28, 0xFF, 1).b,
                 {{0, 8, 3}, {48, 4, 5}, {52, 4, 6}, {64, 1, 3}}});
    c.push_back({"O17", 35, FileRec(36).put(32, 4, 4).b, {{40, 8, 9}}});
    c.push_back({"O16",
                 36,
                 FileRec(24).put(20, 7, 1).put(22, 0x99, 1).b,
                 {{48, 4, 3}, {56, 1, 0x99}, {52, 4, 0}}});
    c.push_back({"O17", 36, FileRec(28).put(20, 7, 1).put(24, 2, 4).b, {{48, 4, 11}, {40, 8, 5}}});
    c.push_back({"O15",
                 37,
                 FileRec(28).put(16, 7, 4).put(20, 8, 4).put(24, 3, 1).b,
                 {{40, 4, 7}, {44, 4, 8}, {48, 1, 1}}});
    c.push_back({"O17", 37, FileRec(32).put(28, 5, 4).b, {{32, 8, 11}}});
    c.push_back({"O15",
                 39,
                 FileRec(16).put(0, 1, 4).put(4, 2, 4).put(8, 3, 4).put(12, 4, 4).b,
                 {{0, 8, 3}, {8, 8, 5}, {16, 4, 3}, {20, 4, 4}, {24, 4, 1}}});
    c.push_back({"O15", 40, FileRec(4).put(0, 0xFFFFFFFF, 4).b, {{0, 4, -1}, {4, 4, 1}}});
    // ---- piece 41: a short text up to its first zero byte
    c.push_back({"O24", 41, "AB\0CD\x03"s, {txt(0, "AB"), {3, 1, 0}, {16, 1, 1}, {17, 1, 1}}});
    c.push_back({"O30", 41, "ABCDE\x02"s, {txt(0, "ABCDE"), {16, 1, 0}}});
    c.push_back({"P00", 41, FileRec(10).put(6, 4, 4).b, {{8, 8, 9}}});
    // ---- piece 43
    c.push_back({"O29",
                 43,
                 FileRec(32)
                     .put(0, 1, 4)
                     .put(4, 2, 4)
                     .put(8, 10, 4)
                     .put(12, 3, 4)
                     .put(16, 0xFFFFFFFA, 4)
                     .text(20, "FORTYTHR")
                     .put(29, 0xFF, 1)
                     .put(30, 3, 2)
                     .b,
                 {{72, 8, 3},
                  {48, 8, 5},
                  {56, 8, 7},
                  {64, 4, -6},
                  txt(10, "FORTYTHR"),
                  {68, 4, 3},
                  {40, 4, 10},
                  {44, 4, 12},
                  {0, 4, -1},
                  {4, 4, -1},
                  {32, 4, -1},
                  {36, 4, -1}}});
    c.push_back({"O30", 43, FileRec(32).put(8, 10, 4).b, {{40, 4, -1}, {44, 4, -1}}});
    c.push_back({"O31",
                 43,
                 FileRec(40)
                     .put(0, 1, 4)
                     .put(4, 2, 4)
                     .put(8, 3, 4)
                     .put(12, 4, 4)
                     .put(16, 20, 4)
                     .put(20, 5, 4)
                     .put(24, 6, 4)
                     .text(28, "NAMEFORT")
                     .put(37, 2, 1)
                     .put(38, 1, 2)
                     .b,
                 {{152, 8, 3},
                  {160, 8, 5},
                  {72, 8, 7},
                  {48, 8, 9},
                  {56, 8, 11},
                  {64, 4, 6},
                  txt(10, "NAMEFORT"),
                  {68, 4, 2},
                  {40, 4, 20},
                  {44, 4, 20}}});
    return c;
}

TEST(DefLayouts, Piece32LogsWhatItCannotPlace) {
    zt::TempDir tmp;
    logtest::LogCapture log(tmp);
    Elem e = read_elem("L11", 32, FileRec(52).put(16, 1, 4).put(50, 0x00C0, 2).b);
    EXPECT_EQ(e.i64(40), 0);
    EXPECT_EQ(e.i32(108), -1);
    int lines[2] = {};
    for (const std::string& r : log.records()) {
        const int line = logtest::place_number(logtest::body(r), "defread");
        lines[0] += line == 6277 && r.find("0xc0") != std::string::npos;
        lines[1] += line == 6292;
    }
    EXPECT_EQ(lines[0], 1);
    EXPECT_EQ(lines[1], 1);
}

} // namespace

namespace {

// A file of version `v` with every piece empty except piece 42, whose elements and blocks are
// given.
std::string file_with_languages(const char* v, uint32_t count, const std::string& elements,
                                const std::vector<std::string>& blocks) {
    using schemakit::def::code;
    using schemakit::def::piece;
    const char cv[4] = {v[0], v[1], v[2], 0};
    Builder b(v);
    for (int q = 0; q < 42; ++q)
        b.piece(piece(q).count_width(code(cv)), 0);
    std::string data = elements;
    for (const std::string& block : blocks)
        data += le(static_cast<uint32_t>(block.size()), 4) + block;
    b.piece(4, count, data);
    b.piece(piece(43).count_width(code(cv)), 0).piece(piece(44).count_width(code(cv)), 0);
    return b.end();
}

struct LangRead {
    Reading r;
    void* elems = nullptr;
    int32_t count = -1;
    int32_t status = -1;
    explicit LangRead(const std::string& file) {
        EXPECT_EQ(r.init(file), 1);
        EXPECT_EQ(r.pieces(0, 41), 0);
        status = GetDefPiece(&count, 24, &elems, &r.st);
    }
    ~LangRead() {
        if (elems)
            DefReadDone_tDefLang(elems, count);
        Afree(elems);
    }
    uint8_t* rec(int i) { return static_cast<uint8_t*>(elems) + 24 * i; }
    DefLangTextBlock* block(int i) {
        DefLangTextBlock* b;
        std::memcpy(&b, rec(i) + TDEFLANG_BLOCK, sizeof b);
        return b;
    }
    std::string text(int i, int32_t n) {
        DefOP ref = static_cast<DefOP>(n) * 2 + 1;
        return DefOPGet(ref, &block(i)->source);
    }
};

TEST(DefLanguages, BlocksBehindTheRecordsAreLookedUp) {
    using namespace std::string_literals;
    // Width byte 0x21: 3-byte keys, 4-byte offsets.
    const std::string wide = le(3, 4) + "\x21"s + le(5, 3) + le(70000, 3) + le(0x020304, 3) +
                             le(1, 4) + le(0, 4) + le(7, 4) + "hello\0world\0"s;
    // Width byte 0x03: 5-byte keys, logged and never searched.
    const std::string too_wide = le(1, 4) + "\x03"s + std::string(5, '\1') + le(1, 2) + "x\0"s;
    // A block that claims more entries than it holds.
    const std::string damaged = le(1000, 4) + "\x00"s + le(1, 2) + le(2, 2) + le(3, 2);
    const std::string elements =
        FileRec(8).put(0, 4, 4).put(4, 5, 4).b + FileRec(8).put(0, 6, 4).b + FileRec(8).b;
    zt::TempDir tmp;
    logtest::LogCapture log(tmp);
    LangRead l(file_with_languages("O27", 3, elements, {wide, too_wide, damaged}));
    ASSERT_EQ(l.status, 0);
    ASSERT_EQ(l.count, 3);
    Elem e;
    e.b.assign(l.rec(0), l.rec(0) + 24);
    EXPECT_EQ(e.i64(0), 9);
    EXPECT_EQ(e.i64(8), 11);
    EXPECT_EQ(l.block(0)->length, static_cast<int32_t>(wide.size()));
    EXPECT_EQ(l.text(0, 5), "hello");
    EXPECT_EQ(l.text(0, 0x020304), "world");
    EXPECT_EQ(l.text(0, 6), "");
    EXPECT_EQ(l.text(0, 70000), ""); // offset 0
    EXPECT_EQ(l.text(1, 1), "");
    EXPECT_EQ(l.text(2, 1), "");
    int lines[4] = {};
    for (const std::string& r : log.records()) {
        const int line = logtest::place_number(logtest::body(r), "defread");
        lines[0] += line == 7262;
        lines[1] += line == 7219 && r.find(" 5") != std::string::npos;
        lines[2] += line > 0;
    }
    EXPECT_EQ(lines[0], 1);
    EXPECT_EQ(lines[1], 1);
    EXPECT_EQ(lines[2], 3); // and one for the damaged block

    int32_t keys[8] = {};
    EXPECT_EQ(DefLangTextGetOffsets(l.rec(0), 1, keys, 8), 2);
    EXPECT_EQ(keys[0], 70000);
    EXPECT_EQ(keys[1], 0x020304);
    EXPECT_EQ(DefLangTextGetOffsets(l.rec(0), 0, keys, 1), 1);
    EXPECT_EQ(keys[0], 5);
    EXPECT_EQ(DefLangTextGetOffsets(l.rec(0), 3, keys, 8), 0);
    EXPECT_EQ(DefLangTextGetOffsets(l.rec(1), 0, keys, 8), 0);
    int wide_keys = 0;
    for (const std::string& r : log.records())
        wide_keys += logtest::place_number(logtest::body(r), "defread") == 8530 &&
                     r.find(" 5") != std::string::npos;
    EXPECT_EQ(wide_keys, 1);
    // Only the three keys the damaged block holds.
    EXPECT_EQ(DefLangTextGetOffsets(l.rec(2), 0, keys, 8), 3);
    EXPECT_EQ(keys[2], 3);
}

TEST(DefLanguages, ShortOrUnallocatableBlocksFailThePiece) {
    using namespace std::string_literals;
    const std::string elements = FileRec(4).b + FileRec(4).b;
    // The second block is cut short.
    std::string file = file_with_languages("O25", 2, elements, {"\0\0\0\0\0"s});
    file.resize(file.size() - 4 - 2); // drop "_End" and the two empty counts: no second block
    {
        LangRead l(file);
        EXPECT_EQ(l.status, -1);
        EXPECT_EQ(l.r.errors, 1);
    }
    const std::string good = file_with_languages("O25", 2, elements, {"a"s, "b"s});
    for (int n = 0; n < 4; ++n) {
        Reading r;
        ASSERT_EQ(r.init(good), 1);
        ASSERT_EQ(r.pieces(0, 41), 0);
        int32_t count = -1;
        void* elems = nullptr;
        int32_t status;
        {
            schemakit_test::FailAllocationAfter fail(n);
            status = GetDefPiece(&count, 24, &elems, &r.st);
        }
        if (elems)
            DefReadDone_tDefLang(elems, count);
        Afree(elems);
        EXPECT_EQ(status, n < 3 ? -1 : 0) << n; // the array, then one block each
    }
}

} // namespace

namespace {

// Whole files with every piece present: the file element sizes of each piece in the newest
// layouts (P49) and in the oldest group (700, where pieces 22 on are absent).
struct WholeFile {
    const char* version;
    int sizes[DEF_PIECE_COUNT]; // file element size; 0 for count-only and text pieces
    int widths[DEF_PIECE_COUNT];
};

std::string whole_file(const WholeFile& w) {
    using namespace std::string_literals;
    Builder b(w.version);
    for (int p = 0; p < DEF_PIECE_COUNT; ++p) {
        const int width = w.widths[p];
        if (width == 0)
            continue;
        std::string data;
        uint32_t count = 2;
        if (p == 0 || p == 29 || p == 44) {
            count = 3; // a count only
        } else if (kSizes[p] == 16) {
            data = "\x03\0\0\0ab\0cd\0"s; // a text table: the count is its length
            count = static_cast<uint32_t>(data.size());
        } else {
            for (uint32_t e = 0; e < count; ++e) {
                FileRec r(w.sizes[p]);
                for (int i = 0; i < w.sizes[p]; ++i)
                    r.put(i, static_cast<uint32_t>((i * 7 + p + e) & 0x7F) | 1, 1);
                data += r.b;
            }
            if (p == 42)
                for (uint32_t e = 0; e < count; ++e)
                    data += le(12, 4) + le(1, 4) + "\x00"s + le(7, 2) + le(1, 2) + "xy\0"s;
        }
        b.piece(width, count, data);
    }
    return b.end();
}

TEST(DefWholeFiles, EveryPieceReadAndReleased) {
    const WholeFile newest{"P49",
                           {0, 9,  186, 70, 28, 14, 114, 62, 18, 74, 96, 40, 12, 24, 22,
                            0, 0,  8,   10, 0,  28, 0,   50, 66, 2,  8,  44, 1,  2,  0,
                            1, 44, 56,  24, 28, 36, 28,  32, 4,  16, 4,  10, 8,  40, 0},
                           {4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4,
                            4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4}};
    WholeFile oldest_file{
        "700",
        {0, 9, 56, 44, 40, 6, 42, 24, 12, 22, 22, 16, 4, 16, 10, 0, 0, 4, 6, 0, 14, 0},
        {2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2}};
    for (const WholeFile* w : {&newest, static_cast<const WholeFile*>(&oldest_file)}) {
        Reading r;
        ASSERT_EQ(r.init(whole_file(*w)), 1) << w->version;
        for (int p = 0; p < DEF_PIECE_COUNT; ++p) {
            int32_t count = -1;
            void* elems = nullptr;
            ASSERT_EQ(GetDefPiece(&count, kSizes[p], &elems, &r.st), 0) << w->version << " " << p;
            if (w->widths[p] == 0) {
                EXPECT_EQ(count, 0) << w->version << " " << p;
            } else if (w->sizes[p] != 0) {
                EXPECT_EQ(count, 2) << w->version << " " << p;
            }
            if (p == 2)
                DefReadDone_tDataBase(elems, count);
            if (p == 20 && elems) {
                const char* name = DefOPGetDynamic(
                    Elem{{static_cast<uint8_t*>(elems), static_cast<uint8_t*>(elems) + 48}}.i64(
                        24));
                if (w->version[0] == '7') {
                    EXPECT_NE(name, nullptr);
                }
                DefReadDone_tFORMName(elems, count);
            }
            if (p == 42 && elems) {
                DefLangTextBlock* b;
                std::memcpy(&b, static_cast<uint8_t*>(elems) + TDEFLANG_BLOCK, sizeof b);
                ASSERT_NE(b, nullptr);
                EXPECT_STREQ(DefOPGet(15, &b->source), "xy");
                DefReadDone_tDefLang(elems, count);
            }
            if ((p == 15 || p == 16 || p == 21) && elems && w->version[0] == 'P') {
                EXPECT_STREQ(DefOPGet(5, &static_cast<DefTextTable*>(elems)->source), "cd") << p;
            }
            Afree(elems);
        }
        EXPECT_EQ(GetDefPieceEnd(&r.st), 0) << w->version;
        EXPECT_EQ(r.errors, 0);
    }
}

} // namespace

namespace {

TEST(DefLayouts, FormNameWithoutMemoryFailsThePiece) {
    Builder b("E10");
    for (int p = 0; p < 20; ++p)
        b.piece(width_of(p, "E10"), 0);
    b.piece(2, 1, FileRec(14).text(4, "NAME").b);
    for (int n = 0; n <= 2; ++n) {
        Reading r;
        ASSERT_EQ(r.init(b.end()), 1);
        ASSERT_EQ(r.pieces(0, 19), 0); // three empty text tables: one block each
        int32_t count = -1;
        void* elems = nullptr;
        int32_t status;
        {
            // n = 0: the array fails; 1: the name's text; 2: nothing
            schemakit_test::FailAllocationAfter fail(n);
            status = GetDefPiece(&count, 48, &elems, &r.st);
        }
        EXPECT_EQ(status, n == 2 ? 0 : -1) << n;
        EXPECT_EQ(r.errors, n == 2 ? 0 : 1) << n;
        if (elems)
            DefReadDone_tFORMName(elems, count);
        Afree(elems);
    }
}

} // namespace
