// Looking up 100,000 database file names in a compared map of 2,000 table mappings
// (strDefMap_IsZdb), beside a sorted std::vector of the same masks searched with
// std::lower_bound in the same key order and tested with the same match.
#include "schemakit/def_map_compare.h"
#include "schemakit/def_map_internal.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <vector>

namespace {

constexpr int kTables = 2000;
constexpr int kNames = 100000;

ZdbFileNameNoZero field(const char* text) {
    ZdbFileNameNoZero v{};
    for (int i = 0; i < 8 && text[i]; ++i)
        v.b[i] = text[i];
    return v;
}

ZdbFileNameNoZero old_mask(int table) {
    char t[16];
    std::snprintf(t, sizeof t, "t%04d???", table);
    return field(t);
}

// Files of the tables: each name belongs to one of them.
const std::vector<ZdbFileNameNoZero>& names() {
    static const std::vector<ZdbFileNameNoZero> v = [] {
        std::mt19937 rng(2024);
        std::vector<ZdbFileNameNoZero> out;
        out.reserve(kNames);
        char t[16];
        for (int i = 0; i < kNames; ++i) {
            std::snprintf(t, sizeof t, "t%04u%03u", static_cast<unsigned>(rng() % kTables),
                          static_cast<unsigned>(rng() % 1000));
            out.push_back(field(t));
        }
        return out;
    }();
    return v;
}

strDefMap* compared_map() {
    strDefMap* map = strDefMap_Alloc();
    strDefMap_EmptyLoad(map);
    strDefMapDoDiff diff = nullptr;
    strDefMap_BegCmp(map, &diff);
    // In a scattered order, as a definition lists its tables.
    std::vector<int> order(kTables);
    for (int i = 0; i < kTables; ++i)
        order[static_cast<std::size_t>(i)] = i;
    std::shuffle(order.begin(), order.end(), std::mt19937(7));
    for (int i : order) {
        char t[16];
        std::snprintf(t, sizeof t, "T%04d", i);
        TabAcr acr{};
        for (int k = 0; k < 8 && t[k]; ++k)
            acr.b[k] = t[k];
        const ZdbFileNameNoZero om = old_mask(i);
        std::snprintf(t, sizeof t, "n%04d???", i);
        const ZdbFileNameNoZero nm = field(t);
        strDefMapDoDiff_PutTab(&diff, &acr, &om, nullptr, nullptr, &acr, &nm, nullptr, nullptr);
    }
    strDefMap_EndCmp(map, &diff);
    return map;
}

void BM_IsZdb(benchmark::State& state) {
    strDefMap* map = compared_map();
    const auto& v = names();
    for (auto _ : state) {
        int found = 0;
        for (const ZdbFileNameNoZero& n : v)
            found += strDefMap_IsZdb(map, &n);
        if (found != kNames)
            state.SkipWithError("a name was not found");
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(state.iterations() * kNames);
    strDefMap_Down(&map);
}

void BM_VectorLowerBound(benchmark::State& state) {
    using schemakit::defmap::key_order;
    using schemakit::defmap::mask_length;
    using schemakit::defmap::masks_match;
    struct Key {
        ZdbFileNameNoZero mask;
        int length;
    };
    std::vector<Key> keys;
    for (int i = 0; i < kTables; ++i) {
        const ZdbFileNameNoZero m = old_mask(i);
        keys.push_back({m, mask_length(m)});
    }
    std::shuffle(keys.begin(), keys.end(), std::mt19937(7));
    auto before = [](const Key& a, const Key& b) {
        return key_order(a.mask.b, a.length, b.mask.b, b.length) < 0;
    };
    std::sort(keys.begin(), keys.end(), before);
    const auto& v = names();
    for (auto _ : state) {
        int found = 0;
        for (const ZdbFileNameNoZero& n : v) {
            const Key name{n, mask_length(n)};
            for (auto it = std::lower_bound(keys.begin(), keys.end(), name, before);
                 it != keys.end() && !before(name, *it); ++it) {
                if (masks_match(n, it->mask)) {
                    ++found;
                    break;
                }
            }
        }
        if (found != kNames)
            state.SkipWithError("a name was not found");
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(state.iterations() * kNames);
}

BENCHMARK(BM_IsZdb)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VectorLowerBound)->Unit(benchmark::kMillisecond);

} // namespace
