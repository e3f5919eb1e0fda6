// A statement's QueryObject: creation, preparation (translation, markers, engine object,
// execute script), the entry points of execution, closing, resetting and destroying.
#include "basekit/format.h"
#include "sqlgate/diagnostics.h"
#include "sqlgate/driver_frame.h"
#include "sqlgate/engine/engine_link.h"
#include "sqlgate/engine/engine_pool.h"
#include "sqlgate/engine/engine_session.h"
#include "sqlgate/query/query_internal.h"
#include "sqlgate/sql/sql_translate.h"

#include <string.h>

#include "sqlgate/query/engine_scripts.inc"

namespace {

constexpr const char* kSource = "sqlgate/query/query";
constexpr int32_t kMaxSqlParams = 27;
constexpr int32_t kMaxCallArgs = 256;
constexpr HandleValue kNoHandle = static_cast<HandleValue>(-1);

void post(HandleValue handle, int32_t state, const char* text, int32_t line) {
    PostDiagByHandle(handle, state, 0, text, line, kSource);
}

void free_marker(ParamMarker& m) {
    OdbcHeapFree(m.name);
    OdbcHeapFree(m.own_text);
    m = ParamMarker{nullptr, nullptr, 0, -1, 0};
}

char* copy_text(const char* text, int32_t length) {
    auto* p = static_cast<char*>(OdbcHeapAlloc(static_cast<uint64_t>(length) + 1));
    if (p != nullptr) {
        memcpy(p, text, static_cast<size_t>(length));
        p[length] = '\0';
    }
    return p;
}

// Appends to a heap script being built; false when memory runs out.
struct Builder {
    char* text = nullptr;
    int32_t length = 0;
    int32_t capacity = 0;
    bool add(const char* bytes, int32_t n) {
        if (length + n + 1 > capacity) {
            int32_t grown = capacity > 0 ? capacity : 256;
            while (grown < length + n + 1)
                grown *= 2;
            auto* p = static_cast<char*>(OdbcHeapRealloc(text, static_cast<uint64_t>(grown)));
            if (p == nullptr)
                return false;
            text = p;
            capacity = grown;
        }
        memcpy(text + length, bytes, static_cast<size_t>(n));
        length += n;
        text[length] = '\0';
        return true;
    }
    bool add(const char* s) { return add(s, static_cast<int32_t>(strlen(s))); }
};

// Runs a script built by QueryExecSql or QueryExecCall.
int32_t run_built(QueryObject* q, Builder& b, ParamSource* params) {
    if (b.text == nullptr) {
        post(q->handle, 35, nullptr, __LINE__);
        ParamMarkersResize(q, 0);
        return -1;
    }
    q->exec_script = b.text;
    const int32_t r = QueryRun(q, params);
    if (r == 1) {
        q->resume_index = 0;
        post(q->handle, 36, nullptr, __LINE__);
        return -1;
    }
    return r == 0 ? 0 : -1;
}

} // namespace

QueryObject* QueryCreate(EngineContext* context, HandleValue handle) noexcept {
    auto* q = static_cast<QueryObject*>(OdbcHeapAlloc(sizeof(QueryObject) + kScriptBufferSize));
    if (q == nullptr) {
        post(handle, 35, nullptr, __LINE__);
        return nullptr;
    }
    memset(q, 0, sizeof *q);
    q->engine = context;
    q->handle = handle;
    q->script = reinterpret_cast<char*>(q + 1);
    q->script[0] = '\0';
    QueryCloseResult(q);
    return q;
}

int32_t ParamMarkersResize(QueryObject* q, int32_t count) noexcept {
    q->resume_index = 0;
    if (count < 0 || count > 0xFFFF) {
        post(q->handle, 36, nullptr, __LINE__);
        return -1;
    }
    for (int32_t i = count; i < q->marker_count; ++i)
        free_marker(q->markers[i]);
    if (count == 0) {
        OdbcHeapFree(q->markers);
        q->markers = nullptr;
        q->marker_count = 0;
        return 0;
    }
    auto* grown = static_cast<ParamMarker*>(
        OdbcHeapRealloc(q->markers, static_cast<uint64_t>(count) * sizeof(ParamMarker)));
    if (grown == nullptr) {
        if (count < q->marker_count)
            q->marker_count = static_cast<uint16_t>(count);
        post(q->handle, 35, nullptr, __LINE__);
        return -1;
    }
    for (int32_t i = q->marker_count; i < count; ++i)
        grown[i] = ParamMarker{nullptr, nullptr, 0, -1, 0};
    q->markers = grown;
    q->marker_count = static_cast<uint16_t>(count);
    return 0;
}

