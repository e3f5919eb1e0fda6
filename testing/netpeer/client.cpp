#include "testing/netpeer/client.h"

#include <thread>

namespace netpeer {

ScriptedClient::ScriptedClient(ClientOptions options) : opt_(std::move(options)) {}

ScriptedClient::~ScriptedClient() { stop_ = true; }

bool ScriptedClient::connect(uint16_t port) {
    port_ = port;
    int fd = connect_loopback(port, opt_.wait);
    if (fd < 0)
        return false;
    std::optional<SessionKey> key = conn_ ? conn_->key : std::nullopt;
    conn_ = std::make_unique<Conn>(fd, ++connections_, &record_, &stop_);
    conn_->ident = opt_.ident;
    conn_->write_wait = opt_.wait;
    conn_->key = key;
    return true;
}

std::optional<SessionSetup> ScriptedClient::setup(const SendFaults& f) {
    SessionSetup req;
    req.icntx = opt_.icntx;
    req.maxdisconnect = 0;
    req.status = -19;
    pending_key_.reset();
    if (!opt_.server_cert.empty()) {
        PKey pub = public_key_of_cert(opt_.server_cert);
        if (!pub)
            return std::nullopt;
        SessionKey k = random_session_key(opt_.key_caller.value_or(opt_.ident));
        std::optional<Bytes> wrapped = rsa_wrap(pub.get(), k.data(), k.size());
        if (!wrapped)
            return std::nullopt;
        req.blob = make_src4key(*wrapped);
        pending_key_ = k;
    }
    if (!send(encode_setup(req), f, PK_SETUP))
        return std::nullopt;
    for (;;) {
        Event e = next();
        if (e.type == Event::KEEPALIVE || e.type == Event::BAD)
            continue;
        if (e.type != Event::MESSAGE || e.message.kind != PK_SETUP)
            return std::nullopt;
        std::optional<SessionSetup> ans = decode_setup(e.message.data);
        if (!ans)
            return std::nullopt;
        remote_icntx = ans->icntx;
        if (ans->status == 0) {
            maxdisconnect = ans->maxdisconnect;
            conn_->key = pending_key_;
            ++work_id;
        }
        return ans;
    }
}

bool ScriptedClient::send(const Bytes& data, const SendFaults& f, uint8_t kind) {
    return conn_ && conn_->send_message(kind, work_id, data, f);
}

Event ScriptedClient::next(ms timeout) {
    if (!conn_ || !conn_->is_open()) {
        Event e;
        e.type = Event::CLOSED;
        return e;
    }
    return conn_->next(timeout);
}

std::optional<Message> ScriptedClient::request(const Bytes& data, const SendFaults& f) {
    if (!send(data, f))
        return std::nullopt;
    for (;;) {
        Event e = next();
        if (e.type == Event::KEEPALIVE || e.type == Event::BAD)
            continue;
        if (e.type != Event::MESSAGE)
            return std::nullopt;
        if (e.message.work_id != work_id)
            continue;
        ++work_id;
        return e.message;
    }
}

std::optional<uint32_t> ScriptedClient::users() {
    Bytes body(8, 0);
    if (!send(body, {}, PK_USERS))
        return std::nullopt;
    for (;;) {
        Event e = next();
        if (e.type == Event::KEEPALIVE)
            continue;
        if (e.type != Event::MESSAGE || e.message.kind != PK_USERS || e.message.data.size() < 8)
            return std::nullopt;
        ++work_id;
        return get32(e.message.data.data() + 4);
    }
}

bool ScriptedClient::reconnect_attach(std::optional<uint32_t> first,
                                      std::optional<uint32_t> second) {
    if (conn_)
        conn_->close();
    return connect(port_) && conn_->send_raw(build_attach(opt_.ident, first.value_or(opt_.icntx),
                                                          second.value_or(remote_icntx), 0));
}

std::optional<AttachBody> ScriptedClient::reattach() {
    if (!reconnect_attach())
        return std::nullopt;
    for (;;) {
        Event e = next();
        if (e.type == Event::KEEPALIVE)
            continue;
        if (e.type != Event::ATTACH)
            return std::nullopt;
        return e.attach;
    }
}

bool ScriptedClient::become_service() {
    return conn_ && conn_->send_raw(build_attach(opt_.ident, opt_.icntx, remote_icntx, 0));
}

int ScriptedClient::serve(const Handler& handler, int count, bool reattach_on_break) {
    int answered = 0;
    int reattaches = 0;
    while (answered < count) {
        Event e = next();
        if (e.type == Event::KEEPALIVE || e.type == Event::BAD || e.type == Event::ATTACH)
            continue;
        if (e.type == Event::CLOSED || e.type == Event::BAD_SIZE || e.type == Event::CLOSING) {
            if (!reattach_on_break || !conn_ || ++reattaches > 8)
                return answered;
            // A service whose connection broke connects again and reattaches; the other
            // side then sends its unanswered request again.
            conn_->close();
            if (!connect(port_) ||
                !conn_->send_raw(build_attach(opt_.ident, opt_.icntx, remote_icntx, 0)))
                return answered;
            continue;
        }
        if (e.type != Event::MESSAGE)
            return answered;
        const Message& m = e.message;
        if (served_any_ && m.work_id == served_id_) {
            repeated_.push_back(m.work_id);
            if (served_reply_)
                conn_->send_message(PK_DATA, m.work_id, *served_reply_);
            continue;
        }
        Request r{m.connection, remote_icntx, m.work_id, m.flags, m.data};
        Reply rep = handler(r);
        served_any_ = true;
        served_id_ = m.work_id;
        served_reply_.reset();
        if (rep.delay.count())
            std::this_thread::sleep_for(rep.delay);
        for (const Bytes& b : rep.before)
            conn_->send_raw(b);
        switch (rep.action) {
        case Reply::SEND:
            served_reply_ = rep.data;
            conn_->send_message(PK_DATA, m.work_id, rep.data, rep.faults);
            ++answered;
            break;
        case Reply::NO_REPLY:
            ++answered;
            break;
        case Reply::CLOSE:
            conn_->close();
            return answered;
        case Reply::SHUTDOWN:
            conn_->shutdown_both();
            conn_->close();
            return answered;
        case Reply::STOP_READING:
            return answered;
        }
    }
    return answered;
}

} // namespace netpeer
