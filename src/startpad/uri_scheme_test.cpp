// The registration of the "zbase" scheme with the desktop, checked with the desktop's own
// tools (desktop-file-validate, xdg-mime, gio) in user directories of the test's own.
#include "testing/shell.h"
#include "testing/temp_dir.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr char kEntry[] = "kestrovane-erp-zbase.desktop";

bool exists(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

struct Result {
    int code = -1;
    std::string output;
};

class UriScheme : public zt::TempDirTest {
  protected:
    void SetUp() override {
        for (const char* dir : {"c1", "c2"}) {
            ASSERT_EQ(zt::shell(tmp.path(), std::string("mkdir ") + dir +
                                                " && cp '" STARTPADC_PROGRAM "' '" STARTPAD_PROGRAM
                                                "' " +
                                                dir + " && python3 '" RUNTIME_ARCHIVE_PY "' " +
                                                dir + "/jre-windows.tar.gz"),
                      0);
        }
        env = "HOME='" + tmp.file("home") + "' XDG_DATA_HOME='" + tmp.file("home/data") +
              "' XDG_CONFIG_HOME='" + tmp.file("home/config") + "' XDG_DATA_DIRS='" +
              tmp.file("system") + "' ";
    }
    Result run(const std::string& command) {
        Result r;
        const int status = zt::shell(tmp.path(), env + command + " 2>&1", &r.output);
        r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return r;
    }
    Result launcher(const std::string& dir, const std::string& args,
                    const std::string& name = "startpadc") {
        return run("'" + tmp.file(dir + "/" + name) + "' " + args);
    }
    std::string entry() const { return tmp.file(std::string("home/data/applications/") + kEntry); }
    std::string mimeapps() const { return tmp.file("home/config/mimeapps.list"); }
    std::string env;
};

TEST_F(UriScheme, TheDesktopFindsTheRegisteredLauncher) {
    // Lines of another program stay in the file.
    ASSERT_EQ(::mkdir(tmp.file("home").c_str(), 0700), 0);
    ASSERT_EQ(::mkdir(tmp.file("home/config").c_str(), 0700), 0);
    tmp.write("home/config/mimeapps.list",
              "[Added Associations]\ntext/plain=editor.desktop;\n[Default Applications]\n"
              "text/html=browser.desktop\n");
    Result r = launcher("c1", "-regsc", "startpad");
    ASSERT_EQ(r.code, 0) << r.output;
    r = run("desktop-file-validate '" + entry() + "'");
    EXPECT_EQ(r.code, 0) << r.output;
    EXPECT_EQ(r.output.find("error"), std::string::npos) << r.output;
    r = run("xdg-mime query default x-scheme-handler/zbase");
    EXPECT_EQ(r.output, std::string(kEntry) + "\n");
    EXPECT_EQ(zt::read_whole(mimeapps()),
              "[Added Associations]\ntext/plain=editor.desktop;\n[Default Applications]\n"
              "text/html=browser.desktop\nx-scheme-handler/zbase=" +
                  std::string(kEntry) + "\n");
    const std::string text = zt::read_whole(entry());
    EXPECT_NE(text.find("Exec=" + tmp.file("c1/startpad") + " -kolvosc -uri%u\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("MimeType=x-scheme-handler/zbase;\n"), std::string::npos);
    EXPECT_NE(text.find("NoDisplay=true\n"), std::string::npos);

    // A link opened by the desktop's tool starts the terminal through the launcher.
    const std::string record = tmp.file("record");
    r = run("STARTPAD_RECORD='" + record + "' gio open 'zbase://host/x?a=1'");
    EXPECT_EQ(r.code, 0) << r.output;
    while (!exists(record))
        usleep(10000);
    const std::string seen = zt::read_whole(record);
    EXPECT_NE(seen.find("pl.kestrovane.kolvo.TerminalFrame\n-urizbase://host/x?a=1\n"),
              std::string::npos)
        << seen;
    EXPECT_NE(seen.find("-Dsun.java2d.uiScale.enabled=true\n"), std::string::npos) << seen;
    EXPECT_EQ(seen.substr(0, seen.find('\n')), tmp.file("c1/miscw/jrew/bin/java"));
}

TEST_F(UriScheme, ActionsAsThePartSays) {
    // Nothing registered.
    EXPECT_EQ(launcher("c1", "-unreg").code, 0);
    EXPECT_EQ(launcher("c1", "-listreg").code, 0);
    EXPECT_EQ(launcher("c1", "-listreg").output, "");
    // Twice from the same directory, the second time by the other build: one entry, one line.
    Result r = launcher("c1", "-reg", "startpad");
    EXPECT_EQ(r.code, 0) << r.output;
    r = launcher("c1", "-reg4k");
    EXPECT_EQ(r.code, 0) << r.output;
    EXPECT_NE(r.output.find("zarejestrowany"), std::string::npos) << r.output;
    const std::string defaults = zt::read_whole(mimeapps());
    EXPECT_EQ(defaults,
              "[Default Applications]\nx-scheme-handler/zbase=" + std::string(kEntry) + "\n");
    EXPECT_NE(zt::read_whole(entry()).find(tmp.file("c1/startpadc") + " -kolvo4k -uri%u"),
              std::string::npos);
    // From another directory: the first one is named as it is, and nothing changes.
    r = launcher("c2", "-reg");
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.output.find(tmp.file("c1")), std::string::npos) << r.output;
    EXPECT_NE(zt::read_whole(entry()).find(tmp.file("c1/")), std::string::npos);
    r = launcher("c2", "-q -reg");
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.output, "");
    // -listreg names the directory, alone on its line, and ends with 0 as it listed.
    r = launcher("c2", "-listreg");
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.output, tmp.file("c1") + "\n");
    // Usage errors.
    EXPECT_EQ(launcher("c1", "-reg x").code, 2);
    EXPECT_EQ(launcher("c1", "-wait -reg").code, 2);
    EXPECT_EQ(launcher("c1", "-64 -unreg").code, 2);
    // Removed, and removed again.
    r = launcher("c2", "-unreg");
    EXPECT_EQ(r.code, 0) << r.output;
    EXPECT_FALSE(exists(entry()));
    EXPECT_EQ(zt::read_whole(mimeapps()), "[Default Applications]\n");
    EXPECT_EQ(launcher("c2", "-unreg").code, 0);
    EXPECT_EQ(launcher("c2", "-listreg").code, 0);
    // Without HOME or XDG directories: the registration fails, -listreg is a usage error.
    EXPECT_EQ(run("env -u HOME -u XDG_DATA_HOME -u XDG_CONFIG_HOME '" + tmp.file("c1/startpadc") +
                  "' -reg")
                  .code,
              1);
    EXPECT_EQ(run("env -u HOME -u XDG_DATA_HOME -u XDG_CONFIG_HOME '" + tmp.file("c1/startpadc") +
                  "' -listreg")
                  .code,
              2);
}

