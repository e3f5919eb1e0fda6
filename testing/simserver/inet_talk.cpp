#include "testing/simserver/inet_talk.h"

#include "testing/simserver/file_talk.h"

namespace simserver {

using netpeer::get16;
using netpeer::get32;

namespace {

uint16_t number_of(const Bytes& m) { return MsgView(m).header().number; }
bool whole(const Bytes& m, size_t fixed) {
    return m.size() >= fixed && MsgView(m).header().size == m.size();
}
Bytes reply_word(uint16_t number, int32_t word) {
    return MsgWriter(number, 12, FLAG_PROC_RET | FLAG_IS_RET_TYPE).i32(8, word).finish();
}

} // namespace

Bytes build_inet_setting(uint16_t number, int32_t total, const std::string& piece) {
    return MsgWriter(number, 14, 0).i32(8, total).text(12, piece).finish();
}

Bytes build_inet_header_add() { return message(MSG_INET_HEADER_ADD, 0); }

Bytes build_inet_operation(uint16_t number, const InetOperation& op) {
    const bool get = number == MSG_INET_HTTP_GET;
    const size_t fixed = get ? 54 : number == MSG_INET_FTP_DIR ? 59 : 58;
    MsgWriter w(number, fixed, FLAG_PROC_CALL);
    w.i32(8, op.verbose).i32(12, op.auth_type).i32(16, op.timeout).i32(20, op.connect_timeout);
    w.i32(24, op.ssl_verify_peer).i32(28, op.ftp_opts_utf8).i32(32, op.out_file);
    w.i32(36, op.in_file).i32(40, op.unused);
    size_t at = 44;
    if (!get) {
        w.i32(44, op.data_size);
        at = 48;
    }
    const uint8_t flags[] = {op.auth,       op.no_progress,        op.to_file,
                             op.is_timeout, op.is_connect_timeout, op.is_ssl_verify_peer,
                             op.is_ftp_opts_utf8, op.is_ssl_cert,  op.is_ssl_key,
                             op.is_ssl_passwd};
    for (uint8_t f : flags)
        w.u8(at++, f);
    if (number == MSG_INET_FTP_DIR)
        w.u8(58, op.nlst);
    return w.finish();
}

std::optional<InetOperationRet> parse_inet_operation_ret(const Bytes& m) {
    if (!whole(m, 20))
        return std::nullopt;
    return InetOperationRet{*reply_i64(m, 8), *reply_i32(m, 16)};
}

HostCallHook InetTalk::hook() {
    return [this](const Bytes& m, LogicTurns& logic) { return take(m, logic); };
}

void InetTalk::piece(Block& pending, const Bytes& m, LogicTurns& logic) {
    if (!whole(m, 16)) {
        logic.record().failure(std::to_string(number_of(m)) + " of another size");
        return;
    }
    const int32_t total = int32_t(get32(m.data() + 8));
    const size_t off = 16 + get16(m.data() + 12), len = get16(m.data() + 14);
    if (off + len > m.size()) {
        logic.record().failure(std::to_string(number_of(m)) + " piece past its message");
        return;
    }
    std::lock_guard<std::mutex> g(mu_);
    if (pending.pieces.empty())
        pending.total = total;
    else if (pending.total != total)
        pending.total = -1;
    pending.pieces.push_back(len);
    pending.bytes.insert(pending.bytes.end(), m.begin() + long(off), m.begin() + long(off + len));
}

void InetTalk::finish(Block& pending, std::vector<Block>& into, const Bytes& m) {
    std::lock_guard<std::mutex> g(mu_);
    pending.call_length = reply_i32(m, 8).value_or(-1);
    into.push_back(pending);
    pending = Block{};
}

bool InetTalk::take(const Bytes& m, LogicTurns& logic) {
    switch (number_of(m)) {
    case MSG_INET_VERBOSE_DATA: {
        std::lock_guard<std::mutex> g(mu_);
        ++verbose_pieces_;
        return true;
    }
    case MSG_INET_VERBOSE: {
        {
            std::lock_guard<std::mutex> g(mu_);
            verbose_.push_back({reply_i32(m, 8).value_or(-1), reply_i32(m, 12).value_or(-1),
                                reply_i32(m, 16).value_or(-1)});
        }
        logic.send({reply_word(MSG_INET_VERBOSE, 0)});
        return true;
    }
    case MSG_INET_HEADER_DATA:
        piece(pending_header_, m, logic);
        return true;
    case MSG_INET_DATA_DATA:
        piece(pending_data_, m, logic);
        return true;
    case MSG_INET_HEADER: {
        finish(pending_header_, headers_, m);
        size_t n;
        {
            std::lock_guard<std::mutex> g(mu_);
            n = headers_.size();
        }
        int32_t len = reply_i32(m, 8).value_or(0);
        if (int(n) == s_.header_mismatch_at)
            ++len;
        logic.send({reply_word(MSG_INET_HEADER, len)});
        return true;
    }
    case MSG_INET_DATA:
        finish(pending_data_, data_, m);
        logic.send({reply_word(MSG_INET_DATA, reply_i32(m, 8).value_or(0))});
        return true;
    case MSG_INET_ERROR: {
        Error e{reply_i32(m, 8).value_or(-1), reply_i32(m, 12).value_or(-1),
                reply_text(m, 16, 18).value_or("<unreadable>")};
        {
            std::lock_guard<std::mutex> g(mu_);
            errors_.push_back(e);
        }
        logic.send({MsgWriter(MSG_INET_ERROR, 8, FLAG_PROC_RET | FLAG_IS_RET_TYPE).finish()});
        return true;
    }
    case MSG_INET_DATA_READ: {
        const int32_t wanted = reply_i32(m, 8).value_or(0);
        Bytes chunk;
        {
            std::lock_guard<std::mutex> g(mu_);
            reads_.push_back(wanted);
            if (next_upload_ < s_.uploads.size())
                chunk = s_.uploads[next_upload_++];
        }
        std::vector<Bytes> turn;
        for (size_t at = 0; at < chunk.size(); at += s_.upload_piece) {
            const size_t n = std::min(s_.upload_piece, chunk.size() - at);
            MsgWriter w(MSG_INET_DATA_DATA, 16, 0);
            w.i32(8, int32_t(chunk.size())).u16(12, 0).u16(14, uint16_t(n));
            w.raw(Bytes(chunk.begin() + long(at), chunk.begin() + long(at + n)));
            turn.push_back(w.finish());
        }
        turn.push_back(reply_word(MSG_INET_DATA_READ, int32_t(chunk.size())));
        logic.send_turn(turn);
        return true;
    }
    default:
        return false;
    }
}

std::vector<InetTalk::Block> InetTalk::headers() const {
    std::lock_guard<std::mutex> g(mu_);
    return headers_;
}
std::vector<InetTalk::Block> InetTalk::data() const {
    std::lock_guard<std::mutex> g(mu_);
    return data_;
}
std::vector<InetTalk::Verbose> InetTalk::verbose() const {
    std::lock_guard<std::mutex> g(mu_);
    return verbose_;
}
size_t InetTalk::verbose_pieces() const {
    std::lock_guard<std::mutex> g(mu_);
    return verbose_pieces_;
}
std::vector<InetTalk::Error> InetTalk::errors() const {
    std::lock_guard<std::mutex> g(mu_);
    return errors_;
}
std::vector<int32_t> InetTalk::reads() const {
    std::lock_guard<std::mutex> g(mu_);
    return reads_;
}
Bytes InetTalk::body() const {
    std::lock_guard<std::mutex> g(mu_);
    Bytes out;
    for (const Block& b : data_)
        out.insert(out.end(), b.bytes.begin(), b.bytes.end());
    return out;
}
std::string InetTalk::header_text() const {
    std::lock_guard<std::mutex> g(mu_);
    std::string out;
    for (const Block& b : headers_)
        out.append(b.bytes.begin(), b.bytes.end());
    return out;
}

} // namespace simserver
