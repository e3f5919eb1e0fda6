// The steps every catalog entry point shares: measuring and normalising the text arguments,
// the parameters of catalog statements, the result descriptor and the run.
#include "sqlgate/catalog/catalog.h"

#include "basekit/codepage.h"
#include "basekit/unicode.h"
#include "sqlgate/descriptors.h"
#include "sqlgate/diagnostics.h"
#include "sqlgate/driver_frame.h"
#include "sqlgate/engine/engine_link.h"
#include "sqlgate/odbc_text.h"
#include "sqlgate/procs/proc_catalogue.h"

#include <array>
#include <string.h>

namespace {

constexpr const char* kSource = "sqlgate/catalog";

constexpr std::array<unsigned char, 256> make_upper() {
    std::array<unsigned char, 256> t{};
    for (int i = 0; i < 256; ++i)
        t[i] = static_cast<unsigned char>(i);
    for (int c = 'a'; c <= 'z'; ++c)
        t[c] = static_cast<unsigned char>(c - 'a' + 'A');
    // The Polish small letters of the Mazovia code page and their capitals.
    constexpr unsigned char kPairs[][2] = {{0x86, 0x8F}, {0x8D, 0x95}, {0x91, 0x90},
                                           {0x92, 0x9C}, {0x9E, 0x98}, {0xA2, 0xA3},
                                           {0xA4, 0xA5}, {0xA6, 0xA0}, {0xA7, 0xA1}};
    for (const auto& p : kPairs)
        t[p[0]] = p[1];
    return t;
}

constexpr std::array<unsigned char, 256> kUpper = make_upper();

} // namespace

const unsigned char MazoviaUpperTable[256] = {
#define ROW(i) kUpper[i], kUpper[i + 1], kUpper[i + 2], kUpper[i + 3], kUpper[i + 4], \
               kUpper[i + 5], kUpper[i + 6], kUpper[i + 7]
    ROW(0),   ROW(8),   ROW(16),  ROW(24),  ROW(32),  ROW(40),  ROW(48),  ROW(56),
    ROW(64),  ROW(72),  ROW(80),  ROW(88),  ROW(96),  ROW(104), ROW(112), ROW(120),
    ROW(128), ROW(136), ROW(144), ROW(152), ROW(160), ROW(168), ROW(176), ROW(184),
    ROW(192), ROW(200), ROW(208), ROW(216), ROW(224), ROW(232), ROW(240), ROW(248),
#undef ROW
};

int32_t CatalogArgMeasure(const char* text, int64_t length, bool utf8) noexcept {
    return utf8 ? OdbcUtf8TextLength(text, length) : OdbcTextLength(text, length);
}

namespace {

// Upper-cases the converted text into out; "!" when it holds a quote, backslash or double
// quote.
CatalogArgResult finish_text(const char* converted, int32_t n, char* out, int32_t* out_length) {
    for (int32_t i = 0; i < n; ++i) {
        const unsigned char c = MazoviaUpperTable[static_cast<unsigned char>(converted[i])];
        if (c == '\'' || c == '\\' || c == '"') {
            out[0] = '!';
            out[1] = '\0';
            *out_length = 1;
            return kCatalogArgOk;
        }
        out[i] = static_cast<char>(c);
    }
    out[n] = '\0';
    *out_length = n;
    return kCatalogArgOk;
}

CatalogArgResult absent(bool required, char* out, int32_t* out_length) {
    if (required) {
        out[0] = '\0';
        *out_length = 0;
        return kCatalogArgNullRequired;
    }
    out[0] = '%';
    out[1] = '\0';
    *out_length = 1;
    return kCatalogArgOk;
}

CatalogArgResult nothing(char* out, int32_t* out_length) {
    out[0] = '!';
    out[1] = '\0';
    *out_length = 1;
    return kCatalogArgOk;
}

} // namespace

