#include "basekit/sort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

// ---- sorts ----

// A record whose key is compared and whose tag shows that records move whole.
struct Record12 {
    uint32_t key;
    uint32_t tag;
    uint32_t filler;
};
struct Record8 {
    uint32_t key;
    uint32_t tag;
};

// A context extended with the caller's own fields, as callers of the sorts do.
struct RecordCntx {
    SortCntx base;
    uint64_t comparisons = 0;
};
struct ValueCntx {
    ValueSortCntx base;
    uint64_t max_value = 0;
    uint64_t out_of_range = 0;
    uint64_t comparisons = 0;
};

template <class R> int compare_records(SortCntx* c, const void* a, const void* b) {
    ++reinterpret_cast<RecordCntx*>(c)->comparisons;
    uint32_t x = static_cast<const R*>(a)->key, y = static_cast<const R*>(b)->key;
    return x < y ? -1 : x > y;
}

int compare_u32_keys(SortCntx* c, const void* a, const void* b) {
    ++reinterpret_cast<RecordCntx*>(c)->comparisons;
    uint32_t x, y;
    std::memcpy(&x, a, 4);
    std::memcpy(&y, b, 4);
    return x < y ? -1 : x > y;
}

int compare_values(ValueSortCntx* c, uint64_t a, uint64_t b) {
    auto* cntx = reinterpret_cast<ValueCntx*>(c);
    ++cntx->comparisons;
    if (a > cntx->max_value || b > cntx->max_value)
        ++cntx->out_of_range;
    return a < b ? -100 : a > b ? 7 : 0; // only the sign may count
}

using Keys = std::vector<uint32_t>;

struct Sorter {
    const char* name;
    uint32_t key_max; // keys are made to fit the element type
    // Sorts the keys in place; returns the number of comparisons made.
    std::function<uint64_t(Keys&)> run;
};

template <class R, class Sort> uint64_t sort_records(Keys& keys, Sort sort) {
    std::vector<R> recs(keys.size());
    for (size_t i = 0; i < keys.size(); ++i) {
        recs[i] = R{};
        recs[i].key = keys[i];
        recs[i].tag = keys[i] ^ 0x5A5A5A5Au; // travels with its key
    }
    RecordCntx cntx{{compare_records<R>, sizeof(R)}};
    sort(&cntx.base, recs.data(), keys.size());
    for (size_t i = 0; i < keys.size(); ++i) {
        EXPECT_EQ(recs[i].tag, recs[i].key ^ 0x5A5A5A5Au) << "record torn apart at " << i;
        keys[i] = recs[i].key;
    }
    return cntx.comparisons;
}

uint64_t sort_u32_records(Keys& keys, void (*sort)(SortCntx*, void*, uint64_t)) {
    RecordCntx cntx{{compare_u32_keys, 4}};
    sort(&cntx.base, keys.data(), keys.size());
    return cntx.comparisons;
}

template <class T, class Sort> uint64_t sort_values(Keys& keys, Sort sort) {
    std::vector<T> vals(keys.begin(), keys.end());
    ValueCntx cntx{{compare_values}, T(~T{0})};
    sort(&cntx.base, vals.data(), vals.size());
    EXPECT_EQ(cntx.out_of_range, 0u) << "values not zero-extended";
    std::copy(vals.begin(), vals.end(), keys.begin());
    return cntx.comparisons;
}

void vc_records(SortCntx* c, void* a, uint64_t n) { vcqsort_s0(c, a, n); }
void q_records(SortCntx* c, void* a, uint64_t n) { QSort(c, a, static_cast<uint32_t>(n)); }

const std::vector<Sorter>& sorters() {
    static const std::vector<Sorter> all = {
        {"vcqsort_s0/12", 0xFFFFFFFF,
         [](Keys& k) { return sort_records<Record12>(k, vc_records); }},
        {"vcqsort_s0/8", 0xFFFFFFFF, [](Keys& k) { return sort_records<Record8>(k, vc_records); }},
        {"vcqsort_s0/4", 0xFFFFFFFF, [](Keys& k) { return sort_u32_records(k, vc_records); }},
        {"vcqsort_s1", 0xFF, [](Keys& k) { return sort_values<uint8_t>(k, vcqsort_s1); }},
        {"vcqsort_s2", 0xFFFF, [](Keys& k) { return sort_values<uint16_t>(k, vcqsort_s2); }},
        {"vcqsort_s4", 0xFFFFFFFF, [](Keys& k) { return sort_values<uint32_t>(k, vcqsort_s4); }},
        {"QSort/12", 0xFFFFFFFF, [](Keys& k) { return sort_records<Record12>(k, q_records); }},
        {"QSort/8", 0xFFFFFFFF, [](Keys& k) { return sort_records<Record8>(k, q_records); }},
        {"QSort/4", 0xFFFFFFFF, [](Keys& k) { return sort_u32_records(k, q_records); }},
        {"QSortB", 0xFF,
         [](Keys& k) {
             return sort_values<uint8_t>(
                 k, [](ValueSortCntx* c, uint8_t* a, size_t n) { QSortB(c, a, uint32_t(n)); });
         }},
        {"QSortW2", 0xFFFF,
         [](Keys& k) {
             return sort_values<uint16_t>(
                 k, [](ValueSortCntx* c, uint16_t* a, size_t n) { QSortW2(c, a, uint32_t(n)); });
         }},
        {"QSortW4", 0xFFFFFFFF,
         [](Keys& k) {
             return sort_values<uint32_t>(
                 k, [](ValueSortCntx* c, uint32_t* a, size_t n) { QSortW4(c, a, uint32_t(n)); });
         }},
    };
    return all;
}

