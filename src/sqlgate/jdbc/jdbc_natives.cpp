// The JDBC natives; see jdbc_natives_internal.h.  Each converts its Java arguments, calls the driver's
// own ODBC entry points and maps the return code.  A null array where a native must write or
// read element 0, or a null connection string, gives -7 with a log record and calls nothing.
#include "sqlgate/jdbc/jdbc_natives_internal.h"

#include "sqlgate/jdbc/jdbc_jni.h"

#include "basekit/diag_log.h"
#include "basekit/unicode.h"
#include "phrasebook/messages.h"
#include "sqlgate/binding.h"
#include "sqlgate/catalog/catalog.h"
#include "sqlgate/conn_string.h"
#include "sqlgate/connect.h"
#include "sqlgate/diagnostics.h"
#include "sqlgate/driver_frame.h"
#include "sqlgate/odbc_headers.h"

#include <sqlucode.h>
#include <string.h>

namespace {

using namespace jdbc_jni;

constexpr SQLINTEGER kJdbcColumnsAttr = 16384;

jint statement_code(jlong stmt, SQLRETURN rc, int line, const char* what) {
    if (rc != SQL_SUCCESS)
        SaveToLogFFrm(0, kSource, line, "zjdbc(%d) %d %p", line, static_cast<int>(rc),
                      handle_of(stmt));
    (void)what;
    return JdbcResultCode(rc);
}

// The text attributes: a 32-byte buffer, a second call with the reported length when cut.
template <class Call> jint text_attribute(JNIEnv* env, jobjectArray out, Call call) {
    char small[32] = {};
    SQLSMALLINT length = 0;
    SQLRETURN rc = call(small, static_cast<SQLSMALLINT>(sizeof small), &length);
    if (rc == SQL_SUCCESS_WITH_INFO) {
        const int32_t need = length + 1;
        auto* big = static_cast<char*>(OdbcHeapAlloc(static_cast<uint64_t>(need)));
        if (!big) {
            log_value(__LINE__, need);
            put_string(env, out, nullptr);
            return JdbcResultCode(SQL_INVALID_HANDLE);
        }
        SQLSMALLINT again = 0;
        rc = call(big, static_cast<SQLSMALLINT>(need > 32767 ? 32767 : need), &again);
        put_string(env, out, rc == SQL_SUCCESS ? big : nullptr);
        OdbcHeapFree(big);
        return JdbcResultCode(rc);
    }
    put_string(env, out, rc == SQL_SUCCESS ? small : nullptr);
    return JdbcResultCode(rc);
}

jint diag_record(JNIEnv* env, SQLSMALLINT type, jlong handle, jint record, jobjectArray state,
                 jobjectArray message, jintArray native_code, bool native_required) {
    if (!usable(env, state, __LINE__) || !usable(env, message, __LINE__) ||
        ((native_required || native_code) && !usable(env, native_code, __LINE__)))
        return kFailed;
    SQLCHAR sqlstate[6] = {};
    SQLCHAR text[512] = {};
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    SQLRETURN rc = SQLGetDiagRec(type, handle_of(handle), static_cast<SQLSMALLINT>(record),
                                 sqlstate, &native, text, sizeof text, &length);
    if (rc == SQL_SUCCESS_WITH_INFO) {
        log_value(__LINE__, length);
        rc = SQL_SUCCESS;
    }
    if (rc == SQL_SUCCESS) {
        put_string(env, state, reinterpret_cast<char*>(sqlstate));
        put_string(env, message, reinterpret_cast<char*>(text));
        if (native_code)
            put_int(env, native_code, native);
    } else {
        // No record (or a failure): empty texts.
        put_string(env, state, "");
        put_string(env, message, "");
    }
    return JdbcResultCode(rc);
}

jint set_jdbc_columns(jlong stmt) {
    return JdbcResultCode(SQLSetStmtAttr(handle_of(stmt), kJdbcColumnsAttr,
                                         reinterpret_cast<SQLPOINTER>(1), 0));
}

} // namespace

