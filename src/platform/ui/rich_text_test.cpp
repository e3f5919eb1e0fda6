#include "platform/ui/dialog.h"
#include "platform/ui/rich_text.h" // the depth limit

#include "testing/ui_robot.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The reader is reached as its users reach it: through a rich edit.
struct Read {
    std::u16string text;
    std::vector<ZuiRichRun> runs;
};

Read read_rich_text(const std::string& doc) {
    HWND h = zui_create_window_ex_w(0, reinterpret_cast<const WCHAR*>(u"RichEdit20A"), nullptr,
                                    WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    SETTEXTEX st{ST_DEFAULT, 1250};
    zui_send_message_w(h, EM_SETTEXTEX, reinterpret_cast<WPARAM>(&st),
                       reinterpret_cast<LPARAM>(doc.c_str()));
    Read r;
    const int n = zui_get_window_text_length_w(h);
    r.text.resize(static_cast<std::size_t>(n) + 1);
    zui_get_window_text_w(h, reinterpret_cast<WCHAR*>(r.text.data()), n + 1);
    r.text.resize(static_cast<std::size_t>(n));
    r.runs.resize(static_cast<std::size_t>(zui_get_rich_runs(h, nullptr, 0)));
    zui_get_rich_runs(h, r.runs.data(), static_cast<int>(r.runs.size()));
    zui_destroy_window(h);
    return r;
}

// The kind of notice a signing library builds: code page 1250, a bold, centred, coloured
// paragraph with Polish letters as escapes, then plain text.
const char kNotice[] =
    "{\\rtf1\\ansi\\ansicpg1250\\deff0{\\fonttbl{\\f0\\fswiss Arial CE;}}"
    "{\\colortbl;\\red200\\green0\\blue0;}{\\*\\generator Zorva;}"
    "\\pard\\qc\\cf1\\fs28\\b Uwaga: podpis \\'b3\\'f3d\\'9f\\b0\\fs20\\par\n"
    "\\pard Tre\\'9c\\'e6\\tab dalej\\line koniec \\{x\\}}";

TEST(RichText, ANoticeReadsAsBoldAndPlainRuns) {
    const Read r = read_rich_text(kNotice);
    EXPECT_EQ(r.text, u"Uwaga: podpis łódź\r\nTreść\tdalej\r\nkoniec {x}");
    ASSERT_EQ(r.runs.size(), 2u);
    EXPECT_TRUE(r.runs[0].bold);
    EXPECT_EQ(r.runs[0].length, 18);
    EXPECT_FALSE(r.runs[1].bold);
}

TEST(RichText, BadInputEndsTheReadWithTheTextSoFar) {
    struct Case {
        const char* what;
        std::string doc;
        std::u16string text;
    };
    std::string deep = "{\\rtf1 a";
    for (int i = 0; i < 100; ++i)
        deep += "{b";
    const Case cases[] = {
        {"truncated escape", "{\\rtf1 abc\\'4", u"abc"},
        {"bad hex", "{\\rtf1 abc\\'zz def}", u"abc"},
        {"backslash at the end", "{\\rtf1 abc\\", u"abc"},
        {"a sign without a number", "{\\rtf1 ab\\u- c}", u"ab"},
        {"nesting past the limit", deep, u"a" + std::u16string(zui::kMaxRichTextDepth - 1, u'b')},
        {"unicode with its stand-in skipped", "{\\rtf1\\uc1\\u321?\\u-4?x}", u"Ł\uFFFCx"},
        {"two stand-ins", "{\\rtf1\\uc2\\u322\\'b3\\'b3y}", u"ły"},
        {"another code page", "{\\rtf1\\ansicpg1252 \\'e9}", u"é"},
        {"nothing after the document", "{\\rtf1 a}b", u"a"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(read_rich_text(c.doc).text, c.text) << c.what;
    }
}

TEST(RichEdit, TakesRichOrPlainTextAndBoldOverTheSelection) {
    HWND h = zui_create_window_ex_w(0, reinterpret_cast<const WCHAR*>(u"RichEdit20W"), nullptr,
                                    WS_POPUP | ES_READONLY, 0, 0, 200, 100, nullptr, nullptr,
                                    nullptr, nullptr);
    ASSERT_NE(h, nullptr);
    SETTEXTEX st{ST_DEFAULT, 1250};
    ASSERT_TRUE(zui_send_message_w(h, EM_SETTEXTEX, reinterpret_cast<WPARAM>(&st),
                                   reinterpret_cast<LPARAM>(kNotice)));
    WCHAR buf[128];
    zui_get_window_text_w(h, buf, 128);
    EXPECT_EQ(std::u16string(reinterpret_cast<char16_t*>(buf)),
              u"Uwaga: podpis łódź\r\nTreść\tdalej\r\nkoniec {x}");
    ZuiRichRun runs[8];
    ASSERT_EQ(zui_get_rich_runs(h, runs, 8), 2);
    EXPECT_EQ(zt::UiRobot::rich_runs(h)[0], std::make_pair(std::u16string(u"Uwaga: podpis łódź"), true));

    st.codepage = 1200;
    zui_send_message_w(h, EM_SETTEXTEX, reinterpret_cast<WPARAM>(&st),
                       reinterpret_cast<LPARAM>(u"Zwykły tekst"));
    CHARRANGE cr{0, 6};
    zui_send_message_w(h, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&cr));
    CHARFORMAT2W cf{};
    cf.cbSize = sizeof cf;
    cf.dwMask = CFM_BOLD;
    cf.dwEffects = CFE_BOLD;
    zui_send_message_w(h, EM_SETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&cf));
    ASSERT_EQ(zui_get_rich_runs(h, runs, 8), 2);
    EXPECT_TRUE(runs[0].bold);
    EXPECT_EQ(runs[0].length, 6);
    EXPECT_FALSE(runs[1].bold);
    EXPECT_EQ(runs[1].start, 6);
    zui_get_window_text_w(h, buf, 128);
    EXPECT_EQ(std::u16string(reinterpret_cast<char16_t*>(buf)), u"Zwykły tekst");
    zui_destroy_window(h);

    // The inert class keeps what it is given.
    EXPECT_TRUE(zui_init_common_controls_ex(nullptr));
    HWND tab = zui_create_window_ex_w(0, reinterpret_cast<const WCHAR*>(u"SysTabControl32"),
                                      reinterpret_cast<const WCHAR*>(u"Karty"), WS_POPUP, 0, 0,
                                      10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(tab, nullptr);
    zui_get_window_text_w(tab, buf, 128);
    EXPECT_EQ(std::u16string(reinterpret_cast<char16_t*>(buf)), u"Karty");
    zui_destroy_window(tab);
}

} // namespace
