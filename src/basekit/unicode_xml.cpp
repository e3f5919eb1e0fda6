// UTF-8 for XML documents: EX_MAZOVIA written with the characters XML refuses counted and, on
// request, left out, and the check (or clean-up in place) of UTF-8 text.
#include "basekit/unicode.h"

#include "basekit/chartype_log.h"
#include "basekit/mazovia_internal.h"
#include "basekit/unicode_internal.h"

namespace {

using namespace basekit::exmaz;
using namespace basekit::utf8;
using basekit::chartype::log;
namespace ct = basekit::chartype;

constexpr bool xml_allowed(uint32_t cp) {
    return cp == 0x09 || cp == 0x0A || cp == 0x0D || (cp >= 0x20 && cp <= 0xD7FF) ||
           (cp >= 0xE000 && cp <= 0xFFFD) || (cp >= 0x10000 && cp <= 0x10FFFF);
}

constexpr int32_t kLeaveOut = 1; // mode: characters XML refuses are not written
constexpr int32_t kCheck = 0;    // XMLUTF8_Validate: count only
constexpr int32_t kRemove = 1;   // XMLUTF8_Validate: remove in place

} // namespace

int32_t EX_MAZOVIA_To_XMLUTF8(char* dst, const char* src, int32_t srcLen, int32_t mode,
                              int32_t* refused) noexcept {
    const auto* s = reinterpret_cast<const uint8_t*>(src);
    auto* d = reinterpret_cast<uint8_t*>(dst);
    int32_t o = 0, bad = 0;
    for (int32_t i = 0; i < srcLen;) {
        Read r = read_at(s, i, srcLen);
        if (r.step == Step::overrun) {
            log(ct::kSiteToXmlOverrun, "%d %d", i + 3 - srcLen, srcLen);
            break;
        }
        if (r.step == Step::invalid) {
            log(ct::kSiteToXmlInvalid, "%d %d %.2x", i, srcLen, unsigned(s[i]));
            break;
        }
        i += r.size;
        uint32_t cp = to_unicode(r.code);
        if (cp > 0xFFFF) // only an invalid three-byte form carries one; it is no character
            cp = kReplacement;
        if (!xml_allowed(cp)) {
            ++bad;
            if (mode == kLeaveOut)
                continue;
        }
        if (d)
            put3(d + o, cp);
        o += len3(cp);
    }
    if (refused)
        *refused = bad;
    return o;
}

int32_t XMLUTF8_Validate(char* text, int32_t mode, int32_t* count, int32_t limit) noexcept {
    if (count)
        *count = 0;
    if (mode != kCheck && mode != kRemove)
        return 0;
    auto* base = reinterpret_cast<uint8_t*>(text);
    const char* cursor = text;
    int32_t at = 0;    // where the next character starts
    int32_t write = 0; // the write position of the clean-up
    bool removed = false;
    int32_t bad = 0;
    while (at < limit) {
        uint32_t cp = Utf8Decode(&cursor);
        int32_t end = int32_t(cursor - text);
        if (cp == 0) {
            // The NUL or an invalid sequence ends the text, counted with its first byte.
            if (mode == kCheck)
                at = end;
            break;
        }
        if (end > limit)
            break;
        if (!xml_allowed(cp)) {
            ++bad;
            removed = true;
        } else if (mode == kRemove) {
            if (removed)
                write += put6(base + write, cp); // never longer than the bytes it came from
            else
                write = end;
        }
        at = end;
    }
    if (count)
        *count = bad;
    return mode == kCheck ? at : write;
}
