// The start of a Java program inside the launcher's own process, through the runtime's
// invocation interface, and the check that the started classes belong to this release.
#include "startpad/launcher.h"

#include "basekit/diag_log.h"
#include "basekit/heap.h"
#include "basekit/unicode.h"
#include "javart/native_name.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <jni.h>
#include <string>

namespace {

constexpr char kVersionKey[] = "TA_CLIENT_VERSION_TXT";
constexpr char kRelease[] = "20.32";

using CreateJavaVmFn = jint(JNICALL*)(JavaVM**, void**, void*);

bool pending(JNIEnv* env) { return env->ExceptionCheck() == JNI_TRUE; }

// The characters of a Java string compared with `expected`; the characters are released
// against the same string.  `shown` gets them for a log line.
bool string_equals(JNIEnv* env, jstring s, const char* expected, std::string* shown = nullptr) {
    const char* chars = env->GetStringUTFChars(s, nullptr);
    if (!chars)
        return false;
    const bool equal = std::strcmp(chars, expected) == 0;
    if (shown)
        *shown = chars;
    env->ReleaseStringUTFChars(s, chars);
    return equal;
}

} // namespace

bool CheckJarVersion(JNIEnv* env) {
    jclass cls = env->FindClass("pl/kestrovane/kolvo/lang/StringID");
    if (pending(env) || !cls)
        return false;
    jfieldID field = env->GetStaticFieldID(cls, "StringTab", "[[Ljava/lang/Object;");
    if (pending(env) || !field)
        return false;
    auto rows = static_cast<jobjectArray>(env->GetStaticObjectField(cls, field));
    if (pending(env) || !rows)
        return false;
    const jsize count = env->GetArrayLength(rows);
    for (jsize i = 0; i < count; ++i) {
        auto row = static_cast<jobjectArray>(env->GetObjectArrayElement(rows, i));
        if (pending(env))
            return false;
        if (!row)
            continue;
        if (env->GetArrayLength(row) < 2) {
            env->DeleteLocalRef(row);
            continue;
        }
        auto key = static_cast<jstring>(env->GetObjectArrayElement(row, 0));
        if (pending(env))
            return false;
        const bool match = key && string_equals(env, key, kVersionKey);
        if (key)
            env->DeleteLocalRef(key);
        if (!match) {
            env->DeleteLocalRef(row);
            continue;
        }
        auto value = static_cast<jstring>(env->GetObjectArrayElement(row, 1));
        env->DeleteLocalRef(row);
        if (pending(env) || !value)
            return false;
        std::string shown;
        const bool same = string_equals(env, value, kRelease, &shown);
        const bool had_chars = !shown.empty() || same;
        env->DeleteLocalRef(value);
        if (!same)
            SaveToLogFFrm(0, kLauncherSource, __LINE__, "Wrong jar version %s, expected %s",
                          had_chars ? shown.c_str() : "null", kRelease);
        return same;
    }
    return false;
}

int RunJavaInProcess(char** texts, int count) {
    if (count < 3) {
        SaveToLogFFrm(0, kLauncherSource, __LINE__, "Invalid params");
        return -1;
    }
    int class_at = -1;
    for (int i = 3; i < count; ++i)
        if (texts[i][0] != '-') {
            class_at = i;
            break;
        }
    if (class_at < 0) {
        SaveToLogFFrm(0, kLauncherSource, __LINE__, "Invalid class name");
        return -1;
    }
    const int option_count = class_at - 2;
    auto* options = static_cast<JavaVMOption*>(
        Acalloc(static_cast<std::uint64_t>(option_count) + 1, sizeof(JavaVMOption)));
    if (!options) {
        SaveToLogFFrm(0, kLauncherSource, __LINE__, "No memory (%d)", option_count);
        return -1;
    }
    // The runtime's own programs and libraries come first on PATH.
    std::string bin;
    if (javart::native_of(texts[1], bin)) {
        const char* old = std::getenv("PATH");
        std::string joined = bin;
        if (old && *old)
            joined += std::string(":") + old;
        setenv("PATH", joined.c_str(), 1);
    }
    for (int i = 0; i < option_count; ++i)
        options[i].optionString = texts[2 + i];
    JavaVMInitArgs init{};
    init.version = 0x10008;
    init.nOptions = option_count;
    init.options = options;
    init.ignoreUnrecognized = JNI_TRUE;

    int result = 0;
    std::string library;
    void* vm_library = nullptr;
    if (!javart::native_of(texts[0], library) ||
        !(vm_library = dlopen(library.c_str(), RTLD_NOW | RTLD_GLOBAL))) {
        SaveToLogFFrm(0, kLauncherSource, __LINE__, "dlopen %s %s", texts[0], dlerror());
        Afree(options);
        return 1;
    }
    auto create = reinterpret_cast<CreateJavaVmFn>(dlsym(vm_library, "JNI_CreateJavaVM"));
    JavaVM* vm = nullptr;
    JNIEnv* env = nullptr;
    if (!create) {
        SaveToLogFFrm(0, kLauncherSource, __LINE__, "JNI_CreateJavaVM %s", dlerror());
        Afree(options);
        return 1;
    }
    const jint created = create(&vm, reinterpret_cast<void**>(&env), &init);
    if (created < 0 || !vm || !env) {
        SaveToLogFFrm(0, kLauncherSource, __LINE__, "JNI_CreateJavaVM %d", created);
        Afree(options);
        return 1;
    }
    std::string class_name = texts[class_at];
    for (char& c : class_name)
        if (c == '.')
            c = '/';
    jclass main_class = env->FindClass(class_name.c_str());
    jclass string_class = main_class ? env->FindClass("java/lang/String") : nullptr;
    if (!main_class || !string_class) {
        SaveToLogFFrm(0, kLauncherSource, __LINE__, "FindClass %s %d", class_name.c_str(), errno);
        result = 1;
    } else if (CheckJar && !CheckJarVersion(env)) {
        result = 1;
    } else if (jmethodID main_method =
                   env->GetStaticMethodID(main_class, "main", "([Ljava/lang/String;)V")) {
        const int argument_count = count - class_at - 1;
        jobjectArray args = env->NewObjectArray(argument_count, string_class, nullptr);
        bool ok = args && !pending(env);
        for (int i = 0; ok && i < argument_count; ++i) {
            char* converted = ZorvaStringToJavaUTF8(texts[class_at + 1 + i]);
            jstring s = converted ? env->NewStringUTF(converted) : nullptr;
            Afree(converted);
            if (pending(env)) {
                ok = false;
                break;
            }
            env->SetObjectArrayElement(args, i, s);
            if (s)
                env->DeleteLocalRef(s);
            ok = !pending(env);
        }
        if (!ok) {
            env->ExceptionDescribe();
            env->ExceptionClear();
            result = -1;
        } else {
            env->CallStaticVoidMethod(main_class, main_method, args);
            if (pending(env)) {
                env->ExceptionDescribe();
                env->ExceptionClear();
            }
        }
    }
    if (pending(env)) {
        env->ExceptionDescribe();
        env->ExceptionClear();
    }
    vm->DestroyJavaVM();
    Afree(options);
    return result;
}
