// Parameter values at execution; see param_values.h.
#include "sqlgate/param_values.h"

#include "basekit/diag_log.h"
#include "basekit/unicode.h"
#include "sqlgate/convert/convert.h"
#include "sqlgate/descriptors.h"
#include "sqlgate/diagnostics.h"
#include "sqlgate/driver_frame.h"
#include "sqlgate/odbc_headers.h"
#include "sqlgate/param_spool.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr const char* kSource = "sqlgate/binding";
constexpr uint32_t kFileNull = 0x04000000u;
constexpr uint32_t kDataNeeded = 0x08000000u;
constexpr uint32_t kUseDefault = 0x20000000u;

constexpr int32_t kStateCut = 4;          // 01004
constexpr int32_t kStateRightTrunc = 13;  // 22001
constexpr int32_t kStateNoIndicator = 14; // 22002
constexpr int32_t kStateCount = 27;       // 07002
constexpr int32_t kStateNoDefault = 31;   // 07S01
constexpr int32_t kStateNoMemory = 35;    // HY001
constexpr int32_t kStateInternal = 36;    // HY000
constexpr int32_t kStateFileOp = 51;      // HY000, spool file operation
constexpr int32_t kStateNullPtr = 59;     // HY009
constexpr int32_t kStateArray = 77;       // HYC00

// Data kinds of the spool file (param_spool.h).
constexpr int32_t kKindBytes = 0, kKindUtf16 = 1, kKindUtf8 = 2, kKind1250 = 3, kKindExMaz = 4;

void post(StmtRecord* stmt, int32_t state, int line, const char* message = nullptr) {
    PostDiag(stmt, state, 0, message, stmt->diag_row, stmt->diag_column, line, kSource);
}

uint32_t failed(StmtRecord* stmt, int32_t state, int line) {
    post(stmt, state, line);
    return kParamFailed;
}

char* offset_ptr(void* p, const AppDesc* apd) {
    if (!p)
        return nullptr;
    char* c = static_cast<char*>(p);
    if (apd->bind_offset_ptr)
        c += *static_cast<const SQLLEN*>(apd->bind_offset_ptr);
    return c;
}

bool is_file_type(int16_t engine_type) {
    return engine_type == kEngineBlob || engine_type == kEngineSysMemo;
}

// The path as the body of an engine text literal.
uint32_t escaped_path(const char* path, char* dest) {
    uint32_t n = 0;
    for (const char* p = path; *p; ++p) {
        if (*p == '\\' || *p == '\'') {
            if (dest)
                dest[n] = '\\';
            ++n;
        }
        if (dest)
            dest[n] = *p;
        ++n;
    }
    return n;
}

// Holds the statement's spool file for one call: taken out of the statement at the start, freed
// at the end unless it was given back.
struct TakenSpool {
    StmtRecord* stmt;
    ParamSpoolFile* file;
    explicit TakenSpool(StmtRecord* s) : stmt(s), file(s->spool) { s->spool = nullptr; }
    ~TakenSpool() { ParamSpoolFree(&file); }
    void give_back() {
        stmt->spool = file;
        file = nullptr;
    }
    TakenSpool(const TakenSpool&) = delete;
    TakenSpool& operator=(const TakenSpool&) = delete;
};

struct LockedApd {
    AppDesc* apd;
    explicit LockedApd(StmtRecord* stmt) : apd(StmtApd(stmt)) {}
    ~LockedApd() {
        if (apd)
            HandleUnlock(apd->header.slot_number);
    }
    LockedApd(const LockedApd&) = delete;
    LockedApd& operator=(const LockedApd&) = delete;
};

// A value block of at least `size` bytes for the record (the old one while it is big enough).
OutputValueBlock* value_block(IpdRec* ipd, int32_t size) {
    if (size < 0)
        size = 0;
    auto* block = static_cast<OutputValueBlock*>(ipd->output_block);
    if (block && block->capacity >= size)
        return block;
    auto* fresh = static_cast<OutputValueBlock*>(
        OdbcHeapAlloc(sizeof(OutputValueBlock) + static_cast<uint64_t>(size)));
    if (!fresh)
        return nullptr;
    memset(fresh, 0, sizeof *fresh);
    fresh->capacity = size;
    fresh->wanted = size;
    OdbcHeapFree(block);
    ipd->output_block = fresh;
    return fresh;
}

