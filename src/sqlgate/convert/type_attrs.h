// The attributes of the engine's types as ODBC reports them: SQL types, sizes, lengths and the
// catalog's type properties.  None allocates, locks or keeps state; an unknown code posts
// index 36 on the handle and gives the error result named.  Every function reads only the low
// 16 bits of a code, as a signed number.  "None" is a null pointer (TypeName, TypeLiteralAffix,
// TypeDecimalDigits, TypeNumPrecRadix, TypeUnsigned).
#pragma once

#include "sqlgate/handle_registry.h"
#include "sqlgate/records.h"

#include <stdint.h>

// The 16-bit kind of a column, parameter or catalog entry: 0 to 0x3FFF a text of that many
// characters, 0x4000 + n a text reported as narrow to every application, the codes below.
typedef int16_t EngineTypeCode;
constexpr EngineTypeCode kEngineUnknown = -1;
constexpr EngineTypeCode kEngineReference = -2; // catalog table only
constexpr EngineTypeCode kEngineText16 = -3;    // catalog table only
constexpr EngineTypeCode kEngineSmallint = -4;
constexpr EngineTypeCode kEngineInteger = -5;
constexpr EngineTypeCode kEngineReal = -6;
constexpr EngineTypeCode kEngineTextDeclared = -7; // catalog table only
constexpr EngineTypeCode kEngineDate = -8;
constexpr EngineTypeCode kEngineTime = -9;
constexpr EngineTypeCode kEngineBlob = -10;
constexpr EngineTypeCode kEngineSysMemo = -11;
constexpr EngineTypeCode kEngineIdTime = -12;
constexpr EngineTypeCode kEngineIdAdd = -13;
constexpr EngineTypeCode kEngineIdPut = -14;

// The mode bits a statement copies from its connection: DBC_ODBC2 (ODBC 2 date and time
// codes), DBC_UTF8 (texts in UTF-8), DBC_NOT_ANSI_APP (a wide-character application: wide SQL
// types) and DBC_UTF8X3 (text sizes reported tripled), as records.h names them.
typedef uint16_t ConnModeFlags;

void TypeToSqlType(EngineTypeCode code, int32_t* concise, int32_t* verbose, int32_t* subcode,
                   HandleValue handle, ConnModeFlags flags) noexcept;
const char* TypeName(EngineTypeCode code, HandleValue handle) noexcept;
int32_t TypeColumnSize(EngineTypeCode code, HandleValue handle) noexcept;
int32_t TypeColumnSizeX3(EngineTypeCode code, HandleValue handle) noexcept;
int32_t TypeLength(EngineTypeCode code, HandleValue handle) noexcept;
int32_t TypeLengthX3(EngineTypeCode code, HandleValue handle) noexcept;
int32_t TypeOctetLength(EngineTypeCode code, HandleValue handle) noexcept;
int32_t TypeOctetLengthW(EngineTypeCode code, HandleValue handle) noexcept;
int32_t TypeOctetLengthUtf8(EngineTypeCode code, HandleValue handle) noexcept;
int32_t TypeBufferLength(int32_t length_or_kind, HandleValue handle) noexcept;
int32_t TypeBufferLengthW(int32_t length_or_kind, HandleValue handle) noexcept;
int32_t TypeBufferLengthUtf8(int32_t length_or_kind, HandleValue handle) noexcept;
const int32_t* TypeDecimalDigits(EngineTypeCode code, HandleValue handle) noexcept;
const int32_t* TypeNumPrecRadix(EngineTypeCode code, HandleValue handle) noexcept;
int32_t TypeNullable(EngineTypeCode code, HandleValue handle) noexcept;
const char* TypeLiteralAffix(EngineTypeCode code, HandleValue handle) noexcept;
int32_t TypeCaseSensitive(EngineTypeCode code, HandleValue handle) noexcept;
int32_t TypeSearchable(EngineTypeCode code, HandleValue handle) noexcept;
const int32_t* TypeUnsigned(EngineTypeCode code, HandleValue handle) noexcept;
int32_t TypePrecision(EngineTypeCode code, HandleValue handle) noexcept;
int32_t TypeScale(EngineTypeCode code, HandleValue handle) noexcept;
const char* SqlTypeToEngineCodes(int32_t sql_type) noexcept;
