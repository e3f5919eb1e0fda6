// The logic's HTTP and FTP requests.
//
// Settings are collected in one process-wide state (the host serves one operation at a time on
// its one thread); the operation turns them into an InetRequest of UTF-8 texts, runs the
// transfer, and forgets them.  No record written here holds a setting's text: URLs, passwords
// and key pass phrases travel in them.
#include "evalhost/inet_requests.h"

#include "evalhost/message_loop.h"
#include "evalhost/msg_reader.h"
#include "evalhost/peer_bounds.h"
#include "evalhost/sync_call.h"

#include "basekit/diag_log.h"
#include "basekit/heap.h"
#include "basekit/mazovia.h"
#include "basekit/unicode.h"
#include "catalogue/msgcat.h"
#include "remotefiles/terminal_files.h"
#include "services/inet_transfer.h"
#include "termproto/msg_header.h"
#include "termproto/protocol.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

constexpr const char* kSource = "ck/evalhost/proc_msg";
constexpr uint32_t kLogFlags = 0x15;
constexpr int32_t kReply = 512;       // builder flag: FLAG_PROC_RET
constexpr int32_t kMayWait = 0x1000;  // builder flag: the piece may wait in the delayed queue
constexpr std::size_t kPieceMax = 15130;
constexpr int32_t kTextMax = 8000000; // libcurl's own limit for one text option
constexpr std::size_t kHeaderLinesMax = 1000;
constexpr std::size_t kErrorChars = 200;
constexpr int kErrSize = 32;
constexpr int kBodyTooLarge = 43; // libcurl's CURLE_BAD_FUNCTION_ARGUMENT

enum : uint16_t {
    kSetFirst = 3910,
    kSetHeader = 3920,
    kHeaderAdd = 3921,
    kGet = 3922,
    kVerboseData = 3923,
    kVerbose = 3924,
    kHeaderData = 3925,
    kHeader = 3926,
    kDataData = 3927,
    kData = 3928,
    kError = 3929,
    kPost = 3930,
    kDataRead = 3931,
    kPut = 3932,
    kDelete = 3933,
    kOptions = 3934,
    kFtpPut = 3935,
    kFtpGet = 3936,
    kFtpDir = 3937,
};
constexpr int kSettings = kSetHeader - kSetFirst + 1;

// One setting's text being collected: its announced total and the bytes so far.
struct TextCollector {
    int32_t total = 0;
    int32_t filled = 0;
    char* text = nullptr; // total + 1 bytes, cleared
};

struct InetSettings {
    TextCollector texts[kSettings];
    std::vector<std::string> headers;
    // Data to send from the logic: taken only while a read waits for it, at most `wanted`.
    bool reading = false;
    int32_t wanted = 0;
    int32_t upload_total = 0;
    std::vector<char> upload;
    int32_t body_file = -1;
    int32_t upload_file = -1;
    bool rewind = false;
};
InetSettings g_inet;

void mismatch(const char* what, int number, int64_t announced, int64_t held) {
    SaveToLogRegs();
    SaveToLogFFrm(kLogFlags, kSource, __LINE__, "%s %d: %lld announced, %lld held", what, number,
                  static_cast<long long>(announced), static_cast<long long>(held));
}

void clear(TextCollector& c) {
    Afree(c.text);
    c = TextCollector{};
}

void send_built(void* reply) {
    if (!reply)
        return;
    HostSendReply(reply);
    Afree(reply);
}

void serve_set_text(const uint8_t* m, uint16_t number) {
    const evalhost::MsgReader r(m, 14);
    TextCollector& c = g_inet.texts[number - kSetFirst];
    const int32_t total = r.i32(8).value_or(0);
    const std::string_view piece = r.text(12).value_or("");
    if (c.total != 0) {
        if (total != c.total)
            mismatch("setting", number, total, c.total);
        const std::size_t room = static_cast<std::size_t>(c.total - c.filled);
        const std::size_t n = std::min(room, piece.size());
        if (n < piece.size())
            mismatch("setting beyond its total", number, c.filled + int64_t(piece.size()), c.total);
        std::memcpy(c.text + c.filled, piece.data(), n);
        c.filled += static_cast<int32_t>(n);
        return;
    }
    clear(c);
    if (total < 1)
        return;
    if (total > kTextMax) {
        mismatch("setting too long", number, total, kTextMax);
        return;
    }
    c.text = static_cast<char*>(Acalloc(static_cast<uint64_t>(total) + 1, 1));
    if (!c.text) {
        mismatch("setting without memory", number, total, 0);
        return;
    }
    c.total = total;
    const std::size_t n = std::min(static_cast<std::size_t>(total), piece.size());
    if (n < piece.size())
        mismatch("setting beyond its total", number, int64_t(piece.size()), total);
    std::memcpy(c.text, piece.data(), n);
    c.filled = static_cast<int32_t>(n);
}

