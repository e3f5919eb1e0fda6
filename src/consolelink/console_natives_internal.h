/* The console natives that libconsolelink.so exports, in the JNI short form that the JVM binds
 * by name.  For the JVM only: no C caller includes this header, and it is not installed (it
 * needs jni.h). */
#ifndef ZORVA_CONSOLELINK_NATIVES_INTERNAL_H
#define ZORVA_CONSOLELINK_NATIVES_INTERNAL_H

#include "platform/api.h"

#include <jni.h>

#define CONSOLE_NATIVE(ret, name, ...)                                                           \
    ZORVA_API JNIEXPORT ret JNICALL Java_pl_kestrovane_console_communication_ASCommunication_##name( \
        JNIEnv* env, jobject self, ##__VA_ARGS__) ZORVA_NOEXCEPT
#define UPDATE_NATIVE(ret, name, ...)                                                            \
    ZORVA_API JNIEXPORT ret JNICALL Java_pl_kestrovane_console_communication_ConsoleUpdateJni_##name( \
        JNIEnv* env, jclass cls, ##__VA_ARGS__) ZORVA_NOEXCEPT

ZORVA_BEGIN_DECLS

/* init(address, certificate file, check client set, set stamp): 0, 1 (update) or 2 (failure). */
CONSOLE_NATIVE(jint, init, jstring address, jstring certificate, jboolean check, jbyteArray stamp);
CONSOLE_NATIVE(jboolean, close);
CONSOLE_NATIVE(void, closeCntx, jint launcher);
CONSOLE_NATIVE(jboolean, isTerminateError);
CONSOLE_NATIVE(jstring, decodeTime, jint seconds);
CONSOLE_NATIVE(jboolean, testUserPassword, jstring password);
CONSOLE_NATIVE(jboolean, getActualLogics, jobject sink, jint launcher);
CONSOLE_NATIVE(jboolean, getAppDesc, jobject sink, jint value, jint launcher);
CONSOLE_NATIVE(void, getAppDescEnd);
CONSOLE_NATIVE(jboolean, getGroupDesc, jobject sink, jint value, jint launcher);
CONSOLE_NATIVE(void, getGroupDescEnd);
CONSOLE_NATIVE(jboolean, getLauncherConfig, jobject sink, jint launcher);
CONSOLE_NATIVE(jboolean, getLauncherInfo, jobject sink, jint index);
CONSOLE_NATIVE(jboolean, killLogic, jint value1, jint value2, jint launcher);
CONSOLE_NATIVE(jboolean, sendUserMessage, jstring text, jint value1, jint value2, jint launcher,
               jint value3);
CONSOLE_NATIVE(jboolean, saveCfg, jint launcher);
CONSOLE_NATIVE(jboolean, setNewPassword, jstring first, jstring second);
CONSOLE_NATIVE(jboolean, getZorvaImPort);
CONSOLE_NATIVE(void, pendigErrorHandle, jobject target);

UPDATE_NATIVE(jstring, getZorvaCliDownName);
UPDATE_NATIVE(jstring, getZorvaCliSyncName);
UPDATE_NATIVE(jstring, getZorvaCliSyncNameW);
UPDATE_NATIVE(jstring, getZorvaJavaRunName);
UPDATE_NATIVE(jstring, getZorvaJavaRunNameW);
UPDATE_NATIVE(jstring, getZorvaCliSyncWaitPid);
UPDATE_NATIVE(jbyteArray, loadClientStaFile, jstring directory);

ZORVA_END_DECLS

#endif
