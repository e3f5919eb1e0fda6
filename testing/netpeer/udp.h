// The datagram side of the socket peer: a listener on 127.0.0.1 (port 0) that answers the
// control datagrams of datagram clients (connect and check), gives each connected client a
// datagram socket of its own that answers the session set-up and echoes requests (or answers
// them with a handler), and records every control datagram with the time it came.  It can stay
// silent, drop the first datagrams it receives and send a stale answer before the real one.
// Written from the wire formats alone.
#pragma once

#include "testing/netpeer/conn.h"
#include "testing/netpeer/server.h"

#include <chrono>
#include <memory>
#include <netinet/in.h>
#include <thread>

namespace netpeer {

// A control datagram {header, kind, status, sender, peer, connect part, handles, trailer}.
struct UdpControl {
    uint16_t seq = 0;
    uint8_t flags = 2;
    uint32_t kind = 0; // 0 connect, 1 check
    int32_t status = 1;
    uint32_t sender = 0;
    uint32_t peer = 0;
    uint16_t port = 0; // host order here; network order on the wire
    uint16_t packet_size = 0;
    uint16_t complete = 0;
    std::vector<uint32_t> handles;
};
Bytes encode_control(uint32_t ident, const UdpControl& c);
// nullopt when the checksum, the length for the kind, the count or the trailer is wrong.
std::optional<UdpControl> decode_control(const Bytes& d, uint32_t* ident = nullptr);

struct UdpListenerOptions {
    uint32_t ident = kIdentLauncher;
    bool silent = false;      // receive and record, never answer
    int drop_control = 0;     // control datagrams thrown away before any is answered
    bool stale_first = false; // before each answer, one with the previous number
    int32_t check_status = 1; // the answer to a check (1 waits, 0 busy, 2 gone)
    // Data datagrams (on the clients' sockets) for which it answers true are thrown away.
    std::function<bool(const Received&)> drop_data;
    Handler handler; // default: echo the request
};

class UdpListener {
  public:
    explicit UdpListener(UdpListenerOptions options = {});
    ~UdpListener();
    UdpListener(const UdpListener&) = delete;
    UdpListener& operator=(const UdpListener&) = delete;

    uint16_t port() const { return port_; }
    struct Got {
        std::chrono::steady_clock::time_point at;
        UdpControl control;
        bool answered = false;
    };
    std::vector<Got> controls() const;     // every control datagram received, readable
    std::vector<Request> requests() const; // requests answered on the data sockets
    std::vector<Received> data_packets() const;
    bool wait_controls(size_t n, ms timeout) const;

  private:
    struct Session;
    void run();
    void on_control(const Bytes& d, const sockaddr_in& from);
    void on_data(Session& s, const Bytes& d);

    UdpListenerOptions opt_;
    int fd_ = -1;
    uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    mutable std::mutex m_;
    mutable std::condition_variable cv_;
    std::vector<Got> controls_;
    std::vector<Request> requests_;
    std::vector<Received> data_;
    std::vector<std::unique_ptr<Session>> sessions_;
    int dropped_control_ = 0;
};

// The client's side of the control exchange, on a datagram socket of its own: sends one
// control datagram to a listener on 127.0.0.1 and waits (bounded) for the first answer.
class UdpControlClient {
  public:
    explicit UdpControlClient(uint16_t listener_port);
    ~UdpControlClient();
    UdpControlClient(const UdpControlClient&) = delete;
    UdpControlClient& operator=(const UdpControlClient&) = delete;
    // The answer, and in *answer_ident the identifier it came with.
    std::optional<UdpControl> ask(const UdpControl& c, uint32_t ident = kIdentLauncher,
                                  uint32_t* answer_ident = nullptr, ms timeout = ms(3000));

  private:
    int fd_ = -1;
    uint16_t to_;
};

} // namespace netpeer
