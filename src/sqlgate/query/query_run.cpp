// Running a statement: the requests that upload its script into the engine object, send the
// parameter values, call the script and read the description of its result.  Every request is
// built in the QueryObject's script buffer and sent when the next piece would not fit.
#include "basekit/format.h"
#include "sqlgate/diagnostics.h"
#include "sqlgate/driver_frame.h"
#include "sqlgate/engine/engine_link.h"
#include "sqlgate/query/query_internal.h"
#include "sqlgate/sql/sql_tokens.h"
#include "sqlgate/sql/sql_translate.h"

#include <string.h>

#include "sqlgate/query/engine_scripts.inc"

namespace {

constexpr const char* kSource = "sqlgate/query/query_run";
constexpr int32_t kUploadCut = 3102;
constexpr int32_t kLongDropCut = 3130;
constexpr int32_t kOutputRoom = 2775;

void post(HandleValue handle, int32_t state, const char* text, int32_t line) {
    PostDiagByHandle(handle, state, 0, text, line, kSource);
}

bool is_long(int16_t type) { return type == -11 || type == -10; }

// The request being built in the script buffer.
class Request {
  public:
    explicit Request(QueryObject* q) : q_(q) {}
    int32_t length() const { return n_; }
    char* end() { return q_->script + n_; }
    int32_t room() const { return kScriptBufferSize - 1 - n_; }
    // False (index 36) when the text would not fit.
    bool add(const char* text, int32_t length) {
        if (length > room()) {
            post(q_->handle, 36, nullptr, __LINE__);
            return false;
        }
        memcpy(q_->script + n_, text, static_cast<size_t>(length));
        n_ += length;
        q_->script[n_] = '\0';
        return true;
    }
    bool add(const char* text) { return add(text, static_cast<int32_t>(strlen(text))); }
    bool addf(const char* format, int32_t value) {
        char text[32];
        zsnprintf(text, sizeof text, format, value);
        return add(text);
    }
    void set_length(int32_t n) {
        n_ = n;
        q_->script[n_] = '\0';
    }
    void start() {
        n_ = 0;
        q_->script[0] = '\0';
        add("_a:=");
        add(q_->name);
        add(";");
    }
    // Evaluates what is built as a number; false after the status was posted.
    bool eval_number() {
        double ignored = 0;
        const int32_t status = EngineEvalNumber(q_->engine, q_->script, &ignored);
        if (status != 0) {
            PostEngineError(q_->handle, q_->engine, status);
            return false;
        }
        return true;
    }
    // "1" at the end, evaluated; the next request starts with the object assignment.
    bool flush() {
        if (!add("1") || !eval_number())
            return false;
        start();
        return true;
    }

