#include "testing/simserver/logic.h"

#include <thread>

namespace simserver {

// ---- LogicRecord ----

void LogicRecord::sent(const Frame& f) {
    std::lock_guard<std::mutex> g(m_);
    sent_.push_back(f);
}
void LogicRecord::received(const Frame& f) {
    std::lock_guard<std::mutex> g(m_);
    received_.push_back(f);
}
void LogicRecord::fault(const std::string& s) {
    std::lock_guard<std::mutex> g(m_);
    faults_.push_back(s);
}
void LogicRecord::expect_sessions(int n) {
    std::lock_guard<std::mutex> g(m_);
    sessions_left_ = n;
}
void LogicRecord::done() {
    {
        std::lock_guard<std::mutex> g(m_);
        done_ = --sessions_left_ <= 0;
    }
    cv_.notify_all();
}
void LogicRecord::peer_closed() {
    std::lock_guard<std::mutex> g(m_);
    peer_closed_ = true;
}
bool LogicRecord::was_peer_closed() const {
    std::lock_guard<std::mutex> g(m_);
    return peer_closed_;
}
std::vector<Frame> LogicRecord::sent() const {
    std::lock_guard<std::mutex> g(m_);
    return sent_;
}
std::vector<Frame> LogicRecord::received() const {
    std::lock_guard<std::mutex> g(m_);
    return received_;
}
std::vector<std::string> LogicRecord::faults() const {
    std::lock_guard<std::mutex> g(m_);
    return faults_;
}
bool LogicRecord::wait_done(ms timeout) const {
    std::unique_lock<std::mutex> l(m_);
    return cv_.wait_for(l, timeout, [&] { return done_; });
}

// ---- frames ----

Bytes idle_frame() { return build_frame(FRAME_SINGLE, filler_message()); }

Bytes make_frame(uint16_t flags, const Bytes& batch, std::optional<int> zlib_level,
                 const FrameFaults* faults) {
    Bytes payload = batch;
    if (zlib_level) {
        payload = deflate(batch, *zlib_level);
        flags |= FRAME_ZLIB;
    }
    if (faults && faults->garbage_zlib) {
        payload = Bytes{0x78, 0x9c, 0xff, 0xff, 0x00, 0x01, 0x02, 0x03};
        flags |= FRAME_ZLIB;
    }
    Bytes f = build_frame(flags, payload);
    if (faults) {
        if (faults->magic)
            netpeer::put32(f.data(), *faults->magic);
        if (faults->length)
            netpeer::put16(f.data() + 4, *faults->length);
        if (faults->flags)
            netpeer::put16(f.data() + 6, *faults->flags);
    }
    return f;
}

// ---- LogicPeer ----

LogicPeer::LogicPeer(netpeer::ReversedSession& rs, std::shared_ptr<LogicRecord> record,
                     LogicOptions options)
    : rs_(rs), record_(std::move(record)), opt_(options) {}

std::optional<Frame> LogicPeer::exchange(const Bytes& frame, const netpeer::SendFaults& f) {
    Frame out = parse_frame(frame);
    out.connection = rs_.conn().number();
    record_->sent(out);
    std::optional<netpeer::Message> reply = rs_.request(frame, f);
    if (!reply) {
        record_->fault("no reply to a frame");
        return std::nullopt;
    }
    Frame got = parse_frame(reply->data);
    got.connection = reply->connection;
    record_->received(got);
    return got;
}

Answer LogicPeer::finish(std::optional<Frame> first) {
    Answer a;
    std::optional<Frame> f = std::move(first);
    for (int guard = 0; f && guard < 1000; ++guard) {
        a.frames.push_back(*f);
        if (f->error != Frame::NONE) {
            a.faults.push_back("frame error " + std::to_string(int(f->error)));
            return a;
        }
        if (f->flags & FRAME_MORE) {
            a.batches.push_back(f->batch);
            // The terminal is in a transfer: the logic answers with empty frames.
            f = exchange(empty_frame(), {});
            continue;
        }
        if (f->flags & (FRAME_SINGLE | FRAME_LAST))
            a.batches.push_back(f->batch);
        if (f->flags & FRAME_EMPTY)
            a.faults.push_back("FRAME_EMPTY outside a transfer");
        a.ok = true;
        for (const Bytes& b : a.batches) {
            Split s = split_batch(b);
            if (s.error != Split::NONE)
                a.faults.push_back("batch error " + std::to_string(int(s.error)));
            a.messages.insert(a.messages.end(), s.messages.begin(), s.messages.end());
        }
        return a;
    }
    return a;
}

Answer LogicPeer::send(const Send& s) {
    size_t n = s.batches.size();
    bool transfer = n > 1 || s.as_transfer || s.endless;
    for (size_t i = 0; i < n; ++i) {
        uint16_t flags = FRAME_SINGLE;
        if (transfer)
            flags = (i + 1 == n && !s.endless) ? FRAME_LAST : FRAME_MORE;
        const FrameFaults* ff = nullptr;
        for (const auto& [at, fault] : s.faults)
            if (at == i)
                ff = &fault;
        Bytes frame = make_frame(flags, s.batches[i], s.zlib_level, ff);
        std::optional<Frame> reply = exchange(frame, ff ? ff->packet : netpeer::SendFaults{});
        if (!reply) {
            Answer a;
            a.faults.push_back("connection ended");
            return a;
        }
        if (i + 1 < n || s.endless) {
            // In the middle of the logic's transfer every answer is an empty frame.
            if (reply->flags != FRAME_EMPTY || reply->length != kFrameHeader) {
                record_->fault("answer inside a transfer is not FRAME_EMPTY");
                Answer a;
                a.frames.push_back(*reply);
                a.faults.push_back("answer inside a transfer is not FRAME_EMPTY");
                return a;
            }
            if (i + 1 == n) {
                Answer a;
                a.frames.push_back(*reply);
                a.ok = true;
                return a;
            }
            continue;
        }
        return finish(reply);
    }
    return {};
}

Answer LogicPeer::send_batch(const Bytes& batch, std::optional<int> zlib_level) {
    Send s;
    s.batches = {batch};
    s.zlib_level = zlib_level;
    return send(s);
}

Answer LogicPeer::idle() {
    std::this_thread::sleep_for(opt_.idle_wait);
    return send_frame(idle_frame());
}

Answer LogicPeer::send_frame(const Bytes& frame, const netpeer::SendFaults& f) {
    return finish(exchange(frame, f));
}

void LogicPeer::close() { rs_.conn().close(); }

bool LogicPeer::wait_end(ms timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        netpeer::Event e = rs_.next(ms(100));
        bool end = e.type == netpeer::Event::CLOSED || e.type == netpeer::Event::CLOSING ||
                   (e.type == netpeer::Event::KEEPALIVE && e.packet.header.last());
        if (end) {
            record_->peer_closed();
            return true;
        }
    }
    return false;
}

