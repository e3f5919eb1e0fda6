#include "basekit/format.h"

#include "basekit/heap.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

int record_pieces(void* user, const char* piece, int len) {
    EXPECT_GE(len, 1) << "empty piece handed to the callback";
    static_cast<std::vector<std::string>*>(user)->emplace_back(piece, static_cast<size_t>(len));
    return len;
}

std::string join(const std::vector<std::string>& pieces) {
    std::string s;
    for (const auto& p : pieces)
        s += p;
    return s;
}

// Formats with every form (counting, buffer, callback) and checks that they agree; returns the
// output, zero bytes included.
std::string fmt(const char* format, ...) {
    va_list a1, a2, a3;
    va_start(a1, format);
    va_copy(a2, a1);
    va_copy(a3, a1);
    int n = zvsnprintf(nullptr, 0, format, a1);
    std::vector<char> buf(static_cast<size_t>(n) + 2, '#');
    int m = zvsnprintf(buf.data(), static_cast<uint64_t>(n) + 1, format, a2);
    std::vector<std::string> pieces;
    func_vsprintf(record_pieces, &pieces, format, a3);
    va_end(a1);
    va_end(a2);
    va_end(a3);
    std::string out(buf.data(), static_cast<size_t>(n));
    EXPECT_EQ(m, n) << format;
    EXPECT_EQ(buf[static_cast<size_t>(n)], '\0') << format;
    EXPECT_EQ(buf[static_cast<size_t>(n) + 1], '#') << format << ": wrote past the size";
    EXPECT_EQ(join(pieces), out) << format << ": callback form differs";
    return out;
}

std::vector<std::string> pieces_of(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vector<std::string> pieces;
    func_vsprintf(record_pieces, &pieces, format, args);
    va_end(args);
    return pieces;
}

TEST(Format, BufferHoldsTheCutOutputAndReportsTheFullLength) {
    char buf[8];
    std::memset(buf, '#', sizeof buf);
    EXPECT_EQ(zsnprintf(buf, 4, "abcdef"), 6);
    EXPECT_STREQ(buf, "abc");
    EXPECT_EQ(buf[4], '#');

    EXPECT_EQ(zsnprintf(nullptr, 0, "%d", 12345), 5);

    std::memset(buf, '#', sizeof buf);
    EXPECT_EQ(zsnprintf(buf, 1, "%s", "xyz"), 3);
    EXPECT_EQ(buf[0], '\0');
    EXPECT_EQ(buf[1], '#');

    // Cut inside a conversion's padding and inside its digits.
    EXPECT_EQ(zsnprintf(buf, 5, "%6d", 42), 6);
    EXPECT_STREQ(buf, "    ");
    EXPECT_EQ(zsnprintf(buf, 5, "ab%05d", 7), 7);
    EXPECT_STREQ(buf, "ab00");
    EXPECT_EQ(zsnprintf(buf, 6, "%s%s", "abc", "defgh"), 8);
    EXPECT_STREQ(buf, "abcde");

    std::memset(buf, '#', sizeof buf);
    EXPECT_EQ(zsnprintf(buf, sizeof buf, nullptr), 0);
    EXPECT_EQ(buf[0], '\0');
    EXPECT_EQ(zsnprintf(buf, sizeof buf, ""), 0);
    EXPECT_EQ(buf[0], '\0');
}

TEST(Format, OutputLongerThanAnIntIsReportedAsOverflow) {
    char buf[8];
    errno = 0;
    EXPECT_EQ(zsnprintf(buf, sizeof buf, "%*d", INT_MAX, 1), INT_MAX);
    EXPECT_EQ(errno, 0);
    EXPECT_EQ(zsnprintf(buf, sizeof buf, "%*d%*d", INT_MAX, 1, INT_MAX, 1), INT_MAX);
    EXPECT_EQ(errno, EOVERFLOW);
    EXPECT_STREQ(buf, "       ");

    errno = 0;
    int len = 0;
    EXPECT_EQ(dsnprintf(&len, "%*d%*dx", INT_MAX, 1, INT_MAX, 1), nullptr);
    EXPECT_EQ(errno, EOVERFLOW);
    EXPECT_EQ(len, INT_MAX);
}

