/* A plain ODBC application, linked with the driver manager: prepares a statement with one
 * parameter, gives the parameter as data at execution, reads the rows into bound columns, then
 * runs the statement again with a bound value and reads the rows with SQLGetData, printing
 * each answer.  Usage: simdrv_client CONNECTION-STRING [diagnostics | call STATEMENT]; with
 * "diagnostics" it only connects and prints every diagnostic record of the connection: its
 * state and native code; with "call" it runs one statement with INTEGER parameters (see
 * call()); with "blob" (or "text") it runs one statement and reads its first column in pieces (see
 * blob()); with "reals" it runs one statement once for each value that follows (see reals()). */
#include <sql.h>
#include <sqlext.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static void show(const char* what, SQLSMALLINT type, SQLHANDLE h, SQLRETURN rc) {
    SQLCHAR state[6] = "";
    SQLCHAR text[512] = "";
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    if (rc != SQL_SUCCESS && rc != SQL_NEED_DATA && rc != SQL_NO_DATA &&
        SQLGetDiagRec(type, h, 1, state, &native, text, sizeof text, &length) != SQL_SUCCESS)
        state[0] = 0;
    printf("%s rc=%d%s%s\n", what, (int)rc, state[0] ? " state=" : "", (char*)state);
}

/* Runs STATEMENT with SQLExecDirect: every "?" is bound, the first as an input INTEGER of 7,
 * the others as output INTEGERs; prints the answer (with the first diagnostic's native code
 * and text when it fails), each output value, then every row of a result set as texts. */
static int call(SQLHDBC dbc, SQLHSTMT stmt, const char* statement) {
    SQLINTEGER values[4] = {7, -1, -1, -1};
    SQLLEN lengths[4] = {0, 0, 0, 0};
    SQLUSMALLINT markers = 0;
    for (const char* p = statement; *p && markers < 4; ++p)
        if (*p == '?') {
            SQLRETURN rc = SQLBindParameter(stmt, markers + 1,
                                            markers == 0 ? SQL_PARAM_INPUT : SQL_PARAM_OUTPUT,
                                            SQL_C_SLONG, SQL_INTEGER, 0, 0, &values[markers], 0,
                                            &lengths[markers]);
            show("bind parameter", SQL_HANDLE_STMT, stmt, rc);
            ++markers;
        }
    SQLRETURN rc = SQLExecDirect(stmt, (SQLCHAR*)statement, SQL_NTS);
    printf("execute rc=%d\n", (int)rc);
    if (!SQL_SUCCEEDED(rc)) {
        SQLCHAR state[6] = "";
        SQLCHAR text[512] = "";
        SQLINTEGER native = 0;
        SQLSMALLINT length = 0;
        if (SQL_SUCCEEDED(SQLGetDiagRec(SQL_HANDLE_STMT, stmt, 1, state, &native, text,
                                        sizeof text, &length)))
            printf("diag %s %ld %s\n", (char*)state, (long)native, (char*)text);
        (void)dbc;
        return 0;
    }
    for (SQLUSMALLINT i = 1; i < markers; ++i)
        printf("output %d %ld\n", (int)i + 1,
               lengths[i] == SQL_NULL_DATA ? -999L : (long)values[i]);
    SQLSMALLINT columns = 0;
    SQLNumResultCols(stmt, &columns);
    printf("columns %d\n", (int)columns);
    if (columns > 0) {
        while ((rc = SQLFetch(stmt)) == SQL_SUCCESS) {
            printf("row");
            for (SQLSMALLINT c = 1; c <= columns; ++c) {
                SQLCHAR text[64] = "";
                SQLLEN ind = 0;
                SQLGetData(stmt, (SQLUSMALLINT)c, SQL_C_CHAR, text, sizeof text, &ind);
                printf(" %s", ind == SQL_NULL_DATA ? "NULL" : (char*)text);
            }
            printf("\n");
        }
        show("fetch", SQL_HANDLE_STMT, stmt, rc);
    }
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    SQLDisconnect(dbc);
    return 0;
}

