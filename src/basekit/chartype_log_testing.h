// Test support for the text modules: tests that meet invalid text send the log to a file of
// their own, where the records of the module can be read back by their number.
#pragma once

#include "basekit/diag_log_testing.h"

#include <string>
#include <vector>

namespace chartypetest {

// The texts of the records written with the module's source and number `site` since the
// capture began, each without its source place and without what follows its first line.
inline std::vector<std::string> texts(const logtest::LogCapture& log, int site) {
    std::vector<std::string> out;
    for (const std::string& record : log.records()) {
        std::string body = logtest::body(record);
        if (logtest::place_number(body, "chartype") != site)
            continue;
        std::size_t start = body.find(") ") + 2;
        out.push_back(body.substr(start, body.find("\r\n", start) - start));
    }
    return out;
}

// The number of the module's records since the capture began.
inline size_t count(const logtest::LogCapture& log) {
    size_t n = 0;
    for (const std::string& record : log.records())
        n += logtest::place_number(logtest::body(record), "chartype") >= 0;
    return n;
}

// A fixture whose log goes to a file in the test's own directory.
class Logged : public zt::TempDirTest {
  protected:
    logtest::LogCapture log{tmp};
};

} // namespace chartypetest
