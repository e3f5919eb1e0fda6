// The diagnostic entry points.  Their exported names are declared by unixODBC's headers; each
// export forwards to its body here (see ZORVA_ENTRY_BODY in platform/api.h).
#pragma once

#include "platform/api.h"
#include "sqlgate/odbc_headers.h"

SQLRETURN SQLGetDiagRecBody(SQLSMALLINT handle_type, SQLHANDLE handle, SQLSMALLINT record,
                            SQLCHAR* sqlstate, SQLINTEGER* native, SQLCHAR* message,
                            SQLSMALLINT buffer_length, SQLSMALLINT* text_length) ZORVA_ENTRY_BODY;
SQLRETURN SQLGetDiagRecWBody(SQLSMALLINT handle_type, SQLHANDLE handle, SQLSMALLINT record,
                             SQLWCHAR* sqlstate, SQLINTEGER* native, SQLWCHAR* message,
                             SQLSMALLINT buffer_length, SQLSMALLINT* text_length) ZORVA_ENTRY_BODY;
SQLRETURN SQLGetDiagFieldBody(SQLSMALLINT handle_type, SQLHANDLE handle, SQLSMALLINT record,
                              SQLSMALLINT identifier, SQLPOINTER info, SQLSMALLINT buffer_length,
                              SQLSMALLINT* string_length) ZORVA_ENTRY_BODY;
SQLRETURN SQLGetDiagFieldWBody(SQLSMALLINT handle_type, SQLHANDLE handle, SQLSMALLINT record,
                               SQLSMALLINT identifier, SQLPOINTER info, SQLSMALLINT buffer_length,
                               SQLSMALLINT* string_length) ZORVA_ENTRY_BODY;
