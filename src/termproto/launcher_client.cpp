#include "termproto/launcher_client.h"

#include "basekit/diag_log.h"
#include "basekit/file_layer.h"
#include "basekit/heap.h"
#include "taskgate/taskgate.h"
#include "termproto/frame_transport.h"
#include "termproto/net_layer.h"
#include "termproto/term_data.h"

#include <array>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr char kLncomcli[] = "ck/n/t/lncomcli";
constexpr std::uint32_t kWireHeader = 32;
constexpr std::uint32_t kResultHeader = 840;
constexpr std::uint32_t kListHeader = 24;
constexpr std::uint32_t kSessionRecord = 84;
constexpr std::size_t kHostMax = 50;      // a longer host is taken as none
constexpr std::size_t kLocalHostMax = 48; // the local host name's part of the address
constexpr std::size_t kUserNameRead = 256;
constexpr std::int32_t kDumpFailed = 430;

enum : std::int32_t {
    kReqLogin = 201,
    kReqGroups = 202,
    kReqSession = 203,
    kReqDump = 209,
    kReqApps = 210,
    kRetLogin = 150,
    kRetSession = 151,
    kRetDump = 155,
    kRetGroups = 156,
    kRetApps = 157,
};
constexpr std::int32_t kStateLoggedIn = 20;
constexpr std::int32_t kStateChooseApp = 3;
constexpr std::int32_t kStateGroups = 33;
constexpr std::int32_t kStateApps = 34;
constexpr std::uint8_t kKindTermBroken = 8;

// The transport errors of the socket layer and the states they become.
struct TransportRow {
    std::int32_t code;
    std::int32_t state;
};
constexpr TransportRow kTransportRows[] = {
    {-5, 25}, {-13, 26}, {-14, 27}, {-15, 28}, {-17, 29}, {-18, 30}, {-20, 31}, {-21, 32},
};

// Whether the last reply callback on this thread read a reply (it runs on the calling thread:
// the launcher's contexts have no thread of their own).
thread_local bool t_reply_parsed = false;

// The login's replies are waited for at most this long (the idle time of its connection), so
// that a launcher that takes the connection and never answers cannot hold the caller for ever.
constexpr std::int32_t kLoginReplySeconds = 30;
constexpr std::int32_t kMostReplySeconds = 86400;
// Test and operations knob, shared with the socket layer's wait for the set-up answer: the
// seconds of these waits in place of the default.
constexpr char kAnswerWaitVar[] = "ZORVA_ANSWER_WAIT_SECONDS";
constexpr int kNoAnswer = -6; // the socket layer's status of a wait that ran out
// The reply limit of the connections this thread's exchanges open (0: none).
thread_local std::int32_t t_reply_seconds = 0;

std::int32_t login_reply_seconds() {
    if (const char* v = std::getenv(kAnswerWaitVar); v != nullptr && *v != '\0') {
        char* end = nullptr;
        long n = std::strtol(v, &end, 10);
        if (*end == '\0' && n > 0 && n <= kMostReplySeconds)
            return static_cast<std::int32_t>(n);
    }
    return kLoginReplySeconds;
}

// The reply limit for the exchanges of its scope.
struct ReplyLimit {
    explicit ReplyLimit(std::int32_t seconds) { t_reply_seconds = seconds; }
    ~ReplyLimit() { t_reply_seconds = 0; }
    ReplyLimit(const ReplyLimit&) = delete;
    ReplyLimit& operator=(const ReplyLimit&) = delete;
};

