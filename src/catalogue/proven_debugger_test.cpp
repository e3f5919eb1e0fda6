// The formula debugger's session, watch, call-stack, source, breakpoint and comment messages:
// each message written out from its layout and held against the check and the builder.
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

class Debugger : public Fixture {};

const int32_t kFilter[4] = {11, -2, 0x01020304, 7};

// 4002 request: StopPoint +8, two i32, the four filter values at +20..+35, StrResult's slot at
// +36, ClearPos at +38, the text behind the 39 fixed bytes.
Wire activate(uint32_t stop) {
    Wire w(4002, 39);
    w.u32(8, stop).u32(12, 12).u32(16, 16);
    for (int i = 0; i < 4; ++i)
        w.u32(20 + 4 * i, static_cast<uint32_t>(kFilter[i]));
    return w.u16(36, 0).u8(38, 1).text(39, "ab");
}

TEST_F(Debugger, ActivateCarriesFourFilterValuesAndTestsStopPointFirst) {
    for (uint32_t stop : {0u, 1u, 2u}) {
        const Wire w = activate(stop);
        built([&] { return MsgBuild_TRACE_ACTIVATE_TYPE(0, stop, 12, 16, 4, kFilter, "ab", 7); },
              w);
        EXPECT_TRUE(MsgCheck_TRACE_ACTIVATE_TYPE(w.data(), w.var(39)));
    }
    seed("debugger_activate", activate(2));
    fails(MsgCheck_TRACE_ACTIVATE_TYPE, activate(3), 39,
          {"MSG_TRACE_ACTIVATE_TYPE: StopPoint invalid value 3"});
    fails(MsgCheck_TRACE_ACTIVATE_TYPE, activate(0xFFFFFFFF), 39,
          {"MSG_TRACE_ACTIVATE_TYPE: StopPoint invalid value -1"});

    // The array's pointer, then its count, then (strided) its entry size, then StrResult.
    refused([] { return MsgBuild_TRACE_ACTIVATE_TYPE(0, 9, 0, 0, 3, nullptr, nullptr, 0); },
            "MSG_TRACE_ACTIVATE_TYPE: TabFilterValues can not be null");
    refused([] { return MsgBuild_TRACE_ACTIVATE_TYPE(0, 9, 0, 0, 3, kFilter, nullptr, 0); },
            "MSG_TRACE_ACTIVATE_TYPE: size TabFilterValues must be 4");
    refused(
        [] { return MsgBuildStrided_TRACE_ACTIVATE_TYPE(0, 9, 0, 0, 4, kFilter, 3, nullptr, 0); },
        "MSG_TRACE_ACTIVATE_TYPE: TabFilterValues wrong entry size");
    refused([] { return MsgBuild_TRACE_ACTIVATE_TYPE(0, 9, 0, 0, 4, kFilter, nullptr, 0); },
            "MSG_TRACE_ACTIVATE_TYPE: StrResult can not be null");
    // StopPoint is tested before any field is stored, so before a text that cannot fit.
    const std::string big(16000, 'r');
    refused([&] { return MsgBuild_TRACE_ACTIVATE_TYPE(0, 3, 0, 0, 4, kFilter, big.c_str(), 0); },
            "MSG_TRACE_ACTIVATE_TYPE: StopPoint invalid value 3");
    refused([] { return MsgBuild_TRACE_ACTIVATE_TYPE(0, 0xFFFFFFFF, 0, 0, 4, kFilter, "", 0); },
            "MSG_TRACE_ACTIVATE_TYPE: StopPoint invalid value -1");
}

TEST_F(Debugger, ActivateReplyIsAlways29Bytes) {
    Wire w(4002, 29, 0x40);
    w.u32(8, 5);
    for (int i = 0; i < 4; ++i)
        w.u32(12 + 4 * i, static_cast<uint32_t>(kFilter[i]));
    w.u8(28, 1);
    built([] { return MsgBuild_TRACE_ACTIVATE_RET_TYPE(0, 5, 4, kFilter, 0x100 + 2); }, w);
    EXPECT_TRUE(MsgCheck_TRACE_ACTIVATE_RET_TYPE(w.data(), 0));
    seed("debugger_activate_ret", w);
    // Strided over records of two i32: the first of each record is taken.
    const int32_t rec[8] = {kFilter[0], 99, kFilter[1], 99, kFilter[2], 99, kFilter[3], 99};
    built([&] { return MsgBuildStrided_TRACE_ACTIVATE_RET_TYPE(0, 5, 4, rec, 8, 2); }, w);
    refused([] { return MsgBuild_TRACE_ACTIVATE_RET_TYPE(0, 5, 3, kFilter, 0); },
            "MSG_TRACE_ACTIVATE_RET_TYPE: size TabFilterValues must be 4");
    refused([] { return MsgBuild_TRACE_ACTIVATE_RET_TYPE(0, 5, 4, nullptr, 0); },
            "MSG_TRACE_ACTIVATE_RET_TYPE: TabFilterValues can not be null");
    refused([] { return MsgBuildStrided_TRACE_ACTIVATE_RET_TYPE(0, 5, 4, kFilter, 0, 0); },
            "MSG_TRACE_ACTIVATE_RET_TYPE: TabFilterValues wrong entry size");
    // Nothing follows the fixed part; the filter values are never tested.
    Wire extra = w;
    fails(MsgCheck_TRACE_ACTIVATE_RET_TYPE, extra.u8(29, 0), 29,
          {"MSG_TRACE_ACTIVATE_RET_TYPE: - incorrect message size"});
    Wire unflagged = w;
    fails(MsgCheck_TRACE_ACTIVATE_RET_TYPE, unflagged.u16(4, 0), 29,
          {"MSG_TRACE_ACTIVATE_RET_TYPE: FLAG_IS_RET_TYPE required"});
}

