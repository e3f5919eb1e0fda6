// The network-thread callbacks and ConstZorvaQueue.init.
//
// Each callback attaches the network thread to the recorded JVM for its one call and detaches
// it afterwards, so the JVM keeps no thread of ours between calls; every reference it makes is
// released before the detach.  A Java exception that a handler leaves pending is not looked at:
// it ends with the detach.
#include "jbridge/callbacks.h"

#include "basekit/diag_log.h"
#include "basekit/heap.h"
#include "basekit/unicode.h"
#include "jbridge/exceptions.h"
#include "jbridge/natives_internal.h"
#include "termproto/termproto.h"

#include <atomic>

namespace {

constexpr char kProgramName[] = "Kolvo.jar";
constexpr char kAdmMethod[] = "on_adm_message";
constexpr char kAdmSignature[] = "(Ljava/lang/String;Z)V";
constexpr char kNetStateMethod[] = "on_change_net_state";
constexpr char kNetStateSignature[] = "(ZZ)V";
constexpr char kNetErrorMethod[] = "on_change_net_error";
constexpr char kNetErrorSignature[] = "(I)V";
constexpr char kWaitMethod[] = "on_wait_func";
constexpr char kWaitSignature[] = "(I)I";
// The name a network thread has in Java while it is attached.
constexpr char kAttachedThreadName[] = "zorva-network";

// Written by init before any callback can run, only read afterwards.
std::atomic<JavaVM*> g_vm{nullptr};
std::atomic<jclass> g_adm_class{nullptr}; // a global reference, kept for the process

// The calling thread's attachment for one call.  A thread that is attached already (a Java
// thread) keeps its attachment: only what this object attached is detached.
class Attachment {
  public:
    explicit Attachment(JavaVM* vm) : vm_(vm) {
        if (!vm_)
            return;
        if (vm_->GetEnv(reinterpret_cast<void**>(&env_), JNI_VERSION_1_6) == JNI_OK)
            return;
        env_ = nullptr;
        JavaVMAttachArgs args{JNI_VERSION_1_6, const_cast<char*>(kAttachedThreadName), nullptr};
        if (vm_->AttachCurrentThread(reinterpret_cast<void**>(&env_), &args) == JNI_OK)
            attached_ = true;
        else
            env_ = nullptr;
    }
    ~Attachment() {
        if (attached_)
            vm_->DetachCurrentThread();
    }
    Attachment(const Attachment&) = delete;
    Attachment& operator=(const Attachment&) = delete;
    JNIEnv* env() const { return env_; }

  private:
    JavaVM* vm_;
    JNIEnv* env_ = nullptr;
    bool attached_ = false;
};

// The method of the object's class, its class reference released at once; nullptr with the
// lookup's error pending.
jmethodID method_of(JNIEnv* env, jobject object, const char* name, const char* signature) {
    jclass cls = env->GetObjectClass(object);
    if (!cls)
        return nullptr;
    jmethodID id = env->GetMethodID(cls, name, signature);
    env->DeleteLocalRef(cls);
    return id;
}

// A new global reference to the queue object of the context `icntx`, or nullptr.
jobject take_queue_object(JNIEnv* env, std::int32_t icntx) {
    return reinterpret_cast<jobject>(
        CallWithSockData(icntx, TakeQueueObjectRef, reinterpret_cast<std::intptr_t>(env)));
}

void release_cell(std::uint64_t* cell) { Afree(cell); }

} // namespace

JavaVM* BridgeJavaVM() noexcept { return g_vm.load(); }

std::intptr_t StoreQueueObjectRef(SockListRecord* record, std::intptr_t ref) noexcept {
    if (!record)
        return -1;
    if (!record->cell) {
        if (ref == 0)
            return 0;
        auto* cell = static_cast<std::uint64_t*>(Acalloc(1, sizeof(std::uint64_t)));
        if (!cell) {
            SaveToLog(1, "jcallbck(%d)", 120);
            return -1;
        }
        record->cell = cell;
        record->release = release_cell;
    }
    *record->cell = static_cast<std::uint64_t>(ref);
    return 0;
}

std::intptr_t TakeQueueObjectRef(SockListRecord* record, std::intptr_t env) noexcept {
    auto* e = reinterpret_cast<JNIEnv*>(env);
    if (!record || !record->cell || *record->cell == 0 || !e)
        return 0;
    auto stored = reinterpret_cast<jobject>(static_cast<std::uintptr_t>(*record->cell));
    return reinterpret_cast<std::intptr_t>(e->NewGlobalRef(stored));
}

