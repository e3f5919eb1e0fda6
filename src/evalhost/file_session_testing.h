// A host session inside the test process for the file requests: the simulated logic sends its
// requests as the start of the session (each a synchronous call of the logic), the host serves
// them while it logs in, and the test reads the conversation afterwards.
#pragma once

#include "testing/simserver/file_talk.h"

#include "evalhost/commands.h"
#include "evalhost/message_loop.h"
#include "evalhost/session.h"
#include "evalhost/sync_call.h"
#include "evalhost/work_dir.h"

#include "platform/event.h"
#include "platform/message_box.h"
#include "termproto/msg_header.h"
#include "testing/temp_dir.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace evalhost_testing {

// The host's work directory is process-wide and made at its first use: it must be made before
// a test's own temporary directory moves TMPDIR, or it would go with that directory.
struct WorkDirFirst {
    WorkDirFirst() { GetWorkDir(); }
};

class FileSession : public ::testing::Test, private WorkDirFirst {
  protected:
    zt::TempDir tmp;

    void SetUp() override {
        reset();
        zplat::set_message_box_hook(
            [](const zplat::MessageBoxRequest&, void*) { return zplat::kIdOk; }, nullptr);
        HostSetMessageRouter(kRouterRunRequests, RunRequestRouter);
    }
    void TearDown() override {
        CloseHostSession();
        reset();
        zplat::set_message_box_hook(nullptr, nullptr);
        for (int slot = 0; slot < kRouterSlots; ++slot)
            HostSetMessageRouter(static_cast<HostRouterSlot>(slot), nullptr);
    }
    static void reset() {
        HostSession& s = TheHostSession();
        delete s.wake;
        s = HostSession{};
    }
    static simserver::EvalhostScript script(std::vector<simserver::Bytes> requests) {
        simserver::EvalhostScript es;
        es.apps = {simserver::app_record("app1", {"p1", "p2", "p3", "p4", "p5"}, "One", 'V')};
        es.reattach_wait = simserver::ms(50);
        es.start = {simserver::message(simserver::MSG_INIT_EVALHOST, FLAG_PROC_CALL)};
        for (auto& r : requests)
            es.start.push_back(r);
        return es;
    }
    // Logs in, which serves the start's requests; the conversation stays for the test.
    void serve(const simserver::EvalhostScript& es) {
        sim_ = std::make_unique<simserver::EvalhostSession>(es);
        ASSERT_EQ(LoginToServer("127.0.0.1", sim_->port(), "", "app1", true, nullptr, false,
                                false, false, nullptr),
                  0);
    }
    simserver::EvalhostSession& sim() { return *sim_; }
    // The host's messages of `number`, in order.
    std::vector<simserver::Bytes> from_host(uint16_t number) const {
        std::vector<simserver::Bytes> out;
        for (const simserver::ConvMessage& c : sim_->record().conversation())
            if (!c.from_logic && c.header.number == number)
                out.push_back(c.bytes);
        return out;
    }
    // The acronyms the host reported (3411).
    std::vector<std::string> reports() const {
        std::vector<std::string> out;
        for (const simserver::Bytes& m : from_host(simserver::MSG_SYSTEMERROR2))
            if (auto r = simserver::parse_systemerror2(m))
                out.push_back(r->text.acronym);
        return out;
    }

    std::unique_ptr<simserver::EvalhostSession> sim_;
};

inline simserver::Bytes bytes_of(const std::string& s) { return simserver::Bytes(s.begin(), s.end()); }

inline std::string pattern_text(std::size_t n, unsigned seed = 7) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i) {
        seed = seed * 1103515245u + 12345u;
        s[i] = static_cast<char>(seed >> 16);
    }
    return s;
}

} // namespace evalhost_testing
