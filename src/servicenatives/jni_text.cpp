// The service natives' common steps.
#include "servicenatives/jni_text.h"

#include "basekit/diag_log.h"
#include "basekit/unicode.h"
#include "jbridge/exceptions.h"

#include <cstring>

namespace svcjni {

bool required(JNIEnv* env, const void* argument, const char* name) noexcept {
    if (argument != nullptr)
        return true;
    ThrowZorvaException(env, kNativeError, "%s required", name);
    return false;
}

JavaBytes::JavaBytes(JNIEnv* env, jstring s) noexcept : env_(env), string_(s) {
    if (s == nullptr)
        return;
    bytes_ = env->GetStringUTFChars(s, nullptr);
    if (bytes_ != nullptr)
        size_ = static_cast<std::int32_t>(std::strlen(bytes_));
}

void JavaBytes::release() noexcept {
    if (bytes_ != nullptr)
        env_->ReleaseStringUTFChars(string_, bytes_);
    bytes_ = nullptr;
}

char* text_in(JNIEnv* env, jstring s, int place) noexcept {
    JavaBytes bytes(env, s);
    if (bytes.get() == nullptr)
        return nullptr;
    const std::int32_t length = UTF8_To_EX_MAZOVIA(nullptr, bytes.get(), bytes.size());
    auto* out = static_cast<char*>(Amalloc(static_cast<std::uint64_t>(length < 0 ? 0 : length) + 1));
    if (out == nullptr) {
        SaveToLogFFrm(0, kJavaApiSource, place, "%d", static_cast<int>(length));
        return nullptr;
    }
    const std::int32_t written = length > 0 ? UTF8_To_EX_MAZOVIA(out, bytes.get(), bytes.size()) : 0;
    out[written < 0 ? 0 : written] = 0;
    return out;
}

PathIn path_in(JNIEnv* env, jstring s, char (&out)[kPathBufferSize], std::int32_t* java_bytes,
               std::int32_t* converted) noexcept {
    out[0] = 0;
    JavaBytes bytes(env, s);
    if (bytes.get() == nullptr)
        return PathIn::failed;
    const std::int32_t length = UTF8_To_EX_MAZOVIA(nullptr, bytes.get(), bytes.size());
    if (java_bytes)
        *java_bytes = bytes.size();
    if (converted)
        *converted = length;
    if (length < 0 || static_cast<std::size_t>(length) >= kPathBufferSize)
        return PathIn::too_long;
    const std::int32_t written = UTF8_To_EX_MAZOVIA(out, bytes.get(), bytes.size());
    out[written < 0 ? 0 : written] = 0;
    return PathIn::ok;
}

jstring text_out(JNIEnv* env, const char* text, int place) noexcept {
    HeapText utf(ZorvaStringToJavaUTF8(text ? text : ""));
    if (!utf) {
        SaveToLogF(0, kJavaApiSource, place);
        return nullptr;
    }
    jstring s = env->NewStringUTF(utf.get());
    if (s == nullptr && !pending(env))
        SaveToLogF(0, kJavaApiSource, place);
    return s;
}

jmethodID object_method(JNIEnv* env, jobject object, const char* name,
                        const char* signature) noexcept {
    LocalRef<jclass> cls(env, env->GetObjectClass(object));
    if (cls.get() == nullptr)
        return nullptr;
    return env->GetMethodID(cls.get(), name, signature);
}

} // namespace svcjni
