// The JDBC natives that bind parameters and columns to native buffers, read the buffers back,
// fetch rows in arrays and free what they made.  A buffer lives in a Java holder (element 0 of
// a long array holds its address) and outlives the call: the statement keeps pointers into it
// until its bindings are dropped.  See jdbc_buffers.h for the layouts.
#include "sqlgate/jdbc/jdbc_natives_internal.h"

#include "sqlgate/driver_frame.h"
#include "sqlgate/jdbc/jdbc_buffers.h"
#include "sqlgate/jdbc/jdbc_jni.h"

#include <sqlucode.h>
#include <string.h>

#include <initializer_list>

using namespace jdbc_jni;

namespace {

constexpr int32_t kOutputTextSize = 3073; // the least buffer of an output character parameter
constexpr int32_t kDecimalTextSize = 64;  // a decimal column read as text
constexpr SQLULEN kLongDataSize = 2147483647;

JdbcBindBuffer* buffer_of(jlong v) {
    return reinterpret_cast<JdbcBindBuffer*>(static_cast<uintptr_t>(v));
}

SQLSMALLINT direction(jboolean output) { return output ? SQL_PARAM_INPUT_OUTPUT : SQL_PARAM_INPUT; }

// The holder's buffer when it can be reused for `least` value bytes; otherwise it is freed,
// the holder cleared, and null returned.
JdbcBindBuffer* reusable(JNIEnv* env, jlongArray holder, int32_t least) {
    JdbcBindBuffer* b = buffer_of(get_long(env, holder));
    if (b && b->element_size < least) {
        put_long(env, holder, 0);
        OdbcHeapFree(b);
        b = nullptr;
    }
    return b;
}

// The holder's buffer, or a new one of one row put into the holder; null (logged) when none
// can be had.
JdbcBindBuffer* parameter_buffer(JNIEnv* env, jlongArray holder, int32_t size, int32_t kind,
                                 int line) {
    JdbcBindBuffer* b = reusable(env, holder, size);
    if (b)
        return b;
    b = JdbcBindBufferNew(1, size, kind);
    if (!b) {
        log_line(line);
        return nullptr;
    }
    put_long(env, holder, value_of(b));
    return b;
}

// Without a new value, a buffer of another kind is used as it is; the mismatch is logged.
void check_kind(const JdbcBindBuffer* b, int32_t kind, int line) {
    if (b->kind != kind)
        log_value(line, b->kind);
}

jint bind_parameter(jlong stmt, jint parameter, jboolean output, SQLSMALLINT c_type,
                    SQLSMALLINT sql_type, SQLULEN size, JdbcBindBuffer* b, SQLLEN length) {
    return JdbcResultCode(SQLBindParameter(handle_of(stmt), static_cast<SQLUSMALLINT>(parameter),
                                           direction(output), c_type, sql_type, size, 0, b->values,
                                           length, reinterpret_cast<SQLLEN*>(b->indicators)));
}

// The column binds: a new buffer of the statement's row-array size.  `octet_column` asks the
// element size of the column's octet length + 1; `free_old` frees the holder's previous buffer,
// otherwise it is only logged (its owner frees it).
jint bind_column(JNIEnv* env, jlong stmt, jint column, jlongArray holder, SQLSMALLINT kind,
                 int32_t element, bool octet_column, bool free_old) {
    if (!usable(env, holder, __LINE__))
        return kFailed;
    SQLULEN rows = 0;
    SQLRETURN rc =
        SQLGetStmtAttr(handle_of(stmt), SQL_ATTR_ROW_ARRAY_SIZE, &rows, sizeof rows, nullptr);
    if (rc != SQL_SUCCESS)
        return JdbcResultCode(rc);
    int64_t size = element;
    SQLLEN octets = 0;
    if (octet_column) {
        rc = SQLColAttribute(handle_of(stmt), static_cast<SQLUSMALLINT>(column),
                             SQL_DESC_OCTET_LENGTH, nullptr, 0, nullptr, &octets);
        if (rc != SQL_SUCCESS)
            return JdbcResultCode(rc);
        size = static_cast<int64_t>(octets) + 1;
    }
    JdbcBindBuffer* b = JdbcBindBufferNew(static_cast<int64_t>(rows), size, kind);
    if (!b) {
        if (octet_column)
            log_values(__LINE__, static_cast<long>(rows), static_cast<long>(octets));
        else
            log_value(__LINE__, static_cast<long>(rows));
        return kFailed;
    }
    for (int32_t i = 0; i < b->rows; ++i)
        b->indicators[i] = SQL_NULL_DATA;
    rc = SQLBindCol(handle_of(stmt), static_cast<SQLUSMALLINT>(column), kind, b->values,
                    b->element_size, reinterpret_cast<SQLLEN*>(b->indicators));
    if (!SQL_SUCCEEDED(rc)) {
        OdbcHeapFree(b);
        return JdbcResultCode(rc);
    }
    const jlong old = get_long(env, holder);
    put_long(env, holder, value_of(b));
    if (old) {
        if (free_old)
            OdbcHeapFree(buffer_of(old));
        else
            SaveToLogFFrm(0, kSource, __LINE__, "zjdbc(%d) %p", __LINE__, buffer_of(old));
    }
    return b->rows;
}

// The read-back natives' common start: the buffer (of the kind asked, unless any kind does)
// and the rows to copy; 0 rows (logged) for a missing or foreign buffer.
jsize readable_rows(JNIEnv* env, jlong address, int32_t kind, bool any_kind,
                    std::initializer_list<jarray> arrays, int line) {
    const JdbcBindBuffer* b = buffer_of(address);
    if (!b) {
        log_line(line);
        return 0;
    }
    if (!any_kind && b->kind != kind) {
        log_value(line, b->kind);
        return 0;
    }
    jsize n = b->rows;
    for (jarray a : arrays) {
        if (!a) {
            log_line(line);
            return 0;
        }
        const jsize length = env->GetArrayLength(a);
        n = length < n ? length : n;
    }
    return n;
}

// Reads the attached fetch block of a statement (null when there is none).
SQLRETURN attached_block(jlong stmt, JdbcFetchBlock** block) {
    *block = nullptr;
    SQLPOINTER p = nullptr;
    const SQLRETURN rc =
        SQLGetStmtAttr(handle_of(stmt), SQL_ATTR_ROWS_FETCHED_PTR, &p, sizeof p, nullptr);
    if (rc == SQL_SUCCESS)
        *block = static_cast<JdbcFetchBlock*>(p);
    return rc;
}

// Detaches a statement's fetch block (each failure logged) and frees it.
void detach_block(jlong stmt, JdbcFetchBlock* block, int line) {
    SQLRETURN rc = SQLSetStmtAttr(handle_of(stmt), SQL_ATTR_ROWS_FETCHED_PTR, nullptr, 0);
    if (rc != SQL_SUCCESS)
        log_code_pointer(line, rc, block);
    rc = SQLSetStmtAttr(handle_of(stmt), SQL_ATTR_ROW_STATUS_PTR, nullptr, 0);
    if (rc != SQL_SUCCESS)
        log_code_pointer(line, rc, block);
    OdbcHeapFree(block);
}

// getDataBytesArray and getDataBinaryArray: the column into the array.
jint get_data(JNIEnv* env, jlong stmt, jint column, jbyteArray data, SQLSMALLINT c_type) {
    if (!data) {
        log_line(__LINE__);
        return kFailed;
    }
    const jsize n = env->GetArrayLength(data);
    jbyte* bytes = env->GetByteArrayElements(data, nullptr);
    if (!bytes) {
        log_line(__LINE__);
        return kFailed;
    }
    SQLLEN indicator = 0;
    const SQLRETURN rc = SQLGetData(handle_of(stmt), static_cast<SQLUSMALLINT>(column), c_type,
                                    bytes, n, &indicator);
    jint result;
    if (rc == SQL_SUCCESS) {
        result = indicator == SQL_NULL_DATA ? -8 : static_cast<jint>(indicator);
    } else if (rc == SQL_SUCCESS_WITH_INFO) {
        if (c_type == SQL_C_BINARY) {
            result = n;
        } else {
            // The delivered text without its terminator.
            jsize last = n;
            while (last > 0 && bytes[last - 1] == 0)
                --last;
            result = last;
        }
    } else if (rc == SQL_NO_DATA) {
        result = 0;
    } else {
        result = JdbcResultCode(rc);
    }
    env->ReleaseByteArrayElements(data, bytes, 0);
    return result;
}

} // namespace

