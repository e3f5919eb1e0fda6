#!/usr/bin/env python3
"""Writes the case table of the decimal-real tests (src/decimath/testdata/real_cases.txt).

The expected results are worked out here, independently of the library:
  * decimal steps (digit truncation, the 17th-digit rounding of sums, rounding to a place
    in every mode, parsing, the fixed and exponent text forms) with Python's decimal module;
  * the double-extended steps (64-bit significand, round to nearest even) of multiplication,
    division and the double conversions with exact rational arithmetic, so that the table
    holds the results of that arithmetic and not those of a correctly rounded one.  The
    summary printed at the end counts the cases where the two differ.

Usage: tools/gen_real_cases.py [--check] [output]   (deterministic: a fixed seed)
With --check nothing is written: the exit status is 1 when the committed table is not what
this script gives.

Line format (fields separated by blanks; a text is the last field, between bars):
  add|dif|mul|div  A B R STATUS      R := A op B, STATUS 0, 200 or 205
  cmp2|cmp1        A B C
  cmpl|cmpu        A N C
  round            A PLACES MODE R
  toreal           DOUBLEBITS R
  todbl            A DOUBLEBITS
  toint|toint8     A N
  fromint|fromuint N R
  fromint8         N R OK          OK 0 when the conversion saturated (NULL result)
  parse            R COUNT |text|
  fmt|fmt3         MODE A WIDTH PLACES SEP POINT |text|   (SEP, POINT as byte values)
  fmt1             MODE A |text|
  fmt2             A |text|
A real is SIGNEXP:DIGITS, the 16-bit sign-and-exponent word in hex and the 16 digits.
"""

import functools
import math
import os
import random
import struct
import sys
from decimal import (Decimal, Context, localcontext, ROUND_DOWN, ROUND_FLOOR, ROUND_CEILING,
                     ROUND_HALF_EVEN, ROUND_HALF_UP, ROUND_HALF_DOWN)
from fractions import Fraction

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import gen_output  # noqa: E402

BIAS = 16383
MANT_BIAS = 16398
SPECIAL = 32767
TEN16 = 10 ** 16
CTX = Context(prec=120, Emin=-999999, Emax=999999)

# ---------------------------------------------------------------------------------------
# The real as (negative, E, M), M the 16-digit integer d1..d16.


class R:
    __slots__ = ("neg", "e", "m")

    def __init__(self, neg, e, m):
        self.neg, self.e, self.m = bool(neg), e, m

    def enc(self):
        return "%04x:%016d" % ((0x8000 if self.neg else 0) | (self.e & 0x7FFF), self.m)

    def value(self):
        """Exact Decimal value (finite E only); zero for E = 0."""
        if self.e == 0 or self.m == 0:
            return Decimal(0)
        return CTX.create_decimal((1 if self.neg else 0, tuple(map(int, str(self.m))),
                                   self.e - MANT_BIAS))


ZERO = R(False, 0, 0)


def infinity(neg):
    return R(neg, SPECIAL, 10 ** 15)


def from_decimal(v):
    """Normal real of an exact Decimal with at most 16 significant digits (E may fall out of
    range; the caller checks)."""
    if v == 0:
        return ZERO
    adj = v.adjusted()
    m = int(CTX.scaleb(abs(v), 15 - adj))
    assert Decimal(m) == CTX.scaleb(abs(v), 15 - adj)
    return R(v < 0, BIAS + adj, m)


def rhe(fr):
    """Fraction to the nearest integer, ties to even."""
    n, d = fr.numerator, fr.denominator
    q, r = divmod(n, d)
    if 2 * r > d or (2 * r == d and q & 1):
        q += 1
    return q


def round_bits(x, bits):
    """x rounded to `bits` significant binary digits, nearest even (no exponent limits)."""
    if x == 0:
        return Fraction(0)
    n, d = abs(x.numerator), x.denominator
    e = n.bit_length() - d.bit_length() - bits
    while True:  # find e with 2^(bits-1) <= n / (d 2^e) < 2^bits
        num, den = (n << -e, d) if e < 0 else (n, d << e)
        if num >= den << bits:
            e += 1
        elif num < den << (bits - 1):
            e -= 1
        else:
            break
    q, r = divmod(num, den)
    if 2 * r > den or (2 * r == den and q & 1):
        q += 1
    v = Fraction(q << e) if e >= 0 else Fraction(q, 1 << -e)
    return v if x > 0 else -v


def ext(x):
    """Double-extended rounding (64-bit significand)."""
    if isinstance(x, float):
        return x  # infinities pass through
    return round_bits(x, 64)


INF = float("inf")


def mul_ext(a, b):
    if a == INF or b == INF:
        if a == 0 or b == 0:
            return float("nan")
        return INF if (a > 0) == (b > 0) else -INF
    return ext(Fraction(a) * Fraction(b))


