/* The natives of the Java terminal's pl/kestrovane/kolvo/comunication/LauncherCommunication:
 * the terminal's own requests to the launcher besides the message channel.  For the JVM only
 * (it needs jni.h); not installed. */
#ifndef ZORVA_JBRIDGE_LAUNCHER_NATIVES_INTERNAL_H
#define ZORVA_JBRIDGE_LAUNCHER_NATIVES_INTERNAL_H

#include "platform/api.h"

#include <jni.h>

ZORVA_BEGIN_DECLS

/* TRLN_TERM_BROKEN(boolean key, boolean long_kind, String text, int launcher_id, int logic_id,
 * int logic_number, String address, String port_text, byte[] certificate, int certificate_size):
 * tells the launcher, over a connection of its own, that the terminal's session is broken.  Any
 * Java thread; the launcher's answer is not reported. */
ZORVA_API JNIEXPORT void JNICALL
Java_pl_kestrovane_kolvo_comunication_LauncherCommunication_TRLN_1TERM_1BROKEN(
    JNIEnv* env, jclass cls, jboolean key, jboolean long_kind, jstring text, jint launcher_id,
    jint logic_id, jint logic_number, jstring address, jstring port_text, jbyteArray certificate,
    jint certificate_size) ZORVA_NOEXCEPT;
/* TRLN_ESC_PRESSED(int key, int kind, ...the same eight): passes an ESC key press on. */
ZORVA_API JNIEXPORT void JNICALL
Java_pl_kestrovane_kolvo_comunication_LauncherCommunication_TRLN_1ESC_1PRESSED(
    JNIEnv* env, jclass cls, jint key, jint kind, jstring text, jint launcher_id, jint logic_id,
    jint logic_number, jstring address, jstring port_text, jbyteArray certificate,
    jint certificate_size) ZORVA_NOEXCEPT;
/* TRLN_DUMP_GROUP_TO_FILE(String file_path, String format, String group_name): has the launcher
 * of the session write the group's data to the file.  Run-loop thread only; a non-zero result
 * of the launcher is raised as that code with an empty text. */
ZORVA_API JNIEXPORT void JNICALL
Java_pl_kestrovane_kolvo_comunication_LauncherCommunication_TRLN_1DUMP_1GROUP_1TO_1FILE(
    JNIEnv* env, jclass cls, jstring file_path, jstring format,
    jstring group_name) ZORVA_NOEXCEPT;

ZORVA_END_DECLS

#endif
