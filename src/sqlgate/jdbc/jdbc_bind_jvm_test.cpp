// Bind buffers and row arrays through the natives in a real JVM: columns bound in blocks and
// read back, row statuses of a fetch, the data natives, parameters of each kind with their
// Java forms, and the buffers' lifetime in their holders.
#include "sqlgate/jdbc/jdbc_jvm_testing.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <limits.h>
#include <sql.h>
#include <sqlext.h>
#include <string.h>

#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace {

using jdbc_test::Natives;

constexpr const char* kHolderBind = "(JI[J)I";
constexpr const char* kParamSig = "(JII[JZZ)I";
constexpr const char* kStringParamSig = "(JILjava/lang/String;[JZZ)I";

// Java's date form of a date.
jint java_date(int y, int m, int d) { return y * 65536 + m * 256 + d; }

// The statement's own view of a parameter binding, through the driver's exported entry points.
struct BoundParameter {
    SQLSMALLINT sql_type = 0;
    SQLULEN column_size = 0;
    SQLLEN buffer_length = 0;
    SQLPOINTER data = nullptr;
    SQLLEN indicator = 0;
};
BoundParameter bound_parameter(jlong stmt, SQLSMALLINT number) {
    BoundParameter b;
    void* driver = dlopen(SQLGATE_SIMDRV, RTLD_NOW | RTLD_NOLOAD);
    EXPECT_NE(driver, nullptr);
    if (!driver)
        return b;
    using GetStmtAttr = SQLRETURN (*)(SQLHSTMT, SQLINTEGER, SQLPOINTER, SQLINTEGER, SQLINTEGER*);
    using GetDescField =
        SQLRETURN (*)(SQLHDESC, SQLSMALLINT, SQLSMALLINT, SQLPOINTER, SQLINTEGER, SQLINTEGER*);
    auto attr = reinterpret_cast<GetStmtAttr>(dlsym(driver, "SQLGetStmtAttr"));
    auto field = reinterpret_cast<GetDescField>(dlsym(driver, "SQLGetDescField"));
    SQLHDESC ipd = nullptr, apd = nullptr;
    auto h = reinterpret_cast<SQLHSTMT>(static_cast<uintptr_t>(stmt));
    EXPECT_EQ(attr(h, SQL_ATTR_IMP_PARAM_DESC, &ipd, sizeof ipd, nullptr), SQL_SUCCESS);
    EXPECT_EQ(attr(h, SQL_ATTR_APP_PARAM_DESC, &apd, sizeof apd, nullptr), SQL_SUCCESS);
    EXPECT_EQ(field(ipd, number, SQL_DESC_LENGTH, &b.column_size, sizeof b.column_size, nullptr),
              SQL_SUCCESS);
    EXPECT_EQ(field(apd, number, SQL_DESC_OCTET_LENGTH, &b.buffer_length, sizeof b.buffer_length,
                    nullptr),
              SQL_SUCCESS);
    EXPECT_EQ(field(ipd, number, SQL_DESC_CONCISE_TYPE, &b.sql_type, sizeof b.sql_type, nullptr),
              SQL_SUCCESS);
    EXPECT_EQ(field(apd, number, SQL_DESC_DATA_PTR, &b.data, sizeof b.data, nullptr), SQL_SUCCESS);
    SQLLEN* indicator = nullptr;
    EXPECT_EQ(field(apd, number, SQL_DESC_INDICATOR_PTR, &indicator, sizeof indicator, nullptr),
              SQL_SUCCESS);
    if (indicator)
        b.indicator = *indicator;
    dlclose(driver);
    return b;
}

