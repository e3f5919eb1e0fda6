// Session start-up, acknowledgements, window INI data, dialogs, menus and the evaluation road:
// the messages typed in from their layouts, run through the checks, builders, initialisers and
// the code-page translation.
#include <algorithm>
#include <string>
#include <vector>

#include "catalogue/check.h"
#include "catalogue/proven_testing.h"

namespace {

using namespace proven;

class Session : public Fixture {};

// ---- the valid messages of these tests (also the fuzz targets' seeds) -------------------------

const Bytes kConsts = hex("01 00 38 00 00 00 00 00  30 00 00 00 08 00 00 00 0a 00 00 00 3e 00 00 00"
                          "00 00 00 00 00 00 00 00 0a 00 00 00 eb ff ff ff 08 00 00 00 04 00 00 00"
                          "00 00 00 f0 40 00 00 00");
// 1001 reply: TerminalType 1, -5, "PC", "u", "", "S"; bytes 24-31 zero.
const Bytes kComputerName = hex("e9 03 28 00 44 00 00 00  01 00 00 00 fb ff ff ff"
                                "00 00 03 00 05 00 06 00  00 00 00 00 00 00 00 00"
                                "50 43 00 75 00 00 53 00");
// 1005 request: six empty texts, bools 2, 0, 0x80, 0 stored 1, 0, 1, 0; bytes 0x1FE and 7.
const Bytes kSystemInitiated = hex("ed 03 20 00 00 00 00 00  00 00 01 00 02 00 03 00 04 00 05 00"
                                   "01 00 01 00 fe 07  00 00 00 00 00 00");
// 1005 reply: CacheInitiated, "Arial", 1, 2, 3, -1.
const Bytes kSystemInitiatedRet = hex("ed 03 22 00 44 00 00 00  01 00 00 00 01 00 00 00"
                                      "02 00 00 00 03 00 00 00 ff ff ff ff  41 72 69 61 6c 00");
// 1008 request: "S", "P", "", "M", "U", 1, 2, 3, seven bools, reserved 0, 0xAB, debugAcc 1.
const Bytes kInitLogic = hex("f0 03 33 00 00 00 00 00  00 00 02 00 04 00 05 00 07 00 00 00"
                             "01 00 00 00 02 00 00 00 03 00 00 00  01 00 01 00 01 00 01 00 ab 01"
                             "53 00 50 00 00 4d 00 55 00");
// 1451 reply with no table rows and two empty texts (66 bytes).
const Bytes kIni2Empty = hex("ab 05 42 00 40 00 00 00  00 00 00 00 00 00 f0 3f"
                             "01 00 00 00 02 00 00 00 03 00 00 00 04 00 00 00 05 00 00 00"
                             "03 00 04 00  03 00 00 00 03 00 00 00 03 00 00 00"
                             "01 00 ff 01 01 00 01 00 01  00 00 00  00 00");
// The same with one Columns row (2.5, 9): 78 bytes.
const Bytes kIni2OneRow = hex("ab 05 4e 00 40 00 00 00  00 00 00 00 00 00 f0 3f"
                              "01 00 00 00 02 00 00 00 03 00 00 00 04 00 00 00 05 00 00 00"
                              "0f 00 10 00  03 00 01 00 0f 00 00 00 0f 00 00 00"
                              "01 00 ff 01 01 00 01 00 01  00 00 00"
                              "00 00 00 00 00 00 04 40 09 00 00 00  00 00");
// 1359 reply with one WrapInfo row, Wrap 5 and FieldNdx 7, and three empty texts.
const Bytes kIniWrap = hex("4f 05 47 00 40 00 00 00  00 00 00 00 00 00 00 00"
                           "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"
                           "04 00 05 00 06 00  00 00 00 00 00 00 00 00 00 00 01 00"
                           "00 00 00 00 00 00 00 00 00 01  05 00 07 00  00 00 00");
// 1100: buttons "OK" and "Cancel", no list texts, title "T" (48 bytes).
const Bytes kWindow = hex("4c 04 30 00 00 00 00 00  ff ff df 02 34 12 07 05 05 00"
                          "02 00 02 00 06 00 00 00 10 00 3f 01  00 00  06 00 09 00"
                          "4f 4b 00 43 61 6e 63 65 6c 00 54 00");
// 1102: one button "OK", no choice, title "T" (61 bytes).
const Bytes kProgress = hex("4e 04 3d 00 00 00 00 00  00 00 00 00 07 00 00 00 00 00 00 00"
                            "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"
                            "01 00 01 00 05 00 00 00 08 00 00 00 00 00 00 00  05 00 00 00"
                            "4f 4b 00 54 00");
// 1112: every allowed flag, "Hi", "T".
const Bytes kMessageBox = hex("58 04 15 00 00 00 00 00  ff ff 1b 00 00 00 03 00  48 69 00 54 00");
// 1105: flags 15, 4, PosName "\x86" (Mazovia a-ogonek), PosPrompt "a\r", byte 9.
const Bytes kListItemAdd = hex("51 04 1a 00 00 00 00 00  0f 00 00 00 04 00 00 00 00 00 02 00 09"
                               "86 00 61 0d 00");
// 1106: flags 31, WindowTitle "\x92" (Mazovia l-stroke), bFixedFont 1.
const Bytes kListItemShow = hex("52 04 11 00 00 00 00 00  1f 00 00 00 00 00 01  92 00");
// 2502 with MenuId -1.
const Bytes kDisplayMenu = hex("c6 09 0c 00 00 00 00 00  ff ff ff ff");
// 3100 request: 7, "x", "f", Param 1 2 3, IsParam, WithSubstituteChar.
const Bytes kEvaluate = hex("1c 0c 1f 00 00 00 00 00  07 00 00 00 03 00 05 00 00 00 03 00"
                            "01 00 01 00  01 02 03 78 00 66 00");
// 3100 reply without result bytes and with an empty SetMErrnoVal (37 bytes).
const Bytes kEvaluateRet = hex("1c 0c 25 00 44 00 00 00  00 00 00 00 00 00 f0 3f"
                               "02 00 00 00 03 00 00 00 04 00 03 00 00 00 03 00 01"
                               "00 00 00  00");
// 3101 reply: "u", "pw", "c", Debug 0, isInitOK 1, byte 0x20.
const Bytes kInitEvalhostRet = hex("1d 0c 18 00 40 00 00 00  00 00 02 00 05 00 00 01 20"
                                   "75 00 70 77 00 63 00");
// 3406 without parameters and with an empty Acr (25 bytes).
const Bytes kSystemError = hex("4e 0d 19 00 00 00 00 00  01 00 00 00 02 00 00 00"
                               "01 00 00 00 01 00 01  00  00");
// 3406 with parameters "a", "bc" and Acr "E".
const Bytes kSystemErrorParms = hex("4e 0d 23 00 00 00 00 00  01 00 00 00 02 00 00 00"
                                    "01 00 02 00 0a 00 01  00  05 00 07 00"
                                    "61 00 62 63 00 45 00");
// 3410 with thirteen empty texts (47 bytes).
const Bytes kSendErrorInfo = hex("52 0d 2f 00 00 00 00 00  00 00 01 00 02 00 03 00 04 00 05 00"
                                 "06 00 07 00 08 00 09 00 0a 00 0b 00 0c 00"
                                 "00 00 00 00 00 00 00 00 00 00 00 00 00");
// 3411: 1, 2, "ACR".
const Bytes kSystemError2 = hex("53 0d 16 00 00 00 00 00  01 00 00 00 02 00 00 00 00 00"
                                "41 43 52 00");
// 3501 reply built from Windows text: "\xB9" becomes Mazovia 0x86.
const Bytes kNewPassRet = hex("ad 0d 19 00 44 00 00 00  00 00 02 00 04 00 06 00 01"
                              "86 00 62 00 62 00 63 00");
// 3602: 9, ResultType 5, ParamsDesc 1 and 7, ProcName "p".
const Bytes kProcAddr = hex("12 0e 22 00 00 00 00 00  09 00 00 00 05 00 00 00"
                            "02 00 02 00 0a 00 00 00  01 00 00 00 07 00 00 00 70 00");
// 3603 request with RetType 7.
const Bytes kCallProc =
    hex("13 0e 18 00 00 00 00 00  01 00 00 00 02 00 00 00 07 00 00 00 00 00 00 00");
// 3608 reply with Status 2.
const Bytes kCopyRemoteRet = hex("18 0e 09 00 44 00 00 00 02");

const Seed kSeeds[] = {
    {"consts", &kConsts},
    {"computer_name_ret", &kComputerName},
    {"system_initiated", &kSystemInitiated},
    {"system_initiated_ret", &kSystemInitiatedRet},
    {"init_logic", &kInitLogic},
    {"win_ini2_empty", &kIni2Empty},
    {"win_ini2_one_row", &kIni2OneRow},
    {"win_ini_wrap", &kIniWrap},
    {"window", &kWindow},
    {"progress", &kProgress},
    {"message_box", &kMessageBox},
    {"listitem_add", &kListItemAdd},
    {"listitem_show", &kListItemShow},
    {"display_menu", &kDisplayMenu},
    {"evaluate", &kEvaluate},
    {"evaluate_ret", &kEvaluateRet},
    {"init_evalhost_ret", &kInitEvalhostRet},
    {"system_error", &kSystemError},
    {"system_error_parms", &kSystemErrorParms},
    {"send_error_info", &kSendErrorInfo},
    {"system_error2", &kSystemError2},
    {"newpass_ret", &kNewPassRet},
    {"proc_addr", &kProcAddr},
    {"call_proc", &kCallProc},
    {"copy_remote_ret", &kCopyRemoteRet},
};

TEST_F(Session, EveryTypedInMessagePassesItsCheck) {
    for (const Seed& s : kSeeds)
        passes(s);
    EXPECT_EQ(lines(), Lines{});
}

// ---- constants agreement ----------------------------------------------------------------------

// The accepted values of each constant, as the two sides define them.
struct Constant {
    const char* name;
    std::vector<int64_t> accepted;
};
const Constant kConstants[12] = {
    {"appLimits", {48}},
    {"editorLimits", {8, 10, 11, 16, 27, 31, 80, 524288}},
    {"filtersLimits", {10}},
    {"MaxCols", {62}},
    {"WrapModes", {0, 1, 2}},
    {"actions",
     {0,   13,  49,  50,  51,  52,  53,  54,  55,  56,  57,  97,  98,  99,  100, 101, 102,
      103, 104, 105, 107, 109, 110, 111, 112, 113, 114, 115, 117, 118, 119, 120, 121, 122}},
    {"userNameLen", {10}},
    {"netError", {-21, -20, -19, -18, -17, -16, -15, -14, -13, -12, -11, -10, 0}},
    {"defDefs", {8}},
    {"winFieldFlags", {4, 8, 16, 32, 64}},
    {"colors", {-268435456}},
    {"fileConst", {64, 121, 195}},
};

void* build_consts(const int32_t v[12]) {
    return MsgBuild_CONSTS_TYPE(0, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9],
                                v[10], v[11]);
}

