// The number converters (see conv_numbers.h).
#include "sqlgate/convert/conv_numbers.h"

#include "basekit/int_text.h"
#include "sqlgate/convert/conv_internal.h"
#include "sqlgate/convert/decimal_bcd.h"

#include <limits.h>
#include <stdio.h>
#include <string.h>

using namespace conv;

namespace {

constexpr const char* kSource = "sqlgate/convert/conv_numbers";

bool digits_zero(const PackedDecimal& d) {
    for (uint8_t b : d.digits)
        if (b != 0)
            return false;
    return true;
}

// ---- texts to integers ----------------------------------------------------------------------

template <typename T>
int32_t text_to_integer(ConvRequest* r, int64_t low, int64_t high) {
    r->written = static_cast<int32_t>(sizeof(T));
    int64_t value = 0;
    const int res = ConvTextToInt64(static_cast<const char*>(r->source), &value);
    if (res == -3) {
        post(r->handle, kDiagOutOfRange, __LINE__, kSource);
        return kConvFailed;
    }
    if (res == -2) {
        post(r->handle, kDiagBadConversion, __LINE__, kSource);
        return kConvFailed;
    }
    if (res != 0 && res != -1) {
        post(r->handle, kDiagInternal, __LINE__, kSource);
        return kConvFailed;
    }
    if (value < low || value > high) {
        post(r->handle, kDiagOutOfRange, __LINE__, kSource);
        return kConvFailed;
    }
    store(r->destination, static_cast<T>(value));
    if (res == -1) {
        post(r->handle, kDiagFractionCut, __LINE__, kSource);
        return static_cast<int32_t>(sizeof(T)) | kConvCut;
    }
    return static_cast<int32_t>(sizeof(T));
}

// ---- texts to floating types ----------------------------------------------------------------

template <typename T, unsigned (*Convert)(const PackedDecimal*, T*)>
int32_t text_to_floating(ConvRequest* r) {
    r->written = static_cast<int32_t>(sizeof(T));
    PackedDecimal d;
    const int res = NumTextToBcd(static_cast<const char*>(r->source), &d);
    if (res == kBcdNotANumber) {
        post(r->handle, kDiagBadConversion, __LINE__, kSource);
        return kConvFailed;
    }
    if (res != kBcdExact && res != kBcdDigitsDropped) {
        post(r->handle, kDiagInternal, __LINE__, kSource);
        return kConvFailed;
    }
    // A power of ten too small for the extended range stores nothing: the value is then the
    // zero it rounds to.
    T value = d.sign ? -T(0) : T(0);
    const unsigned flags = Convert(&d, &value);
    if ((flags & ~(kBcdUnderflow | kBcdPrecision)) != 0) {
        post(r->handle, kDiagBadConversion, __LINE__, kSource);
        return kConvFailed;
    }
    store(r->destination, value);
    return static_cast<int32_t>(sizeof(T));
}

// ---- packed integers ------------------------------------------------------------------------

int32_t packed_value(const ConvRequest* r) {
    const char* p = static_cast<const char*>(r->source);
    return *p != '\0' ? static_cast<int32_t>(DecodeInt32AsMTxt(&p)) : 0;
}

template <typename T> int32_t int_to_fixed(ConvRequest* r, int64_t low, int64_t high) {
    const int32_t value = packed_value(r);
    r->written = static_cast<int32_t>(sizeof(T));
    if (value < low || value > high) {
        post(r->handle, kDiagOutOfRange, __LINE__, kSource);
        return kConvFailed;
    }
    store(r->destination, static_cast<T>(value));
    return static_cast<int32_t>(sizeof(T));
}

int32_t int_to_text(ConvRequest* r, bool wide) {
    char text[16];
    const int n = snprintf(text, sizeof text, "%d", packed_value(r));
    return deliver_whole(r, text, n, wide, kSource);
}

int32_t int_text_to_text(ConvRequest* r, bool wide) {
    int32_t n = 0;
    const char* text = text_from(r, &n);
    return deliver_whole(r, text, n, wide, kSource);
}

// ---- REAL texts as text ---------------------------------------------------------------------

// Writes characters as bytes or as 16-bit units.
struct TextOut {
    void* base;
    bool wide;
    int32_t count = 0;
    void put(const char* s, int32_t n) {
        if (wide)
            widen(static_cast<unsigned char*>(base) + 2 * count, s, n);
        else
            memcpy(static_cast<char*>(base) + count, s, static_cast<size_t>(n));
        count += n;
    }
};

int32_t real_text_to_text(ConvRequest* r, bool wide) {
    const char* text = static_cast<const char*>(r->source);
    const int32_t whole = static_cast<int32_t>(strlen(text));
    // I: to the first ".", "e" or "E"; F: after a "." to an "e" or "E"; X: after the marker.
    int32_t n_int = 0;
    while (n_int < whole && text[n_int] != '.' && text[n_int] != 'e' && text[n_int] != 'E')
        ++n_int;
    const char* frac = "";
    int32_t n_frac_digits = 0;
    bool point = false;
    int32_t pos = n_int;
    if (pos < whole && text[pos] == '.') {
        point = true;
        frac = text + pos + 1;
        ++pos;
        while (pos < whole && text[pos] != 'e' && text[pos] != 'E') {
            ++pos;
            ++n_frac_digits;
        }
    }
    const char* expo = "";
    int32_t n_expo_digits = 0;
    bool exponent = false;
    if (pos < whole) { // an "e" or "E"
        exponent = true;
        expo = text + pos + 1;
        n_expo_digits = whole - pos - 1;
    }
    char dropped[16];
    if (!point && !exponent) {
        if (whole < 16) {
            point = true;
            frac = "0";
            n_frac_digits = 1;
        } else {
            // The first 15 characters, a point and the count of the characters left out.
            n_int = 15;
            point = true;
            exponent = true;
            n_expo_digits = snprintf(dropped, sizeof dropped, "%d", whole - 15);
            expo = dropped;
        }
    }
    const int32_t nf = point ? n_frac_digits + 1 : 0;
    const int32_t nx = exponent ? n_expo_digits + 1 : 0;
    const int32_t total = n_int + nf + nx;
    const int32_t unit = wide ? 2 : 1;
    const int32_t capacity = r->destination_length > 0 ? r->destination_length / unit : 0;
    TextOut out{r->destination, wide};
    if (capacity >= total + 1) {
        out.put(text, n_int);
        if (point) {
            out.put(".", 1);
            out.put(frac, n_frac_digits);
        }
        if (exponent) {
            out.put("e", 1);
            out.put(expo, n_expo_digits);
        }
        out.put("", 1);
        r->written = out.count * unit;
        return total * unit;
    }
    if (capacity < n_int + nx + 1) {
        post(r->handle, kDiagOutOfRange, __LINE__, kSource);
        return kConvFailed;
    }
    out.put(text, n_int);
    const int32_t room = capacity - n_int - nx - 1;
    if (point && room > 1) {
        out.put(".", 1);
        out.put(frac, room - 1 < n_frac_digits ? room - 1 : n_frac_digits);
    }
    if (exponent) {
        out.put("e", 1);
        out.put(expo, n_expo_digits);
    }
    out.put("", 1);
    r->written = out.count * unit;
    post(r->handle, kDiagFractionCut, __LINE__, kSource);
    return (total * unit) | kConvCut;
}

} // namespace

