// Bind buffers, fetch blocks and the Java date and time forms; see jdbc_buffers.h.
#include "sqlgate/jdbc/jdbc_buffers.h"

#include "basekit/unicode.h"
#include "sqlgate/driver_frame.h"

#include <stddef.h>
#include <string.h>

static_assert(sizeof(SQL_DATE_STRUCT) == 6, "the ODBC date structure is three 16-bit numbers");
static_assert(sizeof(SQL_INTERVAL_STRUCT) == 28, "the ODBC interval structure is 28 bytes");
static_assert(offsetof(JdbcFetchBlock, status) == 8, "row statuses follow the 64-bit count");

namespace {

// The largest block a buffer may take: the driver's lengths are 32-bit.
constexpr uint64_t kMaxBlock = 0x7fffffff;

} // namespace

JdbcBindBuffer* JdbcBindBufferNew(int64_t rows, int64_t element_size, int32_t kind) noexcept {
    if (rows < 1 || element_size < 0 || element_size > static_cast<int64_t>(kMaxBlock) ||
        rows > static_cast<int64_t>(kMaxBlock / 8))
        return nullptr;
    const uint64_t head = sizeof(JdbcBindBuffer);
    const uint64_t indicators = static_cast<uint64_t>(rows) * sizeof(int64_t);
    const uint64_t values = static_cast<uint64_t>(rows) * static_cast<uint64_t>(element_size);
    if (values > kMaxBlock || head + indicators + values > kMaxBlock)
        return nullptr;
    // A buffer of no value bytes still has a valid (unused) value address.
    auto* block = static_cast<char*>(OdbcHeapCalloc(1, head + indicators + values + 1));
    if (!block)
        return nullptr;
    auto* b = reinterpret_cast<JdbcBindBuffer*>(block);
    b->indicators = reinterpret_cast<int64_t*>(block + head);
    b->element_size = static_cast<int32_t>(element_size);
    b->kind = kind;
    b->rows = static_cast<int32_t>(rows);
    b->values = block + head + indicators;
    return b;
}

JdbcFetchBlock* JdbcFetchBlockNew(int64_t rows) noexcept {
    if (rows < 1 || rows > static_cast<int64_t>(kMaxBlock / 2) - 8)
        return nullptr;
    return static_cast<JdbcFetchBlock*>(OdbcHeapCalloc(1, 8 + 2 * static_cast<uint64_t>(rows)));
}

void JdbcDateFromJava(int32_t value, SQL_DATE_STRUCT* date) noexcept {
    date->year = static_cast<SQLSMALLINT>(value >> 16);
    date->month = static_cast<SQLUSMALLINT>((value >> 8) & 0xff);
    date->day = static_cast<SQLUSMALLINT>(value & 0xff);
}

int32_t JdbcDateToJava(const SQL_DATE_STRUCT* date) noexcept {
    const int64_t v = static_cast<int64_t>(date->year) * 65536 + date->month * 256 + date->day;
    return static_cast<int32_t>(static_cast<uint32_t>(v));
}

void JdbcTimeFromJava(int32_t value, SQL_INTERVAL_STRUCT* interval) noexcept {
    memset(interval, 0, sizeof *interval);
    interval->interval_type = SQL_IS_HOUR_TO_SECOND;
    if (value == kJdbcNullTime)
        return;
    const int64_t v = value < 0 ? -static_cast<int64_t>(value) : value;
    interval->interval_sign = value < 0 ? SQL_TRUE : SQL_FALSE;
    interval->intval.day_second.hour = static_cast<SQLUINTEGER>(v / 3600);
    interval->intval.day_second.minute = static_cast<SQLUINTEGER>(v % 3600 / 60);
    interval->intval.day_second.second = static_cast<SQLUINTEGER>(v % 60);
}

int32_t JdbcTimeToJava(const SQL_INTERVAL_STRUCT* interval) noexcept {
    const auto& t = interval->intval.day_second;
    int64_t v = static_cast<int64_t>(t.hour) * 3600 + static_cast<int64_t>(t.minute) * 60 +
                static_cast<int64_t>(t.second);
    if (interval->interval_sign == SQL_TRUE)
        v = -v;
    // An interval beyond Java's int keeps its sign at the nearest end; it never reads as NULL.
    if (v > INT32_MAX)
        v = INT32_MAX;
    if (v <= INT32_MIN)
        v = INT32_MIN + 1;
    return static_cast<int32_t>(v);
}

int JdbcStringRow(const JdbcBindBuffer* buffer, int32_t row, const char** text,
                  int32_t* valid) noexcept {
    *text = nullptr;
    *valid = 0;
    if (row < 0 || row >= buffer->rows || buffer->element_size < 1)
        return -1;
    const int64_t length = buffer->indicators[row];
    if (length == SQL_NULL_DATA)
        return 0;
    const char* value = buffer->values + static_cast<int64_t>(row) * buffer->element_size;
    if (length == 0) {
        *text = "";
        return 1;
    }
    // The whole length must lie before the element's last byte, which holds the terminator
    // (a cut value's length is its full length, longer than what the element holds).
    if (length < 0 || length >= buffer->element_size) {
        *valid = length < 0 ? 0 : Utf8StrLenMaxBytes(value, buffer->element_size - 1, nullptr);
        return -1;
    }
    const int32_t n = static_cast<int32_t>(length);
    *valid = Utf8StrLenMaxBytes(value, n, nullptr);
    if (*valid != n || value[n] != '\0')
        return -1;
    *text = value;
    return 1;
}
