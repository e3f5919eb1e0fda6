#include "testing/netpeer/udp.h"

#include <arpa/inet.h>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace netpeer {

namespace {

constexpr size_t kCheckBytes = 36;
constexpr size_t kConnectHead = 40;

int udp_socket(uint16_t& port) {
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    // Room for the 64 datagrams of the largest message at once (the tests run as root; else
    // the system's limit applies).
    int room = 4 << 20;
    if (::setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &room, sizeof room) != 0)
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &room, sizeof room);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
    return fd;
}

} // namespace

Bytes encode_control(uint32_t ident, const UdpControl& c) {
    size_t n = c.kind == 0 ? kConnectHead + 4 * c.handles.size() + 4 : kCheckBytes;
    Bytes b(n, 0);
    put32(b.data(), ident);
    put32(b.data() + 8, uint32_t(n - 16));
    put16(b.data() + 12, c.seq);
    b[14] = c.flags;
    put32(b.data() + 16, c.kind);
    put32(b.data() + 20, uint32_t(c.status));
    put32(b.data() + 24, c.sender);
    put32(b.data() + 28, c.peer);
    if (c.kind == 0) {
        uint16_t be = htons(c.port);
        std::memcpy(b.data() + 32, &be, 2);
        put16(b.data() + 34, c.packet_size);
        put16(b.data() + 36, uint16_t(c.handles.size()));
        put16(b.data() + 38, c.complete);
        for (size_t i = 0; i < c.handles.size(); ++i)
            put32(b.data() + kConnectHead + 4 * i, c.handles[i]);
    }
    put32(b.data() + n - 4, ident);
    seal(b, nullptr);
    return b;
}

std::optional<UdpControl> decode_control(const Bytes& wire, uint32_t* ident) {
    if (wire.size() < kCheckBytes)
        return std::nullopt;
    Bytes d = wire;
    xor_decipher(d);
    if (!verify_checksum(d) || get32(d.data() + 8) != d.size() - 16 ||
        get32(d.data() + d.size() - 4) != get32(d.data()))
        return std::nullopt;
    if (ident)
        *ident = get32(d.data());
    UdpControl c;
    c.seq = get16(d.data() + 12);
    c.flags = d[14];
    c.kind = get32(d.data() + 16);
    c.status = int32_t(get32(d.data() + 20));
    c.sender = get32(d.data() + 24);
    c.peer = get32(d.data() + 28);
    if (c.kind == 1)
        return d.size() == kCheckBytes ? std::optional<UdpControl>(c) : std::nullopt;
    if (c.kind != 0 || d.size() < kConnectHead + 4)
        return std::nullopt;
    uint16_t count = get16(d.data() + 36);
    if (count > 40 || d.size() != kConnectHead + 4u * count + 4)
        return std::nullopt;
    uint16_t be;
    std::memcpy(&be, d.data() + 32, 2);
    c.port = ntohs(be);
    c.packet_size = get16(d.data() + 34);
    c.complete = get16(d.data() + 38);
    for (size_t i = 0; i < count; ++i)
        c.handles.push_back(get32(d.data() + kConnectHead + 4 * i));
    return c;
}

// One connected client: its socket, the message being put together, the last answer.
struct UdpListener::Session {
    int fd = -1;
    uint32_t handle = 0;
    uint32_t client = 0;
    sockaddr_in addr{};
    bool assembling = false;
    Message partial;
    uint64_t have = 0;
    uint32_t total = 0;
    bool answered = false;
    uint16_t last_id = 0;
    std::vector<Bytes> last_answer;
    ~Session() {
        if (fd >= 0)
            ::close(fd);
    }
};

UdpListener::UdpListener(UdpListenerOptions options) : opt_(std::move(options)) {
    fd_ = udp_socket(port_);
    thread_ = std::thread([this] { run(); });
}

UdpListener::~UdpListener() {
    stop_ = true;
    thread_.join();
    ::close(fd_);
}

void UdpListener::run() {
    std::vector<uint8_t> buf(65536);
    while (!stop_) {
        std::vector<pollfd> p{{fd_, POLLIN, 0}};
        {
            std::lock_guard<std::mutex> g(m_);
            for (auto& s : sessions_)
                p.push_back({s->fd, POLLIN, 0});
        }
        if (::poll(p.data(), p.size(), 20) <= 0)
            continue;
        for (size_t i = 0; i < p.size(); ++i) {
            if (!(p[i].revents & POLLIN))
                continue;
            sockaddr_in from{};
            socklen_t len = sizeof from;
            ssize_t n = ::recvfrom(p[i].fd, buf.data(), buf.size(), 0,
                                   reinterpret_cast<sockaddr*>(&from), &len);
            if (n < 0)
                continue;
            Bytes d(buf.begin(), buf.begin() + n);
            if (i == 0) {
                on_control(d, from);
                continue;
            }
            Session* s = nullptr;
            {
                std::lock_guard<std::mutex> g(m_);
                s = sessions_[i - 1].get();
            }
            on_data(*s, d);
        }
    }
}

