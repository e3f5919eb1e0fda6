// The LIKE matcher beside SQLite's sqlite3_strlike (which ignores the case of ASCII letters)
// on column values, and a "%literal%" search of a long text beside the C library's memmem.
// A context is built once per pattern, as a statement does, and takes each text in one piece.
#include "basekit/like_match.h"

#include <benchmark/benchmark.h>

#include <sqlite3.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// Surnames and towns as a table column holds them.
const std::vector<std::string>& values() {
    static std::vector<std::string> v = [] {
        const char* parts[] = {"kowal", "SKI", "nowak",  "wisniew", "son", "Anna",   "berg",
                               "Smith", "ORZ", "lewand", "ska",     "dab", "rowski", "kamin"};
        std::mt19937 rng(11);
        std::vector<std::string> out;
        for (int i = 0; i < 1000; ++i) {
            std::string s;
            for (int k = 2 + int(rng() % 4); k > 0; --k)
                s += parts[rng() % 14];
            out.push_back(s);
        }
        return out;
    }();
    return v;
}

const char* const kPatterns[] = {"%son%", "kowal%", "%ski", "%an_a%", "n%w%k%", "%zzz%"};

class Like {
  public:
    Like(const Like&) = delete;
    Like& operator=(const Like&) = delete;
    Like(const char* pattern, bool no_case) {
        int n = StrLikeCompile(nullptr, pattern, int(std::strlen(pattern)), 0, nullptr);
        form_.resize(size_t(n));
        StrLikeCompile(form_.data(), pattern, int(std::strlen(pattern)), 0, nullptr);
        c_ = StrLikeAllocCntx(form_.data(), n, no_case);
        if (c_ == nullptr)
            std::abort();
    }
    ~Like() { StrLikeFreeCntx(&c_); }
    bool operator()(const std::string& s) const {
        return StrLikeMatchEnd(c_, s.data(), int(s.size()), int(s.size())) == 1;
    }

  private:
    std::vector<uint8_t> form_;
    StrLikeCntx* c_;
};

template <class Match> void run_values(benchmark::State& state, Match match) {
    const auto& list = values();
    size_t hits = 0;
    for (auto _ : state)
        for (const std::string& s : list)
            hits += match(s);
    benchmark::DoNotOptimize(hits);
    state.SetItemsProcessed(int64_t(state.iterations() * list.size()));
    state.SetLabel(kPatterns[state.range(0)]);
}

void BM_Like_StrLike_NoCase(benchmark::State& state) {
    Like like(kPatterns[state.range(0)], true);
    run_values(state, [&like](const std::string& s) { return like(s); });
}

void BM_Like_StrLike_Case(benchmark::State& state) {
    Like like(kPatterns[state.range(0)], false);
    run_values(state, [&like](const std::string& s) { return like(s); });
}

void BM_Like_sqlite3_strlike(benchmark::State& state) {
    const char* p = kPatterns[state.range(0)];
    run_values(state, [p](const std::string& s) { return sqlite3_strlike(p, s.c_str(), 0) == 0; });
}

// The two agree on every value, or the figures compare different work.
[[maybe_unused]] const bool kAgree = [] {
    for (const char* p : kPatterns) {
        Like like(p, true);
        for (const std::string& s : values())
            if (like(s) != (sqlite3_strlike(p, s.c_str(), 0) == 0))
                std::abort();
    }
    return true;
}();

// Side by side, pattern by pattern, so that a change of machine load falls on both.
[[maybe_unused]] const bool kRegistered = [] {
    for (int i = 0; i < 6; ++i) {
        benchmark::RegisterBenchmark("BM_Like_StrLike_NoCase", BM_Like_StrLike_NoCase)->Arg(i);
        benchmark::RegisterBenchmark("BM_Like_sqlite3_strlike", BM_Like_sqlite3_strlike)->Arg(i);
        benchmark::RegisterBenchmark("BM_Like_StrLike_Case", BM_Like_StrLike_Case)->Arg(i);
    }
    return true;
}();

// A long text whose only occurrence of the literal is at its end.
const std::string& long_text(size_t n) {
    static std::string s;
    if (s.size() != n) {
        std::mt19937 rng(3);
        s.clear();
        while (s.size() + 16 < n)
            s += values()[rng() % values().size()] + ' ';
        s += "needle-in-here";
    }
    return s;
}

void BM_Contains_StrLike(benchmark::State& state) {
    const std::string& t = long_text(size_t(state.range(0)));
    Like like("%needle-in%", false);
    for (auto _ : state)
        benchmark::DoNotOptimize(like(t));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(t.size()));
}

void BM_Contains_memmem(benchmark::State& state) {
    const std::string& t = long_text(size_t(state.range(0)));
    const char* volatile needle = "needle-in";
    for (auto _ : state)
        benchmark::DoNotOptimize(memmem(t.data(), t.size(), needle, 9));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(t.size()));
}

void BM_Contains_sqlite3_strlike(benchmark::State& state) {
    const std::string& t = long_text(size_t(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(sqlite3_strlike("%needle-in%", t.c_str(), 0));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(t.size()));
}

BENCHMARK(BM_Contains_StrLike)->Arg(256)->Arg(64 << 10);
BENCHMARK(BM_Contains_memmem)->Arg(256)->Arg(64 << 10);
BENCHMARK(BM_Contains_sqlite3_strlike)->Arg(256)->Arg(64 << 10);

} // namespace
