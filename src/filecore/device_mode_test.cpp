// Reading the mode strings of lDevFopen without a device.
#include "filecore/device_mode.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(DeviceMode, TimeOutsInMillisecondsAndTheirLimits) {
    struct {
        const char* mode;
        bool accepted;
        int in_timeout;
        int out_timeout;
        const char* refused; // the part named when refused
    } cases[] = {
        {"d,intmo=2.5,outtmo=0.001", true, 2500, filecore::kLeastTimeout, ""},
        {"db,intmo=-1.25", true, filecore::kLeastTimeout, filecore::kDefaultTimeout, ""},
        {"d,intmo=2147483.647", true, 2147483647, filecore::kDefaultTimeout, ""},
        // Past what an int of milliseconds holds: refused, never wrapped to another time-out.
        {"d,intmo=2147483.648", false, 0, 0, "intmo"},
        {"dp,outtmo=33333333", false, 0, 0, "outtmo"},
        {"d,outtmo=100000000", false, 0, 0, "outtmo"},
        {"d,intmo=1.2345", false, 0, 0, "intmo"},
    };
    for (const auto& c : cases) {
        filecore::DeviceSettings s;
        filecore::RefusedPart refused;
        ASSERT_EQ(filecore::parse_device_mode(c.mode, s, refused), c.accepted) << c.mode;
        if (c.accepted) {
            EXPECT_EQ(s.in_timeout, c.in_timeout) << c.mode;
            EXPECT_EQ(s.out_timeout, c.out_timeout) << c.mode;
        } else {
            EXPECT_EQ(std::string(refused.text, refused.length), c.refused) << c.mode;
        }
    }
}

} // namespace
