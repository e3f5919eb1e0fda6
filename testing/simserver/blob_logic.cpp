#include "testing/simserver/blob_logic.h"

#include <zlib.h>

namespace simserver {

namespace {

constexpr size_t kChunk = 12000; // bytes of one data message
constexpr size_t kCopyReqFixed = 18, kCopyRetFixed = 22, kGetFixed = 60, kGetRetFixed = 16;
constexpr size_t kHeadFixed = 24, kStartFixed = 20, kDataFixed = 24, kEndFixed = 18;

void put_u32(Bytes& b, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b.push_back(uint8_t(v >> (8 * i)));
}

} // namespace

Bytes blob_container(const BlobSpec& spec) {
    Bytes out = {'Z', 'C', 'B', 'L'};
    put_u32(out, spec.raw ? 0 : spec.block_size);
    if (spec.raw) {
        out.insert(out.end(), spec.data.begin(), spec.data.end());
        return out;
    }
    for (size_t at = 0; at < spec.data.size(); at += spec.block_size) {
        const size_t n = std::min<size_t>(spec.block_size, spec.data.size() - at);
        uLongf len = compressBound(uLong(n));
        Bytes block(len);
        compress(block.data(), &len, spec.data.data() + at, uLong(n));
        put_u32(out, uint32_t(len));
        out.insert(out.end(), block.begin(), block.begin() + long(len));
    }
    return out;
}

std::optional<BlobCopyRequest> parse_blob_copy_req(const Bytes& m) {
    MsgView v(m);
    BlobCopyRequest r;
    auto d = v.u32(8), s = v.u32(12);
    auto key = v.text(16, kCopyReqFixed);
    if (!d || !s || !key)
        return std::nullopt;
    r.descriptor = int32_t(*d);
    r.second = int32_t(*s);
    r.key = *key;
    return r;
}

Bytes build_blob_get(const BlobGet& g) {
    MsgWriter w(MSG_BLOB_GET, kGetFixed, FLAG_PROC_CALL);
    for (int i = 0; i < 6; ++i) {
        w.i32(8 + 4 * size_t(i), g.created[i]);
        w.i32(32 + 4 * size_t(i), g.written[i]);
    }
    w.text(56, g.key).text(58, g.file);
    return w.finish();
}

std::optional<std::pair<int32_t, int32_t>> parse_blob_get_ret(const Bytes& m) {
    MsgView v(m);
    auto a = v.u32(8), b = v.u32(12);
    if (!a || !b || m.size() < kGetRetFixed)
        return std::nullopt;
    return std::make_pair(int32_t(*a), int32_t(*b));
}

void BlobLogic::put(const std::string& key, const BlobSpec& spec) {
    std::lock_guard<std::mutex> g(m_);
    blobs_[key] = spec;
}

HostCallHook BlobLogic::hook() {
    return [this](const Bytes& m, LogicTurns& t) { return serve(m, t); };
}

std::vector<BlobCopyRequest> BlobLogic::fetches() const {
    std::lock_guard<std::mutex> g(m_);
    return fetches_;
}

std::vector<StreamReply> BlobLogic::stream_replies() const {
    std::lock_guard<std::mutex> g(m_);
    return replies_;
}

bool BlobLogic::serve(const Bytes& m, LogicTurns& t) {
    if (MsgView(m).header().number != MSG_BLOB_COPY_REQ)
        return false;
    auto req = parse_blob_copy_req(m);
    if (!req) {
        t.record().failure("6000 unreadable");
        t.send({message(MSG_BLOB_COPY_REQ, FLAG_PROC_RET | FLAG_IS_RET_TYPE)});
        return true;
    }
    if (req->second != 0)
        t.record().failure("6000 with " + std::to_string(req->second) + " at +12");
    std::optional<BlobSpec> spec;
    {
        std::lock_guard<std::mutex> g(m_);
        fetches_.push_back(*req);
        if (auto it = blobs_.find(req->key); it != blobs_.end())
            spec = it->second;
    }
    // The stream goes in turns: the messages up to each end call, then the reply.
    std::vector<Bytes> turn;
    auto reply = [&](int64_t size, uint32_t error, bool to_cache) {
        MsgWriter w(MSG_BLOB_COPY_REQ, kCopyRetFixed, FLAG_PROC_RET | FLAG_IS_RET_TYPE);
        w.u32(8, uint32_t(uint64_t(size))).u32(12, uint32_t(uint64_t(size) >> 32));
        w.u32(16, error).u8(20, to_cache ? 1 : 0);
        turn.push_back(w.finish());
        t.send_turn(turn);
        turn.clear();
    };
    if (!spec || spec->error_code == 7) {
        reply(-1, 7, false);
        return true;
    }
    const int32_t fd = req->descriptor;
    Bytes stream = blob_container(*spec);
    if (stream.size() > spec->cut_after)
        stream.resize(spec->cut_after);
    bool foreign_used = false;
    auto target = [&]() {
        if (spec->foreign_descriptor >= 0 && !foreign_used) {
            foreign_used = true;
            return spec->foreign_descriptor;
        }
        return fd;
    };
    bool was_error = false;
    auto end_call = [&](uint16_t number) {
        MsgWriter w(number, kEndFixed);
        w.i32(8, fd).i32(12, 0);
        turn.push_back(w.finish());
        auto r = t.call(turn, number);
        turn.clear();
        if (!r)
            return false;
        MsgView v(*r);
        StreamReply sr{number, int32_t(v.u32(8).value_or(0)), v.u8(12).value_or(0)};
        if (r->size() < 13)
            t.record().failure(std::to_string(number) + " reply of " + std::to_string(r->size()));
        was_error = was_error || sr.was_error;
        std::lock_guard<std::mutex> g(m_);
        replies_.push_back(sr);
        return true;
    };
    auto data = [&](uint16_t number, const uint8_t* p, size_t n) {
        MsgWriter w(number, kDataFixed);
        w.i32(8, target()).i32(12, 0).i32(16, 0);
        w.u16(20, 0).u16(22, uint16_t(n));
        w.raw(Bytes(p, p + n));
        turn.push_back(w.finish());
    };
    // The head: magic and block size.
    {
        MsgWriter w(MSG_BLOB_HEADER_DATA, kHeadFixed);
        w.i32(8, fd).i32(12, spec->logic_error);
        Bytes head(8, 0);
        for (size_t i = 0; i < std::min<size_t>(8, stream.size()); ++i)
            head[i] = stream[i];
        w.bytes(16, Bytes(head.begin(), head.begin() + 4));
        w.u32(20, uint32_t(head[4]) | uint32_t(head[5]) << 8 | uint32_t(head[6]) << 16 |
                      uint32_t(head[7]) << 24);
        turn.push_back(w.finish());
    }
    size_t at = std::min<size_t>(8, stream.size());
    if (spec->raw) {
        turn.push_back(message(MSG_BLOB_SEND_DATA_START, 0, Bytes(8, 0)));
        for (; at < stream.size(); at += kChunk)
            data(MSG_BLOB_SEND_DATA, stream.data() + at, std::min(kChunk, stream.size() - at));
        if (!end_call(MSG_BLOB_SEND_DATA_END))
            return true;
    } else {
        while (at + 4 <= stream.size()) {
            const uint32_t len = uint32_t(stream[at]) | uint32_t(stream[at + 1]) << 8 |
                                 uint32_t(stream[at + 2]) << 16 | uint32_t(stream[at + 3]) << 24;
            MsgWriter w(MSG_BLOB_CHUNK_DATA_START, kStartFixed);
            w.i32(8, fd).i32(12, 0).u32(16, len);
            turn.push_back(w.finish());
            at += 4;
            const size_t end = std::min(stream.size(), at + len);
            for (; at < end; at += kChunk)
                data(MSG_BLOB_CHUNK_DATA, stream.data() + at, std::min(kChunk, end - at));
            at = end;
            if (!end_call(MSG_BLOB_CHUNK_DATA_END))
                return true;
        }
    }
    if (was_error && spec->refuse_after_error)
        reply(-1, 7, false);
    else
        reply(int64_t(spec->data.size()), spec->error_code, spec->to_cache);
    return true;
}

} // namespace simserver
