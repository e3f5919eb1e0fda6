/* A plain ODBC application, linked with the driver manager: runs a query, fetches its first
 * row and reads column 1 with SQLGetData in pieces of a given size, printing what each call
 * answers and, at the end, the joined bytes in hexadecimal.
 * Usage: getdata_client CONNECTION-STRING SQL char|wchar|binary PIECE-BYTES */
#include <sql.h>
#include <sqlext.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

int main(int argc, char** argv) {
    SQLHENV env;
    SQLHDBC dbc;
    SQLHSTMT stmt;
    SQLRETURN rc;
    if (argc < 5)
        return 2;
    const char* kind = argv[3];
    const SQLSMALLINT c_type = strcmp(kind, "wchar") == 0    ? SQL_C_WCHAR
                               : strcmp(kind, "binary") == 0 ? SQL_C_BINARY
                                                             : SQL_C_CHAR;
    const size_t unit = c_type == SQL_C_WCHAR ? 2 : 1;
    const long piece = atol(argv[4]);
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, (SQLPOINTER)SQL_OV_ODBC3, 0);
    SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
    rc = SQLDriverConnect(dbc, NULL, (SQLCHAR*)argv[1], SQL_NTS, NULL, 0, NULL,
                          SQL_DRIVER_NOPROMPT);
    if (!SQL_SUCCEEDED(rc)) {
        printf("connect rc=%d\n", (int)rc);
        return 1;
    }
    SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt);
    rc = SQLExecDirect(stmt, (SQLCHAR*)argv[2], SQL_NTS);
    printf("execute rc=%d\n", (int)rc);
    rc = SQLFetch(stmt);
    printf("fetch rc=%d\n", (int)rc);
    unsigned char* buf = malloc((size_t)piece + 8);
    unsigned char joined[65536];
    size_t total = 0;
    for (int calls = 0; calls < 10000; ++calls) {
        SQLLEN ind = 0;
        memset(buf, 0xA5, (size_t)piece + 8);
        rc = SQLGetData(stmt, 1, c_type, buf, piece, &ind);
        SQLCHAR state[6] = "";
        SQLINTEGER native = 0;
        SQLSMALLINT length = 0;
        SQLCHAR text[256];
        if (rc == SQL_SUCCESS_WITH_INFO || rc == SQL_ERROR)
            SQLGetDiagRec(SQL_HANDLE_STMT, stmt, 1, state, &native, text, sizeof text, &length);
        printf("getdata rc=%d ind=%ld state=%s\n", (int)rc, (long)ind, (char*)state);
        if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO)
            break;
        size_t n;
        if (c_type == SQL_C_BINARY) {
            n = ind >= 0 && ind < piece ? (size_t)ind : (size_t)piece;
        } else {
            n = 0; /* up to the terminator */
            while (n + unit <= (size_t)piece && (buf[n] != 0 || (unit == 2 && buf[n + 1] != 0)))
                n += unit;
        }
        if (buf[piece] != 0xA5)
            printf("guard overwritten\n");
        if (total + n <= sizeof joined) {
            memcpy(joined + total, buf, n);
            total += n;
        }
        if (rc == SQL_SUCCESS)
            break;
    }
    printf("joined=");
    for (size_t i = 0; i < total; ++i)
        printf("%02x", joined[i]);
    printf("\n");
    free(buf);
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    SQLDisconnect(dbc);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_ENV, env);
    return 0;
}
