// Text arguments and string results; see odbc_text.h.
#include "sqlgate/odbc_text.h"

#include "basekit/codepage.h"
#include "basekit/diag_log.h"
#include "basekit/mazovia.h"
#include "basekit/unicode.h"
#include "sqlgate/diagnostics.h"

#include <string.h>

namespace {

constexpr const char* kSource = "sqlgate/odbc_text";

// The valid length of an EX_MAZOVIA text; an invalid sequence is logged and ends it.
int32_t valid_length(const char* text) {
    if (!text)
        return 0;
    const int32_t n = ExMazStrLen(text, nullptr);
    if (text[n] != 0)
        SaveToLogFFrm(0, kSource, __LINE__, "%d %s", n, text);
    return n;
}

int32_t clamp_capacity(int64_t capacity) {
    return capacity > INT32_MAX ? INT32_MAX : static_cast<int32_t>(capacity);
}

} // namespace

int32_t OdbcTextLength(const char* text, int64_t length) noexcept {
    if (!text)
        return -1;
    if (length == kOdbcNts)
        return static_cast<int32_t>(strlen(text));
    if (length < 0) {
        PostDiagByHandle(DIAG_HANDLE_LOG, 36, 0, "text length", __LINE__, kSource);
        return -1;
    }
    const void* nul = memchr(text, 0, static_cast<size_t>(length));
    return nul ? static_cast<int32_t>(static_cast<const char*>(nul) - text)
               : static_cast<int32_t>(length);
}

int32_t OdbcUtf8TextLength(const char* text, int64_t length) noexcept {
    if (!text)
        return -1;
    if (length == kOdbcNts) {
        const int32_t n = Utf8StrLen(text, nullptr);
        return text[n] == 0 ? n : -2;
    }
    if (length < 0)
        return -2;
    const int32_t limit = clamp_capacity(length);
    const int32_t n = Utf8StrLenMaxBytes(text, limit, nullptr);
    if (n == limit || text[n] == 0)
        return n;
    return -2;
}

int32_t OdbcWideTextLength(const uint16_t* text, int64_t length) noexcept {
    if (!text)
        return -1;
    if (length == kOdbcNts) {
        int32_t n = 0;
        while (text[n])
            ++n;
        return n;
    }
    if (length < 0) {
        PostDiagByHandle(DIAG_HANDLE_LOG, 36, 0, "text length", __LINE__, kSource);
        return -1;
    }
    for (int64_t i = 0; i < length; ++i)
        if (text[i] == 0)
            return static_cast<int32_t>(i);
    return static_cast<int32_t>(length);
}

TextResult DeliverNarrowText(const char* text, bool utf8, char* buffer, int64_t capacity) noexcept {
    const int32_t n = valid_length(text);
    TextResult r{0, 0, false};
    r.full = n == 0 ? 0
             : utf8 ? EX_MAZOVIA_To_UTF8(nullptr, text, n)
                    : EX_MAZOVIA_To_Windows_1250(nullptr, text, n);
    if (!buffer || capacity < 1) {
        r.cut = r.full > 0;
        return r;
    }
    const int32_t room = clamp_capacity(capacity - 1);
    int32_t consumed = 0;
    if (n > 0 && room > 0)
        r.written = utf8 ? AD_EX_MAZOVIA_To_UTF8(buffer, room, text, n, &consumed)
                         : AD_EX_MAZOVIA_To_Windows_1250(buffer, room, text, n, &consumed);
    buffer[r.written] = 0;
    r.cut = consumed < n;
    return r;
}

TextResult DeliverWideText(const char* text, uint16_t* buffer, int64_t capacity_units) noexcept {
    const int32_t n = valid_length(text);
    TextResult r{0, 0, false};
    r.full = n == 0 ? 0 : EX_MAZOVIA_To_UTF16(nullptr, text, n);
    if (!buffer || capacity_units < 1) {
        r.cut = r.full > 0;
        return r;
    }
    const int32_t room = clamp_capacity(capacity_units - 1);
    int32_t consumed = 0;
    if (n > 0 && room > 0)
        r.written = AD_EX_MAZOVIA_To_UTF16(buffer, room, text, n, &consumed);
    buffer[r.written] = 0;
    r.cut = consumed < n;
    return r;
}

bool StringResult(const char* text, bool utf8, char* buffer, int64_t buffer_length,
                  int32_t* length) noexcept {
    const TextResult r = DeliverNarrowText(text, utf8, buffer, buffer_length);
    if (length)
        *length = r.full;
    return buffer && r.cut;
}

bool StringResultW(const char* text, uint16_t* buffer, int64_t buffer_bytes,
                   int32_t* length_bytes) noexcept {
    const TextResult r = DeliverWideText(text, buffer, buffer_bytes / 2);
    if (length_bytes)
        *length_bytes = r.full * 2;
    return buffer && r.cut;
}
