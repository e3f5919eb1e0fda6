#include "platform/ui/file_dialog.h"

#include "platform/ui/dialog.h"
#include "testing/ui_robot.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

std::vector<std::u16string> list_items() {
    HWND list = zui_get_dlg_item(zui_modal_window(), 1120);
    std::vector<std::u16string> out;
    const int n = static_cast<int>(zui_send_message_w(list, LB_GETCOUNT, 0, 0));
    for (int i = 0; i < n; ++i) {
        char16_t buf[128] = {};
        zui_send_message_w(list, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(buf));
        out.push_back(buf);
    }
    return out;
}

TEST(FileOpen, ATypedMissingNameIsRefusedThenAnExistingOneTaken) {
    const std::string dir = std::string(std::getenv("TMPDIR")) + "/pick";
    ::mkdir(dir.c_str(), 0700);
    ::mkdir((dir + "/Sub").c_str(), 0700);
    std::ofstream(dir + "/b.pth") << "x";
    std::ofstream(dir + "/A.PTH") << "x";
    std::ofstream(dir + "/c.txt") << "x";
    char cwd_before[4096];
    ASSERT_NE(getcwd(cwd_before, sizeof cwd_before), nullptr);

    char file[512];
    std::snprintf(file, sizeof file, "%s", dir.c_str());
    OPENFILENAMEA ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.lpstrFilter = "Pliki ścieżek (*.pth)\0*.pth\0Wszystkie\0*.*\0";
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = file;
    ofn.nMaxFile = sizeof file;
    ofn.lpstrDefExt = "pth";
    ofn.lpstrTitle = "Wybierz plik";
    ofn.Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR | OFN_HIDEREADONLY;
    ofn.hwndOwner = reinterpret_cast<HWND>(0x7777); // another process's handle: no window here

    zt::UiRobot robot;
    robot.then("the folder's entries under the filter",
               [] {
                   EXPECT_EQ(list_items(), (std::vector<std::u16string>{u"[..]", u"[Sub]",
                                                                        u"A.PTH", u"b.pth"}));
                   WCHAR title[64];
                   zui_get_window_text_w(zui_modal_window(), title, 64);
                   EXPECT_EQ(std::u16string(reinterpret_cast<char16_t*>(title)), u"Wybierz plik");
               })
        .type(u"sub")
        .key(VK_RETURN)
        .then("OK on a folder opens it",
              [] { EXPECT_EQ(list_items(), std::vector<std::u16string>{u"[..]"}); })
        .type(u"..")
        .key(VK_RETURN)
        .type(u"missing")
        .key(VK_RETURN)
        .then("the box named the file and the dialog stays",
              [&] { EXPECT_TRUE(zui_modal_window() != nullptr); })
        .key(VK_HOME)
        .key(VK_END, true)
        .type(u"a")
        .key(VK_RETURN); // "a" + ".pth", found without regard to letter case
    ASSERT_TRUE(zui_get_open_file_name_a(&ofn));
    ASSERT_EQ(robot.boxes().size(), 1u);
    EXPECT_NE(robot.boxes()[0].text.find("missing.pth"), std::string::npos) << robot.boxes()[0].text;
    std::string answer = file;
    EXPECT_EQ(answer.substr(0, 3), "C:\\");
    EXPECT_EQ(answer.substr(answer.size() - 6), "\\A.PTH");
    EXPECT_EQ(std::string(file + ofn.nFileOffset), "A.PTH");
    EXPECT_EQ(std::string(file + ofn.nFileExtension), "PTH");
    char cwd_after[4096];
    ASSERT_NE(getcwd(cwd_after, sizeof cwd_after), nullptr);
    EXPECT_STREQ(cwd_before, cwd_after);

    // Cancel: FALSE and no extended error.  A buffer too small: FNERR_BUFFERTOOSMALL.
    robot.key(VK_ESCAPE);
    std::snprintf(file, sizeof file, "%s", dir.c_str());
    EXPECT_FALSE(zui_get_open_file_name_a(&ofn));
    EXPECT_EQ(zui_comm_dlg_extended_error(), 0u);
    char small[8];
    std::snprintf(small, sizeof small, "/");
    ofn.lpstrFile = small;
    ofn.nMaxFile = sizeof small;
    ofn.lpstrInitialDir = nullptr;
    robot.answer_file_open(std::u16string(dir.begin(), dir.end()) + u"/b.pth");
    EXPECT_FALSE(zui_get_open_file_name_a(&ofn));
    EXPECT_EQ(zui_comm_dlg_extended_error(), static_cast<DWORD>(FNERR_BUFFERTOOSMALL));
    uint16_t need;
    std::memcpy(&need, small, 2);
    EXPECT_GT(need, sizeof small);
}

} // namespace