TEST_F(Session, ConstantsCheckAndBuilderAcceptExactlyTheTable) {
    int32_t first[12];
    for (int i = 0; i < 12; ++i)
        first[i] = static_cast<int32_t>(kConstants[i].accepted[0]);
    EXPECT_EQ(take(build_consts(first)), kConsts);

    for (int f = 0; f < 12; ++f) {
        const auto& acc = kConstants[f].accepted;
        // Every accepted value and every neighbour of one that is not itself accepted.
        std::vector<int64_t> probe;
        for (int64_t a : acc) {
            probe.push_back(a);
            probe.push_back(a - 1);
            probe.push_back(a + 1);
        }
        for (int64_t value : probe) {
            const bool ok = std::find(acc.begin(), acc.end(), value) != acc.end();
            int32_t v[12];
            std::copy(first, first + 12, v);
            v[f] = static_cast<int32_t>(value);
            Bytes m = kConsts;
            put32(m, 8 + 4 * f, static_cast<uint32_t>(v[f]));
            const std::string text = std::string("MSG_CONSTS_TYPE: ") + kConstants[f].name +
                                     " invalid value " + std::to_string(v[f]);
            if (ok) {
                EXPECT_TRUE(MsgCheck_CONSTS_TYPE(m.data(), 0)) << text;
                EXPECT_EQ(take(build_consts(v)), m) << text;
            } else {
                logs([&] { return MsgCheck_CONSTS_TYPE(m.data(), 0); }, Lines{text});
                refused([&] { return build_consts(v); }, text);
            }
        }
    }
}

TEST_F(Session, ConstantsBuilderNamesTheFirstBadFieldInFieldOrder) {
    int32_t v[12];
    for (int i = 0; i < 12; ++i)
        v[i] = static_cast<int32_t>(kConstants[i].accepted[0]);
    v[1] = 9;  // editorLimits
    v[10] = 0; // colors
    refused([&] { return build_consts(v); }, "MSG_CONSTS_TYPE: editorLimits invalid value 9");
    // The check reports both, in offset order.
    Bytes m = kConsts;
    put32(m, 12, 9);
    put32(m, 48, 0);
    logs([&] { return MsgCheck_CONSTS_TYPE(m.data(), 0); },
         Lines{"MSG_CONSTS_TYPE: editorLimits invalid value 9",
               "MSG_CONSTS_TYPE: colors invalid value 0"});
}

// ---- session start-up -------------------------------------------------------------------------

TEST_F(Session, ComputerNameReply) {
    EXPECT_EQ(take(MsgBuild_GET_COMPUTER_NAME_RET_TYPE(PFLAG_PROC_RET, 1, -5, "PC", "u", "", "S")),
              kComputerName);
    // Unsigned in the builder: 2 and 0xFFFFFFFF are refused; the record shows the i32 value.
    refused([] { return MsgBuild_GET_COMPUTER_NAME_RET_TYPE(0, 2, 0, "", "", "", ""); },
            "MSG_GET_COMPUTER_NAME_RET_TYPE: TerminalType invalid value 2");
    refused([] { return MsgBuild_GET_COMPUTER_NAME_RET_TYPE(0, 0xFFFFFFFFu, 0, "", "", "", ""); },
            "MSG_GET_COMPUTER_NAME_RET_TYPE: TerminalType invalid value -1");
    refused([] { return MsgBuild_GET_COMPUTER_NAME_RET_TYPE(0, 0, 0, "", "", nullptr, ""); },
            "MSG_GET_COMPUTER_NAME_RET_TYPE: TermSysName can not be null");
    // The check accepts 0 and 1 and logs anything else with the same text.
    for (uint32_t t : {0u, 1u, 2u, 0xFFFFFFFFu}) {
        Bytes m = kComputerName;
        put32(m, 8, t);
        if (t <= 1) {
            EXPECT_TRUE(MsgCheck_GET_COMPUTER_NAME_RET_TYPE(m.data(), var(m, 32)));
        } else {
            logs([&] { return MsgCheck_GET_COMPUTER_NAME_RET_TYPE(m.data(), var(m, 32)); },
                 Lines{"MSG_GET_COMPUTER_NAME_RET_TYPE: TerminalType invalid value " +
                       std::to_string(static_cast<int32_t>(t))});
        }
    }
}

TEST_F(Session, SystemInitiatedBothWays) {
    EXPECT_EQ(
        take(MsgBuild_SYSTEM_INITIATED_TYPE(0, "", "", "", "", "", "", 2, 0, 0x80, 0, 0x1FE, 7)),
        kSystemInitiated);
    EXPECT_EQ(take(MsgBuild_SYSTEM_INITIATED_RET_TYPE(PFLAG_PROC_RET, 1, "Arial", 1, 2, 3, -1)),
              kSystemInitiatedRet);
    refused([] { return MsgBuild_SYSTEM_INITIATED_RET_TYPE(0, 1, nullptr, 0, 0, 0, 0); },
            "MSG_SYSTEM_INITIATED_RET_TYPE: FontName can not be null");
    refused(
        [] {
            return MsgBuild_SYSTEM_INITIATED_TYPE(0, "", "", "", "", "", nullptr, 0, 0, 0, 0, 0, 0);
        },
        "MSG_SYSTEM_INITIATED_TYPE: ConnectionString can not be null");
    // The two bytes at +24 and +25 take any value; a bool above 1 does not.
    Bytes m = kSystemInitiated;
    m[24] = 0xFF;
    m[25] = 0x80;
    EXPECT_TRUE(MsgCheck_SYSTEM_INITIATED_TYPE(m.data(), 6));
    m[23] = 2;
    logs([&] { return MsgCheck_SYSTEM_INITIATED_TYPE(m.data(), 6); },
         Lines{"MSG_SYSTEM_INITIATED_TYPE: HaveBgBackPngImages invalid Bool value 2"});
}

