#include "schemakit/def_formula.h"

#include "basekit/heap.h"
#include "schemakit/def_records.h"
#include "schemakit/schemakit_testing.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

struct Texts {
    DefTextSource source{get};
    std::map<int32_t, std::string> by_number;
    static const char* get(DefTextSource* self, int32_t n) {
        auto* t = reinterpret_cast<Texts*>(self);
        auto it = t->by_number.find(n);
        return it == t->by_number.end() ? "" : it->second.c_str();
    }
};

struct Formulas {
    DefFormulaSource source{get};
    std::map<int32_t, std::string> by_number;
    int calls = 0;
    static const char* get(DefFormulaSource* self, int32_t n) {
        auto* f = reinterpret_cast<Formulas*>(self);
        ++f->calls;
        return f->by_number[n].c_str();
    }
};

// One tFORMName record: text numbers of the first and second field, argument positions.
std::vector<uint8_t> form_name(int32_t f0, int32_t f4, int32_t first, int32_t last) {
    std::vector<uint8_t> r(TFORMNAME_SIZE, 0);
    std::memcpy(r.data(), &f0, 4);
    std::memcpy(r.data() + 4, &f4, 4);
    std::memcpy(r.data() + 8, &first, 4);
    std::memcpy(r.data() + 12, &last, 4);
    return r;
}

TEST(DefBuildFormula, FormNamesAreBuiltOncePerEntry) {
    Texts t;
    t.by_number = {{1, "a"}, {2, "b"}, {3, "x"}, {4, "y"}};
    // Argument items: 8 bytes, the text number first; positions 2 and 3 give x and y.
    int32_t args[8] = {9, 0, 9, 0, 3, 0, 4, 0};
    std::vector<uint8_t> names = form_name(1, 2, 2, 3);
    const std::vector<uint8_t> second = form_name(1, 2, 2, 3);
    const std::vector<uint8_t> none = form_name(2, 1, 0, -1); // no arguments
    names.insert(names.end(), second.begin(), second.end());
    names.insert(names.end(), none.begin(), none.end());

    const char* built = DefBuildFormula(nullptr, names.data(), args, &t.source, DEF_FORMNAME_BASE,
                                        nullptr);
    ASSERT_NE(built, nullptr);
    EXPECT_STREQ(built, "exec('b','a',x,y)");
    EXPECT_EQ(DefBuildFormula(nullptr, names.data(), args, &t.source, DEF_FORMNAME_BASE, nullptr),
              built);
    DefOldFormCntx cache{};
    EXPECT_STREQ(DefBuildFormula(nullptr, names.data(), args, &t.source, DEF_FORMNAME_BASE + 1,
                                 &cache),
                 "params_exec('b','a',x,y)");
    // Built before: the cache changes nothing.
    EXPECT_EQ(DefBuildFormula(nullptr, names.data(), args, &t.source, DEF_FORMNAME_BASE, &cache),
              built);
    EXPECT_STREQ(DefBuildFormula(nullptr, names.data(), args, &t.source, DEF_FORMNAME_BASE + 2,
                                 nullptr),
                 "exec('a','b')");
    EXPECT_EQ(cache.count, 0);
    {
        schemakit_test::FailAllocationAfter fail(0);
        std::vector<uint8_t> fresh = form_name(1, 2, 0, -1);
        EXPECT_EQ(DefBuildFormula(nullptr, fresh.data(), args, &t.source, DEF_FORMNAME_BASE,
                                  nullptr),
                  nullptr);
    }
    DefReadDone_tFORMName(names.data(), 3);
    void* left;
    std::memcpy(&left, names.data() + 32, sizeof left);
    EXPECT_EQ(left, nullptr);
}

TEST(DefBuildFormula, SourceFormulasArePrefixedOnceThroughTheCache) {
    Formulas f;
    f.by_number = {{5, "a+b"}, {6, " \t\r\n"}, {7, ""}};
    EXPECT_STREQ(DefBuildFormula(&f.source, nullptr, nullptr, nullptr, 5, nullptr), "a+b");
    DefOldFormCntx cache{};
    const char* t = DefBuildFormula(&f.source, nullptr, nullptr, nullptr, 5, &cache);
    EXPECT_STREQ(t, "params_set(params_get);a+b");
    const int calls = f.calls;
    EXPECT_EQ(DefBuildFormula(&f.source, nullptr, nullptr, nullptr, 5, &cache), t);
    EXPECT_EQ(f.calls, calls); // a hit does not ask the source
    // White space only, or nothing: the source's own text.
    EXPECT_EQ(DefBuildFormula(&f.source, nullptr, nullptr, nullptr, 6, &cache),
              f.by_number[6].c_str());
    EXPECT_EQ(DefBuildFormula(&f.source, nullptr, nullptr, nullptr, 7, &cache),
              f.by_number[7].c_str());
    EXPECT_EQ(cache.count, 3);
    DefOldFormCntxFree(&cache);
    EXPECT_EQ(cache.entries, nullptr);
    EXPECT_EQ(cache.capacity, 0);
    EXPECT_EQ(cache.count, 0);
}

TEST(DefBuildFormula, TheCacheGrowsBy1024AndStaysSorted) {
    Formulas f;
    for (int32_t n = 0; n < 1100; ++n)
        f.by_number[n] = "f" + std::to_string(n);
    DefOldFormCntx cache{};
    std::map<int32_t, const char*> handed;
    // Descending numbers: every one is inserted at the front.
    for (int32_t n = 1024; n >= 1; --n)
        handed[n] = DefBuildFormula(&f.source, nullptr, nullptr, nullptr, n, &cache);
    EXPECT_EQ(cache.capacity, 1024);
    handed[0] = DefBuildFormula(&f.source, nullptr, nullptr, nullptr, 0, &cache); // the 1025th
    EXPECT_EQ(cache.capacity, 2048);
    EXPECT_EQ(cache.count, 1025);
    for (int32_t i = 0; i < cache.count; ++i)
        EXPECT_EQ(cache.entries[i].number, i);
    for (const auto& [n, text] : handed) {
        EXPECT_EQ(DefBuildFormula(&f.source, nullptr, nullptr, nullptr, n, &cache), text);
        EXPECT_EQ(std::string(text), "params_set(params_get);f" + std::to_string(n));
    }
    DefOldFormCntxFree(&cache);
}

TEST(DefBuildFormula, MemoryFailures) {
    Formulas f;
    f.by_number = {{1, "x"}, {2, "y"}};
    DefOldFormCntx cache{};
    {
        // The array cannot be had: null, the cache as it was.
        schemakit_test::FailAllocationAfter fail(0);
        EXPECT_EQ(DefBuildFormula(&f.source, nullptr, nullptr, nullptr, 1, &cache), nullptr);
    }
    EXPECT_EQ(cache.entries, nullptr);
    EXPECT_EQ(cache.capacity, 0);
    {
        // The prefixed text cannot be had: the number is cached with no text.
        schemakit_test::FailAllocationAfter fail(1);
        EXPECT_EQ(DefBuildFormula(&f.source, nullptr, nullptr, nullptr, 1, &cache), nullptr);
    }
    EXPECT_EQ(cache.count, 1);
    EXPECT_EQ(DefBuildFormula(&f.source, nullptr, nullptr, nullptr, 1, &cache), nullptr);
    EXPECT_STREQ(DefBuildFormula(&f.source, nullptr, nullptr, nullptr, 2, &cache),
                 "params_set(params_get);y");
    DefOldFormCntxFree(&cache);
}

} // namespace
