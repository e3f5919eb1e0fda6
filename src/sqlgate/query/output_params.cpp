// Output parameters of a run: the engine's output function answers the slots of the visible
// output markers as items (a type digit, the length, ";", the value), which are handed to the
// ParamSource's value function.
#include "basekit/format.h"
#include "basekit/mazovia.h"
#include "sqlgate/diagnostics.h"
#include "sqlgate/engine/engine_link.h"
#include "sqlgate/query/query_internal.h"

#include <string.h>

#include "sqlgate/query/engine_scripts.inc"

namespace {

constexpr const char* kSource = "sqlgate/query/output_params";
constexpr int32_t kMaxSlots = 24;

void post(HandleValue handle, int32_t state, int32_t line) {
    PostDiagByHandle(handle, state, 0, nullptr, line, kSource);
}

bool visible_output(const ParamMarker& m) {
    return (m.flags & MARKER_OUTPUT) != 0 && (m.flags & MARKER_HIDDEN) == 0;
}

// The byte length of `chars` characters of an EX_MAZOVIA text that ends at `end`.
int32_t bytes_of(const char* p, const char* end, int64_t chars) {
    const char* start = p;
    for (int64_t i = 0; i < chars && p < end; ++i) {
        const auto c = static_cast<unsigned char>(*p);
        p += c >= 252 && end - p >= 3 ? 3 : 1;
    }
    return static_cast<int32_t>(p - start);
}

// Moves m (and n) to the next visible output marker, counting the visible inputs passed.
void skip_to_output(QueryObject* q, int32_t* m, int32_t* n) {
    while (*m < q->marker_count && !visible_output(q->markers[*m])) {
        if ((q->markers[*m].flags & MARKER_HIDDEN) == 0)
            ++*n;
        ++*m;
    }
}

} // namespace

int32_t OutputParamsFetch(QueryObject* q, int32_t position, int32_t first_marker,
                          const char* object, const char* prefix) noexcept {
    char* s = q->script;
    int32_t n = 0;
    if (position > 0) {
        s[position] = ';';
        n = position + 1;
    }
    auto add = [&](const char* text) {
        const auto length = static_cast<int32_t>(strlen(text));
        if (n + length >= kScriptBufferSize)
            return false;
        memcpy(s + n, text, static_cast<size_t>(length) + 1);
        n += length;
        return true;
    };
    if (!add("\"") || !add(kOutputFunctionScript) || !add("\"(") || !add(object) || !add(",") ||
        !add(prefix)) {
        post(q->handle, 36, __LINE__);
        return -1;
    }
    int32_t slots = 0;
    for (int32_t i = first_marker; i < q->marker_count && slots < kMaxSlots; ++i) {
        if (!visible_output(q->markers[i]))
            continue;
        if (n >= kScriptBufferSize - 16)
            break;
        char number[16];
        zsnprintf(number, sizeof number, ",%d", i + 10);
        if (!add(number))
            break;
        ++slots;
    }
    if (!add(")")) {
        post(q->handle, 36, __LINE__);
        return -1;
    }
    const int32_t status = EngineEvalText(q->engine, s, kScriptBufferSize, s);
    if (status != 0) {
        PostEngineError(q->handle, q->engine, status);
        return -1;
    }
    return 0;
}

int32_t OutputParamsRead(QueryObject* q, ParamSource* params, int32_t start, int32_t* marker,
                         int32_t* visible) noexcept {
    const char* p = q->script + start;
    const char* end = q->script + strnlen(q->script, kScriptBufferSize);
    if (p > end) {
        post(q->handle, 36, __LINE__);
        return -1;
    }
    for (;;) {
        if (p >= end)
            break;
        const char digit = *p++;
        if (digit < '0' || digit > '6') {
            post(q->handle, 36, __LINE__);
            return -1;
        }
        int64_t length = 0;
        const char* digits = p;
        while (p < end && *p >= '0' && *p <= '9' && length < 1 << 20)
            length = length * 10 + (*p++ - '0');
        if (p == digits || p >= end || *p != ';') {
            post(q->handle, 36, __LINE__);
            return -1;
        }
        ++p;
        const char* value = nullptr;
        int32_t value_bytes = 0;
        char after = '\0';
        const char* next = p;
        if (p < end) {
            value_bytes = bytes_of(p, end, length);
            value = p;
            next = p + value_bytes;
            after = *next;
        } else if (length >= 1 && length <= 511) {
            break; // the item did not fit; it is fetched again from its marker
        }
        skip_to_output(q, marker, visible);
        if (*marker >= q->marker_count) {
            post(q->handle, 36, __LINE__);
            return -1;
        }
        const int32_t slot = *marker + 10;
        // The value travels in the script buffer, which a fetch by itself overwrites.
        char saved_after = after;
        if (value == nullptr && length > 0) {
            if (digit != '3') {
                post(q->handle, 36, __LINE__);
                return -1;
            }
            char request[48];
            int32_t status;
            if (length == 1024) {
                zsnprintf(request, sizeof request, "512+%s[%d]", q->name, slot);
                status = EngineEvalText(q->engine, q->script, kScriptBufferSize, request);
                if (status == 0) {
                    const auto half = static_cast<int32_t>(strlen(q->script));
                    zsnprintf(request, sizeof request, "512-%s[%d]", q->name, slot);
                    status = EngineEvalText(q->engine, q->script + half, kScriptBufferSize - half,
                                            request);
                }
            } else {
                zsnprintf(request, sizeof request, "%s[%d]", q->name, slot);
                status = EngineEvalText(q->engine, q->script, kScriptBufferSize, request);
            }
            if (status != 0) {
                PostEngineError(q->handle, q->engine, status);
                return -1;
            }
            value = q->script;
            value_bytes = static_cast<int32_t>(strlen(q->script));
            next = end = q->script + value_bytes;
            saved_after = '\0';
        }
        ParamMarker& m = q->markers[*marker];
        if (digit == '6') {
            ReportParamBadType(q->handle, *visible, m.name);
            return -1;
        }
        // The value function reads a terminated text.
        char* cut = const_cast<char*>(value != nullptr ? value + value_bytes : nullptr);
        if (cut != nullptr)
            *cut = '\0';
        const bool null_value = digit == '0' || digit == '1';
        const uint32_t code = params->value(params, null_value ? nullptr : const_cast<char*>(value),
                                            *visible, kParamOutput, m.engine_type);
        if (cut != nullptr)
            *cut = saved_after;
        if ((code & kParamFailed) != 0)
            return -1;
        ++*marker;
        ++*visible;
        p = next;
    }
    skip_to_output(q, marker, visible);
    return 0;
}
