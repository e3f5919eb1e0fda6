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
#include "basekit/heap.h"
#include "basekit/mazovia.h"
#include "basekit/unicode.h"
#include "testing/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace {

using Plain = int32_t (*)(char*, const char*, int32_t);
using Bounded = int32_t (*)(char*, int32_t, const char*, int32_t, int32_t*);

// What the source is: bytes of a page, EX_MAZOVIA (characters of one or three bytes) or UTF-8.
enum class Source { page, ex_maz, utf8 };

struct Conversion {
    const char* name;
    Source source;
    Plain plain;
    Bounded ad;
    Bounded erch; // NULL where there is none
};

// A caller's page (Cyrillic, with two code points that have no EX_MAZOVIA form), which the
// ANY_ conversions take as an argument; set up by the test that uses it.
const ConvertTable* g_user_page = nullptr;

int32_t user_plain(char* dst, const char* src, int32_t len) {
    return ANY_To_EX_MAZOVIA(dst, src, len, g_user_page);
}
int32_t user_ad(char* dst, int32_t size, const char* src, int32_t len, int32_t* consumed) {
    return AD_ANY_To_EX_MAZOVIA(dst, size, src, len, consumed, g_user_page);
}
int32_t user_erch(char* dst, int32_t size, const char* src, int32_t len, int32_t* consumed) {
    return ErCh_ANY_To_EX_MAZOVIA(dst, size, src, len, consumed, g_user_page);
}

const Conversion kConversions[] = {
    {"CP852_To_EX_MAZOVIA", Source::page, CP852_To_EX_MAZOVIA, AD_CP852_To_EX_MAZOVIA,
     ErCh_CP852_To_EX_MAZOVIA},
    {"Windows_1250_To_EX_MAZOVIA", Source::page, Windows_1250_To_EX_MAZOVIA,
     AD_Windows_1250_To_EX_MAZOVIA, ErCh_Windows_1250_To_EX_MAZOVIA},
    {"ISO_8859_2_To_EX_MAZOVIA", Source::page, ISO_8859_2_To_EX_MAZOVIA,
     AD_ISO_8859_2_To_EX_MAZOVIA, ErCh_ISO_8859_2_To_EX_MAZOVIA},
    {"ANY_To_EX_MAZOVIA", Source::page, user_plain, user_ad, user_erch},
    {"MAZOVIA_To_EX_MAZOVIA", Source::page, MAZOVIA_To_EX_MAZOVIA, AD_MAZOVIA_To_EX_MAZOVIA,
     nullptr},
    {"EX_MAZOVIA_To_UTF8", Source::ex_maz, EX_MAZOVIA_To_UTF8, AD_EX_MAZOVIA_To_UTF8,
     ErCh_EX_MAZOVIA_To_UTF8},
    {"EX_MAZOVIA_To_CP852", Source::ex_maz, EX_MAZOVIA_To_CP852, AD_EX_MAZOVIA_To_CP852,
     ErCh_EX_MAZOVIA_To_CP852},
    {"EX_MAZOVIA_To_Windows_1250", Source::ex_maz, EX_MAZOVIA_To_Windows_1250,
     AD_EX_MAZOVIA_To_Windows_1250, ErCh_EX_MAZOVIA_To_Windows_1250},
    {"UTF8_To_EX_MAZOVIA", Source::utf8, UTF8_To_EX_MAZOVIA, AD_UTF8_To_EX_MAZOVIA,
     ErCh_UTF8_To_EX_MAZOVIA},
};

const uint32_t kLetters[] = {0x105, 0x142, 0x17C, 0x391, 0x3C9, 0x410, 0x44F, 0xA0};

// The UTF-8 form of a code point of up to 21 bits.
std::string utf8_of(uint32_t cp) {
    std::string s;
    if (cp < 0x80) {
        s += char(cp);
    } else if (cp < 0x800) {
        s += char(0xC0 | cp >> 6);
        s += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        s += char(0xE0 | cp >> 12);
        s += char(0x80 | (cp >> 6 & 0x3F));
        s += char(0x80 | (cp & 0x3F));
    } else {
        s += char(0xF0 | cp >> 18);
        s += char(0x80 | (cp >> 12 & 0x3F));
        s += char(0x80 | (cp >> 6 & 0x3F));
        s += char(0x80 | (cp & 0x3F));
    }
    return s;
}

