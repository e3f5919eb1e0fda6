// The logic's blob service, as the evaluation host meets it: the answer to the host's fetch
// request 6000 (a container streamed into the descriptor the host named, then the reply with
// the size, ErrorCode and ToCache), and the logic's own request 6005 that has a blob written
// into a named file.  The container is written here from its format ("ZCBL", the block size,
// zlib blocks each with its length, or the raw bytes after a block size of 0), never by the
// host's code.  Faults: a stream naming a foreign descriptor, the logic's error in 6006, a
// stream cut short, a refusal.
//
//   auto blobs = std::make_shared<simserver::BlobLogic>();
//   blobs->put("abcdef", simserver::BlobSpec{data});
//   script.host_calls = blobs->hook();
//   ... the host reads key "abcdef" ...
//   blobs->fetches();   // {"abcdef"}
#pragma once

#include "testing/simserver/evalhost_session.h"

#include <map>
#include <mutex>

namespace simserver {

enum : uint16_t {
    MSG_BLOB_COPY_REQ = 6000,
    MSG_BLOB_GET = 6005,
    MSG_BLOB_HEADER_DATA = 6006,
    MSG_BLOB_CHUNK_DATA_START = 6007,
    MSG_BLOB_CHUNK_DATA = 6008,
    MSG_BLOB_CHUNK_DATA_END = 6009,
    MSG_BLOB_SEND_DATA_START = 6010,
    MSG_BLOB_SEND_DATA = 6011,
    MSG_BLOB_SEND_DATA_END = 6012,
};

struct BlobSpec {
    Bytes data;
    bool raw = false;              // the raw form (block size 0) instead of zlib blocks
    uint32_t block_size = 600000;  // of the zlib form
    uint32_t error_code = 0;       // the reply's ErrorCode
    bool to_cache = true;          // the reply's ToCache
    int32_t foreign_descriptor = -1; // >= 0: the first data message names this descriptor
    int32_t logic_error = 0;       // the error number the stream's head carries
    size_t cut_after = SIZE_MAX;   // the stream's bytes end after this many
    bool refuse_after_error = true; // a stream reply with WasError: ErrorCode 7, size -1
};

// One container in the form the logic writes.
Bytes blob_container(const BlobSpec& spec);

struct StreamReply {
    uint16_t number = 0; // 6009 or 6012
    int32_t error = 0;
    uint8_t was_error = 0;
};

struct BlobCopyRequest {
    int32_t descriptor = -1, second = -1;
    std::string key;
};
std::optional<BlobCopyRequest> parse_blob_copy_req(const Bytes& m);

// The logic's request 6005: times of six fields (year, month, day, hour, minute, second).
struct BlobGet {
    int32_t created[6] = {2020, 1, 1, 0, 0, 0};
    int32_t written[6] = {2020, 1, 1, 0, 0, 0};
    std::string key, file;
};
Bytes build_blob_get(const BlobGet& g);
// The host's reply: result and error number.
std::optional<std::pair<int32_t, int32_t>> parse_blob_get_ret(const Bytes& m);

class BlobLogic {
  public:
    void put(const std::string& key, const BlobSpec& spec);
    // Serves 6000 for the keys put here; every fetch is recorded.
    HostCallHook hook();
    std::vector<BlobCopyRequest> fetches() const;
    std::vector<StreamReply> stream_replies() const;

  private:
    bool serve(const Bytes& m, LogicTurns& t);
    mutable std::mutex m_;
    std::map<std::string, BlobSpec> blobs_;
    std::vector<BlobCopyRequest> fetches_;
    std::vector<StreamReply> replies_;
};

} // namespace simserver