  private:
    QueryObject* q_;
    int32_t n_ = 0;
};

// Uploads a script into a slot (5 or 6): its characters with a backslash before each backslash
// and quote, in requests cut at 3102 characters.
bool upload(QueryObject* q, Request& r, const char* script, int32_t slot) {
    char continuation[32];
    zsnprintf(continuation, sizeof continuation, "_a[%d]+='", slot);
    for (const char* p = script; *p != '\0'; ++p) {
        const bool escape = *p == '\\' || *p == '\'';
        if (r.length() + (escape ? 2 : 1) > kUploadCut) {
            if (!r.add("';1") || !r.eval_number())
                return false;
            r.start();
            if (!r.add(continuation))
                return false;
        }
        if ((escape && !r.add("\\", 1)) || !r.add(p, 1))
            return false;
    }
    (void)q;
    return r.add("';");
}

bool add_drop(Request& r, int32_t slot) {
    char clause[sizeof kSlotDropScript + 24];
    zsnprintf(clause, sizeof clause, kSlotDropScript, slot, slot);
    return r.add(clause);
}

void report_name_or_number(QueryObject* q, const ParamMarker& m, int32_t number,
                           const char* format, int32_t state) {
    char which[16];
    if (m.name != nullptr && m.name[0] != '\0')
        zsnprintf(which, sizeof which, "%.8s", m.name);
    else
        zsnprintf(which, sizeof which, "%d", number);
    char text[96];
    zsnprintf(text, sizeof text, format, which);
    post(q->handle, state, text, __LINE__);
}

// The denied-name note of a translation: "\"name\" zabroniony dostęp".
void report_access_denied(QueryObject* q, const char* note) {
    char name[40];
    const auto n = static_cast<int32_t>(strlen(note));
    if (n > 32) {
        const int32_t kept = SqlCopyWhole(name, note, n, 29);
        memcpy(name + kept, "...", 4);
    } else {
        memcpy(name, note, static_cast<size_t>(n) + 1);
    }
    char text[80];
    zsnprintf(text, sizeof text, "\"%s\" zabroniony dost\221p", name);
    post(q->handle, 22, text, __LINE__);
}

// One marker's value into the request (step 8 of a run).  0, 1 for data at execution (the
// resume index set), -1 failed.
int32_t add_parameter(QueryObject* q, Request& r, ParamSource* params, int32_t index,
                      int32_t visible, bool* long_written) {
    ParamMarker& m = q->markers[index];
    const int32_t slot = index + 10;
    const bool hidden = (m.flags & MARKER_HIDDEN) != 0;
    const bool spooled = hidden && m.engine_type == -11;
    uint32_t code = 0;
    int32_t length = 0;
    const char* own = nullptr;
    if (hidden) {
        if (m.own_text == nullptr) {
            report_name_or_number(q, m, index,
                                  "Parametr %s nie ma zdefiniowanej warto\236ci domy\236lnej", 22);
            return -1;
        }
        if (spooled) {
            if (params->spool_text(params, m.own_text, m.own_length) < 0)
                return -1;
            code = params->spool_path(params, nullptr);
            if ((code & kParamFailed) != 0) {
                post(q->handle, 36, nullptr, __LINE__);
                return -1;
            }
            length = static_cast<int32_t>(code & kParamLengthMask) + 22;
        } else {
            own = m.own_text;
            length = m.own_length;
        }
    } else {
        const uint32_t request = m.own_text != nullptr ? kParamOwnText : 0;
        code = params->value(params, nullptr, visible, request, m.engine_type);
        if ((code & kParamFailed) != 0)
            return -1;
        if ((code & kParamAtExec) != 0) {
            if (!r.flush())
                return -1;
            q->resume_index = static_cast<uint16_t>(index);
            return 1;
        }
        if ((code & kParamOwnText) != 0) {
            own = m.own_text != nullptr ? m.own_text : "~~";
            length = m.own_text != nullptr ? m.own_length : 2;
        } else {
            length = static_cast<int32_t>(code & kParamLengthMask) + (is_long(m.engine_type) ? 22 : 0);
        }
    }
    if (is_long(m.engine_type)) {
        const int32_t before = r.length();
        if (!add_drop(r, slot))
            return -1;
        if (r.length() > kLongDropCut) {
            r.set_length(before);
            if (!r.flush() || !add_drop(r, slot))
                return -1;
        }
        *long_written = true;
    }
    if (r.length() + length + 64 >= kScriptBufferSize && !r.flush())
        return -1;
    const bool fclose = own == nullptr && !spooled && (code & kParamFileNull) != 0 &&
                        is_long(m.engine_type);
    if (fclose && !r.add("fclose("))
        return -1;
    if (!r.addf("_a[%d]:=", slot))
        return -1;
    const bool quoted = own == nullptr && !spooled && (code & kParamQuote) != 0;
    const int32_t value_length = spooled ? length - 22 : own != nullptr ? length
                                                          : static_cast<int32_t>(code & kParamLengthMask);
    if (r.length() + (quoted ? 2 : 0) + value_length + 2 > kScriptBufferSize) {
        report_name_or_number(q, m, index + 1, "Przekroczona maksymalna d\222ugo\236\215 parametru %s",
                              38);
        return -1;
    }
    if (spooled) {
        if (!r.add("fopen('@"))
            return -1;
        const uint32_t written = params->spool_path(params, r.end());
        if (written != code) {
            post(q->handle, 36, nullptr, __LINE__);
            return -1;
        }
        r.set_length(r.length() + value_length);
    } else if (own != nullptr) {
        if (!r.add(own, length))
            return -1;
    } else {
        if ((is_long(m.engine_type) && !r.add("fopen('@")) || (quoted && !r.add("'")))
            return -1;
        const uint32_t request = m.own_text != nullptr ? kParamOwnText : 0;
        const uint32_t written = params->value(params, r.end(), visible, request, m.engine_type);
        if (written != code) {
            post(q->handle, 36, nullptr, __LINE__);
            return -1;
        }
        r.set_length(r.length() + value_length);
        if (quoted && !r.add("'"))
            return -1;
    }
    if (is_long(m.engine_type)) {
        if (!r.add(m.engine_type == -11 ? "','ur',,1,1,1)" : "','br',,1,1,1)") ||
            (fclose && !r.add(")")) || !r.add(";1") || !r.eval_number())
            return -1;
        r.set_length(0);
        if (!r.add("_a:=") || !r.add(q->name))
            return -1;
    }
    return r.add(";") ? 0 : -1;
}

// The filler columns at the end of a described count: ceil(count / 33) of them, "F0000001"...
int32_t fillers(int32_t count) { return count >= 2 ? (count + 32) / 33 : 0; }

} // namespace