TEST(Format, Strings) {
    const char* null_text = nullptr;
    EXPECT_EQ(fmt("%5s", "ab"), "   ab");
    EXPECT_EQ(fmt("%-5s|", "ab"), "ab   |");
    EXPECT_EQ(fmt("%05s", "ab"), "   ab");
    EXPECT_EQ(fmt("%.2s", "abcdef"), "ab");
    EXPECT_EQ(fmt("%.10s", "abc"), "abc");
    EXPECT_EQ(fmt("%s|%.3s", null_text, null_text), "|");
    EXPECT_EQ(fmt("%4s", null_text), "    ");
    EXPECT_EQ(fmt("%.*s", -1, "abcdef"), "abcdef");
    EXPECT_EQ(fmt("%.*s", 3, "abcdef"), "abc");
    EXPECT_EQ(fmt("%3c|%-3c|%03c", 'a', 'b', 'c'), "  a|b  |  c");
    EXPECT_EQ(fmt("%5%|%%|%-3%|"), "    %|%|%  |");
    EXPECT_EQ(fmt("a%cb", 0), std::string("a\0b", 3));

    // A precision bounds the read: the text need not be NUL-terminated.
    const char unterminated[3] = {'x', 'y', 'z'};
    EXPECT_EQ(fmt("%.3s", unterminated), "xyz");
}

