// Internet transfers, blobs, automatic reports, conditions, the form system and smart cards:
// each message written out from its layout and held against the check and the builder.
#include <string>
#include <utility>
#include <vector>

#include "basekit/winbytes.h"
#include "catalogue/build.h"
#include "catalogue/proven_wire_testing.h"

namespace {

using wire_proven::Bytes;
using wire_proven::converted;
using wire_proven::Lines;
using wire_proven::seed;
using wire_proven::Wire;

using SettingBuild = void* (*)(int32_t, int32_t, uint32_t*, const char*);
using Checker = bool (*)(const void*, int32_t);

class Transfers : public wire_proven::Proven {};

// The eleven settings: fixed 14 · i32@8 · text@12, the text's offset 0.
TEST_F(Transfers, SettingsShareOneLayout) {
    struct Row {
        uint16_t number;
        SettingBuild build;
        Checker check;
    } rows[] = {
        {3910, MsgBuild_SET_INET_URL_TYPE, MsgCheck_SET_INET_URL_TYPE},
        {3911, MsgBuild_SET_INET_PROXY_TYPE, MsgCheck_SET_INET_PROXY_TYPE},
        {3912, MsgBuild_SET_INET_USER_TYPE, MsgCheck_SET_INET_USER_TYPE},
        {3913, MsgBuild_SET_INET_PASS_TYPE, MsgCheck_SET_INET_PASS_TYPE},
        {3914, MsgBuild_SET_INET_URL_PARAMS_TYPE, MsgCheck_SET_INET_URL_PARAMS_TYPE},
        {3915, MsgBuild_SET_INET_URL_PARAMS2_TYPE, MsgCheck_SET_INET_URL_PARAMS2_TYPE},
        {3916, MsgBuild_SET_INET_CERT_PATH_TYPE, MsgCheck_SET_INET_CERT_PATH_TYPE},
        {3917, MsgBuild_SET_INET_SSL_CERT_TYPE, MsgCheck_SET_INET_SSL_CERT_TYPE},
        {3918, MsgBuild_SET_INET_SSL_KEY_TYPE, MsgCheck_SET_INET_SSL_KEY_TYPE},
        {3919, MsgBuild_SET_INET_SSL_PASSWD_TYPE, MsgCheck_SET_INET_SSL_PASSWD_TYPE},
        {3920, MsgBuild_SET_INET_HEADER_TYPE, MsgCheck_SET_INET_HEADER_TYPE},
    };
    for (const Row& r : rows) {
        Wire w(r.number, 14);
        w.u32(8, 21).u16(12, 0).text(14, "abc");
        uint32_t size = 3;
        built([&] { return r.build(0, 21, &size, "abc"); }, w);
        EXPECT_EQ(size, 3u) << r.number;
        EXPECT_TRUE(r.check(w.data(), w.var(14))) << r.number;
        // A text with no NUL in the area fails the check.
        Wire cut = w;
        cut.b.pop_back();
        cut.u16(2, static_cast<uint16_t>(cut.b.size()));
        EXPECT_FALSE(r.check(cut.data(), cut.var(14))) << r.number;
    }
    seed("inet_set_url", Wire(3910, 14).u32(8, 3).u16(12, 0).text(14, "h:/"));

    // 20000 bytes: 15131 copied with the NUL, the length written back, 15146 in all.
    const std::string url(20000, 'u');
    uint32_t size = 20000;
    built([&] { return MsgBuild_SET_INET_URL_TYPE(0, 20000, &size, url.c_str()); },
          Wire(3910, 14).u32(8, 20000).u16(12, 0).text(14, std::string(15131, 'u')));
    EXPECT_EQ(size, 15131u);
    // A three-byte character that would end past the room stays out whole.
    const std::string wide = std::string(15130, 'a') + "\xFC\x41\x42" + "zz";
    size = 20000;
    built([&] { return MsgBuild_SET_INET_HEADER_TYPE(0, 1, &size, wide.c_str()); },
          Wire(3920, 14).u32(8, 1).u16(12, 0).text(14, std::string(15130, 'a')));
    EXPECT_EQ(size, 15130u);

    // A null text is named even when the size pointer is null too; an empty one is its NUL.
    refused([] { return MsgBuild_SET_INET_PASS_TYPE(0, 0, nullptr, nullptr); },
            "MSG_SET_INET_PASS_TYPE: Pass can not be null");
    size = 0;
    built([&] { return MsgBuild_SET_INET_PASS_TYPE(0, 0, &size, ""); }, Wire(3913, 14).u8(14, 0));
    EXPECT_EQ(size, 0u);
}

Wire transfer(uint16_t number, uint16_t fixed, int ints, const std::vector<uint8_t>& switches) {
    Wire w(number, fixed);
    for (int k = 0; k < ints; ++k)
        w.u32(8 + 4 * k, static_cast<uint32_t>(100 + k));
    for (size_t k = 0; k < switches.size(); ++k)
        w.u8(8 + 4 * ints + k, switches[k]);
    return w;
}

TEST_F(Transfers, GetPutsItsSwitchesFourBytesBeforeTheOthers) {
    // Arguments 7 and 256: a bool is stored as 1 when its low byte is non-zero.
    const std::vector<uint8_t> sw = {1, 0, 1, 0, 1, 1, 0, 0, 1, 0};
    Wire get = transfer(3922, 54, 9, sw);
    built(
        [] {
            return MsgBuild_INET_HTTP_GET_TYPE(0, 100, 101, 102, 103, 104, 105, 106, 107, 108, 1, 0,
                                               7, 0, 1, 1, 256, 0, 1, 0);
        },
        get);
    EXPECT_TRUE(MsgCheck_INET_HTTP_GET_TYPE(get.data(), 0));
    seed("inet_http_get", get);

    using Request = void* (*)(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                              int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                              int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t);
    struct Row {
        uint16_t number;
        Request build;
        Checker check;
    } rows[] = {{3930, MsgBuild_INET_HTTP_POST_TYPE, MsgCheck_INET_HTTP_POST_TYPE},
                {3932, MsgBuild_INET_HTTP_PUT_TYPE, MsgCheck_INET_HTTP_PUT_TYPE},
                {3933, MsgBuild_INET_HTTP_DELETE_TYPE, MsgCheck_INET_HTTP_DELETE_TYPE},
                {3934, MsgBuild_INET_HTTP_OPTIONS_TYPE, MsgCheck_INET_HTTP_OPTIONS_TYPE},
                {3935, MsgBuild_INET_FTP_PUT_TYPE, MsgCheck_INET_FTP_PUT_TYPE},
                {3936, MsgBuild_INET_FTP_GET_TYPE, MsgCheck_INET_FTP_GET_TYPE}};
    for (const Row& r : rows) {
        Wire w = transfer(r.number, 58, 10, sw);
        built(
            [&] {
                return r.build(0, 100, 101, 102, 103, 104, 105, 106, 107, 108, 109, 1, 0, 1, 0, 1,
                               1, 0, 0, 1, 0);
            },
            w);
        EXPECT_TRUE(r.check(w.data(), 0)) << r.number;
    }
    std::vector<uint8_t> dir_sw = sw;
    dir_sw.push_back(1);
    Wire dir = transfer(3937, 59, 10, dir_sw);
    built(
        [] {
            return MsgBuild_INET_FTP_DIR_TYPE(0, 100, 101, 102, 103, 104, 105, 106, 107, 108, 109,
                                              1, 0, 1, 0, 1, 1, 0, 0, 1, 0, 5);
        },
        dir);
    EXPECT_TRUE(MsgCheck_INET_FTP_DIR_TYPE(dir.data(), 0));
    seed("inet_ftp_dir", dir);

    // Byte 46 is toFile of a GET but part of an i32 of a POST; byte 50 the other way round.
    Wire post = transfer(3930, 58, 10, std::vector<uint8_t>(10, 0));
    post.u8(46, 2);
    EXPECT_TRUE(MsgCheck_INET_HTTP_POST_TYPE(post.data(), 0));
    post.u8(50, 2);
    Wire bad_get = transfer(3922, 54, 9, std::vector<uint8_t>(10, 0));
    bad_get.u8(46, 2).u8(53, 3);
    bad_get.u8(54, 0); // one byte of variable data besides
    const Lines got = lines_of([&] {
        EXPECT_FALSE(MsgCheck_INET_HTTP_POST_TYPE(post.data(), 0));
        EXPECT_FALSE(MsgCheck_INET_HTTP_GET_TYPE(bad_get.data(), bad_get.var(54)));
    });
    EXPECT_EQ(got, (Lines{"MSG_INET_HTTP_POST_TYPE: toFile invalid Bool value 2",
                          "MSG_INET_HTTP_GET_TYPE: toFile invalid Bool value 2",
                          "MSG_INET_HTTP_GET_TYPE: isSSLPasswd invalid Bool value 3",
                          "MSG_INET_HTTP_GET_TYPE: - incorrect message size"}));
}

TEST_F(Transfers, RepliesCarryAPositionAndAResult) {
    using Reply = void* (*)(int32_t, int64_t, int32_t);
    struct Row {
        uint16_t number;
        Reply build;
        Checker check;
    } rows[] = {{3922, MsgBuild_INET_HTTP_GET_RET_TYPE, MsgCheck_INET_HTTP_GET_RET_TYPE},
                {3930, MsgBuild_INET_HTTP_POST_RET_TYPE, MsgCheck_INET_HTTP_POST_RET_TYPE},
                {3932, MsgBuild_INET_HTTP_PUT_RET_TYPE, MsgCheck_INET_HTTP_PUT_RET_TYPE},
                {3933, MsgBuild_INET_HTTP_DELETE_RET_TYPE, MsgCheck_INET_HTTP_DELETE_RET_TYPE},
                {3934, MsgBuild_INET_HTTP_OPTIONS_RET_TYPE, MsgCheck_INET_HTTP_OPTIONS_RET_TYPE},
                {3935, MsgBuild_INET_FTP_PUT_RET_TYPE, MsgCheck_INET_FTP_PUT_RET_TYPE},
                {3936, MsgBuild_INET_FTP_GET_RET_TYPE, MsgCheck_INET_FTP_GET_RET_TYPE},
                {3937, MsgBuild_INET_FTP_DIR_RET_TYPE, MsgCheck_INET_FTP_DIR_RET_TYPE}};
    for (const Row& r : rows) {
        // Answering a synchronous call: the reply flag and FLAG_PROC_RET.
        Wire w(r.number, 20, 0x44);
        w.u64(8, 0x123456789ull).u32(16, static_cast<uint32_t>(-7));
        built([&] { return r.build(PFLAG_PROC_RET, 0x123456789ll, -7); }, w);
        EXPECT_TRUE(r.check(w.data(), 0)) << r.number;
    }
    Wire pos(3922, 20, 0x44);
    pos.u64(8, ~0ull).u32(16, 0);
    EXPECT_TRUE(MsgCheck_INET_HTTP_GET_RET_TYPE(pos.data(), 0));
    seed("inet_http_get_ret", pos);
}

TEST_F(Transfers, DataPiecesHoldAtMost15130Bytes) {
    using Piece = void* (*)(int32_t, int32_t, uint32_t*, const void*);
    struct Row {
        uint16_t number;
        Piece build;
        Checker check;
    } rows[] = {{3923, MsgBuild_INET_VERBOSE_DATA_TYPE, MsgCheck_INET_VERBOSE_DATA_TYPE},
                {3925, MsgBuild_INET_HEADER_DATA_TYPE, MsgCheck_INET_HEADER_DATA_TYPE},
                {3927, MsgBuild_INET_DATA_DATA_TYPE, MsgCheck_INET_DATA_DATA_TYPE}};
    std::string data(20000, '\0');
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>(i * 7);
    for (const Row& r : rows) {
        // The pieces of a stream may wait: FLAG_CAN_BE_DELAYED.
        Wire full(r.number, 16, 0x100);
        full.u32(8, 20000).u16(12, 0).u16(14, 15130).raw(16, data.substr(0, 15130));
        uint32_t size = 20000;
        built([&] { return r.build(PFLAG_CAN_BE_DELAYED, 20000, &size, data.data()); }, full);
        EXPECT_EQ(size, 15130u);
        EXPECT_EQ(full.b.size(), 15146u);
        EXPECT_TRUE(r.check(full.data(), full.var(16))) << r.number;

        Wire empty(r.number, 16);
        empty.u32(8, 0);
        size = 0;
        built([&] { return r.build(0, 0, &size, data.data()); }, empty);
        EXPECT_TRUE(r.check(empty.data(), 0)) << r.number;
        EXPECT_FALSE(r.check(empty.u8(16, 0).data(), 1)) << r.number;
        if (r.number == 3927)
            seed("inet_data_15130", full);
    }
    const Lines got = lines();
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0], "MSG_INET_VERBOSE_DATA_TYPE: - incorrect message size");

    // The strided forms: stride 1 is the plain message, 2 takes every second byte, 0 is refused
    // before the size pointer is looked at.
    uint32_t size = 4;
    Wire one(3925, 16);
    one.u32(8, 4).u16(12, 0).u16(14, 4).raw(16, data.substr(0, 4));
    built([&] { return MsgBuildStrided_INET_HEADER_DATA_TYPE(0, 4, &size, data.data(), 1); }, one);
    size = 3;
    Wire every2(3927, 16);
    every2.u32(8, 3).u16(12, 0).u16(14, 3).raw(16, std::string{data[0], data[2], data[4]});
    built([&] { return MsgBuildStrided_INET_DATA_DATA_TYPE(0, 3, &size, data.data(), 2); }, every2);
    refused([&] { return MsgBuildStrided_INET_HEADER_DATA_TYPE(0, 4, nullptr, data.data(), 0); },
            "MSG_INET_HEADER_DATA_TYPE: buf wrong entry size");
}

