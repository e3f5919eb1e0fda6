// The stand-in for the print spooler over CUPS, loaded with dlopen at the first use (so that no
// process that never prints loads libcups): a printer's status word, the set-status control
// (IPP Resume-Printer, which needs the printer's administration rights) and raw jobs.  The
// server is CUPS's own choice (CUPS_SERVER, client.conf, the local scheduler).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace print_system {

// The system's printer status bits that the table gives.
inline constexpr std::uint32_t kPaused = 0x1;
inline constexpr std::uint32_t kError = 0x2;
inline constexpr std::uint32_t kPaperJam = 0x8;
inline constexpr std::uint32_t kPaperOut = 0x10;
inline constexpr std::uint32_t kOffline = 0x80;
inline constexpr std::uint32_t kProcessing = 0x400;
inline constexpr std::uint32_t kNotAvailable = 0x1000;
inline constexpr std::uint32_t kNoToner = 0x40000;
inline constexpr std::uint32_t kOutOfMemory = 0x200000;
inline constexpr std::uint32_t kDoorOpen = 0x400000;

// CUPS's printer-state values.
inline constexpr int kStateIdle = 3;
inline constexpr int kStateProcessing = 4;
inline constexpr int kStateStopped = 5;

// The status word of a printer-state and its printer-state-reasons (each reason as CUPS
// reports it, a "-report", "-warning" or "-error" suffix included).
std::uint32_t status_bits(int state, const std::vector<std::string>& reasons);

// The status word of a destination: true with kNotAvailable for one CUPS does not know; false
// when CUPS could not be asked (the error in *error).
bool printer_status(const char* name, std::uint32_t& status, int* error);

// The default destination's default orientation (IPP orientation-requested-default: 3
// portrait, 4 landscape); false when there is no default destination or it has none.
bool default_orientation(int& value);

// IPP Resume-Printer for the destination; false with the error.
bool resume_printer(const char* name, int* error);

// One raw job of `size` bytes named `document`.  The steps in the order of the spooler's:
// open (the destination), start (the job and its document), write, finish; `failed` names the
// first step that failed ("" for none) and `error` its code.  `written` is what went out.
struct RawJob {
    std::string failed;
    int error = 0;
    std::size_t written = 0;
};
RawJob raw_job(const char* printer, const char* document, const void* data, std::size_t size);

} // namespace print_system