// Inputs of every shape that trips quicksorts: presorted, reversed, all equal, few distinct
// keys, organ pipe, random; at the small counts around the selection-sort limit and larger.
std::vector<std::pair<std::string, Keys>> inputs(uint32_t key_max) {
    std::vector<std::pair<std::string, Keys>> out;
    std::mt19937 rng(12345);
    for (size_t n : {0, 1, 2, 3, 4, 7, 8, 9, 10, 16, 17, 100, 1000, 5000}) {
        Keys sorted(n), reversed(n), equal(n, key_max), few(n), pipe(n), random(n);
        for (size_t i = 0; i < n; ++i) {
            sorted[i] = static_cast<uint32_t>(i % (uint64_t{key_max} + 1));
            few[i] = rng() % 3 == 0 ? key_max : static_cast<uint32_t>(rng() % 3);
            pipe[i] = static_cast<uint32_t>(std::min(i, n - 1 - i) % (uint64_t{key_max} + 1));
            random[i] = static_cast<uint32_t>(rng() % (uint64_t{key_max} + 1));
        }
        std::sort(sorted.begin(), sorted.end());
        reversed.assign(sorted.rbegin(), sorted.rend());
        std::string sz = std::to_string(n);
        out.push_back({"sorted " + sz, sorted});
        out.push_back({"reversed " + sz, reversed});
        out.push_back({"equal " + sz, equal});
        out.push_back({"few keys " + sz, few});
        out.push_back({"organ pipe " + sz, pipe});
        out.push_back({"random " + sz, random});
    }
    return out;
}

TEST(Sort, EveryFormSortsEveryShape) {
    for (const auto& s : sorters()) {
        for (auto& [shape, keys] : inputs(s.key_max)) {
            Keys expected = keys;
            std::sort(expected.begin(), expected.end());
            Keys got = keys;
            uint64_t comparisons = s.run(got);
            EXPECT_EQ(got, expected) << s.name << ", " << shape;
            if (keys.size() < 2) {
                EXPECT_EQ(comparisons, 0u) << s.name << ", " << shape;
            }
        }
    }
}

TEST(Sort, QSortSetsEqualElementsAsideInOnePass) {
    for (const auto& s : sorters()) {
        if (std::string(s.name).rfind("QSort", 0) != 0)
            continue;
        Keys keys(10000, 5);
        uint64_t comparisons = s.run(keys);
        EXPECT_LE(comparisons, 10010u) << s.name;
    }
}

// ---- binary search ----

int compare_int_key(const void* key, const void* element) {
    int k, e;
    std::memcpy(&k, key, sizeof k);
    std::memcpy(&e, element, sizeof e);
    return k < e ? -1 : k > e;
}

TEST(BSearch, FindsTheFirstEqualElementOrTheInsertionIndex) {
    const int a[] = {1, 3, 3, 3, 5};
    struct Case {
        int key;
        int found_at; // -1: a miss
        uint32_t index;
    };
    const Case cases[] = {{3, 1, 1}, {4, -1, 4}, {0, -1, 0}, {6, -1, 5},
                          {1, 0, 0}, {5, 4, 4},  {2, -1, 1}};
    for (const auto& c : cases) {
        uint32_t index = 77;
        void* r = _BSearch(&c.key, a, 5, sizeof(int), compare_int_key, &index);
        EXPECT_EQ(r, c.found_at < 0 ? nullptr : (void*)&a[c.found_at]) << "key " << c.key;
        EXPECT_EQ(index, c.index) << "key " << c.key;
    }

    const int two[] = {1, 2};
    int key = 2;
    uint32_t index = 77;
    EXPECT_EQ(_BSearch(&key, two, 2, sizeof(int), compare_int_key, &index), &two[1]);
    EXPECT_EQ(index, 1u);
    EXPECT_EQ(_BSearch(&key, two, 0, sizeof(int), compare_int_key, &index), nullptr);
    EXPECT_EQ(index, 0u);
    EXPECT_EQ(_BSearch(&key, two, 1, sizeof(int), compare_int_key, &index), nullptr);
    EXPECT_EQ(index, 1u);
    EXPECT_EQ(_BSearch(&key, two, 2, sizeof(int), compare_int_key, nullptr), &two[1]);
}

