// The suite's JVM harness: one JVM per test process, made with JNI_CreateJavaVM on the first
// use and kept until the process ends (a process can make only one).  It runs with -Xcheck:jni,
// and everything the JVM itself prints (the warnings of -Xcheck:jni among it) is captured, so
// that a JNI fault fails the test that caused it: JvmTest fails a test after which the JVM
// printed anything.  The test classes are on the class path given at the start; a test binary
// gets its class path from zorva_jvm_tests() as ZORVA_JVM_CLASSPATH.
//
// Every GoogleTest case of such a binary runs in the one process (ONE_PROCESS), so tests must
// leave the JVM as they found it: local references inside a frame (JvmTest gives each test one),
// helper threads detached (ScopedAttach).
#pragma once

#include <gtest/gtest.h>
#include <jni.h>

#include <string>

namespace jvm_test {

// The process's JVM, made on the first call with `class_path` (later calls get the same JVM).
// Ends the process when no JVM can be made.
JavaVM* start_jvm(const std::string& class_path);
// The JVM once made, else nullptr.
JavaVM* jvm();
// What the JVM printed since the last call; cleared.
std::string take_vm_output();

// The calling thread's environment while the object lives, attaching the thread when it is not
// attached yet and detaching it again at the end.
class ScopedAttach {
  public:
    explicit ScopedAttach(const char* thread_name = "zorva-test");
    ~ScopedAttach();
    ScopedAttach(const ScopedAttach&) = delete;
    ScopedAttach& operator=(const ScopedAttach&) = delete;
    JNIEnv* env() const { return env_; }

  private:
    JNIEnv* env_ = nullptr;
    bool attached_ = false;
};

// A local reference frame: the references made while it lives go with it.
class LocalFrame {
  public:
    explicit LocalFrame(JNIEnv* env, jint capacity = 64);
    ~LocalFrame();
    LocalFrame(const LocalFrame&) = delete;
    LocalFrame& operator=(const LocalFrame&) = delete;

  private:
    JNIEnv* env_;
    bool pushed_;
};

// The pending exception as "<class name>: <message>" (the message "null" when it has none),
// cleared; "" when none is pending.
std::string take_exception(JNIEnv* env);
// The class name of an exception object ("java.lang.IllegalStateException").
std::string class_name_of(JNIEnv* env, jobject object);
// Java text as UTF-16 and as (standard) UTF-8; a null string gives "".
std::u16string chars_of(JNIEnv* env, jstring s);
std::string utf8_of(JNIEnv* env, jstring s);

// Runs a Java test class (a zorva.testing.JavaTestCase, dotted name) and reads its closing line
// "N passed, N failed"; -1 counts when the line could not be had.
struct JavaRun {
    int passed = -1;
    int failed = -1;
    std::string line;
};
JavaRun run_java_test(JNIEnv* env, const std::string& class_name);

#ifdef ZORVA_JVM_CLASSPATH
// The base fixture of a JVM test: the JVM of the binary's class path, the test's thread
// attached, a local frame for the test, and the test failed when the JVM printed anything.
class JvmTest : public ::testing::Test {
  protected:
    void SetUp() override {
        start_jvm(ZORVA_JVM_CLASSPATH);
        EXPECT_EQ(take_vm_output(), "") << "printed by the JVM before the test";
        attach_ = std::make_unique<ScopedAttach>();
        env = attach_->env();
        ASSERT_NE(env, nullptr);
        frame_ = std::make_unique<LocalFrame>(env, 256);
    }
    void TearDown() override {
        if (env) {
            EXPECT_EQ(take_exception(env), "") << "left pending by the test";
        }
        frame_.reset();
        attach_.reset();
        EXPECT_EQ(take_vm_output(), "") << "printed by the JVM during the test";
    }
    JNIEnv* env = nullptr;

  private:
    std::unique_ptr<ScopedAttach> attach_;
    std::unique_ptr<LocalFrame> frame_;
};
#endif

} // namespace jvm_test
