#include "testing/enginesim_server/engine_bridge.h"

#include "hostlink/host_link.h"
#include "testing/enginesim/enginesim.h"
#include "testing/simserver/blob_logic.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <string>
#include <vector>

namespace enginesim_server {

// One simulated host per served session, opened on its first evaluation.
struct EngineBridge::State {
    HostLink link{};
    bool open = false;
};

namespace {
// The session served on this thread (the logic runs each session on a thread of its own).
thread_local EngineBridge::State* t_session = nullptr;
} // namespace

EngineBridge::EngineBridge() = default;

EngineBridge::~EngineBridge() {
    for (auto& s : sessions_)
        if (s->open)
            HostLinkStop(&s->link);
}

void EngineBridge::begin_session() {
    std::lock_guard<std::mutex> g(m_);
    sessions_.push_back(std::make_unique<State>());
    t_session = sessions_.back().get();
}

void EngineBridge::end_session() {
    std::lock_guard<std::mutex> g(m_);
    if (t_session == nullptr)
        return;
    if (t_session->open)
        HostLinkStop(&t_session->link);
    State* ended = t_session;
    t_session = nullptr;
    sessions_.erase(std::remove_if(sessions_.begin(), sessions_.end(),
                                   [&](const std::unique_ptr<State>& s) { return s.get() == ended; }),
                    sessions_.end());
}

std::optional<simserver::EvalEntry> EngineBridge::answer(const simserver::Evaluate& e) {
    if (e.from_file != 0)
        return std::nullopt;
    std::lock_guard<std::mutex> g(m_);
    State* state = t_session;
    if (state == nullptr)
        return std::nullopt;
    if (!state->open) {
        SessionOpenParams p{};
        p.mode = 1;
        p.application = "engine";
        if (HostOpenSession(&state->link, &p, nullptr) != 0)
            return std::nullopt;
        state->open = true;
    }
    // The host's result buffer holds 3136 bytes and the terminating NUL.
    std::vector<char> text(3137);
    int32_t status = HostEvalText(&state->link, text.data(), static_cast<int32_t>(text.size()),
                                  e.param.c_str(), 0);
    // The engine's error of a request that was answered comes as the link's status.
    if (status == 0)
        status = HostLastStatus(&state->link);
    simserver::EvalEntry entry;
    entry.answer.kind = 2;
    entry.answer.result_str = text.data();
    entry.answer.value = std::strtod(text.data(), nullptr);
    if (status != 0)
        entry.answer.set_merrno = "engine error " + std::to_string(status);
    return entry;
}

simserver::EvalhostScript engine_road_script(const simserver::Params& p,
                                             std::shared_ptr<EngineBridge> bridge) {
    simserver::EvalhostScript s = simserver::evalhost_script(p);
    if (s.apps.empty())
        s.apps = {simserver::app_record("app1", {}, "Engine road")};
    s.hook = [bridge](const simserver::Evaluate& e) { return bridge->answer(e); };
    // The host's blob fetches, from the model's blobs.
    auto blobs = std::make_shared<simserver::BlobLogic>();
    for (const auto& [key, bytes] : enginesim::sim().model().blobs)
        blobs->put(key, simserver::BlobSpec{simserver::Bytes(bytes.begin(), bytes.end())});
    s.host_calls = [blobs](const simserver::Bytes& m, simserver::LogicTurns& t) {
        return blobs->hook()(m, t);
    };
    return s;
}

simserver::LauncherScript engine_road_scenario(const simserver::Params& p) {
    auto record = std::make_shared<simserver::EvalhostRecord>();
    // The simulator reads its log's name when it is first used.
    if (auto it = p.find("log"); it != p.end())
        setenv("ZORVA_ENGINESIM_LOG", it->second.c_str(), 1);
    if (auto it = p.find("model"); it != p.end()) {
        std::string why;
        if (!enginesim::sim().load_scenario(it->second, &why))
            record->failure("model: " + why);
    }
    auto bridge = std::make_shared<EngineBridge>();
    const simserver::EvalhostScript first = engine_road_script(p, bridge);
    simserver::EvalhostScript later = first;
    later.faults = simserver::EvalhostFaults{};
    simserver::LauncherScript ls = simserver::evalhost_launcher(first, record);
    auto first_logic = ls.logic;
    auto later_logic = simserver::evalhost_launcher(later, record).logic;
    auto served = std::make_shared<std::atomic<int>>(0);
    ls.logic = [=](simserver::LogicPeer& lp) {
        bridge->begin_session();
        if (served->fetch_add(1) == 0)
            first_logic(lp);
        else
            later_logic(lp);
        bridge->end_session();
    };
    return ls;
}

namespace {
const bool registered = [] {
    simserver::register_scenario("engine_road", engine_road_scenario);
    return true;
}();
} // namespace

} // namespace enginesim_server
