// Inside basekit: the SHA-1 calls with an explicit block function, so that tests can run
// each implementation through the whole message path on any processor that has it.
#pragma once

#include "basekit/sha1.h"

#include <cstddef>
#include <cstdint>

namespace basekit::sha1_detail {

enum class Impl {
    portable, // any processor
    shani,    // x86-64 SHA extensions
};

bool available(Impl impl);
Impl selected();
// Runs `blocks` consecutive 64-byte blocks into the chaining words.
void compress(uint32_t hash[5], const uint8_t* data, size_t blocks, Impl impl);

int input(SHA1State* state, const void* data, int length, Impl impl);
int result(SHA1State* state, uint8_t digest[20], Impl impl);

} // namespace basekit::sha1_detail
