#include "testing/netpeer/conn.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace netpeer {

// ---- Record ----

void Record::add_packet(const Received& r) {
    {
        std::lock_guard<std::mutex> g(m_);
        packets_.push_back(r);
    }
    cv_.notify_all();
}
void Record::add_message(const Message& msg) {
    {
        std::lock_guard<std::mutex> g(m_);
        messages_.push_back(msg);
    }
    cv_.notify_all();
}
void Record::add_note(const std::string& s) {
    {
        std::lock_guard<std::mutex> g(m_);
        notes_.push_back(s);
    }
    cv_.notify_all();
}
std::vector<Received> Record::packets() const {
    std::lock_guard<std::mutex> g(m_);
    return packets_;
}
std::vector<Message> Record::messages() const {
    std::lock_guard<std::mutex> g(m_);
    return messages_;
}
std::vector<std::string> Record::notes() const {
    std::lock_guard<std::mutex> g(m_);
    return notes_;
}
bool Record::wait(const std::function<bool()>& pred, ms timeout) const {
    std::unique_lock<std::mutex> l(m_);
    return cv_.wait_for(l, timeout, pred);
}
// ---- sockets ----

namespace {
void nonblocking(int fd) {
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}
constexpr ms kSlice{20};
} // namespace

int listen_loopback(uint16_t& port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = 0;
    socklen_t len = sizeof a;
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 16) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        ::close(fd);
        return -1;
    }
    port = ntohs(a.sin_port);
    nonblocking(fd);
    return fd;
}

int connect_loopback(uint16_t port, ms timeout) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    nonblocking(fd);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        if (errno != EINPROGRESS) {
            ::close(fd);
            return -1;
        }
        pollfd p{fd, POLLOUT, 0};
        int err = 0;
        socklen_t len = sizeof err;
        if (poll(&p, 1, int(timeout.count())) != 1 ||
            getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0) {
            ::close(fd);
            return -1;
        }
    }
    return fd;
}

// ---- Conn ----

Conn::Conn(int fd, int number, Record* record, const std::atomic<bool>* stop)
    : fd_(fd), number_(number), record_(record), stop_(stop) {
    if (fd_ >= 0)
        nonblocking(fd_);
}

Conn::~Conn() { close(); }

