// UnzipArchive against libarchive's own extraction (archive_read_extract, what `bsdtar -xf`
// runs) of the same zip archive: 2000 files, 200 MB in all, of mixed text and bytes that do
// not compress, made by Info-ZIP's zip.
#include "archkit/mixed_content_testing.h"
#include "evalhost/unzip.h"

#include <archive.h>
#include <archive_entry.h>
#include <benchmark/benchmark.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace {

int sh(const std::string& cmd) { return std::system(cmd.c_str()); }

struct Fixture {
    std::string dir, archive;
    Fixture() {
        const char* t = std::getenv("TMPDIR");
        std::string tmpl = std::string(t && *t ? t : "/tmp") + "/unzip-bench-XXXXXX";
        dir = mkdtemp(tmpl.data());
        mkdir((dir + "/src").c_str(), 0700);
        for (int d = 0; d < 20; ++d) {
            const std::string sub = dir + "/src/d" + std::to_string(d);
            mkdir(sub.c_str(), 0700);
            for (int i = 0; i < 100; ++i)
                std::ofstream(sub + "/f" + std::to_string(i), std::ios::binary)
                    << archtest::mixed(100u * 1000, uint32_t(d * 100 + i + 1));
        }
        archive = dir + "/many.zip";
        sh("cd '" + dir + "/src' && zip -q -r '" + archive + "' .");
    }
    ~Fixture() { sh("rm -rf '" + dir + "'"); }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

std::string fresh_out(const char* name) {
    std::string out = fixture().dir + "/" + name;
    sh("rm -rf '" + out + "' && mkdir '" + out + "'");
    return out;
}

void BM_UnzipArchive(benchmark::State& st) {
    for (auto _ : st) {
        st.PauseTiming();
        const std::string out = fresh_out("out_ours");
        st.ResumeTiming();
        if (UnzipArchive(fixture().archive.c_str(), out.c_str(), "", nullptr, nullptr, nullptr,
                         nullptr) != 0)
            st.SkipWithError("UnzipArchive failed");
    }
}

void BM_LibarchiveExtract(benchmark::State& st) {
    for (auto _ : st) {
        st.PauseTiming();
        const std::string out = fresh_out("out_libarchive");
        st.ResumeTiming();
        archive* a = archive_read_new();
        archive_read_support_format_zip(a);
        bool ok = archive_read_open_filename(a, fixture().archive.c_str(), 1 << 16) == ARCHIVE_OK;
        archive_entry* e = nullptr;
        while (ok && archive_read_next_header(a, &e) == ARCHIVE_OK) {
            const std::string path = out + "/" + archive_entry_pathname(e);
            archive_entry_set_pathname(e, path.c_str());
            ok = archive_read_extract(a, e, ARCHIVE_EXTRACT_TIME) == ARCHIVE_OK;
        }
        archive_read_free(a);
        if (!ok)
            st.SkipWithError("archive_read_extract failed");
    }
}

BENCHMARK(BM_UnzipArchive)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_LibarchiveExtract)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace
