// The decimal parser and the scaling of its result.  Integers are scaled by exact 128-bit
// arithmetic; doubles and floats by the x87 unit in 80-bit extended precision, whose
// exception flags tell the callers an exact result from a rounded, overflowing or
// underflowing one.  This file is built with -frounding-math, so the compiler does not fold
// that arithmetic, and its operands pass through fences so that it stays between the clearing
// and the reading of the flags.
#include "sqlgate/convert/decimal_bcd.h"

#include <float.h>
#include <string.h>

static_assert(LDBL_MANT_DIG == 64, "long double is the x87 80-bit extended format");

namespace {

constexpr unsigned kFiveFlags =
    kBcdInvalid | kBcdDenormal | kBcdZeroDivide | kBcdOverflow | kBcdUnderflow;
constexpr int kMaxStored = 16;
// Exponents beyond any power of ten a conversion accepts; the accumulator stops there, so a
// text of any length saturates instead of wrapping.
constexpr int64_t kExponentCap = 1000000000000000LL;

constexpr uint64_t kPow10[20] = {1ull,
                                 10ull,
                                 100ull,
                                 1000ull,
                                 10000ull,
                                 100000ull,
                                 1000000ull,
                                 10000000ull,
                                 100000000ull,
                                 1000000000ull,
                                 10000000000ull,
                                 100000000000ull,
                                 1000000000000ull,
                                 10000000000000ull,
                                 100000000000000ull,
                                 1000000000000000ull,
                                 10000000000000000ull,
                                 100000000000000000ull,
                                 1000000000000000000ull,
                                 10000000000000000000ull};

// 10^0 to 10^7, exact.
constexpr long double kSmallPowers[8] = {1.0L,     10.0L,     100.0L,     1000.0L,
                                         10000.0L, 100000.0L, 1000000.0L, 10000000.0L};
// 10^(8 * 2^i), each the nearest extended value.
constexpr long double kPowerFactors[10] = {
    0xBEBC200000000000P-37L,    // 10^8
    0x8E1BC9BF04000000P-10L,    // 10^16
    0x9DC5ADA82B70B59EP+43L,    // 10^32
    0xC2781F49FFCFA6D5P+149L,   // 10^64
    0x93BA47C980E98CE0P+362L,   // 10^128
    0xAA7EEBFB9DF9DE8EP+787L,   // 10^256
    0xE319A0AEA60E91C7P+1637L,  // 10^512
    0xC976758681750C17P+3338L,  // 10^1024
    0x9E8B3B5DC53D5DE5P+6740L,  // 10^2048
    0xC46052028A20979BP+13543L, // 10^4096
};

inline bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }

// The 18 digits as a binary number (a nibble above 9 weighs as written).
uint64_t digits_value(const PackedDecimal* d) {
    uint64_t x;
    memcpy(&x, d->digits, 8);
    x = (x & 0x0F0F0F0F0F0F0F0Full) + ((x >> 4) & 0x0F0F0F0F0F0F0F0Full) * 10;
    x = (x & 0x00FF00FF00FF00FFull) + ((x >> 8) & 0x00FF00FF00FF00FFull) * 100;
    x = (x & 0x0000FFFF0000FFFFull) + ((x >> 16) & 0x0000FFFF0000FFFFull) * 10000;
    x = (x & 0xFFFFFFFFull) + (x >> 32) * 100000000ull;
    const unsigned top = (d->digits[8] >> 4) * 10u + (d->digits[8] & 0x0F);
    return x + top * kPow10[16];
}

bool is_negative(const PackedDecimal* d) { return (d->sign & 0x80) != 0; }

// For the duration: the invalid, denormal, zero-divide, overflow and underflow exceptions
// masked in the x87 control word (precision as the thread has it) and their flags clear; at
// the end those flags are cleared again and the caller's control word comes back.  The flags
// are read from the x87 status word itself, which is where <fenv.h> finds them for this
// arithmetic too.  The precision flag, which the conversions never report and nearly every
// conversion raises, is left as it stands: clearing the status word costs several times the
// whole conversion, so it is cleared only when one of the five reported flags is up.
class MaskedFlags {
  public:
    MaskedFlags() {
        asm volatile("fnstcw %0" : "=m"(saved_));
        if ((saved_ & kFiveFlags) != kFiveFlags) {
            const uint16_t masked = saved_ | kFiveFlags;
            asm volatile("fldcw %0" : : "m"(masked) : "memory");
        }
        clear();
    }
    ~MaskedFlags() {
        if (!read_)
            clear();
        else if (raised_ != 0)
            asm volatile("fnclex" : : : "memory");
        if ((saved_ & kFiveFlags) != kFiveFlags)
            asm volatile("fldcw %0" : : "m"(saved_) : "memory");
    }
    MaskedFlags(const MaskedFlags&) = delete;
    MaskedFlags& operator=(const MaskedFlags&) = delete;

