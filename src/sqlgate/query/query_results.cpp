// Query results: rows fetched as packed text into the script buffer and split into one value
// per column, long texts read piece by piece, blobs through the host's temporary file, and the
// column and parameter questions.  Every number and length of a row text comes from the engine:
// each is checked before it is used, and no copy runs past the answer.
#include "basekit/diag_log.h"
#include "basekit/format.h"
#include "basekit/int_text.h"
#include "hostlink/host_link.h"
#include "sqlgate/diagnostics.h"
#include "sqlgate/driver_frame.h"
#include "sqlgate/engine/engine_link.h"
#include "sqlgate/engine/engine_pool.h"
#include "sqlgate/engine/engine_session.h"
#include "sqlgate/query/query_internal.h"

#include <string.h>

namespace {

constexpr const char* kSource = "sqlgate/query/query_results";
constexpr HandleValue kNoHandle = static_cast<HandleValue>(-1);
constexpr int32_t kRowAnswer = 3133;
constexpr int32_t kMaxText = 3 * 16383;
constexpr int32_t kMaxReal = 512;
constexpr int32_t kMaxBlobKey = 40;
constexpr int32_t kInline = 14;
constexpr int32_t kIdentLength = 15;

void post(HandleValue handle, int32_t state, int32_t line) {
    PostDiagByHandle(handle, state, 0, nullptr, line, kSource);
}

// A malformed row text: logged and index 36.
int32_t malformed(QueryObject* q, int32_t column, int32_t line) {
    SaveToLog(0, "%s(%d): row text malformed at column %d\n", kSource, line, column);
    post(q->handle, 36, line);
    return -1;
}

bool missing(QueryObject* q) {
    if (q == nullptr) {
        post(kNoHandle, 36, __LINE__);
        return true;
    }
    return false;
}

// Room for n bytes and a NUL in a column's heap buffer (n + 17 bytes, kept and grown); false
// with index 35.
bool heap_room(QueryObject* q, ResultColumn& c, int32_t n, int32_t extra = 17) {
    if (c.heap_capacity >= n + extra)
        return true;
    auto* grown = static_cast<char*>(
        OdbcHeapRealloc(c.heap_capacity > 0 ? c.storage.heap_text : nullptr,
                        static_cast<uint64_t>(n) + static_cast<uint64_t>(extra)));
    if (grown == nullptr) {
        post(q->handle, 35, __LINE__);
        return false;
    }
    if (c.heap_capacity == 0)
        memset(grown, 0, static_cast<size_t>(n) + static_cast<size_t>(extra));
    c.storage.heap_text = grown;
    c.heap_capacity = n + extra;
    return true;
}

// Where a value of n bytes goes: the inline storage while the column has no heap buffer and
// the value fits, else the heap buffer.  Null with index 35.
char* value_place(QueryObject* q, ResultColumn& c, int32_t n) {
    if (c.heap_capacity == 0 && n <= kInline)
        return c.storage.inline_text;
    if (!heap_room(q, c, n))
        return nullptr;
    return c.storage.heap_text;
}

bool store(QueryObject* q, ResultColumn& c, const char* bytes, int32_t n) {
    char* place = value_place(q, c, n);
    if (place == nullptr)
        return false;
    memcpy(place, bytes, static_cast<size_t>(n));
    place[n] = '\0';
    c.value = place;
    return true;
}

// The reader over the script buffer's row text.
struct Rows {
    QueryObject* q;
    const char* p;
    bool exhausted() const { return *p == '\0'; }
    // A packed number: 1 read, 0 when the text is exhausted, -1 malformed.
    int packed(uint32_t* value) {
        if (*p == '\0')
            return 0;
        if (CheckInt32AsMTxt(p) == 0)
            return -1;
        *value = DecodeInt32AsMTxt(&p);
        return 1;
    }
    // The bytes left before the answer's end, at most `limit`.
    int32_t available(int32_t limit) const {
        return static_cast<int32_t>(strnlen(p, static_cast<size_t>(limit)));
    }
};

int32_t row_text_read(QueryObject* q, int32_t column, int32_t offset) {
    char request[64];
    zsnprintf(request, sizeof request, "%s[1].readfstr(%d,%d,%d,%d)", q->name, kRowAnswer, column,
              (q->flags & QUERY_ROW_TEXT) == 0 ? 1 : 0, offset);
    q->script[0] = '\0';
    const int32_t status = EngineEvalText(q->engine, q->script, kScriptBufferSize, request);
    if (status != 0) {
        q->script[0] = '\0';
        PostEngineError(q->handle, q->engine, status);
        return -1;
    }
    q->script[kScriptBufferSize - 1] = '\0';
    q->flags |= QUERY_ROW_TEXT;
    return 0;
}

// Reads a packed number where the text may have to be read again first (start of a column).
int32_t packed_at_start(Rows& r, int32_t index, uint32_t* value) {
    int k = r.packed(value);
    if (k == 0) {
        if (row_text_read(r.q, index, 0) != 0)
            return -1;
        r.p = r.q->script;
        k = r.packed(value);
    }
    return k == 1 ? 0 : malformed(r.q, index, __LINE__);
}

// The packed bytes of `count` numbers as received, checked; their values in `values`.
int32_t packed_run(Rows& r, int32_t index, int32_t count, uint32_t* values, const char** start,
                   int32_t* length) {
    *start = r.p;
    for (int32_t i = 0; i < count; ++i)
        if (r.packed(&values[i]) != 1)
            return malformed(r.q, index, __LINE__);
    *length = static_cast<int32_t>(r.p - *start);
    return 0;
}

// One column's value; `zero` says whether it is the zero of its type (for the null bitmap).
int32_t read_column(Rows& r, int32_t index, bool* zero) {
    QueryObject* q = r.q;
    ResultColumn& c = q->columns[index];
    *zero = false;
    if (r.exhausted()) {
        if (row_text_read(q, index, 0) != 0)
            return -1;
        r.p = q->script;
    }
    const int16_t type = c.engine_type;
    uint32_t values[3] = {};
    const char* start = nullptr;
    int32_t length = 0;
    switch (type) {
    case -14:
    case -13:
    case -12: {
        if (r.available(kIdentLength) < kIdentLength)
            return malformed(q, index, __LINE__);
        const bool none = memcmp(r.p, "!!!!!!!!!!!!!!!", kIdentLength) == 0;
        if (none && type != -12)
            return malformed(q, index, __LINE__);
        if (none)
            c.value = nullptr;
        else if (!store(q, c, r.p, kIdentLength))
            return -1;
        r.p += kIdentLength;
        return 0;
    }
    case -11: {
        if (r.packed(&values[0]) != 1)
            return malformed(q, index, __LINE__);
        if (values[0] == 0) {
            c.value = nullptr;
            return 0;
        }
        const auto memo = static_cast<int32_t>(values[0]);
        char* place = value_place(q, c, static_cast<int32_t>(sizeof memo));
        if (place == nullptr)
            return -1;
        memcpy(place, &memo, sizeof memo);
        c.value = place;
        return 0;
    }
    case -10: {
        if (r.packed(&values[0]) != 1)
            return malformed(q, index, __LINE__);
        const uint32_t n = values[0];
        if (n == 0) {
            c.value = nullptr;
            return 0;
        }
        if (n > kMaxBlobKey || r.available(static_cast<int32_t>(n)) < static_cast<int32_t>(n))
            return malformed(q, index, __LINE__);
        // The column keeps its blob record, and with it the temporary file, from row to row.
        if (!heap_room(q, c, 0, static_cast<int32_t>(sizeof(BlobTransfer))))
            return -1;
        auto* blob = reinterpret_cast<BlobTransfer*>(c.storage.heap_text);
        memcpy(blob->key, r.p, n);
        blob->key[n] = '\0';
        blob->size_high = -1;
        blob->size_low = 0xFFFFFFFFu;
        c.value = c.storage.heap_text;
        r.p += n;
        return 0;
    }
    case -9:
    case -8:
        if (packed_run(r, index, 3, values, &start, &length) != 0)
            return -1;
        *zero = values[0] == 0 && values[1] == 0 && values[2] == 0;
        if (type == -8 && *zero) {
            c.value = nullptr;
            *zero = false;
            return 0;
        }
        return store(q, c, start, length) ? 0 : -1;
    case -5:
    case -4:
        if (packed_run(r, index, 1, values, &start, &length) != 0)
            return -1;
        *zero = values[0] == 0;
        return store(q, c, start, length) ? 0 : -1;
    case -6: {
        if (r.packed(&values[0]) != 1 || values[0] > kMaxReal ||
            r.available(static_cast<int32_t>(values[0])) < static_cast<int32_t>(values[0]))
            return malformed(q, index, __LINE__);
        const auto n = static_cast<int32_t>(values[0]);
        if (!store(q, c, r.p, n))
            return -1;
        *zero = n == 1 && r.p[0] == '0';
        r.p += n;
        return 0;
    }
    default:
        break;
    }
    if (type < 0)
        return malformed(q, index, __LINE__);
    // A text: its length, then below 64 bytes one run, else pieces.
    if (r.packed(&values[0]) != 1 || values[0] > kMaxText)
        return malformed(q, index, __LINE__);
    const auto n = static_cast<int32_t>(values[0]);
    *zero = n == 0;
    char* place = value_place(q, c, n);
    if (place == nullptr)
        return -1;
    if (n < 64) {
        if (r.available(n) < n)
            return malformed(q, index, __LINE__);
        memcpy(place, r.p, static_cast<size_t>(n));
        r.p += n;
    } else {
        int32_t done = 0;
        while (done < n) {
            if (r.exhausted()) {
                if (row_text_read(q, index, done) != 0)
                    return -1;
                r.p = q->script;
            }
            uint32_t piece = 0;
            if (r.packed(&piece) != 1 || piece == 0 || piece > static_cast<uint32_t>(n - done) ||
                r.available(static_cast<int32_t>(piece)) < static_cast<int32_t>(piece))
                return malformed(q, index, __LINE__);
            memcpy(place + done, r.p, piece);
            r.p += piece;
            done += static_cast<int32_t>(piece);
        }
    }
    place[n] = '\0';
    c.value = place;
    return 0;
}

// The null bitmap behind a row of a result with filler columns.
int32_t read_bitmap(Rows& r, const bool* zero) {
    QueryObject* q = r.q;
    const int32_t count = q->column_count;
    for (int32_t a = 1; a < count; a += 32) {
        uint32_t mask = 0;
        if (r.exhausted()) {
            if (row_text_read(q, count + a / 32, 0) != 0)
                return -1;
            r.p = q->script;
        }
        if (r.packed(&mask) != 1)
            return malformed(q, count + a / 32, __LINE__);
        for (int32_t b = 0; b < 32 && mask != 0; ++b, mask >>= 1) {
            if ((mask & 1) == 0)
                continue;
            const int32_t column = a + b;
            if (column >= count)
                return malformed(q, column, __LINE__);
            if (zero[column])
                q->columns[column].value = nullptr;
        }
    }
    return 0;
}

// The column questions need a description: described now when there is none yet.
int32_t described(QueryObject* q) {
    if ((q->flags & QUERY_DESCRIBED) != 0)
        return 0;
    if (q->translation == nullptr) {
        post(q->handle, 36, __LINE__);
        return -1;
    }
    const int32_t r = QueryRun(q, nullptr);
    if (r == 1) {
        q->resume_index = 0;
        post(q->handle, 36, __LINE__);
        return -1;
    }
    return r == 0 ? 0 : -1;
}

int32_t column_of(QueryObject* q, int32_t column) {
    if (column < 0 || column >= q->column_count) {
        post(q->handle, 36, __LINE__);
        return -1;
    }
    return 0;
}

} // namespace

