// The logic's side of HTTP and FTP transfers run by an evaluation host: the setting messages
// in pieces (3910 to 3920), header lines added with 3921, the operation (3922, 3930, 3932 to
// 3937) as the logic's call, and the answers to the host's nested calls during the transfer
// (3924 verbose, 3926 header, 3928 data, 3929 error, 3931 read with upload pieces), every
// piece and call recorded.  Written from the wire layouts alone.
//
//   simserver::InetTalk talk({});
//   es.host_calls = talk.hook();
//   es.join_start_notices = true;    // settings go in one turn with the operation
//   es.start.push_back(simserver::build_inet_setting(simserver::MSG_SET_INET_URL, u.size(), u));
//   es.start.push_back(simserver::build_inet_operation(simserver::MSG_INET_HTTP_GET, {}));
//   ... after the session: talk.body(), talk.errors(), the reply of 3922 in the conversation
#pragma once

#include "testing/simserver/evalhost_session.h"

#include <mutex>

namespace simserver {

enum : uint16_t {
    MSG_SET_INET_URL = 3910,
    MSG_SET_INET_PROXY = 3911,
    MSG_SET_INET_USER = 3912,
    MSG_SET_INET_PASS = 3913,
    MSG_SET_INET_URL_PARAMS = 3914,
    MSG_SET_INET_URL_PARAMS2 = 3915,
    MSG_SET_INET_CERT_PATH = 3916,
    MSG_SET_INET_SSL_CERT = 3917,
    MSG_SET_INET_SSL_KEY = 3918,
    MSG_SET_INET_SSL_PASSWD = 3919,
    MSG_SET_INET_HEADER = 3920,
    MSG_INET_HEADER_ADD = 3921,
    MSG_INET_HTTP_GET = 3922,
    MSG_INET_VERBOSE_DATA = 3923,
    MSG_INET_VERBOSE = 3924,
    MSG_INET_HEADER_DATA = 3925,
    MSG_INET_HEADER = 3926,
    MSG_INET_DATA_DATA = 3927,
    MSG_INET_DATA = 3928,
    MSG_INET_ERROR = 3929,
    MSG_INET_HTTP_POST = 3930,
    MSG_INET_DATA_READ = 3931,
    MSG_INET_HTTP_PUT = 3932,
    MSG_INET_HTTP_DELETE = 3933,
    MSG_INET_HTTP_OPTIONS = 3934,
    MSG_INET_FTP_PUT = 3935,
    MSG_INET_FTP_GET = 3936,
    MSG_INET_FTP_DIR = 3937,
};

// One setting piece: the whole text's length and this piece (no call).
Bytes build_inet_setting(uint16_t number, int32_t total, const std::string& piece);
Bytes build_inet_header_add();

struct InetOperation {
    int32_t verbose = -1, auth_type = 0, timeout = 0, connect_timeout = 0, ssl_verify_peer = 0,
            ftp_opts_utf8 = 0, out_file = -1, in_file = -1, unused = 0;
    int32_t data_size = 0; // not in 3922
    uint8_t auth = 0, no_progress = 1, to_file = 0, is_timeout = 0, is_connect_timeout = 0,
            is_ssl_verify_peer = 0, is_ftp_opts_utf8 = 0, is_ssl_cert = 0, is_ssl_key = 0,
            is_ssl_passwd = 0;
    uint8_t nlst = 0; // 3937 only
};
// The operation as the logic's call.
Bytes build_inet_operation(uint16_t number, const InetOperation& op);
// Its reply: filePos (i64 at +8) and responseCode (+16).
struct InetOperationRet {
    int64_t file_pos = 0;
    int32_t response_code = 0;
};
std::optional<InetOperationRet> parse_inet_operation_ret(const Bytes& m);

struct InetTalkScript {
    // The answer to the n-th 3926 (1-based): another length than the line's.
    int header_mismatch_at = 0;
    // What the logic delivers to the host's reads: each read gets the next chunk, in pieces of
    // at most `upload_piece` bytes, and `result` its length (an empty chunk ends the upload).
    std::vector<Bytes> uploads;
    size_t upload_piece = 15130;
};

class InetTalk {
  public:
    explicit InetTalk(InetTalkScript s) : s_(std::move(s)) {}
    HostCallHook hook();

    struct Block {
        int32_t total = 0;            // the pieces' totalLen (all equal, else -1)
        std::vector<size_t> pieces;   // their lengths
        int32_t call_length = -1;     // the call's dataLen
        Bytes bytes;
    };
    struct Verbose {
        int32_t kind = 0, length = 0, tag = 0;
    };
    struct Error {
        int32_t curl_code = 0, check_code = 0;
        std::string location;
    };
    std::vector<Block> headers() const;
    std::vector<Block> data() const;
    std::vector<Verbose> verbose() const;
    size_t verbose_pieces() const;
    std::vector<Error> errors() const;
    std::vector<int32_t> reads() const; // the dataLen of each 3931
    Bytes body() const;                 // the data blocks joined
    std::string header_text() const;    // the header lines joined

  private:
    bool take(const Bytes& m, LogicTurns& logic);
    void piece(Block& pending, const Bytes& m, LogicTurns& logic);
    void finish(Block& pending, std::vector<Block>& into, const Bytes& m);

    InetTalkScript s_;
    mutable std::mutex mu_;
    Block pending_header_, pending_data_;
    std::vector<Block> headers_, data_;
    std::vector<Verbose> verbose_;
    size_t verbose_pieces_ = 0;
    std::vector<Error> errors_;
    std::vector<int32_t> reads_;
    size_t next_upload_ = 0;
};

} // namespace simserver
