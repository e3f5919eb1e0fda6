// Fuzz target of the natives that build outgoing messages: arbitrary Java arguments (ints,
// booleans, texts in any bytes, malformed modified UTF-8 included, null texts) and flags for
// every described native, through the engine with a recording hand-over and a small JNI
// function table of the target's own (no JVM, for the sanitizers).  Every outcome is either a
// handed-over message within 15146 bytes whose layout the catalogue's check accepts, or one
// pending exception with nothing handed over; every string's characters are released.
//
// Input: bytes 0-1 (big-endian, bit 7 of byte 0: taking a text's characters fails) a message number
// and byte 2 a kind (0 the put of a request variant, 1 the put of a reply, 2 the call) choose the
// native of that number and kind, or, when the table has none, the native at that 15-bit value's
// place (modulo the count), so a seed keeps its native when rows are added; bytes 3-6 the flags;
// then, per parameter, 4 bytes of an int or a boolean, for a pInOutLen_ array a length
// byte (255: null) and its ints, or for a text a length byte (255: null) and that many bytes (after
// some 15100 letters when bit 7 of its first byte is set, to reach the limit), for a table column
// a length byte (255: null, 254: 4000 elements) and its elements' bytes or texts, for a byte
// block's array a length byte (255: null, 254: 16000 bytes) and its bytes, for a window's array a
// length byte (255: null, 254: 20000 elements) and its first elements' bytes, for a fixed array
// a length byte (255: null) and its elements.
// A text's bytes are its modified UTF-8; its characters are taken as such only for a partial
// text, the whole-text natives read its UTF-16 units.
#include "catalogue/check.h"
#include "catalogue/descriptor.h"
#include "jbridge/bridge.h"
#include "jbridge/dispatch.h"
#include "jbridge/fake_jni_testing.h"
#include "jbridge/queue_natives.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace {

jboolean JNICALL is_instance_of(JNIEnv*, jobject o, jclass c) {
    no_pending("IsInstanceOf with an exception pending");
    auto obj = deref(o, "IsInstanceOf of a dead object");
    deref(c, "IsInstanceOf of a dead class");
    return obj->zorva ? JNI_TRUE : JNI_FALSE;
}
jfieldID JNICALL get_field_id(JNIEnv*, jclass c, const char* name, const char* sig) {
    no_pending("GetFieldID with an exception pending");
    deref(c, "GetFieldID of a dead class");
    if (std::strcmp(name, "zorvaCode") != 0 || std::strcmp(sig, "I") != 0)
        fault("an unexpected field");
    return reinterpret_cast<jfieldID>(1);
}
void JNICALL set_int_field(JNIEnv*, jobject o, jfieldID, jint v) {
    no_pending("SetIntField with an exception pending");
    auto obj = deref(o, "SetIntField of a dead object");
    if (!obj->zorva)
        fault("zorvaCode set on another object");
    obj->code = v;
}
jstring JNICALL new_string_utf(JNIEnv*, const char* utf) {
    no_pending("NewStringUTF with an exception pending");
    if (g_vm->fail & kFailString) {
        raise_oom();
        return nullptr;
    }
    auto o = std::make_shared<Obj>();
    o->kind = Obj::kString;
    o->text = utf;
    return static_cast<jstring>(make_ref(o));
}
const char* JNICALL get_string_utf_chars(JNIEnv*, jstring s, jboolean*) {
    no_pending("GetStringUTFChars with an exception pending");
    auto o = deref(s, "GetStringUTFChars of a dead string");
    if (g_vm->fail & kFailString) {
        raise_oom();
        return nullptr;
    }
    char* c = static_cast<char*>(std::malloc(o->text.size() + 1));
    std::memcpy(c, o->text.c_str(), o->text.size() + 1);
    g_vm->elements.insert(c);
    return c;
}
void JNICALL release_string_utf_chars(JNIEnv*, jstring s, const char* c) {
    deref(s, "ReleaseStringUTFChars of a dead string");
    if (!g_vm->elements.erase(const_cast<char*>(c)))
        fault("characters released twice or never had");
    std::free(const_cast<char*>(c));
}

