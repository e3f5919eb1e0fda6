// Copying blobs out of the cache and fetching them from the logic.
//
// A copy holds the cache's mutex from its start to its end.  A missing entry is created and
// the logic asked for it with a synchronous call; while the host waits, the logic streams the
// container into the entry with its blob messages, each naming the descriptor the host sent.
// Only the entry of the fetch that waits for its reply is ever written from those messages: a
// stream naming any other descriptor writes nothing and ends with its error flag set.
//
// Keys become paths, so a key that could name anything outside its two-character folder is
// refused before a path is built.
#include "evalhost/blob_cache.h"
#include "evalhost/blob_container.h"
#include "evalhost/evaluate.h"
#include "evalhost/message_loop.h"
#include "evalhost/msg_reader.h"
#include "evalhost/session_info.h"
#include "evalhost/sync_call.h"

#include "basekit/diag_log.h"
#include "basekit/errno_names.h"
#include "basekit/exmaz_winapi.h"
#include "basekit/file_layer.h"
#include "basekit/heap.h"
#include "basekit/paths.h"
#include "catalogue/msgcat.h"
#include "phrasebook/messages.h"
#include "phrasebook/zorva_param.h"
#include "termproto/msg_header.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr const char* kSource = "ck/winterm/blobbuff";
constexpr const char* kTemporaryName = "temporary";
constexpr int32_t kReply = 512; // builder flag: FLAG_PROC_RET
constexpr int32_t kLogicRefused = 7;
constexpr int32_t kStreamLogicError = 22; // the suite's EINVAL
constexpr int32_t kDecodeContext = 1642;

enum : uint16_t {
    kBlobGet = 6005,
    kHeaderData = 6006,
    kChunkStart = 6007,
    kChunkData = 6008,
    kChunkEnd = 6009,
    kSendStart = 6010,
    kSendData = 6011,
    kSendEnd = 6012,
};
constexpr std::size_t kGetFixed = 60;
constexpr std::size_t kDataFixed = 24;

// The logic's current stream, and the entries of the fetches waiting for their replies
// (innermost last: a blob request served during a fetch starts a fetch of its own).
struct StreamState {
    bool was_error = false;
    int32_t error_number = 0;
    std::vector<int32_t> fetching;
};
StreamState& stream() {
    static StreamState* s = new StreamState(); // process-wide, never destroyed
    return *s;
}

uint32_t current_hour() { return uint32_t(std::time(nullptr) / 3600); }

void report_system_error(int error, const char* function, const char* context) {
    ReportSystemCallError(error, function, context ? context : "");
}

void report_decoding_failed(int result) {
    char* packed = AllocZorvaParamEx("DIAL_22_430", err0help_return_int(result),
                                     err0help_return_int(kDecodeContext));
    if (!packed) {
        SaveToLogFFrm(0, kSource, __LINE__, "DIAL_22_430 %d", result);
        return;
    }
    void* m = MsgBuild_SYSTEMERROR2_TYPE(0, 0, 1, packed);
    if (m) {
        SyncCall(m);
        Afree(m);
    }
    Afree(packed);
}

std::string entry_path(const std::string& dir, const char* key) {
    std::string path = dir;
    if (path.empty() || (path.back() != '\\' && path.back() != '/'))
        path += '\\';
    std::string folded = key;
    for (char& c : folded)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    path += folded.substr(0, 2);
    path += '\\';
    path += folded.substr(2);
    return path;
}

std::string folder_of(const std::string& path) { return path.substr(0, path.rfind('\\')); }

// Closes a descriptor of this file once.
struct Entry {
    int fd = -1;
    ~Entry() { close(); }
    void close() {
        if (fd >= 0)
            _Close(fd);
        fd = -1;
    }
};

// Creates the entry anew; its folder is made when missing.  False when reported.
bool create_entry(const std::string& path, Entry& entry) {
    constexpr int kFlags = _O_RDWR | _O_CREAT | _O_TRUNC | _O_BINARY | OPEN_DENY_NONE;
    entry.fd = _Open3(path.c_str(), kFlags, _S_IREAD | _S_IWRITE);
    if (entry.fd < 0 && errno == ENOENT) {
        const std::string folder = folder_of(path);
        if (_Mkdir(folder.c_str()) != 0 && errno != EEXIST)
            SaveToLogFFrm(0, kSource, __LINE__, "mkdir %s %d", folder.c_str(), errno);
        entry.fd = _Open3(path.c_str(), kFlags, _S_IREAD | _S_IWRITE);
    }
    if (entry.fd < 0) {
        const int error = errno;
        SaveToLogFFrm(0, kSource, __LINE__, "create %s %d", path.c_str(), error);
        report_system_error(error, "open()", path.c_str());
        return false;
    }
    return true;
}

