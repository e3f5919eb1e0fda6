// The fixture of the JDBC natives' tests in a real JVM: the simulated driver loaded with
// System.load for the test classes' loader, so the natives of pl.kestrovane.zjdbc.CApi bind by
// their exported names, and called through the class.  The engine simulator reads one scenario
// for the whole process (it reads it on first use); its log and the driver's log are files of
// the process that the tests search.
#pragma once

#include "sqlgate/jdbc/capi_testing.h"
#include "testing/jvm/jvm.h"
#include "testing/odbc_env.h"
#include "testing/temp_dir.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace jdbc_test {

// Rows of the block-fetch table: 13 rows, some values NULL.
inline std::string block_rows() {
    std::string rows;
    for (int i = 1; i <= 13; ++i) {
        const std::string n = std::to_string(i);
        const bool null = i % 5 == 0;
        rows += "row " + n + "|" + (null ? "\\N" : "N" + n) + "|" +
                (null ? "\\N" : "2024-01-" + std::to_string(10 + i)) + "|" +
                (null ? "\\N" : "10:20:" + std::to_string(30 + i)) + "|" +
                (null ? "\\N" : n + ".25") + "\n";
    }
    return rows;
}

inline std::string repeat(const std::string& s, int n) {
    std::string r;
    for (int i = 0; i < n; ++i)
        r += s;
    return r;
}

// The process's scenario: the tables and canned results every test may use.
inline const char* scenario_text() {
    static const std::string text =
        "table GRUPY\nfield KOD 27 length=4\n"
        "table WIERSZE\nfield N 22\nfield NAZWA 27 length=20\nfield DZIEN 21\nfield CZAS 29\n"
        "field CENA 20\n"
        "result select N,NAZWA,DZIEN,CZAS,CENA from @\"WIERSZE\"\n"
        "column N -5\ncolumn NAZWA 20\ncolumn DZIEN -8\ncolumn CZAS -9\ncolumn CENA -6\n" +
        block_rows() +
        "end\n"
        // Texts longer than a decimal column's 64 bytes, cut inside a two-byte character.
        "table DLUGIE\nfield OPIS 27 length=100\nfield KOD 27 length=4\n"
        "result select OPIS from @\"DLUGIE\"\ncolumn OPIS 100\n"
        "row " +
        repeat("\xa7", 40) + "\nrow " + repeat("\xa7", 41) +
        "\nend\n"
        // A number column with a text that is no number.
        "result select KOD from @\"DLUGIE\"\ncolumn KOD 4\nrow 12\nrow abc\nrow 7\nend\n"
        // A 100-byte text and a NULL for the data natives.
        "result select OPIS,KOD from @\"DLUGIE\"\ncolumn OPIS 100\ncolumn KOD 4\n"
        "row " +
        repeat("0123456789", 10) +
        "|\\N\nend\n"
        // The parameter tests: every statement answers an empty result.
        "table PARAM\nfield T 27 length=20\nfield I 22\nfield D 21\nfield C 29\nfield M 36\n"
        "field B 33\n"
        "result select T from @\"PARAM\" where T=:_a\ncolumn T 20\nend\n"
        "result select T from @\"PARAM\" where I=:_a\ncolumn T 20\nend\n"
        "result select T from @\"PARAM\" where D=:_a\ncolumn T 20\nend\n"
        "result select T from @\"PARAM\" where C=:_a\ncolumn T 20\nend\n"
        "result select T from @\"PARAM\" where M=:_a\ncolumn T 20\nend\n"
        "result select T from @\"PARAM\" where B=:_a\ncolumn T 20\nend\n";
    return text.c_str();
}

// A process-wide directory: the scenario, the simulator's log and the driver's log live there.
inline zt::TempDir& process_dir() {
    static zt::TempDir dir;
    return dir;
}

