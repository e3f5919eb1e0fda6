// The launcher administration client: see launcher_client.h.
#include "consolelink/launcher_client.h"

#include "basekit/diag_log.h"
#include "basekit/file_layer.h"
#include "basekit/heap.h"
#include "phrasebook/zorva_param.h"
#include "taskgate/taskgate.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string.h>

namespace consolelink {
namespace {

constexpr char kMemGet[] = "memGet(%d,%d)";
constexpr char kMainLog[] = "lnmain(%d) %d %d";
constexpr char kClientLog[] = "lnclient(%d) %d";
constexpr char kErrorLog[] = "lnerror(%d) %s";
constexpr char kNoMemory[] = "Plik lnmain, linia %d, Brak pamieci\n";
constexpr char kCertReadError[] = "TA_TXT_LNCOM_ERROR_CNT_READ_CERT";
constexpr char kDefaultHost[] = "127.0.0.1";
constexpr int32_t kReplyRefused = 2;
constexpr int32_t kReplyRefused2 = 14;
constexpr int kKindConnect = 54; // a failed connection attempt
constexpr int kNetForeignIdent = -5;

// The acronyms a launcher's errors are reported under, and their kinds.
constexpr ConsoleErrorRow kFallbackRow = {"TA_TXT_LN_ERROR_ERROR_TERMINATE", kErrorTerminate};
constexpr ConsoleErrorRow kErrorRows[] = {
    {"TA_TXT_LN_ERROR_ERROR_TERMINATE", 3},
    {"TA_TXT_LN_ERROR_FILE_OPEN_ERROR", 1},
    {"TA_TXT_LN_ERROR_FILE_UNVALID_HANDLE", 3},
    {"TA_TXT_LN_ERROR_FILE_OPENED_FILES_TO_MUCH", 1},
    {"TA_TXT_LN_ERROR_FILE_NO_FILE", 1},
    {"TA_TXT_LN_ERROR_FILE_NO_EXECUTE", 3},
    {"TA_TXT_LN_ERROR_INI_EMPTY_SECTION_NAME", 1},
    {"TA_TXT_LN_ERROR_INI_TO_LONG_SECTION_NAME", 3},
    {"TA_TXT_LN_ERROR_INI_INI_CHR_ERR", 3},
    {"TA_TXT_LN_ERROR_INI_BAD_LINE", 1},
    {"TA_TXT_LN_ERROR_CFG_NO_FILE", 3},
    {"TA_TXT_LN_ERROR_CFG_OPEN_ERR", 3},
    {"TA_TXT_LN_ERROR_CFG_NO_APPS_ITEMS", 3},
    {"TA_TXT_LN_ERROR_CFG_NOT_VALID_LAUNCH", 3},
    {"TA_TXT_LN_ERROR_CFG_NO_PTH_FILE", 3},
    {"TA_TXT_LN_ERROR_CFG_BAD_PTH", 3},
    {"TA_TXT_LN_ERROR_CFG_NO_LOCAL_LAUNCHER_DEF", 3},
    {"TA_TXT_LN_ERROR_CFG_UNKNOWN_ADDRESS", 3},
    {"TA_TXT_LN_ERROR_WRONG_EXE_PATH", 3},
    {"TA_TXT_LN_ERROR_CFG_GROUPS_WRONG_LINE", 3},
    {"TA_TXT_LN_ERROR_CFG_GROUPS_WRONG_APP_NAME", 3},
    {"TA_TXT_LN_ERROR_CFG_APPS_DUPLICATE_NAME", 3},
    {"TA_TXT_LN_ERROR_CFG_GROUPS_WRONG_ALIAS_NAME", 3},
    {"TA_TXT_LN_ERROR_CFG_GROUPS_DUPLICATE_APPS_ALIAS", 3},
    {"TA_TXT_LN_ERROR_CFG_GROUPS_NO_APPS", 3},
    {"TA_TXT_LN_ERROR_CFG_PATH_CHECK", 3},
    {"TA_TXT_LN_ERROR_FILE_FILE_LINE_TOO_LONG", 3},
    {"TA_TXT_LN_ERROR_FILE_FILE_LINE_BAD_ENCODE", 3},
    {"TA_TXT_LN_ERROR_ERR_CLUSTER_WRONG", 3},
    {"TA_TXT_LN_ERROR_LAUCHER_PREV_INSTANCE", 3},
    {"TA_TXT_LN_ERROR_ERROR_CFG_SEC_NAME", 3},
    {"TA_TXT_LN_ERROR_CFG_GROUPS_DUPLICATE_APPS", 3},
    {"TA_TXT_LN_ERROR_CFG_BAD_KEY", 3},
    {"TA_TXT_LN_ERROR_INI_TO_LONG_CAPTION_NAME", 3},
    {"TA_TXT_LN_ERROR_INI_TO_LONG_SERVER_NAME", 3},
    {"TA_TXT_LN_ERROR_INI_TO_LONG_VM_PARAMS", 3},
    {"TA_TXT_LN_ERROR_INI_TO_LONG_CAPTION_NAME2", 3},
    {"TA_TXT_LN_ERROR_INI_TO_LONG_PATH", 3},
    {"TA_TXT_LN_ERROR_INI_PATH_CYDZ", 3},
    {"TA_TXT_LN_ERROR_INI_TO_LONG_NAME", 3},
    {"TA_TXT_LN_ERROR_INI_SECTION_VAL", 3},
    {"TA_TXT_LN_ERROR_INI_SECTION_VAL_TOO_LONG", 3},
    {"TA_TXT_LN_ERROR_INI_SECTION_VAL_OUT_OF_BAND", 3},
    {"TA_TXT_LN_ERROR_INI_GROUP_VAL", 3},
    {"TA_TXT_LN_ERROR_CFG_BAD_APP_NAME", 3},
    {"TA_TXT_LN_ERROR_CFG_BAD_GROUP_NAME", 3},
    {"TA_TXT_LN_ERROR_CFG_BAD_ALIAS_NAME", 3},
    {"TA_TXT_LN_ERROR_CFG_BAD_GROUP_NAME_LEN", 3},
    {"TA_TXT_LN_ERROR_CFG_BAD_ALIAS_NAME_LEN", 3},
    {"TA_TXT_LN_ERROR_CFG_BAD_APP_NAME_LEN", 3},
    {"TA_TXT_LN_ERROR_TCP_PORT_PROBLEM", 3},
    {"TA_TXT_LN_ERROR_INI_UNEXP_CHARS_BEFORE_SECTION_NAME", 3},
    {"EVALHOST_747", 3},
    {"EVALHOST_748", 3},
    {"EVALHOST_749", 3},
    {"TA_TXT_LN_ERROR_ERR_ENET_BADPRIVATE_KEY", 3},
    {"EVALHOST_755", 3},
    {"EVALHOST_756", 3},
    {"TA_TXT_LNCOM_ERROR_CNT_READ_CERT", 3},
    {"TA_TXT_LN_ERR_LAUNCHER_CAN_WRITE_PRV_KEY", 3},
    {"EVALHOST_761", 3},
    {"EVALHOST_762", 3},
    {"TA_TXT_LN_ERROR_ERR_ACCESS_DIR_NOT_ALLOWED", 3},
    {"TA_TXT_LN_ERROR_ERR_COMM_LAUNCHER_DIFF_VER", 3},
    {"TA_TXT_LN_ERROR_ERR_COMM_LAUNCHER", 3},
    {"TA_TXT_LN_ERROR_FILE_FORMAT", 3},
    {"TA_TXT_LN_ERROR_ERROR_ZORVAIM_PORT", 3},
    {"EVALHOST_765", 3},
    {"EVALHOST_767", 3},
    {"TA_TXT_LN_ERROR_FILE", 1},
    {"TA_TXT_LN_ERROR_CERT_BAD_PLACE", 1},
    {"TA_TXT_LN_ERROR_INI_CGI_GROUP_NOT_FOUND", 3},
    {"TA_TXT_LN_ERROR_CFG_BAD_CGI_GROUP_NAME", 3},
    {"TA_TXT_LN_ERROR_INI_CGI_GROUP_NO_APP_IN_GROUP", 3},
    {"TA_TXT_LN_ERROR_INI_TO_LONG_APP_PARAM", 3},
};
constexpr size_t kErrorRowCount = sizeof kErrorRows / sizeof kErrorRows[0];
static_assert(kErrorRowCount == 75);

struct ErrorState {
    ConsoleErrorRow table[kErrorRowCount] = {};
    size_t rows = 0; // 0: unbound
    char* text = nullptr;
    const ConsoleErrorRow* row = nullptr; // none: no error pending
    bool shown = false;
    bool terminate = false;
    bool busy = false;
};

struct State {
    LauncherTable table;
    char address[kLauncherAddressMax + 1] = {};
    char cert_path[kCertificatePathMax + 1] = {};
    CertificateBlock cert;
    int32_t token = 0;
    ErrorState errors;
    // The socket layer's process-wide error pair found before the first open; kept aside and
    // handed to LnNetErrorHook as its user value.
    struct Kept {
        SockErrFunc func = nullptr;
        void* user = nullptr;
    } kept;
};

State& state() {
    static State s; // process-wide, never destroyed before the library goes
    return s;
}

// Holds the process's access lock for a scope.
struct Access {
    Access() { ImpWaitForAccess(); }
    ~Access() { ImpSignalAccess(); }
    Access(const Access&) = delete;
    Access& operator=(const Access&) = delete;
};

void put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}
uint32_t get32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void copy_cut(char* dst, size_t max, const char* src) {
    size_t n = src ? strnlen(src, max) : 0;
    if (n)
        std::memcpy(dst, src, n);
    dst[n] = 0;
}

// The port text read as the C library's atoi reads it, with overflow clamped.
long port_value(const char* text) {
    errno = 0;
    long v = std::strtol(text, nullptr, 10);
    if (v > INT_MAX)
        v = INT_MAX;
    if (v < INT_MIN)
        v = INT_MIN;
    return v;
}

LauncherEntry* entry(int32_t n) {
    LauncherTable& t = state().table;
    if (n < 0 || n >= t.count || t.entries == nullptr)
        return nullptr;
    return &t.entries[n];
}

bool row_less(const ConsoleErrorRow& a, const ConsoleErrorRow& b) {
    return std::strcmp(a.acronym, b.acronym) < 0; // bytes compared as unsigned values
}

} // namespace

