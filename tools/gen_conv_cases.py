#!/usr/bin/env python3
"""Writes the case table of the number and timestamp converter tests
(src/sqlgate/convert/testdata/conv_cases.txt).

The expectations come from models written here, independently of the library:
  * the integer converters: the decimal parse and the 64-bit rounding of gen_bcd_cases.py
    (exact rational arithmetic), a value too small to reach the units read as 0 (inexact
    unless it is zero), then each C type's range; 22003 (15) out of range, 22018 (18) not a
    number, 01S07 (8) and bit 29 when digits were dropped or rounded;
  * SQL_C_NUMERIC: the same parse, the scale added to the power of ten, the power of the most
    significant digit against the precision, the 64-bit rounding, sign and magnitude;
  * microseconds since 1970 as a timestamp: Python's datetime in UTC.

Usage: tools/gen_conv_cases.py [--check] [output]   (deterministic: a fixed seed)

Line format (fields separated by blanks; a text is the last field, between bars, escaped as in
bcd_cases.txt):
  int CTYPE RESULT VALUE DIAG |text|        VALUE "-" when nothing is stored, DIAG 0 for none
  num PREC SCALE RESULT SIGN MAGNITUDE DIAG |text|   MAGNITUDE decimal, "-" on failure
  micros RESULT Y M D HH MM SS FRACTION DIAG |text|   the fields "-" on failure
"""

import datetime
import os
import random
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from gen_bcd_cases import enc_text, parse, text_to_int64, to_int64, OVERFLOW, PRECISION  # noqa
from gen_output import emit  # noqa: E402

CUT = 0x20000000

# The C types of the text-reading integer converters: name, size, low, high.
INT_TYPES = [
    ("tinyint", 1, -128, 127),
    ("utinyint", 1, 0, 255),
    ("short", 2, -32768, 32767),
    ("ushort", 2, 0, 65535),
    ("long", 4, -(1 << 31), (1 << 31) - 1),
    ("ulong", 4, 0, (1 << 32) - 1),
    ("sbigint", 8, -(1 << 63), (1 << 63) - 1),
    ("ubigint", 8, 0, (1 << 63) - 1),
    ("bit", 1, 0, 1),
]


def conv_int64(text):
    r, v = text_to_int64(text)
    if r == -3:
        res, digits, neg, power = parse(text)
        if digits == 0:
            return (0 if res == 0 else -1), 0
        if power < 0:
            return -1, 0
    return r, v


def int_case(text, size, low, high):
    r, v = conv_int64(text)
    if r == -3:
        return -1, None, 15
    if r == -2:
        return -1, None, 18
    if v < low or v > high:
        return -1, None, 15
    if r == -1:
        return size | CUT, v, 8
    return size, v, 0


def numeric_case(text, prec, scale):
    res, digits, neg, power = parse(text)
    if res == -2:
        return -1, None, None, 18
    p = power + scale
    if digits and len(str(digits)) - 1 + p > prec:
        return -1, None, None, 15
    inexact = False
    if digits == 0:
        v = 0
    elif p <= -20:
        v, inexact = 0, True
    else:
        flags, v = to_int64(digits, neg, min(p, 32767))
        if flags & ~PRECISION:
            return -1, None, None, 15
        inexact = bool(flags & PRECISION)
    sign = 1 if v >= 0 else 0
    result = 19 | CUT if (res == -1 or inexact) else 19
    return result, sign, abs(v), 8 if result != 19 else 0


def micros_case(text):
    r, v = conv_int64(text)
    if r == -3 or (r in (0, -1) and v < 0):
        return -1, None, 15
    if r == -2:
        return -1, None, 18
    seconds, rest = divmod(v, 1000000)
    if seconds >= 1 << 32:
        return -1, None, 15
    t = datetime.datetime(1970, 1, 1) + datetime.timedelta(seconds=seconds)
    fields = (t.year, t.month, t.day, t.hour, t.minute, t.second, rest * 1000)
    return (16 | CUT, fields, 8) if r == -1 else (16, fields, 0)


