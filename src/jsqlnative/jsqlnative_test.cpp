// The JDBC native loader in a real JVM: pl.kestrovane.zjdbc.CApi bound to libjsqlnative.so,
// link loading a driver from the directory the Java side names, and the forwarded natives
// answering as the driver's own.  What link loads stays for the process, so each case runs in
// a child process with a JVM of its own.
#include "testing/child.h"
#include "testing/jvm/jvm.h"
#include "testing/odbc_env.h"
#include "testing/temp_dir.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <link.h>
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

int count_loaded(const std::string& path) {
    struct Count {
        std::string path;
        int n = 0;
    } c{fs::weakly_canonical(path).string()};
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            auto* c = static_cast<Count*>(data);
            if (info->dlpi_name && info->dlpi_name[0] &&
                fs::weakly_canonical(info->dlpi_name).string() == c->path)
                ++c->n;
            return 0;
        },
        &c);
    return c.n;
}

std::string output_of(const std::string& command) {
    FILE* p = popen(command.c_str(), "r");
    std::string out;
    char buf[4096];
    for (size_t n; p && (n = fread(buf, 1, sizeof buf, p)) > 0;)
        out.append(buf, n);
    if (p)
        pclose(p);
    return out;
}

std::vector<std::string> lines_of(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> names;
    for (std::string l; std::getline(in, l);)
        if (!l.empty() && l[0] != '#')
            names.push_back(l);
    return names;
}

// CApi in the child's JVM, bound to the loader.
class Java {
  public:
    Java() {
        jvm_test::start_jvm(ZORVA_JVM_CLASSPATH);
        attach_ = std::make_unique<jvm_test::ScopedAttach>();
        env = attach_->env();
        jclass loader = env->FindClass("zorva/testing/NativeLoader");
        jmethodID load = env->GetStaticMethodID(loader, "load", "(Ljava/lang/String;)V");
        env->CallStaticVoidMethod(loader, load, env->NewStringUTF(JSQLNATIVE));
        loaded = jvm_test::take_exception(env);
        capi = env->FindClass("pl/kestrovane/zjdbc/CApi");
    }
    template <class... A> jint call(const char* name, const char* sig, A... args) {
        jmethodID m = env->GetStaticMethodID(capi, name, sig);
        EXPECT_NE(m, nullptr) << name;
        if (!m) {
            jvm_test::take_exception(env);
            return -100;
        }
        const jint r = env->CallStaticIntMethod(capi, m, args...);
        last_exception = jvm_test::take_exception(env);
        return r;
    }
    jint link(const std::string& path) {
        return call("link", "(Ljava/lang/String;)I", env->NewStringUTF(path.c_str()));
    }
    std::string state(jint index) {
        jmethodID m = env->GetStaticMethodID(capi, "getSqlState", "(I)Ljava/lang/String;");
        auto s = static_cast<jstring>(env->CallStaticObjectMethod(capi, m, index));
        last_exception = jvm_test::take_exception(env);
        return s ? jvm_test::utf8_of(env, s) : "(null)";
    }
    jlong first(jlongArray a) {
        jlong v = 0;
        env->GetLongArrayRegion(a, 0, 1, &v);
        return v;
    }

    JNIEnv* env = nullptr;
    jclass capi = nullptr;
    std::string loaded, last_exception;

  private:
    std::unique_ptr<jvm_test::ScopedAttach> attach_;
};

std::string with_backslashes(std::string s) {
    std::replace(s.begin(), s.end(), '/', '\\');
    return s;
}