void encode_work_header(const LauncherWorkHeader& h, uint8_t* out) {
    std::memset(out, 0, kWorkHeaderSize);
    uint64_t p = uint64_t(reinterpret_cast<uintptr_t>(h.data));
    put32(out, uint32_t(p));
    put32(out + 4, uint32_t(p >> 32));
    put32(out + 8, uint32_t(h.minus_one));
    put32(out + 12, h.length);
    put32(out + 16, h.capacity);
    put32(out + 20, h.zero);
    put32(out + 24, uint32_t(h.code));
    out[28] = h.owns_payload;
}

LauncherWorkHeader decode_work_header(const uint8_t* in) {
    LauncherWorkHeader h;
    uint64_t p = uint64_t(get32(in)) | uint64_t(get32(in + 4)) << 32;
    h.data = reinterpret_cast<void*>(uintptr_t(p));
    h.minus_one = int32_t(get32(in + 8));
    h.length = get32(in + 12);
    h.capacity = get32(in + 16);
    h.zero = get32(in + 20);
    h.code = int32_t(get32(in + 24));
    h.owns_payload = in[28];
    return h;
}

LauncherTable& launcher_table() { return state().table; }
const char* launcher_address() { return state().address; }
void set_launcher_address(const char* text) {
    copy_cut(state().address, kLauncherAddressMax, text);
}
const char* certificate_path() { return state().cert_path; }
void set_certificate_path(const char* text) {
    copy_cut(state().cert_path, kCertificatePathMax, text);
}
const CertificateBlock& certificate() { return state().cert; }
void forget_certificate() {
    Afree(state().cert.bytes);
    state().cert = CertificateBlock{};
}
int32_t& console_token() { return state().token; }

