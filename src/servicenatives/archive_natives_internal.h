// What tests of the archive natives set: the clock of the progress reports' quiet start.
#pragma once

#include <atomic>
#include <cstdint>

namespace archive_natives {

// Seconds since 1970.
using Clock = std::int32_t (*)();
extern std::atomic<Clock> clock;

} // namespace archive_natives
