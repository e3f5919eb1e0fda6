// File transfer: the client's transfer record and its read loop, and the reply producer of
// accepted contexts that serve files.
#include "sockhub/file_transfer.h"

#include "basekit/diag_log.h"
#include "basekit/heap.h"
#include "sockhub/net_error.h"
#include "sockhub/packet.h"
#include "sockhub/registry.h"
#include "sockhub/works.h"

#include <cstring>

namespace shub {

namespace {

constexpr char kFtLog[] = "nupdtran(%d) %d";
constexpr char kFtLogSize[] = "nupdtran(%d) %u";
constexpr std::int32_t kConnectSeconds = 30;

// The answers a server gives without a block of its own, for a request buffer too small to
// carry them.
const std::uint8_t kNotUnderstood[4] = {0x00, 0x01, 0x01, 0x01};
const std::uint8_t kNoMemory[16] = {0x02, 0x01, 0x01, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0};

// The client's transfer: the context's handle and the buffer of requests and replies.  The
// handle given to the caller is its address.
struct FtRecord {
    std::uint32_t icntx;
    std::uint8_t buffer[kFtBuffer];
};
static_assert(sizeof(FtRecord) == 48004);

// The length of the reply that the current exchange of this thread delivered.  Every
// transfer's exchange runs in its caller's thread, so the note cannot mix transfers.
thread_local std::uint32_t t_reply_length = 0;

// The receive callback of the client's works: notes how much of the reply arrived, which the
// reply's own length word is held to.
int note_reply_length(SockRecvInfo* info) {
    if (info->status != 0)
        return 0;
    SockCntx* c = lookup_context(info->icntx);
    if (c != nullptr && c->works != nullptr)
        t_reply_length = c->works->recvtotal;
    return 0;
}

void free_reply_block(void* block) { Afree(block); }

// Puts one of the fixed answers into the request buffer, or hands the constant itself over
// when the buffer is too small for it (the send step only reads a reply).
void fixed_answer(SockSendInfo* info, const std::uint8_t* answer, std::uint32_t n) {
    if (info->data != nullptr && info->length >= n) {
        std::memcpy(info->data, answer, n);
    } else {
        info->data = const_cast<std::uint8_t*>(answer);
    }
    info->length = n;
    info->fDone = nullptr;
}

// The reply producer of a file-transfer context, called as its fSend with the request.
int file_transfer_reply(SockSendInfo* info) {
    SockCntx* c = lookup_context(info->icntx);
    std::uint32_t n = 0;
    if (c != nullptr && c->works != nullptr && info->data != nullptr) {
        n = c->works->recvtotal;
        if (n > info->length)
            n = info->length; // what the buffer kept of a message larger than it
    }
    std::uint32_t offset = 0;
    const char* name = nullptr;
    if (c == nullptr || c->fFileRead == nullptr ||
        !read_ft_request(static_cast<const std::uint8_t*>(info->data), n, &offset, &name)) {
        fixed_answer(info, kNotUnderstood, sizeof kNotUnderstood);
        return 0;
    }
    auto* block = static_cast<std::uint8_t*>(Amalloc(kFtBuffer));
    if (block == nullptr) {
        report_memget(c, 1601);
        fixed_answer(info, kNoMemory, sizeof kNoMemory);
        return 0;
    }
    info->length = build_ft_reply(block, offset, name, c->fFileRead, c);
    info->data = block;
    info->fDone = &free_reply_block; // after the reply has gone
    return 0;
}

} // namespace

FtReplyCheck read_ft_reply(const std::uint8_t* buf, std::uint32_t received, std::uint32_t offset,
                           FtReply* out, std::uint32_t* word) {
    *word = received >= 4 ? get32(buf) : 0;
    if (received < kFtReplyHead || *word != kFtReplyWord)
        return FtReplyCheck::not_a_reply;
    out->length = get32(buf + 4);
    out->more = get32(buf + 8);
    out->status = static_cast<std::int32_t>(get32(buf + 12));
    out->data = buf + kFtReplyHead;
    *word = out->length;
    // The length is the peer's: the callback sees no byte that did not arrive.
    if (out->length > kFtMaxData || out->length > received - kFtReplyHead)
        return FtReplyCheck::bad_length;
    if (out->more != 0 && out->length == 0)
        return FtReplyCheck::no_progress;
    if (out->more != 0 && static_cast<std::uint64_t>(offset) + out->length > 0xFFFFFFFFu)
        return FtReplyCheck::past_offsets;
    return FtReplyCheck::ok;
}

bool read_ft_request(const std::uint8_t* msg, std::uint32_t n, std::uint32_t* offset,
                     const char** name) {
    if (msg == nullptr || n < kFtRequestHead + 1 || get32(msg) != kFtRequestWord)
        return false;
    if (std::memchr(msg + kFtRequestHead, 0, n - kFtRequestHead) == nullptr)
        return false; // the name would be read past the message
    *offset = get32(msg + 4);
    *name = reinterpret_cast<const char*>(msg + kFtRequestHead);
    return true;
}

std::uint32_t build_ft_reply(std::uint8_t* block, std::uint32_t offset, const char* name,
                             SockFileReadFunc fFileRead, SockCntx* c) {
    std::int32_t length = 0, more = 0;
    std::int32_t status = fFileRead(name, offset, block + kFtReplyHead, kFtMaxData, &length, &more);
    // The reader's length decides how much of the block goes out: never beyond it.
    if (length > static_cast<std::int32_t>(kFtMaxData)) {
        report_nofunc(c, 1602);
        length = static_cast<std::int32_t>(kFtMaxData);
    } else if (length < 0) {
        length = 0;
    }
    put32(block, kFtReplyWord);
    put32(block + 4, static_cast<std::uint32_t>(length));
    put32(block + 8, static_cast<std::uint32_t>(more));
    put32(block + 12, static_cast<std::uint32_t>(status));
    return kFtReplyHead + static_cast<std::uint32_t>(length);
}

bool switch_to_file_transfer(SockCntx* c, std::uint32_t received) {
    // Only at the context's first packet: a session already under way keeps its service.
    if (c->type != SOCK_A || c->fFileRead == nullptr || c->works != nullptr ||
        compare_ident(received, c->ident) != 3)
        return false;
    c->ident = received;
    c->fRecv = nullptr;
    c->fSend = &file_transfer_reply;
    return true;
}

} // namespace shub