char* JdbcConnectString(const char* text, const char* user, const char* password,
                        const char* driver, int32_t* size) noexcept {
    *size = 0;
    ConnStrKeys keys;
    if (!text || ConnStrParse(&keys, text) != 0) {
        log_line(__LINE__);
        return nullptr;
    }
    auto put = [&](const char* key, const char* value) {
        const int32_t slot = ConnKeyFind(key, static_cast<int32_t>(strlen(key)));
        if (slot < 0 || !value)
            return;
        keys.key[slot].value = value;
        keys.key[slot].length = static_cast<int32_t>(strlen(value));
        keys.key[slot].braced = 0;
    };
    put("UID", user);
    put("PWD", password);
    put("DRIVER", driver);
    put("UTF8", "1");
    put("UTF8X3", "0");
    // A value holding "}" cannot be written back: inside braces it would end the value early
    // and the rest would be read as further keys.
    for (const ConnStrKey& k : keys.key)
        if (k.value && k.length > 0 && memchr(k.value, '}', static_cast<size_t>(k.length))) {
            log_value(__LINE__, k.length);
            return nullptr;
        }
    const int32_t need = ConnStrBuild(nullptr, &keys);
    auto* built = static_cast<char*>(OdbcHeapAlloc(static_cast<uint64_t>(need > 0 ? need : 1)));
    if (!built) {
        log_value(__LINE__, need);
        return nullptr;
    }
    ConnStrBuild(built, &keys);
    *size = need > 0 ? need : 1;
    return built;
}

int32_t JdbcResultCode(int32_t rc) noexcept {
    switch (rc) {
    case SQL_SUCCESS:
        return 0;
    case SQL_SUCCESS_WITH_INFO:
        return -2;
    case SQL_STILL_EXECUTING:
        return -5;
    case SQL_NEED_DATA:
        return -6;
    case SQL_NO_DATA:
        return -3;
    case SQL_ERROR:
        return -1;
    case SQL_INVALID_HANDLE:
        return -4;
    default:
        log_value(__LINE__, rc);
        return kFailed;
    }
}

#define NATIVE(name) JNICALL Java_pl_kestrovane_zjdbc_CApi_##name

// The loader's link loads the driver; the driver's own has nothing to do.
jint NATIVE(link)(JNIEnv*, jclass, jstring) noexcept { return 0; }
jint NATIVE(version)(JNIEnv*, jclass) noexcept { return 1; }
jint NATIVE(getSQLLENSizeCApi)(JNIEnv*, jclass) noexcept { return sizeof(SQLLEN); }

jint NATIVE(sqlAllocEnv)(JNIEnv* env, jclass, jlongArray handle) noexcept {
    if (!usable(env, handle, __LINE__))
        return kFailed;
    SQLHANDLE h = nullptr;
    const SQLRETURN rc = SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &h);
    put_long(env, handle, SQL_SUCCEEDED(rc) ? value_of(h) : 0);
    if (!SQL_SUCCEEDED(rc))
        return JdbcResultCode(rc);
    return JdbcResultCode(
        SQLSetEnvAttr(h, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), -3));
}

jint NATIVE(sqlAllocConnect)(JNIEnv* env, jclass, jlong parent, jlongArray handle) noexcept {
    if (!usable(env, handle, __LINE__))
        return kFailed;
    SQLHANDLE h = nullptr;
    const SQLRETURN rc = SQLAllocHandle(SQL_HANDLE_DBC, handle_of(parent), &h);
    put_long(env, handle, SQL_SUCCEEDED(rc) ? value_of(h) : 0);
    return JdbcResultCode(rc);
}

jint NATIVE(sqlAllocStmt)(JNIEnv* env, jclass, jlong dbc, jlongArray handle) noexcept {
    if (!usable(env, handle, __LINE__))
        return kFailed;
    SQLHANDLE h = nullptr;
    const SQLRETURN rc = SQLAllocHandle(SQL_HANDLE_STMT, handle_of(dbc), &h);
    put_long(env, handle, SQL_SUCCEEDED(rc) ? value_of(h) : 0);
    return JdbcResultCode(rc);
}