TEST_F(Session, InitLogicReservedAndUntestedBytes) {
    EXPECT_EQ(take(MsgBuild_INIT_LOGIC_TYPE(0, "S", "P", "", "M", "U", 1, 2, 3, 1, 0, 1, 0, 1, 0, 1,
                                            0x1AB, 1)),
              kInitLogic);
    Bytes m = kInitLogic;
    m[39] = 0x55; // the reserved byte and the u8 at +40 are never tested
    m[40] = 0xAA;
    EXPECT_TRUE(MsgCheck_INIT_LOGIC_TYPE(m.data(), var(m, 42)));
    m[41] = 2;
    logs([&] { return MsgCheck_INIT_LOGIC_TYPE(m.data(), var(m, 42)); },
         Lines{"MSG_INIT_LOGIC_TYPE: debugAcc invalid Bool value 2"});
    refused(
        [] {
            return MsgBuild_INIT_LOGIC_TYPE(0, "S", "P", "", nullptr, "U", 0, 0, 0, 0, 0, 0, 0, 0,
                                            0, 0, 0, 0);
        },
        "MSG_INIT_LOGIC_TYPE: SendErrorMail can not be null");
    // The fixed-only reply: its variable area must be empty.
    Bytes r = hex("f0 03 2d 00 40 00 00 00");
    r.resize(45, 0);
    EXPECT_TRUE(MsgCheck_INIT_LOGIC_RET_TYPE(r.data(), 0));
    logs([&] { return MsgCheck_INIT_LOGIC_RET_TYPE(r.data(), 1); },
         Lines{"MSG_INIT_LOGIC_RET_TYPE: - incorrect message size"});
}

// ---- header-only variants ---------------------------------------------------------------------

const HeaderOnly kHeaderOnly[] = {
    {1001, false, "MSG_GET_COMPUTER_NAME_TYPE", MsgCheck_GET_COMPUTER_NAME_TYPE,
     MsgBuild_GET_COMPUTER_NAME_TYPE},
    {1003, false, "MSG_PUMP_MESSAGES_TYPE", MsgCheck_PUMP_MESSAGES_TYPE,
     MsgBuild_PUMP_MESSAGES_TYPE},
    {1003, true, "MSG_PUMP_MESSAGES_RET_TYPE", MsgCheck_PUMP_MESSAGES_RET_TYPE,
     MsgBuild_PUMP_MESSAGES_RET_TYPE},
    {1115, false, "MSG_PROGRESS_REFRESH_TYPE", MsgCheck_PROGRESS_REFRESH_TYPE,
     MsgBuild_PROGRESS_REFRESH_TYPE},
    {1115, true, "MSG_PROGRESS_REFRESH_RET_TYPE", MsgCheck_PROGRESS_REFRESH_RET_TYPE,
     MsgBuild_PROGRESS_REFRESH_RET_TYPE},
    {1200, false, "MSG_ACK_TYPE", MsgCheck_ACK_TYPE, MsgBuild_ACK_TYPE},
    {1200, true, "MSG_ACK_RET_TYPE", MsgCheck_ACK_RET_TYPE, MsgBuild_ACK_RET_TYPE},
    {1201, false, "MSG_LOG_NEED_ACK_TYPE", MsgCheck_LOG_NEED_ACK_TYPE, MsgBuild_LOG_NEED_ACK_TYPE},
    {1202, false, "MSG_EMPTY_TYPE", MsgCheck_EMPTY_TYPE, MsgBuild_EMPTY_TYPE},
    {1460, false, "MSG_REFRESH_CURR_WND_TYPE", MsgCheck_REFRESH_CURR_WND_TYPE,
     MsgBuild_REFRESH_CURR_WND_TYPE},
    {1462, false, "MSG_FORCE_CURR_TAB_TYPE", MsgCheck_FORCE_CURR_TAB_TYPE,
     MsgBuild_FORCE_CURR_TAB_TYPE},
    {2001, true, "MSG_UPDATE_PASSWORD_RET_TYPE", MsgCheck_UPDATE_PASSWORD_RET_TYPE,
     MsgBuild_UPDATE_PASSWORD_RET_TYPE},
    {2900, false, "MSG_GET_CPOS_TYPE", MsgCheck_GET_CPOS_TYPE, MsgBuild_GET_CPOS_TYPE},
    {2901, true, "MSG_SET_CPOS_RET_TYPE", MsgCheck_SET_CPOS_RET_TYPE, MsgBuild_SET_CPOS_RET_TYPE},
    {2902, false, "MSG_SET_CUR_CPOS_TYPE", MsgCheck_SET_CUR_CPOS_TYPE, MsgBuild_SET_CUR_CPOS_TYPE},
    {2903, false, "MSG_RESET_CURR_CPOS_TYPE", MsgCheck_RESET_CURR_CPOS_TYPE,
     MsgBuild_RESET_CURR_CPOS_TYPE},
    {3101, false, "MSG_INIT_EVALHOST_TYPE", MsgCheck_INIT_EVALHOST_TYPE,
     MsgBuild_INIT_EVALHOST_TYPE},
    {3103, false, "MSG_EVALHOST_DONE_TYPE", MsgCheck_EVALHOST_DONE_TYPE,
     MsgBuild_EVALHOST_DONE_TYPE},
    {3400, true, "MSG_SET_EVALUATE_ID_RET_TYPE", MsgCheck_SET_EVALUATE_ID_RET_TYPE,
     MsgBuild_SET_EVALUATE_ID_RET_TYPE},
    {3404, true, "MSG_CLOSE_SYSTEM_RET_TYPE", MsgCheck_CLOSE_SYSTEM_RET_TYPE,
     MsgBuild_CLOSE_SYSTEM_RET_TYPE},
    {3406, true, "MSG_SYSTEMERROR_RET_TYPE", MsgCheck_SYSTEMERROR_RET_TYPE,
     MsgBuild_SYSTEMERROR_RET_TYPE},
    {3407, false, "MSG_PLAY_MELODY_TYPE", MsgCheck_PLAY_MELODY_TYPE, MsgBuild_PLAY_MELODY_TYPE},
    {3407, true, "MSG_PLAY_MELODY_RET_TYPE", MsgCheck_PLAY_MELODY_RET_TYPE,
     MsgBuild_PLAY_MELODY_RET_TYPE},
    {3409, false, "MSG_SEND_ERROR_REPORT_TYPE", MsgCheck_SEND_ERROR_REPORT_TYPE,
     MsgBuild_SEND_ERROR_REPORT_TYPE},
    {3409, true, "MSG_SEND_ERROR_REPORT_RET_TYPE", MsgCheck_SEND_ERROR_REPORT_RET_TYPE,
     MsgBuild_SEND_ERROR_REPORT_RET_TYPE},
    {3410, true, "MSG_SEND_ERROR_INFO_RET_TYPE", MsgCheck_SEND_ERROR_INFO_RET_TYPE,
     MsgBuild_SEND_ERROR_INFO_RET_TYPE},
    {3411, true, "MSG_SYSTEMERROR2_RET_TYPE", MsgCheck_SYSTEMERROR2_RET_TYPE,
     MsgBuild_SYSTEMERROR2_RET_TYPE},
};

TEST_F(Session, HeaderOnlyVariants) {
    for (const HeaderOnly& h : kHeaderOnly)
        header_only(h);
    // The acknowledgement's bytes with the reply flag are the reply's.
    const Bytes ack = hex("b0 04 08 00 40 00 00 00");
    EXPECT_TRUE(MsgCheck_ACK_RET_TYPE(ack.data(), 0));
    EXPECT_EQ(take(MsgBuild_ACK_RET_TYPE(PFLAG_PROC_RET)), hex("b0 04 08 00 44 00 00 00"));
    EXPECT_EQ(take(MsgBuild_PLAY_MELODY_RET_TYPE(PFLAG_PROC_RET)), hex("4f 0d 08 00 44 00 00 00"));
}

// ---- window INI data --------------------------------------------------------------------------

void* ini2(const char* id, const char* pth, uint32_t rows, const double* size, const int32_t* no,
           int32_t word_wrap, int32_t frame_panel) {
    return MsgBuild_WIN_INI_DATA_READ2_RET_TYPE(0, 1.0, 1, 2, 3, 4, 5, id, pth, rows, size, no, 0,
                                                nullptr, nullptr, 0, nullptr, nullptr, 1, 0,
                                                word_wrap, frame_panel, 1, 0, 1, 0, 1);
}

