// The downloader as a child process against the simulated server's client-set service.
#include "services/client_sta.h"
#include "services/client_sta_internal.h"
#include "testing/child.h"
#include "testing/program_run.h"
#include "testing/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <dlfcn.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <set>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

struct RunResult {
    int code = -1;
    std::string out, err;
};

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void spit(const std::string& path, const std::string& content) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

pid_t spawn(const std::vector<std::string>& args, const std::string& cwd, const std::string& out,
            const std::string& err, const std::vector<std::string>& env_extra) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        env.push_back(*e);
    for (const std::string& x : env_extra)
        env.push_back(x);
    std::vector<char*> argv = zt::c_strings(args), envp = zt::c_strings(env);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    if (!cwd.empty())
        posix_spawn_file_actions_addchdir_np(&fa, cwd.c_str());
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), envp.data()) != 0)
        pid = 0;
    posix_spawn_file_actions_destroy(&fa);
    return pid;
}

// The client-set service in its own process.
struct SetServer {
    zt::TempDir tmp;
    pid_t pid = 0;
    int port = 0;
    std::string cert_der; // the server certificate, when enciphered
    std::string record;

    SetServer(const std::string& dir, const std::string& manifest, bool enciphered) {
        std::vector<std::string> args = {SIMSERVER_PROGRAM, "--clientset", dir,
                                         "--manifest", manifest, "--port-file", tmp.file("port"),
                                         "--record", tmp.file("record")};
        if (enciphered) {
            args.push_back("--credentials");
            args.push_back(tmp.path());
        }
        pid = spawn(args, "", tmp.file("out"), tmp.file("err"), {});
        for (int i = 0; i < 6000 && pid && port == 0; ++i) {
            std::ifstream in(tmp.file("port"));
            if (!(in >> port)) {
                if (waitpid(pid, nullptr, WNOHANG) == pid) {
                    pid = 0;
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }
        if (enciphered)
            cert_der = slurp(tmp.file("server.cert.der"));
    }
    // Ends the service and reads its record.
    void stop() {
        if (!pid)
            return;
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        pid = 0;
        record = slurp(tmp.file("record"));
    }
    ~SetServer() {
        if (pid) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
};

class Fetcher : public zt::TempDirTest {
  protected:
    std::string set() { return tmp.file("set"); }
    std::string client() { return tmp.file("client"); }
    std::string config() { return tmp.file("config"); }
    void SetUp() override {
        fs::create_directories(set());
        fs::create_directories(client());
        fs::create_directories(config());
    }
    std::string manifest(const std::string& lines) { return tmp.write("manifest", lines); }

    RunResult run(std::vector<std::string> args) {
        args.insert(args.begin(), FETCHER_PROGRAM);
        RunResult r;
        std::string out = tmp.file("fetch.out"), err = tmp.file("fetch.err");
        pid_t pid = spawn(args, client(), out, err, {"XDG_CONFIG_HOME=" + config()});
        EXPECT_NE(pid, 0);
        int status = 0;
        if (pid && waitpid(pid, &status, 0) == pid && WIFEXITED(status))
            r.code = WEXITSTATUS(status);
        r.out = slurp(out);
        r.err = slurp(err);
        return r;
    }
    std::string host(const SetServer& s) { return "127.0.0.1:" + std::to_string(s.port); }
    // The -k file of an enciphered run, and the set's copy of the certificate.
    std::string cert_file(const SetServer& s) {
        spit(set() + "/cert/certificate.der", s.cert_der);
        spit(client() + "/server.der", s.cert_der);
        spit(client() + "/cert/certificate.der", s.cert_der); // installed and current
        return client() + "/server.der";
    }
    // client.sta as the independent reader sees it: "state flags entries", or "" when absent.
    std::string sta_state() {
        std::string path = client() + "/client.sta";
        if (!fs::exists(path))
            return "";
        std::string cmd = std::string("python3 -c 'import json,sys,subprocess;") +
                          "d=json.loads(subprocess.check_output([sys.executable,\"" +
                          CLIENT_STA_PY + "\",\"read\",\"" + path + "\"]));" +
                          "print(d[\"state\"],d[\"flags\"],len(d[\"entries\"]))'";
        FILE* p = popen(cmd.c_str(), "r");
        std::string s;
        char buf[256];
        while (p && std::fgets(buf, sizeof buf, p))
            s += buf;
        if (p)
            pclose(p);
        while (!s.empty() && s.back() == '\n')
            s.pop_back();
        return s;
    }
    void allow_unauthenticated() {
        fs::create_directories(config() + "/zorva");
        chmod((config() + "/zorva").c_str(), 0700);
        spit(config() + "/zorva/fetcher-allow-unauthenticated", "");
        chmod((config() + "/zorva/fetcher-allow-unauthenticated").c_str(), 0600);
    }
};

TEST_F(Fetcher, UsageErrors) {
    const std::vector<std::vector<std::string>> rows = {
        {},
        {"a", "b"},
        {"-x", "h"},
        {"-jx", "h"},
        {"-", "h"},
        {"-p", "1", "-p", "2", "h"},
        {"h", "-k"},
        {"h", "-p"},
        {"h", "-k", ""},
    };
    for (const auto& row : rows) {
        RunResult r = run(row);
        std::string shown;
        for (const std::string& a : row)
            shown += "[" + a + "]";
        EXPECT_EQ(r.code, 3) << shown;
        EXPECT_NE(r.err.find("fetcher host[:port]"), std::string::npos) << shown << r.err;
    }
}

TEST_F(Fetcher, RefusesWithoutCertificateUnlessTheUserAllowedIt) {
    spit(set() + "/a.bin", "alpha");
    SetServer s(set(), manifest("0001 a.bin\n"), false);
    ASSERT_NE(s.port, 0);
    // No setting, a group-writable setting, a link to a file of the user's: refused.
    RunResult r = run({host(s)});
    EXPECT_EQ(r.code, 20);
    EXPECT_NE(r.err.find("server certificate"), std::string::npos) << r.err;
    allow_unauthenticated();
    std::string setting = config() + "/zorva/fetcher-allow-unauthenticated";
    chmod(setting.c_str(), 0620);
    EXPECT_EQ(run({host(s)}).code, 20);
    fs::remove(setting);
    spit(tmp.file("mine"), "");
    chmod(tmp.file("mine").c_str(), 0600);
    fs::create_symlink(tmp.file("mine"), setting);
    EXPECT_EQ(run({host(s)}).code, 20);
    EXPECT_FALSE(fs::exists(client() + "/client.sta"));
    // An empty -k file: the internal error before any connection.
    spit(client() + "/empty.der", "");
    EXPECT_EQ(run({host(s), "-k", client() + "/empty.der"}).code, 20);
    s.stop();
    EXPECT_NE(s.record.find("connections 0"), std::string::npos) << s.record;
}

TEST_F(Fetcher, AllowedUnauthenticatedFetchWarns) {
    spit(set() + "/a.bin", "alpha");
    allow_unauthenticated();
    SetServer s(set(), manifest("0001 a.bin\n"), false);
    ASSERT_NE(s.port, 0);
    RunResult r = run({host(s)});
    EXPECT_EQ(r.code, 1) << r.err;
    EXPECT_NE(r.err.find("warning"), std::string::npos) << r.err;
    EXPECT_EQ(slurp(client() + "/clidown.a.bin"), "alpha");
    EXPECT_EQ(sta_state(), "256 1 1");
    // A symbolic link planted at the staged path is not followed.
    fs::remove(client() + "/clidown.a.bin");
    spit(tmp.file("outside"), "keep");
    fs::create_symlink(tmp.file("outside"), client() + "/clidown.a.bin");
    r = run({host(s)});
    EXPECT_EQ(r.code, 5) << r.err;
    EXPECT_EQ(slurp(tmp.file("outside")), "keep");
    fs::remove(client() + "/clidown.a.bin");
    // A "-p" port wins over the one after the host.
    r = run({"127.0.0.1:1", "-p", std::to_string(s.port)});
    EXPECT_EQ(r.code, 1) << r.err;
}

TEST_F(Fetcher, EncipheredRunsStageThenFindTheSetCurrent) {
    spit(set() + "/a.bin", "alpha");
    spit(set() + "/sub/b.bin", std::string(100000, 'b'));
    spit(set() + "/never.bin", "never");
    spit(set() + "/opt.bin", "optional");
    spit(set() + "/where/w.bin", "where");
    spit(set() + "/top.bin", "top");
    spit(set() + "/inst.bin", "installed-new");
    fs::create_directories(client() + "/where");
    spit(client() + "/inst.bin", "installed-old");
    spit(set() + "/inplace.bin", "in place, new");
    spit(client() + "/inplace.bin", "in place, old");
    SetServer s(set(), manifest("0001 cert\\certificate.der\n0001 a.bin\n0001 sub\\b.bin\n"
                                "0101 never.bin\n0000 opt.bin\n0021 where\\w.bin\n"
                                "0021 top.bin\n0000 inst.bin\n0009 inplace.bin\n"),
                true);
    ASSERT_NE(s.port, 0);
    std::string k = cert_file(s);
    ASSERT_FALSE(s.cert_der.empty());
    RunResult r = run({"-k", k, host(s)});
    EXPECT_EQ(r.code, 1) << r.err;
    EXPECT_NE(r.err.find("syncerc"), std::string::npos);
    EXPECT_EQ(slurp(client() + "/clidown.a.bin"), "alpha");
    EXPECT_EQ(slurp(client() + "/sub/clidown.b.bin"), std::string(100000, 'b'));
    EXPECT_EQ(slurp(client() + "/where/clidown.w.bin"), "where");
    EXPECT_EQ(slurp(client() + "/clidown.inst.bin"), "installed-new");
    EXPECT_FALSE(fs::exists(client() + "/clidown.never.bin"));
    EXPECT_FALSE(fs::exists(client() + "/clidown.opt.bin"));
    EXPECT_EQ(slurp(client() + "/inplace.bin"), "in place, new");
    EXPECT_FALSE(fs::exists(client() + "/clidown.inplace.bin"));
    EXPECT_FALSE(fs::exists(client() + "/clidown.top.bin"));
    EXPECT_EQ(sta_state(), "256 1 9");

    // Complete staged copies are not fetched again; the run still asks for the synchroniser.
    r = run({"-k", k, host(s)});
    EXPECT_EQ(r.code, 1) << r.err;

    // Put in place (as the synchroniser does), with a stale staged copy left beside one.
    for (const char* n : {"a.bin", "sub/b.bin", "where/w.bin", "inst.bin"}) {
        fs::path p = fs::path(client()) / n;
        fs::path staged = p.parent_path() / ("clidown." + p.filename().string());
        fs::rename(staged, p);
    }
    spit(client() + "/clidown.a.bin", "stale");
    r = run({"-k", k, host(s)});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_FALSE(fs::exists(client() + "/clidown.a.bin"));
    EXPECT_EQ(sta_state(), "257 1 9");
    // -a takes the optional entry, but never the one marked never.
    r = run({"-a", "-k", k, host(s)});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(fs::exists(client() + "/clidown.opt.bin"));
    EXPECT_TRUE(fs::exists(client() + "/clidown.top.bin"));
    EXPECT_FALSE(fs::exists(client() + "/clidown.never.bin"));
    s.stop();
    // The second run fetched nothing but the list.
    EXPECT_EQ(s.record.find("file a.bin\nfile a.bin"), std::string::npos);
}

// An in-place file that cannot be rewritten (read-only, which the file layer enforces for root
// too) is moved aside to its "cback." name and written anew; a name planted where the backup
// goes leaves the file as it was and the run fails on it.
TEST_F(Fetcher, InPlaceFileThatCannotBeRewrittenIsMovedAside) {
    spit(set() + "/inplace.bin", "in place, new");
    spit(set() + "/held.bin", "held, new");
    spit(client() + "/inplace.bin", "in place, old");
    spit(client() + "/held.bin", "held, old");
    ASSERT_EQ(chmod((client() + "/inplace.bin").c_str(), 0444), 0);
    ASSERT_EQ(chmod((client() + "/held.bin").c_str(), 0444), 0);
    {
        SetServer s(set(), manifest("0001 cert\\certificate.der\n0009 inplace.bin\n"), true);
        ASSERT_NE(s.port, 0);
        RunResult r = run({"-k", cert_file(s), host(s)});
        EXPECT_EQ(slurp(client() + "/inplace.bin"), "in place, new") << r.err;
        EXPECT_EQ(slurp(client() + "/cback.inplace.bin"), "in place, old");
    }
    fs::create_directories(client() + "/cback.held.bin");
    SetServer s(set(), manifest("0001 cert\\certificate.der\n0009 held.bin\n"), true);
    ASSERT_NE(s.port, 0);
    RunResult r = run({"-k", cert_file(s), host(s)});
    EXPECT_NE(r.code, 0) << r.err;
    EXPECT_NE(r.code, 1) << r.err;
    EXPECT_EQ(slurp(client() + "/held.bin"), "held, old");
    EXPECT_TRUE(fs::is_directory(client() + "/cback.held.bin"));
}

unsigned mode_of(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? unsigned(st.st_mode & 07777) : 0u;
}

// The names in a directory of the test's own.
std::set<std::string> names_in(const std::string& dir) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir))
        names.insert(e.path().filename().string());
    return names;
}

