// Environment and statement attributes.  The environment keeps only the ODBC version's effect
// on its connections; statement attributes map onto the statement record and its descriptors,
// accept only a forward-only, read-only cursor and refuse what the engine cannot do.  The
// exported names are declared by unixODBC's headers; each export forwards to its body here.
#pragma once

#include "platform/api.h"
#include "sqlgate/odbc_headers.h"

// The driver's own statement attribute: the catalog functions' extended result columns.
constexpr SQLINTEGER kStmtAttrExtendedCatalog = 16384;

SQLRETURN SQLGetEnvAttrBody(SQLHENV env, SQLINTEGER attribute, SQLPOINTER value,
                            SQLINTEGER buffer_length, SQLINTEGER* string_length) ZORVA_ENTRY_BODY;
SQLRETURN SQLSetEnvAttrBody(SQLHENV env, SQLINTEGER attribute, SQLPOINTER value,
                            SQLINTEGER string_length) ZORVA_ENTRY_BODY;
SQLRETURN SQLGetStmtAttrBody(SQLHSTMT stmt, SQLINTEGER attribute, SQLPOINTER value,
                             SQLINTEGER buffer_length, SQLINTEGER* string_length) ZORVA_ENTRY_BODY;
SQLRETURN SQLGetStmtAttrWBody(SQLHSTMT stmt, SQLINTEGER attribute, SQLPOINTER value,
                              SQLINTEGER buffer_length, SQLINTEGER* string_length) ZORVA_ENTRY_BODY;
SQLRETURN SQLSetStmtAttrBody(SQLHSTMT stmt, SQLINTEGER attribute, SQLPOINTER value,
                             SQLINTEGER string_length) ZORVA_ENTRY_BODY;
SQLRETURN SQLSetStmtAttrWBody(SQLHSTMT stmt, SQLINTEGER attribute, SQLPOINTER value,
                              SQLINTEGER string_length) ZORVA_ENTRY_BODY;
