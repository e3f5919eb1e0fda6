// The converter tests' small world: a live statement handle to post on, and a call of one
// converter into a destination with guard bytes, giving back everything the call changed.
#pragma once

#include "basekit/int_text.h"
#include "sqlgate/convert/convert.h"
#include "sqlgate/diag_testing.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace conv_test {

// A posted diagnostic: its index and its own text ("" for none), as EX_MAZOVIA.
struct Diag {
    int32_t index = 0;
    std::string text;
    bool operator==(const Diag&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const Diag& d) {
    return os << d.index << " \"" << d.text << '"';
}

struct Outcome {
    int32_t result;
    int32_t written;
    int32_t offset;
    std::string bytes;       // the destination's first max(written, 0) bytes
    std::vector<Diag> diags; // in posting order
};

constexpr unsigned char kGuard = 0xA5;

// Packed integers as a fetched SMALLINT, INTEGER, DATE or TIME value carries them.
inline std::string packed(std::initializer_list<int32_t> values) {
    std::string out;
    for (int32_t v : values) {
        char b[6];
        out.append(b, static_cast<size_t>(EncodeInt32AsMTxt(b, static_cast<uint32_t>(v))));
    }
    return out;
}

// Bytes of a value in the machine's order.
template <typename T> std::string bytes_of(T v) {
    return std::string(reinterpret_cast<const char*>(&v), sizeof v);
}

// A text as 16-bit units (each byte one unit).
inline std::string widened(const std::string& s) {
    std::string out;
    for (unsigned char c : s) {
        const uint16_t u = c;
        out += bytes_of(u);
    }
    return out;
}

class Converters : public diag_test::Handles {
  protected:
    // Runs `fn` on `source` into a destination of `length` bytes (at least `room` are
    // allocated for fixed-size results) followed by guard bytes that must stay untouched.
    Outcome run(ConverterFn fn, const std::string& source, int32_t length, int32_t offset = 0,
                int32_t precision = 0, int32_t scale = 0, int32_t room = 0) {
        const size_t size = static_cast<size_t>(std::max(length, room));
        std::vector<unsigned char> dest(size + 16, kGuard);
        std::string src = source;
        ConvRequest r{nullptr, stmt,  dest.data(), src.c_str(), length, scale, precision,
                      offset,  -1};
        Outcome out;
        out.result = fn(&r);
        out.written = r.written;
        out.offset = r.offset;
        if (r.written > 0)
            out.bytes.assign(reinterpret_cast<const char*>(dest.data()),
                             static_cast<size_t>(std::min<int32_t>(r.written, size)));
        for (size_t i = size; i < dest.size(); ++i)
            EXPECT_EQ(dest[i], kGuard) << "guard byte " << i - size << " overwritten";
        out.diags = take_diags();
        return out;
    }
    std::vector<Diag> take_diags() {
        std::vector<Diag> out;
        auto* s = static_cast<StmtRecord*>(lock(stmt));
        for (DiagRecord* d = s->header.diags; d != nullptr; d = d->next)
            out.push_back({d->state, d->message ? d->message : ""});
        ClearDiags(s);
        unlock(s);
        return out;
    }
};

inline std::vector<Diag> diag(int32_t index, const std::string& text = "") {
    if (index == 0)
        return {};
    return {{index, text}};
}

} // namespace conv_test
