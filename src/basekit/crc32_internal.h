// Inside basekit: the CRC-32 update by each of its implementations, so that tests can hold
// every one of them against a reference on any processor that runs it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace basekit::crc32_detail {

enum class Impl {
    portable, // slicing by 16, any processor
    clmul,    // carry-less multiply folding (x86-64 with PCLMULQDQ and SSE4.1)
};

// Whether this processor can run `impl`.
bool available(Impl impl);
// The implementation the exported functions use on this processor.
Impl selected();
// The raw update (no complement) of `state` over n bytes with `impl`, which must be available.
uint32_t update(uint32_t state, const uint8_t* data, size_t n, Impl impl);

} // namespace basekit::crc32_detail