def around(value):
    """Texts of numbers near a boundary value."""
    out = []
    for d in (-2, -1, 0, 1, 2):
        out.append(str(value + d))
    for frac in (".4", ".5", ".6", ".49", ".51"):
        out.append(str(value) + frac)
        out.append(str(value - 1) + frac)
    out.append(str(value) + ".0")
    if value != 0:
        s = str(abs(value))
        sign = "-" if value < 0 else ""
        out.append("%s%s.%se%d" % (sign, s[0], s[1:], len(s) - 1))
    return out


def int_texts(rng):
    texts = set()
    for _, _, low, high in INT_TYPES:
        for b in (low, high):
            texts.update(around(b))
    for t in ("0", "-0", " 5 ", "1.4", "1.5", "2.5", "-0.5", "1e-25", "0e30", "5e19", "1e20",
              "-1e-30", "abc", "", "-", "9223372036854775807", "9223372036854775808",
              "-9223372036854775808", "-9223372036854775809", "18446744073709551615",
              "12345678901234567", "0.000000000000000000001"):
        texts.add(t)
    while len(texts) < 260:
        n = rng.randrange(1, 21)
        t = str(rng.randrange(1, 10)) + "".join(str(rng.randrange(10)) for _ in range(n - 1))
        if rng.random() < 0.4:
            t = "-" + t
        if rng.random() < 0.3:
            cut = rng.randrange(1, len(t.lstrip("-")) + 1)
            t = t + "." + str(rng.randrange(10 ** cut))
        texts.add(t)
    return sorted(texts)


def numeric_texts(rng):
    texts = ["123.456", "0", "-0.004", "999", "1000", "12345678901234567", "1e-25", "-1.5",
             "2.5", "9223372036854775807", "92233720368547758070", "1e18", "abc", "0e40"]
    while len(texts) < 160:
        whole = str(rng.randrange(10 ** rng.randrange(0, 12)))
        frac = "".join(str(rng.randrange(10)) for _ in range(rng.randrange(0, 10)))
        t = ("-" if rng.random() < 0.3 else "") + whole + ("." + frac if frac else "")
        if rng.random() < 0.2:
            t += "e" + str(rng.randrange(-6, 7))
        texts.append(t)
    return texts


def micros_texts(rng):
    texts = ["1700000000123456", "-1", "1.5", "0", "0.4", "4294967295999999", "4294967296000000",
             "1e20", "abc", "951782400000000", "1e-30", "86399999999.5"]
    while len(texts) < 200:
        v = rng.randrange(0, (1 << 32) * 1000000)
        t = str(v)
        if rng.random() < 0.2:
            t += "." + str(rng.randrange(10))
        texts.append(t)
    return texts


def generate():
    rng = random.Random(138)
    out = ["# Generated by tools/gen_conv_cases.py; do not edit."]
    out += ["#" + l for l in __doc__.splitlines() if l.startswith("  ")]
    for t in int_texts(rng):
        for name, size, low, high in INT_TYPES:
            res, v, diag = int_case(t.encode(), size, low, high)
            out.append("int %s %d %s %d |%s|" % (name, res, "-" if v is None else v, diag,
                                                 enc_text(t.encode())))
    for t in numeric_texts(rng):
        for prec, scale in ((16, 0), (5, 2), (1, 0), (38, 4), (10, -2), (3, 5)):
            res, sign, mag, diag = numeric_case(t.encode(), prec, scale)
            out.append("num %d %d %d %s %s %d |%s|" % (
                prec, scale, res, "-" if sign is None else sign, "-" if mag is None else mag,
                diag, enc_text(t.encode())))
    for t in micros_texts(rng):
        res, f, diag = micros_case(t.encode())
        fields = "- - - - - - -" if f is None else "%d %d %d %d %d %d %d" % f
        out.append("micros %d %s %d |%s|" % (res, fields, diag, enc_text(t.encode())))
    return "\n".join(out) + "\n"


def main(argv):
    check = "--check" in argv
    args = [a for a in argv[1:] if a != "--check"]
    here = os.path.dirname(os.path.abspath(__file__))
    dst = args[0] if args else os.path.join(here, "..", "src", "sqlgate", "convert", "testdata",
                                            "conv_cases.txt")
    return emit(generate(), "tools/gen_conv_cases.py", dst, check)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
