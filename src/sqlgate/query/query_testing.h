// The fixture of this folder's tests: a QueryObject on an engine context over the engine
// simulator, a ParamSource written for the tests, and readers of the simulator's log.
#pragma once

#include "sqlgate/query/query_internal.h"
#include "sqlgate/sql/sql_testing.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using diag_test::exmaz;
using enginesim::Answer;
using enginesim::Call;
using enginesim::Column;
using enginesim::ResultSet;
using enginesim::Value;

// A ParamSource written for the tests: each visible marker's value, "?" for data at execution.
struct TestParams {
    ParamSource source;
    std::vector<std::string> values;
    std::vector<std::string> outputs; // what output values arrived ("<null>" for none)
};

uint32_t test_value(ParamSource* self, char* dest, int32_t visible, uint32_t request, int16_t) {
    auto* p = reinterpret_cast<TestParams*>(self);
    if ((request & kParamOutput) != 0) {
        p->outputs.push_back(dest != nullptr ? std::string(dest) : "<null>");
        return 0;
    }
    if (visible < 0 || visible >= static_cast<int32_t>(p->values.size()))
        return kParamFailed;
    const std::string& v = p->values[visible];
    if (v == "?")
        return kParamAtExec;
    if (dest != nullptr)
        memcpy(dest, v.data(), v.size());
    return kParamQuote | static_cast<uint32_t>(v.size());
}

int32_t test_spool_text(ParamSource*, const char*, int32_t) { return 0; }

uint32_t test_spool_path(ParamSource*, char* dest) {
    static const char kPath[] = "C:\\\\tmp\\\\spool.txt";
    if (dest != nullptr)
        memcpy(dest, kPath, sizeof kPath - 1);
    return sizeof kPath - 1;
}

class QueryInEngine : public sql_test::EngineTranslator {
  protected:
    void SetUp() override {
        EngineTranslator::SetUp();
        add_table("KONTRAH", {field("NAZWA"), field("MIASTO"), field("NIP")});
        query = QueryCreate(engine, stmt);
        ASSERT_NE(query, nullptr);
        params.source = {test_value, test_spool_text, test_spool_path};
    }
    void TearDown() override {
        QueryDestroy(query);
        EngineTranslator::TearDown();
    }
    // The text and number requests since the last call.
    std::vector<std::string> sent() {
        std::vector<std::string> out;
        for (const enginesim::LogEntry& e : enginesim::sim().log())
            if (e.kind == "text" || e.kind == "number")
                out.push_back(e.text);
        enginesim::sim().clear_log();
        return out;
    }
    static void answer_rows(std::vector<Column> columns) {
        enginesim::sim().set_responder([columns](const Call&) {
            ResultSet r;
            r.columns = columns;
            return Answer::rows(r);
        });
    }
    std::string states() {
        std::string out;
        for (const sql_test::Posted& p : posted())
            out += std::to_string(p.state) + " ";
        return out;
    }
    QueryObject* query = nullptr;
    TestParams params;
};


} // namespace
