#include "schemakit/tmp_record.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace std::string_literals;

// Records what a walk hands over, as text lines.
struct Recorder {
    RdStrTmpUnpacker iface{};
    std::vector<std::string> seen;

    Recorder(int32_t fields, int32_t values) {
        iface.field_count = fields;
        iface.value_count = values;
        iface.field = on_field;
        iface.value = on_value;
    }
    static Recorder* self(RdStrTmpUnpacker* i) { return reinterpret_cast<Recorder*>(i); }
    static void on_field(RdStrTmpUnpacker* i, int32_t n, const AccFieldInfo* f, uint8_t type,
                         int32_t chars, const char* name) {
        self(i)->seen.push_back("F" + std::to_string(n) + " " +
                                std::string(f->acronym.b, strnlen(f->acronym.b, 8)) + " " +
                                std::to_string(type) + " " + std::to_string(f->size) + " " +
                                std::to_string(chars) + " " + name);
    }
    static void on_value(RdStrTmpUnpacker* i, int32_t n, uint16_t v, uint8_t flag) {
        self(i)->seen.push_back("V" + std::to_string(n) + " " + std::to_string(v) + "/" +
                                std::to_string(flag));
    }
    void walk(const std::string& s, int32_t first_field = 0, int32_t first_value = 0) {
        // An exact-size copy, so that a read past the end is caught.
        std::vector<uint8_t> copy(s.begin(), s.end());
        strAccRdStrTmpBase_unpack(&iface, copy.empty() ? nullptr : copy.data(),
                                  static_cast<int32_t>(copy.size()), first_field, first_value);
    }
};

struct Packer {
    std::vector<uint8_t> buf;
    RdStrTmpPacker st{};
    explicit Packer(int32_t capacity, int32_t first_field = 0, int32_t first_value = 0)
        : buf(static_cast<std::size_t>(capacity), 0xEE) {
        strAccRdStrTmpBase_pack_start(&st, buf.data(), capacity, first_field, first_value);
    }
    void field(const char* acr, uint8_t type, int32_t chars, const char* name) {
        AccFieldInfo f{};
        FldAcr_Set(&f.acronym, acr);
        st.iface.field(&st.iface, st.fields, &f, type, chars, name);
    }
    void value(uint16_t v, uint8_t flag) { st.iface.value(&st.iface, st.values, v, flag); }
    std::string packed() const { return std::string(buf.begin(), buf.begin() + st.used); }
};

TEST(TmpRecord, PackStartFillsTheState) {
    RdStrTmpPacker st;
    std::memset(&st, 0x55, sizeof st);
    uint8_t buf[4];
    strAccRdStrTmpBase_pack_start(&st, buf, 4, 7, 9);
    EXPECT_EQ(st.buffer, buf);
    EXPECT_EQ(st.capacity, 4);
    EXPECT_EQ(st.used, 0);
    EXPECT_EQ(st.fields, 7);
    EXPECT_EQ(st.values, 9);
    EXPECT_EQ(st.overflow, 0);
    EXPECT_EQ(st.iface.field_count, 0);
    EXPECT_EQ(st.iface.value_count, 0);
    EXPECT_EQ(st.iface.reserved[0], -1);
    EXPECT_EQ(st.iface.reserved[1], 0);
    EXPECT_EQ(st.iface.reserved[2], 0);
    EXPECT_NE(st.iface.field, nullptr);
    EXPECT_NE(st.iface.value, nullptr);
}

TEST(TmpRecord, ValueCodes) {
    struct Case {
        uint16_t v;
        uint8_t flag;
        std::string code;
    };
    const Case cases[] = {
        {0, 0, "\x00"s},      {63, 1, "\x7F"s},       {63, 0, "\x3F"s},
        {64, 0, "\x81\x00"s}, {8191, 1, "\xFF\x7F"s}, {200, 1, "\x83\x48"s},
    };
    for (const Case& c : cases) {
        Packer p(8);
        p.value(c.v, c.flag);
        EXPECT_EQ(p.packed(), c.code) << c.v;
        Recorder r(0, 1);
        r.walk(c.code);
        EXPECT_EQ(r.seen, std::vector<std::string>{"V0 " + std::to_string(c.v) + "/" +
                                                   std::to_string(c.flag)});
    }
    // From 8192 on a value is counted and not written.
    Packer p(8, 0, 5);
    p.value(8192, 0);
    p.value(65535, 1);
    EXPECT_EQ(p.st.used, 0);
    EXPECT_EQ(p.st.values, 7);
    EXPECT_EQ(p.st.overflow, 0);
}