CatalogArgResult CatalogArgNormaliseW(const uint16_t* text, int32_t measured, int32_t limit,
                                      bool required, char* out, int32_t* out_length) noexcept {
    if (limit > kCatalogArgMax)
        limit = kCatalogArgMax;
    if (measured < 0 || !text)
        return absent(required, out, out_length);
    if (measured >= limit)
        return nothing(out, out_length);
    const int32_t need = UTF16_To_EX_MAZOVIA(nullptr, text, measured);
    if (need < 0 || need >= limit)
        return nothing(out, out_length);
    char converted[kCatalogArgBuffer];
    const int32_t n = UTF16_To_EX_MAZOVIA(converted, text, measured);
    if (n < 0 || n >= limit)
        return nothing(out, out_length);
    return finish_text(converted, n, out, out_length);
}

void CatalogForeignKeyName(char* name, int32_t* length) noexcept {
    bool ok = !(*length == 1 && name[0] == '!');
    for (int32_t i = 0; ok && i < *length; ++i) {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                      c == '_';
        for (int b = 0; !letter && b < 256; ++b)
            letter = c >= 0x80 && MazoviaUpperTable[b] == c && b != c; // a Polish capital
        letter = letter || (c >= 0x80 && MazoviaUpperTable[c] != c); // a Polish small letter
        ok = letter;
    }
    if (!ok) {
        name[0] = '1';
        name[1] = '\0';
        *length = 1;
    }
}

CatalogArgResult CatalogArgNormalise(const char* text, int32_t measured, int32_t limit, bool utf8,
                                     bool required, char* out, int32_t* out_length) noexcept {
    if (limit > kCatalogArgMax)
        limit = kCatalogArgMax;
    auto nothing = [&] {
        out[0] = '!';
        out[1] = '\0';
        *out_length = 1;
        return kCatalogArgOk;
    };
    if (measured < 0 || !text) {
        if (required) {
            out[0] = '\0';
            *out_length = 0;
            return kCatalogArgNullRequired;
        }
        out[0] = '%';
        out[1] = '\0';
        *out_length = 1;
        return kCatalogArgOk;
    }
    if (measured >= limit)
        return nothing();
    const int32_t need = utf8 ? UTF8_To_EX_MAZOVIA(nullptr, text, measured)
                              : Windows_1250_To_EX_MAZOVIA(nullptr, text, measured);
    if (need < 0 || need >= limit)
        return nothing();
    char converted[kCatalogArgBuffer];
    const int32_t n = utf8 ? UTF8_To_EX_MAZOVIA(converted, text, measured)
                           : Windows_1250_To_EX_MAZOVIA(converted, text, measured);
    if (n < 0 || n >= limit)
        return nothing();
    for (int32_t i = 0; i < n; ++i) {
        const unsigned char c = MazoviaUpperTable[static_cast<unsigned char>(converted[i])];
        if (c == '\'' || c == '\\' || c == '"')
            return nothing();
        out[i] = static_cast<char>(c);
    }
    out[n] = '\0';
    *out_length = n;
    return kCatalogArgOk;
}

namespace {

// The list rule over bytes or units.
template <class Unit> bool list_has_table(const Unit* text, int32_t length) {
    if (length < 0 || !text)
        return length < 0;
    if (length == 0)
        return false;
    auto blank = [](Unit c) { return c == ' ' || c == '\t'; };
    auto word = [&](int32_t i) {
        static const char kTable[] = "TABLE";
        if (length - i < 5)
            return false;
        for (int k = 0; k < 5; ++k)
            if (text[i + k] != static_cast<Unit>(kTable[k]))
                return false;
        return true;
    };
    int32_t i = 0;
    while (i < length) {
        while (i < length && blank(text[i]))
            ++i;
        bool quoted = false;
        if (i < length && text[i] == '\'') {
            quoted = true;
            ++i;
        }
        bool ok = word(i);
        if (ok) {
            i += 5;
            if (quoted) {
                ok = i < length && text[i] == '\'';
                ++i;
            }
        }
        if (ok) {
            while (i < length && blank(text[i]))
                ++i;
            if (i >= length || text[i] == ',')
                return true;
        }
        while (i < length && text[i] != ',')
            ++i;
        ++i; // past the comma
    }
    return false;
}

} // namespace

