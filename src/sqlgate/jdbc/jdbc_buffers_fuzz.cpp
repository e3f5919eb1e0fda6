// The read-back of character rows over any buffer content: byte 0 gives the rows (1 to 8),
// byte 1 the element size (1 to 64), the next bytes one indicator each (signed, 127 for a
// length beyond the element), the rest the values.  A text handed to Java lies inside its
// element, is as long as the indicator says, is whole UTF-8 and is terminated; a NULL is only
// an indicator of SQL_NULL_DATA.  The date and time forms survive a round trip.
#include "basekit/unicode.h"
#include "sqlgate/driver_frame.h"
#include "sqlgate/jdbc/jdbc_buffers.h"

#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2)
        return 0;
    const int32_t rows = data[0] % 8 + 1;
    const int32_t element = data[1] % 64 + 1;
    JdbcBindBuffer* b = JdbcBindBufferNew(rows, element, SQL_C_CHAR);
    if (!b)
        std::abort();
    size_t at = 2;
    for (int32_t i = 0; i < rows; ++i) {
        const int8_t v = at < size ? static_cast<int8_t>(data[at++]) : 0;
        b->indicators[i] = v == 127 ? 1000 : v;
    }
    const size_t bytes = static_cast<size_t>(rows) * static_cast<size_t>(element);
    if (at < size)
        memcpy(b->values, data + at, size - at < bytes ? size - at : bytes);
    for (int32_t i = -1; i <= rows; ++i) {
        const char* text = nullptr;
        int32_t valid = 0;
        const int r = JdbcStringRow(b, i, &text, &valid);
        const char* element_at = b->values + static_cast<int64_t>(i) * element;
        if (r == 0 && (text || b->indicators[i] != SQL_NULL_DATA))
            std::abort();
        if (r == 1) {
            const int64_t n = b->indicators[i];
            if (i < 0 || i >= rows || (n > 0 && text != element_at) || n >= element ||
                text[n] != '\0' || Utf8StrLenMaxBytes(text, static_cast<int32_t>(n), nullptr) != n)
                std::abort();
        }
        if (r < 0 && (text || valid < 0 || valid >= element))
            std::abort();
    }
    if (size >= 6) {
        int32_t v;
        memcpy(&v, data + size - 4, 4);
        SQL_DATE_STRUCT d;
        JdbcDateFromJava(v, &d);
        // Month and day are one byte each; the year keeps its 16 bits.
        if (JdbcDateToJava(&d) != v)
            std::abort();
        SQL_INTERVAL_STRUCT t;
        JdbcTimeFromJava(v, &t);
        if (JdbcTimeToJava(&t) != v && !(v == INT32_MIN && JdbcTimeToJava(&t) == 0))
            std::abort();
    }
    OdbcHeapFree(b);
    return 0;
}
