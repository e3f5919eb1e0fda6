// Packed path-file lines and mask lists.  Every reader here is bounded by the length it is
// given: packed lists come from tables the server builds and from files, and the last entry of
// a packed line's masks carries no 0 byte, so no mask is ever handed on in place.
#include "schemakit/zdb_masks.h"

#include "basekit/diag_log.h"
#include "basekit/wildmask.h"

#include <cstring>

namespace {

constexpr const char* kSource = "d/zdbmask";
constexpr uint32_t kMaxPacked = 2097151;
constexpr int kMaxMask = 127;
constexpr char kExt[] = ".zdb";
constexpr int kExtLen = 4;

int packed_size(uint32_t v) { return v < 128 ? 1 : v < 16384 ? 2 : 3; }

int write_packed(uint8_t* out, uint32_t v) {
    if (v > kMaxPacked)
        SaveToLogFFrm(1, kSource, __LINE__, "%u", v);
    if (v < 128) {
        out[0] = static_cast<uint8_t>(v);
        return 1;
    }
    if (v < 16384) {
        out[0] = static_cast<uint8_t>(0x80 | (v >> 7));
        out[1] = static_cast<uint8_t>(v & 0x7F);
        return 2;
    }
    out[0] = static_cast<uint8_t>(0x80 | ((v >> 14) & 0x7F));
    out[1] = static_cast<uint8_t>(0x80 | ((v >> 7) & 0x7F));
    out[2] = static_cast<uint8_t>(v & 0x7F);
    return 3;
}

// Reads a packed number at data[*at] within `length`: 1 with the value, 0 when incomplete,
// -1 when it runs past three bytes.
int read_packed(const uint8_t* data, int length, int* at, uint32_t* value) {
    uint32_t v = 0;
    for (int k = 0; k < 3; ++k) {
        if (*at >= length)
            return 0;
        const uint8_t b = data[(*at)++];
        v = (v << 7) | (b & 0x7F);
        if (!(b & 0x80)) {
            *value = v;
            return 1;
        }
    }
    return -1;
}

bool catch_all(const char* m) { return std::strcmp(m, "*") == 0 || std::strcmp(m, "*.zdb") == 0; }

// The stored length of a mask and whether it is matched with the extension.
int stored_length(const char* m, int len, bool* with_ext) {
    *with_ext = !(len > kExtLen && std::memcmp(m + len - kExtLen, kExt, kExtLen) == 0);
    return *with_ext ? len : len - kExtLen;
}

} // namespace

int AccEncodePthZdbLine(uint8_t* dst, int dst_size, int* masks_size, const char* text,
                        const char* masks) ZORVA_NOEXCEPT {
    if (!text)
        text = "";
    if (!masks || !masks[0])
        SaveToLogFFrm(1, kSource, __LINE__, "no masks for %s", text);
    uint32_t mlen = 0;
    bool emptied = false;
    for (const char* m = masks ? masks : ""; *m; m += std::strlen(m) + 1) {
        if (catch_all(m)) {
            emptied = true;
            mlen = 0;
            break;
        }
        const int len = static_cast<int>(std::strlen(m));
        if (len > kMaxMask) {
            SaveToLogFFrm(1, kSource, __LINE__, "%d %s", len, m);
            return -1;
        }
        bool with_ext;
        mlen += (mlen ? 1 : 0) + 1 + static_cast<uint32_t>(stored_length(m, len, &with_ext));
    }
    const auto tlen = static_cast<uint32_t>(std::strlen(text));
    const int size = packed_size(tlen) + packed_size(mlen) + static_cast<int>(tlen + mlen);
    if (masks_size)
        *masks_size = emptied ? 0 : static_cast<int>(mlen) + 2;
    if (!dst || dst_size < size)
        return size;
    int w = write_packed(dst, tlen);
    w += write_packed(dst + w, mlen);
    std::memcpy(dst + w, text, tlen);
    w += static_cast<int>(tlen);
    if (mlen) {
        bool first = true;
        for (const char* m = masks; *m; m += std::strlen(m) + 1) {
            bool with_ext;
            const int len = static_cast<int>(std::strlen(m));
            const int n = stored_length(m, len, &with_ext);
            if (!first)
                dst[w++] = 0;
            first = false;
            dst[w++] = static_cast<uint8_t>(n | (with_ext ? 0x80 : 0));
            std::memcpy(dst + w, m, static_cast<std::size_t>(n));
            w += n;
        }
    }
    if (w != size)
        SaveToLogFFrm(1, kSource, __LINE__, "%d %d", w, size);
    return size;
}

int AccDecodePthZdbLine(const uint8_t* data, int length, const char** text, int* text_length,
                        const uint8_t** masks, int* masks_length) ZORVA_NOEXCEPT {
    if (!data || length <= 0)
        return 0;
    int at = 0;
    uint32_t tlen = 0, mlen = 0;
    int r = read_packed(data, length, &at, &tlen);
    if (r > 0)
        r = read_packed(data, length, &at, &mlen);
    if (r <= 0) {
        if (r < 0)
            SaveToLogFFrm(1, kSource, __LINE__, "%d", at);
        return 0;
    }
    const int64_t size = static_cast<int64_t>(at) + tlen + mlen; // at most 6 + 2 * 2097151
    if (size > length)
        return static_cast<int>(length - size);
    if (text)
        *text = reinterpret_cast<const char*>(data + at);
    if (text_length)
        *text_length = static_cast<int>(tlen);
    if (masks)
        *masks = data + at + tlen;
    if (masks_length)
        *masks_length = static_cast<int>(mlen);
    return static_cast<int>(size);
}

