#!/usr/bin/env python3
"""The layout generator refuses broken descriptions: each case changes one line of the
committed description and expects the generator to fail with the reason's words.  Its
compiler of entries into steps merges only what may be merged."""

import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
GEN = os.path.join(HERE, "gen_def_layouts.py")
DATA = os.path.join(HERE, "data", "def_layouts.txt")

CASES = [
    ("versions J10..L12 extends 2c", "versions J10..M12 extends 2c", "share versions"),
    ("  66:4 -> 120\n", "  68:4 -> 120\n", "runs past the file size"),
    ("  !58:4 -> 132\n", "  58:4 -> 132\n", "set twice"),
    ("  62:4 -> 124\n", "  !62:4 -> 124\n", "replaces nothing"),
    ("  42:2u -> 132\n", "  42:2u -> 206\n", "past the element size"),
    ("size 84 versions G10 hook", "size 84 versions G10,J10 hook", "share versions"),
    ("layout 3b piece 3 size 64 versions default",
     "layout 3b piece 3 size 64 versions >F11..K11", "have no layout"),
    ("extends 2f hook", "extends 3b hook", "extends no earlier layout"),
    ("piece 44 size 0", "piece 45 size 0", "pieces must be"),
    ("  152:4 -> 16 extra\n", "  152:4 -> 19 extra\n", "side value"),
]


def entry(file, width, elem, rule="num"):
    return {"file": file, "width": width, "elem": elem, "rule": rule, "value": 0}


def const(value, elem, rule="num"):
    return {"file": None, "width": None, "elem": elem, "rule": rule, "value": value}


# Entries in the order they apply -> the steps they compile to, as (kind, file, elem, len).
STEP_CASES = [
    ([entry(0, "4", 0), entry(4, "4", 4)], [("copy", 0, 0, 8)]),
    ([entry(4, "4", 4), entry(0, "4", 0)], [("copy", 0, 0, 8)]),
    ([entry(0, "4", 0), entry(4, "4", 8)], [("copy", 0, 0, 4), ("copy", 4, 8, 4)]),
    # A step in between that writes the same bytes keeps the order.
    ([entry(0, "4", 0), const(7, 6, "byte"), entry(4, "4", 4)],
     [("copy", 0, 0, 4), ("const", None, 6, 1), ("copy", 4, 4, 4)]),
    # One that writes other bytes does not.
    ([entry(0, "4", 0), entry(9, "1", 20, "byte"), entry(4, "4", 4)],
     [("copy", 0, 0, 8), ("copy", 9, 20, 1)]),
    ([const(-1, 48), const(-1, 52), const(78, 47, "byte")], [("const", None, 47, 9)]),
    ([entry(0, "2u", 0), entry(2, "2u", 4)], [("num16u", 0, 0, 4), ("num16u", 2, 4, 4)]),
]


def check_steps():
    sys.path.insert(0, HERE)
    import gen_def_layouts as gen
    failed = 0
    for entries, want in STEP_CASES:
        got = [(s["kind"], s.get("file") if s["kind"] != "const" else None, s["elem"], s["len"])
               for s in gen.compile_steps({"resolved": entries})]
        if got != want:
            print("%r: steps %r, not %r" % (entries, got, want))
            failed += 1
    merged = gen.compile_steps({"resolved": [const(-1, 48), const(-1, 52),
                                             const(78, 47, "byte")]})
    if merged[0]["data"] != b"N" + b"\xff" * 8:
        print("merged constants hold %r" % merged[0]["data"])
        failed += 1
    return failed


def main():
    with open(DATA, encoding="utf-8") as f:
        text = f.read()
    failed = check_steps()
    with tempfile.TemporaryDirectory() as tmp:
        for old, new, words in CASES:
            if old not in text:
                print("the description no longer holds %r" % old)
                failed += 1
                continue
            path = os.path.join(tmp, "broken.txt")
            with open(path, "w", encoding="utf-8") as f:
                f.write(text.replace(old, new, 1))
            r = subprocess.run([sys.executable, GEN, "--check", path, os.devnull],
                               capture_output=True, text=True)
            if r.returncode != 2 or words not in r.stderr:
                print("%r -> %r: exit %d, %s" % (old, new, r.returncode, r.stderr.strip()))
                failed += 1
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
