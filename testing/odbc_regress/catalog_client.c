/* The catalog client: runs catalog calls read from standard input, one a line, and prints what
 * the application sees (return code, diagnostic states, column names, every value by
 * SQLGetData as text; NULL as "-", bytes outside ASCII as \xNN).
 * Usage: catalog_client CONNECTION-STRING < calls
 * A call is its name and its arguments separated by "|"; "-" is a null argument:
 *   tables|CATALOG|SCHEMA|TABLE|TYPES   columns|TABLE|COLUMN   special|TYPE|TABLE
 *   typeinfo|TYPE   primary|TABLE   jdbc (the extended catalog columns from then on)
 *   statistics|TABLE|UNIQUE   foreign|PKTABLE|FKTABLE   procedures|PATTERN
 *   proccolumns|PROCEDURE|COLUMN   tableprivs|TABLE   colprivs|TABLE|COLUMN
 *   second (a second connection with the same string, used from then on)
 *   wide (the W entry points from then on, the UTF-8 arguments passed as UTF-16)
 * A line starting with "#" is copied to the output. */
#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static SQLHENV env;
static SQLHDBC dbc, dbc2, cur;
static int jdbc, wide;

/* UTF-16 copies of the arguments of one call (characters of the Basic Multilingual Plane). */
static SQLWCHAR wargs[6][256];

static SQLWCHAR* warg(int i, const char* a) {
    const unsigned char* p = (const unsigned char*)a;
    int n = 0;
    if (!a)
        return NULL;
    while (*p && n < 255) {
        unsigned c = *p++;
        if (c >= 0xE0 && p[0] && p[1]) {
            c = ((c & 0x0F) << 12) | ((p[0] & 0x3F) << 6) | (p[1] & 0x3F);
            p += 2;
        } else if (c >= 0xC0 && p[0]) {
            c = ((c & 0x1F) << 6) | (p[0] & 0x3F);
            p += 1;
        }
        wargs[i][n++] = (SQLWCHAR)c;
    }
    wargs[i][n] = 0;
    return wargs[i];
}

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
        if (strcmp(line, "wide") == 0) {
            wide = 1;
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
#define A(i) arg(f[i])
#define W(i) warg(i, (const char*)arg(f[i]))
        if (strcmp(f[0], "tables") == 0 && n == 5)
            rc = wide ? SQLTablesW(s, W(1), SQL_NTS, W(2), SQL_NTS, W(3), SQL_NTS, W(4), SQL_NTS)
                      : SQLTables(s, A(1), SQL_NTS, A(2), SQL_NTS, A(3), SQL_NTS, A(4), SQL_NTS);
        else if (strcmp(f[0], "columns") == 0 && n == 3)
            rc = wide ? SQLColumnsW(s, NULL, 0, NULL, 0, W(1), SQL_NTS, W(2), SQL_NTS)
                      : SQLColumns(s, NULL, 0, NULL, 0, A(1), SQL_NTS, A(2), SQL_NTS);
        else if (strcmp(f[0], "special") == 0 && n == 3)
            rc = wide ? SQLSpecialColumnsW(s, (SQLUSMALLINT)atoi(f[1]), NULL, 0, NULL, 0, W(2),
                                           SQL_NTS, SQL_SCOPE_SESSION, SQL_NULLABLE)
                      : SQLSpecialColumns(s, (SQLUSMALLINT)atoi(f[1]), NULL, 0, NULL, 0, A(2),
                                          SQL_NTS, SQL_SCOPE_SESSION, SQL_NULLABLE);
        else if (strcmp(f[0], "typeinfo") == 0 && n == 2)
            rc = wide ? SQLGetTypeInfoW(s, (SQLSMALLINT)atoi(f[1]))
                      : SQLGetTypeInfo(s, (SQLSMALLINT)atoi(f[1]));
        else if (strcmp(f[0], "primary") == 0 && n == 2)
            rc = wide ? SQLPrimaryKeysW(s, NULL, 0, NULL, 0, W(1), SQL_NTS)
                      : SQLPrimaryKeys(s, NULL, 0, NULL, 0, A(1), SQL_NTS);
        else if (strcmp(f[0], "statistics") == 0 && n == 3)
            rc = wide ? SQLStatisticsW(s, NULL, 0, NULL, 0, W(1), SQL_NTS,
                                       (SQLUSMALLINT)atoi(f[2]), SQL_QUICK)
                      : SQLStatistics(s, NULL, 0, NULL, 0, A(1), SQL_NTS,
                                      (SQLUSMALLINT)atoi(f[2]), SQL_QUICK);
        else if (strcmp(f[0], "foreign") == 0 && n == 3)
            rc = wide ? SQLForeignKeysW(s, NULL, 0, NULL, 0, W(1), SQL_NTS, NULL, 0, NULL, 0, W(2),
                                        SQL_NTS)
                      : SQLForeignKeys(s, NULL, 0, NULL, 0, A(1), SQL_NTS, NULL, 0, NULL, 0, A(2),
                                       SQL_NTS);
        else if (strcmp(f[0], "procedures") == 0 && n == 2)
            rc = wide ? SQLProceduresW(s, NULL, 0, NULL, 0, W(1), SQL_NTS)
                      : SQLProcedures(s, NULL, 0, NULL, 0, A(1), SQL_NTS);
        else if (strcmp(f[0], "proccolumns") == 0 && n == 3)
            rc = wide ? SQLProcedureColumnsW(s, NULL, 0, NULL, 0, W(1), SQL_NTS, W(2), SQL_NTS)
                      : SQLProcedureColumns(s, NULL, 0, NULL, 0, A(1), SQL_NTS, A(2), SQL_NTS);
        else if (strcmp(f[0], "tableprivs") == 0 && n == 2)
            rc = wide ? SQLTablePrivilegesW(s, NULL, 0, NULL, 0, W(1), SQL_NTS)
                      : SQLTablePrivileges(s, NULL, 0, NULL, 0, A(1), SQL_NTS);
        else if (strcmp(f[0], "colprivs") == 0 && n == 3)
            rc = wide ? SQLColumnPrivilegesW(s, NULL, 0, NULL, 0, W(1), SQL_NTS, W(2), SQL_NTS)
                      : SQLColumnPrivileges(s, NULL, 0, NULL, 0, A(1), SQL_NTS, A(2), SQL_NTS);
#undef A
#undef W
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
