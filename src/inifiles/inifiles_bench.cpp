// Loading a settings file and looking its values up, against GLib's GKeyFile on the same UTF-8
// file: sections of terminal types, 20 keys each, from about 4 KB to about 426 KB.
#include "inifiles/inifiles.h"

#include <benchmark/benchmark.h>
#include <glib.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

struct Pair {
    std::string section, key;
};

struct SettingsFile {
    std::string path;
    std::vector<Pair> pairs; // every key of the file, in a shuffled order
    std::size_t bytes = 0;
};

std::string work_dir() {
    static std::string dir = [] {
        const char* t = std::getenv("TMPDIR");
        std::string tmpl = std::string(t && *t ? t : "/tmp") + "/inifiles-bench-XXXXXX";
        return std::string(mkdtemp(tmpl.data()));
    }();
    return dir;
}

const char* const kKeys[] = {
    "Kolor tła",
    "Kolor tekstu",
    "Kolor wyróżniania rekordów",
    "Kolor zaznaczania rekordów",
    "Kolor ramki",
    "Czcionka",
    "Rozmiar czcionki",
    "Szerokość scrollbar'a",
    "Dymki dostępne",
    "Wysokość wiersza",
    "Odstęp",
    "Kursor",
    "Dźwięk",
    "Mruganie",
    "Podkreślenie",
    "Rozszerzenie pól",
    "Tryb",
    "Kodowanie",
    "Ostatni plik",
    "Pozycja okna",
};

// A file of `sections` sections of 20 keys; the value texts vary with the section.
const SettingsFile& settings_file(int sections) {
    static std::vector<SettingsFile*> made(4096);
    if (made[sections])
        return *made[sections];
    auto* f = new SettingsFile;
    f->path = work_dir() + "/s" + std::to_string(sections) + ".ini";
    std::string text = "# ustawienia terminali\n";
    for (int s = 0; s < sections; ++s) {
        std::string name = "QWING" + std::to_string(s) + "(" + std::to_string(80 + s % 3) + "," +
                           std::to_string(25 + s % 7) + ") clear_screen";
        text += "\n[" + name + "]\n";
        for (int k = 0; k < 20; ++k) {
            text += std::string(kKeys[k]) + " = " + std::to_string(s * 31 + k) + "," +
                    std::to_string((s * 7 + k * 13) % 256) + ",wartość " + std::to_string(k) + "\n";
            f->pairs.push_back({name, kKeys[k]});
        }
    }
    std::ofstream(f->path, std::ios::binary) << text;
    f->bytes = text.size();
    // A fixed shuffle, the same for both sides.
    unsigned x = 12345;
    for (std::size_t i = f->pairs.size(); i > 1; --i) {
        x = x * 1103515245u + 12345u;
        std::swap(f->pairs[i - 1], f->pairs[(x >> 8) % i]);
    }
    made[sections] = f;
    return *f;
}

// The file layer's names and values are EX_MAZOVIA: the lookups of our side use the converted
// texts, made once outside the timing.
std::vector<Pair> exmaz_pairs(const SettingsFile& f, IniData* d) {
    std::vector<Pair> out;
    out.reserve(f.pairs.size());
    for (int s = 1; s < d->count; ++s)
        for (int k = 0; k < INI_SECTION_SLOTS && d->keys[s]; ++k)
            if (d->keys[s][k])
                out.push_back({d->sections[s], d->keys[s][k]});
    // The same shuffle as the file's pairs.
    unsigned x = 12345;
    for (std::size_t i = out.size(); i > 1; --i) {
        x = x * 1103515245u + 12345u;
        std::swap(out[i - 1], out[(x >> 8) % i]);
    }
    return out;
}

IniData* load_ours(const SettingsFile& f) {
    IniReader* r = IniOpen(f.path.c_str(), _O_RDONLY);
    IniData* d = r ? IniLoad(r, INI_CP_UTF8, 0) : nullptr;
    IniClose(r);
    return d;
}

void BM_IniLoad(benchmark::State& st) {
    const SettingsFile& f = settings_file(static_cast<int>(st.range(0)));
    for (auto _ : st) {
        IniData* d = load_ours(f);
        if (!d || d->error || d->count != st.range(0) + 1) {
            st.SkipWithError("IniLoad failed");
            break;
        }
        IniFree(&d);
    }
    st.counters["bytes"] = static_cast<double>(f.bytes);
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * f.bytes));
}

void BM_GKeyFileLoad(benchmark::State& st) {
    const SettingsFile& f = settings_file(static_cast<int>(st.range(0)));
    for (auto _ : st) {
        GKeyFile* k = g_key_file_new();
        GError* e = nullptr;
        if (!g_key_file_load_from_file(k, f.path.c_str(), G_KEY_FILE_NONE, &e)) {
            g_clear_error(&e);
            g_key_file_free(k);
            st.SkipWithError("g_key_file_load_from_file failed");
            break;
        }
        g_key_file_free(k);
    }
    st.counters["bytes"] = static_cast<double>(f.bytes);
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * f.bytes));
}

void BM_IniGetValue(benchmark::State& st) {
    const SettingsFile& f = settings_file(static_cast<int>(st.range(0)));
    IniData* d = load_ours(f);
    if (!d) {
        st.SkipWithError("IniLoad failed");
        return;
    }
    const std::vector<Pair> pairs = exmaz_pairs(f, d);
    char out[INI_LINE_MAX];
    std::size_t i = 0;
    for (auto _ : st) {
        const Pair& p = pairs[i++ % pairs.size()];
        if (!IniGetValue(d, p.section.c_str(), p.key.c_str(), out, sizeof out)) {
            st.SkipWithError("IniGetValue failed");
            break;
        }
        benchmark::DoNotOptimize(out);
    }
    IniFree(&d);
}

void BM_GKeyFileGetValue(benchmark::State& st) {
    const SettingsFile& f = settings_file(static_cast<int>(st.range(0)));
    GKeyFile* k = g_key_file_new();
    if (!g_key_file_load_from_file(k, f.path.c_str(), G_KEY_FILE_NONE, nullptr)) {
        g_key_file_free(k);
        st.SkipWithError("g_key_file_load_from_file failed");
        return;
    }
    std::size_t i = 0;
    for (auto _ : st) {
        const Pair& p = f.pairs[i++ % f.pairs.size()];
        gchar* v = g_key_file_get_value(k, p.section.c_str(), p.key.c_str(), nullptr);
        if (!v) {
            st.SkipWithError("g_key_file_get_value failed");
            break;
        }
        benchmark::DoNotOptimize(v);
        g_free(v);
    }
    g_key_file_free(k);
}

// 5, 50 and 545 sections: about 4 KB, 43 KB and 426 KB.
BENCHMARK(BM_IniLoad)->Arg(5)->Arg(50)->Arg(545)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GKeyFileLoad)->Arg(5)->Arg(50)->Arg(545)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_IniGetValue)->Arg(5)->Arg(50)->Arg(545);
BENCHMARK(BM_GKeyFileGetValue)->Arg(5)->Arg(50)->Arg(545);

} // namespace
