// Report contexts, printer descriptions, printing, files, login, documents, temporary indexes,
// interface locks and settings keys: each message written out from its layout and held against
// the check and the builder.
#include <array>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "basekit/winbytes.h"
#include "catalogue/build.h"
#include "catalogue/proven_testing.h"

namespace {

using proven::Bytes;
using proven::Lines;
using proven::seed;
using proven::Wire;
using Checker = bool (*)(const void*, int32_t);

// Every argument of a printer description, each array and value distinct where the layout
// allows it (mark bytes and TransTab of every value, refresh flags of any non-zero byte).
struct Desc {
    std::array<double, 26> font_density{};
    std::array<double, 12> space_density{};
    double d312 = -1.25, d320 = 1e10;
    std::array<int32_t, 26> font_init_first{}, font_init_count{}, font_finish_first{},
        font_finish_count{};
    std::array<int32_t, 12> space_init_first{}, space_init_count{};
    std::array<int32_t, 19> ints{};
    std::array<uint8_t, 4> bytes4{0x80, 0xFF, 0x01, 0x7F};
    std::string title = "Laser", device = "/dev/lp0";
    std::array<std::string, 26> font_title;
    std::array<std::string, 12> space_title;
    std::array<int16_t, 5> five{-5, 4, 3, 2, 1}; // graphic description only
    int16_t landscape = -1, graphic = 1;
    std::array<int16_t, 3> three{300, -300, 7}; // +1014.. / +1004..
    uint8_t physical_margin = 1;
    std::array<int8_t, 26> font_mark{};
    std::array<int8_t, 12> space_mark{};
    std::array<uint8_t, 12> space_refresh{};
    std::array<uint8_t, 26> font_refresh{};
    std::array<uint8_t, 15> flags{};
    std::array<uint8_t, 2> two{0xFE, 0x02};
    std::array<int8_t, 256> trans{};
    // Pointer arrays of the titles, kept beside their strings.
    std::array<const char*, 26> font_ptr{};
    std::array<const char*, 12> space_ptr{};

