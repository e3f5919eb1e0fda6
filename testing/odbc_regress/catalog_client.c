/* The catalog client: runs catalog calls read from standard input, one a line, and prints what
 * the application sees (return code, diagnostic states, column names, every value by
 * SQLGetData as text; NULL as "-", bytes outside ASCII as \xNN).
 * Usage: catalog_client CONNECTION-STRING < calls
 * A call is its name and its arguments separated by "|"; "-" is a null argument:
 *   tables|CATALOG|SCHEMA|TABLE|TYPES   columns|TABLE|COLUMN   special|TYPE|TABLE
 *   typeinfo|TYPE   primary|TABLE   jdbc (the extended catalog columns from then on)
 *   second (a second connection with the same string, used from then on)
 * A line starting with "#" is copied to the output. */
#include <sql.h>
#include <sqlext.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static SQLHENV env;
static SQLHDBC dbc, dbc2, cur;
static int jdbc;

static void show(const char* name, SQLHANDLE h, SQLRETURN rc) {
    SQLSMALLINT i;
    printf("%s rc=%d", name, (int)rc);
    for (i = 1; rc != SQL_SUCCESS && rc != SQL_NO_DATA; ++i) {
        SQLCHAR state[6], text[512];
        SQLINTEGER native;
        SQLSMALLINT length;
        if (SQLGetDiagRec(SQL_HANDLE_STMT, h, i, state, &native, text, sizeof text, &length) !=
            SQL_SUCCESS)
            break;
        printf(" %s", (char*)state);
    }
    printf("\n");
}

static void text(const char* s) {
    for (; *s; ++s) {
        unsigned char c = (unsigned char)*s;
        if (c < 0x20 || c > 0x7E)
            printf("\\x%02X", c);
        else
            putchar(c);
    }
}

static void rows(SQLHSTMT s) {
    SQLSMALLINT n = 0, i;
    SQLRETURN rc;
    SQLNumResultCols(s, &n);
    for (i = 1; i <= n; ++i) {
        SQLCHAR name[64];
        SQLSMALLINT len, type, digits, nullable;
        SQLULEN size;
        SQLDescribeCol(s, (SQLUSMALLINT)i, name, sizeof name, &len, &type, &size, &digits,
                       &nullable);
        printf("%s%s", i > 1 ? "|" : "", (char*)name);
    }
    printf("\n");
    while ((rc = SQLFetch(s)) == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO) {
        if (rc != SQL_SUCCESS)
            show("fetch", s, rc);
        for (i = 1; i <= n; ++i) {
            char value[1024];
            SQLLEN ind = 0;
            SQLRETURN g = SQLGetData(s, (SQLUSMALLINT)i, SQL_C_CHAR, value, sizeof value, &ind);
            if (i > 1)
                printf("|");
            if (g != SQL_SUCCESS && g != SQL_SUCCESS_WITH_INFO)
                show("getdata", s, g);
            else if (ind == SQL_NULL_DATA)
                printf("-");
            else
                text(value);
        }
        printf("\n");
    }
    if (rc != SQL_NO_DATA)
        show("fetch", s, rc);
}

static SQLCHAR* arg(char* a) { return strcmp(a, "-") == 0 ? NULL : (SQLCHAR*)a; }

int main(int argc, char** argv) {
    char line[1024];
    if (argc != 2)
        return 2;
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, (SQLPOINTER)SQL_OV_ODBC3, 0);
    SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
    if (!SQL_SUCCEEDED(SQLDriverConnect(dbc, NULL, (SQLCHAR*)argv[1], SQL_NTS, NULL, 0, NULL,
                                        SQL_DRIVER_NOPROMPT))) {
        printf("connect failed\n");
        return 1;
    }
    cur = dbc;
    while (fgets(line, sizeof line, stdin)) {
        char* f[6] = {0};
        int n = 0;
        char* p = line;
        SQLHSTMT s;
        SQLRETURN rc = SQL_ERROR;
        line[strcspn(line, "\n")] = '\0';
        if (line[0] == '#' || line[0] == '\0') {
            printf("%s\n", line);
            continue;
        }
        if (strcmp(line, "jdbc") == 0) {
            jdbc = 1;
            continue;
        }
        if (strcmp(line, "second") == 0) {
            SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc2);
            rc = SQLDriverConnect(dbc2, NULL, (SQLCHAR*)argv[1], SQL_NTS, NULL, 0, NULL,
                                  SQL_DRIVER_NOPROMPT);
            printf("second connection rc=%d\n", (int)rc);
            cur = dbc2;
            continue;
        }
        while (n < 6) {
            f[n++] = p;
            p = strchr(p, '|');
            if (!p)
                break;
            *p++ = '\0';
        }
        SQLAllocHandle(SQL_HANDLE_STMT, cur, &s);
        if (jdbc)
            SQLSetStmtAttr(s, 16384, (SQLPOINTER)1, 0);
        printf("> %s\n", f[0]);
        if (strcmp(f[0], "tables") == 0 && n == 5)
            rc = SQLTables(s, arg(f[1]), SQL_NTS, arg(f[2]), SQL_NTS, arg(f[3]), SQL_NTS,
                           arg(f[4]), SQL_NTS);
        else if (strcmp(f[0], "columns") == 0 && n == 3)
            rc = SQLColumns(s, NULL, 0, NULL, 0, arg(f[1]), SQL_NTS, arg(f[2]), SQL_NTS);
        else if (strcmp(f[0], "special") == 0 && n == 3)
            rc = SQLSpecialColumns(s, (SQLUSMALLINT)atoi(f[1]), NULL, 0, NULL, 0, arg(f[2]),
                                   SQL_NTS, SQL_SCOPE_SESSION, SQL_NULLABLE);
        else if (strcmp(f[0], "typeinfo") == 0 && n == 2)
            rc = SQLGetTypeInfo(s, (SQLSMALLINT)atoi(f[1]));
        else if (strcmp(f[0], "primary") == 0 && n == 2)
            rc = SQLPrimaryKeys(s, NULL, 0, NULL, 0, arg(f[1]), SQL_NTS);
        else
            printf("unknown call\n");
        show(f[0], s, rc);
        if (SQL_SUCCEEDED(rc))
            rows(s);
        SQLFreeHandle(SQL_HANDLE_STMT, s);
    }
    if (dbc2) {
        SQLDisconnect(dbc2);
        SQLFreeHandle(SQL_HANDLE_DBC, dbc2);
    }
    SQLDisconnect(dbc);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_ENV, env);
    return 0;
}
