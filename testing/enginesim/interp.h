// The simulator's inner state: hosts, their engine objects, and the interpreter of the
// request forms.  Used by the host-link operations (hostlink_ops.cpp) and the scenario reader.
#pragma once
#include "testing/enginesim/enginesim.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <random>

namespace enginesim {

// One engine object ("o" and 7 digits) of a host.
struct EngineObject {
    int slot_count = 0;
    std::map<int, Value> slots;   // 10 onwards: parameters
    std::string script5, script6; // uploaded scripts, one level unescaped
    std::string slot4;            // description or error report
    bool has_result = false;
    ResultSet result;
    bool fillers = false;
    // Where the previous row answer stopped: row, column (0 row mark, 1..n values, n+1.. masks)
    // and byte offset inside a long text.
    size_t row = 0;
    int col = 0;
    size_t off = 0;
};

// A procedure file being read: the engine object "f" and 7 digits.
struct ProcRead {
    std::string file;
    std::vector<std::string> lines; // physical lines without their line feeds
    size_t next = 0;                // index of the next line to read
    std::string carry;              // text carried over to the next request
};

struct Host {
    int id = 0;
    std::map<std::string, EngineObject> objects;
    std::map<std::string, std::vector<CatalogRow>> catalogs;
    std::map<std::string, ProcRead> proc_reads;
    std::map<std::string, std::deque<std::string>> listings; // "f" and 7 digits
    std::map<std::string, std::vector<ProcCatalogRow>> proc_catalogs;
    struct TempFile {
        int fd = -1;
        std::string path;
    };
    std::map<int, TempFile> files;
    bool ended = false;
    int exit_code = 0;
    int engine_error = 0;
    int link_status = 0;
    int level = 0;
    std::atomic<int> in_flight{0};
    std::mt19937 rng;
};

struct Sim::Impl {
    mutable std::recursive_mutex mu;
    std::condition_variable_any cv;
    std::vector<LogEntry> entries;
    std::map<int, std::unique_ptr<Host>> hosts;
    int next_host = 1;
    int next_file = 1024;
    int held = 0;
    bool released = false;
    std::string log_path;
};

uint64_t current_thread();
void add_log(Sim& s, LogEntry e);

// Answers one evaluation request on `host` (under the simulator's lock).  Returns the engine
// error, 0 for success; an unrecognised request is logged and gives kUnrecognisedError.
int interpret(Sim& s, Host& host, const std::string& request, size_t capacity, std::string& answer);

// The forms of the catalog build scripts and the procedure-file scripts (dictionary.cpp):
// true when `request` was one of them, with the answer and the engine error set.
bool interpret_dictionary(Sim& s, Host& host, const std::string& request, std::string& answer,
                          int& error);
// The fixed statements of the catalog functions on the host's tables (select_eval.cpp): true
// with the answer when the call was one of them.
bool evaluate_select(Sim& s, Host& host, const Call& call, Answer& answer);
// The procedure catalogue's scripts (proccat.cpp).
bool interpret_proc_catalogue(Sim& s, Host& host, const std::string& request, std::string& answer);
// A free global name: PREFIX and 7 digits from the host's generator, counted up.
std::string free_name(Host& host, char prefix);

// Engine texts of values, as the engine's "$" writes them.
std::string date_text(const Value& v);
std::string time_text(const Value& v);

} // namespace enginesim