void Conn::close() {
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}
void Conn::reset() {
    if (fd_ >= 0) {
        linger l{1, 0};
        setsockopt(fd_, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    }
    close();
}
void Conn::cut(Cut how) {
    switch (how) {
    case Cut::NONE:
        return;
    case Cut::CLOSE:
        close();
        return;
    case Cut::SHUTDOWN:
        shutdown_both();
        close();
        return;
    case Cut::RESET:
        reset();
        return;
    }
}
void Conn::shutdown_write() {
    if (fd_ >= 0)
        shutdown(fd_, SHUT_WR);
}
void Conn::shutdown_both() {
    if (fd_ >= 0)
        shutdown(fd_, SHUT_RDWR);
}

Conn::Io Conn::read_exact(uint8_t* p, size_t n, ms timeout, bool started) {
    size_t got = 0;
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (got < n) {
        if (fd_ < 0)
            return Io::CLOSED;
        if (stop_ && stop_->load())
            return Io::STOPPED;
        ssize_t r = ::recv(fd_, p + got, n - got, 0);
        if (r > 0) {
            got += size_t(r);
            // Once a packet has begun, the rest gets a fresh wait.
            deadline = std::chrono::steady_clock::now() + timeout;
            continue;
        }
        if (r == 0)
            return Io::CLOSED;
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            return Io::CLOSED;
        if (std::chrono::steady_clock::now() >= deadline)
            return (got || started) ? Io::CLOSED : Io::TIMEOUT;
        pollfd pf{fd_, POLLIN, 0};
        poll(&pf, 1, int(kSlice.count()));
    }
    return Io::OK;
}

bool Conn::write_all(const uint8_t* p, size_t n, ms timeout) {
    size_t put = 0;
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (put < n) {
        if (fd_ < 0 || (stop_ && stop_->load()))
            return false;
        ssize_t r = ::send(fd_, p + put, n - put, MSG_NOSIGNAL);
        if (r > 0) {
            put += size_t(r);
            continue;
        }
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
            return false;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        pollfd pf{fd_, POLLOUT, 0};
        poll(&pf, 1, int(kSlice.count()));
    }
    return true;
}

Conn::Io Conn::read_packet(Received& r, ms timeout) {
    r = Received{};
    r.connection = number_;
    uint8_t h[kHeaderSize];
    Io io = read_exact(h, kHeaderSize, timeout, false);
    if (io != Io::OK)
        return io;
    r.header = parse_header(h);
    if (ident_tag(r.header.ident) != ident_tag(ident)) {
        r.foreign = true;
        return Io::OK;
    }
    std::optional<size_t> rest = bytes_after_header(r.header);
    if (!rest) {
        r.bad_size = true;
        return Io::OK;
    }
    Bytes wire(h, h + kHeaderSize);
    wire.resize(kHeaderSize + *rest);
    io = read_exact(wire.data() + kHeaderSize, *rest, timeout, true);
    if (io != Io::OK)
        return io;
    Packet p = decode_packet(wire, key ? &*key : nullptr);
    r.body = std::move(p.body);
    r.trailer = p.trailer;
    r.checksum_ok = p.checksum_ok;
    r.trailer_ok = p.trailer_ok;
    return Io::OK;
}

Event Conn::next(ms timeout) {
    for (;;) {
        Event e;
        Io io = read_packet(e.packet, timeout);
        if (io == Io::TIMEOUT) {
            e.type = Event::TIMEOUT;
            return e;
        }
        if (io == Io::CLOSED) {
            e.type = Event::CLOSED;
            return e;
        }
        if (io == Io::STOPPED) {
            e.type = Event::STOPPED;
            return e;
        }
        if (record_)
            record_->add_packet(e.packet);
        const Received& r = e.packet;
        if (cut_on_packet) {
            Cut how = cut_on_packet(r);
            if (how != Cut::NONE) {
                cut(how);
                e.type = Event::CLOSED;
                return e;
            }
        }
        if (!r.foreign && file_switch && ident_version(r.header.ident) == 0xFFFF) {
            ident = r.header.ident;
            file_switch = false;
            if (record_)
                record_->add_note("file transfer");
        }
        if (r.foreign || ident_version(r.header.ident) != ident_version(ident)) {
            e.type = Event::FOREIGN;
            return e;
        }
        if (r.bad_size) {
            e.type = Event::BAD_SIZE;
            return e;
        }
        if (!r.checksum_ok || !r.trailer_ok) {
            e.type = Event::BAD;
            return e;
        }
        uint8_t kind = r.header.kind();
        if (kind == PK_KEEPALIVE && !r.header.abort()) {
            e.type = Event::KEEPALIVE;
            return e;
        }
        if (kind == PK_CLOSING && !r.header.abort()) {
            e.type = Event::CLOSING;
            return e;
        }
        if (kind == PK_ATTACH) {
            e.type = Event::ATTACH;
            e.attach = decode_attach(r.body).value_or(AttachBody{});
            return e;
        }
        // A piece of a message: a new number or total starts a new message.
        if (!assembling_ || partial_.work_id != r.header.work_id || total_ != r.header.total ||
            partial_.kind != kind) {
            assembling_ = true;
            partial_ = Message{};
            partial_.connection = number_;
            partial_.work_id = r.header.work_id;
            partial_.kind = kind;
            partial_.data.assign(r.header.total, 0);
            total_ = r.header.total;
            have_ = 0;
        }
        size_t at = size_t(r.header.piece) * kPieceBody;
        std::copy(r.body.begin(), r.body.end(), partial_.data.begin() + at);
        have_ |= uint64_t(1) << r.header.piece;
        partial_.pieces.push_back(r.header.piece);
        partial_.flags = r.header.flags;
        size_t n = piece_count(total_);
        uint64_t all = n == 64 ? ~uint64_t(0) : ((uint64_t(1) << n) - 1);
        if ((have_ & all) == all) {
            assembling_ = false;
            e.type = Event::MESSAGE;
            e.message = std::move(partial_);
            if (record_)
                record_->add_message(e.message);
            return e;
        }
    }
}

std::vector<Bytes> build_faulty_message(uint32_t ident, uint16_t work_id, uint8_t kind,
                                        const Bytes& data, const SessionKey* key,
                                        const SendFaults& f) {
    uint32_t id = f.ident.value_or(ident);
    uint32_t total = uint32_t(data.size());
    size_t n = piece_count(total);
    std::vector<Bytes> packets;
    for (size_t k = 0; k < n; ++k) {
        PacketSpec s;
        s.ident = id;
        s.total = f.total.value_or(total);
        s.work_id = f.work_id.value_or(work_id);
        s.flags = uint8_t(kind | f.extra_flags);
        s.piece = (k == 0 && f.first_piece) ? *f.first_piece : uint8_t(k);
        size_t len = piece_body_length(total, uint8_t(k));
        s.body.assign(data.begin() + k * kPieceBody, data.begin() + k * kPieceBody + len);
        bool faulty = k == f.fault_packet;
        if (faulty && f.bad_trailer)
            s.trailer_value = id ^ 0x00FF00FFu;
        s.checksum_delta = (faulty && f.bad_checksum) ? 1 : 0;
        s.force_plain = f.plain;
        packets.push_back(build_packet(s, key));
    }
    if (!f.order.empty()) {
        std::vector<Bytes> ordered;
        for (size_t i : f.order)
            if (i < packets.size())
                ordered.push_back(packets[i]);
        packets = std::move(ordered);
    }
    return packets;
}

bool Conn::send_message(uint8_t kind, uint16_t work_id, const Bytes& data, const SendFaults& f) {
    std::vector<Bytes> packets =
        build_faulty_message(ident, work_id, kind, data, key ? &*key : nullptr, f);
    size_t sent = 0;
    for (size_t i = 0; i < packets.size(); ++i) {
        if (i && f.piece_delay.count())
            std::this_thread::sleep_for(f.piece_delay);
        const Bytes& p = packets[i];
        if (f.cut_after && sent + p.size() > *f.cut_after) {
            size_t part = *f.cut_after - sent;
            bool ok = write_all(p.data(), part, write_wait);
            if (f.cut_reset)
                reset();
            else if (f.cut_shutdown)
                shutdown_write();
            else
                close();
            (void)ok;
            return false;
        }
        if (!write_all(p.data(), p.size(), write_wait))
            return false;
        sent += p.size();
    }
    if (f.cut_after && sent == *f.cut_after) {
        if (f.cut_reset)
            reset();
        else if (f.cut_shutdown)
            shutdown_write();
        else
            close();
        return false;
    }
    return true;
}

bool Conn::send_raw(const Bytes& bytes) {
    return write_all(bytes.data(), bytes.size(), write_wait);
}

size_t Conn::drain(ms timeout) {
    size_t n = 0;
    auto deadline = std::chrono::steady_clock::now() + timeout;
    uint8_t buf[4096];
    while (fd_ >= 0 && std::chrono::steady_clock::now() < deadline) {
        if (stop_ && stop_->load())
            break;
        ssize_t r = ::recv(fd_, buf, sizeof buf, 0);
        if (r > 0) {
            n += size_t(r);
            continue;
        }
        if (r == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
            break;
        pollfd pf{fd_, POLLIN, 0};
        poll(&pf, 1, int(kSlice.count()));
    }
    return n;
}

} // namespace netpeer
