#!/usr/bin/env python3
"""Writes small TIFF documents for the page natives' tests, from the TIFF 6.0 layout alone:
little-endian, uncompressed, one strip per page, each page's IFD after its pixels.

  tiff_pages.py OUT PAGE [PAGE...]

PAGE: WIDTHxHEIGHT:RRGGBB[:res=X.Y][:float]  (res writes XResolution and YResolution as
rationals; float writes 32-bit IEEE samples, which an RGBA reader refuses)."""
import struct
import sys


def rational(value):
    return (int(round(value * 10)), 10)


def page(spec):
    parts = spec.split(":")
    w, h = (int(v) for v in parts[0].split("x"))
    rgb = bytes.fromhex(parts[1])
    res = None
    floating = False
    for p in parts[2:]:
        if p.startswith("res="):
            res = float(p[4:])
        elif p == "float":
            floating = True
    if floating:
        pixel = b"".join(struct.pack("<f", c / 255.0) for c in rgb)
    else:
        pixel = rgb
    return w, h, pixel * (w * h), res, floating


def main():
    out, specs = sys.argv[1], sys.argv[2:]
    data = bytearray(b"II*\x00\x00\x00\x00\x00")
    next_ifd_at = 4
    for spec in specs:
        w, h, pixels, res, floating = page(spec)
        strip = len(data)
        data += pixels
        if len(data) % 2:
            data += b"\x00"
        bits = 32 if floating else 8
        extra = bytearray()
        extra_at = {}

        def place(name, blob):
            extra_at[name] = len(extra)
            extra.extend(blob)
            if len(extra) % 2:
                extra.append(0)

        place("bits", struct.pack("<3H", bits, bits, bits))
        entries = [(256, 3, 1, w), (257, 3, 1, h), (258, 3, 3, "bits"), (259, 3, 1, 1),
                   (262, 3, 1, 2), (273, 4, 1, strip), (277, 3, 1, 3), (278, 3, 1, h),
                   (279, 4, 1, len(pixels))]
        if res is not None:
            place("xres", struct.pack("<2I", *rational(res)))
            place("yres", struct.pack("<2I", *rational(res)))
            entries += [(282, 5, 1, "xres"), (283, 5, 1, "yres"), (296, 3, 1, 2)]
        if floating:
            place("fmt", struct.pack("<3H", 3, 3, 3))
            entries.append((339, 3, 3, "fmt"))
        entries.sort()
        ifd = len(data)
        struct.pack_into("<I", data, next_ifd_at, ifd)
        base = ifd + 2 + 12 * len(entries) + 4
        data += struct.pack("<H", len(entries))
        for tag, typ, count, value in entries:
            if isinstance(value, str):
                data += struct.pack("<HHII", tag, typ, count, base + extra_at[value])
            elif typ == 3:
                data += struct.pack("<HHIHH", tag, typ, count, value, 0)
            else:
                data += struct.pack("<HHII", tag, typ, count, value)
        next_ifd_at = len(data)
        data += b"\x00\x00\x00\x00"
        data += extra
    open(out, "wb").write(bytes(data))


if __name__ == "__main__":
    main()
