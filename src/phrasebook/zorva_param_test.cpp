// Packing acronyms with their parameters and parsing the packed strings back.
#include "phrasebook/zorva_param.h"

#include "basekit/diag_log_testing.h"
#include "basekit/heap.h"
#include "phrasebook/messages.h"
#include "phrasebook/phrasebook_testing.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

namespace {

using phrasebook_test::Parsed;
using phrasebook_test::record_parse;

std::string pack(const char* acr, const char* a, const char* b) {
    char buf[512];
    PutZorvaParamEx(buf, sizeof buf, acr, a, b);
    return buf;
}

Parsed parse(const char* packed) {
    Parsed out;
    EXPECT_EQ(CallZorvaTextCall(record_parse, &out, packed), 77) << packed;
    return out;
}

TEST(Packing, WritesTheAcronymTheFieldsAndTheTextsAndReturnsTheSizeNeeded) {
    char buf[64];
    EXPECT_EQ(PutZorvaParamEx(buf, sizeof buf, "UNX_002", "open", "data.txt"), 25);
    EXPECT_STREQ(buf, "UNX_002;4;8;opendata.txt");

    std::memset(buf, 'x', sizeof buf);
    EXPECT_EQ(PutZorvaParamEx(buf, 10, "UNX_002", "open", "data.txt"), 25);
    EXPECT_STREQ(buf, "UNX_002;4");
    EXPECT_EQ(buf[10], 'x');

    buf[0] = 'x';
    EXPECT_EQ(PutZorvaParamEx(buf, 0, "UNX_002", "open", "data.txt"), 25);
    EXPECT_EQ(buf[0], 'x');

    char* block = AllocZorvaParamEx("UNX_002", "open", "data.txt");
    ASSERT_NE(block, nullptr);
    EXPECT_STREQ(block, "UNX_002;4;8;opendata.txt");
    Afree(block);

    EXPECT_EQ(pack("UNX_002", nullptr, "data.txt"), "UNX_002;0;8;data.txt");
    EXPECT_EQ(pack("NO_SUCH_ACRONYM", "open", "data.txt"), "NO_SUCH_ACRONYM;");
    EXPECT_EQ(pack("FORM_500", "open", "data.txt"), "FORM_500;"); // an empty context
}

TEST(Packing, LongTextsKeepTheirFirstOrLastBytesAndCutBetweenCharacters) {
    std::string r(200, 'r'), l(200, 'l');
    l[199] = 'E';
    std::string packed = pack("UNX_002", r.c_str(), l.c_str());
    EXPECT_EQ(packed, "UNX_002;121;121;" + r.substr(0, 121) + l.substr(79));

    // A three-byte character (FC 80 80) across byte 121 of an "r" text stays out whole...
    std::string wide = "\xFC\x80\x80";
    std::string r3 = std::string(120, 'a') + wide + std::string(10, 'b');
    // ...and so does one across the start of the last 121 bytes of an "l" text.
    std::string l3 = std::string(10, 'c') + wide + std::string(119, 'd');
    ASSERT_EQ(l3.size() - 121, 11u); // byte 11 is inside the character
    packed = pack("UNX_002", r3.c_str(), l3.c_str());
    EXPECT_EQ(packed, "UNX_002;120;119;" + std::string(120, 'a') + std::string(119, 'd'));
    Parsed cut = parse(packed.c_str());
    EXPECT_EQ(cut.texts[0], std::string(120, 'a'));
    EXPECT_EQ(cut.texts[1], std::string(119, 'd'));

    // Whole characters survive the round trip.
    std::string r4 = std::string(118, 'a') + wide + "zz";
    std::string l4 = "zz" + wide + std::string(118, 'd');
    Parsed back = parse(pack("UNX_002", r4.c_str(), l4.c_str()).c_str());
    EXPECT_EQ(back.calls, 1);
    EXPECT_EQ(back.texts[0], std::string(118, 'a') + wide);
    EXPECT_EQ(back.texts[1], wide + std::string(118, 'd'));

    // A buffer that ends inside a character keeps the string before it.
    char small[30];
    std::string t = std::string(14, 'x') + wide;
    PutZorvaParamEx(small, sizeof small, "UNX_002", t.c_str(), "z");
    EXPECT_STREQ(small, ("UNX_002;17;1;" + std::string(14, 'x')).c_str());
}

TEST(Packing, NegativeNumbersRoundTrip) {
    char buf[64];
    PutZorvaParamEx(buf, sizeof buf, "ACC_ANY", -5);
    EXPECT_STREQ(buf, "ACC_ANY;-5;");
    Parsed back = parse(buf);
    EXPECT_EQ(back.acr, "ACC_ANY");
    EXPECT_EQ(back.slots[0], -5);

    // Only the low 32 bits of a number count.
    PutZorvaParamEx(buf, sizeof buf, "ACC_ANY", static_cast<int64_t>(INT_MIN));
    EXPECT_STREQ(buf, "ACC_ANY;-2147483648;");
    EXPECT_EQ(parse(buf).slots[0], INT_MIN);
    PutZorvaParamEx(buf, sizeof buf, "ACC_ANY", (int64_t{1} << 32) + 7);
    EXPECT_STREQ(buf, "ACC_ANY;7;");

    // Mixed texts and numbers keep their places.
    PutZorvaParamEx(buf, sizeof buf, "UNX_ANY", "read", -13, "cfg");
    EXPECT_STREQ(buf, "UNX_ANY;4;-13;3;readcfg");
    back = parse(buf);
    EXPECT_EQ(back.texts[0], "read");
    EXPECT_EQ(back.slots[1], -13);
    EXPECT_EQ(back.texts[2], "cfg");
    for (int i = 3; i < 10; ++i)
        EXPECT_EQ(back.slots[i], 0);
}

TEST(Parsing, TextsAreLimitedToTheStringAnd121Bytes) {
    Parsed back = parse("UNX_002;4;200;opendata.txt");
    EXPECT_EQ(back.texts[0], "open");
    EXPECT_EQ(back.texts[1], "data.txt");

    std::string long_text(150, 'q');
    back = parse(("UNX_002;150;1;" + long_text).c_str());
    EXPECT_EQ(back.texts[0], std::string(121, 'q'));

    back = parse("UNX_002;;;");
    EXPECT_EQ(back.texts[0], "");
    EXPECT_EQ(back.texts[1], "");

    // A text that is there whole keeps every byte, even a broken character at its end, so that
    // it packs again as it was; one cut short still ends between characters.
    const std::string broken = "ab\xFC";
    const std::string packed = pack("UNX_002", "x", broken.c_str());
    EXPECT_EQ(packed, "UNX_002;1;3;xab\xFC");
    back = parse(packed.c_str());
    EXPECT_EQ(back.texts[1], broken);
    EXPECT_EQ(pack("UNX_002", back.texts[0].c_str(), back.texts[1].c_str()), packed);
    back = parse("UNX_002;1;9;xab\xFC\x81");
    EXPECT_EQ(back.texts[1], "ab");
}

class Rejects : public zt::TempDirTest {};

TEST_F(Rejects, MalformedStringsAreLoggedAndNeverReachTheCallback) {
    logtest::LogCapture log(tmp);
    struct Case {
        std::string packed;
        std::string record;
    } cases[] = {
        {"UNX_002", "err0_txt(24192) UNX_002"},
        {std::string(64, 'A') + ";", "err0_txt(24197) 64"},
        {"UNX_002;4x;8;opendata.txt", "err0_txt(24210) 9"},
        {"UNX_002;4;8", "err0_txt(24210) 11"},
        {"UNX_002;-4;8;opendata.txt", "err0_txt(24210) 8"}, // a text length has no sign
        {"ACC_ANY;--5;", "err0_txt(24210) 9"},
    };
    for (const Case& c : cases) {
        Parsed out;
        EXPECT_EQ(CallZorvaTextCall(record_parse, &out, c.packed.c_str()), -1) << c.packed;
        EXPECT_EQ(out.calls, 0) << c.packed;
        std::vector<std::string> records = log.records();
        ASSERT_FALSE(records.empty());
        EXPECT_NE(records.back().find(c.record), std::string::npos) << c.packed << "\n"
                                                                    << records.back();
    }
    Parsed out;
    EXPECT_EQ(CallZorvaTextCall(record_parse, &out, std::string(63, 'A').append(";").c_str()), 77);
}

TEST(SystemCallErrors, PackTheAcronymOfTheSystemErrnoWithFunctionAndContext) {
    char buf[64];
    EXPECT_EQ(PutSystemCallErrorEx(buf, sizeof buf, ENOENT, "open", "data.txt"), 25);
    EXPECT_STREQ(buf, "UNX_002;4;8;opendata.txt");
    char* block = AllocSystemCallErrorEx(ENAMETOOLONG, "stat", "x");
    ASSERT_NE(block, nullptr);
    EXPECT_STREQ(block, "UNX_078;4;1;statx"); // the suite numbers this error 78
    Afree(block);
}

TEST(ParamCount, IsTheHighestNumberPlusOne) {
    EXPECT_EQ(GetZorvaParamCnt("UNX_002"), 2);
    EXPECT_EQ(GetZorvaParamCnt("TA_ERR_EXPECTED_TYPE_ID"), 5);
    EXPECT_EQ(GetZorvaParamCnt("ACC_ANY"), 1);
    EXPECT_EQ(GetZorvaParamCnt("FORM_500"), 0);
    EXPECT_EQ(GetZorvaParamCnt("NO_SUCH_ACRONYM"), 0);
}

} // namespace
