// The shell and command execution natives of ConstZorvaQueue (run-loop thread only; they
// block it while they wait, polling every 250 ms) and of the instant-messaging window.
#include "servicenatives/natives_internal.h"

#include "servicenatives/jni_text.h"

#include "basekit/diag_log.h"
#include "basekit/heap.h"
#include "basekit/unicode.h"
#include "jbridge/bridge.h"
#include "jbridge/exceptions.h"
#include "platform/last_error.h"
#include "platform/process_spawn.h"
#include "platform/shell_open.h"
#include "platform/thread.h"

#include <cstdint>
#include <cstring>
#include <ctime>
#include <string>
#include <strings.h>
#include <vector>

extern char** environ;

using namespace svcjni;

namespace {

constexpr char kNotHere[] = "Call from this thread is not allowed";
constexpr std::uint32_t kPollMs = 250;
constexpr std::uint32_t kStillActive = 259;

// The run-loop thread is the one whose terminal data holds _run's bridge context.
bool on_run_loop(JNIEnv* env) {
    if (GetBridgeContext() != nullptr)
        return true;
    ThrowZorvaException(env, kNativeError, "%s", kNotHere);
    return false;
}

// Whether the Java thread says it was interrupted (or an exception is pending).
bool interrupted(JNIEnv* env, jobject thread, jmethodID is_interrupted) {
    if (pending(env))
        return true;
    if (thread == nullptr || is_interrupted == nullptr)
        return false;
    const jboolean yes = env->CallBooleanMethod(thread, is_interrupted);
    return pending(env) || yes == JNI_TRUE;
}

jmethodID interruption_method(JNIEnv* env, jobject thread) {
    if (thread == nullptr)
        return nullptr;
    return object_method(env, thread, "isInterrupted", "()Z");
}

// The UTF-8 form of a Java string's UTF-16 characters.
bool utf8_of(JNIEnv* env, jstring s, std::string& out) {
    const jsize n = env->GetStringLength(s);
    const jchar* chars = env->GetStringChars(s, nullptr);
    if (chars == nullptr)
        return false;
    const auto* units = reinterpret_cast<const std::uint16_t*>(chars);
    const std::int32_t bytes = UTF16_To_UTF8(nullptr, units, n);
    out.assign(static_cast<std::size_t>(bytes < 0 ? 0 : bytes), '\0');
    if (bytes > 0)
        UTF16_To_UTF8(out.data(), units, n);
    env->ReleaseStringChars(s, chars);
    return true;
}

// The process's environment with `add` in front of PATH (the name matched without regard to
// case and kept as written), or a new first PATH when there is none.  Linux joins PATH
// entries with ":".
std::vector<std::string> environment_with(const std::string& add) {
    std::vector<std::string> env;
    bool found = false;
    for (char** e = environ; e && *e; ++e) {
        std::string entry = *e;
        const std::size_t eq = entry.find('=');
        if (eq == 4 && strncasecmp(entry.c_str(), "PATH", 4) == 0) {
            entry = entry.substr(0, 5) + add + ":" + entry.substr(5);
            found = true;
        }
        env.push_back(std::move(entry));
    }
    if (!found)
        env.insert(env.begin(), "PATH=" + add);
    return env;
}

zplat::ShellVerb verb_of(jint verb) {
    switch (verb) {
    case 1:
        return zplat::ShellVerb::open;
    case 2:
        return zplat::ShellVerb::edit;
    case 3:
        return zplat::ShellVerb::explore;
    case 4:
        return zplat::ShellVerb::find;
    case 5:
        return zplat::ShellVerb::print;
    case 6:
        return zplat::ShellVerb::properties;
    default:
        return zplat::ShellVerb::default_verb;
    }
}

// The file's text as the shell takes it.
bool file_text(JNIEnv* env, jstring file, std::string& out) {
    HeapText maz(text_in(env, file, __LINE__));
    if (!maz || pending(env))
        return false;
    const std::int32_t units = EX_MAZOVIA_To_UTF16(nullptr, maz.get(),
                                                   static_cast<std::int32_t>(std::strlen(maz.get())));
    std::vector<std::uint16_t> wide(static_cast<std::size_t>(units < 0 ? 0 : units) + 1);
    EX_MAZOVIA_To_UTF16(wide.data(), maz.get(), static_cast<std::int32_t>(std::strlen(maz.get())));
    const std::int32_t bytes = UTF16_To_UTF8(nullptr, wide.data(), units);
    out.assign(static_cast<std::size_t>(bytes < 0 ? 0 : bytes), '\0');
    if (bytes > 0)
        UTF16_To_UTF8(out.data(), wide.data(), units);
    return true;
}

jint shell_execute(JNIEnv* env, jstring file, jint type, jobject thread, jobject choice,
                   jint seconds, jboolean ask, jint verb) {
    const bool edit = type == 2 || type == 4;
    jmethodID choose = nullptr;
    if (choice != nullptr) {
        choose = object_method(env, choice, "getUserSysExecRunChoice", "(ZZ)Z");
        if (choose != nullptr && ask && type != 0)
            env->CallBooleanMethod(choice, choose, edit ? JNI_TRUE : JNI_FALSE, JNI_TRUE);
    }
    // A failed lookup or question leaves its exception: nothing is started.
    if (pending(env))
        return -2;
    if (!on_run_loop(env))
        return 0;
    if (!required(env, file, "Mode"))
        return -2;
    std::string name;
    if (pending(env) || !file_text(env, file, name))
        return -2;
    zplat::ShellVerb v = verb_of(verb);
    const bool own_row = v != zplat::ShellVerb::default_verb;
    int pidfd = -1;
    bool ok = zplat::shell_open(name, edit && !own_row ? zplat::ShellVerb::edit : v, pidfd);
    if (!ok && edit && zplat::last_error() == zplat::kErrorNoAssociation)
        ok = zplat::shell_open(name, own_row ? v : zplat::ShellVerb::default_verb, pidfd);
    if (!ok)
        return -1;
    if (type == 0 || v == zplat::ShellVerb::properties) {
        zplat::close_process(pidfd);
        return 0;
    }
    const std::time_t began = std::time(nullptr);
    jmethodID is_interrupted = interruption_method(env, thread);
    bool stopped = false;
    if (pidfd >= 0) {
        for (;;) {
            zplat::sleep_ms(kPollMs);
            if (interrupted(env, thread, is_interrupted)) {
                stopped = true;
                break;
            }
            std::uint32_t code = 0;
            if (zplat::wait_process(pidfd, 0, code))
                break;
            if (choose != nullptr) {
                const jboolean go_on =
                    env->CallBooleanMethod(choice, choose, edit ? JNI_TRUE : JNI_FALSE, JNI_TRUE);
                if (pending(env)) {
                    stopped = true;
                    break;
                }
                if (go_on == JNI_FALSE) {
                    zplat::close_process(pidfd);
                    return 0;
                }
            }
        }
    }
    if (ask && !stopped && choose != nullptr && std::time(nullptr) - began < seconds) {
        while (env->CallBooleanMethod(choice, choose, edit ? JNI_TRUE : JNI_FALSE, JNI_FALSE) ==
                   JNI_TRUE &&
               !pending(env)) {
            if (interrupted(env, thread, is_interrupted))
                break;
            zplat::sleep_ms(kPollMs);
        }
    }
    zplat::close_process(pidfd);
    return 0;
}

} // namespace

