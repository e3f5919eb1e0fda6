// The Java terminal bridge's session record.  The one Java thread that runs a terminal session
// (inside ConstZorvaQueue._run, the run-loop thread) keeps its BridgeContext in its terminal
// thread data; every native that queues, sends or waits, and every service native that needs
// the session, finds it there, and a thread without one is not the run-loop thread.
#pragma once

#include "jbridge/dispatch.h"

#include <jni.h>

#include <cstdint>

// The Java handler method of every received case, looked up once per run by name and exact
// signature (FillJavaMethodIds), in the order of kHandlerMethods: every _ret handler, then every
// _get handler, each by message number.
struct JavaMethodIdTable {
    jmethodID ids[kHandlerMethodCount];
};

struct BridgeContext {
    std::int32_t wakeEvent;      // the wake event's platform handle, 0 for none
    std::int32_t pendingReplies; // synchronous calls waiting for their reply; -1: terminal closed
    jmethodID onWakeUpId;        // on_wake_up (I)V
    jmethodID beforeWaitMessagesId; // before_wait_messages ()V
    bool stopRequested;             // send(true) was called
    JavaMethodIdTable methodIds;
};

// The calling thread's BridgeContext, or nullptr when the thread is not a run-loop thread (it
// has no terminal thread data, or no context in it).
BridgeContext* GetBridgeContext() noexcept;

// Looks every handler of the table's order up on the queue object's class; stops at the first
// lookup that leaves an exception pending (the NoSuchMethodError of a missing handler stays
// pending) and leaves that entry and every one after it empty.  True when all were found.
bool FillJavaMethodIds(JNIEnv* env, jobject queue, JavaMethodIdTable* table) noexcept;
