// The server's file requests on the workstation.
//
// Every handler reads its fields out of the received message first: a synchronous call made
// while it runs receives its reply into the very buffer the request came in.  Pieces of a
// server file are written only to a descriptor whose fetch is still waiting for its reply; the
// fetches in progress are kept on a stack, since a handler served during a fetch may start a
// fetch of its own.
#include "evalhost/terminal_files.h"

#include "evalhost/message_loop.h"
#include "evalhost/host_helpers.h"
#include "evalhost/msg_reader.h"
#include "evalhost/remote_files.h"
#include "evalhost/session_info.h"
#include "evalhost/sync_call.h"
#include "evalhost/unzip.h"
#include "evalhost/work_dir.h"

#include "basekit/chartab.h"
#include "basekit/diag_log.h"
#include "basekit/dir_search.h"
#include "basekit/file_layer.h"
#include "basekit/heap.h"
#include "basekit/paths.h"
#include "catalogue/msgcat.h"
#include "filecore/line_io.h"
#include "schemakit/path_check.h"
#include "services/un7z.h"
#include "services/zip_add.h"
#include "termproto/msg_header.h"
#include "termproto/protocol.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace {

constexpr const char* kSource = "t/evalhost/proc_msg";
constexpr const char* kPacketFile = "..\\..\\ck\\evalhost\\proc_msg";
constexpr const char* kPacketTooBig = "Przekroczony rozmiar pakietu\nLinia %d pliku %s";
constexpr std::size_t kMaxPacket = 15146;
constexpr int32_t kReply = 512; // builder flag: FLAG_PROC_RET
constexpr int kPathSize = PATHCHECK_BUF_SIZE;
constexpr std::size_t kDirLimit = 196;
constexpr int kPieceBytes = 10000;
constexpr int kPiecesPerAck = 20;
constexpr int32_t kDiskFull = 5;
constexpr int kFindMask = 0x21;

enum : uint16_t {
    kSendToServer = 1705,      // MSG_FILE_COPY_REQ_LOG_TYPE
    kFetchRequest = 1706,      // MSG_FILE_COPY_REQ_TERM_TYPE
    kFetchPiece = 1707,        // MSG_FILE_COPY_DATA_TYPE
    kSaveOnServer = 1710,      // MSG_SAVE_FILE_ON_LOG_TYPE
    kIconListData = 1715,      // MSG_GET_ICON_FILES_LIST_DATA_TYPE
    kCompressedData2 = 1717,   // MSG_FILE_COMPRESSED_DATA2_TYPE
    kCompressInit2 = 1719,     // MSG_COMPRESS_BUFFERS_INIT2_TYPE
    kCompressFree2 = 1721,     // MSG_COMPRESS_BUFFERS_FREE2_TYPE
    kCopy = 3807,              // MSG_NET_COPY2_TYPE
    kSaveAck = 3808,           // MSG_SAVE_ON_LOG_ACK_TYPE
    kList = 3816,              // MSG_NET_FILE_LIST_TYPE
    kListData = 3817,          // MSG_NET_FILE_LIST_DATA_TYPE
    kListData2 = 3818,         // MSG_NET_FILE_LIST_DATA2_TYPE
};

// A fetch waiting for the logic's reply, and whether a piece failed to be written.
struct Fetch {
    int descriptor;
    bool write_failed;
};
std::vector<Fetch> g_fetches;

MsgHeader header_of(const void* m) {
    MsgHeader h;
    std::memcpy(&h, m, sizeof h);
    return h;
}

void set_header(uint8_t* m, uint16_t number, uint16_t size, uint16_t flags) {
    const MsgHeader h{number, size, flags, 0};
    std::memcpy(m, &h, sizeof h);
}

void put_i32(uint8_t* m, std::size_t at, int32_t v) { std::memcpy(m + at, &v, sizeof v); }

void send_built(void* reply) {
    if (!reply)
        return;
    HostSendReply(reply);
    Afree(reply);
}

// A message rebuilt in the working buffer stays within the largest packet: a larger size is
// logged and the text cut so that it fits.  The text's room.
std::size_t text_room(std::size_t fixed, std::size_t text_length, int line) {
    if (fixed + text_length + 1 <= kMaxPacket)
        return text_length;
    SaveToLog(0, kPacketTooBig, line, kPacketFile);
    return kMaxPacket - fixed - 1;
}

