// An uncontended HandleLock and HandleUnlock beside a std::mutex lock and unlock, and an entry
// point refusing handles it cannot take beside the log record with a register dump that such
// a refusal would cost if it logged one.
#include "basekit/diag_log.h"
#include "sqlgate/execute.h"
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

SQLHSTMT as_handle(HandleValue v) { return reinterpret_cast<SQLHSTMT>(static_cast<uintptr_t>(v)); }

// A statement handle that was never given out, beyond the table: logged with its call stack.
void BM_RefuseHandleBeyondTheTable(benchmark::State& state) {
    HandleRegistryInit();
    SQLLEN count = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(SQLRowCountBody(as_handle(0x3FFFFF), &count));
    HandleRegistryDone();
}

// A statement handle already freed: logged without a stack.
void BM_RefuseFreedStatement(benchmark::State& state) {
    HandleRegistryInit();
    const HandleValue v = HandleAlloc(HANDLE_TYPE_STMT);
    HandleFree(v);
    SQLLEN count = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(SQLRowCountBody(as_handle(v), &count));
    HandleRegistryDone();
}

// The peer: one log record with the call stack and a register record.
void BM_LogRecordWithRegisters(benchmark::State& state) {
    for (auto _ : state)
        SaveToLogFFrm(1, "sqlgate/bench", __LINE__, "handle slot %u of %u (0x%llx)", 0xFFFFFu,
                      1000u, 0x3FFFFFull);
}

BENCHMARK(BM_HandleLockUnlock);
BENCHMARK(BM_StdMutexLockUnlock);
BENCHMARK(BM_RefuseHandleBeyondTheTable);
BENCHMARK(BM_RefuseFreedStatement);
BENCHMARK(BM_LogRecordWithRegisters);

} // namespace