int CheckFormatZdbPthMasks(const uint8_t* masks, int length) ZORVA_NOEXCEPT {
    int groups = 1;
    int i = 0;
    while (i < length) {
        if (masks[i] == 0) {
            ++groups;
            ++i;
            continue;
        }
        const int end = i + 1 + (masks[i] & 0x7F);
        if (end > length) {
            SaveToLogFFrm(1, kSource, __LINE__, "%d", i);
            return 0;
        }
        if (end == length)
            break;
        if (masks[end] != 0) {
            SaveToLogFFrm(1, kSource, __LINE__, "%d", end);
            return 0;
        }
        i = end + 1;
    }
    return groups;
}

int BuildZdbPthMasks(uint8_t* dst, int dst_size, ZdbMaskSource* source) ZORVA_NOEXCEPT {
    int size = 0;
    if (!source || !source->next)
        return 0;
    while (const char* m = source->next(source)) {
        int len = static_cast<int>(strnlen(m, kMaxMask + 1));
        if (len > kMaxMask) {
            SaveToLogFFrm(1, kSource, __LINE__, "%d %.127s", len, m);
            len = kMaxMask; // a length byte holds no more
        }
        const int need = len ? len + 2 : 1;
        if (dst && size + need <= dst_size) {
            if (len) {
                dst[size] = static_cast<uint8_t>(len);
                std::memcpy(dst + size + 1, m, static_cast<std::size_t>(len));
            }
            dst[size + need - 1] = 0;
        }
        size += need;
    }
    return size;
}

int MatchZdbPthMasks(const uint8_t* masks, int length, const char* name) ZORVA_NOEXCEPT {
    if (!masks || length <= 0)
        return 0;
    if (!name)
        name = "";
    // Names are database names of up to 8 characters; a text too long for the buffer with its
    // extension matches no mask.
    char with_ext[260];
    const std::size_t nlen = strnlen(name, sizeof with_ext);
    const bool fits = nlen + kExtLen < sizeof with_ext;
    if (fits) {
        std::memcpy(with_ext, name, nlen);
        std::memcpy(with_ext + nlen, kExt, kExtLen + 1);
    }
    int group = 0;
    int i = 0;
    while (i < length) {
        if (masks[i] == 0) {
            ++group;
            ++i;
            continue;
        }
        const int n = masks[i] & 0x7F;
        if (i + 1 + n > length)
            return group + 1;
        char mask[kMaxMask + 1];
        std::memcpy(mask, masks + i + 1, static_cast<std::size_t>(n));
        mask[n] = '\0';
        if (fits && TstMskNoCase(mask, (masks[i] & 0x80) ? with_ext : name))
            return group;
        i += 1 + n;
        if (i < length && masks[i] == 0)
            ++i; // the entry's own 0 byte
    }
    return group + 1;
}

int ZdbTestMask(const char* mask, const char* name) ZORVA_NOEXCEPT {
    std::size_t i = 0;
    for (; mask[i] && name[i]; ++i)
        if (mask[i] != '?' && mask[i] != name[i])
            return 0;
    return mask[i] == '\0' && name[i] == '\0';
}

int ZdbTestMask2(const char* mask, const ZdbFileNameNoZero* name) ZORVA_NOEXCEPT {
    for (int i = 0; i < 8; ++i) {
        const char m = mask[i], c = name->b[i];
        if (!m)
            return c == '\0';
        if (!c || (m != '?' && m != c))
            return 0;
    }
    return mask[8] == '\0';
}

int ZdbTestMask3(const ZdbFileNameNoZero* mask, const ZdbFileNameNoZero* name) ZORVA_NOEXCEPT {
    for (int i = 0; i < 8; ++i) {
        const char m = mask->b[i], c = name->b[i];
        if (!m)
            return c == '\0';
        if (!c || (m != '?' && m != c))
            return 0;
    }
    return 1;
}

int ZdbFileNameNoZero_Cmp_Str(const ZdbFileNameNoZero* name, const char* text) ZORVA_NOEXCEPT {
    for (int i = 0; i < 8; ++i) {
        const auto a = static_cast<unsigned char>(name->b[i]);
        const auto b = static_cast<unsigned char>(text[i]);
        if (a != b)
            return static_cast<int>(a) - static_cast<int>(b);
        if (!a)
            return 0;
    }
    return -static_cast<int>(static_cast<unsigned char>(text[8]));
}

ZdbFileNameNoZero* ZdbFileNameNoZero_Self(ZdbFileNameNoZero* name) ZORVA_NOEXCEPT { return name; }
const ZdbFileNameNoZero* ZdbFileNameNoZero_ConstSelf(const ZdbFileNameNoZero* name) ZORVA_NOEXCEPT {
    return name;
}

int AccRet(int value) ZORVA_NOEXCEPT { return value; }