// 4003 reply and 4004 request share one layout: five i32, FontName's slot at +28, five bools
// at +30..+34, TabsStyle at +35, two bools at +36/+37, the name behind the 38 fixed bytes.
Wire settings(uint16_t flags, uint8_t tabs, const std::string& font) {
    Wire w(flags ? 4003 : 4004, 38, flags);
    for (int i = 0; i < 5; ++i)
        w.u32(8 + 4 * i, static_cast<uint32_t>(100 + i));
    w.u16(28, 0).u8(30, 1).u8(31, 0).u8(32, 1).u8(33, 1).u8(34, 0).u8(35, tabs);
    return w.u8(36, 1).u8(37, 0).text(38, font);
}

TEST_F(Debugger, SettingsTestTabsStyleAfterTheFontName) {
    using Build =
        void* (*)(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, const char*, int32_t,
                  int32_t, int32_t, int32_t, int32_t, uint32_t, int32_t, int32_t);
    struct Row {
        uint16_t flags;
        Build build;
        Checker check;
        std::string name;
    } rows[] = {
        {0x40, MsgBuild_TRACE_GET_INI_RET_TYPE, MsgCheck_TRACE_GET_INI_RET_TYPE,
         "MSG_TRACE_GET_INI_RET_TYPE"},
        {0, MsgBuild_TRACE_SET_INI_TYPE, MsgCheck_TRACE_SET_INI_TYPE, "MSG_TRACE_SET_INI_TYPE"},
    };
    const std::string big(16000, 'f');
    for (const Row& r : rows) {
        const Wire w = settings(r.flags, 3, "Mono");
        built(
            [&] {
                return r.build(0, 100, 101, 102, 103, 104, "Mono", 9, 0, 256 + 1, 1, 0, 3, 2, 0);
            },
            w);
        EXPECT_TRUE(r.check(w.data(), w.var(38))) << r.name;
        refused([&] { return r.build(0, 0, 0, 0, 0, 0, big.c_str(), 0, 0, 0, 0, 0, 4, 0, 0); },
                r.name + ": message size to big");
        refused([&] { return r.build(0, 0, 0, 0, 0, 0, "Mono", 0, 0, 0, 0, 0, 4, 0, 0); },
                r.name + ": TabsStyle invalid value 4");
        fails(r.check, settings(r.flags, 4, "Mono"), 38, {r.name + ": TabsStyle invalid value 4"});
        Wire bad_bool = settings(r.flags, 3, "");
        fails(r.check, bad_bool.u8(37, 2), 38, {r.name + ": ReportFiles invalid Bool value 2"});
    }
    seed("debugger_get_ini_ret", settings(0x40, 3, "Mono"));
    seed("debugger_set_ini", settings(0, 0, "Courier"));
}

// 4016: four i32, five text slots at +24..+33, flags u16 +34, Layer +36, i32 +40, Wdr +44.
Wire stack(const std::vector<std::string>& t, uint16_t flags, uint32_t layer) {
    Wire w(4016, 45);
    w.u32(8, 1).u32(12, 2).u32(16, 3).u32(20, 4);
    size_t at = 0;
    for (size_t i = 0; i < t.size(); ++i) {
        w.u16(24 + 2 * i, static_cast<uint16_t>(at));
        w.text(45 + at, t[i]);
        at += t[i].size() + 1;
    }
    return w.u16(34, flags).u32(36, layer).u32(40, 40).u8(44, 1);
}

