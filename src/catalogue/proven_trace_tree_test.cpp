// The debugger's trace switches and data, the variable tree, the breakpoint editor and the
// formula tree: each message written out from its layout and held against check and builder.
#include <cstring>
#include <string>
#include <vector>

#include "catalogue/proven_debugger_fixture.h"

namespace {

using debugger_proven::Bytes;
using debugger_proven::Checker;
using debugger_proven::converted;
using debugger_proven::Fixture;
using debugger_proven::Lines;
using debugger_proven::seed;
using debugger_proven::Wire;

class TraceTree : public Fixture {};

TEST_F(TraceTree, SwitchesConditionsAndTraceData) {
    // 4062: a switch of 5 is stored as 1; 4063 likewise.
    built([] { return MsgBuild_TRACE_SET_TRACE_SEQ_BEG_TYPE(0, 5); }, Wire(4062, 9).u8(8, 1));
    built([] { return MsgBuild_TRACE_SET_TRACE_EXEC_IGNORE_TYPE(0, 0x100); },
          Wire(4063, 9).u8(8, 0));
    built([] { return MsgBuild_TRACE_GET_TRACE_SEQ_BEG_RET_TYPE(0, 1); },
          Wire(4060, 9, 0x40).u8(8, 1));
    fails(MsgCheck_TRACE_GET_TRACE_EXEC_IGNORE_RET_TYPE, Wire(4061, 9, 0x40).u8(8, 3), 9,
          {"MSG_TRACE_GET_TRACE_EXEC_IGNORE_RET_TYPE: TraceExecIgnore invalid Bool value 3"});
    seed("trace_seq_beg", Wire(4062, 9).u8(8, 1));
    // Load order and load data request: one i32 each.
    built([] { return MsgBuild_TRACE_LOAD_TYPE(0, -3); }, Wire(4065, 12).u32(8, 0xFFFFFFFD));
    built([] { return MsgBuild_TRACE_LOAD_DATA_TYPE(0, 9); }, Wire(4067, 12).u32(8, 9));
    fails(MsgCheck_TRACE_LOAD_DATA_TYPE, Wire(4067, 12, 0x40).u32(8, 9), 12,
          {"MSG_TRACE_LOAD_DATA_TYPE: FLAG_IS_RET_TYPE not allowed"});

    // 4057: i32 +8, Cond's slot +12; a null Cond is refused before anything is allocated.
    const Wire cond = Wire(4057, 14).u32(8, 4).u16(12, 0).text(14, "x>1");
    built([] { return MsgBuild_TRACE_CHANGE_VAR_BREAK_POINT_TYPE(0, 4, "x>1"); }, cond);
    EXPECT_TRUE(MsgCheck_TRACE_CHANGE_VAR_BREAK_POINT_TYPE(cond.data(), 4));
    seed("trace_change_var_bp", cond);
    refused([] { return MsgBuild_TRACE_CHANGE_VAR_BREAK_POINT_TYPE(0, 4, nullptr); },
            "MSG_TRACE_CHANGE_VAR_BREAK_POINT_TYPE: Cond can not be null");
    refused([] { return MsgBuild_TRACE_SET_BP_TEXT_NMB_TYPE(0, 4, nullptr); },
            "MSG_TRACE_SET_BP_TEXT_NMB_TYPE: Cond can not be null");
    built([] { return MsgBuild_TRACE_GET_BP_TEXT_NMB_RET_TYPE(0, ""); },
          Wire(4058, 10, 0x40).u16(8, 0).u8(10, 0));

    // 4066: Raw's offset +8 and length +10; 20000 bytes cut to 15134, the check passing with
    // exactly L = 15134.
    const std::string raw(20000, '\x01');
    uint32_t size = 20000;
    const Wire full = Wire(4066, 12).u16(8, 0).u16(10, 15134).raw(12, std::string(15134, '\x01'));
    ASSERT_EQ(full.b.size(), 15146u);
    built([&] { return MsgBuild_TRACE_SAVE_DATA_TYPE(0, &size, raw.data()); }, full);
    EXPECT_EQ(size, 15134u);
    EXPECT_TRUE(MsgCheck_TRACE_SAVE_DATA_TYPE(full.data(), 15134));
    EXPECT_FALSE(MsgCheck_TRACE_SAVE_DATA_TYPE(full.data(), 15133));
    seed("trace_save_data", Wire(4066, 12).u16(8, 0).u16(10, 2).raw(12, std::string("\0\x7F", 2)));

    // 4067 reply: Err +8, Buf's offset +10 and length +12; 15132 at most; empty is 14 bytes.
    size = 20000;
    const Wire load =
        Wire(4067, 14, 0x40).u8(8, 1).u16(10, 0).u16(12, 15132).raw(14, std::string(15132, '\x01'));
    built([&] { return MsgBuild_TRACE_LOAD_DATA_RET_TYPE(0, 2, &size, raw.data()); }, load);
    EXPECT_EQ(size, 15132u);
    size = 0;
    const Wire empty = Wire(4067, 14, 0x40).u8(8, 0).u16(10, 0).u16(12, 0);
    built([&] { return MsgBuild_TRACE_LOAD_DATA_RET_TYPE(0, 0, &size, nullptr); }, empty);
    EXPECT_TRUE(MsgCheck_TRACE_LOAD_DATA_RET_TYPE(empty.data(), 0));
    EXPECT_FALSE(MsgCheck_TRACE_LOAD_DATA_RET_TYPE(empty.data(), 1));
    seed("trace_load_data_ret", empty);
    refused([] { return MsgBuild_TRACE_LOAD_DATA_RET_TYPE(0, 0, nullptr, "ab"); },
            "MSG_TRACE_LOAD_DATA_RET_TYPE: pParamSize_Buf can not be null");

    // 4070 reply: Layer 0..11, as in 4022.
    refused([] { return MsgBuild_TRACE_FILE_FORMULA_SYNCH_RET_TYPE(0, 0, 0, 12, 0, "", "", 0); },
            "MSG_TRACE_FILE_FORMULA_SYNCH_RET_TYPE: Layer invalid value 12");
    const Wire synch =
        Wire(4070, 29, 0x40).u32(16, 11).u16(24, 0).u16(26, 1).text(29, "").text(30, "");
    built([] { return MsgBuild_TRACE_FILE_FORMULA_SYNCH_RET_TYPE(0, 0, 0, 11, 0, "", "", 0); },
          synch);
    Wire neg = synch;
    fails(MsgCheck_TRACE_FILE_FORMULA_SYNCH_RET_TYPE, neg.u32(16, 0xFFFFFFFF), 29,
          {"MSG_TRACE_FILE_FORMULA_SYNCH_RET_TYPE: Layer invalid value -1"});
}

TEST_F(TraceTree, ReportBreakpointsAndReportText) {
    // 4073: i32 +8, FileName's slot +12, add +14. A 2 in add is logged and the check goes on to
    // the size test.
    const Wire w = Wire(4073, 15).u32(8, 1).u16(12, 0).u8(14, 1).text(15, "r.rpm");
    built([] { return MsgBuild_TRACE_ADD_REP_BREAK_TYPE(0, 1, "r.rpm", 9); }, w);
    EXPECT_TRUE(MsgCheck_TRACE_ADD_REP_BREAK_TYPE(w.data(), w.var(15)));
    seed("trace_add_rep_break", w);
    Wire bad = w;
    bad.u8(14, 2);
    Wire longer = bad;
    longer.u8(longer.b.size(), 0);
    EXPECT_EQ(lines_of([&] {
                  EXPECT_FALSE(MsgCheck_TRACE_ADD_REP_BREAK_TYPE(longer.data(), longer.var(15)));
              }),
              (Lines{"MSG_TRACE_ADD_REP_BREAK_TYPE: add invalid Bool value 2",
                     "MSG_TRACE_ADD_REP_BREAK_TYPE: - incorrect message size"}));
    fails(MsgCheck_TRACE_ADD_REP_BREAK_TYPE, bad, 15,
          {"MSG_TRACE_ADD_REP_BREAK_TYPE: add invalid Bool value 2"});
    refused([] { return MsgBuild_TRACE_ADD_REP_BREAK_TYPE(0, 1, nullptr, 0); },
            "MSG_TRACE_ADD_REP_BREAK_TYPE: FileName can not be null");

    // 4074: Lines at variable offset 0 (message offset 12), cut to 3783 rows.
    const int32_t lines[2] = {10, -20};
    uint32_t n = 2;
    const Wire rep = Wire(4074, 12).u16(8, 0).u16(10, 2).u32(12, 10).u32(16, 0xFFFFFFEC);
    built([&] { return MsgBuild_TRACE_REP_BREAK_TYPE(0, &n, lines); }, rep);
    EXPECT_TRUE(MsgCheck_TRACE_REP_BREAK_TYPE(rep.data(), 8));
    seed("trace_rep_break", rep);
    std::vector<int32_t> many(4000, 1);
    n = 4000;
    EXPECT_EQ(size_of([&] { return MsgBuild_TRACE_REP_BREAK_TYPE(0, &n, many.data()); }), 15144u);
    EXPECT_EQ(n, 3783u);
    refused([&] { return MsgBuildStrided_TRACE_REP_BREAK_TYPE(0, &n, lines, 2); },
            "MSG_TRACE_REP_BREAK_TYPE: Lines wrong entry size");
    refused([&] { return MsgBuild_TRACE_REP_BREAK_TYPE(0, nullptr, lines); },
            "MSG_TRACE_REP_BREAK_TYPE: pParamSize_Lines can not be null");

    // 4072 and 4205: sized texts of at most 15131 bytes.
    using SizedText = void* (*)(int32_t, int32_t, uint32_t*, const char*);
    const struct {
        uint16_t number;
        SizedText build;
    } rows[] = {{4072, MsgBuild_TRACE_REPORT_DATA_TYPE},
                {4205, MsgBuild_TRACE_SOURCE_FILE_DATA_TYPE}};
    const std::string big(20000, 's');
    for (const auto& r : rows) {
        uint32_t size = 20000;
        built([&] { return r.build(0, 3, &size, big.c_str()); },
              Wire(r.number, 14).u32(8, 3).u16(12, 0).text(14, std::string(15131, 's')));
        EXPECT_EQ(size, 15131u);
    }
    seed("trace_source_data", Wire(4205, 14).u32(8, 3).u16(12, 0).text(14, "proc p"));
}

// 4104 and the other item requests: a by-value table of i32 aligned on a 4-byte message
// offset, then ItemName.
TEST_F(TraceTree, ItemRequestsPlaceTheirTableOnAFourByteOffset) {
    const Wire w =
        Wire(4104, 22).u32(8, 8).u32(12, 4).u16(16, 2).u16(18, 0).u16(20, 2).text(24, "x");
    ASSERT_EQ(w.b.size(), 26u);
    built([] { return MsgBuild_TRACE_VAR_TREE_ITEM_UPDATE_TYPE(0, 8, 4, 0, nullptr, "x"); }, w);
    EXPECT_TRUE(MsgCheck_TRACE_VAR_TREE_ITEM_UPDATE_TYPE(w.data(), 4));
    EXPECT_FALSE(MsgCheck_TRACE_VAR_TREE_ITEM_UPDATE_TYPE(w.data(), 3));
    EXPECT_FALSE(MsgCheck_TRACE_VAR_TREE_ITEM_UPDATE_TYPE(w.data(), 5));
    seed("trace_item_update", w);
    const int32_t two[2] = {5, 6};
    const Wire rows = Wire(4104, 22)
                          .u32(8, 8)
                          .u32(12, 1)
                          .u16(16, 2)
                          .u16(18, 2)
                          .u16(20, 10)
                          .u32(24, 5)
                          .u32(28, 6)
                          .text(32, "ab");
    built([&] { return MsgBuild_TRACE_VAR_TREE_ITEM_UPDATE_TYPE(0, 8, 1, 2, two, "ab"); }, rows);
    EXPECT_TRUE(MsgCheck_TRACE_VAR_TREE_ITEM_UPDATE_TYPE(rows.data(), rows.var(22)));
    seed("trace_item_update_rows", rows);

    // Rows that fill the message with a one-character name, and one row more.
    std::vector<int32_t> many(3790, 1);
    using Item = void* (*)(int32_t, int32_t, uint32_t, uint32_t, const int32_t*, const char*);
    const struct {
        Item build;
        uint32_t fit;
        const char* name;
    } items[] = {
        {MsgBuild_TRACE_VAR_TREE_ITEM_UPDATE_TYPE, 3780, "MSG_TRACE_VAR_TREE_ITEM_UPDATE_TYPE"},
        {MsgBuild_TRACE_VAR_TREE_DEL_VAR_BP_TYPE, 3780, "MSG_TRACE_VAR_TREE_DEL_VAR_BP_TYPE"},
        {MsgBuild_TRACE_VAR_BP_EDIT_GET_TEXT_TYPE, 3780, "MSG_TRACE_VAR_BP_EDIT_GET_TEXT_TYPE"},
    };
    for (const auto& it : items) {
        EXPECT_EQ(size_of([&] { return it.build(0, 0, 1, it.fit, many.data(), "x"); }), 15146u);
        refused([&] { return it.build(0, 0, 1, it.fit + 1, many.data(), ""); },
                std::string(it.name) + ": message size to big");
        refused([&] { return it.build(0, 0, 1, 0, nullptr, nullptr); },
                std::string(it.name) + ": ItemName can not be null");
    }
    // Fixed part 26: 3779 rows.
    EXPECT_EQ(size_of([&] {
                  return MsgBuild_TRACE_VAR_TREE_SET_VAR_BP_TYPE(0, 0, 15, 1, 3779, many.data(),
                                                                 "x");
              }),
              15146u);
    refused(
        [&] { return MsgBuild_TRACE_VAR_TREE_SET_VAR_BP_TYPE(0, 0, 0, 1, 3780, many.data(), ""); },
        "MSG_TRACE_VAR_TREE_SET_VAR_BP_TYPE: message size to big");
    EXPECT_EQ(size_of([&] {
                  return MsgBuild_TRACE_VAR_ADD2WATCH_TYPE(0, 0, 0, 4, 3779, many.data(), "x");
              }),
              15146u);
    refused([&] { return MsgBuild_TRACE_VAR_ADD2WATCH_TYPE(0, 0, 0, 4, 3780, many.data(), ""); },
            "MSG_TRACE_VAR_ADD2WATCH_TYPE: message size to big");
    EXPECT_EQ(size_of([&] {
                  return MsgBuild_TRACE_VAR_TREE_DEL_ONE_VAR_BP_TYPE(0, 0, 0, 4, 3779, many.data(),
                                                                     "x");
              }),
              15146u);
    // Fixed part 30: 3778 rows.
    EXPECT_EQ(size_of([&] {
                  return MsgBuild_TRACE_VAR_TREE_BP_ADD_TYPE(0, 3, 0, 0, 2, 3778, many.data(), "x");
              }),
              15146u);
    refused(
        [&] { return MsgBuild_TRACE_VAR_TREE_BP_ADD_TYPE(0, 3, 0, 0, 2, 3779, many.data(), ""); },
        "MSG_TRACE_VAR_TREE_BP_ADD_TYPE: message size to big");
}

TEST_F(TraceTree, ByValueTablesAreNotCutWhileTheInOutOneIs) {
    std::vector<int32_t> many(3790, 2);
    using Edit = void* (*)(int32_t, int32_t, int32_t, uint32_t, uint32_t, const int32_t*);
    const struct {
        Edit build;
        const char* name;
    } rows[] = {{MsgBuild_TRACE_VAR_BP_EDIT_NEXT_TYPE, "MSG_TRACE_VAR_BP_EDIT_NEXT_TYPE"},
                {MsgBuild_TRACE_VAR_BP_EDIT_PREV_TYPE, "MSG_TRACE_VAR_BP_EDIT_PREV_TYPE"},
                {MsgBuild_TRACE_VAR_BP_EDIT_DEL_TYPE, "MSG_TRACE_VAR_BP_EDIT_DEL_TYPE"},
                {MsgBuild_TRACE_VAR_TREE_BP_EDIT_TYPE, "MSG_TRACE_VAR_TREE_BP_EDIT_TYPE"}};
    for (const auto& r : rows) {
        EXPECT_EQ(size_of([&] { return r.build(0, 0, 0, 1, 3780, many.data()); }), 15144u);
        refused([&] { return r.build(0, 0, 0, 1, 3781, many.data()); },
                std::string(r.name) + ": message size to big");
        refused([&] { return r.build(0, 0, 0, 5, 0, many.data()); },
                std::string(r.name) + ": FilterType invalid value 5");
    }
    // 4114 by hand: i32 +8, +12, FilterType +16, the table +20/+22, one row at 24.
    const int32_t one = 77;
    const Wire next =
        Wire(4114, 24).u32(8, 1).u32(12, 2).u32(16, 3).u16(20, 0).u16(22, 1).u32(24, 77);
    built([&] { return MsgBuild_TRACE_VAR_BP_EDIT_NEXT_TYPE(0, 1, 2, 3, 1, &one); }, next);
    EXPECT_TRUE(MsgCheck_TRACE_VAR_BP_EDIT_NEXT_TYPE(next.data(), 4));
    seed("trace_bp_edit_next", next);

    // 4102: the in/out table is cut to 3780 and written back; a refused FilterType leaves it.
    uint32_t n = 3790;
    const size_t got = size_of(
        [&] { return MsgBuild_TRACE_VAR_TREE_GET_SUBITEMS_TYPE(0, 0, 0, 2, &n, many.data()); });
    EXPECT_EQ(got, 15144u);
    EXPECT_EQ(n, 3780u);
    n = 3790;
    for (uint32_t ft : {0u, 5u, 0xFFFFFFFFu}) {
        refused(
            [&] { return MsgBuild_TRACE_VAR_TREE_GET_SUBITEMS_TYPE(0, 0, 0, ft, &n, many.data()); },
            "MSG_TRACE_VAR_TREE_GET_SUBITEMS_TYPE: FilterType invalid value " +
                std::to_string(static_cast<int32_t>(ft)));
        EXPECT_EQ(n, 3790u);
    }
    n = 1;
    const Wire sub =
        Wire(4102, 24).u32(8, 1).u32(12, 2).u32(16, 4).u16(20, 0).u16(22, 1).u32(24, 2);
    built([&] { return MsgBuild_TRACE_VAR_TREE_GET_SUBITEMS_TYPE(0, 1, 2, 4, &n, many.data()); },
          sub);
    seed("trace_get_subitems", sub);
    fails(MsgCheck_TRACE_VAR_TREE_GET_SUBITEMS_TYPE, Wire(sub).u32(16, 0), 24,
          {"MSG_TRACE_VAR_TREE_GET_SUBITEMS_TYPE: FilterType invalid value 0"});
}

TEST_F(TraceTree, TextDeclaredBeforeTheTableFollowsItsRows) {
    // 4117: three i32, CondTxt's slot +20, the table +22/+24, rows from 28 (offset 2).
    const Wire set =
        Wire(4117, 26).u32(8, 1).u32(12, 2).u32(16, 3).u16(20, 2).u16(22, 2).u16(24, 0).text(28,
                                                                                             "c");
    built([] { return MsgBuild_TRACE_VAR_BP_EDIT_SET_TYPE(0, 1, 2, 3, "c", 0, nullptr); }, set);
    EXPECT_TRUE(MsgCheck_TRACE_VAR_BP_EDIT_SET_TYPE(set.data(), set.var(26)));
    seed("trace_bp_edit_set", set);
    const int32_t rows[2] = {-1, 9};
    const Wire set2 = Wire(4117, 26)
                          .u32(8, 1)
                          .u32(12, 2)
                          .u32(16, 3)
                          .u16(20, 10)
                          .u16(22, 2)
                          .u16(24, 2)
                          .u32(28, 0xFFFFFFFF)
                          .u32(32, 9)
                          .text(36, "c");
    built([&] { return MsgBuild_TRACE_VAR_BP_EDIT_SET_TYPE(0, 1, 2, 3, "c", 2, rows); }, set2);
    refused([] { return MsgBuild_TRACE_VAR_BP_EDIT_SET_TYPE(0, 1, 2, 3, nullptr, 0, nullptr); },
            "MSG_TRACE_VAR_BP_EDIT_SET_TYPE: CondTxt can not be null");
    // 4118: i32 +8, FilterType +12, ItemName's slot +16, the table +18/+20, rows from 24.
    const Wire all =
        Wire(4118, 22).u32(8, 5).u32(12, 1).u16(16, 2).u16(18, 2).u16(20, 0).text(24, "");
    built([] { return MsgBuild_TRACE_VAR_TREE_DEL_ALL_VAR_BP_TYPE(0, 5, 1, "", 0, nullptr); }, all);
    EXPECT_TRUE(MsgCheck_TRACE_VAR_TREE_DEL_ALL_VAR_BP_TYPE(all.data(), 3));
    seed("trace_del_all_var_bp", all);
}

TEST_F(TraceTree, VariableTreeValueRules) {
    // 4100: four i32, FilterType +24, Name's slot +28, Flags +30; 15114 bytes of Name fill it.
    const Wire item = Wire(4100, 31)
                          .u32(8, 1)
                          .u32(12, 2)
                          .u32(16, 3)
                          .u32(20, 4)
                          .u32(24, 4)
                          .u16(28, 0)
                          .u8(30, 31)
                          .text(31, "v");
    built([] { return MsgBuild_TRACE_VAR_TREE_ITEM_TYPE(0, 1, 2, 3, 4, 4, "v", 31); }, item);
    EXPECT_TRUE(MsgCheck_TRACE_VAR_TREE_ITEM_TYPE(item.data(), 2));
    seed("trace_var_tree_item", item);
    const std::string name(15114, 'n'), name1(15115, 'n');
    EXPECT_EQ(size_of([&] {
                  return MsgBuild_TRACE_VAR_TREE_ITEM_TYPE(0, 0, 0, 0, 0, 1, name.c_str(), 0);
              }),
              15146u);
    refused([&] { return MsgBuild_TRACE_VAR_TREE_ITEM_TYPE(0, 0, 0, 0, 0, 1, name1.c_str(), 0); },
            "MSG_TRACE_VAR_TREE_ITEM_TYPE: message size to big");
    refused([] { return MsgBuild_TRACE_VAR_TREE_ITEM_TYPE(0, 0, 0, 0, 0, 1, "v", 32); },
            "MSG_TRACE_VAR_TREE_ITEM_TYPE: Flags invalid value 32");
    for (uint32_t ft : {0u, 5u, 0xFFFFFFFFu}) {
        const std::string text = "MSG_TRACE_VAR_TREE_ITEM_TYPE: FilterType invalid value " +
                                 std::to_string(static_cast<int32_t>(ft));
        refused([&] { return MsgBuild_TRACE_VAR_TREE_ITEM_TYPE(0, 0, 0, 0, 0, ft, "v", 0); }, text);
        fails(MsgCheck_TRACE_VAR_TREE_ITEM_TYPE, Wire(item).u32(24, ft), 31, {text});
    }
    fails(MsgCheck_TRACE_VAR_TREE_ITEM_TYPE, Wire(item).u8(30, 32), 31,
          {"MSG_TRACE_VAR_TREE_ITEM_TYPE: Flags invalid value 32"});

    // Breakpoint types: 0..15 in 4106 and 4119, 0..3 in 4120; EditType 0..2 in 4112.
    refused([] { return MsgBuild_TRACE_VAR_TREE_SET_VAR_BP_TYPE(0, 0, 16, 1, 0, nullptr, ""); },
            "MSG_TRACE_VAR_TREE_SET_VAR_BP_TYPE: BreakPointType invalid value 16");
    built([] { return MsgBuild_TRACE_VAR_BP_TYPE_ALL_DEL_TYPE(0, 15); }, Wire(4119, 12).u32(8, 15));
    refused([] { return MsgBuild_TRACE_VAR_BP_TYPE_ALL_DEL_TYPE(0, 16); },
            "MSG_TRACE_VAR_BP_TYPE_ALL_DEL_TYPE: BPType invalid value 16");
    EXPECT_STREQ(GetMsgName(4119), "MSG_TRACE_VAR_BP_TYPE_ALL_DEL");
    fails(MsgCheck_TRACE_VAR_BP_TYPE_ALL_DEL_TYPE, Wire(4119, 12).u32(8, 16), 12,
          {"MSG_TRACE_VAR_BP_TYPE_ALL_DEL_TYPE: BPType invalid value 16"});
    seed("trace_bp_type_all_del", Wire(4119, 12).u32(8, 15));
    refused([] { return MsgBuild_TRACE_VAR_TREE_BP_ADD_TYPE(0, 4, 0, 0, 1, 0, nullptr, ""); },
            "MSG_TRACE_VAR_TREE_BP_ADD_TYPE: BPType invalid value 4");
    const Wire add = Wire(4120, 30)
                         .u32(8, 3)
                         .u32(12, 1)
                         .u32(16, 2)
                         .u32(20, 1)
                         .u16(24, 2)
                         .u16(26, 0)
                         .u16(28, 2)
                         .text(32, "");
    built([] { return MsgBuild_TRACE_VAR_TREE_BP_ADD_TYPE(0, 3, 1, 2, 1, 0, nullptr, ""); }, add);
    EXPECT_TRUE(MsgCheck_TRACE_VAR_TREE_BP_ADD_TYPE(add.data(), 3));
    fails(MsgCheck_TRACE_VAR_TREE_BP_ADD_TYPE, Wire(add).u32(8, 4), 30,
          {"MSG_TRACE_VAR_TREE_BP_ADD_TYPE: BPType invalid value 4"});
    seed("trace_tree_bp_add", add);
    const Wire show = Wire(4112, 20).u32(8, 2).u32(12, 7).u32(16, 8);
    built([] { return MsgBuild_TRACE_VAR_BP_EDIT_SHOW_TYPE(0, 2, 7, 8); }, show);
    refused([] { return MsgBuild_TRACE_VAR_BP_EDIT_SHOW_TYPE(0, 3, 0, 0); },
            "MSG_TRACE_VAR_BP_EDIT_SHOW_TYPE: EditType invalid value 3");
    fails(MsgCheck_TRACE_VAR_BP_EDIT_SHOW_TYPE, Wire(show).u32(8, 3), 20,
          {"MSG_TRACE_VAR_BP_EDIT_SHOW_TYPE: EditType invalid value 3"});
    seed("trace_bp_edit_show", show);

    // 4109 and 4124: sized texts of at most 15135 bytes behind a 10-byte fixed part.
    using SizedText = void* (*)(int32_t, uint32_t*, const char*);
    const struct {
        uint16_t number;
        SizedText build;
    } texts[] = {{4109, MsgBuild_TRACE_VAR_BP_EDIT_TEXT_TYPE},
                 {4124, MsgBuild_TRACE_VAR_TREE_ITEM_INFO_DATA_TYPE}};
    const std::string big(16000, 't');
    for (const auto& t : texts) {
        uint32_t size = 16000;
        built([&] { return t.build(0, &size, big.c_str()); },
              Wire(t.number, 10).u16(8, 0).text(10, std::string(15135, 't')));
        EXPECT_EQ(size, 15135u);
    }
    seed("trace_bp_edit_text", Wire(4109, 10).u16(8, 0).text(10, "a < 3"));
}

TEST_F(TraceTree, FormulaTreeStoresItsBytesUnchanged) {
    // 4201: Layer +8, i32 +12, two text slots +16/+18, Flags +20, ParentFlags +21, Wdr +22.
    const Wire item = Wire(4201, 23)
                          .u32(8, 11)
                          .u32(12, 5)
                          .u16(16, 0)
                          .u16(18, 2)
                          .u8(20, 0xFF)
                          .u8(21, 0x80)
                          .u8(22, 1)
                          .text(23, "f")
                          .text(25, "p\x86");
    built([] { return MsgBuild_TRACE_FML_TREE_ITEM_TYPE(0, 11, 5, "f", "p\x86", 0x1FF, 0x80, 4); },
          item);
    EXPECT_TRUE(MsgCheck_TRACE_FML_TREE_ITEM_TYPE(item.data(), item.var(23)));
    seed("trace_fml_tree_item", item);
    for (uint32_t layer : {12u, 0xFFFFFFFFu}) {
        const std::string text = "MSG_TRACE_FML_TREE_ITEM_TYPE: Layer invalid value " +
                                 std::to_string(static_cast<int32_t>(layer));
        refused([&] { return MsgBuild_TRACE_FML_TREE_ITEM_TYPE(0, layer, 0, "", "", 0, 0, 0); },
                text);
        fails(MsgCheck_TRACE_FML_TREE_ITEM_TYPE, Wire(item).u32(8, layer), 23, {text});
    }
    refused([] { return MsgBuild_TRACE_FML_TREE_ITEM_TYPE(0, 0, 0, "", nullptr, 0, 0, 0); },
            "MSG_TRACE_FML_TREE_ITEM_TYPE: ParentName can not be null");
    // Translation converts both texts and leaves the flag bytes.
    Wire t = item;
    Bytes want = t.b;
    converted(want, 25);
    MsgTransToTerminalCodePage(t.b.data());
    EXPECT_EQ(t.b, want);
    EXPECT_EQ(t.b[20], 0xFF);

    // 4202: Name's slot +8, the byte +10 unchanged; 4203 reply: the byte +8 unchanged.
    const Wire sub = Wire(4202, 11).u16(8, 0).u8(10, 0xFE).text(11, "n");
    built([] { return MsgBuild_TRACE_FML_TREE_GET_SUBITEMS_TYPE(0, "n", 0xFE); }, sub);
    EXPECT_TRUE(MsgCheck_TRACE_FML_TREE_GET_SUBITEMS_TYPE(sub.data(), 2));
    seed("trace_fml_get_subitems", sub);
    built([] { return MsgBuild_TRACE_FML_TREE_ADD_FILE_RET_TYPE(0, 0x1F7); },
          Wire(4203, 9, 0x40).u8(8, 0xF7));
    // 4206: two texts.
    const Wire proc = Wire(4206, 12).u16(8, 0).u16(10, 4).text(12, "a.f").text(16, "main");
    built([] { return MsgBuild_TRACE_PROCEDURE_REQ_TYPE(0, "a.f", "main"); }, proc);
    EXPECT_TRUE(MsgCheck_TRACE_PROCEDURE_REQ_TYPE(proc.data(), proc.var(12)));
    seed("trace_procedure_req", proc);
    refused([] { return MsgBuild_TRACE_SOURCE_FILE_REQ_TYPE(0, nullptr); },
            "MSG_TRACE_SOURCE_FILE_REQ_TYPE: FileName can not be null");
}

TEST_F(TraceTree, DictionaryBytesStartOnAFourByteOffset) {
    // 4123 request: the Text bytes from message offset 16 (variable offset 3), GlobalDict +12.
    const int8_t text[3] = {'a', 0, -1};
    const Wire none = Wire(4123, 13).u16(8, 3).u16(10, 0).u8(12, 1).put(13, 0, 3);
    ASSERT_EQ(none.b.size(), 16u);
    built([] { return MsgBuild_TRACE_SAVE_DICT_TYPE(0, 0, nullptr, 7); }, none);
    EXPECT_TRUE(MsgCheck_TRACE_SAVE_DICT_TYPE(none.data(), 3));
    const Wire three = Wire(4123, 13)
                           .u16(8, 3)
                           .u16(10, 3)
                           .u8(12, 0)
                           .raw(13, std::string(3, '\0'))
                           .raw(16, std::string("a\0\xFF", 3));
    built([&] { return MsgBuild_TRACE_SAVE_DICT_TYPE(0, 3, text, 0); }, three);
    seed("trace_save_dict", three);
    std::vector<int8_t> many(15131, 1);
    EXPECT_EQ(size_of([&] { return MsgBuild_TRACE_SAVE_DICT_TYPE(0, 15130, many.data(), 0); }),
              15146u);
    refused([&] { return MsgBuild_TRACE_SAVE_DICT_TYPE(0, 15131, many.data(), 0); },
            "MSG_TRACE_SAVE_DICT_TYPE: message size to big");
    // 4123 reply: Text at variable offset 0, Type at 4 after three bytes.
    const int8_t type[1] = {2};
    const Wire ret = Wire(4123, 16, 0x40)
                         .u16(8, 0)
                         .u16(10, 3)
                         .u16(12, 4)
                         .u16(14, 1)
                         .raw(16, std::string("a\0\xFF", 3))
                         .u8(19, 0)
                         .u8(20, 2);
    built([&] { return MsgBuild_TRACE_SAVE_DICT_RET_TYPE(0, 3, text, 1, type); }, ret);
    EXPECT_TRUE(MsgCheck_TRACE_SAVE_DICT_RET_TYPE(ret.data(), 5));
    seed("trace_save_dict_ret", ret);
}

TEST_F(TraceTree, HeaderOnlyVariantsTakeNothingBehindTheHeader) {
    const debugger_proven::HeaderOnly rows[] = {
        HEADER_ONLY(TRACE_SET_BP_TEXT_NMB_RET_TYPE, 4059, 0x40),
        HEADER_ONLY(TRACE_GET_TRACE_SEQ_BEG_TYPE, 4060, 0),
        HEADER_ONLY(TRACE_GET_TRACE_EXEC_IGNORE_TYPE, 4061, 0),
        HEADER_ONLY(TRACE_SET_TRACE_SEQ_BEG_RET_TYPE, 4062, 0x40),
        HEADER_ONLY(TRACE_SET_TRACE_EXEC_IGNORE_RET_TYPE, 4063, 0x40),
        HEADER_ONLY(TRACE_SAVE_TYPE, 4064, 0),
        HEADER_ONLY(TRACE_SAVE_RET_TYPE, 4064, 0x40),
        HEADER_ONLY(TRACE_LOAD_RET_TYPE, 4065, 0x40),
        HEADER_ONLY(TRACE_LOCK_TYPE, 4068, 0),
        HEADER_ONLY(TRACE_UNLOCK_TYPE, 4069, 0),
        HEADER_ONLY(TRACE_ADD_REP_BREAK_RET_TYPE, 4073, 0x40),
        HEADER_ONLY(TRACE_VAR_WND_INIT_TYPE, 4101, 0),
        HEADER_ONLY(TRACE_VAR_WND_INIT_RET_TYPE, 4101, 0x40),
        HEADER_ONLY(TRACE_VAR_TREE_GET_SUBITEMS_RET_TYPE, 4102, 0x40),
        HEADER_ONLY(TRACE_VAR_TREE_REFRESH_TYPE, 4103, 0),
        HEADER_ONLY(TRACE_VAR_TREE_ITEM_UPDATE_RET_TYPE, 4104, 0x40),
        HEADER_ONLY(TRACE_VAR_TREE_SET_VAR_BP_RET_TYPE, 4106, 0x40),
        HEADER_ONLY(TRACE_VAR_TREE_DEL_VAR_BP_RET_TYPE, 4107, 0x40),
        HEADER_ONLY(TRACE_VAR_BP_EDIT_GET_TEXT_RET_TYPE, 4108, 0x40),
        HEADER_ONLY(TRACE_VAR_BP_EDIT_TEXT_RESET_TYPE, 4110, 0),
        HEADER_ONLY(TRACE_VAR_BP_EDIT_TEXT_UPDATE_TYPE, 4111, 0),
        HEADER_ONLY(TRACE_VAR_TREE_DEL_ONE_VAR_BP_RET_TYPE, 4113, 0x40),
        HEADER_ONLY(TRACE_VAR_TREE_DEL_ALL_VAR_BP_RET_TYPE, 4118, 0x40),
        HEADER_ONLY(TRACE_VAR_BP_TYPE_ALL_DEL_RET_TYPE, 4119, 0x40),
        HEADER_ONLY(TRACE_VAR_TREE_BP_ADD_RET_TYPE, 4120, 0x40),
        HEADER_ONLY(TRACE_VAR_TREE_BP_EDIT_RET_TYPE, 4121, 0x40),
        HEADER_ONLY(TRACE_FML_TREE_INIT_DLG_TYPE, 4200, 0),
        HEADER_ONLY(TRACE_FML_TREE_INIT_DLG_RET_TYPE, 4200, 0x40),
        HEADER_ONLY(TRACE_FML_TREE_GET_SUBITEMS_RET_TYPE, 4202, 0x40),
        HEADER_ONLY(TRACE_SOURCE_FILE_REQ_RET_TYPE, 4204, 0x40),
        HEADER_ONLY(TRACE_PROCEDURE_REQ_RET_TYPE, 4206, 0x40),
    };
    for (const auto& r : rows)
        header_only(r.check, r.number, r.flags, r.name);
    seed("trace_lock", Wire(4068, 8));
}

} // namespace