TEST_F(Transfers, ErrorsAndHeaderOnlyMessages) {
    uint32_t size = 0;
    Wire empty(3929, 18);
    empty.u32(8, 1).u32(12, 2).u16(16, 0).u8(18, 0);
    built([&] { return MsgBuild_INET_ERROR_TYPE(0, 1, 2, &size, "where"); }, empty);
    EXPECT_EQ(empty.b.size(), 19u);
    EXPECT_TRUE(MsgCheck_INET_ERROR_TYPE(empty.data(), 1));
    seed("inet_error", Wire(3929, 18).u32(8, 3).u32(12, 4).u16(16, 0).text(18, "here"));

    const std::string where(20000, 'w');
    size = 20000;
    built([&] { return MsgBuild_INET_ERROR_TYPE(0, 1, 2, &size, where.c_str()); },
          Wire(3929, 18).u32(8, 1).u32(12, 2).u16(16, 0).text(18, std::string(15127, 'w')));
    EXPECT_EQ(size, 15127u);

    built([] { return MsgBuild_INET_HEADER_ADD_TYPE(0); }, Wire(3921, 8));
    built([] { return MsgBuild_INET_ERROR_RET_TYPE(PFLAG_PROC_RET); }, Wire(3929, 8, 0x44));
    Wire add(3921, 8), ret(3929, 8, 0x44);
    EXPECT_TRUE(MsgCheck_INET_HEADER_ADD_TYPE(add.data(), 0));
    EXPECT_TRUE(MsgCheck_INET_ERROR_RET_TYPE(ret.data(), 0));
    add.u8(8, 0);
    ret.u8(8, 0);
    const Lines got = lines_of([&] {
        EXPECT_FALSE(MsgCheck_INET_HEADER_ADD_TYPE(add.data(), 1));
        EXPECT_FALSE(MsgCheck_INET_ERROR_RET_TYPE(ret.data(), 1));
    });
    EXPECT_EQ(got, (Lines{"MSG_INET_HEADER_ADD_TYPE: - incorrect message size",
                          "MSG_INET_ERROR_RET_TYPE: - incorrect message size"}));
}

