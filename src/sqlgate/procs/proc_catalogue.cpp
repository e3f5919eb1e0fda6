// The procedure catalogue's table: the file listing in passes, the table, the batches of row
// calls and the erase after a failed fill.
#include "sqlgate/procs/proc_catalogue.h"
#include "sqlgate/procs/proc_catalogue_internal.h"

#include "basekit/format.h"
#include "sqlgate/diagnostics.h"
#include "sqlgate/driver_frame.h"
#include "sqlgate/engine/engine_pool.h"
#include "sqlgate/engine/query.h"
#include "sqlgate/procs/engine_scripts.inc"
#include "sqlgate/procs/proc_access.h"
#include "sqlgate/procs/proc_compiler.h"
#include "sqlgate/procs/proc_lookup.h"

#include <limits.h>
#include <string.h>
#include <string>

namespace {

constexpr const char* kSource = "sqlgate/procs/proc_catalogue";
constexpr int32_t kStateInternal = 36;
// A pass ends once the listing variable and the names reach 1020 characters, which the last
// name (up to 33 characters and its ";") may pass: room for the longest pass.
constexpr int32_t kListingAnswer = 1024 + 64;
constexpr int32_t kRunAnswer = 64;
constexpr int32_t kEraseAnswer = 3135;
constexpr int32_t kDefaultMax = 31;

bool is_listing_name(const char* p, size_t n) {
    if (n != 8 || p[0] != 'f')
        return false;
    for (size_t i = 1; i < 8; ++i)
        if (p[i] < '0' || p[i] > '9')
            return false;
    return true;
}

// A text value of a row call: single quotes, the text escaped.
void put_text(std::string& out, const char* text, size_t length) {
    out += ",'";
    for (size_t i = 0; i < length && text[i] != 0; ++i) {
        if (text[i] == '\'' || text[i] == '\\' || text[i] == '"')
            out += '\\';
        out += text[i];
    }
    out += '\'';
}
void put_text(std::string& out, const char* text) {
    put_text(out, text != nullptr ? text : "", text != nullptr ? strlen(text) : 0);
}
void put_number(std::string& out, int32_t v) {
    char n[16];
    zsnprintf(n, sizeof n, ",%d", v);
    out += n;
}

// The parameter-data handlers of the result-column query, which has no parameters.
uint32_t no_value(ParamSource*, char*, int32_t, uint32_t, int16_t) {
    PostDiagByHandle(DIAG_HANDLE_LOG, kStateInternal, 0, nullptr, __LINE__, kSource);
    return static_cast<uint32_t>(INT32_MIN);
}
int32_t no_spool_text(ParamSource*, const char*, int32_t) {
    PostDiagByHandle(DIAG_HANDLE_LOG, kStateInternal, 0, nullptr, __LINE__, kSource);
    return INT32_MIN;
}
uint32_t no_spool_path(ParamSource*, char*) {
    PostDiagByHandle(DIAG_HANDLE_LOG, kStateInternal, 0, nullptr, __LINE__, kSource);
    return static_cast<uint32_t>(INT32_MIN);
}

class Fill {
  public:
    Fill(EngineContext* context, HandleValue handle, ProcCache* cache)
        : context_(context), handle_(handle), cache_(cache) {}
    ~Fill() {
        if (query_ != nullptr)
            QueryDestroy(query_);
    }
    int32_t run();

  private:
    bool row(const char* key, int32_t key_length, const char* porc, const char* cname, int32_t type,
             int32_t ord, int32_t op, const char* rk, const char* dv, const char* dsc,
             const char* nullable);
    bool flush(bool any_row);
    bool result_columns(const CompiledProc* c, const char* key, int32_t key_length,
                        int32_t& ord);