    // The exception flags raised since the start, once `v` is computed: as an operand of the
    // read, it cannot be computed after it.
    template <class V> unsigned raised_after(const V& v) {
        uint16_t status;
        if constexpr (sizeof(V) > sizeof(double))
            asm volatile("fnstsw %0" : "=m"(status) : "f"(v) : "memory");
        else
            asm volatile("fnstsw %0" : "=m"(status) : "x"(v) : "memory");
        read_ = true;
        raised_ = status & kFiveFlags;
        return raised_;
    }

  private:
    static void clear() {
        uint16_t status;
        asm volatile("fnstsw %0" : "=m"(status) : : "memory");
        if ((status & kFiveFlags) != 0)
            asm volatile("fnclex" : : : "memory");
    }
    uint16_t saved_ = 0;
    bool read_ = false;
    unsigned raised_ = 0;
};

// Steps 1 to 5 of both conversions; T is double or float.
template <class T> unsigned bcd_to_binary(const PackedDecimal* d, T* out) {
    if (d->power >= 4932)
        return kBcdOverflow;
    if (d->power < -4931)
        return kBcdUnderflow;
    int power = d->power;
    uint64_t digits = digits_value(d);
    MaskedFlags scope;
    // From here on the operands count as changed, so nothing computed from them can move
    // above the clearing of the flags.
    asm volatile("" : "+r"(power), "+r"(digits));
    // PowerOfTenExt raises nothing but precision for a power within the limits above (10^4931
    // is finite, 10^-4931 normal), so one reading of the flags after the store serves for
    // both steps.
    const long double scale = PowerOfTenExt(power);
    long double value = static_cast<long double>(digits);
    if (is_negative(d))
        value = -value;
    const T stored = static_cast<T>(value * scale);
    const unsigned flags = scope.raised_after(stored);
    *out = stored;
    return flags;
}

// What the parse finds: the kept digits both as packed BCD and as their binary value.
struct ParsedNumber {
    uint64_t bcd;
    uint64_t value;
    int16_t power;
    bool negative;
};

// Digits from p: the first ones while fewer than 16 are kept, then the rest, which only
// count; *dropped when one of those is not 0.  kBcd: also as packed BCD.
template <bool kBcd>
inline const unsigned char* take_digits(const unsigned char* p, int* stored, ParsedNumber* n,
                                        bool* dropped) {
    for (; *stored < kMaxStored && is_digit(*p); ++p, ++*stored) {
        const unsigned digit = *p - '0';
        if (kBcd)
            n->bcd = n->bcd << 4 | digit;
        n->value = n->value * 10 + digit;
    }
    for (; is_digit(*p); ++p)
        *dropped |= *p != '0';
    return p;
}

// The parse of NumTextToBcd; returns its result.
template <bool kBcd>
inline __attribute__((always_inline)) int parse_number(const unsigned char* p, ParsedNumber* n) {
    n->bcd = 0;
    n->value = 0;
    n->power = 0;
    n->negative = false;
    while (*p == ' ')
        ++p;
    // Signs are taken without a branch: which one a text has is what a predictor cannot know.
    const bool negative = *p == '-';
    p += negative;
    const unsigned char* const first = p;
    while (*p == '0')
        ++p;
    bool saw_digit = p != first;
    int stored = 0;
    bool dropped = false;
    const unsigned char* const integer = p;
    p = take_digits<kBcd>(p, &stored, n, &dropped);
    const int64_t integer_digits = p - integer;
    // Zeros between the point and the first significant digit: they set the magnitude and
    // take none of the sixteen places.
    int64_t fraction_zeros = 0;
    if (*p == '.') {
        ++p;
        const unsigned char* const fraction = p;
        if (stored == 0) {
            while (*p == '0')
                ++p;
            fraction_zeros = p - fraction;
        }
        p = take_digits<kBcd>(p, &stored, n, &dropped);
        saw_digit |= p != fraction;
    }
    if (stored == 0 && !saw_digit)
        return kBcdNotANumber;
    int64_t exponent = 0;
    if (*p == 'e' || *p == 'E') {
        ++p;
        const bool exponent_negative = *p == '-';
        p += exponent_negative | (*p == '+');
        if (!is_digit(*p))
            return kBcdNotANumber;
        for (; is_digit(*p); ++p)
            if (exponent < kExponentCap)
                exponent = exponent * 10 + (*p - '0');
        if (exponent_negative)
            exponent = -exponent;
    }
    while (*p == ' ')
        ++p;
    if (*p != 0)
        return kBcdNotANumber;

    int64_t power = integer_digits - stored - fraction_zeros + exponent;
    if (power > INT16_MAX)
        power = INT16_MAX;
    if (power < INT16_MIN)
        power = INT16_MIN;
    n->power = static_cast<int16_t>(power);
    n->negative = negative;
    return dropped ? kBcdDigitsDropped : kBcdExact;
}

