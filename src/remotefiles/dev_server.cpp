// The serving side of the remote terminal-file requests: DevRecvFunc performs each DevRequest
// on a slot of the terminal file table and rewrites the message into its reply.
//
// Everything in a request is the peer's: lengths are trusted only as far as the received
// buffer holds them, every text must end within the data, and the paths it names must lie
// beneath the served root.  A reply's length always describes bytes that were written.
#include "remotefiles/dev_request.h"

#include "basekit/diag_log.h"
#include "basekit/errno_names.h"
#include "filecore/line_io.h"
#include "filecore/serial_dev.h"
#include "remotefiles/served_paths_internal.h"
#include "remotefiles/dev_wire_internal.h"
#include "remotefiles/slot_table_internal.h"
#include "schemakit/path_check.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>

using namespace remotefiles;

namespace {

// EX_MAZOVIA: \x92 l-stroke, \x86 a-ogonek, \xA4 n-acute, \x9E s-acute, \xA7 z-dot.
#define DEVICES                                                                                    \
    "Obs\x92uga urz\x86"                                                                           \
    "dze\xA4: "
constexpr char kLineFile[] = DEVICES "linia %d plik %s";
constexpr char kWrongServer[] = DEVICES "niew\x92"
                                        "a\x9E"
                                        "ciwa nazwa serwera '%s' przekazana\nw parametrze "
                                        "funkcji fopen, bie\xA7\x86"
                                        "ca nazwa '%s'";
constexpr char kOwnServerName[] = "";
constexpr char kSourceName[] = "remotefiles/dev_server";

constexpr int kTextLimit = 1025; // a request's texts end within this many bytes
constexpr int kNameSize = 32;
constexpr int kErrorShort = 32;
constexpr int kErrorLong = 64;
constexpr int kMaxLine = 1024;
constexpr int kPutTextOneWrite = 499;

// Slots opened for a peer.  A peer addresses only these: the other slots are a local caller's
// or a client's, and their files are none of the peer's business.
std::atomic<bool> g_served[TERMINAL_FILE_SLOTS];


class Request {
  public:
    Request(uint8_t* msg, uint32_t capacity) : m_(msg) {
        room_ = static_cast<int>(capacity - DEV_REQUEST_HEADER);
        if (room_ > DEV_REQUEST_DATA)
            room_ = DEV_REQUEST_DATA;
        const uint32_t asked = get32(m_ + 8);
        avail_ = asked < static_cast<uint32_t>(room_) ? static_cast<int>(asked) : room_;
    }
    uint32_t opcode() const { return get32(m_ + 4); }
    int32_t handle() const { return static_cast<int32_t>(get32(m_ + 12)); }
    uint8_t* data() { return m_ + DEV_REQUEST_HEADER; }
    int avail() const { return avail_; }
    int room() const { return room_; }
    int32_t i32_at(int off) const {
        return static_cast<int32_t>(get32(m_ + DEV_REQUEST_HEADER + off));
    }
    // The length of the text at `off` when it ends within the data (and within `limit`
    // bytes of the data's start), else -1.
    int text_at(int off, int limit = DEV_REQUEST_DATA) const {
        const int end = avail_ < limit ? avail_ : limit;
        if (off >= end)
            return -1;
        const void* nul = memchr(m_ + DEV_REQUEST_HEADER + off, 0, static_cast<std::size_t>(end - off));
        return nul ? static_cast<int>(static_cast<const uint8_t*>(nul) - (m_ + DEV_REQUEST_HEADER + off)) : -1;
    }

    void reply(int32_t result, int length) {
        put32(m_ + 12, static_cast<uint32_t>(result));
        put32(m_ + 8, static_cast<uint32_t>(length));
    }
    // An error reply: the name (empty for none) and, with `size` 64, the second text; cut to
    // what the buffer holds.
    void error(int32_t result, const char* name, int size, const char* second_text = "") {
        // The second text may be the request's own, which the reply overwrites.
        char second[kNameSize];
        strncpy(second, second_text, sizeof second - 1);
        second[sizeof second - 1] = '\0';
        const int n = size < room_ ? size : room_;
        memset(data(), 0, static_cast<std::size_t>(n));
        if (name)
            copy_text(0, name, n);
        if (size == kErrorLong && n > kNameSize)
            copy_text(kNameSize, second, n);
        reply(result, n);
    }
    void error_errno(int32_t result, int value, int size, const char* second = "") {
        char name[kNameSize];
        SystemErrnoToName(value, name, sizeof name);
        error(result, name, size, second);
    }