bool LogicPeer::run_script(const std::vector<Step>& steps) {
    bool all = true;
    for (size_t i = 0; i < steps.size(); ++i) {
        const Step& st = steps[i];
        Answer a = st.send ? send(*st.send) : idle();
        bool ok = a.ok && a.faults.empty();
        if (ok && st.expect) {
            std::vector<uint16_t> got;
            for (const Bytes& m : a.messages)
                got.push_back(MsgView(m).header().number);
            ok = got == *st.expect;
        }
        if (!ok) {
            record_->fault("step " + std::to_string(i) + " got another answer");
            all = false;
        }
    }
    return all;
}

void LogicPeer::run(const Send& first,
                    const std::function<std::optional<Send>(const Answer&)>& next) {
    Answer a = send(first);
    for (int guard = 0; guard < 100000; ++guard) {
        std::optional<Send> s = next(a);
        if (!s)
            return;
        a = send(*s);
    }
}

// ---- hand-over ----

netpeer::Reply hand_over(const Bytes& reply, std::function<void(LogicPeer&)> logic,
                         std::shared_ptr<LogicRecord> record, LogicOptions options) {
    netpeer::Reply r;
    r.data = reply;
    r.reverse = [logic = std::move(logic), record, options](netpeer::ReversedSession& rs) {
        LogicPeer lp(rs, record, options);
        if (!rs.attach_ok)
            record->fault("the attach after the hand-over is not {client, server, 0}");
        if (logic)
            logic(lp);
        record->done();
    };
    return r;
}

SimServer::SimServer(SimOptions options) : record_(std::make_shared<LogicRecord>()) {
    netpeer::ServerOptions so = options.server;
    so.handler = [record = record_, reply = options.first_reply, logic = options.logic,
                  lo = options.logic_options](const netpeer::Request&) {
        return hand_over(reply, logic, record, lo);
    };
    net_ = std::make_unique<netpeer::ScriptedServer>(so);
}

} // namespace simserver
