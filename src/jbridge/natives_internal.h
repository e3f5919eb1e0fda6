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

ZORVA_END_DECLS

#endif
