// The sim's file messages against bytes written out by hand from the wire layouts.
#include "testing/simserver/file_talk.h"

#include <gtest/gtest.h>

namespace {

using namespace simserver;

TEST(FileTalkCodec, PieceOfAServerFile) {
    FilePiece p;
    p.descriptor = 0x0401;
    p.data = {'a', 'b', 'c'};
    p.percent = 50;
    p.ack = true;
    const Bytes golden = {0xAB, 0x06, 0x19, 0x00, 0x08, 0x00, 0x00, 0x00, // 1707, 25 bytes, call
                          0x01, 0x04, 0x00, 0x00,                         // descriptor
                          0x00, 0x00,                                     // server error
                          0x00, 0x00, 0x03, 0x00,                         // Buf at 0, 3 bytes
                          50,   1,    0,    0,                            // percent, acks, no data
                          'a',  'b',  'c'};
    EXPECT_EQ(build_file_piece(p, FLAG_PROC_CALL), golden);
}

TEST(FileTalkCodec, HostsAnswersRead) {
    const Bytes ack = {0xAB, 0x06, 0x0D, 0x00, 0x44, 0x00, 0x00, 0x00,
                       0x05, 0x00, 0x00, 0x00, 0x01};
    auto a = parse_piece_ack(ack);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->error_code, 5);
    EXPECT_EQ(a->failed, 1);
    Bytes ret(34, 0);
    const uint8_t head[] = {0xA9, 0x06, 34, 0x00, 0x44, 0x00, 0x00, 0x00};
    std::copy(std::begin(head), std::end(head), ret.begin());
    ret[8] = 0x20; ret[9] = 0x4E;               // size 20000
    ret[16] = 0x10; ret[20] = 0x20;             // the two times
    ret[24] = 0xFF; ret[25] = 0xFF; ret[26] = 0xFF; ret[27] = 0xFF; // Ret -1
    auto r = parse_send_to_server_ret(ret);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->size, 20000);
    EXPECT_EQ(r->write_time, 0x10);
    EXPECT_EQ(r->creation_time, 0x20);
    EXPECT_EQ(r->ret, -1);
    ret.pop_back();
    EXPECT_FALSE(parse_send_to_server_ret(ret));
}

} // namespace
