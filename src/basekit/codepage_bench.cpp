// EX_MAZOVIA to and from code page 852 and Windows-1250, side by side with the C library's
// iconv doing the same job for UTF-8 text (the form such text would otherwise be kept in),
// on a short and a long Polish-like text.
#include "basekit/codepage.h"
#include "basekit/mazovia.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <iconv.h>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr size_t kShort = 32;
constexpr size_t kLong = 1 << 20;

// Words of Latin letters with about one Polish letter in twelve, as Unicode code points.
std::u32string polish_like(size_t n) {
    static const char32_t polish[] = U"ąćęłńóśźżĄĆĘŁŃÓŚŹŻ";
    std::mt19937 rng(2024);
    std::u32string s;
    while (s.size() < n) {
        size_t word = 2 + rng() % 9;
        for (size_t i = 0; i < word && s.size() < n; ++i)
            s.push_back(rng() % 12 == 0 ? polish[rng() % 18] : char32_t('a' + rng() % 26));
        if (s.size() < n)
            s.push_back(rng() % 10 == 0 ? U',' : U' ');
    }
    return s;
}

std::string to_exmaz(const std::u32string& s) {
    std::string out;
    char b[3];
    for (char32_t c : s)
        out.append(b, size_t(ExMazEncode(b, Unicode2ExMaz(c))));
    return out;
}

std::string to_utf8(const std::u32string& s) {
    std::string out;
    for (char32_t c : s) {
        if (c < 0x80) {
            out.push_back(char(c));
        } else {
            out.push_back(char(0xC0 | (c >> 6)));
            out.push_back(char(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

struct Texts {
    std::string exmaz, utf8, cp852, cp1250;
};

const Texts& texts(size_t n) {
    static Texts shorts, longs;
    Texts& t = n == kShort ? shorts : longs;
    if (t.exmaz.empty()) {
        std::u32string u = polish_like(n);
        t.exmaz = to_exmaz(u);
        t.utf8 = to_utf8(u);
        t.cp852.resize(t.exmaz.size());
        t.cp852.resize(
            size_t(EX_MAZOVIA_To_CP852(t.cp852.data(), t.exmaz.data(), int32_t(t.exmaz.size()))));
        t.cp1250.resize(t.exmaz.size());
        t.cp1250.resize(size_t(
            EX_MAZOVIA_To_Windows_1250(t.cp1250.data(), t.exmaz.data(), int32_t(t.exmaz.size()))));
    }
    return t;
}

using PlainFn = int32_t (*)(char*, const char*, int32_t);

void run_ours(benchmark::State& state, PlainFn fn, const std::string& src) {
    std::vector<char> dst(src.size() * 3 + 8);
    for (auto _ : state) {
        int32_t n = fn(dst.data(), src.data(), int32_t(src.size()));
        benchmark::DoNotOptimize(n);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(src.size()));
}

void run_iconv(benchmark::State& state, const char* to, const char* from, const std::string& src) {
    iconv_t cd = iconv_open(to, from);
    if (cd == (iconv_t)-1) {
        state.SkipWithError("iconv_open");
        return;
    }
    std::vector<char> dst(src.size() * 3 + 8);
    for (auto _ : state) {
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        char* in = const_cast<char*>(src.data());
        size_t il = src.size();
        char* out = dst.data();
        size_t ol = dst.size();
        size_t r = iconv(cd, &in, &il, &out, &ol);
        benchmark::DoNotOptimize(r);
        benchmark::ClobberMemory();
    }
    iconv_close(cd);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(src.size()));
}

void BM_ExMazToCp852(benchmark::State& s) {
    run_ours(s, EX_MAZOVIA_To_CP852, texts(size_t(s.range(0))).exmaz);
}
void BM_IconvUtf8ToCp852(benchmark::State& s) {
    run_iconv(s, "CP852", "UTF-8", texts(size_t(s.range(0))).utf8);
}
void BM_Cp852ToExMaz(benchmark::State& s) {
    run_ours(s, CP852_To_EX_MAZOVIA, texts(size_t(s.range(0))).cp852);
}
void BM_IconvCp852ToUtf8(benchmark::State& s) {
    run_iconv(s, "UTF-8", "CP852", texts(size_t(s.range(0))).cp852);
}
void BM_ExMazToWindows1250(benchmark::State& s) {
    run_ours(s, EX_MAZOVIA_To_Windows_1250, texts(size_t(s.range(0))).exmaz);
}
void BM_IconvUtf8ToCp1250(benchmark::State& s) {
    run_iconv(s, "CP1250", "UTF-8", texts(size_t(s.range(0))).utf8);
}
void BM_Windows1250ToExMaz(benchmark::State& s) {
    run_ours(s, Windows_1250_To_EX_MAZOVIA, texts(size_t(s.range(0))).cp1250);
}
void BM_IconvCp1250ToUtf8(benchmark::State& s) {
    run_iconv(s, "UTF-8", "CP1250", texts(size_t(s.range(0))).cp1250);
}

BENCHMARK(BM_ExMazToCp852)->Arg(kShort)->Arg(kLong);
BENCHMARK(BM_IconvUtf8ToCp852)->Arg(kShort)->Arg(kLong);
BENCHMARK(BM_Cp852ToExMaz)->Arg(kShort)->Arg(kLong);
BENCHMARK(BM_IconvCp852ToUtf8)->Arg(kShort)->Arg(kLong);
BENCHMARK(BM_ExMazToWindows1250)->Arg(kShort)->Arg(kLong);
BENCHMARK(BM_IconvUtf8ToCp1250)->Arg(kShort)->Arg(kLong);
BENCHMARK(BM_Windows1250ToExMaz)->Arg(kShort)->Arg(kLong);
BENCHMARK(BM_IconvCp1250ToUtf8)->Arg(kShort)->Arg(kLong);

} // namespace
