// Test support: a packet peer of the test's own script on one accepted connection, for what
// the scripted server of the peer does not do on its own (idle packets, short set-up
// answers, the attach of a client turned service).  Built on the peer's connection class.
#pragma once

#include "testing/netpeer/netpeer.h"

#include <atomic>
#include <functional>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace shub_test {

// Accepts one connection on a listening socket (blocking or not) within ten seconds.
inline int accept_bounded(int lfd, const std::atomic<bool>& stop) {
    for (int i = 0; i < 1000 && !stop; ++i) {
        pollfd p{lfd, POLLIN, 0};
        if (::poll(&p, 1, 10) == 1)
            return ::accept4(lfd, nullptr, nullptr, SOCK_CLOEXEC);
    }
    return -1;
}

// A peer of its own script on one accepted connection, for what the scripted server does
// not do on its own (idle packets, short set-up answers).
class RawPeer {
  public:
    explicit RawPeer(std::function<void(netpeer::Conn&)> script) {
        lfd_ = netpeer::listen_loopback(port_);
        thread_ = std::thread([this, script] {
            int fd = accept_bounded(lfd_, stop_);
            if (fd < 0)
                return;
            netpeer::Conn conn(fd, 1, &record_, &stop_);
            script(conn);
        });
    }
    ~RawPeer() {
        stop_ = true;
        ::shutdown(lfd_, SHUT_RDWR);
        thread_.join();
        ::close(lfd_);
    }
    std::uint16_t port() const { return port_; }
    netpeer::Record& record() { return record_; }

    // Answers the set-up of a session plainly.
    static bool answer_setup(netpeer::Conn& c, std::uint32_t handle = 0x3001) {
        netpeer::Event e = c.next(netpeer::ms(5000));
        if (e.type != netpeer::Event::MESSAGE || e.message.kind != netpeer::PK_SETUP)
            return false;
        auto s = netpeer::decode_setup(e.message.data);
        if (!s)
            return false;
        s->icntx = handle;
        s->status = 0;
        return c.send_message(netpeer::PK_SETUP, e.message.work_id, netpeer::encode_setup(*s));
    }

  private:
    int lfd_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    netpeer::Record record_;
    std::thread thread_;
};

} // namespace shub_test