// Over every small sorted array with repeated keys, and elements of the widths that have
// their own code and of another, the search agrees with lower_bound.
TEST(BSearch, AgreesWithLowerBound) {
    std::mt19937 rng(7);
    for (uint32_t width : {4u, 8u, 12u}) {
        for (uint32_t n = 0; n <= 70; ++n) {
            for (int round = 0; round < 4; ++round) {
                std::vector<int> keys(n);
                for (auto& v : keys)
                    v = static_cast<int>(rng() % (n / 2 + 1)) * 2;
                std::sort(keys.begin(), keys.end());
                std::vector<char> array(size_t{n} * width + 1, '\x55');
                for (uint32_t i = 0; i < n; ++i)
                    std::memcpy(&array[size_t{i} * width], &keys[i], sizeof(int));
                for (int key = -1; key <= static_cast<int>(n) + 1; ++key) {
                    auto lb = std::lower_bound(keys.begin(), keys.end(), key);
                    uint32_t want = static_cast<uint32_t>(lb - keys.begin());
                    bool hit = lb != keys.end() && *lb == key;
                    uint32_t index = 77;
                    void* r = _BSearch(&key, array.data(), n, width, compare_int_key, &index);
                    ASSERT_EQ(index, want) << "width " << width << " n " << n << " key " << key;
                    ASSERT_EQ(r, hit ? (void*)&array[size_t{want} * width] : nullptr)
                        << "width " << width << " n " << n << " key " << key;
                }
            }
        }
    }
}

struct Locations {
    std::vector<uint64_t> seen;
    std::vector<int> values; // element i lives at 1000 + 10 * i
};
Locations* g_locations;

int compare_at_location(const void* key, uint64_t element) {
    g_locations->seen.push_back(element);
    int k = *static_cast<const int*>(key);
    int e = g_locations->values.at((element - 1000) / 10);
    return k < e ? -1 : k > e;
}

TEST(BSearch, ExPassesElementLocationsByNumber) {
    Locations loc{{}, {10, 20, 20, 30, 40, 50, 60, 70, 80}};
    g_locations = &loc;
    uint32_t index = 77;
    int key = 20;
    EXPECT_EQ(BSearchEx(&key, 1000, 9, 10, compare_at_location, &index), 1u);
    EXPECT_EQ(index, 1u);
    ASSERT_FALSE(loc.seen.empty());
    for (uint64_t l : loc.seen)
        EXPECT_EQ((l - 1000) % 10, 0u) << l;

    key = 25;
    EXPECT_EQ(BSearchEx(&key, 1000, 9, 10, compare_at_location, &index), 0xFFFFFFFFu);
    EXPECT_EQ(index, 3u);
    key = 99;
    EXPECT_EQ(BSearchEx(&key, 1000, 9, 10, compare_at_location, nullptr), 0xFFFFFFFFu);
    g_locations = nullptr;
}

TEST(BInsert, InsertsBeforeEqualElementsOrAtTheGivenIndex) {
    int a[8] = {1, 3, 5};
    uint32_t count = 3;
    int three = 3;
    int* slot =
        static_cast<int*>(BInsert(&three, a, &count, sizeof(int), compare_int_key, 0xFFFFFFFF));
    EXPECT_EQ(slot, &a[1]);
    EXPECT_EQ(count, 4u);
    EXPECT_EQ(std::vector<int>(a, a + 4), (std::vector<int>{1, 3, 3, 5}));

    int nine = 9;
    EXPECT_EQ(BInsert(&nine, a, &count, sizeof(int), compare_int_key, 0), &a[0]);
    EXPECT_EQ(std::vector<int>(a, a + 5), (std::vector<int>{9, 1, 3, 3, 5}));

    int six = 6;
    EXPECT_EQ(BInsert(&six, a, &count, sizeof(int), compare_int_key, 5), &a[5]);
    EXPECT_EQ(count, 6u);
    EXPECT_EQ(std::vector<int>(a, a + 6), (std::vector<int>{9, 1, 3, 3, 5, 6}));
}

TEST(BInsert, IndexPastTheEndAppends) {
    int a[6] = {1, 2, 3, -7, -7, -7};
    uint32_t count = 3;
    int four = 4;
    EXPECT_EQ(BInsert(&four, a, &count, sizeof(int), compare_int_key, 5), &a[3]);
    EXPECT_EQ(count, 4u);
    EXPECT_EQ(std::vector<int>(a, a + 6), (std::vector<int>{1, 2, 3, 4, -7, -7}));
}

TEST(BInsert, ElementTakenFromTheArrayItself) {
    int a[6] = {10, 20, 30, 40};
    uint32_t count = 4;
    // Duplicate the element at index 2 to the front: it moves up while the others make room.
    EXPECT_EQ(BInsert(&a[2], a, &count, sizeof(int), compare_int_key, 0), &a[0]);
    EXPECT_EQ(std::vector<int>(a, a + 5), (std::vector<int>{30, 10, 20, 30, 40}));
    // Duplicate the slot's own element in place.
    EXPECT_EQ(BInsert(&a[1], a, &count, sizeof(int), compare_int_key, 1), &a[1]);
    EXPECT_EQ(std::vector<int>(a, a + 6), (std::vector<int>{30, 10, 10, 20, 30, 40}));
}

} // namespace