int32_t QueryReadDescription(QueryObject* q, const char* text) noexcept {
    int32_t count = 0, i = 0;
    while (i < 3 && text[i] == ' ')
        ++i;
    if (i == 3) {
        post(q->handle, 36, nullptr, __LINE__);
        return -1;
    }
    for (; i < 3; ++i) {
        if (text[i] < '0' || text[i] > '9') {
            post(q->handle, 36, nullptr, __LINE__);
            return -1;
        }
        count = count * 10 + (text[i] - '0');
    }
    if (count > kMaxDescribedColumns) {
        post(q->handle, 36, nullptr, __LINE__);
        return -1;
    }
    const int32_t length = count * 11 + 3;
    // Further pieces behind the first, each asked of the engine.
    for (int32_t k = 1; k * kDescriptionPiece < length; ++k) {
        char request[64];
        zsnprintf(request, sizeof request, kDescriptionPieceScript, kDescriptionPiece,
                  k * kDescriptionPiece, q->name);
        const int32_t status = EngineEvalText(q->engine, q->script + k * kDescriptionPiece,
                                              kScriptBufferSize - k * kDescriptionPiece, request);
        if (status != 0) {
            PostEngineError(q->handle, q->engine, status);
            return -1;
        }
    }
    if (static_cast<int32_t>(strnlen(text, kScriptBufferSize)) < length) {
        post(q->handle, 36, nullptr, __LINE__);
        return -1;
    }
    const char* entries = text + 3;
    int32_t columns = count == 0 ? 0 : count + 1;
    const int32_t f = fillers(count);
    bool filled = f > 0;
    for (int32_t k = 0; k < f && filled; ++k) {
        char name[9];
        zsnprintf(name, sizeof name, "F%07d", k + 1);
        filled = memcmp(entries + (count - f + k) * 11, name, 8) == 0;
    }
    if (filled) {
        columns -= f;
        q->flags |= QUERY_FILLERS;
    }
    if ((q->flags & QUERY_DESCRIBED) == 0) {
        if (q->columns != nullptr) {
            post(q->handle, 36, nullptr, __LINE__);
            return -1;
        }
        if (columns > 0) {
            q->columns = static_cast<ResultColumn*>(
                OdbcHeapCalloc(static_cast<uint64_t>(columns), sizeof(ResultColumn)));
            if (q->columns == nullptr) {
                post(q->handle, 35, nullptr, __LINE__);
                return -1;
            }
        }
        q->column_count = static_cast<uint16_t>(columns);
    } else if (columns != q->column_count) {
        post(q->handle, 36, nullptr, __LINE__);
        return -1;
    }
    if (columns == 0)
        return 0;
    const bool first = (q->flags & QUERY_DESCRIBED) == 0;
    if (first) {
        q->columns[0].name[0] = '\0';
        q->columns[0].engine_type = -5;
    }
    for (int32_t c = 1; c < columns; ++c) {
        const char* e = entries + (c - 1) * 11;
        int32_t n = 8;
        while (n > 0 && e[n - 1] == ' ')
            --n;
        const char* t = e + 8;
        int32_t j = 0;
        while (j < 2 && t[j] == ' ')
            ++j;
        bool negative = false;
        if (j < 3 && t[j] == '-') {
            negative = true;
            ++j;
        }
        if (j >= 3) {
            post(q->handle, 36, nullptr, __LINE__);
            return -1;
        }
        int32_t type = 0;
        for (; j < 3; ++j) {
            if (t[j] < '0' || t[j] > '9') {
                post(q->handle, 36, nullptr, __LINE__);
                return -1;
            }
            type = type * 10 + (t[j] - '0');
        }
        if (negative)
            type = -type;
        ResultColumn& col = q->columns[c];
        if (first) {
            memcpy(col.name, e, static_cast<size_t>(n));
            col.name[n] = '\0';
            col.engine_type = static_cast<int16_t>(type);
        } else if (col.engine_type != type || static_cast<int32_t>(strlen(col.name)) != n ||
                   memcmp(col.name, e, static_cast<size_t>(n)) != 0) {
            post(q->handle, 36, nullptr, __LINE__);
            return -1;
        }
    }
    return 0;
}

