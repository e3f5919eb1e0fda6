/* The regression client: whole ODBC call sequences run through the driver manager, each
 * printing what the application sees (return codes, diagnostics, values, lengths, statuses) for
 * comparison with the expected file kept beside it.
 * Usage: regress_client SEQUENCE CONNECTION-STRING */
#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <stdio.h>
#include <string.h>

static SQLHENV env;
static SQLHDBC dbc;

/* "name rc=N" and the states of the handle's diagnostic records. */
static SQLRETURN show(const char* name, SQLSMALLINT type, SQLHANDLE h, SQLRETURN rc) {
    SQLSMALLINT i;
    printf("%s rc=%d", name, (int)rc);
    for (i = 1; rc != SQL_SUCCESS && rc != SQL_NO_DATA && rc != SQL_NEED_DATA; ++i) {
        SQLCHAR state[6], text[512];
        SQLINTEGER native;
        SQLSMALLINT length;
        if (SQLGetDiagRec(type, h, i, state, &native, text, sizeof text, &length) != SQL_SUCCESS)
            break;
        printf(" %s", (char*)state);
    }
    printf("\n");
    return rc;
}

static SQLHSTMT statement(void) {
    SQLHSTMT s;
    SQLAllocHandle(SQL_HANDLE_STMT, dbc, &s);
    return s;
}

static void statuses(const char* name, const SQLUSMALLINT* st, int n) {
    int i;
    printf("%s", name);
    for (i = 0; i < n; ++i)
        printf(" %u", (unsigned)st[i]);
    printf("\n");
}

/* Bound columns with row arrays of 1 and 10, a column bound as 0, a first-row fetch. */
static void fetch(void) {
    SQLHSTMT s = statement();
    char a[10][11], zero[16] = "untouched";
    SQLINTEGER b[10];
    SQLLEN a_len[10], b_len[10], zero_len = -99;
    SQLULEN fetched = 99;
    SQLUSMALLINT st[10];
    SQLRETURN rc;
    int i;
    show("execdirect", SQL_HANDLE_STMT, s,
         SQLExecDirect(s, (SQLCHAR*)"SELECT A, B FROM T3", SQL_NTS));
    SQLSetStmtAttr(s, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0);
    SQLSetStmtAttr(s, SQL_ATTR_ROW_STATUS_PTR, st, 0);
    show("bind 0", SQL_HANDLE_STMT, s, SQLBindCol(s, 0, SQL_C_CHAR, zero, sizeof zero, &zero_len));
    SQLBindCol(s, 1, SQL_C_CHAR, a[0], sizeof a[0], a_len);
    SQLBindCol(s, 2, SQL_C_SLONG, b, 0, b_len);
    do {
        memset(st, 0xff, sizeof st);
        rc = show("fetch", SQL_HANDLE_STMT, s, SQLFetch(s));
        printf("fetched=%lu status=%u", (unsigned long)fetched, (unsigned)st[0]);
        if (SQL_SUCCEEDED(rc))
            printf(" a=%s/%ld b=%d/%ld", a[0], (long)a_len[0], (int)b[0], (long)b_len[0]);
        printf("\n");
    } while (SQL_SUCCEEDED(rc));
    printf("column 0 %s/%ld\n", zero, (long)zero_len);
    SQLCloseCursor(s);

    SQLSetStmtAttr(s, SQL_ATTR_ROW_ARRAY_SIZE, (SQLPOINTER)10, 0);
    show("execdirect", SQL_HANDLE_STMT, s,
         SQLExecDirect(s, (SQLCHAR*)"SELECT A, B FROM T3", SQL_NTS));
    memset(st, 0xff, sizeof st);
    show("fetch 10", SQL_HANDLE_STMT, s, SQLFetch(s));
    printf("fetched=%lu\n", (unsigned long)fetched);
    statuses("status", st, 10);
    for (i = 0; i < 3; ++i)
        printf("row %d a=%s/%ld b=%d/%ld\n", i, a[i], (long)a_len[i], (int)b[i], (long)b_len[i]);
    memset(st, 0xff, sizeof st);
    show("fetch 10", SQL_HANDLE_STMT, s, SQLFetch(s));
    printf("fetched=%lu\n", (unsigned long)fetched);
    statuses("status", st, 10);
    show("fetchscroll first", SQL_HANDLE_STMT, s, SQLFetchScroll(s, SQL_FETCH_FIRST, 0));
    SQLFreeHandle(SQL_HANDLE_STMT, s);
}

