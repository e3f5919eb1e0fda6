// The decimal parser over any text: it reads nothing past the NUL (the text is copied into a
// block of its exact size), NumTextToInt64 agrees with NumTextToBcd on what is a number, and
// the conversions of whatever it accepts keep to their documented results.
#include "sqlgate/convert/decimal_bcd.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::unique_ptr<char[]> text(new char[size + 1]);
    std::memcpy(text.get(), data, size);
    text[size] = 0;

    PackedDecimal d;
    const int parsed = NumTextToBcd(text.get(), &d);
    if (parsed != kBcdExact && parsed != kBcdDigitsDropped && parsed != kBcdNotANumber)
        std::abort();
    int64_t value = 0x5A5A;
    const int as_int = NumTextToInt64(text.get(), &value);
    if (parsed == kBcdNotANumber) {
        if (as_int != -2 || value != 0x5A5A)
            std::abort();
        return 0;
    }
    if (as_int < -3 || as_int > 0)
        std::abort();
    // -2 for a number only when it lies outside the 64-bit range.
    if (as_int == -2 && value != INT64_MIN)
        std::abort();

    double x = 0;
    const unsigned flags = BcdToDouble(&d, &x);
    if (flags & ~0x1Fu)
        std::abort();
    if (flags == 0 && parsed == kBcdExact && d.power > -300 && d.power < 290) {
        // Without overflow or underflow the double is within one step of the correctly
        // rounded value, which strtod gives.
        const double want = std::strtod(text.get(), nullptr);
        if (x != want && x != std::nextafter(want, INFINITY) &&
            x != std::nextafter(want, -INFINITY))
            std::abort();
    }
    float f = 0;
    if (BcdToFloat(&d, &f) & ~0x1Fu)
        std::abort();
    return 0;
}
