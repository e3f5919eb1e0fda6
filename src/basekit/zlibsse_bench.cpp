// The vector primitives side by side with the C library: byte and 32-bit searches against
// memchr and wmemchr (a full scan, the key absent), page copy, clear and compare against
// memcpy, memset and memcmp, on 4 KiB and 1 MiB.  Each call goes through the export, so the
// dispatch jump is included.
#include "basekit/zlibsse.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <cwchar>

namespace {

class Block {
  public:
    explicit Block(size_t n, int fill) : p_(static_cast<uint8_t *>(std::aligned_alloc(4096, n))) {
        std::memset(p_, fill, n);
    }
    ~Block() { std::free(p_); }
    Block(const Block &) = delete;
    Block &operator=(const Block &) = delete;
    uint8_t *get() const { return p_; }

  private:
    uint8_t *p_;
};

size_t size_of(const benchmark::State &state) {
    return static_cast<size_t>(state.range(0));
}

void finish(benchmark::State &state) {
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void BM_FindByte_Zlibsse(benchmark::State &state) {
    Block a(size_of(state), 'a');
    const int n = static_cast<int>(size_of(state));
    for (auto _ : state) {
        benchmark::DoNotOptimize(a.get());
        benchmark::DoNotOptimize(ZlibsseFindFirstByteEqual(a.get(), n, 'z'));
    }
    finish(state);
}

void BM_FindByte_memchr(benchmark::State &state) {
    Block a(size_of(state), 'a');
    for (auto _ : state) {
        benchmark::DoNotOptimize(a.get());
        benchmark::DoNotOptimize(std::memchr(a.get(), 'z', size_of(state)));
    }
    finish(state);
}

void BM_FindInt4_Zlibsse(benchmark::State &state) {
    Block a(size_of(state), 1);
    const auto *p = reinterpret_cast<const uint32_t *>(a.get());
    const int n = static_cast<int>(size_of(state) / 4);
    for (auto _ : state) {
        benchmark::DoNotOptimize(p);
        benchmark::DoNotOptimize(ZlibsseFindFirstInt4Equal(p, n, 7));
    }
    finish(state);
}

void BM_FindInt4_wmemchr(benchmark::State &state) {
    static_assert(sizeof(wchar_t) == 4);
    Block a(size_of(state), 1);
    const auto *p = reinterpret_cast<const wchar_t *>(a.get());
    for (auto _ : state) {
        benchmark::DoNotOptimize(p);
        benchmark::DoNotOptimize(std::wmemchr(p, 7, size_of(state) / 4));
    }
    finish(state);
}

void BM_CopyPages_Zlibsse(benchmark::State &state) {
    Block src(size_of(state), 3), dst(size_of(state), 0);
    for (auto _ : state) {
        for (size_t off = 0; off < size_of(state); off += 4096)
            ZlibsseMemCpy128A32(dst.get() + off, src.get() + off);
        benchmark::ClobberMemory();
    }
    finish(state);
}

void BM_CopyPages_memcpy(benchmark::State &state) {
    Block src(size_of(state), 3), dst(size_of(state), 0);
    for (auto _ : state) {
        std::memcpy(dst.get(), src.get(), size_of(state));
        benchmark::ClobberMemory();
    }
    finish(state);
}

void BM_ClearPages_Zlibsse(benchmark::State &state) {
    Block dst(size_of(state), 1);
    for (auto _ : state) {
        for (size_t off = 0; off < size_of(state); off += 4096)
            ZlibsseZeroInit128A32(dst.get() + off);
        benchmark::ClobberMemory();
    }
    finish(state);
}

void BM_ClearPages_memset(benchmark::State &state) {
    Block dst(size_of(state), 1);
    for (auto _ : state) {
        benchmark::DoNotOptimize(dst.get());
        std::memset(dst.get(), 0, size_of(state));
        benchmark::ClobberMemory();
    }
    finish(state);
}

// Equal blocks, so every byte is compared.
void BM_Compare_ZlibsseDiffOffsetA32(benchmark::State &state) {
    Block a(size_of(state), 5), b(size_of(state), 5);
    const int n = static_cast<int>(size_of(state));
    for (auto _ : state) {
        benchmark::DoNotOptimize(a.get());
        benchmark::DoNotOptimize(ZlibsseDiffOffsetA32(a.get(), b.get(), n));
    }
    finish(state);
}

void BM_Compare_ZlibsseExtendedCmp128A32(benchmark::State &state) {
    Block a(size_of(state), 5), b(size_of(state), 5);
    for (auto _ : state) {
        for (size_t off = 0; off < size_of(state); off += 4096)
            benchmark::DoNotOptimize(ZlibsseExtendedCmp128A32(a.get() + off, b.get() + off));
    }
    finish(state);
}

void BM_Compare_memcmp(benchmark::State &state) {
    Block a(size_of(state), 5), b(size_of(state), 5);
    for (auto _ : state) {
        benchmark::DoNotOptimize(a.get());
        benchmark::DoNotOptimize(std::memcmp(a.get(), b.get(), size_of(state)));
    }
    finish(state);
}

#define ZB_SIZES ->Arg(4096)->Arg(1 << 20)
BENCHMARK(BM_FindByte_Zlibsse) ZB_SIZES;
BENCHMARK(BM_FindByte_memchr) ZB_SIZES;
BENCHMARK(BM_FindInt4_Zlibsse) ZB_SIZES;
BENCHMARK(BM_FindInt4_wmemchr) ZB_SIZES;
BENCHMARK(BM_CopyPages_Zlibsse) ZB_SIZES;
BENCHMARK(BM_CopyPages_memcpy) ZB_SIZES;
BENCHMARK(BM_ClearPages_Zlibsse) ZB_SIZES;
BENCHMARK(BM_ClearPages_memset) ZB_SIZES;
BENCHMARK(BM_Compare_ZlibsseDiffOffsetA32) ZB_SIZES;
BENCHMARK(BM_Compare_ZlibsseExtendedCmp128A32) ZB_SIZES;
BENCHMARK(BM_Compare_memcmp) ZB_SIZES;

} // namespace