void put32(std::uint8_t* p, std::uint32_t v) { std::memcpy(p, &v, 4); }
std::uint32_t get32(const std::uint8_t* p) {
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// Copies at most width - 1 bytes of `text` into the field and pads it with NULs.
void fill_field(char* field, std::size_t width, const char* text) {
    std::memset(field, 0, width);
    if (text)
        std::memcpy(field, text, strnlen(text, width - 1));
}

// Holds the access lock for its scope.
struct Access {
    Access() { ImpWaitForAccess(); }
    ~Access() { ImpSignalAccess(); }
    Access(const Access&) = delete;
    Access& operator=(const Access&) = delete;
};

void close_context(std::uint32_t* id) {
    if (*id != 0)
        CloseSockCntx(*id);
    *id = 0;
}

// The payload of an exchange's reply, freed at the end of the scope.
struct Reply {
    LauncherWorkHeader h{};
    ~Reply() {
        if (h.owns_payload)
            Afree(h.payload);
    }
    const std::uint8_t* data() const { return static_cast<const std::uint8_t*>(h.payload); }
};

LauncherExchangeFunc g_exchange = LauncherExchange;

// Sends `length` bytes of `payload` (copied) as request `code`; the reply in `reply`.
bool exchange(std::int32_t code, const void* payload, std::uint32_t length, std::uint32_t* socket,
              std::int32_t* result, Reply& reply) {
    reply.h = LauncherWorkHeader{};
    reply.h.code = code;
    if (length) {
        void* copy = Amalloc(length);
        if (!copy) {
            *result = -1;
            return false;
        }
        std::memcpy(copy, payload, length);
        reply.h.payload = copy;
        reply.h.payload_length = length;
        reply.h.payload_size = length;
    }
    t_reply_parsed = false; // an exchange that fails before any reply leaves it so
    bool ok = g_exchange(&reply.h, socket, result);
    // Not parsed: the request block came back to us (or never left).
    if (!t_reply_parsed) {
        Afree(reply.h.payload);
        reply.h.payload = nullptr;
        reply.h.owns_payload = 0;
    }
    return ok;
}

// Appends a piece's data to a heap block of `*length` bytes; false when it cannot.
bool append_data(void** data, std::uint32_t* length, const std::uint8_t* piece,
                 std::uint32_t piece_length) {
    if (piece_length == 0)
        return true;
    std::uint64_t joined = std::uint64_t(*length) + piece_length;
    if (joined > kLauncherMaxJoined)
        return false;
    void* grown = Arealloc(*data, static_cast<std::size_t>(joined));
    if (!grown)
        return false;
    std::memcpy(static_cast<std::uint8_t*>(grown) + *length, piece, piece_length);
    *data = grown;
    *length = static_cast<std::uint32_t>(joined);
    return true;
}

// The header of a reply (840 or 24 bytes) and its data, checked against the payload length.
// With `first` the data replaces *data, otherwise it is appended.
bool take_reply(const Reply& r, std::uint32_t header_size, void* header_out, bool first,
                void** data, std::uint32_t* data_length, std::uint32_t length_at) {
    std::uint32_t n = r.h.payload_length;
    if (n < header_size || !r.data())
        return false;
    std::uint32_t len = get32(r.data() + length_at);
    // In 64 bits: a length near 4 GiB must not wrap into a match.
    if (std::uint64_t(header_size) + len != n)
        return false;
    if (first) {
        std::memcpy(header_out, r.data(), header_size);
        // Bytes 0-7 of the wire header are the data reference in memory.
        std::memset(header_out, 0, sizeof(void*));
        *data = nullptr;
        *data_length = 0;
    }
    return append_data(data, data_length, r.data() + header_size, len);
}

TermThreadData* thread_data() { return GetTermThreadData(); }

const char* transport_of(TermThreadData* d) {
    if (!d->transport[0])
        std::snprintf(d->transport, sizeof d->transport, "tcp:%d", d->launcher_port);
    return d->transport;
}

// The local host name, for an address that was not given.
void local_host(char* out, std::size_t size) {
    char name[kLocalHostMax + 1] = {};
    CopyLocalHostName(name, sizeof name);
    fill_field(out, size, name);
}

// The host name up to its first dot, at most 15 characters, in upper case.
void computer_name(char* field) {
    char host[256] = {};
    if (gethostname(host, sizeof host - 1) != 0)
        host[0] = '\0';
    char name[16] = {};
    for (std::size_t i = 0; i < 15 && host[i] && host[i] != '.'; ++i)
        name[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(host[i])));
    fill_field(field, 16, name);
}

// The effective user's login name; "?" when it cannot be read; its last 31 characters.
void user_name(char* field) {
    char name[kUserNameRead] = {};
    long suggested = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 16384);
    passwd pw{};
    passwd* found = nullptr;
    int err = getpwuid_r(geteuid(), &pw, buffer.data(), buffer.size(), &found);
    if (err != 0 || !found || !found->pw_name || std::strlen(found->pw_name) >= sizeof name) {
        SaveToLogFFrm(0, kLncomcli, 527, "%d %d", err ? err : errno, static_cast<int>(sizeof name));
        fill_field(field, 32, "?");
        return;
    }
    std::strcpy(name, found->pw_name);
    std::size_t n = std::strlen(name);
    const char* keep = name;
    if (n > 31) {
        SaveToLogFFrm(0, kLncomcli, 532, "%d", static_cast<int>(n));
        keep = name + (n - 31);
    }
    fill_field(field, 32, keep);
}