// The request and its reply; the stream arrives meanwhile.  -1 refused (ErrorCode 7), 1 a
// size, 0 a negative size.
int request_copy(const char* key, int32_t fd, int32_t* to_cache, int64_t* size) {
    *to_cache = 0;
    *size = -1;
    void* m = MsgBuild_BLOB_COPY_REQ_TYPE(0, fd, 0, key);
    if (!m) {
        SaveToLogFFrm(0, kSource, __LINE__, "no request for %s", key);
        return 0;
    }
    StreamState& st = stream();
    st.fetching.push_back(fd);
    const uint8_t* reply = SyncCall(m);
    st.fetching.pop_back();
    Afree(m);
    const evalhost::MsgReader r(reply, 22);
    const uint16_t number = r.number();
    int64_t got = -1;
    if (auto low = r.u32(8), high = r.u32(12); low && high)
        got = int64_t(uint64_t(*high) << 32 | *low);
    const int32_t error = r.i32(16).value_or(0);
    *to_cache = r.u8(20).value_or(0);
    *size = got;
    if (number == 0) {
        SaveToLogFFrm(0, kSource, __LINE__, "no reply for %s", key);
        return 0;
    }
    if (got < 0)
        SaveToLogFFrm(0, kSource, __LINE__, "size %lld, error %d", static_cast<long long>(got),
                      error);
    if (error == kLogicRefused)
        return -1;
    return got >= 0 ? 1 : 0;
}

bool copy_out(const char* key, BlobSink* sink, const char* name, int64_t* size_out) {
    *size_out = 0;
    const std::string dir = BlobCacheDirectory();
    if (dir.empty()) {
        SaveToLogFFrm(0, kSource, __LINE__, "cache closed");
        ReportToServer("DIAL_991", 0, 1);
        return false;
    }
    if (sink->descriptor < 0) {
        SaveToLogFFrm(0, kSource, __LINE__, "sink %d", sink->descriptor);
        return false;
    }
    if (!BlobKeyUsable(key)) {
        SaveToLogFFrm(0, kSource, __LINE__, "key refused");
        return false;
    }
    if (std::strlen(key) + dir.size() + 2 >= BLOB_CACHE_PATH_SIZE) {
        SaveToLogFFrm(0, kSource, __LINE__, "path %d %d", int(std::strlen(key)), int(dir.size()));
        ReportToServer("DIAL_991", 0, 1);
        return false;
    }
    const std::string path = entry_path(dir, key);
    if (!BlobCacheLock())
        return false;
    struct Unlock {
        ~Unlock() { BlobCacheUnlock(); }
    } unlock;
    BlobCacheRunSchedule(key);

    Entry entry;
    bool keep = true;
    bool retried = false;
    bool fetch = false;
    entry.fd = _Open3(path.c_str(), _O_RDONLY | _O_BINARY | OPEN_DENY_NONE, 0);
    if (entry.fd >= 0) {
        FileStat st{};
        if (_Fstat(entry.fd, &st) != 0) {
            SaveToLogFFrm(0, kSource, __LINE__, "stat %s %d", path.c_str(), errno);
            return false;
        }
        const uint32_t hour = current_hour();
        if (st.write_time < 0 || uint64_t(st.write_time) / 3600 != hour) {
            const int64_t now = std::time(nullptr);
            const int64_t times[2] = {now, now};
            if (_Utime(path.c_str(), times) != 0) {
                SaveToLogFFrm(0, kSource, __LINE__, "utime %s %d", path.c_str(), errno);
                return false;
            }
        }
    } else if (errno == ENOENT) {
        fetch = true;
    } else {
        const int error = errno;
        SaveToLogFFrm(0, kSource, __LINE__, "open %s %d", path.c_str(), error);
        report_system_error(error, "open()", path.c_str());
        return false;
    }
    for (;;) {
        if (fetch) {
            entry.close();
            if (!create_entry(path, entry))
                return false;
            int32_t to_cache = 0;
            int64_t size = 0;
            if (request_copy(key, entry.fd, &to_cache, &size) != 1)
                return false; // the entry stays; the next copy cannot decode it and asks again
            keep = to_cache != 0;
            if (_LSeek(entry.fd, 0, 0) != 0) {
                const int error = errno;
                SaveToLogFFrm(0, kSource, __LINE__, "lseek %s %d", path.c_str(), error);
                report_system_error(error, "lseek()", path.c_str());
                return false;
            }
        }
        int64_t length = BLOB_DECODE_LIMIT;
        sink->error = 0;
        const int result = ContainerRead(BlobFileRead, &entry.fd, BlobFileWrite, sink, 0, &length);
        if (result == BLOB_RAW_DONE || result == BLOB_PACKED_DONE) {
            *size_out = length;
            entry.close();
            if (!keep && _EraseF(path.c_str()) != 0)
                SaveToLogFFrm(0, kSource, __LINE__, "erase %s %d", path.c_str(), errno);
            return true;
        }
        if (result == BLOB_WRITER_REFUSED && sink->error != 0) {
            report_system_error(sink->error, "write()", name);
            return false;
        }
        SaveToLogFFrm(0, kSource, __LINE__, "decoding %s: %d", path.c_str(), result);
        if (retried) {
            report_decoding_failed(result);
            return false;
        }
        retried = true;
        fetch = true;
    }
}

