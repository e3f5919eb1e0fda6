// The descriptors of the driver: application descriptors (the ARD and APD every statement
// carries, and explicitly allocated ones), the implementation row descriptor (the description
// of a statement's result) and the implementation parameter descriptor.  Record arrays grow on
// demand in steps of four; types are set and decoded by the ODBC rules this driver supports.
#pragma once

#include "sqlgate/handle_registry.h"
#include "sqlgate/records.h"

#include <stdint.h>

constexpr int16_t kSqlCDefault = 99;
constexpr int32_t kAppDescMaxRecords = 256;

// Record counts; 0 or SQL_ERROR (-1) with the diagnostic posted on `handle`.  A negative
// count is refused with 07009 and changes nothing.
int32_t AppDescSetRecordCount(AppDesc* desc, int32_t count, HandleValue handle) noexcept;
int32_t DescSetRecordCount(void* ird, int32_t count, HandleValue handle) noexcept;
int32_t IpdSetRecordCount(Ipd* ipd, int32_t count, HandleValue handle) noexcept;

void AppDescInit(AppDesc* desc, uint16_t text_flags) noexcept;
void AppDescFree(AppDesc* desc) noexcept;
void AppDescRecReset(AppDescRec* rec) noexcept;
void IpdRecInit(IpdRec* rec) noexcept;

void StmtArdInit(StmtRecord* stmt) noexcept;
void StmtApdInit(StmtRecord* stmt) noexcept;
void StmtIrdInit(StmtRecord* stmt) noexcept;
void StmtIpdInit(StmtRecord* stmt) noexcept;
void StmtArdReset(StmtRecord* stmt) noexcept;
void StmtApdReset(StmtRecord* stmt) noexcept;
void StmtIrdReset(StmtRecord* stmt) noexcept;
void StmtIpdReset(StmtRecord* stmt) noexcept;

// The application descriptor in use, locked (unlock with HandleUnlock of its slot number):
// the explicit one when the statement names one (null when it cannot be locked), else the
// implicit one (a nested lock of the statement's slot).
AppDesc* StmtArd(StmtRecord* stmt) noexcept;
AppDesc* StmtApd(StmtRecord* stmt) noexcept;
// Associates an explicit descriptor (or, with 0 or the statement's own implicit one, goes back
// to the implicit one); 0 or SQL_ERROR.
int32_t StmtSetArd(StmtRecord* stmt, HandleValue desc, HandleValue handle) noexcept;
int32_t StmtSetApd(StmtRecord* stmt, HandleValue desc, HandleValue handle) noexcept;

// Type setters; a refused value posts on `handle` and leaves the record as it was.
void AppSetConciseType(AppDescRec* rec, int16_t c_type, HandleValue handle) noexcept;
void AppSetType(AppDescRec* rec, int16_t type, HandleValue handle) noexcept;
void AppSetIntervalCode(AppDescRec* rec, int16_t code, HandleValue handle) noexcept;
void IpdSetConciseType(IpdRec* rec, int16_t sql_type, int16_t* c_type, HandleValue handle) noexcept;
void IpdSetType(IpdRec* rec, int16_t type, HandleValue handle) noexcept;
void IpdSetIntervalCode(IpdRec* rec, int16_t code, HandleValue handle) noexcept;

// SQL_DESC_TYPE and SQL_DESC_DATETIME_INTERVAL_CODE from a stored concise type; either output
// may be null.
void AppTypeDecode(int16_t c_type, int16_t* verbose, int16_t* interval_code) noexcept;
void SqlTypeDecode(int16_t sql_type, int16_t* verbose, int16_t* interval_code) noexcept;

// The engine type a parameter travels with: 0, or -1 with state 36 posted.
int32_t IpdEngineType(const IpdRec* rec, int16_t* engine_type, HandleValue handle) noexcept;

// Fills the IRD from the prepared statement's result columns, once per preparation.
int16_t IrdDescribe(HandleValue statement) noexcept;