// A string's UTF-16 units from its bytes read as Java's UTF-8; a byte of no such sequence is a
// unit of its own (a real JVM holds no malformed text, any units will do).
std::vector<jchar> units_of(const std::string& t) {
    std::vector<jchar> out;
    const auto* b = reinterpret_cast<const unsigned char*>(t.data());
    const std::size_t n = t.size();
    for (std::size_t i = 0; i < n;) {
        auto cont = [&](std::size_t k) { return i + k < n && (b[i + k] & 0xC0) == 0x80; };
        if ((b[i] & 0xE0) == 0xC0 && cont(1)) {
            out.push_back(static_cast<jchar>((b[i] & 0x1F) << 6 | (b[i + 1] & 0x3F)));
            i += 2;
        } else if ((b[i] & 0xF0) == 0xE0 && cont(1) && cont(2)) {
            out.push_back(static_cast<jchar>((b[i] & 0x0F) << 12 | (b[i + 1] & 0x3F) << 6 |
                                             (b[i + 2] & 0x3F)));
            i += 3;
        } else {
            out.push_back(b[i++]);
        }
    }
    return out;
}
jsize JNICALL get_string_length(JNIEnv*, jstring s) {
    no_pending("GetStringLength with an exception pending");
    return static_cast<jsize>(units_of(deref(s, "GetStringLength of a dead string")->text).size());
}
void JNICALL get_string_region(JNIEnv*, jstring s, jsize start, jsize n, jchar* to) {
    no_pending("GetStringRegion with an exception pending");
    const std::vector<jchar> u = units_of(deref(s, "GetStringRegion of a dead string")->text);
    if (start < 0 || n < 0 || static_cast<std::size_t>(start) + static_cast<std::size_t>(n) > u.size())
        fault("GetStringRegion out of bounds");
    std::copy(u.begin() + start, u.begin() + start + n, to);
}

jint JNICALL push_local_frame(JNIEnv*, jint capacity) {
    if (capacity <= 0)
        fault("PushLocalFrame without capacity");
    g_vm->frames.push_back({capacity, {}});
    return 0;
}
jobject JNICALL pop_local_frame(JNIEnv* env, jobject result) {
    if (g_vm->frames.empty())
        fault("PopLocalFrame without a frame");
    if (result)
        fault("PopLocalFrame with a result"); // not needed by the natives
    std::vector<jobject> refs = std::move(g_vm->frames.back().second);
    g_vm->frames.pop_back();
    for (jobject r : refs)
        if (g_vm->locals.count(r))
            delete_local_ref(env, r);
    return nullptr;
}

jsize JNICALL get_array_length(JNIEnv*, jarray a) {
    no_pending("GetArrayLength with an exception pending");
    return static_cast<jsize>(deref(a, "GetArrayLength of a dead array")->length);
}
jint* JNICALL get_int_elements(JNIEnv*, jintArray a, jboolean*) {
    no_pending("GetIntArrayElements with an exception pending");
    auto arr = deref(a, "GetIntArrayElements of a dead array");
    jint* e = static_cast<jint*>(std::calloc(arr->length + 1, sizeof(jint)));
    std::memcpy(e, arr->data.data(), arr->data.size());
    g_vm->elements.insert(e);
    return e;
}
void JNICALL release_int_elements(JNIEnv*, jintArray a, jint* e, jint mode) {
    auto arr = deref(a, "ReleaseIntArrayElements of a dead array");
    if (mode != 0)
        fault("elements released without copying back");
    if (!g_vm->elements.erase(e))
        fault("elements released twice or never had");
    std::memcpy(arr->data.data(), e, arr->data.size());
    std::free(e);
}