// In-place files take the new copy under their name without being rewritten where they stand:
// a replaced file keeps its permission bits, a new one is the user's own (runnable when it is
// a program), and nothing is left beside them.
TEST_F(Fetcher, InPlaceFilesAreReplacedWholeWithTheirModes) {
    struct Row {
        std::string name;
        bool installed;
        unsigned old_mode;
        std::string content; // the server's copy
        unsigned mode;       // expected afterwards
    };
    const std::string elf = std::string("\x7f" "ELF\x02\x01\x01", 7) + std::string(64, '\0');
    const std::vector<Row> rows = {
        {"tool", true, 0755, "#!/bin/sh\necho new tool\n", 0755},
        {"shared.dat", true, 0644, "shared, new", 0644},
        {"private.dat", true, 0600, "private, new", 0600},
        {"bin/newprog", false, 0, elf, 0700},
        {"newscript", false, 0, "#!/bin/sh\necho new script\n", 0700},
        {"new.dat", false, 0, "#new data, no program", 0600},
    };
    std::string lines = "0001 cert\\certificate.der\n";
    for (const Row& row : rows) {
        spit(set() + "/" + row.name, row.content);
        if (row.installed) {
            spit(client() + "/" + row.name, "old " + row.name);
            ASSERT_EQ(chmod((client() + "/" + row.name).c_str(), row.old_mode), 0);
        }
        lines += "0009 " + row.name + "\n";
    }
    fs::create_directories(client() + "/bin");
    {
        SetServer s(set(), manifest(lines), true);
        ASSERT_NE(s.port, 0);
        RunResult r = run({"-k", cert_file(s), host(s)});
        EXPECT_EQ(r.code, 1) << r.err;
        for (const Row& row : rows) {
            EXPECT_EQ(slurp(client() + "/" + row.name), row.content) << row.name;
            EXPECT_EQ(mode_of(client() + "/" + row.name), row.mode) << row.name;
        }
        EXPECT_EQ(names_in(client()),
                  (std::set<std::string>{"bin", "cert", "client.sta", "new.dat", "newscript",
                                         "private.dat", "server.der", "shared.dat", "tool"}));
        EXPECT_EQ(names_in(client() + "/bin"), std::set<std::string>{"newprog"});
    }
    // A download that does not match the list leaves the installed file whole, and nothing
    // beside it.
    spit(set() + "/shared.dat", "changed on the server");
    SetServer s(set(),
                manifest("0001 cert\\certificate.der\n0009 shared.dat digest=" +
                         std::string(40, '1') + "\n"),
                true);
    ASSERT_NE(s.port, 0);
    RunResult r = run({"-k", cert_file(s), host(s)});
    EXPECT_EQ(r.code, 8) << r.err;
    EXPECT_EQ(slurp(client() + "/shared.dat"), "shared, new");
    EXPECT_EQ(mode_of(client() + "/shared.dat"), 0644u);
    EXPECT_EQ(names_in(client()),
              (std::set<std::string>{"bin", "cert", "client.sta", "new.dat", "newscript",
                                     "private.dat", "server.der", "shared.dat", "tool"}));
}

