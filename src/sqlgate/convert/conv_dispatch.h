// The choice of converter for each pair of C type and engine type, for fetched values and for
// the returned texts of output parameters, and the converter of every pair that has none.
// GetDataConverter, ParamConverter, DefaultCType and CTypeOctetLength are declared in
// sqlgate/convert/convert.h.
#pragma once

#include "sqlgate/convert/convert.h"

#include <stdint.h>

// Posts 07006 and fails: the pair of types has no conversion.
int32_t ConvertUnsupported(ConvRequest* r) noexcept;

// One row of the table searched for texts, REAL values, identifiers and output parameters:
// key -1 matches every engine type, -7 every text kind and the catalog kind -7.
struct ConversionRow {
    int16_t c_type;
    int16_t engine_key;
    ConverterFn converter;
};
constexpr int kConversionRows = 40;
extern const ConversionRow ConversionTable[kConversionRows];
