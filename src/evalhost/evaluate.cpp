// Evaluations on the application server.
//
// The request is built in the host's message buffer and the reply read from it through the
// message reader: a result text or error text that does not lie inside the reply counts as an
// empty reply.  A failure the host itself finds (an expression or a result that does not fit)
// leaves its acronym as the last error text, so the engine error number the caller reads is
// that failure's number.
#include "evalhost/evaluate.h"

#include "evalhost/msg_reader.h"
#include "evalhost/session.h"
#include "evalhost/session_info.h"
#include "evalhost/sync_call.h"

#include "basekit/diag_log.h"
#include "basekit/heap.h"
#include "catalogue/msgcat.h"
#include "phrasebook/zorva_param.h"
#include "termproto/msg_header.h"

#include <cstring>

namespace {

constexpr const char* kSource = "t/evalhost/evaluate";
constexpr uint16_t kEvaluate = 3100;
constexpr std::size_t kRequestTexts = 24;
constexpr std::size_t kReplyFixed = 33;
constexpr std::size_t kExtensionMax = 2;
constexpr std::size_t kNameMax = 31;
constexpr std::size_t kExpressionMax = 3136;
constexpr std::size_t kLastErrorMax = 63;
constexpr int kSystemCallErrorLine = 997;
enum : uint8_t { kKindNumber = 1, kKindText = 2 };

void put16(uint8_t* m, std::size_t at, uint16_t v) { std::memcpy(m + at, &v, sizeof v); }

void set_last_error(const char* text, std::size_t n) {
    HostSession& s = TheHostSession();
    if (n > kLastErrorMax)
        n = kLastErrorMax;
    std::memcpy(s.last_error, text, n);
    s.last_error[n] = '\0';
}

// A failure of the host's own: its kind, the report to the logic, the acronym as the text.
int32_t own_failure(int32_t kind, const char* acronym) {
    SetSessionErrorCode(kind);
    if (TheHostSession().ready)
        ReportToServer(acronym, 0, 1);
    set_last_error(acronym, std::strlen(acronym));
    return 0;
}

int32_t empty_result(int32_t* word1, int32_t* word2, int32_t* kind, double* number, char* text) {
    if (number)
        *number = 0;
    if (text)
        text[0] = '\0';
    *word1 = *word2 = *kind = 0;
    return 0;
}

// The session states in which no evaluation is sent; true when one may be.
bool may_evaluate() {
    const HostSession& s = TheHostSession();
    if (!s.logged_in) {
        SetSessionErrorCode(s.ready ? 6 : 8);
        return false;
    }
    if (!s.ready) {
        SetSessionErrorCode(8);
        return false;
    }
    return true;
}

} // namespace

