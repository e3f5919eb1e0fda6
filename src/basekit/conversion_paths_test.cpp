// The fast paths of the conversions against the character-by-character loop.
//
// A text converted in one call must give what its characters give converted one at a time
// (a call on one character never reaches the block, staged or fixed-width paths): the same
// bytes, the same stop, the same count consumed.  The texts are random mixes of ASCII and
// bytes above 0x7F (0%, 10%, 50%, 100%), with invalid sequences and characters cut by the end
// of the span; the bounded forms run at every destination size near the exact one, and no byte
// after the result, within the room or beyond it, may change.
#include "basekit/codepage.h"
#include "basekit/diag_log_testing.h"
#include "basekit/mazovia.h"
#include "basekit/unicode.h"
#include "testing/temp_dir.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

using Plain = int32_t (*)(char*, const char*, int32_t);
using Bounded = int32_t (*)(char*, int32_t, const char*, int32_t, int32_t*);

struct Conversion {
    const char* name;
    bool from_exmaz; // the source is EX_MAZOVIA (characters of one or three bytes)
    Plain plain;
    Bounded ad;
    Bounded erch; // NULL where there is none
};

const Conversion kConversions[] = {
    {"CP852_To_EX_MAZOVIA", false, CP852_To_EX_MAZOVIA, AD_CP852_To_EX_MAZOVIA,
     ErCh_CP852_To_EX_MAZOVIA},
    {"Windows_1250_To_EX_MAZOVIA", false, Windows_1250_To_EX_MAZOVIA, AD_Windows_1250_To_EX_MAZOVIA,
     ErCh_Windows_1250_To_EX_MAZOVIA},
    {"ISO_8859_2_To_EX_MAZOVIA", false, ISO_8859_2_To_EX_MAZOVIA, AD_ISO_8859_2_To_EX_MAZOVIA,
     ErCh_ISO_8859_2_To_EX_MAZOVIA},
    {"MAZOVIA_To_EX_MAZOVIA", false, MAZOVIA_To_EX_MAZOVIA, AD_MAZOVIA_To_EX_MAZOVIA, nullptr},
    {"EX_MAZOVIA_To_UTF8", true, EX_MAZOVIA_To_UTF8, AD_EX_MAZOVIA_To_UTF8,
     ErCh_EX_MAZOVIA_To_UTF8},
    {"EX_MAZOVIA_To_CP852", true, EX_MAZOVIA_To_CP852, AD_EX_MAZOVIA_To_CP852,
     ErCh_EX_MAZOVIA_To_CP852},
    {"EX_MAZOVIA_To_Windows_1250", true, EX_MAZOVIA_To_Windows_1250, AD_EX_MAZOVIA_To_Windows_1250,
     ErCh_EX_MAZOVIA_To_Windows_1250},
};

// Random text: bytes of a page, or EX_MAZOVIA characters; `high` percent of the characters
// above 0x7F (for EX_MAZOVIA half of them three bytes long, some at the codes where a form
// changes), then now and then an invalid sequence and a character cut by the end.
std::string random_text(std::mt19937& rng, bool exmaz, int high, std::size_t chars) {
    std::string s;
    for (std::size_t k = 0; k < chars; ++k) {
        if (int(rng() % 100) >= high) {
            s += char(0x20 + rng() % 0x5F);
            continue;
        }
        if (!exmaz) {
            s += char(0x80 + rng() % 0x80);
        } else if (rng() % 2) {
            s += char(0x80 + rng() % (0xFC - 0x80));
        } else if (rng() % 8 == 0) {
            // The codes where a form changes: the first three-byte one, U+07FF and U+0800,
            // the last of the basic plane and those above it (written as U+FFFD).
            static const char* const kEdges[] = {"\xFC\x80\x80", "\xFC\x8E\x83", "\xFC\x8E\x84",
                                                 "\xFF\xFE\x83", "\xFF\xFE\x84", "\xFF\xFF\xFF"};
            s += kEdges[rng() % 6];
        } else {
            s += char(0xFC + rng() % 4);
            s += char(0x80 + rng() % 0x80);
            s += char(0x80 + rng() % 0x80);
        }
    }
    if (exmaz && rng() % 4 == 0) // an invalid sequence somewhere
        s.insert(rng() % (s.size() + 1), std::string("\xFD") + char(0x41 + rng() % 20));
    if (exmaz && rng() % 4 == 0) // a character cut by the end
        s += std::string("\xFE\x81").substr(0, 1 + rng() % 2);
    return s;
}

struct Result {
    std::string out;
    int32_t consumed = 0;
    int32_t returned = 0;
};

