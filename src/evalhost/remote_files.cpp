// The remote terminal-file operations: each request is read in place, makes one call of
// remotefiles (whose process-wide table holds the logic's open files) and is answered with its
// reply.  Written data arrives first in pieces that fill the pending write buffer; read data
// goes out in pieces before the read's reply.
#include "evalhost/remote_files.h"

#include "evalhost/message_loop.h"
#include "evalhost/msg_reader.h"
#include "evalhost/peer_bounds.h"
#include "evalhost/session_info.h"
#include "evalhost/work_dir.h"

#include "basekit/diag_log.h"
#include "basekit/file_layer.h"
#include "basekit/heap.h"
#include "basekit/mazovia.h"
#include "catalogue/msgcat.h"
#include "remotefiles/terminal_files.h"
#include "schemakit/path_check.h"
#include "termproto/msg_header.h"
#include "termproto/protocol.h"

#include <cstring>
#include <string>

namespace {

constexpr int32_t kReply = 512; // builder flag: FLAG_PROC_RET
constexpr int kErrSize = 32;
constexpr const char* kFileBuff = "filebuff(%d)";
constexpr const char* kFileBuffOverflow = "filebuff(%d) %d %d";
constexpr int32_t kEraseNameChars = 30;

enum : uint16_t {
    kOpen = 3824,
    kClose = 3825,
    kRead = 3827,
    kWriteData = 3828,
    kWrite = 3829,
    kGetSize = 3830,
    kSeek = 3831,
    kGetLine = 3832,
    kPutLine = 3833,
    kInfo = 3834,
    kErase = 3835,
    kOpenEx = 3838,
    kChSize = 3839,
    kCopy = 3841,
    kLock = 3842,
    kUnlock = 3843,
};

// The error-name buffer every call gets, zeroed.
struct ErrName {
    char text[kErrSize] = {};
};

// The write buffer that 3828 pieces fill and the next write or put-line consumes.
struct PendingWriteBuffer {
    int32_t size = 0;
    int32_t filled = 0;
    char* block = nullptr; // size + 1 bytes, the last one 0; NULL when none is pending
};
PendingWriteBuffer g_pending;

void drop_pending() {
    Afree(g_pending.block);
    g_pending = PendingWriteBuffer{};
}

void send_built(void* reply) {
    if (!reply)
        return;
    HostSendReply(reply);
    Afree(reply);
}

void serve_open(const uint8_t* m) {
    const evalhost::MsgReader r(m, 13);
    const auto name = r.text(8);
    const auto mode = r.text(10);
    ErrName err, desc;
    int32_t handle = -1;
    if (name && mode)
        handle = TerminalFopen(std::string(*name).c_str(), std::string(*mode).c_str(), nullptr,
                               err.text, kErrSize, desc.text, kErrSize);
    else
        std::strcpy(err.text, "EINVAL");
    send_built(MsgBuild_WIRELINK_FOPEN_RET_TYPE(kReply, handle, err.text, desc.text, ""));
}

void serve_open_ex(const uint8_t* m) {
    const evalhost::MsgReader r(m, 12);
    const auto name = r.text(8);
    const auto mode = r.text(10);
    ErrName err;
    int8 position = 0;
    int32_t result = -1;
    if (name && mode)
        result = TerminalFopenEx(std::string(*name).c_str(), std::string(*mode).c_str(),
                                 &position, nullptr, err.text, kErrSize);
    else
        std::strcpy(err.text, "EINVAL");
    send_built(MsgBuild_WIRELINK_FOPENEX_RET_TYPE(kReply, position, result, err.text, 0));
}

void serve_close(const uint8_t* m) {
    const evalhost::MsgReader r(m, 12);
    const int32_t result = TerminalFclose(r.i32(8).value_or(-1));
    send_built(MsgBuild_WIRELINK_FCLOSE_RET_TYPE(kReply, result, ""));
}

// Reads (3827) or reads a line (3832): the bytes go out as 3826 pieces, then the reply.
void serve_read(const uint8_t* m, bool line) {
    const evalhost::MsgReader r(m, 17);
    const int32_t handle = r.i32(8).value_or(-1);
    const int32_t count = r.i32(12).value_or(-1);
    const int32_t flag = r.u8(16).value_or(0);
    ErrName err;
    int32_t n = -1;
    char* buffer = nullptr;
    if (count < 0 || count > kHostPeerSizeBound) {
        std::strcpy(err.text, "EINVAL");
    } else if (!(buffer = static_cast<char*>(Acalloc(static_cast<uint64_t>(count) + 1, 1)))) {
        std::strcpy(err.text, "ENOMEM");
    } else {
        n = line ? TerminalFGetLineEx(handle, buffer, count, flag, nullptr, err.text, kErrSize)
                 : TerminalFread(handle, buffer, count, flag, nullptr, err.text, kErrSize);
    }
    for (int32_t sent = 0; n > 0 && sent < n;) {
        uint32_t taken = static_cast<uint32_t>(n - sent);
        void* piece = MsgBuild_WIRELINK_FREAD_DATA_TYPE(0, count, &taken, buffer + sent);
        if (!piece || taken == 0) {
            Afree(piece);
            break;
        }
        PutOneMessageToLog(piece);
        Afree(piece);
        sent += static_cast<int32_t>(taken);
    }
    Afree(buffer);
    void* reply = line ? MsgBuild_WIRELINK_FGETLINEEX_RET_TYPE(kReply, n, err.text)
                       : MsgBuild_WIRELINK_FREAD_RET_TYPE(kReply, n, err.text);
    send_built(reply);
}

int8 i64_at(const evalhost::MsgReader& r, std::size_t at) {
    return static_cast<int8>(static_cast<uint64_t>(r.u32(at).value_or(0)) |
                             static_cast<uint64_t>(r.u32(at + 4).value_or(0)) << 32);
}

void serve_write_data(const uint8_t* m) {
    const evalhost::MsgReader r(m, 16);
    const int32_t total = r.i32(8).value_or(-1);
    const auto buf = r.sized(12, 14);
    if (total < 0 || total > kHostPeerSizeBound || !buf) {
        SaveToLog(0, kFileBuff, __LINE__);
        return;
    }
    if (!g_pending.block) {
        g_pending.block = static_cast<char*>(Amalloc(static_cast<uint64_t>(total) + 1));
        if (!g_pending.block) {
            SaveToLog(0, kFileBuff, __LINE__);
            return;
        }
        g_pending.block[total] = 0;
        g_pending.size = total;
        g_pending.filled = 0;
    }
    if (total != g_pending.size) {
        SaveToLog(0, kFileBuff, __LINE__);
        return;
    }
    const int64_t after = int64_t(g_pending.filled) + int64_t(buf->size());
    if (after > g_pending.size) {
        SaveToLog(0, kFileBuffOverflow, __LINE__, static_cast<int>(g_pending.size),
                  static_cast<int>(after));
        return;
    }
    std::memcpy(g_pending.block + g_pending.filled, buf->data(), buf->size());
    g_pending.filled = static_cast<int32_t>(after);
}

// Whether the pending buffer is complete and of the request's size; logged when not.
bool pending_ready(int32_t size, int line) {
    if (g_pending.block && g_pending.filled == g_pending.size && g_pending.size == size)
        return true;
    SaveToLog(0, kFileBuff, line);
    return false;
}

void serve_write(const uint8_t* m) {
    const evalhost::MsgReader r(m, 24);
    int8 position = i64_at(r, 8);
    const int32_t handle = r.i32(16).value_or(-1);
    const int32_t size = r.i32(20).value_or(-1);
    ErrName err;
    int32_t result = 0;
    if (pending_ready(size, __LINE__)) {
        if (position >= 0 && TerminalFseek(handle, &position, 0, nullptr, err.text, kErrSize) < 0)
            result = -1;
        else
            result = TerminalFwrite(handle, g_pending.block, size, nullptr, err.text, kErrSize);
    }
    drop_pending();
    send_built(MsgBuild_WIRELINK_FWRITE_RET_TYPE(kReply, result, err.text));
}

void serve_put_line(const uint8_t* m) {
    const evalhost::MsgReader r(m, 16);
    const int32_t handle = r.i32(8).value_or(-1);
    const int32_t size = r.i32(12).value_or(-1);
    ErrName err;
    int32_t result = 0;
    if (pending_ready(size, __LINE__))
        result = TerminalFPutLine(handle, g_pending.block, nullptr, err.text, kErrSize);
    drop_pending();
    send_built(MsgBuild_WIRELINK_FPUTLINE_RET_TYPE(kReply, result, err.text));
}


void serve_get_size(const uint8_t* m) {
    const evalhost::MsgReader r(m, 12);
    ErrName err;
    int8 size = -1;
    if (TerminalFgetsize(r.i32(8).value_or(-1), nullptr, err.text, kErrSize, &size) < 0)
        size = -1;
    send_built(MsgBuild_WIRELINK_FGETSIZE_RET_TYPE(kReply, size, err.text));
}

void serve_seek(const uint8_t* m) {
    const evalhost::MsgReader r(m, 24);
    int8 offset = i64_at(r, 8);
    ErrName err;
    TerminalFseek(r.i32(16).value_or(-1), &offset, static_cast<int>(r.u32(20).value_or(0)),
                  nullptr, err.text, kErrSize);
    send_built(MsgBuild_WIRELINK_FSEEK_RET_TYPE(kReply, offset, err.text));
}

void serve_info(const uint8_t* m) {
    const evalhost::MsgReader r(m, 12);
    StatInfo st{};
    int32_t t[12] = {};
    ErrName err;
    const int32_t result =
        TerminalFinfo(r.i32(8).value_or(-1), &st, t, nullptr, err.text, kErrSize);
    send_built(MsgBuild_WIRELINK_FINFO_RET_TYPE(
        kReply, st.size, result, static_cast<int32_t>(st.access_time),
        static_cast<int32_t>(st.write_time), static_cast<int32_t>(st.creation_time), t[0], t[1],
        t[2], t[3], t[4], t[5], t[6], t[7], t[8], t[9], t[10], t[11], err.text));
}

void serve_ch_size(const uint8_t* m) {
    const evalhost::MsgReader r(m, 20);
    const int8 size = i64_at(r, 8);
    ErrName err;
    const int32_t result = TerminalFchsize(r.i32(16).value_or(-1), &size, err.text, kErrSize);
    send_built(MsgBuild_WIRELINK_FCHSIZE_RET_TYPE(kReply, result, result == 0 ? "" : err.text));
}

void serve_copy(const uint8_t* m) {
    const evalhost::MsgReader r(m, 32);
    int8 first = i64_at(r, 8), second = i64_at(r, 16);
    ErrName err;
    const int32_t result = TerminalFcopy(r.i32(24).value_or(-1), r.i32(28).value_or(-1), &first,
                                         &second, err.text, kErrSize);
    send_built(MsgBuild_WIRELINK_FCOPY_RET_TYPE(kReply, first, second, result,
                                                result == 0 ? "" : err.text));
}

void serve_lock(const uint8_t* m, bool lock) {
    const evalhost::MsgReader r(m, 12);
    const int32_t handle = r.i32(8).value_or(-1);
    ErrName err;
    if (lock) {
        const int32_t result = TerminalFlockfF(handle, err.text, kErrSize, 0);
        send_built(MsgBuild_WIRELINK_FLOCKFF_RET_TYPE(kReply, result, err.text));
    } else {
        const int32_t result = TerminalFunlockfF(handle, err.text, kErrSize, 0);
        send_built(
            MsgBuild_WIRELINK_FUNLOCKFF_RET_TYPE(kReply, result, result == 0 ? "" : err.text));
    }
}

void serve_erase(const uint8_t* m) {
    const evalhost::MsgReader r(m, 10);
    const auto name = r.text(8);
    int32_t result = 0;
    if (name) {
        const std::string given(*name);
        char expanded[PATHCHECK_BUF_SIZE];
        if (!TerminalPathExpand(expanded, sizeof expanded, given.c_str(), GetWorkDir, 0,
                                nullptr)) {
            const int32_t keep = ExMazStrLenMaxChars(given.c_str(), kEraseNameChars, nullptr);
            const std::string shown =
                given.substr(0, keep > 0 ? static_cast<std::size_t>(keep) : 0) + "...";
            ReportToServer("FILE_1_715", 0, 1, shown.c_str());
        } else {
            result = _EraseF(expanded) == 0 ? 1 : 0;
        }
    }
    send_built(MsgBuild_WIRELINK_FERASE_RET_TYPE(kReply, result));
}

} // namespace

bool RemoteFileRouter(uint8_t* m) {
    MsgHeader h;
    std::memcpy(&h, m, sizeof h);
    switch (h.number) {
    case kOpen:
        serve_open(m);
        return true;
    case kOpenEx:
        serve_open_ex(m);
        return true;
    case kClose:
        serve_close(m);
        return true;
    case kRead:
        serve_read(m, false);
        return true;
    case kGetLine:
        serve_read(m, true);
        return true;
    case kWriteData:
        serve_write_data(m);
        return true;
    case kWrite:
        serve_write(m);
        return true;
    case kPutLine:
        serve_put_line(m);
        return true;
    case kGetSize:
        serve_get_size(m);
        return true;
    case kSeek:
        serve_seek(m);
        return true;
    case kInfo:
        serve_info(m);
        return true;
    case kChSize:
        serve_ch_size(m);
        return true;
    case kCopy:
        serve_copy(m);
        return true;
    case kLock:
        serve_lock(m, true);
        return true;
    case kUnlock:
        serve_lock(m, false);
        return true;
    case kErase:
        serve_erase(m);
        return true;
    default:
        return false;
    }
}