// The bytes of the first `chars` characters of an EX_MAZOVIA text; -1 without memory.
int32_t cut_after(const char* text, int32_t length, uint32_t chars) {
    if (chars >= static_cast<uint32_t>(length))
        return length;
    auto* units = static_cast<uint16_t*>(OdbcHeapAlloc((static_cast<uint64_t>(chars) + 1) * 2));
    if (!units)
        return -1;
    int32_t consumed = 0;
    AD_EX_MAZOVIA_To_UTF16(units, static_cast<int32_t>(chars), text, length, &consumed);
    OdbcHeapFree(units);
    return consumed;
}

uint32_t output_value(StmtRecord* stmt, HandleValue handle, const char* text, AppDesc* apd,
                      AppDescRec* app, IpdRec* ipd) {
    char* data = offset_ptr(app->data_ptr, apd);
    char* indicator = offset_ptr(app->indicator_ptr, apd);
    char* octet = offset_ptr(app->octet_length_ptr, apd);
    if (!data && !indicator)
        return 0;
    if (!text) {
        if (!indicator)
            return failed(stmt, kStateNoIndicator, __LINE__);
        OutputValueBlock* block = value_block(ipd, 0);
        if (!block)
            return failed(stmt, kStateNoMemory, __LINE__);
        block->indicator = SQL_NULL_DATA;
        return 0;
    }
    const int32_t utf8 = (stmt->text_flags & DBC_UTF8) ? 1 : 0;
    if (!ipd->converter) {
        int16_t engine_type = 0;
        if (IpdEngineType(ipd, &engine_type, handle) != 0)
            return kParamFailed;
        ipd->converter = ParamConverter(app->c_type, engine_type, utf8);
        if (!value_block(ipd, CTypeOctetLength(app, handle)))
            return failed(stmt, kStateNoMemory, __LINE__);
    }
    OutputValueBlock* block = static_cast<OutputValueBlock*>(ipd->output_block);
    if (!block && !(block = value_block(ipd, CTypeOctetLength(app, handle))))
        return failed(stmt, kStateNoMemory, __LINE__);
    // A character parameter longer than its column size is cut there, on a whole character.
    const size_t length = strlen(text);
    char* cut = nullptr;
    const int16_t t = ipd->sql_type;
    if ((t == SQL_CHAR || t == SQL_VARCHAR || t == SQL_WCHAR || t == SQL_WVARCHAR) &&
        length > ipd->length && length <= INT32_MAX) {
        const int32_t keep = cut_after(text, static_cast<int32_t>(length), ipd->length);
        if (keep < 0)
            return failed(stmt, kStateNoMemory, __LINE__);
        if (keep < static_cast<int32_t>(length)) {
            cut = static_cast<char*>(OdbcHeapAlloc(static_cast<uint64_t>(keep) + 1));
            if (!cut)
                return failed(stmt, kStateNoMemory, __LINE__);
            memcpy(cut, text, static_cast<size_t>(keep));
            cut[keep] = 0;
            text = cut;
            post(stmt, kStateCut, __LINE__);
        }
    }
    ConvRequest request{};
    request.query = nullptr;
    request.handle = handle;
    request.destination = block->data;
    request.source = text;
    request.destination_length = block->capacity;
    request.scale = app->scale;
    request.precision = app->precision;
    request.offset = 0;
    request.written = -1;
    const int32_t r = ipd->converter(&request);
    OdbcHeapFree(cut);
    if (r == kConvFailed)
        return kParamFailed;
    if (r == kConvNull) {
        if (!octet)
            return failed(stmt, kStateNoIndicator, __LINE__);
        block->indicator = SQL_NULL_DATA;
        return 0;
    }
    if (r < 0) {
        SaveToLogFFrm(0, kSource, __LINE__, "converter result %d", r);
        return failed(stmt, kStateInternal, __LINE__);
    }
    int32_t converted = request.written;
    if (converted < 0)
        converted = r & kConvLengthMask;
    if (converted > block->capacity)
        converted = block->capacity;
    block->converted = converted;
    // Without a length pointer nothing says NULL any more.
    block->indicator = octet ? (r & ~(kConvMore | kConvCut)) : 0;
    return 0;
}

