// The driver as a shared library: its load and unload steps in order (through the engine
// half's double and its record), nothing left behind after a hundred loads, a heap and
// functions of its own beside libodbc.so and libbasekit.so, exactly its export lists, and the
// driver manager loading it for a connection, and every entry point of the driver refusing a
// freed or unknown handle.
#include "platform/file_version.h"
#include "sqlgate/odbc_headers.h"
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

#include <sqlucode.h>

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

// Every ODBC entry point of the driver, called by hand as an application that bypasses the
// driver manager would call it.  `kinds` names the handles it takes: E environment,
// D connection, S statement, X descriptor; a call of several kinds gets the handle type too.
// The other arguments are sound, so only the handle can be refused.
struct EntryCall {
    const char* name;
    const char* kinds;
    SQLRETURN (*call)(void* fn, SQLSMALLINT type, SQLHANDLE h);
};

char g_text[256];
SQLWCHAR g_wide[256];
SQLSMALLINT g_short;
SQLINTEGER g_int;
SQLLEN g_len;
SQLULEN g_ulen;
SQLUSMALLINT g_status[4];
SQLPOINTER g_ptr;
SQLHANDLE g_out;
#define N (SQLCHAR*)g_text
#define W g_wide

#define CALL(fn, ...)                                                                          \
    [](void* f, SQLSMALLINT t, SQLHANDLE h) -> SQLRETURN {                                      \
        (void)t;                                                                                \
        return reinterpret_cast<decltype(&::fn)>(f)(__VA_ARGS__);                               \
    }
#define CAT3(fn, T) CALL(fn, h, T, 0, T, 0, T, 0)
#define CAT4(fn, T) CALL(fn, h, T, 0, T, 0, T, 0, T, 0)

