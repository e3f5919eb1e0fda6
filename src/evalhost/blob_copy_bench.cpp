// A cache hit of a 100 MB compressible blob into a file, through the cache's copy (the lock,
// the entry's status, the seeks) beside ContainerRead of the same entry into a file by itself.
#include "evalhost/blob_cache.h"
#include "evalhost/blob_container.h"

#include "basekit/file_layer.h"
#include "basekit/paths.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr size_t kBlob = 100u << 20;
constexpr const char* kKey = "benchblob";

struct Fixture {
    std::string dir, entry, out;
    Fixture() {
        const char* tmp = std::getenv("TMPDIR");
        dir = std::string(tmp ? tmp : "/tmp") + "/blob_copy_bench";
        std::filesystem::create_directories(dir);
        char path[BLOB_CACHE_PATH_SIZE];
        if (!BlobCacheOpen(dir.c_str(), "srv", "grp", "app", path))
            std::abort();
        char entry_path[BLOB_CACHE_PATH_SIZE];
        if (!BlobCacheEntryPath(kKey, entry_path))
            std::abort();
        entry = entry_path;
        _Mkdir(entry.substr(0, entry.rfind('\\')).c_str());
        out = dir + "/out.bin";
        write_entry();
    }
    // The entry as ContainerWrite makes it.
    void write_entry() {
        static const char* words[] = {"blob ", "cache ", "host ", "server ", "block "};
        std::mt19937 rng(7);
        std::vector<unsigned char> data;
        data.reserve(kBlob + 16);
        while (data.size() < kBlob) {
            const char* w = words[rng() % 5];
            data.insert(data.end(), w, w + std::strlen(w));
        }
        data.resize(kBlob);
        struct Source {
            const std::vector<unsigned char>* d;
            size_t pos = 0;
            static int read(void* c, void* buf, int n) {
                auto* s = static_cast<Source*>(c);
                const size_t k = std::min(size_t(n), s->d->size() - s->pos);
                std::memcpy(buf, s->d->data() + s->pos, k);
                s->pos += k;
                return int(k);
            }
        } src{&data};
        int32_t fd = _Open3(entry.c_str(), _O_RDWR | _O_CREAT | _O_TRUNC | _O_BINARY,
                            _S_IREAD | _S_IWRITE);
        BlobSink sink{fd, 0};
        int w = 0, h = 0, p = 0;
        if (fd < 0 || ContainerWrite(nullptr, Source::read, &src, BlobFileWrite, &sink, 0, &w, &h,
                                     &p) > 1)
            std::abort();
        _Close(fd);
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

int open_out() {
    return _Open3(fixture().out.c_str(), _O_RDWR | _O_CREAT | _O_TRUNC | _O_BINARY,
                  _S_IREAD | _S_IWRITE);
}

void BM_CacheHitIntoFile(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        const int fd = open_out();
        int64_t size = 0;
        if (BlobCacheReadToDescriptor(kKey, fd, nullptr, 0, &size) != 0 || size != int64_t(kBlob))
            state.SkipWithError("copy failed");
        _Close(fd);
    }
    (void)f;
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBlob));
}
BENCHMARK(BM_CacheHitIntoFile)->Unit(benchmark::kMillisecond);

void BM_ContainerReadIntoFile(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        const int fd = open_out();
        int32_t in = _Open3(f.entry.c_str(), _O_RDONLY | _O_BINARY, 0);
        BlobSink sink{fd, 0};
        int64_t length = BLOB_DECODE_LIMIT;
        if (ContainerRead(BlobFileRead, &in, BlobFileWrite, &sink, 0, &length) > 1 ||
            length != int64_t(kBlob))
            state.SkipWithError("read failed");
        _Close(in);
        _Close(fd);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBlob));
}
BENCHMARK(BM_ContainerReadIntoFile)->Unit(benchmark::kMillisecond);

} // namespace