#define NATIVE(name) JNICALL Java_pl_kestrovane_zjdbc_CApi_##name

// ---- Parameters ----

jint NATIVE(sqlBindParameterString)(JNIEnv* env, jclass, jlong stmt, jint parameter, jstring value,
                                    jlongArray holder, jboolean output,
                                    jboolean set_value) noexcept {
    if (!usable(env, holder, __LINE__))
        return kFailed;
    JavaText text(env, value);
    if (text.missing()) {
        log_line(__LINE__);
        return kFailed;
    }
    const size_t length = text.c_str() ? strlen(text.c_str()) : 0;
    if (length >= static_cast<size_t>(INT32_MAX) - 1) {
        log_value(__LINE__, static_cast<long>(length));
        return kFailed;
    }
    int32_t need = text.c_str() ? static_cast<int32_t>(length) + 1 : 2;
    if (need < 2)
        need = 2;
    if (output && need < kOutputTextSize)
        need = kOutputTextSize;
    // A buffer too small for the value is replaced by a larger copy of it, so that a rebind
    // without a new value keeps the old one.
    JdbcBindBuffer* aside = buffer_of(get_long(env, holder));
    JdbcBindBuffer* b = aside;
    if (b && b->element_size < need) {
        put_long(env, holder, 0);
        b = nullptr;
    } else {
        aside = nullptr;
    }
    if (!b) {
        b = JdbcBindBufferNew(1, need, SQL_C_CHAR);
        if (!b) {
            OdbcHeapFree(aside);
            log_value(__LINE__, need);
            return kFailed;
        }
        if (aside) {
            memcpy(b->values, aside->values, static_cast<size_t>(aside->element_size));
            b->indicators[0] = aside->indicators[0];
        }
        put_long(env, holder, value_of(b));
    }
    if (set_value) {
        b->kind = SQL_C_CHAR;
        if (!text.c_str()) {
            b->indicators[0] = SQL_NULL_DATA;
        } else {
            memcpy(b->values, text.c_str(), length + 1);
            b->indicators[0] = static_cast<int64_t>(length);
        }
    } else {
        check_kind(b, SQL_C_CHAR, __LINE__);
        // The kept value may be longer than the new one: the bind covers it whole.
        const int64_t kept = b->indicators[0];
        if (kept >= need && kept < b->element_size)
            need = static_cast<int32_t>(kept) + 1;
    }
    const jint code = bind_parameter(stmt, parameter, output, SQL_C_CHAR, SQL_VARCHAR,
                                     static_cast<SQLULEN>(need - 1), b, need);
    OdbcHeapFree(aside);
    return code;
}