class Blobs : public wire_proven::Proven {};

TEST_F(Blobs, ResultAndErrorCodes) {
    for (int32_t v : {-1, 0, 1, -2, 2}) {
        Wire w(6003, 12, 0x40);
        w.u32(8, static_cast<uint32_t>(v));
        EXPECT_EQ(MsgCheck_BLOB_EDIT_RET_TYPE(w.data(), 0), v >= -1 && v <= 1) << v;
    }
    for (uint32_t e : {0u, 7u, 8u, 0xFFFFFFFFu}) {
        Wire w(6000, 22, 0x40);
        w.u64(8, 99).u32(16, e).u8(20, 1).u8(21, 0xEE);
        EXPECT_EQ(MsgCheck_BLOB_COPY_REQ_RET_TYPE(w.data(), 0), e <= 7) << e;
        if (e == 7)
            seed("blob_copy_req_ret", w);
    }
    EXPECT_EQ(lines(), (Lines{"MSG_BLOB_EDIT_RET_TYPE: resultCode invalid value -2",
                              "MSG_BLOB_EDIT_RET_TYPE: resultCode invalid value 2",
                              "MSG_BLOB_COPY_REQ_RET_TYPE: ErrorCode invalid value 8",
                              "MSG_BLOB_COPY_REQ_RET_TYPE: ErrorCode invalid value -1"}));

    built([] { return MsgBuild_BLOB_EDIT_RET_TYPE(0, -1); },
          Wire(6003, 12, 0x40).u32(8, 0xFFFFFFFFu));
    refused([] { return MsgBuild_BLOB_EDIT_RET_TYPE(0, 2); },
            "MSG_BLOB_EDIT_RET_TYPE: resultCode invalid value 2");
    refused([] { return MsgBuild_BLOB_EDIT_RET_TYPE(0, -2); },
            "MSG_BLOB_EDIT_RET_TYPE: resultCode invalid value -2");
    // The last byte is the low byte of its argument, unchanged.
    built([] { return MsgBuild_BLOB_COPY_REQ_RET_TYPE(PFLAG_PROC_RET, -5, 7, 1, 0x1EE); },
          Wire(6000, 22, 0x44).u64(8, static_cast<uint64_t>(-5)).u32(16, 7).u8(20, 1).u8(21, 0xEE));
    refused([] { return MsgBuild_BLOB_COPY_REQ_RET_TYPE(0, 0, 8, 0, 0); },
            "MSG_BLOB_COPY_REQ_RET_TYPE: ErrorCode invalid value 8");
}

TEST_F(Blobs, HeaderIdAndChunks) {
    const int8_t id[] = {-128, -1, 0, 127, 9, 9, 9, 9};
    Wire header(6006, 24);
    header.u32(8, 1).u32(12, 2).raw(16, std::string("\x80\xFF\x00\x7F", 4)).u32(20, 3);
    built([&] { return MsgBuild_BLOB_HEADER_DATA_TYPE(0, 1, 2, 4, id, 3); }, header);
    EXPECT_TRUE(MsgCheck_BLOB_HEADER_DATA_TYPE(header.data(), 0));
    seed("blob_header_data", header);
    for (uint32_t n : {3u, 5u})
        refused([&] { return MsgBuild_BLOB_HEADER_DATA_TYPE(0, 1, 2, n, id, 3); },
                "MSG_BLOB_HEADER_DATA_TYPE: size Id must be 4");
    refused([&] { return MsgBuild_BLOB_HEADER_DATA_TYPE(0, 1, 2, 4, nullptr, 3); },
            "MSG_BLOB_HEADER_DATA_TYPE: Id can not be null");
    refused([&] { return MsgBuildStrided_BLOB_HEADER_DATA_TYPE(0, 1, 2, 4, id, 0, 3); },
            "MSG_BLOB_HEADER_DATA_TYPE: Id wrong entry size");
    built(
        [&] { return MsgBuildStrided_BLOB_HEADER_DATA_TYPE(0, 1, 2, 4, id, 2, 3); },
        Wire(6006, 24).u32(8, 1).u32(12, 2).raw(16, std::string("\x80\x00\x09\x09", 4)).u32(20, 3));

    // Buf is the whole variable area: offset 0, at most 15146 - 24 bytes.
    using Chunk = void* (*)(int32_t, int32_t, int32_t, int32_t, uint32_t*, const void*);
    const std::string data(16000, 'b');
    for (auto [number, build] : {std::pair<uint16_t, Chunk>{6008, MsgBuild_BLOB_CHUNK_DATA_TYPE},
                                 std::pair<uint16_t, Chunk>{6011, MsgBuild_BLOB_SEND_DATA_TYPE}}) {
        uint32_t size = 16000;
        Wire w(number, 24);
        w.u32(8, 1).u32(12, 2).u32(16, 3).u16(20, 0).u16(22, 15122).raw(24, data.substr(0, 15122));
        built([&] { return build(0, 1, 2, 3, &size, data.data()); }, w);
        EXPECT_EQ(size, 15122u);
        EXPECT_EQ(w.b.size(), 15146u);
    }
    Wire chunk(6008, 24);
    chunk.u32(8, 1).u32(12, 2).u32(16, 3).u16(20, 0).u16(22, 3).raw(24, "abc");
    EXPECT_TRUE(MsgCheck_BLOB_CHUNK_DATA_TYPE(chunk.data(), 3));
    seed("blob_chunk_data", chunk);
}

