// How the network thread reaches Java.  ConstZorvaQueue.init records the JVM and the class that
// shows administrator messages; the protocol layer and the socket service then call the four
// callbacks below on the message channel's network thread, which attach that thread to the JVM
// for the one call and detach it again.  The queue object of a connection is found through a
// global reference kept in the connection's socket data (termproto/term_data.h).
#pragma once

#include "termproto/term_data.h"

#include <jni.h>

#include <cstdint>

// The administrator-message callback of InitProtocolLayer: the static on_adm_message(String,
// boolean) of the class given to init, with the text and the set-error flag.
void JavaAdmMessage(char* text, std::uint8_t set_error) noexcept;
// The network-state callback (RegisterNetThreadStateFunc): on_change_net_state(boolean closed,
// boolean ssl) of the connection's queue object.
void JavaNetStateChanged(std::int32_t icntx, int closed, int ssl) noexcept;
// The network-error callback of a connection (RegisterNetErrorFunc): on_change_net_error(int)
// of the queue object that `record`'s cell holds.
void JavaNetErrorChanged(SockListRecord* record, std::int32_t code, std::intptr_t,
                         std::intptr_t) noexcept;
// The message channel's time-out callback (SetOnTimeOutFunc): on_wait_func(int kind) of the
// connection's queue object; non-zero stops the socket context.  0 without an object.
int JavaWaitFunc(std::uint32_t icntx, int kind, int error) noexcept;

// Run by CallWithSockData.  Store: keeps the global reference `ref` (a jobject; 0 clears it)
// in the record's cell, made on first use and freed with the socket data; the caller keeps
// owning the reference and deletes it after clearing the cell.  0, or -1 without memory for the
// cell.  Take: a new global reference to the stored object, made with the JNIEnv* `env`, or 0
// when none is stored.
std::intptr_t StoreQueueObjectRef(SockListRecord* record, std::intptr_t ref) noexcept;
std::intptr_t TakeQueueObjectRef(SockListRecord* record, std::intptr_t env) noexcept;

// The recorded JVM, or nullptr before init (for the bridge's own natives).
JavaVM* BridgeJavaVM() noexcept;