int32_t QueryParamDesc(ParamDescCallback* self, const void* description) noexcept {
    QueryObject* q = reinterpret_cast<QueryParamDescRecord*>(self)->query;
    const auto* d = static_cast<const ParamDescription*>(description);
    auto fail = [&]() {
        post(q->handle, 36, nullptr, __LINE__);
        return -1;
    };
    if (d == nullptr || d->number < 0)
        return fail();
    if (d->number >= q->marker_count && ParamMarkersResize(q, d->number + 10) != 0)
        return -1;
    ParamMarker& m = q->markers[d->number];
    const bool declared = (m.flags & MARKER_DECLARED) != 0;
    if (d->output == 1) {
        if (!declared)
            m.flags |= MARKER_OUTPUT;
        else if ((m.flags & MARKER_OUTPUT) == 0)
            return fail();
    } else if (d->output == 0) {
        if (!declared)
            m.flags &= static_cast<uint8_t>(~MARKER_OUTPUT);
        else if ((m.flags & MARKER_OUTPUT) != 0)
            return fail();
    } else {
        return fail();
    }
    const int32_t length = d->text != nullptr && d->length > 0 ? d->length : 0;
    if (declared) {
        const bool same_name = (m.name == nullptr && d->name == nullptr) ||
                               (m.name != nullptr && d->name != nullptr && strcmp(m.name, d->name) == 0);
        const bool same_text = (m.own_text == nullptr && length == 0) ||
                               (m.own_text != nullptr && m.own_length == length &&
                                memcmp(m.own_text, d->text, static_cast<size_t>(length)) == 0);
        if (m.engine_type != d->engine_type || !same_name || !same_text)
            return fail();
        if (d->marker != 0)
            m.flags &= static_cast<uint8_t>(~MARKER_HIDDEN);
    } else {
        m.engine_type = d->engine_type;
        if (d->name != nullptr &&
            (m.name = copy_text(d->name, static_cast<int32_t>(strlen(d->name)))) == nullptr) {
            post(q->handle, 35, nullptr, __LINE__);
            return -1;
        }
        if (length > 0 && (m.own_text = copy_text(d->text, length)) == nullptr) {
            post(q->handle, 35, nullptr, __LINE__);
            return -1;
        }
        m.own_length = length;
        if (d->marker != 0)
            m.flags &= static_cast<uint8_t>(~MARKER_HIDDEN);
        else
            m.flags |= MARKER_HIDDEN;
    }
    m.flags |= MARKER_DECLARED;
    return 0;
}

int32_t ParamRefText(char* out, int32_t size, int32_t number, int32_t literal) noexcept {
    return zsnprintf(out, size, literal ? "_a[2](%d)" : "_a[%d]", number + 10);
}

int32_t QueryScriptCallback(ScriptCallbackRecord* record, void* data) noexcept {
    auto* q = static_cast<QueryObject*>(data);
    switch (record->kind) {
    case SCRIPT_PARAM_TEXT:
        if (record->number < 0 || record->number >= q->marker_count) {
            post(q->handle, 36, nullptr, __LINE__);
            return 1;
        }
        ParamRefText(record->text.text, sizeof record->text.text, record->number,
                     record->text.flag);
        return 0;
    case SCRIPT_STATEMENT_HEAD:
    case SCRIPT_RESULT_HEAD:
        if (record->number != 0) {
            post(q->handle, 23, nullptr, __LINE__);
            return 1;
        }
        zsnprintf(record->text.text, sizeof record->text.text,
                  record->kind == SCRIPT_STATEMENT_HEAD ? "_a[3]" : "_a[1]");
        return 0;
    case SCRIPT_PARAM_START:
    case SCRIPT_STATEMENT_START:
    case SCRIPT_RESULT_START:
        return 0;
    default:
        post(q->handle, 36, nullptr, __LINE__);
        return 1;
    }
}

