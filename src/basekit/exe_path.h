// Small exports around start-up and timing: the directory of the running program, the
// high-resolution counter, and the statistics and code-mark hooks, which do nothing in this
// build of the library.
#pragma once

#include "platform/api.h"

#include <stdint.h>

ZORVA_BEGIN_DECLS

// A reading of the counter: a 64-bit value, low half first.
typedef struct CounterReading {
    uint32_t low;
    uint32_t high;
} CounterReading;

// The directory of the running program's file in the system's path form, ending with its
// separator, as an EX_MAZOVIA text with its ASCII letters lowered, into `dst` of at least 195
// bytes.  Returns 0; otherwise `dst` is emptied and the result is the last error code when the
// path cannot be had (-13, logged, when no error was recorded), -20 for a path of more than 387
// characters, -37 for one without a separator and -28 when the directory takes more than 194
// bytes.
ZORVA_API int32_t GetExePath(char* dst) ZORVA_NOEXCEPT;

// The counter: nanoseconds of the monotonic clock.  0 after a failure (logged).
ZORVA_API void ReadPTSCounter(CounterReading* reading) ZORVA_NOEXCEPT;
// a becomes the distance between a and b.
ZORVA_API void DiffPTSCounter(CounterReading* a, const CounterReading* b) ZORVA_NOEXCEPT;

// Profiling is not built in: InitStatistics logs "ZORVASERVER_PROFILING 0" on every call and
// returns -2; ExUpdateMiscStatistics hands its argument back.
ZORVA_API int32_t InitStatistics(void* a, void* b, void* c, void* d) ZORVA_NOEXCEPT;
ZORVA_API uint32_t ExUpdateMiscStatistics(uint32_t value) ZORVA_NOEXCEPT;
// These ignore whatever their callers pass and return at once.
ZORVA_API void RegisterSortThreadIdForStatistics(void) ZORVA_NOEXCEPT;
ZORVA_API void UpdateTotalCycle(void) ZORVA_NOEXCEPT;
ZORVA_API void UpdateWaitForAccessDoCycle(void) ZORVA_NOEXCEPT;
ZORVA_API void UpdateWaitForAccessWaitCycle(void) ZORVA_NOEXCEPT;
ZORVA_API void UpdateSpmLockDoCycle(void) ZORVA_NOEXCEPT;
ZORVA_API void UpdateSpmLockWaitCycle(void) ZORVA_NOEXCEPT;
ZORVA_API void OnNewThreadStatistics(void) ZORVA_NOEXCEPT;
ZORVA_API void DoneStatistics(void) ZORVA_NOEXCEPT;
ZORVA_API void UpdateCommandStatistics(void) ZORVA_NOEXCEPT;
ZORVA_API void SaveUserLogStatistics(void) ZORVA_NOEXCEPT;
ZORVA_API void SaveStartSort(void) ZORVA_NOEXCEPT;
ZORVA_API void SaveEndSort(void) ZORVA_NOEXCEPT;
ZORVA_API void UpdateMiscStatistics(void) ZORVA_NOEXCEPT;
ZORVA_API void RegisterZcCodeMark(void) ZORVA_NOEXCEPT;
ZORVA_API void HistoryZcCodeMark(void) ZORVA_NOEXCEPT;
ZORVA_API void _PrintZcCodeMark(void) ZORVA_NOEXCEPT;
ZORVA_API void _SaveToLogZcCodeMark(void) ZORVA_NOEXCEPT;
ZORVA_API void _SaveToLogProfZcCodeMark(void) ZORVA_NOEXCEPT;

ZORVA_END_DECLS
