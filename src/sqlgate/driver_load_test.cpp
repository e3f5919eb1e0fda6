// The driver as a shared library: its load and unload steps in order (through the engine
// half's double and its record), nothing left behind after a hundred loads, a heap and
// functions of its own beside libodbc.so and libbasekit.so, exactly its export lists, and the
// driver manager loading it for a connection.
#include "platform/file_version.h"
#include "testing/odbc_env.h"
#include "testing/temp_dir.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <dlfcn.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::vector<std::string> lines_of(const std::string& path) {
    std::vector<std::string> out;
    std::ifstream in(path);
    for (std::string l; std::getline(in, l);)
        out.push_back(l);
    return out;
}

std::vector<std::string> command_lines(const std::string& cmd) {
    std::vector<std::string> out;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p)
        return out;
    char buf[4096];
    while (fgets(buf, sizeof buf, p)) {
        std::string l = buf;
        while (!l.empty() && (l.back() == '\n' || l.back() == '\r'))
            l.pop_back();
        out.push_back(l);
    }
    pclose(p);
    return out;
}

// The names of every export list of the driver.
std::set<std::string> export_list_names() {
    std::set<std::string> names;
    DIR* d = opendir(SQLGATE_EXPORT_LISTS);
    if (!d)
        return names;
    while (dirent* e = readdir(d)) {
        const std::string f = e->d_name;
        if (f.size() < 8 || f.compare(f.size() - 8, 8, ".exports") != 0)
            continue;
        for (std::string l : lines_of(std::string(SQLGATE_EXPORT_LISTS) + "/" + f)) {
            l = l.substr(0, l.find('#'));
            std::istringstream w(l);
            std::string name;
            if (w >> name)
                names.insert(name);
        }
    }
    closedir(d);
    return names;
}

long mapping_count() { return static_cast<long>(lines_of("/proc/self/maps").size()); }

class DriverLoad : public zt::TempDirTest {
  protected:
    void SetUp() override {
        zt::TempDirTest::SetUp();
        record_ = tmp.file("record.txt");
        scenario_ = tmp.write("scenario.txt", "record " + record_ + "\n");
        setenv("SQLGATE_DOUBLE_SCENARIO", scenario_.c_str(), 1);
    }
    void TearDown() override {
        unsetenv("SQLGATE_DOUBLE_SCENARIO");
        zt::TempDirTest::TearDown();
    }
    std::string record_, scenario_;
};

const std::vector<std::string> kOneLoad = {"EngineLinkDllMain 1 -> 1", "EnginePoolInit",
                                           "EngineLinkDllMain 0 -> 1", "EnginePoolDone"};

