// The scripted client of the socket peer: connects to a listener on 127.0.0.1, sends the
// session set-up (plain, or with a session key wrapped for a pinned certificate), sends
// requests and reads their replies, reconnects with an attach, and on a connection whose
// roles changed answers the requests that the other side sends.
#pragma once

#include "testing/netpeer/server.h"

namespace netpeer {

struct ClientOptions {
    uint32_t ident = kIdentLauncher;
    uint32_t icntx = 0x1001;            // the client's own handle
    Bytes server_cert;                  // DER; when given the set-up carries a wrapped key
    std::optional<uint32_t> key_caller; // bytes 0-3 of the session key; default the ident
    ms wait{5000};                      // every wait of the client
};

class ScriptedClient {
  public:
    explicit ScriptedClient(ClientOptions options = {});
    ~ScriptedClient();
    ScriptedClient(const ScriptedClient&) = delete;
    ScriptedClient& operator=(const ScriptedClient&) = delete;

    bool connect(uint16_t port);
    // Sends the set-up and reads the answer.  Status 0 after a key was sent makes the
    // session enciphered; the number then goes up by one as after any request.
    std::optional<SessionSetup> setup(const SendFaults& f = {});
    // Sends a request under the current number and waits for the reply with that number;
    // then the number goes up by one.
    std::optional<Message> request(const Bytes& data, const SendFaults& f = {});
    // Sends a message under the current number (or f.work_id) without waiting.
    bool send(const Bytes& data, const SendFaults& f = {}, uint8_t kind = PK_DATA);
    Event next() { return next(opt_.wait); }
    Event next(ms timeout);
    // The server's number of connections (PK_USERS).
    std::optional<uint32_t> users();
    // A new connection with the attach {own handle, server handle, 0}; the answer read.
    std::optional<AttachBody> reattach();
    // The same without waiting for an answer (a server that sends none); `second` replaces
    // the server's handle in the attach.
    bool reconnect_attach(std::optional<uint32_t> first = std::nullopt,
                          std::optional<uint32_t> second = std::nullopt);
    // Sends the attach on the current connection, as a client does when it turns into a
    // service after a request.
    bool become_service();
    // Serving role: answers the requests of the other side with `handler`, each number once
    // (a repeated number gets the same answer again), until `count` are answered, the handler
    // closes, or nothing comes within the wait.  A broken connection is reconnected and
    // reattached when `reattach_on_break`.  Returns the number of requests answered.
    int serve(const Handler& handler, int count, bool reattach_on_break = true);

    Conn& conn() { return *conn_; }
    Record& record() { return record_; }
    uint16_t work_id = 1;
    uint32_t remote_icntx = 0;
    uint32_t maxdisconnect = 0;
    bool enciphered() const { return conn_ && conn_->key.has_value(); }
    std::vector<uint16_t> repeated() const { return repeated_; }

  private:
    ClientOptions opt_;
    uint16_t port_ = 0;
    int connections_ = 0;
    std::atomic<bool> stop_{false};
    Record record_;
    std::unique_ptr<Conn> conn_;
    std::optional<SessionKey> pending_key_;
    // Serving role.
    bool served_any_ = false;
    uint16_t served_id_ = 0;
    std::optional<Bytes> served_reply_;
    std::vector<uint16_t> repeated_;
};

} // namespace netpeer
