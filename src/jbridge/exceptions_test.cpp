// ZorvaException as Java sees it: the message, the code in zorvaCode, and what stays pending
// when an exception was pending already or the class lacks its field.
#include "jbridge/exceptions.h"
#include "phrasebook/messages.h"
#include "testing/jterm/jterm_testing.h"

#include <functional>

namespace {

using ThrowFn = void(JNIEnv*, int, const char*, ...);

class ZorvaExceptionTest : public jterm::JtermTest {
  protected:
    void SetUp() override {
        JtermTest::SetUp();
        if (HasFatalFailure())
            return;
        raise = internal<ThrowFn>("ThrowZorvaException");
        ASSERT_NE(raise, nullptr);
    }

    struct Raised {
        std::string class_name;
        std::u16string message;
        int code = -1;
    };
    // Takes the pending exception apart, clearing it.
    Raised take() {
        Raised r;
        jthrowable t = env->ExceptionOccurred();
        if (!t)
            return r;
        env->ExceptionClear();
        r.class_name = jvm_test::class_name_of(env, t);
        jclass throwable = env->FindClass("java/lang/Throwable");
        auto message = static_cast<jstring>(env->CallObjectMethod(
            t, env->GetMethodID(throwable, "getMessage", "()Ljava/lang/String;")));
        if (env->ExceptionCheck()) {
            env->ExceptionClear();
            return r;
        }
        r.message = jvm_test::chars_of(env, message);
        jclass cls = env->GetObjectClass(t);
        if (jfieldID f = env->GetFieldID(cls, "zorvaCode", "I"))
            r.code = env->GetIntField(t, f);
        else
            env->ExceptionClear();
        return r;
    }

    ThrowFn* raise = nullptr;
};

TEST_F(ZorvaExceptionTest, TextsAndCodesAsJavaSeesThem) {
    const std::string long_text(5000, 'x');
    struct Case {
        const char* what;
        std::function<void(ThrowFn*, JNIEnv*)> call;
        int code;
        std::u16string message;
    };
    const Case cases[] = {
        {"731 without text: the phrasebook's communication text",
         [](ThrowFn* f, JNIEnv* e) { f(e, 731, nullptr); }, 731,
         u"B\u0142\u0105d komunikacji z serwerem aplikacji."},
        {"746 without text", [](ThrowFn* f, JNIEnv* e) { f(e, 746, nullptr); }, 746,
         u"Internal error"},
        {"757 with the text the caller gives",
         [](ThrowFn* f, JNIEnv* e) { f(e, 757, "%s", GetZorvaText("EVALHOST_757")); }, 757,
         u"Niezgodna wersja serwera aplikacji."},
        {"a code the table does not name", [](ThrowFn* f, JNIEnv* e) { f(e, 1234, nullptr); }, 1234,
         u"Internal error"},
        {"a code whose text the caller always gives, given none",
         [](ThrowFn* f, JNIEnv* e) { f(e, 764, nullptr); }, 764, u"Internal error"},
        {"a format with a number and EX_MAZOVIA letters",
         [](ThrowFn* f, JNIEnv* e) { f(e, 729, "Kod %d: \206\222", 42); }, 729,
         u"Kod 42: \u0105\u0142"},
        {"a text longer than the buffer is cut to fit",
         [&](ThrowFn* f, JNIEnv* e) { f(e, 729, "%s", long_text.c_str()); }, 729,
         std::u16string(kZorvaExceptionTextSize - 1, u'x')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        jvm_test::LocalFrame frame(env);
        c.call(raise, env);
        Raised r = take();
        EXPECT_EQ(r.class_name, "pl.kestrovane.zorvalib.ZorvaException");
        EXPECT_EQ(r.code, c.code);
        EXPECT_EQ(r.message, c.message);
    }
}

TEST_F(ZorvaExceptionTest, APendingExceptionStaysAsItIs) {
    jclass state = env->FindClass("java/lang/IllegalStateException");
    auto first = static_cast<jthrowable>(
        env->NewObject(state, env->GetMethodID(state, "<init>", "(Ljava/lang/String;)V"),
                       env->NewStringUTF("first")));
    ASSERT_NE(first, nullptr);
    env->Throw(first);
    raise(env, 731, nullptr);
    raise(env, 729, "second %d", 2);
    jthrowable pending = env->ExceptionOccurred();
    env->ExceptionClear();
    EXPECT_TRUE(env->IsSameObject(pending, first));
}

// A Java program whose ZorvaException has no zorvaCode: the class is loaded apart with a native
// that raises, so the lookup of the class runs in that program's class loader.
ThrowFn* g_raise = nullptr;
void JNICALL probe_raise(JNIEnv* env, jclass, jint code) { g_raise(env, code, nullptr); }

TEST_F(ZorvaExceptionTest, WithoutTheCodeFieldTheJvmsErrorIsPending) {
    g_raise = raise;
    jclass isolated = env->FindClass("zorva/testing/Isolated");
    ASSERT_NE(isolated, nullptr);
    jmethodID load = env->GetStaticMethodID(
        isolated, "load", "(Ljava/lang/String;Ljava/lang/String;)Ljava/lang/Class;");
    auto probe = static_cast<jclass>(
        env->CallStaticObjectMethod(isolated, load, env->NewStringUTF(JTERM_ISOLATED_JAR),
                                    env->NewStringUTF("pl.kestrovane.zorvalib.ExceptionProbe")));
    ASSERT_EQ(jvm_test::take_exception(env), "");
    JNINativeMethod native{const_cast<char*>("raise"), const_cast<char*>("(I)V"),
                           reinterpret_cast<void*>(&probe_raise)};
    ASSERT_EQ(env->RegisterNatives(probe, &native, 1), JNI_OK);
    auto outcome = static_cast<jstring>(env->CallStaticObjectMethod(
        probe, env->GetStaticMethodID(probe, "run", "(I)Ljava/lang/String;"), 731));
    ASSERT_EQ(jvm_test::take_exception(env), "");
    const std::string what = jvm_test::utf8_of(env, outcome);
    EXPECT_EQ(what.rfind("java.lang.NoSuchFieldError: ", 0), 0u) << what;
    EXPECT_NE(what.find("zorvaCode"), std::string::npos) << what;
}

} // namespace
