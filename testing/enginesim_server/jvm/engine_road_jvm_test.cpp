// The road from Java: the JDBC natives of the real driver, loaded into a real JVM, reach the
// real evaluation host the driver starts, which logs in to the simserver program; the engine
// simulator answers from the model.  Connect, prepare, bind a parameter, then fetch the rows in
// row arrays of the fetch size.
#include "sqlgate/jdbc/capi_testing.h"
#include "testing/end_check.h"
#include "testing/enginesim/enginesim_log_testing.h"
#include "testing/jvm/jvm.h"
#include "testing/odbc_env.h"
#include "testing/simserver/program_testing.h"
#include "testing/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using enginesim::log_kinds;

int count_lines(const std::string& path, const std::string& part) {
    int n = 0;
    std::ifstream in(path);
    for (std::string l; std::getline(in, l);)
        n += l.find(part) != std::string::npos;
    return n;
}

class JvmRoad : public jdbc_test::CApiTest {
  protected:
    void SetUp() override {
        CApiTest::SetUp();
        std::string rows;
        for (int i = 1; i <= 13; ++i)
            rows += "row " + std::to_string(i) + "|N" + std::to_string(i) + "\n";
        log = tmp.file("engine.log");
        std::vector<std::string> params{
            "model=" +
                tmp.write("model.txt", "table WIERSZE\nfield N 22\nfield NAZWA 27 length=20\n"
                                       "result select N,NAZWA from @\"WIERSZE\" where N>:_a\n"
                                       "column N -5\ncolumn NAZWA 20\n" +
                                           rows + "end\n"),
            "log=" + log, "apps=sales"};
        for (const std::string& p : more)
            params.push_back(p);
        server = std::make_unique<simserver::Program>("engine_road", params);
        ASSERT_NE(server->port, 0);
        odbc = std::make_unique<zt::OdbcEnv>(tmp.path());
        std::string out;
        ASSERT_TRUE(odbc->add_driver("Zorva driver", SQLGATE_DRIVER, {}, &out)) << out;
        odbc->add_dsn("sales", "Zorva driver",
                      {{"AS", "1"},
                       {"ASNAME", "sales"},
                       {"ASADDRESS", "127.0.0.1"},
                       {"ASPORT", std::to_string(server->port)}});
        jclass loader = env->FindClass("zorva/testing/NativeLoader");
        ASSERT_NE(loader, nullptr) << jvm_test::take_exception(env);
        env->CallStaticVoidMethod(loader,
                                  env->GetStaticMethodID(loader, "load", "(Ljava/lang/String;)V"),
                                  env->NewStringUTF(SQLGATE_DRIVER));
        ASSERT_EQ(jvm_test::take_exception(env), "");
        capi = env->FindClass("pl/kestrovane/zjdbc/CApi");
        ASSERT_NE(capi, nullptr) << jvm_test::take_exception(env);
    }
    void TearDown() override {
        odbc.reset();
        CApiTest::TearDown();
    }
    std::vector<jint> ints(jintArray a) {
        std::vector<jint> v(static_cast<size_t>(env->GetArrayLength(a)));
        env->GetIntArrayRegion(a, 0, static_cast<jsize>(v.size()), v.data());
        return v;
    }
    std::vector<std::string> texts(jobjectArray a) {
        std::vector<std::string> v;
        for (jsize i = 0; i < env->GetArrayLength(a); ++i) {
            auto s = static_cast<jstring>(env->GetObjectArrayElement(a, i));
            v.push_back(s ? jvm_test::utf8_of(env, s) : "(null)");
        }
        return v;
    }
    std::string diag(jlong stmt) {
        jclass string = env->FindClass("java/lang/String");
        jobjectArray st = env->NewObjectArray(1, string, nullptr);
        jobjectArray msg = env->NewObjectArray(1, string, nullptr);
        call("getDiagRecStmt", "(JI[Ljava/lang/String;[Ljava/lang/String;[I)I", stmt, 1, st, msg,
             static_cast<jintArray>(nullptr));
        return texts(st)[0] + " " + texts(msg)[0];
    }
    std::string diag_dbc(jlong dbc) {
        jclass string = env->FindClass("java/lang/String");
        jobjectArray st = env->NewObjectArray(1, string, nullptr);
        jobjectArray msg = env->NewObjectArray(1, string, nullptr);
        // The connection's native takes a native-code array (it refuses a null one).
        jintArray native = env->NewIntArray(1);
        const jint rc = call("getDiagRecDbc", "(JI[Ljava/lang/String;[Ljava/lang/String;[I)I",
                             dbc, 1, st, msg, native);
        if (rc != 0)
            return "no diagnostic record (" + std::to_string(rc) + ")";
        return texts(st)[0] + " " + std::to_string(ints(native)[0]) + " " + texts(msg)[0];
    }
    void free_buffer(jlongArray h) {
        env->CallStaticVoidMethod(capi, env->GetStaticMethodID(capi, "memFreeBindBuf", "([J)V"),
                                  h);
        EXPECT_EQ(jvm_test::take_exception(env), "");
    }