// The continuation ids of one request's pieces so far (0, the first request's, included):
// a launcher that hands out one of them again, or more of them than a request may take,
// would be asked for ever.
class ContinuationIds {
  public:
    ContinuationIds() { ids_[n_++] = 0; }
    // False when `id` was handed out before in this exchange or the pieces are used up.
    bool take(std::int32_t id) {
        if (n_ == ids_.size())
            return false;
        for (std::size_t i = 0; i < n_; ++i)
            if (ids_[i] == id)
                return false;
        ids_[n_++] = id;
        return true;
    }

  private:
    std::array<std::int32_t, kLauncherMaxPieces> ids_{};
    std::size_t n_ = 0;
};

// A list request (202 or 210) with its continuation pieces.
std::uint8_t list_request(std::int32_t code, std::int32_t reply_code, std::int32_t more_state,
                          LauncherListBufor* list, std::uint32_t* argument,
                          std::uint32_t argument_length) {
    if (!list || !argument)
        return 0;
    argument[0] = 0;
    Access lock;
    std::uint32_t socket = 0;
    std::uint8_t ok = 0;
    list->data = nullptr;
    list->data_length = 0;
    ContinuationIds seen;
    for (bool first = true;; first = false) {
        Reply r;
        std::int32_t rc = 0;
        if (!exchange(code, argument, argument_length, &socket, &rc, r)) {
            if (std::int32_t state = LauncherTransportState(rc)) {
                list->state = state;
                ok = 1;
            }
            break;
        }
        LauncherListBufor piece{};
        void* data = list->data;
        std::uint32_t length = list->data_length;
        if (r.h.code != reply_code ||
            !take_reply(r, kListHeader, first ? static_cast<void*>(list) : &piece, first, &data,
                        &length, 20)) {
            break;
        }
        list->data = data;
        list->data_length = length;
        if (!first)
            list->continuation = static_cast<std::int32_t>(get32(r.data() + 12));
        if (list->state != more_state || list->continuation == -1) {
            ok = 1;
            break;
        }
        if (!seen.take(list->continuation))
            break;
        argument[0] = static_cast<std::uint32_t>(list->continuation);
    }
    if (!ok)
        FreeGetGroupsBufor(list);
    close_context(&socket);
    return ok;
}

bool session_exchange(std::uint8_t* record, std::uint32_t* socket_id) {
    if (!record)
        return false;
    Access lock;
    std::uint32_t own = 0;
    std::uint32_t* socket = socket_id ? socket_id : &own;
    Reply r;
    std::int32_t rc = 0;
    bool ok = exchange(kReqSession, record, kSessionRecord, socket, &rc, r) &&
              r.h.code == kRetSession && r.h.payload_length >= 4 && r.data() &&
              get32(r.data()) == 1;
    Afree(record);
    close_context(socket);
    return ok;
}

// The 84-byte session record of the logged-in session; nullptr when memory runs out.
std::uint8_t* session_record(TermThreadData* d, std::int32_t key, std::uint8_t kind) {
    auto* rec = static_cast<std::uint8_t*>(Acalloc(1, kSessionRecord));
    if (!rec)
        return nullptr;
    put32(rec, static_cast<std::uint32_t>(d->launcher_id));
    put32(rec + 4, static_cast<std::uint32_t>(d->logic_id));
    put32(rec + 8, static_cast<std::uint32_t>(d->logic_number));
    put32(rec + 12, static_cast<std::uint32_t>(key));
    rec[16] = kind;
    return rec;
}

} // namespace

std::int32_t LauncherTransportState(std::int32_t code) noexcept {
    for (const TransportRow& row : kTransportRows)
        if (row.code == code)
            return row.state;
    return 0;
}

// ---- Launcher data ---------------------------------------------------------------------------

void SetLauncherData(const char* host, int32_t port) noexcept {
    TermThreadData* d = thread_data();
    if (!d)
        return;
    d->explicit_launcher_data = 1;
    if (d->connection)
        InstallLauncherErrorHook(d->connection);
    else
        SaveToLog(1, "%s(%d) - no protocol layer yet", kLncomcli, 300);
    std::size_t n = host ? std::strlen(host) : 0;
    if (n >= 1 && n <= kHostMax) {
        fill_field(d->launcher_address, sizeof d->launcher_address, host);
        fill_field(d->connect_host, sizeof d->connect_host, host);
    } else {
        local_host(d->launcher_address, sizeof d->launcher_address);
        local_host(d->connect_host, sizeof d->connect_host);
        d->explicit_launcher_data = 0;
    }
    if (port < 0)
        d->explicit_launcher_data = 0;
    else
        d->launcher_port = port;
    std::snprintf(d->transport, sizeof d->transport, "tcp:%d", d->launcher_port);
}

