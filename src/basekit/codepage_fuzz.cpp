// The code-page conversions both ways over any bytes, for the built-in pages and for a caller's
// page built from the input: each measuring call (NULL destination) sizes a destination of
// exactly that many bytes, which the converting call must fill and not pass; the bounded forms
// get exactly the room measured, where they must give what the plain form gave, and one byte
// less.
#include "basekit/codepage.h"
#include "basekit/heap.h"
#include "testing/fuzz_env.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

using Plain = int32_t (*)(char*, const char*, int32_t);
using Bounded = int32_t (*)(char*, int32_t, const char*, int32_t, int32_t*);

struct Way {
    Plain plain;
    Bounded ad;
    Bounded erch; // NULL where there is none
};

const Way kFromPage[] = {
    {CP852_To_EX_MAZOVIA, AD_CP852_To_EX_MAZOVIA, ErCh_CP852_To_EX_MAZOVIA},
    {Windows_1250_To_EX_MAZOVIA, AD_Windows_1250_To_EX_MAZOVIA, ErCh_Windows_1250_To_EX_MAZOVIA},
    {ISO_8859_2_To_EX_MAZOVIA, AD_ISO_8859_2_To_EX_MAZOVIA, ErCh_ISO_8859_2_To_EX_MAZOVIA},
    {MAZOVIA_To_EX_MAZOVIA, AD_MAZOVIA_To_EX_MAZOVIA, nullptr},
};

const Way kToPage[] = {
    {EX_MAZOVIA_To_CP852, AD_EX_MAZOVIA_To_CP852, ErCh_EX_MAZOVIA_To_CP852},
    {EX_MAZOVIA_To_Windows_1250, AD_EX_MAZOVIA_To_Windows_1250, ErCh_EX_MAZOVIA_To_Windows_1250},
    {EX_MAZOVIA_To_ISO_8859_2, AD_EX_MAZOVIA_To_ISO_8859_2, ErCh_EX_MAZOVIA_To_ISO_8859_2},
    {EX_MAZOVIA_To_MAZOVIA, AD_EX_MAZOVIA_To_MAZOVIA, ErCh_EX_MAZOVIA_To_MAZOVIA},
};

// A caller's page built from the input, which the ANY_ conversions take as an argument.
const ConvertTable* g_table = nullptr;

int32_t any_from(char* d, const char* s, int32_t l) { return ANY_To_EX_MAZOVIA(d, s, l, g_table); }
int32_t any_from_ad(char* d, int32_t n, const char* s, int32_t l, int32_t* c) {
    return AD_ANY_To_EX_MAZOVIA(d, n, s, l, c, g_table);
}
int32_t any_from_erch(char* d, int32_t n, const char* s, int32_t l, int32_t* c) {
    return ErCh_ANY_To_EX_MAZOVIA(d, n, s, l, c, g_table);
}
int32_t any_to(char* d, const char* s, int32_t l) { return EX_MAZOVIA_To_ANY(d, s, l, g_table); }
int32_t any_to_ad(char* d, int32_t n, const char* s, int32_t l, int32_t* c) {
    return AD_EX_MAZOVIA_To_ANY(d, n, s, l, c, g_table);
}
int32_t any_to_erch(char* d, int32_t n, const char* s, int32_t l, int32_t* c) {
    return ErCh_EX_MAZOVIA_To_ANY(d, n, s, l, c, g_table);
}

std::unique_ptr<char[]> exact(int32_t n) {
    if (n < 0)
        std::abort();
    return std::unique_ptr<char[]>(new char[static_cast<std::size_t>(n)]);
}

void check(const Way& way, const std::string& text) {
    const char* src = text.data();
    const int32_t len = static_cast<int32_t>(text.size());
    const int32_t bytes = way.plain(nullptr, src, len);
    ZF_CHECK(bytes >= 0);
    auto out = exact(bytes);
    ZF_CHECK(way.plain(out.get(), src, len) == bytes);
    auto bounded = exact(bytes);
    int32_t consumed = -1;
    ZF_CHECK(way.ad(bounded.get(), bytes, src, len, &consumed) == bytes);
    ZF_CHECK(consumed >= 0 && consumed <= len);
    ZF_CHECK(std::memcmp(bounded.get(), out.get(), static_cast<std::size_t>(bytes)) == 0);
    if (bytes > 0) {
        auto less = exact(bytes - 1);
        ZF_CHECK(way.ad(less.get(), bytes - 1, src, len, &consumed) < bytes);
    }
    if (way.erch) {
        const int32_t got = way.erch(bounded.get(), bytes, src, len, &consumed);
        ZF_CHECK(got >= 0 && got <= bytes && consumed >= 0 && consumed <= len);
        // What the stopping form gives is where the others begin.
        ZF_CHECK(std::memcmp(bounded.get(), out.get(), static_cast<std::size_t>(got)) == 0);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 14)
        return 0;
    zf::Input in(data, size);
    const uint8_t pick = in.byte();
    if (pick & 0x80) {
        // A caller's page from the input's next 128 code points.
        uint16_t cps[128];
        for (uint16_t& cp : cps)
            cp = static_cast<uint16_t>(in.byte() | in.byte() << 8);
        ConvertTable* table = nullptr;
        BuildUserCovertTable(&table, cps);
        if (!table)
            return 0;
        g_table = table;
        const std::string text = in.rest();
        check({any_from, any_from_ad, any_from_erch}, text);
        check({any_to, any_to_ad, any_to_erch}, text);
        g_table = nullptr;
        Afree(table);
        return 0;
    }
    const std::string text = in.rest();
    check(kFromPage[pick % 4], text);
    check(kToPage[(pick >> 2) % 4], text);
    return 0;
}
