// Test support for the matchers that ignore case: case pairs installed for one test.
#pragma once

#include "basekit/chartab_install.h"

#include <gtest/gtest.h>

#include <stdint.h>
#include <utility>
#include <vector>

namespace patterntest {

// Installs {lower, upper} code-value pairs and removes them again at the end of the scope.
class CasePairs {
  public:
    explicit CasePairs(const std::vector<std::pair<uint32_t, uint32_t>>& pairs) {
        std::vector<CaseCharEntry> lowers, uppers;
        for (auto [l, u] : pairs) {
            lowers.push_back({uint16_t(l), uint8_t(l >> 16), 0});
            uppers.push_back({uint16_t(u), uint8_t(u >> 16), 0});
        }
        EXPECT_EQ(SetCaseTables(int32_t(pairs.size()), lowers.data(), uppers.data()), 0);
    }
    ~CasePairs() { SetCaseTables(0, nullptr, nullptr); }
    CasePairs(const CasePairs&) = delete;
    CasePairs& operator=(const CasePairs&) = delete;
};

} // namespace patterntest