bool LnAddLauncher(const char* address) {
    LauncherTable& t = state().table;
    const int32_t count = t.count + 1;
    const int size = int(sizeof(LauncherEntry));
    void* grown = t.entries == nullptr ? Amalloc(uint64_t(count) * sizeof(LauncherEntry))
                                       : Arealloc(t.entries, uint64_t(count) * sizeof(LauncherEntry));
    if (grown == nullptr) {
        if (t.entries == nullptr)
            SaveToLog(1, kMemGet, count, size);
        else
            SaveToLog(1, kMainLog, 273, count, size);
        return false;
    }
    t.entries = static_cast<LauncherEntry*>(grown);
    LauncherEntry& e = t.entries[t.count];
    e = LauncherEntry{};

    // Host part and port text.
    char host_part[kLauncherAddressMax + 1];
    char port_text[kPortTextMax + 1] = {};
    const char* a = address ? address : "";
    if (*a == 0) {
        copy_cut(host_part, kLauncherAddressMax, kDefaultHost);
    } else if (const char* colon = std::strchr(a, ':')) {
        size_t n = std::min(size_t(colon - a), kLauncherAddressMax);
        std::memcpy(host_part, a, n);
        host_part[n] = 0;
        copy_cut(port_text, kPortTextMax, colon + 1);
    } else {
        copy_cut(host_part, kLauncherAddressMax, a);
    }
    const char* host = host_part;
    while (*host == ' ')
        ++host;
    if (*host == 0)
        host = host_part; // nothing but blanks: kept as it is
    size_t need = std::strlen(host) + 1;
    e.host = static_cast<char*>(Amalloc(need));
    if (e.host == nullptr) {
        SaveToLog(1, kMemGet, 1, int(need));
        return false; // the entry is not counted
    }
    std::memcpy(e.host, host, need);
    if (port_text[0] != 0) {
        if (char* semi = std::strchr(port_text, ';'))
            *semi = 0;
        long v = port_value(port_text);
        if (v > 0 && v <= 65535)
            e.port = int32_t(v);
        else if (v != 0)
            SaveToLog(0, kMainLog, 312, int(v), kDefaultPort); // not a port: the default stays
    }
    t.count = count;
    return true;
}