class Reports : public wire_proven::Proven {};

// 7013: the record's fields flat, then two pad bytes; the texts behind byte 31.
Wire common_params() {
    Wire w(7013, 32);
    w.u32(8, 9).u32(12, 0xF7FBF).u32(16, 0x30001).u32(20, 0x3EBF).u16(24, 0).u16(26, 1);
    w.u8(28, 78).u8(29, 0xAB).u8(32, 0).u8(33, 0);
    return w;
}

TEST_F(Reports, CommonParamsAreARecordPaddedToFour) {
    Wire w = common_params();
    EXPECT_EQ(w.b.size(), 34u);
    built(
        [] {
            return MsgBuild_AUTOREP_COMMON_PARAMS_READ_TYPE(0, 9, 0xF7FBF, 0x30001, 0x3EBF, "", "",
                                                            78, 0x1AB);
        },
        w);
    EXPECT_TRUE(MsgCheck_AUTOREP_COMMON_PARAMS_READ_TYPE(w.data(), 2));
    seed("autorep_common_params", w);

    struct Bad {
        uint32_t out, layout, params, style;
        const char* text;
    } bad[] = {{0x40, 0, 0, 0, "AutorepOutForm invalid value 64"},
               {0, 2, 0, 0, "AutorepLayout invalid value 2"},
               {0, 0, 0x40, 0, "AutorepParams invalid value 64"},
               {0, 0, 0, 65, "AutorepFontStyle invalid value 65"}};
    for (const Bad& b : bad)
        refused(
            [&] {
                return MsgBuild_AUTOREP_COMMON_PARAMS_READ_TYPE(0, 0, b.out, b.layout, b.params, "",
                                                                "", b.style, 0);
            },
            std::string("MSG_AUTOREP_COMMON_PARAMS_READ_TYPE: AutorepCommonParams_") + b.text);
}

TEST_F(Reports, CommonParamsChecksNameTheRecordsFields) {
    // 7013 at +12/+16/+20/+28, 7008 at +20/+24/+28/+36 (a 7008 without rows or texts but three
    // empty ones).
    Wire dialog(7008, 44);
    dialog.u16(12, 0).u16(14, 0).u16(32, 0).u16(34, 1).u16(40, 2).raw(44, std::string(3, '\0'));
    struct Field {
        int at7013, at7008;
        uint32_t value;
        bool passes;
    } fields[] = {{28, 36, 66, true},      {28, 36, 73, true},      {28, 36, 74, true},
                  {28, 36, 0, true},       {28, 36, 98, false},     {12, 20, 0x40, false},
                  {12, 20, 0x8000, false}, {16, 24, 0x10001, true}, {16, 24, 2, false},
                  {20, 28, 0x40, false},   {12, 20, 0xF7FBF, true}};
    for (const Field& f : fields) {
        Wire a = common_params();
        Wire b = dialog;
        const size_t width = f.at7013 == 28 ? 1 : 4;
        a.put(f.at7013, f.value, width);
        b.put(f.at7008, f.value, width);
        EXPECT_EQ(MsgCheck_AUTOREP_COMMON_PARAMS_READ_TYPE(a.data(), 2), f.passes) << f.value;
        EXPECT_EQ(MsgCheck_AUTOREP_DIALOG_ACTION_TYPE(b.data(), 3), f.passes) << f.value;
    }
    const Lines got = lines();
    ASSERT_EQ(got.size(), 10u);
    EXPECT_EQ(got[0],
              "MSG_AUTOREP_COMMON_PARAMS_READ_TYPE: AutorepCommonParams.AutorepFontStyle invalid "
              "value 98");
    EXPECT_EQ(got[1],
              "MSG_AUTOREP_DIALOG_ACTION_TYPE: AutorepCommonParams.AutorepFontStyle invalid value "
              "98");
    EXPECT_EQ(got[3],
              "MSG_AUTOREP_DIALOG_ACTION_TYPE: AutorepCommonParams.AutorepOutForm invalid value "
              "64");
    EXPECT_EQ(got[6], "MSG_AUTOREP_COMMON_PARAMS_READ_TYPE: AutorepCommonParams.AutorepLayout "
                      "invalid value 2");
    EXPECT_EQ(got[9], "MSG_AUTOREP_DIALOG_ACTION_TYPE: AutorepCommonParams.AutorepParams invalid "
                      "value 64");
}

int g_conversions;
char* counting_convert(const char* text) {
    ++g_conversions;
    return WindowsToZorvaString(text);
}

