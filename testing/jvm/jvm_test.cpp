// The harness itself: the runner reads a Java test class's counts, a JNI fault shows as output
// of the JVM, and a library's hidden function is found by its name.
#include "testing/jvm/jvm.h"
#include "testing/jvm/loaded_library.h"

#include <dlfcn.h>

namespace {

using jvm_test::JvmTest;

using JvmHarness = JvmTest;

TEST_F(JvmHarness, RunnerReadsTheClosingLineOfAJavaTestClass) {
    jvm_test::JavaRun run = jvm_test::run_java_test(env, "zorva.testing.SampleCase");
    EXPECT_EQ(run.line, "2 passed, 1 failed");
    EXPECT_EQ(run.passed, 2);
    EXPECT_EQ(run.failed, 1);
    jvm_test::JavaRun missing = jvm_test::run_java_test(env, "zorva.testing.NoSuchCase");
    EXPECT_EQ(missing.passed, 0);
    EXPECT_EQ(missing.failed, 1);
}

TEST_F(JvmHarness, AJniCallWithAnExceptionPendingIsReportedByTheJvm) {
    EXPECT_EQ(jvm_test::take_vm_output(), "");
    jclass state = env->FindClass("java/lang/IllegalStateException");
    ASSERT_NE(state, nullptr);
    env->ThrowNew(state, "pending");
    // A call that JNI does not allow while an exception is pending.
    jclass object = env->FindClass("java/lang/Object");
    (void)object;
    EXPECT_EQ(jvm_test::take_exception(env), "java.lang.IllegalStateException: pending");
    std::string printed = jvm_test::take_vm_output();
    EXPECT_NE(printed.find("WARNING in native method"), std::string::npos) << printed;
}

TEST_F(JvmHarness, ExceptionsAreNamedByClassAndMessage) {
    EXPECT_EQ(jvm_test::take_exception(env), "");
    env->ThrowNew(env->FindClass("java/lang/RuntimeException"), "z\xc5\x82oty");
    EXPECT_EQ(jvm_test::take_exception(env), "java.lang.RuntimeException: z\xc5\x82oty");
}

// A hidden function of a loaded library, found by name: here one of the harness's own kind,
// in libjvm (always loaded, and carrying a symbol table).
TEST(LoadedLibrary, UnknownNamesAndUnloadedLibrariesGiveNothing) {
    EXPECT_EQ(jvm_test::internal_function("/nonexistent/libnone.so", "f"), nullptr);
    Dl_info info{};
    ASSERT_NE(dladdr(reinterpret_cast<void*>(&JNI_CreateJavaVM), &info), 0);
    EXPECT_EQ(jvm_test::internal_function(info.dli_fname, "no_function_has_this_name"), nullptr);
}

} // namespace
