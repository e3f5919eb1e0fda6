#include "basekit/int_text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

namespace {

std::string encode(uint32_t v) {
    char buf[8] = {};
    const int n = EncodeInt32AsMTxt(buf, v);
    return std::string(buf, static_cast<size_t>(n));
}

TEST(IntText, ClassBoundariesEncodeDecodeAndCheck) {
    struct Case {
        uint32_t value;
        std::string bytes; // the whole encoding, or its first two bytes for the long one
    } cases[] = {
        {0, "\x70"},
        {63, "\xAF"},
        {64, "\xB0\x01"},
        {4159, "\xCF\x80"},
        {4160, "\xD0\x01\x01"},
        {266303, "\xDF\x80\x80"},
        {266304, "\xE0\x01\x01\x01"},
        {17043519, "\xE7\x80\x80\x80"},
        {17043520, "\xE8\x01\x01\x01\x01"},
        {1090785343, "\xEB\x80\x80\x80\x80"},
        {1090785344, "\xEC\x01\x01\x01\x01\x01"},
        {4294967295u, "\xEC\x0C"},
    };
    for (const auto& c : cases) {
        const std::string e = encode(c.value);
        EXPECT_EQ(e.substr(0, c.bytes.size()), c.bytes) << c.value;
        EXPECT_EQ(e.find('\0'), std::string::npos) << c.value;
        // Decoding stops right after the number, inside a longer text.
        const std::string text = e + "tail";
        const char* p = text.c_str();
        EXPECT_EQ(CheckInt32AsMTxt(p), static_cast<int>(e.size())) << c.value;
        EXPECT_EQ(DecodeInt32AsMTxt(&p), c.value);
        EXPECT_STREQ(p, "tail");
    }
    EXPECT_EQ(encode(4294967295u).size(), 6u);
}

TEST(IntText, RandomValuesRoundTrip) {
    std::mt19937 gen(41);
    for (int i = 0; i < 100000; ++i) {
        const uint32_t v = static_cast<uint32_t>(gen()) >> (gen() % 32);
        const std::string e = encode(v);
        const char* p = e.c_str();
        ASSERT_EQ(CheckInt32AsMTxt(p), static_cast<int>(e.size()));
        ASSERT_EQ(DecodeInt32AsMTxt(&p), v);
        ASSERT_EQ(p, e.c_str() + e.size());
    }
}

TEST(IntText, InvalidInput) {
    const char lone_lead[] = "\xB0";
    EXPECT_EQ(CheckInt32AsMTxt(lone_lead), 0);
    EXPECT_EQ(CheckInt32AsMTxt("\x6F"), 0);
    EXPECT_EQ(CheckInt32AsMTxt("\xED\x01\x01\x01\x01\x01"), 0);
    EXPECT_EQ(CheckInt32AsMTxt("\xB0\x81"), 0); // a following byte above 128

    for (const char* bad : {"\x6F", "\xED", "\xFF", ""}) {
        const char* p = bad;
        EXPECT_EQ(DecodeInt32AsMTxt(&p), 0xFFFFFFFFu);
        EXPECT_EQ(p, bad + 1);
    }
    // A number cut short by the end of the text: decoding stops on the NUL, never past it.
    const char cut[] = "\xEC\x01\x01";
    const char* p = cut;
    EXPECT_EQ(DecodeInt32AsMTxt(&p), 0xFFFFFFFFu);
    EXPECT_EQ(p, cut + 3);
    // Following bytes are not validated: 0x81 carries 128 in a 7-bit group and spills over.
    const char loose[] = "\xB0\x81";
    p = loose;
    EXPECT_EQ(DecodeInt32AsMTxt(&p), 64u + 128u);
    EXPECT_EQ(p, loose + 2);
}

} // namespace