    std::vector<std::string> more; // further server parameters
    zt::TempDir tmp;
    std::string log;
    std::unique_ptr<simserver::Program> server;
    std::unique_ptr<zt::OdbcEnv> odbc;
};

TEST_F(JvmRoad, PrepareBindAndFetchInRowArrays) {
    jlongArray h = env->NewLongArray(1);
    ASSERT_EQ(call("sqlAllocEnv", "([J)I", h), 0);
    const jlong henv = first(h);
    ASSERT_EQ(call("sqlAllocConnect", "(J[J)I", henv, h), 0);
    const jlong hdbc = first(h);
    ASSERT_EQ(call("sqlDriverConnect",
                   "(JLjava/lang/String;Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;)I",
                   hdbc, env->NewStringUTF("DSN=sales"), env->NewStringUTF("anna"),
                   env->NewStringUTF("tajne"), static_cast<jstring>(nullptr)),
              0);
    ASSERT_EQ(call("sqlAllocStmt", "(J[J)I", hdbc, h), 0);
    const jlong hstmt = first(h);

    ASSERT_EQ(call("sqlPrepare", "(JLjava/lang/String;)I", hstmt,
                   env->NewStringUTF("select N, NAZWA from WIERSZE where N > ?")),
              0)
        << diag(hstmt);
    jlongArray param = env->NewLongArray(1);
    EXPECT_EQ(call("sqlBindParameterInt", "(JIIZ[JZZ)I", hstmt, 1, 0, JNI_FALSE, param,
                   JNI_FALSE, JNI_TRUE),
              0);
    ASSERT_EQ(call("sqlExecute", "(J)I", hstmt), 0) << diag(hstmt);
    ASSERT_EQ(call("sqlSetFetchSize", "(JI)I", hstmt, 10), 0);
    jlongArray n = env->NewLongArray(1), name = env->NewLongArray(1);
    EXPECT_EQ(call("sqlBindColInt", "(JI[J)I", hstmt, 1, n), 10);
    EXPECT_EQ(call("sqlBindColString", "(JI[J)I", hstmt, 2, name), 10);

    // Thirteen rows: a block of ten, the last three, then the end.
    jintArray values = env->NewIntArray(10);
    jbooleanArray nulls = env->NewBooleanArray(10);
    jobjectArray names = env->NewObjectArray(10, env->FindClass("java/lang/String"), nullptr);
    EXPECT_EQ(call("sqlFetch", "(J)I", hstmt), 10) << diag(hstmt);
    EXPECT_EQ(call("sqlReadInt", "(J[I[Z)I", first(n), values, nulls), 10);
    EXPECT_EQ(ints(values), (std::vector<jint>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    EXPECT_EQ(call("sqlReadString", "(J[Ljava/lang/String;)I", first(name), names), 10);
    EXPECT_EQ(texts(names)[0], "N1");
    EXPECT_EQ(texts(names)[9], "N10");
    EXPECT_EQ(call("sqlFetch", "(J)I", hstmt), 3);
    EXPECT_EQ(call("sqlReadInt", "(J[I[Z)I", first(n), values, nulls), 10);
    const std::vector<jint> last = ints(values);
    EXPECT_EQ(std::vector<jint>(last.begin(), last.begin() + 3), (std::vector<jint>{11, 12, 13}));
    EXPECT_EQ(call("sqlReadString", "(J[Ljava/lang/String;)I", first(name), names), 10);
    EXPECT_EQ(texts(names)[2], "N13");
    EXPECT_EQ(call("sqlFetch", "(J)I", hstmt), 0);

    EXPECT_EQ(call("sqlFreeStmt", "(J)I", hstmt), 0);
    for (jlongArray b : {param, n, name})
        free_buffer(b);
    EXPECT_EQ(call("sqlFreeConnect", "(J)I", hdbc), 0);
    EXPECT_EQ(call("sqlFreeEnv", "(J)I", henv), 0);
    // A host still ending when its link let it go is collected later: the platform keeps its
    // process descriptor until then.
    zt::keep_descriptors_to("anon_inode:[pidfd]");

    // The parameter reached its slot before the run; the host logged in once and ended with
    // the connection.
    EXPECT_GE(count_lines(log, "_a[10]:=0;"), 1);
    ASSERT_EQ(server->wait(), 0);
    EXPECT_EQ(count_lines(server->record, "host message 3101 size 31 flags 0x0044 UserName "
                                          "'anna'"),
              1);
    EXPECT_EQ(count_lines(server->record, "host message 3103"), 1);
    EXPECT_EQ(count_lines(server->record, "host message 1200"), 1);
}

// The server ends the session at the connection check's own evaluation: the check reports the
// lost server (08S01, 731), not an engine that stayed busy, and so does the next check of the
// same connection.
constexpr int kCheckAt = 1; // the connect through the natives evaluates nothing itself

class JvmRoadLostAtCheck : public JvmRoad {
  protected:
    JvmRoadLostAtCheck() { more = {"close_at=" + std::to_string(kCheckAt)}; }
};

TEST_F(JvmRoadLostAtCheck, ConnectionCheckReportsTheLostServer) {
    jlongArray h = env->NewLongArray(1);
    ASSERT_EQ(call("sqlAllocEnv", "([J)I", h), 0);
    const jlong henv = first(h);
    ASSERT_EQ(call("sqlAllocConnect", "(J[J)I", henv, h), 0);
    const jlong hdbc = first(h);
    // The string names this server's port: the driver manager's installer library keeps the
    // first odbc.ini it read for the whole process, so after an earlier test the data source
    // still holds that test's port.
    ASSERT_EQ(
        call("sqlDriverConnect",
             "(JLjava/lang/String;Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;)I", hdbc,
             env->NewStringUTF(("DSN=sales;ASPORT=" + std::to_string(server->port)).c_str()),
             env->NewStringUTF("anna"), env->NewStringUTF("tajne"), static_cast<jstring>(nullptr)),
        0)
        << diag_dbc(hdbc);
    jclass string = env->FindClass("java/lang/String");
    for (int check = 0; check < 2; ++check) {
        SCOPED_TRACE(check);
        EXPECT_EQ(call("sqlConnectIsValid", "(JI)I", hdbc, 5), -1);
        jobjectArray state = env->NewObjectArray(1, string, nullptr);
        jobjectArray message = env->NewObjectArray(1, string, nullptr);
        jintArray native = env->NewIntArray(1);
        EXPECT_EQ(call("getDiagRecDbc", "(JI[Ljava/lang/String;[Ljava/lang/String;[I)I", hdbc, 1,
                       state, message, native),
                  0);
        EXPECT_EQ(texts(state)[0], "08S01");
        EXPECT_EQ(ints(native)[0], 731);
        EXPECT_NE(texts(message)[0].find("Brak kontaktu z serwerem aplikacji."), std::string::npos)
            << texts(message)[0];
    }
    // The session ended at the check's evaluation, not at one of the connect's.
    const std::vector<std::string> evaluations = log_kinds(log, "text");
    std::string all;
    for (const std::string& e : evaluations)
        all += e + "\n";
    ASSERT_GE(static_cast<int>(evaluations.size()), kCheckAt) << all;
    EXPECT_NE(evaluations[kCheckAt - 1].find("time;''"), std::string::npos) << all;
    EXPECT_EQ(call("sqlFreeConnect", "(J)I", hdbc), 0);
    EXPECT_EQ(call("sqlFreeEnv", "(J)I", henv), 0);
    zt::keep_descriptors_to("anon_inode:[pidfd]");
    ASSERT_EQ(server->wait(), 0);
}

} // namespace