// Writes the message of one text field (offset slot at +8, the text at the fixed part's end).
uint16_t put_name_message(uint8_t* m, uint16_t number, const std::string& name, int line) {
    constexpr std::size_t kFixed = 10;
    const std::size_t n = text_room(kFixed, name.size(), line);
    std::memset(m + 8, 0, 2);
    std::memcpy(m + kFixed, name.data(), n);
    m[kFixed + n] = 0;
    const auto size = static_cast<uint16_t>(kFixed + n + 1);
    set_header(m, number, size, 0);
    return size;
}

std::string lowered(const std::string& s) {
    std::string out = s;
    for (char& c : out) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x80)
            c = static_cast<char>(ToLowerTab[b]);
    }
    return out;
}

bool ends_in_separator(const std::string& s) {
    return !s.empty() && (s.back() == '\\' || s.back() == '/');
}

// Whether a directory path leaves room for the names under it.
bool directory_fits(const std::string& s) {
    return s.size() + (ends_in_separator(s) ? 0 : 1) < kDirLimit;
}

// The terminal path expanded ("!Tmp" is the work directory); false after the expansion
// reported its failure through the path error function when `report` is set.
bool expand(const std::string& path, bool check, bool report, std::string* out) {
    char buffer[kPathSize];
    if (!TerminalPathExpand(buffer, sizeof buffer, path.c_str(), GetWorkDir, check ? 1 : 0,
                            report ? HostPathCheckError : nullptr))
        return false;
    *out = buffer;
    return true;
}

void report_too_long(const std::string& path) {
    ReportToServer("FILE_1_715", 0, 1, path.c_str());
}

// ---- receiving a server file ----

Fetch* waiting_fetch(int32_t descriptor) {
    for (Fetch& f : g_fetches)
        if (f.descriptor == descriptor)
            return &f;
    return nullptr;
}

void serve_fetch_piece(uint8_t* m) {
    const evalhost::MsgReader r(m, 22);
    const int32_t descriptor = r.i32(8).value_or(-1);
    const uint16_t server_error = r.u16(12).value_or(0);
    const bool ack = r.u8(19).value_or(0) || r.u8(20).value_or(0);
    const bool no_data = r.u8(21).value_or(0) != 0;
    bool ok;
    int32_t error_code = 0;
    Fetch* fetch = waiting_fetch(descriptor);
    if (!fetch) {
        // Only a fetch of this host's own is written: any other descriptor could be a socket,
        // an index or a file the host's caller owns.
        SaveToLogFFrm(0, kSource, __LINE__, "file piece for descriptor %d of no fetch",
                      static_cast<int>(descriptor));
        ok = false;
    } else if (no_data) {
        ok = server_error == 0;
    } else {
        const auto buf = r.sized(14, 16);
        ok = true;
        if (!buf && r.u16(16).value_or(0) != 0) {
            SaveToLogFFrm(0, kSource, __LINE__, "file piece outside its message");
            ok = false;
        } else if (buf && !buf->empty()) {
            const int n = _Write(descriptor, buf->data(), static_cast<int>(buf->size()));
            if (n != static_cast<int>(buf->size())) {
                ok = false;
                if (n < 0 && errno == ENOSPC)
                    error_code = kDiskFull;
                else if (n >= 0)
                    error_code = kDiskFull; // a short write: the disk took no more
            }
        }
        if (!ok)
            fetch->write_failed = true;
    }
    if (!ack)
        return;
    set_header(m, kFetchPiece, 13, FLAG_PROC_RET | FLAG_IS_RET_TYPE);
    put_i32(m, 8, ok ? 0 : error_code);
    m[12] = ok ? 0 : 1;
    MsgInit_FILE_COPY_DATA_RET_TYPE(m);
    MsgCheck_FILE_COPY_DATA_RET_TYPE(m, 0);
    HostSendReply(m);
}

// ---- sending a workstation file ----

// The acknowledgement call after a run of pieces; false when the logic is gone.
bool acknowledge_pieces() {
    alignas(8) uint8_t ack[sizeof(MsgHeader)];
    set_header(ack, kSaveAck, sizeof ack, FLAG_MULTI_PROC);
    MsgInit_SAVE_ON_LOG_ACK_TYPE(ack);
    MsgCheck_SAVE_ON_LOG_ACK_TYPE(ack, 0);
    const uint8_t* reply = SyncCall(ack);
    return header_of(reply).number == kSaveAck;
}

