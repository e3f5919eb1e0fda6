// A GoogleTest fixture over the engine simulator: each test starts with an empty simulator and
// fails when it leaves an "unrecognised" or "fault" entry in the log that it did not expect.
#pragma once
#include "testing/enginesim/enginesim.h"

#include <gtest/gtest.h>

namespace enginesim {

class SimTest : public ::testing::Test {
  protected:
    void SetUp() override { sim().reset(); }
    void TearDown() override {
        for (const LogEntry& e : sim().log()) {
            if (e.kind != "unrecognised" && e.kind != "fault") {
                continue;
            }
            bool expected = false;
            for (const std::string& x : expected_) {
                expected = expected || e.text.find(x) != std::string::npos;
            }
            if (!expected) {
                ADD_FAILURE() << "engine simulator " << e.kind << ": " << e.text;
            }
        }
        sim().reset();
    }
    // Allows unrecognised requests and faults whose text holds `part`.
    void expect_fault(std::string part) { expected_.push_back(std::move(part)); }

  private:
    std::vector<std::string> expected_;
};

} // namespace enginesim
