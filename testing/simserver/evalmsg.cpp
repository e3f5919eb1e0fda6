#include "testing/simserver/evalmsg.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace simserver {

using netpeer::get16;
using netpeer::get32;
using netpeer::put16;
using netpeer::put32;

namespace {

void fail(std::string* why, const std::string& s) {
    if (why)
        *why = s;
}

bool has_number(const Bytes& m, uint16_t number, size_t fixed) {
    return m.size() >= fixed && get16(m.data()) == number && get16(m.data() + 2) == m.size();
}

// A text whose offset is at `at`, in the area from `fixed` to the end; nullopt when it
// starts outside the message or has no NUL before its end.
std::optional<std::string> text_at(const Bytes& m, size_t at, size_t fixed) {
    return MsgView(m).text(at, fixed);
}

std::string quoted(const std::string& s) {
    std::string out = "'";
    for (unsigned char c : s) {
        if (c >= 0x20 && c < 0x7f && c != '\'' && c != '\\') {
            out += char(c);
        } else {
            char b[8];
            std::snprintf(b, sizeof b, "\\x%02x", c);
            out += b;
        }
    }
    return out + "'";
}

} // namespace

// ---- 3101 ----

Bytes build_init_evalhost_ret(const InitEvalhostRet& r) {
    return MsgWriter(MSG_INIT_EVALHOST, kInitRetFixed, r.flags)
        .u8(14, r.debug)
        .u8(15, r.init_ok)
        .u8(16, r.byte16)
        .text(8, r.user)
        .text(10, r.password)
        .text(12, r.computer)
        .finish();
}

std::optional<InitEvalhostRet> parse_init_evalhost_ret(const Bytes& m, std::string* why) {
    if (!has_number(m, MSG_INIT_EVALHOST, kInitRetFixed)) {
        fail(why, "3101 reply shorter than 17 bytes or its size word differs from its length");
        return std::nullopt;
    }
    InitEvalhostRet r;
    r.flags = get16(m.data() + 4);
    const char* names[3] = {"UserName", "Password", "ComputerName"};
    std::string* out[3] = {&r.user, &r.password, &r.computer};
    for (int i = 0; i < 3; ++i) {
        auto t = text_at(m, 8 + 2 * size_t(i), kInitRetFixed);
        if (!t) {
            fail(why, std::string("3101 reply: ") + names[i] + " lies outside the message");
            return std::nullopt;
        }
        *out[i] = *t;
    }
    r.debug = m[14];
    r.init_ok = m[15];
    r.byte16 = m[16];
    return r;
}

// ---- 3100 ----

Bytes build_evaluate(const Evaluate& e) {
    Bytes m(kEvaluateFixed, 0);
    put16(m.data(), MSG_EVALUATE);
    put16(m.data() + 4, e.flags);
    put32(m.data() + 8, uint32_t(e.word8));
    uint16_t ext = 0;
    uint16_t name = uint16_t(e.file_ext.size() + 1);
    uint16_t param = uint16_t(name + e.formula.size() + 1);
    put16(m.data() + 12, ext);
    put16(m.data() + 14, name);
    put16(m.data() + 16, param);
    put16(m.data() + 18, uint16_t(e.param.size()));
    m[20] = e.is_param;
    m[21] = e.from_file;
    m[22] = e.with_substitute;
    m[23] = e.reset_merrno;
    m.insert(m.end(), e.file_ext.begin(), e.file_ext.end());
    m.push_back(0);
    m.insert(m.end(), e.formula.begin(), e.formula.end());
    m.push_back(0);
    m.insert(m.end(), e.param.begin(), e.param.end());
    put16(m.data() + 2, uint16_t(m.size()));
    return m;
}

