// The simulated logic peer: the logic's side of the strictly alternating frame exchange on a
// connection that the socket peer handed over after a request.  The logic sends first; each
// frame it sends is one request of the socket layer and the terminal's frame is its reply.
//
// A logic script in a test (the terminal's side runs in the code under test):
//
//   simserver::SimServer sim({.first_reply = login_answer,
//                             .logic = [](simserver::LogicPeer& lp) {
//       auto a = lp.send_batch(simserver::pack_batch({simserver::message(1001, 0, {1, 2})}));
//       EXPECT_EQ(a.messages.size(), 1u);                 // the terminal's answer
//       simserver::Send three;                            // a three-frame transfer
//       three.batches = {b1, b2, b3};
//       three.zlib_level = 6;
//       lp.send(three);                                   // FRAME_MORE, FRAME_MORE, FRAME_LAST
//       lp.idle();                                        // the idle frame after the wait
//   }});
//   ... the terminal connects to sim.port(), sends its request, becomes a service ...
//   ASSERT_TRUE(sim.wait_done());
//   auto frames = sim.record().received();
#pragma once

#include "testing/netpeer/server.h"
#include "testing/simserver/frame.h"

#include <functional>
#include <memory>
#include <mutex>

namespace simserver {

using netpeer::ms;

// Faults of one frame the logic sends.
struct FrameFaults {
    std::optional<uint32_t> magic;
    std::optional<uint16_t> length;
    std::optional<uint16_t> flags; // replaces the flags word
    bool garbage_zlib = false;     // FRAME_ZLIB over bytes that do not inflate
    netpeer::SendFaults packet;    // faults of the packet carrying the frame (cuts...)
};

// What the logic sends in one turn: one batch as FRAME_SINGLE, or several as a transfer
// (FRAME_MORE ..., FRAME_LAST).
struct Send {
    std::vector<Bytes> batches;
    std::optional<int> zlib_level; // compress every batch at this level
    bool as_transfer = false;      // one batch too goes as a transfer (FRAME_LAST alone)
    bool endless = false;          // every frame FRAME_MORE: a transfer that never ends
    std::vector<std::pair<size_t, FrameFaults>> faults; // by frame index
};

// What the terminal sent back in one turn.
struct Answer {
    bool ok = false;                 // the exchange completed
    std::vector<Frame> frames;       // every frame the terminal sent in this turn
    std::vector<Bytes> batches;      // the batches of its answer (a transfer joined)
    std::vector<Bytes> messages;     // their messages
    std::vector<std::string> faults; // what the terminal did against the rules
};

// Everything the logic sent and received, for the test to look at.
class LogicRecord {
  public:
    void sent(const Frame& f);
    void received(const Frame& f);
    void fault(const std::string& s);
    // The logic is done once this many sessions have ended (default 1).
    void expect_sessions(int n);
    void done();
    // The terminal ended the connection (seen by a logic that waited for it).
    void peer_closed();
    bool was_peer_closed() const;
    std::vector<Frame> sent() const;
    std::vector<Frame> received() const;
    std::vector<std::string> faults() const;
    bool wait_done(ms timeout) const;

  private:
    mutable std::mutex m_;
    mutable std::condition_variable cv_;
    std::vector<Frame> sent_, received_;
    std::vector<std::string> faults_;
    bool done_ = false;
    int sessions_left_ = 1;
    bool peer_closed_ = false;
};

// One step of a listed script: what to send (nothing: the idle frame after the wait) and
// the message numbers expected back, in order (fillers included).
struct Step {
    std::optional<Send> send;
    std::optional<std::vector<uint16_t>> expect;
};

struct LogicOptions {
    ms idle_wait{200}; // the wait before the idle frame (the terminal's is a minute)
};

class LogicPeer {
  public:
    LogicPeer(netpeer::ReversedSession& rs, std::shared_ptr<LogicRecord> record,
              LogicOptions options = {});
    bool attach_ok() const { return rs_.attach_ok; }

    Answer send(const Send& s);
    Answer send_batch(const Bytes& batch, std::optional<int> zlib_level = std::nullopt);
    // Waits the idle time, then sends the idle frame (FRAME_SINGLE carrying the filler).
    Answer idle();
    // Sends one frame as it stands (faults included) and reads the terminal's answer.
    Answer send_frame(const Bytes& frame, const netpeer::SendFaults& f = {});
    // Closes the connection between frames.
    void close();
    // Waits (bounded) for the terminal to end the connection (a close, a farewell or the
    // closing notice); true when it did, which is also recorded.
    bool wait_end(ms timeout);
    // Runs a listed script; an answer that differs from its step's expectation is recorded
    // as a fault.  True when every step went as expected.
    bool run_script(const std::vector<Step>& steps);
    // Handler form: sends `first`, then whatever `next` computes from each answer, until it
    // gives nothing.
    void run(const Send& first, const std::function<std::optional<Send>(const Answer&)>& next);
    netpeer::ReversedSession& session() { return rs_; }
    LogicRecord& record() { return *record_; }

  private:
    // Sends one frame; the terminal's reply frame, or nullopt when the exchange failed.
    std::optional<Frame> exchange(const Bytes& frame, const netpeer::SendFaults& f);
    // Reads the terminal's answer that begins with `first` (joining a transfer).
    Answer finish(std::optional<Frame> first);

    netpeer::ReversedSession& rs_;
    std::shared_ptr<LogicRecord> record_;
    LogicOptions opt_;
};

Bytes idle_frame();

// A frame as the logic builds it, faults applied.
Bytes make_frame(uint16_t flags, const Bytes& batch, std::optional<int> zlib_level,
                 const FrameFaults* faults);

// The server's Reply to a request that answers with `reply` and then turns the connection
// into the logic peer running `logic`.
netpeer::Reply hand_over(const Bytes& reply, std::function<void(LogicPeer&)> logic,
                         std::shared_ptr<LogicRecord> record, LogicOptions options = {});

// A socket-peer server whose first request on each connection is answered with
// `first_reply` and whose connection then carries the logic.
struct SimOptions {
    netpeer::ServerOptions server;
    Bytes first_reply;
    std::function<void(LogicPeer&)> logic;
    LogicOptions logic_options;
};

class SimServer {
  public:
    explicit SimServer(SimOptions options);
    uint16_t port() const { return net_->port(); }
    netpeer::ScriptedServer& net() { return *net_; }
    LogicRecord& record() { return *record_; }
    // Waits (bounded) until the logic function has returned.
    bool wait_done(ms timeout = ms(120000)) const { return record_->wait_done(timeout); }

  private:
    std::shared_ptr<LogicRecord> record_;
    std::unique_ptr<netpeer::ScriptedServer> net_;
};

} // namespace simserver