class Buffers : public Natives {
  protected:
    void SetUp() override {
        Natives::SetUp();
        if (HasFatalFailure())
            return;
        s = connect();
        ASSERT_NE(s.hstmt, 0);
    }
    void TearDown() override {
        if (s.hstmt)
            disconnect(s);
        Natives::TearDown();
    }
    jlongArray holder() { return env->NewLongArray(1); }
    void free_buffer(jlongArray h) {
        call_void("memFreeBindBuf", "([J)V", h);
        EXPECT_EQ(first(h), 0);
    }
    std::vector<jint> ints(jintArray a) {
        std::vector<jint> v(static_cast<size_t>(env->GetArrayLength(a)));
        env->GetIntArrayRegion(a, 0, static_cast<jsize>(v.size()), v.data());
        return v;
    }
    std::vector<bool> flags(jbooleanArray a) {
        std::vector<jboolean> v(static_cast<size_t>(env->GetArrayLength(a)));
        env->GetBooleanArrayRegion(a, 0, static_cast<jsize>(v.size()), v.data());
        return std::vector<bool>(v.begin(), v.end());
    }
    jint exec(const char* sql) {
        return call("sqlExecDirect", "(JLjava/lang/String;)I", s.hstmt, str(sql));
    }
    // The number of engine-log lines that hold `text`.
    static int engine_lines_with(const std::string& text) {
        const std::string log = jdbc_test::engine_log();
        int n = 0;
        for (size_t p = log.find(text); p != std::string::npos; p = log.find(text, p + 1))
            ++n;
        return n;
    }
    Session s;
};

// Thirteen rows in blocks of ten: each column kind bound, read back in its Java form, the
// last three rows, then the end; a second fetch size replaces the first block.
TEST_F(Buffers, ColumnsFetchedInBlocksReadBackInTheirJavaForms) {
    ASSERT_EQ(exec("select N, NAZWA, DZIEN, CZAS, CENA from WIERSZE"), 0) << diag_stmt(s.hstmt);
    ASSERT_EQ(call("sqlSetFetchSize", "(JI)I", s.hstmt, 10), 0);
    jlongArray n = holder(), name = holder(), day = holder(), at = holder(), price = holder();
    EXPECT_EQ(call("sqlBindColInt", kHolderBind, s.hstmt, 1, n), 10);
    EXPECT_EQ(call("sqlBindColString", kHolderBind, s.hstmt, 2, name), 10);
    EXPECT_EQ(call("sqlBindColDate", kHolderBind, s.hstmt, 3, day), 10);
    EXPECT_EQ(call("sqlBindColTime", kHolderBind, s.hstmt, 4, at), 10);
    EXPECT_EQ(call("sqlBindColBCD", kHolderBind, s.hstmt, 5, price), 10);

    EXPECT_EQ(call("sqlFetch", "(J)I", s.hstmt), 10) << diag_stmt(s.hstmt);
    jintArray values = env->NewIntArray(12);
    jbooleanArray nulls = env->NewBooleanArray(12);
    // The count is the buffer's 10 rows, not the arrays' 12.
    EXPECT_EQ(call("sqlReadInt", "(J[I[Z)I", first(n), values, nulls), 10);
    EXPECT_EQ(ints(values), (std::vector<jint>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0, 0}));
    std::vector<bool> no(12, false);
    EXPECT_EQ(flags(nulls), no);
    jobjectArray texts = strings(10);
    EXPECT_EQ(call("sqlReadString", "(J[Ljava/lang/String;)I", first(name), texts), 10);
    EXPECT_EQ(element(texts, 0), "N1");
    EXPECT_EQ(element(texts, 4), "(null)");
    EXPECT_EQ(element(texts, 9), "(null)");
    EXPECT_EQ(call("sqlReadDate", "(J[I)I", first(day), values), 10);
    EXPECT_EQ(ints(values)[0], java_date(2024, 1, 11));
    EXPECT_EQ(ints(values)[4], 0);
    EXPECT_EQ(call("sqlReadTime", "(J[I)I", first(at), values), 10);
    EXPECT_EQ(ints(values)[1], 10 * 3600 + 20 * 60 + 32);
    EXPECT_EQ(ints(values)[4], INT_MIN);
    EXPECT_EQ(call("sqlReadString", "(J[Ljava/lang/String;)I", first(price), texts), 10);
    EXPECT_EQ(element(texts, 2), "3.25");
    EXPECT_EQ(element(texts, 4), "(null)");
    jbooleanArray date_nulls = env->NewBooleanArray(10);
    EXPECT_EQ(call("sqlIsNull", "(J[Z)I", first(day), date_nulls), 10);
    EXPECT_EQ(flags(date_nulls), (std::vector<bool>{false, false, false, false, true, false, false,
                                                    false, false, true}));

    EXPECT_EQ(call("sqlFetch", "(J)I", s.hstmt), 3);
    EXPECT_EQ(call("sqlReadInt", "(J[I[Z)I", first(n), values, nulls), 10);
    const std::vector<jint> last = ints(values);
    EXPECT_EQ(std::vector<jint>(last.begin(), last.begin() + 3), (std::vector<jint>{11, 12, 13}));
    EXPECT_EQ(call("sqlFetch", "(J)I", s.hstmt), 0);

    // A new fetch size: the rows now come four at a time into new column buffers.
    EXPECT_EQ(call("sqlCloseCursor", "(J)I", s.hstmt), 0);
    EXPECT_EQ(call("sqlUnbindColumns", "(J)I", s.hstmt), 0);
    ASSERT_EQ(call("sqlSetFetchSize", "(JI)I", s.hstmt, 4), 0);
    ASSERT_EQ(exec("select N, NAZWA, DZIEN, CZAS, CENA from WIERSZE"), 0);
    const jlong old = first(n);
    EXPECT_EQ(call("sqlBindColInt", kHolderBind, s.hstmt, 1, n), 4);
    EXPECT_NE(first(n), old); // the old buffer was freed by the bind
    EXPECT_EQ(call("sqlFetch", "(J)I", s.hstmt), 4);
    EXPECT_EQ(call("sqlReadInt", "(J[I[Z)I", first(n), values, nulls), 4);
    EXPECT_EQ(ints(values)[3], 4);
    EXPECT_EQ(call("sqlCloseCursor", "(J)I", s.hstmt), 0);
    EXPECT_EQ(call("sqlUnbindColumns", "(J)I", s.hstmt), 0);
    for (jlongArray h : {n, name, day, at, price})
        free_buffer(h);
}

