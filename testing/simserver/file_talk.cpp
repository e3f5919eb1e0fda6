#include "testing/simserver/file_talk.h"

namespace simserver {

using netpeer::get16;
using netpeer::get32;
using netpeer::put16;

namespace {

uint16_t number_of(const Bytes& m) { return MsgView(m).header().number; }

// A message whose size field matches its bytes and covers the fixed part.
bool whole(const Bytes& m, size_t fixed) {
    return m.size() >= fixed && MsgView(m).header().size == m.size();
}

} // namespace

std::optional<int32_t> reply_i32(const Bytes& m, size_t at) {
    if (at + 4 > m.size())
        return std::nullopt;
    return int32_t(get32(m.data() + at));
}

std::optional<std::string> reply_text(const Bytes& m, size_t at, size_t fixed) {
    return MsgView(m).text(at, fixed);
}

Bytes build_send_to_server(int32_t transfer, int32_t limit, const std::string& file,
                           uint16_t flags) {
    return MsgWriter(MSG_FILE_COPY_REQ_LOG, 30, flags)
        .i32(8, transfer)
        .i32(20, limit)
        .text(24, file)
        .text(26, "")
        .finish();
}

Bytes build_file_piece(const FilePiece& p, uint16_t flags) {
    MsgWriter w(MSG_FILE_COPY_DATA, 22, flags);
    w.i32(8, p.descriptor).i16(12, p.error).u16(14, 0).u16(16, uint16_t(p.data.size()));
    w.u8(18, p.percent).u8(19, p.ack).u8(20, p.ack2).u8(21, p.no_data);
    w.raw(p.data);
    return w.finish();
}

Bytes build_fetch_ret(int32_t ret) {
    return MsgWriter(MSG_FILE_COPY_REQ_TERM, 40, FLAG_PROC_RET | FLAG_IS_RET_TYPE)
        .i32(24, ret)
        .u32(32, 1)
        .text(38, "")
        .finish();
}

Bytes build_net_copy(uint32_t flags, const std::string& src, const std::string& dst) {
    return MsgWriter(MSG_NET_COPY2, 16, FLAG_PROC_CALL)
        .u32(8, flags)
        .text(12, src)
        .text(14, dst)
        .finish();
}

Bytes build_net_file_list(const std::string& path, const std::string& mask) {
    return MsgWriter(MSG_NET_FILE_LIST, 12, FLAG_PROC_CALL).text(8, path).text(10, mask).finish();
}

Bytes build_net_fullpath(int32_t limit, const std::string& name) {
    return MsgWriter(MSG_NET_FULLPATH, 14, FLAG_PROC_CALL).i32(8, limit).text(12, name).finish();
}

Bytes build_net_unpack(uint32_t flags, const std::string& archive, const std::string& target,
                       const std::string& password) {
    return MsgWriter(MSG_NET_UNPACK, 20, FLAG_PROC_CALL)
        .u32(8, flags)
        .text(12, archive)
        .text(14, target)
        .text(16, "")
        .text(18, password)
        .finish();
}

Bytes build_net_pack(const std::string& archive, const std::string& source,
                     const std::string& password) {
    return MsgWriter(MSG_NET_PACK, 16, FLAG_PROC_CALL)
        .text(8, archive)
        .text(10, source)
        .text(12, "")
        .text(14, password)
        .finish();
}

Bytes build_temp_dir_remove(const std::string& path) {
    return MsgWriter(MSG_TERM_TEMP_DIR_REMOVE, 10, 0).text(8, path).finish();
}

std::optional<int64_t> reply_i64(const Bytes& m, size_t at) {
    if (at + 8 > m.size())
        return std::nullopt;
    return int64_t(uint64_t(get32(m.data() + at)) | uint64_t(get32(m.data() + at + 4)) << 32);
}

namespace {
void put_i64(MsgWriter& w, size_t at, int64_t v) {
    w.u32(at, uint32_t(uint64_t(v))).u32(at + 4, uint32_t(uint64_t(v) >> 32));
}
} // namespace

Bytes build_fopen(const std::string& name, const std::string& mode) {
    return MsgWriter(MSG_WIRELINK_FOPEN, 13, FLAG_PROC_CALL)
        .text(8, name)
        .text(10, mode)
        .finish();
}
Bytes build_fopenex(const std::string& name, const std::string& mode) {
    return MsgWriter(MSG_WIRELINK_FOPENEX, 12, FLAG_PROC_CALL)
        .text(8, name)
        .text(10, mode)
        .finish();
}
Bytes build_handle_request(uint16_t number, int32_t handle) {
    return MsgWriter(number, 12, FLAG_PROC_CALL).i32(8, handle).finish();
}
Bytes build_fread(uint16_t number, int32_t handle, int32_t count, uint8_t flag) {
    return MsgWriter(number, 17, FLAG_PROC_CALL).i32(8, handle).i32(12, count).u8(16, flag).finish();
}
Bytes build_fwrite_data(int32_t total, const Bytes& piece) {
    MsgWriter w(MSG_WIRELINK_FWRITE_DATA, 16, 0);
    w.i32(8, total).u16(12, 0).u16(14, uint16_t(piece.size())).raw(piece);
    return w.finish();
}
Bytes build_fwrite(int64_t position, int32_t handle, int32_t size) {
    MsgWriter w(MSG_WIRELINK_FWRITE, 24, FLAG_PROC_CALL);
    put_i64(w, 8, position);
    return w.i32(16, handle).i32(20, size).finish();
}
Bytes build_fputline(int32_t handle, int32_t size) {
    return MsgWriter(MSG_WIRELINK_FPUTLINE, 16, FLAG_PROC_CALL).i32(8, handle).i32(12, size).finish();
}
Bytes build_fseek(int64_t offset, int32_t handle, uint32_t whence) {
    MsgWriter w(MSG_WIRELINK_FSEEK, 24, FLAG_PROC_CALL);
    put_i64(w, 8, offset);
    return w.i32(16, handle).u32(20, whence).finish();
}
Bytes build_fchsize(int64_t size, int32_t handle) {
    MsgWriter w(MSG_WIRELINK_FCHSIZE, 20, FLAG_PROC_CALL);
    put_i64(w, 8, size);
    return w.i32(16, handle).finish();
}
Bytes build_fcopy(int64_t first, int64_t second, int32_t source, int32_t dest) {
    MsgWriter w(MSG_WIRELINK_FCOPY, 32, FLAG_PROC_CALL);
    put_i64(w, 8, first);
    put_i64(w, 16, second);
    return w.i32(24, source).i32(28, dest).finish();
}
Bytes build_ferase(const std::string& name) {
    return MsgWriter(MSG_WIRELINK_FERASE, 10, FLAG_PROC_CALL).text(8, name).finish();
}

std::optional<FetchRequest> parse_fetch_request(const Bytes& m) {
    if (number_of(m) != MSG_FILE_COPY_REQ_TERM || !whole(m, 32))
        return std::nullopt;
    FetchRequest r;
    r.descriptor = *reply_i32(m, 8);
    r.second = *reply_i32(m, 12);
    r.flags = uint32_t(*reply_i32(m, 16));
    r.fourth = *reply_i32(m, 20);
    auto file = reply_text(m, 24, 32), pth = reply_text(m, 26, 32), sub = reply_text(m, 28, 32);
    if (!file || !pth || !sub)
        return std::nullopt;
    r.file = *file;
    r.pth_file = *pth;
    r.pth_subdir = *sub;
    r.use_pth = m[30];
    r.compress = m[31];
    return r;
}

std::optional<PieceAck> parse_piece_ack(const Bytes& m) {
    if (number_of(m) != MSG_FILE_COPY_DATA || !whole(m, 13))
        return std::nullopt;
    return PieceAck{*reply_i32(m, 8), m[12], uint16_t(m.size())};
}

std::optional<SendToServerRet> parse_send_to_server_ret(const Bytes& m) {
    if (number_of(m) != MSG_FILE_COPY_REQ_LOG || !whole(m, 34))
        return std::nullopt;
    SendToServerRet r;
    r.size = int64_t(uint64_t(get32(m.data() + 8)) | uint64_t(get32(m.data() + 12)) << 32);
    r.write_time = *reply_i32(m, 16);
    r.creation_time = *reply_i32(m, 20);
    r.ret = *reply_i32(m, 24);
    r.next = *reply_i32(m, 28);
    r.set_read_only = m[32];
    r.clear_msg = m[33];
    return r;
}

std::optional<SaveFileOnLog> parse_save_file_on_log(const Bytes& m) {
    if (number_of(m) != MSG_SAVE_FILE_ON_LOG || !whole(m, 20))
        return std::nullopt;
    SaveFileOnLog s;
    s.first = *reply_i32(m, 8);
    auto log = reply_text(m, 12, 20), term = reply_text(m, 14, 20);
    if (!log || !term)
        return std::nullopt;
    s.log_file = *log;
    s.term_file = *term;
    s.replace = m[16];
    s.use_pth = m[17];
    s.append = m[18];
    s.utf8 = m[19];
    return s;
}

// ---- the conversations ----

HostCallHook FileTalk::hook() {
    return [this](const Bytes& m, LogicTurns& logic) { return take(m, logic); };
}

bool FileTalk::take(const Bytes& m, LogicTurns& logic) {
    switch (number_of(m)) {
    case MSG_FILE_COPY_REQ_TERM:
        fetch(m, logic);
        return true;
    case MSG_SAVE_FILE_ON_LOG:
        save(m, logic);
        return true;
    case MSG_FILE_COPY_DATA2: {
        if (!whole(m, 16)) {
            logic.record().failure("1708 of another size");
            return true;
        }
        const size_t off = 16 + get16(m.data() + 12), len = get16(m.data() + 14);
        std::lock_guard<std::mutex> g(mu_);
        if (off + len > m.size()) {
            logic.record().failure("1708 piece past its message");
            return true;
        }
        pulled_.insert(pulled_.end(), m.begin() + long(off), m.begin() + long(off + len));
        events_.push_back("1708 " + std::to_string(len));
        return true;
    }
    case MSG_WIRELINK_FREAD_DATA: {
        if (!whole(m, 16)) {
            logic.record().failure("3826 of another size");
            return true;
        }
        const size_t off = 16 + get16(m.data() + 12), len = get16(m.data() + 14);
        std::lock_guard<std::mutex> g(mu_);
        if (off + len > m.size()) {
            logic.record().failure("3826 piece past its message");
            return true;
        }
        read_.insert(read_.end(), m.begin() + long(off), m.begin() + long(off + len));
        events_.push_back("3826 " + std::to_string(int32_t(get32(m.data() + 8))) + " " +
                          std::to_string(len));
        return true;
    }
    case MSG_SAVE_ON_LOG_ACK: {
        {
            std::lock_guard<std::mutex> g(mu_);
            events_.push_back("3808");
        }
        if (!(MsgView(m).header().flags & FLAG_MULTI_PROC))
            logic.record().failure("3808 without FLAG_MULTI_PROC");
        logic.send({MsgWriter(MSG_SAVE_ON_LOG_ACK, 12, FLAG_PROC_RET | FLAG_IS_RET_TYPE)
                        .i32(8, 0)
                        .finish()});
        return true;
    }
    case MSG_NET_FILE_LIST_DATA:
    case MSG_NET_FILE_LIST_DATA2: {
        const bool first = number_of(m) == MSG_NET_FILE_LIST_DATA;
        auto name = reply_text(m, 8, 10);
        if (!name || !whole(m, 10))
            logic.record().failure(std::to_string(number_of(m)) + " unreadable");
        {
            std::lock_guard<std::mutex> g(mu_);
            (first ? listed_ : listed2_).push_back(name.value_or(""));
        }
        if (first)
            logic.send({MsgWriter(MSG_NET_FILE_LIST_DATA, 10, FLAG_PROC_RET | FLAG_IS_RET_TYPE)
                            .text(8, s_.list_dir)
                            .finish()});
        else
            logic.send({MsgWriter(MSG_NET_FILE_LIST_DATA2, 12, FLAG_PROC_RET | FLAG_IS_RET_TYPE)
                            .i32(8, s_.list2_answer)
                            .finish()});
        return true;
    }
    default:
        return false;
    }
}

void FileTalk::fetch(const Bytes& m, LogicTurns& logic) {
    auto req = parse_fetch_request(m);
    if (!req) {
        logic.record().failure("1706 unreadable");
        logic.send({build_fetch_ret(-1)});
        return;
    }
    size_t index;
    {
        std::lock_guard<std::mutex> g(mu_);
        fetches_.push_back({*req, {}});
        index = fetches_.size() - 1;
    }
    auto it = s_.server_files.find(req->file);
    std::vector<Bytes> pending;
    auto flush = [&] {
        if (!pending.empty())
            logic.send_turn(pending);
        pending.clear();
    };
    auto flush_and_ack = [&]() -> bool {
        flush();
        auto r = logic.await_reply(MSG_FILE_COPY_DATA);
        if (!r)
            return false;
        auto a = parse_piece_ack(*r);
        if (!a)
            logic.record().failure("1707 reply unreadable");
        std::lock_guard<std::mutex> g(mu_);
        fetches_[index].acks.push_back(a.value_or(PieceAck{-1, 0xFF, 0}));
        return true;
    };
    for (FilePiece p : s_.before) {
        if (p.descriptor == 0)
            p.descriptor = req->descriptor;
        const bool ack = p.ack || p.ack2;
        pending.push_back(build_file_piece(p, ack ? FLAG_PROC_CALL : 0));
        if (ack && !flush_and_ack())
            return;
    }
    int32_t ret = s_.fetch_ret.value_or(0);
    if (it == s_.server_files.end()) {
        ret = -1;
    } else {
        const Bytes& data = it->second;
        const size_t count = (data.size() + s_.piece_size - 1) / s_.piece_size;
        for (size_t i = 0; i < count; ++i) {
            const int n = int(i) + 1;
            if (n == s_.close_at) {
                flush();
                logic.close();
                return;
            }
            FilePiece p;
            p.descriptor = n == s_.foreign_at ? s_.foreign_descriptor : req->descriptor;
            p.ack = s_.ack_pieces.count(n) || (s_.ack_last && i + 1 == count);
            p.percent = uint8_t((i + 1) * 100 / count);
            if (n == s_.fail_mark_at) {
                p.no_data = true;
                p.error = 1;
            } else {
                const size_t from = i * s_.piece_size;
                const size_t to = std::min(data.size(), from + s_.piece_size);
                p.data.assign(data.begin() + long(from), data.begin() + long(to));
            }
            pending.push_back(build_file_piece(p, p.ack ? FLAG_PROC_CALL : 0));
            if (p.ack && !flush_and_ack())
                return;
        }
    }
    pending.push_back(build_fetch_ret(ret));
    flush();
}

void FileTalk::save(const Bytes& m, LogicTurns& logic) {
    auto s = parse_save_file_on_log(m);
    if (!s) {
        logic.record().failure("1710 unreadable");
        logic.send({MsgWriter(MSG_SAVE_FILE_ON_LOG, 32, FLAG_PROC_RET | FLAG_IS_RET_TYPE)
                        .finish()});
        return;
    }
    {
        std::lock_guard<std::mutex> g(mu_);
        saves_.push_back(*s);
        pulled_.clear();
    }
    logic.send({build_send_to_server(s_.transfer, s_.limit, s->term_file)});
    auto r = logic.await_reply(MSG_FILE_COPY_REQ_LOG);
    if (!r)
        return;
    auto ret = parse_send_to_server_ret(*r);
    if (!ret)
        logic.record().failure("1705 reply unreadable");
    const bool ok = ret && ret->ret == 0;
    {
        std::lock_guard<std::mutex> g(mu_);
        if (ok)
            saved_[s->log_file] = pulled_;
    }
    logic.send({MsgWriter(MSG_SAVE_FILE_ON_LOG, 32, FLAG_PROC_RET | FLAG_IS_RET_TYPE)
                    .i32(24, ok ? s_.save_result : 0)
                    .finish()});
}

std::vector<FileTalk::FetchRecord> FileTalk::fetches() const {
    std::lock_guard<std::mutex> g(mu_);
    return fetches_;
}
std::vector<SaveFileOnLog> FileTalk::saves() const {
    std::lock_guard<std::mutex> g(mu_);
    return saves_;
}
std::map<std::string, Bytes> FileTalk::saved() const {
    std::lock_guard<std::mutex> g(mu_);
    return saved_;
}
Bytes FileTalk::pulled() const {
    std::lock_guard<std::mutex> g(mu_);
    return pulled_;
}
std::vector<std::string> FileTalk::events() const {
    std::lock_guard<std::mutex> g(mu_);
    return events_;
}
std::vector<std::string> FileTalk::listed() const {
    std::lock_guard<std::mutex> g(mu_);
    return listed_;
}
std::vector<std::string> FileTalk::listed2() const {
    std::lock_guard<std::mutex> g(mu_);
    return listed2_;
}
Bytes FileTalk::read_data() const {
    std::lock_guard<std::mutex> g(mu_);
    return read_;
}
void FileTalk::clear() {
    std::lock_guard<std::mutex> g(mu_);
    read_.clear();
    fetches_.clear();
    saves_.clear();
    saved_.clear();
    pulled_.clear();
    events_.clear();
    listed_.clear();
    listed2_.clear();
}

} // namespace simserver
