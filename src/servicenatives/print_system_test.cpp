// The printer status word from CUPS's printer-state and printer-state-reasons, as a table over
// the texts CUPS reports (a scheduler cannot be made to report media or toner states).
#include "servicenatives/print_system.h"

#include <gtest/gtest.h>

namespace {

using namespace print_system;

TEST(PrinterStatusWord, FromStateAndReasons) {
    struct Case {
        int state;
        std::vector<std::string> reasons;
        std::uint32_t bits;
    } cases[] = {
        {kStateIdle, {"none"}, 0},
        {kStateProcessing, {"none"}, kProcessing},
        {kStateStopped, {"paused"}, kPaused},
        {kStateStopped, {}, kPaused},
        {kStateStopped, {"paused", "media-jam-error"}, kError | kPaperJam},
        {kStateIdle, {"offline-report"}, kOffline},
        {kStateIdle, {"connecting-to-device"}, kOffline},
        {kStateIdle, {"toner-empty-warning"}, kNoToner},
        {kStateIdle, {"toner-empty-error"}, kNoToner},
        {kStateIdle, {"media-empty"}, kPaperOut},
        {kStateIdle, {"media-jam"}, kPaperJam},
        {kStateIdle, {"door-open-report"}, kDoorOpen},
        {kStateIdle, {"cover-open-warning"}, kDoorOpen},
        {kStateIdle, {"spool-area-full"}, kOutOfMemory},
        {kStateIdle, {"toner-low-warning", "marker-supply-low"}, 0}, // not in the table
        {kStateProcessing, {"media-empty-error", "door-open"}, kProcessing | kPaperOut | kDoorOpen},
        // Only an error stops a queue by a fault: reports and warnings leave it paused.
        {kStateStopped, {"paused", "cups-missing-filter-warning"}, kPaused},
        {kStateStopped, {"cups-missing-filter-warning"}, kPaused},
        {kStateStopped, {"paused", "offline-report"}, kPaused | kOffline},
        {kStateStopped, {"paused", "cups-missing-filter-error"}, kError},
        {kStateStopped, {"paused", "media-jam"}, kError | kPaperJam},
    };
    for (const Case& c : cases) {
        std::string what = std::to_string(c.state);
        for (const auto& r : c.reasons)
            what += " " + r;
        EXPECT_EQ(status_bits(c.state, c.reasons), c.bits) << what;
    }
}

} // namespace