jint NATIVE(sqlBindParameterInt)(JNIEnv* env, jclass, jlong stmt, jint parameter, jint value,
                                 jboolean is_null, jlongArray holder, jboolean output,
                                 jboolean set_value) noexcept {
    if (!usable(env, holder, __LINE__))
        return kFailed;
    const bool fresh = !reusable(env, holder, 4);
    JdbcBindBuffer* b = parameter_buffer(env, holder, 4, SQL_C_SLONG, __LINE__);
    if (!b)
        return kFailed;
    if (fresh)
        b->indicators[0] = 4;
    if (set_value) {
        b->kind = SQL_C_SLONG;
        const int32_t v = is_null ? 0 : value;
        memcpy(b->values, &v, 4);
        b->indicators[0] = is_null ? SQL_NULL_DATA : 4;
    } else {
        check_kind(b, SQL_C_SLONG, __LINE__);
    }
    return bind_parameter(stmt, parameter, output, SQL_C_SLONG, SQL_INTEGER, 0, b, 4);
}

jint NATIVE(sqlBindParameterDate)(JNIEnv* env, jclass, jlong stmt, jint parameter, jint value,
                                  jlongArray holder, jboolean output, jboolean set_value) noexcept {
    if (!usable(env, holder, __LINE__))
        return kFailed;
    const int32_t size = sizeof(SQL_DATE_STRUCT);
    const bool fresh = !reusable(env, holder, size);
    JdbcBindBuffer* b = parameter_buffer(env, holder, size, SQL_C_TYPE_DATE, __LINE__);
    if (!b)
        return kFailed;
    if (fresh)
        b->indicators[0] = SQL_NULL_DATA;
    if (set_value) {
        b->kind = SQL_C_TYPE_DATE;
        SQL_DATE_STRUCT d = {};
        if (value != kJdbcNullDate)
            JdbcDateFromJava(value, &d);
        memcpy(b->values, &d, sizeof d);
        b->indicators[0] = value == kJdbcNullDate ? SQL_NULL_DATA : size;
    } else {
        check_kind(b, SQL_C_TYPE_DATE, __LINE__);
    }
    return bind_parameter(stmt, parameter, output, SQL_C_TYPE_DATE, SQL_TYPE_DATE, 0, b, size);
}