// Row statuses: information on every row and no error row gives -7; an error row gives -1.
// A cut text reads back as a null element with one log record.
TEST_F(Buffers, FetchRowStatusesAndCutTexts) {
    ASSERT_EQ(exec("select OPIS from DLUGIE"), 0) << diag_stmt(s.hstmt);
    ASSERT_EQ(call("sqlSetFetchSize", "(JI)I", s.hstmt, 10), 0);
    jlongArray text = holder();
    EXPECT_EQ(call("sqlBindColBCD", kHolderBind, s.hstmt, 1, text), 10);
    EXPECT_EQ(call("sqlFetch", "(J)I", s.hstmt), -7);
    jobjectArray texts = strings(2);
    const int before = jdbc_test::jdbc_log_records();
    EXPECT_EQ(call("sqlReadString", "(J[Ljava/lang/String;)I", first(text), texts), 2);
    EXPECT_EQ(jdbc_test::jdbc_log_records(), before + 2);
    EXPECT_EQ(element(texts, 0), "(null)");
    EXPECT_EQ(element(texts, 1), "(null)");
    EXPECT_EQ(call("sqlCloseCursor", "(J)I", s.hstmt), 0);
    EXPECT_EQ(call("sqlUnbindColumns", "(J)I", s.hstmt), 0);

    ASSERT_EQ(exec("select KOD from DLUGIE"), 0) << diag_stmt(s.hstmt);
    jlongArray number = holder();
    EXPECT_EQ(call("sqlBindColInt", kHolderBind, s.hstmt, 1, number), 10);
    EXPECT_EQ(call("sqlFetch", "(J)I", s.hstmt), -1);
    EXPECT_EQ(call("sqlCloseCursor", "(J)I", s.hstmt), 0);
    EXPECT_EQ(call("sqlUnbindColumns", "(J)I", s.hstmt), 0);
    free_buffer(text);
    free_buffer(number);
}

