// The stored password's form; see dsn_password.h.
#include "sqlgate/dsn_password.h"

#include "basekit/diag_log.h"
#include "basekit/mazovia.h"
#include "basekit/unicode.h"
#include "platform/data_protect.h"

#include <openssl/crypto.h>
#include <string.h>

#include <string>

namespace {

constexpr const char* kSource = "sqlgate/dsn_password";
constexpr const char kBase64[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string base64_encode(const std::string& in) {
    std::string out;
    out.reserve((in.size() + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 3 <= in.size(); i += 3) {
        const uint32_t v = (uint8_t(in[i]) << 16) | (uint8_t(in[i + 1]) << 8) | uint8_t(in[i + 2]);
        for (int s = 18; s >= 0; s -= 6)
            out += kBase64[(v >> s) & 63];
    }
    const size_t rest = in.size() - i;
    if (rest) {
        uint32_t v = uint8_t(in[i]) << 16;
        if (rest == 2)
            v |= uint8_t(in[i + 1]) << 8;
        out += kBase64[(v >> 18) & 63];
        out += kBase64[(v >> 12) & 63];
        out += rest == 2 ? kBase64[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

int digit(char c) {
    const char* p = c ? strchr(kBase64, c) : nullptr;
    return p ? static_cast<int>(p - kBase64) : -1;
}

// Strict Base64: groups of four, padding only at the end, unused bits zero.
bool base64_decode(const char* in, size_t n, std::string& out) {
    out.clear();
    if (n % 4)
        return false;
    for (size_t i = 0; i < n; i += 4) {
        const bool last = i + 4 == n;
        const int pad = last ? (in[i + 3] == '=') + (in[i + 2] == '=' && in[i + 3] == '=') : 0;
        int d[4];
        for (int k = 0; k < 4; ++k) {
            d[k] = k >= 4 - pad ? 0 : digit(in[i + k]);
            if (d[k] < 0)
                return false;
        }
        const uint32_t v = (d[0] << 18) | (d[1] << 12) | (d[2] << 6) | d[3];
        if ((pad == 1 && (v & 0xFF)) || (pad == 2 && (v & 0xFFFF)))
            return false;
        out += char(v >> 16);
        if (pad < 2)
            out += char((v >> 8) & 0xFF);
        if (pad < 1)
            out += char(v & 0xFF);
    }
    return true;
}

void wipe(std::string& s) {
    if (!s.empty())
        OPENSSL_cleanse(s.data(), s.size());
}

} // namespace

int32_t DsnPasswordSeal(const char* password, char* out, int32_t size) noexcept {
    try {
        if (!password || !out || size < 1)
            return -1;
        const int32_t length = static_cast<int32_t>(strlen(password));
        std::string utf8(EX_MAZOVIA_To_UTF8(nullptr, password, length), '\0');
        EX_MAZOVIA_To_UTF8(utf8.data(), password, length);
        std::string sealed;
        const bool ok = zplat::protect_data(utf8, sealed);
        wipe(utf8);
        if (!ok)
            return -1;
        const std::string text = kDsnPasswordPrefix + base64_encode(sealed);
        if (text.size() + 1 > static_cast<size_t>(size))
            return -1;
        memcpy(out, text.c_str(), text.size() + 1);
        return static_cast<int32_t>(text.size());
    } catch (...) {
        return -1;
    }
}

int32_t DsnPasswordOpen(const char* stored, char* out, int32_t size) noexcept {
    if (!out || size < 1)
        return -1;
    out[0] = 0;
    if (!stored)
        return 0;
    const size_t prefix = strlen(kDsnPasswordPrefix);
    if (strncmp(stored, kDsnPasswordPrefix, prefix) != 0) {
        ExMazStrNCpyMaxBytes(out, stored, size - 1, nullptr);
        out[size - 1] = 0;
        return 0;
    }
    try {
        std::string sealed, plain;
        if (!base64_decode(stored + prefix, strlen(stored + prefix), sealed) ||
            !zplat::unprotect_data(sealed, plain)) {
            SaveToLogFFrm(0, kSource, __LINE__, "stored password cannot be opened");
            return -1;
        }
        const int32_t length = static_cast<int32_t>(plain.size());
        std::string maz(UTF8_To_EX_MAZOVIA(nullptr, plain.data(), length), '\0');
        UTF8_To_EX_MAZOVIA(maz.data(), plain.data(), length);
        wipe(plain);
        maz.push_back(0);
        ExMazStrNCpyMaxBytes(out, maz.c_str(), size - 1, nullptr);
        out[size - 1] = 0;
        wipe(maz);
        return 1;
    } catch (...) {
        out[0] = 0;
        return -1;
    }
}
