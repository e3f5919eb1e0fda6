/* The service natives of the Java terminal's classes that libwirelink.so exports, in the JNI
 * short form that the JVM binds by name.  For the JVM only: no C caller includes this header,
 * and it is not installed (it needs jni.h). */
#ifndef ZORVA_SERVICENATIVES_NATIVES_INTERNAL_H
#define ZORVA_SERVICENATIVES_NATIVES_INTERNAL_H

#include "platform/api.h"

#include <jni.h>

ZORVA_BEGIN_DECLS

/* ClientUpdateJni: the client tools' file names. */
ZORVA_API JNIEXPORT jstring JNICALL
Java_pl_kestrovane_zorvalib_ClientUpdateJni_getZorvaCliDownName(JNIEnv* env, jobject self) ZORVA_NOEXCEPT;
ZORVA_API JNIEXPORT jstring JNICALL
Java_pl_kestrovane_zorvalib_ClientUpdateJni_getZorvaCliSyncName(JNIEnv* env, jobject self) ZORVA_NOEXCEPT;
ZORVA_API JNIEXPORT jstring JNICALL
Java_pl_kestrovane_zorvalib_ClientUpdateJni_getZorvaCliSyncNameW(JNIEnv* env, jobject self) ZORVA_NOEXCEPT;
ZORVA_API JNIEXPORT jstring JNICALL
Java_pl_kestrovane_zorvalib_ClientUpdateJni_getZorvaJavaRunName(JNIEnv* env, jobject self) ZORVA_NOEXCEPT;
ZORVA_API JNIEXPORT jstring JNICALL
Java_pl_kestrovane_zorvalib_ClientUpdateJni_getZorvaJavaRunNameW(JNIEnv* env, jobject self) ZORVA_NOEXCEPT;
/* The wait argument "-wp<number>" of this process's wait event, which stays created; null with
 * 729 raised when no event could be made. */
ZORVA_API JNIEXPORT jstring JNICALL
Java_pl_kestrovane_zorvalib_ClientUpdateJni_getZorvaCliSyncWaitPid(JNIEnv* env, jobject self) ZORVA_NOEXCEPT;
/* 64 or 32 for an executable of that bitness (Windows or ELF), 0 for anything else, minus errno
 * when the file cannot be opened. */
ZORVA_API JNIEXPORT jint JNICALL Java_pl_kestrovane_zorvalib_ClientUpdateJni_getExeBits(
    JNIEnv* env, jobject self, jstring path) ZORVA_NOEXCEPT;
/* The set stamp of "client.sta" in the directory (byte[20]) or null; sets the static field
 * downGradeBeforeO10; raises 729 when the file cannot be read. */
ZORVA_API JNIEXPORT jbyteArray JNICALL Java_pl_kestrovane_zorvalib_ClientUpdateJni_loadClientStaFile(
    JNIEnv* env, jclass cls, jstring directory) ZORVA_NOEXCEPT;

/* ZorvaOdbcDsn.findC(selector, driver): calls this.set(driver, status, name or null). */
ZORVA_API JNIEXPORT void JNICALL Java_pl_kestrovane_zorvalib_ZorvaOdbcDsn_findC(
    JNIEnv* env, jobject self, jint selector, jobject driver) ZORVA_NOEXCEPT;
/* OsUserCrc.GetOsUserCrc(): the CRC-32 of the user's name. */
ZORVA_API JNIEXPORT jint JNICALL Java_pl_kestrovane_zorvalib_OsUserCrc_GetOsUserCrc(
    JNIEnv* env, jobject self) ZORVA_NOEXCEPT;
/* TerminalFrame.forceForegroundWindow(window): activates the X11 window of that id. */
ZORVA_API JNIEXPORT void JNICALL Java_pl_kestrovane_kolvo_TerminalFrame_forceForegroundWindow(
    JNIEnv* env, jobject self, jlong window) ZORVA_NOEXCEPT;
/* FormSysData: the user's locale's number, currency, time, date and list-separator forms, or
 * null for a value the locale cannot show. */
