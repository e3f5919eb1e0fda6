// Text arguments and results over any bytes: the three measures with every length form, and
// the string result rule into buffers of every size near the exact one, with guard bytes
// behind them that must stay untouched.  The first byte picks the forms; the rest is the text.
#include "sqlgate/odbc_text.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr unsigned char kGuard = 0xA5;

void check_guard(const unsigned char* p, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (p[i] != kGuard)
            std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    const unsigned mode = data[0];
    ++data;
    --size;
    // Measures: the exact bytes (no terminator when the text has none), every length form.
    std::vector<char> text(data, data + size);
    const int64_t lengths[] = {static_cast<int64_t>(size), static_cast<int64_t>(size / 2), 0, -1,
                               -7};
    for (int64_t len : lengths) {
        if (OdbcTextLength(text.data(), len) > static_cast<int64_t>(size))
            std::abort();
        const int32_t u = OdbcUtf8TextLength(text.data(), len);
        if (u < -2 || u > static_cast<int64_t>(size))
            std::abort();
    }
    std::vector<uint16_t> wide(size / 2);
    if (!wide.empty())
        memcpy(wide.data(), data, wide.size() * 2);
    if (OdbcWideTextLength(wide.data(), static_cast<int64_t>(wide.size())) >
        static_cast<int64_t>(wide.size()))
        std::abort();
    // Terminated forms for SQL_NTS and the results.
    text.push_back(0);
    OdbcTextLength(text.data(), kOdbcNts);
    OdbcUtf8TextLength(text.data(), kOdbcNts);
    wide.push_back(0);
    OdbcWideTextLength(wide.data(), kOdbcNts);

    int32_t full = 0;
    StringResult(text.data(), (mode & 1) != 0, nullptr, 0, &full);
    if (full < 0)
        std::abort();
    for (int64_t cap = full - 3; cap <= full + 2; ++cap) {
        if (cap < 0)
            continue;
        std::vector<unsigned char> buf(static_cast<size_t>(cap) + 16, kGuard);
        int32_t n = -1;
        const bool cut = StringResult(text.data(), (mode & 1) != 0,
                                      reinterpret_cast<char*>(buf.data()), cap, &n);
        if (n != full)
            std::abort();
        check_guard(buf.data() + cap, 16);
        if (cap > 0 &&
            (strnlen(reinterpret_cast<char*>(buf.data()), cap) >= static_cast<size_t>(cap)))
            std::abort(); // no terminator inside the buffer
        if (!cut && cap > full && buf[full] != 0)
            std::abort();
    }
    int32_t full_w = 0;
    StringResultW(text.data(), nullptr, 0, &full_w);
    for (int64_t bytes = full_w - 6; bytes <= full_w + 4; ++bytes) {
        if (bytes < 0)
            continue;
        std::vector<unsigned char> buf(static_cast<size_t>(bytes) + 16, kGuard);
        int32_t n = -1;
        StringResultW(text.data(), reinterpret_cast<uint16_t*>(buf.data()), bytes, &n);
        if (n != full_w)
            std::abort();
        check_guard(buf.data() + (bytes / 2) * 2, 16 + (bytes & 1));
    }
    return 0;
}
