// The dispatcher's engine: one case a call, its arguments built in the handler's parameter
// order with every check made where its field stands.  The first failure is recorded and the
// building goes on, so that every check runs and every object made is released; the handler is
// called only when nothing failed, and the recorded failure is raised again at the end.
//
// Every read stays inside the message as its size at +2 gives it (the protocol layer has bounded
// that by the bytes it delivered): a message shorter than its variant's fixed part is refused at
// once, a text or table that would lie outside it fails like one that cannot be made.
#include "jbridge/dispatch.h"

#include "basekit/heap.h"
#include "basekit/unicode.h"
#include "catalogue/msgcat.h"
#include "jbridge/exceptions.h"
#include "termproto/msg_header.h"

#include <cstring>
#include <type_traits>

namespace {

constexpr char kUnknownNumber[] = "%s(%d) - unknown message id";
constexpr char kRetRequired[] = "%s_ret required";
constexpr char kGetRequired[] = "%s_get required";
constexpr char kBadSize[] = "%s(%d) - bad message size";
constexpr char kConversionError[] = "conversion error";
constexpr char kInternalError[] = "internal error %d";
constexpr char kStringClass[] = "java/lang/String";

// The places that make a Java object, each with its number in "internal error %d".
constexpr int kPlaceNewString = 1801;     // NewStringUTF of a text argument
constexpr int kPlaceStringClass = 1802;   // FindClass of java/lang/String
constexpr int kPlaceObjectArray = 1803;   // NewObjectArray of a String array
constexpr int kPlaceElementString = 1804; // NewStringUTF of a String array's element
constexpr int kPlaceNewArray = 1805;      // New<Type>Array
constexpr int kPlaceArrayElements = 1806; // Get<Type>ArrayElements
constexpr int kPlaceTableBounds = 1807;   // a table whose entries pass the message's end
constexpr int kPlaceNoMethod = 1808;      // the handler's method id was never looked up
constexpr int kPlaceLocalCapacity = 1809; // EnsureLocalCapacity

constexpr std::size_t kMaxArgs = 256;

// The field at `p` as its type reads it: zero- or sign-extended.
std::int64_t read_integer(Scalar t, const std::uint8_t* p) {
    switch (t) {
    case Scalar::kU8:
        return p[0];
    case Scalar::kI8:
        return static_cast<std::int8_t>(p[0]);
    case Scalar::kU16: {
        std::uint16_t v;
        std::memcpy(&v, p, 2);
        return v;
    }
    case Scalar::kI16: {
        std::int16_t v;
        std::memcpy(&v, p, 2);
        return v;
    }
    case Scalar::kU32: {
        std::uint32_t v;
        std::memcpy(&v, p, 4);
        return v;
    }
    case Scalar::kI32: {
        std::int32_t v;
        std::memcpy(&v, p, 4);
        return v;
    }
    case Scalar::kI64:
    case Scalar::kF64: {
        std::int64_t v;
        std::memcpy(&v, p, 8);
        return v;
    }
    }
    return 0;
}

double read_double(const std::uint8_t* p) {
    double v;
    std::memcpy(&v, p, 8);
    return v;
}

std::uint16_t u16_at(const std::uint8_t* p) {
    std::uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}

class Frame {
  public:
    Frame(JNIEnv* env, const std::uint8_t* message, std::uint32_t size, std::uint32_t fixed,
          const DispatchTable& table)
        : env_(env), m_(message), size_(size), fixed_(fixed), table_(table) {}

    JNIEnv* env() const { return env_; }
    jthrowable recorded() const { return recorded_; }

    // Takes a pending exception as the recorded failure when none is recorded yet, and clears
    // it in every case.
    void record() {
        if (!env_->ExceptionCheck())
            return;
        jthrowable t = env_->ExceptionOccurred();
        env_->ExceptionClear();
        if (!recorded_)
            recorded_ = t;
        else if (t)
            env_->DeleteLocalRef(t);
    }
    void fail(const char* text) {
        ThrowZorvaException(env_, kZorvaErrorInternal, "%s", text);
        record();
    }
    void fail_at(const char* format, int index) {
        ThrowZorvaException(env_, kZorvaErrorInternal, format, index);
        record();
    }
    void internal_error(int place) {
        ThrowZorvaException(env_, kZorvaErrorInternal, kInternalError, place);
        record();
    }