int32_t QueryRun(QueryObject* q, ParamSource* params) noexcept {
    if (q == nullptr) {
        post(static_cast<HandleValue>(-1), 36, nullptr, __LINE__);
        return -1;
    }
    if ((params != nullptr && q->exec_script == nullptr) ||
        (params == nullptr && q->translation == nullptr && q->describe_script == nullptr)) {
        post(q->handle, 36, nullptr, __LINE__);
        return -1;
    }
    if (q->translation != nullptr) {
        char note[1024];
        SqlTranslationNote(q->translation, note, sizeof note);
        if (note[0] != '\0') {
            report_access_denied(q, note);
            return -1;
        }
    }
    if (q->name[0] == '\0') {
        const int32_t status = EngineObjectCreate(q->engine, q->name, q->marker_count);
        if (status != 0) {
            q->name[0] = '\0';
            PostEngineError(q->handle, q->engine, status);
            return -1;
        }
    }
    Request r(q);
    r.start();
    const bool describe_built = params == nullptr && q->describe_script == nullptr;
    const bool upload_exec = params != nullptr && (q->flags & QUERY_UPLOADED) == 0;
    if (upload_exec || describe_built) {
        if (!r.add(params != nullptr ? "_a[5]:='" : "_a[6]:='") || !r.add(kUploadDropScript) ||
            (params != nullptr && !r.add(kUploadLockScript)))
            return -1;
    }
    int32_t first_output = -1;
    if (params != nullptr) {
        if (upload_exec) {
            if (!upload(q, r, q->exec_script, 5))
                return -1;
            q->flags |= QUERY_UPLOADED;
        }
        // Markers before the resume index were sent by the run that stopped there.
        int32_t visible = 0;
        for (int32_t i = 0; i < q->resume_index; ++i) {
            const ParamMarker& m = q->markers[i];
            if ((m.flags & MARKER_HIDDEN) == 0) {
                if ((m.flags & MARKER_OUTPUT) != 0 && first_output < 0)
                    first_output = i;
                ++visible;
            }
        }
        const int32_t from = q->resume_index;
        q->resume_index = 0;
        int32_t first_long = -1;
        for (int32_t i = from; i < q->marker_count; ++i) {
            const ParamMarker& m = q->markers[i];
            const bool hidden = (m.flags & MARKER_HIDDEN) != 0;
            if (!hidden && (m.flags & MARKER_OUTPUT) != 0 && first_output < 0)
                first_output = i;
            bool long_written = false;
            const int32_t a = add_parameter(q, r, params, i, visible, &long_written);
            if (a != 0)
                return a;
            if (long_written && first_long < 0)
                first_long = i;
            if (!hidden)
                ++visible;
        }
        if (r.length() + 15 >= kScriptBufferSize && !r.flush())
            return -1;
        if (r.length() + 15 >= kScriptBufferSize) {
            post(q->handle, 37, nullptr, __LINE__);
            return -1;
        }
        if (!r.add("($_a[5])(_a);"))
            return -1;
        for (int32_t i = first_long >= 0 ? first_long : q->marker_count; i < q->marker_count; ++i)
            if (is_long(q->markers[i].engine_type) && !add_drop(r, i + 10))
                return -1;
    } else {
        if (q->describe_script == nullptr) {
            q->describe_script = SqlBuildDescribeScript(q->translation, QueryScriptCallback, q);
            if (q->describe_script == nullptr)
                return -1;
        }
        if (q->describe_script[0] == '\0') {
            memcpy(q->script, "000", 4);
            goto described;
        }
        if (describe_built && !upload(q, r, q->describe_script, 6))
            return -1;
        if (r.length() >= 3090 && !r.flush())
            return -1;
        if (!r.add("($_a[6])(_a);"))
            return -1;
    }
    if (r.length() > 3101 && !r.flush())
        return -1;
    {
        const int32_t before = r.length();
        if (!r.addf("%d+_a[4]", kDescriptionPiece))
            return -1;
        int32_t status = 0;
        if (params != nullptr && first_output >= 0 && r.length() < kOutputRoom) {
            r.set_length(before);
            char prefix[16];
            zsnprintf(prefix, sizeof prefix, "%d+_a[4]", kDescriptionPiece);
            // The request ends with the ";" after the call: the output function's call follows
            // it, in place of the description read it begins with.
            if (OutputParamsFetch(q, before - 1, first_output, "_a", prefix) != 0)
                return -1;
        } else {
            status = EngineEvalText(q->engine, q->script, kScriptBufferSize, q->script);
            if (status != 0) {
                PostEngineError(q->handle, q->engine, status);
                return -1;
            }
        }
    }
    if (q->script[0] == '\0') {
        post(q->handle, 36, nullptr, __LINE__);
        return -1;
    }
    if (ReadEngineReport(q->engine, q->handle, q->script) != 0)
        return -1;
    SqlTranslationFree(q->translation);
    q->translation = nullptr;
described:
    if (QueryReadDescription(q, q->script) != 0)
        return -1;
    if (params != nullptr && first_output >= 0) {
        int32_t count = 0;
        for (int32_t i = 0; i < 3; ++i)
            if (q->script[i] >= '0' && q->script[i] <= '9')
                count = count * 10 + (q->script[i] - '0');
        int32_t marker = first_output, visible = 0;
        for (int32_t i = 0; i < first_output; ++i)
            visible += (q->markers[i].flags & MARKER_HIDDEN) == 0;
        if (OutputParamsRead(q, params, count * 11 + 3, &marker, &visible) != 0)
            return -1;
        while (marker < q->marker_count) {
            if (OutputParamsFetch(q, 0, marker, q->name, "''") != 0 ||
                OutputParamsRead(q, params, 0, &marker, &visible) != 0)
                return -1;
        }
    }
    if (params != nullptr && q->column_count > 0)
        q->flags |= QUERY_OPEN;
    q->flags |= QUERY_DESCRIBED;
    return 0;
}
