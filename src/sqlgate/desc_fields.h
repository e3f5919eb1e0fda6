// Reading and writing descriptor fields and records, over the three descriptor forms: the
// application descriptors (explicit ones, a statement's ARD and APD) hold what the application
// bound; the IRD is filled from the prepared statement and answered through the type
// attributes of each column's engine type; the IPD holds what the application declared about
// its parameters.  The exported names are declared by unixODBC's headers; each export forwards
// to its body here.
#pragma once

#include "platform/api.h"
#include "sqlgate/odbc_headers.h"

SQLRETURN SQLGetDescFieldBody(SQLHDESC desc, SQLSMALLINT record, SQLSMALLINT field,
                              SQLPOINTER value, SQLINTEGER buffer_length,
                              SQLINTEGER* string_length) ZORVA_ENTRY_BODY;
SQLRETURN SQLGetDescFieldWBody(SQLHDESC desc, SQLSMALLINT record, SQLSMALLINT field,
                               SQLPOINTER value, SQLINTEGER buffer_length,
                               SQLINTEGER* string_length) ZORVA_ENTRY_BODY;
SQLRETURN SQLSetDescFieldBody(SQLHDESC desc, SQLSMALLINT record, SQLSMALLINT field,
                              SQLPOINTER value, SQLINTEGER buffer_length) ZORVA_ENTRY_BODY;
SQLRETURN SQLSetDescFieldWBody(SQLHDESC desc, SQLSMALLINT record, SQLSMALLINT field,
                               SQLPOINTER value, SQLINTEGER buffer_length) ZORVA_ENTRY_BODY;

SQLRETURN SQLGetDescRecBody(SQLHDESC desc, SQLSMALLINT record, SQLCHAR* name,
                            SQLSMALLINT buffer_length, SQLSMALLINT* string_length,
                            SQLSMALLINT* type, SQLSMALLINT* subtype, SQLLEN* length,
                            SQLSMALLINT* precision, SQLSMALLINT* scale,
                            SQLSMALLINT* nullable) ZORVA_ENTRY_BODY;
SQLRETURN SQLGetDescRecWBody(SQLHDESC desc, SQLSMALLINT record, SQLWCHAR* name,
                             SQLSMALLINT buffer_length, SQLSMALLINT* string_length,
                             SQLSMALLINT* type, SQLSMALLINT* subtype, SQLLEN* length,
                             SQLSMALLINT* precision, SQLSMALLINT* scale,
                             SQLSMALLINT* nullable) ZORVA_ENTRY_BODY;
SQLRETURN SQLSetDescRecBody(SQLHDESC desc, SQLSMALLINT record, SQLSMALLINT type,
                            SQLSMALLINT subtype, SQLLEN length, SQLSMALLINT precision,
                            SQLSMALLINT scale, SQLPOINTER data, SQLLEN* string_length,
                            SQLLEN* indicator) ZORVA_ENTRY_BODY;