    EngineContext* context_;
    HandleValue handle_;
    ProcCache* cache_;
    QueryObject* query_ = nullptr;
    std::string batch_;
};

bool Fill::flush(bool close) {
    if (!close)
        return true;
    batch_ += ";''";
    const bool ok = ProcCatalogRun(context_, handle_, batch_.c_str()) == 0;
    batch_ = kProcCatalogueRowsScript;
    return ok;
}

bool Fill::row(const char* key, int32_t key_length, const char* porc, const char* cname,
               int32_t type, int32_t ord, int32_t op, const char* rk, const char* dv,
               const char* dsc, const char* nullable) {
    if (static_cast<int32_t>(batch_.size()) + kProcRowReserve > kProcBatchMax &&
        !flush(true))
        return false;
    batch_ += ";_p(";
    batch_ += cache_->catalogue_name;
    put_text(batch_, key, static_cast<size_t>(key_length));
    put_text(batch_, porc);
    put_text(batch_, cname);
    put_number(batch_, type);
    put_number(batch_, ord);
    put_number(batch_, op);
    put_text(batch_, rk);
    // The default value and the description are escaped already (or plain).
    batch_ += ",'";
    batch_ += dv;
    batch_ += '\'';
    put_text(batch_, dsc);
    put_text(batch_, nullable);
    batch_ += ')';
    return true;
}

bool Fill::result_columns(const CompiledProc* c, const char* key, int32_t key_length,
                          int32_t& ord) {
    if (query_ == nullptr) {
        query_ = QueryCreate(context_, handle_);
        if (query_ == nullptr)
            return false;
    }
    ParamSource none{no_value, no_spool_text, no_spool_path};
    if (QueryExecCall(query_, c->query_description, 0, &none) != 0)
        return false;
    int32_t count = 0;
    if (QueryColumnCount(query_, &count) != 0) {
        QueryCloseResult(query_);
        return false;
    }
    for (int32_t i = 1; i < count; ++i) {
        char name[10];
        int16_t type = 0;
        if (QueryColumnName(query_, i, name, sizeof name) != 0 ||
            QueryColumnType(query_, i, &type) != 0) {
            QueryCloseResult(query_);
            return false;
        }
        name[sizeof name - 1] = 0;
        if (!row(key, key_length, "B", name, type, ord++, i, "F", "", "", "")) {
            QueryCloseResult(query_);
            return false;
        }
    }
    QueryCloseResult(query_);
    return true;
}

int32_t Fill::run() {
    batch_ = kProcCatalogueRowsScript;
    for (uint32_t i = 0; i < cache_->procedure_count; ++i) {
        ProcRecord* r = cache_->procedures[i];
        const CompiledProc* c = r->compiled;
        if (c == nullptr || r->in_catalogue)
            continue;
        int32_t key_length = c->key_length;
        if (key_length > kProcCatalogueKeyMax) {
            char note[96];
            zsnprintf(note, sizeof note, "procedure key %s: %d characters, 48 kept", c->key,
                      key_length);
            PostDiagByHandle(DIAG_HANDLE_LOG, kStateInternal, 0, note, __LINE__, kSource);
            key_length = kProcCatalogueKeyMax;
        }
        int32_t ord = 0;
        if (!row(c->key, key_length, "A", "", -1, ord++, 0, "B", "",
                 c->description != nullptr ? c->description : "", ""))
            return -1;
        for (int16_t k = 0; k < c->param_count; ++k) {
            const ProcParamDesc& p = c->params[k];
            char dv[2 * kDefaultMax + 8] = "";
            if (p.default_text != nullptr) {
                if (p.type == -8)
                    zsnprintf(dv, sizeof dv, "{d \\'%.4d-%.2d-%.2d\\'}", p.year, p.month, p.day);
                else if (p.type == -9)
                    zsnprintf(dv, sizeof dv, "{t \\'%.2d:%.2d:%.2d\\'}", p.hour, p.minute,
                              p.second);
                else if (ScriptEscapedLength(p.default_text) < kDefaultMax)
                    ScriptEscape(dv, p.default_text);
                else
                    strcpy(dv, "TRUNCATED");
            }
            if (!row(c->key, key_length, "B", p.name, p.type, ord++, k + 1,
                     (p.flags & PROC_PARAM_OUTPUT) != 0 ? "E" : "D", dv,
                     p.description != nullptr ? p.description : "", p.type == -8 ? "Y" : "N"))
                return -1;
        }
        if (c->query_description != nullptr && !result_columns(c, c->key, key_length, ord))
            return -1;
        r->in_catalogue = 1;
    }
    if (static_cast<int32_t>(batch_.size()) > kProcCatalogueRowsScriptLength && !flush(true))
        return -1;
    return 0;
}

} // namespace

int32_t ProcCatalogRun(EngineContext* context, HandleValue handle, const char* batch) noexcept {
    char answer[kRunAnswer + 1];
    const int32_t status = EngineEvalText(context, answer, kRunAnswer, batch);
    if (status != 0) {
        PostEngineError(handle, context, status);
        return -1;
    }
    return 0;
}

int32_t ProcCatalogCreateTable(EngineContext* context, HandleValue handle, char* name) noexcept {
    name[0] = 0;
    const int32_t status = EngineEvalText(context, name, 9, kProcCatalogueTableScript);
    if (status != 0) {
        name[0] = 0;
        PostEngineError(handle, context, status);
        return -1;
    }
    return 0;
}