// Reads the data sent at execution back from the start of the spool file: at most the buffer;
// a longer value does not fit the script and is refused rather than cut without a word.
int32_t read_back(StmtRecord* stmt, ParamSpoolFile* spool) {
    struct stat st;
    if (fstat(spool->fd, &st) != 0 || lseek(spool->fd, 0, SEEK_SET) != 0) {
        SaveToLogFFrm(0, kSource, __LINE__, "spool file read-back errno %d", errno);
        post(stmt, kStateFileOp, __LINE__);
        return -1;
    }
    if (st.st_size > kParamSpoolBufferSize) {
        post(stmt, kStateRightTrunc, __LINE__);
        return -1;
    }
    const ssize_t want = static_cast<ssize_t>(st.st_size);
    const ssize_t got = want > 0 ? read(spool->fd, spool->buffer, static_cast<size_t>(want)) : 0;
    if (got != want) {
        SaveToLogFFrm(0, kSource, __LINE__, "spool file read %zd of %zd errno %d", got, want,
                      errno);
        post(stmt, kStateFileOp, __LINE__);
        return -1;
    }
    return static_cast<int32_t>(got);
}

int32_t data_kind(StmtRecord* stmt, const AppDescRec* app, const IpdRec* ipd, int16_t type) {
    if (!is_file_type(type))
        return kKindBytes;
    if (app->c_type == SQL_C_WCHAR)
        return kKindUtf16;
    const int16_t t = ipd->sql_type;
    if (app->c_type == SQL_C_CHAR &&
        (t == SQL_WLONGVARCHAR || t == SQL_WVARCHAR || t == SQL_WCHAR || t == SQL_LONGVARCHAR ||
         t == SQL_VARCHAR || t == SQL_CHAR))
        return (stmt->text_flags & DBC_UTF8) ? kKindUtf8 : kKind1250;
    return kKindBytes;
}

uint32_t input_value(ParamCallbacks* cb, TakenSpool& spool, char* dest, int32_t number,
                     uint32_t mode, int16_t type, AppDesc* apd, AppDescRec* app, IpdRec* ipd) {
    StmtRecord* stmt = cb->stmt;
    const int32_t utf8 = (stmt->text_flags & DBC_UTF8) ? 1 : 0;
    char* data = offset_ptr(app->data_ptr, apd);
    const char* indicator_at = offset_ptr(app->indicator_ptr, apd);
    const char* octet_at = offset_ptr(app->octet_length_ptr, apd);
    int64_t length =
        octet_at ? static_cast<int32_t>(*reinterpret_cast<const SQLLEN*>(octet_at)) : SQL_NTS;
    const SQLLEN indicator = indicator_at ? *reinterpret_cast<const SQLLEN*>(indicator_at) : 0;
    const bool file_type = is_file_type(type);
    if (indicator_at) {
        if (indicator == SQL_NULL_DATA && !file_type)
            return ParamToEngineText(dest, nullptr, SQL_NTS, app, ipd, cb->handle, type, utf8);
        if (indicator == SQL_DEFAULT_PARAM) {
            if (mode & kParamOwnText)
                return kUseDefault;
            int16_t t = 0;
            int32_t output = 0;
            const char* name = nullptr;
            if (QueryParamInfo(stmt->query, number - 1, &t, &output, &name) != 0)
                name = nullptr;
            ParamNoDefaultDiag(stmt, name, number);
            return kParamFailed;
        }
    }
    const bool at_exec =
        indicator_at && (indicator == SQL_DATA_AT_EXEC || indicator <= SQL_LEN_DATA_AT_EXEC_OFFSET);
    if (at_exec || file_type) {
        if (!spool.file) {
            spool.file = ParamSpoolCreate(stmt);
            if (!spool.file)
                return kParamFailed;
            spool.file->parameter = -1;
        }
        ParamSpoolFile* f = spool.file;
        if (f->parameter != number) {
            if (lseek(f->fd, 0, SEEK_SET) != 0 || ftruncate(f->fd, 0) != 0) {
                SaveToLogFFrm(0, kSource, __LINE__, "spool file rewind errno %d", errno);
                post(stmt, kStateFileOp, __LINE__);
            }
            f->filled = f->checked = 0;
            f->parameter = number;
            f->kind = data_kind(stmt, app, ipd, type);
            f->state = 0;
            f->token = data;
            if (at_exec) {
                spool.give_back();
                return kDataNeeded;
            }
            if (!(indicator_at && indicator == SQL_NULL_DATA)) {
                if (!data)
                    return failed(stmt, kStateNullPtr, __LINE__);
                f->token = nullptr;
                f->state = 1;
                const int64_t n = indicator_at ? static_cast<int64_t>(indicator) : length;
                if (ParamSpoolAppend(stmt, f, data, n) != SQL_SUCCESS ||
                    ParamSpoolFlush(stmt, f) != SQL_SUCCESS)
                    return kParamFailed;
            }
        }
        if (file_type) {
            uint32_t word = escaped_path(f->path, dest);
            if (indicator_at && indicator == SQL_NULL_DATA)
                word |= kFileNull;
            spool.give_back();
            return word;
        }
        const int32_t got = read_back(stmt, f);
        if (got < 0)
            return kParamFailed;
        spool.give_back();
        return ParamToEngineText(dest, f->buffer, got, app, ipd, cb->handle, type, utf8);
    }
    if (!data)
        return failed(stmt, kStateNullPtr, __LINE__);
    return ParamToEngineText(dest, data, length, app, ipd, cb->handle, type, utf8);
}

} // namespace

