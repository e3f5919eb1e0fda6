#include "dialogkit/msg_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using dk::TextSlots;

std::vector<std::string> lines_of(const TextSlots& t) {
    std::vector<std::string> out;
    for (int i = 0; i < t.count; ++i)
        out.emplace_back(t.line[i], static_cast<std::size_t>(t.bytes[i]));
    return out;
}

TEST(MessageText, StringForm) {
    struct Case {
        const char* what;
        std::string text;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"a leading break is skipped; an empty line counts", "\nA\n\nB", {"A", "", "B"}},
        {"a lone break is a text of its own", "\n", {""}},
        {"a trailing break ends the line", "A\n", {"A"}},
        {"two trailing breaks keep an empty line", "A\n\n", {"A", ""}},
        {"nothing", "", {}},
        {"only the first break is skipped", "\n\nA", {"", "A"}},
    };
    for (const Case& c : cases) {
        TextSlots t;
        dk::split_text(c.text.c_str(), nullptr, false, false, t);
        EXPECT_EQ(lines_of(t), c.lines) << c.what;
    }
}

TEST(MessageText, LimitsBoundTheCopy) {
    std::string forty;
    for (int i = 0; i < 40; ++i)
        forty += "line " + std::to_string(i) + "\n";
    TextSlots t;
    dk::split_text(forty.c_str(), nullptr, false, false, t);
    EXPECT_EQ(t.count, 33);
    EXPECT_EQ(std::string(t.line[32], t.bytes[32]), "line 32");

    // A long line continues in the next slots; a break right at the end of a full slot ends it.
    const std::string long_line(300, 'x');
    dk::split_text((long_line + "\nend").c_str(), nullptr, false, false, t);
    ASSERT_EQ(t.count, 4);
    EXPECT_EQ(t.bytes[0], 122);
    EXPECT_EQ(t.bytes[1], 122);
    EXPECT_EQ(t.bytes[2], 56);
    EXPECT_EQ(std::string(t.line[3], t.bytes[3]), "end");
    dk::split_text((std::string(122, 'y') + "\nz").c_str(), nullptr, false, false, t);
    EXPECT_EQ(lines_of(t), (std::vector<std::string>{std::string(122, 'y'), "z"}));

    // Array form: leading empty lines skipped, each string one slot, the rest of it dropped.
    const std::string wide(200, 'w');
    const char* array[] = {"", "", "first", "", wide.c_str(), nullptr};
    dk::split_text(nullptr, array, true, false, t);
    EXPECT_EQ(lines_of(t), (std::vector<std::string>{"first", "", std::string(122, 'w')}));
    std::vector<const char*> many(50, "l");
    many.push_back(nullptr);
    dk::split_text(nullptr, many.data(), true, false, t);
    EXPECT_EQ(t.count, 33);
}

TEST(MessageText, MarkersAndConversion) {
    TextSlots t;
    dk::split_text("ABCDEFGHIJ\n    \x18", nullptr, false, true, t);
    EXPECT_EQ(lines_of(t), (std::vector<std::string>{"ABCDEFGHIJ", "     "}));
    EXPECT_EQ(t.arrow_column, 4);
    EXPECT_EQ(t.arrow_line, 1);
    // The last marker counts; Mazovia letters become Windows-1250 ("ą" 0x86 -> 0xB9).
    dk::split_text("\x18\x86\n\x18x\x18", nullptr, false, true, t);
    EXPECT_EQ(lines_of(t), (std::vector<std::string>{" \xB9", " x "}));
    EXPECT_EQ(t.arrow_column, 2);
    EXPECT_EQ(t.arrow_line, 1);
    dk::split_text("\x86", nullptr, false, false, t);
    EXPECT_EQ(lines_of(t), std::vector<std::string>{"\x86"}) << "Windows-1250 already";
}

TEST(ButtonLabels, HotKeysAndCaptions) {
    struct Case {
        const char* label;
        const char* caption;
        const char* plain;
        unsigned char hot_key;
    };
    const Case cases[] = {
        {"Tak", "&Tak", "Tak", 'T'},
        {"1 raz", "&1 raz", "1 raz", '1'},
        {"1 Raz", "1 &Raz", "1 Raz", 'R'},
        {"a&b", "a&b", "ab", 'B'},
        {"A&&B", "&A&&B", "A&B", 'A'},
        {"x&", "x", "x", 0},
        {"&\x86le", "\xB9le", "\xB9le", 0}, // "&" before a national letter is dropped
        {"\x8F"
         "B",
         "\xA5&B",
         "\xA5"
         "B",
         'B'}, // a national capital is no candidate
        {"", "", "", 0},
    };
    for (const Case& c : cases) {
        dk::ButtonLabel l;
        dk::make_button_label(c.label, true, l);
        EXPECT_STREQ(l.caption, c.caption) << c.label;
        EXPECT_STREQ(l.plain, c.plain) << c.label;
        EXPECT_EQ(l.hot_key, c.hot_key) << c.label;
    }
    // Over-long labels are cut at 31 characters without marks, 63 bytes with them.
    dk::ButtonLabel l;
    dk::make_button_label(std::string(50, 'q').c_str(), true, l);
    EXPECT_EQ(std::string(l.plain), std::string(31, 'q'));
    dk::make_button_label(std::string(60, '&').c_str(), true, l);
    EXPECT_LE(std::string(l.caption).size(), 63u);
    EXPECT_EQ(std::string(l.plain), std::string(30, '&'));

    char out[8];
    dk::strip_marks("&Tak&&x", out, sizeof out);
    EXPECT_STREQ(out, "Tak&x");
    dk::strip_marks("abcdefghij", out, sizeof out);
    EXPECT_STREQ(out, "abcdefg");
}

} // namespace
