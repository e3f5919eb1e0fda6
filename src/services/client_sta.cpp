// The client status file: walking, reading, writing, marking and loading "client.sta".
//
// Every number of the file is taken and put byte by byte in little-endian order, so the
// layout does not depend on the compiler's records.  Lengths from the file are checked against
// what the file and the body hold before anything is allocated or walked.
#include "services/client_sta.h"

#include "basekit/diag_log.h"
#include "basekit/file_layer.h"
#include "basekit/heap.h"
#include "platform/thread.h"
#include "services/client_sta_internal.h"
#include "services/suite_files.h"

#include <cerrno>
#include <cstring>

namespace client_sta {
std::atomic<std::int32_t> lock_limit_ms{kDefaultLockLimitMs};
std::atomic<std::int32_t> lock_step_ms{kDefaultLockStepMs};
std::atomic<std::uint32_t> lock_retries{0};
} // namespace client_sta

namespace {

constexpr char kSource[] = "zupdate/zcliupd1";
constexpr char kMagic[4] = {'Z', 'S', 'T', 'A'};
constexpr char kVersion[4] = {'1', '0', '0', '0'};
constexpr std::size_t kMaxDirectory = 194;
constexpr std::size_t kPathArea = 400;

std::uint32_t get_u32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}

void put_u32(std::uint8_t* p, std::uint32_t v) {
    p[0] = std::uint8_t(v);
    p[1] = std::uint8_t(v >> 8);
    p[2] = std::uint8_t(v >> 16);
    p[3] = std::uint8_t(v >> 24);
}

ClientStaHeader decode_header(const std::uint8_t* b) {
    ClientStaHeader h{};
    std::memcpy(h.magic, b, 4);
    std::memcpy(h.version, b + 4, 4);
    h.state = get_u32(b + 8);
    h.bodyLength = static_cast<std::int32_t>(get_u32(b + 12));
    h.flags = get_u32(b + 16);
    for (int i = 0; i < 3; ++i)
        h.reserved[i] = get_u32(b + 20 + 4 * i);
    std::memcpy(h.setStamp, b + 32, CLIENT_STA_STAMP_SIZE);
    return h;
}

void encode_header(const ClientStaHeader& h, std::uint8_t* b) {
    std::memcpy(b, h.magic, 4);
    std::memcpy(b + 4, h.version, 4);
    put_u32(b + 8, h.state);
    put_u32(b + 12, static_cast<std::uint32_t>(h.bodyLength));
    put_u32(b + 16, h.flags);
    for (int i = 0; i < 3; ++i)
        put_u32(b + 20 + 4 * i, h.reserved[i]);
    std::memcpy(b + 32, h.setStamp, CLIENT_STA_STAMP_SIZE);
}

bool header_known(const ClientStaHeader& h) {
    return std::memcmp(h.magic, kMagic, 4) == 0 && std::memcmp(h.version, kVersion, 4) == 0;
}

// The first four bytes of the header as the log shows them.
std::uint32_t magic_word(const ClientStaHeader& h) {
    return get_u32(reinterpret_cast<const std::uint8_t*>(h.magic));
}

// -errno of the last failure, or -22 when errno says nothing.
std::int32_t minus_errno() { return errno > 0 ? -errno : -EINVAL; }

// Reads up to `size` bytes, going on after short reads; the count read, or -1.
int read_full(int fd, std::uint8_t* buffer, std::int32_t size) {
    std::int32_t got = 0;
    while (got < size) {
        int n = _Read(fd, buffer + got, size - got);
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        got += n;
    }
    return got;
}

int write_full(int fd, const std::uint8_t* data, std::int32_t size) {
    std::int32_t put = 0;
    while (put < size) {
        int n = _Write(fd, data + put, size - put);
        if (n <= 0)
            return n < 0 && put == 0 ? -1 : put;
        put += n;
    }
    return put;
}

// Bytes the file holds after its header, or -1 when its size cannot be taken.
std::int64_t bytes_after_header(int fd) {
    StatInfo info{};
    if (_MFstat(fd, &info) != 0)
        return -1;
    return info.size < CLIENT_STA_HEADER_SIZE ? 0 : info.size - CLIENT_STA_HEADER_SIZE;
}

bool seek_to(int fd, int8 position, int whence, int8* out = nullptr) {
    int8 p = position;
    if (_LSeek8(fd, &p, whence) != 0)
        return false;
    if (out)
        *out = p;
    return true;
}

