// The rules every service native of the Java terminal keeps, as small functions: a required
// argument tested first ("X required"), Java text read as its modified UTF-8 bytes and turned
// into EX_MAZOVIA (a heap block without limit, or a 388-byte path buffer that takes 387 bytes),
// text handed back through ZorvaStringToJavaUTF8, a pending Java exception ending the native at
// once, and Java methods looked up on the object's class, by exact name and signature, at every
// call.  Failures that are not raised go to the diagnostic log under kJavaApiSource.
#pragma once

#include "basekit/heap.h"

#include <jni.h>

#include <cstddef>
#include <cstdint>

namespace svcjni {

inline constexpr char kJavaApiSource[] = "ck/j/javaapi";
// The code of every failure that a service native raises itself.
inline constexpr int kNativeError = 729;
// A path buffer: 387 bytes of text and the NUL.
inline constexpr std::size_t kPathBufferSize = 388;

// Whether a Java exception is pending.
inline bool pending(JNIEnv* env) noexcept { return env->ExceptionCheck() == JNI_TRUE; }

// False after raising 729 "<name> required" when `argument` is null (nothing is raised while
// another exception is pending); true when it is there.
bool required(JNIEnv* env, const void* argument, const char* name) noexcept;

// A suite-heap block freed on every way out.
class HeapText {
  public:
    HeapText() = default;
    explicit HeapText(char* text) noexcept : text_(text) {}
    ~HeapText() { Afree(text_); }
    HeapText(const HeapText&) = delete;
    HeapText& operator=(const HeapText&) = delete;
    char* get() const noexcept { return text_; }
    explicit operator bool() const noexcept { return text_ != nullptr; }

  private:
    char* text_ = nullptr;
};

// A local reference deleted on every way out.
template <class T> class LocalRef {
  public:
    LocalRef(JNIEnv* env, T ref) noexcept : env_(env), ref_(ref) {}
    ~LocalRef() {
        if (ref_ != nullptr)
            env_->DeleteLocalRef(ref_);
    }
    LocalRef(const LocalRef&) = delete;
    LocalRef& operator=(const LocalRef&) = delete;
    T get() const noexcept { return ref_; }

  private:
    JNIEnv* env_;
    T ref_;
};

// A Java string's modified UTF-8 bytes while the object lives (nullptr for a null string or
// when the JVM gave none: then an exception is pending).
class JavaBytes {
  public:
    JavaBytes(JNIEnv* env, jstring s) noexcept;
    ~JavaBytes() { release(); }
    JavaBytes(const JavaBytes&) = delete;
    JavaBytes& operator=(const JavaBytes&) = delete;
    const char* get() const noexcept { return bytes_; }
    // The length in bytes.
    std::int32_t size() const noexcept { return size_; }
    void release() noexcept;

  private:
    JNIEnv* env_;
    jstring string_;
    const char* bytes_ = nullptr;
    std::int32_t size_ = 0;
};

// A Java string as a new EX_MAZOVIA heap block (Afree).  Null for a null string, with an
// exception pending when the JVM failed, or logged at `place` when no block was had.
char* text_in(JNIEnv* env, jstring s, int place) noexcept;

// How a path came in.
enum class PathIn { ok, too_long, failed };
// A Java string into a 388-byte path buffer.  too_long (out empty) when the converted text
// takes 388 bytes or more: the caller logs it with `java_bytes` and `converted`; failed when
// an exception is pending (or the string is null: out empty).
PathIn path_in(JNIEnv* env, jstring s, char (&out)[kPathBufferSize], std::int32_t* java_bytes,
               std::int32_t* converted) noexcept;

// An EX_MAZOVIA text as a new Java string; null (logged at `place` when no exception is
// pending) when it cannot be made.
jstring text_out(JNIEnv* env, const char* text, int place) noexcept;

// The instance method `name` `signature` of the object's class, looked up now; null with the
// JVM's exception pending when there is none.
jmethodID object_method(JNIEnv* env, jobject object, const char* name,
                        const char* signature) noexcept;

} // namespace svcjni
