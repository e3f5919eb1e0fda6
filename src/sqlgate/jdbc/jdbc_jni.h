// Small helpers shared by the JDBC natives: handles as Java longs, Java strings held as modified
// UTF-8, element 0 of Java arrays, and the natives' log records (source "sqlgate/jdbc").
#pragma once

#include "basekit/diag_log.h"
#include "sqlgate/odbc_headers.h"

#include <jni.h>
#include <stdint.h>

namespace jdbc_jni {

inline constexpr const char* kSource = "sqlgate/jdbc";
inline constexpr jint kFailed = -7;

inline void log_line(int line) { SaveToLogFFrm(0, kSource, line, "zjdbc(%d)", line); }
inline void log_value(int line, long value) {
    SaveToLogFFrm(0, kSource, line, "zjdbc(%d) %d", line, static_cast<int>(value));
}
inline void log_values(int line, long a, long b) {
    SaveToLogFFrm(0, kSource, line, "zjdbc(%d) %d %d", line, static_cast<int>(a),
                  static_cast<int>(b));
}
inline void log_code_pointer(int line, long code, const void* p) {
    SaveToLogFFrm(0, kSource, line, "zjdbc(%d) %d %p", line, static_cast<int>(code), p);
}

inline SQLHANDLE handle_of(jlong v) {
    return reinterpret_cast<SQLHANDLE>(static_cast<uintptr_t>(v));
}
inline jlong value_of(const void* h) { return static_cast<jlong>(reinterpret_cast<uintptr_t>(h)); }

// A Java string as modified UTF-8 while the object lives; null for a null String.
class JavaText {
  public:
    JavaText(JNIEnv* env, jstring s) : env_(env), s_(s) {
        if (s)
            text_ = env->GetStringUTFChars(s, nullptr);
    }
    ~JavaText() {
        if (text_)
            env_->ReleaseStringUTFChars(s_, text_);
    }
    JavaText(const JavaText&) = delete;
    JavaText& operator=(const JavaText&) = delete;
    SQLCHAR* sql() const { return reinterpret_cast<SQLCHAR*>(const_cast<char*>(text_)); }
    const char* c_str() const { return text_; }
    bool missing() const { return s_ && !text_; } // the JVM could not give it

  private:
    JNIEnv* env_;
    jstring s_;
    const char* text_ = nullptr;
};

inline void put_long(JNIEnv* env, jlongArray a, jlong v) { env->SetLongArrayRegion(a, 0, 1, &v); }
inline jlong get_long(JNIEnv* env, jlongArray a) {
    jlong v = 0;
    env->GetLongArrayRegion(a, 0, 1, &v);
    return v;
}
inline void put_int(JNIEnv* env, jintArray a, jint v) { env->SetIntArrayRegion(a, 0, 1, &v); }

// A Java string of `text` (null for none, or when the JVM cannot make one) into element i.
inline void put_string_at(JNIEnv* env, jobjectArray a, jsize i, const char* text) {
    jstring s = text ? env->NewStringUTF(text) : nullptr;
    if (env->ExceptionCheck()) {
        env->ExceptionClear();
        s = nullptr;
    }
    env->SetObjectArrayElement(a, i, s);
    if (s)
        env->DeleteLocalRef(s);
}
inline void put_string(JNIEnv* env, jobjectArray a, const char* text) {
    put_string_at(env, a, 0, text);
}

// True for an array with an element 0; else a log record at `line`.
inline bool usable(JNIEnv* env, jarray a, int line) {
    if (a && env->GetArrayLength(a) >= 1)
        return true;
    log_line(line);
    return false;
}

} // namespace jdbc_jni