TEST_F(Debugger, StackDataCopiesFiveTextsThenTestsFlagsAndLayer) {
    const std::vector<std::string> names = {"F", "file.fml", "proc", "TA", "FA"};
    const Wire w = stack(names, 4095, 11);
    built(
        [] {
            return MsgBuild_TRACE_STACK_DATA_TYPE(0, 1, 2, 3, 4, "F", "file.fml", "proc", "TA",
                                                  "FA", 4095, 11, 40, 3);
        },
        w);
    EXPECT_TRUE(MsgCheck_TRACE_STACK_DATA_TYPE(w.data(), w.var(45)));
    seed("debugger_stack_data", w);

    // Five texts of 15101 bytes with their NULs fill the message exactly; one more does not fit,
    // and that is found before flags and Layer are looked at.
    const std::string a(15000, 'a'), b(96, 'b'), b1(97, 'b');
    const Wire full = stack({a, b, "", "", ""}, 0, 0);
    ASSERT_EQ(full.b.size(), 15146u);
    built(
        [&] {
            return MsgBuild_TRACE_STACK_DATA_TYPE(0, 1, 2, 3, 4, a.c_str(), b.c_str(), "", "", "",
                                                  0, 0, 40, 1);
        },
        full);
    EXPECT_TRUE(MsgCheck_TRACE_STACK_DATA_TYPE(full.data(), full.var(45)));
    refused(
        [&] {
            return MsgBuild_TRACE_STACK_DATA_TYPE(0, 1, 2, 3, 4, a.c_str(), b1.c_str(), "", "", "",
                                                  4096, 12, 40, 1);
        },
        "MSG_TRACE_STACK_DATA_TYPE: message size to big");
    struct Bad {
        uint32_t flags, layer;
        const char* text;
    } bad[] = {{4096, 0, "MSG_TRACE_STACK_DATA_TYPE: flags invalid value 4096"},
               {0, 12, "MSG_TRACE_STACK_DATA_TYPE: Layer invalid value 12"},
               {0, 0xFFFFFFFF, "MSG_TRACE_STACK_DATA_TYPE: Layer invalid value -1"}};
    for (const Bad& x : bad) {
        refused(
            [&] {
                return MsgBuild_TRACE_STACK_DATA_TYPE(0, 0, 0, 0, 0, "", "", "", "", "", x.flags,
                                                      x.layer, 0, 0);
            },
            x.text);
        fails(MsgCheck_TRACE_STACK_DATA_TYPE,
              stack({"", "", "", "", ""}, static_cast<uint16_t>(x.flags), x.layer), 45, {x.text});
    }
    refused(
        [] {
            return MsgBuild_TRACE_STACK_DATA_TYPE(0, 0, 0, 0, 0, "", "", nullptr, "", "", 0, 0, 0,
                                                  0);
        },
        "MSG_TRACE_STACK_DATA_TYPE: ProcName can not be null");

    // Translation converts the five texts and nothing else.
    Wire t = stack({"\x86", "x", "y\x8D", "", "z"}, 7, 2);
    Bytes want = t.b;
    converted(want, 45);
    converted(want, 49);
    MsgTransToTerminalCodePage(t.b.data());
    EXPECT_EQ(t.b, want);
    EXPECT_NE(t.b[45], 0x86);
    seed("debugger_stack_data_mazovia", stack({"\x86", "x", "y\x8D", "", "z"}, 7, 2));
}

// 4022 reply: i32 +8, +12, Layer +16, i32 +20, two text slots +24/+26, Wdr +28.
TEST_F(Debugger, FileFormulaReplyTestsLayerBeforeItsTexts) {
    Wire w(4022, 29, 0x40);
    w.u32(8, 8).u32(12, 12).u32(16, 11).u32(20, 20).u16(24, 0).u16(26, 4).u8(28, 1);
    w.text(29, "TA2").text(33, "F");
    built([] { return MsgBuild_TRACE_FILE_FORMULA_REQ_RET_TYPE(0, 8, 12, 11, 20, "TA2", "F", 2); },
          w);
    EXPECT_TRUE(MsgCheck_TRACE_FILE_FORMULA_REQ_RET_TYPE(w.data(), w.var(29)));
    seed("debugger_file_formula_ret", w);
    const std::string big(16000, 't');
    refused(
        [&] {
            return MsgBuild_TRACE_FILE_FORMULA_REQ_RET_TYPE(0, 0, 0, 12, 0, big.c_str(), "", 0);
        },
        "MSG_TRACE_FILE_FORMULA_REQ_RET_TYPE: Layer invalid value 12");
    refused([] { return MsgBuild_TRACE_FILE_FORMULA_REQ_RET_TYPE(0, 0, 0, 0, 0, "", nullptr, 0); },
            "MSG_TRACE_FILE_FORMULA_REQ_RET_TYPE: FieldAcr can not be null");
    Wire bad = w;
    fails(MsgCheck_TRACE_FILE_FORMULA_REQ_RET_TYPE, bad.u32(16, 0xFFFFFFFF), 29,
          {"MSG_TRACE_FILE_FORMULA_REQ_RET_TYPE: Layer invalid value -1"});
}

using SizedText = void* (*)(int32_t, int32_t, uint32_t*, const char*);

