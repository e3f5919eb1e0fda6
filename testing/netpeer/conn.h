// One TCP connection of the socket peer: bounded reads and writes of whole packets, pieces
// put together into messages, messages cut into packets with injected faults, and the record
// of everything that arrived.
#pragma once

#include "testing/netpeer/packet.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

namespace netpeer {

using ms = std::chrono::milliseconds;

// One packet as it arrived.
struct Received {
    int connection = 0;  // numbered per peer from 1, in the order of connections
    PacketHeader header; // as on the wire
    Bytes body;          // deciphered
    std::optional<uint32_t> trailer;
    bool checksum_ok = false;
    bool trailer_ok = false;
    bool foreign = false;  // another tag: only the header was read
    bool bad_size = false; // total, piece or piece position refused: only the header was read
};

// One message put together from its pieces.
struct Message {
    int connection = 0;
    uint16_t work_id = 0;
    uint8_t kind = PK_DATA;
    uint8_t flags = 0; // flags of the last piece
    Bytes data;
    std::vector<uint8_t> pieces; // piece indices in the order they came
};

// Faults and variations applied to one message on its way out.
struct SendFaults {
    std::optional<uint32_t> ident; // in headers and trailers
    std::optional<uint16_t> work_id;
    uint8_t extra_flags = 0;            // PK_LAST, PK_ABORT on every piece
    std::optional<uint32_t> total;      // written into every header
    std::optional<uint8_t> first_piece; // piece index written into the first packet
    std::vector<size_t> order;          // order of the pieces; empty: in order
    bool bad_checksum = false;          // on the packet at `fault_packet`
    bool bad_trailer = false;           // on the packet at `fault_packet`
    bool plain = false;                 // chained XOR although the session has a key
    size_t fault_packet = 0;
    std::optional<size_t> cut_after; // bytes of the message sent before the cut
    bool cut_shutdown = false;       // at the cut shut the sending side down, else close
    bool cut_reset = false;          // at the cut reset the connection (RST), else close
    ms piece_delay{0};
};

// What happened while reading.
struct Event {
    enum Type {
        MESSAGE,   // a whole message (message)
        KEEPALIVE, // (packet)
        CLOSING,   // (packet)
        ATTACH,    // (packet, attach)
        FOREIGN,   // another tag or version (packet)
        BAD,       // dropped for its checksum or trailer (packet)
        BAD_SIZE,  // a header whose sizes cannot be read further (packet)
        TIMEOUT,   // nothing within the wait
        CLOSED,    // the peer closed or reset the connection
        STOPPED,   // the owner asked to stop
    } type = TIMEOUT;
    Received packet;
    Message message;
    AttachBody attach;
};

// How a connection is broken on purpose: closed, shut down both ways, or reset (RST, by a
// close with a zero linger time).
enum class Cut { NONE, CLOSE, SHUTDOWN, RESET };

// Every packet and message a peer received, for tests to look at while it runs.
class Record {
  public:
    void add_packet(const Received& r);
    void add_message(const Message& m);
    void add_note(const std::string& s);
    std::vector<Received> packets() const;
    std::vector<Message> messages() const;
    std::vector<std::string> notes() const;
    // Waits (bounded) until pred() holds; pred runs under the record's lock.
    bool wait(const std::function<bool()>& pred, ms timeout) const;
    // What a predicate of wait() reads (the lock is held there).
    const std::vector<Received>& packets_locked() const { return packets_; }
    const std::vector<Message>& messages_locked() const { return messages_; }
    const std::vector<std::string>& notes_locked() const { return notes_; }

  private:
    mutable std::mutex m_;
    mutable std::condition_variable cv_;
    std::vector<Received> packets_;
    std::vector<Message> messages_;
    std::vector<std::string> notes_;
};

class Conn {
  public:
    Conn(int fd, int number, Record* record, const std::atomic<bool>* stop);
    ~Conn();
    Conn(const Conn&) = delete;
    Conn& operator=(const Conn&) = delete;

    int number() const { return number_; }
    bool is_open() const { return fd_ >= 0; }
    uint32_t ident = kIdentLauncher; // what the connection sends and expects
    std::optional<SessionKey> key;   // session key once agreed
    ms write_wait{5000};             // how long a write may wait for room
    // A packet of the own tag with version 0xFFFF switches the connection to file transfer.
    bool file_switch = false;
    // Called with every packet read (after it is recorded): anything but Cut::NONE breaks the
    // connection so at once, and next() reports it closed.
    std::function<Cut(const Received&)> cut_on_packet;

    // Reads until a whole message or another event; each wait is bounded by `timeout`.
    Event next(ms timeout);
    // Sends a message (cut into pieces) with the given kind; false when the write failed or
    // the message was cut by a fault.
    bool send_message(uint8_t kind, uint16_t work_id, const Bytes& data, const SendFaults& f = {});
    bool send_raw(const Bytes& bytes);
    void shutdown_write();
    void shutdown_both();
    void close();
    void reset();
    void cut(Cut how);
    // Reads and throws away whatever arrives until the peer closes or `timeout` passes;
    // the number of bytes read.
    size_t drain(ms timeout);

  private:
    enum class Io { OK, TIMEOUT, CLOSED, STOPPED };
    Io read_exact(uint8_t* p, size_t n, ms timeout, bool started);
    bool write_all(const uint8_t* p, size_t n, ms timeout);
    Io read_packet(Received& r, ms timeout);

    int fd_;
    int number_;
    Record* record_;
    const std::atomic<bool>* stop_;
    // Pieces of the message being put together.
    bool assembling_ = false;
    Message partial_;
    uint64_t have_ = 0;
    uint32_t total_ = 0;
};

// Builds the packets of a message with its faults applied (cut and delays aside).
std::vector<Bytes> build_faulty_message(uint32_t ident, uint16_t work_id, uint8_t kind,
                                        const Bytes& data, const SessionKey* key,
                                        const SendFaults& f);

// Sockets on 127.0.0.1.
int listen_loopback(uint16_t& port);
int connect_loopback(uint16_t port, ms timeout);

} // namespace netpeer
