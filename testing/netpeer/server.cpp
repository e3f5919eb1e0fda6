#include "testing/netpeer/server.h"

#include <cerrno>
#include <fstream>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace netpeer {

// The server's view of one session, which outlives its connections.
class Session {
  public:
    uint32_t handle = 0;
    uint32_t remote = 0;
    std::optional<SessionKey> key;
    bool answered = false; // an exchange of number last_id was answered (or dropped)
    uint16_t last_id = 0;
    std::optional<Bytes> last_reply;
    bool reversed = false;
    std::mutex m;
    std::condition_variable cv;
    std::unique_ptr<Conn> handed; // a reattached connection for the reversed role
};

ScriptedServer::ScriptedServer(ServerOptions options)
    : opt_(std::move(options)), next_handle_(opt_.first_handle) {
    listen_fd_ = listen_loopback(port_);
    if (listen_fd_ < 0)
        return;
    acceptor_ = std::thread([this] { accept_loop(); });
}

ScriptedServer::~ScriptedServer() {
    stop_ = true;
    if (acceptor_.joinable())
        acceptor_.join();
    std::vector<std::thread> w;
    {
        std::lock_guard<std::mutex> g(m_);
        w.swap(workers_);
    }
    for (auto& t : w)
        t.join();
    if (listen_fd_ >= 0)
        ::close(listen_fd_);
}

void ScriptedServer::accept_loop() {
    while (!stop_) {
        pollfd p{listen_fd_, POLLIN, 0};
        if (poll(&p, 1, 20) != 1)
            continue;
        int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        std::lock_guard<std::mutex> g(m_);
        int number = ++conn_count_;
        auto c = std::make_unique<Conn>(fd, number, &record_, &stop_);
        c->ident = opt_.ident;
        c->write_wait = opt_.wait;
        c->file_switch = !opt_.file_dir.empty() || bool(opt_.file_reader);
        if (opt_.cut_reading)
            c->cut_on_packet = [this, number](const Received& r) {
                return opt_.cut_reading(number, r);
            };
        workers_.emplace_back([this, raw = c.release()] { serve(std::unique_ptr<Conn>(raw)); });
        cv_.notify_all();
    }
}

std::string ended_note(int connection) {
    return "connection " + std::to_string(connection) + " ended by the client";
}

void ScriptedServer::serve(std::unique_ptr<Conn> c) {
    std::shared_ptr<Session> s;
    while (c && c->is_open()) {
        Event e = c->next(opt_.wait);
        switch (e.type) {
        case Event::TIMEOUT:
        case Event::BAD:
            continue;
        case Event::CLOSED:
            record_.add_note(ended_note(c->number()));
            return;
        case Event::STOPPED:
            return;
        case Event::FOREIGN:
            // As an accepted context does: a farewell, then the end of the connection once the
            // client has closed its side (a close with the foreign packet's unread rest would
            // reset the connection, and the reset could overtake the farewell).
            c->send_raw(build_keepalive(c->ident, true));
            c->shutdown_write();
            c->drain(opt_.wait);
            return;
        case Event::BAD_SIZE:
            return;
        case Event::CLOSING:
            record_.add_note(ended_note(c->number()));
            return;
        case Event::KEEPALIVE:
            if (e.packet.header.last()) {
                record_.add_note(ended_note(c->number()));
                return;
            }
            continue;
        case Event::ATTACH:
            if (!attach(c, e.attach, s))
                return;
            continue;
        case Event::MESSAGE:
            break;
        }
        const Message& m = e.message;
        if (m.kind == PK_SETUP) {
            if (!answer_setup(*c, m, s)) {
                c->shutdown_both();
                return;
            }
            continue;
        }
        if (m.kind == PK_USERS) {
            Bytes b;
            append32(b, 0);
            append32(b, opt_.users);
            c->send_message(PK_USERS, m.work_id, b);
            continue;
        }
        if (!s) {
            // A request without set-up still gets a session, so that numbers are kept.
            s = std::make_shared<Session>();
        }
        Reply rep;
        bool repeat = s->answered && s->last_id == m.work_id;
        if (repeat) {
            std::lock_guard<std::mutex> g(m_);
            repeated_.push_back(m.work_id);
        } else {
            Request r{c->number(), s->handle, m.work_id, m.flags, m.data};
            {
                std::lock_guard<std::mutex> g(m_);
                requests_.push_back(r);
            }
            cv_.notify_all();
            if (ident_version(c->ident) == 0xFFFF) {
                rep.data = file_reply(m.data);
                if (opt_.file_handler)
                    rep = opt_.file_handler(r, rep.data);
            } else if (opt_.handler) {
                rep = opt_.handler(r);
            } else {
                rep.data = m.data;
            }
            s->answered = true;
            s->last_id = m.work_id;
            s->last_reply.reset();
            if (rep.action == Reply::SEND)
                s->last_reply = rep.data;
        }
        if (repeat) {
            if (s->last_reply)
                c->send_message(PK_DATA, m.work_id, *s->last_reply);
            continue;
        }
        if (rep.delay.count())
            std::this_thread::sleep_for(rep.delay);
        for (const Bytes& b : rep.before)
            c->send_raw(b);
        switch (rep.action) {
        case Reply::SEND:
            c->send_message(PK_DATA, m.work_id, rep.data, rep.faults);
            if (rep.reverse) {
                s->reversed = true;
                ReversedSession rs(*this, s, c, m.work_id);
                rep.reverse(rs);
                return;
            }
            if (rep.close_after)
                return;
            break;
        case Reply::NO_REPLY:
            break;
        case Reply::CLOSE:
            return;
        case Reply::SHUTDOWN:
            c->shutdown_both();
            return;
        case Reply::STOP_READING:
            while (!stop_)
                std::this_thread::sleep_for(ms(20));
            return;
        }
    }
}

