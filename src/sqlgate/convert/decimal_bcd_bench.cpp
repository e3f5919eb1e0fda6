// The decimal parser and conversions side by side with the C library: NumTextToInt64 against
// strtoll, NumTextToBcd followed by BcdToDouble against strtod, on short texts, 16-digit texts
// and texts with an exponent.
#include "sqlgate/convert/decimal_bcd.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr size_t kCount = 256; // a power of two

enum Shape { kShort, kSixteen, kExponent };

const std::vector<std::string>& texts(Shape shape) {
    static std::vector<std::string> sets[3];
    std::vector<std::string>& out = sets[shape];
    if (!out.empty())
        return out;
    std::mt19937_64 rng(shape + 1);
    for (size_t i = 0; i < kCount; ++i) {
        std::string t = rng() % 4 == 0 ? "-" : "";
        switch (shape) {
        case kShort: // "7", "-42", "1234"
            t += std::to_string(rng() % 10000);
            break;
        case kSixteen: // sixteen digits, a fraction in half of them
            t += std::to_string(1000000000000000ULL + rng() % 9000000000000000ULL);
            if (rng() % 2)
                t.insert(t.size() - 1 - rng() % 8, ".");
            break;
        case kExponent: // "1.2345678e-12"
            t += std::to_string(1 + rng() % 9) + "." + std::to_string(rng() % 10000000) + "e" +
                 std::to_string(static_cast<int>(rng() % 80) - 40);
            break;
        }
        out.push_back(t);
    }
    return out;
}

void BM_NumTextToInt64(benchmark::State& state) {
    const auto& t = texts(static_cast<Shape>(state.range(0)));
    size_t i = 0;
    for (auto _ : state) {
        int64_t v;
        benchmark::DoNotOptimize(NumTextToInt64(t[i++ & (kCount - 1)].c_str(), &v));
        benchmark::DoNotOptimize(v);
    }
}

void BM_strtoll(benchmark::State& state) {
    const auto& t = texts(static_cast<Shape>(state.range(0)));
    size_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(std::strtoll(t[i++ & (kCount - 1)].c_str(), nullptr, 10));
}

void BM_NumTextToBcd_BcdToDouble(benchmark::State& state) {
    const auto& t = texts(static_cast<Shape>(state.range(0)));
    size_t i = 0;
    for (auto _ : state) {
        PackedDecimal d;
        double x;
        benchmark::DoNotOptimize(NumTextToBcd(t[i++ & (kCount - 1)].c_str(), &d));
        benchmark::DoNotOptimize(BcdToDouble(&d, &x));
        benchmark::DoNotOptimize(x);
    }
}

void BM_strtod(benchmark::State& state) {
    const auto& t = texts(static_cast<Shape>(state.range(0)));
    size_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(std::strtod(t[i++ & (kCount - 1)].c_str(), nullptr));
}

// Argument: 0 short, 1 sixteen digits, 2 exponent.
BENCHMARK(BM_NumTextToInt64)->DenseRange(0, 2);
BENCHMARK(BM_strtoll)->DenseRange(0, 2);
BENCHMARK(BM_NumTextToBcd_BcdToDouble)->DenseRange(0, 2);
BENCHMARK(BM_strtod)->DenseRange(0, 2);

} // namespace