TEST_F(Reports, DialogActionPlacesTheTableThenItsTextsThenTheOthers) {
    const int32_t ids[] = {5, -1};
    const int16_t lens[] = {10, -3};
    const char* titles[] = {"A", "BC"};
    const uint8_t sums[] = {1, 0x80};
    Wire w(7008, 44);
    w.u32(8, 3).u16(12, 0).u16(14, 2).u32(16, 6).u32(20, 1).u32(24, 0x10000).u32(28, 2);
    w.u16(32, 29).u16(34, 31).u8(36, 66).u8(37, 0xC1).u16(40, 33).u8(42, 4).u8(43, 1);
    w.u32(44, 5).u16(48, 10).u16(50, 24).u8(52, 1);               // row 0 at 44
    w.u32(56, 0xFFFFFFFFu).u16(60, 0xFFFD).u16(62, 26).u8(64, 1); // row 1 at 56
    w.text(68, "A").text(70, "BC").text(73, "F").text(75, "T").text(77, "N");
    ASSERT_EQ(w.b.size(), 79u);
    built(
        [&] {
            return MsgBuild_AUTOREP_DIALOG_ACTION_TYPE(0, 3, 2, ids, lens, titles, sums, 6, 1,
                                                       0x10000, 2, "F", "T", 66, 0xC1, "N", 4, 1);
        },
        w);
    EXPECT_TRUE(MsgCheck_AUTOREP_DIALOG_ACTION_TYPE(w.data(), w.var(44)));
    seed("autorep_dialog_action", w);

    Wire bad = w;
    bad.u8(64, 2).u8(42, 5);
    const Lines got = lines_of(
        [&] { EXPECT_FALSE(MsgCheck_AUTOREP_DIALOG_ACTION_TYPE(bad.data(), bad.var(44))); });
    EXPECT_EQ(got,
              (Lines{"MSG_AUTOREP_DIALOG_ACTION_TYPE: AutorepAddedFields[1].AutoSum invalid Bool "
                     "value 2",
                     "MSG_AUTOREP_DIALOG_ACTION_TYPE: Ret invalid value 5"}));
    refused(
        [&] {
            return MsgBuild_AUTOREP_DIALOG_ACTION_TYPE(0, 3, 2, ids, lens, titles, sums, 6, 1,
                                                       0x10000, 2, "F", "T", 66, 0xC1, "N", 5, 1);
        },
        "MSG_AUTOREP_DIALOG_ACTION_TYPE: Ret invalid value 5");

    // With empty texts 1161 rows fit, 1162 do not; past 1258 rows the table alone is too big
    // and no text is looked at.
    const size_t most = 1300;
    std::vector<int32_t> many_ids(most, 1);
    std::vector<int16_t> many_lens(most, 2);
    std::vector<const char*> many_titles(most, "");
    std::vector<uint8_t> many_sums(most, 0);
    auto action = [&](uint32_t rows, int32_t flags) {
        return MsgBuild_AUTOREP_DIALOG_ACTION_TYPE(
            flags, 0, rows, many_ids.data(), many_lens.data(), many_titles.data(), many_sums.data(),
            0, 0, 0, 0, "", "", 0, 0, "", 0, 0);
    };
    void* m = action(1161, 0);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(wire_proven::bytes_of(m).size(), 15140u);
    Afree(m);
    catalogue::set_build_hooks(nullptr, counting_convert);
    g_conversions = 0;
    refused([&] { return action(1162, PFLAG_WINDOWS_CP); },
            "MSG_AUTOREP_DIALOG_ACTION_TYPE: message size to big");
    EXPECT_GT(g_conversions, 1000);
    g_conversions = 0;
    refused([&] { return action(1259, PFLAG_WINDOWS_CP); },
            "MSG_AUTOREP_DIALOG_ACTION_TYPE: message size to big");
    EXPECT_EQ(g_conversions, 0);
    catalogue::set_build_hooks(nullptr, nullptr);
}

TEST_F(Reports, FieldDataTypesAndTheBytesCarriedUnchanged) {
    for (uint32_t t : {0u, 19u, 20u, 30u, 31u, 32u, 33u, 34u, 35u, 36u, 37u, 38u, 40u, 41u}) {
        const bool ok =
            (t >= 20 && t <= 30) || t == 32 || t == 33 || t == 36 || (t >= 38 && t <= 40);
        void* a = MsgBuild_AUTOREP_FIELD_TO_ADD_DATA_TYPE(0, 0, 0, 0, 0, 0, "f", 0, 0, 0, t, 0);
        void* b = MsgBuild_AUTOREP_ADDED_FIELD_DATA_TYPE(0, 0, 0, 0, 0, 0, 0, 0, "d", "f", t, 1, 0);
        EXPECT_EQ(a != nullptr, ok) << t;
        EXPECT_EQ(b != nullptr, ok) << t;
        Afree(a);
        Afree(b);
    }
    refused(
        [] {
            return MsgBuild_AUTOREP_ADDED_FIELD_DATA_TYPE(0, 0, 0, 0, 0, 0, 0, 0, "d", "f", 20, 2,
                                                          0);
        },
        "MSG_AUTOREP_ADDED_FIELD_DATA_TYPE: AutoSum invalid value 2");

    // 7004 as written: Type at 34, AutoSum at 35 (a value rule, not a Bool).
    Wire added(7004, 37);
    added.u16(30, 0).u16(32, 2).text(37, "d").text(39, "f").u8(34, 20).u8(35, 1);
    EXPECT_TRUE(MsgCheck_AUTOREP_ADDED_FIELD_DATA_TYPE(added.data(), 4));
    seed("autorep_added_field", added);
    added.u8(35, 2);
    Wire to_add(7003, 38);
    to_add.u16(28, 0).text(38, "f").u8(36, 0);
    const Lines got = lines_of([&] {
        EXPECT_FALSE(MsgCheck_AUTOREP_ADDED_FIELD_DATA_TYPE(added.data(), 4));
        EXPECT_FALSE(MsgCheck_AUTOREP_FIELD_TO_ADD_DATA_TYPE(to_add.data(), 2));
    });
    EXPECT_EQ(got, (Lines{"MSG_AUTOREP_ADDED_FIELD_DATA_TYPE: AutoSum invalid value 2",
                          "MSG_AUTOREP_FIELD_TO_ADD_DATA_TYPE: Type invalid value 0"}));

    built([] { return MsgBuild_AUTOREP_CONSTRUCTOR_TYPE(0, "S", 0x1C3); },
          Wire(7001, 11).u16(8, 0).u8(10, 0xC3).text(11, "S"));
    built([] { return MsgBuild_AUTOREP_EXECUTE_TYPE(0, 4, "S", -1); },
          Wire(7014, 15).u32(8, 4).u16(12, 0).u8(14, 0xFF).text(15, "S"));
}

class Conditions : public wire_proven::Proven {};

TEST_F(Conditions, FieldTypesAndPatternOperators) {
    // 2975: two empty texts at 0 and 1, Type at 25; 2976: four at 0..3, Type at 28.
    Wire to_add(2975, 26);
    to_add.u16(20, 0).u16(22, 1).raw(26, std::string(2, '\0'));
    Wire added(2976, 35);
    added.u16(20, 0).u16(22, 1).u16(24, 2).u16(26, 3).raw(35, std::string(4, '\0'));
    for (uint8_t t : {0, 20, 30, 31, 32, 33, 34, 35, 36, 37, 38, 40, 41}) {
        const bool listed =
            (t >= 20 && t <= 30) || t == 32 || t == 33 || t == 36 || (t >= 38 && t <= 40);
        EXPECT_EQ(MsgCheck_COND_TO_ADD_FIELD_DATA_TYPE(to_add.u8(25, t).data(), 2), listed) << +t;
        EXPECT_EQ(MsgCheck_COND_ADDED_FIELD_DATA_TYPE(added.u8(28, t).data(), 4), listed || t == 0)
            << +t;
    }
    added.u8(28, 20);
    seed("cond_added_field", added);
    const Lines got = lines_of([&] {
        EXPECT_TRUE(MsgCheck_COND_ADDED_FIELD_DATA_TYPE(added.u8(32, 10).data(), 4));
        EXPECT_FALSE(MsgCheck_COND_ADDED_FIELD_DATA_TYPE(added.u8(32, 7).data(), 4));
    });
    EXPECT_EQ(got, Lines{"MSG_COND_ADDED_FIELD_DATA_TYPE: PatternOperator invalid value 7"});

    // The builders test Type only once the texts are placed.
    const std::string name(15119, 'n');
    refused(
        [&] { return MsgBuild_COND_TO_ADD_FIELD_DATA_TYPE(0, 0, 0, 0, name.c_str(), "", 0, 0); },
        "MSG_COND_TO_ADD_FIELD_DATA_TYPE: message size to big");
    refused([&] { return MsgBuild_COND_TO_ADD_FIELD_DATA_TYPE(0, 0, 0, 0, "n", "", 0, 0); },
            "MSG_COND_TO_ADD_FIELD_DATA_TYPE: Type invalid value 0");
    refused(
        [&] {
            return MsgBuild_COND_ADDED_FIELD_DATA_TYPE(0, 0, 0, 0, "a", "b", "c", "d", 1, 0, 0, 0,
                                                       0, 0, 0);
        },
        "MSG_COND_ADDED_FIELD_DATA_TYPE: Type invalid value 1");
}

