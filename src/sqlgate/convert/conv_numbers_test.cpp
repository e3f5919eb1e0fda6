// The number converters on the edge cases of their rules: each case a source, a destination
// length, precision and scale, and the expected bytes, `written`, result word and diagnostic.
// Text results run again through the wide twin with the widened expectation.
#include "sqlgate/convert/conv_numbers.h"

#include "sqlgate/convert/conv_testing.h"

#include <cmath>
#include <limits>

namespace {

using conv_test::bytes_of;
using conv_test::diag;
using conv_test::packed;
using conv_test::widened;

constexpr int32_t kCut = kConvCut;
constexpr int32_t kMore = kConvMore;

std::string numeric(int precision, int scale, int sign, uint64_t magnitude) {
    std::string out;
    out += static_cast<char>(precision);
    out += static_cast<char>(scale);
    out += static_cast<char>(sign);
    for (int i = 0; i < 16; ++i)
        out += static_cast<char>(i < 8 ? (magnitude >> (8 * i)) & 0xFF : 0);
    return out;
}

struct Case {
    const char* name;
    ConverterFn fn;
    ConverterFn wide; // the UTF-16 twin of a text result, or null
    std::string source;
    int32_t length;
    int32_t precision, scale;
    std::string bytes; // expected destination bytes ("" when nothing defined)
    int32_t written;
    int32_t result;
    int32_t diag;
    int32_t offset = 0;
};

class NumberConverters : public conv_test::Converters {
  protected:
    void check(const Case& c) {
        SCOPED_TRACE(c.name);
        const auto o = run(c.fn, c.source, c.length, c.offset, c.precision, c.scale, 19);
        EXPECT_EQ(o.result, c.result);
        EXPECT_EQ(o.written, c.written);
        if (c.result >= 0) {
            EXPECT_EQ(o.bytes, c.bytes);
        }
        EXPECT_EQ(o.diags, diag(c.diag));
        if (c.wide == nullptr)
            return;
        SCOPED_TRACE("wide");
        const auto w = run(c.wide, c.source, 2 * c.length, c.offset);
        EXPECT_EQ(w.result, c.result < 0 ? c.result : ((c.result & kConvLengthMask) * 2) |
                                                          (c.result & ~kConvLengthMask));
        EXPECT_EQ(w.written, c.written < 0 ? c.written : 2 * c.written);
        if (c.result >= 0) {
            EXPECT_EQ(w.bytes, widened(c.bytes));
        }
        EXPECT_EQ(w.diags, diag(c.diag));
    }
};

TEST_F(NumberConverters, TextsReadAsIntegers) {
    const Case cases[] = {
        {"127", TextToTinyInt, nullptr, "127", 0, 0, 0, bytes_of<int8_t>(127), 1, 1, 0},
        {"128", TextToTinyInt, nullptr, "128", 0, 0, 0, "", 1, -1, 15},
        {"-128", TextToTinyInt, nullptr, "-128", 0, 0, 0, bytes_of<int8_t>(-128), 1, 1, 0},
        {"blanks", TextToTinyInt, nullptr, " 5 ", 0, 0, 0, bytes_of<int8_t>(5), 1, 1, 0},
        {"12.5", TextToLong, nullptr, "12.5", 4, 0, 0, bytes_of<int32_t>(12), 4, 4 | kCut, 8},
        {"12.75", TextToLong, nullptr, "12.75", 4, 0, 0, bytes_of<int32_t>(13), 4, 4 | kCut, 8},
        {"not a number", TextToLong, nullptr, "1x", 4, 0, 0, "", 4, -1, 18},
        {"1e20", TextToLong, nullptr, "1e20", 4, 0, 0, "", 4, -1, 15},
        {"tiny", TextToLong, nullptr, "1e-25", 4, 0, 0, bytes_of<int32_t>(0), 4, 4 | kCut, 8},
        {"zero with a large power", TextToShort, nullptr, "0e30", 2, 0, 0, bytes_of<int16_t>(0),
         2, 2, 0},
        {"ubigint -1", TextToUBigInt, nullptr, "-1", 8, 0, 0, "", 8, -1, 15},
        {"ubigint max", TextToUBigInt, nullptr, "9223372036854775807", 8, 0, 0,
         bytes_of<uint64_t>(9223372036854775000ull), 8, 8 | kCut, 8},
        {"sbigint above", TextToSBigInt, nullptr, "9223372036854775808", 8, 0, 0,
         bytes_of<int64_t>(9223372036854775000ll), 8, 8 | kCut, 8},
        {"ulong max", TextToULong, nullptr, "4294967295", 4, 0, 0, bytes_of<uint32_t>(4294967295u),
         4, 4, 0},
        {"ushort", TextToUShort, nullptr, "65536", 2, 0, 0, "", 2, -1, 15},
        {"utinyint", TextToUTinyInt, nullptr, "255", 1, 0, 0, bytes_of<uint8_t>(255), 1, 1, 0},
        {"bit 1.4", TextToBit, nullptr, "1.4", 1, 0, 0, bytes_of<uint8_t>(1), 1, 1 | kCut, 8},
        {"bit 1.5", TextToBit, nullptr, "1.5", 1, 0, 0, "", 1, -1, 15},
        {"bit 0", TextToBit, nullptr, "0", 1, 0, 0, bytes_of<uint8_t>(0), 1, 1, 0},
    };
    for (const Case& c : cases)
        check(c);
}

TEST_F(NumberConverters, TextsReadAsFloatingNumbers) {
    const Case cases[] = {
        {"abc", TextToDouble, nullptr, "abc", 8, 0, 0, "", 8, -1, 18},
        {"1e400", TextToDouble, nullptr, "1e400", 8, 0, 0, "", 8, -1, 18},
        {"1e-400", TextToDouble, nullptr, "1e-400", 8, 0, 0, bytes_of(0.0), 8, 8, 0},
        {"1e-5000", TextToDouble, nullptr, "1e-5000", 8, 0, 0, bytes_of(0.0), 8, 8, 0},
        {"2.5", TextToDouble, nullptr, "2.5", 8, 0, 0, bytes_of(2.5), 8, 8, 0},
        {"float", TextToFloat, nullptr, "-0.25", 4, 0, 0, bytes_of(-0.25f), 4, 4, 0},
        {"float overflow", TextToFloat, nullptr, "1e39", 4, 0, 0, "", 4, -1, 18},
    };
    for (const Case& c : cases)
        check(c);
}

TEST_F(NumberConverters, TextsReadAsNumericStructures) {
    const Case cases[] = {
        {"(5,2)", TextToNumeric, nullptr, "123.456", 19, 5, 2, numeric(5, 2, 1, 12346), 19,
         19 | kCut, 8},
        {"(1,0)", TextToNumeric, nullptr, "123.456", 19, 1, 0, "", 19, -1, 15},
        {"999 in 2", TextToNumeric, nullptr, "999", 19, 2, 0, numeric(2, 0, 1, 999), 19, 19, 0},
        {"1000 in 2", TextToNumeric, nullptr, "1000", 19, 2, 0, "", 19, -1, 15},
        {"negative", TextToNumeric, nullptr, "-42.5", 19, 16, 1, numeric(16, 1, 0, 425), 19, 19,
         0},
        {"zero", TextToNumeric, nullptr, "0", 19, 0, 0, numeric(0, 0, 1, 0), 19, 19, 0},
        {"tiny", TextToNumeric, nullptr, "1e-30", 19, 16, 0, numeric(16, 0, 1, 0), 19,
         19 | kCut, 8},
        {"beyond 64 bits", TextToNumeric, nullptr, "1e19", 19, 38, 0, "", 19, -1, 15},
        {"not a number", TextToNumeric, nullptr, "1.2.3", 19, 16, 0, "", 19, -1, 18},
    };
    for (const Case& c : cases)
        check(c);
}

TEST_F(NumberConverters, PackedIntegers) {
    const Case cases[] = {
        {"256 utinyint", IntToUTinyInt, nullptr, packed({256}), 1, 0, 0, "", 1, -1, 15},
        {"255 utinyint", IntToUTinyInt, nullptr, packed({255}), 1, 0, 0, bytes_of<uint8_t>(255), 1,
         1, 0},
        {"-1 utinyint", IntToUTinyInt, nullptr, packed({-1}), 1, 0, 0, "", 1, -1, 15},
        {"-5 ulong", IntToULong, nullptr, packed({-5}), 4, 0, 0, "", 4, -1, 15},
        {"-5 sbigint", IntToSBigInt, nullptr, packed({-5}), 8, 0, 0, bytes_of<int64_t>(-5), 8, 8,
         0},
        {"-5 ubigint", IntToUBigInt, nullptr, packed({-5}), 8, 0, 0, "", 8, -1, 15},
        {"tinyint", IntToTinyInt, nullptr, packed({-129}), 1, 0, 0, "", 1, -1, 15},
        {"short", IntToShort, nullptr, packed({-32768}), 2, 0, 0, bytes_of<int16_t>(-32768), 2, 2,
         0},
        {"ushort", IntToUShort, nullptr, packed({65536}), 2, 0, 0, "", 2, -1, 15},
        {"long", IntToLong, nullptr, packed({INT32_MIN}), 4, 0, 0, bytes_of<int32_t>(INT32_MIN), 4,
         4, 0},
        {"double", IntToDouble, nullptr, packed({INT32_MAX}), 8, 0, 0, bytes_of(2147483647.0), 8,
         8, 0},
        {"float", IntToFloat, nullptr, packed({16777217}), 4, 0, 0, bytes_of(16777216.0f), 4, 4, 0},
        {"char 12", IntToChar, IntToWChar, packed({INT32_MIN}), 12, 0, 0,
         std::string("-2147483648", 12), 12, 11, 0},
        {"char 11", IntToChar, IntToWChar, packed({INT32_MIN}), 11, 0, 0, "", -1, -1, 15},
        {"char 0", IntToChar, IntToWChar, packed({7}), 2, 0, 0, std::string("7", 2), 2, 1, 0},
    };
    for (const Case& c : cases)
        check(c);
}

TEST_F(NumberConverters, OutputTextsAsText) {
    const Case cases[] = {
        {"int fits", IntTextToChar, IntTextToWChar, "-123", 5, 0, 0, std::string("-123", 5), 5, 4,
         0},
        {"int too long", IntTextToChar, IntTextToWChar, "-123", 4, 0, 0, "", -1, -1, 15},
        {"int from offset", IntTextToChar, IntTextToWChar, "-123", 4, 0, 0, std::string("23", 3),
         3, 2, 0, 2},
        {"3.14159 in 6", RealTextToChar, RealTextToWChar, "3.14159", 6, 0, 0,
         std::string("3.141", 6), 6, 7 | kCut, 8},
        {"3.14159 in 8", RealTextToChar, RealTextToWChar, "3.14159", 8, 0, 0,
         std::string("3.14159", 8), 8, 7, 0},
        {"3.14159 in 2", RealTextToChar, RealTextToWChar, "3.14159", 2, 0, 0, std::string("3", 2),
         2, 7 | kCut, 8},
        {"3.14159 in 1", RealTextToChar, RealTextToWChar, "3.14159", 1, 0, 0, "", -1, -1, 15},
        {"exponent", RealTextToChar, RealTextToWChar, "1.5E10", 10, 0, 0,
         std::string("1.5e10", 7), 7, 6, 0},
        {"exponent kept on a cut", RealTextToChar, RealTextToWChar, "1.2345E-10", 8, 0, 0,
         std::string("1.2e-10", 8), 8, 10 | kCut, 8},
        {"integer text", RealTextToChar, RealTextToWChar, "123", 6, 0, 0, std::string("123.0", 6),
         6, 5, 0},
        {"integer text cut", RealTextToChar, RealTextToWChar, "123", 4, 0, 0,
         std::string("123", 4), 4, 5 | kCut, 8},
        {"17 digits", RealTextToChar, RealTextToWChar, "12345678901234567", 40, 0, 0,
         std::string("123456789012345.e2", 19), 19, 18, 0},
        {"17 digits cut", RealTextToChar, RealTextToWChar, "12345678901234567", 18, 0, 0,
         std::string("123456789012345e2", 18), 18, 18 | kCut, 8},
        {"17 digits no room", RealTextToChar, RealTextToWChar, "12345678901234567", 17, 0, 0, "",
         -1, -1, 15},
    };
    for (const Case& c : cases)
        check(c);
}

TEST_F(NumberConverters, FixedSizesAreWrittenAlsoOnFailure) {
    const auto o = run(TextToSBigInt, "x", 0, 0, 0, 0, 8);
    EXPECT_EQ(o.result, -1);
    EXPECT_EQ(o.written, 8);
    const auto n = run(TextToNumeric, "x", 0, 0, 0, 0, 19);
    EXPECT_EQ(n.written, 19);
}

} // namespace