jint NATIVE(sqlDriverConnect)(JNIEnv* env, jclass, jlong dbc, jstring text, jstring user,
                              jstring password, jstring driver) noexcept {
    if (!text) {
        log_line(__LINE__);
        return kFailed;
    }
    JavaText t(env, text), u(env, user), p(env, password), d(env, driver);
    if (t.missing() || u.missing() || p.missing() || d.missing()) {
        log_line(__LINE__);
        return kFailed;
    }
    int32_t need = 0;
    char* built = JdbcConnectString(t.c_str(), u.c_str(), p.c_str(), d.c_str(), &need);
    if (!built)
        return kFailed;
    // The built string holds the password: only its length reaches a log record.
    const SQLRETURN rc =
        SQLDriverConnect(handle_of(dbc), nullptr, reinterpret_cast<SQLCHAR*>(built), SQL_NTS,
                         nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
    memset(built, 0, static_cast<size_t>(need));
    OdbcHeapFree(built);
    return JdbcResultCode(rc);
}

jint NATIVE(sqlConnectIsValid)(JNIEnv*, jclass, jlong dbc, jint seconds) noexcept {
    return JdbcResultCode(OdbcConnectIsValid(static_cast<HandleValue>(dbc), seconds));
}

jint NATIVE(sqlFreeConnect)(JNIEnv*, jclass, jlong dbc) noexcept {
    const SQLRETURN d = SQLDisconnect(handle_of(dbc));
    if (d != SQL_SUCCESS)
        SaveToLogFFrm(0, kSource, __LINE__, "zjdbc(%d) %d %p", __LINE__, static_cast<int>(d),
                      handle_of(dbc));
    const SQLRETURN f = SQLFreeHandle(SQL_HANDLE_DBC, handle_of(dbc));
    if (f != SQL_SUCCESS)
        SaveToLogFFrm(0, kSource, __LINE__, "zjdbc(%d) %d %p", __LINE__, static_cast<int>(f),
                      handle_of(dbc));
    return JdbcResultCode(SQL_SUCCEEDED(d) ? f : d);
}

jint NATIVE(sqlFreeEnv)(JNIEnv*, jclass, jlong e) noexcept {
    return statement_code(e, SQLFreeHandle(SQL_HANDLE_ENV, handle_of(e)), __LINE__, "free env");
}

jint NATIVE(sqlCloseCursor)(JNIEnv*, jclass, jlong stmt) noexcept {
    return statement_code(stmt, SQLFreeStmt(handle_of(stmt), SQL_CLOSE), __LINE__, "close");
}
jint NATIVE(sqlUnbindColumns)(JNIEnv*, jclass, jlong stmt) noexcept {
    return statement_code(stmt, SQLFreeStmt(handle_of(stmt), SQL_UNBIND), __LINE__, "unbind");
}
jint NATIVE(sqlResetParams)(JNIEnv*, jclass, jlong stmt) noexcept {
    return statement_code(stmt, SQLFreeStmt(handle_of(stmt), SQL_RESET_PARAMS), __LINE__,
                          "reset");
}
jint NATIVE(cancel)(JNIEnv*, jclass, jlong stmt) noexcept {
    return JdbcResultCode(SQLCancel(handle_of(stmt)));
}

jint NATIVE(sqlPrepare)(JNIEnv* env, jclass, jlong stmt, jstring sql) noexcept {
    JavaText s(env, sql);
    return JdbcResultCode(SQLPrepare(handle_of(stmt), s.sql(), SQL_NTS));
}
jint NATIVE(sqlExecDirect)(JNIEnv* env, jclass, jlong stmt, jstring sql) noexcept {
    JavaText s(env, sql);
    return JdbcResultCode(SQLExecDirect(handle_of(stmt), s.sql(), SQL_NTS));
}
jint NATIVE(sqlExecute)(JNIEnv*, jclass, jlong stmt) noexcept {
    return JdbcResultCode(SQLExecute(handle_of(stmt)));
}

jint NATIVE(sqlNumParams)(JNIEnv*, jclass, jlong stmt) noexcept {
    SQLSMALLINT n = 0;
    const SQLRETURN rc = SQLNumParams(handle_of(stmt), &n);
    return rc == SQL_SUCCESS ? n : JdbcResultCode(rc);
}
jint NATIVE(sqlNumResultCols)(JNIEnv*, jclass, jlong stmt) noexcept {
    SQLSMALLINT n = 0;
    const SQLRETURN rc = SQLNumResultCols(handle_of(stmt), &n);
    return rc == SQL_SUCCESS ? n : JdbcResultCode(rc);
}
jint NATIVE(sqlRowCount)(JNIEnv*, jclass, jlong stmt) noexcept {
    SQLLEN n = 0;
    const SQLRETURN rc = SQLRowCount(handle_of(stmt), &n);
    return rc == SQL_SUCCESS ? static_cast<jint>(n) : JdbcResultCode(rc);
}

jint NATIVE(sqlDescribeCol)(JNIEnv* env, jclass, jlong stmt, jint column, jobjectArray name,
                            jintArray info) noexcept {
    if (!usable(env, name, __LINE__) || !usable(env, info, __LINE__) ||
        env->GetArrayLength(info) < 4) {
        log_line(__LINE__);
        return kFailed;
    }
    SQLCHAR text[32] = {};
    SQLSMALLINT length = 0, type = 0, digits = 0, nullable = 0;
    SQLULEN size = 0;
    const SQLRETURN rc = SQLDescribeCol(handle_of(stmt), static_cast<SQLUSMALLINT>(column), text,
                                        sizeof text, &length, &type, &size, &digits, &nullable);
    const jint values[4] = {type, static_cast<jint>(size), digits, nullable};
    env->SetIntArrayRegion(info, 0, 4, values);
    if (rc == SQL_SUCCESS_WITH_INFO)
        log_value(__LINE__, length);
    if (rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO)
        put_string(env, name, reinterpret_cast<char*>(text));
    return JdbcResultCode(rc);
}

jint NATIVE(sqlDescribePrm)(JNIEnv* env, jclass, jlong stmt, jint parameter, jobjectArray name,
                            jintArray info) noexcept {
    if (!usable(env, name, __LINE__) || !usable(env, info, __LINE__) ||
        env->GetArrayLength(info) < 3) {
        log_line(__LINE__);
        return kFailed;
    }
    char text[32] = {};
    int16_t type = 0, output = 0, length = 0;
    int32_t size = 0;
    int16_t rc = OdbcDescribeParam(static_cast<uint64_t>(stmt), parameter, &type, &size, &output,
                                   text, sizeof text, &length);
    const jint values[3] = {type, size, output};
    env->SetIntArrayRegion(info, 0, 3, values);
    if (rc == SQL_SUCCESS_WITH_INFO) {
        log_value(__LINE__, length);
        rc = SQL_SUCCESS;
    }
    if (rc == SQL_SUCCESS)
        put_string(env, name, text);
    return JdbcResultCode(rc);
}

jint NATIVE(sqlColumnScale)(JNIEnv* env, jclass, jlong stmt, jint column,
                            jintArray value) noexcept {
    if (!usable(env, value, __LINE__))
        return kFailed;
    SQLLEN n = 0;
    const SQLRETURN rc = SQLColAttribute(handle_of(stmt), static_cast<SQLUSMALLINT>(column),
                                         SQL_DESC_SCALE, nullptr, 0, nullptr, &n);
    put_int(env, value, static_cast<jint>(n));
    return JdbcResultCode(rc);
}

jint NATIVE(colAttribute)(JNIEnv* env, jclass, jlong stmt, jint column, jint field,
                          jintArray value) noexcept {
    if (!usable(env, value, __LINE__))
        return kFailed;
    SQLLEN n = 0;
    const SQLRETURN rc = SQLColAttribute(handle_of(stmt), static_cast<SQLUSMALLINT>(column),
                                         static_cast<SQLUSMALLINT>(field), nullptr, 0, nullptr, &n);
    put_int(env, value, static_cast<jint>(n));
    return JdbcResultCode(rc);
}

jint NATIVE(colAttributeString)(JNIEnv* env, jclass, jlong stmt, jint column, jint field,
                                jobjectArray value) noexcept {
    if (!usable(env, value, __LINE__))
        return kFailed;
    return text_attribute(env, value, [&](char* buffer, SQLSMALLINT size, SQLSMALLINT* length) {
        return SQLColAttribute(handle_of(stmt), static_cast<SQLUSMALLINT>(column),
                               static_cast<SQLUSMALLINT>(field), buffer, size, length, nullptr);
    });
}

jint NATIVE(getInfo)(JNIEnv* env, jclass, jlong dbc, jint type, jintArray value) noexcept {
    if (!usable(env, value, __LINE__))
        return kFailed;
    unsigned char buffer[8] = {};
    const SQLRETURN rc = SQLGetInfo(handle_of(dbc), static_cast<SQLUSMALLINT>(type), buffer,
                                    sizeof buffer, nullptr);
    jint v = 0;
    memcpy(&v, buffer, sizeof v);
    put_int(env, value, v);
    return JdbcResultCode(rc);
}

jint NATIVE(getInfoShort)(JNIEnv* env, jclass cls, jlong dbc, jint type,
                          jintArray value) noexcept {
    return Java_pl_kestrovane_zjdbc_CApi_getInfo(env, cls, dbc, type, value);
}

jint NATIVE(getInfoString)(JNIEnv* env, jclass, jlong dbc, jint type,
                           jobjectArray value) noexcept {
    if (!usable(env, value, __LINE__))
        return kFailed;
    return text_attribute(env, value, [&](char* buffer, SQLSMALLINT size, SQLSMALLINT* length) {
        return SQLGetInfo(handle_of(dbc), static_cast<SQLUSMALLINT>(type), buffer, size, length);
    });
}

jint NATIVE(getConnectAttr)(JNIEnv* env, jclass, jlong dbc, jint attribute,
                            jlongArray value) noexcept {
    if (!usable(env, value, __LINE__))
        return kFailed;
    int32_t v = 0;
    const SQLRETURN rc = SQLGetConnectAttr(handle_of(dbc), static_cast<int16_t>(attribute), &v,
                                           sizeof v, nullptr);
    put_long(env, value, static_cast<jlong>(v));
    return rc;
}

jint NATIVE(getStmtAttr)(JNIEnv* env, jclass, jlong stmt, jint attribute,
                         jintArray value) noexcept {
    if (!usable(env, value, __LINE__))
        return kFailed;
    int32_t v = 0;
    const SQLRETURN rc = SQLGetStmtAttr(handle_of(stmt), attribute, &v, sizeof v, nullptr);
    put_int(env, value, v);
    return JdbcResultCode(rc);
}

jint NATIVE(sqlParamData)(JNIEnv* env, jclass, jlong stmt, jintArray parameter) noexcept {
    if (!usable(env, parameter, __LINE__))
        return kFailed;
    SQLPOINTER token = nullptr;
    const SQLRETURN rc = SQLParamData(handle_of(stmt), &token);
    put_int(env, parameter,
            rc == SQL_NEED_DATA ? static_cast<jint>(reinterpret_cast<intptr_t>(token)) : -1);
    return JdbcResultCode(rc);
}

jint NATIVE(sqlPutDataBinary)(JNIEnv* env, jclass, jlong stmt, jbyteArray data,
                              jint length) noexcept {
    if (!data || length < 0 || length > env->GetArrayLength(data)) {
        log_value(__LINE__, length);
        return kFailed;
    }
    jbyte* bytes = env->GetByteArrayElements(data, nullptr);
    if (!bytes) {
        log_line(__LINE__);
        return kFailed;
    }
    const SQLRETURN rc = SQLPutData(handle_of(stmt), bytes, length);
    env->ReleaseByteArrayElements(data, bytes, JNI_ABORT);
    return JdbcResultCode(rc);
}

jint NATIVE(sqlPutDataWChar)(JNIEnv* env, jclass, jlong stmt, jcharArray data,
                             jint length) noexcept {
    if (!data || length < 0 || length > env->GetArrayLength(data)) {
        log_value(__LINE__, length);
        return kFailed;
    }
    jchar* chars = env->GetCharArrayElements(data, nullptr);
    if (!chars) {
        log_line(__LINE__);
        return kFailed;
    }
    const SQLRETURN rc = SQLPutData(handle_of(stmt), chars, static_cast<SQLLEN>(length) * 2);
    env->ReleaseCharArrayElements(data, chars, JNI_ABORT);
    return JdbcResultCode(rc);
}

jint NATIVE(getDiagRecDbc)(JNIEnv* env, jclass, jlong dbc, jint record, jobjectArray state,
                           jobjectArray message, jintArray native_code) noexcept {
    return diag_record(env, SQL_HANDLE_DBC, dbc, record, state, message, native_code, true);
}

jint NATIVE(getDiagRecStmt)(JNIEnv* env, jclass, jlong stmt, jint record, jobjectArray state,
                            jobjectArray message, jintArray native_code) noexcept {
    return diag_record(env, SQL_HANDLE_STMT, stmt, record, state, message, native_code, false);
}

jstring NATIVE(getSqlState)(JNIEnv* env, jclass, jint index) noexcept {
    const DiagStateRow* row = DiagStateEntry(static_cast<uint32_t>(index));
    jstring s = env->NewStringUTF(row ? row->sqlstate : "HY000");
    if (env->ExceptionCheck()) {
        env->ExceptionClear();
        return nullptr;
    }
    return s;
}

jstring NATIVE(getSqlMsgText)(JNIEnv* env, jclass, jint index) noexcept {
    const DiagStateRow* row = DiagStateEntry(static_cast<uint32_t>(index));
    const char* text = row && row->key && row->key[0] ? GetZorvaText(row->key) : "???";
    const int32_t n = static_cast<int32_t>(strlen(text));
    const int32_t need = EX_MAZOVIA_To_UTF8(nullptr, text, n);
    auto* utf8 = static_cast<char*>(OdbcHeapAlloc(static_cast<uint64_t>(need > 0 ? need : 0) + 1));
    if (!utf8) {
        log_value(__LINE__, need);
        return nullptr;
    }
    const int32_t written = EX_MAZOVIA_To_UTF8(utf8, text, n);
    utf8[written > 0 ? written : 0] = '\0';
    jstring s = env->NewStringUTF(utf8);
    OdbcHeapFree(utf8);
    if (env->ExceptionCheck()) {
        env->ExceptionClear();
        return nullptr;
    }
    return s;
}

jint NATIVE(sqlTables)(JNIEnv* env, jclass, jlong stmt, jstring catalog, jstring schema,
                       jstring table, jstring types) noexcept {
    JavaText c(env, catalog), s(env, schema), t(env, table), y(env, types);
    const jint set = set_jdbc_columns(stmt);
    if (set != 0)
        return set;
    return JdbcResultCode(SQLTables(handle_of(stmt), c.sql(), SQL_NTS, s.sql(), SQL_NTS, t.sql(),
                                    SQL_NTS, y.sql(), SQL_NTS));
}

jint NATIVE(sqlColumns)(JNIEnv* env, jclass, jlong stmt, jstring catalog, jstring schema,
                        jstring table, jstring column) noexcept {
    JavaText c(env, catalog), s(env, schema), t(env, table), n(env, column);
    const jint set = set_jdbc_columns(stmt);
    if (set != 0)
        return set;
    return JdbcResultCode(SQLColumns(handle_of(stmt), c.sql(), SQL_NTS, s.sql(), SQL_NTS, t.sql(),
                                     SQL_NTS, n.sql(), SQL_NTS));
}

jint NATIVE(sqlProcedures)(JNIEnv* env, jclass, jlong stmt, jstring catalog, jstring schema,
                           jstring procedure) noexcept {
    JavaText c(env, catalog), s(env, schema), p(env, procedure);
    const jint set = set_jdbc_columns(stmt);
    if (set != 0)
        return set;
    return JdbcResultCode(
        SQLProcedures(handle_of(stmt), c.sql(), SQL_NTS, s.sql(), SQL_NTS, p.sql(), SQL_NTS));
}

jint NATIVE(sqlProcedureColumns)(JNIEnv* env, jclass, jlong stmt, jstring catalog, jstring schema,
                                 jstring procedure, jstring column) noexcept {
    JavaText c(env, catalog), s(env, schema), p(env, procedure), n(env, column);
    const jint set = set_jdbc_columns(stmt);
    if (set != 0)
        return set;
    return JdbcResultCode(SQLProcedureColumns(handle_of(stmt), c.sql(), SQL_NTS, s.sql(), SQL_NTS,
                                              p.sql(), SQL_NTS, n.sql(), SQL_NTS));
}

jint NATIVE(sqlPrimaryKeys)(JNIEnv* env, jclass, jlong stmt, jstring catalog, jstring schema,
                            jstring table) noexcept {
    JavaText c(env, catalog), s(env, schema), t(env, table);
    return JdbcResultCode(
        SQLPrimaryKeys(handle_of(stmt), c.sql(), SQL_NTS, s.sql(), SQL_NTS, t.sql(), SQL_NTS));
}

jint NATIVE(sqlForeignKeys)(JNIEnv* env, jclass, jlong stmt, jstring pk_catalog, jstring pk_schema,
                            jstring pk_table, jstring fk_catalog, jstring fk_schema,
                            jstring fk_table) noexcept {
    JavaText a(env, pk_catalog), b(env, pk_schema), c(env, pk_table), d(env, fk_catalog),
        e(env, fk_schema), f(env, fk_table);
    return JdbcResultCode(SQLForeignKeys(handle_of(stmt), a.sql(), SQL_NTS, b.sql(), SQL_NTS,
                                         c.sql(), SQL_NTS, d.sql(), SQL_NTS, e.sql(), SQL_NTS,
                                         f.sql(), SQL_NTS));
}

jint NATIVE(sqlSpecialColumns)(JNIEnv* env, jclass, jlong stmt, jint identifier, jstring catalog,
                               jstring schema, jstring table, jint scope,
                               jboolean nullable) noexcept {
    JavaText c(env, catalog), s(env, schema), t(env, table);
    return JdbcResultCode(SQLSpecialColumns(
        handle_of(stmt), static_cast<SQLUSMALLINT>(identifier), c.sql(), SQL_NTS, s.sql(),
        SQL_NTS, t.sql(), SQL_NTS, static_cast<SQLUSMALLINT>(scope),
        nullable ? SQL_NULLABLE : SQL_NO_NULLS));
}

jint NATIVE(sqlStatistics)(JNIEnv* env, jclass, jlong stmt, jstring catalog, jstring schema,
                           jstring table, jboolean unique, jboolean approximate) noexcept {
    JavaText c(env, catalog), s(env, schema), t(env, table);
    return JdbcResultCode(SQLStatistics(handle_of(stmt), c.sql(), SQL_NTS, s.sql(), SQL_NTS,
                                        t.sql(), SQL_NTS, unique ? SQL_INDEX_UNIQUE : SQL_INDEX_ALL,
                                        approximate ? SQL_QUICK : SQL_ENSURE));
}

jint NATIVE(sqlTablePrivileges)(JNIEnv* env, jclass, jlong stmt, jstring catalog, jstring schema,
                                jstring table) noexcept {
    JavaText c(env, catalog), s(env, schema), t(env, table);
    return JdbcResultCode(
        SQLTablePrivileges(handle_of(stmt), c.sql(), SQL_NTS, s.sql(), SQL_NTS, t.sql(), SQL_NTS));
}

jint NATIVE(sqlColumnPrivileges)(JNIEnv* env, jclass, jlong stmt, jstring catalog, jstring schema,
                                 jstring table, jstring column) noexcept {
    JavaText c(env, catalog), s(env, schema), t(env, table), n(env, column);
    return JdbcResultCode(SQLColumnPrivileges(handle_of(stmt), c.sql(), SQL_NTS, s.sql(), SQL_NTS,
                                              t.sql(), SQL_NTS, n.sql(), SQL_NTS));
}

jint NATIVE(sqlGetTypeInfo)(JNIEnv*, jclass, jlong stmt, jint type) noexcept {
    return JdbcResultCode(SQLGetTypeInfo(handle_of(stmt), static_cast<SQLSMALLINT>(type)));
}

jint NATIVE(sqlEmptyResultSet)(JNIEnv* env, jclass, jlong stmt, jintArray kinds) noexcept {
    if (!usable(env, kinds, __LINE__))
        return kFailed;
    const jsize n = env->GetArrayLength(kinds);
    jint* k = env->GetIntArrayElements(kinds, nullptr);
    if (!k) {
        log_line(__LINE__);
        return kFailed;
    }
    static_assert(sizeof(jint) == sizeof(int32_t), "Java int is 32 bits");
    const int16_t rc = EmptyResultSet(static_cast<HandleValue>(stmt), reinterpret_cast<int32_t*>(k), n);
    env->ReleaseIntArrayElements(kinds, k, JNI_ABORT);
    return JdbcResultCode(rc);
}