// Sends the open file's bytes as pieces; false on a failure.
bool send_pieces(int fd, int32_t transfer) {
    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[kPieceBytes]);
    if (!buffer)
        return false;
    int pieces = 0;
    for (;;) {
        const int got = _Read(fd, buffer.get(), kPieceBytes);
        if (got < 0)
            return false;
        uint32_t taken = static_cast<uint32_t>(got);
        void* piece = MsgBuild_FILE_COPY_DATA2_TYPE(0, transfer, &taken, buffer.get());
        if (!piece)
            return false;
        // The pieces travel in the queue of the acknowledgement call that follows them, so
        // that no more than one run of pieces is ever held back.
        MsgHeader h = header_of(piece);
        h.flags |= FLAG_MULTI_PROC;
        std::memcpy(piece, &h, sizeof h);
        PutOneMessageToLog(piece);
        Afree(piece);
        if (taken > static_cast<uint32_t>(got))
            return false;
        if (taken < static_cast<uint32_t>(got)) {
            int8 back = -static_cast<int8>(got - static_cast<int>(taken));
            if (_LSeek8(fd, &back, 1) < 0)
                return false;
        }
        ++pieces;
        const bool last = got < kPieceBytes && taken == static_cast<uint32_t>(got);
        if ((last || pieces % kPiecesPerAck == 0) && !acknowledge_pieces())
            return false;
        if (last)
            return true;
    }
}

void serve_send_to_server(uint8_t* m) {
    const evalhost::MsgReader r(m, 30);
    const int32_t transfer = r.i32(8).value_or(0);
    const int32_t limit = r.i32(20).value_or(0);
    const auto name = r.text(24);
    int64_t size = 0;
    int32_t write_time = 0, creation_time = 0, ret = -1;
    const int fd = name ? _Open(std::string(*name).c_str(), _O_RDONLY | _O_BINARY) : -1;
    if (fd >= 0) {
        bool ok = true;
        if (limit != 0) {
            int8 end = 0;
            ok = _LSeek8(fd, &end, 2) == 0 && end <= limit;
            int8 start = 0;
            ok = ok && _LSeek8(fd, &start, 0) == 0;
        }
        ok = ok && send_pieces(fd, transfer);
        StatInfo st{};
        if (ok && _MFstat(fd, &st) == 0) {
            size = st.size;
            write_time = static_cast<int32_t>(st.write_time);
            creation_time = static_cast<int32_t>(st.creation_time);
            ret = 0;
        }
        _Close(fd);
    }
    send_built(MsgBuild_FILE_COPY_REQ_LOG_RET_TYPE(kReply, size, write_time, creation_time, ret, 0,
                                                   0, 0));
}

// ---- copies ----

// Terminal to server: the logic pulls the file with 1705 while the call waits.
int32_t copy_to_server(const std::string& source, const std::string& target, bool flag4) {
    void* save = MsgBuild_SAVE_FILE_ON_LOG_TYPE(0, -1, target.c_str(), source.c_str(),
                                                flag4 ? 1 : 0, 0, 0, 0);
    if (!save)
        return 0;
    const uint8_t* reply = SyncCall(save);
    Afree(save);
    const evalhost::MsgReader rr(reply, 32);
    if (rr.number() != kSaveOnServer)
        return 0;
    return rr.i32(24).value_or(0) != 0 ? 1 : 0;
}

int32_t copy_from_server(const std::string& source, const std::string& target, bool flag4) {
    const int flags = _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY | (flag4 ? 0 : _O_EXCL);
    const int fd = _Open3(target.c_str(), flags, _S_IREAD | _S_IWRITE);
    if (fd < 0)
        return 0;
    const bool ok = ServerFileFetch(fd, source.c_str());
    _Close(fd);
    if (!ok) {
        _EraseF(target.c_str());
        return 0;
    }
    return 1;
}

void serve_copy(uint8_t* m) {
    const evalhost::MsgReader r(m, 16);
    const uint32_t flags = r.u32(8).value_or(0);
    const auto src = r.text(12);
    const auto dst = r.text(14);
    int32_t result = 0;
    if (src && dst) {
        std::string source(*src), target(*dst);
        const bool on_terminal_src = flags & 1, on_terminal_dst = flags & 2, flag4 = flags & 4;
        bool ok = (!on_terminal_src || expand(source, false, true, &source)) &&
                  (!on_terminal_dst || expand(target, false, true, &target));
        if (ok) {
            if (on_terminal_src && on_terminal_dst)
                result = BFileCopy(source.c_str(), target.c_str(), flag4 ? 0 : 1, nullptr, 0,
                                   nullptr, 0) != 0;
            else if (on_terminal_dst)
                result = copy_from_server(source, target, flag4);
            else
                result = copy_to_server(source, target, flag4);
        }
    }
    send_built(MsgBuild_NET_COPY2_RET_TYPE(kReply, result));
}

