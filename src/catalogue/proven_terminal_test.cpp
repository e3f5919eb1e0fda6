// Terminal services, remote terminal files, the text cache and application information: the
// messages typed in from their layouts, run through the checks and builders.
#include <functional>
#include <string>
#include <vector>

#include "catalogue/proven_testing.h"

namespace {

using namespace proven;

class Terminal : public Fixture {};

// ---- the valid messages of these tests (also the fuzz targets' seeds) -------------------------

// 3814: Text "F3", Action 0x80.
const Bytes kTooltip = hex("e6 0e 0e 00 00 00 00 00  00 00 80  46 33 00");
// 3852: "f", "d", "u", "p".
const Bytes kNetPack = hex("0c 0f 18 00 00 00 00 00  00 00 02 00 04 00 06 00"
                           "66 00 64 00 75 00 70 00");
// 3851 reply: 5, "a", "b", bytes 1 and -1, 0x1234, 2, 3, -1, 0x0102030405060708, "c".
const Bytes kFdirData = hex("0b 0f 28 00 40 00 00 00  05 00 00 00 00 00 02 00 01 ff 34 12"
                            "02 03 ff ff 08 07 06 05 04 03 02 01 04 00  61 00 62 00 63 00");
// 3902 reply: empty ErrStr, switches 2, 0, 7, 1 stored 1, 0, 1, 1.
const Bytes kExistsRet = hex("3e 0f 0f 00 44 00 00 00  00 00 01 00 01 01  00");
// 3810 reply: Error 1128, VarValue "v".
const Bytes kEnvRet = hex("e2 0e 10 00 40 00 00 00  68 04 00 00 00 00  76 00");
// 3808 reply: RetVal 5.
const Bytes kSaveAckRet = hex("e0 0e 0c 00 40 00 00 00  05 00 00 00");
// 3811: Flags 0x11, "a", "b", "c", "d".
const Bytes kUnpack = hex("e3 0e 1c 00 00 00 00 00  11 00 00 00 00 00 02 00 04 00 06 00"
                          "61 00 62 00 63 00 64 00");
// 3807: Flags 7, "a", "b".
const Bytes kCopy2 = hex("df 0e 14 00 00 00 00 00  07 00 00 00 00 00 02 00  61 00 62 00");
// 3846: Flags 3.
const Bytes kOdbc = hex("06 0f 0c 00 00 00 00 00  03 00 00 00");
// 1722: Type 6, "s", "l", "", srcOnWinterm.
const Bytes kXadesSign = hex("ba 06 19 00 00 00 00 00  06 00 00 00 00 00 02 00 04 00 01 00"
                             "73 00 6c 00 00");
// 1723: two empty texts, bools 1, 0, 1, 0.
const Bytes kXadesVerify = hex("bb 06 12 00 00 00 00 00  00 00 01 00 01 00 01 00  00 00");
// 3831: position -1, handle 3, whence 2.
const Bytes kSeek = hex("f7 0e 18 00 00 00 00 00  ff ff ff ff ff ff ff ff 03 00 00 00 02 00 00 00");
// 3836 reply: Result 1.
const Bytes kCacheRet = hex("fc 0e 0c 00 40 00 00 00  01 00 00 00");
// 3826 and 3828 without data: 16 bytes, both slots 0.
const Bytes kReadDataEmpty = hex("f2 0e 10 00 00 00 00 00  07 00 00 00 00 00 00 00");
const Bytes kWriteDataEmpty = hex("f4 0e 10 00 00 00 00 00  07 00 00 00 00 00 00 00");
// 3844 and its reply: 0x1122334455667788 and -2.
const Bytes kInt8 = hex("04 0f 18 00 00 00 00 00  88 77 66 55 44 33 22 11 fe ff ff ff ff ff ff ff");
const Bytes kInt8Ret = hex("04 0f 20 00 40 00 00 00  07 00 00 00 00 00 00 00"
                           "88 77 66 55 44 33 22 11 fe ff ff ff ff ff ff ff");
// 3835 reply: 1 (erased).
const Bytes kEraseRet = hex("fb 0e 0c 00 40 00 00 00  01 00 00 00");
// 3824: "d", "r", getRealDeviceName.
const Bytes kFopen = hex("f0 0e 11 00 00 00 00 00  00 00 02 00 01  64 00 72 00");
// 1011 reply with twelve empty texts (44 bytes).
const Bytes kAppInfo =
    hex("f3 03 2c 00 44 00 00 00  00 00 01 00 02 00 03 00 04 00 05 00"
        "06 00 07 00 08 00 09 00 0a 00 0b 00  00 00 00 00 00 00 00 00 00 00 00 00");
// 8001: proc 1.
const Bytes kProfilerButton = hex("41 1f 09 00 00 00 00 00  01");
// Replies the evaluation host builds with the reply's flags (0x200).
const Bytes kTempDirRet = hex("de 0e 0d 00 44 00 00 00  00 00  2f 74 00");
const Bytes kIs4kRet = hex("09 0f 09 00 44 00 00 00  00");
const Bytes kOdbcRet = hex("06 0f 10 00 44 00 00 00  01 00 00 00 00 00 01  00");
const Bytes kExePathRet = hex("07 0f 11 00 44 00 00 00  00 00 00 00 00 00  2f 78 00");
const Bytes kAppListRet = hex("f6 03 0c 00 44 00 00 00  03 00 00 00");
const Bytes kFopenRet = hex("f0 0e 17 00 44 00 00 00  04 00 00 00 00 00 01 00 03 00"
                            "00 65 00 72 00");
const Bytes kFcopyRet =
    hex("01 0f 1f 00 44 00 00 00  01 00 00 00 00 00 00 00 02 00 00 00 00 00 00 00"
        "00 00 00 00 00 00  00");
const Bytes kMakeDirRet = hex("3f 0f 0d 00 44 00 00 00  00 00 01  70 00");
const Bytes kFullPathRet = hex("05 0f 10 00 44 00 00 00  00 00 00 00 00 00  6e 00");

const Seed kSeeds[] = {
    {"tooltip", &kTooltip},
    {"net_pack", &kNetPack},
    {"fdir_data_ret", &kFdirData},
    {"exists_ret", &kExistsRet},
    {"env_ret", &kEnvRet},
    {"save_ack_ret", &kSaveAckRet},
    {"unpack", &kUnpack},
    {"copy2", &kCopy2},
    {"odbc", &kOdbc},
    {"xades_sign", &kXadesSign},
    {"xades_verify", &kXadesVerify},
    {"seek", &kSeek},
    {"cache_ret", &kCacheRet},
    {"read_data_empty", &kReadDataEmpty},
    {"write_data_empty", &kWriteDataEmpty},
    {"int8", &kInt8},
    {"int8_ret", &kInt8Ret},
    {"erase_ret", &kEraseRet},
    {"fopen", &kFopen},
    {"app_info_ret", &kAppInfo},
    {"profiler_button", &kProfilerButton},
    {"temp_dir_ret", &kTempDirRet},
    {"is4k_ret", &kIs4kRet},
    {"odbc_ret", &kOdbcRet},
    {"exe_path_ret", &kExePathRet},
    {"app_list_ret", &kAppListRet},
    {"fopen_ret", &kFopenRet},
    {"fcopy_ret", &kFcopyRet},
    {"make_dir_ret", &kMakeDirRet},
    {"full_path_ret", &kFullPathRet},
};

TEST_F(Terminal, EveryTypedInMessagePassesItsCheck) {
    for (const Seed& s : kSeeds)
        passes(s);
    EXPECT_EQ(lines(), Lines{});
}

// ---- value rules ------------------------------------------------------------------------------

// One ruled 32-bit field: its message, where the field stands, the builder given the value, the
// values that pass and those refused.
struct Rule {
    const char* variant;
    const char* field;
    const Bytes* msg;
    size_t fixed, at;
    bool (*check)(const void*, int32_t);
    std::function<void*(uint32_t)> build;
    std::vector<uint32_t> pass, fail;
};

TEST_F(Terminal, ValueSets) {
    const uint32_t minus1 = 0xFFFFFFFFu;
    const Rule rules[] = {
        {"MSG_GET_ENV_VARIABLE_RET_TYPE",
         "Error",
         &kEnvRet,
         14,
         8,
         MsgCheck_GET_ENV_VARIABLE_RET_TYPE,
         [](uint32_t v) {
             return MsgBuild_GET_ENV_VARIABLE_RET_TYPE(0, static_cast<int32_t>(v), "v");
         },
         {0, 1128},
         {1, 1127, 1129, minus1}},
        {"MSG_SAVE_ON_LOG_ACK_RET_TYPE",
         "RetVal",
         &kSaveAckRet,
         12,
         8,
         MsgCheck_SAVE_ON_LOG_ACK_RET_TYPE,
         [](uint32_t v) { return MsgBuild_SAVE_ON_LOG_ACK_RET_TYPE(0, static_cast<int32_t>(v)); },
         {0, 5},
         {1, 4, 6, minus1}},
        {"MSG_NET_UNPACK_TYPE",
         "Flags",
         &kUnpack,
         20,
         8,
         MsgCheck_NET_UNPACK_TYPE,
         [](uint32_t v) { return MsgBuild_NET_UNPACK_TYPE(0, v, "a", "b", "c", "d"); },
         {0, 1, 16, 17},
         {2, 32, 0x12, minus1}},
        {"MSG_NET_COPY2_TYPE",
         "Flags",
         &kCopy2,
         16,
         8,
         MsgCheck_NET_COPY2_TYPE,
         [](uint32_t v) { return MsgBuild_NET_COPY2_TYPE(0, v, "a", "b"); },
         {0, 1, 2, 3, 4, 5, 6, 7},
         {8, minus1}},
        {"MSG_CALL_ODBC_DSN_FIND_ZORVA_DRIVER_TYPE",
         "Flags",
         &kOdbc,
         12,
         8,
         MsgCheck_CALL_ODBC_DSN_FIND_ZORVA_DRIVER_TYPE,
         [](uint32_t v) { return MsgBuild_CALL_ODBC_DSN_FIND_ZORVA_DRIVER_TYPE(0, v); },
         {0, 1, 2, 3},
         {4, minus1}},
        {"MSG_XADES_SIGN_TYPE",
         "Type",
         &kXadesSign,
         20,
         8,
         MsgCheck_XADES_SIGN_TYPE,
         [](uint32_t v) { return MsgBuild_XADES_SIGN_TYPE(0, v, "s", "l", "", 1, 0); },
         {0, 1, 2, 3, 4, 5, 6},
         {7, minus1}},
        {"MSG_WIRELINK_FSEEK_TYPE",
         "whence",
         &kSeek,
         24,
         20,
         MsgCheck_WIRELINK_FSEEK_TYPE,
         [](uint32_t v) { return MsgBuild_WIRELINK_FSEEK_TYPE(0, -1, 3, v); },
         {0, 1, 2},
         {3, minus1}},
        {"MSG_TERM_FILL_TEXT_CACHE_REQ_RET_TYPE",
         "Result",
         &kCacheRet,
         12,
         8,
         MsgCheck_TERM_FILL_TEXT_CACHE_REQ_RET_TYPE,
         [](uint32_t v) { return MsgBuild_TERM_FILL_TEXT_CACHE_REQ_RET_TYPE(0, v); },
         {0, 1},
         {2, minus1}},
    };
    for (const Rule& r : rules) {
        for (uint32_t v : r.pass) {
            Bytes m = *r.msg;
            put32(m, r.at, v);
            EXPECT_EQ(take(r.build(v)), m) << r.variant << " " << v;
            EXPECT_TRUE(r.check(m.data(), var(m, r.fixed))) << r.variant << " " << v;
        }
        for (uint32_t v : r.fail) {
            Bytes m = *r.msg;
            put32(m, r.at, v);
            // Tested as the field's type, logged as a signed number: -1 shows -1.
            const std::string text = std::string(r.variant) + ": " + r.field + " invalid value " +
                                     std::to_string(static_cast<int32_t>(v));
            refused([&] { return r.build(v); }, text);
            logs([&] { return r.check(m.data(), var(m, r.fixed)); }, Lines{text});
        }
    }
}

TEST_F(Terminal, TooltipActionIsASignedByte) {
    EXPECT_EQ(take(MsgBuild_SETUP_F3_TOOLTIP_TYPE(0, "F3", 384)), kTooltip); // low byte 0x80
    for (int b = 0; b < 256; ++b) {
        Bytes m = kTooltip;
        m[10] = static_cast<unsigned char>(b);
        const bool ok = b == 0 || b == 51 || b == 115 || b >= 128;
        if (ok) {
            EXPECT_TRUE(MsgCheck_SETUP_F3_TOOLTIP_TYPE(m.data(), 3)) << b;
        } else {
            logs([&] { return MsgCheck_SETUP_F3_TOOLTIP_TYPE(m.data(), 3); },
                 Lines{"MSG_SETUP_F3_TOOLTIP_TYPE: Action invalid value " + std::to_string(b)});
        }
    }
    for (int32_t a : {-1, 0, 51, 115, 255, 0x1FF}) {
        void* m = MsgBuild_SETUP_F3_TOOLTIP_TYPE(0, "", a);
        ASSERT_NE(m, nullptr) << a;
        EXPECT_EQ(static_cast<const unsigned char*>(m)[10], static_cast<unsigned char>(a));
        Afree(m);
    }
    for (int32_t a : {1, 50, 52, 114, 116, 127})
        refused([&] { return MsgBuild_SETUP_F3_TOOLTIP_TYPE(0, "", a); },
                "MSG_SETUP_F3_TOOLTIP_TYPE: Action invalid value " + std::to_string(a));
    refused([] { return MsgBuild_SETUP_F3_TOOLTIP_TYPE(0, nullptr, 0); },
            "MSG_SETUP_F3_TOOLTIP_TYPE: Text can not be null");
}

// ---- several texts ----------------------------------------------------------------------------

TEST_F(Terminal, TextsInFieldOrder) {
    EXPECT_EQ(take(MsgBuild_NET_PACK_TYPE(0, "f", "d", "u", "p")), kNetPack);
    refused([] { return MsgBuild_NET_PACK_TYPE(0, "f", nullptr, "u", nullptr); },
            "MSG_NET_PACK_TYPE: DirName can not be null");
    refused([] { return MsgBuild_SYSTEM_CALL_ERROR_EX_TYPE(0, 1, "c", nullptr, "x"); },
            "MSG_SYSTEM_CALL_ERROR_EX_TYPE: Context1 can not be null");
    EXPECT_EQ(take(MsgBuild_NET_FDIR_LIST_DATA_RET_TYPE(0, 5, "a", "b", 1, -1, 0x1234, 2, 3, -1,
                                                        0x0102030405060708, "c")),
              kFdirData);
    EXPECT_EQ(take(MsgBuild_XADES_SIGN_TYPE(0, 6, "s", "l", "", 1, 0)), kXadesSign);
    const Bytes sign = take(MsgBuild_XADES_SIGN_TYPE(0, 0, "ab", "c", "", 0, 0));
    ASSERT_EQ(sign.size(), 26u);
    EXPECT_EQ(get16(sign, 12), 0);
    EXPECT_EQ(get16(sign, 14), 3);
    EXPECT_EQ(get16(sign, 16), 5);
    EXPECT_EQ(take(MsgBuild_WIRELINK_FOPEN_TYPE(0, "d", "r", 2)), kFopen);
    EXPECT_EQ(take(MsgBuild_XADES_VERIFY_TYPE(0, "", "", 1, 0, 0x80, 0)), kXadesVerify);
}

TEST_F(Terminal, TextsFillingTheMessage) {
    // 3851: Name and Type fit, Dir does not.
    const std::string big(15146 - 34 - 3, 'n');
    void* fits =
        MsgBuild_NET_FDIR_LIST_DATA_RET_TYPE(0, 0, big.c_str(), "", 0, 0, 0, 0, 0, 0, 0, "");
    ASSERT_NE(fits, nullptr);
    EXPECT_EQ(take(fits).size(), 15146u);
    refused(
        [&] {
            return MsgBuild_NET_FDIR_LIST_DATA_RET_TYPE(0, 0, big.c_str(), "", 0, 0, 0, 0, 0, 0, 0,
                                                        "d");
        },
        "MSG_NET_FDIR_LIST_DATA_RET_TYPE: message size to big");

    // 1011: twelve empty texts, offsets 0 to 11; when the first eleven fill the message the
    // twelfth fails even empty.
    auto app_info = [](const char* eleventh, const char* twelfth) {
        return MsgBuild_APP_INFO_RET_TYPE(PFLAG_PROC_RET, "", "", "", "", "", "", "", "", "", "",
                                          eleventh, twelfth);
    };
    EXPECT_EQ(take(app_info("", "")), kAppInfo);
    const std::string last(15146 - 32 - 10 - 1, 'p'); // texts 1-10 empty, text 11 ends at 15146
    refused([&] { return app_info(last.c_str(), ""); },
            "MSG_APP_INFO_RET_TYPE: message size to big");
    EXPECT_EQ(take(app_info(last.c_str() + 1, "")).size(), 15146u);

    // 1722: the three texts may take 15126 bytes together.
    const std::string src(15126 - 3, 's');
    EXPECT_EQ(take(MsgBuild_XADES_SIGN_TYPE(0, 0, src.c_str(), "", "", 0, 0)).size(), 15146u);
    refused([&] { return MsgBuild_XADES_SIGN_TYPE(0, 0, src.c_str(), "", "x", 0, 0); },
            "MSG_XADES_SIGN_TYPE: message size to big");

    // 10000 reply: ErrorMsg and RetValue with their NULs may take 15126 bytes.
    const std::string err(15126 - 2, 'e');
    EXPECT_EQ(take(MsgBuild_AT_TEST_FML_RET_TYPE(0, 1, 2, err.c_str(), "")).size(), 15146u);
    refused([&] { return MsgBuild_AT_TEST_FML_RET_TYPE(0, 1, 2, err.c_str(), "r"); },
            "MSG_AT_TEST_FML_RET_TYPE: message size to big");
}

TEST_F(Terminal, SwitchesAndBools) {
    EXPECT_EQ(take(MsgBuild_TERM_EXISTS_FILE_RET_TYPE(PFLAG_PROC_RET, "", 2, 0, 7, 1)), kExistsRet);
    const Bytes low = take(MsgBuild_TERM_EXISTS_FILE_RET_TYPE(0, "", 256, 0x100, 0x1FF, 0x80));
    EXPECT_EQ(Bytes(low.begin() + 10, low.begin() + 14), (Bytes{0, 0, 1, 1}));

    struct Case {
        const Bytes* msg;
        size_t fixed, at;
        bool (*check)(const void*, int32_t);
        const char* want;
    } cases[] = {
        {&kFopen, 13, 12, MsgCheck_WIRELINK_FOPEN_TYPE,
         "MSG_WIRELINK_FOPEN_TYPE: getRealDeviceName invalid Bool value 2"},
        {&kXadesVerify, 16, 15, MsgCheck_XADES_VERIFY_TYPE,
         "MSG_XADES_VERIFY_TYPE: noWindow invalid Bool value 2"},
        {&kExistsRet, 14, 13, MsgCheck_TERM_EXISTS_FILE_RET_TYPE,
         "MSG_TERM_EXISTS_FILE_RET_TYPE: IsWritable invalid Bool value 2"},
        {&kProfilerButton, 9, 8, MsgCheck_PROFILER_BUTTON_TYPE,
         "MSG_PROFILER_BUTTON_TYPE: proc invalid Bool value 2"},
    };
    for (const Case& c : cases) {
        Bytes m = *c.msg;
        m[c.at] = 2;
        logs([&] { return c.check(m.data(), var(m, c.fixed)); }, Lines{c.want});
    }
}

// ---- remote terminal files --------------------------------------------------------------------

TEST_F(Terminal, DataPiecesAreCutToTheArea) {
    std::vector<unsigned char> data(40000);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<unsigned char>(i % 251);
    using Plain = void* (*)(int32_t, int32_t, uint32_t*, const void*);
    using Strided = void* (*)(int32_t, int32_t, uint32_t*, const void*, uint32_t);
    struct Variant {
        const char* name;
        Plain plain;
        Strided strided;
        const Bytes* empty;
        bool (*check)(const void*, int32_t);
    } variants[] = {
        {"MSG_WIRELINK_FREAD_DATA_TYPE", MsgBuild_WIRELINK_FREAD_DATA_TYPE,
         MsgBuildStrided_WIRELINK_FREAD_DATA_TYPE, &kReadDataEmpty,
         MsgCheck_WIRELINK_FREAD_DATA_TYPE},
        {"MSG_WIRELINK_FWRITE_DATA_TYPE", MsgBuild_WIRELINK_FWRITE_DATA_TYPE,
         MsgBuildStrided_WIRELINK_FWRITE_DATA_TYPE, &kWriteDataEmpty,
         MsgCheck_WIRELINK_FWRITE_DATA_TYPE},
    };
    for (const Variant& v : variants) {
        struct Len {
            uint32_t asked, taken;
        } lens[] = {{20000, 15130},       {40000, 15130},       {15130, 15130}, {15131, 15130},
                    {0x80000000u, 15130}, {0xFFFFFFFFu, 15130}, {3, 3}};
        for (const Len& l : lens) {
            uint32_t n = l.asked;
            const Bytes m = take(v.plain(0, 7, &n, data.data()));
            EXPECT_EQ(n, l.taken) << v.name << " " << l.asked;
            ASSERT_EQ(m.size(), 16u + l.taken) << v.name;
            Bytes head = *v.empty;
            put16(head, 2, static_cast<uint16_t>(16 + l.taken));
            put16(head, 14, static_cast<uint16_t>(l.taken));
            EXPECT_TRUE(std::equal(head.begin(), head.end(), m.begin())) << v.name;
            EXPECT_TRUE(std::equal(m.begin() + 16, m.end(), data.begin())) << v.name;
        }
        // No data: 16 bytes, both slots 0, and a null data pointer is never read.
        uint32_t zero = 0;
        const Bytes e = take(v.plain(0, 7, &zero, nullptr));
        EXPECT_EQ(e, *v.empty);
        EXPECT_TRUE(v.check(e.data(), 0));
        // Strided: a stride of 1 is the plain form, 3 takes every third byte, 0 is refused
        // before the size pointer is looked at.
        uint32_t a = 100, b = 100;
        EXPECT_EQ(take(v.strided(0, 7, &a, data.data(), 1)), take(v.plain(0, 7, &b, data.data())));
        uint32_t three = 4;
        Bytes want = *v.empty;
        put16(want, 2, 20);
        put16(want, 14, 4);
        want.insert(want.end(), {data[0], data[3], data[6], data[9]});
        EXPECT_EQ(take(v.strided(0, 7, &three, data.data(), 3)), want);
        refused([&] { return v.strided(0, 7, nullptr, data.data(), 0); },
                std::string(v.name) + ": Buf wrong entry size");
        refused([&] { return v.plain(0, 7, nullptr, data.data()); },
                std::string(v.name) + ": pParamSize_Buf can not be null");
    }
}

TEST_F(Terminal, SixtyFourBitPairs) {
    const int64_t pair[] = {0x1122334455667788, -2};
    EXPECT_EQ(take(MsgBuild_WIRELINK_FTEST_T_INT8_TYPE(0, 2, pair)), kInt8);
    EXPECT_EQ(take(MsgBuild_WIRELINK_FTEST_T_INT8_RET_TYPE(0, 7, 2, pair)), kInt8Ret);
    // Strided: 8 reads adjacent values, 16 skips the 8 bytes between them.
    const int64_t spaced[] = {0x1122334455667788, 99, -2, 99};
    EXPECT_EQ(take(MsgBuildStrided_WIRELINK_FTEST_T_INT8_TYPE(0, 2, pair, 8)), kInt8);
    EXPECT_EQ(take(MsgBuildStrided_WIRELINK_FTEST_T_INT8_TYPE(0, 2, spaced, 16)), kInt8);
    EXPECT_EQ(take(MsgBuildStrided_WIRELINK_FTEST_T_INT8_RET_TYPE(0, 7, 2, spaced, 16)), kInt8Ret);
    for (uint32_t count : {1u, 3u}) {
        refused([&] { return MsgBuild_WIRELINK_FTEST_T_INT8_TYPE(0, count, pair); },
                "MSG_WIRELINK_FTEST_T_INT8_TYPE: size in1 must be 2");
        refused([&] { return MsgBuild_WIRELINK_FTEST_T_INT8_RET_TYPE(0, 7, count, pair); },
                "MSG_WIRELINK_FTEST_T_INT8_RET_TYPE: size outShadows must be 2");
    }
    refused([&] { return MsgBuild_WIRELINK_FTEST_T_INT8_TYPE(0, 2, nullptr); },
            "MSG_WIRELINK_FTEST_T_INT8_TYPE: in1 can not be null");
    refused([&] { return MsgBuildStrided_WIRELINK_FTEST_T_INT8_TYPE(0, 2, pair, 7); },
            "MSG_WIRELINK_FTEST_T_INT8_TYPE: in1 wrong entry size");
    refused([&] { return MsgBuildStrided_WIRELINK_FTEST_T_INT8_RET_TYPE(0, 7, 2, pair, 7); },
            "MSG_WIRELINK_FTEST_T_INT8_RET_TYPE: outShadows wrong entry size");
    // Fixed-only: any variable data is a size fault.
    logs([] { return MsgCheck_WIRELINK_FTEST_T_INT8_TYPE(kInt8.data(), 1); },
         Lines{"MSG_WIRELINK_FTEST_T_INT8_TYPE: - incorrect message size"});
}

TEST_F(Terminal, FileInformationAndErase) {
    // 3834 reply: a 64-bit size, sixteen i32 and an empty Error: 83 bytes, L = 1.
    Bytes want(83, 0);
    put16(want, 0, 3834);
    put16(want, 2, 83);
    want[4] = 0x44;
    put32(want, 8, 10);
    for (int i = 0; i < 16; ++i)
        put32(want, 16 + 4 * i, static_cast<uint32_t>(i + 1));
    EXPECT_EQ(take(MsgBuild_WIRELINK_FINFO_RET_TYPE(PFLAG_PROC_RET, 10, 1, 2, 3, 4, 5, 6, 7, 8, 9,
                                                    10, 11, 12, 13, 14, 15, 16, "")),
              want);
    EXPECT_TRUE(MsgCheck_WIRELINK_FINFO_RET_TYPE(want.data(), 1));
    logs([&] { return MsgCheck_WIRELINK_FINFO_RET_TYPE(want.data(), 2); },
         Lines{"MSG_WIRELINK_FINFO_RET_TYPE: - incorrect message size"});

    EXPECT_EQ(take(MsgBuild_WIRELINK_FERASE_RET_TYPE(0, 1)), kEraseRet);
    EXPECT_TRUE(MsgCheck_WIRELINK_FERASE_RET_TYPE(kEraseRet.data(), 0));
    logs([] { return MsgCheck_WIRELINK_FERASE_RET_TYPE(kEraseRet.data(), 1); },
         Lines{"MSG_WIRELINK_FERASE_RET_TYPE: - incorrect message size"});
}

// ---- sized texts ------------------------------------------------------------------------------

TEST_F(Terminal, SizedTextsFillTheArea) {
    using Sized = void* (*)(int32_t, int32_t, uint32_t*, const char*);
    struct Variant {
        const char* name;
        const char* field;
        uint16_t number;
        Sized build;
    } variants[] = {
        {"MSG_TRACE_REPORT_DATA_TYPE", "Report", 4072, MsgBuild_TRACE_REPORT_DATA_TYPE},
        {"MSG_TRACE_SOURCE_FILE_DATA_TYPE", "Source", 4205, MsgBuild_TRACE_SOURCE_FILE_DATA_TYPE},
        {"MSG_TRACE_PROCEDURE_DATA_TYPE", "Source", 4207, MsgBuild_TRACE_PROCEDURE_DATA_TYPE},
    };
    std::string text(20000, 'r');
    // A three-byte character (0xFC and two bytes) that would end at byte 15132 of the text.
    std::string split = std::string(15129, 'a') + "\xFC\x41\x42" + "zz";
    for (const Variant& v : variants) {
        uint32_t n = 20000;
        const Bytes m = take(v.build(0, 9, &n, text.c_str()));
        EXPECT_EQ(n, 15131u) << v.name;
        ASSERT_EQ(m.size(), 15146u) << v.name;
        EXPECT_EQ(get16(m, 0), v.number);
        EXPECT_EQ(get16(m, 12), 0);
        EXPECT_EQ(m[14 + 15130], 'r');
        EXPECT_EQ(m[15145], 0);

        n = static_cast<uint32_t>(split.size());
        const Bytes s = take(v.build(0, 9, &n, split.c_str()));
        EXPECT_EQ(n, 15129u) << v.name;
        ASSERT_EQ(s.size(), 14u + 15129 + 1) << v.name;
        EXPECT_EQ(s[14 + 15128], 'a');
        EXPECT_EQ(s.back(), 0);

        n = 0;
        Bytes empty = take(v.build(0, 9, &n, "abc"));
        Bytes want = hex("00 00 0f 00 00 00 00 00  09 00 00 00 00 00  00");
        put16(want, 0, v.number);
        EXPECT_EQ(empty, want) << v.name;
        EXPECT_EQ(n, 0u);
        refused([&] { return v.build(0, 9, nullptr, nullptr); },
                std::string(v.name) + ": " + v.field + " can not be null");
    }
}

// ---- header-only variants ---------------------------------------------------------------------

const HeaderOnly kHeaderOnly[] = {
    {1011, false, "MSG_APP_INFO_TYPE", MsgCheck_APP_INFO_TYPE, MsgBuild_APP_INFO_TYPE},
    {3408, true, "MSG_ZORVA_EXCEPTION_RET_TYPE", MsgCheck_ZORVA_EXCEPTION_RET_TYPE,
     MsgBuild_ZORVA_EXCEPTION_RET_TYPE},
    {3804, true, "MSG_SYSTEM_CALL_ERROR_EX_RET_TYPE", MsgCheck_SYSTEM_CALL_ERROR_EX_RET_TYPE,
     MsgBuild_SYSTEM_CALL_ERROR_EX_RET_TYPE},
    {3806, false, "MSG_GET_TEMP_DIR_TYPE", MsgCheck_GET_TEMP_DIR_TYPE, MsgBuild_GET_TEMP_DIR_TYPE},
    {3808, false, "MSG_SAVE_ON_LOG_ACK_TYPE", MsgCheck_SAVE_ON_LOG_ACK_TYPE,
     MsgBuild_SAVE_ON_LOG_ACK_TYPE},
    {3809, false, "MSG_GET_COPY_DELAY_TYPE", MsgCheck_GET_COPY_DELAY_TYPE,
     MsgBuild_GET_COPY_DELAY_TYPE},
    {3815, false, "MSG_BRING_TOPWINDOW_TO_FRONT_TYPE", MsgCheck_BRING_TOPWINDOW_TO_FRONT_TYPE,
     MsgBuild_BRING_TOPWINDOW_TO_FRONT_TYPE},
    {3847, false, "MSG_FILL_EXE_PATH_TYPE", MsgCheck_FILL_EXE_PATH_TYPE,
     MsgBuild_FILL_EXE_PATH_TYPE},
    {3849, false, "MSG_GET_IS_4K_TYPE", MsgCheck_GET_IS_4K_TYPE, MsgBuild_GET_IS_4K_TYPE},
    {3900, false, "MSG_GET_TERM_CURR_DIR_TYPE", MsgCheck_GET_TERM_CURR_DIR_TYPE,
     MsgBuild_GET_TERM_CURR_DIR_TYPE},
    {8001, true, "MSG_PROFILER_BUTTON_RET_TYPE", MsgCheck_PROFILER_BUTTON_RET_TYPE,
     MsgBuild_PROFILER_BUTTON_RET_TYPE},
};

TEST_F(Terminal, HeaderOnlyVariants) {
    for (const HeaderOnly& h : kHeaderOnly)
        header_only(h);
}

// ---- what the evaluation host builds ----------------------------------------------------------

TEST_F(Terminal, RepliesOfTheHost) {
    EXPECT_EQ(take(MsgBuild_GET_TEMP_DIR_RET_TYPE(PFLAG_PROC_RET, "/t")), kTempDirRet);
    EXPECT_EQ(take(MsgBuild_GET_IS_4K_RET_TYPE(PFLAG_PROC_RET, 0)), kIs4kRet);
    EXPECT_EQ(take(MsgBuild_CALL_ODBC_DSN_FIND_ZORVA_DRIVER_RET_TYPE(PFLAG_PROC_RET, 1, "", 1)),
              kOdbcRet);
    EXPECT_EQ(take(MsgBuild_FILL_EXE_PATH_RET_TYPE(PFLAG_PROC_RET, 0, "/x")), kExePathRet);
    EXPECT_EQ(take(MsgBuild_APP_LIST_TO_FILE_RET_TYPE(PFLAG_PROC_RET, 3)), kAppListRet);
    EXPECT_EQ(take(MsgBuild_WIRELINK_FOPEN_RET_TYPE(PFLAG_PROC_RET, 4, "", "e", "r")), kFopenRet);
    EXPECT_EQ(take(MsgBuild_WIRELINK_FCOPY_RET_TYPE(PFLAG_PROC_RET, 1, 2, 0, "")), kFcopyRet);
    EXPECT_EQ(take(MsgBuild_TERM_MAKE_DIRECTORY_RET_TYPE(PFLAG_PROC_RET, "p", 1)), kMakeDirRet);
    EXPECT_EQ(take(MsgBuild_NET_FULLPATH_RET_TYPE(PFLAG_PROC_RET, 0, "n")), kFullPathRet);
    EXPECT_EQ(take(MsgBuild_GET_ENV_VARIABLE_RET_TYPE(0, 1128, "v")), kEnvRet);
    refused([] { return MsgBuild_GET_ENV_VARIABLE_RET_TYPE(0, 0, nullptr); },
            "MSG_GET_ENV_VARIABLE_RET_TYPE: VarValue can not be null");
}

TEST_F(Terminal, EnvironmentReplyWrittenInPlace) {
    // The request (MaxLen 256, Start 0, VarName "PATH") as it arrived in a synchronous call;
    // the answer is written over it and finished with the reply's initialiser.
    Bytes m = hex("e2 0e 17 00 04 00 00 00  00 01 00 00 00 00 00 00 00 00  50 41 54 48 00");
    const Bytes answer = hex("00 00 00 00 00 00  2f 62 69 6e 00"); // Error 0, VarValue "/bin"
    std::copy(answer.begin(), answer.end(), m.begin() + 8);
    put16(m, 2, 19);
    m.resize(19);
    MsgInit_GET_ENV_VARIABLE_RET_TYPE(m.data());
    EXPECT_EQ(m[4], 0x44);
    EXPECT_TRUE(MsgCheck_GET_ENV_VARIABLE_RET_TYPE(m.data(), 5));
    EXPECT_TRUE(catalogue::check_message(m.data(), m.size()));
    EXPECT_EQ(lines(), Lines{});
}

} // namespace
