// The synchroniser as a real program: copies of syncer, syncerc, startpad and startpadc with the
// test runtime archive in a temporary client directory, "client.sta" written by the
// independent writer (testing/client_sta.py), jars made by Python's zipfile.
#include "services/client_sta.h"
#include "services/client_sta_internal.h"
#include "services/update_wait.h"
#include "testing/child.h"
#include "testing/end_check.h"
#include "testing/shell.h"
#include "testing/temp_dir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

struct Outcome {
    int code = -1;
    std::string output;
};

bool exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

std::string zeros() { return std::string(40, '0'); }

// Waits for a file that a started process makes (bounded, so that a fault fails the test).
bool await_file(const std::string& path) {
    for (int i = 0; i < 6000 && !exists(path); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return exists(path);
}

class Syncer : public ::testing::Test {
  protected:
    zt::TempDir tmp;
    std::string client;

    void SetUp() override {
        client = tmp.file("client");
        ASSERT_EQ(::mkdir(client.c_str(), 0700), 0);
        ASSERT_EQ(zt::shell(tmp.path(), "cp '" SYNCER_PROGRAM "' '" SYNCERC_PROGRAM
                                        "' '" STARTPAD_PROGRAM "' '" STARTPADC_PROGRAM "' '" +
                                            client + "/' && python3 '" RUNTIME_ARCHIVE_PY "' '" +
                                            client + "/jre-windows.tar.gz'"),
                  0);
    }

    // "client.sta" of the entries [name, flags], complete (or as `state` says).
    void write_sta(const std::vector<std::pair<std::string, int>>& entries, int state = 0x100) {
        std::string list;
        for (const auto& [name, flags] : entries)
            list += std::string(list.empty() ? "" : ", ") + "{\"name\": \"" + name +
                    "\", \"value\": 1, \"flags\": " + std::to_string(flags) +
                    ", \"digest\": \"" + zeros() + "\"}";
        const std::string spec =
            tmp.write("spec.json", "{\"stamp\": \"" + std::string(40, 'a') + "\", \"state\": " +
                                       std::to_string(state) +
                                       ", \"flags\": 1, \"entries\": [" + list + "]}");
        ASSERT_EQ(zt::shell(tmp.path(), "python3 '" CLIENT_STA_PY "' write '" + client +
                                            "/client.sta' '" + spec + "'"),
                  0);
    }
    // The state word of "client.sta".
    int sta_state() {
        std::string out;
        EXPECT_EQ(zt::shell(tmp.path(),
                            "python3 '" CLIENT_STA_PY "' read '" + client +
                                "/client.sta' | python3 -c \"import json,sys; "
                                "print(json.loads(sys.stdin.read())['state'])\"",
                            &out),
                  0);
        return std::atoi(out.c_str());
    }
    std::string put(const std::string& rel, const std::string& content) {
        return tmp.write("client/" + rel, content);
    }
    std::string read(const std::string& rel) { return zt::read_whole(client + "/" + rel); }
    bool has(const std::string& rel) { return exists(client + "/" + rel); }

    // The client-set service over tmp/set with the manifest's lines, in its own process: its
    // port, or "" when it did not start; `pid` is for stopping it.
    std::string serve(const std::string& manifest, std::string& pid) {
        tmp.write("manifest", manifest);
        const std::string port_file = tmp.file("port");
        const std::string serve = "'" SIMSERVER_PROGRAM "' --clientset '" + tmp.file("set") +
                                  "' --manifest '" + tmp.file("manifest") + "' --port-file '" +
                                  port_file + "' --record '" + tmp.file("record") +
                                  "' >/dev/null 2>&1 & echo $!";
        if (zt::shell(tmp.path(), serve, &pid) != 0 || !await_file(port_file))
            return "";
        std::string port;
        for (int i = 0; i < 6000 && port.empty(); ++i) {
            port = zt::read_whole(port_file);
            if (port.empty())
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        while (!port.empty() && (port.back() == '\n' || port.back() == ' '))
            port.pop_back();
        return port;
    }
    // The downloader from the client directory, allowed to fetch without the certificate.
    Outcome fetch(const std::string& port) {
        EXPECT_EQ(zt::shell(tmp.path(),
                            "mkdir -p config/zorva && chmod 700 config/zorva && "
                            "touch config/zorva/fetcher-allow-unauthenticated && "
                            "chmod 600 config/zorva/fetcher-allow-unauthenticated && "
                            "cp '" FETCHER_PROGRAM "' '" + client + "/'"),
                  0);
        return run("fetcher", "127.0.0.1:" + port, "XDG_CONFIG_HOME='" + tmp.file("config") + "'");
    }
    unsigned mode_of(const std::string& rel) {
        struct stat st {};
        return ::stat((client + "/" + rel).c_str(), &st) == 0 ? unsigned(st.st_mode & 07777) : 0u;
    }

    Outcome run(const std::string& program, const std::string& args,
                const std::string& prefix = "") {
        Outcome r;
        const int status = zt::shell(tmp.path(), "cd '" + client + "' && LANG=C.UTF-8 " +
                                                     prefix + " ./" + program + " " + args +
                                                     " 2>&1",
                                     &r.output);
        r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return r;
    }
};

constexpr char kCmdLine[] = "Niepoprawna linia poleceń.";
constexpr char kAccessSta[] = "Wystąpił błąd w dostępie do pliku client.sta.";

TEST_F(Syncer, CommandLineErrors) {
    for (const char* args : {"-x", "-", "-wp", "-wpq1", "-wp12g", "-ud -y cmd"}) {
        const Outcome r = run("syncerc", args);
        EXPECT_EQ(r.code, 255) << args;
        // The error, then how the program is called.
        EXPECT_EQ(r.output.rfind(std::string("[syncerc] ") + kCmdLine + "\nsyncerc - wersja", 0),
                  0u)
            << args << r.output;
        EXPECT_NE(r.output.find("\n  syncerc [-ud] [-wp<hex>] [polecenie [argumenty]]\n"),
                  std::string::npos)
            << r.output;
    }
    // The windowed build shows a box with the synchroniser's caption.
    const Outcome w = run("syncer", "-x");
    EXPECT_EQ(w.code, 255);
    EXPECT_NE(w.output.find("Aktualizacja Kolvo"), std::string::npos) << w.output;
    EXPECT_NE(w.output.find(kCmdLine), std::string::npos) << w.output;
    EXPECT_FALSE(has("miscw"));
}

TEST_F(Syncer, StateFileMissingOrNotComplete) {
    for (int pass = 0; pass < 2; ++pass) {
        if (pass == 1) {
            write_sta({{"x.so", 0}}, 0); // written, not completed by the downloader
            put("clidown.x.so", "new");
        }
        const Outcome r = run("syncerc", "touch started");
        EXPECT_EQ(r.code, 255) << pass;
        EXPECT_EQ(r.output, std::string("[syncerc] ") + kAccessSta + "\n") << pass;
        EXPECT_FALSE(has("started"));
        EXPECT_FALSE(has("miscw"));
    }
    EXPECT_TRUE(has("clidown.x.so"));
    EXPECT_FALSE(has("x.so"));
}

TEST_F(Syncer, SkipStartsTheCommandAndTouchesNothing) {
    write_sta({{"x.so", 0}});
    put("x.so", "old");
    put("clidown.x.so", "new");
    const Outcome r = run("syncerc", "-ud touch started");
    EXPECT_EQ(r.code, 0) << r.output;
    EXPECT_TRUE(await_file(client + "/started"));
    EXPECT_EQ(read("x.so"), "old");
    EXPECT_EQ(read("clidown.x.so"), "new");
    EXPECT_FALSE(has("miscw")); // no runtime check
    EXPECT_EQ(sta_state(), 0x100);
}

TEST_F(Syncer, SwapKeepsBackupsThatTheNextRunDeletes) {
    write_sta({{"lib/x.so", 1}, {"y.so", 0}, {"z.so", 1}, {"dir", 0x100}, {"plain", 0x100},
               {"absent.so", 0x21}});
    put("lib/x.so", "old x");
    put("lib/clidown.x.so", "new x");
    put("clidown.y.so", "new y"); // no target: renamed into place without a backup
    put("z.so", "kept z");        // installed, nothing staged
    ASSERT_EQ(::mkdir((client + "/dir").c_str(), 0700), 0);
    put("dir/inside", "stays");
    put("plain", "a file where a directory belongs");
    const Outcome r = run("syncerc", "touch started");
    EXPECT_EQ(r.code, 0) << r.output;
    EXPECT_EQ(r.output, "");
    EXPECT_EQ(read("lib/x.so"), "new x");
    EXPECT_EQ(read("lib/cback.x.so"), "old x");
    EXPECT_FALSE(has("lib/clidown.x.so"));
    EXPECT_EQ(read("y.so"), "new y");
    EXPECT_FALSE(has("cback.y.so"));
    EXPECT_EQ(read("z.so"), "kept z");
    EXPECT_EQ(read("dir/inside"), "stays");
    EXPECT_FALSE(has("plain"));
    EXPECT_EQ(read("cback.plain"), "a file where a directory belongs");
    EXPECT_EQ(sta_state() & CLIENT_STA_APPLIED, CLIENT_STA_APPLIED);
    EXPECT_TRUE(has("miscw.sta")); // the runtime check ran
    EXPECT_TRUE(await_file(client + "/started"));

    // The next run deletes the backups, read-only ones too, and renames nothing.
    ASSERT_EQ(::chmod((client + "/lib/cback.x.so").c_str(), 0400), 0);
    const Outcome again = run("syncerc", "");
    EXPECT_EQ(again.code, 0) << again.output;
    EXPECT_FALSE(has("lib/cback.x.so"));
    EXPECT_FALSE(has("cback.plain"));
    EXPECT_EQ(read("lib/x.so"), "new x");
}

TEST_F(Syncer, RequiredEntryNeitherInstalledNorStaged) {
    write_sta({{"x.so", 0}, {"need.so", 1}});
    put("x.so", "old");
    put("clidown.x.so", "new");
    const Outcome r = run("syncerc", "touch started");
    EXPECT_EQ(r.code, 255) << r.output;
    // The failure is said, not only logged.
    EXPECT_EQ(r.output, "[syncerc] Aktualizacja plików klienta nie powiodła się. Szczegóły są "
                        "w dzienniku programu.\n");
    EXPECT_EQ(read("x.so"), "old");
    EXPECT_EQ(read("clidown.x.so"), "new");
    EXPECT_EQ(sta_state() & CLIENT_STA_APPLIED, 0);
    EXPECT_FALSE(has("started"));
}

// A rename that fails in the middle of the set (a directory that a user who is not root may
// not write): everything done is undone, four silent passes follow, then one question, which
// an unattended run answers with its default, Cancel.
TEST_F(Syncer, FailedRenameIsUndoneAndCancelledAfterTheRetries) {
    write_sta({{"sub/b.so", 0}, {"a.so", 0}}); // the pass takes them newest first: a.so, sub/b.so
    put("a.so", "old a");
    put("clidown.a.so", "new a");
    put("sub/b.so", "old b");
    put("sub/clidown.b.so", "new b");
    for (const char* f : {"a.so", "clidown.a.so", "sub/b.so", "sub/clidown.b.so", "client.sta"})
        ASSERT_EQ(::chmod((client + "/" + f).c_str(), 0666), 0);
    ASSERT_EQ(::chmod(client.c_str(), 0777), 0);
    ASSERT_EQ(::chmod((client + "/sub").c_str(), 0555), 0);
    ASSERT_EQ(::chmod(tmp.path().c_str(), 0777), 0);
    const Outcome r = run("syncerc", "touch started",
                          "setpriv --reuid=65534 --regid=65534 --clear-groups env HOME='" +
                              tmp.path() + "' APPDATA='" + tmp.path() + "'");
    ::chmod((client + "/sub").c_str(), 0700);
    if (r.output.find("setpriv") != std::string::npos)
        GTEST_SKIP() << r.output;
    EXPECT_EQ(r.code, 255) << r.output;
    // One question naming both paths of the failing rename.
    // (The box writer uses the program's locale, which is not set, and cuts long lines:
    // compare the ASCII parts.)
    const std::size_t first = r.output.find("Aktualizacja Kolvo: Nie mo");
    EXPECT_NE(first, std::string::npos) << r.output;
    // The paths are the user's own, whole, however long the client directory's path is.
    char* real = ::realpath(client.c_str(), nullptr);
    ASSERT_NE(real, nullptr);
    const std::string dir = real;
    std::free(real);
    EXPECT_NE(r.output.find("nazwy pliku z \"" + dir + "/sub/b.so\" na \"" + dir +
                            "/sub/cback.b.so\"\n"),
              std::string::npos)
        << r.output;
    EXPECT_EQ(r.output.find("Aktualizacja Kolvo", first + 1), std::string::npos) << r.output;
    EXPECT_EQ(read("a.so"), "old a");
    EXPECT_EQ(read("clidown.a.so"), "new a");
    EXPECT_FALSE(has("cback.a.so"));
    EXPECT_EQ(read("sub/b.so"), "old b");
    EXPECT_EQ(sta_state() & CLIENT_STA_APPLIED, 0);
    EXPECT_FALSE(has("started"));
}

// The editor's jar: its "tinymce" members are unpacked beside it as "clidown.tinymce" and
// swapped in; the old directory becomes "cdback.tinymce", which the next run removes.
TEST_F(Syncer, EditorJarMembersReplaceTheirDirectory) {
    const std::string jar_dir = "controls/htmlrichedit";
    write_sta({{jar_dir + "/htmlrichedit.jar", 0}});
    put(jar_dir + "/htmlrichedit.jar", "old jar");
    put(jar_dir + "/tinymce/old.js", "old");
    const std::string py = tmp.write(
        "jar.py", "import sys, zipfile\n"
                  "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n"
                  "    z.writestr('META-INF/MANIFEST.MF', 'Manifest-Version: 1.0\\n')\n"
                  "    z.writestr('tinymce/', '')\n"
                  "    z.writestr('tinymce/tinymce.js', 'editor' * 5000)\n"
                  "    z.writestr('tinymce/plugins/', '')\n"
                  "    z.writestr('tinymce/plugins/table/plugin.js', 'table')\n"
                  "    z.writestr('tinymcex/other.js', 'not under the prefix')\n");
    ASSERT_EQ(zt::shell(tmp.path(), "python3 '" + py + "' '" + client + "/" + jar_dir +
                                        "/clidown.htmlrichedit.jar'"),
              0);
    const Outcome r = run("syncerc", "");
    EXPECT_EQ(r.code, 0) << r.output;
    std::string editor;
    for (int i = 0; i < 5000; ++i)
        editor += "editor";
    EXPECT_EQ(read(jar_dir + "/tinymce/tinymce.js"), editor);
    EXPECT_EQ(read(jar_dir + "/tinymce/plugins/table/plugin.js"), "table");
    EXPECT_FALSE(has(jar_dir + "/tinymce/old.js"));
    EXPECT_FALSE(has(jar_dir + "/tinymcex"));
    EXPECT_FALSE(has(jar_dir + "/clidown.tinymce"));
    EXPECT_EQ(read(jar_dir + "/cdback.tinymce/old.js"), "old");
    EXPECT_EQ(read(jar_dir + "/cback.htmlrichedit.jar"), "old jar");
    EXPECT_TRUE(has(jar_dir + "/htmlrichedit.jar"));

    const Outcome again = run("syncerc", "");
    EXPECT_EQ(again.code, 0) << again.output;
    EXPECT_FALSE(has(jar_dir + "/cdback.tinymce"));
    EXPECT_FALSE(has(jar_dir + "/cback.htmlrichedit.jar"));
    EXPECT_EQ(read(jar_dir + "/tinymce/plugins/table/plugin.js"), "table");
}

// Names from the server that would leave the client directory fail the pass before anything
// is renamed or deleted.
TEST_F(Syncer, NamesLeavingTheClientDirectoryAreRefused) {
    put("x.so", "old");
    put("clidown.x.so", "new");
    put("cback.old.so", "a backup");
    tmp.write("x", "outside");
    for (const char* name : {"../x", "..\\\\x", "/etc/passwd", "C:\\\\x", "a/../../x"}) {
        write_sta({{"x.so", 0}, {name, 0}});
        const Outcome r = run("syncerc", "touch started");
        EXPECT_EQ(r.code, 255) << name;
        EXPECT_EQ(r.output, std::string("[syncerc] ") + kAccessSta + "\n") << name;
    }
    EXPECT_EQ(zt::read_whole(tmp.file("x")), "outside");
    EXPECT_EQ(read("x.so"), "old");
    EXPECT_TRUE(has("cback.old.so"));

    // A jar member below the prefix that climbs out, and one that is a symbolic link.
    const std::string jar_dir = "controls/htmlrichedit";
    write_sta({{jar_dir + "/htmlrichedit.jar", 0}});
    ASSERT_EQ(zt::shell(tmp.path(), "mkdir -p '" + client + "/" + jar_dir + "'"), 0);
    for (const char* member : {"tinymce/../../evil", "tinymce/link"}) {
        const std::string py = tmp.write(
            "jar.py", std::string("import sys, zipfile, stat\n"
                                  "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
                                  "    z.writestr('tinymce/', '')\n"
                                  "    i = zipfile.ZipInfo('") +
                          member +
                          "')\n"
                          "    if i.filename.endswith('link'):\n"
                          "        i.create_system = 3\n"
                          "        i.external_attr = (stat.S_IFLNK | 0o777) << 16\n"
                          "        z.writestr(i, '/etc/passwd')\n"
                          "    else:\n"
                          "        z.writestr(i, 'evil')\n");
        ASSERT_EQ(zt::shell(tmp.path(), "python3 '" + py + "' '" + client + "/" + jar_dir +
                                            "/clidown.htmlrichedit.jar'"),
                  0);
        const Outcome r = run("syncerc", "");
        EXPECT_EQ(r.code, 255) << member << r.output;
        EXPECT_FALSE(exists(tmp.file("evil"))) << member;
        EXPECT_FALSE(exists(client + "/evil")) << member;
        EXPECT_FALSE(has(jar_dir + "/clidown.tinymce/link")) << member;
        EXPECT_FALSE(has(jar_dir + "/tinymce")) << member;
        EXPECT_TRUE(has(jar_dir + "/clidown.htmlrichedit.jar")) << member;
    }
}

// The synchroniser waits while the wait event of the Java side's process exists.
TEST_F(Syncer, WaitsForTheProcessThatMadeTheArgument) {
    if (zt::in_child()) {
        std::uint32_t number = 0;
        int made = -1;
        zt::keep_descriptors_opened_by([&] { made = UpdateWaitCreate("syncer/test", &number); });
        ASSERT_EQ(made, 0);
        const std::string dir = zt::child_tag();
        char arg[32];
        WaitArgument(arg, sizeof arg, number);
        std::ofstream(dir + "/arg.new") << arg;
        ::rename((dir + "/arg.new").c_str(), (dir + "/arg").c_str());
        while (!exists(dir + "/go") && getppid() != 1)
            usleep(1000);
        return;
    }
    write_sta({{"x.so", 0}});
    put("x.so", "old");
    put("clidown.x.so", "new");
    zt::SpawnedChild child({}, tmp.path());
    ASSERT_TRUE(await_file(tmp.file("arg")));
    const std::string arg = zt::read_whole(tmp.file("arg"));
    const std::string cmd = "cd '" + client + "' && ./syncerc " + arg + " touch started; echo done $? > '" +
                            tmp.file("done") + "'";
    FILE* syncer = popen(cmd.c_str(), "r");
    ASSERT_NE(syncer, nullptr);
    // Nothing is swapped while the creator lives.
    EXPECT_FALSE(exists(tmp.file("done")));
    EXPECT_EQ(read("x.so"), "old");
    tmp.write("go", "");
    const zt::ChildResult c = child.wait();
    pclose(syncer);
    EXPECT_TRUE(c.passed) << c.output;
    EXPECT_EQ(zt::read_whole(tmp.file("done")), "done 0\n");
    EXPECT_EQ(read("x.so"), "new");
    EXPECT_TRUE(await_file(client + "/started"));
    EXPECT_EQ(sta_state() & CLIENT_STA_APPLIED, CLIENT_STA_APPLIED);
}

// While a pass holds "client.sta" (here: blocked opening a target that is a pipe), the state
// reader of another process waits, and then reads the applied set.
TEST_F(Syncer, StateReaderWaitsForThePass) {
    write_sta({{"pipe.bin", 0}});
    ASSERT_EQ(::mkfifo((client + "/pipe.bin").c_str(), 0600), 0);
    put("clidown.pipe.bin", "new");
    const std::string cmd = "cd '" + client + "' && ./syncerc; echo done $? > '" + tmp.file("done") + "'";
    FILE* syncer = popen(cmd.c_str(), "r");
    ASSERT_NE(syncer, nullptr);
    // The pass holds the lock from before it opens the pipe until it has read it.
    const int sta = ::open((client + "/client.sta").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(sta, 0);
    for (;;) {
        struct flock probe {};
        probe.l_type = F_RDLCK;
        probe.l_whence = SEEK_SET;
        ASSERT_EQ(::fcntl(sta, F_OFD_GETLK, &probe), 0);
        if (probe.l_type != F_UNLCK || exists(tmp.file("done")))
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ::close(sta);
    ASSERT_FALSE(exists(tmp.file("done")));
    const std::uint32_t retries = client_sta::lock_retries.load();
    std::atomic<int> loaded{1};
    std::atomic<int> applied{-1};
    std::thread reader([&] {
        std::uint8_t stamp[CLIENT_STA_STAMP_SIZE];
        int32_t a = -1;
        loaded = ClientStaLoad(client.c_str(), stamp, &a, nullptr);
        applied = a;
    });
    // The reader found the file locked at least once; then the pass is let go on.
    while (client_sta::lock_retries.load() == retries && loaded.load() == 1)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_GT(client_sta::lock_retries.load(), retries);
    const int w = ::open((client + "/pipe.bin").c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(w, 0);
    ::close(w);
    reader.join();
    pclose(syncer);
    EXPECT_EQ(zt::read_whole(tmp.file("done")), "done 0\n");
    EXPECT_EQ(loaded.load(), 0);
    EXPECT_EQ(applied.load(), 1);
    EXPECT_EQ(read("pipe.bin"), "new");
}

// The whole road: the downloader stages a new set from the client-set service, the Java
// side's process (a child here) holds the wait event, the synchroniser waits for it, swaps the
// set in, runs the launcher's runtime check and starts the command; "client.sta" ends applied.
TEST_F(Syncer, TheUpdateRoadFromDownloaderToCommand) {
    if (zt::in_child()) {
        std::uint32_t number = 0;
        int made = -1;
        zt::keep_descriptors_opened_by([&] { made = UpdateWaitCreate("syncer/test", &number); });
        ASSERT_EQ(made, 0);
        const std::string dir = zt::child_tag();
        char arg[32];
        WaitArgument(arg, sizeof arg, number);
        std::ofstream(dir + "/arg.new") << arg;
        ::rename((dir + "/arg.new").c_str(), (dir + "/arg").c_str());
        while (!exists(dir + "/go") && getppid() != 1)
            usleep(1000);
        return;
    }
    // The set on the server: a new library, and the installed one beside it in the client.
    const std::string config = tmp.file("config");
    ASSERT_EQ(zt::shell(tmp.path(), "mkdir -p set config/zorva && chmod 700 config/zorva && "
                                    "touch config/zorva/fetcher-allow-unauthenticated && "
                                    "chmod 600 config/zorva/fetcher-allow-unauthenticated"),
              0);
    tmp.write("set/lib.so", "new library");
    put("lib.so", "old library");
    std::string server_pid;
    const std::string port = serve("0001 lib.so\n", server_pid);
    ASSERT_FALSE(port.empty());
    ASSERT_EQ(zt::shell(tmp.path(), "cp '" FETCHER_PROGRAM "' '" + client + "/'"), 0);
    const Outcome fetched = run("fetcher", "127.0.0.1:" + port,
                                "XDG_CONFIG_HOME='" + config + "'");
    ::kill(std::atoi(server_pid.c_str()), SIGTERM);
    EXPECT_EQ(fetched.code, 1) << fetched.output; // staged: the synchroniser is to run
    EXPECT_EQ(read("clidown.lib.so"), "new library");

    zt::SpawnedChild java({}, tmp.path());
    ASSERT_TRUE(await_file(tmp.file("arg")));
    const std::string arg = zt::read_whole(tmp.file("arg"));
    const std::string cmd = "cd '" + client + "' && ./syncerc " + arg +
                            " touch started; echo done $? > '" + tmp.file("done") + "'";
    FILE* syncer = popen(cmd.c_str(), "r");
    ASSERT_NE(syncer, nullptr);
    EXPECT_FALSE(exists(tmp.file("done")));
    tmp.write("go", "");
    const zt::ChildResult c = java.wait();
    pclose(syncer);
    EXPECT_TRUE(c.passed) << c.output;
    EXPECT_EQ(zt::read_whole(tmp.file("done")), "done 0\n");
    EXPECT_EQ(read("lib.so"), "new library");
    EXPECT_EQ(read("cback.lib.so"), "old library");
    EXPECT_TRUE(has("miscw.sta")); // the runtime was checked (and unpacked)
    EXPECT_TRUE(await_file(client + "/started"));
    EXPECT_EQ(sta_state() & CLIENT_STA_APPLIED, CLIENT_STA_APPLIED);
}

// Files keep what makes them usable on the whole road from the server: a new build of the
// launcher replaces the installed one and still runs (the synchroniser's own runtime check
// runs it), a data file shared with others stays shared, and files new to the client directory
// are the user's own, runnable when they are programs.
TEST_F(Syncer, UpdatedFilesKeepTheModesOfTheFilesTheyReplace) {
    ASSERT_EQ(zt::shell(tmp.path(), "mkdir -p set/tools && cp '" STARTPADC_PROGRAM
                                    "' set/startpadc && printf 'a new build' >> set/startpadc"),
              0);
    tmp.write("set/data.txt", "new data");
    tmp.write("set/tools/report.sh", "#!/bin/sh\necho report tool\n");
    tmp.write("set/notes.txt", "new notes");
    put("data.txt", "old data");
    ASSERT_EQ(::chmod((client + "/startpadc").c_str(), 0755), 0);
    ASSERT_EQ(::chmod((client + "/data.txt").c_str(), 0644), 0);
    std::string server;
    const std::string port =
        serve("0001 startpadc\n0001 data.txt\n0001 tools/report.sh\n0001 notes.txt\n", server);
    ASSERT_FALSE(port.empty());
    const Outcome fetched = fetch(port);
    ::kill(std::atoi(server.c_str()), SIGTERM);
    EXPECT_EQ(fetched.code, 1) << fetched.output;
    EXPECT_EQ(read("clidown.startpadc"), read("../set/startpadc"));

    const Outcome synced = run("syncerc", "");
    EXPECT_EQ(synced.code, 0) << synced.output;
    EXPECT_EQ(read("startpadc"), read("../set/startpadc"));
    EXPECT_TRUE(has("miscw.sta")); // the runtime check ran the new launcher
    EXPECT_EQ(mode_of("startpadc"), 0755u);
    EXPECT_EQ(read("data.txt"), "new data");
    EXPECT_EQ(mode_of("data.txt"), 0644u);
    EXPECT_EQ(mode_of("tools/report.sh"), 0700u);
    EXPECT_EQ(mode_of("notes.txt"), 0600u);
    const Outcome check = run("startpadc", "-check");
    EXPECT_EQ(check.code, 0) << check.output;
    const Outcome tool = run("tools/report.sh", "");
    EXPECT_EQ(tool.code, 0) << tool.output;
    EXPECT_EQ(tool.output, "report tool\n");
}

} // namespace
