// The logic's side of the file conversations with an evaluation host: the server's files
// fetched by the host (1706 answered with 1707 pieces), workstation files the logic pulls
// (1705 during the host's 1710, the 1708 pieces and 3808 acknowledgements), directory
// listings (3817 and 3818 answered), with faults (a piece naming another descriptor, a failure
// mark, a connection lost in the middle of a fetch).  Written from the wire layouts alone.
//
//   simserver::FileTalkScript fs;
//   fs.server_files["srv.dat"] = bytes;     // what a fetch of "srv.dat" receives
//   fs.ack_last = true;                     // the last piece asks for an acknowledgement
//   simserver::FileTalk talk(fs);
//   es.host_calls = talk.hook();          // es: the EvalhostScript
//   ... the host fetches "srv.dat" ...
//   talk.fetches().at(0).acks               // the host's answers to pieces that asked
#pragma once

#include "testing/simserver/evalhost_session.h"

#include <map>
#include <mutex>
#include <set>

namespace simserver {

enum : uint16_t {
    MSG_FILE_COPY_REQ_LOG = 1705,
    MSG_FILE_COPY_REQ_TERM = 1706,
    MSG_FILE_COPY_DATA = 1707,
    MSG_FILE_COPY_DATA2 = 1708,
    MSG_SAVE_FILE_ON_LOG = 1710,
    MSG_NET_COPY2 = 3807,
    MSG_SAVE_ON_LOG_ACK = 3808,
    MSG_NET_UNPACK = 3811,
    MSG_NET_FILE_LIST = 3816,
    MSG_NET_FILE_LIST_DATA = 3817,
    MSG_NET_FILE_LIST_DATA2 = 3818,
    MSG_NET_FULLPATH = 3845,
    MSG_NET_PACK = 3852,
    MSG_TERM_TEMP_DIR_REMOVE = 3853,
};

// ---- the logic's requests ----
// 1705: send the workstation file to the server (transfer identifier, size limit, name).
Bytes build_send_to_server(int32_t transfer, int32_t limit, const std::string& file,
                           uint16_t flags = FLAG_PROC_CALL);
// 1707: one piece of a server file.
struct FilePiece {
    int32_t descriptor = 0;  // +8
    int16_t error = 0;       // +12, read with the no-data mark
    Bytes data;              // Buf: offset +14, length +16
    uint8_t percent = 0;     // +18
    bool ack = false;        // +19
    bool ack2 = false;       // +20
    bool no_data = false;    // +21
};
Bytes build_file_piece(const FilePiece& p, uint16_t flags = 0);
// 1706 reply: Ret at +24.
Bytes build_fetch_ret(int32_t ret);
Bytes build_net_copy(uint32_t flags, const std::string& src, const std::string& dst);
Bytes build_net_file_list(const std::string& path, const std::string& mask);
Bytes build_net_fullpath(int32_t limit, const std::string& name);
Bytes build_temp_dir_remove(const std::string& path);
// 3811 (flags: 1 the archive is on the server, 0x10 a 7z archive) and 3852, as calls.
Bytes build_net_unpack(uint32_t flags, const std::string& archive, const std::string& target,
                       const std::string& password);
Bytes build_net_pack(const std::string& archive, const std::string& source,
                     const std::string& password);

// ---- the logic's operations on terminal files (all calls but the write pieces) ----
enum : uint16_t {
    MSG_WIRELINK_FOPEN = 3824,
    MSG_WIRELINK_FCLOSE = 3825,
    MSG_WIRELINK_FREAD_DATA = 3826,
    MSG_WIRELINK_FREAD = 3827,
    MSG_WIRELINK_FWRITE_DATA = 3828,
    MSG_WIRELINK_FWRITE = 3829,
    MSG_WIRELINK_FGETSIZE = 3830,
    MSG_WIRELINK_FSEEK = 3831,
    MSG_WIRELINK_FGETLINEEX = 3832,
    MSG_WIRELINK_FPUTLINE = 3833,
    MSG_WIRELINK_FINFO = 3834,
    MSG_WIRELINK_FERASE = 3835,
    MSG_WIRELINK_FOPENEX = 3838,
    MSG_WIRELINK_FCHSIZE = 3839,
    MSG_WIRELINK_FCOPY = 3841,
    MSG_WIRELINK_FLOCKFF = 3842,
    MSG_WIRELINK_FUNLOCKFF = 3843,
};
Bytes build_fopen(const std::string& name, const std::string& mode);
Bytes build_fopenex(const std::string& name, const std::string& mode);
// A request of one handle at +8 (3825, 3830, 3834, 3842, 3843).
Bytes build_handle_request(uint16_t number, int32_t handle);
// 3827 and 3832: handle, count, readBinary or Move.
Bytes build_fread(uint16_t number, int32_t handle, int32_t count, uint8_t flag);
Bytes build_fwrite_data(int32_t total, const Bytes& piece); // no call
Bytes build_fwrite(int64_t position, int32_t handle, int32_t size);
Bytes build_fputline(int32_t handle, int32_t size);
Bytes build_fseek(int64_t offset, int32_t handle, uint32_t whence);
Bytes build_fchsize(int64_t size, int32_t handle);
Bytes build_fcopy(int64_t first, int64_t second, int32_t source, int32_t dest);
Bytes build_ferase(const std::string& name);
std::optional<int64_t> reply_i64(const Bytes& m, size_t at);

// ---- the host's messages ----
struct FetchRequest {
    int32_t descriptor = 0, second = 0, fourth = 0;
    uint32_t flags = 0;
    std::string file, pth_file, pth_subdir;
    uint8_t use_pth = 0, compress = 0;
};
std::optional<FetchRequest> parse_fetch_request(const Bytes& m);
struct PieceAck {
    int32_t error_code = 0;
    uint8_t failed = 0;
    uint16_t size = 0;
};
std::optional<PieceAck> parse_piece_ack(const Bytes& m);
struct SendToServerRet {
    int64_t size = 0;
    int32_t write_time = 0, creation_time = 0, ret = 0, next = 0;
    uint8_t set_read_only = 0, clear_msg = 0;
};
std::optional<SendToServerRet> parse_send_to_server_ret(const Bytes& m);
struct SaveFileOnLog {
    int32_t first = 0;
    std::string log_file, term_file;
    uint8_t replace = 0, use_pth = 0, append = 0, utf8 = 0;
};
std::optional<SaveFileOnLog> parse_save_file_on_log(const Bytes& m);
// The i32 at `at` of a reply.
std::optional<int32_t> reply_i32(const Bytes& m, size_t at);
// The text whose u16 offset is at `at` (variable area from `fixed`).
std::optional<std::string> reply_text(const Bytes& m, size_t at, size_t fixed);

struct FileTalkScript {
    // Fetches: the server's files by name; a name not here is answered with Ret -1.
    std::map<std::string, Bytes> server_files;
    size_t piece_size = 10000;
    std::set<int> ack_pieces; // 1-based pieces that ask for an acknowledgement
    bool ack_last = false;    // the last piece asks too
    std::vector<FilePiece> before; // pieces sent before the file's (descriptor 0: the fetch's)
    int foreign_at = 0;       // piece n names `foreign_descriptor`
    int32_t foreign_descriptor = 0;
    int fail_mark_at = 0;     // piece n is a failure mark
    int close_at = 0;         // the connection closes in place of piece n
    std::optional<int32_t> fetch_ret; // Ret of the reply (default: 0)
    // Pulls (1705 during 1710).
    int32_t transfer = 77;
    int32_t limit = 0;
    int32_t save_result = 1; // the i32 at +24 of the reply to 1710 after a pull that worked
    // Listings: the path answered to every 3817, and the answer to 3818.
    std::string list_dir;
    int32_t list2_answer = 1;
};

class FileTalk {
  public:
    explicit FileTalk(FileTalkScript s) : s_(std::move(s)) {}
    HostCallHook hook();