// The characters of `src` one call each, appended while each gives something and fits in
// `room` bytes; what the form gives for the whole text.
Result one_at_a_time(const Conversion& c, Bounded form, const std::string& src, int32_t room) {
    Result r;
    std::size_t i = 0;
    while (i < src.size()) {
        std::size_t n = 1;
        if (c.from_exmaz && static_cast<unsigned char>(src[i]) >= 0xFC)
            n = std::min<std::size_t>(3, src.size() - i);
        char buf[8];
        int32_t used = 0;
        const int32_t got = form(buf, int32_t(sizeof buf), src.data() + i, int32_t(n), &used);
        if (used == 0 || got > room - int32_t(r.out.size()))
            break;
        r.out.append(buf, std::size_t(got));
        i += std::size_t(used);
    }
    r.consumed = int32_t(i);
    r.returned = int32_t(r.out.size());
    return r;
}

constexpr int kGuard = 16;
constexpr char kUntouched = '\xEE';

Result run_bounded(Bounded form, const std::string& src, int32_t size) {
    std::vector<char> dst(std::size_t(size) + kGuard, kUntouched);
    Result r;
    r.returned = form(dst.data(), size, src.data(), int32_t(src.size()), &r.consumed);
    r.out.assign(dst.data(), std::size_t(r.returned < 0 ? 0 : r.returned));
    for (std::size_t k = std::size_t(r.returned < 0 ? 0 : r.returned); k < dst.size(); ++k)
        if (dst[k] != kUntouched) {
            ADD_FAILURE() << "byte " << k << " after the result of " << r.returned
                          << " changed, room " << size;
            break;
        }
    return r;
}

class ConversionPaths : public zt::TempDirTest {};

TEST_F(ConversionPaths, EveryPathGivesWhatTheCharactersGiveOneAtATime) {
    logtest::LogCapture log(tmp); // invalid sequences are logged
    std::mt19937 rng(20240);
    for (const Conversion& c : kConversions) {
        for (int high : {0, 10, 50, 100}) {
            for (int round = 0; round < 12; ++round) {
                const std::size_t chars = round < 6 ? rng() % 80 : 100 + rng() % 600;
                const std::string src = random_text(rng, c.from_exmaz, high, chars);
                const std::string what = std::string(c.name) + " high " + std::to_string(high) +
                                         " length " + std::to_string(src.size());
                const Result want = one_at_a_time(c, c.ad, src, INT32_MAX);

                // The plain form, into exactly the room its count asks for.
                const int32_t count = c.plain(nullptr, src.data(), int32_t(src.size()));
                ASSERT_EQ(count, want.returned) << what;
                std::vector<char> dst(std::size_t(count) + kGuard, kUntouched);
                ASSERT_EQ(c.plain(dst.data(), src.data(), int32_t(src.size())), count) << what;
                ASSERT_EQ(std::string(dst.data(), std::size_t(count)), want.out) << what;
                for (int k = 0; k < kGuard; ++k)
                    ASSERT_EQ(dst[std::size_t(count) + std::size_t(k)], kUntouched) << what;

                // The bounded forms at every room near the exact one.
                for (Bounded form : {c.ad, c.erch}) {
                    if (!form)
                        continue;
                    const int32_t exact = one_at_a_time(c, form, src, INT32_MAX).returned;
                    for (int32_t size = std::max(0, exact - 8); size <= exact + 8; ++size) {
                        const Result w = one_at_a_time(c, form, src, size);
                        const Result got = run_bounded(form, src, size);
                        ASSERT_EQ(got.returned, w.returned) << what << " room " << size;
                        ASSERT_EQ(got.consumed, w.consumed) << what << " room " << size;
                        ASSERT_EQ(got.out, w.out) << what << " room " << size;
                    }
                }
            }
        }
    }
}

// The built-in pages find the byte of a three-byte character in two look-ups; the same page
// given as a caller's table finds it by searching its reverse list.  Every code value from
// 0x100 to the largest gives the same byte (or "?") both ways.
TEST(PageLookUp, BuiltInPagesFindEveryCodeValueAsTheirTablesDo) {
    struct Page {
        const char* name;
        Plain builtin;
        const ConvertTable* (*table)();
    } pages[] = {
        {"ISO_8859_2", EX_MAZOVIA_To_ISO_8859_2, GetConvertTable_ISO_8859_2},
        {"CP852", EX_MAZOVIA_To_CP852, GetConvertTable_CP852},
        {"Windows_1250", EX_MAZOVIA_To_Windows_1250, GetConvertTable_Windows_1250},
    };
    std::string text;
    char b[3];
    for (uint32_t v = 0x100; v <= 0xFFFF; ++v)
        text.append(b, std::size_t(ExMazEncode(b, v)));
    for (const Page& p : pages) {
        std::string fast(text.size(), '\0'), searched(text.size(), '\0');
        const int32_t n = p.builtin(fast.data(), text.data(), int32_t(text.size()));
        const int32_t m =
            EX_MAZOVIA_To_ANY(searched.data(), text.data(), int32_t(text.size()), p.table());
        ASSERT_EQ(n, m) << p.name;
        for (int32_t k = 0; k < n; ++k)
            ASSERT_EQ(fast[std::size_t(k)], searched[std::size_t(k)])
                << p.name << " code value " << std::hex << 0x100 + k;
    }
}

} // namespace
