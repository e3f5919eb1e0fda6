// The engine half of a statement: its object's creation, the error report the object's result
// function writes, and the description of a translated statement without running it.
#include "basekit/format.h"
#include "sqlgate/diagnostics.h"
#include "sqlgate/driver_frame.h"
#include "sqlgate/engine/engine_link.h"
#include "sqlgate/query/query_internal.h"
#include "sqlgate/sql/sql_translate.h"

#include <string.h>

#include "sqlgate/query/engine_scripts.inc"

namespace {

constexpr const char* kSource = "sqlgate/query/engine_object";
constexpr int32_t kReportMessage = 199;
constexpr int32_t kDescribeUploadCut = 3070;

void post(HandleValue handle, int32_t state, const char* text, int32_t line) {
    PostDiagByHandle(handle, state, 0, text, line, kSource);
}

int32_t state_index(const char* state) {
    static const struct {
        const char* state;
        int32_t index;
    } kStates[] = {{"07006", 28}, {"22012", 17}, {"42000", 22},
                   {"42S22", 26}, {"HY008", 58}, {"HYC00", 76}};
    for (const auto& s : kStates)
        if (memcmp(state, s.state, 5) == 0)
            return s.index;
    return 54;
}

// The count of a description: blanks, then digits up to the third character; -1 when malformed.
int32_t description_count(const char* text) {
    int32_t count = 0, i = 0;
    while (i < 3 && text[i] == ' ')
        ++i;
    if (i == 3)
        return -1;
    for (; i < 3; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return -1;
        count = count * 10 + (text[i] - '0');
    }
    return count;
}

} // namespace

int32_t EngineObjectCreate(EngineContext* engine, char* name, int32_t markers) noexcept {
    char script[sizeof kObjectCreateScript + 16];
    zsnprintf(script, sizeof script, kObjectCreateScript, markers + 10);
    char answer[9] = {};
    const int32_t status = EngineEvalText(engine, answer, sizeof answer, script);
    if (status != 0)
        return status;
    memcpy(name, answer, sizeof answer);
    name[8] = '\0';
    return 0;
}

int32_t ReadEngineReport(EngineContext*, HandleValue handle, const char* text) noexcept {
    if (text == nullptr || text[0] != 'E')
        return 0;
    const char* p = text + 1;
    const char* end = p + strlen(p);
    while (p < end) {
        int64_t length = 0;
        const char* digits = p;
        while (p < end && *p >= '0' && *p <= '9' && length <= kScriptBufferSize * 4)
            length = length * 10 + (*p++ - '0');
        if (p == digits || p >= end || *p != ';') {
            post(handle, 36, nullptr, __LINE__);
            return -1;
        }
        ++p;
        // An item never reaches beyond the text: a longer claim is cut and is malformed.
        const bool cut = length > end - p;
        const int64_t n = cut ? end - p : length;
        char message[kReportMessage + 1];
        int32_t index = 54;
        if (n >= 7) {
            index = state_index(p);
            int64_t m = n - 6;
            if (m > kReportMessage)
                m = kReportMessage;
            memcpy(message, p + 6, static_cast<size_t>(m));
            message[m] = '\0';
        } else {
            memcpy(message, p, static_cast<size_t>(n));
            message[n] = '\0';
        }
        post(handle, index, message, __LINE__);
        p += n;
        if (cut) {
            post(handle, 36, nullptr, __LINE__);
            return -1;
        }
    }
    return -1;
}

int32_t DescribeScriptCallback(ScriptCallbackRecord* record, void* data) noexcept {
    const auto* d = static_cast<const DescribeCallbackData*>(data);
    switch (record->kind) {
    case SCRIPT_STATEMENT_HEAD:
        if (record->number != 0) {
            post(d->handle, 23, nullptr, __LINE__);
            return 1;
        }
        zsnprintf(record->text.text, sizeof record->text.text, "_a[3]");
        return 0;
    case SCRIPT_STATEMENT_START:
    case SCRIPT_RESULT_START:
        return 0;
    default:
        post(d->handle, 36, nullptr, __LINE__);
        return 1;
    }
}

