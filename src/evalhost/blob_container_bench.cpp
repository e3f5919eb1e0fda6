// The container's reader and writer beside zlib's own calls on the same 600000-byte blocks of
// a 100 MB compressible blob: ContainerRead into a memory sink against uncompress of each
// block, ContainerWrite against compress of each block.
#include "evalhost/blob_container.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;
constexpr size_t kBlob = 100u << 20;

const Bytes& blob() {
    static const Bytes b = [] {
        static const char* words[] = {"blob ",   "cache ",     "evaluation ", "host ",
                                      "server ", "container ", "block ",      "probe "};
        std::mt19937 rng(7);
        Bytes out;
        out.reserve(kBlob + 16);
        while (out.size() < kBlob) {
            const char* w = words[rng() % 8];
            out.insert(out.end(), w, w + std::strlen(w));
            if (rng() % 16 == 0)
                out.push_back(uint8_t('0' + rng() % 10));
        }
        out.resize(kBlob);
        return out;
    }();
    return b;
}

struct Source {
    const Bytes* data;
    size_t pos = 0;
    static int read(void* c, void* buf, int n) {
        auto* s = static_cast<Source*>(c);
        size_t k = std::min(size_t(n), s->data->size() - s->pos);
        std::memcpy(buf, s->data->data() + s->pos, k);
        s->pos += k;
        return int(k);
    }
};

struct Sink {
    Bytes* out;
    size_t pos = 0;
    static int write(void* c, const void* p, int n) {
        auto* s = static_cast<Sink*>(c);
        if (s->pos + size_t(n) > s->out->size())
            s->out->resize(s->pos + size_t(n));
        std::memcpy(s->out->data() + s->pos, p, size_t(n));
        s->pos += size_t(n);
        return 1;
    }
};

// The compressed blocks as the writer makes them.
const std::vector<Bytes>& blocks() {
    static const std::vector<Bytes> v = [] {
        std::vector<Bytes> out;
        const Bytes& b = blob();
        for (size_t at = 0; at < b.size(); at += BLOB_BLOCK_SIZE) {
            size_t n = std::min<size_t>(BLOB_BLOCK_SIZE, b.size() - at);
            uLongf len = compressBound(uLong(n));
            Bytes z(len);
            compress(z.data(), &len, b.data() + at, uLong(n));
            z.resize(len);
            out.push_back(std::move(z));
        }
        return out;
    }();
    return v;
}

const Bytes& container() {
    static const Bytes c = [] {
        Bytes out = {'Z', 'C', 'B', 'L', 0, 0, 0, 0};
        uint32_t n = BLOB_BLOCK_SIZE;
        std::memcpy(out.data() + 4, &n, 4);
        for (const Bytes& z : blocks()) {
            uint32_t l = uint32_t(z.size());
            out.insert(out.end(), reinterpret_cast<unsigned char*>(&l),
                       reinterpret_cast<unsigned char*>(&l) + 4);
            out.insert(out.end(), z.begin(), z.end());
        }
        return out;
    }();
    return c;
}

void BM_ContainerRead(benchmark::State& state) {
    const Bytes& c = container();
    Bytes out(kBlob);
    for (auto _ : state) {
        Source src{&c};
        Sink sink{&out};
        int r = ContainerRead(Source::read, &src, Sink::write, &sink, 0, nullptr);
        if (r != BLOB_PACKED_DONE || sink.pos != kBlob)
            state.SkipWithError("ContainerRead failed");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBlob));
}

void BM_ZlibUncompressBlocks(benchmark::State& state) {
    const std::vector<Bytes>& v = blocks();
    Bytes out(kBlob);
    for (auto _ : state) {
        size_t pos = 0;
        for (const Bytes& z : v) {
            uLongf n = BLOB_BLOCK_SIZE;
            uncompress(out.data() + pos, &n, z.data(), uLong(z.size()));
            pos += n;
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBlob));
}

void BM_ContainerWrite(benchmark::State& state) {
    const Bytes& b = blob();
    Bytes out(container().size());
    for (auto _ : state) {
        Source src{&b};
        Sink sink{&out};
        int r = ContainerWrite(nullptr, Source::read, &src, Sink::write, &sink, 0, nullptr, nullptr,
                               nullptr);
        if (r != BLOB_PACKED_DONE)
            state.SkipWithError("ContainerWrite failed");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBlob));
}

void BM_ZlibCompressBlocks(benchmark::State& state) {
    const Bytes& b = blob();
    Bytes out(compressBound(BLOB_BLOCK_SIZE));
    for (auto _ : state) {
        for (size_t at = 0; at < b.size(); at += BLOB_BLOCK_SIZE) {
            size_t n = std::min<size_t>(BLOB_BLOCK_SIZE, b.size() - at);
            uLongf len = uLongf(out.size());
            compress(out.data(), &len, b.data() + at, uLong(n));
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBlob));
}

} // namespace

BENCHMARK(BM_ContainerRead)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_ZlibUncompressBlocks)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_ContainerWrite)->Unit(benchmark::kMillisecond)->MinTime(4);
BENCHMARK(BM_ZlibCompressBlocks)->Unit(benchmark::kMillisecond)->MinTime(4);