int32_t RowTextRead(QueryObject* q, int32_t column, int32_t offset) noexcept {
    if (missing(q))
        return -1;
    return row_text_read(q, column, offset);
}

int32_t QueryFetch(QueryObject* q, int32_t* end) noexcept {
    if (missing(q))
        return -1;
    if (q->name[0] == '\0') {
        post(q->handle, 36, __LINE__);
        return -1;
    }
    if ((q->flags & QUERY_OPEN) == 0) {
        post(q->handle, 19, __LINE__);
        return -1;
    }
    Rows r{q, q->script};
    if ((q->flags & QUERY_ROW_TEXT) != 0 && q->row_position < kScriptBufferSize) {
        r.p = q->script + q->row_position;
    } else if (row_text_read(q, 0, 0) != 0) {
        return -1;
    }
    if (r.exhausted()) {
        if (row_text_read(q, 0, 0) != 0)
            return -1;
        r.p = q->script;
    }
    const char* row_start = r.p;
    uint32_t mark = 0;
    if (packed_at_start(r, 0, &mark) != 0)
        return -1;
    if (mark == 0) {
        // No row is left: the next fetch meets the same mark again.
        q->row_position = static_cast<uint16_t>(row_start - q->script);
        if (end != nullptr)
            *end = 1;
        return 0;
    }
    bool zero[kMaxDescribedColumns + 2] = {};
    for (int32_t i = 1; i < q->column_count; ++i)
        if (read_column(r, i, &zero[i]) != 0)
            return -1;
    if ((q->flags & QUERY_FILLERS) != 0 && read_bitmap(r, zero) != 0)
        return -1;
    q->row_position = static_cast<uint16_t>(r.p - q->script);
    if (end != nullptr)
        *end = 0;
    return 0;
}

