// The pass driver and the entry points.  A query statement is wrapped as
// head "(sql('" statement "'" {"," parameter} "))": the statement travels as one engine string
// literal, its parameters as the script texts the callback gives.
#include "sqlgate/sql/sql_translate.h"

#include "basekit/chartab.h"
#include "phrasebook/zorva_param.h"
#include "sqlgate/diagnostics.h"
#include "sqlgate/driver_frame.h"
#include "sqlgate/sql/expressions.h"
#include "sqlgate/sql/from_clause.h"
#include "sqlgate/sql/parse_helpers.h"
#include "sqlgate/sql/proc_call.h"
#include "sqlgate/sql/token_ids.h"

#include <string.h>

using namespace sqlparse;

namespace {

constexpr const char* kSource = "sqlgate/sql/sql_translate";
constexpr int32_t kCallerFlags =
    TRANSLATE_ODBC_MARKERS | TRANSLATE_NAMED_MARKERS | TRANSLATE_CARRIED | TRANSLATE_WARN_UNKNOWN;

int32_t write(TranslatorContext* c, const char* text) {
    return EmitText(c, text, static_cast<int32_t>(strlen(text)));
}

// Calls the script callback with a position record, then (for a head or a parameter text)
// with a text record, and writes the answer.  0 or -1.
int32_t ask(TranslatorContext* c, int32_t at_kind, int32_t text_kind, int32_t number,
            int32_t flag, bool with_flag) {
    ScriptCallbackRecord record;
    memset(&record, 0, sizeof record);
    record.kind = at_kind;
    record.number = number;
    record.at.position = c->length;
    record.at.flag = with_flag ? flag : 0;
    if (c->script_callback(&record, c->script_data) != 0)
        return -1;
    memset(&record, 0, sizeof record);
    record.kind = text_kind;
    record.number = number;
    record.text.flag = flag;
    if (c->script_callback(&record, c->script_data) != 0)
        return -1;
    record.text.text[kScriptTextSize - 1] = '\0';
    return write(c, record.text.text);
}

char* build(SqlTranslation* translation, int32_t mode, ScriptCallback callback, void* data) {
    if (translation == nullptr)
        return nullptr;
    TranslatorContext c;
    TranslatorContextInit(&c, translation);
    c.mode = mode;
    c.flags = TRANSLATE_ODBC_MARKERS | TRANSLATE_NAMED_MARKERS;
    c.script_callback = callback;
    c.script_data = data;
    char* script = nullptr;
    if (TranslateStatementList(&c) == 0) {
        // The terminating NUL.
        const char nul = '\0';
        if (EmitText(&c, &nul, 1) == 0) {
            script = c.output;
            c.output = nullptr;
        }
    }
    TranslatorContextDone(&c);
    return script;
}

} // namespace

int32_t TranslateQueryStatement(TranslatorContext* c) noexcept {
    c->slot_count = 0;
    if (c->mode != 0) {
        if (c->script_callback != nullptr &&
            ask(c, SCRIPT_STATEMENT_START, SCRIPT_STATEMENT_HEAD, c->statement_number, 0, false) !=
                0)
            return -1;
        if (write(c, "(sql('") != 0)
            return -1;
    } else {
        c->length = 0;
    }
    ++c->statement_number;
    c->clause = CLAUSE_NONE;
    c->token_written = 0;
    if (TranslateSetQuery(c) != 0)
        return -1;
    if (c->mode != 0 && write(c, "'") != 0)
        return -1;
    if (c->mode == 2 && c->script_callback != nullptr) {
        for (int32_t i = 0; i < c->slot_count; ++i) {
            if (write(c, ",") != 0 ||
                ask(c, SCRIPT_PARAM_START, SCRIPT_PARAM_TEXT, c->slots[i], 1, true) != 0)
                return -1;
        }
    }
    if (c->mode != 0 && write(c, "))") != 0)
        return -1;
    return 0;
}

int32_t TranslateStatementList(TranslatorContext* c) noexcept {
    c->token.start = c->sql;
    c->token.length = 0;
    c->token.id = TOKEN_END;
    NextToken(c);
    if (c->token.id == TOKEN_END) {
        if (PostedEnd(c))
            return -1;
        return c->mode != 0 ? write(c, "~~") : 0;
    }
    int32_t statements = 0;
    while (c->token.id != TOKEN_END) {
        if (c->token.id == tok::SEMICOLON) {
            NextToken(c);
            if (c->token.id == TOKEN_END && !PostedEnd(c) && statements == 0) {
                ReportExpectedSelect(c);
                return -1;
            }
            continue;
        }
        if (c->mode == 2 && statements > 0 && write(c, ";") != 0)
            return -1;
        int32_t r = TranslateProcedureCall(c);
        if (r == 1)
            r = TranslateQueryStatement(c);
        if (r != 0)
            return -1;
        if (c->token.id == tok::RPAREN) {
            ReportKey(c, "TA_TXT_SQL_SYNTAX_7");
            return -1;
        }
        ++statements;
    }
    if (PostedEnd(c))
        return -1;
    return statements > 0 ? 0 : -1;
}

SqlTranslation* SqlTranslate(const char* sql, int32_t* count, uint32_t* flags,
                             EngineContext* engine, HandleValue handle, const char* prefix,
                             ParamDescCallback* describe) noexcept {
    if (sql == nullptr) {
        PostDiagByHandle(handle, 36, 0, nullptr, __LINE__, kSource);
        return nullptr;
    }
    SqlTranslation* t = SqlTranslationCreate(sql, engine, handle, prefix);
    if (t == nullptr)
        return nullptr;
    TranslatorContext c;
    TranslatorContextInit(&c, t);
    c.mode = 0;
    c.flags = flags != nullptr ? (*flags & kCallerFlags) : 0;
    c.param_desc = describe;
    const int32_t r = TranslateStatementList(&c);
    if (r == 0) {
        if (flags != nullptr)
            *flags = c.flags;
        if (count != nullptr)
            *count = c.odbc_markers > c.named_marker_bound ? c.odbc_markers : c.named_marker_bound;
    }
    TranslatorContextDone(&c);
    if (r != 0) {
        SqlTranslationFree(t);
        return nullptr;
    }
    return t;
}

char* SqlBuildDescribeScript(SqlTranslation* translation, ScriptCallback callback,
                             void* data) noexcept {
    return build(translation, 1, callback, data);
}

char* SqlBuildExecScript(SqlTranslation* translation, ScriptCallback callback,
                         void* data) noexcept {
    return build(translation, 2, callback, data);
}