int32_t SetLauncherData2(const char* path, uint8_t clear) noexcept {
    TermThreadData* d = thread_data();
    if (!d)
        return -1;
    if (!path || !path[0]) {
        if (!clear)
            return -1;
        Afree(d->server_certificate);
        d->server_certificate = nullptr;
        d->server_certificate_size = 0;
        return 0;
    }
    int fd = _Open(path, 0);
    if (fd < 0)
        return -1;
    int size = _LSeek(fd, 0, 2);
    void* block =
        size > 0 && _LSeek(fd, 0, 0) == 0 ? Amalloc(static_cast<std::size_t>(size)) : nullptr;
    bool ok = block && _Read(fd, block, size) == size;
    _Close(fd);
    if (!ok) {
        Afree(block);
        return -1;
    }
    Afree(d->server_certificate);
    d->server_certificate = block;
    d->server_certificate_size = static_cast<std::uint32_t>(size);
    return 0;
}

uint8_t GetLauncherDataSet(void) noexcept {
    TermThreadData* d = thread_data();
    return d ? d->explicit_launcher_data : 0;
}

const char* GetLauncherAddress(void) noexcept {
    TermThreadData* d = thread_data();
    return d ? d->launcher_address : "";
}

int32_t GetLauncherPort(void) noexcept {
    TermThreadData* d = thread_data();
    return d ? d->launcher_port : 0;
}

uint32_t GetServerCertificateDER(const void** data, uint32_t* size) noexcept {
    TermThreadData* d = thread_data();
    const void* cert = d ? d->server_certificate : nullptr;
    std::uint32_t n = cert ? d->server_certificate_size : 0;
    if (data)
        *data = cert;
    if (size)
        *size = n;
    return n;
}

// ---- Exchanges -------------------------------------------------------------------------------

int OpenLauncherSockCntx(std::uint32_t* out, const char* host, const char* address,
                         const void* certificate, std::uint32_t size) noexcept {
    Access lock;
    std::int32_t seconds = kLauncherConnectSeconds;
    return UsrOpenSockCntx3(out, LauncherReplyParse, nullptr, host, address, 0, &seconds, 0,
                            kLauncherIdent, certificate, size);
}

int LauncherReplyParse(SockRecvInfo* reply) noexcept {
    t_reply_parsed = false;
    if (!reply)
        return 0;
    auto* d = static_cast<std::uint8_t*>(reply->data);
    std::uint32_t n = d ? reply->length : 0;
    if (reply->status != 0) {
        if (n >= kWireHeader)
            put32(d + 24, 2);
        return 0;
    }
    if (n < kWireHeader)
        return 0;
    LauncherWorkHeader h{};
    h.minus_one = -1;
    std::uint32_t length = get32(d + 12);
    h.code = static_cast<std::int32_t>(get32(d + 24));
    if (std::uint64_t(kWireHeader) + length > n) {
        h.code = 2;
    } else if (length != 0) {
        void* payload = Amalloc(length);
        if (!payload) {
            h.code = 2;
        } else {
            std::memcpy(payload, d + kWireHeader, length);
            h.payload = payload;
            h.payload_length = length;
            h.payload_size = length;
        }
    }
    std::memcpy(d, &h, sizeof h);
    t_reply_parsed = true;
    return 0;
}