// 4021, 4023, 4029 and 4043: i32 +8, the sized text's slot +12, the text behind 14 bytes.
TEST_F(Debugger, SizedTextsAreCutTo15131Bytes) {
    struct Row {
        uint16_t number;
        SizedText build;
        Checker check;
        std::string name, field;
    } rows[] = {
        {4021, MsgBuild_TRACE_DYNAMIC_FORMULA_DATA_TYPE, MsgCheck_TRACE_DYNAMIC_FORMULA_DATA_TYPE,
         "MSG_TRACE_DYNAMIC_FORMULA_DATA_TYPE", "Formula"},
        {4023, MsgBuild_TRACE_FILE_FORMULA_DATA_TYPE, MsgCheck_TRACE_FILE_FORMULA_DATA_TYPE,
         "MSG_TRACE_FILE_FORMULA_DATA_TYPE", "Formula"},
        {4029, MsgBuild_TRACE_COMPARE_TEXT_TYPE, MsgCheck_TRACE_COMPARE_TEXT_TYPE,
         "MSG_TRACE_COMPARE_TEXT_TYPE", "Formula"},
        {4043, MsgBuild_TRACE_COMMENT_DATA_TYPE, MsgCheck_TRACE_COMMENT_DATA_TYPE,
         "MSG_TRACE_COMMENT_DATA_TYPE", "Comment"},
    };
    const std::string big(20000, 'q');
    for (const Row& r : rows) {
        uint32_t size = 20000;
        const Wire full = Wire(r.number, 14).u32(8, 6).u16(12, 0).text(14, std::string(15131, 'q'));
        ASSERT_EQ(full.b.size(), 15146u);
        built([&] { return r.build(0, 6, &size, big.c_str()); }, full);
        EXPECT_EQ(size, 15131u) << r.name;
        EXPECT_TRUE(r.check(full.data(), full.var(14))) << r.name;

        size = 2;
        const Wire two = Wire(r.number, 14).u32(8, 1).u16(12, 0).text(14, "a=");
        built([&] { return r.build(0, 1, &size, "a=b"); }, two);
        EXPECT_EQ(size, 2u);
        seed(("debugger_sized_" + std::to_string(r.number)).c_str(), two);

        // The text is named before its size pointer.
        refused([&] { return r.build(0, 0, nullptr, nullptr); },
                r.name + ": " + r.field + " can not be null");
        refused([&] { return r.build(0, 0, nullptr, "x"); },
                r.name + ": pParamSize_" + r.field + " can not be null");
        // A text without its NUL fails the check.
        Wire cut = two;
        cut.b.pop_back();
        cut.u16(2, static_cast<uint16_t>(cut.b.size()));
        EXPECT_FALSE(r.check(cut.data(), cut.var(14))) << r.name;
    }
}

// 4025: the Text bytes' offset at +8 and length at +10, the bytes at variable offset 0.
TEST_F(Debugger, ListingTextBytesAreCutTo15134) {
    const std::string big(20000, '\xE5');
    uint32_t size = 20000;
    Wire full = Wire(4025, 12).u16(8, 0).u16(10, 15134).raw(12, std::string(15134, '\xE5'));
    ASSERT_EQ(full.b.size(), 15146u);
    built([&] { return MsgBuild_TRACE_SPIS_TEXT_TYPE(0, &size, big.data()); }, full);
    EXPECT_EQ(size, 15134u);
    EXPECT_TRUE(MsgCheck_TRACE_SPIS_TEXT_TYPE(full.data(), full.var(12)));
    const Wire three = Wire(4025, 12).u16(8, 0).u16(10, 3).raw(12, std::string("\0\x01\xFF", 3));
    size = 3;
    built([&] { return MsgBuild_TRACE_SPIS_TEXT_TYPE(0, &size, "\0\x01\xFF"); }, three);
    EXPECT_TRUE(MsgCheck_TRACE_SPIS_TEXT_TYPE(three.data(), 3));
    seed("debugger_spis_text", three);
    // Bytes reaching past the area fail; translation leaves them alone.
    EXPECT_FALSE(MsgCheck_TRACE_SPIS_TEXT_TYPE(three.data(), 2));
    Wire t = three;
    MsgTransToTerminalCodePage(t.b.data());
    EXPECT_EQ(t.b, three.b);
}

// 4027: i32 +8, +12, the table's offset +16 and count +18; rows of 8 bytes, Revision at 0,
// Wdr at 4 and three zero bytes.
Wire revisions(const std::vector<std::pair<int32_t, uint8_t>>& rows) {
    Wire w(4027, 20);
    w.u32(8, 8).u32(12, 12).u16(16, 0).u16(18, static_cast<uint16_t>(rows.size()));
    for (size_t i = 0; i < rows.size(); ++i)
        w.u32(20 + 8 * i, static_cast<uint32_t>(rows[i].first))
            .u8(24 + 8 * i, rows[i].second)
            .put(25 + 8 * i, 0, 3);
    return w;
}

