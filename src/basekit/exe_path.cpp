// The program's directory, the counter and the inert hooks.
#include "basekit/exe_path.h"

#include "basekit/chartab.h"
#include "basekit/diag_log.h"
#include "basekit/exe_path_internal.h"
#include "basekit/unicode.h"
#include "platform/entry_guard.h"
#include "platform/last_error.h"
#include "platform/path_map.h"

#include <cerrno>
#include <climits>
#include <ctime>
#include <string>
#include <unistd.h>

namespace {

constexpr int32_t kPathUnits = 388; // room for the path, its terminator included
constexpr int32_t kDirBytes = 194;  // the longest directory written
constexpr int32_t kNoPath = -13;
constexpr int32_t kPathTooLong = -20;
constexpr int32_t kNoSeparator = -37;
constexpr int32_t kDirTooLong = -28;

// Empties the destination and gives the result of a failure.
int32_t fail(char* dst, int32_t result) {
    dst[0] = 0;
    return result;
}

int32_t no_path(char* dst) {
    if (zplat::WinError e = zplat::last_error())
        return fail(dst, int32_t(e));
    SaveToLog(1, "exepath(%d)", 12);
    return fail(dst, kNoPath);
}

} // namespace

int32_t basekit::exepath::directory_of(std::string_view native, char* dst) {
    std::string win;
    if (!zplat::windows_path(native, win))
        return no_path(dst);
    // The path as the system's UTF-16, within its room.
    int32_t units = UTF8_To_UTF16(nullptr, win.c_str(), nullptr) - 1;
    if (units >= kPathUnits)
        return fail(dst, kPathTooLong);
    uint16_t path[kPathUnits];
    UTF8_To_UTF16(path, win.c_str(), nullptr);
    int32_t sep = units - 1;
    while (sep >= 0 && path[sep] != '\\' && path[sep] != '/')
        --sep;
    if (sep < 0)
        return fail(dst, kNoSeparator);
    int32_t len = UTF16_To_EX_MAZOVIA(nullptr, path, sep + 1);
    if (len > kDirBytes)
        return fail(dst, kDirTooLong);
    UTF16_To_EX_MAZOVIA(dst, path, sep + 1);
    dst[len] = 0;
    AsciiStrLwr(dst);
    return 0;
}

int32_t GetExePath(char* dst) noexcept try {
    char native[PATH_MAX + 1];
    zplat::set_last_error(zplat::kErrorSuccess);
    ssize_t n = readlink("/proc/self/exe", native, sizeof native);
    if (n < 0) {
        zplat::set_last_error_from_errno(errno);
        return no_path(dst);
    }
    if (size_t(n) >= sizeof native)
        return fail(dst, kPathTooLong);
    return basekit::exepath::directory_of(std::string_view(native, size_t(n)), dst);
} catch (...) {
    // Memory for the path's forms ran out: the platform's code, as for any failure of it.
    zplat::set_error_from_exception();
    return fail(dst, int32_t(zplat::last_error()));
}

void ReadPTSCounter(CounterReading* reading) noexcept {
    timespec ts;
    uint64_t v = 0;
    if (clock_gettime(CLOCK_MONOTONIC, &ts) == 0)
        v = uint64_t(ts.tv_sec) * 1000000000u + uint64_t(ts.tv_nsec);
    else
        SaveToLog(1, "readtimc(%d) %u", 127, unsigned(zplat::set_last_error_from_errno(errno)));
    reading->low = uint32_t(v);
    reading->high = uint32_t(v >> 32);
}

void DiffPTSCounter(CounterReading* a, const CounterReading* b) noexcept {
    uint64_t x = uint64_t(a->high) << 32 | a->low;
    uint64_t y = uint64_t(b->high) << 32 | b->low;
    uint64_t d = x > y ? x - y : y - x;
    a->low = uint32_t(d);
    a->high = uint32_t(d >> 32);
}

int32_t InitStatistics(void*, void*, void*, void*) noexcept {
    SaveToLog(0, "ZORVASERVER_PROFILING 0");
    return -2;
}

uint32_t ExUpdateMiscStatistics(uint32_t value) noexcept { return value; }

void RegisterSortThreadIdForStatistics(void) noexcept {}
void UpdateTotalCycle(void) noexcept {}
void UpdateWaitForAccessDoCycle(void) noexcept {}
void UpdateWaitForAccessWaitCycle(void) noexcept {}
void UpdateSpmLockDoCycle(void) noexcept {}
void UpdateSpmLockWaitCycle(void) noexcept {}
void OnNewThreadStatistics(void) noexcept {}
void DoneStatistics(void) noexcept {}
void UpdateCommandStatistics(void) noexcept {}
void SaveUserLogStatistics(void) noexcept {}
void SaveStartSort(void) noexcept {}
void SaveEndSort(void) noexcept {}
void UpdateMiscStatistics(void) noexcept {}
void RegisterZcCodeMark(void) noexcept {}
void HistoryZcCodeMark(void) noexcept {}
void _PrintZcCodeMark(void) noexcept {}
void _SaveToLogZcCodeMark(void) noexcept {}
void _SaveToLogProfZcCodeMark(void) noexcept {}