int32_t EvaluateOnServer(const char* name, const char* extension, const char* expression,
                         int32_t* word1, int32_t* word2, int32_t* kind, double* number, char* text,
                         int32_t size, bool substitute) {
    int32_t w1 = 0, w2 = 0, k = 0;
    word1 = word1 ? word1 : &w1;
    word2 = word2 ? word2 : &w2;
    kind = kind ? kind : &k;
    const std::size_t expression_length = expression ? std::strlen(expression) : 0;
    if (expression_length > kExpressionMax) {
        empty_result(word1, word2, kind, number, text);
        return own_failure(18, "EVALHOST_732");
    }
    uint8_t* m = HostMessageBuffer();
    std::memset(m, 0, kRequestTexts);
    const std::size_t le = extension ? strnlen(extension, kExtensionMax) : 0;
    const std::size_t ln = name ? strnlen(name, kNameMax) : 0;
    uint8_t* texts = m + kRequestTexts;
    std::memcpy(texts, extension ? extension : "", le);
    texts[le] = 0;
    std::memcpy(texts + le + 1, name ? name : "", ln);
    texts[le + 1 + ln] = 0;
    const std::size_t param_at = le + 1 + ln + 1;
    std::memcpy(texts + param_at, expression ? expression : "", expression_length);
    const int32_t minus_one = -1;
    std::memcpy(m + 8, &minus_one, sizeof minus_one);
    put16(m, 12, 0);
    put16(m, 14, static_cast<uint16_t>(le + 1));
    put16(m, 16, static_cast<uint16_t>(param_at));
    put16(m, 18, static_cast<uint16_t>(expression_length));
    m[20] = expression ? 1 : 0;
    m[21] = (name || extension) ? 1 : 0;
    m[22] = substitute ? 1 : 0;
    m[23] = TheHostSession().reset_flag ? 1 : 0;
    const std::size_t total = kRequestTexts + param_at + expression_length;
    MsgHeader h{kEvaluate, static_cast<uint16_t>(total), 0, 0};
    std::memcpy(m, &h, sizeof h);
    MsgInit_EVALUATE_TYPE(m);
    MsgCheck_EVALUATE_TYPE(m, static_cast<int32_t>(total - kRequestTexts));

    const uint8_t* reply = SyncCall(m);
    const evalhost::MsgReader r(reply, kReplyFixed);
    if (r.number() == 0)
        return empty_result(word1, word2, kind, number, text);
    const auto result_text = r.sized(26, 28);
    const auto error_text = r.text(30);
    const auto value = r.f64(8);
    const auto result_kind = r.u8(24);
    const auto result = r.u8(32);
    if (!result_text || !error_text || !value || !result_kind || !result) {
        SaveToLogFFrm(0, kSource, __LINE__, "evaluation reply of %d bytes does not hold its fields",
                      static_cast<int>(r.size()));
        return empty_result(word1, word2, kind, number, text);
    }
    *word1 = r.i32(16).value_or(0);
    *word2 = r.i32(20).value_or(0);
    *kind = *result_kind;
    if (number)
        *number = *value;
    if (text && *kind == kKindText) {
        if (size < 1 || result_text->size() >= static_cast<std::size_t>(size)) {
            text[0] = '\0';
            return own_failure(20, "EVALHOST_743");
        }
        std::memcpy(text, result_text->data(), result_text->size());
        text[result_text->size()] = '\0';
    }
    set_last_error(error_text->data(), error_text->size());
    return *result;
}

int32_t EvalToText(const char* name, const char* extension, const char* expression, char* buffer,
                   int32_t size, bool substitute) {
    SetSessionErrorCode(0);
    if (buffer && size > 0)
        buffer[0] = '\0';
    if (!may_evaluate())
        return 0;
    int32_t w1, w2, kind;
    const int32_t result = EvaluateOnServer(name, extension, expression, &w1, &w2, &kind,
                                            nullptr, buffer, size, substitute);
    if (result == 0)
        SetSessionErrorCode(25);
    else if (kind != kKindText)
        SetSessionErrorCode(1);
    return result;
}

double EvalToNumber(const char* name, const char* extension, const char* expression,
                    bool substitute) {
    SetSessionErrorCode(0);
    if (!may_evaluate())
        return 0.0;
    int32_t w1, w2, kind;
    double number = 0;
    if (EvaluateOnServer(name, extension, expression, &w1, &w2, &kind, &number, nullptr, 0,
                         substitute) == 0) {
        SetSessionErrorCode(25);
        return 0.0;
    }
    if (kind != kKindNumber)
        SetSessionErrorCode(2);
    return number;
}

int32_t EvalText(const char* expression, char* buffer, int32_t size) {
    return EvalToText(nullptr, nullptr, expression, buffer, size, false);
}

double EvalNumber(const char* expression) {
    return EvalToNumber(nullptr, nullptr, expression, false);
}

int32_t EvalFormulaText(char* buffer, int32_t size, const char* name, const char* extension,
                        const char* parameter) {
    EvalToText(name ? name : "", extension ? extension : "", parameter, buffer, size, true);
    return LastEngineError();
}

double EvalFormulaNumber(const char* name, const char* extension, const char* parameter) {
    return EvalToNumber(name ? name : "", extension ? extension : "", parameter, true);
}

void ReportSystemCallError(int error_code, const char* function, const char* context) {
    char* text = AllocSystemCallErrorEx(error_code, function, context);
    if (!text) {
        SaveToLogF(0, kSource, kSystemCallErrorLine);
        return;
    }
    void* m = MsgBuild_SYSTEMERROR2_TYPE(0, 0, 1, text);
    if (m) {
        SyncCall(m);
        Afree(m);
    }
    Afree(text);
}
