// The decimal real side by side with GCC's _Decimal64 (arithmetic, comparison) and with
// strtod / snprintf("%.2f") (text), on the same 16-digit operands.
#include "decimath/real.h"
#include "decimath/real_convert.h"

#include <benchmark/benchmark.h>

#include <decimal/decimal>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

using std::decimal::decimal64;

constexpr size_t kCount = 256; // a power of two

struct Operands {
    std::vector<real> r;
    std::vector<decimal64> d;
    std::vector<double> x;
    std::vector<std::string> text;
};

// 16 significant digits, exponents from 10^-4 to 10^6.
const Operands& operands(unsigned seed) {
    static Operands sets[2];
    Operands& o = sets[seed & 1];
    if (!o.r.empty())
        return o;
    std::mt19937_64 rng(seed);
    for (size_t i = 0; i < kCount; ++i) {
        const long long coeff = 1000000000000000LL + (long long)(rng() % 9000000000000000ULL);
        const int exp = -19 + (int)(rng() % 11);
        const bool neg = rng() % 4 == 0;
        char buf[64];
        std::snprintf(buf, sizeof buf, "%s%lldE%d", neg ? "-" : "", coeff, exp);
        real r;
        string_to_real(&r, buf);
        o.r.push_back(r);
        o.d.push_back(std::decimal::make_decimal64(neg ? -coeff : coeff, exp));
        o.x.push_back(std::strtod(buf, nullptr));
        std::snprintf(buf, sizeof buf, "%.*f", 1 + (int)(rng() % 4), o.x.back());
        o.text.push_back(buf);
    }
    return o;
}

template <real* (*Op)(real*, const real*)> void real_op(benchmark::State& state) {
    const Operands &a = operands(1), &b = operands(2);
    size_t i = 0;
    for (auto _ : state) {
        real r = a.r[i];
        Op(&r, &b.r[i]);
        benchmark::DoNotOptimize(r);
        i = (i + 1) & (kCount - 1);
    }
}

template <class F> void dec64_op(benchmark::State& state, F f) {
    const Operands &a = operands(1), &b = operands(2);
    size_t i = 0;
    for (auto _ : state) {
        decimal64 r = f(a.d[i], b.d[i]);
        benchmark::DoNotOptimize(r);
        i = (i + 1) & (kCount - 1);
    }
}

void BM_RealAdd(benchmark::State& s) {
    real_op<real_add>(s);
}
void BM_Decimal64Add(benchmark::State& s) {
    dec64_op(s, [](decimal64 x, decimal64 y) { return x + y; });
}
void BM_RealMult(benchmark::State& s) {
    real_op<real_mult>(s);
}
void BM_Decimal64Mult(benchmark::State& s) {
    dec64_op(s, [](decimal64 x, decimal64 y) { return x * y; });
}
void BM_RealDiv(benchmark::State& s) {
    real_op<real_div>(s);
}
void BM_Decimal64Div(benchmark::State& s) {
    dec64_op(s, [](decimal64 x, decimal64 y) { return x / y; });
}

void BM_RealCmp2(benchmark::State& state) {
    const Operands &a = operands(1), &b = operands(2);
    size_t i = 0;
    for (auto _ : state) {
        int c = real_cmp2(&a.r[i], &b.r[i]);
        benchmark::DoNotOptimize(c);
        i = (i + 1) & (kCount - 1);
    }
}
// Three-way, as real_cmp2 answers.
void BM_Decimal64Cmp3(benchmark::State& state) {
    const Operands &a = operands(1), &b = operands(2);
    size_t i = 0;
    for (auto _ : state) {
        int c = (a.d[i] > b.d[i]) - (a.d[i] < b.d[i]);
        benchmark::DoNotOptimize(c);
        i = (i + 1) & (kCount - 1);
    }
}
// A single ordering test, the cheapest _Decimal64 comparison.
void BM_Decimal64Less(benchmark::State& state) {
    const Operands &a = operands(1), &b = operands(2);
    size_t i = 0;
    for (auto _ : state) {
        bool c = a.d[i] < b.d[i];
        benchmark::DoNotOptimize(c);
        i = (i + 1) & (kCount - 1);
    }
}

void BM_StringToReal(benchmark::State& state) {
    const Operands& a = operands(1);
    size_t i = 0;
    for (auto _ : state) {
        real r;
        int n = string_to_real(&r, a.text[i].c_str());
        benchmark::DoNotOptimize(r);
        benchmark::DoNotOptimize(n);
        i = (i + 1) & (kCount - 1);
    }
}
void BM_Strtod(benchmark::State& state) {
    const Operands& a = operands(1);
    size_t i = 0;
    for (auto _ : state) {
        double d = std::strtod(a.text[i].c_str(), nullptr);
        benchmark::DoNotOptimize(d);
        i = (i + 1) & (kCount - 1);
    }
}

void BM_RealToString(benchmark::State& state) {
    const Operands& a = operands(1);
    size_t i = 0;
    for (auto _ : state) {
        char* t = real_to_string(&a.r[i], 0, 2, 0, '.');
        benchmark::DoNotOptimize(t);
        i = (i + 1) & (kCount - 1);
    }
}
void BM_SnprintfF2(benchmark::State& state) {
    const Operands& a = operands(1);
    char buf[512];
    size_t i = 0;
    for (auto _ : state) {
        int n = std::snprintf(buf, sizeof buf, "%.2f", a.x[i]);
        benchmark::DoNotOptimize(n);
        benchmark::DoNotOptimize(buf);
        i = (i + 1) & (kCount - 1);
    }
}

BENCHMARK(BM_RealAdd);
BENCHMARK(BM_Decimal64Add);
BENCHMARK(BM_RealMult);
BENCHMARK(BM_Decimal64Mult);
BENCHMARK(BM_RealDiv);
BENCHMARK(BM_Decimal64Div);
BENCHMARK(BM_RealCmp2);
BENCHMARK(BM_Decimal64Cmp3);
BENCHMARK(BM_Decimal64Less);
BENCHMARK(BM_StringToReal);
BENCHMARK(BM_Strtod);
BENCHMARK(BM_RealToString);
BENCHMARK(BM_SnprintfF2);

} // namespace