void QueryCloseResult(QueryObject* q) noexcept {
    if (q == nullptr)
        return;
    if (q->name[0] != '\0' && (q->flags & QUERY_OPEN) != 0) {
        char script[sizeof kCloseResultScript + 32];
        zsnprintf(script, sizeof script, kCloseResultScript, q->name, q->name, q->name);
        double ignored = 0;
        (void)EngineEvalNumber(q->engine, script, &ignored);
    }
    q->flags &= static_cast<uint8_t>(~(QUERY_OPEN | QUERY_ROW_TEXT | QUERY_FILLERS));
}

int32_t QueryReset(QueryObject* q) noexcept {
    if (q->name[0] != '\0') {
        char script[sizeof kResetScript + 40];
        zsnprintf(script, sizeof script, kResetScript, q->name, q->name, q->name, q->name);
        double ignored = 0;
        (void)EngineEvalNumber(q->engine, script, &ignored);
        q->name[0] = '\0';
    }
    q->flags &= static_cast<uint8_t>(~(QUERY_OPEN | QUERY_ROW_TEXT | QUERY_FILLERS | QUERY_UPLOADED));
    OdbcHeapFree(q->exec_script);
    q->exec_script = nullptr;
    OdbcHeapFree(q->describe_script);
    q->describe_script = nullptr;
    SqlTranslationFree(q->translation);
    q->translation = nullptr;
    OdbcHeapFree(q->long_text);
    q->long_text = nullptr;
    if (q->columns != nullptr) {
        for (int32_t i = 0; i < q->column_count; ++i) {
            ResultColumn& c = q->columns[i];
            if (c.heap_capacity > 0) {
                if (c.engine_type == -10) {
                    auto* blob = reinterpret_cast<BlobTransfer*>(c.storage.heap_text);
                    if (blob != nullptr && blob->handle != 0)
                        EngineCloseTempFile(q->engine, blob);
                }
                OdbcHeapFree(c.storage.heap_text);
            }
            c.value = nullptr;
        }
        OdbcHeapFree(q->columns);
        q->columns = nullptr;
    }
    ParamMarkersResize(q, 0);
    q->column_count = 0;
    q->flags &= static_cast<uint8_t>(~QUERY_DESCRIBED);
    return 0;
}

int32_t QueryDestroy(QueryObject* q) noexcept {
    if (q == nullptr) {
        post(kNoHandle, 36, nullptr, __LINE__);
        return -1;
    }
    QueryReset(q);
    OdbcHeapFree(q);
    return 0;
}

int32_t QueryPrepare(QueryObject* q, const char* text, int32_t length,
                     uint16_t* visible_markers) noexcept {
    if (q == nullptr) {
        post(kNoHandle, 36, nullptr, __LINE__);
        return -1;
    }
    if ((q->flags & QUERY_OPEN) != 0) {
        post(q->handle, 19, nullptr, __LINE__);
        return -1;
    }
    QueryReset(q);
    if (text == nullptr || length < 0) {
        post(q->handle, 36, nullptr, __LINE__);
        return -1;
    }
    char* sql = copy_text(text, length);
    if (sql == nullptr) {
        post(q->handle, 35, nullptr, __LINE__);
        return -1;
    }
    QueryParamDescRecord describe{{QueryParamDesc}, q};
    int32_t count = 0;
    uint32_t flags = TRANSLATE_ODBC_MARKERS | TRANSLATE_CARRIED;
    q->translation = SqlTranslate(sql, &count, &flags, q->engine, q->handle, nullptr, &describe.base);
    OdbcHeapFree(sql);
    if (q->translation == nullptr)
        return -1;
    auto fail = [&]() {
        OdbcHeapFree(q->exec_script);
        q->exec_script = nullptr;
        SqlTranslationFree(q->translation);
        q->translation = nullptr;
        ParamMarkersResize(q, 0);
        return -1;
    };
    for (int32_t i = count; i < q->marker_count; ++i) {
        if ((q->markers[i].flags & MARKER_DECLARED) != 0) {
            post(q->handle, 36, nullptr, __LINE__);
            return fail();
        }
    }
    if (ParamMarkersResize(q, count) != 0)
        return fail();
    const int32_t status = EngineObjectCreate(q->engine, q->name, q->marker_count);
    if (status != 0) {
        q->name[0] = '\0';
        PostEngineError(q->handle, q->engine, status);
        return fail();
    }
    q->exec_script = SqlBuildExecScript(q->translation, QueryScriptCallback, q);
    if (q->exec_script == nullptr)
        return fail();
    if (visible_markers != nullptr) {
        uint16_t visible = 0;
        for (int32_t i = 0; i < q->marker_count; ++i)
            visible += (q->markers[i].flags & MARKER_HIDDEN) == 0;
        *visible_markers = visible;
    }
    return 0;
}