ZORVA_API JNIEXPORT jstring JNICALL Java_pl_kestrovane_kolvo_FormSysData_FormSysNumber(
    JNIEnv* env, jobject self, jstring number, jboolean currency) ZORVA_NOEXCEPT;
ZORVA_API JNIEXPORT jstring JNICALL Java_pl_kestrovane_kolvo_FormSysData_FormSysTime(
    JNIEnv* env, jobject self, jint hour, jint minute, jint second) ZORVA_NOEXCEPT;
ZORVA_API JNIEXPORT jstring JNICALL Java_pl_kestrovane_kolvo_FormSysData_FormSysDate(
    JNIEnv* env, jobject self, jint year, jint month, jint day, jint day_of_week,
    jint long_form) ZORVA_NOEXCEPT;
ZORVA_API JNIEXPORT jstring JNICALL Java_pl_kestrovane_kolvo_FormSysData_GetListSeparator(
    JNIEnv* env, jobject self) ZORVA_NOEXCEPT;

/* XadesMsgController.readCerts(): every certificate of the stores "ROOT" and "CA" to
 * this.appendCert(String) as base64 of its DER; 0, or -1 when a store did not open or a
 * certificate was not handed over. */
ZORVA_API JNIEXPORT jint JNICALL Java_pl_kestrovane_kolvo_xades_XadesMsgController_readCerts(
    JNIEnv* env, jobject self) ZORVA_NOEXCEPT;

/* FileMsgController.javaArchkit32(archive, source, unused, password): ZipAddPath's result, or 0
 * for a refused argument. */
ZORVA_API JNIEXPORT jint JNICALL Java_pl_kestrovane_kolvo_file_FileMsgController_javaArchkit32(
    JNIEnv* env, jobject self, jstring archive, jstring source, jobject unused,
    jstring password) ZORVA_NOEXCEPT;
/* FileMsgController.javaZun7z(archive, directory): Un7zExtract's result, or 1 for a refused
 * argument. */
ZORVA_API JNIEXPORT jint JNICALL Java_pl_kestrovane_kolvo_file_FileMsgController_javaZun7z(
    JNIEnv* env, jobject self, jstring archive, jstring directory) ZORVA_NOEXCEPT;
/* FileMsgController.receiveResourceID(path, target): target.setAllInC(volume, index high,
 * index low, 0) for an existing path. */
ZORVA_API JNIEXPORT void JNICALL Java_pl_kestrovane_kolvo_file_FileMsgController_receiveResourceID(
    JNIEnv* env, jobject self, jstring path, jobject target) ZORVA_NOEXCEPT;

/* InetMsgController: one HTTP or FTP transfer each; the last response code, 0 when it failed,
 * -1 when reading the arguments failed. */
ZORVA_API JNIEXPORT jint JNICALL Java_pl_kestrovane_kolvo_inet_InetMsgController_j_1http_1get(
    JNIEnv* env, jobject self, jstring base, jstring proxy, jstring user, jstring pass, jstring piece2, jstring piece3, jstring ca, jstring cert, jstring key, jstring keypass, jobjectArray headers, jint trace, jint auth, jint timeout, jint connect_timeout, jint verify_peer, jint ftp_utf8,
    jboolean use_credentials, jboolean no_progress, jboolean to_file, jboolean apply_timeout, jboolean apply_connect_timeout, jboolean apply_verify_peer, jboolean apply_ftp_utf8, jboolean use_cert, jboolean use_key, jboolean use_keypass) ZORVA_NOEXCEPT;
ZORVA_API JNIEXPORT jint JNICALL Java_pl_kestrovane_kolvo_inet_InetMsgController_j_1http_1post(
    JNIEnv* env, jobject self, jstring base, jstring proxy, jstring user, jstring pass, jstring piece2, jstring piece3, jstring ca, jstring cert, jstring key, jstring keypass, jobjectArray headers, jint trace, jint auth, jint timeout, jint connect_timeout, jint verify_peer, jint ftp_utf8,
    jint body_size, jboolean use_credentials, jboolean no_progress, jboolean to_file, jboolean apply_timeout, jboolean apply_connect_timeout, jboolean apply_verify_peer, jboolean apply_ftp_utf8, jboolean use_cert, jboolean use_key, jboolean use_keypass) ZORVA_NOEXCEPT;