std::optional<Evaluate> parse_evaluate(const Bytes& m, std::string* why) {
    if (!has_number(m, MSG_EVALUATE, kEvaluateFixed)) {
        fail(why, "3100 shorter than 24 bytes or its size word differs from its length");
        return std::nullopt;
    }
    Evaluate e;
    e.flags = get16(m.data() + 4);
    e.word8 = int32_t(get32(m.data() + 8));
    e.ext_offset = get16(m.data() + 12);
    e.formula_offset = get16(m.data() + 14);
    e.param_offset = get16(m.data() + 16);
    e.param_length = get16(m.data() + 18);
    e.is_param = m[20];
    e.from_file = m[21];
    e.with_substitute = m[22];
    e.reset_merrno = m[23];
    auto ext = text_at(m, 12, kEvaluateFixed);
    auto name = text_at(m, 14, kEvaluateFixed);
    if (!ext || !name) {
        fail(why, std::string("3100: ") + (ext ? "FormulaName" : "FileExt") +
                      " lies outside the message");
        return std::nullopt;
    }
    e.file_ext = *ext;
    e.formula = *name;
    size_t from = kEvaluateFixed + size_t(e.param_offset);
    if (from + e.param_length > m.size()) {
        fail(why, "3100: the expression reaches past the message");
        return std::nullopt;
    }
    e.param.assign(m.begin() + long(from), m.begin() + long(from + e.param_length));
    return e;
}

Bytes build_evaluate_ret(const EvaluateRet& r) {
    Bytes m(kEvaluateRetFixed, 0);
    put16(m.data(), r.number);
    put16(m.data() + 4, r.flags);
    uint64_t bits = 0;
    std::memcpy(&bits, &r.value, 8);
    put32(m.data() + 8, uint32_t(bits));
    put32(m.data() + 12, uint32_t(bits >> 32));
    put32(m.data() + 16, uint32_t(r.word16));
    put32(m.data() + 20, uint32_t(r.word20));
    m[24] = r.kind;
    m[32] = r.result;
    // The result bytes as a table: at the first 4-aligned message offset (36), padding unwritten.
    size_t table = (kEvaluateRetFixed + 3) / 4 * 4;
    m.resize(table, 0);
    put16(m.data() + 26, r.result_offset.value_or(uint16_t(table - kEvaluateRetFixed)));
    put16(m.data() + 28, r.result_length.value_or(uint16_t(r.result_str.size())));
    m.insert(m.end(), r.result_str.begin(), r.result_str.end());
    put16(m.data() + 30, uint16_t(m.size() - kEvaluateRetFixed));
    m.insert(m.end(), r.set_merrno.begin(), r.set_merrno.end());
    m.push_back(0);
    put16(m.data() + 2, uint16_t(m.size()));
    return m;
}

std::optional<EvaluateRet> parse_evaluate_ret(const Bytes& m, std::string* why) {
    if (m.size() < kEvaluateRetFixed || get16(m.data() + 2) != m.size()) {
        fail(why, "3100 reply shorter than 33 bytes or its size word differs from its length");
        return std::nullopt;
    }
    EvaluateRet r;
    r.number = get16(m.data());
    r.flags = get16(m.data() + 4);
    uint64_t bits = get32(m.data() + 8) | uint64_t(get32(m.data() + 12)) << 32;
    std::memcpy(&r.value, &bits, 8);
    r.word16 = int32_t(get32(m.data() + 16));
    r.word20 = int32_t(get32(m.data() + 20));
    r.kind = m[24];
    r.result = m[32];
    uint16_t off = get16(m.data() + 26), len = get16(m.data() + 28);
    r.result_offset = off;
    r.result_length = len;
    if (kEvaluateRetFixed + size_t(off) + len > m.size()) {
        fail(why, "3100 reply: ResultStr reaches past the message");
        return std::nullopt;
    }
    r.result_str.assign(m.begin() + long(kEvaluateRetFixed + off),
                        m.begin() + long(kEvaluateRetFixed + off + len));
    auto t = text_at(m, 30, kEvaluateRetFixed);
    if (!t) {
        fail(why, "3100 reply: SetMErrnoVal lies outside the message");
        return std::nullopt;
    }
    r.set_merrno = *t;
    return r;
}

// ---- 3105 ----

Bytes build_mask(const MsgMask& m) {
    return MsgWriter(MSG_NO_MSG_MASK, kMaskFixed, m.flags)
        .i32(8, m.mask)
        .i32(12, m.minus_one)
        .finish();
}

std::optional<MsgMask> parse_mask(const Bytes& m) {
    if (!has_number(m, MSG_NO_MSG_MASK, kMaskFixed) || m.size() != kMaskFixed)
        return std::nullopt;
    MsgMask r;
    r.flags = get16(m.data() + 4);
    r.mask = int32_t(get32(m.data() + 8));
    r.minus_one = int32_t(get32(m.data() + 12));
    return r;
}