bool LnLoadCertificate() {
    State& s = state();
    const char* path = s.cert_path;
    int fd = _Open(path, 0);
    if (fd < 0) {
        LnSetError(kCertReadError, path);
        return false;
    }
    int length = _LSeek(fd, 0, SEEK_END);
    _LSeek(fd, 0, SEEK_SET);
    if (length <= 0 || length == INT_MAX) {
        LnSetError(kCertReadError, path);
        _Close(fd);
        return false;
    }
    auto* block = static_cast<uint8_t*>(Amalloc(uint64_t(length) + 1));
    if (block == nullptr) {
        SaveToLog(0, kNoMemory, 2983);
        _Close(fd);
        return false;
    }
    if (_Read(fd, block, length) != length) {
        LnSetError(kCertReadError, path);
        Afree(block);
        _Close(fd);
        return false;
    }
    _Close(fd);
    Afree(s.cert.bytes);
    s.cert.bytes = block;
    s.cert.length = length;
    return true;
}

bool LnStart() {
    int r;
    {
        Access lock;
        r = WinNetInit(nullptr, -1);
    }
    if (r == -1)
        return false;
    if (!LnAddLauncher(state().address))
        return false;
    if (state().cert_path[0] != 0 && !LnLoadCertificate())
        return false;
    return true;
}

void LnStop() {
    {
        Access lock;
        WinNetDone(0);
    }
    LauncherTable& t = state().table;
    for (int32_t i = 0; i < t.count; ++i)
        Afree(t.entries[i].host);
    Afree(t.entries);
    t.entries = nullptr;
    t.count = 0;
}

void LnCloseConnection(int32_t n) {
    LauncherEntry* e = entry(n);
    if (e == nullptr || !e->context_open)
        return;
    Access lock;
    CloseSockCntx(uint32_t(e->cntx));
    e->context_open = 0;
}