TEST(Format, IntegerFlagsPrecisionAndWidth) {
    struct Case {
        const char* format;
        int value;
        const char* expected;
    };
    const Case cases[] = {
        {"%05d", -42, "-0042"},
        {"%+d", 5, "+5"},
        {"% d", 5, " 5"},
        {"%+ d", 5, "+5"},
        {"% +d", 5, "+5"},
        {"%+d", -5, "-5"},
        {"%+u", 5, "5"},
        {"% u", 5, "5"},
        {"%+x", 5, "5"},
        {"%#x", 255, "0xff"},
        {"%#X", 255, "0XFF"},
        {"%#x", 0, "0"},
        {"%#08x", 255, "0x0000ff"},
        {"%#o", 8, "010"},
        {"%#o", 0, "0"},
        {"%#.0o", 0, "0"},
        {"%#.5o", 8, "00010"},
        {"%.0d", 0, ""},
        {"%5.0d", 0, "     "},
        {"%.3d", 7, "007"},
        {"%08.3d", 7, "     007"},
        {"%-6d|", -3, "-3    |"},
        {"%-06d|", 3, "3     |"},
        {"%'d", 1234567, "1234567"},
        {"%i", -17, "-17"},
        {"%x", -1, "ffffffff"},
        {"%u", -1, "4294967295"},
        {"%o", -1, "37777777777"},
        {"%d", INT_MIN, "-2147483648"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(fmt(c.format, c.value), c.expected) << c.format << " of " << c.value;
}

// Outside the length modifiers the integer conversions print what the C library prints.
TEST(Format, IntegerConversionsMatchTheCLibrary) {
    const char* flag_chars = "-+ #0";
    const char* widths[] = {"", "1", "6", "12"};
    const char* precisions[] = {"", ".", ".0", ".1", ".4", ".11"};
    const int values[] = {0, 1, 7, 8, 255, 4096, 100000, -1, -42, INT_MIN, INT_MAX, 0x1234ABCD};
    int mismatches = 0;
    for (char conv : std::string("duoxX")) {
        for (unsigned mask = 0; mask < 32; ++mask) {
            std::string flags;
            for (unsigned b = 0; b < 5; ++b)
                if (mask & (1u << b))
                    flags += flag_chars[b];
            for (const char* w : widths) {
                for (const char* p : precisions) {
                    std::string format = "[%" + flags + w + p + conv + "]";
                    for (int v : values) {
                        char expected[64];
                        std::snprintf(expected, sizeof expected, format.c_str(), v);
                        std::string got = fmt(format.c_str(), v);
                        if (got != expected && ++mismatches <= 10)
                            ADD_FAILURE() << format << " of " << v << ": got " << got
                                          << ", the C library gives " << expected;
                    }
                }
            }
        }
    }
    EXPECT_EQ(mismatches, 0);
}

TEST(Format, StarArguments) {
    EXPECT_EQ(fmt("%*d|", -4, 7), "7   |");
    EXPECT_EQ(fmt("%*d|", 4, 7), "   7|");
    EXPECT_EQ(fmt("%0*d", 4, 7), "0007");
    EXPECT_EQ(fmt("%.*d", 3, 7), "007");
    EXPECT_EQ(fmt("%05.*d", -1, 7), "00007"); // a negative precision is no precision
    EXPECT_EQ(fmt("%*.*s|", 5, 2, "abc"), "   ab|");
}

TEST(Format, LengthModifiersPrintThirtyTwoBits) {
    EXPECT_EQ(fmt("%lld", 0x1FFFFFFFELL), "-2");
    EXPECT_EQ(fmt("%ld", 0x100000005L), "5");
    EXPECT_EQ(fmt("%lu|%lx", 0xFFFFFFFF00000007UL, 0x123456789AUL), "7|3456789a");
    EXPECT_EQ(fmt("%D|%U|%O", -1L, 0x100000009L, 8L), "-1|9|10");
    EXPECT_EQ(fmt("%hd", 65537), "1");
    EXPECT_EQ(fmt("%hd", 0x18000), "-32768");
    EXPECT_EQ(fmt("%hu|%hx|%ho", 65537, 0x12345, 0x10008), "1|2345|10");
    // The prefix and the zero rule look at the whole 32-bit value.
    EXPECT_EQ(fmt("%#hx", 0x10000), "0x0");
    EXPECT_EQ(fmt("%.0hu", 0x10000), "0");
}

TEST(Format, Pointers) {
    void* p = reinterpret_cast<void*>(uintptr_t{0x1234ABCDEF});
    EXPECT_EQ(fmt("%p", p), "0000001234ABCDEF");
    EXPECT_EQ(fmt("%lp|%#p|%+p", p, p, p), "0000001234ABCDEF|0000001234ABCDEF|0000001234ABCDEF");
    EXPECT_EQ(fmt("%p", nullptr), "0000000000000000");
    EXPECT_EQ(fmt("%.0p|", nullptr), "|");
    EXPECT_EQ(fmt("%18p|%-18p|%018p", p, p, p),
              "  0000001234ABCDEF|0000001234ABCDEF  |000000001234ABCDEF");
}

TEST(Format, UnknownConversionsAndCutDirectives) {
    EXPECT_EQ(fmt("%5.2f%d", 7), "f7"); // takes no argument
    EXPECT_EQ(fmt("%hhd%d", 9), "hd9");
    EXPECT_EQ(fmt("%-08q|", 1), "q|");
    EXPECT_EQ(fmt("%n|%d", 3), "n|3"); // no count is stored, no argument taken
    EXPECT_EQ(fmt("abc%"), "abc");
    EXPECT_EQ(fmt("abc%-05"), "abc");
    EXPECT_EQ(fmt("abc%5.3l"), "abc");
    EXPECT_EQ(fmt("abc%*", 3), "abc");
}

TEST(Format, CallbackPieces) {
    using V = std::vector<std::string>;
    EXPECT_EQ(pieces_of("%3d", 5), (V{" ", " ", "5"}));
    EXPECT_EQ(pieces_of("x=%s\n", "ab"), (V{"x=", "ab", "\n"}));
    EXPECT_EQ(pieces_of("%05d", -42), (V{"-", "0", "0", "42"}));
    EXPECT_EQ(pieces_of("%#06x|", 255), (V{"0x", "0", "0", "ff", "|"}));
    EXPECT_EQ(pieces_of("%-3s%.3d", "a", 5), (V{"a", " ", " ", "0", "0", "5"}));
    EXPECT_EQ(pieces_of("%c", 0), (V{std::string(1, '\0')}));
    EXPECT_TRUE(pieces_of(nullptr).empty());
    EXPECT_TRUE(pieces_of("").empty());
    EXPECT_TRUE(pieces_of("%s%.0d", "", 0).empty());

    struct Sum {
        int calls = 0;
        int bytes = 0;
    } sum;
    func_sprintf(
        [](void* user, const char*, int len) {
            auto* s = static_cast<Sum*>(user);
            ++s->calls;
            s->bytes += len;
            return -1; // ignored: the callback cannot stop the output
        },
        &sum, "ab%4sc", "x");
    EXPECT_EQ(sum.calls, 6);
    EXPECT_EQ(sum.bytes, 7);
}

TEST(Format, DsnprintfReturnsAnExactBlock) {
    int len = -1;
    char* s = dsnprintf(&len, "%s-%d", "a", 12);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(len, 4);
    EXPECT_EQ(std::memcmp(s, "a-12", 5), 0);
    Afree(s);

    s = dsnprintf(nullptr, "%c%c", 'x', 0);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(std::memcmp(s, "x\0", 3), 0);
    Afree(s);

    s = dsnprintf(&len, nullptr);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(len, 0);
    EXPECT_EQ(s[0], '\0');
    Afree(s);
}

} // namespace
