// The simulated launcher: the launcher's requests and replies (the 32-byte work header, the
// login record, the 840-byte result header, the 24-byte list header and its 289-byte
// records, the 84-byte session record, the payload of request 209) and a launcher on the
// socket peer that answers them by a script, checks what a launcher relies on and records
// every request.  A login answered with state 20 hands its connection to the logic peer.
//
// A scenario in a test:
//
//   simserver::LauncherScript ls = simserver::find_scenario("login")({{"state", "20"}});
//   ls.logic = [](simserver::LogicPeer& lp) { lp.idle(); };
//   simserver::SimLauncher launcher(ls);
//   ... the terminal logs in at 127.0.0.1:launcher.port() ...
//   EXPECT_EQ(launcher.requests().at(0).login->group, "default");
//   EXPECT_TRUE(launcher.violations().empty());
//
// The program (test support, never installed):
//
//   simserver --scenario login --param state=20 --port-file PORT --record REC
//
// listens on 127.0.0.1 with port 0, writes the port into PORT once it listens, writes one
// line per request or message into REC, and ends when the scenario ends or on SIGTERM.
#pragma once

#include "testing/simserver/logic.h"

#include <map>

namespace simserver {

// Request and reply codes.
enum : int32_t {
    TRLN_LOGIN = 201,
    TRLN_GET_GROUPS = 202,
    TRLN_SESSION = 203, // ESC pressed, terminal broken
    TRLN_DUMP_GROUP = 209,
    TRLN_GET_APPS = 210,
    TRLN_LOGIN_RET = 150,
    TRLN_SESSION_RET = 151,
    TRLN_DUMP_GROUP_RET = 155,
    TRLN_GROUPS_RET = 156,
    TRLN_APPS_RET = 157,
};
constexpr size_t kWorkHeader = 32;
constexpr size_t kLoginRecord = 971;
constexpr size_t kResultHeader = 840;
constexpr size_t kListHeader = 24;
constexpr size_t kListRecord = 289;
constexpr size_t kSessionRecord = 84;

struct WorkHeader {
    uint8_t reserved0[8] = {};
    int32_t minus_one = -1;  // +8
    uint32_t length = 0;     // +12
    uint32_t length2 = 0;    // +16
    uint32_t reserved20 = 0; // +20
    int32_t code = 0;        // +24
    uint8_t one = 1;         // +28
    uint8_t reserved29[3] = {};
};
WorkHeader parse_work_header(const uint8_t* p);
// Request form: header (bytes 0-7 zero, -1, both lengths, code, 1) and payload.
Bytes build_work(int32_t code, const Bytes& payload);

struct LoginRecord {
    int32_t values[5] = {-1, -1, -1, -1, -1};
    uint32_t continuation = 0;
    uint8_t b26 = 0, b27 = 1, mode = 0;
    std::string group, application, local_address, computer, user;
    std::string as_ActionMenuAcronym, as_ActionMenuPth, as_appInfoInitParam, as_noticeRef,
        as_zorvaServerId;
    Bytes mode2{Bytes(20, 0)};
    std::string as_params;
};
Bytes build_login(const LoginRecord& r);
std::optional<LoginRecord> parse_login(const Bytes& payload);

struct ResultHeader {
    int32_t state = 0, launcher_id = 0, logic_id = 0, logic_number = 0;
    int32_t continuation = -1, im_port = 0;
    uint32_t data_length = 0;
    std::string cluster_app; // at 37
    std::string refusal;     // at 68
};
Bytes build_result(const ResultHeader& h, const Bytes& data);
std::optional<ResultHeader> parse_result(const Bytes& payload, Bytes* data = nullptr);

struct ListHeader {
    int32_t state = 0, continuation = -1, count = 0;
    uint32_t data_length = 0;
};
Bytes build_list(const ListHeader& h, const Bytes& data);
std::optional<ListHeader> parse_list(const Bytes& payload, Bytes* data = nullptr);

Bytes group_record(const std::string& name, const std::string& text, char letter = 'H');
Bytes app_record(const std::string& name, const std::vector<std::string>& texts31,
                 const std::string& text101, char letter = 'H');
// The data of login state 3: count, a 101-byte text, records from 105.
Bytes state3_data(const std::string& text, const std::vector<Bytes>& records);

struct SessionRecord {
    int32_t launcher_id = 0, logic_id = 0, logic_number = 0, key = 0;
    uint8_t kind = 0;
    std::string text;
};
Bytes build_session(const SessionRecord& s);
std::optional<SessionRecord> parse_session(const Bytes& payload);

struct DumpRequest {
    uint16_t offsets[3] = {};
    std::string group, path, format;
    bool offsets_ok = false; // the offsets point at the three strings
};
Bytes build_dump(const std::string& group, const std::string& path, const std::string& format);
std::optional<DumpRequest> parse_dump(const Bytes& payload);

// One piece of a list or of a login of state 3, and what to answer with it.
struct Piece {
    Bytes data;
    int32_t continuation = -1;
    int32_t count = 0; // records in a list piece
};

// Faults of the launcher's replies.
struct LauncherFaults {
    std::optional<int32_t> reply_code;     // 2, 14 or a wrong code
    std::optional<uint32_t> header_length; // payload length written at +12 of the reply
    std::optional<uint32_t> data_length;   // data length written into the result/list header
    std::optional<size_t> cut_payload;     // bytes of the payload actually sent
    size_t on_piece = 0;                   // which piece of a request the faults hit
};

struct LauncherRequest;

struct LauncherScript {
    int32_t launcher_id = 11, logic_id = 22, logic_number = 33;
    // 201
    int32_t login_state = 20;
    // When set, the states of the successive logins (the last one repeats), in place of
    // login_state, chosen_application and two_step's states; a state 3 carries two_step's list
    // when there is one.
    std::vector<int32_t> login_states;
    // When set, a login naming this application is answered with state 20 (and hands its
    // connection to the logic), any other with login_state.
    std::string chosen_application;
    std::vector<Piece> login_pieces;       // state 3: the pieces and their continuation ids
    std::string error_text;                // states 0 and 21: the data; 24: the text at 68
    Bytes login_data;                      // any other state
    std::function<void(LogicPeer&)> logic; // after state 20
    LogicOptions logic_options;
    // A login in two steps, as a terminal that picks its application does it: a login naming
    // no application is answered with `first_state` (state 3: `apps` in one piece, with
    // `list_text`), one naming an application with `second_state`.  After the first step the
    // launcher leaves the connection open; the terminal may log in again on it or on another.
    struct TwoStep {
        int32_t first_state = 3;
        std::string list_text;
        std::vector<Bytes> apps; // 289-byte entries (app_record)
        int32_t second_state = 20;
    };
    std::optional<TwoStep> two_step;
    // The scenario ends after this many logic sessions (each login handed to the logic is one).
    int sessions = 1;
    // More lines for the record, given every request the launcher saw.
    std::function<std::vector<std::string>(const std::vector<LauncherRequest>&)>
        more_record;
    // 202, 210
    std::vector<Piece> group_pieces, app_pieces;
    // 203, 209
    uint32_t session_value = 1;
    int32_t dump_result = 0;
    LauncherFaults faults;
    std::optional<int32_t> fault_code; // request code the faults apply to
    netpeer::ServerOptions server;     // set-up answers (status, version...)
};

// One request as the launcher saw it.
struct LauncherRequest {
    int connection = 0;
    uint16_t work_id = 0;
    Bytes head8; // bytes 0-7 as received
    WorkHeader header;
    Bytes payload;
    std::optional<LoginRecord> login;
    uint32_t continuation = 0; // 201, 202, 210
    uint32_t group_index = 0;  // 210
    std::optional<SessionRecord> session;
    std::optional<DumpRequest> dump;
};

class SimLauncher {
  public:
    explicit SimLauncher(LauncherScript script);
    uint16_t port() const { return net_->port(); }
    netpeer::ScriptedServer& net() { return *net_; }
    LogicRecord& logic() { return *logic_; }
    std::vector<LauncherRequest> requests() const;
    // What a launcher relies on and did not get.
    std::vector<std::string> violations() const;
    bool wait_requests(size_t n, ms timeout = ms(5000)) const;
    // One line per request and per logic frame, for the program's record.
    std::vector<std::string> record_lines() const;

  private:
    netpeer::Reply answer(const netpeer::Request& r);
    netpeer::Reply reply(int32_t code, const Bytes& payload, bool faulty, bool last);
    void violation(const std::string& s);

    LauncherScript s_;
    std::shared_ptr<LogicRecord> logic_;
    mutable std::mutex m_;
    mutable std::condition_variable cv_;
    std::vector<LauncherRequest> requests_;
    std::vector<std::string> violations_;
    std::map<int, int32_t> handed_; // connection -> continuation id handed out
    std::map<int, size_t> piece_;   // connection -> pieces answered
    std::unique_ptr<netpeer::ScriptedServer> net_;
};

// Scenarios: named functions of parameters, shared by tests and the program.
using Params = std::map<std::string, std::string>;
using Scenario = std::function<LauncherScript(const Params&)>;
void register_scenario(const std::string& name, Scenario s);
// The scenario of that name; an unknown name gives a scenario that refuses every login.
Scenario find_scenario(const std::string& name);
std::vector<std::string> scenario_names();

} // namespace simserver
