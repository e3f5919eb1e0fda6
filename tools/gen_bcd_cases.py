#!/usr/bin/env python3
"""Writes the case table of the decimal-number tests (src/sqlgate/convert/testdata/bcd_cases.txt).

The expected results are worked out here with exact rational arithmetic (Python's fractions),
independently of the library:
  * the parse: blanks, an optional "-", digits with an optional fraction, an optional exponent
    and blanks; at most 16 significant digits are kept (zeros right after the point, before
    any significant digit, only set the magnitude), dropped digits keep the magnitude and make
    the result -1 when one of them is not 0; the power of ten is saturated to 16 bits;
  * integers: digits times 10^e rounded half to even, with the 64-bit range and the |e| >= 20
    rule;
  * doubles and floats: 10^e formed as the extended-precision routine forms it (exact powers
    up to 10^7, the nearest extended values of 10^8 ... 10^4096, a rounding to a 64-bit
    significand after each multiplication and after the final division), the extended
    product, then the rounding to double or float, and the x87 flags (tininess after
    rounding, underflow only when also inexact, precision never reported).

Usage: tools/gen_bcd_cases.py [--check] [output]   (deterministic: a fixed seed)

Line format (fields separated by blanks; a text is the last field, between bars, with \\xHH
for a byte outside printable ASCII and for "|" and "\\"):
  parse NAME RESULT DIGITS SIGN POWER |text|     NumTextToBcd; DIGITS the 18 digits
  int NAME RESULT VALUE |text|                   NumTextToInt64; VALUE "-" when not stored
  bcdint NAME DIGITS SIGN POWER FLAGS VALUE      BcdToInt64; VALUE "-" when not stored
  dbl NAME DIGITS SIGN POWER FLAGS BITS          BcdToDouble; BITS hex, "-" when not stored
  flt NAME DIGITS SIGN POWER FLAGS BITS          BcdToFloat
  pow NAME N SIGNEXP MANTISSA                    PowerOfTenExt as the 80-bit fields, hex
SIGN is the sign byte in hex, FLAGS in hex.
"""

import os
import random
import re
import struct
import sys
from fractions import Fraction

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from gen_output import emit  # noqa: E402

INVALID, DENORMAL, ZERODIV, OVERFLOW, UNDERFLOW, PRECISION = 1, 2, 4, 8, 16, 32
INF = "inf"

# ---------------------------------------------------------------------------------------
# Binary rounding, nearest with ties to even.


def floor_log2(a):
    """floor(log2(a)) for a positive Fraction."""
    e = a.numerator.bit_length() - a.denominator.bit_length()
    if Fraction(2) ** e > a:
        e -= 1
    elif Fraction(2) ** (e + 1) <= a:
        e += 1
    return e


def round_quantum(a, q):
    return round(a / q) * q  # Fraction.__round__ is half to even


def round_binary(x, prec, emin, emax):
    """x (a Fraction or INF, signed) rounded into the format; returns (value, flags) where the
    value is a signed Fraction or a (sign, INF) pair."""
    if x == 0:
        return x, 0
    sign = -1 if x < 0 else 1
    a = abs(x)
    e = floor_log2(a)
    unbounded = round_quantum(a, Fraction(2) ** (e - prec + 1))
    max_finite = (2 - Fraction(2) ** (1 - prec)) * Fraction(2) ** emax
    if unbounded > max_finite:
        return (sign, INF), OVERFLOW | PRECISION
    tiny = unbounded < Fraction(2) ** emin
    bounded = round_quantum(a, Fraction(2) ** (max(e, emin) - prec + 1))
    flags = 0
    if bounded != a:
        flags |= PRECISION
        if tiny:
            flags |= UNDERFLOW
    return sign * bounded, flags


def ext(x):
    return round_binary(x, 64, -16382, 16383)


def is_inf(v):
    return isinstance(v, tuple)


def mul(a, b):
    """Extended multiplication, either operand possibly infinite (never both zero and inf)."""
    if is_inf(a) or is_inf(b):
        sa = a[0] if is_inf(a) else (-1 if a < 0 else 1)
        sb = b[0] if is_inf(b) else (-1 if b < 0 else 1)
        return (sa * sb, INF), 0
    return ext(a * b)


def nearest_ext(x):
    v, _ = ext(x)
    return v


FACTORS = [nearest_ext(Fraction(10) ** (8 << i)) for i in range(10)]