void ParamCallbacksInit(ParamCallbacks* callbacks, StmtRecord* stmt, HandleValue handle) noexcept {
    callbacks->source.value = ParamValueText;
    callbacks->source.spool_text = ParamLiteralToSpool;
    callbacks->source.spool_path = ParamSpoolPathText;
    callbacks->handle = handle;
    callbacks->stmt = stmt;
}

uint32_t ParamValueText(ParamSource* self, char* dest, int32_t index, uint32_t mode,
                        int16_t engine_type) noexcept {
    auto* cb = reinterpret_cast<ParamCallbacks*>(self);
    StmtRecord* stmt = cb->stmt;
    TakenSpool spool(stmt);
    LockedApd locked(stmt);
    AppDesc* apd = locked.apd;
    if (!apd)
        return failed(stmt, kStateInternal, __LINE__);
    if (apd->array_size != 1)
        return failed(stmt, kStateArray, __LINE__);
    const int32_t number = index + 1;
    if (index < 0 || apd->record_count < number || stmt->ipd.record_count < number)
        return failed(stmt, kStateCount, __LINE__);
    AppDescRec* app = &apd->records[number];
    IpdRec* ipd = &static_cast<IpdRec*>(stmt->ipd.records)[number];
    const bool output = (mode & kParamOutput) != 0;
    const int16_t direction = ipd->parameter_type;
    if (output) {
        if (direction != SQL_PARAM_OUTPUT && direction != SQL_PARAM_INPUT_OUTPUT)
            return 0;
        stmt->state_flags |= STMT_OUTPUT_PENDING;
    } else if (direction != SQL_PARAM_INPUT && direction != SQL_PARAM_INPUT_OUTPUT) {
        return kUseDefault;
    }
    if (app->c_type == kSqlCDefault)
        return failed(stmt, kStateCount, __LINE__);
    if (output)
        return output_value(stmt, cb->handle, dest, apd, app, ipd);
    return input_value(cb, spool, dest, number, mode, engine_type, apd, app, ipd);
}