TEST(TmpRecord, PackedThroughTheCallbacksAndUnpackedAgain) {
    Packer p(128, 3, 10);
    p.field("KOD", 21, 0, "kod klienta");
    p.field("NAZWA", 27, 10, "nazwa");
    p.field("OPIS", 26, 0, "");
    p.field("ZNAK", 24, 0, "left out"); // no packed form
    p.value(1, 0);
    p.value(64, 1);
    p.value(8191, 0);
    EXPECT_EQ(p.st.fields, 7);
    EXPECT_EQ(p.st.values, 13);
    EXPECT_EQ(p.st.overflow, 0);
    EXPECT_EQ(p.packed(), "\x15KOD\0kod klienta\0\x1B\x0ANAZWA\0nazwa\0\x1AOPIS\0\0"
                          "\x01\x81\x40\xFF\x3F"s);

    Recorder r(6, 13);
    r.walk(p.packed(), 3, 10);
    const std::vector<std::string> want = {"F3 KOD 21 4 0 kod klienta",
                                           "F4 NAZWA 27 31 10 nazwa",
                                           "F5 OPIS 26 12 0 ",
                                           "V10 1/0",
                                           "V11 64/1",
                                           "V12 8191/0"};
    EXPECT_EQ(r.seen, want);

    // The same string walked into a packing state comes out the same.
    Packer again(128, 3, 10);
    again.st.iface.field_count = 6;
    again.st.iface.value_count = 13;
    std::vector<uint8_t> copy(p.buf.begin(), p.buf.begin() + p.st.used);
    strAccRdStrTmpBase_unpack(&again.st.iface, copy.data(), static_cast<int32_t>(copy.size()), 3,
                              10);
    EXPECT_EQ(again.packed(), p.packed());

    // The value count limits the walk; the field count must cover every field of the string,
    // since nothing marks where its values begin.
    Recorder some(6, 11);
    some.walk(p.packed(), 3, 10);
    EXPECT_EQ(some.seen, std::vector<std::string>(want.begin(), want.begin() + 4));
}

TEST(TmpRecord, FieldNeverFillsTheLastByte) {
    // "\x15" "AB\0" "xy\0" is 7 bytes: it fits in 8, not in 7.
    for (int32_t cap : {7, 8}) {
        Packer p(cap);
        p.field("AB", 21, 0, "xy");
        EXPECT_EQ(p.st.overflow, cap == 7 ? 1 : 0) << cap;
        EXPECT_EQ(p.st.used, cap == 7 ? 0 : 7);
        // After an overflow the counters go on, nothing more is written.
        p.field("C", 21, 0, "");
        p.value(1, 0);
        EXPECT_EQ(p.st.fields, 2);
        EXPECT_EQ(p.st.values, 1);
        if (cap == 7) {
            EXPECT_EQ(p.st.used, 0);
        } else {
            EXPECT_EQ(p.st.overflow, 1); // the second field ends at the last byte too
            EXPECT_EQ(p.st.used, 7);
        }
    }
    // A value may take the last byte; one more overflows.
    Packer v(2);
    v.value(1, 0);
    v.value(2, 0);
    EXPECT_EQ(v.st.overflow, 0);
    v.value(100, 0);
    EXPECT_EQ(v.st.overflow, 1);
    EXPECT_EQ(v.packed(), "\x01\x02"s);
}

TEST(TmpRecord, ShortOrDamagedStringsEndTheWalk) {
    const std::string full = "\x15KOD\0kod\0\x1B\x81\x01T\0t\0\xFEmemo\0M\0m\0\x05\x81\x00"s;
    Recorder all(3, 2);
    all.walk(full);
    ASSERT_EQ(all.seen.size(), 5u);
    // Every prefix gives the entries it holds whole, and nothing is read past its end.
    const std::size_t ends[] = {9, 16, 26, 27, 29};
    for (std::size_t len = 0; len < full.size(); ++len) {
        Recorder r(3, 2);
        r.walk(full.substr(0, len));
        std::size_t whole = 0;
        while (whole < 5 && ends[whole] <= len)
            ++whole;
        EXPECT_EQ(r.seen, std::vector<std::string>(all.seen.begin(), all.seen.begin() + whole))
            << len;
    }
    // An unknown code ends the walk.
    Recorder bad(3, 2);
    bad.walk("\x15KOD\0kod\0\x18X\0x\0\x01"s);
    EXPECT_EQ(bad.seen.size(), 1u);
}

TEST(TmpRecord, PhysicalFieldLength) {
    for (uint8_t t : {20, 26, 30, 33, 36, 38, 39, 40})
        EXPECT_EQ(_PhysicalFieldLength(t, 5), 12) << int(t);
    for (uint8_t t : {21, 22, 29, 32})
        EXPECT_EQ(_PhysicalFieldLength(t, 5), 4) << int(t);
    EXPECT_EQ(_PhysicalFieldLength(23, 0), 8);
    EXPECT_EQ(_PhysicalFieldLength(27, 10), 31);
    EXPECT_EQ(_PhysicalFieldLength(27, 0), 1);
    EXPECT_EQ(_PhysicalFieldLength(28, 0), 2);
    for (uint8_t t : {0, 19, 24, 25, 31, 34, 37, 41, 255})
        EXPECT_EQ(_PhysicalFieldLength(t, 0), 0) << int(t);
    // Type 27 with length 31 unpacks to 10 characters.
    Recorder r(1, 0);
    r.walk("\x1B\x0A"
           "T\0t\0"s);
    EXPECT_EQ(r.seen, std::vector<std::string>{"F0 T 27 31 10 t"});
}

} // namespace