// ---- the logic's stream ----

void set_stream_error(int32_t suite_error) {
    StreamState& st = stream();
    st.was_error = true;
    st.error_number = suite_error;
}

// Writes bytes of the stream to the descriptor the message names: only the entry of the
// fetch that waits for its reply.
void stream_write(const evalhost::MsgReader& r, const void* data, std::size_t count) {
    StreamState& st = stream();
    const int32_t fd = r.i32(8).value_or(-1);
    const int32_t logic_error = r.i32(12).value_or(0);
    if (logic_error != 0) {
        SaveToLogFFrm(0, kSource, __LINE__, "stream %u: the logic's error %d", r.number(),
                      logic_error);
        set_stream_error(kStreamLogicError);
        return;
    }
    if (st.fetching.empty() || fd != st.fetching.back()) {
        SaveToLogFFrm(0, kSource, __LINE__, "stream %u to descriptor %d refused", r.number(), fd);
        set_stream_error(SystemErrnoToZorvaErrno(EBADF));
        return;
    }
    if (count == 0)
        return;
    const int n = _Write(fd, data, int(count));
    if (n < 0)
        set_stream_error(SystemErrnoToZorvaErrno(uint32_t(errno)));
    else if (std::size_t(n) != count)
        set_stream_error(SystemErrnoToZorvaErrno(ENOSPC));
}

void send_end_reply(bool chunks) {
    const StreamState& st = stream();
    void* m = chunks ? MsgBuild_BLOB_CHUNK_DATA_END_RET_TYPE(kReply, st.error_number, st.was_error)
                     : MsgBuild_BLOB_SEND_DATA_END_RET_TYPE(kReply, st.error_number, st.was_error);
    if (!m) {
        SaveToLogFFrm(0, kSource, __LINE__, "no stream reply");
        return;
    }
    HostSendReply(m);
    Afree(m);
}

void send_get_reply(int32_t result, int32_t error) {
    void* m = MsgBuild_BLOB_GET_RET_TYPE(kReply, result, error);
    if (!m) {
        SaveToLogFFrm(0, kSource, __LINE__, "no blob reply");
        return;
    }
    HostSendReply(m);
    Afree(m);
}

bool valid_time(const int32_t t[6]) {
    return t[0] >= 1601 && t[0] <= 30827 && t[1] >= 1 && t[1] <= 12 && t[2] >= 1 && t[2] <= 31 &&
           t[3] >= 0 && t[3] <= 23 && t[4] >= 0 && t[4] <= 59 && t[5] >= 0 && t[5] <= 59;
}