// The other primitive arrays: their elements are the array's bytes.
template <class T> T* get_elements(jarray a, const char* what) {
    no_pending(what);
    auto arr = deref(a, what);
    if (arr->element != sizeof(T))
        fault("elements of another type");
    T* e = static_cast<T*>(std::calloc(arr->length + 1, sizeof(T)));
    std::memcpy(e, arr->data.data(), arr->data.size());
    g_vm->elements.insert(e);
    return e;
}
template <class T> void release_elements(jarray a, T* e, jint mode, const char* what) {
    auto arr = deref(a, what);
    if (mode != 0)
        fault("elements released without copying back");
    if (!g_vm->elements.erase(e))
        fault("elements released twice or never had");
    std::memcpy(arr->data.data(), e, arr->data.size());
    std::free(e);
}
jdouble* JNICALL get_double_elements(JNIEnv*, jdoubleArray a, jboolean*) {
    return get_elements<jdouble>(a, "GetDoubleArrayElements");
}
void JNICALL release_double_elements(JNIEnv*, jdoubleArray a, jdouble* e, jint mode) {
    release_elements(a, e, mode, "ReleaseDoubleArrayElements");
}
jlong* JNICALL get_long_elements(JNIEnv*, jlongArray a, jboolean*) {
    return get_elements<jlong>(a, "GetLongArrayElements");
}
void JNICALL release_long_elements(JNIEnv*, jlongArray a, jlong* e, jint mode) {
    release_elements(a, e, mode, "ReleaseLongArrayElements");
}
jboolean* JNICALL get_boolean_elements(JNIEnv*, jbooleanArray a, jboolean*) {
    return get_elements<jboolean>(a, "GetBooleanArrayElements");
}
void JNICALL release_boolean_elements(JNIEnv*, jbooleanArray a, jboolean* e, jint mode) {
    release_elements(a, e, mode, "ReleaseBooleanArrayElements");
}
jbyte* JNICALL get_byte_elements(JNIEnv*, jbyteArray a, jboolean*) {
    return get_elements<jbyte>(a, "GetByteArrayElements");
}
void JNICALL release_byte_elements(JNIEnv*, jbyteArray a, jbyte* e, jint mode) {
    release_elements(a, e, mode, "ReleaseByteArrayElements");
}
void JNICALL get_byte_region(JNIEnv*, jbyteArray a, jsize start, jsize n, jbyte* to) {
    no_pending("GetByteArrayRegion with an exception pending");
    auto arr = deref(a, "GetByteArrayRegion of a dead array");
    if (start < 0 || n < 0 || static_cast<std::size_t>(start) + static_cast<std::size_t>(n) > arr->length)
        fault("GetByteArrayRegion out of bounds");
    std::memcpy(to, arr->data.data() + start, static_cast<std::size_t>(n));
}
jobject JNICALL get_object_element(JNIEnv*, jobjectArray a, jsize i) {
    no_pending("GetObjectArrayElement with an exception pending");
    auto arr = deref(a, "GetObjectArrayElement of a dead array");
    if (arr->kind != Obj::kObjectArray || i < 0 || static_cast<std::size_t>(i) >= arr->items.size())
        fault("GetObjectArrayElement out of bounds");
    return arr->items[i] ? make_ref(arr->items[i]) : nullptr;
}

std::vector<std::vector<std::uint8_t>>* g_sent = nullptr;
void record_put(JNIEnv*, jobject, const void* m) noexcept {
    std::uint16_t size;
    std::memcpy(&size, static_cast<const std::uint8_t*>(m) + 2, 2);
    const auto* b = static_cast<const std::uint8_t*>(m);
    g_sent->emplace_back(b, b + size);
}
void record_call(JNIEnv* env, jobject q, jobject, void* m) noexcept { record_put(env, q, m); }

JNINativeInterface_ make_table() {
    JNINativeInterface_ t{};
    t.FindClass = find_class;
    t.Throw = throw_object;
    t.ThrowNew = throw_new;
    t.ExceptionOccurred = exception_occurred;
    t.ExceptionClear = exception_clear;
    t.ExceptionCheck = exception_check;
    t.DeleteLocalRef = delete_local_ref;
    t.PushLocalFrame = push_local_frame;
    t.PopLocalFrame = pop_local_frame;
    t.IsInstanceOf = is_instance_of;
    t.GetFieldID = get_field_id;
    t.SetIntField = set_int_field;
    t.NewStringUTF = new_string_utf;
    t.GetStringUTFChars = get_string_utf_chars;
    t.ReleaseStringUTFChars = release_string_utf_chars;
    t.GetStringLength = get_string_length;
    t.GetStringRegion = get_string_region;
    t.GetArrayLength = get_array_length;
    t.GetIntArrayElements = get_int_elements;
    t.ReleaseIntArrayElements = release_int_elements;
    t.GetDoubleArrayElements = get_double_elements;
    t.ReleaseDoubleArrayElements = release_double_elements;
    t.GetLongArrayElements = get_long_elements;
    t.ReleaseLongArrayElements = release_long_elements;
    t.GetBooleanArrayElements = get_boolean_elements;
    t.ReleaseBooleanArrayElements = release_boolean_elements;
    t.GetObjectArrayElement = get_object_element;
    t.GetByteArrayElements = get_byte_elements;
    t.GetByteArrayRegion = get_byte_region;
    t.ReleaseByteArrayElements = release_byte_elements;
    return t;
}

// 0 the put of a request variant, 1 the put of a reply, 2 a call.
unsigned native_kind(const QueueNative& n) {
    if (n.call)
        return 2;
    std::string_view name = n.name;
    return name.size() >= 13 && name.substr(name.size() - 13) == "_RET_TYPE_put" ? 1 : 0;
}