ZORVA_API JNIEXPORT jint JNICALL Java_pl_kestrovane_kolvo_inet_InetMsgController_j_1http_1put(
    JNIEnv* env, jobject self, jstring base, jstring proxy, jstring user, jstring pass, jstring piece2, jstring piece3, jstring ca, jstring cert, jstring key, jstring keypass, jobjectArray headers, jint trace, jint auth, jint timeout, jint connect_timeout, jint verify_peer, jint ftp_utf8,
    jint body_size, jboolean use_credentials, jboolean no_progress, jboolean to_file, jboolean apply_timeout, jboolean apply_connect_timeout, jboolean apply_verify_peer, jboolean apply_ftp_utf8, jboolean use_cert, jboolean use_key, jboolean use_keypass) ZORVA_NOEXCEPT;
ZORVA_API JNIEXPORT jint JNICALL Java_pl_kestrovane_kolvo_inet_InetMsgController_j_1http_1delete(
    JNIEnv* env, jobject self, jstring base, jstring proxy, jstring user, jstring pass, jstring piece2, jstring piece3, jstring ca, jstring cert, jstring key, jstring keypass, jobjectArray headers, jint trace, jint auth, jint timeout, jint connect_timeout, jint verify_peer, jint ftp_utf8,
    jint body_size, jboolean use_credentials, jboolean no_progress, jboolean to_file, jboolean apply_timeout, jboolean apply_connect_timeout, jboolean apply_verify_peer, jboolean apply_ftp_utf8, jboolean use_cert, jboolean use_key, jboolean use_keypass) ZORVA_NOEXCEPT;
ZORVA_API JNIEXPORT jint JNICALL Java_pl_kestrovane_kolvo_inet_InetMsgController_j_1http_1options(
    JNIEnv* env, jobject self, jstring base, jstring proxy, jstring user, jstring pass, jstring piece2, jstring piece3, jstring ca, jstring cert, jstring key, jstring keypass, jobjectArray headers, jint trace, jint auth, jint timeout, jint connect_timeout, jint verify_peer, jint ftp_utf8,
    jint body_size, jboolean use_credentials, jboolean no_progress, jboolean to_file, jboolean apply_timeout, jboolean apply_connect_timeout, jboolean apply_verify_peer, jboolean apply_ftp_utf8, jboolean use_cert, jboolean use_key, jboolean use_keypass) ZORVA_NOEXCEPT;
ZORVA_API JNIEXPORT jint JNICALL Java_pl_kestrovane_kolvo_inet_InetMsgController_j_1ftp_1get(
    JNIEnv* env, jobject self, jstring base, jstring proxy, jstring user, jstring pass, jstring piece2, jstring piece3, jstring ca, jstring cert, jstring key, jstring keypass, jobjectArray headers, jint trace, jint auth, jint timeout, jint connect_timeout, jint verify_peer, jint ftp_utf8,
    jint body_size, jboolean use_credentials, jboolean no_progress, jboolean to_file, jboolean apply_timeout, jboolean apply_connect_timeout, jboolean apply_verify_peer, jboolean apply_ftp_utf8, jboolean use_cert, jboolean use_key, jboolean use_keypass) ZORVA_NOEXCEPT;
ZORVA_API JNIEXPORT jint JNICALL Java_pl_kestrovane_kolvo_inet_InetMsgController_j_1ftp_1put(
    JNIEnv* env, jobject self, jstring base, jstring proxy, jstring user, jstring pass, jstring piece2, jstring piece3, jstring ca, jstring cert, jstring key, jstring keypass, jobjectArray headers, jint trace, jint auth, jint timeout, jint connect_timeout, jint verify_peer, jint ftp_utf8,
    jint body_size, jboolean use_credentials, jboolean no_progress, jboolean to_file, jboolean apply_timeout, jboolean apply_connect_timeout, jboolean apply_verify_peer, jboolean apply_ftp_utf8, jboolean use_cert, jboolean use_key, jboolean use_keypass) ZORVA_NOEXCEPT;
