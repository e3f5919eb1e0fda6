// The logic's side of an evaluation host's session, played over the simulated launcher:
// the two-step login (the application list, then the chosen application), the start-up
// conversation (3101 as the logic's synchronous call, then 1004), evaluations answered from a
// table (or a hook), with requests of the logic sent before an answer, the message mask, and
// the end of the session (3103 answered, then the host's 1200), with the faults a host must
// survive.  Every message the logic sends and receives is recorded with its decoded fields.
//
// A test that scripts a login and one evaluation with a nested request:
//
//   simserver::EvalhostScript es;
//   es.apps = {simserver::app_record("app1", {"p1", "p2", "p3", "p4", "p5"}, "Caption", 'V')};
//   simserver::EvalEntry e;
//   e.answer.text = "3";
//   simserver::Nested dir;                                  // the logic asks for the work dir
//   dir.request = simserver::message(simserver::MSG_GET_TEMP_DIR, simserver::FLAG_PROC_CALL);
//   dir.reply_number = simserver::MSG_GET_TEMP_DIR;
//   e.before.push_back(dir);
//   es.table[{"", "", "1+2"}] = e;
//   simserver::EvalhostSession session(es);                 // owns a SimLauncher
//   ... the host logs in at 127.0.0.1:session.port() with application "app1" and evaluates "1+2"
//   ASSERT_TRUE(session.wait_done());
//   auto evals = session.record().evaluations();            // the 3100 requests, decoded
//   auto dir_reply = session.record().nested_replies().at(0); // the host's 3806 reply
//   EXPECT_TRUE(session.failures().empty());
//
// The program serves the same scenario to a host in another process:
//
//   simserver --scenario evalhost_session --param app=app1 --table TABLE --port-file P --record R
//
// TABLE holds one line per key and result, fields separated by tabs (\t, \n and \\ escape
// those characters inside a field; a line starting with "#" is a comment):
//
//   EXT <tab> FORMULA <tab> EXPRESSION <tab> KIND <tab> VALUE [<tab> SETMERRNO [<tab> RESULT]]
//   default <tab> KIND <tab> VALUE [<tab> SETMERRNO [<tab> RESULT]]
//
// KIND is "text" or "number" (or the byte itself); VALUE is the text, or the number in
// decimal; RESULT defaults to 1.
#pragma once

#include "testing/simserver/evalmsg.h"
#include "testing/simserver/launcher.h"

#include <map>
#include <tuple>