void serve_header_add() {
    TextCollector& c = g_inet.texts[kSetHeader - kSetFirst];
    if (c.text && c.text[0]) {
        if (g_inet.headers.size() < kHeaderLinesMax)
            g_inet.headers.emplace_back(c.text);
        else
            mismatch("header lines", kHeaderAdd, int64_t(g_inet.headers.size()) + 1,
                     int64_t(kHeaderLinesMax));
    }
    clear(c);
}

void serve_upload_piece(const uint8_t* m) {
    const evalhost::MsgReader r(m, 16);
    const int32_t total = r.i32(8).value_or(0);
    const std::string_view piece = r.sized(12, 14).value_or("");
    if (!g_inet.reading) {
        // Data to send is taken only for the read that asked for it.
        mismatch("upload piece without a read", kDataData, int64_t(piece.size()), 0);
        return;
    }
    if (g_inet.upload.empty() && total < 1)
        return;
    if (!g_inet.upload.empty() && total != g_inet.upload_total)
        mismatch("upload piece", kDataData, total, g_inet.upload_total);
    g_inet.upload_total = total;
    const std::size_t room = static_cast<std::size_t>(g_inet.wanted) - g_inet.upload.size();
    const std::size_t n = std::min(room, piece.size());
    if (n < piece.size())
        mismatch("upload beyond the read", kDataData, int64_t(g_inet.upload.size() + piece.size()),
                 g_inet.wanted);
    g_inet.upload.insert(g_inet.upload.end(), piece.data(), piece.data() + n);
}

// ---- streaming to the logic ----

int32_t reply_word(const uint8_t* reply, uint16_t number) {
    const evalhost::MsgReader r(reply, 12);
    return r.number() == number ? r.i32(8).value_or(0) : 0;
}

using PieceBuilder = void* (*)(int32_t, int32_t, uint32_t*, const void*);

// Sends the block in pieces (`total` each), then the call; the reply's word.
int32_t stream_block(PieceBuilder build_piece, const char* data, std::size_t n, void* call,
                     uint16_t call_number) {
    for (std::size_t sent = 0; sent < n;) {
        uint32_t taken = static_cast<uint32_t>(std::min(n - sent, kPieceMax));
        void* piece = build_piece(kMayWait, static_cast<int32_t>(n), &taken, data + sent);
        if (!piece || taken == 0) {
            Afree(piece);
            Afree(call);
            return 0;
        }
        PutOneMessageToLog(piece);
        Afree(piece);
        sent += taken;
    }
    if (!call)
        return 0;
    const int32_t result = reply_word(SyncCall(call), call_number);
    Afree(call);
    return result;
}

// The texts in UTF-8 for the transfer; a setting not sent stays absent.
struct Utf8Texts {
    std::string text[kSettings];
    bool present[kSettings] = {};
    std::vector<std::string> headers;
    std::vector<const char*> header_ptrs;
};

std::string to_utf8(const char* text, int32_t length) {
    const int32_t need = EX_MAZOVIA_To_UTF8(nullptr, text, length);
    std::string out(static_cast<std::size_t>(need > 0 ? need : 0) + 1, '\0');
    if (need > 0)
        EX_MAZOVIA_To_UTF8(out.data(), text, length);
    out.resize(static_cast<std::size_t>(need > 0 ? need : 0));
    return out;
}

void forget_settings() {
    for (TextCollector& c : g_inet.texts)
        clear(c);
    g_inet.headers.clear();
}

int32_t run_transfer(uint16_t number, const InetRequest& req) {
    switch (number) {
    case kGet:
        return InetHttpGet(&req);
    case kPost:
        return InetHttpPost(&req);
    case kPut:
        return InetHttpPut(&req);
    case kDelete:
        return InetHttpDelete(&req);
    case kOptions:
        return InetHttpOptions(&req);
    case kFtpPut:
        return InetFtpPut(&req);
    case kFtpGet:
        return InetFtpGet(&req);
    default:
        return InetFtpDir(&req);
    }
}

void* build_reply(uint16_t number, int64_t file_pos, int32_t code) {
    switch (number) {
    case kGet:
        return MsgBuild_INET_HTTP_GET_RET_TYPE(kReply, file_pos, code);
    case kPost:
        return MsgBuild_INET_HTTP_POST_RET_TYPE(kReply, file_pos, code);
    case kPut:
        return MsgBuild_INET_HTTP_PUT_RET_TYPE(kReply, file_pos, code);
    case kDelete:
        return MsgBuild_INET_HTTP_DELETE_RET_TYPE(kReply, file_pos, code);
    case kOptions:
        return MsgBuild_INET_HTTP_OPTIONS_RET_TYPE(kReply, file_pos, code);
    case kFtpPut:
        return MsgBuild_INET_FTP_PUT_RET_TYPE(kReply, file_pos, code);
    case kFtpGet:
        return MsgBuild_INET_FTP_GET_RET_TYPE(kReply, file_pos, code);
    default:
        return MsgBuild_INET_FTP_DIR_RET_TYPE(kReply, file_pos, code);
    }
}

