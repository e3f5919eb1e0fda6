// The client side of the remote terminal-file requests: a slot of the terminal file table
// carries a socket context to a serving process, and every operation is one DevRequest sent
// as a user work and answered in place.
//
// Replies are the peer's: their data are taken only up to the message's data size and up to
// what was asked, and an error name is cut to 31 characters.
#include "remotefiles/dev_client_internal.h"
#include "remotefiles/dev_request.h"

#include "basekit/diag_log.h"
#include "basekit/errno_names.h"
#include "remotefiles/dev_wire_internal.h"
#include "remotefiles/slot_table_internal.h"
#include "taskgate/taskgate.h"

#include <cerrno>
#include <cstring>

using namespace remotefiles;

namespace {

constexpr char kConnectTimedOut[] = "Obs\x92uga urz\x86"
                                    "dze\xA4: przekroczony czas oczekiwania na nawi\x86"
                                    "zanie po\x92\x86"
                                    "czenia";
constexpr int kWritePiece = 1023;
constexpr int kReadPiece = 1025;
constexpr int kNameSize = 32;
constexpr int kOpenTexts = 1025;
constexpr int kPathCut = 1024;
constexpr int kStatusForeignIdent = -5;


struct Message {
    uint8_t b[DEV_REQUEST_SIZE];
    uint8_t* data() { return b + DEV_REQUEST_HEADER; }
    int32_t result() const { return static_cast<int32_t>(get32(b + 12)); }
    int length() const {
        const uint32_t n = get32(b + 8);
        return n < DEV_REQUEST_DATA ? static_cast<int>(n) : DEV_REQUEST_DATA;
    }
    // The reply's error name (or the second text at 32), terminated within 31 characters.
    void text(int off, char* out) const {
        memcpy(out, b + DEV_REQUEST_HEADER + off, kNameSize - 1);
        out[kNameSize - 1] = '\0';
    }
    int errno_of_name() const {
        char name[kNameSize];
        text(0, name);
        const int e = NameToSystemErrno(name, kNameSize - 1);
        return e > 0 ? e : EINVAL;
    }
};

// One exchange: 0 when the reply replaced the request, else the negative status.
int exchange(uint32_t context, Message& m, uint32_t opcode, int32_t handle, int length) {
    put32(m.b, DEV_REQUEST_MAGIC);
    put32(m.b + 4, opcode);
    put32(m.b + 8, static_cast<uint32_t>(length));
    put32(m.b + 12, static_cast<uint32_t>(handle));
    ImpWaitForAccess();
    const int st = AddUserWorkSockCntx(context, m.b, DEV_REQUEST_SIZE,
                                       DEV_REQUEST_HEADER + static_cast<uint32_t>(length));
    ImpSignalAccess();
    return st;
}

} // namespace
namespace remotefiles {
int client_work_callback(SockRecvInfo* info);
}
namespace {

int open_context(const char* host, const char* service, uint64_t id, uint32_t* out) {
    int32_t seconds = kConnectSeconds;
    const char* svc = service && *service ? service : kDefaultService;
    ImpWaitForAccess();
    const int st = UsrOpenSockCntx3(out, &client_work_callback, nullptr, host, svc, id, &seconds, 0,
                                    kDevIdent, nullptr, 0);
    ImpSignalAccess();
    return st;
}

bool valid_context(uint32_t context) {
    ImpWaitForAccess();
    const bool ok = context != 0 && IsValidSockCntx(context);
    ImpSignalAccess();
    return ok;
}

// A client slot: in range, in use and carrying a context.
TerminalFileSlot* client_slot(int slot) {
    if (slot < 0 || slot >= TERMINAL_FILE_SLOTS)
        return nullptr;
    TerminalFileSlot& s = own_table()[slot];
    if (!s.name || (s.flags & (TF_LOCAL | TF_CLOSING)) || s.context == 0)
        return nullptr;
    return &s;
}

// The result of a failure: -2 once after a time-out, else -1 with `value`.
int failure(TerminalFileSlot& s, int value) {
    if (s.flags & TF_TIMEDOUT) {
        s.flags &= ~uint32_t(TF_TIMEDOUT);
        return -2;
    }
    errno = value;
    return -1;
}

void end_context(TerminalFileSlot& s) {
    if (s.flags & TF_SHARED_CNTX)
        return;
    ImpWaitForAccess();
    MarkEndUserWorkSockCntx(s.context);
    ImpSignalAccess();
}

void release(TerminalFileSlot& s) {
    ImpWaitForAccess();
    release_slot(s);
    ImpSignalAccess();
}

char g_second[kNameSize];

} // namespace

