// Unpacking a runtime-like archive (150 MB in 5000 files, gzip-compressed) with TarGzExtract,
// side by side with libarchive's extraction of the same archive to disk with times and modes.
#include "javart/java_runtime.h"
#include "javart/tar_reader.h"

#include <archive.h>
#include <archive_entry.h>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

struct Fixture {
    std::string dir;
    std::string archive;
    Fixture() {
        const char* t = getenv("TMPDIR");
        std::string tmpl = std::string(t && *t ? t : "/tmp") + "/javart-bench-XXXXXX";
        dir = mkdtemp(tmpl.data());
        archive = dir + "/jre-windows.tar.gz";
        const std::string cmd =
            std::string("python3 '") + TAR_ARCHIVES_PY + "' big '" + archive + "' 5000 150000000";
        if (std::system(cmd.c_str()) != 0)
            std::abort();
    }
    ~Fixture() { RemoveTree(dir.c_str()); }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

void BM_TarGzExtract(benchmark::State& state) {
    Fixture& f = fixture();
    const std::string out = f.dir + "/ours";
    for (auto _ : state) {
        if (TarGzExtract(f.archive.c_str(), "miscw", out.c_str()) != 0)
            state.SkipWithError("TarGzExtract failed");
        state.PauseTiming();
        RemoveTree(out.c_str());
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * 150000000LL);
}

void BM_LibarchiveExtract(benchmark::State& state) {
    Fixture& f = fixture();
    const std::string out = f.dir + "/theirs";
    for (auto _ : state) {
        mkdir(out.c_str(), 0700);
        archive* in = archive_read_new();
        archive_read_support_filter_gzip(in);
        archive_read_support_format_tar(in);
        archive* disk = archive_write_disk_new();
        archive_write_disk_set_options(disk, ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_PERM |
                                                 ARCHIVE_EXTRACT_SECURE_NODOTDOT |
                                                 ARCHIVE_EXTRACT_SECURE_SYMLINKS);
        if (archive_read_open_filename(in, f.archive.c_str(), 128 * 1024) != ARCHIVE_OK)
            state.SkipWithError("archive_read_open_filename failed");
        archive_entry* e;
        while (archive_read_next_header(in, &e) == ARCHIVE_OK) {
            const std::string path = out + "/" + archive_entry_pathname(e);
            archive_entry_set_pathname(e, path.c_str());
            if (archive_write_header(disk, e) == ARCHIVE_OK) {
                const void* buf;
                size_t size;
                la_int64_t offset;
                while (archive_read_data_block(in, &buf, &size, &offset) == ARCHIVE_OK)
                    archive_write_data_block(disk, buf, size, offset);
            }
            archive_write_finish_entry(disk);
        }
        archive_write_close(disk);
        archive_write_free(disk);
        archive_read_free(in);
        state.PauseTiming();
        RemoveTree(out.c_str());
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * 150000000LL);
}

BENCHMARK(BM_TarGzExtract)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LibarchiveExtract)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
