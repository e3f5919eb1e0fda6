// An engine context over the engine simulator for the procedure side's tests, the procedure
// files put on the simulated server, and readers of what was posted on the statement.
#pragma once

#include "sqlgate/diag_testing.h"
#include "sqlgate/engine/engine_link.h"
#include "sqlgate/engine/engine_pool.h"
#include "testing/enginesim/enginesim.h"

#include <string>
#include <vector>

namespace procs_test {

struct Posted {
    int32_t state;
    std::string message; // EX_MAZOVIA
};

class EngineFixture : public diag_test::Handles {
  protected:
    void SetUp() override {
        diag_test::Handles::SetUp();
        enginesim::sim().reset();
        EnginePoolInit();
        open_engine();
    }
    void TearDown() override {
        close_engine();
        EnginePoolDone();
        for (const enginesim::LogEntry& e : enginesim::sim().log("unrecognised"))
            ADD_FAILURE() << "unrecognised request: " << e.text;
        enginesim::sim().reset();
        diag_test::Handles::TearDown();
    }
    void open_engine() {
        LoginData login{};
        login.mode = 1;
        login.name = "KADRY";
        login.address = "127.0.0.1";
        login.port = 4000;
        const uint8_t window[8] = {1, 2, 3, 4, 5, 6, 7, 8};
        ASSERT_EQ(EngineContextOpen(window, 8, "/nonexistent", dbc, "ANNA", "pw", 0, 0, 0, 0,
                                    &login, &engine, 0, 0),
                  1);
    }
    void close_engine() {
        if (engine != nullptr)
            EngineContextRelease(dbc, engine);
        engine = nullptr;
    }
    // A procedure file on the server; `content` is the file's bytes.
    static void put_file(const std::string& name, const std::string& content,
                         bool is_signed = true) {
        enginesim::ProcFile f;
        f.content = content;
        f.is_signed = is_signed;
        enginesim::sim().model().proc_files[name] = f;
    }
    // The records posted on the statement since the last call.
    std::vector<Posted> posted() {
        auto* s = static_cast<StmtRecord*>(lock(stmt));
        std::vector<Posted> out;
        for (DiagRecord* d = s->header.diags; d != nullptr; d = d->next)
            out.push_back({d->state, d->message != nullptr ? d->message : ""});
        ClearDiags(s);
        unlock(s);
        return out;
    }
    // The texts of the engine requests that hold `part`.
    static std::vector<std::string> requests(const std::string& part) {
        std::vector<std::string> out;
        for (const enginesim::LogEntry& e : enginesim::sim().log("text"))
            if (e.text.find(part) != std::string::npos)
                out.push_back(e.text);
        return out;
    }
    EngineContext* engine = nullptr;
};

// The text of a message key as the driver holds it (EX_MAZOVIA), from its UTF-8 spelling.
inline std::string maz(const std::string& utf8) { return diag_test::exmaz(utf8); }

} // namespace procs_test