// Random UTF-8: `high` percent of the characters above 0x7F, most of two bytes (Polish, Greek,
// Cyrillic letters and any other), some of three (points with and without an EX_MAZOVIA
// character, the lines where the form of either side changes), now and then one of four
// bytes, a NUL, a sequence the reader takes though it is too long, or an invalid one (0 in two
// or three bytes, a stray continuation byte, a first byte without its continuation, one of five
// bytes); and sometimes a character cut by the end.
std::string random_utf8(std::mt19937& rng, int high, std::size_t chars) {
    // Every fourth text is letters that all have an EX_MAZOVIA character, with one point that
    // has none late in it, so the ErCh_ form converts a long span before it stops.
    if (rng() % 4 == 0) {
        std::string s;
        for (std::size_t k = 0; k < chars; ++k)
            s += int(rng() % 100) >= high ? std::string(1, char(0x20 + rng() % 0x5F))
                                          : utf8_of(kLetters[rng() % 8]);
        s.insert(s.size() - s.size() / 8, utf8_of(0x300));
        return s;
    }
    static const uint32_t kEdges[] = {0x7F,   0x80,   0xFB,   0xFC,   0x7FF,  0x800,
                                      0x2500, 0xD7FF, 0xFFFD, 0xFFFF, 0x10000};
    static const char* const kOdd[] = {"\xC0\x80",
                                       "\xE0\x80\x80",
                                       "\x80",
                                       "\xC4"
                                       "A",
                                       "\xE2\x82"
                                       "A",
                                       "\xF8\x88\x80\x80\x80",
                                       "\xC1\x81",
                                       "\xFF",
                                       ""};
    std::string s;
    for (std::size_t k = 0; k < chars; ++k) {
        if (int(rng() % 100) >= high) {
            s += char(0x20 + rng() % 0x5F);
            continue;
        }
        const unsigned kind = rng() % 64;
        if (kind < 32)
            s += utf8_of(kLetters[rng() % 8]);
        else if (kind < 44)
            s += utf8_of(0x80 + rng() % 0x780);
        else if (kind < 56)
            s += utf8_of(0x800 + rng() % 0xF800);
        else if (kind < 60)
            s += utf8_of(kEdges[rng() % 11]);
        else if (kind < 61)
            s += utf8_of(0x10000 + rng() % 0x100000);
        else if (kind < 62)
            s += '\0';
        else if (rng() % 8 == 0)
            s += kOdd[rng() % 9];
        else
            s += utf8_of(0x100 + rng() % 0x200);
    }
    if (rng() % 4 == 0) // a character cut by the end
        s += std::string("\xE5\x8F").substr(0, 1 + rng() % 2);
    return s;
}

// A lead byte that the byte after it, or the one after that, shows to start no character.
std::string invalid_maz(std::mt19937& rng) {
    std::string s(1, char(0xFC + rng() % 4));
    if (rng() % 2)
        s += char(0x80 + rng() % 0x80);
    return s + char(0x41 + rng() % 20);
}
// Random text: bytes of a page, or EX_MAZOVIA characters; `high` percent of the characters
// above 0x7F (for EX_MAZOVIA half of them three bytes long, some at the codes where a form
// changes), then now and then an invalid sequence and a character cut by the end.
std::string random_text(std::mt19937& rng, Source source, int high, std::size_t chars) {
    if (source == Source::utf8)
        return random_utf8(rng, high, chars);
    const bool exmaz = source == Source::ex_maz;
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
        s.insert(rng() % (s.size() + 1), invalid_maz(rng));
    if (exmaz && rng() % 4 == 0) // a character cut by the end
        s += std::string("\xFE\x81").substr(0, 1 + rng() % 2);
    return s;
}

