// TableCrc32 beside zlib's crc32 on the same buffers; the portable path is shown as well.
#include "basekit/crc32.h"
#include "basekit/crc32_internal.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <random>
#include <vector>

namespace {

std::vector<uint8_t> buffer(size_t n) {
    std::mt19937 gen(7);
    std::vector<uint8_t> v(n);
    for (auto& b : v)
        b = static_cast<uint8_t>(gen());
    return v;
}

void BM_TableCrc32(benchmark::State& st) {
    const auto data = buffer(static_cast<size_t>(st.range(0)));
    for (auto _ : st) {
        uint32_t s = 0xFFFFFFFF;
        benchmark::DoNotOptimize(TableCrc32(data.data(), static_cast<int>(data.size()), &s));
    }
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) * st.range(0));
}

void BM_zlib_crc32(benchmark::State& st) {
    const auto data = buffer(static_cast<size_t>(st.range(0)));
    for (auto _ : st)
        benchmark::DoNotOptimize(crc32(0, data.data(), static_cast<uInt>(data.size())));
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) * st.range(0));
}

void BM_TableCrc32_portable(benchmark::State& st) {
    namespace cd = basekit::crc32_detail;
    const auto data = buffer(static_cast<size_t>(st.range(0)));
    for (auto _ : st)
        benchmark::DoNotOptimize(
            cd::update(0xFFFFFFFF, data.data(), data.size(), cd::Impl::portable));
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) * st.range(0));
}

#define SIZES Arg(16)->Arg(64)->Arg(256)->Arg(4096)->Arg(65536)->Arg(1 << 20)
BENCHMARK(BM_TableCrc32)->SIZES;
BENCHMARK(BM_zlib_crc32)->SIZES;
BENCHMARK(BM_TableCrc32_portable)->SIZES;

} // namespace