// ---- directory listing ----

// Normalised for comparison: slashes turned into backslashes, letters lowered.
std::string comparable(const std::string& path) {
    std::string out = lowered(path);
    for (char& c : out)
        if (c == '/')
            c = '\\';
    return out;
}

// Offers the entries to the logic; false when the logic ended the listing.
bool list_entries(uint8_t* m, const std::string& directory, const std::string& mask) {
    std::string pattern = directory;
    if (!pattern.empty() && !ends_in_separator(pattern))
        pattern += '\\';
    pattern += mask;
    FindRecord rec{};
    if (FindFirst(pattern.c_str(), &rec, kFindMask) != 0)
        return true;
    const std::string listed = comparable(directory);
    bool ok = true;
    do {
        const std::string name = rec.name;
        if (name == "." || name == ".." || (rec.attributes & FIND_ATTR_DIRECTORY) ||
            !PathTestMaskEx(mask.c_str(), name.c_str()))
            continue;
        const std::string lower = lowered(name);
        const uint16_t size = put_name_message(m, kListData, lower, __LINE__);
        MsgInit_NET_FILE_LIST_DATA_TYPE(m);
        MsgCheck_NET_FILE_LIST_DATA_TYPE(m, size - 10);
        const uint8_t* reply = SyncCall(m);
        const evalhost::MsgReader rr(reply, 10);
        const auto answered = rr.number() == kListData ? rr.text(8) : std::nullopt;
        std::string path;
        if (!answered || !expand(std::string(*answered), false, true, &path)) {
            ok = false;
            break;
        }
        if (!directory_fits(path)) {
            report_too_long(std::string(*answered));
            ok = false;
            break;
        }
        if (comparable(path) != listed)
            continue;
        const uint16_t size2 = put_name_message(m, kListData2, lower, __LINE__);
        MsgInit_NET_FILE_LIST_DATA2_TYPE(m);
        MsgCheck_NET_FILE_LIST_DATA2_TYPE(m, size2 - 10);
        const uint8_t* reply2 = SyncCall(m);
        const evalhost::MsgReader r2(reply2, 12);
        if (r2.number() != kListData2 || r2.i32(8).value_or(0) == 0) {
            ok = false;
            break;
        }
    } while (FindNext(&rec) == 0);
    ZorvaFindClose(&rec);
    return ok;
}

void serve_list(uint8_t* m) {
    const evalhost::MsgReader r(m, 12);
    const auto path = r.text(8);
    const auto mask = r.text(10);
    uint8_t ret = 0;
    if (path && mask) {
        const std::string given(*path), dir_mask(*mask);
        std::string directory;
        if (expand(given, false, true, &directory)) {
            if (!directory_fits(directory))
                report_too_long(given);
            else
                ret = list_entries(m, directory, dir_mask) ? 1 : 0;
        }
    }
    set_header(m, kList, 9, FLAG_PROC_RET);
    m[8] = ret;
    MsgInit_NET_FILE_LIST_RET_TYPE(m);
    MsgCheck_NET_FILE_LIST_RET_TYPE(m, 0);
    HostSendReply(m);
}

void serve_free_compress_buffers() {
    std::fprintf(stderr, "OnFreeCompressDataBuffers:%d\n", 3490);
    std::fflush(stderr);
}

// ---- packing and unpacking ----

constexpr uint32_t kArchiveOnServer = 1;
constexpr uint32_t kSevenZip = 0x10;
constexpr int kUniqueTries = 100;
constexpr const char* kCurrentDir = ".\\";

std::string g_last_pack_archive;
PackReportFn g_pack_report = nullptr;

void pack_report(const char* acronym, const char* p1, const char* p2, const char* p3) {
    if (g_pack_report)
        g_pack_report(acronym, p1, p2, p3);
    else
        ReportToServer(acronym, 0, 1, p1, p2, p3);
}

void report_pack_error(int32_t code, int32_t zero, const char* path, const char* archive, void*) {
    ReportPackError(code, zero, path, archive);
}