jint NATIVE(sqlBindParameterTime)(JNIEnv* env, jclass, jlong stmt, jint parameter, jint value,
                                  jlongArray holder, jboolean output, jboolean set_value) noexcept {
    if (!usable(env, holder, __LINE__))
        return kFailed;
    const int32_t size = sizeof(SQL_INTERVAL_STRUCT);
    const bool fresh = !reusable(env, holder, size);
    JdbcBindBuffer* b =
        parameter_buffer(env, holder, size, SQL_C_INTERVAL_HOUR_TO_SECOND, __LINE__);
    if (!b)
        return kFailed;
    if (fresh)
        b->indicators[0] = size;
    if (set_value) {
        b->kind = SQL_C_INTERVAL_HOUR_TO_SECOND;
        SQL_INTERVAL_STRUCT t;
        JdbcTimeFromJava(value, &t);
        memcpy(b->values, &t, sizeof t);
        b->indicators[0] = value == kJdbcNullTime ? SQL_NULL_DATA : size;
    } else {
        check_kind(b, SQL_C_INTERVAL_HOUR_TO_SECOND, __LINE__);
    }
    return bind_parameter(stmt, parameter, output, SQL_C_INTERVAL_HOUR_TO_SECOND, SQL_TYPE_TIME, 0,
                          b, size);
}

namespace {

// The data-at-execution binds: the value pointer is the parameter number, which SQLParamData
// hands back when the data is wanted.
jint bind_at_exec(JNIEnv* env, jlong stmt, jint parameter, jlongArray holder, jboolean is_null,
                  SQLSMALLINT c_type, SQLSMALLINT sql_type) {
    if (!usable(env, holder, __LINE__))
        return kFailed;
    JdbcBindBuffer* b = parameter_buffer(env, holder, 0, c_type, __LINE__);
    if (!b)
        return kFailed;
    b->kind = c_type;
    b->indicators[0] = is_null ? SQL_NULL_DATA : SQL_LEN_DATA_AT_EXEC(0);
    return JdbcResultCode(SQLBindParameter(
        handle_of(stmt), static_cast<SQLUSMALLINT>(parameter), SQL_PARAM_INPUT, c_type, sql_type,
        kLongDataSize, 0, reinterpret_cast<SQLPOINTER>(static_cast<intptr_t>(parameter)), 0,
        reinterpret_cast<SQLLEN*>(b->indicators)));
}

} // namespace

jint NATIVE(sqlBindParameterAtExecBinary)(JNIEnv* env, jclass, jlong stmt, jint parameter,
                                          jlongArray holder, jboolean is_null) noexcept {
    return bind_at_exec(env, stmt, parameter, holder, is_null, SQL_C_BINARY, SQL_LONGVARBINARY);
}

jint NATIVE(sqlBindParameterAtExecWChar)(JNIEnv* env, jclass, jlong stmt, jint parameter,
                                         jlongArray holder, jboolean is_null) noexcept {
    return bind_at_exec(env, stmt, parameter, holder, is_null, SQL_C_WCHAR, SQL_WLONGVARCHAR);
}

void NATIVE(memFreeBindBuf)(JNIEnv* env, jclass, jlongArray holder) noexcept {
    if (!usable(env, holder, __LINE__))
        return;
    const jlong b = get_long(env, holder);
    put_long(env, holder, 0);
    if (b)
        OdbcHeapFree(buffer_of(b));
}

// ---- Columns ----

jint NATIVE(sqlBindColInt)(JNIEnv* env, jclass, jlong stmt, jint column,
                           jlongArray holder) noexcept {
    return bind_column(env, stmt, column, holder, SQL_C_SLONG, 4, false, true);
}
jint NATIVE(sqlBindColString)(JNIEnv* env, jclass, jlong stmt, jint column,
                              jlongArray holder) noexcept {
    return bind_column(env, stmt, column, holder, SQL_C_CHAR, 0, true, true);
}
jint NATIVE(sqlBindColBCD)(JNIEnv* env, jclass, jlong stmt, jint column,
                           jlongArray holder) noexcept {
    return bind_column(env, stmt, column, holder, SQL_C_CHAR, kDecimalTextSize, false, false);
}
jint NATIVE(sqlBindColDate)(JNIEnv* env, jclass, jlong stmt, jint column,
                            jlongArray holder) noexcept {
    return bind_column(env, stmt, column, holder, SQL_C_TYPE_DATE, sizeof(SQL_DATE_STRUCT), false,
                       false);
}
jint NATIVE(sqlBindColTime)(JNIEnv* env, jclass, jlong stmt, jint column,
                            jlongArray holder) noexcept {
    return bind_column(env, stmt, column, holder, SQL_C_INTERVAL_HOUR_TO_SECOND,
                       sizeof(SQL_INTERVAL_STRUCT), false, false);
}