// link's own results: a native called before link fails in Java and the JVM goes on; the
// path's limits; a driver that lacks sqlFetch gives 1041 until the name is there, and the
// second link resumes; a later link with another directory keeps the first driver.
TEST(JdbcLoader, LinkLoadsResolvesAndResumes) {
    if (!zt::in_child()) {
        const zt::ChildResult r = zt::rerun_in_child();
        EXPECT_TRUE(r.passed) << r.output;
        return;
    }
    Java j;
    ASSERT_EQ(j.loaded, "");
    ASSERT_NE(j.capi, nullptr);
    EXPECT_EQ(j.call("version", "()I"), 0);
    EXPECT_NE(j.last_exception.find("java.lang.UnsatisfiedLinkError"), std::string::npos)
        << j.last_exception;
    EXPECT_NE(j.last_exception.find("Java_pl_kestrovane_zjdbc_CApi_version"), std::string::npos);
    EXPECT_EQ(j.state(85), "(null)");
    EXPECT_NE(j.last_exception.find("UnsatisfiedLinkError"), std::string::npos);

    struct Case {
        std::string path;
        jint result;
    } cases[] = {
        {std::string(388, 'a'), 120},
        {"/" + std::string(387, 'a'), 120},
        {"/" + std::string(380, 'd') + "/x", 128},
        {"/" + std::string(386, 'a'), 1}, // 387 bytes: "/libsqlgate.so", not there
        {"/nowhere/at/all/zjdbc.jar", 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(j.link(c.path), c.result) << c.path.size() << " " << j.last_exception;

    zt::TempDir d;
    const std::string partial = d.file("partial");
    fs::create_directory(partial);
    fs::copy_file(PARTIAL_DRIVER, partial + "/libsqlgate.so");
    EXPECT_EQ(j.link(with_backslashes(partial + "/zjdbc.jar")), 1041);
    EXPECT_EQ(count_loaded(partial + "/libsqlgate.so"), 1);
    EXPECT_EQ(j.call("cancel", "(J)I", jlong{0}), 2000); // resolved before the gap
    EXPECT_EQ(j.call("version", "()I"), 0);              // not yet
    EXPECT_NE(j.last_exception.find("UnsatisfiedLinkError"), std::string::npos);
    void* lib = dlopen((partial + "/libsqlgate.so").c_str(), RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(lib, nullptr);
    reinterpret_cast<void (*)()>(dlsym(lib, "partial_driver_add_fetch"))();
    dlclose(lib);
    EXPECT_EQ(j.link(partial + "/zjdbc.jar"), 0);
    EXPECT_EQ(j.call("version", "()I"), 2069);
    EXPECT_EQ(j.call("sqlFetch", "(J)I", jlong{0}), 2041);
    EXPECT_EQ(j.last_exception, "");

    // Another directory later: still the first driver.
    const std::string other = d.file("other");
    fs::create_directory(other);
    fs::copy_file(SQLGATE_DRIVER, other + "/libsqlgate.so");
    EXPECT_EQ(j.link(other + "/zjdbc.jar"), 0);
    EXPECT_EQ(count_loaded(other + "/libsqlgate.so"), 0);
    EXPECT_EQ(j.call("version", "()I"), 2069);
    EXPECT_EQ(jvm_test::take_vm_output(), "");
}

// Through the loader to the simulated driver (a copy named as the driver): a JDBC session of
// connect, prepare, block fetch and read-back, and natives that answer exactly as the
// driver's own called with the same arguments.
TEST(JdbcLoader, ForwardedNativesAnswerAsTheDriver) {
    if (!zt::in_child()) {
        const zt::ChildResult r = zt::rerun_in_child();
        EXPECT_TRUE(r.passed) << r.output;
        return;
    }
    zt::TempDir d;
    zt::OdbcEnv odbc(d.path());
    std::string out;
    ASSERT_TRUE(odbc.add_driver("Zorva simulated driver", SQLGATE_SIMDRV, {}, &out)) << out;
    odbc.add_dsn("sales", "Zorva simulated driver",
                 {{"AS", "1"}, {"ASNAME", "sales"}, {"ASPORT", "6000"}});
    std::string scenario = "table WIERSZE\nfield N 22\n"
                           "result select N from @\"WIERSZE\"\ncolumn N -5\n";
    for (int i = 1; i <= 12; ++i)
        scenario += "row " + std::to_string(i * 7) + "\n";
    setenv("ZORVA_ENGINESIM", d.write("scenario.txt", scenario + "end\n").c_str(), 1);
    const std::string dir = d.file("driver");
    fs::create_directory(dir);
    fs::copy_file(SQLGATE_SIMDRV, dir + "/libsqlgate.so");

    Java j;
    ASSERT_EQ(j.loaded, "");
    ASSERT_EQ(j.link(dir + "/zjdbc.jar"), 0) << j.last_exception;
    EXPECT_EQ(count_loaded(dir + "/libsqlgate.so"), 1);
    void* driver = dlopen((dir + "/libsqlgate.so").c_str(), RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(driver, nullptr);

    JNIEnv* env = j.env;
    jlongArray h = env->NewLongArray(1);
    ASSERT_EQ(j.call("sqlAllocEnv", "([J)I", h), 0);
    const jlong henv = j.first(h);
    ASSERT_EQ(j.call("sqlAllocConnect", "(J[J)I", henv, h), 0);
    const jlong hdbc = j.first(h);
    ASSERT_EQ(j.call("sqlDriverConnect",
                     "(JLjava/lang/String;Ljava/lang/String;Ljava/lang/String;Ljava/lang/"
                     "String;)I",
                     hdbc, env->NewStringUTF("DSN=sales"), env->NewStringUTF("anna"),
                     env->NewStringUTF("tajne"), static_cast<jstring>(nullptr)),
              0);
    ASSERT_EQ(j.call("sqlAllocStmt", "(J[J)I", hdbc, h), 0);
    const jlong hstmt = j.first(h);
    ASSERT_EQ(j.call("sqlPrepare", "(JLjava/lang/String;)I", hstmt,
                     env->NewStringUTF("select N from WIERSZE")),
              0);
    ASSERT_EQ(j.call("sqlExecute", "(J)I", hstmt), 0);
    ASSERT_EQ(j.call("sqlSetFetchSize", "(JI)I", hstmt, 8), 0);
    jlongArray holder = env->NewLongArray(1);
    EXPECT_EQ(j.call("sqlBindColInt", "(JI[J)I", hstmt, 1, holder), 8);
    EXPECT_EQ(j.call("sqlFetch", "(J)I", hstmt), 8);
    jintArray values = env->NewIntArray(8);
    jbooleanArray nulls = env->NewBooleanArray(8);
    EXPECT_EQ(j.call("sqlReadInt", "(J[I[Z)I", j.first(holder), values, nulls), 8);
    jint v[8];
    env->GetIntArrayRegion(values, 0, 8, v);
    EXPECT_EQ(v[0], 7);
    EXPECT_EQ(v[7], 56);
    EXPECT_EQ(j.call("sqlFetch", "(J)I", hstmt), 4);
    EXPECT_EQ(j.call("sqlFetch", "(J)I", hstmt), 0);

    // The same natives called on the driver directly, with the same arguments.
    using NoArgs = jint (*)(JNIEnv*, jclass);
    using OnHandle = jint (*)(JNIEnv*, jclass, jlong);
    auto direct = [&](const char* name) {
        return dlsym(driver, (std::string("Java_pl_kestrovane_zjdbc_CApi_") + name).c_str());
    };
    EXPECT_EQ(j.call("version", "()I"), reinterpret_cast<NoArgs>(direct("version"))(env, j.capi));
    EXPECT_EQ(j.call("getSQLLENSizeCApi", "()I"),
              reinterpret_cast<NoArgs>(direct("getSQLLENSizeCApi"))(env, j.capi));
    for (const char* name : {"sqlNumResultCols", "sqlRowCount", "sqlNumParams"}) {
        EXPECT_EQ(j.call(name, "(J)I", hstmt),
                  reinterpret_cast<OnHandle>(direct(name))(env, j.capi, hstmt))
            << name;
        EXPECT_EQ(j.call(name, "(J)I", jlong{12345}),
                  reinterpret_cast<OnHandle>(direct(name))(env, j.capi, jlong{12345}))
            << name;
    }
    EXPECT_EQ(j.state(85), "HY000");
    EXPECT_EQ(j.call("sqlCloseCursor", "(J)I", hstmt), 0);
    EXPECT_EQ(j.call("sqlUnbindColumns", "(J)I", hstmt), 0);
    jmethodID free_buffer = env->GetStaticMethodID(j.capi, "memFreeBindBuf", "([J)V");
    env->CallStaticVoidMethod(j.capi, free_buffer, holder);
    EXPECT_EQ(jvm_test::take_exception(env), "");
    EXPECT_EQ(j.first(holder), 0);
    EXPECT_EQ(j.call("sqlFreeStmt", "(J)I", hstmt), 0);
    EXPECT_EQ(j.call("sqlFreeConnect", "(J)I", hdbc), 0);
    EXPECT_EQ(j.call("sqlFreeEnv", "(J)I", henv), 0);
    EXPECT_EQ(j.last_exception, "");
    dlclose(driver);
    EXPECT_EQ(jvm_test::take_vm_output(), "");
}

// The real driver, loaded from its directory written with backslashes.
TEST(JdbcLoader, LinksTheRealDriver) {
    if (!zt::in_child()) {
        const zt::ChildResult r = zt::rerun_in_child();
        EXPECT_TRUE(r.passed) << r.output;
        return;
    }
    zt::TempDir d;
    fs::copy_file(SQLGATE_DRIVER, d.file("libsqlgate.so"));
    Java j;
    ASSERT_EQ(j.loaded, "");
    ASSERT_EQ(j.link(with_backslashes(d.file("zjdbc.jar"))), 0);
    EXPECT_EQ(count_loaded(d.file("libsqlgate.so")), 1);
    EXPECT_EQ(j.call("version", "()I"), 1);
    EXPECT_EQ(j.call("getSQLLENSizeCApi", "()I"), 8);
    jlongArray h = j.env->NewLongArray(1);
    EXPECT_EQ(j.call("sqlAllocEnv", "([J)I", h), 0);
    EXPECT_NE(j.first(h), 0);
    EXPECT_EQ(j.call("sqlFreeEnv", "(J)I", j.first(h)), 0);
    EXPECT_EQ(j.call("sqlFreeEnv", "(J)I", j.first(h)), -4);
    EXPECT_EQ(j.state(1000), "HY000");
    EXPECT_EQ(j.last_exception, "");
    EXPECT_EQ(jvm_test::take_vm_output(), "");
}

// Exactly the 71 natives, each forwarder a jump through its slot with no frame, and nothing
// of the suite linked.
TEST(JdbcLoader, ExportsTheNativesAndLinksNothingOfTheSuite) {
    std::set<std::string> want;
    for (const std::string& n : lines_of(SQLGATE_JDBC_EXPORTS))
        want.insert(n);
    std::istringstream defined(output_of(std::string("nm -D --defined-only ") + JSQLNATIVE));
    std::set<std::string> have;
    for (std::string line; std::getline(defined, line);) {
        std::istringstream w(line);
        std::string a, t, n;
        if (w >> a >> t >> n)
            have.insert(n.substr(0, n.find('@')));
    }
    EXPECT_EQ(want.size(), 71u);
    EXPECT_EQ(have, want);
    const std::vector<std::string> forwarded = lines_of(FORWARDED_LIST);
    EXPECT_EQ(forwarded.size(), 70u);
    EXPECT_EQ(forwarded[41], "Java_pl_kestrovane_zjdbc_CApi_sqlFetch");
    EXPECT_EQ(forwarded[69], "Java_pl_kestrovane_zjdbc_CApi_version");

    const std::string code = output_of(std::string("objdump -d --no-show-raw-insn ") + JSQLNATIVE);
    for (const std::string& n : forwarded) {
        const size_t at = code.find("<" + n + ">:\n");
        ASSERT_NE(at, std::string::npos) << n;
        std::istringstream body(code.substr(at));
        std::string head, first, second;
        std::getline(body, head);
        std::getline(body, first);
        std::getline(body, second);
        EXPECT_NE(first.find("endbr64"), std::string::npos) << n << ": " << first;
        EXPECT_NE(second.find("jmp    *"), std::string::npos) << n << ": " << second;
    }
    const std::string needed = output_of(std::string("readelf -d ") + JSQLNATIVE +
                                         " | grep NEEDED | grep -vE "
                                         "'lib(c|dl|stdc\\+\\+|m|gcc_s|asan|ubsan)\\.so' | wc -l");
    EXPECT_EQ(needed, "0\n");
}

} // namespace