extern "C" {

JNIEXPORT jboolean JNICALL Java_pl_kestrovane_zorvalib_ConstZorvaQueue_isShellExecute(
    JNIEnv* env, jobject) noexcept {
    return on_run_loop(env) ? JNI_TRUE : JNI_FALSE;
}

JNIEXPORT jboolean JNICALL Java_pl_kestrovane_zorvalib_ConstZorvaQueue_isCommandExec(
    JNIEnv* env, jobject) noexcept {
    return on_run_loop(env) ? JNI_TRUE : JNI_FALSE;
}

JNIEXPORT jint JNICALL Java_pl_kestrovane_zorvalib_ConstZorvaQueue_shellExecute(
    JNIEnv* env, jobject, jstring file, jint type, jobject thread, jobject choice, jint seconds,
    jboolean ask, jint verb) noexcept {
    try {
        return shell_execute(env, file, type, thread, choice, seconds, ask, verb);
    } catch (...) {
        SaveToLogF(0, kJavaApiSource, __LINE__);
        return -2;
    }
}

JNIEXPORT jint JNICALL Java_pl_kestrovane_zorvalib_ConstZorvaQueue_commandExec(
    JNIEnv* env, jobject, jstring cmd, jboolean wait, jobject thread, jstring path_add) noexcept {
    try {
        if (!on_run_loop(env))
            return 0;
        if (!required(env, cmd, "cmd"))
            return -2;
        zplat::SpawnRequest request;
        if (!utf8_of(env, cmd, request.command_line) || pending(env))
            return -2;
        if (path_add != nullptr) {
            JavaBytes add(env, path_add);
            if (add.get() == nullptr)
                return -2;
            if (add.size() > 0) {
                request.use_environment = true;
                request.environment = environment_with(add.get());
            }
        }
        zplat::SpawnedProcess child;
        if (!zplat::spawn_process(request, child))
            return -2;
        if (!wait) {
            zplat::close_process(child.pidfd);
            return 0;
        }
        jmethodID is_interrupted = interruption_method(env, thread);
        std::uint32_t status = 0;
        for (;;) {
            zplat::sleep_ms(kPollMs);
            if (interrupted(env, thread, is_interrupted))
                break;
            std::uint32_t code = 0;
            if (zplat::wait_process(child.pidfd, 0, code)) {
                status = code;
                break;
            }
            status = kStillActive;
        }
        zplat::close_process(child.pidfd);
        return static_cast<jint>(status & 0xff);
    } catch (...) {
        SaveToLogF(0, kJavaApiSource, __LINE__);
        return -2;
    }
}

JNIEXPORT jboolean JNICALL Java_pl_kestrovane_kolvo_im_ZorvaIMForSingeUser_isShellExecute(
    JNIEnv*, jobject) noexcept {
    return JNI_TRUE;
}

JNIEXPORT jint JNICALL Java_pl_kestrovane_kolvo_im_ZorvaIMForSingeUser_shellExecute(
    JNIEnv* env, jobject, jstring file) noexcept {
    try {
        if (!required(env, file, "FileName"))
            return -2;
        std::string name;
        if (!file_text(env, file, name))
            return -2;
        int pidfd = -1;
        if (!zplat::shell_open(name, zplat::ShellVerb::default_verb, pidfd))
            return -1;
        zplat::close_process(pidfd);
        return 0;
    } catch (...) {
        SaveToLogF(0, kJavaApiSource, __LINE__);
        return -2;
    }
}

} // extern "C"