TEST_F(Session, IniReplyExamples) {
    EXPECT_EQ(take(ini2("", "", 0, nullptr, nullptr, -1, 1)), kIni2Empty);
    const double size[] = {2.5};
    const int32_t no[] = {9};
    EXPECT_EQ(take(ini2("", "", 1, size, no, 255, 1)), kIni2OneRow); // 255 counts as -1
    refused([] { return ini2("", nullptr, 0, nullptr, nullptr, 0, 0); },
            "MSG_WIN_INI_DATA_READ2_RET_TYPE: CntxNamePth can not be null");

    // The strided form reading records of 16 bytes gives the plain form's message.
    struct Rec {
        double size;
        int32_t no;
        int32_t pad;
    } recs[2] = {{2.5, 9, -1}, {-0.5, 11, -1}};
    const double sizes[] = {2.5, -0.5};
    const int32_t nos[] = {9, 11};
    const Bytes plain = take(ini2("a", "b", 2, sizes, nos, 0, 0));
    const Bytes strided = take(MsgBuildStrided_WIN_INI_DATA_READ2_RET_TYPE(
        0, 1.0, 1, 2, 3, 4, 5, "a", "b", 2, &recs[0].size, 16, &recs[0].no, 16, 0, nullptr, 8,
        nullptr, 8, 0, nullptr, 2, nullptr, 2, 1, 0, 0, 0, 1, 0, 1, 0, 1));
    ASSERT_EQ(plain.size(), 61u + 3 + 24 + 4u);
    EXPECT_EQ(strided, plain);
    // A stride below the column's width is refused, in column order, after the texts.
    refused(
        [&] {
            return MsgBuildStrided_WIN_INI_DATA_READ2_RET_TYPE(
                0, 0, 0, 0, 0, 0, 0, "a", "b", 0, sizes, 7, nos, 3, 0, nullptr, 8, nullptr, 8, 0,
                nullptr, 2, nullptr, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0);
        },
        "MSG_WIN_INI_DATA_READ2_RET_TYPE: Columns_ColSize wrong entry size");
    refused(
        [&] {
            return MsgBuildStrided_WIN_INI_DATA_READ2_RET_TYPE(
                0, 0, 0, 0, 0, 0, 0, "a", "b", 0, sizes, 8, nos, 4, 0, nullptr, 8, nullptr, 8, 0,
                nullptr, 1, nullptr, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0);
        },
        "MSG_WIN_INI_DATA_READ2_RET_TYPE: WrapInfo_Wrap wrong entry size");
}

TEST_F(Session, IniReplySignedBytes) {
    // The builder judges the low byte of the argument as a signed byte.
    for (int32_t w : {-1, 0, 2, 255}) {
        void* m = ini2("", "", 0, nullptr, nullptr, w, -1);
        ASSERT_NE(m, nullptr) << w;
        EXPECT_EQ(static_cast<const unsigned char*>(m)[54], static_cast<unsigned char>(w));
        Afree(m);
    }
    refused([] { return ini2("", "", 0, nullptr, nullptr, 3, 0); },
            "MSG_WIN_INI_DATA_READ2_RET_TYPE: WordWrap invalid value 3");
    refused([] { return ini2("", "", 0, nullptr, nullptr, 253, 0); },
            "MSG_WIN_INI_DATA_READ2_RET_TYPE: WordWrap invalid value -3");
    refused([] { return ini2("", "", 0, nullptr, nullptr, 0, 2); },
            "MSG_WIN_INI_DATA_READ2_RET_TYPE: FramePanel invalid value 2");
    // The rules come after the texts: a text that does not fit is the fault reported.
    const std::string big(15200, 'x');
    refused([&] { return ini2(big.c_str(), "", 0, nullptr, nullptr, 3, 0); },
            "MSG_WIN_INI_DATA_READ2_RET_TYPE: message size to big");

    // The check compares the bytes as signed values.
    struct Case {
        uint8_t word_wrap, frame_panel;
        Lines want;
    } cases[] = {
        {0xFF, 0xFF, {}},
        {0x02, 0x01, {}},
        {0x03, 0x00, {"MSG_WIN_INI_DATA_READ2_RET_TYPE: WordWrap invalid value 3"}},
        {0xFD,
         0x02,
         {"MSG_WIN_INI_DATA_READ2_RET_TYPE: WordWrap invalid value -3",
          "MSG_WIN_INI_DATA_READ2_RET_TYPE: FramePanel invalid value 2"}},
    };
    for (const Case& c : cases) {
        Bytes m = kIni2Empty;
        m[54] = c.word_wrap;
        m[55] = c.frame_panel;
        bool ok = false;
        EXPECT_EQ(lines_of([&] { ok = MsgCheck_WIN_INI_DATA_READ2_RET_TYPE(m.data(), 5); }),
                  c.want);
        EXPECT_EQ(ok, c.want.empty());
    }
}

TEST_F(Session, IniReplyCheckOrder) {
    Bytes m = kIni2Empty;
    put16(m, 38, 0x50); // CntxNamePth past the area
    put16(m, 42, 1);    // one Columns row of 12 bytes at offset 3: beyond the area
    m[52] = 2;          // Minimalized
    m[54] = 3;          // WordWrap
    m[55] = 5;          // FramePanel
    logs([&] { return MsgCheck_WIN_INI_DATA_READ2_RET_TYPE(m.data(), 5); },
         Lines{"MSG_WIN_INI_DATA_READ2_RET_TYPE: CntxNamePth invalid string value",
               "MSG_WIN_INI_DATA_READ2_RET_TYPE: Columns - incorrect size",
               "MSG_WIN_INI_DATA_READ2_RET_TYPE: Minimalized invalid Bool value 2",
               "MSG_WIN_INI_DATA_READ2_RET_TYPE: WordWrap invalid value 3",
               "MSG_WIN_INI_DATA_READ2_RET_TYPE: FramePanel invalid value 5",
               "MSG_WIN_INI_DATA_READ2_RET_TYPE: - incorrect message size"});
}

