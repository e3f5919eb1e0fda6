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
#include "catalogue/proven_wire_testing.h"

namespace {

using wire_proven::Bytes;
using wire_proven::converted;
using wire_proven::Lines;
using wire_proven::seed;
using wire_proven::Wire;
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
    // Argument faults of the graphic description's builder.
    uint32_t font_density_count = 26;
    bool null_space_init_count = false;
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
        flags, d.font_density_count, d.font_density.data(), 12, d.space_density.data(), d.d312,
        d.d320, 26, d.font_init_first.data(), d.font_init_count.data(), 26,
        d.font_finish_first.data(), d.font_finish_count.data(), 12, d.space_init_first.data(),
        d.null_space_init_count ? nullptr : d.space_init_count.data(), I[0], I[1], I[2], I[3], I[4],
        I[5], I[6], I[7], I[8], I[9], I[10], I[11], I[12], I[13], I[14], I[15], I[16], I[17], I[18],
        d.bytes4[0], d.bytes4[1], d.bytes4[2], d.bytes4[3], d.title.c_str(), d.device.c_str(), 26,
        d.font_ptr.data(), 12, d.space_ptr.data(), d.five[0], d.five[1], d.five[2], d.five[3],
        d.five[4], d.landscape, d.graphic, d.three[0], d.three[1], d.three[2], d.physical_margin,
        26, d.font_mark.data(), 12, d.space_mark.data(), 12, d.space_refresh.data(), 26,
        d.font_refresh.data(), F[0], F[1], F[2], F[3], F[4], F[5], F[6], F[7], F[8], F[9], F[10],
        F[11], F[12], F[13], F[14], d.two[0], d.two[1], 256, d.trans.data());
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

class Printers : public wire_proven::Proven {};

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
    EXPECT_EQ(wire_proven::bytes_of(m).size(), 15146u);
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

int g_allocations;
void* counting_alloc(uint64_t size) {
    ++g_allocations;
    return Amalloc(size);
}

TEST_F(Printers, GraphicDescriptionArgumentFaultsAllocateNothing) {
    Desc d;
    catalogue::set_build_hooks(counting_alloc, nullptr);
    d.font_density_count = 25;
    refused([&] { return build_prt(d); }, "MSG_PRT_DESC_TYPE: size FontDensity must be 26");
    d.font_density_count = 26;
    d.null_space_init_count = true;
    refused([&] { return build_prt(d); }, "MSG_PRT_DESC_TYPE: SpaceInit_count can not be null");
    EXPECT_EQ(g_allocations, 0);
    d.null_space_init_count = false;
    Afree(build_prt(d));
    EXPECT_EQ(g_allocations, 1);
    catalogue::set_build_hooks(nullptr, nullptr);
}

// The graphic description's one buffer failing gives no block and leaves nothing behind.
TEST_F(Printers, GraphicDescriptionWithoutMemoryGivesNoBlock) {
    Desc d;
    proven::BuildAllocationFaults seam;
    const zt::FaultSimReport report = zt::fault_sim(
        seam, [&] { return build_prt(d); },
        [](void* block, const zt::FaultRun& run) {
            if (run.fired)
                EXPECT_EQ(block, nullptr) << run;
            else
                EXPECT_NE(block, nullptr) << run;
            Afree(block);
        });
    EXPECT_EQ(report.transient_runs, 1);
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
    EXPECT_EQ(wire_proven::bytes_of(a), described(same, false).b);
    Afree(a);
}

