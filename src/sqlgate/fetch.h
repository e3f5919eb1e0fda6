// Fetching rows and getting data: the forward-only fetches deliver the bound columns of each
// row of a block into the application's buffers through the converter chosen per column at
// each fetch; SQLGetData delivers one column of the current row, long values in pieces.  All
// go through RowFetch.  The exported names are declared by unixODBC's headers; each export
// forwards to its body here.
#pragma once

#include "platform/api.h"
#include "sqlgate/odbc_headers.h"
#include "sqlgate/records.h"

#include <stdint.h>

// RowFetch mode bits.
constexpr int kFetchKeepGetData = 1; // keep the columns' SQLGetData state
constexpr int kFetchPieces = 2;      // record piece positions
constexpr int kFetchCurrent = 4;     // convert the current row instead of fetching a new one
constexpr int kFetchOdbc2 = 8;       // block fetch of ODBC 2 (SQLExtendedFetch rules)

// Fetches `rows` rows (or converts the current one) into the ARD's buffers.
SQLRETURN RowFetch(StmtRecord* stmt, HandleValue handle, int mode, int32_t rows,
                   AppDesc* ard) noexcept;

SQLRETURN SQLFetchBody(SQLHSTMT stmt) ZORVA_ENTRY_BODY;
SQLRETURN SQLFetchScrollBody(SQLHSTMT stmt, SQLSMALLINT orientation,
                             SQLLEN offset) ZORVA_ENTRY_BODY;
SQLRETURN SQLExtendedFetchBody(SQLHSTMT stmt, SQLUSMALLINT orientation, SQLLEN offset,
                               SQLULEN* row_count, SQLUSMALLINT* row_status) ZORVA_ENTRY_BODY;
SQLRETURN SQLGetDataBody(SQLHSTMT stmt, SQLUSMALLINT column, SQLSMALLINT target_type,
                         SQLPOINTER target, SQLLEN buffer_length,
                         SQLLEN* indicator) ZORVA_ENTRY_BODY;
