// The small JNI world of the bridge's fuzz targets: objects behind references, the pending
// exception, the element buffers handed out, and the calls every target's function table
// shares.  Each rule JNI sets for a native (only live references, nothing but the allowed calls
// while an exception is pending) is checked, and a broken one aborts the run.  Included by one
// fuzz target per program.
#pragma once

#include <jni.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

struct Obj {
    enum Kind { kClass, kString, kObjectArray, kPrimitiveArray, kThrowable, kQueue } kind;
    std::string text;        // class name, string, exception message
    std::size_t length = 0;  // arrays
    std::size_t element = 0; // primitive element size
    std::vector<std::uint8_t> data;
    std::vector<std::shared_ptr<Obj>> items; // an object array's elements (null: empty)
    int code = 0;
    bool zorva = false; // a ZorvaException
};

struct Vm {
    std::set<jobject> locals;                   // live local references
    // The local frames pushed: each one's capacity and the references made since.
    std::vector<std::pair<int, std::vector<jobject>>> frames;
    std::map<jobject, std::shared_ptr<Obj>> of; // reference -> object
    std::shared_ptr<Obj> pending;               // the pending exception
    std::set<void*> elements;                   // element buffers not released
    unsigned fail = 0;
    int calls = 0;
};
Vm* g_vm = nullptr;
// Which of the Java allocations the next calls fail (a target may add bits of its own).
constexpr unsigned kFailString = 1, kFailStringClass = 16;

[[noreturn]] void fault(const char* what) {
    std::fprintf(stderr, "JNI rule broken: %s\n", what);
    std::abort();
}

jobject make_ref(std::shared_ptr<Obj> o) {
    auto* handle = reinterpret_cast<jobject>(new char);
    g_vm->locals.insert(handle);
    g_vm->of[handle] = std::move(o);
    if (!g_vm->frames.empty()) {
        auto& [capacity, refs] = g_vm->frames.back();
        refs.push_back(handle);
        if (static_cast<int>(refs.size()) > capacity)
            fault("more local references than the frame's capacity");
    }
    return handle;
}
std::shared_ptr<Obj> deref(jobject r, const char* what) {
    auto it = g_vm->of.find(r);
    if (!r || it == g_vm->of.end() || !g_vm->locals.count(r))
        fault(what);
    return it->second;
}
void no_pending(const char* what) {
    if (g_vm->pending)
        fault(what);
}
void raise_oom() {
    auto e = std::make_shared<Obj>();
    e->kind = Obj::kThrowable;
    e->text = "OutOfMemoryError";
    g_vm->pending = e;
}

jclass JNICALL find_class(JNIEnv*, const char* name) {
    no_pending("FindClass with an exception pending");
    if ((g_vm->fail & kFailStringClass) && std::strcmp(name, "java/lang/String") == 0) {
        raise_oom();
        return nullptr;
    }
    auto c = std::make_shared<Obj>();
    c->kind = Obj::kClass;
    c->text = name;
    return static_cast<jclass>(make_ref(c));
}
jint JNICALL throw_object(JNIEnv*, jthrowable t) {
    no_pending("Throw with an exception pending");
    auto o = deref(t, "Throw of a dead reference");
    if (o->kind != Obj::kThrowable)
        fault("Throw of a non-throwable");
    g_vm->pending = o;
    return 0;
}
jint JNICALL throw_new(JNIEnv*, jclass c, const char* message) {
    no_pending("ThrowNew with an exception pending");
    auto cls = deref(c, "ThrowNew of a dead class");
    auto e = std::make_shared<Obj>();
    e->kind = Obj::kThrowable;
    e->text = message ? message : "";
    e->zorva = cls->text == "pl/kestrovane/zorvalib/ZorvaException";
    g_vm->pending = e;
    return 0;
}
jthrowable JNICALL exception_occurred(JNIEnv*) {
    return g_vm->pending ? static_cast<jthrowable>(make_ref(g_vm->pending)) : nullptr;
}
void JNICALL exception_clear(JNIEnv*) { g_vm->pending.reset(); }
jboolean JNICALL exception_check(JNIEnv*) { return g_vm->pending ? JNI_TRUE : JNI_FALSE; }
void JNICALL delete_local_ref(JNIEnv*, jobject r) {
    if (!r)
        return;
    if (!g_vm->locals.erase(r))
        fault("DeleteLocalRef of a dead reference");
    g_vm->of.erase(r);
    delete reinterpret_cast<char*>(r);
}

} // namespace
