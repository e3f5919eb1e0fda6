// The JDBC natives in a real JVM: the simulated driver loaded with System.load, so the natives
// of pl.kestrovane.zjdbc.CApi bind by their exported names, and called through the class.
#include "sqlgate/jdbc/jdbc_jvm_testing.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sql.h>
#include <sqlext.h>

#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using jdbc_test::Natives;

TEST_F(Natives, ConstantsAndStateTable) {
    EXPECT_EQ(call("version", "()I"), 1);
    EXPECT_EQ(call("getSQLLENSizeCApi", "()I"), 8);
    EXPECT_EQ(call("link", "(Ljava/lang/String;)I", str("/nowhere/x.jar")), 0);
    EXPECT_EQ(call_string("getSqlState", 85), "HY000");
    EXPECT_EQ(call_string("getSqlState", -1), "HY000");
    EXPECT_EQ(call_string("getSqlState", 1000), "HY000");
    EXPECT_NE(call_string("getSqlMsgText", 35), "(null)");
    EXPECT_NE(call_string("getSqlMsgText", 1000), "(null)");
}

// A connection through the natives: connect, a catalog call with the JDBC columns, its
// description, an empty result set of 31 columns and a refused one of 39 with its diagnostic.
TEST_F(Natives, ConnectCatalogAndDiagnostics) {
    jlongArray h = env->NewLongArray(1);
    ASSERT_EQ(call("sqlAllocEnv", "([J)I", h), 0);
    const jlong henv = first(h);
    ASSERT_EQ(call("sqlAllocConnect", "(J[J)I", henv, h), 0);
    const jlong hdbc = first(h);
    // "UTF8=0" in the string is overridden; the user replaces the string's UID.
    const jint connected =
        call("sqlDriverConnect",
             "(JLjava/lang/String;Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;)I", hdbc,
             str("DSN=sales;UID=nobody;UTF8=0"), str("anna"), str("tajne"),
             static_cast<jstring>(nullptr));
    if (connected != 0) {
        jobjectArray st = strings(), msg = strings();
        jintArray nat = env->NewIntArray(1);
        call("getDiagRecDbc", "(JI[Ljava/lang/String;[Ljava/lang/String;[I)I", hdbc, 1, st, msg,
             nat);
        FAIL() << "connect: " << connected << " " << element(st) << " " << element(msg);
    }
    EXPECT_EQ(call("sqlConnectIsValid", "(JI)I", hdbc, 5), 0);
    ASSERT_EQ(call("sqlAllocStmt", "(J[J)I", hdbc, h), 0);
    const jlong hstmt = first(h);
    const char* kTablesSig = "(JLjava/lang/String;Ljava/lang/String;Ljava/lang/String;"
                             "Ljava/lang/String;)I";
    ASSERT_EQ(call("sqlTables", kTablesSig, hstmt, str(nullptr), str(nullptr), str("GRUPY"),
                   str(nullptr)),
              0);
    EXPECT_EQ(call("sqlNumResultCols", "(J)I", hstmt), 10);
    jobjectArray name = strings();
    jintArray info = env->NewIntArray(4);
    EXPECT_EQ(call("sqlDescribeCol", "(JI[Ljava/lang/String;[I)I", hstmt, 3, name, info), 0);
    EXPECT_EQ(element(name), "TABLE_NAME");
    EXPECT_EQ(call("sqlCloseCursor", "(J)I", hstmt), 0);
    ASSERT_EQ(call("sqlColumns", kTablesSig, hstmt, str(nullptr), str(nullptr), str("GRUPY"),
                   str(nullptr)),
              0);
    EXPECT_EQ(call("sqlNumResultCols", "(J)I", hstmt), 24);
    EXPECT_EQ(call("sqlCloseCursor", "(J)I", hstmt), 0);

    jintArray kinds = env->NewIntArray(39);
    std::vector<jint> k(39, 1);
    env->SetIntArrayRegion(kinds, 0, 39, k.data());
    jintArray some = env->NewIntArray(31);
    env->SetIntArrayRegion(some, 0, 31, k.data());
    const jint empty = call("sqlEmptyResultSet", "(J[I)I", hstmt, some);
    if (empty != 0) {
        jobjectArray st = strings(), msg = strings();
        call("getDiagRecStmt", "(JI[Ljava/lang/String;[Ljava/lang/String;[I)I", hstmt, 1, st, msg,
             static_cast<jintArray>(nullptr));
        ADD_FAILURE() << "empty: " << empty << " " << element(st) << " " << element(msg);
    }
    EXPECT_EQ(call("sqlNumResultCols", "(J)I", hstmt), 31);
    EXPECT_EQ(call("sqlCloseCursor", "(J)I", hstmt), 0);
    EXPECT_EQ(call("sqlEmptyResultSet", "(J[I)I", hstmt, kinds), -1);
    jobjectArray state = strings(), message = strings();
    jintArray native = env->NewIntArray(1);
    const char* kDiagSig = "(JI[Ljava/lang/String;[Ljava/lang/String;[I)I";
    EXPECT_EQ(call("getDiagRecStmt", kDiagSig, hstmt, 1, state, message, native), 0);
    EXPECT_EQ(element(state), "HY000");
    EXPECT_EQ(
        call("getDiagRecStmt", kDiagSig, hstmt, 2, state, message, static_cast<jintArray>(nullptr)),
        -3);
    EXPECT_EQ(element(state), "");

    EXPECT_EQ(call("sqlFreeConnect", "(J)I", hdbc), 0);
    EXPECT_EQ(call("sqlFreeEnv", "(J)I", henv), 0);
}