TEST_F(Session, IniReplyWrapInfoAndRoom) {
    const int16_t wrap[] = {5};
    const int16_t field[] = {7};
    EXPECT_EQ(take(MsgBuild_WIN_INI_DATA_READ_RET_TYPE(0, 0, 0, 0, 0, 0, 0, "", "", "", 0, nullptr,
                                                       nullptr, 0, nullptr, nullptr, 1, wrap, field,
                                                       0, 0, 0, 0, 0, 0, 0, 0, 0, 1)),
              kIniWrap);
    // A WrapInfo count that makes the table overrun the area.
    Bytes m = kIniWrap;
    put16(m, 52, 2);
    logs([&] { return MsgCheck_WIN_INI_DATA_READ_RET_TYPE(m.data(), 7); },
         Lines{"MSG_WIN_INI_DATA_READ_RET_TYPE: WrapInfo - incorrect size",
               "MSG_WIN_INI_DATA_READ_RET_TYPE: - incorrect message size"});
    // 1256 Columns rows and three empty texts fill 15139 bytes; 1257 rows do not fit.
    std::vector<double> sizes(1257, 1.0);
    std::vector<int32_t> nos(1257, 3);
    auto build = [&](uint32_t rows) {
        return MsgBuild_WIN_INI_DATA_READ_RET_TYPE(0, 0, 0, 0, 0, 0, 0, "", "", "", rows,
                                                   sizes.data(), nos.data(), 0, nullptr, nullptr, 0,
                                                   nullptr, nullptr, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    };
    const Bytes full = take(build(1256));
    ASSERT_EQ(full.size(), 15139u);
    EXPECT_EQ(get16(full, 42), 0);
    EXPECT_EQ(get16(full, 44), 1256);
    EXPECT_EQ(get16(full, 36), 1256 * 12);
    refused([&] { return build(1257); }, "MSG_WIN_INI_DATA_READ_RET_TYPE: message size to big");
}

// ---- dialogs, message box, progress, list items -----------------------------------------------

void* window(uint32_t flags, uint32_t win_par, const char* title, uint32_t nr_time) {
    const char* buttons[] = {"OK", "Cancel"};
    return MsgBuild_WINDOW_TYPE(0, flags, 0x1234, win_par, 5, 2, buttons, 0, nullptr, title,
                                nr_time, 1);
}

TEST_F(Session, WindowExampleAndRules) {
    EXPECT_EQ(take(window(0x02DFFFFF, 1287, "T", 63)), kWindow);
    refused([] { return window(0x00200000, 1287, "T", 0); },
            "MSG_WINDOW_TYPE: Flags invalid value 2097152");
    refused([] { return window(0, 8, "T", 0); }, "MSG_WINDOW_TYPE: WinPar invalid value 8");
    refused([] { return window(0, 7, "T", 64); }, "MSG_WINDOW_TYPE: NrTime invalid value 64");
    refused([] { return window(0, 7, nullptr, 64); }, "MSG_WINDOW_TYPE: Title can not be null");
    // Flags and WinPar are tested before the title is copied, NrTime after it.
    const std::string big(15200, 'x');
    refused([&] { return window(0, 8, big.c_str(), 64); },
            "MSG_WINDOW_TYPE: WinPar invalid value 8");
    refused([&] { return window(0, 7, big.c_str(), 64); }, "MSG_WINDOW_TYPE: message size to big");
    const char* one[] = {"a"};
    refused(
        [&] {
            return MsgBuildStrided_WINDOW_TYPE(0, 0, 0, 7, 0, 1, one, 4, 0, nullptr, 8, nullptr, 0,
                                               0);
        },
        "MSG_WINDOW_TYPE: TxtArrayBut_String wrong entry size");

    // The check: the flag mask, WinPar as an unsigned 16-bit value, NrTime.
    struct Case {
        size_t at;
        Bytes value;
        std::string want;
    } cases[] = {
        {8, {0, 0, 0x20, 0}, "MSG_WINDOW_TYPE: Flags invalid value 2097152"},
        {8, {0, 0, 0, 0x80}, "MSG_WINDOW_TYPE: Flags invalid value -2147483648"},
        {14, {8, 0}, "MSG_WINDOW_TYPE: WinPar invalid value 8"},
        {14, {0xFF, 0xFF}, "MSG_WINDOW_TYPE: WinPar invalid value 65535"},
        {28, {64}, "MSG_WINDOW_TYPE: NrTime invalid value 64"},
        {29, {2}, "MSG_WINDOW_TYPE: bFixedFont invalid Bool value 2"},
    };
    for (const Case& c : cases) {
        Bytes m = kWindow;
        std::copy(c.value.begin(), c.value.end(), m.begin() + static_cast<long>(c.at));
        logs([&] { return MsgCheck_WINDOW_TYPE(m.data(), 18); }, Lines{c.want});
    }
}

TEST_F(Session, WindowCheckOrder) {
    Bytes m = kWindow;
    put32(m, 8, 0x00200000);
    put16(m, 14, 8);
    put16(m, 34, 0x40); // TxtArrayBut[1] past the area
    put16(m, 24, 1);    // TxtArray: one element, read from the bytes "OK"
    put16(m, 26, 0x20); // Title past the area
    m[28] = 64;
    m[29] = 2;
    logs([&] { return MsgCheck_WINDOW_TYPE(m.data(), 18); },
         Lines{"MSG_WINDOW_TYPE: Flags invalid value 2097152",
               "MSG_WINDOW_TYPE: WinPar invalid value 8",
               "MSG_WINDOW_TYPE: TxtArrayBut[1].StringNdx invalid string",
               "MSG_WINDOW_TYPE: TxtArray[0].StringNdx invalid string",
               "MSG_WINDOW_TYPE: Title invalid string value",
               "MSG_WINDOW_TYPE: NrTime invalid value 64",
               "MSG_WINDOW_TYPE: bFixedFont invalid Bool value 2",
               "MSG_WINDOW_TYPE: - incorrect message size"});
}

void* progress(int32_t flags, int32_t par, uint32_t percent, const char* title, uint32_t nr_time) {
    const char* button[] = {"OK"};
    return MsgBuild_DISPLAY_PROGRESS_TYPE(0, flags, par, percent, 0, 0, 0, 0, 1, button, 0, nullptr,
                                          title, nr_time, 0, 0, 0, 0);
}

TEST_F(Session, ProgressRules) {
    EXPECT_EQ(take(progress(0, 7, 0, "T", 0)), kProgress);
    void* ok = progress(0x06400000, 1287, 100, "T", 63); // bits 22, 25 and 26
    EXPECT_NE(ok, nullptr);
    Afree(ok);
    refused([] { return progress(0x00200000, 7, 0, "T", 0); },
            "MSG_DISPLAY_PROGRESS_TYPE: Flags invalid value 2097152");
    refused([] { return progress(0, 8, 0, "T", 0); },
            "MSG_DISPLAY_PROGRESS_TYPE: Par invalid value 8");
    refused([] { return progress(0, 7, 101, "T", 0); },
            "MSG_DISPLAY_PROGRESS_TYPE: Percent invalid value 101");
    refused([] { return progress(0, 7, 0xFFFFFFFFu, "T", 0); },
            "MSG_DISPLAY_PROGRESS_TYPE: Percent invalid value -1");
    refused([] { return progress(0, 7, 0, "T", 64); },
            "MSG_DISPLAY_PROGRESS_TYPE: NrTime invalid value 64");
    // NrTime is declared after Title and tested after it is copied.
    const std::string big(15200, 'x');
    refused([&] { return progress(0, 7, 0, big.c_str(), 64); },
            "MSG_DISPLAY_PROGRESS_TYPE: message size to big");
    refused([&] { return progress(0, 7, 101, big.c_str(), 64); },
            "MSG_DISPLAY_PROGRESS_TYPE: Percent invalid value 101");

    // The check reads Par and Percent as signed 32-bit values.
    struct Case {
        size_t at;
        uint32_t value;
        std::string want;
    } cases[] = {
        {12, 0xFFFFFFFFu, "MSG_DISPLAY_PROGRESS_TYPE: Par invalid value -1"},
        {16, 0xFFFFFFFFu, "MSG_DISPLAY_PROGRESS_TYPE: Percent invalid value -1"},
        {16, 101, "MSG_DISPLAY_PROGRESS_TYPE: Percent invalid value 101"},
        {8, 0x00200000, "MSG_DISPLAY_PROGRESS_TYPE: Flags invalid value 2097152"},
    };
    for (const Case& c : cases) {
        Bytes m = kProgress;
        put32(m, c.at, c.value);
        logs([&] { return MsgCheck_DISPLAY_PROGRESS_TYPE(m.data(), 10); }, Lines{c.want});
    }
    Bytes m = kProgress;
    put32(m, 8, 0x06400000);
    put32(m, 16, 100);
    m[46] = 63;
    EXPECT_TRUE(MsgCheck_DISPLAY_PROGRESS_TYPE(m.data(), 10));
    put16(m, 52, 0x30); // the button's text past the area
    logs([&] { return MsgCheck_DISPLAY_PROGRESS_TYPE(m.data(), 10); },
         Lines{"MSG_DISPLAY_PROGRESS_TYPE: TxtButtons[0].StringNdx invalid string"});
}

TEST_F(Session, MessageBoxAndListItems) {
    EXPECT_EQ(take(MsgBuild_MESSABOXLOK_TYPE(0, 0x001BFFFF, "Hi", "T")), kMessageBox);
    refused([] { return MsgBuild_MESSABOXLOK_TYPE(0, 0x00040000, "Hi", "T"); },
            "MSG_MESSABOXLOK_TYPE: Flags invalid value 262144");
    refused([] { return MsgBuild_MESSABOXLOK_TYPE(0, 0, nullptr, "T"); },
            "MSG_MESSABOXLOK_TYPE: Text can not be null");
    Bytes m = kMessageBox;
    put32(m, 8, 0x00040000);
    logs([&] { return MsgCheck_MESSABOXLOK_TYPE(m.data(), 5); },
         Lines{"MSG_MESSABOXLOK_TYPE: Flags invalid value 262144"});

    // The box's answer: 0 to 7, unsigned.
    for (uint32_t ret : {0u, 7u, 8u, 0xFFFFFFFFu}) {
        Bytes r = hex("58 04 0c 00 40 00 00 00 00 00 00 00");
        put32(r, 8, ret);
        if (ret <= 7) {
            EXPECT_TRUE(MsgCheck_MESSABOXLOK_RET_TYPE(r.data(), 0));
            EXPECT_EQ(take(MsgBuild_MESSABOXLOK_RET_TYPE(0, ret)), r);
        } else {
            const std::string text = "MSG_MESSABOXLOK_RET_TYPE: Ret invalid value " +
                                     std::to_string(static_cast<int32_t>(ret));
            logs([&] { return MsgCheck_MESSABOXLOK_RET_TYPE(r.data(), 0); }, Lines{text});
            refused([&] { return MsgBuild_MESSABOXLOK_RET_TYPE(0, ret); }, text);
        }
    }

    EXPECT_EQ(take(MsgBuild_LISTITEM_ADD_TYPE(0, 15, 4, "\x86", "a\r", 0x109)), kListItemAdd);
    refused([] { return MsgBuild_LISTITEM_ADD_TYPE(0, 16, 0, "", "", 0); },
            "MSG_LISTITEM_ADD_TYPE: Flags invalid value 16");
    refused([] { return MsgBuild_LISTITEM_ADD_TYPE(0, 0xFFFFFFFFu, 0, "", "", 0); },
            "MSG_LISTITEM_ADD_TYPE: Flags invalid value -1");
    Bytes a = kListItemAdd;
    put32(a, 8, 16);
    logs([&] { return MsgCheck_LISTITEM_ADD_TYPE(a.data(), 5); },
         Lines{"MSG_LISTITEM_ADD_TYPE: Flags invalid value 16"});
    Bytes s = kListItemShow;
    put32(s, 8, 32);
    logs([&] { return MsgCheck_LISTITEM_SHOW_TYPE(s.data(), 2); },
         Lines{"MSG_LISTITEM_SHOW_TYPE: Flags invalid value 32"});
}

// ---- menus ------------------------------------------------------------------------------------

TEST_F(Session, MenuIdentifiers) {
    EXPECT_EQ(take(MsgBuild_DISPLAY_MENU_TYPE(0, -1)), kDisplayMenu);
    void* top = MsgBuild_DISPLAY_MENU_TYPE(0, 16777215);
    EXPECT_NE(top, nullptr);
    Afree(top);
    refused([] { return MsgBuild_DISPLAY_MENU_TYPE(0, 16777216); },
            "MSG_DISPLAY_MENU_TYPE: MenuId invalid value 16777216");
    refused([] { return MsgBuild_MENU_EVENT_TYPE(0, -1); },
            "MSG_MENU_EVENT_TYPE: MenuId invalid value -1");
    refused([] { return MsgBuild_CALL_MENU_EVENT_TYPE(0, 0xFFFFFFFFu); },
            "MSG_CALL_MENU_EVENT_TYPE: MenuId invalid value -1");
    refused([] { return MsgBuild_CALL_MENU_EVENT_TYPE(0, 16777216); },
            "MSG_CALL_MENU_EVENT_TYPE: MenuId invalid value 16777216");

    // The same bytes (MenuId -1) under the three numbers.
    Bytes m = kDisplayMenu;
    put16(m, 0, 2503);
    logs([&] { return MsgCheck_MENU_EVENT_TYPE(m.data(), 0); },
         Lines{"MSG_MENU_EVENT_TYPE: MenuId invalid value -1"});
    put16(m, 0, 2506);
    logs([&] { return MsgCheck_CALL_MENU_EVENT_TYPE(m.data(), 0); },
         Lines{"MSG_CALL_MENU_EVENT_TYPE: MenuId invalid value -1"});
    put32(m, 8, 16777215);
    EXPECT_TRUE(MsgCheck_CALL_MENU_EVENT_TYPE(m.data(), 0));
    EXPECT_TRUE(MsgCheck_MENU_EVENT_TYPE(m.data(), 0));

    for (int32_t type : {98, 99, 100, 101, 120}) {
        const bool ok = type == 98 || type == 101 || type == 120;
        Bytes d = hex("c4 09 11 00 00 00 00 00  03 00 00 00 00 00 00 00 01");
        put32(d, 12, static_cast<uint32_t>(type));
        if (ok) {
            EXPECT_EQ(take(MsgBuild_DEFINE_MENU_TYPE(0, 3, type, 1)), d);
            EXPECT_TRUE(MsgCheck_DEFINE_MENU_TYPE(d.data(), 0));
        } else {
            const std::string text =
                "MSG_DEFINE_MENU_TYPE: MenuType invalid value " + std::to_string(type);
            refused([&] { return MsgBuild_DEFINE_MENU_TYPE(0, 3, type, 1); }, text);
            logs([&] { return MsgCheck_DEFINE_MENU_TYPE(d.data(), 0); }, Lines{text});
        }
    }
}

void* menu_item(uint32_t icon_format, const char* title, int32_t state) {
    return MsgBuild_DEFINE_MENU_ITEM_TYPE(0, 0, 0, 0, 0, icon_format, 0, 0, title, "", "", "", "",
                                          "", 0, 0, state, 0, 0, 0, 0);
}

TEST_F(Session, MenuItemState) {
    // The builder reads State as a signed byte, the check as an unsigned one.
    const Bytes m = take(menu_item(0, "", 259));
    ASSERT_EQ(m.size(), 59u);
    EXPECT_EQ(m[48], 3);
    refused([] { return menu_item(0, "", 255); },
            "MSG_DEFINE_MENU_ITEM_TYPE: State invalid value -1");
    refused([] { return menu_item(0, "", 4); }, "MSG_DEFINE_MENU_ITEM_TYPE: State invalid value 4");
    // IconFormat before the texts, State after them.
    const std::string big(15200, 'x');
    refused([&] { return menu_item(4, big.c_str(), 4); },
            "MSG_DEFINE_MENU_ITEM_TYPE: IconFormat invalid value 4");
    refused([&] { return menu_item(0, big.c_str(), 4); },
            "MSG_DEFINE_MENU_ITEM_TYPE: message size to big");
    Bytes c = m;
    EXPECT_TRUE(MsgCheck_DEFINE_MENU_ITEM_TYPE(c.data(), 6));
    c[48] = 0xFF;
    logs([&] { return MsgCheck_DEFINE_MENU_ITEM_TYPE(c.data(), 6); },
         Lines{"MSG_DEFINE_MENU_ITEM_TYPE: State invalid value 255"});
    c[48] = 4;
    logs([&] { return MsgCheck_DEFINE_MENU_ITEM_TYPE(c.data(), 6); },
         Lines{"MSG_DEFINE_MENU_ITEM_TYPE: State invalid value 4"});
}

// 2505's fixed part (42 bytes) with Type 3, 16 by 16, current, Buf at offset 0 of `len` bytes.
Bytes menu_icon(uint16_t len) {
    Bytes m = hex("c9 09 00 00 00 00 00 00  00 00 00 00 00 00 00 00 00 00 00 00"
                  "03 00 00 00 10 00 00 00 10 00 00 00 00 00 00 00 01 00  00 00 00 00");
    put16(m, 2, static_cast<uint16_t>(42 + len));
    put16(m, 40, len);
    return m;
}

TEST_F(Session, MenuIcon) {
    std::vector<unsigned char> pixels(20000);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<unsigned char>(i * 7 + 1);
    auto icon = [&](uint32_t* len, int32_t width) {
        return MsgBuild_DEFINE_MENU_ICON_TYPE(0, 0, 0, 0, 3, width, 16, 0, 1, len, pixels.data());
    };
    uint32_t len = 768;
    Bytes want = menu_icon(768);
    want.insert(want.end(), pixels.begin(), pixels.begin() + 768);
    EXPECT_EQ(take(icon(&len, 16)), want);
    EXPECT_EQ(len, 768u);
    EXPECT_EQ(want.size(), 810u);
    EXPECT_TRUE(MsgCheck_DEFINE_MENU_ICON_TYPE(want.data(), 768));

    // 20000 and a negative length are both cut to 15104.
    for (uint32_t asked : {20000u, 0xFFFFFFFFu}) {
        len = asked;
        const Bytes got = take(icon(&len, 16));
        EXPECT_EQ(len, 15104u);
        ASSERT_EQ(got.size(), 15146u);
        Bytes head = menu_icon(15104);
        EXPECT_TRUE(std::equal(head.begin(), head.end(), got.begin()));
        EXPECT_TRUE(std::equal(got.begin() + 42, got.end(), pixels.begin()));
    }
    len = 4;
    refused([&] { return icon(&len, 32); }, "MSG_DEFINE_MENU_ICON_TYPE: Width invalid value 32");
    refused([&] { return icon(nullptr, 16); },
            "MSG_DEFINE_MENU_ICON_TYPE: pParamSize_Buf can not be null");

    // The strided form: every third byte; a stride of 0 refused before the size pointer.
    const unsigned char src[] = {1, 0, 0, 2, 0, 0, 3, 0, 0};
    len = 3;
    Bytes three = menu_icon(3);
    three.insert(three.end(), {1, 2, 3});
    EXPECT_EQ(
        take(MsgBuildStrided_DEFINE_MENU_ICON_TYPE(0, 0, 0, 0, 3, 16, 16, 0, 1, &len, src, 3)),
        three);
    refused(
        [&] {
            return MsgBuildStrided_DEFINE_MENU_ICON_TYPE(0, 0, 0, 0, 3, 16, 16, 0, 1, nullptr, src,
                                                         0);
        },
        "MSG_DEFINE_MENU_ICON_TYPE: Buf wrong entry size");

    // The check: the area must end exactly with Buf.
    Bytes c = three;
    logs([&] { return MsgCheck_DEFINE_MENU_ICON_TYPE(c.data(), 2); },
         Lines{"MSG_DEFINE_MENU_ICON_TYPE: Buf - incorrect size",
               "MSG_DEFINE_MENU_ICON_TYPE: - incorrect message size"});
    c.push_back(0);
    logs([&] { return MsgCheck_DEFINE_MENU_ICON_TYPE(c.data(), 4); },
         Lines{"MSG_DEFINE_MENU_ICON_TYPE: - incorrect message size"});
}

// ---- evaluation, session control, remote library calls ----------------------------------------

TEST_F(Session, EvaluateBothWays) {
    const uint8_t param[] = {1, 2, 3};
    EXPECT_EQ(take(MsgBuild_EVALUATE_TYPE(0, 7, "x", "f", 3, param, 1, 0, 1, 0)), kEvaluate);
    refused(
        [&] { return MsgBuildStrided_EVALUATE_TYPE(0, 7, nullptr, "f", 3, param, 0, 0, 0, 0, 0); },
        "MSG_EVALUATE_TYPE: FileExt can not be null");
    refused([&] { return MsgBuildStrided_EVALUATE_TYPE(0, 7, "x", "f", 3, param, 0, 0, 0, 0, 0); },
            "MSG_EVALUATE_TYPE: Param wrong entry size");

    EXPECT_EQ(take(MsgBuild_EVALUATE_RET_TYPE(PFLAG_PROC_RET, 1.0, 2, 3, 0x104, 0, nullptr, "", 1)),
              kEvaluateRet);
    // 15109 result bytes and an empty text are 15146 bytes; one more does not fit.
    std::vector<int8_t> result(15110, 'r');
    const Bytes full = take(MsgBuild_EVALUATE_RET_TYPE(0, 0, 0, 0, 0, 15109, result.data(), "", 0));
    ASSERT_EQ(full.size(), 15146u);
    EXPECT_EQ(get16(full, 26), 3);
    EXPECT_EQ(get16(full, 28), 15109);
    EXPECT_EQ(get16(full, 30), 3 + 15109);
    refused([&] { return MsgBuild_EVALUATE_RET_TYPE(0, 0, 0, 0, 0, 15110, result.data(), "", 0); },
            "MSG_EVALUATE_RET_TYPE: message size to big");

    // The check takes the highest used byte over the Param bytes and both texts: here the
    // texts come first and Param ends the area.
    Bytes last = hex("1c 0c 1f 00 00 00 00 00  07 00 00 00 00 00 02 00 04 00 03 00"
                     "00 00 00 00  78 00 66 00 01 02 03");
    EXPECT_TRUE(MsgCheck_EVALUATE_TYPE(last.data(), 7));
    put16(last, 18, 2);
    logs([&] { return MsgCheck_EVALUATE_TYPE(last.data(), 7); },
         Lines{"MSG_EVALUATE_TYPE: - incorrect message size"});
    Bytes m = kEvaluate;
    put16(m, 18, 8);
    logs([&] { return MsgCheck_EVALUATE_TYPE(m.data(), 7); },
         Lines{"MSG_EVALUATE_TYPE: Param - incorrect size",
               "MSG_EVALUATE_TYPE: - incorrect message size"});
}

TEST_F(Session, InitEvalhostReply) {
    EXPECT_EQ(take(MsgBuild_INIT_EVALHOST_RET_TYPE(0, "u", "pw", "c", 0, 1, 0x120)),
              kInitEvalhostRet);
    Bytes m = kInitEvalhostRet;
    put16(m, 10, 0x40); // Password past the area
    logs([&] { return MsgCheck_INIT_EVALHOST_RET_TYPE(m.data(), 7); },
         Lines{"MSG_INIT_EVALHOST_RET_TYPE: Password invalid string value"});
}

TEST_F(Session, SystemErrors) {
    EXPECT_EQ(take(MsgBuild_SYSTEMERROR_TYPE(0, 1, 2, 0, nullptr, "", 1)), kSystemError);
    const char* parms[] = {"a", "bc"};
    EXPECT_EQ(take(MsgBuild_SYSTEMERROR_TYPE(0, 1, 2, 2, parms, "E", 1)), kSystemErrorParms);
    refused([&] { return MsgBuildStrided_SYSTEMERROR_TYPE(0, 1, 2, 2, parms, 4, "E", 1); },
            "MSG_SYSTEMERROR_TYPE: Parms_String wrong entry size");
    // The elements from the last to the first, then Acr and the bool.
    Bytes m = kSystemErrorParms;
    put16(m, 24, 0x30);
    put16(m, 26, 0x31);
    put16(m, 20, 0x32);
    m[22] = 3;
    logs([&] { return MsgCheck_SYSTEMERROR_TYPE(m.data(), 12); },
         Lines{"MSG_SYSTEMERROR_TYPE: Parms[1].StringNdx invalid string",
               "MSG_SYSTEMERROR_TYPE: Parms[0].StringNdx invalid string",
               "MSG_SYSTEMERROR_TYPE: Acr invalid string value",
               "MSG_SYSTEMERROR_TYPE: FillUserAndTerminal invalid Bool value 3",
               "MSG_SYSTEMERROR_TYPE: - incorrect message size"});

    EXPECT_EQ(
        take(MsgBuild_SEND_ERROR_INFO_TYPE(0, "", "", "", "", "", "", "", "", "", "", "", "", "")),
        kSendErrorInfo);
    refused(
        [] {
            return MsgBuild_SEND_ERROR_INFO_TYPE(0, "i", "d", "s", "p", "m", nullptr, "", "", "",
                                                 "", nullptr, "", "");
        },
        "MSG_SEND_ERROR_INFO_TYPE: menuName can not be null");
}

TEST_F(Session, RemoteProcedureTypes) {
    const int32_t types[] = {1, 7};
    EXPECT_EQ(take(MsgBuild_DLL_GETREMOTEPROCADDR_TYPE(0, 9, 5, 2, types, "p")), kProcAddr);
    for (int32_t t : {0, 1, 2, 3, 4, 5, 6, 7, 8, -1}) {
        const bool ok = t >= 0 && t != 4 && t != 6 && t != 8;
        Bytes a = kProcAddr;
        put32(a, 12, static_cast<uint32_t>(t));
        Bytes c = kCallProc;
        put32(c, 16, static_cast<uint32_t>(t));
        const std::string n = std::to_string(t);
        if (ok) {
            EXPECT_EQ(take(MsgBuild_DLL_GETREMOTEPROCADDR_TYPE(0, 9, t, 2, types, "p")), a);
            EXPECT_TRUE(MsgCheck_DLL_GETREMOTEPROCADDR_TYPE(a.data(), 12));
            EXPECT_EQ(take(MsgBuild_DLL_CALLREMOTEPROC_TYPE(0, 1, 2, t, 0)), c);
            EXPECT_TRUE(MsgCheck_DLL_CALLREMOTEPROC_TYPE(c.data(), 0));
        } else {
            refused([&] { return MsgBuild_DLL_GETREMOTEPROCADDR_TYPE(0, 9, t, 2, types, "p"); },
                    "MSG_DLL_GETREMOTEPROCADDR_TYPE: ResultType invalid value " + n);
            logs([&] { return MsgCheck_DLL_GETREMOTEPROCADDR_TYPE(a.data(), 12); },
                 Lines{"MSG_DLL_GETREMOTEPROCADDR_TYPE: ResultType invalid value " + n});
            refused([&] { return MsgBuild_DLL_CALLREMOTEPROC_TYPE(0, 1, 2, t, 0); },
                    "MSG_DLL_CALLREMOTEPROC_TYPE: RetType invalid value " + n);
            logs([&] { return MsgCheck_DLL_CALLREMOTEPROC_TYPE(c.data(), 0); },
                 Lines{"MSG_DLL_CALLREMOTEPROC_TYPE: RetType invalid value " + n});
        }
    }
    // A parameter type of 0 is refused although 0 is a valid result type; the builder stops at
    // the first bad row, the check reports every row from the last.
    const int32_t bad[] = {1, 0, 4};
    refused([&] { return MsgBuild_DLL_GETREMOTEPROCADDR_TYPE(0, 9, 5, 3, bad, "p"); },
            "MSG_DLL_GETREMOTEPROCADDR_TYPE: ParamsDesc_Type[1] invalid value 0");
    refused([&] { return MsgBuild_DLL_GETREMOTEPROCADDR_TYPE(0, 9, 4, 3, bad, "p"); },
            "MSG_DLL_GETREMOTEPROCADDR_TYPE: ResultType invalid value 4");
    refused([&] { return MsgBuildStrided_DLL_GETREMOTEPROCADDR_TYPE(0, 9, 5, 3, bad, 3, nullptr); },
            "MSG_DLL_GETREMOTEPROCADDR_TYPE: ParamsDesc_Type wrong entry size");
    Bytes m = kProcAddr;
    put32(m, 24, 0);
    put32(m, 28, 4);
    logs([&] { return MsgCheck_DLL_GETREMOTEPROCADDR_TYPE(m.data(), 12); },
         Lines{"MSG_DLL_GETREMOTEPROCADDR_TYPE: ParamsDesc[1].Type invalid value 4",
               "MSG_DLL_GETREMOTEPROCADDR_TYPE: ParamsDesc[0].Type invalid value 0"});
}

TEST_F(Session, RemoteCallResultsAndCopy) {
    // A 10000-byte StringValue leaves 5112 bytes for byteValue.
    const std::string text(10000, 's');
    std::vector<unsigned char> bytes(10000, 0xB7);
    uint32_t len = 10000;
    const Bytes m = take(MsgBuild_DLL_CALLREMOTEPROC_RET_TYPE(PFLAG_PROC_RET, 1, 0.5, text.c_str(),
                                                              &len, bytes.data(), 2, 1));
    EXPECT_EQ(len, 5112u);
    ASSERT_EQ(m.size(), 15146u);
    EXPECT_EQ(get16(m, 20), 0);
    EXPECT_EQ(get16(m, 22), 10001);
    EXPECT_EQ(get16(m, 24), 5112);
    EXPECT_EQ(m[33 + 10000], 0);
    EXPECT_EQ(m[15145], 0xB7);
    refused(
        [&] {
            return MsgBuild_DLL_CALLREMOTEPROC_RET_TYPE(0, 1, 0.5, "", nullptr, bytes.data(), 2, 1);
        },
        "MSG_DLL_CALLREMOTEPROC_RET_TYPE: pParamSize_byteValue can not be null");

    len = 20000;
    bytes.resize(20000, 0x11);
    const Bytes v = take(MsgBuild_DLL_PARAM_BYTE_ARRAY_TYPE(0, 1, 2, &len, bytes.data()));
    EXPECT_EQ(len, 15126u);
    EXPECT_EQ(v.size(), 15146u);

    EXPECT_EQ(take(MsgBuild_DLL_COPYREMOTE_RET_TYPE(PFLAG_PROC_RET, 2)), kCopyRemoteRet);
    refused([] { return MsgBuild_DLL_COPYREMOTE_RET_TYPE(0, 3); },
            "MSG_DLL_COPYREMOTE_RET_TYPE: Status invalid value 3");
    Bytes s = kCopyRemoteRet;
    s[8] = 3;
    logs([&] { return MsgCheck_DLL_COPYREMOTE_RET_TYPE(s.data(), 0); },
         Lines{"MSG_DLL_COPYREMOTE_RET_TYPE: Status invalid value 3"});
}

TEST_F(Session, BuildersOfTheFixedFields) {
    struct Case {
        void* msg;
        Bytes want;
    } cases[] = {
        {MsgBuild_SET_EVALUATE_ID_TYPE(0, 0x01020304), hex("48 0d 0c 00 00 00 00 00 04 03 02 01")},
        {MsgBuild_CLOSE_SYSTEM_TYPE(0, 2), hex("4c 0d 09 00 00 00 00 00 01")},
        {MsgBuild_DLL_PARAM_DOUBLE_TYPE(0, 1, 2, 1.0),
         hex("15 0e 18 00 00 00 00 00 01 00 00 00 02 00 00 00 00 00 00 00 00 00 f0 3f")},
        {MsgBuild_GET_CPOS_RET_TYPE(0, -2), hex("54 0b 0c 00 40 00 00 00 fe ff ff ff")},
        {MsgBuild_WIN_INI_DATA_READ_TYPE(0, 5), hex("4f 05 0c 00 00 00 00 00 05 00 00 00")},
        {MsgBuild_WIN_INI_DATA_READ2_TYPE(0, 5), hex("ab 05 0c 00 00 00 00 00 05 00 00 00")},
        {MsgBuild_SET_IN_EDIT_WND_TYPE(0, 0x80), hex("b5 05 09 00 00 00 00 00 01")},
        {MsgBuild_DISPLAY_PROGRESS_RET_TYPE(0, 3), hex("4e 04 0c 00 40 00 00 00 03 00 00 00")},
        {MsgBuild_CLOSE_PROGRESS_RET_TYPE(0, 1, 2, 3, 4),
         hex("4f 04 18 00 40 00 00 00 01 00 00 00 02 00 00 00 03 00 00 00 04 00 00 00")},
        {MsgBuild_LISTITEM_FUNC_TYPE(0, 1, 2),
         hex("53 04 10 00 00 00 00 00 01 00 00 00 02 00 00 00")},
        {MsgBuild_LISTITEMRET_TYPE(0, 9), hex("55 04 0c 00 00 00 00 00 09 00 00 00")},
        {MsgBuild_EDITTXT_LINE_RET_TYPE(0, 1, "x"),
         hex("56 04 10 00 40 00 00 00 01 00 00 00 00 00 78 00")},
        {MsgBuild_MENU_CNTX_ID_TYPE(0, "m"), hex("c8 09 0c 00 00 00 00 00 00 00 6d 00")},
    };
    for (Case& c : cases) {
        const Bytes got = take(c.msg);
        EXPECT_EQ(got, c.want) << get16(c.want, 0);
        EXPECT_TRUE(catalogue::check_message(c.want.data(), c.want.size())) << get16(c.want, 0);
    }
    refused([] { return MsgBuild_EDITTXT_LINE_RET_TYPE(0, 1, nullptr); },
            "MSG_EDITTXT_LINE_RET_TYPE: LineTxt can not be null");
    refused([] { return MsgBuild_MENU_CNTX_ID_TYPE(0, nullptr); },
            "MSG_MENU_CNTX_ID_TYPE: MenuCntxId can not be null");
    Bytes bad = hex("4c 0d 09 00 00 00 00 00 02");
    logs([&] { return MsgCheck_CLOSE_SYSTEM_TYPE(bad.data(), 0); },
         Lines{"MSG_CLOSE_SYSTEM_TYPE: sendErrorReport invalid Bool value 2"});
}

// ---- what the evaluation host does with them --------------------------------------------------

TEST_F(Session, AnswersWrittenInPlace) {
    struct InPlace {
        uint16_t number, size;
        bool reply;
        void (*init)(void*);
        bool (*check)(const void*, int32_t);
    } answers[] = {
        {1101, 12, false, MsgInit_WINDOW_CLOSED_TYPE, MsgCheck_WINDOW_CLOSED_TYPE},
        {1003, 8, true, MsgInit_PUMP_MESSAGES_RET_TYPE, MsgCheck_PUMP_MESSAGES_RET_TYPE},
        {1102, 12, true, MsgInit_DISPLAY_PROGRESS_RET_TYPE, MsgCheck_DISPLAY_PROGRESS_RET_TYPE},
        {1112, 12, true, MsgInit_MESSABOXLOK_RET_TYPE, MsgCheck_MESSABOXLOK_RET_TYPE},
        {1103, 28, false, MsgInit_CLOSE_PROGRESS_TYPE, MsgCheck_CLOSE_PROGRESS_TYPE},
        {1109, 12, false, MsgInit_LISTITEMRET_TYPE, MsgCheck_LISTITEMRET_TYPE},
        {3103, 8, false, MsgInit_EVALHOST_DONE_TYPE, MsgCheck_EVALHOST_DONE_TYPE},
        {3105, 16, false, MsgInit_NO_MSG_MASK_TYPE, MsgCheck_NO_MSG_MASK_TYPE},
    };
    for (const InPlace& a : answers) {
        // The buffer the answer is written into still holds the request's flags: 0x44 for a
        // request (its reply flag must go), 0x04 for a reply (it must be set); other bits stay.
        Bytes m(a.size, 0);
        put16(m, 0, a.number);
        put16(m, 2, a.size);
        m[4] = a.reply ? 0x04 : 0x44;
        m[5] = 0x01;
        if (a.size >= 12)
            put32(m, 8, 7);
        a.init(m.data());
        EXPECT_EQ(m[4], a.reply ? 0x44 : 0x04) << a.number;
        EXPECT_EQ(m[5], 0x01) << a.number;
        EXPECT_TRUE(a.check(m.data(), 0)) << a.number;
    }
    EXPECT_EQ(lines(), Lines{});
}

TEST_F(Session, ListItemRequestsTranslated) {
    Bytes add = kListItemAdd;
    MsgTransToTerminalCodePage(add.data());
    Bytes want = kListItemAdd;
    want[21] = 0xB9; // a-ogonek in the Windows code page
    want[24] = ' ';  // a carriage return becomes a blank
    EXPECT_EQ(add, want);

    Bytes show = kListItemShow;
    MsgTransToTerminalCodePage(show.data());
    want = kListItemShow;
    want[15] = 0xB3; // l-stroke
    EXPECT_EQ(show, want);

    Bytes init = hex("50 04 0c 00 00 00 00 00 86 92 0d 00"); // 1104: no text, nothing changes
    const Bytes before = init;
    MsgTransToTerminalCodePage(init.data());
    EXPECT_EQ(init, before);
}

TEST_F(Session, BuildersWithTheHostsFlags) {
    EXPECT_EQ(take(MsgBuild_NEWPASS_DLG_RET_TYPE(PFLAG_PROC_RET | PFLAG_WINDOWS_CP, "\xB9", "b",
                                                 "b", "c", 1)),
              kNewPassRet);
    EXPECT_EQ(take(MsgBuild_SYSTEMERROR2_TYPE(0, 1, 2, "ACR")), kSystemError2);
    EXPECT_EQ(take(MsgBuild_ACK_RET_TYPE(0)), hex("b0 04 08 00 40 00 00 00"));
    EXPECT_EQ(take(MsgBuild_DLL_FREEREMOTELIB_RET_TYPE(PFLAG_PROC_RET, 5)),
              hex("11 0e 09 00 44 00 00 00 01"));
    EXPECT_EQ(take(MsgBuild_DLL_GETREMOTEPROCADDR_RET_TYPE(PFLAG_PROC_RET, 3, -4)),
              hex("12 0e 10 00 44 00 00 00 03 00 00 00 fc ff ff ff"));
    EXPECT_EQ(take(MsgBuild_DLL_LOADREMOTELIB_RET_TYPE(PFLAG_PROC_RET, 2, "f", "", 1)),
              hex("10 0e 14 00 44 00 00 00 02 00 00 00 00 00 02 00 01 66 00 00"));
}

} // namespace