// ---- Read-back ----

jint NATIVE(sqlReadInt)(JNIEnv* env, jclass, jlong address, jintArray values,
                        jbooleanArray nulls) noexcept {
    const jsize n = readable_rows(env, address, SQL_C_SLONG, false, {values, nulls}, __LINE__);
    if (n == 0)
        return 0;
    const JdbcBindBuffer* b = buffer_of(address);
    jint* v = env->GetIntArrayElements(values, nullptr);
    jboolean* z = v ? env->GetBooleanArrayElements(nulls, nullptr) : nullptr;
    if (!v || !z) {
        if (v)
            env->ReleaseIntArrayElements(values, v, JNI_ABORT);
        log_line(__LINE__);
        return 0;
    }
    for (jsize i = 0; i < n; ++i) {
        const bool null = b->indicators[i] == SQL_NULL_DATA;
        z[i] = null ? JNI_TRUE : JNI_FALSE;
        int32_t x = 0;
        if (!null)
            memcpy(&x, b->values + static_cast<int64_t>(i) * b->element_size, 4);
        v[i] = x;
    }
    env->ReleaseBooleanArrayElements(nulls, z, 0);
    env->ReleaseIntArrayElements(values, v, 0);
    return n;
}

jint NATIVE(sqlReadString)(JNIEnv* env, jclass, jlong address, jobjectArray values) noexcept {
    const jsize n = readable_rows(env, address, SQL_C_CHAR, false, {values}, __LINE__);
    const JdbcBindBuffer* b = buffer_of(address);
    for (jsize i = 0; i < n; ++i) {
        const char* text = nullptr;
        int32_t valid = 0;
        if (JdbcStringRow(b, i, &text, &valid) < 0)
            log_values(__LINE__, valid, b->element_size);
        put_string_at(env, values, i, text);
    }
    return n;
}

namespace {

// The read-back of a date or time column: each row's value as `to_java` gives it for Java,
// `null_value` for a NULL row.
template <typename Value>
jint read_converted(JNIEnv* env, jlong address, int32_t kind, jintArray values, jint null_value,
                    int32_t (*to_java)(const Value*) noexcept, int line) {
    const jsize n = readable_rows(env, address, kind, false, {values}, line);
    if (n == 0)
        return 0;
    const JdbcBindBuffer* b = buffer_of(address);
    jint* v = env->GetIntArrayElements(values, nullptr);
    if (!v) {
        log_line(line);
        return 0;
    }
    for (jsize i = 0; i < n; ++i) {
        Value value;
        memcpy(&value, b->values + static_cast<int64_t>(i) * b->element_size, sizeof value);
        v[i] = b->indicators[i] == SQL_NULL_DATA ? null_value : to_java(&value);
    }
    env->ReleaseIntArrayElements(values, v, 0);
    return n;
}

} // namespace

jint NATIVE(sqlReadDate)(JNIEnv* env, jclass, jlong address, jintArray values) noexcept {
    return read_converted(env, address, SQL_C_TYPE_DATE, values, kJdbcNullDate, JdbcDateToJava,
                          __LINE__);
}

jint NATIVE(sqlReadTime)(JNIEnv* env, jclass, jlong address, jintArray values) noexcept {
    return read_converted(env, address, SQL_C_INTERVAL_HOUR_TO_SECOND, values, kJdbcNullTime,
                          JdbcTimeToJava, __LINE__);
}

jint NATIVE(sqlIsNull)(JNIEnv* env, jclass, jlong address, jbooleanArray nulls) noexcept {
    const jsize n = readable_rows(env, address, 0, true, {nulls}, __LINE__);
    if (n == 0)
        return 0;
    const JdbcBindBuffer* b = buffer_of(address);
    jboolean* z = env->GetBooleanArrayElements(nulls, nullptr);
    if (!z) {
        log_line(__LINE__);
        return 0;
    }
    for (jsize i = 0; i < n; ++i)
        z[i] = b->indicators[i] == SQL_NULL_DATA ? JNI_TRUE : JNI_FALSE;
    env->ReleaseBooleanArrayElements(nulls, z, 0);
    return n;
}

// ---- Data ----