// Owns a block of the suite heap.
struct HeapBlock {
    std::uint8_t* p = nullptr;
    ~HeapBlock() { Afree(p); }
};

} // namespace

extern "C" int32_t ClientStaWalk(const uint8_t* body, int32_t length, ClientStaContext* context,
                                 uint8_t* stamp) noexcept {
    if (!body || length < CLIENT_STA_BODY_FIXED) {
        SaveToLogFFrm(0, kSource, __LINE__, "%d", static_cast<int>(length));
        return -1;
    }
    std::uint32_t marker = get_u32(body);
    if (marker != CLIENT_STA_MARKER) {
        SaveToLogFFrm(0, kSource, __LINE__, "0x%x", static_cast<unsigned>(marker));
        return -1;
    }
    if (stamp)
        std::memcpy(stamp, body + 8, CLIENT_STA_STAMP_SIZE);
    std::int32_t count = static_cast<std::int32_t>(get_u32(body + 4));
    std::int32_t at = CLIENT_STA_BODY_FIXED;
    for (std::int32_t i = 0; i < count; ++i) {
        // The name's NUL must lie inside the body, after the entry's fixed part.
        if (length - at <= CLIENT_STA_ENTRY_FIXED) {
            SaveToLogFFrm(0, kSource, __LINE__, "%d %d", static_cast<int>(i), static_cast<int>(at));
            return -1;
        }
        const std::uint8_t* entry = body + at;
        const char* name = reinterpret_cast<const char*>(entry + CLIENT_STA_ENTRY_FIXED);
        std::size_t room = static_cast<std::size_t>(length - at - CLIENT_STA_ENTRY_FIXED);
        const void* nul = std::memchr(name, 0, room);
        if (!nul) {
            SaveToLogFFrm(0, kSource, __LINE__, "%d %d", static_cast<int>(i), static_cast<int>(at));
            return -1;
        }
        std::size_t name_length = static_cast<const char*>(nul) - name;
        if (context && context->callback) {
            std::uint16_t flags = static_cast<std::uint16_t>(entry[4] << 8 | entry[5]);
            context->callback(context, name, get_u32(entry), flags, entry + 6);
        }
        at += static_cast<std::int32_t>(CLIENT_STA_ENTRY_FIXED + 1 + name_length);
    }
    return at;
}

extern "C" int32_t ClientStaRead(int fd, ClientStaContext* context, uint8_t* stamp) noexcept {
    if (!seek_to(fd, 0, 0)) {
        std::int32_t r = minus_errno();
        SaveToLogFFrm(0, kSource, __LINE__, "%d", errno);
        return r;
    }
    std::uint8_t raw[CLIENT_STA_HEADER_SIZE];
    int got = read_full(fd, raw, sizeof raw);
    if (got < 0)
        return minus_errno();
    if (got < CLIENT_STA_HEADER_SIZE)
        return 0;
    ClientStaHeader h = decode_header(raw);
    if (!header_known(h)) {
        SaveToLogFFrm(0, kSource, __LINE__, "0x%x", static_cast<unsigned>(magic_word(h)));
        return -EINVAL;
    }
    if ((h.flags & CLIENT_STA_TRACKS_COMPLETE) && !(h.state & CLIENT_STA_COMPLETE)) {
        SaveToLogFFrm(0, kSource, __LINE__, "0x%x", static_cast<unsigned>(h.state));
        return 11;
    }
    std::int64_t held = bytes_after_header(fd);
    if (h.bodyLength < 0 || held < 0) {
        SaveToLogFFrm(0, kSource, __LINE__, "%d", static_cast<int>(h.bodyLength));
        return -EINVAL;
    }
    if (h.bodyLength > held)
        return 0; // the body is cut: as a short read
    HeapBlock body;
    body.p = static_cast<std::uint8_t*>(Amalloc(h.bodyLength > 0 ? h.bodyLength : 1));
    if (!body.p) {
        SaveToLogFFrm(0, kSource, __LINE__, "%d", static_cast<int>(h.bodyLength));
        return -ENOMEM;
    }
    got = read_full(fd, body.p, h.bodyLength);
    if (got < 0)
        return minus_errno();
    if (got < h.bodyLength)
        return 0;
    if (ClientStaWalk(body.p, h.bodyLength, context, stamp) < 0)
        return got > 0 ? got : -EINVAL; // an empty body must not read as success
    return 0;
}

