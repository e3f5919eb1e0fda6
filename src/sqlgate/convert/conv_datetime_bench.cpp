// The converters side by side with the C library: TextToLong against strtol, TextToDate
// against strptime("%Y-%m-%d"), MicrosToTimestamp against gmtime_r after the division.
#include "sqlgate/convert/conv_datetime.h"
#include "sqlgate/convert/conv_numbers.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <ctime>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr size_t kCount = 256; // a power of two

std::vector<std::string> make(int kind) {
    std::mt19937_64 rng(kind + 7);
    std::vector<std::string> out;
    char text[40];
    for (size_t i = 0; i < kCount; ++i) {
        switch (kind) {
        case 0:
            snprintf(text, sizeof text, "%d", static_cast<int32_t>(rng()));
            break;
        case 1:
            snprintf(text, sizeof text, "%04d-%02d-%02d", 1900 + static_cast<int>(rng() % 200),
                     1 + static_cast<int>(rng() % 12), 1 + static_cast<int>(rng() % 28));
            break;
        default:
            snprintf(text, sizeof text, "%llu",
                     static_cast<unsigned long long>(rng() % (4102444800ull * 1000000ull)));
        }
        out.push_back(text);
    }
    return out;
}

const std::vector<std::string>& texts(int kind) {
    static const std::vector<std::string> sets[3] = {make(0), make(1), make(2)};
    return sets[kind];
}

template <ConverterFn Fn, size_t Size> void converter(benchmark::State& state, int kind) {
    const auto& in = texts(kind);
    alignas(8) unsigned char dest[Size];
    size_t i = 0;
    for (auto _ : state) {
        ConvRequest r{nullptr, 0, dest, in[i++ & (kCount - 1)].c_str(), Size, 0, 0, 0, -1};
        benchmark::DoNotOptimize(Fn(&r));
        benchmark::DoNotOptimize(dest);
    }
}

void BM_TextToLong(benchmark::State& state) { converter<TextToLong, 4>(state, 0); }
void BM_strtol(benchmark::State& state) {
    const auto& in = texts(0);
    size_t i = 0;
    for (auto _ : state) {
        char* end;
        long v = strtol(in[i++ & (kCount - 1)].c_str(), &end, 10);
        benchmark::DoNotOptimize(v);
        benchmark::DoNotOptimize(end);
    }
}

void BM_TextToDate(benchmark::State& state) { converter<TextToDate, 6>(state, 1); }
void BM_strptime(benchmark::State& state) {
    const auto& in = texts(1);
    size_t i = 0;
    for (auto _ : state) {
        struct tm tm = {};
        benchmark::DoNotOptimize(strptime(in[i++ & (kCount - 1)].c_str(), "%Y-%m-%d", &tm));
        benchmark::DoNotOptimize(tm);
    }
}

void BM_MicrosToTimestamp(benchmark::State& state) { converter<MicrosToTimestamp, 16>(state, 2); }
void BM_gmtime_r(benchmark::State& state) {
    const auto& in = texts(2);
    std::vector<unsigned long long> values;
    for (const auto& t : in)
        values.push_back(strtoull(t.c_str(), nullptr, 10));
    size_t i = 0;
    for (auto _ : state) {
        const unsigned long long v = values[i++ & (kCount - 1)];
        const time_t seconds = static_cast<time_t>(v / 1000000);
        struct tm tm;
        benchmark::DoNotOptimize(gmtime_r(&seconds, &tm));
        benchmark::DoNotOptimize(v % 1000000);
        benchmark::DoNotOptimize(tm);
    }
}

BENCHMARK(BM_TextToLong);
BENCHMARK(BM_strtol);
BENCHMARK(BM_TextToDate);
BENCHMARK(BM_strptime);
BENCHMARK(BM_MicrosToTimestamp);
BENCHMARK(BM_gmtime_r);

} // namespace
