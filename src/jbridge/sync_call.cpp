#include "jbridge/sync_call.h"

#include "basekit/heap.h"
#include "jbridge/exceptions.h"
#include "platform/event.h"
#include "termproto/msg_header.h"
#include "termproto/protocol.h"
#include "termproto/term_pl.h"

#include <cstring>

namespace {

constexpr std::uint32_t kWorkBuffer = 15160;
constexpr std::uint16_t kCloseSystem = 3404;
constexpr std::uint16_t kCloseTerm = 1321;

MsgHeader header_of(const void* m) {
    MsgHeader h;
    std::memcpy(&h, m, sizeof h);
    return h;
}

} // namespace

void AcknowledgeDelivery(std::uint16_t flags) noexcept {
    EnterDataReceivedCS();
    if (GetLogDataReceived())
        ResetLogDataReceived();
    if (flags & FLAG_TOKEN)
        SetHaveToken(1);
    LeaveDataReceivedCS();
}

void ThrowTokenNotOwned(JNIEnv* env) noexcept {
    ThrowZorvaException(env, kZorvaErrorInternal, kTokenNotOwned, PeekFirstMessageToSend(),
                        static_cast<int>(GetLastSentMessageId()));
}

void JavaPutMessage(JNIEnv* env, jobject, const void* message) noexcept {
    if (!GetBridgeContext()) {
        ThrowZorvaException(env, kZorvaErrorInternal, kRunLoopOnly);
        return;
    }
    if (PutOneMessageToLog(message) != 0)
        ThrowZorvaException(env, kZorvaErrorInternal, "put message error");
}

void JavaSyncCall(JNIEnv* env, jobject queue, jobject context, void* message) noexcept {
    auto* work = static_cast<std::uint8_t*>(Amalloc(kWorkBuffer));
    if (!work) {
        ThrowZorvaException(env, kZorvaErrorInternal, "No memory");
        return;
    }
    BridgeContext* c = GetBridgeContext();
    if (!c) {
        // Without terminal data the token test means nothing: refused as off the run loop.
        Afree(work);
        ThrowZorvaException(env, kZorvaErrorInternal, kRunLoopOnly);
        return;
    }
    if (!GetHaveToken()) {
        Afree(work);
        ThrowTokenNotOwned(env);
        return;
    }
    MsgHeader h = header_of(message);
    if (h.number == kCloseSystem)
        SetNetThreadStopFlag();
    h.flags |= FLAG_PROC_CALL;
    std::memcpy(static_cast<std::uint8_t*>(message) + 4, &h.flags, sizeof h.flags);
    if (h.flags & FLAG_MULTI_PROC) {
        if (PutOneMessageToLog(message) != 0) {
            Afree(work);
            ThrowZorvaException(env, kZorvaErrorInternal, "put message error");
            return;
        }
        if (PushNewProtLayerMessageQueues(1) != 0) {
            Afree(work);
            ThrowZorvaException(env, kZorvaErrorInternal, "push queues error");
            return;
        }
    } else {
        if (PushNewProtLayerMessageQueues(0) != 0) {
            Afree(work);
            ThrowZorvaException(env, kZorvaErrorInternal, "push queues error");
            return;
        }
        if (PutOneMessageToLog(message) != 0) {
            Afree(work);
            ThrowZorvaException(env, kZorvaErrorInternal, "put message error");
            return;
        }
    }
    if (SendMessagesToLog() != 0) {
        Afree(work);
        ThrowZorvaException(env, kZorvaErrorInternal, "send error");
        return;
    }
    const std::int32_t mark = c->pendingReplies;
    c->pendingReplies += 1;
    bool ended = false;
    while (!ended && c->pendingReplies > mark) {
        if (GetNetLayerError() != 0) {
            ThrowZorvaException(env, kZorvaErrorComm, "Network error");
            Afree(work);
            return;
        }
        zplat::event_wait(c->wakeEvent, zplat::kInfinite);
        AcknowledgeDelivery(0);
        for (std::int32_t n; !ended && (n = GetOneMessageFromLog(work, kWorkBuffer)) > 0;) {
            MsgHeader m = header_of(work);
            AcknowledgeDelivery(m.flags);
            env->CallVoidMethod(queue, c->onWakeUpId, static_cast<jint>(m.number));
            if (env->ExceptionCheck()) {
                ended = true;
                break;
            }
            DispatchMessageToJava(env, queue, context, work, c->methodIds.ids);
            if (env->ExceptionCheck()) {
                ended = true;
                break;
            }
            if (m.flags & FLAG_PROC_RET)
                c->pendingReplies -= 1;
            if (m.number == kCloseTerm) {
                c->pendingReplies = -1;
                do {
                    env->CallVoidMethod(queue, c->beforeWaitMessagesId);
                } while (!env->ExceptionCheck() && GetHaveToken());
                if (!env->ExceptionCheck())
                    ThrowZorvaException(env, kZorvaErrorEndOfProgram, "End of programm");
                Afree(work);
                return;
            }
        }
        if (ended)
            break;
        while (c->pendingReplies > mark && GetHaveToken()) {
            env->CallVoidMethod(queue, c->beforeWaitMessagesId);
            if (env->ExceptionCheck()) {
                ended = true;
                break;
            }
        }
    }
    PopProtLayerMessageQueues();
    Afree(work);
}
