#include "testing/jvm/jvm.h"
#include "testing/end_check.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

#include <unistd.h>

namespace jvm_test {
namespace {

std::mutex g_lock;
JavaVM* g_vm = nullptr;
std::string* g_output = new std::string; // written by JVM threads until the process ends

// Everything the JVM prints goes through here: kept for take_vm_output and shown on standard
// error for whoever reads the test's output.
jint JNICALL capture(FILE*, const char* format, va_list args) {
    char line[4096];
    va_list copy;
    va_copy(copy, args);
    int n = std::vsnprintf(line, sizeof line, format, copy);
    va_end(copy);
    if (n < 0)
        return n;
    std::size_t length = static_cast<std::size_t>(n) < sizeof line ? n : sizeof line - 1;
    {
        std::lock_guard<std::mutex> hold(g_lock);
        g_output->append(line, length);
    }
    std::fwrite(line, 1, length, stderr);
    return n;
}

JavaVM* make_jvm(const std::string& class_path) {
    // hsperfdata and java.io.tmpdir would be in the shared /tmp: none, and the test's own.
    const char* tmp = std::getenv("TMPDIR");
    std::vector<std::string> texts = {
        "-Djava.class.path=" + class_path,
        "-Djava.io.tmpdir=" + std::string(tmp && *tmp ? tmp : "/tmp"),
        "-Xrs",
        "-Xcheck:jni",
        "-Xshare:auto",
        "-XX:TieredStopAtLevel=1",
        "-XX:+UseSerialGC",
        "-Xmx128m",
        "-XX:-UsePerfData",
        // The container support reads the cgroup files now and then on a thread of its own:
        // a descriptor the end-of-test check would find open in the middle of a test.
        "-XX:-UseContainerSupport",
    };
    std::vector<JavaVMOption> options;
    for (std::string& t : texts)
        options.push_back(JavaVMOption{t.data(), nullptr});
    options.push_back(
        JavaVMOption{const_cast<char*>("vfprintf"), reinterpret_cast<void*>(&capture)});
    JavaVMInitArgs args{};
    args.version = JNI_VERSION_10;
    args.nOptions = static_cast<jint>(options.size());
    args.options = options.data();
    args.ignoreUnrecognized = JNI_FALSE;
    JavaVM* vm = nullptr;
    JNIEnv* env = nullptr;
    jint rc = JNI_CreateJavaVM(&vm, reinterpret_cast<void**>(&env), &args);
    if (rc != JNI_OK) {
        std::fprintf(stderr, "JNI_CreateJavaVM failed: %d\n", static_cast<int>(rc));
        std::exit(2);
    }
    return vm;
}

} // namespace

JavaVM* start_jvm(const std::string& class_path) {
    // The machine lives as long as the process: what it opens at its start, and the class
    // path and modules it opens later, stay open past the test (testing/end_check.h).
    static JavaVM* vm = [&] {
        JavaVM* made = nullptr;
        zt::keep_descriptors_opened_by([&] { made = make_jvm(class_path); });
        return made;
    }();
    zt::keep_descriptors_to(".jar");
    zt::keep_descriptors_to("/lib/modules");
    // Its stack walks open its own library and the program to read their symbols.
    zt::keep_descriptors_to("/libjvm.so");
    static const std::string self = [] {
        char path[4096];
        const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
        return n > 0 ? std::string(path, static_cast<std::size_t>(n)) : std::string("?");
    }();
    zt::keep_descriptors_to(self.c_str());
    {
        std::lock_guard<std::mutex> hold(g_lock);
        g_vm = vm;
    }
    return vm;
}

JavaVM* jvm() {
    std::lock_guard<std::mutex> hold(g_lock);
    return g_vm;
}

std::string take_vm_output() {
    std::lock_guard<std::mutex> hold(g_lock);
    std::string out;
    out.swap(*g_output);
    return out;
}

ScopedAttach::ScopedAttach(const char* thread_name) {
    JavaVM* vm = jvm();
    if (!vm)
        return;
    if (vm->GetEnv(reinterpret_cast<void**>(&env_), JNI_VERSION_10) == JNI_OK)
        return;
    env_ = nullptr;
    JavaVMAttachArgs args{JNI_VERSION_10, const_cast<char*>(thread_name), nullptr};
    if (vm->AttachCurrentThread(reinterpret_cast<void**>(&env_), &args) == JNI_OK)
        attached_ = true;
    else
        env_ = nullptr;
}

ScopedAttach::~ScopedAttach() {
    if (attached_)
        jvm()->DetachCurrentThread();
}

LocalFrame::LocalFrame(JNIEnv* env, jint capacity)
    : env_(env), pushed_(env && env->PushLocalFrame(capacity) == JNI_OK) {}

LocalFrame::~LocalFrame() {
    if (pushed_)
        env_->PopLocalFrame(nullptr);
}

std::u16string chars_of(JNIEnv* env, jstring s) {
    if (!s)
        return {};
    jsize n = env->GetStringLength(s);
    std::u16string out(static_cast<std::size_t>(n), u'\0');
    env->GetStringRegion(s, 0, n, reinterpret_cast<jchar*>(out.data()));
    return out;
}

std::string utf8_of(JNIEnv* env, jstring s) {
    std::string out;
    for (char16_t c : chars_of(env, s)) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::string class_name_of(JNIEnv* env, jobject object) {
    if (!object)
        return "";
    LocalFrame frame(env, 8);
    jclass cls = env->GetObjectClass(object);
    jclass class_class = env->FindClass("java/lang/Class");
    jmethodID get_name = env->GetMethodID(class_class, "getName", "()Ljava/lang/String;");
    auto name = static_cast<jstring>(env->CallObjectMethod(cls, get_name));
    if (env->ExceptionCheck()) {
        env->ExceptionClear();
        return "?";
    }
    return utf8_of(env, name);
}

std::string take_exception(JNIEnv* env) {
    if (!env->ExceptionCheck())
        return "";
    LocalFrame frame(env, 8);
    jthrowable t = env->ExceptionOccurred();
    env->ExceptionClear();
    std::string out = class_name_of(env, t);
    jclass throwable = env->FindClass("java/lang/Throwable");
    jmethodID get_message = env->GetMethodID(throwable, "getMessage", "()Ljava/lang/String;");
    auto message = static_cast<jstring>(env->CallObjectMethod(t, get_message));
    if (env->ExceptionCheck()) {
        env->ExceptionClear();
        return out + ": ?";
    }
    return out + ": " + (message ? utf8_of(env, message) : std::string("null"));
}

JavaRun run_java_test(JNIEnv* env, const std::string& class_name) {
    JavaRun run;
    LocalFrame frame(env, 8);
    jclass base = env->FindClass("zorva/testing/JavaTestCase");
    if (!base) {
        run.line = take_exception(env);
        return run;
    }
    jmethodID run_all =
        env->GetStaticMethodID(base, "runAll", "(Ljava/lang/String;)Ljava/lang/String;");
    jstring name = env->NewStringUTF(class_name.c_str());
    auto line = static_cast<jstring>(env->CallStaticObjectMethod(base, run_all, name));
    if (env->ExceptionCheck()) {
        run.line = take_exception(env);
        return run;
    }
    run.line = utf8_of(env, line);
    int passed = 0, failed = 0;
    char rest = 0;
    if (std::sscanf(run.line.c_str(), "%d passed, %d failed%c", &passed, &failed, &rest) == 2) {
        run.passed = passed;
        run.failed = failed;
    }
    return run;
}

} // namespace jvm_test