int32_t QueryColumn(QueryObject* q, int32_t column, ResultColumn** out) noexcept {
    if (missing(q))
        return -1;
    if (out == nullptr || column_of(q, column) != 0) {
        if (out == nullptr)
            post(q->handle, 36, __LINE__);
        return -1;
    }
    *out = &q->columns[column];
    return 0;
}

int32_t QueryColumnCount(QueryObject* q, int32_t* count) noexcept {
    if (missing(q))
        return -1;
    if (count == nullptr) {
        post(q->handle, 36, __LINE__);
        return -1;
    }
    if (described(q) != 0)
        return -1;
    int32_t i = q->column_count - 1;
    while (i >= 1 && strncmp(q->columns[i].name, "F000000", 7) == 0)
        --i;
    *count = q->column_count == 0 ? 0 : i + 1;
    return 0;
}

int32_t QueryColumnType(QueryObject* q, int32_t column, int16_t* type) noexcept {
    if (missing(q))
        return -1;
    if (type == nullptr) {
        post(q->handle, 36, __LINE__);
        return -1;
    }
    if (described(q) != 0 || column_of(q, column) != 0)
        return -1;
    *type = q->columns[column].engine_type;
    return 0;
}

int32_t QueryColumnTextLength(QueryObject* q, int32_t column, int32_t* length) noexcept {
    if (missing(q))
        return -1;
    if (length == nullptr) {
        post(q->handle, 36, __LINE__);
        return -1;
    }
    if (described(q) != 0 || column_of(q, column) != 0)
        return -1;
    const int16_t type = q->columns[column].engine_type;
    *length = type < 0 ? 0 : type;
    return 0;
}

