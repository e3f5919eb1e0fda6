// The device-file natives of ZorvaDevice over filecore's serial devices: names and option texts
// pass on as the Java side's modified UTF-8 bytes, and every open, read and write tells the
// caller's error object the system error name of its failure (the empty text on success).
#include "servicenatives/natives_internal.h"

#include "servicenatives/jni_text.h"

#include "basekit/errno_names.h"
#include "basekit/heap.h"
#include "filecore/serial_dev.h"
#include "jbridge/exceptions.h"

#include <cerrno>
#include <cstring>

using namespace svcjni;

namespace {

constexpr char kOpenSignature[] = "(Ljava/lang/String;Ljava/lang/String;)V";
constexpr char kIoSignature[] = "(Ljava/lang/String;)V";

// The error name of `error`, or "" for 0.
void error_name(int error, char (&out)[32]) {
    out[0] = 0;
    if (error != 0)
        SystemErrnoToName(error, out, sizeof out);
}

// A Java string's bytes in a new block; null with an exception pending or none made.
char* bytes_of(JNIEnv* env, jstring s) {
    JavaBytes b(env, s);
    if (b.get() == nullptr)
        return nullptr;
    auto* copy = static_cast<char*>(Amalloc(static_cast<std::uint64_t>(b.size()) + 1));
    if (copy == nullptr) {
        ThrowZorvaException(env, kNativeError, "%s", "No memory");
        return nullptr;
    }
    std::memcpy(copy, b.get(), static_cast<std::size_t>(b.size()));
    copy[b.size()] = 0;
    return copy;
}

using DeviceCall = int (*)(int, unsigned char*, int);
int read_call(int d, unsigned char* b, int n) { return lDevFread(d, b, n); }
int write_call(int d, unsigned char* b, int n) { return lDevFwrite(d, b, n); }

jint device_io(JNIEnv* env, jint handle, jbyteArray buffer, jint length, jobject error,
               DeviceCall call) {
    if (!required(env, buffer, "Buf") || !required(env, error, "Error"))
        return -1;
    const jsize size = env->GetArrayLength(buffer);
    if (size < length) {
        ThrowZorvaException(env, kNativeError, "%s", "unexpected size");
        return -1;
    }
    jmethodID set = object_method(env, error, "setError", kIoSignature);
    if (set == nullptr || pending(env))
        return -1;
    jbyte* elements = env->GetByteArrayElements(buffer, nullptr);
    if (elements == nullptr)
        return -1;
    errno = 0;
    const int result = call(handle, reinterpret_cast<unsigned char*>(elements), size);
    char name[32];
    error_name(result < 0 ? errno : 0, name);
    env->ReleaseByteArrayElements(buffer, elements, 0);
    LocalRef<jstring> text(env, env->NewStringUTF(name));
    if (text.get() == nullptr)
        return result;
    env->CallVoidMethod(error, set, text.get());
    return result;
}

} // namespace

extern "C" {

JNIEXPORT jint JNICALL Java_pl_kestrovane_zorvalib_ZorvaDevice_DeviceFopen(JNIEnv* env, jobject,
                                                                          jstring name, jstring mode,
                                                                          jobject error) noexcept {
    if (!required(env, name, "Name") || !required(env, mode, "Mode") ||
        !required(env, error, "Error"))
        return -1;
    jmethodID set = object_method(env, error, "setError", kOpenSignature);
    if (set == nullptr || pending(env))
        return -1;
    HeapText name_bytes(bytes_of(env, name));
    if (!name_bytes)
        return -1;
    HeapText mode_bytes(bytes_of(env, mode));
    if (!mode_bytes)
        return -1;
    const char* detail = nullptr;
    errno = 0;
    const int handle = lDevFopen(name_bytes.get(), mode_bytes.get(), &detail);
    char err[32];
    error_name(handle < 0 ? (errno ? errno : EINVAL) : 0, err);
    LocalRef<jstring> err_text(env, env->NewStringUTF(err));
    LocalRef<jstring> detail_text(env, err_text.get() ? env->NewStringUTF(detail ? detail : "")
                                                      : nullptr);
    if (detail_text.get() != nullptr)
        env->CallVoidMethod(error, set, err_text.get(), detail_text.get());
    if (handle >= 0 && pending(env)) {
        // Nobody would ever close a handle whose report failed.
        lDevFclose(handle);
        return -1;
    }
    return handle;
}

JNIEXPORT jint JNICALL Java_pl_kestrovane_zorvalib_ZorvaDevice_DeviceFclose(JNIEnv*, jobject,
                                                                           jint handle) noexcept {
    return lDevFclose(handle);
}

JNIEXPORT jint JNICALL Java_pl_kestrovane_zorvalib_ZorvaDevice_DeviceFread(JNIEnv* env, jobject,
                                                                          jint handle,
                                                                          jbyteArray buffer,
                                                                          jint length,
                                                                          jobject error) noexcept {
    return device_io(env, handle, buffer, length, error, read_call);
}

JNIEXPORT jint JNICALL Java_pl_kestrovane_zorvalib_ZorvaDevice_DeviceFwrite(JNIEnv* env, jobject,
                                                                           jint handle,
                                                                           jbyteArray buffer,
                                                                           jint length,
                                                                           jobject error) noexcept {
    return device_io(env, handle, buffer, length, error, write_call);
}

} // extern "C"
