// The console's link to the launchers: the table of launchers the console administers, one
// socket context per launcher opened on demand (no thread of its own: every exchange runs on
// the calling thread), request/reply exchanges framed by the 32-byte launcher work header,
// and the one pending error through which connection and transport failures reach the
// console as text.  Internal to libconsolelink.so; the console natives and the catalogue of
// administration requests sit on top of it.
#pragma once

#include "sockhub/sockhub.h"

#include <cstddef>
#include <cstdint>

namespace consolelink {

constexpr int32_t kDefaultPort = 5580;
constexpr size_t kLauncherAddressMax = 2000; // bytes of the launcher address kept
constexpr size_t kCertificatePathMax = 387;  // bytes of the certificate path kept
constexpr size_t kPortTextMax = 50;
constexpr size_t kWorkHeaderSize = 32;
// The service identifier of the launcher's administration: tag "ZC", format version 37.
constexpr uint32_t kLauncherIdent = uint32_t('Z') | uint32_t('C') << 8 | uint32_t(37) << 16;
constexpr int32_t kConnectSeconds = 10;

struct LauncherEntry {
    char* host = nullptr; // EX_MAZOVIA, a heap block of its own
    int32_t port = kDefaultPort;
    int32_t connected = 0;
    int32_t flag1 = 0; // never changed; handed to the console as they are
    int32_t flag2 = 0;
    int32_t cntx = 0; // socket context handle
    uint8_t context_open = 0;
    uint8_t connect_failure_reported = 0;
};

struct LauncherTable {
    LauncherEntry* entries = nullptr;
    int32_t count = 0;
};

// The header as the caller holds it.  On the wire it is written and read field by field
// (little-endian, the data pointer as 8 bytes, 3 zero padding bytes).
struct LauncherWorkHeader {
    void* data = nullptr;   // the payload block
    int32_t minus_one = -1; // set to -1 before every exchange
    uint32_t length = 0;    // payload length
    uint32_t capacity = 0;  // equal to the length in every request
    uint32_t zero = 0;
    int32_t code = 0;         // request code out, reply code back
    uint8_t owns_payload = 0; // 1: the data block belongs to the caller, who frees it
};
void encode_work_header(const LauncherWorkHeader& h, uint8_t* out);
LauncherWorkHeader decode_work_header(const uint8_t* in);

struct CertificateBlock {
    uint8_t* bytes = nullptr;
    int32_t length = 0;
};

// Kinds of error rows.
constexpr int32_t kErrorWarning = 1;
constexpr int32_t kErrorTerminate = 3;
struct ConsoleErrorRow {
    const char* acronym;
    int32_t kind;
};

// The state of the library (no lock of its own: the console calls from one thread at a time,
// the exchanges themselves run under the access lock).
LauncherTable& launcher_table();
const char* launcher_address();
void set_launcher_address(const char* text); // cut to 2000 bytes; NULL is empty
const char* certificate_path();
void set_certificate_path(const char* text); // cut to 387 bytes; NULL is empty
const CertificateBlock& certificate();
// Frees the certificate block: a start without a certificate path keeps the last one loaded,
// so a new set-up that must not use it (a test's) drops it first.
void forget_certificate();
int32_t& console_token(); // ConsoleToken

bool LnStart();
void LnStop();
bool LnAddLauncher(const char* address);
bool LnLoadCertificate();
// One exchange with launcher `n`; on true `header` holds the reply and, with a payload, the
// caller owns the reply block (free it with Afree).
bool LnExchange(int32_t n, LauncherWorkHeader* header, bool close_after, uint8_t* version_mismatch);
void LnCloseConnection(int32_t n);

// The socket layer's callbacks.
int LnReplyReceived(SockRecvInfo* info);
uint8_t LnNetErrorHook(const uint32_t* icntx, void* user, int kind, int code,
                       const uintptr_t* details);
uint8_t LnConnectErrorHook(const uint32_t* icntx, void* user, int kind, int code,
                           const uintptr_t* details);

// Pending errors.  The parameters are the acronym's, one 64-bit slot each (texts as pointers).
bool LnSetError(const char* acronym, ...);
void LnResetErrors();
void LnClearError();
bool LnIsTerminateError();
using ErrorReportFunc = void (*)(const char* text, int32_t kind, void* user);
void LnReportError(ErrorReportFunc func, void* user);

// For the console natives and the tests: the pending error as it stands.
const char* pending_error_text();          // NULL when none is pending
const ConsoleErrorRow* pending_error_row(); // NULL when none is pending
// The row the table gives an acronym (the fallback row when it has none or is unbound).
const ConsoleErrorRow* find_error_row(const char* acronym);
size_t bound_error_rows();

} // namespace consolelink