SMALL = [Fraction(10) ** i for i in range(8)]
LARGE = [ext(Fraction(10) ** (2 ** i)) for i in range(3, 13)]


@functools.lru_cache(maxsize=None)
def pow10_ext(s):
    if s < -4932:
        return Fraction(0)
    if s > 4932:
        return INF
    if s == 0:
        return Fraction(1)
    m = abs(s)
    v = SMALL[m & 7]
    for bit in range(3, 13):
        if m >> bit & 1:
            v = ext(v * LARGE[bit - 3])
    if s < 0:
        v = ext(1 / v)
    return v


def to_double(x):
    """Fraction (or inf) to the nearest double, subnormals included, as a float."""
    if isinstance(x, float):
        return x
    if x == 0:
        return 0.0
    sign = -1.0 if x < 0 else 1.0
    a = abs(x)
    if a >= Fraction(2) ** -1022:
        r = round_bits(a, 53)
        if r >= Fraction(2) ** 1024:
            return sign * INF
    else:
        r = rhe(a * Fraction(2) ** 1074) * Fraction(2) ** -1074
    return sign * float(r)  # exact


def dbits(x):
    return struct.unpack("<Q", struct.pack("<d", x))[0]


def int16(n):
    n &= 0xFFFF
    return n - 0x10000 if n & 0x8000 else n


# ---------------------------------------------------------------------------------------
# Models of the operations.

def add_model(a, b):
    if abs(a.e - b.e) >= 16:
        return (a if a.e > b.e else b), 0
    emax = max(a.e, b.e)
    quantum = CTX.create_decimal((0, (1,), emax - MANT_BIAS))
    va, vb = a.value(), b.value()
    if a.e < b.e:
        va = va.quantize(quantum, rounding=ROUND_DOWN, context=CTX)
    elif b.e < a.e:
        vb = vb.quantize(quantum, rounding=ROUND_DOWN, context=CTX)
    s = CTX.add(va, vb)
    if s == 0:
        return ZERO, 0
    if abs(s) >= CTX.multiply(quantum, TEN16):
        s = s.quantize(CTX.create_decimal((0, (1,), emax - MANT_BIAS + 1)),
                       rounding=ROUND_HALF_EVEN, context=CTX)
    r = from_decimal(s)
    if r.e <= 0:
        return ZERO, 0
    if r.e >= SPECIAL:
        return infinity(r.neg), 205
    return r, 0


def negated(b):
    return R(not b.neg, b.e, b.m) if b.e != 0 else b


def finish(neg, e, q):
    if e <= 0:
        return ZERO, 0
    if e >= SPECIAL:
        return infinity(neg), 205
    if q == 0:
        return ZERO, 0
    return R(neg, e, q), 0


def mul_model(a, b):
    p = ext(Fraction(a.m * b.m))
    q, carry = rhe(ext(p / 10 ** 15)), 0
    if q >= TEN16:
        q, carry = rhe(ext(p / TEN16)), 1
    return finish(a.neg != b.neg, a.e + b.e - BIAS + carry, q)


def div_model(a, b):
    neg = a.neg != b.neg
    if b.e == 0 or b.m == 0:
        return infinity(neg), 200
    if a.m == 0:
        return ZERO, 0
    u = ext(ext(Fraction(a.m * TEN16)) / b.m)
    q, carry = rhe(u), 0
    if q >= TEN16:
        q, carry = rhe(ext(u / 10)), 1
    return finish(neg, a.e - b.e + BIAS - 1 + carry, q)


def mul_decimal(a, b):
    """The correctly rounded (half-even) product, for the summary only."""
    with localcontext(Context(prec=16, rounding=ROUND_HALF_EVEN, Emin=-999999, Emax=999999)):
        return +(a.value() * b.value())


def div_decimal(a, b):
    with localcontext(Context(prec=16, rounding=ROUND_HALF_EVEN, Emin=-999999, Emax=999999)):
        return a.value() / b.value()


def normalized(r):
    if r.m == 0:
        return R(r.neg, 0, 0)
    m, e = r.m, r.e
    while m < 10 ** 15:
        m *= 10
        e -= 1
    return R(r.neg, max(e, 0), m if e > 0 else 0)


def cmp2_model(a, b):
    na, nb = a.neg and a.e != 0, b.neg and b.e != 0
    if na != nb:
        return -1 if na else 1
    va, vb = normalized(a).value(), normalized(b).value()
    if na:  # both negative: magnitudes decide, reversed
        va, vb = -abs(va), -abs(vb)
    return (va > vb) - (va < vb)


def chk(r):
    return 0 if r.e == 0 else (-1 if r.neg else 1)


def rounding_for(mode, neg):
    bit = mode & 31
    if bit >= 8:
        return ROUND_DOWN
    return [ROUND_HALF_EVEN, ROUND_FLOOR, ROUND_CEILING, ROUND_DOWN,
            ROUND_HALF_UP if neg else ROUND_HALF_DOWN, ROUND_HALF_UP, ROUND_HALF_DOWN,
            ROUND_HALF_DOWN if neg else ROUND_HALF_UP][bit]