def pow10_ext(n):
    """10^n as the extended routine forms it: (value, flags)."""
    if n < -4932:
        return Fraction(0), 0
    if n > 4932:
        return (1, INF), 0
    if n == 0:
        return Fraction(1), 0
    m = abs(n)
    v = Fraction(10 ** (m & 7))
    flags = 0
    q, bit = m >> 3, 0
    while q:
        if q & 1:
            v, f = mul(v, FACTORS[bit])
            flags |= f
        q >>= 1
        bit += 1
    if n < 0:
        if is_inf(v):
            v = Fraction(0)
        else:
            v, f = ext(1 / v)
            flags |= f
    return v, flags


def ext_fields(v):
    """The sign-and-exponent word and the 64-bit significand of an extended value."""
    if is_inf(v):
        return (0x8000 if v[0] < 0 else 0) | 0x7FFF, 1 << 63
    if v == 0:
        return 0, 0
    a = abs(v)
    e = floor_log2(a)
    if e < -16382:  # a denormal: biased exponent 0, the scale of the smallest normal
        e, biased = -16382, 0
    else:
        biased = e + 16383
    mant = a / Fraction(2) ** (e - 63)
    assert mant.denominator == 1
    return (0x8000 if v < 0 else 0) | biased, mant.numerator


# ---------------------------------------------------------------------------------------
# The parse and the conversions.

NUMBER = re.compile(rb" *(-)?([0-9]*)(?:\.([0-9]*))?(?:[eE]([+-]?[0-9]+))? *")


def parse(text):
    """(result, digits, negative, power) of a bytes text (up to its first NUL)."""
    text = text.split(b"\0")[0]
    m = NUMBER.fullmatch(text)
    if not m:
        return -2, 0, False, 0
    neg = m.group(1) is not None
    whole = m.group(2).decode()
    frac = (m.group(3) or b"").decode()
    if whole == "" and frac == "":
        return -2, 0, False, 0
    exp = int(m.group(4)) if m.group(4) else 0
    whole_sig = whole.lstrip("0")
    if whole_sig:
        sig = whole_sig + frac
    else:
        sig = frac.lstrip("0")
    kept, dropped = sig[:16], sig[16:]
    # value = int(sig) * 10^(exp - len(frac)) exactly; the kept digits stand for the first
    # len(kept) of them.
    power = exp - len(frac) + len(dropped)
    power = max(-32768, min(32767, power))
    result = -1 if dropped.strip("0") else 0
    return result, int(kept) if kept else 0, neg, power


def to_int64(digits, neg, power):
    """(flags, value or None)."""
    if abs(power) >= 20:
        return OVERFLOW, None
    exact = Fraction(digits) * Fraction(10) ** power
    r = round(exact)
    flags = PRECISION if r != exact else 0
    v = -r if neg else r
    if v < -(1 << 63) or v > (1 << 63) - 1:
        return flags | INVALID, -(1 << 63)
    return flags, v


def text_to_int64(text):
    res, digits, neg, power = parse(text)
    if res == -2:
        return -2, None
    f, v = to_int64(digits, neg, power)
    if f == 0:
        return (-1 if res == -1 else 0), v
    if f == PRECISION:
        return -1, v
    if f in (OVERFLOW, OVERFLOW | PRECISION):
        return -3, v
    return -2, v


def to_binary(digits, neg, power, prec, emin, emax, pack):
    """(flags, bits or None) of BcdToDouble (pack '<d') or BcdToFloat ('<f')."""
    if power >= 4932:
        return OVERFLOW, None
    if power < -4931:
        return UNDERFLOW, None
    p, flags = pow10_ext(power)
    if flags & 0x1F:
        return flags & 0x1F, None
    d = Fraction(digits)
    prod, f = mul(d, p)
    flags |= f
    if is_inf(prod):
        value = float("inf")
    else:
        r, f = round_binary(prod, prec, emin, emax)
        flags |= f
        value = float("inf") if is_inf(r) else float(r)  # r is exact in the format
    if neg:
        value = -value
    (bits,) = struct.unpack("<Q" if pack == "<d" else "<I", struct.pack(pack, value))
    return flags & 0x1F, bits


def to_double(digits, neg, power):
    return to_binary(digits, neg, power, 53, -1022, 1023, "<d")


def to_float(digits, neg, power):
    return to_binary(digits, neg, power, 24, -126, 127, "<f")


# ---------------------------------------------------------------------------------------
# The cases.

