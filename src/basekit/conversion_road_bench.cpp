// The conversions on the roads text takes through EX_MAZOVIA, side by side with iconv taking
// the same road in one step, on 1 MiB of text of each mix: ASCII, Polish prose, and 10%, 50%
// and 100% of bytes above 0x7F at random places.
//
//   CP852 -> EX_MAZOVIA -> UTF-8          against iconv CP852 -> UTF-8
//   Windows-1250 -> EX_MAZOVIA -> UTF-8   against iconv CP1250 -> UTF-8
//   UTF-8 -> EX_MAZOVIA -> CP852          against iconv UTF-8 -> CP852//TRANSLIT
//
// For the last road the mixes are of words: Latin, Polish prose, or with 10%, 50% or 100% of
// the letters Cyrillic, Greek or Polish.  The two steps of the CP852 road are also timed alone,
// to show which of them the time goes to.
#include "basekit/codepage.h"
#include "basekit/unicode.h"

#include "basekit/iconv_bench.h"

#include <benchmark/benchmark.h>

#include <iconv.h>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr size_t kBytes = 1 << 20;

enum Mix { kAscii, kProse, kTen, kHalf, kAll };
constexpr int kMixes = 5;
constexpr int kHighPercent[kMixes] = {0, -1, 10, 50, 100};

// Polish prose: words of Latin letters with about one Polish letter in twelve.
std::string prose_utf8(size_t bytes) {
    static const char* const polish[] = {"ą", "ć", "ę", "ł", "ń", "ó", "ś", "ź", "ż",
                                         "Ą", "Ć", "Ę", "Ł", "Ń", "Ó", "Ś", "Ź", "Ż"};
    std::mt19937 rng(2024);
    std::string s;
    while (s.size() < bytes) {
        const size_t word = 2 + rng() % 9;
        for (size_t i = 0; i < word; ++i) {
            if (rng() % 12 == 0)
                s += polish[rng() % 18];
            else
                s += char('a' + rng() % 26);
        }
        s += rng() % 10 == 0 ? ", " : " ";
    }
    return s;
}

// Bytes of an 8-bit page: ASCII letters and blanks with `percent` of them replaced by bytes
// above 0x7F that the page defines, at random places; prose for a negative percent.
std::string page_text(Mix mix, const char* page) {
    if (mix == kProse) {
        std::string s = benchpeer::iconv_text(page, "UTF-8", prose_utf8(kBytes + kBytes / 8));
        s.resize(kBytes);
        return s;
    }
    // The bytes above 0x7F that iconv converts from this page.
    std::vector<char> high;
    iconv_t cd = iconv_open("UTF-8", page);
    for (int b = 0x80; b <= 0xFF; ++b) {
        char in = char(b), out[8];
        char* ip = &in;
        char* op = out;
        size_t il = 1, ol = sizeof out;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        if (iconv(cd, &ip, &il, &op, &ol) != size_t(-1))
            high.push_back(char(b));
    }
    iconv_close(cd);
    std::mt19937 rng(7);
    std::string s(kBytes, ' ');
    for (char& c : s) {
        if (int(rng() % 100) < kHighPercent[mix])
            c = high[rng() % high.size()];
        else
            c = rng() % 6 == 0 ? ' ' : char('a' + rng() % 26);
    }
    return s;
}

// UTF-8 words whose letters are Cyrillic, Greek or Polish `percent` of the time.
std::string utf8_text(Mix mix) {
    if (mix == kProse) {
        std::string s = prose_utf8(kBytes);
        return s;
    }
    std::mt19937 rng(11);
    std::string s;
    char buf[4];
    while (s.size() < kBytes) {
        const size_t word = 2 + rng() % 9;
        const int script = int(rng() % 3);
        for (size_t i = 0; i < word; ++i) {
            if (int(rng() % 100) >= kHighPercent[mix]) {
                s += char('a' + rng() % 26);
                continue;
            }
            char32_t c = script == 0   ? char32_t(0x430 + rng() % 32) // Cyrillic
                         : script == 1 ? char32_t(0x3B1 + rng() % 24) // Greek
                                       : U"ąćęłńóśźżĄĆĘŁŃÓŚŹŻ"[rng() % 18];
            int n = UTF16_To_UTF8(buf, reinterpret_cast<const uint16_t*>(&c), 1);
            s.append(buf, size_t(n));
        }
        s += ' ';
    }
    return s;
}