TEST_F(Debugger, RevisionTableIsCutTo1890Rows) {
    const int32_t rev[3] = {7, -1, 0x10000};
    const uint8_t wdr[3] = {5, 0, 1};
    uint32_t n = 3;
    // A reused buffer full of 0xAA: the three bytes behind each Wdr must still come out 0.
    void* dirty = Amalloc(MSG_BUFFER_SIZE);
    std::memset(dirty, 0xAA, MSG_BUFFER_SIZE);
    Afree(dirty);
    const Wire w = revisions({{7, 1}, {-1, 0}, {0x10000, 1}});
    ASSERT_EQ(w.b.size(), 44u);
    built([&] { return MsgBuild_TRACE_SPIS_REVISION_TYPE(0, 8, 12, &n, rev, wdr); }, w);
    EXPECT_EQ(n, 3u);
    EXPECT_TRUE(MsgCheck_TRACE_SPIS_REVISION_TYPE(w.data(), w.var(20)));
    seed("debugger_revisions", w);

    n = 0;
    built([&] { return MsgBuild_TRACE_SPIS_REVISION_TYPE(0, 8, 12, &n, nullptr, nullptr); },
          revisions({}));
    EXPECT_TRUE(MsgCheck_TRACE_SPIS_REVISION_TYPE(revisions({}).data(), 0));

    std::vector<int32_t> many(2000, 3);
    std::vector<uint8_t> flags(2000, 1);
    n = 2000;
    built(
        [&] { return MsgBuild_TRACE_SPIS_REVISION_TYPE(0, 8, 12, &n, many.data(), flags.data()); },
        revisions(std::vector<std::pair<int32_t, uint8_t>>(1890, {3, 1})));
    EXPECT_EQ(n, 1890u);

    // Entry size of Revision, count pointer, entry size of Wdr, in that order.
    refused(
        [&] { return MsgBuildStrided_TRACE_SPIS_REVISION_TYPE(0, 0, 0, nullptr, rev, 3, wdr, 0); },
        "MSG_TRACE_SPIS_REVISION_TYPE: RevisionsTab_Revision wrong entry size");
    refused(
        [&] { return MsgBuildStrided_TRACE_SPIS_REVISION_TYPE(0, 0, 0, nullptr, rev, 4, wdr, 0); },
        "MSG_TRACE_SPIS_REVISION_TYPE: pParamSize_RevisionsTab_Revision can not be null");
    n = 1;
    refused([&] { return MsgBuildStrided_TRACE_SPIS_REVISION_TYPE(0, 0, 0, &n, rev, 4, wdr, 0); },
            "MSG_TRACE_SPIS_REVISION_TYPE: RevisionsTab_Wdr wrong entry size");
    EXPECT_EQ(n, 1u);

    // The check tests Wdr from the last row to the first.
    fails(MsgCheck_TRACE_SPIS_REVISION_TYPE, revisions({{1, 2}, {2, 1}, {3, 9}}), 20,
          {"MSG_TRACE_SPIS_REVISION_TYPE: RevisionsTab[2].Wdr invalid Bool value 9",
           "MSG_TRACE_SPIS_REVISION_TYPE: RevisionsTab[0].Wdr invalid Bool value 2"});
    Wire over = w;
    fails(MsgCheck_TRACE_SPIS_REVISION_TYPE, over.u16(18, 4), 20,
          {"MSG_TRACE_SPIS_REVISION_TYPE: RevisionsTab - incorrect size",
           "MSG_TRACE_SPIS_REVISION_TYPE: - incorrect message size"});
}

// 4030 and 4031 replies: i32 +8, i16 +12, IsBuffer +14, a byte +15, the table +16/+18 with rows
// of two i32.
Wire bpoints(uint16_t number, uint8_t b15, const std::vector<std::pair<int32_t, int32_t>>& rows) {
    Wire w(number, 20, 0x40);
    w.u32(8, 8).u16(12, 0xFFFE).u8(14, 1).u8(15, b15).u16(16, 0);
    w.u16(18, static_cast<uint16_t>(rows.size()));
    for (size_t i = 0; i < rows.size(); ++i)
        w.u32(20 + 8 * i, static_cast<uint32_t>(rows[i].first))
            .u32(24 + 8 * i, static_cast<uint32_t>(rows[i].second));
    return w;
}