extern "C" int32_t ClientStaWrite(const uint8_t* body, int32_t length, int fd) noexcept {
    if (!seek_to(fd, 0, 0)) {
        std::int32_t r = minus_errno();
        if (errno <= 0)
            SaveToLogFFrm(0, kSource, __LINE__, "%d", errno);
        return r;
    }
    std::int32_t walked = ClientStaWalk(body, length, nullptr, nullptr);
    if (walked < 0) {
        SaveToLogFFrm(0, kSource, __LINE__, "%d", static_cast<int>(length));
        return -EINVAL;
    }
    ClientStaHeader h{};
    std::memcpy(h.magic, kMagic, 4);
    std::memcpy(h.version, kVersion, 4);
    h.state = 0;
    h.flags = CLIENT_STA_TRACKS_COMPLETE;
    h.bodyLength = walked;
    std::memcpy(h.setStamp, body + 8, CLIENT_STA_STAMP_SIZE);
    std::uint8_t raw[CLIENT_STA_HEADER_SIZE];
    encode_header(h, raw);
    for (auto [data, size] : {std::pair<const std::uint8_t*, std::int32_t>{raw, sizeof raw},
                              std::pair<const std::uint8_t*, std::int32_t>{body, walked}}) {
        int put = write_full(fd, data, size);
        if (put < 0) {
            std::int32_t r = minus_errno();
            if (errno <= 0)
                SaveToLogFFrm(0, kSource, __LINE__, "%d", errno);
            return r;
        }
        if (put < size)
            return -ENOSPC;
    }
    return 0;
}

extern "C" int32_t ClientStaSetState(int fd, uint32_t mark) noexcept {
    std::uint8_t raw[CLIENT_STA_HEADER_SIZE];
    int got = seek_to(fd, 0, 0) ? read_full(fd, raw, sizeof raw) : -1;
    if (got < CLIENT_STA_HEADER_SIZE) {
        SaveToLogFFrm(0, kSource, __LINE__, "%d %d", errno, got);
        return -1;
    }
    ClientStaHeader h = decode_header(raw);
    if (!header_known(h)) {
        SaveToLogFFrm(0, kSource, __LINE__, "0x%x", static_cast<unsigned>(magic_word(h)));
        return -1;
    }
    int8 size = 0;
    if (!seek_to(fd, 0, 2, &size) ||
        size < CLIENT_STA_HEADER_SIZE + static_cast<std::int64_t>(h.bodyLength) ||
        h.bodyLength < 0) {
        SaveToLogFFrm(0, kSource, __LINE__, "%d %d", static_cast<int>(size),
                      static_cast<int>(h.bodyLength));
        return -1;
    }
    if ((mark & CLIENT_STA_MARK_COMPLETE) && (h.flags & CLIENT_STA_TRACKS_COMPLETE))
        h.state |= CLIENT_STA_COMPLETE;
    if (mark & CLIENT_STA_MARK_APPLIED)
        h.state |= CLIENT_STA_APPLIED;
    encode_header(h, raw);
    if (!seek_to(fd, 0, 0)) {
        SaveToLogFFrm(0, kSource, __LINE__, "%d", errno);
        return -1;
    }
    int put = write_full(fd, raw, sizeof raw);
    if (put != CLIENT_STA_HEADER_SIZE) {
        SaveToLogFFrm(0, kSource, __LINE__, "%d %d", errno, put);
        return -1;
    }
    return 0;
}

extern "C" void ClientStaLauncherProbe(ClientStaContext* context, const char* name, uint32_t,
                                       uint16_t, const uint8_t*) noexcept {
    if (!context || !name)
        return;
    if (std::strcmp(name, SUITE_CONSOLE_LAUNCHER_LISTED) == 0 ||
        std::strcmp(name, SUITE_CONSOLE_LAUNCHER) == 0)
        reinterpret_cast<ClientStaProbeContext*>(context)->found = 1;
}

