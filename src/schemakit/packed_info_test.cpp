#include "schemakit/packed_info.h"

#include "basekit/diag_log_testing.h"
#include "basekit/file_layer.h"
#include "schemakit/def_file_testing.h"
#include "schemakit/def_records.h"
#include "schemakit/schemakit_testing.h"
#include "schemakit/sysdb_masks.h"
#include "testing/child.h"
#include "testing/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::string_literals;
using Bytes = std::vector<uint8_t>;

Bytes bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

Bytes encode_field(uint8_t type, uint8_t flag, const char* ref, const char* acr, int32_t len) {
    const int32_t n = AccEncodeFieldInfo(nullptr, 0, type, flag, ref, acr, len);
    Bytes out(static_cast<std::size_t>(n));
    EXPECT_EQ(AccEncodeFieldInfo(out.data(), n, type, flag, ref, acr, len), n);
    return out;
}

std::string text8(const char* b) { return std::string(b, strnlen(b, 8)); }

// The number of log records of the source `name` written since the capture began.
int records_of(const logtest::LogCapture& log, const std::string& name) {
    int n = 0;
    for (const std::string& r : log.records())
        n += logtest::place_number(logtest::body(r), name) >= 0;
    return n;
}

TEST(PackedField, CodesAndTheirUnpackedForms) {
    struct Case {
        uint8_t type, flag;
        const char* ref;
        const char* acr;
        int32_t len;
        std::string packed;
        uint8_t type_out, subtype;
        uint32_t size;
        const char* ref_out;
    };
    const Case cases[] = {
        {21, 21, nullptr, "KOD", 0, "\x15KOD\0"s, 21, 21, 4, ""},
        {20, 20, nullptr, "A", 0,
         "\x14"
         "A\0"s,
         20, 20, 12, ""},
        {23, 23, nullptr, "D", 0,
         "\x17"
         "D\0"s,
         23, 23, 8, ""},
        {25, 25, nullptr, "E", 0,
         "\x19"
         "E\0"s,
         25, 25, 0, ""},
        {40, 40, nullptr, "F", 0,
         "\x28"
         "F\0"s,
         40, 40, 12, ""},
        {27, 27, nullptr, "T", 200, "\x1B\xC8\x01T\0"s, 27, 27, 601, ""},
        {27, 27, nullptr, "T", 127, "\x1B\x7FT\0"s, 27, 27, 382, ""},
        {27, 27, nullptr, "T", 16382, "\x1B\xFE\x7FT\0"s, 27, 27, 49147, ""},
        {26, '$', "memo", "M", 0, "\xFEmemo\0M\0"s, 26, 36, 12, "memo"},
        {26, '%', "0blob000", "B", 0,
         "\xFC"
         "0blob000\0B\0"s,
         26, 37, 12, "0blob000"},
        {26, '!', "0blob000", "B", 0,
         "\xFD"
         "0blob000\0B\0"s,
         26, 33, 12, "0blob000"},
        {26, 26, "kontr", "K", 0, "\xFBkontr\0K\0"s, 26, 26, 12, "kontr"},
        {26, 30, "kontr", "K", 0, "\xFBkontr\0K\0"s, 26, 26, 12, "kontr"},
        {26, 30, nullptr, "K", 0, "\xFFK\0"s, 26, 30, 12, ""},
        {26, 26, nullptr, "K", 0, "\x1AK\0"s, 26, 26, 12, ""},
        // Only 8 characters of a reference can come back: no more are packed.
        {26, 26, "abcdefghij", "K", 0,
         "\xFB"
         "abcdefgh\0K\0"s,
         26, 26, 12, "abcdefgh"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.type) << "/" << int(c.flag) << " " << c.acr);
        const Bytes packed = encode_field(c.type, c.flag, c.ref, c.acr, c.len);
        EXPECT_EQ(packed, bytes(c.packed));
        AccFieldInfo info;
        std::memset(&info, 0xAA, sizeof info);
        EXPECT_EQ(AccDecodeFieldInfo(packed.data(), &info), static_cast<int32_t>(packed.size()));
        EXPECT_EQ(info.type, c.type_out);
        EXPECT_EQ(info.subtype, c.subtype);
        EXPECT_EQ(info.size, c.size);
        EXPECT_EQ(text8(info.reference), c.ref_out);
        EXPECT_EQ(text8(info.acronym.b), c.acr);
        EXPECT_EQ(std::string(info.acronym.b, 8).find('\xAA'), std::string::npos);
    }
}

