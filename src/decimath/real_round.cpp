// Rounding a decimal real to a number of decimal places in one of the rounding modes; used
// by the rounding exports and by the text formatter.
#include "decimath/real_core.h"

namespace decimath {
namespace {

// Class of the dropped digits: nothing, below half, exactly half, above half.
enum DroppedClass { kNothing = 0, kBelowHalf = 1, kHalf = 2, kAboveHalf = 3 };

// Whether mode m raises the magnitude is bit m of the rule byte for the dropped class, the
// sign and (for ties to even) the parity of the last kept digit.  Modes:
//   bit 0 nearest-even  1 floor  2 ceiling  3 chop
//   bit 4 nearest, tie to floor  5 nearest, tie away  6 nearest, tie to zero
//   bit 7 nearest, tie to ceiling
// Indexed [class][negative][odd].
constexpr uint8_t kRaiseRule[4][2][2] = {
    /* nothing    */ {{0x00, 0x00}, {0x00, 0x00}},
    /* below half */ {{0x04, 0x04}, {0x02, 0x02}},
    /* half       */ {{0xA4, 0xA5}, {0x32, 0x33}},
    /* above half */ {{0xF5, 0xF5}, {0xF3, 0xF3}},
};

bool raises(int mode, DroppedClass cls, bool negative, bool odd) {
    // The mode picks a bit of a 32-bit word holding the rule byte: 8-31 find no bit set.
    const unsigned bit = (unsigned)mode & 31;
    if (bit >= 8)
        return false;
    return (kRaiseRule[cls][negative][odd] >> bit) & 1;
}

constexpr uint64_t low_nibbles_mask(int n) {
    return n >= 16 ? ~0ull : (1ull << (4 * n)) - 1;
}

} // namespace

bool round_in_mode(real* v, int places, int mode) {
    const int n = (int16_t)places;
    const int e = exponent_of(v);
    if (e == 0)
        return true;
    // Digits to drop.  Computed in 32 bits: with the smallest exponents and the most negative
    // place counts it exceeds 16 bits, and a wrapped count would skip the rounding.
    const int k = kMantBias - e - n;
    const uint64_t m = packed_of(v);
    if (k <= 0)
        return m == 0;
    const bool negative = sign_bit(v);
    if (k >= 17) { // below a tenth of a unit of that place: zero, or one unit away from zero
        if ((mode == 1 && negative) || (mode == 2 && !negative)) {
            const int unit_exp = kBias - n;
            if (unit_exp >= kExpSpecial) // only for place counts outside the allowed range
                set_infinity(v, negative);
            else
                set_value(v, kFirstDigitOne, negative, unit_exp);
            return false;
        }
        set_zero(v);
        return true;
    }
    const uint64_t dropped = m & low_nibbles_mask(k);
    const unsigned top = (unsigned)(dropped >> (4 * (k - 1))) & 0xF;
    int cls = top == 0 ? kNothing : top < 5 ? kBelowHalf : top == 5 ? kHalf : kAboveHalf;
    if ((cls & 1) == 0 && (dropped & low_nibbles_mask(k - 1)) != 0)
        ++cls;
    uint64_t kept = k == 16 ? 0 : m >> (4 * k); // places k..15 (16 - k digits)
    int new_e = e;
    uint64_t result;
    if (raises(mode, (DroppedClass)cls, negative, kept & 1)) {
        const uint64_t up = bcd_to_bin(kept) + 1;
        uint64_t limit = 1;
        for (int i = 0; i < 16 - k; ++i)
            limit *= 10;
        if (up == limit) { // carried past the first digit: 1 followed by zeros, one place up
            result = kFirstDigitOne;
            ++new_e;
        } else {
            result = bin_to_bcd(up) << (4 * k);
        }
    } else {
        result = k == 16 ? 0 : kept << (4 * k);
    }
    if (result == 0) {
        set_zero(v);
        return true;
    }
    set_value(v, result, negative, new_e);
    return false;
}

} // namespace decimath
