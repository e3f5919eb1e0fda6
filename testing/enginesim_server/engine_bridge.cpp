#include "testing/enginesim_server/engine_bridge.h"

#include "hostlink/host_link.h"
#include "testing/enginesim/enginesim.h"

#include <cstdlib>
#include <string>
#include <vector>

namespace enginesim_server {

// One simulated host, opened on the first evaluation (the model is loaded by then).
struct EngineBridge::State {
    HostLink link{};
    bool open = false;
};

EngineBridge::EngineBridge() : state_(std::make_unique<State>()) {}

EngineBridge::~EngineBridge() {
    if (state_->open)
        HostLinkStop(&state_->link);
}

std::optional<simserver::EvalEntry> EngineBridge::answer(const simserver::Evaluate& e) {
    if (e.from_file != 0)
        return std::nullopt;
    std::lock_guard<std::mutex> g(m_);
    if (!state_->open) {
        SessionOpenParams p{};
        p.mode = 1;
        p.application = "engine";
        if (HostOpenSession(&state_->link, &p, nullptr) != 0)
            return std::nullopt;
        state_->open = true;
    }
    // The host's result buffer holds 3136 bytes and the terminating NUL.
    std::vector<char> text(3137);
    int32_t status = HostEvalText(&state_->link, text.data(), static_cast<int32_t>(text.size()),
                                  e.param.c_str(), 0);
    // The engine's error of a request that was answered comes as the link's status.
    if (status == 0)
        status = HostLastStatus(&state_->link);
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
    return simserver::evalhost_launcher(engine_road_script(p, bridge), record);
}

namespace {
const bool registered = [] {
    simserver::register_scenario("engine_road", engine_road_scenario);
    return true;
}();
} // namespace

} // namespace enginesim_server