TEST(PackedField, TypesNotPackedAndFaultsAreLogged) {
    zt::TempDir tmp;
    logtest::LogCapture log(tmp);
    for (uint8_t t : {24, 34, 35, 37, 41})
        EXPECT_EQ(AccEncodeFieldInfo(nullptr, 0, t, t, nullptr, "X", 0), 0) << int(t);
    EXPECT_EQ(records_of(log, "accdefs"), 0);
    for (uint8_t t : {0, 19, 28, 30, 31, 42, 250})
        EXPECT_EQ(AccEncodeFieldInfo(nullptr, 0, t, t, nullptr, "X", 0), 0) << int(t);
    EXPECT_EQ(records_of(log, "accdefs"), 7);

    // A length the two bytes cannot carry writes nothing.
    uint8_t buf[8] = {};
    EXPECT_EQ(AccEncodeFieldInfo(buf, 8, 27, 27, nullptr, "X", 16383), 0);
    EXPECT_EQ(AccEncodeFieldInfo(buf, 8, 27, 27, nullptr, "X", -1), 0);
    EXPECT_EQ(Bytes(buf, buf + 8), Bytes(8, 0));
    EXPECT_EQ(records_of(log, "accdefs"), 9);
    EXPECT_NE(log.text().find("16383"), std::string::npos);

    // Decoding: an unknown code, a second length byte with bit 7 set.
    AccFieldInfo info;
    EXPECT_EQ(AccDecodeFieldInfo("\x18X", &info), 0);
    EXPECT_EQ(AccDecodeFieldInfo("\x1B\x81\x80X", &info), 0);
    EXPECT_EQ(records_of(log, "accdefs"), 11);
}

TEST(PackedField, ShortBufferGetsTheLeadingBytesAndTheFullSize) {
    const Bytes full = encode_field(26, '$', "memo", "ACR", 0); // 254 memo\0 ACR\0
    ASSERT_EQ(full.size(), 10u);
    for (int32_t size = 0; size <= 10; ++size) {
        Bytes buf(12, 0xEE);
        EXPECT_EQ(AccEncodeFieldInfo(buf.data(), size, 26, '$', "memo", "ACR", 0), 10);
        for (int32_t i = 0; i < 12; ++i) {
            // The reference is written whole or not at all.
            const bool ref_byte = i >= 1 && i <= 5;
            const bool written = i < size && (!ref_byte || size > 5);
            EXPECT_EQ(buf[static_cast<std::size_t>(i)],
                      written ? full[static_cast<std::size_t>(i)] : 0xEE)
                << "size " << size << " byte " << i;
        }
    }
}

TEST(PackedField, LongAcronymIsCutInTheRecordButReadToItsEnd) {
    const Bytes p = encode_field(21, 21, nullptr, "ABCDEFGHIJKL", 0);
    AccFieldInfo info;
    EXPECT_EQ(AccDecodeFieldInfo(p.data(), &info), 14);
    EXPECT_EQ(std::string(info.acronym.b, 8), "ABCDEFGH");
    // A reference of 8 characters without its NUL: the byte after the eighth is skipped.
    const std::string r = "\xFB"
                          "abcdefghXACR\0"s;
    EXPECT_EQ(AccDecodeFieldInfo(r.data(), &info), 14);
    EXPECT_EQ(std::string(info.reference, 8), "abcdefgh");
    EXPECT_EQ(text8(info.acronym.b), "ACR");
}

