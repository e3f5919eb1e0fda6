// Fuzz target of the dispatcher: arbitrary message bytes of every described number, handed to
// DispatchMessageToJava through a small JNI function table of the target's own (no JVM: the
// sanitizers and libFuzzer need the SIGSEGV handling a JVM takes for itself).  The table holds
// the frame to JNI's rules: every reference it is given is live, nothing but the calls JNI
// allows is made while an exception is pending, every element buffer is released, and every
// local reference is deleted by the end.  Each input ends in exactly one of a pending exception
// or a handler call.
//
// Input: byte 0 chooses which Java allocations fail (bit 0 strings, 1 String arrays, 2 primitive
// arrays, 3 their elements, 4 the String class); the rest is the message.  Its number chooses
// the case of that number, or, when the table has none, the case at the number's place (modulo
// the count), so a seed keeps its case when rows are added; the number is then set to the case's
// and the size field bounded by the bytes given.
#include "jbridge/bridge.h"
#include "jbridge/dispatch.h"
#include "jbridge/fake_jni_testing.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

constexpr unsigned kFailObjectArray = 2, kFailArray = 4, kFailElements = 8;

jint JNICALL ensure_local_capacity(JNIEnv*, jint) {
    no_pending("EnsureLocalCapacity with an exception pending");
    return 0;
}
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
void JNICALL call_void_method_a(JNIEnv*, jobject queue, jmethodID id, const jvalue* args) {
    no_pending("a handler called with an exception pending");
    if (deref(queue, "a handler on a dead object")->kind != Obj::kQueue)
        fault("a handler on another object");
    auto index = reinterpret_cast<std::uintptr_t>(id) - 1;
    if (index >= kHandlerMethodCount)
        fault("an unknown method id");
    // Every object argument is a live reference (a null context aside).
    const char* s = kHandlerMethods[index].signature + 1;
    for (std::size_t i = 0; *s != ')'; ++i) {
        bool object = *s == 'L' || *s == '[';
        while (*s == '[')
            ++s;
        if (*s == 'L')
            s = std::strchr(s, ';');
        ++s;
        bool context = i == 0 && std::strncmp(kHandlerMethods[index].signature,
                                              "(Ljava/lang/Object;", 19) == 0;
        if (object && !(context && !args[i].l))
            deref(args[i].l, "a handler argument that is not a live reference");
    }
    ++g_vm->calls;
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
jobjectArray JNICALL new_object_array(JNIEnv*, jsize n, jclass c, jobject) {
    no_pending("NewObjectArray with an exception pending");
    deref(c, "NewObjectArray of a dead class");
    if (n < 0)
        fault("a negative array length");
    if (g_vm->fail & kFailObjectArray) {
        raise_oom();
        return nullptr;
    }
    auto o = std::make_shared<Obj>();
    o->kind = Obj::kObjectArray;
    o->length = static_cast<std::size_t>(n);
    return static_cast<jobjectArray>(make_ref(o));
}
void JNICALL set_object_array_element(JNIEnv*, jobjectArray a, jsize i, jobject v) {
    no_pending("SetObjectArrayElement with an exception pending");
    auto arr = deref(a, "SetObjectArrayElement of a dead array");
    if (i < 0 || static_cast<std::size_t>(i) >= arr->length)
        fault("an element index out of its array");
    if (v)
        deref(v, "a dead element");
}
template <class T> T new_array(JNIEnv*, jsize n) {
    no_pending("New<Type>Array with an exception pending");
    if (n < 0)
        fault("a negative array length");
    if (g_vm->fail & kFailArray) {
        raise_oom();
        return nullptr;
    }
    auto o = std::make_shared<Obj>();
    o->kind = Obj::kPrimitiveArray;
    o->length = static_cast<std::size_t>(n);
    return static_cast<T>(make_ref(o));
}
template <class E, class A> E* get_elements(JNIEnv*, A a, jboolean*) {
    no_pending("Get<Type>ArrayElements with an exception pending");
    auto arr = deref(a, "Get<Type>ArrayElements of a dead array");
    if (g_vm->fail & kFailElements) {
        raise_oom();
        return nullptr;
    }
    E* e = static_cast<E*>(std::calloc(arr->length + 1, sizeof(E)));
    g_vm->elements.insert(e);
    arr->element = sizeof(E);
    return e;
}
template <class E, class A> void release_elements(JNIEnv*, A a, E* e, jint mode) {
    deref(a, "Release<Type>ArrayElements of a dead array");
    if (mode != 0)
        fault("elements released without copying back");
    if (!g_vm->elements.erase(e))
        fault("elements released twice or never had");
    std::free(e);
}

JNINativeInterface_ make_table() {
    JNINativeInterface_ t{};
    t.FindClass = find_class;
    t.Throw = throw_object;
    t.ThrowNew = throw_new;
    t.ExceptionOccurred = exception_occurred;
    t.ExceptionClear = exception_clear;
    t.ExceptionCheck = exception_check;
    t.DeleteLocalRef = delete_local_ref;
    t.EnsureLocalCapacity = ensure_local_capacity;
    t.IsInstanceOf = is_instance_of;
    t.GetFieldID = get_field_id;
    t.SetIntField = set_int_field;
    t.CallVoidMethodA = call_void_method_a;
    t.NewStringUTF = new_string_utf;
    t.NewObjectArray = new_object_array;
    t.SetObjectArrayElement = set_object_array_element;
    t.NewIntArray = new_array<jintArray>;
    t.NewLongArray = new_array<jlongArray>;
    t.NewDoubleArray = new_array<jdoubleArray>;
    t.NewByteArray = new_array<jbyteArray>;
    t.NewBooleanArray = new_array<jbooleanArray>;
    t.GetIntArrayElements = get_elements<jint, jintArray>;
    t.GetLongArrayElements = get_elements<jlong, jlongArray>;
    t.GetDoubleArrayElements = get_elements<jdouble, jdoubleArray>;
    t.GetByteArrayElements = get_elements<jbyte, jbyteArray>;
    t.GetBooleanArrayElements = get_elements<jboolean, jbooleanArray>;
    t.ReleaseIntArrayElements = release_elements<jint, jintArray>;
    t.ReleaseLongArrayElements = release_elements<jlong, jlongArray>;
    t.ReleaseDoubleArrayElements = release_elements<jdouble, jdoubleArray>;
    t.ReleaseByteArrayElements = release_elements<jbyte, jbyteArray>;
    t.ReleaseBooleanArrayElements = release_elements<jboolean, jbooleanArray>;
    return t;
}

const DispatchCase& pick_case(std::uint16_t number) {
    constexpr std::size_t count = sizeof kDispatchCases / sizeof kDispatchCases[0];
    const DispatchCase* end = kDispatchCases + count;
    const DispatchCase* c = std::lower_bound(
        kDispatchCases, end, number,
        [](const DispatchCase& a, std::uint16_t n) { return a.number < n; });
    return c != end && c->number == number ? *c : kDispatchCases[number % count];
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1 + 8)
        return 0;
    static const JNINativeInterface_ table = make_table();
    JNIEnv env{};
    env.functions = &table;
    Vm vm;
    g_vm = &vm;
    vm.fail = data[0];
    // The message, in a block of exactly its bytes.
    std::vector<std::uint8_t> message(data + 1, data + size);
    std::uint16_t number;
    std::memcpy(&number, message.data(), 2);
    number = pick_case(number).number;
    std::memcpy(message.data(), &number, 2);
    std::uint16_t field;
    std::memcpy(&field, message.data() + 2, 2);
    if (field > message.size())
        field = static_cast<std::uint16_t>(message.size() > 0xFFFF ? 0xFFFF : message.size());
    std::memcpy(message.data() + 2, &field, 2);
    message.resize(field < 8 ? 8 : field);

    auto queue_object = std::make_shared<Obj>();
    queue_object->kind = Obj::kQueue;
    jobject queue = make_ref(queue_object);
    jmethodID ids[kHandlerMethodCount];
    for (std::size_t i = 0; i < kHandlerMethodCount; ++i)
        ids[i] = reinterpret_cast<jmethodID>(i + 1);

    DispatchMessageToJava(&env, queue, nullptr, message.data(), ids);

    delete_local_ref(&env, queue);
    if (!vm.locals.empty())
        fault("local references left");
    if (!vm.elements.empty())
        fault("element buffers left");
    if ((vm.pending != nullptr) == (vm.calls == 1) || vm.calls > 1)
        fault("neither one handler call nor one pending exception");
    g_vm = nullptr;
    return 0;
}
