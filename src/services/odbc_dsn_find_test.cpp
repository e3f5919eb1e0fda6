// The driver lookup against the real driver manager: drivers registered with `odbcinst` in a
// private ODBCSYSINI, pointing at small driver files that the build makes with and without
// version notes; stand-ins of the driver manager for the failures of its calls.
#include "services/odbc_dsn_find.h"

#include "basekit/heap.h"
#include "platform/file_version.h"
#include "services/odbc_dsn_find_internal.h"
#include "testing/child.h"
#include "testing/heap_seam.h"
#include "testing/isolate.h"
#include "testing/shell.h"
#include "testing/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::atomic<std::int64_t> g_now{1000};
std::int64_t test_clock() { return g_now.load(); }

std::atomic<std::uint64_t> g_fail_size{0};
bool fail_chosen_size(std::uint64_t size) { return size == g_fail_size.load(); }

struct Answer {
    int32_t code;
    std::string name;
    bool has_name;
};

Answer find(int32_t kind) {
    int32_t code = -1;
    char* name = OdbcDsnFind(&code, kind);
    Answer a{code, name ? name : "", name != nullptr};
    Afree(name);
    return a;
}

// The driver manager takes the folder of its registrations from ODBCSYSINI once per process,
// so each scenario runs in a child process of its own with a fresh folder.
class OdbcDsnTest : public zt::TempDirTest {
  protected:
    void SetUp() override {
        if (zt::in_child())
            ini_ = std::getenv("ODBCSYSINI");
        odbc_dsn::clock = &test_clock;
        odbc_dsn::initial_units = 0;
        g_now = 1000;
        odbc_dsn::forget();
    }
    void TearDown() override { odbc_dsn::forget(); }

    // In the parent: runs the test (or, with `tag`, one case of it) in a child with a fresh
    // folder of registrations.
    void in_fresh_process(const std::string& tag = "1") {
        std::string ini = tmp.file("odbc-" + tag);
        ASSERT_EQ(::mkdir(ini.c_str(), 0755), 0);
        auto r = zt::rerun_in_child({"ODBCSYSINI=" + ini, "ODBCINSTINI=odbcinst.ini"}, tag);
        EXPECT_TRUE(r.passed) << r.output;
    }
    void odbcinst(const std::string& args) {
        std::string out;
        int rc = zt::shell(tmp.path(), "ODBCSYSINI='" + ini_ + "' odbcinst " + args, &out);
        ASSERT_EQ(rc, 0) << args << ": " << out << zt::read_whole(tmp.file("stderr.txt"));
    }
    // Registers a driver with the real installer tool.
    void register_driver(const std::string& name, const std::string& file) {
        std::string tpl = tmp.write("driver.tpl", "[" + name +
                                                      "]\nDescription = test driver\n"
                                                      "Driver = " +
                                                      file + "\n");
        odbcinst("-i -d -f '" + tpl + "'");
    }
    void unregister_driver(const std::string& name) { odbcinst("-u -d -n '" + name + "'"); }

    std::string ini_;
};

TEST_F(OdbcDsnTest, TheDriverInVersion120_37WinsInEitherOrder) {
    if (!zt::in_child()) {
        in_fresh_process("old-first");
        in_fresh_process("new-first");
        return;
    }
    bool old_first = zt::child_tag() == "old-first";
    if (old_first)
        register_driver("Zorva Old", FAKE_SQLGATE_12036);
    register_driver("Zorva SQL", FAKE_SQLGATE_12037);
    if (!old_first)
        register_driver("Zorva Old", FAKE_SQLGATE_12036);
    Answer a = find(ODBC_DSN_KIND_DRIVER);
    EXPECT_EQ(a.code, 0);
    EXPECT_EQ(a.name, "Zorva SQL");
}