bool TableTypeListHasTable(const char* text, int32_t length) noexcept {
    return list_has_table(text, length);
}

bool TableTypeListHasTableW(const uint16_t* text, int32_t length) noexcept {
    return list_has_table(text, length);
}

uint32_t CatalogParamValue(ParamSource* self, char* dest, int32_t ordinal, uint32_t request,
                           int16_t) noexcept {
    auto* p = reinterpret_cast<CatalogParams*>(self);
    if (ordinal < 0 || ordinal >= p->count) {
        PostDiagByHandle(p->count > 0 ? p->params[0].handle : 0, 36, 0, nullptr, __LINE__,
                         kSource);
        return kParamFailed;
    }
    const CatalogParam& c = p->params[ordinal];
    if (request != 0) {
        PostDiagByHandle(c.handle, 36, 0, nullptr, __LINE__, kSource);
        return kParamFailed;
    }
    if (dest && c.length > 0)
        memcpy(dest, c.value, static_cast<size_t>(c.length));
    return static_cast<uint32_t>(c.length) + c.text_flag;
}

CatalogParams CatalogParamsOf(const CatalogParam* params, int32_t count) noexcept {
    CatalogParams p{};
    p.source.value = CatalogParamValue;
    p.source.spool_text = nullptr;
    p.source.spool_path = nullptr;
    p.params = params;
    p.count = count;
    return p;
}

// ---- CatalogCall ----

CatalogCall::CatalogCall(StmtRecord* stmt, HandleValue handle, bool wide) noexcept
    : stmt_(stmt), handle_(handle), wide_(wide) {
    ClearDiags(stmt_);
}

CatalogCall::~CatalogCall() {
    OdbcHeapFree(catalog_name_[0]);
    OdbcHeapFree(catalog_name_[1]);
    HandleUnlock(stmt_->header.slot_number);
}

bool CatalogCall::utf8() const noexcept { return (stmt_->text_flags & DBC_UTF8) != 0; }
bool CatalogCall::jdbc_columns() const noexcept { return (stmt_->state_flags & 0x02) != 0; }

void CatalogCall::post(int32_t state, int line) noexcept {
    PostDiag(stmt_, state, 0, nullptr, stmt_->diag_row, stmt_->diag_column, line, kSource);
}

int16_t CatalogCall::summary() const noexcept {
    const int32_t d = DiagReturnCode(stmt_);
    return d < 0 ? SQL_ERROR : d > 0 ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS;
}

bool CatalogCall::catalog_table(char* name) noexcept {
    return CatalogTableName(stmt_->engine, handle_, name) == 0;
}

bool CatalogCall::procedure_catalogue(char* name) noexcept {
    name[0] = '\0';
    if (!stmt_->engine) {
        post(36, __LINE__);
        return false;
    }
    return ProcCatalogPrepare(stmt_->engine, handle_, name) == 0 && DiagReturnCode(stmt_) >= 0;
}

bool CatalogCall::catalog_name(int32_t blocks) noexcept {
    for (int32_t b = 0; b < blocks && b < 2; ++b) {
        catalog_name_[b] = static_cast<char*>(OdbcHeapAlloc(9));
        if (!catalog_name_[b]) {
            post(35, __LINE__);
            return false;
        }
        if (EngineContextDbName(handle_, stmt_->engine, catalog_name_[b]) != 0)
            return false;
    }
    return true;
}

bool CatalogCall::measure(CatalogText t, int32_t* measured) noexcept {
    if (wide_) {
        *measured = OdbcWideTextLength(static_cast<const uint16_t*>(t.text), t.length);
        return true;
    }
    *measured = CatalogArgMeasure(static_cast<const char*>(t.text), t.length, utf8());
    if (*measured == -2) {
        post(70, __LINE__);
        return false;
    }
    return true;
}