TEST_F(Debugger, BreakpointListsCarryASizedTableOfTwoNumbers) {
    using Build = void* (*)(int32_t, int32_t, int32_t, int32_t, int32_t, uint32_t*, const int32_t*,
                            const int32_t*);
    using Strided = void* (*)(int32_t, int32_t, int32_t, int32_t, int32_t, uint32_t*,
                              const int32_t*, uint32_t, const int32_t*, uint32_t);
    struct Row {
        uint16_t number;
        Build build;
        Strided strided;
        Checker check;
        std::string name;
    } rows[] = {
        {4030, MsgBuild_TRACE_DYNAMIC_FORMULA_BPOINTS_REQ_RET_TYPE,
         MsgBuildStrided_TRACE_DYNAMIC_FORMULA_BPOINTS_REQ_RET_TYPE,
         MsgCheck_TRACE_DYNAMIC_FORMULA_BPOINTS_REQ_RET_TYPE,
         "MSG_TRACE_DYNAMIC_FORMULA_BPOINTS_REQ_RET_TYPE"},
        {4031, MsgBuild_TRACE_FILE_FORMULA_BPOINTS_REQ_RET_TYPE,
         MsgBuildStrided_TRACE_FILE_FORMULA_BPOINTS_REQ_RET_TYPE,
         MsgCheck_TRACE_FILE_FORMULA_BPOINTS_REQ_RET_TYPE,
         "MSG_TRACE_FILE_FORMULA_BPOINTS_REQ_RET_TYPE"},
    };
    const int32_t num[2] = {3, -4}, pos[2] = {100, 0x7FFFFFFF};
    for (const Row& r : rows) {
        uint32_t n = 2;
        const Wire w = bpoints(r.number, 0xAB, {{3, 100}, {-4, 0x7FFFFFFF}});
        built([&] { return r.build(0, 8, -2, 6, 0xAB, &n, num, pos); }, w);
        EXPECT_EQ(n, 2u);
        EXPECT_TRUE(r.check(w.data(), w.var(20))) << r.name;
        seed(("debugger_bpoints_" + std::to_string(r.number)).c_str(), w);
        // The check tests only the table's size.
        Wire over = w;
        fails(
            r.check, over.u16(18, 3), 20,
            {r.name + ": BreakPointsTab - incorrect size", r.name + ": - incorrect message size"});

        n = 0;
        built([&] { return r.build(0, 8, -2, 1, 0, &n, nullptr, nullptr); },
              bpoints(r.number, 0, {}));
        std::vector<int32_t> many(5000, 9);
        n = 5000;
        built([&] { return r.build(0, 8, -2, 1, 0, &n, many.data(), many.data()); },
              bpoints(r.number, 0, std::vector<std::pair<int32_t, int32_t>>(1890, {9, 9})));
        EXPECT_EQ(n, 1890u);

        refused([&] { return r.strided(0, 0, 0, 0, 0, nullptr, num, 3, pos, 0); },
                r.name + ": BreakPointsTab_BreakPointNumber wrong entry size");
        refused([&] { return r.strided(0, 0, 0, 0, 0, nullptr, num, 4, pos, 0); },
                r.name + ": pParamSize_BreakPointsTab_BreakPointNumber can not be null");
        n = 2;
        refused([&] { return r.strided(0, 0, 0, 0, 0, &n, num, 4, pos, 3); },
                r.name + ": BreakPointsTab_BreakPointPos wrong entry size");
        EXPECT_EQ(n, 2u);
        Wire flagless = bpoints(r.number, 0, {});
        fails(r.check, flagless.u16(4, 0), 20, {r.name + ": FLAG_IS_RET_TYPE required"});
    }
}

TEST_F(Debugger, BreakpointInfoArraysHaveNoVariableArea) {
    int8_t info[254];
    for (int i = 0; i < 254; ++i)
        info[i] = static_cast<int8_t>(i * 7);
    Wire fml(4052, 40, 0x40);
    for (int i = 0; i < 32; ++i)
        fml.u8(8 + i, static_cast<uint8_t>(i * 7));
    Wire var(4053, 262, 0x40);
    for (int i = 0; i < 254; ++i)
        var.u8(8 + i, static_cast<uint8_t>(i * 7));
    built([&] { return MsgBuild_TRACE_GET_FML_BREAKPOINTS_RET_TYPE(0, 32, info); }, fml);
    built([&] { return MsgBuild_TRACE_GET_VAR_BREAKPOINTS_RET_TYPE(0, 254, info); }, var);
    EXPECT_TRUE(MsgCheck_TRACE_GET_FML_BREAKPOINTS_RET_TYPE(fml.data(), 0));
    EXPECT_TRUE(MsgCheck_TRACE_GET_VAR_BREAKPOINTS_RET_TYPE(var.data(), 0));
    seed("debugger_fml_breakpoints", fml);
    seed("debugger_var_breakpoints", var);
    refused([&] { return MsgBuild_TRACE_GET_FML_BREAKPOINTS_RET_TYPE(0, 31, info); },
            "MSG_TRACE_GET_FML_BREAKPOINTS_RET_TYPE: size bpInfoTab must be 32");
    refused([&] { return MsgBuild_TRACE_GET_VAR_BREAKPOINTS_RET_TYPE(0, 32, info); },
            "MSG_TRACE_GET_VAR_BREAKPOINTS_RET_TYPE: size bpInfoTab must be 254");
    refused([] { return MsgBuild_TRACE_GET_FML_BREAKPOINTS_RET_TYPE(0, 32, nullptr); },
            "MSG_TRACE_GET_FML_BREAKPOINTS_RET_TYPE: bpInfoTab can not be null");
    refused([&] { return MsgBuildStrided_TRACE_GET_VAR_BREAKPOINTS_RET_TYPE(0, 254, info, 0); },
            "MSG_TRACE_GET_VAR_BREAKPOINTS_RET_TYPE: bpInfoTab wrong entry size");
    Wire extra = fml;
    fails(MsgCheck_TRACE_GET_FML_BREAKPOINTS_RET_TYPE, extra.u8(40, 0), 40,
          {"MSG_TRACE_GET_FML_BREAKPOINTS_RET_TYPE: - incorrect message size"});
}

