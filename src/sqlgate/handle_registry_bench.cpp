// An uncontended HandleLock and HandleUnlock beside a std::mutex lock and unlock.
#include "sqlgate/handle_registry.h"
#include "sqlgate/records.h"

#include <benchmark/benchmark.h>

#include <mutex>

namespace {

void BM_HandleLockUnlock(benchmark::State& state) {
    HandleRegistryInit();
    const HandleValue v = HandleAlloc(HANDLE_TYPE_STMT);
    const int32_t slot = static_cast<int32_t>(HandleSlotIndex(v)) + 1;
    for (auto _ : state) {
        benchmark::DoNotOptimize(HandleLock(v, HANDLE_TYPE_STMT, 0));
        HandleUnlock(slot);
    }
    HandleFree(v);
    HandleRegistryDone();
}

void BM_StdMutexLockUnlock(benchmark::State& state) {
    std::mutex m;
    for (auto _ : state) {
        m.lock();
        benchmark::ClobberMemory();
        m.unlock();
    }
}

BENCHMARK(BM_HandleLockUnlock);
BENCHMARK(BM_StdMutexLockUnlock);

} // namespace