using namespace shub;

namespace {

FtRecord* record_of(std::uint64_t handle) {
    return reinterpret_cast<FtRecord*>(static_cast<std::uintptr_t>(handle));
}

int open_transfer(std::uint64_t* handle_out, const char* host, const char* service,
                  const void* cert, std::uint32_t cert_len) {
    if (handle_out == nullptr) {
        report_nofunc(nullptr, 1603);
        return NE_FAILURE;
    }
    *handle_out = 0;
    auto* r = static_cast<FtRecord*>(Amalloc(sizeof(FtRecord)));
    if (r == nullptr) {
        SaveToLog(0, kFtLogSize, 1604, static_cast<unsigned>(sizeof(FtRecord)));
        return NE_NOMEM;
    }
    r->icntx = 0;
    std::int32_t seconds = kConnectSeconds;
    ImpWaitForAccess();
    int rc = UsrOpenSockCntx3(&r->icntx, nullptr, nullptr, host, service, 0, &seconds, 0, kFtIdent,
                              cert, cert_len);
    ImpSignalAccess();
    if (rc != 0) {
        Afree(r);
        return rc;
    }
    *handle_out = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(r));
    return 0;
}

int read_file(std::uint64_t handle, const char* name, SockFileChunkFunc callback,
              std::uint64_t user) {
    FtRecord* r = record_of(handle);
    if (r == nullptr || name == nullptr || callback == nullptr) {
        report_nofunc(nullptr, 1605);
        return NE_FAILURE;
    }
    std::size_t name_len = std::strlen(name);
    if (name_len > kFtMaxName) {
        SaveToLog(0, kFtLogSize, 1606, static_cast<unsigned>(name_len));
        return NE_FAILURE;
    }
    auto request_len = static_cast<std::uint32_t>(kFtRequestHead + name_len + 1);
    std::uint32_t offset = 0;
    for (;;) {
        put32(r->buffer, kFtRequestWord);
        put32(r->buffer + 4, offset);
        std::memcpy(r->buffer + kFtRequestHead, name, name_len + 1);
        t_reply_length = 0;
        ImpWaitForAccess();
        int rc = AddUserWorkSockCntx2(r->icntx, r->buffer, kFtBuffer, request_len,
                                      &note_reply_length, nullptr);
        ImpSignalAccess();
        if (rc != 0)
            return rc;
        FtReply reply{};
        std::uint32_t word = 0;
        FtReplyCheck check = read_ft_reply(r->buffer, t_reply_length, offset, &reply, &word);
        if (check != FtReplyCheck::ok) {
            SaveToLog(0, kFtLog, 1610 + static_cast<int>(check), static_cast<int>(word));
            return NE_FAILURE;
        }
        if (callback(user, reply.data, reply.length, reply.more, reply.status) != 0 ||
            reply.more == 0)
            return 0;
        offset += reply.length;
    }
}

} // namespace

extern "C" {

int UsrOpenFileTransferSockCntx(uint64_t* handle_out, const char* host, const char* service,
                                const void* server_certificate_der,
                                uint32_t certificate_length) ZORVA_NOEXCEPT {
    try {
        return open_transfer(handle_out, host, service, server_certificate_der, certificate_length);
    } catch (...) {
        return NE_FAILURE;
    }
}

int FileReadSockCntx(uint64_t handle, const char* name, SockFileChunkFunc callback,
                     uint64_t user) ZORVA_NOEXCEPT {
    try {
        return read_file(handle, name, callback, user);
    } catch (...) {
        return NE_FAILURE;
    }
}

void CloseFileTransferSockCntx(uint64_t* handle) ZORVA_NOEXCEPT {
    if (handle == nullptr || *handle == 0)
        return;
    FtRecord* r = record_of(*handle);
    *handle = 0;
    ImpWaitForAccess();
    CloseSockCntx(r->icntx); // a context that a failed exchange released is simply not found
    ImpSignalAccess();
    Afree(r);
}

} // extern "C"