/* Runs STATEMENT with SQLExecDirect, fetches the first row and reads column 1 with SQLGetData
 * as SQL_C_BINARY (or SQL_C_CHAR, each piece then ending in its terminating zero) in 4096-byte
 * pieces until SQL_NO_DATA; prints each piece's answer with its indicator, then the bytes
 * received in hex on one line. */
static int blob(SQLHDBC dbc, SQLHSTMT stmt, const char* statement, SQLSMALLINT c_type) {
    const size_t room = c_type == SQL_C_CHAR ? 4095 : 4096; /* bytes of data a piece holds */
    static unsigned char all[1 << 20];
    size_t total = 0;
    SQLRETURN rc = SQLExecDirect(stmt, (SQLCHAR*)statement, SQL_NTS);
    show("execute", SQL_HANDLE_STMT, stmt, rc);
    rc = SQLFetch(stmt);
    show("fetch", SQL_HANDLE_STMT, stmt, rc);
    if (!SQL_SUCCEEDED(rc))
        return 1;
    for (;;) {
        unsigned char piece[4096];
        SQLLEN ind = 0;
        rc = SQLGetData(stmt, 1, c_type, piece, sizeof piece, &ind);
        show("get data", SQL_HANDLE_STMT, stmt, rc);
        if (!SQL_SUCCEEDED(rc))
            break;
        printf("indicator %ld\n", (long)ind);
        size_t got = (ind == SQL_NO_TOTAL || ind > (SQLLEN)room) ? room
                     : ind < 0                                  ? 0
                                                                : (size_t)ind;
        if (total + got > sizeof all)
            return 1;
        memcpy(all + total, piece, got);
        total += got;
    }
    printf("bytes ");
    for (size_t i = 0; i < total; ++i)
        printf("%02x", all[i]);
    printf("\n");
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    SQLDisconnect(dbc);
    return 0;
}

/* Runs STATEMENT, whose one "?" is a DOUBLE, once for each VALUE: "d:" or "f:" and a number
 * in any form strtod reads (hexadecimal for exact values), bound as SQL_C_DOUBLE or SQL_C_FLOAT;
 * prints each run's answer. */
static int reals(SQLHDBC dbc, SQLHSTMT stmt, const char* statement, int count, char** values) {
    for (int i = 0; i < count; ++i) {
        const char* v = values[i];
        const int is_float = strncmp(v, "f:", 2) == 0;
        SQLDOUBLE d = strtod(v + 2, NULL);
        SQLREAL f = strtof(v + 2, NULL);
        SQLRETURN rc = SQLBindParameter(stmt, 1, SQL_PARAM_INPUT,
                                        is_float ? SQL_C_FLOAT : SQL_C_DOUBLE, SQL_DOUBLE, 0, 0,
                                        is_float ? (SQLPOINTER)&f : (SQLPOINTER)&d, 0, NULL);
        show("bind parameter", SQL_HANDLE_STMT, stmt, rc);
        rc = SQLExecDirect(stmt, (SQLCHAR*)statement, SQL_NTS);
        show("execute", SQL_HANDLE_STMT, stmt, rc);
        SQLFreeStmt(stmt, SQL_CLOSE);
        SQLFreeStmt(stmt, SQL_RESET_PARAMS);
    }
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    SQLDisconnect(dbc);
    return 0;
}

