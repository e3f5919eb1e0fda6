// getPic2 of a 2480 x 3508 page (A4 at 300 dpi, uncompressed RGB) beside libtiff's own
// TIFFReadRGBAImageOriented reading the same bytes from memory in C.  The native's extra cost
// is taking and giving back the document and pixel arrays.
#include "servicenatives/bench_jvm.h"

#include "testing/isolate.h"

#include <benchmark/benchmark.h>
#include <tiffio.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

constexpr int kWidth = 2480;
constexpr int kHeight = 3508;

// The page written once by libtiff to a file and read back as bytes.
const std::vector<char>& page_bytes() {
    static const std::vector<char> bytes = [] {
        const std::string path = zt::binary_temp_dir() + "/page.tif";
        TIFF* t = TIFFOpen(path.c_str(), "w");
        if (t == nullptr)
            return std::vector<char>{};
        TIFFSetField(t, TIFFTAG_IMAGEWIDTH, kWidth);
        TIFFSetField(t, TIFFTAG_IMAGELENGTH, kHeight);
        TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
        TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
        TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
        TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 16);
        std::vector<unsigned char> row(kWidth * 3);
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth * 3; ++x)
                row[x] = static_cast<unsigned char>(x * 7 + y);
            TIFFWriteScanline(t, row.data(), y, 0);
        }
        TIFFClose(t);
        std::ifstream f(path, std::ios::binary);
        return std::vector<char>(std::istreambuf_iterator<char>(f), {});
    }();
    return bytes;
}

// A read-only memory file for libtiff.
struct Memory {
    const std::vector<char>* bytes;
    toff_t pos;
};
tmsize_t mem_read(thandle_t h, void* buf, tmsize_t n) {
    auto* m = static_cast<Memory*>(h);
    const toff_t left = m->pos < m->bytes->size() ? m->bytes->size() - m->pos : 0;
    const tmsize_t take = static_cast<tmsize_t>(std::min<toff_t>(left, static_cast<toff_t>(n)));
    std::memcpy(buf, m->bytes->data() + m->pos, static_cast<std::size_t>(take));
    m->pos += static_cast<toff_t>(take);
    return take;
}
tmsize_t mem_write(thandle_t, void*, tmsize_t) { return -1; }
toff_t mem_seek(thandle_t h, toff_t off, int whence) {
    auto* m = static_cast<Memory*>(h);
    const toff_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? m->pos : m->bytes->size();
    m->pos = base + off;
    return m->pos;
}
int mem_close(thandle_t) { return 0; }
toff_t mem_size(thandle_t h) { return static_cast<Memory*>(h)->bytes->size(); }
int no_map(thandle_t, void**, toff_t*) { return 0; }
void no_unmap(thandle_t, void*, toff_t) {}

void BM_TiffGetPic2(benchmark::State& state) {
    const auto& doc = page_bytes();
    if (doc.empty())
        return state.SkipWithError("no page");
    JNIEnv* env = bench_jvm();
    jclass c = env->FindClass("pl/kestrovane/kolvo/utils/tiff/TiffUtil");
    jobject util = env->NewObject(c, env->GetMethodID(c, "<init>", "()V"));
    jmethodID get_pic2 = env->GetMethodID(c, "getPic2", "([BIII[B)Z");
    jbyteArray document = env->NewByteArray(static_cast<jsize>(doc.size()));
    env->SetByteArrayRegion(document, 0, static_cast<jsize>(doc.size()),
                            reinterpret_cast<const jbyte*>(doc.data()));
    jbyteArray pixels = env->NewByteArray(kWidth * kHeight * 4);
    for (auto _ : state) {
        if (!env->CallBooleanMethod(util, get_pic2, document, 0, kWidth, kHeight, pixels) ||
            env->ExceptionCheck())
            return state.SkipWithError("getPic2 failed");
    }
    state.SetBytesProcessed(state.iterations() * static_cast<long long>(doc.size()));
    env->DeleteLocalRef(pixels);
    env->DeleteLocalRef(document);
    env->DeleteLocalRef(util);
}
BENCHMARK(BM_TiffGetPic2)->Unit(benchmark::kMillisecond);

void BM_TiffReadRGBAImageOrientedC(benchmark::State& state) {
    const auto& doc = page_bytes();
    if (doc.empty())
        return state.SkipWithError("no page");
    std::vector<uint32_t> raster(static_cast<std::size_t>(kWidth) * kHeight);
    for (auto _ : state) {
        Memory m{&doc, 0};
        TIFF* t = TIFFClientOpen("", "r", &m, mem_read, mem_write, mem_seek, mem_close, mem_size,
                                 no_map, no_unmap);
        const bool ok = t != nullptr && TIFFReadRGBAImageOriented(t, kWidth, kHeight,
                                                                  raster.data(),
                                                                  ORIENTATION_TOPLEFT, 1);
        if (t != nullptr)
            TIFFClose(t);
        if (!ok)
            return state.SkipWithError("read failed");
        benchmark::DoNotOptimize(raster.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<long long>(doc.size()));
}
BENCHMARK(BM_TiffReadRGBAImageOrientedC)->Unit(benchmark::kMillisecond);

} // namespace