// Division by 10^k (k from 1 to 19) as a multiplication: for a dividend below 2^N and
// l = ceil(log2 10^k), floor(v * ceil(2^(N+l) / 10^k) / 2^(N+l)) is the quotient.  The
// digits of a packed decimal stay below 2^61 (18 digits, a nibble at most 15).
constexpr int kDividendBits = 61;
struct Reciprocal {
    unsigned __int128 factor;
    int shift;
};
struct Reciprocals {
    Reciprocal r[20];
    constexpr Reciprocals() : r() {
        for (int k = 1; k < 20; ++k) {
            int l = 0;
            while ((static_cast<unsigned __int128>(1) << l) < kPow10[k])
                ++l;
            const unsigned __int128 top = static_cast<unsigned __int128>(1) << (kDividendBits + l);
            r[k].factor = (top + kPow10[k] - 1) / kPow10[k];
            r[k].shift = kDividendBits + l;
        }
    }
};
constexpr Reciprocals kReciprocals{};

inline uint64_t divide_by_power(uint64_t v, int k) {
    const Reciprocal& r = kReciprocals.r[k];
    return static_cast<uint64_t>(v * r.factor >> r.shift);
}

// BcdToInt64 on the digits' binary value.
unsigned scale_to_int64(uint64_t digits, bool negative, int power, int64_t* out) {
    if (power >= 20 || power <= -20)
        return kBcdOverflow;
    unsigned flags = 0;
    unsigned __int128 magnitude;
    if (power >= 0) {
        magnitude = static_cast<unsigned __int128>(digits) * kPow10[power];
    } else {
        const uint64_t whole = divide_by_power(digits, -power);
        const uint64_t rest = digits - whole * kPow10[-power];
        magnitude = whole;
        if (rest != 0) {
            flags |= kBcdPrecision;
            // Ties to even: rest against what is left to the divisor (rest < 10^19).
            const uint64_t other = kPow10[-power] - rest;
            if (rest > other || (rest == other && (whole & 1)))
                ++magnitude;
        }
    }
    const unsigned __int128 limit = negative ? (static_cast<unsigned __int128>(1) << 63)
                                             : static_cast<unsigned __int128>(INT64_MAX);
    if (magnitude > limit) {
        *out = INT64_MIN;
        return flags | kBcdInvalid;
    }
    const uint64_t m = static_cast<uint64_t>(magnitude);
    *out = negative ? static_cast<int64_t>(0 - m) : static_cast<int64_t>(m);
    return flags;
}

} // namespace

int NumTextToBcd(const char* text, PackedDecimal* out) {
    ParsedNumber n;
    const int result = parse_number<true>(reinterpret_cast<const unsigned char*>(text), &n);
    memset(out, 0, sizeof *out);
    if (result == kBcdNotANumber)
        return result;
    memcpy(out->digits, &n.bcd, 8);
    out->sign = n.negative ? 0x80 : 0;
    out->power = n.power;
    return result;
}

unsigned BcdToInt64(const PackedDecimal* d, int64_t* out) {
    return scale_to_int64(digits_value(d), is_negative(d), d->power, out);
}

int NumTextToInt64(const char* text, int64_t* out) {
    ParsedNumber n;
    const int parsed = parse_number<false>(reinterpret_cast<const unsigned char*>(text), &n);
    if (parsed == kBcdNotANumber)
        return -2;
    const unsigned flags = scale_to_int64(n.value, n.negative, n.power, out);
    if (flags == 0)
        return parsed == kBcdDigitsDropped ? -1 : 0;
    if (flags == kBcdPrecision)
        return -1;
    if (flags == kBcdOverflow || flags == (kBcdOverflow | kBcdPrecision))
        return -3;
    return -2;
}

unsigned BcdToDouble(const PackedDecimal* d, double* out) { return bcd_to_binary(d, out); }

unsigned BcdToFloat(const PackedDecimal* d, float* out) { return bcd_to_binary(d, out); }

long double PowerOfTenExt(int n) {
    if (n < -4932)
        return 0.0L;
    if (n > 4932)
        return __builtin_infl();
    if (n == 0)
        return 1.0L;
    const unsigned magnitude = n < 0 ? static_cast<unsigned>(-n) : static_cast<unsigned>(n);
    long double result = kSmallPowers[magnitude & 7];
    unsigned q = magnitude >> 3;
    for (int bit = 0; q != 0; ++bit, q >>= 1)
        if (q & 1)
            result *= kPowerFactors[bit];
    if (n < 0)
        result = 1.0L / result;
    return result;
}

uint32_t DivU64By32(uint32_t value[2], uint32_t divisor) {
    if (divisor == 0)
        return 0;
    const uint64_t high = value[1];
    const uint64_t low = (high % divisor) << 32 | value[0];
    value[1] = static_cast<uint32_t>(high / divisor);
    value[0] = static_cast<uint32_t>(low / divisor);
    return static_cast<uint32_t>(low % divisor);
}

void NegateI64(uint32_t value[2]) {
    const uint32_t borrow = value[0] != 0 ? 1u : 0u;
    value[0] = 0u - value[0];
    value[1] = 0u - value[1] - borrow;
}
