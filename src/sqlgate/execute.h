// Preparing statements and the statement functions that have little to do on this read-only,
// forward-only data source without transactions; data sent at execution goes to the statement's
// parameter spool file (param_spool.h).  The exported names are declared by unixODBC's headers;
// each export forwards to its body here.
#pragma once

#include "platform/api.h"
#include "sqlgate/odbc_headers.h"

SQLRETURN SQLPrepareBody(SQLHSTMT stmt, SQLCHAR* text, SQLINTEGER length) ZORVA_ENTRY_BODY;
SQLRETURN SQLPrepareWBody(SQLHSTMT stmt, SQLWCHAR* text, SQLINTEGER length) ZORVA_ENTRY_BODY;
SQLRETURN SQLExecDirectBody(SQLHSTMT stmt, SQLCHAR* text, SQLINTEGER length) ZORVA_ENTRY_BODY;
SQLRETURN SQLExecDirectWBody(SQLHSTMT stmt, SQLWCHAR* text, SQLINTEGER length) ZORVA_ENTRY_BODY;
SQLRETURN SQLExecuteBody(SQLHSTMT stmt) ZORVA_ENTRY_BODY;
SQLRETURN SQLParamDataBody(SQLHSTMT stmt, SQLPOINTER* value) ZORVA_ENTRY_BODY;
SQLRETURN SQLPutDataBody(SQLHSTMT stmt, SQLPOINTER data, SQLLEN length) ZORVA_ENTRY_BODY;
SQLRETURN SQLRowCountBody(SQLHSTMT stmt, SQLLEN* count) ZORVA_ENTRY_BODY;
SQLRETURN SQLMoreResultsBody(SQLHSTMT stmt) ZORVA_ENTRY_BODY;
SQLRETURN SQLCloseCursorBody(SQLHSTMT stmt) ZORVA_ENTRY_BODY;
SQLRETURN SQLCancelBody(SQLHSTMT stmt) ZORVA_ENTRY_BODY;
SQLRETURN SQLEndTranBody(SQLSMALLINT type, SQLHANDLE handle,
                         SQLSMALLINT completion) ZORVA_ENTRY_BODY;