    Desc() {
        for (int i = 0; i < 26; ++i) {
            font_density[i] = 0.5 + i;
            font_init_first[i] = 1000 + i;
            font_init_count[i] = -i;
            font_finish_first[i] = 2000 + i;
            font_finish_count[i] = i * 3;
            font_mark[i] = static_cast<int8_t>(0xF0 + i);
            font_refresh[i] = static_cast<uint8_t>(i % 3 == 0 ? 0 : 0x40 * (i % 3));
        }
        for (int i = 0; i < 12; ++i) {
            space_density[i] = -0.25 * i;
            space_init_first[i] = 3000 + i;
            space_init_count[i] = 7 * i;
            space_mark[i] = static_cast<int8_t>(0x80 | i);
            space_refresh[i] = static_cast<uint8_t>(i % 2 ? 0x80 : 0);
        }
        for (int i = 0; i < 19; ++i)
            ints[i] = -100 * i;
        for (int i = 0; i < 15; ++i)
            flags[i] = static_cast<uint8_t>(i % 2 ? 9 : 0);
        for (int i = 0; i < 256; ++i)
            trans[i] = static_cast<int8_t>(255 - i);
        empty_titles();
    }
    void empty_titles() {
        title.clear();
        device.clear();
        for (auto& t : font_title)
            t.clear();
        for (auto& t : space_title)
            t.clear();
    }
    void point() {
        for (int i = 0; i < 26; ++i)
            font_ptr[i] = font_title[i].c_str();
        for (int i = 0; i < 12; ++i)
            space_ptr[i] = space_title[i].c_str();
    }
};

void* build_prt(Desc& d, int32_t flags = 0) {
    d.point();
    const auto& I = d.ints;
    const auto& F = d.flags;
    return MsgBuild_PRT_DESC_TYPE(
        flags, 26, d.font_density.data(), 12, d.space_density.data(), d.d312, d.d320, 26,
        d.font_init_first.data(), d.font_init_count.data(), 26, d.font_finish_first.data(),
        d.font_finish_count.data(), 12, d.space_init_first.data(), d.space_init_count.data(), I[0],
        I[1], I[2], I[3], I[4], I[5], I[6], I[7], I[8], I[9], I[10], I[11], I[12], I[13], I[14],
        I[15], I[16], I[17], I[18], d.bytes4[0], d.bytes4[1], d.bytes4[2], d.bytes4[3],
        d.title.c_str(), d.device.c_str(), 26, d.font_ptr.data(), 12, d.space_ptr.data(), d.five[0],
        d.five[1], d.five[2], d.five[3], d.five[4], d.landscape, d.graphic, d.three[0], d.three[1],
        d.three[2], d.physical_margin, 26, d.font_mark.data(), 12, d.space_mark.data(), 12,
        d.space_refresh.data(), 26, d.font_refresh.data(), F[0], F[1], F[2], F[3], F[4], F[5], F[6],
        F[7], F[8], F[9], F[10], F[11], F[12], F[13], F[14], d.two[0], d.two[1], 256,
        d.trans.data());
}

void* build_txt(Desc& d, int32_t flags = 0) {
    d.point();
    const auto& I = d.ints;
    const auto& F = d.flags;
    return MsgBuild_TXTPRT_DESC_TYPE(
        flags, 26, d.font_density.data(), 12, d.space_density.data(), d.d312, d.d320, 26,
        d.font_init_first.data(), d.font_init_count.data(), 26, d.font_finish_first.data(),
        d.font_finish_count.data(), 12, d.space_init_first.data(), d.space_init_count.data(), I[0],
        I[1], I[2], I[3], I[4], I[5], I[6], I[7], I[8], I[9], I[10], I[11], I[12], I[13], I[14],
        I[15], I[16], I[17], I[18], d.bytes4[0], d.bytes4[1], d.bytes4[2], d.bytes4[3],
        d.title.c_str(), d.device.c_str(), 26, d.font_ptr.data(), 12, d.space_ptr.data(),
        d.landscape, d.graphic, d.three[0], d.three[1], d.three[2], 26, d.font_mark.data(), 12,
        d.space_mark.data(), 12, d.space_refresh.data(), 26, d.font_refresh.data(), F[0], F[1],
        F[2], F[3], F[4], F[5], F[6], F[7], F[8], F[9], F[10], F[11], F[12], F[13], F[14], d.two[0],
        d.two[1], 256, d.trans.data());
}

uint64_t bits(double v) {
    uint64_t b;
    std::memcpy(&b, &v, 8);
    return b;
}

// The description as the offset table gives it: 1602 (graphic) or 1623 (text printer).
Wire described(const Desc& d, bool graphic_printer) {
    const uint16_t fixed = graphic_printer ? 1370 : 1359;
    Wire w(graphic_printer ? 1602 : 1623, fixed);
    for (int i = 0; i < 26; ++i)
        w.u64(8 + 8 * i, bits(d.font_density[i]));
    for (int i = 0; i < 12; ++i)
        w.u64(216 + 8 * i, bits(d.space_density[i]));
    w.u64(312, bits(d.d312)).u64(320, bits(d.d320));
    for (int i = 0; i < 26; ++i) {
        w.u32(328 + 8 * i, static_cast<uint32_t>(d.font_init_first[i]));
        w.u32(332 + 8 * i, static_cast<uint32_t>(d.font_init_count[i]));
        w.u32(536 + 8 * i, static_cast<uint32_t>(d.font_finish_first[i]));
        w.u32(540 + 8 * i, static_cast<uint32_t>(d.font_finish_count[i]));
    }
    for (int i = 0; i < 12; ++i) {
        w.u32(744 + 8 * i, static_cast<uint32_t>(d.space_init_first[i]));
        w.u32(748 + 8 * i, static_cast<uint32_t>(d.space_init_count[i]));
    }
    for (int i = 0; i < 19; ++i)
        w.u32(840 + 4 * i, static_cast<uint32_t>(d.ints[i]));
    for (int i = 0; i < 4; ++i)
        w.u8(916 + i, d.bytes4[i]);
    // The 40 texts in field order from offset 0 of the variable area.
    uint16_t off = 0;
    auto text = [&](size_t slot, const std::string& s) {
        w.u16(slot, off);
        w.text(fixed + off, s);
        off = static_cast<uint16_t>(off + s.size() + 1);
    };
    text(920, d.title);
    text(922, d.device);
    for (int i = 0; i < 26; ++i)
        text(924 + 2 * i, d.font_title[i]);
    for (int i = 0; i < 12; ++i)
        text(976 + 2 * i, d.space_title[i]);
    size_t at = 1000;
    if (graphic_printer) {
        for (int i = 0; i < 5; ++i)
            w.u16(1000 + 2 * i, static_cast<uint16_t>(d.five[i]));
        at = 1010;
    }
    w.u16(at, static_cast<uint16_t>(d.landscape)).u16(at + 2, static_cast<uint16_t>(d.graphic));
    for (int i = 0; i < 3; ++i)
        w.u16(at + 4 + 2 * i, static_cast<uint16_t>(d.three[i]));
    at += 10;
    if (graphic_printer)
        w.u8(at++, d.physical_margin ? 1 : 0);
    for (int i = 0; i < 26; ++i)
        w.u8(at + i, static_cast<uint8_t>(d.font_mark[i]));
    at += 26;
    for (int i = 0; i < 12; ++i)
        w.u8(at + i, static_cast<uint8_t>(d.space_mark[i]));
    at += 12;
    for (int i = 0; i < 12; ++i)
        w.u8(at + i, d.space_refresh[i] ? 1 : 0);
    at += 12;
    for (int i = 0; i < 26; ++i)
        w.u8(at + i, d.font_refresh[i] ? 1 : 0);
    at += 26;
    for (int i = 0; i < 15; ++i)
        w.u8(at + i, d.flags[i] ? 1 : 0);
    at += 15;
    w.u8(at, d.two[0]).u8(at + 1, d.two[1]);
    at += 2;
    EXPECT_EQ(at, graphic_printer ? 1114u : 1103u);
    for (int i = 0; i < 256; ++i)
        w.u8(at + i, static_cast<uint8_t>(d.trans[i]));
    return w;
}

class Printers : public proven::Proven {};

TEST_F(Printers, DescriptionsFieldByField) {
    Desc d;
    Wire prt = described(d, true);
    Wire txt = described(d, false);
    EXPECT_EQ(prt.b.size(), 1410u);
    EXPECT_EQ(txt.b.size(), 1399u);
    built([&] { return build_prt(d); }, prt);
    built([&] { return build_txt(d); }, txt);
    EXPECT_TRUE(MsgCheck_PRT_DESC_TYPE(prt.data(), prt.var(1370)));
    EXPECT_TRUE(MsgCheck_TXTPRT_DESC_TYPE(txt.data(), txt.var(1359)));

    // With texts, placed in field order.
    d.title = "Laser";
    d.device = "/dev/lp0";
    for (int i = 0; i < 26; ++i)
        d.font_title[i] = "font" + std::to_string(i);
    for (int i = 0; i < 12; ++i)
        d.space_title[i] = std::string(static_cast<size_t>(i), 's');
    prt = described(d, true);
    txt = described(d, false);
    built([&] { return build_prt(d); }, prt);
    built([&] { return build_txt(d); }, txt);
    EXPECT_TRUE(MsgCheck_PRT_DESC_TYPE(prt.data(), prt.var(1370)));
    EXPECT_TRUE(MsgCheck_TXTPRT_DESC_TYPE(txt.data(), txt.var(1359)));
    seed("prt_desc", prt);
    seed("txtprt_desc_texts", txt);

    // The text printer's texts may take 13787 bytes with their NULs, one more is too many.
    d.empty_titles();
    d.title = std::string(13787 - 40, 't');
    void* m = build_txt(d);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(proven::bytes_of(m).size(), 15146u);
    Afree(m);
    d.title += 't';
    refused([&] { return build_txt(d); }, "MSG_TXTPRT_DESC_TYPE: message size to big");
}

TEST_F(Printers, ChecksTestTextsThenValuesThenFlagsElementByElement) {
    Desc d;
    const Wire prt = described(d, true);
    const Wire txt = described(d, false);
    // landscape -1..1, graphic 0..1, at 1010/1012 and 1000/1002.
    for (int16_t v : {-2, -1, 0, 1, 2}) {
        Wire a = prt, b = txt;
        a.u16(1010, static_cast<uint16_t>(v));
        b.u16(1000, static_cast<uint16_t>(v));
        EXPECT_EQ(MsgCheck_PRT_DESC_TYPE(a.data(), 40), v >= -1 && v <= 1) << v;
        EXPECT_EQ(MsgCheck_TXTPRT_DESC_TYPE(b.data(), 40), v >= -1 && v <= 1) << v;
        a = prt;
        b = txt;
        a.u16(1012, static_cast<uint16_t>(v));
        b.u16(1002, static_cast<uint16_t>(v));
        EXPECT_EQ(MsgCheck_PRT_DESC_TYPE(a.data(), 40), v == 0 || v == 1) << v;
        EXPECT_EQ(MsgCheck_TXTPRT_DESC_TYPE(b.data(), 40), v == 0 || v == 1) << v;
    }
    // Mark bytes and TransTab take every value (the fixture already holds 0x80..0xFF there).
    Wire any = prt;
    any.u8(1021, 0x7F).u8(1047 + 11, 0xFF).u8(1114 + 255, 0x00);
    const Lines first = lines();
    EXPECT_TRUE(MsgCheck_PRT_DESC_TYPE(any.data(), 40));

    // One of each fault: the check goes on and reports them in this order.
    Wire bad = prt;
    bad.u16(924 + 2 * 25, 40); // FontTitle[25] past the area
    bad.u16(1010, 2).u16(1012, 0xFFFF).u8(1020, 2).u8(1059 + 3, 2).u8(1071, 3).u8(1111, 2);
    const Lines got = lines_of([&] { EXPECT_FALSE(MsgCheck_PRT_DESC_TYPE(bad.data(), 40)); });
    EXPECT_EQ(got, (Lines{"MSG_PRT_DESC_TYPE: FontTitle[25].str invalid string value",
                          "MSG_PRT_DESC_TYPE: landscape invalid value 2",
                          "MSG_PRT_DESC_TYPE: graphic invalid value -1",
                          "MSG_PRT_DESC_TYPE: physical_margin invalid Bool value 2",
                          "MSG_PRT_DESC_TYPE: SpaceRefresh[3] invalid Bool value 2",
                          "MSG_PRT_DESC_TYPE: FontRefresh[0] invalid Bool value 3",
                          "MSG_PRT_DESC_TYPE: SignatureOff invalid Bool value 2"}));
    Wire bad_txt = txt;
    bad_txt.u8(1048 + 3, 2);
    const Lines got_txt =
        lines_of([&] { EXPECT_FALSE(MsgCheck_TXTPRT_DESC_TYPE(bad_txt.data(), 40)); });
    EXPECT_EQ(got_txt, Lines{"MSG_TXTPRT_DESC_TYPE: SpaceRefresh[3] invalid Bool value 2"});
}

int g_failing; // conversions to fail with no result: a text equal to "bad"
char* failing_convert(const char* text) {
    if (std::string(text) == "bad") {
        ++g_failing;
        return nullptr;
    }
    return WindowsToZorvaString(text);
}

TEST_F(Printers, BuilderArgumentsPerArray) {
    Desc d;
    d.point();
    const auto& I = d.ints;
    const auto& F = d.flags;
    // The whole argument list, with one array's pointer, count or stride replaced.
    struct Over {
        uint32_t font_density_count = 26, font_init_count = 26, trans_count = 256,
                 font_title_count = 26;
        const int32_t* space_init_count = nullptr;
        const char* title = "";
        const char* const* font_title = nullptr;
        uint32_t font_density_stride = 8, trans_stride = 1, font_refresh_stride = 1;
    };
    auto strided = [&](const Over& o) {
        return MsgBuildStrided_TXTPRT_DESC_TYPE(
            0, o.font_density_count, d.font_density.data(), o.font_density_stride, 12,
            d.space_density.data(), 8, d.d312, d.d320, o.font_init_count, d.font_init_first.data(),
            4, d.font_init_count.data(), 4, 26, d.font_finish_first.data(), 4,
            d.font_finish_count.data(), 4, 12, d.space_init_first.data(), 4, o.space_init_count, 4,
            I[0], I[1], I[2], I[3], I[4], I[5], I[6], I[7], I[8], I[9], I[10], I[11], I[12], I[13],
            I[14], I[15], I[16], I[17], I[18], 0, 0, 0, 0, o.title, "", o.font_title_count,
            o.font_title, 8, 12, d.space_ptr.data(), 8, 0, 0, 0, 0, 0, 26, d.font_mark.data(), 1,
            12, d.space_mark.data(), 1, 12, d.space_refresh.data(), 1, 26, d.font_refresh.data(),
            o.font_refresh_stride, F[0], F[1], F[2], F[3], F[4], F[5], F[6], F[7], F[8], F[9],
            F[10], F[11], F[12], F[13], F[14], 0, 0, o.trans_count, d.trans.data(), o.trans_stride);
    };
    Over ok;
    ok.space_init_count = d.space_init_count.data();
    ok.font_title = d.font_ptr.data();
    void* m = strided(ok);
    ASSERT_NE(m, nullptr);
    Afree(m);
    struct Case {
        Over o;
        const char* text;
    } cases[] = {
        {[&] {
             Over o = ok;
             o.font_density_count = 25;
             return o;
         }(),
         "size FontDensity must be 26"},
        {[&] {
             Over o = ok;
             o.font_init_count = 27;
             return o;
         }(),
         "size FontInit_first must be 26"},
        {[&] {
             Over o = ok;
             o.space_init_count = nullptr;
             return o;
         }(),
         "SpaceInit_count can not be null"},
        {[&] {
             Over o = ok;
             o.trans_count = 255;
             return o;
         }(),
         "size TransTab must be 256"},
        {[&] {
             Over o = ok;
             o.font_title_count = 25;
             return o;
         }(),
         "size FontTitle_str must be 26"},
        {[&] {
             Over o = ok;
             o.font_density_stride = 4;
             return o;
         }(),
         "FontDensity wrong entry size"},
        {[&] {
             Over o = ok;
             o.trans_stride = 0;
             return o;
         }(),
         "TransTab wrong entry size"},
        // Title and Device come between the record arrays and the font titles.
        {[&] {
             Over o = ok;
             o.title = nullptr;
             o.font_title = nullptr;
             return o;
         }(),
         "Title can not be null"},
        {[&] {
             Over o = ok;
             o.font_title = nullptr;
             o.trans_count = 1;
             return o;
         }(),
         "FontTitle_str can not be null"},
        // The first array's fault is the one reported.
        {[&] {
             Over o = ok;
             o.font_density_count = 0;
             o.space_init_count = nullptr;
             return o;
         }(),
         "size FontDensity must be 26"},
    };
    for (const Case& c : cases)
        refused([&] { return strided(c.o); }, std::string("MSG_TXTPRT_DESC_TYPE: ") + c.text);

    // A stride of 16 reads every second double: FontDensity from a 52-double array.
    std::vector<double> wide(52);
    for (int i = 0; i < 26; ++i) {
        wide[2 * i] = d.font_density[i];
        wide[2 * i + 1] = -999.0;
    }
    void* a = MsgBuildStrided_TXTPRT_DESC_TYPE(
        0, 26, wide.data(), 16, 12, d.space_density.data(), 8, d.d312, d.d320, 26,
        d.font_init_first.data(), 4, d.font_init_count.data(), 4, 26, d.font_finish_first.data(), 4,
        d.font_finish_count.data(), 4, 12, d.space_init_first.data(), 4, d.space_init_count.data(),
        4, I[0], I[1], I[2], I[3], I[4], I[5], I[6], I[7], I[8], I[9], I[10], I[11], I[12], I[13],
        I[14], I[15], I[16], I[17], I[18], 0, 0, 0, 0, "", "", 26, d.font_ptr.data(), 8, 12,
        d.space_ptr.data(), 8, 0, 0, 0, 0, 0, 26, d.font_mark.data(), 1, 12, d.space_mark.data(), 1,
        12, d.space_refresh.data(), 1, 26, d.font_refresh.data(), 1, F[0], F[1], F[2], F[3], F[4],
        F[5], F[6], F[7], F[8], F[9], F[10], F[11], F[12], F[13], F[14], 0, 0, 256, d.trans.data(),
        1);
    ASSERT_NE(a, nullptr);
    Desc same;
    same.bytes4 = {0, 0, 0, 0};
    same.landscape = 0;
    same.graphic = 0;
    same.three = {0, 0, 0};
    same.two = {0, 0};
    EXPECT_EQ(proven::bytes_of(a), described(same, false).b);
    Afree(a);
}

TEST_F(Printers, BuilderValueRulesComeAfterTheTexts) {
    Desc d;
    // landscape is tested on its 16-bit value: 65535 is -1 and passes, 2 fails after the texts.
    d.landscape = static_cast<int16_t>(0xFFFF);
    void* m = build_prt(d);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(proven::bytes_of(m), described(d, true).b);
    Afree(m);
    d.landscape = 2;
    refused([&] { return build_prt(d); }, "MSG_PRT_DESC_TYPE: landscape invalid value 2");
    d.title = std::string(15146 - 1370 - 39, 't'); // one byte too many with the other 39 NULs
    refused([&] { return build_prt(d); }, "MSG_PRT_DESC_TYPE: message size to big");
    d.title.clear();
    d.landscape = 0;
    d.graphic = -1;
    refused([&] { return build_txt(d); }, "MSG_TXTPRT_DESC_TYPE: graphic invalid value -1");
    d.graphic = 0;

    // A title that cannot be converted: "no memory" for a font or space title, "message size to
    // big" for Title and Device.
    catalogue::set_build_hooks(nullptr, failing_convert);
    d.font_title[4] = "bad";
    refused([&] { return build_prt(d, PFLAG_WINDOWS_CP); }, "MSG_PRT_DESC_TYPE: no memory");
    d.font_title[4].clear();
    d.space_title[11] = "bad";
    refused([&] { return build_txt(d, PFLAG_WINDOWS_CP); }, "MSG_TXTPRT_DESC_TYPE: no memory");
    d.space_title[11].clear();
    d.device = "bad";
    refused([&] { return build_prt(d, PFLAG_WINDOWS_CP); },
            "MSG_PRT_DESC_TYPE: message size to big");
    catalogue::set_build_hooks(nullptr, nullptr);
    EXPECT_EQ(g_failing, 3);
}

TEST_F(Printers, SequencesAndReportContexts) {
    using Seq = void* (*)(int32_t, int32_t, uint32_t*, const void*);
    const std::string data(20000, '\x1B');
    for (auto [number, build, check] :
         {std::tuple<uint16_t, Seq, Checker>{1603, MsgBuild_PRT_DESC_SEQ_TYPE,
                                             MsgCheck_PRT_DESC_SEQ_TYPE},
          std::tuple<uint16_t, Seq, Checker>{1624, MsgBuild_TXTPRT_DESC_SEQ_TYPE,
                                             MsgCheck_TXTPRT_DESC_SEQ_TYPE}}) {
        uint32_t size = 0;
        Wire empty(number, 16);
        empty.u32(8, 512);
        built([&] { return build(0, 512, &size, data.data()); }, empty);
        EXPECT_TRUE(check(empty.data(), 0));
        EXPECT_FALSE(check(Wire(empty).u8(16, 0).data(), 1));
        size = 20000;
        Wire full(number, 16);
        full.u32(8, 7).u16(12, 0).u16(14, 15130).raw(16, data.substr(0, 15130));
        built([&] { return build(0, 7, &size, data.data()); }, full);
        EXPECT_EQ(size, 15130u);
        EXPECT_EQ(full.b.size(), 15146u);
        seed(number == 1603 ? "prt_desc_seq" : "txtprt_desc_seq",
             Wire(number, 16).u32(8, 0).u16(12, 0).u16(14, 3).raw(16, "\x1B@E"));
    }
    refused([&] { return MsgBuildStrided_TXTPRT_DESC_SEQ_TYPE(0, 0, nullptr, data.data(), 0); },
            "MSG_TXTPRT_DESC_SEQ_TYPE: Sequence wrong entry size");
    refused([&] { return MsgBuild_TXTPRT_DESC_SEQ_TYPE(0, 0, nullptr, data.data()); },
            "MSG_TXTPRT_DESC_SEQ_TYPE: pParamSize_Sequence can not be null");
    // A length of 0 does not read the data: no pointer is needed.
    uint32_t none = 0;
    built([&] { return MsgBuild_PRT_DESC_SEQ_TYPE(0, 1, &none, nullptr); },
          Wire(1603, 16).u32(8, 1));

    built([] { return MsgBuild_CREATE_REP_CNTX_TYPE(0, 0x100); }, Wire(1600, 9));
    built([] { return MsgBuild_CREATE_REP_CNTX_TYPE(0, 2); }, Wire(1600, 9).u8(8, 1));
    Wire del(1601, 8);
    EXPECT_TRUE(MsgCheck_DELETE_REP_CNTX_TYPE(del.data(), 0));
    const Lines got =
        lines_of([&] { EXPECT_FALSE(MsgCheck_DELETE_REP_CNTX_TYPE(del.u8(8, 0).data(), 1)); });
    EXPECT_EQ(got.back(), "MSG_DELETE_REP_CNTX_TYPE: - incorrect message size");

    // Font and space initialisation: the byte at 22 carried, the switches as 0 or 1.
    built([] { return MsgBuild_PRT_SPACE_INIT_SEQ_TYPE(0, 2.0, 5, "Sp", 0xAB, 3, 0); },
          Wire(1612, 25)
              .u64(8, bits(2.0))
              .u32(16, 5)
              .u16(20, 0)
              .u8(22, 0xAB)
              .u8(23, 1)
              .text(25, "Sp"));
    Wire font(1605, 28);
    font.u64(8, bits(1.5)).u32(16, 1).u16(20, 0).u8(22, 0xCD).u8(23, 1).u8(27, 1).text(28, "F");
    EXPECT_TRUE(MsgCheck_PRT_FONT_INIT_SEQ_TYPE(font.data(), 2));
    EXPECT_FALSE(MsgCheck_PRT_FONT_INIT_SEQ_TYPE(Wire(font).u8(25, 2).data(), 2));
    seed("prt_font_init_seq", font);
}

} // namespace
