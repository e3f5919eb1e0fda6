// ConstZorvaQueue._run: the terminal session on its Java thread.  The start makes the context,
// looks the handlers up, logs in and hands the queue object and the wake event to the network
// side; the loop waits for deliveries and dispatches every received message until a network
// error, a stop request, the logic's close or a Java exception ends it; the end sequence turns a
// ZorvaException 765 into an orderly MSG_CLOSE_SYSTEM, reports any other with
// MSG_ZORVA_EXCEPTION, closes the protocol layer and raises
// whatever ended the session again.  The natives send, wake_up and have_token live here too.
#include "basekit/heap.h"
#include "jbridge/callbacks.h"
#include "jbridge/dispatch.h"
#include "jbridge/exceptions.h"
#include "jbridge/login.h"
#include "jbridge/natives_internal.h"
#include "jbridge/queue_natives.h"
#include "jbridge/sync_call.h"
#include "platform/event.h"
#include "platform/last_error.h"
#include "sockhub/sockhub.h"
#include "termproto/msg_header.h"
#include "termproto/net_layer.h"
#include "termproto/protocol.h"
#include "termproto/term_data.h"

#include <cstring>

namespace {

constexpr std::uint32_t kMessageBuffer = 15160;
constexpr std::int32_t kWaitPeriodSeconds = 2;
constexpr int kProcRetPlace = 3268;
constexpr std::uint16_t kCloseSystem = 3404;
constexpr std::uint16_t kCloseSystemSize = 9;
constexpr char kWakeField[] = "h_wake_up_event_cntx";
constexpr char kExceptionClass[] = "pl/kestrovane/zorvalib/ZorvaException";

// Start steps 3 and 4: the handlers, on_wake_up, before_wait_messages, the wake field and
// on_change_net_state.  False with the lookup's error pending.
bool find_members(JNIEnv* env, jobject self, BridgeContext* c, jfieldID* wake_field) {
    if (!FillJavaMethodIds(env, self, &c->methodIds))
        return false;
    jclass cls = env->GetObjectClass(self);
    if (!cls)
        return false;
    bool ok = (c->onWakeUpId = env->GetMethodID(cls, "on_wake_up", "(I)V")) != nullptr &&
              (c->beforeWaitMessagesId = env->GetMethodID(cls, "before_wait_messages", "()V")) !=
                  nullptr &&
              (*wake_field = env->GetFieldID(cls, kWakeField, "I")) != nullptr &&
              env->GetMethodID(cls, "on_change_net_state", "(ZZ)V") != nullptr;
    env->DeleteLocalRef(cls);
    return ok && !env->ExceptionCheck();
}

void run_loop(JNIEnv* env, jobject self, BridgeContext* c, std::uint8_t* buffer) {
    std::uint16_t last_number = 0;
    for (;;) {
        if (c->pendingReplies < 0 || c->stopRequested || GetNetLayerError() != 0)
            return;
        zplat::event_wait(c->wakeEvent, zplat::kInfinite);
        AcknowledgeDelivery(0);
        env->CallVoidMethod(self, c->onWakeUpId, static_cast<jint>(last_number));
        if (env->ExceptionCheck())
            return;
        for (std::int32_t n; (n = GetOneMessageFromLog(buffer, kMessageBuffer)) > 0;) {
            MsgHeader h;
            std::memcpy(&h, buffer, sizeof h);
            last_number = h.number;
            AcknowledgeDelivery(h.flags);
            if (h.flags & FLAG_PROC_RET) {
                ThrowZorvaException(env, kZorvaErrorInternal,
                                    "Internal error, javaapi(%d), message->id %d", kProcRetPlace,
                                    static_cast<int>(h.number));
                return;
            }
            DispatchMessageToJava(env, self, nullptr, buffer, c->methodIds.ids);
            if (env->ExceptionCheck())
                return;
        }
        if (c->pendingReplies >= 0) {
            while (GetHaveToken()) {
                env->CallVoidMethod(self, c->beforeWaitMessagesId);
                if (env->ExceptionCheck())
                    return;
            }
        }
    }
}

// End step 2: a ZorvaException 765 becomes MSG_CLOSE_SYSTEM as a synchronous call, any other
// ZorvaException is reported with MSG_ZORVA_EXCEPTION.  True when the exception is the orderly
// close and is not to be raised again.
bool close_in_order(JNIEnv* env, jobject self, jthrowable t) {
    jclass cls = env->FindClass(kExceptionClass);
    if (!cls || env->ExceptionCheck())
        return false;
    bool is_zorva = env->IsInstanceOf(t, cls);
    jint code = 0;
    jstring message = nullptr;
    if (is_zorva) {
        jmethodID get_code = env->GetMethodID(cls, "getZorvaCode", "()I");
        if (get_code && !env->ExceptionCheck())
            code = env->CallIntMethod(t, get_code);
        jmethodID get_message = !env->ExceptionCheck()
                                    ? env->GetMethodID(cls, "getMessage", "()Ljava/lang/String;")
                                    : nullptr;
        if (get_message && !env->ExceptionCheck())
            message = static_cast<jstring>(env->CallObjectMethod(t, get_message));
    }
    bool usable = is_zorva && !env->ExceptionCheck() && message;
    bool swallowed = false;
    if (usable && code == kZorvaErrorCloseSession) {
        auto* m = static_cast<std::uint8_t*>(Acalloc(1, kMessageBuffer));
        if (!m) {
            ThrowZorvaException(env, kZorvaErrorInternal, "out of memory");
        } else {
            MsgHeader h{kCloseSystem, kCloseSystemSize, 0, 0};
            std::memcpy(m, &h, sizeof h);
            m[8] = 0; // sendErrorReport
            JavaSyncCall(env, self, nullptr, m);
            Afree(m);
            swallowed = true;
        }
    } else if (usable) {
        // Any other ZorvaException is reported to the logic before it is raised again.
        if (const QueueNative* report = FindQueueNative("MSG_ZORVA_EXCEPTION_TYPE_call")) {
            const jvalue args[] = {jv(code), jv(static_cast<jobject>(message))};
            RunQueueNative(env, self, nullptr, 0, *report, args);
        }
    }
    // Whatever the closing calls left is dropped.
    env->ExceptionClear();
    if (message)
        env->DeleteLocalRef(message);
    env->DeleteLocalRef(cls);
    return swallowed;
}

BridgeContext* run_loop_context() { return GetBridgeContext(); }

} // namespace