bool LnExchange(int32_t n, LauncherWorkHeader* header, bool close_after,
                uint8_t* version_mismatch) {
    if (header == nullptr)
        return false;
    if (version_mismatch != nullptr)
        *version_mismatch = 0;
    if (entry(n) == nullptr)
        return false;
    if (header->length > 0 && header->data == nullptr)
        return false; // a payload without its block
    header->owns_payload = 1;
    void* request_block = header->capacity > 0 ? header->data : nullptr;
    const uint32_t request_capacity = header->length; // the bytes the caller's block holds
    header->minus_one = -1;

    int result = -2;
    {
        Access lock;
        // The table does not move while the lock is held: no entry is added by an exchange.
        LauncherEntry& e = *entry(n);
        const uint64_t total = uint64_t(header->length) + kWorkHeaderSize;
        auto* message = total <= UINT32_MAX ? static_cast<uint8_t*>(Amalloc(total)) : nullptr;
        if (message == nullptr) {
            SaveToLog(1, kMemGet, 1, int(total));
            return false;
        }
        encode_work_header(*header, message);
        if (header->length > 0)
            std::memcpy(message + kWorkHeaderSize, header->data, header->length);
        char service[32];
        std::snprintf(service, sizeof service, "tcp:%d", int(e.port));

        if (!e.context_open) {
            State& s = state();
            GetErrFuncSockCntx(&s.kept.func, &s.kept.user);
            SetErrFuncSockCntx(LnNetErrorHook, &s.kept);
            uint32_t handle = 0;
            int32_t seconds = kConnectSeconds;
            UsrOpenSockCntx3(&handle, LnReplyReceived, nullptr, e.host, service, uint64_t(n) + 1,
                             &seconds, 0, kLauncherIdent, s.cert.length > 0 ? s.cert.bytes : nullptr,
                             s.cert.length > 0 ? uint32_t(s.cert.length) : 0);
            e.cntx = int32_t(handle);
            e.context_open = 1;
        }
        if (IsValidSockCntx(uint32_t(e.cntx))) {
            SetErrFuncSockCntx2(e.cntx, LnConnectErrorHook,
                                reinterpret_cast<void*>(static_cast<intptr_t>(n)));
            result = AddUserWorkSockCntx(uint32_t(e.cntx), message, uint32_t(total),
                                         uint32_t(total));
            if (result == kNetForeignIdent && version_mismatch != nullptr)
                *version_mismatch = 1;
        } else {
            e.context_open = 0;
            result = -2;
        }
        if (result == 0) {
            e.connected = 1;
            e.connect_failure_reported = 0;
        } else {
            e.connected = 0;
        }
        *header = decode_work_header(message);
        // Requests carry passwords: no copy is left behind in freed memory.
        explicit_bzero(message, total);
        Afree(message);
        if (close_after) {
            CloseSockCntx(uint32_t(e.cntx));
            e.context_open = 0;
        }
    }
    if (header->owns_payload == 0 && request_block != nullptr) {
        explicit_bzero(request_block, request_capacity);
        Afree(request_block);
    }
    if (header->length > 0)
        header->owns_payload = 1;
    if (result == 0 && header->code != kReplyRefused && header->code != kReplyRefused2)
        return true;
    if (LauncherEntry* e = entry(n))
        e->connected = 0;
    return false;
}

int LnReplyReceived(SockRecvInfo* info) {
    if (info == nullptr || info->data == nullptr)
        return 0;
    auto* msg = static_cast<uint8_t*>(info->data);
    const int64_t n = int64_t(info->id) - 1;
    if (info->status != 0) {
        if (LauncherEntry* e = entry(int32_t(n)); e != nullptr && n <= INT32_MAX)
            e->connected = 0;
        if (info->length >= kWorkHeaderSize)
            put32(msg + 24, uint32_t(kReplyRefused));
        return 0;
    }
    // The buffer is the request's message block or larger, so it always holds a header.
    LauncherWorkHeader h = decode_work_header(msg);
    h.owns_payload = 0;
    if (info->length < kWorkHeaderSize ||
        uint64_t(info->length) < uint64_t(kWorkHeaderSize) + h.length) {
        SaveToLog(0, kClientLog, info->length < kWorkHeaderSize ? 52 : 56, int(info->length));
        h.code = kReplyRefused;
        h.data = nullptr;
        h.length = 0;
        h.capacity = 0;
    } else if (h.length == 0) {
        h.data = nullptr;
        h.capacity = 0;
    } else {
        void* block = Amalloc(h.length);
        if (block == nullptr) {
            SaveToLog(1, kMemGet, 1, int(h.length));
            h.data = nullptr;
            h.length = 0;
            h.capacity = 0;
            h.code = kReplyRefused;
        } else {
            std::memcpy(block, msg + kWorkHeaderSize, h.length);
            h.data = block;
            h.capacity = h.length;
        }
    }
    encode_work_header(h, msg);
    return 0;
}

