// Text of the Java native interface: its UTF-8 (in which U+0000 is C0 80 and a character above
// the basic plane is a pair of three-byte surrogates) to and from ZorvaStrings on the suite
// heap, and the bounded conversion into a caller's buffer.
#include "basekit/unicode.h"

#include "basekit/chartype_log.h"
#include "basekit/heap.h"
#include "basekit/mazovia.h"
#include "basekit/mazovia_internal.h"

namespace {

using namespace basekit::exmaz;
using basekit::chartype::log;
namespace ct = basekit::chartype;

// Result of NJavaUTF8ToZorvaString when an invalid sequence was skipped.
constexpr int32_t kSkippedInvalid = 2;

// Converts Java UTF-8 up to the first 0 from Utf8Decode into d (or only measures); returns the
// bytes and stores where decoding stopped.
int32_t from_java(uint8_t* d, const char* src, const char** stop) {
    const char* p = src;
    int32_t o = 0;
    for (;;) {
        const char* at = p;
        uint32_t cp = Utf8Decode(&p);
        if (cp == 0) {
            *stop = at;
            return o;
        }
        uint32_t code = to_code(cp); // surrogates and what lies above the plane: U+FFFD
        if (d)
            put(d + o, code);
        o += encoded_len(code);
    }
}

} // namespace

char* ZorvaStringToJavaUTF8Buffer(const char* text, char* buffer, uint32_t size) noexcept {
    int32_t len = ExMazStrLen(text, nullptr);
    if (text[len] != 0)
        log(ct::kSiteToJavaInvalid, "%d %d %.2x", len, len, unsigned(uint8_t(text[len])));
    // The span holds whole valid characters and no NUL, so nothing in it logs again.  Each of
    // its bytes gives at most three of UTF-8: a span short enough is converted straight into
    // the buffer without measuring it first.
    if (buffer && uint64_t(len) * 3 < size) {
        buffer[EX_MAZOVIA_To_UTF8(buffer, text, len)] = 0;
        return buffer;
    }
    int32_t n = EX_MAZOVIA_To_UTF8(nullptr, text, len);
    char* out =
        buffer && uint64_t(n) < size ? buffer : static_cast<char*>(Amalloc(uint64_t(n) + 1));
    if (!out)
        return nullptr;
    EX_MAZOVIA_To_UTF8(out, text, len);
    out[n] = 0;
    return out;
}

char* ZorvaStringToJavaUTF8(const char* text) noexcept {
    return ZorvaStringToJavaUTF8Buffer(text, nullptr, 0);
}

char* JavaUTF8ToZorvaString(const char* text) noexcept {
    const char* stop;
    int32_t n = from_java(nullptr, text, &stop);
    auto* out = static_cast<char*>(Amalloc(uint64_t(n) + 1));
    if (!out)
        return nullptr;
    from_java(reinterpret_cast<uint8_t*>(out), text, &stop);
    out[n] = 0;
    if (*stop != 0)
        log(ct::kSiteFromJavaInvalid, "%d %.2x", int(stop - text), unsigned(uint8_t(*stop)));
    return out;
}

int32_t NJavaUTF8ToZorvaString(char* dst, const char* src, uint32_t* limit, uint32_t* skip,
                               uint32_t* size) noexcept {
    const char* p = src;
    if (skip)
        for (uint32_t k = 0; k < *skip && *p; ++k)
            ++p;
    const uint32_t cap = *size;
    auto* d = reinterpret_cast<uint8_t*>(dst);
    uint32_t o = 0, chars = 0;
    int32_t result = 0;
    while (cap > 0 && *p && (!limit || chars < *limit)) {
        const char* at = p;
        uint32_t code;
        if (uint8_t(*p) < 0x80) {
            code = uint8_t(*p++);
        } else {
            uint32_t cp = Utf8Decode(&p);
            if (cp == 0) {
                log(ct::kSiteNFromJavaInvalid, "%d %.2x", int(at - src), unsigned(uint8_t(*at)));
                result = kSkippedInvalid;
                continue;
            }
            code = to_code(cp);
        }
        uint32_t n = uint32_t(encoded_len(code));
        if (o + n + 1 > cap) {
            p = at;
            break;
        }
        put(d + o, code);
        o += n;
        ++chars;
    }
    if (cap > 0)
        d[o] = 0;
    *size = o;
    if (limit)
        *limit = chars;
    if (skip)
        *skip = uint32_t(p - src);
    return result;
}

int32_t NJavaUTF16ToZorvaString(char* dst, const uint16_t* src, uint32_t units, uint32_t* size,
                                uint32_t* taken, uint32_t* place) noexcept {
    const uint32_t cap = *size;
    auto* d = reinterpret_cast<uint8_t*>(dst);
    uint32_t o = 0, i = 0, at = *place;
    int32_t result = 0;
    if (cap > 0) {
        for (; i < units; ++i) {
            const uint32_t u = src[i];
            if (u == 0) {
                // Java's C0 80: decoded to 0, so logged and skipped like any invalid sequence.
                log(ct::kSiteNFromJavaInvalid, "%d %.2x", int(at), 0xC0u);
                result = kSkippedInvalid;
                at += 2;
                continue;
            }
            const uint32_t code = u < 0x80 ? u : to_code(u);
            const uint32_t n = uint32_t(encoded_len(code));
            if (o + n + 1 > cap)
                break;
            put(d + o, code);
            o += n;
            at += u < 0x80 ? 1 : u < 0x800 ? 2 : 3;
        }
        d[o] = 0;
    }
    *size = o;
    *taken = i;
    *place = at;
    return result;
}