namespace remotefiles {

int client_work_callback(SockRecvInfo* info) {
    if (info && info->status == -6 && info->id >= 1 && info->id <= TERMINAL_FILE_SLOTS)
        own_table()[info->id - 1].flags |= TF_TIMEDOUT;
    return 0;
}

int remote_open(const char* server, const char* host, const char* service, const char* path,
                const char* mode, const char** second, uint32_t shared, int32_t flags) {
    if (!path || !mode) {
        errno = EINVAL;
        return -1;
    }
    const int index = claim_slot(own_table(), path, 0);
    if (index < 0)
        return -1;
    TerminalFileSlot& s = own_table()[index];
    if (shared) {
        s.flags |= TF_SHARED_CNTX;
        s.context = shared;
    } else {
        uint32_t context = 0;
        const int st = open_context(host, service, static_cast<uint64_t>(index) + 1, &context);
        s.context = context;
        if (st == kStatusForeignIdent) {
            release(s);
            errno = EINVAL;
            return -3;
        }
    }
    if (!valid_context(s.context)) {
        release(s);
        errno = EINVAL;
        return -1;
    }
    if (mode[0] == 'b')
        s.flags |= TF_BINARY;

    Message m;
    const char* srv = server ? server : "";
    const std::size_t plen = strnlen(path, kPathCut);
    std::size_t mlen = strlen(mode), slen = strlen(srv);
    if (plen + 1 + mlen + 1 + slen + 1 > kOpenTexts) {
        release(s);
        errno = EINVAL;
        return -1;
    }
    uint8_t* d = m.data();
    memcpy(d, path, plen), d[plen] = 0;
    memcpy(d + plen + 1, mode, mlen + 1);
    memcpy(d + plen + 1 + mlen + 1, srv, slen + 1);
    const int length = static_cast<int>(plen + mlen + slen + 3);
    put32(d + length, static_cast<uint32_t>(flags));
    const int st = exchange(s.context, m, DEV_OPEN, -1, length + 4);
    if (st == kStatusForeignIdent) {
        // No close request: the peer is not one of ours.
        release(s);
        errno = EINVAL;
        return -3;
    }
    if (st == 0 && m.result() >= 0) {
        s.remote = m.result();
        return index;
    }
    if (st == 0) {
        const int e = m.errno_of_name();
        if (m.length() >= 64 && second) {
            m.text(kNameSize, g_second);
            if (g_second[0])
                *second = g_second;
        }
        release(s);
        errno = e;
        return -1;
    }
    const bool timed_out = s.flags & TF_TIMEDOUT;
    release(s);
    if (timed_out || st == -6) {
        SaveToLog(0, kConnectTimedOut);
        return -2;
    }
    errno = EINVAL;
    return -1;
}

int remote_erase(const char* server, const char* host, const char* service, const char* path,
                 uint32_t shared) {
    if (!path) {
        errno = EINVAL;
        return -1;
    }
    uint32_t context = shared;
    if (!shared)
        open_context(host, service, 1, &context);
    if (!valid_context(context)) {
        errno = EINVAL;
        return -1;
    }
    Message m;
    const char* srv = server ? server : "";
    const std::size_t slen = strnlen(srv, kOpenTexts - 2);
    const std::size_t plen = strnlen(path, kOpenTexts - 2 - slen);
    uint8_t* d = m.data();
    memcpy(d, srv, slen), d[slen] = 0;
    memcpy(d + slen + 1, path, plen), d[slen + 1 + plen] = 0;
    const int st = exchange(context, m, DEV_ERASE, -1, static_cast<int>(slen + plen + 2));
    if (!shared) {
        ImpWaitForAccess();
        MarkEndUserWorkSockCntx(context);
        ImpSignalAccess();
    }
    if (st != 0)
        return -1;
    if (m.result() == -2)
        errno = m.errno_of_name();
    return m.result();
}

} // namespace remotefiles

int NetFwrite(int slot, const void* data, int length) noexcept {
    TerminalFileSlot* s = client_slot(slot);
    if (!s || (!data && length > 0) || length < 0) {
        errno = EBADF;
        return -1;
    }
    const auto* p = static_cast<const uint8_t*>(data);
    int total = 0;
    while (total < length) {
        const int rest = length - total;
        const int piece = rest < kWritePiece + 1 ? rest : kWritePiece;
        Message m;
        m.data()[0] = piece == rest ? 1 : 0;
        memcpy(m.data() + 1, p + total, static_cast<std::size_t>(piece));
        m.data()[piece + 1] = 0;
        if (exchange(s->context, m, DEV_WRITE, s->remote, piece + 2) != 0)
            return failure(*s, EINVAL);
        const int n = m.result();
        if (n < 0)
            return failure(*s, m.errno_of_name());
        total += n < piece ? n : piece;
        if (n == 0 || n != piece)
            break;
    }
    return total;
}

int NetFread(int slot, void* buffer, int length) noexcept {
    TerminalFileSlot* s = client_slot(slot);
    if (!s || !buffer || length < 0) {
        errno = EBADF;
        return -1;
    }
    auto* out = static_cast<uint8_t*>(buffer);
    int total = 0;
    out[0] = 0;
    while (total < length) {
        const int rest = length - total;
        const int piece = rest < kReadPiece + 1 ? rest : kReadPiece;
        Message m;
        put32(m.data(), static_cast<uint32_t>(piece));
        if (exchange(s->context, m, DEV_READ, s->remote, 4) != 0)
            return failure(*s, EINVAL);
        const int n = m.result();
        if (n < 0)
            return failure(*s, m.errno_of_name());
        int take = n < piece ? n : piece;
        if (take > m.length())
            take = m.length();
        memcpy(out + total, m.data(), static_cast<std::size_t>(take));
        total += take;
        out[total] = 0;
        // Reads of a text slot return lines: one byte fewer is a whole piece there.
        const int whole = (s->flags & TF_BINARY) ? piece : piece - 1;
        if (n == 0 || n != whole)
            break;
    }
    return total;
}

int NetFclose(int slot) noexcept {
    TerminalFileSlot* s = client_slot(slot);
    if (!s) {
        errno = EBADF;
        return -1;
    }
    Message m;
    const int st = exchange(s->context, m, DEV_CLOSE, s->remote, 0);
    end_context(*s);
    const bool timed_out = s->flags & TF_TIMEDOUT;
    release(*s);
    if (st == 0)
        return 0;
    if (timed_out)
        return -2;
    errno = EINVAL;
    return -1;
}