EDGE_TEXTS = [
    ("edge_blanks_negative_fraction", b"  -12.50  "),
    ("edge_seventeen_digits", b"12345678901234567"),
    ("edge_exponent_exact", b"1.5e3"),
    ("edge_tie_down_to_even", b"2.5"),
    ("edge_tie_up_to_even", b"3.5"),
    ("edge_below_half", b"0.4"),
    ("edge_power_twenty", b"1e20"),
    ("edge_beyond_int64", b"9999999999999999e3"),
    ("edge_eleven_digit_fraction", b"1.2345678901"),
    ("edge_nan_exponent_only", b"e5"),
    ("edge_nan_minus_alone", b"-"),
    ("edge_nan_trailing_minus", b"1-"),
    ("edge_nan_exponent_without_digits", b"1e"),
    ("edge_nan_inner_blank", b"1 2"),
    ("edge_nan_empty", b""),
    ("edge_nan_point_alone", b"."),
    ("edge_nan_plus_sign", b"+5"),
    ("edge_zero", b"0"),
    ("edge_negative_zero", b"-0"),
    ("edge_zero_point", b"0."),
    ("edge_point_five", b".5"),
    ("edge_blanks_only", b"   "),
    ("edge_tab_is_not_a_blank", b"\t5"),
    ("edge_exponent_zero", b"1e0"),
    ("edge_exponent_plus_zeros", b"7E+007"),
    ("edge_exponent_sign_alone", b"1e+"),
    ("edge_two_minus", b"--5"),
    ("edge_minus_blank_digit", b"- 5"),
    ("edge_two_points", b"1.2.3"),
    ("edge_int64_max", b"9223372036854775807"),
    ("edge_int64_min", b"-9223372036854775808"),
    ("edge_int64_max_sixteen", b"9223372036854775e3"),
    ("edge_int64_over", b"9223372036854776e3"),
    ("edge_int64_min_sixteen", b"-9223372036854776e3"),
    ("edge_int64_under", b"-9223372036854777e3"),
    ("edge_dropped_zeros_only", b"10000000000000000000"),
    ("edge_dropped_zero_fraction", b"1.00000000000000000000"),
    ("edge_tiny_fraction_kept", b"0.000000000000000000012345678901234567"),
    ("edge_zero_many_fraction_zeros", b"0.000000000000000000000"),
    ("edge_exponent_saturates_high", b"1e99999"),
    ("edge_exponent_saturates_low", b"1e-99999"),
    ("edge_exponent_huge_digits", b"5e" + b"9" * 40),
    ("edge_nul_ends_the_text", b"12\x0034"),
    ("edge_high_byte", b"1\xa0"),
    ("edge_double_max", b"1.797693134862315e308"),
    ("edge_double_overflow", b"1.797693134862316e308"),
    ("edge_double_min_normal", b"2.225073858507201e-308"),
    ("edge_double_min_subnormal", b"4.940656458412465e-324"),
    ("edge_double_below_subnormal", b"2e-324"),
    ("edge_float_max", b"3.402823466385288e38"),
    ("edge_float_overflow", b"3.402823669209385e38"),
    ("edge_float_min_subnormal", b"1.401298464324817e-45"),
    ("edge_extended_top", b"1e4931"),
    ("edge_extended_above", b"1e4932"),
    ("edge_extended_bottom", b"1e-4931"),
    ("edge_extended_below", b"1e-4932"),
    ("edge_exponent_shifts_dropped", b"123456789012345678901234567890e-10"),
]

# (name, 18 digits, sign byte, power)
EDGE_BCD = [
    ("edge_dbl_overflow_4932", 1, 0, 4932),
    ("edge_dbl_underflow_4931", 1, 0, -4931),
    ("edge_dbl_below_4931", 1, 0, -4932),
    ("edge_dbl_max_digits_4931", 999999999999999999, 0, 4931),
    ("edge_dbl_eighteen_digits", 123456789012345678, 0x80, -5),
    ("edge_dbl_negative_zero", 0, 0x80, 0),
    ("edge_dbl_zero_at_4932", 0, 0, 4932),
    ("edge_int_power_19", 9, 0, 19),
    ("edge_int_power_minus_19", 9999999999999999, 0, -19),
    ("edge_int_power_minus_20", 1, 0, -20),
    ("edge_int_eighteen_digits", 999999999999999999, 0x80, 1),
    ("edge_int_negative_zero", 0, 0x80, 5),
    ("edge_int_just_in_range", 922337203685477580, 0x80, 1),
    ("edge_int_just_out_of_range", 922337203685477581, 0, 1),
]

POW_N = [-4933, -4932, -4931, -4930, -1000, -309, -308, -20, -8, -7, -1, 0, 1, 7, 8, 9, 20,
         22, 23, 27, 308, 309, 1000, 4095, 4096, 4930, 4931, 4932, 4933]


