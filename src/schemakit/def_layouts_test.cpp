// The compiled form of every layout against the entries applied one by one.
#include "schemakit/def_layouts.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace {

using schemakit::def::all_layouts;
using schemakit::def::apply_entries;
using schemakit::def::Layout;

// Larger than every element; bytes an entry must not touch are compared too.
constexpr int kElem = 512;
constexpr int kExtras = 19;

// Random file bytes with many zeros (texts end early) and many letters (names lower-cased).
std::uint8_t file_byte(std::mt19937& rng) {
    const unsigned r = rng();
    switch (r % 6) {
    case 0:
        return 0;
    case 1:
        return static_cast<std::uint8_t>('A' + (r >> 8) % 26);
    case 2:
        return 0xFF;
    default:
        return static_cast<std::uint8_t>(r >> 8);
    }
}

TEST(DefLayouts, CompiledFormMatchesTheEntriesOfEveryLayout) {
    const auto list = all_layouts();
    ASSERT_GT(list.count, 0);
    std::mt19937 rng(20261227);
    int compiled = 0;
    for (int l = 0; l < list.count; ++l) {
        const Layout& layout = *list.items[l];
        SCOPED_TRACE(layout.name);
        // A layout has a compiled form exactly when it has entries or a hook to run them.
        ASSERT_EQ(layout.apply != nullptr, layout.entry_count > 0 || layout.convert != nullptr);
        if (!layout.apply)
            continue;
        ++compiled;
        // Exactly the file size, so that a step reading past the record shows under
        // AddressSanitizer.
        std::vector<std::uint8_t> file(static_cast<std::size_t>(layout.file_size));
        for (int round = 0; round < 400; ++round) {
            for (auto& b : file)
                b = file_byte(rng);
            // The element starts with arbitrary bytes (zero in every other round, as the
            // reader hands it over): the compiled form must leave what the entries leave.
            std::uint8_t start[kElem];
            std::int32_t x_start[kExtras];
            for (auto& b : start)
                b = round % 2 ? static_cast<std::uint8_t>(rng()) : 0;
            for (auto& v : x_start)
                v = static_cast<std::int32_t>(rng());
            std::uint8_t want[kElem], got[kElem];
            std::int32_t want_x[kExtras], got_x[kExtras];
            std::memcpy(want, start, kElem);
            std::memcpy(got, start, kElem);
            std::memcpy(want_x, x_start, sizeof want_x);
            std::memcpy(got_x, x_start, sizeof got_x);
            apply_entries(layout, file.data(), want, want_x);
            layout.apply(file.data(), got, got_x);
            for (int i = 0; i < kElem; ++i)
                ASSERT_EQ(got[i], want[i]) << "element byte " << i << ", round " << round;
            for (int i = 0; i < kExtras; ++i)
                ASSERT_EQ(got_x[i], want_x[i]) << "side value " << i << ", round " << round;
        }
    }
    EXPECT_GT(compiled, 100);
}

} // namespace