// A connection without an engine: the liveness check fails with 08003; freeing it frees the
// handle.
TEST_F(Natives, UnconnectedConnectionIsCheckedAndFreed) {
    jlongArray h = env->NewLongArray(1);
    ASSERT_EQ(call("sqlAllocEnv", "([J)I", h), 0);
    const jlong henv = first(h);
    ASSERT_EQ(call("sqlAllocConnect", "(J[J)I", henv, h), 0);
    const jlong hdbc = first(h);
    EXPECT_EQ(call("sqlConnectIsValid", "(JI)I", hdbc, 1), -1);
    jobjectArray state = strings(), message = strings();
    jintArray native = env->NewIntArray(1);
    EXPECT_EQ(call("getDiagRecDbc", "(JI[Ljava/lang/String;[Ljava/lang/String;[I)I", hdbc, 1, state,
                   message, native),
              0);
    EXPECT_EQ(element(state), "08003");
    EXPECT_EQ(call("sqlFreeConnect", "(J)I", hdbc), 0);
    EXPECT_EQ(call("sqlConnectIsValid", "(JI)I", hdbc, 1), -4); // the handle is gone
    EXPECT_EQ(call("sqlFreeEnv", "(J)I", henv), 0);
}

// The catalog natives give the codes and result columns of the driver's own functions called
// with the same arguments (null names as no texts).
TEST_F(Natives, CatalogNativesAnswerAsTheirFunctions) {
    jlongArray h = env->NewLongArray(1);
    ASSERT_EQ(call("sqlAllocEnv", "([J)I", h), 0);
    const jlong henv = first(h);
    ASSERT_EQ(call("sqlAllocConnect", "(J[J)I", henv, h), 0);
    const jlong hdbc = first(h);
    ASSERT_EQ(call("sqlDriverConnect",
                   "(JLjava/lang/String;Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;)I",
                   hdbc, str("DSN=sales"), str("anna"), str("tajne"),
                   static_cast<jstring>(nullptr)),
              0);
    ASSERT_EQ(call("sqlAllocStmt", "(J[J)I", hdbc, h), 0);
    const jlong native_stmt = first(h);
    ASSERT_EQ(call("sqlAllocStmt", "(J[J)I", hdbc, h), 0);
    const jlong direct_stmt = first(h);
    void* driver = dlopen(SQLGATE_SIMDRV, RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(driver, nullptr);
    using Three = SQLRETURN (*)(SQLHSTMT, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT, SQLCHAR*,
                                SQLSMALLINT);
    using Stats = SQLRETURN (*)(SQLHSTMT, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT, SQLCHAR*,
                                SQLSMALLINT, SQLUSMALLINT, SQLUSMALLINT);
    using Cols = SQLRETURN (*)(SQLHSTMT, SQLSMALLINT*);
    using Close = SQLRETURN (*)(SQLHSTMT, SQLUSMALLINT);
    auto columns = reinterpret_cast<Cols>(dlsym(driver, "SQLNumResultCols"));
    auto close = reinterpret_cast<Close>(dlsym(driver, "SQLFreeStmt"));
    auto d = reinterpret_cast<SQLHSTMT>(static_cast<uintptr_t>(direct_stmt));
    auto code = [](SQLRETURN rc) {
        return rc == SQL_SUCCESS             ? 0
               : rc == SQL_SUCCESS_WITH_INFO ? -2
               : rc == SQL_NO_DATA           ? -3
               : rc == SQL_ERROR             ? -1
               : rc == SQL_INVALID_HANDLE    ? -4
                                             : -7;
    };
    const char* kThree = "(JLjava/lang/String;Ljava/lang/String;Ljava/lang/String;)I";
    SQLCHAR grupy[] = "GRUPY";
    struct Case {
        const char* what;
        std::function<jint()> native;
        std::function<SQLRETURN()> direct;
    } cases[] = {
        {"primary keys, no names",
         [&] {
             return call("sqlPrimaryKeys", kThree, native_stmt, str(nullptr), str(nullptr),
                         str(nullptr));
         },
         [&] {
             return reinterpret_cast<Three>(dlsym(driver, "SQLPrimaryKeys"))(
                 d, nullptr, SQL_NTS, nullptr, SQL_NTS, nullptr, SQL_NTS);
         }},
        {"primary keys",
         [&] {
             return call("sqlPrimaryKeys", kThree, native_stmt, str(nullptr), str(nullptr),
                         str("GRUPY"));
         },
         [&] {
             return reinterpret_cast<Three>(dlsym(driver, "SQLPrimaryKeys"))(
                 d, nullptr, SQL_NTS, nullptr, SQL_NTS, grupy, SQL_NTS);
         }},
        {"table privileges",
         [&] {
             return call("sqlTablePrivileges", kThree, native_stmt, str(nullptr), str(nullptr),
                         str("GRUPY"));
         },
         [&] {
             return reinterpret_cast<Three>(dlsym(driver, "SQLTablePrivileges"))(
                 d, nullptr, SQL_NTS, nullptr, SQL_NTS, grupy, SQL_NTS);
         }},
        {"statistics, unique, quick",
         [&] {
             return call("sqlStatistics",
                         "(JLjava/lang/String;Ljava/lang/String;Ljava/lang/String;ZZ)I",
                         native_stmt, str(nullptr), str(nullptr), str("GRUPY"), JNI_TRUE, JNI_TRUE);
         },
         [&] {
             return reinterpret_cast<Stats>(dlsym(driver, "SQLStatistics"))(
                 d, nullptr, SQL_NTS, nullptr, SQL_NTS, grupy, SQL_NTS, SQL_INDEX_UNIQUE,
                 SQL_QUICK);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const jint n = c.native();
        const SQLRETURN rc = c.direct();
        EXPECT_EQ(n, code(rc));
        SQLSMALLINT want = -1;
        columns(d, &want);
        EXPECT_EQ(call("sqlNumResultCols", "(J)I", native_stmt), rc == SQL_SUCCESS ? want : -1);
        close(d, SQL_CLOSE);
        call("sqlCloseCursor", "(J)I", native_stmt);
    }
    dlclose(driver);
    EXPECT_EQ(call("sqlFreeStmt", "(J)I", native_stmt), 0);
    EXPECT_EQ(call("sqlFreeStmt", "(J)I", direct_stmt), 0);
    EXPECT_EQ(call("sqlFreeConnect", "(J)I", hdbc), 0);
    EXPECT_EQ(call("sqlFreeEnv", "(J)I", henv), 0);
}

// Null arrays and lengths beyond the array give -7 and call nothing.
TEST_F(Natives, NullArraysAndBadLengths) {
    EXPECT_EQ(call("sqlAllocEnv", "([J)I", static_cast<jlongArray>(nullptr)), -7);
    EXPECT_EQ(call("sqlDriverConnect",
                   "(JLjava/lang/String;Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;)I",
                   jlong{0}, str(nullptr), str(nullptr), str(nullptr), str(nullptr)),
              -7);
    jbyteArray bytes = env->NewByteArray(4);
    EXPECT_EQ(call("sqlPutDataBinary", "(J[BI)I", jlong{0}, bytes, 5), -7);
    EXPECT_EQ(call("sqlPutDataBinary", "(J[BI)I", jlong{0}, bytes, -1), -7);
    jcharArray chars = env->NewCharArray(2);
    EXPECT_EQ(call("sqlPutDataWChar", "(J[CI)I", jlong{0}, chars, 3), -7);
    EXPECT_EQ(call("getDiagRecDbc", "(JI[Ljava/lang/String;[Ljava/lang/String;[I)I", jlong{0}, 1,
                   strings(), strings(), static_cast<jintArray>(nullptr)),
              -7);
    // An invalid handle maps to -4.
    EXPECT_EQ(call("sqlNumResultCols", "(J)I", jlong{12345}), -4);
}

// The driver exports every native the class declares.
TEST(NativeExports, TheDriverExportsTheNatives) {
    std::ifstream list(SQLGATE_JDBC_EXPORTS);
    std::vector<std::string> names;
    for (std::string l; std::getline(list, l);)
        if (!l.empty())
            names.push_back(l);
    EXPECT_EQ(names.size(), 71u);
    std::string out;
    ASSERT_EQ(zt::run_program({"nm", "-D", "--defined-only", SQLGATE_DRIVER}, {}, "", &out), 0);
    std::istringstream in(out);
    std::set<std::string> defined;
    for (std::string a, t, n; in >> a >> t >> n;)
        defined.insert(n.substr(0, n.find('@')));
    for (const std::string& n : names)
        EXPECT_EQ(defined.count(n), 1u) << n;
}

} // namespace