int32_t QueryColumnName(QueryObject* q, int32_t column, char* buffer,
                        int32_t capacity) noexcept {
    if (missing(q))
        return -1;
    if (buffer == nullptr) {
        post(q->handle, 36, __LINE__);
        return -1;
    }
    if (described(q) != 0 || column_of(q, column) != 0)
        return -1;
    const char* name = q->columns[column].name;
    if (strcmp(name, "REFERENC") == 0)
        name = "REFERENCE";
    const auto n = static_cast<int32_t>(strlen(name));
    if (capacity < n + 1) {
        post(q->handle, 36, __LINE__);
        return -1;
    }
    memcpy(buffer, name, static_cast<size_t>(n) + 1);
    return 0;
}

int32_t QueryParamCount(QueryObject* q, int32_t* count) noexcept {
    if (missing(q))
        return -1;
    if (count == nullptr) {
        post(q->handle, 36, __LINE__);
        return -1;
    }
    int32_t n = 0;
    for (int32_t i = 0; i < q->marker_count; ++i)
        n += (q->markers[i].flags & MARKER_HIDDEN) == 0;
    *count = n;
    return 0;
}

int32_t QueryParamInfo(QueryObject* q, int32_t visible_ordinal, int16_t* engine_type,
                       int32_t* output, const char** name) noexcept {
    if (missing(q))
        return -1;
    int32_t seen = 0;
    for (int32_t i = 0; i < q->marker_count; ++i) {
        const ParamMarker& m = q->markers[i];
        if ((m.flags & MARKER_HIDDEN) != 0)
            continue;
        if (seen++ != visible_ordinal)
            continue;
        if (engine_type != nullptr)
            *engine_type = m.engine_type;
        if (output != nullptr)
            *output = (m.flags & MARKER_OUTPUT) != 0 ? 1 : 0;
        if (name != nullptr)
            *name = m.name;
        return 0;
    }
    post(q->handle, 29, __LINE__);
    return -1;
}

