// The sim's HTTP and FTP messages against bytes written out by hand from the wire layouts.
#include "testing/simserver/inet_talk.h"

#include <gtest/gtest.h>

namespace {

using namespace simserver;

TEST(InetTalkCodec, SettingAndOperation) {
    const Bytes setting = {0x46, 0x0F, 0x11, 0x00, 0x00, 0x00, 0x00, 0x00, // 3910, 17 bytes
                           0x05, 0x00, 0x00, 0x00,                         // totalLen 5
                           0x00, 0x00,                                     // the text at 0
                           'a',  'b',  0x00};
    EXPECT_EQ(build_inet_setting(MSG_SET_INET_URL, 5, "ab"), setting);
    InetOperation op;
    op.verbose = 7;
    op.out_file = 3;
    op.data_size = 100;
    op.nlst = 1;
    const Bytes dir = build_inet_operation(MSG_INET_FTP_DIR, op);
    ASSERT_EQ(dir.size(), 59u);
    EXPECT_EQ(dir[0] | dir[1] << 8, 3937);
    EXPECT_EQ(dir[4], 0x08); // a call
    EXPECT_EQ(dir[8], 7);
    EXPECT_EQ(dir[32], 3);
    EXPECT_EQ(dir[36], 0xFF); // inFile -1
    EXPECT_EQ(dir[44], 100);
    EXPECT_EQ(dir[49], 1);    // noProgress
    EXPECT_EQ(dir[58], 1);    // nlst
    const Bytes get = build_inet_operation(MSG_INET_HTTP_GET, op);
    ASSERT_EQ(get.size(), 54u);
    EXPECT_EQ(get[45], 1); // noProgress follows the nine numbers directly
    const Bytes ret = {0x52, 0x0F, 0x14, 0x00, 0x44, 0x00, 0x00, 0x00, 0x10, 0x27, 0, 0,
                       0,    0,    0,    0,    0xC8, 0x00, 0x00, 0x00};
    auto r = parse_inet_operation_ret(ret);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->file_pos, 10000);
    EXPECT_EQ(r->response_code, 200);
}

} // namespace
