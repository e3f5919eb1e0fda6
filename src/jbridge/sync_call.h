// The two ways a message built from a Java call leaves: queued for the next send
// (JavaPutMessage), or sent as a synchronous call that serves every message arriving meanwhile
// until its own reply has been handed to Java (JavaSyncCall).  Both run on the run-loop thread
// only and report every failure with a ZorvaException.
#pragma once

#include "jbridge/bridge.h"

#include <jni.h>

#include <cstdint>

inline constexpr char kRunLoopOnly[] = "Call allowed only from ConstZorvaQueue._run";
inline constexpr char kTokenNotOwned[] = "token not owned (ID: %d, previous message ID: %d)";

// `message` (a MsgHeader and its variant) is copied into the queue its flags choose.
void JavaPutMessage(JNIEnv* env, jobject queue, const void* message) noexcept;
// `message` in a buffer of the caller's (FLAG_PROC_CALL is ORed into it); `context` goes to the
// reply's _ret handler as it is.
void JavaSyncCall(JNIEnv* env, jobject queue, jobject context, void* message) noexcept;

// Acknowledges a delivered batch under the data-received lock, and takes the token when
// `flags` carry FLAG_TOKEN (the run loop and the wait of a call do it for every message).
void AcknowledgeDelivery(std::uint16_t flags) noexcept;
// Raises "token not owned (...)" with the first waiting message and the last batch sent.
void ThrowTokenNotOwned(JNIEnv* env) noexcept;