  private:
    void copy_text(int off, const char* text, int limit) {
        int n = static_cast<int>(strnlen(text, kNameSize - 1));
        if (off + n >= limit)
            n = limit - off - 1;
        if (n > 0)
            memcpy(data() + off, text, static_cast<std::size_t>(n));
    }
    uint8_t* m_;
    int room_ = 0;
    int avail_ = 0;
};

// The served slot a request addresses, or NULL.
TerminalFileSlot* served_slot(int32_t handle) {
    if (handle < 0 || handle >= TERMINAL_FILE_SLOTS || !g_served[handle].load())
        return nullptr;
    TerminalFileSlot& s = own_table()[handle];
    // Closed or reopened by a local caller meanwhile.
    if (!s.name || (s.flags & (TF_SHARED_CNTX | TF_LOCAL)) != TF_SHARED_CNTX || s.context != 0) {
        g_served[handle] = false;
        return nullptr;
    }
    return &s;
}

bool is_raw(const TerminalFileSlot& s) { return s.flags & (TF_BINARY | TF_RAW); }

// Expands a peer's path and confines it.  0, or the errno to refuse it with.
int served_path(const char* path, char* out) {
    if (!expand_terminal_path(path, out))
        return ENAMETOOLONG;
    return served_path_allowed(out) ? 0 : EACCES;
}

void dev_open(Request& r) {
    if (r.handle() != -1)
        return r.error(-1, "EINVAL", kErrorLong);
    const int plen = r.text_at(0, kTextLimit);
    if (plen < 0)
        return r.error(-1, "EINVAL", kErrorLong);
    const char* path = reinterpret_cast<const char*>(r.data());
    const int moff = plen + 1;
    const int mlen = r.text_at(moff, kTextLimit);
    if (mlen < 0) {
        SaveToLog(0, kLineFile, __LINE__, kSourceName);
        return r.error(-1, "EINVAL", kErrorLong);
    }
    const char* mode = path + moff;
    const int soff = moff + mlen + 1;
    const int slen = r.text_at(soff);
    if (slen < 0)
        return r.error(-1, "EINVAL", kErrorLong);
    const char* server = path + soff;
    if (strcmp(server, kOwnServerName) != 0) {
        SaveToLog(0, kWrongServer, server, kOwnServerName);
        return r.error(-1, "EINVAL", kErrorLong, server);
    }
    const int foff = soff + slen + 1;
    if (foff + 4 > r.avail())
        return r.reply(-1, 0);
    const int32_t flags = r.i32_at(foff);

    OpenMode m;
    if (flags == -1 && !parse_open_mode(mode, m))
        return r.error(-1, "EINVAL", kErrorLong, mode);
    if (flags != -1)
        m = OpenMode{}, m.device = mode[0] == 'd', m.binary = mode[0] == 'b';
    char expanded[PATHCHECK_BUF_SIZE];
    if (!expand_terminal_path(path, expanded))
        return r.error(-1, "ENAMETOOLONG", kErrorLong);
    // Ports are served by name; anything else only beneath the root.
    if (!(m.device && is_port_name(expanded)) && !served_path_allowed(expanded))
        return r.error(-1, "EACCES", kErrorLong);

    uint32_t slot_flags = m.binary ? TF_BINARY : 0;
    if (flags != -1)
        slot_flags |= TF_RAW;
    const int index = claim_slot(own_table(), expanded, slot_flags);
    if (index < 0) {
        const int e = errno;
        SaveToLog(0, kLineFile, __LINE__, kSourceName);
        if (e == EMFILE)
            return r.error(-1, "EMFILE", kErrorLong);
        errno = e;
        return r.reply(-1, 0);
    }
    TerminalFileSlot& s = own_table()[index];
    char second[kNameSize] = "";
    if (m.device) {
        s.flags |= TF_DEVICE;
        const char* info = nullptr;
        errno = 0;
        s.fd = lDevFopen(expanded, mode, &info);
        if (s.fd < 0 && errno == 0)
            errno = EINVAL;
        if (info) {
            strncpy(second, info, sizeof second - 1);
            second[sizeof second - 1] = '\0';
        }
    } else {
        s.fd = open_file(expanded, m, flags);
    }
    if (s.fd < 0) {
        const int e = errno;
        release_slot(s);
        return r.error_errno(-1, e, kErrorLong, second);
    }
    s.flags |= TF_SHARED_CNTX;
    g_served[index] = true;
    r.reply(index, 0);
}

void dev_close(Request& r) {
    const int32_t h = r.handle();
    if (TerminalFileSlot* s = served_slot(h)) {
        g_served[h] = false;
        release_slot(*s);
    }
    r.reply(0, 0);
}

void dev_write(Request& r, TerminalFileSlot& s) {
    // The flag byte and the NUL at least: the byte count is the data length less both.
    if (r.avail() < 2)
        return r.error(-1, "EINVAL", kErrorShort);
    const bool eol = r.data()[0] != 0;
    const uint8_t* bytes = r.data() + 1;
    const int count = r.avail() - 2;
    int n;
    if (s.flags & TF_DEVICE) {
        n = lDevFwrite(s.fd, bytes, count);
    } else if (is_raw(s)) {
        n = _Write(s.fd, bytes, count);
    } else {
        const int len = r.text_at(1);
        if (len < 0)
            return r.error(-1, "EINVAL", kErrorShort);
        n = _Write(s.fd, bytes, len);
        if (n >= 0 && eol && _Write(s.fd, "\r\n", 2) < 0)
            n = -1;
    }
    if (n < 0)
        return r.error_errno(-1, errno, kErrorShort);
    r.reply(n, n);
}

void dev_read(Request& r, TerminalFileSlot& s) {
    if (r.avail() < 4)
        return r.error(-1, "EINVAL", kErrorShort);
    const int32_t wanted = r.i32_at(0);
    if (wanted < 0 || wanted > r.room())
        return r.error(-1, "EINVAL", kErrorShort);
    char* out = reinterpret_cast<char*>(r.data());
    int n;
    if (s.flags & TF_DEVICE) {
        n = lDevFread(s.fd, r.data(), wanted);
    } else if (is_raw(s)) {
        n = _Read(s.fd, out, wanted);
    } else {
        errno = 0;
        n = GetLineEx(s.fd, out, wanted, 1);
        if (n == 0 && errno != 0)
            n = -1;
    }
    if (n < 0)
        return r.error_errno(-1, errno, kErrorShort);
    r.reply(n, n);
}

void dev_getsize(Request& r, TerminalFileSlot* s) {
    int8 here = 0, end = 0;
    if (!s || r.room() < 4 || (s->flags & TF_DEVICE) || !(s->flags & TF_BINARY) || _LSeek8(s->fd, &here, 1) != 0 ||
        _LSeek8(s->fd, &end, 2) != 0 || _LSeek8(s->fd, &here, 0) != 0)
        return r.error(-1, nullptr, kErrorShort);
    put32(r.data(), static_cast<uint32_t>(end));
    r.reply(1, 4);
}

void dev_seek(Request& r, TerminalFileSlot* s) {
    if (!s || r.room() < 4 || (s->flags & TF_DEVICE) || !(s->flags & TF_BINARY) || r.avail() < 8)
        return r.error(-1, nullptr, kErrorShort);
    const int32_t offset = r.i32_at(0);
    const uint32_t origin = static_cast<uint32_t>(r.i32_at(4));
    if (origin > 2)
        return r.error(-1, nullptr, kErrorShort);
    const int pos = _LSeek(s->fd, offset, static_cast<int>(origin));
    if (pos == -1)
        return r.error(-1, nullptr, kErrorShort);
    put32(r.data(), static_cast<uint32_t>(pos));
    r.reply(1, 4);
}

// The server name at the start of the data: its length, or -1 after answering.
int check_server_name(Request& r, int32_t refused) {
    const int slen = r.text_at(0);
    if (slen < 0) {
        r.reply(-1, 0);
        return -1;
    }
    const char* server = reinterpret_cast<const char*>(r.data());
    if (strcmp(server, kOwnServerName) != 0) {
        SaveToLog(0, kWrongServer, server, kOwnServerName);
        char name[kNameSize];
        strncpy(name, server, sizeof name - 1);
        name[sizeof name - 1] = '\0';
        r.error(refused, "EINVAL", kErrorLong, name);
        return -1;
    }
    return slen;
}

void dev_erase(Request& r) {
    const int slen = check_server_name(r, -1);
    if (slen < 0)
        return;
    const int plen = r.text_at(slen + 1, kTextLimit);
    if (plen < 0)
        return r.reply(-1, 0);
    char expanded[PATHCHECK_BUF_SIZE];
    const int e = served_path(reinterpret_cast<const char*>(r.data()) + slen + 1, expanded);
    if (e)
        return r.error_errno(-2, e, kErrorLong);
    r.reply(_EraseF(expanded) == 0 ? 1 : 0, 0);
}

void dev_getline(Request& r, TerminalFileSlot& s) {
    const int32_t size = r.avail() >= 4 ? r.i32_at(0) : 0;
    if (size < 1 || size > kMaxLine || size + 1 > r.room()) {
        errno = EINVAL;
        return r.error(-1, nullptr, kErrorShort);
    }
    char* out = reinterpret_cast<char*>(r.data());
    errno = 0;
    const int n = GetLineEx(s.fd, out, size + 1, 1);
    if (n == 0 && errno != 0)
        return r.error_errno(-1, errno, kErrorShort);
    r.reply(n + 1, n + 1);
}

void dev_puttext(Request& r, TerminalFileSlot& s) {
    if (r.avail() < 1)
        return r.error(-1, "EINVAL", kErrorShort);
    if (s.flags & TF_DEVICE) {
        errno = EINVAL;
        return r.error(-1, nullptr, kErrorShort);
    }
    uint8_t* d = r.data();
    const bool eol = d[r.avail() - 1] != 0;
    d[r.avail() - 1] = 0;
    int n;
    if (eol) {
        const int len = static_cast<int>(strlen(reinterpret_cast<char*>(d)));
        if (len >= kPutTextOneWrite) {
            n = _Write(s.fd, d, len);
            if (n >= 0 && _Write(s.fd, "\r\n", 2) < 0)
                n = -1;
        } else {
            char line[kPutTextOneWrite + 2];
            memcpy(line, d, static_cast<std::size_t>(len));
            memcpy(line + len, "\r\n", 2);
            n = _Write(s.fd, line, len + 2);
            if (n >= 0)
                n = n >= 2 ? n - 2 : 0;
        }
    } else {
        n = _Write(s.fd, d, r.avail() - 1);
    }
    if (n < 0)
        return r.error_errno(-1, errno, kErrorShort);
    r.reply(n, n);
}

struct CopyProgress {
    TerminalCopyProgressFunc hook;
    time_t started;
    int32_t delay;
    bool reported;
};

int copy_progress(int8 total, int8 copied, uint64_t user) {
    auto* p = reinterpret_cast<CopyProgress*>(static_cast<uintptr_t>(user));
    if (time(nullptr) - p->started < p->delay || total <= 0)
        return 1;
    p->hook(static_cast<int32_t>(copied * 10000 / total));
    p->reported = true;
    return 1; // progress never stops the copy
}

void dev_copy(Request& r) {
    if (r.avail() < 4)
        return r.reply(-1, 0);
    const int32_t delay = r.i32_at(0);
    const int soff = 4;
    const int slen = r.text_at(soff);
    if (slen < 0)
        return r.reply(-1, 0);
    const int from_off = soff + slen + 1;
    const int from_len = r.text_at(from_off);
    const int to_off = from_len < 0 ? -1 : from_off + from_len + 1;
    const int to_len = to_off < 0 ? -1 : r.text_at(to_off);
    if (to_len < 0 || to_off + to_len + 1 >= r.avail())
        return r.reply(-1, 0);
    const char* base = reinterpret_cast<const char*>(r.data());
    const uint8_t erase_first = r.data()[to_off + to_len + 1];
    if (strcmp(base + soff, kOwnServerName) != 0) {
        SaveToLog(0, kWrongServer, base + soff, kOwnServerName);
        char name[kNameSize];
        strncpy(name, base + soff, sizeof name - 1);
        name[sizeof name - 1] = '\0';
        return r.error(-2, "EINVAL", kErrorLong, name);
    }
    char from[PATHCHECK_BUF_SIZE], to[PATHCHECK_BUF_SIZE];
    if (const int e = served_path(base + from_off, from))
        return r.error_errno(-2, e, kErrorLong);
    if (const int e = served_path(base + to_off, to))
        return r.error_errno(-3, e, kErrorLong);
    CopyProgress p{copy_progress_hook(), time(nullptr), delay, false};
    const int ok = BFileCopy(from, to, erase_first, p.hook ? &copy_progress : nullptr,
                             static_cast<uint64_t>(reinterpret_cast<uintptr_t>(&p)), nullptr, 0);
    if (p.reported)
        p.hook(255);
    r.reply(ok == 1 ? 0 : -1, 0);
}

void dev_stat(Request& r, TerminalFileSlot& s) {
    StatInfo st{};
    if (s.flags & TF_DEVICE)
        return r.error(-1, "EBADF", kErrorShort);
    if (_MFstat(s.fd, &st) != 0)
        return r.error_errno(-1, errno, kErrorShort);
    if (r.room() < 20)
        return r.error(-1, "EINVAL", kErrorShort);
    uint8_t* d = r.data();
    put32(d, static_cast<uint32_t>(st.size));
    put32(d + 4, static_cast<uint32_t>(static_cast<uint64_t>(st.size) >> 32));
    put32(d + 8, static_cast<uint32_t>(st.creation_time));
    put32(d + 12, static_cast<uint32_t>(st.access_time));
    put32(d + 16, static_cast<uint32_t>(st.write_time));
    r.reply(20, 20);
}

void serve(Request& r) {
    const uint32_t op = r.opcode();
    switch (op) {
    case DEV_OPEN:
        return dev_open(r);
    case DEV_CLOSE:
        return dev_close(r);
    case DEV_GETSIZE:
        return dev_getsize(r, served_slot(r.handle()));
    case DEV_SEEK:
        return dev_seek(r, served_slot(r.handle()));
    case DEV_ERASE:
        return dev_erase(r);
    case DEV_COPY:
        return dev_copy(r);
    case DEV_WRITE:
    case DEV_READ:
    case DEV_GETLINE:
    case DEV_PUTTEXT:
    case DEV_STAT:
        break;
    default:
        return;
    }
    TerminalFileSlot* s = served_slot(r.handle());
    if (!s)
        return r.error(-1, "EBADF", kErrorShort);
    switch (op) {
    case DEV_WRITE:
        return dev_write(r, *s);
    case DEV_READ:
        return dev_read(r, *s);
    case DEV_GETLINE:
        return dev_getline(r, *s);
    case DEV_PUTTEXT:
        return dev_puttext(r, *s);
    default:
        return dev_stat(r, *s);
    }
}

} // namespace

int DevRecvFunc(SockRecvInfo* info) noexcept {
    if (!info || !info->data || info->length < DEV_REQUEST_HEADER)
        return 0;
    auto* msg = static_cast<uint8_t*>(info->data);
    if (get32(msg) != DEV_REQUEST_MAGIC)
        return 0;
    try {
        Request r(msg, info->length);
        serve(r);
    } catch (...) {
        // Nothing here allocates by exception; a stray one leaves the message as it came.
    }
    return 0;
}