// The file's last-write time from six UTC calendar fields (Linux keeps no settable creation
// time; the access time stays).  0, or the system errno.
int set_write_time(const std::string& name, const int32_t t[6]) {
    if (!valid_time(t))
        return EINVAL;
    std::tm tm{};
    tm.tm_year = t[0] - 1900;
    tm.tm_mon = t[1] - 1;
    tm.tm_mday = t[2];
    tm.tm_hour = t[3];
    tm.tm_min = t[4];
    tm.tm_sec = t[5];
    const time_t when = timegm(&tm);
    if (tm.tm_mday != t[2]) // a day beyond the month's end
        return EINVAL;
    HANDLE h = CreateFileExMaz(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                               nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const int error = errno ? errno : EACCES;
        SaveToLogFFrm(0, kSource, __LINE__, "open %s %d", name.c_str(), error);
        return error;
    }
    const int fd = static_cast<int>(reinterpret_cast<intptr_t>(h));
    const struct timespec times[2] = {{0, UTIME_OMIT}, {when, 0}};
    int error = 0;
    if (futimens(fd, times) != 0) {
        error = errno;
        SaveToLogFFrm(0, kSource, __LINE__, "times %s %d", name.c_str(), error);
    }
    if (::close(fd) != 0)
        SaveToLogFFrm(0, kSource, __LINE__, "close %s %d", name.c_str(), errno);
    return error;
}

void on_blob_get(const uint8_t* message) {
    // The fields are copied first: the copy's own call reuses the message buffer.
    const evalhost::MsgReader r(message, kGetFixed);
    int32_t write_time[6];
    for (int i = 0; i < 6; ++i)
        write_time[i] = r.i32(32 + 4 * i).value_or(0);
    const auto key_text = r.text(56);
    const auto name_text = r.text(58);
    if (!key_text || !name_text || key_text->size() > BLOB_GET_TEXT_MAX ||
        name_text->size() > BLOB_GET_TEXT_MAX) {
        SaveToLogFFrm(0, kSource, __LINE__, "blob request refused: a text missing or too long");
        send_get_reply(-1, 0);
        return;
    }
    const std::string key(*key_text);
    const std::string name(*name_text);
    if (!BlobKeyUsable(key.c_str())) {
        SaveToLogFFrm(0, kSource, __LINE__, "blob request refused: key");
        send_get_reply(-1, 0);
        return;
    }
    BlobSink sink{-1, 0};
    sink.descriptor =
        _Open3(name.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY, _S_IREAD | _S_IWRITE);
    if (sink.descriptor < 0) {
        report_system_error(errno, "open()", name.c_str());
        send_get_reply(-1, 0);
        return;
    }
    int64_t size = 0;
    const bool ok = BlobCacheCopyOut(key.c_str(), &sink, name.c_str(), &size) != 0;
    if (!ok)
        report_system_error(sink.error, "write()", name.c_str());
    if (_Close(sink.descriptor) != 0)
        SaveToLogFFrm(0, kSource, __LINE__, "close %s %d", name.c_str(), errno);
    if (!ok) {
        if (_EraseF(name.c_str()) != 0)
            SaveToLogFFrm(0, kSource, __LINE__, "erase %s %d", name.c_str(), errno);
        send_get_reply(-1, 0);
        return;
    }
    const int error = set_write_time(name, write_time);
    send_get_reply(0, error ? SystemErrnoToZorvaErrno(uint32_t(error)) : 0);
}

bool dispatch(uint8_t* message) {
    MsgHeader h;
    std::memcpy(&h, message, sizeof h);
    switch (h.number) {
    case kHeaderData: {
        const evalhost::MsgReader r(message, kDataFixed);
        StreamState& st = stream();
        st.was_error = false;
        st.error_number = 0;
        uint8_t head[8] = {};
        for (int i = 0; i < 8; ++i)
            head[i] = r.u8(16 + i).value_or(0);
        stream_write(r, head, sizeof head);
        return true;
    }
    case kChunkStart: {
        const evalhost::MsgReader r(message, 20);
        uint8_t length[4] = {};
        for (int i = 0; i < 4; ++i)
            length[i] = r.u8(16 + i).value_or(0);
        stream_write(r, length, sizeof length);
        return true;
    }
    case kChunkData:
    case kSendData: {
        const evalhost::MsgReader r(message, kDataFixed);
        const auto buf = r.sized(20, 22);
        if (!buf) {
            SaveToLogFFrm(0, kSource, __LINE__, "stream %u: Buf outside the message", h.number);
            set_stream_error(kStreamLogicError);
            return true;
        }
        stream_write(r, buf->data(), buf->size());
        return true;
    }
    case kChunkEnd:
        send_end_reply(true);
        return true;
    case kSendEnd:
        send_end_reply(false);
        return true;
    case kSendStart:
        return true;
    case kBlobGet:
        on_blob_get(message);
        return true;
    default:
        return false;
    }
}

} // namespace