void JavaAdmMessage(char* text, std::uint8_t set_error) noexcept {
    JavaVM* vm = g_vm.load();
    jclass cls = g_adm_class.load();
    if (!vm || !cls || !text)
        return;
    char* java_text = ZorvaStringToJavaUTF8(text);
    if (!java_text)
        return;
    {
        Attachment attached(vm);
        if (JNIEnv* env = attached.env()) {
            jmethodID show = env->GetStaticMethodID(cls, kAdmMethod, kAdmSignature);
            if (show) {
                jstring s = env->NewStringUTF(java_text);
                if (s) {
                    env->CallStaticVoidMethod(cls, show, s, static_cast<jboolean>(set_error != 0));
                    env->DeleteLocalRef(s);
                }
            }
        }
    }
    Afree(java_text);
}

void JavaNetStateChanged(std::int32_t icntx, int closed, int ssl) noexcept {
    Attachment attached(g_vm.load());
    JNIEnv* env = attached.env();
    if (!env)
        return;
    jobject queue = take_queue_object(env, icntx);
    if (!queue)
        return;
    if (jmethodID m = method_of(env, queue, kNetStateMethod, kNetStateSignature))
        env->CallVoidMethod(queue, m, static_cast<jboolean>(closed != 0),
                            static_cast<jboolean>(ssl != 0));
    env->DeleteGlobalRef(queue);
}

void JavaNetErrorChanged(SockListRecord* record, std::int32_t code, std::intptr_t,
                         std::intptr_t) noexcept {
    // The protocol layer calls this after it has left the socket-data list lock, with a copy of
    // the connection's record.  The reference is taken from the cell again, under the list lock,
    // as the other callbacks take it: the run loop may have cleared it meanwhile (and deleted
    // it right after), and nothing of the copy's value may be used then.
    if (!record || !record->cell || *record->cell == 0)
        return;
    Attachment attached(g_vm.load());
    JNIEnv* env = attached.env();
    if (!env)
        return;
    jobject queue = take_queue_object(env, record->id);
    if (!queue)
        return;
    if (jmethodID m = method_of(env, queue, kNetErrorMethod, kNetErrorSignature))
        env->CallVoidMethod(queue, m, static_cast<jint>(code));
    env->DeleteGlobalRef(queue);
}

int JavaWaitFunc(std::uint32_t icntx, int kind, int) noexcept {
    Attachment attached(g_vm.load());
    JNIEnv* env = attached.env();
    if (!env)
        return 0;
    jobject queue = take_queue_object(env, static_cast<std::int32_t>(icntx));
    if (!queue)
        return 0;
    int result = 0;
    if (jmethodID m = method_of(env, queue, kWaitMethod, kWaitSignature))
        result = env->CallIntMethod(queue, m, static_cast<jint>(kind));
    env->DeleteGlobalRef(queue);
    return result;
}

void Java_pl_kestrovane_zorvalib_ConstZorvaQueue_init(JNIEnv* env, jobject,
                                                      jclass adm_class) noexcept {
    SetErrorProgName(kProgramName);
    if (!adm_class) {
        ThrowZorvaException(env, kZorvaErrorInternal, "class required");
        return;
    }
    // The class and the VM are made public only once both are had and the class has the
    // method; a failure forgets what an earlier init recorded.  A reference once made public
    // is never deleted, since a callback may be using it.
    auto forget = [] {
        g_adm_class.store(nullptr);
        g_vm.store(nullptr);
    };
    auto cls = static_cast<jclass>(env->NewGlobalRef(adm_class));
    if (!cls || env->ExceptionCheck()) {
        if (cls)
            env->DeleteGlobalRef(cls);
        forget();
        return;
    }
    JavaVM* vm = nullptr;
    // Required now, so that a class without it fails here rather than on the network thread.
    if (env->GetJavaVM(&vm) != JNI_OK || !vm || env->ExceptionCheck() ||
        !env->GetStaticMethodID(cls, kAdmMethod, kAdmSignature) || env->ExceptionCheck()) {
        env->DeleteGlobalRef(cls);
        forget();
        return;
    }
    g_adm_class.store(cls);
    g_vm.store(vm);
    RegisterNetThreadStateFunc(JavaNetStateChanged);
}