const QueueNative& pick_native(std::uint16_t key, std::uint8_t kind) {
    static_assert(kQueueNatives[kQueueNativeCount - 1].number < 0x8000,
                  "a native's number no longer fits the input's 15 bits");
    const QueueNative* end = kQueueNatives + kQueueNativeCount;
    const QueueNative* n = std::lower_bound(
        kQueueNatives, end, key, [](const QueueNative& a, std::uint16_t k) { return a.number < k; });
    for (; n != end && n->number == key; ++n)
        if (native_kind(*n) == kind % 3u)
            return *n;
    return kQueueNatives[key % kQueueNativeCount];
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 7)
        return 0;
    static const JNINativeInterface_ table = make_table();
    static const bool sink = (catalogue::set_fault_sink([](const char* text) {
                                  std::fprintf(stderr, "catalogue: %s\n", text);
                              }),
                              true);
    (void)sink;
    JNIEnv env{};
    env.functions = &table;
    Vm vm;
    g_vm = &vm;
    std::vector<std::vector<std::uint8_t>> sent;
    g_sent = &sent;
    vm.fail = (data[0] & 0x80) ? kFailString : 0;
    const QueueNative& n = pick_native(static_cast<std::uint16_t>((data[0] & 0x7F) << 8 | data[1]),
                                       data[2]);
    jint flags;
    std::memcpy(&flags, data + 3, 4);
    std::size_t at = 7;
    auto take = [&](std::size_t k) {
        std::string out;
        for (std::size_t i = 0; i < k && at < size; ++i)
            out.push_back(static_cast<char>(data[at++]));
        return out;
    };
    std::vector<jvalue> args(n.param_count + 1);
    std::vector<jobject> strings;
    for (std::uint8_t i = 0; i < n.param_count; ++i) {
        const NativeParam& p = kNativeParams[n.first_param + i];
        if (p.kind == NativeKind::kIntFixed || p.kind == NativeKind::kLongFixed) {
            // A length byte (255: null; the right length is the field count), then the elements.
            std::size_t k = at < size ? data[at++] : 0;
            if (k == 255) {
                args[i].l = nullptr;
                continue;
            }
            k %= 4;
            auto o = std::make_shared<Obj>();
            o->kind = Obj::kPrimitiveArray;
            o->element = p.kind == NativeKind::kIntFixed ? 4 : 8;
            o->length = k;
            std::string v = take(o->element * k);
            v.resize(o->element * k, 0);
            o->data.assign(v.begin(), v.end());
            args[i].l = make_ref(o);
            strings.push_back(args[i].l);
            continue;
        }
        if (p.kind == NativeKind::kBlock) {
            // A length byte (255: null), then that many bytes (254: 16000 bytes, more than fit).
            std::size_t k = at < size ? data[at++] : 0;
            if (k == 255) {
                args[i].l = nullptr;
                continue;
            }
            std::size_t n = k == 254 ? 16000 : k;
            auto o = std::make_shared<Obj>();
            o->kind = Obj::kPrimitiveArray;
            o->element = 1;
            o->length = n;
            std::string v = take(std::min<std::size_t>(n, 64));
            v.resize(n, 'b');
            o->data.assign(v.begin(), v.end());
            args[i].l = make_ref(o);
            strings.push_back(args[i].l);
            continue;
        }
        if (p.kind == NativeKind::kWindow) {
            // A length byte (255: null, 254: 20000 elements, more than fit), then the elements.
            std::size_t k = at < size ? data[at++] : 0;
            if (k == 255) {
                args[i].l = nullptr;
                continue;
            }
            std::size_t n = k == 254 ? 20000 : k;
            auto o = std::make_shared<Obj>();
            o->kind = Obj::kPrimitiveArray;
            o->element = 4;
            o->length = n;
            std::string v = take(4 * std::min<std::size_t>(n, 16));
            v.resize(4 * n, 'w');
            o->data.assign(v.begin(), v.end());
            args[i].l = make_ref(o);
            strings.push_back(args[i].l);
            continue;
        }
        if (p.kind == NativeKind::kInOutLen || p.kind == NativeKind::kBlockLen ||
            p.kind == NativeKind::kWindowLen) {
            // A length byte (255: null), then that many ints (2 is the right size).
            std::size_t k = at < size ? data[at++] : 0;
            if (k == 255) {
                args[i].l = nullptr;
                continue;
            }
            k %= 4;
            auto o = std::make_shared<Obj>();
            o->kind = Obj::kPrimitiveArray;
            o->length = k;
            std::string v = take(4 * k);
            v.resize(4 * k, 0);
            o->data.assign(v.begin(), v.end());
            args[i].l = make_ref(o);
            strings.push_back(args[i].l);
            continue;
        }
        if (p.kind >= NativeKind::kIntColumn) {
            // A length byte (255: null, 254: a table too long for any message), then the
            // elements: their bytes, or for a String column a length byte (255: null) and text.
            std::size_t k = at < size ? data[at++] : 0;
            if (k == 255) {
                args[i].l = nullptr;
                continue;
            }
            k = k == 254 ? 4000 : k % 8;
            auto o = std::make_shared<Obj>();
            o->length = k;
            if (p.kind == NativeKind::kStringColumn) {
                o->kind = Obj::kObjectArray;
                for (std::size_t e = 0; e < k; ++e) {
                    std::size_t n = at < size ? data[at++] : 0;
                    if (n == 255) {
                        o->items.push_back(nullptr);
                        continue;
                    }
                    auto t = std::make_shared<Obj>();
                    t->kind = Obj::kString;
                    t->text = take(n % 64);
                    for (char& c : t->text)
                        if (c == 0)
                            c = 'z';
                    o->items.push_back(t);
                }
            } else {
                o->kind = Obj::kPrimitiveArray;
                o->element = p.kind == NativeKind::kIntColumn       ? 4
                             : p.kind == NativeKind::kBooleanColumn ? 1
                                                                    : 8;
                std::string v = take(o->element * std::min<std::size_t>(k, 8));
                v.resize(o->element * k, 0);
                o->data.assign(v.begin(), v.end());
            }
            args[i].l = make_ref(o);
            strings.push_back(args[i].l);
            continue;
        }
        if (p.kind == NativeKind::kString || p.kind == NativeKind::kPartialText) {
            std::size_t k = at < size ? data[at++] : 0;
            if (k == 255) {
                args[i].l = nullptr;
                continue;
            }
            bool long_text = at < size && (data[at] & 0x80);
            std::string t = take(k);
            // A long text: its bytes after a run of plain letters that reaches the limit.
            if (long_text)
                t = std::string(15146 - 64 + (t.size() % 128), 'a') + t;
            // A Java text holds no NUL byte in its modified UTF-8 form.
            for (char& c : t)
                if (c == 0)
                    c = 'z';
            auto o = std::make_shared<Obj>();
            o->kind = Obj::kString;
            o->text = t;
            args[i].l = make_ref(o);
            strings.push_back(args[i].l);
        } else {
            std::string v = take(4);
            v.resize(8, 0);
            std::memcpy(&args[i].j, v.data(), 8);
            if (p.kind == NativeKind::kBoolean)
                args[i].z = static_cast<jboolean>(v[0]);
            else if (p.kind == NativeKind::kInt)
                std::memcpy(&args[i].i, v.data(), 4);
        }
    }
    auto queue_object = std::make_shared<Obj>();
    queue_object->kind = Obj::kQueue;
    jobject queue = make_ref(queue_object);

    RunQueueNativeWith(&env, queue, nullptr, flags, n, args.data(),
                       NativeHandOver{record_put, record_call});

    for (jobject s : strings)
        delete_local_ref(&env, s);
    delete_local_ref(&env, queue);
    if (!vm.elements.empty())
        fault("characters left");
    if (!vm.frames.empty())
        fault("a local frame left");
    if (vm.pending) {
        if (!sent.empty())
            fault("a message handed over with an exception");
        vm.pending.reset();
    } else {
        if (sent.size() != 1)
            fault("neither one message nor one exception");
        std::vector<std::uint8_t> m = sent[0];
        if (m.size() > 15146 || m.size() < n.fixed)
            fault("a message size out of bounds");
        const catalogue::Variant* v = nullptr;
        for (const catalogue::Variant& x : catalogue::variants())
            if (x.number == n.number && x.reply == (std::strstr(n.name, "_RET_TYPE_") != nullptr))
                v = &x;
        if (m[4] & 0x40)
            fault("FLAG_IS_RET_TYPE set");
        // The check holds a reply to its marking, which the natives never set (the queue's
        // receiver knows a reply by its number): the layout is checked with the mark added.
        if (v && v->reply)
            m[4] |= 0x40;
        if (!v ||
            !catalogue::check_variant(*v, m.data(), static_cast<std::int32_t>(m.size() - n.fixed)))
            fault("a message the catalogue's check refuses");
    }
    if (!vm.locals.empty())
        fault("local references left");
    g_vm = nullptr;
    g_sent = nullptr;
    return 0;
}
