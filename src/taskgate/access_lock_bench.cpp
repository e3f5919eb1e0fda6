// The uncontended AccessLock beside a plain pthread mutex: one take and one leave each.
#include "taskgate/taskgate.h"

#include <benchmark/benchmark.h>

#include <pthread.h>

namespace {

void BM_AccessLock(benchmark::State& state) {
    for (auto _ : state) {
        ImpWaitForAccess();
        benchmark::ClobberMemory();
        ImpSignalAccess();
    }
}
BENCHMARK(BM_AccessLock);

void BM_PthreadMutex(benchmark::State& state) {
    static pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
    for (auto _ : state) {
        pthread_mutex_lock(&mutex);
        benchmark::ClobberMemory();
        pthread_mutex_unlock(&mutex);
    }
}
BENCHMARK(BM_PthreadMutex);

// Nested once, as callers that already hold the lock take it again.
void BM_AccessLockNested(benchmark::State& state) {
    ImpWaitForAccess();
    for (auto _ : state) {
        ImpWaitForAccess();
        benchmark::ClobberMemory();
        ImpSignalAccess();
    }
    ImpSignalAccess();
}
BENCHMARK(BM_AccessLockNested);

} // namespace