bool CatalogCall::normalise(CatalogText t, int32_t measured, int32_t limit, bool required,
                            char* out, int32_t* out_length) noexcept {
    const CatalogArgResult r =
        wide_ ? CatalogArgNormaliseW(static_cast<const uint16_t*>(t.text), measured, limit,
                                     required, out, out_length)
              : CatalogArgNormalise(static_cast<const char*>(t.text), measured, limit, utf8(),
                                    required, out, out_length);
    if (r == kCatalogArgNullRequired) {
        post(59, __LINE__);
        return false;
    }
    return true;
}

bool CatalogCall::is_percent(CatalogText t, int32_t measured) const noexcept {
    if (measured != 1 || !t.text)
        return false;
    return wide_ ? static_cast<const uint16_t*>(t.text)[0] == u'%'
                 : static_cast<const char*>(t.text)[0] == '%';
}

bool CatalogCall::type_list_has_table(CatalogText t, int32_t measured) const noexcept {
    return wide_ ? TableTypeListHasTableW(static_cast<const uint16_t*>(t.text), measured)
                 : TableTypeListHasTable(static_cast<const char*>(t.text), measured);
}

bool CatalogCall::cursor_open() noexcept {
    int32_t open = 0;
    return QueryIsOpen(stmt_->query, &open) == 0 && open != 0;
}

bool CatalogCall::describe(const CatalogColumn* columns, int32_t count,
                           int32_t second_catalog) noexcept {
    Ird& ird = stmt_->ird;
    if (DescSetRecordCount(&ird, count, handle_) != 0)
        return false;
    auto* records = static_cast<IrdRec*>(ird.records);
    const bool u = utf8();
    for (int32_t i = 0; i < count; ++i) {
        const CatalogColumn& c = columns[i];
        IrdRec& r = records[i + 1];
        if (r.long_data) {
            OdbcHeapFree(r.long_data);
            r.long_data = nullptr;
        }
        r.value_location = nullptr;
        r.piece_position = 0;
        r.converter = nullptr;
        r.fetch_flags = 0;
        r.engine_type = c.type;
        r.nullable = c.nullable;
        r.query_column = c.source > 0 ? c.source : -1;
        RowValueProducer p = c.producer;
        if (p == RowBufferLength)
            p = wide_ ? RowBufferLengthW : u ? RowBufferLengthUtf8 : p;
        else if (p == RowCharOctetLength)
            p = wide_ ? RowCharOctetLengthW : u ? RowCharOctetLengthUtf8 : p;
        r.value_reader = p;
        strncpy(r.name, c.name, sizeof r.name - 1);
        r.name[sizeof r.name - 1] = '\0';
    }
    if (catalog_name_[0] && count > 0) {
        records[1].long_data = catalog_name_[0];
        catalog_name_[0] = nullptr;
    }
    if (catalog_name_[1] && second_catalog > 0 && second_catalog <= count) {
        records[second_catalog].long_data = catalog_name_[1];
        catalog_name_[1] = nullptr;
    }
    return true;
}

bool CatalogCall::finish(int32_t r) noexcept {
    if (r != 0)
        return false;
    stmt_->ird.state_flags |= IRD_DESCRIBED | IRD_PREPARED;
    return true;
}

bool CatalogCall::run_sql(const char* text, const CatalogParam* params, int32_t count) noexcept {
    CatalogParams p = CatalogParamsOf(params, count);
    return finish(QueryExecSql(stmt_->query, text, count, &p.source));
}

bool CatalogCall::run_call(const char* script, const CatalogParam* params,
                           int32_t count) noexcept {
    CatalogParams p = CatalogParamsOf(params, count);
    return finish(QueryExecCall(stmt_->query, script, count, &p.source));
}
