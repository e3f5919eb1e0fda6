// The host's bound for sizes a peer announces (a read count, a buffer's total, a body's size):
// anything above it is refused before memory is taken for it.  Real traffic moves a message of
// data at a time and never comes near it.
#pragma once

#include <cstdint>

constexpr int64_t kHostPeerSizeBound = int64_t(64) << 20;
