// The engine simulator: stands where the evaluation host and the application server stand, so
// that the engine half of the ODBC driver can be tested without a road to a server.
//
// It defines the caller operations of hostlink/host_link.h that the engine sessions use
// (HostOpenSession, HostLinkStop, HostSetMsgLevel, HostEvalText, HostEvalNumber,
// HostLastStatus, HostGetCapabilities, HostReadBlob, HostCreateTempFile, HostCloseTempFile,
// HostReadTempFile), so a binary links it in place of the host link's caller objects, never
// beside them.  Each opened link is one simulated host with its own engine variables; every
// host answers from one process-wide model.
//
// The requests are recognised byte for byte as the driver writes them (templates.h), with
// holes for names and numbers; anything else is logged as "unrecognised" and answered with
// engine error kUnrecognisedError.  It is not an interpreter of the engine language.
//
// Choices of the simulator where the engine's own are not fixed:
// - object names are "o" and 7 digits from a generator seeded with Sim::seed (default 1),
//   counted up until the name is free on that host;
// - every row's row mark is the packed number 1; the end mark is 0;
// - a filler column is written with the type "  1"; descriptions carry fillers unless
//   Model::fillers is false (then rows carry no null bitmap);
// - a text value of 64 bytes or more travels in pieces of at most 1024 bytes; an answer ends only
//   between values or between pieces (the piece that would not fit is shortened to fill it);
// - a long text (memo) is read in pieces of at most 1024 bytes;
// - the error of an unrecognised request is 1000;
// - blob files are made in TMPDIR ("enginesim-XXXXXX"), host file numbers count from 1024.
//
// The dictionary scripts (dictionary.cpp): the two catalog build scripts make a table "s" and 7
// digits (Sim::catalog gives its rows) from the model's tables; the procedure-file scripts read
// Model::proc_files: the open reply (object "f" and 7 digits, the byte-order-mark and UTF-8
// flags), records "LINE;TEXT" (empty and "#" lines skipped but counted) in replies cut at 1043
// characters (Model::proc_batch for tests that cut elsewhere; an open reply keeps its first 10)
// with the rest carried over, bytes sent as they are (one character per byte; in a ":!UTF-8"
// file bytes 252 to 255 as the three-byte characters of those values), the end record (2
// signed, 1 not), "2" for a missing file, the file's error number, and
// "fverify('NAME',1);''" answered with error 1101 for an unsigned file.  The procedure
// catalogue (proccat.cpp): the listing script in passes (Model::prc_listing, names without
// their 4-character extension, at most 33 characters, passes under 1024 characters, the
// listing variable deleted at the end), the catalogue table script ("p" and 7 digits), the
// "_p" row batches (rows of keys in Model::proc_acc_refused left out when
// Model::proc_acc_defined) and the erase script; Sim::proc_catalog gives the rows.  The
// rights question "_a:='KEY';..." (with or without the privileged user's test "_u='NAME'")
// answers "1" or "0": proc_acc alone when the application defines it, else "1" for the
// privileged user or when Model::a_proc allows the user (Model::user up to its first "~", or
// its first 10 characters) the key.  An
// uploaded script whose statement is a compiled procedure's code ("return_b...") reaches the
// responder as a Call with `procedure` set, the whole code and the slots it names.  Statements
// the responder and the canned answers leave unanswered are tried on the host's catalog and
// procedure-catalogue tables (select_eval.cpp): a select list of columns or '', "from :_a" (the
// first parameter names the table), where as a conjunction of =, like ... escape '|', in(...)
// and 1=2, "order by" positions with desc; the one-row tab_tmp(1,'EMPTY',...) scripts; and the
// index-table and join-table scripts of the statistics and foreign-key functions, computed from
// Table::indexes and the fields' join targets.
// A select column of '' is named "EXPR" and its number, type 1.  The engine's
// form() is taken to drop a carriage return at a line's end and change nothing else.
//
// Example, a test that scripts a result set:
//
//   class MyTest : public enginesim::SimTest {};
//   TEST_F(MyTest, Rows) {
//       enginesim::sim().set_responder([](const enginesim::Call& c) {
//           enginesim::Answer a;
//           if (c.text == "select A from T") {
//               a.result.columns = {{"A", -5}};
//               a.result.rows = {{enginesim::Value::number(5)}};
//           }
//           return a;
//       });
//       ... drive the driver; then look at enginesim::sim().log() ...
//   }
//
// Scenario file (for programs in another process): ZORVA_ENGINESIM names it, and
// ZORVA_ENGINESIM_LOG a file that receives every log entry as one line
// "KIND<TAB>THREAD<TAB>STATUS<TAB>TEXT<TAB>ANSWER" (tabs, newlines and backslashes in TEXT and
// ANSWER written as \t, \n and \\; bytes below 32 and from 127 as \xHH; a password only as its
// length).  The file is read on the first use of the simulator.  One directive a line, "#"
// starts a comment:
//   user NAME                         the engine's user name
//   login RESULT                      result of every session open (default 0)
//   capabilities BITS | unknown       the answer of the capability request (default 11)
//   fillers on|off                    descriptions with filler columns (default on)
//   seed N                            the object-name generator's seed
//   table NAME [unreadable] [unreal] [comment=TEXT]
//                                     a table; the field lines that follow belong to it
//   field NAME KIND [unreadable] [join=TABLE] [comment=TEXT] [length=N]
//                                     (comments are one word; length: a kind-27 field's
//                                     declared length)
//   index NAME [unique] FIELD[:D][@JOIN]...
//                                     an index of the table: its key fields in order (":D"
//                                     descending, "@JOIN" a key reached through a join)
//   procfile NAME [signed] [error=E]  a procedure file ("odbc.prc"); the "line TEXT" lines
//   line TEXT                          that follow are its lines (TEXT after "line ")
//   procacc [refuse=KEY]...           the application defines proc_acc, refusing those keys
//   aproc USER KEY                    ODBCInfo.a_proc allows USER to call KEY
//   blob KEY HEXBYTES                 a blob by key
//   memo NUMBER TEXT                  a long text by memo number (TEXT runs to the line's end)
//   rule MATCH [nth=N] [error=E] [exit=CODE] [delay=MS]
//                                     the nth request whose text holds MATCH ("*": any)
//                                     answered with engine error E, or the host ends with
//                                     CODE, or waits MS milliseconds first
//   result STATEMENT                  canned answer of sql('STATEMENT') (the text to the line's
//     column NAME TYPE                  end), then its columns, rows of values separated by a
//     row V1|V2|...                     "|" ("\N" for NULL; DATE as YYYY-MM-DD, TIME as
//   end                                 HH:MM:SS, others as their text) and "end"
//   error STATEMENT<TAB>STATE<TAB>MESSAGE   an error report item for sql('STATEMENT')
//   text STATEMENT<TAB>TEXT            a text result for sql('STATEMENT')
//   proc MATCH                        the answer of a compiled procedure's code holding MATCH
//     output SLOT TYPE VALUE            (the text to the line's end; "*": any code): values
//     column NAME TYPE                  left in slots (output parameters; VALUE as in a row,
//     row V1|V2|...                     of the column type TYPE), and the result set of its
//   end                                 SQL section when it has columns (else none: "  0")
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace enginesim {

inline constexpr int kUnrecognisedError = 1000;

// ---- The packed integer form of row texts ----
// Appends the 1 to 6 bytes of `value` (a negative value as its unsigned pattern).
void put_packed(std::string& out, int32_t value);
std::string packed(int32_t value);
// Reads one packed number at p (before end); false (p unmoved) when it is not one.
bool get_packed(const char*& p, const char* end, int32_t& value);

// ---- The model ----
struct Field {
    std::string name;
    int kind = 27; // engine field kind, 20 to 40
    bool readable = true;
    std::string join; // join target table, empty for none
    std::string comment;
    int length = 10; // declared text length (kind 27)
};

// An index of a table: its key fields in order.
struct IndexField {
    std::string field;
    bool ascending = true;
    std::string join; // the join path when the key reaches a field of another table
};

struct Index {
    std::string name;
    bool unique = false;
    std::vector<IndexField> fields;
};

struct Table {
    std::string name;
    std::vector<Field> fields;
    std::vector<Index> indexes;
    bool readable = true;
    bool real = true;
    std::string comment;
};

// A procedure file on the server, read line by line by the procedure-file scripts.
struct ProcFile {
    std::string content;    // the file's bytes, lines ended by line feeds
    bool is_signed = false; // what the signature check answers
    int open_error = 0;     // not 0: opening fails with this error number
};

// One row of the procedure catalogue table ("p" and 7 digits).
struct ProcCatalogRow {
    std::string porc, pname, cname;
    int type = 0, ord = 0, op = 0;
    std::string rk, dv, dsc, nullable;
};

// One row of the catalog table the catalog build scripts make.
struct CatalogRow {
    int kid = 0;
    std::string col_name, col_desc, tab_name, col_join, tab_type, tab_desc;
    int col_pos = 0, col_type = 0, col_len = 0;
};

// One value of a result row or a slot.
struct Value {
    enum Kind { Null, Number, Text, Date, Time, Blob, Memo, Other };
    Kind kind = Null;
    std::string text; // Number/Other: the text as written; Text: the bytes; Blob: key or bytes
    int64_t n = 0;    // Number (integers), Memo: the memo number
    int a = 0, b = 0, c = 0; // Date: y, m, d; Time: h, m, s
    static Value null() { return {}; }
    static Value number(int64_t v);
    static Value real(std::string t);
    static Value text_of(std::string t);
    static Value date(int y, int m, int d);
    static Value time(int h, int m, int s);
    static Value blob(std::string key);
    static Value memo(int32_t number);
};

struct Column {
    std::string name;
    int type; // EngineTypeCode: text width 0..0x3FFF, or -4..-14
};

struct ResultSet {
    std::vector<Column> columns;
    std::vector<std::vector<Value>> rows;
};

// A statement or function call that an uploaded script runs.
struct Call {
    bool sql = true;                 // sql('...'), else "function"(args)
    bool describe = false;           // run from slot 6
    bool procedure = false;          // a compiled procedure's code ("return_b..."): text holds
                                     // the whole code, slots the parameter slots it names
    std::string text;                // the statement (both levels unescaped) or the function name
    std::vector<std::string> params; // sql: slot function 2's rendering of each argument
    std::vector<int> slots;          // the argument slot numbers
    std::vector<Value> values;       // the raw slot contents
    std::string object;
    int host = 0;
};

struct Answer {
    enum Kind { Result, Text, Error, None };
    Kind kind = None; // None: not answered (logged as unrecognised)
    ResultSet result;
    std::string text;
    std::vector<std::pair<std::string, std::string>> errors; // SQLSTATE, message
    std::map<int, Value> outputs; // slot number -> value left there (output parameters)
    static Answer rows(ResultSet r);
    static Answer error(std::string state, std::string message);
};

using Responder = std::function<Answer(const Call&)>;

struct Model {
    std::string user = "TESTER";
    std::vector<Table> tables;
    std::map<std::string, std::string> blobs; // key (at least 3 of 0-9, a-z) -> bytes
    std::map<int32_t, std::string> memos;
    std::map<std::string, Answer> canned;       // sql statement text -> answer
    // Answers of compiled procedures' code, in order: the first whose text the code holds
    // ("*": any code) answers it, its outputs left in their slots.
    std::vector<std::pair<std::string, Answer>> proc_code;
    std::map<std::string, ProcFile> proc_files; // by the name the driver sends ("odbc.prc")
    std::vector<std::string> prc_listing;       // what files('*.prc') lists, in order ("A.prc")
    int proc_batch = 0; // characters of a procedure-file reply; 0: what the request asks
    bool proc_acc_defined = false;              // the application defines proc_acc
    std::set<std::string> proc_acc_refused;     // keys proc_acc refuses
    // ODBCInfo.a_proc: per user name (as the rights question cuts it) the keys it may call.
    std::map<std::string, std::set<std::string>> a_proc;
    bool fillers = true;
    const Table* table(const std::string& name) const;
};

// A scripted fault or delay on a request.
struct Rule {
    std::string match = "*"; // substring of the request text; "*" any
    int nth = 1;             // which matching request (counted over the whole simulator)
    int engine_error = 0;
    int exit_code = -1; // >= 0: the host ends with it
    int delay_ms = 0;
    bool hold = false; // wait (bounded) until Sim::release()
    int seen = 0;
};

struct LogEntry {
    std::string kind; // open, stop, level, caps, text, number, blob, tempfile, closefile,
                      // unrecognised, fault
    std::string text;
    std::string answer;
    int status = 0;
    uint64_t thread = 0; // kernel thread id
    int host = 0;
};

class Sim {
  public:
    // Back to an empty model, no rules, no responder, an empty log; reads no scenario.
    void reset();
    // The model; change it only while no request runs.
    Model& model() { return model_; }
    void set_responder(Responder r);
    const Responder& responder() const { return responder_; }
    void add_rule(Rule r);
    void set_login_result(int r) { login_result_ = r; }
    void set_capabilities(int bits, bool unknown = false) {
        caps_ = bits;
        caps_unknown_ = unknown;
    }
    void set_seed(uint32_t s) { seed_ = s; }

    std::vector<LogEntry> log() const;
    // Entries of one kind.
    std::vector<LogEntry> log(const std::string& kind) const;
    void clear_log();
    // Number of hosts running now.
    int live_hosts() const;
    // The rows of the catalog table NAME ("s" and 7 digits) on any host; empty when none.
    std::vector<CatalogRow> catalog(const std::string& name) const;
    // The rows of the procedure catalogue table NAME ("p" and 7 digits); empty when none.
    std::vector<ProcCatalogRow> proc_catalog(const std::string& name) const;

    // A request held by a rule with `hold`: waits up to 10 s until one is held; true if so.
    bool wait_held();
    void release();

    // Reads a scenario file (format above); false with *error set on a bad line.
    bool load_scenario(const std::string& path, std::string* error);

    std::vector<Rule>& rules() { return rules_; }
    int login_result() const { return login_result_; }
    int capabilities() const { return caps_; }
    bool capabilities_unknown() const { return caps_unknown_; }
    uint32_t seed() const { return seed_; }

    // Internal: the state behind the C operations.
    struct Impl;
    Impl* impl();

  private:
    friend struct Impl;
    Model model_;
    Responder responder_;
    std::vector<Rule> rules_;
    int login_result_ = 0;
    int caps_ = 11;
    bool caps_unknown_ = false;
    uint32_t seed_ = 1;
    std::unique_ptr<Impl> impl_;
};

// The process's simulator (made on first use; the scenario of ZORVA_ENGINESIM is read then).
Sim& sim();

} // namespace enginesim