const std::string& cp852(Mix m) {
    static std::string t[kMixes];
    if (t[m].empty())
        t[m] = page_text(m, "CP852");
    return t[m];
}
const std::string& cp1250(Mix m) {
    static std::string t[kMixes];
    if (t[m].empty())
        t[m] = page_text(m, "CP1250");
    return t[m];
}
const std::string& utf8(Mix m) {
    static std::string t[kMixes];
    if (t[m].empty())
        t[m] = utf8_text(m);
    return t[m];
}

const char* mix_name(Mix m) {
    static const char* const names[kMixes] = {"ascii", "prose", "high10", "high50", "high100"};
    return names[m];
}

void label(benchmark::State& state, Mix m, size_t bytes) {
    state.SetLabel(mix_name(m));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}

void bench_iconv(benchmark::State& state, const char* to, const char* from, const std::string& in) {
    iconv_t cd = iconv_open(to, from);
    std::string out(in.size() * 4 + 16, '\0');
    for (auto _ : state) {
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        char* ip = const_cast<char*>(in.data());
        char* op = out.data();
        size_t il = in.size(), ol = out.size();
        iconv(cd, &ip, &il, &op, &ol);
        benchmark::DoNotOptimize(op);
        benchmark::ClobberMemory();
    }
    iconv_close(cd);
}

using ToMaz = int32_t (*)(char*, const char*, int32_t);

// page -> EX_MAZOVIA -> UTF-8, each step into a buffer sized for the worst case.
void bench_page_road(benchmark::State& state, ToMaz to_maz, const std::string& in) {
    std::string maz(in.size() * 3, '\0'), out(in.size() * 9, '\0');
    for (auto _ : state) {
        const int32_t n = to_maz(maz.data(), in.data(), int32_t(in.size()));
        const int32_t m = EX_MAZOVIA_To_UTF8(out.data(), maz.data(), n);
        benchmark::DoNotOptimize(m);
        benchmark::ClobberMemory();
    }
}

void BM_Cp852ToUtf8(benchmark::State& state) {
    const Mix m = Mix(state.range(0));
    bench_page_road(state, CP852_To_EX_MAZOVIA, cp852(m));
    label(state, m, cp852(m).size());
}
void BM_IconvCp852ToUtf8(benchmark::State& state) {
    const Mix m = Mix(state.range(0));
    bench_iconv(state, "UTF-8", "CP852", cp852(m));
    label(state, m, cp852(m).size());
}
void BM_Windows1250ToUtf8(benchmark::State& state) {
    const Mix m = Mix(state.range(0));
    bench_page_road(state, Windows_1250_To_EX_MAZOVIA, cp1250(m));
    label(state, m, cp1250(m).size());
}
void BM_IconvCp1250ToUtf8(benchmark::State& state) {
    const Mix m = Mix(state.range(0));
    bench_iconv(state, "UTF-8", "CP1250", cp1250(m));
    label(state, m, cp1250(m).size());
}
void BM_Utf8ToCp852(benchmark::State& state) {
    const Mix m = Mix(state.range(0));
    const std::string& in = utf8(m);
    std::string maz(in.size() * 3, '\0'), out(in.size() * 3, '\0');
    for (auto _ : state) {
        const int32_t n = UTF8_To_EX_MAZOVIA(maz.data(), in.data(), int32_t(in.size()));
        const int32_t k = EX_MAZOVIA_To_CP852(out.data(), maz.data(), n);
        benchmark::DoNotOptimize(k);
        benchmark::ClobberMemory();
    }
    label(state, m, in.size());
}
void BM_IconvUtf8ToCp852(benchmark::State& state) {
    const Mix m = Mix(state.range(0));
    bench_iconv(state, "CP852//TRANSLIT", "UTF-8", utf8(m));
    label(state, m, utf8(m).size());
}