TEST(PackedTable, CountForms) {
    struct Case {
        int32_t count;
        uint8_t flag;
        std::string tail;
    };
    const Case cases[] = {
        {0, 0, "\x00"s},      {63, 0, "\x3F"s},       {63, 1, "\x7F"s},      {64, 0, "\x80\x01"s},
        {64, 1, "\xC0\x01"s}, {8191, 1, "\xFF\x7F"s}, {200, 0, "\x88\x03"s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        const std::string want = "KONTR\0kontr\0"s + c.tail;
        Bytes buf(want.size());
        EXPECT_EQ(AccEncodeTableInfo(nullptr, 0, "KONTR", "kontr", c.count, c.flag),
                  static_cast<int32_t>(want.size()));
        EXPECT_EQ(AccEncodeTableInfo(buf.data(), static_cast<int32_t>(buf.size()), "KONTR", "kontr",
                                     c.count, c.flag),
                  static_cast<int32_t>(want.size()));
        EXPECT_EQ(buf, bytes(want));
        int32_t a = -1, m = -1;
        uint16_t n = 0;
        uint8_t f = 9;
        EXPECT_EQ(AccDecodeTableInfo(buf.data(), &a, &m, &n, &f),
                  static_cast<int32_t>(want.size()));
        EXPECT_EQ(a, 0);
        EXPECT_EQ(m, 6);
        EXPECT_EQ(n, c.count);
        EXPECT_EQ(f, c.flag);
    }
}

TEST(PackedTable, AllOrNothingAndRefusedCounts) {
    zt::TempDir tmp;
    logtest::LogCapture log(tmp);
    Bytes buf(16, 0xEE);
    EXPECT_EQ(AccEncodeTableInfo(buf.data(), 13, "KONTR", "kontr", 64, 0), 14);
    EXPECT_EQ(buf, Bytes(16, 0xEE));
    EXPECT_EQ(AccEncodeTableInfo(buf.data(), 16, "KONTR", "kontr", 8192, 0), -1);
    EXPECT_EQ(AccEncodeTableInfo(buf.data(), 16, "KONTR", "kontr", -1, 0), -1);
    EXPECT_EQ(buf, Bytes(16, 0xEE));
    EXPECT_EQ(records_of(log, "accdefs"), 2);
    // A second count byte with bit 7 set is logged; decoding goes on.
    uint16_t n = 0;
    EXPECT_EQ(AccDecodeTableInfo("A\0a\0\x81\x81"s.data(), nullptr, nullptr, &n, nullptr), 6);
    EXPECT_EQ(n, 1 | 0x81 << 6);
    EXPECT_EQ(records_of(log, "accdefs"), 3);
}

// A 208-byte field record or a 264-byte table record, built at the offsets of the records.
struct Rec {
    std::string b;
    explicit Rec(std::size_t n) : b(n, '\0') {}
    Rec& put(std::size_t at, uint32_t v, int width) {
        for (int i = 0; i < width; ++i)
            b[at + static_cast<std::size_t>(i)] = static_cast<char>(v >> (8 * i));
        return *this;
    }
    Rec& text(std::size_t at, const std::string& s) {
        b.replace(at, s.size(), s);
        return *this;
    }
};

Rec field(const char* acr, uint8_t type, int32_t len = 0, int32_t related = -1, uint8_t flags = 0) {
    Rec r(DEFFIELD_SIZE);
    r.text(16, acr)
        .put(96, static_cast<uint32_t>(len), 4)
        .put(128, static_cast<uint32_t>(related), 4);
    r.put(136, type, 1).put(137, flags, 1).put(138, flags, 1);
    return r;
}

Rec table(int32_t first, int32_t last, uint32_t flags, const char* mask) {
    Rec r(TDATABASE_SIZE);
    r.put(24, static_cast<uint32_t>(first), 4).put(28, static_cast<uint32_t>(last), 4);
    r.put(TDATABASE_FLAGS, flags, 4).text(TDATABASE_MASK, mask);
    return r;
}

TEST(PackedField, FromFieldRecords) {
    const std::string memo = GetDbMask_SYSMEMO(), blob = "0blob000", other = "kontr";
    struct Case {
        uint8_t type, flags;
        const std::string* mask;
        uint8_t code;
    };
    const Case cases[] = {
        {30, 0, nullptr, 255}, {30, 0, &other, 251}, {30, 0, &memo, 251},
        {26, 0, &memo, 254},   {26, 2, &blob, 252},  {26, 0, &blob, 253},
        {26, 0, &other, 251},  {26, 0, nullptr, 26}, {21, 0, &other, 21},
    };
    for (const Case& c : cases) {
        const Rec r = field("POLE", c.type, 0, 0, c.flags);
        const char* mask = c.mask ? c.mask->c_str() : nullptr;
        Bytes out(32, 0);
        const int32_t n = AccEncodeFieldInfo2(out.data(), 32, r.b.data(), mask);
        ASSERT_GT(n, 0);
        EXPECT_EQ(out[0], c.code) << int(c.type) << " " << (mask ? mask : "-");
        AccFieldInfo info;
        EXPECT_EQ(AccDecodeFieldInfo(out.data(), &info), n);
        EXPECT_EQ(text8(info.reference), c.code >= 251 && c.code <= 254 ? mask : "");
        EXPECT_EQ(text8(info.acronym.b), "POLE");
    }
    // The text length of a type-27 record travels.
    Bytes out(8);
    EXPECT_EQ(AccEncodeFieldInfo2(out.data(), 8, field("T", 27, 300).b.data(), nullptr), 5);
    EXPECT_EQ(out[1], (300 & 0x7F) | 0x80);
    EXPECT_EQ(out[2], 300 >> 7);
}

// A small definition: KONTR with four fields (one of a type that is not packed, one related to
// MEMO), an empty table packed without fields, and the memo table.
struct Definition {
    std::string acronyms, tables, fields;
    int32_t ntab = 0, nfld = 0;

    void add_table(const char* acr, const Rec& t) {
        std::string a(9, '\0');
        a.replace(0, std::strlen(acr), acr);
        acronyms += a;
        tables += t.b;
        ++ntab;
    }
    void add_field(const Rec& f) {
        fields += f.b;
        ++nfld;
    }
    static Definition sample() {
        Definition d;
        d.add_table("KONTR", table(0, 3, 0x10, "kontr"));
        d.add_table("PUSTA", table(9999, 9999, 0x01, "pusta"));
        d.add_table("MEMO", table(4, 4, 0, GetDbMask_SYSMEMO()));
        d.add_field(field("KOD", 21));
        d.add_field(field("NAZWA", 27, 40));
        d.add_field(field("ZNAK", 24));
        d.add_field(field("OPIS", 26, 0, 2));
        d.add_field(field("TRESC", 27, 200));
        return d;
    }
    int32_t encode(void* buf, int32_t size) const {
        return AccEncodeDefInfoMem(buf, size, acronyms.data(), tables.data(), ntab, fields.data(),
                                   nfld);
    }
};

// The packed definition of Definition::sample, written out by hand.
const std::string kSamplePacked = "KONTR\0kontr\0\x43"s
                                  "\x15KOD\0"s
                                  "\x1B\x28NAZWA\0"s
                                  "\xFE"
                                  "0mem????\0OPIS\0"s
                                  "PUSTA\0\0\x00"s
                                  "MEMO\0"
                                  "0mem????\0\x01"s
                                  "\x1B\xC8\x01TRESC\0"s;

TEST(PackedDefinition, FromMemoryDecodedFieldByField) {
    const Definition d = Definition::sample();
    const int32_t n = d.encode(nullptr, 0);
    ASSERT_EQ(n, static_cast<int32_t>(kSamplePacked.size()));
    Bytes buf(static_cast<std::size_t>(n));
    EXPECT_EQ(d.encode(buf.data(), n), n);
    EXPECT_EQ(buf, bytes(kSamplePacked));

    // Read back: table descriptions and their fields.
    struct Want {
        const char* table;
        std::vector<std::pair<std::string, uint32_t>> fields;
    };
    const Want want[] = {{"KONTR", {{"KOD", 4}, {"NAZWA", 121}, {"OPIS", 12}}},
                         {"PUSTA", {}},
                         {"MEMO", {{"TRESC", 601}}}};
    const uint8_t* p = buf.data();
    for (const Want& w : want) {
        int32_t a, m;
        uint16_t count;
        uint8_t flag;
        EXPECT_STREQ(reinterpret_cast<const char*>(p), w.table);
        p += AccDecodeTableInfo(p, &a, &m, &count, &flag);
        ASSERT_EQ(count, w.fields.size()) << w.table;
        for (const auto& [acr, size] : w.fields) {
            AccFieldInfo info;
            const int32_t k = AccDecodeFieldInfo(p, &info);
            ASSERT_GT(k, 0);
            EXPECT_EQ(text8(info.acronym.b), acr);
            EXPECT_EQ(info.size, size);
            p += k;
        }
    }
    EXPECT_EQ(p, buf.data() + n);

    // A short buffer: the same full size, and only a prefix of the packed form written.
    for (int32_t size : {0, 5, 13, 20, n - 1}) {
        Bytes part(static_cast<std::size_t>(n), 0xEE);
        EXPECT_EQ(d.encode(part.data(), size), n);
        for (int32_t i = 0; i < n; ++i) {
            if (part[static_cast<std::size_t>(i)] != 0xEE) {
                EXPECT_TRUE(i < size &&
                            part[static_cast<std::size_t>(i)] == buf[static_cast<std::size_t>(i)])
                    << size << " " << i;
            }
        }
    }
}

TEST(PackedDefinition, RangesAndTextsOutsideWhatCanBePackedFail) {
    zt::TempDir tmp;
    logtest::LogCapture log(tmp);
    struct Case {
        const char* what;
        Rec t;
        Rec f;
    };
    const Case cases[] = {
        {"first field beyond", table(1, 1, 0, "a"), field("A", 21)},
        {"last field beyond", table(0, 1, 0, "a"), field("A", 21)},
        {"negative first field", table(-1, 0, 0, "a"), field("A", 21)},
        {"related table beyond", table(0, 0, 0, "a"), field("A", 26, 0, 1)},
        {"related table negative", table(0, 0, 0, "a"), field("A", 26, 0, -2)},
        {"text too long", table(0, 0, 0, "a"), field("A", 27, 16383)},
    };
    int logged = 0;
    for (const Case& c : cases) {
        Definition d;
        d.add_table("A", c.t);
        d.add_field(c.f);
        Bytes buf(64, 0xEE);
        EXPECT_EQ(d.encode(buf.data(), 64), -1) << c.what;
        const int now = records_of(log, "adefread");
        EXPECT_GT(now, logged) << c.what;
        logged = now;
    }
    // More fields than a table description can count.
    Definition big;
    big.add_table("A", table(0, 8191, 0, "a"));
    for (int i = 0; i < 8192; ++i)
        big.add_field(field("F", 21));
    EXPECT_EQ(big.encode(nullptr, 0), -1);
}

// ---- the file road ----

// A definition file of version `code` with the sample's tables and fields in that version's
// layouts: piece 2 as layout 2d; piece 3 as 3b (K11) or 3c (K12).
std::string sample_file(const char* code, int extra_acronyms = 0, bool checksum = true) {
    const bool c3 = std::strcmp(code, "K12") >= 0;
    deftest::Builder b(code);
    std::string acr, tabs, flds;
    auto add_table = [&](const char* a, uint32_t flags, int32_t first, int32_t last,
                         const char* mask) {
        std::string t(9, '\0');
        t.replace(0, std::strlen(a), a);
        acr += t;
        Rec r(156);
        r.put(18, flags, 2)
            .put(48, static_cast<uint32_t>(first), 4)
            .put(52, static_cast<uint32_t>(last), 4);
        r.text(88, mask);
        tabs += r.b;
    };
    auto add_field = [&](const char* a, uint8_t type, int32_t len, int32_t related) {
        Rec r(c3 ? 70 : 64);
        r.text(8, a);
        if (c3)
            r.put(18, type, 1)
                .put(26, static_cast<uint32_t>(len), 4)
                .put(54, static_cast<uint32_t>(related), 4);
        else
            r.put(58, type, 1)
                .put(26, static_cast<uint32_t>(len), 4)
                .put(54, static_cast<uint32_t>(related), 4);
        flds += r.b;
    };
    add_table("KONTR", 0x10, 0, 3, "KONTR");
    add_table("PUSTA", 0x01, 9999, 9999, "pusta");
    add_table("MEMO", 0, 4, 4, "0MEM????");
    for (int i = 0; i < extra_acronyms; ++i)
        acr += std::string(9, 'X');
    add_field("KOD", 21, 0, -1);
    add_field("NAZWA", 27, 40, -1);
    add_field("ZNAK", 24, 0, -1);
    add_field("OPIS", 26, 0, 2);
    add_field("TRESC", 27, 200, -1);
    b.piece(4, 0)
        .piece(4, static_cast<uint32_t>(3 + extra_acronyms), acr)
        .piece(4, 3, tabs)
        .piece(4, 5, flds);
    std::string f = b.end();
    if (!checksum)
        f[250] = static_cast<char>(f[250] ^ 1);
    return f;
}

std::map<std::string, std::string> file_patterns() {
    return {{"FILE_1_701", "t"}, {"FILE_1_707", "t"}, {"FILE_5_707", "t"}, {"DIAL_1109", "t"}};
}

TEST(PackedDefinitionFile, KindsOneAndTwoPackAsFromMemory) {
    zt::TempDir tmp;
    for (const char* code : {"K11", "K12"}) {
        SCOPED_TRACE(code);
        const std::string path = tmp.write(std::string(code) + ".def", sample_file(code));
        schemakit_test::RecordingSink sink(file_patterns());
        AccDefInfoFile ctx;
        std::memset(&ctx, 0xAB, sizeof ctx);
        const int32_t n = AccEncodeDefInfoFileBegin(&ctx, sink.sink(), -1, path.c_str());
        ASSERT_EQ(n, static_cast<int32_t>(kSamplePacked.size()));
        EXPECT_EQ(ctx.table_count, 3u);
        EXPECT_EQ(ctx.field_count, 5u);
        Bytes buf(static_cast<std::size_t>(n));
        EXPECT_EQ(AccEncodeDefInfoFile(&ctx, buf.data(), n), n);
        EXPECT_EQ(buf, bytes(kSamplePacked)); // the mask text is read in lower case
        AccEncodeDefInfoFileDone(&ctx);
        EXPECT_EQ(ctx.tables, nullptr);
        EXPECT_EQ(ctx.fields, nullptr);
        EXPECT_EQ(ctx.acronyms, nullptr);
        EXPECT_EQ(ctx.table_count, 0u);
        EXPECT_TRUE(sink.lines().empty());
    }
}

TEST(PackedDefinitionFile, GivenDescriptorIsReadFromItsStartAndLeftOpen) {
    zt::TempDir tmp;
    const std::string path = tmp.write("k.def", sample_file("K12"));
    const int fd = _Open(path.c_str(), _O_RDONLY | _O_BINARY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(_LSeek(fd, 100, 0), 100);
    AccDefInfoFile ctx;
    EXPECT_EQ(AccEncodeDefInfoFileBegin(&ctx, nullptr, fd, "k.def"),
              static_cast<int32_t>(kSamplePacked.size()));
    AccEncodeDefInfoFileDone(&ctx);
    char c;
    EXPECT_EQ(_LSeek(fd, 0, 0), 0);
    EXPECT_EQ(_Read(fd, &c, 1), 1);
    EXPECT_EQ(_Close(fd), 0);
}

TEST(PackedDefinitionFile, UnsoundFilesGiveMinusEight) {
    zt::TempDir tmp;
    logtest::LogCapture log(tmp);
    struct Case {
        const char* what;
        std::string data;
        bool checksum_report;
        bool logged;
    };
    const std::vector<Case> cases = {
        {"bad checksum", sample_file("K11", 0, false), true, false},
        {"unknown version kind", sample_file("L11"), false, true},
        {"more acronyms than tables", sample_file("K12", 1), false, true},
        {"cut short", sample_file("K12").substr(0, 600), false, true},
        {"short header", deftest::header("K12").substr(0, 100), false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = tmp.write("bad.def", c.data);
        schemakit_test::RecordingSink sink(file_patterns());
        AccDefInfoFile ctx;
        const int before = records_of(log, "adefread");
        EXPECT_EQ(AccEncodeDefInfoFileBegin(&ctx, sink.sink(), -1, path.c_str()), -8);
        std::vector<std::string> want;
        if (c.checksum_report)
            want.push_back("DIAL_1109(" + path + ")");
        want.push_back("FILE_1_701(" + path + ")");
        EXPECT_EQ(sink.lines(), want);
        EXPECT_EQ(ctx.tables, nullptr);
        EXPECT_EQ(ctx.table_count, 0u);
        AccEncodeDefInfoFileDone(&ctx); // also after a failed begin
        EXPECT_EQ(records_of(log, "adefread") > before, c.logged);
    }
}

TEST(PackedDefinitionFile, MissingAndUnopenableFilesGiveMinusSix) {
    zt::TempDir tmp;
    logtest::LogCapture log(tmp);
    AccDefInfoFile ctx;
    schemakit_test::RecordingSink sink(file_patterns());
    const std::string missing = tmp.file("missing.def");
    EXPECT_EQ(AccEncodeDefInfoFileBegin(&ctx, sink.sink(), -1, missing.c_str()), -6);
    EXPECT_TRUE(sink.lines().empty());
    EXPECT_EQ(records_of(log, "adefread"), 0);
    // Without a sink the failure is logged.
    EXPECT_EQ(AccEncodeDefInfoFileBegin(&ctx, nullptr, -1, missing.c_str()), -6);
    EXPECT_EQ(records_of(log, "adefread"), 1);
    EXPECT_NE(log.text().find("missing.def"), std::string::npos);
    // A name that cannot be a file: reported as FILE_1_707 and logged.
    const std::string too_long = tmp.file(std::string(300, 'n'));
    EXPECT_EQ(AccEncodeDefInfoFileBegin(&ctx, sink.sink(), -1, too_long.c_str()), -6);
    EXPECT_EQ(sink.lines(), std::vector<std::string>{"FILE_1_707(" + too_long + ")"});
    EXPECT_EQ(records_of(log, "adefread"), 2);
    AccEncodeDefInfoFileDone(&ctx);
}

// Another process holds the file open sharing nothing: the open is denied.
TEST(PackedDefinitionFile, FileHeldByAnotherProcessIsReportedDenied) {
    const char* dir = std::getenv("SK_HELD_DIR");
    if (zt::in_child()) {
        const std::string path = std::string(dir) + "/held.def";
        const int fd = _Open(path.c_str(), _O_RDWR | OPEN_DENY_RW);
        ASSERT_GE(fd, 0);
        std::FILE* f = std::fopen((std::string(dir) + "/holding").c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fclose(f);
        for (int i = 0; i < 12000 && !std::filesystem::exists(std::string(dir) + "/done"); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        _Close(fd);
        return;
    }
    zt::TempDir tmp;
    const std::string path = tmp.write("held.def", sample_file("K12"));
    zt::SpawnedChild child({"SK_HELD_DIR=" + tmp.path()}, "holder");
    for (int i = 0; i < 12000 && !std::filesystem::exists(tmp.file("holding")); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(std::filesystem::exists(tmp.file("holding")));
    schemakit_test::RecordingSink sink(file_patterns());
    AccDefInfoFile ctx;
    EXPECT_EQ(AccEncodeDefInfoFileBegin(&ctx, sink.sink(), -1, path.c_str()), -6);
    EXPECT_EQ(sink.lines(), std::vector<std::string>{"FILE_5_707(" + path + ")"});
    tmp.write("done", "");
    const zt::ChildResult r = child.wait();
    EXPECT_TRUE(r.passed) << r.output;
}

TEST(PackedDefinitionFile, MemoryFailuresFailCleanly) {
    zt::TempDir tmp;
    const std::string path = tmp.write("k.def", sample_file("K12"));
    struct Begun {
        std::unique_ptr<schemakit_test::RecordingSink> sink;
        std::unique_ptr<AccDefInfoFile> ctx;
        int32_t r = 0;
    };
    schemakit_test::AllocationFaults seam;
    zt::fault_sim(
        seam,
        [&] {
            Begun b{std::make_unique<schemakit_test::RecordingSink>(file_patterns()),
                    std::make_unique<AccDefInfoFile>()};
            b.r = AccEncodeDefInfoFileBegin(b.ctx.get(), b.sink->sink(), -1, path.c_str());
            return b;
        },
        [&](Begun& b, const zt::FaultRun& run) {
            if (b.r == -8)
                EXPECT_EQ(b.sink->lines(), std::vector<std::string>{"FILE_1_701(" + path + ")"})
                    << run;
            else
                EXPECT_EQ(b.r, static_cast<int32_t>(kSamplePacked.size())) << run;
            AccEncodeDefInfoFileDone(b.ctx.get());
        });
}

} // namespace