// The data natives: NULL, a 100-byte text in 10-byte pieces (9 bytes and a terminator each),
// the end; the binary form counts the whole array.
TEST_F(Buffers, DataNativesReadPiecesNullsAndTheEnd) {
    ASSERT_EQ(exec("select OPIS, KOD from DLUGIE"), 0) << diag_stmt(s.hstmt);
    EXPECT_EQ(call("sqlFetch", "(J)I", s.hstmt), 1);
    jbyteArray piece = env->NewByteArray(10);
    EXPECT_EQ(call("getDataBytesArray", "(JI[B)I", s.hstmt, 2, piece), -8);
    std::string all;
    jint got = 0;
    int pieces = 0;
    while ((got = call("getDataBytesArray", "(JI[B)I", s.hstmt, 1, piece)) > 0 && pieces < 20) {
        jbyte b[10];
        env->GetByteArrayRegion(piece, 0, 10, b);
        if (pieces == 0) {
            EXPECT_EQ(got, 9);
        }
        all.append(reinterpret_cast<const char*>(b), static_cast<size_t>(got));
        ++pieces;
    }
    EXPECT_EQ(got, 0);
    EXPECT_EQ(all, jdbc_test::repeat("0123456789", 10));
    EXPECT_EQ(call("sqlCloseCursor", "(J)I", s.hstmt), 0);

    ASSERT_EQ(exec("select OPIS, KOD from DLUGIE"), 0);
    EXPECT_EQ(call("sqlFetch", "(J)I", s.hstmt), 1);
    EXPECT_EQ(call("getDataBinaryArray", "(JI[B)I", s.hstmt, 1, piece), 10);
    EXPECT_EQ(call("getDataBinaryArray", "(JI[B)I", jlong{0}, 1, static_cast<jbyteArray>(nullptr)),
              -7);
    EXPECT_EQ(call("sqlCloseCursor", "(J)I", s.hstmt), 0);
}

// Dates and times from their Java forms to the engine's literals and back from the buffer.
TEST_F(Buffers, DateAndTimeParametersInTheirJavaForms) {
    struct Case {
        const char* sql;
        const char* native;
        const char* reader;
        jint value;
        jint read_back;
        const char* literal; // in the request; null: not looked for
    } cases[] = {
        {"select T from PARAM where D = ?", "sqlBindParameterDate", "sqlReadDate", 132645151,
         132645151, "_a[10]:=date(2024,1,31)"},
        {"select T from PARAM where D = ?", "sqlBindParameterDate", "sqlReadDate", 0, 0, nullptr},
        {"select T from PARAM where C = ?", "sqlBindParameterTime", "sqlReadTime", -3661, -3661,
         "_a[10]:=time(-1,-1,-1)"},
        {"select T from PARAM where C = ?", "sqlBindParameterTime", "sqlReadTime", 45296, 45296,
         "_a[10]:=time(12,34,56)"},
        {"select T from PARAM where C = ?", "sqlBindParameterTime", "sqlReadTime", INT_MIN, INT_MIN,
         nullptr},
    };
    EXPECT_EQ(java_date(2024, 1, 31), 132645151);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.native) + " " + std::to_string(c.value));
        ASSERT_EQ(call("sqlPrepare", "(JLjava/lang/String;)I", s.hstmt, str(c.sql)), 0)
            << diag_stmt(s.hstmt);
        jlongArray h = holder();
        EXPECT_EQ(call(c.native, kParamSig, s.hstmt, 1, c.value, h, JNI_FALSE, JNI_TRUE), 0)
            << diag_stmt(s.hstmt);
        jintArray back = env->NewIntArray(1);
        jbooleanArray null = env->NewBooleanArray(1);
        EXPECT_EQ(call(c.reader, "(J[I)I", first(h), back), 1);
        EXPECT_EQ(ints(back)[0], c.read_back);
        EXPECT_EQ(call("sqlIsNull", "(J[Z)I", first(h), null), 1);
        EXPECT_EQ(flags(null)[0], c.read_back == 0 || c.read_back == INT_MIN);
        const int seen = c.literal ? engine_lines_with(c.literal) : 0;
        EXPECT_EQ(call("sqlExecute", "(J)I", s.hstmt), 0) << diag_stmt(s.hstmt);
        if (c.literal) {
            EXPECT_EQ(engine_lines_with(c.literal), seen + 1) << jdbc_test::engine_log();
        }
        EXPECT_EQ(call("sqlCloseCursor", "(J)I", s.hstmt), 0);
        EXPECT_EQ(call("sqlResetParams", "(J)I", s.hstmt), 0);
        free_buffer(h);
    }
}