namespace conv {

int32_t deliver_whole(ConvRequest* r, const char* text, int32_t n, bool wide, const char* file) {
    const int64_t need = wide ? 2 * (int64_t{n} + 1) : int64_t{n} + 1;
    if (need > r->destination_length) {
        post(r->handle, kDiagOutOfRange, __LINE__, file);
        return kConvFailed;
    }
    if (wide) {
        widen(r->destination, text, n);
        put_unit(r->destination, n, 0);
        r->written = 2 * n + 2;
        return 2 * n;
    }
    memcpy(r->destination, text, static_cast<size_t>(n));
    static_cast<char*>(r->destination)[n] = '\0';
    r->written = n + 1;
    return n;
}

} // namespace conv

int ConvTextToInt64(const char* text, int64_t* out) noexcept {
    // The common form, an optional "-" and 1 to 16 digits, is exact: read it directly, four
    // digits a step (each byte is read only after the one before it proved to be a digit).
    {
        const bool negative = *text == '-';
        const unsigned char* p = reinterpret_cast<const unsigned char*>(negative ? text + 1 : text);
        uint64_t v = 0;
        int n = 0;
        for (;;) {
            const uint64_t d0 = p[n] - unsigned{'0'};
            if (d0 > 9)
                break;
            const uint64_t d1 = p[n + 1] - unsigned{'0'};
            if (d1 > 9) {
                v = v * 10 + d0;
                n += 1;
                break;
            }
            const uint64_t d2 = p[n + 2] - unsigned{'0'};
            if (d2 > 9) {
                v = v * 100 + d0 * 10 + d1;
                n += 2;
                break;
            }
            const uint64_t d3 = p[n + 3] - unsigned{'0'};
            if (d3 > 9) {
                v = v * 1000 + d0 * 100 + d1 * 10 + d2;
                n += 3;
                break;
            }
            v = v * 10000 + (d0 * 1000 + d1 * 100 + d2 * 10 + d3);
            n += 4;
            if (n >= 16)
                break;
        }
        if (n > 0 && n <= 16 && p[n] == '\0') {
            *out = negative ? -static_cast<int64_t>(v) : static_cast<int64_t>(v);
            return 0;
        }
    }
    const int res = NumTextToInt64(text, out);
    if (res != -3)
        return res;
    PackedDecimal d;
    const int parsed = NumTextToBcd(text, &d);
    if (digits_zero(d)) {
        *out = 0;
        return parsed == kBcdExact ? 0 : -1;
    }
    if (d.power < 0) {
        *out = 0;
        return -1;
    }
    return -3;
}