def round_model(r, places, mode):
    n = int16(places)
    if r.e == 0:
        return r
    k = MANT_BIAS - r.e - n
    if k <= 0:
        return r
    if k >= 17:
        if (mode == 1 and r.neg) or (mode == 2 and not r.neg):
            e = BIAS - n
            return infinity(r.neg) if e >= SPECIAL else R(r.neg, e, 10 ** 15)
        return ZERO
    q = r.value().quantize(CTX.create_decimal((0, (1,), -n)),
                           rounding=rounding_for(mode, r.neg), context=CTX)
    return from_decimal(q) if q != 0 else ZERO


def to_real_model(x):
    if x == 0:
        return ZERO
    neg = math.copysign(1.0, x) < 0
    if math.isinf(x):
        return infinity(neg)
    if math.isnan(x):
        return R(neg, SPECIAL, 0)
    _, ex = math.frexp(abs(x))
    e = ex - 1 + BIAS
    s = ((16436 - e) * 19728) >> 16
    fx = Fraction(abs(x))
    for _ in range(16):
        q = rhe(mul_ext(pow10_ext(s), fx))
        if q < TEN16:
            break
        s -= 1
    e = MANT_BIAS - s
    if q < 10 ** 15:
        q *= 10
        e -= 1
    return R(neg, e, q)


def to_double_model(r):
    if r.e == 0:
        return 0.0
    if r.e == SPECIAL:
        if str(r.m).zfill(16)[:8] == "10000000":
            return -INF if r.neg else INF
        return float("nan")
    m = Fraction(-r.m if r.neg else r.m)
    d = to_double(mul_ext(m, pow10_ext(int16(r.e - MANT_BIAS))))
    return math.copysign(d, -1.0 if r.neg else 1.0)  # an underflow keeps its sign


def digits_of(r):
    return str(r.m).zfill(16)


def to_int_model(r, bits):
    n = normalized(r)
    if n.e < BIAS:
        return 0
    top = (1 << (bits - 1)) - 1
    limit = BIAS + (9 if bits == 32 else 15)
    if n.e > limit:
        return -top - 1 if n.neg else top
    v = int(digits_of(n)[: n.e - BIAS + 1])
    if v > top:  # only the 32-bit case: magnitude beyond the signed accumulation
        return -top - 1 if n.neg else top
    return -v if n.neg else v


def from_int_model(n):
    if n == 0:
        return ZERO
    return from_decimal(Decimal(n))


def from_int8_model(n):
    if n == -(1 << 63) or abs(n) >= TEN16:
        return R(n < 0, MANT_BIAS, TEN16 - 1), 0
    return from_int_model(n), 1


# ---------------------------------------------------------------------------------------
# Text.

def format_model(r, mode, width, places, sep, point):
    f = r.e - BIAS if r.e else 0
    neg = r.neg and r.e != 0
    g = f + 1 if f > 0 else 1
    seps = (g - 1) // 3 if sep else 0
    length = neg + (places + 1 if places > 0 else 0) + g + seps
    if length > width:
        v = round_model(r, int16(places - f), mode)
        d = digits_of(v)
        f2 = v.e - BIAS if v.e else 0
        rest = d[1:].rstrip("0")
        return ("-" if v.neg and v.e else "") + d[0] + (point + rest if rest else "") + \
            "e" + str(f2)
    v = round_model(r, places, mode)
    dv = v.value()
    text = format(abs(dv), (",." if sep else ".") + "%df" % places)
    text = text.replace(",", "\0").replace(".", point).replace("\0", sep)
    if v.neg and v.e:
        text = "-" + text
    return " " * max(0, width - len(text)) + text


def to_string_model(r, mode, width, places, sep, point):
    w = 30 if width == 0 else min(abs(width), 255)
    sepc = chr(sep & 0xFF) if sep & 0xFF else ""
    text = format_model(r, mode, w, places & 0xFF, sepc, chr(point & 0xFF))
    text = text.rjust(w)
    if width > 0:
        return text
    if width == 0:
        return text.lstrip(" ")
    t = list(text)
    fill = len(text) - len(text.lstrip(" "))
    for i in range(fill):
        t[i] = "0"
    first = 0
    if t[fill] == "-":
        t[fill] = "0"
        t[0] = "-"
        fill += 1
        first = 2
    if sepc:
        s = "".join(t)
        anchor = s.find(chr(point & 0xFF), fill)
        if anchor < 0:
            cands = [i for i in (s.find("E", fill), s.find("e", fill)) if i >= 0]
            anchor = min(cands) if cands else len(s)
        for pos in range(anchor - 4, -1, -4):
            if first <= pos < fill:
                t[pos] = sepc
    return "".join(t)


