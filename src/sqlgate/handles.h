// Handle allocation and release: environments, connections, statements and explicit
// descriptors, the lists a connection keeps of its statements and descriptors, and the steps
// of closing, unbinding, resetting and destroying a statement.  Lock order: parent before
// child; destroying a statement holds it and only tries its connection without waiting.
#pragma once

#include "platform/api.h"
#include "sqlgate/odbc_headers.h"
#include "sqlgate/records.h"

SQLRETURN SQLAllocHandleBody(SQLSMALLINT type, SQLHANDLE input, SQLHANDLE* output) ZORVA_ENTRY_BODY;
SQLRETURN SQLFreeHandleBody(SQLSMALLINT type, SQLHANDLE handle) ZORVA_ENTRY_BODY;
SQLRETURN SQLFreeStmtBody(SQLHSTMT statement, SQLUSMALLINT option) ZORVA_ENTRY_BODY;

// Closes the statement's result; the record is locked by the caller (so are the others).
void StmtCloseCursor(StmtRecord* stmt) noexcept;
// Drops every column binding.
void StmtUnbindColumns(StmtRecord* stmt) noexcept;
// Drops every parameter binding; a handle value of 0 only logs failures.
SQLRETURN StmtResetParams(StmtRecord* stmt, HandleValue handle) noexcept;
// The full release of a locked statement; afterwards the caller must not unlock it.
void StmtDestroy(StmtRecord* stmt) noexcept;
// True, with 08003 posted on it, for a statement made on a connection that was not connected:
// it has no engine, so every operation on it is refused but its release and the reading of
// its diagnostics and attributes (its descriptors' handles among them).  The statement is
// locked by the caller.
bool StmtRefusedUnconnected(StmtRecord* stmt, int line) noexcept;
// A connection's release takes its statements and explicit descriptors with it.
void ConnFreeStatements(DbcRecord* dbc) noexcept;
void ConnFreeDescriptors(DbcRecord* dbc) noexcept;