/* A text cut to 5 bytes and NULLs without an indicator, by SQLFetch and SQLExtendedFetch. */
static void truncation(void) {
    SQLHSTMT s = statement();
    char a[2][5];
    SQLINTEGER b[2];
    SQLLEN a_len[2];
    SQLULEN fetched = 99;
    SQLUSMALLINT st[2];
    SQLSetStmtAttr(s, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0);
    SQLSetStmtAttr(s, SQL_ATTR_ROW_STATUS_PTR, st, 0);
    show("execdirect", SQL_HANDLE_STMT, s,
         SQLExecDirect(s, (SQLCHAR*)"SELECT A, B FROM LONG", SQL_NTS));
    SQLBindCol(s, 1, SQL_C_CHAR, a[0], sizeof a[0], a_len);
    show("fetch", SQL_HANDLE_STMT, s, SQLFetch(s));
    printf("fetched=%lu status=%u a=%s/%ld\n", (unsigned long)fetched, (unsigned)st[0], a[0],
           (long)a_len[0]);
    SQLCloseCursor(s);
    SQLFreeHandle(SQL_HANDLE_STMT, s);

    /* The same row through SQLExtendedFetch. */
    s = statement();
    show("execdirect", SQL_HANDLE_STMT, s,
         SQLExecDirect(s, (SQLCHAR*)"SELECT A, B FROM LONG", SQL_NTS));
    SQLBindCol(s, 1, SQL_C_CHAR, a[0], sizeof a[0], a_len);
    show("extendedfetch", SQL_HANDLE_STMT, s, SQLExtendedFetch(s, SQL_FETCH_NEXT, 0, &fetched, st));
    printf("fetched=%lu status=%u a=%s/%ld\n", (unsigned long)fetched, (unsigned)st[0], a[0],
           (long)a_len[0]);
    SQLCloseCursor(s);

    /* Both rows NULL in a column bound without an indicator. */
    SQLSetStmtAttr(s, SQL_ATTR_ROW_ARRAY_SIZE, (SQLPOINTER)2, 0);
    SQLSetStmtAttr(s, SQL_ATTR_ROW_STATUS_PTR, st, 0);
    show("execdirect", SQL_HANDLE_STMT, s,
         SQLExecDirect(s, (SQLCHAR*)"SELECT A, B FROM NULLS", SQL_NTS));
    SQLBindCol(s, 1, SQL_C_CHAR, NULL, 0, NULL);
    SQLBindCol(s, 2, SQL_C_SLONG, b, 0, NULL);
    show("fetch", SQL_HANDLE_STMT, s, SQLFetch(s));
    statuses("status", st, 2);
    SQLFreeHandle(SQL_HANDLE_STMT, s);
    s = statement();
    show("execdirect", SQL_HANDLE_STMT, s,
         SQLExecDirect(s, (SQLCHAR*)"SELECT A, B FROM NULLS", SQL_NTS));
    SQLSetStmtAttr(s, SQL_ROWSET_SIZE, (SQLPOINTER)2, 0);
    SQLBindCol(s, 2, SQL_C_SLONG, b, 0, NULL);
    show("extendedfetch", SQL_HANDLE_STMT, s, SQLExtendedFetch(s, SQL_FETCH_NEXT, 0, &fetched, st));
    printf("fetched=%lu\n", (unsigned long)fetched);
    statuses("status", st, 2);
    SQLFreeHandle(SQL_HANDLE_STMT, s);
}

/* SQLGetData: pieces of a long text, a short value twice, a bound column left as it was. */
static void getdata(void) {
    SQLHSTMT s = statement();
    char piece[100], bound[8];
    SQLLEN len, bound_len;
    SQLRETURN rc;
    show("execdirect", SQL_HANDLE_STMT, s,
         SQLExecDirect(s, (SQLCHAR*)"SELECT K, TEXT FROM MEMO", SQL_NTS));
    SQLBindCol(s, 1, SQL_C_CHAR, bound, sizeof bound, &bound_len);
    show("fetch", SQL_HANDLE_STMT, s, SQLFetch(s));
    printf("bound=%s/%ld\n", bound, (long)bound_len);
    do {
        len = -99;
        rc = show("getdata 2", SQL_HANDLE_STMT, s,
                  SQLGetData(s, 2, SQL_C_CHAR, piece, sizeof piece, &len));
        if (SQL_SUCCEEDED(rc))
            printf("length=%ld piece=%.12s...%s\n", (long)len, piece,
                   strlen(piece) > 3 ? piece + strlen(piece) - 3 : piece);
    } while (SQL_SUCCEEDED(rc));
    show("fetch", SQL_HANDLE_STMT, s, SQLFetch(s));
    printf("bound=%s/%ld\n", bound, (long)bound_len);
    rc = show("getdata 2", SQL_HANDLE_STMT, s,
              SQLGetData(s, 2, SQL_C_CHAR, piece, sizeof piece, &len));
    printf("length=%ld piece=%s\n", (long)len, piece);
    show("getdata 2 again", SQL_HANDLE_STMT, s,
         SQLGetData(s, 2, SQL_C_CHAR, piece, sizeof piece, &len));
    show("getdata 1 wide", SQL_HANDLE_STMT, s,
         SQLGetData(s, 1, SQL_C_WCHAR, piece, sizeof piece, &len));
    printf("length=%ld first=%u\n", (long)len, (unsigned)((SQLWCHAR*)piece)[0]);
    show("fetch", SQL_HANDLE_STMT, s, SQLFetch(s));
    SQLFreeHandle(SQL_HANDLE_STMT, s);
}