inline std::string read_all(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

// Records of the driver's log holding "zjdbc(".
inline int jdbc_log_records() {
    const std::string log = read_all(process_dir().path() + "/ZorvaBASE/zorva.log");
    int n = 0;
    for (size_t p = log.find("zjdbc("); p != std::string::npos; p = log.find("zjdbc(", p + 1))
        ++n;
    return n;
}

// The simulator's log so far.
inline std::string engine_log() { return read_all(process_dir().path() + "/engine.log"); }

class Natives : public CApiTest {
  protected:
    void SetUp() override {
        zt::TempDir& keep = process_dir();
        static const std::string scenario = keep.write("scenario.txt", scenario_text());
        CApiTest::SetUp();
        dir = std::make_unique<zt::TempDir>();
        // The driver's log stays in the process's directory (its name is chosen once).
        setenv("APPDATA", keep.path().c_str(), 1);
        odbc = std::make_unique<zt::OdbcEnv>(dir->path());
        std::string out;
        ASSERT_TRUE(odbc->add_driver("Zorva simulated driver", SQLGATE_SIMDRV, {}, &out)) << out;
        odbc->add_dsn("sales", "Zorva simulated driver",
                      {{"AS", "1"}, {"ASNAME", "sales"}, {"ASPORT", "6000"}});
        setenv("ZORVA_ENGINESIM", scenario.c_str(), 1);
        setenv("ZORVA_ENGINESIM_LOG", (keep.path() + "/engine.log").c_str(), 1);
        load_driver();
        capi = env->FindClass("pl/kestrovane/zjdbc/CApi");
        ASSERT_NE(capi, nullptr) << jvm_test::take_exception(env);
    }
    void TearDown() override {
        odbc.reset();
        dir.reset();
        CApiTest::TearDown();
    }
    void load_driver() {
        jclass system = env->FindClass("zorva/testing/NativeLoader");
        ASSERT_NE(system, nullptr) << jvm_test::take_exception(env);
        jmethodID load = env->GetStaticMethodID(system, "load", "(Ljava/lang/String;)V");
        jstring path = env->NewStringUTF(SQLGATE_SIMDRV);
        env->CallStaticVoidMethod(system, load, path);
        ASSERT_EQ(jvm_test::take_exception(env), "");
    }
    template <class... A> void call_void(const char* name, const char* sig, A... args) {
        jmethodID m = env->GetStaticMethodID(capi, name, sig);
        ASSERT_NE(m, nullptr) << name << jvm_test::take_exception(env);
        env->CallStaticVoidMethod(capi, m, args...);
        EXPECT_EQ(jvm_test::take_exception(env), "") << name;
    }
    std::string call_string(const char* name, jint index) {
        jmethodID m = env->GetStaticMethodID(capi, name, "(I)Ljava/lang/String;");
        auto s = static_cast<jstring>(env->CallStaticObjectMethod(capi, m, index));
        EXPECT_EQ(jvm_test::take_exception(env), "") << name;
        return s ? jvm_test::utf8_of(env, s) : "(null)";
    }
    jstring str(const char* s) { return s ? env->NewStringUTF(s) : nullptr; }
    std::string element(jobjectArray a, jsize i = 0) {
        auto s = static_cast<jstring>(env->GetObjectArrayElement(a, i));
        return s ? jvm_test::utf8_of(env, s) : "(null)";
    }
    jobjectArray strings(jsize n = 1) {
        return env->NewObjectArray(n, env->FindClass("java/lang/String"), nullptr);
    }
    std::string diag_stmt(jlong stmt) {
        jobjectArray st = strings(), msg = strings();
        call("getDiagRecStmt", "(JI[Ljava/lang/String;[Ljava/lang/String;[I)I", stmt, 1, st, msg,
             static_cast<jintArray>(nullptr));
        return element(st) + " " + element(msg);
    }

    // Environment, connection and one statement through the natives; 0 handles on failure.
    struct Session {
        jlong henv = 0, hdbc = 0, hstmt = 0;
    };
    Session connect() {
        Session s;
        jlongArray h = env->NewLongArray(1);
        EXPECT_EQ(call("sqlAllocEnv", "([J)I", h), 0);
        s.henv = first(h);
        EXPECT_EQ(call("sqlAllocConnect", "(J[J)I", s.henv, h), 0);
        s.hdbc = first(h);
        const jint rc = call(
            "sqlDriverConnect",
            "(JLjava/lang/String;Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;)I", s.hdbc,
            str("DSN=sales"), str("anna"), str("tajne"), static_cast<jstring>(nullptr));
        EXPECT_EQ(rc, 0);
        EXPECT_EQ(call("sqlAllocStmt", "(J[J)I", s.hdbc, h), 0);
        s.hstmt = first(h);
        return s;
    }
    void disconnect(const Session& s) {
        EXPECT_EQ(call("sqlFreeStmt", "(J)I", s.hstmt), 0);
        EXPECT_EQ(call("sqlFreeConnect", "(J)I", s.hdbc), 0);
        EXPECT_EQ(call("sqlFreeEnv", "(J)I", s.henv), 0);
    }

    std::unique_ptr<zt::TempDir> dir;
    std::unique_ptr<zt::OdbcEnv> odbc;
};

} // namespace jdbc_test
