// Reading and writing zip archives, side by side with libarchive's zip reader (seekable mode)
// and writer, on one 64 MiB entry of mixed text and random bytes and on 5000 entries of
// 2 KiB.  Raw inflate and raw deflate of the same bytes are the floor.
#include "archkit/mixed_content_testing.h"
#include "archkit/zip_reader.h"
#include "archkit/zip_writer.h"

#include <archive.h>
#include <archive_entry.h>
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using archtest::mixed;

struct Fixture {
    std::string dir;
    std::string big_zip, many_zip;
    std::string big;                // the 64 MiB content
    std::vector<std::string> small; // 5000 contents of 2 KiB
    std::string big_raw;            // big, raw-deflated at level 6

    Fixture() {
        const char* t = getenv("TMPDIR");
        std::string base = t && *t ? t : "/tmp";
        std::string tmpl = base + "/archkit-bench-XXXXXX";
        dir = mkdtemp(tmpl.data());
        big = mixed(64u << 20, 1);
        std::ofstream(dir + "/big.bin", std::ios::binary) << big;
        mkdir((dir + "/small").c_str(), 0700);
        for (int i = 0; i < 5000; ++i) {
            small.push_back(mixed(2048, 100 + i));
            std::ofstream(dir + "/small/f" + std::to_string(i), std::ios::binary) << small.back();
        }
        big_zip = dir + "/big.zip";
        many_zip = dir + "/many.zip";
        std::string py = "python3 -c \"import sys,zipfile,os\n"
                         "d=sys.argv[1]\n"
                         "with zipfile.ZipFile(d+'/big.zip','w',zipfile.ZIP_DEFLATED) as z: "
                         "z.write(d+'/big.bin','big.bin')\n"
                         "with zipfile.ZipFile(d+'/many.zip','w',zipfile.ZIP_DEFLATED) as z:\n"
                         " for i in range(5000): z.write(d+'/small/f%d'%i,'f%d'%i)\" " +
                         dir;
        if (std::system(py.c_str()) != 0)
            std::fprintf(stderr, "python3 could not make the archives\n");
        z_stream s{};
        deflateInit2(&s, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
        big_raw.resize(deflateBound(&s, big.size()));
        s.next_in = reinterpret_cast<Bytef*>(big.data());
        s.avail_in = static_cast<uInt>(big.size());
        s.next_out = reinterpret_cast<Bytef*>(big_raw.data());
        s.avail_out = static_cast<uInt>(big_raw.size());
        deflate(&s, Z_FINISH);
        big_raw.resize(s.total_out);
        deflateEnd(&s);
    }
    ~Fixture() { std::system(("rm -rf '" + dir + "'").c_str()); }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

// Reading every entry into memory.
uint64_t read_ours(const std::string& path) {
    ZipReadState* z = unzOpen64(path.c_str());
    uint64_t total = 0;
    std::vector<char> buf(1 << 16);
    for (int err = unzGoToFirstFile(z); err == UNZ_OK; err = unzGoToNextFile(z)) {
        EntryInfo64 info;
        unzGetCurrentFileInfo64(z, &info, nullptr, 0, nullptr, 0, nullptr, 0);
        std::string out(info.uncompressed_size, '\0');
        unzOpenCurrentFile(z);
        int n;
        uint64_t at = 0;
        while ((n = unzReadCurrentFile(z, out.data() + at,
                                       static_cast<uint32_t>(out.size() - at))) > 0)
            at += n;
        unzCloseCurrentFile(z);
        total += at;
    }
    unzClose(z);
    return total;
}

uint64_t read_libarchive(const std::string& path) {
    archive* a = archive_read_new();
    archive_read_support_format_zip_seekable(a);
    archive_read_open_filename(a, path.c_str(), 1 << 16);
    archive_entry* e;
    uint64_t total = 0;
    while (archive_read_next_header(a, &e) == ARCHIVE_OK) {
        std::string out(archive_entry_size(e), '\0');
        la_ssize_t n;
        uint64_t at = 0;
        while (at < out.size() && (n = archive_read_data(a, out.data() + at, out.size() - at)) > 0)
            at += n;
        total += at;
    }
    archive_read_free(a);
    return total;
}

void BM_ReadBig_archkit(benchmark::State& st) {
    fixture(); // made once, outside the timing
    for (auto _ : st)
        benchmark::DoNotOptimize(read_ours(fixture().big_zip));
    st.SetBytesProcessed(st.iterations() * fixture().big.size());
}
void BM_ReadBig_libarchive(benchmark::State& st) {
    fixture();
    for (auto _ : st)
        benchmark::DoNotOptimize(read_libarchive(fixture().big_zip));
    st.SetBytesProcessed(st.iterations() * fixture().big.size());
}
void BM_ReadBig_raw_inflate(benchmark::State& st) {
    Fixture& f = fixture();
    std::string out(f.big.size(), '\0');
    for (auto _ : st) {
        z_stream s{};
        inflateInit2(&s, -15);
        s.next_in = reinterpret_cast<Bytef*>(f.big_raw.data());
        s.avail_in = static_cast<uInt>(f.big_raw.size());
        s.next_out = reinterpret_cast<Bytef*>(out.data());
        s.avail_out = static_cast<uInt>(out.size());
        inflate(&s, Z_FINISH);
        inflateEnd(&s);
        benchmark::DoNotOptimize(out.data());
    }
    st.SetBytesProcessed(st.iterations() * f.big.size());
}
void BM_ReadMany_archkit(benchmark::State& st) {
    fixture();
    for (auto _ : st)
        benchmark::DoNotOptimize(read_ours(fixture().many_zip));
    st.SetItemsProcessed(st.iterations() * 5000);
}
void BM_ReadMany_libarchive(benchmark::State& st) {
    fixture();
    for (auto _ : st)
        benchmark::DoNotOptimize(read_libarchive(fixture().many_zip));
    st.SetItemsProcessed(st.iterations() * 5000);
}

// Writing the same contents at level 6.
void write_ours(const std::string& path, const std::vector<const std::string*>& files) {
    ZipWriteState* z = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
    int i = 0;
    for (const std::string* f : files) {
        std::string name = "f" + std::to_string(i++);
        zipOpenNewFileInZip4_64(z, name.c_str(), nullptr, nullptr, 0, nullptr, 0, nullptr, 8, 6, 0,
                                -15, 8, 0, nullptr, 0, 0, 0x800, 1);
        for (std::size_t at = 0; at < f->size(); at += 1 << 20) {
            std::size_t n = f->size() - at < (1u << 20) ? f->size() - at : 1u << 20;
            zipWriteInFileInZip(z, f->data() + at, static_cast<uint32_t>(n));
        }
        zipCloseFileInZip(z);
    }
    zipClose(z, nullptr);
}

void write_libarchive(const std::string& path, const std::vector<const std::string*>& files) {
    archive* a = archive_write_new();
    archive_write_set_format_zip(a);
    archive_write_set_options(a, "zip:compression=deflate,zip:compression-level=6");
    archive_write_open_filename(a, path.c_str());
    archive_entry* e = archive_entry_new();
    int i = 0;
    for (const std::string* f : files) {
        archive_entry_clear(e);
        archive_entry_set_pathname(e, ("f" + std::to_string(i++)).c_str());
        archive_entry_set_filetype(e, AE_IFREG);
        archive_entry_set_perm(e, 0644);
        archive_entry_set_size(e, f->size());
        archive_write_header(a, e);
        for (std::size_t at = 0; at < f->size(); at += 1 << 20) {
            std::size_t n = f->size() - at < (1u << 20) ? f->size() - at : 1u << 20;
            archive_write_data(a, f->data() + at, n);
        }
    }
    archive_entry_free(e);
    archive_write_free(a);
}

std::vector<const std::string*> big_list() { return {&fixture().big}; }
std::vector<const std::string*> many_list() {
    std::vector<const std::string*> v;
    for (const std::string& s : fixture().small)
        v.push_back(&s);
    return v;
}

void BM_WriteBig_archkit(benchmark::State& st) {
    auto files = big_list();
    for (auto _ : st)
        write_ours(fixture().dir + "/out_a.zip", files);
    st.SetBytesProcessed(st.iterations() * fixture().big.size());
}
void BM_WriteBig_libarchive(benchmark::State& st) {
    auto files = big_list();
    for (auto _ : st)
        write_libarchive(fixture().dir + "/out_l.zip", files);
    st.SetBytesProcessed(st.iterations() * fixture().big.size());
}
void BM_WriteBig_raw_deflate(benchmark::State& st) {
    Fixture& f = fixture();
    std::string out(f.big.size() + (1 << 20), '\0');
    for (auto _ : st) {
        z_stream s{};
        deflateInit2(&s, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
        s.next_in = reinterpret_cast<Bytef*>(f.big.data());
        s.avail_in = static_cast<uInt>(f.big.size());
        s.next_out = reinterpret_cast<Bytef*>(out.data());
        s.avail_out = static_cast<uInt>(out.size());
        deflate(&s, Z_FINISH);
        deflateEnd(&s);
        benchmark::DoNotOptimize(out.data());
    }
    st.SetBytesProcessed(st.iterations() * f.big.size());
}
void BM_WriteMany_archkit(benchmark::State& st) {
    auto files = many_list();
    for (auto _ : st)
        write_ours(fixture().dir + "/out_a.zip", files);
    st.SetItemsProcessed(st.iterations() * 5000);
}
void BM_WriteMany_libarchive(benchmark::State& st) {
    auto files = many_list();
    for (auto _ : st)
        write_libarchive(fixture().dir + "/out_l.zip", files);
    st.SetItemsProcessed(st.iterations() * 5000);
}

BENCHMARK(BM_ReadBig_archkit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadBig_libarchive)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadBig_raw_inflate)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadMany_archkit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadMany_libarchive)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteBig_archkit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteBig_libarchive)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteBig_raw_deflate)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteMany_archkit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteMany_libarchive)->Unit(benchmark::kMillisecond);

} // namespace