int32_t ParamLiteralToSpool(ParamSource* self, const char* literal, int32_t length) noexcept {
    auto* cb = reinterpret_cast<ParamCallbacks*>(self);
    StmtRecord* stmt = cb->stmt;
    constexpr int32_t kFailed = static_cast<int32_t>(kParamFailed);
    ParamSpoolFree(&stmt->spool);
    if (!literal || length < 2 || literal[0] != '\'' || literal[length - 1] != '\'') {
        post(stmt, kStateInternal, __LINE__);
        return kFailed;
    }
    ParamSpoolFile* f = ParamSpoolCreate(stmt);
    if (!f)
        return kFailed;
    f->parameter = -1;
    f->kind = kKindExMaz;
    f->state = 1;
    // Unescaped into runs of plain characters, each appended as it ends.
    char piece[256];
    int32_t n = 0;
    bool ok = true;
    auto flush_piece = [&]() {
        if (n > 0 && ParamSpoolAppend(stmt, f, piece, n) != SQL_SUCCESS)
            ok = false;
        n = 0;
    };
    for (int32_t i = 1; ok && i < length - 1; ++i) {
        char c = literal[i];
        if (c == '\\') {
            if (i + 1 >= length - 1) {
                ok = false;
                break;
            }
            const char e = literal[++i];
            if (e == '\\')
                c = '\\';
            else if (e == 'n')
                c = '\n';
            else if (e == 't')
                c = '\t';
            else if (e == 'r')
                continue;
            else {
                ok = false;
                break;
            }
        } else if (c == '\'') {
            if (i + 1 < length - 1 && literal[i + 1] == '\'')
                ++i;
            else {
                ok = false;
                break;
            }
        }
        piece[n++] = c;
        if (n == static_cast<int32_t>(sizeof piece))
            flush_piece();
    }
    if (ok)
        flush_piece();
    if (!ok) {
        if (DiagReturnCode(stmt) >= 0)
            post(stmt, kStateInternal, __LINE__);
        ParamSpoolFree(&f);
        return kFailed;
    }
    if (ParamSpoolFlush(stmt, f) != SQL_SUCCESS) {
        ParamSpoolFree(&f);
        return kFailed;
    }
    stmt->spool = f;
    return 0;
}

uint32_t ParamSpoolPathText(ParamSource* self, char* dest) noexcept {
    auto* cb = reinterpret_cast<ParamCallbacks*>(self);
    if (!cb->stmt->spool)
        return failed(cb->stmt, kStateInternal, __LINE__);
    return escaped_path(cb->stmt->spool->path, dest);
}

void OutputParamsCopy(StmtRecord* stmt) noexcept {
    LockedApd locked(stmt);
    AppDesc* apd = locked.apd;
    if (!apd) {
        SaveToLogFFrm(0, kSource, __LINE__, "output values: no parameter descriptor");
    } else {
        const int32_t last =
            apd->record_count < stmt->ipd.record_count ? apd->record_count : stmt->ipd.record_count;
        auto* ipds = static_cast<IpdRec*>(stmt->ipd.records);
        for (int32_t i = 1; i <= last; ++i) {
            const auto* block = static_cast<const OutputValueBlock*>(ipds[i].output_block);
            if (!block)
                continue;
            const AppDescRec& app = apd->records[i];
            if (block->indicator == SQL_NULL_DATA) {
                if (char* p = offset_ptr(app.indicator_ptr, apd))
                    *reinterpret_cast<SQLLEN*>(p) = SQL_NULL_DATA;
                continue;
            }
            if (char* p = offset_ptr(app.octet_length_ptr, apd))
                *reinterpret_cast<SQLLEN*>(p) = block->indicator;
            if (char* p = offset_ptr(app.data_ptr, apd))
                memcpy(p, block->data, static_cast<size_t>(block->converted));
        }
    }
    stmt->state_flags &= static_cast<uint16_t>(~STMT_OUTPUT_PENDING);
}

void ParamNoDefaultDiag(StmtRecord* stmt, const char* name, int32_t number) noexcept {
    // The name is the engine's EX_MAZOVIA text already; the sentence is converted around it.
    static const char kTail[] = " nie ma zdefiniowanej wartości domyślnej";
    char text[192];
    int32_t n = snprintf(text, sizeof text, "Parametr ");
    if (name && *name)
        n += snprintf(text + n, sizeof text - static_cast<size_t>(n), "%.64s", name);
    else
        n += snprintf(text + n, sizeof text - static_cast<size_t>(n), "%d", number);
    const int32_t tail =
        AD_UTF8_To_EX_MAZOVIA(text + n, static_cast<int32_t>(sizeof text) - n - 1, kTail,
                              static_cast<int32_t>(sizeof kTail - 1), nullptr);
    text[n + (tail > 0 ? tail : 0)] = 0;
    post(stmt, kStateNoDefault, __LINE__, text);
}