// For a page with a stopping form: the text with every byte that has no exact equivalent
// replaced by one that has, and one that has none put late in it, so that the stopping form
// converts a long span in its fast steps before it stops there.
void stop_late(const Conversion& c, std::mt19937& rng, std::string& s) {
    std::string exact, inexact;
    for (int b = 0x80; b <= 0xFF; ++b) {
        const char in = char(b);
        char out[8];
        int32_t used = 0;
        c.erch(out, int32_t(sizeof out), &in, 1, &used);
        (used == 1 ? exact : inexact) += in;
    }
    for (char& ch : s)
        if (inexact.find(ch) != std::string::npos)
            ch = exact[rng() % exact.size()];
    if (!inexact.empty() && !s.empty())
        s[s.size() - 1 - rng() % (s.size() / 8 + 1)] = inexact[rng() % inexact.size()];
}

// EX_MAZOVIA text of ASCII runs of any length up to 80 between characters of either kind, so
// that steps which judge a span by its first bytes meet a character of the other kind anywhere
// past them.
std::string ascii_runs(std::mt19937& rng, std::size_t bytes) {
    std::string s;
    while (s.size() < bytes) {
        s.append(rng() % 81, char('a' + rng() % 26));
        if (rng() % 2)
            s += char(0x80 + rng() % (0xFC - 0x80));
        else
            s += {char(0xFC + rng() % 4), char(0x80 + rng() % 0x80), char(0x80 + rng() % 0x80)};
    }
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
        const auto first = static_cast<unsigned char>(src[i]);
        std::size_t n = 1;
        if (c.source == Source::ex_maz && first >= 0xFC)
            n = std::min<std::size_t>(3, src.size() - i);
        if (c.source == Source::utf8) // the length the first byte announces
            n = std::min<std::size_t>(first < 0xC0   ? 1
                                      : first < 0xE0 ? 2
                                      : first < 0xF0 ? 3
                                      : first < 0xF8 ? 4
                                      : first < 0xFC ? 5
                                                     : 6,
                                      src.size() - i);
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
    uint16_t cps[128];
    for (int k = 0; k < 128; ++k)
        cps[k] = uint16_t(0x400 + k);
    cps[5] = 0x0300;  // combining grave
    cps[90] = 0xD800; // surrogate
    ConvertTable* user_page = nullptr;
    ASSERT_EQ(BuildUserCovertTable(&user_page, cps), -90);
    g_user_page = user_page;
    std::mt19937 rng(20240);
    for (const Conversion& c : kConversions) {
        for (int high : {0, 3, 10, 50, 100}) {
            for (int round = 0; round < 12; ++round) {
                const std::size_t chars = round < 6 ? rng() % 80 : 100 + rng() % 600;
                std::string src = random_text(rng, c.source, high, chars);
                if (c.source == Source::page && c.erch && round % 4 == 3)
                    stop_late(c, rng, src);
                if (c.source == Source::ex_maz && round % 4 == 2)
                    src = ascii_runs(rng, src.size());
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
                    // Near the exact room the bounded forms end in their careful tails; the
                    // ample room lets the fast paths run up to where an ErCh_ form stops.
                    std::vector<int32_t> sizes;
                    for (int32_t size = std::max(0, exact - 8); size <= exact + 8; ++size)
                        sizes.push_back(size);
                    sizes.push_back(int32_t(src.size()) * 3 + 8);
                    for (const int32_t size : sizes) {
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
    g_user_page = nullptr;
    Afree(user_page);
}

// An invalid sequence at every place of text dense in characters above 0x7F, so that the
// steps that judge a whole span at once meet it at each place of their spans, edges included.
TEST_F(ConversionPaths, InvalidSequenceAtEveryPlaceOfDenseText) {
    logtest::LogCapture log(tmp);
    std::mt19937 rng(20242);
    for (const Conversion& c : kConversions) {
        if (c.source != Source::ex_maz)
            continue;
        for (std::size_t at = 0; at < 200; ++at) {
            std::string src;
            while (src.size() < 240) {
                if (rng() % 2)
                    src += char(0x80 + rng() % (0xFC - 0x80));
                else
                    src += {char(0xFC + rng() % 4), char(0x80 + rng() % 0x80),
                            char(0x80 + rng() % 0x80)};
            }
            src.insert(at, invalid_maz(rng));
            const std::string what = std::string(c.name) + " at " + std::to_string(at);
            const Result want = one_at_a_time(c, c.ad, src, INT32_MAX);
            std::vector<char> dst(std::size_t(want.returned) + kGuard, kUntouched);
            ASSERT_EQ(c.plain(dst.data(), src.data(), int32_t(src.size())), want.returned) << what;
            ASSERT_EQ(std::string(dst.data(), std::size_t(want.returned)), want.out) << what;
            const Result got = run_bounded(c.ad, src, int32_t(src.size()) * 3 + 8);
            ASSERT_EQ(got.consumed, want.consumed) << what;
            ASSERT_EQ(got.out, want.out) << what;
        }
    }
}

// EX_MAZOVIA to UTF-16, one unit a character (0 for an invalid sequence), against its
// characters one call each, in the plain form and the bounded one at every room near the exact
// one, with guard units after the room.
TEST_F(ConversionPaths, Utf16GivesWhatTheCharactersGiveOneAtATime) {
    logtest::LogCapture log(tmp); // characters cut by the end are logged
    std::mt19937 rng(20241);
    constexpr uint16_t kUntouchedUnit = 0xEEEE;
    for (int high : {0, 10, 50, 100}) {
        for (int round = 0; round < 16; ++round) {
            const std::size_t chars = round < 6 ? rng() % 80 : 100 + rng() % 600;
            // The last rounds are one-byte characters only, as many units as bytes, which
            // fill the room fastest.
            std::string src = random_text(rng, Source::ex_maz, high, chars);
            if (round >= 12)
                for (char& ch : src)
                    if (static_cast<unsigned char>(ch) >= 0xFC)
                        ch = char(0x80 + rng() % 0x7C);
            const std::string what =
                "high " + std::to_string(high) + " length " + std::to_string(src.size());
            std::vector<uint16_t> want;
            std::size_t i = 0;
            while (i < src.size()) {
                const std::size_t n = static_cast<unsigned char>(src[i]) >= 0xFC
                                          ? std::min<std::size_t>(3, src.size() - i)
                                          : 1;
                uint16_t unit = 0;
                int32_t used = 0;
                const int32_t got =
                    AD_EX_MAZOVIA_To_UTF16(&unit, 1, src.data() + i, int32_t(n), &used);
                if (used == 0)
                    break;
                ASSERT_EQ(got, 1) << what;
                want.push_back(unit);
                i += std::size_t(used);
            }
            const int32_t count = EX_MAZOVIA_To_UTF16(nullptr, src.data(), int32_t(src.size()));
            ASSERT_GE(count, int32_t(want.size())) << what; // the count includes a cut one
            std::vector<uint16_t> dst(std::size_t(count) + kGuard, kUntouchedUnit);
            ASSERT_EQ(EX_MAZOVIA_To_UTF16(dst.data(), src.data(), int32_t(src.size())),
                      int32_t(want.size()))
                << what;
            ASSERT_EQ(std::vector<uint16_t>(dst.begin(), dst.begin() + std::ptrdiff_t(want.size())),
                      want)
                << what;
            for (std::size_t k = want.size(); k < dst.size(); ++k)
                ASSERT_EQ(dst[k], kUntouchedUnit) << what << " unit " << k;
            const int32_t exact = int32_t(want.size());
            for (int32_t room = std::max(0, exact - 8); room <= exact + 8; ++room) {
                std::vector<uint16_t> out(std::size_t(room) + kGuard, kUntouchedUnit);
                int32_t used = -1;
                const int32_t got = AD_EX_MAZOVIA_To_UTF16(out.data(), room, src.data(),
                                                           int32_t(src.size()), &used);
                const int32_t units = std::min(room, exact);
                ASSERT_EQ(got, units) << what << " room " << room;
                ASSERT_TRUE(std::equal(out.begin(), out.begin() + units, want.begin()))
                    << what << " room " << room;
                for (std::size_t k = std::size_t(units); k < out.size(); ++k)
                    ASSERT_EQ(out[k], kUntouchedUnit) << what << " room " << room;
                // What was consumed is what the first `units` characters take.
                int32_t at = 0;
                for (int32_t u = 0; u < units; ++u)
                    at += static_cast<unsigned char>(src[std::size_t(at)]) >= 0xFC ? 3 : 1;
                ASSERT_EQ(used, at) << what << " room " << room;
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