// Character parameters: an output parameter's least buffer, a rebind without a new value that
// keeps the old one in a larger buffer, and NULL.
TEST_F(Buffers, CharacterParametersKeepTheirValueAcrossRebinds) {
    ASSERT_EQ(call("sqlPrepare", "(JLjava/lang/String;)I", s.hstmt,
                   str("select T from PARAM where T = ?")),
              0)
        << diag_stmt(s.hstmt);
    jlongArray out = holder();
    EXPECT_EQ(call("sqlBindParameterString", kStringParamSig, s.hstmt, 1, str("ab"), out, JNI_TRUE,
                   JNI_TRUE),
              0)
        << diag_stmt(s.hstmt);
    BoundParameter b = bound_parameter(s.hstmt, 1);
    EXPECT_EQ(b.column_size, 3072u);
    EXPECT_EQ(b.buffer_length, 3073);
    EXPECT_EQ(call("sqlResetParams", "(J)I", s.hstmt), 0);
    free_buffer(out);

    jlongArray in = holder();
    EXPECT_EQ(call("sqlBindParameterString", kStringParamSig, s.hstmt, 1, str("ab"), in, JNI_FALSE,
                   JNI_TRUE),
              0);
    const jlong small = first(in);
    EXPECT_EQ(call("sqlBindParameterString", kStringParamSig, s.hstmt, 1,
                   str("a value that needs more room"), in, JNI_FALSE, JNI_FALSE),
              0);
    EXPECT_NE(first(in), small);
    jobjectArray text = strings();
    EXPECT_EQ(call("sqlReadString", "(J[Ljava/lang/String;)I", first(in), text), 1);
    EXPECT_EQ(element(text), "ab");
    const int seen = engine_lines_with("_a[10]:='ab'");
    EXPECT_EQ(call("sqlExecute", "(J)I", s.hstmt), 0) << diag_stmt(s.hstmt);
    EXPECT_EQ(engine_lines_with("_a[10]:='ab'"), seen + 1) << jdbc_test::engine_log();
    EXPECT_EQ(call("sqlCloseCursor", "(J)I", s.hstmt), 0);

    // NULL, then a Polish value in modified UTF-8.
    EXPECT_EQ(call("sqlBindParameterString", kStringParamSig, s.hstmt, 1,
                   static_cast<jstring>(nullptr), in, JNI_FALSE, JNI_TRUE),
              0);
    EXPECT_EQ(call("sqlReadString", "(J[Ljava/lang/String;)I", first(in), text), 1);
    EXPECT_EQ(element(text), "(null)");
    EXPECT_EQ(call("sqlBindParameterString", kStringParamSig, s.hstmt, 1, str("żółw"), in,
                   JNI_FALSE, JNI_TRUE),
              0);
    EXPECT_EQ(call("sqlReadString", "(J[Ljava/lang/String;)I", first(in), text), 1);
    EXPECT_EQ(element(text), "żółw");
    EXPECT_EQ(call("sqlResetParams", "(J)I", s.hstmt), 0);
    free_buffer(in);
}