TEST_F(OdbcDsnTest, CodesOfTheRegisteredFiles) {
    constexpr int kCases = 12;
    if (!zt::in_child()) {
        for (int i = 0; i < kCases; ++i)
            in_fresh_process(std::to_string(i));
        return;
    }
    std::string dir_named = tmp.file("dir/libsqlgate.so");
    ASSERT_EQ(::mkdir(tmp.file("dir").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(dir_named.c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(tmp.file("io").c_str(), 0755), 0);
    std::string io_error = tmp.file("io/libsqlgate.so");
    ASSERT_EQ(::symlink("/proc/self/mem", io_error.c_str()), 0); // reads fail with EIO
    std::string long_path = "/" + std::string(400, 'a') + "/libsqlgate.so";

    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> drivers;
        int32_t kind;
        int32_t code;
        const char* name;
    };
    const Case cases[] = {
        {"nothing registered", {}, 0, 1, nullptr},
        {"nothing registered, facade", {}, 1, 3, nullptr},
        {"only an older version", {{"Old", FAKE_SQLGATE_12036}}, 0, 1, nullptr},
        {"only a file without a note", {{"Bare", FAKE_SQLGATE_NONOTE}}, 0, 14, nullptr},
        {"a file without a note, then the driver",
         {{"Bare", FAKE_SQLGATE_NONOTE}, {"Zorva SQL", FAKE_SQLGATE_12037}},
         0,
         0,
         "Zorva SQL"},
        {"a name that merely ends the same way", {{"Suffix", FAKE_SQLGATE_SUFFIX}}, 0, 0, "Suffix"},
        {"the driver is no facade", {{"Zorva SQL", FAKE_SQLGATE_12037}}, 1, 3, nullptr},
        {"a value cut at 388 units matches nothing", {{"Long", long_path}}, 0, 1, nullptr},
        {"a directory", {{"Dir", dir_named}}, 0, 13, nullptr},
        {"an I/O error", {{"Io", io_error}}, 0, 13, nullptr},
        {"a missing file", {{"Gone", tmp.file("libsqlgate.so")}}, 0, 13, nullptr},
        {"letter case of the value", {{"Upper", tmp.file("LIBSQLGATE.SO")}}, 0, 13, nullptr},
    };
    static_assert(sizeof cases / sizeof cases[0] == kCases);
    {
        const Case& c = cases[std::stoi(zt::child_tag())];
        SCOPED_TRACE(c.what);
        for (const auto& [name, file] : c.drivers)
            register_driver(name, file);
        Answer a = find(c.kind);
        EXPECT_EQ(a.code, c.code);
        EXPECT_EQ(a.has_name, c.name != nullptr);
        if (c.name) {
            EXPECT_EQ(a.name, c.name);
        }
    }
}

TEST_F(OdbcDsnTest, KindsKeepSeparateAnswers) {
    if (!zt::in_child())
        return in_fresh_process();
    register_driver("Zorva SQL", FAKE_SQLGATE_12037);
    register_driver("Zorva ANSI", FAKE_SQLFACADE_12037);
    EXPECT_EQ(find(0).name, "Zorva SQL");
    EXPECT_EQ(find(1).name, "Zorva ANSI");
    std::uint32_t before = odbc_dsn::lookups.load();
    EXPECT_EQ(find(2).name, "Zorva SQL") << "kind 2 is the driver";
    EXPECT_EQ(find(3).name, "Zorva ANSI");
    EXPECT_EQ(odbc_dsn::lookups.load(), before) << "both from memory";
    EXPECT_EQ(OdbcDsnNotFound(0), 0);
    EXPECT_EQ(OdbcDsnNotFound(1), 1);
    EXPECT_EQ(OdbcDsnNotFound(3), 1);
    EXPECT_EQ(OdbcDsnNotFound(7), 0);
    int32_t* no_code = nullptr;
    char* name = OdbcDsnFind(no_code, 0);
    EXPECT_STREQ(name, "Zorva SQL");
    Afree(name);
}

TEST_F(OdbcDsnTest, AnAnswerIsRememberedForFiveSeconds) {
    if (!zt::in_child())
        return in_fresh_process();
    register_driver("Zorva SQL", FAKE_SQLGATE_12037);
    std::uint32_t start = odbc_dsn::lookups.load();
    EXPECT_EQ(find(0).name, "Zorva SQL");
    unregister_driver("Zorva SQL");
    g_now = 1005;
    Answer a = find(0);
    EXPECT_EQ(a.code, 0);
    EXPECT_EQ(a.name, "Zorva SQL");
    EXPECT_EQ(odbc_dsn::lookups.load() - start, 1u);
    g_now = 1006;
    a = find(0);
    EXPECT_EQ(a.code, 1);
    EXPECT_FALSE(a.has_name);
    EXPECT_EQ(odbc_dsn::lookups.load() - start, 2u);

    // A failed lookup is not remembered: each call scans.
    find(0);
    EXPECT_EQ(odbc_dsn::lookups.load() - start, 3u);
    register_driver("Zorva SQL", FAKE_SQLGATE_12037);
    EXPECT_EQ(find(0).code, 0) << "found at once after it was registered";
    // A clock that went back is no reason to trust the memory.
    g_now = 1000;
    find(0);
    EXPECT_EQ(odbc_dsn::lookups.load() - start, 5u);
}

TEST_F(OdbcDsnTest, ALongerDescriptionStartsTheScanAgain) {
    if (!zt::in_child())
        return in_fresh_process();
    std::string long_name =
        "Zorva SQL driver of the suite, registered under a long name " + std::string(200, 'x');
    register_driver("A", FAKE_SQLGATE_12036);
    register_driver("Bb", FAKE_SQLGATE_NONOTE);
    register_driver(long_name, FAKE_SQLGATE_12037);
    std::uint32_t restarts = odbc_dsn::restarts.load();
    Answer small = find(0);
    EXPECT_EQ(small.code, 0);
    EXPECT_EQ(small.name, long_name);
    EXPECT_GE(odbc_dsn::restarts.load() - restarts, 3u) << "empty, then A, Bb and the long one";

    odbc_dsn::forget();
    odbc_dsn::initial_units = 1024;
    restarts = odbc_dsn::restarts.load();
    Answer large = find(0);
    EXPECT_EQ(odbc_dsn::restarts.load(), restarts);
    EXPECT_EQ(large.code, small.code);
    EXPECT_EQ(large.name, small.name);
}

TEST_F(OdbcDsnTest, OutOfMemoryForTheCopyOfTheName) {
    if (!zt::in_child())
        return in_fresh_process();
    register_driver("Zorva SQL", FAKE_SQLGATE_12037);
    heap_seam::fail = &fail_chosen_size;
    g_fail_size = sizeof "Zorva SQL"; // the caller's copy, not the remembered name
    Answer a = find(0);
    EXPECT_EQ(a.code, 11);
    EXPECT_FALSE(a.has_name);
    a = find(0);
    EXPECT_EQ(a.code, 11) << "the copy of the remembered name";
    heap_seam::fail = nullptr;
    a = find(0);
    EXPECT_EQ(a.code, 0);
    EXPECT_EQ(a.name, "Zorva SQL");
}

TEST_F(OdbcDsnTest, DriverFilePathLimit) {
    auto wide = [](const std::string& s) { return std::vector<uint16_t>(s.begin(), s.end()); };
    int32_t major = -1, minor = -1;
    std::vector<uint16_t> path = wide(FAKE_SQLGATE_12037);
    path.push_back(0);
    EXPECT_EQ(OdbcDriverFileVersion(path.data(), "p", &major, &minor), 0);
    EXPECT_EQ(major, 120);
    EXPECT_EQ(minor, 37);
    std::vector<uint16_t> at_limit = wide("/" + std::string(386, 'a'));
    at_limit.push_back(0);
    EXPECT_EQ(OdbcDriverFileVersion(at_limit.data(), "p", &major, &minor), 13)
        << "387 units are read (and not found)";
    std::vector<uint16_t> over = wide("/" + std::string(387, 'a'));
    over.push_back(0);
    EXPECT_EQ(OdbcDriverFileVersion(over.data(), "p", &major, &minor), 12);
    path = wide(FAKE_SQLGATE_NONOTE);
    path.push_back(0);
    EXPECT_EQ(OdbcDriverFileVersion(path.data(), "p", &major, &minor), 14);
}

TEST_F(OdbcDsnTest, AFileOnlyItsOwnerMayReadGives15) {
    if (!zt::in_child()) {
        if (::geteuid() != 0)
            GTEST_SKIP() << "needs root to become an unprivileged user";
        // The folders on the way must be passable for the unprivileged user.
        for (const std::string& d : {zt::binary_temp_dir(), tmp.path()})
            ASSERT_EQ(::chmod(d.c_str(), 0711), 0);
        return in_fresh_process();
    }
    std::string copy = ini_ + "/libsqlgate.so";
    ASSERT_EQ(zt::shell(tmp.path(), std::string("cp '") + FAKE_SQLGATE_12037 + "' '" + copy + "'"),
              0);
    ASSERT_EQ(::chmod(copy.c_str(), 0600), 0);
    register_driver("Zorva SQL", copy);
    ASSERT_EQ(::chmod((ini_ + "/odbcinst.ini").c_str(), 0644), 0);
    EXPECT_EQ(find(0).code, 0) << "its owner reads it";
    odbc_dsn::forget();
    ASSERT_EQ(::setgid(65534), 0);
    ASSERT_EQ(::setuid(65534), 0);
    Answer a = find(0);
    EXPECT_EQ(a.code, 15);
    EXPECT_FALSE(a.has_name);
}

// Each case in a child, since the bound libraries stay for the process.
TEST(OdbcDsnLibraries, FailuresOfTheDriverManager) {
    struct Case {
        const char* tag;
        const char* manager;
        const char* fail;
        int32_t code;
    };
    const Case cases[] = {
        {"missing", "libzorva-no-such-odbc.so.2", "", 7},
        {"no-entry", FAKE_ODBC_NO_DRIVERS, "", 10},
        {"alloc", FAKE_ODBC, "alloc", 12},
        {"setenv", FAKE_ODBC, "setenv", 12},
        {"drivers", FAKE_ODBC, "drivers", 12},
        {"none", FAKE_ODBC, "", 1},
    };
    if (zt::in_child()) {
        for (const Case& c : cases) {
            if (zt::child_tag() != c.tag)
                continue;
            odbc_dsn::manager_library = c.manager;
            int32_t code = -1;
            char* name = OdbcDsnFind(&code, 0);
            EXPECT_EQ(name, nullptr);
            EXPECT_EQ(code, c.code);
            // The same again: a member that could not be bound is tried again.
            name = OdbcDsnFind(&code, 0);
            EXPECT_EQ(code, c.code);
            Afree(name);
        }
        return;
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tag);
        auto r = zt::rerun_in_child({std::string("FAKE_ODBC_FAIL=") + c.fail}, c.tag);
        EXPECT_TRUE(r.passed) << r.output;
    }
}

} // namespace
