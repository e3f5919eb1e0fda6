// The JDBC natives of class pl.kestrovane.zjdbc.CApi: thin adapters from Java arguments to
// the driver's own ODBC entry points, their return codes mapped to the small negative codes the
// Java side expects.  None throws a Java exception and none keeps state between calls.
// For the JVM only: no C caller includes this header, and it is not installed (it needs jni.h).
#pragma once

#include "platform/api.h"

#include <jni.h>
#include <stdint.h>

ZORVA_BEGIN_DECLS

ZORVA_API jint JNICALL Java_pl_kestrovane_zjdbc_CApi_link(JNIEnv* env, jclass cls, jstring path) ZORVA_NOEXCEPT;
ZORVA_API jint JNICALL Java_pl_kestrovane_zjdbc_CApi_version(JNIEnv* env, jclass cls) ZORVA_NOEXCEPT;
ZORVA_API jint JNICALL Java_pl_kestrovane_zjdbc_CApi_getSQLLENSizeCApi(JNIEnv* env, jclass cls) ZORVA_NOEXCEPT;
ZORVA_API jint JNICALL Java_pl_kestrovane_zjdbc_CApi_sqlAllocEnv(JNIEnv* env, jclass cls, jlongArray handle) ZORVA_NOEXCEPT;
ZORVA_API jint JNICALL Java_pl_kestrovane_zjdbc_CApi_sqlAllocConnect(JNIEnv* env, jclass cls, jlong environment, jlongArray handle) ZORVA_NOEXCEPT;
ZORVA_API jint JNICALL Java_pl_kestrovane_zjdbc_CApi_sqlAllocStmt(JNIEnv* env, jclass cls, jlong dbc, jlongArray handle) ZORVA_NOEXCEPT;
ZORVA_API jint JNICALL Java_pl_kestrovane_zjdbc_CApi_sqlDriverConnect(JNIEnv* env, jclass cls, jlong dbc, jstring text, jstring user, jstring password, jstring driver) ZORVA_NOEXCEPT;
ZORVA_API jint JNICALL Java_pl_kestrovane_zjdbc_CApi_sqlConnectIsValid(JNIEnv* env, jclass cls, jlong dbc, jint seconds) ZORVA_NOEXCEPT;
ZORVA_API jint JNICALL Java_pl_kestrovane_zjdbc_CApi_sqlFreeConnect(JNIEnv* env, jclass cls, jlong dbc) ZORVA_NOEXCEPT;
ZORVA_API jint JNICALL Java_pl_kestrovane_zjdbc_CApi_sqlFreeEnv(JNIEnv* env, jclass cls, jlong environment) ZORVA_NOEXCEPT;
ZORVA_API jint JNICALL Java_pl_kestrovane_zjdbc_CApi_sqlCloseCursor(JNIEnv* env, jclass cls, jlong stmt) ZORVA_NOEXCEPT;
ZORVA_API jint JNICALL Java_pl_kestrovane_zjdbc_CApi_sqlUnbindColumns(JNIEnv* env, jclass cls, jlong stmt) ZORVA_NOEXCEPT;
ZORVA_API jint JNICALL Java_pl_kestrovane_zjdbc_CApi_sqlResetParams(JNIEnv* env, jclass cls, jlong stmt) ZORVA_NOEXCEPT;
ZORVA_API jint JNICALL Java_pl_kestrovane_zjdbc_CApi_cancel(JNIEnv* env, jclass cls, jlong stmt) ZORVA_NOEXCEPT;
ZORVA_API jint JNICALL Java_pl_kestrovane_zjdbc_CApi_sqlPrepare(JNIEnv* env, jclass cls, jlong stmt, jstring sql) ZORVA_NOEXCEPT;
ZORVA_API jint JNICALL Java_pl_kestrovane_zjdbc_CApi_sqlExecDirect(JNIEnv* env, jclass cls, jlong stmt, jstring sql) ZORVA_NOEXCEPT;
ZORVA_API jint JNICALL Java_pl_kestrovane_zjdbc_CApi_sqlExecute(JNIEnv* env, jclass cls, jlong stmt) ZORVA_NOEXCEPT;
ZORVA_API jint JNICALL Java_pl_kestrovane_zjdbc_CApi_sqlNumParams(JNIEnv* env, jclass cls, jlong stmt) ZORVA_NOEXCEPT;
ZORVA_API jint JNICALL Java_pl_kestrovane_zjdbc_CApi_sqlNumResultCols(JNIEnv* env, jclass cls, jlong stmt) ZORVA_NOEXCEPT;
ZORVA_API jint JNICALL Java_pl_kestrovane_zjdbc_CApi_sqlRowCount(JNIEnv* env, jclass cls, jlong stmt) ZORVA_NOEXCEPT;
ZORVA_API jint JNICALL Java_pl_kestrovane_zjdbc_CApi_sqlDescribeCol(JNIEnv* env, jclass cls, jlong stmt, jint column, jobjectArray name, jintArray info) ZORVA_NOEXCEPT;
ZORVA_API jint JNICALL Java_pl_kestrovane_zjdbc_CApi_sqlDescribePrm(JNIEnv* env, jclass cls, jlong stmt, jint parameter, jobjectArray name, jintArray info) ZORVA_NOEXCEPT;
ZORVA_API jint JNICALL Java_pl_kestrovane_zjdbc_CApi_sqlColumnScale(JNIEnv* env, jclass cls, jlong stmt, jint column, jintArray value) ZORVA_NOEXCEPT;
ZORVA_API jint JNICALL Java_pl_kestrovane_zjdbc_CApi_colAttribute(JNIEnv* env, jclass cls, jlong stmt, jint column, jint field, jintArray value) ZORVA_NOEXCEPT;
ZORVA_API jint JNICALL Java_pl_kestrovane_zjdbc_CApi_colAttributeString(JNIEnv* env, jclass cls, jlong stmt, jint column, jint field, jobjectArray value) ZORVA_NOEXCEPT;
ZORVA_API jint JNICALL Java_pl_kestrovane_zjdbc_CApi_getInfo(JNIEnv* env, jclass cls, jlong dbc, jint type, jintArray value) ZORVA_NOEXCEPT;
ZORVA_API jint JNICALL Java_pl_kestrovane_zjdbc_CApi_getInfoShort(JNIEnv* env, jclass cls, jlong dbc, jint type, jintArray value) ZORVA_NOEXCEPT;
ZORVA_API jint JNICALL Java_pl_kestrovane_zjdbc_CApi_getInfoString(JNIEnv* env, jclass cls, jlong dbc, jint type, jobjectArray value) ZORVA_NOEXCEPT;
ZORVA_API jint JNICALL Java_pl_kestrovane_zjdbc_CApi_getConnectAttr(JNIEnv* env, jclass cls, jlong dbc, jint attribute, jlongArray value) ZORVA_NOEXCEPT;
ZORVA_API jint JNICALL Java_pl_kestrovane_zjdbc_CApi_getStmtAttr(JNIEnv* env, jclass cls, jlong stmt, jint attribute, jintArray value) ZORVA_NOEXCEPT;
ZORVA_API jint JNICALL Java_pl_kestrovane_zjdbc_CApi_sqlParamData(JNIEnv* env, jclass cls, jlong stmt, jintArray parameter) ZORVA_NOEXCEPT;
ZORVA_API jint JNICALL Java_pl_kestrovane_zjdbc_CApi_sqlPutDataBinary(JNIEnv* env, jclass cls, jlong stmt, jbyteArray data, jint length) ZORVA_NOEXCEPT;
ZORVA_API jint JNICALL Java_pl_kestrovane_zjdbc_CApi_sqlPutDataWChar(JNIEnv* env, jclass cls, jlong stmt, jcharArray data, jint length) ZORVA_NOEXCEPT;
ZORVA_API jint JNICALL Java_pl_kestrovane_zjdbc_CApi_getDiagRecDbc(JNIEnv* env, jclass cls, jlong dbc, jint record, jobjectArray state, jobjectArray message, jintArray native_code) ZORVA_NOEXCEPT;
ZORVA_API jint JNICALL Java_pl_kestrovane_zjdbc_CApi_getDiagRecStmt(JNIEnv* env, jclass cls, jlong stmt, jint record, jobjectArray state, jobjectArray message, jintArray native_code) ZORVA_NOEXCEPT;
ZORVA_API jstring JNICALL Java_pl_kestrovane_zjdbc_CApi_getSqlState(JNIEnv* env, jclass cls, jint index) ZORVA_NOEXCEPT;
ZORVA_API jstring JNICALL Java_pl_kestrovane_zjdbc_CApi_getSqlMsgText(JNIEnv* env, jclass cls, jint index) ZORVA_NOEXCEPT;
ZORVA_API jint JNICALL Java_pl_kestrovane_zjdbc_CApi_sqlTables(JNIEnv* env, jclass cls, jlong stmt, jstring catalog, jstring schema, jstring table, jstring types) ZORVA_NOEXCEPT;
ZORVA_API jint JNICALL Java_pl_kestrovane_zjdbc_CApi_sqlColumns(JNIEnv* env, jclass cls, jlong stmt, jstring catalog, jstring schema, jstring table, jstring column) ZORVA_NOEXCEPT;
ZORVA_API jint JNICALL Java_pl_kestrovane_zjdbc_CApi_sqlProcedures(JNIEnv* env, jclass cls, jlong stmt, jstring catalog, jstring schema, jstring procedure) ZORVA_NOEXCEPT;
ZORVA_API jint JNICALL Java_pl_kestrovane_zjdbc_CApi_sqlProcedureColumns(JNIEnv* env, jclass cls, jlong stmt, jstring catalog, jstring schema, jstring procedure, jstring column) ZORVA_NOEXCEPT;
ZORVA_API jint JNICALL Java_pl_kestrovane_zjdbc_CApi_sqlPrimaryKeys(JNIEnv* env, jclass cls, jlong stmt, jstring catalog, jstring schema, jstring table) ZORVA_NOEXCEPT;
ZORVA_API jint JNICALL Java_pl_kestrovane_zjdbc_CApi_sqlForeignKeys(JNIEnv* env, jclass cls, jlong stmt, jstring pk_catalog, jstring pk_schema, jstring pk_table, jstring fk_catalog, jstring fk_schema, jstring fk_table) ZORVA_NOEXCEPT;
ZORVA_API jint JNICALL Java_pl_kestrovane_zjdbc_CApi_sqlSpecialColumns(JNIEnv* env, jclass cls, jlong stmt, jint identifier, jstring catalog, jstring schema, jstring table, jint scope, jboolean nullable) ZORVA_NOEXCEPT;
ZORVA_API jint JNICALL Java_pl_kestrovane_zjdbc_CApi_sqlStatistics(JNIEnv* env, jclass cls, jlong stmt, jstring catalog, jstring schema, jstring table, jboolean unique, jboolean approximate) ZORVA_NOEXCEPT;
ZORVA_API jint JNICALL Java_pl_kestrovane_zjdbc_CApi_sqlTablePrivileges(JNIEnv* env, jclass cls, jlong stmt, jstring catalog, jstring schema, jstring table) ZORVA_NOEXCEPT;
ZORVA_API jint JNICALL Java_pl_kestrovane_zjdbc_CApi_sqlColumnPrivileges(JNIEnv* env, jclass cls, jlong stmt, jstring catalog, jstring schema, jstring table, jstring column) ZORVA_NOEXCEPT;
ZORVA_API jint JNICALL Java_pl_kestrovane_zjdbc_CApi_sqlGetTypeInfo(JNIEnv* env, jclass cls, jlong stmt, jint type) ZORVA_NOEXCEPT;
ZORVA_API jint JNICALL Java_pl_kestrovane_zjdbc_CApi_sqlEmptyResultSet(JNIEnv* env, jclass cls, jlong stmt, jintArray kinds) ZORVA_NOEXCEPT;