namespace {

// The open, locked file of ClientStaLoad, closed (and so unlocked) on every way out.
struct LockedFile {
    int fd = -1;
    ~LockedFile() {
        if (fd >= 0)
            _Close(fd);
    }
};

// Opens and locks the file, waiting for a lock held elsewhere; 0 or the load's result.
std::int32_t open_locked(const char* path, LockedFile& file) {
    std::int32_t waited = 0;
    for (;;) {
        file.fd = _Open(path, _O_RDWR | _O_BINARY | OPEN_DENY_NONE);
        if (file.fd < 0) {
            if (errno == ENOENT)
                return -ENOENT;
            std::int32_t r = minus_errno();
            SaveToLogFFrm(0, kSource, __LINE__, "%d %s", errno, path);
            return r;
        }
        if (_LockfF(file.fd) == 0)
            return 0;
        int error = errno;
        _Close(file.fd);
        file.fd = -1;
        if (error != EAGAIN) {
            SaveToLogFFrm(0, kSource, __LINE__, "%d", error);
            return error > 0 ? -error : -EINVAL;
        }
        if (waited > client_sta::lock_limit_ms.load())
            return -EAGAIN;
        std::int32_t step = client_sta::lock_step_ms.load();
        zplat::sleep_ms(static_cast<std::uint32_t>(step));
        waited += step;
        client_sta::lock_retries.fetch_add(1);
    }
}

std::int32_t load(const char* directory, uint8_t* stamp, int32_t* applied,
                  int32_t* launcher_missing) {
    std::size_t length = directory ? std::strlen(directory) : 0;
    if (length < 1 || length > kMaxDirectory) {
        SaveToLogFFrm(0, kSource, __LINE__, "%d", static_cast<int>(length));
        return -EINVAL;
    }
    char path[kPathArea];
    for (std::size_t i = 0; i < length; ++i)
        path[i] = directory[i] == '/' ? '\\' : directory[i];
    if (path[length - 1] != '\\')
        path[length++] = '\\';
    std::memcpy(path + length, CLIENT_STA_FILE_NAME, sizeof CLIENT_STA_FILE_NAME);

    LockedFile file;
    if (std::int32_t r = open_locked(path, file); r != 0)
        return r;

    std::uint8_t raw[CLIENT_STA_HEADER_SIZE];
    int got = read_full(file.fd, raw, sizeof raw);
    if (got < CLIENT_STA_HEADER_SIZE) {
        if (got < 0)
            SaveToLogFFrm(0, kSource, __LINE__, "%d %s", errno, path);
        return -ENOENT;
    }
    ClientStaHeader h = decode_header(raw);
    std::int64_t held = bytes_after_header(file.fd);
    if (h.bodyLength < 0 || held < 0 || h.bodyLength > held) {
        SaveToLogFFrm(0, kSource, __LINE__, "%d %d", static_cast<int>(h.bodyLength),
                      static_cast<int>(held));
        return -ENOENT;
    }
    HeapBlock body;
    body.p = static_cast<std::uint8_t*>(Amalloc(h.bodyLength > 0 ? h.bodyLength : 1));
    if (!body.p) {
        SaveToLogFFrm(0, kSource, __LINE__, "%d", static_cast<int>(h.bodyLength));
        return -ENOMEM;
    }
    got = read_full(file.fd, body.p, h.bodyLength);
    if (got < 0) {
        std::int32_t r = minus_errno();
        SaveToLogFFrm(0, kSource, __LINE__, "%d %s", errno, path);
        return r;
    }
    if (got < h.bodyLength) {
        SaveToLogFFrm(0, kSource, __LINE__, "%d %d", got, static_cast<int>(h.bodyLength));
        return -ENOENT;
    }
    ClientStaProbeContext probe{ClientStaLauncherProbe, 0};
    std::uint8_t body_stamp[CLIENT_STA_STAMP_SIZE];
    std::int32_t walked = ClientStaWalk(body.p, h.bodyLength,
                                        reinterpret_cast<ClientStaContext*>(&probe), body_stamp);
    if (walked != h.bodyLength) {
        SaveToLogFFrm(0, kSource, __LINE__, "%d %d", static_cast<int>(walked),
                      static_cast<int>(h.bodyLength));
        return -ENOENT;
    }
    if (std::memcmp(body_stamp, h.setStamp, CLIENT_STA_STAMP_SIZE) != 0) {
        SaveToLogFFrm(0, kSource, __LINE__, "%s", path);
        return -ENOENT;
    }
    if (launcher_missing)
        *launcher_missing = probe.found ? 0 : 1;
    if (h.state & CLIENT_STA_APPLIED) {
        if (applied)
            *applied = 1;
        if (stamp)
            std::memcpy(stamp, h.setStamp, CLIENT_STA_STAMP_SIZE);
    } else if (applied) {
        *applied = 0;
    }
    return 0;
}

} // namespace

extern "C" int32_t ClientStaLoad(const char* directory, uint8_t* stamp, int32_t* applied,
                                 int32_t* launcherMissing) noexcept {
    return load(directory, stamp, applied, launcherMissing);
}
