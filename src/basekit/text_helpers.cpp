// The file-name check and temporary user passwords.
#include "basekit/text_helpers.h"

#include "basekit/chartype_log.h"
#include "basekit/mazovia.h"

#include <cerrno>
#include <cstring>
#include <sys/random.h>

namespace {

using basekit::chartype::log;
using basekit::chartype::log_flags;
namespace ct = basekit::chartype;

// ---- File names --------------------------------------------------------------------------------

constexpr int kEmptyOrBlank = 32;
constexpr int kTooLong = 256;
constexpr int32_t kNameLimit = 192;
constexpr int32_t kPathLimit = 387;

bool is_separator(uint8_t c) { return c == '/' || c == ':' || c == '\\'; }

// Not allowed anywhere in a path.
bool bad_in_path(uint8_t c) { return c < 32 || c == '"' || c == '<' || c == '>' || c == '|'; }

// ---- Temporary passwords
// -------------------------------------------------------------------------

constexpr char kPswAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr uint32_t kDigits = 62;
constexpr uint32_t kUserNumbers = kDigits * kDigits * kDigits; // 238328
// Password records carry the stack but no register record, which would dump the password.
constexpr uint32_t kPswLogFlags = 0x11;

int digit_of(char c) {
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    return -1;
}

// The weights of the check string: fixed for good, since producers and checkers of the strings
// must agree.
constexpr uint32_t kCheckWeights[31] = {
    3301, 1187, 5323, 2731, 4447, 919,  6091, 3877, 1583, 5779, 2293, 4967, 1051, 6361, 3457, 2089,
    5503, 1297, 4241, 3037, 6653, 1723, 5087, 2557, 4691, 1433, 6151, 3673, 2411, 5927, 997,
};

// Fills dst[0, n) with characters of the alphabet drawn from the system's secure source;
// false when it cannot be read.
bool random_chars(char* dst, int32_t n) {
    uint8_t pool[64];
    size_t have = 0, used = 0;
    bool ok = true;
    for (int32_t i = 0; i < n && ok;) {
        if (used == have) {
            ssize_t r = getrandom(pool, sizeof pool, 0);
            if (r < 0) {
                ok = errno == EINTR;
                continue;
            }
            have = size_t(r);
            used = 0;
            continue;
        }
        // 248 = 4 * 62: bytes above it are dropped, so every character is equally likely.
        uint8_t b = pool[used++];
        if (b < 4 * kDigits)
            dst[i++] = kPswAlphabet[b % kDigits];
    }
    explicit_bzero(pool, sizeof pool);
    return ok;
}

} // namespace

int CheckExFileNameForPth(const char* name, int flags, int* kind) noexcept {
    const auto* s = reinterpret_cast<const uint8_t*>(name);
    const bool may_be_path = flags & EXFILENAME_MAY_BE_PATH;
    const bool wildcards = flags & EXFILENAME_WILDCARDS;
    int k = 0;
    auto done = [&](int r) {
        if (kind)
            *kind = k;
        return r;
    };
    if (s[0] == 0)
        return done(kEmptyOrBlank);
    size_t last = 0; // where the last part starts
    if (may_be_path) {
        bool question = false, star = false;
        for (size_t i = 0; s[i]; ++i) {
            uint8_t c = s[i];
            if (bad_in_path(c))
                return done(c);
            if (c == '*' || c == '?') {
                if (!wildcards)
                    return done(c);
                (c == '?' ? question : star) = true;
            } else if (is_separator(c)) {
                // Wildcards belong in the last part only.
                if (question)
                    return done('?');
                if (star)
                    return done('*');
                k |= EXFILENAME_KIND_PATH;
                last = i + 1;
            }
        }
    }
    size_t end = last;
    for (; s[end]; ++end) {
        uint8_t c = s[end];
        if (bad_in_path(c) || is_separator(c))
            return done(c);
        if (c == '*' || c == '?') {
            if (!wildcards)
                return done(c);
            k |= EXFILENAME_KIND_MASK;
        } else if (c == '[') {
            k |= EXFILENAME_KIND_MASK;
        }
    }
    if (end == last || s[end - 1] == ' ')
        return done(kEmptyOrBlank);
    int32_t len = ExMazStrLen(name, nullptr);
    if (len > (may_be_path ? kPathLimit : kNameLimit))
        return done(kTooLong);
    if (s[len] != 0) {
        log(ct::kSiteFileNameInvalid, "%d %d %.2x", len, int32_t(end), unsigned(s[len]));
        return done(s[len]);
    }
    return done(0);
}

int32_t GenerateTmpPsw(char* dst, int32_t size, int32_t userNo, int32_t kind) noexcept {
    if (size < 6) {
        if (size > 0)
            dst[0] = 0;
        return 0;
    }
    uint32_t number = uint32_t(userNo);
    if (number >= kUserNumbers) {
        log_flags(kPswLogFlags, ct::kSiteTmpPswNumber, "%d", userNo);
        number %= kUserNumbers;
    }
    dst[0] = kPswAlphabet[number / (kDigits * kDigits)];
    dst[1] = kPswAlphabet[number / kDigits % kDigits];
    dst[2] = kPswAlphabet[number % kDigits];
    if (!random_chars(dst + 3, size - 4)) {
        log_flags(kPswLogFlags, ct::kSiteTmpPswRandom, "%d", errno);
        explicit_bzero(dst, size_t(size));
        return 0;
    }
    dst[size - 1] = 0;
    dst[4] = kind == 1 ? 'K' : kind == 2 ? 'A' : 'H';
    return size;
}

int32_t ReadUserNoFromTmpPsw(const char* password, int32_t* kind) noexcept {
    int32_t number = 0;
    for (int i = 0; i < 3; ++i) {
        int d = digit_of(password[i]); // a NUL is no digit, so nothing past it is read
        if (d < 0) {
            log_flags(kPswLogFlags, ct::kSiteTmpPswRead, "%d", i);
            return -1;
        }
        number = number * int32_t(kDigits) + d;
    }
    if (kind && password[3]) {
        if (password[4] == 'A')
            *kind = 2;
        else if (password[4] == 'K')
            *kind = 1;
    }
    return number;
}

int32_t CrcTmpPsw(char* dst, int32_t n, const char* src, int32_t len) noexcept {
    if (n < 1)
        return 0;
    constexpr uint32_t kCount = sizeof kCheckWeights / sizeof kCheckWeights[0];
    uint32_t sum = 0;
    for (int32_t i = 0; i < len; ++i)
        sum += kCheckWeights[(sum + uint8_t(src[i])) % kCount];
    char c = 0;
    for (int32_t i = 0; i < n; ++i) {
        sum /= kDigits;
        c = kPswAlphabet[sum % kDigits];
        if (i < n - 1)
            dst[i] = c;
    }
    dst[n - 1] = 0;
    return c;
}