const EntryCall kEntryCalls[] = {
    {"SQLAllocHandle", "ED", CALL(SQLAllocHandle, t == SQL_HANDLE_ENV ? SQL_HANDLE_DBC : SQL_HANDLE_STMT, h, &g_out)},
    {"SQLBindCol", "S", CALL(SQLBindCol, h, 1, SQL_C_CHAR, g_text, 16, &g_len)},
    {"SQLBindParameter", "S", CALL(SQLBindParameter, h, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_CHAR, 8, 0, g_text, 16, &g_len)},
    {"SQLCancel", "S", CALL(SQLCancel, h)},
    {"SQLCloseCursor", "S", CALL(SQLCloseCursor, h)},
    {"SQLColAttribute", "S", CALL(SQLColAttribute, h, 1, SQL_DESC_NAME, g_text, 16, &g_short, &g_len)},
    {"SQLColAttributeW", "S", CALL(SQLColAttributeW, h, 1, SQL_DESC_NAME, g_wide, 16, &g_short, &g_len)},
    {"SQLColumnPrivileges", "S", CAT4(SQLColumnPrivileges, N)},
    {"SQLColumnPrivilegesW", "S", CAT4(SQLColumnPrivilegesW, W)},
    {"SQLColumns", "S", CAT4(SQLColumns, N)},
    {"SQLColumnsW", "S", CAT4(SQLColumnsW, W)},
    {"SQLConnect", "D", CAT3(SQLConnect, N)},
    {"SQLConnectW", "D", CAT3(SQLConnectW, W)},
    {"SQLDescribeCol", "S", CALL(SQLDescribeCol, h, 1, N, 16, &g_short, &g_short, &g_ulen, &g_short, &g_short)},
    {"SQLDescribeColW", "S", CALL(SQLDescribeColW, h, 1, W, 16, &g_short, &g_short, &g_ulen, &g_short, &g_short)},
    {"SQLDisconnect", "D", CALL(SQLDisconnect, h)},
    {"SQLDriverConnect", "D", CALL(SQLDriverConnect, h, nullptr, N, 0, N, 16, &g_short, SQL_DRIVER_NOPROMPT)},
    {"SQLDriverConnectW", "D", CALL(SQLDriverConnectW, h, nullptr, W, 0, W, 16, &g_short, SQL_DRIVER_NOPROMPT)},
    {"SQLEndTran", "ED", CALL(SQLEndTran, t, h, SQL_COMMIT)},
    {"SQLExecDirect", "S", CALL(SQLExecDirect, h, N, 0)},
    {"SQLExecDirectW", "S", CALL(SQLExecDirectW, h, W, 0)},
    {"SQLExecute", "S", CALL(SQLExecute, h)},
    {"SQLExtendedFetch", "S", CALL(SQLExtendedFetch, h, SQL_FETCH_NEXT, 0, &g_ulen, g_status)},
    {"SQLFetch", "S", CALL(SQLFetch, h)},
    {"SQLFetchScroll", "S", CALL(SQLFetchScroll, h, SQL_FETCH_NEXT, 0)},
    {"SQLForeignKeys", "S", CALL(SQLForeignKeys, h, N, 0, N, 0, N, 0, N, 0, N, 0, N, 0)},
    {"SQLForeignKeysW", "S", CALL(SQLForeignKeysW, h, W, 0, W, 0, W, 0, W, 0, W, 0, W, 0)},
    {"SQLFreeHandle", "EDSX", CALL(SQLFreeHandle, t, h)},
    {"SQLFreeStmt", "S", CALL(SQLFreeStmt, h, SQL_CLOSE)},
    {"SQLGetConnectAttr", "D", CALL(SQLGetConnectAttr, h, SQL_ATTR_ACCESS_MODE, &g_int, 4, &g_int)},
    {"SQLGetConnectAttrW", "D", CALL(SQLGetConnectAttrW, h, SQL_ATTR_ACCESS_MODE, &g_int, 4, &g_int)},
    {"SQLGetData", "S", CALL(SQLGetData, h, 1, SQL_C_CHAR, g_text, 16, &g_len)},
    {"SQLGetDescField", "X", CALL(SQLGetDescField, h, 0, SQL_DESC_COUNT, &g_short, 2, &g_int)},
    {"SQLGetDescFieldW", "X", CALL(SQLGetDescFieldW, h, 0, SQL_DESC_COUNT, &g_short, 2, &g_int)},
    {"SQLGetDescRec", "X", CALL(SQLGetDescRec, h, 1, N, 16, &g_short, &g_short, &g_short, &g_len, &g_short, &g_short, &g_short)},
    {"SQLGetDescRecW", "X", CALL(SQLGetDescRecW, h, 1, W, 16, &g_short, &g_short, &g_short, &g_len, &g_short, &g_short, &g_short)},
    {"SQLGetDiagField", "EDSX", CALL(SQLGetDiagField, t, h, 1, SQL_DIAG_NATIVE, &g_int, 4, &g_short)},
    {"SQLGetDiagFieldW", "EDSX", CALL(SQLGetDiagFieldW, t, h, 1, SQL_DIAG_NATIVE, &g_int, 4, &g_short)},
    {"SQLGetDiagRec", "EDSX", CALL(SQLGetDiagRec, t, h, 1, N, &g_int, N + 8, 64, &g_short)},
    {"SQLGetDiagRecW", "EDSX", CALL(SQLGetDiagRecW, t, h, 1, W, &g_int, W + 8, 64, &g_short)},
    // The handle is told before the record number and the buffer length.
    {"SQLGetDiagRec", "EDSX", CALL(SQLGetDiagRec, t, h, 0, N, &g_int, N + 8, 64, &g_short)},
    {"SQLGetDiagRecW", "EDSX", CALL(SQLGetDiagRecW, t, h, 1, W, &g_int, W + 8, -1, &g_short)},
    {"SQLGetEnvAttr", "E", CALL(SQLGetEnvAttr, h, SQL_ATTR_ODBC_VERSION, &g_int, 4, &g_int)},
    {"SQLGetInfo", "D", CALL(SQLGetInfo, h, SQL_DBMS_NAME, g_text, 16, &g_short)},
    {"SQLGetInfoW", "D", CALL(SQLGetInfoW, h, SQL_DBMS_NAME, g_wide, 16, &g_short)},
    {"SQLGetStmtAttr", "S", CALL(SQLGetStmtAttr, h, SQL_ATTR_ROW_ARRAY_SIZE, &g_ulen, 8, &g_int)},
    {"SQLGetStmtAttrW", "S", CALL(SQLGetStmtAttrW, h, SQL_ATTR_ROW_ARRAY_SIZE, &g_ulen, 8, &g_int)},
    {"SQLGetTypeInfo", "S", CALL(SQLGetTypeInfo, h, SQL_ALL_TYPES)},
    {"SQLGetTypeInfoW", "S", CALL(SQLGetTypeInfoW, h, SQL_ALL_TYPES)},
    {"SQLMoreResults", "S", CALL(SQLMoreResults, h)},
    {"SQLNumParams", "S", CALL(SQLNumParams, h, &g_short)},
    {"SQLNumResultCols", "S", CALL(SQLNumResultCols, h, &g_short)},
    {"SQLParamData", "S", CALL(SQLParamData, h, &g_ptr)},
    {"SQLPrepare", "S", CALL(SQLPrepare, h, N, 0)},
    {"SQLPrepareW", "S", CALL(SQLPrepareW, h, W, 0)},
    {"SQLPrimaryKeys", "S", CAT3(SQLPrimaryKeys, N)},
    {"SQLPrimaryKeysW", "S", CAT3(SQLPrimaryKeysW, W)},
    {"SQLProcedureColumns", "S", CAT4(SQLProcedureColumns, N)},
    {"SQLProcedureColumnsW", "S", CAT4(SQLProcedureColumnsW, W)},
    {"SQLProcedures", "S", CAT3(SQLProcedures, N)},
    {"SQLProceduresW", "S", CAT3(SQLProceduresW, W)},
    {"SQLPutData", "S", CALL(SQLPutData, h, g_text, 0)},
    {"SQLRowCount", "S", CALL(SQLRowCount, h, &g_len)},
    {"SQLSetConnectAttr", "D", CALL(SQLSetConnectAttr, h, SQL_ATTR_ACCESS_MODE, (SQLPOINTER)SQL_MODE_READ_ONLY, 0)},
    {"SQLSetConnectAttrW", "D", CALL(SQLSetConnectAttrW, h, SQL_ATTR_ACCESS_MODE, (SQLPOINTER)SQL_MODE_READ_ONLY, 0)},
    {"SQLSetDescField", "X", CALL(SQLSetDescField, h, 1, SQL_DESC_OCTET_LENGTH, (SQLPOINTER)8, 0)},
    {"SQLSetDescFieldW", "X", CALL(SQLSetDescFieldW, h, 1, SQL_DESC_OCTET_LENGTH, (SQLPOINTER)8, 0)},
    {"SQLSetDescRec", "X", CALL(SQLSetDescRec, h, 1, SQL_C_CHAR, 0, 8, 0, 0, g_text, &g_len, &g_len)},
    {"SQLSetEnvAttr", "E", CALL(SQLSetEnvAttr, h, SQL_ATTR_ODBC_VERSION, (SQLPOINTER)SQL_OV_ODBC3, 0)},
    {"SQLSetStmtAttr", "S", CALL(SQLSetStmtAttr, h, SQL_ATTR_ROW_ARRAY_SIZE, (SQLPOINTER)1, 0)},
    {"SQLSetStmtAttrW", "S", CALL(SQLSetStmtAttrW, h, SQL_ATTR_ROW_ARRAY_SIZE, (SQLPOINTER)1, 0)},
    {"SQLSpecialColumns", "S", CALL(SQLSpecialColumns, h, SQL_BEST_ROWID, N, 0, N, 0, N, 0, SQL_SCOPE_CURROW, SQL_NULLABLE)},
    {"SQLSpecialColumnsW", "S", CALL(SQLSpecialColumnsW, h, SQL_BEST_ROWID, W, 0, W, 0, W, 0, SQL_SCOPE_CURROW, SQL_NULLABLE)},
    {"SQLStatistics", "S", CALL(SQLStatistics, h, N, 0, N, 0, N, 0, SQL_INDEX_ALL, SQL_QUICK)},
    {"SQLStatisticsW", "S", CALL(SQLStatisticsW, h, W, 0, W, 0, W, 0, SQL_INDEX_ALL, SQL_QUICK)},
    {"SQLTablePrivileges", "S", CAT3(SQLTablePrivileges, N)},
    {"SQLTablePrivilegesW", "S", CAT3(SQLTablePrivilegesW, W)},
    {"SQLTables", "S", CAT4(SQLTables, N)},
    {"SQLTablesW", "S", CAT4(SQLTablesW, W)},
};

