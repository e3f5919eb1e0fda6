// Messages of the evaluation host's conversation with the logic, as the logic reads and
// writes them: the start-up request 3101 and the host's answer, the evaluation 3100 in the
// form the host builds it and the logic's reply, the message mask 3105, the end of the
// session 3103, the start notices 1004, 3106 and 3107, the pump request 1003, the user and
// password request 2000 and the error report 3411 with its packed acronym text.  Written
// from the wire layouts alone (fixed fields after the 8-byte header, u16 text offsets that
// count from the end of the fixed part), like the rest of the sim's codec.
#pragma once

#include "testing/simserver/frame.h"

#include <string>
#include <vector>

namespace simserver {

enum : uint16_t {
    MSG_GET_COMPUTER_NAME = 1001,
    MSG_PUMP_MESSAGES = 1003,
    MSG_START_DONE = 1004, // header only, no catalogue entry
    MSG_ACK = 1200,
    MSG_GET_USERANDPASSWORD = 2000,
    MSG_EVALUATE = 3100,
    MSG_INIT_EVALHOST = 3101,
    MSG_EVALHOST_DONE = 3103,
    MSG_NO_MSG_MASK = 3105,
    MSG_INIT_ZB_LOGIC_FAILED = 3106,
    MSG_EVALHOST_EXIT_PROGRAM = 3107,
    MSG_SYSTEMERROR2 = 3411,
    MSG_GET_TEMP_DIR = 3806,
};

// ---- 3101 ----
constexpr size_t kInitRetFixed = 17;
struct InitEvalhostRet {
    uint16_t flags = 0;
    std::string user, password, computer; // str at +8, +10, +12
    uint8_t debug = 0;                    // +14
    uint8_t init_ok = 0;                  // +15
    uint8_t byte16 = 0;                   // +16
};
// The host's answer: texts one after another from +17.
Bytes build_init_evalhost_ret(const InitEvalhostRet& r);
// Fails (with the reason) when a text lies outside the message or has no NUL in it.
std::optional<InitEvalhostRet> parse_init_evalhost_ret(const Bytes& m, std::string* why = nullptr);

// ---- 3100 ----
constexpr size_t kEvaluateFixed = 24;
struct Evaluate {
    uint16_t flags = 0;
    int32_t word8 = -1;          // +8
    std::string file_ext;        // offset at +12
    std::string formula;         // offset at +14
    std::string param;           // offset +16, length +18 (no NUL)
    uint8_t is_param = 0;        // +20
    uint8_t from_file = 0;       // +21
    uint8_t with_substitute = 0; // +22
    uint8_t reset_merrno = 0;    // +23
    uint16_t ext_offset = 0, formula_offset = 0, param_offset = 0, param_length = 0;
};
// As the host builds it: the extension and its NUL, the formula name and its NUL, then the
// expression without NUL, from +24; the offsets are computed.
Bytes build_evaluate(const Evaluate& e);
// Fails when a text or the expression reaches past the message's size.
std::optional<Evaluate> parse_evaluate(const Bytes& m, std::string* why = nullptr);

constexpr size_t kEvaluateRetFixed = 33;
struct EvaluateRet {
    uint16_t flags = FLAG_PROC_RET | FLAG_IS_RET_TYPE;
    uint16_t number = MSG_EVALUATE; // another number for the fault of a wrong reply
    double value = 0;               // +8
    int32_t word16 = 0, word20 = 0; // +16, +20
    uint8_t kind = 2;               // +24: 1 number, 2 text
    std::string result_str;         // table of bytes: offset +26, count +28
    std::string set_merrno;         // str at +30
    uint8_t result = 1;             // +32
    // Faults: the ResultStr offset and count as sent, whatever the bytes.
    std::optional<uint16_t> result_offset, result_length;
};
// The result bytes at the first 4-aligned message offset at or after 33, the text behind them.
Bytes build_evaluate_ret(const EvaluateRet& r);
std::optional<EvaluateRet> parse_evaluate_ret(const Bytes& m, std::string* why = nullptr);

// ---- 3105 ----
constexpr size_t kMaskFixed = 16;
struct MsgMask {
    uint16_t flags = 0;
    int32_t mask = 0;       // +8
    int32_t minus_one = -1; // +12
};
Bytes build_mask(const MsgMask& m);
std::optional<MsgMask> parse_mask(const Bytes& m);
// The logic's reply: the word at +8.
Bytes build_mask_ret(int32_t word, uint16_t flags = FLAG_PROC_RET);
std::optional<int32_t> parse_mask_ret(const Bytes& m);

// ---- 3106, 3107 ----
constexpr size_t kLogicFailedFixed = 10, kExitProgramFixed = 14;
Bytes build_logic_failed(const std::string& last_merrno, uint16_t flags = 0);
std::optional<std::string> parse_logic_failed(const Bytes& m);
struct ExitProgram {
    int32_t code = 0;
    std::string last_merrno;
};
Bytes build_exit_program(const ExitProgram& e, uint16_t flags = 0);
std::optional<ExitProgram> parse_exit_program(const Bytes& m);

// ---- 2000 ----
constexpr size_t kUserPassFixed = 24;
struct UserAndPassword {
    int32_t word8 = 0;
    std::string user, title;
    uint8_t enable_smart_card = 0, user_only = 0, first_time = 1, fixed_user_name = 0,
            do_ldap_login = 0, do_certificate_file_login = 0, show_big_dialog = 0;
};
Bytes build_user_and_password(const UserAndPassword& u, uint16_t flags = FLAG_PROC_CALL);

// ---- 3411 ----
constexpr size_t kSystemError2Fixed = 18;
// A packed acronym text: the acronym, ";", one number field and ";" per parameter, then the
// texts one after another.
struct PackedText {
    std::string acronym;
    std::vector<std::string> numbers; // the number fields as they stand
    std::vector<std::string> texts;   // split by the numbers when they add up to the rest
    std::string rest;                 // everything after the last number field
};
PackedText parse_packed_text(const std::string& s);
std::string pack_text(const std::string& acronym, const std::vector<std::string>& texts);
struct SystemError2 {
    uint16_t flags = 0;
    int32_t first = 0, second = 1; // +8, +12
    std::string packed;            // str at +16
    PackedText text;
};
Bytes build_systemerror2(const SystemError2& s);
std::optional<SystemError2> parse_systemerror2(const Bytes& m);

// One line for the record: number, size, flags and the decoded fields of the message.
std::string describe_message(const Bytes& m);

} // namespace simserver