jint NATIVE(getDataBytesArray)(JNIEnv* env, jclass, jlong stmt, jint column,
                               jbyteArray data) noexcept {
    return get_data(env, stmt, column, data, SQL_C_CHAR);
}
jint NATIVE(getDataBinaryArray)(JNIEnv* env, jclass, jlong stmt, jint column,
                                jbyteArray data) noexcept {
    return get_data(env, stmt, column, data, SQL_C_BINARY);
}

// ---- Row arrays ----

jint NATIVE(sqlSetFetchSize)(JNIEnv*, jclass, jlong stmt, jint rows) noexcept {
    SQLHANDLE h = handle_of(stmt);
    SQLRETURN rc = SQLSetStmtAttr(h, SQL_ATTR_ROW_STATUS_PTR, nullptr, 0);
    if (rc != SQL_SUCCESS) {
        log_value(__LINE__, rows);
        return JdbcResultCode(rc);
    }
    JdbcFetchBlock* old = nullptr;
    rc = attached_block(stmt, &old);
    if (rc != SQL_SUCCESS) {
        log_value(__LINE__, rows);
        return JdbcResultCode(rc);
    }
    if (old) {
        SQLSetStmtAttr(h, SQL_ATTR_ROWS_FETCHED_PTR, nullptr, 0);
        OdbcHeapFree(old);
    }
    // A row count below 1 gets no block, as if memory had run out.
    JdbcFetchBlock* block = JdbcFetchBlockNew(rows);
    rc = SQLSetStmtAttr(h, SQL_ATTR_ROW_BIND_TYPE, reinterpret_cast<SQLPOINTER>(SQL_BIND_BY_COLUMN),
                        0);
    if (rc != SQL_SUCCESS) {
        log_value(__LINE__, rc);
        OdbcHeapFree(block);
        return JdbcResultCode(rc);
    }
    if (!block) {
        log_value(__LINE__, rows);
        return kFailed;
    }
    rc = SQLSetStmtAttr(h, SQL_ATTR_ROW_ARRAY_SIZE,
                        reinterpret_cast<SQLPOINTER>(static_cast<intptr_t>(rows)), 0);
    if (rc == SQL_SUCCESS)
        rc = SQLSetStmtAttr(h, SQL_ATTR_ROWS_FETCHED_PTR, &block->fetched, 0);
    if (rc != SQL_SUCCESS) {
        log_value(__LINE__, rc);
        OdbcHeapFree(block);
        return JdbcResultCode(rc);
    }
    rc = SQLSetStmtAttr(h, SQL_ATTR_ROW_STATUS_PTR, block->status, 0);
    if (rc != SQL_SUCCESS) {
        log_value(__LINE__, rc);
        return JdbcResultCode(rc);
    }
    return 0;
}

jint NATIVE(sqlFetch)(JNIEnv*, jclass, jlong stmt) noexcept {
    JdbcFetchBlock* block = nullptr;
    SQLRETURN rc = attached_block(stmt, &block);
    if (rc != SQL_SUCCESS) {
        log_value(__LINE__, rc);
        return JdbcResultCode(rc);
    }
    rc = SQLFetch(handle_of(stmt));
    if (rc == SQL_NO_DATA)
        return 0;
    if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO)
        return JdbcResultCode(rc);
    // Without a block the row-array size was never set: one row at a time.
    if (!block)
        return 1;
    if (rc == SQL_SUCCESS)
        return static_cast<jint>(block->fetched);
    for (uint64_t i = 0; i < block->fetched; ++i) {
        if (block->status[i] == SQL_ROW_ERROR)
            return -1;
        if (block->status[i] == SQL_ROW_SUCCESS_WITH_INFO)
            log_values(__LINE__, static_cast<long>(i), static_cast<long>(block->fetched));
    }
    log_value(__LINE__, static_cast<long>(block->fetched));
    return kFailed;
}

jint NATIVE(sqlFreeStmt)(JNIEnv*, jclass, jlong stmt) noexcept {
    JdbcFetchBlock* block = nullptr;
    const SQLRETURN got = attached_block(stmt, &block);
    if (got != SQL_SUCCESS)
        log_code_pointer(__LINE__, got, handle_of(stmt));
    if (block)
        detach_block(stmt, block, __LINE__);
    const SQLRETURN rc = SQLFreeHandle(SQL_HANDLE_STMT, handle_of(stmt));
    if (rc != SQL_SUCCESS)
        log_code_pointer(__LINE__, rc, handle_of(stmt));
    return JdbcResultCode(rc);
}