#undef CAT4
#undef CAT3
#undef CALL
#undef W
#undef N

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

// The whole driver, called without the driver manager: every entry point refuses a handle that
// was freed, a null handle and one beyond the handle table, of each kind it takes, with
// SQL_INVALID_HANDLE, and leaves its output handle alone.
TEST(DriverEntryPoints, EveryOneRefusesAFreedOrUnknownHandle) {
    void* drv = dlopen(SQLGATE_DRIVER, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(drv, nullptr) << dlerror();
    auto alloc = reinterpret_cast<decltype(&::SQLAllocHandle)>(dlsym(drv, "SQLAllocHandle"));
    auto free_handle = reinterpret_cast<decltype(&::SQLFreeHandle)>(dlsym(drv, "SQLFreeHandle"));
    ASSERT_NE(alloc, nullptr);
    ASSERT_NE(free_handle, nullptr);
    SQLHANDLE env = nullptr, dbc = nullptr, stmt = nullptr, desc = nullptr;
    ASSERT_EQ(alloc(SQL_HANDLE_ENV, nullptr, &env), SQL_SUCCESS);
    ASSERT_EQ(alloc(SQL_HANDLE_DBC, env, &dbc), SQL_SUCCESS);
    ASSERT_EQ(alloc(SQL_HANDLE_STMT, dbc, &stmt), SQL_SUCCESS);
    ASSERT_EQ(alloc(SQL_HANDLE_DESC, dbc, &desc), SQL_SUCCESS);
    // A statement's own row descriptor goes with it.
    SQLHANDLE ird = nullptr;
    auto get_stmt_attr =
        reinterpret_cast<decltype(&::SQLGetStmtAttr)>(dlsym(drv, "SQLGetStmtAttr"));
    ASSERT_EQ(get_stmt_attr(stmt, SQL_ATTR_IMP_ROW_DESC, &ird, 0, nullptr), SQL_SUCCESS);
    ASSERT_EQ(free_handle(SQL_HANDLE_DESC, desc), SQL_SUCCESS);
    ASSERT_EQ(free_handle(SQL_HANDLE_STMT, stmt), SQL_SUCCESS);
    ASSERT_EQ(free_handle(SQL_HANDLE_DBC, dbc), SQL_SUCCESS);
    ASSERT_EQ(free_handle(SQL_HANDLE_ENV, env), SQL_SUCCESS);

    struct Kind {
        char letter;
        SQLSMALLINT type;
        std::vector<SQLHANDLE> handles;
    };
    auto beyond = [](uintptr_t type_field) {
        return reinterpret_cast<SQLHANDLE>(type_field << 20 | 0xFFFFF);
    };
    const Kind kinds[] = {
        {'E', SQL_HANDLE_ENV, {env, nullptr, beyond(1)}},
        {'D', SQL_HANDLE_DBC, {dbc, nullptr, beyond(2)}},
        {'S', SQL_HANDLE_STMT, {stmt, nullptr, beyond(3)}},
        {'X', SQL_HANDLE_DESC, {desc, ird, nullptr, beyond(4)}},
    };
    for (const EntryCall& e : kEntryCalls) {
        void* fn = dlsym(drv, e.name);
        ASSERT_NE(fn, nullptr) << e.name;
        for (const Kind& k : kinds) {
            if (!strchr(e.kinds, k.letter))
                continue;
            for (SQLHANDLE h : k.handles) {
                g_out = reinterpret_cast<SQLHANDLE>(0x5a5a);
                EXPECT_EQ(e.call(fn, k.type, h), SQL_INVALID_HANDLE)
                    << e.name << " with handle " << h << " of type " << k.type;
                EXPECT_EQ(g_out, reinterpret_cast<SQLHANDLE>(0x5a5a)) << e.name;
            }
        }
    }
    // Each entry point of the export lists is in the table.
    std::set<std::string> listed;
    for (const EntryCall& e : kEntryCalls)
        listed.insert(e.name);
    for (const std::string& name : export_list_names()) {
        if (name.rfind("SQL", 0) == 0) {
            EXPECT_EQ(listed.count(name), 1u) << name << " is not called with a bad handle";
        }
    }
    dlclose(drv);
}

// A statement of a connection that was never connected, called without the driver manager
// (which refuses to make one): every entry point that works on it fails with 08003 and
// SQL_ERROR, whatever the statement text; only its release and the reading of its
// diagnostics and attributes work, so that the application can see why and free it.
TEST(DriverEntryPoints, EveryOneRefusesAStatementOfAnUnconnectedConnection) {
    void* drv = dlopen(SQLGATE_DRIVER, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(drv, nullptr) << dlerror();
    auto alloc = reinterpret_cast<decltype(&::SQLAllocHandle)>(dlsym(drv, "SQLAllocHandle"));
    auto free_handle = reinterpret_cast<decltype(&::SQLFreeHandle)>(dlsym(drv, "SQLFreeHandle"));
    auto free_stmt = reinterpret_cast<decltype(&::SQLFreeStmt)>(dlsym(drv, "SQLFreeStmt"));
    auto diag = reinterpret_cast<decltype(&::SQLGetDiagRec)>(dlsym(drv, "SQLGetDiagRec"));
    auto prepare = reinterpret_cast<decltype(&::SQLPrepare)>(dlsym(drv, "SQLPrepare"));
    auto exec_direct = reinterpret_cast<decltype(&::SQLExecDirect)>(dlsym(drv, "SQLExecDirect"));
    auto prepare_w = reinterpret_cast<decltype(&::SQLPrepareW)>(dlsym(drv, "SQLPrepareW"));
    auto exec_direct_w =
        reinterpret_cast<decltype(&::SQLExecDirectW)>(dlsym(drv, "SQLExecDirectW"));
    ASSERT_TRUE(alloc && free_handle && free_stmt && diag && prepare && exec_direct &&
                prepare_w && exec_direct_w);
    SQLHANDLE env = nullptr, dbc = nullptr, stmt = nullptr;
    ASSERT_EQ(alloc(SQL_HANDLE_ENV, nullptr, &env), SQL_SUCCESS);
    ASSERT_EQ(alloc(SQL_HANDLE_DBC, env, &dbc), SQL_SUCCESS);
    ASSERT_EQ(alloc(SQL_HANDLE_STMT, dbc, &stmt), SQL_SUCCESS);
    // The first diagnostic of the statement: its state, or what went wrong reading it.
    auto state = [&]() -> std::string {
        SQLCHAR s[6] = {};
        SQLCHAR text[512];
        SQLINTEGER native = 0;
        SQLSMALLINT length = 0;
        const SQLRETURN rc = diag(SQL_HANDLE_STMT, stmt, 1, s, &native, text, sizeof text, &length);
        if (rc != SQL_SUCCESS)
            return "SQLGetDiagRec rc=" + std::to_string(rc);
        return reinterpret_cast<char*>(s);
    };
    const std::set<std::string> kept = {"SQLFreeHandle",   "SQLFreeStmt",      "SQLGetDiagRec",
                                        "SQLGetDiagRecW",  "SQLGetDiagField",  "SQLGetDiagFieldW",
                                        "SQLGetStmtAttr",  "SQLGetStmtAttrW"};
    for (const EntryCall& e : kEntryCalls) {
        if (!strchr(e.kinds, 'S') || kept.count(e.name))
            continue;
        void* fn = dlsym(drv, e.name);
        ASSERT_NE(fn, nullptr) << e.name;
        EXPECT_EQ(e.call(fn, SQL_HANDLE_STMT, stmt), SQL_ERROR) << e.name;
        EXPECT_EQ(state(), "08003") << e.name;
    }
    // The statement texts that reached the engine's parts: none, and one that names a table.
    for (const char* text : {"", "SELECT a FROM t"}) {
        SCOPED_TRACE(text);
        SQLCHAR* t = reinterpret_cast<SQLCHAR*>(const_cast<char*>(text));
        std::vector<SQLWCHAR> wide(text, text + strlen(text) + 1);
        EXPECT_EQ(prepare(stmt, t, SQL_NTS), SQL_ERROR);
        EXPECT_EQ(state(), "08003");
        EXPECT_EQ(exec_direct(stmt, t, SQL_NTS), SQL_ERROR);
        EXPECT_EQ(state(), "08003");
        EXPECT_EQ(prepare_w(stmt, wide.data(), SQL_NTS), SQL_ERROR);
        EXPECT_EQ(state(), "08003");
        EXPECT_EQ(exec_direct_w(stmt, wide.data(), SQL_NTS), SQL_ERROR);
        EXPECT_EQ(state(), "08003");
    }
    auto get_attr = reinterpret_cast<decltype(&::SQLGetStmtAttr)>(dlsym(drv, "SQLGetStmtAttr"));
    SQLULEN rows = 0;
    EXPECT_EQ(get_attr(stmt, SQL_ATTR_ROW_ARRAY_SIZE, &rows, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(rows, 1u);
    for (SQLUSMALLINT option : {SQL_CLOSE, SQL_UNBIND, SQL_RESET_PARAMS})
        EXPECT_EQ(free_stmt(stmt, option), SQL_SUCCESS) << option;
    EXPECT_EQ(free_handle(SQL_HANDLE_STMT, stmt), SQL_SUCCESS);
    EXPECT_EQ(free_handle(SQL_HANDLE_DBC, dbc), SQL_SUCCESS);
    EXPECT_EQ(free_handle(SQL_HANDLE_ENV, env), SQL_SUCCESS);
    dlclose(drv);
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
