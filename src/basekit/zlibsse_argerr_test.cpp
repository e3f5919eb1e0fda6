// The bad-argument record of the vector primitives reaches the log at the caller's place.
#include "basekit/diag_log_testing.h"
#include "basekit/zlibsse.h"

#include <gtest/gtest.h>

namespace {

TEST(SseArgErr, WritesOneRecordAtTheCallersPlaceWithStackAndRegisters) {
    zt::TempDir dir;
    logtest::LogCapture log(dir);
    SseArgErr("t/caller/check.cpp", 321, 2, 0x1234);
    SseArgErr("x.cpp", 7, 1, 0xDEADBEEF00000001ull);
    std::string text = log.text();
    // The place without directories, then the text; the call stack follows (flag 1).
    auto at = text.find("check.cpp(321) argNo 2, val 000001234");
    ASSERT_NE(at, std::string::npos) << text;
    EXPECT_NE(text.find("stack :", at), std::string::npos) << text;
    EXPECT_NE(text.find("x.cpp(7) argNo 1, val deadbeef00000001"), std::string::npos) << text;
    // Flags 5 write a register record before each record of the call.
    EXPECT_NE(text.find("rip: "), std::string::npos) << text;
}

} // namespace
