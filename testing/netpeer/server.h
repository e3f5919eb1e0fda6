// The scripted server of the socket peer: a listener on 127.0.0.1 with a port of 0 that
// answers the session set-up, reassembles requests, hands each to the test's handler and
// sends its reply back, answers repeated numbers and user counts, reattaches sessions,
// serves files, and records what it received.
#pragma once

#include "testing/netpeer/conn.h"
#include "testing/netpeer/crypto.h"

#include <map>
#include <memory>
#include <thread>

namespace netpeer {

class Session;
class ReversedSession;

struct Request {
    int connection = 0;
    uint32_t session = 0; // the server's handle of the session
    uint16_t work_id = 0;
    uint8_t flags = 0;
    Bytes data;
};

// What the server does with one request.
struct Reply {
    enum Action {
        SEND,         // send `data` as the reply
        NO_REPLY,     // read on without answering
        CLOSE,        // close the connection at once
        SHUTDOWN,     // shut down both directions and close
        STOP_READING, // neither read nor answer any more; the connection stays open
    } action = SEND;
    Bytes data;
    SendFaults faults;
    bool close_after = false;  // close the connection once the reply is sent
    ms delay{0};               // before the reply
    std::vector<Bytes> before; // raw packets sent before the reply (keep-alives, closing)
    // After the reply the server takes the client's part on this session (see ReversedSession).
    std::function<void(ReversedSession&)> reverse;
};
using Handler = std::function<Reply(const Request&)>;

// File reader: fills at most `capacity` bytes of `name` from `offset`; returns the status
// word of the reply.
using FileReader = std::function<int32_t(const std::string& name, uint32_t offset, Bytes& data,
                                         uint32_t capacity, uint32_t& more)>;
// Answers a file request in the server's place: given the request and the reply the server
// would send, returns what it does (the reply as it is, another of any layout, a fault, a
// close).
using FileHandler = std::function<Reply(const Request& request, const Bytes& answer)>;

struct ServerOptions {
    uint32_t ident = kIdentLauncher;
    uint32_t first_handle = 0x2001;       // handles of new sessions count up from here
    PKey private_key;                     // with a key, set-ups must carry a wrapped session key
    std::optional<int32_t> setup_status;  // forced answer to every set-up
    uint32_t maxdisconnect = 0;           // the disconnect word of a successful answer
    SendFaults setup_faults;              // applied to the set-up answer
    Handler handler;                      // default: echo the request
    uint32_t users = 0;                   // the count answered to PK_USERS
    bool refuse_attach = false;           // answer every attach with {0, 0, 0}
    bool confirm_reversed_attach = false; // answer the attach of a reversed session too
    // Files: a directory, or a reader; either makes the server take file transfers.
    std::string file_dir;
    FileReader file_reader;
    FileHandler file_handler; // with one of the two above: sees every file request
    ms wait{5000};            // every wait of the server's own steps
    std::optional<ms> reattach_wait; // a reversed session's wait for a reattach; default `wait`
    // Breaks a connection on purpose: called with the connection's number and every packet
    // read on it (a client's request cut off after some of its pieces).
    std::function<Cut(int connection, const Received&)> cut_reading;
};

// The note the server's record gets when a client ends a connection (it closes it, says
// farewell or announces the close).
std::string ended_note(int connection);

class ScriptedServer {
  public:
    explicit ScriptedServer(ServerOptions options = {});
    ~ScriptedServer(); // stops and joins every thread
    ScriptedServer(const ScriptedServer&) = delete;
    ScriptedServer& operator=(const ScriptedServer&) = delete;

    uint16_t port() const { return port_; }
    const ServerOptions& options() const { return opt_; }
    Record& record() { return record_; }

    // What the server saw, beyond the packets and messages of record().
    std::vector<SessionSetup> setups() const; // set-up requests as received
    std::vector<AttachBody> attaches() const; // attach bodies as received
    std::vector<Request> requests() const;    // requests handed to the handler
    std::vector<uint16_t> repeated() const;   // numbers answered again from memory
    int connections() const;                  // connections accepted so far

    // Waits (bounded) for `n` requests to have reached the handler.
    bool wait_requests(size_t n, ms timeout = ms(5000)) const;
    bool wait_connections(int n, ms timeout = ms(5000)) const;

  private:
    friend class ReversedSession;
    void accept_loop();
    void serve(std::unique_ptr<Conn> conn);
    bool answer_setup(Conn& c, const Message& m, std::shared_ptr<Session>& s);
    Bytes file_reply(const Bytes& request);
    // Returns false when the connection is done with (closed, or handed to a session).
    bool attach(std::unique_ptr<Conn>& c, const AttachBody& a, std::shared_ptr<Session>& s);

    ServerOptions opt_;
    uint16_t port_ = 0;
    int listen_fd_ = -1;
    std::atomic<bool> stop_{false};
    Record record_;
    std::thread acceptor_;
    mutable std::mutex m_;
    mutable std::condition_variable cv_;
    std::vector<std::thread> workers_;
    std::map<uint32_t, std::shared_ptr<Session>> sessions_;
    uint32_t next_handle_;
    int conn_count_ = 0;
    std::vector<SessionSetup> setups_;
    std::vector<AttachBody> attaches_;
    std::vector<Request> requests_;
    std::vector<uint16_t> repeated_;
};

// The server's side of a session whose roles changed after a reply: it now sends requests
// and receives their replies.  A broken connection is waited for (bounded) until the client
// reattaches; the unanswered request is then sent again.
class ReversedSession {
  public:
    ReversedSession(ScriptedServer& server, std::shared_ptr<Session> s, std::unique_ptr<Conn>& c,
                    uint16_t answered);
    // The attach that began the reversed role (recorded; `attach_ok` when it was
    // {client handle, server handle, 0}).
    bool attach_ok = false;
    AttachBody attach_received;

    uint16_t work_id() const { return work_id_; }
    // Sends a request and waits for its reply.
    std::optional<Message> request(const Bytes& data, const SendFaults& f = {});
    // Sends a message under the current number without waiting; `next()` reads what comes.
    bool send(const Bytes& data, const SendFaults& f = {});
    Event next(ms timeout);
    // Ends the current exchange: the next send uses the next number.
    void advance() { ++work_id_; }
    // Waits (bounded) for the client to reattach after a break; false when it did not.
    bool wait_reattach();
    Conn& conn() { return *conn_; }
    ms wait() const;

  private:
    ScriptedServer& server_;
    std::shared_ptr<Session> s_;
    std::unique_ptr<Conn>& conn_;
    uint16_t work_id_;
};

} // namespace netpeer
