// The field-description decoder bounded by the bytes at hand, for readers of strings whose end
// they know (the exported decoder trusts its input to be complete), and the stored lengths of
// the field types.
#pragma once

#include "schemakit/packed_info.h"

#include <cstddef>
#include <cstdint>

namespace schemakit {

// The stored length in bytes of a field of type `type` (`chars` characters for type 27); 0
// for a type without one.
int32_t physical_length(uint8_t type, int32_t chars);

// As AccDecodeFieldInfo, reading at most `avail` bytes: 0 also when the description does not
// end (with the acronym's NUL) within them.
int32_t decode_field_info(const uint8_t* packed, std::size_t avail, AccFieldInfo* info);

} // namespace schemakit