#define ROAD(name) BENCHMARK(name)->DenseRange(0, kMixes - 1)->Unit(benchmark::kMicrosecond)
ROAD(BM_Cp852ToUtf8);
ROAD(BM_IconvCp852ToUtf8);
ROAD(BM_Windows1250ToUtf8);
ROAD(BM_IconvCp1250ToUtf8);
ROAD(BM_Utf8ToCp852);
ROAD(BM_IconvUtf8ToCp852);

} // namespace

namespace {

void BM_StepCp852ToMaz(benchmark::State& state) {
    const Mix m = Mix(state.range(0));
    const std::string& in = cp852(m);
    std::string maz(in.size() * 3, '\0');
    for (auto _ : state) {
        benchmark::DoNotOptimize(CP852_To_EX_MAZOVIA(maz.data(), in.data(), int32_t(in.size())));
        benchmark::ClobberMemory();
    }
    label(state, m, in.size());
}
void BM_StepMazToUtf8(benchmark::State& state) {
    const Mix m = Mix(state.range(0));
    const std::string& in = cp852(m);
    std::string maz(in.size() * 3, '\0'), out(in.size() * 9, '\0');
    const int32_t n = CP852_To_EX_MAZOVIA(maz.data(), in.data(), int32_t(in.size()));
    for (auto _ : state) {
        benchmark::DoNotOptimize(EX_MAZOVIA_To_UTF8(out.data(), maz.data(), n));
        benchmark::ClobberMemory();
    }
    label(state, m, in.size());
}
void BM_StepUtf8ToMaz(benchmark::State& state) {
    const Mix m = Mix(state.range(0));
    const std::string& in = utf8(m);
    std::string maz(in.size() * 3, '\0');
    for (auto _ : state) {
        benchmark::DoNotOptimize(UTF8_To_EX_MAZOVIA(maz.data(), in.data(), int32_t(in.size())));
        benchmark::ClobberMemory();
    }
    label(state, m, in.size());
}
void BM_StepMazToUtf16(benchmark::State& state) {
    const Mix m = Mix(state.range(0));
    const std::string& in = cp852(m);
    std::string maz(in.size() * 3, '\0');
    std::vector<uint16_t> out(in.size());
    const int32_t n = CP852_To_EX_MAZOVIA(maz.data(), in.data(), int32_t(in.size()));
    for (auto _ : state) {
        benchmark::DoNotOptimize(EX_MAZOVIA_To_UTF16(out.data(), maz.data(), n));
        benchmark::ClobberMemory();
    }
    label(state, m, in.size());
}
// UTF-8 made mostly of four-byte characters (pictographs and rare ideographs, which EX_MAZOVIA
// writes as U+FFFD) in words with now and then a Polish letter.
void BM_StepUtf8ToMazFourByte(benchmark::State& state) {
    static const std::string in = [] {
        std::mt19937 rng(13);
        std::string s;
        char buf[8];
        while (s.size() < kBytes) {
            for (size_t k = 2 + rng() % 7; k > 0; --k) {
                const uint32_t cp = rng() % 10 == 0 ? U"ąćęłńóśźż"[rng() % 9]
                                    : rng() % 2     ? 0x1F300 + rng() % 0x350
                                                    : 0x20000 + rng() % 0x2000;
                uint16_t units[2];
                int n = 1;
                if (cp > 0xFFFF) {
                    units[0] = uint16_t(0xD800 + ((cp - 0x10000) >> 10));
                    units[1] = uint16_t(0xDC00 + ((cp - 0x10000) & 0x3FF));
                    n = 2;
                } else {
                    units[0] = uint16_t(cp);
                }
                s.append(buf, size_t(UTF16_To_UTF8(buf, units, n)));
            }
            s += ' ';
        }
        return s;
    }();
    std::string maz(in.size() * 3, '\0');
    for (auto _ : state) {
        benchmark::DoNotOptimize(UTF8_To_EX_MAZOVIA(maz.data(), in.data(), int32_t(in.size())));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(in.size()));
}
BENCHMARK(BM_StepUtf8ToMazFourByte)->Unit(benchmark::kMicrosecond);
ROAD(BM_StepCp852ToMaz);
ROAD(BM_StepMazToUtf16);
ROAD(BM_StepMazToUtf8);
ROAD(BM_StepUtf8ToMaz);
} // namespace