int32_t TextToTinyInt(ConvRequest* r) noexcept { return text_to_integer<int8_t>(r, -128, 127); }
int32_t TextToUTinyInt(ConvRequest* r) noexcept { return text_to_integer<uint8_t>(r, 0, 255); }
int32_t TextToShort(ConvRequest* r) noexcept {
    return text_to_integer<int16_t>(r, -32768, 32767);
}
int32_t TextToUShort(ConvRequest* r) noexcept { return text_to_integer<uint16_t>(r, 0, 65535); }
int32_t TextToLong(ConvRequest* r) noexcept {
    return text_to_integer<int32_t>(r, INT32_MIN, INT32_MAX);
}
int32_t TextToULong(ConvRequest* r) noexcept {
    return text_to_integer<uint32_t>(r, 0, UINT32_MAX);
}
int32_t TextToSBigInt(ConvRequest* r) noexcept {
    return text_to_integer<int64_t>(r, INT64_MIN, INT64_MAX);
}
int32_t TextToUBigInt(ConvRequest* r) noexcept {
    return text_to_integer<uint64_t>(r, 0, INT64_MAX);
}
int32_t TextToBit(ConvRequest* r) noexcept { return text_to_integer<uint8_t>(r, 0, 1); }

int32_t TextToDouble(ConvRequest* r) noexcept {
    return text_to_floating<double, BcdToDouble>(r);
}
int32_t TextToFloat(ConvRequest* r) noexcept { return text_to_floating<float, BcdToFloat>(r); }