uint8_t LnNetErrorHook(const uint32_t*, void*, int, int code, const uintptr_t*) {
    switch (code) {
    case -5:
        LnSetError("TA_TXT_LN_ERROR_ERR_COMM_LAUNCHER_DIFF_VER");
        break;
    case -13:
        LnSetError("EVALHOST_747");
        break;
    case -14:
        LnSetError("EVALHOST_748");
        break;
    case -15:
        LnSetError("EVALHOST_749", "");
        break;
    case -16:
        LnSetError("TA_TXT_LN_ERROR_ERR_ENET_BADPRIVATE_KEY");
        break;
    case -17:
        LnSetError("EVALHOST_755", "");
        break;
    case -18:
        LnSetError("EVALHOST_756", "");
        break;
    case -20:
        LnSetError("EVALHOST_761");
        break;
    case -21:
        LnSetError("EVALHOST_762");
        break;
    default:
        LnSetError("TA_TXT_LN_ERROR_ERR_COMM_LAUNCHER");
        break;
    }
    return 0;
}

uint8_t LnConnectErrorHook(const uint32_t* icntx, void* user, int kind, int, const uintptr_t*) {
    if (kind != kKindConnect || icntx == nullptr)
        return 0;
    const intptr_t n = reinterpret_cast<intptr_t>(user);
    if (n < 0 || n >= state().table.count)
        return 0;
    LauncherEntry& e = state().table.entries[n];
    if (e.connect_failure_reported)
        return 1;
    e.connect_failure_reported = 1;
    return 0;
}

bool LnSetError(const char* acronym, ...) {
    ErrorState& es = state().errors;
    if (es.busy)
        return false;
    es.busy = true;
    es.row = nullptr;
    Afree(es.text);
    es.text = nullptr;
    es.shown = false;
    va_list ap;
    va_start(ap, acronym);
    es.text = AllocZorvaParamTextExV(acronym, 1, 0, ap);
    va_end(ap);
    const ConsoleErrorRow* row = find_error_row(acronym);
    if (row == &kFallbackRow)
        SaveToLog(0, kErrorLog, 203, acronym ? acronym : "");
    es.row = row;
    if (row->kind == kErrorTerminate)
        es.terminate = true;
    es.busy = false;
    return true;
}

void LnResetErrors() {
    ErrorState& es = state().errors;
    es.row = nullptr;
    Afree(es.text);
    es.text = nullptr;
    es.shown = false;
    es.terminate = false;
    std::copy(std::begin(kErrorRows), std::end(kErrorRows), es.table);
    std::sort(es.table, es.table + kErrorRowCount, row_less);
    es.rows = kErrorRowCount;
}

void LnClearError() {
    ErrorState& es = state().errors;
    es.row = nullptr;
    Afree(es.text);
    es.text = nullptr;
    es.rows = 0;
}

bool LnIsTerminateError() {
    const ErrorState& es = state().errors;
    return es.row != nullptr && es.terminate;
}

void LnReportError(ErrorReportFunc func, void* user) {
    ErrorState& es = state().errors;
    if (es.row == nullptr || es.shown)
        return;
    if (func != nullptr)
        func(es.text ? es.text : "", es.row->kind, user);
    es.shown = true;
}

const char* pending_error_text() {
    const ErrorState& es = state().errors;
    return es.row ? (es.text ? es.text : "") : nullptr;
}
const ConsoleErrorRow* pending_error_row() { return state().errors.row; }
size_t bound_error_rows() { return state().errors.rows; }

const ConsoleErrorRow* find_error_row(const char* acronym) {
    const ErrorState& es = state().errors;
    if (acronym != nullptr && es.rows > 0) {
        ConsoleErrorRow key{acronym, 0};
        const ConsoleErrorRow* end = es.table + es.rows;
        const ConsoleErrorRow* at = std::lower_bound(es.table, end, key, row_less);
        if (at != end && std::strcmp(at->acronym, acronym) == 0)
            return at;
    }
    return &kFallbackRow;
}

} // namespace consolelink
