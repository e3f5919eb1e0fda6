// Window state, group tabs, filters, ordering, buttons, the quick filter, field properties and
// timers: each message written out by hand from its layout and held against the check, the
// builders, the initialisers and the code-page translation.
#include <cstdint>
#include <string>
#include <vector>

#include "catalogue/proven_groups_testing.h"

namespace {

using groups::Check;
using groups::Lines;
using groups::seed_valid;
using groups::Wire;

class WindowState : public groups::Proven {};

// 1353: fixed 146 · i16@8 · i16 HideAll@10 (0..2) · u8 TabsHid[128]@12 (0..2) ·
// bool FromInterface@140 · i16@142 · i16@144.
Wire hide_tabs(uint16_t hide_all) {
    Wire w(1353, 146);
    w.u16(8, 5).u16(10, hide_all).u8(140, 1).u16(142, 0xFFFF).u16(144, 7);
    for (size_t i = 0; i < 128; ++i)
        w.u8(12 + i, static_cast<uint8_t>(i % 3));
    return w;
}

TEST_F(WindowState, HideTabsArrayAndSignedHideAll) {
    std::vector<uint8_t> tabs(129);
    for (size_t i = 0; i < tabs.size(); ++i)
        tabs[i] = static_cast<uint8_t>(i % 3);
    const Wire want = hide_tabs(2);
    built([&] { return MsgBuild_GRP_HIDE_TABS_TYPE(0, 5, 2, 128, tabs.data(), 9, -1, 7); }, want);
    passes(MsgCheck_GRP_HIDE_TABS_TYPE, want, 146);
    seed_valid("wndstate_hide_tabs", want);
    // The strided form over every other byte.
    std::vector<uint8_t> spaced(256, 0xEE);
    for (size_t i = 0; i < 128; ++i)
        spaced[2 * i] = tabs[i];
    built(
        [&] {
            return MsgBuildStrided_GRP_HIDE_TABS_TYPE(0, 5, 2, 128, spaced.data(), 2, 1, -1, 7);
        },
        want);

    // HideAll is a signed 16-bit value: 0xFFFF is -1.
    fails(MsgCheck_GRP_HIDE_TABS_TYPE, hide_tabs(0xFFFF), 146,
          {"MSG_GRP_HIDE_TABS_TYPE: HideAll invalid value -1"});
    fails(MsgCheck_GRP_HIDE_TABS_TYPE, hide_tabs(3), 146,
          {"MSG_GRP_HIDE_TABS_TYPE: HideAll invalid value 3"});
    // Every bad element, in index order.
    Wire bad = hide_tabs(0);
    bad.u8(12 + 127, 3).u8(12 + 5, 0xFF);
    fails(MsgCheck_GRP_HIDE_TABS_TYPE, bad, 146,
          {"MSG_GRP_HIDE_TABS_TYPE: TabsHid[5] invalid value 255",
           "MSG_GRP_HIDE_TABS_TYPE: TabsHid[127] invalid value 3"});
    Wire longer = want;
    longer.u8(146, 0);
    fails(MsgCheck_GRP_HIDE_TABS_TYPE, longer, 146,
          {"MSG_GRP_HIDE_TABS_TYPE: - incorrect message size"});

    refused([&] { return MsgBuild_GRP_HIDE_TABS_TYPE(0, 0, 65535, 128, tabs.data(), 0, 0, 0); },
            "MSG_GRP_HIDE_TABS_TYPE: HideAll invalid value -1");
    refused([&] { return MsgBuild_GRP_HIDE_TABS_TYPE(0, 0, 3, 128, tabs.data(), 0, 0, 0); },
            "MSG_GRP_HIDE_TABS_TYPE: HideAll invalid value 3");
    for (uint32_t count : {127u, 129u})
        refused([&] { return MsgBuild_GRP_HIDE_TABS_TYPE(0, 0, 0, count, tabs.data(), 0, 0, 0); },
                "MSG_GRP_HIDE_TABS_TYPE: size TabsHid must be 128");
    refused([] { return MsgBuild_GRP_HIDE_TABS_TYPE(0, 0, 0, 128, nullptr, 0, 0, 0); },
            "MSG_GRP_HIDE_TABS_TYPE: TabsHid can not be null");
    tabs[127] = 3;
    refused([&] { return MsgBuild_GRP_HIDE_TABS_TYPE(0, 0, 0, 128, tabs.data(), 0, 0, 0); },
            "MSG_GRP_HIDE_TABS_TYPE: TabsHid[127] invalid value 3");

    // The reply's Error 0 or 1, a 32-bit value.
    for (uint32_t e : {0u, 1u}) {
        Wire r(1353, 12, 0x40);
        r.u32(8, e);
        passes(MsgCheck_GRP_HIDE_TABS_RET_TYPE, r, 12);
        built([&] { return MsgBuild_GRP_HIDE_TABS_RET_TYPE(0, e); }, r);
    }
    for (int32_t e : {2, -1}) {
        const std::string rec =
            "MSG_GRP_HIDE_TABS_RET_TYPE: Error invalid value " + std::to_string(e);
        fails(MsgCheck_GRP_HIDE_TABS_RET_TYPE,
              Wire(1353, 12, 0x40).u32(8, static_cast<uint32_t>(e)), 12, {rec});
        refused([&] { return MsgBuild_GRP_HIDE_TABS_RET_TYPE(0, static_cast<uint32_t>(e)); }, rec);
    }
    seed_valid("wndstate_hide_tabs_ret", Wire(1353, 12, 0x40).u32(8, 1));
}

// 1355: fixed 50 · i32@8 · i32@12 · i32 FileType@16 (0..3) · i32 Type@20 (0..7) · i32@24 ·
// i32@28 · i32@32 · u8 Flags@36 (0, 4) · i32@40 · str IconFile@44 · bytes Buf@46 (length at 48).
Wire icon(uint32_t file_type, uint32_t type, uint8_t flags, const std::string& name,
          const std::string& buf) {
    Wire w(1355, 50);
    w.u32(8, 1).u32(12, 2).u32(16, file_type).u32(20, type).u32(24, 3).u32(28, 4).u32(32, 5);
    w.u8(36, flags).u32(40, 6).u16(44, 0).text(50, name);
    w.u16(46, static_cast<uint16_t>(name.size() + 1)).u16(48, static_cast<uint16_t>(buf.size()));
    for (size_t i = 0; i < buf.size(); ++i)
        w.u8(51 + name.size() + i, static_cast<uint8_t>(buf[i]));
    return w;
}

TEST_F(WindowState, IconBytesFollowTheFileNameUnaligned) {
    // Buf right after IconFile's NUL, without alignment.
    const Wire small = icon(3, 7, 4, "i.ico", std::string("\x00\x86\xFF", 3));
    uint32_t size = 3;
    built(
        [&] {
            return MsgBuild_SET_ICON_FLD_DATA_TYPE(0, 1, 2, 3, 7, 3, 4, 5, 4, 6, "i.ico", &size,
                                                   "\x00\x86\xFF");
        },
        small);
    EXPECT_EQ(size, 3u);
    passes(MsgCheck_SET_ICON_FLD_DATA_TYPE, small, 50);
    seed_valid("wndstate_icon", small);

    // A 10-character name and 20000 bytes: 15085 bytes at offset 11, 15146 in all.
    const std::vector<char> data(20000, 'd');
    const Wire ten = icon(0, 0, 0, "abcdefghij", std::string(15085, 'd'));
    ASSERT_EQ(ten.b.size(), 15146u);
    size = 20000;
    built(
        [&] {
            return MsgBuild_SET_ICON_FLD_DATA_TYPE(0, 1, 2, 0, 0, 3, 4, 5, 0, 6, "abcdefghij",
                                                   &size, data.data());
        },
        ten);
    EXPECT_EQ(size, 15085u);
    passes(MsgCheck_SET_ICON_FLD_DATA_TYPE, ten, 50);
    // A 99-character name leaves 14996.
    const std::string n99(99, 'n');
    size = 20000;
    built(
        [&] {
            return MsgBuild_SET_ICON_FLD_DATA_TYPE(0, 1, 2, 0, 0, 3, 4, 5, 0, 6, n99.c_str(), &size,
                                                   data.data());
        },
        icon(0, 0, 0, n99, std::string(14996, 'd')));
    EXPECT_EQ(size, 14996u);

    // The value rules, check and builder alike.
    struct Bad {
        uint32_t file_type, type, flags;
        const char* rec;
    } bad[] = {
        {0, 0, 1, "Flags invalid value 1"},
        {0, 0, 5, "Flags invalid value 5"},
        {0, 0, 8, "Flags invalid value 8"},
        {0, 0, 0x84, "Flags invalid value 132"},
        {4, 0, 0, "FileType invalid value 4"},
        {0, 8, 0, "Type invalid value 8"},
        {0xFFFFFFFF, 0, 0, "FileType invalid value -1"},
    };
    for (const Bad& b : bad) {
        const std::string rec = std::string("MSG_SET_ICON_FLD_DATA_TYPE: ") + b.rec;
        fails(MsgCheck_SET_ICON_FLD_DATA_TYPE,
              icon(b.file_type, b.type, static_cast<uint8_t>(b.flags), "", ""), 50, {rec});
        size = 0;
        refused(
            [&] {
                return MsgBuild_SET_ICON_FLD_DATA_TYPE(0, 0, 0, b.file_type, b.type, 0, 0, 0,
                                                       b.flags, 0, "", &size, "");
            },
            rec);
    }
    // Buf running past the area.
    Wire over = small;
    over.u16(48, 4);
    EXPECT_FALSE(MsgCheck_SET_ICON_FLD_DATA_TYPE(over.data(), over.var(50)));
}

TEST_F(WindowState, ByteFieldsAloneInTheirArea) {
    const std::vector<char> data(20000, 'L');
    struct Row {
        uint16_t number, fixed, slot;
        uint32_t most;
        void* (*build)(uint32_t*, const void*);
        Check check;
    } rows[] = {
        {1352, 28, 24, 15118,
         [](uint32_t* s, const void* d) {
             return MsgBuild_SET_TREE_DATA_TYPE(0, 1, 2, 3, 4, s, d);
         },
         MsgCheck_SET_TREE_DATA_TYPE},
        {1356, 24, 20, 15122,
         [](uint32_t* s, const void* d) { return MsgBuild_COMP_ICONS_DATA_TYPE(0, 1, 2, 3, s, d); },
         MsgCheck_COMP_ICONS_DATA_TYPE},
    };
    for (const Row& r : rows) {
        Wire want(r.number, r.fixed);
        want.u32(8, 1).u32(12, 2).u32(16, 3);
        if (r.number == 1352)
            want.u32(20, 4);
        want.u16(r.slot, 0).u16(r.slot + 2, static_cast<uint16_t>(r.most));
        for (size_t i = 0; i < r.most; ++i)
            want.u8(r.fixed + i, 'L');
        ASSERT_EQ(want.b.size(), 15146u);
        uint32_t size = 20000;
        built([&] { return r.build(&size, data.data()); }, want);
        EXPECT_EQ(size, r.most);
        passes(r.check, want, r.fixed);
        // No bytes: the fixed part alone, and the data pointer is not read.
        Wire none(r.number, r.fixed);
        none.u32(8, 1).u32(12, 2).u32(16, 3);
        if (r.number == 1352)
            none.u32(20, 4);
        size = 0;
        built([&] { return r.build(&size, nullptr); }, none);
        passes(r.check, none, r.fixed);
    }
    seed_valid("wndstate_tree_data",
               Wire(1352, 28).u32(8, 1).u16(24, 0).u16(26, 3).u8(28, 1).u8(29, 0x86).u8(30, 2));
    seed_valid("wndstate_comp_icons", Wire(1356, 24).u16(20, 0).u16(22, 2).u8(24, 0xFF).u8(25, 0));
}

TEST_F(WindowState, FilterModeAndFilterState) {
    for (uint32_t m : {0u, 1u, 2u}) {
        Wire w(2989, 12);
        w.u32(8, m);
        passes(MsgCheck_FILTER_OFF_TYPE, w, 12);
        built([&] { return MsgBuild_FILTER_OFF_TYPE(0, m); }, w);
    }
    for (int32_t m : {3, -1}) {
        const std::string rec = "MSG_FILTER_OFF_TYPE: mode invalid value " + std::to_string(m);
        fails(MsgCheck_FILTER_OFF_TYPE, Wire(2989, 12).u32(8, static_cast<uint32_t>(m)), 12, {rec});
        refused([&] { return MsgBuild_FILTER_OFF_TYPE(0, static_cast<uint32_t>(m)); }, rec);
    }
    seed_valid("wndstate_filter_off", Wire(2989, 12).u32(8, 2));

    // 2990: eight flags stored as 0 or 1; the byte at +15 has no rule and is carried as given.
    Wire st(2990, 17);
    st.u8(8, 1).u8(9, 0).u8(10, 1).u8(11, 1).u8(12, 0).u8(13, 1).u8(14, 1).u8(15, 5).u8(16, 1);
    built(
        [] {
            return MsgBuild_FILTER_UPDATE_STATE_TYPE(0, 2, 0, 0x80, 256 + 1, 256, 7, -1, 0x105, 1);
        },
        st);
    passes(MsgCheck_FILTER_UPDATE_STATE_TYPE, st, 17);
    seed_valid("wndstate_filter_state", st);
    Wire bad = st;
    bad.u8(16, 2);
    fails(MsgCheck_FILTER_UPDATE_STATE_TYPE, bad, 17,
          {"MSG_FILTER_UPDATE_STATE_TYPE: DBFilter invalid Bool value 2"});
    Wire any = st;
    any.u8(15, 0xFF);
    passes(MsgCheck_FILTER_UPDATE_STATE_TYPE, any, 17);

    // 2988's text and Bool, 3820's two flags with bytes 10 and 11 zero.
    Wire set(2988, 15);
    set.u32(8, 4).u16(12, 0).u8(14, 1).text(15, "flt");
    built([] { return MsgBuild_FILTER_SET_TYPE(0, 4, "flt", 9); }, set);
    passes(MsgCheck_FILTER_SET_TYPE, set, 15);
    seed_valid("wndstate_filter_set", set);
    Wire rec(3820, 16);
    rec.u8(8, 1).u8(9, 1).u32(12, 0xFFFFFFFE);
    built([] { return MsgBuild_RECGROUP_MARKED_TYPE(0, 3, 0x100 + 1, -2); }, rec);
    passes(MsgCheck_RECGROUP_MARKED_TYPE, rec, 16);
    Wire menu(2972, 12);
    menu.u8(8, 1).u8(9, 0).u16(10, 0).text(12, "menu");
    built([] { return MsgBuild_UPDATE_MENU_ACT_INFO_TYPE(0, 5, 0, "menu"); }, menu);
    passes(MsgCheck_UPDATE_MENU_ACT_INFO_TYPE, menu, 12);
    seed_valid("wndstate_menu_act_info", menu);
}

using KeyBuild = void* (*)(uint32_t key);

// The Key sets, single bytes read unsigned, in the check and the builder.
TEST_F(WindowState, ButtonKeySets) {
    struct Set {
        uint16_t number, fixed, at, flags;
        const char* name;
        Check check;
        KeyBuild build;
        std::vector<uint32_t> ok, bad;
    } sets[] = {
        {1399,
         24,
         16,
         0,
         "MSG_BUTTON_ACTION_TYPE",
         MsgCheck_BUTTON_ACTION_TYPE,
         [](uint32_t k) { return MsgBuild_BUTTON_ACTION_TYPE(0, 1, 2, k, 1, 3); },
         {4, 13, 37, 38, 39, 40},
         {3, 5, 12, 14, 36, 41, 0xC4}},
        {1407,
         24,
         16,
         0,
         "MSG_SELBUTTON_ACTION_TYPE",
         MsgCheck_SELBUTTON_ACTION_TYPE,
         [](uint32_t k) { return MsgBuild_SELBUTTON_ACTION_TYPE(0, 1, 2, k, 1, 3); },
         {13, 37, 38, 39, 40},
         {4, 36, 41}},
        {1404,
         25,
         24,
         0,
         "MSG_FLDBUTTON_ACTION_TYPE",
         MsgCheck_FLDBUTTON_ACTION_TYPE,
         [](uint32_t k) { return MsgBuild_FLDBUTTON_ACTION_TYPE(0, 1, 2, 3, "", -1, k); },
         {4, 13, 36, 38, 40},
         {37, 39, 0}},
        {1399,
         9,
         8,
         0x40,
         "MSG_BUTTON_ACTION_RET_TYPE",
         MsgCheck_BUTTON_ACTION_RET_TYPE,
         [](uint32_t k) { return MsgBuild_BUTTON_ACTION_RET_TYPE(0, k); },
         {0, 50, 88},
         {1, 49, 51, 87, 89, 255}},
    };
    for (const Set& s : sets) {
        auto message = [&](uint32_t k) {
            Wire w(s.number, s.fixed, s.flags);
            if (s.number == 1399 && s.fixed == 24)
                w.u32(8, 1).u32(12, 2).u8(17, 1).u32(20, 3);
            if (s.number == 1407)
                w.u32(8, 1).u32(12, 2).u8(17, 1).u32(20, 3);
            if (s.number == 1404)
                w.u32(8, 1).u32(12, 2).u32(16, 3).u16(20, 0).u16(22, 0xFFFF).u8(25, 0);
            return w.u8(s.at, static_cast<uint8_t>(k));
        };
        for (uint32_t k : s.ok) {
            passes(s.check, message(k), s.fixed);
            built([&] { return s.build(k); }, message(k));
        }
        for (uint32_t k : s.bad) {
            const std::string rec =
                std::string(s.name) + ": Key invalid value " + std::to_string(k);
            fails(s.check, message(k), s.fixed, {rec});
            refused([&] { return s.build(k); }, rec);
        }
    }
    seed_valid("wndstate_button_action",
               Wire(1399, 24).u32(8, 1).u32(12, 2).u8(16, 13).u8(17, 1).u32(20, 3));
    seed_valid("wndstate_button_action_ret", Wire(1399, 9, 0x40).u8(8, 88));
    seed_valid("wndstate_fldbutton_action",
               Wire(1404, 25).u32(8, 1).u16(20, 0).u8(24, 36).text(25, "fd"));
}

TEST_F(WindowState, FieldPropertiesChoiceAndButtonImage) {
    struct Set {
        const char* name;
        std::vector<int32_t> ok, bad;
        Wire (*message)(int32_t);
        void* (*build)(int32_t);
        Check check;
        uint16_t fixed;
    } sets[] = {
        {"MSG_FLD_PROP_BOOLEAN_TYPE: Property",
         {1, 2, 3, 4},
         {0, 5, -1},
         [](int32_t v) {
             return Wire(7498, 28)
                 .u32(8, 1)
                 .u32(12, 2)
                 .u32(16, 3)
                 .u32(20, static_cast<uint32_t>(v))
                 .u32(24, 4);
         },
         [](int32_t v) {
             return MsgBuild_FLD_PROP_BOOLEAN_TYPE(0, 1, 2, 3, static_cast<uint32_t>(v), 4);
         },
         MsgCheck_FLD_PROP_BOOLEAN_TYPE,
         28},
        {"MSG_FLD_PROP_STRING_TYPE: Property",
         {6, 7},
         {5, 8, -1},
         [](int32_t v) {
             return Wire(7499, 26)
                 .u32(8, 1)
                 .u32(12, 2)
                 .u32(16, 3)
                 .u32(20, static_cast<uint32_t>(v))
                 .u16(24, 0)
                 .text(26, "pv");
         },
         [](int32_t v) {
             return MsgBuild_FLD_PROP_STRING_TYPE(0, 1, 2, 3, static_cast<uint32_t>(v), "pv");
         },
         MsgCheck_FLD_PROP_STRING_TYPE,
         26},
        {"MSG_FIELD_SERVICE_F3_TYPE: ChoiceType",
         {0, 4},
         {5, -1},
         [](int32_t v) {
             return Wire(1411, 20).u32(8, 1).u32(12, 2).u32(16, static_cast<uint32_t>(v));
         },
         [](int32_t v) {
             return MsgBuild_FIELD_SERVICE_F3_TYPE(0, 1, 2, static_cast<uint32_t>(v));
         },
         MsgCheck_FIELD_SERVICE_F3_TYPE,
         20},
    };
    for (const Set& s : sets) {
        for (int32_t v : s.ok) {
            passes(s.check, s.message(v), s.fixed);
            built([&] { return s.build(v); }, s.message(v));
        }
        for (int32_t v : s.bad) {
            const std::string rec = std::string(s.name) + " invalid value " + std::to_string(v);
            fails(s.check, s.message(v), s.fixed, {rec});
            refused([&] { return s.build(v); }, rec);
        }
    }
    seed_valid("wndstate_fld_prop_bool", sets[0].message(2));
    seed_valid("wndstate_fld_prop_string", sets[1].message(7));
    seed_valid("wndstate_field_f3", sets[2].message(4));

    // 1406: Type 0 to 7; Buf cut to 15101 after a fixed part of 45.
    const std::vector<char> img(20000, 'i');
    auto image = [](uint32_t type, size_t n) {
        Wire w(1406, 45);
        for (size_t i = 0; i < 8; ++i)
            w.u32(8 + 4 * i, static_cast<uint32_t>(i));
        w.u32(24, type).u16(40, 0).u16(42, static_cast<uint16_t>(n)).u8(44, 1);
        for (size_t i = 0; i < n; ++i)
            w.u8(45 + i, 'i');
        return w;
    };
    uint32_t size = 20000;
    const Wire full = image(7, 15101);
    ASSERT_EQ(full.b.size(), 15146u);
    built(
        [&] {
            return MsgBuild_SET_BMPICON_BTN_DATA_TYPE(0, 0, 1, 2, 3, 7, 5, 6, 7, &size, img.data(),
                                                      2);
        },
        full);
    EXPECT_EQ(size, 15101u);
    passes(MsgCheck_SET_BMPICON_BTN_DATA_TYPE, full, 45);
    seed_valid("wndstate_bmpicon", image(0, 4));
    // A negative length counts as a large one; the strided form refuses stride 0 before it
    // looks at the length pointer.
    size = 0xFFFFFFFF;
    built(
        [&] {
            return MsgBuild_SET_BMPICON_BTN_DATA_TYPE(0, 0, 1, 2, 3, 7, 5, 6, 7, &size, img.data(),
                                                      1);
        },
        full);
    EXPECT_EQ(size, 15101u);
    refused(
        [&] {
            return MsgBuildStrided_SET_BMPICON_BTN_DATA_TYPE(0, 0, 1, 2, 3, 7, 5, 6, 7, nullptr,
                                                             img.data(), 0, 1);
        },
        "MSG_SET_BMPICON_BTN_DATA_TYPE: Buf wrong entry size");
    for (int32_t t : {8, -1}) {
        const std::string rec =
            "MSG_SET_BMPICON_BTN_DATA_TYPE: Type invalid value " + std::to_string(t);
        fails(MsgCheck_SET_BMPICON_BTN_DATA_TYPE, image(static_cast<uint32_t>(t), 0), 45, {rec});
        size = 20000;
        refused(
            [&] {
                return MsgBuild_SET_BMPICON_BTN_DATA_TYPE(0, 0, 1, 2, 3, static_cast<uint32_t>(t),
                                                          5, 6, 7, &size, img.data(), 0);
            },
            rec);
        EXPECT_EQ(size, 20000u);
    }
}

TEST_F(WindowState, WindowInfoRefreshAndTimers) {
    // 1465 reply: sixteen empty texts at offsets 0 to 15 in field order, 56 bytes.
    Wire info(1465, 40, 0x40);
    for (size_t i = 0; i < 16; ++i)
        info.u16(8 + 2 * i, static_cast<uint16_t>(i)).u8(40 + i, 0);
    ASSERT_EQ(info.b.size(), 56u);
    built(
        [] {
            return MsgBuild_SHOW_WINDOW_INFO_RET_TYPE(0, "", "", "", "", "", "", "", "", "", "", "",
                                                      "", "", "", "", "");
        },
        info);
    passes(MsgCheck_SHOW_WINDOW_INFO_RET_TYPE, info, 40);
    refused(
        [] {
            return MsgBuild_SHOW_WINDOW_INFO_RET_TYPE(0, "", "", "", "", "", "", "", "", "", "", "",
                                                      "", "", "", "", nullptr);
        },
        "MSG_SHOW_WINDOW_INFO_RET_TYPE: type can not be null");
    // With texts of their own, in field order.
    Wire named(1465, 40, 0x40);
    size_t at = 0;
    for (size_t i = 0; i < 16; ++i) {
        const std::string t(i % 3, static_cast<char>('a' + i));
        named.u16(8 + 2 * i, static_cast<uint16_t>(at)).text(40 + at, t);
        at += t.size() + 1;
    }
    passes(MsgCheck_SHOW_WINDOW_INFO_RET_TYPE, named, 40);
    seed_valid("wndstate_window_info_ret", named);

    // 1408: the two Bools in bytes 12 and 13, 14 bytes.
    Wire refresh(1408, 14);
    refresh.u32(8, 9).u8(12, 1).u8(13, 0);
    ASSERT_EQ(refresh.b.size(), 14u);
    built([] { return MsgBuild_SELBUTTON_REFRESH_TYPE(0, 9, 2, 0); }, refresh);
    passes(MsgCheck_SELBUTTON_REFRESH_TYPE, refresh, 14);
    fails(MsgCheck_SELBUTTON_REFRESH_TYPE, Wire(1408, 14).u8(13, 2), 14,
          {"MSG_SELBUTTON_REFRESH_TYPE: MarkRec invalid Bool value 2"});

    // Timers: 7501 three values, 7503 a text and a value, 7504 a text, the replies a value.
    Wire wt(7501, 20);
    wt.u32(8, 1).u32(12, 1000).u32(16, 0xFFFFFFFF);
    built([] { return MsgBuild_WND_TIMER_SET_TYPE(0, 1, 1000, -1); }, wt);
    passes(MsgCheck_WND_TIMER_SET_TYPE, wt, 20);
    seed_valid("wndstate_wnd_timer_set", wt);
    Wire mt(7503, 16);
    mt.u16(8, 0).u32(12, 250).text(16, "MNU");
    built([] { return MsgBuild_MENU_TIMER_SET_TYPE(0, "MNU", 250); }, mt);
    passes(MsgCheck_MENU_TIMER_SET_TYPE, mt, 16);
    seed_valid("wndstate_menu_timer_set", mt);
    Wire me(7504, 10);
    me.u16(8, 0).text(10, "MNU");
    built([] { return MsgBuild_MENU_TIMER_EVENT_TYPE(0, "MNU"); }, me);
    passes(MsgCheck_MENU_TIMER_EVENT_TYPE, me, 10);
    seed_valid("wndstate_menu_timer_event", me);
    refused([] { return MsgBuild_MENU_TIMER_EVENT_TYPE(0, nullptr); },
            "MSG_MENU_TIMER_EVENT_TYPE: Acronym can not be null");
    // The replies carry one value; a variable byte fails.
    for (Check c : {MsgCheck_WND_TIMER_EVENT_RET_TYPE, MsgCheck_MENU_TIMER_EVENT_RET_TYPE}) {
        const uint16_t number = c == MsgCheck_WND_TIMER_EVENT_RET_TYPE ? 7502 : 7504;
        Wire r(number, 12, 0x40);
        r.u32(8, 0x80000000u);
        passes(c, r, 12);
        EXPECT_FALSE(c(r.u8(12, 0).data(), 1));
    }
    Wire ev(7502, 12);
    ev.u32(8, 3);
    passes(MsgCheck_WND_TIMER_EVENT_TYPE, ev, 12);
    seed_valid("wndstate_wnd_timer_event", ev);
}

// The texts are converted, the image bytes are not.
TEST_F(WindowState, TranslationTouchesTextsOnly) {
    auto conv = [](std::string s) {
        MazowiaToWindows1Ex(s.data());
        return s;
    };
    const std::string mz = "\x86\x8D\x0D";
    ASSERT_NE(conv(mz), mz);
    Wire i = icon(0, 0, 4, mz, mz);
    seed_valid("wndstate_icon_mz", i);
    Wire iw = icon(0, 0, 4, conv(mz), mz);
    MsgTransToTerminalCodePage(i.b.data());
    EXPECT_EQ(i.b, iw.b);

    Wire info(1465, 40, 0x40);
    Wire want(1465, 40, 0x40);
    for (size_t k = 0; k < 16; ++k) {
        info.u16(8 + 2 * k, static_cast<uint16_t>(4 * k)).text(40 + 4 * k, mz);
        want.u16(8 + 2 * k, static_cast<uint16_t>(4 * k)).text(40 + 4 * k, conv(mz));
    }
    MsgTransToTerminalCodePage(info.b.data());
    EXPECT_EQ(info.b, want.b);

    Wire link(1467, 14);
    link.u8(8, 1).u16(10, 0).u16(12, 4).text(14, mz).text(18, "x");
    seed_valid("wndstate_link_to_rec", link);
    Wire lw = link;
    lw.text(14, conv(mz));
    MsgTransToTerminalCodePage(link.b.data());
    EXPECT_EQ(link.b, lw.b);
}

TEST_F(WindowState, HeaderOnlyVariants) {
    const groups::HeaderOnly rows[] = {
        GROUPS_HEADER_ONLY(1348, false, RESTORE_WND_TITLE_TYPE),
        GROUPS_HEADER_ONLY(1349, false, CLEAR_STORED_WND_TITLE_TYPE),
        GROUPS_HEADER_ONLY(1350, false, REFRESH_UI_BUTTONS_TYPE),
        GROUPS_HEADER_ONLY(3819, false, UPDATE_WND_SIZE_TYPE),
        GROUPS_HEADER_ONLY(3821, false, CHECK_HAS_EDIT_WND_TYPE),
        GROUPS_HEADER_ONLY(3822, false, UPDATE_MIN_SELPART_SIZE_TYPE),
        GROUPS_HEADER_ONLY(1354, true, GRP_CURR_TAB_RET_TYPE),
        GROUPS_HEADER_ONLY(1358, false, PROCESS_TAB_HIDE_INFO_TYPE),
        GROUPS_HEADER_ONLY(1360, true, GRP_FREEZE_RET_TYPE),
        GROUPS_HEADER_ONLY(2986, false, FILTER_CONSTRUCTOR_TYPE),
        GROUPS_HEADER_ONLY(2991, false, FILTER_REFRESH_TYPE),
        GROUPS_HEADER_ONLY(3550, false, DEFAULT_FILTER_CONSTRUCTOR_TYPE),
        GROUPS_HEADER_ONLY(3552, false, DEFAULT_FILTER_REMOVE_TYPE),
        GROUPS_HEADER_ONLY(1464, true, SHOW_ERROR_RAPORT_WND_RET_TYPE),
        GROUPS_HEADER_ONLY(1465, false, SHOW_WINDOW_INFO_TYPE),
        GROUPS_HEADER_ONLY(1466, false, GET_LINK_TO_REC_ACTION_TYPE),
        GROUPS_HEADER_ONLY(3571, false, QUICK_FILTER_INIT_TYPE),
        GROUPS_HEADER_ONLY(3572, false, QUICK_FILTER_EXE_TYPE),
        GROUPS_HEADER_ONLY(3573, false, QUICK_FILTER_EXE_END_TYPE),
        GROUPS_HEADER_ONLY(3574, false, QUICK_FILTER_RESET_TYPE),
        GROUPS_HEADER_ONLY(3577, false, QUICK_FILTER_PROC_TYPE),
        GROUPS_HEADER_ONLY(3577, true, QUICK_FILTER_PROC_RET_TYPE),
        GROUPS_HEADER_ONLY(3578, false, QUICK_FILTER_AFTER_EXE_TYPE),
        GROUPS_HEADER_ONLY(7601, false, STORE_SELECTED_FRAME_TYPE),
        GROUPS_HEADER_ONLY(7602, false, RESTORE_SELECTED_FRAME_TYPE),
    };
    header_only(rows);
    seed_valid("wndstate_header_only", Wire(3577, 8, 0x40));
}

} // namespace