def to_string1_model(r, mode):
    text = format_model(r, mode, 30, 16, "", ".").lstrip(" ")
    if "." in text and "e" not in text and "E" not in text:
        text = text.rstrip("0").rstrip(".")
    return text


def to_string2_model(r):
    return format_model(r, 3, 25, 25, "", ".")


def parse_model(int_digits, frac_digits, exp, neg):
    """Value, status and count-exponent of a well-formed number text made of the given parts:
    int_digits without leading zeros ('' when none), frac_digits after the point (None for no
    point), exp the exponent (None for none)."""
    if int_digits:
        count = len(int_digits) - 1
    else:
        lead = len(frac_digits or "") - len((frac_digits or "").lstrip("0"))
        count = -1 - lead
    digits = (int_digits + (frac_digits or "")).lstrip("0")
    e = BIAS + count + (exp or 0)
    if exp is not None and (exp > 16383 or exp < -16382):
        return (R(neg, SPECIAL - 1, TEN16 - 1), 4) if exp > 0 else (ZERO, 3)
    if e <= 0:
        return ZERO, 3
    if e > SPECIAL - 1:
        return R(neg, SPECIAL - 1, TEN16 - 1), 4
    if not digits:
        return ZERO, 0
    m = int(digits[:16].ljust(16, "0"))
    return R(neg, e, m), 0


# ---------------------------------------------------------------------------------------
# Operand generators.

def rand_mant(rng):
    kind = rng.random()
    if kind < 0.55:
        return rng.randrange(10 ** 15, TEN16)
    if kind < 0.75:  # a few significant digits
        nd = rng.randint(1, 6)
        return rng.randrange(10 ** (nd - 1), 10 ** nd) * 10 ** (16 - nd)
    if kind < 0.85:
        return rng.choice([10 ** 15, TEN16 - 1, 5 * 10 ** 15, 9999999999999995,
                           1000000000000001, 5000000000000001])
    nd = rng.randint(7, 15)
    return rng.randrange(10 ** (nd - 1), 10 ** nd) * 10 ** (16 - nd)


def rand_real(rng, e_lo=BIAS - 20, e_hi=BIAS + 20):
    return R(rng.random() < 0.5, rng.randint(e_lo, e_hi), rand_mant(rng))


def rand_exp(rng):
    k = rng.random()
    if k < 0.6:
        return rng.randint(BIAS - 25, BIAS + 25)
    if k < 0.8:
        return rng.randint(1, 40)
    return rng.randint(SPECIAL - 40, SPECIAL - 1)


