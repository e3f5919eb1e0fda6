// Connecting and disconnecting: the keys of a connect completed from the data source and
// defaults and checked, the data-source dialog when they are incomplete or the application asks
// for it, the engine opened (or shared) through the engine-context pool, and the completed
// connection string.  The exported names are declared by unixODBC's headers; each export
// forwards to its body here (see ZORVA_ENTRY_BODY in platform/api.h).
#pragma once

#include "platform/api.h"
#include "sqlgate/conn_string.h"
#include "sqlgate/odbc_headers.h"
#include "sqlgate/records.h"

#include <stdint.h>

// Completes and checks `keys` (EX_MAZOVIA values), shows the dialog when it must, opens the
// engine.  Returns 0, -1 (SQL_ERROR, diagnostics posted on the connection) or the dialog's
// result (100 when the user cancelled).  With `output`, *output receives the completed string
// (EX_MAZOVIA, from the private heap, the caller's to free).
int32_t ConnectDsn(HandleValue handle, DbcRecord* dbc, void* window, ConnStrKeys* keys,
                   char** output, int32_t completion) noexcept;

// 1 when `text` (`length` bytes) is a positive decimal number that fits 32 bits, its value in
// *port; else 0.
int32_t ParsePortNumber(const char* text, int32_t length, uint32_t* port) noexcept;

// 0 the engine answered, 100 the wait for its turn ran out after `seconds` (it stayed busy),
// -1 another failure (posted; a lost server among them), -2 an invalid handle.
int32_t OdbcConnectIsValid(HandleValue handle, int32_t seconds) noexcept;

SQLRETURN SQLConnectBody(SQLHDBC dbc, SQLCHAR* dsn, SQLSMALLINT dsn_length, SQLCHAR* uid,
                         SQLSMALLINT uid_length, SQLCHAR* pwd,
                         SQLSMALLINT pwd_length) ZORVA_ENTRY_BODY;
SQLRETURN SQLConnectWBody(SQLHDBC dbc, SQLWCHAR* dsn, SQLSMALLINT dsn_length, SQLWCHAR* uid,
                          SQLSMALLINT uid_length, SQLWCHAR* pwd,
                          SQLSMALLINT pwd_length) ZORVA_ENTRY_BODY;
SQLRETURN SQLDriverConnectBody(SQLHDBC dbc, SQLHWND window, SQLCHAR* in, SQLSMALLINT in_length,
                               SQLCHAR* out, SQLSMALLINT out_size, SQLSMALLINT* out_length,
                               SQLUSMALLINT completion) ZORVA_ENTRY_BODY;
SQLRETURN SQLDriverConnectWBody(SQLHDBC dbc, SQLHWND window, SQLWCHAR* in,
                                SQLSMALLINT in_length, SQLWCHAR* out, SQLSMALLINT out_size,
                                SQLSMALLINT* out_length, SQLUSMALLINT completion) ZORVA_ENTRY_BODY;
SQLRETURN SQLDisconnectBody(SQLHDBC dbc) ZORVA_ENTRY_BODY;