// 4041: i32 +8, +12, the table +16/+18 of 4-byte rows.
TEST_F(Debugger, CommentOffsetsAreNamedByTheTable) {
    const int32_t off[2] = {0, 1234};
    uint32_t n = 2;
    const Wire w =
        Wire(4041, 20).u32(8, 1).u32(12, 2).u16(16, 0).u16(18, 2).u32(20, 0).u32(24, 1234);
    built([&] { return MsgBuild_TRACE_COMMENT_TAB_DATA_TYPE(0, 1, 2, &n, off); }, w);
    EXPECT_TRUE(MsgCheck_TRACE_COMMENT_TAB_DATA_TYPE(w.data(), w.var(20)));
    seed("debugger_comment_tab", w);
    std::vector<int32_t> many(5000, 0);
    n = 5000;
    void* m = MsgBuild_TRACE_COMMENT_TAB_DATA_TYPE(0, 1, 2, &n, many.data());
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(n, 3781u);
    EXPECT_EQ(wire_proven::bytes_of(m).size(), 15144u);
    Afree(m);
    refused([&] { return MsgBuildStrided_TRACE_COMMENT_TAB_DATA_TYPE(0, 1, 2, nullptr, off, 3); },
            "MSG_TRACE_COMMENT_TAB_DATA_TYPE: OffsetTab wrong entry size");
    refused([&] { return MsgBuild_TRACE_COMMENT_TAB_DATA_TYPE(0, 1, 2, nullptr, off); },
            "MSG_TRACE_COMMENT_TAB_DATA_TYPE: pParamSize_OffsetTab can not be null");
}

TEST_F(Debugger, StepAndBoolFieldsOfTheRequests) {
    // 4039: StopPoint tested after allocation, nothing left behind.
    built([] { return MsgBuild_TRACE_GO_TO_NEXT_LINE_TYPE(0, 2); }, Wire(4039, 12).u32(8, 2));
    refused([] { return MsgBuild_TRACE_GO_TO_NEXT_LINE_TYPE(0, 3); },
            "MSG_TRACE_GO_TO_NEXT_LINE_TYPE: StopPoint invalid value 3");
    fails(MsgCheck_TRACE_GO_TO_NEXT_LINE_TYPE, Wire(4039, 12).u32(8, 3), 12,
          {"MSG_TRACE_GO_TO_NEXT_LINE_TYPE: StopPoint invalid value 3"});
    seed("debugger_next_line", Wire(4039, 12).u32(8, 1));

    // 4010: the text's slot +8, Change +10, Tree +11.
    const Wire calc = Wire(4010, 12).u16(8, 0).u8(10, 1).u8(11, 0).text(12, "a+b");
    built([] { return MsgBuild_TRACE_WATCH_CALCULATE_TYPE(0, "a+b", 0x80, 0x100); }, calc);
    EXPECT_TRUE(MsgCheck_TRACE_WATCH_CALCULATE_TYPE(calc.data(), 4));
    seed("debugger_watch_calculate", calc);
    Wire tree = calc;
    fails(MsgCheck_TRACE_WATCH_CALCULATE_TYPE, tree.u8(11, 2), 12,
          {"MSG_TRACE_WATCH_CALCULATE_TYPE: Tree invalid Bool value 2"});

    // 4051: two i32, RpmName's slot +16, WasReport +18.
    const Wire rep = Wire(4051, 19).u32(8, 1).u32(12, 2).u16(16, 0).u8(18, 1).text(19, "r.rpm");
    built([] { return MsgBuild_TRACE_WAS_REPORT_TYPE(0, 1, 2, "r.rpm", 3); }, rep);
    EXPECT_TRUE(MsgCheck_TRACE_WAS_REPORT_TYPE(rep.data(), rep.var(19)));
    seed("debugger_was_report", rep);
    Wire bad = rep;
    fails(MsgCheck_TRACE_WAS_REPORT_TYPE, bad.u8(18, 2), 19,
          {"MSG_TRACE_WAS_REPORT_TYPE: WasReport invalid Bool value 2"});
    Wire flagged = rep;
    fails(MsgCheck_TRACE_WAS_REPORT_TYPE, flagged.u16(4, 0x40), 19,
          {"MSG_TRACE_WAS_REPORT_TYPE: FLAG_IS_RET_TYPE not allowed"});

    // 4000, 4001 and the header-only 4004 reply from their builders.
    built([] { return MsgBuild_TRACE_ON_TYPE(0, -5); }, Wire(4000, 12).u32(8, 0xFFFFFFFB));
    built([] { return MsgBuild_TRACE_OFF_TYPE(0, 0x200); }, Wire(4001, 9).u8(8, 0));
    built([] { return MsgBuild_TRACE_SET_INI_RET_TYPE(0); }, Wire(4004, 8, 0x40));
    built([] { return MsgBuild_FORMULA_ON_TYPE(0); }, Wire(4076, 8));
    fails(MsgCheck_TRACE_OFF_TYPE, Wire(4001, 9).u8(8, 2), 9,
          {"MSG_TRACE_OFF_TYPE: TraceOn invalid Bool value 2"});
    seed("debugger_trace_on", Wire(4000, 12).u32(8, 3));
}

