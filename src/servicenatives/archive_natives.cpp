// The archive natives of FileMsgController: packing into a zip archive, unpacking a 7z
// archive, and a file's identity.  The back ends' progress and error callbacks become calls of
// the controller's Java methods.
#include "servicenatives/natives_internal.h"

#include "servicenatives/archive_natives_internal.h"
#include "servicenatives/jni_text.h"

#include "basekit/diag_log.h"
#include "basekit/file_layer.h"
#include "basekit/heap.h"
#include "basekit/unicode.h"
#include "jbridge/exceptions.h"
#include "services/un7z.h"
#include "services/zip_add.h"

#include <cstdint>
#include <ctime>
#include <initializer_list>

using namespace svcjni;

namespace {
std::int32_t system_clock();
} // namespace

namespace archive_natives {
std::atomic<Clock> clock{&system_clock};
} // namespace archive_natives

namespace {

// The record both callbacks of one native call get.
struct ArchiveCallbackContext {
    JNIEnv* env;
    jobject controller;
    std::int32_t report_time;
    const char* path;
};

// Progress stays quiet for the first seconds of a run.
constexpr std::int32_t kQuietSeconds = 5;

std::int32_t system_clock() { return static_cast<std::int32_t>(std::time(nullptr)); }

std::int32_t now() { return archive_natives::clock.load()(); }

// Which path an error row passes on.
enum class Which { first, second, context };

struct ErrorRow {
    int code;
    int sub_code; // kAny for every sub-code
    const char* acronym;
    const char* label;
    Which path;
};
constexpr int kAny = 1 << 30;
constexpr ErrorRow kErrorTable[] = {
    {1, -105, "DIAL_3_1151", "funpack()", Which::first},
    {1, -103, "DIAL_2_1151", "funpack()", Which::first},
    {1, -100, "DIAL_1_1151", "funpack()", Which::first},
    {1, kAny, "DIAL_4_1151", "funpack()", Which::first},
    {2, kAny, "DIAL_5_1151", "funpack()", Which::context},
    {3, kAny, "DIAL_6_1151", "funpack()", Which::second},
    {4, kAny, "DIAL_7_1151", "funpack()", Which::second},
    {5, kAny, "DIAL_8_1151", "funpack()", Which::second},
    {6, kAny, "DIAL_1_1151", "funpack()", Which::second},
    {7, kAny, "DIAL_2_1151", "funpack()", Which::second},
    {10, kAny, "DIAL_11_1151", "fpack_add()", Which::second},
    {11, kAny, "DIAL_12_1151", "fpack_add()", Which::first},
    {12, kAny, "DIAL_13_1151", "fpack_add()", Which::first},
    {13, kAny, "DIAL_14_1151", "fpack_add()", Which::first},
    {14, kAny, "DIAL_15_1151", "fpack_add()", Which::first},
    {15, kAny, "DIAL_17_1151", "funpack()", Which::second},
    {16, kAny, "DIAL_18_1151", "funpack()", Which::second},
    {17, kAny, "DIAL_19_1151", "funpack()", Which::second},
    {18, kAny, "DIAL_20_1151", "funpack()", Which::second},
    {19, kAny, "DIAL_21_1151", "funpack()", Which::second},
};

const ErrorRow* error_row(int code, int sub_code) {
    for (const ErrorRow& r : kErrorTable)
        if (r.code == code && (r.sub_code == kAny || r.sub_code == sub_code))
            return &r;
    return nullptr;
}

// A text for Java; false after raising 729 when it could not be converted.
bool java_text(JNIEnv* env, const char* text, jstring& out) {
    HeapText utf(ZorvaStringToJavaUTF8(text ? text : ""));
    if (!utf) {
        ThrowZorvaException(env, kNativeError, "%s", "ZorvaStringToJavaUTF8");
        return false;
    }
    out = env->NewStringUTF(utf.get());
    return out != nullptr && !pending(env);
}

void report_error(int code, int sub_code, const char* first, const char* second,
                  ArchiveCallbackContext* c) {
    JNIEnv* env = c->env;
    const ErrorRow* row = error_row(code, sub_code);
    if (row == nullptr || pending(env))
        return;
    const char* path = row->path == Which::first    ? first
                       : row->path == Which::second ? second
                                                    : c->path;
    jstring acronym = nullptr, label = nullptr, text = nullptr;
    if (java_text(env, row->acronym, acronym) && java_text(env, row->label, label) &&
        java_text(env, path, text)) {
        jmethodID m = object_method(env, c->controller, "archkit32Error",
                                    "(Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;)I");
        if (m != nullptr)
            env->CallIntMethod(c->controller, m, acronym, label, text);
    }
    for (jstring s : {acronym, label, text})
        if (s != nullptr)
            env->DeleteLocalRef(s);
}

void zip_error(int32_t code, int32_t zero, const char* path, const char* archive, void* data) {
    report_error(code, zero, path, archive, static_cast<ArchiveCallbackContext*>(data));
}
void un7z_error(int32_t code, int32_t zero, const char* unused, const char* path, void* data) {
    report_error(code, zero, unused, path, static_cast<ArchiveCallbackContext*>(data));
}

// Non-zero stops the packing.
int32_t zip_progress(void* data) {
    auto* c = static_cast<ArchiveCallbackContext*>(data);
    if (now() - c->report_time <= kQuietSeconds)
        return 0;
    JNIEnv* env = c->env;
    jmethodID m = object_method(env, c->controller, "archkit32Progress", "()I");
    if (m == nullptr || pending(env))
        return 1;
    const jint answer = env->CallIntMethod(c->controller, m);
    return pending(env) || answer != 0 ? 1 : 0;
}

// 0 stops the unpacking.
int32_t un7z_progress(int32_t percent, void* data, const char* path) {
    auto* c = static_cast<ArchiveCallbackContext*>(data);
    if (now() - c->report_time <= kQuietSeconds)
        return 1;
    JNIEnv* env = c->env;
    jmethodID m = object_method(env, c->controller, "zun7zProgress", "(ILjava/lang/String;)I");
    if (m == nullptr || pending(env))
        return 0;
    // The next report comes two seconds later or more.
    c->report_time = now() - (kQuietSeconds - 1);
    HeapText utf(ZorvaStringToJavaUTF8(path ? path : ""));
    jstring s = nullptr;
    if (utf) {
        s = env->NewStringUTF(utf.get());
        if (pending(env))
            return 0;
    } else {
        SaveToLogF(0, kJavaApiSource, __LINE__);
    }
    LocalRef<jstring> ref(env, s);
    const jint answer = env->CallIntMethod(c->controller, m, static_cast<jint>(percent), s);
    return pending(env) || answer == 0 ? 0 : 1;
}

} // namespace

