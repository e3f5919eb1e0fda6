// The stand-in for the print spooler over CUPS, loaded with dlopen at the first use (so that no
// process that never prints loads libcups): a printer's status word, the set-status control
// (IPP Resume-Printer, which needs the printer's administration rights), raw jobs, and the
// print set-up (device context, device mode, device names) of a destination with its paper
// list.  The server is CUPS's own choice (CUPS_SERVER, client.conf, the local scheduler).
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

// ---- The print set-up ----

// Device-mode orientations.
inline constexpr int kPortrait = 1;
inline constexpr int kLandscape = 2;

struct DeviceMode {
    bool orientation_set = false;
    int orientation = kPortrait;
    bool paper_set = false;
    int paper = 0; // a system paper code
};

struct DeviceNames {
    std::string device; // the destination
    std::string port;   // its device URI
};

// The page as a device context reports it, in device pixels, in the page's own orientation
// (a landscape page is wider than high, its offsets and resolutions swapped with it).
struct DeviceContext {
    int ppi_x = 0, ppi_y = 0;
    int physical_width = 0, physical_height = 0;
    int offset_x = 0, offset_y = 0;
    int printable_width = 0, printable_height = 0;
};

struct PrintSetup {
    DeviceContext context;
    DeviceMode mode;
    DeviceNames names;
};

// One paper of a printer: its system paper code and its size in tenths of a millimetre.
struct PaperEntry {
    int code = 0;
    int width = 0, length = 0;
};

// The system paper code of a PWG media name (A4 9, Letter 1, ...); 0 for one the table lacks.
int paper_code(const char* pwg_media);
// A paper the table lacks is known by its place in the printer's list: this code and above.
inline constexpr int kFirstPrinterPaper = 256;

// The default destination's set-up: its default orientation and media, the page of that media
// with its margins at the destination's default resolution (a destination without media data
// gives a context of zeros).  False when there is no default destination.
bool default_setup(PrintSetup& out);
// The context made again for the mode's paper and orientation (after the paper changed).
bool reset_context(PrintSetup& setup);
// The papers of the destination named by the device names, in the printer's order.
bool paper_list(const DeviceNames& names, std::vector<PaperEntry>& out);

// The process's table of print-setup handles.  A set-up has three handles (context, mode,
// names); a value that is not a live handle of one set-up is refused.
struct SetupHandles {
    std::int64_t context = 0, mode = 0, names = 0;
};
SetupHandles register_setup(const PrintSetup& setup);
bool find_setup(const SetupHandles& handles, PrintSetup& out);
bool update_setup(const SetupHandles& handles, const PrintSetup& setup);
void release_setup(const SetupHandles& handles);

} // namespace print_system