// 2981 with two rows: the table at 20, CondNameTxt, both PatternValue texts, both CompareValue
// texts.
Wire edited_condition() {
    Wire w(2981, 20);
    w.u32(8, 11).u16(12, 48).u16(14, 0).u16(16, 2).u8(18, 4).u8(19, 0x9C);
    w.u64(20, 0x3FF8000000000000ull).u32(28, 1).u16(32, 50).u16(34, 54);
    w.u8(36, 6).u8(37, 10).u8(38, 1).u8(39, 2).u8(40, 1);
    w.u64(44, 0xC000000000000000ull).u32(52, 2).u16(56, 52).u16(58, 56);
    w.text(68, "C").text(70, "p").text(72, "q").text(74, "x").text(76, "");
    return w;
}

TEST_F(Conditions, EditedConditionLayoutAndChecks) {
    Wire w = edited_condition();
    ASSERT_EQ(w.b.size(), 77u);
    const double sizes[] = {1.5, -2.0};
    const int32_t ids[] = {1, 2};
    const char* patterns[] = {"p", "q"};
    const char* compares[] = {"x", ""};
    const uint8_t co[] = {6, 0}, po[] = {10, 0}, cs[] = {1, 0}, vc[] = {2, 0}, lg[] = {1, 0};
    built(
        [&] {
            return MsgBuild_COND_EDIT_EXECDLG_CALL_TYPE(0, 11, "C", 2, sizes, ids, patterns,
                                                        compares, co, po, cs, vc, lg, 4, 0x9C);
        },
        w);
    EXPECT_TRUE(MsgCheck_COND_EDIT_EXECDLG_CALL_TYPE(w.data(), w.var(20)));
    seed("cond_edit_execdlg_call", w);

    Wire bad = w;
    bad.u8(61, 7); // row 1's PatternOperator
    Wire ret5 = w;
    ret5.u8(18, 5);
    const Lines got = lines_of([&] {
        EXPECT_FALSE(MsgCheck_COND_EDIT_EXECDLG_CALL_TYPE(bad.data(), bad.var(20)));
        EXPECT_FALSE(MsgCheck_COND_EDIT_EXECDLG_CALL_TYPE(ret5.data(), ret5.var(20)));
    });
    EXPECT_EQ(got, (Lines{"MSG_COND_EDIT_EXECDLG_CALL_TYPE: Fileds[1].PatternOperator invalid "
                          "value 7",
                          "MSG_COND_EDIT_EXECDLG_CALL_TYPE: Ret invalid value 5"}));
}

TEST_F(Conditions, EditedConditionBuilderOrder) {
    const size_t most = 600;
    std::vector<double> sizes(most, 0.0);
    std::vector<int32_t> ids(most, 0);
    std::vector<const char*> texts(most, "");
    std::vector<uint8_t> co(most, 0), po(most, 0), cs(most, 0), vc(most, 0), lg(most, 0);
    auto call = [&](uint32_t rows, uint32_t ret) {
        return MsgBuild_COND_EDIT_EXECDLG_CALL_TYPE(
            0, 0, "", rows, sizes.data(), ids.data(), texts.data(), texts.data(), co.data(),
            po.data(), cs.data(), vc.data(), lg.data(), ret, 0);
    };
    void* m = call(581, 4);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(wire_proven::bytes_of(m).size(), 15127u);
    Afree(m);
    // Byte columns are tested after the texts: a bad row does not hide the overflow.
    po[0] = 7;
    refused([&] { return call(582, 0); }, "MSG_COND_EDIT_EXECDLG_CALL_TYPE: message size to big");
    refused([&] { return call(2, 0); },
            "MSG_COND_EDIT_EXECDLG_CALL_TYPE: Fileds_PatternOperator[0] invalid value 7");
    po[0] = 10;
    // Column by column: CompareOperator of row 3 before Logic of row 0; Ret last.
    co[3] = 7;
    lg[0] = 2;
    refused([&] { return call(4, 5); },
            "MSG_COND_EDIT_EXECDLG_CALL_TYPE: Fileds_CompareOperator[3] invalid value 7");
    co[3] = 0;
    lg[0] = 1;
    refused([&] { return call(4, 5); }, "MSG_COND_EDIT_EXECDLG_CALL_TYPE: Ret invalid value 5");
}

class Cards : public wire_proven::Proven {};

TEST_F(Cards, FormSystemAnswer) {
    Wire w(5003, 11, 0x44);
    w.u16(8, 0).u8(10, 1).text(11, "12,5");
    built([] { return MsgBuild_FORMSYS_DATA_RET_TYPE(PFLAG_PROC_RET, "12,5", 1); }, w);
    EXPECT_TRUE(MsgCheck_FORMSYS_DATA_RET_TYPE(w.data(), 5));
    seed("formsys_data_ret", w);
    Wire init(5003, 11);
    MsgInit_FORMSYS_DATA_RET_TYPE(init.b.data());
    EXPECT_EQ(init.b[4], 0x40);
}