    // The value check of a field; the value is used all the same.
    void check(const DispatchArg& a, std::int64_t value, int index) {
        if (a.rule < 0 || accepts(table_.rules[a.rule], a.type, value))
            return;
        if (index < 0)
            fail(a.fail);
        else
            fail_at(a.fail, index);
    }

    // The bytes [at, at + n) lie inside the message.
    bool inside(std::uint64_t at, std::uint64_t n) const { return at + n <= size_; }

    // A new String from the text whose u16 offset (from the end of the fixed part) is at `slot`
    // of the message, or nullptr with the failure recorded.
    jstring text_at_slot(std::uint32_t slot, int place) {
        std::uint32_t start = fixed_ + u16_at(m_ + slot);
        if (start >= size_ || !std::memchr(m_ + start, 0, size_ - start)) {
            fail(kConversionError);
            return nullptr;
        }
        // Most texts are short: their UTF-8 goes on the stack, not on the heap.
        char buffer[512];
        char* java = ZorvaStringToJavaUTF8Buffer(reinterpret_cast<const char*>(m_ + start),
                                                 buffer, sizeof buffer);
        if (!java) {
            fail(kConversionError);
            return nullptr;
        }
        jstring s = env_->NewStringUTF(java);
        if (java != buffer)
            Afree(java);
        if (!s)
            internal_error(place);
        return s;
    }

    // The entries of the table at `slot`: their first byte and count; false (recorded) when
    // they pass the end of the message.
    bool table_at(const DispatchArg& a, std::uint32_t* first, std::uint32_t* count) {
        *first = fixed_ + u16_at(m_ + a.at);
        *count = u16_at(m_ + a.at + 2);
        if (!inside(*first, static_cast<std::uint64_t>(*count) * a.entry)) {
            internal_error(kPlaceTableBounds);
            return false;
        }
        return true;
    }

    jclass string_class() {
        if (!string_class_) {
            string_class_ = env_->FindClass(kStringClass);
            if (!string_class_)
                internal_error(kPlaceStringClass);
        }
        return string_class_;
    }
    ~Frame() {
        if (string_class_)
            env_->DeleteLocalRef(string_class_);
    }

    const std::uint8_t* message() const { return m_; }

  private:
    bool accepts(const ValueRule& r, Scalar t, std::int64_t value) const {
        int bits = static_cast<int>(ScalarWidth(t)) * 8;
        std::uint64_t raw = static_cast<std::uint64_t>(value);
        if (bits < 64)
            raw &= (std::uint64_t{1} << bits) - 1;
        switch (r.kind) {
        case ValueRule::kMask:
            return (raw & ~r.mask) == 0;
        case ValueRule::kNoneOf:
            return (raw & r.mask) == 0;
        case ValueRule::kRanges:
            for (std::uint16_t i = 0; i < r.range_count; ++i) {
                const ValueRange& range = table_.ranges[r.first_range + i];
                if (value >= range.lo && value <= range.hi)
                    return true;
            }
            return false;
        }
        return false;
    }

