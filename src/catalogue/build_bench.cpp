// The builders beside the least any builder does: Amalloc of a message buffer, memcpy of the
// finished message, Afree.  PFLAG_WINDOWS_CP is shown beside the plain builds.
#include <benchmark/benchmark.h>
#include <emmintrin.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "basekit/heap.h"
#include "catalogue/msgcat.h"

namespace {

const std::string kFormula(60, 'F');
const char* const kButtons[20] = {"button 01", "button 02", "button 03", "button 04", "button 05",
                                  "button 06", "button 07", "button 08", "button 09", "button 10",
                                  "button 11", "button 12", "button 13", "button 14", "button 15",
                                  "button 16", "button 17", "button 18", "button 19", "button 20"};
const std::vector<double> kD(300, 1.5);
const std::vector<int32_t> kI(300, 7);
const std::vector<const char*> kPanel(300, "P");
const std::vector<unsigned char> kData(15130, 0x41);
const std::string kUrl(15131, 'u');

void* evaluate(int32_t f) {
    const uint8_t param[16] = {};
    return MsgBuild_EVALUATE_TYPE(f, 1, "zf", kFormula.c_str(), 16, param, 1, 0, 0, 0);
}
void* window(int32_t f) {
    return MsgBuild_WINDOW_TYPE(f, 0, 0, 7, 0, 20, kButtons, 0, nullptr, "Title", 0, 0);
}
void* after_close(int32_t f) {
    const double* d = kD.data();
    const int32_t* i = kI.data();
    const char* const* p = kPanel.data();
    return MsgBuild_AFTER_CLOSE_WND_TYPE(f, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, "", "", "", 0, d, i, 300,
                                         d, d, d, d, i, i, p, p, 0, i, d, p, p, 0, i, p, p, 0,
                                         nullptr, nullptr, "", 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                         0, 0, 0, 0, 0, 0);
}
void* file_copy(int32_t f) {
    uint32_t n = static_cast<uint32_t>(kData.size());
    return MsgBuild_FILE_COPY_DATA2_TYPE(f, 0, &n, kData.data());
}
void* inet_url(int32_t f) {
    uint32_t n = static_cast<uint32_t>(kUrl.size());
    return MsgBuild_SET_INET_URL_TYPE(f, 0, &n, kUrl.c_str());
}

template <void* (*Make)(int32_t), int32_t Flags> void BM_Build(benchmark::State& st) {
    void* once = Make(Flags);
    if (once == nullptr)
        st.SkipWithError("the builder refused its arguments");
    Afree(once);
    for (auto _ : st) {
        void* m = Make(Flags);
        benchmark::DoNotOptimize(m);
        Afree(m);
    }
}

template <void* (*Make)(int32_t)> void BM_AllocCopyFree(benchmark::State& st) {
    void* ref = Make(0);
    uint16_t size;
    std::memcpy(&size, static_cast<unsigned char*>(ref) + 2, 2);
    for (auto _ : st) {
        void* m = Amalloc(MSG_BUFFER_SIZE);
        std::memcpy(m, ref, size);
        benchmark::DoNotOptimize(m);
        benchmark::ClobberMemory();
        Afree(m);
    }
    Afree(ref);
}

// The least work of a builder of AFTER_CLOSE_WND_TYPE's 600 texts, whatever its form: each of
// the caller's text pointers read, its text measured and copied once into a buffer by `copy`,
// which returns the bytes taken with the NUL.
template <class Copy> void texts_floor(benchmark::State& st, Copy copy) {
    static unsigned char buf[MSG_BUFFER_SIZE + 16];
    const char* const* p = kPanel.data();
    for (auto _ : st) {
        size_t off = 0;
        for (int k = 0; k < 2; ++k)
            for (size_t i = 0; i < kPanel.size(); ++i) {
                const char* t;
                std::memcpy(&t, p + i, sizeof t);
                off += copy(buf + off, t);
            }
        benchmark::DoNotOptimize(off);
        benchmark::ClobberMemory();
    }
}

size_t copy_plain(unsigned char* d, const char* t) {
    const size_t n = std::strlen(t) + 1;
    std::memcpy(d, t, n);
    return n;
}

// As the builders copy texts: the first 16 bytes in one load and one store where they stay in
// the text's page.
size_t copy_blocks(unsigned char* d, const char* t) {
    if ((reinterpret_cast<uintptr_t>(t) & 4095) <= 4096 - 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d), v);
        const unsigned nul =
            static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_setzero_si128())));
        if (nul != 0)
            return static_cast<unsigned>(__builtin_ctz(nul)) + 1;
    }
    return copy_plain(d, t);
}

void BM_TextsFloor(benchmark::State& st) { texts_floor(st, copy_plain); }
void BM_TextsFloorBlocks(benchmark::State& st) { texts_floor(st, copy_blocks); }

BENCHMARK(BM_TextsFloor)->Name("floor: 600 texts read, measured, copied/AFTER_CLOSE_WND_TYPE");
BENCHMARK(BM_TextsFloorBlocks)->Name("floor: the same in 16-byte blocks/AFTER_CLOSE_WND_TYPE");

#define CASE(make, name)                                                                           \
    BENCHMARK(BM_Build<make, 0>)->Name("MsgBuild_" name);                                          \
    BENCHMARK(BM_AllocCopyFree<make>)->Name("Amalloc+memcpy+Afree/" name);                         \
    BENCHMARK(BM_Build<make, PFLAG_WINDOWS_CP>)->Name("MsgBuild_" name "/PFLAG_WINDOWS_CP");

CASE(evaluate, "EVALUATE_TYPE")
CASE(window, "WINDOW_TYPE")
CASE(after_close, "AFTER_CLOSE_WND_TYPE")
CASE(file_copy, "FILE_COPY_DATA2_TYPE")
CASE(inet_url, "SET_INET_URL_TYPE")

} // namespace