int32_t QueryReadText(QueryObject* q, int32_t memo, int32_t first_piece,
                      QueryTextPieceFn callback, void* data) noexcept {
    if (missing(q))
        return -1;
    if (callback == nullptr) {
        post(q->handle, 36, __LINE__);
        return -1;
    }
    if (q->long_text == nullptr) {
        q->long_text = static_cast<char*>(OdbcHeapAlloc(kScriptBufferSize));
        if (q->long_text == nullptr) {
            post(q->handle, 35, __LINE__);
            return -1;
        }
    }
    int32_t piece = first_piece;
    for (;;) {
        char request[64];
        zsnprintf(request, sizeof request, "%s[1].readfstr(%d,%d,2,%d)", q->name, kRowAnswer, memo,
                  piece);
        q->long_text[0] = '\0';
        const int32_t status =
            EngineEvalText(q->engine, q->long_text, kScriptBufferSize, request);
        if (status != 0) {
            PostEngineError(q->handle, q->engine, status);
            return -1;
        }
        q->long_text[kScriptBufferSize - 1] = '\0';
        const char* p = q->long_text;
        if (*p == '\0') {
            // An answer without a piece says nothing of the text's end.
            post(q->handle, 36, __LINE__);
            return -1;
        }
        while (*p != '\0') {
            if (CheckInt32AsMTxt(p) == 0) {
                post(q->handle, 36, __LINE__);
                return -1;
            }
            const uint32_t length = DecodeInt32AsMTxt(&p);
            if (length == 0)
                return 0;
            if (length > static_cast<uint32_t>(kScriptBufferSize) || strnlen(p, length) < length) {
                post(q->handle, 36, __LINE__);
                return -1;
            }
            if (callback(data, p, static_cast<int32_t>(length)) == 0)
                return 0;
            p += length;
            ++piece;
        }
    }
}

int32_t QueryReadBlob(QueryObject* q, BlobTransfer* blob, void* dest, int32_t length) noexcept {
    if (missing(q))
        return -1;
    if (blob == nullptr) {
        SaveToLog(0, "%s: a blob read without its record\n", kSource);
        post(q->handle, 36, __LINE__);
        return -1;
    }
    if (length < 0 || (length > 0 && dest == nullptr)) {
        post(q->handle, 36, __LINE__);
        return -1;
    }
    if (blob->handle == 0 && EngineCreateTempFile(q->engine, blob) != 0) {
        post(q->handle, 49, __LINE__);
        return -1;
    }
    if (blob->size_high == -1) {
        int32_t high = -1, low = -1;
        const int32_t status = EngineReadBlob(q->engine, blob, blob->key, &high, &low);
        if (status == -1) {
            post(q->handle, 52, __LINE__);
            return -1;
        }
        if (status != 0) {
            PostEngineError(q->handle, q->engine, status);
            return -1;
        }
        blob->size_high = high;
        blob->size_low = static_cast<uint32_t>(low);
    }
    if (blob->size_high < 1 && static_cast<uint32_t>(length) > blob->size_low)
        length = static_cast<int32_t>(blob->size_low);
    if (length > 0) {
        const int32_t n = HostReadTempFile(static_cast<int>(blob->handle - 1), dest, length);
        if (n < 0) {
            post(q->handle, 53, __LINE__);
            return -1;
        }
        if (n < length) {
            SaveToLog(0, "%s: blob read gave %d of %d bytes\n", kSource, n, length);
            post(q->handle, 36, __LINE__);
            return -1;
        }
    }
    if (blob->size_high < 1 && blob->size_low <= 0x7FFFFFFFu) {
        const auto before = static_cast<int32_t>(blob->size_low);
        blob->size_low -= static_cast<uint32_t>(length);
        return before;
    }
    if (blob->size_low < static_cast<uint32_t>(length))
        --blob->size_high;
    blob->size_low -= static_cast<uint32_t>(length);
    return 2147483647;
}

int32_t QueryResultSize(QueryObject* q, int32_t post_errors) noexcept {
    if (missing(q))
        return -1;
    if ((q->flags & QUERY_OPEN) == 0) {
        if (post_errors)
            post(q->handle, 19, __LINE__);
        return -1;
    }
    char request[32];
    zsnprintf(request, sizeof request, "%s[1].size", q->name);
    double size = 0;
    const int32_t status = EngineEvalNumber(q->engine, request, &size);
    if (status != 0) {
        if (post_errors)
            PostEngineError(q->handle, q->engine, status);
        return -1;
    }
    return size < 0 || size > 2147483647.0 ? -1 : static_cast<int32_t>(size);
}

int32_t QueryIsOpen(QueryObject* q, int32_t* open) noexcept {
    if (missing(q))
        return -1;
    if (open == nullptr) {
        post(q->handle, 36, __LINE__);
        return -1;
    }
    *open = (q->flags & QUERY_OPEN) != 0 ? 1 : 0;
    return 0;
}

int32_t QueryHasRow(QueryObject* q) noexcept {
    if (missing(q))
        return -1;
    if ((q->flags & QUERY_ROW_TEXT) == 0) {
        post(q->handle, 19, __LINE__);
        return -1;
    }
    return 0;
}
