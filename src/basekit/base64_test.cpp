// Base64 coding.
#include "basekit/base64.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

std::string encode(const std::string& in, int line, size_t room) {
    std::string out(room + 8, '#');
    base64_encode(in.data(), in.size(), out.data(), room, line);
    return out;
}

// The whole text, with its NUL.
std::string encode(const std::string& in, int line = 0) {
    std::string out = encode(in, line, in.size() * 8 + 16);
    return out.substr(0, out.find('\0') + 1);
}

int decode(const std::string& text, std::string& out, int skip, uint64_t room = 1 << 20) {
    out.assign(size_t(room < 4096 ? room : 4096), '#');
    uint64_t size = room;
    int r = base64_decode_ex(text.data(), text.size(), out.data(), &size, skip);
    if (r == 0)
        out.resize(size_t(size));
    return r;
}

TEST(Base64, KnownTexts) {
    struct Case {
        std::string plain, coded;
    } cases[] = {{"", ""},
                 {"f", "Zg=="},
                 {"fo", "Zm8="},
                 {"foo", "Zm9v"},
                 {"foob", "Zm9vYg=="},
                 {"fooba", "Zm9vYmE="},
                 {"foobar", "Zm9vYmFy"},
                 {std::string("\xFB\xFF\xBF", 3), "+/+/"}};
    for (const Case& c : cases) {
        EXPECT_EQ(encode(c.plain), c.coded + '\0');
        std::string out;
        EXPECT_EQ(decode(c.coded, out, 0), 0) << c.coded;
        EXPECT_EQ(out, c.plain);
    }
    // Line ends after every line, the last one too when the text fills it.
    EXPECT_EQ(encode("hello", 4), std::string("aGVs\r\nbG8=\r\n\0", 13));
    EXPECT_EQ(encode("hello", 5), std::string("aGVsb\r\nG8=\0", 11));
    EXPECT_EQ(encode("hello", 100), std::string("aGVsbG8=\0", 9));
}

TEST(Base64, EncodingStopsAtTheRoom) {
    EXPECT_EQ(encode("abc", 0, 4), "YWJj########"); // no room for the NUL
    std::string whole = encode("hello world", 3);
    for (size_t room = 0; room <= whole.size(); ++room) {
        std::string out = encode("hello world", 3, room);
        EXPECT_EQ(out.substr(0, room), whole.substr(0, room)) << room;
        EXPECT_EQ(out.substr(room), std::string(8, '#')) << room;
    }
}

TEST(Base64, RandomDataRoundTripsInEveryLayout) {
    std::mt19937 rng(3);
    for (size_t len = 0; len < 200; ++len) {
        std::string data;
        for (size_t i = 0; i < len; ++i)
            data.push_back(char(rng()));
        for (int line : {0, 1, 4, 7, 76}) {
            std::string text = encode(data, line);
            text.pop_back();
            size_t chars = 4 * ((len + 2) / 3);
            size_t breaks = line > 0 ? chars / size_t(line) : 0;
            ASSERT_EQ(text.size(), chars + 2 * breaks) << len << " " << line;
            std::string out;
            ASSERT_EQ(decode(text, out, 1), 0);
            ASSERT_EQ(out, data);
            if (line == 0) {
                ASSERT_EQ(decode(text, out, 0), 0);
                ASSERT_EQ(out, data);
            }
        }
    }
}

TEST(Base64, MalformedTextAndTooLittleRoom) {
    struct Case {
        std::string text;
        int skip;
        int result;
        std::string plain;
    } cases[] = {
        {"aGVs\r\nbG8=", 0, -1, ""},
        {"aGVs\r\nbG8=", 1, 0, "hello"},
        {" aG Vs bG8= ", 1, 0, "hello"},
        {"YQ", 0, -1, ""}, // an incomplete group
        {"YQ=", 0, -1, ""},
        {"YQ==", 0, 0, "a"},
        {"Y===", 0, 0, std::string(1, '`')}, // three "=" still give one byte
        {"====", 0, -1, ""},
        {"YQ=A", 0, -1, ""}, // an alphabet character after "="
        {"YQ==YWI=", 0, -1, ""}, // ... in a later group too
        {"YQ==YWJj", 0, -1, ""},
        {"YQ==\r\nYWJj", 1, -1, ""},
        {"YWJj\r\nYQ==\r\n", 1, 0, "abca"},
        {"aGVs-bG8=", 1, 0, "hello"}, // the URL-safe letters are not the alphabet
        {"aGVs_bG8", 0, -1, ""},
    };
    for (const Case& c : cases) {
        std::string out;
        ASSERT_EQ(decode(c.text, out, c.skip), c.result) << c.text;
        if (c.result == 0) {
            EXPECT_EQ(out, c.plain) << c.text;
        }
    }
    // Too little room: -1 and the size kept; a NULL destination counts within the same room.
    std::string out(8, '#');
    uint64_t size = 4;
    EXPECT_EQ(base64_decode_ex("aGVsbG8=", 8, out.data(), &size, 0), -1);
    EXPECT_EQ(size, 4u);
    EXPECT_EQ(out.substr(4), "####"); // never beyond the room
    EXPECT_EQ(base64_decode_ex("aGVsbG8=", 8, nullptr, &size, 0), -1);
    size = 5;
    EXPECT_EQ(base64_decode_ex("aGVsbG8=", 8, nullptr, &size, 0), 0);
    EXPECT_EQ(size, 5u);
}

} // namespace