bool LauncherExchange(LauncherWorkHeader* header, std::uint32_t* socket_id,
                      std::int32_t* result) noexcept {
    std::int32_t scratch = 0;
    std::int32_t* rc = result ? result : &scratch;
    *rc = -19;
    // A thread without terminal data (a Java thread other than the run loop) may still use a
    // context it opened itself; only opening one needs the thread's launcher address.
    TermThreadData* d = thread_data();
    if (!header || (!d && !(socket_id && *socket_id != 0)))
        return false;
    header->owns_payload = 1;
    header->minus_one = -1;
    LauncherWorkHeader request = *header;
    std::uint32_t n = kWireHeader + header->payload_length;
    auto* block = static_cast<std::uint8_t*>(Acalloc(1, n));
    if (!block)
        return false;
    // No byte of memory goes out: bytes 0-7 stay 0 where the block reference lives in memory.
    put32(block + 8, 0xFFFFFFFFu);
    put32(block + 12, header->payload_length);
    put32(block + 16, header->payload_length);
    put32(block + 24, static_cast<std::uint32_t>(header->code));
    block[28] = 1;
    if (header->payload_length && header->payload)
        std::memcpy(block + kWireHeader, header->payload, header->payload_length);
    if (d && d->connection)
        InstallLauncherErrorHook(d->connection);
    Access lock;
    std::uint32_t id = socket_id ? *socket_id : 0;
    if (id == 0 || !IsValidSockCntx(id)) {
        if (!d) {
            Afree(block);
            if (socket_id)
                *socket_id = 0;
            return false;
        }
        std::int32_t seconds = kLauncherConnectSeconds;
        id = 0;
        int open = UsrOpenSockCntx3(
            &id, LauncherReplyParse, nullptr, d->connect_host[0] ? d->connect_host : nullptr,
            transport_of(d), reinterpret_cast<std::uintptr_t>(d->connection), &seconds, 0,
            kLauncherIdent, d->server_certificate_size ? d->server_certificate : nullptr,
            d->server_certificate_size);
        if (open != 0) {
            *rc = open;
            Afree(block);
            if (socket_id)
                *socket_id = 0;
            return false;
        }
        if (t_reply_seconds > 0)
            (void)SockCntxTimeOut(id, t_reply_seconds); // a refusal is reported by the layer
    }
    t_reply_parsed = false;
    *rc = AddUserWorkSockCntx(id, block, n, n);
    bool parsed = t_reply_parsed;
    if (parsed) {
        std::memcpy(header, block, sizeof *header);
        // The request's block has done its work.
        if (request.payload_size)
            Afree(request.payload);
        header->owns_payload = header->payload_length != 0;
    } else {
        *header = request;
    }
    Afree(block);
    if (socket_id)
        *socket_id = id;
    else
        CloseSockCntx(id);
    if (*rc != 0)
        return false;
    return parsed && header->code != 2 && header->code != 14;
}

bool TrlnEscPressedExchange(std::uint8_t* record, std::uint32_t* socket_id) noexcept {
    return session_exchange(record, socket_id);
}

bool TrlnTermBrokenExchange(std::uint8_t* record, std::uint32_t* socket_id) noexcept {
    return session_exchange(record, socket_id);
}

// ---- Requests --------------------------------------------------------------------------------

uint8_t MsgTRLN_LOGIN(ResultBufor* result, LoginRecord* record) noexcept {
    TermThreadData* d = thread_data();
    if (!result || !record || !d)
        return 0;
    record->continuation = 0;
    Access lock;
    char address[51] = {};
    CopyLocalHostName2(address, sizeof address);
    fill_field(record->local_address, sizeof record->local_address, address);
    computer_name(record->computer_name);
    user_name(record->user_name);
    std::uint32_t socket = 0;
    std::uint8_t ok = 0;
    bool channel = false;
    bool answered = false; // the outcome is a state the launcher sent
    ContinuationIds seen;
    const std::int32_t reply_seconds = login_reply_seconds();
    ReplyLimit limit(reply_seconds);
    for (bool first = true;; first = false) {
        Reply r;
        std::int32_t rc = 0;
        if (!exchange(kReqLogin, record, sizeof *record, &socket, &rc, r)) {
            if (rc == kNoAnswer)
                SaveToLogFFrm(0, kLncomcli, __LINE__, "login at %s:%d: no answer within %d s",
                              d->launcher_address, static_cast<int>(d->launcher_port),
                              static_cast<int>(reply_seconds));
            if (first) {
                if (std::int32_t state = LauncherTransportState(rc)) {
                    result->state = state;
                    ok = 1;
                }
            }
            break;
        }
        if (r.h.code != kRetLogin)
            break;
        ResultBufor piece{};
        void* data = first ? nullptr : result->data;
        std::uint32_t length = first ? 0 : result->data_length;
        if (!take_reply(r, kResultHeader, first ? static_cast<void*>(result) : &piece, first, &data,
                        &length, 32))
            break;
        result->data = data;
        result->data_length = length;
        answered = true;
        if (!first)
            result->continuation = static_cast<std::int32_t>(get32(r.data() + 24));
        if (first && result->state == kStateLoggedIn) {
            d->launcher_id = result->launcher_id;
            d->logic_id = result->logic_id;
            d->logic_number = result->logic_number;
            d->logged_in = 1;
            // The message channel waits for the logic as long as the session lasts.
            (void)SockCntxTimeOut(socket, 0);
            StartMessageChannel(socket);
            channel = true;
            ok = 1;
            break;
        }
        if (result->state != kStateChooseApp || result->continuation == -1) {
            ok = 1;
            break;
        }
        if (!seen.take(result->continuation))
            break;
        record->continuation = static_cast<std::uint32_t>(result->continuation);
    }
    if (!ok) {
        FreeResultBufor(result);
    } else if (!channel && answered) {
        d->logged_in = 0;
    }
    if (!channel)
        close_context(&socket);
    return ok;
}