bool ScriptedServer::answer_setup(Conn& c, const Message& m, std::shared_ptr<Session>& s) {
    std::optional<SessionSetup> req = decode_setup(m.data);
    if (!req) {
        record_.add_note("set-up body not readable");
        return false;
    }
    {
        std::lock_guard<std::mutex> g(m_);
        setups_.push_back(*req);
    }
    int32_t status = 0;
    std::optional<SessionKey> key;
    if (req->blob.empty()) {
        status = opt_.private_key ? -13 : 0;
    } else if (!opt_.private_key) {
        status = -14;
    } else if (std::optional<Bytes> wrapped = split_src4key(req->blob); !wrapped) {
        status = -19;
    } else if (std::optional<Bytes> plain = rsa_unwrap(opt_.private_key.get(), *wrapped); !plain) {
        status = -15;
    } else if (plain->size() != 16) {
        status = -19;
    } else if (get32(plain->data()) != c.ident) {
        // The key was made for another service.
        status = -15;
    } else {
        key.emplace();
        std::copy(plain->begin(), plain->end(), key->begin());
    }
    if (opt_.setup_status)
        status = *opt_.setup_status;
    s = std::make_shared<Session>();
    s->remote = req->icntx;
    {
        std::lock_guard<std::mutex> g(m_);
        s->handle = next_handle_++;
        sessions_[s->handle] = s;
    }
    SessionSetup ans = *req;
    ans.icntx = s->handle;
    ans.status = status;
    if (status == 0)
        ans.maxdisconnect = opt_.maxdisconnect;
    c.send_message(PK_SETUP, m.work_id, encode_setup(ans), opt_.setup_faults);
    s->answered = true;
    s->last_id = m.work_id;
    if (status != 0)
        return false;
    if (key) {
        c.key = key;
        s->key = key;
    }
    return true;
}

bool ScriptedServer::attach(std::unique_ptr<Conn>& c, const AttachBody& a,
                            std::shared_ptr<Session>& s) {
    std::shared_ptr<Session> found;
    {
        std::lock_guard<std::mutex> g(m_);
        attaches_.push_back(a);
        auto it = sessions_.find(a.second);
        if (it != sessions_.end() && it->second->remote == a.first && a.third == 0)
            found = it->second;
    }
    cv_.notify_all();
    if (opt_.refuse_attach || !found) {
        // The client sends its request again right behind the attach: closing over that unread
        // request would reset the connection, and the reset could overtake the refusal.
        c->send_raw(build_attach(c->ident, 0, 0, 0));
        c->shutdown_write();
        c->drain(opt_.wait);
        return false;
    }
    c->key = found->key;
    if (found->reversed) {
        if (opt_.confirm_reversed_attach)
            c->send_raw(build_attach(c->ident, a.first, a.second, 0));
        std::lock_guard<std::mutex> g(found->m);
        found->handed = std::move(c);
        found->cv.notify_all();
        return false;
    }
    c->send_raw(build_attach(c->ident, a.first, a.second, 0));
    s = found;
    return true;
}

