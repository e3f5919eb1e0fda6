// A translation on a live statement handle for the translator's tests, and readers of what
// it posted there.
#pragma once

#include "sqlgate/diag_testing.h"
#include "sqlgate/engine/engine_link.h"
#include "sqlgate/sql/translation.h"
#include "testing/enginesim/enginesim.h"

#include <string>
#include <vector>

namespace sql_test {

struct Posted {
    int32_t state;
    std::string message; // EX_MAZOVIA, empty for none
};

class Translator : public diag_test::Handles {
  protected:
    void TearDown() override {
        SqlTranslationFree(translation);
        translation = nullptr;
        diag_test::Handles::TearDown();
    }
    // A fresh translation of `sql` and a context of mode 0 bound to it.
    void bind(const std::string& sql, const char* prefix = nullptr, uint32_t flags = 0) {
        SqlTranslationFree(translation);
        translation = SqlTranslationCreate(sql.c_str(), nullptr, stmt, prefix);
        ASSERT_NE(translation, nullptr);
        TranslatorContextInit(&context, translation);
        context.flags = flags;
    }
    // The records posted on the statement since the last call, in posting order.
    std::vector<Posted> posted() {
        auto* s = static_cast<StmtRecord*>(lock(stmt));
        std::vector<Posted> out;
        for (DiagRecord* d = s->header.diags; d != nullptr; d = d->next)
            out.push_back({d->state, d->message != nullptr ? d->message : ""});
        ClearDiags(s);
        unlock(s);
        return out;
    }
    SqlTranslation* translation = nullptr;
    TranslatorContext context{};
};

// The same over an engine context of the engine simulator.
class EngineTranslator : public Translator {
  protected:
    void SetUp() override {
        Translator::SetUp();
        enginesim::sim().reset();
        EnginePoolInit();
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
    void TearDown() override {
        SqlTranslationFree(translation);
        translation = nullptr;
        if (engine != nullptr)
            EngineContextRelease(dbc, engine);
        EnginePoolDone();
        for (const enginesim::LogEntry& e : enginesim::sim().log("unrecognised"))
            ADD_FAILURE() << "unrecognised request: " << e.text;
        enginesim::sim().reset();
        Translator::TearDown();
    }
    // A translation of `sql` on the engine and a context of mode 0 bound to it.
    void bind_engine(const std::string& sql, uint32_t flags = 0) {
        SqlTranslationFree(translation);
        translation = SqlTranslationCreate(sql.c_str(), engine, stmt, nullptr);
        ASSERT_NE(translation, nullptr);
        TranslatorContextInit(&context, translation);
        context.flags = flags;
    }
    void add_table(const std::string& name, std::vector<enginesim::Field> fields,
                   bool readable = true) {
        enginesim::Table t;
        t.name = name;
        t.fields = std::move(fields);
        t.readable = readable;
        enginesim::sim().model().tables.push_back(t);
    }
    static enginesim::Field field(const std::string& name, int kind = 22, bool readable = true) {
        enginesim::Field f;
        f.name = name;
        f.kind = kind;
        f.readable = readable;
        return f;
    }
    // The field-rights requests the engine received.
    static std::vector<std::string> requests() {
        std::vector<std::string> out;
        for (const enginesim::LogEntry& e : enginesim::sim().log("text"))
            if (e.text.rfind("_a:='", 0) == 0)
                out.push_back(e.text);
        return out;
    }
    EngineContext* engine = nullptr;
};

} // namespace sql_test