/* Describing the columns in both forms. */
static void describe(void) {
    SQLHSTMT s = statement();
    SQLCHAR name[32];
    SQLWCHAR wname[8];
    SQLSMALLINT count = -1, length = -1, type = -1, digits = -1, nullable = -1;
    SQLULEN size = 0;
    SQLLEN number = -1;
    int c;
    show("prepare", SQL_HANDLE_STMT, s, SQLPrepare(s, (SQLCHAR*)"SELECT * FROM K", SQL_NTS));
    show("numresultcols", SQL_HANDLE_STMT, s, SQLNumResultCols(s, &count));
    printf("count=%d\n", (int)count);
    for (c = 1; c <= count; ++c) {
        show("describecol", SQL_HANDLE_STMT, s,
             SQLDescribeCol(s, (SQLUSMALLINT)c, name, sizeof name, &length, &type, &size, &digits,
                            &nullable));
        printf("column %d name=%s/%d type=%d size=%lu digits=%d nullable=%d\n", c, (char*)name,
               (int)length, (int)type, (unsigned long)size, (int)digits, (int)nullable);
    }
    show("describecol no buffer", SQL_HANDLE_STMT, s,
         SQLDescribeCol(s, 1, NULL, 0, &length, NULL, NULL, NULL, NULL));
    printf("length=%d\n", (int)length);
    show("colattribute length", SQL_HANDLE_STMT, s,
         SQLColAttribute(s, 1, SQL_COLUMN_LENGTH, NULL, 0, NULL, &number));
    printf("length=%ld\n", (long)number);
    show("colattribute desc length", SQL_HANDLE_STMT, s,
         SQLColAttribute(s, 1, SQL_DESC_LENGTH, NULL, 0, NULL, &number));
    printf("length=%ld\n", (long)number);
    show("colattribute nullable", SQL_HANDLE_STMT, s,
         SQLColAttribute(s, 3, SQL_DESC_NULLABLE, NULL, 0, NULL, &number));
    printf("nullable=%ld\n", (long)number);
    show("colattributew name", SQL_HANDLE_STMT, s,
         SQLColAttributeW(s, 2, SQL_DESC_NAME, wname, 7, &length, NULL));
    printf("name=%c%c/%d\n", (char)wname[0], (char)wname[1], (int)length);
    show("describecol 9", SQL_HANDLE_STMT, s,
         SQLDescribeCol(s, 9, name, sizeof name, &length, &type, &size, &digits, &nullable));
    SQLFreeHandle(SQL_HANDLE_STMT, s);
}