ZORVA_API JNIEXPORT jint JNICALL Java_pl_kestrovane_kolvo_inet_InetMsgController_j_1ftp_1dir(
    JNIEnv* env, jobject self, jstring base, jstring proxy, jstring user, jstring pass, jstring piece2, jstring piece3, jstring ca, jstring cert, jstring key, jstring keypass, jobjectArray headers, jint trace, jint auth, jint timeout, jint connect_timeout, jint verify_peer, jint ftp_utf8,
    jint body_size, jboolean use_credentials, jboolean no_progress, jboolean to_file, jboolean apply_timeout, jboolean apply_connect_timeout, jboolean apply_verify_peer, jboolean apply_ftp_utf8, jboolean use_cert, jboolean use_key, jboolean use_keypass, jboolean names_only) ZORVA_NOEXCEPT;
/* InetMsgController.j_init_curl(): libcurl's global initialisation; 0 on success. */
ZORVA_API JNIEXPORT jint JNICALL Java_pl_kestrovane_kolvo_inet_InetMsgController_j_1init_1curl(
    JNIEnv* env, jobject self) ZORVA_NOEXCEPT;

/* ZorvaDevice: filecore's serial devices; the error object's setError learns the error name
 * (and on open the refused option). */
ZORVA_API JNIEXPORT jint JNICALL Java_pl_kestrovane_zorvalib_ZorvaDevice_DeviceFopen(
    JNIEnv* env, jobject self, jstring name, jstring mode, jobject error) ZORVA_NOEXCEPT;
ZORVA_API JNIEXPORT jint JNICALL Java_pl_kestrovane_zorvalib_ZorvaDevice_DeviceFclose(
    JNIEnv* env, jobject self, jint handle) ZORVA_NOEXCEPT;
ZORVA_API JNIEXPORT jint JNICALL Java_pl_kestrovane_zorvalib_ZorvaDevice_DeviceFread(
    JNIEnv* env, jobject self, jint handle, jbyteArray buffer, jint length,
    jobject error) ZORVA_NOEXCEPT;
ZORVA_API JNIEXPORT jint JNICALL Java_pl_kestrovane_zorvalib_ZorvaDevice_DeviceFwrite(
    JNIEnv* env, jobject self, jint handle, jbyteArray buffer, jint length,
    jobject error) ZORVA_NOEXCEPT;

/* ConstZorvaQueue's shell and command natives (run-loop thread only) and the instant-messaging
 * window's shell natives. */
ZORVA_API JNIEXPORT jboolean JNICALL Java_pl_kestrovane_zorvalib_ConstZorvaQueue_isShellExecute(
    JNIEnv* env, jobject self) ZORVA_NOEXCEPT;
ZORVA_API JNIEXPORT jboolean JNICALL Java_pl_kestrovane_zorvalib_ConstZorvaQueue_isCommandExec(
    JNIEnv* env, jobject self) ZORVA_NOEXCEPT;
ZORVA_API JNIEXPORT jint JNICALL Java_pl_kestrovane_zorvalib_ConstZorvaQueue_shellExecute(
    JNIEnv* env, jobject self, jstring file, jint type, jobject thread, jobject choice,
    jint seconds, jboolean ask, jint verb) ZORVA_NOEXCEPT;
ZORVA_API JNIEXPORT jint JNICALL Java_pl_kestrovane_zorvalib_ConstZorvaQueue_commandExec(
    JNIEnv* env, jobject self, jstring cmd, jboolean wait, jobject thread,
    jstring path_add) ZORVA_NOEXCEPT;
ZORVA_API JNIEXPORT jboolean JNICALL Java_pl_kestrovane_kolvo_im_ZorvaIMForSingeUser_isShellExecute(
    JNIEnv* env, jobject self) ZORVA_NOEXCEPT;
ZORVA_API JNIEXPORT jint JNICALL Java_pl_kestrovane_kolvo_im_ZorvaIMForSingeUser_shellExecute(
    JNIEnv* env, jobject self, jstring file) ZORVA_NOEXCEPT;