extern "C" {

JNIEXPORT jint JNICALL Java_pl_kestrovane_kolvo_file_FileMsgController_javaArchkit32(
    JNIEnv* env, jobject self, jstring archive, jstring source, jobject, jstring password) noexcept {
    if (!required(env, archive, "FileName") || !required(env, source, "DirName"))
        return 0;
    HeapText archive_text(text_in(env, archive, __LINE__));
    if (!archive_text || pending(env))
        return 0;
    HeapText source_text(text_in(env, source, __LINE__));
    if (!source_text || pending(env))
        return 0;
    HeapText password_text(password ? text_in(env, password, __LINE__) : nullptr);
    if (pending(env) || (password != nullptr && !password_text))
        return 0;
    ArchiveCallbackContext c{env, self, now(), source_text.get()};
    return ZipAddPath(archive_text.get(), source_text.get(), password_text.get(), zip_progress, &c,
                      zip_error, &c);
}

JNIEXPORT jint JNICALL Java_pl_kestrovane_kolvo_file_FileMsgController_javaZun7z(
    JNIEnv* env, jobject self, jstring archive, jstring directory) noexcept {
    if (!required(env, archive, "FileName") || !required(env, directory, "DirName"))
        return 1;
    HeapText archive_text(text_in(env, archive, __LINE__));
    if (!archive_text || pending(env))
        return 1;
    HeapText directory_text(text_in(env, directory, __LINE__));
    if (!directory_text || pending(env))
        return 1;
    ArchiveCallbackContext c{env, self, now(), directory_text.get()};
    return Un7zExtract(archive_text.get(), directory_text.get(), nullptr, un7z_progress, &c,
                       un7z_error, &c);
}

JNIEXPORT void JNICALL Java_pl_kestrovane_kolvo_file_FileMsgController_receiveResourceID(
    JNIEnv* env, jobject, jstring path, jobject target) noexcept {
    if (pending(env) || !required(env, path, "Path"))
        return;
    HeapText text(text_in(env, path, __LINE__));
    if (!text || pending(env))
        return;
    StatInfo st{};
    if (_Mstat(text.get(), &st) != 0)
        return;
    if (target == nullptr)
        return;
    jmethodID m = object_method(env, target, "setAllInC", "(IIII)V");
    if (m == nullptr || pending(env))
        return;
    env->CallVoidMethod(target, m, static_cast<jint>(st.volume_serial),
                        static_cast<jint>(st.index_high), static_cast<jint>(st.index_low), 0);
}

} // extern "C"
