// The bridge between the simulated application server and the engine simulator: the server's
// logic answers each evaluation of an evaluation host (its MSG_EVALUATE) with what the
// simulator answers for the same expression, so the driver's requests that reach a real host
// meet the same model as the in-process tests.  The simulator is reached through its own
// caller operations (one simulated host stands for the logic's engine); no code of the driver,
// the host link or the evaluation host is linked here.
//
// The answer of an evaluation: the simulator's text as a text result (kind 2) with the number
// it reads as for evaluations asked as numbers, and when the simulator reports an engine error
// the error text "engine error N", whose last number the host takes as its status.  Formula
// evaluations (from a file) are not the engine's: they fall back to the scenario's table.
//
// Each host's session (each login the launcher hands to the logic) has a simulated host of its
// own, opened on its first evaluation and stopped when the session ends, so that hosts of
// several connections keep their engine variables apart as they would on a server.  The blob
// requests of a host (its 6000) are served from the model's blobs by the blob logic.
//
// The program form registers the scenario "engine_road":
//
//   simserver --scenario engine_road --param model=PATH [--param log=PATH]
//             [--param apps=app1] [--param sessions=N] --port-file P --record R
//
// where PATH is an engine-simulator scenario file (enginesim.h) and log the simulator's log
// file; sessions the number of host sessions served before the program ends (default 1); every
// other parameter is the evalhost_session scenario's.  Its faults (close_at=...) hit the first
// session only, so that a later host meets a sound server.
#pragma once

#include "testing/simserver/evalhost_session.h"

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace enginesim_server {

class EngineBridge {
  public:
    EngineBridge();
    ~EngineBridge();
    EngineBridge(const EngineBridge&) = delete;
    EngineBridge& operator=(const EngineBridge&) = delete;
    // The answer of one evaluation of the session that runs on this thread; nullopt for one
    // that is not the engine's.
    std::optional<simserver::EvalEntry> answer(const simserver::Evaluate& e);
    // A session's start and end, on the thread that serves it.
    void begin_session();
    void end_session();
    struct State; // one session's simulated host

  private:
    std::mutex m_;
    std::vector<std::unique_ptr<State>> sessions_;
};

// The scenario's script: the evalhost_session parameters, evaluations through a bridge.
simserver::EvalhostScript engine_road_script(const simserver::Params& p,
                                             std::shared_ptr<EngineBridge> bridge);
simserver::LauncherScript engine_road_scenario(const simserver::Params& p);

} // namespace enginesim_server