int32_t QueryExecute(QueryObject* q, ParamSource* params, int32_t resume) noexcept {
    if (q == nullptr) {
        post(kNoHandle, 36, nullptr, __LINE__);
        return -1;
    }
    if ((q->flags & QUERY_OPEN) != 0) {
        post(q->handle, 19, nullptr, __LINE__);
        return -1;
    }
    if (!resume)
        q->resume_index = 0;
    return QueryRun(q, params);
}

int32_t QueryExecSql(QueryObject* q, const char* text, int32_t param_count,
                     ParamSource* params) noexcept {
    if (q == nullptr) {
        post(kNoHandle, 36, nullptr, __LINE__);
        return -1;
    }
    if (text == nullptr || param_count < 0) {
        post(q->handle, 36, nullptr, __LINE__);
        return -1;
    }
    if (param_count >= kMaxSqlParams) {
        post(q->handle, 39, nullptr, __LINE__);
        return -1;
    }
    if ((q->flags & QUERY_OPEN) != 0) {
        post(q->handle, 19, nullptr, __LINE__);
        return -1;
    }
    QueryReset(q);
    if (ParamMarkersResize(q, param_count) != 0)
        return -1;
    Builder b;
    bool ok = b.add("_a[3]") && b.add("(sql('");
    // Quotes and backslashes both get a backslash, so the text stays one engine literal.
    for (const char* p = text; ok && *p != '\0'; ++p)
        ok = ((*p != '\'' && *p != '\\') || b.add("\\", 1)) && b.add(p, 1);
    ok = ok && b.add("'");
    for (int32_t i = 0; ok && i < param_count; ++i) {
        char ref[32];
        ParamRefText(ref, sizeof ref, i, 1);
        ok = b.add(",") && b.add(ref);
    }
    ok = ok && b.add("))");
    if (!ok) {
        OdbcHeapFree(b.text);
        b.text = nullptr;
    }
    return run_built(q, b, params);
}

int32_t QueryExecCall(QueryObject* q, const char* function, int32_t arg_count,
                      ParamSource* params) noexcept {
    if (q == nullptr) {
        post(kNoHandle, 36, nullptr, __LINE__);
        return -1;
    }
    if (function == nullptr || arg_count < 0) {
        post(q->handle, 36, nullptr, __LINE__);
        return -1;
    }
    if (arg_count >= kMaxCallArgs) {
        post(q->handle, 40, nullptr, __LINE__);
        return -1;
    }
    if ((q->flags & QUERY_OPEN) != 0) {
        post(q->handle, 19, nullptr, __LINE__);
        return -1;
    }
    QueryReset(q);
    if (ParamMarkersResize(q, arg_count) != 0)
        return -1;
    Builder b;
    bool ok = b.add("_a[3]") && b.add("(\"") && b.add(function) && b.add("\"(");
    for (int32_t i = 0; ok && i < arg_count; ++i) {
        char ref[32];
        ParamRefText(ref, sizeof ref, i, 0);
        ok = (i == 0 || b.add(",")) && b.add(ref);
    }
    ok = ok && b.add("))");
    if (!ok) {
        OdbcHeapFree(b.text);
        b.text = nullptr;
    }
    return run_built(q, b, params);
}

void ReportParamBadType(HandleValue handle, int32_t visible, const char* name) noexcept {
    char which[16];
    if (name != nullptr && name[0] != '\0')
        zsnprintf(which, sizeof which, "%.8s", name);
    else
        zsnprintf(which, sizeof which, "%d", visible + 1);
    char text[64];
    zsnprintf(text, sizeof text, "B\222\221dny typ parametru %s", which);
    post(handle, 22, text, __LINE__);
}