// Integer parameters and data at execution.
TEST_F(Buffers, IntegerAndDataAtExecutionParameters) {
    ASSERT_EQ(call("sqlPrepare", "(JLjava/lang/String;)I", s.hstmt,
                   str("select T from PARAM where I = ?")),
              0)
        << diag_stmt(s.hstmt);
    jlongArray h = holder();
    const char* kIntSig = "(JIIZ[JZZ)I";
    EXPECT_EQ(
        call("sqlBindParameterInt", kIntSig, s.hstmt, 1, 4711, JNI_FALSE, h, JNI_FALSE, JNI_TRUE),
        0);
    const int seen = engine_lines_with("_a[10]:=4711;");
    EXPECT_EQ(call("sqlExecute", "(J)I", s.hstmt), 0) << diag_stmt(s.hstmt);
    EXPECT_EQ(engine_lines_with("_a[10]:=4711;"), seen + 1) << jdbc_test::engine_log();
    EXPECT_EQ(call("sqlCloseCursor", "(J)I", s.hstmt), 0);
    // Without a new value the buffer keeps 4711; with null it reads back as NULL.
    jintArray v = env->NewIntArray(1);
    jbooleanArray z = env->NewBooleanArray(1);
    EXPECT_EQ(
        call("sqlBindParameterInt", kIntSig, s.hstmt, 1, 5, JNI_FALSE, h, JNI_FALSE, JNI_FALSE), 0);
    EXPECT_EQ(call("sqlReadInt", "(J[I[Z)I", first(h), v, z), 1);
    EXPECT_EQ(ints(v)[0], 4711);
    EXPECT_EQ(call("sqlBindParameterInt", kIntSig, s.hstmt, 1, 5, JNI_TRUE, h, JNI_FALSE, JNI_TRUE),
              0);
    EXPECT_EQ(call("sqlReadInt", "(J[I[Z)I", first(h), v, z), 1);
    EXPECT_EQ(ints(v)[0], 0);
    EXPECT_TRUE(flags(z)[0]);
    EXPECT_EQ(call("sqlResetParams", "(J)I", s.hstmt), 0);
    free_buffer(h);

    // Data at execution: the parameter number is the value pointer that sqlParamData hands
    // back; the data then follows.  (The simulated engine's parameters take neither a memo nor
    // a blob, so the run is cancelled once the data is in.)
    struct AtExec {
        const char* native;
        const char* sql;
        SQLSMALLINT sql_type;
        bool wide;
    } kinds[] = {
        {"sqlBindParameterAtExecWChar", "select T from PARAM where M = ?", SQL_WLONGVARCHAR, true},
        {"sqlBindParameterAtExecBinary", "select T from PARAM where B = ?", SQL_LONGVARBINARY,
         false},
    };
    for (const AtExec& k : kinds) {
        SCOPED_TRACE(k.native);
        ASSERT_EQ(call("sqlPrepare", "(JLjava/lang/String;)I", s.hstmt, str(k.sql)), 0);
        jlongArray w = holder();
        EXPECT_EQ(call(k.native, "(JI[JZ)I", s.hstmt, 1, w, JNI_FALSE), 0) << diag_stmt(s.hstmt);
        const BoundParameter b = bound_parameter(s.hstmt, 1);
        EXPECT_EQ(b.sql_type, k.sql_type);
        EXPECT_EQ(b.column_size, 2147483647u);
        EXPECT_EQ(b.data, reinterpret_cast<SQLPOINTER>(1));
        EXPECT_EQ(b.indicator, SQL_LEN_DATA_AT_EXEC(0));
        EXPECT_EQ(call("sqlExecute", "(J)I", s.hstmt), -6) << diag_stmt(s.hstmt);
        jintArray which = env->NewIntArray(1);
        EXPECT_EQ(call("sqlParamData", "(J[I)I", s.hstmt, which), -6);
        EXPECT_EQ(ints(which)[0], 1);
        if (k.wide) {
            const jchar wide[] = {u'ż', u'u', u'k'};
            jcharArray chars = env->NewCharArray(3);
            env->SetCharArrayRegion(chars, 0, 3, wide);
            EXPECT_EQ(call("sqlPutDataWChar", "(J[CI)I", s.hstmt, chars, 3), 0);
        } else {
            const jbyte bytes[] = {1, 0, 2, 3};
            jbyteArray data = env->NewByteArray(4);
            env->SetByteArrayRegion(data, 0, 4, bytes);
            EXPECT_EQ(call("sqlPutDataBinary", "(J[BI)I", s.hstmt, data, 4), 0);
        }
        EXPECT_EQ(call("cancel", "(J)I", s.hstmt), 0);
        // Bound as NULL: the same buffer, indicator NULL.
        const jlong same = first(w);
        EXPECT_EQ(call(k.native, "(JI[JZ)I", s.hstmt, 1, w, JNI_TRUE), 0);
        EXPECT_EQ(first(w), same);
        EXPECT_EQ(bound_parameter(s.hstmt, 1).indicator, SQL_NULL_DATA);
        EXPECT_EQ(call("sqlResetParams", "(J)I", s.hstmt), 0);
        free_buffer(w);
    }
}