// The absolute form of a name for a report; the name as given when that yields nothing.
std::string absolute(const char* name) {
    if (!name || !*name)
        return name ? name : "";
    char buffer[kPathSize];
    const unsigned n = GetFullPathNameExMaz(name, sizeof buffer, buffer, nullptr);
    return n >= 1 && n < sizeof buffer ? std::string(buffer) : std::string(name);
}

// The archive fetched from the server into a new "unp" file of the work directory; its path,
// or "" when the fetch failed (nothing is left behind then).
std::string fetch_archive(const std::string& server_name) {
    for (int tries = 0; tries < kUniqueTries; ++tries) {
        char* name = MakeUniqueTmpName(GetWorkDir(), "unp");
        if (!name)
            return {};
        const std::string path = name;
        Afree(name);
        const int fd = _Open3(path.c_str(), _O_BINARY | _O_WRONLY | _O_CREAT | _O_EXCL | _O_TRUNC,
                              _S_IREAD | _S_IWRITE);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return {};
        }
        const bool ok = ServerFileFetch(fd, server_name.c_str());
        _Close(fd);
        if (!ok) {
            _EraseF(path.c_str());
            return {};
        }
        return path;
    }
    return {};
}

int32_t unpack(const std::string& archive, const std::string& target, const std::string& password,
               bool seven_zip) {
    if (seven_zip)
        return Un7zExtract(archive.c_str(), target.c_str(), password.c_str(), nullptr, nullptr,
                           nullptr, nullptr);
    return UnzipArchive(archive.c_str(), target.c_str(), password.c_str(), nullptr, nullptr,
                        nullptr, nullptr);
}

} // namespace

void SetPackReportFn(PackReportFn fn) { g_pack_report = fn; }
const char* LastPackArchive() { return g_last_pack_archive.c_str(); }

void ReportPackError(int32_t type, int32_t code, const char* name1, const char* name2) {
    struct Row {
        int32_t type;
        bool any_code;
        int32_t code;
        const char* acronym;
        int shown; // 1 name1, 2 name2, 0 none
        const char* operation;
    };
    // clang-format off
    static const Row kRows[] = {
        {1, false, -105, "DIAL_3_1151", 1, "funpack()"},
        {1, false, -103, "DIAL_2_1151", 0, "funpack()"},
        {1, false, -100, "DIAL_1_1151", 1, "funpack()"},
        {1, true,  0,    "DIAL_4_1151", 1, "funpack()"},
        {2, true,  0,    "DIAL_5_1151", 2, "funpack()"},
        {3, true,  0,    "DIAL_6_1151", 2, "funpack()"},
        {4, true,  0,    "DIAL_7_1151", 2, "funpack()"},
        {5, true,  0,    "DIAL_8_1151", 2, "funpack()"},
        {6, true,  0,    "DIAL_1_1151", 2, "funpack()"},
        {7, true,  0,    "DIAL_2_1151", 0, "funpack()"},
        {10, true, 0,    "DIAL_11_1151", 2, "fpack_add()"},
        {11, true, 0,    "DIAL_12_1151", 1, "fpack_add()"},
        {12, true, 0,    "DIAL_13_1151", 1, "fpack_add()"},
        {13, true, 0,    "DIAL_14_1151", 1, "fpack_add()"},
        {14, true, 0,    "DIAL_15_1151", 1, "fpack_add()"},
    };
    // clang-format on
    try {
        const Row* row = nullptr;
        for (const Row& r : kRows)
            if (r.type == type && (r.any_code || r.code == code)) {
                row = &r;
                break;
            }
        if (!row)
            return;
        const std::string first = absolute(name1), second = absolute(name2);
        const std::string& last = g_last_pack_archive;
        if (row->shown == 0)
            pack_report(row->acronym, row->operation, last.c_str(), nullptr);
        else
            pack_report(row->acronym, row->operation,
                        (row->shown == 1 ? first : second).c_str(), last.c_str());
    } catch (...) {
        SaveToLogFFrm(0, kSource, __LINE__, "archive error %d not reported", static_cast<int>(type));
    }
}