// A library that another process has loaded is updated in place while that process runs and
// reads its mapping: the process keeps the file it loaded, the name gets the new build.
TEST_F(Fetcher, InPlaceUpdateLeavesALoadedLibraryToItsProcess) {
    if (zt::in_child()) {
        const std::string dir = zt::child_tag();
        void* lib = dlopen((dir + "/client/libmapped.so").c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(lib, nullptr) << dlerror();
        auto sum = reinterpret_cast<unsigned long (*)()>(dlsym(lib, "mapped_sum"));
        ASSERT_NE(sum, nullptr);
        const unsigned long first = sum();
        std::ofstream(dir + "/ready.new") << first;
        fs::rename(dir + "/ready.new", dir + "/ready");
        // Until told to stop (bounded in time), then once more after the update.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        bool stop = false;
        while (!stop && std::chrono::steady_clock::now() < end) {
            stop = fs::exists(dir + "/stop");
            ASSERT_EQ(sum(), first);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_TRUE(stop);
        return;
    }
    const std::string old_build = slurp(MAPPED_LIBRARY_1), new_build = slurp(MAPPED_LIBRARY_2);
    ASSERT_GT(old_build.size(), 200000u);
    ASSERT_NE(old_build, new_build);
    spit(client() + "/libmapped.so", old_build);
    ASSERT_EQ(chmod((client() + "/libmapped.so").c_str(), 0755), 0);
    spit(set() + "/libmapped.so", new_build);
    allow_unauthenticated();
    // The replies come late, so the reader runs on while the download is under way.
    SetServer s(set(), manifest("0009 libmapped.so delay=300\n"), false);
    ASSERT_NE(s.port, 0);
    zt::SpawnedChild reader({}, tmp.path());
    for (int i = 0; i < 6000 && !fs::exists(tmp.file("ready")); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(fs::exists(tmp.file("ready")));
    RunResult r = run({host(s)});
    EXPECT_EQ(r.code, 1) << r.err;
    EXPECT_EQ(slurp(client() + "/libmapped.so"), new_build);
    EXPECT_EQ(mode_of(client() + "/libmapped.so"), 0755u);
    spit(tmp.file("stop"), "");
    const zt::ChildResult c = reader.wait();
    EXPECT_EQ(c.signal, 0) << c.output;
    EXPECT_TRUE(c.passed) << c.output;
    // A process that loads the library now gets the new build.
    void* lib = dlopen((client() + "/libmapped.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    auto sum = reinterpret_cast<unsigned long (*)()>(dlsym(lib, "mapped_sum"));
    ASSERT_NE(sum, nullptr);
    EXPECT_NE(std::to_string(sum()), slurp(tmp.file("ready")));
    dlclose(lib);
}

TEST_F(Fetcher, ServerSideFaults) {
    struct Row {
        std::string manifest;
        int code;
        std::string err_part;
        std::string sta; // expected client.sta state after the run
    };
    spit(set() + "/a.bin", "alpha");
    const std::string zero(40, '0');
    const std::vector<Row> rows = {
        {"", 0, "", "257 1 0"},
        {"off\n0001 a.bin\n", 10, "automatycznej", ""},
        {"0001 a.bin digest=" + std::string(40, '1') + "\n", 8, "a.bin", "0 1 1"},
        {"0001 gone.bin size=0 digest=" + zero + "\n", 6, "gone.bin", "0 1 1"},
        {"0001 ../evil\n", 20, "", ""},
        {"0001 /etc/x\n", 20, "", ""},
        {"0001 C:\\x\n", 20, "", ""},
        {"0001 a/../../b\n", 20, "", ""},
    };
    allow_unauthenticated();
    for (const Row& row : rows) {
        fs::remove_all(client());
        fs::create_directories(client());
        SetServer s(set(), manifest(row.manifest), false);
        ASSERT_NE(s.port, 0);
        RunResult r = run({host(s)});
        EXPECT_EQ(r.code, row.code) << row.manifest << r.err;
        EXPECT_NE(r.err.find(row.err_part), std::string::npos) << row.manifest << r.err;
        EXPECT_EQ(sta_state(), row.sta) << row.manifest;
        if (row.manifest.empty()) {
            EXPECT_EQ(fs::file_size(client() + "/client.sta"), 80u);
        }
    }
    EXPECT_FALSE(fs::exists(tmp.file("evil")));
    EXPECT_FALSE(fs::exists(tmp.file("b")));
}

TEST_F(Fetcher, AnotherProcessLoadingTheStateWaitsForTheRun) {
    spit(set() + "/slow.bin", "slow");
    allow_unauthenticated();
    // The file's reply comes late, so the load below meets the lock; it reads the list only
    // once the run marked it complete.
    SetServer s(set(), manifest("0001 slow.bin delay=1500\n"), false);
    ASSERT_NE(s.port, 0);
    std::string out = tmp.file("fetch.out"), err = tmp.file("fetch.err");
    pid_t pid = spawn({FETCHER_PROGRAM, host(s)}, client(), out, err,
                      {"XDG_CONFIG_HOME=" + config()});
    ASSERT_NE(pid, 0);
    // The list is written, under the lock, before the slow file is asked for.
    ASSERT_TRUE(s.pid);
    std::error_code ec;
    auto written = [&] {
        uintmax_t size = fs::file_size(client() + "/client.sta", ec);
        return !ec && size > 0;
    };
    for (int i = 0; i < 6000 && !written(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    uint8_t stamp[20];
    int32_t applied = -1;
    client_sta::lock_retries = 0;
    int32_t r = ClientStaLoad(client().c_str(), stamp, &applied, nullptr);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_EQ(WEXITSTATUS(status), 1) << slurp(err);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(applied, 0);
    EXPECT_EQ(slurp(client() + "/clidown.slow.bin"), "slow");
    EXPECT_GT(client_sta::lock_retries.load(), 0u);
}

TEST_F(Fetcher, MachineFormProgressAndEscapedMessages) {
    std::string big(2 * 1024 * 1024, '\0');
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = char(i * 7 + i / 251);
    spit(set() + "/big.bin", big);
    allow_unauthenticated();
    {
        SetServer s(set(), manifest("0001 big.bin\n"), false);
        ASSERT_NE(s.port, 0);
        RunResult r = run({"-j", host(s)});
        EXPECT_EQ(r.code, 1) << r.err;
        // "position count percentage name" lines, rising, the last one 100, then an empty line.
        std::istringstream in(r.out);
        std::string line;
        int last = -1, lines = 0;
        bool blank_after = false;
        while (std::getline(in, line)) {
            if (line.empty()) {
                blank_after = true;
                continue;
            }
            int pos = 0, count = 0, pct = -1;
            char name[64] = {};
            ASSERT_EQ(std::sscanf(line.c_str(), "%d %d %d %63s", &pos, &count, &pct, name), 4)
                << line;
            EXPECT_EQ(pos, 1);
            EXPECT_EQ(count, 1);
            EXPECT_STREQ(name, "big.bin");
            EXPECT_GE(pct, last);
            EXPECT_GE(pct, 40);
            last = pct;
            ++lines;
        }
        EXPECT_EQ(last, 100);
        EXPECT_TRUE(blank_after);
        EXPECT_GE(lines, 1);
        // The console form: carriage-return lines with a bar, ending at 100 %.
        fs::remove(client() + "/clidown.big.bin");
        r = run({host(s)});
        EXPECT_EQ(r.code, 1);
        EXPECT_EQ(r.out.rfind("\rbig.bin (1/1): |"), r.out.rfind('\r'));
        EXPECT_NE(r.out.find("= - 100%\n"), std::string::npos) << r.out;
    }
    SetServer off(set(), manifest("off\n"), false);
    ASSERT_NE(off.port, 0);
    RunResult r = run({"-j", host(off)});
    EXPECT_EQ(r.code, 10);
    std::string expected = "Administrator serwera aplikacji wy\\u0142\\u0105czy\\u0142 mechanizm "
                           "automatycznej aktualizacji.";
    // The allowance's warning comes first, on a line of its own.
    EXPECT_EQ(r.err.substr(r.err.find('\n') + 1), expected);
}

} // namespace