Bytes ScriptedServer::file_reply(const Bytes& request) {
    std::optional<FtRequest> r = decode_ft_request(request);
    if (!r) {
        Bytes b;
        append32(b, kFtNotUnderstood);
        return b;
    }
    FtReply rep;
    if (opt_.file_reader) {
        rep.status = opt_.file_reader(r->name, r->offset, rep.data, kFtReplyData, rep.more);
        if (rep.data.size() > kFtReplyData)
            rep.data.resize(kFtReplyData);
    } else if (r->name.find("..") != std::string::npos || r->name.empty() || r->name[0] == '/') {
        rep.status = 2;
    } else {
        std::ifstream in(opt_.file_dir + "/" + r->name, std::ios::binary);
        if (!in) {
            rep.status = 2;
        } else {
            in.seekg(0, std::ios::end);
            uint64_t size = uint64_t(in.tellg());
            uint64_t at = std::min<uint64_t>(r->offset, size);
            uint64_t n = std::min<uint64_t>(size - at, kFtReplyData);
            rep.data.resize(size_t(n));
            in.seekg(std::streamoff(at));
            in.read(reinterpret_cast<char*>(rep.data.data()), std::streamsize(n));
            rep.more = at + n < size ? 1 : 0;
        }
    }
    return encode_ft_reply(rep);
}

std::vector<SessionSetup> ScriptedServer::setups() const {
    std::lock_guard<std::mutex> g(m_);
    return setups_;
}
std::vector<AttachBody> ScriptedServer::attaches() const {
    std::lock_guard<std::mutex> g(m_);
    return attaches_;
}
std::vector<Request> ScriptedServer::requests() const {
    std::lock_guard<std::mutex> g(m_);
    return requests_;
}
std::vector<uint16_t> ScriptedServer::repeated() const {
    std::lock_guard<std::mutex> g(m_);
    return repeated_;
}
int ScriptedServer::connections() const {
    std::lock_guard<std::mutex> g(m_);
    return conn_count_;
}
bool ScriptedServer::wait_requests(size_t n, ms timeout) const {
    std::unique_lock<std::mutex> l(m_);
    return cv_.wait_for(l, timeout, [&] { return requests_.size() >= n; });
}
bool ScriptedServer::wait_connections(int n, ms timeout) const {
    std::unique_lock<std::mutex> l(m_);
    return cv_.wait_for(l, timeout, [&] { return conn_count_ >= n; });
}

// ---- ReversedSession ----

ReversedSession::ReversedSession(ScriptedServer& server, std::shared_ptr<Session> s,
                                 std::unique_ptr<Conn>& c, uint16_t answered)
    : server_(server), s_(std::move(s)), conn_(c), work_id_(uint16_t(answered + 1)) {
    // The client turns into a service and announces it with an attach on this connection.
    for (;;) {
        Event e = conn_->next(wait());
        if (e.type == Event::KEEPALIVE)
            continue;
        if (e.type != Event::ATTACH)
            return;
        attach_received = e.attach;
        {
            std::lock_guard<std::mutex> g(server_.m_);
            server_.attaches_.push_back(e.attach);
        }
        attach_ok =
            e.attach.first == s_->remote && e.attach.second == s_->handle && e.attach.third == 0;
        if (server_.opt_.confirm_reversed_attach)
            conn_->send_raw(build_attach(conn_->ident, e.attach.first, e.attach.second, 0));
        return;
    }
}

ms ReversedSession::wait() const { return server_.opt_.wait; }

bool ReversedSession::send(const Bytes& data, const SendFaults& f) {
    return conn_ && conn_->send_message(PK_DATA, work_id_, data, f);
}

Event ReversedSession::next(ms timeout) {
    if (!conn_ || !conn_->is_open()) {
        Event e;
        e.type = Event::CLOSED;
        return e;
    }
    return conn_->next(timeout);
}

bool ReversedSession::wait_reattach() {
    if (conn_)
        conn_->close();
    std::unique_lock<std::mutex> l(s_->m);
    ms limit = server_.opt_.reattach_wait.value_or(wait());
    if (!s_->cv.wait_for(l, limit, [&] { return s_->handed != nullptr || server_.stop_; }) ||
        !s_->handed)
        return false;
    conn_ = std::move(s_->handed);
    return true;
}

std::optional<Message> ReversedSession::request(const Bytes& data, const SendFaults& f) {
    SendFaults faults = f;
    for (int attempt = 0; attempt < 4; ++attempt) {
        send(data, faults);
        faults = SendFaults{}; // a request sent again goes out whole
        for (;;) {
            Event e = next(wait());
            if (e.type == Event::MESSAGE && e.message.work_id == work_id_) {
                ++work_id_;
                return e.message;
            }
            if (e.type == Event::MESSAGE || e.type == Event::KEEPALIVE || e.type == Event::BAD)
                continue;
            if (e.type == Event::CLOSED || e.type == Event::BAD_SIZE || e.type == Event::CLOSING) {
                if (!wait_reattach())
                    return std::nullopt;
                break;
            }
            return std::nullopt;
        }
    }
    return std::nullopt;
}

} // namespace netpeer