void Java_pl_kestrovane_zorvalib_ConstZorvaQueue__1run(
    JNIEnv* env, jobject self, jstring address, jint port, jstring certificate, jstring group,
    jstring application, jboolean card_auth, jboolean file_auth, jboolean ldap_auth, jboolean debug,
    jint login_type, jstring login_value, jboolean use_ec, jint ec, jboolean don, jint word0,
    jint word2, jstring as_params, jboolean ask_user, jboolean login_mode, jbyteArray login_block,
    jstring menu_acronym, jstring menu_path, jstring app_init_param, jstring terminal_id,
    jstring notice_ref, jstring server_id, jboolean dnl, jstring language) noexcept {
    const JavaLoginParameters p{
        address,   port,           certificate, group,       application, card_auth,   file_auth,
        ldap_auth, debug,          login_type,  login_value, use_ec,      ec,          don,
        word0,     word2,          as_params,   ask_user,    login_mode,  login_block, menu_acronym,
        menu_path, app_init_param, terminal_id, notice_ref,  server_id,   dnl,         language};
    BridgeContext* c = nullptr;
    std::uint8_t* buffer = nullptr;
    jfieldID wake_field = nullptr;
    jobject global = nullptr;
    TermThreadData* data = nullptr;
    bool started = StartBridgeSession(env, &c, &buffer);
    if (started) {
        data = GetTermThreadData();
        bool ready =
            find_members(env, self, c, &wake_field) && JavaTerminalLogin(c, env, self, p) == 0;
        if (ready) {
            global = env->NewGlobalRef(self);
            ready = global && !env->ExceptionCheck();
            if (ready)
                CallWithSockData(data->socket_id, StoreQueueObjectRef,
                                 reinterpret_cast<std::intptr_t>(global));
        }
        if (ready) {
            env->SetIntField(self, wake_field, c->wakeEvent);
            ready = !env->ExceptionCheck();
        }
        if (data && data->socket_id != 0) {
            RegisterNetErrorFunc(data->socket_id, JavaNetErrorChanged);
            SetOnTimeOutFunc(static_cast<std::uint32_t>(data->socket_id), JavaWaitFunc,
                             kWaitPeriodSeconds);
        }
        if (ready)
            run_loop(env, self, c, buffer);
    }
    // The end sequence.
    jthrowable t = env->ExceptionOccurred();
    env->ExceptionClear();
    bool swallowed = false;
    std::int32_t channel = data ? data->socket_id : 0;
    if (t && channel != 0)
        swallowed = close_in_order(env, self, t);
    if (wake_field)
        env->SetIntField(self, wake_field, 0);
    if (t && !swallowed)
        env->Throw(t);
    if (t)
        env->DeleteLocalRef(t);
    // A login that failed after the protocol layer was made leaves it without a channel: it is
    // closed too, or every refused login of a thread would keep its queues until the thread ends.
    if (channel != 0 || (data && data->connection))
        CloseProtocolLayer();
    if (channel != 0)
        CallWithSockData(channel, StoreQueueObjectRef, 0);
    if (global)
        env->DeleteGlobalRef(global);
    Afree(buffer);
}

void Java_pl_kestrovane_zorvalib_ConstZorvaQueue_send(JNIEnv* env, jobject,
                                                      jboolean stop) noexcept {
    BridgeContext* c = run_loop_context();
    if (!c) {
        ThrowZorvaException(env, kZorvaErrorInternal, kRunLoopOnly);
        return;
    }
    if (stop)
        c->stopRequested = true;
    if (!GetHaveToken()) {
        ThrowTokenNotOwned(env);
        return;
    }
    if (SendMessagesToLog() != 0)
        ThrowZorvaException(env, kZorvaErrorInternal, "send error");
}

void Java_pl_kestrovane_zorvalib_ConstZorvaQueue_wake_1up(JNIEnv* env, jobject self) noexcept {
    jclass cls = env->GetObjectClass(self);
    if (!cls)
        return;
    jfieldID field = env->GetFieldID(cls, kWakeField, "I");
    env->DeleteLocalRef(cls);
    if (!field)
        return;
    jint handle = env->GetIntField(self, field);
    if (handle == 0)
        return;
    if (!zplat::event_set(handle))
        ThrowZorvaException(env, kZorvaErrorInternal, "SetEvent failed with code %d",
                            static_cast<int>(zplat::last_error()));
}

jboolean Java_pl_kestrovane_zorvalib_ConstZorvaQueue_have_1token(JNIEnv* env, jobject) noexcept {
    if (!run_loop_context()) {
        ThrowZorvaException(env, kZorvaErrorInternal, "Call from this thread is not allowed");
        return JNI_FALSE;
    }
    return GetHaveToken() ? JNI_TRUE : JNI_FALSE;
}