void serve_request(const uint8_t* m, uint16_t number) {
    static std::once_flag curl_ready;
    std::call_once(curl_ready, [] { InetGlobalInit(); });
    const bool get = number == kGet;
    const evalhost::MsgReader r(m, get ? 54 : number == kFtpDir ? 59 : 58);
    const std::size_t flags_at = get ? 44 : 48;
    g_inet.body_file = r.i32(32).value_or(-1);
    g_inet.upload_file = r.i32(36).value_or(-1);
    g_inet.rewind = true;

    auto texts = std::make_unique<Utf8Texts>();
    for (int i = 0; i < kSettings - 1; ++i)
        if (g_inet.texts[i].text) {
            texts->text[i] = to_utf8(g_inet.texts[i].text, g_inet.texts[i].filled);
            texts->present[i] = true;
        }
    for (const std::string& h : g_inet.headers)
        texts->headers.push_back(to_utf8(h.c_str(), static_cast<int32_t>(h.size())));
    for (const std::string& h : texts->headers)
        texts->header_ptrs.push_back(h.c_str());
    auto text = [&](int i) { return texts->present[i] ? texts->text[i].c_str() : nullptr; };
    auto flag = [&](std::size_t k) { return r.u8(flags_at + k).value_or(0); };

    InetRequest req{};
    req.onVerbose = InetOnVerbose;
    req.onHeader = InetOnHeader;
    req.onBody = InetOnBody;
    req.onError = InetOnError;
    req.onUpload = get ? nullptr : InetOnUpload;
    req.url = text(0);
    req.proxy = text(1);
    req.user = text(2);
    req.pass = text(3);
    req.urlParams = text(4);
    req.urlParams2 = text(5);
    req.certPath = text(6);
    req.sslCert = text(7);
    req.sslKey = text(8);
    req.sslPasswd = text(9);
    req.headerCount = static_cast<int32_t>(texts->header_ptrs.size());
    req.headers = texts->header_ptrs.empty() ? nullptr : texts->header_ptrs.data();
    req.verbose = r.i32(8).value_or(-1);
    req.authType = r.u32(12).value_or(0);
    req.timeout = r.i32(16).value_or(0);
    req.connectTimeout = r.i32(20).value_or(0);
    req.sslVerifyPeer = r.u32(24).value_or(0);
    req.ftpOptsUtf8 = r.u32(28).value_or(0);
    req.auth = flag(0);
    req.noProgress = flag(1);
    req.toFile = flag(2);
    req.isTimeout = flag(3);
    req.isConnectTimeout = flag(4);
    req.isSSLVerifyPeer = flag(5);
    req.isFtpOptsUtf8 = flag(6);
    req.isSSLCert = flag(7);
    req.isSSLKey = flag(8);
    req.isSSLPasswd = flag(9);
    req.dataSize = get ? 0 : r.i32(44).value_or(0);
    req.nlst = number == kFtpDir ? r.u8(58).value_or(0) : 0;

    int32_t code = 0;
    if ((number == kDelete || number == kOptions) && req.dataSize > kHostPeerSizeBound) {
        // Such a body is taken whole: a size beyond the bound fails before any transfer.
        InetOnError(&req, kBodyTooLarge, 0, req.url);
    } else {
        code = run_transfer(number, req);
    }
    texts.reset();
    forget_settings();

    int8 file_pos = -1;
    if (g_inet.body_file != -1) {
        char err[kErrSize] = {};
        file_pos = 0;
        if (TerminalFseek(g_inet.body_file, &file_pos, 1, nullptr, err, kErrSize) != 0)
            file_pos = 0;
    }
    send_built(build_reply(number, file_pos, code));
    g_inet.body_file = -1;
    g_inet.upload_file = -1;
    g_inet.rewind = false;
}

void report_error(int code, int check, const char* url) {
    const char* u = url ? url : "";
    const auto length = static_cast<int32_t>(std::strlen(u));
    std::string text;
    const int32_t need = UTF8_To_EX_MAZOVIA(nullptr, u, length);
    if (need > 0) {
        text.assign(static_cast<std::size_t>(need) + 1, '\0');
        UTF8_To_EX_MAZOVIA(text.data(), u, length);
        text.resize(std::strlen(text.c_str()));
        const int32_t keep = ExMazStrLenMaxChars(text.c_str(), kErrorChars, nullptr);
        text.resize(keep > 0 ? static_cast<std::size_t>(keep) : 0);
    }
    uint32_t size = static_cast<uint32_t>(text.size());
    void* call = MsgBuild_INET_ERROR_TYPE(0, code, check, &size, text.c_str());
    if (!call)
        return;
    SyncCall(call);
    Afree(call);
}


} // namespace