Bytes build_mask_ret(int32_t word, uint16_t flags) {
    return MsgWriter(MSG_NO_MSG_MASK, 12, flags).i32(8, word).finish();
}

std::optional<int32_t> parse_mask_ret(const Bytes& m) {
    if (!has_number(m, MSG_NO_MSG_MASK, 12))
        return std::nullopt;
    return int32_t(get32(m.data() + 8));
}

// ---- 3106, 3107 ----

Bytes build_logic_failed(const std::string& last_merrno, uint16_t flags) {
    return MsgWriter(MSG_INIT_ZB_LOGIC_FAILED, kLogicFailedFixed, flags)
        .text(8, last_merrno)
        .finish();
}

std::optional<std::string> parse_logic_failed(const Bytes& m) {
    if (!has_number(m, MSG_INIT_ZB_LOGIC_FAILED, kLogicFailedFixed))
        return std::nullopt;
    return text_at(m, 8, kLogicFailedFixed);
}

Bytes build_exit_program(const ExitProgram& e, uint16_t flags) {
    return MsgWriter(MSG_EVALHOST_EXIT_PROGRAM, kExitProgramFixed, flags)
        .i32(8, e.code)
        .text(12, e.last_merrno)
        .finish();
}

std::optional<ExitProgram> parse_exit_program(const Bytes& m) {
    if (!has_number(m, MSG_EVALHOST_EXIT_PROGRAM, kExitProgramFixed))
        return std::nullopt;
    auto t = text_at(m, 12, kExitProgramFixed);
    if (!t)
        return std::nullopt;
    return ExitProgram{int32_t(get32(m.data() + 8)), *t};
}

// ---- 2000 ----

Bytes build_user_and_password(const UserAndPassword& u, uint16_t flags) {
    return MsgWriter(MSG_GET_USERANDPASSWORD, kUserPassFixed, flags)
        .i32(8, u.word8)
        .u8(16, u.enable_smart_card)
        .u8(17, u.user_only)
        .u8(18, u.first_time)
        .u8(19, u.fixed_user_name)
        .u8(20, u.do_ldap_login)
        .u8(21, u.do_certificate_file_login)
        .u8(23, u.show_big_dialog)
        .text(12, u.user)
        .text(14, u.title)
        .finish();
}

// ---- 3411 ----

PackedText parse_packed_text(const std::string& s) {
    PackedText p;
    size_t semi = s.find(';');
    if (semi == std::string::npos) {
        p.acronym = s;
        return p;
    }
    p.acronym = s.substr(0, semi);
    size_t at = semi + 1;
    std::vector<size_t> ends; // where the rest begins after each number field
    for (;;) {
        size_t e = at;
        if (e < s.size() && s[e] == '-')
            ++e;
        size_t digits = e;
        while (e < s.size() && s[e] >= '0' && s[e] <= '9')
            ++e;
        if (e == digits || e >= s.size() || s[e] != ';')
            break;
        p.numbers.push_back(s.substr(at, e - at));
        at = e + 1;
        ends.push_back(at);
    }
    p.rest = s.substr(at);
    // A text may begin with digits and a semicolon: take the longest run of number fields
    // whose lengths add up to the rest that follows it.
    for (size_t n = p.numbers.size(); n > 0; --n) {
        size_t rest_from = ends[n - 1];
        uint64_t sum = 0;
        bool lengths = true;
        for (size_t i = 0; i < n; ++i) {
            if (p.numbers[i].empty() || p.numbers[i][0] == '-') {
                lengths = false;
                break;
            }
            // A field longer than the whole text cannot be a length (and would overflow).
            if (p.numbers[i].size() > 9) {
                lengths = false;
                break;
            }
            sum += std::stoull(p.numbers[i]);
        }
        if (lengths && sum == s.size() - rest_from) {
            p.numbers.resize(n);
            p.rest = s.substr(rest_from);
            size_t pos = 0;
            for (const std::string& len : p.numbers) {
                size_t l = size_t(std::stoull(len));
                p.texts.push_back(p.rest.substr(pos, l));
                pos += l;
            }
            return p;
        }
    }
    return p;
}

