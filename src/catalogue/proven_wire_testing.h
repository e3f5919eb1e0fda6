// Shared support of the tests that hold the catalogue's variants against their layouts: messages
// written out byte by byte, the catalogue's log lines, and the fuzz seeds taken from them.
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
#include "catalogue/msgcat.h"
#include "catalogue/proven_testing.h"
#include "testing/temp_dir.h"

namespace wire_proven {

using Bytes = std::vector<unsigned char>;
using Lines = std::vector<std::string>;

// A message as its layout gives it: little-endian values at message offsets; the size field
// follows the bytes written.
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
        const size_t n = b.size();
        b[2] = static_cast<unsigned char>(n);
        b[3] = static_cast<unsigned char>(n >> 8);
        return *this;
    }
    Wire& u8(size_t at, uint8_t v) { return put(at, v, 1); }
    Wire& u16(size_t at, uint16_t v) { return put(at, v, 2); }
    Wire& u32(size_t at, uint32_t v) { return put(at, v, 4); }
    Wire& u64(size_t at, uint64_t v) { return put(at, v, 8); }
    // Raw bytes at a message offset (a text with its NUL is given with the NUL).
    Wire& raw(size_t at, const std::string& s) {
        for (size_t i = 0; i < s.size(); ++i)
            put(at + i, static_cast<unsigned char>(s[i]), 1);
        return *this;
    }
    Wire& text(size_t at, const std::string& s) { return raw(at, s + std::string(1, '\0')); }
    const void* data() const { return b.data(); }
    // The length of the variable area behind a fixed part of `fixed` bytes.
    int32_t var(uint16_t fixed) const { return static_cast<int32_t>(b.size()) - fixed; }
};

inline Bytes bytes_of(const void* m) {
    const auto* p = static_cast<const unsigned char*>(m);
    const size_t size = p[2] | p[3] << 8;
    return Bytes(p, p + size);
}

// A valid message of a test also seeds the check and translation fuzz targets: with
// CATALOGUE_SEED_DIR set, it is written there under its name (the corpora are filled that way).
inline void seed(const char* name, const Wire& w) {
    const char* dir = std::getenv("CATALOGUE_SEED_DIR");
    if (dir == nullptr)
        return;
    std::ofstream out(std::string(dir) + "/" + name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(w.b.data()), static_cast<std::streamsize>(w.b.size()));
}

// The message with the text at message offset `at` converted as the terminal's code page
// conversion converts a text (basekit's own routine, on a copy).
inline void converted(Bytes& want, size_t at) {
    std::string text;
    for (size_t i = at; i < want.size() && want[i] != 0; ++i)
        text.push_back(static_cast<char>(want[i]));
    MazowiaToWindows1Ex(text.data());
    std::memcpy(&want[at], text.data(), text.size());
}

using proven::heap_used;

// The shared catalogue fixture (records, refused builds, the log) with the converted-text
// warm-up and the byte-level helpers of these groups.
class Proven : public proven::Fixture {
  protected:
    // The heap's first regions, for a message buffer and for a converted text, are the heap's
    // own, not a builder's leak.
    void SetUp() override {
        proven::Fixture::SetUp();
        Afree(WindowsToZorvaString("x"));
    }
    // A build that must give exactly these bytes, with nothing logged.
    template <class F> void built(F build, const Wire& want) {
        void* m = nullptr;
        const Lines got = lines_of([&] { m = build(); });
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(bytes_of(m), want.b);
        EXPECT_TRUE(got.empty()) << got.front();
        Afree(m);
    }
    // A header-only variant: passes alone, fails with one size record when a byte follows.
    void header_only(bool (*check)(const void*, int32_t), uint16_t number, uint16_t flags,
                     const std::string& name) {
        Wire w(number, 8, flags);
        EXPECT_TRUE(check(w.data(), 0)) << name;
        const Lines one = lines_of([&] { EXPECT_FALSE(check(w.u8(8, 0).data(), 1)); });
        EXPECT_EQ(one, Lines{name + ": - incorrect message size"});
    }
};

} // namespace wire_proven