char* QueryDescribeTranslation(EngineContext* engine, HandleValue handle,
                               SqlTranslation* translation) noexcept {
    char name[9];
    int32_t status = EngineObjectCreate(engine, name, 0);
    if (status != 0) {
        PostEngineError(handle, engine, status);
        return nullptr;
    }
    DescribeCallbackData data{engine, handle};
    char* script = SqlBuildDescribeScript(translation, DescribeScriptCallback, &data);
    if (script == nullptr)
        return nullptr;
    auto* request = static_cast<char*>(OdbcHeapAlloc(kScriptBufferSize));
    if (request == nullptr) {
        OdbcHeapFree(script);
        post(handle, 35, nullptr, __LINE__);
        return nullptr;
    }
    auto fail = [&]() -> char* {
        OdbcHeapFree(script);
        OdbcHeapFree(request);
        return nullptr;
    };
    int32_t n = zsnprintf(request, kScriptBufferSize, "_a:=%s;_a[6]:='", name);
    for (const char* p = script; *p != '\0'; ++p) {
        const bool escape = *p == '\\' || *p == '\'';
        if (n + (escape ? 2 : 1) > kDescribeUploadCut) {
            memcpy(request + n, "';1", 4);
            double ignored = 0;
            if ((status = EngineEvalNumber(engine, request, &ignored)) != 0) {
                PostEngineError(handle, engine, status);
                return fail();
            }
            n = zsnprintf(request, kScriptBufferSize, "_a:=%s;_a[6]+='", name);
        }
        if (escape)
            request[n++] = '\\';
        request[n++] = *p;
    }
    request[n++] = '\'';
    request[n] = '\0';
    zsnprintf(request + n, kScriptBufferSize - n, kDescribeCallScript, kDescriptionPiece,
              kDescriptionPiece, name);
    OdbcHeapFree(script);
    script = nullptr;
    auto* answer = static_cast<char*>(OdbcHeapAlloc(1027));
    if (answer == nullptr) {
        post(handle, 35, nullptr, __LINE__);
        return fail();
    }
    memcpy(answer, "('", 2);
    answer[2] = '\0';
    if ((status = EngineEvalText(engine, answer + 2, 1024, request)) != 0) {
        PostEngineError(handle, engine, status);
        OdbcHeapFree(answer);
        return fail();
    }
    if (ReadEngineReport(engine, handle, answer + 2) != 0) {
        OdbcHeapFree(answer);
        return fail();
    }
    const int32_t count = description_count(answer + 2);
    if (count < 0 || count > kMaxDescribedColumns) {
        post(handle, 36, nullptr, __LINE__);
        OdbcHeapFree(answer);
        return fail();
    }
    const int32_t length = count * 11 + 3;
    if (length < 1023) {
        const auto have = static_cast<int32_t>(strlen(answer + 2));
        memcpy(answer + 2 + have, "')", 3);
        OdbcHeapFree(request);
        return answer;
    }
    auto* grown = static_cast<char*>(OdbcHeapRealloc(answer, static_cast<uint64_t>(length) + 5));
    if (grown == nullptr) {
        post(handle, 35, nullptr, __LINE__);
        OdbcHeapFree(answer);
        return fail();
    }
    answer = grown;
    for (int32_t k = 1;; ++k) {
        const int32_t offset = k * kDescriptionPiece + 2;
        zsnprintf(request, kScriptBufferSize, kDescribePieceScript, name, kDescriptionPiece,
                  k * kDescriptionPiece, k * kDescriptionPiece + kDescriptionPiece, name);
        const int32_t room = length + 5 - offset - 2;
        if ((status = EngineEvalText(engine, answer + offset, room < 1024 ? room : 1024,
                                     request)) != 0) {
            PostEngineError(handle, engine, status);
            OdbcHeapFree(answer);
            return fail();
        }
        if (k * kDescriptionPiece + 1024 >= length) {
            const auto have = static_cast<int32_t>(strlen(answer + offset));
            memcpy(answer + offset + have, "')", 3);
            OdbcHeapFree(request);
            return answer;
        }
    }
}
