// What tests of the driver lookup set and see.
#pragma once

#include <atomic>
#include <cstdint>

namespace odbc_dsn {

// The clock of the 5-second memory, in seconds since 1970.
using Clock = std::int64_t (*)();
extern std::atomic<Clock> clock;
// The names the driver manager and its installer are loaded by (before their first use).
extern std::atomic<const char*> manager_library;
extern std::atomic<const char*> installer_library;
// The description buffer's first size in UTF-16 units (0: none, as the scan starts).
extern std::atomic<std::int32_t> initial_units;
// Scans begun, and scans started again with a larger buffer.
extern std::atomic<std::uint32_t> lookups;
extern std::atomic<std::uint32_t> restarts;
// Empties both remembered answers.
void forget();

} // namespace odbc_dsn
