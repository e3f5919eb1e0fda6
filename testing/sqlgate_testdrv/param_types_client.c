/* A plain ODBC application, linked with the driver manager: binds one input parameter of each
 * C type in turn to statements whose marker stands for a text, an integer, a real, a date or a
 * time, executes each and prints what binding and execution answer.  Usage:
 * param_types_client CONNECTION-STRING */
#include <sql.h>
#include <sqlext.h>

#include <stdio.h>
#include <string.h>

static const char* state_of(SQLHSTMT stmt, SQLRETURN rc) {
    static SQLCHAR state[6];
    SQLCHAR text[512];
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    state[0] = 0;
    if (rc != SQL_SUCCESS &&
        SQLGetDiagRec(SQL_HANDLE_STMT, stmt, 1, state, &native, text, sizeof text, &length) !=
            SQL_SUCCESS)
        state[0] = 0;
    return (const char*)state;
}

static SQLHSTMT stmt;

/* Binds the value as parameter 1 and runs `sql`. */
static void one(const char* name, const char* sql, SQLSMALLINT c_type, SQLSMALLINT sql_type,
                SQLULEN column_size, void* value, SQLLEN buffer_length, SQLLEN* indicator) {
    SQLRETURN rc = SQLPrepare(stmt, (SQLCHAR*)sql, SQL_NTS);
    if (!SQL_SUCCEEDED(rc)) {
        printf("%s prepare rc=%d state=%s\n", name, (int)rc, state_of(stmt, rc));
        return;
    }
    rc = SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, c_type, sql_type, column_size, 0, value,
                          buffer_length, indicator);
    printf("%s bind rc=%d state=%s", name, (int)rc, state_of(stmt, rc));
    if (SQL_SUCCEEDED(rc)) {
        rc = SQLExecute(stmt);
        printf(" execute rc=%d state=%s", (int)rc, state_of(stmt, rc));
    }
    printf("\n");
    SQLFreeStmt(stmt, SQL_CLOSE);
    SQLFreeStmt(stmt, SQL_RESET_PARAMS);
}

