// The launcher run as users run it: a copy of startpad or startpadc in a client directory of
// the test's own, beside the test runtime archive, whose "java" records what it was given.
#include "services/update_wait.h"
#include "testing/child.h"
#include "testing/end_check.h"
#include "testing/shell.h"
#include "testing/temp_dir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

bool exists(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

struct Outcome {
    int code = -1;      // the exit code, 0 to 255
    std::string output; // standard output and standard error
    std::string record; // what the runtime's java was given, or "" when it did not run
};

class Launcher : public zt::TempDirTest {
  protected:
    void SetUp() override {
        client = tmp.file("client");
        ASSERT_EQ(::mkdir(client.c_str(), 0700), 0);
        ASSERT_EQ(zt::shell(tmp.path(), "cp '" STARTPADC_PROGRAM "' '" STARTPAD_PROGRAM "' '" +
                                            client + "/' && python3 '" RUNTIME_ARCHIVE_PY "' '" +
                                            client + "/jre-windows.tar.gz'"),
                  0);
    }
    // Runs the program `name` of the client directory with `args` (shell words).
    Outcome run(const std::string& name, const std::string& args, const std::string& env = "") {
        ::unlink(tmp.file("record").c_str());
        Outcome r;
        const int status = zt::shell(tmp.path(),
                                     "STARTPAD_RECORD='" + tmp.file("record") + "' " + env + " '" +
                                         client + "/" + name + "' " + args + " 2>&1",
                                     &r.output);
        r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        if (exists(tmp.file("record")))
            r.record = zt::read_whole(tmp.file("record"));
        return r;
    }
    // The runtime unpacked, the VM library and a terminal jar in place.
    void prepare_in_process(const char* jar) {
        ASSERT_EQ(run("startpadc", "-check").code, 0);
        ASSERT_EQ(zt::shell(tmp.path(), std::string("cp '" JVM_SHIM "' '") + client +
                                            "/miscw/jrew/lib/server/libjvm.so' && cp '" + jar +
                                            "' '" + client + "/Kolvo.jar'"),
                  0);
    }
    std::string client;
    // A VM in the launcher's process handles SIGSEGV itself and has threads that the leak
    // checker of a sanitized build cannot stop.
    static constexpr char kVmEnv[] =
        "ASAN_OPTIONS=handle_segv=0:allow_user_segv_handler=1:detect_leaks=0:abort_on_error=1";
};

TEST_F(Launcher, CommandLinesAsTheTableSays) {
    const std::string d = client + "/";
    const std::string java = d + "miscw/jrew/bin/java\n";
    const std::string ft = "FREETYPE_PROPERTIES=truetype:interpreter-version=35\n";
    const struct {
        std::string args;
        int code;
        std::string record; // "" when nothing was started
        const char* output; // a text the output holds, or nullptr
    } cases[] = {
        {"", 2, "", "startpadc - wersja 20.32"},
        {"-?", 2, "", "wersja 20.32"},
        {"-h", 2, "", "wersja 20.32"},
        {"-unknown", 2, "", "wersja 20.32"},
        {"-wp -check", 2, "", "wersja 20.32"},
        {"-wpfG -check", 2, "", "wersja 20.32"},
        {"-wpff", 2, "", "wersja 20.32"},
        {"-kolvo4k-", 2, "", "wersja 20.32"},
        {"check", 2, "", "wersja 20.32"},
        {"-q -check", 2, "", "wersja 20.32"},
        {"-wait -check", 2, "", "wersja 20.32"},
        {"-64 -check", 2, "", "wersja 20.32"},
        {"-m1024 -check", 2, "", "wersja 20.32"},
        {"-check x", 2, "", "wersja 20.32"},
        {"-q -wpff -check", 2, "", "wersja 20.32"}, // shown even with -q
        {"-m0512 -kolvo", 2, "", "wersja 20.32"},
        {"-m600 -sernova", 2, "", "wersja 20.32"},
        {"-m600 -m700 -kolvo", 2, "", "wersja 20.32"},
        {"-64 -kolvo", 2, "", "wersja 20.32"},
        {"-64 -32 -java", 2, "", "wersja 20.32"},
        {"-any", 2, "", "wersja 20.32"},
        {"-reg x", 2, "", "wersja 20.32"},
        {"-wait -reg", 2, "", "wersja 20.32"},
        {"-q -listreg", 2, "", "wersja 20.32"},
        {"-check", 0, "", nullptr},
        {"-wpff -check", 0, "", nullptr}, // nobody holds the event: no wait
        {"-m256 -kolvo a", 0,
         java + "-Xmx4096M\n-Dsun.java2d.uiScale.enabled=false\n-cp\n" + d +
             "Kolvo.jar\npl.kestrovane.kolvo.TerminalFrame\na\n" + ft,
         nullptr},
        {"-m8192 -kolvosc", 0,
         java + "-Xmx8192M\n-Dsun.java2d.uiScale.enabled=true\n-cp\n" + d +
             "Kolvo.jar\npl.kestrovane.kolvo.TerminalFrame\n" + ft,
         nullptr},
        {"-sernova -x y", 0,
         java + "-Dsun.java2d.uiScale.enabled=false\n-cp\n" + d +
             "Sernova.jar\npl.kestrovane.console.Main\n-x\ny\n" + ft,
         nullptr},
        {"-32 -java -version x", 0, d + "miscw/jrew32/bin/java\n-version\nx\n" + ft, nullptr},
        {"-64 -java", 0, java + ft, nullptr},
        {"-any '" + d + "miscw/jrew32/bin/java' 'two words'", 0,
         d + "miscw/jrew32/bin/java\ntwo words\n" + ft, nullptr},
        {"-wait -java", 7, java + ft, nullptr},
        {"-java4k pl.kestrovane.kolvo.TerminalFrame", 255, "",
         "klasy Javy w maszynie wirtualnej programu (kod -1)"},
        // A program that cannot be started is a failure, said as such.
        {"-any '" + d + "nosuch' x", 1, "", "Nie można uruchomić programu"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        const Outcome r = run("startpadc", c.args, "STARTPAD_EXIT=7");
        EXPECT_EQ(r.code, c.code) << r.output;
        EXPECT_EQ(r.record, c.record);
        if (c.output) {
            EXPECT_NE(r.output.find(c.output), std::string::npos) << r.output;
        } else {
            EXPECT_EQ(r.output, "");
        }
    }
}

TEST_F(Launcher, TheCheckUnpacksTheRuntimeOnceAndRecordsItsDigest) {
    ASSERT_EQ(run("startpad", "-check").code, 0);
    const std::string status = zt::read_whole(client + "/miscw.sta");
    ASSERT_EQ(status.size(), 24u);
    std::string hex;
    char b[3];
    for (unsigned char c : status.substr(4)) {
        std::snprintf(b, sizeof b, "%02x", c);
        hex += b;
    }
    EXPECT_EQ(status.substr(0, 4), std::string("w\x01\x00\x01", 4));
    EXPECT_EQ(hex, RUNTIME_SHA1);
    struct stat before, after;
    ASSERT_EQ(::stat((client + "/miscw").c_str(), &before), 0);
    ASSERT_EQ(::unlink((client + "/miscw/jrew/release").c_str()), 0);
    EXPECT_EQ(run("startpad", "-check").code, 0);
    ASSERT_EQ(::stat((client + "/miscw").c_str(), &after), 0);
    EXPECT_EQ(before.st_ino, after.st_ino);
    EXPECT_FALSE(exists(client + "/miscw/jrew/release"));
    // The windowed build starts children as the console build does.
    const Outcome r = run("startpad", "-kolvo");
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.record.substr(0, r.record.find('\n')), client + "/miscw/jrew/bin/java");
}

TEST_F(Launcher, TheTerminalRunsInTheLaunchersOwnVm) {
    prepare_in_process(KOLVO_OK_JAR);
    // -kolvo4k starts the launcher again with -kolvo4krestart, which runs the VM itself.
    Outcome r = run("startpadc", "-m2048 -wait -kolvo4k one", kVmEnv);
    EXPECT_EQ(r.code, 0) << r.output;
    EXPECT_EQ(r.output, "TerminalFrame 1\none\n-Xmx2048M\n-Dpl.kestrovane.display4k=true\n");
    r = run("startpadc",
            "-java4k -Djava.class.path=" + client +
                "/Kolvo.jar pl.kestrovane.kolvo.TerminalFrame 'a b'",
            kVmEnv);
    EXPECT_EQ(r.code, 0) << r.output;
    EXPECT_EQ(r.output.substr(0, 20), "TerminalFrame 1\na b\n");
}

TEST_F(Launcher, AJarOfAnotherReleaseIsRefused) {
    for (const char* jar : {KOLVO_WRONG_JAR, KOLVO_NOROW_JAR}) {
        SCOPED_TRACE(jar);
        prepare_in_process(jar);
        ASSERT_EQ(::mkdir(tmp.file("appdata").c_str(), 0700) == 0 || errno == EEXIST, true);
        const Outcome r = run("startpadc", "-kolvo4krestart",
                              std::string(kVmEnv) + " APPDATA='" + tmp.file("appdata") + "'");
        EXPECT_EQ(r.code, 1) << r.output;
        EXPECT_EQ(r.output.find("TerminalFrame"), std::string::npos);
        const std::string text = zt::read_whole(tmp.file("appdata/ZorvaBASE/zorva.log"));
        const bool wrong = std::string(jar) == KOLVO_WRONG_JAR;
        EXPECT_EQ(text.find("Wrong jar version 20.31, expected 20.32") != std::string::npos, wrong)
            << text;
        ::unlink(tmp.file("appdata/ZorvaBASE/zorva.log").c_str());
    }
}

// A creator of the wait event in a child process: "-wp" waits until it has ended.
TEST_F(Launcher, TheWaitLastsUntilTheCreatorHasEnded) {
    if (zt::in_child()) {
        uint32_t number = 0;
        int made = -1;
        zt::keep_descriptors_opened_by([&] { made = UpdateWaitCreate("startpad/test", &number); });
        ASSERT_EQ(made, 0);
        const std::string dir = zt::child_tag();
        std::ofstream(dir + "/number.new") << std::hex << std::uppercase << number;
        ::rename((dir + "/number.new").c_str(), (dir + "/number").c_str());
        while (!exists(dir + "/go"))
            usleep(1000);
        return;
    }
    zt::SpawnedChild child({}, tmp.path());
    while (!exists(tmp.file("number")))
        usleep(1000);
    const std::string number = zt::TempDir::read(tmp.file("number"));
    // The launcher is started while the creator lives; the creator is told to end only then.
    const std::string cmd = "'" + client + "/startpadc' -wp" + number +
                            " -check; echo done $? > '" + tmp.file("done") + "'";
    FILE* launcher = popen(cmd.c_str(), "r");
    ASSERT_NE(launcher, nullptr);
    EXPECT_FALSE(exists(tmp.file("done")));
    tmp.write("go", "");
    const zt::ChildResult c = child.wait();
    pclose(launcher);
    EXPECT_TRUE(c.passed) << c.output;
    EXPECT_EQ(zt::read_whole(tmp.file("done")), "done 0\n");
}

// The runtime folder cannot be moved aside (its parent is read-only for a user who is not
// root): the unattended question is answered Cancel, and the check ends.
TEST_F(Launcher, AnUnattendedRetryQuestionEndsTheCheck) {
    ASSERT_EQ(run("startpadc", "-check").code, 0);
    // Another runtime was unpacked last: the check must replace it.
    std::string status = zt::read_whole(client + "/miscw.sta");
    status[4] ^= 1;
    tmp.write("client/miscw.sta", status);
    ASSERT_EQ(::chmod((client + "/miscw.sta").c_str(), 0666), 0);
    ASSERT_EQ(::chmod(client.c_str(), 0555), 0);
    ASSERT_EQ(::chmod(tmp.path().c_str(), 0755), 0);
    const Outcome r =
        run("startpadc", "-check", "setpriv --reuid=65534 --regid=65534 --clear-groups");
    ::chmod(client.c_str(), 0700);
    if (r.output.find("setpriv") != std::string::npos)
        GTEST_SKIP() << r.output;
    EXPECT_EQ(r.code, 255) << r.output;
    // One question, answered with its default (Cancel), and no second one.
    const std::size_t first = r.output.find("Uruchomienie javy");
    EXPECT_NE(first, std::string::npos) << r.output;
    EXPECT_NE(r.output.find("nazwy pliku"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("Uruchomienie javy", first + 1), std::string::npos) << r.output;
}

} // namespace