int32_t ProcCatalogFill(EngineContext* context, HandleValue handle, ProcCache* cache) noexcept {
    if (cache == nullptr) {
        PostDiagByHandle(handle, kStateInternal, 0, nullptr, __LINE__, kSource);
        return -1;
    }
    if (cache->catalogue_name[0] == 0) {
        if (ProcCatalogCreateTable(context, handle, cache->catalogue_name) != 0)
            return -1;
        if (cache->catalogue_name[0] == 0) {
            PostDiagByHandle(handle, kStateInternal, 0, nullptr, __LINE__, kSource);
            return -1;
        }
    }
    try {
        Fill fill(context, handle, cache);
        if (fill.run() == 0)
            return 0;
        // Emptied, so that the next preparation fills the whole table again.
        char script[64];
        zsnprintf(script, sizeof script, "{?%s.erase||'1'||'0'?}", cache->catalogue_name);
        auto* answer = static_cast<char*>(OdbcHeapAlloc(kEraseAnswer));
        if (answer != nullptr) {
            const int32_t status = EngineEvalText(context, answer, kEraseAnswer, script);
            if (status != 0)
                PostEngineError(handle, context, status);
            OdbcHeapFree(answer);
        }
    } catch (...) {
        PostDiagByHandle(handle, 35, 0, nullptr, __LINE__, kSource);
    }
    for (uint32_t i = 0; i < cache->procedure_count; ++i)
        cache->procedures[i]->in_catalogue = 0;
    return -1;
}

namespace {

struct Registrar {
    EngineContext* context;
    HandleValue handle;
    int32_t failed;
};

void register_name(void* data, const char* name) {
    auto* r = static_cast<Registrar*>(data);
    if (ProcFileRegister(r->context, r->handle, name) < 0)
        r->failed = 1;
}

} // namespace

int32_t ProcListingAnswer(const char* answer, char* listing, ProcListingNameFn name_fn,
                          void* data) noexcept {
    const char* semi = strchr(answer, ';');
    if (semi == nullptr || semi[1] == 0) {
        // Nothing listed: the listing is used up, and no name of it goes on to another pass.
        listing[0] = 0;
        return 0;
    }
    const size_t name_length = static_cast<size_t>(semi - answer);
    if (name_length == 0) {
        listing[0] = 0;
    } else if (is_listing_name(answer, name_length)) {
        memcpy(listing, answer, name_length);
        listing[name_length] = 0;
    } else {
        // Not a name this script makes: nothing of it goes back to the engine.
        PostDiagByHandle(DIAG_HANDLE_LOG, kStateInternal, 0, "bad listing variable", __LINE__,
                         kSource);
        listing[0] = 0;
    }
    bool last_closed = false;
    for (const char* p = semi + 1; *p != 0;) {
        const char* next = strchr(p, ';');
        const size_t len = next != nullptr ? static_cast<size_t>(next - p) : strlen(p);
        char name[64];
        if (len > 0 && len < sizeof name) {
            memcpy(name, p, len);
            name[len] = 0;
            if (ProcFileNameCheck(0, name, nullptr) >= 0)
                name_fn(data, name);
        }
        if (next == nullptr) {
            last_closed = false;
            break;
        }
        last_closed = true;
        p = next + 1;
    }
    return last_closed || listing[0] == 0 ? 0 : 1;
}

int32_t ProcFileListLoad(EngineContext* context, HandleValue handle) noexcept {
    if (ProcFileRegister(context, handle, "odbc") < 0)
        return -1;
    int32_t result = 0;
    char listing[16] = "";
    char script[32 + kProcListingScriptLength];
    auto* answer = static_cast<char*>(OdbcHeapAlloc(kListingAnswer + 1));
    if (answer == nullptr) {
        PostDiagByHandle(handle, 35, 0, nullptr, __LINE__, kSource);
        return -1;
    }
    for (;;) {
        // The body holds "%" characters of its own: appended after the formatting.
        const int32_t n = zsnprintf(script, sizeof script, "_a:='%s';", listing);
        memcpy(script + n, kProcListingScript, kProcListingScriptLength + 1);
        answer[0] = 0;
        const int32_t status = EngineEvalText(context, answer, kListingAnswer, script);
        if (status != 0) {
            PostEngineError(handle, context, status);
            result = -1;
            break;
        }
        Registrar r{context, handle, 0};
        if (ProcListingAnswer(answer, listing, register_name, &r) == 0) {
            if (r.failed)
                result = -1;
            break;
        }
        if (r.failed)
            result = -1;
    }
    OdbcHeapFree(answer);
    return result;
}

int32_t ProcCatalogPrepare(EngineContext* context, HandleValue handle, char* name) noexcept {
    name[0] = 0;
    auto* cache = static_cast<ProcCache*>(ProcCacheLock(context));
    if (cache == nullptr || !cache->file_list_loaded) {
        if (ProcFileListLoad(context, handle) != 0) {
            ProcCacheUnlock(context);
            return -1;
        }
    }
    ProcCacheUnlock(context);
    cache = static_cast<ProcCache*>(ProcCacheLock(context));
    if (cache == nullptr) {
        PostDiagByHandle(handle, kStateInternal, 0, nullptr, __LINE__, kSource);
        ProcCacheUnlock(context);
        return -1;
    }
    cache->file_list_loaded = 1;
    ProcCompileAll(context, handle, 1);
    const int32_t r = ProcCatalogFill(context, handle, cache);
    memcpy(name, cache->catalogue_name, 9);
    name[8] = 0;
    ProcCacheUnlock(context);
    return r;
}
