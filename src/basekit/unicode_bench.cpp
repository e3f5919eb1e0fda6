// The Unicode conversions side by side with the C library's iconv doing the same job: UTF-8
// to and from UTF-16, and EX_MAZOVIA to and from UTF-8 (for iconv, code page 852, the 8-bit page
// that holds the same Polish letters), on Polish-like, plain ASCII and Cyrillic text.
#include "basekit/mazovia.h"
#include "basekit/unicode.h"

#include "basekit/iconv_bench.h"

#include <benchmark/benchmark.h>

#include <iconv.h>
#include <random>
#include <string>

namespace {

constexpr size_t kChars = 1 << 16;

enum Kind { kPolish = 0, kAscii = 1, kCyrillic = 2 };

// Words of letters, as code points: Latin with about one Polish letter in twelve, Latin only,
// or Cyrillic.
std::u32string words(Kind kind) {
    static const char32_t polish[] = U"ąćęłńóśźżĄĆĘŁŃÓŚŹŻ";
    std::mt19937 rng(2024);
    std::u32string s;
    while (s.size() < kChars) {
        size_t word = 2 + rng() % 9;
        for (size_t i = 0; i < word && s.size() < kChars; ++i) {
            if (kind == kCyrillic)
                s.push_back(char32_t(0x430 + rng() % 32));
            else if (kind == kPolish && rng() % 12 == 0)
                s.push_back(polish[rng() % 18]);
            else
                s.push_back(char32_t('a' + rng() % 26));
        }
        if (s.size() < kChars)
            s.push_back(rng() % 10 == 0 ? U',' : U' ');
    }
    return s;
}

struct Texts {
    std::string utf8, utf16le, exmaz, cp852;
};

const Texts& texts(Kind kind) {
    static Texts t[3];
    Texts& x = t[kind];
    if (x.utf8.empty()) {
        std::u32string s = words(kind);
        std::string utf32(reinterpret_cast<const char*>(s.data()), s.size() * 4);
        x.utf8 = benchpeer::iconv_text("UTF-8", "UTF-32LE", utf32);
        x.utf16le = benchpeer::iconv_text("UTF-16LE", "UTF-32LE", utf32);
        char b[3];
        for (char32_t c : s)
            x.exmaz.append(b, size_t(ExMazEncode(b, Unicode2ExMaz(c))));
        x.cp852 =
            kind == kCyrillic ? std::string() : benchpeer::iconv_text("CP852", "UTF-32LE", utf32);
    }
    return x;
}

const char* name(Kind k) { return k == kPolish ? "polish" : k == kAscii ? "ascii" : "cyrillic"; }

// One iconv conversion of `in` into `out`, the converter reset first.
size_t iconv_once(iconv_t cd, const std::string& in, std::string& out) {
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char* ip = const_cast<char*>(in.data());
    char* op = out.data();
    size_t il = in.size(), ol = out.size();
    iconv(cd, &ip, &il, &op, &ol);
    return out.size() - ol;
}

void iconv_bench(benchmark::State& state, const char* to, const char* from,
                 const std::string& (*pick)(const Texts&)) {
    const std::string& in = pick(texts(Kind(state.range(0))));
    std::string out(in.size() * 4 + 16, '\0');
    iconv_t cd = iconv_open(to, from);
    for (auto _ : state)
        benchmark::DoNotOptimize(iconv_once(cd, in, out));
    iconv_close(cd);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(in.size()));
    state.SetLabel(name(Kind(state.range(0))));
}

const std::string& utf8_of(const Texts& t) { return t.utf8; }
const std::string& utf16_of(const Texts& t) { return t.utf16le; }
const std::string& cp852_of(const Texts& t) { return t.cp852; }

void BM_UTF8_To_UTF16(benchmark::State& state) {
    const std::string& in = texts(Kind(state.range(0))).utf8;
    std::u16string out(in.size() + 1, u'\0');
    for (auto _ : state)
        benchmark::DoNotOptimize(
            UTF8_To_UTF16(reinterpret_cast<uint16_t*>(out.data()), in.c_str(), nullptr));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(in.size()));
    state.SetLabel(name(Kind(state.range(0))));
}

void BM_Iconv_UTF8_To_UTF16(benchmark::State& state) {
    iconv_bench(state, "UTF-16LE", "UTF-8", utf8_of);
}

void BM_UTF16_To_UTF8(benchmark::State& state) {
    const std::string& in = texts(Kind(state.range(0))).utf16le;
    std::string out(in.size() * 2, '\0');
    auto* units = reinterpret_cast<const uint16_t*>(in.data());
    for (auto _ : state)
        benchmark::DoNotOptimize(UTF16_To_UTF8(out.data(), units, int32_t(in.size() / 2)));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(in.size()));
    state.SetLabel(name(Kind(state.range(0))));
}

void BM_Iconv_UTF16_To_UTF8(benchmark::State& state) {
    iconv_bench(state, "UTF-8", "UTF-16LE", utf16_of);
}

void BM_EX_MAZOVIA_To_UTF8(benchmark::State& state) {
    const std::string& in = texts(Kind(state.range(0))).exmaz;
    std::string out(in.size() * 3, '\0');
    for (auto _ : state)
        benchmark::DoNotOptimize(EX_MAZOVIA_To_UTF8(out.data(), in.data(), int32_t(in.size())));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(in.size()));
    state.SetLabel(name(Kind(state.range(0))));
}

void BM_Iconv_CP852_To_UTF8(benchmark::State& state) {
    iconv_bench(state, "UTF-8", "CP852", cp852_of);
}

void BM_UTF8_To_EX_MAZOVIA(benchmark::State& state) {
    const std::string& in = texts(Kind(state.range(0))).utf8;
    std::string out(in.size() * 3, '\0');
    for (auto _ : state)
        benchmark::DoNotOptimize(UTF8_To_EX_MAZOVIA(out.data(), in.data(), int32_t(in.size())));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(in.size()));
    state.SetLabel(name(Kind(state.range(0))));
}

void BM_Iconv_UTF8_To_CP852(benchmark::State& state) {
    iconv_bench(state, "CP852", "UTF-8", utf8_of);
}

BENCHMARK(BM_UTF8_To_UTF16)->Arg(kPolish)->Arg(kAscii)->Arg(kCyrillic);
BENCHMARK(BM_Iconv_UTF8_To_UTF16)->Arg(kPolish)->Arg(kAscii)->Arg(kCyrillic);
BENCHMARK(BM_UTF16_To_UTF8)->Arg(kPolish)->Arg(kAscii)->Arg(kCyrillic);
BENCHMARK(BM_Iconv_UTF16_To_UTF8)->Arg(kPolish)->Arg(kAscii)->Arg(kCyrillic);
BENCHMARK(BM_EX_MAZOVIA_To_UTF8)->Arg(kPolish)->Arg(kAscii);
BENCHMARK(BM_Iconv_CP852_To_UTF8)->Arg(kPolish)->Arg(kAscii);
BENCHMARK(BM_UTF8_To_EX_MAZOVIA)->Arg(kPolish)->Arg(kAscii);
BENCHMARK(BM_Iconv_UTF8_To_CP852)->Arg(kPolish)->Arg(kAscii);

} // namespace