def random_text(rng):
    kind = rng.randrange(6)
    sign = "-" if rng.random() < 0.4 else ""
    lead = " " * rng.choice([0, 0, 0, 1, 2])
    trail = " " * rng.choice([0, 0, 0, 1, 3])
    zeros = "0" * rng.choice([0, 0, 1, 3])

    def digits(n):
        if n == 0:
            return ""
        return str(rng.randrange(1, 10)) + "".join(str(rng.randrange(10)) for _ in range(n - 1))

    if kind == 0:  # integers of 1 to 20 digits
        body = zeros + digits(rng.choice([1, 2, 5, 9, 15, 16, 17, 18, 19, 20]))
    elif kind == 1:  # fractions
        body = zeros + digits(rng.randrange(0, 19)) + "." + "".join(
            str(rng.randrange(10)) for _ in range(rng.randrange(0, 21)))
        if body.strip("0") == ".":
            body = "0" + body
    elif kind == 2:  # exponents near the integer limit
        body = digits(rng.randrange(1, 17)) + rng.choice("eE") + rng.choice(["", "+", "-"]) + \
            str(rng.randrange(0, 24))
    elif kind == 3:  # exponents near the double and float limits
        e = rng.choice([308, -308, 307, -307, -320, -324, 38, -38, -45, -46, 39])
        e += rng.randrange(-3, 4)
        body = digits(1) + "." + digits(rng.randrange(1, 17)) + "e" + str(e)
    elif kind == 4:  # exponents near the extended limits
        e = rng.choice([4931, -4931, 4916, -4946]) + rng.randrange(-3, 3)
        body = digits(rng.randrange(1, 17)) + "e" + str(e)
    else:  # texts close to numbers, most of them not numbers
        alphabet = "0123456789.-+eE x"
        body = "".join(rng.choice(alphabet) for _ in range(rng.randrange(1, 9)))
    return (lead + sign + body + trail).encode()


def enc_text(t):
    out = []
    for b in t:
        c = chr(b)
        if 0x20 <= b < 0x7F and c not in "|\\":
            out.append(c)
        else:
            out.append("\\x%02x" % b)
    return "".join(out)


def bcd_fields(digits, sign, power):
    assert digits < 10 ** 18
    return "%018d %02x %d" % (digits, sign, power)


def lines_for_decimal(name, digits, sign, power):
    neg = bool(sign & 0x80)
    f, v = to_int64(digits, neg, power)
    out = ["bcdint %s %s %02x %s" % (name, bcd_fields(digits, sign, power), f,
                                     "-" if v is None else v)]
    for tag, fn, width in (("dbl", to_double, 16), ("flt", to_float, 8)):
        f, bits = fn(digits, neg, power)
        out.append("%s %s %s %02x %s" % (tag, name, bcd_fields(digits, sign, power), f,
                                         "-" if bits is None else "%0*x" % (width, bits)))
    return out


def lines_for_text(name, text):
    res, digits, neg, power = parse(text)
    sign = 0x80 if neg else 0
    out = ["parse %s %d %s |%s|" % (name, res, bcd_fields(digits, sign, power), enc_text(text))]
    r, v = text_to_int64(text)
    out.append("int %s %d %s |%s|" % (name, r, "-" if v is None else v, enc_text(text)))
    if res != -2:
        out += lines_for_decimal(name, digits, sign, power)
    return out


def generate():
    rng = random.Random(149)
    lines = [l for l in __doc__.splitlines() if l.startswith("  ")]
    out = ["# Generated by tools/gen_bcd_cases.py; do not edit."]
    out += ["#" + l for l in lines]
    for name, text in EDGE_TEXTS:
        out += lines_for_text(name, text)
    for name, digits, sign, power in EDGE_BCD:
        out += lines_for_decimal(name, digits, sign, power)
    for n in POW_N:
        v, _ = pow10_ext(n)
        se, mant = ext_fields(v)
        out.append("pow pow_%d %d %04x %016x" % (n, n, se, mant))
    seen = set(t for _, t in EDGE_TEXTS)
    count = 0
    while count < 1500:
        t = random_text(rng)
        if t in seen:
            continue
        seen.add(t)
        out += lines_for_text("gen_%04d" % count, t)
        count += 1
    return "\n".join(out) + "\n"


def main(argv):
    check = "--check" in argv
    args = [a for a in argv[1:] if a != "--check"]
    here = os.path.dirname(os.path.abspath(__file__))
    dst = args[0] if args else os.path.join(here, "..", "src", "sqlgate", "convert", "testdata",
                                            "bcd_cases.txt")
    return emit(generate(), "tools/gen_bcd_cases.py", dst, check)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
