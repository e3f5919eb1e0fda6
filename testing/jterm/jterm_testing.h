// The C++ side of the Java terminal's test doubles: a JVM test whose JVM has loaded the built
// libwirelink.so through ConstZorvaQueue.loadLibrary (System.load, the only way its natives
// bind), with the test log of the Java classes (TestLog) and the library's internal functions
// at hand.  A test binary using it defines WIRELINK_LIBRARY (the library's path) and has
// jterm_classes on its class path.
#pragma once

#include "testing/jvm/jvm.h"
#include "testing/jvm/loaded_library.h"

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

namespace jterm {

inline constexpr char kQueueClass[] = "pl/kestrovane/zorvalib/ConstZorvaQueue";
inline constexpr char kLogClass[] = "pl/kestrovane/zorvalib/TestLog";

class JtermTest : public jvm_test::JvmTest {
  protected:
    void SetUp() override {
        JvmTest::SetUp();
        if (HasFatalFailure())
            return;
        load_library();
        ASSERT_EQ(jvm_test::take_exception(env), "");
        take_log();
    }

    // The function `name` of the loaded libwirelink.so; the test fails when it is missing.
    template <class F> F* internal(const char* name) {
        F* f = jvm_test::internal<F>(WIRELINK_LIBRARY, name);
        EXPECT_NE(f, nullptr) << name << " not found in " << WIRELINK_LIBRARY;
        return f;
    }

    jclass queue_class() { return env->FindClass(kQueueClass); }
    jobject new_queue() {
        jclass c = queue_class();
        return env->NewObject(c, env->GetMethodID(c, "<init>", "()V"));
    }
    // ConstZorvaQueue.init(cls); what it left pending ("" for nothing).
    std::string init(jclass cls) {
        jclass c = queue_class();
        env->CallStaticVoidMethod(c, env->GetStaticMethodID(c, "init", "(Ljava/lang/Class;)V"),
                                  cls);
        return jvm_test::take_exception(env);
    }
    void set_static(const char* field, int value) {
        jclass c = queue_class();
        env->SetStaticIntField(c, env->GetStaticFieldID(c, field, "I"), value);
    }
    void set_static_flag(const char* field, bool value) {
        jclass c = queue_class();
        env->SetStaticBooleanField(c, env->GetStaticFieldID(c, field, "Z"), value);
    }

    // The entries of the test log since the last take, one a call ("method|arg...|thread").
    std::vector<std::string> take_log() { return lines(call_log_text("take")); }
    // Waits (at most `ms`) until `count` entries begin with `prefix`.
    bool await_log(const std::string& prefix, int count, long ms) {
        jclass c = env->FindClass(kLogClass);
        jmethodID m = env->GetStaticMethodID(c, "await", "(Ljava/lang/String;IJ)Z");
        jstring p = env->NewStringUTF(prefix.c_str());
        jboolean ok =
            env->CallStaticBooleanMethod(c, m, p, static_cast<jint>(count), static_cast<jlong>(ms));
        env->DeleteLocalRef(p);
        env->DeleteLocalRef(c);
        return jvm_test::take_exception(env).empty() && ok;
    }
    // The names of the JVM's live threads.
    std::vector<std::string> thread_names() { return lines(call_log_text("threadNames")); }

    static std::vector<std::string> lines(const std::string& text) {
        std::vector<std::string> out;
        std::istringstream in(text);
        for (std::string l; std::getline(in, l, '\n');)
            out.push_back(l);
        return out;
    }
    // The entries of `log` that begin with `prefix`.
    static std::vector<std::string> with_prefix(const std::vector<std::string>& log,
                                                const std::string& prefix) {
        std::vector<std::string> out;
        for (const std::string& e : log)
            if (e.compare(0, prefix.size(), prefix) == 0)
                out.push_back(e);
        return out;
    }

  private:
    void load_library() {
        static bool loaded = false;
        if (loaded)
            return;
        jclass c = queue_class();
        ASSERT_NE(c, nullptr) << jvm_test::take_exception(env);
        jstring path = env->NewStringUTF(WIRELINK_LIBRARY);
        env->CallStaticVoidMethod(
            c, env->GetStaticMethodID(c, "loadLibrary", "(Ljava/lang/String;)V"), path);
        ASSERT_EQ(jvm_test::take_exception(env), "");
        env->DeleteLocalRef(path);
        env->DeleteLocalRef(c);
        loaded = true;
    }
    std::string call_log_text(const char* method) {
        jclass c = env->FindClass(kLogClass);
        auto s = static_cast<jstring>(env->CallStaticObjectMethod(
            c, env->GetStaticMethodID(c, method, "()Ljava/lang/String;")));
        std::string text = jvm_test::take_exception(env).empty() ? jvm_test::utf8_of(env, s) : "";
        env->DeleteLocalRef(s);
        env->DeleteLocalRef(c);
        return text;
    }
};

} // namespace jterm