int main(int argc, char** argv) {
    SQLHENV env;
    SQLHDBC dbc;
    SQLHSTMT stmt;
    SQLRETURN rc;
    if (argc < 2)
        return 2;
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, (SQLPOINTER)SQL_OV_ODBC3, 0);
    SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
    rc = SQLDriverConnect(dbc, NULL, (SQLCHAR*)argv[1], SQL_NTS, NULL, 0, NULL,
                          SQL_DRIVER_NOPROMPT);
    if (argc > 2 && strcmp(argv[2], "diagnostics") == 0) {
        printf("connect rc=%d\n", (int)rc);
        for (SQLSMALLINT i = 1;; ++i) {
            SQLCHAR state[6] = "";
            SQLCHAR text[512] = "";
            SQLINTEGER native = 0;
            SQLSMALLINT length = 0;
            if (!SQL_SUCCEEDED(SQLGetDiagRec(SQL_HANDLE_DBC, dbc, i, state, &native, text,
                                             sizeof text, &length)))
                break;
            printf("diag %s %ld %s\n", (char*)state, (long)native, length > 0 ? "text" : "none");
        }
        return 0;
    }
    show("connect", SQL_HANDLE_DBC, dbc, rc);
    if (!SQL_SUCCEEDED(rc))
        return 1;
    SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt);
    if (argc > 3 && strcmp(argv[2], "call") == 0)
        return call(dbc, stmt, argv[3]);
    if (argc > 3 && strcmp(argv[2], "blob") == 0)
        return blob(dbc, stmt, argv[3], SQL_C_BINARY);
    if (argc > 3 && strcmp(argv[2], "text") == 0)
        return blob(dbc, stmt, argv[3], SQL_C_CHAR);
    if (argc > 3 && strcmp(argv[2], "reals") == 0)
        return reals(dbc, stmt, argv[3], argc - 4, argv + 4);
    rc = SQLPrepare(stmt, (SQLCHAR*)"select NAZWA, ILOSC from TOWARY where KOD = ?", SQL_NTS);
    show("prepare", SQL_HANDLE_STMT, stmt, rc);

    /* The parameter given at execution, in two pieces. */
    SQLLEN at_exec = SQL_LEN_DATA_AT_EXEC(0);
    rc = SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 10, 0,
                          (SQLPOINTER)1, 0, &at_exec);
    show("bind parameter", SQL_HANDLE_STMT, stmt, rc);
    rc = SQLExecute(stmt);
    show("execute", SQL_HANDLE_STMT, stmt, rc);
    SQLPOINTER token = NULL;
    rc = SQLParamData(stmt, &token);
    show("param data", SQL_HANDLE_STMT, stmt, rc);
    printf("token=%ld\n", (long)(SQLLEN)token);
    rc = SQLPutData(stmt, (SQLPOINTER) "A", 1);
    show("put data", SQL_HANDLE_STMT, stmt, rc);
    rc = SQLPutData(stmt, (SQLPOINTER) "1", 1);
    show("put data", SQL_HANDLE_STMT, stmt, rc);
    rc = SQLParamData(stmt, &token);
    show("param data", SQL_HANDLE_STMT, stmt, rc);

    SQLCHAR name[32];
    SQLINTEGER count = 0;
    SQLLEN name_ind = 0, count_ind = 0;
    SQLBindCol(stmt, 1, SQL_C_CHAR, name, sizeof name, &name_ind);
    SQLBindCol(stmt, 2, SQL_C_SLONG, &count, 0, &count_ind);
    while ((rc = SQLFetch(stmt)) == SQL_SUCCESS)
        printf("bound %s %ld\n", (char*)name, count_ind == SQL_NULL_DATA ? -999L : (long)count);
    show("fetch", SQL_HANDLE_STMT, stmt, rc);
    SQLCloseCursor(stmt);
    SQLFreeStmt(stmt, SQL_UNBIND);

    /* Again with a bound value, read with SQLGetData. */
    SQLCHAR code[] = "A1";
    SQLLEN code_len = SQL_NTS;
    SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 10, 0, code, 0, &code_len);
    rc = SQLExecute(stmt);
    show("execute", SQL_HANDLE_STMT, stmt, rc);
    while ((rc = SQLFetch(stmt)) == SQL_SUCCESS) {
        SQLCHAR text[32] = "";
        SQLLEN ind = 0;
        SQLGetData(stmt, 1, SQL_C_CHAR, text, sizeof text, &ind);
        SQLINTEGER value = 0;
        SQLLEN vind = 0;
        SQLGetData(stmt, 2, SQL_C_SLONG, &value, 0, &vind);
        printf("got %s %ld\n", (char*)text, vind == SQL_NULL_DATA ? -999L : (long)value);
    }
    show("fetch", SQL_HANDLE_STMT, stmt, rc);
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    SQLDisconnect(dbc);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_ENV, env);
    return 0;
}
