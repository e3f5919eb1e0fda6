// Support of the tests that hold catalogue groups against their layouts: messages written out
// byte by byte, the catalogue's records read from the real diagnostic log, and the fuzz seeds
// taken from the tests' valid messages.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "basekit/diag_log_testing.h"
#include "basekit/heap.h"
#include "basekit/heap_check.h"
#include "basekit/winbytes.h"
#include "catalogue/check.h"
#include "catalogue/msgcat.h"
#include "testing/temp_dir.h"

namespace groups {

using Bytes = std::vector<unsigned char>;
using Lines = std::vector<std::string>;

// A message as its layout gives it: little-endian values at message offsets, the size field
// following the bytes written.
struct Wire {
    Bytes b;
    Wire(uint16_t number, uint16_t fixed, uint16_t flags = 0) : b(fixed, 0) {
        put(0, number, 2);
        put(2, fixed, 2);
        put(4, flags, 2);
    }
    Wire& put(size_t at, uint64_t v, size_t width) {
        if (b.size() < at + width)
            b.resize(at + width, 0);
        for (size_t i = 0; i < width; ++i)
            b[at + i] = static_cast<unsigned char>(v >> (8 * i));
        b[2] = static_cast<unsigned char>(b.size());
        b[3] = static_cast<unsigned char>(b.size() >> 8);
        return *this;
    }
    Wire& u8(size_t at, uint8_t v) { return put(at, v, 1); }
    Wire& u16(size_t at, uint16_t v) { return put(at, v, 2); }
    Wire& u32(size_t at, uint32_t v) { return put(at, v, 4); }
    Wire& f64(size_t at, double d) {
        uint64_t v;
        std::memcpy(&v, &d, 8);
        return put(at, v, 8);
    }
    // A text and its NUL at a message offset.
    Wire& text(size_t at, const std::string& s) {
        for (size_t i = 0; i < s.size(); ++i)
            u8(at + i, static_cast<unsigned char>(s[i]));
        return u8(at + s.size(), 0);
    }
    const void* data() const { return b.data(); }
    int32_t var(uint16_t fixed) const { return static_cast<int32_t>(b.size()) - fixed; }
};

inline Bytes bytes_of(const void* m) {
    const auto* p = static_cast<const unsigned char*>(m);
    return Bytes(p, p + (p[2] | p[3] << 8));
}

// A test's valid message also seeds the check and translation fuzz targets: it must pass the
// safe check, and with CATALOGUE_SEED_DIR set it is written there under its name (that is how
// the corpora were filled).
inline void seed(const char* name, const Wire& w) {
    EXPECT_TRUE(catalogue::check_message(w.data(), w.b.size())) << name;
    const char* dir = std::getenv("CATALOGUE_SEED_DIR");
    if (dir == nullptr)
        return;
    std::ofstream out(std::string(dir) + "/" + name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(w.b.data()), static_cast<std::streamsize>(w.b.size()));
}

inline uint64_t heap_used() {
    HeapInfo info{};
    InfoMemFunc(&info, nullptr);
    return info.used_bytes;
}

using Check = bool (*)(const void*, int32_t);

// A variant of the header alone, with its entry points.
struct HeaderOnly {
    uint16_t number;
    bool reply;
    const char* name;
    Check check;
    void* (*build)(int32_t);
    void (*init)(void*);
};

// A row of HeaderOnly from the variant's number, direction and name.
#define GROUPS_HEADER_ONLY(number, reply, NAME)                                                    \
    groups::HeaderOnly {                                                                           \
        number, reply, "MSG_" #NAME, MsgCheck_##NAME, MsgBuild_##NAME, MsgInit_##NAME              \
    }

class Proven : public ::testing::Test {
  protected:
    // The heap's first regions (a message buffer, a converted text) are the heap's own.
    void SetUp() override {
        Afree(Amalloc(MSG_BUFFER_SIZE));
        Afree(WindowsToZorvaString("x"));
    }
    // The first line of each catalogue record written since the test began.
    Lines lines() const {
        Lines out;
        for (const std::string& r : log.records()) {
            std::string body = logtest::body(r);
            if (body.rfind("MSG_", 0) == 0)
                out.push_back(body.substr(0, body.find("\r\n")));
        }
        return out;
    }
    template <class F> Lines lines_of(F f) {
        const size_t before = lines().size();
        f();
        Lines all = lines();
        return Lines(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
    }
    // A build that must fail: null, exactly this one record, the heap as before.
    template <class F> void refused(F build, const std::string& text) {
        const uint64_t used = heap_used();
        void* m = nullptr;
        const Lines got = lines_of([&] { m = build(); });
        EXPECT_EQ(m, nullptr) << text;
        Afree(m);
        EXPECT_EQ(got, Lines{text});
        EXPECT_EQ(heap_used(), used) << text;
    }
    // A build that must give exactly these bytes, logging nothing.
    template <class F> void built(F build, const Wire& want) {
        void* m = nullptr;
        const Lines got = lines_of([&] { m = build(); });
        ASSERT_NE(m, nullptr) << (got.empty() ? "" : got.front());
        EXPECT_EQ(bytes_of(m), want.b);
        EXPECT_TRUE(got.empty()) << got.front();
        Afree(m);
    }
    // A check that must fail with exactly these records.
    void fails(Check check, const Wire& w, uint16_t fixed, const Lines& want) {
        Lines got = lines_of([&] { EXPECT_FALSE(check(w.data(), w.var(fixed))); });
        EXPECT_EQ(got, want);
    }
    void passes(Check check, const Wire& w, uint16_t fixed) {
        Lines got = lines_of([&] { EXPECT_TRUE(check(w.data(), w.var(fixed))); });
        EXPECT_TRUE(got.empty()) << got.front();
    }
    // Each built as 8 bytes (a reply with FLAG_IS_RET_TYPE), initialised, passing only with no
    // variable byte, and failing with the reply flag the other way round.
    template <size_t N> void header_only(const HeaderOnly (&rows)[N]) {
        for (const HeaderOnly& r : rows) {
            const uint16_t flags = r.reply ? 0x40 : 0;
            Wire w(r.number, 8, flags);
            built([&] { return r.build(0); }, w);
            passes(r.check, w, 8);
            Wire one = w;
            one.u8(8, 0);
            fails(r.check, one, 8, {std::string(r.name) + ": - incorrect message size"});
            // The initialiser sets or clears the reply flag alone.
            Wire other(r.number, 8, static_cast<uint16_t>(0x0204 | (flags ^ 0x40)));
            r.init(other.b.data());
            EXPECT_EQ(other.b[4], 0x04 | flags) << r.name;
            EXPECT_EQ(other.b[5], 0x02) << r.name;
            // With the reply flag the other way round it is another variant or none.
            Wire flipped(r.number, 8, static_cast<uint16_t>(flags ^ 0x40));
            EXPECT_FALSE(r.check(flipped.data(), 0)) << r.name;
        }
    }
    zt::TempDir tmp;
    logtest::LogCapture log{tmp};
};

} // namespace groups
