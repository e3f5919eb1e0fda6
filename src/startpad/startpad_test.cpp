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

// An install in a folder of root's, as packagers make it: the client directory and its parent
// readable by all, and another user (uid 65534) with a home and a temporary directory of its
// own, who writes what its started program records into a folder it may write.
class SharedInstall : public Launcher {
  protected:
    void SetUp() override {
        Launcher::SetUp();
        ASSERT_EQ(::chmod(tmp.path().c_str(), 0755), 0);
        ASSERT_EQ(::chmod(client.c_str(), 0755), 0);
        ASSERT_EQ(::mkdir(tmp.file("user").c_str(), 0700), 0);
        ASSERT_EQ(::chown(tmp.file("user").c_str(), 65534, 65534), 0);
    }
    Outcome run_as_user(const std::string& name, const std::string& args) {
        const std::string user = tmp.file("user");
        Outcome r = run(name, args,
                        "STARTPAD_RECORD='" + user + "/record' HOME='" + user + "' TMPDIR='" +
                            user + "' XDG_RUNTIME_DIR='" + user + "' APPDATA='" + user +
                            "' setpriv --reuid=65534 --regid=65534 --clear-groups");
        if (exists(user + "/record")) {
            r.record = zt::read_whole(user + "/record");
            ::unlink((user + "/record").c_str());
        }
        return r;
    }
    bool no_setpriv(const Outcome& r) { return r.output.find("setpriv") != std::string::npos; }
};

// Prepared once by the folder's owner, the install starts for every user, who only reads it.
TEST_F(SharedInstall, APreparedInstallStartsForAnotherUser) {
    ASSERT_EQ(run("startpadc", "-check").code, 0);
    struct stat before;
    ASSERT_EQ(::stat((client + "/miscw.sta").c_str(), &before), 0);
    for (const char* name : {"startpadc", "startpad"}) {
        SCOPED_TRACE(name);
        const Outcome r = run_as_user(name, "-kolvo a");
        if (no_setpriv(r))
            GTEST_SKIP() << r.output;
        EXPECT_EQ(r.code, 0) << r.output;
        EXPECT_EQ(r.output, "");
        EXPECT_EQ(r.record.substr(0, r.record.find('\n')), client + "/miscw/jrew/bin/java");
        EXPECT_EQ(run_as_user(name, "-check").code, 0);
    }
    struct stat after;
    ASSERT_EQ(::stat((client + "/miscw.sta").c_str(), &after), 0);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    EXPECT_FALSE(exists(client + "/cdback.miscw"));
}

// A runtime that must be unpacked (never prepared, or another archive than the record names)
// in a folder the user cannot write: the launcher says so and names the preparing command.
TEST_F(SharedInstall, AnUnpreparedInstallNamesTheCommandThatPreparesIt) {
    for (const bool prepared : {false, true}) {
        SCOPED_TRACE(prepared);
        if (prepared) {
            ASSERT_EQ(run("startpadc", "-check").code, 0);
            std::string status = zt::read_whole(client + "/miscw.sta");
            status[4] ^= 1;
            tmp.write("client/miscw.sta", status);
        }
        // The second start asks for no messages: a failure that ends the run is said anyway.
        for (const auto& [name, args] : {std::pair<const char*, const char*>{"startpadc", "-kolvo"},
                                         {"startpad", "-kolvo"},
                                         {"startpadc", "-q -kolvo4k"}}) {
            SCOPED_TRACE(std::string(name) + " " + args);
            const Outcome r = run_as_user(name, args);
            if (no_setpriv(r))
                GTEST_SKIP() << r.output;
            EXPECT_EQ(r.code, 255) << r.output;
            EXPECT_EQ(r.record, "");
            EXPECT_NE(r.output.find("brak prawa zapisu"), std::string::npos) << r.output;
            EXPECT_NE(r.output.find("\"" + client + "/\""), std::string::npos) << r.output;
            EXPECT_NE(r.output.find(client + "/startpadc -check"), std::string::npos) << r.output;
        }
        EXPECT_EQ(exists(client + "/miscw.sta"), prepared);
    }
}

// What the status record holds after a check, read as bytes: "" when there is none.
std::string record_state(const std::string& client) {
    const std::string status = zt::read_whole(client + "/miscw.sta");
    return status.size() < 2 ? "" : status.substr(0, 2);
}

// An archive with no member under "miscw/" is refused with a message, and nothing is recorded
// complete; a runtime unpacked before stays.
TEST_F(Launcher, AnArchiveWithoutTheRuntimeIsRefused) {
    const std::string bad = "python3 -c \"import io, tarfile; t = tarfile.open('" + client +
                            "/jre-windows.tar.gz', 'w:gz'); i = tarfile.TarInfo('jrew/release'); "
                            "i.size = 3; t.addfile(i, io.BytesIO(b'abc')); t.close()\"";
    for (const bool before : {false, true}) {
        SCOPED_TRACE(before);
        if (before) {
            ASSERT_EQ(zt::shell(tmp.path(), "python3 '" RUNTIME_ARCHIVE_PY "' '" + client +
                                                "/jre-windows.tar.gz'"),
                      0);
            ASSERT_EQ(run("startpadc", "-check").code, 0);
            // A record of another archive: the check unpacks again.
            std::string status = zt::read_whole(client + "/miscw.sta");
            status[4] ^= 1;
            tmp.write("client/miscw.sta", status);
        }
        ASSERT_EQ(zt::shell(tmp.path(), bad), 0);
        Outcome r = run("startpadc", "-check");
        EXPECT_EQ(r.code, 255) << r.output;
        EXPECT_NE(r.output.find(client + "/jre-windows.tar.gz"), std::string::npos) << r.output;
        EXPECT_NE(r.output.find("miscw/"), std::string::npos) << r.output;
        EXPECT_NE(record_state(client), std::string("w\x01", 2));
        r = run("startpadc", "-kolvo");
        EXPECT_EQ(r.code, 255) << r.output;
        EXPECT_EQ(r.record, "");
        EXPECT_EQ(exists(client + "/miscw/jrew/bin/java"), before);
        EXPECT_FALSE(exists(client + "/cdback.miscw"));
    }
}

// Without an archive nothing is unpacked and no status record is left beside the program.
TEST_F(Launcher, AStartWithoutAnArchiveLeavesNoRecord) {
    ASSERT_EQ(::unlink((client + "/jre-windows.tar.gz").c_str()), 0);
    for (const char* args : {"-kolvo", "-check"}) {
        SCOPED_TRACE(args);
        const Outcome r = run("startpadc", args);
        EXPECT_EQ(r.code, 255) << r.output;
        EXPECT_EQ(r.record, "");
        EXPECT_FALSE(exists(client + "/miscw.sta"));
        EXPECT_FALSE(exists(client + "/miscw"));
    }
}

} // namespace