void ServeUnpack(uint8_t* m) {
    int32_t result = -1;
    try {
        const evalhost::MsgReader r(m, 20);
        const uint32_t flags = r.u32(8).value_or(0);
        const auto src = r.text(12), dst = r.text(14), password = r.text(18);
        if (src && dst && password) {
            const std::string given(*dst), pass(*password);
            std::string target;
            if (!expand(given, true, false, &target)) {
                report_too_long(given);
            } else {
                if (target.empty())
                    target = kCurrentDir;
                if (flags & kArchiveOnServer) {
                    const std::string local = fetch_archive(std::string(*src));
                    if (local.empty()) {
                        result = 0;
                    } else {
                        result = unpack(local, target, pass, flags & kSevenZip);
                        _EraseF(local.c_str());
                    }
                } else {
                    result = unpack(std::string(*src), target, pass, flags & kSevenZip);
                }
            }
        }
    } catch (...) {
        result = kUnzipNoMemory;
    }
    send_built(MsgBuild_NET_UNPACK_RET_TYPE(kReply, result));
}

void ServePack(uint8_t* m) {
    int32_t result = -1;
    try {
        const evalhost::MsgReader r(m, 16);
        const auto file = r.text(8), dir = r.text(10), password = r.text(14);
        if (file && dir && password) {
            const std::string archive_given(*file), dir_given(*dir);
            std::string archive, source;
            if (!expand(archive_given, true, false, &archive)) {
                report_too_long(archive_given);
            } else if (!dir_given.empty() && !expand(dir_given, true, false, &source)) {
                report_too_long(dir_given);
            } else {
                if (source.empty())
                    source = kCurrentDir;
                g_last_pack_archive = archive;
                result = ZipAddPath(archive.c_str(), source.c_str(), std::string(*password).c_str(),
                                    nullptr, nullptr, report_pack_error, nullptr);
            }
        }
    } catch (...) {
        result = kUnzipNoMemory;
    }
    send_built(MsgBuild_NET_PACK_RET_TYPE(kReply, result));
}

bool ServerFileFetch(int descriptor, const char* file_name) {
    if (!file_name)
        return false;
    void* request = MsgBuild_FILE_COPY_REQ_TERM_TYPE(0, descriptor, -1, 0, 0, file_name, "", "",
                                                     0, 0);
    if (!request)
        return false;
    try {
        g_fetches.push_back({descriptor, false});
    } catch (...) {
        Afree(request);
        return false;
    }
    const uint8_t* reply = SyncCall(request);
    Afree(request);
    const bool write_failed = g_fetches.back().write_failed;
    g_fetches.pop_back();
    const evalhost::MsgReader r(reply, 40);
    // A piece the host could not write fails the fetch, whatever the logic answers.
    return r.number() == kFetchRequest && r.i32(24).value_or(-1) == 0 && !write_failed;
}

void ServeFullPath(uint8_t* m) {
    const evalhost::MsgReader r(m, 14);
    const int32_t limit = r.i32(8).value_or(0);
    const auto name = r.text(12);
    int32_t result = -1;
    std::string full;
    if (name) {
        const std::string given(*name);
        std::string expanded;
        if (!expand(given, true, false, &expanded)) {
            report_too_long(given);
        } else {
            char buffer[kPathSize];
            const unsigned n = GetFullPathNameExMaz(expanded.c_str(), sizeof buffer, buffer,
                                                    nullptr);
            if (n >= 1 && n < sizeof buffer && static_cast<int64_t>(std::strlen(buffer)) < limit) {
                result = 0;
                full = buffer;
            }
        }
    }
    send_built(MsgBuild_NET_FULLPATH_RET_TYPE(kReply, result, full.c_str()));
}

void ServeTempDirRemove(uint8_t* m) {
    const evalhost::MsgReader r(m, 10);
    if (const auto path = r.text(8))
        _RmdirAll(std::string(*path).c_str());
}

bool TerminalFileRouter(uint8_t* m) {
    try {
        switch (header_of(m).number) {
        case kSendToServer:
            serve_send_to_server(m);
            return true;
        case kFetchPiece:
            serve_fetch_piece(m);
            return true;
        case kIconListData:
        case kCompressedData2:
        case kCompressInit2:
            return true;
        case kCompressFree2:
            serve_free_compress_buffers();
            return true;
        case kCopy:
            serve_copy(m);
            return true;
        case kList:
            serve_list(m);
            return true;
        default:
            return RemoteFileRouter(m);
        }
    } catch (...) {
        // Out of memory inside a handler: the request goes unanswered, the host goes on.
        SaveToLogFFrm(0, kSource, __LINE__, "file request %u failed", header_of(m).number);
        return true;
    }
}