TEST_F(Cards, ByteTablesAlignOnTheMessage) {
    const int8_t der[] = {1, 2, 3, 4, 5};
    const int8_t err[] = {-1, 2};
    // 5008 reply (fixed 17): both tables at offset 3 (message offset 20).
    Wire none(5008, 17, 0x44);
    none.u16(8, 3).u16(10, 0).u16(12, 3).u16(14, 0).u8(19, 0);
    built(
        [&] {
            return MsgBuild_FIND_CERTIFICATE_WITH_SHA1_RET_TYPE(PFLAG_PROC_RET, 0, der, 0, err, 0);
        },
        none);
    EXPECT_EQ(none.b.size(), 20u);
    Wire five(5008, 17, 0x44);
    five.u16(8, 3).u16(10, 5).u16(12, 11).u16(14, 2).u8(16, 1).raw(20, "\1\2\3\4\5");
    five.raw(28, "\xFF\x02");
    built(
        [&] {
            return MsgBuild_FIND_CERTIFICATE_WITH_SHA1_RET_TYPE(PFLAG_PROC_RET, 5, der, 2, err, 1);
        },
        five);
    EXPECT_TRUE(MsgCheck_FIND_CERTIFICATE_WITH_SHA1_RET_TYPE(none.data(), 3));
    EXPECT_TRUE(MsgCheck_FIND_CERTIFICATE_WITH_SHA1_RET_TYPE(five.data(), five.var(17)));
    seed("find_certificate_ret", five);

    // 5006 reply: the text, declared first, after both tables.
    Wire empty(5006, 19, 0x44);
    empty.u16(8, 1).u16(10, 1).u16(12, 0).u16(14, 1).u16(16, 0).u8(18, 1).text(20, "ID");
    built(
        [&] { return MsgBuild_LINK_SMART_CARD_RET_TYPE(PFLAG_PROC_RET, "ID", 0, der, 0, err, 1); },
        empty);
    Wire both(5006, 19, 0x44);
    both.u16(8, 6).u16(10, 1).u16(12, 2).u16(14, 5).u16(16, 1).raw(20, "\1\2").raw(24, "\xFF");
    both.text(25, "ID");
    built(
        [&] { return MsgBuild_LINK_SMART_CARD_RET_TYPE(PFLAG_PROC_RET, "ID", 2, der, 1, err, 0); },
        both);
    EXPECT_TRUE(MsgCheck_LINK_SMART_CARD_RET_TYPE(empty.data(), empty.var(19)));
    EXPECT_TRUE(MsgCheck_LINK_SMART_CARD_RET_TYPE(both.data(), both.var(19)));
    seed("link_smart_card_ret", both);

    // 5007: HashValue at offset 2 (message offset 20), the three texts after it.
    const int8_t hash[] = {0x11, 0x22};
    Wire sign(5007, 18);
    sign.u16(8, 2).u16(10, 2).u16(12, 4).u16(14, 6).u16(16, 11).raw(20, "\x11\x22");
    sign.text(22, "E").text(24, "SHA1").text(29, "1234");
    built([&] { return MsgBuild_SIGN_SMART_CARD_TYPE(0, 2, hash, "E", "SHA1", "1234"); }, sign);
    EXPECT_TRUE(MsgCheck_SIGN_SMART_CARD_TYPE(sign.data(), sign.var(18)));
    seed("sign_smart_card", sign);
    // 5010 reply without Error bytes: 16 bytes.
    built([&] { return MsgBuild_UNLINK_SMART_CARD_RET_TYPE(PFLAG_PROC_RET, 0, err, 0); },
          Wire(5010, 13, 0x44).u16(8, 3).u16(10, 0).u8(15, 0));
}

TEST_F(Cards, VerifyDateFieldsAreSigned16Bit) {
    // 5009 (fixed 24): CertDer at offset 0, then i16 and the five date fields.
    Wire w(5009, 24);
    w.u16(8, 0).u16(10, 0).u16(12, 2026).u16(14, 1).u16(16, 1);
    struct Case {
        int at;
        uint16_t v;
        bool passes;
    } cases[] = {{14, 12, true},  {16, 31, true},      {14, 0, false}, {18, 24, false},
                 {22, 60, false}, {16, 0xFFFF, false}, {20, 59, true}};
    for (const Case& c : cases) {
        Wire m = w;
        m.u16(c.at, c.v);
        EXPECT_EQ(MsgCheck_VERIFY_CERTIFICATE_TYPE(m.data(), 0), c.passes) << c.at << " " << c.v;
    }
    EXPECT_EQ(lines(), (Lines{"MSG_VERIFY_CERTIFICATE_TYPE: Month invalid value 0",
                              "MSG_VERIFY_CERTIFICATE_TYPE: Hour invalid value 24",
                              "MSG_VERIFY_CERTIFICATE_TYPE: Second invalid value 60",
                              "MSG_VERIFY_CERTIFICATE_TYPE: Day invalid value -1"}));
    seed("verify_certificate", w);
    const int8_t der[] = {7};
    refused([&] { return MsgBuild_VERIFY_CERTIFICATE_TYPE(0, 1, der, 0, 65535, 1, 0, 0, 0); },
            "MSG_VERIFY_CERTIFICATE_TYPE: Month invalid value -1");
    refused([&] { return MsgBuild_VERIFY_CERTIFICATE_TYPE(0, 1, der, 0, 1, 0, 0, 0, 0); },
            "MSG_VERIFY_CERTIFICATE_TYPE: Day invalid value 0");
}

TEST_F(Cards, RetCodeKindAndSmartCardData) {
    Wire ret(5011, 16, 0x40);
    ret.u16(8, 0).u16(10, 0).u16(12, 0).u8(14, 1).u8(16, 0);
    EXPECT_TRUE(MsgCheck_SIGN_ASK_SMART_CARD_RET_TYPE(ret.data(), 1));
    Wire data(5012, 21);
    data.u16(16, 0).u16(18, 2).u8(20, 1).raw(21, "\xAB\xCD");
    EXPECT_TRUE(MsgCheck_SIGN_ASK_SMART_CARD_DATA_TYPE(data.data(), 2));
    seed("sign_ask_smart_card_data", data);
    const Lines got = lines_of([&] {
        EXPECT_FALSE(MsgCheck_SIGN_ASK_SMART_CARD_RET_TYPE(ret.u8(14, 2).data(), 1));
        EXPECT_FALSE(MsgCheck_SIGN_ASK_SMART_CARD_DATA_TYPE(data.u8(20, 2).data(), 2));
    });
    EXPECT_EQ(got, (Lines{"MSG_SIGN_ASK_SMART_CARD_RET_TYPE: RetCode invalid value 2",
                          "MSG_SIGN_ASK_SMART_CARD_DATA_TYPE: Kind invalid value 2"}));

    const int8_t err[] = {0};
    refused([&] { return MsgBuild_SIGN_ASK_SMART_CARD_RET_TYPE(0, "", 0, err, 2, 0); },
            "MSG_SIGN_ASK_SMART_CARD_RET_TYPE: RetCode invalid value 2");
    // Kind fails before SM_Data is looked at; the caller's length stays.
    const std::string bytes(20000, 's');
    uint32_t size = 7;
    refused([&] { return MsgBuild_SIGN_ASK_SMART_CARD_DATA_TYPE(0, 1, 2, &size, bytes.data(), 2); },
            "MSG_SIGN_ASK_SMART_CARD_DATA_TYPE: Kind invalid value 2");
    EXPECT_EQ(size, 7u);
    size = 20000;
    Wire full(5012, 21);
    full.u32(8, 1).u32(12, 2).u16(16, 0).u16(18, 15125).u8(20, 1).raw(21, bytes.substr(0, 15125));
    built([&] { return MsgBuild_SIGN_ASK_SMART_CARD_DATA_TYPE(0, 1, 2, &size, bytes.data(), 1); },
          full);
    EXPECT_EQ(size, 15125u);
    EXPECT_EQ(full.b.size(), 15146u);
}

} // namespace

