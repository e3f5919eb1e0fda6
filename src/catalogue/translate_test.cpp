// In-place translation over hand-written messages; the expected bytes come from basekit's own
// MazowiaToWindows1Ex applied to copies of the texts.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "basekit/winbytes.h"
#include "catalogue/msgcat.h"

namespace {

using Bytes = std::vector<unsigned char>;

void put16(Bytes& b, size_t at, uint16_t v) { std::memcpy(&b[at], &v, 2); }

// A message of `fixed` bytes whose variable area holds `var`; the size field says its length.
Bytes message(uint16_t number, uint16_t flags, uint16_t fixed, const std::string& var) {
    Bytes b(fixed, 0);
    b.insert(b.end(), var.begin(), var.end());
    put16(b, 0, number);
    put16(b, 2, static_cast<uint16_t>(b.size()));
    put16(b, 4, flags);
    return b;
}

// The original with the text at variable-area offset o converted as basekit converts a text,
// up to its NUL (or the end of the message, which the copy then ends at).
void expect_text(Bytes& want, uint16_t fixed, size_t o) {
    std::string text;
    for (size_t i = fixed + o; i < want.size() && want[i] != 0; ++i)
        text.push_back(static_cast<char>(want[i]));
    MazowiaToWindows1Ex(text.data());
    std::memcpy(&want[fixed + o], text.data(), text.size());
}

// Mazovia letters, a CR and 0x18, which the conversion all changes.
const std::string kA = "\x86\x8D\x0D";
const std::string kB = "x\x18\x92";

TEST(Translate, WindowConvertsItsButtonsListAndTitleOnly) {
    // 1100: TxtArrayBut str[]@18, TxtArray str[]@22, Title str@26; the arrays at 2 and 6.
    std::string var(2, '\0');
    var += std::string("\x08\x00\x0C\x00", 4) + std::string("\x10\x00", 2);
    var += kA + '\0' + kB + '\0' + kA + '\0' + "T\x86" + '\0';
    Bytes m = message(1100, 0, 30, var);
    put16(m, 18, 2);
    put16(m, 20, 2);
    put16(m, 22, 6);
    put16(m, 24, 1);
    put16(m, 26, 20);
    m[8] = 0x86; // a scalar holding a Mazovia byte is no text
    m[29] = 1;
    Bytes want = m;
    for (size_t o : {8u, 12u, 16u, 20u})
        expect_text(want, 30, o);
    ASSERT_NE(want, m);
    MsgTransToTerminalCodePage(m.data());
    EXPECT_EQ(m, want);
}

TEST(Translate, TheReplyFlagSelectsTheLayout) {
    // 1005 reply (fixed 28): CacheInitiated bool@8, FontName str@10, i32s at 12..24.
    std::string var = kA + '\0' + kB + '\0';
    Bytes reply = message(1005, FLAG_IS_RET_TYPE, 28, var);
    put16(reply, 10, 4);
    std::memset(&reply[12], 0x86, 16);
    Bytes want = reply;
    expect_text(want, 28, 4);
    MsgTransToTerminalCodePage(reply.data());
    EXPECT_EQ(reply, want);
    // 1005 request (fixed 26): six texts at +8 to +18.
    std::string six;
    for (int i = 0; i < 6; ++i)
        six += (i % 2 ? kB : kA) + '\0';
    Bytes req = message(1005, 0, 26, six);
    for (int i = 0; i < 6; ++i)
        put16(req, 8 + 2 * i, static_cast<uint16_t>(4 * i));
    std::memset(&req[20], 0x0D, 6); // bools and bytes after the texts stay
    want = req;
    for (int i = 0; i < 6; ++i)
        expect_text(want, 26, 4 * i);
    MsgTransToTerminalCodePage(req.data());
    EXPECT_EQ(req, want);
}

TEST(Translate, MessagesWithoutTextsOrOutsideTheCatalogueStayAsTheyAre) {
    struct Case {
        uint16_t number, flags, fixed;
    } cases[] = {
        {1200, 0, 8},                 // header only
        {1, 0, 56},                   // scalars only
        {9999, 0, 10},                // no such number
        {1100, FLAG_IS_RET_TYPE, 30}, // a request-only number with the reply flag
        {1294, 0, 14},                // a reply-only number without it
        {2406, 0, 12},                // a table without text columns
    };
    for (const Case& c : cases) {
        Bytes m = message(c.number, c.flags, c.fixed, kA + '\0');
        for (size_t i = 8; i < c.fixed; ++i)
            m[i] = i % 2 ? 0 : 0x86;
        const Bytes before = m;
        MsgTransToTerminalCodePage(m.data());
        EXPECT_EQ(m, before) << c.number;
    }
}

TEST(Translate, SharedEmptyAndCountZeroTexts) {
    // 1014: FilePath str@8 and Format str@10 both pointing at one text: converted twice.
    Bytes twice = message(1014, 0, 12, kA + '\0');
    Bytes want = twice;
    expect_text(want, 12, 0);
    const Bytes once = want;
    expect_text(want, 12, 0);
    ASSERT_NE(want, once);
    MsgTransToTerminalCodePage(twice.data());
    EXPECT_EQ(twice, want);
    EXPECT_EQ(twice[12 + 2], ' ') << "CR becomes a blank";
    // 1100 with empty arrays and an empty title: nothing changes.
    Bytes empty = message(1100, 0, 30, std::string("\0\0\x86\x86", 4));
    put16(empty, 18, 2);
    put16(empty, 22, 2);
    put16(empty, 26, 0);
    const Bytes before = empty;
    MsgTransToTerminalCodePage(empty.data());
    EXPECT_EQ(empty, before);
}

TEST(Translate, LyingOffsetsAndSizesTouchNothingOutsideTheMessage) {
    // 2001: Password str@8 in a buffer with spare bytes after the message.
    auto pw = [](uint16_t offset, const std::string& var) {
        Bytes m = message(2001, 0, 10, var);
        put16(m, 8, offset);
        m.resize(m.size() + 4, 0x86); // beyond the size field
        return m;
    };
    for (uint16_t o : {3, 4, 65535}) { // at and past the end of a 3-byte area
        Bytes m = pw(o, std::string("ab\x86", 3));
        const Bytes before = m;
        MsgTransToTerminalCodePage(m.data());
        EXPECT_EQ(m, before) << o;
    }
    // A text without its NUL is converted up to the end of the message and no further.
    Bytes open = pw(0, kB);
    Bytes want = open;
    std::string t = kB;
    MazowiaToWindows1Ex(t.data());
    std::memcpy(&want[10], t.data(), t.size());
    MsgTransToTerminalCodePage(open.data());
    EXPECT_EQ(open, want);
    // A table reaching past the end is not used: 1100 with TxtArrayBut of 3 entries in 4 bytes.
    Bytes tab = message(1100, 0, 30, std::string("\x00\x00\x00\x00\x86\x00", 6));
    put16(tab, 18, 2);
    put16(tab, 20, 3);
    put16(tab, 22, 6);
    put16(tab, 26, 5);
    Bytes before = tab;
    MsgTransToTerminalCodePage(tab.data());
    EXPECT_EQ(tab, before);
    // Size fields below N and above the largest message.
    Bytes small = pw(0, kA + '\0');
    put16(small, 2, 9);
    before = small;
    MsgTransToTerminalCodePage(small.data());
    EXPECT_EQ(small, before);
    Bytes big(15160, 0x86);
    put16(big, 0, 2001);
    put16(big, 2, 15147);
    put16(big, 4, 0);
    put16(big, 8, 0);
    before = big;
    MsgTransToTerminalCodePage(big.data());
    EXPECT_EQ(big, before);
}

TEST(Translate, ATextAcrossATableLeavesTheTableAsItIs) {
    // 1100 with its title at 0 running into TxtArrayBut's single entry at 2, which holds 13:
    // converting that byte would move the button's text to 32.
    std::string var = std::string("\x86\x86\x0D\x00", 4) + std::string(9, 'a') + "B" + '\0';
    var[12] = '\0';
    Bytes m = message(1100, 0, 30, var);
    put16(m, 18, 2);
    put16(m, 20, 1);
    put16(m, 22, 4);
    put16(m, 26, 0);
    Bytes want = m;
    want[30] = want[31] = static_cast<unsigned char>(_FromMazowiaToWindows[0x86]);
    expect_text(want, 30, 4);
    expect_text(want, 30, 13);
    MsgTransToTerminalCodePage(m.data());
    EXPECT_EQ(m, want);
    EXPECT_EQ(m[32], 0x0D);
}

TEST(Translate, PrinterDescriptionTextsAreConverted) {
    // 1623: Title@920, Device@922, FontTitle[26]@924, SpaceTitle[12]@976: all at one text but
    // Device, which has its own; the fixed part's bytes stay.
    Bytes m = message(1623, 0, 1359, kA + '\0' + kB + '\0');
    put16(m, 922, 4);
    for (size_t i = 1003; i < 1359; ++i)
        m[i] = 0x86;
    Bytes want = m;
    for (int i = 0; i < 39; ++i)
        expect_text(want, 1359, 0);
    expect_text(want, 1359, 4);
    MsgTransToTerminalCodePage(m.data());
    EXPECT_EQ(m, want);
}

} // namespace