int InetOnVerbose(void*, int kind, char* data, std::size_t size, InetRequest* request) {
    void* call = MsgBuild_INET_VERBOSE_TYPE(0, kind, static_cast<int32_t>(size),
                                            request ? request->verbose : 0);
    return stream_block(MsgBuild_INET_VERBOSE_DATA_TYPE, data, size, call, kVerbose);
}

std::size_t InetOnHeader(char* data, std::size_t size, std::size_t count, InetRequest*) {
    const std::size_t n = size * count;
    void* call = MsgBuild_INET_HEADER_TYPE(0, static_cast<int32_t>(n));
    const int32_t taken = stream_block(MsgBuild_INET_HEADER_DATA_TYPE, data, n, call, kHeader);
    return taken > 0 ? static_cast<std::size_t>(taken) : 0;
}

std::size_t InetOnBody(char* data, std::size_t size, std::size_t count, InetRequest*) {
    const std::size_t n = size * count;
    if (g_inet.body_file != -1) {
        char err[kErrSize] = {};
        const int written =
            TerminalFwrite(g_inet.body_file, data, static_cast<int>(n), nullptr, err, kErrSize);
        return written >= 0 ? static_cast<std::size_t>(written) : static_cast<std::size_t>(-1);
    }
    void* call = MsgBuild_INET_DATA_TYPE(0, static_cast<int32_t>(n));
    const int32_t taken = stream_block(MsgBuild_INET_DATA_DATA_TYPE, data, n, call, kData);
    return taken > 0 ? static_cast<std::size_t>(taken) : 0;
}

std::size_t InetOnUpload(char* buffer, std::size_t size, std::size_t count, InetRequest*) {
    const std::size_t n = size * count;
    if (g_inet.upload_file != -1) {
        char err[kErrSize] = {};
        if (g_inet.rewind) {
            int8 start = 0;
            TerminalFseek(g_inet.upload_file, &start, 0, nullptr, err, kErrSize);
            g_inet.rewind = false;
        }
        const int got =
            TerminalFread(g_inet.upload_file, buffer, static_cast<int>(n), 1, nullptr, err, kErrSize);
        return got >= 0 ? static_cast<std::size_t>(got) : static_cast<std::size_t>(-1);
    }
    const int32_t wanted =
        static_cast<int32_t>(std::min<std::size_t>(n, static_cast<std::size_t>(kHostPeerSizeBound)));
    void* call = MsgBuild_INET_DATA_READ_TYPE(0, wanted);
    if (!call)
        return 0;
    g_inet.reading = true;
    g_inet.wanted = wanted;
    g_inet.upload.clear();
    g_inet.upload_total = 0;
    int32_t result = 0;
    try {
        g_inet.upload.reserve(static_cast<std::size_t>(std::min<int32_t>(wanted, 1 << 20)));
        result = reply_word(SyncCall(call), kDataRead);
    } catch (...) {
        result = 0;
    }
    Afree(call);
    g_inet.reading = false;
    std::size_t copied = 0;
    if (result > 0)
        copied = std::min({static_cast<std::size_t>(result), n, g_inet.upload.size()});
    if (copied)
        std::memcpy(buffer, g_inet.upload.data(), copied);
    std::vector<char>().swap(g_inet.upload);
    g_inet.upload_total = 0;
    return copied;
}

void InetOnError(InetRequest*, int code, int check, const char* url) {
    try {
        report_error(code, check, url);
    } catch (...) {
        // Without memory for the text the failure still ends the transfer.
    }
}

bool ServeInetMessage(uint8_t* m) {
    MsgHeader h;
    std::memcpy(&h, m, sizeof h);
    try {
        if (h.number >= kSetFirst && h.number <= kSetHeader) {
            serve_set_text(m, h.number);
            return true;
        }
        switch (h.number) {
        case kHeaderAdd:
            serve_header_add();
            return true;
        case kDataData:
            serve_upload_piece(m);
            return true;
        case kGet:
        case kPost:
        case kPut:
        case kDelete:
        case kOptions:
        case kFtpPut:
        case kFtpGet:
        case kFtpDir:
            serve_request(m, h.number);
            return true;
        default:
            return false;
        }
    } catch (...) {
        // Out of memory: the settings go, the logic's call is ended with a failure.
        forget_settings();
        if (h.number == kGet || h.number == kPost || (h.number >= kPut && h.number <= kFtpDir))
            send_built(build_reply(h.number, -1, 0));
        return true;
    }
}