std::string pack_text(const std::string& acronym, const std::vector<std::string>& texts) {
    std::string s = acronym + ";";
    for (const std::string& t : texts)
        s += std::to_string(t.size()) + ";";
    for (const std::string& t : texts)
        s += t;
    return s;
}

Bytes build_systemerror2(const SystemError2& s) {
    return MsgWriter(MSG_SYSTEMERROR2, kSystemError2Fixed, s.flags)
        .i32(8, s.first)
        .i32(12, s.second)
        .text(16, s.packed)
        .finish();
}

std::optional<SystemError2> parse_systemerror2(const Bytes& m) {
    if (!has_number(m, MSG_SYSTEMERROR2, kSystemError2Fixed))
        return std::nullopt;
    auto t = text_at(m, 16, kSystemError2Fixed);
    if (!t)
        return std::nullopt;
    SystemError2 s;
    s.flags = get16(m.data() + 4);
    s.first = int32_t(get32(m.data() + 8));
    s.second = int32_t(get32(m.data() + 12));
    s.packed = *t;
    s.text = parse_packed_text(*t);
    return s;
}

// ---- the record ----

std::string describe_message(const Bytes& m) {
    MsgHeader h = MsgView(m).header();
    char head[80];
    std::snprintf(head, sizeof head, "message %u size %u flags 0x%04x", h.number, h.size, h.flags);
    std::string s = head;
    bool reply = (h.flags & FLAG_PROC_RET) != 0;
    std::string why;
    switch (h.number) {
    case MSG_INIT_EVALHOST:
        if (reply) {
            if (auto r = parse_init_evalhost_ret(m, &why))
                s += " UserName " + quoted(r->user) + " Password " +
                     std::string(r->password.empty() ? "empty" : "given") + " ComputerName " +
                     quoted(r->computer) + " Debug " + std::to_string(r->debug) + " isInitOK " +
                     std::to_string(r->init_ok) + " byte16 " + std::to_string(r->byte16);
            else
                s += " unreadable: " + why;
        }
        break;
    case MSG_EVALUATE:
        if (reply) {
            if (auto r = parse_evaluate_ret(m, &why))
                s += " kind " + std::to_string(r->kind) + " ResultStr " + quoted(r->result_str) +
                     " SetMErrnoVal " + quoted(r->set_merrno) + " Result " +
                     std::to_string(r->result);
            else
                s += " unreadable: " + why;
        } else if (auto e = parse_evaluate(m, &why)) {
            s += " word8 " + std::to_string(e->word8) + " FileExt " + quoted(e->file_ext) +
                 " FormulaName " + quoted(e->formula) + " Param " + quoted(e->param) + " IsParam " +
                 std::to_string(e->is_param) + " FromFile " + std::to_string(e->from_file) +
                 " WithSubstituteChar " + std::to_string(e->with_substitute) + " ResetMErrno " +
                 std::to_string(e->reset_merrno);
        } else {
            s += " unreadable: " + why;
        }
        break;
    case MSG_NO_MSG_MASK:
        if (reply) {
            if (auto w = parse_mask_ret(m))
                s += " word " + std::to_string(*w);
        } else if (auto k = parse_mask(m)) {
            s += " mask " + std::to_string(k->mask) + " word12 " + std::to_string(k->minus_one);
        } else {
            s += " unreadable";
        }
        break;
    case MSG_INIT_ZB_LOGIC_FAILED:
        if (auto t = parse_logic_failed(m))
            s += " LastMErrno " + quoted(*t);
        break;
    case MSG_EVALHOST_EXIT_PROGRAM:
        if (auto e = parse_exit_program(m))
            s += " code " + std::to_string(e->code) + " LastMErrno " + quoted(e->last_merrno);
        break;
    case MSG_SYSTEMERROR2:
        if (reply)
            break;
        if (auto r = parse_systemerror2(m)) {
            s += " first " + std::to_string(r->first) + " second " + std::to_string(r->second) +
                 " acronym " + quoted(r->text.acronym);
            for (const std::string& t : r->text.texts)
                s += " param " + quoted(t);
        } else {
            s += " unreadable";
        }
        break;
    case kMsgAdm:
        if (auto a = parse_adm(m))
            s += " text " + quoted(a->text) + " ResendAck " + std::to_string(a->resend_ack);
        break;
    default:
        break;
    }
    return s;
}

} // namespace simserver