namespace simserver {

// The key of an evaluation: file extension, formula name and expression as the host sent them.
struct EvalKey {
    std::string ext, formula, expression;
    bool operator<(const EvalKey& o) const {
        return std::tie(ext, formula, expression) < std::tie(o.ext, o.formula, o.expression);
    }
};

// A request the logic sends before it answers an evaluation, as a synchronous call of its own.
struct Nested {
    Bytes request;                        // FLAG_PROC_CALL is set when sending
    uint16_t reply_number = 0;            // the reply the host must send
    uint16_t reply_flags = FLAG_PROC_RET; // flags the reply must carry
    bool no_reply = false; // sent as it stands, in one turn with the next request or answer
};

struct EvalEntry {
    EvaluateRet answer;
    std::vector<Nested> before;
};

class EvalhostRecord;

// The logic's turns, handed to a hook that serves a request of the host.
class LogicTurns {
  public:
    virtual ~LogicTurns() = default;
    // Sends one batch (the host's answer is kept for the conversation).
    virtual void send(std::vector<Bytes> batch) = 0;
    // Sends the messages in one turn: one batch, or a transfer of batches when they do not fit
    // in one (the token travels with the first).
    virtual void send_turn(const std::vector<Bytes>& messages) = 0;
    // Sends the messages in one turn, the last as a call (FLAG_PROC_CALL), and serves the host
    // until the reply `reply_number` arrives; nullopt when it never does (recorded).
    virtual std::optional<Bytes> call(std::vector<Bytes> messages, uint16_t reply_number) = 0;
    virtual EvalhostRecord& record() = 0;
    // Serves the host until its reply `number` with FLAG_PROC_RET arrives (a call sent
    // earlier); nullopt when it never does (recorded).
    virtual std::optional<Bytes> await_reply(uint16_t number) = 0;
    // Closes the connection: the logic is gone.
    virtual void close() = 0;
};
// Serves a request of the host that the conversation does not know; false leaves it to the
// conversation (an unexpected message).
using HostCallHook = std::function<bool(const Bytes& request, LogicTurns& turns)>;

// Answers an evaluation in the table's place; nullopt falls back to the table.
using EvalHook = std::function<std::optional<EvalEntry>(const Evaluate&)>;

struct EvalhostFaults {
    std::optional<std::string> logic_failed; // 3106 with this text in place of 1004
    // 3107 with code and text: at the start (0, in place of 1004) or in place of the answer to
    // the n-th evaluation (1-based); -1: never.
    int exit_at = -1;
    ExitProgram exit;
    int close_at = 0;        // the connection closed in place of the n-th answer
    int wrong_number_at = 0; // the n-th answer carries another number
    uint16_t wrong_number = MSG_NO_MSG_MASK;
    int withhold_at = 0; // the n-th answer never comes: silence, then the connection closes
    ms withhold{1000};
    int adm_at = 0; // a 2801 before the n-th answer
    AdmMessage adm{0, 0, 0, "administrator text", "title", true, false};
    int bad_result_at = 0; // the n-th answer's ResultStr reaches past the message
    // In place of the answer to the n-th 3105: "close" the connection, "exit" (3107 with
    // `exit`), or "wrong" (a reply of `wrong_number`).
    int mask_fault_at = 0;
    std::string mask_fault;
    uint16_t bad_result_offset = 3, bad_result_length = 200;
};

struct EvalhostScript {
    // The launcher: the application list of the first step, the states of both steps.
    std::string list_text = "applications";
    std::vector<Bytes> apps;
    int32_t first_state = 3, second_state = 20;
    std::string error_text = "refused";
    // The start: these messages in turn (a message with FLAG_PROC_CALL waits for its reply
    // of the same number), then 1004.  Default: 3101 as a synchronous call.
    std::vector<Bytes> start = {message(MSG_INIT_EVALHOST, FLAG_PROC_CALL)};
    // A start message that is no call goes in one turn with the messages after it, up to the
    // next call (a host answers nothing to it, and would otherwise idle for its turn).
    bool join_start_notices = false;
    // After the start's messages: the next messages to send, computed from the host's replies
    // to the earlier calls (one per call, in order); empty ends the driving.  A returned group
    // goes out as one turn, and when its last message is a call its reply is awaited.
    std::function<std::vector<Bytes>(const std::vector<Bytes>& replies)> drive;
    // Evaluations.
    std::map<EvalKey, EvalEntry> table;
    EvalEntry fallback; // for keys missing from the table
    EvalHook hook;
    HostCallHook host_calls;
    int32_t mask_answer = 0; // the word of the reply to 3105
    EvalhostFaults faults;
    // How long the logic waits for the host's next frame (a host may sit idle between
    // evaluations); a wait that runs out is recorded.
    ms wait{60000};
    // How long the logic waits for a host whose connection broke to reattach.
    ms reattach_wait{2000};
    // Sessions served before the scenario ends (each host's login is one).
    int sessions = 1;
};

// One message of the conversation.
struct ConvMessage {
    int batch = 0; // the turn: batches of the logic and the host are numbered in order
    bool from_logic = false;
    MsgHeader header;
    Bytes bytes;
    std::string decoded; // describe_message
};

class EvalhostRecord {
  public:
    void logic_sent(const std::vector<Bytes>& batch);
    void host_sent(const std::vector<Bytes>& batch);
    void failure(const std::string& s);
    void evaluation(const Evaluate& e);
    void nested_reply(const Bytes& m);
    void note(const std::string& s);

    std::vector<ConvMessage> conversation() const;
    std::vector<std::string> failures() const;
    std::vector<Evaluate> evaluations() const;
    std::vector<Bytes> nested_replies() const;
    std::vector<std::string> notes() const;
    // The numbers of each batch in order, prefixed "logic" or "host": "logic 3101".
    std::vector<std::string> batches() const;
    std::vector<std::string> lines() const;

  private:
    mutable std::mutex m_;
    int batch_ = 0;
    std::vector<ConvMessage> conv_;
    std::vector<std::string> failures_, notes_;
    std::vector<Evaluate> evals_;
    std::vector<Bytes> nested_;
};

// The launcher script of the scenario; the record collects the conversation.
LauncherScript evalhost_launcher(const EvalhostScript& s, std::shared_ptr<EvalhostRecord> record);
// The scenario's parameters (the program form): see evalhost_session.cpp.
EvalhostScript evalhost_script(const Params& p);
// The scenario "evalhost_session".
LauncherScript evalhost_session_scenario(const Params& p);

// Reads a table file (format above); false with the line's number in `why` on a bad line.
bool read_eval_table(const std::string& path, EvalhostScript& s, std::string* why = nullptr);

// A launcher that plays the scenario in this process.
class EvalhostSession {
  public:
    explicit EvalhostSession(const EvalhostScript& s);
    uint16_t port() const { return launcher_->port(); }
    SimLauncher& launcher() { return *launcher_; }
    EvalhostRecord& record() { return *record_; }
    bool wait_done(ms timeout = ms(20000)) const { return launcher_->logic().wait_done(timeout); }
    // The launcher's violations, the logic's faults and the conversation's failures.
    std::vector<std::string> failures() const;

  private:
    std::shared_ptr<EvalhostRecord> record_;
    std::unique_ptr<SimLauncher> launcher_;
};

} // namespace simserver
