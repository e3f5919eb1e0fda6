// Connection attributes: fixed answers for the transaction, access and asynchronous attributes,
// the values that match them accepted, time-outs, tracing, translation and packet settings
// refused, the connection's database as its current catalog (only confirmed, never switched),
// the liveness of its engine, and two flags of the connection (SQL_ATTR_ANSI_APP,
// SQL_ATTR_METADATA_ID).  The exported names are declared by unixODBC's headers; each export
// forwards to its body here.
#pragma once

#include "platform/api.h"
#include "sqlgate/odbc_headers.h"

SQLRETURN SQLGetConnectAttrBody(SQLHDBC dbc, SQLINTEGER attribute, SQLPOINTER value,
                                SQLINTEGER buffer_length,
                                SQLINTEGER* string_length) ZORVA_ENTRY_BODY;
SQLRETURN SQLGetConnectAttrWBody(SQLHDBC dbc, SQLINTEGER attribute, SQLPOINTER value,
                                 SQLINTEGER buffer_length,
                                 SQLINTEGER* string_length) ZORVA_ENTRY_BODY;
SQLRETURN SQLSetConnectAttrBody(SQLHDBC dbc, SQLINTEGER attribute, SQLPOINTER value,
                                SQLINTEGER string_length) ZORVA_ENTRY_BODY;
SQLRETURN SQLSetConnectAttrWBody(SQLHDBC dbc, SQLINTEGER attribute, SQLPOINTER value,
                                 SQLINTEGER string_length) ZORVA_ENTRY_BODY;