    struct FetchRecord {
        FetchRequest request;
        std::vector<PieceAck> acks;
    };
    std::vector<FetchRecord> fetches() const;
    std::vector<SaveFileOnLog> saves() const;
    // The bytes of every pull, by the server file named in the 1710.
    std::map<std::string, Bytes> saved() const;
    // The bytes of the 1708 pieces since the last clear.
    Bytes pulled() const;
    // "1708 N" per piece and "3808" per acknowledgement call, in order.
    std::vector<std::string> events() const;
    std::vector<std::string> listed() const;  // names of the 3817
    std::vector<std::string> listed2() const; // names of the 3818
    void clear();
    // The bytes of the 3826 pieces, and "3826 COUNT LEN" per piece in the events.
    Bytes read_data() const;

  private:
    bool take(const Bytes& m, LogicTurns& logic);
    void fetch(const Bytes& m, LogicTurns& logic);
    void save(const Bytes& m, LogicTurns& logic);

    FileTalkScript s_;
    mutable std::mutex mu_;
    std::vector<FetchRecord> fetches_;
    std::vector<SaveFileOnLog> saves_;
    std::map<std::string, Bytes> saved_;
    Bytes pulled_, read_;
    std::vector<std::string> events_, listed_, listed2_;
};

} // namespace simserver