extern "C" {

int BlobFileRead(void* descriptor, void* buffer, int count) noexcept {
    return _Read(*static_cast<int32_t*>(descriptor), buffer, count);
}

int BlobFileWrite(void* sink, const void* data, int count) noexcept {
    BlobSink* s = static_cast<BlobSink*>(sink);
    const int n = _Write(s->descriptor, data, count);
    if (n == count)
        return 1;
    s->error = n < 0 ? errno : ENOSPC;
    if (s->error == 0)
        s->error = EIO;
    return 0;
}

int BlobKeyUsable(const char* key) noexcept {
    if (!key)
        return 0;
    const std::size_t n = std::strlen(key);
    if (n < BLOB_KEY_MIN)
        return 0;
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned char c = static_cast<unsigned char>(key[i]);
        if (c < 0x20 || c == 0x7F || c == '/' || c == '\\' || c == ':')
            return 0;
    }
    const std::string folder(key, 2), rest(key + 2);
    return folder != ".." && rest != "." && rest != "..";
}

int BlobCacheEntryPath(const char* key, char* path) noexcept {
    try {
        path[0] = 0;
        const std::string dir = BlobCacheDirectory();
        if (dir.empty() || !BlobKeyUsable(key))
            return 0;
        const std::string p = entry_path(dir, key);
        if (p.size() >= BLOB_CACHE_PATH_SIZE)
            return 0;
        std::memcpy(path, p.c_str(), p.size() + 1);
        return 1;
    } catch (...) {
        return 0;
    }
}

int BlobCacheCopyOut(const char* key, BlobSink* sink, const char* name,
                     int64_t* size_out) noexcept {
    try {
        return copy_out(key, sink, name ? name : kTemporaryName, size_out) ? 1 : 0;
    } catch (...) {
        SaveToLogFFrm(0, kSource, __LINE__, "no memory");
        return 0;
    }
}

int BlobCacheReadToDescriptor(const char* key, int32_t descriptor, const char* name,
                              int64_t start, int64_t* size_out) noexcept {
    *size_out = 0;
    if (!name)
        name = kTemporaryName;
    if (descriptor == -1) {
        SaveToLogFFrm(0, kSource, __LINE__, "descriptor -1");
        return -1;
    }
    auto seek = [&]() {
        int8 at = start;
        if (_LSeek8(descriptor, &at, 0) != 0) {
            const int error = errno;
            SaveToLogFFrm(0, kSource, __LINE__, "lseek %d %d", descriptor, error);
            report_system_error(error, "lseek()", name);
            return false;
        }
        return true;
    };
    if (!seek())
        return -1;
    BlobSink sink{descriptor, 0};
    int64_t size = 0;
    if (!BlobCacheCopyOut(key, &sink, name, &size)) {
        SaveToLogFFrm(0, kSource, __LINE__, "copy into %d failed", descriptor);
        return -1;
    }
    if (!seek())
        return -1;
    *size_out = size;
    return 0;
}

int BlobCacheSaveToFile(const char* key, const char* path) noexcept {
    BlobSink sink{-1, 0};
    sink.descriptor =
        _Open3(path, _O_RDWR | _O_CREAT | _O_TRUNC | _O_BINARY, _S_IREAD | _S_IWRITE);
    if (sink.descriptor < 0) {
        report_system_error(errno, "open()", path);
        return -1;
    }
    int64_t size = 0;
    const bool ok = BlobCacheCopyOut(key, &sink, path, &size) != 0;
    if (!ok)
        report_system_error(sink.error, "write()", path);
    _Close(sink.descriptor);
    if (!ok) {
        _EraseF(path);
        return -1;
    }
    return 0;
}

int BlobCacheRequestCopy(const char* key, int32_t descriptor, int32_t* to_cache_out,
                         int64_t* size_out) noexcept {
    try {
        return request_copy(key, descriptor, to_cache_out, size_out);
    } catch (...) {
        return 0;
    }
}

void BlobSendChunkEndReply(void) noexcept { send_end_reply(true); }
void BlobSendDataEndReply(void) noexcept { send_end_reply(false); }

int BlobMessageDispatch(uint8_t* message) noexcept {
    try {
        return dispatch(message) ? 1 : 0;
    } catch (...) {
        SaveToLogFFrm(0, kSource, __LINE__, "no memory");
        return 1;
    }
}

int BlobStreamWasError(void) noexcept { return stream().was_error ? 1 : 0; }
int32_t BlobStreamErrorNumber(void) noexcept { return stream().error_number; }

} // extern "C"