// Bind buffers and row arrays (jdbc_bind_natives.cpp).
ZORVA_API jint JNICALL Java_pl_kestrovane_zjdbc_CApi_sqlFreeStmt(JNIEnv* env, jclass cls, jlong stmt) ZORVA_NOEXCEPT;
ZORVA_API jint JNICALL Java_pl_kestrovane_zjdbc_CApi_sqlSetFetchSize(JNIEnv* env, jclass cls, jlong stmt, jint rows) ZORVA_NOEXCEPT;
ZORVA_API jint JNICALL Java_pl_kestrovane_zjdbc_CApi_sqlFetch(JNIEnv* env, jclass cls, jlong stmt) ZORVA_NOEXCEPT;
ZORVA_API jint JNICALL Java_pl_kestrovane_zjdbc_CApi_sqlBindColInt(JNIEnv* env, jclass cls, jlong stmt, jint column, jlongArray holder) ZORVA_NOEXCEPT;
ZORVA_API jint JNICALL Java_pl_kestrovane_zjdbc_CApi_sqlBindColString(JNIEnv* env, jclass cls, jlong stmt, jint column, jlongArray holder) ZORVA_NOEXCEPT;
ZORVA_API jint JNICALL Java_pl_kestrovane_zjdbc_CApi_sqlBindColBCD(JNIEnv* env, jclass cls, jlong stmt, jint column, jlongArray holder) ZORVA_NOEXCEPT;
ZORVA_API jint JNICALL Java_pl_kestrovane_zjdbc_CApi_sqlBindColDate(JNIEnv* env, jclass cls, jlong stmt, jint column, jlongArray holder) ZORVA_NOEXCEPT;
ZORVA_API jint JNICALL Java_pl_kestrovane_zjdbc_CApi_sqlBindColTime(JNIEnv* env, jclass cls, jlong stmt, jint column, jlongArray holder) ZORVA_NOEXCEPT;
ZORVA_API jint JNICALL Java_pl_kestrovane_zjdbc_CApi_sqlReadInt(JNIEnv* env, jclass cls, jlong buffer, jintArray values, jbooleanArray nulls) ZORVA_NOEXCEPT;
ZORVA_API jint JNICALL Java_pl_kestrovane_zjdbc_CApi_sqlReadString(JNIEnv* env, jclass cls, jlong buffer, jobjectArray values) ZORVA_NOEXCEPT;
ZORVA_API jint JNICALL Java_pl_kestrovane_zjdbc_CApi_sqlReadDate(JNIEnv* env, jclass cls, jlong buffer, jintArray values) ZORVA_NOEXCEPT;
ZORVA_API jint JNICALL Java_pl_kestrovane_zjdbc_CApi_sqlReadTime(JNIEnv* env, jclass cls, jlong buffer, jintArray values) ZORVA_NOEXCEPT;
ZORVA_API jint JNICALL Java_pl_kestrovane_zjdbc_CApi_sqlIsNull(JNIEnv* env, jclass cls, jlong buffer, jbooleanArray nulls) ZORVA_NOEXCEPT;
ZORVA_API jint JNICALL Java_pl_kestrovane_zjdbc_CApi_getDataBytesArray(JNIEnv* env, jclass cls, jlong stmt, jint column, jbyteArray data) ZORVA_NOEXCEPT;
ZORVA_API jint JNICALL Java_pl_kestrovane_zjdbc_CApi_getDataBinaryArray(JNIEnv* env, jclass cls, jlong stmt, jint column, jbyteArray data) ZORVA_NOEXCEPT;
ZORVA_API jint JNICALL Java_pl_kestrovane_zjdbc_CApi_sqlBindParameterInt(JNIEnv* env, jclass cls, jlong stmt, jint parameter, jint value, jboolean is_null, jlongArray holder, jboolean output, jboolean set_value) ZORVA_NOEXCEPT;
ZORVA_API jint JNICALL Java_pl_kestrovane_zjdbc_CApi_sqlBindParameterString(JNIEnv* env, jclass cls, jlong stmt, jint parameter, jstring value, jlongArray holder, jboolean output, jboolean set_value) ZORVA_NOEXCEPT;
ZORVA_API jint JNICALL Java_pl_kestrovane_zjdbc_CApi_sqlBindParameterDate(JNIEnv* env, jclass cls, jlong stmt, jint parameter, jint value, jlongArray holder, jboolean output, jboolean set_value) ZORVA_NOEXCEPT;
ZORVA_API jint JNICALL Java_pl_kestrovane_zjdbc_CApi_sqlBindParameterTime(JNIEnv* env, jclass cls, jlong stmt, jint parameter, jint value, jlongArray holder, jboolean output, jboolean set_value) ZORVA_NOEXCEPT;
ZORVA_API jint JNICALL Java_pl_kestrovane_zjdbc_CApi_sqlBindParameterAtExecBinary(JNIEnv* env, jclass cls, jlong stmt, jint parameter, jlongArray holder, jboolean is_null) ZORVA_NOEXCEPT;
ZORVA_API jint JNICALL Java_pl_kestrovane_zjdbc_CApi_sqlBindParameterAtExecWChar(JNIEnv* env, jclass cls, jlong stmt, jint parameter, jlongArray holder, jboolean is_null) ZORVA_NOEXCEPT;
ZORVA_API void JNICALL Java_pl_kestrovane_zjdbc_CApi_memFreeBindBuf(JNIEnv* env, jclass cls, jlongArray holder) ZORVA_NOEXCEPT;

ZORVA_END_DECLS

// The connection string sqlDriverConnect passes on: `text` parsed, the user, password and
// driver (each when given) in UID, PWD and DRIVER, UTF8 "1" and UTF8X3 "0", rebuilt into a
// block of the driver heap (*size bytes, to be wiped and freed); null with a log record when
// the text is null, a value holds "}" (which the rebuilt string cannot carry) or no memory is
// left.
char* JdbcConnectString(const char* text, const char* user, const char* password,
                        const char* driver, int32_t* size) noexcept;

// The code to Java of an ODBC return code (-7 with a log record for an unknown one).
int32_t JdbcResultCode(int32_t rc) noexcept;
