// The Exec values of desktop entries as the shell-open stand-in starts them.
#include "platform/shell_open.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(DesktopExec, ArgumentsByTheDesktopEntryRules) {
    using V = std::vector<std::string>;
    struct Case {
        const char* exec;
        bool ok;
        V argv;
    } cases[] = {
        {"prog --open %f", true, {"prog", "--open", "/d/f 1.txt"}},
        {"\"/opt/my prog\" %U", true, {"/opt/my prog", "/d/f 1.txt"}},
        {"prog \"a \\\"b\\\" \\\\ c\"", true, {"prog", "a \"b\" \\ c"}},
        {"prog 100%% %i %c %k", true, {"prog", "100%", "Viewer", "/e.desktop"}},
        {"prog\\sname x", true, {"prog", "name", "x"}},
        {"prog --file=%f", true, {"prog", "--file=/d/f 1.txt"}},
        {"prog \"unterminated", false, {}},
        {"   ", false, {}},
        {"prog ; rm -rf x", true, {"prog", ";", "rm", "-rf", "x"}}, // no shell: plain words
    };
    for (const Case& c : cases) {
        V argv;
        EXPECT_EQ(zplat::desktop_exec_arguments(c.exec, "Viewer", "/e.desktop", "/d/f 1.txt", argv),
                  c.ok)
            << c.exec;
        if (c.ok) {
            EXPECT_EQ(argv, c.argv) << c.exec;
        }
    }
}

} // namespace