// A place the user may not write: the error, with no other user's run (a pkexec first on PATH
// records any call).
TEST_F(UriScheme, ARefusedPlaceEndsWithTheErrorAndNoElevation) {
    ASSERT_EQ(zt::shell(tmp.path(), "mkdir -p bin home/data/applications && printf '#!/bin/sh\\n"
                                    "echo called >> \"$0.calls\"\\n' > bin/pkexec && "
                                    "chmod 755 bin/pkexec && chmod 555 home/data/applications && "
                                    "chmod 755 . home home/data c1 && chmod 644 c1/*.gz"),
              0);
    const std::string as_user = "PATH='" + tmp.file("bin") +
                                ":/usr/bin:/bin' setpriv --reuid=65534 --regid=65534 "
                                "--clear-groups '" +
                                tmp.file("c1/startpadc") + "' ";
    Result r = run(as_user + "-reg");
    if (r.output.find("setpriv") != std::string::npos)
        GTEST_SKIP() << r.output;
    EXPECT_EQ(r.code, 1) << r.output;
    EXPECT_NE(r.output.find("Rejestracja"), std::string::npos) << r.output;
    r = run(as_user + "-q -reg");
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.output, "");
    EXPECT_FALSE(exists(tmp.file("bin/pkexec.calls")));
    EXPECT_FALSE(exists(entry()));
}

} // namespace