int main(int argc, char** argv) {
    SQLHENV env;
    SQLHDBC dbc;
    SQLRETURN rc;
    if (argc < 2)
        return 2;
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, (SQLPOINTER)SQL_OV_ODBC3, 0);
    SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
    rc = SQLDriverConnect(dbc, NULL, (SQLCHAR*)argv[1], SQL_NTS, NULL, 0, NULL,
                          SQL_DRIVER_NOPROMPT);
    printf("connect rc=%d\n", (int)rc);
    if (!SQL_SUCCEEDED(rc))
        return 1;
    SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt);

    const char* text = "SELECT * FROM T WHERE NAME=?";
    const char* integer = "SELECT * FROM T WHERE ID=?";
    const char* real = "SELECT * FROM T WHERE PRICE=?";
    const char* date = "SELECT * FROM T WHERE DAY=?";
    const char* time = "SELECT * FROM T WHERE AT=?";
    SQLLEN nts = SQL_NTS, null = SQL_NULL_DATA;
    {
        char v[] = "O'Brien\\x";
        one("char", text, SQL_C_CHAR, SQL_VARCHAR, 20, v, 0, &nts);
    }
    {
        /* "zażółć" in UTF-16 */
        SQLWCHAR v[] = {'z', 'a', 0x17C, 0xF3, 0x142, 0x107, 0};
        one("wchar", text, SQL_C_WCHAR, SQL_WVARCHAR, 20, v, 0, &nts);
    }
    {
        char v[] = "1);x";
        one("char for an integer", integer, SQL_C_CHAR, SQL_VARCHAR, 20, v, 0, &nts);
    }
    {
        char v[] = "12";
        one("char declared integer", text, SQL_C_CHAR, SQL_INTEGER, 0, v, 0, &nts);
    }
    {
        SQLINTEGER v = -5;
        one("long", integer, SQL_C_LONG, SQL_INTEGER, 0, &v, 0, NULL);
        one("long as text", text, SQL_C_LONG, SQL_VARCHAR, 10, &v, 0, NULL);
    }
    {
        SQLSMALLINT v = -32768;
        one("short", integer, SQL_C_SSHORT, SQL_INTEGER, 0, &v, 0, NULL);
    }
    {
        SQLSCHAR v = -7;
        one("tinyint", integer, SQL_C_STINYINT, SQL_INTEGER, 0, &v, 0, NULL);
    }
    {
        SQLCHAR v = 200;
        one("utinyint", integer, SQL_C_UTINYINT, SQL_INTEGER, 0, &v, 0, NULL);
    }
    {
        SQLUSMALLINT v = 65535;
        one("ushort", integer, SQL_C_USHORT, SQL_INTEGER, 0, &v, 0, NULL);
    }
    {
        SQLUINTEGER v = 4000000000u;
        one("ulong", real, SQL_C_ULONG, SQL_DOUBLE, 0, &v, 0, NULL);
    }
    {
        SQLCHAR v = 1;
        one("bit", integer, SQL_C_BIT, SQL_INTEGER, 0, &v, 0, NULL);
    }
    {
        SQLDOUBLE v = 0.25;
        one("double", real, SQL_C_DOUBLE, SQL_DOUBLE, 0, &v, 0, NULL);
        v = 100.0;
        one("double 100", real, SQL_C_DOUBLE, SQL_DOUBLE, 0, &v, 0, NULL);
    }
    {
        SQLREAL v = 1.5f;
        one("float", real, SQL_C_FLOAT, SQL_DOUBLE, 0, &v, 0, NULL);
    }
    {
        SQL_DATE_STRUCT v = {2024, 1, 31};
        one("date", date, SQL_C_TYPE_DATE, SQL_TYPE_DATE, 0, &v, 0, NULL);
        v.month = 13;
        one("date month 13", date, SQL_C_TYPE_DATE, SQL_TYPE_DATE, 0, &v, 0, NULL);
        one("null date", date, SQL_C_TYPE_DATE, SQL_TYPE_DATE, 0, &v, 0, &null);
    }
    {
        SQL_TIME_STRUCT v = {10, 20, 30};
        one("time", time, SQL_C_TYPE_TIME, SQL_TYPE_TIME, 0, &v, 0, NULL);
        one("time as text", text, SQL_C_TYPE_TIME, SQL_VARCHAR, 8, &v, 0, NULL);
    }
    {
        SQL_TIMESTAMP_STRUCT v = {2024, 1, 31, 10, 20, 30, 0};
        one("timestamp", date, SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, 0, &v, 0, NULL);
    }
    {
        SQL_INTERVAL_STRUCT v;
        memset(&v, 0, sizeof v);
        v.interval_type = SQL_IS_HOUR_TO_SECOND;
        v.interval_sign = SQL_TRUE;
        v.intval.day_second.hour = 1;
        v.intval.day_second.minute = 30;
        one("interval", time, SQL_C_INTERVAL_HOUR_TO_SECOND, SQL_TYPE_TIME, 0, &v, 0, NULL);
    }
    {
        char v[] = "x";
        one("null char", text, SQL_C_CHAR, SQL_VARCHAR, 20, v, 0, &null);
        one("null char for an integer", integer, SQL_C_CHAR, SQL_VARCHAR, 20, v, 0, &null);
    }
    {
        SQL_NUMERIC_STRUCT v;
        memset(&v, 0, sizeof v);
        one("numeric", real, SQL_C_NUMERIC, SQL_NUMERIC, 10, &v, 0, NULL);
    }
    {
        char v[] = "ab";
        SQLLEN two = 2;
        one("binary", text, SQL_C_BINARY, SQL_VARBINARY, 2, v, 2, &two);
    }
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    SQLDisconnect(dbc);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_ENV, env);
    return 0;
}
