// The seam to the value conversions: converters between the engine's value texts and the ODBC
// C types, chosen per column at each fetch and per output parameter, the readers of catalog
// columns, and the rendering of parameter values as engine literal text.
#pragma once

#include "sqlgate/convert/type_attrs.h"
#include "sqlgate/records.h"

#include <stdint.h>

struct QueryObject;

// The single argument of every converter, in this order.
struct ConvRequest {
    QueryObject* query; // null for output parameters
    HandleValue handle; // diagnostics are posted on it
    void* destination;  // the application's buffer (a staging buffer for output values)
    const void* source; // the value as the fetch delivers it for the engine type
    int32_t destination_length;
    int32_t scale;     // SQL_C_NUMERIC only
    int32_t precision; // SQL_C_NUMERIC only
    int32_t offset;    // position reached by earlier calls for the same value; 0 first
    int32_t written;   // set by the converter; the caller sets -1
};

// The result word of a converter.
constexpr int32_t kConvFailed = -1;       // diagnostic posted
constexpr int32_t kConvNoTotal = -2;      // filled, total length unknown
constexpr int32_t kConvNull = -3;         // SQL NULL
constexpr int32_t kConvMore = 0x40000000; // more of the value remains
constexpr int32_t kConvCut = 0x20000000;  // the value was cut
constexpr int32_t kConvLengthMask = 0x1FFFFFFF;

// ConverterFn and RowValueProducer are declared with the records (sqlgate/records.h): a
// producer receives the source value text of the current row (the column's constant when it
// has no source column), the statement's handle value and ConnModeFlags and an output buffer
// of 16 bytes, and returns the value text or null for NULL.
constexpr int kRowValueBufferSize = 16;

// Never fail: an unsupported pair yields a converter that posts index 28 (07006).
ConverterFn GetDataConverter(int16_t c_type, EngineTypeCode engine_type, int32_t utf8) noexcept;
ConverterFn ParamConverter(int16_t c_type, EngineTypeCode engine_type, int32_t utf8) noexcept;

// The C type SQL_C_DEFAULT stands for; 99 after an internal error.
int16_t DefaultCType(EngineTypeCode engine_type, HandleValue handle) noexcept;

// The octet length of one element of the record's C type; -1 after an internal error.
int32_t CTypeOctetLength(const AppDescRec* record, HandleValue handle) noexcept;

// The engine literal of an input parameter value (result word of ParamValueFn): its length in
// bits 0-25, bit 30 when it must be quoted; negative after a posted diagnostic.
uint32_t ParamToEngineText(char* dest, const void* value, int64_t length, const AppDescRec* app,
                           const IpdRec* impl, HandleValue handle, EngineTypeCode engine_type,
                           int32_t utf8) noexcept;