TEST_F(Debugger, HeaderOnlyVariantsTakeNothingBehindTheHeader) {
    const debugger_proven::HeaderOnly rows[] = {
        HEADER_ONLY(TRACE_GET_INI_TYPE, 4003, 0),
        HEADER_ONLY(TRACE_SET_INI_RET_TYPE, 4004, 0x40),
        HEADER_ONLY(TRACE_WATCH_INI_TYPE, 4005, 0),
        HEADER_ONLY(TRACE_WATCH_INI_RET_TYPE, 4005, 0x40),
        HEADER_ONLY(TRACE_WATCH_CHANGE_RET_TYPE, 4006, 0x40),
        HEADER_ONLY(TRACE_WATCH_REDRAW_TYPE, 4007, 0),
        HEADER_ONLY(TRACE_WATCH_REDRAW_RET_TYPE, 4007, 0x40),
        HEADER_ONLY(TRACE_WATCH_DEL_RET_TYPE, 4009, 0x40),
        HEADER_ONLY(TRACE_SPIS_REVISIONS_REQ_RET_TYPE, 4026, 0x40),
        HEADER_ONLY(FORMULA_ON_TYPE, 4076, 0),
        HEADER_ONLY(TRACE_DEL_FORMULA_BP_ON_STACK_RET_TYPE, 4033, 0x40),
        HEADER_ONLY(TRACE_SET_FORMULA_BP_ON_STACK_RET_TYPE, 4035, 0x40),
        HEADER_ONLY(TRACE_DEL_ALL_FBP_TYPE, 4036, 0),
        HEADER_ONLY(TRACE_DEL_ALL_FBP_RET_TYPE, 4036, 0x40),
        HEADER_ONLY(TRACE_DEL_ALL_FBP_ON_FSTACK_RET_TYPE, 4037, 0x40),
        HEADER_ONLY(TRACE_GO_TO_CURSOR_FBP_ON_STACK_RET_TYPE, 4038, 0x40),
        HEADER_ONLY(TRACE_GO_TO_NEXT_LINE_RET_TYPE, 4039, 0x40),
        HEADER_ONLY(TRACE_COMMENT_REQ_RET_TYPE, 4042, 0x40),
        HEADER_ONLY(TRACE_DEL_FORMULA_BP_RET_TYPE, 4045, 0x40),
        HEADER_ONLY(TRACE_SET_FORMULA_BP_VAR_RET_TYPE, 4047, 0x40),
        HEADER_ONLY(TRACE_GO_TO_CURSOR_FBP_RET_TYPE, 4048, 0x40),
        HEADER_ONLY(TRACE_DEL_ALL_FBP_ON_SEL_BUF_RET_TYPE, 4049, 0x40),
        HEADER_ONLY(TRACE_GET_FML_BREAKPOINTS_TYPE, 4052, 0),
        HEADER_ONLY(TRACE_GET_VAR_BREAKPOINTS_TYPE, 4053, 0),
        HEADER_ONLY(TRACE_DEL_SELECTED_BP_RET_TYPE, 4055, 0x40),
        HEADER_ONLY(TRACE_GET_REP_BREAKPOINTS_TYPE, 4075, 0),
    };
    for (const auto& r : rows)
        header_only(r.check, r.number, r.flags, r.name);
    seed("debugger_del_all_fbp", Wire(4036, 8));
}

} // namespace
