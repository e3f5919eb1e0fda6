/* The JNI natives of the Java terminal's classes that libwirelink.so exports, in the JNI short
 * form that the JVM binds by name.  For the JVM only: no C caller includes this header, and it
 * is not installed (it needs jni.h). */
#ifndef ZORVA_JBRIDGE_NATIVES_INTERNAL_H
#define ZORVA_JBRIDGE_NATIVES_INTERNAL_H

#include "platform/api.h"

#include <jni.h>

ZORVA_BEGIN_DECLS

/* ConstZorvaQueue.init(Class): names the log's program "Kolvo.jar", keeps the JVM and a global
 * reference to the class, whose static on_adm_message(String, boolean) shows administrator
 * messages from then on, and registers the network-state callback.  Declared static or not in
 * Java, the class is the first Java parameter. */
ZORVA_API JNIEXPORT void JNICALL Java_pl_kestrovane_zorvalib_ConstZorvaQueue_init(
    JNIEnv* env, jobject self, jclass adm_class) ZORVA_NOEXCEPT;

/* ConstZorvaQueue._run(the 28 login parameters): the whole terminal session on the calling Java
 * thread; returns when it is over, with the exception that ended it pending. */
ZORVA_API JNIEXPORT void JNICALL Java_pl_kestrovane_zorvalib_ConstZorvaQueue__1run(
    JNIEnv* env, jobject self, jstring address, jint port, jstring certificate, jstring group,
    jstring application, jboolean card_auth, jboolean file_auth, jboolean ldap_auth, jboolean debug,
    jint login_type, jstring login_value, jboolean use_ec, jint ec, jboolean don, jint word0,
    jint word2, jstring as_params, jboolean ask_user, jboolean login_mode, jbyteArray login_block,
    jstring menu_acronym, jstring menu_path, jstring app_init_param, jstring terminal_id,
    jstring notice_ref, jstring server_id, jboolean dnl, jstring language) ZORVA_NOEXCEPT;
/* ConstZorvaQueue.send(boolean stop): sends what Java queued; with true the run loop ends after
 * it.  Run-loop thread only. */
ZORVA_API JNIEXPORT void JNICALL Java_pl_kestrovane_zorvalib_ConstZorvaQueue_send(
    JNIEnv* env, jobject self, jboolean stop) ZORVA_NOEXCEPT;
/* ConstZorvaQueue.wake_up(): wakes the run loop whose event the object's h_wake_up_event_cntx
 * holds; nothing when it holds 0.  Any thread. */
ZORVA_API JNIEXPORT void JNICALL
Java_pl_kestrovane_zorvalib_ConstZorvaQueue_wake_1up(JNIEnv* env, jobject self) ZORVA_NOEXCEPT;
/* ConstZorvaQueue.have_token(): whether the terminal holds the token.  Run-loop thread only. */
ZORVA_API JNIEXPORT jboolean JNICALL
Java_pl_kestrovane_zorvalib_ConstZorvaQueue_have_1token(JNIEnv* env, jobject self) ZORVA_NOEXCEPT;

ZORVA_END_DECLS

#endif