TEST_F(DriverLoad, AHundredLoadsRunTheStepsInOrderAndLeaveNothing) {
    long maps_after_first = 0;
    for (int i = 0; i < 100; ++i) {
        void* h = dlopen(SQLGATE_TESTDRV, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(h, nullptr) << dlerror();
        ASSERT_EQ(dlclose(h), 0);
        ASSERT_EQ(dlopen(SQLGATE_TESTDRV, RTLD_NOW | RTLD_NOLOAD), nullptr)
            << "the driver stays loaded after its dlclose";
        if (i == 0)
            maps_after_first = mapping_count();
    }
    const auto lines = lines_of(record_);
    ASSERT_EQ(lines.size(), 400u);
    for (size_t i = 0; i < lines.size(); ++i)
        ASSERT_EQ(lines[i], kOneLoad[i % 4]) << "line " << i + 1;
    // Unloading returns the heap's regions and the library.  A load that kept one mapping
    // would add 99; the allocator of the sanitizer build grows by a few of its own.
    EXPECT_LT(mapping_count() - maps_after_first, 25);
}

TEST_F(DriverLoad, AHeapAndFunctionsOfItsOwnBesideTheDriverManagerAndTheRunTime) {
    void* odbc = dlopen(SQLGATE_ODBC_LIB, RTLD_NOW | RTLD_GLOBAL);
    ASSERT_NE(odbc, nullptr) << dlerror();
    void* basekit = dlopen(SQLGATE_BASEKIT_LIB, RTLD_NOW | RTLD_GLOBAL);
    ASSERT_NE(basekit, nullptr) << dlerror();
    tmp.write("scenario.txt", "record " + record_ + "\nprobe heap\n");
    void* drv = dlopen(SQLGATE_TESTDRV, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(drv, nullptr) << dlerror();

    // The run-time helpers both export are each library's own.
    using XAdd = uint32_t (*)(volatile uint32_t*, uint32_t);
    auto drv_xadd = reinterpret_cast<XAdd>(dlsym(drv, "LockedXAddInt"));
    auto kit_xadd = reinterpret_cast<XAdd>(dlsym(basekit, "LockedXAddInt"));
    ASSERT_NE(drv_xadd, nullptr);
    ASSERT_NE(kit_xadd, nullptr);
    EXPECT_NE(reinterpret_cast<void*>(drv_xadd), reinterpret_cast<void*>(kit_xadd));
    Dl_info info;
    ASSERT_NE(dladdr(reinterpret_cast<void*>(drv_xadd), &info), 0);
    EXPECT_NE(std::string(info.dli_fname).find("libsqlgate_testdrv"), std::string::npos);
    volatile uint32_t counter = 5;
    EXPECT_EQ(drv_xadd(&counter, 3), 5u);
    EXPECT_EQ(counter, 8u);

    // The double took a block from the driver's heap at load (its address is recorded); a
    // block of the driver manager's process heap and one of libbasekit.so's stay where they
    // are when the driver goes, the driver's heap goes with it.
    auto kit_alloc = reinterpret_cast<void* (*)(uint64_t)>(dlsym(basekit, "Amalloc"));
    auto kit_free = reinterpret_cast<void (*)(void*)>(dlsym(basekit, "Afree"));
    ASSERT_NE(kit_alloc, nullptr);
    void* kit_block = kit_alloc(64);
    ASSERT_NE(kit_block, nullptr);
    unsigned long long probe = 0;
    for (const auto& l : lines_of(record_))
        if (sscanf(l.c_str(), "HeapProbe block=0x%llx", &probe) == 1)
            break;
    ASSERT_NE(probe, 0u) << "the double recorded no heap probe";
    const long page = sysconf(_SC_PAGESIZE);
    auto page_of = [&](unsigned long long a) {
        return reinterpret_cast<void*>(a & ~static_cast<unsigned long long>(page - 1));
    };
    ASSERT_EQ(msync(page_of(probe), page, MS_ASYNC), 0) << "the driver's block is mapped";
    ASSERT_EQ(dlclose(drv), 0);
    EXPECT_NE(msync(page_of(probe), page, MS_ASYNC), 0)
        << "the driver's heap outlived its unload, or its block came from another heap";
    EXPECT_EQ(msync(page_of(reinterpret_cast<uintptr_t>(kit_block)), page, MS_ASYNC), 0);
    kit_free(kit_block);
    dlclose(basekit);
    dlclose(odbc);
}

TEST(DriverExports, TheFileCarriesItsVersionNote) {
    zplat::FileVersion v;
    ASSERT_TRUE(zplat::read_file_version(SQLGATE_TESTDRV, v));
    EXPECT_EQ(v.major, 120);
    EXPECT_EQ(v.minor, 37);
    EXPECT_EQ(v.build, 20);
    EXPECT_EQ(v.revision, 32);
}

TEST(DriverExports, ExactlyTheExportListsAndNoneOfTheManagersOwn) {
    std::set<std::string> exported;
    for (const auto& l :
         command_lines(std::string("nm -D --defined-only '") + SQLGATE_TESTDRV + "'")) {
        std::istringstream w(l);
        std::string address, type, name;
        if (!(w >> address >> type >> name) || type == "A")
            continue;
        exported.insert(name.substr(0, name.find('@')));
    }
    EXPECT_EQ(exported, export_list_names());
    void* h = dlopen(SQLGATE_TESTDRV, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(h, nullptr) << dlerror();
    // The driver manager answers these itself.
    for (const char* name : {"SQLGetFunctions",     "SQLNativeSql",       "SQLBrowseConnect",
                             "SQLDescribeParam",    "SQLSetPos",          "SQLBulkOperations",
                             "SQLCopyDesc",         "SQLGetCursorName",   "SQLSetCursorName",
                             "SQLAllocEnv",         "SQLAllocConnect",    "SQLAllocStmt",
                             "SQLFreeEnv",          "SQLFreeConnect",     "SQLError",
                             "SQLTransact",         "SQLSetParam",        "SQLGetConnectOption",
                             "SQLSetConnectOption", "SQLGetStmtOption",   "SQLSetStmtOption",
                             "SQLParamOptions",     "SQLSetScrollOptions"}) {
        EXPECT_EQ(exported.count(name), 0u) << name;
        EXPECT_EQ(dlsym(h, name), nullptr) << name;
    }
    dlclose(h);
}

TEST_F(DriverLoad, TheDriverManagerLoadsAndUnloadsItForAConnection) {
    zt::OdbcEnv odbc(tmp.path());
    std::string out;
    ASSERT_TRUE(odbc.add_driver("Zorva test driver", SQLGATE_TESTDRV, {}, &out)) << out;
    EXPECT_NE(zt::TempDir::read(odbc.odbcinst_ini()).find(SQLGATE_TESTDRV), std::string::npos);
    odbc.add_dsn("zt", "Zorva test driver");
    // The data source names no application: the manager loads the driver, allocates its
    // environment and connection through it, the connect is refused before any engine is
    // opened, and the manager unloads it.
    const int rc =
        zt::run_program({"isql", "-v", "zt", "user", "secret"},
                        odbc.child_env({"SQLGATE_DOUBLE_SCENARIO=" + scenario_}), "", &out);
    EXPECT_NE(rc, 0) << out;
    EXPECT_NE(out.find("Could not SQLConnect"), std::string::npos) << out;
    EXPECT_EQ(lines_of(record_), kOneLoad) << out;
}

} // namespace