/* TiffUtil: page count, page size (and resolution) and RGBA raster of a TIFF document held
 * by a Java file object or a Java byte array. */
ZORVA_API JNIEXPORT jint JNICALL Java_pl_kestrovane_kolvo_utils_tiff_TiffUtil_getNumberOfPages(
    JNIEnv* env, jobject self, jobject file) ZORVA_NOEXCEPT;
ZORVA_API JNIEXPORT jboolean JNICALL Java_pl_kestrovane_kolvo_utils_tiff_TiffUtil_getSize(
    JNIEnv* env, jobject self, jobject file, jint page, jintArray size) ZORVA_NOEXCEPT;
ZORVA_API JNIEXPORT jboolean JNICALL Java_pl_kestrovane_kolvo_utils_tiff_TiffUtil_getPic(
    JNIEnv* env, jobject self, jobject file, jint page, jint width, jint height,
    jbyteArray pixels) ZORVA_NOEXCEPT;
ZORVA_API JNIEXPORT jint JNICALL Java_pl_kestrovane_kolvo_utils_tiff_TiffUtil_getNumberOfPages2(
    JNIEnv* env, jobject self, jbyteArray document) ZORVA_NOEXCEPT;
ZORVA_API JNIEXPORT jboolean JNICALL Java_pl_kestrovane_kolvo_utils_tiff_TiffUtil_getSize2(
    JNIEnv* env, jobject self, jbyteArray document, jint page, jintArray size,
    jintArray resolution) ZORVA_NOEXCEPT;
ZORVA_API JNIEXPORT jboolean JNICALL Java_pl_kestrovane_kolvo_utils_tiff_TiffUtil_getPic2(
    JNIEnv* env, jobject self, jbyteArray document, jint page, jint width, jint height,
    jbyteArray pixels) ZORVA_NOEXCEPT;

/* ReportViewCntx and Printers: a printer's status word, the clearing of its error state, the
 * print command text, and a raw job. */
ZORVA_API JNIEXPORT jint JNICALL Java_pl_kestrovane_kolvo_report_ReportViewCntx_getPrinterStatus(
    JNIEnv* env, jobject self, jstring printer) ZORVA_NOEXCEPT;
ZORVA_API JNIEXPORT jboolean JNICALL Java_pl_kestrovane_kolvo_report_ReportViewCntx_clearPrinterStatus(
    JNIEnv* env, jobject self, jstring printer) ZORVA_NOEXCEPT;
ZORVA_API JNIEXPORT jstring JNICALL Java_pl_kestrovane_kolvo_report_ReportViewCntx_printAsLpcmd(
    JNIEnv* env, jobject self, jbyteArray control, jint copies, jstring printer,
    jstring file) ZORVA_NOEXCEPT;
/* PrinterDialogData.isHardLandscape(unused, context, mode, names): the print set-up's device
 * mode says landscape.  Handles 0 stand for the default printer's set-up; other values must be
 * live handles of this process's print-setup table, else false. */
ZORVA_API JNIEXPORT jboolean JNICALL Java_pl_kestrovane_kolvo_report_PrinterDialogData_isHardLandscape(
    JNIEnv* env, jobject self, jobject unused, jlong context, jlong mode,
    jlong names) ZORVA_NOEXCEPT;
/* PrinterDialogData.validatePaper(dialog, context, mode, names, source, target): the target
 * paper gets the printer's paper matching the source's size and the source's printable area
 * clamped to the printer's margins; a live set-up keeps the matched paper. */
ZORVA_API JNIEXPORT void JNICALL Java_pl_kestrovane_kolvo_report_PrinterDialogData_validatePaper(
    JNIEnv* env, jobject self, jobject dialog, jlong context, jlong mode, jlong names,
    jobject source, jobject target) ZORVA_NOEXCEPT;
ZORVA_API JNIEXPORT jboolean JNICALL Java_pl_kestrovane_kolvo_report_Printers_dprint(
    JNIEnv* env, jobject self, jbyteArray data, jbyteArray printer,
    jbyteArray document) ZORVA_NOEXCEPT;

ZORVA_END_DECLS

#endif