// Missing and foreign buffers: nothing is copied, 0 rows; null holders give -7.
TEST_F(Buffers, MissingAndForeignBuffersCopyNothing) {
    jintArray v = env->NewIntArray(2);
    jbooleanArray z = env->NewBooleanArray(2);
    const jint marks[2] = {77, 78};
    const jboolean set[2] = {JNI_TRUE, JNI_TRUE};
    env->SetIntArrayRegion(v, 0, 2, marks);
    env->SetBooleanArrayRegion(z, 0, 2, set);
    int before = jdbc_test::jdbc_log_records();
    EXPECT_EQ(call("sqlReadInt", "(J[I[Z)I", jlong{0}, v, z), 0);
    EXPECT_EQ(ints(v), (std::vector<jint>{77, 78}));
    EXPECT_EQ(flags(z), (std::vector<bool>{true, true}));
    EXPECT_EQ(jdbc_test::jdbc_log_records(), before + 1);

    // An integer buffer read as a date: its kind is logged, nothing copied.
    ASSERT_EQ(call("sqlPrepare", "(JLjava/lang/String;)I", s.hstmt,
                   str("select T from PARAM where I = ?")),
              0);
    jlongArray h = holder();
    EXPECT_EQ(call("sqlBindParameterInt", "(JIIZ[JZZ)I", s.hstmt, 1, 3, JNI_FALSE, h, JNI_FALSE,
                   JNI_TRUE),
              0);
    before = jdbc_test::jdbc_log_records();
    EXPECT_EQ(call("sqlReadDate", "(J[I)I", first(h), v), 0);
    EXPECT_EQ(call("sqlReadString", "(J[Ljava/lang/String;)I", first(h), strings()), 0);
    EXPECT_EQ(ints(v), (std::vector<jint>{77, 78}));
    EXPECT_EQ(jdbc_test::jdbc_log_records(), before + 2);
    EXPECT_EQ(call("sqlIsNull", "(J[Z)I", first(h), z), 1);
    EXPECT_EQ(flags(z), (std::vector<bool>{false, true}));
    EXPECT_EQ(call("sqlResetParams", "(J)I", s.hstmt), 0);
    free_buffer(h);

    const jlongArray none = nullptr;
    EXPECT_EQ(call("sqlBindColInt", kHolderBind, s.hstmt, 1, none), -7);
    EXPECT_EQ(call("sqlBindParameterDate", kParamSig, s.hstmt, 1, 1, none, JNI_FALSE, JNI_TRUE),
              -7);
    EXPECT_EQ(call("sqlBindParameterAtExecBinary", "(JI[JZ)I", s.hstmt, 1, none, JNI_FALSE), -7);
    call_void("memFreeBindBuf", "([J)V", none);
    // A fetch size below one row gets no block.
    EXPECT_EQ(call("sqlSetFetchSize", "(JI)I", s.hstmt, 0), -7);
    EXPECT_EQ(call("sqlSetFetchSize", "(JI)I", jlong{12345}, 10), -4);
}

// The class declares exactly the natives the driver exports.
TEST_F(Natives, TheClassDeclaresEveryExportedNative) {
    std::ifstream list(SQLGATE_JDBC_EXPORTS);
    std::set<std::string> exported;
    for (std::string l; std::getline(list, l);)
        if (!l.empty())
            exported.insert(l);
    jclass cls = env->FindClass("java/lang/Class");
    jmethodID methods =
        env->GetMethodID(cls, "getDeclaredMethods", "()[Ljava/lang/reflect/Method;");
    jclass method = env->FindClass("java/lang/reflect/Method");
    jmethodID get_name = env->GetMethodID(method, "getName", "()Ljava/lang/String;");
    jmethodID get_mods = env->GetMethodID(method, "getModifiers", "()I");
    auto all = static_cast<jobjectArray>(env->CallObjectMethod(capi, methods));
    ASSERT_EQ(jvm_test::take_exception(env), "");
    ASSERT_NE(all, nullptr);
    std::set<std::string> declared;
    for (jsize i = 0; i < env->GetArrayLength(all); ++i) {
        jobject m = env->GetObjectArrayElement(all, i);
        const jint mods = env->CallIntMethod(m, get_mods);
        ASSERT_EQ(jvm_test::take_exception(env), "");
        auto name = static_cast<jstring>(env->CallObjectMethod(m, get_name));
        ASSERT_EQ(jvm_test::take_exception(env), "");
        if (mods & 0x100) // native
            declared.insert("Java_pl_kestrovane_zjdbc_CApi_" + jvm_test::utf8_of(env, name));
        env->DeleteLocalRef(name);
        env->DeleteLocalRef(m);
    }
    EXPECT_EQ(declared.size(), 71u);
    EXPECT_EQ(declared, exported);
}

} // namespace