    JNIEnv* env_;
    const std::uint8_t* m_;
    std::uint32_t size_;
    std::uint32_t fixed_;
    const DispatchTable& table_;
    jthrowable recorded_ = nullptr;
    jclass string_class_ = nullptr;
};

// A String array: the texts whose offsets lie at `first`, `first + stride`, ... (count of
// them), filled from the last element down or from the first up.
jobjectArray string_array(Frame& f, std::uint32_t first, std::uint32_t count, std::uint32_t stride,
                          bool from_last) {
    JNIEnv* env = f.env();
    jclass cls = f.string_class();
    if (!cls)
        return nullptr;
    jobjectArray array = env->NewObjectArray(static_cast<jsize>(count), cls, nullptr);
    if (!array) {
        f.internal_error(kPlaceObjectArray);
        return nullptr;
    }
    for (std::uint32_t k = 0; k < count; ++k) {
        std::uint32_t i = from_last ? count - 1 - k : k;
        jstring s = f.text_at_slot(first + i * stride, kPlaceElementString);
        if (!s)
            continue;
        env->SetObjectArrayElement(array, static_cast<jsize>(i), s);
        f.record();
        env->DeleteLocalRef(s);
    }
    return array;
}

// One element of a primitive array from the field at `p`.
template <class T> T element(const DispatchArg& a, const std::uint8_t* p) {
    if constexpr (std::is_same_v<T, jdouble>)
        return read_double(p);
    else if constexpr (std::is_same_v<T, jboolean>)
        return read_integer(a.type, p) != 0 ? JNI_TRUE : JNI_FALSE;
    else
        return static_cast<T>(read_integer(a.type, p));
}

template <class T, class New, class Get, class Release>
jarray primitive_array(Frame& f, const DispatchArg& a, std::uint32_t first, std::uint32_t count,
                       std::uint32_t stride, bool from_last, New make, Get get, Release release) {
    JNIEnv* env = f.env();
    auto array = (env->*make)(static_cast<jsize>(count));
    if (!array) {
        f.internal_error(kPlaceNewArray);
        return nullptr;
    }
    T* elements = (env->*get)(array, nullptr);
    if (!elements) {
        f.internal_error(kPlaceArrayElements);
        env->DeleteLocalRef(array);
        return nullptr;
    }
    const std::uint8_t* m = f.message();
    for (std::uint32_t k = 0; k < count; ++k) {
        std::uint32_t i = from_last ? count - 1 - k : k;
        const std::uint8_t* p = m + first + i * stride;
        elements[i] = element<T>(a, p);
        if (a.array != JavaArray::kDoubleArray)
            f.check(a, read_integer(a.type, p), static_cast<int>(i));
    }
    (env->*release)(array, elements, 0);
    f.record();
    return array;
}

jarray make_array(Frame& f, const DispatchArg& a, std::uint32_t first, std::uint32_t count,
                  std::uint32_t stride, bool from_last) {
    switch (a.array) {
    case JavaArray::kIntArray:
        return primitive_array<jint>(f, a, first, count, stride, from_last, &JNIEnv::NewIntArray,
                                     &JNIEnv::GetIntArrayElements,
                                     &JNIEnv::ReleaseIntArrayElements);
    case JavaArray::kLongArray:
        return primitive_array<jlong>(f, a, first, count, stride, from_last, &JNIEnv::NewLongArray,
                                      &JNIEnv::GetLongArrayElements,
                                      &JNIEnv::ReleaseLongArrayElements);
    case JavaArray::kDoubleArray:
        return primitive_array<jdouble>(f, a, first, count, stride, from_last,
                                        &JNIEnv::NewDoubleArray, &JNIEnv::GetDoubleArrayElements,
                                        &JNIEnv::ReleaseDoubleArrayElements);
    case JavaArray::kByteArray:
        return primitive_array<jbyte>(f, a, first, count, stride, from_last, &JNIEnv::NewByteArray,
                                      &JNIEnv::GetByteArrayElements,
                                      &JNIEnv::ReleaseByteArrayElements);
    case JavaArray::kBooleanArray:
        return primitive_array<jboolean>(f, a, first, count, stride, from_last,
                                         &JNIEnv::NewBooleanArray, &JNIEnv::GetBooleanArrayElements,
                                         &JNIEnv::ReleaseBooleanArrayElements);
    case JavaArray::kNoArray:
        break;
    }
    f.internal_error(kPlaceNewArray);
    return nullptr;
}

const DispatchCase* find_case(const DispatchTable& t, std::uint16_t number) {
    std::size_t lo = 0, hi = t.case_count;
    while (lo < hi) {
        std::size_t mid = (lo + hi) / 2;
        if (t.cases[mid].number < number)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo < t.case_count && t.cases[lo].number == number ? &t.cases[lo] : nullptr;
}

} // namespace

void DispatchMessageWithTable(JNIEnv* env, jobject queue, jobject context, const void* message,
                              const jmethodID* method_ids, const DispatchTable& table) noexcept {
    const auto* m = static_cast<const std::uint8_t*>(message);
    MsgHeader h;
    std::memcpy(&h, m, sizeof h);
    const DispatchCase* c = find_case(table, h.number);
    if (!c) {
        ThrowZorvaException(env, kZorvaErrorInternal, kUnknownNumber, GetMsgName(h.number),
                            static_cast<int>(h.number));
        return;
    }
    bool proc_ret = (h.flags & FLAG_PROC_RET) != 0;
    if (!c->ret && proc_ret) {
        ThrowZorvaException(env, kZorvaErrorInternal, kRetRequired, c->variant);
        return;
    }
    if (c->ret && !proc_ret) {
        ThrowZorvaException(env, kZorvaErrorInternal, kGetRequired, c->variant);
        return;
    }
    if (h.size < c->fixed) {
        ThrowZorvaException(env, kZorvaErrorInternal, kBadSize, c->variant,
                            static_cast<int>(h.size));
        return;
    }
    if (env->EnsureLocalCapacity(c->local_refs) != 0) {
        // The JVM's own OutOfMemoryError is pending.
        if (!env->ExceptionCheck())
            ThrowZorvaException(env, kZorvaErrorInternal, kInternalError, kPlaceLocalCapacity);
        return;
    }

    Frame f(env, m, h.size, c->fixed, table);
    jvalue args[kMaxArgs];
    jobject made[kMaxArgs];
    std::size_t made_count = 0;
    const DispatchArg* a = table.args + c->first_arg;
    for (std::size_t i = 0; i < c->arg_count; ++i) {
        const DispatchArg& arg = a[i];
        jvalue& v = args[i];
        v.j = 0;
        jobject object = nullptr;
        switch (arg.kind) {
        case ArgKind::kContext:
            v.l = context;
            break;
        case ArgKind::kScalar: {
            const std::uint8_t* p = m + arg.at;
            if (arg.type == Scalar::kF64) {
                v.d = read_double(p);
                break;
            }
            std::int64_t value = read_integer(arg.type, p);
            f.check(arg, value, -1);
            if (arg.nonzero)
                v.z = value != 0 ? JNI_TRUE : JNI_FALSE;
            else if (arg.type == Scalar::kI64)
                v.j = value;
            else
                v.i = static_cast<jint>(static_cast<std::uint32_t>(value));
            break;
        }
        case ArgKind::kText:
            object = f.text_at_slot(arg.at, kPlaceNewString);
            break;
        case ArgKind::kStringTable: {
            std::uint32_t first = 0, count = 0;
            if (f.table_at(arg, &first, &count))
                object = string_array(f, first, count, arg.entry, true);
            break;
        }
        case ArgKind::kTextArray:
            object = string_array(f, arg.at, arg.count, 2, false);
            break;
        case ArgKind::kTable: {
            std::uint32_t first = 0, count = 0;
            if (f.table_at(arg, &first, &count))
                object = make_array(f, arg, first + arg.member, count, arg.entry, true);
            break;
        }
        case ArgKind::kFixedArray:
            // Consecutive fields, or one member of each record of a fixed array of records
            // (`entry` bytes apart).
            object = make_array(f, arg, arg.at, arg.count,
                                arg.entry ? arg.entry
                                          : static_cast<std::uint32_t>(ScalarWidth(arg.type)),
                                false);
            break;
        }
        if (arg.kind != ArgKind::kContext && arg.kind != ArgKind::kScalar) {
            v.l = object;
            if (object)
                made[made_count++] = object;
        }
    }
    if (!f.recorded()) {
        jmethodID id = method_ids ? method_ids[c->method] : nullptr;
        if (!id) {
            f.internal_error(kPlaceNoMethod);
        } else {
            env->CallVoidMethodA(queue, id, args);
            f.record();
        }
    }
    for (std::size_t i = 0; i < made_count; ++i)
        env->DeleteLocalRef(made[i]);
    if (jthrowable t = f.recorded()) {
        env->Throw(t);
        env->DeleteLocalRef(t);
    }
}

void DispatchMessageToJava(JNIEnv* env, jobject queue, jobject context, const void* message,
                           const jmethodID* method_ids) noexcept {
    DispatchMessageWithTable(env, queue, context, message, method_ids, kDispatchTable);
}
