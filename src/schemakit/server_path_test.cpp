#include "schemakit/server_path.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

TEST(ServerPathSplit, LocalAndServerForms) {
    struct Case {
        const char* path;
        int ok;
        ServerPathParts parts; // host, port, protocol, path offsets; host, port, protocol lengths
    };
    const Case cases[] = {
        {"c:\\data", 1, {0, 0, 0, 0, 0, 0, 0}},
        {"", 1, {0, 0, 0, 0, 0, 0, 0}},
        {"|srv|\\data", 1, {1, 0, 0, 5, 3, 0, 0}},
        {"|srv:5580:TCP|x", 1, {1, 5, 10, 14, 3, 4, 3}},
        {"|srv:5580:uDp|x", 1, {1, 5, 10, 14, 3, 4, 3}},
        {"|srv:5580:|x", 1, {1, 5, 10, 11, 3, 4, 0}},
        {"|srv:12345|x", 1, {1, 5, 0, 11, 3, 5, 0}},
        {"|srv:5580:ftp|x", 0, {}},
        {"|srv:5580:tcpx|x", 0, {}},
        {"|srv:123456|x", 0, {}},
        {"||x", 0, {}},
        {"|srv|", 0, {}},
        {"|srv||x", 0, {}},
        {"|srv", 0, {}},
        {"|srv:55", 0, {}},
        {"|srv:55:tcp", 0, {}},
    };
    for (const Case& c : cases) {
        ServerPathParts p;
        std::memset(&p, 0x5A, sizeof p);
        EXPECT_EQ(ServerPathSplit(&p, c.path), c.ok) << c.path;
        EXPECT_EQ(ServerPathSplit(nullptr, c.path), c.ok) << c.path;
        if (!c.ok)
            continue;
        EXPECT_EQ(p.host_offset, c.parts.host_offset) << c.path;
        EXPECT_EQ(p.port_offset, c.parts.port_offset) << c.path;
        EXPECT_EQ(p.protocol_offset, c.parts.protocol_offset) << c.path;
        EXPECT_EQ(p.path_offset, c.parts.path_offset) << c.path;
        EXPECT_EQ(p.host_length, c.parts.host_length) << c.path;
        EXPECT_EQ(p.port_length, c.parts.port_length) << c.path;
        EXPECT_EQ(p.protocol_length, c.parts.protocol_length) << c.path;
    }
    EXPECT_EQ(ServerPathSplit(nullptr, nullptr), 0);
}

TEST(ServerPathSplit, HostLengthLimit) {
    const std::string h63(63, 'h'), h64(64, 'h');
    EXPECT_EQ(ServerPathSplit(nullptr, ("|" + h63 + "|x").c_str()), 1);
    EXPECT_EQ(ServerPathSplit(nullptr, ("|" + h64 + "|x").c_str()), 0);
}

TEST(PathToSystemNativeSeps, SlashesBecomeBackslashesAlsoInPlace) {
    char out[16];
    EXPECT_EQ(PathToSystemNativeSeps(out, "a/b/c"), out);
    EXPECT_STREQ(out, "a\\b\\c");
    char same[] = "/x\\y/";
    EXPECT_STREQ(PathToSystemNativeSeps(same, same), "\\x\\y\\");
    EXPECT_STREQ(PathToSystemNativeSeps(out, nullptr), "");
}

} // namespace
