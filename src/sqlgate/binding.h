// Binding result columns: the application's buffers recorded in the statement's row
// descriptor.  The exported name is declared by unixODBC's headers; the export forwards to its
// body here.
#pragma once

#include "platform/api.h"
#include "sqlgate/odbc_headers.h"

SQLRETURN SQLBindColBody(SQLHSTMT stmt, SQLUSMALLINT column, SQLSMALLINT target_type,
                         SQLPOINTER target, SQLLEN buffer_length,
                         SQLLEN* indicator) ZORVA_ENTRY_BODY;