/* The statement's implicit descriptors through the manager's descriptor handles. */
static void descriptors(void) {
    SQLHSTMT s = statement();
    SQLHDESC ard = NULL, ird = NULL;
    char a[16], b[16], name[32];
    SQLLEN a_len = 0, b_len = 0;
    SQLPOINTER p = NULL;
    SQLSMALLINT n16 = 0;
    SQLLEN n64 = 0;
    SQLINTEGER length = 0;
    SQLGetStmtAttr(s, SQL_ATTR_APP_ROW_DESC, &ard, 0, NULL);
    SQLGetStmtAttr(s, SQL_ATTR_IMP_ROW_DESC, &ird, 0, NULL);
    SQLBindCol(s, 1, SQL_C_CHAR, a, sizeof a, &a_len);
    show("ard data", SQL_HANDLE_DESC, ard, SQLGetDescField(ard, 1, SQL_DESC_DATA_PTR, &p, 0, NULL));
    printf("data=%s\n", p == a ? "the bound buffer" : "other");
    show("ard type", SQL_HANDLE_DESC, ard,
         SQLGetDescField(ard, 1, SQL_DESC_CONCISE_TYPE, &n16, 0, NULL));
    printf("type=%d\n", (int)n16);
    show("ard octet length", SQL_HANDLE_DESC, ard,
         SQLGetDescField(ard, 1, SQL_DESC_OCTET_LENGTH, &n64, 0, NULL));
    printf("octet length=%ld\n", (long)n64);
    show("ard count", SQL_HANDLE_DESC, ard, SQLGetDescField(ard, 0, SQL_DESC_COUNT, &n16, 0, NULL));
    printf("count=%d\n", (int)n16);
    show("ard record 3", SQL_HANDLE_DESC, ard,
         SQLGetDescField(ard, 3, SQL_DESC_DATA_PTR, &p, 0, NULL));

    show("prepare", SQL_HANDLE_STMT, s, SQLPrepare(s, (SQLCHAR*)"SELECT A, B FROM D", SQL_NTS));
    show("ird count", SQL_HANDLE_DESC, ird, SQLGetDescField(ird, 0, SQL_DESC_COUNT, &n16, 0, NULL));
    printf("count=%d\n", (int)n16);
    show("ird name", SQL_HANDLE_DESC, ird,
         SQLGetDescField(ird, 2, SQL_DESC_NAME, name, sizeof name, &length));
    printf("name=%s/%d\n", name, (int)length);
    show("ird type", SQL_HANDLE_DESC, ird,
         SQLGetDescField(ird, 2, SQL_DESC_CONCISE_TYPE, &n16, 0, NULL));
    printf("type=%d\n", (int)n16);
    show("ird length", SQL_HANDLE_DESC, ird,
         SQLGetDescField(ird, 2, SQL_DESC_LENGTH, &n64, 0, NULL));
    printf("length=%ld\n", (long)n64);
    show("ird set", SQL_HANDLE_DESC, ird,
         SQLSetDescField(ird, 2, SQL_DESC_PRECISION, (SQLPOINTER)1, 0));

    /* Column 2 bound through the ARD's fields alone. */
    show("set type", SQL_HANDLE_DESC, ard,
         SQLSetDescField(ard, 2, SQL_DESC_CONCISE_TYPE, (SQLPOINTER)SQL_C_CHAR, 0));
    show("set octet length", SQL_HANDLE_DESC, ard,
         SQLSetDescField(ard, 2, SQL_DESC_OCTET_LENGTH, (SQLPOINTER)sizeof b, 0));
    show("set indicator", SQL_HANDLE_DESC, ard,
         SQLSetDescField(ard, 2, SQL_DESC_INDICATOR_PTR, &b_len, 0));
    show("set length ptr", SQL_HANDLE_DESC, ard,
         SQLSetDescField(ard, 2, SQL_DESC_OCTET_LENGTH_PTR, &b_len, 0));
    show("set data", SQL_HANDLE_DESC, ard, SQLSetDescField(ard, 2, SQL_DESC_DATA_PTR, b, 0));
    show("execute", SQL_HANDLE_STMT, s, SQLExecute(s));
    show("fetch", SQL_HANDLE_STMT, s, SQLFetch(s));
    printf("a=%s/%ld b=%s/%ld\n", a, (long)a_len, b, (long)b_len);
    SQLFreeHandle(SQL_HANDLE_STMT, s);
}

/* A prompt without a person: the dialog is answered unattended, the connect ends with
 * SQL_NO_DATA; what the layer says of it on standard error names no password. */
static void prompt(const char* connection) {
    SQLHDBC second;
    char text[512];
    SQLAllocHandle(SQL_HANDLE_DBC, env, &second);
    snprintf(text, sizeof text, "%s;PWD=sekret-42;AS=1;ASNAME=app", connection);
    fflush(stdout);
    show("driverconnect prompt", SQL_HANDLE_DBC, second,
         SQLDriverConnect(second, (SQLHWND)1, (SQLCHAR*)text, SQL_NTS, NULL, 0, NULL,
                          SQL_DRIVER_PROMPT));
    SQLFreeHandle(SQL_HANDLE_DBC, second);
}

int main(int argc, char** argv) {
    SQLRETURN rc;
    if (argc < 3)
        return 2;
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, (SQLPOINTER)SQL_OV_ODBC3, 0);
    SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
    rc =
        SQLDriverConnect(dbc, NULL, (SQLCHAR*)argv[2], SQL_NTS, NULL, 0, NULL, SQL_DRIVER_NOPROMPT);
    show("connect", SQL_HANDLE_DBC, dbc, rc);
    if (!SQL_SUCCEEDED(rc))
        return 1;
    if (!strcmp(argv[1], "fetch"))
        fetch();
    else if (!strcmp(argv[1], "truncation"))
        truncation();
    else if (!strcmp(argv[1], "getdata"))
        getdata();
    else if (!strcmp(argv[1], "describe"))
        describe();
    else if (!strcmp(argv[1], "descriptors"))
        descriptors();
    else if (!strcmp(argv[1], "prompt"))
        prompt("DSN=sales;UID=anna");
    else
        printf("unknown sequence %s\n", argv[1]);
    SQLDisconnect(dbc);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_ENV, env);
    return 0;
}