void UdpListener::on_control(const Bytes& d, const sockaddr_in& from) {
    std::optional<UdpControl> c = decode_control(d);
    if (!c)
        return;
    Got got{std::chrono::steady_clock::now(), *c, false};
    bool answer = !opt_.silent;
    {
        std::lock_guard<std::mutex> g(m_);
        if (answer && dropped_control_ < opt_.drop_control) {
            ++dropped_control_;
            answer = false;
        }
        got.answered = answer;
        controls_.push_back(got);
    }
    cv_.notify_all();
    if (!answer)
        return;
    UdpControl a = *c;
    a.handles.clear();
    a.flags = 2;
    if (c->kind == 1) {
        a.status = opt_.check_status;
    } else {
        std::lock_guard<std::mutex> g(m_);
        Session* s = nullptr;
        for (auto& x : sessions_)
            if (x->client == c->sender && x->addr.sin_addr.s_addr == from.sin_addr.s_addr)
                s = x.get();
        if (s == nullptr) {
            auto fresh = std::make_unique<Session>();
            uint16_t port = 0;
            fresh->fd = udp_socket(port);
            fresh->handle = 0x5001 + uint32_t(sessions_.size());
            fresh->client = c->sender;
            fresh->addr = from;
            fresh->addr.sin_port = htons(c->port);
            ::connect(fresh->fd, reinterpret_cast<sockaddr*>(&fresh->addr), sizeof fresh->addr);
            s = fresh.get();
            sessions_.push_back(std::move(fresh));
        }
        sockaddr_in own{};
        socklen_t len = sizeof own;
        ::getsockname(s->fd, reinterpret_cast<sockaddr*>(&own), &len);
        a.status = 1;
        a.peer = s->handle;
        a.port = ntohs(own.sin_port);
    }
    auto send = [&](const UdpControl& x) {
        Bytes b = encode_control(opt_.ident, x);
        ::sendto(fd_, b.data(), b.size(), 0, reinterpret_cast<const sockaddr*>(&from), sizeof from);
    };
    if (opt_.stale_first) {
        UdpControl stale = a;
        stale.seq = uint16_t(a.seq - 1);
        stale.status = 2;
        stale.peer = 0xDEAD;
        send(stale);
    }
    send(a);
}

void UdpListener::on_data(Session& s, const Bytes& wire) {
    if (wire.size() < 16)
        return;
    Packet p = decode_packet(wire, nullptr);
    Received r;
    r.header = p.header;
    r.body = p.body;
    r.checksum_ok = p.checksum_ok;
    r.trailer_ok = p.trailer_ok;
    {
        std::lock_guard<std::mutex> g(m_);
        data_.push_back(r);
    }
    if (opt_.drop_data && opt_.drop_data(r))
        return;
    if (!p.checksum_ok || !p.trailer_ok || p.header.kind() == PK_KEEPALIVE ||
        p.header.kind() == PK_CLOSING)
        return;
    const PacketHeader& h = p.header;
    if (s.answered && h.work_id == s.last_id) {
        // Asked again: the same answer, once the last piece of the repetition came.
        if (size_t(h.piece) + 1 == piece_count(h.total))
            for (const Bytes& b : s.last_answer)
                ::send(s.fd, b.data(), b.size(), 0);
        return;
    }
    if (!s.assembling || s.partial.work_id != h.work_id) {
        s.assembling = true;
        s.partial = Message{};
        s.partial.work_id = h.work_id;
        s.partial.kind = h.kind();
        s.partial.data.assign(h.total, 0);
        s.have = 0;
        s.total = h.total;
    }
    if (h.total != s.total || h.piece >= 64)
        return;
    size_t at = size_t(h.piece) * kPieceBody;
    if (at + p.body.size() <= s.partial.data.size())
        std::copy(p.body.begin(), p.body.end(), s.partial.data.begin() + at);
    s.have |= uint64_t(1) << h.piece;
    if (s.have !=
        (piece_count(h.total) == 64 ? ~uint64_t(0) : (uint64_t(1) << piece_count(h.total)) - 1))
        return;
    s.assembling = false;
    Bytes answer;
    if (s.partial.kind == PK_SETUP) {
        auto setup = decode_setup(s.partial.data);
        SessionSetup a;
        a.icntx = s.handle;
        a.maxdisconnect = 0; // a datagram session has no disconnect time
        a.status = setup ? 0 : -19;
        answer = encode_setup(a);
    } else {
        Request req{0, s.handle, h.work_id, h.flags, s.partial.data};
        Reply rep;
        if (opt_.handler)
            rep = opt_.handler(req);
        else
            rep.data = req.data;
        {
            std::lock_guard<std::mutex> g(m_);
            requests_.push_back(req);
        }
        cv_.notify_all();
        if (rep.action != Reply::SEND)
            return;
        answer = rep.data;
    }
    s.answered = true;
    s.last_id = h.work_id;
    s.last_answer = build_message(opt_.ident, h.work_id, s.partial.kind, answer, nullptr);
    for (const Bytes& b : s.last_answer)
        ::send(s.fd, b.data(), b.size(), 0);
}

std::vector<UdpListener::Got> UdpListener::controls() const {
    std::lock_guard<std::mutex> g(m_);
    return controls_;
}
std::vector<Request> UdpListener::requests() const {
    std::lock_guard<std::mutex> g(m_);
    return requests_;
}
std::vector<Received> UdpListener::data_packets() const {
    std::lock_guard<std::mutex> g(m_);
    return data_;
}
bool UdpListener::wait_controls(size_t n, ms timeout) const {
    std::unique_lock<std::mutex> g(m_);
    return cv_.wait_for(g, timeout, [&] { return controls_.size() >= n; });
}

UdpControlClient::UdpControlClient(uint16_t listener_port) : to_(listener_port) {
    uint16_t own = 0;
    fd_ = udp_socket(own);
}

UdpControlClient::~UdpControlClient() { ::close(fd_); }

std::optional<UdpControl> UdpControlClient::ask(const UdpControl& c, uint32_t ident,
                                                uint32_t* answer_ident, ms timeout) {
    Bytes b = encode_control(ident, c);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(to_);
    ::sendto(fd_, b.data(), b.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, int(timeout.count())) != 1)
        return std::nullopt;
    Bytes in(300);
    ssize_t n = ::recv(fd_, in.data(), in.size(), 0);
    in.resize(n > 0 ? size_t(n) : 0);
    return decode_control(in, answer_ident);
}

} // namespace netpeer