def main():
    rng = random.Random(20240117)
    args = sys.argv[1:]
    check = "--check" in args
    args = [a for a in args if a != "--check"]
    out_path = args[0] if args else os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "..", "src", "decimath", "testdata",
        "real_cases.txt")
    lines = []
    stats = {"mul_ext_differs": 0, "div_ext_differs": 0, "toreal_differs": 0,
             "todbl_differs": 0}

    def emit(*fields):
        lines.append(" ".join(str(f) for f in fields))

    # --- addition and subtraction
    def add_case(a, b):
        r, st = add_model(a, b)
        emit("add", a.enc(), b.enc(), r.enc(), st)
        r, st = add_model(a, negated(b))
        emit("dif", a.enc(), b.enc(), r.enc(), st)

    for _ in range(900):
        a = rand_real(rng)
        b = R(rng.random() < 0.5, a.e + rng.randint(-18, 18), rand_mant(rng))
        add_case(a, b)
    for _ in range(150):  # exponent edges: underflow to zero, overflow to infinity
        e = rng.choice([rng.randint(1, 18), rng.randint(SPECIAL - 18, SPECIAL - 1)])
        add_case(R(rng.random() < 0.5, e, rand_mant(rng)),
                 R(rng.random() < 0.5, min(max(e + rng.randint(-3, 3), 1), SPECIAL - 1),
                   rand_mant(rng)))
    for _ in range(150):  # 17-digit sums ending in 5: ties of the one-place rounding
        e = rng.randint(BIAS - 10, BIAS + 10)
        ma = rng.randrange(5 * 10 ** 15, TEN16)
        mb = rng.randrange(max(TEN16 - ma, 10 ** 15), TEN16)
        mb += (5 - (ma + mb)) % 10
        if mb >= TEN16:
            mb -= 10
        neg = rng.random() < 0.5
        add_case(R(neg, e, ma), R(neg, e, mb))
    for _ in range(60):  # zero operands, cancellation
        a = rand_real(rng)
        add_case(a, ZERO)
        add_case(ZERO, a)
        add_case(a, a)

    # --- multiplication and division
    def differs(r, st, exact):
        return st == 0 and r.e != 0 and from_decimal(exact).e == r.e and r.value() != exact

    def mul_case(a, b):
        r, st = mul_model(a, b)
        emit("mul", a.enc(), b.enc(), r.enc(), st)
        if a.e and b.e and differs(r, st, mul_decimal(a, b)):
            stats["mul_ext_differs"] += 1
        return r

    def div_case(a, b):
        r, st = div_model(a, b)
        emit("div", a.enc(), b.enc(), r.enc(), st)
        if a.e and b.e and b.m and differs(r, st, div_decimal(a, b)):
            stats["div_ext_differs"] += 1
        return r

    for _ in range(700):
        a, b = rand_real(rng), rand_real(rng)
        mul_case(a, b)
        div_case(a, b)
    for _ in range(150):
        a = R(rng.random() < 0.5, rand_exp(rng), rand_mant(rng))
        b = R(rng.random() < 0.5, rand_exp(rng), rand_mant(rng))
        mul_case(a, b)
        div_case(a, b)
    for _ in range(40):  # zero operands and division by zero
        a = rand_real(rng)
        mul_case(a, ZERO)
        div_case(ZERO, a)
        div_case(a, ZERO)
    for _ in range(120):  # products whose decimal quotient is an exact tie
        mb = rng.randrange(10 ** 15, TEN16) | 1
        ma = rng.choice([15, 25, 35, 45, 55, 65, 75, 85, 95]) * 10 ** 14
        mul_case(R(False, BIAS, ma), R(rng.random() < 0.5, BIAS, mb))
    for _ in range(120):  # quotients whose decimal value is an exact tie
        mb = rng.choice([4 * 10 ** 15, 8 * 10 ** 15, 16 * 10 ** 14])
        ma = rng.randrange(10 ** 15, TEN16)
        if mb == 16 * 10 ** 14:
            ma += (2 - ma) % 4
        else:
            ma |= 1
        if ma >= TEN16:
            ma -= 4
        div_case(R(rng.random() < 0.5, BIAS, ma), R(False, BIAS, mb))
    # Products whose quotient by 10^15 lies within a few units of 10^16 - 1/2, where the
    # extended rounding decides whether a 17th digit appears.
    near = 0
    target = 10 ** 31 - 5 * 10 ** 14
    while near < 30:
        mb = rng.randrange(10 ** 15, TEN16)
        ma = (target + mb // 2) // mb
        if not 10 ** 15 <= ma < TEN16:
            continue
        off = abs(ma * mb - target)
        if off < 4 * 10 ** 15 if near < 10 else off < 10 ** 13:
            mul_case(R(rng.random() < 0.5, BIAS, ma), R(rng.random() < 0.5, BIAS, mb))
            near += 1
    for ma, mb in [(2 * 10 ** 15, 5 * 10 ** 15), (4 * 10 ** 15, 25 * 10 ** 14)]:
        mul_case(R(False, BIAS, ma), R(False, BIAS, mb))
    # Where the 64-bit rounding of the wide intermediate decides the last digit.
    found_mul = found_div = 0
    while found_mul < 40 or found_div < 40:
        a, b = rand_real(rng, BIAS - 3, BIAS + 3), rand_real(rng, BIAS - 3, BIAS + 3)
        a.m, b.m = rng.randrange(10 ** 15, TEN16), rng.randrange(10 ** 15, TEN16)
        if found_mul < 40:
            r, _ = mul_model(a, b)
            if r.value() != mul_decimal(a, b):
                mul_case(a, b)
                found_mul += 1
        if found_div < 40:
            r, _ = div_model(a, b)
            if r.value() != div_decimal(a, b):
                div_case(a, b)
                found_div += 1

    # --- comparisons
    def leading_zero_form(r, shift):
        return R(r.neg, r.e + shift, r.m // 10 ** shift)

    for _ in range(400):
        a = rand_real(rng)
        kind = rng.random()
        if kind < 0.3:
            b = R(a.neg, a.e, a.m)
        elif kind < 0.5:
            b = R(rng.random() < 0.5, a.e, rand_mant(rng))
        else:
            b = rand_real(rng)
        if rng.random() < 0.25 and b.m % 1000 == 0:
            b = leading_zero_form(b, rng.randint(1, 3))
        emit("cmp2", a.enc(), b.enc(), cmp2_model(a, b))
        emit("cmp1", a.enc(), b.enc(), chk(add_model(a, negated(b))[0]))
    for a, b in [(R(True, 0, 0), ZERO), (R(True, 0, 5 * 10 ** 15), R(False, 0, 0)),
                 (R(True, 0, 0), R(False, BIAS, 10 ** 15)),
                 (R(True, 3, 12), R(True, BIAS, 10 ** 15)),  # normalises to zero
                 (R(False, 3, 12), ZERO), (R(True, 3, 12), R(True, 2, 12)),
                 (R(False, BIAS + 1, 15 * 10 ** 13), R(False, BIAS, 15 * 10 ** 14)),
                 (R(False, BIAS, 0), ZERO), (infinity(False), R(False, SPECIAL - 1, TEN16 - 1)),
                 (infinity(True), infinity(False)), (R(False, SPECIAL, 0), ZERO)]:
        emit("cmp2", a.enc(), b.enc(), cmp2_model(a, b))
        emit("cmp2", b.enc(), a.enc(), cmp2_model(b, a))
    for _ in range(150):
        n = rng.choice([rng.randint(-1000, 1000), rng.randint(-2 ** 31, 2 ** 31 - 1), 0,
                        -2 ** 31, 2 ** 31 - 1])
        a = from_int_model(n + rng.choice([0, 0, 1, -1]))
        if rng.random() < 0.3:
            a = rand_real(rng)
        emit("cmpl", a.enc(), n, cmp2_model(a, to_real_model(float(n))))
        u = n & 0xFFFFFFFF
        emit("cmpu", a.enc(), u, cmp2_model(a, to_real_model(float(u))))

    # --- rounding to places, every mode, ties on both sides of zero
    for _ in range(1400):
        mode = rng.choice(list(range(8)) * 6 + [8, 15, 31, 32, 37, 39, -1, -32])
        kind = rng.random()
        if kind < 0.4:  # ties and near ties
            nd = rng.randint(1, 16)
            m = rng.randrange(10 ** (nd - 1), 10 ** nd) * 10 ** (16 - nd)
            last = (m // 10 ** (16 - nd)) % 10
            m += (5 - last) * 10 ** (16 - nd)
            if rng.random() < 0.3 and nd < 16:
                m += rng.randint(1, 9)
            e = rng.randint(BIAS - 6, BIAS + 10)
            places = MANT_BIAS - e - (17 - nd)  # the 5 is the first digit dropped
            r = R(rng.random() < 0.5, e, m)
            places += 0 if rng.random() < 0.8 else rng.randint(-2, 2)
        else:
            r = rand_real(rng)
            places = rng.randint(-20, 20)
        emit("round", r.enc(), places, mode, round_model(r, places, mode).enc())
    for mode in (0, 1, 2, 3, 4, 5, 6, 7):  # below a tenth of the unit, extreme places
        for r, places in [(R(True, BIAS - 4, 10 ** 15), 2), (R(False, BIAS - 4, 10 ** 15), 2),
                          (R(False, 1, 10 ** 15), -16383), (R(True, 5, 12 * 10 ** 14), -16383),
                          (R(False, SPECIAL - 1, TEN16 - 1), 16382),
                          (R(False, 20, 5 * 10 ** 15), 16382), (R(False, BIAS, 5 * 10 ** 15), -1),
                          (R(True, BIAS - 1, 5 * 10 ** 15), 0), (R(False, BIAS + 2, 9995 * 10 ** 12), 0)]:
            emit("round", r.enc(), places, mode, round_model(r, places, mode).enc())

    # --- double conversions
    def toreal_case(x):
        r = to_real_model(x)
        emit("toreal", "%016x" % dbits(x), r.enc())
        if not (math.isinf(x) or math.isnan(x) or x == 0):
            with localcontext(Context(prec=16, rounding=ROUND_HALF_EVEN, Emin=-999999,
                                      Emax=999999)):
                if r.value() != +Decimal(x):
                    stats["toreal_differs"] += 1

    for x in [0.1, 0.3, 0.0009765625, 1.0, 1.5, 42.0, -2.5, 1e16, 9999999999999998.0,
              1e-300, 5e-324, 2.2250738585072014e-308, 1.7976931348623157e308, 1e22, 1e23,
              123456.789, -0.0, 0.0, INF, -INF, float("nan"), 2 ** 53, 2 ** 63, 1 / 3]:
        toreal_case(x)
    for _ in range(800):
        k = rng.random()
        if k < 0.4:
            x = struct.unpack("<d", struct.pack("<Q", rng.getrandbits(64)))[0]
            if math.isnan(x):
                continue
        elif k < 0.6:
            x = float(rng.randint(-10 ** 17, 10 ** 17))
        elif k < 0.8:
            x = float(Decimal(rng.randint(1, 10 ** 6)) / Decimal(10) ** rng.randint(0, 8))
        else:
            x = math.ldexp(1.0, rng.randint(-1074, 1023)) * rng.choice([1, -1, 3, 5])
            if math.isinf(x):
                continue
        toreal_case(x)

    found = 0
    while found < 25:  # the power-of-ten chain decides the last digit
        x = struct.unpack("<d", struct.pack("<Q", rng.getrandbits(63)))[0]
        if math.isnan(x) or math.isinf(x) or x == 0:
            continue
        r = to_real_model(x)
        with localcontext(Context(prec=16, rounding=ROUND_HALF_EVEN, Emin=-999999,
                                  Emax=999999)):
            if r.value() != +Decimal(x) and r.m % 10 != 0:
                toreal_case(x)
                found += 1

    def todbl_case(r):
        d = to_double_model(r)
        emit("todbl", r.enc(), "%016x" % dbits(d))
        if r.e not in (0, SPECIAL) and not math.isinf(d) and d != 0:
            if d != float(r.value()):
                stats["todbl_differs"] += 1

    found = 0
    while found < 25:  # the double-extended product decides the last bit
        r = rand_real(rng, BIAS - 300, BIAS + 300)
        r.m = rng.randrange(10 ** 15, TEN16)
        d = to_double_model(r)
        if d != float(r.value()):
            todbl_case(r)
            found += 1
    for r in [ZERO, infinity(False), infinity(True), R(False, SPECIAL, 0),
              R(False, BIAS, 10 ** 15), R(True, BIAS - 1, 10 ** 15), R(False, 1, 10 ** 15),
              R(False, SPECIAL - 1, TEN16 - 1), R(True, BIAS + 308, 1797693134862315),
              R(False, BIAS - 324, 4940656458412465), R(False, BIAS - 308, 2225073858507201)]:
        todbl_case(r)
    for _ in range(900):
        k = rng.random()
        if k < 0.5:
            r = rand_real(rng, BIAS - 30, BIAS + 30)
        elif k < 0.8:
            r = rand_real(rng, BIAS - 330, BIAS + 310)
        else:
            r = R(rng.random() < 0.5, rng.randint(1, SPECIAL - 1), rand_mant(rng))
        todbl_case(r)

    # --- integers
    for n in [0, 1, -1, 42, 99999999, 100000000, 2 ** 31 - 1, -2 ** 31, 4294967295, 1234567890]:
        if -2 ** 31 <= n < 2 ** 31:
            emit("fromint", n, from_int_model(n).enc())
        if 0 <= n < 2 ** 32:
            emit("fromuint", n, (from_int_model(n) if n <= 99999999
                                 else to_real_model(float(n))).enc())
    for _ in range(120):
        n = rng.randint(-2 ** 31, 2 ** 31 - 1) >> rng.randint(0, 30)
        emit("fromint", n, from_int_model(n).enc())
        u = rng.randint(0, 2 ** 32 - 1) >> rng.randint(0, 31)
        emit("fromuint", u, (from_int_model(u) if u <= 99999999
                             else to_real_model(float(u))).enc())
    for n in [0, 1, -1, TEN16 - 1, -(TEN16 - 1), TEN16, -TEN16, 2 ** 63 - 1, -2 ** 63]:
        r, ok = from_int8_model(n)
        emit("fromint8", n, r.enc(), ok)
    for _ in range(120):
        n = rng.randint(-2 ** 63, 2 ** 63 - 1) >> rng.randint(0, 63)
        r, ok = from_int8_model(n)
        emit("fromint8", n, r.enc(), ok)
    for _ in range(300):
        r = rand_real(rng, BIAS - 3, BIAS + 20)
        if rng.random() < 0.2 and r.m % 100 == 0:
            r = leading_zero_form(r, rng.randint(1, 2))
        emit("toint", r.enc(), to_int_model(r, 32))
        emit("toint8", r.enc(), to_int_model(r, 64))
    for r in [infinity(False), infinity(True), R(False, SPECIAL, 0), ZERO, R(True, 0, 0),
              R(False, BIAS + 9, 2147483647 * 10 ** 6 + 900000),
              R(False, BIAS + 9, 2147483648 * 10 ** 6), R(True, BIAS + 9, 2147483648 * 10 ** 6),
              R(True, BIAS + 9, 2147483649 * 10 ** 6), R(False, BIAS + 9, 3 * 10 ** 15),
              R(False, BIAS + 15, TEN16 - 1), R(True, BIAS + 16, 10 ** 15)]:
        emit("toint", r.enc(), to_int_model(r, 32))
        emit("toint8", r.enc(), to_int_model(r, 64))

    # --- parsing
    def parse_case(text, r, count):
        assert "|" not in text and "\n" not in text
        emit("parse", r.enc(), count, "|" + text + "|")

    def blanks(rng):
        return "".join(rng.choice(" \t") for _ in range(rng.choice([0, 0, 0, 1, 2])))

    for _ in range(700):
        neg = rng.random() < 0.4
        sign = rng.choice(["-"] if neg else ["", "", "+"])
        lead = "0" * rng.choice([0, 0, 0, 1, 3])
        nint = rng.choice([0, 1, 2, 5, 10, 16, 17, 20, 30])
        int_digits = (str(rng.randint(1, 9)) + "".join(rng.choice("0123456789")
                                                     for _ in range(nint - 1))) if nint else ""
        has_point = rng.random() < 0.7 or not (lead or int_digits)
        frac = None
        if has_point:
            nz = rng.choice([0, 0, 1, 3, 8]) if not int_digits else 0
            frac = "0" * nz + "".join(rng.choice("0123456789")
                                      for _ in range(rng.choice([0, 1, 3, 8, 16, 20])))
            if not lead and not int_digits and not frac:
                frac = "5"
        exp = None
        if rng.random() < 0.4 and (int_digits or has_point):
            exp = rng.choice([rng.randint(-30, 30), rng.randint(-16500, 16500),
                              16383, -16382, 16384, -16383])
        if exp is not None and not (int_digits or has_point):
            exp = None
        body = lead + int_digits + ("." + frac if frac is not None else "")
        etext = ""
        if exp is not None:
            etext = rng.choice("eE@") + ("-" if exp < 0 else rng.choice(["", "+"])) + \
                str(abs(exp))
        text = blanks(rng) + sign + body + etext + blanks(rng)
        r, status = parse_model(int_digits, frac, exp, neg)
        count = len(text) if status == 0 else len(text) - 1
        if status != 0 and exp is not None and (exp > 16383 or exp < -16382):
            # stops right after the exponent digit that passes the limit
            limit = 16383 if exp > 0 else 16382
            digits = str(abs(exp))
            stop = next(i for i in range(1, len(digits) + 1) if int(digits[:i]) > limit)
            count = len(blanks_prefix(text)) + len(sign) + len(body) + 1 + \
                (1 if exp < 0 or etext[1] == "+" else 0) + stop
            if count == len(text):
                count -= 1
        # a number followed by a stray character stops there with the value so far
        if status == 0 and rng.random() < 0.15 and not text.endswith((" ", "\t")):
            parse_case(text + "x1", r, len(text))
        parse_case(text, r, count)
    for text, r, count in [("", ZERO, 0), (".", ZERO, 1), ("-", ZERO, 0), ("1e", ZERO, 1),
                           ("0e5", ZERO, 1), ("12x", from_int_model(12), 2),
                           ("1@3", from_int_model(1000), 3), ("- 5", from_int_model(-5), 3),
                           (" +", ZERO, 1), ("1e+", ZERO, 2), ("5 5", from_int_model(5), 2),
                           ("1.2.3", from_decimal(Decimal("1.2")), 3),
                           ("-0", ZERO, 2), (".e5", ZERO, 3)]:
        parse_case(text, r, count)
    for n in (254, 255, 256, 300, 600):  # long texts are read to their end
        text = "1" + "2" * (n - 3) + ".5"
        parse_case(text, from_decimal(Decimal(text[:16]) * Decimal(10) ** (n - 2 - 16)), n)
        text = " " * (n - 3) + "7.5"
        parse_case(text, from_decimal(Decimal("7.5")), n)
        text = " " * (n - 3) + "7x5"
        parse_case(text, from_int_model(7), n - 2)

    # --- text forms
    seps = [0, 0, ord(","), ord("'"), ord(" ")]
    for _ in range(900):
        k = rng.random()
        if k < 0.5:
            r = rand_real(rng, BIAS - 8, BIAS + 12)
        elif k < 0.7:
            r = rand_real(rng, BIAS - 25, BIAS + 40)
        elif k < 0.8:
            r = ZERO
        else:
            r = R(rng.random() < 0.5, rng.choice([rng.randint(1, 40), rng.randint(SPECIAL - 40, SPECIAL - 1)]),
                  rand_mant(rng))
        mode = rng.choice([0, 1, 2, 3, 4, 5, 6, 7, 5, 5])
        width = rng.choice([0, rng.randint(1, 40), -rng.randint(1, 40), 255, 300, -300])
        places = rng.choice([0, 1, 2, 2, 3, 5, 16, 20, rng.randint(0, 300)])
        sep = rng.choice(seps)
        point = rng.choice([ord("."), ord("."), ord(",")])
        if sep == point:
            sep = 0
        op = rng.choice(["fmt", "fmt", "fmt3"])
        text = to_string_model(r, mode, width, places, sep, point)
        if op == "fmt3":
            text = text.lstrip(" ")
        emit(op, mode, r.enc(), width, places, sep, point, "|" + text + "|")
    for _ in range(300):
        r = rand_real(rng, BIAS - 25, BIAS + 35) if rng.random() < 0.85 else ZERO
        mode = rng.choice(range(8))
        emit("fmt1", mode, r.enc(), "|" + to_string1_model(r, mode) + "|")
        emit("fmt2", r.enc(), "|" + to_string2_model(r) + "|")

    text = ("# Decimal-real cases written by tools/gen_real_cases.py; see its header.\n"
            + "\n".join(lines) + "\n")
    status = gen_output.emit(text, "tools/gen_real_cases.py", out_path, check)
    if not check:
        print("%d cases written to %s" % (len(lines), out_path))
        for k, v in sorted(stats.items()):
            print("  %-16s %d" % (k, v))
    return status


def blanks_prefix(text):
    return text[: len(text) - len(text.lstrip(" \t"))]


if __name__ == "__main__":
    sys.exit(main())