TEST_F(Printers, BuilderValueRulesComeAfterTheTexts) {
    Desc d;
    // landscape is tested on its 16-bit value: 65535 is -1 and passes, 2 fails after the texts.
    d.landscape = static_cast<int16_t>(0xFFFF);
    void* m = build_prt(d);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(wire_proven::bytes_of(m), described(d, true).b);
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

namespace {

class Printing : public wire_proven::Proven {};

// 1604 request (fixed 47): four i32, three texts at 24/26/28, the switches, Graphic i8 at 37,
// two bytes at 40/41, ExpType at 46.
Wire init_prt() {
    Wire w(1604, 47);
    w.u32(8, 1).u32(12, 2).u32(16, 3).u32(20, 4).u16(24, 0).u16(26, 2).u16(28, 4);
    w.u8(30, 1).u8(37, 0xFF).u8(40, 0xAA).u8(41, 0xBB).u8(46, 5);
    w.text(47, "P").text(49, "R").text(51, "T");
    return w;
}

TEST_F(Printing, SetUpGraphicAndExportType) {
    Wire req = init_prt();
    built(
        [] {
            return MsgBuild_INIT_PRT_TYPE(0, 1, 2, 3, 4, "P", "R", "T", 1, 0, 0, 0, 0, 0, 0, 255, 0,
                                          0, 0x1AA, 0xBB, 0, 0, 0, 0, 261);
        },
        req);
    EXPECT_TRUE(MsgCheck_INIT_PRT_TYPE(req.data(), req.var(47)));
    seed("init_prt", req);
    // The reply (fixed 51): Graphic at 46, ExpType at 50.
    Wire ret(1604, 51, 0x44);
    ret.u64(8, bits(0.5)).u64(16, bits(-2.0)).u32(24, 9);
    for (int i = 0; i < 6; ++i)
        ret.u16(28 + 2 * i, static_cast<uint16_t>(100 + i));
    ret.u8(40, 1).u8(43, 1).u8(44, 0xEE).u8(45, 0x11).u8(46, 0xFF).u8(49, 1).u8(50, 5);
    built(
        [] {
            return MsgBuild_INIT_PRT_RET_TYPE(PFLAG_PROC_RET, 0.5, -2.0, 9, 100, 101, 102, 103, 104,
                                              105, 1, 0, 0, 7, 0xEE, 0x11, 255, 0, 0, 1, 261);
        },
        ret);
    EXPECT_TRUE(MsgCheck_INIT_PRT_RET_TYPE(ret.data(), 0));
    seed("init_prt_ret", ret);

    // The checks: Graphic -1..1 as a signed byte, ExpType at most 5.
    struct Case {
        int at_req, at_ret;
        uint8_t v;
        bool passes;
    } cases[] = {{37, 46, 0x01, true},  {37, 46, 0x00, true}, {37, 46, 0x02, false},
                 {37, 46, 0xFE, false}, {46, 50, 5, true},    {46, 50, 6, false}};
    for (const Case& c : cases) {
        EXPECT_EQ(MsgCheck_INIT_PRT_TYPE(Wire(req).u8(c.at_req, c.v).data(), req.var(47)),
                  c.passes);
        EXPECT_EQ(MsgCheck_INIT_PRT_RET_TYPE(Wire(ret).u8(c.at_ret, c.v).data(), 0), c.passes);
    }
    const Lines got = lines();
    ASSERT_EQ(got.size(), 6u);
    EXPECT_EQ(got[0], "MSG_INIT_PRT_TYPE: Graphic invalid value 2");
    EXPECT_EQ(got[3], "MSG_INIT_PRT_RET_TYPE: Graphic invalid value -2");
    EXPECT_EQ(got[5], "MSG_INIT_PRT_RET_TYPE: ExpType invalid value 6");

    // The builders: value plus 1 as an unsigned byte at most 2; ExpType on its low byte.
    auto reply = [](int32_t graphic, uint32_t exp) {
        return MsgBuild_INIT_PRT_RET_TYPE(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, graphic,
                                          0, 0, 0, exp);
    };
    refused([&] { return reply(254, 0); }, "MSG_INIT_PRT_RET_TYPE: Graphic invalid value -2");
    refused([&] { return reply(2, 0); }, "MSG_INIT_PRT_RET_TYPE: Graphic invalid value 2");
    refused([&] { return reply(0, 6); }, "MSG_INIT_PRT_RET_TYPE: ExpType invalid value 6");
    refused(
        [] {
            return MsgBuild_INIT_PRT_TYPE(0, 0, 0, 0, 0, "", "", "", 0, 0, 0, 0, 0, 0, 0, 254, 0, 0,
                                          0, 0, 0, 0, 0, 0, 0);
        },
        "MSG_INIT_PRT_TYPE: Graphic invalid value -2");
    // Graphic of the copy reply is tested after TtitleCp is copied.
    const std::string big(15146 - 40, 'c');
    auto copy = [&](const char* title, int32_t graphic) {
        return MsgBuild_CALL_FILESREPCOPY_RET_TYPE(0, title, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                                   graphic, 0, 0, 0);
    };
    refused([&] { return copy(big.c_str(), 2); },
            "MSG_CALL_FILESREPCOPY_RET_TYPE: message size to big");
    refused([&] { return copy("t", 2); },
            "MSG_CALL_FILESREPCOPY_RET_TYPE: Graphic invalid value 2");
}

// 1611 (fixed 33): two u16, five texts at 12..20, ten switches 22..31, ExpType at 32.
TEST_F(Printing, PrintCallFlagsAndReply) {
    Wire call(1611, 33);
    call.u16(8, 1).u16(10, 2).u16(12, 0).u16(14, 2).u16(16, 4).u16(18, 6).u16(20, 8);
    call.text(33, "f").text(35, "t").text(37, "e").text(39, "a").text(41, "u").u8(32, 5);
    built(
        [] {
            return MsgBuild_CALLPRINTER_TYPE(0, 1, 2, "f", "t", "e", "a", "u", 0, 0, 0, 0, 0, 0, 0,
                                             0, 0, 0, 261);
        },
        call);
    EXPECT_TRUE(MsgCheck_CALLPRINTER_TYPE(call.data(), call.var(33)));
    seed("callprinter", call);
    const char* names[] = {"Execution",         "EndPanelOn", "OnWinterm",   "NoPrinter",
                           "NoHardwareMargins", "protectPdf", "compressPdf", "allowCopyPdf",
                           "allowPrintPdf",     "appendPdf"};
    Lines want;
    for (int k = 0; k < 10; ++k) {
        EXPECT_FALSE(MsgCheck_CALLPRINTER_TYPE(Wire(call).u8(22 + k, 2).data(), call.var(33)));
        want.push_back(std::string("MSG_CALLPRINTER_TYPE: ") + names[k] + " invalid Bool value 2");
    }
    EXPECT_FALSE(MsgCheck_CALLPRINTER_TYPE(Wire(call).u8(32, 6).data(), call.var(33)));
    want.push_back("MSG_CALLPRINTER_TYPE: ExpType invalid value 6");
    EXPECT_EQ(lines(), want);
    // The host's answer to a print call.
    built([] { return MsgBuild_CALLPRINTER_RET_TYPE(PFLAG_PROC_RET, 3); },
          Wire(1611, 9, 0x44).u8(8, 1));
    EXPECT_TRUE(MsgCheck_CALLPRINTER_RET_TYPE(Wire(1611, 9, 0x44).u8(8, 1).data(), 0));
}

TEST_F(Printing, FontQueriesAndPrinterNames) {
    // 1616 reply (fixed 35): Type u32 at 28 compared unsigned, FaceName at 32, a byte at 34.
    Wire face(1616, 35, 0x40);
    face.u64(8, bits(1.0)).u64(16, bits(2.0)).u32(24, 3).u32(28, 255).u16(32, 0).u8(34, 0x9A);
    face.text(35, "Mono");
    built([] { return MsgBuild_PRFONTFACENAMEATTR_RET_TYPE(0, 1.0, 2.0, 3, 255, "Mono", 0x9A); },
          face);
    EXPECT_TRUE(MsgCheck_PRFONTFACENAMEATTR_RET_TYPE(face.data(), 5));
    seed("prfontfacenameattr_ret", face);
    const Lines got = lines_of([&] {
        EXPECT_FALSE(MsgCheck_PRFONTFACENAMEATTR_RET_TYPE(Wire(face).u32(28, 256).data(), 5));
        EXPECT_FALSE(
            MsgCheck_PRFONTFACENAMEATTR_RET_TYPE(Wire(face).u32(28, 0xFFFFFFFFu).data(), 5));
    });
    EXPECT_EQ(got, (Lines{"MSG_PRFONTFACENAMEATTR_RET_TYPE: Type invalid value 256",
                          "MSG_PRFONTFACENAMEATTR_RET_TYPE: Type invalid value -1"}));
    // Type comes before FaceName: a name that does not fit is not reached.
    const std::string big(20000, 'n');
    refused([&] { return MsgBuild_PRFONTFACENAMEATTR_RET_TYPE(0, 0, 0, 0, 256, big.c_str(), 0); },
            "MSG_PRFONTFACENAMEATTR_RET_TYPE: Type invalid value 256");
    refused([&] { return MsgBuild_PRFONTFACENAMEATTR_RET_TYPE(0, 0, 0, 0, 0xFFFFFFFFu, "", 0); },
            "MSG_PRFONTFACENAMEATTR_RET_TYPE: Type invalid value -1");
    refused([&] { return MsgBuild_PRFONTFACENAMEATTR_RET_TYPE(0, 0, 0, 0, 0, big.c_str(), 0); },
            "MSG_PRFONTFACENAMEATTR_RET_TYPE: message size to big");

    // 1618 reply: a sized Name of at most 15131 characters.
    uint32_t size = 20000;
    built([&] { return MsgBuild_GETCOPYPRTNAME_RET_TYPE(0, 4, &size, big.c_str()); },
          Wire(1618, 14, 0x40).u32(8, 4).u16(12, 0).text(14, std::string(15131, 'n')));
    EXPECT_EQ(size, 15131u);
    refused([] { return MsgBuild_GETCOPYPRTNAME_RET_TYPE(0, 0, nullptr, nullptr); },
            "MSG_GETCOPYPRTNAME_RET_TYPE: Name can not be null");
    refused([] { return MsgBuild_GETCOPYPRTNAME_RET_TYPE(0, 0, nullptr, "x"); },
            "MSG_GETCOPYPRTNAME_RET_TYPE: pParamSize_Name can not be null");

    // 1613: Set is a Bool, the three bytes take any value; its reply has no rule.
    Wire def(1613, 12);
    def.u8(8, 0xFF).u8(9, 0x80).u8(10, 0x01).u8(11, 1);
    built([] { return MsgBuild_CALL_DEFPRTPARAMS_TYPE(0, 0x1FF, 0x80, 1, 7); }, def);
    EXPECT_TRUE(MsgCheck_CALL_DEFPRTPARAMS_TYPE(def.data(), 0));
    Wire def_ret(1613, 11, 0x40);
    def_ret.u8(8, 0xFF).u8(9, 0x80).u8(10, 0x01);
    built([] { return MsgBuild_CALL_DEFPRTPARAMS_RET_TYPE(0, 0xFF, 0x80, 1); }, def_ret);
    const Lines def_lines = lines_of([&] {
        EXPECT_FALSE(MsgCheck_CALL_DEFPRTPARAMS_TYPE(Wire(def).u8(11, 2).data(), 0));
        EXPECT_TRUE(MsgCheck_CALL_DEFPRTPARAMS_RET_TYPE(def_ret.data(), 0));
        EXPECT_FALSE(MsgCheck_CALL_DEFPRTPARAMS_RET_TYPE(Wire(def_ret).u8(11, 0).data(), 1));
    });
    EXPECT_EQ(def_lines, (Lines{"MSG_CALL_DEFPRTPARAMS_TYPE: Set invalid Bool value 2",
                                "MSG_CALL_DEFPRTPARAMS_RET_TYPE: - incorrect message size"}));

    // The current printer's name as the host sets it, and the header-only calls.
    built([] { return MsgBuild_CALL_SETCURRENTPRTNAME_TYPE(0, "PRN"); },
          Wire(1620, 10).u16(8, 0).text(10, "PRN"));
    built([] { return MsgBuild_CALL_SETCURRENTPRTNAME_RET_TYPE(0); }, Wire(1620, 8, 0x40));
    built([] { return MsgBuild_CALL_SETCURRENTPRTNAME_RET_TYPE(PFLAG_PROC_RET); },
          Wire(1620, 8, 0x44));
    struct Header {
        Checker check;
        uint16_t number, flags;
        const char* name;
    } headers[] = {
        {MsgCheck_CALL_GETLASTPRTPATH_TYPE, 1608, 0, "MSG_CALL_GETLASTPRTPATH_TYPE"},
        {MsgCheck_CALL_GETLASTPRTFILE_TYPE, 1610, 0, "MSG_CALL_GETLASTPRTFILE_TYPE"},
        {MsgCheck_CALL_GETCURRENTPRTNAME_TYPE, 1621, 0, "MSG_CALL_GETCURRENTPRTNAME_TYPE"},
        {MsgCheck_CALL_SETCURRENTPRTNAME_RET_TYPE, 1620, 0x40,
         "MSG_CALL_SETCURRENTPRTNAME_RET_TYPE"},
    };
    for (const Header& h : headers)
        header_only(h.check, h.number, h.flags, h.name);
}

class Files : public wire_proven::Proven {};

TEST_F(Files, CopyDataPercentAndLength) {
    // 1707 (fixed 22): i32, i16, Buf at 14/16, PercentSend at 18, three bytes.
    const std::string data(30000, 'd');
    uint32_t size = 30000;
    Wire full(1707, 22);
    full.u32(8, 5).u16(12, 0xFFFF).u16(14, 0).u16(16, 15124).u8(18, 255);
    full.u8(19, 1).u8(20, 0xFF).u8(21, 0x80).raw(22, data.substr(0, 15124));
    built(
        [&] {
            return MsgBuild_FILE_COPY_DATA_TYPE(0, 5, -1, &size, data.data(), 255, 1, 0x1FF, 0x80);
        },
        full);
    EXPECT_EQ(size, 15124u);
    EXPECT_EQ(full.b.size(), 15146u);
    size = 5;
    refused([&] { return MsgBuild_FILE_COPY_DATA_TYPE(0, 5, 0, &size, data.data(), 200, 0, 0, 0); },
            "MSG_FILE_COPY_DATA_TYPE: PercentSend invalid value 200");
    EXPECT_EQ(size, 5u);
    // Checks: 0..100 and 255; an empty Buf is no variable area.
    Wire empty(1707, 22);
    empty.u32(8, 5).u8(18, 100);
    EXPECT_TRUE(MsgCheck_FILE_COPY_DATA_TYPE(empty.data(), 0));
    seed("file_copy_data", Wire(empty).u16(16, 2).raw(22, "ok"));
    const Lines got = lines_of([&] {
        EXPECT_TRUE(MsgCheck_FILE_COPY_DATA_TYPE(Wire(empty).u8(18, 255).data(), 0));
        EXPECT_FALSE(MsgCheck_FILE_COPY_DATA_TYPE(Wire(empty).u8(18, 101).data(), 0));
        EXPECT_FALSE(MsgCheck_FILE_COPY_DATA_TYPE(Wire(empty).u8(22, 0).data(), 1));
    });
    EXPECT_EQ(got, (Lines{"MSG_FILE_COPY_DATA_TYPE: PercentSend invalid value 101",
                          "MSG_FILE_COPY_DATA_TYPE: - incorrect message size"}));

    // The other data messages carry at most 15130 bytes; the strided forms refuse stride 0
    // before the size pointer.
    using Data = void* (*)(int32_t, int32_t, uint32_t*, const void*);
    for (auto [number, build] :
         {std::pair<uint16_t, Data>{1708, MsgBuild_FILE_COPY_DATA2_TYPE},
          std::pair<uint16_t, Data>{1716, MsgBuild_FILE_COMPRESSED_DATA_TYPE},
          std::pair<uint16_t, Data>{1717, MsgBuild_FILE_COMPRESSED_DATA2_TYPE}}) {
        size = 0xFFFFFFFFu; // a negative length counts as a large one
        built([&] { return build(0, 3, &size, data.data()); },
              Wire(number, 16).u32(8, 3).u16(12, 0).u16(14, 15130).raw(16, data.substr(0, 15130)));
        EXPECT_EQ(size, 15130u);
    }
    refused([&] { return MsgBuildStrided_FILE_COPY_DATA2_TYPE(0, 0, nullptr, data.data(), 0); },
            "MSG_FILE_COPY_DATA2_TYPE: Buf wrong entry size");
    refused(
        [&] { return MsgBuildStrided_FILE_COMPRESSED_DATA_TYPE(0, 0, nullptr, data.data(), 0); },
        "MSG_FILE_COMPRESSED_DATA_TYPE: Buf wrong entry size");
    refused(
        [&] {
            return MsgBuildStrided_FILE_COPY_DATA_TYPE(0, 0, 0, nullptr, data.data(), 0, 0, 0, 0,
                                                       0);
        },
        "MSG_FILE_COPY_DATA_TYPE: Buf wrong entry size");
}

TEST_F(Files, CopyRequestsTestFlagsBeforeTexts) {
    // 1706 (fixed 32), as the host sends it.
    Wire term(1706, 32);
    term.u32(8, 7).u32(12, 0).u32(16, 63).u32(20, 1).u16(24, 0).u16(26, 2).u16(28, 4);
    term.u8(30, 1).u8(31, 0).text(32, "a").text(34, "b").text(36, "c");
    built([] { return MsgBuild_FILE_COPY_REQ_TERM_TYPE(0, 7, 0, 63, 1, "a", "b", "c", 5, 0); },
          term);
    EXPECT_TRUE(MsgCheck_FILE_COPY_REQ_TERM_TYPE(term.data(), 6));
    seed("file_copy_req_term", term);
    const std::string big(20000, 'f');
    refused(
        [&] { return MsgBuild_FILE_COPY_REQ_TERM_TYPE(0, 0, 0, 64, 0, big.c_str(), "", "", 0, 0); },
        "MSG_FILE_COPY_REQ_TERM_TYPE: uiFlags invalid value 64");
    refused([] { return MsgBuild_FILE_COPY_REQ_TERM_TYPE(0, 0, 0, 0, 0, "a", "b", nullptr, 0, 0); },
            "MSG_FILE_COPY_REQ_TERM_TYPE: PthSubDir can not be null");
    refused(
        [] { return MsgBuild_FILE_COPY_REQ_TERM_TYPE(0, 0, 0, 0xFFFFFFFFu, 0, "", "", "", 0, 0); },
        "MSG_FILE_COPY_REQ_TERM_TYPE: uiFlags invalid value -1");
    // 1705 (fixed 30): only the bits 0x27.
    Wire log(1705, 30);
    log.u32(16, 0x27).u16(24, 0).u16(26, 1).raw(30, std::string(2, '\0'));
    EXPECT_TRUE(MsgCheck_FILE_COPY_REQ_LOG_TYPE(log.data(), 2));
    refused(
        [&] { return MsgBuild_FILE_COPY_REQ_LOG_TYPE(0, 0, 0, 0x08, 0, big.c_str(), "", 0, 0); },
        "MSG_FILE_COPY_REQ_LOG_TYPE: uiFlags invalid value 8");
    const Lines got = lines_of([&] {
        EXPECT_FALSE(MsgCheck_FILE_COPY_REQ_LOG_TYPE(Wire(log).u32(16, 0x08).data(), 2));
        EXPECT_FALSE(MsgCheck_FILE_COPY_REQ_TERM_TYPE(Wire(term).u32(16, 64).data(), 6));
        EXPECT_FALSE(MsgCheck_FILE_COPY_REQ_TERM_TYPE(Wire(term).u32(16, 0xFFFFFFFFu).data(), 6));
    });
    EXPECT_EQ(got, (Lines{"MSG_FILE_COPY_REQ_LOG_TYPE: uiFlags invalid value 8",
                          "MSG_FILE_COPY_REQ_TERM_TYPE: uiFlags invalid value 64",
                          "MSG_FILE_COPY_REQ_TERM_TYPE: uiFlags invalid value -1"}));
}

TEST_F(Files, RepliesAndTheirValueSets) {
    // The host's 1705 reply (fixed 34).
    Wire log_ret(1705, 34, 0x44);
    log_ret.u64(8, 123456789012ull).u32(16, 1).u32(20, 2).u32(24, static_cast<uint32_t>(-2));
    log_ret.u32(28, 3).u8(32, 1).u8(33, 0);
    built(
        [] {
            return MsgBuild_FILE_COPY_REQ_LOG_RET_TYPE(PFLAG_PROC_RET, 123456789012ll, 1, 2, -2, 3,
                                                       4, 0);
        },
        log_ret);
    EXPECT_TRUE(MsgCheck_FILE_COPY_REQ_LOG_RET_TYPE(log_ret.data(), 0));
    seed("file_copy_req_log_ret", log_ret);
    refused([] { return MsgBuild_FILE_COPY_REQ_LOG_RET_TYPE(0, 0, 0, 0, 1, 0, 0, 0); },
            "MSG_FILE_COPY_REQ_LOG_RET_TYPE: Ret invalid value 1");
    // 1706 reply: Ret and Encoding before fullServerFileName.
    const std::string big(20000, 's');
    auto term_ret = [&](int32_t ret, uint32_t enc, const char* name) {
        return MsgBuild_FILE_COPY_REQ_TERM_RET_TYPE(0, 0, 0, 0, ret, 0, enc, 0, 0, name);
    };
    refused([&] { return term_ret(-3, 1, big.c_str()); },
            "MSG_FILE_COPY_REQ_TERM_RET_TYPE: Ret invalid value -3");
    refused([&] { return term_ret(0, 4, big.c_str()); },
            "MSG_FILE_COPY_REQ_TERM_RET_TYPE: Encoding invalid value 4");
    refused([&] { return term_ret(0, 1, big.c_str()); },
            "MSG_FILE_COPY_REQ_TERM_RET_TYPE: message size to big");
    Wire tr(1706, 40, 0x40);
    tr.u32(24, 0).u32(32, 3).u16(38, 0).text(40, "/srv/a");
    built([&] { return term_ret(0, 3, "/srv/a"); }, tr);

    struct Value {
        Checker check;
        uint16_t number, fixed, flags;
        int at;
        std::vector<int32_t> pass, fail;
    } values[] = {
        {MsgCheck_FILE_REQ_RET_TYPE, 1701, 12, 0x40, 8, {-1, 0}, {1, -2}},
        {MsgCheck_FILE_COPY_DATA_RET_TYPE, 1707, 13, 0x40, 8, {0, 5}, {1, 4, 6}},
        {MsgCheck_SAVE_FILE_ON_LOG_RET_TYPE, 1710, 32, 0x40, 28, {0, 2, 4, 5}, {1, 3, 6}},
        {MsgCheck_FILE_COPY_REQ_LOG_RET_TYPE, 1705, 34, 0x40, 24, {-2, -1, 0}, {-3, 1}},
    };
    for (const Value& v : values) {
        for (int32_t x : v.pass)
            EXPECT_TRUE(v.check(Wire(v.number, v.fixed, v.flags)
                                    .u32(static_cast<size_t>(v.at), static_cast<uint32_t>(x))
                                    .data(),
                                0))
                << v.number << " " << x;
        for (int32_t x : v.fail)
            EXPECT_FALSE(v.check(Wire(v.number, v.fixed, v.flags)
                                     .u32(static_cast<size_t>(v.at), static_cast<uint32_t>(x))
                                     .data(),
                                 0))
                << v.number << " " << x;
    }
    // 1709 reply: ErrorCode at most 1 (a byte); 1706 reply's Encoding 1..3.
    EXPECT_TRUE(MsgCheck_CHECK_CACHE_FILE_VALID_RET_TYPE(Wire(1709, 10, 0x40).u8(9, 1).data(), 0));
    EXPECT_FALSE(MsgCheck_CHECK_CACHE_FILE_VALID_RET_TYPE(Wire(1709, 10, 0x40).u8(9, 2).data(), 0));
    EXPECT_FALSE(MsgCheck_FILE_COPY_REQ_TERM_RET_TYPE(Wire(tr).u32(32, 0).data(), 7));
    EXPECT_TRUE(MsgCheck_FILE_COPY_REQ_TERM_RET_TYPE(tr.data(), 7));
    seed("file_copy_req_term_ret", tr);
}

TEST_F(Files, SavingListsAndHeaderOnlyMessages) {
    // The host's 1710 (fixed 20): the byte at 16 carried.
    Wire save(1710, 20);
    save.u32(8, 9).u16(12, 0).u16(14, 4).u8(16, 0xC8).u8(17, 1).u8(18, 0).u8(19, 1);
    save.text(20, "log").text(24, "term");
    built([] { return MsgBuild_SAVE_FILE_ON_LOG_TYPE(0, 9, "log", "term", 0xC8, 1, 0, 2); }, save);
    EXPECT_TRUE(MsgCheck_SAVE_FILE_ON_LOG_TYPE(save.data(), 9));
    seed("save_file_on_log", save);
    // The host's 1708 piece.
    uint32_t size = 3;
    built([&] { return MsgBuild_FILE_COPY_DATA2_TYPE(0, 7, &size, "abc"); },
          Wire(1708, 16).u32(8, 7).u16(12, 0).u16(14, 3).raw(16, "abc"));
    EXPECT_TRUE(MsgCheck_FILE_COPY_DATA2_TYPE(
        Wire(1708, 16).u32(8, 7).u16(12, 0).u16(14, 3).raw(16, "abc").data(), 3));
    // 1724: three texts.
    Wire list(1724, 14);
    list.u16(8, 0).u16(10, 3).u16(12, 5).text(14, "*.t").text(17, "x").text(19, "");
    EXPECT_TRUE(MsgCheck_GET_FILES_LIST_TYPE(list.data(), 6));
    seed("get_files_list", list);

    built([] { return MsgBuild_GET_FILES_LIST_RET_TYPE(PFLAG_PROC_RET); }, Wire(1724, 8, 0x44));
    built([] { return MsgBuild_COMPRESS_BUFFERS_FREE_TYPE(0); }, Wire(1720, 8));
    struct Header {
        Checker check;
        uint16_t number, flags;
        const char* name;
    } headers[] = {
        {MsgCheck_COMPRESS_BUFFERS_FREE_TYPE, 1720, 0, "MSG_COMPRESS_BUFFERS_FREE_TYPE"},
        {MsgCheck_COMPRESS_BUFFERS_FREE2_TYPE, 1721, 0, "MSG_COMPRESS_BUFFERS_FREE2_TYPE"},
        {MsgCheck_GET_ICON_FILES_LIST_RET_TYPE, 1713, 0x40, "MSG_GET_ICON_FILES_LIST_RET_TYPE"},
        {MsgCheck_GET_FILES_LIST_RET_TYPE, 1724, 0x40, "MSG_GET_FILES_LIST_RET_TYPE"},
    };
    for (const Header& h : headers)
        header_only(h.check, h.number, h.flags, h.name);
}

} // namespace

namespace {

class Sessions : public wire_proven::Proven {};

TEST_F(Sessions, TitleLocationAndLogin) {
    // 1501 (fixed 15): Location u32 0..2, taken unsigned by the builder.
    Wire title(1501, 15);
    title.u32(8, 2).u16(12, 0).u8(14, 1).text(15, "W");
    built([] { return MsgBuild_SET_TITLE_TYPE(0, 2, "W", 1); }, title);
    EXPECT_TRUE(MsgCheck_SET_TITLE_TYPE(title.data(), 2));
    refused([] { return MsgBuild_SET_TITLE_TYPE(0, 0xFFFFFFFFu, "W", 0); },
            "MSG_SET_TITLE_TYPE: Location invalid value -1");
    const Lines got = lines_of([&] {
        EXPECT_FALSE(MsgCheck_SET_TITLE_TYPE(Wire(title).u32(8, 3).data(), 2));
        EXPECT_FALSE(MsgCheck_SET_TITLE_TYPE(Wire(title).u32(8, 0xFFFFFFFFu).data(), 2));
        EXPECT_FALSE(MsgCheck_SET_TITLE_TYPE(Wire(title).u8(14, 2).data(), 2));
    });
    EXPECT_EQ(got, (Lines{"MSG_SET_TITLE_TYPE: Location invalid value 3",
                          "MSG_SET_TITLE_TYPE: Location invalid value -1",
                          "MSG_SET_TITLE_TYPE: Overwrite invalid Bool value 2"}));

    // 2000 request (fixed 24): EnableSmartCard at 16 (a value, not a Bool), byte 22 reserved.
    Wire ask(2000, 24);
    ask.u32(8, 1).u16(12, 0).u16(14, 2).u8(16, 2).u8(17, 1).u8(21, 1).u8(23, 1);
    ask.text(24, "u").text(26, "T");
    built([] { return MsgBuild_GET_USERANDPASSWORD_TYPE(0, 1, "u", "T", 2, 1, 0, 0, 0, 5, 1); },
          ask);
    EXPECT_TRUE(MsgCheck_GET_USERANDPASSWORD_TYPE(ask.data(), 4));
    seed("get_userandpassword", ask);
    refused([] { return MsgBuild_GET_USERANDPASSWORD_TYPE(0, 0, "", "", 3, 0, 0, 0, 0, 0, 0); },
            "MSG_GET_USERANDPASSWORD_TYPE: EnableSmartCard invalid value 3");
    const Lines three = lines_of(
        [&] { EXPECT_FALSE(MsgCheck_GET_USERANDPASSWORD_TYPE(Wire(ask).u8(16, 3).data(), 4)); });
    EXPECT_EQ(three, Lines{"MSG_GET_USERANDPASSWORD_TYPE: EnableSmartCard invalid value 3"});
}

TEST_F(Sessions, LoginReplyPutsRandomSignedAfterItsTexts) {
    // 2000 reply (fixed 26): three texts, RandomSigned at 14/16, the flags, byte 22 reserved.
    uint32_t size = 3;
    Wire w(2000, 26, 0x44);
    w.u16(8, 0).u16(10, 2).u16(12, 5).u16(14, 8).u16(16, 3);
    w.u8(18, 1).u8(21, 1).u8(23, 1).u8(25, 1);
    w.text(26, "u").text(28, "pw").text(31, "sn").raw(34, "\x01\xFE\x7F");
    built(
        [&] {
            return MsgBuild_GET_USERANDPASSWORD_RET_TYPE(PFLAG_PROC_RET, "u", "pw", "sn", &size,
                                                         "\x01\xFE\x7F", 1, 0, 0, 2, 1, 0, 1);
        },
        w);
    EXPECT_EQ(size, 3u);
    EXPECT_TRUE(MsgCheck_GET_USERANDPASSWORD_RET_TYPE(w.data(), w.var(26)));
    seed("get_userandpassword_ret", w);

    // Three texts of 5000 bytes leave 117 bytes of the 1000 wanted.
    const std::string t(5000, 'x');
    const std::string bytes(1000, 'r');
    size = 1000;
    void* m = MsgBuild_GET_USERANDPASSWORD_RET_TYPE(0, t.c_str(), t.c_str(), t.c_str(), &size,
                                                    bytes.data(), 0, 0, 0, 0, 0, 0, 0);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(size, 117u);
    const Bytes b = wire_proven::bytes_of(m);
    EXPECT_EQ(b.size(), 15146u);
    EXPECT_EQ(b[14] | b[15] << 8, 3 * 5001);
    EXPECT_EQ(b[16] | b[17] << 8, 117);
    Afree(m);
    // Argument order: the texts, then the stride, then the size pointer.
    refused(
        [&] {
            return MsgBuildStrided_GET_USERANDPASSWORD_RET_TYPE(
                0, "", nullptr, "", nullptr, bytes.data(), 0, 0, 0, 0, 0, 0, 0, 0);
        },
        "MSG_GET_USERANDPASSWORD_RET_TYPE: Password can not be null");
    refused(
        [&] {
            return MsgBuildStrided_GET_USERANDPASSWORD_RET_TYPE(
                0, "", "", "", nullptr, bytes.data(), 0, 0, 0, 0, 0, 0, 0, 0);
        },
        "MSG_GET_USERANDPASSWORD_RET_TYPE: RandomSigned wrong entry size");
    refused(
        [&] {
            return MsgBuildStrided_GET_USERANDPASSWORD_RET_TYPE(
                0, "", "", "", nullptr, bytes.data(), 1, 0, 0, 0, 0, 0, 0, 0);
        },
        "MSG_GET_USERANDPASSWORD_RET_TYPE: pParamSize_RandomSigned can not be null");
}

TEST_F(Sessions, DocumentArraysAlignBeforeTheTexts) {
    auto doc = [](uint32_t nt, const int8_t* t, uint32_t np, const int8_t* p, uint32_t ns,
                  const int8_t* s, uint32_t nn, const double* n) {
        return MsgBuild_EXECDOC_TYPE(0, 1, "u", "p", "x", nt, t, np, p, ns, s, nn, n, 2, 0xAB,
                                     0x1CD, 1, 0, 1);
    };
    // Empty arrays: each at offset 3 (message offset 48), the texts from there on.
    Wire empty(2100, 45);
    empty.u32(8, 1).u16(12, 3).u16(14, 5).u16(16, 7);
    empty.u16(18, 3).u16(22, 3).u16(26, 3).u16(30, 3);
    empty.u32(36, 2).u8(40, 0xAB).u8(41, 0xCD).u8(42, 1).u8(44, 1);
    empty.raw(45, std::string(3, '\0')).text(48, "u").text(50, "p").text(52, "x");
    built([&] { return doc(0, nullptr, 0, nullptr, 0, nullptr, 0, nullptr); }, empty);
    EXPECT_TRUE(MsgCheck_EXECDOC_TYPE(empty.data(), empty.var(45)));
    // With bytes: Type at 3, Pos at 7, StrBuf (empty) and NumberBuf at 11, the texts at 19.
    const int8_t type[] = {1, -2}, pos[] = {3};
    const double num[] = {1.0};
    Wire full(2100, 45);
    full.u32(8, 1).u16(12, 19).u16(14, 21).u16(16, 23);
    full.u16(18, 3).u16(20, 2).u16(22, 7).u16(24, 1).u16(26, 11).u16(28, 0).u16(30, 11).u16(32, 1);
    full.u32(36, 2).u8(40, 0xAB).u8(41, 0xCD).u8(42, 1).u8(44, 1);
    full.raw(48, "\x01\xFE").raw(52, "\x03").u64(56, bits(1.0));
    full.text(64, "u").text(66, "p").text(68, "x");
    built([&] { return doc(2, type, 1, pos, 0, nullptr, 1, num); }, full);
    EXPECT_TRUE(MsgCheck_EXECDOC_TYPE(full.data(), full.var(45)));
    seed("execdoc", full);
    // An array past the area fails the check by its name.
    const Lines got = lines_of(
        [&] { EXPECT_FALSE(MsgCheck_EXECDOC_TYPE(Wire(full).u16(32, 3).data(), full.var(45))); });
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.front(), "MSG_EXECDOC_TYPE: NumberBuf - incorrect size");

    std::vector<double> many(2000, 0.0);
    refused([&] { return doc(0, nullptr, 0, nullptr, 0, nullptr, 2000, many.data()); },
            "MSG_EXECDOC_TYPE: message size to big");
    refused(
        [&] {
            return MsgBuildStrided_EXECDOC_TYPE(0, 0, "", "", "", 0, nullptr, 1, 0, nullptr, 1, 0,
                                                nullptr, 1, 1, num, 4, 0, 0, 0, 0, 0, 0);
        },
        "MSG_EXECDOC_TYPE: NumberBuf wrong entry size");
    refused(
        [&] {
            return MsgBuildStrided_EXECDOC_TYPE(0, 0, "", "", "", 0, nullptr, 0, 0, nullptr, 1, 0,
                                                nullptr, 1, 0, nullptr, 8, 0, 0, 0, 0, 0, 0);
        },
        "MSG_EXECDOC_TYPE: Type wrong entry size");

    // Programs and commands: the unnamed bytes carried.
    built([] { return MsgBuild_RUNSYS_TYPE(0, 1, 2, "app", "-x", 0xFFFF, 1, 2, 0x1FF); },
          Wire(2200, 25)
              .u32(8, 1)
              .u32(12, 2)
              .u16(16, 0)
              .u16(18, 4)
              .u16(20, 0xFFFF)
              .u8(22, 1)
              .u8(23, 2)
              .u8(24, 0xFF)
              .text(25, "app")
              .text(29, "-x"));
    built([] { return MsgBuild_CALLSYSTEM_TYPE(0, "ls", 0x80, 1); },
          Wire(2202, 12).u16(8, 0).u8(10, 0x80).u8(11, 1).text(12, "ls"));
    built([] { return MsgBuild_OPEN_NEXTSYS_TYPE(0, "next"); },
          Wire(2203, 10).u16(8, 0).text(10, "next"));
}

TEST_F(Sessions, TemporaryIndexTable) {
    const int32_t ids[] = {4, -1, 70000};
    const uint8_t asc[] = {1, 0, 0x80};
    // Count 3, Ret 1: the table at offset 3 (message offset 16), 40 bytes; Ascending unchanged.
    Wire w(2404, 13);
    w.u16(8, 3).u16(10, 3).u8(12, 1);
    w.u32(16, 4).u8(20, 1).u32(24, 0xFFFFFFFFu).u32(32, 70000).u8(36, 0x80).u8(39, 0);
    ASSERT_EQ(w.b.size(), 40u);
    built([&] { return MsgBuild_TEMPNDX_EXECDLG_DATA_TYPE(0, 3, ids, asc, 1); }, w);
    EXPECT_TRUE(MsgCheck_TEMPNDX_EXECDLG_DATA_TYPE(w.data(), w.var(13)));
    seed("tempndx_execdlg_data", w);
    // No rows: a variable area of 3 that the check accepts.
    Wire none(2404, 13);
    none.u16(8, 3).u16(10, 0).u8(12, 2).u8(15, 0);
    built([&] { return MsgBuild_TEMPNDX_EXECDLG_DATA_TYPE(0, 0, ids, asc, 2); }, none);
    EXPECT_TRUE(MsgCheck_TEMPNDX_EXECDLG_DATA_TYPE(none.data(), 3));
    const Lines got = lines_of([&] {
        EXPECT_FALSE(MsgCheck_TEMPNDX_EXECDLG_DATA_TYPE(Wire(w).u8(12, 3).data(), w.var(13)));
        EXPECT_FALSE(MsgCheck_TEMPNDX_EXECDLG_DATA_TYPE(Wire(w).u16(10, 4).data(), w.var(13)));
    });
    ASSERT_EQ(got.size(), 3u); // the overrunning table also fails the size test
    EXPECT_EQ(got[0], "MSG_TEMPNDX_EXECDLG_DATA_TYPE: Ret invalid value 3");
    EXPECT_EQ(got[1], "MSG_TEMPNDX_EXECDLG_DATA_TYPE: FieldsTab - incorrect size");

    refused([&] { return MsgBuild_TEMPNDX_EXECDLG_DATA_TYPE(0, 3, ids, asc, 3); },
            "MSG_TEMPNDX_EXECDLG_DATA_TYPE: Ret invalid value 3");
    refused([&] { return MsgBuildStrided_TEMPNDX_EXECDLG_DATA_TYPE(0, 3, ids, 3, asc, 1, 0); },
            "MSG_TEMPNDX_EXECDLG_DATA_TYPE: FieldsTab_Id wrong entry size");
    refused([&] { return MsgBuildStrided_TEMPNDX_EXECDLG_DATA_TYPE(0, 3, ids, 4, asc, 0, 0); },
            "MSG_TEMPNDX_EXECDLG_DATA_TYPE: FieldsTab_Ascending wrong entry size");
    std::vector<int32_t> many_ids(1900, 0);
    std::vector<uint8_t> many_asc(1900, 0);
    refused(
        [&] {
            return MsgBuild_TEMPNDX_EXECDLG_DATA_TYPE(0, 1900, many_ids.data(), many_asc.data(), 0);
        },
        "MSG_TEMPNDX_EXECDLG_DATA_TYPE: message size to big");

    built(
        [] { return MsgBuild_TEMPNDX_FIELD_DATA_TYPE(0, "F", 1, 2, 3, 4, 0x105); },
        Wire(2402, 23).u16(8, 0).u32(12, 1).u32(16, 2).u8(20, 3).u8(21, 4).u8(22, 5).text(23, "F"));
    built([] { return MsgBuild_TEMPNDX_EXECDLG_TYPE(0, 1, "T"); },
          Wire(2403, 12).u8(8, 1).u16(10, 0).text(12, "T"));
}

TEST_F(Sessions, LocksKeysAndTheAdministratorMessage) {
    built([] { return MsgBuild_LOCK_UI_TYPE(0); }, Wire(1801, 8));
    built([] { return MsgBuild_LOCK_CNTX_UI_TYPE(0); }, Wire(1803, 8));
    built([] { return MsgBuild_WAS_SEARCH_TYPE(0); }, Wire(2800, 8));
    struct Header {
        Checker check;
        uint16_t number;
        const char* name;
    } headers[] = {
        {MsgCheck_LOCK_UI_TYPE, 1801, "MSG_LOCK_UI_TYPE"},
        {MsgCheck_UNLOCK_UI_TYPE, 1802, "MSG_UNLOCK_UI_TYPE"},
        {MsgCheck_LOCK_CNTX_UI_TYPE, 1803, "MSG_LOCK_CNTX_UI_TYPE"},
        {MsgCheck_UNLOCK_CNTX_UI_TYPE, 1804, "MSG_UNLOCK_CNTX_UI_TYPE"},
        {MsgCheck_TEMPNDX_TABFIELD_DATA_RESET_TYPE, 2400, "MSG_TEMPNDX_TABFIELD_DATA_RESET_TYPE"},
        {MsgCheck_TOOLBAR_RESTORE_TYPE, 2601, "MSG_TOOLBAR_RESTORE_TYPE"},
        {MsgCheck_WAS_SEARCH_TYPE, 2800, "MSG_WAS_SEARCH_TYPE"},
    };
    for (const Header& h : headers)
        header_only(h.check, h.number, 0, h.name);

    // Settings keys.
    built([] { return MsgBuild_TOOLBAR_KEYS_GET_TYPE(0, "K"); },
          Wire(2600, 10).u16(8, 0).text(10, "K"));
    built([] { return MsgBuild_INI_CURR_GR_KEY_TYPE(0, "K", "V"); },
          Wire(2602, 12).u16(8, 0).u16(10, 2).text(12, "K").text(14, "V"));
    Wire gr(2603, 14);
    gr.u16(8, 0).u16(10, 2).u16(12, 4).text(14, "G").text(16, "K").text(18, "V");
    built([] { return MsgBuild_INI_GR_KEY_TYPE(0, "G", "K", "V"); }, gr);
    EXPECT_TRUE(MsgCheck_INI_GR_KEY_TYPE(gr.data(), 6));
    seed("ini_gr_key", gr);
    Wire del(2604, 12);
    del.u16(8, 0).u16(10, 2).text(12, "G").text(14, "K");
    EXPECT_TRUE(MsgCheck_INI_KEY_DELETE_TYPE(del.data(), 4));
    EXPECT_FALSE(MsgCheck_INI_KEY_DELETE_TYPE(Wire(del).u16(10, 4).data(), 4));

    // 2801 as the protocol layer reads it: i16 at 8, bytes at 10 and 11, Text, Title,
    // ResendAck at 16, SetError at 17.
    Wire adm(2801, 18);
    adm.u16(8, 14).u8(10, 30).u8(11, 59).u16(12, 0).u16(14, 6).u8(16, 1).u8(17, 0);
    adm.text(18, "Stop!").text(24, "Admin");
    built([] { return MsgBuild_ADM_MSG_TYPE(0, 14, 30, 59, "Stop!", "Admin", 1, 0); }, adm);
    EXPECT_TRUE(MsgCheck_ADM_MSG_TYPE(adm.data(), adm.var(18)));
    seed("adm_msg", adm);
    const Lines got = lines_of(
        [&] { EXPECT_FALSE(MsgCheck_ADM_MSG_TYPE(Wire(adm).u8(17, 2).data(), adm.var(18))); });
    EXPECT_EQ(got, Lines{"MSG_ADM_MSG_TYPE: SetError invalid Bool value 2"});
}

TEST(ProvenTranslatePrinting, TextsOnlyNeverArraysOrBytes) {
    // 1602 with Mazovia letters in every title, and Mazovia bytes in its marks and TransTab.
    Desc d;
    d.title = "\x86";
    d.device = "\x8D\x0D";
    for (int i = 0; i < 26; ++i)
        d.font_title[i] = "f\x92";
    for (int i = 0; i < 12; ++i)
        d.space_title[i] = "\x18";
    for (auto& b : d.trans)
        b = static_cast<int8_t>(0x86);
    Wire prt = described(d, true);
    Bytes want = prt.b;
    size_t at = 1370;
    for (int k = 0; k < 40; ++k) {
        converted(want, at);
        while (want[at] != 0)
            ++at;
        ++at;
    }
    ASSERT_NE(want, prt.b);
    MsgTransToTerminalCodePage(prt.b.data());
    EXPECT_EQ(prt.b, want);

    // 2000 reply: the three texts, not RandomSigned; 2100: the texts, not the arrays.
    Wire login(2000, 26, 0x40);
    login.u16(8, 0).u16(10, 2).u16(12, 4).u16(14, 6).u16(16, 2);
    login.text(26, "\x86").text(28, "\x8D").text(30, "\x92").raw(32, "\x86\x0D");
    want = login.b;
    for (size_t t : {26u, 28u, 30u})
        converted(want, t);
    MsgTransToTerminalCodePage(login.b.data());
    EXPECT_EQ(login.b, want);
    Wire doc(2100, 45);
    doc.u16(12, 5).u16(14, 7).u16(16, 9).u16(18, 3).u16(20, 2).u16(22, 5).u16(26, 5).u16(30, 5);
    doc.raw(48, "\x86\x0D").text(50, "\x86").text(52, "\x0D").text(54, "\x92");
    want = doc.b;
    for (size_t t : {50u, 52u, 54u})
        converted(want, t);
    MsgTransToTerminalCodePage(doc.b.data());
    EXPECT_EQ(doc.b, want);
}

} // namespace
