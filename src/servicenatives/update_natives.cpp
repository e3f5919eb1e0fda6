// The client update natives of ClientUpdateJni: the client tools' names, the wait event that
// lets the synchroniser wait until this process has ended, an executable's bitness and the
// state of the downloaded client set in "client.sta".
#include "servicenatives/natives_internal.h"

#include "servicenatives/jni_text.h"

#include "basekit/diag_log.h"
#include "basekit/exe_bitness.h"
#include "basekit/heap.h"
#include "jbridge/exceptions.h"
#include "phrasebook/zorva_param.h"
#include "services/client_sta.h"
#include "services/suite_files.h"
#include "services/update_wait.h"

#include <cstdint>

using namespace svcjni;

namespace {

constexpr char kDowngradeField[] = "downGradeBeforeO10";
constexpr char kLockText[] = "TA_TXT_UPDATE_LOCK_CLIENT_STA";
constexpr char kErrorText[] = "TA_TXT_UPDATE_ERR_CLIENT_STA";
constexpr std::int32_t kLockedStatus = -11;
constexpr std::int32_t kTooLongStatus = -22;

// Raises 729 with the message text of a failed load of "client.sta".
void raise_load_failure(JNIEnv* env, std::int32_t status) {
    HeapText text(status == kLockedStatus ? AllocZorvaParamTextEx(kLockText, 1)
                                          : AllocZorvaParamTextEx(kErrorText, 1,
                                                                  static_cast<int64_t>(status)));
    ThrowZorvaException(env, kNativeError, "%s",
                        text ? text.get() : (status == kLockedStatus ? kLockText : kErrorText));
}

} // namespace

extern "C" {

#define UPDATE_NATIVE(ret, name, ...)                                                              \
    JNIEXPORT ret JNICALL Java_pl_kestrovane_zorvalib_ClientUpdateJni_##name(                       \
        JNIEnv* env, __VA_ARGS__) noexcept

UPDATE_NATIVE(jstring, getZorvaCliDownName, jobject) { return env->NewStringUTF(SUITE_DOWNLOADER); }
UPDATE_NATIVE(jstring, getZorvaCliSyncName, jobject) {
    return env->NewStringUTF(SUITE_SYNCER_CONSOLE);
}
UPDATE_NATIVE(jstring, getZorvaCliSyncNameW, jobject) { return env->NewStringUTF(SUITE_SYNCER); }
UPDATE_NATIVE(jstring, getZorvaJavaRunName, jobject) {
    return env->NewStringUTF(SUITE_CONSOLE_LAUNCHER);
}
UPDATE_NATIVE(jstring, getZorvaJavaRunNameW, jobject) { return env->NewStringUTF(SUITE_LAUNCHER); }

UPDATE_NATIVE(jstring, getZorvaCliSyncWaitPid, jobject) {
    std::uint32_t number = 0;
    if (UpdateWaitCreate(kJavaApiSource, &number) != 0) {
        // An argument that names no event would let the synchroniser start at once.
        ThrowZorvaException(env, kNativeError, "%s", "CreateEvent failed");
        return nullptr;
    }
    char argument[UPDATE_WAIT_TEXT_SIZE];
    const int length = WaitArgument(argument, sizeof argument, number);
    if (length >= UPDATE_WAIT_TEXT_SIZE - 1)
        SaveToLogFFrm(0, kJavaApiSource, __LINE__, "%d", length);
    return env->NewStringUTF(argument);
}

UPDATE_NATIVE(jint, getExeBits, jobject, jstring path) {
    if (path == nullptr) {
        SaveToLogF(0, kJavaApiSource, __LINE__);
        return 0;
    }
    char file[kPathBufferSize];
    std::int32_t java_bytes = 0, converted = 0;
    switch (path_in(env, path, file, &java_bytes, &converted)) {
    case PathIn::failed:
        return 0;
    case PathIn::too_long:
        // The empty name: the answer of a file that cannot be opened.
        SaveToLogFFrm(0, kJavaApiSource, __LINE__, "%d %d", static_cast<int>(java_bytes),
                      static_cast<int>(converted));
        break;
    case PathIn::ok:
        break;
    }
    const int bits = PeReadBits(file);
    // The tools of a Linux client set are ELF files.
    return bits == 0 ? ElfReadBits(file) : bits;
}

UPDATE_NATIVE(jbyteArray, loadClientStaFile, jclass cls, jstring directory) {
    jfieldID down = env->GetStaticFieldID(cls, kDowngradeField, "Z");
    if (down == nullptr && pending(env)) {
        // A class without the field is logged below; its NoSuchFieldError left pending would
        // make every later call of this native invalid.
        env->ExceptionClear();
    }
    if (!required(env, directory, "Dir"))
        return nullptr;
    char path[kPathBufferSize];
    std::int32_t java_bytes = 0, converted = 0;
    switch (path_in(env, directory, path, &java_bytes, &converted)) {
    case PathIn::failed:
        return nullptr;
    case PathIn::too_long: {
        JavaBytes text(env, directory);
        SaveToLogFFrm(0, kJavaApiSource, __LINE__, "%d %s", static_cast<int>(converted),
                      text.get() ? text.get() : "");
        text.release();
        raise_load_failure(env, kTooLongStatus);
        return nullptr;
    }
    case PathIn::ok:
        break;
    }
    std::uint8_t stamp[CLIENT_STA_STAMP_SIZE] = {};
    std::int32_t applied = 0, downgrade = 0;
    const std::int32_t status = ClientStaLoad(path, stamp, &applied, &downgrade);
    if (status != 0) {
        raise_load_failure(env, status);
        return nullptr;
    }
    jbyteArray out = nullptr;
    if (applied) {
        out = env->NewByteArray(CLIENT_STA_STAMP_SIZE);
        if (out == nullptr)
            return nullptr;
        env->SetByteArrayRegion(out, 0, CLIENT_STA_STAMP_SIZE, reinterpret_cast<jbyte*>(stamp));
        if (pending(env))
            return nullptr;
    }
    if (down != nullptr)
        env->SetStaticBooleanField(cls, down, downgrade ? JNI_TRUE : JNI_FALSE);
    else
        SaveToLogF(0, kJavaApiSource, __LINE__);
    return out;
}

} // extern "C"
