// List columns, column sums, drag data, control tables, control methods and drag and drop:
// each message written out by hand from its layout and held against the check, the
// builders, the initialisers and the code-page translation.
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "catalogue/build.h"
#include "catalogue/proven_groups_testing.h"

namespace {

using groups::Bytes;
using groups::Check;
using groups::Lines;
using groups::seed_valid;
using groups::Wire;

class ListColumns : public groups::Proven {};

// 2955: fixed 18 · i32@8 · tab ColFieldShortDesc@12 [20: f64 ColSize@0, i32 Id@8, i16 Width@12,
// i16 Prec@14, u8 SumRow@16, str ColTitle@18] · u8@16 · u8@17.  Two rows titled "A" and "BC":
// the table at variable offset 2 (message offset 20) to 41, the titles at 42 and 44.
Wire tempcol_two_rows() {
    Wire w(2955, 18);
    w.u32(8, 77).u16(12, 2).u16(14, 2).u8(16, 2).u8(17, 0xFE);
    w.u64(20, groups::f64(12.5)).u32(28, 1).u16(32, 10).u16(34, 2).u8(36, 1).u16(38, 42);
    w.u64(40, groups::f64(-3.0))
        .u32(48, 0xFFFFFFFF)
        .u16(52, 0x8000)
        .u16(54, 0)
        .u8(56, 0x80)
        .u16(58, 44);
    w.text(60, "A").text(62, "BC");
    return w;
}

TEST_F(ListColumns, TempColDialogTableThenTitlesInRowOrder) {
    const Wire want = tempcol_two_rows();
    ASSERT_EQ(want.b.size(), 65u);
    EXPECT_EQ(want.var(18), 47);
    passes(MsgCheck_TEMPCOL_EXECDLG_DATA_TYPE, want, 18);
    seed_valid("listcol_tempcol_two_rows", want);

    const double size[] = {12.5, -3.0};
    const int32_t id[] = {1, -1};
    const int16_t width[] = {10, -32768};
    const int16_t prec[] = {2, 0};
    const int8_t sum[] = {1, -128};
    const char* const title[] = {"A", "BC"};
    // The two bytes at 16 and 17 take the low byte of their argument (258 stores 2).
    built(
        [&] {
            return MsgBuild_TEMPCOL_EXECDLG_DATA_TYPE(0, 77, 2, size, id, width, prec, sum, title,
                                                      258, 0x1FE);
        },
        want);

    // The strided form over records of the caller's own shape.
    struct Row {
        double size;
        const char* title;
        int32_t id;
        int16_t width, prec;
        int8_t sum;
    } rows[] = {{12.5, "A", 1, 10, 2, 1}, {-3.0, "BC", -1, -32768, 0, -128}};
    const uint32_t s = sizeof(Row);
    built(
        [&] {
            return MsgBuildStrided_TEMPCOL_EXECDLG_DATA_TYPE(
                0, 77, 2, &rows[0].size, s, &rows[0].id, s, &rows[0].width, s, &rows[0].prec, s,
                &rows[0].sum, s, &rows[0].title, s, 2, 0xFE);
        },
        want);

    // No rows: offset 2, count 0, a variable area of 2 bytes, 20 bytes in all.
    Wire empty(2955, 18);
    empty.u32(8, 5).u16(12, 2).u16(14, 0).u16(18, 0);
    ASSERT_EQ(empty.b.size(), 20u);
    built(
        [] {
            return MsgBuild_TEMPCOL_EXECDLG_DATA_TYPE(0, 5, 0, nullptr, nullptr, nullptr, nullptr,
                                                      nullptr, nullptr, 0, 0);
        },
        empty);
    passes(MsgCheck_TEMPCOL_EXECDLG_DATA_TYPE, empty, 18);
    seed_valid("listcol_tempcol_empty", empty);
    // Its offset says the table starts at 2: an area of 0 or 1 bytes is too short for it.
    for (int32_t len : {0, 1})
        EXPECT_FALSE(MsgCheck_TEMPCOL_EXECDLG_DATA_TYPE(empty.data(), len)) << len;
}

TEST_F(ListColumns, TempColDialogCheckFaults) {
    // Titles checked from the last row to the first, named with ".ColTitleNdx"; offsets past
    // the area also leave the highest used byte past it, so the size fails last.
    Wire w = tempcol_two_rows();
    w.u16(38, 47).u16(58, 60);
    fails(MsgCheck_TEMPCOL_EXECDLG_DATA_TYPE, w, 18,
          {"MSG_TEMPCOL_EXECDLG_DATA_TYPE: ColFieldShortDesc[1].ColTitleNdx invalid string",
           "MSG_TEMPCOL_EXECDLG_DATA_TYPE: ColFieldShortDesc[0].ColTitleNdx invalid string",
           "MSG_TEMPCOL_EXECDLG_DATA_TYPE: - incorrect message size"});
    // A last title with no NUL before the end of the area.
    Wire open = tempcol_two_rows();
    open.b.pop_back();
    open.u16(2, static_cast<uint16_t>(open.b.size()));
    fails(MsgCheck_TEMPCOL_EXECDLG_DATA_TYPE, open, 18,
          {"MSG_TEMPCOL_EXECDLG_DATA_TYPE: ColFieldShortDesc[1].ColTitleNdx invalid string"});
    // A count that runs past the area: the titles are not examined, and the size fails too.
    Wire over = tempcol_two_rows();
    over.u16(14, 3);
    fails(MsgCheck_TEMPCOL_EXECDLG_DATA_TYPE, over, 18,
          {"MSG_TEMPCOL_EXECDLG_DATA_TYPE: ColFieldShortDesc - incorrect size",
           "MSG_TEMPCOL_EXECDLG_DATA_TYPE: - incorrect message size"});
    // The highest used byte is the end of the last title: one byte more fails.
    Wire extra = tempcol_two_rows();
    extra.u8(65, 0);
    fails(MsgCheck_TEMPCOL_EXECDLG_DATA_TYPE, extra, 18,
          {"MSG_TEMPCOL_EXECDLG_DATA_TYPE: - incorrect message size"});
}

TEST_F(ListColumns, TempColDialogStridesAndLimits) {
    double size = 1;
    int32_t id = 2;
    int16_t w16 = 3;
    int8_t sum = 4;
    const char* title = "t";
    struct Bad {
        uint32_t ss, is, ws, ps, us, ts;
        const char* name;
    } bad[] = {
        {7, 4, 2, 2, 1, 8, "ColFieldShortDesc_ColSize"},
        {8, 3, 2, 2, 1, 8, "ColFieldShortDesc_Id"},
        {8, 4, 1, 2, 1, 8, "ColFieldShortDesc_Width"},
        {8, 4, 2, 1, 1, 8, "ColFieldShortDesc_Prec"},
        {8, 4, 2, 2, 0, 8, "ColFieldShortDesc_SumRow"},
        {8, 4, 2, 2, 1, 7, "ColFieldShortDesc_ColTitle"},
    };
    for (const Bad& b : bad)
        refused(
            [&] {
                return MsgBuildStrided_TEMPCOL_EXECDLG_DATA_TYPE(0, 0, 1, &size, b.ss, &id, b.is,
                                                                 &w16, b.ws, &w16, b.ps, &sum, b.us,
                                                                 &title, b.ts, 0, 0);
            },
            std::string("MSG_TEMPCOL_EXECDLG_DATA_TYPE: ") + b.name + " wrong entry size");

    // Empty titles: 720 rows give 18 + 2 + 14400 + 720 = 15140 bytes; 721 do not fit.
    std::vector<double> sizes(721, 0.5);
    std::vector<int32_t> ids(721, 9);
    std::vector<int16_t> shorts(721, 0);
    std::vector<int8_t> sums(721, 0);
    std::vector<const char*> titles(721, "");
    Wire want(2955, 18);
    want.u16(12, 2).u16(14, 720);
    for (size_t r = 0; r < 720; ++r)
        want.u64(20 + 20 * r, groups::f64(0.5)).u32(28 + 20 * r, 9).u16(38 + 20 * r, 14402 + r);
    want.u8(15139, 0);
    ASSERT_EQ(want.b.size(), 15140u);
    built(
        [&] {
            return MsgBuild_TEMPCOL_EXECDLG_DATA_TYPE(0, 0, 720, sizes.data(), ids.data(),
                                                      shorts.data(), shorts.data(), sums.data(),
                                                      titles.data(), 0, 0);
        },
        want);
    passes(MsgCheck_TEMPCOL_EXECDLG_DATA_TYPE, want, 18);
    refused(
        [&] {
            return MsgBuild_TEMPCOL_EXECDLG_DATA_TYPE(0, 0, 721, sizes.data(), ids.data(),
                                                      shorts.data(), shorts.data(), sums.data(),
                                                      titles.data(), 0, 0);
        },
        "MSG_TEMPCOL_EXECDLG_DATA_TYPE: message size to big");
}

// Titles given in the Windows code page are converted one by one as they are placed; a
// conversion that fails ends the build with "no memory" and frees what was made.
TEST_F(ListColumns, TempColDialogWindowsTitles) {
    const double size[] = {0, 0};
    const int32_t id[] = {0, 0};
    const int16_t s16[] = {0, 0};
    const int8_t sum[] = {0, 0};
    const char* const title[] = {"\xB9", "x\xB3"}; // Windows-1250 letters
    char* a = WindowsToZorvaString(title[0]);
    char* b = WindowsToZorvaString(title[1]);
    const std::string ta(a), tb(b);
    Afree(a);
    Afree(b);
    Wire want(2955, 18);
    want.u16(12, 2).u16(14, 2).u16(38, 42).u16(58, static_cast<uint16_t>(43 + ta.size()));
    want.text(60, ta).text(61 + ta.size(), tb);
    built(
        [&] {
            return MsgBuild_TEMPCOL_EXECDLG_DATA_TYPE(PFLAG_WINDOWS_CP, 0, 2, size, id, s16, s16,
                                                      sum, title, 0, 0);
        },
        want);

    static int calls;
    calls = 0;
    catalogue::set_build_hooks(nullptr, [](const char* t) -> char* {
        return ++calls == 2 ? nullptr : WindowsToZorvaString(t);
    });
    refused(
        [&] {
            return MsgBuild_TEMPCOL_EXECDLG_DATA_TYPE(PFLAG_WINDOWS_CP, 0, 2, size, id, s16, s16,
                                                      sum, title, 0, 0);
        },
        "MSG_TEMPCOL_EXECDLG_DATA_TYPE: no memory");
    catalogue::set_build_hooks(nullptr, nullptr);
    EXPECT_EQ(calls, 2);
}

// The tables of plain values are not sized: a row too many fails whole, none is cut.
TEST_F(ListColumns, PlainTablesHoldTheirLimitAndNoRowMore) {
    std::vector<double> d(1892);
    for (size_t i = 0; i < d.size(); ++i)
        d[i] = static_cast<double>(i) + 0.25;
    std::vector<int32_t> n(3784);
    for (size_t i = 0; i < n.size(); ++i)
        n[i] = static_cast<int32_t>(i) - 5;

    // Each row: the number, its fixed part, the table's slot, the most rows, the message size.
    struct Row {
        uint16_t number, fixed, slot;
        uint32_t most, total;
        std::function<void*(uint32_t)> build;
        Check check;
    } rows[] = {
        {2949, 20, 16, 1890, 15140,
         [&](uint32_t c) { return MsgBuild_MOVE_COLUMN_TYPE(0, 1, 2, c, d.data()); },
         MsgCheck_MOVE_COLUMN_TYPE},
        {2959, 16, 12, 1891, 15144,
         [&](uint32_t c) { return MsgBuild_REMOVE_COLUMN_TYPE(0, 1, c, d.data()); },
         MsgCheck_REMOVE_COLUMN_TYPE},
        {2961, 28, 24, 1889, 15140,
         [&](uint32_t c) { return MsgBuild_ADD_COLUMN_TYPE(0, 0.0, 1, 2, c, d.data()); },
         MsgCheck_ADD_COLUMN_TYPE},
        {2965, 12, 8, 1891, 15140,
         [&](uint32_t c) { return MsgBuild_GET_ADD_COLUMNS_PARAM_RET_TYPE(0, c, d.data()); },
         MsgCheck_GET_ADD_COLUMNS_PARAM_RET_TYPE},
        {3052, 12, 8, 3783, 15144,
         [&](uint32_t c) { return MsgBuild_SUMCOLS_ENABLED_DATA_TYPE(0, c, n.data()); },
         MsgCheck_SUMCOLS_ENABLED_DATA_TYPE},
    };
    for (const Row& r : rows) {
        const bool ints = r.number == 3052;
        Wire want(r.number, r.fixed, r.number == 2965 ? 0x40 : 0);
        if (r.number == 2949)
            want.u32(8, 1).u32(12, 2);
        if (r.number == 2959)
            want.u32(8, 1);
        if (r.number == 2961)
            want.u32(16, 1).u32(20, 2);
        // Every fixed part here ends on a multiple of 4: the table starts at variable offset 0.
        want.u16(r.slot, 0).u16(r.slot + 2, static_cast<uint16_t>(r.most));
        for (uint32_t i = 0; i < r.most; ++i) {
            if (ints)
                want.u32(r.fixed + 4 * i, static_cast<uint32_t>(n[i]));
            else
                want.u64(r.fixed + 8 * i, groups::f64(d[i]));
        }
        ASSERT_EQ(want.b.size(), r.total) << r.number;
        built([&] { return r.build(r.most); }, want);
        passes(r.check, want, r.fixed);
        refused([&] { return r.build(r.most + 1); },
                std::string("MSG_") +
                    (r.number == 2949   ? "MOVE_COLUMN_TYPE"
                     : r.number == 2959 ? "REMOVE_COLUMN_TYPE"
                     : r.number == 2961 ? "ADD_COLUMN_TYPE"
                     : r.number == 2965 ? "GET_ADD_COLUMNS_PARAM_RET_TYPE"
                                        : "SUMCOLS_ENABLED_DATA_TYPE") +
                    ": message size to big");
    }
    Wire small(2961, 28);
    small.u64(8, groups::f64(1.5))
        .u32(16, 3)
        .u32(20, 4)
        .u16(24, 0)
        .u16(26, 2)
        .u64(28, groups::f64(0.25))
        .u64(36, groups::f64(1.25));
    passes(MsgCheck_ADD_COLUMN_TYPE, small, 28);
    seed_valid("listcol_add_column", small);
    Wire sums(3052, 12);
    sums.u16(8, 0).u16(10, 3).u32(12, 1).u32(16, 0).u32(20, 0xFFFFFFFF);
    passes(MsgCheck_SUMCOLS_ENABLED_DATA_TYPE, sums, 12);
    seed_valid("listcol_sumcols_enabled", sums);
    // A count past the area fails the table's size, then the message's.
    sums.u16(10, 4);
    fails(MsgCheck_SUMCOLS_ENABLED_DATA_TYPE, sums, 12,
          {"MSG_SUMCOLS_ENABLED_DATA_TYPE: ColsEnabled - incorrect size",
           "MSG_SUMCOLS_ENABLED_DATA_TYPE: - incorrect message size"});
    // The strided form reads every other value; a stride below 4 is refused.
    const int32_t pairs[] = {7, 100, 8, 100};
    Wire two(3052, 12);
    two.u16(8, 0).u16(10, 2).u32(12, 7).u32(16, 8);
    built([&] { return MsgBuildStrided_SUMCOLS_ENABLED_DATA_TYPE(0, 2, pairs, 8); }, two);
    refused([&] { return MsgBuildStrided_SUMCOLS_ENABLED_DATA_TYPE(0, 2, pairs, 3); },
            "MSG_SUMCOLS_ENABLED_DATA_TYPE: ColsEnabled wrong entry size");
}

// The value sets: each accepted value and its neighbours, the check and the builder alike.
TEST_F(ListColumns, FuncTypeRowTypeAndShowActionSets) {
    struct Case {
        uint32_t v;
        bool ok;
    };
    for (Case c :
         {Case{48, true}, Case{49, true}, Case{56, true}, Case{57, true}, Case{65, true},
          Case{50, false}, Case{55, false}, Case{58, false}, Case{66, false}, Case{97, false}}) {
        Wire w(3053, 13);
        w.u32(8, 4).u8(12, static_cast<uint8_t>(c.v));
        const std::string rec =
            "MSG_SUMCOLS_ADD_TYPE: FuncType invalid value " + std::to_string(c.v);
        if (c.ok) {
            passes(MsgCheck_SUMCOLS_ADD_TYPE, w, 13);
            built([&] { return MsgBuild_SUMCOLS_ADD_TYPE(0, 4, c.v); }, w);
        } else {
            fails(MsgCheck_SUMCOLS_ADD_TYPE, w, 13, {rec});
            refused([&] { return MsgBuild_SUMCOLS_ADD_TYPE(0, 4, c.v); }, rec);
        }
    }
    seed_valid("listcol_sumcols_add", Wire(3053, 13).u32(8, 2).u8(12, 'A'));

    // 2970's Type 1 to 6 and 2994's switch 0 to 1, each a 32-bit value; negative values
    // are refused and logged negative.
    struct Set {
        uint16_t number;
        const char* name;
        Check check;
        void* (*build)(int32_t, uint32_t);
        std::vector<int32_t> ok, bad;
    } sets[] = {
        {2970,
         "MSG_SEL_ROWS_TYPE: Type",
         MsgCheck_SEL_ROWS_TYPE,
         MsgBuild_SEL_ROWS_TYPE,
         {1, 6},
         {0, 7, -1, 0x101}},
        {2994,
         "MSG_UPDATE_SHOWACTION_DEF_TYPE: bShowActonDefined",
         MsgCheck_UPDATE_SHOWACTION_DEF_TYPE,
         MsgBuild_UPDATE_SHOWACTION_DEF_TYPE,
         {0, 1},
         {2, -1, 0x100}},
    };
    for (const Set& s : sets) {
        for (int32_t v : s.ok) {
            Wire w(s.number, 12);
            w.u32(8, static_cast<uint32_t>(v));
            passes(s.check, w, 12);
            built([&] { return s.build(0, static_cast<uint32_t>(v)); }, w);
        }
        for (int32_t v : s.bad) {
            Wire w(s.number, 12);
            w.u32(8, static_cast<uint32_t>(v));
            const std::string rec = std::string(s.name) + " invalid value " + std::to_string(v);
            fails(s.check, w, 12, {rec});
            // Not a Bool: the builder refuses a value it would otherwise make 1.
            refused([&] { return s.build(0, static_cast<uint32_t>(v)); }, rec);
        }
    }
    seed_valid("listcol_sel_rows", Wire(2970, 12).u32(8, 3));
    seed_valid("listcol_showaction", Wire(2994, 12).u32(8, 1));
}

TEST_F(ListColumns, FieldDataAndDragIdent) {
    // 2948, 2962 and 2963 share one layout; both texts must be given.
    Wire w(2962, 41);
    w.u64(8, groups::f64(2.5))
        .u32(16, 1)
        .u32(20, 2)
        .u32(24, 3)
        .u32(28, 4)
        .u16(32, 0xFFFF)
        .u16(34, 6);
    w.u16(36, 0).u16(38, 3).u8(40, 1).text(41, "Fn").text(44, "Ttl");
    built(
        [] {
            return MsgBuild_COL_TO_ADD_FIELD_DATA_TYPE(0, 2.5, 1, 2, 3, 4, -1, 6, "Fn", "Ttl", 7);
        },
        w);
    passes(MsgCheck_COL_TO_ADD_FIELD_DATA_TYPE, w, 41);
    seed_valid("listcol_col_to_add", w);
    refused(
        [] { return MsgBuild_COL_DEF_FIELD_DATA_TYPE(0, 0, 0, 0, 0, 0, 0, 0, "a", nullptr, 0); },
        "MSG_COL_DEF_FIELD_DATA_TYPE: FieldTitle can not be null");
    refused(
        [] { return MsgBuild_COL_ADDED_FIELD_DATA_TYPE(0, 0, 0, 0, 0, 0, 0, 0, nullptr, "a", 0); },
        "MSG_COL_ADDED_FIELD_DATA_TYPE: FieldName can not be null");
    Wire bad = w;
    bad.u8(40, 2);
    fails(MsgCheck_COL_TO_ADD_FIELD_DATA_TYPE, bad, 41,
          {"MSG_COL_TO_ADD_FIELD_DATA_TYPE: IsRel invalid Bool value 2"});

    // 3051's two bytes take the low byte of their argument; its text must be given.
    Wire s(3051, 12);
    s.u8(8, 2).u8(9, 0xFF).u16(10, 0).text(12, "01A");
    built([] { return MsgBuild_SUMCOLS_EXECDLG_DATA_TYPE(0, 258, -1, "01A"); }, s);
    passes(MsgCheck_SUMCOLS_EXECDLG_DATA_TYPE, s, 12);
    seed_valid("listcol_sumcols_data", s);
    refused([] { return MsgBuild_SUMCOLS_EXECDLG_DATA_TYPE(0, 0, 0, nullptr); },
            "MSG_SUMCOLS_EXECDLG_DATA_TYPE: SummaryTypes can not be null");

    Wire d(2967, 18);
    d.u32(8, 3).u32(12, 4).u16(16, 0).text(18, "ident");
    built([] { return MsgBuild_WND_DND_DATA_IDENT_TYPE(0, 3, 4, "ident"); }, d);
    passes(MsgCheck_WND_DND_DATA_IDENT_TYPE, d, 18);
    seed_valid("listcol_dnd_ident", d);
    refused([] { return MsgBuild_WND_DND_DATA_IDENT_TYPE(0, 3, 4, nullptr); },
            "MSG_WND_DND_DATA_IDENT_TYPE: DataIdent can not be null");
}

// The 1284 example: Key of two characters, 7, a Value of three with the size 3, and 1.
TEST_F(ListColumns, CallbackTextEntryExampleAndTheRoomAfterKey) {
    Wire want(1284, 19);
    want.u16(8, 0).u32(12, 7).u16(16, 3).u8(18, 1).text(19, "ab").text(22, "xyz");
    ASSERT_EQ(want.b.size(), 26u);
    uint32_t size = 3;
    built(
        [&] {
            return MsgBuild_CTRL_CALLBACK_STRING_INFO_DATA_ADD_TYPE(0, "ab", 7, &size, "xyz", 1);
        },
        want);
    EXPECT_EQ(size, 3u);
    passes(MsgCheck_CTRL_CALLBACK_STRING_INFO_DATA_ADD_TYPE, want, 19);
    seed_valid("ctrl_callback_string", want);

    // Value gets what Key leaves: a Key of 15125 leaves one byte, for Value's NUL.
    const std::string big(20000, 'v');
    std::string key(15125, 'k');
    size = 20000;
    Wire last(1284, 19);
    last.u16(8, 0).u32(12, 1).u16(16, 15126).text(19, key).text(15145, "");
    ASSERT_EQ(last.b.size(), 15146u);
    built(
        [&] {
            return MsgBuild_CTRL_CALLBACK_STRING_INFO_DATA_ADD_TYPE(0, key.c_str(), 1, &size,
                                                                    big.c_str(), 0);
        },
        last);
    EXPECT_EQ(size, 0u);
    // A Key that leaves no room fails; the caller's size stays as it was.
    key.push_back('k');
    size = 20000;
    refused(
        [&] {
            return MsgBuild_CTRL_CALLBACK_STRING_INFO_DATA_ADD_TYPE(0, key.c_str(), 1, &size,
                                                                    big.c_str(), 0);
        },
        "MSG_CTRL_CALLBACK_STRING_INFO_DATA_ADD_TYPE: message size to big");
    EXPECT_EQ(size, 20000u);

    // 1381, laid out the same way without the Bool: a 100-byte Key keeps 15026 of Value.
    const std::string k100(100, 'K');
    size = 20000;
    Wire dnd(1381, 18);
    dnd.u16(8, 0).u32(12, 5).u16(16, 101).text(18, k100).text(119, std::string(15026, 'v'));
    ASSERT_EQ(dnd.b.size(), 15146u);
    built(
        [&] {
            return MsgBuild_DND_STRING_INFO_DATA_ADD_TYPE(0, k100.c_str(), 5, &size, big.c_str());
        },
        dnd);
    EXPECT_EQ(size, 15026u);
    passes(MsgCheck_DND_STRING_INFO_DATA_ADD_TYPE, dnd, 18);
    // A room of 5 after Key takes 4 bytes of a 10-byte Value and its NUL.
    const std::string k15122(15122, 'K');
    size = 10;
    Wire five(1381, 18);
    five.u16(8, 0).u32(12, 0).u16(16, 15123).text(18, k15122).text(15141, "vvvv");
    built(
        [&] {
            return MsgBuild_DND_STRING_INFO_DATA_ADD_TYPE(0, k15122.c_str(), 0, &size, big.c_str());
        },
        five);
    EXPECT_EQ(size, 4u);
    const std::string k15127(15127, 'K');
    size = 10;
    refused(
        [&] {
            return MsgBuild_DND_STRING_INFO_DATA_ADD_TYPE(0, k15127.c_str(), 0, &size, big.c_str());
        },
        "MSG_DND_STRING_INFO_DATA_ADD_TYPE: message size to big");
    EXPECT_EQ(size, 10u);
    Wire small(1381, 18);
    small.u16(8, 0).u32(12, 9).u16(16, 2).text(18, "k").text(20, "val");
    passes(MsgCheck_DND_STRING_INFO_DATA_ADD_TYPE, small, 18);
    seed_valid("dnd_string_info", small);
}

TEST_F(ListColumns, MethodReplyTypeBeforeTextAndSizedTexts) {
    const std::string big(20000, 't');
    for (int32_t type : {0, 1, 3, 6, 7}) {
        Wire w(1296, 31, 0x40);
        w.u64(8, groups::f64(-0.5))
            .u32(16, 2)
            .u32(20, static_cast<uint32_t>(type))
            .u32(24, 4)
            .u16(28, 0);
        w.u8(30, 1).text(31, "ok");
        uint32_t size = 2;
        built([&] { return MsgBuild_CTRL_EXE_RET_TYPE(0, -0.5, 2, type, 4, &size, "ok", 5); }, w);
        EXPECT_EQ(size, 2u);
        passes(MsgCheck_CTRL_EXE_RET_TYPE, w, 31);
        if (type == 3)
            seed_valid("ctrl_exe_ret", w);
    }
    for (int32_t type : {2, 4, 5, 8, -1}) {
        const std::string rec = "MSG_CTRL_EXE_RET_TYPE: Type invalid value " + std::to_string(type);
        Wire w(1296, 31, 0x40);
        w.u32(20, static_cast<uint32_t>(type)).u16(28, 0).text(31, "");
        fails(MsgCheck_CTRL_EXE_RET_TYPE, w, 31, {rec});
        // Refused before Text is copied: the caller's size stays untouched.
        uint32_t size = 20000;
        refused([&] { return MsgBuild_CTRL_EXE_RET_TYPE(0, 0, 0, type, 0, &size, big.c_str(), 0); },
                rec);
        EXPECT_EQ(size, 20000u);
    }
    // Text cut to the room after 31 bytes: 15114 and its NUL.
    uint32_t size = 20000;
    Wire full(1296, 31, 0x40);
    full.u16(28, 0).text(31, std::string(15114, 't'));
    ASSERT_EQ(full.b.size(), 15146u);
    built([&] { return MsgBuild_CTRL_EXE_RET_TYPE(0, 0, 0, 0, 0, &size, big.c_str(), 0); }, full);
    EXPECT_EQ(size, 15114u);

    // 1293 and the 1294 reply: 15131 and the NUL after a fixed part of 14.
    using Sized = void* (*)(int32_t, int32_t, uint32_t*, const char*);
    struct Row {
        uint16_t number, flags;
        Sized build;
        Check check;
    } rows[] = {
        {1293, 0, MsgBuild_CTRL_EXE_PARAM_STR_DATA_TYPE, MsgCheck_CTRL_EXE_PARAM_STR_DATA_TYPE},
        {1294, 0x40, MsgBuild_CTRL_ACTION_DATA_RET_TYPE, MsgCheck_CTRL_ACTION_DATA_RET_TYPE},
    };
    for (const Row& r : rows) {
        Wire w(r.number, 14, r.flags);
        w.u32(8, 8).u16(12, 0).text(14, std::string(15131, 't'));
        ASSERT_EQ(w.b.size(), 15146u);
        size = 20000;
        built([&] { return r.build(0, 8, &size, big.c_str()); }, w);
        EXPECT_EQ(size, 15131u) << r.number;
        passes(r.check, w, 14);
    }
    seed_valid("ctrl_action_data", Wire(1294, 14, 0x40).u32(8, 1).u16(12, 0).text(14, "act"));
    seed_valid("ctrl_exe_param_str", Wire(1293, 14).u32(8, 2).u16(12, 0).text(14, "par"));

    // The method call itself: three texts and a Bool stored as 1.
    Wire call(1296, 15);
    call.u16(8, 0).u16(10, 2).u16(12, 4).u8(14, 1).text(15, "w").text(17, "c").text(19, "m");
    built([] { return MsgBuild_CTRL_EXE_TYPE(0, "w", "c", "m", 0x80); }, call);
    passes(MsgCheck_CTRL_EXE_TYPE, call, 15);
    seed_valid("ctrl_exe", call);
    refused([] { return MsgBuild_CTRL_EXE_TYPE(0, "w", nullptr, "m", 0); },
            "MSG_CTRL_EXE_TYPE: CtrlAcr can not be null");
}

using ByteTable3 = void* (*)(int32_t, const char*, const char*, uint32_t, const int8_t*);

// The byte tables of BaseServerId: placed first, the two texts behind them.
TEST_F(ListColumns, BaseServerIdByteTables) {
    const int8_t ids[] = {1, -128, -1};
    struct Row {
        uint16_t number, flags;
        ByteTable3 build;
        Check check;
        const char* name;
    } rows[] = {
        {1376, 0x40, MsgBuild_DND_GET_MASK_RET_TYPE, MsgCheck_DND_GET_MASK_RET_TYPE,
         "MSG_DND_GET_MASK_RET_TYPE"},
        {1378, 0, MsgBuild_DND_TABLE_INFO_TYPE, MsgCheck_DND_TABLE_INFO_TYPE,
         "MSG_DND_TABLE_INFO_TYPE"},
        {1379, 0, MsgBuild_DND_TABLE_INFO_CHECK_TYPE, MsgCheck_DND_TABLE_INFO_CHECK_TYPE,
         "MSG_DND_TABLE_INFO_CHECK_TYPE"},
    };
    for (const Row& r : rows) {
        // Three bytes at offset 0, "A" at 3, "B" at 5: 23 bytes.
        Wire w(r.number, 16, r.flags);
        w.u16(8, 3).u16(10, 5).u16(12, 0).u16(14, 3).u8(16, 1).u8(17, 0x80).u8(18, 0xFF);
        w.text(19, "A").text(21, "B");
        ASSERT_EQ(w.b.size(), 23u);
        built([&] { return r.build(0, "A", "B", 3, ids); }, w);
        passes(r.check, w, 16);
        Wire over = w;
        over.u16(14, 8);
        fails(r.check, over, 16,
              {std::string(r.name) + ": BaseServerId - incorrect size",
               std::string(r.name) + ": - incorrect message size"});
        // 15128 bytes and two empty texts fill the message; one byte more fails.
        std::vector<int8_t> many(15129, 7);
        Wire full(r.number, 16, r.flags);
        full.u16(8, 15128).u16(10, 15129).u16(12, 0).u16(14, 15128);
        for (size_t i = 0; i < 15128; ++i)
            full.u8(16 + i, 7);
        full.u8(15144, 0).u8(15145, 0);
        ASSERT_EQ(full.b.size(), 15146u);
        built([&] { return r.build(0, "", "", 15128, many.data()); }, full);
        refused([&] { return r.build(0, "", "", 15129, many.data()); },
                std::string(r.name) + ": message size to big");
        refused([&] { return r.build(0, nullptr, "", 0, many.data()); },
                std::string(r.name) + ": Acronym can not be null");
    }
    seed_valid("dnd_get_mask_ret", Wire(1376, 16, 0x40)
                                       .u16(8, 3)
                                       .u16(10, 5)
                                       .u16(14, 3)
                                       .u8(16, 1)
                                       .u8(17, 0x86)
                                       .u8(18, 3)
                                       .text(19, "A")
                                       .text(21, "B"));

    // 1375 reply: an i32 first, the table at 16 and so at variable offset 0 of its 20 bytes.
    Wire name(1375, 20, 0x40);
    name.u32(8, 0xFFFFFFFF).u16(12, 2).u16(14, 4).u16(16, 0).u16(18, 2).u8(20, 9).u8(21, 0x86);
    name.text(22, "a").text(24, "m");
    built(
        [&] {
            const int8_t two[] = {9, -122};
            return MsgBuild_DND_NAME_RET_TYPE(0, -1, "a", "m", 2, two);
        },
        name);
    passes(MsgCheck_DND_NAME_RET_TYPE, name, 20);
    seed_valid("dnd_name_ret", name);

    // The strided form: every other byte; a stride of 0 is refused before anything else.
    const int8_t spaced[] = {1, 0, -128, 0, -1, 0};
    Wire three(1376, 16, 0x40);
    three.u16(8, 3).u16(10, 5).u16(12, 0).u16(14, 3).u8(16, 1).u8(17, 0x80).u8(18, 0xFF);
    three.text(19, "A").text(21, "B");
    built([&] { return MsgBuildStrided_DND_GET_MASK_RET_TYPE(0, "A", "B", 3, spaced, 2); }, three);
    refused([&] { return MsgBuildStrided_DND_GET_MASK_RET_TYPE(0, "A", "B", 3, spaced, 0); },
            "MSG_DND_GET_MASK_RET_TYPE: BaseServerId wrong entry size");
}

TEST_F(ListColumns, ControlTableValuesAndSelectionPart) {
    // 1264: the f64 at bytes 12 to 19, right after the i32 at 8 and not 8-aligned.
    Wire d(1264, 20);
    d.u32(8, 3);
    const unsigned char one_and_half[] = {0, 0, 0, 0, 0, 0, 0xF8, 0x3F}; // 1.5
    for (size_t i = 0; i < 8; ++i)
        d.u8(12 + i, one_and_half[i]);
    built([] { return MsgBuild_CTRL_TABLE_DOUBLE_FIELD_TYPE(0, 3, 1.5); }, d);
    seed_valid("ctrl_table_double", d);
    // Checked and translated at an odd address: nothing may assume alignment.
    std::vector<unsigned char> odd(d.b.size() + 1);
    std::memcpy(odd.data() + 1, d.b.data(), d.b.size());
    EXPECT_TRUE(MsgCheck_CTRL_TABLE_DOUBLE_FIELD_TYPE(odd.data() + 1, 0));
    MsgTransToTerminalCodePage(odd.data() + 1);
    EXPECT_EQ(Bytes(odd.begin() + 1, odd.end()), d.b);
    EXPECT_FALSE(MsgCheck_CTRL_TABLE_DOUBLE_FIELD_TYPE(odd.data() + 1, 1));

    // 1390 reply: two i16 and no variable area.
    Wire sel(1390, 12, 0x40);
    sel.u16(8, 0xFFFF).u16(10, 0x1234);
    built([] { return MsgBuild_GET_FIRST_SELPART_SIZE_RET_TYPE(0, -1, 0x1234); }, sel);
    passes(MsgCheck_GET_FIRST_SELPART_SIZE_RET_TYPE, sel, 12);
    seed_valid("selpart_size_ret", sel);
    Wire longer = sel;
    longer.u8(12, 0);
    fails(MsgCheck_GET_FIRST_SELPART_SIZE_RET_TYPE, longer, 12,
          {"MSG_GET_FIRST_SELPART_SIZE_RET_TYPE: - incorrect message size"});

    // 1261 and 1370: texts after a run of numbers, in slot order.
    Wire def(1261, 24);
    def.u32(8, 1).u32(12, 2).u32(16, 3).u16(20, 0).u16(22, 3).text(24, "AC").text(27, "Nm");
    built([] { return MsgBuild_CTRL_TABLE_FIELD_DEF_TYPE(0, 1, 2, 3, "AC", "Nm"); }, def);
    passes(MsgCheck_CTRL_TABLE_FIELD_DEF_TYPE, def, 24);
    seed_valid("ctrl_table_field_def", def);
    Wire drop(1370, 48);
    for (size_t i = 0; i < 6; ++i)
        drop.u32(8 + 4 * i, static_cast<uint32_t>(i + 1));
    drop.u16(32, 0).u32(36, 7).u32(40, 8).u8(44, 1).u16(46, 4).text(48, "col").text(52, "id");
    built([] { return MsgBuild_DND_DROP_EVENT_TYPE(0, 1, 2, 3, 4, 5, 6, "col", 7, 8, 2, "id"); },
          drop);
    passes(MsgCheck_DND_DROP_EVENT_TYPE, drop, 48);
    seed_valid("dnd_drop_event", drop);
    Wire badbool = drop;
    badbool.u8(44, 2);
    fails(MsgCheck_DND_DROP_EVENT_TYPE, badbool, 48,
          {"MSG_DND_DROP_EVENT_TYPE: IsLocalAppTransfer invalid Bool value 2"});
    Wire commit(1266, 14);
    commit.u16(8, 0).u16(10, 2).u16(12, 4).text(14, "w").text(16, "c").text(18, "d");
    built([] { return MsgBuild_CTRL_TABLE_COMMIT_TYPE(0, "w", "c", "d"); }, commit);
    passes(MsgCheck_CTRL_TABLE_COMMIT_TYPE, commit, 14);
    seed_valid("ctrl_table_commit", commit);
}

// The texts are converted, the numbers and the byte tables are not.
TEST_F(ListColumns, TranslationTouchesTextsOnly) {
    const std::string mz = "\x86\x8D\x0D"; // Mazovia letters and a CR
    auto conv = [](std::string s) {
        MazowiaToWindows1Ex(s.data());
        return s;
    };
    ASSERT_NE(conv(mz), mz);

    Wire t = tempcol_two_rows();
    t.u8(36, 0x86).text(60, "\x86").text(62, "\x8D\x0D");
    Wire tw = t;
    tw.text(60, conv("\x86")).text(62, conv("\x8D\x0D"));
    MsgTransToTerminalCodePage(t.b.data());
    EXPECT_EQ(t.b, tw.b);

    Wire c(1284, 19);
    c.u16(8, 0).u32(12, 0x86868686).u16(16, 4).u8(18, 1).text(19, mz).text(23, "x" + mz);
    seed_valid("ctrl_callback_string_mz", c);
    Wire cw = c;
    cw.text(19, conv(mz)).text(23, conv("x" + mz));
    MsgTransToTerminalCodePage(c.b.data());
    EXPECT_EQ(c.b, cw.b);

    Wire m(1376, 16, 0x40);
    m.u16(8, 3).u16(10, 5).u16(14, 3).u8(16, 0x86).u8(17, 0x8D).u8(18, 0x0D);
    m.text(19, "\x86").text(21, "\x0D");
    seed_valid("dnd_get_mask_ret_mz", m);
    Wire mw = m;
    mw.text(19, conv("\x86")).text(21, conv("\x0D"));
    MsgTransToTerminalCodePage(m.b.data());
    EXPECT_EQ(m.b, mw.b);
}

// The variants of the header alone: built as 8 bytes, initialised, passing only with no
// variable byte.
TEST_F(ListColumns, HeaderOnlyVariants) {
    const groups::HeaderOnly rows[] = {
        GROUPS_HEADER_ONLY(2952, false, COL_TABFIELD_DATA_RESET_TYPE),
        GROUPS_HEADER_ONLY(2953, false, TEMPCOL_EXECDLG_TYPE),
        GROUPS_HEADER_ONLY(2960, false, EDIT_COLUMNS_TYPE),
        GROUPS_HEADER_ONLY(2964, true, REMOVE_ALL_COLUMNS_RET_TYPE),
        GROUPS_HEADER_ONLY(2965, false, GET_ADD_COLUMNS_PARAM_TYPE),
        GROUPS_HEADER_ONLY(2971, false, GET_IS_SHOWACTION_DEF_TYPE),
        GROUPS_HEADER_ONLY(3050, false, SUMCOLS_EXECDLG_TYPE),
        GROUPS_HEADER_ONLY(3051, true, SUMCOLS_EXECDLG_DATA_RET_TYPE),
        GROUPS_HEADER_ONLY(1265, false, CTRL_TABLE_ADD_ROW_TYPE),
        GROUPS_HEADER_ONLY(1283, false, CTRL_CALLBACK_INFO_DATA_RESET_TYPE),
        GROUPS_HEADER_ONLY(1288, false, CTRL_ZB_TABLE_CREATE_TYPE),
        GROUPS_HEADER_ONLY(1290, false, CTRL_ZB_TABLE_SAVE_ROW_TYPE),
        GROUPS_HEADER_ONLY(1292, false, CTRL_EXE_PARAM_STR_TYPE),
        GROUPS_HEADER_ONLY(1370, true, DND_DROP_EVENT_RET_TYPE),
        GROUPS_HEADER_ONLY(1371, false, DND_AGET_TYPE),
        GROUPS_HEADER_ONLY(1373, true, DND_GET_RECS_RET_TYPE),
        GROUPS_HEADER_ONLY(1375, false, DND_NAME_TYPE),
        GROUPS_HEADER_ONLY(1380, false, DND_INFO_DATA_RESET_TYPE),
        GROUPS_HEADER_ONLY(1383, false, DND_REFRESH_CNTX_TYPE),
        GROUPS_HEADER_ONLY(1384, false, DND_STORE_CURR_REF_TYPE),
        GROUPS_HEADER_ONLY(1390, false, GET_FIRST_SELPART_SIZE_TYPE),
        GROUPS_HEADER_ONLY(1391, false, CLOSE_LOGIC_STARTED_TYPE),
        GROUPS_HEADER_ONLY(1391, true, CLOSE_LOGIC_STARTED_RET_TYPE),
        GROUPS_HEADER_ONLY(1392, false, GET_FIRST_SELPART_SIZE_END_TYPE),
        GROUPS_HEADER_ONLY(1395, false, RESET_IN_SELEXIT_TYPE),
        GROUPS_HEADER_ONLY(3840, false, DISABLE_KEYBUFFER_TYPE),
    };
    header_only(rows);
    seed_valid("listcol_header_only", Wire(3840, 8));
}

} // namespace
