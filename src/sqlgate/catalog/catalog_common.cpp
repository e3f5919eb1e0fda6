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

bool blank(char c) { return c == ' ' || c == '\t'; }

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

bool TableTypeListHasTable(const char* text, int32_t length) noexcept {
    if (length == -1 || (!text && length < 0))
        return true;
    if (!text || length <= 0)
        return false;
    int32_t i = 0;
    while (i < length) {
        while (i < length && blank(text[i]))
            ++i;
        bool quoted = false;
        if (i < length && text[i] == '\'') {
            quoted = true;
            ++i;
        }
        bool ok = length - i >= 5 && memcmp(text + i, "TABLE", 5) == 0;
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

CatalogCall::CatalogCall(StmtRecord* stmt, HandleValue handle) noexcept
    : stmt_(stmt), handle_(handle) {
    ClearDiags(stmt_);
}

CatalogCall::~CatalogCall() {
    OdbcHeapFree(catalog_name_);
    HandleUnlock(stmt_->header.slot_number);
}

bool CatalogCall::utf8() const noexcept { return (stmt_->text_flags & DBC_UTF8) != 0; }
bool CatalogCall::jdbc_columns() const noexcept { return (stmt_->state_flags & 0x02) != 0; }

void CatalogCall::post(int32_t state, int line) noexcept {
    PostDiag(stmt_, state, 0, nullptr, stmt_->diag_row, stmt_->diag_column, line, kSource);
}

bool CatalogCall::catalog_table(char* name) noexcept {
    return CatalogTableName(stmt_->engine, handle_, name) == 0;
}

bool CatalogCall::catalog_name() noexcept {
    catalog_name_ = static_cast<char*>(OdbcHeapAlloc(9));
    if (!catalog_name_) {
        post(35, __LINE__);
        return false;
    }
    if (EngineContextDbName(handle_, stmt_->engine, catalog_name_) != 0)
        return false;
    return true;
}

bool CatalogCall::measure(const char* text, int64_t length, int32_t* measured) noexcept {
    *measured = CatalogArgMeasure(text, length, utf8());
    if (*measured == -2) {
        post(70, __LINE__);
        return false;
    }
    return true;
}

bool CatalogCall::normalise(const char* text, int32_t measured, int32_t limit, bool required,
                            char* out, int32_t* out_length) noexcept {
    if (CatalogArgNormalise(text, measured, limit, utf8(), required, out, out_length) ==
        kCatalogArgNullRequired) {
        post(59, __LINE__);
        return false;
    }
    return true;
}

bool CatalogCall::cursor_open() noexcept {
    int32_t open = 0;
    return QueryIsOpen(stmt_->query, &open) == 0 && open != 0;
}

bool CatalogCall::describe(const CatalogColumn* columns, int32_t count) noexcept {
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
        if (u && p == RowBufferLength)
            p = RowBufferLengthUtf8;
        else if (u && p == RowCharOctetLength)
            p = RowCharOctetLengthUtf8;
        r.value_reader = p;
        strncpy(r.name, c.name, sizeof r.name - 1);
        r.name[sizeof r.name - 1] = '\0';
    }
    if (catalog_name_ && count > 0) {
        records[1].long_data = catalog_name_;
        catalog_name_ = nullptr;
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

bool CatalogCall::run_call(const char* script) noexcept {
    CatalogParams p = CatalogParamsOf(nullptr, 0);
    return finish(QueryExecCall(stmt_->query, script, 0, &p.source));
}