std::uint8_t MsgTRLN_GET_GROUPS(GetGroupsBufor* list, std::uint32_t* out) noexcept {
    return list_request(kReqGroups, kRetGroups, kStateGroups, list, out, 4);
}

std::uint8_t MsgTRLN_GET_APPS(GetAppsBufor* list, std::uint32_t* argument) noexcept {
    return list_request(kReqApps, kRetApps, kStateApps, list, argument, 8);
}

uint8_t MsgTRLN_ESC_PRESSED(int32_t key, uint8_t kind) noexcept {
    TermThreadData* d = thread_data();
    if (!d || !d->logged_in)
        return 0;
    return TrlnEscPressedExchange(session_record(d, key, kind), nullptr);
}

uint8_t MsgTRLN_TERM_BROKEN(int32_t argument) noexcept {
    TermThreadData* d = thread_data();
    if (!d || !d->logged_in)
        return 0;
    return TrlnTermBrokenExchange(session_record(d, argument & 0xFF, kKindTermBroken), nullptr);
}

int32_t MsgTRLN_DUMP_GROUP_TO_FILE(const char* pFilePath, const char* pFormat,
                                   const char* pGroupName) noexcept {
    const char* group = pGroupName ? pGroupName : "";
    const char* path = pFilePath ? pFilePath : "";
    const char* format = pFormat ? pFormat : "";
    std::size_t lg = std::strlen(group), lp = std::strlen(path), lf = std::strlen(format);
    // The offsets count from byte 6 and are 16 bits wide.
    if (lg + 1 + lp + 1 > 0xFFFF)
        return kDumpFailed;
    std::size_t n = lg + lp + lf + 10;
    auto* payload = static_cast<std::uint8_t*>(Acalloc(1, n));
    if (!payload)
        return kDumpFailed;
    std::uint16_t offsets[3] = {0, static_cast<std::uint16_t>(lg + 1),
                                static_cast<std::uint16_t>(lg + 1 + lp + 1)};
    std::memcpy(payload, offsets, sizeof offsets);
    std::memcpy(payload + 6, group, lg);
    std::memcpy(payload + 6 + offsets[1], path, lp);
    std::memcpy(payload + 6 + offsets[2], format, lf);
    Access lock;
    Reply r;
    std::uint32_t socket = 0;
    std::int32_t rc = 0;
    std::int32_t out = kDumpFailed;
    if (n <= 0xFFFFFFFFu &&
        exchange(kReqDump, payload, static_cast<std::uint32_t>(n), &socket, &rc, r) &&
        r.h.code == kRetDump && r.h.payload_length >= 4 && r.data())
        out = static_cast<std::int32_t>(get32(r.data()));
    Afree(payload);
    close_context(&socket);
    return out;
}

void FreeResultBufor(ResultBufor* result) noexcept {
    if (!result)
        return;
    Afree(result->data);
    result->data = nullptr;
    result->data_length = 0;
}

void FreeGetGroupsBufor(GetGroupsBufor* list) noexcept {
    if (!list)
        return;
    Afree(list->data);
    list->data = nullptr;
    list->data_length = 0;
}

void FreeGetAppsBufor(GetAppsBufor* list) noexcept { FreeGetGroupsBufor(list); }

LauncherExchangeFunc SetLauncherExchangeForTests(LauncherExchangeFunc func) noexcept {
    LauncherExchangeFunc old = g_exchange;
    g_exchange = func ? func : LauncherExchange;
    return old;
}

void SetLauncherReplyParsed(bool parsed) noexcept { t_reply_parsed = parsed; }
