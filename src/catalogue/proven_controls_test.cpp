// Controls, fields, selection lists, tabs, buttons, windows, menus, the mouse, memo windows and
// help: each message written out from its layout and held against the check and the builder.
#include <string>
#include <vector>

#include "catalogue/build.h"
#include "catalogue/proven_wire_testing.h"

namespace {

using wire_proven::Bytes;
using wire_proven::Lines;
using wire_proven::seed;
using wire_proven::Wire;

constexpr uint16_t kRet = 0x40;

class Controls : public wire_proven::Proven {};

std::string invalid(const char* variant, const char* field, int32_t v) {
    return std::string(variant) + ": " + field + " invalid value " + std::to_string(v);
}

// 1298: Type must be 34, tested after its four texts.
TEST_F(Controls, FieldCtrlItemTypeAfterTexts) {
    Wire w(1298, 31);
    w.u32(8, 1).u32(12, 2).u32(16, 3).u8(20, 1).u16(22, 0).u16(24, 2).u16(26, 4).u16(28, 6);
    w.u8(30, 34).text(31, "i").text(33, "d").text(35, "c").text(37, "f");
    built([] { return MsgBuild_FIELD_CTRL_ITEM_TYPE(0, 1, 2, 3, 9, "i", "d", "c", "f", 34); }, w);
    EXPECT_TRUE(MsgCheck_FIELD_CTRL_ITEM_TYPE(w.data(), w.var(31)));
    seed("controls_field_ctrl_item", w);
    Wire bad = w;
    bad.u8(30, 35);
    EXPECT_EQ(
        lines_of([&] { EXPECT_FALSE(MsgCheck_FIELD_CTRL_ITEM_TYPE(bad.data(), bad.var(31))); }),
        Lines{invalid("MSG_FIELD_CTRL_ITEM_TYPE", "Type", 35)});
    refused([] { return MsgBuild_FIELD_CTRL_ITEM_TYPE(0, 1, 2, 3, 0, "i", "d", "c", "f", 33); },
            invalid("MSG_FIELD_CTRL_ITEM_TYPE", "Type", 33));
    const std::string big(15200, 'x');
    refused(
        [&] {
            return MsgBuild_FIELD_CTRL_ITEM_TYPE(0, 1, 2, 3, 0, "i", "d", "c", big.c_str(), 33);
        },
        "MSG_FIELD_CTRL_ITEM_TYPE: message size to big");
}

// 1301's sets, checked where each field stands.
TEST_F(Controls, FieldSelItemSets) {
    auto sel = [](uint32_t flags, uint32_t choice, uint8_t type, uint8_t final, uint8_t free) {
        Wire w(1301, 101);
        w.u32(72, flags).u16(78, 0).u16(80, 1).u16(82, 2).u32(84, choice);
        w.u8(88, type).u8(89, final).u8(90, free);
        return w.text(101, "").text(102, "").text(103, "");
    };
    const Wire ok = sel(0x7EFF, 4, 41, 20, 78);
    EXPECT_TRUE(MsgCheck_FIELD_SEL_ITEM_TYPE(ok.data(), 3));
    EXPECT_TRUE(MsgCheck_FIELD_SEL_ITEM_TYPE(sel(0, 0, 35, 33, 84).data(), 3));
    seed("controls_field_sel_item", ok);
    struct Case {
        Wire w;
        std::string text;
    } cases[] = {
        {sel(0x100, 0, 20, 20, 78), invalid("MSG_FIELD_SEL_ITEM_TYPE", "Flags", 0x100)},
        {sel(0x8000, 0, 20, 20, 78), invalid("MSG_FIELD_SEL_ITEM_TYPE", "Flags", 0x8000)},
        {sel(0, 5, 20, 20, 78), invalid("MSG_FIELD_SEL_ITEM_TYPE", "ChoiceType", 5)},
        {sel(0, 0, 31, 20, 78), invalid("MSG_FIELD_SEL_ITEM_TYPE", "Type", 31)},
        {sel(0, 0, 34, 20, 78), invalid("MSG_FIELD_SEL_ITEM_TYPE", "Type", 34)},
        {sel(0, 0, 20, 37, 78), invalid("MSG_FIELD_SEL_ITEM_TYPE", "FinalType", 37)},
        {sel(0, 0, 20, 20, 0), invalid("MSG_FIELD_SEL_ITEM_TYPE", "Free", 0)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(lines_of([&] { EXPECT_FALSE(MsgCheck_FIELD_SEL_ITEM_TYPE(c.w.data(), 3)); }),
                  Lines{c.text});
    auto build = [](int32_t flags, uint32_t type, int32_t free) {
        return MsgBuild_FIELD_SEL_ITEM_TYPE(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                            flags, 0, "", "", "", 4, type, 20, free, 0, 0, 0, 0, 0,
                                            0, 0);
    };
    built([&] { return build(0x7EFF, 41, 78); }, ok);
    refused([&] { return build(0x8100, 20, 78); },
            invalid("MSG_FIELD_SEL_ITEM_TYPE", "Flags", 0x8100));
    refused([&] { return build(0, 37, 78); }, invalid("MSG_FIELD_SEL_ITEM_TYPE", "Type", 37));
    refused([&] { return build(0, 20, 85); }, invalid("MSG_FIELD_SEL_ITEM_TYPE", "Free", 85));
}

// The one-byte value rules: each row one field at one offset of an otherwise valid message.
TEST_F(Controls, ByteAndValueRules) {
    using Checker = bool (*)(const void*, int32_t);
    struct Row {
        Wire base;
        uint16_t fixed, at, width;
        Checker check;
        const char* variant;
        const char* field;
        std::vector<int64_t> pass, fail; // fail values as they are logged
    } rows[] = {
        {Wire(1303, 28).u8(22, 70).u8(23, 66).u8(24, 65).u8(25, 32).u8(26, 32).u8(27, 70),
         28,
         23,
         1,
         MsgCheck_FIELD_ALIGMENT_TYPE,
         "MSG_FIELD_ALIGMENT_TYPE",
         "Edge",
         {66, 67, 69, 72, 76, 82, 84, 87},
         {65, 68, 32}},
        {Wire(1303, 28).u8(22, 70).u8(23, 66).u8(24, 65).u8(25, 32).u8(26, 32).u8(27, 70),
         28,
         27,
         1,
         MsgCheck_FIELD_ALIGMENT_TYPE,
         "MSG_FIELD_ALIGMENT_TYPE",
         "Attrib",
         {70, 82, 83},
         {71, 0}},
        {Wire(1309, 19).u16(16, 0).text(19, ""),
         19,
         8,
         4,
         MsgCheck_KEY_EVENT_TYPE,
         "MSG_KEY_EVENT_TYPE",
         "VKey",
         {13, 27, 32, 40, 45, 113, 116, 135},
         {41, 46, 112}},
        {Wire(1322, 18),
         18,
         16,
         1,
         MsgCheck_V_SCROLL_EVENT_TYPE,
         "MSG_V_SCROLL_EVENT_TYPE",
         "Command",
         {0, 4, 6, 7},
         {5, 8}},
        {Wire(1313, 33).u16(24, 0).u16(26, 1).u16(28, 2).text(33, "").text(34, "").text(35, ""),
         33,
         32,
         1,
         MsgCheck_EDITFIELD_TYPE,
         "MSG_EDITFIELD_TYPE",
         "clipboardFormat",
         {0, 1},
         {2}},
        {Wire(1313, 33).u16(24, 0).u16(26, 1).u16(28, 2).text(33, "").text(34, "").text(35, ""),
         33,
         31,
         1,
         MsgCheck_EDITFIELD_TYPE,
         "MSG_EDITFIELD_TYPE",
         "Flags",
         {0, 63},
         {64}},
        {Wire(1331, 13),
         13,
         12,
         1,
         MsgCheck_TAB_SEL_SET_TYPE,
         "MSG_TAB_SEL_SET_TYPE",
         "Focus",
         {0xFF, 0, 1},
         {2, -56}},
        {Wire(3801, 14).u16(12, 0).text(14, "a"),
         14,
         8,
         4,
         MsgCheck_CREATE_MENU_CNTX_TYPE,
         "MSG_CREATE_MENU_CNTX_TYPE",
         "Type",
         {0, 1},
         {2, -1}},
        {Wire(1346, 28),
         28,
         24,
         4,
         MsgCheck_MOUSE_BUTTON_DOWN_TYPE,
         "MSG_MOUSE_BUTTON_DOWN_TYPE",
         "Action",
         {0, 4},
         {5, -1}},
        {Wire(1900, 17),
         17,
         16,
         1,
         MsgCheck_MOUSE_LBUTTONDOWN_TYPE,
         "MSG_MOUSE_LBUTTONDOWN_TYPE",
         "Flags",
         {0, 7},
         {8}},
        {Wire(1901, 17),
         17,
         16,
         1,
         MsgCheck_CALL_MOUSE_LBUTTONDOWN_CALL_TYPE,
         "MSG_CALL_MOUSE_LBUTTONDOWN_CALL_TYPE",
         "Flags",
         {0, 7},
         {8}},
        {Wire(2300, 19).u16(12, 0).text(19, "t"),
         19,
         18,
         1,
         MsgCheck_OPEN_TXT_MEMO_WND_TYPE,
         "MSG_OPEN_TXT_MEMO_WND_TYPE",
         "WordWrap",
         {0xFF, 0, 2},
         {3, -2}},
        {Wire(2302, 25).u16(12, 0).u32(20, 1).text(25, "f"),
         25,
         17,
         1,
         MsgCheck_OPEN_TXT_EDIT_WND_TYPE,
         "MSG_OPEN_TXT_EDIT_WND_TYPE",
         "WordWrap",
         {0xFF, 2},
         {3}},
        {Wire(2302, 25).u16(12, 0).u32(20, 1).text(25, "f"),
         25,
         20,
         4,
         MsgCheck_OPEN_TXT_EDIT_WND_TYPE,
         "MSG_OPEN_TXT_EDIT_WND_TYPE",
         "encoding",
         {1, 3},
         {0, 4}},
        {Wire(2302, 25).u16(12, 0).u32(20, 1).text(25, "f"),
         25,
         24,
         1,
         MsgCheck_OPEN_TXT_EDIT_WND_TYPE,
         "MSG_OPEN_TXT_EDIT_WND_TYPE",
         "FramePanel",
         {0xFF, 1},
         {2}},
        {Wire(1500, 13).u16(8, 0).u16(10, 1).text(13, "").text(14, ""),
         13,
         12,
         1,
         MsgCheck_AUTO_HELP_DATA_TYPE,
         "MSG_AUTO_HELP_DATA_TYPE",
         "Option",
         {0, 0x5F},
         {0x80, 0x20}},
        {Wire(1470, 29).u16(20, 0).text(29, ""),
         29,
         16,
         4,
         MsgCheck_SET_SUMMARY_FIELD_VALUE_TYPE,
         "MSG_SET_SUMMARY_FIELD_VALUE_TYPE",
         "Attrib",
         {0x04020200},
         {1, 0x80000000LL - 0x100000000LL}},
    };
    for (const Row& r : rows) {
        auto at = [&](int64_t v) {
            Wire w = r.base;
            w.put(r.at, static_cast<uint64_t>(v), r.width);
            return w;
        };
        for (int64_t v : r.pass) {
            const Wire w = at(v);
            EXPECT_TRUE(r.check(w.data(), w.var(r.fixed)))
                << r.variant << " " << r.field << " " << v;
        }
        for (int64_t v : r.fail) {
            const Wire w = at(v);
            EXPECT_EQ(lines_of([&] { EXPECT_FALSE(r.check(w.data(), w.var(r.fixed))); }),
                      Lines{invalid(r.variant, r.field, static_cast<int32_t>(v))});
        }
    }
    // The builders refuse the same values; a one-byte field takes the argument's low byte.
    refused([] { return MsgBuild_V_SCROLL_EVENT_TYPE(0, 1, 2, 5, 0); },
            invalid("MSG_V_SCROLL_EVENT_TYPE", "Command", 5));
    built([] { return MsgBuild_V_SCROLL_EVENT_TYPE(0, 1, 2, 7, 0x1AB); },
          Wire(1322, 18).u32(8, 1).u32(12, 2).u8(16, 7).u8(17, 0xAB));
    refused([] { return MsgBuild_TAB_SEL_SET_TYPE(0, 1, 200); },
            invalid("MSG_TAB_SEL_SET_TYPE", "Focus", -56));
    built([] { return MsgBuild_TAB_SEL_SET_TYPE(0, 1, -1); },
          Wire(1331, 13).u32(8, 1).u8(12, 0xFF));
    refused([] { return MsgBuild_EDITFIELD_TYPE(0, 0, 0, 0, 0, "", "", "", 1, 0, 2); },
            invalid("MSG_EDITFIELD_TYPE", "clipboardFormat", 2));
    refused([] { return MsgBuild_KEY_EVENT_TYPE(0, 112, 0, "", 0); },
            invalid("MSG_KEY_EVENT_TYPE", "VKey", 112));
    refused([] { return MsgBuild_KEY_EVENT_TYPE(0, 13, 0, nullptr, 0); },
            "MSG_KEY_EVENT_TYPE: FieldText can not be null");
    // 2302: encoding and FramePanel in field order behind FileName.
    refused([] { return MsgBuild_OPEN_TXT_EDIT_WND_TYPE(0, 0, "f", 0, 0, 0, 0, 4, 2); },
            invalid("MSG_OPEN_TXT_EDIT_WND_TYPE", "encoding", 4));
    const std::string big(15200, 'f');
    refused([&] { return MsgBuild_OPEN_TXT_EDIT_WND_TYPE(0, 0, big.c_str(), 0, 0, 0, 3, 4, 2); },
            "MSG_OPEN_TXT_EDIT_WND_TYPE: message size to big");
    Wire edit(2302, 25);
    edit.u32(8, 5).u16(12, 0).u8(14, 1).u8(15, 0).u8(16, 1).u8(17, 0xFF).u32(20, 3).u8(24, 0xFF);
    edit.text(25, "f.txt");
    built([] { return MsgBuild_OPEN_TXT_EDIT_WND_TYPE(0, 5, "f.txt", 2, 0, 3, -1, 3, -1); }, edit);
    seed("controls_open_txt_edit", edit);
    // 1500: Option after both texts.
    refused([&] { return MsgBuild_AUTO_HELP_DATA_TYPE(0, big.c_str(), "", 0xA0); },
            "MSG_AUTO_HELP_DATA_TYPE: message size to big");
    refused([] { return MsgBuild_AUTO_HELP_DATA_TYPE(0, "a", "b", 0x20); },
            invalid("MSG_AUTO_HELP_DATA_TYPE", "Option", 0x20));
    Wire help(1500, 13);
    help.u16(8, 0).u16(10, 2).u8(12, 0x5F).text(13, "a").text(15, "b");
    built([] { return MsgBuild_AUTO_HELP_DATA_TYPE(0, "a", "b", 0x5F); }, help);
    seed("controls_auto_help", help);
}

// 1412's 255 and 1417's 128 flags: exactly that many, stored as 0 or 1.
TEST_F(Controls, AccessFlagArrays) {
    std::vector<uint8_t> flags(256, 0);
    flags[4] = 7;
    Wire b(1412, 271);
    b.u32(8, 1).u32(12, 2).u8(20, 1);
    built([&] { return MsgBuild_BUTTON_ACCESS_SET_TYPE(0, 1, 2, 255, flags.data()); }, b);
    EXPECT_TRUE(MsgCheck_BUTTON_ACCESS_SET_TYPE(b.data(), 0));
    seed("controls_button_access", b);
    for (uint32_t n : {254u, 256u})
        refused([&] { return MsgBuild_BUTTON_ACCESS_SET_TYPE(0, 1, 2, n, flags.data()); },
                "MSG_BUTTON_ACCESS_SET_TYPE: size AccessDenied must be 255");
    Wire bad = b;
    bad.u8(20, 2);
    EXPECT_EQ(lines_of([&] { EXPECT_FALSE(MsgCheck_BUTTON_ACCESS_SET_TYPE(bad.data(), 0)); }),
              Lines{"MSG_BUTTON_ACCESS_SET_TYPE: AccessDenied[4] invalid Bool value 2"});

    Wire t(1417, 141);
    t.u32(8, 3).u8(12, 1).u8(13 + 127, 1);
    flags[4] = 0;
    flags[127] = 0x80;
    built([&] { return MsgBuild_TAB_ACCESS_SET_TYPE(0, 3, 2, 128, flags.data()); }, t);
    EXPECT_TRUE(MsgCheck_TAB_ACCESS_SET_TYPE(t.data(), 0));
    refused([&] { return MsgBuild_TAB_ACCESS_SET_TYPE(0, 3, 1, 127, flags.data()); },
            "MSG_TAB_ACCESS_SET_TYPE: size AccessDenied must be 128");
}

// 1302: Free, CondSel and Copy take 0, 78, 84 and every byte from 128, after the seven texts;
// the bytes at 60 to 67 are stored as given.
TEST_F(Controls, SelWndDefSwitchBytes) {
    auto build = [](const char* title, int32_t type, int32_t free) {
        return MsgBuild_SEL_WND_DEF_TYPE(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0x80, 1, 2,
                                         3, 4, 5, 0x1FE, "", "", title, "", "", "", "", type, 0, 0,
                                         0, free, 84, 0x80, 0, 0, 0, 0, 0, 0);
    };
    Wire w(1302, 100);
    const uint8_t bytes[] = {0xFF, 0x80, 1, 2, 3, 4, 5, 0xFE};
    for (size_t i = 0; i < 8; ++i)
        w.u8(60 + i, bytes[i]);
    for (size_t i = 0; i < 7; ++i)
        w.u16(68 + 2 * i, static_cast<uint16_t>(i == 2 ? 2 : (i < 2 ? i : i + 1)));
    w.u32(84, 116).u8(91, 78).u8(92, 84).u8(93, 0x80);
    w.text(100, "").text(101, "").text(102, "T").text(104, "").text(105, "").text(106, "");
    w.text(107, "");
    built([&] { return build("T", 116, 78); }, w);
    EXPECT_TRUE(MsgCheck_SEL_WND_DEF_TYPE(w.data(), w.var(100)));
    seed("controls_sel_wnd_def", w);
    for (uint8_t v : {1, 127}) {
        Wire bad = w;
        bad.u8(93, v);
        EXPECT_EQ(
            lines_of([&] { EXPECT_FALSE(MsgCheck_SEL_WND_DEF_TYPE(bad.data(), bad.var(100))); }),
            Lines{invalid("MSG_SEL_WND_DEF_TYPE", "Copy", v)});
    }
    for (uint8_t v : {0, 0xFF}) {
        Wire ok = w;
        ok.u8(91, v);
        EXPECT_TRUE(MsgCheck_SEL_WND_DEF_TYPE(ok.data(), ok.var(100))) << int(v);
    }
    refused([&] { return build("T", 116, 1); }, invalid("MSG_SEL_WND_DEF_TYPE", "Free", 1));
    refused([&] { return build("T", 102, 1); }, invalid("MSG_SEL_WND_DEF_TYPE", "Type", 102));
    const std::string big(15200, 't');
    refused([&] { return build(big.c_str(), 102, 1); },
            "MSG_SEL_WND_DEF_TYPE: message size to big");
}

// Sized texts and byte fields cut to the room behind the fixed part.
TEST_F(Controls, SizedFieldsCut) {
    const std::string text(20000, 'm');
    using SizedText = void* (*)(int32_t, int32_t, int32_t, uint32_t*, const char*);
    for (SizedText f :
         {SizedText{MsgBuild_TXT_MEMO_DATA_TYPE}, SizedText{MsgBuild_SET_FIELD_MEMO_DATA_TYPE}}) {
        uint32_t size = 20000;
        void* m = f(0, 1, 2, &size, text.c_str());
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(size, 15127u);
        EXPECT_EQ(wire_proven::bytes_of(m).size(), 15146u);
        Afree(m);
    }
    Wire memo(2301, 18);
    memo.u32(8, 1).u32(12, 2).u16(16, 0).text(18, "mm");
    uint32_t size = 2;
    built([&] { return MsgBuild_TXT_MEMO_DATA_TYPE(0, 1, 2, &size, "mmm"); }, memo);
    EXPECT_TRUE(MsgCheck_TXT_MEMO_DATA_TYPE(memo.data(), 3));
    seed("controls_txt_memo_data", memo);

    size = 20000;
    void* m =
        MsgBuild_RETEDITVALUE_TYPE(0, 0, 0, 0, 0, 0, 0, &size, text.c_str(), 50, 0, 0, 0, 0, 0);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(size, 15105u);
    Afree(m);
    size = 1;
    refused(
        [&] {
            return MsgBuild_RETEDITVALUE_TYPE(0, 0, 0, 0, 0, 0, 0, &size, "x", 51, 0, 0, 0, 0, 0);
        },
        invalid("MSG_RETEDITVALUE_TYPE", "Key", 51));
    EXPECT_EQ(size, 1u);

    size = 20000;
    m = MsgBuild_FIELD_CTRL_ITEM_PARAM_STRING_DATA_TYPE(0, 0, &size, text.c_str());
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(size, 15131u);
    Afree(m);

    // 1307: the bytes behind Text get 15102 less its length.
    const std::vector<unsigned char> data(20000, 0x86);
    size = 20000;
    m = MsgBuild_SET_FIELD_VALUE_TYPE(0, 0, 0, 0, 0, 0, 0, 0, "abc", &size, data.data(), 7);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(size, 15102u - 3);
    Bytes b = wire_proven::bytes_of(m);
    EXPECT_EQ(b.size(), 15146u);
    EXPECT_EQ(b[38] | b[39] << 8, 4);
    Afree(m);
    size = 1;
    refused(
        [&] {
            return MsgBuild_SET_FIELD_VALUE_TYPE(0, 0, 0x80000, 0, 0, 0, 0, 0, "", &size,
                                                 data.data(), 0);
        },
        invalid("MSG_SET_FIELD_VALUE_TYPE", "Attrib", 0x80000));

    // 1210 and 1211 cut Buf to 15110.
    size = 20000;
    m = MsgBuild_GRP_WND_TAB_ICON_TYPE(0, 0, 0, 7, 0, 0, 0, &size, data.data());
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(size, 15110u);
    Afree(m);
    refused([&] { return MsgBuild_GRP_WND_TAB_ICON_TYPE(0, 0, 0, 8, 0, 0, 0, &size, data.data()); },
            invalid("MSG_GRP_WND_TAB_ICON_TYPE", "Type", 8));
}

// 1416: two byte tables, Grayed at the next 4-aligned offset behind Enabled.
TEST_F(Controls, PopupUpdateByteTables) {
    const uint8_t en[] = {1, 0, 2};
    const uint8_t gr[] = {9, 8, 7, 6, 5};
    Wire w(1416, 24);
    w.u32(8, 1).u32(12, 2).u16(16, 0).u16(18, 3).u16(20, 4).u16(22, 5);
    w.u8(24, 1).u8(25, 0).u8(26, 2).u8(27, 0).u8(28, 9).u8(29, 8).u8(30, 7).u8(31, 6).u8(32, 5);
    ASSERT_EQ(w.b.size(), 33u);
    built([&] { return MsgBuild_BUTTON_POPUP_UPDATE_TYPE(0, 1, 2, 3, en, 5, gr); }, w);
    EXPECT_TRUE(MsgCheck_BUTTON_POPUP_UPDATE_TYPE(w.data(), w.var(24)));
    seed("controls_popup_update", w);
    std::vector<uint8_t> many(15200, 1);
    refused([&] { return MsgBuild_BUTTON_POPUP_UPDATE_TYPE(0, 1, 2, 15120, many.data(), 5, gr); },
            "MSG_BUTTON_POPUP_UPDATE_TYPE: message size to big");
}

// 1357: the in/out table of 36-byte rows; 500 asked gives 420 rows, 15132 bytes.
TEST_F(Controls, SubGroupWindowPositions) {
    const double x[] = {1.0, 2.0};
    const double zero[] = {0, 0};
    const int32_t no[] = {5, 6};
    Wire w(1357, 12);
    w.u16(8, 0).u16(10, 2).u64(12, 0x3FF0000000000000ull).u32(44, 5);
    w.u64(48, 0x4000000000000000ull).u32(80, 6);
    uint32_t count = 2;
    built([&] { return MsgBuild_SUB_GRP_WND_POS_TYPE(0, &count, x, zero, zero, zero, no); }, w);
    EXPECT_TRUE(MsgCheck_SUB_GRP_WND_POS_TYPE(w.data(), w.var(12)));
    seed("controls_sub_grp_wnd_pos", w);

    std::vector<double> d(500, 0);
    std::vector<int32_t> n(500, 0);
    count = 500;
    void* m =
        MsgBuild_SUB_GRP_WND_POS_TYPE(0, &count, d.data(), d.data(), d.data(), d.data(), n.data());
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(count, 420u);
    EXPECT_EQ(wire_proven::bytes_of(m).size(), 15132u);
    Afree(m);
    // The first stride is tested before the count pointer, then the other strides.
    refused(
        [&] {
            return MsgBuildStrided_SUB_GRP_WND_POS_TYPE(0, nullptr, x, 4, x, 8, x, 8, x, 8, no, 4);
        },
        "MSG_SUB_GRP_WND_POS_TYPE: WindowsTab_X wrong entry size");
}

// 1334: SplitPosInfo at offset 0 with 12-byte rows, TabCrcInfo at 36, tabMap at 52.
TEST_F(Controls, OpenGroupWindowExample) {
    const int32_t ndx[] = {1, 2, 3};
    const double pos[] = {0.5, 1.0, 2.0};
    const int32_t crc[] = {7, 8};
    const int32_t tab[] = {0, 1};
    Wire w(1334, 48);
    w.u16(36, 0).u16(38, 3).u16(40, 36).u16(42, 2).u16(44, 52).u8(46, 0xFE).u8(47, 1);
    w.u32(48, 1).u64(52, 0x3FE0000000000000ull);
    w.u32(60, 2).u64(64, 0x3FF0000000000000ull);
    w.u32(72, 3).u64(76, 0x4000000000000000ull);
    w.u32(84, 7).u32(88, 0).u32(92, 8).u32(96, 1).text(100, "map");
    built(
        [&] {
            return MsgBuild_OPEN_GRP_WND_TYPE(0, 0, 0, 0, 0, 0, 0, 3, ndx, pos, 2, crc, tab, "map",
                                              0x1FE, 3);
        },
        w);
    EXPECT_TRUE(MsgCheck_OPEN_GRP_WND_TYPE(w.data(), w.var(48)));
    seed("controls_open_grp_wnd", w);
}

// A fixed-only variant passes with no variable area and fails with one byte of it.
TEST_F(Controls, FixedOnlyFailsWithAVariableByte) {
    const Wire lb = Wire(1900, 17).u8(16, 7);
    EXPECT_TRUE(MsgCheck_MOUSE_LBUTTONDOWN_TYPE(lb.data(), 0));
    Wire longer = lb;
    longer.u8(17, 0);
    EXPECT_EQ(lines_of([&] { EXPECT_FALSE(MsgCheck_MOUSE_LBUTTONDOWN_TYPE(longer.data(), 1)); }),
              Lines{"MSG_MOUSE_LBUTTONDOWN_TYPE: - incorrect message size"});
    seed("controls_mouse_lbuttondown", lb);
}

} // namespace

namespace {

using wire_proven::Lines;
using wire_proven::Wire;

class AfterClose : public wire_proven::Proven {};

int conversions = 0;
char* counting_convert(const char* text) {
    ++conversions;
    return WindowsToZorvaString(text);
}

// 1344 with its five tables: the tables first from message offset 100 (offset 2), each at the
// next multiple of 4; then the texts in declaration order, the table columns column by column.
TEST_F(AfterClose, TablesThenTexts) {
    Wire none(1344, 98);
    for (size_t slot : {58u, 62u, 66u, 70u, 74u})
        none.u16(slot, 2);
    none.u16(52, 2).u16(54, 3).u16(56, 4).u16(78, 5).u8(84, 0xFF).u8(85, 1);
    none.u8(98, 0).u8(99, 0).text(100, "").text(101, "").text(102, "").text(103, "");
    ASSERT_EQ(none.b.size(), 104u);
    const char* no_text[] = {nullptr};
    built(
        [&] {
            return MsgBuild_AFTER_CLOSE_WND_TYPE(
                0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, "", "", "", 0, nullptr, nullptr, 0, nullptr,
                nullptr, nullptr, nullptr, nullptr, nullptr, no_text, no_text, 0, nullptr, nullptr,
                no_text, no_text, 0, nullptr, no_text, no_text, 0, nullptr, nullptr, "", 0, 0, 0, 0,
                -1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
        },
        none);
    EXPECT_TRUE(MsgCheck_AFTER_CLOSE_WND_TYPE(none.data(), none.var(98)));

    // One row in every table.
    Wire w(1344, 98);
    w.u16(58, 2).u16(60, 1).u16(62, 14).u16(64, 1).u16(66, 58).u16(68, 1).u16(70, 74).u16(72, 1);
    w.u16(74, 82).u16(76, 1).u16(52, 86).u16(54, 88).u16(56, 90).u16(78, 104);
    w.u8(84, 0xFF).u8(85, 1).u8(97, 1);
    w.u64(100, 0x3FF0000000000000ull).u32(108, 3);             // Columns
    w.u64(112, 0x3FF0000000000000ull).u32(144, 4).u32(148, 5); // SubWindows
    w.u16(152, 92).u16(154, 94);
    w.u32(156, 6).u64(160, 0x3FE0000000000000ull).u16(168, 96).u16(170, 98); // SplitPosInfo
    w.u32(172, 7).u16(176, 100).u16(178, 102);                               // TabCrcInfo
    w.u16(180, 1).u16(182, 2);                                               // WrapInfo
    w.text(184, "a").text(186, "b").text(188, "c").text(190, "p").text(192, "t");
    w.text(194, "q").text(196, "u").text(198, "r").text(200, "v").text(202, "m");
    ASSERT_EQ(w.b.size(), 204u);
    const double one[] = {1.0}, zero[] = {0.0}, half[] = {0.5};
    const int32_t i3[] = {3}, i4[] = {4}, i5[] = {5}, i6[] = {6}, i7[] = {7};
    const int16_t wrap[] = {1}, fld[] = {2};
    const char *p[] = {"p"}, *t[] = {"t"}, *q[] = {"q"}, *u[] = {"u"}, *r[] = {"r"}, *v[] = {"v"};
    built(
        [&] {
            return MsgBuild_AFTER_CLOSE_WND_TYPE(
                0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, "a", "b", "c", 1, one, i3, 1, one, zero, zero,
                zero, i4, i5, p, t, 1, i6, half, q, u, 1, i7, r, v, 1, wrap, fld, "m", 0, 0, 0, 0,
                -1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1);
        },
        w);
    EXPECT_TRUE(MsgCheck_AFTER_CLOSE_WND_TYPE(w.data(), w.var(98)));
    wire_proven::seed("controls_after_close_rows", w);
    // The check's names of the text columns; WordWrap 3 as a value.
    Wire bad = w;
    bad.u16(154, 106).u8(84, 3);
    EXPECT_EQ(
        lines_of([&] { EXPECT_FALSE(MsgCheck_AFTER_CLOSE_WND_TYPE(bad.data(), bad.var(98))); }),
        (Lines{"MSG_AFTER_CLOSE_WND_TYPE: SubWindows[0].TabNameNdx invalid string",
               "MSG_AFTER_CLOSE_WND_TYPE: WordWrap invalid value 3"}));
}

// Three SubWindows rows, the third's PanelNameNdx pointing at the area's last byte, no NUL.
TEST_F(AfterClose, ThirdRowPanelNameWithoutNul) {
    Wire w(1344, 98);
    w.u16(58, 2).u16(62, 2).u16(64, 3).u16(66, 134).u16(70, 134).u16(74, 134);
    w.u16(52, 134).u16(54, 135).u16(56, 136).u16(78, 142);
    for (int row = 0; row < 3; ++row) {
        const size_t e = 100 + 44 * row;
        w.u16(e + 40, static_cast<uint16_t>(row == 2 ? 143 : 137 + 2 * row));
        w.u16(e + 42, static_cast<uint16_t>(row == 2 ? 141 : 138 + 2 * row));
    }
    for (size_t at = 232; at <= 240; ++at)
        w.u8(at, 0);
    w.u8(241, 'x');
    ASSERT_EQ(w.b.size(), 242u);
    const Lines got =
        lines_of([&] { EXPECT_FALSE(MsgCheck_AFTER_CLOSE_WND_TYPE(w.data(), w.var(98))); });
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.front(), "MSG_AFTER_CLOSE_WND_TYPE: SubWindows[2].PanelNameNdx invalid string");
    // With the NUL in place the message passes.
    w.u8(241, 0);
    EXPECT_TRUE(MsgCheck_AFTER_CLOSE_WND_TYPE(w.data(), w.var(98)));
}

// 341 SubWindows rows pass the table's size test (texts are then converted and found too
// long); 342 fail at it before any text is looked at.
TEST_F(AfterClose, SubWindowsLimitBeforeAnyText) {
    std::vector<double> d(342, 0);
    std::vector<int32_t> n(342, 0);
    std::vector<const char*> s(342, "");
    const char* no_text[] = {nullptr};
    auto build = [&](uint32_t rows) {
        return MsgBuild_AFTER_CLOSE_WND_TYPE(
            PFLAG_WINDOWS_CP, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, "", "", "", 0, nullptr, nullptr, rows,
            d.data(), d.data(), d.data(), d.data(), n.data(), n.data(), s.data(), s.data(), 0,
            nullptr, nullptr, no_text, no_text, 0, nullptr, no_text, no_text, 0, nullptr, nullptr,
            "", 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    };
    catalogue::set_build_hooks(nullptr, counting_convert);
    conversions = 0;
    refused([&] { return build(342); }, "MSG_AFTER_CLOSE_WND_TYPE: message size to big");
    EXPECT_EQ(conversions, 0);
    refused([&] { return build(341); }, "MSG_AFTER_CLOSE_WND_TYPE: message size to big");
    EXPECT_GT(conversions, 0);
    catalogue::set_build_hooks(nullptr, nullptr);
}

} // namespace

namespace {

using wire_proven::Lines;
using wire_proven::Wire;

class ControlWindows : public wire_proven::Proven {};

// The window-type sets: 1302, 1299, 1333 and 1304 take 99-101, 103, 109, 114-116; 1337 only
// 99-101 and 115.
TEST_F(ControlWindows, WindowTypeSets) {
    using Checker = bool (*)(const void*, int32_t);
    auto texts = [](Wire w, uint16_t fixed, std::initializer_list<uint16_t> slots) {
        uint16_t off = 0;
        for (uint16_t s : slots) {
            w.u16(s, off);
            w.text(fixed + off, "");
            ++off;
        }
        return w;
    };
    struct Row {
        Wire base;
        uint16_t fixed, at, width;
        Checker check;
        const char* name;
        std::vector<uint32_t> pass, fail;
    } rows[] = {
        {texts(Wire(1302, 100), 100, {68, 70, 72, 74, 76, 78, 80}),
         100,
         84,
         4,
         MsgCheck_SEL_WND_DEF_TYPE,
         "MSG_SEL_WND_DEF_TYPE",
         {99, 100, 101, 103, 109, 114, 115, 116},
         {98, 102, 104, 108, 110, 113, 117}},
        {texts(Wire(1299, 53), 53, {40, 42, 44, 46}),
         53,
         48,
         4,
         MsgCheck_CTRL_WND_DEF_TYPE,
         "MSG_CTRL_WND_DEF_TYPE",
         {103, 109, 116},
         {102, 117}},
        {texts(Wire(1333, 42), 42, {38, 40}),
         42,
         28,
         4,
         MsgCheck_GRP_WND_ITEM_DEF_TYPE,
         "MSG_GRP_WND_ITEM_DEF_TYPE",
         {99, 103, 109},
         {104, 113}},
        {texts(Wire(1304, 50), 50, {24, 26, 28}),
         50,
         32,
         4,
         MsgCheck_OPEN_WND_TYPE,
         "MSG_OPEN_WND_TYPE",
         {100, 114},
         {108, 110}},
        {texts(Wire(1337, 48), 48, {32, 34, 36}),
         48,
         38,
         1,
         MsgCheck_INIT_GRP_WND_ITEM_TYPE,
         "MSG_INIT_GRP_WND_ITEM_TYPE",
         {99, 100, 101, 115},
         {103, 109, 114, 116}},
    };
    for (const Row& r : rows) {
        for (uint32_t v : r.pass) {
            Wire w = r.base;
            w.put(r.at, v, r.width);
            EXPECT_TRUE(r.check(w.data(), w.var(r.fixed))) << r.name << " " << v;
        }
        for (uint32_t v : r.fail) {
            Wire w = r.base;
            w.put(r.at, v, r.width);
            EXPECT_EQ(lines_of([&] { EXPECT_FALSE(r.check(w.data(), w.var(r.fixed))); }),
                      Lines{invalid(r.name, "Type", static_cast<int32_t>(v))});
        }
    }
}

// Rules tested before the texts that follow them in the item order (1470, 1403), and 1398's
// first refused field in declaration order.
TEST_F(ControlWindows, RulesAgainstTextsAndDeclarationOrder) {
    const std::string big(15200, 'x');
    refused([&] { return MsgBuild_SET_SUMMARY_FIELD_VALUE_TYPE(0, 0, 0, 1, big.c_str(), 0, 0); },
            invalid("MSG_SET_SUMMARY_FIELD_VALUE_TYPE", "Attrib", 1));
    refused([&] { return MsgBuild_SET_SUMMARY_FIELD_VALUE_TYPE(0, 0, 0, 0, big.c_str(), 5, 0); },
            "MSG_SET_SUMMARY_FIELD_VALUE_TYPE: message size to big");
    Wire sum(1470, 29);
    sum.u32(16, 0x04020200).u16(20, 0).u32(24, 4).u8(28, 7).text(29, "s");
    built([] { return MsgBuild_SET_SUMMARY_FIELD_VALUE_TYPE(0, 0, 0, 0x04020200, "s", 4, 7); },
          sum);
    wire_proven::seed("controls_summary_value", sum);

    refused(
        [&] {
            return MsgBuild_FLD_BUTTON_DEF_TYPE(0, 0, 0, 0, 4, 0, big.c_str(), "", "", 0, "", "",
                                                0);
        },
        invalid("MSG_FLD_BUTTON_DEF_TYPE", "State", 4));
    refused(
        [&] { return MsgBuild_FLD_BUTTON_DEF_TYPE(0, 0, 0, 0, 3, 4, "", "", "", 0, "", "", 0); },
        invalid("MSG_FLD_BUTTON_DEF_TYPE", "IconFormat", 4));

    // 1398: a message with every ruled field wrong; the check names each in offset order.
    Wire win(1398, 81);
    win.u32(20, 4).u32(24, 16).u32(28, 5).u32(32, 4);
    for (uint16_t s : {56, 58, 60, 68, 70, 72})
        win.u16(s, 0);
    win.u8(74, 1).u8(75, 1).u8(79, 0).u8(80, 3).text(81, "");
    EXPECT_EQ(lines_of([&] { EXPECT_FALSE(MsgCheck_WIN_BUTTON_DEF_TYPE(win.data(), 1)); }),
              (Lines{invalid("MSG_WIN_BUTTON_DEF_TYPE", "Flags", 4),
                     invalid("MSG_WIN_BUTTON_DEF_TYPE", "State", 16),
                     invalid("MSG_WIN_BUTTON_DEF_TYPE", "Domain", 5),
                     invalid("MSG_WIN_BUTTON_DEF_TYPE", "IconFormat", 4),
                     invalid("MSG_WIN_BUTTON_DEF_TYPE", "Key", 1),
                     invalid("MSG_WIN_BUTTON_DEF_TYPE", "Action", 1),
                     invalid("MSG_WIN_BUTTON_DEF_TYPE", "Alignment", 0),
                     invalid("MSG_WIN_BUTTON_DEF_TYPE", "Placement", 3)}));
    Wire ok = win;
    ok.u32(20, 3).u32(24, 15).u32(28, 4).u32(32, 3).u8(74, 115).u8(75, 117).u8(79, 3).u8(80, 2);
    EXPECT_TRUE(MsgCheck_WIN_BUTTON_DEF_TYPE(ok.data(), 1));
    wire_proven::seed("controls_win_button_def", ok);
}

// 1341: the two i64 at 12 and 44 and eventSource; 1397's table of 8-byte rows.
TEST_F(ControlWindows, SubWindowChangeAndPartSizes) {
    Wire w(1341, 58);
    w.u32(8, 1).u64(12, 0x8000000000000001ull).u64(44, 0x0123456789ABCDEFull).u32(52, 102);
    w.u8(56, 1);
    built(
        [] {
            return MsgBuild_GRP_CURR_SUB_WND_CHANGE_TYPE(0, 1, INT64_MIN + 1, 0, 0, 0, 0, 0, 0,
                                                         0x0123456789ABCDEFll, 102, 2, 0);
        },
        w);
    EXPECT_TRUE(MsgCheck_GRP_CURR_SUB_WND_CHANGE_TYPE(w.data(), 0));
    wire_proven::seed("controls_sub_wnd_change", w);
    for (uint32_t v : {32u, 99u, 100u})
        EXPECT_TRUE(MsgCheck_GRP_CURR_SUB_WND_CHANGE_TYPE(Wire(w).u32(52, v).data(), 0)) << v;
    EXPECT_EQ(lines_of([&] {
                  EXPECT_FALSE(
                      MsgCheck_GRP_CURR_SUB_WND_CHANGE_TYPE(Wire(w).u32(52, 101).data(), 0));
              }),
              Lines{invalid("MSG_GRP_CURR_SUB_WND_CHANGE_TYPE", "eventSource", 101)});
    refused(
        [] {
            return MsgBuild_GRP_CURR_SUB_WND_CHANGE_TYPE(0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 33, 0, 0);
        },
        invalid("MSG_GRP_CURR_SUB_WND_CHANGE_TYPE", "eventSource", 33));

    const int32_t ndx[] = {1, 2};
    const int16_t rows[] = {3, -1};
    const int16_t buf[] = {5, 6};
    Wire p(1397, 12);
    p.u16(8, 0).u16(10, 2).u32(12, 1).u16(16, 3).u16(18, 5).u32(20, 2).u16(24, 0xFFFF).u16(26, 6);
    built([&] { return MsgBuild_SEL_PART_SIZE_EXT_TYPE(0, 2, ndx, rows, buf); }, p);
    EXPECT_TRUE(MsgCheck_SEL_PART_SIZE_EXT_TYPE(p.data(), p.var(12)));
    wire_proven::seed("controls_part_size_ext", p);
    std::vector<int32_t> n(1892, 0);
    std::vector<int16_t> s(1892, 0);
    void* m = MsgBuild_SEL_PART_SIZE_EXT_TYPE(0, 1891, n.data(), s.data(), s.data());
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(wire_proven::bytes_of(m).size(), 15140u);
    Afree(m);
    refused([&] { return MsgBuild_SEL_PART_SIZE_EXT_TYPE(0, 1892, n.data(), s.data(), s.data()); },
            "MSG_SEL_PART_SIZE_EXT_TYPE: message size to big");
}

} // namespace

namespace {

using wire_proven::Bytes;
using wire_proven::Wire;

class AfterCloseTexts : public wire_proven::Proven {};

char* failing_convert(const char*) { return nullptr; }

// A column text that cannot be converted is "no memory"; a plain text, "message size to big".
TEST_F(AfterCloseTexts, FailedConversionOfColumnAndPlainText) {
    const double d[] = {0};
    const int32_t n[] = {0};
    const char* s[] = {"p"};
    const char* no_text[] = {nullptr};
    auto build = [&](uint32_t rows) {
        return MsgBuild_AFTER_CLOSE_WND_TYPE(PFLAG_WINDOWS_CP, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, "a",
                                             "b", "c", 0, nullptr, nullptr, rows, d, d, d, d, n, n,
                                             s, s, 0, nullptr, nullptr, no_text, no_text, 0,
                                             nullptr, no_text, no_text, 0, nullptr, nullptr, "m", 0,
                                             0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    };
    catalogue::set_build_hooks(nullptr, failing_convert);
    refused([&] { return build(1); }, "MSG_AFTER_CLOSE_WND_TYPE: message size to big");
    catalogue::set_build_hooks(nullptr, nullptr);
    // The plain texts convert; the first column text does not.
    static int calls;
    calls = 0;
    catalogue::set_build_hooks(nullptr, [](const char* t) -> char* {
        return ++calls > 3 ? nullptr : WindowsToZorvaString(t);
    });
    refused([&] { return build(1); }, "MSG_AFTER_CLOSE_WND_TYPE: no memory");
    catalogue::set_build_hooks(nullptr, nullptr);
}

// The translation converts 1344's texts, those of its table columns among them, and leaves
// the rows' values alone.
TEST(ProvenControlsTranslate, TableColumnTextsConverted) {
    Wire w(1344, 98);
    w.u16(58, 2).u16(62, 2).u16(64, 1).u16(66, 46).u16(70, 46).u16(74, 46);
    w.u16(52, 46).u16(54, 47).u16(56, 48).u16(78, 51);
    w.u64(100, 0x8686868686868686ull).u32(132, 0x86).u32(136, 0x0D);
    w.u16(140, 49).u16(142, 50);
    w.text(144, "").text(145, "").text(146, "\x86").text(147, "\x8D").text(148, "\x92");
    w.text(149, "\x0D");
    Bytes want = w.b;
    for (size_t at : {146u, 147u, 148u, 149u})
        wire_proven::converted(want, at);
    ASSERT_NE(want, w.b);
    ASSERT_TRUE(MsgCheck_AFTER_CLOSE_WND_TYPE(w.data(), w.var(98)));
    MsgTransToTerminalCodePage(w.b.data());
    EXPECT_EQ(w.b, want);
}

} // namespace

namespace {

using wire_proven::Wire;

class ControlHeaders : public wire_proven::Proven {};

// Every header-only variant of these groups: built as the bare header (a reply with its flag),
// checked alone, failing with any byte behind it and with its reply flag turned over.
TEST_F(ControlHeaders, HeaderOnlyVariants) {
    struct Row {
        uint16_t number, flags;
        void* (*build)(int32_t);
        bool (*check)(const void*, int32_t);
        const char* name;
    } rows[] = {
        {1270, 0, MsgBuild_CTRL_INI_ACTION_TYPE, MsgCheck_CTRL_INI_ACTION_TYPE,
         "MSG_CTRL_INI_ACTION_TYPE"},
        {1270, kRet, MsgBuild_CTRL_INI_ACTION_RET_TYPE, MsgCheck_CTRL_INI_ACTION_RET_TYPE,
         "MSG_CTRL_INI_ACTION_RET_TYPE"},
        {1282, kRet, MsgBuild_FIELD_CTRL_UPLOAD_FILES_RET_TYPE,
         MsgCheck_FIELD_CTRL_UPLOAD_FILES_RET_TYPE, "MSG_FIELD_CTRL_UPLOAD_FILES_RET_TYPE"},
        {1305, 0, MsgBuild_CLOSE_WND_TYPE, MsgCheck_CLOSE_WND_TYPE, "MSG_CLOSE_WND_TYPE"},
        {1306, kRet, MsgBuild_CLOSE_CNTX_WND_RET_TYPE, MsgCheck_CLOSE_CNTX_WND_RET_TYPE,
         "MSG_CLOSE_CNTX_WND_RET_TYPE"},
        {1308, kRet, MsgBuild_SEL_PART_SIZE_RET_TYPE, MsgCheck_SEL_PART_SIZE_RET_TYPE,
         "MSG_SEL_PART_SIZE_RET_TYPE"},
        {1314, 0, MsgBuild_STOPEDIT_TYPE, MsgCheck_STOPEDIT_TYPE, "MSG_STOPEDIT_TYPE"},
        {1320, 0, MsgBuild_REDISPLAYMENU_TYPE, MsgCheck_REDISPLAYMENU_TYPE,
         "MSG_REDISPLAYMENU_TYPE"},
        {1321, 0, MsgBuild_CLOSE_TERM_TYPE, MsgCheck_CLOSE_TERM_TYPE, "MSG_CLOSE_TERM_TYPE"},
        {1321, kRet, MsgBuild_CLOSE_TERM_RET_TYPE, MsgCheck_CLOSE_TERM_RET_TYPE,
         "MSG_CLOSE_TERM_RET_TYPE"},
        {1325, 0, MsgBuild_COMBO_LIST_RESET_TYPE, MsgCheck_COMBO_LIST_RESET_TYPE,
         "MSG_COMBO_LIST_RESET_TYPE"},
        {1330, kRet, MsgBuild_CALL_TAB_SEL_CHANGE_CALL_RET_TYPE,
         MsgCheck_CALL_TAB_SEL_CHANGE_CALL_RET_TYPE, "MSG_CALL_TAB_SEL_CHANGE_CALL_RET_TYPE"},
        {1342, 0, MsgBuild_GRP_GET_RECPART_SIZE_TYPE, MsgCheck_GRP_GET_RECPART_SIZE_TYPE,
         "MSG_GRP_GET_RECPART_SIZE_TYPE"},
        {1401, kRet, MsgBuild_WIN_BUTTON_OPT_SET_RET_TYPE, MsgCheck_WIN_BUTTON_OPT_SET_RET_TYPE,
         "MSG_WIN_BUTTON_OPT_SET_RET_TYPE"},
        {1463, 0, MsgBuild_GRP_AFTER_SUB_WND_DEACTIVATE_TYPE,
         MsgCheck_GRP_AFTER_SUB_WND_DEACTIVATE_TYPE, "MSG_GRP_AFTER_SUB_WND_DEACTIVATE_TYPE"},
        {1473, 0, MsgBuild_EDIT_SUMMARY_ROW_EMABLED_TYPE, MsgCheck_EDIT_SUMMARY_ROW_EMABLED_TYPE,
         "MSG_EDIT_SUMMARY_ROW_EMABLED_TYPE"},
        {1503, 0, MsgBuild_HELP_CALL_TYPE, MsgCheck_HELP_CALL_TYPE, "MSG_HELP_CALL_TYPE"},
        {1503, kRet, MsgBuild_HELP_CALL_RET_TYPE, MsgCheck_HELP_CALL_RET_TYPE,
         "MSG_HELP_CALL_RET_TYPE"},
        {1900, kRet, MsgBuild_MOUSE_LBUTTONDOWN_RET_TYPE, MsgCheck_MOUSE_LBUTTONDOWN_RET_TYPE,
         "MSG_MOUSE_LBUTTONDOWN_RET_TYPE"},
        {1901, kRet, MsgBuild_CALL_MOUSE_LBUTTONDOWN_CALL_RET_TYPE,
         MsgCheck_CALL_MOUSE_LBUTTONDOWN_CALL_RET_TYPE, "MSG_CALL_MOUSE_LBUTTONDOWN_CALL_RET_TYPE"},
        {2304, 0, MsgBuild_EDIT_MEMO_INFO_TYPE, MsgCheck_EDIT_MEMO_INFO_TYPE,
         "MSG_EDIT_MEMO_INFO_TYPE"},
        {3802, 0, MsgBuild_DELETE_MENU_CNTX_TYPE, MsgCheck_DELETE_MENU_CNTX_TYPE,
         "MSG_DELETE_MENU_CNTX_TYPE"},
    };
    for (const Row& r : rows) {
        built([&] { return r.build(0); }, Wire(r.number, 8, r.flags));
        header_only(r.check, r.number, r.flags, r.name);
        EXPECT_FALSE(r.check(Wire(r.number, 8, r.flags ^ kRet).data(), 0)) << r.name;
    }
}

} // namespace

namespace {

using wire_proven::Lines;
using wire_proven::Wire;

class ControlOrder : public wire_proven::Proven {};

// The builders name the first refused field in declaration order.
TEST_F(ControlOrder, FirstRefusedFieldInDeclarationOrder) {
    auto button = [](uint32_t state, uint32_t key, uint32_t placement) {
        return MsgBuild_WIN_BUTTON_DEF_TYPE(0, 0, 0, 0, 0, state, 0, 0, 0, 0, 0, 0, 0, "", "", "",
                                            0, "", "", "", key, 0, 0, 0, 0, 1, placement);
    };
    refused([&] { return button(16, 1, 3); }, invalid("MSG_WIN_BUTTON_DEF_TYPE", "State", 16));
    refused([&] { return button(0, 1, 3); }, invalid("MSG_WIN_BUTTON_DEF_TYPE", "Key", 1));
    refused([&] { return button(0, 27, 3); }, invalid("MSG_WIN_BUTTON_DEF_TYPE", "Placement", 3));
    Wire ok(1398, 81);
    uint16_t off = 0;
    for (uint16_t s : {56, 58, 60, 68, 70, 72}) {
        ok.u16(s, off);
        ok.text(81 + off, "");
        ++off;
    }
    ok.u8(74, 27).u8(79, 1).u8(80, 2);
    built([&] { return button(0, 27, 2); }, ok);

    // 1303's codes, in field order: Edge before Attrib; the numbers ahead carry no rule.
    auto align = [](int32_t edge, int32_t attrib) {
        return MsgBuild_FIELD_ALIGMENT_TYPE(0, -1, -1, -1, -1, 'N', edge, 'S', ' ', 'W', attrib);
    };
    refused([&] { return align('A', 'X'); }, invalid("MSG_FIELD_ALIGMENT_TYPE", "Edge", 'A'));
    refused([&] { return align('B', 'X'); }, invalid("MSG_FIELD_ALIGMENT_TYPE", "Attrib", 'X'));
    Wire al(1303, 28);
    al.u32(8, 0xFFFFFFFFu).u32(12, 0xFFFFFFFFu).u32(16, 0xFFFFFFFFu).u16(20, 0xFFFF);
    al.u8(22, 'N').u8(23, 'B').u8(24, 'S').u8(25, ' ').u8(26, 'W').u8(27, 'R');
    built([&] { return align('B', 'R'); }, al);
    EXPECT_TRUE(MsgCheck_FIELD_ALIGMENT_TYPE(al.data(), 0));
    wire_proven::seed("controls_field_alignment", al);

    // 2300's WordWrap after Title.
    const std::string big(15200, 't');
    refused([&] { return MsgBuild_OPEN_TXT_MEMO_WND_TYPE(0, 0, big.c_str(), 0, 0, 0, 0, 3); },
            "MSG_OPEN_TXT_MEMO_WND_TYPE: message size to big");
    refused([] { return MsgBuild_OPEN_TXT_MEMO_WND_TYPE(0, 0, "t", 0, 0, 0, 0, 3); },
            invalid("MSG_OPEN_TXT_MEMO_WND_TYPE", "WordWrap", 3));
    Wire memo(2300, 19);
    memo.u32(8, 2).u16(12, 0).u8(14, 1).u8(15, 1).u8(16, 0).u8(17, 1).u8(18, 0xFF).text(19, "t");
    built([] { return MsgBuild_OPEN_TXT_MEMO_WND_TYPE(0, 2, "t", 4, 1, 0, 9, -1); }, memo);

    // 1211 as 1210: Buf cut to 15110, Type 0..7.
    const std::vector<unsigned char> data(20000, 1);
    uint32_t size = 20000;
    void* m = MsgBuild_TABS_ITEM_ICON_TYPE(0, 0, 0, 0, 0, 0, 0, &size, data.data());
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(size, 15110u);
    Afree(m);
    refused([&] { return MsgBuild_TABS_ITEM_ICON_TYPE(0, 0, 0, 8, 0, 0, 0, &size, data.data()); },
            invalid("MSG_TABS_ITEM_ICON_TYPE", "Type", 8));

    // A fixed-part reply: built with its flag, refused by the check without it and a request
    // refused with it.
    Wire ret(2302, 13, kRet);
    ret.u32(8, 4).u8(12, 1);
    built([] { return MsgBuild_OPEN_TXT_EDIT_WND_RET_TYPE(0, 4, 2); }, ret);
    EXPECT_TRUE(MsgCheck_OPEN_TXT_EDIT_WND_RET_TYPE(ret.data(), 0));
    Wire noflag = ret;
    noflag.u16(4, 0);
    EXPECT_EQ(
        lines_of([&] { EXPECT_FALSE(MsgCheck_OPEN_TXT_EDIT_WND_RET_TYPE(noflag.data(), 0)); }),
        Lines{"MSG_OPEN_TXT_EDIT_WND_RET_TYPE: FLAG_IS_RET_TYPE required"});
    Wire req = Wire(1346, 28, kRet);
    EXPECT_EQ(lines_of([&] { EXPECT_FALSE(MsgCheck_MOUSE_BUTTON_DOWN_TYPE(req.data(), 0)); }),
              Lines{"MSG_MOUSE_BUTTON_DOWN_TYPE: FLAG_IS_RET_TYPE not allowed"});
}

} // namespace