namespace {

TEST(ProvenTranslate, TextsOfTablesRecordsAndSizedFieldsOnly) {
    // 7008 as in the builder test, with Mazovia letters, a CR and 0x18 in the texts and Mazovia
    // bytes in the table's values and the record's last byte, which are no texts.
    Wire w(7008, 44);
    w.u32(8, 3).u16(12, 0).u16(14, 2).u32(16, 6).u32(20, 1).u32(24, 0x10000).u32(28, 2);
    w.u16(32, 29).u16(34, 31).u8(36, 66).u8(37, 0x86).u16(40, 33).u8(42, 4).u8(43, 1);
    w.u32(44, 0x86868686u).u16(48, 0x8D8D).u16(50, 24).u8(52, 1);
    w.u32(56, 0x0D0D0D0Du).u16(60, 0xFFFD).u16(62, 26).u8(64, 1);
    w.text(68, "\x86").text(70, "\x8D\x0D").text(73, "\x92").text(75, "\x18").text(77, "\x86");
    Bytes want = w.b;
    for (size_t at : {68u, 70u, 73u, 75u, 77u})
        converted(want, at);
    ASSERT_NE(want, w.b);
    MsgTransToTerminalCodePage(w.b.data());
    EXPECT_EQ(w.b, want);

    // 2981: CondNameTxt and both text columns; the f64 and byte columns stay.
    Wire c(2981, 20);
    c.u32(8, 0x86868686u).u16(12, 48).u16(14, 0).u16(16, 2).u8(18, 4).u8(19, 0x86);
    c.u64(20, 0x8686868686868686ull).u32(28, 1).u16(32, 50).u16(34, 54).u8(36, 0x86);
    c.u64(44, 0x0D0D0D0D0D0D0D0Dull).u32(52, 2).u16(56, 52).u16(58, 56);
    c.text(68, "\x86").text(70, "\x92").text(72, "\x8D").text(74, "\x0D").text(76, "");
    want = c.b;
    for (size_t at : {68u, 70u, 72u, 74u})
        converted(want, at);
    MsgTransToTerminalCodePage(c.b.data());
    EXPECT_EQ(c.b, want);

    // A setting's sized text and the error's location; 5006's text but not its byte tables.
    Wire url(3910, 14);
    url.u32(8, 0x86868686u).u16(12, 0).text(14, "h\x86\x8D");
    Wire err(3929, 18);
    err.u32(8, 0x86u).u32(12, 0x0Du).u16(16, 0).text(18, "\x92\x0D");
    Wire card(5006, 19, 0x40);
    card.u16(8, 6).u16(10, 1).u16(12, 2).u16(14, 5).u16(16, 1).raw(20, "\x86\x0D").raw(24, "\x8D");
    card.text(25, "\x86");
    for (auto [msg, at] : {std::pair<Wire*, size_t>{&url, 14}, {&err, 18}, {&card, 25}}) {
        want = msg->b;
        converted(want, at);
        ASSERT_NE(want, msg->b);
        MsgTransToTerminalCodePage(msg->b.data());
        EXPECT_EQ(msg->b, want) << at;
    }
    // Byte data has no text: a data piece and smart-card data stay as they are.
    Wire piece(3927, 16);
    piece.u32(8, 2).u16(12, 0).u16(14, 2).raw(16, "\x86\x0D");
    Wire sm(5012, 21);
    sm.u16(16, 0).u16(18, 2).u8(20, 1).raw(21, "\x86\x0D");
    for (Wire* m : {&piece, &sm}) {
        const Bytes before = m->b;
        MsgTransToTerminalCodePage(m->b.data());
        EXPECT_EQ(m->b, before);
    }
}

} // namespace

namespace {

class HostBuilds : public wire_proven::Proven {};

// The further messages the evaluation host builds for its transfers and blob copies, with the
// flags it passes.
TEST_F(HostBuilds, CallsAndRepliesOfTransfersAndBlobs) {
    struct Row {
        void* (*build)();
        Wire want;
        Checker check;
        int32_t var = 0; // the variable area's length
    } rows[] = {
        {[] { return MsgBuild_INET_VERBOSE_TYPE(0, 2, 300, -1); },
         Wire(3924, 20).u32(8, 2).u32(12, 300).u32(16, 0xFFFFFFFFu), MsgCheck_INET_VERBOSE_TYPE},
        {[] { return MsgBuild_INET_HEADER_TYPE(0, 77); }, Wire(3926, 12).u32(8, 77),
         MsgCheck_INET_HEADER_TYPE},
        {[] { return MsgBuild_INET_DATA_TYPE(0, 15130); }, Wire(3928, 12).u32(8, 15130),
         MsgCheck_INET_DATA_TYPE},
        {[] { return MsgBuild_INET_DATA_READ_TYPE(0, 4096); }, Wire(3931, 12).u32(8, 4096),
         MsgCheck_INET_DATA_READ_TYPE},
        {[] { return MsgBuild_BLOB_COPY_REQ_TYPE(0, 12, 0, "B-1"); },
         Wire(6000, 18).u32(8, 12).u32(12, 0).u16(16, 0).text(18, "B-1"),
         MsgCheck_BLOB_COPY_REQ_TYPE, 4},
        {[] { return MsgBuild_BLOB_GET_RET_TYPE(PFLAG_PROC_RET, 1, -3); },
         Wire(6005, 16, 0x44).u32(8, 1).u32(12, 0xFFFFFFFDu), MsgCheck_BLOB_GET_RET_TYPE},
        {[] { return MsgBuild_BLOB_CHUNK_DATA_END_RET_TYPE(PFLAG_PROC_RET, 5, 1); },
         Wire(6009, 13, 0x44).u32(8, 5).u8(12, 1), MsgCheck_BLOB_CHUNK_DATA_END_RET_TYPE},
        {[] { return MsgBuild_BLOB_SEND_DATA_END_RET_TYPE(PFLAG_PROC_RET, 0, 0); },
         Wire(6012, 13, 0x44).u32(8, 0).u8(12, 0), MsgCheck_BLOB_SEND_DATA_END_RET_TYPE},
    };
    for (const Row& r : rows) {
        built(r.build, r.want);
        EXPECT_TRUE(r.check(r.want.data(), r.var)) << (r.want.b[0] | r.want.b[1] << 8);
    }
    refused([] { return MsgBuild_BLOB_COPY_REQ_TYPE(0, 12, 0, nullptr); },
            "MSG_BLOB_COPY_REQ_TYPE: BlobID can not be null");
}

} // namespace
