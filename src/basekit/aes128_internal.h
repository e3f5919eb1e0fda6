// Inside basekit: the block functions of each AES implementation, so that tests can hold
// every one against the reference vectors on any processor that has it.
#pragma once

#include <cstdint>

namespace basekit::aes128_detail {

enum class Impl {
    portable, // table-driven, any processor
    aesni,    // x86-64 AES instructions
};

bool available(Impl impl);
Impl selected();
void encode(const uint8_t schedule[176], uint8_t block[16], Impl impl);
void decode(const uint8_t schedule[176], uint8_t block[16], Impl impl);

} // namespace basekit::aes128_detail
