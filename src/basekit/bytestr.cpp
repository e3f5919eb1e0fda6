// Memory block tests and byte-string helpers.
#include "basekit/bytestr.h"

#include "basekit/heap.h"

#include <cstring>

int32_t CheckZeroBuf(const void* block, int32_t n) noexcept {
    const auto* p = static_cast<const uint8_t*>(block);
    if (n <= 0)
        return 1;
    // With a zero first byte, the block is all zeros exactly when it equals itself moved by
    // one byte.
    return p[0] == 0 && std::memcmp(p, p + 1, size_t(n) - 1) == 0;
}

int32_t BufDiff(const void* a, const void* b, int32_t n) noexcept {
    return n > 0 && std::memcmp(a, b, size_t(n)) != 0;
}

int32_t BufDiffOffset(const void* a, const void* b, int32_t n) noexcept {
    const auto* x = static_cast<const uint8_t*>(a);
    const auto* y = static_cast<const uint8_t*>(b);
    int32_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t u, v;
        std::memcpy(&u, x + i, 8);
        std::memcpy(&v, y + i, 8);
        if (u != v)
            return i + __builtin_ctzll(u ^ v) / 8;
    }
    for (; i < n; ++i)
        if (x[i] != y[i])
            return i;
    return n > 0 ? n : 0;
}

void* MemMov3(void* dst, const void* src, uint64_t n) noexcept {
    auto* d = static_cast<uint8_t*>(dst);
    const auto* s = static_cast<const uint8_t*>(src);
    // Each piece is read whole before it is written, front to back.
    for (; n >= 16; n -= 16, d += 16, s += 16) {
        uint8_t piece[16];
        std::memcpy(piece, s, 16);
        std::memcpy(d, piece, 16);
    }
    for (; n >= 4; n -= 4, d += 4, s += 4) {
        uint8_t piece[4];
        std::memcpy(piece, s, 4);
        std::memcpy(d, piece, 4);
    }
    for (; n > 0; --n)
        *d++ = *s++;
    return dst;
}

char* StrStr(const char* text, const char* pattern) noexcept {
    return const_cast<char*>(std::strstr(text, pattern));
}

char* StrChr(const char* text, int c) noexcept {
    return const_cast<char*>(std::strchr(text, char(c)));
}

char* StrRepl(const char* text, const char* pattern, const char* replacement) noexcept {
    size_t tlen = std::strlen(text), plen = std::strlen(pattern), rlen = std::strlen(replacement);
    size_t count = 0;
    if (plen)
        for (const char* p = std::strstr(text, pattern); p; p = std::strstr(p + plen, pattern))
            ++count;
    uint64_t size = uint64_t(tlen) - count * plen + count * uint64_t(rlen) + 1;
    auto* out = static_cast<char*>(Amalloc(size));
    if (!out)
        return nullptr;
    char* o = out;
    const char* t = text;
    for (size_t k = 0; k < count; ++k) {
        const char* p = std::strstr(t, pattern);
        std::memcpy(o, t, size_t(p - t));
        o += p - t;
        std::memcpy(o, replacement, rlen);
        o += rlen;
        t = p + plen;
    }
    std::strcpy(o, t);
    return out;
}

void SafeStringCopy(char* dst, const char* src) noexcept {
    if (!src) {
        *dst = 0;
        return;
    }
    std::memmove(dst, src, std::strlen(src) + 1);
}
