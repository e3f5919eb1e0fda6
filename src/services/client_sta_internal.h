// Settings of the client status file's lock wait, for tests.
#pragma once

#include <atomic>
#include <cstdint>

namespace client_sta {

// How long ClientStaLoad waits for a lock held elsewhere, and the step of its retries, in ms.
inline constexpr std::int32_t kDefaultLockLimitMs = 1800000;
inline constexpr std::int32_t kDefaultLockStepMs = 100;
extern std::atomic<std::int32_t> lock_limit_ms;
extern std::atomic<std::int32_t> lock_step_ms;
// How many times ClientStaLoad has found the file locked and tried again.
extern std::atomic<std::uint32_t> lock_retries;

} // namespace client_sta
