/* A plain ODBC application, linked with the driver manager: binds input, input-output and
 * output parameters of a procedure call, then sends two parameters as data at execution in
 * pieces, printing what each call answers.  Usage: param_client CONNECTION-STRING */
#include <sql.h>
#include <sqlext.h>

#include <stdio.h>
#include <string.h>

static void diag(const char* what, SQLSMALLINT type, SQLHANDLE h, SQLRETURN rc) {
    SQLCHAR state[6] = "";
    SQLCHAR text[512] = "";
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    if (rc != SQL_SUCCESS && rc != SQL_NEED_DATA &&
        SQLGetDiagRec(type, h, 1, state, &native, text, sizeof text, &length) != SQL_SUCCESS)
        state[0] = 0;
    printf("%s rc=%d state=%s\n", what, (int)rc, (char*)state);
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
    rc =
        SQLDriverConnect(dbc, NULL, (SQLCHAR*)argv[1], SQL_NTS, NULL, 0, NULL, SQL_DRIVER_NOPROMPT);
    diag("connect", SQL_HANDLE_DBC, dbc, rc);
    if (!SQL_SUCCEEDED(rc))
        return 1;
    SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt);

    /* Input, input-output and output parameters of a call. */
    {
        char in[] = "wejscie";
        char inout[16] = "abc";
        SQLINTEGER out = 0;
        SQLLEN in_len = SQL_NTS, inout_len = SQL_NTS, out_len = 0;
        SQLSMALLINT count = -1;
        rc = SQLPrepare(stmt, (SQLCHAR*)"CALL P(?,?,?)", SQL_NTS);
        diag("prepare", SQL_HANDLE_STMT, stmt, rc);
        rc = SQLNumParams(stmt, &count);
        printf("params rc=%d count=%d\n", (int)rc, (int)count);
        SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 20, 0, in, 0, &in_len);
        SQLBindParameter(stmt, 2, SQL_PARAM_INPUT_OUTPUT, SQL_C_CHAR, SQL_VARCHAR, 5, 0, inout,
                         sizeof inout, &inout_len);
        rc = SQLBindParameter(stmt, 3, SQL_PARAM_OUTPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &out, 0,
                              &out_len);
        diag("bind", SQL_HANDLE_STMT, stmt, rc);
        rc = SQLExecute(stmt);
        diag("execute", SQL_HANDLE_STMT, stmt, rc);
        printf("inout=%s length=%ld out=%d length=%ld\n", inout, (long)inout_len, (int)out,
               (long)out_len);
        SQLFreeStmt(stmt, SQL_RESET_PARAMS);
    }

    /* Data at execution: the first and third markers in pieces. */
    {
        static char first[] = "first", third[] = "third";
        SQLINTEGER second = 7;
        SQLLEN at_exec = SQL_DATA_AT_EXEC, len_at_exec = SQL_LEN_DATA_AT_EXEC(0);
        SQLPOINTER token = NULL;
        SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 20, 0, first, 0,
                         &at_exec);
        SQLBindParameter(stmt, 2, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &second, 0, NULL);
        SQLBindParameter(stmt, 3, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 20, 0, third, 0,
                         &len_at_exec);
        rc = SQLExecDirect(stmt, (SQLCHAR*)"SELECT * FROM T WHERE A=? AND B=? AND C=?", SQL_NTS);
        diag("execdirect", SQL_HANDLE_STMT, stmt, rc);
        while (rc == SQL_NEED_DATA) {
            rc = SQLParamData(stmt, &token);
            diag("paramdata", SQL_HANDLE_STMT, stmt, rc);
            if (rc != SQL_NEED_DATA)
                break;
            printf("token=%s\n", token == first ? "first" : token == third ? "third" : "other");
            if (token == first) {
                SQLPutData(stmt, "Ala ", SQL_NTS);
                SQLPutData(stmt, "ma kota", 7);
            } else {
                rc = SQLPutData(stmt, "12", 2);
                SQLPutData(stmt, "34", 2);
                diag("putdata", SQL_HANDLE_STMT, stmt, rc);
                rc = SQL_NEED_DATA;
            }
        }
        SQLFreeStmt(stmt, SQL_CLOSE);
    }
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    SQLDisconnect(dbc);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_ENV, env);
    return 0;
}
