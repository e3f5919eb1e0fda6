// Report-engine calls, trace lookups, report pages and report data, the clipboard, window
// settings and window control: each message written out from its layout and held against the
// check and the builder.
#include <string>
#include <vector>

#include "catalogue/proven_wire_testing.h"

namespace {

using wire_proven::Bytes;
using wire_proven::converted;
using wire_proven::Lines;
using wire_proven::seed;
using wire_proven::Wire;

using Checker = bool (*)(const void*, int32_t);
using HeaderBuild = void* (*)(int32_t);
using ValueBuild = void* (*)(int32_t, int32_t);

constexpr uint16_t kRet = 0x40;

class ReportEngine : public wire_proven::Proven {};

// --- Report generator (4900-4909) ---------------------------------------------------------

// 4901 and 4909 have odd fixed parts: the first text starts right behind them, with no pad.
TEST_F(ReportEngine, CallAndExportTextsStartAtTheOddFixedPart) {
    Wire call(4901, 17);
    call.u32(8, 5).u16(12, 0).u16(14, 2).u8(16, 1).text(17, "p").text(19, "t");
    ASSERT_EQ(call.b.size(), 21u);
    built([] { return MsgBuild_CR_CALL_TYPE(0, 5, "p", "t", 7); }, call);
    EXPECT_TRUE(MsgCheck_CR_CALL_TYPE(call.data(), call.var(17)));
    seed("report_cr_call", call);

    Wire exp(4909, 27);
    exp.u32(8, 1).u32(12, 2).u16(16, 0).u16(18, 2).u16(20, 3);
    exp.u8(22, 1).u8(23, 0).u8(24, 1).u8(25, 0).u8(26, 1);
    exp.text(27, "a").text(29, "").text(30, "t");
    ASSERT_EQ(exp.b.size(), 32u);
    // Any non-zero switch is stored as 1.
    built([] { return MsgBuild_CR_EXPORT_TYPE(0, 1, 2, "a", "", "t", 1, 0, 5, 0, 0x100 | 1); },
          exp);
    EXPECT_TRUE(MsgCheck_CR_EXPORT_TYPE(exp.data(), exp.var(27)));
    seed("report_cr_export", exp);

    // Wait is a Bool: 2 fails with the Bool text.
    Wire bad = exp;
    bad.u8(26, 2);
    EXPECT_EQ(lines_of([&] { EXPECT_FALSE(MsgCheck_CR_EXPORT_TYPE(bad.data(), bad.var(27))); }),
              Lines{"MSG_CR_EXPORT_TYPE: Wait invalid Bool value 2"});

    // A text with no room behind the odd fixed part: the area of 4901 is one byte short.
    Wire cut = call;
    cut.b.pop_back();
    cut.u16(2, static_cast<uint16_t>(cut.b.size()));
    EXPECT_FALSE(MsgCheck_CR_CALL_TYPE(cut.data(), cut.var(17)));

    refused([] { return MsgBuild_CR_EXPORT_TYPE(0, 1, 2, "a", nullptr, "t", 1, 0, 0, 0, 0); },
            "MSG_CR_EXPORT_TYPE: Name can not be null");
}

TEST_F(ReportEngine, DeclareParametersAndCopyFile) {
    Wire decl(4900, 16);
    decl.u16(8, 0).u16(10, 2).u16(12, 4).u16(14, 6);
    decl.text(16, "n").text(18, "f").text(20, "s").text(22, "u");
    built([] { return MsgBuild_CR_DECLARE_TYPE(0, "n", "f", "s", "u"); }, decl);
    EXPECT_TRUE(MsgCheck_CR_DECLARE_TYPE(decl.data(), decl.var(16)));
    seed("report_cr_declare", decl);

    // Four texts taking 15130 bytes with their NULs make 15146 bytes; one more byte is too big.
    const std::string user(15130 - 6 - 1, 'u');
    void* m = MsgBuild_CR_DECLARE_TYPE(0, "n", "f", "s", user.c_str());
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(wire_proven::bytes_of(m).size(), 15146u);
    EXPECT_TRUE(MsgCheck_CR_DECLARE_TYPE(m, 15130));
    Afree(m);
    const std::string more = user + "u";
    refused([&] { return MsgBuild_CR_DECLARE_TYPE(0, "n", "f", "s", more.c_str()); },
            "MSG_CR_DECLARE_TYPE: message size to big");

    Wire p1(4902, 20);
    p1.u32(8, 3).u32(12, 0xFFFFFFFFu).u16(16, 0).u16(18, 3).text(20, "ab").text(23, "c");
    built([] { return MsgBuild_CR_PARAMETER1_TYPE(0, 3, -1, "ab", "c"); }, p1);
    EXPECT_TRUE(MsgCheck_CR_PARAMETER1_TYPE(p1.data(), p1.var(20)));

    Wire p2(4903, 26);
    p2.u32(8, 1).u32(12, 2).u32(16, 3).u16(20, 0).u16(22, 1).u16(24, 2);
    p2.text(26, "").text(27, "").text(28, "v");
    built([] { return MsgBuild_CR_PARAMETER2_TYPE(0, 1, 2, 3, "", "", "v"); }, p2);
    EXPECT_TRUE(MsgCheck_CR_PARAMETER2_TYPE(p2.data(), p2.var(26)));
    seed("report_cr_parameter2", p2);

    Wire copy(4908, 12);
    copy.u16(8, 0).u16(10, 4).text(12, "/d/").text(16, "r.x");
    built([] { return MsgBuild_CR_COPY_FILE_TYPE(0, "/d/", "r.x"); }, copy);
    EXPECT_TRUE(MsgCheck_CR_COPY_FILE_TYPE(copy.data(), copy.var(12)));

    Wire cancel(4904, 12);
    cancel.u32(8, 77);
    built([] { return MsgBuild_CR_CANCEL_TYPE(0, 77); }, cancel);
    EXPECT_TRUE(MsgCheck_CR_CANCEL_TYPE(cancel.data(), 0));
}

// The 12-byte replies (and 4905/4906's answers of the logic) carry one i32 and no variable
// area: L = 0 passes, one byte more fails the size test; the three header-only requests.
TEST_F(ReportEngine, TwelveByteRepliesAndHeaderOnlyRequests) {
    struct Row {
        uint16_t number;
        ValueBuild build;
        Checker check;
        const char* name;
    } rows[] = {
        {4900, MsgBuild_CR_DECLARE_RET_TYPE, MsgCheck_CR_DECLARE_RET_TYPE,
         "MSG_CR_DECLARE_RET_TYPE"},
        {4901, MsgBuild_CR_CALL_RET_TYPE, MsgCheck_CR_CALL_RET_TYPE, "MSG_CR_CALL_RET_TYPE"},
        {4902, MsgBuild_CR_PARAMETER1_RET_TYPE, MsgCheck_CR_PARAMETER1_RET_TYPE,
         "MSG_CR_PARAMETER1_RET_TYPE"},
        {4903, MsgBuild_CR_PARAMETER2_RET_TYPE, MsgCheck_CR_PARAMETER2_RET_TYPE,
         "MSG_CR_PARAMETER2_RET_TYPE"},
        {4904, MsgBuild_CR_CANCEL_RET_TYPE, MsgCheck_CR_CANCEL_RET_TYPE, "MSG_CR_CANCEL_RET_TYPE"},
        {4905, MsgBuild_CR_GET_MAX_FILES_RET_TYPE, MsgCheck_CR_GET_MAX_FILES_RET_TYPE,
         "MSG_CR_GET_MAX_FILES_RET_TYPE"},
        {4906, MsgBuild_CR_GET_MAX_PARAMS_RET_TYPE, MsgCheck_CR_GET_MAX_PARAMS_RET_TYPE,
         "MSG_CR_GET_MAX_PARAMS_RET_TYPE"},
        {4907, MsgBuild_CR_SYSTEM_RET_TYPE, MsgCheck_CR_SYSTEM_RET_TYPE, "MSG_CR_SYSTEM_RET_TYPE"},
        {4908, MsgBuild_CR_COPY_FILE_RET_TYPE, MsgCheck_CR_COPY_FILE_RET_TYPE,
         "MSG_CR_COPY_FILE_RET_TYPE"},
        {4909, MsgBuild_CR_EXPORT_RET_TYPE, MsgCheck_CR_EXPORT_RET_TYPE, "MSG_CR_EXPORT_RET_TYPE"},
    };
    for (const Row& r : rows) {
        Wire w(r.number, 12, kRet);
        w.u32(8, 0x80000001u);
        built([&] { return r.build(0, static_cast<int32_t>(0x80000001u)); }, w);
        EXPECT_TRUE(r.check(w.data(), 0)) << r.name;
        Wire longer = w;
        longer.u8(12, 0);
        EXPECT_EQ(lines_of([&] { EXPECT_FALSE(r.check(longer.data(), 1)) << r.name; }),
                  Lines{std::string(r.name) + ": - incorrect message size"});
    }
    seed("report_cr_call_ret", Wire(4901, 12, kRet).u32(8, 1));

    header_only(MsgCheck_CR_GET_MAX_FILES_TYPE, 4905, 0, "MSG_CR_GET_MAX_FILES_TYPE");
    header_only(MsgCheck_CR_GET_MAX_PARAMS_TYPE, 4906, 0, "MSG_CR_GET_MAX_PARAMS_TYPE");
    header_only(MsgCheck_CR_SYSTEM_TYPE, 4907, 0, "MSG_CR_SYSTEM_TYPE");
    built([] { return MsgBuild_CR_SYSTEM_TYPE(0); }, Wire(4907, 8));
    built([] { return MsgBuild_CR_GET_MAX_FILES_TYPE(0); }, Wire(4905, 8));
}

// --- Trace lookups (4070, 4122, 4123) -----------------------------------------------------

TEST_F(ReportEngine, FormulaSynchLayer) {
    auto synch = [](uint32_t layer) {
        Wire w(4070, 29, kRet);
        w.u32(8, 1).u32(12, 2).u32(16, layer).u32(20, 4).u16(24, 0).u16(26, 2).u8(28, 1);
        return w.text(29, "T").text(31, "F");
    };
    const Wire ok = synch(11);
    built([] { return MsgBuild_TRACE_FILE_FORMULA_SYNCH_RET_TYPE(0, 1, 2, 11, 4, "T", "F", 9); },
          ok);
    EXPECT_TRUE(MsgCheck_TRACE_FILE_FORMULA_SYNCH_RET_TYPE(ok.data(), ok.var(29)));
    EXPECT_TRUE(MsgCheck_TRACE_FILE_FORMULA_SYNCH_RET_TYPE(synch(0).data(), 4));
    seed("trace_formula_synch_ret", ok);
    for (uint32_t layer : {12u, 0xFFFFFFFFu}) {
        const Wire w = synch(layer);
        const std::string text = "MSG_TRACE_FILE_FORMULA_SYNCH_RET_TYPE: Layer invalid value " +
                                 std::to_string(static_cast<int32_t>(layer));
        EXPECT_EQ(lines_of([&] {
                      EXPECT_FALSE(MsgCheck_TRACE_FILE_FORMULA_SYNCH_RET_TYPE(w.data(), 4));
                  }),
                  Lines{text});
        refused(
            [&] {
                return MsgBuild_TRACE_FILE_FORMULA_SYNCH_RET_TYPE(0, 1, 2, layer, 4, "T", "F", 1);
            },
            text);
    }

    Wire req(4070, 12);
    req.u16(8, 0).u16(10, 2).text(12, "f").text(14, "file");
    built([] { return MsgBuild_TRACE_FILE_FORMULA_SYNCH_TYPE(0, "f", "file"); }, req);
    EXPECT_TRUE(MsgCheck_TRACE_FILE_FORMULA_SYNCH_TYPE(req.data(), req.var(12)));
    seed("trace_formula_synch", req);
}

// 4122: Tab is placed first (message offset 28, the next multiple of 4 after 26), ItemName
// behind it; FilterType 1 to 4.
TEST_F(ReportEngine, AddToWatchTableBeforeItemName) {
    auto watch = [](uint32_t filter) {
        Wire w(4122, 26);
        w.u32(8, 1).u32(12, 2).u32(16, filter).u16(20, 2).u16(22, 2).u16(24, 10);
        w.u32(28, 7).u32(32, 0xFFFFFFFFu);
        return w.text(36, "x");
    };
    const int32_t tab[] = {7, -1};
    const Wire ok = watch(4);
    ASSERT_EQ(ok.b.size(), 38u);
    built([&] { return MsgBuild_TRACE_VAR_ADD2WATCH_TYPE(0, 1, 2, 4, 2, tab, "x"); }, ok);
    EXPECT_TRUE(MsgCheck_TRACE_VAR_ADD2WATCH_TYPE(ok.data(), ok.var(26)));
    EXPECT_TRUE(MsgCheck_TRACE_VAR_ADD2WATCH_TYPE(watch(1).data(), 12));
    seed("trace_add2watch", ok);
    for (uint32_t filter : {0u, 5u}) {
        const std::string text =
            "MSG_TRACE_VAR_ADD2WATCH_TYPE: FilterType invalid value " + std::to_string(filter);
        const Wire w = watch(filter);
        EXPECT_EQ(lines_of([&] { EXPECT_FALSE(MsgCheck_TRACE_VAR_ADD2WATCH_TYPE(w.data(), 12)); }),
                  Lines{text});
        refused([&] { return MsgBuild_TRACE_VAR_ADD2WATCH_TYPE(0, 1, 2, filter, 2, tab, "x"); },
                text);
    }
    // The strided form over {value, other} pairs takes every other value.
    const int32_t pairs[] = {7, 100, -1, 200};
    built([&] { return MsgBuildStrided_TRACE_VAR_ADD2WATCH_TYPE(0, 1, 2, 4, 2, pairs, 8, "x"); },
          ok);

    // Rows from message offset 28: 3779 rows and a one-letter name make 15146 bytes; 3780
    // rows fail whatever the text.
    const std::vector<int32_t> rows(3780, 3);
    void* m = MsgBuild_TRACE_VAR_ADD2WATCH_TYPE(0, 1, 2, 4, 3779, rows.data(), "x");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(wire_proven::bytes_of(m).size(), 15146u);
    EXPECT_TRUE(MsgCheck_TRACE_VAR_ADD2WATCH_TYPE(m, 15146 - 26));
    Afree(m);
    refused([&] { return MsgBuild_TRACE_VAR_ADD2WATCH_TYPE(0, 1, 2, 4, 3780, rows.data(), ""); },
            "MSG_TRACE_VAR_ADD2WATCH_TYPE: message size to big");

    Wire ret(4122, 10, kRet);
    ret.u16(8, 0).text(10, "watch");
    built([] { return MsgBuild_TRACE_VAR_ADD2WATCH_RET_TYPE(0, "watch"); }, ret);
    EXPECT_TRUE(MsgCheck_TRACE_VAR_ADD2WATCH_RET_TYPE(ret.data(), ret.var(10)));
}

// 4123: Text and Type are tables of single bytes: 4-aligned, no NUL.
TEST_F(ReportEngine, SaveDictByteTables) {
    // No bytes: the offset is the pad to message offset 16, 3; the area must be 3 bytes.
    Wire none(4123, 13);
    none.u16(8, 3).u16(10, 0).u8(12, 1).u8(15, 0);
    ASSERT_EQ(none.b.size(), 16u);
    built([] { return MsgBuild_TRACE_SAVE_DICT_TYPE(0, 0, nullptr, 2); }, none);
    EXPECT_TRUE(MsgCheck_TRACE_SAVE_DICT_TYPE(none.data(), 3));
    EXPECT_FALSE(MsgCheck_TRACE_SAVE_DICT_TYPE(none.data(), 0));
    EXPECT_FALSE(MsgCheck_TRACE_SAVE_DICT_TYPE(none.data(), 4));

    Wire req(4123, 13);
    req.u16(8, 3).u16(10, 2).u8(12, 0).raw(16, std::string("\x86\0", 2));
    const int8_t text[] = {static_cast<int8_t>(0x86), 0};
    built([&] { return MsgBuild_TRACE_SAVE_DICT_TYPE(0, 2, text, 0); }, req);
    EXPECT_TRUE(MsgCheck_TRACE_SAVE_DICT_TYPE(req.data(), req.var(13)));
    seed("trace_save_dict", req);

    // At most 15130 bytes from message offset 16.
    const std::vector<int8_t> dict(15131, 'd');
    void* m = MsgBuild_TRACE_SAVE_DICT_TYPE(0, 15130, dict.data(), 0);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(wire_proven::bytes_of(m).size(), 15146u);
    EXPECT_TRUE(MsgCheck_TRACE_SAVE_DICT_TYPE(m, 15146 - 13));
    Afree(m);
    refused([&] { return MsgBuild_TRACE_SAVE_DICT_TYPE(0, 15131, dict.data(), 0); },
            "MSG_TRACE_SAVE_DICT_TYPE: message size to big");

    // The reply: 3 bytes of Text at 16 put Type at 20 (offset 4).
    Wire ret(4123, 16, kRet);
    ret.u16(8, 0).u16(10, 3).u16(12, 4).u16(14, 1).raw(16, "abc").u8(20, 0x92);
    ASSERT_EQ(ret.b.size(), 21u);
    const int8_t t[] = {'a', 'b', 'c'};
    const int8_t ty[] = {static_cast<int8_t>(0x92)};
    built([&] { return MsgBuild_TRACE_SAVE_DICT_RET_TYPE(0, 3, t, 1, ty); }, ret);
    EXPECT_TRUE(MsgCheck_TRACE_SAVE_DICT_RET_TYPE(ret.data(), ret.var(16)));
    seed("trace_save_dict_ret", ret);
    // Type past the area fails its table test.
    Wire over = ret;
    over.u16(14, 2);
    EXPECT_EQ(lines_of([&] {
                  EXPECT_FALSE(MsgCheck_TRACE_SAVE_DICT_RET_TYPE(over.data(), over.var(16)));
              }),
              (Lines{"MSG_TRACE_SAVE_DICT_RET_TYPE: Type - incorrect size",
                     "MSG_TRACE_SAVE_DICT_RET_TYPE: - incorrect message size"}));
    // A strided byte table with stride 0 is refused by its name.
    refused([&] { return MsgBuildStrided_TRACE_SAVE_DICT_TYPE(0, 2, text, 0, 0); },
            "MSG_TRACE_SAVE_DICT_TYPE: Text wrong entry size");
    // Nothing of a byte table is translated.
    Bytes before = ret.b;
    MsgTransToTerminalCodePage(ret.b.data());
    EXPECT_EQ(ret.b, before);
}

// --- Report pages and report data (1625-1667) ---------------------------------------------

TEST_F(ReportEngine, HeaderOnlyMarks) {
    struct Row {
        uint16_t number;
        HeaderBuild build;
        Checker check;
        const char* name;
    } rows[] = {
        {1629, MsgBuild_REP_DATA_CR_MARK_TYPE, MsgCheck_REP_DATA_CR_MARK_TYPE,
         "MSG_REP_DATA_CR_MARK_TYPE"},
        {1630, MsgBuild_REP_DATA_LF_MARK_TYPE, MsgCheck_REP_DATA_LF_MARK_TYPE,
         "MSG_REP_DATA_LF_MARK_TYPE"},
        {1636, MsgBuild_REP_DATA_FLEFT_CHR_TYPE, MsgCheck_REP_DATA_FLEFT_CHR_TYPE,
         "MSG_REP_DATA_FLEFT_CHR_TYPE"},
        {1637, MsgBuild_REP_DATA_FRIGHT_CHR_TYPE, MsgCheck_REP_DATA_FRIGHT_CHR_TYPE,
         "MSG_REP_DATA_FRIGHT_CHR_TYPE"},
        {1638, MsgBuild_REP_DATA_FCENTERJUSTIFY_CHR_TYPE, MsgCheck_REP_DATA_FCENTERJUSTIFY_CHR_TYPE,
         "MSG_REP_DATA_FCENTERJUSTIFY_CHR_TYPE"},
        {1639, MsgBuild_REP_DATA_FEND_CHR_TYPE, MsgCheck_REP_DATA_FEND_CHR_TYPE,
         "MSG_REP_DATA_FEND_CHR_TYPE"},
        {1642, MsgBuild_REP_DATA_FF_MARK_R_CHR_TYPE, MsgCheck_REP_DATA_FF_MARK_R_CHR_TYPE,
         "MSG_REP_DATA_FF_MARK_R_CHR_TYPE"},
        {1643, MsgBuild_REP_DATA_FF_MARK_L_CHR_TYPE, MsgCheck_REP_DATA_FF_MARK_L_CHR_TYPE,
         "MSG_REP_DATA_FF_MARK_L_CHR_TYPE"},
        {1644, MsgBuild_REP_DATA_INIT_MARK_CHR_TYPE, MsgCheck_REP_DATA_INIT_MARK_CHR_TYPE,
         "MSG_REP_DATA_INIT_MARK_CHR_TYPE"},
        {1645, MsgBuild_REP_DATA_FF_INIT_MARK_L_CHR_TYPE, MsgCheck_REP_DATA_FF_INIT_MARK_L_CHR_TYPE,
         "MSG_REP_DATA_FF_INIT_MARK_L_CHR_TYPE"},
        {1646, MsgBuild_REP_DATA_FF_INIT_MARK_R_CHR_TYPE, MsgCheck_REP_DATA_FF_INIT_MARK_R_CHR_TYPE,
         "MSG_REP_DATA_FF_INIT_MARK_R_CHR_TYPE"},
    };
    for (const Row& r : rows) {
        built([&] { return r.build(0); }, Wire(r.number, 8));
        header_only(r.check, r.number, 0, r.name);
        // The reply flag on a request is refused.
        EXPECT_FALSE(r.check(Wire(r.number, 8, kRet).data(), 0)) << r.name;
    }
    seed("report_lf_mark", Wire(1630, 8));
}

// 1647: ReportText's values start at message offset 20 (offset 3), at most 3781 of them.
TEST_F(ReportEngine, ReportTextRows) {
    Wire none(1647, 17);
    none.u32(8, 9).u16(12, 3).u16(14, 0).u8(16, 1).u8(19, 0);
    ASSERT_EQ(none.b.size(), 20u);
    uint32_t count = 0;
    built([&] { return MsgBuild_REP_DATA_TEXT_TYPE(0, 9, &count, nullptr, 4); }, none);
    EXPECT_EQ(count, 0u);
    EXPECT_TRUE(MsgCheck_REP_DATA_TEXT_TYPE(none.data(), 3));
    EXPECT_FALSE(MsgCheck_REP_DATA_TEXT_TYPE(none.data(), 0));

    Wire two(1647, 17);
    two.u32(8, 1).u16(12, 3).u16(14, 2).u8(16, 0).u32(20, 0x41).u32(24, 0x1234);
    const int32_t vals[] = {0x41, 0x1234};
    count = 2;
    built([&] { return MsgBuild_REP_DATA_TEXT_TYPE(0, 1, &count, vals, 0); }, two);
    EXPECT_EQ(count, 2u);
    EXPECT_TRUE(MsgCheck_REP_DATA_TEXT_TYPE(two.data(), two.var(17)));
    seed("report_text", two);
    // Stride 4 equals the plain form; stride 8 takes every other value; stride 3 is refused.
    const int32_t pairs[] = {0x41, -5, 0x1234, -6};
    count = 2;
    built([&] { return MsgBuildStrided_REP_DATA_TEXT_TYPE(0, 1, &count, vals, 4, 0); }, two);
    count = 2;
    built([&] { return MsgBuildStrided_REP_DATA_TEXT_TYPE(0, 1, &count, pairs, 8, 0); }, two);
    count = 2;
    refused([&] { return MsgBuildStrided_REP_DATA_TEXT_TYPE(0, 1, &count, vals, 3, 0); },
            "MSG_REP_DATA_TEXT_TYPE: ReportText wrong entry size");

    // 5000 values asked: 3781 kept and written back, 15144 bytes, Append set.
    std::vector<int32_t> many(5000);
    for (size_t i = 0; i < many.size(); ++i)
        many[i] = static_cast<int32_t>(i);
    count = 5000;
    void* m = MsgBuild_REP_DATA_TEXT_TYPE(0, 0, &count, many.data(), 1);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(count, 3781u);
    const Bytes b = wire_proven::bytes_of(m);
    ASSERT_EQ(b.size(), 15144u);
    EXPECT_EQ(b[12] | b[13] << 8, 3);
    EXPECT_EQ(b[14] | b[15] << 8, 3781);
    EXPECT_EQ(b[16], 1);
    EXPECT_EQ(b[20 + 4 * 3780] | b[21 + 4 * 3780] << 8, 3780);
    EXPECT_TRUE(MsgCheck_REP_DATA_TEXT_TYPE(m, 15144 - 17));
    Afree(m);
}

// 1658: text starts at offset 0 (message offset 52), at most 3773 values; align is tested
// before the values are placed, and a refused align leaves the caller's count alone.
TEST_F(ReportEngine, GraphicTextRows) {
    auto gr = [](uint32_t align) {
        Wire w(1658, 52);
        w.u64(8, 0x3FF0000000000000ull).u64(16, 0).u64(24, 0xBFF0000000000000ull).u64(32, 0);
        w.u32(40, align).u32(44, 6).u16(48, 0).u16(50, 2).u32(52, 0x42).u32(56, 0x43);
        return w;
    };
    const int32_t vals[] = {0x42, 0x43};
    uint32_t count = 2;
    const Wire ok = gr(5);
    built([&] { return MsgBuild_REP_DATA_GRTEXT_CHR_TYPE(0, 1.0, 0, -1.0, 0, 5, 6, &count, vals); },
          ok);
    EXPECT_TRUE(MsgCheck_REP_DATA_GRTEXT_CHR_TYPE(ok.data(), ok.var(52)));
    seed("report_grtext", ok);
    for (uint32_t align : {6u, 0xFFFFFFFFu}) {
        const std::string text = "MSG_REP_DATA_GRTEXT_CHR_TYPE: align invalid value " +
                                 std::to_string(static_cast<int32_t>(align));
        const Wire w = gr(align);
        EXPECT_EQ(lines_of([&] { EXPECT_FALSE(MsgCheck_REP_DATA_GRTEXT_CHR_TYPE(w.data(), 8)); }),
                  Lines{text});
        std::vector<int32_t> many(5000, 1);
        count = 5000;
        refused(
            [&] {
                return MsgBuild_REP_DATA_GRTEXT_CHR_TYPE(0, 1.0, 0, -1.0, 0, align, 6, &count,
                                                         many.data());
            },
            text);
        EXPECT_EQ(count, 5000u);
    }
    std::vector<int32_t> many(5000, 7);
    count = 5000;
    void* m = MsgBuild_REP_DATA_GRTEXT_CHR_TYPE(0, 0, 0, 0, 0, 0, 0, &count, many.data());
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(count, 3773u);
    const Bytes b = wire_proven::bytes_of(m);
    EXPECT_EQ(b.size(), 15144u);
    EXPECT_EQ(b[48] | b[49] << 8, 0);
    EXPECT_EQ(b[50] | b[51] << 8, 3773);
    Afree(m);
}

// The ruled values of the report records, in check and builder alike: each row a message with
// one value at one offset, the values that pass and those that fail.
TEST_F(ReportEngine, RecordValueRules) {
    struct Row {
        uint16_t number;
        uint16_t fixed;
        uint16_t at;
        Checker check;
        const char* text; // record text up to the value
        std::vector<uint32_t> pass, fail;
    } rows[] = {
        {1631,
         27,
         16,
         MsgCheck_REP_DATA_EXFONT_CHR_TYPE,
         "MSG_REP_DATA_EXFONT_CHR_TYPE: Type",
         {0, 255},
         {256, 0xFFFFFFFFu}},
        {1632,
         20,
         16,
         MsgCheck_REP_DATA_COLOR_CHR_TYPE,
         "MSG_REP_DATA_COLOR_CHR_TYPE: Type",
         {0, 0x37, 0xB7, 0x81},
         {0x08, 0x40, 0x100, 0xFFFFFFFFu}},
        {1633,
         60,
         44,
         MsgCheck_REP_DATA_BITMAP_CHR_TYPE,
         "MSG_REP_DATA_BITMAP_CHR_TYPE: Type",
         {0, 127},
         {128, 0xFFFFFFFFu}},
        {1634,
         12,
         8,
         MsgCheck_REP_DATA_EXCENTERJUSTIFY_CHR_TYPE,
         "MSG_REP_DATA_EXCENTERJUSTIFY_CHR_TYPE: Type",
         {0, 1},
         {2, 0xFFFFFFFFu}},
        {1635,
         60,
         44,
         MsgCheck_REP_DATA_IMAGE_CHR_TYPE,
         "MSG_REP_DATA_IMAGE_CHR_TYPE: Type",
         {0, 127},
         {128, 0xFFFFFFFFu}},
        {1657,
         46,
         36,
         MsgCheck_REP_DATA_GRFONT_CHR_TYPE,
         "MSG_REP_DATA_GRFONT_CHR_TYPE: attr",
         {0, 7},
         {8, 0xFFFFFFFFu}},
        {1660,
         12,
         8,
         MsgCheck_REP_DATA_TABLE_CHR_TYPE,
         "MSG_REP_DATA_TABLE_CHR_TYPE: on",
         {0, 1},
         {2, 0xFFFFFFFFu}},
        {1661,
         20,
         8,
         MsgCheck_REP_DATA_TABLE_HDR_CHR_TYPE,
         "MSG_REP_DATA_TABLE_HDR_CHR_TYPE: on",
         {0, 1},
         {2}},
        {1661,
         20,
         12,
         MsgCheck_REP_DATA_TABLE_HDR_CHR_TYPE,
         "MSG_REP_DATA_TABLE_HDR_CHR_TYPE: colspan",
         {0, 256},
         {257, 0xFFFFFFFFu}},
        {1661,
         20,
         16,
         MsgCheck_REP_DATA_TABLE_HDR_CHR_TYPE,
         "MSG_REP_DATA_TABLE_HDR_CHR_TYPE: align",
         {2},
         {3}},
        {1662,
         20,
         8,
         MsgCheck_REP_DATA_TABLE_CELL_CHR_TYPE,
         "MSG_REP_DATA_TABLE_CELL_CHR_TYPE: on",
         {1},
         {2}},
        {1662,
         20,
         12,
         MsgCheck_REP_DATA_TABLE_CELL_CHR_TYPE,
         "MSG_REP_DATA_TABLE_CELL_CHR_TYPE: colspan",
         {256},
         {257}},
        {1662,
         20,
         16,
         MsgCheck_REP_DATA_TABLE_CELL_CHR_TYPE,
         "MSG_REP_DATA_TABLE_CELL_CHR_TYPE: align",
         {0, 2},
         {3}},
        {1663,
         12,
         8,
         MsgCheck_REP_DATA_TABLE_ROW_CHR_TYPE,
         "MSG_REP_DATA_TABLE_ROW_CHR_TYPE: join",
         {0, 1},
         {2}},
        {1664,
         12,
         8,
         MsgCheck_REP_DATA_TABLE_BR_CHR_TYPE,
         "MSG_REP_DATA_TABLE_BR_CHR_TYPE: on",
         {0, 1},
         {2}},
        {1665,
         16,
         8,
         MsgCheck_REP_DATA_TABLE_COL_CHR_TYPE,
         "MSG_REP_DATA_TABLE_COL_CHR_TYPE: width",
         {0, 255},
         {256, 0xFFFFFFFFu}},
        {1665,
         16,
         12,
         MsgCheck_REP_DATA_TABLE_COL_CHR_TYPE,
         "MSG_REP_DATA_TABLE_COL_CHR_TYPE: wrap",
         {0xFFFFFFFFu, 0, 1},
         {0xFFFFFFFEu, 2}},
        {1666,
         40,
         36,
         MsgCheck_REP_DATA_BARCODE_CHR_TYPE,
         "MSG_REP_DATA_BARCODE_CHR_TYPE: Type",
         {1, 2, 3},
         {0, 4}},
    };
    for (const Row& r : rows) {
        // The other ruled fields of the message hold a passing value (0, or 1 for barcodes).
        auto msg = [&](uint32_t v) {
            Wire w(r.number, r.fixed);
            if (r.number == 1666 && r.at != 36)
                w.u32(36, 1);
            if (r.number == 1631)
                w.u16(24, 0).text(27, "f");
            if (r.number == 1657)
                w.u16(44, 0).text(46, "g");
            return w.u32(r.at, v);
        };
        for (uint32_t v : r.pass) {
            const Wire w = msg(v);
            EXPECT_TRUE(r.check(w.data(), w.var(r.fixed))) << r.text << " " << v;
        }
        for (uint32_t v : r.fail) {
            const Wire w = msg(v);
            const Lines got = lines_of([&] { EXPECT_FALSE(r.check(w.data(), w.var(r.fixed))); });
            EXPECT_EQ(got, Lines{std::string(r.text) + " invalid value " +
                                 std::to_string(static_cast<int32_t>(v))});
        }
    }
    seed("report_exfont", Wire(1631, 27).u32(16, 255).u16(24, 0).text(27, "Arial"));
    seed("report_table_col", Wire(1665, 16).u32(8, 255).u32(12, 0xFFFFFFFFu));
}

TEST_F(ReportEngine, RecordBuildersRefuseTheSameValues) {
    Wire color(1632, 20);
    color.u32(8, 1).u32(12, 2).u32(16, 0xB7);
    built([] { return MsgBuild_REP_DATA_COLOR_CHR_TYPE(0, 1, 2, 0xB7); }, color);
    refused([] { return MsgBuild_REP_DATA_COLOR_CHR_TYPE(0, 1, 2, 0x08); },
            "MSG_REP_DATA_COLOR_CHR_TYPE: Type invalid value 8");
    refused([] { return MsgBuild_REP_DATA_COLOR_CHR_TYPE(0, 1, 2, 0x80000000u); },
            "MSG_REP_DATA_COLOR_CHR_TYPE: Type invalid value -2147483648");
    seed("report_color", color);

    Wire hdr(1661, 20);
    hdr.u32(8, 1).u32(12, 256).u32(16, 2);
    built([] { return MsgBuild_REP_DATA_TABLE_HDR_CHR_TYPE(0, 1, 256, 2); }, hdr);
    refused([] { return MsgBuild_REP_DATA_TABLE_HDR_CHR_TYPE(0, 1, 257, 2); },
            "MSG_REP_DATA_TABLE_HDR_CHR_TYPE: colspan invalid value 257");
    refused([] { return MsgBuild_REP_DATA_TABLE_HDR_CHR_TYPE(0, 2, 0, 0); },
            "MSG_REP_DATA_TABLE_HDR_CHR_TYPE: on invalid value 2");

    Wire col(1665, 16);
    col.u32(8, 255).u32(12, 0xFFFFFFFFu);
    built([] { return MsgBuild_REP_DATA_TABLE_COL_CHR_TYPE(0, 255, -1); }, col);
    refused([] { return MsgBuild_REP_DATA_TABLE_COL_CHR_TYPE(0, 256, 0); },
            "MSG_REP_DATA_TABLE_COL_CHR_TYPE: width invalid value 256");
    refused([] { return MsgBuild_REP_DATA_TABLE_COL_CHR_TYPE(0, 0, -2); },
            "MSG_REP_DATA_TABLE_COL_CHR_TYPE: wrap invalid value -2");

    Wire bar(1666, 40);
    bar.u64(8, 0x4000000000000000ull).u64(16, 0).u64(24, 0).u32(32, 5).u32(36, 3);
    built([] { return MsgBuild_REP_DATA_BARCODE_CHR_TYPE(0, 2.0, 0, 0, 5, 3); }, bar);
    for (uint32_t t : {0u, 4u})
        refused([&] { return MsgBuild_REP_DATA_BARCODE_CHR_TYPE(0, 2.0, 0, 0, 5, t); },
                "MSG_REP_DATA_BARCODE_CHR_TYPE: Type invalid value " + std::to_string(t));

    Wire font(1631, 27);
    font.u64(8, 0).u32(16, 255).u32(20, 3).u16(24, 0).u8(26, 0xFE).text(27, "Arial");
    built([] { return MsgBuild_REP_DATA_EXFONT_CHR_TYPE(0, 0, 255, 3, "Arial", 0x1FE); }, font);
    refused([] { return MsgBuild_REP_DATA_EXFONT_CHR_TYPE(0, 0, 256, 3, "Arial", 0); },
            "MSG_REP_DATA_EXFONT_CHR_TYPE: Type invalid value 256");
}

// The terminal's calls on the page and bitmap files, and their replies.
TEST_F(ReportEngine, PageAndBitmapCalls) {
    // 1653 and 1654 as evalhost builds them, with pFlags 0: one i16 at 8.
    Wire ver(1653, 10);
    ver.u16(8, 0xFFFF);
    built([] { return MsgBuild_CALL_REP_TEST_VER_TYPE(0, -1); }, ver);
    EXPECT_TRUE(MsgCheck_CALL_REP_TEST_VER_TYPE(ver.data(), 0));
    seed("report_test_ver", ver);
    Wire del(1654, 10);
    del.u16(8, 0x1234);
    built([] { return MsgBuild_CALL_MARK_DELETE_TYPE(0, 0x51234); }, del);
    EXPECT_TRUE(MsgCheck_CALL_MARK_DELETE_TYPE(del.data(), 0));

    Wire verRet(1653, 10, kRet);
    verRet.u8(8, 0).u8(9, 1);
    built([] { return MsgBuild_CALL_REP_TEST_VER_RET_TYPE(0, 0, 2); }, verRet);
    EXPECT_TRUE(MsgCheck_CALL_REP_TEST_VER_RET_TYPE(verRet.data(), 0));

    // The 9-byte replies: wasError 2 fails with the Bool text.
    struct Row {
        uint16_t number;
        Checker check;
        const char* name;
    } rows[] = {
        {1625, MsgCheck_CALL_REINDEX_BITMAP_RET_TYPE, "MSG_CALL_REINDEX_BITMAP_RET_TYPE"},
        {1628, MsgCheck_CALL_READ_PAGE_RET_TYPE, "MSG_CALL_READ_PAGE_RET_TYPE"},
        {1648, MsgCheck_CALL_REINDEX_PAGES_RET_TYPE, "MSG_CALL_REINDEX_PAGES_RET_TYPE"},
        {1651, MsgCheck_CALL_READ_RAW_BITMAP_RET_TYPE, "MSG_CALL_READ_RAW_BITMAP_RET_TYPE"},
        {1654, MsgCheck_CALL_MARK_DELETE_RET_TYPE, "MSG_CALL_MARK_DELETE_RET_TYPE"},
    };
    for (const Row& r : rows) {
        EXPECT_TRUE(r.check(Wire(r.number, 9, kRet).u8(8, 1).data(), 0)) << r.name;
        const Wire bad = Wire(r.number, 9, kRet).u8(8, 2);
        EXPECT_EQ(lines_of([&] { EXPECT_FALSE(r.check(bad.data(), 0)); }),
                  Lines{std::string(r.name) + ": wasError invalid Bool value 2"});
    }
    built([] { return MsgBuild_CALL_READ_PAGE_RET_TYPE(0, 9); }, Wire(1628, 9, kRet).u8(8, 1));

    // 1655: a Text of 15118 bytes makes 15146 bytes; one more is too big.
    const std::string text(15118, 's');
    void* m = MsgBuild_CALL_REP_SEARCH_TYPE(0, 1, 2, 3, 4, text.c_str(), 1, 0, 1);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(wire_proven::bytes_of(m).size(), 15146u);
    EXPECT_TRUE(MsgCheck_CALL_REP_SEARCH_TYPE(m, 15146 - 27));
    Afree(m);
    const std::string longer(15119, 's');
    refused([&] { return MsgBuild_CALL_REP_SEARCH_TYPE(0, 1, 2, 3, 4, longer.c_str(), 1, 0, 1); },
            "MSG_CALL_REP_SEARCH_TYPE: message size to big");
    Wire search(1655, 27);
    search.u32(8, 1).u32(12, 2).u32(16, 3).u16(20, 4).u16(22, 0).u8(24, 1).u8(25, 0).u8(26, 1);
    search.text(27, "find");
    built([] { return MsgBuild_CALL_REP_SEARCH_TYPE(0, 1, 2, 3, 4, "find", 1, 0, 1); }, search);
    EXPECT_TRUE(MsgCheck_CALL_REP_SEARCH_TYPE(search.data(), search.var(27)));
    seed("report_search", search);

    // 1652: Raw at offset 0, at most 15134 bytes.
    std::vector<unsigned char> raw(20000, 0x86);
    uint32_t size = 20000;
    m = MsgBuild_RAW_BITMAP_DATA_TYPE(0, &size, raw.data());
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(size, 15134u);
    EXPECT_EQ(wire_proven::bytes_of(m).size(), 15146u);
    Afree(m);
    // Length 0: the bare fixed part, the data pointer not read.
    size = 0;
    built([&] { return MsgBuild_RAW_BITMAP_DATA_TYPE(0, &size, nullptr); },
          Wire(1652, 12).u16(8, 0).u16(10, 0));
    Wire bmp(1652, 12);
    bmp.u16(8, 0).u16(10, 2).raw(12, "\x86\x0D");
    size = 2;
    built([&] { return MsgBuild_RAW_BITMAP_DATA_TYPE(0, &size, raw.data()); },
          Wire(1652, 12).u16(8, 0).u16(10, 2).raw(12, "\x86\x86"));
    EXPECT_TRUE(MsgCheck_RAW_BITMAP_DATA_TYPE(bmp.data(), 2));
    seed("report_raw_bitmap", bmp);
    Bytes before = bmp.b;
    MsgTransToTerminalCodePage(bmp.b.data());
    EXPECT_EQ(bmp.b, before);
}

// --- Clipboard, window settings and window control ----------------------------------------

TEST_F(ReportEngine, CopyToClipboardColumnMap) {
    Wire two(2700, 20);
    two.u32(8, 63).u32(12, 0).u16(16, 0).u16(18, 2).u32(20, 5).u32(24, 6);
    const int32_t map[] = {5, 6};
    built([&] { return MsgBuild_COPY_TO_CLIPBOARD_TYPE(0, 63, 0, 2, map); }, two);
    EXPECT_TRUE(MsgCheck_COPY_TO_CLIPBOARD_TYPE(two.data(), two.var(20)));
    seed("clipboard_copy", two);
    Wire bad = two;
    bad.u32(8, 64);
    EXPECT_EQ(lines_of([&] { EXPECT_FALSE(MsgCheck_COPY_TO_CLIPBOARD_TYPE(bad.data(), 8)); }),
              Lines{"MSG_COPY_TO_CLIPBOARD_TYPE: copyParams invalid value 64"});
    refused([&] { return MsgBuild_COPY_TO_CLIPBOARD_TYPE(0, 64, 0, 2, map); },
            "MSG_COPY_TO_CLIPBOARD_TYPE: copyParams invalid value 64");

    std::vector<int32_t> cols(4000, 1);
    void* m = MsgBuild_COPY_TO_CLIPBOARD_TYPE(0, 0, 0, 3781, cols.data());
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(wire_proven::bytes_of(m).size(), 15144u);
    Afree(m);
    refused([&] { return MsgBuild_COPY_TO_CLIPBOARD_TYPE(0, 0, 0, 3782, cols.data()); },
            "MSG_COPY_TO_CLIPBOARD_TYPE: message size to big");
    // The size test comes before copyParams.
    refused([&] { return MsgBuild_COPY_TO_CLIPBOARD_TYPE(0, 64, 0, 4000, cols.data()); },
            "MSG_COPY_TO_CLIPBOARD_TYPE: message size to big");
    refused([&] { return MsgBuildStrided_COPY_TO_CLIPBOARD_TYPE(0, 63, 0, 2, map, 3); },
            "MSG_COPY_TO_CLIPBOARD_TYPE: ModelCol2Col wrong entry size");

    Wire ret(2700, 10, kRet);
    ret.u8(8, 1).u8(9, 0);
    built([] { return MsgBuild_COPY_TO_CLIPBOARD_RET_TYPE(0, 3, 0); }, ret);
    EXPECT_TRUE(MsgCheck_COPY_TO_CLIPBOARD_RET_TYPE(ret.data(), 0));
}

// The clipboard's byte fields: cut to the room behind the fixed part (and, for 2703, behind
// SelectWindowName's NUL), the cut length written back.
TEST_F(ReportEngine, ClipboardDataCutToTheRoom) {
    const std::vector<unsigned char> data(20000, 'd');
    uint32_t size = 20000;
    void* m = MsgBuild_CLIPBOARD_DATA_TYPE(0, 1, 2, 1, &size, data.data());
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(size, 15124u);
    Bytes b = wire_proven::bytes_of(m);
    EXPECT_EQ(b.size(), 15146u);
    EXPECT_EQ(b[18] | b[19] << 8, 0);
    EXPECT_EQ(b[20] | b[21] << 8, 15124);
    EXPECT_TRUE(MsgCheck_CLIPBOARD_DATA_TYPE(m, 15124));
    Afree(m);

    size = 20000;
    m = MsgBuild_CLIPBOARD_HEADERS_TYPE(0, 1, 0, &size, data.data());
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(size, 15128u);
    EXPECT_EQ(wire_proven::bytes_of(m).size(), 15146u);
    Afree(m);

    size = 20000;
    m = MsgBuild_CLIPBOARD_DATATYPES_TYPE(0, 1, 2, 1, 0, "win", &size, data.data());
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(size, 15146u - 24 - 4);
    b = wire_proven::bytes_of(m);
    EXPECT_EQ(b.size(), 15146u);
    EXPECT_EQ(b[18] | b[19] << 8, 0);
    EXPECT_EQ(b[20] | b[21] << 8, 4);
    EXPECT_EQ(b[22] | b[23] << 8, 15118);
    Afree(m);

    Wire small(2703, 24);
    small.u32(8, 1).u32(12, 2).u8(16, 1).u8(17, 0).u16(18, 0).u16(20, 2).u16(22, 3);
    small.text(24, "w").raw(26, std::string("\x86\x0D\x00", 3));
    size = 3;
    built(
        [&] {
            return MsgBuild_CLIPBOARD_DATATYPES_TYPE(0, 1, 2, 4, 0, "w", &size,
                                                     std::string("\x86\x0D\x00", 3).data());
        },
        small);
    EXPECT_EQ(size, 3u);
    EXPECT_TRUE(MsgCheck_CLIPBOARD_DATATYPES_TYPE(small.data(), small.var(24)));
    seed("clipboard_datatypes", small);
    // Only the window name is translated, not the bytes behind it.
    Wire trans = Wire(2703, 24).u16(18, 0).u16(20, 2).u16(22, 1).text(24, "\x86").raw(26, "\x86");
    Bytes want = trans.b;
    converted(want, 24);
    ASSERT_NE(want, trans.b);
    MsgTransToTerminalCodePage(trans.b.data());
    EXPECT_EQ(trans.b, want);

    Wire headers(2702, 18);
    headers.u32(8, 7).u8(12, 1).u16(14, 0).u16(16, 2).raw(18, "h1");
    size = 2;
    built([&] { return MsgBuild_CLIPBOARD_HEADERS_TYPE(0, 7, 1, &size, "h1"); }, headers);
    EXPECT_TRUE(MsgCheck_CLIPBOARD_HEADERS_TYPE(headers.data(), 2));
    seed("clipboard_headers", headers);

    Wire flush(2704, 14, kRet);
    flush.u32(8, 0).u16(12, 0).text(14, "auto");
    built([] { return MsgBuild_CLIPBOARD_DATA_FLUSH_RET_TYPE(0, 0, "auto"); }, flush);
    EXPECT_TRUE(MsgCheck_CLIPBOARD_DATA_FLUSH_RET_TYPE(flush.data(), flush.var(14)));
}

// 2406: Asc is tested from the last entry to the first; by-value count, at most 1891 entries.
TEST_F(ReportEngine, BrowseIndexAscColumn) {
    Wire two(2406, 12);
    two.u16(8, 0).u16(10, 2).u32(12, 7).u8(16, 1).u32(20, 0xFFFFFFFEu).u8(24, 0).u8(27, 0);
    const int32_t fields[] = {7, -2};
    const uint8_t asc[] = {3, 0};
    built([&] { return MsgBuild_CREATE_BROWSE_NDX_TYPE(0, 2, fields, asc); }, two);
    EXPECT_TRUE(MsgCheck_CREATE_BROWSE_NDX_TYPE(two.data(), two.var(12)));
    seed("browse_ndx_two", two);

    Wire bad = two;
    bad.u8(16, 2).u8(24, 5);
    EXPECT_EQ(lines_of([&] { EXPECT_FALSE(MsgCheck_CREATE_BROWSE_NDX_TYPE(bad.data(), 16)); }),
              (Lines{"MSG_CREATE_BROWSE_NDX_TYPE: FieldsTab[1].Asc invalid Bool value 5",
                     "MSG_CREATE_BROWSE_NDX_TYPE: FieldsTab[0].Asc invalid Bool value 2"}));

    built([] { return MsgBuild_CREATE_BROWSE_NDX_TYPE(0, 0, nullptr, nullptr); }, Wire(2406, 12));
    EXPECT_TRUE(MsgCheck_CREATE_BROWSE_NDX_TYPE(Wire(2406, 12).data(), 0));

    std::vector<int32_t> f(1892, 1);
    std::vector<uint8_t> a(1892, 1);
    void* m = MsgBuild_CREATE_BROWSE_NDX_TYPE(0, 1891, f.data(), a.data());
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(wire_proven::bytes_of(m).size(), 15140u);
    EXPECT_TRUE(MsgCheck_CREATE_BROWSE_NDX_TYPE(m, 15128));
    Afree(m);
    refused([&] { return MsgBuild_CREATE_BROWSE_NDX_TYPE(0, 1892, f.data(), a.data()); },
            "MSG_CREATE_BROWSE_NDX_TYPE: message size to big");
}

// The window types of 3401 (Type) and 3402 (WType), ScrollerType of 2605: check and builder.
TEST_F(ReportEngine, WindowTypesAndScrollerType) {
    auto zombie = [](uint32_t type) {
        return Wire(3401, 20).u32(8, 4).u8(12, 1).u8(13, 0).u16(14, 0).u32(16, type);
    };
    auto hdr = [](uint32_t type) {
        return Wire(3402, 21).u32(8, 4).u16(12, 0).u32(16, type).u8(20, 1).text(21, "T");
    };
    for (uint32_t t : {99u, 100u, 101u, 103u, 109u, 114u, 115u, 116u}) {
        const int32_t v = static_cast<int32_t>(t);
        built([&] { return MsgBuild_CLOSE_ZOMBIE_WND_TYPE(0, 4, 2, 0, v); }, zombie(t));
        EXPECT_TRUE(MsgCheck_CLOSE_ZOMBIE_WND_TYPE(zombie(t).data(), 0)) << t;
        built([&] { return MsgBuild_HDR_SET_TYPE(0, 4, "T", v, 9); }, hdr(t));
        EXPECT_TRUE(MsgCheck_HDR_SET_TYPE(hdr(t).data(), 2)) << t;
    }
    seed("window_zombie", zombie(114));
    seed("window_hdr_set", hdr(99));
    for (uint32_t t : {98u, 102u, 104u, 108u, 110u, 113u, 117u}) {
        const int32_t v = static_cast<int32_t>(t);
        const std::string z = "MSG_CLOSE_ZOMBIE_WND_TYPE: Type invalid value " + std::to_string(t);
        const std::string h = "MSG_HDR_SET_TYPE: WType invalid value " + std::to_string(t);
        EXPECT_EQ(
            lines_of([&] { EXPECT_FALSE(MsgCheck_CLOSE_ZOMBIE_WND_TYPE(zombie(t).data(), 0)); }),
            Lines{z});
        EXPECT_EQ(lines_of([&] { EXPECT_FALSE(MsgCheck_HDR_SET_TYPE(hdr(t).data(), 2)); }),
                  Lines{h});
        refused([&] { return MsgBuild_CLOSE_ZOMBIE_WND_TYPE(0, 4, 1, 0, v); }, z);
        refused([&] { return MsgBuild_HDR_SET_TYPE(0, 4, "T", v, 1); }, h);
    }
    // 3402 copies Title before it tests WType: a title too long for the message is reported
    // first.
    const std::string title(15200, 't');
    refused([&] { return MsgBuild_HDR_SET_TYPE(0, 4, title.c_str(), 102, 1); },
            "MSG_HDR_SET_TYPE: message size to big");

    auto keys = [](uint32_t scroller) {
        Wire w(2605, 27);
        w.u32(8, 1).u32(12, 2).u32(16, scroller).u8(20, 0xFF);
        for (size_t at = 21; at <= 26; ++at)
            w.u8(at, at & 1);
        return w;
    };
    for (uint32_t s : {66u, 83u}) {
        const int32_t v = static_cast<int32_t>(s);
        built(
            [&] {
                return MsgBuild_INI_WINDOW_SECTION_KEYS_READ_TYPE(0, 1, 2, v, 0x1FF, 5, 0, 5, 0, 5,
                                                                  0);
            },
            keys(s));
        EXPECT_TRUE(MsgCheck_INI_WINDOW_SECTION_KEYS_READ_TYPE(keys(s).data(), 0));
    }
    seed("window_section_keys", keys(83));
    for (uint32_t s : {65u, 67u, 84u}) {
        const int32_t v = static_cast<int32_t>(s);
        const std::string text =
            "MSG_INI_WINDOW_SECTION_KEYS_READ_TYPE: ScrollerType invalid value " +
            std::to_string(s);
        EXPECT_EQ(lines_of([&] {
                      EXPECT_FALSE(MsgCheck_INI_WINDOW_SECTION_KEYS_READ_TYPE(keys(s).data(), 0));
                  }),
                  Lines{text});
        refused(
            [&] {
                return MsgBuild_INI_WINDOW_SECTION_KEYS_READ_TYPE(0, 1, 2, v, 0, 0, 0, 0, 0, 0, 0);
            },
            text);
    }
}

TEST_F(ReportEngine, DummyWindowAndOtherWindowControl) {
    header_only(MsgCheck_DUMMYWINDOW_SET_RET_TYPE, 3300, kRet, "MSG_DUMMYWINDOW_SET_RET_TYPE");
    header_only(MsgCheck_DUMMYWINDOW_RESET_TYPE, 3301, 0, "MSG_DUMMYWINDOW_RESET_TYPE");
    header_only(MsgCheck_DUMMYWINDOW_RESET_RET_TYPE, 3301, kRet, "MSG_DUMMYWINDOW_RESET_RET_TYPE");
    built([] { return MsgBuild_DUMMYWINDOW_SET_RET_TYPE(0); }, Wire(3300, 8, kRet));
    built([] { return MsgBuild_DUMMYWINDOW_RESET_RET_TYPE(0); }, Wire(3301, 8, kRet));
    // The reply flag missing from a reply is refused.
    EXPECT_FALSE(MsgCheck_DUMMYWINDOW_RESET_RET_TYPE(Wire(3301, 8).data(), 0));

    Wire set(3300, 16);
    set.u32(8, 3).u16(12, 0).u16(14, 6).text(16, "Title").text(22, "");
    built([] { return MsgBuild_DUMMYWINDOW_SET_TYPE(0, 3, "Title", ""); }, set);
    EXPECT_TRUE(MsgCheck_DUMMYWINDOW_SET_TYPE(set.data(), set.var(16)));
    seed("dummywindow_set", set);

    // 3302, which evalhost handles: its initialiser clears the reply flag and keeps the rest.
    Wire enable(3302, 9, kRet | 0x100);
    enable.u8(8, 1);
    MsgInit_DUMMYWINDOW_BUTTON_ENABLE_TYPE(enable.b.data());
    EXPECT_EQ(enable.b[4] | enable.b[5] << 8, 0x100);
    EXPECT_TRUE(MsgCheck_DUMMYWINDOW_BUTTON_ENABLE_TYPE(enable.data(), 0));
    EXPECT_EQ(lines_of([&] {
                  EXPECT_FALSE(MsgCheck_DUMMYWINDOW_BUTTON_ENABLE_TYPE(enable.u8(8, 2).data(), 0));
              }),
              Lines{"MSG_DUMMYWINDOW_BUTTON_ENABLE_TYPE: Enable invalid Bool value 2"});

    Wire result(3502, 15);
    result.u16(8, 0).u16(10, 2).u16(12, 4).u8(14, 1).text(15, "a").text(17, "b").text(19, "c");
    built([] { return MsgBuild_RPM_COMPILE_SHOW_RESULT_TYPE(0, "a", "b", "c", 2); }, result);
    EXPECT_TRUE(MsgCheck_RPM_COMPILE_SHOW_RESULT_TYPE(result.data(), result.var(15)));
    refused([] { return MsgBuild_RPM_COMPILE_SHOW_RESULT_TYPE(0, "a", nullptr, "c", 0); },
            "MSG_RPM_COMPILE_SHOW_RESULT_TYPE: RpmFile can not be null");

    built([] { return MsgBuild_REFRESH_WND_TYPE(0, 2); }, Wire(1323, 9).u8(8, 1));
    built([] { return MsgBuild_SORT_COL_INFO_TYPE(0, -1, 0); },
          Wire(2802, 13).u32(8, 0xFFFFFFFFu).u8(12, 0));
    built([] { return MsgBuild_INI_FILE_SAVE_TYPE(0, 0, 9); }, Wire(2610, 10).u8(8, 0).u8(9, 1));
    // 2407's bytes carry their value unchanged.
    built([] { return MsgBuild_CAN_BE_IN_INDEX_TYPE(0, 0x1FF, 0x80); },
          Wire(2407, 10).u8(8, 0xFF).u8(9, 0x80));
    EXPECT_TRUE(MsgCheck_CAN_BE_IN_INDEX_TYPE(Wire(2407, 10).u8(8, 0xFF).data(), 0));
}

// With pFlags 0x400 a text is converted from the Windows code page; without it, copied as is.
TEST_F(ReportEngine, WindowsTextOnlyWithItsFlag) {
    Wire plain(3503, 10);
    plain.u16(8, 0).text(10, "\xB9");
    built([] { return MsgBuild_RPM_COMPILE_ERROR_TYPE(0, "\xB9"); }, plain);
    void* m = MsgBuild_RPM_COMPILE_ERROR_TYPE(0x400, "\xB9");
    ASSERT_NE(m, nullptr);
    char* conv = WindowsToZorvaString("\xB9");
    ASSERT_NE(conv, nullptr);
    Wire want(3503, 10);
    want.u16(8, 0).text(10, conv);
    Afree(conv);
    EXPECT_EQ(wire_proven::bytes_of(m), want.b);
    Afree(m);
}

// The translation converts every text of the report-engine and trace messages and leaves the
// values alone.
TEST(ProvenReportTranslate, TextsConvertedValuesKept) {
    Wire decl(4900, 16);
    decl.u16(8, 0).u16(10, 2).u16(12, 4).u16(14, 7);
    decl.text(16, "\x86").text(18, "\x8D").text(20, "\x92\x0D").text(23, "u");
    Bytes want = decl.b;
    for (size_t at : {16u, 18u, 20u})
        converted(want, at);
    ASSERT_NE(want, decl.b);
    MsgTransToTerminalCodePage(decl.b.data());
    EXPECT_EQ(decl.b, want);

    Wire synch(4070, 29, kRet);
    synch.u32(8, 0x86868686u).u32(16, 3).u16(24, 0).u16(26, 2).u8(28, 1);
    synch.text(29, "\x86").text(31, "\x0D");
    want = synch.b;
    converted(want, 29);
    converted(want, 31);
    MsgTransToTerminalCodePage(synch.b.data());
    EXPECT_EQ(synch.b, want);

    // 1647's ReportText values are no text.
    Wire text(1647, 17);
    text.u32(8, 0x86).u16(12, 3).u16(14, 1).u8(16, 1).u32(20, 0x0D86);
    want = text.b;
    MsgTransToTerminalCodePage(text.b.data());
    EXPECT_EQ(text.b, want);
}

} // namespace