int32_t TextToNumeric(ConvRequest* r) noexcept {
    r->written = 19;
    PackedDecimal d;
    const int res = NumTextToBcd(static_cast<const char*>(r->source), &d);
    if (res == kBcdNotANumber) {
        post(r->handle, kDiagBadConversion, __LINE__, kSource);
        return kConvFailed;
    }
    if (res != kBcdExact && res != kBcdDigitsDropped) {
        post(r->handle, kDiagInternal, __LINE__, kSource);
        return kConvFailed;
    }
    SQL_NUMERIC_STRUCT num;
    memset(&num, 0, sizeof num);
    num.precision = static_cast<SQLCHAR>(r->precision);
    num.scale = static_cast<SQLSCHAR>(r->scale);
    const int32_t power = int32_t{d.power} + r->scale;
    // The range test: the power of ten of the most significant digit against the precision.
    int top = -1;
    for (int i = 15; i >= 0 && top < 0; --i) {
        const int digit = (d.digits[i / 2] >> (4 * (i % 2))) & 0x0F;
        if (digit != 0)
            top = i;
    }
    if (top >= 0 && int64_t{top} + power > r->precision) {
        post(r->handle, kDiagOutOfRange, __LINE__, kSource);
        return kConvFailed;
    }
    int64_t value = 0;
    bool inexact = false;
    if (top < 0) {
        value = 0;
    } else if (power <= -20) {
        inexact = true; // below one unit of the scale: rounds to 0
    } else {
        d.power = static_cast<int16_t>(power < 32767 ? power : 32767);
        const unsigned flags = BcdToInt64(&d, &value);
        inexact = (flags & (kBcdUnderflow | kBcdPrecision)) != 0;
        if ((flags & ~(kBcdUnderflow | kBcdPrecision)) != 0) {
            post(r->handle, kDiagOutOfRange, __LINE__, kSource);
            return kConvFailed;
        }
    }
    num.sign = value >= 0 ? 1 : 0;
    uint32_t halves[2] = {static_cast<uint32_t>(static_cast<uint64_t>(value)),
                          static_cast<uint32_t>(static_cast<uint64_t>(value) >> 32)};
    if (value < 0)
        NegateI64(halves);
    for (int i = 0; i < 8; ++i)
        num.val[i] = static_cast<SQLCHAR>(halves[i / 4] >> (8 * (i % 4)));
    memcpy(r->destination, &num, sizeof num);
    if (res == kBcdDigitsDropped || inexact) {
        post(r->handle, kDiagFractionCut, __LINE__, kSource);
        return 19 | kConvCut;
    }
    return 19;
}

int32_t IntToTinyInt(ConvRequest* r) noexcept { return int_to_fixed<int8_t>(r, -128, 127); }
int32_t IntToUTinyInt(ConvRequest* r) noexcept { return int_to_fixed<uint8_t>(r, 0, 255); }
int32_t IntToShort(ConvRequest* r) noexcept { return int_to_fixed<int16_t>(r, -32768, 32767); }
int32_t IntToUShort(ConvRequest* r) noexcept { return int_to_fixed<uint16_t>(r, 0, 65535); }
int32_t IntToLong(ConvRequest* r) noexcept {
    return int_to_fixed<int32_t>(r, INT32_MIN, INT32_MAX);
}
int32_t IntToULong(ConvRequest* r) noexcept { return int_to_fixed<uint32_t>(r, 0, INT32_MAX); }
int32_t IntToSBigInt(ConvRequest* r) noexcept {
    return int_to_fixed<int64_t>(r, INT32_MIN, INT32_MAX);
}
int32_t IntToUBigInt(ConvRequest* r) noexcept { return int_to_fixed<uint64_t>(r, 0, INT32_MAX); }
int32_t IntToDouble(ConvRequest* r) noexcept {
    return int_to_fixed<double>(r, INT32_MIN, INT32_MAX);
}
int32_t IntToFloat(ConvRequest* r) noexcept {
    return int_to_fixed<float>(r, INT32_MIN, INT32_MAX);
}
int32_t IntToChar(ConvRequest* r) noexcept { return int_to_text(r, false); }
int32_t IntToWChar(ConvRequest* r) noexcept { return int_to_text(r, true); }

int32_t IntTextToChar(ConvRequest* r) noexcept { return int_text_to_text(r, false); }
int32_t IntTextToWChar(ConvRequest* r) noexcept { return int_text_to_text(r, true); }
int32_t RealTextToChar(ConvRequest* r) noexcept { return real_text_to_text(r, false); }
int32_t RealTextToWChar(ConvRequest* r) noexcept { return real_text_to_text(r, true); }
